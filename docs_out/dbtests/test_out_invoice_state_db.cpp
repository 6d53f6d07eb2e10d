// The outgoing invoice's state-system commands on the demo shop's sale to
// the hospital (the medicine's two marks, the water's three) with fake MDLP,
// GIS MT and EGAIS clients: what each asks, what it sends, what it writes
// back; and in the window: the buttons, the export item, the EGAIS window,
// and the commands hidden until their functions are registered. Then the
// window with the program's own clients against stand-ins of the services on
// 127.0.0.1: the MDLP stub takes the documents of every scheme the reasons
// choose (415, 441, 552, 512, 541), each valid by the operator's schemas
// (xmllint); the GIS MT check servers answer the marks of the sale, every
// request body JSON, and a reply that is not JSON gives the client's message.
#include "docs_out/dbtests/OutInvoiceFormFixture.h"
#include "core/ComponentUtils.h"
#include "core/Exceptions.h"
#include "core/StringList.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/LookupSql.h"
#include "docs_out/OutInvoiceStateServices.h"
#include "marking/gui/ShowEgaisDocParamsForm.h"
#include "marking/GisMTCash.h"
#include "marking/marks/LaterMarks.h"
#include "settings/MyDBIniFile.h"
#include "mdlp/tests/MdlpDemoStub.h"
#include "settings/AppIniFile.h"
#include "mdlp/MdlpClient.h"
#include "marking/tests/GisMTStubs.h"
#include "core/gui/WaitForm.h"
#include "core/DataFolder.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QStandardPaths>
#include <QTest>
#include <QProcess>
#include <QPlainTextEdit>
#include <QToolButton>

namespace {

// The operator's schemas in the shared folder beside the checkout (or a level above it).
QString XsdFolder()
{
    QDir d(ORV_SOURCE_DIR);
    // The parent is entered before the check, so the checkout itself is not looked at: from /a/b/c
    // the candidates are /a/b, /a and /. cdUp fails at the root and ends the loop early. When
    // nothing is found the empty string lets the caller skip its test instead of failing it.
    for (int up = 0; up < 3 && d.cdUp(); ++up)
        if (QDir(d.filePath("shared/testdata/mdlp-xsd-1.35")).exists()) return d.filePath("shared/testdata/mdlp-xsd-1.35");
    return QString();
}
// What the commands said to the user; Answer is every question's answer.
struct TUiRecorder {
    QStringList Questions, Extras, Alerts, Logs;
    // The commands go on with 1. The tests use 2 for a refusal and 5 for the question's extra
    // button, and neither of them sends anything.
    int Answer = 1;
    // The callbacks hold this recorder's address, so it has to outlive the commands that use them.
    // Answer is read when a question is asked, so a test can change it between two calls on the
    // same commands object.
    TOutStateUi Ui()
    {
        TOutStateUi ui;
        ui.Confirm = [this](const QString& Q, const QString& E) {
            Questions << Q;
            Extras << E;
            return Answer;
        };
        ui.Alert = [this](TMsgDlgType Kind, const QString& Text, const QString& Header, int Seconds) {
            // Kinds other than error and information are all recorded as W, so the letter alone
            // does not prove that an alert was a warning.
            const char* k = Kind == mtError ? "E" : Kind == mtInformation ? "I" : "W";
            // An alert becomes kind, header and text joined by bars, with the seconds added when
            // above zero. An error shown for 10 seconds reads "E|header|text|10"; one without
            // header or time reads "W||text", with the empty header still keeping its place.
            Alerts << QString::fromLatin1(k) + QLatin1Char('|') + Header.trimmed() + QLatin1Char('|') + Text +
                          (Seconds > 0 ? QStringLiteral("|") + QString::number(Seconds) : QString());
        };
        ui.ShowLog = [this](const QString& Text, const QString& Caption) { Logs << Caption + QLatin1Char('|') + Text; };
        return ui;
    }
};

}  // namespace

// The suite runs the outgoing invoice's state commands twice over: on a bare document with a
// recorder as the user interface, and through the real window. The demo database is filled once
// for the suite, so tests that change reasons, buyers or batches put the changed values back with
// a second statement. The recorder is a plain member, so each test starts with empty lists and
// Answer at 1.
class OutInvoiceStateDbTest : public OutInvoiceFormFixture {
public:
    static void SetUpTestSuite()
    {
        // The base setup creates the demo data that the three fillers then add marks to. The tests
        // rely on the result: the sale opens with five marks.
        OutInvoiceFormFixture::SetUpTestSuite();
        FillDemoMarks(DB());
        FillDemoLaterMarks(DB());
        FillDemoSaleWaterMarks(DB());
    }

protected:
    // Looks the sale up anew on each call and takes the newest invoice with the reason OUT. A test
    // that stored another such invoice would silently move the later ones onto it.
    static int64_t sale()
    {
        return id(QStringLiteral("select max(o.id) from out_invoices o join doc_reasons r on r.id = o.id_doc_reasons where r.code = 'OUT'"));
    }
    // Drops the statement's result. Where an id is needed from "returning id", the tests call
    // LkExec themselves.
    static void exec(const QString& SQL, const TLkParams& P = {}) { LkExec(DB(), nullptr, SQL, P); }
    // A failed opening is recorded as a test failure with its error text, but the document is
    // still returned, so the caller runs on and must not take the returned pointer as proof of
    // success.
    std::unique_ptr<TOutInvoiceDocument> open(int64_t ID)
    {
        auto d = std::make_unique<TOutInvoiceDocument>(DM());
        QString error;
        EXPECT_TRUE(d->OpenInvoice(0, ID, &error)) << error.toStdString();
        return d;
    }
    // Reads through a cloned cursor, which has a position of its own. Walking the dataset itself
    // would move the document's current row or mark, on which later steps of a test may depend.
    static QStringList column(TClientDataSet& DS, const char* Field)
    {
        QStringList out;
        TClientDataSet c;
        c.CloneCursor(&DS, true);
        for (c.First(); !c.Eof(); c.Next()) out << c.FieldByName(QLatin1String(Field))->AsString();
        return out;
    }
    // A missing widget and a widget that is not a tool button both end as a null pointer here,
    // because qobject_cast passes null through. The ASSERT leaves this helper alone; the calling
    // test continues and fails at its own checks.
    static void click(TOutInvoiceForm* f, const char* Button)
    {
        auto* b = qobject_cast<QToolButton*>(f->findChild<QWidget*>(QString::fromLatin1(Button)));
        ASSERT_NE(b, nullptr) << Button;
        b->click();
    }
    TUiRecorder ui;
};

