#include "settings/ShopDatabase.h"

#include "core/DatabaseError.h"
#include "core/Exceptions.h"
#include "core/Variant.h"
#include "db/FbClient.h"
#include "db/SchemaScripts.h"
#include "db/ShopReference.h"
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
    TFbTransaction tr(nullptr, &Db);
    tr.StartTransaction();
    try {
        SetShopDefaults(tr);
        exec(tr, QStringLiteral("insert into orgs (code, name, is_storage) values ('ST1', :n, 1)"), {{"n", Setup.StorageName}});
        Shop.Storage = valueOf(tr, QStringLiteral("select id from orgs where code = 'ST1'"));
        InsertShopReasons(tr);
        SetShopReasonsMarking(tr);
        exec(tr, QStringLiteral("insert into valuta (name, smallname, \"COMMENT\") values ('Российский рубль', 'RUB', "
                                "'Национальная валюта')"));
        for (const char* u : {"шт.", "уп.", "кг", "л"})
            exec(tr, QStringLiteral("insert into units (name, smallname_ru) values (:u, :u)"), {{"u", QString::fromUtf8(u)}});
        exec(tr, QStringLiteral("insert into db_users_groups (name, admins) values ('Администраторы', 1)"));
        Shop.AdminName = QStringLiteral("ADMIN");
        Shop.AdminPassword = RandomShopPassword(12);
        exec(tr, QStringLiteral("insert into db_users (name, pass, id_db_users_groups) "
                                "select :n, :p, min(id) from db_users_groups where admins = 1"),
             {{"n", Shop.AdminName}, {"p", HashUserPassword(Shop.AdminPassword)}});
        tr.Commit();
    } catch (...) {
        if (tr.Active()) tr.Rollback();
        throw;
    }
    return Shop;
}

QString workstationText(const TShopDatabase& Shop)
{
    QString t = QStringLiteral("[login]\n");
    if (!Shop.Server.isEmpty())
        t += QStringLiteral("FirebirdUser=%1\nFirebirdPassword=%2\n").arg(Shop.Login, Shop.LoginPassword);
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
    newBackupOperator(Shop);
    Shop.WorkstationSettings = workstationText(Shop);
    for (const QString& w : Setup.Workstations) WriteShopWorkstation(Shop, w);
    return Shop;
}
}  // namespace

QString RandomShopPassword(int Length)
{
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    const int n = int(sizeof(kAlphabet)) - 1;
    QString s;
    for (int i = 0; i < Length; ++i) s += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(n)]);
    return s;
}

