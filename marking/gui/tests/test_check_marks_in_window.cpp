// "Марки в приходных документах" offscreen on a database: the list read in
// the background with its keys, a typed number that is no number, the
// current row kept across a refresh, the scanner on both pages, the colour
// rules, the sending actions over fake builders (one row, the selection, the
// invoice) with the refresh after them, the change of acceptance type, the
// SGTIN lists of the registry items, "Выделить все SSCC …" and the stored
// default item of "Разобрать".
#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/gui/PartnerForms.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "marking/gui/CheckMarksInStoragesForm.h"
#include "marking/gui/tests/InMarksTestUI.h"
#include "marking/gui/tests/MarksGuiTest.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

// The SGTIN of mark 1001: 14 digits and a 13-character serial, 27 characters in all.
const QString kS1 = QStringLiteral("046012345002155NUROF0000001");
// The box of mark 1005, which mark 1006 names as well.
const QString kBox = QStringLiteral("146012345000000026");

// Sends nothing: the methods that make a document note their arguments in Calls and return an
// invented ID. The list is static because the form gets its builders from MakeBuilders and the
// test never holds one.
struct TFakeBuilders : IInMarksBuilders {
    static inline QStringList Calls;
    QString add(const QString& C)
    {
        Calls << C;
        // The size is read after the append, so the first call of a test returns fake-1; SetUp
        // empties the list to restart the count.
        return QStringLiteral("fake-%1").arg(Calls.size());
    }
    QString Outcome416(int64_t ID, bool Inv, int, int& Bad, TDateTime) override
    {
        // An output argument of the caller, so it needs a value even here; 0 reports no bad marks.
        Bad = 0;
        // Inv prints as 0 or 1. "416 1001 0" is a document for mark 1001, while a trailing 1 means
        // that the ID is an invoice's.
        return add(QStringLiteral("416 %1 %2").arg(ID).arg(Inv));
    }
    QString Outcome431(int64_t ID, bool Inv, TDateTime) override { return add(QStringLiteral("431 %1 %2").arg(ID).arg(Inv)); }
    QString Outcome701In(int64_t ID, bool Inv, TDateTime) override { return add(QStringLiteral("701 %1 %2").arg(ID).arg(Inv)); }
    QString Outcome252(int64_t ID, const QString&, TDateTime) override { return add(QStringLiteral("252 %1").arg(ID)); }
    QString Outcome391(int64_t ID, bool Inv, const QString&, TDateTime) override { return add(QStringLiteral("391 %1 %2").arg(ID).arg(Inv)); }
    QString Outcome702(int64_t ID, bool Inv, int, TDateTime) override { return add(QStringLiteral("702 %1 %2").arg(ID).arg(Inv)); }
    QString Unpack912(int64_t Org, const QString& SSCC, TDateTime) override { return add(QStringLiteral("912 %1 %2").arg(Org).arg(SSCC)); }
    // Not noted in Calls, so a status request can't upset the expected lists.
    QString BoxStatus(int64_t, const QString&, const QString&) override { return QString(); }
    QString BoxDisaggregation(int64_t, const QString& G, const QString& B) override { return add(QStringLiteral("unpack %1 %2").arg(G, B)); }
    int CheckOwnerSetting() override { return 0; }
};

using TAnswers = TInMarksTestUI;

