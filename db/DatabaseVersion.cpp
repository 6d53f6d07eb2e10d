/*
 * Brings an older or new database up to the schema scripts the program carries.
 * CheckDatabaseVersion drives the work: it compares the stored version with the highest script
 * version, asks the user, waits for others to leave, and passes the pending scripts in ascending
 * order to ExecuteUpdate, or to ApplySqlScript when there is no DB_VARS. ExecuteUpdate keeps its
 * place in a row of DB_VARS_EXTENDED, so a retry can resume after the last committed part. The
 * windows are callbacks that SetDatabaseVersionUI must install beforehand. TznFibScripter is a
 * separate runner that shares only the statement splitter.
 */
#include "db/DatabaseVersion.h"

#include "core/Busy.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "core/LogFile.h"
#include "core/Wait.h"
#include "core/Zip.h"
#include "db/DBThread.h"
#include "db/FbClient.h"
#include "db/znFib.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

namespace {
TDatabaseVersionUI& UI() {
    static TDatabaseVersionUI ui;
    return ui;
}

const QString kProgressName = QStringLiteral("db_upgrade_step");

QString Stamp() { return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")); }

bool HasProgressTable(TFbDatabase* db) { return FibTableExists(db, QStringLiteral("DB_VARS_EXTENDED")); }

// The statement index a retry of Version resumes at (0: from the start).
int ReadProgress(TFbDatabase* db, int version) {
    if (!HasProgressTable(db)) return 0;
    Variant v = FibQueryValueDBByName(QStringLiteral("select FVALUE from DB_VARS_EXTENDED where NAME = :NAME"),
                                      {QStringLiteral("NAME")}, {Variant(kProgressName)}, db);
    // The mark reads version:index. For version 12 the text 12:7 resumes at statement index 7,
    // while 11:7, a missing row or a text without exactly one colon gives 0. An index that is not
    // a number also becomes 0 through toInt.
    QStringList parts = v.IsNull() ? QStringList() : v.ToString().split(u':');
    if (parts.size() != 2 || parts[0].toInt() != version) return 0;
    return parts[1].toInt();
}

// Runs in the caller's transaction and does not commit, so the mark is kept or lost together with
// the script part around it. An empty value removes the row.
void WriteProgress(TFbDatabase* db, TFbTransaction* tr, const QString& value) {
    if (!HasProgressTable(db)) return;
    TFbQuery q(nullptr, tr);
    if (value.isEmpty()) {
        q.SetSQL(QStringLiteral("delete from DB_VARS_EXTENDED where NAME = :NAME"));
        q.SetParamByName(QStringLiteral("NAME"), kProgressName);
    } else {
        q.SetSQL(QStringLiteral(
            "update or insert into DB_VARS_EXTENDED (ID, NAME, FVALUE) values (coalesce((select ID from "
            "DB_VARS_EXTENDED where NAME = :NAME), next value for GEN_DB_VARS_EXTENDED_ID), :NAME, :FVALUE) "
            "matching (NAME)"));
        q.SetParamByName(QStringLiteral("NAME"), kProgressName);
        q.SetParamByName(QStringLiteral("FVALUE"), value);
    }
    q.ExecQuery();
}

void WriteUpdateLog(const QString& name, const QStringList& lines) {
    QDir().mkpath(QFileInfo(name).absolutePath());
    TLogFile log(name);
    log.AddStr(lines.join(QStringLiteral("\r\n")));
}
}  // namespace

// ---------------------------------------------------------------------------

int IDMFibInterface::GetOtherConnectionsCount(TFbDatabase* DB) {
    // Not counted: system attachments, the attachments of the program's own
    // background work, and, through a server, every attachment of this
    // process (same process id, program, host and address without its port).
    const QString addr = QStringLiteral(
        "iif(position('/' in %1.MON$REMOTE_ADDRESS) > 0, left(%1.MON$REMOTE_ADDRESS, "
        "char_length(%1.MON$REMOTE_ADDRESS) - position('/' in reverse(%1.MON$REMOTE_ADDRESS))), %1.MON$REMOTE_ADDRESS)");
    // Pairs each other attachment with the current one (me) and returns its id and a same-process
    // flag. The address is cut at its last slash because the port differs per connection:
    // host/51234 has 10 characters with the slash sixth from the end, so left(..., 4) keeps host.
    // IS NOT DISTINCT FROM treats two nulls as equal; the separate null test keeps attachments
    // without a process id from matching each other.
    Variant rows = FibQueryValues2DDB(
        QStringLiteral("select a.MON$ATTACHMENT_ID, iif(me.MON$REMOTE_PID is not null "
                       "and a.MON$REMOTE_PID is not distinct from me.MON$REMOTE_PID "
                       "and a.MON$REMOTE_PROCESS is not distinct from me.MON$REMOTE_PROCESS "
                       "and a.MON$REMOTE_HOST is not distinct from me.MON$REMOTE_HOST "
                       "and ") + addr.arg(QStringLiteral("a")) + QStringLiteral(" is not distinct from ") +
            addr.arg(QStringLiteral("me")) +
            QStringLiteral(", 1, 0) from MON$ATTACHMENTS a, MON$ATTACHMENTS me "
                           "where me.MON$ATTACHMENT_ID = CURRENT_CONNECTION "
                           "and a.MON$ATTACHMENT_ID <> CURRENT_CONNECTION and coalesce(a.MON$SYSTEM_FLAG, 0) = 0"),
        {}, DB);
    if (rows.IsNull() || rows.IsEmpty()) return 0;
    int n = 0;
    for (int r = rows.LowBound(2); r <= rows.HighBound(2); ++r) {
        int64_t id = rows.At(0, r).ToInt64();
        bool sameProcess = rows.At(1, r).ToInt64() == 1;
        if (!sameProcess && !IsOwnAttachment(id)) ++n;
    }
    return n;
}

// In Firebird, deleting a row of MON$ATTACHMENTS closes that attachment. With
// FreeWithCurrentConnection the connection that runs the statement is among them, so the caller
// must expect to lose it. System attachments are left out either way.
void IDMFibInterface::FreeConnections(TFbDatabase* DB, bool FreeWithCurrentConnection) {
    DB->ExecuteImmediate(FreeWithCurrentConnection
                             ? QStringLiteral("delete from MON$ATTACHMENTS where coalesce(MON$SYSTEM_FLAG, 0) = 0")
                             : QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> "
                                              "CURRENT_CONNECTION and coalesce(MON$SYSTEM_FLAG, 0) = 0"));
}

