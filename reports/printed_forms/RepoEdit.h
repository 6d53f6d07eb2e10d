#pragma once
// Variants of printed forms: the layout text of a report (one section for
// the report, one per element), its file name, where it is kept (the
// database file catalogue under "RepoEdit\" or the folder "RepoEdit" of the
// shared or data folder), and writing it from a report and laying it over one.
#include "core/Exceptions.h"
#include "reports/printed_forms/LayoutIni.h"
#include "reports/printed_forms/QRExpr.h"

#include <QString>
#include <functional>
#include <vector>

class IDBFilesInterface;
class TDataSet;
class TStrings;
class TMyWait;
class TQRElement;
class TQRForm;
class IQRRunEvents;

// A layout that cannot be unpacked: "Вариант печатной формы <имя> поврежден: <причина>".
ORV_DECLARE_EXCEPTION(ELayoutDamaged, Exception, "Вариант печатной формы поврежден")

// The variant name with every character replaced by "_" that is neither a
// letter, a digit nor one of " `~@#№;$%^&()-_+=,.".
QString SafeVariantName(const QString& VariantName);
// ReportName + "[" + safe variant + "]" + ".qrsa".
QString LayoutBareName(const QString& ReportName, const QString& VariantName);
// The folder of layouts on disk, with a trailing delimiter: "RepoEdit/" under
// the shared folder when one is set, else under the data folder.
QString LayoutFolder();
// The catalogue folder of layouts.
inline const char* LayoutCatalogueFolder() { return "RepoEdit\\"; }
// The catalogue name ("RepoEdit\" + bare name) when IsDBFile and a catalogue
// is given, else the disk path.
QString LayoutFileName(const QString& ReportName, const QString& VariantName, bool IsDBFile,
                       IDBFilesInterface* Files);
// Creates the layout folder when missing and reads "qr.ini" of the data folder
// once per run.
void InitLayoutStorage();
// "PreviewStyle" of the section "Preview" of "qr.ini": 1 the preview lies in
// the main window, 0 it is a window of its own.
int PreviewStyle();
void SetPreviewStyle(int Style);

// The printed-form component's layout operations over a form and its report.
class TRepoEdit {
public:
    explicit TRepoEdit(TQRForm* Form) : m_form(Form) {}

    TQRForm* MainWin() const { return m_form; }
    bool Enabled = true;
    QString ReportName;
    QString VariantName;
    bool IsDBFile = false;
    // The database file catalogue; none: layouts live on disk only.
    IDBFilesInterface* Files = nullptr;
    // Set while the form designer edits the report: restoring does nothing.
    bool DesignState = false;
    // A new element waiting to be placed in the editor; saving frees it.
    TQRElement* AppendOBJ = nullptr;
    // Progress 0..100 of saving or restoring (besides the wait window
    // "Идет сохранение отчета" / "Идет просмотр настроек данной формы").
    std::function<void(int)> OnProgress;
    // Error notices of reading (title, message); the default writes the log.
    std::function<void(const QString& Title, const QString& Message)> OnNotice;

    QString FileName() const { return LayoutFileName(ReportName, VariantName, IsDBFile, Files); }
    // Writes the layout to FileName (catalogue or disk); errors reach the caller.
    // With OnSave set, that writes instead (a FastReport template keeps its own file).
    void SaveReport();
    std::function<void()> OnSave;
    // Reads the layout from FileName and lays it over the report; a damaged
    // one raises ELayoutDamaged and leaves the report as it was.
    void RestoreReport();

    // ---- runs

