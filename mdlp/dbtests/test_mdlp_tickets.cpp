// Tickets of outgoing documents: the verdict reaches every exchange record
// of the document's marks, the document is stamped, and the pass counts,
// logs and is held by its lock.
#include "mdlp/dbtests/MdlpDbFixture.h"
#include "mdlp/dbtests/NotifyFixtures.h"

#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "db/znDBUnify.h"
#include "mdlp/MdlpIncomeDocs.h"
#include "mdlp/MdlpJournalViews.h"
#include "mdlp/MdlpJournals.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/MdlpOutDocs.h"
#include "mdlp/MdlpTickets.h"

#include <QRegularExpression>

namespace {

using mdlpdb::MdlpDbTest;

const QString kPack = "046012345002105NUROF0000001";
const QString kPack2 = "046012345002105NUROF0000002";
const QString kTicketBox = "146012345000000019";

class MdlpTicketsTest : public MdlpDbTest {
protected:
    void SetUp() override
    {
        MdlpDbTest::SetUp();
        for (const char* sql : {"delete from in_invoices_marks_io", "delete from out_invoices_marks_io", "delete from in_invoices_marks",
                                "delete from out_invoices_marks", "delete from mdlp_outcome_docs"})
            Exec(sql);
        Exec("insert into in_invoices_marks (id, id_in_invoices_rows, sgtin) values (1, 1, '" + kPack + "')");
        Exec("insert into in_invoices_marks (id, id_in_invoices_rows, sgtin) values (2, 1, '" + kPack2 + "')");
        Exec("insert into in_invoices_marks (id, id_in_invoices_rows, boxnumber) values (3, 1, '" + kTicketBox + "')");
        Exec("insert into out_invoices_marks (id, id_out_invoices_rows, sgtin) values (4, 1, '" + kPack + "')");
        alerts.clear();
        tickets = std::make_unique<TMdlpTickets>(DB());
        tickets->OnError = [this](const QString& M, const QString& H) { alerts << H + "|" + M; };
    }
    // A sent 431 (or Type) with the records of its marks, result 0.
    static void Doc(int64_t ID, const QString& DocID, const QString& Ticket, const QString& Type = "431",
                    const QString& Extra = {})
    {
        LkExec(DB(), nullptr,
               "insert into mdlp_outcome_docs (id, id_orgs, doc_type, document_id, date_mdlp, ticket_data" +
                   QString(Extra.isEmpty() ? "" : ", regdt_ticket_processed") + ") values (:id, 100000000001, :t, :d, "
                   "'2026-12-01 10:00:00', :x" + QString(Extra.isEmpty() ? "" : ", " + Extra) + ")",
               {{"id", Variant(ID)}, {"t", Type}, {"d", DocID}, {"x", Ticket.isEmpty() ? Variant::Null() : Variant(Ticket)}});
    }
    static void Record(bool Out, int64_t Mark, const QString& DocID)
    {
        const QString side = Out ? "out" : "in";
        Exec("insert into " + side + "_invoices_marks_io (id_" + side + "_invoices_marks, io_type, document_id, doc_type, "
             "document_dt, oper_result) values (" + QString::number(Mark) + ", 1, '" + DocID + "', '431', '2026-12-01 10:00:00', 0)");
    }
    static QString Result(bool Out, int64_t Mark)
    {
        const QString side = Out ? "out" : "in";
        const std::vector<TLkRow> r = LkRows(DB(), nullptr, "select oper_result, oper_result_text from " + side +
                                                                "_invoices_marks_io where id_" + side + "_invoices_marks = " + QString::number(Mark));
        return r.empty() ? "-" : QString::number(LkInt64(r[0]["OPER_RESULT"])) + "|" + LkStr(r[0]["OPER_RESULT_TEXT"]);
    }
    static bool Stamped(int64_t ID)
    {
        return !LkValue(DB(), nullptr, "select regdt_ticket_processed from mdlp_outcome_docs where id = " + QString::number(ID))
                    .IsEmptyOrNull();
    }
    std::unique_ptr<TMdlpTickets> tickets;
    QStringList alerts;
};

TEST_F(MdlpTicketsTest, VerdictReachesEveryMarkOfTheDocument)
{
    struct Case {
        const char* file;
        QString pack, pack2, box, outPack;
    } cases[] = {
        // Accepted: every record 1 with the comment, the listed error ignored.
        {"ticket_accepted.xml", "1|Операция выполнена", "1|Операция выполнена", "1|Операция выполнена", "1|Операция выполнена"},
        // Refused: the named pack and box (by its box number) get their error,
        // the others the refusal's comment, on both sides.
        {"ticket_rejected.xml", "2|6:Недопустимый статус", "2|Документ отклонен", "2|4:Нет такой упаковки",
         "2|6:Недопустимый статус"},
        // Refused without a comment: the unnamed marks take the first error.
        {"ticket_rejected_nocomment.xml", "2|6:Недопустимый статус", "2|6:Недопустимый статус", "2|6:Недопустимый статус",
         "2|6:Недопустимый статус"},
    };
    int64_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Exec("delete from in_invoices_marks_io");
        Exec("delete from out_invoices_marks_io");
        const QString docID = "doc-" + QString::number(id);
        Doc(id, docID, notifyfx::Doc(c.file));
        for (int64_t m : {1, 2, 3}) Record(false, m, docID);
        Record(true, 4, docID);
        EXPECT_EQ(tickets->ParseOutcomeTicket(id), 1);
        EXPECT_EQ(Result(false, 1), c.pack);
        EXPECT_EQ(Result(false, 2), c.pack2);
        EXPECT_EQ(Result(false, 3), c.box);
        EXPECT_EQ(Result(true, 4), c.outPack);
        EXPECT_TRUE(Stamped(id));
        ++id;
    }
    // The accepted 431 moved the pack to status 5; the refusals after it leave that.
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, "select io_status from out_invoices_marks where id = 4")), 5);
    // By the MDLP identifier.
    Exec("update mdlp_outcome_docs set regdt_ticket_processed = null where id = 10");
    Record(false, 1, "doc-10");
    EXPECT_EQ(tickets->ParseOutcomeTicketByDocID("doc-10"), 1);
    EXPECT_TRUE(Stamped(10));
}

