// The mark list of an invoice row, offscreen on a database, with a fake
// invoice window of each kind: the list filled from the invoice's marks and
// their stored rows, duplicates within the row and elsewhere in the invoice,
// deletion by selection, the save into the invoice (and "Сверка"), a row that
// vanished before the save, the closing question, and one window per invoice.
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "gridviews/SelectionRows.h"
#include "marking/gui/EditMarksListForm.h"
#include "marking/gui/tests/MarksGuiTest.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// An invoice window as the mark list sees it.
class TFakeInvoice : public QWidget, public TMemoryMarksOwner {
public:
    // Incoming goes straight to the base and is the only difference between the two kinds of
    // invoice here: the tests expect the window to say "Приход" for true and "Расход" for false.
    explicit TFakeInvoice(bool Incoming) : TMemoryMarksOwner(Incoming) {}
    // Acts on the current record of CDSMarks. The ID is read before Delete, because afterwards the
    // cursor no longer stands on that mark; a zero ID is not recorded, so marks without a stored
    // row leave no trace in Deleted.
    void MarksDeleteMark() override
    {
        if (const int64_t id = CDSMarks.FieldByName(QStringLiteral("ID"))->AsLargeInt()) Deleted << id;
        CDSMarks.Delete();
    }
    void Mark(int Primary, const Variant& ID, const Variant& Row, const QString& Barcode, const QString& Sgtin, const QString& Box)
    {
        // The values are positional and follow the field order of CDSMarks, where the box comes
        // before the SGTIN, while the parameters take the SGTIN first.
        CDSMarks.AppendRecord({Variant(Primary), ID, Row, Variant(Barcode), Variant(Box), Variant(Sgtin)});
    }
    // Gives the marks of one row as "SGTIN|box", in the order of CDSMarks. A mark without a box
    // ends with the bar, and a box without an SGTIN starts with it.
    QStringList MarksOf(int Primary)
    {
        QStringList r;
        TClientDataSet c;
        // The walk goes over a clone, so the current record of CDSMarks stays where the window
        // left it.
        c.CloneCursor(&CDSMarks, true);
        for (c.First(); !c.Eof(); c.Next())
            if (c.FieldByName(QStringLiteral("IDPRIMARY"))->AsInteger() == Primary)
                r << c.FieldByName(QStringLiteral("SGTIN"))->AsString() + QLatin1Char('|') + c.FieldByName(QStringLiteral("BOXNUMBER"))->AsString();
        return r;
    }

    // Nonzero IDs in the order MarksDeleteMark met them; this is how a test sees that a stored
    // mark was really taken out of the invoice.
    QList<int64_t> Deleted;
};

// The code as a scanner reads it, with the GS1 identifiers 01 before the 14-digit GTIN and 21
// before the serial. med("NEW0000000001") gives "010460123456789021NEW0000000001".
QString med(const char* Serial) { return QStringLiteral("0104601234567890") + QStringLiteral("21") + QLatin1String(Serial); }
// The same mark as the list keeps it, without the identifiers: "04601234567890NEW0000000001". It
// must use the GTIN of med(), or the comparisons in the tests fall apart.
QString listSgtin(const char* Serial) { return QStringLiteral("04601234567890") + QLatin1String(Serial); }

