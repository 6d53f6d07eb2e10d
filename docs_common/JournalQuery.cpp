/*
 * Builds the SQL of the journals and works out the calculated columns of their rows. TJournalSQL
 * collects lines and parameters together: a filter that is not set adds neither, so the text and
 * the parameter names stay in step. SetQuery copies both into the thread and may leave the sorting
 * to ResultOrder instead of the SQL. For each row, ReadJournalRowPrices gathers the inputs,
 * CalcJournalRow applies the pricing rules and WriteJournalRowCalc stores the results in the
 * fields that AddCalcFields declares. Those two share the names and the order of
 * JournalCalcFieldNames.
 */
#include "docs_common/JournalQuery.h"

#include "core/DataSet.h"
#include "core/DateTime.h"
#include "core/MathUtils.h"
#include "core/Exceptions.h"
#include "db/FbClient.h"
#include "goods/Summary.h"

#include <QTime>
#include <cmath>

void TJournalSQL::AddFields(const TJournalFieldsSQL& FieldsSQL, const char* Source, const char* Fields,
                            const char* Alias)
{
    const QString s = FieldsSQL(QString::fromLatin1(Source),
                                QString::fromLatin1(Fields).split(QLatin1Char(','), Qt::SkipEmptyParts),
                                QString::fromLatin1(Alias));
    // The leading comma means the select list must already hold a field before this line. An empty
    // result adds nothing, so no stray comma is left.
    if (!s.isEmpty()) Lines << QLatin1Char(',') + s;
}

void TJournalSQL::AddTextCondition(const QString& Value, const char* Condition, const char* Param)
{
    // Text of nothing but spaces counts as no filter, and the parameter gets the trimmed text.
    const QString v = Value.trimmed();
    if (v.isEmpty()) return;
    Lines << QString::fromUtf8(Condition);
    Params.insert(QString::fromLatin1(Param), v);
}

void TJournalSQL::AddDocumentPeriod(TDateTime MinDate, bool MinTimeChecked, const QString& MinTime, TDateTime MaxDate,
                                  bool MaxTimeChecked, const QString& MaxTime, const char* Alias)
{
    const QString a = QString::fromLatin1(Alias);
    // Adds one end of the period. With a time, a minimum of 5 March 08:00 becomes "date_doc > 5
    // March or date_doc = 5 March and time_doc >= 08:00": later days pass whole and the time
    // limits just the boundary day. The brackets keep the "or" from taking in the conditions
    // around it.
    auto end = [this, &a](TDateTime Date, bool TimeChecked, const QString& Time, const char* Name, const char* Cmp,
                      const char* TimeCmp, const char* TimeName, const char* Message) {
        // Date 0 means no limit at this end; its time is then not even parsed, so a wrong time
        // text raises no error.
        if (Date == 0) return;
        const QString name = QString::fromLatin1(Name), cmp = QString::fromLatin1(Cmp);
        if (TimeChecked) {
            // The time is parsed before any line is added, so a format error does not leave half a
            // condition in Lines.
            Params.insert(QString::fromLatin1(TimeName), ParseJournalTime(Time, Message));
            Lines << QStringLiteral("and (") + a + QStringLiteral(".date_doc") + cmp + QLatin1Char(':') + name
                  << QStringLiteral("or ") + a + QStringLiteral(".date_doc=:") + name + QStringLiteral("  and ") + a + QStringLiteral(".time_doc") +
                         QString::fromLatin1(TimeCmp) + QLatin1Char(':') + QString::fromLatin1(TimeName) + QLatin1Char(')');
        } else {
            Lines << QStringLiteral("and ") + a + QStringLiteral(".date_doc") + cmp + QLatin1Char('=') + QLatin1Char(':') + name;
        }
        // The day is bound without its time part: 45000.75 becomes 45000. A fraction left in would
        // break the equality test on the boundary day.
        Params.insert(name, Variant::FromDateTime(std::floor(Date)));
    };
    end(MinDate, MinTimeChecked, MinTime, "p_mindate", ">", ">=", "p_mintime",
        "Указано уточняющее минимальное время в недопустимом формате");
    end(MaxDate, MaxTimeChecked, MaxTime, "p_maxdate", "<", "<=", "p_maxtime",
        "Указано уточняющее максимальное время в недопустимом формате");
}

