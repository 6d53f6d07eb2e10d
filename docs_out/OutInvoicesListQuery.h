#pragma once
// The query of the journal of outgoing invoices: the filter record the window
// fills, the one grouped SQL statement built from it (every typed value a
// parameter, identifiers only as 64-bit integers, tree conditions as the tree
// helpers made them with their ID lists), the background thread that runs it
// into an in-memory dataset and totals the rows by VAT rate, and the totals
// of a row as the journal counts them.
#include "core/DateTime.h"
#include "core/Variant.h"
#include "db/DBThread.h"
#include "docs_common/DocsListTotals.h"
#include "goods/PricingRules.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QTime>
#include <functional>
#include <optional>
#include <vector>

class TDataSet;
class TField;
class TFbDatabase;
class TMyDBIniFile;
class TSummary;

using TOutListAdvFilter = TDocsListAdvFilter;

struct TOutInvoicesListFilter : TDocsListFilter {
    int Factura = 0;  // "Все", "Только со счет-фактурами", "Все без счет-фактур"
    int64_t IDConsignee = 0;
    QString ConsigneeText, ConsigneesTree;
    QString GoodsGroupsCond;  // condition on goods.id / goods.code
    int FilterNacen = 0;      // "Все", "…наценкой/скидкой", "(>0)", "(<0)", "без…"
    double FilterNacenPerc = 0;
    int UR = 0;  // "Все", "Только на юр.лица", "Только на частные лица"
    bool ShowGeneratedInInvoices = false;
    double MinGoodsGroupSummary = 0, MaxGoodsGroupSummary = 0;
};

inline QString OutListRateName(int Rate) { return DocsListRateName(Rate); }

inline const QStringList& OutInvoicesListOrders() { return DocsListOrders(); }

struct TOutInvoicesListSQL {
    QString SQL;
    QMap<QString, Variant> Params;
    QString OrderFields;  // its order in result columns (DocsListOrderFields)
};

// The statement for the filter; Rates are the VAT rates of the enumeration.
TOutInvoicesListSQL BuildOutInvoicesListSQL(const TOutInvoicesListFilter& F, const QList<int>& Rates,
                                            const TPricingRules& Rules);

inline QTime ParseOutListTime(const QString& Text, int Which) { return ParseDocsListTime(Text, Which); }

// The journal's sums per rate: the sale price, the batch's sale price and the
// supplier's price.
inline constexpr TDocsListLayout OutListLayout = {{{"", dlsOut}, {"_OUT", dlsOut1}, {"_SUP", dlsSup}}};

// Adds one journal row to the totals: for each rate, then "X" (MaxInt).
void AddOutListRowToSummary(TDataSet* DS, TSummary& Summary, const QList<int>& Rates);

class TOutListRowTotals : public TDocsListRowTotals {
public:
    TOutListRowTotals(TDataSet* DS, const QList<int>& Rates) : TDocsListRowTotals(DS, Rates, OutListLayout) {}
};

class TDBOutInvoicesListThread : public TDBDocsListThread {
public:
    TDBOutInvoicesListThread(QList<int> Rates, TSummary* Summary)
        : TDBDocsListThread(std::move(Rates), Summary, OutListLayout) {}
};

using TOutListDeleteHost = TDocsListHost;

// Deletes the documents in one write transaction, their IDs passed through
// TEMP_IDS. The rules of the save hold: the right to edit, for other days the
// right "OPER:OUT_INVOICES:EDIT:OLD_DATE", the edit and view date limits; a
// document with a fiscal receipt or with marks that have exchange rows is
// refused. Returns the refusal (or the database's text) and deletes nothing
// then; empty when deleted.
QString DeleteOutInvoices(TFbDatabase* DB, const QList<qint64>& IDs, const TOutListDeleteHost& Host);
