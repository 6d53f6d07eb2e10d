// The shop's offline module (initialisation with a token, its status with
// every member explained) and the information of the workstation's ESM module.
#include "core/ErrorHandler.h"
#include "core/OutsideText.h"
#include "datamodule/LookupHooks.h"
#include "datamodule/OrgLookups.h"
#include "core/LogFile.h"
#include "core/StrUtils.h"
#include "core/DateTime.h"
#include "marking/GisMTCash.h"
#include "marking/GisMTTokens.h"

#include <QDateTime>
#include <QMutexLocker>

namespace {

// The Basic authorisation of the offline module; the address checked first.
QStringList offlineHeaders()
{
    if (TGisMTCashUtils::GetOfflineAddress().isEmpty())
        throw EGISMT(QStringLiteral("Не определен адрес оффлайн-модуля Честного Знака"));
    QString login = TGisMTCashUtils::GetOfflineLoginAndPassword();
    if (login.isEmpty())
        throw EGISMT(QStringLiteral("Не определены логин и пароль оффлайн-модуля Честного Знака"));
    // Base64 encodes each byte it is given, so a line break left in the stored text would become
    // part of the login or password.
    login.remove(u'\r').remove(u'\n');
    return {QStringLiteral("Authorization: Basic ") + QString::fromLatin1(login.toUtf8().toBase64())};
}

// Runs Body and passes its result on; a standard exception is written to the HTTP log and rethrown
// with its type unchanged. OfflineInitDialog depends on that type to choose its message.
template <class F>
auto loggedCall(F&& Body)
{
    // EGISMT_HARD is itself a std::exception, so its handler has to come first; otherwise the log
    // would get what() in place of the full message.
    try {
        return Body();
    } catch (const EGISMT_HARD& e) {
        TGisMTCashUtils::WriteHttpLog(QStringLiteral("Ошибка: ") + e.FullMessage());
        throw;
    } catch (const std::exception& e) {
        TGisMTCashUtils::WriteHttpLog(QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what()));
        throw;
    }
}

// Reads milliseconds since 1970 in UTC, quoted or bare, and shows them in local time. For example,
// 1700000000000 is 14 November 2023, 22:13:20 UTC, shown as 01:13:20 of the next day at UTC+3.
// Text that is not a number converts to 0 and so shows the start of 1970.
QString msText(const QString& Value)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(UnquoteString(Value.trimmed()).trimmed().toLongLong(), Qt::UTC);
    return DateTimeToStr(QDateTimeToDateTime(t.toLocalTime()));
}

// The explanations of the status members: by name, or by name and value.
struct TExplained {
    const char* Name;
    const char* Value;  // nullptr: any value
    const char* Text;
};
// OfflineStatusExplanation takes the first row that fits, so a row with a nullptr value placed
// above rows of the same name would hide them. A listed name with an unlisted value, such as
// another "status", gets no explanation. Each text begins with its own " : " because it is
// appended directly to the value.
const TExplained kStatusTexts[] = {
    {"dbVersion", nullptr, " : Версия базы \"черного списка\""},
    {"Version", nullptr, " : Версия СПО \"Локальный модуль \"Честный знак\""},
    {"inst", nullptr, " : Идентификатор экземпляра СПО \"Локальный модуль \"Честный знак\""},
    {"name", nullptr, " : Наименование программного обеспечения"},
    {"serviceUrl", nullptr, " : Адрес сервиса"},
    {"requiresDownload", "false", " : Загрузка БД не требуется."},
    {"requiresDownload", "true", " : Системе требуется загрузка БД!"},
    {"status", "ready", " : Сервер готов к работе."},
    {"status", "not_configured",
     " : Сервер не проинициализирован. Требуется запустить инициализацию сервера (доступно в настройках нашей программы)."},
    {"status", "initialization", " : Сервер в процессе инициализации, ожидайте. Процедура может длиться до нескольких часов."},
    {"status", "sync_error", " : Сервер выдал ошибку. Обратитесь в техподдерку"},
    {"status", "failure", " : Произошла внутренняя ошибка, при которой штатное и корректное функционирование невозможно"},
    {"replicationStatus", nullptr, " : Статус репликации"},
    {"dbState", nullptr, " : Статус"},
    {"operationMode", "active", " : Тип режима обслуживания: штатный режим."},
    {"operationMode", "service", " : Тип режима обслуживания: сервисный режим."},
};

}  // namespace

QString TGisMTCashUtils::OfflineInit(const QString& Token)
{
    return loggedCall([&] {
        if (Token.isEmpty())
            throw EGISMT(QStringLiteral("Токен не указан"));
        const QStringList headers = offlineHeaders();
        const QString address = OfflineAddressChecked();
        TJson body = TJson::object();
        body["token"] = Token.toStdString();
        // This log line names the host but leaves out the token, which travels in the request
        // body.
        WriteHttpLog(QStringLiteral("OfflineInit: host: ") + address);
        const QString reply = HTTPMethod(QStringLiteral("?"), QString(), address + QStringLiteral("/api/v2/init"),
                                         QString::fromUtf8(JsonWriteBytes(body, {",", ": ", -1, false})), headers);
        // An empty reply is a normal result: it is not logged here, and OfflineInitDialog reports
        // it as having no errors.
        if (!reply.isEmpty())
            WriteHttpLog(QStringLiteral("OfflineInit: ") + OutsideTextForLog(reply));
        return reply;
    });
}

// GetToken runs before the other overload is entered, so an error in getting the token does not
// pass through the logging of loggedCall there.
QString TGisMTCashUtils::OfflineInit(int64_t ID_ORG) { return OfflineInit(GetToken(ID_ORG)); }

