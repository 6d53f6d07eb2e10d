// Menus, window list, control bars, tool bars and drop-down buttons.
#include "ShellTestApp.h"
#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/MessageForms.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTemporaryFile>
#include <QToolBar>
#include <QToolButton>

namespace {
// Builds a menu from a pattern: 'i' item, '-' separator, 'h' hidden item.
QMenu* menuOf(const QString& pattern, QWidget* parent)
{
    // The parent owns the menu, so callers never delete it. Every item gets the same text because
    // only its kind and visibility matter; a character other than '-' or 'i' makes a hidden item.
    auto* m = new QMenu(parent);
    for (QChar c : pattern) {
        if (c == QLatin1Char('-'))
            m->addSeparator();
        else
            m->addAction(QStringLiteral("x"))->setVisible(c == QLatin1Char('i'));
    }
    return m;
}
QString visibleOf(QMenu* m)
{
    // Walks the actions in menu order and skips hidden ones, giving the notation of menuOf without
    // 'h': an untouched "ih-i" reads back as "i-i".
    QString s;
    for (QAction* a : m->actions())
        if (a->isVisible())
            s += a->isSeparator() ? QLatin1Char('-') : QLatin1Char('i');
    return s;
}
}  // namespace

TEST(MenuUtils, HideExtraSeparatorsKeepsOneSeparatorBetweenItems)
{
    // Widgets can only be built once a QApplication exists, so this comes before the first of
    // them.
    EnsureShellApp();
    QWidget owner;
    const struct {
        const char* pattern;
        const char* visible;
        bool menuVisible;
    } cases[] = {
        {"i--i-", "i-i", true},   // doubled and trailing separators go
        {"-i-i", "i-i", true},    // a leading one goes
        {"ih-i", "i-i", true},    // hidden items do not count
        {"i-h-i", "i-i", true},   // a separator after a hidden item only is doubled
        {"i-h", "i", true},       // trailing after hiding
        {"---", "", false},       // only separators: the menu hides itself
        {"", "", false},
    };
    for (const auto& c : cases) {
        QMenu* m = menuOf(QString::fromLatin1(c.pattern), &owner);
        HideExtraSeparators(m);
        EXPECT_EQ(visibleOf(m), QString::fromLatin1(c.visible)) << c.pattern;
        // The menu's own action is what a parent menu or menu bar shows for it, so hiding it
        // removes the entry that would open an empty menu.
        EXPECT_EQ(m->menuAction()->isVisible(), c.menuVisible) << c.pattern;
    }
    // Submenus are tidied first; an emptied submenu hides its item.
    QMenu* top = menuOf(QStringLiteral("i-"), &owner);
    // Once added, the top menu is an item, a separator and the submenu's item. Tidying "--" first
    // hides that last item, which leaves the separator trailing, so it goes too and "i" remains.
    // In the reverse order the separator would still have a visible item after it and would stay.
    QMenu* sub = menuOf(QStringLiteral("--"), top);
    top->addMenu(sub);
    HideExtraSeparators(top);
    EXPECT_FALSE(sub->menuAction()->isVisible());
    EXPECT_EQ(visibleOf(top), QStringLiteral("i"));
}

TEST(MenuUtils, DefaultItemIndexAndCheckedItems)
{
    EnsureShellApp();
    QWidget owner;
    QMenu* m = menuOf(QStringLiteral("iii"), &owner);
    // No default is set yet: the flag chooses between reporting that as -1 and falling back to the
    // first item, index 0.
    EXPECT_EQ(GetDefaultMenuIndex(m, false), -1);
    EXPECT_EQ(GetDefaultMenuIndex(m, true), 0);
    SetDefaultMenuIndex(m, 2, false);
    EXPECT_EQ(GetDefaultMenuIndex(m, false), 2);
    // The mark is on the action's own font, not only in the menu's default action.
    EXPECT_TRUE(m->actions()[2]->font().bold());
    SetDefaultMenuIndex(m, 7, false);  // invalid, no fallback: unchanged
    EXPECT_EQ(GetDefaultMenuIndex(m, false), 2);
    // Valid indexes here are 0 to 2. With the fallback allowed, 7 selects item 0 instead of
    // leaving item 2 as the default.
    SetDefaultMenuIndex(m, 7, true);
    EXPECT_EQ(GetDefaultMenuIndex(m, false), 0);
    SetDefaultMenuItem(m->actions()[1]);
    EXPECT_EQ(GetDefaultMenuIndex(m, false), 1);
    SetDefaultMenuItem(&owner);  // not an item: ignored
    EXPECT_EQ(GetDefaultMenuIndex(m, false), 1);

    EXPECT_FALSE(HasCheckedItem(m, false));
    // An action that is not checkable ignores setChecked, so this must come first.
    m->actions()[0]->setCheckable(true);
    m->actions()[0]->setChecked(true);
    // Hiding keeps the check mark, so the two calls below differ only in whether hidden items
    // count.
    m->actions()[0]->setVisible(false);
    EXPECT_TRUE(HasCheckedItem(m, false));
    EXPECT_FALSE(HasCheckedItem(m, true));
}

