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
//   orv_mdlp parse --db DATABASE OPTIONS      loads the journals and processes incoming documents,
//                                              outgoing documents and tickets, printing each step's counters
//   orv_mdlp sgtin [CODE...] [--invoice ID] [--own] --db DATABASE OPTIONS
//                                              the public registry (or ours) for the codes, or for the
//                                              packs of an outgoing invoice
//   orv_mdlp sscc CODE [--public] --db DATABASE OPTIONS
//                                              a box in our registry (or its public tree)
//   orv_mdlp rr-send --invoice ID --db DATABASE --rr-active --rr-address HOST:PORT --rr-user LOGIN:PASSWORD
//                    (or ORV_RR_USER) [--rr-cert PEM]
//                                              the marks of an outgoing invoice to the withdrawal registrar
//   orv_mdlp send SCHEME (--invoice ID | --mark ID | --sscc CODE) [--in] [--reason TEXT] --db DATABASE OPTIONS
//                                              builds, sends and records one document of the scheme (416, 391,
//                                              252, 251, 415, 417, 441, 442, 552, 512, 541, 531, 701in, 701out,
//                                              702, 431, 912, and 705 or 511 for the packs of an invoice or one
//                                              mark, outgoing unless --in); prints the document id
//   orv_mdlp auto [416|431|701in|701out|702|912] --db DATABASE OPTIONS
//                                              the automatic runs (all four of the batch without a name),
//                                              printing their counters and the reason of each failure
// OPTIONS: --address BASE (".../api/v1/"), --client-id ID, --secret SECRET
// (or the environment variable ORV_MDLP_SECRET), --thumbprint THUMB,
// --sys-id ID, --tokens FILE (a token cache kept between runs, saved even
// when the command fails), --timeout S,
// --wait (wait for a ticket that is not there yet), --org ID (the organisation
// whose token asks the registries; default: the first with an MDLP id).
#include "core/DateTime.h"
#include "core/Wait.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "mdlp/MdlpIncomeDocs.h"
#include "mdlp/MdlpJournals.h"
#include "mdlp/MdlpTickets.h"
#include "mdlp/MdlpMarksIO.h"
#include "mdlp/MdlpOutDocs.h"
#include "mdlp/MdlpPacer.h"
#include "mdlp/CertificateEngine.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpRegistrar.h"
#include "mdlp/MdlpRegistry.h"
#include "core/ClientDataSet.h"
#include "settings/SettingsCatalog.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>

