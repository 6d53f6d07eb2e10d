// Справочники → Организации, "Скрипты" → the table-files demo on the demo
// shop: the price list read under a wait window, mapped in the table-copy
// window onto a second dataset and saved as a dBase table and a workbook.
#include "core/Dbf.h"
#include "core/ErrorHandler.h"
#include "core/ExcelImport.h"
#include "gridviews/TableCopyForms.h"
#include "shell/dbtests/DemoOrgsScripts.h"

#include <gtest/gtest.h>

using DemoTablesTest = DemoShopTest;

TEST_F(DemoTablesTest, OrganisationsScriptMapsThePriceListAndSavesDbfAndXlsx)
{
    QTemporaryDir program, out;
    // Set before the program starts; the files are later looked for under this temporary
    // directory.
    qputenv("ORV_DEMO_OUT", out.path().toUtf8());
    TOrvCashStartup s;
    QAction* item = StartWithOrgsScript(s, program, QStringLiteral("ТАБЛИЦЫ И ФАЙЛЫ"));
    ASSERT_NE(item, nullptr);
    TMainOrvCashForm* main = s.MainWindow();

    QStringList alerts;
    SetHintHandler([&alerts](const QString& msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << msg;
        return nullptr;
    });
    // The user ties the code, the name and the price; the quantity stays out.
    QStringList targets;
    TCopyTab2TabForm::ExecHook = [&targets](TCopyTab2TabForm& f) {
        for (int r = 0; r < f.TargetCount(); ++r) {
            targets << f.TargetName(r) + u'=' + f.TargetCaption(r);
            const QString name = f.TargetName(r);
            // Whatever is neither CODE nor NAME takes the price column, so a fourth target would
            // be tied to it too; the check of targets below holds the list to three, in order.
            f.SetSourceOf(r, name == QLatin1String("CODE") ? QStringLiteral("КОД")
                             : name == QLatin1String("NAME") ? QStringLiteral("НАИМЕНОВАНИЕ")
                                                              : QStringLiteral("ЦЕНА"));
        }
        return int(QDialog::Accepted);
    };
    item->trigger();
    ASSERT_TRUE(WaitForDemo([&] { return !alerts.isEmpty(); })) << "no alert";
    TCopyTab2TabForm::ExecHook = nullptr;
    SetHintHandler({});
    qunsetenv("ORV_DEMO_OUT");
    EXPECT_EQ(targets, QStringList({QStringLiteral("CODE=Код"), QStringLiteral("NAME=Наименование"), QStringLiteral("PRICE=Цена")}));
    // Indexing is valid here because the wait above passed only with an alert in the list.
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Сохранено строк: 5"))) << alerts[0].toStdString();

    const QString folder = out.filePath(QStringLiteral("orv_tables_demo/"));
    TDbf dbf;
    dbf.TableName = folder + QStringLiteral("DEMO_PRICES.DBF");
    dbf.Open();
    EXPECT_EQ(dbf.RecordCount(), 5);
    // The last record shows that the rows were written through to the end.
    dbf.Last();
    EXPECT_EQ(dbf.FieldByName(QStringLiteral("CODE"))->AsInteger(), 105);
    EXPECT_EQ(dbf.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Пластырь бактерицидный"));
    EXPECT_DOUBLE_EQ(dbf.FieldByName(QStringLiteral("PRICE"))->AsFloat(), 15.0);
    dbf.Close();
    const TXLSWorkbook book = LoadExcelWorkbook(folder + QStringLiteral("demo_prices.xlsx"));
    ASSERT_EQ(book.Sheets.size(), 1u);
    // One heading row plus the five goods: row 0 holds the captions, row 1 the first item.
    ASSERT_EQ(book.Sheets[0].Rows.size(), 6u);
    EXPECT_EQ(book.Sheets[0].Rows[0][1].Value.ToString(), QStringLiteral("Наименование"));
    // Columns follow the target order CODE, NAME, PRICE, so index 2 is the price.
    EXPECT_EQ(book.Sheets[0].Rows[1][2].Value.ToDouble(), 45.5);
    // Turned off first, so that closing does not stop at a question.
    main->ConfirmExit = false;
    main->close();
    s.Finish();
}