// Limits the time of day on every date, apart from the period: 08:00 to 12:00 takes the morning
// documents of each day. Both conditions must hold, so with both ends set the start may not be
// later than the end; 22:00 to 06:00 matches no row.
void TJournalSQL::AddHourInterval(bool MinChecked, const QString& MinTime, bool MaxChecked, const QString& MaxTime,
                                  const char* Alias)
{
    const QString a = QString::fromLatin1(Alias);
    if (MinChecked) {
        Lines << QStringLiteral("and ") + a + QStringLiteral(".time_doc>=:p_min_time_interval");
        Params.insert(QStringLiteral("p_min_time_interval"),
                      ParseJournalTime(MinTime, "Указано минимальное время в почасовом интервале в недопустимом формате"));
    }
    if (MaxChecked) {
        Lines << QStringLiteral("and ") + a + QStringLiteral(".time_doc<=:p_max_time_interval");
        Params.insert(QStringLiteral("p_max_time_interval"),
                      ParseJournalTime(MaxTime, "Указано максимальное время в почасовом интервале в недопустимом формате"));
    }
}

bool TJournalSQL::AddRefCondition(int64_t ID, const QString& Text, const char* ByID, const char* ByName, const char* Param)
{
    // A chosen id wins over the text. The number is appended straight to ByID, which therefore has
    // to end where a value can follow, as after "=". The result tells the caller whether a
    // condition was added.
    if (ID != 0) {
        Lines << QString::fromUtf8(ByID) + QString::number(ID);
        return true;
    }
    if (Text.isEmpty()) return false;
    Lines << QString::fromUtf8(ByName);
    Params.insert(QString::fromLatin1(Param), Text);
    return true;
}

// Index 1 adds First and 2 adds Second; any other index, such as 0 for the first list item or -1
// for no selection, leaves the rows unfiltered.
void TJournalSQL::AddThreeWay(int Index, const char* First, const char* Second)
{
    if (Index == 1) Lines << QString::fromUtf8(First);
    else if (Index == 2) Lines << QString::fromUtf8(Second);
}

Variant ParseJournalTime(const QString& Text, const char* Message)
{
    const QString t = Text.trimmed();
    // "8:05" matches here and gets zero seconds; "8:05:30" fails here and matches the second
    // format. Empty text matches neither and throws with the caller's message.
    QTime tm = QTime::fromString(t, QStringLiteral("H:mm"));
    if (!tm.isValid()) tm = QTime::fromString(t, QStringLiteral("H:mm:ss"));
    if (!tm.isValid()) throw Exception(QString::fromUtf8(Message));
    return Variant::FromDateTime(EncodeTime(tm.hour(), tm.minute(), tm.second(), 0));
}

Currency JournalMoney(TFbQuery* Query, const char* Name)
{
    const Variant v = Query->FieldByName(QString::fromLatin1(Name));
    // The raw value counts ten-thousandths, so 12.34 becomes 123400. Rounding instead of cutting
    // off keeps a binary error just below that from losing a unit. NULL gives zero.
    return v.IsNull() ? Currency() : Currency::FromRaw(std::llround(v.ToDouble() * 10000.0));
}

const QStringList& JournalCalcFieldNames()
{
    // The order is binding: WriteJournalRowCalc pairs these names by index with its array of
    // values.
    static const QStringList names = {QStringLiteral("PERCENT"),          QStringLiteral("PERCENT_FIRST"),
                                      QStringLiteral("PERCENT_IN"),       QStringLiteral("PERCENT_REGISTRY"),
                                      QStringLiteral("MAXPERCENT"),       QStringLiteral("MAXPERCENT_OPT"),
                                      QStringLiteral("MAXPRICE_OUT"),     QStringLiteral("MAXPRICE_OUT_REG")};
    return names;
}

