// "Расценка" of the outgoing invoice window on the demo shop: the markup
// dialog with the goods' maximum discount and the row selection, the
// reason's fixed surcharges and discounts that the save asks for, a pricing
// script, and the button that repeats the item used last.
#include "docs_out/dbtests/OutInvoiceFormFixture.h"
#include "core/MathUtils.h"
#include "docs_in/gui/NaklNacForm.h"
#include "docs_out/OutInvoicePricing.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "gridviews/SelectionRows.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>

// The pricing commands run through the real outgoing window on a new invoice of two rows, one per
// batch, and the results are read back from its document dataset. The row helper moves the
// dataset's cursor and F reads the current row, so a field read depends on the row located last.
// The markup dialog is replaced by a function on the window that fills in its fields or cancels.
// Goods limits, fixed discounts, scripts and the remembered menu item live outside the window, so
// the tests that change them put them back at the end.
class OutInvoicePricingFormDbTest : public OutInvoiceFormFixture {
protected:
    static void exec(const QString& sql) { DM()->Statements().ExecSQLByName(sql, {}, {}); }
    // A new wholesale invoice of the sales floor for the hospital holding
    // one unit of each of the first two batches of different goods.
    TOutInvoiceForm* invoiceWindow()
    {
        // The member list of batches is filled anew on each call, so after a second window is made
        // the indexes refer to that window's rows.
        auto* f = newSaleWindow(true);
        // The second query skips the first batch's goods, not just the batch, so a limit or
        // discount set for one of the goods touches one row only. Both need a positive price_out,
        // since the markups are counted from it.
        batches = {id(QStringLiteral("select first 1 id from in_invoices_rows where coalesce(price_out, 0) > 0 order by id")),
                   id(QStringLiteral("select first 1 r.id from in_invoices_rows r where coalesce(r.price_out, 0) > 0 and "
                                     "r.id_goods <> (select first 1 id_goods from in_invoices_rows where coalesce(price_out, 0) > 0 "
                                     "order by id) order by r.id"))};
        // Each row starts at a price of 1.00, which is how the tests recognise a row that a
        // command left alone.
        for (int64_t b : batches) f->AddIDInInvoicesRows(b, TRational(1), Currency::FromInt(1));
        return f;
    }
    static TField* F(TOutInvoiceForm* f, const char* n) { return f->Document().TaThis.FieldByName(QString::fromLatin1(n)); }
    // Moves the cursor to the batch's row and leaves it there. False means that the batch is not
    // in the document.
    static bool row(TOutInvoiceForm* f, int64_t Batch)
    {
        return f->Document().TaThis.Locate(QStringLiteral("ID_IN_INVOICES_ROWS"), Variant(Batch));
    }
    // A missing batch gives zero and not the price of whichever row is current. When the batch is
    // found, the cursor stays on it, and several checks read further fields of that row right
    // afterwards.
    static Currency priceOf(TOutInvoiceForm* f, int64_t Batch) { return row(f, Batch) ? F(f, "PRICE")->AsCurrency() : Currency(); }
    // The expected price, rounded to two decimals: a base of 200.00 with -15 gives 170.00.
    static Currency percentOf(Currency Base, double Percent) { return Currency::FromDouble(znRoundTo(Base.ToDouble() * (1 + Percent / 100), -2)); }
    QList<int64_t> batches;
};

// These rules are plain functions, so the test needs neither a window nor the database.
TEST(OutInvoicePricingRules, DiscountIsCutToTheMaximumAndTheMarkupRoundsFromTheBase)
{
    struct Case { double Percent; std::optional<double> Max; double Limited; };
    // A discount is a negative percent, and so is the limit. With a limit of -10, -15 is cut to
    // -10 and -5 stays; a markup of 15 is not limited, and without a limit -15 passes unchanged.
    for (const Case& c : {Case{-15, -10.0, -10}, Case{15, -10.0, 15}, Case{-15, std::nullopt, -15}, Case{-5, -10.0, -5}})
        EXPECT_DOUBLE_EQ(LimitDiscount(c.Percent, c.Max), c.Limited) << c.Percent;
    // 5% on 100.00, to kopecks, with no rounding kind and with rounding to whole roubles upward.
    EXPECT_EQ(MarkupPrice(Currency::FromInt(100), 5, 0, false, 0), Currency::FromDouble(105));
    // 33.33 with 10% is 36.663, which becomes 36.66.
    EXPECT_EQ(MarkupPrice(Currency::FromDouble(33.33), 10, 0, false, 0), Currency::FromDouble(36.66));
    // A zero base stays zero whatever the percent.
    EXPECT_EQ(MarkupPrice(Currency(), 25, 0, false, 0), Currency());
}

