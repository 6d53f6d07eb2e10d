// The marks writing of a stored outgoing invoice on the demo shop's
// wholesale sale: what the outgoing invoice window would refuse is refused
// with its words and leaves the invoice as it was; what it accepts is written
// without touching the invoice's status.
#include "core/Exceptions.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "docs_out/OutInvoiceMarksWrite.h"
#include "settings/MyDBIniFile.h"

namespace {
// One demo shop serves the whole suite, and the tests work on the same sale: SetUp finds it again
// through the pack mark that SetUpTestSuite inserted and keeps the keys of the marked row, of a
// second row of that invoice and of a row of another invoice. The write helper runs the lock, the
// marks write and the commit in one transaction and turns an exception into its text. A test
// compares that text with the expected message and then counts the stored marks. Settings and
// statuses changed on the way are put back before a test ends, because the next one uses the same
// invoice.
class OutInvoiceMarksWriteTest : public DbTest {
public:
    // The order matters: the first insert needs the shop's sales, and the second finds its batch
    // through the mark the first one wrote. The sale chosen is the lowest invoice id with more
    // than one row, and the mark goes to the lowest row id in it, so a second row is there for the
    // "another row" cases.
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoMarks(DB());
        // A sale of several rows: its first row holds a pack's mark, and the
        // batch that row writes off has a pack of its own not shipped yet.
        Exec(QStringLiteral("insert into out_invoices_marks (id_out_invoices_rows, barcode, sgtin) select min(id), "
                            "'0104600000000017211SALEPACK0001', '04600000000017SALEPACK0001' from out_invoices_rows "
                            "where id_out_invoices = (select min(id_out_invoices) from out_invoices_rows group by "
                            "id_out_invoices having count(*) > 1 order by 1 rows 1)"));
        // This join yields nothing unless the mark above is already stored. The mark goes to the
        // incoming side only, so the batch knows it while no outgoing row holds it yet.
        Exec(QStringLiteral("insert into in_invoices_marks (id_in_invoices_rows, barcode, sgtin) select r.id_in_invoices_rows, "
                            "'0104600000000017211BATCHPACK01', '04600000000017BATCHPACK01' from out_invoices_marks m join "
                            "out_invoices_rows r on r.id = m.id_out_invoices_rows where m.sgtin = '04600000000017SALEPACK0001'"));
    }

protected:
    // The write helper has committed or rolled back by the time it returns, so a count read
    // through this afterwards shows what was really stored.
    static int64_t value(const QString& SQL) { return LkInt64(LkValue(DB(), nullptr, SQL)); }
    void SetUp() override
    {
        // Both sub-selects take the first match without an order, so a test may rely on the
        // relation (same invoice or another one) but not on which row it gets.
        const auto r = LkRows(DB(), nullptr,
                              QStringLiteral("select r.id, r.id_out_invoices, (select first 1 o.id from out_invoices_rows o "
                                             "where o.id_out_invoices = r.id_out_invoices and o.id <> r.id) other, (select "
                                             "first 1 f.id from out_invoices_rows f where f.id_out_invoices <> r.id_out_invoices) "
                                             "foreign_row, o.date_doc from out_invoices_marks m join out_invoices_rows r on r.id = "
                                             "m.id_out_invoices_rows join out_invoices o on o.id = r.id_out_invoices where "
                                             "m.sgtin = '04600000000017SALEPACK0001'"));
        // A fatal failure here also skips the test body, so r[0] is not read from an empty result
        // and no test runs with zero keys.
        ASSERT_FALSE(r.empty());
        row = LkInt64(r[0]["id"]);
        other = LkInt64(r[0]["other"]);
        foreign = LkInt64(r[0]["foreign_row"]);
        invoice = LkInt64(r[0]["id_out_invoices"]);
        sgtin = QStringLiteral("04600000000017SALEPACK0001");
        date = r[0]["date_doc"].ToDateTime();
    }
    // Returns the query text, not the number, so each call of value() counts afresh. The count
    // spans all rows of the invoice, whichever of them a mark lands in.
    QString marksOfInvoice() const
    {
        return QStringLiteral("select count(*) from out_invoices_marks m join out_invoices_rows r on r.id = "
                              "m.id_out_invoices_rows where r.id_out_invoices = ") + QString::number(invoice);
    }
    // Writes in a transaction of its own, committed; the refusal's text, "" when written.
    QString write(const TOutInvoiceWriter& W, const QList<TInvoiceRowMarks>& Rows, const QList<int64_t>& Deleted = {})
    {
        TFbTransaction tr(nullptr, DB());
        tr.SetParams(true, false, false);
        tr.StartTransaction();
        try {
            // The lock comes first and in the same transaction as the write, so it holds until the
            // commit or rollback. A false result is turned into an exception to leave by the same
            // path as a refusal.
            if (!LockStoredOutInvoice(&tr, invoice))
                throw Exception(QStringLiteral("нет накладной"));
            WriteOutInvoiceMarks(&tr, invoice, W, Deleted, Rows);
            // The commit is inside the try, so a failure at this point also comes back as text and
            // not as "written".
            tr.Commit();
            return QString();
        } catch (const Exception& e) {
            // Undoes whatever was written before the refusal and releases the lock, so the next
            // case starts from the same marks.
            tr.Rollback();
            return e.Message();
        }
    }
    int64_t row = 0, other = 0, foreign = 0, invoice = 0;
    QString sgtin;
    TDateTime date = 0;
};
}  // namespace

