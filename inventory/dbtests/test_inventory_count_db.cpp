// Counting an inventory without its window: card numbers and label-scale
// weights of scanned codes, the scan routing over the sheet's local table
// (card rows with room, the alternatives, rows with marks, surpluses refused,
// the barcode register, unknown codes) and scanned marks (SGTIN, box,
// GS1 codes, split packs), each limited to the open inventory.
#include "inventory/dbtests/InventoryFixture.h"
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "db/OwnConnection.h"
#include "datamodule/DocStamp.h"
#include "db/FbClient.h"
#include "inventory/InventoryCount.h"
#include "inventory/InventoryMarks.h"

namespace {
const QChar GS(29);
}

TEST(InventoryCodes, CardNumbers)
{
    struct Case {
        const char* Code;
        const char* Prefix;
        int N;
    } cases[] = {
        {"2000000000123", "2", 12},          // the program's own barcode: after the prefix up to position 12
        {"200000000012", "2", 12},           // 12 characters the same
        {"2000000000123", "", 0},            // no prefix set: the first 12 characters do not fit 32 bits
        {"4601234500017", "2", 0},           // an EAN-13 of a producer: no 32-bit number, matched by barcode only
        {"12345", "2", 12345},               // shorter codes: the whole code
        {"ABC12", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InventoryScanCardNumber(QString::fromLatin1(c.Code), QString::fromLatin1(c.Prefix)), c.N) << c.Code;
}

TEST(InventoryCodes, LabelScaleWeights)
{
    // Prefix "22", a goods code of 5 digits, the weight in grams: the 12
    // characters of an EAN-13 without its check digit.
    struct Case {
        const char* Code;
        bool Weight;
        const char* Goods;
        int64_t N;
        int32_t D;
    } cases[] = {
        {"220012301500", true, "123", 3, 2},      // 1.500 kg
        {"220012300250", true, "123", 1, 4},      // 0.250 kg
        {"221000002000", true, "10000", 2, 1},    // 2 kg of goods 10000
        {"22001230150", false, "22001230150", 0, 1},  // 11 characters: no weight code
        {"230012301500", false, "230012301500", 0, 1}, // another prefix
    };
    for (const Case& c : cases) {
        const TInventoryWeightCode w = ParseInventoryWeightCode(QString::fromLatin1(c.Code), 5, QStringLiteral("22"));
        EXPECT_EQ(w.IsWeight, c.Weight) << c.Code;
        EXPECT_EQ(w.Code, QString::fromLatin1(c.Goods)) << c.Code;
        EXPECT_TRUE(w.Quantity == TRational(c.N, c.D)) << c.Code << " " << w.Quantity.ToString().toStdString();
    }
    EXPECT_FALSE(ParseInventoryWeightCode(QStringLiteral("220012301500"), 0, QStringLiteral("22")).IsWeight);
    EXPECT_FALSE(ParseInventoryWeightCode(QStringLiteral("220012301500"), 5, QString()).IsWeight);
}

TEST(InventoryCodes, MarkCodes)
{
    // GS1 element strings as GS1 lays them out: AI 01
    // GTIN-14, AI 21 serial (13 characters for medicines), group separator,
    // AI 17 expiry, AI 10 batch.
    const QString gtin = QStringLiteral("04601234567893");
    const QString serial = QStringLiteral("ABCDEFGHJK123");
    const QString med = QStringLiteral("01") + gtin + QStringLiteral("21") + serial + GS + QStringLiteral("17261231") + QStringLiteral("10LOT42");
    const TInventoryMarkCode m = SplitInventoryMarkCode(med);
    EXPECT_EQ(m.SGTIN, gtin + serial);
    EXPECT_EQ(m.SGTIN.size(), 27);
    EXPECT_FALSE(m.Printable.contains(GS));
    EXPECT_TRUE(m.SSCC.isEmpty());

    const TInventoryMarkCode bare = SplitInventoryMarkCode(gtin + serial);
    EXPECT_EQ(bare.SGTIN, gtin + serial);
    EXPECT_TRUE(bare.Printable.isEmpty());

    const TInventoryMarkCode box = SplitInventoryMarkCode(QStringLiteral("146012340000000017"));
    EXPECT_EQ(box.SSCC, QStringLiteral("146012340000000017"));
    EXPECT_TRUE(box.SGTIN.isEmpty());
}

class InventoryCountTest : public InventoryFixture {
protected:
    void SetUp() override
    {
        static int n = 0;
        inv = newInventory(QStringLiteral("СЧЕТ-%1").arg(++n), "ST1", true);
        goods = num(QStringLiteral("select min(id) from goods"));
        card = num(QStringLiteral("select min(id) from cards"));
        sheet = std::make_unique<TClientDataSet>();
        CreateInventoryTable(sheet.get());
        sheet->CreateDataSet();
        scanner = std::make_unique<TInventoryScanner>(sheet.get(), inv);
        scanner->Settings.FindInSheet = true;
        scanner->Settings.PrefixBarCodeGoods = QStringLiteral("2");
        scanner->RowChanged = [this](int64_t id) {
            changed << id;
            RefreshInventoryRow(sheet.get(), id, false);
        };
        scanner->Sound = [this] { ++sounds; };
        scanner->SoundEvent = [this](const QString& e) { events << e; };
    }
    // A row of the inventory, loaded into the sheet.
    int64_t row(int64_t Inv, const QString& Barcode, int64_t Card, const Variant& Book, const Variant& Real)
    {
        const int64_t id = DM()->Statements().ExecSQL(QStringLiteral("insert into inventories_rows (id_inventories, id_goods, id_cards, barcode, name, balance, balance_real)"
                                                " values (:i, :g, :c, :b, 'Товар', :bal, :real) returning id"),
                                 {Variant(Inv), Variant(goods), Card ? Variant(Card) : Variant::Null(), Variant(Barcode), Book, Real})
                                 .ToInt64();
        if (Inv == inv) RefreshInventoryRow(sheet.get(), id, false);
        return id;
    }
    int64_t mark(int64_t Row, const char* Column, const QString& Code, const Variant& Real = Variant::Null(),
                 const Variant& RealDnmr = Variant::Null(), const Variant& BookDnmr = Variant::Null())
    {
        return DM()->Statements().ExecSQL(QStringLiteral("insert into inventories_marks (id_inventories_rows, %1, balance_part, balance_part_dnmr,"
                                    " balance_real_part, balance_real_part_dnmr) values (:r, :c, 1, :bd, :rp, :rd) returning id")
                         .arg(QString::fromLatin1(Column)),
                     {Variant(Row), Variant(Code), BookDnmr, Real, RealDnmr})
            .ToInt64();
    }
    QString real(int64_t Row)
    {
        const TVariantDynArray v = DM()->Statements().QueryValues(
            QStringLiteral("select balance_real, balance_real_dnmr from inventories_rows where id = :id"), {Variant(Row)});
        if (v[0].IsEmptyOrNull()) return QStringLiteral("null");
        return QString::number(v[0].ToInt64()) + (v[1].IsEmptyOrNull() || v[1].ToInt64() == 1 ? QString() : QStringLiteral("/") + QString::number(v[1].ToInt64()));
    }
    QString part(int64_t Mark)
    {
        const TVariantDynArray v = DM()->Statements().QueryValues(
            QStringLiteral("select balance_real_part, balance_real_part_dnmr from inventories_marks where id = :id"), {Variant(Mark)});
        if (v[0].IsEmptyOrNull()) return QStringLiteral("null");
        return QString::number(v[0].ToInt64()) + (v[1].IsEmptyOrNull() || v[1].ToInt64() == 1 ? QString() : QStringLiteral("/") + QString::number(v[1].ToInt64()));
    }
    QString cardCode() const { return QStringLiteral("2") + QString::number(card).rightJustified(11, QLatin1Char('0')) + QLatin1Char('0'); }

    int64_t inv = 0, goods = 0, card = 0;
    std::unique_ptr<TClientDataSet> sheet;
    std::unique_ptr<TInventoryScanner> scanner;
    QList<int64_t> changed;
    QStringList events;
    int sounds = 0;
    Alerts alerts;
};

TEST_F(InventoryCountTest, CardScansFillRowsWithRoomThenTheLastAndSurplusesMayBeRefused)
{
    const int64_t r1 = row(inv, QStringLiteral("X1"), card, Variant(int64_t(1)), Variant(int64_t(1)));
    const int64_t r2 = row(inv, QStringLiteral("X2"), card, Variant(int64_t(2)), Variant(int64_t(1)));
    sheet->SetIndexFieldNames(QStringLiteral("ID"));
    scanner->Scan(cardCode());
    EXPECT_EQ(real(r1), QStringLiteral("1"));
    EXPECT_EQ(real(r2), QStringLiteral("2"));
    // Every row of the card full: the last one takes the unit.
    scanner->Scan(cardCode());
    EXPECT_EQ(real(r2), QStringLiteral("3"));
    EXPECT_EQ(sheet->IndexFieldNames(), QStringLiteral("ID"));
    // With surpluses forbidden a scan refuses them too.
    scanner->Settings.SoundIndex = 2;
    scanner->Scan(cardCode());
    EXPECT_EQ(real(r2), QStringLiteral("3"));
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Настройки Вашей программы запрещают ввод излишков")));
    // A null count counts as nothing.
    const int64_t r3 = row(inv, QStringLiteral("4601234500017"), 0, Variant(int64_t(5)), Variant::Null());
    scanner->Scan(QStringLiteral("4601234500017"));
    EXPECT_EQ(real(r3), QStringLiteral("1"));
}

TEST_F(InventoryCountTest, BarcodeOfTwoRowsGoesThroughTheAlternativesOfThisInventoryOnly)
{
    const int64_t a = row(inv, QStringLiteral("4600000000011"), 0, Variant(int64_t(3)), Variant(int64_t(0)));
    const int64_t b = row(inv, QStringLiteral("4600000000011"), 0, Variant(int64_t(3)), Variant(int64_t(1)));
    mark(b, "sgtin", QStringLiteral("046000000000111234567890123"));
    mark(b, "sgtin", QStringLiteral("046000000000111234567890124"));
    // The same barcode in a closed inventory is neither counted nor listed.
    const int64_t other = newInventory(QStringLiteral("СЧЕТ-закрытая"), "ST1", true);
    row(other, QStringLiteral("4600000000011"), 0, Variant(int64_t(3)), Variant(int64_t(0)));
    SetInventoryStatus(other, 1);
    EXPECT_EQ(InventoryBarcodeRowCount(inv, QStringLiteral("4600000000011")), 2);

    int listed = 0;
    scanner->ChooseAlternative = [&](const TInventoryAltSearch& S, TInventoryScanner::TAltChoice& C) {
        static TClientDataSet list;
        ReadInventoryAlternatives(&list, inv, S, 0);
        listed = list.RecordCount();
        // The user types 2 into the first row's count.
        list.Locate(QStringLiteral("ID"), Variant(a));
        list.Edit();
        list.FieldByName(QStringLiteral("BALANCE_REAL"))->SetAsLargeInt(2);
        list.Post();
        C.List = &list;
        return true;
    };
    scanner->Scan(QStringLiteral("4600000000011"));
    EXPECT_EQ(listed, 3);  // one record per row and mark
    EXPECT_EQ(real(a), QStringLiteral("2"));
    EXPECT_EQ(real(b), QStringLiteral("1"));
    EXPECT_EQ(changed, QList<int64_t>{a});
}

TEST_F(InventoryCountTest, AlternativesListsByBoxSgtinOrMark)
{
    const int64_t r = row(inv, QStringLiteral("4600000000028"), 0, Variant(int64_t(3)), Variant::Null());
    const QString sgtin = QStringLiteral("046000000000281234567890123");
    const QString med = QStringLiteral("0104600000000028") + QStringLiteral("21") + QStringLiteral("ABCDEFGHJK123") + GS + QStringLiteral("17261231");
    mark(r, "sgtin", sgtin);
    mark(r, "barcode", med);
    const int64_t box = mark(r, "boxnumber", QStringLiteral("146000000000000017"));
    const int64_t boxWithSgtin = DM()->Statements().ExecSQL(QStringLiteral("insert into inventories_marks (id_inventories_rows, boxnumber, sgtin) values (:r, :b, :s) returning id"),
                                       {Variant(r), Variant(QStringLiteral("146000000000000017")), Variant(QStringLiteral("X"))})
                                     .ToInt64();
    TClientDataSet list;
    TInventoryAltSearch s;
    s.SSCC = QStringLiteral("146000000000000017");
    ReadInventoryAlternatives(&list, inv, s, 2);
    ASSERT_EQ(list.RecordCount(), 1);
    EXPECT_EQ(list.FieldByName(QStringLiteral("ID_CHILD"))->AsLargeInt(), box);
    EXPECT_NE(box, boxWithSgtin);
    s = {};
    s.SGTIN = sgtin;
    s.Mark = QStringLiteral("0104600000000028") + QStringLiteral("21") + QStringLiteral("abcdefghjk123") + QStringLiteral("17261231");
    ReadInventoryAlternatives(&list, inv, s, 2);
    EXPECT_EQ(list.RecordCount(), 2);  // either one matches
    EXPECT_NE(list.FindField(QStringLiteral("BALANCE_REAL_OLD")), nullptr);
    EXPECT_NE(list.FindField(QStringLiteral("GOODS_GROUPS_CODE")), nullptr);
}

TEST_F(InventoryCountTest, RowsWithMarksUnknownCodesAndTheBarcodeRegister)
{
    const int64_t r = row(inv, QStringLiteral("4600000000035"), 0, Variant(int64_t(1)), Variant::Null());
    mark(r, "sgtin", QStringLiteral("046000000000351234567890123"));
    RefreshInventoryRow(sheet.get(), r, false);
    scanner->Scan(QStringLiteral("4600000000035"));
    EXPECT_EQ(real(r), QStringLiteral("null"));
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Инвентаризация: Запрещено редактирование количества для товаров, имеющих марки.")));

    scanner->Scan(QStringLiteral("4699999999994"));
    EXPECT_EQ(sounds, 1);
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Штрих-код 4699999999994 не найден!")));

    // A code of the producers' register: asked, then added as a row without count.
    const Variant bp = value(QStringLiteral("select first 1 barcode from producers_barcodes order by barcode"));
    const QString code = bp.ToString();
    QString asked;
    int64_t added = 0;
    scanner->Settings.AddFromRef = 1;
    scanner->Confirm = [&](const QString& t) {
        asked = t;
        return 1;
    };
    scanner->RowAdded = [&](int64_t id) { added = id; };
    scanner->Scan(code);
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Товар не найден в инвентарке и приходах, но найден в справочнике")));
    ASSERT_NE(added, 0);
    EXPECT_EQ(num(QStringLiteral("select id_inventories from inventories_rows where id = :i"), {Variant(added)}), inv);
    EXPECT_EQ(value(QStringLiteral("select barcode from inventories_rows where id = :i"), {Variant(added)}).ToString(), code);
    EXPECT_FALSE(value(QStringLiteral("select name from inventories_rows where id = :i"), {Variant(added)}).IsEmptyOrNull());
    EXPECT_EQ(real(added), QStringLiteral("null"));
}

TEST_F(InventoryCountTest, MarksAreCountedOnceSplitPacksByPartsAndOnlyInThisInventory)
{
    const int64_t r = row(inv, QStringLiteral("4600000000042"), 0, Variant(int64_t(3)), Variant::Null());
    const QString gtin = QStringLiteral("04600000000042");
    const QString med = QStringLiteral("01") + gtin + QStringLiteral("21") + QStringLiteral("SERIAL0000001") + GS + QStringLiteral("17261231") + QStringLiteral("10LOT7");
    const int64_t whole = mark(r, "barcode", med);
    const int64_t split = mark(r, "sgtin", gtin + QStringLiteral("SERIAL0000002"), Variant(int64_t(3)), Variant(int64_t(10)),
                               Variant(int64_t(10)));
    const int64_t box = mark(r, "boxnumber", QStringLiteral("146000000000000024"));
    // The same mark in another inventory stays out of the search.
    const int64_t other = newInventory(QStringLiteral("СЧЕТ-другая"), "ST1", true);
    const int64_t otherRow = row(other, QStringLiteral("4600000000042"), 0, Variant(int64_t(1)), Variant::Null());
    const int64_t otherMark = mark(otherRow, "barcode", med);

    scanner->Scan(med);
    EXPECT_EQ(part(whole), QStringLiteral("1"));
    EXPECT_EQ(part(otherMark), QStringLiteral("null"));
    EXPECT_EQ(real(r), QStringLiteral("1"));
    scanner->Scan(med);
    EXPECT_EQ(real(r), QStringLiteral("1"));
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Инвентаризация: Данная марка уже введена")));
    EXPECT_EQ(events, (QStringList{QStringLiteral("InvoiceMarkInserted"), QStringLiteral("InvoiceMarkError")}));

    // A bare SGTIN (27 characters) of a split pack: one part more, the row alone.
    scanner->Scan(gtin + QStringLiteral("SERIAL0000002"));
    EXPECT_EQ(part(split), QStringLiteral("4/10"));
    EXPECT_EQ(real(r), QStringLiteral("1"));
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Ввод марки: Увеличена на 1 расфасованная марка")));

    // An 18-character box.
    scanner->Scan(QStringLiteral("146000000000000024"));
    EXPECT_EQ(part(box), QStringLiteral("1"));
    EXPECT_EQ(real(r), QStringLiteral("2"));

    scanner->Scan(gtin + QStringLiteral("SERIAL0000009"));
    EXPECT_TRUE(alerts.texts.contains(
        QStringLiteral("Инвентаризация: Марка в инвентарке не найдена! Найдите нужную позицию и внесите марку вручную.")));
}

TEST_F(InventoryCountTest, ScansFromTwoAttachmentsAddUpAndErrorsLeaveTheRow)
{
    const int64_t r = row(inv, QStringLiteral("4600000000059"), 0, Variant(int64_t(9)), Variant(int64_t(2)));
    {
        TOwnConnection other(nullptr);
        other.TR->SetParams(true, false, true);
        other.TR->StartTransaction();
        InventoryRowAddOne(r, other.TR.get());
        other.TR->Commit();
    }
    scanner->Scan(QStringLiteral("4600000000059"));
    EXPECT_EQ(real(r), QStringLiteral("4"));

    // A failing write: the alert headed "Инвентаризация" and the row as stored.
    exec(QStringLiteral("create exception e_inv_test 'нет записи'"));
    exec(QStringLiteral("create trigger t_inv_test for inventories_rows before update as begin"
                        " if (new.balance_real = 5) then exception e_inv_test; end"));
    scanner->Scan(QStringLiteral("4600000000059"));
    exec(QStringLiteral("drop trigger t_inv_test"));
    exec(QStringLiteral("drop exception e_inv_test"));
    EXPECT_EQ(real(r), QStringLiteral("4"));
    bool shown = false;
    for (const QString& t : alerts.texts) shown = shown || (t.startsWith(QStringLiteral("Инвентаризация: ")) && t.contains(QStringLiteral("нет записи")));
    EXPECT_TRUE(shown) << alerts.texts.join(QLatin1Char('\n')).toStdString();
}

TEST_F(InventoryCountTest, TypedCountsSetOrAddAndRefuseForbiddenSurplusesAndMarkedRows)
{
    const int64_t r = row(inv, QStringLiteral("4600000000066"), 0, Variant(int64_t(9)), Variant(int64_t(5)));
    ASSERT_TRUE(sheet->Locate(QStringLiteral("ID"), Variant(r)));
    EXPECT_TRUE(scanner->EnterCount(ParseInventoryQuantity(QStringLiteral("2")), true));  // "Доп-но": 5 + 2
    EXPECT_EQ(real(r), QStringLiteral("7"));
    EXPECT_TRUE(scanner->EnterCount(ParseInventoryQuantity(QStringLiteral("1 1/2")), false));
    EXPECT_EQ(real(r), QStringLiteral("3/2"));
    EXPECT_TRUE(scanner->EnterCount(ParseInventoryQuantity(QStringLiteral("10")), false));  // a surplus sounds
    EXPECT_EQ(sounds, 1);
    EXPECT_EQ(real(r), QStringLiteral("10"));
    scanner->Settings.SoundIndex = 2;
    EXPECT_FALSE(scanner->EnterCount(ParseInventoryQuantity(QStringLiteral("12")), false));
    EXPECT_EQ(real(r), QStringLiteral("10"));
    mark(r, "sgtin", QStringLiteral("046000000000661234567890123"));
    RefreshInventoryRow(sheet.get(), r, false);
    EXPECT_FALSE(scanner->EnterCount(ParseInventoryQuantity(QStringLiteral("1")), false));
    EXPECT_EQ(real(r), QStringLiteral("10"));
}

// Two workstations on one sheet: this window read a row, then the other
// workstation (its own attachment) stored another count. Every write that
// replaces what this window read of the row is refused with the message the
// invoices give and stores nothing; the other workstation's count stays.
TEST_F(InventoryCountTest, AWriteOverAnotherWorkstationsCountIsRefusedAndNothingIsLost)
{
    const int64_t r = row(inv, QStringLiteral("4600000000097"), 0, Variant(int64_t(9)), Variant(int64_t(3)));
    // A row of marks apart: a counted quantity is not typed into a row with marks.
    const int64_t rm = row(inv, QStringLiteral("4600000000110"), 0, Variant(int64_t(9)), Variant(int64_t(0)));
    const int64_t m = mark(rm, "sgtin", QStringLiteral("046000000000971234567890123"), Variant(int64_t(0)));
    scanner->Stamp = num(QStringLiteral("select sid from inventories where id = :id"), {Variant(inv)});
    const TInventorySheetRef sheetRef{inv, scanner->Stamp};
    auto otherWorkstation = [](const QString& Sql, const TVariantDynArray& V) {
        TOwnConnection other(nullptr);
        other.TR->SetParams(true, false, true);
        other.TR->StartTransaction();
        TFbQuery q(nullptr, other.TR.get());
        q.SetSQL(Sql);
        for (int i = 0; i < int(V.size()); ++i) q.SetParam(i, V[size_t(i)]);
        q.ExecQuery();
        other.TR->Commit();
    };
    auto marksList = [&] {
        auto l = std::make_unique<TClientDataSet>();
        DM()->Statements().ReadQuery(l.get(), InventoryMarksSQL(false, false), {Variant(rm)});
        return l;
    };
    auto refused = [](const std::function<void()>& Write) {
        try {
            Write();
        } catch (const EDocChangedElsewhere& e) {
            return e.Message();
        }
        return QString();
    };
    auto list = marksList();
    const struct {
        const char* Name;
        std::function<void()> Write;
    } writes[] = {
        {"typed count", [&] { scanner->EnterCount(TRational(1), false); }},
        {"typed addition", [&] { scanner->EnterCount(TRational(1), true); }},
        {"row parameter", [&] {
             InventoryRowSetParam(sheetRef, {"inventories_rows", r, sheet->FieldByName(QStringLiteral("SID"))->AsLargeInt(), QStringLiteral("Товар")},
                                  InventoryRowParamFor(QStringLiteral("SERIA")), Variant(QStringLiteral("С-1")));
         }},
        {"mark's part", [&] {
             TInventoryMarkEntry e(rm, list.get());
             e.Sheet = sheetRef;
             e.SetCountedPart(TRational(1));
         }},
        {"row deleted", [&] { DeleteInventoryRow(sheetRef, r, sheet->FieldByName(QStringLiteral("SID"))->AsLargeInt(), QStringLiteral("Товар")); }},
    };
    for (const auto& w : writes) {
        ASSERT_TRUE(sheet->Locate(QStringLiteral("ID"), Variant(r)));
        // The other workstation types 2 into the row and counts the mark whole.
        otherWorkstation(QStringLiteral("update inventories_rows set balance_real = ?, seria = null where id = ?"), {Variant(int64_t(2)), Variant(r)});
        otherWorkstation(QStringLiteral("update inventories_marks set balance_real_part = 1 where id = ?"), {Variant(m)});
        const QString text = refused(w.Write);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Документ изменён на другом рабочем месте после того, как вы его открыли: инвентарная ведомость «СЧЕТ-")))
            << w.Name << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Ваше изменение не записано"))) << w.Name;
        EXPECT_EQ(real(r), QStringLiteral("2")) << w.Name;
        EXPECT_EQ(part(m), QStringLiteral("1")) << w.Name;
        EXPECT_TRUE(value(QStringLiteral("select seria from inventories_rows where id = :id"), {Variant(r)}).IsEmptyOrNull()) << w.Name;
        // The row and the list read again: the same write goes through.
        RefreshInventoryRow(sheet.get(), r, false);
        list = marksList();
        EXPECT_EQ(refused(w.Write), QString()) << w.Name;
        if (num(QStringLiteral("select count(*) from inventories_rows where id = :id"), {Variant(r)}) == 0) break;
    }
    EXPECT_EQ(num(QStringLiteral("select count(*) from inventories_rows where id = :id"), {Variant(r)}), 0);

    // Scans add up from every workstation (no row stamp), but not once the
    // header changed elsewhere: the other workstation closed the inventory.
    const int64_t s = row(inv, QStringLiteral("4600000000103"), 0, Variant(int64_t(9)), Variant(int64_t(1)));
    otherWorkstation(QStringLiteral("update inventories_rows set balance_real = 4 where id = ?"), {Variant(s)});
    scanner->Scan(QStringLiteral("4600000000103"));
    EXPECT_EQ(real(s), QStringLiteral("5"));
    otherWorkstation(QStringLiteral("update inventories set doc_status = 1 where id = ?"), {Variant(inv)});
    int64_t reloaded = -1;
    scanner->Refused = [&](int64_t Row) { reloaded = Row; };
    scanner->Scan(QStringLiteral("4600000000103"));
    EXPECT_EQ(real(s), QStringLiteral("5"));
    EXPECT_EQ(reloaded, s);
    bool shown = false;
    for (const QString& t : alerts.texts)
        shown = shown || t.startsWith(QStringLiteral("Инвентаризация: Документ изменён на другом рабочем месте после того, как вы его открыли"));
    EXPECT_TRUE(shown) << alerts.texts.join(QLatin1Char('\n')).toStdString();
}

TEST(InventoryCodes, QuantityTextsAndSounds)
{
    for (const char* ok : {"2", "1,5", "1.5", "1/2", "1 1/2", "3:4", " 7 "})
        EXPECT_NO_THROW(ParseInventoryQuantity(QString::fromLatin1(ok))) << ok;
    for (const char* bad : {"", "abc", "1,5,5", "1/0", "2x"}) {
        try {
            ParseInventoryQuantity(QString::fromLatin1(bad));
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("не является числом"))) << bad;
        }
    }
    EXPECT_TRUE(ParseInventoryQuantity(QStringLiteral("1,5")) == TRational(3, 2));
    // 1000 Hz for 250 ms: 22050 samples a second, 16 bits each, after the 44-byte header.
    const QByteArray wav = InventoryToneWav(1000, 250);
    EXPECT_TRUE(wav.startsWith("RIFF"));
    EXPECT_EQ(wav.size(), 44 + 5512 * 2);
    EXPECT_EQ(InventoryMessageSoundName(2), QStringLiteral("dialog-error"));
    EXPECT_TRUE(InventoryMessageSoundName(0).isEmpty());
}
