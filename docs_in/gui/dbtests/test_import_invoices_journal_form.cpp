// The register window of imported invoices on the demo shop: the demo packet
// imported and one entry saved by the automatic maker list with the saved
// one's acceptance date and journal; deletion marks toggle per entry; the
// source packet is written byte for byte; the storage check leaves accepted
// entries alone; the EDO answer records successes and failures (a batch goes
// on past a failure); the EGAIS answer refuses an entry without registration
// and reports a refusing transport; the import window uses it as a chooser.
#include "InInvoiceFormFixture.h"
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "datamodule/OrgLookups.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_in/ImportAutoSave.h"
#include "docs_in/ImportInvoice.h"
#include "docs_in/ImportModel.h"
#include "docs_in/gui/ImportInvoiceForm.h"
#include "docs_in/gui/ImportInvoicesJournalForm.h"
#include "docs_in/gui/ImportJournalDialogs.h"
#include "docs_in/tests/ImportTestUtil.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "core/CommandLine.h"
#include "core/Zip.h"
#include "core/tests/http_servers.h"
#include "datamodule/Statements.h"
#include "marking/EgaisTransport.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Opens the register window over entries made by the test, drives its commands and compares the
// hints, the loaded table and the database rows. Entries are numbered with a prefix of their own
// test, and Open lists them by that prefix. The window's dialogs, questions and file opening are
// replaced by functions that answer at once, so the commands run without a user. Changes made
// directly by SQL reach the loaded table only after another Open. Settings such as the EDO script
// and the EGAIS address are shared, so the tests put them back.
class ImportJournalFormTest : public InInvoiceFormTest {
public:
    static void SetUpTestSuite()
    {
        // This function hides the base one, so the base is called explicitly, and first: it
        // creates the QApplication and registers the invoice windows.
        InInvoiceFormTest::SetUpTestSuite();
        RegisterImportInvoicesJournalForm();
    }

protected:
    void SetUp() override
    {
        // Collects each hint as "Header: text". A hint without a header therefore begins with " :
        // ", as many expectations below do. The null result says that no hint window was made.
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            hints << Header + QStringLiteral(": ") + Msg;
            return nullptr;
        });
        SetAccessRightCheck([](const QString&) { return true; });
    }
    // The hint handler holds a pointer to this fixture, so it must be gone before the fixture is
    // destroyed.
    void TearDown() override
    {
        SetAccessRightCheck({});
        SetHintHandler({});
    }
    static int64_t Supplier() { return Id(QStringLiteral("select id from orgs where code = 'SUP3'")); }
    static int64_t NewEntry(const QString& Number) { return NewImportEntry(Number); }
    // The window over every entry with Number in its number.
    std::unique_ptr<TImportInvoicesJournalForm> Open(const QString& Number)
    {
        auto f = std::make_unique<TImportInvoicesJournalForm>();
        f->setAttribute(Qt::WA_DeleteOnClose, false);
        // Says yes to every question and keeps its text, so a test can check both that it was
        // asked and how it was worded.
        f->Confirm = [this](const QString& Q) {
            questions << Q;
            return true;
        };
        // The filters go in before Open, which builds the list from them. With a zero lower date
        // the number alone picks the entries.
        f->EditMinDate->SetValue(0);
        f->EditNumberDoc->setText(Number);
        f->Open(0, true);
        return f;
    }
    // Runs python3 with a program and arguments; its output, trimmed.
    static QString Python(const QString& Program, const QStringList& Args)
    {
        TTestProcess py;
        py.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), Program} + Args);
        py.waitForFinished(kTestEventWaitMs);
        // Error output is appended to the normal one, so a failed assert in the program shows its
        // traceback in the comparison and not just an empty string.
        return QString::fromUtf8(py.readAllStandardOutput() + py.readAllStandardError()).trimmed();
    }
    static QString Text(TDataSet* T, const char* Field) { return T->FieldByName(QString::fromLatin1(Field))->AsString(); }
    static bool Go(TImportInvoicesJournalForm* F, int64_t ID)
    {
        // Makes the entry current, as a user's click would; the window's commands then work on it.
        // False means the entry is not in the loaded list.
        return F->Table()->Locate(QStringLiteral("ID"), Variant(ID), {});
    }
    // Both lists grow in the order of the calls. A test clears them just before a step when it
    // compares the whole list.
    QStringList hints, questions;
    QTemporaryDir dir;
};

}  // namespace

