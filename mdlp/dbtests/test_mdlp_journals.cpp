// The MDLP document journals on embedded Firebird against the stub:
// incremental runs with their markers, the cash class, a stop while the
// documents are written, a re-check over two organisations, a type change
// with exchange records, kept bodies, and the lock of another workstation.
#include "mdlp/dbtests/MdlpDbFixture.h"

#include "datamodule/DataModule.h"
#include "datamodule/Generators.h"
#include "datamodule/LookupSql.h"
#include "db/znDBUnify.h"
#include "mdlp/MdlpJournals.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using mdlpdb::MdlpDbTest;
constexpr int64_t kJournalOrgA = 100000000001, kOrgB = 100000000002;

class MdlpJournalsTest : public MdlpDbTest {
protected:
    void SetUp() override
    {
        MdlpDbTest::SetUp();
        for (const char* sql : {"delete from mdlp_income_docs", "delete from mdlp_outcome_docs", "delete from db_generators",
                                "delete from in_invoices_marks_io", "delete from in_invoices_marks"})
            Exec(sql);
        journals = std::make_unique<TMdlpJournals>(*client, DB());
    }
    static Variant Value(const QString& SQL, const TLkParams& P = {}) { return LkValue(DB(), nullptr, SQL, P); }
    static int Rows(const QString& Table) { return int(LkInt64(Value("select count(*) from " + Table))); }
    static QString Marker(const QString& Name) { return TDBGenerators(DB()).GetDBGenerator(Name); }
    // A journal of n incoming documents, newest first (numbered n down to 1).
    static QByteArray Journal(int N, const QString& Type = "601", int From = 1)
    {
        QJsonArray inc;
        for (int n = From + N - 1; n >= From; --n) inc.append(Header(n, Type));
        return QJsonDocument(QJsonObject{{"income", inc}, {"outcome", QJsonArray()}}).toJson();
    }
    static QJsonObject Header(int N, const QString& Type, const QString& Status = "PROCESSED_DOCUMENT")
    {
        return QJsonObject{{"document_id", QString("10000000-0000-4000-8000-%1").arg(N, 12, 10, QChar('0'))},
                           {"request_id", QString("00000000-1111-4000-8000-%1").arg(N, 12, 10, QChar('0'))},
                           {"date", QString("2026-12-01 %1:00:00").arg(N % 24, 2, 10, QChar('0'))},
                           {"sys_id", "sys-a"},
                           {"sender", "00000000100001"},
                           {"doc_type", Type},
                           {"doc_status", Status},
                           {"file_uploadtype", 2}};
    }
    static QString DocID(int N) { return QString("10000000-0000-4000-8000-%1").arg(N, 12, 10, QChar('0')); }

    std::unique_ptr<TMdlpJournals> journals;
};

TEST_F(MdlpJournalsTest, FirstAndSecondIncrementalRun)
{
    TMdlpJournalCounts r;
    journals->LoadIncomeJournal(kJournalOrgA, r, nullptr);
    EXPECT_EQ(r.Text(), "Прочитано: 12, Добавлено: 12, Исправлено: 0");
    EXPECT_EQ(Rows("mdlp_income_docs"), 12);
    EXPECT_EQ(Rows("mdlp_income_docs where document_data containing '<move_order_notification action_id=\"601\">'"), 12);
    // The header as the server gave it; the date moved from Moscow time.
    const std::vector<TLkRow> row = LkRows(DB(), nullptr,
                                           "select * from mdlp_income_docs where document_id = "
                                           "'1000000c-0000-4000-8000-000000000012'");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(LkStr(row[0]["FILE_UPLOADTYPE"]), "2");
    EXPECT_EQ(LkStr(row[0]["DOC_TYPE"]), "607");
    EXPECT_EQ(LkStr(row[0]["RECEIVER_SYS_ID"]), "7a1c0000-0000-4000-8000-000000000001");
    EXPECT_EQ(LkInt64(row[0]["ID_ORGS"]), kJournalOrgA);
    EXPECT_EQ(Marker(TMdlpJournals::IncomeMarker(kJournalOrgA)), "1000000c-0000-4000-8000-000000000012");

    // Again: one page for each organisation, stopped at the marker.
    transport->Requests.clear();
    journals->LoadIncomeJournal(kJournalOrgA, r, nullptr);
    EXPECT_EQ(r.Text(), "Прочитано: 0, Добавлено: 0, Исправлено: 0");
    EXPECT_EQ(transport->Count("documents/income"), 1);
    EXPECT_EQ(transport->Count("download"), 0);
}

TEST_F(MdlpJournalsTest, LostMarkerReadsTheWholeListAndMovesOn)
{
    Control("journal", Journal(5));
    TMdlpJournalCounts r;
    journals->LoadIncomeJournal(kJournalOrgA, r, nullptr);
    EXPECT_EQ(r.Add, 5);
    TDBGenerators(DB()).SetDBGenerator(TMdlpJournals::IncomeMarker(kJournalOrgA), "gone");
    Control("journal", Journal(6));  // one newer document
    journals->LoadIncomeJournal(kJournalOrgA, r, nullptr);
    EXPECT_EQ(r.Text(), "Прочитано: 6, Добавлено: 1, Исправлено: 0");
    EXPECT_EQ(Marker(TMdlpJournals::IncomeMarker(kJournalOrgA)), DocID(6));
}

