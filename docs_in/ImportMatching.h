#pragma once
// Matching the rows of an import table with the shop's producers, goods and
// certifying and analysing bodies through the glossary matcher. A matcher
// answer other than "matched" and "not matched" stops the step and every
// step after it.
#include "docs_in/ImportModel.h"

#include <QString>
#include <vector>


// Rows each step left without a match; the automatic saver reads them.
struct TImportSkipCounts {
    int Goods = 0, Producers = 0, Certifiers = 0, Analizers = 0;
    bool Any() const { return Goods > 0 || Producers > 0 || Certifiers > 0 || Analizers > 0; }
};

class TImportMatching {
public:
    explicit TImportMatching(TImportInvoiceModel& Model) : m(Model) {}

    bool NoDialog = false;   // the matcher never shows its search window
    bool Stopped = false;    // set by an answer other than matched / not matched
    TImportSkipCounts Skipped;

    // Each returns false when it was stopped.
    bool MatchProducers();
    bool MatchGoods();
    bool MatchCertifiers();  // certifying bodies, then analysing bodies
    // Producers, then goods, then certifying bodies, each only when the one
    // before was not stopped.
    bool MatchAll();
    // Rows without goods take the first goods of their article (and its producer).
    void MatchByArticle();
    // Every directory in turn without the search window; what the matcher does
    // not know is made as a new producer (with a new country when needed),
    // goods, certifying or analysing body.
    bool CreateMissingCodes();

    enum TCodes { cdGoods = 1, cdProducers = 2, cdCertifiers = 4, cdAnalizers = 8, cdAll = 15 };
    // Clears the chosen codes in every row.
    void ClearCodes(int Codes);
    // Writes the rows' goods and producer names into the matched directory
    // entries, in one transaction.
    void CarryNamesIntoDirectories();

    // The producers' barcode registry: the current row's barcode (or the
    // 13-digit code inside its GTIN) tied to its goods and producer, and
    // both codes removed from it again.
    TImportNotice SaveInBarcodeRegistry(bool FromGtin);
    std::vector<TImportNotice> RemoveFromBarcodeRegistry();

private:
    TImportInvoiceModel& m;
};
