// The MDLP document windows offscreen on embedded Firebird against the stub:
// the journals' filter lines, their list threads, colours, documents and
// tickets, re-reads, processing and the ignore mark; the windows of
// documents on the server and of one SGTIN; a mark's exchange history; and
// the XML viewer's search and save.
#include "mdlp/dbtests/MdlpDbFixture.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/gui/IniControls.h"
#include "core/gui/XmlTextView.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "gridviews/ZnDBGrid.h"
#include "mdlp/MdlpJournalViews.h"
#include "core/gui/FormUtils.h"
#include "mdlp/gui/MdlpFormKit.h"
#include "mdlp/gui/MdlpIOStatusForm.h"
#include "mdlp/gui/MdlpJournalForms.h"
#include "mdlp/gui/MdlpServerDocForms.h"
#include "mdlp/gui/ViewXmlForm.h"
#include "settings/AppIniFile.h"
#include "core/tests/TestEvents.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QCheckBox>
#include <QSpinBox>

namespace {

// The main organisation used wherever a test works for one organisation, both as a filter value
// and for windows that ask the service directly.
constexpr int64_t kOrgA = 100000000001;

// Filled by position in the hint handler, so the order of message, header and kind has to match
// the order there.
struct TAlert {
    QString Msg, Header;
    TMsgDlgType Kind;
};

// The windows take their database, client, processor and alert handler from global setters instead
// of constructor arguments. The fixture sets these before each test and clears them afterwards, so
// that no window is left with a pointer to something that is gone.
class MdlpJournalFormsTest : public mdlpdb::MdlpDbTest {
public:
    static void SetUpTestSuite()
    {
        MdlpDbTest::SetUpTestSuite();
        // One main organisation, as in a single pharmacy.
        Exec("update orgs set id_parent_org = null where id = 12");
        // Gives hall 11 the place id that the test journal names as receiver. The incoming journal
        // can then show "Зал 1" in its column from our directory.
        Exec("update orgs set mdlp_storage_id = '00000000100002' where id = 11");
        s_dir = new QTemporaryDir;
        s_ini = new TAppIniFile(s_dir->filePath("local.ini"));
        // The settings file becomes the global one before the data module is built. It lies in a
        // temporary directory, so the windows' saved settings don't touch real ones.
        SetAppIniFile(s_ini);
        s_dm = new TDM(ApplicationRoot());
        // Both connections of the data module are pointed at the test database before Connect
        // opens them.
        Database()->Configure(s_dm->FibDB());
        Database()->Configure(s_dm->UIBDB());
        s_dm->Connect(false);
        SetDM(s_dm);
    }
    static void TearDownTestSuite()
    {
        // Taken down in reverse order: each global pointer is cleared before its object is
        // deleted, and the directory goes last because the settings file lies in it.
        SetDM(nullptr);
        delete s_dm;
        SetAppIniFile(nullptr);
        delete s_ini;
        delete s_dir;
        MdlpDbTest::TearDownTestSuite();
    }

protected:
    void SetUp() override
    {
        MdlpDbTest::SetUp();
        SetMdlpJournalSource(DB(), client.get());
        SetMdlpServerDocsSource(DB(), client.get());
        SetMdlpIOStatusSource(DB());
        // Alerts are collected instead of shown, so no message box can stop a test. The handler
        // holds a pointer to this test object, which is why TearDown has to clear it.
        SetHintHandler([this](const QString& m, const QString& h, int, const QString&, TMsgDlgType k) -> QObject* {
            alerts.append({m, h, k});
            return nullptr;
        });
        // No processor at the start of a test. A test that needs one installs its own, and the
        // incoming journal's test first checks what happens without it.
        SetMdlpDocProcessor({});
    }
    void TearDown() override
    {
        // The windows are collected first and held by QPointer, because deleting one may take
        // another with it. The pointer to such a window becomes null, and deleting null does
        // nothing.
        QList<QPointer<QWidget>> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TMDLPJournalForm*>(w) || qobject_cast<TMDLPServerListForm*>(w) ||
                qobject_cast<TViewXMLForm*>(w) || qobject_cast<TShowIOStatusForm*>(w))
                open << w;
        // The windows go before the sources are cleared below, since a list thread may still be
        // reading through them.
        for (const QPointer<QWidget>& w : open) delete w.data();
        SetHintHandler({});
        SetMdlpDocProcessor({});
        SetMdlpJournalSource(nullptr, nullptr);
        SetMdlpServerDocsSource(nullptr, nullptr);
        SetMdlpIOStatusSource(nullptr);
        MdlpDbTest::TearDown();
    }
    // The last alert as "header | text".
    QString Last() const { return alerts.isEmpty() ? QString("(no alert)") : alerts.last().Header + " | " + alerts.last().Msg; }
    template <class F>
    static void WaitFor(F Done)
    {
        // An ASSERT in a helper leaves only the helper. After a timeout the test is marked as
        // failed but goes on with its next line.
        ASSERT_TRUE(WaitUntil(Done));
    }
    // The journals fill their lists in a thread, so every opening or re-read has to be followed by
    // this wait before the data set is looked at.
    static void WaitList(TMDLPJournalForm* F) { WaitFor([F] { return !F->ListRunning(); }); }
    static Variant Value(const QString& SQL) { return LkValue(DB(), nullptr, SQL, {}); }
    // The colours of a row's cell as the grid paints them.
    static void Cell(TMDLPJournalForm* F, int64_t ID, const char* Field, TCellFont& Font, TColor& Bg)
    {
        // The grid is asked by row number, so the data set is walked from its first record and the
        // steps are counted until the id is found. As a side effect the cursor stays on that
        // record, and later steps act on it.
        TClientDataSet* c = F->CDS();
        int row = 0;
        for (c->First(); !c->Eof() && c->FieldByName("ID")->AsLargeInt() != ID; c->Next()) ++row;
        ASSERT_FALSE(c->Eof());
        int col = -1;
        for (int i = 0; i < F->Grid5->Columns().Count(); ++i)
            if (F->Grid5->Columns().Items(i)->FieldName().compare(Field, Qt::CaseInsensitive) == 0) col = i;
        ASSERT_GE(col, 0);
        bool hl = false;
        // Reset before the question, so that a colour left from an earlier call can't pass for an
        // answer. A background still clNone afterwards means that the grid set none.
        Font = TCellFont();
        Bg = clNone;
        F->Grid5->GetCellParams(row, col, Font, Bg, hl);
    }
    static inline QTemporaryDir* s_dir = nullptr;
    static inline TAppIniFile* s_ini = nullptr;
    static inline TDM* s_dm = nullptr;
    QList<TAlert> alerts;
};

