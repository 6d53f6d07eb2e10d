// Документы → Входящие заявки (от покупателей и торг.точек) on the demo shop:
// the registry lists the three demo requests with their totals, one request
// gets its execution mark, the new ones are sent as a packet into the export
// folder of the local settings, and a script loads a CSV shortage list and
// shows its counters.
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "inventory/gui/PreqIncomeForms.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"
#include "shell/dbtests/DemoOrgsScripts.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiSubWindow>
#include <QTemporaryDir>

namespace {
// Drives the registry of incoming requests through its actions and checks each effect twice where
// it can, in the form and in the database. The demo data is filled once, then the program is
// started on the same database and its data module serves the test's own queries. Messages to the
// user are caught by handlers that write into local lists, so these handlers have to be removed
// before the test returns. The second half leaves the form and loads a CSV file through the script
// engine.
class MenuPreqIncomeTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoIncomingRequests(DB());
    }
    // Reads through the program's data module, so it can be called only after the program has
    // started.
    static int64_t num(const QString& Sql) { return DM()->Statements().QueryValue(Sql).ToInt64(); }
};
}  // namespace

TEST_F(MenuPreqIncomeTest, RegistryClosesOneSendsTheNewOnesAndAScriptLoadsAShortageList)
{
    QTemporaryDir program, out;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    TMainOrvCashForm* main = s.MainWindow();
    main->UpdateActions();
    QStringList alerts;
    // Installed after the start, so the list holds only what the actions below report. It is
    // captured by reference and is also printed when a later check fails.
    SetHintHandler([&alerts](const QString& msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << msg;
        return nullptr;
    });
    // The test does not create this subfolder; finding the packet in it shows that the export
    // makes the folder itself.
    const QString folder = out.filePath(QStringLiteral("export/"));
    AppIniFile()->SetExportPreqPath(folder);

    QAction* a = main->Action(QStringLiteral("ActionPreqIncomeList"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isVisible() && a->isEnabled());
    auto* f = dynamic_cast<TPreqIncomeListForm*>(main->ExecuteAction(QStringLiteral("ActionPreqIncomeList")));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Реестр входящих заявок "));
    // The registry is filled while events are processed, so the rows may be read only once it is
    // open and no longer running.
    ASSERT_TRUE(WaitForDemo([&] { return f->IsOpened() && !f->IsRunning(); })) << alerts.join(u'|').toStdString();
    EXPECT_EQ(f->Rows()->RecordCount(), 3);
    // Digits grouped by the workstation's separator.
    QString total = f->LabelTotal->text();
    // The thousands separator may be a no-break space, which would make "1 417,95" differ from the
    // expected text though it looks the same.
    total.replace(QChar(0xA0), u' ');
    EXPECT_TRUE(total.startsWith(QStringLiteral("Всего /просрочено: 1 417,95 / 620,00"))) << total.toStdString();

    // "Закрыть" on the current (newest) request.
    f->Confirm = [](const QString&) { return 1; };
    // The id is kept before closing, so the database check concerns this request whichever row is
    // current afterwards.
    const int64_t current = f->Rows()->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    f->ActionDateClose->trigger();
    EXPECT_FALSE(f->Rows()->FieldByName(QStringLiteral("DATE_CLOSE"))->IsNull());
    EXPECT_EQ(num(QStringLiteral("select count(*) from in_preq where date_close = current_date and id = %1").arg(current)), 1);

    // "Отправка заявок": the packet lands in the export folder.
    f->ActionExport->trigger();
    const QStringList packets = QDir(folder).entryList({QStringLiteral("exportpreq*.zip")}, QDir::Files);
    ASSERT_EQ(packets.size(), 1) << alerts.join(u'|').toStdString();
    // The file name has a variable part, so the expected message is built from the name found in
    // the folder, with the platform's separators.
    EXPECT_TRUE(alerts.contains(QStringLiteral("Файл экспорта ") + QDir::toNativeSeparators(QDir(folder).filePath(packets[0])) +
                                QStringLiteral(" сформирован.")))
        << alerts.join(u'|').toStdString();
    // No request may be left without an export date, and that includes the one closed above.
    EXPECT_EQ(num(QStringLiteral("select count(*) from in_preq where date_export is null")), 0);
    f->close();

    // A script loads a shortage list and shows its counters.
    const QString csv = out.filePath(QStringLiteral("defect.csv"));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The header names are the ones the script assigns to the loader's fields. Two data lines
    // follow, D-1 with balance 1 and demand 5, and D-2 with balance 0 and demand 3, hence the
    // expected two insertions.
    file.write("CODE;NAME;BALANCE;DEMAND\r\nD-1;Ascorbic acid 50 mg;1;5\r\nD-2;Validol 60 mg;0;3\r\n");
    // Closing writes out the buffered text before the script opens the file by name.
    file.close();
    QStringList shown;
    SetShowMessageHandler([&shown](const QString& m) { shown << m; });
    TMyFastScript script;
    script.SyntaxType = QStringLiteral("PascalScript");
    script.Lines = QStringList{
        QStringLiteral("var L: TDefectLoader;"),
        QStringLiteral("begin"),
        QStringLiteral("  L := TDefectLoader.Create;"),
        QStringLiteral("  L.ShowWait := False;"),
        QStringLiteral("  L.Field_Code_GOODS := 'CODE';"),
        QStringLiteral("  L.Field_Name_GOODS := 'NAME';"),
        QStringLiteral("  L.Field_Balance := 'BALANCE';"),
        QStringLiteral("  L.Field_Demand := 'DEMAND';"),
        QStringLiteral("  L.LoadFromTXT('") + csv + QStringLiteral("', ';');"),
        QStringLiteral("  ShowMessage('Добавлено: ' + IntToStr(L.RecordsInserted) + ', изменено: ' + IntToStr(L.RecordsUpdated) + ', удалено: ' + IntToStr(L.RecordsDeleted));"),
        QStringLiteral("  L.Free;"),
        QStringLiteral("end."),
    };
    EXPECT_TRUE(script.Run()) << script.GetErrorString().toStdString();
    SetShowMessageHandler({});
    SetHintHandler({});
    // The whole list is compared, so the script must have shown exactly one message.
    EXPECT_EQ(shown, QStringList{QStringLiteral("Добавлено: 2, изменено: 0, удалено: 0")});
    // The join counts only shortage rows tied to a goods record whose code starts with "D-", so
    // both lines must have been linked to goods and not merely stored.
    EXPECT_EQ(num(QStringLiteral("select count(*) from ext_defectura e join goods g on g.id = e.id_goods where g.code like 'D-%'")), 2);
}
