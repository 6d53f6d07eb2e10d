/*
 * Makes a shop's database, brings an existing one up to date and writes the settings files of its
 * workstations. CreateShopDatabase builds a local file when the database name has no server part;
 * otherwise it also makes a login and a role on the server and tries them. Both ways collect their
 * results in a TShopDatabase, fill the first rows through fillShop and end in finished, which
 * writes the workstation files. UpgradeShopDatabase runs the version scripts still due, then
 * renews the index statistics and the role's grants.
 */
#include "settings/ShopDatabase.h"

#include "core/DatabaseError.h"
#include "core/Exceptions.h"
#include "core/Variant.h"
#include "db/DatabaseVersion.h"
#include "db/FbClient.h"
#include "db/SchemaScripts.h"
#include "db/ShopReference.h"
#include "db/znDBMeta.h"
#include "settings/AppIniFile.h"
#include "settings/UserPassword.h"
#include "settings/UserProgram.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <initializer_list>
#include <memory>
#include <utility>

namespace {
void say(const std::function<void(const QString&)>& Progress, const QString& Line)
{
    if (Progress) Progress(Line);
}

// Gives the first column of the first row. No row and an SQL null both give 0, so a caller cannot
// tell them from a stored 0.
int64_t valueOf(TFbTransaction& Tr, const QString& Sql, std::initializer_list<std::pair<const char*, Variant>> Params = {})
{
    TFbQuery q(nullptr, &Tr);
    q.SetSQL(Sql);
    for (const auto& p : Params) q.SetParamByName(QString::fromLatin1(p.first), p.second);
    q.ExecQuery();
    const int64_t v = q.Eof() || q.FieldIsNull(0) ? 0 : q.FieldValue(0).ToInt64();
    q.Close();
    return v;
}

// Works in the caller's transaction, so nothing it does lasts until the caller commits.
void exec(TFbTransaction& Tr, const QString& Sql, std::initializer_list<std::pair<const char*, Variant>> Params = {})
{
    TFbQuery q(nullptr, &Tr);
    q.SetSQL(Sql);
    for (const auto& p : Params) q.SetParamByName(QString::fromLatin1(p.first), p.second);
    q.ExecQuery();
}

// A password as an SQL string literal.
QString literal(const QString& Text) { return u'\'' + QString(Text).replace(u'\'', QStringLiteral("''")) + u'\''; }

// The reference rows of a new shop, written by the database's owner.
TShopDatabase fillShop(TFbDatabase& Db, const TShopDatabaseSetup& Setup, TShopDatabase Shop)
{
    // One transaction holds all the reference rows, so a failure at any of them leaves none
    // behind.
    TFbTransaction tr(nullptr, &Db);
    tr.StartTransaction();
    try {
        SetShopDefaults(tr);
        SetShopNegativeStockForbidden(tr, Setup.ForbidNegativeStock);
        exec(tr, QStringLiteral("insert into orgs (code, name, is_storage) values ('ST1', :n, 1)"), {{"n", Setup.StorageName}});
        // The insert gives no id, so it is read back by the code; the transaction sees its own
        // uncommitted row. The id later becomes CurrentStorage of the workstations.
        Shop.Storage = valueOf(tr, QStringLiteral("select id from orgs where code = 'ST1'"));
        InsertShopReasons(tr);
        SetShopReasonsMarking(tr);
        exec(tr, QStringLiteral("insert into valuta (name, smallname, \"COMMENT\") values ('Российский рубль', 'RUB', "
                                "'Национальная валюта')"));
        for (const char* u : {"шт.", "уп.", "кг", "л"})
            exec(tr, QStringLiteral("insert into units (name, smallname_ru) values (:u, :u)"), {{"u", QString::fromUtf8(u)}});
        // The group must be there before the user: the insert into db_users finds its group by
        // admins = 1, and min(id) makes that exactly one row.
        exec(tr, QStringLiteral("insert into db_users_groups (name, admins) values ('Администраторы', 1)"));
        Shop.AdminName = QStringLiteral("ADMIN");
        // The plain text goes back to the caller in Shop, while the table gets the hash, so the
        // password has to be passed on from the result.
        Shop.AdminPassword = RandomShopPassword(12);
        exec(tr, QStringLiteral("insert into db_users (name, pass, id_db_users_groups) "
                                "select :n, :p, min(id) from db_users_groups where admins = 1"),
             {{"n", Shop.AdminName}, {"p", HashUserPassword(Shop.AdminPassword)}});
        tr.Commit();
    } catch (...) {
        // The failure may have come from the commit itself, so the transaction is rolled back only
        // while it is still active.
        if (tr.Active()) tr.Rollback();
        throw;
    }
    return Shop;
}

// Prints the same settings that WriteShopWorkstation writes into a file; a key added to one
// belongs in the other as well.
QString workstationText(const TShopDatabase& Shop)
{
    QString t = QStringLiteral("[login]\n");
    // The values go in through a single arg call, which replaces the places in one pass, so a
    // password that contains "%1" is not expanded again. A local database has no server login and
    // gets none of these lines.
    if (!Shop.Server.isEmpty())
        t += QStringLiteral("FirebirdUser=%1\nFirebirdPassword=%2\nFirebirdRole=%3\n").arg(Shop.Login, Shop.LoginPassword, Shop.Role);
    t += QStringLiteral("BackupOperatorName=%1\nBackupOperatorPassword=%2\n").arg(Shop.BackupOperatorName, Shop.BackupOperatorHash);
    t += QStringLiteral("[TFBGetUserLocForm]\nSERVERNAME=%1\nDATABASENAME=%2\n").arg(Shop.Server, Shop.File);
    t += QStringLiteral("[common]\nCurrentStorage=%1\n").arg(Shop.Storage);
    t += QStringLiteral("[db]\nReconnectInterval=1\n");
    return t;
}
}  // namespace

