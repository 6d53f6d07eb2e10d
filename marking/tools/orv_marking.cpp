// orv_marking: the marking services from the command line.
//   orv_marking egais list OPTIONS     the documents waiting in the EGAIS transport module
//   orv_marking egais import OPTIONS   imports them into the database and prints the report
// OPTIONS: --url BASE (the module; else EgaisUrl of --workstation FILE),
// --db DATABASE, --user NAME, --password TEXT (ISC_PASSWORD when not given).
#include "db/FbClient.h"
#include "marking/EgaisImport.h"
#include "marking/EgaisTransport.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace {
QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}
int fail(const QString& Text)
{
    QTextStream(stderr) << Text << Qt::endl;
    return 1;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addPositionalArgument("service", "egais");
    p.addPositionalArgument("command", "list or import");
    p.addOptions({{"url", "the transport module's base address", "url"},
                  {"workstation", "the workstation's settings file (its EgaisUrl)", "file"},
                  {"db", "the database", "database"},
                  {"user", "the database user", "name", "SYSDBA"},
                  {"password", "the database password", "text"}});
    p.process(app);
    const QStringList args = p.positionalArguments();
    if (args.size() < 2 || args[0] != QLatin1String("egais"))
        return fail(QStringLiteral("Не указана команда: egais list или egais import"));
    QString url = p.value("url");
    if (url.isEmpty()) {
        if (!p.isSet("workstation"))
            return fail(QStringLiteral("Не указан адрес транспортного модуля (--url или --workstation)"));
        url = TAppIniFile(p.value("workstation")).EgaisUrl();
    }
    try {
        if (args[1] == QLatin1String("list")) {
            TEgaisTransport t(url);
            QByteArray body;
            if (!t.ListDocuments(body))
                return fail(QStringLiteral("Данные не получены, проверьте функциональность транспортного модуля по адресу: ") + url);
            const TEgaisList l = EgaisParseList(body);
            if (!l.RootIsA())
                return fail(QStringLiteral("Полученные данные имеют неверный формат"));
            for (const TEgaisListEntry& e : l.Entries)
                if (e.IsUrl()) {
                    const QString kind = EgaisDocumentKindName(EgaisDocumentKind(e.Address));
                    out() << e.Address << '\t' << (kind.isEmpty() ? QStringLiteral("-") : kind) << '\t' << e.ReplyId << Qt::endl;
                }
            return 0;
        }
        if (args[1] == QLatin1String("import")) {
            if (!p.isSet("db"))
                return fail(QStringLiteral("Не указана база данных (--db)"));
            TFbDatabase db;
            db.DatabaseName = p.value("db");
            db.UserName = p.value("user");
            db.Password = p.isSet("password") ? p.value("password") : qEnvironmentVariable("ISC_PASSWORD");
            db.Open();
            TMyDBIniFile ini(&db);
            QString report;
            ImportEgaisDocuments(&db, &ini, url, report);
            out() << report.replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << Qt::endl;
            return 0;
        }
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    return fail(QStringLiteral("Неизвестная команда: ") + args[1]);
}