TEST_F(ImportJournalFormTest, SavedEntryListsWithItsAcceptanceDateAndJournal)
{
    // Two entries, of which only the first gets saved, so the list shows an accepted and an open
    // one side by side.
    const int64_t saved = NewEntry(QStringLiteral("RJ-1")), open = NewEntry(QStringLiteral("RJ-2"));
    // Gives the entry a storage beforehand: the automatic save has no window in which to choose
    // one.
    Exec(QStringLiteral("update import_invoices set id_consignee = ") + QString::number(Storage()) +
         QStringLiteral(" where id = ") + QString::number(saved));
    // Puts the id of the reason coded IN into the invoice window's settings before the automatic
    // save, since no reason is given to it in any other way here.
    AppIniFile()->WriteInt64(QStringLiteral("TInInvoiceForm"), QStringLiteral("LastOsnov"),
                             Id(QStringLiteral("select id from doc_reasons where code = 'IN'")));
    SetAutoSaveAlert([](const QString&, int) {});
    // Takes the ids as text and returns how many invoices it saved, here the one that was asked
    // for.
    ASSERT_EQ(AutoSaveInvoices(QString::number(saved), true), 1);
    SetAutoSaveAlert(nullptr);

    auto f = Open(QStringLiteral("RJ-"));
    TClientDataSet* t = f->Table();
    // The hints are printed on failure because the window reports its errors through them.
    ASSERT_TRUE(t && t->Active()) << hints.join(u'\n').toStdString();
    ASSERT_EQ(t->RecordCount(), 2);
    EXPECT_EQ(f->Grid->Columns().ColumnByFieldName(QStringLiteral("CREATE_INVOICE_DT"))->Title.Caption,
              QStringLiteral("Дата приема накладной в нашу базу"));
    ASSERT_TRUE(Go(f.get(), saved));
    EXPECT_FALSE(t->FieldByName(QStringLiteral("CREATE_INVOICE_DT"))->IsNull());
    // The demo packet holds two rows, the same two that the import window shows for it.
    EXPECT_EQ(t->FieldByName(QStringLiteral("ROWS_CNT"))->AsInteger(), 2);
    EXPECT_FALSE(f->Labsummary->text().isEmpty());

    // The journal follows the user's moves while it is open.
    f->ShowJournal();
    TShowSaveJournalForm* j = SaveJournalForm();
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->ID(), saved);
    ASSERT_GE(j->Table()->RecordCount(), 1);
    EXPECT_EQ(Text(j->Table(), "COMMENTS"), QStringLiteral("Завершено успешно."));
    // Moving the cursor is enough to switch the journal; ShowJournal is not called again. The
    // second entry was never saved, so its journal is empty.
    ASSERT_TRUE(Go(f.get(), open));
    EXPECT_EQ(j->ID(), open);
    EXPECT_EQ(j->Table()->RecordCount(), 0);
    j->close();
    // Lets the events left over from closing the journal run before the list is opened again.
    QCoreApplication::processEvents();

    // "Не принятые в нашу базу" hides the saved one; a number typed after the
    // list was opened moves but does not highlight.
    f->EditFilterCreateInvoiceDT->setCurrentIndex(1);
    // The choice in the filter takes effect through Open, so it is called after each change.
    f->Open(0, true);
    ASSERT_EQ(f->Table()->RecordCount(), 1);
    EXPECT_EQ(f->CurrentID(), open);
    f->EditFilterCreateInvoiceDT->setCurrentIndex(0);
    f->Open(0, true);
    // Open is left out on purpose: the typed text moves the cursor within the two loaded entries.
    f->EditNumberDoc->setText(QStringLiteral("RJ-1"));
    EXPECT_EQ(f->CurrentID(), saved);
    // The last Open ran with "RJ-", so the number it checked still differs from the typed "RJ-1".
    EXPECT_NE(f->CheckedNumberDoc, f->EditNumberDoc->text());
    // A search that finds nothing returns false and must leave the cursor on the entry it was on.
    EXPECT_FALSE(f->LocatePartial(QStringLiteral("number_doc"), QStringLiteral("нет такого")));
    EXPECT_EQ(f->CurrentID(), saved);
}

