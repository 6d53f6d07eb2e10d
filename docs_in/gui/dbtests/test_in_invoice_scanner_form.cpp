// The incoming invoice window on the demo shop takes the scanner's codes
// while it is the current child window of the main window and holds an
// invoice: a goods barcode becomes (or finds) a row of those goods; only a
// code of the row's own goods, or one no goods item knows and the user
// agrees to, becomes the barcode of a row that has goods already.
#include "core/ClientDataSet.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "gridviews/ZnDBGrid.h"
#include "core/tests/TestEvents.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST_F(InInvoiceFormTest, AScanReachesTheInvoiceOfTheCurrentChildWindow)
{
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    std::unique_ptr<TInInvoiceForm> open(NewForm()), closed(NewForm());
    open->NewInvoice();
    ASSERT_TRUE(open->IsOpened());
    QMdiSubWindow* openSub = area->addSubWindow(open.get());
    QMdiSubWindow* closedSub = area->addSubWindow(closed.get());
    main.show();
    openSub->show();
    closedSub->show();
    QApplication::setActiveWindow(&main);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &main; }));
    auto barcode = [this](const char* Code) {
        return Value(QStringLiteral("select barcode from goods where code = ?"), Variant(QString::fromLatin1(Code))).ToString();
    };
    const QString first = barcode("0101001"), second = barcode("0103001");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    TDataSet& ds = open->Doc().TaThis;

    // The window in front holds no invoice: the code is left, and the
    // window behind it does not see it.
    area->setActiveSubWindow(closedSub);
    EXPECT_FALSE(BarCodeScanerReceived(first));
    EXPECT_EQ(ds.RecordCount(), 0);

    // In front with its invoice: a row of the goods, ready for its quantity.
    area->setActiveSubWindow(openSub);
    EXPECT_TRUE(BarCodeScanerReceived(first));
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt(), Goods("0101001"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BarCode"))->AsString(), first);
    ASSERT_NE(open->Grid->SelectedField(), nullptr);
    EXPECT_EQ(open->Grid->SelectedField()->FieldName(), QStringLiteral("QUANTITY_STRING"));
    EXPECT_TRUE(open->DocIsChanged());

    // The barcode of other goods never moves onto this row: it brings a row of its own goods.
    EXPECT_TRUE(BarCodeScanerReceived(second));
    ASSERT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt(), Goods("0103001"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BarCode"))->AsString(), second);
    EXPECT_EQ(open->Grid->SelectedField()->FieldName(), QStringLiteral("QUANTITY_STRING"));
    EXPECT_FALSE(Alerted(QStringLiteral("Штрихкод установлен в текущей строке")));
    // Scanned again from the other row, it finds its row and adds none.
    EXPECT_TRUE(BarCodeScanerReceived(first));
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt(), Goods("0101001"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BarCode"))->AsString(), first);
    for (ds.First(); !ds.Eof(); ds.Next())
        EXPECT_EQ(ds.FieldByName(QStringLiteral("BarCode"))->AsString(),
                  ds.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt() == Goods("0101001") ? first : second);
    ds.First();

    // Another barcode of the row's own goods is the row's barcode.
    Exec(QStringLiteral("insert into producers_barcodes (barcode, id_goods) select '4601234599990', id from goods where code = '0101001'"));
    EXPECT_TRUE(BarCodeScanerReceived(QStringLiteral("4601234599990")));
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BarCode"))->AsString(), QStringLiteral("4601234599990"));
    EXPECT_TRUE(Alerted(QStringLiteral("Штрихкод установлен в текущей строке")));
    EXPECT_TRUE(prompt.Questions.isEmpty());

    // A code no goods item knows is set only when the user agrees.
    const QString unknown = QStringLiteral("4601234599983");
    prompt.Answers = {false};
    EXPECT_TRUE(BarCodeScanerReceived(unknown));
    ASSERT_EQ(prompt.Questions.size(), 1);
    EXPECT_TRUE(prompt.Questions[0].startsWith(QStringLiteral("Штрихкод 4601234599983 не найден в справочнике товаров.")))
        << prompt.Questions[0].toStdString();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BarCode"))->AsString(), QStringLiteral("4601234599990"));
    prompt.Answers = {true};
    EXPECT_TRUE(BarCodeScanerReceived(unknown));
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BarCode"))->AsString(), unknown);
    EXPECT_EQ(closed->Doc().TaThis.Active(), false);
}

}  // namespace