TEST_F(MdlpJournalFormsTest, FilterLinesInOrderWithBoundValues)
{
    TMdlpJournalFilter f;
    f.MinDate = QDate(2026, 1, 1);
    f.MaxDate = QDate(2026, 1, 31);
    f.ProcessedStatus = 1;
    f.DocumentID = "d-1";
    // A place id of 14 digits is compared with the sender column. The receiver below is a GUID,
    // and for incoming documents it goes to receiver_sys_id instead.
    f.SenderID = "00000000100001";
    f.ReceiverID = "7a1c0000-0000-4000-8000-000000000001";
    f.DocStatus = 1;
    f.DocType = 1;
    // The blanks around the text are kept, so the bound value becomes "% x %" and not "%x%".
    f.DocText = " x ";
    f.MainOrg = kOrgA;
    f.Order = 1;
    TMdlpJournalSQL q = BuildMdlpJournalSQL(f);
    // The first line is the select up to "where 1=1". It is dropped, so that only the lines the
    // filter added are compared, with their order.
    QStringList lines = q.SQL.split('\n').mid(1);
    EXPECT_EQ(lines, QStringList({"and date_mdlp>=:min_date", "and date_mdlp<:max_date", "and regdt_processed is null",
                                  "and document_id=:doc_id", "and sender=:sender_id", "and receiver_sys_id=:receiver_id",
                                  "and doc_status=:doc_status", "and doc_type=:doc_type", "and document_data like :doc_data",
                                  "and id_orgs = :id_orgs", "order by date_mdlp desc"}));
    // Nine values for eleven lines: "regdt_processed is null" and the order line bind nothing. The
    // indexes below follow the order of the lines, with 0 and 1 for the dates and 8 for the
    // organisation.
    ASSERT_EQ(q.Params.size(), 9u);
    // The upper bound is exclusive: for 31 January it is 1 February at midnight.
    EXPECT_EQ(q.Params[1].second.ToDouble(), QDateToDateTime(QDate(2026, 2, 1)));  // the whole last day
    // The choices count from 1, so choice 1 is entry 0 of the vocabulary. Choice 0, the first
    // entry of the box, adds no line.
    EXPECT_EQ(q.Params[5].second.ToString(), MDLPDocStatuses().at(0).Code);
    EXPECT_EQ(q.Params[6].second.ToString(), "601");
    EXPECT_EQ(q.Params[7].second.ToString(), "% x %");
    EXPECT_EQ(q.Params[8].second.ToInt64(), kOrgA);

    // The other choices, one line each; the outgoing window's own lines.
    const struct {
        // Note that the two status fields count in opposite ways: ProcessedStatus 1 means not
        // processed and 2 processed, while TicketProcessed 1 means processed and 2 not. An
        // outgoing receiver is compared with the receiver column even when it is a GUID.
        bool Out;
        int Processed, Processing, Ticket, Order;
        QString Sender, Receiver, Line;
    } cases[] = {
        {false, 2, 0, 0, 0, "", "", "and regdt_processed is not null"},
        {false, 3, 0, 0, 0, "", "", "and result_processed=1"},
        {false, 4, 0, 0, 0, "", "", "and result_processed>1"},
        {false, 0, 0, 0, 2, "", "", "order by regdt desc"},
        {false, 0, 0, 0, 0, "sys-guid", "", "and sender_sys_id=:sender_id"},
        {false, 0, 0, 0, 0, "", "00000000100002", "and receiver=:receiver_id"},
        {true, 0, 2, 0, 0, "", "", "and processing_doc_status=:processing_doc_status"},
        {true, 0, 0, 0, 0, "", "7a1c-guid", "and receiver=:receiver_id"},
        {true, 0, 0, 1, 0, "", "", "and regdt_ticket_processed is not null"},
        {true, 0, 0, 2, 0, "", "", "and regdt_ticket_processed is null"},
    };
    for (const auto& c : cases) {
        TMdlpJournalFilter g;
        g.Out = c.Out;
        g.ProcessedStatus = c.Processed;
        g.ProcessingDocStatus = c.Processing;
        g.TicketProcessed = c.Ticket;
        g.Order = c.Order;
        g.SenderID = c.Sender;
        g.ReceiverID = c.Receiver;
        const QStringList l = BuildMdlpJournalSQL(g).SQL.split('\n');
        EXPECT_TRUE(l.contains(c.Line)) << c.Line.toStdString();
        // A condition gives three lines: the select, the condition and the default "order by id
        // desc". When the case is itself an order, it takes the place of the default and two lines
        // remain.
        EXPECT_EQ(l.size(), c.Order ? 2 : 3) << c.Line.toStdString();
    }
    EXPECT_TRUE(BuildMdlpJournalSQL(TMdlpJournalFilter()).SQL.endsWith("where 1=1\norder by id desc"));
}

