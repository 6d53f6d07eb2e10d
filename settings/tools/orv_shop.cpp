// orv_shop: makes a shop's own empty database, and brings it up to date.
//
//   orv_shop --create <database> [--user NAME] [--password PW] [--login NAME]
//            [--login-password PW] [--role NAME] [--storage NAME]
//            [--allow-negative-stock] [--workstation <ini>]...
//   orv_shop --upgrade <database> [--user NAME] [--password PW] [--login NAME]
//            [--role NAME] [--workstation <ini>]...
//
// <database> is host:path or host/port:path of a Firebird server (or a local
// file for the embedded engine). --user and --password are the server's
// administrator (SYSDBA; the password from ISC_PASSWORD when not given), who
// makes the database and owns it. --create makes the workstations' login
// --login (UCLGTZT) with a random password (a login that exists needs its
// password, --login-password) and grants it the role --role
// (ORVCASH_WORKSTATION): reading and writing the rows, running the
// procedures, using the sequences; no schema change, no drop, no grant. The
// database holds the whole schema, the program's administrator ADMIN with a
// random password, the storage --storage and the reference rows the program
// needs, nothing of the demo shop; negative stock is forbidden unless
// --allow-negative-stock. The workstations' backup operator gets a random
// password. Each --workstation file gets the connection; what a
// workstation's settings need is printed, passwords included: send the
// output to a file only its owner reads.
//
// --upgrade, run by the database's owner while no workstation is connected,
// applies the program's newer schema scripts, refreshes the index
// statistics and grants the role anew on every object (to --login too when
// named); each --workstation file gets the role.
#include "core/Exceptions.h"
#include "settings/ShopDatabase.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

static int Usage()
{
    std::fprintf(stderr, "usage: orv_shop --create <database> [--user NAME] [--password PW] [--login NAME] [--login-password PW]"
                         " [--role NAME] [--storage NAME] [--allow-negative-stock] [--workstation <ini>]...\n"
                         "       orv_shop --upgrade <database> [--user NAME] [--password PW] [--login NAME] [--role NAME]"
                         " [--workstation <ini>]...\n");
    return 2;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    TShopDatabaseSetup setup;
    setup.AdminPassword = qEnvironmentVariable("ISC_PASSWORD");
    bool create = false, upgrade = false, loginNamed = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const bool more = i + 1 < args.size();
        if ((a == QLatin1String("--create") || a == QLatin1String("--upgrade")) && more) {
            (a == QLatin1String("--create") ? create : upgrade) = true;
            setup.Database = args.at(++i);
        }
        else if (a == QLatin1String("--user") && more) setup.AdminUser = args.at(++i);
        else if (a == QLatin1String("--password") && more) setup.AdminPassword = args.at(++i);
        else if (a == QLatin1String("--login") && more) {
            loginNamed = true;
            setup.Login = args.at(++i);
        }
        else if (a == QLatin1String("--login-password") && more) setup.LoginPassword = args.at(++i);
        else if (a == QLatin1String("--role") && more) setup.Role = args.at(++i);
        else if (a == QLatin1String("--storage") && more) setup.StorageName = args.at(++i);
        else if (a == QLatin1String("--allow-negative-stock")) setup.ForbidNegativeStock = false;
        else if (a == QLatin1String("--workstation") && more) setup.Workstations << args.at(++i);
        else return Usage();
    }
    if (create == upgrade || setup.Database.trimmed().isEmpty()) return Usage();
    const auto progress = [](const QString& Line) {
        std::printf("%s\n", qPrintable(Line));
        std::fflush(stdout);
    };
    try {
        if (upgrade) {
            // Only a login named on the command line is granted the role.
            if (!loginNamed) setup.Login.clear();
            const TShopUpgrade r = UpgradeShopDatabase(setup, progress);
            if (r.From == r.To)
                std::printf("База данных %s уже версии %d\n", qPrintable(setup.Database.trimmed()), r.To);
            else
                std::printf("База данных %s обновлена с версии %lld до версии %d\n", qPrintable(setup.Database.trimmed()),
                            static_cast<long long>(r.From), r.To);
            std::printf("Статистика индексов пересчитана: %d\n", r.Indices);
            std::printf("Роль рабочих мест: %s%s\n", qPrintable(setup.Role.trimmed().toUpper()),
                        setup.Login.isEmpty() ? "" : qPrintable(QStringLiteral(", выдана пользователю ") + setup.Login.trimmed().toUpper()));
            for (const QString& w : setup.Workstations) std::printf("Роль записана в настройки рабочего места: %s\n", qPrintable(w));
            return 0;
        }
        const TShopDatabase shop = CreateShopDatabase(setup, progress);
        std::printf("База данных магазина создана: %s\n", qPrintable(setup.Database.trimmed()));
        if (!shop.Server.isEmpty()) {
            std::printf("Владелец базы данных: %s (только для администрирования: обновление, резервные копии)\n",
                        qPrintable(shop.Owner));
            std::printf("Общий вход рабочих мест на сервер: %s, пароль %s%s\n", qPrintable(shop.Login),
                        qPrintable(shop.LoginPassword), shop.LoginCreated ? " (новый пользователь сервера)" : "");
            std::printf("Роль общего входа: %s (чтение и запись данных, без права менять схему, удалять и выдавать права)\n",
                        qPrintable(shop.Role));
        }
        std::printf("Администратор программы: %s, пароль %s\n", qPrintable(shop.AdminName), qPrintable(shop.AdminPassword));
        std::printf("Оператор резервного копирования: %s, пароль %s\n", qPrintable(shop.BackupOperatorName),
                    qPrintable(shop.BackupOperatorPassword));
        std::printf("Склад: %s\n", qPrintable(setup.StorageName));
        std::printf("Отрицательные остатки: %s\n", setup.ForbidNegativeStock ? "запрещены" : "разрешены");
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