// One of the two goods gets a maximum discount, so a single run of the dialog shows both the cut
// and the uncut price. A second run with a row selected shows that the first row is left alone.
TEST_F(OutInvoicePricingFormDbTest, MarkupDialogCutsDiscountsToTheGoodsMaximumAndTakesOnlySelectedRows)
{
    auto* f = invoiceWindow();
    ASSERT_EQ(f->Document().TaThis.RecordCount(), 2) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(row(f, batches[0]));
    // The goods and base price are read while the cursor is on this row; the next row() call moves
    // it away.
    const int64_t limited = F(f, "ID_GOODS")->AsLargeInt();
    const Currency base0 = F(f, "PRICE_OUT")->AsCurrency();
    ASSERT_TRUE(row(f, batches[1]));
    const Currency base1 = F(f, "PRICE_OUT")->AsCurrency();
    // The table holds the maximum as a positive 10, which corresponds to the lowest percent of -10
    // for this row.
    DM()->Statements().ExecSQLByName(QStringLiteral("update goods set maxdiscount = 10 where id = :g"), {QStringLiteral("g")},
                                     {Variant(limited)});
    // Cancelled: nothing changes.
    f->ExecNacDialog = [](TNaklNacForm&) { return false; };
    f->NStdNacClick();
    EXPECT_EQ(priceOf(f, batches[0]), Currency::FromInt(1));
    double percent = -15;
    // The percent is captured by reference, so changing the variable later changes what the next
    // run of the dialog enters.
    f->ExecNacDialog = [&percent](TNaklNacForm& D) {
        D.EditCenaIndex->setCurrentIndex(0);  // from the base price
        D.EditNacen->setValue(percent);
        // Both rounding choices stay at their first entry, and the result is compared with plain
        // rounding to kopecks.
        D.EditRovn->setCurrentIndex(0);
        D.EditRovnIsLiveneed->setCurrentIndex(0);
        return true;
    };
    f->NStdNacClick();
    EXPECT_EQ(priceOf(f, batches[0]), percentOf(base0, -10));
    EXPECT_EQ(priceOf(f, batches[1]), percentOf(base1, -15));
    // Reads the row that priceOf has just located. With a quantity of 1 the row's sum equals its
    // price.
    EXPECT_EQ(F(f, "SUMMARY")->AsCurrency(), percentOf(base1, -15));
    EXPECT_TRUE(f->DocIsChanged());
    // The header keeps the percent entered in the dialog, -15, although one row was cut to -10.
    EXPECT_DOUBLE_EQ(f->Document().Header.DiscountPercent, -15);
    // With a row selected only that row changes; a markup is not cut.
    ASSERT_TRUE(row(f, batches[1]));
    // A selection is keyed by the row's IDPRIMARY as text, so the row has to be located first.
    f->Selection->SetIsSelected(QString::number(F(f, "IDPRIMARY")->AsLargeInt()), true);
    percent = 15;
    f->NStdNacClick();
    EXPECT_EQ(priceOf(f, batches[0]), percentOf(base0, -10));
    // The markup starts from the base price again and not from the discounted one: the result is
    // base1 plus 15%, not that percent on top of the earlier -15.
    EXPECT_EQ(priceOf(f, batches[1]), percentOf(base1, 15));
    // The dialog's own use is not remembered for the button.
    EXPECT_EQ(AppIniFile()->ReadInteger(QStringLiteral("TOutInvoiceForm"), QStringLiteral("defaultPMPricesIndex1"), -1), -1);
    // Null takes the limit away, for all goods at once.
    exec(QStringLiteral("update goods set maxdiscount = null"));
    f->SetNoDialog(true);
    f->close();
}

