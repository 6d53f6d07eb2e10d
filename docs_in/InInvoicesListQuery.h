#pragma once
// The query of the register of incoming invoices: the filter record the
// window fills, the one statement built from it (sums grouped per invoice
// inside, names joined outside; every typed value a parameter, identifiers
// only as 64-bit integers, tree conditions as the tree helpers made them with
// their ID lists), the loading thread with its totals by VAT rate, and the
// deletion and acceptance of listed invoices.
#include "core/DateTime.h"
#include "core/Variant.h"
#include "docs_common/DocsListTotals.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QTime>
#include <functional>
#include <optional>

class TFbDatabase;
class TMyDBIniFile;
class TPricingRules;

using TInListAdvFilter = TDocsListAdvFilter;

struct TInInvoicesListFilter : TDocsListFilter {
    int Factura = 0;  // "Все", "Только со счет-фактурами", "Все без счет-фактур"
    int64_t IDFinance = 0;
    QString FinanceText;
    int64_t IDConsignor = 0;
    QString ConsignorText, ConsignorsTree;
    int Accepted = 0;  // "Все", "Только принятые", "Только не подтвержденные"
};

inline const QStringList& InInvoicesListOrders() { return DocsListOrders(); }

struct TInInvoicesListSQL {
    QString SQL;
    QMap<QString, Variant> Params;
    QString OrderFields;  // its order in result columns (DocsListOrderFields)
};

// The statement for the filter; Rates are the VAT rates of the enumeration.
TInInvoicesListSQL BuildInInvoicesListSQL(const TInInvoicesListFilter& F, const QList<int>& Rates,
                                          const TPricingRules& Rules);

// The register's sums per rate: sale prices, supplier's prices and
// accounting prices.
inline constexpr TDocsListLayout InListLayout = {{{"_OUT", dlsOut}, {"_SUP", dlsSup}, {"", dlsIn}}};

class TDBInInvoicesListThread : public TDBDocsListThread {
public:
    TDBInInvoicesListThread(QList<int> Rates, TSummary* Summary)
        : TDBDocsListThread(std::move(Rates), Summary, InListLayout) {}
};

using TInListHost = TDocsListHost;

// Deletes the invoices in one write transaction, each checked as the save of
// an invoice checks it: the edit right, for other days than today the right
// "OPER:IN_INVOICES:EDIT:OLD_DATE", the edit and view date limits on the
// stored date, the header lock, and no row whose goods were sold or moved on.
// The IDs pass through TEMP_IDS. Returns the refusal (or the database's text)
// and deletes nothing then; empty when deleted.
QString DeleteInInvoices(TFbDatabase* DB, const QList<qint64>& IDs, const TInListHost& Host);

// Stamps today's date as the acceptance date of those invoices not yet
// accepted (right "OPER:IN_INVOICES:EDIT:DT_ACCEPTED"). Returns the refusal
// or the database's text; empty when done. Accepted counts the stamped ones;
// Stamped gets their IDs and StampedDate the date written, so that a list
// can show them without reading them again.
QString AcceptInInvoices(TFbDatabase* DB, const QList<qint64>& IDs, const TInListHost& Host, int* Accepted = nullptr,
                         QList<qint64>* Stamped = nullptr, TDateTime* StampedDate = nullptr);
