// The payment bar on the demo shop: the percents each button gives, the
// guard, the reasons and sections, the repricing beside SetRecordPrice, the
// manual markups and discounts, and the division of a receipt paid short.
#include "cash/CashModel.h"
#include "cash/dbtests/CashTestShop.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "datamodule/LookupSql.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct PaymentDialogs : ICashDialogs {
    QStringList Alerts;
    void Alert(TKind, const QString& Msg, const QString&, int) override { Alerts << Msg; }
    bool Confirm(const QString&) override { return true; }
    bool Saw(const QString& part) const
    {
        for (const QString& a : Alerts)
            if (a.contains(part))
                return true;
        return false;
    }
};

class PaymentsTest : public CashShopTest {
protected:
    void SetUp() override
    {
        // The shared settings are put back as they were after each test.
        saved.Save(DB());
        ini = std::make_unique<TMyDBIniFile>(DB());
        local = std::make_unique<TAppIniFile>(dir.filePath("orvcash.ini"));
        local->SetCurrentStorage(LkInt64(LkValue(DB(), nullptr, QStringLiteral("select id from orgs where code = 'ST1'"))));
        model = NewTestCashModel(DB(), ini.get(), local.get(), &dialogs, dir);
    }
    void TearDown() override
    {
        model.reset();
        ini.reset();
        saved.Restore(DB());
    }
    // A row without a batch: base price, supplier price, quantity.
    void addRow(double PriceOut, int64_t Quantity, double PriceSup = 0, int Dnmr = 1, const char* Code = "100")
    {
        TClientDataSet& t = model->TaThis;
        model->DisableBeforePost();
        t.Append();
        t.FieldByName(QStringLiteral("CODE"))->SetValue(QString::fromLatin1(Code));
        t.FieldByName(QStringLiteral("NAME"))->SetValue(QStringLiteral("Товар"));
        t.FieldByName(QStringLiteral("PRICE_OUT"))->SetValue(Currency::FromDouble(PriceOut));
        t.FieldByName(QStringLiteral("PRICE"))->SetValue(Currency::FromDouble(PriceOut));
        t.FieldByName(QStringLiteral("PRICE_SUP"))->SetValue(Currency::FromDouble(PriceSup));
        t.FieldByName(QStringLiteral("QUANTITY"))->SetValue(Variant(Quantity));
        t.FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetValue(Variant(Dnmr));
        t.Post();
        model->EnableBeforePost();
    }
    double price(int Row)
    {
        model->TaThis.SetRecNo(Row);
        return model->TaThis.FieldByName(QStringLiteral("PRICE"))->Value().ToCurrency().ToDouble();
    }
    static int64_t reason(const char* Code)
    {
        return LkInt64(LkValue(DB(), nullptr, QStringLiteral("select id from doc_reasons where code = :c"),
                               {{QStringLiteral("c"), QString::fromLatin1(Code)}}));
    }
    static int64_t clientCC1() { return LkInt64(LkValue(DB(), nullptr, QStringLiteral("select id from orgs where code = 'CC1'"))); }

    QTemporaryDir dir;
    PaymentDialogs dialogs;
    std::unique_ptr<TMyDBIniFile> ini;
    std::unique_ptr<TAppIniFile> local;
    std::unique_ptr<TCashModel> model;
    TSavedSharedSettings saved;
};

}  // namespace

