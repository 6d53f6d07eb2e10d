// The incoming invoice window on the demo shop: the user's layout of the
// header bars kept between windows, the bars' menu, and the list of a row's
// additional purchase prices behind its cell button.
#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/gui/ToolbarHelper.h"
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "docs_in/gui/InInvoiceSmallDialogs.h"
#include "gridviews/ZnDBGrid.h"

#include <QComboBox>
#include <QMainWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

QAction* menuItem(QMenu* Menu, const QString& Text)
{
    for (QAction* a : Menu->actions())
        if (a->text() == Text) return a;
    return nullptr;
}

QToolBar* bar(TInInvoiceForm* Form, const char* Name)
{
    return Form->ControlBar->findChild<QToolBar*>(QString::fromLatin1(Name), Qt::FindDirectChildrenOnly);
}

TEST_F(InInvoiceFormTest, HeaderBarsKeepTheUsersLayoutAcrossReasonsAndWindows)
{
    // A layout file of this test's own.
    QTemporaryDir folder;
    SetAppFileName(folder.path() + QStringLiteral("/orvcash"));
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    ASSERT_NE(GetToolBarHelper(bar(f.get(), "ToolBarButtons")), nullptr);
    for (const char* name : {"ToolBarDATA", "ToolBarNOMER", "ToolBarKto", "ToolBarKomu", "ToolBarConsignor", "ToolBarContract", "PanelOtgrus"})
        ASSERT_NE(bar(f.get(), name), nullptr) << name;

    // The menu never lists the commands, the number, the date, the supplier and the storage.
    QMenu m;
    f->PopupMenuToolBarsPopup(&m);
    for (const char* fixed : {"Кнопки", "Номер накладной", "Дата накладной", "От кого", "Кому"})
        EXPECT_EQ(menuItem(&m, QString::fromUtf8(fixed)), nullptr) << fixed;
    QAction* consignor = menuItem(&m, QStringLiteral("Грузоотправитель"));
    ASSERT_NE(consignor, nullptr);
    EXPECT_TRUE(consignor->isChecked());
    consignor->trigger();
    EXPECT_TRUE(bar(f.get(), "ToolBarConsignor")->isHidden());
    // A bar without caption is listed by its name.
    bar(f.get(), "ToolBarManager")->setWindowTitle(QString());
    f->PopupMenuToolBarsPopup(&m);
    EXPECT_NE(menuItem(&m, QStringLiteral("[ToolBarManager]")), nullptr);
    EXPECT_FALSE(menuItem(&m, QStringLiteral("Грузоотправитель"))->isChecked());

    // Another reason rebuilds the additional bars and keeps the user's choice.
    bar(f.get(), "ToolBarKomu")->hide();
    f->SetIDDocReason(Id(QStringLiteral("select id from doc_reasons where code = 'MOVE'")));
    f->EditDocReason->setCurrentIndex(f->EditDocReason->findData(
        QVariant::fromValue<qlonglong>(Id(QStringLiteral("select id from doc_reasons where code = 'IN'")))));
    EXPECT_TRUE(bar(f.get(), "ToolBarConsignor")->isHidden());
    f.reset();

    // The next window: the hidden bar stays hidden, a fixed one comes back.
    std::unique_ptr<TInInvoiceForm> g(NewForm());
    EXPECT_TRUE(bar(g.get(), "ToolBarConsignor")->isHidden());
    EXPECT_FALSE(bar(g.get(), "ToolBarKomu")->isHidden());
    EXPECT_FALSE(bar(g.get(), "ToolBarContract")->isHidden());
    QMenu m2;
    g->PopupMenuToolBarsPopup(&m2);
    ASSERT_NE(menuItem(&m2, QStringLiteral("Грузоотправитель")), nullptr);
    menuItem(&m2, QStringLiteral("Грузоотправитель"))->trigger();
    EXPECT_FALSE(bar(g.get(), "ToolBarConsignor")->isHidden());
    g.reset();
    SetAppFileName(QString());
}

TEST_F(InInvoiceFormTest, PriceListButtonEditsTheRowsAdditionalPricesAndTheSaveStoresThem)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->Action("ActionNew")->trigger();
    ASSERT_TRUE(f->IsOpened());
    f->SetIDDocReason(Id(QStringLiteral("select id from doc_reasons where code = 'IN'")));
    f->SetIDOrg(Id(QStringLiteral("select id from orgs where name = 'ООО «Протек»'")));
    AddRow(f.get(), "0101001", "3", 10);
    TDataSet& ds = f->Doc().TaThis;
    ds.Edit();
    ds.FieldByName(QStringLiteral("AdvPricesIn"))->SetAsString(QStringLiteral("11.5;12"));
    f->Doc().PostRow();
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    const int64_t card = ds.FieldByName(QStringLiteral("ID_CARDS"))->AsLargeInt();
    ASSERT_NE(card, 0);
    ASSERT_EQ(Value(QStringLiteral("select count(*) from cards_prices_in where id_cards = ?"), Variant(card)).ToInt(), 2);
    TznColumn* column = f->Grid->Columns().ColumnByFieldName(QStringLiteral("AdvPricesIn"));
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->ButtonStyle, cbsEllipsis);

    // The dialog gets the row's list; a cancel changes nothing.
    const QString stored = ds.FieldByName(QStringLiteral("AdvPricesIn"))->AsString();
    QList<double> shown;
    f->ExecAdvPrices = [&](TGetAdvPricesInForm& d) {
        for (d.Table()->First(); !d.Table()->Eof(); d.Table()->Next())
            shown << d.Table()->FieldByName(QStringLiteral("PRICE"))->AsCurrency().ToDouble();
        d.Table()->Last();
        d.DeleteCurrent();
        return false;
    };
    f->GridEditButtonClick(QStringLiteral("AdvPricesIn"));
    EXPECT_EQ(shown, (QList<double>{11.5, 12}));
    EXPECT_FALSE(f->DocIsChanged());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("AdvPricesIn"))->AsString(), stored);

    // OK: the edited list goes into the row and the save updates the batch's prices.
    f->ExecAdvPrices = [&](TGetAdvPricesInForm& d) {
        TClientDataSet* t = d.Table();
        t->First();
        t->Edit();
        t->FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(Currency::FromDouble(11.75));
        t->Post();
        t->Last();
        d.DeleteCurrent();
        return true;
    };
    f->GridEditButtonClick(QStringLiteral("AdvPricesIn"));
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("AdvPricesIn"))->AsString(), QStringLiteral("11.75"));
    EXPECT_TRUE(f->DocIsChanged());
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    EXPECT_EQ(Value(QStringLiteral("select count(*) from cards_prices_in where id_cards = ?"), Variant(card)).ToInt(), 1);
    EXPECT_EQ(Value(QStringLiteral("select price from cards_prices_in where id_cards = ?"), Variant(card)).ToCurrency(),
              Currency::FromDouble(11.75));

    // A read-only grid has no buttons.
    f->Grid->SetReadOnly(true);
    bool asked = false;
    f->ExecAdvPrices = [&](TGetAdvPricesInForm&) { return asked = true; };
    f->GridEditButtonClick(QStringLiteral("AdvPricesIn"));
    EXPECT_FALSE(asked);
}

}  // namespace