TEST_F(MdlpJournalsTest, CashClassKeepsItsOwnMarker)
{
    TMdlpJournalCounts r;
    journals->LoadOutcomeJournal(kJournalOrgA, r, odtCash, nullptr);
    EXPECT_EQ(r.Add, 2);
    EXPECT_EQ(Rows("mdlp_outcome_docs where doc_type not in ('10511','10531')"), 0);
    EXPECT_EQ(Rows("mdlp_outcome_docs where ticket_data containing 'Accepted' and document_data is not null"), 2);
    EXPECT_EQ(Marker(TMdlpJournals::OutcomeMarker(kJournalOrgA, odtCash)), "20000006-0000-4000-8000-000000000006");
    EXPECT_EQ(Marker(TMdlpJournals::OutcomeMarker(kJournalOrgA, odtAllExceptCash)), "");
    journals->LoadOutcomeJournal(kJournalOrgA, r, odtAllExceptCash, nullptr);
    EXPECT_EQ(r.Add, 4);
    EXPECT_EQ(Marker(TMdlpJournals::OutcomeMarker(kJournalOrgA, odtAllExceptCash)), "20000005-0000-4000-8000-000000000005");
    // The ticket's trigger stamped the rows.
    EXPECT_EQ(Rows("mdlp_outcome_docs where regdt_ticket is null"), 6);  // inserts leave it as given
}

// A ticket link that answers with something that is not XML: the row stays
// without its ticket and the next run fetches it again; a stored ticket that
// is not XML (from earlier versions) is fetched again by a re-check.
TEST_F(MdlpJournalsTest, TicketThatIsNotXmlIsNotKeptAndFetchedAgain)
{
    TMdlpJournalCounts r;
    // Answered so twice: when the row is written and by the run's completion pass.
    Control("fault/notxml/2/files/ticket-20000006");
    journals->LoadOutcomeJournal(kJournalOrgA, r, odtCash, nullptr);
    EXPECT_EQ(r.Add, 2);
    EXPECT_EQ(Rows("mdlp_outcome_docs where ticket_data is null"), 1);
    EXPECT_EQ(Rows("mdlp_outcome_docs where ticket_data containing 'Accepted'"), 1);
    journals->LoadOutcomeJournal(kJournalOrgA, r, odtCash, nullptr);
    EXPECT_EQ(Rows("mdlp_outcome_docs where ticket_data containing 'Accepted'"), 2);
    Exec("update mdlp_outcome_docs set ticket_data = 'OK', document_data = 'OK'");
    journals->ReLoadOutcomeJournal(kJournalOrgA, r, false, odtCash, nullptr);
    EXPECT_EQ(Rows("mdlp_outcome_docs where ticket_data starting with 'OK' or document_data starting with 'OK'"), 0);
    EXPECT_EQ(Rows("mdlp_outcome_docs where ticket_data is null or document_data is null"), 0);
}

TEST_F(MdlpJournalsTest, StopWhileWritingKeepsWhatWasWritten)
{
    Control("journal", Journal(8));
    TMyWait w(QStringLiteral("test"), nullptr, nullptr, true);
    TWaitHandle& wait = *w.Handle();
    wait.SetCanStop(true);
    transport->Wait = &wait;
    transport->StopOn = "documents/download";
    transport->StopAfter = 4;
    TMdlpJournalCounts r;
    EXPECT_THROW(journals->LoadIncomeJournal(kJournalOrgA, r, &wait), EAbort);
    // Stopped while the fourth body was asked for: the oldest three are in.
    EXPECT_EQ(r.Add, 3);
    EXPECT_EQ(Rows("mdlp_income_docs"), 3);
    EXPECT_EQ(Marker(TMdlpJournals::IncomeMarker(kJournalOrgA)), DocID(3));
    // The next run goes on from there.
    transport->Wait = nullptr;
    journals->LoadIncomeJournal(kJournalOrgA, r, nullptr);
    EXPECT_EQ(r.Add, 5);
    EXPECT_EQ(Marker(TMdlpJournals::IncomeMarker(kJournalOrgA)), DocID(8));
}

TEST_F(MdlpJournalsTest, RecheckTakesTheOrganisationsInTurn)
{
    Control("journal", Journal(150));
    TMdlpJournalCounts r;
    journals->ReLoadIncomeJournal(0, r, false, nullptr);
    EXPECT_EQ(r.All, 300);
    EXPECT_EQ(r.Add, 150);
    const QStringList tokens = transport->ListTokens();
    ASSERT_EQ(tokens.size(), 4);
    EXPECT_NE(tokens[0], tokens[1]);
    EXPECT_EQ(tokens[0], tokens[2]);
    EXPECT_EQ(tokens[1], tokens[3]);
    // The markers are the incremental run's alone.
    EXPECT_EQ(Marker(TMdlpJournals::IncomeMarker(kJournalOrgA)), "");
}