// The percent each modifier gives against a base discount of 3 %
// (expected values: Python decimal, add = -(3 + p), combine = -max(3, p)).
TEST_F(PaymentsTest, ModifierPercentsAddCombineAndTimeWindows)
{
    ini->SetMainDiscountPercent(3);
    ini->SetDocReasonPercent(QStringLiteral("Pension"), QString(), 5);
    ini->SetDocReasonPercent(QStringLiteral("VIP"), QString(), 2);
    ini->SetDocReasonFor(QStringLiteral("Pension"), QString(), reason("CASH"));
    addRow(100, 1);
    struct Case {
        TCashButton Button;
        bool PensionAdd;
        double Expected;
    } cases[] = {{cbPension, true, -8}, {cbPension, false, -5}, {cbVip, false, -3}, {cbPreq, false, 0}, {cbDiskont, false, -5}};
    for (const Case& c : cases) {
        ini->SetCheckSkidkiPensionAdd(c.PensionAdd);
        if (model->ButtonChecked(c.Button))
            model->ActionDiskontExecute(c.Button);
        model->ActionDiskontExecute(c.Button);
        EXPECT_TRUE(model->ButtonChecked(c.Button)) << CashButtonCaption(c.Button).toStdString();
        EXPECT_EQ(model->ActiveNakladNacenka, c.Expected) << CashButtonCaption(c.Button).toStdString();
        EXPECT_NEAR(price(1), 100 + c.Expected, 1e-9) << CashButtonCaption(c.Button).toStdString();
        model->ActionDiskontExecute(c.Button);  // off again: back to the base discount
        EXPECT_EQ(model->ActiveNakladNacenka, -3);
    }
    // "VIP" outside its hours: 0 %, not the base discount, and the warning.
    ini->SetTimeMinDiscountFor(QStringLiteral("VIP"), EncodeTime(18, 0, 0, 0));
    model->ActionDiskontExecute(cbVip);
    EXPECT_EQ(model->ActiveNakladNacenka, 0);
    EXPECT_TRUE(dialogs.Saw(QStringLiteral("Скидки для VIP отключены в это время")));
    EXPECT_EQ(price(1), 100);
}

TEST_F(PaymentsTest, AccumulativeCardReadsItsPercentAsANumber)
{
    const int64_t cc1 = clientCC1();
    LkExec(DB(), nullptr, QStringLiteral("update orgs_cash_discounts set discount_percent = 2.5 where id = :id"),
           {{QStringLiteral("id"), Variant(cc1)}});
    addRow(200, 1);
    // No client: the search is asked; the chosen card's client comes back.
    int asked = 0;
    model->ChooseDiscountClient = [&](int64_t& ID, QString& Barcode) {
        ++asked;
        ID = cc1;
        Barcode = QStringLiteral("2900000000017");
        return true;
    };
    model->ActionDiskontExecute(cbDiskont1);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(model->Diskont1);
    EXPECT_EQ(model->ClientID, cc1);
    EXPECT_EQ(model->AddInfo, QStringLiteral("2900000000017"));
    EXPECT_EQ(model->ActiveNakladNacenka, -2.5);
    EXPECT_EQ(price(1), 195);
    // A margin percent only: the ordinary percent stays the base one.
    LkExec(DB(), nullptr,
           QStringLiteral("update orgs_cash_discounts set discount_percent = 0, mg_discount_percent = 7 where id = :id"),
           {{QStringLiteral("id"), Variant(cc1)}});
    model->ActionDiskontExecute(cbDiskont1);  // off
    model->ActionDiskontExecute(cbDiskont1);  // on: nothing else checked, so the client was cleared and is asked again
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(model->ActiveNakladNacenkaMG, -7);
    EXPECT_EQ(model->ActiveNakladNacenka, 0);
    // Chosen nobody: "Ди1" stays off.
    model->ActionDiskontExecute(cbDiskont1);
    model->ActionDiskontExecute(cbNal);
    model->ClientID = 0;
    model->ChooseDiscountClient = [](int64_t&, QString&) { return false; };
    model->ActionDiskontExecute(cbDiskont1);
    EXPECT_FALSE(model->Diskont1);
    LkExec(DB(), nullptr,
           QStringLiteral("update orgs_cash_discounts set discount_percent = 5, mg_discount_percent = 0 where id = :id"),
           {{QStringLiteral("id"), Variant(cc1)}});
}