// One document and one commands object go through the whole exchange, with fake senders in place
// of the services. The reason and the buyer are changed in the database between calls without
// opening the document again, so the expected changes of scheme also show that the command reads
// these settings when it runs.
TEST_F(OutInvoiceStateDbTest, MdlpExchangeAsksSendsAndReadsTheMarksAgainAlsoAfterAFailure)
{
    auto d = open(sale());
    ASSERT_EQ(d->CDSMarks.RecordCount(), 5);
    QList<TOutMdlpKind> sent;
    QList<QList<int64_t>> toRR;
    QString failure;
    TOutMdlpServices s;
    // The call is noted before any failure is thrown, so failed sends are counted too. The failure
    // text is captured by reference, which lets the test choose the next outcome without building
    // the services again.
    s.Send = [&](TOutMdlpKind Kind, int64_t Invoice, TWaitHandle* Wait) {
        EXPECT_EQ(Invoice, sale());
        EXPECT_NE(Wait, nullptr);
        sent << Kind;
        // The sender records the marks' send kind before the failure.
        exec(QStringLiteral("update out_invoices_marks m set m.sent_type = 0 where m.id_out_invoices_rows in "
                            "(select r.id from out_invoices_rows r where r.id_out_invoices = :d)"),
             {{"d", Variant(Invoice)}});
        // EAbort is tried first because the command treats it differently: it becomes the warning
        // that the user stopped the operation, while another exception's text is shown as an
        // error.
        if (failure == QLatin1String("abort")) throw EAbort(QStringLiteral("stop"));
        if (!failure.isEmpty()) throw Exception(failure);
        return QStringLiteral("doc-1");
    };
    s.SendRR = [&](const QList<int64_t>& IDs, TWaitHandle*) { toRR << IDs; };
    TOutInvoiceStateCommands c(*d, ui.Ui());

    // A changed document is refused before anything is read.
    d->DocIsChanged = true;
    c.MdlpExchange(s, false);
    d->DocIsChanged = false;
    // Declined: nothing sent.
    ui.Answer = 2;
    c.MdlpExchange(s, false);
    EXPECT_TRUE(sent.isEmpty());
    // A failed send: its error, and the marks read again with what the sender wrote.
    ui.Answer = 1;
    failure = QStringLiteral("Ошибка (MDLPOutcome415): отказ сервиса");
    c.MdlpExchange(s, false);
    failure = QStringLiteral("abort");
    c.MdlpExchange(s, false);
    // Four calls so far gave three questions and two sends: the changed document was refused
    // before its question, the declined call stopped after it, and the failed and aborted calls
    // both reached the sender.
    EXPECT_EQ(sent, QList<TOutMdlpKind>({TOutMdlpKind::Direct415, TOutMdlpKind::Direct415}));
    EXPECT_EQ(ui.Questions,
              QStringList(3, QStringLiteral("Отправить данные по маркам в МДЛП прямым акцептом (схема 415)?")));
    EXPECT_EQ(ui.Alerts, QStringList({QStringLiteral("W||Перед проведением операции необходимо сохранить накладную"),
                                      QStringLiteral("E||Ошибка (MDLPOutcome415): отказ сервиса"),
                                      QStringLiteral("W||Операция остановлена пользователем")}));
    // The fake sender wrote 0 into the database alone. Finding it in all five marks of the open
    // document shows that they were read again although both sends threw.
    EXPECT_EQ(column(d->CDSMarks, "SENT_TYPE"), QStringList(5, QStringLiteral("0")));
    EXPECT_EQ(d->Totals().Marks, 5);
    // Reading the marks again must not count as an edit; otherwise the next exchange would be
    // refused as an unsaved invoice.
    EXPECT_FALSE(d->DocIsChanged);

    // A reason for the withdrawal registrar: refused without this workstation's, else every mark goes.
    exec(QStringLiteral("update doc_reasons set mdlp_rr = 1 where code = 'OUT'"));
    ui.Alerts.clear();
    ui.Questions.clear();
    // The second argument says whether this workstation has a withdrawal registrar. With false the
    // command stops at a warning and asks nothing, which is why the single question checked
    // further down belongs to the second call.
    c.MdlpExchange(s, false);
    EXPECT_EQ(ui.Alerts, QStringList(QStringLiteral("W|Обратитесь в техподдержку|Регистратор выбытия не настроен на данном рабочем месте.")));
    failure.clear();
    c.MdlpExchange(s, true);
    // The reason is put back right after the call and before the checks, so a failing ASSERT
    // cannot leave the changed value to the tests that follow.
    exec(QStringLiteral("update doc_reasons set mdlp_rr = 0 where code = 'OUT'"));
    EXPECT_EQ(ui.Questions, QStringList(QStringLiteral("Отправить данные по маркам в регистратор выбытия?")));
    ASSERT_EQ(toRR.size(), 1);
    QList<int64_t> ids;
    for (const QString& v : column(d->CDSMarks, "ID")) ids << v.toLongLong();
    // The IDs must match in order as well as in number, since lists are compared element by
    // element.
    EXPECT_EQ(toRR.first(), ids);

    // An unregistered buyer: the shipment to an unregistered party (441).
    exec(QStringLiteral("update orgs set mdlp_notregistered = 1 where code = 'CL1'"));
    ui.Questions.clear();
    c.MdlpExchange(s, false);
    exec(QStringLiteral("update orgs set mdlp_notregistered = 0 where code = 'CL1'"));
    EXPECT_EQ(sent.last(), TOutMdlpKind::Unregistered441);
    // The place of activity is empty for this buyer, so the question ends with a colon, a space
    // and the question mark.
    EXPECT_EQ(ui.Questions, QStringList(QStringLiteral("Отправить данные по маркам в МДЛП для незарегистрированного места деятельности: ?")));

    // A new invoice without marks.
    TOutInvoiceDocument empty(DM());
    empty.Header = d->Header;
    QString error;
    ASSERT_TRUE(empty.OpenInvoice(0, -1, &error)) << error.toStdString();
    ui.Alerts.clear();
    // A separate commands object is needed because each one is bound to the document given to its
    // constructor. The recorder is shared, so its alerts are cleared first.
    TOutInvoiceStateCommands(empty, ui.Ui()).MdlpExchange(s, false);
    EXPECT_EQ(ui.Alerts, QStringList(QStringLiteral("W||Накладная пуста")));
}