class CheckMarksInWindowTest : public MarksGuiTest {
public:
    static void SetUpTestSuite()
    {
        // Has to come first, as the statements below need the database it prepares.
        MarksGuiTest::SetUpTestSuite();
        // Invoice 10 has two rows. Row 101 is of goods 6, in the MDLP group, and has four marks:
        // three SGTINs, 1001, 1002 and 1006, and the box 1005, which is the parent of 1006. Row
        // 102 is of goods 8, in no group, and has no mark. The list therefore shows five lines,
        // keyed "101:1001" and so on, and plain "102" for the unmarked row.
        for (const char* s : {
                 "insert into orgs (id, name, mdlp_sys_id, mdlp_storage_id, is_storage) values (1, 'Зал', 'OUR', '00000000100001', 1)",
                 "insert into orgs (id, name, mdlp_sys_id, mdlp_storage_id) values (3, 'Поставщик', 'SUP', '00000000200001')",
                 "insert into doc_reasons (id, name, code, invoice_type) values (81, 'Приход', 'IN', 0)",
                 "insert into goods_groups (id, name, is_mdlp) values (91, 'МДЛП', 1)",
                 "insert into goods (id, code, name) values (6, 'N6', 'Нурофен')",
                 "insert into goods (id, code, name) values (8, 'V8', 'Вино')",
                 "insert into goods_groups_ref (id_goods, id_goods_groups) values (6, 91)",
                 "insert into cards (id, ismarking) values (201, 1)",
                 "insert into in_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) values (10, 5, '2026-12-01', 1, 3, 81)",
                 "insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr) values (101, 10, 6, 201, 4, 1)",
                 "insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr) values (102, 10, 8, 201, 1, 1)",
                 "insert into in_invoices_marks (id, id_in_invoices_rows, sgtin, barcode) values (1001, 101, '046012345002155NUROF0000001', "
                 "'0104601234500215215NUROF0000001')",
                 "insert into in_invoices_marks (id, id_in_invoices_rows, sgtin, io_status) values (1002, 101, '046012345002155NUROF0000002', 2)",
                 "insert into in_invoices_marks (id, id_in_invoices_rows, boxnumber, io_status) values (1005, 101, '146012345000000026', 6)",
                 "insert into in_invoices_marks (id, id_in_invoices_rows, sgtin, boxnumber, id_parent, io_status) values (1006, 101, "
                 "'046012345002155NUROF0000006', '146012345000000026', 1005, 8)",
             })
            Exec(QString::fromUtf8(s));
    }

protected:
    void SetUp() override
    {
        alerts.clear();
        // Static, so it would otherwise carry the calls of the previous test into this one.
        TFakeBuilders::Calls.clear();
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            alerts << Msg;
            return nullptr;
        });
    }
    // Removes the handler that points at this fixture before the fixture is destroyed.
    void TearDown() override { SetHintHandler({}); }
    // Background work needs a running event loop to finish; the limit of 60 seconds keeps a stuck
    // one from blocking the run.
    static void wait(TCheckMarksInStoragesForm& F)
    {
        QDeadlineTimer deadline(60000);
        while (F.Busy() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Reads the list and returns its keys sorted as text. The walk moves the cursor, so the row
    // that the form had chosen after its own refresh is put back.
    static QStringList refresh(TCheckMarksInStoragesForm& F)
    {
        F.ActionRefreshExecute();
        wait(F);
        QStringList r;
        if (!F.Table()) return r;
        // Taken after the read, so it is the form's choice of row that is kept and not the one
        // from before the refresh.
        const QString keep = F.CurrentKey();
        for (F.Table()->First(); !F.Table()->Eof(); F.Table()->Next()) r << F.Table()->FieldByName(QStringLiteral("ID"))->AsString();
        F.LocateKey(keep);
        r.sort();
        return r;
    }
    // Connects the form to the fixed answers and the fake builders. The form keeps a plain pointer
    // to A, so A has to exist for as long as actions run.
    static void prepare(TCheckMarksInStoragesForm& F, TAnswers& A)
    {
        F.RunUI = &A;
        F.MakeBuilders = [] { return std::unique_ptr<IInMarksBuilders>(new TFakeBuilders); };
        F.Confirm = [](const QString&) { return true; };
    }
    QStringList alerts;
};

}  // namespace

