#pragma once
// The pages of documents, invoices, references and reports: the script-list
// family (a grid over one shared section, one key per named variant), the
// document pages, the incoming and outgoing invoice pages and the pricing
// pages with the vital-medicine markup bands.
#include "settings_pages/PageKit.h"

class QComboBox;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableView;
class QTableWidget;
class TznComboEdit;

// ---- the script-list family
enum class TScriptListColumns {
    File,         // "Имя варианта", "Файл-скрипт"
    FileHotKey,   // and "Гор.клав."
    Template,     // "Имя варианта", "Скрипт или настройки", "Подсказка"
};
// A script list on the page: its caption, the grid over the shared section,
// loaded and saved as a step of the page's order; gives the grid.
QTableView* AddScriptList(TKitPage* Page, const QString& Name, const QString& Caption, const QString& Section,
                          TScriptListColumns Columns = TScriptListColumns::File, const QString& Hint = QString());
// The hint of the lists whose variants a window offers as extra commands.
QString ScriptListHint();

// A page that holds script lists only.
class TScriptListPage : public TKitPage {
public:
    struct TList {
        const char* Name;
        const char* Caption;
        const char* Section;
        TScriptListColumns Columns;
    };
    TScriptListPage(QWidget* AOwner, std::initializer_list<TList> Lists);
};
#define ORV_SCRIPT_LIST_PAGE(Name)                \
    class Name : public TScriptListPage {         \
    public:                                       \
        explicit Name(QWidget* AOwner = nullptr); \
    };
ORV_SCRIPT_LIST_PAGE(TParamsFrameAccOper)
ORV_SCRIPT_LIST_PAGE(TParamsFrameDocsDefect)
ORV_SCRIPT_LIST_PAGE(TParamsFrameDocsManualDefect)
ORV_SCRIPT_LIST_PAGE(TParamsFrameDocsInventoryScripts)
ORV_SCRIPT_LIST_PAGE(TParamsFrameReferencesGoodsOutPlan)
ORV_SCRIPT_LIST_PAGE(TParamsFrameReportsCrossInStoragesReasons)
ORV_SCRIPT_LIST_PAGE(TParamsFrameReportsCrossOutStoragesReasons)
ORV_SCRIPT_LIST_PAGE(TParamsFrameReportsExportJournal)
ORV_SCRIPT_LIST_PAGE(TParamsFrameReportsAccMovement)
ORV_SCRIPT_LIST_PAGE(TParamsFrameReportsExportPrihProd)
ORV_SCRIPT_LIST_PAGE(TParamsFrameReportsInInvoicesScripts)
ORV_SCRIPT_LIST_PAGE(TParamsFrameReportsJournalIn)
ORV_SCRIPT_LIST_PAGE(TParamsFrameReportsOborot)
ORV_SCRIPT_LIST_PAGE(TParamsFrameReportsOstat)
#undef ORV_SCRIPT_LIST_PAGE

class TParamsFrameReferencesGoods : public TKitPage {
public:
    explicit TParamsFrameReferencesGoods(QWidget* AOwner = nullptr);
    // Refuses an interval whose milliseconds leave 32 bits before anything is written.
    void Save() override;
    QSpinBox* EditAutoRefreshGoodsInterval;
};
class TParamsFrameReferencesOrgs : public TKitPage {
public:
    explicit TParamsFrameReferencesOrgs(QWidget* AOwner = nullptr);
    QTableView* GridOrgScripts;
};
class TParamsFrameReportsOutInvoices : public TKitPage {
public:
    explicit TParamsFrameReportsOutInvoices(QWidget* AOwner = nullptr);
    QTableView* GridScripts;
};

// ---- document pages
// A document-reason chooser over a setting kept as text: loads the stored
// text as the reason's ID, else as its code; saves the ID ("" for none).
QWidget* AddReasonChooser(TKitPage* Page, const QString& Name, const QString& Caption, const char* Prop,
                          const QString& Filter);

