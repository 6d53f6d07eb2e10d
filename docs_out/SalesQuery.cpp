#include "docs_out/SalesQuery.h"

#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "db/FbClient.h"
#include "goods/Summary.h"

#include <QTime>
#include <cmath>

void TSalesSQL::AddTextCondition(const QString& Value, const char* Condition, const char* Param)
{
    const QString v = Value.trimmed();
    if (v.isEmpty()) return;
    Lines << QString::fromUtf8(Condition);
    Params.insert(QString::fromLatin1(Param), v);
}

Variant ParseSalesTime(const QString& Text, const char* Message)
{
    const QString t = Text.trimmed();
    QTime tm = QTime::fromString(t, QStringLiteral("H:mm"));
    if (!tm.isValid()) tm = QTime::fromString(t, QStringLiteral("H:mm:ss"));
    if (!tm.isValid()) throw Exception(QString::fromUtf8(Message));
    return Variant::FromDateTime(EncodeTime(tm.hour(), tm.minute(), tm.second(), 0));
}

Currency SalesMoney(TFbQuery* Query, const char* Name)
{
    const Variant v = Query->FieldByName(QString::fromLatin1(Name));
    return v.IsNull() ? Currency() : Currency::FromRaw(std::llround(v.ToDouble() * 10000.0));
}

TSalesQueryThread::TSalesQueryThread(bool CreateSuspended)
    : TDBThread(CreateSuspended, enUIB), FSummary(std::make_unique<TSummary>())
{
}

TSalesQueryThread::~TSalesQueryThread() = default;

void TSalesQueryThread::SetQuery(const TSalesSQL& Q, const QMap<QString, QList<qint64>>& IDLists)
{
    SQLText.clear();
    for (const QString& l : Q.Lines) AddSQL(l);
    for (auto it = Q.Params.cbegin(); it != Q.Params.cend(); ++it) SetParam(it.key(), it.value());
    for (auto it = IDLists.cbegin(); it != IDLists.cend(); ++it) IDArr.insert(it.key(), it.value());
}