TEST(MenuUtils, IniMenuItemsTakeHintAndShortcut)
{
    EnsureShellApp();
    TMemIniFile ini;
    // The value is split at "//": the first part becomes the hint, the second the shortcut, and a
    // third is dropped. The key is the item's text.
    ini.WriteString(QStringLiteral("Scripts"), QStringLiteral("Выгрузка"), QStringLiteral("Выгрузить остатки // Ctrl+F5 // lost"));
    ini.WriteString(QStringLiteral("Scripts"), QStringLiteral("Отчет"), QStringLiteral("Печать отчета"));
    QWidget owner;
    QMenu* m = menuOf(QStringLiteral("i"), &owner);
    QStringList clicked;
    AddIniMenuItems(&ini, QStringLiteral("Scripts"), m, nullptr, [&](QObject* s) { clicked << static_cast<QAction*>(s)->text(); });
    // One item was there before; the separator and the section's two entries make four.
    ASSERT_EQ(m->actions().size(), 4);
    EXPECT_TRUE(m->actions()[1]->isSeparator());
    QAction* a = m->actions()[2];
    EXPECT_EQ(a->text(), QStringLiteral("Выгрузка"));
    EXPECT_EQ(a->toolTip(), QStringLiteral("Выгрузить остатки"));
    EXPECT_EQ(a->shortcut(), QKeySequence(QStringLiteral("Ctrl+F5")));
    EXPECT_TRUE(m->actions()[3]->shortcut().isEmpty());
    // The handler gets the triggered action as a plain QObject, from which the test's lambda reads
    // the text.
    m->actions()[3]->trigger();
    EXPECT_EQ(clicked, QStringList{QStringLiteral("Отчет")});
    // With an action list the new actions belong to it.
    QObject list;
    AddIniMenuItems(&ini, QStringLiteral("Scripts"), m, &list, {});
    EXPECT_EQ(m->actions().last()->parent(), &list);
    // An empty section adds nothing, not even the separator.
    const int n = int(m->actions().size());
    AddIniMenuItems(&ini, QStringLiteral("None"), m, nullptr, {});
    EXPECT_EQ(m->actions().size(), n);
}

TEST(MenuUtils, WindowListIsRebuiltNotDoubled)
{
    EnsureShellApp();
    // Objects given to deleteLater live until their event is handled. Handling those events now
    // keeps windows left waiting for deletion out of the list built below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    main.show();
    // The main form is a local of this test, so the pointer is cleared at the end, before the
    // window is destroyed.
    SetMainForm(&main);
    auto* named = new QWidget;
    named->setObjectName(QStringLiteral("GoodsForm"));
    // The area wraps the widget in a QMdiSubWindow, but the menu entry's tag is expected to be the
    // inner widget.
    area->addSubWindow(named)->show();
    auto* titled = new QWidget;
    titled->setWindowTitle(QStringLiteral("Организации"));
    area->addSubWindow(titled)->show();
    QWidget topNoCaption;  // a top-level window without a caption is not listed
    topNoCaption.show();
    QWidget top;
    top.setWindowTitle(QStringLiteral("Отчет"));
    top.hide();

    QMenu menu;
    menu.addAction(QStringLiteral("Каскадом"));
    RebuildWindowsMenu(&menu);
    // The second call is the point of the test: it must first drop the entries of the first one,
    // or each window would be counted twice.
    RebuildWindowsMenu(&menu);
    QStringList texts;
    for (QAction* a : menu.actions())
        if (a->objectName().startsWith(QLatin1String("NAUTO_")) && !a->isSeparator()) {
            const QObject* tag = a->property("Tag").value<QObject*>();
            // Other windows may be open in the same process, so only this test's are counted. The
            // one without a caption is included so that listing it would make the count four
            // instead of three.
            if (tag == named || tag == titled || tag == &top || tag == &topNoCaption)
                texts << a->text();
        }
    EXPECT_EQ(menu.actions().first()->text(), QStringLiteral("Каскадом"));
    EXPECT_EQ(texts.size(), 3) << texts.join(QLatin1Char('|')).toStdString();
    // Either child window may come first, so both numbers are accepted.
    EXPECT_TRUE(texts.contains(QStringLiteral("1: Организации")) || texts.contains(QStringLiteral("2: Организации")));
    EXPECT_TRUE(texts.filter(QStringLiteral(": [GoodsForm]")).size() == 1);
    EXPECT_EQ(texts.filter(QStringLiteral(": Отчет - скрыто")).size(), 1);
    SetMainForm(nullptr);
}

