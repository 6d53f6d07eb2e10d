// Printing out of the box: on the demo shop every print command of the daily
// work (the journals of receipts and sales too) finds a variant in the catalogue and the printed form, exported to
// PDF through the report manager, shows the document's own numbers and
// Russian text (read back by pdftotext). The print dialog carries a name a
// user knows, never a class name.
#include "cash/gui/CashForm.h"
#include "cash/gui/CashReturnForm.h"
#include "cash/gui/PrihOrdForm.h"
#include "cash/gui/RosnSummaryForm.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/RussianText.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "docs_in/gui/InJournalGoodsForm.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "docs_out/gui/OutJournalGoodsForm.h"
#include "goods/gui/CardsForm.h"
#include "reports/manager/RepoManager.h"
#include "refbooks/RefElement.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/printtests/PrintTestUtils.h"
#include "settings/AppIniFile.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QThread>
#include <QToolButton>
#include <cstdio>

namespace {

using namespace printtest;

// The chooser a user would see, answered with "export" on the variant the
// demo keeps in the catalogue.
struct TPrintRun {
    QString Caption;
    QStringList Variants;
    QString Pdf;
};

class TExportChooser : public TRepoChooser {
public:
    TExportChooser(TRepoManager* M, QList<TPrintRun>& Runs) : TRepoChooser(M), m_runs(Runs) {}
    int ShowModal() override
    {
        TPrintRun& r = m_runs.back();
        r.Caption = Caption();
        for (int i = 0; i < NodeCount(); ++i) {
            r.Variants << Node(i).Text;
            if (Node(i).Text == QLatin1String("Основной") && Node(i).InCatalogue) SetSelected(i);
        }
        return 203;
    }

private:
    QList<TPrintRun>& m_runs;
};

class DemoPrintsTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    void SetUp() override
    {
        if (!HaveTool(QStringLiteral("pdftotext"))) GTEST_SKIP() << "poppler-utils are needed";
        ASSERT_TRUE(StartDemoProgram(start, program, Database()->Path()));
        main = start.MainWindow();
        ASSERT_NE(main, nullptr);
        SetRepoChooserFactory([this](TRepoManager* M) { return std::make_unique<TExportChooser>(M, runs); });
        SetRepoExportFileDialog([this](const QString&) { return runs.back().Pdf; });
    }
    // Runs a print command; the text of the PDF it made ("" when none).
    QString Print(const std::function<void()>& Command)
    {
        runs.append({QString(), QStringList(), out.filePath(QStringLiteral("%1.pdf").arg(runs.size()))});
        Command();
        const TPrintRun& r = runs.back();
        if (!QFileInfo::exists(r.Pdf)) return QString();
        return Tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), r.Pdf, QStringLiteral("-")});
    }
    static Variant Value(const QString& Sql) { return LkValue(DB(), nullptr, Sql); }
    // As the printed forms show money: two decimals after a comma.
    static QString Money(const Variant& V) { return QString::number(V.ToDouble(), 'f', 2).replace(u'.', u','); }
    QTemporaryDir program, out;
    TOrvCashStartup start;
    TMainOrvCashForm* main = nullptr;
    QList<TPrintRun> runs;
};

// The caption shows no class name.
void ExpectUserCaption(const TPrintRun& R, const QString& Expected)
{
    EXPECT_EQ(R.Caption, Expected);
    EXPECT_FALSE(QRegularExpression(QStringLiteral("^T[A-Za-z]+Form")).match(R.Caption).hasMatch()) << R.Caption.toStdString();
    EXPECT_TRUE(R.Variants.contains(QStringLiteral("Основной"))) << R.Variants.join(u'|').toStdString();
}

}  // namespace

