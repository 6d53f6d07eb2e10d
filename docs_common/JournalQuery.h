#pragma once
// What the journals of goods rows (sales, receipts) and the summary of sold
// goods share: the built query with its parameters, the checked time edits,
// the text and reference filters bound as parameters, the query thread that
// totals the rows into its own summary, and the eight markup and price-limit
// fields computed per row from the pricing rules.
#include "core/Currency.h"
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
class TFbQuery;
class TSummary;

// The select list of one source: alias + "." + quoted column + " as " +
// quoted column_alias (cut to 31), for the named columns the source has.
using TJournalFieldsSQL =
    std::function<QString(const QString& Source, const QStringList& Fields, const QString& Alias)>;

struct TJournalSQL {
    QStringList Lines;
    QMap<QString, Variant> Params;
    // The result columns of the order clause (the last line), as the thread
    // orders the rows read ("A;B DESC"); empty: the engine orders them.
    QString OrderFields;
    QString Text() const { return Lines.join(QLatin1Char('\n')); }
    // What the thread runs: without the order clause when it orders the rows itself.
    QStringList FetchLines() const;
    // Adds Condition (which names :Param) with the trimmed Value bound to
    // Param, unless Value is blank.
    void AddTextCondition(const QString& Value, const char* Condition, const char* Param);
    // Adds "," and the select list of Source's comma-separated Fields under
    // Alias, unless the list comes out empty.
    void AddFields(const TJournalFieldsSQL& FieldsSQL, const char* Source, const char* Fields, const char* Alias);
    // The documents' period on Alias.date_doc (whole days; an end of 0 stays
    // open), each end narrowed to its time of Alias.time_doc when its box is
    // checked. An unparsable time raises that end's message.
    void AddDocumentPeriod(TDateTime MinDate, bool MinTimeChecked, const QString& MinTime, TDateTime MaxDate,
                           bool MaxTimeChecked, const QString& MaxTime, const char* Alias = "oi");
    // The hour interval of any day on Alias.time_doc, each end when checked.
    void AddHourInterval(bool MinChecked, const QString& MinTime, bool MaxChecked, const QString& MaxTime,
                         const char* Alias = "oi");
    // A reference filter: ByID + the element's ID, else, with a text, ByName
    // (which names :Param) with the text bound; false when neither is set.
    bool AddRefCondition(int64_t ID, const QString& Text, const char* ByID, const char* ByName, const char* Param);
    // A three-way list: item 1 adds First, item 2 Second, item 0 nothing.
    void AddThreeWay(int Index, const char* First, const char* Second);
};

// A checked time edit's text ("H:mm" or "H:mm:ss") as a time of day; raises
// Message when it does not parse.
Variant ParseJournalTime(const QString& Text, const char* Message);

// A sum column of the query's current row as money (Null gives 0).
Currency JournalMoney(TFbQuery* Query, const char* Name);

// The eight calculated fields, in their order.
const QStringList& JournalCalcFieldNames();

// One row's inputs of the calculated fields (money values as Currency).
struct TJournalRowPrices {
    double MaxPercentGoods = 0;
    Currency PriceFirst, PriceCards, PriceOut, PriceRP, PriceRegistryCards;
    int NDSCards = 0, NDSOut = 0, NDSRow = 0;
    int IsLiveneed = 0, IsNarcotic = 0, IsWHSStorage = 0;
    int64_t IDStorage = 0, IDParentOrg = 0;
    int FirstNacenType = 0, FirstPercentFormulaGNVLS = 0;  // the row's, 0 = the setting
    int SettingFirstNacenType = 0, SettingFirstPercentFormulaGNVLS = 0;
};
struct TJournalRowCalc {
    double Percent = 0, PercentFirst = 0, PercentIn = 0, PercentRegistry = 0, MaxPercent = 0, MaxPercentOpt = 0;
    Currency MaxPriceOut, MaxPriceOutReg;
};
TJournalRowCalc CalcJournalRow(const TJournalRowPrices& R, const TPricingRules& Rules);
// Reads the inputs from a journal's current row; the sale price and its VAT
// code come from the named fields (the rest have the same names in every
// journal).
TJournalRowPrices ReadJournalRowPrices(TDataSet* DS, const char* PriceOutField, const char* NDSOutField);
// Writes the calculated fields of the current row (in a calculation hook).
void WriteJournalRowCalc(TDataSet* DS, const TJournalRowCalc& C);

class TJournalQueryThread : public TDBThread {
public:
    explicit TJournalQueryThread(bool CreateSuspended);
    ~TJournalQueryThread() override;
    TSummary* Summary() const { return FSummary.get(); }
    // Takes the built query: text, parameters and the trees' ID lists.
    void SetQuery(const TJournalSQL& Q, const QMap<QString, QList<qint64>>& IDLists = {});
    // Declares the eight calculated fields on the result.
    void AddCalcFields();

protected:
    std::unique_ptr<TSummary> FSummary;
};