TEST_F(PaymentsTest, RefusedGuardAndCouponChangeNothing)
{
    addRow(100, 1);
    ini->SetMinRosnSummaryForDiscount(1000);
    model->ActionDiskontExecute(cbDiskont);
    EXPECT_FALSE(model->Diskont);
    EXPECT_TRUE(dialogs.Saw(QStringLiteral("Текущими настройками запрещена скидка")));
    model->ActionDiskontExecute(cbKredit);
    EXPECT_TRUE(model->Nal);
    EXPECT_FALSE(model->Kredit);
    EXPECT_EQ(price(1), 100);
    ini->SetMinRosnSummaryForDiscount(0);
    model->FDSC_CP_ID_USED = 1;
    dialogs.Alerts.clear();
    model->ActionDiskontExecute(cbPreq);
    EXPECT_FALSE(model->Preq);
    // The coupon guard or the coupon's own refusal: either way no "Зак".
    EXPECT_FALSE(dialogs.Alerts.isEmpty());
}

TEST_F(PaymentsTest, PaymentsAreARadioGroupAndChooseTheReason)
{
    addRow(100, 1);
    EXPECT_EQ(model->GetOsnov(), reason("CASH"));
    model->ActionDiskontExecute(cbKredit);
    EXPECT_TRUE(model->Kredit);
    EXPECT_FALSE(model->Nal);
    model->ActionDiskontExecute(cbKredit);  // pressed again: stays
    EXPECT_TRUE(model->Kredit);
    EXPECT_EQ(model->GetOsnov(), reason("CASHCARD"));
    EXPECT_EQ(model->GetTypeClose(reason("CASHCARD")), tcKredit);
    EXPECT_EQ(model->GetOsnov(tcBeznal), reason("CASHBN"));
    model->AdvOsnovBN = reason("OUT");
    EXPECT_EQ(model->GetOsnov(tcBeznal), reason("OUT"));
    model->ActionDiskontExecute(cbNal);
    EXPECT_TRUE(model->Nal);
    EXPECT_FALSE(model->Kredit);
    // "Пн" has no reason for cash: it is disabled and a receipt with it is refused.
    EXPECT_FALSE(model->ButtonEnabled[cbPension]);
    EXPECT_TRUE(model->ButtonEnabled[cbDiskont]);
    model->ActionDiskontExecute(cbPension);
    EXPECT_FALSE(model->CheckModificatorsEnabled(true));
    EXPECT_TRUE(dialogs.Saw(QStringLiteral("Использование \"Пн\" сейчас невозможно.\nЧек не будет сохранен")));
    model->ActionDiskontExecute(cbPension);
    // "Ди" with "Бн": the modifier's reason for that payment; "Се" has none.
    model->ActionDiskontExecute(cbDiskont);
    model->ActionDiskontExecute(cbBeznal);
    EXPECT_EQ(model->GetOsnov(), reason("CASHBN"));
    EXPECT_FALSE(model->ButtonEnabled[cbSert]);
    // Sections: the modifier's own, else the payment's, else 1.
    EXPECT_EQ(model->GetCashSection(), 1);
    local->SetOtdelFor(QStringLiteral("Diskont"), QStringLiteral("BN"), 3);
    EXPECT_EQ(model->GetCashSection(), 3);
    local->SetOtdelFor(QStringLiteral("Diskont"), QStringLiteral("BN"), 0);
    local->SetOtdelFor(QStringLiteral("Diskont"), QString(), 2);
    EXPECT_EQ(model->GetCashSection(), 2);
    EXPECT_FALSE(model->GetIsDisabledFixOsn());
    ini->SetDisableFixDocReasonFor(QStringLiteral("Diskont"), QStringLiteral("BN"), true);
    EXPECT_TRUE(model->GetIsDisabledFixOsn());
    model->SummGroup = {{Currency::FromInt(10), Currency::FromInt(1)}, {Currency::FromInt(5), Currency::FromInt(2)}};
    EXPECT_EQ(model->GetSummGrAll(0), Currency::FromInt(15));
    EXPECT_EQ(model->GetSummGrAll(1), Currency::FromInt(3));
    EXPECT_EQ(model->GetSummGrAll(2), Currency());
}

