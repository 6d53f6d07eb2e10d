// The windows as a shop's staff meet them on the demo shop: a window opens
// inside the main window's free area at its own size, opening a document
// leaves the till behind it, the current row of a directory stands out in
// the light and the dark style, tool-bar commands that do not fit are in the
// bar's context menu, a saved setting reaches the open till, and keys typed
// into a cell of every editable grid are all kept.
#include "cash/gui/CashForm.h"
#include "club/gui/ContractTypeForms.h"
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/gui/FormUtils.h"
#include "core/gui/ColorContrast.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/Prompts.h"
#include "core/gui/StyleUtils.h"
#include "core/gui/ToolBarMenus.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "core/gui/tests/TypeAhead.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "goods/gui/GetNNKolForm.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "goods/gui/CardsForm.h"
#include "goods/gui/NNVariantsFrame.h"
#include "gridviews/GlobalGridSettings.h"
#include "gridviews/ZnDBGrid.h"
#include "inventory/gui/InventarForm.h"
#include "refbooks/gui/RefForm.h"
#include "settings/gui/ParamProgForm.h"
#include "settings_pages/SettingsPages.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QCalendarWidget>
#include <QSpinBox>
#include <QApplication>
#include <QContextMenuEvent>
#include <QTimer>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>

namespace {
class WindowsInUseTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    void SetUp() override
    {
        ASSERT_TRUE(Run.Start(Database()->Path()));
        Main = Run.Main;
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            Alerts << Msg;
            return nullptr;
        });
        Main->resize(1200, 760);
        Main->show();
        QApplication::setActiveWindow(Main);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main, kTestEventWaitMs));
    }
    void TearDown() override
    {
        SetHintHandler({});
        TznStyleUtils::ApplyStyle(QString());
        Run.Stop();
    }
    static int64_t Id(const QString& Sql) { return DM()->Statements().QueryValue(Sql).ToInt64(); }
    static QString Text(const QRect& R)
    {
        return QStringLiteral("%1,%2 %3x%4").arg(R.x()).arg(R.y()).arg(R.width()).arg(R.height());
    }
    QMdiSubWindow* Frame(QWidget* W) const { return qobject_cast<QMdiSubWindow*>(W ? W->parentWidget() : nullptr); }
    // A new incoming invoice of the sales floor with a row of goods 0101001;
    // nullptr when it could not be made.
    TInInvoiceForm* NewInInvoice()
    {
        auto* inv = qobject_cast<TInInvoiceForm*>(Main->ExecuteAction(QStringLiteral("ActionInInvoice")));
        if (!inv) return nullptr;
        inv->SetIDStorage(Id(QStringLiteral("select id from orgs where code = 'ST1'")));
        inv->Action(QStringLiteral("ActionNew"))->trigger();
        if (!inv->IsOpened()) return nullptr;
        const QString barcode = DM()->Statements().QueryValue(QStringLiteral("select barcode from goods where code = '0101001'")).ToString();
        inv->AskCode = [barcode](QString& c) {
            c = barcode;
            return true;
        };
        inv->Action(QStringLiteral("ActionBarcodeByHand"))->trigger();
        return inv;
    }
    // A new outgoing invoice of the sales floor to the client CL1, a wholesale.
    TOutInvoiceForm* NewOutInvoice()
    {
        auto* out = dynamic_cast<TOutInvoiceForm*>(Main->ExecuteAction(QStringLiteral("ActionOutInvoice")));
        if (!out) return nullptr;
        out->SetIDStorage(Id(QStringLiteral("select id from orgs where code = 'ST1'")));
        out->EditDocReason->setCurrentIndex(out->EditDocReason->findText(QStringLiteral("Оптовая продажа")));
        out->ActionNew->trigger();
        out->SetIDORG(Id(QStringLiteral("select id from orgs where code = 'CL1'")));
        return out;
    }
    QRect Area() const { return Main->MdiArea()->viewport()->rect(); }
    TDemoProgramRun Run;
    TMainOrvCashForm* Main = nullptr;
    QStringList Alerts;
};

