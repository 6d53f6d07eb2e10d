#pragma once
// The report manager: the one entry through which windows and scripts print.
// A caller names a report group, hands datasets, variables and events, and
// calls Execute with a mode; the manager lists the group's variants kept in
// the database file catalogue ("RepoEdit\") and on disk ("RepoEdit/" of the
// shared or data folder), lets the user choose in the chooser (or takes the
// mode), remembers the choice in "reports.ini" and hands the run to the
// engine of the variant's kind.
#include "core/StringList.h"
#include "core/Variant.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class IDBFilesInterface;
class TCustomIniFile;
class TDataSet;
class TQRForm;
class TRepoEdit;
class TRepoManager;

enum TReportTypes { rtNone, rtQR, rtFR, rtXLS, rtQRTMPL };

// ".qrsa", ".FR3", ".XLS", ".dfm"; empty for rtNone.
QString ReportTypeExt(TReportTypes Type);
// By extension without regard to case: ".qrsa", ".FR3", ".XLS"; else rtNone.
TReportTypes ReportTypeFromExt(const QString& Ext);
// Image index of a type in the chooser (0, 6, 7; -1 otherwise) and back.
int ReportTypeImage(TReportTypes Type);
TReportTypes ReportTypeFromImage(int Image);
// Caption prefixes "QR: ", "FR: ", "XLS: ".
TReportTypes GetReportTypeFromCaption(const QString& Caption);
QString StripReportTypePrefix(const QString& Caption);

// ---- the chooser

struct TRepoVariantNode {
    QString Text;
    int ImageIndex = -1;
    bool InCatalogue = false;  // the node's data: 1 catalogue, 0 disk
    TReportTypes Type() const { return ReportTypeFromImage(ImageIndex); }
};

// What the chooser holds and does besides being shown: the variants (kept
// sorted by text), the printers, copies and "на 1 листе", and the delete and
// copy of variants. The window (reports/gui) derives from it; tests use it
// with a scripted ShowModal.
class TRepoChooser {
public:
    explicit TRepoChooser(TRepoManager* Manager) : m_manager(Manager) {}
    virtual ~TRepoChooser() = default;

    TRepoManager* Manager() const { return m_manager; }
    virtual void SetCaption(const QString& Caption) { m_caption = Caption; }
    const QString& Caption() const { return m_caption; }

    // Nodes, sorted by text (a variant kept in both places shows twice).
    virtual void ClearNodes();
    // Adds in sorted place; returns the index.
    virtual int AddNode(const TRepoVariantNode& Node);
    virtual void RemoveNode(int Index);
    int NodeCount() const { return int(m_nodes.size()); }
    const TRepoVariantNode& Node(int Index) const { return m_nodes[size_t(Index)]; }
    int Selected() const { return m_selected; }
    virtual void SetSelected(int Index) { m_selected = Index >= 0 && Index < NodeCount() ? Index : -1; }
    const TRepoVariantNode* SelectedNode() const { return m_selected >= 0 ? &m_nodes[size_t(m_selected)] : nullptr; }

    virtual void SetPrinters(const QStringList& Printers);
    const QStringList& Printers() const { return m_printers; }
    int PrinterIndex() const { return m_printerIndex; }
    virtual void SetPrinterIndex(int Index) { m_printerIndex = Index; }
    QString PrinterText() const { return m_printers.value(m_printerIndex); }
    int Copies() const { return m_copies; }
    virtual void SetCopies(int Count) { m_copies = std::clamp(Count, 1, 1000); }
    bool InOnePaper() const { return m_inOnePaper; }
    virtual void SetInOnePaper(bool Value) { m_inOnePaper = Value; }

    // Whether the selected node is the built-in default printed form.
    bool SelectedIsDefaultQR() const;
    // Deletes the selected variant from where it is kept. Confirm asks
    // "Удалить данный вариант?". Returns the warning or error shown ("" when
    // deleted or not confirmed); the node goes only once the file went.
    QString DeleteSelected(const std::function<bool(const QString& Question)>& Confirm, bool* IsError = nullptr);
    // Copies the selected variant under NewName; the warning or error text,
    // empty when copied (the new node is added and selected).
    QString CopySelected(const QString& NewName, bool* IsError = nullptr);

    // Shows the window modally; the result code (2 cancel, 200..203, 210, 250..252).
    virtual int ShowModal() = 0;

private:
    TRepoManager* m_manager;
    QString m_caption;
    std::vector<TRepoVariantNode> m_nodes;
    int m_selected = -1;
    QStringList m_printers;
    int m_printerIndex = 0;
    int m_copies = 1;
    bool m_inOnePaper = false;
};

// The visual library installs the chooser window.
using TRepoChooserFactory = std::function<std::unique_ptr<TRepoChooser>(TRepoManager* Manager)>;
void SetRepoChooserFactory(TRepoChooserFactory Factory);

// ---- engines

