// The users and user-groups windows offscreen on a database: the list with
// its group filter and administrators column, the user card's password
// (stored as a hash that Python's hashlib verifies, never shown, kept when
// untouched, emptied by "Без пароля"), and the groups list's rule editor.
#include "refbooks/gui/tests/RefWindowTest.h"

#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementUsers.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/RefbooksForms.h"
#include "refbooks/gui/UsersRefForms.h"
#include "settings/UserLogon.h"
#include "settings/UserPassword.h"
#include "settings/UserProgram.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QCheckBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

namespace {
// Whether Python's hashlib, given the password, reproduces the stored hash.
// Empty when python3 is missing.
std::optional<bool> PythonVerifies(const QString& Stored, const QString& Password) {
    // Nullopt and false mean different things here. Without an interpreter the result is nullopt
    // and the caller skips the check, while a timeout or a script that raises gives false and
    // fails the test.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) return std::nullopt;
    TTestProcess p;
    // The script and both values go as separate process arguments with no shell between, so the
    // '$' signs in the hash reach Python unchanged. The stored text has to split on '$' into
    // exactly four parts: kind, iteration count, base64 salt and base64 digest. Any other count
    // raises in Python, which prints nothing to standard output and so does not compare equal to
    // "True".
    p.start(python, {QStringLiteral("-c"),
                     QStringLiteral("import sys,hashlib,base64\n"
                                    "kind,it,salt,h=sys.argv[1].split('$')\n"
                                    "d=hashlib.pbkdf2_hmac('sha256',sys.argv[2].encode('utf-8'),base64.b64decode(salt),int(it))\n"
                                    "print(kind=='pbkdf2' and base64.b64encode(d).decode()==h)"),
                     Stored, Password});
    if (!p.waitForFinished(kTestEventWaitMs)) return false;
    return p.readAllStandardOutput().trimmed() == "True";
}
}  // namespace

// Seeds the groups and users once for the whole suite, so both tests work on the same rows and see
// each other's changes. The ids 901-902 and 911-913 are written out again in the tests, and the
// list counts depend on these rows, so a change here has to be carried over there.
class UsersWindowsTest : public RefWindowTestBase {
public:
    static void SetUpTestSuite() {
        RefWindowTestBase::SetUpTestSuite();
        Exec(QStringLiteral("insert into db_users_groups (id, name, admins) values (901, 'Админы', 1)"));
        Exec(QStringLiteral("insert into db_users_groups (id, name, admins) values (902, 'Кассиры', 0)"));
        Exec(QStringLiteral("insert into db_users (id, name, id_db_users_groups, pass) values (911, 'Главный', 901, '')"));
        // The password here is plain text rather than a hash. It gives the first edit of 912 a
        // non-empty stored value that the card must not show.
        Exec(QStringLiteral("insert into db_users (id, name, id_db_users_groups, pass) values (912, 'Кассир Анна', 902, 'old')"));
        Exec(QStringLiteral("insert into db_users (id, name, pass) values (913, 'Без группы', '')"));
        // Google Test runs this function again for each repeat in one process, and the static flag
        // keeps the form registration to a single call.
        static bool registered = false;
        if (!registered) {
            registered = true;
            RegisterRefbooksForms();
        }
    }
};