// The batches follow from the marks: five of the sale, 244 generated and one repeated make 250
// with a code, so 100, 100 and 50 are asked. The mark that has an SGTIN alone is the 251st and is
// left out of the queries. The repeated code is asked twice, as the sum of the batches shows.
TEST_F(OutInvoiceStateDbTest, GisMTCheckAsksInHundredsAndWritesTheRemarks)
{
    auto d = open(sale());
    TClientDataSet& rows = d->TaThis;
    // New marks go to the current row, so the water has to be found first. The log checked below
    // lists its remarks under that product's name.
    ASSERT_TRUE(rows.Locate(QStringLiteral("CODE_GOODS"), Variant(QStringLiteral("0201004"))));
    // 244 more codes, one twice, and one mark with an SGTIN alone and an old result.
    for (int i = 0; i < 244; ++i) {
        // The counter is padded to six digits, so 10 gives the ending W000010 and the generated
        // codes all differ.
        d->AddMark(QStringLiteral("0104601234500227215W%1").arg(i, 6, 10, QLatin1Char('0')), {}, {}, 0);
        if (i == 10) d->AddMark(DemoMark(1, 1, true), {}, {}, 0);
    }
    d->AddMark({}, QStringLiteral("046012345002105NUROF0000099"), {}, 0);
    // The mark just added is the current one, and it gets a remark from an imaginary earlier
    // check. The new check has to erase it even though this mark is not asked: the old text must
    // be missing from the remarks collected below.
    d->CDSMarks.Edit();
    d->CDSMarks.FieldByName(QStringLiteral("GISMT_CHECK_INFO"))->SetAsString(QStringLiteral("старое"));
    d->CDSMarks.Post();

    QList<int> batches;
    QStringList tokens;
    int esm = 0;
    QString esmAddress, token = QStringLiteral("tok-1");
    TOutGisMTServices s;
    // This address chooses the way: empty means a token and the check servers, anything else the
    // workstation's own module. The lambda reads the variable at each call, so assigning it later
    // switches the same services over.
    s.ESMAddress = [&] { return esmAddress; };
    s.Token = [&](int64_t Storage) {
        EXPECT_EQ(Storage, d->Header.IdStorage);
        return token;
    };
    s.CheckHosts = [&](const QString& T) { tokens << T; };
    // Builds the reply as name=value lines, numbered from 0 again in each batch, for example
    // mark0.cis, mark0.found and, for the bad code, mark0.sold. Both ways of asking share it, so
    // their batches can be compared directly.
    auto answer = [&](const QStringList& Marks, TStringList& R) {
        batches << Marks.size();
        for (int i = 0; i < Marks.size(); ++i) {
            const QString p = QStringLiteral("mark") + QString::number(i);
            // The reply carries the first 31 characters of the code: 01, 14 digits, 21 and a
            // serial of 13. The generated codes have 26 and stay whole. The log expected below
            // shows the shortened form too.
            R.Add(p + QStringLiteral(".cis=\"") + Marks[i].left(31) + QLatin1Char('"'));
            // One code is bad in two ways, not found and sold, so that the two remarks have to be
            // joined with a comma in a single text.
            const bool bad = Marks[i] == DemoMark(1, 1, true);
            R.Add(p + QStringLiteral(".found=") + (bad ? "false" : "true"));
            if (bad) R.Add(p + QStringLiteral(".sold=true"));
        }
    };
    s.Query = [&](const QString& T, const QStringList& Marks, TStringList& R) {
        tokens << T;
        answer(Marks, R);
    };
    s.QueryESM = [&](const QStringList& Marks, TStringList& R) {
        ++esm;
        answer(Marks, R);
    };
    TOutInvoiceStateCommands c(*d, ui.Ui());
    c.GisMTCheck(s);
    EXPECT_EQ(batches, QList<int>({100, 100, 50}));
    // Six equal tokens are three batches with two uses each: the queries account for three, which
    // leaves three for the choice of hosts.
    EXPECT_EQ(tokens, QStringList(6, token));
    int checked = 0;
    QStringList remarks;
    for (d->CDSMarks.First(); !d->CDSMarks.Eof(); d->CDSMarks.Next()) {
        const bool hasCode = !d->CDSMarks.FieldByName(QStringLiteral("BARCODE"))->AsString().isEmpty();
        // The check time is set exactly for the marks that have a code. The one without it was not
        // asked and must not look checked.
        EXPECT_EQ(d->CDSMarks.FieldByName(QStringLiteral("GISMT_CHECKED"))->IsNull(), !hasCode);
        checked += hasCode;
        if (!d->CDSMarks.FieldByName(QStringLiteral("GISMT_CHECK_INFO"))->IsNull())
            remarks << d->CDSMarks.FieldByName(QStringLiteral("GISMT_CHECK_INFO"))->AsString();
    }
    EXPECT_EQ(checked, 250);
    // Both marks of the doubled code take the first answer.
    EXPECT_EQ(remarks, QStringList(2, QStringLiteral("Код не найден в базе данных, Товар выведен из оборота")));
    const QString kiz = QStringLiteral("КИЗ: ") + DemoMark(1, 1, true).left(31);
    EXPECT_EQ(ui.Alerts, QStringList(QStringLiteral("W||Найдены замечания по маркам! Позиций: 2")));
    ASSERT_EQ(ui.Logs.size(), 1);
    // The product's name stands once above its marks, while the repeated code appears twice, each
    // time with its own remark, which agrees with the count of 2 in the heading.
    EXPECT_EQ(ui.Logs.first(), QStringLiteral("Проверки марок в ГИС МТ|В накладной ") + d->Header.NumberDoc + QStringLiteral(" от ") +
                                   DateToStr(d->Header.DateDoc) +
                                   QStringLiteral(" есть замечания по маркам (позиций: 2): \r\nВода питьевая детская 0,5л:\r\n") + kiz +
                                   QStringLiteral("\r\nКод не найден в базе данных, Товар выведен из оборота\r\n") + kiz +
                                   QStringLiteral("\r\nКод не найден в базе данных, Товар выведен из оборота"));

    // The workstation's ESM module: no token, the same batches.
    batches.clear();
    tokens.clear();
    esmAddress = QStringLiteral("127.0.0.1:5995");
    // The second run uses the same document, whose marks already have results, and still asks the
    // full 250: an earlier check does not take a mark out of the next one.
    c.GisMTCheck(s);
    EXPECT_EQ(esm, 3);
    EXPECT_EQ(batches, QList<int>({100, 100, 50}));
    EXPECT_TRUE(tokens.isEmpty());

    // No token: the error, nothing asked; a failing query: its message.
    esmAddress.clear();
    token.clear();
    batches.clear();
    ui.Alerts.clear();
    // With neither an address nor a token the command stops at its error before any batch is
    // built. That alert is the one with a display time of 10 seconds.
    c.GisMTCheck(s);
    EXPECT_TRUE(batches.isEmpty());
    token = QStringLiteral("tok-1");
    // The services are passed on each call, so replacing this function is enough. The exception
    // must not leave GisMTCheck; its text becomes an alert under the same header as the missing
    // token.
    s.Query = [](const QString&, const QStringList&, TStringList&) { throw EGISMT(QStringLiteral("Ответ сервера не является JSON")); };
    c.GisMTCheck(s);
    EXPECT_EQ(ui.Alerts, QStringList({QStringLiteral("E|Проверка марок в ГИС МТ|Токен не найден!|10"),
                                      QStringLiteral("E|Проверка марок в ГИС МТ|Ответ сервера не является JSON")}));
}

