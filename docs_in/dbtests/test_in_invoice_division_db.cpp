// Division of a saved incoming invoice on the demo shop: the vital drugs move
// into a new invoice keeping their row ids, batches and marks, the batches
// follow the new header, the balances stay; a part of a row moves as a new
// row of the same batch; a failure half-way leaves both documents as they
// were; the refusals; the automation templates.
#include "docs_in/InInvoiceDivision.h"
#include "docs_in/dbtests/InInvoiceDbFixture.h"
#include "datamodule/DocStamp.h"

#include <gtest/gtest.h>

namespace {

using docs_in_DivisionDb = InInvoiceDemoTest;

// Adds short helpers to the demo shop fixture. Copy gives a test an invoice of its own to divide,
// Open loads a document into a new window, and Rows counts what is stored in the database, not
// what a window shows.
class Division : public docs_in_DivisionDb {
protected:
    int64_t Copy(int number) { return CopyInvoice(number); }
    std::unique_ptr<TInInvoiceDoc> Open(int64_t id)
    {
        auto d = NewDoc();
        EXPECT_TRUE(d->OpenInvoice(0, id));
        return d;
    }
    static int64_t Rows(int64_t doc)
    {
        return Id(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = ?"), Variant(doc));
    }
};

TEST_F(Division, VitalDrugsMoveWithTheirIdsMarksAndBatches)
{
    const int64_t id = Copy(1);
    ASSERT_NE(id, 0);
    const int64_t vital = Id(QStringLiteral("select count(*) from in_invoices_rows r join goods g on g.id = r.id_goods "
                                            "where r.id_in_invoices = ? and g.isliveneed = 1"),
                             Variant(id));
    // There must be some vital rows, but not only such rows; otherwise nothing would move, or the
    // old document would be left empty, and the checks on both documents would mean little.
    ASSERT_GT(vital, 0);
    ASSERT_LT(vital, Rows(id));
    // One vital row is followed through the division; its id, batch and goods are noted before the
    // move and compared after it.
    const int64_t row = Id(QStringLiteral("select first 1 r.id from in_invoices_rows r join goods g on g.id = r.id_goods "
                                          "where r.id_in_invoices = ? and g.isliveneed = 1 order by r.id"),
                           Variant(id));
    // The helper for reading a value is used here to run an insert. The mark is stored before the
    // window is opened, so the division works on a row that already has one.
    Value(QStringLiteral("insert into in_invoices_marks (id_in_invoices_rows, barcode) values (%1, '0104601234567890215ABCDEFG')")
              .arg(row));
    const int64_t card = Id(QStringLiteral("select id_cards from in_invoices_rows where id = ?"), Variant(row));
    const int64_t goods = Id(QStringLiteral("select id_goods from in_invoices_rows where id = ?"), Variant(row));
    const TRational before = Balance(goods);
    const int64_t rowsBefore = Rows(id);

    auto d = Open(id);
    const TDivideResult r = DivideInInvoice(*d, dmLiveNeed, {});
    ASSERT_NE(r.NewID, 0);
    EXPECT_EQ(r.Moved, vital);
    EXPECT_EQ(Rows(r.NewID), vital);
    EXPECT_EQ(Rows(id), rowsBefore - vital);
    // The row keeps its id, batch and mark; the batch follows the new header.
    EXPECT_EQ(Id(QStringLiteral("select id_in_invoices from in_invoices_rows where id = ?"), Variant(row)), r.NewID);
    EXPECT_EQ(Id(QStringLiteral("select id_cards from in_invoices_rows where id = ?"), Variant(row)), card);
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices_marks where id_in_invoices_rows = ?"), Variant(row)), 1);
    EXPECT_EQ(Id(QStringLiteral("select number_doc from cards where id = ?"), Variant(card)),
              Id(QStringLiteral("select number_doc from in_invoices where id = ?"), Variant(r.NewID)));
    // The two numbers must differ; if they were equal, the check before this one would pass even
    // if the batch had kept the old header's number.
    EXPECT_NE(Id(QStringLiteral("select number_doc from in_invoices where id = ?"), Variant(r.NewID)),
              Id(QStringLiteral("select number_doc from in_invoices where id = ?"), Variant(id)));
    // Same header, both ready; totals follow the rows; stock unchanged.
    EXPECT_EQ(Id(QStringLiteral("select id_orgs from in_invoices where id = ?"), Variant(r.NewID)),
              Id(QStringLiteral("select id_orgs from in_invoices where id = ?"), Variant(id)));
    EXPECT_EQ(Id(QStringLiteral("select doc_status from in_invoices where id = ?"), Variant(r.NewID)), 1);
    EXPECT_EQ(Id(QStringLiteral("select doc_status from in_invoices where id = ?"), Variant(id)), 1);
    // The header total is compared with the sum of the rows now stored under the new document, so
    // a total copied from the old header would not pass.
    EXPECT_EQ(Value(QStringLiteral("select summary_price from in_invoices where id = ?"), Variant(r.NewID)).ToDouble(),
              Value(QStringLiteral("select sum(summary_price) from in_invoices_rows where id_in_invoices = ?"), Variant(r.NewID))
                  .ToDouble());
    EXPECT_EQ(Balance(goods), before);
    // The opened new invoice shows the moved rows with their marks.
    auto n = Open(r.NewID);
    EXPECT_EQ(n->TaThis.RecordCount(), vital);
    // The mark inserted above is the only one, and it has to be found through the row that moved.
    EXPECT_EQ(n->CDSMarks.RecordCount(), 1);
}

TEST_F(Division, PartOfARowMovesAsANewRowOfTheSameBatch)
{
    const int64_t id = Copy(2);
    auto d = Open(id);
    // 30 units of the first row, 4 marked for division; the second row whole.
    d->TaThis.First();
    const int64_t partRow = DocField(*d, "ID")->AsLargeInt();
    const int64_t q = DocField(*d, "QUANTITY")->AsLargeInt();
    d->TaThis.Edit();
    // An amount below the row's quantity asks for a split: with 30 units and 4 marked, the old row
    // must keep 26 and the new invoice gets a row of 4.
    DocField(*d, "QUANTITY_DIV_INVOICE")->SetAsLargeInt(4);
    d->TaThis.Post();
    d->TaThis.Next();
    const int64_t wholeRow = DocField(*d, "ID")->AsLargeInt();
    d->TaThis.Edit();
    // Marking the full quantity moves the row itself with its id, so it is counted in Moved and
    // not in Split.
    DocField(*d, "QUANTITY_DIV_INVOICE")->SetAsLargeInt(DocField(*d, "QUANTITY")->AsLargeInt());
    d->TaThis.Post();
    const TRational before = Balance(DocField(*d, "ID_GOODS")->AsLargeInt());
    const TDivideResult r = DivideInInvoice(*d, dmQuantityDiv, {});
    EXPECT_EQ(r.Moved, 1);
    EXPECT_EQ(r.Split, 1);
    EXPECT_EQ(Id(QStringLiteral("select quantity from in_invoices_rows where id = ?"), Variant(partRow)), q - 4);
    EXPECT_EQ(Id(QStringLiteral("select id_in_invoices from in_invoices_rows where id = ?"), Variant(wholeRow)), r.NewID);
    // The new row is found by the batch it shares with the row it was split from; its own id is
    // not known to the test.
    EXPECT_EQ(Id(QStringLiteral("select quantity from in_invoices_rows where id_in_invoices = ? and id_cards = "
                                "(select id_cards from in_invoices_rows where id = %1)")
                     .arg(partRow),
                 Variant(r.NewID)),
              4);
    EXPECT_EQ(Balance(d->TaThis.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt()), before);
}

TEST_F(Division, RefusalsAndAFailureHalfWayChangeNothing)
{
    const int64_t id = Copy(1);
    auto d = Open(id);
    // The inner catch checks the text and throws again, because EXPECT_THROW can only check the
    // type and needs to see the exception leave the block.
    EXPECT_THROW(
        {
            try {
                DivideInInvoice(*d, dmSelected, {});
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Не выделено ни одной позиции в накладной"));
                throw;
            }
        },
        Exception);
    // A window with unsaved changes may not be divided. The flag is set by hand and then cleared,
    // so that the next calls are stopped by their own causes.
    d->DocIsChanged = true;
    EXPECT_THROW(DivideInInvoice(*d, dmLiveNeed, {}), Exception);
    d->DocIsChanged = false;

    const int64_t rows = Rows(id);
    const int64_t docs = Id(QStringLiteral("select count(*) from in_invoices"));
    int seen = 0;
    // The callback throws on its second call, when the work is already under way. The row count,
    // the document count and the status must then be as before, so the division has to be undone
    // as a whole.
    EXPECT_THROW(DivideInInvoice(*d, dmLiveNeed, {},
                                 [&seen](int64_t) {
                                     if (++seen == 2) throw Exception(QStringLiteral("обрыв связи"));
                                 }),
                 Exception);
    EXPECT_EQ(Rows(id), rows);
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices")), docs);
    EXPECT_EQ(Id(QStringLiteral("select doc_status from in_invoices where id = ?"), Variant(id)), 1);

    // Saved by another workstation since this window read it: the rows to move are stale.
    auto other = NewConnection();
    auto b = NewDoc(other.get());
    ASSERT_TRUE(b->OpenInvoice(0, id));
    b->Header.InfoOrg = QStringLiteral("другое рабочее место");
    ASSERT_TRUE(b->SaveInvoice()) << b->MSGResult().toStdString();
    // The exact exception type is required here, which sets this refusal apart from the others.
    // The window still holds the state read before the other workstation's save.
    EXPECT_THROW(DivideInInvoice(*d, dmLiveNeed, {}), EDocChangedElsewhere);
    EXPECT_EQ(Rows(id), rows);
    EXPECT_EQ(Id(QStringLiteral("select count(*) from in_invoices")), docs);
}

TEST_F(Division, TemplateSetsTheAdditionalValuesByName)
{
    // The template is a list of parts separated by semicolons, one of them in quotes. It mixes a
    // known name, a name that does not exist and a part without the prefix, and has a further
    // setting after the two slashes.
    DM()->FIni()->WriteString(QStringLiteral("in_invoices_templates"), QStringLiteral("Поставщик 1"),
                              QStringLiteral("\"ДОП:Оплатить до=01.02.2027\";ДОП:Нет такого=1;Прочее=2 // ДОП:Проверено товароведом=0"));
    auto d = Open(Id(QStringLiteral("select min(id) from in_invoices")));
    // The template names the values in words, while the header keeps them under the ids of those
    // names, so the ids are looked up first.
    const int64_t pay = Id(QStringLiteral("select id from in_invoices_adv_names where name = 'Оплатить до'"));
    const int64_t checked = Id(QStringLiteral("select id from in_invoices_adv_names where name = 'Проверено товароведом'"));
    const Variant checkedBefore = d->Header.AdvValues.value(checked);
    DoInvoiceTemplate(*d, QStringLiteral("Поставщик 1"));
    EXPECT_EQ(d->Header.AdvValues.value(pay).ToString(), QStringLiteral("01.02.2027"));
    // The setting after the slashes is a comment and must not be applied, so this value stays as
    // it was read before the call.
    EXPECT_EQ(d->Header.AdvValues.value(checked).ToString(), checkedBefore.ToString());
    try {
        DoInvoiceTemplate(*d, QStringLiteral("Нет"));
        // Reached only if the unknown template raises nothing; without it the test would pass in
        // silence.
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Шаблон автоматизации накладной под именем \"Нет\" не найден или пуст"));
    }
}

}  // namespace
