// orv_mdlp: the MDLP client from the command line.
//   orv_mdlp certs [--machine]                 certificates of the store "MY"
//   orv_mdlp import FILE [--machine]           puts a PKCS#12 or PEM file into the store
//   orv_mdlp token OPTIONS                     authorises and prints the token and its expiry
//   orv_mdlp send-file FILE OPTIONS            signs and sends an XML document, prints its id
//   orv_mdlp ticket DOCUMENT_ID OPTIONS        prints the ticket of a sent document
// OPTIONS: --address BASE (".../api/v1/"), --client-id ID, --secret SECRET
// (or the environment variable ORV_MDLP_SECRET), --thumbprint THUMB,
// --sys-id ID, --tokens FILE (a token cache kept between runs), --timeout S,
// --wait (wait for a ticket that is not there yet).
#include "core/DateTime.h"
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
                  {"wait", "wait for the ticket"}});
    p.process(app);
    const QStringList args = p.positionalArguments();
    if (args.isEmpty()) return fail("Не указана команда: certs, import, token, send-file или ticket");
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