// Marks missing from an invoice are gathered from documents made later out of its rows. The test
// deletes the mark of a move in the database, finds it again through the receipt, and finally
// inserts it back, because the command adds it to the open document without storing it.
TEST_F(OutInvoiceStateDbTest, LaterMarksComeFromTheDocumentsMadeFromTheRows)
{
    // Fills the hooks with the real functions. The search passed to the command below is the
    // program's own, not a fake.
    InstallOutInvoiceMarkingHooks();
    // The move to the back store lost its mark; the store's receipt has it.
    const int64_t move = id(QStringLiteral("select max(o.id) from out_invoices o join doc_reasons r on r.id = o.id_doc_reasons where r.code = 'MOVE'"));
    const int64_t row = id(QStringLiteral("select id from out_invoices_rows where id_out_invoices = :d"), {Variant(move)});
    exec(QStringLiteral("delete from out_invoices_marks where id_out_invoices_rows = :r"), {{"r", Variant(row)}});
    auto d = open(move);
    ASSERT_TRUE(d->CDSMarks.IsEmpty());
    TOutInvoiceStateCommands c(*d, ui.Ui());
    ui.Answer = 2;
    // The marks are looked for before the question, because its text gives their number. Declining
    // must therefore leave the document empty even though one was found.
    c.LoadLaterMarks(OutInvoiceStateHooks().LaterMarks);
    EXPECT_TRUE(d->CDSMarks.IsEmpty());
    ui.Answer = 1;
    c.LoadLaterMarks(OutInvoiceStateHooks().LaterMarks);
    EXPECT_EQ(ui.Questions, QStringList(2, QStringLiteral("Найдено марок: 1\r\n\r\nДобавить их в накладную?")));
    ASSERT_EQ(d->CDSMarks.RecordCount(), 1);
    d->CDSMarks.First();
    EXPECT_EQ(d->CDSMarks.FieldByName(QStringLiteral("BARCODE"))->AsString(), DemoMark(0, 3, true));
    EXPECT_FALSE(d->CDSMarks.FieldByName(QStringLiteral("SGTIN"))->AsString().isEmpty());
    // The row's counter has to follow the added mark, since the count is kept in the row as well
    // as in the marks dataset.
    EXPECT_EQ(d->TaThis.FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger(), 1);
    EXPECT_TRUE(d->DocIsChanged);
    EXPECT_EQ(ui.Alerts.last(), QStringLiteral("I||Найдено марок: 1\r\n\r\nМарки добавлены в накладную."));
    // Again: nothing new.
    c.LoadLaterMarks(OutInvoiceStateHooks().LaterMarks);
    EXPECT_EQ(ui.Alerts.last(), QStringLiteral("I||Новых марок, которые можно было бы добавить сюда, не найдено!"));
    // Puts the deleted mark back for the tests after this one, taking the SGTIN from the open
    // document, which still holds it.
    exec(QStringLiteral("insert into out_invoices_marks (id_out_invoices_rows, barcode, sgtin) values (:r, :b, :s)"),
         {{"r", Variant(row)}, {"b", DemoMark(0, 3, true)}, {"s", d->CDSMarks.FieldByName(QStringLiteral("SGTIN"))->AsString()}});
}

// The reason decides what is sent: with no write-off type a waybill goes out, marked as a return
// when invoice_type is 2; with a write-off type it is an act made from the rows that have alcohol
// codes. The fakes write their arguments into one line of text, so whole calls can be compared at
// once.
TEST_F(OutInvoiceStateDbTest, EgaisSendsTheWaybillOrTheActOfTheRowsWithCodes)
{
    auto d = open(sale());
    QStringList calls;
    int actRows = -1;
    QString fail;
    TOutEgaisServices s;
    s.SendWayBillOut = [&](bool IsReturn, int64_t Invoice) {
        // The two digits are the return flag and whether the right invoice was named: "waybill 1
        // 1" is a return of the expected sale.
        calls << QStringLiteral("waybill %1 %2").arg(IsReturn).arg(Invoice == sale());
        if (!fail.isEmpty()) throw Exception(fail);
    };
    s.SendActWriteOff = [&](TDataSet* Rows, const QString& Type, const QString& Note, TDateTime Date, const QString& Number,
                            int64_t Invoice) {
        actRows = Rows->RecordCount();
        Rows->First();
        // The first arg call replaces %1 to %5 in one pass, so a percent sign inside a value is
        // not taken for a placeholder. The last two calls add 1 or 0 for the matching date and
        // number and for the matching invoice.
        calls << QStringLiteral("act %1 %2 %3 %4 %5 %6 %7")
                     .arg(Type, Note, Rows->FieldByName(QStringLiteral("CODE"))->AsString(),
                          Rows->FieldByName(QStringLiteral("BREGID"))->AsString(), Rows->FieldByName(QStringLiteral("Quantity"))->AsString())
                     .arg(Date == d->Header.DateDoc && Number == d->Header.NumberDoc)
                     .arg(Invoice == sale());
        if (!fail.isEmpty()) throw Exception(fail);
    };
    TOutInvoiceStateCommands c(*d, ui.Ui());
    const QString done = QStringLiteral("I||Операция завершена. Результат регистрации документа смотрите в журнале отправленных в ЕГАИС документов");
    // A sale: the waybill to the buyer; a return: back to the supplier.
    c.EgaisSend(s, QStringLiteral("Оптовая продажа"));
    exec(QStringLiteral("update doc_reasons set invoice_type = 2 where code = 'OUT'"));
    c.EgaisSend(s, QStringLiteral("Оптовая продажа"));
    // The third call fails after it was recorded, so calls has three entries while the success
    // message appears twice.
    fail = QStringLiteral("Модуль ЕГАИС не отвечает");
    c.EgaisSend(s, QStringLiteral("Оптовая продажа"));
    exec(QStringLiteral("update doc_reasons set invoice_type = 0 where code = 'OUT'"));
    EXPECT_EQ(calls, QStringList({"waybill 0 1", "waybill 1 1", "waybill 1 1"}));
    EXPECT_EQ(ui.Questions, QStringList({QStringLiteral("Вы хотите отправить в ЕГАИС накладную контрагенту?"),
                                         QStringLiteral("Вы хотите отправить в ЕГАИС возвратную накладную поставщику?"),
                                         QStringLiteral("Вы хотите отправить в ЕГАИС возвратную накладную поставщику?")}));
    EXPECT_EQ(ui.Alerts, QStringList({done, done, QStringLiteral("E|Ошибка при передаче накладной|Модуль ЕГАИС не отвечает")}));

    // Sent before: the question with its extra button; only OK goes on.
    exec(QStringLiteral("insert into export_docs_egais (doc_type, id_out_invoices) values ('WayBill_v4', :d)"), {{"d", Variant(sale())}});
    calls.clear();
    ui.Questions.clear();
    ui.Answer = 5;
    c.EgaisSend(s, QStringLiteral("Оптовая продажа"));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(ui.Questions, QStringList(QStringLiteral("По данной накладной уже зарегистрированы документы в ЕГАИС!\rВы уверены, что надо "
                                                       "сформировать акт о списании заново?")));
    EXPECT_EQ(ui.Extras.last(), QStringLiteral("Показать данные в ЕГАИС"));
    exec(QStringLiteral("delete from export_docs_egais where id_out_invoices = :d"), {{"d", Variant(sale())}});

    // A write-off reason: no row has its codes, so nothing is sent.
    exec(QStringLiteral("update doc_reasons set egais_writeoff_type = 'Пересортица' where code = 'OUT'"));
    ui.Answer = 1;
    ui.Alerts.clear();
    ui.Questions.clear();
    fail.clear();
    // With no codes at all the act would be empty, so the command warns and stops before the
    // sender is called.
    c.EgaisSend(s, QStringLiteral("Оптовая продажа:бой"));
    EXPECT_TRUE(calls.isEmpty());
    ASSERT_EQ(ui.Alerts.size(), 1);
    EXPECT_TRUE(ui.Alerts.first().startsWith(QStringLiteral("W||Ни у одной позиции не найдены алк.коды, акт списания не отправлен:\r")))
        << ui.Alerts.first().toStdString();
    // One row with its codes: the others are listed and left out.
    d->TaThis.First();
    const int64_t batch = d->TaThis.FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt();
    // The codes are not kept in the invoice: its row points to a batch, and the batch to an
    // imported row that holds the alcohol code and the registration id. The test builds this chain
    // for the first row's batch alone, so the other rows remain without codes.
    const int64_t imp = LkInt64(LkExec(DB(), nullptr, QStringLiteral("insert into import_invoices (number_doc) values ('И-1') returning id")));
    const int64_t impRow = LkInt64(LkExec(DB(), nullptr,
                                          QStringLiteral("insert into import_invoices_rows (id_import_invoices, code, egais_informbregid) "
                                                         "values (:i, '0150320000001', 'FB-000001') returning id"),
                                          {{"i", Variant(imp)}}));
    exec(QStringLiteral("update in_invoices_rows set id_import_invoices_rows = :i where id = :r"), {{"i", Variant(impRow)}, {"r", Variant(batch)}});
    ui.Questions.clear();
    c.EgaisSend(s, QStringLiteral("Оптовая продажа:бой"));
    exec(QStringLiteral("update in_invoices_rows set id_import_invoices_rows = null where id = :r"), {{"r", Variant(batch)}});
    exec(QStringLiteral("update doc_reasons set egais_writeoff_type = null where code = 'OUT'"));
    ASSERT_EQ(ui.Questions.size(), 2);
    EXPECT_EQ(ui.Questions[0], QStringLiteral("Вы хотите отправить в ЕГАИС акт списания с основанием: Пересортица?"));
    EXPECT_TRUE(ui.Questions[1].startsWith(QStringLiteral("На часть товаров не найдены алк.коды:\r")));
    EXPECT_TRUE(ui.Questions[1].endsWith(QStringLiteral("\rПродолжить?")));
    // Each row left out is listed with an empty code, so their number is the row count less the
    // one that was linked.
    EXPECT_EQ(ui.Questions[1].count(QStringLiteral("алк.код: \"\"")), d->TaThis.RecordCount() - 1);
    EXPECT_EQ(actRows, 1);
    // The line is the act's type, its note, the two codes, the row's quantity and two ones for the
    // matching document data. The note is the text given to EgaisSend, passed on unchanged.
    EXPECT_EQ(calls, QStringList(QStringLiteral("act Пересортица Оптовая продажа:бой 0150320000001 FB-000001 ") +
                                 d->TaThis.FieldByName(QStringLiteral("QUANTITY_STRING"))->AsString() + QStringLiteral(" 1 1")));
    EXPECT_EQ(ui.Alerts.last(), done);

    // Unsaved changes: refused.
    d->DocIsChanged = true;
    c.EgaisSend(s, QString());
    EXPECT_EQ(ui.Alerts.last(), QStringLiteral("W||Необходимо сначала сохранить документ"));
}

