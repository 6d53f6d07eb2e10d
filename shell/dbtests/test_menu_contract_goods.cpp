// Contracts' goods lists on the demo shop from the main menu: an outgoing
// invoice to the hospital takes the price of its contract "Д-17/26" for
// goods named by the list and for goods of a producer it names;
// the demo script prices paracetamol and spreads the hospital's payment; the
// goods-list window of the contract adds a line with a scanned barcode,
// edits it, keeps a wrong quantity for correction, and deletes a line.
#include "club/gui/ContractGoodsForm.h"
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/gui/FormUtils.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "docs_common/ContractsForm.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "goods/gui/GetNNKolForm.h"
#include "scripting/MyFastScript.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Plays one long user scenario on a demo database that is filled once for the suite, with the
// program started on it for each test. The steps build on one another: an invoice is priced, a
// stored script is compiled and run, and then the contract's goods window takes its line count
// from 3 to 4 and back to 3. The id read after the insert carries that line through the edit and
// the delete. Windows that wait for an answer get their handler before the command that opens
// them, and messages collect in Alerts, which is emptied before a step that compares it exactly.
class MenuContractGoodsTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoContractGoods(DB());
    }
    // Returns the first value of a query as a 64-bit integer. It also serves for counts and for a
    // price cast to integer, not just for ids.
    static int64_t Id(const QString& Sql) { return DM()->Statements().QueryValue(Sql).ToInt64(); }
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body but still call TearDown, so the body
        // can rely on Main being set.
        ASSERT_TRUE(Run.Start(Database()->Path()));
        Main = Run.Main;
        // Keeps only the message text and shows nothing, so a hint can't hold up the test. The
        // handler captures this, so it must not outlive the fixture.
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            Alerts << Msg;
            return nullptr;
        });
    }
    void TearDown() override
    {
        // Removed before the program stops, because it writes to Alerts of a fixture that is about
        // to be destroyed.
        SetHintHandler({});
        Run.Stop();
    }
    TDemoProgramRun Run;
    TMainOrvCashForm* Main = nullptr;
    QStringList Alerts;
};
}  // namespace

