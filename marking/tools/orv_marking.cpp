// orv_marking: the marking services from the command line.
//   orv_marking egais list OPTIONS     the documents waiting in the EGAIS transport module
//   orv_marking egais import OPTIONS   imports them into the database and prints the report
//   orv_marking egais answer --id ID --type 1|2|3|4 [--comment TEXT] OPTIONS
//                                      answers an imported supplier's waybill
//   orv_marking egais writeoff --invoice ID --kind TYPE [--note TEXT] OPTIONS
//                                      sends the outgoing invoice as a write-off act
//   orv_marking egais waybill --invoice ID [--return] OPTIONS
//                                      sends the outgoing invoice as an EGAIS waybill
// OPTIONS: --url BASE (the module; else EgaisUrl of --workstation FILE),
// --db DATABASE, --user NAME, --password TEXT (ISC_PASSWORD when not given).
#include "db/FbClient.h"
#include "core/ClientDataSet.h"
#include "marking/EgaisImport.h"
#include "marking/EgaisOutgoing.h"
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
    p.addPositionalArgument("command", "list, import, answer, writeoff or waybill");
    p.addOptions({{"url", "the transport module's base address", "url"},
                  {"workstation", "the workstation's settings file (its EgaisUrl)", "file"},
                  {"db", "the database", "database"},
                  {"user", "the database user", "name", "SYSDBA"},
                  {"password", "the database password", "text"},
                  {"id", "the imported supplier's waybill", "id"},
                  {"type", "the kind of answer: 1 accept, 2 reject, 3 differences, 4 repeal", "n"},
                  {"comment", "the answer's comment", "text"},
                  {"invoice", "the outgoing invoice", "id"},
                  {"kind", "the kind of write-off", "text"},
                  {"note", "the write-off act's note", "text"},
                  {"return", "the waybill returns goods to the supplier"}});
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
        if (!QStringList{QStringLiteral("import"), QStringLiteral("answer"), QStringLiteral("writeoff"), QStringLiteral("waybill")}
                 .contains(args[1]))
            return fail(QStringLiteral("Неизвестная команда: ") + args[1]);
        if (!p.isSet("db"))
            return fail(QStringLiteral("Не указана база данных (--db)"));
        TFbDatabase db;
        db.DatabaseName = p.value("db");
        db.UserName = p.value("user");
        db.Password = p.isSet("password") ? p.value("password") : qEnvironmentVariable("ISC_PASSWORD");
        db.Open();
        TMyDBIniFile ini(&db);
        if (args[1] == QLatin1String("import")) {
            QString report;
            ImportEgaisDocuments(&db, &ini, url, report);
            out() << report.replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << Qt::endl;
            return 0;
        }
        if (args[1] == QLatin1String("answer")) {
            if (!p.isSet("id") || !p.isSet("type"))
                return fail(QStringLiteral("Не указаны накладная (--id) и вид ответа (--type)"));
            QString result;
            const bool ok = ExportEGAISInvoiceConfirm(&db, url, p.value("type").toInt(), p.value("comment"), result,
                                                      p.value("id").toLongLong());
            if (!ok)
                return fail(QStringLiteral("Акт не отправлен, смотрите ответ от ЕГАИС\n") + result);
            out() << QStringLiteral("Акт отправлен, данные зафиксированы в системе, ожидается подтверждение") << Qt::endl
                  << result << Qt::endl;
            return 0;
        }
        if (!p.isSet("invoice"))
            return fail(QStringLiteral("Не указана расходная накладная (--invoice)"));
        const qlonglong invoice = p.value("invoice").toLongLong();
        int64_t record = 0;
        if (args[1] == QLatin1String("writeoff")) {
            if (!p.isSet("kind"))
                return fail(QStringLiteral("Не указано основание списания (--kind)"));
            const auto rows = EgaisWriteOffRowsOfInvoice(&db, invoice);
            record = SendEgaisActWriteOff(&db, &ini, url, rows.get(), p.value("kind"), p.value("note"), 0, QString(), invoice);
        } else {
            record = SendEgaisWayBillOut(&db, &ini, url, p.isSet("return"), invoice);
        }
        out() << QStringLiteral("Операция завершена. Результат регистрации документа смотрите в журнале отправленных в ЕГАИС документов (")
              << record << ')' << Qt::endl;
        return 0;
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}