TEST_F(MdlpJournalFormsTest, IncomingJournalAsAUserWorksIt)
{
    // The database is shared by the suite, so the table is emptied here to make the counts below
    // exact.
    Exec("delete from mdlp_income_docs");
    TMDLPIncomeForm* f = ShowMDLPIncomeDoc(0, false, "");
    WaitList(f);
    EXPECT_EQ(f->windowTitle(), "МДЛП - входящие документы");
    EXPECT_EQ(f->CDS()->RecordCount(), 0);
    EXPECT_EQ(f->EditDocType->count(), 23);
    // Item 0 of the box is the entry without a type, so type i of the vocabulary is item i + 1.
    // The type filter near the end of this test counts on that.
    EXPECT_EQ(f->EditDocType->itemText(1), "601 - " + MDLPIncomeDocTypes().at(0).Short);
    // An empty list.
    f->ShowDocument(false);
    // Last() puts " | " between header and text. The header here is a single space, so the
    // expected text begins with two.
    EXPECT_EQ(Last(), "  | Таблица пуста");

    // "Новые": the journal load, then the list.
    f->LoadNewDocs();
    WaitList(f);
    ASSERT_EQ(f->CDS()->RecordCount(), 12);
    // The bars split the caption into levels, and columns with the same upper parts stand under a
    // common heading.
    EXPECT_EQ(f->Grid5->Columns().ColumnByFieldName("sender_name_orgs")->Title.Caption, "Отправитель|Наш справочник|Наименование");
    f->CDS()->First();
    EXPECT_FALSE(f->CDS()->FieldByName("doc_type_text")->AsString().isEmpty());
    EXPECT_EQ(f->CDS()->FieldByName("file_uploadtype_text")->AsString(), "API");
    // The receiver's place id names our hall.
    EXPECT_EQ(f->CDS()->FieldByName("receiver_name_orgs")->AsString(), "Зал 1");

    // Unprocessed rows in navy.
    const int64_t id = f->CDS()->FieldByName("ID")->AsLargeInt();
    TCellFont font;
    TColor bg;
    Cell(f, id, "document_id", font, bg);
    // A TColor holds blue in the high byte and red in the low one, so 0x800000 is a dark blue and
    // not a dark red.
    EXPECT_EQ(font.Color, TColor(0x800000));

    // "Документ" in the viewer, saved byte for byte.
    ASSERT_TRUE(f->CDS()->Locate("ID", Variant(id)));
    f->ShowDocument(false);
    ASSERT_TRUE(f->LastViewer);
    EXPECT_EQ(f->LastViewer->windowTitle(), "Просмотр XML");
    // The body is read from the table and not from the window, so the saved file is compared with
    // what is really stored.
    const QByteArray stored = Value("select document_data from mdlp_income_docs where id = " + QString::number(id)).ToString().toUtf8();
    const QString path = s_dir->filePath("doc.xml");
    // Stands in for the file dialog, which would wait for a user.
    f->LastViewer->AskFileName = [path] { return path; };
    ASSERT_TRUE(f->LastViewer->Save());
    EXPECT_EQ(Last(), "  | Сохранено в файле: " + path);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), stored);
    // Every document gets a viewer of its own.
    QPointer<TViewXMLForm> first = f->LastViewer;
    f->ShowDocument(false);
    EXPECT_NE(first.data(), f->LastViewer.data());
    // To a file: the next free numbered name.
    f->EditSaveDir->setText(s_dir->path());
    QStringList opened;
    // Takes the place of opening the file in another program and notes the names instead.
    f->OpenFile = [&opened](const QString& N) { opened << N; };
    f->NSaveToFile->trigger();
    f->ShowDocument(false);
    // Choosing "to a file" already writes the current document once, and the ShowDocument call
    // after it writes the second file.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_NE(opened[0], opened[1]);
    EXPECT_TRUE(QFileInfo(opened[0]).fileName().startsWith("incomedoc"));
    f->NSaveToXML->setChecked(true);

    // "из МДЛП": unchanged.
    f->ReloadDoc();
    EXPECT_EQ(Last(), "  | Данные в МДЛП не отличаются от сохраненных в базе");

    // "Обработать" without the processing part, then with it.
    f->ParseDoc();
    // With no processor installed the button gives an alert with this header and changes nothing
    // else the test depends on.
    EXPECT_EQ(alerts.last().Header, "Ошибка при обработке документа");
    // Plays the processing part: it writes the result into the row itself and returns 1, which the
    // window reports as success. The window then reads its list again, hence the wait further
    // down.
    SetMdlpDocProcessor([](TFbDatabase*, bool Out, int64_t ID) {
        EXPECT_FALSE(Out);
        Exec("update mdlp_income_docs set regdt_processed = current_timestamp, result_processed = 1 where id = " +
             QString::number(ID));
        return 1;
    });
    f->ParseDoc();
    EXPECT_EQ(alerts.last().Msg, "Документ обработан успешно");
    WaitList(f);
    EXPECT_EQ(f->CDS()->FieldByName("ID")->AsLargeInt(), id);  // the current row found again
    Cell(f, id, "document_id", font, bg);
    EXPECT_NE(font.Color, TColor(0x800000));

    // The ignore mark: administrators only; set and taken back.
    EXPECT_FALSE(f->NCheckMDLPBad->isEnabled());
    // The test user isn't an administrator, so the item is enabled by hand to reach the code
    // behind it.
    f->NCheckMDLPBad->setEnabled(true);
    ASSERT_TRUE(f->CDS()->Locate("ID", Variant(id)));
    // One call for both directions: it sets regdt_ignore when it is empty and clears it when it is
    // set. The table is checked after each call, not just the alert.
    f->ToggleIgnore();
    EXPECT_EQ(Last(), "  | Документ добавлен в список игнорируемых");
    EXPECT_FALSE(Value("select regdt_ignore from mdlp_income_docs where id = " + QString::number(id)).IsNull());
    f->EditIgnoredFields->setText("");
    f->EditColorIgnoredBG->SetSelected(clRed);
    Cell(f, id, "document_id", font, bg);
    EXPECT_EQ(bg, clRed);
    f->ToggleIgnore();
    EXPECT_EQ(Last(), "  | Документ убран из списка игнорируемых");
    EXPECT_TRUE(Value("select regdt_ignore from mdlp_income_docs where id = " + QString::number(id)).IsNull());

    // A row deleted meanwhile; a row without a body.
    f->CDS()->Last();
    // Makes sure the last record isn't the one used so far, because this one is about to lose its
    // body and then be deleted.
    ASSERT_NE(f->CDS()->FieldByName("ID")->AsLargeInt(), id);
    const QString other = QString::number(f->CDS()->FieldByName("ID")->AsLargeInt());
    // The change is made behind the window's back and the list isn't read again. The alerts still
    // fit the new state, so ShowDocument goes to the table and doesn't rely on the loaded list.
    Exec("update mdlp_income_docs set document_data = null where id = " + other);
    f->ShowDocument(false);
    EXPECT_EQ(Last(), "  | Документ пуст! Необходимо скачать документ из МДЛП заново.");
    Exec("delete from mdlp_income_docs where id = " + other);
    f->ShowDocument(false);
    EXPECT_EQ(Last(), "  | Не найдена запись с ID = " + other + " в таблице входящих документов!\r\nВозможно, документ удален");
    // The ignore mark looks the row up again as well, and a row that is gone gives an alert
    // instead of a silent update of nothing.
    f->ToggleIgnore();
    EXPECT_EQ(Last(), "  | Не найден документ с ID = " + other);

    // The filters: a type and the document id; the window reused.
    ASSERT_TRUE(f->CDS()->Locate("ID", Variant(id)));
    // The same window comes back with its document filter filled in, so a second call narrows the
    // open journal to one record.
    TMDLPIncomeForm* again = ShowMDLPIncomeDoc(0, false, f->CDS()->FieldByName("document_id")->AsString());
    EXPECT_EQ(again, f);
    WaitList(f);
    EXPECT_EQ(f->CDS()->RecordCount(), 1);
    // The document id has to go first, because the filters are joined with "and" and the one
    // document would hide all the others.
    f->EditDocumentID->clear();
    for (int i = 0; i < MDLPIncomeDocTypes().size(); ++i)
        if (MDLPIncomeDocTypes().at(i).Code == "607") f->EditDocType->setCurrentIndex(i + 1);
    f->ActionOpenExecute();
    WaitList(f);
    // Compared with a count from the table, so the check holds whatever the test journal contains.
    // The line after it makes sure that the result isn't trivially empty.
    EXPECT_EQ(f->CDS()->RecordCount(), LkInt64(Value("select count(*) from mdlp_income_docs where doc_type = '607'")));
    EXPECT_GE(f->CDS()->RecordCount(), 3);
    // With true as the second argument a new window is opened, although one is already there.
    EXPECT_NE(ShowMDLPIncomeDoc(0, true, ""), f);
}

