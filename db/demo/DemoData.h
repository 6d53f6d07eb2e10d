#pragma once
// Demo data for a new shop database: a small, realistic pharmacy (storages,
// organisations, users and groups with rights, document reasons, goods groups,
// goods with barcodes, batches with balances and prices, a few incoming and
// outgoing documents), and a scale mode for benchmarks.
#include <functional>

class TFbDatabase;

struct TDemoCounts {
    int Goods = 0;
    int Batches = 0;
    int InInvoices = 0;
    int OutInvoices = 0;
    int OutRows = 0;
};

// Fills a database made from the schema scripts with the small shop and
// applies the balance queue, so that registers and prices are current.
TDemoCounts FillDemoShop(TFbDatabase* db);
// Stores the demo scripts in the file catalogue: "scripts\virtual_register.pas"
// (the virtual register) and "scripts\demo\stdclasses.pas" (the standard classes).
void StoreDemoScripts(TFbDatabase* db);

// Adds benchmark volume on top of the small shop: goods = 100000 * factor,
// batches (incoming rows with their cards) = 1000000 * factor and outgoing
// movement rows = 10000000 * factor; registers are rebuilt set-wise at the
// end. Progress lines go to onProgress.
TDemoCounts FillScaleData(TFbDatabase* db, double factor,
                          const std::function<void(const char*)>& onProgress = {});

// The EAN-13 check digit of the first twelve digits.
int Ean13CheckDigit(const char* twelveDigits);