TEST_F(ImportJournalFormTest, DeletionMarksSourcePacketAndStorageCheck)
{
    // Three entries for three starting states: a is left as imported, b already carries a deletion
    // mark, c has lost its packet.
    const int64_t a = NewEntry(QStringLiteral("DS-1")), b = NewEntry(QStringLiteral("DS-2")), c = NewEntry(QStringLiteral("DS-3"));
    Exec(QStringLiteral("update import_invoices set date_deleted = current_timestamp where id = ") + QString::number(b));
    Exec(QStringLiteral("update import_invoices set packdata = null where id = ") + QString::number(c));
    auto f = Open(QStringLiteral("DS-"));
    ASSERT_EQ(f->Table()->RecordCount(), 3);

    // A selection of a marked and an unmarked entry: each toggles with its own alert.
    f->Selection->SetIsSelected(QString::number(a), true);
    f->Selection->SetIsSelected(QString::number(b), true);
    hints.clear();
    // Each entry is turned by its own state: a had no mark and gets one, b had one and loses it.
    // The exact list also fixes the order of the two hints, marking before unmarking.
    f->ToggleDeleted();
    EXPECT_EQ(hints, (QStringList{QStringLiteral(" : Документы помечены как удаленные"),
                                  QStringLiteral(" : Снята пометка на удаление с документов")}));
    EXPECT_FALSE(Value(QStringLiteral("select date_deleted from import_invoices where id = ?"), Variant(a)).IsEmptyOrNull());
    EXPECT_TRUE(Value(QStringLiteral("select date_deleted from import_invoices where id = ?"), Variant(b)).IsEmptyOrNull());
    ASSERT_TRUE(Go(f.get(), b));
    // The loaded table must show the change too, without another Open.
    EXPECT_TRUE(f->Table()->FieldByName(QStringLiteral("DATE_DELETED"))->IsNull());
    // Cleared so that the steps below concern the current entry alone.
    f->Selection->Clear();

    // The source packet as stored, byte for byte; none for an entry without one.
    QStringList opened;
    // Keeps the path instead of starting a program for it, so the number of openings can be
    // counted as well.
    f->OpenFile = [&](const QString& File) { opened << File; };
    ASSERT_TRUE(Go(f.get(), a));
    const QString file = f->SourceData();
    ASSERT_EQ(opened, QStringList{file});
    QFile written(file), stored(Fixture("packet_demo.zip"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The stored data is an archive around the supplier's packet, and the packet is an archive
    // itself: packet_demo.zip outside, header.txt and naklad.txt within it. That is why the check
    // below opens two levels.
    EXPECT_EQ(written.readAll(), Value(QStringLiteral("select packdata from import_invoices where id = ?"), Variant(a)).ToBytes());
    // Python's zipfile reads back the file that was imported, the supplier's
    // packet, byte for byte, and the packet's own files in it.
    EXPECT_EQ(Python(QStringLiteral("import io, os, sys, zipfile\n"
                                    "a = zipfile.ZipFile(sys.argv[1])\n"
                                    "assert a.testzip() is None\n"
                                    "names = sorted(a.namelist())\n"
                                    "src = open(sys.argv[2], 'rb').read()\n"
                                    "inner = zipfile.ZipFile(io.BytesIO(a.read(os.path.basename(sys.argv[2]))))\n"
                                    "print(' '.join(names), a.read(names[0]) == src, ' '.join(sorted(inner.namelist())))"),
                     {file, stored.fileName()})
                  .toStdString(),
              "packet_demo.zip True header.txt naklad.txt");
    ASSERT_TRUE(Go(f.get(), c));
    hints.clear();
    EXPECT_TRUE(f->SourceData().isEmpty());
    EXPECT_EQ(hints, QStringList{QStringLiteral(" : Исходных данных в данной записи нет")});
    // Still the one opening made for a: without data no file is handed over.
    EXPECT_EQ(opened.size(), 1);

    // The storage check: the supplier's code of our storage resolves the
    // entries not yet accepted; an accepted one keeps its storage.
    Exec(QStringLiteral("insert into orgs_codes (id_orgs_internal, id_orgs_external, code) values (") +
         QString::number(Storage()) + u',' + QString::number(Supplier()) + QStringLiteral(", 'WH-77')"));
    // Both entries get the same outside code and no storage, so acceptance is the only thing left
    // to tell them apart.
    Exec(QStringLiteral("update import_invoices set id_consignee = null, id_consignee_extern = 'WH-77' where id in (") +
         QString::number(a) + u',' + QString::number(b) + u')');
    // An invoice that refers to b makes b an accepted entry.
    Exec(QStringLiteral("insert into in_invoices (id_import_invoices, date_doc, id_storage) values (") + QString::number(b) +
         QStringLiteral(", current_date, ") + QString::number(Storage()) + u')');
    // Reads the entries again, as the statements above went past the loaded table.
    f->Open(0, true);
    hints.clear();
    // The result is the number of entries resolved: a gets the storage behind WH-77, b is passed
    // over.
    EXPECT_EQ(f->CheckStorages(3), 1);
    EXPECT_EQ(hints, QStringList{QStringLiteral("Операция завершена: Найдено записей: 1")});
    EXPECT_EQ(Id(QStringLiteral("select coalesce(id_consignee, 0) from import_invoices where id = ?"), Variant(a)), Storage());
    // The null storage of b is read as 0, so an untouched entry gives a plain number to compare.
    EXPECT_EQ(Id(QStringLiteral("select coalesce(id_consignee, 0) from import_invoices where id = ?"), Variant(b)), 0);
    ASSERT_TRUE(Go(f.get(), a));
    EXPECT_FALSE(Text(f->Table(), "NAME_CONSIGNEE_INTERNAL").isEmpty());
    hints.clear();
    // An unknown variant gives -1, which cannot be taken for 0, a check that found nothing.
    EXPECT_EQ(f->CheckStorages(4), -1);
    EXPECT_EQ(hints, QStringList{QStringLiteral(" : Неверно указан вариант: 4")});

    // The generated invoice: two found, the first opened after the warning.
    Exec(QStringLiteral("insert into in_invoices (id_import_invoices, date_doc, id_storage) values (") + QString::number(b) +
         QStringLiteral(", current_date, ") + QString::number(Storage()) + u')');
    // By now two invoices refer to b, one from the storage check and one added just above.
    ASSERT_TRUE(Go(f.get(), b));
    hints.clear();
    QWidget* w = f->OpenGeneratedInvoice();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(hints, QStringList{QStringLiteral(" : По данному документу найдено более одной сгенерированной накладной, открываем первую")});
    auto* doc = dynamic_cast<TInInvoiceForm*>(w);
    ASSERT_NE(doc, nullptr);
    // The first one means the lowest id among the invoices of that entry.
    EXPECT_EQ(doc->GetActiveID(), Id(QStringLiteral("select min(id) from in_invoices where id_import_invoices = ?"), Variant(b)));
    delete w;
}

TEST_F(ImportJournalFormTest, EdoAnswersSingleAndBatch)
{
    const int64_t a = NewEntry(QStringLiteral("ED-1")), b = NewEntry(QStringLiteral("ED-2")), c = NewEntry(QStringLiteral("ED-3"));
    // Builds a separate identity from each id, so entry 12 would get EDO-12.
    Exec(QStringLiteral("update import_invoices set edo_id = 'EDO-' || id where number_doc starting with 'ED-'"));
    const QString script = dir.filePath(QStringLiteral("edo.pas"));
    // The script decides each outcome: it raises for the id of b, raises again for the comment
    // "плохой" and otherwise returns True. Its main block is empty because the window calls the
    // function by name. The line breaks matter: the refusal for b stands on the third line, and
    // the error text is checked for that number.
    ASSERT_TRUE(WriteFile(script, QStringLiteral("function EDO_CONFIRM_DOC(ID: Int64; Kind: Integer; Comment, A, B, C, D: string): Boolean;\n"
                                                 "begin\n  if ID = %1 then raise Exception.Create('Отказ оператора');\n"
                                                 "  if Comment = 'плохой' then raise Exception.Create(Comment);\n  Result := True;\nend;\n"
                                                 "begin end.\n")
                                      .arg(b)
                                      .toUtf8()));
    auto f = Open(QStringLiteral("ED-"));
    hints.clear();
    // No script is set yet, so the command must stop with a hint before anything is sent.
    f->EdoConfirm();
    EXPECT_EQ(hints, QStringList{QStringLiteral(" : Не указан скрипт подписания документа в ЭДО.\r\nОперация невозможна")});
    dm()->Ini()->SetEDOScript(script);

    // One document, a comment with a quote: sent as it is.
    ASSERT_TRUE(Go(f.get(), a));
    // Works on the real dialog object without showing it; the returned value stands for the user's
    // accepting or cancelling.
    f->EdoDialog = [](TEDOAnswerDialogForm& D) {
        D.EditComment->setText(QStringLiteral("O'Neil"));
        D.EditINNORG->setText(QStringLiteral("7701234567"));
        D.EditINNConsignee->setText(QStringLiteral("   "));
        EXPECT_FALSE(D.AcceptAnswer());  // blanks are no INN
        D.EditINNConsignee->setText(QStringLiteral("5001234567"));
        return D.AcceptAnswer();
    };
    hints.clear();
    f->EdoConfirm();
    EXPECT_TRUE(hints.contains(QStringLiteral("Отправлено успешно.: Дождитесь смены статуса документа в реестре документов.")))
        << hints.join(u'\n').toStdString();
    EXPECT_EQ(Text(f->Table(), "ANSWER_TYPE_TXT"), QStringLiteral("Подтверждено"));
    // Read from the database to prove that the apostrophe came through both the script call and
    // the update unchanged.
    EXPECT_EQ(Value(QStringLiteral("select answer_comment from import_invoices where id = ?"), Variant(a)).ToString(), QStringLiteral("O'Neil"));

    // A failed repeat keeps the earlier answer and records the failure.
    f->EdoDialog = [](TEDOAnswerDialogForm& D) {
        D.EditComment->setText(QStringLiteral("плохой"));
        // Returns true without AcceptAnswer, so the script is reached whatever the INN fields
        // hold, and it raises on this comment.
        return true;
    };
    questions.clear();
    f->EdoConfirm();
    // The entry already has an answer from the step before, so the window asks first, and Confirm
    // says yes.
    EXPECT_EQ(questions, QStringList{QStringLiteral("Подтверждение уже выполнялось!\r\nВы уверены?")});
    // The earlier answer stays at 1; only the comment now tells of the failure.
    EXPECT_EQ(Value(QStringLiteral("select answer_type from import_invoices where id = ?"), Variant(a)).ToString(), QStringLiteral("1"));
    EXPECT_TRUE(Value(QStringLiteral("select answer_comment from import_invoices where id = ?"), Variant(a))
                    .ToString()
                    .startsWith(QStringLiteral("!!!Ошибка: ")));
    EXPECT_EQ(Text(f->Table(), "ANSWER_TYPE_TXT"), QStringLiteral("Подтверждено"));
    EXPECT_TRUE(f->ResultData().startsWith(QStringLiteral("Отправка не удалась: ")));

    // A batch of three: the second fails, the others are confirmed.
    for (int64_t id : {a, b, c}) f->Selection->SetIsSelected(QString::number(id), true);
    hints.clear();
    // EdoDialog still types "плохой", on which the script would raise for any entry. That a and c
    // pass with an empty comment shows that a batch does not take its comment from that dialog.
    f->EdoConfirm();
    EXPECT_TRUE(hints.contains(QStringLiteral("Отправлено с ошибками: Дождитесь смены статуса документа в реестре документов и "
                                              "обновите данные в таблице")))
        << hints.join(u'\n').toStdString();
    // The failed repeat above left the same phrase in the result, so a count of one also shows
    // that the batch starts its result anew.
    EXPECT_EQ(f->ResultData().count(QStringLiteral("Отправка не удалась")), 1);
    for (int64_t id : {a, c}) {
        EXPECT_EQ(Value(QStringLiteral("select answer_type from import_invoices where id = ?"), Variant(id)).ToString(), QStringLiteral("1"));
        // For a this also means that the error text of the failed repeat is gone after a
        // successful answer.
        EXPECT_TRUE(Value(QStringLiteral("select answer_comment from import_invoices where id = ?"), Variant(id)).IsEmptyOrNull());
    }
    // The refused entry gets no answer date, though the reason of the refusal is kept in its
    // comment.
    EXPECT_TRUE(Value(QStringLiteral("select answer_dt from import_invoices where id = ?"), Variant(b)).IsEmptyOrNull());
    // The script's own error, with the script and its line.
    const QString refusal = Value(QStringLiteral("select answer_comment from import_invoices where id = ?"), Variant(b)).ToString();
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("!!!Ошибка: Отказ оператора (скрипт «")) && refusal.endsWith(QStringLiteral("edo.pas», строка 3)")))
        << refusal.toStdString();

    // "Удал.ID" clears the EDO identity after the question.
    f->Selection->Clear();
    // With the selection cleared, the cursor decides which entry loses its identity.
    ASSERT_TRUE(Go(f.get(), c));
    f->ClearEdoID();
    EXPECT_TRUE(Value(QStringLiteral("select edo_id from import_invoices where id = ?"), Variant(c)).IsEmptyOrNull());
    EXPECT_TRUE(f->Table()->FieldByName(QStringLiteral("EDO_ID"))->IsNull());
    dm()->Ini()->SetEDOScript(QString());
}