namespace {
// One stream on standard output for the commands' results, created on first use. The writers end
// their lines with Qt::endl, which also flushes, so rows appear while a long command is still
// running and keep their order relative to the error stream.
QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}
// Writes to standard error, so that results on standard output stay free of messages. The returned
// 1 is meant as the process's exit code: callers write "return fail(...)" or assign it to rc.
int fail(const QString& Text)
{
    QTextStream(stderr) << Text << Qt::endl;
    return 1;
}
// Saves the client's tokens when the command ends, failed or not: a token
// obtained before the failure stays usable for the next run.
struct TKeepTokens {
    // Held by reference, so the client must outlive this object. Declaring the keeper right after
    // the client ensures it, because locals are destroyed in reverse order.
    MdlpClient& Client;
    ~TKeepTokens()
    {
        // The destructor also runs while an exception unwinds the stack, and one escaping from
        // here would end the process. A failed save is therefore dropped and does not change the
        // command's exit code.
        try {
            Client.SaveTokens();
        } catch (...) {
        }
    }
};
// The commands over a database: the organisations come from its "orgs".
int runDatabaseCommand(const QString& Cmd, const QCommandLineParser& P)
{
    // Opens the database, builds one client that looks its organisations up there, then runs the
    // branch of the command. Errors found here return through fail(), while exceptions go up to
    // main's handler; both ways the keeper below saves the tokens once it exists.
    if (!P.isSet("db")) return fail("Не указана база данных (--db)");
    TFbDatabase db;
    db.DatabaseName = P.value("db");
    db.UserName = P.value("user");
    db.RoleName = P.value("role");
    // The option wins over the environment variable even when it is given empty, because its
    // presence is tested and not its text.
    db.Password = P.isSet("password") ? P.value("password") : qEnvironmentVariable("ORV_DB_PASSWORD", "masterkey");
    db.Open();
    TMdlpConfig c;
    // Without the option the address that TMdlpConfig starts with stays in force.
    if (P.isSet("address")) c.ProductionAddress = P.value("address");
    // The option defaults to 60, and text that is not a number converts to 0. The same value also
    // limits the wait for tickets.
    c.Timeout = P.value("timeout").toInt();
    c.TicketTimeout = c.Timeout;
    c.TokensFile = P.value("tokens");
    const QString thumb = P.value("thumbprint");
    TFbDatabase* conn = &db;
    // The client gets organisations through this callback, by id. The connection pointer and the
    // thumbprint are captured by value; db is declared before the client, so the pointer stays
    // valid for as long as the client can call back.
    MdlpClient client(c, CreateHttpMdlpTransport(), std::make_unique<TCertificateSigner>(),
                      [conn, thumb](int64_t ID) -> std::optional<TMdlpOrg> {
                          const std::vector<TLkRow> rows = LkRows(
                              conn, nullptr,
                              "select id, name, mdlp_sys_id, mdlp_client_id, mdlp_client_secret from orgs where id = :id",
                              {{"id", Variant(ID)}}, 1);
                          // An id without a row in orgs is answered with no organisation instead
                          // of a blank one.
                          if (rows.empty()) return std::nullopt;
                          // Keeps NULL apart from text: a NULL column becomes an absent value, not
                          // an empty string.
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
                          // The thumbprint comes from the command line and not from orgs, so every
                          // organisation served in this run gets the same certificate.
                          o.ThumbPrint = thumb;
                          return o;
                      });
    // Only the database commands set a pacer; the client that main builds for token, send-file and
    // ticket goes without one.
    client.SetPacer(&MdlpPacerInstance());
    // From here on each return below, and each exception, saves the tokens while the client still
    // exists.
    TKeepTokens keep{client};
    TMyWait wait(QStringLiteral("orv_mdlp"), nullptr, nullptr, true);
    int rc = 0;
    // The arguments after the command name: "sgtin A B" leaves A and B. The send and auto branches
    // read the full list again, so their first argument has index 1 there.
    const QStringList args = P.positionalArguments().mid(1);
    // Without --org the lowest id having an MDLP id is taken. The value matters to the registry
    // commands and to the schemes 912, 705 and 511, which take an organisation directly.
    const int64_t org = P.isSet("org") ? P.value("org").toLongLong()
                                       : LkInt64(LkValue(&db, nullptr, "select first 1 id from orgs where mdlp_sys_id is not null "
                                                                      "order by id"));
    // Marks hang on invoice rows, not on the invoice, hence the join. The query runs anew at each
    // call and returns marks without an SGTIN too; the caller decides whether to skip them.
    const auto invoiceMarks = [&db, &P]() {
        return LkRows(&db, nullptr,
                      "select m.id, m.sgtin from out_invoices_marks m join out_invoices_rows r on r.id = "
                      "m.id_out_invoices_rows where r.id_out_invoices = :id order by m.id",
                      {{"id", Variant(P.value("invoice").toLongLong())}});
    };
    // Walks the dataset from its first record, so the cursor's earlier position does not matter,
    // and leaves it at the end.
    const auto print = [](TClientDataSet& C, const QStringList& Fields) {
        for (C.First(); !C.Eof(); C.Next()) {
            QStringList line;
            for (const QString& f : Fields) line << C.FieldByName(f)->AsString();
            out() << line.join("  ") << Qt::endl;
        }
    };
    if (Cmd == "sgtin") {
        // Codes typed on the command line and those of --invoice add up in one list; marks with an
        // empty SGTIN are left out, as there is nothing to ask the registry about.
        QStringList codes = args;
        if (P.isSet("invoice"))
            for (const TLkRow& r : invoiceMarks())
                if (!LkStr(r["SGTIN"]).isEmpty()) codes << LkStr(r["SGTIN"]);
        TClientDataSet res, failed;
        // Both registries fill the same pair of datasets, found and failed, which lets the list of
        // missing codes below serve either. Only the columns printed differ.
        if (P.isSet("own")) {
            int cnt = 0, cntOut = 0, total = 0;
            GetSGTINByList(client, &db, org, codes, true, 0, &res, &failed, cnt, cntOut, total, wait.Handle().get());
            print(res, {"sgtin", "status_text", "pack3_id", "sell_name", "in_invoices_text", "out_invoices_text"});
        } else {
            QString data;
            GetSGTINSByListPublic(client, &db, org, codes, &res, &failed, data, wait.Handle().get());
            print(res, {"SGTIN", "STATUS_TEXT", "SSCC", "SELL_NAME", "MDLP_ID", "NAME_ORG_LIST"});
        }
        QStringList missed;
        for (failed.First(); !failed.Eof(); failed.Next()) missed << failed.FieldByName("sgtin")->AsString();
        if (!missed.isEmpty()) out() << "Не найдены SGTIN:  " << missed.join(", ") << Qt::endl;
    } else if (Cmd == "sscc") {
        if (args.isEmpty()) return fail("Не указан SSCC");
        TClientDataSet up, down, packs;
        // The public answer has two parts, and its contents list carries boxes and packs together,
        // which is why SSCC and SGTIN are columns of one table there.
        if (P.isSet("public")) {
            GetSSCCDownPublic(client, &db, org, args[0], &up, &down, wait.Handle().get());
            out() << "Куда вложен данный SSCC:" << Qt::endl;
            print(up, {"SSCC", "SSCC_PARENT", "CHILD_CNT", "MDLP_NAME", "NAME_ORG_LIST"});
            out() << "Состав запрашиваемого SSCC:" << Qt::endl;
            print(down, {"SSCC", "SSCC_PARENT", "CHILD_CNT", "SGTIN", "STATUS_TEXT", "SERIA"});
        } else {
            // Our registry returns nested boxes and packs in separate datasets. The argument order
            // also differs from the public call: the parents come last here, but first there.
            GetSSCCDown(client, &db, org, args[0], &down, &packs, &up, wait.Handle().get());
            out() << "Куда вложен данный SSCC:" << Qt::endl;
            print(up, {"SSCC", "SYSTEM_SUBJ_ID", "NAME_ORG_LIST"});
            out() << "Вложенные SSCC:" << Qt::endl;
            print(down, {"SSCC", "SYSTEM_SUBJ_ID"});
            out() << "SGTIN, вложенные непосредственно в данный SSCC:" << Qt::endl;
            print(packs, {"SGTIN", "STATUS_TEXT", "BATCH", "SELL_NAME"});
        }
    } else if (Cmd == "rr-send") {
        if (!P.isSet("invoice")) return fail("Не указана накладная (--invoice)");
        TRRConfig rc0;
        rc0.Active = P.isSet("rr-active");
        rc0.Address = P.value("rr-address");
        // The environment variable lets the login and password stay out of the command line, where
        // other users of the machine may see them.
        rc0.User = P.isSet("rr-user") ? P.value("rr-user") : qEnvironmentVariable("ORV_RR_USER");
        rc0.CertFile = P.value("rr-cert");
        TRRClient rr(&db, rc0);
        // There is nobody to ask in a command-line run, so each question is answered yes and
        // printed with that answer, leaving a trace of what was agreed to.
        rr.Confirm = [](const QString& Q) {
            out() << Q << " (да)" << Qt::endl;
            return true;
        };
        QList<int64_t> ids;
        // The marks go by id, including those without an SGTIN, unlike in the sgtin command.
        for (const TLkRow& r : invoiceMarks()) ids << LkInt64(r["ID"]);
        rr.SendMarksToRR(ids, wait.Handle().get());
        // The outcome is read back from the exchange table after sending. Filtering by the last
        // request id keeps rows of other requests for the same marks out of the output.
        for (const TLkRow& r : LkRows(&db, nullptr,
                                      "select io.doc_adv, m.sgtin, io.oper_result, io.oper_result_text from out_invoices_marks_io io "
                                      "join out_invoices_marks m on m.id = io.id_out_invoices_marks where io.request_id = :r "
                                      "order by io.id",
                                      {{"r", rr.LastRequestID}}))
            out() << LkStr(r["DOC_ADV"]) << "  " << LkStr(r["SGTIN"]) << "  " << LkInt64(r["OPER_RESULT"]) << "  "
                  << LkStr(r["OPER_RESULT_TEXT"]) << Qt::endl;
    } else if (Cmd == "send") {
        const QStringList a = P.positionalArguments();
        if (a.size() < 2) return fail("Не указана схема");
        const QString scheme = a[1].toLower();
        // --invoice takes precedence over --mark: with --invoice 15 --mark 7 the id is 15 and
        // byInvoice is true. With neither, the id is 0, which does no harm to 912, since that
        // scheme works from --sscc.
        const bool byInvoice = P.isSet("invoice");
        const int64_t id = (byInvoice ? P.value("invoice") : P.value("mark")).toLongLong();
        TMdlpOutDocs d(client, &db);
        TWaitHandle* w = wait.Handle().get();
        QString doc;
        int bad = 0;
        // The scheme was lower-cased above, so 701IN and 701in are the same. Each branch leaves
        // the id of the sent document in doc, which is printed once after the chain; an unknown
        // scheme returns before that.
        if (scheme == "416") doc = d.Outcome416(id, byInvoice, false, false, false, 0, bad, 0, w);
        else if (scheme == "391") doc = d.Outcome391(id, byInvoice, P.value("reason"), false, false, false, 0, w);
        else if (scheme == "252") doc = d.Outcome252(id, P.value("reason"), 0, w);
        else if (scheme == "251") doc = d.Outcome251(id, P.value("reason"), 0, w);
        else if (scheme == "415") doc = d.Outcome415(id, byInvoice, false, false, false, 0, w);
        else if (scheme == "417") doc = d.Outcome417(id, byInvoice, false, false, false, 0, w);
        else if (scheme == "441") doc = d.Outcome441(id, byInvoice, false, false, false, 0, w);
        else if (scheme == "442") doc = d.Outcome442(id, byInvoice, false, false, false, 0, w);
        else if (scheme == "552") doc = d.Outcome552(id, byInvoice, false, false, false, 0, w);
        else if (scheme == "512") doc = d.Outcome512(id, byInvoice, false, false, false, 0, w);
        else if (scheme == "541") doc = d.Outcome541(id, byInvoice, false, false, false, 0, w);
        else if (scheme == "531") doc = d.Outcome531(id, byInvoice, false, false, false, 0, w);
        else if (scheme == "701in") doc = d.Outcome701In(id, byInvoice, false, false, false, 0, w);
        else if (scheme == "701out") doc = d.Outcome701Out(id, byInvoice, false, false, false, false, 0, w);
        else if (scheme == "702") doc = d.Outcome702(id, byInvoice, false, false, false, false, 0, 0, 0, w);
        else if (scheme == "431") doc = d.Outcome431(id, P.isSet("in"), byInvoice, false, false, false, 0, w);
        else if (scheme == "912") doc = d.Unpack912(org, P.value("sscc"), false, 0, w);
        else if (scheme == "705" || scheme == "511") {
            // The packs of the invoice (or the one mark) from the place of its storage.
            const bool out = !P.isSet("in");
            // The side is spliced into table and column names, giving out_invoices_marks or
            // in_invoices_marks. Names cannot be query parameters; this one is chosen from two
            // literals, and the id from the command line is still bound as :id. Within this block
            // the local flag hides the out() function, so nothing can be printed here through it.
            const QString side = out ? "out" : "in";
            // The join to orgs goes through the invoice's storage and brings the storage's MDLP id
            // along with each mark. The same query serves both cases: the condition is on i.id for
            // an invoice and on m.id for one mark.
            const std::vector<TLkRow> marks = LkRows(
                &db, nullptr,
                "select m.id, m.sgtin, s.mdlp_storage_id from " + side + "_invoices_marks m join " + side +
                    "_invoices_rows r on r.id = m.id_" + side + "_invoices_rows join " + side + "_invoices i on i.id = r.id_" +
                    side + "_invoices join orgs s on s.id = i.id_storage where " + (byInvoice ? "i.id" : "m.id") +
                    " = :id and m.sgtin is not null order by m.id",
                {{"id", Variant(id)}});
            // Stops before an empty document is sent; the use of marks.front() below relies on it
            // as well.
            if (marks.empty()) return fail(QString("Не найдено марок SGTIN для ") + (byInvoice ? "документа" : "строки") +
                                           " с ID=" + QString::number(id));
            // Parallel lists: the same index in both means the same mark, so they must be filled
            // together.
            QStringList sgtins;
            QList<int64_t> ids;
            for (const TLkRow& m : marks) {
                sgtins << LkStr(m["SGTIN"]);
                ids << LkInt64(m["ID"]);
            }
            // One place is enough, because the marks found belong to one invoice, or are a single
            // mark, and the storage is a property of the invoice.
            const QString place = LkStr(marks.front()["MDLP_STORAGE_ID"]);
            doc = scheme == "705" ? d.Send705(org, sgtins, ids, out, place, 0, w) : d.Send511(org, sgtins, ids, out, place, 0, w);
        } else return fail("Неизвестная схема: " + scheme);
        out() << doc << Qt::endl;
    } else if (Cmd == "auto") {
        const QStringList a = P.positionalArguments();
        // Empty when auto is given alone, which selects the whole batch below.
        const QString run = a.size() > 1 ? a[1].toLower() : QString();
        TWaitHandle* w = wait.Handle().get();
        // Hides the dataset printer above within this branch. For run 416 with CNT 5, CNTTotal 6
        // and cntErr 1 it prints "416: документов: 5 из 6, ошибок: 1", then one line for each
        // error text.
        const auto print = [](const QString& Name, const TMdlpRunCounts& C) {
            out() << Name << ": документов: " << C.CNT << " из " << C.CNTTotal << ", ошибок: " << C.cntErr << Qt::endl;
            for (const QString& e : C.Errors) out() << "  ошибка: " << e << Qt::endl;
        };
        if (run.isEmpty()) {
            // OutcomeDocs is called once, before the loop begins, so the counters appear after the
            // whole batch has finished. The callback prints messages during the run, except those
            // of kind 0.
            for (const TMdlpOutcomeStep& s : OutcomeDocs(client, &db, w, [](int Kind, const QString& Text) {
                     if (Kind != 0) out() << Text << Qt::endl;
                 }))
                print(s.Title, s.Counts);
        } else {
            TMdlpAutoRuns r(client, &db);
            // Warnings and errors share one handler and are printed as they are raised; the
            // counters follow when the run returns.
            r.OnWarning = r.OnError = [](const QString& T, const QString& Text) { out() << T << ": " << Text << Qt::endl; };
            TMdlpRunCounts c;
            if (run == "416") r.Outcome416Auto(0, c, w);
            else if (run == "431") r.Outcome431Auto(0, c, TMdlpOutSettings::FromDatabase(&db).Default431In, w);
            else if (run == "701in") r.Outcome701InAuto(0, c, w);
            else if (run == "701out") r.Outcome701OutAuto(0, true, c, w);
            else if (run == "702") r.Outcome702Auto(0, 0, c, w);
            else if (run == "912") r.Unpack912Auto(0, c, w);
            else return fail("Неизвестная процедура: " + run);
            print(run, c);
        }
    } else if (Cmd == "secondary") {
        // Works on the database alone, without the client.
        const TSecondaryCheckResult r = CheckMarkStatusSecondary(&db, wait.Handle().get());
        // The exit code is stored instead of returned, and the function ends in the common way.
        if (r.Failed) rc = fail(r.Error);
        else out() << "Изменено: " << r.ChangedCNT << " из " << r.CheckedCNT << Qt::endl;
    } else if (Cmd == "parse") {
        // The combined run: journals, then incoming documents, outgoing documents and tickets.
        TMdlpJournals j(client, &db);
        TMdlpIncomeDocs in(client, &db);
        // The settings and handlers of both processors are set before LoadAndParseDocs, which
        // takes the finished objects.
        in.Settings = MdlpIncomeSettingsFromDB(&db);
        in.OnError = [](const QString& M, const QString& H) { out() << H << ": " << M << Qt::endl; };
        TMdlpTickets t(&db);
        t.OnError = in.OnError;
        // The ticket processor is built with the database alone, so this callback is its way to
        // the service. It holds the client by reference, which is valid because the client is
        // declared earlier and outlives it.
        t.FetchTicket = [&client](int64_t Org, const QString& Doc) { return client.GetTicket(Org, Doc); };
        LoadAndParseDocs(j, in, t, wait.Handle().get(), [](const TMdlpAlert& A) {
            // A blank header is dropped together with its colon, and carriage returns become "; ",
            // so an alert whose message is "a\rb" takes one line, "a; b". The message is copied
            // first because the alert is constant.
            out() << (A.Header.trimmed().isEmpty() ? QString() : A.Header + ": ") << QString(A.Message).replace('\r', "; ") << Qt::endl;
        });
    } else if (Cmd == "request-ids") {
        CheckRequestID(client, &db, wait.Handle().get(),
                       [](const QString& H, const QString& T) { out() << H << ": " << T << Qt::endl; });
    } else {
        // Reached by the four journal commands, since main passes on only the names in its list
        // and the others have branches above. The last alternative stands for recheck-out without
        // a test, so a new name added to that list without its own branch would start that run.
        TMdlpJournals j(client, &db);
        const TMdlpJournalRun run = Cmd == "journal-in"    ? mjrLoadIncome
                                    : Cmd == "journal-out" ? mjrLoadOutcome
                                    : Cmd == "recheck-in"  ? mjrReloadIncome
                                                           : mjrReloadOutcome;
        // Without --cash the run covers the documents of the class odtAllExceptCash, so covering
        // both classes takes two runs.
        const TMdlpRunReport r = RunMdlpJournal(j, run, P.isSet("cash") ? odtCash : odtAllExceptCash, P.isSet("reload"),
                                                wait.Handle().get());
        // Any outcome other than success goes to standard error and makes the exit code 1.
        if (r.Outcome == mroSuccess) out() << r.Message << Qt::endl;
        else rc = fail(r.Header + ": " + r.Message);
    }
    return rc;
}
}  // namespace

