// The tokens of the two GIS MT clients: their life, their rows, the replies
// of the services, the masking of secrets; and the cash client's own token
// request and renewal of the tokens of all head enterprises.
#include "marking/GisMTTokens.h"
#include "core/OutsideText.h"

#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/StrUtils.h"
#include "datamodule/LookupSql.h"
#include "db/znDBUnify.h"
#include "marking/GisMTCash.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/Signer.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/SettingsCatalog.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QRegularExpression>
#include <cmath>

namespace {

// A member as its text: a string's value, a number as written.
QString memberText(const TJson& Object, const char* Member)
{
    // A missing member and an empty string give the same empty text, so callers test only for
    // emptiness.
    if (!Object.is_object() || !Object.contains(Member))
        return QString();
    const TJson& v = Object[Member];
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>()).trimmed();
    return QString::fromStdString(JsonNumberText(v));
}

// The "exp" of a JWT (seconds since 1970, UTC); 0 when the token is none.
int64_t jwtExpiry(const QString& Token)
{
    // A signed token has three parts separated by dots, and the claims are in the middle one,
    // base64url without padding. Anything of another shape is treated as an opaque token with no
    // known expiry.
    const QStringList parts = Token.split(u'.');
    if (parts.size() != 3)
        return 0;
    const auto payload = QByteArray::fromBase64Encoding(parts[1].toLatin1(),
                                                        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    if (!payload)
        return 0;
    try {
        const TJson j = JsonParse(*payload);
        bool ok = false;
        // Only whole-number text is accepted; a missing, fractional or non-numeric "exp" ends as
        // 0, which the caller reads as unknown.
        const int64_t exp = memberText(j, "exp").toLongLong(&ok);
        return ok ? exp : 0;
    } catch (const EJsonError&) {
        return 0;
    }
}

}  // namespace

// Tries the sources of the lifetime in order: the reply's expiry date, its "expires_in", the
// token's own "exp", then the default number of hours. The first usable one wins.
int64_t GisMTTokenSeconds(const TJson& Reply, const char* ExpireMember, const QString& Token, TDateTime ReplyTime)
{
    const QString expire = memberText(Reply, ExpireMember);
    if (!expire.isEmpty()) {
        const TDateTime d = StrToDateTimeProtected(expire);
        // Dates count in days, so the difference is scaled by 86400: an expiry half a day after
        // the reply gives 43200 seconds. A date already past gives a negative number, which is
        // returned as it is.
        if (d != 0)
            return std::llround((d - ReplyTime) * 86400.0);
    }
    bool ok = false;
    const int64_t in = memberText(Reply, "expires_in").toLongLong(&ok);
    if (ok && in > 0)
        return in;
    // "exp" is an absolute UTC time, so the current epoch time is subtracted to get the seconds
    // left.
    if (const int64_t exp = jwtExpiry(Token))
        return exp - QDateTime::currentSecsSinceEpoch();
    return int64_t(kGisMTDefaultTokenHours) * 3600;
}

// Keeps one row per organisation and token type: a second store for the same pair overwrites the
// first. The lifetime is passed in seconds and added to the server's current time, so both dates
// follow the database clock and not that of the workstation. The token is enciphered before it is
// written.
void StoreGisMTToken(TFbDatabase* DB, int64_t ID_ORGS, const QString& Token, const QString& Type, int64_t Seconds)
{
    LkExec(DB, nullptr,
           QStringLiteral("update or insert into orgs_tokens (id_orgs,token,token_type,dt_start,dt_end)\r\n"
                          "values (:id_orgs,:token,:token_type,current_timestamp,"
                          "dateadd(cast(:secs as bigint) second to current_timestamp))\r\n"
                          "matching(ID_ORGS,TOKEN_TYPE)"),
           {{QStringLiteral("id_orgs"), LkIdOrNull(ID_ORGS)},
            {QStringLiteral("token"), Variant(EncipherStoredSecret(Token))},
            {QStringLiteral("token_type"), Variant(Type)},
            {QStringLiteral("secs"), Variant(Seconds)}});
}