class EditMarksListFormTest : public MarksGuiTest {
public:
    // Fills the tables once for the whole suite, with fixed IDs that the tests repeat as numbers.
    // Parents go in before the rows that name them.
    static void SetUpTestSuite()
    {
        // This static method hides the one of the base class, so the base's set-up has to be
        // called by hand, and before the first Exec.
        MarksGuiTest::SetUpTestSuite();
        Exec(QStringLiteral("insert into orgs (id, name) values (910001, 'Аптека')"));
        Exec(QStringLiteral("insert into goods (id, name) values (910002, 'Нурофен таб. №10')"));
        Exec(QStringLiteral("insert into in_invoices (id, number_doc, date_doc, id_storage) values (910003, 1, '2026-12-01', 910001)"));
        Exec(QStringLiteral("insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, quantity_dnmr) values (910004, 910003, "
                            "910002, 3, 1)"));
        // Status 5 and type 1 are what the first list test expects to see as "Подтверждение
        // получено" and "Обратный акцепт".
        Exec(QStringLiteral("insert into in_invoices_marks (id, id_in_invoices_rows, sgtin, io_status, sent_type) values (910005, "
                            "910004, '04601234567890STORED0000001', 5, 1)"));
        Exec(QStringLiteral("insert into out_invoices (id, number_doc, date_doc, id_storage) values (910006, 77, '2026-12-05', 910001)"));
        Exec(QStringLiteral("insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) "
                            "values (910007, 910006, 910004, 910002, 1, 1)"));
        // The same SGTIN as the incoming mark 910005, on a row that refers to the incoming row
        // 910004; this is what gives the list an outgoing invoice to name.
        Exec(QStringLiteral("insert into out_invoices_marks (id, id_out_invoices_rows, sgtin) values (910008, 910007, "
                            "'04601234567890STORED0000001')"));
    }

protected:
    // Opens the list of the row with a recording environment.
    TEditMarksListForm* open(TFakeInvoice& Owner, int Primary, int Quantity = 2, bool IsMarking = true)
    {
        // Goods 910002 is passed for whichever row is opened. The result may be null, when an
        // earlier window of the same invoice refuses to close; then log keeps its former value.
        TEditMarksListForm* f = ShowMarksForInvoice(&Owner, IsMarking, TRational(Quantity), Primary, 910002,
                                                    QStringLiteral("4601234567890"), QStringLiteral("04601234567890"));
        if (f) {
            auto env = std::make_unique<TRecordingMarksEnv>();
            // The raw pointer is taken before the move, since ownership of the environment passes
            // to the window. It must not be used once that window is gone.
            log = env.get();
            f->SetEnv(std::move(env));
        }
        return f;
    }
    static void scan(TEditMarksListForm* F, const QString& Code)
    {
        // ScannerEvent gets a local copy, so nothing it may do to its argument reaches the
        // caller's string.
        QString c = Code;
        F->ScannerEvent(c);
    }
    // The window's list in the same "SGTIN|box" form as MarksOf, so both can be held against the
    // same expected strings before and after a save. The clone keeps the list's current row in
    // place.
    static QStringList listed(TEditMarksListForm* F)
    {
        QStringList r;
        TClientDataSet c;
        c.CloneCursor(&F->Marks().List, true);
        for (c.First(); !c.Eof(); c.Next())
            r << c.FieldByName(QStringLiteral("SGTIN"))->AsString() + QLatin1Char('|') + c.FieldByName(QStringLiteral("BOXNUMBER"))->AsString();
        return r;
    }
    // Questions and warnings of the window opened last through open(), in the order they came.
    TRecordingMarksEnv* log = nullptr;
};

}  // namespace

TEST_F(EditMarksListFormTest, OnlyAnInvoiceWindowMayOpenIt)
{
    // A QWidget that is no marks owner: the call must throw instead of returning a null window,
    // and the message names the procedure.
    QWidget plain;
    try {
        ShowMarksForInvoice(&plain, false, TRational(1), 1, 0, QString(), QString());
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("pOwnerForm должен быть накладной (процедура ShowMarksForInvoice)"));
    }
}

