// What an administrator does on the shop's database, offscreen: the settings
// window opened, the discounts by kind of operation set and saved, the window
// opened again, and the receipt window switching to VIP with 7 % when the
// barcode is scanned; two routing rows of which the first is deleted; a
// keyboard scanner with STX as its header, restarted by the save.
#include "cash/dbtests/CashFormTest.h"
#include "cash/CashRowColours.h"
#include "cash/gui/BarCodeScaner.h"
#include "core/DataFolder.h"
#include "core/FormatSettings.h"
#include "core/gui/IniControls.h"
#include "core/gui/StyleUtils.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "datamodule/ScannerParams.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/gui/ParamProgForm.h"
#include "settings/gui/SettingsFrames.h"
#include "settings_pages/SettingsPages.h"
#include "settings_pages/tests_till/SettingsWindowSteps.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
class SettingsWalkTest : public CashOpenReceiptTest, public SettingsWindowSteps {
protected:
    void SetUp() override {
        CashOpenReceiptTest::SetUp();
        SetAppIniFile(local.get());
        ClearParamsFrames();
        RegisterSettingsPages();
        TParamProgHooks hooks;
        hooks.AfterLocalSettingsSaved = [] { RestartBarCodeScaner(AppIniFile()); };  // as the program wires it
        SetParamProgHooks(hooks);
    }
    void TearDown() override {
        SetParamProgHooks({});
        ClearParamsFrames();
        SetAppIniFile(nullptr);
        CashOpenReceiptTest::TearDown();
    }
};
}  // namespace

TEST_F(SettingsWalkTest, VipDiscountSavedInTheWindowSwitchesTheReceipt) {
    auto w = Open("Документы: Накладные: Чеки ТЗ: Скидки по типам операций");
    QWidget* page = w->CurrentPage();
    ASSERT_TRUE(dynamic_cast<TParamsFrameDocsInvoicesCashDiscounts1*>(page));
    C<QDoubleSpinBox>(page, "EDITVIPPROCENT")->setValue(7);
    C<QLineEdit>(page, "EditVipBarcode")->setText("VIP777");
    Shot(w, "settings_discounts.png");
    // The till offers VIP once a VIP sale has its document reason.
    const int64_t reason = LkInt64(LkValue(DB(), nullptr, "select first 1 id from doc_reasons where is_cash_reason = 1 order by id"));
    ASSERT_NE(reason, 0);
    w->TreeView->setCurrentItem(w->FindNode(QStringLiteral("Документы: Накладные: Чеки ТЗ: Основания для основных операций")));
    GetElement(C<TznComboEdit>(w->CurrentPage(), "EditVipOsnov"))->SetIDInt(reason);
    Shot(w, "settings_reasons.png");
    EXPECT_TRUE(w->ActionSaveExecute());
    Close(w);
    w = Open("Документы: Накладные: Чеки ТЗ: Скидки по типам операций");
    EXPECT_EQ(C<QDoubleSpinBox>(w->CurrentPage(), "EDITVIPPROCENT")->value(), 7);
    EXPECT_EQ(C<QLineEdit>(w->CurrentPage(), "EditVipBarcode")->text(), QStringLiteral("VIP777"));
    Close(w);
    EXPECT_EQ(LkStr(LkValue(DB(), nullptr, "select fvalue from ini where fsection = 'COMMON' and ident = 'VIPPROCENT'")).toDouble(), 7);
    EXPECT_EQ(LkStr(LkValue(DB(), nullptr, "select fvalue from ini where fsection = 'COMMON' and ident = 'CASHVIPBARCODE'")),
              QStringLiteral("VIP777"));

    // The till: the code switches the receipt to VIP with the page's percent.
    ini->ClearCash();
    f->Model().Ini()->ClearCash();
    f->RefreshPaymentBar();  // as the receipt window opened anew
    EXPECT_TRUE(f->Action("ActionVip")->isVisible());
    EXPECT_TRUE(BarCodeScanerReceived(QStringLiteral("VIP777"))) << alerts.join('|').toStdString();
    EXPECT_TRUE(f->Action("ActionVip")->isChecked()) << alerts.join('|').toStdString();
    EXPECT_EQ(std::fabs(f->Model().ActiveNakladNacenka), 7);
}

