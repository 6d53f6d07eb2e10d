// Moving a row of an outgoing invoice onto another batch of its goods: the
// whole row, or the part the batch's balance covers in a copy of the row,
// what the save writes, and the refusals that leave the row as it was.
#include "docs_common/dbtests/DocsDbFixture.h"
#include "datamodule/Balances.h"
#include "db/demo/DemoData.h"
#include "docs_out/OutInvoiceDocument.h"
#include "settings/MyDBIniFile.h"

class OutInvoiceJoinCardDbTest : public DocsDmTest {
public:
    static void SetUpTestSuite()
    {
        DocsDmTest::SetUpTestSuite();
        FillDemoShop(DB());
    }

protected:
    static int64_t value(const QString& sql, const TVariantDynArray& v = {}) { return DM()->Statements().QueryValue(sql, v).ToInt64(); }
    // The two batches of the first goods the sales floor received twice, in the order received.
    void SetUp() override
    {
        const TVariantDynArray rows = DM()->Statements().QueryValuesRows(
            QStringLiteral("select r.id from in_invoices_rows r join in_invoices h on h.id = r.id_in_invoices "
                           "join orgs s on s.id = h.id_storage and s.code = 'ST1' where r.id_goods = (select first 1 x.id_goods "
                           "from in_invoices_rows x group by x.id_goods having count(*) > 1 order by x.id_goods) order by r.id"),
            {});
        ASSERT_GE(rows.size(), 2u);
        first = rows[0].ToInt64();
        second = rows[1].ToInt64();
    }
    std::unique_ptr<TOutInvoiceDocument> newDoc()
    {
        TOutInvoiceHost h;
        h.Ask = [](const QString&) { return true; };
        h.HasRight = [this](const QString& k) { return !denied.contains(k); };
        h.IsAdmin = [] { return true; };
        h.Alert = [this](const QString& t, const QString&) { alerts << t; };
        auto d = std::make_unique<TOutInvoiceDocument>(DM(), h);
        d->Header.IdStorage = value(QStringLiteral("select id from orgs where code = 'ST1'"));
        d->Header.IdDocReasons = value(QStringLiteral("select id from doc_reasons where code = 'OUT'"));
        if (d->OpenInvoice(0, -1)) d->Header.IdOrgs = value(QStringLiteral("select id from orgs where code = 'CL1'"));
        return d;
    }
    static TRational q(TDataSet& t)
    {
        return TRational(t.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), t.FieldByName(QStringLiteral("QUANTITY_DNMR"))->AsInteger());
    }
    static int64_t field(TDataSet& t, const char* n) { return t.FieldByName(QString::fromLatin1(n))->AsLargeInt(); }
    int64_t first = 0, second = 0;
    QStringList alerts, denied;
};

TEST_F(OutInvoiceJoinCardDbTest, TheWholeRowOrThePartTheBalanceCoversMovesAndTheSaveWritesBoth)
{
    auto d = newDoc();
    ASSERT_TRUE(d->IsOpened());
    const TRational balance = GetBalances(DM()->UIBDB(), second);
    ASSERT_GT(balance, TRational(1));
    // More than the second batch holds, at a price of the user's.
    const TRational need = balance + TRational(5, 2);
    ASSERT_TRUE(d->AddIDInInvoicesRows(first, need, Currency::FromInt(50)));

    // "Все требуемое кол-во": the row itself moves, with its quantity and price, and takes the batch's card.
    ASSERT_TRUE(d->JoinOtherCard(second, balance, 0, false)) << d->MSGResult.toStdString();
    TClientDataSet& t = d->TaThis;
    ASSERT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(field(t, "ID_IN_INVOICES_ROWS"), second);
    EXPECT_EQ(field(t, "ID_CARDS"), value(QStringLiteral("select id_cards from in_invoices_rows where id = :id"), {Variant(second)}));
    EXPECT_EQ(t.FieldByName(QStringLiteral("SERIA"))->AsString(),
              DM()->Statements().QueryValue(QStringLiteral("select c.seria from in_invoices_rows r join cards c on c.id = r.id_cards "
                                                           "where r.id = :id"), {Variant(second)}).ToString());
    EXPECT_EQ(q(t), need);
    EXPECT_EQ(t.FieldByName(QStringLiteral("PRICE"))->AsCurrency(), Currency::FromInt(50));
    EXPECT_EQ(TRational(field(t, "BALANCE_CARDS"), t.FieldByName(QStringLiteral("BALANCE_CARDS_DNMR"))->AsInteger()), balance);
    // Moving it where it already is.
    EXPECT_FALSE(d->JoinOtherCard(second, balance, 0, false));
    EXPECT_EQ(d->MSGResult, QStringLiteral("Уже связано с данной карточкой"));

    // "Не более, чем есть в остатке" back and forth: the row keeps the rest, a copy takes what the batch gives.
    ASSERT_TRUE(d->JoinOtherCard(first, GetBalances(DM()->UIBDB(), first), 0, true));
    ASSERT_EQ(t.RecordCount(), 1);  // the first batch holds enough
    ASSERT_TRUE(d->JoinOtherCard(second, balance, 0, true));
    ASSERT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(field(t, "ID_IN_INVOICES_ROWS"), second);
    EXPECT_EQ(q(t), balance);
    EXPECT_EQ(t.FieldByName(QStringLiteral("SUMMARY"))->AsCurrency(), OutRowSums(Currency::FromInt(50), balance, field(t, "NDS")).Summary);
    const int64_t copy = field(t, "IDPRIMARY");
    ASSERT_TRUE(t.Locate(QStringLiteral("ID_IN_INVOICES_ROWS"), Variant(first)));
    EXPECT_NE(field(t, "IDPRIMARY"), copy);
    EXPECT_EQ(q(t), TRational(5, 2));
    EXPECT_EQ(t.FieldByName(QStringLiteral("SUMMARY"))->AsCurrency(),
              OutRowSums(Currency::FromInt(50), TRational(5, 2), field(t, "NDS")).Summary);
    // The rest again: the copy already takes the whole balance of the second batch.
    EXPECT_FALSE(d->JoinOtherCard(second, balance, 0, true));
    EXPECT_EQ(d->MSGResult, QStringLiteral("На выбранной карточке нет остатка"));
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(d->Totals().Units, need);

    ASSERT_TRUE(d->SaveInvoice()) << d->MSGResult.toStdString();
    const TVariantDynArray stored = DM()->Statements().QueryValuesRows(
        QStringLiteral("select id_in_invoices_rows || ':' || quantity || '/' || quantity_dnmr || ':' || price from out_invoices_rows "
                       "where id_out_invoices = :id order by id_in_invoices_rows"),
        {Variant(d->ActiveID())});
    ASSERT_EQ(stored.size(), 2u);
    const TRational rest(5, 2);
    EXPECT_EQ(stored[0].ToString(), QStringLiteral("%1:%2/%3:50.0000").arg(first).arg(rest.Numerator).arg(rest.Denominator));
    EXPECT_EQ(stored[1].ToString(),
              QStringLiteral("%1:%2/%3:50.0000").arg(second).arg(balance.Numerator).arg(balance.Denominator));
}

