// The list of the GIS MT online check servers: names from the CDN directory,
// a health request to each, the file "crptalt_hosts.cds" that keeps the list
// with its locks between runs, and the choice of the best unlocked server.
#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/Json.h"
#include "core/OutsideText.h"
#include "marking/GisMTCash.h"
#include "settings/AppIniFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <algorithm>
#include <memory>
#include <optional>

namespace {

// One server with its last check and its lock. An unset optional means "no value", as distinct
// from 0, while the dates use 0 for none; toDataSet leaves such fields NULL and readFile turns
// NULL back. A lock with LockedDT set and LockedDTTo at 0 has no end. AutoLock tells locks that a
// rescan may clear from those it must keep.
struct THost {
    int ID = 0;
    QString NAME;
    std::optional<int> AVG_TIME, CODE;
    int PING = 0;
    QString DESCRIPTION;
    TDateTime LockedDT = 0, LockedDTTo = 0;
    std::optional<int> AutoLock;
};

// The in-memory list (none until the first CheckHosts).
std::unique_ptr<std::vector<THost>>& hostList()
{
    // Null means "not loaded", which differs from a loaded list with no servers. The methods below
    // touch it only while holding Lock().
    static std::unique_ptr<std::vector<THost>> l;
    return l;
}

// These names are also the file's format: readFile looks the fields up by them, so a renamed field
// would be lost from lists saved earlier.
void defineFields(TClientDataSet& D)
{
    D.FieldDefs.Clear();
    D.FieldDefs.Add(QStringLiteral("ID"), ftInteger);
    D.FieldDefs.Add(QStringLiteral("NAME"), ftString, 100);
    D.FieldDefs.Add(QStringLiteral("AVG_TIME"), ftInteger);
    D.FieldDefs.Add(QStringLiteral("PING"), ftInteger);
    D.FieldDefs.Add(QStringLiteral("CODE"), ftInteger);
    D.FieldDefs.Add(QStringLiteral("DESCRIPTION"), ftString, 1000);
    D.FieldDefs.Add(QStringLiteral("LockedDT"), ftDateTime);
    D.FieldDefs.Add(QStringLiteral("LockedDTTo"), ftDateTime);
    D.FieldDefs.Add(QStringLiteral("AutoLock"), ftSmallint);
    D.CreateDataSet();
}

void toDataSet(const std::vector<THost>& Hosts, TClientDataSet& D)
{
    defineFields(D);
    const auto f = [&D](const char* Name) { return D.FieldByName(QString::fromLatin1(Name)); };
    for (const THost& h : Hosts) {
        D.Append();
        f("ID")->SetAsInteger(h.ID);
        f("NAME")->SetAsString(h.NAME);
        if (h.AVG_TIME)
            f("AVG_TIME")->SetAsInteger(*h.AVG_TIME);
        f("PING")->SetAsInteger(h.PING);
        if (h.CODE)
            f("CODE")->SetAsInteger(*h.CODE);
        if (!h.DESCRIPTION.isEmpty())
            f("DESCRIPTION")->SetAsString(h.DESCRIPTION);
        if (h.LockedDT != 0)
            f("LockedDT")->SetAsDateTime(h.LockedDT);
        if (h.LockedDTTo != 0)
            f("LockedDTTo")->SetAsDateTime(h.LockedDTTo);
        if (h.AutoLock)
            f("AutoLock")->SetAsInteger(*h.AutoLock);
        D.Post();
    }
}

// The file's list; none when it is missing, unreadable or of the older format.
std::optional<std::vector<THost>> readFile()
{
    const QString name = TGisMTCashUtils::HostsFileName();
    if (!QFileInfo::exists(name))
        return std::nullopt;
    try {
        TClientDataSet d;
        d.LoadFromFile(name);
        d.Open();
        // The two lock fields and the name are the ones a usable list can't do without. When one
        // is missing the whole file is ignored, and CheckHosts scans the servers anew. Other
        // fields may be absent and get defaults.
        if (!d.FindField(QStringLiteral("LockedDTTo")) || !d.FindField(QStringLiteral("AutoLock")) ||
            !d.FindField(QStringLiteral("NAME")))
            return std::nullopt;
        std::vector<THost> r;
        const auto f = [&d](const char* Name) { return d.FindField(QString::fromLatin1(Name)); };
        const auto optInt = [](TField* F) { return F && !F->IsNull() ? std::optional<int>(F->AsInteger()) : std::nullopt; };
        for (d.First(); !d.Eof(); d.Next()) {
            THost h;
            h.ID = f("ID") ? f("ID")->AsInteger() : 0;
            h.NAME = f("NAME")->AsString();
            h.AVG_TIME = optInt(f("AVG_TIME"));
            h.PING = f("PING") ? f("PING")->AsInteger() : 0;
            h.CODE = optInt(f("CODE"));
            h.DESCRIPTION = f("DESCRIPTION") ? f("DESCRIPTION")->AsString() : QString();
            h.LockedDT = f("LockedDT") && !f("LockedDT")->IsNull() ? f("LockedDT")->AsDateTime() : 0;
            h.LockedDTTo = f("LockedDTTo")->IsNull() ? 0 : f("LockedDTTo")->AsDateTime();
            h.AutoLock = optInt(f("AutoLock"));
            r.push_back(h);
        }
        return r;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Also sets the file's modification time, which IsValidInterval takes as the age of the list. Each
// write therefore starts the refresh interval again.
void writeFile(const std::vector<THost>& Hosts)
{
    TClientDataSet d;
    toDataSet(Hosts, d);
    const QString name = TGisMTCashUtils::HostsFileName();
    QDir().mkpath(QFileInfo(name).absolutePath());
    d.SaveToFile(name, dfXMLUTF8);
}

// Finds the server by exact name or appends a new row, so a name that occurs twice keeps a single
// row. The reference holds only until the next call, since appending may move the vector's
// storage.
THost& rowOf(std::vector<THost>& Hosts, const QString& Name)
{
    for (THost& h : Hosts)
        if (h.NAME == Name)
            return h;
    Hosts.push_back(THost{});
    Hosts.back().NAME = Name;
    return Hosts.back();
}

// Accepts a number or a number in quotes: 12 and " 12 " both give 12. Anything else gives 0, so
// the result always has a value; an unset CODE or AVG_TIME means the field was never read, not
// that it was malformed.
std::optional<int> jsonInt(const TJson& V)
{
    if (V.is_string()) {
        bool ok = false;
        const int n = QString::fromStdString(V.get<std::string>()).trimmed().toInt(&ok);
        return ok ? n : 0;
    }
    if (JsonIsInteger(V))
        return QString::fromStdString(JsonNumberText(V)).toInt();
    return 0;
}

}  // namespace

QString TGisMTCashUtils::HostsFileName() { return QDir(GetAppDataFolder()).filePath(QStringLiteral("crptalt_hosts.cds")); }

void TGisMTCashUtils::ResetHostList()
{
    QMutexLocker lock(&Lock());
    hostList().reset();
}

// Fetches the server names from the CDN directory, at the configured address or else the built-in
// one. One bad element rejects the whole reply, so CheckHosts never replaces its list with part of
// a directory.
QStringList TGisMTCashUtils::GetHostList(const QString& Token)
{
    if (Token.isEmpty())
        throw EGISMT(QStringLiteral("Токен не указан"));
    TAppIniFile* local = Env().Local;
    QString base = local ? local->GisMTCdnAddress().trimmed() : QString();
    if (base.isEmpty())
        base = QString::fromLatin1(kCdnAddress);
    const QString reply = HTTPMethod(Token, QString(), GetURL(base) + QStringLiteral("cdn/info"), QString());
    TJson j;
    try {
        j = JsonParse(reply.toUtf8());
    } catch (const EJsonError&) {
    }
    // After a parse error j is still null, so text that isn't JSON and JSON that isn't an object
    // end in the same message.
    if (!j.is_object())
        throw EGISMT_LOGICAL(QStringLiteral("Не распознан ответ от сервера: ") + OutsideTextForMessage(reply));
    if (!j.contains("hosts") || !j["hosts"].is_array())
        throw EGISMT_LOGICAL(QStringLiteral("Неверный ответ от сервера: hosts не является массивом"));
    QStringList r;
    const TJson& hosts = j["hosts"];
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (!hosts[i].is_object())
            throw EGISMT_LOGICAL(QStringLiteral("Неожиданный тип элемента ") + QString::number(i) +
                                 QStringLiteral(" в массиве HOSTS"));
        if (!hosts[i].contains("host"))
            throw EGISMT(QStringLiteral("В выражении JSON не найден элемент host"));
        const TJson& h = hosts[i]["host"];
        const QString name = h.is_string() ? QString::fromStdString(h.get<std::string>()) : QString();
        // An address longer than any server's is no server's name either.
        if (name.trimmed().isEmpty() || name.size() > 2048)
            throw EGISMT_LOGICAL(QStringLiteral("Неверное имя сервера в объекте host в элементе ") + QString::number(i) +
                                 QStringLiteral(" в массиве HOSTS"));
        r << name;
    }
    return r;
}

bool TGisMTCashUtils::IsValidInterval()
{
    const QFileInfo fi(HostsFileName());
    if (!fi.exists())
        return false;
    const QDateTime t = fi.lastModified(), now = QDateTime::currentDateTime();
    // A file dated ahead of the clock is no guide; one written this very
    // millisecond (the file system's clock is coarse) is as young as can be.
    if (t > now)
        return false;
    // Whole hours are compared, with the fraction cut off. With an interval of 1, a file 7199
    // seconds old counts as 1 hour and is still valid; at 7200 seconds it counts as 2 and is not.
    return t.secsTo(now) / 3600 <= GetRefreshServersInterval();
}

// Takes the cheapest source that is fresh enough: the list in memory, then the file, then a full
// scan that asks the directory and each server. Reset skips the first two. ClearLocks matters only
// when a scan really happens, as the locks are carried over there.
void TGisMTCashUtils::CheckHosts(const QString& Token, bool Reset, bool ClearLocks)
{
    if (Token.isEmpty())
        throw EGISMT(QStringLiteral("Токен не указан"));
    QMutexLocker lock(&Lock());
    if (!Reset && hostList() && IsValidInterval())
        return;
    // Read before the scan, because the old file is the source of the locks and is overwritten at
    // the end.
    const std::optional<std::vector<THost>> old = readFile();
    const auto fromFile = [&] {
        hostList() = std::make_unique<std::vector<THost>>();
        for (const THost& h : *old)
            rowOf(*hostList(), h.NAME) = h;
    };
    if (!Reset && old && IsValidInterval()) {
        fromFile();
        return;
    }
    QStringList names;
    try {
        names = GetHostList(Token);
    } catch (...) {
        // The directory failed: the servers known so far (in memory, else in
        // the file) stay in use, and the file stays as it was.
        if (!hostList() && old)
            fromFile();
        throw;
    }
    hostList() = std::make_unique<std::vector<THost>>();
    std::vector<THost>& list = *hostList();
    for (int i = 0; i < names.size(); ++i) {
        const QString& host = names[i];
        QElapsedTimer timer;
        timer.start();
        QString error, reply;
        try {
            reply = HTTPMethod(Token, host, QStringLiteral("cdn/health/check"), QString());
        } catch (const std::exception& e) {
            error = QStringLiteral("Ошибка обращения к серверу: ") + OutsideTextForMessage(QString::fromUtf8(e.what()));
        }
        // Measured for failed requests too, so PING is the time until the reply or the error.
        const int ping = int(timer.elapsed());
        TJson j;
        if (error.isEmpty() && !reply.isEmpty()) {
            try {
                j = JsonParse(reply.toUtf8());
            } catch (const EJsonError&) {
            }
            if (!j.is_object())
                error = QStringLiteral("Неверный ответ с сервера: ") + OutsideTextForMessage(reply);
        }
        // The row is fetched only after the request and found by name, so a server listed twice is
        // checked twice but keeps one row with the later result.
        THost& row = rowOf(list, host);
        row.ID = i + 1;
        row.NAME = host;
        if (!error.isEmpty()) {
            // Marks a server that failed or sent something unusable; DESCRIPTION then holds the
            // reason. A single bad server doesn't stop the scan.
            row.CODE = -1;
            row.DESCRIPTION = error;
        } else if (j.is_object()) {
            for (const char* m : {"code", "description", "avgTimeMs"})
                if (!j.contains(m))
                    throw EGISMT(QStringLiteral("В выражении JSON не найден элемент ") + QLatin1String(m));
            row.CODE = jsonInt(j["code"]);
            row.AVG_TIME = jsonInt(j["avgTimeMs"]);
            row.DESCRIPTION = OutsideTextForMessage(j["description"].is_string()
                                                        ? QString::fromStdString(j["description"].get<std::string>())
                                                        : QString::fromStdString(JsonWrite(j["description"])));
        }
        row.PING = ping;
        if (old)
            for (const THost& o : *old)
                if (o.NAME == host && o.LockedDT != 0 && !(ClearLocks && o.AutoLock.value_or(0) != 0)) {
                    row.LockedDT = o.LockedDT;
                    row.LockedDTTo = o.LockedDTTo;
                    row.AutoLock = o.AutoLock;
                }
    }
    writeFile(list);
}

void TGisMTCashUtils::CheckHosts(int64_t ID_ORG, bool Reset, bool ClearLocks)
{
    CheckHosts(GetToken(ID_ORG), Reset, ClearLocks);
}

// Picks the server with the shortest ping among those not locked. With pings of 15, 40 and 90 ms
// and the first locked for another hour, the second is returned. The result is empty when the list
// isn't loaded, has no servers or all are locked.
QString TGisMTCashUtils::GetBestHost()
{
    QMutexLocker lock(&Lock());
    if (!hostList() || hostList()->empty())
        return QString();
    // Sorts a copy, so the shared list keeps the directory's order for CopyHostList and the file.
    std::vector<THost> sorted = *hostList();
    std::stable_sort(sorted.begin(), sorted.end(), [](const THost& a, const THost& b) { return a.PING < b.PING; });
    const TDateTime now = Now();
    for (const THost& h : sorted) {
        // A server is free if it has no lock at all or if the lock's end has passed. A lock
        // without an end never expires by itself.
        if (h.LockedDTTo == 0 ? h.LockedDT == 0 : h.LockedDTTo < now)
            return h.NAME;
    }
    return QString();
}

// Fills the caller's data set with a copy, so later edits there don't reach the shared list. It
// throws if CheckHosts hasn't loaded a list yet.
void TGisMTCashUtils::CopyHostList(TClientDataSet& ResultDS)
{
    QMutexLocker lock(&Lock());
    if (!hostList())
        throw EGISMT(QStringLiteral("Не проинициализирован список хостов"));
    ResultDS.Close();
    toDataSet(*hostList(), ResultDS);
    ResultDS.First();
}

// Changes the lock in the file, not in memory. Zero for both dates removes it. A server name not
// found in the file changes nothing in the list.
void TGisMTCashUtils::SetLockingServer(const QString& Host, TDateTime LockedDT, TDateTime LockedDTTo, bool AutoLock)
{
    QMutexLocker lock(&Lock());
    // Dropping the list in memory makes the next CheckHosts load the file with the new lock. Until
    // then GetBestHost returns an empty name.
    hostList().reset();
    std::optional<std::vector<THost>> list = readFile();
    if (!list)
        return;
    for (THost& h : *list)
        if (h.NAME == Host) {
            h.LockedDT = LockedDT;
            h.LockedDTTo = LockedDTTo;
            h.AutoLock = AutoLock ? 1 : 0;
        }
    writeFile(*list);
}

// Offers a rescan when no server can be used. Without a Confirm function, or when it answers no,
// nothing is done and the result is false; true means the scan completed, as its errors are
// thrown.
bool TGisMTCashUtils::RestartHostsQuery(int64_t Storage, const std::function<bool(const QString&)>& Confirm)
{
    if (!Confirm || !Confirm(QStringLiteral("Все серверы недоступны и заблокированы!\r\nВы хотите пересканировать серверы?")))
        return false;
    // Reset forces the scan even if the file is fresh, and ClearLocks releases the automatically
    // locked servers, without which the same dead end could come back.
    CheckHosts(Storage, true, true);
    return true;
}
