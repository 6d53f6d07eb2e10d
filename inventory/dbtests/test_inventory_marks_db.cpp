// The marks of one sheet row without the window: codes by kind (too short,
// box, bare SGTIN with the barcode question, medicine, other), a mark
// counted once, split packs by parts, the counted part typed (above 1,
// fractions refused), setting every part as booked or clearing, deleting.
#include "inventory/dbtests/InventoryFixture.h"
#include "core/ClientDataSet.h"
#include "inventory/InventoryCount.h"
#include "inventory/InventoryMarks.h"

namespace {
// Runs TInventoryMarkEntry against one inventory row in the database. SetUp makes that row with 3
// booked and nothing counted, then hooks the entry's question, sound and refresh callbacks to test
// members. Codes go in through scan(), and the outcome is read back by SQL with real() and
// column(), so the checks see what was stored and not what the entry remembers. The list dataset
// is shared with the entry, and the Refresh hook rereads it after changes made by the entry. Marks
// inserted or changed by plain SQL need an explicit reload().
const QChar kGS(29);
}

class InventoryMarksTest : public InventoryFixture {
protected:
    void SetUp() override
    {
        // The counter outlives the fixture object, so each test gets an inventory number of its
        // own: МАРКИ-1, then МАРКИ-2.
        static int n = 0;
        inv = newInventory(QStringLiteral("МАРКИ-%1").arg(++n), "ST1", true);
        goods = num(QStringLiteral("select min(id) from goods"));
        // balance_real starts as null, meaning not counted yet, which real() shows apart from a
        // counted 0.
        row = DM()->Statements().ExecSQL(QStringLiteral("insert into inventories_rows (id_inventories, id_goods, barcode, name, balance, balance_real, ismarking)"
                                   " values (:i, :g, '4600000000011', 'Марк', 3, null, 1) returning id"),
                    {Variant(inv), Variant(goods)})
                  .ToInt64();
        entry = std::make_unique<TInventoryMarkEntry>(row, &list);
        // Row is filled by hand and must agree with the goods, barcode and marking flag inserted
        // above.
        entry->Row.IDGoods = goods;
        entry->Row.Barcode = QStringLiteral("4600000000011");
        entry->Row.IsMarking = true;
        // The question is recorded before it is answered. In these tests answer 1 goes on and 2
        // declines.
        entry->Confirm = [this](const QString& t) {
            asked << t;
            return answer;
        };
        entry->SoundEvent = [this](const QString& e) { events << e; };
        entry->Refresh = [this](int64_t) { reload(); };
        reload();
    }
    void reload() { DM()->Statements().ReadQuery(&list, InventoryMarksSQL(false, false), {Variant(row)}); }
    // Gives the row's total as text: "null" when uncounted, "4" when the denominator is null or 1,
    // otherwise numerator and denominator as stored, so 3 and 5 read "3/5".
    QString real()
    {
        const TVariantDynArray v = DM()->Statements().QueryValues(
            QStringLiteral("select balance_real, balance_real_dnmr from inventories_rows where id = :id"), {Variant(row)});
        if (v[0].IsEmptyOrNull()) return QStringLiteral("null");
        return QString::number(v[0].ToInt64()) + (v[1].IsEmptyOrNull() || v[1].ToInt64() == 1 ? QString() : QStringLiteral("/") + QString::number(v[1].ToInt64()));
    }
    // The column name is pasted into the SQL because a name cannot be a parameter, so pass
    // literals only.
    QString column(const char* Col, int64_t Mark)
    {
        return value(QStringLiteral("select %1 from inventories_marks where id = :id").arg(QString::fromLatin1(Col)), {Variant(Mark)}).ToString();
    }
    int64_t lastMark() { return num(QStringLiteral("select max(id) from inventories_marks where id_inventories_rows = :r"), {Variant(row)}); }
    // Process works on a named copy and may change it: an empty result means the code was taken,
    // an unchanged one that it was refused.
    QString scan(const QString& Code)
    {
        QString c = Code;
        entry->Process(c);
        return c;
    }

    int64_t inv = 0, goods = 0, row = 0;
    // Declared before entry, which holds its address. Members are destroyed in reverse order, so
    // the list outlives the entry.
    TClientDataSet list;
    std::unique_ptr<TInventoryMarkEntry> entry;
    QStringList asked, events;
    int answer = 1;
    Alerts alerts;
};

