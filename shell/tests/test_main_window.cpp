// The main window: actions follow the registered windows and the rights;
// every visible menu command opens (and closes) its window.
#include "ShellTestApp.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MenuOperations.h"
#include "core/gui/SmallComponents.h"
#include "core/gui/tests/gui_test_app.h"
#include "shell/MainForm.h"

#include <gtest/gtest.h>


#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTest>

namespace {
// A stand-in for the windows other libraries register.
class TStubForm : public QWidget {
public:
    explicit TStubForm(const QString& cls)
    {
        setObjectName(cls);
        setWindowTitle(cls);
        setAttribute(Qt::WA_DeleteOnClose);
    }
};

void registerStub(const QString& cls)
{
    RegisterProjectForm(cls, [cls](QObject*) -> QObject* { return new TStubForm(cls); });
}

QSet<QString> g_denied;

struct MainWindowTest : ::testing::Test {
    void SetUp() override
    {
        EnsureShellApp();
        static bool once = false;
        if (!once) {
            once = true;
            RegisterShellForms();
            RegisterShellOperations();
            for (const char* cls : {"tK5RefOrgsForm", "TDvigNNForm", "Tk5ParamProgForm", "TImportTableForm"})
                registerStub(QString::fromLatin1(cls));
        }
        g_denied.clear();
        SetAccessRightCheck([](const QString& key) { return !g_denied.contains(key); });
    }
    void TearDown() override { SetAccessRightCheck({}); }
};
}  // namespace

TEST_F(MainWindowTest, ActionsFollowRegisteredWindowsAndRights)
{
    TMainOrvCashForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("OrvCash - торговый зал"));
    EXPECT_EQ(MainForm(), &form);
    EXPECT_TRUE(IsMDIMode());
    // Every command of the list has its action, named and guarded as listed.
    for (const TMainActionDef& d : MainActionDefs()) {
        QAction* a = form.Action(d.Name);
        ASSERT_NE(a, nullptr) << d.Name.toStdString();
        EXPECT_EQ(a->text(), d.Caption);
        EXPECT_EQ(a->property("RightKey").toString(), d.RightKey);
    }
    EXPECT_TRUE(form.Action(QStringLiteral("ActionRefOrgs"))->isVisible());
    EXPECT_FALSE(form.Action(QStringLiteral("ActionRefValutes"))->isVisible());  // no window yet
    EXPECT_TRUE(form.Action(QStringLiteral("ActionUpdate"))->isVisible());       // the shell's updater
    // A window registered later shows its command the next time a menu opens.
    registerStub(QStringLiteral("TK5RefValutesForm"));
    form.UpdateActions();
    EXPECT_TRUE(form.Action(QStringLiteral("ActionRefValutes"))->isVisible());
    // A right the user lacks disables the command; executing it opens nothing.
    g_denied << QStringLiteral("REF:ORGS");
    form.UpdateActions();
    EXPECT_FALSE(form.Action(QStringLiteral("ActionRefOrgs"))->isEnabled());
    QWidget* w = nullptr;
    {
        // The warning box is modal: close it once it shows (it is built and
        // events run before its own loop starts, so a fixed wait may miss it).
        OnNextModal([](QWidget* m) { m->close(); });
        w = form.ExecuteAction(QStringLiteral("ActionRefOrgs"));
    }
    EXPECT_EQ(w, nullptr);
    // Menus with nothing visible are not shown at all: "Маркировка" has no windows here.
    form.UpdateActions();
    for (QAction* m : form.menuBar()->actions())
        if (m->text() == QStringLiteral("Маркировка"))
            EXPECT_FALSE(m->isVisible());
}