// The mean colour of a strip one pixel wide, the whole height of Rect, at
// its left edge (where no text is drawn), and each pixel of it.
// Fn on the next modal dialog of class W once it shows (dialogs without a
// meta-object of their own).
template <class W>
void OnDialog(std::function<void(W*)> Fn)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, Fn] {
        auto* w = dynamic_cast<W*>(ActiveModalWindow());
        if (!w || !w->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        Fn(w);
    });
    timer->start();
}

QList<QColor> Strip(const QImage& Image, const QRect& Rect)
{
    QList<QColor> out;
    for (int y = Rect.top(); y <= Rect.bottom(); ++y)
        out << Image.pixelColor(Rect.left() + 1, y);
    return out;
}
}  // namespace

// "Сервис → Установки" opens wholly inside the main window's free area at
// its own size; in a smaller main window it takes what room there is,
// still wholly inside.
TEST_F(WindowsInUseTest, TheSettingsWindowOpensInsideTheMainWindowAtItsOwnSize)
{
    Main->ExecuteAction(QStringLiteral("ActionAdmin"));
    Tk5ParamProgForm* f = Tk5ParamProgForm::Instance();
    ASSERT_NE(f, nullptr);
    QMdiSubWindow* sub = Frame(f);
    ASSERT_NE(sub, nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Area().contains(sub->geometry())) << Text(sub->geometry()).toStdString() << " in " << Text(Area()).toStdString();
    EXPECT_EQ(f->size(), QSize(900, 620));
    demotest::Shot(Main, QStringLiteral("settings_window_placement.png"));
    sub->close();
    QCoreApplication::processEvents();

    Main->resize(820, 560);
    QCoreApplication::processEvents();
    Main->ExecuteAction(QStringLiteral("ActionAdmin"));
    f = Tk5ParamProgForm::Instance();
    ASSERT_NE(f, nullptr);
    sub = Frame(f);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Area().contains(sub->geometry())) << Text(sub->geometry()).toStdString() << " in " << Text(Area()).toStdString();
    // Moved out of reach (a placement saved in a larger main window), it comes back inside when shown.
    sub->hide();
    sub->move(Area().right() - 40, Area().bottom() - 20);
    sub->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Area().contains(sub->geometry())) << Text(sub->geometry()).toStdString() << " in " << Text(Area()).toStdString();
    sub->close();
}

