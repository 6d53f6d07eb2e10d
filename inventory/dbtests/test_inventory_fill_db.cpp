// Creating an inventory and filling it from the book balances on Firebird:
// the generated block, the recount that keeps counts, stops, empty sheets,
// the clearing of counts and the status checks of the changing statements.
#include "inventory/dbtests/InventoryFixture.h"
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "inventory/InventoryGenerate.h"
#include "core/tests/TestEvents.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

// The tests share the suite's database, so each works on a sheet of its own with a distinct name;
// a reused name in the same storage would be refused as a duplicate.
class InventoryFillTest : public InventoryFixture {};

TEST_F(InventoryFillTest, ANewSheetHasEveryBatchWithABalanceAndItsMarks)
{
    // Mode 0 fills a new sheet and mode 1 recounts an existing one; the null second argument runs
    // the generation without a wait window.
    const int64_t inv = newInventory(QStringLiteral("ИНВ-ген"));
    GenerateInventory(0, nullptr, inv);
    const int64_t expected = batches();
    // Without this guard a database with no batches would let the row comparison pass as 0 equal
    // to 0.
    ASSERT_GT(expected, 0);
    EXPECT_EQ(rows(inv), expected);
    // Counted balances start as the book ones; the mapped columns are copied.
    EXPECT_EQ(num(QStringLiteral("select count(*) from inventories_rows where id_inventories = :i and (balance_real is distinct from balance"
                                 " or balance_real_dnmr is distinct from balance_dnmr or name is null or id_cards is null"
                                 " or date_doc is null)"),
                  {Variant(inv)}),
              0);
    // Every mark of a counted batch has its row, its book part at most 1.
    const int64_t markCount = num(QStringLiteral(
        "select count(*) from in_invoices_marks m where m.id_in_invoices_rows in (select id_in_invoices_rows from inventories_rows"
        " where id_inventories = :i)"), {Variant(inv)});
    EXPECT_GT(markCount, 0);
    EXPECT_EQ(marks(inv), markCount);
    EXPECT_EQ(InventoryStoredStatus(inv), 0);
    // A second run over the same sheet changes nothing and leaves the same rows.
    GenerateInventory(1, nullptr, inv);
    EXPECT_EQ(rows(inv), expected);
    EXPECT_EQ(marks(inv), markCount);
}

TEST_F(InventoryFillTest, NamesAreUniquePerStorage)
{
    newInventory(QStringLiteral("ИНВ-имя"));
    // The search ignores the spaces around the name: two leading spaces and a trailing one still
    // find the stored sheet.
    EXPECT_TRUE(InventoryNameExists(storage("ST1"), QStringLiteral("  ИНВ-имя ")));
    EXPECT_FALSE(InventoryNameExists(storage("ST2"), QStringLiteral("ИНВ-имя")));
    try {
        newInventory(QStringLiteral("ИНВ-имя"));
        // FAIL records the failure and returns from the test, so this line is reached just when no
        // exception came; the catch then pins the exact message text.
        FAIL() << "a duplicate name was stored";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8(kInventoryDuplicateText));
    }
    EXPECT_GT(newInventory(QStringLiteral("ИНВ-имя"), "ST2"), 0);
}

TEST_F(InventoryFillTest, AStopOrAnEmptySheetStoresNothingNotEvenTheStatus)
{
    const int64_t inv = newInventory(QStringLiteral("ИНВ-стоп"));
    // Status 1 is set beforehand as a marker. Had the stopped run stored its own status, the 1
    // would be gone, so finding it afterwards shows that neither rows nor status were written.
    SetInventoryStatus(inv, 1);
    TMyWait wait(QStringLiteral("Идет генерация инвентарной ведомости"), nullptr, nullptr, true);
    // The stop is raised before the run begins, so the result does not depend on how fast the
    // generation works.
    wait.SetStopped(true);
    EXPECT_THROW(GenerateInventory(0, wait.Handle(), inv), EAbort);
    EXPECT_EQ(rows(inv), 0);
    EXPECT_EQ(InventoryStoredStatus(inv), 1);

    // The storage is the one whose balances fill the other sheets, so it is the last argument that
    // leaves this sheet without rows. Such a run must end normally, not with an exception.
    const int64_t empty = newInventory(QStringLiteral("ИНВ-пустая"), "ST1", true);
    GenerateInventory(0, nullptr, empty);
    EXPECT_EQ(rows(empty), 0);
    EXPECT_EQ(InventoryStoredStatus(empty), 0);
    // A recount that finds rows moves a sheet from status 1 to 2, as the recount test below shows.
    // Here the 1 must stay, because an empty result stores nothing.
    SetInventoryStatus(empty, 1);
    GenerateInventory(1, nullptr, empty);
    EXPECT_EQ(InventoryStoredStatus(empty), 1);

    // A zero ID is refused outright, while an ID with no sheet behind it gets a message that names
    // the number.
    EXPECT_THROW(GenerateInventory(0, nullptr, 0), Exception);
    try {
        GenerateInventory(0, nullptr, 987654321);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не найдена инвентарная ведомость с ID = 987654321"));
    }
}

