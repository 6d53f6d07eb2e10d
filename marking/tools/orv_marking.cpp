// orv_marking: the marking services from the command line.
//   orv_marking egais list OPTIONS     the documents waiting in the EGAIS transport module
//   orv_marking egais import OPTIONS   imports them into the database and prints the report
//   orv_marking egais answer --id ID --type 1|2|3|4 [--comment TEXT] OPTIONS
//                                      answers an imported supplier's waybill
//   orv_marking egais writeoff --invoice ID --kind TYPE [--note TEXT] OPTIONS
//                                      sends the outgoing invoice as a write-off act
//   orv_marking egais waybill --invoice ID [--return] OPTIONS
//                                      sends the outgoing invoice as an EGAIS waybill
//   orv_marking gismt cisinfo --group CODE --codes A|B OPTIONS
//                                      the current information of the codes in GIS MT
//   orv_marking gismt history --codes CODE OPTIONS   the moves of one code
//   orv_marking gismt box --group CODE --box CODE OPTIONS   what a box holds
//   orv_marking gismt search --group CODE[|CODE] [--dbf FILE] OPTIONS
//                                      every mark of the groups (into a dBase file)
//   orv_marking gismt withdraw --marks ID,ID|--invoice ID [--action RETAIL]
//        [--document-type RECEIPT] [--withdrawal-type TEXT] [--wait] OPTIONS
//                                      withdraws the outgoing marks (LK_RECEIPT)
//   orv_marking gismt unpack --org ID --group CODE --box CODE [--wait] OPTIONS
//                                      unpacks a box of the incoming invoices
// The gismt commands take --org ID (the organisation whose token is used;
// else the workstation's storage) and the service address of --workstation.
// OPTIONS: --url BASE (the module; else EgaisUrl of --workstation FILE),
// --db DATABASE, --user NAME, --password TEXT (ISC_PASSWORD when not given).
#include "db/FbClient.h"
#include "core/ClientDataSet.h"
#include "marking/EgaisImport.h"
#include "marking/EgaisOutgoing.h"
#include "marking/EgaisTransport.h"
#include "marking/GisMTClient.h"
#include "core/Dbf.h"
#include "datamodule/LookupSql.h"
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

// The rows of a filled dataset, one a line: the non-empty fields as NAME=value.
void printRows(TDataSet* DS)
{
    for (DS->First(); !DS->Eof(); DS->Next()) {
        QStringList parts;
        for (int i = 0; i < DS->FieldCount(); ++i) {
            TField* f = DS->Fields(i);
            if (!f->IsNull() && !f->AsString().isEmpty())
                parts << f->FieldName() + u'=' + f->AsString();
        }
        out() << parts.join(QStringLiteral("; ")) << Qt::endl;
    }
}