TEST(MenuUtils, ControlBarPlacesAreSavedAndRestored)
{
    EnsureShellApp();
    // The file outlives a test run, and places left in it would move the bands in the first
    // restore, which expects nothing saved.
    QFile::remove(GetControlBarIniName());
    QMainWindow form;
    auto* bar = new QWidget(&form);
    auto* band1 = new QWidget(bar);
    band1->setObjectName(QStringLiteral("Band1"));
    band1->setGeometry(5, 6, 50, 20);
    auto* band2 = new QWidget(bar);
    band2->setObjectName(QStringLiteral("Band2"));
    band2->setGeometry(70, 6, 50, 20);
    // Nothing saved: every band stays where it is.
    RestoreControlBar(bar, true, {}, QStringLiteral("_1"));
    EXPECT_EQ(band1->pos(), QPoint(5, 6));
    EXPECT_EQ(band2->pos(), QPoint(70, 6));

    band1->move(100, 30);
    band2->hide();
    SaveControlBar(bar, QStringLiteral("_1"));
    // Undoes both changes after saving, so the state checked next can only come from the file.
    band1->move(0, 0);
    band2->show();
    RestoreControlBar(bar, true, {band1}, QStringLiteral("_1"));
    EXPECT_EQ(band1->pos(), QPoint(100, 30));
    // The form is never shown, so isVisible would be false for every band; isHidden tells whether
    // the band itself was hidden.
    EXPECT_TRUE(band2->isHidden());
    RestoreControlBar(bar, true, {band2}, QStringLiteral("_1"));  // always visible wins
    EXPECT_FALSE(band2->isHidden());

    // The old file name is taken over.
    const QString name = GetControlBarIniName();
    // Puts the saved file under the old name, so nothing is left under the current one. Asking for
    // the name below is what brings it back: the getter also changes files on disk.
    QFile::rename(name, GetAppDataFolder() + QStringLiteral("Toolbars.ini"));
    EXPECT_TRUE(QFile::exists(GetControlBarIniName()));

    QWidget orphan;
    // Caught by hand because the message is checked too; FAIL is reached only if nothing was
    // thrown.
    try {
        RestoreControlBar(&orphan, false, {}, QString());
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Функция RestoreControlBar рассчитана на то, что ControlBar имеет предка"));
    }
    EXPECT_THROW(SaveControlBar(&orphan, QString()), Exception);
}

TEST(MenuUtils, ToolBarFromActionsWithSeparator)
{
    EnsureShellApp();
    QToolBar bar;
    QAction a(QStringLiteral("A"), nullptr), b(QStringLiteral("B"), nullptr);
    TActionManager manager;
    // A null entry in the list stands for a separator.
    AddActionsToToolBar(&bar, &manager, {&a, nullptr, &b});
    const QList<QAction*> acts = bar.actions();
    ASSERT_EQ(acts.size(), 3);
    EXPECT_EQ(acts[0], &a);
    EXPECT_TRUE(acts[1]->isSeparator());
    EXPECT_EQ(acts[2], &b);
    ASSERT_NE(manager.FindItem(&bar), nullptr);
    EXPECT_EQ(manager.FindItem(&bar)->CaptionOptions, QStringLiteral("none"));
    // A second call for the same bar must reuse its item in the manager, so the count stays at
    // one.
    AddActionsToToolBar(&bar, &manager, {&a});
    EXPECT_EQ(manager.ActionBars.size(), 1);
}

