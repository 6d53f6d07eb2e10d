#pragma once
// The small dialogs of the printed-form editor: the shape dialog and the
// barcode dialog, each over a live sample element (OK copies it back, Cancel
// leaves the element as it was), and the field list.
#include "reports/printed_forms/QRModel.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;
class TColorBox;

// A widget drawing one sample element with the band engine's painter.
class TQRSampleView : public QWidget {
public:
    TQRSampleView(TQRElement& Sample, const QString& Text, QWidget* Parent);
    QString Text;

protected:
    void paintEvent(class QPaintEvent*) override;

private:
    TQRElement& m_sample;
};

class TEditShapeForm : public QDialog {
    Q_OBJECT
public:
    explicit TEditShapeForm(QWidget* Parent = nullptr);
    ~TEditShapeForm() override;
    // The sample (a shape) the controls write into.
    TQRElement& Sample() { return *m_sample; }
    void CheckButtons();

    QComboBox *EditShapeType, *EditMode, *EditStyle;
    QSpinBox* EditWidth;
    TColorBox* EditPenColor;
    QLineEdit* EditroundFactor;
    TQRSampleView* SeeImage;

private:
    std::unique_ptr<TQRElement> m_sample;
    int m_filling = 0;
};

class TEditBarCodeForm : public QDialog {
    Q_OBJECT
public:
    explicit TEditBarCodeForm(QWidget* Parent = nullptr);
    ~TEditBarCodeForm() override;
    TQRElement& Sample() { return *m_sample; }
    void CheckButtons();

    QLineEdit *EditValue, *EditSupplementalvalue;
    QComboBox* EditType;
    QSpinBox *EditSpaceRatio, *EditWidth;
    TColorBox *EditColor, *EditBarColor;
    QCheckBox *CheckAddCheckChar, *CheckBearerBars, *CheckFormat, *CheckNullBefore, *CheckShowCode,
        *CheckShowGuardChars, *CheckTallGuardBars;
    QRadioButton *ButtonA, *ButtonB;
    TQRSampleView* EditBarcode;
    // The expression buttons of the two codes, and what their builder offers.
    class QToolButton *SpeedButton1, *SpeedButton2;
    QStringList Fields, Variables;

private:
    std::unique_ptr<TQRElement> m_sample;
    int m_filling = 0;
};

class TreFieldsListForm : public QDialog {
    Q_OBJECT
public:
    TreFieldsListForm(const QStringList& Fields, const QString& Current, QWidget* Parent = nullptr);
    // The selected entry, empty when none.
    QString Selected() const;
    QListWidget* List;
};

class TRepoEdit;

// "Список редактируемых компонентов": the report's elements; UserVibor is
// the chosen one (never the first line).
class TSeeAllForm : public QDialog {
    Q_OBJECT
public:
    TSeeAllForm(TRepoEdit* Editor, QWidget* Parent = nullptr);
    TRepoEdit* ThEditor;
    TQRElement* UserVibor = nullptr;
    QListWidget* Spis;
    void Choose();

private:
    QStringList m_lines;
};

// "Редактор свойств отчета": the page and printer settings of the report.
class TEditReportPropertiesForm : public QDialog {
    Q_OBJECT
public:
    TEditReportPropertiesForm(TRepoEdit* Editor, QWidget* Parent = nullptr);
    TRepoEdit* ThRepEdit;
    // Writes the values into the report (units last).
    void SaveCompProp();
    // "По умолчанию": the panel's clearing of the variant.
    std::function<void()> OnDefault;

    QComboBox *EditOutputBin, *EditPaperSize, *EditOrientation, *EditUnits;
    QCheckBox *EditDuplex, *EditPrintIfEmpty, *EditRuler, *EditFirstPageHeader, *EditLastPageFooter;
    QSpinBox* EditColumns;
    class QDoubleSpinBox *EditColumnSpace, *EditLength, *EditWidth, *EditTop, *EditLeft, *EditRight, *EditBottom;
};

// The expression builder: the text with the registered functions (their
// descriptions shown), the form's fields and the variables to insert.
class TQRExprBuilderForm : public QDialog {
    Q_OBJECT
public:
    TQRExprBuilderForm(const QString& Title, const QString& Expression, const QStringList& Fields,
                       const QStringList& Variables, QWidget* Parent = nullptr);
    QString Expression() const;
    // Inserts a list entry at the cursor (a function with its brackets).
    void Insert(const QString& Text);

    class QPlainTextEdit* EditExpr;
    QListWidget *ListFunctions, *ListFields, *ListVariables;
    class QLabel* LabelDescription;
};