// Creating an inventory with the till open: the sheet is the active window
// in front, the till stays behind it.
TEST_F(WindowsInUseTest, CreatingAnInventoryLeavesTheTillBehindTheSheet)
{
    // The main window on screen and active, as the user has it.
    Main->show();
    QApplication::setActiveWindow(Main);
    auto* till = dynamic_cast<TCashForm*>(Main->ExecuteAction(QStringLiteral("ActionCash")));
    ASSERT_NE(till, nullptr);
    // The till as a cashier keeps it: over the whole area.
    Frame(till)->showMaximized();
    QCoreApplication::processEvents();
    auto* sheet = dynamic_cast<TInventarForm*>(Main->ExecuteAction(QStringLiteral("ActionInventory")));
    ASSERT_NE(sheet, nullptr);
    sheet->SoundPlayer = [](const QString&) {};
    const int64_t storage = Id(QStringLiteral("select id from orgs where code = 'ST1'"));
    // The chooser's "Новая" and the parameters window, as the user answers them.
    OnDialog<TSelectInventoryForm>([storage](TSelectInventoryForm* d) {
        OnDialog<TEditInventoryParamsForm>([storage](TEditInventoryParamsForm* p) {
            p->SetStorage(storage);
            p->EditName->setText(QStringLiteral("ИНВ-ОКНА"));
            p->accept();
        });
        d->ActionNew->trigger();
    });
    sheet->Confirm = [](const QString&) { return 1; };
    sheet->BtnOpen->trigger();
    ASSERT_TRUE(sheet->IsOpened()) << Alerts.join(u'\n').toStdString();
    WaitUntil([&] { return Main->MdiArea()->activeSubWindow() == Frame(sheet); });
    QMdiSubWindow* active = Main->MdiArea()->activeSubWindow();
    EXPECT_EQ(active, Frame(sheet)) << (active && active->widget() ? active->widget()->metaObject()->className() : "none");
    const QList<QMdiSubWindow*> order = Main->MdiArea()->subWindowList(QMdiArea::StackingOrder);
    ASSERT_FALSE(order.isEmpty());
    EXPECT_EQ(order.last(), Frame(sheet));
    EXPECT_LT(order.indexOf(Frame(till)), order.indexOf(Frame(sheet)));
    // A window manager gives the main window its activation back after the dialogs: the area
    // activates the window holding the main window's keyboard focus, which is the sheet.
    QWidget* focus = Main->focusWidget();
    EXPECT_TRUE(focus && Frame(sheet)->isAncestorOf(focus))
        << (focus ? focus->metaObject()->className() : "none") << " " << (focus ? focus->objectName().toStdString() : "");
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(Main);
    WaitUntil([&] { return Main->MdiArea()->activeSubWindow() == Frame(sheet); });
    active = Main->MdiArea()->activeSubWindow();
    EXPECT_EQ(active, Frame(sheet)) << (active && active->widget() ? active->widget()->metaObject()->className() : "none");
    sheet->close();
    till->Model().TaThis.EmptyDataSet();
    till->close();
}

// "Справочники → Организации" in the light and the dark style, with the
// grids' own colours and with the gradient drawing of the settings: the
// current row stands off the other rows at a contrast of 3 or more, its text
// reads on it at 4.5 or more, also while the keyboard is in the search box.
TEST_F(WindowsInUseTest, TheCurrentRowOfADirectoryStandsOutInBothStyles)
{
    const struct {
        const char* Style;
        bool Gradient;
        const char* Shot;
    } cases[] = {{"Light", false, "orgs_current_row_light.png"},
                 {"Dark", false, "orgs_current_row_dark.png"},
                 {"Light", true, "orgs_current_row_light_gradient.png"},
                 {"Dark", true, "orgs_current_row_dark_gradient.png"}};
    const TGlobalGridSettings saved = GlobalGridSettings();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Style) + (c.Gradient ? " gradient" : ""));
        TznStyleUtils::ApplyStyle(TznStyleUtils::BuiltInPrefix() + QString::fromLatin1(c.Style));
        GlobalGridSettings().IsGlobalDrawingStyle = c.Gradient;
        GlobalGridSettings().GlobalDrawingStyle = c.Gradient ? gdsGradient : GlobalGridSettings().GlobalDrawingStyle;
        auto* f = dynamic_cast<Tk5RefForm*>(Main->ExecuteAction(QStringLiteral("ActionRefOrgs")));
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(demotest::WaitFor([f] { return !f->IsOpening() && f->Grid->DataSet() && f->Grid->DataSet()->RecordCount() > 3; }));
        TznDBGrid* g = f->Grid;
        g->DataSet()->SetRecNo(2);
        f->EditSubText->setFocus();
        QCoreApplication::processEvents();
        const int current = g->currentIndex().row();
        ASSERT_GE(current, 0);
        const int other = current == 0 ? 2 : 0;
        const QImage shot = g->viewport()->grab().toImage();
        demotest::Shot(Main, QString::fromLatin1(c.Shot));
        for (int col = 0; col < 2; ++col) {
            const QRect cur = g->visualRect(g->model()->index(current, col));
            const QRect oth = g->visualRect(g->model()->index(other, col));
            const QColor ground = shot.pixelColor(oth.left() + 1, oth.center().y());
            double best = 1;
            for (const QColor& p : Strip(shot, cur.adjusted(0, 0, 0, -1))) best = std::max(best, ColorContrast(p, ground));
            EXPECT_GE(best, 3.0) << "column " << col;
            TCellFont font;
            TColor back = clNone;
            bool highlight = false;
            g->GetCellParams(current, col, font, back, highlight);
            EXPECT_TRUE(highlight);
            EXPECT_GE(ColorContrast(ToQColor(font.Color), ToQColor(back)), 4.5) << "column " << col;
        }
        f->close();
        QCoreApplication::processEvents();
    }
    GlobalGridSettings() = saved;
}

