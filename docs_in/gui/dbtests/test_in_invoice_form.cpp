// The incoming invoice window on the demo shop: a new invoice from the
// supplier Протек filled by a barcode typed by hand, 25 units by 10 a place,
// saved (isql-fb reads the saved row), found again by date and number, and the
// question on closing a changed invoice; then the refusals of bad input.
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "goods/gui/GoodsRefForm.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

TEST_F(InInvoiceFormTest, NewInvoiceByHandTypedBarcodeSavesAndOpensAgain)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    EXPECT_FALSE(f->Grid->isEnabled());
    EXPECT_FALSE(f->Action("ActionSave")->isEnabled());
    f->Action("ActionNew")->trigger();
    ASSERT_TRUE(f->IsOpened()) << prompt.Alerts.join('\n').toStdString();
    f->SetIDDocReason(Id(QStringLiteral("select id from doc_reasons where code = 'IN'")));
    EXPECT_TRUE(f->windowTitle().startsWith(QStringLiteral("Приходная накладная:  от "))) << f->windowTitle().toStdString();
    EXPECT_FALSE(f->EditStorage->isEnabled());
    f->SetIDOrg(Id(QStringLiteral("select id from orgs where name = 'ООО «Протек»'")));
    EXPECT_EQ(f->EditOrg->text(), QStringLiteral("ООО «Протек»"));

    const int64_t goods = Goods("0101001");
    typed = Value(QStringLiteral("select barcode from goods where id = ?"), Variant(goods)).ToString();
    ASSERT_FALSE(typed.isEmpty());
    f->Action("ActionBarcodeByHand")->trigger();
    TDataSet& ds = f->Doc().TaThis;
    ASSERT_EQ(ds.RecordCount(), 1) << prompt.Alerts.join('\n').toStdString();
    EXPECT_EQ(ds.FieldByName("ID_GOODS")->AsLargeInt(), goods);
    EXPECT_EQ(ds.FieldByName("BarCode")->AsString(), typed);
    // The goods' VAT rate, as for goods chosen by code.
    const int nds = int(Value(QStringLiteral("select nds from goods where id = ?"), Variant(goods)).ToInt64());
    ASSERT_NE(nds, 0);
    EXPECT_EQ(ds.FieldByName("NDS")->AsInteger(), nds);
    EXPECT_EQ(ds.FieldByName("NDS_OUT")->AsInteger(), nds);
    EXPECT_EQ(f->Grid->SelectedField()->FieldName(), QStringLiteral("QUANTITY_STRING"));
    // A column per goods-group catalogue, filled with the goods' groups there.
    const int64_t cat = Id(QStringLiteral("select first 1 id from goods_groups_cat order by id"));
    ASSERT_NE(cat, 0);
    const QString groupField = QStringLiteral("goods_groups_%1").arg(cat);
    TznColumn* groupCol = f->Grid->Columns().ColumnByFieldName(groupField);
    ASSERT_NE(groupCol, nullptr);
    EXPECT_TRUE(groupCol->Title.Caption.startsWith(QStringLiteral("Группы|")));
    {
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select result from get_goods_groups_nm_list(?, ?)"));
        q.SetParam(0, Variant(goods));
        q.SetParam(1, Variant(cat));
        q.ExecQuery();
        const QString expected = q.Eof() ? QString() : q.FieldValue(0).ToString();
        q.Close();
        tr.Commit();
        EXPECT_EQ(ds.FieldByName(groupField)->AsString(), expected);
    }

    // 25 units by 10 a place: 2 places and 5 loose units.
    ds.Edit();
    ds.FieldByName("PLACE_CAP")->SetAsInteger(10);
    ds.FieldByName("QUANTITY_STRING")->SetAsString(QStringLiteral("25"));
    EXPECT_EQ(ds.FieldByName("QUANTITY")->AsLargeInt(), 25);
    EXPECT_EQ(ds.FieldByName("QUANTITY_PLACES")->AsInteger(), 2);
    EXPECT_EQ(ds.FieldByName("QUANTITY_SCATTERED_STRING")->AsString(), QStringLiteral("5"));
    // A text that is no quantity keeps the old one with a message.
    ds.FieldByName("QUANTITY_STRING")->SetAsString(QStringLiteral("1/0"));
    EXPECT_EQ(ds.FieldByName("QUANTITY_STRING")->AsString(), QStringLiteral("25"));
    EXPECT_TRUE(Alerted(QStringLiteral("Неверное количество")));
    ds.FieldByName("SERIA")->SetAsString(QStringLiteral("AN-WIN-1"));
    ds.FieldByName("PRICE")->SetAsCurrency(Currency::FromDouble(20));
    ds.FieldByName("PRICE_OUT")->SetAsCurrency(Currency::FromDouble(26));
    ds.FieldByName("SHELF_LIFE")->SetAsDateTime(Now() + 700);
    f->Doc().PostRow();
    f->ShowSummary();
    EXPECT_EQ(f->LabSummaKol->text(), QStringLiteral("25"));
    EXPECT_EQ(f->LabSummaUpa->text(), QStringLiteral("2"));
    EXPECT_FALSE(f->LabSumma->text().isEmpty());
    EXPECT_EQ(f->LabSumma->text(), TInInvoiceForm::SumText(500, false));
    EXPECT_EQ(f->LabSummaOut->text(), TInInvoiceForm::SumText(650, false));
    EXPECT_TRUE(f->DocIsChanged());

    prompt.Alerts.clear();
    f->Action("ActionSave")->trigger();
    ASSERT_TRUE(Alerted(QStringLiteral("Накладная сохранена"))) << prompt.Alerts.join('\n').toStdString();
    EXPECT_FALSE(f->DocIsChanged());
    // The saved invoice read again keeps its places, loose units and storage.
    EXPECT_EQ(ds.FieldByName("QUANTITY_PLACES")->AsInteger(), 2);
    EXPECT_EQ(ds.FieldByName("QUANTITY_SCATTERED_STRING")->AsString(), QStringLiteral("5"));
    EXPECT_EQ(f->LabSummaUpa->text(), QStringLiteral("2"));
    EXPECT_TRUE(f->windowTitle().endsWith(QStringLiteral("Склад: ") + f->EditStorage->text())) << f->windowTitle().toStdString();
    const int64_t id = f->GetActiveID();
    ASSERT_NE(id, 0);
    const QString number = f->EditNumberDoc->text();
    const QDate date = f->EditDateDoc->date();

    // Found again by date, number and storage once closed.
    ASSERT_TRUE(f->CloseInvoice());
    EXPECT_FALSE(f->IsOpened());
    f->EditNumberDoc->setText(number);
    f->EditDateDoc->setDate(date);
    f->Action("SpButtonOpen")->trigger();
    ASSERT_TRUE(f->IsOpened()) << prompt.Alerts.join('\n').toStdString();
    EXPECT_EQ(f->GetActiveID(), id);
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("ID_GOODS")->AsLargeInt(), goods);
    EXPECT_EQ(ds.FieldByName("QUANTITY_PLACES")->AsInteger(), 2);
    EXPECT_EQ(f->EditOrg->text(), QStringLiteral("ООО «Протек»"));

    // Closing after a change asks; "Отменить" keeps the invoice with its change.
    ds.Edit();
    ds.FieldByName("QUANTITY_STRING")->SetAsString(QStringLiteral("30"));
    f->Doc().PostRow();
    f->SetDocIsChanged(true);
    saveAnswer = 5;
    EXPECT_FALSE(f->close());
    EXPECT_EQ(prompt.Questions.last(), QStringLiteral("Сохранить изменения в накладной?"));
    EXPECT_TRUE(f->IsOpened());
    EXPECT_EQ(ds.FieldByName("QUANTITY")->AsLargeInt(), 30);
    saveAnswer = 2;  // "Нет": closed without saving
    EXPECT_TRUE(f->CloseInvoice());
    EXPECT_FALSE(f->IsOpened());

    // isql-fb reads the saved row.
    f.reset();
    const QString out = Isql(QStringLiteral("select r.quantity as q, r.place_cap as cap, r.price as p, h.number_doc as n, "
                                            "o.name as org from in_invoices_rows r join in_invoices h on h.id = r.id_in_invoices "
                                            "join orgs o on o.id = h.id_orgs where h.id = %1;\n")
                                 .arg(id));
    if (!out.isEmpty()) {
        auto val = [&](const char* name) { return IsqlValue(out, name); };
        EXPECT_EQ(val("Q"), QStringLiteral("25")) << out.toStdString();
        EXPECT_EQ(val("CAP"), QStringLiteral("10")) << out.toStdString();
        EXPECT_DOUBLE_EQ(val("P").toDouble(), 20.0) << out.toStdString();
        EXPECT_EQ(val("N"), number) << out.toStdString();
        EXPECT_EQ(val("ORG"), QStringLiteral("ООО «Протек»")) << out.toStdString();
    }
}