TEST_F(ImportJournalFormTest, EgaisAnswerNeedsRegistrationAndReportsARefusingModule)
{
    const int64_t a = NewEntry(QStringLiteral("EG-1"));
    auto f = Open(QStringLiteral("EG-"));
    bool asked = false;
    // The flag tells whether the dialog was reached at all. The first call below must stop before
    // it, the second must pass through it.
    f->EgaisDialog = [&](TEgaisAnswerDialogForm& D) {
        asked = true;
        // Fourteen characters reach just past the EG of the number: nine for the word, then a
        // space, the number sign, a space and two letters.
        EXPECT_EQ(D.EditComment->text().left(14), QStringLiteral("Накладная № EG"));
        D.RBRefused->setChecked(true);
        EXPECT_EQ(D.Kind(), 2);
        return true;
    };
    hints.clear();
    f->EgaisAnswer();
    EXPECT_FALSE(asked);
    EXPECT_EQ(hints, QStringList{QStringLiteral(" : На накладную не получен ее регистрационный номер, подтверждение невозможно. "
                                                "Дождитесь рег.номера")});

    Exec(QStringLiteral("update import_invoices set egais_wbregid = 'TEST-FB-1' where id = ") + QString::number(a));
    // The registration number was written by SQL, so the list is read again before the command
    // looks at the entry.
    f->Open(0, true);
    const QString url = AppIniFile()->EgaisUrl();
    // An address on this machine where no module is expected to listen, so sending fails without a
    // real one. The former address is put back right after the call.
    AppIniFile()->SetEgaisUrl(QStringLiteral("http://127.0.0.1:1"));
    hints.clear();
    f->EgaisAnswer();
    AppIniFile()->SetEgaisUrl(url);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(hints.contains(QStringLiteral(" : Акт не отправлен, смотрите ответ от ЕГАИС"))) << hints.join(u'\n').toStdString();
    EXPECT_FALSE(f->ResultData().isEmpty());
    // The window itself is not shown in this test, so isVisible() would be false in any case;
    // isVisibleTo asks whether the memo would appear along with its window.
    EXPECT_TRUE(f->MemoResult->isVisibleTo(f.get()));
    // An act that was not sent must leave no answer date.
    EXPECT_TRUE(Value(QStringLiteral("select answer_dt from import_invoices where id = ?"), Variant(a)).IsEmptyOrNull());
    EXPECT_EQ(f->CurrentID(), a);
}