// Where the buttons' repricing and SetRecordPrice part: a fixed sum counts
// for the buttons even in percent mode, and "Зак" turns the buttons'
// money rounding off while SetRecordPrice keeps the receipt's.
TEST_F(PaymentsTest, ButtonRepricingAndSetRecordPriceDiffer)
{
    ini->SetCheckFixedDiscounts(true);
    for (int d = 1; d <= 7; ++d)
        ini->SetFixedDiscountsDays(d, true);
    ini->SetDefaultInvoiceRound(4);  // whole roubles
    ini->SetDocReasonFor(QStringLiteral("Preq"), QString(), reason("CASH"));
    model->ReadRounding();
    struct Case {
        const char* What;
        double PriceOut, FixedPercent, FixedSum;
        TCashButton Button;
        double Buttons, SetRecordPrice;
    } cases[] = {
        {"fixed sum -7 beside -5 %", 100, -5, -7, cbNal, 93, 95},
        {"\"Зак\" on 100.70", 100.70, 0, 0, cbPreq, 100.70, 100},
    };
    for (const Case& c : cases) {
        model->TaThis.EmptyDataSet();
        addRow(c.PriceOut, 1);
        model->TaThis.Edit();
        if (c.FixedPercent != 0 || c.FixedSum != 0) {
            model->TaThis.FieldByName(QStringLiteral("FIXED_DISCOUNTS"))->SetValue(c.FixedPercent);
            model->TaThis.FieldByName(QStringLiteral("FIXED_DISCOUNTS_SUMMARY"))->SetValue(Currency::FromDouble(c.FixedSum));
        }
        model->TaThis.Post();
        if (c.Button == cbNal || !model->ButtonChecked(c.Button))
            model->ActionDiskontExecute(c.Button);
        EXPECT_NEAR(price(1), c.Buttons, 1e-9) << c.What;
        model->TaThis.Edit();
        model->SetRecordPrice();
        model->TaThis.Post();
        EXPECT_NEAR(price(1), c.SetRecordPrice, 1e-9) << c.What;
    }
}

TEST_F(PaymentsTest, ManualDiscountsBySumDialogAndHardButton)
{
    // A discount sum of 100: the first row (2 x 100, floor 70) falls by 30
    // each, leaving -40 (Python decimal: -100 - 2 x -30), which the second
    // row takes whole.
    ini->SetDiscountsPositiveNacen(true);
    ini->SetDiscountsPositiveNacenval(0);
    addRow(100, 2, 70);
    addRow(50, 1);
    model->DoNacenka(NAN, NAN, NAN, NAN, -100);
    EXPECT_EQ(price(1), 70);
    EXPECT_EQ(price(2), 10);
    EXPECT_EQ(model->ActiveNakladNacenkaWithSummary, -100);
    // "СК. %": the dialog's percent, made a discount, for both kinds of rows.
    TNaklNacParams shown;
    model->AskNacenka = [&](TNaklNacParams& P) {
        shown = P;
        P.Percent = 10;
        P.RovnParam = 0;
        return true;
    };
    model->ActionNacenkaExecute();
    EXPECT_EQ(model->ActiveNakladNacenka, -10);
    EXPECT_EQ(model->ActiveNakladNacenkaIsLiveneed, -10);
    EXPECT_EQ(price(1), 90);
    EXPECT_EQ(price(2), 45);
    // Cancelled: nothing changes.
    model->AskNacenka = [](TNaklNacParams&) { return false; };
    model->ActionNacenkaExecute();
    EXPECT_EQ(price(1), 90);
    // "-%": the demo's 10 % hard discount, refused outside its hours.
    model->DoNacenka(0, 0, NAN, NAN, NAN);
    EXPECT_EQ(price(1), 100);
    model->ActionNacDefExecute();
    EXPECT_EQ(price(2), 45);
    ini->SetTimeMinDiscountFor(QStringLiteral("DefaultSK"), EncodeTime(13, 0, 0, 0));
    model->DoNacenka(0, 0, NAN, NAN, NAN);
    model->ActionNacDefExecute();
    EXPECT_EQ(price(2), 50);
    EXPECT_TRUE(dialogs.Saw(QStringLiteral("Жесткая скидка в это время запрещена")));
}