TEST_F(OutInvoiceJoinCardDbTest, RefusalsLeaveTheRowAsItWas)
{
    auto d = newDoc();
    ASSERT_TRUE(d->IsOpened());
    ASSERT_TRUE(d->AddIDInInvoicesRows(first, TRational(2), Currency::FromInt(50)));
    ASSERT_TRUE(d->SaveInvoice()) << d->MSGResult.toStdString();
    TClientDataSet& t = d->TaThis;
    t.First();
    const int64_t stored = field(t, "ID");
    ASSERT_NE(stored, 0);
    auto unchanged = [&] {
        EXPECT_EQ(t.RecordCount(), 1);
        EXPECT_EQ(field(t, "ID_IN_INVOICES_ROWS"), first);
        EXPECT_EQ(q(t), TRational(2));
    };
    // A batch received from this very row (a return of it, say).
    EXPECT_FALSE(d->JoinOtherCard(second, TRational(10), stored, false));
    EXPECT_EQ(d->MSGResult, QStringLiteral("Нельзя привязать к карточке, поступившей с этого же расхода"));
    unchanged();
    // Without the right to change the rows.
    denied << QStringLiteral("OPER:OUT_INVOICES:EDIT:BODY");
    EXPECT_FALSE(d->JoinOtherCard(second, TRational(10), 0, false));
    EXPECT_EQ(d->MSGResult, QStringLiteral("Нельзя редактировать состав документа данному пользователю"));
    unchanged();
    denied.clear();
    // Another row already writes off the batch and a batch may be taken once: the card check warns.
    DM()->Ini()->WriteString(QStringLiteral("common"), QStringLiteral("NotDoubleKartInNakl"), QStringLiteral("1"));
    ASSERT_TRUE(d->AddIDInInvoicesRows(second, TRational(1), Currency::FromInt(50)));
    ASSERT_TRUE(t.Locate(QStringLiteral("ID"), Variant(stored)));
    alerts.clear();
    EXPECT_FALSE(d->JoinOtherCard(second, TRational(10), 0, false));
    DM()->Ini()->WriteString(QStringLiteral("common"), QStringLiteral("NotDoubleKartInNakl"), QStringLiteral("0"));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Нельзя выбирать два раза одну карточку")));
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(field(t, "ID_IN_INVOICES_ROWS"), first);
    EXPECT_EQ(q(t), TRational(2));
    ASSERT_TRUE(t.Locate(QStringLiteral("ID_IN_INVOICES_ROWS"), Variant(second)));
    d->DelRecord();
    ASSERT_TRUE(t.Locate(QStringLiteral("ID"), Variant(stored)));

    // Negative balances forbidden: more than the batch holds, wholly or in part.
    const TRational balance = GetBalances(DM()->UIBDB(), second);
    DM()->Ini()->SetCannotMinusOstat(true);
    EXPECT_FALSE(d->JoinOtherCard(second, TRational(1), 0, false));
    EXPECT_EQ(d->MSGResult, QStringLiteral("Запрещены отрицательные остатки!"));
    DM()->Ini()->SetCannotMinusOstat(false);
    unchanged();
    // A batch received with a reason banned from shipping: the row takes it back, and no copy stays.
    const QString reason = DM()->Statements().QueryValue(
        QStringLiteral("select d.code from in_invoices_rows r join in_invoices h on h.id = r.id_in_invoices "
                       "join doc_reasons d on d.id = h.id_doc_reasons where r.id = :id"), {Variant(second)}).ToString();
    ASSERT_FALSE(reason.isEmpty());
    DM()->Ini()->SetDisabledPROsnov(reason);
    for (bool part : {false, true}) {
        EXPECT_FALSE(d->JoinOtherCard(second, part ? TRational(1) : balance, 0, part));
        EXPECT_EQ(d->MSGResult, QStringLiteral("Товар с данным основанием запрещен к отгрузке"));
        unchanged();
        EXPECT_EQ(field(t, "ID"), stored);
    }
    DM()->Ini()->SetDisabledPROsnov(QString());
}