// Splits the commands by what they need. certs and import work with the certificate store and
// return before any client is built; the database commands go to runDatabaseCommand; token,
// send-file and ticket use a client with one organisation made from the options. The value
// returned is the exit code: 0 on success and 1 on failure.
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
                  {"role", "the role the login works through (the workstations' login of a shop: ORVCASH_WORKSTATION)", "name"},
                  {"cash", "the cash class of the outgoing journal"},
                  {"reload", "a re-check reads every document again"},
                  {"org", "the organisation whose token asks the registries", "id"},
                  {"invoice", "an invoice", "id"},
                  {"mark", "one mark", "id"},
                  {"sscc", "a transport box", "code"},
                  {"in", "the incoming side (431)"},
                  {"reason", "the reason of a refusal or withdrawal", "text"},
                  {"own", "our registry instead of the public one"},
                  {"public", "the public registry instead of ours"},
                  {"rr-active", "the registrar is switched on"},
                  {"rr-address", "the registrar's host and port", "address"},
                  {"rr-user", "the registrar's login:password (or ORV_RR_USER)", "user"},
                  {"rr-cert", "the registrar's certificate (PEM)", "file"}});
    // For --help, an unknown option or a missing option value this call prints its text and ends
    // the process, so the code below sees only options declared above.
    p.process(app);
    const QStringList args = p.positionalArguments();
    if (args.isEmpty()) return fail("Не указана команда: certs, import, token, send-file, ticket, journal-in, journal-out, "
                                        "recheck-in, recheck-out, secondary, request-ids, sgtin, sscc, rr-send, send или auto");
    const QString cmd = args[0];
    // The choice of store concerns certs and import only; the signers of the clients are created
    // without it.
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
        // A new database command needs its name here as well as a branch in runDatabaseCommand;
        // without the name it ends as an unknown command.
        static const QStringList dbCommands = {"parse", "journal-in", "journal-out", "recheck-in", "recheck-out", "secondary",
                                               "request-ids", "sgtin", "sscc", "rr-send", "send", "auto"};
        if (dbCommands.contains(cmd)) return runDatabaseCommand(cmd, p);
        TMdlpConfig c;
        if (p.isSet("address")) c.ProductionAddress = p.value("address");
        c.Timeout = p.value("timeout").toInt();
        c.TicketTimeout = c.Timeout;
        c.TokensFile = p.value("tokens");
        // An empty --secret counts as not given and falls back to the environment variable, which
        // keeps the secret out of the command line.
        QString secret = p.value("secret");
        if (secret.isEmpty()) secret = qEnvironmentVariable("ORV_MDLP_SECRET");
        TMdlpOrg org;
        // The number is only a key: the calls below pass 1, and the client's callback returns this
        // organisation whatever id it is asked for.
        org.ID = 1;
        org.SysID = p.value("sys-id");
        // Left absent when the option is missing, just as a NULL column is in the database
        // commands, instead of being set to an empty text.
        if (p.isSet("client-id")) org.ClientID = p.value("client-id");
        // In the database commands the secret goes to the client as orgs stores it. The plain
        // secret from the command line is enciphered first so that the client gets the same form
        // on both paths.
        if (!secret.isEmpty()) org.ClientSecret = EncipherStoredSecret(secret);
        org.ThumbPrint = p.value("thumbprint");
        // The callback keeps its own copy of the organisation, made here, so its fields must be
        // complete by this point; later changes to org would not reach the client.
        MdlpClient client(c, CreateHttpMdlpTransport(), std::make_unique<TCertificateSigner>(),
                          [org](int64_t) { return std::optional<TMdlpOrg>(org); });
        TKeepTokens keep{client};
        int rc = 0;
        if (cmd == "token") {
            // A token already held, for example one read from the --tokens file, is printed again;
            // a new one is requested only when there is none.
            QString token = client.GetCurrentToken(1);
            if (token.isEmpty()) token = client.CreateToken(1);
            out() << token << "  до " << DateTimeToQDateTime(client.TokenExpiry(1)).toString("dd.MM.yyyy hh:mm:ss") << Qt::endl;
        } else if (cmd == "send-file") {
            if (args.size() < 2) return fail("Не указан файл");
            QFile f(args[1]);
            if (!f.open(QIODevice::ReadOnly)) return fail("Не могу прочитать файл: " + args[1]);
            // The bytes are decoded as UTF-8 whatever encoding the XML declaration names, so the
            // file has to be in UTF-8.
            out() << client.SendDocument(1, QString::fromUtf8(f.readAll())) << Qt::endl;
        } else if (cmd == "ticket") {
            if (args.size() < 2) return fail("Не указан документ");
            // Without --wait a ticket that is not there yet is not waited for.
            out() << QString::fromUtf8(client.GetTicket(1, args[1], nullptr, 0, p.isSet("wait"))) << Qt::endl;
        } else {
            rc = fail("Неизвестная команда: " + cmd);
        }
        return rc;
    } catch (const Exception& e) {
        // By the time this runs the locals of the try block are gone, so the tokens have already
        // been saved.
        return fail(e.Message());
    }
}