TEST_F(InventoryFillTest, ClearingAndRestoringWithDateBoundsOnlyWhileEditable)
{
    const int64_t inv = newInventory(QStringLiteral("ИНВ-очистка"));
    GenerateInventory(0, nullptr, inv);
    const int64_t all = rows(inv);
    // Mode 1 clears the counted balances, mode 2 sets them again; a zero date means no bound on
    // that side. The return value is the number of rows changed, here the whole sheet.
    EXPECT_EQ(ChangeRealBalances(1, 0, 0, nullptr, inv), all);
    EXPECT_EQ(num(QStringLiteral("select count(*) from inventories_rows where id_inventories = :i and balance_real is not null"),
                  {Variant(inv)}), 0);
    // Clearing has to reach the marks too, otherwise a row without a count would still own counted
    // marks.
    EXPECT_EQ(num(QStringLiteral("select count(*) from inventories_marks m join inventories_rows r on r.id = m.id_inventories_rows"
                                 " where r.id_inventories = :i and m.balance_real_part is not null"), {Variant(inv)}), 0);
    // Only the rows of invoices dated on or after the first bound.
    const TDateTime newest = value(QStringLiteral("select max(date_doc) from inventories_rows where id_inventories = :i"),
                                   {Variant(inv)}).ToDateTime();
    // The bound is the newest invoice date in the sheet, so at least one row qualifies, and rows
    // that share that date count as well because the comparison is inclusive.
    const int64_t recent = num(QStringLiteral("select count(*) from inventories_rows where id_inventories = :i and date_doc >= :d"),
                               {Variant(inv), Variant::FromDateTime(newest)});
    EXPECT_EQ(ChangeRealBalances(2, newest, 0, nullptr, inv), recent);
    // Everything was cleared before, so the rows with a count now are exactly those the bounded
    // call restored.
    EXPECT_EQ(num(QStringLiteral("select count(*) from inventories_rows where id_inventories = :i and balance_real is not null"),
                  {Variant(inv)}), recent);
    // A sheet closed elsewhere takes no change.
    SetInventoryStatus(inv, 1);
    try {
        // With no bounds this call would fill the rows still empty, so the unchanged count after
        // it shows that the refusal came without any of them being written.
        ChangeRealBalances(2, 0, 0, nullptr, inv);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Инвентаризация не в статусе редактирования"));
    }
    EXPECT_EQ(num(QStringLiteral("select count(*) from inventories_rows where id_inventories = :i and balance_real is not null"),
                  {Variant(inv)}), recent);
}

TEST_F(InventoryFillTest, ADeletedRowGoesWithItsMarksOnlyWhileEditable)
{
    const int64_t inv = newInventory(QStringLiteral("ИНВ-строки"));
    GenerateInventory(0, nullptr, inv);
    // The row is chosen among those that have marks; deleting one without marks would leave the
    // mark count as it was and prove nothing.
    const int64_t row = num(QStringLiteral("select first 1 r.id from inventories_rows r where r.id_inventories = :i and exists"
                                           " (select 1 from inventories_marks m where m.id_inventories_rows = r.id)"), {Variant(inv)});
    ASSERT_GT(row, 0);
    const int64_t before = marks(inv);
    SetInventoryStatus(inv, 1);
    EXPECT_THROW(DeleteInventoryRow(inv, row), Exception);
    EXPECT_EQ(num(QStringLiteral("select count(*) from inventories_rows where id = :r"), {Variant(row)}), 1);
    // Status 2, which a recount leaves behind, allows editing, unlike status 1, under which the
    // same deletion has just been refused.
    SetInventoryStatus(inv, 2);
    DeleteInventoryRow(inv, row);
    EXPECT_EQ(num(QStringLiteral("select count(*) from inventories_rows where id = :r"), {Variant(row)}), 0);
    EXPECT_LT(marks(inv), before);
}

