#pragma once
// The pages of the settings window, registered under their places in the
// settings tree in the order that yields the tree's order. A node whose page
// is not built yet keeps its place and shows the blank page.
#include "settings_pages/PageKit.h"

class QPushButton;
class QTableView;
class QTableWidget;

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