// The incoming invoice at 1600 pixels: its commands that do not fit ("Ценники"
// among them) are in the bar's context menu and work from there.
TEST_F(WindowsInUseTest, ToolBarCommandsThatDoNotFitAreInTheBarsContextMenu)
{
    Main->resize(1600, 900);
    auto* inv = qobject_cast<TInInvoiceForm*>(Main->ExecuteAction(QStringLiteral("ActionInInvoice")));
    ASSERT_NE(inv, nullptr);
    QMdiSubWindow* sub = Frame(inv);
    ASSERT_NE(sub, nullptr);
    sub->showMaximized();
    QTest::qWait(100);
    auto* bar = inv->findChild<QToolBar*>(QStringLiteral("ToolBarButtons"));
    ASSERT_NE(bar, nullptr);
    const QList<QAction*> hidden = ToolBarHiddenActions(bar);
    QAction* tags = inv->Action(QStringLiteral("ActionPriceTags"));
    ASSERT_NE(tags, nullptr);
    ASSERT_TRUE(hidden.contains(tags)) << "the bar shows every command at this width";
    QMenu menu;
    FillToolBarMenu(&menu, bar);
    QStringList texts;
    for (QAction* a : menu.actions()) texts << a->text();
    for (QAction* a : hidden) EXPECT_TRUE(texts.contains(a->text())) << a->text().toStdString() << " / " << texts.join(u'|').toStdString();
    // The right mouse button on the bar opens that menu.
    bool shown = false, found = false;
    QTimer::singleShot(200, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup) return;
        shown = true;
        found = popup->actions().contains(tags);
        demotest::Shot(popup, QStringLiteral("in_invoice_bar_menu.png"));
        popup->close();
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), bar->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(bar, &click);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(found);
    demotest::Shot(Main, QStringLiteral("in_invoice_bar_1600.png"));
    inv->close();
}

// A button caption saved in "Сервис → Установки" shows on the till already
// open; cleared, the button's own caption comes back.
TEST_F(WindowsInUseTest, ASavedSettingReachesTheOpenTill)
{
    auto* till = dynamic_cast<TCashForm*>(Main->ExecuteAction(QStringLiteral("ActionCash")));
    ASSERT_NE(till, nullptr);
    QAction* card = till->Action(QStringLiteral("ActionBeznal"));
    ASSERT_NE(card, nullptr);
    const QString own = card->text();
    TParamProgHooks hooks;
    SetParamProgHooks(hooks);
    Main->ExecuteAction(QStringLiteral("ActionAdmin"));
    Tk5ParamProgForm* f = Tk5ParamProgForm::Instance();
    ASSERT_NE(f, nullptr);
    QTreeWidgetItem* node = f->FindNode(QStringLiteral("Документы: Накладные: Чеки ТЗ: Наименования кнопок модификаторов чека"));
    ASSERT_NE(node, nullptr);
    f->TreeView->setCurrentItem(node);
    auto* edit = f->CurrentPage() ? f->CurrentPage()->findChild<QLineEdit*>(QStringLiteral("EditCaptionBn")) : nullptr;
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("Перевод"));
    EXPECT_TRUE(f->ActionSaveExecute());
    EXPECT_EQ(card->text(), QStringLiteral("Перевод"));
    edit->setText(QString());
    EXPECT_TRUE(f->ActionSaveExecute());
    EXPECT_EQ(card->text(), own);
    SetParamProgHooks({});
    f->ActionCloseExecute();
    till->Model().TaThis.EmptyDataSet();
    till->close();
}

