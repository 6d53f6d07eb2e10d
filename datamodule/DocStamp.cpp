/*
 * Reads who last changed a document header and when, and refuses a save when the header differs
 * from what the window opened. LockDocForSave drives a save: it reads the stamp under a row lock,
 * turns a lock conflict or a vanished row into a readable message, then passes the stamp to
 * CheckDocStamp. The SQL runs through a TDocRowReader, so the same logic serves a real transaction
 * or a supplied reader.
 */
#include "datamodule/DocStamp.h"

#include "core/DatabaseError.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"

namespace {
// The stamp, the time of change and the user's ID of a header. The user's
// name is read apart: a select "with lock" reads one table.
QString DocStampSQL(const QString& Table, bool Lock)
{
    // ReadDocStamp takes these columns by position, so their order must stay sid, regdt,
    // id_db_users.
    return QStringLiteral("select h.sid, h.regdt, h.id_db_users from ") + Table + QStringLiteral(" h where h.id = :id") +
           (Lock ? QStringLiteral(" with lock") : QString());
}
}  // namespace

TDocStamp ReadDocStamp(const TDocRowReader& Read, const QString& Table, int64_t ID, bool Lock)
{
    const std::vector<Variant> row = Read(DocStampSQL(Table, Lock), Variant(ID));
    TDocStamp s;
    // An absent row comes back empty, which leaves Found false and Stamp 0.
    if (row.size() < 3) return s;
    s.Found = true;
    s.Stamp = row[0].IsEmptyOrNull() ? 0 : row[0].ToInt64();
    s.When = row[1];
    if (!row[2].IsEmptyOrNull()) {
        const std::vector<Variant> user = Read(QStringLiteral("select name from db_users where id = :id"), row[2]);
        s.Who = user.empty() || user.front().IsEmptyOrNull() ? QString() : user.front().ToString();
    }
    return s;
}

namespace {
// Statements of the caller's transaction.
TDocRowReader ReaderOf(TFbTransaction* TR)
{
    return [TR](const QString& SQL, const Variant& ID) {
        const auto rows = LkRows(TR->DefaultDatabase(), TR, SQL, {{QStringLiteral("id"), ID}}, 1);
        return rows.empty() ? std::vector<Variant>() : rows.front().Values;
    };
}
}  // namespace

TDocStamp ReadDocStamp(TFbTransaction* TR, const QString& Table, int64_t ID, bool Lock)
{
    return ReadDocStamp(ReaderOf(TR), Table, ID, Lock);
}

QString DocChangedElsewhereText(const QString& What, const TDocStamp& Now, const QString& Then)
{
    QString t = EDocChangedElsewhere().Message() + QStringLiteral(": ") + What;
    // Time and user are collected first, so the comma appears only between two known parts and the
    // whole phrase goes when neither is known.
    QStringList last;
    if (!Now.When.IsEmptyOrNull())
        last << FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), Now.When.ToDateTime());
    if (!Now.Who.trimmed().isEmpty()) last << QStringLiteral("пользователь «") + Now.Who.trimmed() + QStringLiteral("»");
    if (!last.isEmpty()) t += QStringLiteral(", последнее сохранение: ") + last.join(QStringLiteral(", "));
    return t + QStringLiteral(".\r") +
           (Then.isEmpty() ? QStringLiteral("Ваши изменения не сохранены и остались в окне: скопируйте их или откройте документ заново.")
                           : Then);
}

void CheckDocStamp(const TDocStamp& Now, int64_t Opened, const QString& What, const QString& Then)
{
    // Any difference counts, not just a larger number: Opened 120 against 125 raises, as does 120
    // against a header whose stamp is null and reads as 0.
    if (Opened != 0 && Now.Stamp != Opened) throw EDocChangedElsewhere(DocChangedElsewhereText(What, Now, Then));
}

TDocStamp LockDocForSave(const TDocRowReader& Read, const QString& Table, int64_t ID, int64_t Opened, const QString& What)
{
    TDocStamp s;
    try {
        // The lock comes before the comparison, so no other transaction can change the header
        // between the check and the caller's write.
        s = ReadDocStamp(Read, Table, ID, true);
    } catch (const EDatabaseError& e) {
        // Only a lock conflict gets the friendly text; other database errors pass on unchanged.
        if (!e.IsLockConflict()) throw;
        throw Exception(QStringLiteral("Документ ") + What + QStringLiteral(" заблокирован другим пользователем!\r") +
                        QStringLiteral("Возможно, он сейчас сохраняется.\rПовторите операцию позже."));
    }
    // Must precede the stamp check: a missing row has stamp 0, which would pass when Opened is 0
    // and otherwise be reported as changed elsewhere.
    if (!s.Found)
        throw Exception(QStringLiteral("Документ ") + What + QStringLiteral(" не найден в базе!\r") +
                        QStringLiteral("Возможно, он был кем-то удален только что.\rСохранение невозможно"));
    CheckDocStamp(s, Opened, What);
    return s;
}

TDocStamp LockDocForSave(TFbTransaction* TR, const QString& Table, int64_t ID, int64_t Opened, const QString& What)
{
    return LockDocForSave(ReaderOf(TR), Table, ID, Opened, What);
}

QString DocCaption(const QString& Kind, const QString& Number, TDateTime Date, int64_t ID)
{
    QString t = Kind;
    if (!Number.trimmed().isEmpty()) t += QStringLiteral(" № ") + Number.trimmed();
    if (Date != 0) t += QStringLiteral(" от ") + FormatDateTime(QStringLiteral("dd.mm.yyyy"), Date);
    return t + QStringLiteral(" (ID = ") + QString::number(ID) + QLatin1Char(')');
}
