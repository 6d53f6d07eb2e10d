// Batch details of the incoming invoice rows on the demo shop: certifiers by
// their numbers' templates, repeating the last posted row's certifier, the
// row reactions of the producer's price, sorting and the bulk price commands.
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"

#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceSmallDialogs.h"
#include "gridviews/ZnDBGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

namespace {

// Sets one key of the "common" section for the length of a scope. The destructor writes an empty
// string and not the value that was there before, so after the scope the key reads as empty.
class CommonSetting {
public:
    CommonSetting(TDM* DM, const char* Key, const QString& Value) : m_dm(DM), m_key(QString::fromLatin1(Key))
    {
        m_dm->FIni()->WriteString(QStringLiteral("common"), m_key, Value);
    }
    ~CommonSetting() { m_dm->FIni()->WriteString(QStringLiteral("common"), m_key, QString()); }

private:
    // Not owned; it must outlive the object, because the destructor writes through it.
    TDM* m_dm;
    QString m_key;
};

// Walks the rows from the first and stops on the first match, leaving the cursor there, so the
// caller's next read or Edit applies to that row. When nothing matches, the cursor is left at the
// end of the set.
bool locateSeria(TDataSet& T, const char* Seria)
{
    for (T.First(); !T.Eof(); T.Next())
        if (T.FieldByName(QStringLiteral("SERIA"))->AsString() == QLatin1String(Seria)) return true;
    return false;
}

}  // namespace

// The bulk command runs twice over the same rows, first keeping the filled certifiers and then
// clearing them. The last part depends on PostRow remembering the certifier of the row it posts.
TEST_F(InInvoiceFormTest, CertifiersAreFoundByTheTemplatesOfTheRowsNumbers)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->SetActiveID(Id(QStringLiteral("select min(id) from in_invoices where number_doc = 2")));
    ASSERT_TRUE(f->IsOpened());
    TDataSet& ds = f->Doc().TaThis;
    const int64_t rostest = Id(QStringLiteral("select id from certifiers where name = 'Ростест-Москва'"));
    const int64_t pharm = Id(QStringLiteral("select id from certifiers where name = 'Фармсертификат'"));
    // A missing certifier would give 0, and a comparison with 0 would also pass for rows where
    // nothing was found.
    ASSERT_TRUE(rostest && pharm);
    // A row whose certifier is already set, against its number's template.
    ASSERT_TRUE(locateSeria(ds, "120611"));
    ds.Edit();
    // Chosen to disagree with the template: this row's number leads to the other certifier, as the
    // second run shows. If they agreed, a kept value could not be told from a found one.
    f->Doc().SetRecordIDCertif(pharm);
    f->Doc().PostRow();

    bool clear = false;
    // Answers the confirmation window. The variable is captured by reference, so changing it later
    // changes the clearing option without a new hook.
    f->ExecConfirmVarSert = [&clear](TConfirmVarSertForm& D) {
        D.CheckSertif->setChecked(true);
        D.CheckAnalize->setChecked(true);
        D.CheckClearFields->setChecked(clear);
        return true;
    };
    // Reads a field of the row with the given series and leaves the cursor on that row; the name
    // check after AZ1102 relies on this. It uses EXPECT because gtest's ASSERT cannot be used in a
    // function that returns a value.
    const auto body = [&](const char* Seria, const char* Field) {
        EXPECT_TRUE(locateSeria(ds, Seria)) << Seria;
        return ds.FieldByName(QLatin1String(Field))->AsLargeInt();
    };
    f->SpButtonSetSertifNameClick();
    EXPECT_EQ(body("120611", "ID_CERTIFIERS"), pharm);  // filled fields stay
    EXPECT_EQ(body("NM7734", "ID_CERTIFIERS"), pharm);
    EXPECT_EQ(body("AZ1102", "ID_CERTIFIERS"), rostest);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME_CERTIFIERS"))->AsString(), QStringLiteral("Ростест-Москва"));
    EXPECT_EQ(body("AZ1102", "ID_CERTIFIERS_ANALIZE"), pharm);
    EXPECT_EQ(body("EN0023", "ID_CERTIFIERS"), 0);  // no number, no body
    EXPECT_TRUE(f->DocIsChanged());

    // Now the filled fields are emptied first, so the template decides for 120611 as well and
    // replaces the certifier set by hand.
    clear = true;
    f->SpButtonSetSertifNameClick();
    EXPECT_EQ(body("120611", "ID_CERTIFIERS"), rostest);

    // "Повторить" on the certifier's name takes the last posted row's.
    ASSERT_TRUE(locateSeria(ds, "NM7734"));
    ds.Edit();
    f->Doc().SetRecordIDCertif(pharm);
    f->Doc().PostRow();
    // Posting the row is what records its certifier for the repeat command.
    EXPECT_EQ(f->LastSertif, pharm);
    ASSERT_TRUE(locateSeria(ds, "EN0023"));
    // The repeat command works on the selected column, so the certifier's name has to be selected
    // first. It puts the row into edit and posts it by itself, which is why the set is expected
    // back in browse.
    f->Grid->SetSelectedIndex(f->Grid->Columns().ColumnByFieldName(QStringLiteral("NAME_CERTIFIERS"))->Index());
    f->NRetryClick();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID_CERTIFIERS"))->AsLargeInt(), pharm);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME_CERTIFIERS"))->AsString(), QStringLiteral("Фармсертификат"));
    f->SetDocIsChanged(false);
}