// What Execute hands an engine.
struct TRepoEngineRun {
    int Result = 0;  // 200 editor, 201 print, 202 screen, 203 export, 210 conversion, 250..252 new
    bool HasNode = false;
    TRepoVariantNode Node;
    bool CatalogueAvailable = false;
    // Where the template of this run is kept: the catalogue or the disk.
    bool DBFile = false;
    QString PrinterText;
    int PrinterIndex = 0;
    int Copies = 1;
    bool InOnePaper = false;
    TCustomIniFile* ReportsIni = nullptr;  // open for the run
};
using TRepoEngine = std::function<void(TRepoManager& Manager, const TRepoEngineRun& Run)>;
// FastReport, Excel: registered by their libraries. Printed forms (rtQR) run
// the built-in engine unless another is registered.
void RegisterRepoEngine(TReportTypes Type, TRepoEngine Engine);
// Reads a ".dfm" form template into a printed form; none: templates are ignored.
using TRepoFormTemplateReader = std::function<std::unique_ptr<TQRForm>(const QByteArray& Text, const QString& Name)>;
void SetRepoFormTemplateReader(TRepoFormTemplateReader Reader);
// Converts a printed form to FastReport (the chooser's result 210): the
// component holds the variant restored and its data and after-report steps
// have run. Set by the FastReport library; none: the run says so.
using TRepoQRConverter = std::function<void(TRepoManager& Manager, TRepoEdit& Edit)>;
void SetRepoQRConverter(TRepoQRConverter Converter);
// Asks for an export file (the suggestion as the start); empty: cancelled.
void SetRepoExportFileDialog(std::function<QString(const QString& Suggested)> Dialog);
// Shows a prepared report file (the preview window's routine, set by the
// visual library): ".qrp", ".fp3", ".frp"; another extension raises
// "Неизвестный тип отчета".
void SetRepoShowPreviewForm(std::function<void(const QString& FileName)> Show);
void RepoShowPreviewForm(const QString& FileName);
// The report-name dialog of new Excel reports; empty: cancelled.
void SetRepoNewXlsNameDialog(std::function<QString()> Dialog);

// Built-in printed forms by class name: the base layout over an empty
// report with the manager's datasets bound to it.
struct TQRFormClassInfo {
    QString ClassName;
    std::function<void(TQRForm& Form, TRepoManager& Manager, TRepoEdit& Edit)> Build;
};
void RegisterQRFormClass(const TQRFormClassInfo& Info);
const TQRFormClassInfo* FindQRFormClass(const QString& ClassName);

// The master's rows as a run reads them, through a cursor of its own: a
// clone, or a copy with the values of calculated and look-up columns.
class TClientDataSet;
void SnapshotRepoMaster(TClientDataSet& Dest, TDataSet* Source);

// The catalogue the manager uses when none is given: the data module's
// while it is connected (nullptr otherwise).
IDBFilesInterface* DefaultRepoFiles();

// Registers the script class TRepoManager with ShowPreviewForm and
// SaveFRXReport, runs report commands of the command runner and the
// requests of the libraries below through the manager.
void RegisterRepoManager();

enum class TRepoHintKind { Warning, Error };

class TRepoManager : public QObject {
    Q_OBJECT
public:
    explicit TRepoManager(QObject* Owner = nullptr);
    ~TRepoManager() override;

    QString GroupName;
    // What the user sees as the report's name (the chooser's title, the
    // preview and the print job); empty: the owner window's title when the
    // group is named by a class, else GroupName.
    QString Caption;
    QString DisplayCaption() const;
    // The file name an export suggests: the caption the user sees and the
    // variant, "Организации [Основной]" + Ext, without characters a file
    // name cannot hold.
    QString SuggestedExportName(const QString& Ext) const;
    TDataSet* DataSet = nullptr;
    TDataSet* SubDataSet = nullptr;
    std::function<void(TRepoManager*)> OnNeedData, AfterReport, AfterPrint;
    QString CurrentReportName;
    int PreviewFormStyle = 0;  // 0 fsNormal, 1 fsMDIChild
    QString QRFormClass;       // a registered built-in printed form
    bool QRFormClassReplaceDataset = false;
    QString AdvancedName;
    QString ExportFileName;
    QString PrinterName;
    TReportTypes CurrentReportType = rtNone;
    int Copies = 0;
    bool InExecute() const { return m_inExecute; }

    // The catalogue; nullptr uses DefaultRepoFiles().
    IDBFilesInterface* Files = nullptr;
    IDBFilesInterface* CatalogueFiles() const;
    // Desktop alerts of the run (tests catch them); default: CreateHintW/E.
    std::function<void(TRepoHintKind Kind, const QString& Header, const QString& Message, int Seconds)> OnHint;

    TStringList& VarList() { return m_vars; }
    void SetVarList(const TStrings& Lines);
    void SetVariable(const QString& Name, const Variant& Value);
    const std::vector<TDataSet*>& AdvDatasets() const { return m_advDatasets; }
    int AddDataset(TDataSet* DS);

    QString GetReportFileName(TReportTypes ReportType, const QString& CurrName = QString(), bool WithPaths = true,
                              bool DBFile = false) const;
    void SetReportFileName(const QString& FName);
    // 0 chooser, 1 print, 2 screen, 3 editor, 4 nothing, 5 export.
    void Execute(int RepoButton = 0);

    // The chooser of the running Execute (nullptr outside).
    TRepoChooser* Chooser() const { return m_chooser.get(); }
    // The printed form of the running run, its variant loaded (nullptr
    // outside): the data handler of a built-in form fills its controls.
    TQRForm* PrintedForm() const { return m_printedForm; }
    // The report object of a running FastReport variant (scripts know it as
    // TfrxReport), set by that engine for the run; nullptr outside.
    TObject* EngineReport = nullptr;
    // "reports.ini" of the data folder.
    static QString ReportsIniName();

    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void hint(TRepoHintKind Kind, const QString& Message, const QString& Header = QStringLiteral(" "), int Seconds = -1);
    void fillVariants(TRepoChooser& C);
    void runEngine(const TRepoEngineRun& Run);
    void runPrintedForm(const TRepoEngineRun& Run);
    TStringList m_vars{true};
    std::vector<TDataSet*> m_advDatasets;
    std::unique_ptr<TRepoChooser> m_chooser;
    TQRForm* m_printedForm = nullptr;
    bool m_inExecute = false;
};
