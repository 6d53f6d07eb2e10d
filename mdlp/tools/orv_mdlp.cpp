// orv_mdlp: the MDLP client from the command line.
//   orv_mdlp certs [--machine]                 certificates of the store "MY"
//   orv_mdlp import FILE [--machine]           puts a PKCS#12 or PEM file into the store
//   orv_mdlp token OPTIONS                     authorises and prints the token and its expiry
//   orv_mdlp send-file FILE OPTIONS            signs and sends an XML document, prints its id
//   orv_mdlp ticket DOCUMENT_ID OPTIONS        prints the ticket of a sent document
//   orv_mdlp journal-in|journal-out [--cash]|recheck-in|recheck-out [--reload]|secondary|request-ids --db DATABASE OPTIONS
//                                              the journal runs of every main organisation of the database
//                                              (their ids and secrets from "orgs", the thumbprint given),
//                                              the status check of internal receipts, the request ids
// OPTIONS: --address BASE (".../api/v1/"), --client-id ID, --secret SECRET
// (or the environment variable ORV_MDLP_SECRET), --thumbprint THUMB,
// --sys-id ID, --tokens FILE (a token cache kept between runs), --timeout S,
// --wait (wait for a ticket that is not there yet).
#include "core/DateTime.h"
#include "core/Wait.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "mdlp/MdlpJournals.h"
#include "mdlp/MdlpMarksIO.h"
#include "mdlp/MdlpPacer.h"
#include "mdlp/CertificateEngine.h"
#include "mdlp/MdlpClient.h"
#include "settings/SettingsCatalog.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>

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
// The commands over a database: the organisations come from its "orgs".
int runDatabaseCommand(const QString& Cmd, const QCommandLineParser& P)
{
    if (!P.isSet("db")) return fail("Не указана база данных (--db)");
    TFbDatabase db;
    db.DatabaseName = P.value("db");
    db.UserName = P.value("user");
    db.Password = P.isSet("password") ? P.value("password") : qEnvironmentVariable("ORV_DB_PASSWORD", "masterkey");
    db.Open();
    TMdlpConfig c;
    if (P.isSet("address")) c.ProductionAddress = P.value("address");
    c.Timeout = P.value("timeout").toInt();
    c.TicketTimeout = c.Timeout;
    c.TokensFile = P.value("tokens");
    const QString thumb = P.value("thumbprint");
    TFbDatabase* conn = &db;
    MdlpClient client(c, CreateHttpMdlpTransport(), std::make_unique<TCertificateSigner>(),
                      [conn, thumb](int64_t ID) -> std::optional<TMdlpOrg> {
                          const std::vector<TLkRow> rows = LkRows(
                              conn, nullptr,
                              "select id, name, mdlp_sys_id, mdlp_client_id, mdlp_client_secret from orgs where id = :id",
                              {{"id", Variant(ID)}}, 1);
                          if (rows.empty()) return std::nullopt;
                          const auto opt = [&rows](const char* Col) {
                              const Variant v = rows[0][Col];
                              return v.IsEmptyOrNull() ? std::optional<QString>() : std::optional<QString>(v.ToString());
                          };
                          TMdlpOrg o;
                          o.ID = ID;
                          o.Name = LkStr(rows[0]["NAME"]);
                          o.SysID = opt("MDLP_SYS_ID");
                          o.ClientID = opt("MDLP_CLIENT_ID");
                          o.ClientSecret = opt("MDLP_CLIENT_SECRET");
                          o.ThumbPrint = thumb;
                          return o;
                      });
    client.SetPacer(&MdlpPacerInstance());
    TMyWait wait(QStringLiteral("orv_mdlp"), nullptr, nullptr, true);
    int rc = 0;
    if (Cmd == "secondary") {
        const TSecondaryCheckResult r = CheckMarkStatusSecondary(&db, wait.Handle().get());
        if (r.Failed) rc = fail(r.Error);
        else out() << "Изменено: " << r.ChangedCNT << " из " << r.CheckedCNT << Qt::endl;
    } else if (Cmd == "request-ids") {
        CheckRequestID(client, &db, wait.Handle().get(),
                       [](const QString& H, const QString& T) { out() << H << ": " << T << Qt::endl; });
    } else {
        TMdlpJournals j(client, &db);
        const TMdlpJournalRun run = Cmd == "journal-in"    ? mjrLoadIncome
                                    : Cmd == "journal-out" ? mjrLoadOutcome
                                    : Cmd == "recheck-in"  ? mjrReloadIncome
                                                           : mjrReloadOutcome;
        const TMdlpRunReport r = RunMdlpJournal(j, run, P.isSet("cash") ? odtCash : odtAllExceptCash, P.isSet("reload"),
                                                wait.Handle().get());
        if (r.Outcome == mroSuccess) out() << r.Message << Qt::endl;
        else rc = fail(r.Header + ": " + r.Message);
    }
    client.SaveTokens();
    return rc;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addPositionalArgument("command", "certs, import, token, send-file or ticket");
    p.addOptions({{"machine", "the machine's store"},
                  {"address", "the API base address", "url"},
                  {"client-id", "the client id", "id"},
                  {"secret", "the client secret", "secret"},
                  {"thumbprint", "the certificate's thumbprint", "thumb"},
                  {"sys-id", "the participant id", "id"},
                  {"tokens", "the token cache file", "file"},
                  {"timeout", "seconds", "s", "60"},
                  {"wait", "wait for the ticket"},
                  {"db", "the database (a path, or host:path)", "database"},
                  {"user", "the database login", "user", "SYSDBA"},
                  {"password", "the database password (or ORV_DB_PASSWORD)", "password"},
                  {"cash", "the cash class of the outgoing journal"},
                  {"reload", "a re-check reads every document again"}});
    p.process(app);
    const QStringList args = p.positionalArguments();
    if (args.isEmpty()) return fail("Не указана команда: certs, import, token, send-file, ticket, journal-in, journal-out, "
                                        "recheck-in, recheck-out, secondary или request-ids");
    const QString cmd = args[0];
    const QString store = p.isSet("machine") ? MachineCertificateStore() : UserCertificateStore();
    try {
        if (cmd == "certs") {
            for (const TStoredCertificate& c : ListCertificateStore(store))
                out() << c.ThumbPrint << "  " << c.Subject << "  " << c.NotBefore.toString(Qt::ISODate) << " - "
                      << c.NotAfter.toString(Qt::ISODate) << (c.HasKey ? "  ключ" : "  без ключа")
                      << (c.Gost ? "  ГОСТ" : "") << Qt::endl;
            return 0;
        }
        if (cmd == "import") {
            if (args.size() < 2) return fail("Не указан файл");
            out() << ImportCertificateFile(args[1], store) << Qt::endl;
            return 0;
        }
        static const QStringList dbCommands = {"journal-in", "journal-out", "recheck-in", "recheck-out", "secondary",
                                               "request-ids"};
        if (dbCommands.contains(cmd)) return runDatabaseCommand(cmd, p);
        TMdlpConfig c;
        if (p.isSet("address")) c.ProductionAddress = p.value("address");
        c.Timeout = p.value("timeout").toInt();
        c.TicketTimeout = c.Timeout;
        c.TokensFile = p.value("tokens");
        QString secret = p.value("secret");
        if (secret.isEmpty()) secret = qEnvironmentVariable("ORV_MDLP_SECRET");
        TMdlpOrg org;
        org.ID = 1;
        org.SysID = p.value("sys-id");
        if (p.isSet("client-id")) org.ClientID = p.value("client-id");
        if (!secret.isEmpty()) org.ClientSecret = EncipherStoredSecret(secret);
        org.ThumbPrint = p.value("thumbprint");
        MdlpClient client(c, CreateHttpMdlpTransport(), std::make_unique<TCertificateSigner>(),
                          [org](int64_t) { return std::optional<TMdlpOrg>(org); });
        int rc = 0;
        if (cmd == "token") {
            QString token = client.GetCurrentToken(1);
            if (token.isEmpty()) token = client.CreateToken(1);
            out() << token << "  до " << DateTimeToQDateTime(client.TokenExpiry(1)).toString("dd.MM.yyyy hh:mm:ss") << Qt::endl;
        } else if (cmd == "send-file") {
            if (args.size() < 2) return fail("Не указан файл");
            QFile f(args[1]);
            if (!f.open(QIODevice::ReadOnly)) return fail("Не могу прочитать файл: " + args[1]);
            out() << client.SendDocument(1, QString::fromUtf8(f.readAll())) << Qt::endl;
        } else if (cmd == "ticket") {
            if (args.size() < 2) return fail("Не указан документ");
            out() << QString::fromUtf8(client.GetTicket(1, args[1], nullptr, 0, p.isSet("wait"))) << Qt::endl;
        } else {
            rc = fail("Неизвестная команда: " + cmd);
        }
        client.SaveTokens();
        return rc;
    } catch (const Exception& e) {
        return fail(e.Message());
    }
}