// A command is offered according to the hooks that are registered when the window is built, so the
// test makes one window before registration and another after it. The second window then runs the
// commands and keeps a single EGAIS window for its invoice.
TEST_F(OutInvoiceStateDbTest, WindowOffersTheCommandsOnceRegisteredAndKeepsOneEgaisWindow)
{
    // Nothing registered, no EGAIS goods filter: the three commands hidden.
    OutInvoiceStateHooks() = {};
    {
        std::unique_ptr<TOutInvoiceForm> f(newSaleWindow(false));
        EXPECT_FALSE(f->ActionLoadMarksFromLaterInvoices->isVisible());
        EXPECT_FALSE(f->ActionEGAIS->isVisible());
        EXPECT_FALSE(f->NExportEgais->isVisible());
        EXPECT_FALSE(f->ActionEGAISShowDataFromCheque->isVisible());
        EXPECT_TRUE(f->ActionMDLP->isVisible());
        EXPECT_TRUE(f->ActionGisMTCheck->isVisible());
        EXPECT_NE(f->findChild<QWidget*>(QStringLiteral("BtnMDLP")), nullptr);
        f->SetNoDialog(true);
    }
    InstallOutInvoiceMarkingHooks();
    // The window creates the EGAIS form by its class name. The check keeps the class from being
    // registered a second time when it is already known.
    if (!FindProjectFormClass(QStringLiteral("TShowEgaisDocParamsForm")))
        RegisterProjectForm(QStringLiteral("TShowEgaisDocParamsForm"),
                            [](QObject* Owner) -> QObject* { return new TShowEgaisDocParamsForm(qobject_cast<QWidget*>(Owner)); });
    ASSERT_FALSE(DM()->Ini()->FilterNNEgais().isEmpty());  // the demo's wine
    std::unique_ptr<TOutInvoiceForm> f(new TOutInvoiceForm);
    f->resize(1100, 500);
    f->show();
    EXPECT_TRUE(f->ActionLoadMarksFromLaterInvoices->isVisible());
    EXPECT_TRUE(f->ActionEGAIS->isVisible());
    EXPECT_TRUE(f->NExportEgais->isVisible());
    EXPECT_TRUE(f->ActionEGAISShowDataFromCheque->isVisible());
    EXPECT_FALSE(f->ActionEGAISShowDataFromCheque->isEnabled());
    // The handler is called directly because triggering a disabled action does nothing. It has its
    // own guard for a window without an open invoice, and the alert shows it.
    f->ActionEGAISShowDataFromChequeExecute();
    EXPECT_EQ(ownAlerts(), QStringList(QStringLiteral("Накладная не открыта")));
    f->OpenInvoice(0, sale());
    ASSERT_TRUE(f->IsOpened());
    EXPECT_TRUE(f->ActionEGAISShowDataFromCheque->isEnabled());

    // "МДЛП обмен" through the window with a fake sender: the question, the send, the marks again.
    int sends = 0;
    // The sender belongs to the window, so it can be replaced after construction while the
    // question, the button and the reading of the marks stay real.
    f->MdlpServices.Send = [&](TOutMdlpKind Kind, int64_t, TWaitHandle*) {
        EXPECT_EQ(Kind, TOutMdlpKind::Direct415);
        ++sends;
        return QStringLiteral("doc");
    };
    QString asked;
    WhenModal<TConfirmForm1>([&](TConfirmForm1* w) {
        asked = w->LabelText->text();
        w->BtnOk->click();
    });
    qobject_cast<QToolButton*>(f->findChild<QWidget*>(QStringLiteral("BtnMDLP")))->click();
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(asked, QStringLiteral("Отправить данные по маркам в МДЛП прямым акцептом (схема 415)?"));
    EXPECT_EQ(f->LabCntMarks->text(), QStringLiteral("5"));

    // "Чек в ЕГАИС": one window for the invoice, forgotten once freed.
    exec(QStringLiteral("insert into out_invoices_egais (id, fsign, url) values (:d, 'SIGN-1', 'https://check.egais.ru?id=1')"),
         {{"d", Variant(sale())}});
    f->ActionEGAISShowDataFromCheque->trigger();
    auto* w = qobject_cast<TShowEgaisDocParamsForm*>(f->FShowEgaisDocParamsForm.data());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->InvoiceType, itOutgoing);
    EXPECT_EQ(w->ID_INVOICE(), sale());
    EXPECT_EQ(w->EditSIGN->text(), QStringLiteral("SIGN-1"));
    // A second trigger must bring back the same window and not open another one over the same
    // invoice.
    f->ActionEGAISShowDataFromCheque->trigger();
    EXPECT_EQ(f->FShowEgaisDocParamsForm.data(), w);
    // Deleting the window from outside must empty the invoice's pointer to it; the next trigger
    // would otherwise use freed memory.
    delete w;
    EXPECT_TRUE(f->FShowEgaisDocParamsForm.isNull());

    // The export menu's item runs the same command and becomes the default.
    OutInvoiceStateHooks().Egais.SendWayBillOut = [&](bool, int64_t) { ++sends; };
    WhenModal<TConfirmForm1>([](TConfirmForm1* w) { w->BtnOk->click(); });
    f->NExportEgais->trigger();
    EXPECT_EQ(sends, 2);
    EXPECT_EQ(f->ExportPopup->defaultAction(), f->NExportEgais);
    f->SetNoDialog(true);
    // The hook set above refers to the local counter, which ends with this test. Installing the
    // real functions again removes that reference before other tests use the global hooks.
    InstallOutInvoiceMarkingHooks();
}

