/*
 * Supports the administration of GIS MT: it converts lock periods to and from dialog values,
 * stores and tests tokens, and checks marks by hand. In a hand check GisMTQueryMark splits the
 * text into marks, sends them by the chosen method and passes the flat list of names and values to
 * GisMTQueryMarkRows, which uses one TRowBuilder per mark to append display rows. The token
 * functions raise their errors, while GisMTQueryMark catches them and writes them to its log. The
 * lock and row functions receive the current time as an argument and do not read the clock.
 */
#include "marking/GisMTAdmin.h"

#include "core/Encoding.h"
#include "core/Parsers.h"
#include "core/StrUtils.h"
#include "datamodule/GisMtCodes.h"
#include "datamodule/LookupSql.h"
#include "marking/GisMTCash.h"
#include "marking/GisMTClient.h"
#include "settings/SettingsCatalog.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <cmath>

// ---- locks

TGisMTLockDialog GisMTLockDialogOf(TDateTime LockedDT, TDateTime LockedDTTo)
{
    // A zero date stands for "none". A lock without an end therefore gives Locked with 0 hours and
    // 0 minutes, which GisMTApplyLockDialog reads back as a lock without an end.
    TGisMTLockDialog d;
    d.Locked = LockedDT != 0;
    if (LockedDT != 0 && LockedDTTo != 0) {
        // TDateTime counts days, hence 1440 minutes per unit. Rounding is needed because the
        // difference is a binary fraction: 100 minutes may come out as 99.9999, and cutting it
        // would lose a minute. 100 then splits into 1 hour and 40 minutes.
        const int64_t minutes = std::llround((LockedDTTo - LockedDT) * 1440.0);
        d.Hours = int(minutes / 60);
        d.Minutes = int(minutes % 60);
    }
    return d;
}

// The old LockedDT takes part in the decision. A ticked box locks, and so does a period entered
// without the tick when nothing was locked before. If a lock existed and the box was cleared, the
// lock is removed even though its hours and minutes are still filled in.
void GisMTApplyLockDialog(const TGisMTLockDialog& Dialog, TDateTime Now, TDateTime& LockedDT, TDateTime& LockedDTTo)
{
    const bool period = Dialog.Hours != 0 || Dialog.Minutes != 0;
    if (!Dialog.Locked && !period) {
        LockedDT = 0;
        LockedDTTo = 0;
    } else if (Dialog.Locked || LockedDT == 0) {
        // An existing start is kept, so the period counts from the original lock and not from the
        // edit: locked at 10:00 and changed at 11:00 to 2 hours, it ends at 12:00.
        if (LockedDT == 0)
            LockedDT = Now;
        // 1 hour 30 minutes is 90 / 1440 = 0.0625 of a day. Without a period the end is 0, a lock
        // that has no end.
        LockedDTTo = period ? LockedDT + (Dialog.Minutes + 60.0 * Dialog.Hours) / 1440.0 : 0;
    } else {
        LockedDT = 0;
        LockedDTTo = 0;
    }
}

// With AllLocks any existing lock qualifies, one set by hand included. Otherwise AutoLock alone
// decides and LockedDT is not looked at.
bool GisMTUnlockedByUnlockAll(bool AllLocks, TDateTime LockedDT, bool AutoLock)
{
    return AllLocks ? LockedDT != 0 : AutoLock;
}

// ---- tokens

QString GisMTTokenTypeOfItem(int Item) { return Item == 0 ? QStringLiteral("GISMT_TOKEN") : QStringLiteral("GISMT_CASH"); }

// Any type other than GISMT_TOKEN, an empty one included, maps to item 1.
int GisMTItemOfTokenType(const QString& Type) { return Type == QLatin1String("GISMT_TOKEN") ? 0 : 1; }

