// "Сервис → Прием файла" from the main window: a FoxPro file chosen gives
// the FoxPro driver and its preview, the test read shows the "Данные" page,
// the settings saved as a local variant come back in a fresh window.
#include "ShellTestApp.h"
#include "cmake/orv_test_paths.h"
#include "core/ErrorHandler.h"
#include "gridviews/ReadTableForm.h"
#include "gridviews/TableCopyForms.h"
#include "gridviews/TableReader.h"
#include "shell/MainForm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

// Two reader windows are opened in turn from one main window. The first is destroyed before the
// second opens, so the settings checked at the end can come only from the stored variant and not
// from a live form.
TEST(ReadTableMenu, ServiceMenuOpensTheReaderWindow)
{
    EnsureShellApp();
    InstallTableReader();
    RegisterReadTableForms();
    SetHintHandler([](const QString&, const QString&, int, const QString&, TMsgDlgType) -> QObject* { return nullptr; });
    TMainOrvCashForm main;
    main.ConfirmExit = false;
    main.show();
    main.UpdateActions();
    QAction* action = main.Action(QStringLiteral("ActionReadTable"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Прием файла"));
    QMenu* service = nullptr;
    for (QAction* top : main.menuBar()->actions())
        if (top->text() == QStringLiteral("Сервис")) service = top->menu();
    ASSERT_NE(service, nullptr);
    // The menu is never popped up here, so the signal Qt sends before showing a menu is emitted by
    // hand to run whatever is connected to it.
    emit service->aboutToShow();
    EXPECT_TRUE(service->actions().contains(action));
    EXPECT_TRUE(action->isVisible());

    const QString file = ORV_SOURCE_DIR + QStringLiteral("/gridviews/tests/data/readtable/foxpro_866.dbf");
    // The cast gives null for a window of another class as well as for no window, so one assertion
    // covers both. QPointer turns null when the form is destroyed, which the check after close
    // relies on.
    QPointer<TReadTableForm> form = dynamic_cast<TReadTableForm*>(main.ExecuteAction(QStringLiteral("ActionReadTable")));
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Прием файла"));
    EXPECT_FALSE(form->isModal());
    // Setting the path is enough: the driver and the preview are checked before any button is
    // pressed.
    form->FileEdit->setText(file);
    EXPECT_EQ(form->DriverBox->currentText(), QStringLiteral("DBF - файлы FoxPro (через BDE)"));
    EXPECT_TRUE(form->PreviewMemo->toPlainText().contains(QStringLiteral("Аспирин")));
    form->BtnOpen->click();
    EXPECT_EQ(form->Pages->tabText(form->Pages->currentIndex()), QStringLiteral("Данные"));
    form->DecodeDbfBox->setCurrentIndex(3);
    form->VariantBox->setEditText(QStringLiteral("Поставщик FoxPro"));
    // The hook is static, shared by all reader forms, so it is set before the save click and
    // cleared right after. It ticks the local box and returns Accepted in place of a user's
    // answer.
    TReadTableForm::StoreDialogHook = [](TznTable2TableConfirmDirTypeForm& d) {
        d.CheckLocal->setChecked(true);
        return int(QDialog::Accepted);
    };
    form->BtnSave->click();
    TReadTableForm::StoreDialogHook = nullptr;
    form->close();  // not modal: it frees itself
    // No event loop runs in the test, so pending deferred deletions are delivered explicitly; a
    // null receiver means those of all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());

    QPointer<TReadTableForm> fresh = dynamic_cast<TReadTableForm*>(main.ExecuteAction(QStringLiteral("ActionReadTable")));
    ASSERT_FALSE(fresh.isNull());
    fresh->SetVariant(QStringLiteral("Поставщик FoxPro"));
    // No file was given to this window, so driver index 3 has to come from the variant.
    EXPECT_EQ(fresh->DriverBox->currentIndex(), 3);
    EXPECT_EQ(fresh->DecodeDbfBox->currentIndex(), 3);
    fresh->BtnDelete->click();
    fresh->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetHintHandler(nullptr);
}
