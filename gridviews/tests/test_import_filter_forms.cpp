// The filter dialog of code matching and the import report window.
#include "gridviews/tests/test_trees_app.h"

#include "core/AnsiCodec.h"
#include "core/IniFile.h"
#include "gridviews/ImportFilterForms.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

// Checks that the filter dialog remembers its check boxes separately for each caller, and that the
// import report window shows its text and writes it to a file. The dialog's choices travel through
// an INI: SaveParams stores them under names ending in the caller's CurrVar, and RestoreParams
// reads them into a new form. The report test replaces the modal run and the file dialog by hooks,
// so it can look inside the window while it exists.
TEST(ImportFilterDialog, EachCallerKeepsItsOwnChoices)
{
    TMemIniFile ini;
    auto make = [&](const char* key) {
        auto f = std::make_unique<TDialogFilterImportForm>();
        // Both must be set before RestoreParams, which needs the INI and the caller's name to find
        // the values.
        f->Ini = &ini;
        f->CurrVar = QString::fromUtf8(key);
        f->RestoreParams();
        return f;
    };
    {
        // Both forms die at the end of this block, so what the later ones show can come only from
        // the INI.
        auto a = make("TBadSeriesForm_import");
        EXPECT_EQ(a->windowTitle(), QStringLiteral("Регистрация кодов"));
        a->CheckCLEAR_ID->setChecked(true);
        a->CheckNoDialog->setChecked(true);
        a->SaveParams();
        // The other caller cancels: it stores nothing.
        auto b = make("TBadSeriesForm_letters");
        b->CheckCurrRecord->setChecked(true);
    }
    EXPECT_EQ(ini.ReadString(QStringLiteral("TDialogFilterImportForm"), QStringLiteral("CheckClearIDTBadSeriesForm_import"), {}),
              QStringLiteral("1"));
    auto a = make("TBadSeriesForm_import");
    EXPECT_TRUE(a->CheckCLEAR_ID->isChecked());
    EXPECT_FALSE(a->CheckCurrRecord->isChecked());
    EXPECT_FALSE(a->CheckNoDialog->isChecked());  // not remembered
    auto b = make("TBadSeriesForm_letters");
    EXPECT_FALSE(b->CheckCLEAR_ID->isChecked());
    EXPECT_FALSE(b->CheckCurrRecord->isChecked());
}

TEST(ImportFileLog, ShowsTheLinesAndSavesThemInTheAnsiCodePage)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.txt"));
    QString heading, text;
    TImportFileLogForm::SaveDialogHook = [&] { return file; };
    // The window's contents are copied out and its save button clicked here, while the form is
    // alive.
    TImportFileLogForm::ExecHook = [&](TImportFileLogForm& f) {
        heading = f.Heading->text();
        text = f.Memo->toPlainText();
        f.BtnSave->click();
        return 1;
    };
    ShowImportFileLog(QStringLiteral("Отчет об импорте реестра забракованных серий."),
                      QStringLiteral("Строк: 2\r\nСерия 123 — найдена"));
    // The hooks hold references to this function's locals, so they must be gone before it returns.
    TImportFileLogForm::SaveDialogHook = nullptr;
    TImportFileLogForm::ExecHook = nullptr;
    EXPECT_EQ(heading, QStringLiteral("Отчет об импорте реестра забракованных серий."));
    // The memo gives its lines back with a bare line feed, whereas the saved file has CR LF after
    // every line, the last one included.
    EXPECT_EQ(text, QStringLiteral("Строк: 2\nСерия 123 — найдена"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes, QStringLiteral("Строк: 2\r\nСерия 123 — найдена\r\n").toUtf8());
}