TEST_F(SettingsWalkTest, RoutingRowDeletedAndScannerRestartedBySaving) {
    local->SetCashCheckDeviceGroup(0, "ЛК%");
    local->SetCashDeviceGroup(0, 1);
    local->SetCashCheckDeviceGroup(1, "NDS:20");
    local->SetCashDeviceGroup(1, 2);
    auto w = Open("Документы: Накладные: Чеки ТЗ: Периферия");
    auto* hw = dynamic_cast<TParamsFrameDocsInvoicesCashHardware*>(w->CurrentPage());
    ASSERT_TRUE(hw);
    ASSERT_EQ(hw->GridCashFromGroups->rowCount(), 2);
    hw->GridCashFromGroups->model()->removeRow(0);  // the window's grid menu "Удалить" does this
    w->TreeView->setCurrentItem(w->FindNode(QStringLiteral("Автоматизация: Штрихкоды: Оборудование")));
    QWidget* sc = w->CurrentPage();
    C<QComboBox>(sc, "CheckBarcodeScanerType")->setCurrentIndex(1);  // "Клавиатурный"
    C<QComboBox>(sc, "EditBarCodeHeader1")->setCurrentIndex(3);      // "2: 02: STX"
    EXPECT_EQ(C<QComboBox>(sc, "EditBarCodeHeader1")->currentText(), QStringLiteral("2: 02: STX"));
    Shot(w, "settings_scanner.png");
    EXPECT_TRUE(w->ActionSaveExecute());
    Close(w);
    EXPECT_EQ(local->CashDeviceGroupCount(), 1);
    EXPECT_EQ(local->CashCheckDeviceGroup(0), QStringLiteral("NDS:20"));
    EXPECT_EQ(local->CashDeviceGroup(0), 2);
    EXPECT_EQ(BarCodeScaner().ScanerType, 1);
    EXPECT_EQ(BarCodeScaner().PrefixCode1, 2);
    EXPECT_TRUE(BarCodeScaner().Active);
    EXPECT_TRUE(BarCodeScanerDriver().Active());
    BarCodeScanerDriver().SetActive(false);
}

// The general pages from the window: rejected-series colours the till reads
// at once, the decimal separator, a style tried and taken back by closing,
// and the folder flag that ends the program.
TEST_F(SettingsWalkTest, ColoursFormatsStyleAndTheRestartFromTheWindow) {
    QTemporaryDir appDir;
    SetAppFileName(appDir.filePath(QStringLiteral("orvcash")));
    bool restarted = false;
    TParamProgHooks hooks;
    hooks.Restart = [&restarted] { restarted = true; };
    SetParamProgHooks(hooks);
    local->SetMyDecimalSeparator(QLatin1Char('.'));
    local->SetCurrentStyleFile(QString());

    auto w = Open("Общие: Цвета: Забракованные серии");
    QWidget* colours = w->CurrentPage();
    ASSERT_TRUE(dynamic_cast<TParamsFrameColorsBadSeries*>(colours));
    C<TColorBox>(colours, "EditColorBadSeriaFactor2")->SetSelected(clRed);
    C<TColorBox>(colours, "EditColorBadSeriaFactor2BG")->SetSelected(clYellow);
    Shot(w, "settings_colours_bad_series.png");
    w->TreeView->setCurrentItem(w->FindNode(QStringLiteral("Общие: Форматы")));
    C<QLineEdit>(w->CurrentPage(), "EditDecimalSeparator")->setText(",");
    EXPECT_TRUE(w->ActionSaveExecute());
    const TBadSeriaColors bs = GetBadSeriaColors(AppIniFile(), 2);
    EXPECT_TRUE(bs.HasFont);
    EXPECT_EQ(bs.Font, clRed);
    EXPECT_TRUE(bs.HasBackground);
    EXPECT_EQ(bs.Background, clYellow);
    EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char(','));
    EXPECT_FALSE(restarted);

    // A style tried out, then "Отмена": the stored one comes back.
    w->TreeView->setCurrentItem(w->FindNode(QStringLiteral("Общие: Визуальные")));
    auto* visual = dynamic_cast<TParamsFrameMainVisual*>(w->CurrentPage());
    ASSERT_TRUE(visual);
    visual->EditStyleNames->setCurrentText(QStringLiteral("Встроенный: Dark"));
    visual->ButtonDemo->click();
    EXPECT_EQ(TznStyleUtils::CurrentStyle(), QStringLiteral("Встроенный: Dark"));
    Shot(w, "settings_visual.png");
    w->BtnCancel->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(TznStyleUtils::CurrentStyle(), QString());
    EXPECT_EQ(local->CurrentStyleFile(), QString());

    // Local settings in the user's own folder: announced, the flag file made, the program ends.
    w = Open("Общие");
    C<QCheckBox>(w->CurrentPage(), "CheckAppDataFolder")->setChecked(true);
    alerts.clear();
    EXPECT_TRUE(w->ActionSaveExecute());
    EXPECT_TRUE(restarted);
    EXPECT_TRUE(alerts.join('|').contains(QStringLiteral("необходимо перезагрузить программу"))) << alerts.join('|').toStdString();
    EXPECT_TRUE(QFile::exists(appDir.filePath(QStringLiteral("locationinappdata.flag"))));
    Close(w);
    SetDataFolderInAppData(false);
    SetAppFileName(QString());
}
