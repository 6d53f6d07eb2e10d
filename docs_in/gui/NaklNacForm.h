#pragma once
// TNaklNacForm, "Наценки/скидки": the values of a pricing run over the rows
// of an invoice (the percent, the price it applies to, the rounding for
// ordinary goods and vital drugs, the restrictions). The dialog computes
// nothing: the caller sets IsPrihod, calls SetParams, shows it and on OK
// calls GetParams. The incoming and the outgoing invoice use it alike; they
// keep separate remembered price kinds and share the other choices.
#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class TCustomIniFile;
class TznComboEdit;
class TznRefElement;

class TNaklNacForm : public QDialog {
    Q_OBJECT
public:
    // Ini: the local settings (the program's by default).
    explicit TNaklNacForm(QWidget* Parent = nullptr, TCustomIniFile* Ini = nullptr);
    ~TNaklNacForm() override;

    bool IsPrihod() const { return m_isPrihod; }
    void SetIsPrihod(bool Value);
    bool OnlyMinus() const { return m_onlyMinus; }
    void SetOnlyMinus(bool Value);

    // CenaIndex -1 takes the remembered price kind of the mode.
    void SetParams(double Nacen, bool Partial, int Rovn, bool RovnUp, int RovnIsLiveneed, bool RovnUpIsLiveneed,
                   int CenaIndex, int64_t NacGroup);
    void GetParams(double& Nacen, bool& Partial, int& Rovn, bool& RovnUp, int& RovnIsLiveneed, bool& RovnUpIsLiveneed,
                   int& CenaIndex, int64_t& NacGroup, bool& CheckMaxCena, bool& CheckMaxCenaIsLiveneed,
                   bool& ForNullCens, int& ForNotBlankAltGr) const;

    // "Принять": remembers the price kind and closes with OK.
    void Accept();

    QDoubleSpinBox* EditNacen = nullptr;
    QLabel* LabelNacen = nullptr;
    QComboBox* EditCenaIndex = nullptr;
    QComboBox* EditRovn = nullptr;
    QCheckBox* EditRovnUp = nullptr;
    QComboBox* EditRovnIsLiveneed = nullptr;
    QCheckBox* EditRovnUpIsLiveneed = nullptr;
    TznComboEdit* EditGroup = nullptr;
    QCheckBox* CheckPartialDiscount = nullptr;
    QCheckBox* CheckForNullCens = nullptr;
    QCheckBox* CheckmaxCena = nullptr;
    QCheckBox* CheckMaxCenaIsLiveneed = nullptr;
    QComboBox* EditAltGr = nullptr;
    QPushButton* BitBtnOk = nullptr;
    QPushButton* BitBtnCancel = nullptr;

private:
    QString cenaIndexKey() const;
    TCustomIniFile* m_ini;
    TznRefElement* m_group = nullptr;
    bool m_isPrihod = true;
    bool m_onlyMinus = false;
};