TJournalRowCalc CalcJournalRow(const TJournalRowPrices& R, const TPricingRules& Rules)
{
    TJournalRowCalc C;
    // The row's own value comes first and 0 means it has none: a row with 0 and a setting of 2
    // gives 2. The formula below is chosen the same way.
    const int nt = R.FirstNacenType != 0 ? R.FirstNacenType : R.SettingFirstNacenType;
    const int gf = R.FirstPercentFormulaGNVLS != 0 ? R.FirstPercentFormulaGNVLS : R.SettingFirstPercentFormulaGNVLS;
    C.MaxPercent = Rules.CheckMaxPercent(R.MaxPercentGoods, R.PriceFirst, R.IsLiveneed == 1, R.IsNarcotic == 1,
                                         R.IsWHSStorage == 1, R.IDStorage, R.IDParentOrg);
    C.MaxPercentOpt =
        Rules.GetMaxPercentOpt(R.PriceFirst, R.IsLiveneed == 1, R.IsNarcotic == 1, R.IDStorage, R.IDParentOrg);
    // VAT code -100 (goods without VAT) counts as rate 0.
    const int ndsCards = R.NDSCards == -100 ? 0 : R.NDSCards;
    // The first price is raised by VAT before the comparison: 100 at 10 percent gives 110 to set
    // against PriceCards. The adjusted rate is used here alone; the Rules calls get NDSCards as
    // stored, -100 included.
    C.PercentIn = CalcMarkupPercent(R.PriceFirst.ToDouble() * (ndsCards / 100.0 + 1), R.PriceCards.ToDouble(), -2);
    C.Percent = Rules.GetNacenPercent(R.NDSOut, R.NDSCards, R.PriceOut, R.PriceCards);
    C.PercentFirst = znRoundTo(Rules.GetFirstPercent(R.PriceOut, R.PriceCards, R.PriceFirst, R.PriceRP,
                                                   R.PriceRegistryCards, R.NDSOut, R.NDSCards, R.IsLiveneed,
                                                   R.IsWHSStorage, nt, gf),
                             -2);
    C.PercentRegistry = CalcMarkupPercent(
        Rules.GetPriceRegistryByPriority(R.PriceRP, R.PriceRegistryCards).ToDouble(), R.PriceOut.ToDouble(), -1);
    // Needs C.MaxPercent, and the registry price below needs C.MaxPercentOpt too, so both limits
    // are worked out first. These two calls take the VAT of the row (NDSRow), where the
    // percentages above take NDSCards.
    C.MaxPriceOut = Rules.GetOutPriceFromFirstPercent(C.MaxPercent, R.PriceCards, R.PriceFirst, R.PriceRP,
                                                      R.PriceRegistryCards, R.NDSOut, R.NDSRow, R.IsLiveneed,
                                                      R.IsNarcotic, R.IsWHSStorage, nt, gf);
    C.MaxPriceOutReg = Rules.GetMaxPriceFromRegistry(C.MaxPercent, C.MaxPercentOpt, R.PriceRP, R.PriceRegistryCards,
                                                     R.NDSOut, R.NDSRow, R.IsLiveneed, R.IsNarcotic, nt);
    return C;
}

namespace {
// A field missing from the data set reads as NULL, and the helpers below turn NULL or empty into
// 0. A journal whose query lacks some columns can thus still be calculated.
Variant fieldValue(TDataSet* DS, const char* Name)
{
    TField* f = DS->FindField(QString::fromLatin1(Name));
    return f ? f->Value() : Variant::Null();
}
int intOf(TDataSet* DS, const char* Name)
{
    const Variant v = fieldValue(DS, Name);
    return v.IsNull() || v.IsEmpty() ? 0 : v.ToInt();
}
int64_t idOf(TDataSet* DS, const char* Name)
{
    const Variant v = fieldValue(DS, Name);
    return v.IsNull() || v.IsEmpty() ? 0 : v.ToInt64();
}
Currency moneyOf(TDataSet* DS, const char* Name)
{
    const Variant v = fieldValue(DS, Name);
    return v.IsNull() || v.IsEmpty() ? Currency() : Currency::FromDouble(v.ToDouble());
}
}  // namespace