TEST_F(EditMarksListFormTest, IncomingRowListsItsMarksRefusesDuplicatesAndSavesIntoTheInvoice)
{
    TFakeInvoice inv(true);
    inv.Row(1, 2);
    inv.Row(2, 5);
    // A mark with a stored row: its ID 910005 and row 910004 lead to the database, where the
    // status texts come from.
    inv.Mark(1, Variant(int64_t(910005)), Variant(int64_t(910004)), QString(), QStringLiteral("04601234567890STORED0000001"), QString());
    // A mark not stored yet, on another row of the same invoice. It must stay out of the list of
    // row 1 and still count as a duplicate there.
    inv.Mark(2, Variant::Null(), Variant::Null(), med("OTHERROW00001"), listSgtin("OTHERROW00001"), QString());
    inv.TaThis.First();
    TEditMarksListForm* f = open(inv, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->LabDoc->text(), QStringLiteral("Приход"));
    EXPECT_EQ(f->LabGoods->text(), QStringLiteral("Нурофен таб. №10"));
    EXPECT_EQ(f->LabSupplierMark->text(), QStringLiteral("Маркируется"));
    TClientDataSet& l = f->Marks().List;
    // The invoice holds two marks, but only the one with IDPRIMARY 1 belongs here.
    ASSERT_EQ(l.RecordCount(), 1);
    l.First();
    // The stored row's status and type, and the outgoing invoice that holds the mark.
    EXPECT_EQ(l.FieldByName(QStringLiteral("IO_STATUS_TEXT"))->AsString(), QStringLiteral("Подтверждение получено"));
    EXPECT_EQ(l.FieldByName(QStringLiteral("SENT_TYPE_TEXT"))->AsString(), QStringLiteral("Обратный акцепт"));
    EXPECT_TRUE(l.FieldByName(QStringLiteral("OUT_INVOICE_TEXT"))->AsString().startsWith(QStringLiteral("№77 от ")));
    // Filling the list from the invoice does not count as a change; only the scans below do.
    EXPECT_FALSE(f->IsDataChanged());

    scan(f, med("OTHERROW00001"));
    EXPECT_EQ(log->Log.last(), QStringLiteral("warning: Данный SGTIN уже найден в других товарах в накладной!"));
    // The first scan adds the mark, the second finds it in the list itself and gets a different
    // warning from a mark of another row.
    scan(f, med("NEW0000000001"));
    scan(f, med("NEW0000000001"));
    EXPECT_EQ(log->Log.last(), QStringLiteral("warning: Данный SGTIN уже внесён в текущий список!"));
    EXPECT_TRUE(f->IsDataChanged());
    // The stored mark deleted from the list is still the invoice's until the save.
    l.First();
    f->ActionDeleteExecute();
    EXPECT_EQ(log->Log.last(), QStringLiteral("confirm: Вы хотите удалить марку из списка?"));
    // The list no longer has this mark but the invoice still does, so the refusal comes from the
    // check against the invoice, not from the one against the list.
    scan(f, QStringLiteral("04601234567890STORED0000001"));
    EXPECT_EQ(log->Log.last(), QStringLiteral("warning: Данный SGTIN уже найден в других товарах в накладной!"));
    // A box code: 00 is the GS1 identifier of an SSCC and the 18 digits after it are what the list
    // stores, in BOXNUMBER and with an empty SGTIN.
    scan(f, QStringLiteral("00146012340000000017"));
    EXPECT_EQ(listed(f), (QStringList{listSgtin("NEW0000000001") + QLatin1Char('|'), QStringLiteral("|146012340000000017")}));

    inv.CheckQNT = true;
    f->BtnSave->click();
    // From here on the test looks only at inv: f, l and log belong to the window that has just
    // been closed.
    freeClosed();
    EXPECT_EQ(MarksListFormOf(&inv), nullptr);
    // The deletion reaches the invoice only with the save, and only the stored mark 910005 shows
    // up.
    EXPECT_EQ(inv.Deleted, QList<int64_t>{910005});
    EXPECT_EQ(inv.MarksOf(1), (QStringList{listSgtin("NEW0000000001") + QLatin1Char('|'), QStringLiteral("|146012340000000017")}));
    EXPECT_EQ(inv.MarksOf(2), QStringList{listSgtin("OTHERROW00001") + QLatin1Char('|')});
    // The save need not leave the invoice on row 1, so the row is looked up before its fields are
    // read.
    ASSERT_TRUE(inv.TaThis.Locate(QStringLiteral("IDPRIMARY"), Variant(1)));
    EXPECT_EQ(inv.TaThis.FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger(), 2);
    // One SGTIN and one box make two marks, and with CheckQNT set the quantity agrees with that
    // count while QUANTITY_DNMR is emptied.
    EXPECT_EQ(inv.TaThis.FieldByName(QStringLiteral("QUANTITY"))->AsInteger(), 2);
    EXPECT_TRUE(inv.TaThis.FieldByName(QStringLiteral("QUANTITY_DNMR"))->IsNull());
    EXPECT_EQ(inv.Saved, 1);
}