class TParamsFrameDocsInvoices : public TKitPage {
public:
    explicit TParamsFrameDocsInvoices(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsInvoicesPerebros : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesPerebros(QWidget* AOwner = nullptr);
};
class TParamsFrameDocCurrentVisitors : public TKitPage {
public:
    explicit TParamsFrameDocCurrentVisitors(QWidget* AOwner = nullptr);
};
class TParamsFrameDocGetNNKol : public TKitPage {
public:
    explicit TParamsFrameDocGetNNKol(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsContractsOut : public TKitPage {
public:
    explicit TParamsFrameDocsContractsOut(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsServiceJobs : public TKitPage {
public:
    explicit TParamsFrameDocsServiceJobs(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsWayBills : public TKitPage {
public:
    explicit TParamsFrameDocsWayBills(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsInventory : public TKitPage {
public:
    explicit TParamsFrameDocsInventory(QWidget* AOwner = nullptr);
    // "тест звука": what the chosen reaction plays.
    void BtnSoundTestClick();
    QRadioButton* SoundInventarWindows;
    QRadioButton* SoundInventarSpeaker;
    QRadioButton* InventarMinusDenied;
    QPushButton* BtnSoundTest;
};
// The sound the inventory's reaction plays: -1 none, else the reaction
// (0 speaker, 1 system sound) and its parameters. Tests replace the player.
struct TInventarSound {
    int Reaction = 0;  // InventarIndex
    int WindowsN = 0;
    int Hz = 1000;
    int Ms = 250;
};
void SetInventarSoundPlayer(std::function<void(const TInventarSound&)> Player);

class TParamsFrameDocsDefecture : public TKitPage {
public:
    explicit TParamsFrameDocsDefecture(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsExportPreq : public TKitPage {
public:
    explicit TParamsFrameDocsExportPreq(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsImportPreq : public TKitPage {
public:
    explicit TParamsFrameDocsImportPreq(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsInternalPreqs : public TKitPage {
public:
    explicit TParamsFrameDocsInternalPreqs(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsMultiple : public TKitPage {
public:
    explicit TParamsFrameDocsMultiple(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsSTDPreqs : public TKitPage {
public:
    explicit TParamsFrameDocsSTDPreqs(QWidget* AOwner = nullptr);
};

// ---- incoming invoices
class TParamsFrameDocsInvoicesIn : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesIn(QWidget* AOwner = nullptr);
    QTableView* GridInInvoiceTemplates;
};
class TParamsFrameDocsInvoicesInImport : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesInImport(QWidget* AOwner = nullptr);
    QTableView* GridImportInvoices;
};

// ---- pricing on income
class TParamsFrameDocsInvoicesInPrices : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesInPrices(QWidget* AOwner = nullptr);
    QTableView* GridPricesInScripts;
    QComboBox* EditDefaultInvoiceRound;
    QComboBox* EditDefaultInvoiceRoundIsLiveneed;
};
class TParamsFrameDocsInvoicesInPricesFirst : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesInPricesFirst(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsInvoicesInPricesFirstIsLveneed : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesInPricesFirstIsLveneed(QWidget* AOwner = nullptr);
    // The "Организация" cell's button of either table: the storage chooser.
    void ChooseOrg(QTableWidget* Grid, int Row);
    // Columns: MAXPRICE, percent, percentopt, MAXDISCOUNT, ID_ORGS.
    QTableWidget* GridGNVLS;
    // Columns: percent, percentopt, ID_ORGS.
    QTableWidget* GridIsLiveNeedNarcoticPercent;
};
class TParamsFrameDocsInvoicesInPricesGroups : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesInPricesGroups(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsInvoicesInPricesZ : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesInPricesZ(QWidget* AOwner = nullptr);
};

// The stored forms of the markup bands: a band row -> key and value of
// "gnvlspercent"; a narcotic row -> of "IsliveneedNarcoticPercents".
struct TGnvlsBand {
    double MaxPrice = 0;
    double Percent = 0;
    double PercentOpt = 0;
    int MaxDiscount = 0;
    int64_t Org = 0;  // 0: every organisation
};
QString GnvlsBandKey(const TGnvlsBand& B);
QString GnvlsBandValue(const TGnvlsBand& B);
// Reads a stored line back (the page's own reading, tolerant of bad numbers).
TGnvlsBand GnvlsBandFromIni(const QString& Key, const QString& Value);

// ---- outgoing invoices
class TParamsFrameDocsInvoicesOut : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesOut(QWidget* AOwner = nullptr);
    QTableWidget* GridMinusGroups;
    QTableView* GridOutInvoiceTemplates;
};
class TParamsFrameDocsInvoicesOutExport : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesOutExport(QWidget* AOwner = nullptr);
    QTableView* GridExportInvoices;
};
class TParamsFrameDocsInvoicesOutPrices : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesOutPrices(QWidget* AOwner = nullptr);
    // The ellipsis of the pricing-script grid: "Укажите файл:".
    void GridPricesOutScriptsEditButtonClick(int Column);
    QTableView* GridPricesOutScripts;
};