int gismt(const QCommandLineParser& p, const QString& Command)
{
    if (!p.isSet("db"))
        return fail(QStringLiteral("Не указана база данных (--db)"));
    if (!p.isSet("workstation"))
        return fail(QStringLiteral("Не указаны настройки рабочего места (--workstation)"));
    TFbDatabase db;
    db.DatabaseName = p.value("db");
    db.UserName = p.value("user");
    db.RoleName = p.value("role");
    db.Password = p.isSet("password") ? p.value("password") : qEnvironmentVariable("ISC_PASSWORD");
    db.Open();
    TMyDBIniFile ini(&db);
    TAppIniFile local(p.value("workstation"));
    TGisMTCashUtils::SetEnv({&db, &ini, &local});
    const int64_t org = p.isSet("org") ? p.value("org").toLongLong() : local.CurrentStorage();
    TGisMTClient& client = GisMTClient();
    if (Command == QLatin1String("cisinfo") || Command == QLatin1String("history")) {
        TClientDataSet ds;
        QString reply;
        if (Command == QLatin1String("cisinfo")) {
            QStringList codes;
            for (const QString& c : p.value("codes").split(u'|', Qt::SkipEmptyParts))
                codes << c.trimmed();
            client.GetCISInfo(org, p.value("group"), codes, &ds, reply);
        } else {
            client.GetCISHistory(org, p.value("codes"), &ds, reply);
        }
        printRows(&ds);
        return 0;
    }
    if (Command == QLatin1String("box")) {
        const TGisMTBoxInfo r = client.GetBoxInfo(org, p.value("group"), p.value("box"));
        if (!r.ErrorMessage.isEmpty())
            out() << QStringLiteral("Ошибка: ") << r.ErrorMessage << Qt::endl;
        out() << QStringLiteral("Тип: ") << TGisMTUtils::GetName(TGisMTUtils::PackageTypes(), r.GeneralPackageType, false)
              << " (" << r.GeneralPackageType << ')' << Qt::endl
              << QStringLiteral("Вложенных позиций: ") << r.DownArr.size() << Qt::endl;
        for (const QString& c : r.DownArr)
            out() << c << Qt::endl;
        return r.ErrorMessage.isEmpty() ? 0 : 1;
    }
    if (Command == QLatin1String("search")) {
        TGisMTSearchFilter f;
        f.ID_ORG = org;
        f.GoodsGroups = p.value("group").split(u'|', Qt::SkipEmptyParts);
        QString stop;
        if (p.isSet("dbf")) {
            TDbf dbf;
            dbf.TableName = p.value("dbf");
            client.GetCisInfoMulti(f, nullptr, &dbf, stop);
            out() << QStringLiteral("Записей: ") << dbf.RecordCount() << ' ' << dbf.FileName() << Qt::endl;
        } else {
            TClientDataSet ds;
            client.GetCisInfoMulti(f, nullptr, &ds, stop);
            printRows(&ds);
        }
        if (!stop.isEmpty())
            out() << stop << Qt::endl;
        return 0;
    }
    if (Command == QLatin1String("withdraw")) {
        QList<int64_t> ids;
        for (const QString& s : p.value("marks").split(u',', Qt::SkipEmptyParts))
            ids << s.trimmed().toLongLong();
        if (p.isSet("invoice"))
            for (const TLkRow& r : LkRows(&db, nullptr,
                                          QStringLiteral("select m.id from out_invoices_marks m join out_invoices_rows t on "
                                                         "t.id = m.id_out_invoices_rows where t.id_out_invoices = :i"),
                                          {{QStringLiteral("i"), Variant(p.value("invoice").toLongLong())}}))
                ids << LkInt64(r["ID"]);
        out() << client.MarkOutput(ids, p.value("action"), p.value("withdrawal-type"), p.value("document-type"),
                                   p.isSet("wait"))
                     .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
              << Qt::endl;
        return 0;
    }
    if (Command == QLatin1String("unpack")) {
        out() << client.BoxDisaggregation(org, p.value("group"), p.value("box"), false, p.isSet("wait")) << Qt::endl;
        return 0;
    }
    return fail(QStringLiteral("Неизвестная команда: ") + Command);
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addPositionalArgument("service", "egais or gismt");
    p.addPositionalArgument("command", "list, import, answer, writeoff or waybill");
    p.addOptions({{"url", "the transport module's base address", "url"},
                  {"workstation", "the workstation's settings file (its EgaisUrl)", "file"},
                  {"db", "the database", "database"},
                  {"user", "the database user", "name", "SYSDBA"},
                  {"password", "the database password", "text"},
                  {"role", "the role the user works through (the workstations' login of a shop: ORVCASH_WORKSTATION)", "name"},
                  {"id", "the imported supplier's waybill", "id"},
                  {"type", "the kind of answer: 1 accept, 2 reject, 3 differences, 4 repeal", "n"},
                  {"comment", "the answer's comment", "text"},
                  {"invoice", "the outgoing invoice", "id"},
                  {"kind", "the kind of write-off", "text"},
                  {"note", "the write-off act's note", "text"},
                  {"return", "the waybill returns goods to the supplier"},
                  {"org", "the organisation whose GIS MT token is used", "id"},
                  {"group", "the GIS MT product group code", "code"},
                  {"codes", "the codes, separated by |", "codes"},
                  {"box", "the code of a box", "code"},
                  {"dbf", "the dBase file of the search", "file"},
                  {"marks", "outgoing mark rows, separated by commas", "ids"},
                  {"action", "the reason of withdrawal", "code", "RETAIL"},
                  {"document-type", "the type of the primary document", "code", "RECEIPT"},
                  {"withdrawal-type", "the other kind of withdrawal", "text"},
                  {"wait", "wait for the service's verdict"}});
    p.process(app);
    const QStringList args = p.positionalArguments();
    if (args.size() >= 2 && args[0] == QLatin1String("gismt")) {
        try {
            return gismt(p, args[1]);
        } catch (const std::exception& e) {
            return fail(GisMTErrorText(e));
        }
    }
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
                return fail(EgaisListNotReceived(t, url));
            const TEgaisList l = EgaisParseList(body);
            if (!l.Problem.isEmpty())
                return fail(l.Problem);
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
        db.RoleName = p.value("role");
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