TEST_F(CheckMarksInWindowTest, ListKeysFiltersAndTheKeptRow)
{
    TCheckMarksInStoragesForm f;
    const QStringList all{QStringLiteral("101:1001"), QStringLiteral("101:1002"), QStringLiteral("101:1005"), QStringLiteral("101:1006"),
                          QStringLiteral("102")};
    EXPECT_EQ(refresh(f), all);
    EXPECT_EQ(f.Pages->currentIndex(), 0);
    // The last document's name is written on the thread; none here.
    ASSERT_TRUE(f.LocateKey(QStringLiteral("101:1006")));
    EXPECT_EQ(refresh(f), all);
    // Proves that the form itself keeps the row: the helper restores just what it found after the
    // read.
    EXPECT_EQ(f.CurrentKey(), QStringLiteral("101:1006"));
    // A typed invoice ID that is no number: a warning, the list stays.
    f.EditID_INVOICE->setText(QStringLiteral("10 or 1=1"));
    // Called directly and not through refresh(), because no read may start. A text that merely
    // begins with a number, like this one, must be refused as a whole.
    f.ActionRefreshExecute();
    EXPECT_FALSE(f.Busy());
    EXPECT_EQ(alerts.last(), QStringLiteral("ID накладной должен быть числом"));
    // Emptied so that the next warning can come from the document number alone.
    f.EditID_INVOICE->clear();
    f.EditNumDoc->setText(QStringLiteral("пять"));
    f.ActionRefreshExecute();
    EXPECT_EQ(alerts.last(), QStringLiteral("Номер накладной должен быть числом"));
    f.EditNumDoc->clear();
    // Position 5 in the list finds mark 1006, whose stored status is 8, so positions and stored
    // values are not the same numbers.
    f.EditIOStatus->setCurrentIndex(5);  // "SSCC: Разукомплектовано/извлечено"
    EXPECT_EQ(refresh(f), QStringList{QStringLiteral("101:1006")});
}

TEST_F(CheckMarksInWindowTest, ScannerOnBothPagesAndColours)
{
    TCheckMarksInStoragesForm f;
    // On this page a scan fills the filter fields; on page 0 it looks for a row.
    f.Pages->setCurrentIndex(1);
    // A full scan: 01 and 14 digits, 21 and the serial, then a group separator and a tail.
    // Dropping the two prefixes and everything from the separator on leaves kS1.
    QString code = QStringLiteral("0104601234500215215NUROF0000001") + QChar(29) + QStringLiteral("91EE06");
    f.BarCodeReceived(code);
    // The code is passed by reference, and emptying it is how the form reports that it took the
    // scan.
    EXPECT_TRUE(code.isEmpty());
    EXPECT_EQ(f.EditSGTIN->text(), kS1);
    EXPECT_EQ(alerts.last(), QStringLiteral("Добавлен SGTIN в поле фильтра по SGTIN"));
    // The prefix 00 marks a box number and is cut off, leaving the 18 digits.
    code = QStringLiteral("00") + kBox;
    f.BarCodeReceived(code);
    EXPECT_EQ(f.EditSSCC->text(), kBox);
    QString other = QStringLiteral("4601234500215");
    f.BarCodeReceived(other);
    EXPECT_FALSE(other.isEmpty());  // neither: not taken
    // Both fields are filters, and what the scans left in them would narrow the refresh below.
    f.EditSGTIN->clear();
    f.EditSSCC->clear();
    f.Pages->setCurrentIndex(0);
    QString closed = QStringLiteral("x");
    f.BarCodeReceived(closed);
    EXPECT_EQ(alerts.last(), QStringLiteral("Таблица не открыта"));
    refresh(f);
    QString missing = QStringLiteral("nothing");
    f.BarCodeReceived(missing);
    EXPECT_EQ(alerts.last(), QStringLiteral("Код не найден в данном списке"));
    // The scan without separator and tail. Mark 1001 stores exactly this text as its barcode.
    QString found = QStringLiteral("0104601234500215215NUROF0000001");
    f.BarCodeReceived(found);
    EXPECT_EQ(f.CurrentKey(), QStringLiteral("101:1001"));

    // Colours: an SGTIN not of 27 characters is red; an empty MDLP id and a
    // row without any code get the red background.
    auto cell = [&](const char* Key, const char* Field, TCellFont& Font, TColor& Bg) {
        // A failed assertion leaves just the lambda, and the test goes on with the old font and
        // colour.
        ASSERT_TRUE(f.LocateKey(QString::fromLatin1(Key)));
        // Both are reset before each call, or a red left by the previous cell would pass for a new
        // result.
        Font = TCellFont();
        Bg = clNone;
        // Calls the grid's handler directly, so the colours are checked without painting.
        f.Grid5->OnGetCellParams(f.Grid5, f.Table()->FieldByName(QString::fromLatin1(Field)), Font, Bg, false);
    };
    TCellFont font;
    TColor bg;
    // The box has no SGTIN, and an empty text is not 27 characters long either.
    cell("101:1005", "SGTIN", font, bg);
    EXPECT_EQ(font.Color, TColor(0xFF));
    cell("101:1001", "SGTIN", font, bg);
    EXPECT_NE(font.Color, TColor(0xFF));
    // Row 102 has no mark and so no code of any kind.
    cell("102", "BARCODE", font, bg);
    EXPECT_EQ(bg, TColor(0xFF));
    cell("101:1001", "BARCODE", font, bg);
    EXPECT_EQ(bg, clNone);
}