QStringList GisMTTokenTypeCaptions()
{
    // The order is bound to the item numbers of the two functions above: 0 is GISMT_TOKEN, 1 is
    // GISMT_CASH.
    return {QStringLiteral("Динамический токен для ГИС МТ"),
            QStringLiteral("Постоянный токен ГИС МТ для разрешительного режима")};
}

// The ID_ORGS parameter exists in the text only for a non-zero organisation, so the caller may
// bind it only then. With 0 the tokens of all organisations are listed.
QString GisMTTokensSQL(int64_t ID_ORGS)
{
    QString sql = QStringLiteral("select a.*,(select name from orgs where id = a.id_orgs) as name_org from orgs_tokens a");
    if (ID_ORGS != 0)
        sql += QStringLiteral(" where id_orgs =:ID_ORGS");
    return sql;
}

// Checks come first and the write last, so a refused token leaves the table unchanged. Gives the
// id of the stored row, which the caller needs after adding a new one.
int64_t GisMTSaveToken(TFbDatabase* DB, int64_t ID, const QString& Token, const QString& Type, int64_t ID_ORGS,
                       TDateTime Start, TDateTime End)
{
    if (Token.trimmed().isEmpty())
        throw EGISMT(QStringLiteral("Необходимо указать токен"));
    // The lookups take one row per organisation and type: a second one
    // typed in by hand would make the choice between them a matter of chance.
    const Variant other = LkValue(DB, nullptr,
                                  QStringLiteral("select first 1 id from orgs_tokens where token_type = :t and "
                                                 "id_orgs is not distinct from :o and id is distinct from :id"),
                                  {{QStringLiteral("t"), Variant(Type)},
                                   {QStringLiteral("o"), LkIdOrNull(ID_ORGS)},
                                   {QStringLiteral("id"), LkIdOrNull(ID)}});
    // The query compares with "is not distinct from", which treats two nulls as equal, so tokens
    // without an organisation are also limited to one per type. The row being edited is excluded
    // by its id; a null id excludes none.
    if (!other.IsNull())
        throw EGISMT(QStringLiteral("Токен этого типа для организации уже есть"));
    // Zero is a real date in TDateTime (30 December 1899), so an unset limit has to be stored as
    // null.
    const auto dt = [](TDateTime D) { return D == 0 ? Variant::Null() : Variant::FromDateTime(D); };
    // An existing id updates its row, any other adds one. The token is trimmed and enciphered
    // before it reaches the table, so a reader of the column has to decipher it.
    return LkInt64(LkExec(DB, nullptr,
                          QStringLiteral("update or insert into orgs_tokens(id,token,token_type,id_orgs,dt_start,dt_end) "
                                         "values (:id,:token,:token_type,:ID_ORGS,:dt_start,:dt_end) matching(id) "
                                         "returning(id)"),
                          {{QStringLiteral("id"), LkIdOrNull(ID)},
                           {QStringLiteral("token"), Variant(EncipherStoredSecret(Token.trimmed()))},
                           {QStringLiteral("token_type"), Variant(Type)},
                           {QStringLiteral("ID_ORGS"), LkIdOrNull(ID_ORGS)},
                           {QStringLiteral("dt_start"), dt(Start)},
                           {QStringLiteral("dt_end"), dt(End)}}));
}

// Success is the returned text and failure is an exception; there is no third outcome. A
// GISMT_CASH token passes when it yields a non-empty host list, and every other type is tried with
// a document request.
QString GisMTTestToken(const QString& Type, const QString& Token)
{
    if (Type == QLatin1String("GISMT_CASH")) {
        if (TGisMTCashUtils::GetHostList(Token).isEmpty())
            throw EGISMT(QStringLiteral("Ошибка проверки: возвращен неверный результат"));
    } else {
        // The answer is dropped: the test is whether the request with this token completes without
        // an exception.
        GisMTClient().HTTPMethod(Token, QStringLiteral("doc/list?pg=lp"), QString());
    }
    return QStringLiteral("Проверка прошла успешно");
}

