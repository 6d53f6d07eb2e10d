// The outgoing invoice window's batch commands on the demo shop:
// "Перераспределение карточек" from the row menu, the bar-code editor
// behind the bar-code buttons, and batches chosen in "Картотека".
#include "docs_out/dbtests/OutInvoiceFormFixture.h"
#include "cash/gui/BarCodeForm.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/Balances.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "goods/gui/CardsForm.h"
#include "goods/gui/GetJoinKartForm.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/MyDBIniFile.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

class OutInvoiceRowCardsFormDbTest : public OutInvoiceFormFixture {
protected:
    static int64_t id(const QString& sql, const TVariantDynArray& v = {}) { return DM()->Statements().QueryValue(sql, v).ToInt64(); }
    static QAction* item(QWidget* w, const char* Name) { return w->findChild<QAction*>(QString::fromLatin1(Name)); }
    static TRational q(TDataSet& t)
    {
        return TRational(t.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), t.FieldByName(QStringLiteral("QUANTITY_DNMR"))->AsInteger());
    }
    // The first goods received twice at the sales floor: its two batches.
    static std::pair<int64_t, int64_t> twoBatches()
    {
        const TVariantDynArray rows = DM()->Statements().QueryValuesRows(
            QStringLiteral("select r.id from in_invoices_rows r join in_invoices h on h.id = r.id_in_invoices "
                           "join orgs s on s.id = h.id_storage and s.code = 'ST1' where r.id_goods = (select first 1 x.id_goods "
                           "from in_invoices_rows x group by x.id_goods having count(*) > 1 order by x.id_goods) order by r.id"),
            {});
        return rows.size() < 2 ? std::pair<int64_t, int64_t>{0, 0} : std::pair{rows[0].ToInt64(), rows[1].ToInt64()};
    }
};

TEST_F(OutInvoiceRowCardsFormDbTest, RowMenuMovesTheRowsQuantityBeyondTheBalanceToACopyOnTheChosenBatch)
{
    const auto [first, second] = twoBatches();
    ASSERT_NE(second, 0);
    // Without open rows the command only warns.
    auto* closed = new TOutInvoiceForm;
    closed->NJoinOtherClick();
    EXPECT_EQ(alerts.texts.value(0), QStringLiteral("Таблица не открыта"));
    closed->close();

    auto* f = newSaleWindow(true);
    ASSERT_TRUE(f->IsOpened());
    const TRational balance = GetBalances(DM()->UIBDB(), second);
    f->AddIDInInvoicesRows(first, balance + TRational(3), Currency::FromInt(40));
    f->SetDocIsChanged(false);
    int64_t shownGoods = 0, shownStorage = 0;
    // The list of the row's goods at the invoice's storage; the second batch, no more than its balance.
    f->ExecJoinDialog = [&](TGetJoinKartForm& d) {
        shownGoods = d.ThID_GOODS();
        shownStorage = d.ThIDStorage;
        EXPECT_TRUE(d.windowTitle().startsWith(QStringLiteral("Карточки товара:")));
        EXPECT_TRUE(d.TaThis()->Locate(QStringLiteral("ID"), Variant(second)));
        d.EditFilterChoiceOstat->setCurrentIndex(1);
        return true;
    };
    QAction* join = item(f, "NJoinOther");
    ASSERT_TRUE(join);
    EXPECT_EQ(join->text(), QStringLiteral("Перераспределение карточек"));
    join->trigger();
    TClientDataSet& t = f->Document().TaThis;
    EXPECT_EQ(shownGoods, id(QStringLiteral("select id_goods from in_invoices_rows where id = :id"), {Variant(first)}));
    EXPECT_EQ(shownStorage, f->GetIDStorage());
    ASSERT_EQ(t.RecordCount(), 2) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(f->DocIsChanged());
    ASSERT_TRUE(t.Locate(QStringLiteral("ID_IN_INVOICES_ROWS"), Variant(second)));
    EXPECT_EQ(q(t), balance);
    ASSERT_TRUE(t.Locate(QStringLiteral("ID_IN_INVOICES_ROWS"), Variant(first)));
    EXPECT_EQ(q(t), TRational(3));
    // The same batch again: refused with the model's reason, the rows stay.
    t.Locate(QStringLiteral("ID_IN_INVOICES_ROWS"), Variant(second));
    join->trigger();
    EXPECT_EQ(alerts.texts.last(), QStringLiteral("Уже связано с данной карточкой"));
    EXPECT_EQ(t.RecordCount(), 2);
    // "Отмена" changes nothing.
    f->ExecJoinDialog = [](TGetJoinKartForm&) { return false; };
    t.Locate(QStringLiteral("ID_IN_INVOICES_ROWS"), Variant(first));
    join->trigger();
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(q(t), TRational(3));
    f->SetDocIsChanged(false);
    f->close();
}