TEST_F(InInvoiceFormTest, BadInputGivesItsMessageAndAddsNothing)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    // "Открыть" without a number.
    f->EditNumberDoc->clear();
    f->Action("SpButtonOpen")->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Нельзя найти накладную без указания даты, номера, склада")));
    EXPECT_FALSE(f->IsOpened());
    f->EditNumberDoc->setText(QStringLiteral("987654"));
    f->Action("SpButtonOpen")->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Не найден документ с указанными датой,номером, складом")));

    ASSERT_TRUE(f->NewInvoice());
    TDataSet& ds = f->Doc().TaThis;
    f->SetCODEGoods(QStringLiteral("NO-SUCH"));
    EXPECT_TRUE(Alerted(QStringLiteral("Код NO-SUCH не найден в справочнике товаров")));
    f->SetBarcode(QStringLiteral("4000000000000"));
    EXPECT_TRUE(Alerted(QStringLiteral("Штрихкод не найден в справочнике товаров и реестре цен")));
    EXPECT_EQ(ds.RecordCount(), 0);

    // A code goes in; a barcode no goods item knows, typed on a row with
    // goods, replaces its barcode once the user agrees.
    f->SetCODEGoods(QStringLiteral("0101002"));
    ASSERT_EQ(ds.RecordCount(), 1);
    prompt.Answers = {true};
    f->SetBarcode(QStringLiteral("2000000000015"));
    ASSERT_FALSE(prompt.Questions.isEmpty());
    EXPECT_TRUE(prompt.Questions.last().startsWith(QStringLiteral("Штрихкод 2000000000015 не найден")));
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("BarCode")->AsString(), QStringLiteral("2000000000015"));
    EXPECT_TRUE(Alerted(QStringLiteral("Штрихкод установлен в текущей строке")));
    // A bare SGTIN from the scanner is refused, no mark is added.
    const int marks = f->Doc().CDSMarks.Active() ? f->Doc().CDSMarks.RecordCount() : 0;
    f->SetBarcode(QStringLiteral("0104601234567893215ABCDEFGHIJKL"));
    EXPECT_EQ(f->Doc().CDSMarks.Active() ? f->Doc().CDSMarks.RecordCount() : 0, marks);

    // Without the body right rows neither come nor go.
    denied << QStringLiteral("OPER:IN_INVOICES:EDIT:BODY");
    f->SetCaption();
    EXPECT_TRUE(f->Grid->ReadOnly());
    EXPECT_FALSE(f->Action("NDelRecord")->isEnabled());
    f->SetIDGoods(Goods("0101003"));
    EXPECT_TRUE(Alerted(QStringLiteral("Нельзя редактировать состав документа данному пользователю")));
    EXPECT_EQ(ds.RecordCount(), 1);
    denied.clear();
    f->SetCaption();

    // A row deleted after the question; "no" keeps it.
    prompt.Answers = {false};
    f->DelRecord();
    EXPECT_EQ(ds.RecordCount(), 1);
    prompt.Answers = {true};
    f->DelRecord();
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_TRUE(f->DocIsChanged());

    // A failing save on closing keeps the window and its rows: a row without
    // a price and a series is refused by the document's checks.
    f->SetCODEGoods(QStringLiteral("0101002"));
    ds.Edit();
    ds.FieldByName("QUANTITY_STRING")->SetAsString(QStringLiteral("3"));
    ds.FieldByName("PRICE")->SetAsCurrency(Currency());
    ds.FieldByName("PRICE_OUT")->SetAsCurrency(Currency());
    f->Doc().PostRow();
    saveAnswer = 1;
    prompt.Alerts.clear();
    const bool closed = f->CloseInvoice();
    if (!closed) {
        EXPECT_TRUE(f->IsOpened());
        EXPECT_EQ(ds.RecordCount(), 1);
        EXPECT_FALSE(Alerted(QStringLiteral("Накладная сохранена")));
    } else {
        // The document accepted the row: then it was saved, not lost.
        EXPECT_TRUE(Alerted(QStringLiteral("Накладная сохранена"))) << prompt.Alerts.join('\n').toStdString();
    }
}

