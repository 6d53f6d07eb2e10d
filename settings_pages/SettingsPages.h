#pragma once
// The pages of the settings window, registered under their places in the
// settings tree in the order that yields the tree's order. A node whose page
// is not built yet keeps its place and shows the blank page.
#include "settings_pages/PageKit.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTableView;
class QTableWidget;
class TColorBox;

// Registers every page path (the program calls it once).
void RegisterSettingsPages();
// The registration list: class name and path, in order.
struct TSettingsPageEntry {
    const char* ClassName;
    const char* Path;
};
const std::vector<TSettingsPageEntry>& SettingsPageEntries();
// The page of that class built on its own (tests, benchmarks); nullptr for a
// class whose page is not built.
QWidget* CreateSettingsPage(const QString& ClassName, QWidget* Owner = nullptr);

// ---- the till: general pages
class TParamsFrameDocsInvoicesCash : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesCash(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsInvoicesCashPrices : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesCashPrices(QWidget* AOwner = nullptr);
    QTableView* GridCashPriceScripts;
};
class TParamsFrameDocInvoicesCashDivide : public TKitPage {
public:
    explicit TParamsFrameDocInvoicesCashDivide(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsInvoicesCashAnalogue : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesCashAnalogue(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsInvoicesCashAnalogueColors : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesCashAnalogueColors(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsInvoicesCashButtons : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesCashButtons(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsInvoicesCashNotifies : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesCashNotifies(QWidget* AOwner = nullptr);
};

// ---- the till: discounts
class TParamsFrameDocsInvoicesCashDiscounts : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesCashDiscounts(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsInvoicesCashDiscounts1 : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesCashDiscounts1(QWidget* AOwner = nullptr);
    void Button5Click();
    QPushButton* Button5;
};

// ---- the till: peripherals and scripts
class TParamsFrameDocsInvoicesCashHardware : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesCashHardware(QWidget* AOwner = nullptr);
    QTableWidget* GridCashFromGroups;
    QTableWidget* GridCashNDSDepartment;
    QPushButton* Button3;  // "Сервис"
};
class TParamsFrameDocsInvoicesCashHardwareCreditCards : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesCashHardwareCreditCards(QWidget* AOwner = nullptr);
    QTableView* GridCashScripts;
};

// ---- the till: document reasons
class TParamsFrameDocsInvoicesCashReasons : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesCashReasons(QWidget* AOwner = nullptr);
};
class TParamsFrameDocsInvoicesCashReasonsReturn : public TKitPage {
public:
    explicit TParamsFrameDocsInvoicesCashReasonsReturn(QWidget* AOwner = nullptr);
};

// ---- barcodes and the scanner
class TParamsFrameAUTOBarcodes : public TKitPage {
public:
    explicit TParamsFrameAUTOBarcodes(QWidget* AOwner = nullptr);
};
class TParamsFrameAUTOBarcodesScaner : public TKitPage {
public:
    explicit TParamsFrameAUTOBarcodesScaner(QWidget* AOwner = nullptr);
    void BtnScanerTestClick();
    void Button7Click();
    QPushButton* BtnScanerTest;
    QPushButton* Button7;
};
// The items of the header and trailer lists: "" then "c: HH: name" for 0..255.
QStringList ScanerCharItems();

// ---- general pages
class TParamsFrameMain : public TKitPage, public IInterfaceParamsSaveNeedReopen {
public:
    explicit TParamsFrameMain(QWidget* AOwner = nullptr);
    void Save() override;
    bool NeedReopen() override { return m_restart; }

private:
    bool m_restart = false;
};
class TParamsFrameAUTO : public TKitPage {
public:
    explicit TParamsFrameAUTO(QWidget* AOwner = nullptr);
};
class TParamsFrameDocs : public TKitPage {
public:
    explicit TParamsFrameDocs(QWidget* AOwner = nullptr);
};
class TParamsFrameSound : public TKitPage {
public:
    explicit TParamsFrameSound(QWidget* AOwner = nullptr);
    QPushButton* ButtonSpeak;  // "Аудиоэффекты"
};
class TParamsFrameMainFormats : public TKitPage {
public:
    explicit TParamsFrameMainFormats(QWidget* AOwner = nullptr);
    QPushButton* ButtonSummText;  // "Параметры для сумм прописью"
};
class TParamsFrameMainOrg : public TKitPage {
public:
    explicit TParamsFrameMainOrg(QWidget* AOwner = nullptr);
};
class TParamsFrameMainTax : public TKitPage {
public:
    explicit TParamsFrameMainTax(QWidget* AOwner = nullptr);
};
class TParamsFrameMainVArs : public TKitPage {
public:
    explicit TParamsFrameMainVArs(QWidget* AOwner = nullptr);
    ~TParamsFrameMainVArs() override;
    QTableWidget* GridAdvancedVars;       // the shared store
    QTableWidget* GridAdvancedVarsLocal;  // this workstation's
    QSplitter* Splitter1;
};
class TParamsFrameNotifications : public TKitPage {
public:
    explicit TParamsFrameNotifications(QWidget* AOwner = nullptr);
};

// ---- the program's look
class TParamsFrameMainVisual : public TKitPage, public IInterfaceParamsBeforeClose {
public:
    explicit TParamsFrameMainVisual(QWidget* AOwner = nullptr);
    void Save() override;
    void DoBeforeClose() override;
    // "Демонстрация стиля": applies the chosen style without storing it.
    void ButtonDemoClick();
    // "Информация": the description of the chosen style.
    void ButtonInfoClick();
    // The text "Информация" shows for an entry; raises for an invalid style file.
    static QString StyleInfoText(const QString& Entry);
    QComboBox* EditStyleNames;
    QPushButton* ButtonDemo;
    QPushButton* ButtonInfo;
    QPushButton* ButtonSystemCursor;

private:
    void applyChosen();
};
class TParamsFrameVisualGrids : public TKitPage {
public:
    explicit TParamsFrameVisualGrids(QWidget* AOwner = nullptr);
    void Save() override;
    QCheckBox* CheckIsGlobalStrippedRowShadowLumi;
    QSpinBox* EditStrippedRowShadowLumi;
    QCheckBox* CheckIsGlobalStrippedRows;
    QSpinBox* EditGlobalStrippedRows;
};

// ---- the colours of marked rows: one family of pages, each a table of
// rows (caption, font colour, background colour) over local settings
struct TColorPageRow {
    const char* Caption;
    const char* Font;  // catalogue property of the font colour
    const char* Back;  // of the background; nullptr: none, "-": a box bound to no setting
};
class TColorsPage : public TKitPage {
public:
    TColorsPage(QWidget* AOwner, const std::vector<TColorPageRow>& Rows, const char* FontHeader = "Шрифт:",
                const char* BackHeader = "Фон:");
    // A row of the table built from its own settings (indexed accessors).
    void AddColorRow(const QString& Caption, const TKitRow& Font, const TKitRow* Back);

protected:
    QGridLayout* m_table;
    int m_next = 1;
};
#define ORV_COLORS_PAGE(Name)                       \
    class Name : public TColorsPage {              \
    public:                                         \
        explicit Name(QWidget* AOwner = nullptr);   \
    };
ORV_COLORS_PAGE(TParamsFrameColorsStandard)
ORV_COLORS_PAGE(TParamsFrameColorAccounts)
ORV_COLORS_PAGE(TParamsFrameColorsABC)
ORV_COLORS_PAGE(TParamsFrameColorsBadSeries)
ORV_COLORS_PAGE(TParamsFrameColorsBalances)
ORV_COLORS_PAGE(TParamsFrameColorsCards)
ORV_COLORS_PAGE(TParamsFrameColorsGoods)
ORV_COLORS_PAGE(TParamsFrameColorsInvoices)
ORV_COLORS_PAGE(TParamsFrameColorsMoneys)
ORV_COLORS_PAGE(TParamsFrameColorsPreq)
ORV_COLORS_PAGE(TParamsFrameColorsPrices)
ORV_COLORS_PAGE(TParamsFrameColorsPrices1)
#undef ORV_COLORS_PAGE