// Each case changes the reason or the buyer so that another scheme is chosen, presses the button
// and follows the document to the stub and back. The program's own client does the sending, and
// the document the stub received is checked against the schemas by a separate process, so a wrong
// element fails here even if the stub accepted it.
TEST_F(OutInvoiceStateDbTest, MdlpExchangeSendsEverySchemeToTheStubAndReadsTheMarksAgain)
{
    const QString xsd = XsdFolder();
    if (xsd.isEmpty()) GTEST_SKIP() << "mdlp-xsd-1.35: the operator's schemas are absent";
    TMdlpDemoStub mdlp;
    ASSERT_TRUE(mdlp.Start());
    mdlp.Point({id(QStringLiteral("select id from orgs where code = 'ST1'")), id(QStringLiteral("select id from orgs where code = 'ST2'"))});
    std::unique_ptr<TOutInvoiceForm> f(new TOutInvoiceForm);
    f->resize(1200, 600);
    f->show();

    // A case is one scheme with the start of its question, the statements that lead the command to
    // it and those that take it back.
    struct Case {
        QString scheme, question;
        QStringList setup, undo;
    };
    // The contract is inserted by the case's own setup, so its id is not known when the table is
    // built. The subquery finds it when the later update runs.
    const QString contract = QStringLiteral("(select max(id) from out_orgs_contracts where number_doc = 'Д-541')");
    // The cases share one sale and one reason, so a setting left over from one would steer the
    // next to the wrong scheme. Direct acceptance needs no setup at all, being the choice when no
    // special setting applies. In the last case the order matters: the contract and the two names
    // are inserted before the statements that look them up.
    const QList<Case> cases = {
        {"415", "Отправить данные по маркам в МДЛП прямым акцептом (схема 415)?", {}, {}},
        {"441", "Отправить данные по маркам в МДЛП для незарегистрированного места деятельности: ?",
         {"update orgs set mdlp_notregistered = 1, mdlp_storage_id = null, mdlp_sys_id = null, kpp = '770301001' where code = 'CL1'"},
         {"update orgs set mdlp_notregistered = 0, mdlp_storage_id = '00000000300001', mdlp_sys_id = "
          "'7e3d1a44-9c2b-4e6f-8d10-2b4a6c8e0003', kpp = null where code = 'CL1'"}},
        {"552", "Отправить данные по маркам в МДЛП как списание с типом: 10: ",
         {"update doc_reasons set mdlp_withdrawal_type = 10, mdlp_withdrawal_reason = 1 where code = 'OUT'"},
         {"update doc_reasons set mdlp_withdrawal_type = null, mdlp_withdrawal_reason = null where code = 'OUT'"}},
        {"512", "Отправить данные по маркам в МДЛП как продажу мимо ККТ?",
         {"update doc_reasons set mdlp_withdrawal_wo_kkt = 1 where code = 'OUT'"},
         {"update doc_reasons set mdlp_withdrawal_wo_kkt = 0 where code = 'OUT'"}},
        {"541", "Отправить данные по маркам в МДЛП на уничтожение (схема 541)?",
         {"update doc_reasons set mdlp_destruction_type = '1' where code = 'OUT'",
          "update orgs set fias_address = '0c5b2444-70a0-4932-980c-b4dc0d3f02b5', kpp = '770301001' where code = 'CL1'",
          "insert into out_orgs_contracts (id_orgs, mdlp_source_type, mdlp_contract_type, id_public1, number_doc, date_doc) "
          "select id, 0, 1, 'Г-7', 'Д-541', '2026-11-02' from orgs where code = 'CL1'",
          "update out_invoices set id_out_orgs_contracts = " + contract + " where id = " + QString::number(sale()),
          "insert into out_invoices_adv_names (name) values ('МДЛП: Номер акта')",
          "insert into out_invoices_adv_names (name) values ('МДЛП: Дата акта')",
          "insert into out_invoices_adv_values (id_out_invoices_adv_names, id_out_invoices, fvalue) select id, " +
              QString::number(sale()) + ", 'А-12' from out_invoices_adv_names where name = 'МДЛП: Номер акта'",
          "insert into out_invoices_adv_values (id_out_invoices_adv_names, id_out_invoices, fvalue) select id, " +
              QString::number(sale()) + ", '01.12.2026' from out_invoices_adv_names where name = 'МДЛП: Дата акта'"},
         {"update doc_reasons set mdlp_destruction_type = null where code = 'OUT'", "update orgs set kpp = null where code = 'CL1'",
          "update out_invoices set id_out_orgs_contracts = null where id = " + QString::number(sale())}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme.toStdString());
        for (const QString& s : c.setup) exec(s);
        // The sale is opened again for each case, after its setup, so the window starts from the
        // changed database and not from the previous case's document.
        f->OpenInvoice(0, sale());
        ASSERT_TRUE(f->IsOpened());
        alerts.texts.clear();
        QString asked;
        WhenModal<TConfirmForm1>([&](TConfirmForm1* w) {
            asked = w->LabelText->text();
            w->BtnOk->click();
        });
        click(f.get(), "BtnMDLP");
        // The click has returned, so the send is over and the settings can go back before the
        // checks. An ASSERT below would otherwise leave them changed.
        for (const QString& s : c.undo) exec(s);
        EXPECT_TRUE(asked.startsWith(c.question)) << asked.toStdString();
        // A successful exchange says nothing, so any alert here is an error, and its text is
        // printed.
        EXPECT_TRUE(ownAlerts().isEmpty()) << alerts.texts.join('\n').toStdString();
        // The document the stub took, as it decoded it after checking the signature.
        const QString docID = LkStr(LkValue(DB(), nullptr,
                                            QStringLiteral("select first 1 io.document_id from out_invoices_marks_io io where "
                                                           "io.doc_type = :t order by io.id desc"),
                                            {{"t", c.scheme}}));
        ASSERT_FALSE(docID.isEmpty());
        auto t = CreateHttpMdlpTransport();
        TMdlpHttpRequest r;
        r.Method = "GET";
        r.Url = "http://127.0.0.1:" + QString::number(mdlp.Stub.port) + "/files/doc-" + docID;
        r.TimeoutMs = kTestEventWaitMs;
        const QByteArray doc = t->Send(r, {}).Body;
        EXPECT_TRUE(doc.contains("action_id=\"" + c.scheme.toLatin1() + "\"")) << doc.toStdString();
        QTemporaryDir dir;
        QFile out(dir.filePath(c.scheme + ".xml"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(doc);
        // Closing writes the buffered bytes out before xmllint, another process, opens the file by
        // name.
        out.close();
        TTestProcess lint;
        lint.start("xmllint", {"--noout", "--schema", xsd + "/documents.xsd", out.fileName()});
        ASSERT_TRUE(lint.waitForFinished(60000));
        // xmllint returns 0 when the document fits the schema; its own messages are shown when it
        // does not.
        EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
        // The medicine's two marks recorded with the document, the invoice's marks read again.
        EXPECT_EQ(LkInt64(LkValue(DB(), nullptr,
                                  QStringLiteral("select count(*) from out_invoices_marks_io io where io.document_id = :d"),
                                  {{"d", docID}})),
                  2);
        EXPECT_EQ(f->Document().CDSMarks.RecordCount(), 5);
        EXPECT_EQ(f->LabCntMarks->text(), QStringLiteral("5"));
    }
    // The sale after the direct acceptance's send kind was written.
    TClientDataSet& m = f->Document().CDSMarks;
    ASSERT_TRUE(m.Locate(QStringLiteral("BARCODE"), Variant(DemoMark(0, 4, true))));
    EXPECT_EQ(m.FieldByName(QStringLiteral("SENT_TYPE"))->AsInteger(), 0);
    shot(f.get(), QStringLiteral("out_invoice_mdlp_sent.png"));
    EXPECT_EQ(mdlp.Stub.port > 0, true);
    f->SetNoDialog(true);
}

// The whole way from the button to the log window runs with the program's own client against local
// check servers. The first click gives one remark for one of the sale's five marks; the second
// meets a reply that cannot be parsed. Settings and host list are global, so the test points them
// at its own servers and resets them at the end.
TEST_F(OutInvoiceStateDbTest, GisMTCheckAsksTheCheckServersAndShowsTheirRemarks)
{
    QTemporaryDir folder;
    InstallWaitForms();
    // The program's file name is moved into the temporary folder before AppIniFile is used below.
    SetAppFileName(folder.filePath(QStringLiteral("orvcash")));
    // Hosts remembered from an earlier check would be asked instead of this test's server, so the
    // list is dropped before the new address is used, and once more at the end.
    TGisMTCashUtils::ResetHostList();
    gismtstub::Stubs stubs;
    TJson table = TJson::object();
    // The table is keyed by the mark and describes a single one, sold and not ours. These two
    // values give the two remarks expected in the log, in that order.
    table[DemoMark(1, 2, true).toStdString()] = {{"sold", true}, {"isOwner", false}};
    ASSERT_TRUE(stubs.Start(table, {"fast"}));
    AppIniFile()->SetGisMTCdnAddress(stubs.Url("cdn"));
    // An empty address keeps the check on the servers; with one set, the workstation's module
    // would be asked instead.
    AppIniFile()->SetESMAddress(QString());
    DM()->Ini()->SetGisMTServerTimeout(2);

    std::unique_ptr<TOutInvoiceForm> f(new TOutInvoiceForm);
    f->resize(1200, 600);
    f->show();
    f->OpenInvoice(0, sale());
    ASSERT_TRUE(f->IsOpened());
    click(f.get(), "BtnGisMTCheck");
    EXPECT_EQ(ownAlerts(), QStringList(QStringLiteral("Найдены замечания по маркам! Позиций: 1")));
    TShowLogForm* log = nullptr;
    // The log is an ordinary top-level window that stays open after the click, so it is looked for
    // among the application's windows. Hidden ones are passed over, as they may remain from
    // earlier.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* l = qobject_cast<TShowLogForm*>(w); l && l->isVisible()) log = l;
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->windowTitle(), QStringLiteral("Проверки марок в ГИС МТ"));
    const QString text = log->MemoText->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Вода питьевая детская 0,5л:"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Товар выведен из оборота, Товар НЕ принадлежит нам"))) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("КИЗ: ")), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("КИЗ: ") + DemoMark(1, 2, true)));
    shot(log, QStringLiteral("out_invoice_gismt_result.png"));
    // Every body the check servers got was JSON; all five marks were asked.
    const TJson stats = stubs.Stats();
    EXPECT_EQ(stats["bad_json"].get<int>(), 0);
    // Five marks fit into one batch of up to a hundred, so a single check request is expected,
    // with five codes in it.
    EXPECT_EQ(stubs.Count("fast", gismtstub::kCheck), 1);
    EXPECT_EQ(stats["marks"]["fast"][0].size(), 5u);
    log->close();

    // A reply that is not JSON: the client's message, the document unchanged.
    f->Document().TaThis.Last();
    f->Document().AddMark(QStringLiteral("NOT-JSON"), {}, {}, 0);
    // Adding the mark may have set the flag. It is cleared by hand so that the last check tells
    // whether the failed query itself changed the document.
    f->Document().DocIsChanged = false;
    alerts.texts.clear();
    click(f.get(), "BtnGisMTCheck");
    const QStringList said = ownAlerts();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("Проверка марок в ГИС МТ: "))) << said.first().toStdString();
    EXPECT_FALSE(f->DocIsChanged());
    f->SetNoDialog(true);
    SetAppFileName(QString());
    TGisMTCashUtils::ResetHostList();
}

