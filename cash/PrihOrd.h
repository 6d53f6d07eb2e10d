#pragma once
// Cash receipt orders ("Приходный кассовый ордер"): money taken into the
// till's cash box outside the receipts, stored as a row of in_payments with
// type_doc 1; and the list of documents an order can take its data from.
#include "core/Currency.h"
#include "core/DateTime.h"
#include "core/Variant.h"
#include "datamodule/Numbering.h"

#include <QMap>
#include <QString>
#include <utility>
#include <vector>

class TAppIniFile;
class TFbDatabase;
class TMyDBIniFile;
class TCustomIniFile;

struct TPrihOrdData {
    TDateTime Date = 0;  // 0: no date
    QString Number;
    int64_t Storage = 0;  // the enterprise taking the money
    QString StorageText;
    QString DopSklad;
    int64_t Agent = 0;  // from whom
    QString AgentText;
    QString DopAgent;
    QString KS, KAU, KCN;
    Currency Summa, NDS;
    QString Osnov, Pril;
};

// The order with this ID; an empty one when there is none (or for 0).
TPrihOrdData LoadPrihOrd(TFbDatabase* DB, int64_t ID);
// Refuses a sum of 0 ("Сумма не указана") and a missing date ("Не указана
// дата"); then "update or insert … matching (ID) returning (ID)" in a
// transaction of its own. ID 0: a new order. Answers the stored order's ID.
int64_t SavePrihOrd(TFbDatabase* DB, int64_t ID, const TPrihOrdData& Data, TDateTime Now);
// The variables a printed order gets (report group "Приходный ордер"):
// VARDATE, VARNOMER, VARAGENT, VARAGENTNAME, VARADVAGENT, VARSTORAGE,
// VARSTORAGENAME, VARADVSTORAGE, VARKS, VARKAU, VARKCN, VARREASON,
// VARADVREASON, VARSUMM and VARNDS.
std::vector<std::pair<QString, Variant>> PrihOrdReportVariables(const TPrihOrdData& Data);
// The next order number for the enterprise, empty with "PrihOrdNotNum".
QString NewPrihOrdNumber(TFbDatabase* DB, TMyDBIniFile* Ini, int64_t Storage, TDateTime Date);
// The amount in words for the sum text (empty text: empty); raises
// "Неправильный формат суммы" + line break + "или слишком большое число!".
QString PrihOrdSumWords(const QString& Text, TAppIniFile* Local);
// Takes an outgoing invoice's date, enterprise, payer, sums and, when the
// reason text is empty, its numbers into the order; false when there is no
// such invoice. InvoiceDate: the invoice's date.
bool FillPrihOrdFromOutInvoice(TFbDatabase* DB, int64_t Invoice, TPrihOrdData& Data, TDateTime& InvoiceDate);
// The remembered texts of a settings section ("ks", "kau", "kcn", "osnov").
void RestorePrihOrdTexts(TCustomIniFile* Ini, const QString& Section, TPrihOrdData& Data);
void SavePrihOrdTexts(TCustomIniFile* Ini, const QString& Section, const TPrihOrdData& Data);

// The document picker's list: invoices and cash orders of a period (each
// bound set when not Null), of one storage when Storage is not 0. Empty SQL
// for a kind without a list.
struct TDocListQuery {
    QString SQL;
    QMap<QString, Variant> Params;
};
TDocListQuery BuildDocListQuery(TDocumentType Type, const Variant& MinDate, const Variant& MaxDate, int64_t Storage);
// "Список приходных накладных" and the others.
QString DocListCaption(TDocumentType Type);