// "Обработать" of the outgoing journal window applies the row's ticket
// through the module's processor.
TEST_F(MdlpTicketsTest, TheJournalWindowsProcessorAppliesATicket)
{
    RegisterMdlpModule();
    ASSERT_TRUE(MdlpDocProcessor());
    Doc(30, "doc-30", notifyfx::Doc("ticket_accepted.xml"));
    Record(true, 4, "doc-30");
    EXPECT_EQ(MdlpDocProcessor()(DB(), true, 30), 1);
    EXPECT_EQ(Result(true, 4), "1|Операция выполнена");
    EXPECT_TRUE(Stamped(30));
}

TEST_F(MdlpTicketsTest, BadTicketsRaiseAndStayUnstamped)
{
    Doc(20, "doc-20", "<documents version=\"1.35\"><other action_id=\"200\"/></documents>");
    Doc(21, "doc-21", "<documents><result>");
    Doc(22, "doc-22", "<!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><documents><result><operation_result>&x;"
                      "</operation_result></result></documents>");
    Doc(23, "doc-23", "");
    Doc(24, "", notifyfx::Doc("ticket_accepted.xml"));
    Record(false, 1, "doc-20");
    const auto message = [this](auto F) {
        try {
            F();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString("no error");
    };
    EXPECT_EQ(message([&] { tickets->ParseOutcomeTicket(20); }), "Неожиданный формат тикета");
    // A stored ticket that is not XML is asked for again (here without a client).
    EXPECT_TRUE(message([&] { tickets->ParseOutcomeTicket(21); })
                    .startsWith("Сохраненный тикет не является XML (строка 1, позиция "));
    const QString dtd = message([&] { tickets->ParseOutcomeTicket(22); });
    EXPECT_TRUE(dtd.contains("DTD")) << dtd.toStdString();
    EXPECT_FALSE(dtd.contains("root:")) << "the entity was expanded";
    EXPECT_EQ(message([&] { tickets->ParseOutcomeTicket(23); }), "Пустой документ");
    EXPECT_EQ(message([&] { tickets->ParseOutcomeTicket(24); }), "Не указан ID документа в МДЛП");
    EXPECT_EQ(message([&] { tickets->ParseOutcomeTicket(99); }), "Не найдена в базе исходящих документов запись с ID = 99");
    EXPECT_EQ(message([&] { tickets->ParseOutcomeTicketByDocID("nope"); }),
              "Не найдена в базе исходящих документов запись с ID = nope");
    for (int64_t i : {20, 21, 22}) EXPECT_FALSE(Stamped(i)) << i;
}

// A stored ticket that is not XML (kept by earlier versions) is asked for
// again by the pass and applied; when the service still answers something
// that is not XML, the row is left without a ticket for the next load of the
// journal, with the reason in the alert.
TEST_F(MdlpTicketsTest, StoredTicketThatIsNotXmlIsFetchedAgain)
{
    const QString first = "20000001-0000-4000-8000-000000000001", second = "20000002-0000-4000-8000-000000000002";
    Doc(50, first, "OK");
    Record(false, 1, first);
    tickets->FetchTicket = [this](int64_t Org, const QString& D) { return client->GetTicket(Org, D); };
    TMdlpPassCounts c;
    tickets->ParseOutcomeTickets(0, false, 0, nullptr, c);
    EXPECT_EQ(c.CNT, 1);
    EXPECT_EQ(Result(false, 1), "1|");
    EXPECT_TRUE(Stamped(50));
    EXPECT_TRUE(LkStr(LkValue(DB(), nullptr, "select ticket_data from mdlp_outcome_docs where id = 50")).contains("Accepted"));

    Doc(51, second, "OK");
    Record(false, 2, second);
    Control("fault/notxml/1/files/ticket-");
    tickets->ParseOutcomeTickets(0, false, 0, nullptr, c);
    EXPECT_EQ(c.CNTBadDoc, 1);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith("Ошибка при обработке тикета для документа с ID = 51|Сохраненный тикет не является XML ("))
        << alerts[0].toStdString();
    EXPECT_TRUE(alerts[0].contains("); полученный заново тоже не является XML (строка 1, позиция ")) << alerts[0].toStdString();
    EXPECT_TRUE(LkValue(DB(), nullptr, "select ticket_data from mdlp_outcome_docs where id = 51").IsEmptyOrNull());
    EXPECT_EQ(Result(false, 2), "0|");
    EXPECT_FALSE(Stamped(51));
}

