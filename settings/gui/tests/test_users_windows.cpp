// The log-on dialog, the rule editor and the settings window, offscreen.
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "db/testing/DbTestFixture.h"
#include "db/znFib.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"
#include "settings/UserLogon.h"
#include "settings/UserPassword.h"
#include "settings/UserProgram.h"
#include "settings/gui/LogonForm.h"
#include "settings/gui/ParamProgForm.h"
#include "settings/gui/PoliciesForm.h"
#include "settings/gui/SettingsFrames.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include "core/gui/FormUtils.h"
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace {
// Messages caught by the fixture's hint handler, each stored as "header|text" and emptied before
// every test.
QStringList g_alerts;

// Creates the application object once for the process. The arguments are static because
// QApplication keeps references to them for as long as it lives. The platform is set before
// construction, and a value already in the environment is kept, so the tests can also run on a
// real display.
void EnsureGuiApp() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp) new QApplication(argc, argv);
}

// Fixture for the window tests: the suite adds two groups, three users and one rule to the test
// database, while each test gets its own settings file in a temporary directory and an empty alert
// list.
class WindowsTest : public DbTest {
public:
    static void SetUpTestSuite() {
        EnsureGuiApp();
        DbTest::SetUpTestSuite();
        Exec("insert into db_users_groups (id, name, admins, isdisabled) values (9101, 'Админы', 1, 0)");
        Exec("insert into db_users_groups (id, name, admins, isdisabled) values (9102, 'Продавцы', 0, 0)");
        // The ids do not follow the names: 201 Яков, 202 Анна, 203 Борис. A list sorted by name
        // therefore differs from one sorted by id. Passwords go in hashed, and Анна alone belongs
        // to the administrators' group 9101.
        for (auto [id, name, pass, group] :
             {std::tuple{201, "Яков", "yak", 9102}, std::tuple{202, "Анна", "anna", 9101}, std::tuple{203, "Борис", "b", 9102}})
            FibExecSQLDB(QStringLiteral("insert into db_users (id, name, pass, id_db_users_groups) values (?, ?, ?, ?)"),
                         {Variant(id), QString::fromUtf8(name), HashUserPassword(QString::fromUtf8(pass)), Variant(group)},
                         DB());
        // A rule with enabled 0 is a denial; it lets the editor test tell a stored rule from a
        // default of true.
        Exec("insert into db_policies (name, id_db_users_groups, enabled) values ('WT:DOCS:DELETE', 9102, 0)");
    }

protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_ini = std::make_unique<TAppIniFile>(m_dir.filePath(QStringLiteral("w.ini")));
        // The global pointer does not own the file object; the fixture does, and TearDown resets
        // the pointer before m_ini is destroyed.
        SetAppIniFile(m_ini.get());
        SetSharedFirebirdLogin(!TestServer::Enabled(), {TestServer::User(), TestServer::Password()}, m_ini.get());
        g_alerts.clear();
        // Alerts are recorded here and no window is opened, so a test can check the exact header
        // and text.
        SetHintHandler([](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            g_alerts << Header + u'|' + Msg;
            return nullptr;
        });
    }
    void TearDown() override {
        SetHintHandler({});
        SetAppIniFile(nullptr);
    }
    QString Server() const { return TestServer::Enabled() ? TestServer::Host() : QString(); }

    // Declared before m_ini, so the settings object is destroyed first, while its directory still
    // exists.
    QTemporaryDir m_dir;
    std::unique_ptr<TAppIniFile> m_ini;
};
}  // namespace