TEST_F(ImportJournalFormTest, ImportWindowChoosesAnEntryThroughTheRegister)
{
    const int64_t a = NewEntry(QStringLiteral("CH-1"));
    // This test leaves the chooser's lower date as the window sets it, so the entry is dated today
    // to fall within the list.
    Exec(QStringLiteral("update import_invoices set date_doc = current_date where id = ") + QString::number(a));
    auto* imp = new TImportInvoiceForm(nullptr, dm()->UIBDB(), dm()->FIni());
    imp->setAttribute(Qt::WA_DeleteOnClose, false);
    imp->show();
    QAction* btn = imp->Action(QStringLiteral("BtnJournal"));
    ASSERT_NE(btn, nullptr);
    bool chosen = false;
    // The trigger below returns only after the modal register window is closed. The timer is
    // started first, so its function runs inside that window's own event loop and acts as the user
    // there.
    QTimer::singleShot(0, [&] {
        auto* j = dynamic_cast<TImportInvoicesJournalForm*>(QApplication::activeModalWidget());
        ASSERT_NE(j, nullptr);
        EXPECT_TRUE(j->IsModalChooser());
        EXPECT_TRUE(j->PanelOkCancel->isVisible());
        while (j->Busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Changed only after the waiting loop above, so the window's first loading is over before
        // the list is opened with another filter.
        j->EditNumberDoc->setText(QStringLiteral("CH-1"));
        j->Open(0, true);
        ASSERT_TRUE(j->Table() && j->Table()->Locate(QStringLiteral("ID"), Variant(a), {}));
        // A failed ASSERT in here leaves only this function, not the test. The flag, set after the
        // last of them, lets the test see that the end was reached.
        chosen = true;
        j->ViewImport();  // "Просмотр/импорт" presses "Принять"
    });
    btn->trigger();
    EXPECT_TRUE(chosen);
    // The chosen entry must arrive in the import window together with its two rows.
    EXPECT_EQ(imp->Model().IDImportInvoice, a);
    EXPECT_EQ(imp->Model().Table.RecordCount(), 2);
    delete imp;
}

TEST_F(ImportJournalFormTest, EgaisAnswerThroughTheTransportModule)
{
    // The shop's transport module, answering garbage, then stalling past the
    // time-out, then accepting the act.
    testsrv::ChildServer module;
    QFile stub(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/marking/tests/egais_stub.py"));
    ASSERT_TRUE(stub.open(QIODevice::ReadOnly));
    // The module gets its own temporary folder as an argument. The test uses that folder both to
    // tell it how to answer and to read the acts it received.
    ASSERT_TRUE(module.Start(QString::fromUtf8(stub.readAll()), {module.dir.path()}));
    // Changes the module's behaviour through a small file, so one running server serves all three
    // answers.
    auto postMode = [&](const char* Mode) { ASSERT_TRUE(WriteFile(module.dir.filePath(QStringLiteral("post_mode")), Mode)); };

    // An entry of a supplier's EGAIS waybill with its registration number.
    const int64_t a = NewEntry(QStringLiteral("EM-1"));
    QFile waybill(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/marking/tests/data/egais/out/WayBill_v4/1.xml"));
    ASSERT_TRUE(waybill.open(QIODevice::ReadOnly));
    QByteArray pack;
    // An empty file name with a buffer packs the archive in memory, holding the waybill as its
    // only file.
    ZipAddStream(QString(), &pack, waybill.readAll(), QStringLiteral("waybill_v4.xml"));
    // The packet is binary, so it goes in as a parameter and not as part of the statement's text.
    dm()->Statements().ExecSQL(QStringLiteral("update import_invoices set packdata = ?, egais_wbregid = 'TTN-0001', "
                                              "id_consignee_extern = '030000000001', systag = 'ЕГАИС' where id = ?"),
                               {Variant::FromBytes(pack), Variant(a)});
    auto f = Open(QStringLiteral("EM-"));
    ASSERT_TRUE(Go(f.get(), a));
    // Remembered to prove after each failure that reading the entry again did not lose any from
    // the list.
    const int rows = f->Table()->RecordCount();
    f->EgaisDialog = [](TEgaisAnswerDialogForm& D) {
        // Holds an apostrophe, an ampersand and angle brackets. The last two would break the act's
        // XML if they were put in as they are, while the register must keep the text unchanged.
        D.EditComment->setText(QStringLiteral("Принято O'Neil & <склад>"));
        return true;  // "Подтвердить" is the default
    };
    const QString url = AppIniFile()->EgaisUrl();
    // The module listens on a port of its own, known only once it has started.
    AppIniFile()->SetEgaisUrl(QStringLiteral("http://127.0.0.1:%1").arg(module.port));

    for (const char* mode : {"garbage", "stall"}) {
        SCOPED_TRACE(mode);
        const bool stall = QLatin1String(mode) == QLatin1String("stall");
        // A short time-out only for the module that keeps silent on purpose.
        SetEgaisTransportTimeout(stall ? 1500 : kTestEventWaitMs);
        postMode(mode);
        hints.clear();
        // Emptied in each round, so the text left by the garbage answer cannot pass for the result
        // of the stalled one.
        f->SetResultData(QString());
        f->EgaisAnswer();
        // A module that keeps silent is given up at the time-out, not when it
        // closes the connection at 20 s.
        if (stall)
            EXPECT_TRUE(f->ResultData().contains(QStringLiteral(" не ответил за "))) << f->ResultData().toStdString();
        EXPECT_TRUE(hints.contains(QStringLiteral(" : Акт не отправлен, смотрите ответ от ЕГАИС"))) << hints.join(u'\n').toStdString();
        EXPECT_FALSE(f->ResultData().trimmed().isEmpty());
        // Nothing recorded, the entry re-read and still current, nothing lost.
        EXPECT_TRUE(Value(QStringLiteral("select answer_dt from import_invoices where id = ?"), Variant(a)).IsEmptyOrNull());
        EXPECT_TRUE(Value(QStringLiteral("select answer_type from import_invoices where id = ?"), Variant(a)).IsEmptyOrNull());
        // A failure must not move the cursor either, so the user can repeat the answer on the same
        // entry.
        EXPECT_EQ(f->CurrentID(), a);
        EXPECT_EQ(f->Table()->RecordCount(), rows);
        EXPECT_TRUE(f->Table()->FieldByName(QStringLiteral("ANSWER_DT"))->IsNull());
    }

    // With an empty mode the module accepts the act, which makes this the successful third attempt
    // on the same entry.
    postMode("");
    SetEgaisTransportTimeout(kTestEventWaitMs);
    hints.clear();
    f->EgaisAnswer();
    // The time-out and the address are shared settings, so both are put back before the checks.
    SetEgaisTransportTimeout(0);
    AppIniFile()->SetEgaisUrl(url);
    EXPECT_TRUE(hints.contains(QStringLiteral(" : Акт отправлен, данные зафиксированы в системе, ожидается подтверждение")))
        << hints.join(u'\n').toStdString();
    EXPECT_EQ(Text(f->Table(), "ANSWER_TYPE_TXT"), QStringLiteral("Подтверждено"));
    EXPECT_FALSE(f->Table()->FieldByName(QStringLiteral("ANSWER_DT"))->IsNull());

    // The act that reached the module is well-formed XML (xmllint) and carries
    // the registration number and the comment escaped.
    const QStringList posted = QDir(module.dir.filePath(QStringLiteral("posts"))).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(posted.isEmpty());
    // The acts are named by number from zero, so with three of them the last is 2.xml. The name is
    // made from the count because sorting by name would put 10.xml before 2.xml.
    const QString act = module.dir.filePath(QStringLiteral("posts/") + QString::number(posted.size() - 1) + QStringLiteral(".xml"));
    TTestProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), act});
    // The exit code means something only once the process has finished.
    ASSERT_TRUE(lint.waitForFinished(kTestEventWaitMs));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
    QFile actFile(act);
    ASSERT_TRUE(actFile.open(QIODevice::ReadOnly));
    const QString actText = QString::fromUtf8(actFile.readAll());
    EXPECT_TRUE(actText.contains(QStringLiteral("TTN-0001"))) << actText.toStdString();
    // The scripted dialog left the choice at its default, so the act must say accepted.
    EXPECT_TRUE(actText.contains(QStringLiteral("Accepted"))) << actText.toStdString();

    EXPECT_EQ(Value(QStringLiteral("select answer_type from import_invoices where id = ?"), Variant(a)).ToString(), QStringLiteral("1"));
    // The register keeps the comment as it was typed; escaping belongs to the XML alone.
    EXPECT_EQ(Value(QStringLiteral("select answer_comment from import_invoices where id = ?"), Variant(a)).ToString(),
              QStringLiteral("Принято O'Neil & <склад>"));
}