TEST_F(CheckMarksInWindowTest, SendingActionsOverTheRows)
{
    TCheckMarksInStoragesForm f;
    TAnswers a;
    prepare(f, a);
    // A closed list.
    f.RunAction(TInMarksAction::Accept, {});
    EXPECT_EQ(alerts.last(), QStringLiteral("Таблица не открыта"));
    refresh(f);
    ASSERT_TRUE(f.LocateKey(QStringLiteral("101:1001")));
    f.FindAction(QStringLiteral("ActionAccept"))->trigger();
    wait(f);
    // The trailing 0 shows that the document was made for the one mark and not for its invoice.
    EXPECT_EQ(TFakeBuilders::Calls, QStringList{QStringLiteral("416 1001 0")});
    // One row with an open sibling: the other-rows question.
    EXPECT_EQ(a.Asked, QStringList{kMarksOtherRowsQuestion});
    EXPECT_EQ(a.Lines, (QStringList{QStringLiteral("Отправка обратного акцепта на строку: 1001"), QStringLiteral("Документ создан: fake-1")}));
    EXPECT_EQ(f.CurrentKey(), QStringLiteral("101:1001"));  // refreshed, kept
    // The selection: one document per row; the box's row fails its check.
    TFakeBuilders::Calls.clear();
    a.Asked.clear();
    // Three rows are selected by key, and the current row is one of them. Two documents are
    // expected, as 1006 drops out.
    f.Selection->SetIsSelected(QStringLiteral("101:1001"), true);
    f.Selection->SetIsSelected(QStringLiteral("101:1002"), true);
    f.Selection->SetIsSelected(QStringLiteral("101:1006"), true);
    f.RunAction(TInMarksAction::Confirm, {});
    wait(f);
    EXPECT_EQ(TFakeBuilders::Calls, (QStringList{QStringLiteral("701 1001 0"), QStringLiteral("701 1002 0")}));
    // The question about other rows belongs to sending a single row; a selection is sent without
    // it.
    EXPECT_TRUE(a.Asked.isEmpty());
    // The whole invoice of the current row.
    TFakeBuilders::Calls.clear();
    ASSERT_TRUE(f.LocateKey(QStringLiteral("101:1001")));
    f.FindAction(QStringLiteral("Action702Invoice"))->trigger();
    wait(f);
    // With the flag 1 the ID is that of invoice 10, although the current row is mark 1001.
    EXPECT_EQ(TFakeBuilders::Calls, QStringList{QStringLiteral("702 10 1")});
    // "Разобрать": the box (current row of an MDLP goods), stored as the default.
    TFakeBuilders::Calls.clear();
    // Without a selection the action works on the current row, which is the box.
    f.Selection->Clear();
    ASSERT_TRUE(f.LocateKey(QStringLiteral("101:1005")));
    f.FindAction(QStringLiteral("ActionUNpackSSCC"))->trigger();
    wait(f);
    // The arguments are organisation 1, the storage of invoice 10, and the box number.
    EXPECT_EQ(TFakeBuilders::Calls, QStringList{QStringLiteral("912 1 ") + kBox});
    EXPECT_EQ(f.PMDISAGGREGATION->defaultAction()->objectName(), QStringLiteral("ActionUNpackSSCC"));
    ASSERT_TRUE(f.LocateKey(QStringLiteral("101:1005")));
    f.FindAction(QStringLiteral("ActionUnpackUITU"))->trigger();
    // Goods 6 is in the MDLP group, so the box does not qualify here. The warning comes at once,
    // which is why there is no wait.
    EXPECT_EQ(alerts.last(), QStringLiteral("В выделенных строках не найдено кодов КИТУ, либо товары не принадлежат к ГИС-МТ"));
}

