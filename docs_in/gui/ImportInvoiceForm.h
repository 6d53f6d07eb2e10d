#pragma once
// TImportInvoiceForm, "Импорт приходной накладной": the workbench between a
// supplier's document and an incoming invoice. A view over the import model
// (TImportInvoiceModel): the supplier's rows in a grid, the header list, the
// matching with the reference books, the totals, and "Прием данных в
// накладную" that fills the joined incoming invoice window.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
class TImportInvoiceModel;
class TImportMatching;
class TInInvoiceForm;
class IInInvoicePrompt;
class TFbDatabase;
class TMyDBIniFile;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;

class TImportInvoiceForm : public QWidget {
    Q_OBJECT
public:
    // Null arguments take the data module's connection and settings.
    explicit TImportInvoiceForm(QWidget* Parent = nullptr, TFbDatabase* DB = nullptr, TMyDBIniFile* Ini = nullptr);
    ~TImportInvoiceForm() override;
    QString ClassName() const { return QStringLiteral("TImportInvoiceForm"); }

    TImportInvoiceModel& Model() { return *m_model; }
    // Questions and alerts (tests script them).
    void SetPrompt(IInInvoicePrompt* Prompt) { m_prompt = Prompt; }
    // Refusals raise instead of being shown (the automatic saver's mode).
    bool NoDialog = false;

    // The incoming invoice window filled by "Прием данных в накладную"
    // (cleared when that window goes); the string columns take its rows' sizes.
    void SetInInvoiceForm(TInInvoiceForm* Form);
    TInInvoiceForm* InInvoiceForm() const { return m_inForm; }
    // The supplier the window was opened for (remembers files and variants per supplier).
    void SetOrg(int64_t ID);
    int64_t Org() const { return m_org; }
    // The table-reading variant given by the opener.
    QString CurrentFieldsVariantName;

    // The open-file dialog (tests answer it): caption, folder, filter; empty on cancel.
    std::function<QString(const QString& Caption, const QString& Dir, const QString& Filter)> AskFileName;

    // ---- bringing a document in
    void ImportInvoiceFromJournal(int64_t ID);
    // The packet asked for by the open dialog (Packet empty) or the given one.
    // ThroughRegister: the packet is first stored in the register of imported
    // invoices for the window's supplier and loaded from there, so that the
    // invoice made from it keeps its register entry and source files.
    void ImportInvoiceFromOrvantaPackage(const QString& Packet = QString(), bool ThroughRegister = false);
    void ImportInvoiceFromScript(const QString& ScriptFile, const QString& VariantName, int64_t ID_ORG);
    // "Читать новый файл" (FileName empty: the open dialog).
    void ReadNewFile(const QString& FileName = QString());

    // ---- matching and clearing; false when a step was stopped
    bool AnalyseAll();
    void ClearCodes(int Codes);
    void CarryNames();
    // The current row's marks in the dialog of refused marks (modal).
    void EditRowMarks();

    // "Редактировать номенклатурный код": the card of the row's matched goods.
    void EditGoods();

    // "Прием данных в накладную": true when the invoice was filled.
    bool RegisterInvoice();

    // Totals and the header text shown again; the retail-price warning.
    void ShowSummary();
    void CheckOutPrices();
    // The filter tab: a field by its grid title and a value ("" removes the filter).
    void FilterBy(const QString& Title, const QString& Value);
    // A scanned code (see the model).
    void Scan(const QString& Code);

    // ---- widgets (tests reach them)
    TznDBGrid* Grid = nullptr;
    TznComboEdit* EditStorage = nullptr;
    QPlainTextEdit* HeaderText = nullptr;
    QLabel* LabInfo = nullptr;
    QLabel *LabByPrice = nullptr, *LabByPriceWoNds = nullptr, *LabBySum = nullptr, *LabBySumWoNds = nullptr,
           *LabVolume = nullptr;
    QComboBox *FilterField = nullptr, *FilterValue = nullptr;
    QTabWidget* Tabs = nullptr;
    QAction* Action(const QString& Name) const;

    QSize sizeHint() const override { return QSize(1180, 640); }

private:
    void buildUi();
    void updateActions();
    void afterLoad();
    void alert(const QString& Msg, const QString& Header, int Type);
    bool confirm(const QString& Text);
    void guarded(const QString& Header, const std::function<void()>& Work);
    void fillFilterFields();
    void storageToModel();
    QString askFile(const QString& Caption, const QString& Dir, const QString& Filter);

    std::unique_ptr<TImportInvoiceModel> m_model;
    TMyDBIniFile* m_ini = nullptr;
    IInInvoicePrompt* m_prompt = nullptr;
    QPointer<TInInvoiceForm> m_inForm;
    TznRefElement* m_storageElement = nullptr;
    int64_t m_org = 0;
    double m_editRefused = 0;  // the row's values when its edit began
    QString m_editBarcode;
    bool m_editing = false;
    QString m_orgKey;
};

void RegisterImportInvoiceForm();