TEST_F(MenuContractGoodsTest, InvoicePricesScriptJoinsAndTheContractGoodsWindow)
{
    const int64_t hospital = Id(QStringLiteral("select id from orgs where code = 'CL1'"));
    const int64_t contract = Id(QStringLiteral("select id from out_orgs_contracts where number_doc = 'Д-17/26'"));

    // Документы → Расходная накладная to the hospital.
    auto* inv = dynamic_cast<TOutInvoiceForm*>(Main->ExecuteAction(QStringLiteral("ActionOutInvoice")));
    ASSERT_NE(inv, nullptr);
    inv->SetIDStorage(Id(QStringLiteral("select id from orgs where code = 'ST1'")));
    inv->EditDocReason->setCurrentIndex(inv->EditDocReason->findText(QStringLiteral("Оптовая продажа")));
    inv->ActionNew->trigger();
    inv->SetIDORG(hospital);
    struct Case {
        const char* code;
        double price;
    };
    for (const Case& c : {Case{"0101002", 41.5}, Case{"0101003", 118}}) {
        // Registered anew on each pass and before SetIDGoods, since the quantity window opens
        // inside that call. The row is posted before accept so that the window closes with the
        // quantity already in its dataset.
        demotest::OnModal<TGetNNKolForm>([](TGetNNKolForm* k) {
            k->TaThis.First();
            k->TaThis.Edit();
            k->TaThis.FieldByName(QStringLiteral("THQUANTITY"))->SetAsLargeInt(1);
            k->TaThis.FieldByName(QStringLiteral("THQUANTITY_DNMR"))->SetAsInteger(1);
            k->TaThis.Post();
            k->accept();
        });
        inv->SetIDGoods(Id(QStringLiteral("select id from goods where code = '%1'").arg(QString::fromLatin1(c.code))));
        // Reads the current row, so it relies on the line just added being the current one. Both
        // sides are Currency, so 41.5 is not compared as a binary double.
        EXPECT_EQ(inv->Document().TaThis.FieldByName(QStringLiteral("PRICE"))->AsCurrency(), Currency::FromDouble(c.price)) << c.code;
    }
    EXPECT_EQ(inv->Document().TaThis.RecordCount(), 2) << Alerts.join(u'\n').toStdString();
    demotest::Shot(inv, QStringLiteral("contract_price_out_invoice.png"));
    inv->SetNoDialog(true);
    inv->close();

    // The demo script: the contract price and the payment's joins.
    const QByteArray text = DM()->Statements()
                                .QueryValue(QStringLiteral("select filedata from db_files where filename = 'scripts\\demo\\contract_prices.pas'"))
                                .ToBytes();
    TMyFastScript script;
    QString out;
    script.OnWrite = [&out](const QString& t) { out += t; };
    // The first three bytes are cut off before decoding, so the stored script must begin with a
    // three-byte prefix. Without one its first characters would be lost.
    script.Lines = QString::fromUtf8(text.mid(3)).split(u'\n');
    ASSERT_TRUE(script.Compile()) << script.ErrorMsg.toStdString() << " " << script.ErrorPos.toStdString();
    // Errors of the run are left in ErrorMsg, which is why it is checked again after Compile has
    // succeeded.
    script.Execute();
    EXPECT_TRUE(script.ErrorMsg.isEmpty()) << script.ErrorMsg.toStdString();
    // Every comma is replaced, not just those in numbers, so the expected pieces below must not
    // contain one.
    out.replace(u',', u'.');  // the decimal separator of the settings
    EXPECT_TRUE(out.contains(QStringLiteral("Цена по спецификации: 41.5"))) << out.toStdString();
    // This part and the next add up to 15000 + 5000 = 20000, spread over two contracts.
    EXPECT_TRUE(out.contains(QStringLiteral("-> договор Д-4/25: 15000.00"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("-> договор Д-17/26: 5000.00"))) << out.toStdString();

    // Справочники → Спецификации договоров с покупателями, the contract chosen.
    demotest::OnModal<TGetContractsForm>([contract](TGetContractsForm* d) {
        ASSERT_TRUE(d->Locate(contract));
        d->BtnOK->click();
    });
    Main->ExecuteAction(QStringLiteral("ActionOrgsSpecGoodsOut"));
    TOrgsSpecGOODSForm* f = nullptr;
    // Looks through all widgets and keeps the last match, so it counts on one such window being
    // present.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* s = dynamic_cast<TOrgsSpecGOODSForm*>(w)) f = s;
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(demotest::WaitFor([f] { return !f->IsOpening() && f->MainDS()->Active(); }));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Спецификация: ГБУЗ «Городская больница №3» (покупатель)"));
    EXPECT_EQ(f->MainDS()->RecordCount(), 3);

    // A new line: the barcode comes from the scanner; a wrong quantity is kept for correction.
    std::function<void(const QString&)> scanner;
    // Catches the callback that would receive scanned codes, so the test can play the scanner. It
    // has to be in place before the editor opens.
    SetBarcodeReceiverInstaller([&scanner](QWidget*, std::function<void(const QString&)> OnCode) { scanner = OnCode; });
    const int64_t ibuprofen = Id(QStringLiteral("select id from goods where code = '0101004'"));
    // Counts the openings of the editor: the first enters a quantity that can't be read, the
    // second corrects it. A count of 2 after the insert proves that the refusal brought the editor
    // back exactly once.
    int shown = 0;
    f->ShowEditor = [&](TEditOrgsSpecForm& e) {
        ++shown;
        if (shown == 1) {
            e.SetID_GOODS(ibuprofen);
            // Calling an empty std::function would throw. If no receiver was installed, the later
            // check of BARCODE fails instead.
            if (scanner) scanner(QStringLiteral("4601234599990"));
            e.EditPrice->setValue(55.2);
            e.EditQuantity->setText(QStringLiteral("три"));
        } else {
            EXPECT_EQ(e.EditQuantity->text(), QStringLiteral("три"));
            // The whole list is compared, so exactly one message may have come since Alerts was
            // cleared.
            EXPECT_EQ(Alerts, QStringList{QStringLiteral("Неверно указано количество: \"три\"")});
            e.EditQuantity->setText(QStringLiteral("3 1/2"));
            demotest::Shot(&e, QStringLiteral("orgs_spec_editor.png"));
        }
        return true;
    };
    Alerts.clear();
    f->ActionInsert->trigger();
    EXPECT_EQ(shown, 2);
    ASSERT_TRUE(demotest::WaitFor([f] { return !f->IsOpening() && f->MainDS()->Active(); }));
    EXPECT_EQ(f->MainDS()->RecordCount(), 4);
    // These reads take the current row, so the reloaded list must stand on the new line. The
    // quantity typed as "3 1/2" comes back as "3 (1/2)".
    EXPECT_EQ(f->MainDS()->FieldByName(QStringLiteral("BARCODE"))->AsString(), QStringLiteral("4601234599990"));
    EXPECT_EQ(f->MainDS()->FieldByName(QStringLiteral("QUANTITY_STRING"))->AsString(), QStringLiteral("3 (1/2)"));
    const int64_t added = f->MainDS()->FieldByName(QStringLiteral("ID"))->AsLargeInt();

    // Edited: the editor comes filled from the row.
    f->ShowEditor = [&](TEditOrgsSpecForm& e) {
        EXPECT_EQ(e.ID_GOODS(), ibuprofen);
        EXPECT_EQ(e.EditBarcode->text(), QStringLiteral("4601234599990"));
        e.EditPrice->setValue(60);
        return true;
    };
    ASSERT_TRUE(f->FindRecord(QStringLiteral("ID"), QString::number(added)));
    f->ActionEdit->trigger();
    ASSERT_TRUE(demotest::WaitFor([f] { return !f->IsOpening() && f->MainDS()->Active(); }));
    // The cast lets the price pass through the integer helper. 60 has no fraction, so nothing is
    // lost.
    EXPECT_EQ(Id(QStringLiteral("select cast(price as integer) from out_orgs_spec where id = %1").arg(added)), 60);
    demotest::Shot(f, QStringLiteral("contract_goods_window.png"));

    // Deleted after the question.
    f->Confirm = [](const QString& Q) { return Q == QStringLiteral("Удалить запись?"); };
    // The list was reloaded after the edit, so the line is found again by id before the delete
    // acts on the current row.
    ASSERT_TRUE(f->FindRecord(QStringLiteral("ID"), QString::number(added)));
    Alerts.clear();
    f->ActionDelete->trigger();
    EXPECT_EQ(Alerts, QStringList{QStringLiteral("Позиция удалена")});
    EXPECT_EQ(f->MainDS()->RecordCount(), 3);
    EXPECT_EQ(Id(QStringLiteral("select count(*) from out_orgs_spec where id = %1").arg(added)), 0);
    // The installer holds a reference to the local scanner and must be gone before the test
    // returns.
    SetBarcodeReceiverInstaller({});
    f->close();
}