TEST_F(MainWindowTest, EveryVisibleMenuCommandOpensAndClosesItsWindow)
{
    TMainOrvCashForm form;
    form.ConfirmExit = false;
    form.show();
    form.UpdateActions();
    QSet<QString> notWindows = {QStringLiteral("ActionExit"), QStringLiteral("ActionReconnect")};
    for (const TMainActionDef& d : MainActionDefs())
        if (d.Kind == TMainActionDef::kOperation)
            notWindows << d.Name;
    int opened = 0;
    for (QAction* top : form.menuBar()->actions()) {
        QMenu* menu = top->menu();
        if (!menu || !top->isVisible())
            continue;
        emit menu->aboutToShow();
        for (QAction* a : menu->actions()) {
            if (a->isSeparator() || !a->isVisible() || a->objectName().startsWith(QLatin1String("NAUTO_"))
                || notWindows.contains(a->objectName()))
                continue;
            ASSERT_TRUE(a->isEnabled()) << a->objectName().toStdString();
            QWidget* w = form.ExecuteAction(a->objectName());
            ASSERT_NE(w, nullptr) << a->objectName().toStdString();
            QPointer<QWidget> guard(w);
            EXPECT_TRUE(w->isVisible()) << a->objectName().toStdString();
            // A second command finds the open window instead of a new one
            // (the import window opens anew each time).
            if (a->objectName() != QLatin1String("ActionDATAPUMP"))
                EXPECT_EQ(form.ExecuteAction(a->objectName()), w) << a->objectName().toStdString();
            ++opened;
            // The window list names it while it is open.
            emit form.WindowMenu()->aboutToShow();
            bool listed = false;
            for (QAction* item : form.WindowMenu()->actions())
                listed = listed || item->property("Tag").value<QObject*>() == w;
            EXPECT_TRUE(listed) << a->objectName().toStdString();
            CloseAllChildForms();
            if (guard)
                guard->close();
            for (QMdiSubWindow* sub : form.MdiArea()->subWindowList())
                sub->close();
            QTRY_VERIFY(guard.isNull() || !guard->isVisible());
        }
    }
    // orgs, movement, settings, import, the SQL window, about and support
    EXPECT_GE(opened, 7);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(MainWindowTest, OpenWindowsGetButtonsOnTheStrip)
{
    TMainOrvCashForm form;
    form.ConfirmExit = false;
    form.resize(1000, 700);
    form.show();
    ASSERT_NE(form.WinButtons(), nullptr);
    EXPECT_EQ(Tag(form.WinButtons()), WinButtonsTag);
    QWidget* a = form.ExecuteAction(QStringLiteral("ActionRefOrgs"));
    ASSERT_NE(a, nullptr);
    QTRY_COMPARE(WinButtonsOf(form.WinButtons()).size(), 1);
    EXPECT_EQ(WinButtonsOf(form.WinButtons()).first()->Form(), a);
    QPointer<QWidget> guard(a);
    CloseAllChildForms();
    for (QMdiSubWindow* sub : form.MdiArea()->subWindowList())
        sub->close();
    QTRY_COMPARE(WinButtonsOf(form.WinButtons()).size(), 0);
}

// The menu from a test library's point of view: an operation registered under
// a command's name shows that command in its menu and runs there; it is
// disabled without its right and hidden again once it is gone.
TEST_F(MainWindowTest, OperationCommandsFollowRegistrationAndRights)
{
    TMainOrvCashForm form;
    form.ConfirmExit = false;
    const QString name = QStringLiteral("ActionUpdate");
    UnregisterMenuOperation(name);  // the shell's own comes back at the end
    form.UpdateActions();
    QAction* a = form.Action(name);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->isVisible());
    int runs = 0;
    TMenuOperationCall seen;
    RegisterMenuOperation(name, [&](TMenuOperationCall& call) { ++runs; seen = call; },
                          QStringLiteral("ADMIN:UPDATE"), QStringLiteral("Обновить программу"));
    form.UpdateActions();
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(a->isEnabled());
    QMenu* fileMenu = nullptr;
    for (QAction* m : form.menuBar()->actions())
        if (m->text() == QStringLiteral("Файл"))
            fileMenu = m->menu();
    ASSERT_NE(fileMenu, nullptr);
    EXPECT_TRUE(fileMenu->actions().contains(a));
    a->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen.Name, name);
    EXPECT_EQ(seen.Parent, &form);

    // Without the right: disabled, and running it by name does nothing.
    g_denied << QStringLiteral("ADMIN:UPDATE");
    form.UpdateActions();
    EXPECT_FALSE(a->isEnabled());
    OnNextModal([](QWidget* m) { m->close(); });
    form.ExecuteAction(name);
    EXPECT_EQ(runs, 1);
    g_denied.clear();
    form.UpdateActions();

    // A failing operation shows the error window once; the menu goes on working.
    int errors = 0;
    SetGlobalExceptionHandler([&](QObject*, const Exception&) { ++errors; });
    RegisterMenuOperation(name, [](TMenuOperationCall&) { throw Exception(QStringLiteral("Нет связи с сайтом")); },
                          QStringLiteral("ADMIN:UPDATE"), QStringLiteral("Обновить программу"));
    EXPECT_NO_THROW(a->trigger());
    EXPECT_NO_THROW(form.ExecuteAction(name));
    EXPECT_EQ(errors, 2);
    SetGlobalExceptionHandler({});
    RegisterMenuOperation(name, [&](TMenuOperationCall&) { ++runs; }, QStringLiteral("ADMIN:UPDATE"),
                          QStringLiteral("Обновить программу"));
    form.UpdateActions();
    EXPECT_TRUE(a->isEnabled());
    a->trigger();
    EXPECT_EQ(runs, 2);

    // Gone again: hidden.
    UnregisterMenuOperation(name);
    form.UpdateActions();
    EXPECT_FALSE(a->isVisible());
    RegisterShellOperations();
}