// Drives the dialog through its slots without running it: remembered lists, user list, a wrong and
// a right password, and what is written to the settings afterwards.
TEST_F(WindowsTest, LogonDialogListsUsersAndAcceptsTheRightPassword) {
    // One server and one database are remembered as item0, so the new database accepted below is
    // expected under item1.
    m_ini->WriteString(QStringLiteral("logservers"), QStringLiteral("item0"), QStringLiteral("fbserver/3051"));
    m_ini->WriteString(QStringLiteral("logdatabases"), QStringLiteral("item0"), QStringLiteral("/data/shop.fdb"));
    TUserLogon logon;
    TFBGetUserLocForm form(nullptr, &logon);
    form.SetIniFile(m_ini.get());
    EXPECT_EQ(form.EditServerName->count(), 1);
    EXPECT_EQ(form.EditDatabaseName->itemText(0), QStringLiteral("/data/shop.fdb"));
    EXPECT_FALSE(form.AdvancedShown());
    form.BtnAdvancedClick();
    EXPECT_EQ(form.BtnAdvanced->text(), QStringLiteral("<< Доп-но"));

    form.EditServerName->setEditText(Server());
    form.EditDatabaseName->setEditText(Database()->Path());
    EXPECT_TRUE(form.ConnectTimer->isActive());  // the typing restarts the test connection's timer
    // The timer's slot is called directly, so the test does not wait for the delay.
    form.ConnectTimerTimer();
    // Stops the test if the users did not load, as the checks below read entries by index. The
    // alerts are printed to show why.
    ASSERT_EQ(form.EditUserNameLOC->count(), 3) << g_alerts.join(u'\n').toStdString();
    EXPECT_EQ(form.EditUserNameLOC->itemText(0), QStringLiteral("Анна"));  // ordered by name
    // The data of a list entry is the user's group id: 9101 for Анна, whose own id is 202.
    EXPECT_EQ(form.EditUserNameLOC->itemData(0).toLongLong(), 9101);
    EXPECT_TRUE(form.EditServerName->font().bold());

    // A wrong password clears the password and keeps the dialog open.
    form.EditUserNameLOC->setEditText(QStringLiteral("борис"));
    // The name was typed in lower case and still finds Борис, as the accepted log-on below shows,
    // while the password differs from "b" in case alone and is refused.
    form.EditPassword->setText(QStringLiteral("B"));
    form.ButtonEnterClick();
    // Rejected is also the initial result of a dialog that was never run, so this shows that
    // accept was not called.
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_TRUE(form.EditPassword->text().isEmpty());
    EXPECT_EQ(g_alerts.value(0), QStringLiteral("Вход в систему|Пароль указан неверно!"));

    form.EditPassword->setText(QStringLiteral("b"));
    form.ButtonEnterClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(logon.ID, 203);
    EXPECT_EQ(logon.USER_GROUP_ID, 9102);
    // The database is remembered for its server; a known server is not written again.
    EXPECT_EQ(m_ini->ReadString(QStringLiteral("logdatabases"), QStringLiteral("item1"), QString()), Database()->Path());
    EXPECT_EQ(m_ini->ReadString(QStringLiteral("logcurrdatabase"), QStringLiteral("server_") + Server(), QString()),
              Database()->Path());
    // Editing the server brings back the database last used there.
    form.EditDatabaseName->setEditText(QStringLiteral("/other.fdb"));
    // Going to another name and back makes the server change twice, and the second change must
    // replace the "/other.fdb" typed above.
    form.EditServerName->setEditText(QStringLiteral("x"));
    form.EditServerName->setEditText(Server());
    EXPECT_EQ(form.EditDatabaseName->currentText(), Database()->Path());
    // The bold font set by the successful connection test is gone once the server text has been
    // edited.
    EXPECT_FALSE(form.EditServerName->font().bold());

    if (qEnvironmentVariableIsSet("ORV_LOGON_SHOT")) {
        // A picture of the dialog with its database list open (run under a
        // real display server to see the window frame).
        const QString file = qEnvironmentVariable("ORV_LOGON_SHOT");
        QDir().mkpath(QFileInfo(file).path());
        // The password is emptied so that it does not appear in the picture.
        form.EditPassword->clear();
        form.show();
        // Waiting runs the event loop, which the window and later its popup need in order to be
        // shown and painted.
        QTest::qWait(300);
        form.EditDatabaseName->showPopup();
        QTest::qWait(300);
        QScreen* screen = form.screen();
        // The popup is a window of its own, so an area of the screen is grabbed. It reaches 10
        // pixels beyond the frame and 120 below it: a 400 by 300 frame gives a 420 by 430 picture.
        const QRect r = form.frameGeometry().adjusted(-10, -10, 10, 120);
        screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(file);
        form.EditDatabaseName->hidePopup();
    }
}