// The act is sent by the real function over HTTP to a stub process that stores what it receives.
// The test reads the stored file, so it checks the document as it was transmitted, and then
// switches the stub to errors to see that a failed send leaves no record.
TEST_F(OutInvoiceStateDbTest, EgaisActOfTheRowsWithCodesReachesTheTransportModule)
{
    QTemporaryDir folder;
    SetAppFileName(folder.filePath(QStringLiteral("orvcash")));
    testsrv::ChildServer module;
    QFile script(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/marking/tests/egais_stub.py"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    // The stub is given its own folder as an argument. The test and the process meet there: posts
    // arrive as numbered files, and a file written by the test sets the kind of answer.
    ASSERT_TRUE(module.Start(QString::fromUtf8(script.readAll()), {module.dir.path()}));
    // The port is known only once the server has started, so the address cannot be set earlier.
    AppIniFile()->SetEgaisUrl(QStringLiteral("http://127.0.0.1:%1").arg(module.port));
    DM()->Ini()->SetEgaisFSRAR_ID(QStringLiteral("030000000001"));
    DM()->Ini()->SetEgaisRTLLogs(false);
    InstallOutInvoiceMarkingHooks();
    // A write-off reason; the first row's batch came with its alcohol code and form-B id.
    exec(QStringLiteral("update doc_reasons set egais_writeoff_type = 'Пересортица' where code = 'OUT'"));
    auto d = open(sale());
    d->TaThis.First();
    const int64_t batch = d->TaThis.FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt();
    const int64_t imp = LkInt64(LkExec(DB(), nullptr, QStringLiteral("insert into import_invoices (number_doc) values ('И-2') returning id")));
    // Linking this imported row to the first row's batch gives the act exactly one row with codes;
    // the rest are left out after the second question, which the recorder answers with its default
    // of 1.
    const int64_t impRow = LkInt64(LkExec(DB(), nullptr,
                                          QStringLiteral("insert into import_invoices_rows (id_import_invoices, code, egais_informbregid) "
                                                         "values (:i, '0150320000001', 'FB-000001') returning id"),
                                          {{"i", Variant(imp)}}));
    exec(QStringLiteral("update in_invoices_rows set id_import_invoices_rows = :i where id = :r"), {{"i", Variant(impRow)}, {"r", Variant(batch)}});
    TOutInvoiceStateCommands c(*d, ui.Ui());
    c.EgaisSend(OutInvoiceStateHooks().Egais, QStringLiteral("Оптовая продажа"));
    // Its document is well-formed XML with the one row, and recorded for the invoice.
    const QString posted = module.dir.filePath(QStringLiteral("posts/0.xml"));
    // If nothing was posted, the recorded alerts usually tell why, so they are printed with the
    // failure.
    ASSERT_TRUE(QFile::exists(posted)) << ui.Alerts.join('\n').toStdString();
    TTestProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), posted});
    ASSERT_TRUE(lint.waitForFinished(kTestEventWaitMs));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
    QFile f(posted);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString doc = QString::fromUtf8(f.readAll());
    // One position for an invoice of several rows shows that those without codes did not get into
    // the transmitted document.
    EXPECT_EQ(doc.count(QStringLiteral("<awr:Position>")), 1);
    EXPECT_TRUE(doc.contains(QStringLiteral("<pref:F2RegId>FB-000001</pref:F2RegId>")));
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, QStringLiteral("select count(*) from export_docs_egais where id_out_invoices = :d"),
                              {{"d", Variant(sale())}})),
              1);
    EXPECT_EQ(ui.Alerts.last(),
              QStringLiteral("I||Операция завершена. Результат регистрации документа смотрите в журнале отправленных в ЕГАИС документов"));

    // A module that answers with an error: the function's message under the act's header, nothing more recorded.
    QFile mode(module.dir.filePath(QStringLiteral("post_mode")));
    ASSERT_TRUE(mode.open(QIODevice::WriteOnly));
    mode.write("error");
    // The file must be closed before the next send, so that the stub process finds the whole word
    // in it.
    mode.close();
    ui.Answer = 1;
    // The first act is recorded by now, so this call meets the question about documents already
    // registered, and the answer 1 carries it on to the failing module.
    c.EgaisSend(OutInvoiceStateHooks().Egais, QStringLiteral("Оптовая продажа"));
    EXPECT_TRUE(ui.Alerts.last().startsWith(QStringLiteral("E|Ошибка отправки акта списания документа в ЕГАИС|"))) << ui.Alerts.last().toStdString();
    // The count stays at 1: the record of the first act is still there and the refused one added
    // none.
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, QStringLiteral("select count(*) from export_docs_egais where id_out_invoices = :d"),
                              {{"d", Variant(sale())}})),
              1);
    // The batch link and the write-off type are taken back, since both would change what later
    // tests send for this sale.
    exec(QStringLiteral("update in_invoices_rows set id_import_invoices_rows = null where id = :r"), {{"r", Variant(batch)}});
    exec(QStringLiteral("update doc_reasons set egais_writeoff_type = null where code = 'OUT'"));
    SetAppFileName(QString());
}