// "24", "123,5" and "-" typed into a cell of each editable grid as a real
// keyboard sends them: every key queued for the grid's window before the
// first is handled, no click into the cell. The cell's editor holds every
// key, Enter keeps the value (a number where the column holds numbers, a
// refused text leaving it as it was).
TEST_F(WindowsInUseTest, KeysTypedIntoACellOfEveryEditableGridAreKept)
{
    struct TCase {
        const char* Keys;
        const char* Back;  // as read back
    };
    // The incoming invoice: a price, the quantity (in its value window over
    // the cell) and a series of a row.
    {
        TInInvoiceForm* inv = NewInInvoice();
        ASSERT_NE(inv, nullptr) << Alerts.join(u'\n').toStdString();
        ASSERT_EQ(inv->Doc().TaThis.RecordCount(), 1) << Alerts.join(u'\n').toStdString();
        Main->MdiArea()->setActiveSubWindow(Frame(inv));
        TznDBGrid* g = inv->findChild<TznDBGrid*>(QStringLiteral("Grid"));
        ASSERT_NE(g, nullptr);
        const struct {
            const char* Field;
            TCase Case;
            const char* Read;  // the field read back
        } cells[] = {{"PRICE", {"24", "24"}, "PRICE"},
                     {"PRICE", {"123,5", "123.5"}, "PRICE"},
                     {"PRICE", {"-", "123.5"}, "PRICE"},
                     {"QUANTITY_STRING", {"24", "24"}, "QUANTITY"},
                     {"QUANTITY_STRING", {"123", "123"}, "QUANTITY"},
                     {"SERIA", {"-", "-"}, "SERIA"}};
        for (const auto& c : cells) {
            inv->Doc().TaThis.First();
            g->SetSelectedField(inv->Doc().TaThis.FieldByName(QString::fromLatin1(c.Field)));
            const QString seen = typeahead::TypeIntoCell(g, QString::fromLatin1(c.Case.Keys));
            EXPECT_EQ(seen, QString::fromLatin1(c.Case.Keys)) << "приход " << c.Field;
            TField* f = inv->Doc().TaThis.FieldByName(QString::fromLatin1(c.Read));
            const QString back = f->DataType() == ftString ? f->AsString() : QString::number(f->AsFloat());
            EXPECT_EQ(back, QString::fromLatin1(c.Case.Back)) << "приход " << c.Field << " " << c.Case.Keys;
        }
        inv->Doc().DocIsChanged = false;
        inv->close();
    }

    // The outgoing invoice: its cells take typing in value windows over the
    // cell (a price opens on a digit); keys typed on go into the window. Its
    // batch chooser takes the quantity typed into its cell, Enter keeping it
    // (not the chooser's own Enter, which would take one pack).
    {
        TOutInvoiceForm* out = NewOutInvoice();
        ASSERT_NE(out, nullptr);
        QString chooserSeen;
        demotest::OnModal<TGetNNKolForm>([&chooserSeen](TGetNNKolForm* k) {
            k->TaThis.First();
            QApplication::setActiveWindow(k);  // its own Enter takes effect
            k->DBGrid1->SetSelectedField(k->TaThis.FieldByName(QStringLiteral("THQUANTITY_STRING")));
            // Its editor lies over the cell.
            const QRect cell = k->DBGrid1->SelectedCoord();
            chooserSeen = typeahead::TypeIntoCell(k->DBGrid1, QStringLiteral("12"), Qt::Key_Return, [&cell](QWidget* e) {
                EXPECT_TRUE(cell.contains(e->mapToGlobal(e->rect().center()))) << "выбор партии";
            });
            if (k->isVisible()) k->reject();
        });
        out->SetIDGoods(Id(QStringLiteral("select id from goods where code = '0101002'")));
        EXPECT_EQ(chooserSeen, QStringLiteral("12"));
        TClientDataSet& rows = out->Document().TaThis;
        ASSERT_EQ(rows.RecordCount(), 1) << Alerts.join(u'\n').toStdString();
        EXPECT_EQ(rows.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), 12) << "выбор партии";
        Main->MdiArea()->setActiveSubWindow(Frame(out));
        QApplication::setActiveWindow(Main);
        const struct {
            const char* Keys;
            const char* Seen;  // in the value window
            const char* Back;
        } cells[] = {{"24", "24", "24"}, {"123,5", "123,5", "123.5"}, {"-", "<нет редактора>", "123.5"}};
        for (const auto& c : cells) {
            rows.First();
            out->GridRSNakl->SetSelectedField(rows.FieldByName(QStringLiteral("PRICE")));
            EXPECT_EQ(typeahead::TypeIntoCell(out->GridRSNakl, QString::fromLatin1(c.Keys)), QString::fromUtf8(c.Seen)) << "расход";
            EXPECT_EQ(QString::number(rows.FieldByName(QStringLiteral("PRICE"))->AsFloat()), QString::fromLatin1(c.Back))
                << "расход " << c.Keys << " " << Alerts.join(u'\n').toStdString();
        }
        out->SetNoDialog(true);
        rows.EmptyDataSet();
        out->close();
    }

    // The till: its grid is read-only, typed keys go to the code line.
    {
        auto* till = dynamic_cast<TCashForm*>(Main->ExecuteAction(QStringLiteral("ActionCash")));
        ASSERT_NE(till, nullptr);
        Main->MdiArea()->setActiveSubWindow(Frame(till));
        for (const char* keys : {"24", "123,5", "-"}) {
            till->EditCode->clear();
            till->Grid->setFocus();
            QCoreApplication::processEvents();
            typeahead::PostKeys(Main->windowHandle(), QString::fromLatin1(keys));
            EXPECT_TRUE(WaitUntil([&] { return till->EditCode->text() == QString::fromLatin1(keys); }))
                << "касса " << keys << ": " << till->EditCode->text().toStdString();
        }
        till->EditCode->clear();
        till->close();
    }

    // "Картотека", its code sets: the code column of a set's line.
    {
        auto* cards = dynamic_cast<TCardsForm*>(Main->ExecuteAction(QStringLiteral("ActionCards")));
        ASSERT_NE(cards, nullptr);
        ASSERT_NE(cards->NNVars, nullptr);
        TClientDataSet* ds = cards->NNVars->CDS();
        ds->Append();
        ds->FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("1"));
        ds->Post();
        TznDBGrid* g = cards->NNVars->GridNNVars;
        // Its page "Фильтры по кодам" in front.
        for (QWidget* w = g; w; w = w->parentWidget())
            if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
                tabs->setCurrentWidget(w);
        Main->MdiArea()->setActiveSubWindow(Frame(cards));
        QCoreApplication::processEvents();
        ASSERT_TRUE(g->isVisible());
        for (const TCase& c : {TCase{"24", "24"}, TCase{"123,5", "123,5"}, TCase{"-", "-"}}) {
            ds->First();
            g->SetSelectedField(ds->FieldByName(QStringLiteral("CODE")));
            EXPECT_EQ(typeahead::TypeIntoCell(g, QString::fromLatin1(c.Keys)), QString::fromLatin1(c.Keys)) << "картотека";
            if (ds->State() != dsBrowse) ds->Post();
            EXPECT_EQ(ds->FieldByName(QStringLiteral("CODE"))->AsString(), QString::fromLatin1(c.Back)) << "картотека " << c.Keys;
        }
        cards->close();
    }

    // "Сервис → Установки", the till's peripherals: the departments by VAT rate.
    {
        Main->ExecuteAction(QStringLiteral("ActionAdmin"));
        Tk5ParamProgForm* f = Tk5ParamProgForm::Instance();
        ASSERT_NE(f, nullptr);
        QTreeWidgetItem* node = f->FindNode(QStringLiteral("Документы: Накладные: Чеки ТЗ: Периферия"));
        ASSERT_NE(node, nullptr);
        f->TreeView->setCurrentItem(node);
        auto* page = dynamic_cast<TParamsFrameDocsInvoicesCashHardware*>(f->CurrentPage());
        ASSERT_NE(page, nullptr);
        QTableWidget* t = page->GridCashNDSDepartment;
        t->setRowCount(t->rowCount() + 1);
        const int row = t->rowCount() - 1;
        for (const char* keys : {"24", "123,5", "-"}) {
            t->setCurrentCell(row, 1);
            EXPECT_EQ(typeahead::TypeIntoCell(t, QString::fromLatin1(keys)), QString::fromLatin1(keys)) << "установки";
            QTableWidgetItem* item = t->item(row, 1);
            EXPECT_EQ(item ? item->text() : QString(), QString::fromLatin1(keys)) << "установки";
        }
        t->setRowCount(row);
        f->ActionCloseExecute();
    }
}