// Last in the suite: it changes book balances.
TEST_F(InventoryFillTest, ZRecountKeepsCountsHandRowsAndCountedRowsOfSoldOutBatches)
{
    const int64_t inv = newInventory(QStringLiteral("ИНВ-пересчет"));
    GenerateInventory(0, nullptr, inv);
    const TVariantDynArray ids = DM()->Statements().QueryValuesRows(
        QStringLiteral("select first 3 id_in_invoices_rows from inventories_rows where id_inventories = :i order by id"), {Variant(inv)});
    ASSERT_EQ(ids.size(), 3u);
    const Variant counted = ids[0], uncounted = ids[1], changed = ids[2];
    // Rows are looked up by batch, and 0 stands for "no row", so the same helper serves before the
    // recount and after it, when one of the rows must be gone.
    auto rowOf = [&](const Variant& b) {
        const Variant v = value(QStringLiteral("select id from inventories_rows where id_inventories = :i and id_in_invoices_rows = :b"),
                                {Variant(inv), b});
        return v.IsEmptyOrNull() ? int64_t(0) : v.ToInt64();
    };
    exec(QStringLiteral("update inventories_rows set balance_real = 7, balance_real_dnmr = null where id = :r"), {Variant(rowOf(counted))});
    // A null count means "not counted yet", which differs from a count of zero. This row therefore
    // holds no work of the user's and may go once its batch is sold out.
    exec(QStringLiteral("update inventories_rows set balance_real = null where id = :r"), {Variant(rowOf(uncounted))});
    exec(QStringLiteral("update inventories_rows set balance_real = 3, balance_real_dnmr = null where id = :r"), {Variant(rowOf(changed))});
    // A row entered by hand has no batch: id_in_invoices_rows is left out of the insert and stays
    // null, so no book balance can match it.
    exec(QStringLiteral("insert into inventories_rows (id_inventories, name, balance, balance_real) values (:i, 'Без партии', 0, 2)"),
         {Variant(inv)});
    // Two batches sell out, one changes.
    exec(QStringLiteral("update in_invoices_rows_reg set balance = 0, balance_dnmr = null where id_in_invoices_rows in (:a, :b)"),
         {counted, uncounted});
    exec(QStringLiteral("update in_invoices_rows_reg set balance = 11, balance_dnmr = null where id_in_invoices_rows = :c"), {changed});
    SetInventoryStatus(inv, 1);
    const int64_t before = rows(inv);
    GenerateInventory(1, nullptr, inv);
    EXPECT_EQ(InventoryStoredStatus(inv), 2);
    // The total before the recount includes the hand row. Of the two sold-out batches one has a
    // count of 7 and stays, the other has none and goes, hence exactly one row less.
    EXPECT_EQ(rows(inv), before - 1);
    EXPECT_EQ(rowOf(uncounted), 0);
    const TVariantDynArray kept = DM()->Statements().QueryValues(
        QStringLiteral("select balance, balance_real from inventories_rows where id = :r"), {Variant(rowOf(counted))});
    ASSERT_EQ(kept.size(), 2u);
    // For the kept row the book side drops to the new balance 0 while the entered 7 survives, so
    // the sheet shows a surplus of 7.
    EXPECT_EQ(kept[0].ToInt64(), 0);
    EXPECT_EQ(kept[1].ToInt64(), 7);
    const TVariantDynArray ch = DM()->Statements().QueryValues(
        QStringLiteral("select balance, balance_real from inventories_rows where id = :r"), {Variant(rowOf(changed))});
    // The book balance follows the batch to 11, yet the count stays 3; a recount must not
    // overwrite what was counted with the new book figure.
    EXPECT_EQ(ch[0].ToInt64(), 11);
    EXPECT_EQ(ch[1].ToInt64(), 3);
    EXPECT_EQ(num(QStringLiteral("select count(*) from inventories_rows where id_inventories = :i and id_in_invoices_rows is null"),
                  {Variant(inv)}), 1);
}

// The generated block with its parameters as literals, run by isql-fb on the
// same database, makes the rows the program's own run makes.
TEST_F(InventoryFillTest, TheDebugScriptRunsInIsqlWithTheSameCounts)
{
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty() || TestServer::Enabled()) GTEST_SKIP() << "isql-fb on an embedded database only";
    const int64_t ours = newInventory(QStringLiteral("ИНВ-наш"));
    GenerateInventory(0, nullptr, ours);
    const int64_t theirs = newInventory(QStringLiteral("ИНВ-isql"));
    // The header is filled by hand with the sheet and its storage, the same storage the first
    // sheet uses, so both runs read the same balances and can be compared.
    TInventoryGenHeader h;
    h.ID = theirs;
    h.IDStorage = storage("ST1");
    // The commit is appended here so that the rows isql makes are visible to the program's
    // connection when it opens again.
    const QString script = GenerateInventoryScript(0, h, 0) + QStringLiteral("commit;\n");
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("inventory.sql")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(script.toUtf8());
    // The file is closed before isql starts, so the buffered text is on disk; its UTF-8 encoding
    // matches the -ch option below.
    f.close();
    // The program lets go of the embedded database before isql opens the same file. The
    // connections are restored in reverse order, the database first, and the checks below need
    // them.
    dm()->Disconnect();
    DB()->Close();
    TTestProcess p;
    p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), f.fileName(),
                   Database()->Path()});
    p.waitForFinished(120000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    DB()->Open();
    dm()->Connect(false);
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    // The script reports how many old rows and marks it removed; a fresh sheet has none, so both
    // numbers are 0. On failure the tail of the output is shown.
    EXPECT_TRUE(out.contains(QStringLiteral("Удалено: 0, марок: 0"))) << out.right(500).toStdString();
    EXPECT_EQ(rows(theirs), rows(ours));
    EXPECT_EQ(marks(theirs), marks(ours));
    // Rows are paired by batch with equal balances. A null balance never equals anything, so a row
    // lacking one would drop out and make the total fall short of rows(ours).
    EXPECT_EQ(num(QStringLiteral("select count(*) from inventories_rows a join inventories_rows b on b.id_in_invoices_rows = a.id_in_invoices_rows"
                                 " and b.balance = a.balance and b.balance_real = a.balance_real where a.id_inventories = :a and b.id_inventories = :b"),
                  {Variant(ours), Variant(theirs)}),
              rows(ours));
}