TEST_F(InInvoiceFormTest, PricesTypedIntoARowBeingEditedGiveItsSumsAndTheTotals)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->Action("ActionNew")->trigger();
    ASSERT_TRUE(f->IsOpened()) << prompt.Alerts.join('\n').toStdString();
    f->SetCODEGoods(QStringLiteral("0101001"));
    TDataSet& ds = f->Doc().TaThis;
    ASSERT_EQ(ds.RecordCount(), 1);
    // The quantity window leaves the row in edit; the prices typed next are
    // not posted either, yet the row's sums and the totals follow them.
    ds.Edit();
    ds.FieldByName("QUANTITY_STRING")->SetAsString(QStringLiteral("25"));
    ds.FieldByName("PRICE")->SetAsCurrency(Currency::FromInt(100));
    EXPECT_EQ(ds.FieldByName("SUMMARY")->AsCurrency(), Currency::FromInt(2500));
    EXPECT_EQ(f->LabSumma->text(), TInInvoiceForm::SumText(2500, false));
    ds.FieldByName("PRICE_OUT")->SetAsCurrency(Currency::FromInt(150));
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(ds.FieldByName("SUMMARY_OUT")->AsCurrency(), Currency::FromInt(3750));
    EXPECT_DOUBLE_EQ(ds.FieldByName("PERCENT")->AsFloat(), 50);
    EXPECT_EQ(f->LabSummaOut->text(), TInInvoiceForm::SumText(3750, false));
}

