#pragma once
// The journal of incoming goods' query: one select over the received rows
// with their invoice, batch, goods, the batch's first receipt, the
// rejected-series link, the registry price and the quarantine block, built
// from a filter record; every typed value goes in as a parameter. The
// background thread that runs it totals the rows by VAT rate.
#include "core/DateTime.h"
#include "docs_common/JournalQuery.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

class TDataSet;

// The filters of the journal's pages. A reference filter is an element ID
// (non-zero wins) or, without one, a text searched with "containing". Tree
// conditions come ready from the tree helpers; an empty one filters nothing.
// Three-way lists: 0 all, 1 the first kind, 2 the other.
struct TInJournalGoodsFilter {
    int IsMarking = 0;  // 1 "Маркируемые", 2 "Все, кроме маркируемых"
    bool MarkingIfHasMarks = true;  // the shared setting: marks on the receipt make goods marked
    QString ParentOrgsCondition;    // on "id_parent_org"
    int64_t IDContracts = 0;
    int InfoPreq = 0;  // 1 "Непустые", 2 "Пустые"
    int64_t IDOrg = 0;
    QString NameOrg;
    QString OrgsCondition;  // on "ii.id_orgs"; only when some but not all are checked
    int64_t IDSupplier = 0;
    QString NameSupplier;
    QString SuppliersCondition;  // on "cards.id_orgs"; some but not all
    int64_t IDConsignor = 0;
    QString NameConsignor;
    int64_t IDStorage = 0;
    QString NameStorage;
    QString StoragesCondition;  // on "ii.id_storage"; some but not all
    int64_t IDUser = 0;
    QString NameUser;
    TDateTime MinDate = 0, MaxDate = 0;  // 0 = no bound
    bool MinTimeChecked = false, MaxTimeChecked = false;
    bool MinTimeIntervalChecked = false, MaxTimeIntervalChecked = false;
    QString MinTime, MaxTime, MinTimeInterval, MaxTimeInterval;  // "hh:mm"
    int Status = 0;  // 0 all, 1 shipped, 2 not shipped
    int64_t Kart = 0;
    int IsLiveneed = 0, IsNarcotic = 0, DivNum = 0, IsRecepted = 0, IsNeedRecept = 0, FloatBarcode = 0, Litres = 0;
    int64_t IDDocReason = 0;
    QString NameDocReason;
    QString DocReasonsCondition;  // on "ii.id_doc_reasons"; any checked
    int64_t IDProducer = 0;
    QString NameProducer;
    int64_t IDProducerParent = 0;
    QString NameProducerParent;
    QString GoodsGroupsCondition;  // on goods.id / goods.code
    QString CodeSetCondition;      // the code-set frame's filter
    int Order = 1;                 // index of InJournalGoodsOrderItems()
    bool Pow10AsDecimal = false;
    // The ID lists the tree conditions read from the temporary table.
    QMap<QString, QList<qint64>> IDLists;
};

// The captions of the sort order, by index ("Код", "Наименование", ...).
const QStringList& InJournalGoodsOrderItems();

// Builds the query. GoodsGroupColumns is the text of the goods-group columns
// (each starting with ","), empty for none. An unparsable time raises its
// message ("Указано уточняющее минимальное время в недопустимом формате" and
// its three siblings).
TJournalSQL BuildInJournalGoodsSQL(const TInJournalGoodsFilter& F, const TJournalFieldsSQL& FieldsSQL,
                                   const QString& GoodsGroupColumns = QString());

// Reads the calculated fields' inputs from the journal's current row.
TJournalRowPrices ReadInJournalRowPrices(TDataSet* DS);

// The journal's query thread: copies the rows and totals them into its own
// summary (purchase, sale and first-receipt sums by rate).
class TInJournalGoodsThread : public TJournalQueryThread {
public:
    explicit TInJournalGoodsThread(bool CreateSuspended = true) : TJournalQueryThread(CreateSuspended)
    {
        // A long read-only list: its rows kept compactly, straight into the
        // store (no hook fills a row's columns).
        setProperty("orvCompactRows", true);
        setProperty("orvBulkRows", true);
    }

protected:
    void DoGetRecord(TFbQuery* Sender, bool& CanAdd) override;
};