// A lambda takes the place of the dialog, so this covers the path from the request to the
// logged-on user without a window.
TEST_F(WindowsTest, LoginUserProgramShowsTheDialogWhenNoNameIsGiven) {
    TFBUserProgram user;
    // The global points to a local object, so it must be reset before the test ends.
    SetFBUserProgram(&user);
    bool shown = false;
    SetLoginDialogRunner([&](TUserLogon& logon) {
        shown = true;
        EXPECT_EQ(logon.DatabaseName, Database()->Path());
        logon.TestConnect();
        logon.UserName = QStringLiteral("Анна");
        logon.Password = QStringLiteral("anna");
        return logon.LogOn();
    });
    TLoginRequest r;
    r.Database = Database()->Path();
    r.Server = Server();
    // With this flag the user name must not be written to the settings, which the ValueExists
    // check below confirms.
    r.DontStore = true;
    EXPECT_TRUE(LoginUserProgram(r));
    EXPECT_TRUE(shown);
    EXPECT_EQ(user.GetID(), 202);
    // The administrator state comes from the group: Анна is in 9101, which was inserted with
    // admins 1.
    EXPECT_TRUE(user.IsAdmin());
    EXPECT_FALSE(m_ini->ValueExists(QStringLiteral("TFBGetUserLocForm"), QStringLiteral("USERNAMELOC")));
    // Cancel gives false.
    user.Clear();
    SetLoginDialogRunner([](TUserLogon&) { return false; });
    EXPECT_FALSE(LoginUserProgram(r));
    SetLoginDialogRunner({});
    SetFBUserProgram(nullptr);
}

// Covers how a box gets its state, how siblings are ordered and which rules a save writes.
TEST_F(WindowsTest, PoliciesEditorShowsTreeAndSavesChangedBoxes) {
    // The registered rights and the loaded policies are global, so anything left by other tests is
    // dropped first.
    ClearAccessRights();
    ClearGroupPolicies();
    // The last three values are checking, default and order. WT is a heading, and WT:DOCS is left
    // unregistered so that the tree has to make that node itself.
    RegisterAccessRight({QStringLiteral("WT"), QStringLiteral("Тест"), QString(), false, true, 0});
    RegisterAccessRight({QStringLiteral("WT:DOCS:EDIT"), QStringLiteral("Правка"), QString(), true, true, 2});
    RegisterAccessRight({QStringLiteral("WT:DOCS:DELETE"), QStringLiteral("Удаление"), QString(), true, true, 2});
    RegisterAccessRight({QStringLiteral("WT:DOCS:ADD"), QStringLiteral("Добавление"), QString(), true, false, 1});
    TPoliciesForm form(9102, DB());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Редактор правил доступа группы пользователей"));
    // Lower case finds the key because FindKeyItem normalises it.
    QTreeWidgetItem* heading = form.FindKeyItem(QStringLiteral("wt"));
    ASSERT_TRUE(heading);
    EXPECT_FALSE(heading->flags() & Qt::ItemIsUserCheckable);
    QTreeWidgetItem* docs = form.FindKeyItem(QStringLiteral("WT:DOCS"));
    ASSERT_TRUE(docs);
    ASSERT_EQ(docs->childCount(), 3);
    EXPECT_EQ(docs->child(0)->text(0), QStringLiteral("Добавление"));  // order 1 first
    EXPECT_EQ(docs->child(1)->text(0), QStringLiteral("Удаление"));    // then by key: DELETE < EDIT
    EXPECT_EQ(docs->child(2)->text(0), QStringLiteral("Правка"));
    EXPECT_EQ(form.FindKeyItem(QStringLiteral("WT:DOCS:DELETE"))->checkState(0), Qt::Unchecked);  // the group's rule
    EXPECT_EQ(form.FindKeyItem(QStringLiteral("WT:DOCS:EDIT"))->checkState(0), Qt::Checked);      // the default
    EXPECT_EQ(form.FindKeyItem(QStringLiteral("WT:DOCS:ADD"))->checkState(0), Qt::Unchecked);

    // Two boxes go from off to on while EDIT stays at its default. DELETE already has a row and
    // ADD has none, so two rows are expected in the end: one changed, one added, none for EDIT.
    form.FindKeyItem(QStringLiteral("WT:DOCS:ADD"))->setCheckState(0, Qt::Checked);
    form.FindKeyItem(QStringLiteral("WT:DOCS:DELETE"))->setCheckState(0, Qt::Checked);
    form.Save();
    EXPECT_TRUE(CheckPolicyAccess(QStringLiteral("WT:DOCS:ADD"), 9102));
    EXPECT_TRUE(CheckPolicyAccess(QStringLiteral("WT:DOCS:DELETE"), 9102));
    // Only changed boxes got rules.
    EXPECT_EQ(FibQueryValueDB(QStringLiteral("select count(*) from db_policies where id_db_users_groups = 9102 "
                                             "and name starting with 'WT:'"),
                              {}, DB())
                  .ToInt(),
              2);
    ClearAccessRights();
    ClearGroupPolicies();
}

