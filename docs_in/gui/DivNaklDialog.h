#pragma once
// TDivNaklDialog, "Дробление накладной": which rows of an incoming invoice go
// into a separate invoice. The options lie on separate panels, so the dialog
// keeps them exclusive itself; the choice and "Каждое основание - в
// отдельную накладную" are remembered per workstation.
#include <QDialog>

#include <array>

class QCheckBox;
class QRadioButton;
class QWidget;
class TCustomIniFile;

// The outgoing invoice keeps a dialog of the same name with its reasons
// list; this one lives in its own namespace.
namespace InInvoice {

class TDivNaklDialog : public QDialog {
    Q_OBJECT
public:
    explicit TDivNaklDialog(QWidget* Parent = nullptr, TCustomIniFile* Ini = nullptr);
    ~TDivNaklDialog() override;

    // With false the reasons option is unavailable and the selection is chosen.
    void SetEnabledCheckOsnov(bool Value);
    // 0 selection, 1 the division column, 2 vital drugs, 3 marked goods,
    // 4 narcotics and precursors, 5 by reasons (also anything unknown), 6 GIS MT.
    int ItemIndex() const;
    void SetItemIndex(int Index);

    QRadioButton *CheckSelect = nullptr, *CheckKolDiv = nullptr, *CheckLiveNeed = nullptr, *CheckIsMarking = nullptr,
                 *CheckIsNarcoticorPrecursor = nullptr, *CheckOsnov = nullptr, *CheckGisMT = nullptr;
    QCheckBox* CheckManyNakl = nullptr;
    QWidget* PanelOsnov = nullptr;

private:
    void checkOnly(QRadioButton* Button);
    std::array<QRadioButton*, 7> buttons() const;
    TCustomIniFile* m_ini;
};

}  // namespace InInvoice