TEST_F(EditMarksListFormTest, SelectionDeletesNewMarksTogetherAndAnEmptyListZeroesTheRow)
{
    TFakeInvoice inv(false);
    // The third argument, 910004, is the batch that comes back in the status question below as
    // "@910004".
    inv.Row(4, 3, 910004);
    TEditMarksListForm* f = open(inv, 4, 3);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->LabDoc->text(), QStringLiteral("Расход"));
    QStringList asked;
    // Stands in for the status request and answers 0 each time, with which the scans are accepted.
    // It holds asked by reference, so it must not be called after the test ends.
    log->Status = [&asked](const QString& Code, int, int64_t Batch) {
        asked << Code + QLatin1Char('@') + QString::number(Batch);
        return 0;
    };
    scan(f, med("A000000000001"));
    scan(f, QStringLiteral("00146012340000000017"));
    scan(f, QStringLiteral("00146012340000000024"));
    EXPECT_EQ(asked.first(), listSgtin("A000000000001") + QStringLiteral("@910004"));
    // The box rows of the current box, then all of them.
    f->Marks().List.Last();
    f->SelectSameSSCC();
    EXPECT_EQ(f->Selection->SelectionCount(), 1);
    f->Selection->SetSelectionAll(stAll);
    // With a selection the question speaks of the selected marks, and one call removes all three;
    // without one, as in the test above, it asks about a single mark.
    f->ActionDeleteExecute();
    EXPECT_EQ(log->Log.last(), QStringLiteral("confirm: Вы хотите удалить выделенные марки из списка?"));
    EXPECT_TRUE(f->Marks().List.IsEmpty());
    f->ActionDeleteExecute();
    EXPECT_EQ(log->Log.last(), QStringLiteral("warning: Таблица пуста"));
    // An empty list is a valid thing to save: the save succeeds and the row's mark count becomes
    // 0.
    EXPECT_TRUE(f->BtnSaveClick());
    EXPECT_EQ(inv.TaThis.FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger(), 0);
    EXPECT_TRUE(inv.MarksOf(4).isEmpty());
    freeClosed();
}

TEST_F(EditMarksListFormTest, ARowThatVanishedKeepsTheInvoiceAsItWasAndClosingAsks)
{
    TFakeInvoice inv(false);
    inv.Row(1, 1);
    inv.Row(2, 1);
    inv.TaThis.First();
    TEditMarksListForm* f = open(inv, 1, 1);
    ASSERT_NE(f, nullptr);
    // The same row again is the same window; another row replaces it.
    EXPECT_EQ(ShowMarksForInvoice(&inv, true, TRational(1), 1, 910002, QString(), QString()), f);
    scan(f, med("B000000000001"));
    inv.TaThis.First();
    // Row 2 is still in the invoice, so a save that simply wrote to the current row would put the
    // mark there. The empty CDSMarks below shows that it does not.
    inv.TaThis.Delete();
    EXPECT_FALSE(f->BtnSaveClick());
    EXPECT_EQ(log->Log.last(), QStringLiteral("warning: Не могу найти запись в накладной, для которой вводились эти марки"));
    EXPECT_TRUE(inv.CDSMarks.IsEmpty());
    EXPECT_EQ(inv.Saved, 0);
    // Closing: cancel stays, "Не сохранять" closes without a save.
    f->AskSaveOnClose = [] { return 0; };
    EXPECT_FALSE(f->close());
    f->AskSaveOnClose = [] { return 2; };
    int asked = 0;
    f->AskSaveOnClose = [&asked] {
        ++asked;
        return 0;
    };
    // Row 2 needs a window of its own, so the first one has to close; it asks once, is told to
    // stay, and the caller gets null.
    TEditMarksListForm* g = ShowMarksForInvoice(&inv, true, TRational(1), 2, 910002, QString(), QString());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(g, nullptr);  // the user kept the first window
    f->AskSaveOnClose = [] { return 2; };
    g = open(inv, 2, 1);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(g, f);
    // The scanned mark lived only in the first window's list, so closing without a save leaves
    // nothing of it in the invoice.
    EXPECT_TRUE(inv.CDSMarks.IsEmpty());
    g->close();
    freeClosed();
}