// Every kind the builders send has its tickets applied by the pass: 391,
// 512, 531, 541 and 705 (recorded as 705 or 511) as well as the others.
TEST_F(MdlpTicketsTest, PassTakesEveryKindTheBuildersSend)
{
    const QString ok = notifyfx::Doc("ticket_accepted.xml");
    int64_t id = 60;
    QStringList kinds;
    for (const TMdlpSentKind& k : MdlpSentKinds())
        if (!kinds.contains(k.Recorded)) kinds << k.Recorded;
    for (const QString& k : kinds) {
        Doc(id++, "doc-" + k, ok, k);
        Record(false, 1, "doc-" + k);
    }
    TMdlpPassCounts c;
    tickets->ParseOutcomeTickets(0, false, 0, nullptr, c);
    EXPECT_EQ(c.CNTTOTAL, kinds.size());
    EXPECT_EQ(c.CNT, kinds.size());
    for (const char* k : {"391", "512", "531", "541", "705", "511"}) EXPECT_TRUE(kinds.contains(k)) << k;
}

TEST_F(MdlpTicketsTest, PassCountsSelectsAndHonoursCheckAll)
{
    const QString ok = notifyfx::Doc("ticket_accepted.xml");
    Doc(30, "doc-30", ok);
    Doc(31, "doc-31", "<documents><x/></documents>");  // fails: counted, alerted, the pass goes on
    Doc(32, "doc-32", ok, "431", "'2026-12-01 11:00:00'");  // done already
    Doc(33, "doc-33", ok, "601");                           // not an outgoing kind with tickets
    Doc(34, "doc-34", QString());                           // waiting for its ticket
    for (const char* d : {"doc-30", "doc-31", "doc-32", "doc-33", "doc-34"}) Record(false, 1, d);
    Exec("update mdlp_outcome_docs set date_mdlp = '2025-01-01 00:00:00' where id = 30");
    TMdlpPassCounts c;
    tickets->ParseOutcomeTickets(0, false, 0, nullptr, c);
    EXPECT_EQ(c.CNTTOTAL, 2);
    EXPECT_EQ(c.CNT, 1);
    EXPECT_EQ(c.CNTBadDoc, 1);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0], "Ошибка при обработке тикета для документа с ID = 31|Неожиданный формат тикета");
    // CheckAll takes the stamped ones again; the date limit leaves the old one out.
    TMdlpPassCounts all;
    tickets->ParseOutcomeTickets(100000000001, true, EncodeDate(2026, 1, 1), nullptr, all);
    EXPECT_EQ(all.CNTTOTAL, 2);  // 31 and 32
    EXPECT_EQ(all.CNT, 1);
    TMdlpPassCounts other;
    tickets->ParseOutcomeTickets(100000000002, true, 0, nullptr, other);
    EXPECT_EQ(other.CNTTOTAL, 0);

    // The user form words the outcome.
    const TMdlpPassReport rep = RunOutcomeTickets(*tickets, true, 0, nullptr);
    EXPECT_EQ(rep.Outcome, mpoSuccess);
    EXPECT_EQ(rep.Header, "Обработка исходящих тикетов завершена");
    EXPECT_EQ(rep.Message, "Тикетов: 3, обработано: 2, ошибки: 1, пропущено: 0");
    EXPECT_EQ(DateTimeToQDate(MdlpTicketsDefaultStart(EncodeDate(2026, 8, 31))), QDate(2026, 2, 28));
    // The document pass selects nothing yet.
    const TMdlpPassReport docs = RunOutcomeDocs(*tickets, true, 0, nullptr);
    EXPECT_EQ(docs.Message, "Обработка исходящих документов завершена\r\nОбработано: 0 из 0, ошибок: 0");
}