// Totals and dialogs show numbers and dates as the grids do, whatever the
// machine's locale (an English one here): the invoices' totals "3 879,00",
// the caption's date "от 17.12.2026", a contract freeze's dates "17.12.2026".
TEST_F(WindowsInUseTest, TotalsAndDialogDatesAreRussianWhateverTheMachinesLocale)
{
    const QLocale machine;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString total = QStringLiteral("3") + QChar(0x00A0) + QStringLiteral("879,00");
    const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    // Ten packs at 387,90 in an incoming invoice.
    {
        TInInvoiceForm* inv = NewInInvoice();
        ASSERT_NE(inv, nullptr) << Alerts.join(u'\n').toStdString();
        TClientDataSet& rows = inv->Doc().TaThis;
        ASSERT_EQ(rows.RecordCount(), 1) << Alerts.join(u'\n').toStdString();
        rows.Edit();
        rows.FieldByName(QStringLiteral("QUANTITY"))->SetAsLargeInt(10);
        rows.FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetAsInteger(1);
        rows.FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(Currency::FromDouble(387.9));
        rows.Post();
        inv->ShowSummary();
        EXPECT_EQ(inv->LabSumma->text(), total) << "приход";
        EXPECT_TRUE(inv->windowTitle().contains(QStringLiteral(" от ") + today)) << inv->windowTitle().toStdString();
        inv->Doc().DocIsChanged = false;
        inv->close();
    }
    // The same in an outgoing one.
    {
        TOutInvoiceForm* out = NewOutInvoice();
        ASSERT_NE(out, nullptr);
        demotest::OnModal<TGetNNKolForm>([](TGetNNKolForm* k) {
            k->TaThis.First();
            k->TaThis.Edit();
            k->TaThis.FieldByName(QStringLiteral("THQUANTITY"))->SetAsLargeInt(10);
            k->TaThis.FieldByName(QStringLiteral("THQUANTITY_DNMR"))->SetAsInteger(1);
            k->TaThis.Post();
            k->accept();
        });
        out->SetIDGoods(Id(QStringLiteral("select id from goods where code = '0101002'")));
        TClientDataSet& rows = out->Document().TaThis;
        ASSERT_EQ(rows.RecordCount(), 1) << Alerts.join(u'\n').toStdString();
        rows.Edit();
        rows.FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(Currency::FromDouble(387.9));
        rows.Post();
        out->ShowSummary();
        EXPECT_EQ(out->LabSumma->text(), total) << "расход";
        EXPECT_TRUE(out->windowTitle().contains(QStringLiteral(" от ") + today)) << out->windowTitle().toStdString();
        out->SetNoDialog(true);
        rows.EmptyDataSet();
        out->close();
    }
    // A contract's freeze.
    {
        TEditOutOrgsSleepForm d;
        d.EditDAte->setDate(QDate(2026, 12, 17));
        EXPECT_EQ(d.EditDAte->text(), QStringLiteral("17.12.2026"));
        d.EditDays->setValue(10);
        EXPECT_EQ(d.EditMaxDate->text(), d.EditMaxDate->date().toString(QStringLiteral("dd.MM.yyyy")));
        EXPECT_EQ(d.EditDAte->calendarWidget()->locale().language(), QLocale::Russian);
    }
    QLocale::setDefault(machine);
}