TEST_F(MdlpJournalFormsTest, OutgoingJournalTicketsAndTheirRadios)
{
    // As for the incoming table: rows left by another test would spoil the exact count of four.
    Exec("delete from mdlp_outcome_docs");
    TMDLPOutcomeForm* f = ShowMDLPOutcomeDoc(0, false, "");
    WaitList(f);
    f->LoadNewDocs();
    WaitList(f);
    ASSERT_EQ(f->CDS()->RecordCount(), 4);  // the cash receipts stay out
    EXPECT_EQ(f->EditDocType->count(), 76);
    f->CDS()->First();
    const int64_t withTicket = f->CDS()->FieldByName("ID")->AsLargeInt();
    f->CDS()->Next();
    const int64_t without = f->CDS()->FieldByName("ID")->AsLargeInt();
    // Taken out after the list was loaded, so the window still shows the row while the table has
    // no ticket for it.
    Exec("update mdlp_outcome_docs set ticket_data = null where id = " + QString::number(without));

    // Rows whose ticket is not processed in blue.
    TCellFont font;
    TColor bg;
    Cell(f, without, "document_id", font, bg);
    EXPECT_EQ(font.Color, clBlue);

    // Document to the viewer, ticket to a file.
    f->EditSaveDir->setText(s_dir->path());
    QStringList opened;
    f->OpenFile = [&opened](const QString& N) { opened << N; };
    ASSERT_TRUE(f->CDS()->Locate("ID", Variant(withTicket)));
    // Choosing the file for tickets also writes the ticket of the current record at once, which is
    // why one name is already noted.
    f->NSaveToFile1->trigger();
    ASSERT_EQ(opened.size(), 1);
    QFile t(opened[0]);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_TRUE(t.readAll().contains("<operation_result>Accepted</operation_result>"));
    // The document goes to the viewer although tickets now go to files. Documents and tickets each
    // have a pair of radios, and the checks below show that neither changed the other.
    f->ActionSave->trigger();
    ASSERT_TRUE(f->LastViewer);
    EXPECT_TRUE(f->LastViewer->SynMemo->text().contains("move_order"));
    EXPECT_TRUE(f->NSaveToXML->isChecked());
    EXPECT_TRUE(f->NSaveToFile1->isChecked());
    // A row without a ticket.
    ASSERT_TRUE(f->CDS()->Locate("ID", Variant(without)));
    // The argument true asks for the ticket instead of the document. An absent ticket gives the
    // same alert as an absent document body.
    f->ShowDocument(true);
    EXPECT_EQ(Last(), "  | Документ пуст! Необходимо скачать документ из МДЛП заново.");
    // "из МДЛП" brings the ticket back.
    f->ReloadDoc();
    EXPECT_EQ(Last(), "  | Изменено");
    WaitList(f);
    EXPECT_FALSE(Value("select ticket_data from mdlp_outcome_docs where id = " + QString::number(without)).IsNull());

    // The ticket pair is not kept; the document pair is.
    delete f;
    TMDLPOutcomeForm* g = ShowMDLPOutcomeDoc(0, false, "");
    EXPECT_TRUE(g->NSaveToXML->isChecked());
    EXPECT_TRUE(g->NSaveToXML1->isChecked());
    WaitList(g);
}