// Returns the token in plain text and, on the way, rewrites a stored value that is not in the form
// enciphering gives now.
QString GisMTStoredToken(TFbDatabase* DB, const QString& Stored)
{
    const QString token = DecipherStoredSecret(Stored);
    if (token.isEmpty())
        return token;
    const QString enciphered = EncipherStoredSecret(token);
    // Equal text means the row already has the current form and needs no update. The update finds
    // its row by the old stored value, since the organisation is not known here.
    if (enciphered != Stored)
        try {
            LkExec(DB, nullptr, QStringLiteral("update orgs_tokens set token = :enc where token = :stored"),
                   {{QStringLiteral("enc"), Variant(enciphered)}, {QStringLiteral("stored"), Variant(Stored)}});
        } catch (const Exception& e) {
            // A failed rewrite is only logged, because the token itself was read and the caller
            // can use it.
            TLogFile(QStringLiteral("GISMT_TOKENS"), false, int64_t(10000000))
                .AddStr(QStringLiteral("Токен не перезаписан в зашифрованном виде: ") + e.Message());
        }
    return token;
}

// Text that does not parse and valid JSON that is not an object both come back as a null value, so
// one is_object test covers both.
TJson GisMTParseObject(const QString& Reply)
{
    try {
        TJson j = JsonParse(Reply.toUtf8());
        if (j.is_object())
            return j;
    } catch (const EJsonError&) {
    }
    return TJson();
}

QString GisMTString(const TJson& Object, const char* Member)
{
    // Takes strings only and does not trim them; a number under the same name gives empty text,
    // unlike in memberText.
    if (!Object.is_object() || !Object.contains(Member) || !Object[Member].is_string())
        return QString();
    return QString::fromStdString(Object[Member].get<std::string>());
}