// ---- the hand check

QString BoolToYesNoText(const QString& Text)
{
    // Text that is neither "true" nor "false", the empty one included, is passed on unchanged, so
    // an unexpected answer stays visible in the row.
    if (Text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Да");
    if (Text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Нет");
    return Text;
}

namespace {

// Reads one mark's values from the flat result, where the mark with index 0 has the prefix
// "mark0.", so raw("cis") looks up "mark0.cis". It holds references to the result and to the row
// list, and so must not outlive either.
class TRowBuilder {
public:
    TRowBuilder(const TStringList& Result, int Index, QList<TGisMTMarkRow>& Rows)
        : m_result(Result), m_prefix(QStringLiteral("mark") + QString::number(Index) + u'.'), m_rows(Rows)
    {
    }
    QString raw(const QString& X) const { return m_result.Values(m_prefix + X); }
    QString unquoted(const QString& X) const { return UnquoteString(raw(X)); }
    // The element's value, else the top-level one.
    QString unquotedOrTop(const QString& X) const
    {
        // Emptiness is tested after unquoting. The top-level value is looked up without the
        // "markN." prefix and is shared by all marks of the answer.
        const QString v = unquoted(X);
        return v.isEmpty() ? UnquoteString(m_result.Values(X)) : v;
    }
    bool truth(const QString& X) const { return StrToBoolProtected(unquoted(X)); }
    // Name and Text are UTF-8 literals since they may hold Cyrillic. The Member arguments below
    // are read as Latin-1 and so must stay plain ASCII.
    void add(const char* Name, const char* Text, const QString& Value, std::optional<QString> Comments = std::nullopt)
    {
        m_rows.append({QString::fromUtf8(Name), QString::fromUtf8(Text), Value, std::move(Comments)});
    }
    // A yes/no row with its comment when the value is When.
    void yesNo(const char* Name, const char* Member, const char* Text, bool When, const char* Comment)
    {
        // When is the value worth a warning: true for "isblocked", false for "valid". So "valid" =
        // false shows "Нет" with its comment, and true shows "Да" without one.
        const QString m = QString::fromLatin1(Member);
        add(Name, Text, BoolToYesNoText(unquoted(m)),
            truth(m) == When ? std::optional<QString>(QString::fromUtf8(Comment)) : std::nullopt);
    }
    void errorCode(const char* Name, const char* Member)
    {
        const QString v = raw(QString::fromLatin1(Member));
        // A missing code gets no comment. A present one is always explained, 0 included, and text
        // that is not a number is looked up as 0 because toInt() gives 0 for it.
        add(Name, "Код ошибки", v,
            v.isEmpty() ? std::nullopt
                        : std::optional<QString>(TGisMTCashUtils::GetErrorMessage(v.trimmed().toInt())));
    }
    void ogvs()
    {
        const QString v = raw(QStringLiteral("ogvs"));
        std::optional<QString> names;
        if (!v.isEmpty()) {
            QStringList l;
            // The list arrives as raw text such as ["a","b"]. The brackets are cut first, then
            // each part is trimmed and unquoted, so "a" and "b" are looked up separately. The row
            // shows the raw text as its value and the names as its comment.
            QString list = v;
            if (list.startsWith(u'[') && list.endsWith(u']'))
                list = list.mid(1, list.size() - 2);
            for (const QString& item : list.split(u','))
                l << TGisMTUtils::GetName(TGisMTUtils::OgvTypes(), UnquoteString(item.trimmed()), false);
            names = l.join(QStringLiteral(", "));
        }
        add("ogvs", "Органы государственной власти, установившие блокировку", v, names);
    }
    static std::optional<QString> orNotFound(const QString& V, const char* Text)
    {
        // The comment appears just when the value is missing; a present value needs none.
        return V.isEmpty() ? std::optional<QString>(QString::fromUtf8(Text)) : std::nullopt;
    }

private:
    const TStringList& m_result;
    QString m_prefix;
    QList<TGisMTMarkRow>& m_rows;
};

// Rows appear in the order of the calls. Most are added even when the value is empty, so the
// reader sees what the answer lacked; the error text and the two prices are left out when absent.
void onlineRows(TRowBuilder& b, TDateTime Now)
{
    b.add("cis", "Марка", b.unquoted("cis"));
    b.errorCode("errorcode", "errorcode");
    if (const QString m = b.unquoted("message"); !m.isEmpty())
        b.add("message", "Текст ошибки", m);
    b.yesNo("isblocked", "isblocked", "Признак того, что розничная продажа продукции заблокирована по решению ОГВ", true,
            "Продажа заблокирована!");
    b.ogvs();
    const QString expire = b.unquoted("expiredate");
    std::optional<QString> expireNote;
    // -1 marks text that is no date and must be tested first, since it is also less than Now and
    // would read as expired. The remaining days are cut to a whole number, so 7.9 days still give
    // the warning and 8.0 do not.
    const TDateTime e = StrToDateTimeProtected(expire, -1);
    if (e == -1)
        expireNote = QStringLiteral("Не распознано значение строки");
    else if (e < Now)
        expireNote = QStringLiteral("Просрочено!");
    else if (int64_t(e - Now) <= 7)
        expireNote = QStringLiteral("Подходит срок годности!");
    b.add("expiredate", "Дата и время истечения срока годности", expire, expireNote);
    b.yesNo("valid", "valid", "Проверка валидности структуры КМ", false, "Структура не валидная");
    b.yesNo("verified", "verified", "Проверка валидности структуры КМ", false,
            "Проверка крипто-подписи завершилась с ошибкой");
    b.yesNo("found", "found", "Признак наличия кода", false, "Код не найден в базе данных");
    b.yesNo("realizable", "realizable", "Признак ввода в оборот", false, "КИ в статусе, отличном от \"В обороте\"");
    b.yesNo("sold", "sold", "Признак вывода из оборота", true, "Товар выведен из оборота");
    b.yesNo("utilised", "utilised", "Признак нанесения КИ на упаковку", false, "Не нанесен");
    const QString produced = b.unquoted("productiondate");
    b.add("productiondate", "Дата и время производства", produced,
          StrToDateTimeProtected(produced, -1) == -1 ? std::optional<QString>(QStringLiteral("Не распознано значение строки"))
                                                     : std::nullopt);
    b.yesNo("isowner", "isowner",
            "Признак, определяющий что запрос направлен владельцем кода (определяется по аутентификационному токену)",
            false, "КМ не принадлежит участнику, который направил запрос");
    b.yesNo("grayzone", "grayzone", "Признак принадлежности продукции к «серой зоне»", true,
            "Принадлежит к \"серой зоне\"");
    b.yesNo("istracking", "istracking", "Признак контроля прослеживаемости в товарной группе", false,
            "Контроль прослеживаемости в товарной группе для данного КМ выключен");
    const QString package = b.unquoted("packagetype");
    b.add("packagetype", "Упаковка", package, TGisMTUtils::GetName(TGisMTUtils::PackageTypes(), package, false));
    // Brackets are stripped separately at each end, so "[1,3]" and "1,3" read the same. Each
    // number gives a "code: name" pair, and the pairs are joined into the comment.
    QString groups = b.raw("groupids");
    if (groups.startsWith(u'['))
        groups.remove(0, 1);
    if (groups.endsWith(u']'))
        groups.chop(1);
    QStringList named;
    // Skipping empty parts matters for "[]": otherwise the empty text would convert to 0 and be
    // looked up as a group.
    for (const QString& item : groups.split(u',', Qt::SkipEmptyParts)) {
        const int n = item.trimmed().toInt();
        named << TGisMTUtils::GetCode(TGisMTUtils::ProductGroups(), n, false) + QStringLiteral(": ") +
                     TGisMTUtils::GetName(TGisMTUtils::ProductGroups(), n, false);
    }
    b.add("groupids", "Группы", groups, named.join(QStringLiteral(", ")));
    b.add("producerinn", "ИНН производителя", b.unquoted("producerinn"));
    const QString gtin = b.unquoted("gtin");
    b.add("gtin", "GTIN марки", gtin, TRowBuilder::orNotFound(gtin, "Не извлекается GTIN"));
    const QString print = b.unquoted("printview");
    b.add("printview", "КМ без крипто-подписи", print, TRowBuilder::orNotFound(print, "Не извлекается КМ"));
    b.add("productWeight", "Переменный вес продукции (в граммах)", b.unquoted("productweight"));
    b.add("prVetDocument", "Производственный ветеринарный сопроводительный документ", b.unquoted("prvetdocument"));
    b.add("InnerUnitCount", "Кол-во единиц товара в упаковке/Фактический объем/Фактический вес",
          b.unquoted("innerunitcount"));
    b.add("SoldUnitCount", "Счетчик проданного и возвращенного товара", b.unquoted("soldunitcount"));
    b.add("parent", "КИ агрегата", b.unquoted("parent"));
    if (const QString v = b.unquoted("mrp"); !v.isEmpty())
        b.add("mrp", "Макс.розничная цена (коп.)", v);
    if (const QString v = b.unquoted("srp"); !v.isEmpty())
        b.add("srp", "Минимальная из возможных единых минимальных цен(коп.)", v);
}

// Some values may stand once for the whole answer instead of at each mark, so version, request
// time, request id and instance fall back to the top level. The error text comes from
// "description" here, though its row is named "message" as in the online case.
void offlineRows(TRowBuilder& b)
{
    b.add("cis", "Марка(СГТИН)", b.unquoted("cis"));
    b.errorCode("code", "code");
    b.add("message", "Текст ошибки", b.unquoted("description"));
    b.yesNo("isBlocked", "isBlocked", "Признак того, что розничная продажа продукции заблокирована по решению ОГВ", true,
            "Продажа заблокирована!");
    b.ogvs();
    b.yesNo("isGreyGtin", "isGreyGtin", "Признак принадлежности продукции к «серой зоне»", true,
            "Принадлежит к \"серой зоне\"");
    b.add("version", "Версия базы \"черного списка\", на которой выполнялась проверка КИ", b.unquotedOrTop("version"));
    const QString print = b.unquoted("printview");
    b.add("printview", "КИ", print, TRowBuilder::orNotFound(print, "Не извлекается КИ"));
    const QString ts = b.unquotedOrTop("reqtimestamp");
    // Stays in place only when the time is missing; otherwise it is replaced by the readable date.
    std::optional<QString> when = QStringLiteral("Не найдено");
    if (!ts.isEmpty()) {
        // The value is milliseconds since 1970 in UTC, shown in the workstation's time zone:
        // 1700000000000 is 14 November 2023, 22:13:20 UTC.
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(ts.trimmed().toLongLong(), Qt::UTC).toLocalTime();
        when = DateTimeToStr(QDateTimeToDateTime(t));
    }
    b.add("reqtimestamp", "Дата/вр. запроса", ts, when);
    const QString id = b.unquotedOrTop("reqid");
    b.add("reqid", "ID запроса", id, TRowBuilder::orNotFound(id, "Не найдено"));
    const QString inst = b.unquotedOrTop("inst");
    b.add("inst", "Идентификатор экземпляра СПО \"Локальный модуль \"Честный знак\"", inst,
          TRowBuilder::orNotFound(inst, "Не найдено"));
    const QString gtin = b.unquoted("gtin");
    b.add("gtin", "ГТИН", gtin, TRowBuilder::orNotFound(gtin, "Не удалось извлечь"));
}

}  // namespace

// The layout follows the "Offline" flag of the answer, not the method that was asked, so a result
// without the flag is shown as online. A missing or unreadable "marks_count" converts to 0 and
// gives no rows. Rows of several marks follow each other in one list.
QList<TGisMTMarkRow> GisMTQueryMarkRows(const TStringList& Result, TDateTime Now)
{
    QList<TGisMTMarkRow> rows;
    const bool offline = Result.Values(QStringLiteral("Offline")) == QLatin1String("1");
    const int count = Result.Values(QStringLiteral("marks_count")).toInt();
    for (int i = 0; i < count; ++i) {
        TRowBuilder b(Result, i, rows);
        if (offline)
            offlineRows(b);
        else
            onlineRows(b, Now);
    }
    return rows;
}

// Failures derived from std::exception do not leave this function: Ok stays false, and Log keeps
// all that was written up to the failure. Callers must therefore test Ok instead of expecting an
// exception.
TGisMTQueryMarkResult GisMTQueryMark(const QString& Text, const QString& EncodeSymbols, int Method, int64_t ID_ORG)
{
    TGisMTQueryMarkResult r;
    try {
        if (Text.trimmed().isEmpty())
            throw EGISMT(QStringLiteral("Не указана марка"));
        r.Log << QStringLiteral("Марка: ") + Text;
        QString all = Text;
        for (int i = 1; i <= EncodeSymbols.size(); ++i)
            all = EscapeCharsAsUnicode(all, EncodeSymbols.left(i));
        QStringList marks;
        // One text may hold several marks separated by "|". Empty parts are kept, so "a||b" gives
        // three entries with an empty one in the middle.
        for (const QString& m : all.split(u'|'))
            marks << m.trimmed();
        // For the log only: the queries below are given the separate marks, not this corrected
        // text.
        if (Method != gcmESM)
            r.Log << QStringLiteral("Скорректированная марка: ") + TGisMTCashUtils::CheckMarkData(all);
        r.Log << QString();
        QElapsedTimer timer;
        timer.start();
        QString source;
        TStringList result;
        if (Method == gcmOnline) {
            // The token comes first because both the host check and the query need it. This is the
            // only method that uses ID_ORG.
            const QString token = TGisMTCashUtils::GetToken(ID_ORG);
            TGisMTCashUtils::CheckHosts(token, false, false);
            TGisMTCashUtils::QueryMarkInfo(token, marks, source, result);
        } else if (Method == gcmOffline) {
            TGisMTCashUtils::QueryMarkInfoOffline(marks, source, result);
        } else {
            // Any Method other than gcmOnline and gcmOffline ends up here.
            TGisMTCashUtils::QueryMarkInfoESM(marks, source, result);
        }
        // The raw answer is logged before the rows are built, so it is still there to read if
        // building them fails.
        r.Log << QStringLiteral("Текст ответа: ") + source << QString();
        for (int i = 0; i < result.Count(); ++i)
            r.Log << result.Names(i) + QStringLiteral(" : ") + result.ValueFromIndex(i);
        // In milliseconds. The timer started before the token was obtained, so an online check
        // includes that step and the host check.
        r.Log << QString() << QStringLiteral("Завершено за : ") + QString::number(timer.elapsed());
        r.Rows = GisMTQueryMarkRows(result, Now());
        // Set last, so true means that the rows were built as well.
        r.Ok = true;
    } catch (const EGISMT_HARD& e) {
        // Caught ahead of the general handler, so that the log gets FullMessage() and not just
        // what().
        r.Log << QStringLiteral("Ошибка обращения к серверам: ") + e.FullMessage();
    } catch (const std::exception& e) {
        // The empty-mark error raised at the top also arrives here and is logged with the same
        // prefix, although no server was contacted.
        r.Log << QStringLiteral("Ошибка обращения к серверам: ") + QString::fromUtf8(e.what());
    }
    return r;
}