void IDMFibInterface::PostNeedShutdown(TFbDatabase* DB) {
    DB->ExecuteImmediate(QStringLiteral("execute block as begin post_event 'Need shutdown'; end"));
}

// Joins the digits of the whole first line: 1.25 gives 125, and a further number on that line runs
// into the same string.
QString TznFibScripter::ScriptVersion() const {
    QString first = Script.section(u'\n', 0, 0);
    if (!first.contains(QStringLiteral("Версия скрипта"))) return QString();
    QString digits;
    for (QChar c : first)
        if (c >= u'0' && c <= u'9') digits += c;
    return digits;
}

void TznFibScripter::ExecuteScript() {
    // These are settings of the isql tool, not statements for the server, so they are dropped.
    // Commands outside the list, such as SET GENERATOR, still go to the server.
    static const QRegularExpression skip(
        QStringLiteral("^SET\\s+(SQL\\s+DIALECT|NAMES|AUTODDL|ECHO|LIST|COUNT|STATS|PLAN|HEADING|BAIL|WARNINGS|TIME|"
                       "BLOB|ROWCOUNT)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    ErrorStr.clear();
    ErrorSQLTExt.clear();
    ErrorLineIndex = 0;
    if (!Database || !Transaction) throw Exception(QStringLiteral("Не заданы база данных и транзакция скрипта"));
    if (!Database->Connected()) Database->Open();
    for (const TSqlScriptStatement& st : SplitSqlScript(Script)) {
        if (skip.match(st.Text).hasMatch()) continue;
        const QString word = st.Text.simplified().toUpper();
        if (word == QStringLiteral("COMMIT") || word == QStringLiteral("COMMIT WORK")) {
            if (Transaction->Active()) Transaction->Commit();
            continue;
        }
        if (word == QStringLiteral("RECONNECT")) {
            if (Transaction->Active()) Transaction->Commit();
            Database->Close();
            Database->Open();
            continue;
        }
        try {
            // Started on demand, which also covers the first statement after a COMMIT or
            // RECONNECT. Work after the last COMMIT is still uncommitted when the run ends, so the
            // caller has to end Transaction.
            if (!Transaction->Active()) Transaction->StartTransaction();
            Database->ExecuteImmediate(st.Text, Transaction);
        } catch (const EDatabaseError& e) {
            ErrorStr = e.Message();
            ErrorSQLTExt = st.Text;
            ErrorLineIndex = st.Line;
            return;
        }
    }
}

void SetDatabaseVersionUI(TDatabaseVersionUI ui) { UI() = std::move(ui); }

QList<TSchemaScript> DatabaseVersionScripts() {
    QFile res(QStringLiteral(":/db/database_versions.zip"));
    if (!res.open(QIODevice::ReadOnly)) throw EInOutError(QStringLiteral("Не найден ресурс DATABASE_VERSIONS"));
    QByteArray zip = res.readAll(), packet;
    if (!ZipExtractSS(zip, packet, QStringLiteral("database_versions.cds")))
        throw EInOutError(QStringLiteral("В ресурсе DATABASE_VERSIONS нет файла database_versions.cds"));
    TClientDataSet cds;
    cds.SetData(packet);
    cds.SetIndexFieldNames(QStringLiteral("Version"));
    QList<TSchemaScript> out;
    for (cds.First(); !cds.Eof(); cds.Next())
        out.append({cds.FieldByName(QStringLiteral("Version"))->AsInteger(), QString(),
                    cds.FieldByName(QStringLiteral("Script"))->AsString()});
    for (TSchemaScript& s : out) s.Name = QStringLiteral("V") + QString::number(s.Version);
    return out;
}

int GET_DATABASE_VERSIONS_MAX() {
    // Unpacked once per process. If reading the resource throws, the static stays uninitialised
    // and the next call tries again.
    static int max = [] {
        int m = 0;
        for (const TSchemaScript& s : DatabaseVersionScripts()) m = std::max(m, s.Version);
        return m;
    }();
    return max;
}

int64_t GetStoredDatabaseVersion(TFbDatabase* DB) {
    // The two special results must stay apart: -1 makes CheckDatabaseVersion treat the database as
    // new, while 0, a table that gives no version, makes it stop without changing anything.
    if (!FibTableExists(DB, QStringLiteral("DB_VARS"))) return -1;
    Variant v = FibQueryValueDB(QStringLiteral("select DB_VERSION from DB_VARS"), {}, DB);
    return v.IsNull() ? 0 : v.ToInt64();
}

// For version 12 the names tried are update_database.12.log, then update_database.12_1.log,
// update_database.12_2.log and so on, so earlier logs are kept. No file is created here.
QString UpdateLogFileName(int Version) {
    QString dir = QDir(AppFolder()).filePath(QStringLiteral("logs/update_logs"));
    QString name = QStringLiteral("update_database.") + QString::number(Version) + QStringLiteral(".log");
    QString full = QDir(dir).filePath(name);
    if (!QFile::exists(full)) return full;
    for (int n = 1;; ++n) {
        QString alt = QDir(dir).filePath(QStringLiteral("update_database.") + QString::number(Version) + u'_' +
                                         QString::number(n) + QStringLiteral(".log"));
        if (!QFile::exists(alt)) return alt;
    }
}

void ExecuteUpdate(int Version, const QString& Script, IDMFibInterface* Sender) {
    if (!Sender) throw Exception(QStringLiteral("Не найден интерфейс доступа к данным (ExecuteUpdate)"));
    static const QRegularExpression skip(
        QStringLiteral("^SET\\s+(SQL\\s+DIALECT|NAMES|AUTODDL|ECHO|LIST|COUNT|STATS|PLAN|HEADING|BAIL|WARNINGS|TIME|"
                       "BLOB|ROWCOUNT)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression commit(QStringLiteral("^(COMMIT(\\s+WORK)?|RECONNECT)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    TFbDatabase* db = Sender->GetFibDB();
    const QString logName = UpdateLogFileName(Version);
    QStringList log{Stamp() + QStringLiteral(" - Стартуем...")};
    // The version update is appended as the last statement, so it commits with the script's final
    // part. The line break keeps it from being swallowed by a -- comment that ends the script.
    const QList<TSqlScriptStatement> statements =
        SplitSqlScript(Script + QStringLiteral("\nupdate db_vars set db_version = ") + QString::number(Version) +
                       QStringLiteral(";"));
    if (!db->Connected()) db->Open();
    // The index counts the split statements including the skipped SET lines and the commits, so a
    // script's text must not change between a failed run and its retry.
    const int resume = ReadProgress(db, Version);
    auto tr = std::make_unique<TFbTransaction>(nullptr, db);
    tr->SetParams(true, false, false);
    try {
        tr->StartTransaction();
        for (int i = resume; i < statements.size(); ++i) {
            const TSqlScriptStatement& st = statements[i];
            if (skip.match(st.Text).hasMatch()) continue;
            // The mark goes into the same commit as the part it closes. With the statements A,
            // COMMIT, B in version 12, the COMMIT has index 1 and stores 12:2; if B fails, the
            // retry starts with B.
            if (commit.match(st.Text).hasMatch()) {
                // A committed part: a retry resumes after it.
                WriteProgress(db, tr.get(), QString::number(Version) + u':' + QString::number(i + 1));
                tr->Commit();
                if (st.Text.compare(QStringLiteral("RECONNECT"), Qt::CaseInsensitive) == 0) {
                    // The transaction belongs to the old attachment, so it is destroyed before
                    // Close and a new one is made after Open.
                    tr.reset();
                    db->Close();
                    db->Open();
                    tr = std::make_unique<TFbTransaction>(nullptr, db);
                    tr->SetParams(true, false, false);
                }
                tr->StartTransaction();
                continue;
            }
            try {
                db->ExecuteImmediate(st.Text, tr.get());
            } catch (const EDatabaseError& e) {
                // The three-argument arg() fills its markers in one pass, so a %1 or %2 inside the
                // SQL text, as in a LIKE pattern, is left alone.
                log << QStringLiteral("%1 - При выполнении данной команды скрипта %2 произошла следующая ошибка %3")
                           .arg(Stamp(), st.Text, e.Message());
                throw Exception(QStringLiteral("Ошибка при исполнении скрипта, смотрите лог выполнения в файле ") +
                                logName + QStringLiteral("\r\nВерсия ") + QString::number(Version) +
                                QStringLiteral(", строка ") + QString::number(st.Line) + QStringLiteral(": ") +
                                st.Text + QStringLiteral("\r\n") + e.Message());
            }
        }
        // The mark is removed in the transaction that records the version, so a finished version
        // leaves none, and a failure here keeps the last one.
        WriteProgress(db, tr.get(), QString());
        tr->Commit();
        log << Stamp() + QStringLiteral(" - Обновление прошло успешно!");
    } catch (const Exception& e) {
        // tr is null when a RECONNECT failed between dropping the old transaction and making the
        // new one. A rollback error is swallowed so that the original exception is the one
        // rethrown.
        if (tr && tr->Active()) {
            try {
                tr->Rollback();
            } catch (...) {
            }
        }
        log << Stamp() + QStringLiteral(" - Ошибка: ") + e.Message();
        WriteUpdateLog(logName, log);
        throw;
    }
    WriteUpdateLog(logName, log);
}

bool MayChangeSchema(TFbDatabase* DB) {
    const Variant v = FibQueryValueDB(
        QStringLiteral("select iif(current_user = 'SYSDBA' or current_role = 'RDB$ADMIN' "
                       "or current_user = trim(MON$OWNER), 1, 0) from MON$DATABASE"),
        {}, DB);
    return !v.IsNull() && v.ToInt64() == 1;
}

QString SchemaUpgradeByOwnerText(int64_t Stored, int Required, const QString& User, const QString& Connect) {
    return QStringLiteral("Версия базы данных (%1) ниже версии, требуемой этой программой (%2). Обновить базу данных может "
                          "только её владелец или администратор сервера Firebird, а программа подключена к ней как «%3».\n"
                          "Закройте программу на всех рабочих местах, и пусть администратор выполнит на компьютере с "
                          "программой:\n\norv_shop --upgrade %4\n\n(пароль администратора сервера — в переменной окружения "
                          "ISC_PASSWORD). До обновления программа работает со старой базой данных.")
        .arg(Stored)
        .arg(Required)
        .arg(User, Connect);
}

bool WaitForOtherConnections(IDMFibInterface* Sender) {
    if (!Sender) throw Exception(QStringLiteral("Не найден интерфейс DBFibInterface в программе (CheckConnections)"));
    if (Sender->GetOtherConnectionsCount(Sender->GetFibDB()) == 0) return true;
    return UI().WaitForOthers ? UI().WaitForOthers(Sender) : false;
}

// The order matters: version and rights are checked first, then the user is asked, and only after
// a yes are other connections dropped. A user without the rights thus gets instructions and no
// question. Each early return comes before the first script, so it leaves the schema as it was.
void CheckDatabaseVersion(IDMFibInterface* Sender, const QList<TSchemaScript>* Scripts) {
    if (!Sender) return;
    TAppParamStr params(AppArguments());
    if (params.Find(QStringLiteral("NOCHECKDBVERSION"))) return;
    if (!params.MainScript().isEmpty() && params.HasExit()) return;
    TActiveProcess busy;
    std::unique_ptr<TMyWait> wait;
    try {
        TFbDatabase* db = Sender->GetFibDB();
        if (!db->Connected()) db->Open();
        const QList<TSchemaScript> scripts = Scripts ? *Scripts : DatabaseVersionScripts();
        int required = 0;
        for (const TSchemaScript& s : scripts) required = std::max(required, s.Version);
        const int64_t stored = GetStoredDatabaseVersion(db);
        const bool fresh = stored < 0;
        if (stored == 0) return;
        // With 10 stored and 12 required, versions 11 and 12 will run; a new database takes the
        // scripts from the lowest on.
        if (!fresh && stored >= required) return;
        const int64_t current = fresh ? 0 : stored;
        if (!MayChangeSchema(db)) {
            CreateHintE(SchemaUpgradeByOwnerText(current, required, db->UserName, db->DatabaseName),
                        QStringLiteral("Ошибка при проверке версии базы данных"), 0);
            return;
        }
        QString question = QStringLiteral("Версия текущей базы данных (") + QString::number(current) +
                           QStringLiteral(") ниже версии,\r") + QStringLiteral("требуемой данной версией программы (") +
                           QString::number(required) + QStringLiteral(")\r") + QStringLiteral("\r") +
                           QStringLiteral("Произвести обновление версии базы данных?");
        if (!UI().Confirm || UI().Confirm(question) != 1) return;
        Sender->DropOtherConnections(db);
        if (!WaitForOtherConnections(Sender)) return;
        if (!db->Connected()) db->Open();
        QList<TSchemaScript> todo;
        for (const TSchemaScript& s : scripts)
            if (fresh || s.Version > current) todo.append(s);
        // Each script ends by recording its own version, so ascending order is required: running
        // 12 before 11 would leave the database marked as 11. Scripts handed in by a caller may
        // come unsorted.
        std::stable_sort(todo.begin(), todo.end(),
                         [](const TSchemaScript& a, const TSchemaScript& b) { return a.Version < b.Version; });
        wait = std::make_unique<TMyWait>(QStringLiteral("Обновление до версии ") + QString::number(required));
        wait->SetProgressBarMax(int(todo.size()));
        for (const TSchemaScript& s : todo) {
            if (fresh) {
                // A new database: its definitions are committed one by one.
                ApplySqlScript(db, s.Text + QStringLiteral("\nupdate db_vars set db_version = ") +
                                       QString::number(s.Version) + QStringLiteral(";"),
                               s.Name);
            } else {
                // Raises on failure, which ends the loop. If 11 succeeds and 12 fails, 11 stays
                // recorded and the next check starts with 12.
                ExecuteUpdate(s.Version, s.Text, Sender);
                Sender->Connect(true);
            }
            wait->IncProgress();
        }
        Sender->Connect(true);
        CreateHintI(QStringLiteral("Обновление базы завершено"), QStringLiteral(" "));
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при проверке версии базы данных"));
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Ошибка при проверке версии базы данных"));
    }
}

void ClassHelper::CheckDatabaseVersion(TObject* Sender) {
    // The leading :: selects the free function; inside the class the plain name would find this
    // static member first.
    if (auto* dm = dynamic_cast<IDMFibInterface*>(Sender)) ::CheckDatabaseVersion(dm);
}