TEST_F(DemoPrintsTest, IncomingInvoiceItsPriceRegisterAndRegistrationSheet)
{
    auto* f = dynamic_cast<TInInvoiceForm*>(main->ExecuteAction(QStringLiteral("ActionInInvoice")));
    ASSERT_NE(f, nullptr);
    const int64_t id = Value(QStringLiteral("select min(id) from in_invoices where number_doc = 2")).ToInt64();
    f->SetActiveID(id);
    ASSERT_TRUE(f->IsOpened());
    f->SetDocIsChanged(false);
    const QString number = Value(QStringLiteral("select number_doc from in_invoices where id = %1").arg(id)).ToString();
    const QString supplier =
        Value(QStringLiteral("select o.name from in_invoices i join orgs o on o.id = i.id_orgs where i.id = %1").arg(id)).ToString();
    const QString total = Money(Value(QStringLiteral("select sum(summary_price) from in_invoices_rows where id_in_invoices = %1").arg(id)));
    const QString seria = Value(QStringLiteral("select first 1 c.seria from in_invoices_rows r join cards c on c.id = r.id_cards "
                                               "where r.id_in_invoices = %1 order by r.id").arg(id)).ToString();

    QAction* naklad = f->Action(QStringLiteral("ActionPrintNaklad"));
    ASSERT_TRUE(naklad && naklad->isEnabled());
    QString text = Print([&] { naklad->trigger(); });
    ExpectUserCaption(runs.back(), QStringLiteral("Накладная"));
    EXPECT_TRUE(text.contains(QStringLiteral("Приходная накладная №"))) << text.toStdString();
    EXPECT_TRUE(text.contains(number)) << text.toStdString();
    EXPECT_TRUE(text.contains(supplier)) << text.toStdString();
    EXPECT_TRUE(text.contains(total)) << total.toStdString() << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(seria)) << text.toStdString();
    EXPECT_TRUE(text.simplified().contains(MoneyText(QString(total).replace(u',', u'.').toDouble()).simplified().left(30))) << text.toStdString();

    for (const auto& [item, title] : {std::pair{"NPrintReestr", "Реестр цен"}, std::pair{"NPrintRegister", "Лист регистрации"}}) {
        QAction* a = f->Action(QString::fromLatin1(item));
        ASSERT_TRUE(a && a->isEnabled()) << item;
        text = Print([&] { a->trigger(); });
        ExpectUserCaption(runs.back(), QString::fromUtf8(title));
        EXPECT_TRUE(text.contains(QString::fromUtf8(title))) << text.toStdString();
        EXPECT_TRUE(text.contains(number) && text.contains(supplier) && text.contains(seria)) << text.toStdString();
    }
    f->CloseInvoice(true);
}

