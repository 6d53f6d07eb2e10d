// The incoming invoice window on the demo shop takes the scanner's codes
// while it is the current child window of the main window and holds an
// invoice: a goods barcode becomes a row of those goods, or the barcode of a
// row that has goods already.
#include "core/ClientDataSet.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "gridviews/ZnDBGrid.h"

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &main; }, 2000));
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

    // Another barcode on a row with goods is that row's barcode.
    EXPECT_TRUE(BarCodeScanerReceived(second));
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt(), Goods("0101001"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BarCode"))->AsString(), second);
    EXPECT_TRUE(Alerted(QStringLiteral("Штрихкод установлен в текущей строке")));
    EXPECT_EQ(closed->Doc().TaThis.Active(), false);
}

}  // namespace