namespace {
// The order in which pages are created, saved and closed, written by the page classes below.
std::vector<QString> g_events;

// A page that works and records its whole life. The edit text goes into the save event, which
// shows both which values were saved and whether the page kept them.
class PageA : public TParamsFrame, public IInterfaceParamsBeforeClose {
public:
    explicit PageA(QWidget* o) : TParamsFrame(o) {
        auto* l = new QLabel(QStringLiteral("Цвет остатков"), this);
        l->move(0, 0);
        Edit = new QLineEdit(this);
        g_events.push_back(QStringLiteral("create A"));
    }
    void Save() override { g_events.push_back(QStringLiteral("save A ") + Edit->text()); }
    void DoBeforeClose() override { g_events.push_back(QStringLiteral("close A")); }
    QLineEdit* Edit;
};
// A page that opens normally but fails on saving; its check box text is what the search for
// "сканер" has to find.
class PageFail : public TParamsFrame {
public:
    explicit PageFail(QWidget* o) : TParamsFrame(o) {
        new QCheckBox(QStringLiteral("Сканер штрихкодов"), this);
        g_events.push_back(QStringLiteral("create F"));
    }
    void Save() override { throw Exception(QStringLiteral("Неверное значение")); }
};
// A page that asks for a restart after each save. The combo box entry is the one place where the
// word searched for later occurs.
class PageB : public TParamsFrame, public IInterfaceParamsSaveNeedReopen {
public:
    explicit PageB(QWidget* o) : TParamsFrame(o) {
        auto* c = new QComboBox(this);
        c->addItem(QStringLiteral("Термопринтер"));
        g_events.push_back(QStringLiteral("create B"));
    }
    void Save() override { g_events.push_back(QStringLiteral("save B")); }
    bool NeedReopen() override { return true; }
};
// A page whose constructor throws, for the case where a page cannot be opened.
class PageBroken : public TParamsFrame {
public:
    explicit PageBroken(QWidget* o) : TParamsFrame(o) { throw Exception(QStringLiteral("нет таблицы")); }
    void Save() override {}
};
}  // namespace