TEST_F(MdlpJournalFormsTest, DocumentsStraightFromTheService)
{
    const QString a = "10000001-0000-4000-8000-000000000001", b = "10000002-0000-4000-8000-000000000002";
    // Several ids can be passed in one string. Here they are separated by a comma and a blank, in
    // the second call below by a blank alone, and both give the two documents.
    TMDLPIncomeOriginalForm* f = ShowMDLPIncomeOriginalDoc(kOrgA, false, a + ", " + b);
    EXPECT_EQ(f->windowTitle(), "МДЛП - входящие документы (оригинальные данные)");
    EXPECT_EQ(f->MainOrgID(), kOrgA);
    // With ids given the lower date is left empty, so an old document isn't cut off by a period.
    EXPECT_FALSE(MdlpDateOf(f->EditMinDate).isValid());
    ASSERT_EQ(f->CDS()->RecordCount(), 2);
    // Reused with its other filters; the current document kept.
    ASSERT_TRUE(f->CDS()->Locate("document_id", Variant(b)));
    // A value typed by the user, which the repeated call below must not reset, just as it must
    // keep the current document.
    f->EditDocCount->setValue(5);
    EXPECT_EQ(ShowMDLPIncomeOriginalDoc(kOrgA, false, a + " " + b), f);
    EXPECT_EQ(f->EditDocCount->value(), 5);
    EXPECT_EQ(f->CDS()->FieldByName("document_id")->AsString(), b);
    // Downloads: to files that never overwrite each other.
    QStringList opened;
    f->OpenFile = [&opened](const QString& N) { opened << N; };
    f->EditSaveDir->setText(s_dir->path());
    f->NSaveToFile->trigger();
    f->ActionLoad->trigger();
    // Choosing "to a file" downloads the current document at once and the load action downloads it
    // again, so there are two files with different names.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_NE(opened[0], opened[1]);
    QFile d(opened[0]);
    ASSERT_TRUE(d.open(QIODevice::ReadOnly));
    EXPECT_TRUE(d.readAll().contains("move_order_notification"));

    TMDLPOutcomeOriginalForm* o = ShowMDLPOutcomeOriginalDoc(kOrgA, false, "20000001-0000-4000-8000-000000000001");
    EXPECT_EQ(o->windowTitle(), "МДЛП - исходящие документы (оригинальные данные с сервера)");
    ASSERT_EQ(o->CDS()->RecordCount(), 1);
    o->ActionTicket->trigger();
    ASSERT_TRUE(o->LastViewer);
    // The ticket names the document it answers, so its id in the viewer's text shows that the
    // right ticket came.
    EXPECT_TRUE(o->LastViewer->SynMemo->text().contains("20000001-0000-4000-8000-000000000001"));
    // A service error keeps the alert's header.
    o->EditDocumentID->setText("x");
    // Makes the next answer of the outgoing list unreadable, so the request fails after the filter
    // has already been taken.
    Control("fault/badjson/1/documents/outcome");
    o->ActionOpenExecute();
    EXPECT_EQ(alerts.last().Header, "Ошибка в запросе реестра исходящих документов в МДЛП");
    // The text still ends with the number of rows shown, zero here, so the user can see how far
    // the list got before the error.
    EXPECT_TRUE(alerts.last().Msg.endsWith("Выведено позиций: 0")) << alerts.last().Msg.toStdString();
    // Nothing to download.
    o->CDS()->Close();
    o->Download(false);
    EXPECT_EQ(Last(), "  | Таблица не открыта");
}

