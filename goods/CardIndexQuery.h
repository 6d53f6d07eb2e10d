#pragma once
// The card index's statement: one line per incoming row with its card, its
// primary incoming row and invoice, goods, balance, registry price,
// rejected-series match, quarantine block and processed mark, built from
// the window's filters. Every typed value goes in as a parameter; element
// IDs chosen in directories are written as numbers; checked-list and
// code-set conditions come ready from their helpers. The background thread
// that runs it totals the rows and fills the derived price columns.
#include "core/DateTime.h"
#include "core/Variant.h"
#include "db/DBThread.h"
#include "goods/PricingRules.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TDataSet;
class TSummary;

// A directory field: the chosen element (non-zero wins) or the typed text,
// searched with "containing".
class TFbDatabase;

struct TCardIndexRef {
    int64_t ID = 0;
    QString Text;
};

// The filters of the window's pages. Three-way lists: 0 all, 1 the first
// kind, 2 the other. Dates: 0 = not set. A checked-list condition is the
// helper's text on the column the statement names, given only when the list
// adds one (some but not all entries for the storages, secondary suppliers
// and secondary reasons; any entry for the others).
struct TCardIndexFilter {
    bool Pow10AsDecimal = false;
    TDateTime MaxDate = 0;  // the balance on this date (history) instead of now
    int64_t IDInvoice = 0;
    int FiltOstat = 0;  // 0 all, 1 non-zero, 2 zero, 3 negative
    int MinDataPrihType = 0;  // 0 internal number and date, 1 the supplier's
    TDateTime MinDataPrih = 0, MaxDataPrih = 0;
    QString NomerNakl;
    bool NotPerebros = false;
    TCardIndexRef Finance;
    int InfoPreq = 0;  // 0 all, 1 not empty, 2 empty
    bool NullSrok = false;
    TDateTime SrokFrom = 0, SrokTo = 0;
    bool NullSrokSertif = false;
    TDateTime SrokSertifFrom = 0, SrokSertifTo = 0;
    QString CodeGoods;
    bool CodeGoodsLike = false;
    TCardIndexRef Goods;
    QString Seria;
    bool SeriaLike = false;
    QString Barcode;
    bool BarcodeLike = false;
    QString Card;
    bool CardLike = false;
    int NNBoxIndex = 0;  // 0 "Без выбора", 1 "Без ящиков", then box names
    QString NNBox;
    bool NNBoxLike = false;
    int IsRequired = 0;
    int NNBoxType = 0;
    int FiltSertif = 0, IsRecepted = 0, NeedRecept = 0, FiltAnalize = 0, FiltRegn = 0;
    int FloatBarcode = 0, IsLiveNeed = 0, IsNarcotic = 0;
    int FilterReestr = 0;
    int IsMarking = 0, IndividualOrder = 0;
    int FilterDivNum = 0;
    int MaxPercentIndex = 0;  // 0: no filter
    QString MaxPercent;
    QString NDS, NDSOut;
    QString GoodsGroupsCondition;  // on goods.id / goods.code
    QString CodeSetCondition;      // on iir.id_goods, goods.code, goods.name
    TCardIndexRef Storage;
    QString StoragesCondition;  // on ii.id_storage
    QString ParentOrgsCondition;  // on id_parent_org
    TCardIndexRef StorageFirst;
    QString StoragesFirstCondition;  // on cards.id_storage
    TCardIndexRef OrgLast;
    QString OrgsLastCondition;  // on ii.id_orgs
    TCardIndexRef OrgFirst;
    QString OrgsFirstCondition;  // on cards.id_orgs
    TCardIndexRef DocReasonFirst;
    QString DocReasonsSupCondition;  // on ii_sup.id_doc_reasons
    TCardIndexRef DocReasonLast;
    QString DocReasonsLastCondition;  // on ii.id_doc_reasons
    TCardIndexRef Producer, ProducerParent, Country;
    QString AssortGroupsCondition;
    bool FilterBadSeries = false;
    QString BadSeriesParam;
    TDateTime MinDateBadSeria = 0, MaxDateBadSeria = 0;
    int DateType = 0;   // 0 the rejection date, 1 the registration date
    int IsChecked = 0;  // processed marks: 0 any, 1 marked, 2 not marked
    QString MinPrice, MaxPrice;
    bool CalcMarks = false;
    // The shop looks up registry prices (DB_VARS.REGISTRYPRICESALGORITHM in
    // 1..4); without, the lookup's columns are what it would give every row.
    bool RegistryPricesOn = true;
    int Order = 1;
    QList<int64_t> GoodsGroupCategories;  // one column per category
};

// The select list of a table's columns: Alias + "." + column + " as " +
// column + "_" + Suffix, for the columns the table has, joined by ",".
using TCardIndexFieldsSQL = std::function<QString(const QString& Table, const QStringList& Fields,
                                                  const QString& Alias, const QString& Suffix)>;