TShopDatabase CreateShopDatabase(const TShopDatabaseSetup& Setup, const std::function<void(const QString&)>& Progress)
{
    TShopDatabase shop;
    // host:path or host/port:path names a server's file; a bare path (or a
    // drive letter's) the embedded engine's.
    const QString name = Setup.Database.trimmed();
    const qsizetype colon = name.indexOf(u':');
    shop.Server = colon > 1 ? name.left(colon) : QString();
    shop.File = colon > 1 ? name.mid(colon + 1) : name;
    if (shop.File.isEmpty()) throw Exception(QStringLiteral("Не указан файл базы данных"));
    if (shop.Server.isEmpty()) {
        // The embedded engine checks no password: the database is the local user's.
        if (QFileInfo::exists(shop.File))
            throw Exception(QStringLiteral("Файл %1 уже есть: новая база данных его не заменит").arg(shop.File));
        say(Progress, QStringLiteral("Создание базы %1").arg(name));
        TFbDatabase db;
        db.DatabaseName = shop.File;
        db.UserName = Setup.AdminUser;
        db.Password = Setup.AdminPassword;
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
            try {
                if (db.Connected()) db.DropDatabase();
            } catch (const std::exception&) {
            }
            throw;
        }
        return finished(shop, Setup);
    }

    // Only a plain name is a login the statements below may name.
    shop.Login = Setup.Login.trimmed().toUpper();
    if (!QRegularExpression(QStringLiteral("^[A-Z][A-Z0-9_]{0,30}$")).match(shop.Login).hasMatch())
        throw Exception(QStringLiteral("Имя пользователя сервера «%1» не подходит: латинские буквы, цифры и знак "
                                       "подчеркивания, первой буква, не длиннее 31 знака")
                            .arg(Setup.Login));
    // The administrator's attachment to the database's place: at first to a
    // database of its own there (the login and its right are made through
    // it, then it goes), at the end to the shop's database.
    const auto adminDb = [&] {
        auto db = std::make_unique<TFbDatabase>();
        db->DatabaseName = name;
        db->UserName = Setup.AdminUser;
        db->Password = Setup.AdminPassword;
        return db;
    };
    bool created = false, granted = false, shopMade = false;
    try {
        say(Progress, QStringLiteral("Подключение к серверу %1 как %2").arg(shop.Server, Setup.AdminUser));
        {
            auto admin = adminDb();
            try {
                admin->CreateDatabase();
            } catch (const EDatabaseError& e) {
                QString why;
                if (e.HasCode(FbCodes::LoginFailed))
                    why = QStringLiteral("Сервер %1 не принял имя и пароль администратора %2.").arg(shop.Server, Setup.AdminUser);
                else if (e.IsConnectionLost() || e.HasCode(FbCodes::ConnectionRejected) || e.HasCode(335544722 /* isc_net_connect_err */))
                    why = QStringLiteral("Нет связи с сервером Firebird %1.").arg(shop.Server);
                else
                    why = QStringLiteral("Сервер %1 не создал файл %2: такой файл уже есть, или каталог недоступен для "
                                         "записи системному пользователю, от имени которого работает сервер (обычно firebird).")
                              .arg(shop.Server, shop.File);
                throw Exception(why + QStringLiteral("\nПодробности: ") + e.Message());
            }
            TFbTransaction tr(nullptr, admin.get());
            tr.StartTransaction();
            const bool exists = valueOf(tr, QStringLiteral("select count(*) from sec$users where sec$user_name = :n"),
                                        {{"n", shop.Login}}) != 0;
            const bool mayCreate = valueOf(tr, QStringLiteral("select count(*) from sec$db_creators where sec$user = :n "
                                                              "and sec$user_type = 8"),
                                           {{"n", shop.Login}}) != 0;
            tr.Commit();
            if (exists && Setup.LoginPassword.isEmpty()) {
                admin->DropDatabase();
                throw Exception(QStringLiteral("На сервере уже есть пользователь %1: укажите его пароль (--login-password) "
                                               "или другое имя (--login)")
                                    .arg(shop.Login));
            }
            shop.LoginPassword = Setup.LoginPassword.isEmpty() ? RandomShopPassword() : Setup.LoginPassword;
            if (!exists) {
                say(Progress, QStringLiteral("Пользователь сервера %1").arg(shop.Login));
                admin->ExecuteImmediate(QStringLiteral("create user %1 password %2").arg(shop.Login, literal(shop.LoginPassword)));
                created = shop.LoginCreated = true;
            }
            if (!mayCreate) {
                admin->ExecuteImmediate(QStringLiteral("grant create database to user %1").arg(shop.Login));
                granted = true;
            }
            admin->DropDatabase();
        }
        // The login makes the database and so owns it.
        say(Progress, QStringLiteral("Создание базы %1 пользователем %2").arg(name, shop.Login));
        TFbDatabase db;
        db.DatabaseName = name;
        db.UserName = shop.Login;
        db.Password = shop.LoginPassword;
        // Written without waiting for the disk, which the end turns on.
        db.ForcedWrites = false;
        try {
            CreateDatabaseFromScripts(&db, BuiltInSchemaScripts());
        } catch (const EDatabaseError& e) {
            shopMade = db.Connected();
            if (!e.HasCode(FbCodes::LoginFailed)) throw;
            throw Exception(QStringLiteral("Сервер %1 не принял пароль пользователя %2 (--login-password).\nПодробности: %3")
                                .arg(shop.Server, shop.Login, e.Message()));
        }
        shopMade = true;
        say(Progress, QStringLiteral("Справочники: склад, основания документов, валюта, администратор"));
        shop = fillShop(db, Setup, shop);
        db.Close();
        TFbServices svc;
        svc.Host = shop.Server;
        svc.UserName = Setup.AdminUser;
        svc.Password = Setup.AdminPassword;
        svc.SetForcedWrites(shop.File, true);
        if (granted) {
            // The right was needed for the one database.
            auto admin = adminDb();
            admin->Open();
            admin->ExecuteImmediate(QStringLiteral("revoke create database from user %1").arg(shop.Login));
            admin->Close();
            granted = false;
        }
    } catch (...) {
        // What was made is taken back, through an attachment of the
        // administrator's to the shop's database or to one made for it.
        if (created || granted || shopMade) {
            try {
                auto admin = adminDb();
                if (shopMade) admin->Open();
                else admin->CreateDatabase();
                if (granted) admin->ExecuteImmediate(QStringLiteral("revoke create database from user %1").arg(shop.Login));
                if (created) admin->ExecuteImmediate(QStringLiteral("drop user %1").arg(shop.Login));
                admin->DropDatabase();
            } catch (const std::exception&) {
            }
        }
        throw;
    }
    return finished(shop, Setup);
}

void WriteShopWorkstation(const TShopDatabase& Shop, const QString& FileName)
{
    {
        // Made private before the password goes in.
        QFile f(FileName);
        if (!f.exists()) {
            if (!f.open(QIODevice::WriteOnly))
                throw EInOutError(QStringLiteral("Не удалось создать файл %1: %2").arg(FileName, f.errorString()));
            f.close();
        }
        QFile::setPermissions(FileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    TAppIniFile ini(FileName);
    if (!Shop.Server.isEmpty()) SetSharedFirebirdLogin(false, {Shop.Login, Shop.LoginPassword}, &ini);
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
