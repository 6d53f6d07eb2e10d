#pragma once
// What the registers of documents share: the name part of a per-rate column,
// the reading of the four time edits of their filters, the totals of a
// register row by VAT rate and the query thread that runs a register's
// statement into an in-memory dataset and totals its rows.
#include "core/Variant.h"
#include "db/DBThread.h"
#include "goods/PricingRules.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QTime>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class TDataSet;
class TFbDatabase;
class TFbTransaction;
class TMyDBIniFile;
class TField;
class TSummary;

// The part of a per-rate column name for a rate: its digits, "M" before the
// digits of a negative rate (the "no VAT" rate -100 gives "M100"), "X" for
// MaxInt (every rate outside the enumeration).
QString DocsListRateName(int Rate);

// Reads one of the four time edits ("  :  " or "hh:mm[:ss]"); Which picks the
// message prefix: 0 interval minimum, 1 interval maximum, 2 bounding-date
// minimum, 3 bounding-date maximum. Raises an Exception on a bad text.
QTime ParseDocsListTime(const QString& Text, int Which);

// A reference filter of a register: a picked element by ID (ByID + the ID),
// else a part of the name (ByName with the parameter Param), else the tree
// condition Tree (empty when no or every node is ticked).
void DocsListRefFilter(QStringList& S, QMap<QString, Variant>& P, int64_t ID, const QString& Text,
                       const QString& Tree, const QString& ByID, const QString& ByName, const QString& Param);

// The rate groups of a register's statement: Values the rates as text,
// Groups their column-name parts followed by "X".
void DocsListRateGroups(const QList<int>& Rates, QStringList& Values, QStringList& Groups);

// A register's per-rate column: the sum (GetSummarySQL kind Type) of the rows
// whose RateColumn is in List, or, for the "X" group, not in Exclude. A row
// of another rate adds 0, or NULL when its value would be NULL (its quantity
// Quantity, its price or, for the VAT, its rate Nds is NULL), without
// computing the value: each row's value is computed for its own rate's
// column only, and every column adds what a sum of the value times
// iif(<rate test>,1,0) would. Without List and Exclude every row counts.
QString DocsListRateSumSQL(const TPricingRules& Rules, TSummaryType Type, const QString& Price, const QString& Q,
                           const QString& Quantity, const QString& Nds, const QString& RateColumn, const QString& List,
                           const QString& Exclude);
// The select lines of the additional fields of the header table Doc
// ("in_invoices"...) on the alias "i", one column "AdvInfo" + ID each.
void DocsListAdvInfoColumns(QStringList& S, const QList<int64_t>& IDs, const QString& Doc);

// The sixteen sort orders of the registers, captions in list order.
const QStringList& DocsListOrders();
// An order of DocsListOrders in the register's result columns ("DATE_DOC;
// NUMBER_DOC"), as its window orders the rows read; OrgName is the column of
// the organisation's name the orders by name use. Empty for the order by the
// sum, whose column the goods filter changes: the engine orders that one.
QString DocsListOrderFields(int Order, const char* OrgName);

// The period of a register: the dates (a null date drops the bound) on the
// document or the shipping date, refined by times on the bounding days, and
// a time of day on every day.
struct TDocsListPeriod {
    QDate MinDate, MaxDate;
    std::optional<QTime> MinTime, MaxTime;
    std::optional<QTime> MinTimeInterval, MaxTimeInterval;
    bool ByShippingDate = false;
};
// The lines of the period on the header alias "i", with their parameters.
void DocsListPeriodFilter(QStringList& S, QMap<QString, Variant>& P, const TDocsListPeriod& F);

// A yes/no additional field whose list is not at "Не выбрано".
struct TDocsListAdvFilter {
    int64_t ID = 0;
    int ItemIndex = 0;  // 1: ("1","True"); later items: ("0","False")
};

// The filters both invoice registers have: a picked element's ID, else a
// part of its name, else the condition its tree made (empty for none/all).
struct TDocsListFilter : TDocsListPeriod {
    int ShippingStatus = 0;  // "Все", "Только отгруженные", "Только неотгруженные"
    int64_t IDUser = 0;
    QString UserText;
    int64_t IDAgent = 0;
    QString AgentText;
    int WayBillFilter = 0;  // "Все", "В путевых листах", "Еще не отправлена"
    QString CashSerialNum, CashSession;
    int InfoPreq = 0;  // "Все", "Непустые", "Пустые"
    int64_t IDGoods = 0;
    QString GoodsText;
    int64_t IDStorage = 0;
    QString StorageText, StoragesTree;
    int64_t IDOrg = 0;
    QString OrgText, OrgsTree;
    int64_t IDDocReason = 0;
    QString DocReasonText, DocReasonsTree;
    QString ParentOrgsTree;  // condition on "id_parent_org"
    QList<TDocsListAdvFilter> AdvFilters;
    bool AdvFiltersOr = false;
    QList<int64_t> AdvInfoIDs;  // every additional-information type, one column each
    int Order = 0;              // index into DocsListOrders()
    // ID lists the tree conditions refer to (long ones travel through TEMP_IDS).
    QMap<QString, QList<qint64>> IDArr;

