#pragma once
// A FastReport template's script run by the program's interpreter.
//
// The script (PascalScript) is compiled once when the template is loaded;
// its main block and the report's OnStartReport run before the dialog pages,
// which run before the report is prepared. The objects of the report are
// script objects by their names (Memo1, MasterData1, Page1, the dialog
// controls), with Report (Variables[...]) and Engine (CurY, PageNo,
// TotalPages); <DS."FIELD"> and <Variable> in the script read the run's data
// and variables, Get('…') reads them. The events the
// objects name (OnBeforePrint, OnAfterPrint, OnAfterData, OnStartReport,
// OnStopReport and the dialog controls' events) call the script's
// procedures with the object as Sender. What an event changes on a memo
// (text, colour, font, visibility) holds while its band prints; a band
// hidden or shown stays so until an event changes it again. The memo
// expressions "[…]" read the script's global variables and call its
// functions.
//
// A script error stops the run with "Ошибка в скрипте отчета <имя>, строка
// <n>: <текст>". The bridge prepares a report with a script once before it
// prints, shows or exports it, so an error leaves nothing half-done, and the
// run that follows knows the total of pages.
#include "core/Exceptions.h"
#include "core/Object.h"
#include "core/StringList.h"
#include "core/Variant.h"
#include "reports/printed_forms/QRExpr.h"
#include "reports/printed_forms/QRPrinter.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TDataSet;
class TfsScript;
class TQRElement;
struct TFR3Template;
struct TFR3ControlDef;

// A dialog page or one of its controls as scripts and the dialog window see it.
class TFR3Control : public TObject {
public:
    QString ClassName() const override { return Class; }
    QString Class, Name, Parent;
    QString Text, Caption, Hint;
    bool Checked = false, Visible = true, Enabled = true;
    int ItemIndex = -1;
    int ModalResult = 0;
    double Date = 0;  // TDateTime
    Variant Value;    // the validate edit's number
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int Color = 0x1FFFFFFF;  // clNone: the window's own
    TStringList Items;
    // A lookup combo box: the key of each item (KeyField of its dataset).
    QStringList Keys;
    // Whether the control lists the items (combo boxes, lookup combo boxes).
    bool IsCombo() const { return Class == u"TfrxComboBoxControl" || Class == u"TfrxDBLookupComboBox"; }
    // The properties as the template writes them (the rest of a control's
    // properties are read and written here by name); events among them.
    QMap<QString, QString> Props;
    // A dialog page: its controls in the template's order, and those it
    // does not show (the window names them).
    std::vector<TFR3Control*> Controls;
    QStringList LeftOut;
    bool IsPage() const { return Class == u"TfrxDialogPage"; }
    // The procedure named by an event ("OnClick"); empty when none.
    QString Event(const QString& Name) const;
    void ReadFrom(const QMap<QString, QString>& Props);
};

// Shows a dialog page modally: builds a window from the page's controls,
// keeps the controls' values in step with what the user types, calls Fire
// for their events (false when the script failed: the window closes) and
// returns the modal result (1 OK).
using TFR3DialogRunner = std::function<int(TFR3Control& Page, const std::function<bool(TFR3Control& Sender, const QString& Event)>& Fire)>;
// Set by the visual library; without one a page is taken as confirmed with
// the values the template gives.
void SetFR3DialogRunner(TFR3DialogRunner Runner);
const TFR3DialogRunner& FR3DialogRunner();

class TFR3ScriptRun : public IQRRunEvents, public IQREvHost {
public:
    // Compiles the template's script; a compile error raises. DataObjects:
    // the template's own queries, tables and database objects
    // (FR3Queries.h), script objects by their names.
    TFR3ScriptRun(TFR3Template& Template, const QString& Name, const std::vector<TObject*>& DataObjects = {});
    ~TFR3ScriptRun() override;
    TFR3ScriptRun(const TFR3ScriptRun&) = delete;
    TFR3ScriptRun& operator=(const TFR3ScriptRun&) = delete;

    // Whether the template has anything to run (a script or dialog pages).
    static bool Needed(const TFR3Template& Template);

    // What the script reads: the datasets of the run (FastReport names
    // through Map), the report variables.
    std::function<QString(const QString& FRName)> Map;
    const TQREvEnvironment* Environment = nullptr;
    std::vector<TDataSet*> DataSets;

    // The main block, OnStartReport and the dialog pages; false when a
    // dialog was cancelled. A script error raises.
    bool Begin();
    // The state the first pass starts from, given back before the next.
    void SaveState();
    void RestoreState();
    // Strict: an event's error raises out of the run; otherwise it is
    // written to the log "FastReport" and the events stop for the run.
    bool Strict = true;
    // Whether OnStopReport runs at the end of this pass.
    bool LastPass = true;
    int TotalPages = 0;
    // The first error of a lenient pass; empty when none.
    QString LenientError;

    TFR3Control* Control(const QString& Name) const;
    // The names the texts the script computes ask (the run's standard
    // functions after the script's own); none: the script's names alone.
    void SetExpressionHost(IQREvHost* Host);
    TfsScript& Script() const { return *m_script; }

    // IQRRunEvents
    void StartReport(TQRPrinter& Printer) override;
    void StopReport() override;
    void BeforeBand(TQRElement& Band) override;
    void AfterBand(TQRElement& Band) override;
    void BeforeElement(TQRElement& Element) override;
    bool ElementText(TQRElement& Element, QString& Text) override;
    void AfterElement(TQRElement& Element) override;
    void AfterData(TQRElement& Band) override;
    // IQREvHost
    bool HasName(const QString& Name) const override;
    bool HasFunction(const QString& Name) const override;
    TQREvResult Call(const QString& Name, const std::vector<TQREvResult>& Args) override;

    struct TImpl;

private:
    std::unique_ptr<TImpl> d;
    std::unique_ptr<TfsScript> m_script;
};

// "<DS."FIELD">" and "<Variable>" of a script's text as Get('…') calls;
// strings and comments are left alone.
QString FR3ScriptText(const QString& Script);