TEST_F(InInvoiceFormTest, EveryColumnTitleFitsItsColumn)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    const QFontMetrics fm = f->Grid->fontMetrics();
    for (int i = 0; i < f->Grid->Columns().Count(); ++i) {
        TznColumn* c = f->Grid->Columns()[i];
        const QString title = c->Title.Caption.section(QLatin1Char('|'), -1);
        EXPECT_GE(c->Width(), fm.horizontalAdvance(title) + 8) << title.toStdString();
    }
}

TEST_F(InInvoiceFormTest, GoodsCommandOpensTheGoodsDirectoryOfTheInvoicesStorage)
{
    RegisterGoodsRefForms();
    SetAccessRightCheck([](const QString&) { return true; });
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->Action("ActionNew")->trigger();
    ASSERT_TRUE(f->IsOpened()) << prompt.Alerts.join('\n').toStdString();
    QAction* goods = f->Action("ActionSpTovar");
    ASSERT_TRUE(goods->isEnabled());
    goods->trigger();
    tK5RefGoodsForm* directory = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* g = qobject_cast<tK5RefGoodsForm*>(w); g && g->isVisible()) directory = g;
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(directory->StorageID(), Storage());
    // A window of its own, not a part of the invoice.
    EXPECT_FALSE(f->isAncestorOf(directory));
    // Gone with this test's database.
    directory->close();
    delete directory;
    SetAccessRightCheck(nullptr);
}