TEST(SettingsPages, PathsAreNormalised) {
    // The cases cover no blank after a colon, two blanks, and a blank before it, which stays:
    // "Общие :Цвета" gives "Общие : Цвета".
    const struct { const char* in; const char* out; } cases[] = {
        {"Автоматизация:Маркировка:МДЛП:Регистратор выбытия", "Автоматизация: Маркировка: МДЛП: Регистратор выбытия"},
        {"Общие:  Цвета: Остатки", "Общие: Цвета: Остатки"},
        {"Общие :Цвета", "Общие : Цвета"},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeSettingsPath(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
}

// Follows one settings window through selecting, a failed opening, saving, searching and closing,
// then a second one through a save that needs a restart. The steps build on each other: the pages
// created early are the ones saved later, in that order.
TEST_F(WindowsTest, SettingsWindowTreePagesSaveSearchAndClose) {
    ClearParamsFrames();
    g_events.clear();
    RegisterSettingsFrame<PageA>(QStringLiteral("PageA"), QStringLiteral("Общие"));
    RegisterSettingsFrame<PageFail>(QStringLiteral("PageFail"), QStringLiteral("Автоматизация:Маркировка:МДЛП:Регистратор выбытия"));
    // This longer path comes before its parent path, registered last as PageA2, so the parent node
    // already exists when its own page is attached to it.
    RegisterSettingsFrame<PageB>(QStringLiteral("PageB"), QStringLiteral("Документы: Сводный прайс-лист: Внутренняя"));
    RegisterSettingsFrame<PageBroken>(QStringLiteral("PageBroken"), QStringLiteral("Документы: Сломанная"));
    RegisterSettingsFrame<PageA>(QStringLiteral("PageA2"), QStringLiteral("Документы: Сводный прайс-лист"));
    m_ini->WriteInteger(QStringLiteral("Tk5ParamProgForm"), QStringLiteral("splitter"), 210);
    bool restarted = false;
    TParamProgHooks hooks;
    // The hook sets a flag in place of a real restart. It refers to a local variable, so the hooks
    // are reset at the end of the test.
    hooks.Restart = [&] { restarted = true; };
    SetParamProgHooks(hooks);

    // QPointer turns null when the window is deleted, which is how the test sees the deletion
    // after closing.
    QPointer<Tk5ParamProgForm> form = Tk5ParamProgForm::ShowForm();
    EXPECT_EQ(Tk5ParamProgForm::ShowForm(), form.data());  // one instance
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Установки"));
    // Five registrations share three first words: Общие, Автоматизация and Документы.
    EXPECT_EQ(form->TreeView->topLevelItemCount(), 3);
    EXPECT_EQ(g_events, std::vector<QString>{QStringLiteral("create A")});  // the first node is shown
    EXPECT_EQ(form->Splitter->sizes().value(0), 210);

    // Compact path, grouping nodes, the node made by an earlier longer path.
    QTreeWidgetItem* rr = form->FindNode(QStringLiteral("Автоматизация: Маркировка: МДЛП: Регистратор выбытия"));
    ASSERT_TRUE(rr);
    // This node was made as part of a longer path and has no page of its own, so the blank page is
    // shown.
    form->TreeView->setCurrentItem(form->FindNode(QStringLiteral("Автоматизация: Маркировка")));
    EXPECT_EQ(form->CurrentPage()->objectName(), QStringLiteral("TEmptyFrame"));
    form->TreeView->setCurrentItem(rr);
    EXPECT_TRUE(dynamic_cast<PageFail*>(form->CurrentPage()));
    QTreeWidgetItem* docs = form->FindNode(QStringLiteral("Документы"));
    EXPECT_EQ(docs->child(0)->text(0), QStringLiteral("Сводный прайс-лист"));
    // The page registered as PageA2: the same class as the first page, but a separate object with
    // its own edit field.
    form->TreeView->setCurrentItem(docs->child(0));
    EXPECT_TRUE(dynamic_cast<PageA*>(form->CurrentPage()));
    // A page that fails to open is reported and nothing changes.
    QWidget* before = form->CurrentPage();
    form->TreeView->setCurrentItem(form->FindNode(QStringLiteral("Документы: Сломанная")));
    EXPECT_EQ(form->CurrentPage(), before);
    EXPECT_EQ(g_alerts.value(0), QStringLiteral("Ошибка при открытии параметров|нет таблицы"));
    // A page selected twice is created once and keeps its values.
    form->TreeView->setCurrentItem(form->TreeView->topLevelItem(0));
    // The text marks this object: if selecting the node again made a new page, the field would be
    // empty.
    static_cast<PageA*>(form->CurrentPage())->Edit->setText(QStringLiteral("7"));
    form->TreeView->setCurrentItem(rr);
    form->TreeView->setCurrentItem(form->TreeView->topLevelItem(0));
    EXPECT_EQ(static_cast<PageA*>(form->CurrentPage())->Edit->text(), QStringLiteral("7"));
    // The first page, the failing one and PageA2. Neither the blank page nor the one that threw
    // while opening is counted.
    EXPECT_EQ(form->Pages().size(), 3u);

    // Saving in creation order; the failing page ends the pass.
    g_events.clear();
    g_alerts.clear();
    // The result is true even though a page fails, so the outcome is read from the events and the
    // alert.
    EXPECT_TRUE(form->ActionSaveExecute());
    // The failing page throws before it records anything, and PageA2 after it is not reached, so a
    // single event remains.
    EXPECT_EQ(g_events, std::vector<QString>{QStringLiteral("save A 7")});
    // The alert names the failing page and the later ones, left unsaved.
    EXPECT_EQ(g_alerts.value(0), QStringLiteral("Ошибка при сохранении параметров|Неверное значение\n\nНе сохранены страницы:\n"
                                                "Автоматизация: Маркировка: МДЛП: Регистратор выбытия\n"
                                                "Документы: Сводный прайс-лист"));
    EXPECT_FALSE(restarted);
    // "Сохранить" is the user's answer: it saves again without a question after it.
    g_events.clear();
    QStringList asked;
    QTimer watch;
    // A modal window would block the save call in its own event loop. The timer still fires there,
    // notes the window's title and closes it, so an unexpected question fails the test and does
    // not hang it.
    QObject::connect(&watch, &QTimer::timeout, [&asked] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            asked << m->windowTitle();
            m->close();
        }
    });
    watch.start(10);
    form->ActionSaveExecute();
    watch.stop();
    EXPECT_TRUE(asked.isEmpty()) << asked.join(u'|').toStdString();
    // The list must not be empty before front() is read.
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(g_events.front(), QStringLiteral("save A 7"));

    // The search finds node texts and captions on pages (creating them).
    form->EditFilter->setText(QStringLiteral("термопринтер"));
    EXPECT_TRUE(form->TimerFilter->isActive());
    EXPECT_EQ(form->BtnFilter->text(), QStringLiteral(">"));
    // One call carries the search to its end, as the Idle state below shows, without waiting for
    // the timer.
    form->TimerFilterTimer();
    EXPECT_EQ(form->SearchState(), Tk5ParamProgForm::TSearchState::Idle);
    EXPECT_TRUE(form->TreeView->topLevelItem(0)->isDisabled());
    // The match lies on a page two levels down; its parent nodes stay enabled so that it can be
    // reached.
    EXPECT_FALSE(docs->isDisabled());
    EXPECT_FALSE(form->FindNode(QStringLiteral("Документы: Сводный прайс-лист: Внутренняя"))->isDisabled());
    EXPECT_EQ(form->TreeView->currentItem(), docs);
    // A new word starts over: the branch found before is disabled and the one with the check box
    // is enabled again.
    form->EditFilter->setText(QStringLiteral("сканер"));
    form->TimerFilterTimer();
    EXPECT_FALSE(rr->isDisabled());
    EXPECT_TRUE(docs->isDisabled());
    // An empty filter enables all nodes again.
    form->EditFilter->clear();
    form->TimerFilterTimer();
    EXPECT_FALSE(docs->isDisabled());

    // A page that asks for a restart: saved, then the program is told to end.
    g_events.clear();
    g_alerts.clear();
    // The registry is emptied while the window is open. Its pages already exist, so they still get
    // their closing call, and the next window is built from the new registration alone.
    ClearParamsFrames();
    form->close();
    EXPECT_TRUE(std::find(g_events.begin(), g_events.end(), QStringLiteral("close A")) != g_events.end());
    // Closing schedules the deletion for later and no event loop runs here, so the pending
    // deletions are carried out by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(m_ini->ReadInteger(QStringLiteral("Tk5ParamProgForm"), QStringLiteral("splitter"), 0), 210);

    RegisterSettingsFrame<PageB>(QStringLiteral("PageB"), QStringLiteral("Общие"));
    form = Tk5ParamProgForm::ShowForm();
    // Emptied after the window is shown, so that the creation of the first page does not count
    // among the save events.
    g_events.clear();
    EXPECT_TRUE(form->ActionSaveExecute());
    EXPECT_EQ(g_events, std::vector<QString>{QStringLiteral("save B")});
    EXPECT_TRUE(restarted);
    EXPECT_EQ(g_alerts.value(0),
              QStringLiteral("Внимание!|После смены некоторых параметров необходимо перезагрузить программу!"));
    form->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ClearParamsFrames();
    SetParamProgHooks({});
}


