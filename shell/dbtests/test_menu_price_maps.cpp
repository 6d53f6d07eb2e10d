// Справочники → Организации, "Скрипты" on the demo shop: Протек's list loaded
// by the map variant " -(база)" its header names, Пульс's list by the loading
// script its header names, Протек's list read and mapped in the dialogs (the
// mapping dialog's 33 captions; the variant remembered for the list), the
// rows registered to the goods.
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "db/znFib.h"
#include "gridviews/ReadTableForm.h"
#include "gridviews/TableCopyForms.h"
#include "settings/AppIniFile.h"
#include "shell/dbtests/DemoOrgsScripts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using MenuPriceMapsTest = DemoShopTest;

namespace {
QString Utf8(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TEST_F(MenuPriceMapsTest, LoadByHeaderByScriptByDialogsAndRegister)
{
    QTemporaryDir program;
    TOrvCashStartup s;
    QAction* bySettings = StartWithOrgsScript(s, program, Utf8("ПРАЙС ПО НАСТРОЙКАМ"));
    ASSERT_NE(bySettings, nullptr);
    TMainOrvCashForm* main = s.MainWindow();
    auto* orgs = qobject_cast<tK5RefOrgsForm*>(main->ExecuteAction(QStringLiteral("ActionRefOrgs")));
    ASSERT_NE(orgs, nullptr);
    QAction *byDialogs = nullptr, *registerRows = nullptr;
    for (QAction* a : orgs->PMScripts->actions()) {
        if (a->text() == Utf8("ПРАЙС ЧЕРЕЗ ДИАЛОГИ")) byDialogs = a;
        if (a->text() == Utf8("РЕГИСТРАЦИЯ СТРОК ПРАЙСА")) registerRows = a;
    }
    ASSERT_NE(byDialogs, nullptr);
    ASSERT_NE(registerRows, nullptr);
    QStringList alerts;
    SetHintHandler([&alerts](const QString& msg, const QString& header, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << header.trimmed() + QStringLiteral("|") + msg;
        return nullptr;
    });
    TDM* dm = DM();
    auto value = [&](const QString& sql) { return FibQueryValueDB(sql, {}, dm->UIBDB()); };
    auto rows = [&](const char* code) {
        return value(QStringLiteral("select count(*) from prices_rows r join prices_headers h on h.id = r.id_prices_headers "
                                    "where h.code = '%1'")
                         .arg(Utf8(code)))
            .ToInt64();
    };
    auto pick = [&](const char* code) {
        return orgs->Table()->Locate(QStringLiteral("CODE"), Variant(QString::fromLatin1(code)));
    };

    // Протек's header names the map variant in the file catalogue.
    EXPECT_EQ(value(Utf8("select import_filename from prices_headers where code = 'ПРОТЕК-2026'")).ToString(), Utf8("Протек -(база)"));
    ASSERT_TRUE(pick("SUP1"));
    bySettings->trigger();
    ASSERT_TRUE(WaitForDemo([&] { return !alerts.isEmpty(); }, 30000));
    EXPECT_EQ(alerts.value(0), Utf8("|Процедура приема файла прошла успешно.")) << alerts.join(u'\n').toStdString();
    EXPECT_EQ(rows("ПРОТЕК-2026"), 60);

    // Пульс's header names a loading script that fills the import table.
    alerts.clear();
    ASSERT_TRUE(pick("SUP3"));
    bySettings->trigger();
    ASSERT_TRUE(WaitForDemo([&] { return !alerts.isEmpty(); }, 30000));
    EXPECT_EQ(alerts.value(0), Utf8("Прайс-лист загружен скриптом|Загружено строк: 3")) << alerts.join(u'\n').toStdString();
    EXPECT_EQ(rows("ПУЛЬС-2026"), 3);

    // Through the dialogs: the file read in "Прием файла", the columns tied by name.
    QTemporaryDir files;
    const QString xlsx = files.filePath(QStringLiteral("price.xlsx"));
    dm->DBFileToFile(QStringLiteral("scripts\\demo\\protek_price.xlsx"), xlsx);
    QStringList captions;
    TReadTableForm::ExecHook = [&](TReadTableForm& f) {
        f.SetFileName(xlsx);
        f.OpenTable();
        return f.Table()->Active() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    TCopyTab2TabForm::ExecHook = [&](TCopyTab2TabForm& f) {
        for (int i = 0; i < f.TargetCount(); ++i) captions << f.TargetCaption(i);
        f.MapByNames();
        f.SaveVariant(Utf8("Протек вручную"), tsLocal);
        f.resize(900, 1250);  // all 33 captions in the picture
        demotest::Shot(&f, QStringLiteral("price_map_dialog.png"));
        return int(QDialog::Accepted);
    };
    Exec(Utf8("delete from prices_rows where id_prices_headers = (select id from prices_headers where code = 'ПРОТЕК-2026')"));
    alerts.clear();
    ASSERT_TRUE(pick("SUP1"));
    byDialogs->trigger();
    ASSERT_TRUE(WaitForDemo([&] { return !alerts.isEmpty(); }, 30000));
    TReadTableForm::ExecHook = nullptr;
    TCopyTab2TabForm::ExecHook = nullptr;
    EXPECT_EQ(alerts.value(0), Utf8("|Процедура приема файла прошла успешно.")) << alerts.join(u'\n').toStdString();
    ASSERT_EQ(captions.size(), 33);
    EXPECT_EQ(captions.value(14), Utf8("Цена производителя c НДС (альт.)"));
    EXPECT_EQ(rows("ПРОТЕК-2026"), 60);
    const int64_t protek = value(Utf8("select id from prices_headers where code = 'ПРОТЕК-2026'")).ToInt64();
    EXPECT_EQ(AppIniFile()->ReadString(QStringLiteral("pricesloader"), QStringLiteral("VarName_") + QString::number(protek), QString()),
              Utf8("Протек вручную"));

    // Пульс's rows registered to the goods: the two whose names find one goods item each.
    alerts.clear();
    ASSERT_TRUE(pick("SUP3"));
    registerRows->trigger();
    ASSERT_TRUE(WaitForDemo([&] { return !alerts.isEmpty(); }, 60000));
    EXPECT_EQ(alerts.value(0), Utf8("Регистрация строк в прайс-листах|Обработано: 3 Зарегистрировано: 2"));
    EXPECT_EQ(value(Utf8("select count(*) from prices_rows r join prices_headers h on h.id = r.id_prices_headers "
                      "where h.code = 'ПУЛЬС-2026' and r.id_goods is not null")).ToInt64(),
              2);

    SetHintHandler({});
    orgs->close();
    main->ConfirmExit = false;
    main->close();
    s.Finish();
}