struct TCardIndexStatement {
    QStringList Lines;  // the order clause last
    QMap<QString, Variant> Params;
    // A rejected-series date was set with the box off: the window checks the
    // box now (the joins stay outer).
    bool CheckFilterBadSeries = false;
    // The result columns the order clause names, in its order ("A;B"). The
    // thread reads the rows unordered and puts them in this order itself:
    // the engine would sort the wide rows of every batch in its temporary
    // files (gigabytes on a shop with a million batches).
    QString OrderFields;
    QString Text() const { return Lines.join(QLatin1Char('\n')); }
    // What the thread runs: the statement without its order clause when the
    // rows are ordered on the thread.
    QString FetchText() const;
};

// The markup label of the totals: "(12.5%) 1 234,00" (the markup percent of
// the sale sum over the purchase sum, and the margin); an empty result, with
// nothing bought or sold, shows "(0%) 0,00".
QString CardIndexPercentsText(Currency Percent, Currency SummaryOut, Currency SummarySup, Currency Margin);

const QStringList& CardIndexOrderItems();
QString CardIndexOrderClause(int Order);
// The result columns of an ordering ("A;B"), empty for an unknown one.
QString CardIndexOrderFields(int Order);

// Every text of the filter checked against the column it is compared with
// (length of text columns, whole numbers for number columns), before the
// statement is built; raises EInputError naming the field of the window.
void CheckCardIndexFilter(TFbDatabase* DB, const TCardIndexFilter& F);

// Builds the statement. An internal number that is not an integer raises
// "Номер внутренней накладной в фильтре указан некорректно (некорректное
// целое число)".
// GoodsValuesOnce: a statement that reads every batch of the shop takes
// what depends on the goods item alone from a table of one row per goods
// item (false: from each row, as a narrowed statement always does; the
// tests and the benchmark compare the two).
TCardIndexStatement BuildCardIndexSQL(const TCardIndexFilter& F, const TCardIndexFieldsSQL& FieldsSQL,
                                      bool GoodsValuesOnce = true);

// The derived columns of one row.
struct TCardIndexRowPrices {
    Currency PriceOut, PriceCards, PriceFirst, PriceRP, PriceRegistryCards;
    int NDSOut = 0, NDSCards = 0, NDS = 0;
    int IsLiveNeed = 0, IsNarcotic = 0, IsWholesale = 0;
    double MaxPercentGoods = 0;
    int64_t IDStorage = 0, IDParentOrg = 0;
    Variant FirstNacenType, FirstPercFormulaGNVLS;  // the storage's (Null: none)
    int SettingFirstNacenType = 0, SettingFirstPercFormulaGNVLS = 0;
    int BoxType = 0;
};
struct TCardIndexRowCalc {
    double PercentIn = 0, Percent = 0, PercentFirst = 0, PercentRegistry = 0, MaxPercent = 0, MaxPercentOpt = 0;
    Currency MaxPriceOut, MaxPriceOutReg;
    QString BoxTypeName;
};
TCardIndexRowCalc CalcCardIndexRow(const TCardIndexRowPrices& R, const TPricingRules& Rules);
TCardIndexRowPrices ReadCardIndexRowPrices(TDataSet* DS);
void WriteCardIndexRowCalc(TDataSet* DS, const TCardIndexRowCalc& C);
// The box-type name, or the number and " : ?" for an unknown type.
QString CardIndexBoxTypeName(int BoxType);

// Feeds one result row (balance, rates, prices) into the totals.
void AddCardIndexRowToSummary(TSummary& S, const Variant& BalanceDbl, const Variant& NDSOut, const Variant& NDSCards,
                              const Variant& NDS, const Variant& PriceOut, const Variant& PriceCards,
                              const Variant& Price);
// Refills the totals from every row of a result (after the local filter changed).
void CardIndexSummaryFromTable(TSummary& S, TDataSet* DS);

// Runs the statement; before each row is stored, totals it and fills its
// derived columns.
class TDBCardsThread : public TDBThread {
public:
    explicit TDBCardsThread(bool CreateSuspended = true);
    ~TDBCardsThread() override;
    TSummary* Summary() const { return FSummary.get(); }
    // Runs the statement without its order clause; the rows read are put in
    // the statement's order (ResultOrder) after the last one.
    void SetStatement(const TCardIndexStatement& S, const QMap<QString, QList<qint64>>& IDLists = {});
    int SettingFirstNacenType = 0, SettingFirstPercFormulaGNVLS = 0;

protected:
    void DoPostRecord(TDataSet* Sender) override;

private:
    std::unique_ptr<TSummary> FSummary;
    std::unique_ptr<TPricingRules> FRules;
};
