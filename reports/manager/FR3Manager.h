#pragma once
// The FastReport bridge of the report manager: runs a FastReport template
// (".FR3", from the database file catalogue or from disk) for one action.
// The template is imported into a printed form (FR3Import.h) and printed,
// previewed and exported by the printed forms' engine. The master data is
// the template's "frDS", the detail data "frSubDetailDS", further datasets
// "frds_" + their name; the caller's variables become report variables.
//
// The designer's place is taken by the printed-form editor: it edits the
// imported template (or an empty report) and saves it back as the template
// (FR3Write.h), where the template keeps what the printed forms do not show.
#include "core/Variant.h"
#include "reports/printed_forms/QRExpr.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class IDBFilesInterface;
class TClientDataSet;
class TDataSet;
class TQRForm;
class TQRPreparedReport;
class TRepoEdit;
class TRepoManager;
class TStrings;
class TObject;
class TFR3ScriptRun;
class TFR3FunctionHost;
class TFR3Queries;
struct TFR3Template;

class TFR3Manager {
public:
    TFR3Manager();
    ~TFR3Manager();
    TFR3Manager(const TFR3Manager&) = delete;
    TFR3Manager& operator=(const TFR3Manager&) = delete;

    QString GroupName = QStringLiteral("По умолчанию");
    TDataSet* DataSet = nullptr;     // "frDS"
    TDataSet* SubDataSet = nullptr;  // "frSubDetailDS"
    // Called once when the report is initialised; after preview, print and
    // export; after printing.
    std::function<void(TFR3Manager*)> OnNeedData, AfterReport, AfterPrint;
    TStrings* VarList = nullptr;  // held, not owned
    QString CurrentReportName;
    QString PrinterName;  // empty: the report's own
    QString AdvancedName;
    // The report's title (preview, print job).
    QString Title;
    // The catalogue; none: templates live on disk only.
    IDBFilesInterface* Files = nullptr;
    // Desktop alerts (tests catch them); default: the desktop's hints.
    std::function<void(bool IsError, const QString& Header, const QString& Message)> OnHint;

    // Offers a further dataset as "frds_" + its name. The same dataset twice
    // is bound once; another dataset of a name already bound raises the
    // duplicate-name error.
    void AddDataset(TDataSet* DS);
    // The datasets offered by AddDataset.
    const std::vector<TDataSet*>& AdvDatasets() const { return m_adv; }
    // Datasets offered under a FastReport name of their own (a script's
    // report lists them), asked for at each InitReport and run.
    std::function<std::vector<std::pair<QString, TDataSet*>>()> NamedDatasets;
    // The preview's events (0: the window was created) during PreviewReport.
    std::function<void(void* Preview, int Kind, bool& Handled, const QString& Name)> OnPreviewEvent;

    // Loads DirName + CurrentReportName + ".FR3" (a relative DirName names
    // the catalogue) and binds the data and variables. A missing template
    // leaves the report empty.
    void InitReport(const QString& DirName, const QString& CurrentReportName);
    // The report of the last InitReport (nullptr before).
    TQRForm* Report() const;
    // The report variables as the report's expressions see them.
    const TQREvEnvironment& Variables() const { return m_env; }
    // The FastReport dataset name for a dataset of the run (frDS…); empty when unknown.
    QString RunDatasetName(const QString& FRName) const;

    // The printed-form editor on the template; saves the template back.
    void DesignReport(const QString& ReportFileName);
    // The same on an empty report; the variant's name is asked ("Сохранение отчета").
    void DesignNewReport(const QString& DirName);
    void PreviewReport(const QString& ReportFileName);
    void PrintReport(const QString& ReportFileName, int NumberOfCopies);
    // ExportFilename empty: the user is asked; cancelling ends silently.
    void ExportReport(const QString& ReportFileName, QString ExportFilename);
    // The prepared pages of the template (for scripts and saved pages).
    std::unique_ptr<TQRPreparedReport> PrepareReport(const QString& ReportFileName);
    // The prepared pages of the report of the last InitReport; none when a
    // dialog page was cancelled. A script error raises.
    std::unique_ptr<TQRPreparedReport> Prepare();
    // The template's script of the last InitReport (nullptr: none).
    TFR3ScriptRun* Script() const { return m_script.get(); }
    // The template of the last InitReport was found (not an empty report).
    bool TemplateFound() const { return m_found; }
    // The report was printed, shown or exported since the last InitReport.
    bool Ran() const { return m_ran; }