TEST_F(CheckMarksInWindowTest, AcceptanceTypeSelectionAndSgtinLists)
{
    {
        // The block ends this window's life before the second one is created below.
        TCheckMarksInStoragesForm f;
        TAnswers a;
        prepare(f, a);
        QStringList asked;
        // Replaces the answer set by prepare() with one that also keeps the question, so its
        // wording can be checked.
        f.Confirm = [&asked](const QString& T) {
            asked << T;
            return true;
        };
        refresh(f);
        ASSERT_TRUE(f.LocateKey(QStringLiteral("101:1001")));
        f.BtnChangeAcceptClick();
        // The mark starts without a type, and the first click leads to the direct one, stored as
        // 0.
        EXPECT_EQ(asked, QStringList{QStringLiteral("Установить типа акцепта на \"Прямой акцепт\"?")});
        EXPECT_EQ(f.Value("SENT_TYPE").ToInt64(), 0);
        EXPECT_EQ(f.Value("SENT_TYPE_NAME").ToString(), QStringLiteral("Прямой акцепт"));
        EXPECT_EQ(alerts.last(), QStringLiteral("Статус изменен на \"Прямой акцепт\""));
        // Two more clicks complete the cycle and return to no type.
        f.BtnChangeAcceptClick();
        f.BtnChangeAcceptClick();
        EXPECT_TRUE(f.Value("SENT_TYPE").IsNull());
        // Asks the database as well, since the list alone could show a change that was never
        // written.
        EXPECT_TRUE(s_dm->QueryValue(QStringLiteral("select sent_type from in_invoices_marks where id = 1001"), {}).IsNull());
        // A confirmed box asks first.
        asked.clear();
        ASSERT_TRUE(f.LocateKey(QStringLiteral("101:1005")));
        // Answers no. The first question must then be the last one, and the type question must not
        // follow.
        f.Confirm = [&asked](const QString& T) {
            asked << T;
            return false;
        };
        f.BtnChangeAcceptClick();
        EXPECT_EQ(asked, QStringList{QStringLiteral("Подтверждение уже сформировано для выбранного товара\r\nПродолжить?")});
        EXPECT_TRUE(f.LogText().endsWith(QStringLiteral("Запрос остановлен пользователем")));

        // The SGTIN lists: the whole invoice in the table's order, the current row unchanged.
        ASSERT_TRUE(f.LocateKey(QStringLiteral("102")));
        QString warning;
        const QString list = f.SGTINList(true, &warning);
        // The three are 1001, 1002 and 1006; the box and the unmarked row contribute nothing.
        EXPECT_EQ(list.split(u'|').size(), 3);
        // Collecting the invoice goes over other rows, so the cursor must be back where it was.
        EXPECT_EQ(f.CurrentKey(), QStringLiteral("102"));
        // With false just the current row counts, and row 102 has no SGTIN to give.
        EXPECT_TRUE(f.SGTINList(false, &warning).isEmpty());
        EXPECT_EQ(warning, QStringLiteral("Не указан SGTIN в выбранной записи"));
        // "Выделить все SSCC, еще не отправленные на разукомплектацию".
        EXPECT_EQ(f.SelectUnsentSSCC(), 1);
        // The box alone is selected, although 1006 carries the same box number.
        EXPECT_TRUE(f.Selection->GetIsSelected(QStringLiteral("101:1005")));
        EXPECT_EQ(alerts.last(), QStringLiteral("Найдено позиций: 1"));
        f.PMDISAGGREGATION->setDefaultAction(f.FindAction(QStringLiteral("ActionUnpackUITU")));
        f.RunAction(TInMarksAction::UnpackUITU, {});  // no GIS MT goods: the warning only
    }
    freeClosed();
    // The default item of "Разобрать" comes back in a new window.
    s_ini->WriteInteger(QStringLiteral("TCheckMarksInStoragesForm"), QStringLiteral("PMDISAGGREGATIONDEFAULT"), 3);
    TCheckMarksInStoragesForm g;
    EXPECT_EQ(g.PMDISAGGREGATION->defaultAction()->objectName(), QStringLiteral("ActionUnpackUITU"));
}