TEST_F(InInvoiceFormTest, ProducersPriceGivesAnEmptyPurchasePriceAndBulkCommandsSetPrices)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->SetActiveID(Id(QStringLiteral("select min(id) from in_invoices where number_doc = 1")));
    ASSERT_TRUE(f->IsOpened());
    TDataSet& ds = f->Doc().TaThis;
    auto F = [&ds](const char* n) { return ds.FieldByName(QLatin1String(n)); };
    {
        // Both settings last only until the end of this block, so the bulk commands below run
        // without them.
        CommonSetting equal(dm(), "EqualCens", QStringLiteral("1"));
        CommonSetting percent(dm(), "EqualCensPercent", QStringLiteral("10"));
        ds.First();
        ds.Edit();
        // The purchase price is emptied first, because the producer's price fills it only when it
        // is empty.
        F("PRICE")->SetAsCurrency(Currency());
        F("PRICE_FIRST")->SetAsCurrency(Currency::FromDouble(22));
        // 22 with 10 percent taken back out: 22 / 1.10 = 20.
        EXPECT_EQ(F("PRICE")->AsCurrency(), Currency::FromDouble(20));
        // A purchase price already there stays.
        F("PRICE_FIRST")->SetAsCurrency(Currency::FromDouble(33));
        // A recalculation would have given 33 / 1.10 = 30.
        EXPECT_EQ(F("PRICE")->AsCurrency(), Currency::FromDouble(20));
        f->Doc().PostRow();
    }

    // "Цены произв.": the registered price, else the one of the register's invoice, else 0.
    const Currency reg[] = {Currency::FromDouble(15.5), Currency(), Currency()};
    // Paired with the array above by row: 15.5 wins over 9, the second row has only 11.25, and the
    // third has neither and gets 0.
    const Currency rp[] = {Currency::FromDouble(9), Currency::FromDouble(11.25), Currency()};
    int i = 0;
    for (ds.First(); !ds.Eof() && i < 3; ds.Next(), ++i) {
        ds.Edit();
        F("PRICE_REGISTRY")->SetAsCurrency(reg[i]);
        F("PRICE_RP")->SetAsCurrency(rp[i]);
        f->Doc().PostRow();
    }
    f->SpButtonSetReestrCensClick();
    const Currency expected[] = {Currency::FromDouble(15.5), Currency::FromDouble(11.25), Currency()};
    i = 0;
    for (ds.First(); !ds.Eof() && i < 3; ds.Next(), ++i) EXPECT_EQ(F("PRICE_FIRST")->AsCurrency(), expected[i]) << i;

    // "Закуп.цены": the purchase price back from the sale price, rounded as asked; -100 gives 0.
    double percent = 25;
    // Answers the markup window. The percent is captured by reference, so the second run needs
    // only a new value; rounding 1 means one decimal, matching the -1 given to znRoundTo below.
    f->ExecZakupNac = [&percent](TGetZakupNacForm& D) {
        D.EditPercent->setValue(percent);
        D.EditRound->setValue(1);
        D.EditCenaType->setCurrentIndex(0);
        return true;
    };
    f->NacenkaZakupButtonClick();
    for (ds.First(); !ds.Eof(); ds.Next())
        EXPECT_EQ(F("PRICE")->AsCurrency(), Currency::FromDouble(znRoundTo(F("PRICE_OUT")->AsCurrency().ToDouble() / 1.25, -1)));
    // At -100 the divisor 1 + percent / 100 becomes 0, so the command has to give 0 instead of
    // dividing.
    percent = -100;
    f->NacenkaZakupButtonClick();
    ds.First();
    EXPECT_EQ(F("PRICE")->AsCurrency(), Currency());
    f->SetDocIsChanged(false);
}