TEST_F(UsersWindowsTest, UsersListGroupFilterAndPasswords) {
    QList<int64_t> edited;
    // The callback holds a reference to the local list, so the editor is reset at the end of the
    // test, before a later click could reach a list that no longer exists.
    SetGroupRulesEditor([&](int64_t id) { edited << id; });
    auto* f = OpenWindow<Tk5RefUsersForm>("Tk5RefUsersForm");
    QPointer<QWidget> guard(f);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Список пользователей"));
    EXPECT_EQ(f->Table()->RecordCount(), 3);
    EXPECT_EQ(f->Table()->FindField(QStringLiteral("PASS")), nullptr);
    EXPECT_EQ(f->Grid->Columns().Count(), 5);
    // Administrators show "V"; a user without a group is not shown as one.
    for (auto [id, text] : {std::pair{"911", "V"}, std::pair{"912", ""}, std::pair{"913", ""}}) {
        // Locate moves the table's cursor, and the field read on the next line belongs to the row
        // it stops on.
        ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant(id)));
        EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("ADMINS"))->DisplayText(), QString::fromLatin1(text)) << id;
    }

    // The group filter, and the rules button only for a group without administrator rights.
    EXPECT_FALSE(f->BtnEditProperties->isEnabled());
    TznRefElement* group = GetElement(f->EditGroup);
    group->SetID(QStringLiteral("901"));
    EXPECT_FALSE(f->BtnEditProperties->isEnabled());
    // The button state is checked at once, but the filtered list arrives later, so the row count
    // is polled. Group 901 holds only user 911, which takes the count from 3 to 1.
    ASSERT_TRUE(WaitFor([&] { return f->Table()->RecordCount() == 1 && !f->IsOpening(); }));
    group->SetID(QStringLiteral("902"));
    EXPECT_TRUE(f->BtnEditProperties->isEnabled());
    // Group 902 also has exactly one user, so a count of 1 would already hold for the old list.
    // Only the ID shows that the new rows have arrived.
    ASSERT_TRUE(WaitFor([&] { return f->Table()->RecordCount() == 1 && FieldOf(f, "ID") == QLatin1String("912"); }));
    f->BtnEditProperties->click();
    EXPECT_EQ(edited, QList<int64_t>{902});
    group->SetID(QString());
    ASSERT_TRUE(WaitFor([&] { return f->Table()->RecordCount() == 3 && !f->IsOpening(); }));

    // A typed password is stored as a hash; the card never shows the stored value.
    auto editUser = [&](const char* id, const std::function<void(TEditUsersForm*)>& Act) {
        ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant(id)));
        f->Grid->setFocus();
        // The handler has to be set before the action is triggered, because the card opens inside
        // the trigger call. Act runs before accept, so its changes are part of what is saved.
        OnNextModal([&](QWidget* w) {
            auto* card = qobject_cast<TEditUsersForm*>(w);
            ASSERT_NE(card, nullptr);
            EXPECT_EQ(card->EditPass->text(), QString());
            EXPECT_EQ(card->EditPass->echoMode(), QLineEdit::Password);
            Act(card);
            card->accept();
        }, "TEditUsersForm");
        f->ActionUpdate->trigger();
    };
    editUser("912", [](TEditUsersForm* c) {
        c->CheckShowPass->setChecked(true);
        EXPECT_EQ(c->EditPass->echoMode(), QLineEdit::Normal);
        c->EditPass->setText(QStringLiteral("Пароль-1"));
    });
    const QString stored = One(QStringLiteral("select pass from db_users where id = 912")).ToString();
    EXPECT_TRUE(IsPasswordHash(stored)) << stored.toStdString();
    EXPECT_TRUE(VerifyUserPassword(stored, QStringLiteral("Пароль-1")).Ok);
    // Differs from the right password only in the case of the first letter, so the check must be
    // case-sensitive.
    EXPECT_FALSE(VerifyUserPassword(stored, QStringLiteral("пароль-1")).Ok);
    // The condition tests only whether there is an answer; the answer itself is checked by *py.
    if (auto py = PythonVerifies(stored, QStringLiteral("Пароль-1"))) EXPECT_TRUE(*py);
    // The cashier logs on with it, and not with another one.
    {
        TFirebirdLogin login{TestServer::User(), TestServer::Password()};
        SetSharedFirebirdLogin(!TestServer::Enabled(), login, m_ini.get());
        TUserLogon logon;
        logon.CheckNotPing = true;
        logon.ServerName = TestServer::Enabled() ? TestServer::Host() : QString();
        logon.DatabaseName = Database()->Path();
        logon.UserName = QStringLiteral("Кассир Анна");
        logon.Password = QStringLiteral("Пароль-2");
        // The wrong password goes first on the same object, so a refused logon must not prevent
        // the next one.
        EXPECT_FALSE(logon.LogOn());
        logon.Password = QStringLiteral("Пароль-1");
        EXPECT_TRUE(logon.LogOn());
        EXPECT_EQ(logon.ID, 912);
        EXPECT_EQ(logon.USER_GROUP_ID, 902);
    }
    // Untouched, the stored value stays; the name changes.
    editUser("912", [](TEditUsersForm* c) { Fill(c, QStringLiteral("NAME"), QStringLiteral("Кассир Анна П.")); });
    // Compares the whole text, so hashing the same password again with a new salt would fail here
    // even though it would still verify.
    EXPECT_EQ(One(QStringLiteral("select pass from db_users where id = 912")).ToString(), stored);
    EXPECT_EQ(One(QStringLiteral("select name from db_users where id = 912")).ToString(), QStringLiteral("Кассир Анна П."));
    // "Без пароля" stores the empty text, which matches only an empty password.
    editUser("912", [](TEditUsersForm* c) {
        // Text is typed before the box is ticked, to show that the box wins over a password
        // already entered.
        c->EditPass->setText(QStringLiteral("xyz"));
        c->CheckNoPass->setChecked(true);
        EXPECT_FALSE(c->EditPass->isEnabled());
    });
    EXPECT_EQ(One(QStringLiteral("select pass from db_users where id = 912")).ToString(), QString());
    // Switching a user off.
    editUser("913", [](TEditUsersForm* c) {
        EXPECT_EQ(qobject_cast<QCheckBox*>(c->Control(QStringLiteral("ISDISABLED")))->text(), QStringLiteral("Пользователь активен"));
        // The box is the inverse of its column: it reads "active", so clearing it stores
        // isdisabled = 1.
        qobject_cast<QCheckBox*>(c->Control(QStringLiteral("ISDISABLED")))->setChecked(false);
    });
    EXPECT_EQ(One(QStringLiteral("select isdisabled from db_users where id = 913")).ToInt(), 1);

    // A new user without a group and a password: null group, empty password.
    OnNextModal([](QWidget* w) {
        Fill(w, QStringLiteral("NAME"), QStringLiteral("Новый"));
        static_cast<QDialog*>(w)->accept();
    }, "TEditUsersForm");
    f->ActionAdd->trigger();
    // In SQL a null never equals '', so a count of 1 also proves that the password was stored as
    // empty text and not as null.
    EXPECT_EQ(One(QStringLiteral("select count(*) from db_users where name = 'Новый' and id_db_users_groups is null "
                                 "and pass = ''")).ToInt(), 1);
    f->close();
    SetGroupRulesEditor({});
}