TEST_F(DemoPrintsTest, OutgoingInvoiceAndItsCashReceiptOrder)
{
    auto* f = dynamic_cast<TOutInvoiceForm*>(main->ExecuteAction(QStringLiteral("ActionOutInvoice")));
    ASSERT_NE(f, nullptr);
    const int64_t id = Value(QStringLiteral("select id from out_invoices where number_doc = 3")).ToInt64();
    f->SetActiveID(id);
    ASSERT_TRUE(f->IsOpened());
    const QString total = Money(Value(QStringLiteral("select sum(summary_price) from out_invoices_rows where id_out_invoices = %1").arg(id)));
    const QString buyer =
        Value(QStringLiteral("select o.name from out_invoices i join orgs o on o.id = i.id_orgs where i.id = %1").arg(id)).ToString();

    QAction* naklad = f->MenuPrint->findChild<QAction*>(QStringLiteral("NpPrintNaklad"));
    ASSERT_TRUE(naklad && naklad->isEnabled());
    QString text = Print([&] { naklad->trigger(); });
    ExpectUserCaption(runs.back(), QStringLiteral("Расходная накладная"));
    EXPECT_TRUE(text.contains(QStringLiteral("Расходная накладная №"))) << text.toStdString();
    EXPECT_TRUE(text.contains(buyer) && text.contains(total)) << total.toStdString() << "\n" << text.toStdString();

    // The order: its key is registered, so the administrator's item is on.
    QAction* order = f->MenuPrint->findChild<QAction*>(QStringLiteral("NPrintPrihOrd"));
    ASSERT_TRUE(order && order->isEnabled());
    f->PrihOrdDialog = [](TDateTime&, QString& Number) {
        Number = QStringLiteral("ПКО-17");
        return true;
    };
    text = Print([&] { order->trigger(); });
    ExpectUserCaption(runs.back(), QStringLiteral("Приходный ордер"));
    EXPECT_TRUE(text.contains(QStringLiteral("Приходный кассовый ордер №"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("ПКО-17")) && text.contains(buyer) && text.contains(total)) << text.toStdString();
    f->close();
}

TEST_F(DemoPrintsTest, TheTillsReceiptCopyTheOrderWindowAndTheBatchesList)
{
    // A receipt copy of the current receipt.
    auto* till = dynamic_cast<TCashForm*>(main->ExecuteAction(QStringLiteral("ActionCash")));
    ASSERT_NE(till, nullptr);
    ASSERT_TRUE(till->Model().TaThis.Active());
    till->EnterCode(Value(QStringLiteral("select barcode from goods where code = '0101002'")).ToString());
    ASSERT_EQ(till->Model().TaThis.RecordCount(), 1);
    const QString price = Money(till->Model().TaThis.FieldByName(QStringLiteral("PRICE"))->Value());
    QAction* print = till->Action(QStringLiteral("ActionPrint"));
    ASSERT_TRUE(print && print->isEnabled());
    QString text = Print([&] { print->trigger(); });
    ExpectUserCaption(runs.back(), QStringLiteral("Чек розницы"));
    EXPECT_TRUE(text.contains(QStringLiteral("Товарный чек"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Парацетамол")) && text.contains(price)) << price.toStdString() << "\n"
                                                                                      << text.toStdString();
    till->Model().TaThis.EmptyDataSet();
    till->close();

    // The cash receipt order window prints what it shows.
    auto* order = new TPrihOrdForm;
    order->EditNomer->setText(QStringLiteral("ПКО-5"));
    order->EditDATA->setDate(QDate(2026, 12, 1));
    order->EditSumma->setText(QStringLiteral("1234,50"));
    order->DopAgent->setText(QStringLiteral("Иванова М. П."));
    order->EditOsnov->setPlainText(QStringLiteral("Сдача выручки"));
    text = Print([&] { order->BtnPrintClick(); });
    ExpectUserCaption(runs.back(), QStringLiteral("Приходный кассовый ордер"));
    EXPECT_TRUE(text.contains(QStringLiteral("ПКО-5")) && text.contains(QStringLiteral("01.12.2026")) &&
                text.contains(QStringLiteral("1234,5")) && text.contains(QStringLiteral("Сдача выручки")))
        << text.toStdString();
    order->close();

    // The batches list of the card index.
    auto* cards = dynamic_cast<TCardsForm*>(main->ExecuteAction(QStringLiteral("ActionCards")));
    ASSERT_NE(cards, nullptr);
    cards->NoSave = true;
    cards->Open(0, 0);
    QElapsedTimer t;
    t.start();
    while (cards->IsRunning() && t.elapsed() < kTestEventWaitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    ASSERT_TRUE(cards->IsOpened());
    const QString seria = Value(QStringLiteral("select first 1 seria from cards where seria is not null order by id")).ToString();
    text = Print([&] { cards->PrintList(); });
    ExpectUserCaption(runs.back(), QStringLiteral("Картотека"));
    EXPECT_TRUE(text.contains(QStringLiteral("Картотека")) && text.contains(seria)) << seria.toStdString() << "\n"
                                                                                   << text.toStdString();
    cards->close();
}

TEST_F(DemoPrintsTest, TheJournalsOfReceiptsAndSales)
{
    // The last 30 days of each journal, opened from the main menu and printed.
    const struct {
        const char* Action;
        const char* Caption;
        const char* Title;
    } journals[] = {
        {"ActionInJournalGoods", "Журнал регистрации приходов", "Журнал регистрации приходов"},
        {"ActionOutJournalGoods", "Журнал продаж", "Журнал продаж"},
    };
    for (const auto& j : journals) {
        SCOPED_TRACE(j.Action);
        auto* f = dynamic_cast<TGoodsJournalForm*>(main->ExecuteAction(QString::fromLatin1(j.Action)));
        ASSERT_NE(f, nullptr);
        f->EditMinDate->SetValue(Date() - 30);
        f->ActionOpen->trigger();
        QElapsedTimer t;
        t.start();
        while (f->IsRunning() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(f->TableOpen());
        ASSERT_GT(f->Table()->RecordCount(), 0);
        f->Table()->First();
        const QString goods = f->Table()->FieldByName(QStringLiteral("NAME_GOODS"))->AsString();
        QAction* print = nullptr;
        for (QAction* a : f->findChildren<QAction*>())
            if (a->objectName() == QLatin1String("SpButtonPrint")) print = a;
        ASSERT_TRUE(print && print->isEnabled());
        const QString text = Print([&] { print->trigger(); });
        ExpectUserCaption(runs.back(), QString::fromUtf8(j.Caption));
        EXPECT_TRUE(text.contains(QString::fromUtf8(j.Title))) << text.toStdString();
        EXPECT_TRUE(text.contains(goods.left(20))) << goods.toStdString() << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(FormatDateTime(QStringLiteral("dd.mm.yyyy"), Date() - 30))) << text.toStdString();
        f->close();
    }
}

TEST_F(DemoPrintsTest, TheTillsReturnReceiptAndTheTakings)
{
    QStringList alerts;
    SetHintHandler([&alerts](const QString& msg, const QString& header, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << header + QStringLiteral(" | ") + msg;
        return nullptr;
    });
    struct TUnhook {
        ~TUnhook() { SetHintHandler({}); }
    } unhook;
    // A return at the till of one unit of a demo sale, register autonomous,
    // on a workstation of the sale's storage.
    const int64_t sold = Value(QStringLiteral("select first 1 r.id from out_invoices_rows r join out_invoices o on o.id = r.id_out_invoices "
                                              "join doc_reasons d on d.id = o.id_doc_reasons where d.code = 'CASH' and r.price > 0 "
                                              "order by r.id")).ToInt64();
    ASSERT_NE(sold, 0);
    AppIniFile()->SetCurrentStorage(Value(QStringLiteral("select o.id_storage from out_invoices_rows r join out_invoices o on "
                                                         "o.id = r.id_out_invoices where r.id = %1").arg(sold)).ToInt64());
    auto* ret = dynamic_cast<TCashReturnForm*>(main->ExecuteAction(QStringLiteral("ActionCashReturn")));
    ASSERT_NE(ret, nullptr);
    QAction* print = ret->ActionPrint;
    ASSERT_TRUE(print && print->isEnabled());
    if (!ret->CheckNotKassa->isChecked()) ret->BtnCash->click();  // the return starts autonomous, as the till does
    ASSERT_TRUE(ret->CheckNotKassa->isChecked());
    const QString goods = Value(QStringLiteral("select g.name from out_invoices_rows r join goods g on g.id = r.id_goods where r.id = %1")
                                    .arg(sold)).ToString();
    const QString price = Money(Value(QStringLiteral("select price from out_invoices_rows where id = %1").arg(sold)));
    ret->SetRowFromOutJournalGoods(sold, TRational(1));
    ASSERT_EQ(ret->Model().TableMain.RecordCount(), 1);
    QString text = Print([&] { print->trigger(); });
    ExpectUserCaption(runs.back(), QStringLiteral("Чек возврата"));
    EXPECT_TRUE(text.contains(QStringLiteral("Чек возврата товара"))) << text.toStdString();
    EXPECT_TRUE(text.contains(goods.left(20))) << goods.toStdString() << "\n" << text.toStdString();
    EXPECT_GE(text.count(price), 3) << price.toStdString() << "\n" << text.toStdString();  // price, sum, total
    std::printf("%s\n", text.toUtf8().constData());
    ret->ActionSave->trigger();
    EXPECT_EQ(ret->Model().TableMain.RecordCount(), 0) << alerts.join(u'\n').toStdString();
    EXPECT_EQ(Value(QStringLiteral("select count(*) from in_invoices_rows_join where id_out_invoices_rows = %1").arg(sold)).ToInt(), 1);
    ret->close();

    // The takings of the demo's sales up to today with that return.
    auto* sum = dynamic_cast<TShowRosnSummaryForm*>(main->ExecuteAction(QStringLiteral("ActionRosnSummary")));
    ASSERT_NE(sum, nullptr);
    QAction* sumPrint = sum->findChild<QAction*>(QStringLiteral("ActionPrint"));
    ASSERT_TRUE(sumPrint && sumPrint->isEnabled());
    runs.append({QString(), QStringList(), out.filePath(QStringLiteral("none.pdf"))});
    sumPrint->trigger();  // nothing to print yet: the warning, no run
    EXPECT_FALSE(QFileInfo::exists(runs.back().Pdf));
    EXPECT_TRUE(alerts.join(u'\n').contains(QStringLiteral("Данные не открыты"))) << alerts.join(u'\n').toStdString();
    const TDateTime first = Value(QStringLiteral("select min(date_doc) from out_invoices")).ToDateTime();
    SetEmptyDateValue(sum->EditMinDate, first);
    SetEmptyDateValue(sum->EditMaxDate, Date());
    GetElement(sum->EditUser)->SetIDInt(0);
    sum->findChild<QAction*>(QStringLiteral("ActionOpen"))->trigger();
    QElapsedTimer t;
    t.start();
    while (sum->IsRunning() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(sum->Result() && sum->Result()->Active());
    const QString period = QStringLiteral("date_doc between '%1' and '%2'")
                               .arg(FormatDateTime(QStringLiteral("yyyy-mm-dd"), first), FormatDateTime(QStringLiteral("yyyy-mm-dd"), Date()));
    const Variant sales = Value(QStringLiteral("select sum(r.summary_price) from out_invoices o join out_invoices_rows r on r.id_out_invoices = o.id "
                                               "join doc_reasons d on d.id = o.id_doc_reasons where d.is_cash_reason = 1 and o.") + period);
    const Variant returns = Value(QStringLiteral("select sum(r.summary_price) from in_invoices o join in_invoices_rows r on r.id_in_invoices = o.id "
                                                 "join doc_reasons d on d.id = o.id_doc_reasons where d.is_cash_reason = 1 and o.") + period);
    ASSERT_GT(sales.ToDouble(), 0);
    ASSERT_FALSE(returns.IsEmptyOrNull()) << alerts.join(u'\n').toStdString();
    text = Print([&] { sumPrint->trigger(); });
    ExpectUserCaption(runs.back(), QStringLiteral("Итог по кассе"));
    EXPECT_TRUE(text.contains(QStringLiteral("Итог по кассе"))) << text.toStdString();
    EXPECT_TRUE(text.contains(FormatDateTime(QStringLiteral("dd.mm.yyyy"), first))) << text.toStdString();
    for (const QString& figure : {Money(sales), Money(returns), Money(Variant(sales.ToDouble() - returns.ToDouble()))})
        EXPECT_TRUE(text.contains(figure)) << figure.toStdString() << "\n" << text.toStdString();
    std::printf("%s\n", text.toUtf8().constData());
    sum->close();
}
