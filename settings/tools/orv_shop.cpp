// orv_shop: makes a shop's own empty database.
//
//   orv_shop --create <database> [--user NAME] [--password PW] [--login NAME]
//            [--login-password PW] [--storage NAME] [--workstation <ini>]...
//
// <database> is host:path or host/port:path of a Firebird server (or a local
// file for the embedded engine). --user and --password are the server's
// administrator (SYSDBA; the password from ISC_PASSWORD when not given), who
// makes the workstations' login --login (UCLGTZT) with a random password and
// lets it create the database, which it then owns; a login that exists
// needs its password (--login-password). The database holds the whole
// schema, the program's administrator ADMIN with a random password, the
// storage --storage and the reference rows the program needs, nothing of the
// demo shop. The workstations' backup operator gets a random password. Each
// --workstation file gets the connection; what a workstation's settings need
// is printed.
#include "core/Exceptions.h"
#include "settings/ShopDatabase.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

static int Usage()
{
    std::fprintf(stderr, "usage: orv_shop --create <database> [--user NAME] [--password PW] [--login NAME] [--login-password PW]"
                         " [--storage NAME] [--workstation <ini>]...\n");
    return 2;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    TShopDatabaseSetup setup;
    setup.AdminPassword = qEnvironmentVariable("ISC_PASSWORD");
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const bool more = i + 1 < args.size();
        if (a == QLatin1String("--create") && more) setup.Database = args.at(++i);
        else if (a == QLatin1String("--user") && more) setup.AdminUser = args.at(++i);
        else if (a == QLatin1String("--password") && more) setup.AdminPassword = args.at(++i);
        else if (a == QLatin1String("--login") && more) setup.Login = args.at(++i);
        else if (a == QLatin1String("--login-password") && more) setup.LoginPassword = args.at(++i);
        else if (a == QLatin1String("--storage") && more) setup.StorageName = args.at(++i);
        else if (a == QLatin1String("--workstation") && more) setup.Workstations << args.at(++i);
        else return Usage();
    }
    if (setup.Database.trimmed().isEmpty()) return Usage();
    try {
        const TShopDatabase shop =
            CreateShopDatabase(setup, [](const QString& Line) { std::printf("%s\n", qPrintable(Line)); std::fflush(stdout); });
        std::printf("База данных магазина создана: %s\n", qPrintable(setup.Database.trimmed()));
        if (!shop.Server.isEmpty())
            std::printf("Общий вход рабочих мест на сервер (владелец базы данных): %s, пароль %s%s\n", qPrintable(shop.Login),
                        qPrintable(shop.LoginPassword), shop.LoginCreated ? " (новый пользователь сервера)" : "");
        std::printf("Администратор программы: %s, пароль %s\n", qPrintable(shop.AdminName), qPrintable(shop.AdminPassword));
        std::printf("Оператор резервного копирования: %s, пароль %s\n", qPrintable(shop.BackupOperatorName),
                    qPrintable(shop.BackupOperatorPassword));
        std::printf("Склад: %s\n", qPrintable(setup.StorageName));
        for (const QString& w : setup.Workstations) std::printf("Настройки рабочего места записаны: %s\n", qPrintable(w));
        std::printf("Настройки каждого рабочего места (файл -INI= программы):\n%s", qPrintable(shop.WorkstationSettings));
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
