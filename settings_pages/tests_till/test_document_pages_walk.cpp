// An administrator on the shop's database, offscreen: a vital-medicine band
// "up to 50" of 25 % for the shop's storage, saved in the settings window,
// is what pricing reads at once; two automation scripts of the incoming
// registry added and one deleted leave one menu entry; the capacity flag of
// outgoing invoices unticked stays unticked.
#include "cash/dbtests/CashTestShop.h"
#include "core/ClientDataSet.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/ParamsGrid.h"
#include "datamodule/DataModule.h"
#include "datamodule/Pricing.h"
#include "goods/PricingRules.h"
#include "settings/gui/ParamProgForm.h"
#include "settings/gui/SettingsFrames.h"
#include "settings_pages/DocumentPages.h"
#include "settings_pages/SettingsPages.h"

#include <QCheckBox>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
// Runs the document pages against the data module's tables as well as the database. The shared
// settings are copied aside before a test and put back after it, so a test may save into the
// shop's database freely.
class DocumentPagesWalkTest : public CashDMWindowTest {
protected:
    void SetUp() override {
        CashDMWindowTest::SetUp();
        saved.Save(DB());
        SetAppIniFile(local.get());
        ClearParamsFrames();
        RegisterSettingsPages();
        TParamProgHooks hooks;
        // The hook runs after a save and refreshes the vital-medicine table of the data module.
        // The first test depends on it when it looks for the new band without a restart.
        hooks.AfterLocalSettingsSaved = [] { UpdateGNVLS(DM()->Ini()); };  // as the program wires it
        SetParamProgHooks(hooks);
    }
    // The order matters at the end: the rows are restored first, then the cache is cleared, and
    // only then is the band table rebuilt. Rebuilding earlier would fill it from the test's
    // values.
    void TearDown() override {
        SetParamProgHooks({});
        ClearParamsFrames();
        SetAppIniFile(nullptr);
        saved.Restore(DB());
        DM()->Ini()->ClearCash();
        UpdateGNVLS(DM()->Ini());
        CashDMWindowTest::TearDown();
    }
    // Path is the page's place in the tree with its levels joined by ": ". The result is a
    // QPointer because the window is deleted on closing, after which the pointer reads as null.
    QPointer<Tk5ParamProgForm> Open(const char* Path) {
        QPointer<Tk5ParamProgForm> w = Tk5ParamProgForm::ShowForm();
        w->resize(1100, 760);
        w->TreeView->setCurrentItem(w->FindNode(QString::fromUtf8(Path)));
        return w;
    }
    static void Close(QPointer<Tk5ParamProgForm> W) {
        W->ActionCloseExecute();
        // A deferred deletion is normally carried out by the event loop, which is not running
        // between the steps of a test. It is forced here so that the next Open does not meet the
        // old window.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TSavedSharedSettings saved;
};
}  // namespace

TEST_F(DocumentPagesWalkTest, VitalMedicineBandSavedInTheWindowPricesAtOnce) {
    const int64_t storage = local->CurrentStorage();
    // The band is keyed by the storage, so a zero storage would make the checks below meaningless.
    ASSERT_NE(storage, 0);
    auto w = Open("Документы: Расценки: Цены производителей: ЖНВЛС");
    auto* page = dynamic_cast<TParamsFrameDocsInvoicesInPricesFirstIsLveneed*>(w->CurrentPage());
    ASSERT_TRUE(page);
    page->findChild<QCheckBox*>("CheckIsLiveNeedPercEnabled")->setChecked(true);
    QTableWidget* g = page->GridGNVLS;
    const int r = g->rowCount();
    g->insertRow(r);
    // The columns are the upper price, three figures and the storage. The three figures are saved
    // together as "25;15;5" under a key made of price and storage, so storage 7 would give "50_7".
    const QStringList cells{"50", "25", "15", "5", QString::number(storage)};
    for (int c = 0; c < cells.size(); ++c) g->setItem(r, c, new QTableWidgetItem(cells[c]));
    Shot(w, "settings_gnvls.png");
    EXPECT_TRUE(w->ActionSaveExecute());
    Close(w);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();

    // The data module's tables hold the band without a restart.
    bool held = false;
    // The shop may have bands of its own, so the new one is searched for by price, storage and
    // percent instead of by its position or the table's size.
    for (const GNVLSREC& b : GNVLSTable())
        if (b.MAXPRICE == 50 && b.ID_ORG == storage && b.PERCENT == 25) held = true;
    EXPECT_TRUE(held);
    TPricingSnapshot s = CurrentPricingSnapshot();
    s.Params.IsLiveNeedPercEnabled = true;
    const TPricingRules rules(s);
    // A price of 40 falls into the band up to 50, so a requested 100 percent is cut to the band's
    // 25. The discount limit asked for next is the band's last figure, 5.
    EXPECT_EQ(rules.CheckMaxPercent(100, Currency::FromDouble(40), true, false, false, storage, 0), 25);
    EXPECT_EQ(rules.GetGNVLSMaxDiscount(Currency::FromDouble(40), storage, 0), 5);
    EXPECT_EQ(LkStr(LkValue(DB(), nullptr,
                            "select fvalue from ini where fsection = 'GNVLSPERCENT' and ident = :k",
                            {{"k", QStringLiteral("50_%1").arg(storage)}})),
              QStringLiteral("25;15;5"));
}

