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

// A yes/no additional-information list that is not at "Не выбрано".
struct TOutListAdvFilter {
    int64_t ID = 0;
    int ItemIndex = 0;  // 1: the first value ("1","True"); later items: ("0","False")
};

struct TOutInvoicesListFilter {
    QDate MinDate, MaxDate;  // a null date drops the bound
    std::optional<QTime> MinTime, MaxTime;                  // on the bounding dates
    std::optional<QTime> MinTimeInterval, MaxTimeInterval;  // on every day
    bool ByShippingDate = false;
    int ShippingStatus = 0;  // "Все", "Только отгруженные", "Только неотгруженные"
    int64_t IDUser = 0;
    QString UserText;
    int64_t IDAgent = 0;
    QString AgentText;
    int WayBillFilter = 0;  // "Все", "В путевых листах", "Еще не отправлена"
    QString CashSerialNum, CashSession;
    int Factura = 0;   // "Все", "Только со счет-фактурами", "Все без счет-фактур"
    int InfoPreq = 0;  // "Все", "Непустые", "Пустые"
    int64_t IDGoods = 0;
    QString GoodsText;
    int64_t IDStorage = 0;
    QString StorageText, StoragesTree;  // tree: the condition the storage tree made, empty for none/all
    int64_t IDOrg = 0;
    QString OrgText, OrgsTree;
    int64_t IDConsignee = 0;
    QString ConsigneeText, ConsigneesTree;
    int64_t IDDocReason = 0;
    QString DocReasonText, DocReasonsTree;
    QString ParentOrgsTree;   // condition on "id_parent_org"
    QString GoodsGroupsCond;  // condition on goods.id / goods.code
    int FilterNacen = 0;      // "Все", "…наценкой/скидкой", "(>0)", "(<0)", "без…"
    double FilterNacenPerc = 0;
    int UR = 0;  // "Все", "Только на юр.лица", "Только на частные лица"
    QList<TOutListAdvFilter> AdvFilters;
    bool AdvFiltersOr = false;
    QList<int64_t> AdvInfoIDs;  // every additional-information type, one column each
    bool ShowGeneratedInInvoices = false;
    double MinGoodsGroupSummary = 0, MaxGoodsGroupSummary = 0;
    int Order = 0;  // index into OutInvoicesListOrders()
    // ID lists the tree conditions refer to (long ones go to TEMP_IDS).
    QMap<QString, QList<qint64>> IDArr;
};

// The part of a per-rate column name for a rate: its digits, "M" before the
// digits of a negative rate (the "no VAT" rate -100 gives "M100"), "X" for
// MaxInt (every rate outside the enumeration).
QString OutListRateName(int Rate);

// The sixteen sort orders of the journal, captions in list order.
const QStringList& OutInvoicesListOrders();

struct TOutInvoicesListSQL {
    QString SQL;
    QMap<QString, Variant> Params;
};

// The statement for the filter; Rates are the VAT rates of the enumeration.
TOutInvoicesListSQL BuildOutInvoicesListSQL(const TOutInvoicesListFilter& F, const QList<int>& Rates,
                                            const TPricingRules& Rules);

// Reads one of the four time edits ("  :  " or "hh:mm[:ss]"); Which picks the
// message prefix: 0 interval minimum, 1 interval maximum, 2 bounding-date
// minimum, 3 bounding-date maximum. Raises an Exception on a bad text.
QTime ParseOutListTime(const QString& Text, int Which);

// Adds one journal row to the totals: for each rate, then "X" (MaxInt), the
// sale, batch sale and supplier sums with their VAT.
void AddOutListRowToSummary(TDataSet* DS, TSummary& Summary, const QList<int>& Rates);

// The same with the fields looked up once, for walks over many rows. The
// column RATE_GROUPS (bit n: the n-th group, the rates in order then "X")
// lets a walk skip the groups a document has no rows in.
class TOutListRowTotals {
public:
    TOutListRowTotals(TDataSet* DS, const QList<int>& Rates);
    // Adds the current row of the dataset.
    void Add(TSummary& Summary) const;
    // The same for walks: the rows' sums are gathered per rate and reach the
    // summary at Flush, one addition per rate (a row whose VAT the summary
    // would have to work out itself is added on its own at once).
    void Accumulate(TSummary& Summary);
    void Flush(TSummary& Summary);

private:
    struct TGroup {
        int Rate = 0;
        TField* F[6] = {};  // sale sum, sale VAT, batch sum, batch VAT, supplier sum, supplier VAT
        int64_t Acc[6] = {};
        bool Any = false;
    };
    static void addValues(TSummary& Summary, int Rate, const int64_t V[6]);
    std::vector<TGroup> m_groups;
    TField* m_mask = nullptr;  // RATE_GROUPS: the groups the document has rows in
};

// The query thread: runs the statement into its result dataset, then totals
// the rows into Summary and counts the documents.
class TDBOutInvoicesListThread : public TDBThread {
public:
    TDBOutInvoicesListThread(QList<int> Rates, TSummary* Summary);
    QList<int> ndsarr;
    TSummary* thSummary = nullptr;
    int QNTDocs = 0;

protected:
    void Execute() override;
};

// What deleting documents from the journal needs of the program.
struct TOutListDeleteHost {
    std::function<bool(const QString& RightKey)> HasRight;
    std::function<bool()> IsAdmin;
    TMyDBIniFile* Ini = nullptr;  // the edit and view date limits
    TDateTime Today = 0;          // 0: the current date
};

// Deletes the documents in one write transaction, their IDs passed through
// TEMP_IDS. The rules of the save hold: the right to edit, for other days the
// right "OPER:OUT_INVOICES:EDIT:OLD_DATE", the edit and view date limits; a
// document with a fiscal receipt or with marks that have exchange rows is
// refused. Returns the refusal (or the database's text) and deletes nothing
// then; empty when deleted.
QString DeleteOutInvoices(TFbDatabase* DB, const QList<qint64>& IDs, const TOutListDeleteHost& Host);