// A ticket of a document no exchange record names (sent by another program)
// changes nothing: it is counted apart, logged, and left unprocessed, and the
// user form names it.
TEST_F(MdlpTicketsTest, TicketOfADocumentNeverSentChangesNothing)
{
    const QString ok = notifyfx::Doc("ticket_accepted.xml");
    Doc(70, "doc-70", ok);
    Record(false, 1, "doc-70");
    Doc(71, "doc-elsewhere", ok);
    EXPECT_EQ(tickets->ParseOutcomeTicket(71), kMdlpTicketNotSent);
    EXPECT_FALSE(Stamped(71));
    const TMdlpPassReport rep = RunOutcomeTickets(*tickets, false, 0, nullptr);
    EXPECT_EQ(rep.Message, "Тикетов: 2, обработано: 1, ошибки: 0, не найден отправленный документ: 1, пропущено: 0");
    EXPECT_EQ(rep.Counts.CNTNotSent, 1);
    EXPECT_TRUE(Stamped(70));
    EXPECT_FALSE(Stamped(71));
    EXPECT_EQ(Result(false, 1), "1|Операция выполнена");
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, "select count(*) from in_invoices_marks_io where document_id = 'doc-elsewhere'")) +
                  LkInt64(LkValue(DB(), nullptr, "select count(*) from out_invoices_marks_io where document_id = 'doc-elsewhere'")),
              0);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
    // "Загрузить и обработать" (and orv_mdlp parse) names it in its totals too.
    Exec("update mdlp_outcome_docs set regdt_ticket_processed = null");
    TMdlpJournals journals(*client, DB());
    TMdlpIncomeDocs in(*client, DB());
    QStringList shown;
    LoadAndParseDocs(journals, in, *tickets, nullptr, [&shown](const TMdlpAlert& A) { shown << A.Message; });
    // (The journal loads bring the stub's own documents, whose tickets name no mark here.)
    const QRegularExpression totals("^Процедура обработки исходящих тикетов завершена \r"
                                    "Всего: (\\d+), обработано: 1, ошибок: 0, не найден отправленный документ: (\\d+)$");
    const QRegularExpressionMatch m = totals.match(shown.filter("исходящих тикетов").value(0));
    ASSERT_TRUE(m.hasMatch()) << shown.join('\n').toStdString();
    EXPECT_EQ(m.captured(1).toInt(), 1 + m.captured(2).toInt());
}