    // Action of the run without dialog: 1 print, 2 preview, 3 editor,
    // 5 export to ExportFileName (by its extension), 10 data only.
    int RepoButton = 0;
    QString ExportFileName;
    QString ExportKind;  // the writer's extension when it differs from the file's ("XLSX" for a ".xls")
    QString CurrVariant;
    int CurrPrinterIndex = -1;
    QString CurrPrinterName;  // "По умолчанию" or empty: the default printer
    int CurrCount = 0;
    int CurrInOnePaper = -1;  // -1 not given, 0 no, other yes
    int RepetitionCount = 1;
    int Repetition = 1;
    // The report's run settings: copies, printer (empty: default) and title.
    int Copies = 1;
    QString PrinterName;
    QString Title;
    // What the run prints from: the master data set and the form's data sets.
    TDataSet* Master = nullptr;
    std::vector<TDataSet*> DataSets;
    // The report variables: lines "name=value", optionally with a TVarListObject; not owned.
    TStrings* VarList = nullptr;
    // The expression environment the variables reach the report through.
    TQREvEnvironment Environment;
    // A template's script: the run's events and the names its expressions ask.
    IQRRunEvents* RunEvents = nullptr;
    IQREvHost* RunHost = nullptr;
    // A FastReport template's system names and its pages (TQRRunData).
    bool ReportSystemNames = false;
    int TotalPages = 0;
    // Expressions of a FastReport template (TQRRunData::StrictExpressions).
    bool StrictExpressions = false;
    std::function<void(const QString& ElementName, const QString& Why)> OnExpressionError;
    // What the run leaves out (a FastReport template's objects and pages
    // that are not printed): the preview names them after "Не напечатано: ".
    QStringList LeftOut;
    // Before a band walks a data set (TQRRunData::BeforeWalk).
    std::function<void(TQRElement& Band, TDataSet* DataSet)> BeforeWalk;
    std::function<void(TRepoEdit*)> OnNeedCount, OnNeedData, AfterReport, AfterPrint;
    std::function<QString(TRepoEdit*, const QString&)> OnGetVariant;
    // The report's preview event: the preview window (a QObject), the kind (0 created,
    // 3 "Print", 4 "PrintSetup", 5 "Load", 6 "Save"), the handled flag (for
    // kinds 3 to 6 the window then does nothing more) and the command name.
    std::function<void(void* Preview, int Kind, bool& Handled, const QString& Name)> OnStandPrevEvent;
    std::function<void(TRepoEdit*, int)> OnNewRepetition;
    // NeedFree: frees the window that owns the component. Called once the
    // run's result is kept; the window should go by a deferred delete.
    std::function<void()> FreeMainWin;

    // Binds the component: it needs a form that holds a report; otherwise
    // the error "Данный компонент может лежать или на форме, или на отчете!".
    bool Loaded();
    // The run without dialog; returns RepoButton.
    int DoReportWTDialog(bool NeedFree);
    // The run with the print dispatcher: 1 printed, 2 previewed, 3 editor, 4 cancelled, 0 otherwise.
    int DoReport(bool NeedFree);
    int Execute() { return DoReport(false); }
    // The data step and the after-report step of a run.
    void CheckData();
    void AFterREportProc();
    QString GetVariantProc(const QString& DefaultVar);
    // Deletes the current variant's stored layout; false on an error.
    bool DeleteSavedReport(bool DeleteReport);
    // Sets the caption of the label of that name; false when there is none.
    bool SetQRLabelCaption(const QString& LabName, const QString& Caption);
    // A new variant's name: the warning it gets ("Не указано наименование
    // отчета", "Недопустимое имя файла.\r Смените имя файла.", "Файл с
    // указанным именем уже существует!\rПоменяйте наименование") or an empty
    // text when it can be taken. FilesAvailable: the catalogue will keep it.
    QString NewVariantNameError(const QString& Name, bool FilesAvailable) const;
    // Saves the report as a new variant of an accepted name.
    void SaveAsNewVariant(const QString& Name, bool FilesAvailable);
    // Gives the current variant's layout a new name where it is stored.
    bool RenameVariant(const QString& NewName);
    static void SetDopParam(TQRElement* Sender, const QString& ParamName, const QString& ParamValue);
    static QString GetDopParam(const TQRElement* Sender, const QString& ParamName);
    static void SaveDopParams(const TQRElement* Sender, QStringList& ParamList);

    // Print settings "<ReportName>.ini": Copyes, LastVARName, InOnePaper, printername.
    struct TPrintSettings {
        bool Loaded = false;
        int Copyes = 1;
        QString LastVARName;
        bool HasLastVAR = false;
        bool InOnePaper = false;
        QString PrinterName;
        bool HasPrinterName = false;
    };
    QString PrintSettingsFileName() const;
    TPrintSettings LoadPrintSettings() const;
    void SavePrintSettings(const TPrintSettings& Settings) const;

    // The layout text of the report and the laying of one over it. A
    // component that is not Enabled writes only that, unless Always.
    void WriteLayout(TLayoutIni& Ini, bool Always = false) const;
    void ApplyLayout(const TLayoutIni& Ini);
    // Unpacks a stored layout; ELayoutDamaged on failure.
    TLayoutIni UnpackLayout(const QByteArray& Stream) const;

private:
    void writeElement(TLayoutIni& Ini, const QString& Section, const TQRElement& E) const;
    void applyElement(const TLayoutIni& Ini, const QString& Section, TQRElement& E);
    void loadFileContent(TQRElement& E, const QString& Key, const QString& Name);
    bool isReportSection(const QString& Name, bool FirstSectionEmpty) const;
    void notice(const QString& Title, const QString& Message);
    void runRepetitions(int Action, int Composite);
    void printOnce(int Action, int Composite);
    void applyPrinter(const QString& Name);
    int finishRun(int Result, bool NeedFree);
    void progress(int Percent) const;
    TQRForm* m_form;
    TMyWait* m_wait = nullptr;
};
