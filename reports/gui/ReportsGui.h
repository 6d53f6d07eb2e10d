#pragma once
// The visual part of printed forms: printing on the system's printers
// (QPrinter over CUPS), the print dispatcher dialog TVarConfirmForm with its
// preview style dialog, and pictures of blob fields through the program's
// picture loader.
#include "reports/printed_forms/QRRun.h"

#include <QDialog>
#include <QPageLayout>
#include <functional>

struct TQRPage;

class QCheckBox;
class QComboBox;
class QSpinBox;
class QTreeWidget;
class QPushButton;
class QRadioButton;
class QToolButton;

// Prints on a printer by name ("По умолчанию" or empty: the default one; a
// printer that is gone gives a warning alert and the default one), with
// copies, duplex and the bin where the printer offers it.
class TQRPrinterOutput : public IQRPrintOutput {
public:
    QStringList PrinterNames() override;
    bool Print(TQRPrinter& Printer, const TQRPrintJob& Job, TMyWait* Wait) override;
};

// Prints the pages that Stream hands to its sink (false from Stream: stopped)
// on the job's printer; Layout gives the page once the first page is there.
bool QRPrintPages(const TQRPrintJob& Job, const std::function<QPageLayout()>& Layout,
                  const std::function<bool(const std::function<void(const TQRPage&)>&)>& Stream);

// The bins of the layouts (0 First .. 13 Last) and Qt's paper sources
// (QPrinter::PaperSource values): a source no bin names gives Auto (7).
int QRPaperSourceOfBin(int Bin);
int QRBinOfPaperSource(int Source);

// The copies row of the print dialogs: "Копий :", the count 1..1000, the
// check "на 1 листе" with its hint and the style button.
void AddCopiesRow(QWidget* Parent, class QGridLayout* Grid, int Row, QSpinBox*& Count, QCheckBox*& InOnePaper,
                  QToolButton*& Style);

// Centred on the screen; each other visible dialog of the same class moves
// it down by a small caption from DesignedTop (alone: at DesignedTop, or
// centred when asked).
void PlaceBelowOthers(QWidget* Dialog, int DesignedTop, bool CentreWhenAlone);
// The read-only tree of variants of the print dialogs ("EditCurrentVariant").
QTreeWidget* CreateVariantTree(QWidget* Parent);

// The print dispatcher.
class TVarConfirmForm : public QDialog {
    Q_OBJECT
public:
    explicit TVarConfirmForm(QWidget* Parent = nullptr);
    ~TVarConfirmForm() override;
    // Fills the controls from Data; Take reads them back.
    void Fill(const TQRPrintDialogData& Data);
    void Take(TQRPrintDialogData& Data) const;
    // Deletes the selected variant (alerts, confirmation).
    void DeleteSelected();

    QTreeWidget* EditCurrentVariant;
    QComboBox* ListPrinters;
    QSpinBox* SpinEditCount;
    QCheckBox* CheckInOnePaper;
    QPushButton *BitBtnPrint, *BitBtnPreview, *BitBtnEdit, *BitBtnNo;
    QToolButton* BtnStyle;

    // The designed top before the shift under other open dispatchers.
    static constexpr int DesignedTop = 200;

private:
    std::function<bool(const QString&)> m_delete;
    bool m_canEdit = true;
};

// The dialog "Стиль окна просмотра": RBSTD a window of its own (Style 0),
// RBMDI inside the main window (Style 1); "Принять" and "Отмена".
class TPreviewStyleDialog : public QDialog {
    Q_OBJECT
public:
    TPreviewStyleDialog(QWidget* Parent, const QString& NormalCaption, const QString& InsideCaption);
    // Shown preset from Style; true when accepted, Style then the choice.
    bool Execute(int& Style);
    QRadioButton* RBSTD = nullptr;
    QRadioButton* RBMDI = nullptr;
};
// The report chooser's preview style ("Стандартное окно" / "Внутри главного окна приложения").
class TRepoManagerFormStyleForm : public TPreviewStyleDialog {
    Q_OBJECT
public:
    explicit TRepoManagerFormStyleForm(QWidget* Parent = nullptr);
};
// The print dispatcher's preview style ("Обычное окно" / "Внутри главного окна").
class TVarFormStyleForm : public TPreviewStyleDialog {
    Q_OBJECT
public:
    explicit TVarFormStyleForm(QWidget* Parent = nullptr);
};
// The print dispatcher's preview style dialog; true when accepted.
bool ExecVarFormStyleForm(QWidget* Parent = nullptr);

// Installs the printer output, the dispatcher and the blob picture loader.
void RegisterReportsGui();