TEST_F(MdlpJournalFormsTest, DocumentsOfOneSgtinWithTheArchive)
{
    auto entry = [](const char* ID) {
        return QJsonObject{{"document_id", ID}, {"request_id", "r"}, {"date", "2026-12-01 10:00:00"}, {"doc_type", "601"},
                           {"sys_id", "7a1c0000-0000-4000-8000-000000000009"}};
    };
    // Gives the stub a journal where S1 has one document in the usual list, s-1, and one in the
    // archive, s-2. Whether the archive was asked can then be read from the record count.
    Control("journal", QJsonDocument(QJsonObject{{"income", QJsonArray()}, {"outcome", QJsonArray()},
                                                   {"sgtin", QJsonObject{{"S1", QJsonArray{entry("s-1")}}}},
                                                   {"sgtin_archive", QJsonObject{{"S1", QJsonArray{entry("s-2")}}}}})
                           .toJson());
    TMDLPDOCListForSGTINForm* f = ShowMDLPDocListForSGTIN(kOrgA, "S1");
    EXPECT_TRUE(f->CheckAddArchive->isChecked());
    ASSERT_EQ(f->CDS()->RecordCount(), 2);
    ASSERT_TRUE(f->CDS()->Locate("document_id", Variant("s-2")));
    f->CheckAddArchive->setChecked(false);
    f->ActionOpenExecute();
    EXPECT_EQ(f->CDS()->RecordCount(), 1);
    f->CheckAddArchive->setChecked(true);
    f->ActionOpenExecute();
    // The position is looked for by document id at each opening. While the archive was off, s-2
    // wasn't in the list, so the window moved to s-1 and stays there now that s-2 is back.
    EXPECT_EQ(f->CDS()->FieldByName("document_id")->AsString(), "s-1");  // s-2 was gone in between
    ASSERT_TRUE(f->CDS()->Locate("document_id", Variant("s-2")));
    f->ActionOpenExecute();
    // Here s-2 is in the list before and after the opening, so the position is kept.
    EXPECT_EQ(f->CDS()->FieldByName("document_id")->AsString(), "s-2");
    // A document the service does not give.
    f->ActionTicket->trigger();
    EXPECT_EQ(alerts.last().Header, "Ошибка");
    // After the failure no viewer is opened, so an error can't be taken for an empty document.
    EXPECT_FALSE(f->LastViewer);
}