    // The kind of file written for an extension of FastReport's export table
    // ("PDF", "XLSX" for "XLS", "DOCX" for "DOC"…; one leading point is
    // removed, case ignored); empty when the program does not write it.
    static QString GetFilterByExt(const QString& Ext);
    // "" when the extension is exported; else why not, in Russian: the
    // format named for the table's extensions the program does not write
    // (PS, ZPL, GIF, BIFF, EMF, PPT, PPTX), "Не найдено фильтров, связанных
    // с таким типом файлов" for any other.
    static QString ExportRefusal(const QString& Ext);
    // Every extension of the table, in its order.
    static QStringList ExportExtensions();

private:
    void hint(bool IsError, const QString& Header, const QString& Message);
    void split(const QString& ReportFileName, QString& Dir, QString& Name) const;
    void bind(TRepoEdit& Edit);
    // False when a dialog page was cancelled (nothing was printed).
    bool run(int RepoButton, const QString& ExportName, int Copies = 1, const QString& ExportKind = QString());
    // The script's start (main block, OnStartReport, dialog pages) once per
    // InitReport; false when a dialog was cancelled.
    bool startScript();
    std::unique_ptr<TQRPreparedReport> preparePages();
    std::vector<TDataSet*> runDataList() const;
    void designAndSave(const QString& VariantName, const QString& FileName);
    void saveTemplate(const QString& FileName);
    void import(const QByteArray& Data);
    QString bindingKey() const;
    // The datasets of a run besides the master and the detail data.
    std::vector<TDataSet*> runDatasets() const;
    // A run's dataset by the name a template writes (nullptr: none).
    TDataSet* runDataset(const QString& FRName) const;
    // What stops a run before it begins: an object of an engine the program
    // does not run, a band naming a dataset the run does not have.
    void checkRunnable() const;
    // The value of a FastReport expression over the run's data and variables.
    Variant evaluate(const QString& FRExpression);
    // The master data of a run: the dataset of the template's first master
    // band (frDS: the caller's rows through a cursor of our own).
    TDataSet* runMaster();
    std::unique_ptr<TClientDataSet> m_rows;  // a master band without a dataset: its RowCount rows
    QString m_dir;
    QString m_name;
    std::unique_ptr<TFR3Template> m_template;
    std::unique_ptr<TFR3Queries> m_queries;   // the template's own queries and tables
    std::unique_ptr<TFR3ScriptRun> m_script;  // goes before the template and the queries it reads
    std::unique_ptr<TFR3FunctionHost> m_functions;  // the script's names, then the standard functions
    QString m_exprError;                       // the first expression error of the last run
    // An expression error of the run as the report's error.
    QString expressionError(const QString& Element, const QString& Why) const;
    // The expressions compile before anything is printed (else the report's error).
    void checkExpressions();
    int m_scriptStart = 0;                     // 0 not begun, 1 confirmed, 2 cancelled
    int m_totalPages = 0;                      // pages of the first pass of the last run, 0 unknown
    QString m_scriptError;                     // the script does not compile
    std::unique_ptr<TClientDataSet> m_local;  // one field "id"
    // "frUserDS": no caller here gives its rows, so a band of it prints none.
    std::unique_ptr<TClientDataSet> m_user;
    std::unique_ptr<TClientDataSet> m_master;
    TQREvEnvironment m_env;
    std::vector<TDataSet*> m_adv;
    bool m_found = false;
    QByteArray m_data;     // the template as read
    QString m_readName;    // the file or catalogue name it was read from
    bool m_ran = false;
};

// FastReport's value of a variable line: a text (or a line without a value
// object) in single quotes with quotes doubled, unless already quoted; a
// value that is no text as it is.
QString FR3VariableValue(const QString& Text, TObject* Object);

// The export file dialog: title "Укажите файл для экспорта", the filter
// below (first entry selected); the chosen name and the entry's index, empty
// when cancelled. Set by the visual library.
QString FR3ExportFilter();
void SetFR3ExportDialog(std::function<QString(const QString& Title, const QString& Filter, int& FilterIndex)> Dialog);
// A chosen name without extension gets the extension of the filter entry
// (its pattern's part after the last point).
QString FR3ExportNameWithExt(const QString& FileName, const QString& Filter, int FilterIndex);
// The name dialog of new reports ("Сохранение отчета"): true when confirmed.
void SetFR3SaveNameDialog(std::function<bool(QString& Name)> Dialog);

// Registers the bridge with the report manager for FastReport variants.
void RegisterFR3Reports();