TEST_F(OutInvoiceRowCardsFormDbTest, BarCodeEditorWritesAConfirmedCodeIntoTheRowOrTheCallingEdit)
{
    const auto [first, second] = twoBatches();
    auto* f = newSaleWindow(true);
    f->AddIDInInvoicesRows(first, TRational(1), Currency::FromInt(40));
    f->SetDocIsChanged(false);
    TClientDataSet& t = f->Document().TaThis;
    const QString original = t.FieldByName(QStringLiteral("BarCode"))->AsString();
    ASSERT_FALSE(original.isEmpty());

    // From the grid: the editor starts from the row's code; Esc leaves the row alone.
    QString started;
    WhenModal<TBarCodeDialogForm>([&](TBarCodeDialogForm* d) {
        started = d->EditBAR->text();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_FALSE(f->OnChangeBarCodebuttonClick(nullptr));
    EXPECT_TRUE(original.startsWith(started)) << started.toStdString();
    EXPECT_EQ(t.FieldByName(QStringLiteral("BarCode"))->AsString(), original);
    EXPECT_FALSE(f->DocIsChanged());
    // Confirmed unchanged, the code keeps its check digit (the editor shows the data digits only).
    WhenModal<TBarCodeDialogForm>([](TBarCodeDialogForm* d) { d->SpButtonDo->click(); });
    EXPECT_TRUE(f->OnChangeBarCodebuttonClick(nullptr));
    EXPECT_EQ(t.FieldByName(QStringLiteral("BarCode"))->AsString(), original);
    // The barcode of other goods is refused: it stays with its goods.
    f->SetDocIsChanged(false);
    const QString foreign = DM()->Statements()
                                .QueryValue(QStringLiteral("select first 1 barcode from goods where id <> ? and barcode <> '' order by id"),
                                            {t.FieldByName(QStringLiteral("ID_GOODS"))->Value()})
                                .ToString();
    ASSERT_FALSE(foreign.isEmpty());
    WhenModal<TBarCodeDialogForm>([&](TBarCodeDialogForm* d) {
        d->EditBAR->setText(foreign);
        d->SpButtonDo->click();
    });
    EXPECT_FALSE(f->OnChangeBarCodebuttonClick(nullptr));
    EXPECT_EQ(t.FieldByName(QStringLiteral("BarCode"))->AsString(), original);
    EXPECT_FALSE(f->DocIsChanged());
    ASSERT_FALSE(alerts.texts.isEmpty());
    EXPECT_TRUE(alerts.texts.last().startsWith(QStringLiteral("Штрихкод: Штрихкод ") + foreign + QStringLiteral(" принадлежит товару")))
        << alerts.texts.last().toStdString();
    // "Выбрать" writes a code no goods item knows as edited, also one the
    // image cannot show, once the user agrees.
    QString question;
    for (const bool agree : {false, true}) {
        WhenModal<TBarCodeDialogForm>([&](TBarCodeDialogForm* d) {
            d->EditBAR->setText(QStringLiteral("PR-2207"));
            WhenModal<TConfirmForm1>([&](TConfirmForm1* w) {
                question = w->LabelText->text();
                QTest::keyClick(w, agree ? Qt::Key_Return : Qt::Key_Escape);
            });
            d->SpButtonDo->click();
        });
        EXPECT_EQ(f->OnChangeBarCodebuttonClick(nullptr), agree);
        EXPECT_TRUE(question.startsWith(QStringLiteral("Штрихкод PR-2207 не найден в справочнике товаров."))) << question.toStdString();
        EXPECT_EQ(t.FieldByName(QStringLiteral("BarCode"))->AsString(), agree ? QStringLiteral("PR-2207") : original);
    }
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_TRUE(f->DocIsChanged());

    // From the bar-code cell's editor: its button edits the typed text, Enter takes it into the row.
    int col = -1;
    for (int i = 0; i < f->GridRSNakl->Columns().Count(); ++i)
        if (f->GridRSNakl->Columns()[i]->FieldName().compare(QLatin1String("BarCode"), Qt::CaseInsensitive) == 0) col = i;
    ASSERT_GE(col, 0);
    f->GridRSNakl->SetSelectedIndex(col);
    QString typed, returned;
    WhenModal<TGetValStringForm>([&](TGetValStringForm* w) {
        ASSERT_TRUE(w->ButtonVisible());
        WhenModal<TBarCodeDialogForm>([&](TBarCodeDialogForm* d) {
            typed = d->EditBAR->text();
            d->EditBAR->setText(QStringLiteral("4601234500210"));
            QTest::keyClick(d, Qt::Key_Return);
        });
        w->EditButton->click();
        returned = w->Edit->text();
        QTest::keyClick(w->Edit, Qt::Key_Return);
    });
    // A code no goods item knows goes into the row once the user agrees.
    QString asked;
    WhenModal<TConfirmForm1>([&](TConfirmForm1* w) {
        asked = w->LabelText->text();
        QTest::keyClick(w, Qt::Key_Return);
    });
    QTest::keyClick(f->GridRSNakl, Qt::Key_4);
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Штрихкод 4601234500210 не найден"))) << asked.toStdString();
    EXPECT_EQ(typed, QStringLiteral("4"));
    EXPECT_EQ(returned, QStringLiteral("4601234500210"));
    EXPECT_EQ(t.FieldByName(QStringLiteral("BarCode"))->AsString(), QStringLiteral("4601234500210"));
    // The cell's button and a double click open the editor on the row's code too.
    QStringList opened;
    f->GridRSNakl->SetSelectedIndex(col);
    ASSERT_TRUE(f->GridRSNakl->SelectedField()) << f->GridRSNakl->SelectedIndex();
    for (int i = 0; i < 2; ++i) {
        WhenModal<TBarCodeDialogForm>([&](TBarCodeDialogForm* d) {
            opened << d->EditBAR->text();
            QTest::keyClick(d, Qt::Key_Escape);
        });
        if (i == 0) f->GridRSNakl->OnEditButtonClick(f->GridRSNakl, f->GridRSNakl->Columns()[col]);
        else f->GridRSNakl->OnDblClick(f->GridRSNakl);
    }
    EXPECT_EQ(opened, QStringList({QStringLiteral("460123450021"), QStringLiteral("460123450021")}));
    f->SetDocIsChanged(false);
    f->close();
}

TEST_F(OutInvoiceRowCardsFormDbTest, ABatchChosenInTheCardIndexComesBackAsARowCheckedAgainstTheHeader)
{
    const auto [first, second] = twoBatches();
    auto* f = newSaleWindow(true);
    ASSERT_TRUE(f->IsOpened());
    f->ActionKart->trigger();
    TCardsForm* cards = f->CardsForm();
    ASSERT_TRUE(cards);
    ASSERT_TRUE(WaitUntil([cards] { return !cards->IsRunning() && cards->IsOpened(); }));
    EXPECT_EQ(cards->GetIDStorage(), f->GetIDStorage());
    EXPECT_FALSE(cards->EditStorage->isEnabled());
    // "Выбрать" is offered while the invoice is open.
    QMenu* menu = cards->Grid->PopupMenu();
    ASSERT_TRUE(menu);
    emit menu->aboutToShow();
    EXPECT_TRUE(cards->ActionChoose->isVisible());
    EXPECT_TRUE(cards->ActionChoose->isEnabled());

    TDataSet* list = cards->MainDS();
    ASSERT_TRUE(list->Locate(QStringLiteral("ID"), Variant(second)));
    const Currency listed = Currency::FromRaw(std::llround(list->FieldByName(QStringLiteral("PRICE"))->AsFloat() * 10000.0));
    TRational offered;
    cards->AskQuantity = [&](const TRational& Value, const TRational&) {
        offered = Value;
        return TRational(2);
    };
    cards->ActionChoose->trigger();
    TClientDataSet& t = f->Document().TaThis;
    ASSERT_EQ(t.RecordCount(), 1) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(offered, TRational(id(QStringLiteral("select quantity from in_invoices_rows where id = :id"), {Variant(second)})));
    EXPECT_EQ(t.FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt(), second);
    EXPECT_EQ(q(t), TRational(2));
    EXPECT_EQ(t.FieldByName(QStringLiteral("PRICE"))->AsCurrency(), listed);
    EXPECT_TRUE(f->DocIsChanged());

    // A request label typed into the header counts for the next batch: one without a label joins without a quantity.
    DM()->Ini()->SetBlockInfoPreqFromNotInfoPreqIn(true);
    f->EditInfoPreq->setText(QStringLiteral("Заявка 7"));
    ASSERT_TRUE(list->Locate(QStringLiteral("ID"), Variant(first)));
    alerts.texts.clear();
    cards->ActionChoose->trigger();
    DM()->Ini()->SetBlockInfoPreqFromNotInfoPreqIn(false);
    ASSERT_EQ(t.RecordCount(), 2);
    ASSERT_TRUE(t.Locate(QStringLiteral("ID_IN_INVOICES_ROWS"), Variant(first)));
    EXPECT_EQ(q(t), TRational(0));
    ASSERT_FALSE(alerts.texts.isEmpty());
    EXPECT_TRUE(alerts.texts.last().startsWith(QStringLiteral("Нельзя выбирать товар без метки \"Заявка\" в накладную с меткой \"Заявка\": ")));

    // Pressed again on the same storage, the window keeps its list.
    f->ActionKart->trigger();
    EXPECT_EQ(f->CardsForm(), cards);
    EXPECT_FALSE(cards->IsRunning());
    cards->close();
    f->SetDocIsChanged(false);
    f->close();
}