// A save is refused while a fixed discount for the invoice's reason has not been applied. The
// command applies it and sets a flag, and the same save then passes.
TEST_F(OutInvoicePricingFormDbTest, FixedDiscountsOfTheReasonAreAskedForBySaveAndPriceEveryRow)
{
    auto* f = invoiceWindow();
    ASSERT_EQ(f->Document().TaThis.RecordCount(), 2);
    // A reason without fixed discounts only warns.
    f->NNacFromFDSCClick();
    EXPECT_EQ(alerts.texts.last(),
              QStringLiteral("В настройках фиксированных надбавок/скидок данное основание расходных документов не зафиксировано"));
    EXPECT_EQ(priceOf(f, batches[0]), Currency::FromInt(1));
    // The reason is taken from the open document, so the record inserted below applies to this
    // invoice.
    const int64_t reason = f->Document().Header.IdDocReasons;
    ASSERT_TRUE(row(f, batches[0]));
    const int64_t goods = F(f, "ID_GOODS")->AsLargeInt();
    DM()->Statements().ExecSQLByName(QStringLiteral("insert into goods_discounts (id_doc_reasons_out, id_goods, discount_value) "
                                                    "values (:r, :g, 50)"),
                                     {QStringLiteral("r"), QStringLiteral("g")}, {Variant(reason), Variant(goods)});
    // Prices at 10.00 and 20.00; the selection does not limit this command.
    for (int i : {0, 1}) {
        // SetPrice works on the current row, so the row is located first. The prices become 10.00
        // and 20.00.
        ASSERT_TRUE(row(f, batches[i]));
        f->Document().SetPrice(Currency::FromInt(10 * (i + 1)));
    }
    // After the loop the cursor is on the second batch, so that row is the one selected. The
    // command must still price the first one.
    f->Selection->SetIsSelected(QString::number(F(f, "IDPRIMARY")->AsLargeInt()), true);
    EXPECT_FALSE(f->SaveInvoice());
    // The reason for the refusal may come as a message or in the window's result text, so both are
    // searched together.
    EXPECT_TRUE((alerts.texts.join(QLatin1Char('\n')) + f->MSGResult()).contains(QStringLiteral("фиксированным надбавкам/скидкам")));
    f->NNacFromFDSCClick();
    // One price changed: only the first row's goods have a record in goods_discounts.
    EXPECT_EQ(alerts.texts.last(), QStringLiteral("Проверка фиксированных надбавок-скидок завершена, найдено и изменено цен: 1"));
    // The value 50 is positive and so raises the price: 10.00 becomes 15.00.
    EXPECT_EQ(priceOf(f, batches[0]), Currency::FromInt(15));
    // This and the sum are read from the row that the priceOf call above located.
    EXPECT_DOUBLE_EQ(F(f, "FixedDiscount")->AsFloat(), 50);
    EXPECT_EQ(F(f, "SUMMARY")->AsCurrency(), Currency::FromInt(15));
    EXPECT_EQ(priceOf(f, batches[1]), Currency::FromInt(20));
    EXPECT_TRUE(f->Document().NacFromFDSCChecked);
    // The same call that returned false above now succeeds, with the check done.
    EXPECT_TRUE(f->SaveInvoice()) << f->MSGResult().toStdString();
    // Opening starts the markup state afresh.
    f->OpenInvoice(0, f->Document().ActiveID());
    EXPECT_FALSE(f->Document().NacFromFDSCChecked);
    exec(QStringLiteral("delete from goods_discounts"));
    f->SetNoDialog(true);
    f->close();
}