// A window opened from another comes up in front of it; closing a window
// brings back the one it was opened from, not the till (the first child);
// after an alert the window under it stays in front; every child window lies
// wholly inside the main window's area, which shows no scroll bars.
TEST_F(WindowsInUseTest, WindowsComeUpInFrontOfWhatTheyWereOpenedFromAndHandTheFrontBack)
{
    QMdiArea* area = Main->MdiArea();
    const auto active = [&] { return area->activeSubWindow(); };
    const auto settle = [] {
        for (int i = 0; i < 5; ++i) QTest::qWait(10);
    };
    QWidget* till = Main->ExecuteAction(QStringLiteral("ActionCash"));
    ASSERT_NE(till, nullptr);
    QWidget* card = Main->ExecuteAction(QStringLiteral("ActionMoneyOrgCard"));
    ASSERT_NE(card, nullptr);
    settle();
    EXPECT_EQ(active(), Frame(card));
    // The card's own window goes on taking the keyboard after opening another:
    // the new one still comes up in front of it.
    QWidget* import = Main->ExecuteAction(QStringLiteral("ActionDATAPUMP"));
    ASSERT_NE(import, nullptr);
    card->setFocus();
    settle();
    EXPECT_EQ(active(), Frame(import)) << "открыто из карточки";
    Frame(import)->close();
    settle();
    EXPECT_EQ(active(), Frame(card)) << "закрыто: карточка, не касса";
    // The services journal over the contracts: an alert (a message box over
    // the journal) leaves the journal in front.
    QWidget* contracts = Main->ExecuteAction(QStringLiteral("ActionContractsOut"));
    QWidget* services = Main->ExecuteAction(QStringLiteral("ActionServiceJobJournal"));
    ASSERT_NE(contracts, nullptr);
    ASSERT_NE(services, nullptr);
    settle();
    EXPECT_EQ(active(), Frame(services));
    demotest::OnModal<QMessageBox>([contracts](QMessageBox* b) {
        contracts->setFocus();  // the window under the alert takes the keyboard meanwhile
        b->accept();
    });
    QMessageBox::information(services, QStringLiteral("Внимание"), QStringLiteral("Проверка"));
    settle();
    EXPECT_EQ(active(), Frame(services)) << "после сообщения";
    // Every window inside the area, none under a scroll bar.
    EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    for (QMdiSubWindow* s : area->subWindowList())
        if (s->isVisible() && !s->isMinimized() && !s->isMaximized())
            EXPECT_TRUE(Area().contains(s->geometry())) << s->windowTitle().toStdString() << " " << Text(s->geometry()).toStdString()
                                                       << " in " << Text(Area()).toStdString();
    // A smaller main window keeps them inside.
    Main->resize(1000, 700);
    settle();
    for (QMdiSubWindow* s : area->subWindowList())
        if (s->isVisible() && !s->isMinimized() && !s->isMaximized() && s->minimumSizeHint().width() <= Area().width() &&
            s->minimumSizeHint().height() <= Area().height())
            EXPECT_TRUE(Area().contains(s->geometry())) << s->windowTitle().toStdString() << " " << Text(s->geometry()).toStdString()
                                                       << " in " << Text(Area()).toStdString();
    for (QPointer<QWidget> w : {QPointer<QWidget>(services), QPointer<QWidget>(contracts), QPointer<QWidget>(card), QPointer<QWidget>(till)})
        if (w && Frame(w)) Frame(w)->close();
}