TEST_F(InInvoiceFormTest, RowsSortByBoxThenNameAndKeepTheOrderOnReopening)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    const int64_t id = Id(QStringLiteral("select min(id) from in_invoices where number_doc = 1"));
    f->SetActiveID(id);
    ASSERT_TRUE(f->IsOpened());
    TClientDataSet& ds = f->Doc().TaThis;
    // Two boxes: the second half of the rows in box "1", the first half in "2".
    const int n = ds.RecordCount();
    // At least two rows in each box, so the order by name inside a box is checked too.
    ASSERT_GE(n, 4);
    int i = 0;
    // The boxes are given against the wanted order: of five rows, the first two get "2" and the
    // other three "1", so sorting has to move rows. This is done before the sort by box is on, as
    // otherwise a posted row could change its place under the loop.
    for (ds.First(); !ds.Eof(); ds.Next(), ++i) {
        ds.Edit();
        ds.FieldByName(QStringLiteral("BOX"))->SetAsString(i < n / 2 ? QStringLiteral("2") : QStringLiteral("1"));
        f->Doc().PostRow();
    }
    f->SetSortedIndex(5);
    QStringList seen;
    for (ds.First(); !ds.Eof(); ds.Next())
        seen << ds.FieldByName(QStringLiteral("BOX"))->AsString() + QLatin1Char('|') + ds.FieldByName(QStringLiteral("NAME"))->AsString();
    // Box and name are joined into one string per row, so a plain string sort gives the expected
    // order by box and then by name.
    QStringList sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(seen, sorted);
    EXPECT_TRUE(seen.first().startsWith(QLatin1Char('1')));

    f->SetDocIsChanged(false);
    // The same invoice is loaded again into the same data set, so the reference stays usable and
    // the sort order must survive the reload.
    f->SetActiveID(id);
    ASSERT_TRUE(f->IsOpened());
    EXPECT_EQ(ds.IndexFieldNames(), QStringLiteral("BOX;NAME"));
    f->SetSortedIndex(0);
    EXPECT_TRUE(ds.IndexFieldNames().isEmpty());
}

// The goods are inserted without any batch, so a certifier in their new row can come only from the
// last posted row.
TEST_F(InInvoiceFormTest, NewRowOfGoodsWithoutBatchesTakesTheCheckedLastValues)
{
    Exec(QStringLiteral("insert into goods (code, name, name_norm, nds, dnmr, units) values "
                        "('NEW01', 'Новинка', 'НОВИНКА', 10, 1, 'уп.')"));
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    ASSERT_TRUE(f->NewInvoice());
    TDataSet& ds = f->Doc().TaThis;
    const int64_t pharm = Id(QStringLiteral("select id from certifiers where name = 'Фармсертификат'"));
    f->SetIDGoods(Goods("0101001"));
    ds.Edit();
    f->Doc().SetRecordIDCertif(pharm);
    f->Doc().PostRow();
    ASSERT_EQ(f->LastSertif, pharm);

    // The check is also kept in the ini file, under a key named differently from the action.
    f->Action("NInsSertif")->setChecked(true);
    f->SetIDGoods(Goods("NEW01"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID_CERTIFIERS"))->AsLargeInt(), pharm);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME_CERTIFIERS"))->AsString(), QStringLiteral("Фармсертификат"));
    EXPECT_TRUE(AppIniFile()->ReadBool(QStringLiteral("TInInvoiceForm"), QStringLiteral("CheckInsSertif"), false));
    // The same goods again with only the check changed, so the certifier's absence is due to the
    // check alone.
    f->Action("NInsSertif")->setChecked(false);
    f->SetIDGoods(Goods("NEW01"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID_CERTIFIERS"))->AsLargeInt(), 0);
    f->SetDocIsChanged(false);
}