// Returns false when no organisation was chosen. After a choice it returns true even if the
// initialisation failed, because the outcome has already been shown to the user; true does not
// mean success.
bool TGisMTCashUtils::OfflineInitDialog()
{
    TSelectOrgRequest r;
    r.Kind = atStorage;
    r.Caption = QStringLiteral("Выберите организацию, чей токен требуется применить Оффлайн модуле ЧЗ");
    const int64_t id = SelectOrg(r);
    if (id == 0)
        return false;
    const QString header = QStringLiteral("Инициализация оффлайн-модуля");
    try {
        const QString reply = OfflineInit(id);
        CreateHint(reply.isEmpty() ? QStringLiteral("Ошибок нет") : OutsideTextForMessage(reply), header);
    } catch (const EGISMT_HARD& e) {
        // The full message names the request: its token is not shown.
        CreateHintE(MaskGisMTSecrets(e.FullMessage()), header);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), header);
    }
    return true;
}

// ResultNames and ResultValues are parallel lists, one pair for each member of the reply object.
// ResultSource is set before parsing, so it keeps the raw answer even when the call ends in an
// exception.
void TGisMTCashUtils::OfflineCheckStatus(QString& ResultSource, QStringList& ResultNames, QStringList& ResultValues)
{
    ResultSource.clear();
    ResultNames.clear();
    ResultValues.clear();
    loggedCall([&] {
        const QStringList headers = offlineHeaders();
        const QString address = OfflineAddressChecked();
        WriteHttpLog(QStringLiteral("OfflineCheckStatus: host: ") + address);
        ResultSource = HTTPMethod(QStringLiteral("?"), QString(), address + QStringLiteral("/api/v2/status/"), QString(), headers);
        if (!ResultSource.isEmpty()) {
            // The lock covers the writing of this log file and ends before parsing. A failure to
            // write is swallowed, because the status itself has been received and can still be
            // returned.
            QMutexLocker lock(&Lock());
            try {
                TLogFile(QStringLiteral("GISMT_OfflineCheckStatus"), int64_t(1000000)).AddStr(OutsideTextForLog(ResultSource));
            } catch (...) {
            }
        }
        const TJson j = GisMTParseObject(ResultSource);
        if (!j.is_object())
            throw EGISMT(QStringLiteral("Неожиданный ответ на запрос статуса оффлайн-модуля: ") + OutsideTextForMessage(ResultSource) +
                         QStringLiteral(" (GisMTUtils.OfflineCheckStatus)"));
        for (auto it = j.begin(); it != j.end(); ++it) {
            ResultNames << QString::fromStdString(it.key());
            // The value is stored as JSON text, so a string keeps its quotes: "ready" is seven
            // characters here. OfflineStatusExplanation takes them off again.
            ResultValues << QString::fromStdString(JsonWrite(it.value()));
        }
        return 0;
    });
}

QString TGisMTCashUtils::OfflineStatusExplanation(const QString& Name, const QString& Value)
{
    // The two time members come before the table because their text is computed from the value.
    // msText removes the quotes itself, so Value is passed as it came.
    if (Name.compare(QLatin1String("lastUpdate"), Qt::CaseInsensitive) == 0)
        return QStringLiteral(" : Последняя версия запуска одной из действующих репликаций: ") + msText(Value);
    if (Name.compare(QLatin1String("lastSync"), Qt::CaseInsensitive) == 0)
        return QStringLiteral(" : Последняя синхронизация данных: ") + msText(Value);
    QString v = Value.trimmed();
    // Removes one pair of quotes, so that "ready" matches the table; a bare true matches as it is.
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
        v = v.mid(1, v.size() - 2);
    for (const TExplained& e : kStatusTexts)
        if (Name.compare(QLatin1String(e.Name), Qt::CaseInsensitive) == 0 &&
            (!e.Value || v.compare(QLatin1String(e.Value), Qt::CaseInsensitive) == 0))
            return QString::fromUtf8(e.Text);
    return QString();
}

QString TGisMTCashUtils::OfflineStatusText()
{
    QString source;
    QStringList names, values;
    OfflineCheckStatus(source, names, values);
    QStringList lines;
    // Builds lines such as status : "ready" : Сервер готов к работе. A member without an
    // explanation shows just its name and value. Errors of OfflineCheckStatus pass through to the
    // caller.
    for (int i = 0; i < names.size(); ++i)
        lines << names[i] + QStringLiteral(" : ") + values[i] + OfflineStatusExplanation(names[i], values[i]);
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\nСтрока ответа: ") + source;
}

// Standard exceptions are turned into the returned text, so a caller tells failure from success by
// the leading "Ошибка: ". The HTTP engine type is added to help find the cause.
QString TGisMTCashUtils::ESMInfo(int Version)
{
    try {
        QString url = GetESMAddress();
        if (!url.endsWith(u'/'))
            url += u'/';
        // Version 0 stands for 3: an address ending in "host" becomes "host/" above and then
        // "host/api/v3/info".
        url = CheckHttpPrefix(url + QStringLiteral("api/v") + QString::number(Version == 0 ? 3 : Version) +
                                  QStringLiteral("/info"),
                              true);
        return HTTPMethod(QStringLiteral("?"), QString(), url, QStringLiteral("?"));
    } catch (const EGISMT_HARD& e) {
        return QStringLiteral("Ошибка: ") + e.FullMessage() + QStringLiteral(", HttpEngineType = ") +
               QString::number(GetHttpEngineType());
    } catch (const std::exception& e) {
        return QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what()) + QStringLiteral(", HttpEngineType = ") +
               QString::number(GetHttpEngineType());
    }
}