// Changes one box in the running dialog and checks both the live sample and the stored value.
TEST_F(WindowsTest, AmountsInWordsDialogStoresItsChoices) {
    // Starts from off, so that ticking the box is a real change and emits toggled.
    m_ini->SetSummTextDigits(false);
    QString sampleBefore, sampleAfter;
    // SetupSummText blocks until the dialog closes, so this code is queued beforehand and runs
    // inside the dialog's event loop.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Установки для сумм прописью"));
        auto* sample = dlg->findChild<QLabel*>(QStringLiteral("LabelSample"));
        sampleBefore = sample->text();
        dlg->findChild<QCheckBox*>(QStringLiteral("CheckDigits"))->setChecked(true);
        // The signal calls the update directly, so the new text is there as soon as setChecked
        // returns.
        sampleAfter = sample->text();
        dlg->accept();
    });
    EXPECT_TRUE(SetupSummText());
    EXPECT_TRUE(m_ini->SummTextDigits());
    EXPECT_NE(sampleBefore, sampleAfter);
    // The sample amount is 1234.56; 56 between blanks means that the kopecks are written as a
    // number and not in words.
    EXPECT_TRUE(sampleAfter.contains(QStringLiteral(" 56 "))) << sampleAfter.toStdString();  // kopecks in digits
}