TEST_F(MdlpJournalsTest, HeaderChangesKeepTheBodyATypeChangeFetchesItAgain)
{
    Control("journal", Journal(1));
    ASSERT_EQ(journals->LoadIncomeDoc(kJournalOrgA, DocID(1), false, nullptr).LoadDocType, ldtInsert);
    Exec("update mdlp_income_docs set regdt_processed = current_timestamp, result_processed = 1");
    Exec("insert into in_invoices_marks (id, id_in_invoices_rows, sgtin) values (1, 1, 'S1')");
    Exec("insert into in_invoices_marks_io (id_in_invoices_marks, io_type, document_id, doc_type) values (1, 0, '" +
         DocID(1) + "', '601')");

    // A new status: the header follows, the body and the processed mark stay.
    QJsonObject h = Header(1, "601", "FAILED");
    Control("journal", QJsonDocument(QJsonObject{{"income", QJsonArray{h}}, {"outcome", QJsonArray()}}).toJson());
    transport->Requests.clear();
    const TLoadDocResultType e = journals->LoadIncomeDoc(kJournalOrgA, DocID(1), false, nullptr);
    EXPECT_EQ(e.LoadDocType, ldtEdit);
    EXPECT_EQ(transport->Count("download"), 0);
    EXPECT_EQ(Rows("mdlp_income_docs where doc_status = 'FAILED' and document_data is not null and "
                   "regdt_processed is not null"),
              1);
    // Unchanged: nothing written, nothing fetched.
    EXPECT_EQ(journals->LoadIncomeDoc(kJournalOrgA, DocID(1), false, nullptr).LoadDocType, ldtNone);
    EXPECT_EQ(transport->Count("download"), 0);

    // A new type: the body is fetched again and the marks follow the type.
    h["doc_type"] = "607";
    Control("journal", QJsonDocument(QJsonObject{{"income", QJsonArray{h}}, {"outcome", QJsonArray()}}).toJson());
    EXPECT_EQ(journals->LoadIncomeDoc(kJournalOrgA, DocID(1), false, nullptr).LoadDocType, ldtEdit);
    EXPECT_EQ(transport->Count("download"), 1);
    EXPECT_EQ(LkStr(Value("select doc_type from in_invoices_marks_io")), "607");
    // An unknown document: nothing.
    const TLoadDocResultType none = journals->LoadIncomeDoc(kJournalOrgA, DocID(77), false, nullptr);
    EXPECT_EQ(none.LoadDocType, ldtNone);
    EXPECT_EQ(none.ID, 0);
}

TEST_F(MdlpJournalsTest, SecondWorkstationIsRefused)
{
    std::unique_ptr<TFbDatabase> other = NewConnection();
    ASSERT_TRUE(TDBUnify::LockParam(other.get(), "LoadIncomeJournal"));
    TMdlpJournalCounts r;
    const TMdlpRunReport rep = RunMdlpJournal(*journals, mjrLoadIncome, odtAllExceptCash, false, nullptr);
    EXPECT_EQ(rep.Outcome, mroLocked);
    EXPECT_EQ(rep.Message, "Операция уже проводится\r\nПрочитано: 0, Добавлено: 0, Исправлено: 0");
    EXPECT_EQ(rep.Header, "Чтение журнала входящих документов");
    // The other side is free.
    journals->LoadOutcomeJournal(kJournalOrgA, r, odtCash, nullptr);
    TDBUnify::UnLockparam(other.get(), "LoadIncomeJournal", false);
    const TMdlpRunReport ok = RunMdlpJournal(*journals, mjrLoadIncome, odtAllExceptCash, false, nullptr);
    EXPECT_EQ(ok.Outcome, mroSuccess);
    EXPECT_EQ(ok.DisplayTime, 0);
}

TEST_F(MdlpJournalsTest, BadRepliesNameTheRun)
{
    Control("fault/badjson/1/documents/income");
    TMdlpJournalCounts r;
    try {
        journals->LoadIncomeJournal(kJournalOrgA, r, nullptr);
        FAIL();
    } catch (const EMDLP& e) {
        EXPECT_TRUE(e.Message().startsWith("Ошибка в LoadIncomeJournal: Неожиданный ответ сервера МДЛП:\r\n{not json"))
            << e.Message().toStdString();
    }
    QJsonObject h = Header(1, "601");
    h.remove("request_id");
    Control("journal", QJsonDocument(QJsonObject{{"income", QJsonArray{Header(2, "601"), h}}, {"outcome", QJsonArray()}}).toJson());
    try {
        journals->LoadIncomeJournal(kJournalOrgA, r, nullptr);
        FAIL();
    } catch (const EMDLP& e) {
        EXPECT_TRUE(e.Message().startsWith(
            "Ошибка в LoadIncomeJournal: Неожиданный тип элемента 1 в массиве \"entries\": Не найден request_id\r\n{"))
            << e.Message().toStdString();
    }
}

}  // namespace