namespace {
// The backup operator of the shop's workstations gets a password of its own.
void newBackupOperator(TShopDatabase& Shop)
{
    Shop.BackupOperatorName = BackupOperatorLogin(nullptr).UserName;
    // The name must not stay empty: WriteShopWorkstation leaves out both operator keys when it is.
    if (Shop.BackupOperatorName.isEmpty()) Shop.BackupOperatorName = QStringLiteral("клерк");
    Shop.BackupOperatorPassword = RandomShopPassword(10);
    Shop.BackupOperatorHash = HashUserPassword(Shop.BackupOperatorPassword);
}
}  // namespace

namespace {
// The workstations' part of a database made: their backup operator, their
// settings printed and written.
TShopDatabase finished(TShopDatabase& Shop, const TShopDatabaseSetup& Setup)
{
    // The operator comes first, because the printed text and the written files both carry its name
    // and hash. All this runs outside the clean-up of CreateShopDatabase, so a file that cannot be
    // written does not cost the finished database.
    newBackupOperator(Shop);
    Shop.WorkstationSettings = workstationText(Shop);
    for (const QString& w : Setup.Workstations) WriteShopWorkstation(Shop, w);
    return Shop;
}
}  // namespace

QString RandomShopPassword(int Length)
{
    // The alphabet leaves out I, O, l, 0 and 1, which are easily mistaken for one another when
    // typed by hand.
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    // sizeof counts the closing zero too: 58 - 1 = 57 characters, and bounded(57) gives positions
    // 0 to 56.
    const int n = int(sizeof(kAlphabet)) - 1;
    QString s;
    for (int i = 0; i < Length; ++i) s += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(n)]);
    return s;
}

