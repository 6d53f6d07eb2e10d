/*
 * Builds the pieces of a sales statement and turns the results back into money. A TSalesSQL
 * collects condition lines and the values they name in parallel, so a condition is added together
 * with its parameter. SetQuery then hands both to the thread, which owns the summary for its whole
 * life.
 */
#include "docs_out/SalesQuery.h"

#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "db/FbClient.h"
#include "goods/Summary.h"

#include <QTime>
#include <cmath>

// The value travels as a parameter and not as SQL text, so a quote typed by the user cannot change
// the statement. Params is a map: a second call with the same Param replaces the first value, and
// both conditions then read the later one.
void TSalesSQL::AddTextCondition(const QString& Value, const char* Condition, const char* Param)
{
    const QString v = Value.trimmed();
    if (v.isEmpty()) return;
    Lines << QString::fromUtf8(Condition);
    Params.insert(QString::fromLatin1(Param), v);
}

void TSalesSQL::AddDocumentPeriod(TDateTime MinDate, bool MinTimeChecked, const QString& MinTime, TDateTime MaxDate,
                                  bool MaxTimeChecked, const QString& MaxTime)
{
    // With a time checked, the lower end becomes "date > :p_mindate or date = :p_mindate and time
    // >= :p_mintime", so the time limits the boundary day alone and later days pass whole. SQL
    // binds "and" tighter than "or"; the outer brackets keep the "or" from swallowing the other
    // conditions.
    auto end = [this](TDateTime Date, bool TimeChecked, const QString& Time, const char* Name, const char* Cmp,
                      const char* TimeCmp, const char* TimeName, const char* Message) {
        if (Date == 0) return;
        const QString name = QString::fromLatin1(Name), cmp = QString::fromLatin1(Cmp);
        if (TimeChecked) {
            Params.insert(QString::fromLatin1(TimeName), ParseSalesTime(Time, Message));
            Lines << QStringLiteral("and (oi.date_doc") + cmp + QLatin1Char(':') + name
                  << QStringLiteral("or oi.date_doc=:") + name + QStringLiteral("  and oi.time_doc") +
                         QString::fromLatin1(TimeCmp) + QLatin1Char(':') + QString::fromLatin1(TimeName) + QLatin1Char(')');
        } else {
            Lines << QStringLiteral("and oi.date_doc") + cmp + QLatin1Char('=') + QLatin1Char(':') + name;
        }
        // The fraction of the day is dropped because the comparison is by whole days: 45000.75 is
        // bound as 45000.
        Params.insert(name, Variant::FromDateTime(std::floor(Date)));
    };
    end(MinDate, MinTimeChecked, MinTime, "p_mindate", ">", ">=", "p_mintime",
        "Указано уточняющее минимальное время в недопустимом формате");
    end(MaxDate, MaxTimeChecked, MaxTime, "p_maxdate", "<", "<=", "p_maxtime",
        "Указано уточняющее максимальное время в недопустимом формате");
}

Variant ParseSalesTime(const QString& Text, const char* Message)
{
    const QString t = Text.trimmed();
    QTime tm = QTime::fromString(t, QStringLiteral("H:mm"));
    // The first format must match the whole text, so "9:05:30" fails there and is read here. Blank
    // text fails both and raises Message.
    if (!tm.isValid()) tm = QTime::fromString(t, QStringLiteral("H:mm:ss"));
    if (!tm.isValid()) throw Exception(QString::fromUtf8(Message));
    return Variant::FromDateTime(EncodeTime(tm.hour(), tm.minute(), tm.second(), 0));
}

Currency SalesMoney(TFbQuery* Query, const char* Name)
{
    const Variant v = Query->FieldByName(QString::fromLatin1(Name));
    // Currency's raw value counts ten-thousandths, so 12.345 becomes 123450. Rounding is needed
    // because a double product may land just below the whole number, and truncation would lose a
    // unit.
    return v.IsNull() ? Currency() : Currency::FromRaw(std::llround(v.ToDouble() * 10000.0));
}

TSalesQueryThread::TSalesQueryThread(bool CreateSuspended)
    : TDBThread(CreateSuspended, enUIB), FSummary(std::make_unique<TSummary>())
{
}

// Defined here, where TSummary is a complete type; the header only declares it, and unique_ptr
// could not delete it there.
TSalesQueryThread::~TSalesQueryThread() = default;

void TSalesQueryThread::SetQuery(const TSalesSQL& Q, const QMap<QString, QList<qint64>>& IDLists)
{
    SQLText.clear();
    for (const QString& l : Q.Lines) AddSQL(l);
    for (auto it = Q.Params.cbegin(); it != Q.Params.cend(); ++it) SetParam(it.key(), it.value());
    // Inserting replaces an ID list of the same name and leaves lists under other names in place.
    for (auto it = IDLists.cbegin(); it != IDLists.cend(); ++it) IDArr.insert(it.key(), it.value());
}