TEST_F(DocumentPagesWalkTest, IncomingRegistryScriptsAndTheCapacityFlag) {
    auto w = Open("Отчеты: Реестр приходных накладных");
    auto* grid = w->CurrentPage()->findChild<QTableView*>("GridScripts");
    ASSERT_TRUE(grid);
    TClientDataSet* ds = ParamsGridDataSet(grid);
    ASSERT_TRUE(ds);
    // The shop may already have scripts. Two are added and one is deleted, so each later count
    // must be this number plus one.
    const int before = ds->RecordCount();
    for (const char* n : {"Выгрузка в 1С", "Печать реестра"}) {
        ds->Append();  // the window's grid menu "Добавить"
        ds->FieldByName("name")->SetAsString(QString::fromUtf8(n));
        ds->FieldByName("value")->SetAsString(QStringLiteral("$(SHAREDDIR)\\scripts\\%1.pas").arg(QString::fromUtf8(n)));
        ds->Post();
    }
    // After the loop the cursor stands on the last added row, "Печать реестра", and Delete removes
    // the current row. Locate moves the cursor first, so the other script is the one that goes.
    ASSERT_TRUE(ds->Locate("name", Variant(QStringLiteral("Выгрузка в 1С"))));
    ds->Delete();  // "Удалить"
    Shot(w, "settings_in_invoices_scripts.png");
    w->TreeView->setCurrentItem(w->FindNode(QStringLiteral("Документы: Накладные: Расходные накладные")));
    auto* em = w->CurrentPage()->findChild<QCheckBox*>("CheckEMFROMKART");
    ASSERT_TRUE(em);
    em->setChecked(false);
    EXPECT_TRUE(w->ActionSaveExecute());
    Close(w);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();

    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, "select count(*) from ini where fsection = 'IN_INVOICES_AUTO_SCRIPTS'")), before + 1);
    // The registry's automation menu reads the section so.
    DM()->Ini()->ClearCash();
    QMenu menu;
    // The entries are read from the saved section, so this checks the path from the window to the
    // menu. Separators are left out of the count, and the caption is compared without regard to
    // case.
    AddIniMenuItems(DM()->Ini(), QStringLiteral("in_invoices_auto_scripts"), &menu, nullptr, [](QObject*) {});
    QStringList entries;
    for (QAction* a : menu.actions())
        if (!a->isSeparator()) entries << a->text();
    EXPECT_EQ(entries.size(), before + 1);
    EXPECT_TRUE(entries.join(u'|').contains(QStringLiteral("Печать реестра"), Qt::CaseInsensitive)) << entries.join(u'|').toStdString();

    // A newly opened window has to read the flag from storage, so an unticked box here shows that
    // the saved value was kept and not replaced by a default.
    w = Open("Документы: Накладные: Расходные накладные");
    EXPECT_FALSE(w->CurrentPage()->findChild<QCheckBox*>("CheckEMFROMKART")->isChecked());
    Close(w);
}