TEST_F(InventoryMarksTest, CodesByKindEachCountedOnceWithTheRowInOneStep)
{
    // 14 characters: too short, the code stays.
    EXPECT_EQ(scan(QStringLiteral("12345678901234")), QStringLiteral("12345678901234"));
    EXPECT_EQ(list.RecordCount(), 0);
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Внимание!: Слишком маленький код для марки!\r\nОтсканируйте товарную марку")));

    // A bare SGTIN whose pack barcode differs: asked, declined, nothing stored.
    const QString sgtin = QStringLiteral("04600000000028ABCDEFGHJK123");
    // The SGTIN begins with 04600000000028. Without the leading zero that is barcode
    // 4600000000028, against 4600000000011 in the row, hence the question.
    answer = 2;
    EXPECT_EQ(scan(sgtin), sgtin);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringLiteral("Штрихкод в выбираемой позиции (4600000000011) и штрихкод товара (4600000000028) не совпадают\r\nПродолжить?"));
    EXPECT_EQ(list.RecordCount(), 0);
    answer = 1;
    EXPECT_TRUE(scan(sgtin).isEmpty());
    EXPECT_EQ(list.RecordCount(), 1);
    EXPECT_EQ(column("sgtin", lastMark()), sgtin);
    EXPECT_TRUE(column("barcode", lastMark()).isEmpty());
    EXPECT_EQ(real(), QStringLiteral("1"));
    // Again: found by SGTIN, counted already.
    EXPECT_TRUE(scan(sgtin).isEmpty());
    // The repeated code is consumed like a good one, but the total stays at 1.
    EXPECT_EQ(real(), QStringLiteral("1"));
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Данная марка уже введена")));

    // An 18-character box: no question.
    asked.clear();
    EXPECT_TRUE(scan(QStringLiteral("146000000000000017")).isEmpty());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(column("boxnumber", lastMark()), QStringLiteral("146000000000000017"));
    EXPECT_EQ(real(), QStringLiteral("2"));

    // A medicine mark of the row's goods (GS1: 01 GTIN, 21 serial, GS, 17, 10).
    const QString med = QStringLiteral("0104600000000011") + QStringLiteral("21") + QStringLiteral("SERIAL0000001") + kGS +
                        QStringLiteral("17261231") + QStringLiteral("10LOT7");
    EXPECT_TRUE(scan(med).isEmpty());
    EXPECT_TRUE(asked.isEmpty());
    // The barcode column keeps the whole code with its separator, while sgtin holds the 14-digit
    // GTIN and the 13-character serial without their 01 and 21 prefixes.
    EXPECT_EQ(column("barcode", lastMark()), med);
    EXPECT_EQ(column("sgtin", lastMark()), QStringLiteral("04600000000011SERIAL0000001"));
    EXPECT_EQ(real(), QStringLiteral("3"));
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Маркированные товары: Марка добавлена в список")));

    // 15 characters of no known kind on an unmarked row: stored as it is.
    entry->Row.IsMarking = false;
    // Only the entry's copy of the row changes here. The database row keeps its goods and marking
    // flag.
    entry->Row.IDGoods = 0;
    EXPECT_TRUE(scan(QStringLiteral("ABCDEFGHIJKLMNO")).isEmpty());
    EXPECT_EQ(column("barcode", lastMark()), QStringLiteral("ABCDEFGHIJKLMNO"));
    EXPECT_EQ(real(), QStringLiteral("4"));
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Неопознанный тип товара: Марка добавлена в список")));
}

TEST_F(InventoryMarksTest, SplitPacksTypedPartsAsBookedClearedAndDeleted)
{
    const int64_t split = DM()->Statements().ExecSQL(QStringLiteral("insert into inventories_marks (id_inventories_rows, sgtin, balance_part, balance_real_part,"
                                               " balance_real_part_dnmr, id_in_invoices_marks) values (:r, '04600000000011SPLIT00000001', 1, 3, 10, null)"
                                               " returning id"),
                              {Variant(row)})
                            .ToInt64();
    // The mark was inserted past the entry, so the list must be reread before the scan can find it
    // there.
    reload();
    EXPECT_TRUE(scan(QStringLiteral("04600000000011SPLIT00000001")).isEmpty());
    // One scan adds one part, 3/10 to 4/10, and the row's total is left uncounted.
    EXPECT_EQ(column("balance_real_part", split), QStringLiteral("4"));
    EXPECT_EQ(real(), QStringLiteral("null"));

    // Typed 2: one mark at most, the row moves by 1 - 4/10.
    ASSERT_TRUE(list.Locate(QStringLiteral("ID"), Variant(split)));
    entry->SetCountedPart(TRational(2));
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Ввод марок: Нельзя вводить больше 1 марки в позицию")));
    EXPECT_EQ(column("balance_real_part", split), QStringLiteral("1"));
    // The uncounted total is taken as 0 and moves by the part's change: 1 - 4/10 = 6/10, stored
    // reduced as 3/5.
    EXPECT_EQ(real(), QStringLiteral("3/5"));
    // A fraction while the shop forbids dividing marks: 0.
    ASSERT_TRUE(list.Locate(QStringLiteral("ID"), Variant(split)));
    entry->SetCountedPart(TRational(1, 2));
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Ввод марок: Настройки программы не допускают ввода дробного количества марок")));
    EXPECT_EQ(column("balance_real_part", split), QStringLiteral("0"));
    // The part drops from 1 to 0, so the total becomes 3/5 - 1 = -2/5. It is not held at zero.
    EXPECT_EQ(real(), QStringLiteral("-2/5"));

    entry->SetAllCounted(true);
    EXPECT_EQ(column("balance_real_part", split), QStringLiteral("1"));  // entered during the count: whole
    // The total is now the booked balance of 3, not the sum of the parts: the single mark would
    // give 1.
    EXPECT_EQ(real(), QStringLiteral("3"));
    entry->SetAllCounted(false);
    EXPECT_TRUE(column("balance_real_part", split).isEmpty());
    // Clearing returns the total to null, the uncounted state, and not to 0.
    EXPECT_EQ(real(), QStringLiteral("null"));

    // A total is set by hand so that the last check can tell whether Delete touches it. The mark's
    // part is already cleared, and the 2 must stay.
    exec(QStringLiteral("update inventories_rows set balance_real = 2 where id = :id"), {Variant(row)});
    entry->Delete({split});
    EXPECT_EQ(num(QStringLiteral("select count(*) from inventories_marks where id_inventories_rows = :r"), {Variant(row)}), 0);
    EXPECT_EQ(real(), QStringLiteral("2"));
}
