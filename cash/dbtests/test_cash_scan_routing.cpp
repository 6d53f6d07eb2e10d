// Codes scanned into the receipt window of the demo shop, given through the
// scanner receiver's entry as the driver gives them: a goods barcode adds its
// row, the demo's accumulative card chooses its client with "Ди1", a
// configured payment barcode switches the payment, an unknown code is an
// alert and leaves no row in edit, and a busy window drops the code.
#include "cash/dbtests/CashFormTest.h"
#include "cash/gui/CashForm.h"
#include "core/DatabaseError.h"
#include "core/DateTime.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "datamodule/LookupSql.h"
#include "scripting/EventScripts.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QFile>
#include <QTest>
#include <utility>
#include <gtest/gtest.h>

namespace {

class CashScanRoutingTest : public CashOpenReceiptTest {};

}  // namespace

TEST_F(CashScanRoutingTest, GoodsCardAndPaymentBarcodes)
{
    TClientDataSet& rows = f->MainDS();
    // A goods barcode: consumed, one row, not left in edit.
    EXPECT_TRUE(BarCodeScanerReceived(barcodeOf("Но-шпа")));
    EXPECT_EQ(rows.RecordCount(), 1) << alerts.join('|').toStdString();
    EXPECT_EQ(rows.State(), dsBrowse);

    // The demo's accumulative card: its client with "Ди1".
    EXPECT_TRUE(BarCodeScanerReceived(QStringLiteral("2900000000017")));
    EXPECT_EQ(f->Model().ClientID, LkInt64(LkValue(DB(), nullptr, "select id from orgs where code = 'CC1'")));
    EXPECT_TRUE(f->Action("ActionDiskont1")->isChecked()) << alerts.join('|').toStdString();
    EXPECT_EQ(f->EditAddInfo->text(), "2900000000017");

    // A configured payment barcode switches to "Бн".
    ini->SetCashDocReasonBarcodeFor("BN", "", "2990000000019");
    if (f->Action("ActionBeznal")->isVisible() && f->Action("ActionBeznal")->isEnabled()) {
        EXPECT_TRUE(BarCodeScanerReceived(QStringLiteral("2990000000019")));
        EXPECT_TRUE(f->Action("ActionBeznal")->isChecked()) << alerts.join('|').toStdString();
    }
    EXPECT_EQ(rows.RecordCount(), 1);
}

TEST_F(CashScanRoutingTest, UnknownCodeAndBusyWindow)
{
    TClientDataSet& rows = f->MainDS();
    // Codes nobody knows: 19 characters are a goods barcode, 20 a mark.
    for (const auto& [code, answer] : {std::pair{"1234567890123456789", "Нет в справочнике товаров такого штрихкода: 1234567890123456789"},
                                       std::pair{"12345678901234567890", "Не найдена выбранная марка в списке актуальных на складе марок"}}) {
        alerts.clear();
        BarCodeScanerReceived(QString::fromLatin1(code));
        EXPECT_TRUE(saw(QString::fromUtf8(answer))) << alerts.join('|').toStdString();
        EXPECT_EQ(rows.RecordCount(), 0);
        EXPECT_NE(rows.State(), dsEdit);
        EXPECT_NE(rows.State(), dsInsert);
    }
    // While "ЧЕК" is disabled the window drops scans without a word.
    f->Action("ActionNew")->setProperty("orvNoHandler", false);
    f->Action("ActionNew")->setEnabled(false);
    alerts.clear();
    const int before = rows.RecordCount();
    BarCodeScanerReceived(barcodeOf("Но-шпа"));
    EXPECT_EQ(rows.RecordCount(), before);
    EXPECT_TRUE(alerts.isEmpty());
    f->Action("ActionNew")->setProperty("orvNoHandler", true);
}

TEST_F(CashScanRoutingTest, ACodeLongerThanAnyColumnIsRefusedInRussianAndEngineErrorsAreExplained)
{
    TClientDataSet& rows = f->MainDS();
    // Longer than a mark can be (200): refused before any lookup, naming the field.
    alerts.clear();
    BarCodeScanerReceived(QString(201, u'7'));
    EXPECT_TRUE(saw(QStringLiteral("Ввод штрихкода | Поле \"Код маркировки\": введено 201 символ, а допускается не больше 200 символов.")))
        << alerts.join('|').toStdString();
    EXPECT_EQ(rows.RecordCount(), 0);
    // An error of the engine reaches the cashier in Russian, its own text under "Подробности:".
    alerts.clear();
    f->Model().ShowError(EDatabaseError(QStringLiteral("arithmetic exception, numeric overflow, or string truncation\n"
                                                       "-string right truncation"),
                                        FbCodes::ArithmeticError, -802, QStringLiteral("22001"),
                                        {FbCodes::ArithmeticError, FbCodes::StringTruncation}),
                         QStringLiteral("Ввод штрихкода"));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Ввод штрихкода | Введенное значение длиннее, чем допускает поле базы данных.")))
        << alerts[0].toStdString();
    EXPECT_TRUE(alerts[0].contains(QStringLiteral("\r\n\r\nПодробности: arithmetic exception")));
}