namespace {
// A name the statements below may carry without quotes.
QString PlainName(const QString& Name, const QString& What)
{
    // The server keeps unquoted names in upper case, and the look-ups in rdb$roles and sec$users
    // compare with that form. So " shop_1 " becomes SHOP_1, while "1shop" is refused for its first
    // character. The pattern admits no quotes or blanks, which lets the result stand directly in
    // statements that take no parameters.
    const QString n = Name.trimmed().toUpper();
    if (!QRegularExpression(QStringLiteral("^[A-Z][A-Z0-9_]{0,30}$")).match(n).hasMatch())
        throw Exception(QStringLiteral("Имя %1 «%2» не подходит: латинские буквы, цифры и знак подчеркивания, первой буква, "
                                       "не длиннее 31 знака")
                            .arg(What, Name));
    return n;
}

// An object's name as a quoted identifier.
QString Quoted(const QString& Name) { return u'"' + QString(Name).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

// The names a query of the system tables gives, trimmed.
QStringList NamesOf(TFbTransaction& Tr, const QString& Sql)
{
    // The list is complete and the query closed before the caller starts to grant, so no cursor
    // stays open on the system tables meanwhile.
    QStringList names;
    TFbQuery q(nullptr, &Tr);
    q.SetSQL(Sql);
    q.ExecQuery();
    for (; !q.Eof(); q.Next()) names << q.FieldValue(0).ToString().trimmed();
    q.Close();
    return names;
}

// Why the server's administrator could not make or open the database, in Russian.
QString ServerRefusal(const EDatabaseError& E, const QString& Server, const QString& User, const QString& Cannot)
{
    QString why;
    // A refused login is told apart first, then a missing connection; whatever else went wrong
    // gets the caller's own explanation in Cannot.
    if (E.HasCode(FbCodes::LoginFailed))
        why = QStringLiteral("Сервер %1 не принял имя и пароль администратора %2.").arg(Server, User);
    else if (E.IsConnectionLost() || E.HasCode(FbCodes::ConnectionRejected) || E.HasCode(335544722 /* isc_net_connect_err */))
        why = QStringLiteral("Нет связи с сервером Firebird %1.").arg(Server);
    else
        why = Cannot;
    // The engine's own words: a lost connection's message is already the user's.
    return why + QStringLiteral("\nПодробности: ") + E.EngineText();
}

// host:path or host/port:path names a server's file; a bare path (or a
// drive letter's) the embedded engine's.
void SplitDatabaseName(const QString& Name, QString& Server, QString& File)
{
    // Only the first colon counts, and only from the third character on. "srv:/data/shop.fdb"
    // gives the server srv, "srv/3051:/data/shop.fdb" gives srv/3051, and "srv:C:\shop.fdb" keeps
    // C:\shop.fdb as the file. In "C:\shop.fdb" the colon is at position 1, so the name is local.
    // "srv:" leaves no file and is refused.
    const qsizetype colon = Name.indexOf(u':');
    Server = colon > 1 ? Name.left(colon) : QString();
    File = colon > 1 ? Name.mid(colon + 1) : Name;
    if (File.isEmpty()) throw Exception(QStringLiteral("Не указан файл базы данных"));
}

void WriteWorkstationRole(const QString& FileName, const QString& Role)
{
    // An upgrade changes just the role of a workstation already set up, so a missing file is an
    // error and is not created.
    if (!QFileInfo::exists(FileName)) throw Exception(QStringLiteral("Нет файла настроек рабочего места %1").arg(FileName));
    TAppIniFile ini(FileName);
    ini.WriteString(QStringLiteral("login"), QStringLiteral("FirebirdRole"), Role);
    ini.UpdateFile();
}

// Drops a database made by a step that then failed.
void DropMade(TFbDatabase& Db)
{
    // A failure to drop is swallowed, so that the caller can rethrow the error that brought it
    // here.
    try {
        if (Db.Connected()) Db.DropDatabase();
    } catch (const std::exception&) {
    }
}

// What the upgrade needs of a data module: the administrator's attachment.
class TOwnerAttachment : public IDMFibInterface {
public:
    explicit TOwnerAttachment(TFbDatabase* Db) : m_db(Db) {}
    TFbDatabase* GetFibDB() override { return m_db; }

private:
    // Not owned: the database object must outlive this one.
    TFbDatabase* m_db;
};
}  // namespace

// Grants go object by object from the system tables as they are now, so tables or procedures added
// later stay closed to the role until this runs again. It can be repeated, since the role is
// created only when absent. An empty Login gives the role its rights but assigns it to nobody.
void GrantWorkstationRole(TFbDatabase* Db, const QString& Role, const QString& Login)
{
    // Both names are checked before the transaction starts, so a bad one changes nothing.
    const QString role = PlainName(Role, QStringLiteral("роли"));
    const QString login = Login.trimmed().isEmpty() ? QString() : PlainName(Login, QStringLiteral("пользователя сервера"));
    TFbTransaction tr(nullptr, Db);
    tr.StartTransaction();
    try {
        if (valueOf(tr, QStringLiteral("select count(*) from rdb$roles where rdb$role_name = :r"), {{"r", role}}) == 0)
            Db->ExecuteImmediate(QStringLiteral("create role %1").arg(role), &tr);
        // In Grant, %1 is the quoted object and %2 the role: for the table ORGS and the role SHOP
        // the first call below runs: grant select, insert, update, delete on "ORGS" to role SHOP.
        const auto grantAll = [&](const QString& Sql, const QString& Grant) {
            for (const QString& name : NamesOf(tr, Sql))
                Db->ExecuteImmediate(Grant.arg(Quoted(name), role), &tr);
        };
        // Tables, views and temporary tables.
        grantAll(QStringLiteral("select rdb$relation_name from rdb$relations where coalesce(rdb$system_flag, 0) = 0"),
                 QStringLiteral("grant select, insert, update, delete on %1 to role %2"));
        // Procedures and functions inside a package are left out here and below; they are reached
        // through the grant on the package itself.
        grantAll(QStringLiteral("select rdb$procedure_name from rdb$procedures where coalesce(rdb$system_flag, 0) = 0 "
                                "and rdb$package_name is null"),
                 QStringLiteral("grant execute on procedure %1 to role %2"));
        grantAll(QStringLiteral("select rdb$function_name from rdb$functions where coalesce(rdb$system_flag, 0) = 0 "
                                "and rdb$package_name is null"),
                 QStringLiteral("grant execute on function %1 to role %2"));
        grantAll(QStringLiteral("select rdb$package_name from rdb$packages where coalesce(rdb$system_flag, 0) = 0"),
                 QStringLiteral("grant execute on package %1 to role %2"));
        grantAll(QStringLiteral("select rdb$generator_name from rdb$generators where coalesce(rdb$system_flag, 0) = 0"),
                 QStringLiteral("grant usage on sequence %1 to role %2"));
        grantAll(QStringLiteral("select rdb$exception_name from rdb$exceptions where coalesce(rdb$system_flag, 0) = 0"),
                 QStringLiteral("grant usage on exception %1 to role %2"));
        // The program ends its own stuck or stopped attachments; the server
        // shows a login only the attachments of the same login.
        Db->ExecuteImmediate(QStringLiteral("grant delete on mon$attachments to role %1").arg(role), &tr);
        if (!login.isEmpty()) Db->ExecuteImmediate(QStringLiteral("grant %1 to user %2").arg(role, login), &tr);
        tr.Commit();
    } catch (...) {
        if (tr.Active()) tr.Rollback();
        throw;
    }
}

TShopDatabase CreateShopDatabase(const TShopDatabaseSetup& Setup, const std::function<void(const QString&)>& Progress)
{
    TShopDatabase shop;
    const QString name = Setup.Database.trimmed();
    SplitDatabaseName(name, shop.Server, shop.File);
    // On the local path no login or role is made, so those fields of the result are not filled and
    // the workstation settings carry no Firebird login.
    if (shop.Server.isEmpty()) {
        // The embedded engine checks no password: the database is the local user's.
        if (QFileInfo::exists(shop.File))
            throw Exception(QStringLiteral("Файл %1 уже есть: новая база данных его не заменит").arg(shop.File));
        say(Progress, QStringLiteral("Создание базы %1").arg(name));
        TFbDatabase db;
        db.DatabaseName = shop.File;
        db.UserName = Setup.AdminUser;
        db.Password = Setup.AdminPassword;
        // Off while the schema and the rows are written; SetForcedWrites below turns it on for the
        // finished file.
        db.ForcedWrites = false;
        try {
            CreateDatabaseFromScripts(&db, BuiltInSchemaScripts());
            shop = fillShop(db, Setup, shop);
            db.Close();
            TFbServices svc;
            svc.UserName = Setup.AdminUser;
            svc.Password = Setup.AdminPassword;
            svc.SetForcedWrites(shop.File, true);
        } catch (...) {
            DropMade(db);
            throw;
        }
        return finished(shop, Setup);
    }

    // The names are checked before anything is made on the server, because they go into statements
    // as text. The administrator's name is only a connection parameter and needs no such check.
    shop.Login = PlainName(Setup.Login, QStringLiteral("пользователя сервера"));
    shop.Role = PlainName(Setup.Role, QStringLiteral("роли"));
    shop.Owner = Setup.AdminUser.trimmed().toUpper();
    // The administrator makes the database, and so owns it, and everything in it.
    say(Progress, QStringLiteral("Создание базы %1 на сервере %2 пользователем %3").arg(shop.File, shop.Server, Setup.AdminUser));
    TFbDatabase db;
    db.DatabaseName = name;
    db.UserName = Setup.AdminUser;
    db.Password = Setup.AdminPassword;
    // Written without waiting for the disk, which the end turns on.
    db.ForcedWrites = false;
    try {
        CreateDatabaseFromScripts(&db, BuiltInSchemaScripts());
    } catch (const EDatabaseError& e) {
        // Still connected means that the database was made and a script failed: it is dropped and
        // the script's error passes on unchanged. Not connected means that the server refused to
        // make it, which is explained to the user instead.
        if (db.Connected()) {
            DropMade(db);
            throw;
        }
        throw Exception(ServerRefusal(e, shop.Server, Setup.AdminUser,
                                      QStringLiteral("Сервер %1 не создал файл %2: такой файл уже есть, или каталог недоступен "
                                                     "для записи системному пользователю, от имени которого работает сервер "
                                                     "(обычно firebird).")
                                          .arg(shop.Server, shop.File)));
    } catch (...) {
        DropMade(db);
        throw;
    }
    // Tells the clean-up below whether the login was made here; a user who was on the server
    // before must survive a failed run.
    bool created = false;
    try {
        TFbTransaction tr(nullptr, &db);
        tr.StartTransaction();
        const bool exists = valueOf(tr, QStringLiteral("select count(*) from sec$users where sec$user_name = :n"),
                                    {{"n", shop.Login}}) != 0;
        tr.Commit();
        // The password of an existing user is not changed, yet it is needed: it is tried below and
        // goes into the workstation settings.
        if (exists && Setup.LoginPassword.isEmpty())
            throw Exception(QStringLiteral("На сервере уже есть пользователь %1: укажите его пароль (--login-password) "
                                           "или другое имя (--login)")
                                .arg(shop.Login));
        shop.LoginPassword = Setup.LoginPassword.isEmpty() ? RandomShopPassword() : Setup.LoginPassword;
        if (!exists) {
            say(Progress, QStringLiteral("Пользователь сервера %1").arg(shop.Login));
            // The statement takes no parameters, so the password goes in as a literal with its
            // quotes doubled: ab'c becomes 'ab''c'.
            db.ExecuteImmediate(QStringLiteral("create user %1 password %2").arg(shop.Login, literal(shop.LoginPassword)));
            // Set only after the statement has succeeded, so a failed creation does not lead to
            // dropping a user.
            created = shop.LoginCreated = true;
        }
        say(Progress, QStringLiteral("Справочники: склад, основания документов, валюта, администратор"));
        // fillShop takes shop by value and returns it with the storage and the administrator
        // added; the server, login and role set above are kept.
        shop = fillShop(db, Setup, shop);
        say(Progress, QStringLiteral("Роль %1 рабочих мест: чтение и запись данных, без права менять схему и удалять")
                          .arg(shop.Role));
        // Comes after the scripts, since it grants only on objects that already exist.
        GrantWorkstationRole(&db, shop.Role, shop.Login);
        {
            // The login works with its password and its role alone.
            TFbDatabase workstation;
            workstation.DatabaseName = name;
            workstation.UserName = shop.Login;
            workstation.Password = shop.LoginPassword;
            workstation.RoleName = shop.Role;
            try {
                workstation.Open();
            } catch (const EDatabaseError& e) {
                // Only a refused login is explained by the password; other connection errors pass
                // on as they are.
                if (!e.HasCode(FbCodes::LoginFailed)) throw;
                throw Exception(QStringLiteral("Сервер %1 не принял пароль пользователя %2 (--login-password).\nПодробности: %3")
                                    .arg(shop.Server, shop.Login, e.Message()));
            }
            TFbTransaction tr(nullptr, &workstation);
            tr.StartTransaction();
            const int64_t users = valueOf(tr, QStringLiteral("select count(*) from db_users"));
            tr.Commit();
            workstation.Close();
            // Exactly one row is expected, the administrator from fillShop. Reading it through the
            // new login shows that the role's grants took effect.
            if (users != 1) throw Exception(QStringLiteral("Пользователь %1 не видит пользователей программы").arg(shop.Login));
        }
        db.Close();
        TFbServices svc;
        // The service takes the host and the file apart, whereas the attachment above used the
        // whole name.
        svc.Host = shop.Server;
        svc.UserName = Setup.AdminUser;
        svc.Password = Setup.AdminPassword;
        svc.SetForcedWrites(shop.File, true);
    } catch (...) {
        // What was made is taken back.
        try {
            // The failure may have come after db.Close, so the attachment is opened again when
            // needed. The user is dropped first, because that statement runs on this attachment,
            // which ends with the database. A further failure here is swallowed and the first
            // error goes to the caller.
            if (!db.Connected()) db.Open();
            if (created) db.ExecuteImmediate(QStringLiteral("drop user %1").arg(shop.Login));
            db.DropDatabase();
        } catch (const std::exception&) {
        }
        throw;
    }
    return finished(shop, Setup);
}

// The right to change the schema and the stored version are checked before anything changes. Other
// attachments block the upgrade only when a script is due; without one, the statistics and grants
// are renewed even while others are connected.
TShopUpgrade UpgradeShopDatabase(const TShopDatabaseSetup& Setup, const std::function<void(const QString&)>& Progress)
{
    const QString name = Setup.Database.trimmed();
    QString server, file;
    SplitDatabaseName(name, server, file);
    const QString role = PlainName(Setup.Role, QStringLiteral("роли"));
    const QString login = Setup.Login.trimmed().isEmpty() ? QString() : PlainName(Setup.Login, QStringLiteral("пользователя сервера"));
    TFbDatabase db;
    db.DatabaseName = server.isEmpty() ? file : name;
    db.UserName = Setup.AdminUser;
    db.Password = Setup.AdminPassword;
    say(Progress, QStringLiteral("Подключение к базе %1 пользователем %2").arg(name, Setup.AdminUser));
    try {
        db.Open();
    } catch (const EDatabaseError& e) {
        throw Exception(ServerRefusal(e, server.isEmpty() ? QStringLiteral("этого компьютера") : server, Setup.AdminUser,
                                      QStringLiteral("Не удалось открыть базу данных %1.").arg(name)));
    }
    if (!MayChangeSchema(&db))
        throw Exception(QStringLiteral("Пользователь %1 не владелец базы данных %2 и не администратор сервера: обновляет её "
                                       "владелец (--user, --password)")
                            .arg(Setup.AdminUser, name));
    TShopUpgrade r;
    r.From = GetStoredDatabaseVersion(&db);
    // A negative version must stop here: compared as a number it would count as older than every
    // script, and all of them would run on a foreign database.
    if (r.From < 0) throw Exception(QStringLiteral("В базе данных %1 нет таблицы DB_VARS: это не база данных магазина").arg(name));
    const QList<TSchemaScript> scripts = DatabaseVersionScripts();
    TOwnerAttachment owner(&db);
    int todo = 0;
    // With version 12 stored and scripts up to 14, two are due: 13 and 14.
    for (const TSchemaScript& s : scripts)
        if (s.Version > r.From) ++todo;
    if (todo > 0) {
        const int others = owner.GetOtherConnectionsCount(&db);
        if (others > 0)
            throw Exception(QStringLiteral("К базе данных подключены другие рабочие места (%1): закройте на них программу и "
                                           "повторите команду")
                                .arg(others));
        for (const TSchemaScript& s : scripts) {
            // The comparison is with the version found at the start, and the scripts run in the
            // order of their list. An exception from one of them ends the upgrade before the
            // statistics and the grants.
            if (s.Version <= r.From) continue;
            say(Progress, QStringLiteral("Обновление до версии %1").arg(s.Version));
            ExecuteUpdate(s.Version, s.Text, &owner);
        }
    }
    // Read from the database again, so the result reports what is stored there and not what the
    // list of scripts promised.
    r.To = int(GetStoredDatabaseVersion(&db));
    say(Progress, QStringLiteral("Статистика индексов"));
    {
        TFbTransaction tr(nullptr, &db);
        tr.StartTransaction();
        for (const QString& index : FibUserIndexNames(&db)) {
            FibSetIndexStatistics(&db, index, &tr);
            ++r.Indices;
        }
        tr.Commit();
    }
    say(Progress, QStringLiteral("Роль %1 рабочих мест").arg(role));
    // The scripts may have added tables or procedures, so the grants are given anew after them.
    GrantWorkstationRole(&db, role, login);
    db.Close();
    // The files come last, once the work on the database is done. If one of them is missing, the
    // exception leaves the database upgraded and the files before it already written.
    for (const QString& w : Setup.Workstations) WriteWorkstationRole(w, role);
    return r;
}

void WriteShopWorkstation(const TShopDatabase& Shop, const QString& FileName)
{
    {
        // Made private before the password goes in.
        QFile f(FileName);
        // Only a missing file is opened for writing, since opening an existing one this way would
        // empty it and lose the workstation's other settings.
        if (!f.exists()) {
            if (!f.open(QIODevice::WriteOnly))
                throw EInOutError(QStringLiteral("Не удалось создать файл %1: %2").arg(FileName, f.errorString()));
            f.close();
        }
        QFile::setPermissions(FileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    TAppIniFile ini(FileName);
    if (!Shop.Server.isEmpty()) SetSharedFirebirdLogin(false, {Shop.Login, Shop.LoginPassword, Shop.Role}, &ini);
    if (!Shop.BackupOperatorName.isEmpty()) {
        ini.WriteString(QStringLiteral("login"), QStringLiteral("BackupOperatorName"), Shop.BackupOperatorName);
        ini.WriteString(QStringLiteral("login"), QStringLiteral("BackupOperatorPassword"), Shop.BackupOperatorHash);
    }
    ini.WriteString(QStringLiteral("TFBGetUserLocForm"), QStringLiteral("SERVERNAME"), Shop.Server);
    ini.WriteString(QStringLiteral("TFBGetUserLocForm"), QStringLiteral("DATABASENAME"), Shop.File);
    ini.SetCurrentStorage(Shop.Storage);
    ini.SetReconnectInterval(1);
    ini.UpdateFile();
}