// Two scripts are registered before the window is made, one valid and one that cannot be parsed.
// The valid one is run last, so it is the command that a second window's button has to repeat.
TEST_F(OutInvoicePricingFormDbTest, PricingScriptsJoinTheMenuAndTheButtonRepeatsTheLastCommand)
{
    QTemporaryDir dir;
    // The file is closed when the lambda returns, so the text is on disk before a script runs. The
    // folder is deleted together with dir, which therefore has to live to the end of the test.
    auto write = [&dir](const char* name, const char* text) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return file.fileName();
    };
    // The script leaves at once unless IsOutput is set; otherwise it walks all rows and sets each
    // price to 7.5.
    const QString good = write("half.pas",
                               "begin\n"
                               "  if not IsOutput then exit;\n"
                               "  Dataset.First;\n"
                               "  while not Dataset.Eof do begin\n"
                               "    Dataset.Edit;\n"
                               "    Dataset.FieldByName('PRICE').AsFloat := 7.5;\n"
                               "    Dataset.Post;\n"
                               "    Dataset.Next;\n"
                               "  end;\n"
                               "end.\n");
    // The bracket after First is not closed, so the script fails before it can change a row.
    const QString bad = write("broken.pas", "begin\n  Dataset.First(\nend.\n");
    // The key is the caption shown in the menu, and the value is the path of the script file.
    DM()->Ini()->WriteString(QStringLiteral("pricescripts"), QStringLiteral("По 7.50"), good);
    DM()->Ini()->WriteString(QStringLiteral("pricescripts"), QStringLiteral("Сломанный"), bad);
    // Forgets any command remembered earlier, so what the second window repeats comes from this
    // test.
    AppIniFile()->WriteInteger(QStringLiteral("TOutInvoiceForm"), QStringLiteral("defaultPMPricesIndex1"), -1);
    auto* f = invoiceWindow();
    ASSERT_EQ(f->Document().TaThis.RecordCount(), 2);
    QAction *script = nullptr, *broken = nullptr;
    QStringList captions;
    for (QAction* a : f->PMPrices->actions()) {
        if (!a->isSeparator()) captions << a->text();
        // The shared settings keep their keys in capitals.
        if (a->text().compare(QStringLiteral("По 7.50"), Qt::CaseInsensitive) == 0) script = a;
        if (a->text().compare(QStringLiteral("Сломанный"), Qt::CaseInsensitive) == 0) broken = a;
    }
    // The five built-in commands come first and in this order; the scripts are looked for by
    // caption and not by position.
    EXPECT_EQ(captions.mid(0, 5), (QStringList{QStringLiteral("Стандартный диалог"),
                                               QStringLiteral("Расценка по значениям фикс.цен и альт.групп (Вариант 1)"),
                                               QStringLiteral("Расценка по значениям фикс.цен и альт.групп (Вариант 2)"),
                                               QStringLiteral("Определение расходной цены по спецификации с покупателем"),
                                               QStringLiteral("Определение расходной цены по фиксированным надбавкам-скидкам")}));
    ASSERT_NE(script, nullptr) << captions.join(QLatin1Char('|')).toStdString();
    ASSERT_NE(broken, nullptr);
    // Run before the valid script, while the prices are still 1.00, so an unchanged price shows
    // that the failure touched nothing.
    broken->trigger();
    EXPECT_TRUE(alerts.texts.last().startsWith(QStringLiteral("Ошибка при выполнении скрипта"))) << alerts.texts.last().toStdString();
    EXPECT_EQ(priceOf(f, batches[0]), Currency::FromInt(1));
    script->trigger();
    EXPECT_EQ(priceOf(f, batches[0]), Currency::FromDouble(7.5));
    EXPECT_EQ(priceOf(f, batches[1]), Currency::FromDouble(7.5));
    // Two rows of one unit at 7.50 make 15.00, shown with a decimal comma.
    EXPECT_EQ(f->LabSumma->text(), QStringLiteral("15,00"));
    f->resize(1190, 640);
    shot(f, QStringLiteral("out_invoice_pricing.png"));
    // A new window's button repeats the script: prices set by hand go back to 7.50.
    f->SetNoDialog(true);
    f->close();
    // The new invoice again starts at 1.00 per row, so a price of 7.50 after the click can only
    // come from the repeated script.
    auto* g = invoiceWindow();
    ASSERT_TRUE(g->PMPrices->defaultAction());
    EXPECT_EQ(g->PMPrices->defaultAction()->text().compare(QStringLiteral("По 7.50"), Qt::CaseInsensitive), 0);
    g->NacenkaButton->click();
    EXPECT_EQ(priceOf(g, batches[0]), Currency::FromDouble(7.5));
    // Removes both scripts and the remembered item, so that later windows do not find a command
    // whose file is gone.
    DM()->Ini()->EraseSection(QStringLiteral("pricescripts"));
    AppIniFile()->WriteInteger(QStringLiteral("TOutInvoiceForm"), QStringLiteral("defaultPMPricesIndex1"), -1);
    g->SetNoDialog(true);
    g->close();
}
