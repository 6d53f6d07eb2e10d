// The check mode "Сверка" of the incoming invoice window on the demo shop:
// scans counted against three rows of one barcode, an unknown code given to
// a row picked by hand, the report on leaving and the refusals in the mode.
#include "core/ClientDataSet.h"
#include "core/Currency.h"
#include "docs_in/gui/SelectInvoiceRowForm.h"
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "gridviews/ZnDBGrid.h"

#include <QAction>
#include <gtest/gtest.h>

namespace {

TEST_F(InInvoiceFormTest, CheckModeCountsScansReplacesUnknownCodesAndReportsOnLeaving)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    QAction* check = f->Action(QStringLiteral("ActionCheckQNT"));
    ASSERT_NE(check, nullptr);
    f->ActionCheckQNTExecute(true);
    EXPECT_TRUE(Alerted(QStringLiteral("Режим сверки не может быть активирован.")));
    EXPECT_FALSE(f->Doc().CheckMode);

    f->Action("ActionNew")->trigger();
    ASSERT_TRUE(f->IsOpened());
    f->SetIDDocReason(Id(QStringLiteral("select id from doc_reasons where code = 'IN'")));
    f->SetIDOrg(Id(QStringLiteral("select id from orgs where name = 'ООО «Протек»'")));
    TDataSet& ds = f->Doc().TaThis;
    const QString code = QStringLiteral("4600000000001");
    auto addRow = [&](const QString& Barcode, const char* Quantity) {
        f->SetIDGoods(Goods("0101001"));
        ds.Edit();
        ds.FieldByName(QStringLiteral("BarCode"))->SetAsString(Barcode);
        ds.FieldByName(QStringLiteral("QUANTITY_STRING"))->SetAsString(QString::fromLatin1(Quantity));
        ds.FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(Currency::FromDouble(10));
        f->Doc().PostRow();
        return ds.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt();
    };
    const int64_t r1 = addRow(code, "2"), r2 = addRow(code, "2"), r3 = addRow(code, "2");
    const int64_t other = addRow(QStringLiteral("4600000000002"), "1");
    ASSERT_EQ(ds.RecordCount(), 4);

    check->trigger();
    ASSERT_TRUE(f->Doc().CheckMode);
    TznColumn* column = f->Grid->Columns().ColumnByFieldName(QStringLiteral("QUANTITY_CHECK_STRING"));
    ASSERT_NE(column, nullptr);
    EXPECT_TRUE(column->Visible());
    EXPECT_EQ(column->Index(), f->Grid->Columns().ColumnByFieldName(QStringLiteral("QUANTITY_STRING"))->Index() + 1);
    EXPECT_FALSE(f->SaveInvoice());
    EXPECT_TRUE(Alerted(QStringLiteral("Сохранение невозможно: Вы находитесь в режиме сверки")));

    // Seven scans over 2 + 2 + 2: the last row takes the seventh and warns once.
    prompt.Alerts.clear();
    for (int i = 0; i < 7; ++i) f->SetBarcode(code);
    auto counted = [&](int64_t Row) {
        EXPECT_TRUE(ds.Locate(QStringLiteral("IDPRIMARY"), Variant(Row)));
        return ds.FieldByName(QStringLiteral("QUANTITY_CHECK_STRING"))->AsString();
    };
    EXPECT_EQ(counted(r1), QStringLiteral("2"));
    EXPECT_EQ(counted(r2), QStringLiteral("2"));
    EXPECT_EQ(counted(r3), QStringLiteral("3"));
    EXPECT_EQ(prompt.Alerts, QStringList{QStringLiteral("Сравнение: Количество позиций больше отмеченного в накладной")});
    EXPECT_EQ(ds.RecordCount(), 4);  // no goods added

    // An unknown code: the choice lists the rows not yet counted; the chosen row takes the code.
    int listed = -1;
    f->ExecSelectInvoiceRow = [&](TSelectInvoiceRowForm& Dlg) {
        listed = Dlg.Rows.RecordCount();
        return Dlg.TryAccept();
    };
    f->SetBarcode(QStringLiteral("777"));
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(counted(other), QStringLiteral("1"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BarCode"))->AsString(), QStringLiteral("777"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BarcodeCheck"))->AsString(), QStringLiteral("4600000000002"));

    // The window stays open in the mode.
    EXPECT_FALSE(f->close());
    EXPECT_TRUE(Alerted(QStringLiteral("Выйдите из режима сверки и закройте окно накладной")));

    // Leaving: the report; "СТОП" stays in the mode, the confirmation leaves it.
    check->trigger();
    ASSERT_FALSE(prompt.Questions.isEmpty());
    EXPECT_EQ(prompt.Questions.last(), QStringLiteral("Обнаружены различия в количествах, строк: 1\n"
                                                      "Заменено штриходов (строк): 1"));
    EXPECT_TRUE(f->Doc().CheckMode);
    EXPECT_TRUE(check->isChecked());
    prompt.Answers = {true};
    check->trigger();
    EXPECT_FALSE(f->Doc().CheckMode);
    EXPECT_FALSE(column->Visible());
    // The counts stay; leaving again with every row exact asks nothing.
    EXPECT_TRUE(ds.Locate(QStringLiteral("IDPRIMARY"), Variant(r3)));
    ds.Edit();
    ds.FieldByName(QStringLiteral("QUANTITY_STRING"))->SetAsString(QStringLiteral("3"));
    f->Doc().PostRow();
    EXPECT_TRUE(ds.Locate(QStringLiteral("IDPRIMARY"), Variant(other)));
    ds.Edit();
    ds.FieldByName(QStringLiteral("BarcodeCheck"))->Clear();
    ds.Post();
    const int questions = prompt.Questions.size();
    check->trigger();
    check->trigger();
    EXPECT_EQ(prompt.Questions.size(), questions);
    EXPECT_FALSE(f->Doc().CheckMode);
    EXPECT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
}

}  // namespace