// The outgoing price and its VAT come from fields the caller names. SettingFirstNacenType and
// SettingFirstPercentFormulaGNVLS are not filled here; the caller sets them if CalcJournalRow is
// to fall back on them.
TJournalRowPrices ReadJournalRowPrices(TDataSet* DS, const char* PriceOutField, const char* NDSOutField)
{
    TJournalRowPrices R;
    const Variant mp = fieldValue(DS, "MAXPERCENT_GOODS");
    R.MaxPercentGoods = mp.IsNull() || mp.IsEmpty() ? 0 : mp.ToDouble();
    R.PriceFirst = moneyOf(DS, "PRICE_FIRST_CARDS");
    R.PriceCards = moneyOf(DS, "PRICE_CARDS");
    R.PriceOut = moneyOf(DS, PriceOutField);
    R.PriceRP = moneyOf(DS, "PRICE_RP");
    R.PriceRegistryCards = moneyOf(DS, "PRICE_REGISTRY_CARDS");
    R.NDSCards = intOf(DS, "NDS_CARDS");
    R.NDSOut = intOf(DS, NDSOutField);
    R.NDSRow = intOf(DS, "NDS");
    R.IsLiveneed = intOf(DS, "ISLIVENEED_GOODS");
    R.IsNarcotic = intOf(DS, "ISNARCOTIC_GOODS");
    R.IsWHSStorage = intOf(DS, "IS_WHOLESALE_STORAGE");
    R.IDStorage = idOf(DS, "ID_STORAGE_II");
    R.IDParentOrg = idOf(DS, "ID_PARENT_ORG_STORAGE");
    R.FirstNacenType = intOf(DS, "FIRST_NACEN_TYPE");
    R.FirstPercentFormulaGNVLS = intOf(DS, "FIRST_PERC_FORMULA_GNVLS");
    return R;
}

void WriteJournalRowCalc(TDataSet* DS, const TJournalRowCalc& C)
{
    // Must hold one value per name in JournalCalcFieldNames, in the same order: the loop below
    // runs to the number of names, so a name added there without a value here would read past the
    // array.
    const double v[] = {C.Percent,    C.PercentFirst,  C.PercentIn,
                        C.PercentRegistry, C.MaxPercent, C.MaxPercentOpt,
                        C.MaxPriceOut.ToDouble(), C.MaxPriceOutReg.ToDouble()};
    const QStringList& names = JournalCalcFieldNames();
    for (int i = 0; i < names.size(); ++i)
        if (TField* f = DS->FindField(names[i])) f->SetAsFloat(v[i]);
}

// ---- the thread

TJournalQueryThread::TJournalQueryThread(bool CreateSuspended)
    : TDBThread(CreateSuspended, enUIB), FSummary(std::make_unique<TSummary>())
{
}

// Defined here, where goods/Summary.h makes TSummary a complete type, which deleting FSummary
// requires.
TJournalQueryThread::~TJournalQueryThread() = default;

QStringList TJournalSQL::FetchLines() const
{
    // The last line is dropped when OrderFields is set and that line starts with "order by" in
    // lower case. In all other cases the query goes out unchanged.
    if (OrderFields.isEmpty() || Lines.isEmpty() || !Lines.last().trimmed().startsWith(QLatin1String("order by")))
        return Lines;
    return Lines.mid(0, Lines.size() - 1);
}

void TJournalQueryThread::SetQuery(const TJournalSQL& Q, const QMap<QString, QList<qint64>>& IDLists)
{
    // Just the SQL text is cleared. The parameters and id lists below are written over entries of
    // the same name.
    SQLText.clear();
    const QStringList lines = Q.FetchLines();
    for (const QString& l : lines) AddSQL(l);
    // A difference in length shows that FetchLines dropped the sorting line; then OrderFields
    // takes its place. With equal lengths ResultOrder is emptied, so an order from an earlier
    // query does not linger.
    ResultOrder = lines.size() == Q.Lines.size() ? QString() : Q.OrderFields;
    for (auto it = Q.Params.cbegin(); it != Q.Params.cend(); ++it) SetParam(it.key(), it.value());
    for (auto it = IDLists.cbegin(); it != IDLists.cend(); ++it) IDArr.insert(it.key(), it.value());
}

// All of them are floats, the two maximum prices included, matching the SetAsFloat in
// WriteJournalRowCalc. They are declared as calculated, so the select does not have to supply
// them.
void TJournalQueryThread::AddCalcFields()
{
    for (const QString& n : JournalCalcFieldNames()) AddField(n, ftFloat, 0, fkCalculated);
}
