#pragma once
// The sales journal's query: one select over the sold rows (outgoing
// documents and till receipts) with their document, batch, incoming and first
// incoming invoice, goods, registry price and rejected-series link, built
// from a filter record; every typed value goes in as a parameter. The
// background thread that runs it totals the rows by VAT rate, and the eight
// markup and price-limit fields are computed per row from the pricing rules.
#include "core/DateTime.h"
#include "core/Variant.h"
#include "docs_common/JournalQuery.h"
#include "goods/BadSeriesScan.h"
#include "goods/PricingRules.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TSummary;
class TDataSet;

// The filters of the journal's settings pages. A reference filter is an
// element ID (non-zero wins) or, without one, a text searched with
// "containing". Tree conditions come ready from the tree helpers; an empty
// one filters nothing. Three-way lists: 0 all, 1 the first kind, 2 the other.
struct TOutJournalGoodsFilter {
    QString NDS, NDSOut, NDSIn;
    QString ParentOrgsCondition;  // on "id_parent_org"
    int64_t IDContracts = 0;
    int64_t IDOrg = 0;
    QString NameOrg;
    int64_t IDConsignee = 0;
    QString NameConsignee;
    int64_t IDStorage = 0;
    QString NameStorage;
    QString StoragesCondition;  // on "oi.id_storage"; only when some but not all are checked
    int64_t IDUser = 0;
    QString NameUser;
    int InfoPreq = 0, InfoPreqIn = 0;  // 0 all, 1 "Непустые", 2 "Пустые"
    TDateTime MinDate = 0, MaxDate = 0;  // 0 = no bound
    bool MinTimeChecked = false, MaxTimeChecked = false;
    bool MinTimeIntervalChecked = false, MaxTimeIntervalChecked = false;
    QString MinTime, MaxTime, MinTimeInterval, MaxTimeInterval;  // "hh:mm"
    int Status = 0;  // 0 all, 1 shipped, 2 not shipped
    int64_t Kart = 0;
    int IsLiveneed = 0, IsNarcotic = 0, DivNum = 0, IsRecepted = 0, IsNeedRecept = 0, FloatBarcode = 0,
        IsMarking = 0, IndividualOrder = 0, Litres = 0;
    int64_t IDDocReason = 0;
    QString NameDocReason;
    QString DocReasonsCondition;  // on "oi.id_doc_reasons"
    int64_t IDProducer = 0;
    QString NameProducer;
    int64_t IDProducerParent = 0;
    QString NameProducerParent;
    QString GoodsGroupsCondition;  // on goods.id / goods.code
    QString CodeSetCondition;      // the code-set frame's filter
    int Order = 1;
    bool Pow10AsDecimal = false;
    // The shop looks up registry prices (DB_VARS.REGISTRYPRICESALGORITHM in
    // 1..4); without, the lookup's columns are what it would give every row.
    bool RegistryPricesOn = true;
    // The ID lists the tree conditions read from the temporary table.
    QMap<QString, QList<qint64>> IDLists;
};

// The captions of the sort order, by index.
const QStringList& OutJournalGoodsOrderItems();
// The order clause of an index ("order by goods.name,a.id") and the same
// order in the result's columns ("NAME_GOODS;ID"); empty for an unknown one.
QString OutJournalGoodsOrderClause(int Order);
QString OutJournalGoodsOrderFields(int Order);

using TOutJournalGoodsSQL = TJournalSQL;

// Builds the query. GoodsGroupColumns is the text of the goods-group columns
// (each starting with ","), empty for none. An unparsable time raises its
// message ("Указано уточняющее минимальное время в недопустимом формате" and
// its three siblings).
TOutJournalGoodsSQL BuildOutJournalGoodsSQL(const TOutJournalGoodsFilter& F, const TJournalFieldsSQL& FieldsSQL,
                                            const QString& GoodsGroupColumns = QString());

// Reads the calculated fields' inputs from the journal's current row.
TJournalRowPrices ReadOutJournalRowPrices(TDataSet* DS);

// The journal's query thread: copies the rows and totals them into its own
// summary (sale, batch sale, supplier and incoming sums by rate).
class TOutJournalGoodsThread : public TJournalQueryThread {
public:
    explicit TOutJournalGoodsThread(bool CreateSuspended = true) : TJournalQueryThread(CreateSuspended)
    {
        // A long read-only list: its rows kept compactly, straight into the
        // store (no hook fills a row's columns).
        setProperty("orvCompactRows", true);
        setProperty("orvBulkRows", true);
    }
protected:
    void DoGetRecord(TFbQuery* Sender, bool& CanAdd) override;
};

// The rejected-series scan and report rows over the journal's table.
inline TBadSeriesScanResult ScanOutJournalBadSeries(TStatements& St, TDataSet* DS, int KindCount,
                                                    const std::function<bool(int Row, const TBadSeriesScanResult&)>& Step)
{
    return ScanBadSeriesMatches(St, DS, KindCount, Step);
}
inline int AddOutJournalBadSeriesReportRows(TStatements& St, TDataSet* DS, int Choice, TDateTime Date,
                                            const QString& Comment, const std::function<bool(TDataSet*)>& IsSelected)
{
    return AddBadSeriesReportRows(St, DS, Choice, Date, Comment, IsSelected);
}