namespace {

// Stand-ins of the invoice and goods movement windows as the list opens them.
class TStandInWindow : public QWidget, public IInterfaceOpen, public IInterfaceIDGoods, public IInterfaceIDCards {
public:
    // The methods write to one list, so it also shows the order in which the form calls them.
    void Open(int64_t ID1, int64_t ID2) override { Calls << QStringLiteral("open %1 %2").arg(ID1).arg(ID2); }
    bool IsOpened() override { return false; }
    bool IsOpening() override { return false; }
    void SetIDGoods(int64_t V) override { Calls << QStringLiteral("goods %1").arg(V); }
    void SetIDCards(int64_t V) override { Calls << QStringLiteral("batch %1").arg(V); }
    int64_t GetIDGoods() override { return 0; }
    int64_t GetIDCards() override { return 0; }
    // Static because the factory creates the windows and the test has no pointer to them.
    static inline QStringList Calls;
};

}  // namespace

TEST_F(CheckMarksInWindowTest, InvoiceAndGoodsMovementOfTheCurrentRow)
{
    TCheckMarksInStoragesForm f;
    f.ActionInvoiceExecute();
    // The two actions word the warning about a closed list differently.
    EXPECT_EQ(alerts.last(), QStringLiteral("Таблица не открыта"));
    f.BtnDvigClick();
    EXPECT_EQ(alerts.last(), QStringLiteral("Таблица не активна"));
    refresh(f);
    ASSERT_TRUE(f.LocateKey(QStringLiteral("101:1002")));
    // Holds just while no suite in this program has registered the class; afterwards the form is
    // known and the message can't appear.
    if (!FindProjectFormClass(QStringLiteral("TDvigNNForm"))) {
        f.BtnDvigClick();
        EXPECT_EQ(alerts.last(), QStringLiteral("Неизвестная форма TDvigNNForm\r\nОбратитесь в техподдержку!"));
    }
    // The first registration of a class wins: another suite of this program
    // may have put its own stand-in first.
    bool ours[2] = {};
    int i = 0;
    for (const char* cls : {"TInInvoiceForm", "TDvigNNForm"}) {
        ours[i++] = !FindProjectFormClass(QString::fromLatin1(cls));
        RegisterProjectForm(QString::fromLatin1(cls), [](QObject*) -> QObject* { return new TStandInWindow; });
    }
    TStandInWindow::Calls.clear();
    f.ActionInvoiceExecute();
    // The window gets the invoice and the invoice row, 10 and 101; the mark 1002 is not passed on.
    if (ours[0]) EXPECT_EQ(TStandInWindow::Calls, QStringList{QStringLiteral("open 10 101")});
    TStandInWindow::Calls.clear();
    f.BtnDvigClick();
    if (ours[1])
        EXPECT_EQ(TStandInWindow::Calls, (QStringList{QStringLiteral("goods 6"), QStringLiteral("batch 201"), QStringLiteral("open 101 0")}));
    // The last document: none here.
    f.OpenLastDocument(false);
    EXPECT_EQ(alerts.last(), QStringLiteral("Нет последнего документа"));
    // The SSCC registry needs a box number.
    f.OpenSSCCRegistry(true);
    // Mark 1002, still the current row, has an SGTIN but no box number.
    EXPECT_EQ(alerts.last(), QStringLiteral("SSCC пуст в этой таблице"));
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<TStandInWindow*>(w)) w->deleteLater();
    freeClosed();
}