// A code is drawn, read by another program and typed into the window, so the window gets the text
// as a reader returns it, separators included. The SGTIN must come out the same as from the
// original mark.
TEST_F(OutInvoiceStateDbTest, AMedicineMarkReadFromItsDataMatrixGivesTheSameSgtinWhenTyped)
{
    const QString zint = QStandardPaths::findExecutable(QStringLiteral("zint"));
    const QString dmtxread = QStandardPaths::findExecutable(QStringLiteral("dmtxread"));
    if (zint.isEmpty() || dmtxread.isEmpty()) GTEST_SKIP() << "zint or dmtxread (dmtx-utils) is not installed";
    // The pack's code as a GS1 DataMatrix drawn by zint, read back by dmtxread
    // with its group separators.
    const QString mark = DemoMark(0, 1, true);
    QString data;
    // zint takes the identifiers in square brackets, so the mark is cut at its separators
    // (character 29) and rewritten. The part starting with 01 holds two identifiers: 14 digits
    // from position 2, then 21, then the serial from position 18, since 2 + 14 + 2 = 18. A later
    // part such as 91ABCD becomes [91]ABCD.
    for (const QString& part : mark.split(QChar(29)))
        data += part.startsWith(QLatin1String("01")) ? QStringLiteral("[01]") + part.mid(2, 14) + QStringLiteral("[21]") + part.mid(18)
                                                      : QLatin1Char('[') + part.left(2) + QLatin1Char(']') + part.mid(2);
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("mark.png"));
    TTestProcess draw;
    draw.start(zint, {QStringLiteral("-b"), QStringLiteral("71"), QStringLiteral("--gs1"), QStringLiteral("--scale=4"),
                      QStringLiteral("--quietzones"), QStringLiteral("-d"), data, QStringLiteral("-o"), png});
    ASSERT_TRUE(draw.waitForFinished(kTestEventWaitMs));
    ASSERT_EQ(draw.exitCode(), 0) << draw.readAllStandardError().toStdString();
    TTestProcess read;
    // -G 29 makes the reader print the group separator as character 29, and -n ends the code with
    // a line break, which is cut off below so that it does not become part of the mark.
    read.start(dmtxread, {QStringLiteral("-G"), QStringLiteral("29"), QStringLiteral("-n"), png});
    ASSERT_TRUE(read.waitForFinished(kTestEventWaitMs));
    QString text = QString::fromLatin1(read.readAllStandardOutput());
    while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    // Without a separator in the text the rest would still run but would not show that the window
    // copes with one.
    ASSERT_TRUE(text.contains(QChar(29))) << text.toStdString();

    // Typed through "Ввести марку или штрихкод вручную" into the medicine's row.
    std::unique_ptr<TOutInvoiceForm> f(newSaleWindow(true));
    // The product may have more than one batch, so the query is limited to the first by id; the
    // mark needs just one row of this medicine to join.
    f->AddIDInInvoicesRows(id(QStringLiteral("select r.id from in_invoices_rows r join goods g on g.id = r.id_goods where g.code = '0101006' "
                                             "order by r.id rows 1")),
                           TRational(2), Currency::FromInt(249));
    f->AskCode = [&text](QString& Code) {
        Code = text;
        return true;
    };
    f->NScan->trigger();
    TClientDataSet& m = f->Document().CDSMarks;
    ASSERT_EQ(m.RecordCount(), 1) << ownAlerts().join('\n').toStdString();
    m.First();
    // The SGTIN is the 14 digits after 01 followed by the 13 characters of the serial after 21, 27
    // in all. What follows the serial in the mark is not part of it.
    EXPECT_EQ(m.FieldByName(QStringLiteral("SGTIN"))->AsString(), mark.mid(2, 14) + mark.mid(18, 13));
    f->SetNoDialog(true);
}