// An operation that replaced the program's files ends the program without the
// exit question.
TEST_F(MainWindowTest, OperationMayEndTheProgram)
{
    TMainOrvCashForm form;
    form.show();
    RegisterMenuOperation(QStringLiteral("ActionUpdate"), [](TMenuOperationCall& call) { call.EndProgram = true; });
    form.ExecuteAction(QStringLiteral("ActionUpdate"));
    RegisterShellOperations();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.ConfirmExit);
}

// The operations the program registers sit in the menu tree as operation
// commands, under the caption and right the tree gives them.
TEST_F(MainWindowTest, RegisteredOperationsMatchTheMenuTree)
{
    int registered = 0;
    for (const TMainActionDef& d : MainActionDefs()) {
        const TMenuOperation* op = FindMenuOperation(d.Name);
        if (!op)
            continue;
        ++registered;
        EXPECT_EQ(d.Kind, TMainActionDef::kOperation) << d.Name.toStdString();
        EXPECT_EQ(op->Caption, d.Caption) << d.Name.toStdString();
        EXPECT_EQ(op->RightKey, d.RightKey) << d.Name.toStdString();
    }
    EXPECT_EQ(registered, 5);  // the window arrangement, the backup operator's password and the update
}

// "Маркировка": the mark checks as before, two and two with a separator
// between, whatever groups stand empty above them.
TEST_F(MainWindowTest, MarkingMenuKeepsItsGroups)
{
    for (const char* cls : {"TCheckMarksInStoragesForm", "TCheckMarksOutExternalForm", "TCheckCountMarksInForm",
                            "TCheckCountMarksOutForm"})
        if (!FindProjectFormClass(QString::fromLatin1(cls)))
            registerStub(QString::fromLatin1(cls));
    TMainOrvCashForm form;
    QMenu* marks = nullptr;
    for (QAction* m : form.menuBar()->actions())
        if (m->text() == QStringLiteral("Маркировка"))
            marks = m->menu();
    ASSERT_NE(marks, nullptr);
    emit marks->aboutToShow();
    QStringList shown;
    for (QAction* a : marks->actions())
        if (a->isVisible())
            shown << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("ActionCheckMarksInStorages"),
                                  QStringLiteral("ActionCheckMarksOutExternal"), QStringLiteral("-"),
                                  QStringLiteral("ActionCheckCountMarks"), QStringLiteral("ActionCheckCountMarksOut")}));
}