    bool HasGoodsFilter() const { return IDGoods != 0 || !GoodsText.trimmed().isEmpty(); }
};
// The lines of those filters inside a register's grouped query over the
// header "i" and its rows "ir"; Doc is the header table ("in_invoices"...).
void DocsListCommonFilters(QStringList& S, QMap<QString, Variant>& P, const TDocsListFilter& F, const QString& Doc);

// What changing listed documents needs of the program.
struct TDocsListHost {
    std::function<bool(const QString& RightKey)> HasRight;
    std::function<bool()> IsAdmin;
    TMyDBIniFile* Ini = nullptr;  // the edit and view date limits
    TDateTime Today = 0;          // 0: the current date
};
// Writes the IDs under Tag into TEMP_IDS within the transaction.
void DocsListPutIDs(TFbTransaction& Tr, const QList<qint64>& IDs, const QString& Tag);

// "№" + the number + " от " + the date ("dd.mm.yyyy").
QString DocsListDocName(const Variant& Number, const Variant& Date);
// Whether a listed document of Date may change: an administrator may change
// any; anyone else needs the right Right + ":EDIT:OLD_DATE" for another day
// than today, and the date within the edit and view limits. Returns the
// refusal "Ограничение доступа к старым документам: " + Doc, else empty.
using TDocsListDateRule = std::function<QString(TDateTime Date, const QString& Doc)>;
// Checks the documents listed in TEMP_IDS under Tag; returns the refusal.
using TDocsListDeleteCheck =
    std::function<QString(TFbTransaction& Tr, const QString& Tag, const TDocsListDateRule& DateRule)>;
// Deletes the listed documents of the header table Doc ("in_invoices"...)
// in one write transaction: the right Right + ":EDIT", the IDs into
// TEMP_IDS under Doc + "_DELETE" in capitals, Check, then the delete. A
// refusal or an error deletes nothing. Returns the refusal (or the
// database's text); empty when deleted.
QString DocsListDelete(TFbDatabase* DB, const QList<qint64>& IDs, const TDocsListHost& Host, const QString& Doc,
                       const QString& Right, const TDocsListDeleteCheck& Check);

// Which sums of the totals object a pair of row columns feeds.
enum TDocsListSlot { dlsOut, dlsOut1, dlsSup, dlsIn };
// A pair of columns per rate: "SUMMARY_GOODS_NDS" + rate + Suffix (the sum)
// and "SUMMARY_NDS" + rate + Suffix (its VAT).
struct TDocsListColumns {
    const char* Suffix;
    TDocsListSlot Slot;
};
using TDocsListLayout = std::array<TDocsListColumns, 3>;

// The totals of register rows, the fields looked up once. The column
// RATE_GROUPS (bit n: the n-th group, the rates in order then "X"), when the
// statement has it, lets a walk skip the groups a document has no rows in.
class TDocsListRowTotals {
public:
    TDocsListRowTotals(TDataSet* DS, const QList<int>& Rates, const TDocsListLayout& Layout);
    // Adds the current row of the dataset, one addition per rate and "X".
    void Add(TSummary& Summary) const;
    // The same for walks: the rows' sums are gathered per rate and reach the
    // summary at Flush, one addition per rate (a row whose VAT the summary
    // would have to work out itself is added on its own at once).
    void Accumulate(TSummary& Summary);
    void Flush(TSummary& Summary);

private:
    struct TGroup {
        int Rate = 0;
        TField* F[6] = {};  // per layout entry: its sum, its VAT
        int64_t Acc[6] = {};
        bool Any = false;
    };
    void addValues(TSummary& Summary, int Rate, const int64_t V[6]) const;
    std::vector<TGroup> m_groups;
    TDocsListLayout m_layout;
    TField* m_mask = nullptr;
};

// The query thread of a register: runs the statement into its result
// dataset, totals the rows read into a summary of its own and counts the
// documents; Summary takes the totals at the end, on the main thread.
class TDBDocsListThread : public TDBThread {
public:
    TDBDocsListThread(QList<int> Rates, TSummary* Summary, const TDocsListLayout& Layout);
    ~TDBDocsListThread() override;
    QList<int> ndsarr;
    TSummary* thSummary = nullptr;
    int QNTDocs = 0;

protected:
    void DoRowsRead(TDataSet* Rows) override;
    void HandOverResults() override;

private:
    TDocsListLayout m_layout;
    std::unique_ptr<TSummary> m_totals;
    int64_t m_lastID = 0;
    bool m_anyRow = false;
};