TEST_F(UsersWindowsTest, GroupsListRulesActionAndSwitchingOff) {
    QList<int64_t> edited;
    SetGroupRulesEditor([&](int64_t id) { edited << id; });
    auto* f = OpenWindow<Tk5RefUserGroupsForm>("Tk5RefUserGroupsForm");
    QPointer<QWidget> guard(f);
    EXPECT_EQ(f->Grid->Columns().Count(), 3);
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant("901")));
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("ADMINS"))->DisplayText(), QStringLiteral("V"));
    EXPECT_FALSE(f->ActionEditProperties->isEnabled());
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant("902")));
    // The action follows the current row: off on 901, which has administrator rights, and on for
    // 902.
    EXPECT_TRUE(f->ActionEditProperties->isEnabled());
    f->ActionEditProperties->trigger();
    EXPECT_EQ(edited, QList<int64_t>{902});

    // The cursor is still on 902 from the Locate above, so the update action opens that group's
    // card.
    f->Grid->setFocus();
    OnNextModal([](QWidget* w) {
        auto* card = qobject_cast<TEditUserGroupsForm*>(w);
        ASSERT_NE(card, nullptr);
        auto* active = qobject_cast<QCheckBox*>(card->Control(QStringLiteral("ISDISABLED")));
        EXPECT_EQ(active->text(), QStringLiteral("Группа активна"));
        EXPECT_TRUE(active->isChecked());
        active->setChecked(false);
        card->accept();
    }, "TEditUserGroupsForm");
    f->ActionUpdate->trigger();
    EXPECT_EQ(One(QStringLiteral("select isdisabled from db_users_groups where id = 902")).ToInt(), 1);
    // Makes the group active again, since its row is shared with the other test and the order of
    // tests can change.
    Exec(QStringLiteral("update db_users_groups set isdisabled = 0 where id = 902"));
    f->close();
    SetGroupRulesEditor({});
}