TEST_F(MdlpTicketsTest, SecondWorkstationIsRefused)
{
    Doc(40, "doc-40", notifyfx::Doc("ticket_accepted.xml"));
    Record(false, 1, "doc-40");
    std::unique_ptr<TFbDatabase> other = NewConnection();
    ASSERT_TRUE(TDBUnify::LockParam(other.get(), "ParseOutcomeTickets"));
    TMdlpPassCounts c;
    try {
        tickets->ParseOutcomeTickets(0, false, 0, nullptr, c);
        ADD_FAILURE() << "no lock conflict";
    } catch (const ELockParam& e) {
        EXPECT_EQ(e.Message(), "Ошибка в ParseOutcomeTickets: Операция уже проводится");
    }
    const TMdlpPassReport rep = RunOutcomeTickets(*tickets, false, 0, nullptr);
    EXPECT_EQ(rep.Outcome, mpoLocked);
    EXPECT_FALSE(Stamped(40));
    TDBUnify::UnLockparam(other.get(), "ParseOutcomeTickets", false);
    // A stop of the wait ends the pass; what was done stays.
    TMyWait w(QStringLiteral("test"), nullptr, nullptr, true);
    TWaitHandle& wait = *w.Handle();
    wait.SetCanStop(true);
    wait.SetStopped(true);
    const TMdlpPassReport stopped = RunOutcomeTickets(*tickets, false, 0, &wait);
    EXPECT_EQ(stopped.Outcome, mpoStopped);
    EXPECT_EQ(stopped.Header, "Операция остановлена пользователем");
    EXPECT_EQ(RunOutcomeTickets(*tickets, false, 0, nullptr).Counts.CNT, 1);
    EXPECT_TRUE(Stamped(40));
}

}  // namespace

#include "mdlp/gui/ParseJournalDialogs.h"

#include <QDateEdit>
#include <QRadioButton>

namespace {

TEST_F(MdlpTicketsTest, ParameterDialogsOfThePasses)
{
    TParseJournalTicketsDialogForm t;
    EXPECT_EQ(t.windowTitle(), "Запрос параметров обработки тикетов исходящих документов:");
    EXPECT_EQ(t.CheckOnlyNew->text(), "Обработать только новые тикеты");
    EXPECT_EQ(t.CheckAll->text(), "Заново проверить все тикеты в базе");
    EXPECT_TRUE(t.CheckOnlyNew->isChecked());
    // Empty until set; the date set reads back.
    EXPECT_EQ(t.DateStart(), 0);
    t.SetDateStart(EncodeDate(2026, 6, 15));
    EXPECT_EQ(t.DateStart(), EncodeDate(2026, 6, 15));
    t.SetDateStart(0);
    EXPECT_EQ(t.DateStart(), 0);
    TParseJournalDialogForm d;
    EXPECT_EQ(d.windowTitle(), "Запрос параметров обработки документов:");
    EXPECT_EQ(d.CheckOnlyNew->text(), "Обработать только документы, помеченные как не обработанные");
    EXPECT_EQ(d.CheckAll->text(), "Заново проверить все документы в базе");
}

}  // namespace
