#pragma once
// What a run of a printed form needs from the visual part: the printer
// output, the preview, the editor and the print dispatcher dialog. The
// visual libraries register them at start-up (the preview window with the
// report manager, the editor with the printed-form editor); without one the
// run says so and goes on.
#include <QString>
#include <QStringList>
#include <functional>

class TMyWait;
class TQRPrinter;
class TRepoEdit;

// The default printer's entry of printer lists.
inline QString QRDefaultPrinterName() { return QStringLiteral("По умолчанию"); }

struct TQRPrintJob {
    QString PrinterName;  // empty or "По умолчанию": the default printer
    int Copies = 1;
    bool Duplex = false;
    int Bin = 7;  // Auto
    QString Title;
    bool Collate = false;
    int FromPage = 0, ToPage = 0;  // 0: every page
    int ColorMode = 0;     // 0 the printer's default, 1 monochrome, 2 colour
    int PrintQuality = 0;  // dots per inch; 0 the printer's default
};

class IQRPrintOutput {
public:
    virtual ~IQRPrintOutput() = default;
    // The system's printers.
    virtual QStringList PrinterNames() = 0;
    // Prints the run's pages; false when stopped. Errors raise EQRPrintError.
    virtual bool Print(TQRPrinter& Printer, const TQRPrintJob& Job, TMyWait* Wait) = 0;
};

class IQRPreview {
public:
    virtual ~IQRPreview() = default;
    // Shows the run (not started) and returns when the preview closes.
    virtual void Preview(TRepoEdit& Owner, TQRPrinter& Printer) = 0;
};

class IQREditor {
public:
    virtual ~IQREditor() = default;
    // Edits the component's report; returns when editing ends.
    virtual void Edit(TRepoEdit& Owner) = 0;
};

// The print dispatcher's contents before and after its modal run.
struct TQRPrintDialogData {
    QStringList Variants;  // "- Вариант по умолчанию -" first
    int VariantIndex = 0;
    QStringList Printers;  // "По умолчанию" first
    int PrinterIndex = -1;
    int Copies = 1;
    bool InOnePaper = false;
    bool CanEdit = true;
    QString ReportName;
    // Deletes a variant's layout (the dialog asks first); true when deleted.
    std::function<bool(const QString& Variant)> DeleteVariant;
};
// Results of the dialog: 1 print, 2 on screen, 3 editor, 4 cancel.
using TQRPrintDialog = std::function<int(TRepoEdit& Owner, TQRPrintDialogData& Data)>;

void SetQRPrintOutput(IQRPrintOutput* Output);
IQRPrintOutput* QRPrintOutput();
void SetQRPreview(IQRPreview* Preview);
IQRPreview* QRPreview();
void SetQREditor(IQREditor* Editor);
IQREditor* QREditor();
void SetQRPrintDialog(TQRPrintDialog Dialog);
const TQRPrintDialog& QRPrintDialog();

// The print right and the edit right of printed forms (both true until the
// data module sets them after log-on).
bool QRPrintRight();
bool QREditRight();
void SetQRPrintRights(bool Print, bool Edit);

// The name of the default variant in the dispatcher's tree.
inline QString QRDefaultVariantName() { return QStringLiteral("- Вариант по умолчанию -"); }
// The variants of a report in the layout folder on disk ("-" for an empty name).
QStringList QRDiskVariants(const QString& ReportName);