// Covers a main window with an MDI area, where the settings window has to become a child window of
// that area.
TEST_F(WindowsTest, SettingsWindowIsOneChildWindowInMdiMode) {
    ClearParamsFrames();
    g_events.clear();
    RegisterSettingsFrame<PageA>(QStringLiteral("PageA"), QStringLiteral("Общие"));
    QMainWindow main;
    auto* area = new QMdiArea;
    main.setCentralWidget(area);
    // Must come before ShowForm, which finds the MDI area through the main window. The pointer is
    // to a local object and is reset at the end.
    SetMainForm(&main);
    main.show();
    QPointer<Tk5ParamProgForm> form = Tk5ParamProgForm::ShowForm();
    ASSERT_TRUE(form);
    // QMdiArea wraps each widget in a subwindow, which then is the form's parent.
    EXPECT_TRUE(qobject_cast<QMdiSubWindow*>(form->parentWidget()));
    EXPECT_EQ(Tk5ParamProgForm::ShowForm(), form.data());
    // The second ShowForm call returned the same form and added no further subwindow.
    EXPECT_EQ(area->subWindowList().size(), 1);
    form->ActionCloseExecute();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    // The wrapping subwindow has to go together with the form and leave no empty frame in the
    // area.
    EXPECT_TRUE(area->subWindowList().isEmpty());
    EXPECT_EQ(g_events.back(), QStringLiteral("close A"));
    SetMainForm(nullptr);
    ClearParamsFrames();
}
