// Администрирование → Импорт данных из таблиц других форматов on the demo
// shop: a CSV of three rows written by Python's csv module is copied into a
// scratch table with auto-commit; a second copy left open is undone by
// "Откат".
#include "core/ClientDataSet.h"
#include "core/TableReader.h"
#include "core/gui/ReadTableDialog.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "db/znFib.h"
#include "exchange/gui/ImportTableForm.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

namespace {
// Drives the table-import window through its own buttons and judges the result from a second
// database connection, so that only committed rows count. The fixture creates the target table
// once for the suite. The test then writes the CSV, puts a callback in place of the file-reading
// dialog and runs the same copy under both commit modes. The CSV path is a global because the
// captureless callback reads it too.
QString g_csv;

class MenuImportTableTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        // No key or unique constraint, so a second copy of the same codes is accepted and would
        // show up as duplicates.
        Exec(QStringLiteral("create table SCRATCH_IMPORT (CODE varchar(20), NAME varchar(60), QTY integer)"));
    }
    static QString Rows()
    {
        // A fresh connection cannot see rows another transaction still holds uncommitted; reading
        // through the form's own connection could hide a missing commit.
        std::unique_ptr<TFbDatabase> c = NewConnection();
        QStringList l;
        for (const Variant& v : FibQueryValuesRowsDB(
                 QStringLiteral("select code || '|' || name || '|' || qty from SCRATCH_IMPORT order by code"), {}, c.get()))
            l << v.ToString();
        return l.join(u';');
    }
};
}  // namespace

TEST_F(MenuImportTableTest, AdministrationMenuCopiesACsvWithAutoCommitAndRollsAnOpenCopyBack)
{
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();

    g_csv = program.filePath(QStringLiteral("goods.csv"));
    TTestProcess py;
    // With -c the path arrives as sys.argv[1]. The quotes inside the B2 name make the writer
    // double them, so the reader has to undo that escaping.
    py.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import csv,sys\nw=csv.writer(open(sys.argv[1],'w',newline='',encoding='cp1251'))\n"
                             "w.writerows([['CODE','NAME','QTY'],['A1','Аспирин','3'],['B2','Бинт \"эластичный\"','10'],"
                             "['C3','Вата','1']])"),
              g_csv});
    ASSERT_TRUE(py.waitForFinished(kTestEventWaitMs));
    // A finished process may still have failed, hence the separate exit code check.
    ASSERT_EQ(py.exitCode(), 0);
    // "Прием файла" answered with the CSV read as comma-separated text.
    SetReadTableDialog([](TClientDataSet* CDS, const QString&, const QString&, const QString&, const QString&, QString& V) {
        TReadTableSettings t;
        t.Driver = 5;
        // Must match the csv writer's default separator.
        t.Delimiter = QStringLiteral(",");
        V = g_csv;
        return ReadTableByVariant(CDS, g_csv, QString(), t);
    });

    QAction* a = main->Action(QStringLiteral("ActionDATAPUMP"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(), QStringLiteral("Импорт данных из таблиц других форматов"));
    auto* f = qobject_cast<TImportTableForm*>(main->ExecuteAction(QStringLiteral("ActionDATAPUMP")));
    ASSERT_NE(f, nullptr);
    f->BtnRead->click();
    ASSERT_NE(f->taFrom(), nullptr);
    // Four lines were written; the header supplies field names and is not counted as a record.
    EXPECT_EQ(f->taFrom()->RecordCount(), 3);
    f->EditTableName->setCurrentText(QStringLiteral("SCRATCH_IMPORT"));
    f->BtnCopyFields->click();
    f->CheckAutoCommit->setChecked(true);
    f->EditFlushRECCount->setValue(1000);
    f->BtnGo->click();
    EXPECT_EQ(Rows(), QStringLiteral("A1|Аспирин|3;B2|Бинт \"эластичный\"|10;C3|Вата|1"));
    EXPECT_FALSE(f->BtnRollback->isEnabled());

    // The same rows again without auto-commit: held open, then "Откат".
    f->CheckAutoCommit->setChecked(false);
    f->BtnGo->click();
    EXPECT_TRUE(f->BtnRollback->isEnabled());
    // Still three rows, not six: the second copy is pending and invisible from outside.
    EXPECT_EQ(Rows(), QStringLiteral("A1|Аспирин|3;B2|Бинт \"эластичный\"|10;C3|Вата|1"));
    f->BtnRollback->click();
    EXPECT_FALSE(f->BtnRollback->isEnabled());
    // Had the button committed instead, each row would be listed twice, starting
    // A1|Аспирин|3;A1|Аспирин|3.
    EXPECT_EQ(Rows(), QStringLiteral("A1|Аспирин|3;B2|Бинт \"эластичный\"|10;C3|Вата|1"));
    EXPECT_TRUE(f->LogText->toPlainText().contains(QStringLiteral(" : Откат")));
    f->close();
    SetReadTableDialog({});
}