QString MaskGisMTSecrets(const QString& Line)
{
    // The first and third groups keep the member name and the quotes, so the JSON stays readable:
    // {"token":"abc"} becomes {"token":"***"}. The middle group steps over escaped quotes, so a
    // value containing \" is masked to its real end.
    static const QRegularExpression json(QStringLiteral(
        "(\"(?:data|uuidToken|access_token|token|unitedToken)\"\\s*:\\s*\")((?:[^\"\\\\]|\\\\.)*)(\")"));
    // The value runs to a comma or the end of the line: "X-API-KEY: abc, x" becomes "X-API-KEY:
    // ***, x".
    static const QRegularExpression header(QStringLiteral("((?:X-API-KEY|Authorization)\\s*[:=]\\s*)([^\\r\\n,]*)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out = MdlpClient::MaskSecrets(Line);
    out.replace(json, QStringLiteral("\\1***\\3"));
    out.replace(header, QStringLiteral("\\1***"));
    return out;
}

// ---- the cash client's token

QString TGisMTCashUtils::ServiceAddress()
{
    // The workstation's setting wins over the built-in address. The closing slash is added because
    // callers append a relative path directly.
    TAppIniFile* local = Env().Local;
    QString base = local ? local->GisMTServiceAddress().trimmed() : QString();
    if (base.isEmpty())
        base = QString::fromLatin1(kServiceAddress);
    if (!base.endsWith(u'/'))
        base += u'/';
    return base;
}

// The workstation's own thumbprint comes first, then the one shared through the database settings.
// Empty means there is no certificate, which the renewal takes as a reason to skip the
// organisation.
QString TGisMTCashUtils::ThumbPrint(int64_t ID_ORG)
{
    const TGisMTCashEnv& env = Env();
    QString t = env.Local ? env.Local->GetMDLPThumbPrint(ID_ORG).trimmed() : QString();
    if (t.isEmpty() && env.Ini)
        t = env.Ini->GetMDLPThumbPrint(ID_ORG).trimmed();
    return t;
}

void TGisMTCashUtils::CreateToken(int64_t ID_ORG, QString& Token, TDateTime& ExpireDate)
{
    int64_t seconds = 0;
    createToken(ID_ORG, Token, ExpireDate, seconds);
}

// Signs the organisation's INN with its certificate, sends the signature to the service and takes
// the token from the reply. Nothing is stored here; that is left to the caller. Each failed step
// throws, and since the outputs are cleared first and set last, a failure leaves them empty.
void TGisMTCashUtils::createToken(int64_t ID_ORG, QString& Token, TDateTime& ExpireDate, int64_t& Seconds)
{
    Token.clear();
    ExpireDate = 0;
    Seconds = 0;
    const TGisMTCashEnv& env = Env();
    if (!env.DB)
        throw EGISMT(QStringLiteral("Не проинициализирован модуль DM (CreateToken)"));
    const auto rows = LkRows(env.DB, nullptr, QStringLiteral("select * from orgs where id = :id"),
                             {{QStringLiteral("id"), Variant(ID_ORG)}}, 1);
    if (rows.empty())
        throw EGISMT(QStringLiteral("Контрагент ") + QString::number(ID_ORG) +
                     QStringLiteral(" не найден в нашей базе (CreateToken)"));
    const QString inn = LkStr(rows.front()[QStringLiteral("INN")]).trimmed();
    if (inn.isEmpty())
        throw EGISMT(QStringLiteral("Контрагент ") + QString::number(ID_ORG) +
                     QStringLiteral(" не имеет ИНН (GisMT.CreateToken)"));
    const QString thumb = ThumbPrint(ID_ORG);
    if (thumb.isEmpty())
        throw EGISMT(QStringLiteral("Не указан отпечаток ключа сертификата для данного рабочего места (либо общий для "
                                    "всех рабочих мест в этой базе (CreateToken)"));
    TCertificateSigner signer;
    const QString signature = signer.SignBase64(thumb, inn.toUtf8());
    TJson body = TJson::object();
    body["data"] = signature.toStdString();
    const QString reply = HTTPMethod(QStringLiteral("?"), QString(),
                                     ServiceAddress() + QStringLiteral("api/v3/true-api/auth/permissive-access"),
                                     QString::fromUtf8(JsonWriteBytes(body)));
    // Taken straight after the reply, as the lifetime is counted from this moment.
    const TDateTime replyTime = Now();
    const TJson j = GisMTParseObject(reply);
    // The reply may hold a token even when its shape is unexpected, so it is masked before it goes
    // into the message.
    if (!j.is_object())
        throw EGISMT(QStringLiteral("Неожиданный ответ на запрос токена: ") + OutsideTextForMessage(MaskGisMTSecrets(reply)) +
                     QStringLiteral(" (GisMTUtils.CreateToken)"));
    const QString token = GisMTString(j, "access_token").trimmed();
    if (token.isEmpty())
        throw EGISMT(QStringLiteral("Неожиданный ответ на запрос токена: ") + OutsideTextForMessage(MaskGisMTSecrets(reply)) +
                     QStringLiteral(" (MDLPCreateToken)"));
    Seconds = GisMTTokenSeconds(j, "expire_date", token, replyTime);
    Token = token;
    // Seconds go back to days here: a lifetime of 43200 seconds adds 0.5.
    ExpireDate = replyTime + double(Seconds) / 86400.0;
}

// The frame shared by token renewals: it takes a lock, finds the head enterprises, calls Renew for
// each and ends with the line built by Closing. Renew raises the three counters itself. Errors
// derived from std::exception do not leave this function; their text becomes part of the returned
// report.
QString GisMTRefreshAllTokens(const QString& Name, const QString& FailurePrefix,
                   const std::function<void(int64_t ID, int& Found, int& Checked, int& Made)>& Renew,
                   const std::function<QString(int Heads, int Found, int Checked, int Made)>& Closing)
{
    QString result;
    std::unique_ptr<TLogFile> log;
    try {
        // Logging is optional: if the log cannot be opened or written, the renewal goes on without
        // it.
        log = std::make_unique<TLogFile>(Name, int64_t(10000000));
    } catch (...) {
    }
    const auto writeLog = [&](const QString& Line) {
        if (log) {
            try {
                log->AddStr(MaskGisMTSecrets(Line));
            } catch (...) {
            }
        }
    };
    TFbDatabase* db = TGisMTCashUtils::Env().DB;
    bool locked = false;
    try {
        if (!db)
            throw EGISMT(QStringLiteral("Не проинициализирован модуль DM (RefreshAllTokens)"));
        // The lock goes by Name, so two runs of the same renewal exclude each other while renewals
        // with different names do not.
        if (!TDBUnify::LockParam(db, Name))
            throw EGISMT(QStringLiteral("Процедура RefreshAllTokens уже идет"));
        // Set only once the lock is held, so a run that was refused does not release the lock of
        // the one in progress.
        locked = true;
        // A head is a storage organisation that is named as parent by some organisation and has no
        // parent other than itself. With ID 5, a parent of 5 or null passes the nullif test, while
        // a parent of 7 does not.
        const auto heads = LkRows(db, nullptr,
                                  QStringLiteral("select * from orgs where is_storage = 1 and nullif(ID_PARENT_ORG,ID) is "
                                                 "null  and id in (select distinct id_parent_org from orgs where "
                                                 "id_parent_org is not null)"));
        int found = 0, checked = 0, made = 0;
        for (const TLkRow& row : heads) {
            const int64_t id = LkInt64(row[QStringLiteral("ID")]);
            // Caught per organisation, so one failed certificate or request does not keep the rest
            // from being renewed.
            try {
                Renew(id, found, checked, made);
            } catch (const std::exception& e) {
                const QString line = FailurePrefix + QString::number(id) + QStringLiteral(": ") +
                                     MaskGisMTSecrets(QString::fromUtf8(e.what()));
                AddString(result, line, QStringLiteral("\r\n"));
                writeLog(line);
            }
        }
        AddString(result, Closing(int(heads.size()), found, checked, made), QStringLiteral("\r\n"));
        // Works on a copy, because replace changes the string in place and the caller's report
        // must keep its line breaks.
        writeLog(QString(result).replace(QStringLiteral("\r\n"), QStringLiteral(", ")));
    } catch (const std::exception& e) {
        AddString(result, QString::fromUtf8(e.what()), QStringLiteral("\r\n"));
        writeLog(QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what()));
    }
    if (locked) {
        try {
            TDBUnify::UnLockparam(db, Name, false);
        } catch (...) {
        }
    }
    return result;
}


QString TGisMTCashUtils::RefreshAllTokens()
{
    return GisMTRefreshAllTokens(
        QStringLiteral("GISMT_CASH_REFRESHALLTOKENS"), QStringLiteral("Ошибка генерации токена для "),
        [](int64_t ID, int& Found, int& Checked, int& Made) {
            // Organisations without a thumbprint are passed over silently and are not counted as
            // found.
            if (ThumbPrint(ID).isEmpty())
                return;
            ++Found;
            TFbDatabase* db = Env().DB;
            const QString old = GetToken(ID);
            // Renewed when none is valid or the valid one ends within 48 hours.
            bool needed = old.isEmpty();
            // A token ending in 47 hours is renewed, one ending in 49 hours is kept. The row is
            // looked up by both the plain and the enciphered token, as it may be stored either
            // way; a row without an end date does not ask for renewal.
            if (!needed)
                needed = !LkValue(db, nullptr,
                                  QStringLiteral("select first 1 1 from orgs_tokens where token in (:token, :enc) and "
                                                 "token_type = :token_type and dt_end is not null and "
                                                 "dt_end < dateadd(48 hour to current_timestamp)"),
                                  {{QStringLiteral("token"), Variant(old)},
                                   {QStringLiteral("enc"), Variant(EncipherStoredSecret(old))},
                                   {QStringLiteral("token_type"), Variant(QStringLiteral("GISMT_CASH"))}})
                              .IsNull();
            if (!needed)
                return;
            QString token;
            TDateTime expire = 0;
            int64_t seconds = 0;
            createToken(ID, token, expire, seconds);
            // Reached only if the request succeeded, so organisations with a token still good for
            // long, or with a failed request, are missing from this count.
            ++Checked;
            // The service may return the token already in use; then nothing is written and it does
            // not count as made.
            if (!token.isEmpty() && token != old) {
                StoreGisMTToken(db, ID, token, QStringLiteral("GISMT_CASH"), seconds);
                ++Made;
            }
        },
        [](int Heads, int Found, int Checked, int Made) {
            // For example, 5/3/2/1 means five heads, three with a thumbprint, two tokens requested
            // successfully and one new token stored.
            return QStringLiteral("Найдено головных предприятий/Найдено ЭЦП/Проверено/сгенерировано токенов: ") +
                   QString::number(Heads) + u'/' + QString::number(Found) + u'/' + QString::number(Checked) + u'/' +
                   QString::number(Made);
        });
}