TEST_F(MdlpJournalFormsTest, HistoryOfAMarkNamesItsInvoiceAndDocuments)
{
    Exec("insert into goods (id, code, name) values (501, 'G501', 'Товар')");
    Exec("insert into orgs (id, code, name) values (502, 'SUP', 'Поставщик')");
    Exec("insert into in_invoices (id, number_doc, date_doc, id_storage, id_orgs) values (503, 17, '2026-01-10', 11, 502)");
    Exec("insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, price) values (504, 503, 501, 1, 10)");
    // This mark has both a pack code and a box number, the next one only a pack code. The label of
    // the window has to name just the codes that are there.
    Exec("insert into in_invoices_marks (id, id_in_invoices_rows, sgtin, boxnumber) values (505, 504, 'SG1', 'BOX1')");
    Exec("insert into in_invoices_marks (id, id_in_invoices_rows, sgtin) values (506, 504, 'SG2')");
    // These three records cover the names in the list: io_type 0 and 1 give incoming and outgoing,
    // oper_result 1 and 2 give accepted and refused, and a missing result gives an empty name.
    Exec("insert into in_invoices_marks_io (id, id_in_invoices_marks, io_type, document_id, doc_type, oper_result) "
         "values (507, 505, 0, '10000001-0000-4000-8000-000000000001', '601', 1)");
    Exec("insert into in_invoices_marks_io (id, id_in_invoices_marks, io_type, document_id, doc_type, oper_result) "
         "values (508, 505, 1, 'd-rv', 'РВ', 2)");
    Exec("insert into in_invoices_marks_io (id, id_in_invoices_marks, io_type, document_id, doc_type) "
         "values (509, 505, 1, '', '416')");

    TShowIOStatusForm* f = ShowMDLPIOStatus(false, false, 505);
    // Waits with its own condition, because WaitList takes only the journal windows.
    WaitFor([f] { return !f->ListRunning(); });
    ASSERT_EQ(f->CDS()->RecordCount(), 3);
    EXPECT_EQ(f->LabMark->text(), "SGTIN: SG1, SSCC: BOX1");
    EXPECT_TRUE(f->LabInvoice->text().startsWith("Приходная № 17 от ")) << f->LabInvoice->text().toStdString();
    EXPECT_TRUE(f->LabInvoice->text().endsWith(", склад: Зал 1, контрагент: Поставщик"));
    // The loop leaves the cursor at the end, on the record of type 416 without a document id. The
    // OpenDocument call after it depends on that position.
    QStringList names, results;
    for (f->CDS()->First(); !f->CDS()->Eof(); f->CDS()->Next()) {
        names << f->CDS()->FieldByName("DOC_TYPE_NAME")->AsString();
        results << f->CDS()->FieldByName("OPER_RESULT_NAME")->AsString().trimmed() + "/" + f->CDS()->FieldByName("IO_TYPE_NAME")->AsString().trimmed();
    }
    // The vocabulary follows the direction of the record: 601 is looked up among the incoming
    // types and 416 among the outgoing ones, while "РВ" has a name of its own.
    EXPECT_EQ(names, QStringList({MdlpVocabName(MDLPIncomeDocTypes(), "601"), "Регистратор выбытия",
                                  MdlpVocabName(MDLPOutcomeDocTypes(), "416")}));
    EXPECT_EQ(results, QStringList({"Принято/Входящий", "Отказано/Исходящий", "/Исходящий"}));
    // The last row has no document.
    f->OpenDocument(false);
    EXPECT_EQ(Last(), "  | Нет последнего документа");
    // The first opens in the journal and straight from the service for the hall's head.
    f->CDS()->First();
    // With false the document opens in the stored journal, already filtered to its id. With true,
    // further down, the same document is fetched from the service.
    f->OpenDocument(false);
    auto* j = FindFormByClass<TMDLPIncomeForm>(nullptr, true);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->EditDocumentID->text(), "10000001-0000-4000-8000-000000000001");
    WaitList(j);
    f->OpenDocument(true);
    auto* o = FindFormByClass<TMDLPIncomeOriginalForm>(nullptr, true);
    ASSERT_NE(o, nullptr);
    // The mark itself knows only its row. The organisation for the request is reached through the
    // invoice's storage 11.
    EXPECT_EQ(o->MainOrgID(), kOrgA);
    EXPECT_EQ(o->CDS()->RecordCount(), 1);

    // A mark without records still names itself and its invoice; the window follows it.
    EXPECT_EQ(ShowMDLPIOStatus(false, false, 506), f);
    WaitFor([f] { return !f->ListRunning(); });
    EXPECT_EQ(f->CDS()->RecordCount(), 0);
    EXPECT_EQ(f->LabMark->text(), "SGTIN: SG2");
    EXPECT_TRUE(f->LabInvoice->text().startsWith("Приходная № 17"));
}