// The refused cases must all leave the count at its starting value. The accepted writes then move
// it step by step: two codes added give before + 2, and one of them deleted gives before + 1.
TEST_F(OutInvoiceMarksWriteTest, RefusesWhatTheOutgoingWindowRefuses)
{
    // Besides its SGTIN the row now holds a barcode and a box number, so there is something to
    // clash with in each of the three mark fields. This has to be stored before the starting count
    // is taken.
    Exec(QStringLiteral("insert into out_invoices_marks (id_out_invoices_rows, barcode, boxnumber) values (") +
         QString::number(row) + QStringLiteral(", 'CODE-OF-ROW', '046000000000000099')"));
    const int64_t before = value(marksOfInvoice());
    const TOutInvoiceWriter admin{{}, true, nullptr, 0};
    // This writer has every right except the one for old documents, and its day is three days
    // after the invoice's date, so only the date can be the ground for refusal.
    TOutInvoiceWriter clerk{[](const QString& Key) { return Key != QStringLiteral("OPER:OUT_INVOICES:EDIT:OLD_DATE"); }, false,
                            nullptr, date + 3};
    // A copy of the clerk, so its day is late as well. The message expected below is the one about
    // access, which means the right to edit is decided before the date.
    TOutInvoiceWriter noRight = clerk;
    noRight.HasRight = [](const QString&) { return false; };
    struct Case {
        const char* What;
        TOutInvoiceWriter W;
        QList<TInvoiceRowMarks> Rows;
        QString Message;
    };
    // The inner braces are barcode, SGTIN and box number, in that order. The "another row" cases
    // offer a value held by row to other. "The row's SGTIN again" pairs it with a new barcode,
    // which does not help, and "one code twice" clashes inside the request itself, with nothing
    // stored yet.
    const Case cases[] = {
        {"a row of another invoice", admin, {{foreign, {{QStringLiteral("NEW-CODE"), {}, {}}}}},
         QStringLiteral("Неверно указан ID строки документа")},
        {"the row's SGTIN in another row", admin, {{other, {{{}, sgtin, {}}}}},
         QStringLiteral("Данный SGTIN уже найден в других товарах в накладной!")},
        {"the row's box in another row", admin, {{other, {{{}, {}, QStringLiteral("046000000000000099")}}}},
         QStringLiteral("Данный SSCC уже найден в других товарах в накладной")},
        {"the row's code in another row", admin, {{other, {{QStringLiteral("CODE-OF-ROW"), {}, {}}}}},
         QStringLiteral("Данная марка уже найдена в других товарах в наклданой!")},
        {"the row's SGTIN again", admin, {{row, {{QStringLiteral("NEW-CODE"), sgtin, {}}}}},
         QStringLiteral("Данный SGTIN уже внесён в текущий список!")},
        {"one code twice", admin, {{other, {{QStringLiteral("TWICE"), {}, {}}, {QStringLiteral("TWICE"), {}, {}}}}},
         QStringLiteral("Данная марка уже внесена в текущий список!")},
        {"without the right to edit", noRight, {{other, {{QStringLiteral("NEW-CODE"), {}, {}}}}},
         QStringLiteral("У данного пользователя нет доступа к данной операции")},
        {"an older document without the right to change it", clerk, {{other, {{QStringLiteral("NEW-CODE"), {}, {}}}}},
         QStringLiteral("Ограничение доступа к старым документам")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(write(c.W, c.Rows), c.Message);
        EXPECT_EQ(value(marksOfInvoice()), before);
    }
    // The same clerk on the document's own day, and with the right, passes;
    // a closed period (the limit on editing documents) holds even then.
    clerk.Today = date;
    EXPECT_EQ(write(clerk, {{other, {{QStringLiteral("DAY-CODE"), {}, {}}}}}), QString());
    TMyDBIniFile ini(DB());
    // The limit lies one day after the invoice's date, so the invoice falls into the closed period
    // although the clerk's day matches it. The admin writer, which has no settings attached, still
    // writes.
    ini.SetMinDateDocsEdit(date + 1);
    clerk.Ini = &ini;
    EXPECT_EQ(write(clerk, {{other, {{QStringLiteral("LATE-CODE"), {}, {}}}}}), QStringLiteral("Ограничение доступа к старым документам"));
    EXPECT_EQ(write(admin, {{other, {{QStringLiteral("ADMIN-CODE"), {}, {}}}}}), QString());
    ini.SetMinDateDocsEdit(0);
    // DAY-CODE and ADMIN-CODE were stored, LATE-CODE was refused: before + 2.
    EXPECT_EQ(value(marksOfInvoice()), before + 2);
    // A reason that forbids marked goods refuses new marks, not a deletion.
    const QString reason = QStringLiteral("update doc_reasons set mdlp_out_disabled = %1 where id = (select id_doc_reasons from "
                                          "out_invoices where id = ") + QString::number(invoice) + QLatin1Char(')');
    // The flag sits on the reason, which other invoices may share, so it is set back to 0 below.
    Exec(reason.arg(1));
    EXPECT_EQ(write(admin, {{other, {{QStringLiteral("BANNED"), {}, {}}}}}),
              QStringLiteral("Данное основание в списке запрещенных в отгрузке товаров с марками, сохранение невозможно!"));
    // Deletions are given by the mark's own id, so it is looked up first. The call then passes no
    // new rows, only this id.
    const int64_t day = value(QStringLiteral("select id from out_invoices_marks where barcode = 'DAY-CODE'"));
    EXPECT_EQ(write(admin, {}, {day}), QString());
    Exec(reason.arg(0));
    EXPECT_EQ(value(marksOfInvoice()), before + 1);
}

TEST_F(OutInvoiceMarksWriteTest, AnotherSaveHoldingTheInvoiceIsRefusedAndTheStatusStays)
{
    const QString status = QStringLiteral("select doc_status from out_invoices where id = ") + QString::number(invoice);
    auto otherDb = NewConnection();
    {
        // An update that changes nothing still locks the record in Firebird until its transaction
        // ends, so held has to stay open while the write is tried.
        TFbTransaction held(nullptr, otherDb.get());
        held.StartTransaction();
        LkExec(otherDb.get(), &held, QStringLiteral("update out_invoices set doc_status = doc_status where id = ") +
                                         QString::number(invoice));
        // An empty writer is enough here: the write helper takes the lock before it hands the
        // writer on.
        EXPECT_EQ(write({}, {{other, {{QStringLiteral("HELD"), {}, {}}}}}),
                  QStringLiteral("Данный документ с ID = ") + QString::number(invoice) +
                      QStringLiteral(" заблокирован другим пользователем!\rВозможно, он сейчас сохраняется.\rПовторите операцию позже."));
        // The lock must be gone before the status update and the second write below, which touch
        // the same invoice.
        held.Rollback();
    }
    EXPECT_EQ(value(QStringLiteral("select count(*) from out_invoices_marks where barcode = 'HELD'")), 0);
    // An invoice left being edited stays so.
    Exec(QStringLiteral("update out_invoices set doc_status = 2 where id = ") + QString::number(invoice));
    EXPECT_EQ(write({{}, true, nullptr, 0}, {{other, {{QStringLiteral("HELD"), {}, {}}}}}), QString());
    EXPECT_EQ(value(status), 2);
    Exec(QStringLiteral("update out_invoices set doc_status = 1 where id = ") + QString::number(invoice));
}

TEST_F(OutInvoiceMarksWriteTest, ANewMarkIsLookedUpInTheRowsBatchWhenTheShopAsks)
{
    TMyDBIniFile ini(DB());  // the look-up is on by default
    // The look-up setting reaches the check through this Ini. The first test's admin has a null
    // one, and its ADMIN-CODE was written without being put into a batch first.
    const TOutInvoiceWriter admin{{}, true, &ini, 0};
    // The target is row, because it is this row's batch that received the extra pack in
    // SetUpTestSuite.
    const QList<TInvoiceRowMarks> stranger{{row, {{QStringLiteral("NOT-IN-BATCH"), {}, {}}}}};
    EXPECT_EQ(write(admin, stranger), QStringLiteral("Не найдена марка в данной карточке. Отгрузка невозможна!"));
    // The batch's own pack.
    const QString pack = QStringLiteral("04600000000017BATCHPACK01");
    // The look-up is still on. The barcode is empty, so the pack is found by its SGTIN alone.
    EXPECT_EQ(write(admin, {{row, {{{}, pack, {}}}}}), QString());
    // The writer holds a pointer to these settings, so the change applies to the next write
    // without building a new writer, and the code refused above now passes.
    ini.SetMDLPNeedCheckMarksOutInvoices(false);
    EXPECT_EQ(write(admin, stranger), QString());
    ini.SetMDLPNeedCheckMarksOutInvoices(true);
}