TEST_F(CashScanRoutingTest, HookScriptRewritesTheCodeAndItsErrorsLetRoutingGoOn)
{
    const QString noshpa = barcodeOf("Но-шпа");
    QFile script(dir.filePath(QStringLiteral("scanhook.pas")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("begin\n  if SCANCODE = 'ALIAS' then SCANCODE := '%1';\n  if SCANCODE = 'EAT' then SCANCODE := '';\n"
                                "  CurrentSection := 3;\nend.\n").arg(noshpa).toUtf8());
    script.close();
    QString scriptName = script.fileName();
    SetEventScriptNameSource(TEventScript::RosnScancodeReceiver, [&scriptName] { return scriptName; });
    ResetRosnScancodeReceiverEventScript();
    local->SetRosnScancodeReceiverEvent(scriptName);
    TClientDataSet& rows = f->MainDS();
    EXPECT_TRUE(BarCodeScanerReceived(QStringLiteral("ALIAS")));
    EXPECT_EQ(rows.RecordCount(), 1) << alerts.join('|').toStdString();
    EXPECT_EQ(f->Model().AdvSection, 3);
    // Emptied by the script: nothing more happens.
    alerts.clear();
    EXPECT_TRUE(BarCodeScanerReceived(QStringLiteral("EAT")));
    EXPECT_EQ(rows.RecordCount(), 1);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('|').toStdString();
    // A missing script: its error, then the code goes on to the goods.
    scriptName = dir.filePath(QStringLiteral("nothere.pas"));
    ResetRosnScancodeReceiverEventScript();
    EXPECT_TRUE(BarCodeScanerReceived(barcodeOf("Парацетамол")));
    EXPECT_TRUE(saw(QStringLiteral("Ошибка при выполнении скрипта"))) << alerts.join('|').toStdString();
    EXPECT_EQ(rows.RecordCount(), 2);
    local->SetRosnScancodeReceiverEvent(QString());
    SetEventScriptNameSource(TEventScript::RosnScancodeReceiver, {});
    ResetRosnScancodeReceiverEventScript();
}

TEST_F(CashScanRoutingTest, CouponsByLengthAndTheirWarnings)
{
    f->Model().Clock = [] { return EncodeDate(2026, 12, 14) + EncodeTime(12, 0, 0, 0); };
    ASSERT_TRUE(BarCodeScanerReceived(barcodeOf("Но-шпа")));
    LkExec(DB(), nullptr, "insert into discount_coupon_types (id, name, active_days, discount_percent) values (990001, 'Тест', 30, 10)");
    const QString good = QStringLiteral("C") + QString(30, QLatin1Char('1')), old = QStringLiteral("C") + QString(30, QLatin1Char('2'));
    LkExec(DB(), nullptr, "insert into discount_coupons (id, guid, id_discount_coupon_types, regdt_created) values (990001, :g, 990001, '2026-12-10')",
           {{"g", good}});
    LkExec(DB(), nullptr, "insert into discount_coupons (id, guid, id_discount_coupon_types, regdt_created) values (990002, :g, 990001, '2026-01-10')",
           {{"g", old}});
    struct Case {
        QString code;
        const char* alert;
    };
    const Case cases[] = {
        {old, "Указанный дисконтный купон просрочен: Дата выпуска: 10.01.2026"},
        // 30 characters: not a coupon, a mark of no batch.
        {QString(30, QLatin1Char('1')), "Не найдено данных, связанных с выбранной маркой"},
        // 31 characters without a coupon row go on to the marks.
        {QStringLiteral("C") + QString(30, QLatin1Char('3')), "Не найдена выбранная марка в списке актуальных на складе марок"},
        {good, "Применена скидка -10%"},
    };
    for (const Case& c : cases) {
        alerts.clear();
        EXPECT_TRUE(BarCodeScanerReceived(c.code));
        EXPECT_TRUE(saw(QString::fromUtf8(c.alert))) << c.alert << " / " << alerts.join('|').toStdString();
    }
    EXPECT_EQ(f->Model().FDSC_CP_ID_USED, 990001);
    LkExec(DB(), nullptr, "delete from discount_coupons where id in (990001, 990002)");
    LkExec(DB(), nullptr, "delete from discount_coupon_types where id = 990001");
}