TEST_F(MdlpJournalFormsTest, ViewerSearchEdgeCasesAndSave)
{
    // Both matches lie on the second line, so their columns can be compared directly. The Cyrillic
    // letters and the № sign take several bytes in UTF-8, which makes the comparison of the saved
    // file meaningful.
    const QString text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<documents><a>Аптека №1</a><b>sgtin</b><c>sgtin</c></documents>";
    TViewXMLForm* v = ShowXmlViewer(text);
    TXmlSearchOptions next;
    // Answers in place of the search dialog. It holds "next" by reference, so each change of
    // "next" below becomes the answer to the following search.
    v->SynMemo->AskSearch = [&next](TXmlSearchOptions& O) {
        O = next;
        return true;
    };
    next.Text = "sgtin";
    v->ActionSearch->trigger();
    int l1, i1, l2, i2;
    v->SynMemo->getSelection(&l1, &i1, &l2, &i2);
    EXPECT_EQ(v->SynMemo->selectedText(), "sgtin");
    v->ActionSearchNext->trigger();
    EXPECT_EQ(v->SynMemo->selectedText(), "sgtin");
    int s1, t1, s2, t2;
    v->SynMemo->getSelection(&s1, &t1, &s2, &t2);
    // Both selections read "sgtin", so only the larger column proves that the search moved on to
    // the second match.
    EXPECT_GT(t1, i1);
    const int before = alerts.size();
    v->ActionSearchNext->trigger();  // past the last match
    ASSERT_EQ(alerts.size(), before + 1);
    EXPECT_EQ(alerts.last().Msg, "Текст 'sgtin' не найден.");
    int line, index;
    v->SynMemo->getCursorPosition(&line, &index);
    // A failed search leaves the cursor behind the last match and doesn't jump back to the start
    // of the text.
    EXPECT_EQ(index, t2);  // the end of the former selection
    // A text with a quote; a regular expression.
    next.Text = "it's";
    v->ActionSearch->trigger();
    // The message puts the text in single quotes and doubles a quote inside it, so it's becomes
    // 'it''s'.
    EXPECT_EQ(alerts.last().Msg, "Текст 'it''s' не найден.");
    // The class [^<]+ stops at the next tag, so the match covers one whole element together with
    // its Cyrillic text.
    next.Text = "<a>[^<]+</a>";
    next.Regex = true;
    v->ActionSearch->trigger();
    EXPECT_EQ(v->SynMemo->selectedText(), "<a>Аптека №1</a>");
    // Saved as UTF-8 without a byte-order mark, unchanged.
    const QString path = s_dir->filePath("view");
    v->AskFileName = [path] { return path; };
    ASSERT_TRUE(v->Save());
    QFile f(path + ".xml");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The bytes are compared as a whole, so a byte-order mark or a changed line end would fail
    // here.
    EXPECT_EQ(f.readAll(), text.toUtf8());
    // Closed, it is gone.
    QPointer<TViewXMLForm> p = v;
    v->ActionClose->trigger();
    // The close action leaves the deletion to the event loop, which doesn't run here. The posted
    // deletion is therefore carried out by hand before the pointer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(p.isNull());
}

}  // namespace