// The demo's marked goods after its sales: the water sold three of its five
// packs at the till (marks without a quantity, each a whole pack), the
// medicine's batch in a box sold three of its packs one by one. The sheet's
// book marks are the packs in stock: a whole pack taken out is no longer
// counted, nor a box one of whose packs has gone.
class InventorySoldMarksTest : public InventoryFixture {
public:
    static void SetUpTestSuite()
    {
        // The base setup runs first because the demo sales below are written to the database it
        // provides.
        InventoryFixture::SetUpTestSuite();
        FillDemoLaterMarks(DB());
        FillDemoSaleWaterMarks(DB());
        FillDemoOutMarksUnregistered(DB());
    }
};

TEST_F(InventorySoldMarksTest, BookMarksAreThePacksInStock)
{
    const int64_t inv = newInventory(QStringLiteral("ИНВ-марки"));
    GenerateInventory(0, nullptr, inv);
    struct Row {
        QString Seria;
        int64_t Balance, InBalance, All;
    };
    std::vector<Row> got;
    TClientDataSet q;
    // Per marked row the query returns the book balance, the marks with a positive book part and
    // the number of mark rows; both subqueries give 0 for a row without marks.
    DM()->Statements().ReadQuery(&q, QStringLiteral("select r.seria, r.balance, (select count(*) from inventories_marks m"
                                                    " where m.id_inventories_rows = r.id and m.balance_part > 0) as in_balance,"
                                                    " (select count(*) from inventories_marks m where m.id_inventories_rows = r.id) as all_marks"
                                                    " from inventories_rows r where r.id_inventories = :i and r.ismarking = 1"),
                                 {Variant(inv)});
    for (q.First(); !q.Eof(); q.Next())
        got.push_back({q.FieldByName(QStringLiteral("seria"))->AsString(), q.FieldByName(QStringLiteral("balance"))->AsLargeInt(),
                       q.FieldByName(QStringLiteral("in_balance"))->AsLargeInt(), q.FieldByName(QStringLiteral("all_marks"))->AsLargeInt()});
    ASSERT_FALSE(got.empty());
    // The flags prove that both batches were met; without them a missing batch would skip its
    // checks unnoticed.
    bool water = false, box = false;
    for (const Row& r : got) {
        SCOPED_TRACE(r.Seria.toStdString());
        if (r.All > 0) EXPECT_EQ(r.InBalance, r.Balance);  // a batch received without marks has none
        if (r.Seria == u"W0925") {
            water = true;
            // Five packs less the three sold leave 2, and the check above requires just as many
            // marks with a book part.
            EXPECT_EQ(r.Balance, 2);
            EXPECT_EQ(r.All, 5);  // the sold packs keep their rows, with no book part
        }
        if (r.Seria == u"NF2207") {
            box = true;
            EXPECT_EQ(r.Balance, 2);
            // Two packs in stock and three sold make five pack marks, and the box's own mark is
            // the sixth. The box has lost packs, so it keeps its row but has no book part, leaving
            // 2.
            EXPECT_EQ(r.All, 6);
        }
    }
    EXPECT_TRUE(water);
    EXPECT_TRUE(box);
    // The recount reaches the same parts.
    GenerateInventory(1, nullptr, inv);
    // Two packs of water and two of the medicine make 4; counting the box again or reviving a sold
    // pack would raise the number.
    EXPECT_EQ(num(QStringLiteral("select count(*) from inventories_marks m join inventories_rows r on r.id = m.id_inventories_rows"
                                 " where r.id_inventories = :i and r.seria in ('W0925', 'NF2207') and m.balance_part > 0"),
                  {Variant(inv)}),
              4);
}