// A receipt of 241.00 paid 85.50 by reason, 100.00 by a payment (parts from
// Python's fractions).
TEST_F(PaymentsTest, DivisionByReasonSplitsOneRowAndByPaymentAddsNone)
{
    const auto fill = [this] {
        model->TaThis.EmptyDataSet();
        addRow(10, 3, 0, 1, "A");
        addRow(100, 1, 0, 1, "B");
        addRow(55.5, 2, 0, 1, "C");
    };
    fill();
    const int64_t card = reason("CASHCARD");
    // 155.50 moves: the 100.00 row whole, one of the two 55.50 packs.
    EXPECT_EQ(model->DivideCashLeftover(Currency::FromDouble(85.5)), Currency());
    model->DivideCashWithSummary(Currency::FromDouble(85.5), card, 0);
    EXPECT_TRUE(model->FCurrDivideCash);
    TClientDataSet& t = model->TaThis;
    ASSERT_EQ(t.RecordCount(), 4);
    std::map<QString, std::vector<QString>> got;
    for (t.First(); !t.Eof(); t.Next())
        got[t.FieldByName(QStringLiteral("CODE"))->AsString()].push_back(
            t.FieldByName(QStringLiteral("QUANTITY"))->AsString() + QLatin1Char('/') +
            t.FieldByName(QStringLiteral("QUANTITY_DNMR"))->AsString() + QLatin1Char(' ') +
            t.FieldByName(QStringLiteral("CODE_DOC_REASONS"))->AsString());
    EXPECT_EQ(got[QStringLiteral("A")], (std::vector<QString>{QStringLiteral("3/1 ")}));
    EXPECT_EQ(got[QStringLiteral("B")], (std::vector<QString>{QStringLiteral("1/1 CASHCARD")}));
    EXPECT_EQ(got[QStringLiteral("C")], (std::vector<QString>{QStringLiteral("1/1 "), QStringLiteral("1/1 CASHCARD")}));
    auto groups = model->GetDocReasonGroups(false);
    EXPECT_EQ(groups->RecordCount(), 2);
    for (t.First(); !t.Eof(); t.Next()) {
        t.Edit();
        t.FieldByName(QStringLiteral("TAXTYPE"))->SetValue(1);
        t.Post();
    }
    EXPECT_EQ(model->GetDocReasonTaxGroups(true)->RecordCount(), 2);
    auto empty = model->GetDocReasonGroups(true, true);
    ASSERT_EQ(empty->RecordCount(), 1);
    EXPECT_TRUE(empty->FieldByName(QStringLiteral("id_doc_reasons"))->IsNull());

    fill();
    model->DivideCashWithSummary(Currency::FromInt(100), 0, 77);
    ASSERT_EQ(t.RecordCount(), 3);
    int paid = 0;
    for (t.First(); !t.Eof(); t.Next())
        if (LkInt64(t.FieldByName(QStringLiteral("ID_PAYMENT"))->Value()) == 77)
            ++paid;
    EXPECT_EQ(paid, 3);
    // The whole sum paid: nothing moves, earlier marks are cleared.
    model->DivideCashWithSummary(Currency::FromInt(241), card, 0);
    for (t.First(); !t.Eof(); t.Next())
        EXPECT_TRUE(t.FieldByName(QStringLiteral("ID_PAYMENT"))->IsNull());
}
