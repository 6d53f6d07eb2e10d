#include "datamodule/DocStamp.h"

#include "core/DatabaseError.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"

QString DocStampSQL(const QString& Table, bool Lock)
{
    // The user's name is read apart from the locked row: a select "with lock"
    // reads one table.
    return QStringLiteral("select h.sid, h.regdt, h.id_db_users from ") + Table + QStringLiteral(" h where h.id = :id") +
           (Lock ? QStringLiteral(" with lock") : QString());
}

TDocStamp DocStampOfRow(const std::vector<Variant>& Row)
{
    TDocStamp s;
    if (Row.empty()) return s;
    s.Found = true;
    s.Stamp = Row[0].IsEmptyOrNull() ? 0 : Row[0].ToInt64();
    if (Row.size() > 1) s.When = Row[1];
    if (Row.size() > 2 && !Row[2].IsEmptyOrNull()) s.Who = Row[2].ToString();
    return s;
}

TDocStamp ReadDocStamp(TFbTransaction* TR, const QString& Table, int64_t ID, bool Lock)
{
    TFbDatabase* db = TR->DefaultDatabase();
    const auto rows = LkRows(db, TR, DocStampSQL(Table, Lock), {{QStringLiteral("id"), Variant(ID)}}, 1);
    if (rows.empty()) return TDocStamp();
    TDocStamp s = DocStampOfRow(rows.front().Values);
    const Variant user = rows.front().Values[2];
    s.Who = user.IsEmptyOrNull()
                ? QString()
                : LkValue(db, TR, QStringLiteral("select name from db_users where id = :id"), {{QStringLiteral("id"), user}})
                      .ToString();
    return s;
}

QString DocChangedElsewhereText(const QString& What, const TDocStamp& Now)
{
    QString t = EDocChangedElsewhere().Message() + QStringLiteral(": ") + What;
    QStringList last;
    if (!Now.When.IsEmptyOrNull())
        last << FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), Now.When.ToDateTime());
    if (!Now.Who.trimmed().isEmpty()) last << QStringLiteral("пользователь «") + Now.Who.trimmed() + QStringLiteral("»");
    if (!last.isEmpty()) t += QStringLiteral(", последнее сохранение: ") + last.join(QStringLiteral(", "));
    return t + QStringLiteral(".\rВаши изменения не сохранены и остались в окне: скопируйте их или откройте документ заново.");
}

void CheckDocStamp(const TDocStamp& Now, int64_t Opened, const QString& What)
{
    if (Opened != 0 && Now.Stamp != Opened) throw EDocChangedElsewhere(DocChangedElsewhereText(What, Now));
}

TDocStamp LockDocForSave(TFbTransaction* TR, const QString& Table, int64_t ID, int64_t Opened, const QString& What)
{
    TDocStamp s;
    try {
        s = ReadDocStamp(TR, Table, ID, true);
    } catch (const EDatabaseError& e) {
        if (!e.IsLockConflict()) throw;
        throw Exception(QStringLiteral("Документ ") + What + QStringLiteral(" заблокирован другим пользователем!\r") +
                        QStringLiteral("Возможно, он сейчас сохраняется.\rПовторите операцию позже."));
    }
    if (!s.Found)
        throw Exception(QStringLiteral("Документ ") + What + QStringLiteral(" не найден в базе!\r") +
                        QStringLiteral("Возможно, он был кем-то удален только что.\rСохранение невозможно"));
    CheckDocStamp(s, Opened, What);
    return s;
}

QString DocCaption(const QString& Kind, const QString& Number, TDateTime Date, int64_t ID)
{
    QString t = Kind;
    if (!Number.trimmed().isEmpty()) t += QStringLiteral(" № ") + Number.trimmed();
    if (Date != 0) t += QStringLiteral(" от ") + FormatDateTime(QStringLiteral("dd.mm.yyyy"), Date);
    return t + QStringLiteral(" (ID = ") + QString::number(ID) + QLatin1Char(')');
}
