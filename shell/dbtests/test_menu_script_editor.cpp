// Администрирование → Редактор скриптов on the demo shop: the window opens
// from the menu, loads the virtual register from the file catalogue,
// compiles it, stops at a break point of its main block, shows RegSession in
// the watch window and runs to the end with the time spent. With
// ORV_EDITOR_SHOTS set to a folder the paused editor and its watch window
// are saved there as pictures.
#include "admin/ScriptEditorForm.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "db/demo/DemoData.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoOrgsScripts.h"

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>

using MenuScriptEditorTest = DemoShopTest;

TEST_F(MenuScriptEditorTest, VirtualRegisterCompilesStopsAtABreakPointAndShowsItsSession)
{
    // The folder is declared before the startup object, so it is destroyed after it and outlives
    // the program running from it.
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();
    QAction* item = main->Action(QStringLiteral("ActionScriptEditor"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Редактор скриптов"));
    QMenu* admin = nullptr;
    for (QAction* top : main->menuBar()->actions())
        if (top->text() == QStringLiteral("Администрирование")) admin = top->menu();
    ASSERT_NE(admin, nullptr);
    // Emitted by hand, so whatever is connected to the signal runs without a popup being opened on
    // screen.
    emit admin->aboutToShow();
    EXPECT_TRUE(admin->actions().contains(item));
    EXPECT_TRUE(item->isVisible());
    EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(ProjectFormAllowed(QStringLiteral("TFastScriptEditorForm")));

    std::vector<QString> alerts;
    // The handler keeps a reference to the local list, so it has to be replaced before this test
    // returns.
    SetHintHandler([&alerts](const QString& msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts.push_back(msg);
        return nullptr;
    });
    // Answers the catalogue's file choice with a fixed name, so ActionOpenDB needs no user; the
    // folder it is asked about is checked on the way.
    TFastScriptEditorForm::Hooks().CatalogueFile = [](const QString& folder) {
        EXPECT_EQ(folder, QStringLiteral("scripts\\"));
        return QStringLiteral("scripts\\virtual_register.pas");
    };
    QPointer<TFastScriptEditorForm> form = qobject_cast<TFastScriptEditorForm*>(main->ExecuteAction(QStringLiteral("ActionScriptEditor")));
    ASSERT_FALSE(form.isNull());
    form->ActionOpenDB->trigger();
    EXPECT_EQ(form->FileName(), QStringLiteral("scripts\\virtual_register.pas"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Редактор скрипта: scripts\\virtual_register.pas"));
    ASSERT_TRUE(form->Editor->text().contains(QStringLiteral("RegSession")));

    form->ActionCompile->trigger();
    EXPECT_TRUE(form->MemoResult->toPlainText().contains(QStringLiteral("Компиляция прошла успешно")))
        << form->MemoResult->toPlainText().toStdString();

    // F5 on "RegSession := 0;" of the main block.
    const QStringList lines = form->Editor->text().split(u'\n');
    // Searched from the last line upwards, and row < 0 ends the loop at the first hit, so an equal
    // assignment higher up in the script is not taken. The row stays -1 when there is no match.
    int row = -1;
    for (int i = int(lines.size()) - 1; i >= 0 && row < 0; --i)
        if (lines[i].trimmed() == QLatin1String("RegSession := 0;")) row = i;
    ASSERT_GE(row, 0);
    form->Editor->setCursorPosition(row, 2);
    form->ActionToggleBreakpoint->trigger();
    // Editor rows count from 0 and break points from 1: row 10 gives break point 11.
    EXPECT_EQ(form->Breakpoints(), QList<int>{row + 1});

    // Stays empty if the script never pauses, so the comparison with "0" after the run also proves
    // that the stop took place.
    QString watched;
    const QString shots = qEnvironmentVariable("ORV_EDITOR_SHOTS");
    // Runs while the ActionRun trigger below is still in progress, which is why it may use the
    // test's locals by reference.
    QObject::connect(form, &TFastScriptEditorForm::Paused, form, [&](int line) {
        EXPECT_EQ(line, row + 1);
        // The end column is exclusive: ten letters starting at column 2 end at 12.
        form->Editor->setSelection(row, 2, row, 12);  // "RegSession"
        form->ActionSeeVariables->trigger();
        auto* watch = form->findChild<TEvaluateForm*>();
        // A failed ASSERT leaves this lambda, not the test, and the script is then not resumed
        // from here.
        ASSERT_NE(watch, nullptr);
        EXPECT_EQ(watch->EditName->text(), QStringLiteral("RegSession"));
        watched = watch->MemoResult->toPlainText();
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            form->window()->resize(1200, 800);
            QPixmap editor = form->window()->grab();
            QPixmap pm = watch->grab();
            QPainter p(&editor);
            // The watch window is grabbed separately and laid over the editor's picture, 40 pixels
            // from the right edge: with widths of 1200 and 400 it starts at x = 760.
            p.drawPixmap(editor.width() - pm.width() - 40, 60, pm);
            // The painter has to let go of the pixmap before it is saved.
            p.end();
            editor.save(shots + QStringLiteral("/script_editor_paused.png"));
        }
        watch->close();
        // Triggered during the pause, the same action carries the script on to its end.
        form->ActionRun->trigger();
    });
    form->ActionRun->trigger();
    EXPECT_EQ(watched, QStringLiteral("0"));
    EXPECT_TRUE(form->MemoResult->toPlainText().contains(QStringLiteral("...потрачено "))) << form->MemoResult->toPlainText().toStdString();
    EXPECT_EQ(form->RunState(), TFastScriptEditorForm::rsIdle);

    // The hooks are shared by all editor forms, so a later test would otherwise get this test's
    // file.
    TFastScriptEditorForm::Hooks() = {};
    form->close();
    SetHintHandler({});
    main->ConfirmExit = false;
    main->close();
    s.Finish();
}