TEST(MenuUtils, DropdownButtonRunsDefaultItemOrItself)
{
    EnsureShellApp();
    QToolButton button;
    int buttonClicks = 0, itemRuns = 0;
    QObject::connect(&button, &QToolButton::clicked, [&] { ++buttonClicks; });
    QMenu menu;
    QAction* item = menu.addAction(QStringLiteral("Печать"));
    QObject::connect(item, &QAction::triggered, [&] { ++itemRuns; });
    button.setMenu(&menu);
    ClickDropdownBtn(&button);  // no default item: the button itself
    EXPECT_EQ(buttonClicks, 1);
    menu.setDefaultAction(item);
    // The default item runs in place of the button's click, so only itemRuns grows and
    // buttonClicks stays at 1.
    ClickDropdownBtn(&button);
    EXPECT_EQ(itemRuns, 1);
    EXPECT_EQ(buttonClicks, 1);

    // A click handler that calls it again does not loop.
    QToolButton split;
    int splitClicks = 0;
    // The handler calls back into the function that clicked the button. The inner call must not
    // click again, or the two would recurse without end; one outer call therefore counts one
    // click.
    QObject::connect(&split, &QToolButton::clicked, [&] {
        ++splitClicks;
        ClickDropdownBtn(&split);
    });
    ClickDropdownBtn(&split);
    EXPECT_EQ(splitClicks, 1);

    QWidget other;
    try {
        ClickDropdownBtn(&other);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Функция ClickDropdownBtn может выполняться только на объектах класса TToolButton"));
    }
}

// The main part of a script button asks before it runs the last script chosen again, as the
// menu asks by being a choice: "Выполнить" runs it, "Другой…" drops the menu down, "Отмена"
// runs nothing; a button whose menu has no default item drops the menu down at once.
TEST(MenuUtils, ScriptButtonAsksBeforeRunningTheLastScriptAgain)
{
    EnsureShellApp();
    QWidget window;
    auto* button = new QToolButton(&window);
    button->setText(QStringLiteral("Скрипты"));
    auto* menu = new QMenu(button);
    QAction* item = menu->addAction(QStringLiteral("Прайс по настройкам"));
    button->setMenu(menu);
    window.show();
    QStringList ran;
    const auto run = [&ran](QAction* A) { ran << A->text(); };
    // Whether the menu drops down (it is closed again as soon as it shows).
    bool menuShown = false;
    const auto watchMenu = [menu, &menuShown] {
        menuShown = false;
        // The menu can hold up the call that opens it, so the test cannot look at it from its own
        // next line. A timer polls every 10 ms from the event loop instead, and must be started
        // before the call under test. It removes itself once it has seen the menu.
        auto* t = new QTimer;
        t->setInterval(10);
        QObject::connect(t, &QTimer::timeout, [t, menu, &menuShown] {
            if (!menu->isVisible()) return;
            menuShown = true;
            t->stop();
            t->deleteLater();
            menu->hide();
        });
        t->start();
    };
    // The question and the button answering it.
    const auto answer = [](const char* Button, QString* Question) {
        auto* t = new QTimer;
        t->setInterval(10);
        QObject::connect(t, &QTimer::timeout, [t, Button, Question] {
            // The cast gives null for no modal window or one of another class, and the timer then
            // simply tries again on its next tick.
            auto* q = qobject_cast<TConfirmForm1*>(QApplication::activeModalWidget());
            if (!q || !q->isVisible()) return;
            // Stopped before the click, so that no later tick answers another question.
            t->stop();
            t->deleteLater();
            *Question = q->windowTitle() + u'|' + q->LabelText->text();
            // The button is found by its caption, so the captions are tested as well: with a wrong
            // one nothing is clicked.
            for (QPushButton* b : {q->BtnOk, q->BtnNo, q->BtnIgnore})
                if (b->text() == QString::fromUtf8(Button)) b->click();
        });
        t->start();
    };
    // No default item: the menu.
    watchMenu();
    AskDefaultScriptItem(button, run);
    EXPECT_TRUE(menuShown);
    EXPECT_TRUE(ran.isEmpty());

    menu->setDefaultAction(item);
    QString question;
    answer("Отмена", &question);
    AskDefaultScriptItem(button, run);
    // The title comes from the button's text and the quoted name from the menu's default item.
    EXPECT_EQ(question, QStringLiteral("Скрипты|Выполнить «Прайс по настройкам»?"));
    EXPECT_TRUE(ran.isEmpty());
    answer("Выполнить", &question);
    AskDefaultScriptItem(button, run);
    EXPECT_EQ(ran, QStringList{QStringLiteral("Прайс по настройкам")});
    // Both timers run during one call: the first answers the question, the second closes the menu
    // that this answer drops down.
    answer("Другой…", &question);
    watchMenu();
    AskDefaultScriptItem(button, run);
    EXPECT_TRUE(menuShown);
    // Still the single run from "Выполнить": choosing another script starts nothing by itself.
    EXPECT_EQ(ran.size(), 1);
}