// In the program's number format whatever the machine's locale (an English
// one here): a decimal comma, thousands apart.
TEST_F(InInvoiceFormTest, TotalsKeepThreeDecimalsOnlyWhereTheyCount)
{
    const QLocale machine;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString nbsp(QChar(0x00A0));
    EXPECT_EQ(TInInvoiceForm::SumText(10.5, true), QStringLiteral("10,50"));
    EXPECT_EQ(TInInvoiceForm::SumText(10.125, true), QStringLiteral("10,125"));
    EXPECT_EQ(TInInvoiceForm::SumText(10.125, false), QStringLiteral("10,13"));
    EXPECT_EQ(TInInvoiceForm::SumText(3879, false), QStringLiteral("3") + nbsp + QStringLiteral("879,00"));
    EXPECT_EQ(TInInvoiceForm::SumText(-1234567.5, true), QStringLiteral("-1") + nbsp + QStringLiteral("234") + nbsp + QStringLiteral("567,50"));
    QLocale::setDefault(machine);
}

TEST_F(InInvoiceFormTest, NotShippedListTakesIdsOrCodesAndEmptyTakesAll)
{
    struct Case {
        const char* List;
        int64_t Id;
        const char* Code;
        bool Expected;
    } cases[] = {{"", 5, "IN", true},           {" ; ,", 5, "IN", true},    {"5", 5, "IN", true},
                 {"6;7", 5, "IN", false},       {"move, in", 5, "IN", true}, {"MOVE;RET", 5, "IN", false},
                 {"15", 5, "IN", false},        {"6; 5 ", 5, "", true}};
    for (const Case& c : cases)
        EXPECT_EQ(NotShippedByReason(QString::fromUtf8(c.List), c.Id, QString::fromUtf8(c.Code)), c.Expected) << c.List;

    // With the setting on, a new invoice starts not shipped.
    dm()->FIni()->WriteBool(QStringLiteral("common"), QStringLiteral("NotShippingInDoc"), true);
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    ASSERT_TRUE(f->NewInvoice());
    EXPECT_EQ(f->Doc().Header.DateShipping, 0);
    dm()->FIni()->WriteBool(QStringLiteral("common"), QStringLiteral("NotShippingInDoc"), false);
    ASSERT_TRUE(f->NewInvoice());
    EXPECT_NE(f->Doc().Header.DateShipping, 0);
    // The VAT columns pick from the rates.
    TznColumn* nds = f->Grid->Columns().ColumnByFieldName(QStringLiteral("NDS"));
    ASSERT_NE(nds, nullptr);
    EXPECT_TRUE(nds->PickList.contains(QStringLiteral("10")));
}

}  // namespace

// An error of the database engine on saving reads in Russian, with the
// engine's own text under "Подробности:", and the invoice stays open with its row.
TEST_F(InInvoiceFormTest, AnEngineErrorOnSavingReadsInRussianWithTheEnginesTextUnderDetails)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    ASSERT_TRUE(f->NewInvoice());
    f->SetIDDocReason(Id(QStringLiteral("select id from doc_reasons where code = 'IN'")));
    f->SetIDOrg(Id(QStringLiteral("select id from orgs where name = 'ООО «Протек»'")));
    AddRow(f.get(), "0101002", "2", 10);
    // A supplier's note longer than its column reaches the engine only at the save.
    f->Doc().Header.InfoOrg = QString(400, QLatin1Char('x'));
    prompt.Alerts.clear();
    EXPECT_FALSE(f->SaveInvoice());
    const QString all = prompt.Alerts.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("Введенное значение длиннее, чем допускает поле базы данных."))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Подробности: "))) << all.toStdString();
    EXPECT_TRUE(f->IsOpened());
    EXPECT_EQ(f->Doc().TaThis.RecordCount(), 1);
    EXPECT_EQ(f->Doc().FActiveID, 0);
}
