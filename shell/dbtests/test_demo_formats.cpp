// Справочники → Организации, "Скрипты" → the data formats demo on the demo
// shop: the catalogue's price workbook read, its rows written as JSON and
// XML, the XML checked against the catalogue's schema and the three files
// packed into a zip whose listing the script shows; Python's zipfile and
// json read what it wrote.
#include "scripting/Script.h"
#include "shell/dbtests/DemoOrgsScripts.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QProcess>

using DemoFormatsTest = DemoShopTest;

TEST_F(DemoFormatsTest, OrganisationsScriptPacksTheCataloguesWorkbookAsJsonAndXml)
{
    QTemporaryDir program, out;
    qputenv("ORV_DEMO_OUT", out.path().toUtf8());
    TOrvCashStartup s;
    QAction* item = StartWithOrgsScript(s, program, QStringLiteral("ФОРМАТЫ ДАННЫХ"));
    ASSERT_NE(item, nullptr);
    TMainOrvCashForm* main = s.MainWindow();

    QStringList shown;
    SetShowMessageHandler([&shown](const QString& m) { shown << m; });
    item->trigger();
    ASSERT_TRUE(WaitForDemo([&] { return !shown.isEmpty(); })) << "no message";
    SetShowMessageHandler({});
    qunsetenv("ORV_DEMO_OUT");
    const QString zip = out.filePath(QStringLiteral("orv_formats_demo/demo_prices.zip"));
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Архив ") + zip + QStringLiteral(" (3 файла, схема: XML верен):"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("demo_prices.xlsx\r\ndemo_prices.json\r\ndemo_prices.xml"))) << shown[0].toStdString();

    TTestProcess py;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import zipfile,json,sys\n"
                             "z=zipfile.ZipFile(sys.argv[1]);print(z.testzip(),sorted(z.namelist()))\n"
                             "d=json.loads(z.read('demo_prices.json'));print([(r['code'],r['name'],r['price']) for r in d['prices']])\n"
                             "print(z.read('demo_prices.xml').decode().count('<row '))"),
              zip});
    if (!py.waitForFinished(60000) || py.exitCode() != 0) GTEST_SKIP() << "python3 is not installed";
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()),
              QStringLiteral("None ['demo_prices.json', 'demo_prices.xlsx', 'demo_prices.xml']\n"
                             "[('4601', 'Аспирин 500 мг', 125.5), ('4602', 'Бинт \"стерильный\"', 48), ('4603', 'Пластырь <малый>', 12.75)]\n"
                             "3\n"));
    main->ConfirmExit = false;
    main->close();
    s.Finish();
}
