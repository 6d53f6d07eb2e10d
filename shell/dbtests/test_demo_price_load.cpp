// Справочники → Организации, the demo supplier, "Скрипты" → "Загрузить
// прайс-лист": the supplier's file is merged into its price list under the
// wait window, whose line shows the merge's counters; loading it again adds
// and deletes nothing and keeps every row's identifier.
#include "core/ErrorHandler.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "db/znFib.h"
#include "exchange/PriceLoader.h"
#include "shell/dbtests/DemoOrgsScripts.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScreen>

using DemoPriceLoadTest = DemoShopTest;

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}

TEST_F(DemoPriceLoadTest, SupplierScriptLoadsItsPriceListTwice)
{
    QTemporaryDir program;
    TOrvCashStartup s;
    QAction* item = StartWithOrgsScript(s, program, U("ЗАГРУЗИТЬ ПРАЙС-ЛИСТ"));
    ASSERT_NE(item, nullptr);
    TMainOrvCashForm* main = s.MainWindow();
    auto* orgs = qobject_cast<tK5RefOrgsForm*>(main->ExecuteAction(QStringLiteral("ActionRefOrgs")));
    ASSERT_NE(orgs, nullptr);
    ASSERT_TRUE(orgs->Table()->Locate(QStringLiteral("CODE"), Variant(QStringLiteral("SUP1"))));
    TDM* dm = DM();
    const int64_t supplier = orgs->CurrentOrgID();
    const int64_t header =
        FibQueryValueDB(QStringLiteral("select id from prices_headers where id_orgs = :o"), {Variant(supplier)}, dm->UIBDB()).ToInt64();
    ASSERT_GT(header, 0);

    // The wait window's lines while the merge runs.
    QStringList waitLines;
    // With ORV_PRICE_LOAD_SHOT set, the screen is taken into that file while
    // the merge's counters show.
    const QString shot = qEnvironmentVariable("ORV_PRICE_LOAD_SHOT");
    bool shotTaken = false;
    TPriceLoader::SetProgressObserver([&](const QString& line) {
        waitLines << line;
        if (!shot.isEmpty() && !shotTaken && line.startsWith(U("Изменения: Прошли: 50"))) {
            shotTaken = true;
            QCoreApplication::processEvents();
            // The main window with the other shown windows (the wait window) over it.
            QPixmap picture = main->grab();
            QPainter painter(&picture);
            for (bool waitWindow : {false, true})  // the wait window on top
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w != main && w->isVisible() && w->width() > 50 &&
                        QString::fromLatin1(w->metaObject()->className()).contains(QLatin1String("Wait")) == waitWindow)
                        painter.drawPixmap(w->frameGeometry().topLeft() - main->frameGeometry().topLeft(), w->grab());
            painter.end();
            picture.save(shot);
        }
    });
    QStringList alerts;
    SetHintHandler([&alerts](const QString& msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << msg;
        return nullptr;
    });
    auto rowIds = [&] {
        return FibQueryValueDB(QStringLiteral("select list(id, ',') from (select id from prices_rows where id_prices_headers = :h order by id)"),
                               {Variant(header)}, dm->UIBDB())
            .ToString();
    };
    item->trigger();
    ASSERT_TRUE(WaitForDemo([&] { return !alerts.isEmpty(); })) << "no alert";
    EXPECT_EQ(alerts.value(0).toStdString(), U("Прошли: 60, добавлено: 60, удалено: 0, цены: 0, остатки: 0").toStdString());
    for (const char* line : {"Обработка прайс-листов в базе", "Изменения: Прошли: 50 Добавлено: 50 Остатки: 0 Цены: 0",
                             "Проверка удалений", "Работа завершена"})
        EXPECT_TRUE(waitLines.contains(U(line))) << line << "\n" << waitLines.join(u'\n').toStdString();
    EXPECT_EQ(FibQueryValueDB(QStringLiteral("select count(*) from prices_rows where id_prices_headers = :h"), {Variant(header)},
                              dm->UIBDB())
                  .ToInt64(),
              60);
    const QString ids = rowIds();

    alerts.clear();
    item->trigger();
    ASSERT_TRUE(WaitForDemo([&] { return !alerts.isEmpty(); })) << "no alert";
    EXPECT_EQ(alerts.value(0).toStdString(), U("Прошли: 60, добавлено: 0, удалено: 0, цены: 0, остатки: 0").toStdString());
    EXPECT_EQ(rowIds(), ids);
    TPriceLoader::SetProgressObserver({});
    SetHintHandler({});
    orgs->close();
    main->ConfirmExit = false;
    main->close();
    s.Finish();

    // isql-fb counts the same rows once the program has let the database go.
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty() || TestServer::Enabled()) return;
    QTemporaryDir dir;
    QFile sql(dir.filePath(QStringLiteral("count.sql")));
    ASSERT_TRUE(sql.open(QIODevice::WriteOnly));
    sql.write(QStringLiteral("set list on;\nselect count(*) as price_rows from prices_rows where id_prices_headers = %1;\n").arg(header).toUtf8());
    sql.close();
    DB()->Close();
    TTestProcess p;
    p.start(isql, {QStringLiteral("-q"), QStringLiteral("-i"), sql.fileName(), Database()->Path()});
    ASSERT_TRUE(p.waitForFinished(60000));
    DB()->Open();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("PRICE_ROWS\\s+60")))) << out.toStdString();
}
