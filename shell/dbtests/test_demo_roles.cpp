// The demo shop's users can do their day's work from the main window's
// menus: the cashier sells, takes a return (the return window with the
// till's storage and its source, the sales journal) and sees the takings;
// the merchandiser keeps the invoices, both registers, the sales journal and
// the summary. The till's "Возврат" opens the return window or says why not.
// Every command of the main menu, walked as each demo user, is on or refused
// as the README's role table says, and the journals' tool bars follow the
// editing right. The merchandiser opens the goods card by "Изменить", F2 and Enter.
// The administrator's walk opens every main-menu command and presses every
// enabled tool-bar command of the till's return and takings windows, the
// incoming invoice and its mark list, the script editor, the browser and the
// printed-form editor, and visits every settings page: no error, no command
// that does nothing.
#include "cash/gui/CashForm.h"
#include "cash/gui/CashReturnForm.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MenuOperations.h"
#include "core/gui/ExceptForm.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "marking/gui/EditMarksListForm.h"
#include "refbooks/gui/OrgsForms.h"
#include "refbooks/gui/RefForm.h"
#include "reports/gui/QREditorForm.h"
#include "reports/gui/RepoManagerForms.h"
#include "reports/manager/RepoManager.h"
#include "settings/gui/ParamProgForm.h"
#include "core/gui/MessageForms.h"
#include "core/gui/WindowTitles.h"
#include "datamodule/LookupSql.h"
#include "datamodule/ReportSwitches.h"
#include "db/DBThread.h"
#include "db/demo/DemoData.h"
#include "goods/gui/EditGoodsForm.h"
#include "goods/gui/GoodsInfoForms.h"
#include "goods/gui/GoodsRefForm.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"
#include "settings/UserProgram.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "shell/dbtests/DemoWalk.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <QAction>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <QAbstractItemView>
#include <QComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QMetaMethod>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWidgetAction>
#include <QtTest/QTest>

namespace {

class DemoRolesTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    void TearDown() override
    {
        Stop();
        SetHintHandler({});
    }
    void Start(const char* User)
    {
        Stop();
        startup = std::make_unique<TOrvCashStartup>();
        ASSERT_TRUE(StartDemoProgram(*startup, program, Database()->Path(), QString::fromUtf8(User)));
        main = startup->MainWindow();
        ASSERT_NE(main, nullptr);
        // The workstation of the demo: the till sells from the sales floor.
        AppIniFile()->WriteString(QStringLiteral("common"), QStringLiteral("CurrentStorage"), QString::number(Storage()));
        SetHintHandler([this](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
            hints << Msg;
            return nullptr;
        });
        main->UpdateActions();
    }
    static int64_t Storage() { return LkInt64(LkValue(DB(), nullptr, QStringLiteral("select id from orgs where code = 'ST1'"))); }
    // Each command is on and opens its window.
    void ExpectOpens(std::initializer_list<const char*> Commands)
    {
        for (const char* name : Commands) {
            QAction* a = main->Action(QString::fromLatin1(name));
            ASSERT_NE(a, nullptr) << name;
            EXPECT_TRUE(a->isVisible() && a->isEnabled()) << name;
            EXPECT_NE(main->ExecuteAction(QString::fromLatin1(name)), nullptr) << name << ": " << hints.join(u'|').toStdString();
        }
    }
    static TCashReturnForm* ReturnWindow()
    {
        for (QWidget* w : ScreenForms())
            if (auto* r = dynamic_cast<TCashReturnForm*>(w)) return r;
        return nullptr;
    }
    // The program ended as "Выход" ends it, without the question.
    void Stop()
    {
        if (main) {
            main->ConfirmExit = false;
            main->close();
            startup->Finish();
        }
        startup.reset();
        main = nullptr;
    }
    QTemporaryDir program;
    std::unique_ptr<TOrvCashStartup> startup;
    TMainOrvCashForm* main = nullptr;
    QStringList hints;
};

// The demo users, each with a letter for the tables below.
struct TDemoUser {
    char Letter;
    const char* Name;
};
const TDemoUser kUsers[] = {{'A', "ADMIN"}, {'C', "Кассир"}, {'M', "Товаровед"}, {'K', "Менеджер клуба"}};

// The README's table of the main-menu commands each demo user runs: a row per menu ("| menu |" heads
// it), a column per user; a cell is "all", "—", a list of quoted captions, or "all but" and such a
// list. A menu, user or caption the main menu does not have, and a menu without its row, are faults.
struct TReadmeRoles {
    QStringList Users;
    QHash<QString, QSet<QString>> Commands;  // user -> the names of the commands he runs
    QStringList Faults;
};
TReadmeRoles ReadmeRoles()
{
    TReadmeRoles r;
    QFile f(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/README.md"));
    if (!f.open(QIODevice::ReadOnly)) {
        r.Faults << QStringLiteral("no README: ") + f.fileName();
        return r;
    }
    QHash<QString, QList<TMainActionDef>> menus;
    for (const TMainActionDef& d : MainActionDefs()) menus[d.Menu] << d;
    QSet<QString> rows;
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        if (!line.startsWith(u'|')) {
            if (!r.Users.isEmpty()) break;  // the end of the table
            continue;
        }
        QStringList cells = line.split(u'|');
        cells = cells.mid(1, cells.size() - 2);
        for (QString& c : cells) c = c.trimmed();
        if (r.Users.isEmpty()) {
            if (cells.value(0) == QLatin1String("menu")) r.Users = cells.mid(1);
            continue;
        }
        if (cells.value(0).startsWith(QLatin1String("---"))) continue;
        const QString menu = cells.value(0);
        if (!menus.contains(menu) || cells.size() != r.Users.size() + 1) {
            r.Faults << QStringLiteral("a row of no menu, or not of a cell per user: ") + line;
            continue;
        }
        rows.insert(menu);
        for (int i = 0; i < r.Users.size(); ++i) {
            const QString& cell = cells[i + 1];
            QSet<QString> named;
            for (auto it = quoted.globalMatch(cell); it.hasNext();) named.insert(it.next().captured(1));
            for (const QString& caption : named)
                if (std::none_of(menus[menu].cbegin(), menus[menu].cend(), [&](const TMainActionDef& d) { return d.Caption == caption; }))
                    r.Faults << QStringLiteral("no command \"%1 → %2\"").arg(menu, caption);
            const bool all = cell == QLatin1String("all") || cell.startsWith(QLatin1String("all but \""));
            if (!all && cell != QStringLiteral("—") && named.isEmpty())
                r.Faults << QStringLiteral("a cell not read: %1, %2: %3").arg(menu, r.Users[i], cell);
            for (const TMainActionDef& d : menus[menu])
                if (all != named.contains(d.Caption)) r.Commands[r.Users[i]].insert(d.Name);
        }
    }
    if (r.Users.isEmpty()) r.Faults << QStringLiteral("no table headed \"| menu |\"");
    for (auto it = menus.cbegin(); it != menus.cend(); ++it)
        if (!rows.contains(it.key())) r.Faults << QStringLiteral("no row of the menu ") + it.key();
    return r;
}

// The journals and directories whose tool bars add, change and delete: the right that enables
// those commands, their names, and the users who edit there.
struct TEditRow {
    const char* Command;
    const char* EditRight;
    std::initializer_list<const char*> Actions;
    const char* Users;
};
const TEditRow kEditing[] = {
    {"ActionServiceJobJournal", "JOURNAL:SERVICEJOBJOURNAL:EDIT", {"ActionInsert", "ActionEdit", "ActionDelete"}, "AK"},
    {"ActionContacts", "OPER:CONTACTS:EDIT", {"ActionInsert", "ActionEdit", "ActionDelete"}, "AK"},
    {"ActionRefGoods", "REF:GOODS:EDIT",
     {"ActionAdd", "ActionUpdate", "ActionDelete", "ActionEditField", "ToolButton5", "ActionAddImage", "ActionDeleteImage",
      "ActionSetImageMain"},
     "AM"},
    {"ActionRefGoodsGroups", "REF:GOODSGROUPS",
     {"ActionAdd", "ActionUpdate", "ActionDelete", "ActionEditAttribs", "ActionDublicateParams", "BtnCheckPercents"}, "AM"},
    {"ActionRefOrgs", "REF:ORGS:EDIT", {"ActionAdd", "ActionDelete", "ActionSetDefaultACC", "ActionClearExternalCodes"}, "AMK"},
    {"ActionSpravBadSeries", "REF:BADSERIES:EDIT",
     {"ActionAdd", "ActionEdit", "ActionDelete", "ActionDeleteLetter", "ActionRepealCheck"}, "AM"},
};
// The right of the main menu's command Name.
QString WindowRight(const char* Name)
{
    for (const TMainActionDef& d : MainActionDefs())
        if (d.Name == QLatin1String(Name)) return d.RightKey;
    return QString();
}
// The main menu's directories: the commands that open a directory window.
bool DirectoryCommand(const TMainActionDef& D)
{
    static const QSet<QString> others{QStringLiteral("ActionRefGoods"), QStringLiteral("ActionSpravLabLetter"),
                                      QStringLiteral("ActionRefUsers"), QStringLiteral("ActionRefUserGroups")};
    return D.Kind != TMainActionDef::kOperation && (D.Menu == QStringLiteral("Справочники") || others.contains(D.Name));
}
// Closes a window the menu opened, with its frame inside the main window, and lets it go, so the
// next command opens a new one.
void CloseWindow(QWidget* W)
{
    QPointer<QWidget> w(W);
    (IsMDIChild(W) ? W->parentWidget() : W)->close();
    demotest::WaitFor([&w] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return w.isNull() || !w->isVisible();
    });
}


}  // namespace

// What the README's role table says each demo user runs is what the rights give him.
TEST_F(DemoRolesTest, EachUserRunsTheMenuCommandsOfHisRoleAndIsRefusedTheOthers)
{
    const TReadmeRoles roles = ReadmeRoles();
    ASSERT_TRUE(roles.Faults.isEmpty()) << roles.Faults.join(u'\n').toStdString();
    QStringList names;
    for (const TDemoUser& user : kUsers) names << QString::fromUtf8(user.Name);
    ASSERT_EQ(roles.Users, names);
    QStringList table;  // the walk as the report gives it: command, then the users allowed
    QHash<QString, QString> allowed;
    for (const TDemoUser& user : kUsers) {
        SCOPED_TRACE(user.Name);
        const QSet<QString> mine = roles.Commands.value(QString::fromUtf8(user.Name));
        Start(user.Name);
        ASSERT_FALSE(HasFatalFailure());
        for (const TMainActionDef& d : MainActionDefs()) {
            QAction* a = main->Action(d.Name);
            const bool expected = mine.contains(d.Name);
            if (!a->isVisible())
                continue;  // its window or operation is not built in
            EXPECT_EQ(a->isEnabled(), expected) << d.Name.toStdString() << " (" << d.RightKey.toStdString() << ")";
            if (a->isEnabled()) {
                allowed[d.Name] += QLatin1Char(user.Letter);
            } else if (!d.RightKey.isEmpty()) {
                // Run all the same (a script), or by its key (F2 for the till): refused in
                // words, no window.
                const QString refusal = QStringLiteral("Нет прав: ") + d.Menu + QStringLiteral(" → ") + d.Caption;
                hints.clear();
                EXPECT_EQ(main->ExecuteAction(d.Name), nullptr) << d.Name.toStdString();
                EXPECT_EQ(hints, QStringList{refusal}) << d.Name.toStdString();
                if (!a->shortcut().isEmpty()) {
                    hints.clear();
                    const auto forms = [] {
                        const QList<QWidget*> l = ScreenForms();
                        return QSet<QWidget*>(l.cbegin(), l.cend());
                    };
                    const QSet<QWidget*> before = forms();
                    QTest::keySequence(main, a->shortcut());
                    EXPECT_EQ(hints, QStringList{refusal}) << d.Name.toStdString() << " by its key";
                    EXPECT_EQ(forms(), before) << d.Name.toStdString();
                }
            }
            // The windows of the cashier's and the club manager's commands open.
            if (expected && a->isEnabled() && (user.Letter == 'C' || user.Letter == 'K') &&
                (d.Kind == TMainActionDef::kChild || d.Kind == TMainActionDef::kNewChild)) {
                QWidget* w = main->ExecuteAction(d.Name);
                EXPECT_NE(w, nullptr) << d.Name.toStdString() << ": " << hints.join(u'|').toStdString();
                if (w) CloseWindow(w);
            }
        }
        // The journals' and directories' tool bars follow the editing right: on for those who edit
        // there, off for the others and once the right is taken away.
        for (const TEditRow& e : kEditing) {
            if (!mine.contains(QString::fromLatin1(e.Command)))
                continue;
            const bool edit = QByteArray(e.Users).contains(user.Letter);
            EXPECT_EQ(CheckAccessRight(QString::fromLatin1(e.EditRight)), edit) << e.EditRight;
            for (bool withRight : {true, false}) {
                if (!withRight) {
                    if (user.Letter == 'A') break;  // an administrators' group holds every right
                    TGroupPolicies p = ReadGroupPolicies(DB(), FBUserProgram().GroupID);
                    p.Denied.insert(NormalizeAccessKey(QString::fromLatin1(e.EditRight)));
                    SetGroupPolicies(FBUserProgram().GroupID, p);
                }
                QWidget* w = main->ExecuteAction(QString::fromLatin1(e.Command));
                // A directory whose editing right is the window's own is not opened without it.
                if (!withRight && !w && WindowRight(e.Command) == QString::fromLatin1(e.EditRight)) continue;
                ASSERT_NE(w, nullptr) << e.Command;
                for (const char* name : e.Actions) {
                    auto* act = w->findChild<QAction*>(QString::fromLatin1(name));
                    ASSERT_NE(act, nullptr) << e.Command << ' ' << name;
                    // Offered to those who edit there (some wait for a row), off for the others.
                    if (withRight && edit)
                        EXPECT_TRUE(act->isVisible()) << e.Command << ' ' << name;
                    else
                        EXPECT_FALSE(act->isEnabled()) << e.Command << ' ' << name;
                }
                CloseWindow(w);
            }
            LoadGroupPolicies(DB(), FBUserProgram().GroupID);
        }
        // Every directory the user opens offers the commands that write its rows only with the
        // directory's right, and refuses them in words when they are run all the same.
        for (const TMainActionDef& d : MainActionDefs()) {
            QAction* a = main->Action(d.Name);
            if (!DirectoryCommand(d) || !a->isVisible() || !a->isEnabled()) continue;
            auto* f = dynamic_cast<Tk5RefForm*>(main->ExecuteAction(d.Name));
            if (!f) continue;  // a window of its own (the rejected series' letters are one of the list)
            const bool write = f->Element()->MayWrite();
            const bool canEdit = !f->Element()->GetEditFormClass().isEmpty();
            for (QAction* c : {f->ActionAdd, f->ActionDelete, f->ActionJoin, f->ActionClearExternalCodes})
                if (!write) EXPECT_FALSE(c->isEnabled() || c->isVisible()) << d.Name.toStdString() << ' ' << c->objectName().toStdString();
            if (write && canEdit) EXPECT_TRUE(f->ActionAdd->isVisible() && f->ActionAdd->isEnabled()) << d.Name.toStdString();
            EXPECT_EQ(f->ActionUpdate->isVisible(), canEdit && f->Element()->MayOpenCard()) << d.Name.toStdString();
            if (!write) {
                hints.clear();
                f->DoAdd();
                f->DoDelete();
                const QString title = f->windowTitle() + QStringLiteral(" → ");
                EXPECT_EQ(hints, (QStringList{QStringLiteral("Нет прав: ") + title + QStringLiteral("Добавить"),
                                              QStringLiteral("Нет прав: ") + title + QStringLiteral("Удалить")}))
                    << d.Name.toStdString();
            }
            CloseWindow(f);
        }
        Stop();
    }
    for (const TMainActionDef& d : MainActionDefs())
        if (!d.RightKey.isEmpty() || allowed.contains(d.Name))
            table << d.Menu + QStringLiteral(" → ") + d.Caption + QStringLiteral(": ") + allowed.value(d.Name);
    std::printf("%s\n", table.join(u'\n').toUtf8().constData());
}

TEST_F(DemoRolesTest, CashierSellsTakesAReturnFromTheSalesJournalAndSeesTheTakings)
{
    Start("Кассир");
    ExpectOpens({"ActionCash", "ActionRosnSummary"});
    // Касса → Чек возврата товара: the window of the workstation's storage,
    // its source the sales journal.
    auto* ret = dynamic_cast<TCashReturnForm*>(main->ExecuteAction(QStringLiteral("ActionCashReturn")));
    ASSERT_NE(ret, nullptr) << hints.join(u'|').toStdString();
    EXPECT_EQ(ret->Model().CurrStorage, Storage());
    EXPECT_TRUE(ret->windowTitle().contains(QStringLiteral("Аптека №1 — торговый зал"))) << ret->windowTitle().toStdString();
    ASSERT_TRUE(ret->ActionOutJournalGoods->isEnabled());
    EXPECT_TRUE(ProjectFormAllowed(QStringLiteral("TOutJournalGoodsForm")));
    // No administration, no settings window (by its class name from a script neither), no rules
    // or printed forms to edit, no other users' documents, no editing of incoming invoices, none of
    // the marking services' commands; but printing (a receipt copy, a cash receipt order).
    EXPECT_FALSE(ProjectFormAllowed(QStringLiteral("Tk5ParamProgForm")));
    for (const char* key : {"ADMIN", "УСТАНОВКИ:ОКНО", "УСТАНОВКИ:ПРАВА ДОСТУПА", "УСТАНОВКИ:ПЕЧАТЬ:РЕДАКТИРОВАНИЕ",
                            "УСТАНОВКИ:ПОЛЬЗОВАТЕЛИ:OTHERUSERS", "OPER:IN_INVOICES:EDIT", "REF:USERS",
                            "МАРКИРОВКА:CHECKMARKS", "МАРКИРОВКА:MDLP:TOKENS"})
        EXPECT_FALSE(CheckAccessRight(QString::fromUtf8(key))) << key;
    EXPECT_TRUE(CheckAccessRight(QStringLiteral("УСТАНОВКИ:ПЕЧАТЬ")));
    EXPECT_TRUE(ReportPrintEnabled());
    EXPECT_FALSE(ReportEditEnabled());
}

TEST_F(DemoRolesTest, MerchandiserKeepsInvoicesRegistersTheSalesJournalAndTheSummary)
{
    Start("Товаровед");
    ExpectOpens({"ActionInInvoice", "ActionInInvoicesList", "ActionOutInvoice", "ActionOutInvoicesList",
                 "ActionOutJournalGoods", "ActionOutSummaryGoods"});
    for (const char* key : {"OPER:IN_INVOICES:EDIT", "OPER:OUT_INVOICES:EDIT", "OPER:IN_INVOICES:PRINT", "УСТАНОВКИ:ПЕЧАТЬ"})
        EXPECT_TRUE(CheckAccessRight(QString::fromUtf8(key))) << key;
}

TEST_F(DemoRolesTest, TheTillsReturnButtonOpensTheReturnWindowOrSaysWhyNot)
{
    Start("Кассир");
    auto* till = dynamic_cast<TCashForm*>(main->ExecuteAction(QStringLiteral("ActionCash")));
    ASSERT_NE(till, nullptr);
    QAction* voz = till->Action(QStringLiteral("Actionvoz"));
    ASSERT_TRUE(voz && voz->isVisible() && voz->isEnabled());
    voz->trigger();
    TCashReturnForm* ret = ReturnWindow();
    ASSERT_NE(ret, nullptr) << hints.join(u'|').toStdString();
    EXPECT_EQ(ret->Model().CurrStorage, till->Model().CurrStorage);
    // Once open, the button brings the same window forward.
    voz->trigger();
    int shown = 0;
    for (QWidget* w : ScreenForms()) shown += dynamic_cast<TCashReturnForm*>(w) ? 1 : 0;
    EXPECT_EQ(shown, 1);
    ret->close();
    delete ret;

    // A group without the right: the refusal, no window.
    SetGroupPolicies(FBUserProgram().GroupID, [] {
        TGroupPolicies p = ReadGroupPolicies(DB(), FBUserProgram().GroupID);
        p.Denied.insert(NormalizeAccessKey(QStringLiteral("OPER:CASH_INVOICES:CASH_RETURN")));
        return p;
    }());
    CashActionHandler(QStringLiteral("Actionvoz"))(till);
    EXPECT_EQ(ReturnWindow(), nullptr);
    QStringList alerts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = dynamic_cast<TDesktopAlert*>(w)) alerts << a->Message();
    EXPECT_TRUE(alerts.contains(QStringLiteral("Запрещена операция для данной группы пользователей"))) << alerts.join(u'|').toStdString();
}

// The club manager and the cashier look the goods up: every command that writes the goods, its
// pictures and its annotation is not offered, and run all the same says so and writes nothing.
TEST_F(DemoRolesTest, TheClubManagerAndTheCashierAreRefusedEveryCommandThatWritesTheGoods)
{
    QTemporaryDir dir;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString file = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(picture.save(file));
    tK5RefGoodsForm::ChoosePictureFile = [file](QWidget*) { return file; };
    tK5RefGoodsForm::ChooseGroup = [](QWidget*) {
        return LkInt64(LkValue(DB(), nullptr, QStringLiteral("select first 1 id from goods_groups where code is not null")));
    };
    const auto count = [](const char* Sql) { return LkInt64(LkValue(DB(), nullptr, QString::fromLatin1(Sql))); };
    const int64_t pictures = count("select count(*) from goods_images");
    const QString written = QStringLiteral(
        "select list(t, ';') from (select id || '|' || coalesce(code, '') || '|' || coalesce(info, '') t from goods order by id)");
    const QString before = LkValue(DB(), nullptr, written).ToString();
    for (const char* user : {"Менеджер клуба", "Кассир"}) {
        SCOPED_TRACE(user);
        Start(user);
        ASSERT_FALSE(HasFatalFailure());
        auto* goods = dynamic_cast<tK5RefGoodsForm*>(main->ExecuteAction(QStringLiteral("ActionRefGoods")));
        ASSERT_NE(goods, nullptr) << hints.join(u'|').toStdString();
        goods->TimerRefreshBalances->stop();
        ASSERT_TRUE(demotest::WaitFor([goods] { return goods->ReadCount() > 0 && !goods->IsOpening(); }));
        ASSERT_GT(goods->Table()->RecordCount(), 0);
        for (QAction* a : {goods->ActionAdd, goods->ActionUpdate, goods->ActionDelete, goods->ActionEditField,
                           goods->ToolButton5, goods->ActionAddImage, goods->ActionDeleteImage, goods->ActionSetImageMain})
            EXPECT_FALSE(a->isVisible() || a->isEnabled()) << a->objectName().toStdString();
        const QString refusal = QStringLiteral("Нет прав: Справочник товаров → ");
        const int64_t image = count("select first 1 id from goods_images");
        const std::pair<const char*, std::function<void()>> commands[] = {
            {"Добавить картинку", [goods] { goods->AddImage(); }},
            {"Удалить картинку", [goods, image] { goods->DeleteImage(image); }},
            {"Пометить картинку как основную", [goods, image] { goods->SetImageMain(image); }},
            {"Редактировать поле", [goods] { goods->EditField(); }},
            {"В группу", [goods] { goods->AssignGroup(); }},
            {"Добавить", [goods] { goods->DoAdd(); }},
            {"Изменить", [goods] { goods->DoUpdate(); }},
            {"Удалить", [goods] { goods->DoDelete(); }},
        };
        for (const auto& [caption, run] : commands) {
            hints.clear();
            run();
            EXPECT_EQ(hints, QStringList{refusal + QString::fromUtf8(caption)});
        }
        // The card, from wherever it is asked for (a goods field's editor): refused by its right.
        hints.clear();
        goods->Element()->SetID(goods->Table()->FieldByName(QStringLiteral("ID"))->AsString());
        EXPECT_FALSE(goods->Element()->UpdateDialog());
        EXPECT_EQ(hints, QStringList{QStringLiteral("Нет прав: Справочник товаров → Редактирование")});
        // The annotation is read, not written.
        TTovarInfoForm* info = ShowGoodsInfo(goods, goods->CurrentGoodsID());
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(info->Memo->isReadOnly());
        hints.clear();
        info->Save();
        EXPECT_EQ(hints, QStringList{QStringLiteral("Нет прав: О товаре.. → Сохранить")});
        info->close();
        CloseWindow(goods);
        Stop();
    }
    tK5RefGoodsForm::ChoosePictureFile = nullptr;
    tK5RefGoodsForm::ChooseGroup = nullptr;
    EXPECT_EQ(count("select count(*) from goods_images"), pictures);
    EXPECT_EQ(LkValue(DB(), nullptr, written).ToString(), before);
}

TEST_F(DemoRolesTest, TheMerchandiserOpensTheGoodsCardByEveryWayAndSearchesAfterwards)
{
    Start("Товаровед");
    // As a user meets it: the main window shown and active, the directory a window inside it.
    main->show();
    QApplication::setActiveWindow(main);
    auto* goods = dynamic_cast<tK5RefGoodsForm*>(main->ExecuteAction(QStringLiteral("ActionRefGoods")));
    ASSERT_NE(goods, nullptr) << hints.join(u'|').toStdString();
    goods->TimerRefreshBalances->stop();
    ASSERT_TRUE(demotest::WaitFor([goods] { return goods->ReadCount() > 0 && !goods->IsOpening(); }));
    ASSERT_GT(goods->Table()->RecordCount(), 1);
    ASSERT_TRUE(goods->ActionUpdate->isVisible() && goods->ActionUpdate->isEnabled());
    const QString current = goods->Table()->FieldByName(QStringLiteral("ID"))->AsString();
    // Each way opens the card of the current row; the card is closed from a timer, as the user
    // would close it, so the directory's own modal loop ends.
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Изменить", [goods] { goods->ActionUpdate->trigger(); }},
        {"F2", [goods] { QTest::keyClick(goods->Grid, Qt::Key_F2); }},
        {"Enter", [goods] { QTest::keyClick(goods->Grid, Qt::Key_Return); }},
    };
    for (const auto& [way, run] : ways) {
        QString shown;
        demotest::OnModal<TEditGoodsForm>([&shown](TEditGoodsForm* card) {
            shown = card->EditID->text();
            card->BBCancel->click();
        });
        hints.clear();
        // The user's focus on the list, in the active main window.
        QApplication::setActiveWindow(main);
        goods->Grid->setFocus();
        run();
        EXPECT_TRUE(demotest::WaitFor([&shown] { return !shown.isEmpty(); })) << way << ": " << hints.join(u'|').toStdString();
        EXPECT_EQ(shown, current) << way;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << way;
    }
    // The search box still reads the list.
    const int reads = goods->ReadCount();
    QApplication::setActiveWindow(main);
    goods->EditSubText->setFocus();
    for (const QChar c : QStringLiteral("Аспирин")) {
        // Typed as a keyboard types it (QTest's own typing knows Latin letters only).
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(goods->EditSubText, &press);
        QApplication::sendEvent(goods->EditSubText, &release);
    }
    EXPECT_EQ(goods->EditSubText->text(), QStringLiteral("Аспирин"));
    ASSERT_TRUE(demotest::WaitFor([goods, reads] { return goods->ReadCount() > reads && !goods->IsOpening(); }));
    ASSERT_GT(goods->Table()->RecordCount(), 0);
    for (goods->Table()->First(); !goods->Table()->Eof(); goods->Table()->Next())
        EXPECT_TRUE(goods->Table()->FieldByName(QStringLiteral("NAME"))->AsString().contains(QStringLiteral("Аспирин")));
}

// The administrator's walk of the program: every command of the main menu opens its window,
// its dialog or its message and closes again, and every enabled command of the tool bars of the
// windows named below does something, without an error window or an exception. The watcher
// answers each modal box as a careful user would: a message "OK", a question "Нет", any other
// dialog "Отмена".
namespace {

using demowalk::CloseNewWindows;
using demowalk::OpenWindows;
using demowalk::TWalkTrace;
using demowalk::TWalkWatcher;

// What a window shows, to tell a command that changed it from one that did nothing: its title,
// its commands' states, its texts, the rows and current cells of its lists, the focus.
QString WindowState(QWidget* W)
{
    QStringList s{W->window()->windowTitle()};
    for (QAction* a : W->findChildren<QAction*>())
        s << QStringLiteral("%1%2%3%4").arg(a->text()).arg(a->isEnabled()).arg(a->isChecked()).arg(a->isVisible());
    for (QWidget* c : W->findChildren<QWidget*>()) {
        if (!c->isVisibleTo(W)) continue;
        s << QString::number(c->isVisible()) + QString::number(c->isEnabled());
        if (auto* e = qobject_cast<QLineEdit*>(c)) s << e->text();
        else if (auto* l = qobject_cast<QLabel*>(c)) s << l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(c)) s << b->text() + QString::number(b->isChecked());
        else if (auto* t = qobject_cast<QTabWidget*>(c)) s << QString::number(t->currentIndex());
        else if (auto* p = qobject_cast<QPlainTextEdit*>(c)) s << p->toPlainText() << QString::number(p->textCursor().position());
        else if (auto* x = qobject_cast<QTextEdit*>(c)) s << x->toPlainText();
        else if (auto* v = qobject_cast<QAbstractItemView*>(c)) {
            if (v->model()) s << QStringLiteral("%1x%2").arg(v->model()->rowCount()).arg(v->model()->columnCount());
            s << QStringLiteral("%1:%2").arg(v->currentIndex().row()).arg(v->currentIndex().column());
        } else if (auto* cb = qobject_cast<QComboBox*>(c)) s << cb->currentText();
    }
    if (QWidget* f = QApplication::focusWidget()) s << QString::fromLatin1(f->metaObject()->className()) + f->objectName();
    return s.join(u'\x1f');
}

// Counts the signals of the window's models that tell a list was read again or changed.
class TModelActivity {
public:
    explicit TModelActivity(QWidget* W)
    {
        QSet<QAbstractItemModel*> models;
        for (QAbstractItemView* v : W->findChildren<QAbstractItemView*>())
            if (v->model()) models.insert(v->model());
        for (QAbstractItemModel* m : models) {
            FConns << QObject::connect(m, &QAbstractItemModel::modelReset, [this] { ++Count; });
            FConns << QObject::connect(m, &QAbstractItemModel::dataChanged, [this] { ++Count; });
            FConns << QObject::connect(m, &QAbstractItemModel::layoutChanged, [this] { ++Count; });
            FConns << QObject::connect(m, &QAbstractItemModel::rowsInserted, [this] { ++Count; });
            FConns << QObject::connect(m, &QAbstractItemModel::rowsRemoved, [this] { ++Count; });
        }
    }
    ~TModelActivity()
    {
        for (const auto& c : FConns) QObject::disconnect(c);
    }
    int Count = 0;

private:
    QList<QMetaObject::Connection> FConns;
};

}  // namespace

namespace {

using demowalk::IsRefusal;

// Whether a command is joined to a handler.
struct TActionPeek : QAction {
    bool Connected() const { return isSignalConnected(QMetaMethod::fromSignal(&QAction::triggered)); }
};

// The program as the administrator, for the walks.
class DemoWalkTest : public DemoRolesTest {
protected:
    static void SetUpTestSuite()
    {
        DemoRolesTest::SetUpTestSuite();
        FillDemoMarks(DB());  // an incoming invoice of marked goods with their marks
    }
    void SetUp() override
    {
        Start("ADMIN");
        ASSERT_FALSE(HasFatalFailure());
        main->show();  // windows shown as a user sees them
        SetHintHandler({});
    }
    // Runs a command and lets its windows and boxes appear; an exception escaping it is an error.
    static void Run(TWalkWatcher& Watch, const std::function<void()>& Fn)
    {
        try {
            Fn();
        } catch (const Exception& e) {
            Watch.Trace.Errors << QStringLiteral("исключение: ") + e.Message();
        } catch (const std::exception& e) {
            Watch.Trace.Errors << QStringLiteral("исключение: ") + QString::fromLocal8Bit(e.what());
        }
        QTest::qWait(60);
        Watch.CollectAlerts();
    }
    // One command of a tool bar: an action, the items of its drop-down menu, or a button the bar
    // holds as its widget.
    struct TBarCommand {
        QPointer<QAction> Action;
        QPointer<QToolButton> Button;
        bool Enabled() const { return Action ? Action->isVisible() && Action->isEnabled() : Button && Button->isVisibleTo(Button->window()) && Button->isEnabled(); }
        QString Caption() const
        {
            return Action ? Action->text().remove(u'&') + u' ' + Action->objectName() : Button->text() + u' ' + Button->objectName();
        }
    };
    // Presses every enabled command of the window's tool bars but those named in Skip (sending to
    // outside services), the new document and the closing ones last; each one opens a window, a
    // box or a menu, says something or changes the window, and none ends in an error. The
    // commands in Same act on the window without changing what its controls show (a recount of
    // unchanged totals): they are pressed, joined to their handlers, without that check.
    void PressToolBars(QWidget* W, const QString& Name, const QSet<QString>& Skip = {}, const QSet<QString>& Same = {})
    {
        QList<TBarCommand> commands, fresh, closing;
        const std::function<void(QAction*, QToolBar*)> add = [&](QAction* a, QToolBar* Bar) {
            if (a->isSeparator()) return;
            if (Skip.contains(a->objectName())) {
                EXPECT_TRUE(static_cast<TActionPeek*>(a)->Connected()) << a->objectName().toStdString();
                return;
            }
            const auto closes = [](const QString& Text) {
                return Text.contains(QStringLiteral("Закрыть")) || Text.contains(QStringLiteral("Выход"));
            };
            if (auto* wa = qobject_cast<QWidgetAction*>(a)) {
                if (auto* b = qobject_cast<QToolButton*>(Bar->widgetForAction(wa)); b && !Skip.contains(b->objectName()))
                    (closes(b->text()) ? closing : commands) << TBarCommand{nullptr, b};
                return;
            }
            (closes(a->text()) ? closing : a->objectName() == QLatin1String("ActionNew") ? fresh : commands) << TBarCommand{a, nullptr};
            if (a->menu())
                for (QAction* item : a->menu()->actions()) add(item, Bar);
        };
        for (QToolBar* tb : W->findChildren<QToolBar*>())
            for (QAction* a : tb->actions()) add(a, tb);
        commands += fresh + closing;
        ASSERT_FALSE(commands.isEmpty()) << Name.toStdString() << ": no tool bar";
        QPointer<QWidget> w(W);
        QWidget* const top = W->window();
        TWalkWatcher::Walking().insert(top);
        int pressed = 0;
        for (const TBarCommand& c : commands) {
            if (!w) break;  // closed by its own command
            if (!c.Enabled()) continue;
            const QString caption = Name + QStringLiteral(": ") + c.Caption();
            walked << caption;
            ++pressed;
            const bool same = c.Action ? Same.contains(c.Action->objectName()) || Same.contains(c.Action->text())
                                       : Same.contains(c.Button->objectName());
            if (same && c.Action) EXPECT_TRUE(static_cast<TActionPeek*>(c.Action.data())->Connected()) << caption.toStdString();
            const QSet<QWidget*> before = OpenWindows(main);
            const QString state = WindowState(W);
            TModelActivity activity(W);
            TWalkWatcher watch;
            Run(watch, [&] {
                if (c.Button) {
                    c.Button->click();
                } else if (c.Action->menu()) {
                    // The button pops its menu up, as a click does.
                    for (QToolBar* tb : W->findChildren<QToolBar*>())
                        if (auto* b = qobject_cast<QToolButton*>(tb->widgetForAction(c.Action))) QTimer::singleShot(0, b, &QToolButton::showMenu);
                } else {
                    c.Action->trigger();
                }
            });
            for (QString& e : watch.Trace.Errors)
                if (IsRefusal(e)) watch.Trace.Messages << std::exchange(e, QString());
            watch.Trace.Errors.removeAll(QString());
            const bool changed = !w || OpenWindows(main) != before || activity.Count > 0 || WindowState(W) != state;
            EXPECT_TRUE(watch.Trace.Errors.isEmpty()) << caption.toStdString() << ": " << watch.Trace.Text().toStdString();
            EXPECT_TRUE(same || changed || watch.Trace.Any()) << caption.toStdString() << ": the command did nothing";
            CloseNewWindows(main, before);
        }
        TWalkWatcher::Walking().remove(top);
        EXPECT_GT(pressed, 0) << Name.toStdString();
    }
    // Opens the main menu's command and presses its window's tool bars.
    QWidget* OpenByMenu(const char* Command)
    {
        TWalkWatcher watch;
        QWidget* w = nullptr;
        Run(watch, [&] { w = main->ExecuteAction(QString::fromLatin1(Command)); });
        EXPECT_TRUE(watch.Trace.Errors.isEmpty()) << Command << ": " << watch.Trace.Text().toStdString();
        EXPECT_NE(w, nullptr) << Command << ": " << watch.Trace.Text().toStdString();
        return w;
    }
    void TearDown() override
    {
        std::printf("%s\n", walked.join(u'\n').toUtf8().constData());
        std::fflush(stdout);
        DemoRolesTest::TearDown();
    }
    QStringList walked;
};

// Leaving and logging on again end the session the walk runs in; they are checked by their own
// tests (the main window's and the reconnection's). "Обновить программу" downloads from the
// vendor's site: its test runs it against a local server.
const QSet<QString> kNotRun = {QStringLiteral("ActionExit"), QStringLiteral("ActionReconnect"), QStringLiteral("ActionUpdate")};

}  // namespace

TEST_F(DemoWalkTest, EveryMainMenuCommandOpensItsWindowOrSaysWhyAndCloses)
{
    EXPECT_TRUE(bool(main->OnReconnect));
    for (const TMainActionDef& d : MainActionDefs()) {
        QAction* a = main->Action(d.Name);
        if (!a->isVisible()) continue;
        if (kNotRun.contains(d.Name)) {
            // Joined to their handlers all the same.
            EXPECT_TRUE(d.Kind == TMainActionDef::kCustom || FindMenuOperation(d.Name)) << d.Name.toStdString();
            continue;
        }
        const QString caption = d.Menu + QStringLiteral(" → ") + d.Caption + QStringLiteral(" (") + d.Name + u')';
        EXPECT_TRUE(a->isEnabled()) << caption.toStdString();
        walked << caption;
        // The window commands act on open windows.
        QList<QWidget*> extra;
        if (d.Menu == QStringLiteral("Окна"))
            for (const char* c : {"ActionRefValutes", "ActionRefEnums"}) extra << main->ExecuteAction(QString::fromLatin1(c));
        QString frames;
        for (QMdiSubWindow* s : main->MdiArea()->subWindowList())
            frames += QStringLiteral("%1,%2,%3,%4;").arg(s->x()).arg(s->y()).arg(s->width()).arg(s->height());
        const QSet<QWidget*> before = OpenWindows(main);
        TWalkWatcher watch;
        Run(watch, [&] { a->trigger(); });
        for (QString& e : watch.Trace.Errors)
            if (IsRefusal(e)) watch.Trace.Messages << std::exchange(e, QString());
        watch.Trace.Errors.removeAll(QString());
        QString framesAfter;
        for (QMdiSubWindow* s : main->MdiArea()->subWindowList())
            framesAfter += QStringLiteral("%1,%2,%3,%4;").arg(s->x()).arg(s->y()).arg(s->width()).arg(s->height());
        const bool changed = OpenWindows(main) != before || frames != framesAfter;
        EXPECT_TRUE(watch.Trace.Errors.isEmpty()) << caption.toStdString() << ": " << watch.Trace.Text().toStdString();
        EXPECT_TRUE(changed || watch.Trace.Any()) << caption.toStdString() << ": the command did nothing";
        CloseNewWindows(main, {});
    }
}

TEST_F(DemoWalkTest, TheTillsReturnAndTakingsWindowsPressEveryToolBarCommand)
{
    if (QWidget* w = OpenByMenu("ActionCashReturn")) PressToolBars(w, QStringLiteral("Чек возврата товара"));
    if (QWidget* w = OpenByMenu("ActionRosnSummary")) PressToolBars(w, QStringLiteral("Итого по кассе"));
}

TEST_F(DemoWalkTest, TheIncomingInvoiceAndItsMarkListPressEveryToolBarCommand)
{
    auto* f = dynamic_cast<TInInvoiceForm*>(OpenByMenu("ActionInInvoice"));
    ASSERT_NE(f, nullptr);
    // A saved demo invoice, its first row current.
    f->Open(LkInt64(LkValue(DB(), nullptr, QStringLiteral("select first 1 id from in_invoices order by id desc"))), 0);
    ASSERT_TRUE(f->IsOpened());
    // "Марки" opens the row's mark list, whose own tool bar is walked.
    QAction* marks = f->Action(QStringLiteral("ActionMarks"));
    ASSERT_TRUE(marks && marks->isEnabled());
    const QSet<QWidget*> before = OpenWindows(main);
    marks->trigger();
    TEditMarksListForm* list = nullptr;
    for (QWidget* w : OpenWindows(main))
        if (!before.contains(w)) list = dynamic_cast<TEditMarksListForm*>(w);
    ASSERT_NE(list, nullptr);
    PressToolBars(list, QStringLiteral("Марки"));
    CloseNewWindows(main, before);
    // "ГИС ?" asks the marking service on the Internet. On an invoice priced by the commands before
    // them, "Пересчитать" recounts the same totals, the second pricing variant and the producers'
    // prices give the prices it holds, "Без сортировки" is the order it has.
    PressToolBars(f, QStringLiteral("Приходная накладная"), {QStringLiteral("ActionGisMTCheck")},
                  {QStringLiteral("SpButtonRefrOstat"), QStringLiteral("NNacAltGr1"), QStringLiteral("SpButtonSetReestrCens"),
                   QStringLiteral("Без сортировки")});
}

TEST_F(DemoWalkTest, TheScriptEditorPressesEveryToolBarCommand)
{
    if (QWidget* w = OpenByMenu("ActionScriptEditor")) PressToolBars(w, QStringLiteral("Редактор скриптов"));
}

TEST_F(DemoWalkTest, TheBrowserWindowPressesEveryToolBarCommand)
{
    if (QWidget* w = OpenByMenu("ActionWebBrowser")) PressToolBars(w, QStringLiteral("Встроенный web-браузер"));
}

// Сервис → Установки: every page opens; the two mail buttons of "Автоматизация: Каналы связи"
// open the mail parameters window.
TEST_F(DemoWalkTest, EverySettingsPageOpensAndTheMailButtonsOpenTheMailParameters)
{
    auto* s = dynamic_cast<Tk5ParamProgForm*>(OpenByMenu("ActionAdmin"));
    ASSERT_NE(s, nullptr);
    for (QTreeWidgetItemIterator it(s->TreeView); *it; ++it) {
        const QString path = Tk5ParamProgForm::NodePath(*it);
        walked << QStringLiteral("Установки: ") + path;
        TWalkWatcher watch;
        Run(watch, [&] { s->TreeView->setCurrentItem(*it); });
        EXPECT_TRUE(watch.Trace.Errors.isEmpty()) << path.toStdString() << ": " << watch.Trace.Text().toStdString();
        EXPECT_NE(s->CurrentPage(), nullptr) << path.toStdString();
    }
    QTreeWidgetItem* channels = s->FindNode(QStringLiteral("Автоматизация: Каналы связи"));
    ASSERT_NE(channels, nullptr);
    s->TreeView->setCurrentItem(channels);
    for (const char* button : {"MailEditBtnLocal", "MailEditBtnGlobal"}) {
        auto* b = s->CurrentPage()->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_TRUE(b && b->isEnabled()) << button;
        TWalkWatcher watch;
        Run(watch, [&] { b->click(); });
        EXPECT_TRUE(watch.Trace.Errors.isEmpty()) << button << ": " << watch.Trace.Text().toStdString();
        EXPECT_TRUE(watch.Trace.Dialogs.contains(QStringLiteral("TCheckMailParamsForm|Укажите параметры эл.почты")))
            << button << ": " << watch.Trace.Text().toStdString();
    }
}

// The printed-form editor, as a user reaches it: "Печать" of "Организации", the printed form
// chosen, "Редактор".
TEST_F(DemoWalkTest, ThePrintedFormEditorPressesEveryToolBarCommand)
{
    auto* orgs = dynamic_cast<tK5RefOrgsForm*>(OpenByMenu("ActionRefOrgs"));
    ASSERT_NE(orgs, nullptr);
    ASSERT_TRUE(demotest::WaitFor([&] { return orgs->ReadCount() > 0 && !orgs->IsOpening(); }));
    QAction* print = nullptr;
    for (QAction* a : orgs->findChildren<QAction*>())
        if (a->objectName() == QLatin1String("ActionPrint")) print = a;
    ASSERT_TRUE(print && print->isEnabled());
    bool edited = false;
    TQREditorInterface::OnOpened = [&](TQREditPanelForm* E) {
        QTimer::singleShot(200, E, [&, E] {
            edited = true;
            QPointer<TQREditPanelForm> e(E);
            E->CannotSave = true;  // the demo's form stays as it is
            E->SelectAll();        // the commands act on the selected elements
            // The order of the elements shows only in the drawing.
            PressToolBars(E, QStringLiteral("Редактор печатной формы"), {},
                          {QStringLiteral("BtnBringToFront"), QStringLiteral("BtnSendToBack")});
            if (e) e->close();
        });
    };
    demotest::OnModal<TznRepoManagerForm>([](TznRepoManagerForm* C) {
        for (int i = 0; i < C->NodeCount(); ++i)
            if (C->Node(i).Type() == rtQR) C->SetSelected(i);
        C->done(200);  // "Редактор"
    });
    print->trigger();
    TQREditorInterface::OnOpened = nullptr;
    EXPECT_TRUE(edited);
    // "Печать" on a list not read (yet, or any more) says so instead of an error of the data set.
    orgs->Table()->Close();
    TWalkWatcher watch;
    Run(watch, [&] { print->trigger(); });
    EXPECT_TRUE(watch.Trace.Errors.isEmpty()) << watch.Trace.Text().toStdString();
    EXPECT_TRUE(watch.Trace.Messages.contains(QStringLiteral("|Список еще не прочитан: повторите печать, когда он откроется")))
        << watch.Trace.Text().toStdString();
}

// What staff read in the windows of the administrator's walk, each window's list read as the
// window reads it ("Открыть" pressed where the window waits for it): every column of every list
// has its caption (none is a raw column name like "NAME_STORAGE_GROUP" or empty), money columns
// show money ("215,50", "5 172,00"), no caption, label, button, tab or window title is blank or
// holds a double space, and every window of its own that comes up (a dialog, a question) has a
// title that fits its frame.
namespace {

// The room the window manager's title bar takes beside the title: the window's icon and its
// three buttons.
constexpr int kTitleButtons = 80;

// A column caption that is the field's own name in the database's spelling.
bool IsRawColumnName(const QString& Caption, const QString& Field)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z][A-Za-z0-9]*(_[A-Za-z0-9]+)+$"));
    const QString c = Caption.trimmed();
    return identifier.match(c).hasMatch() || (!Field.isEmpty() && c.compare(Field, Qt::CaseInsensitive) == 0 && c.size() > 5 &&
                                              c.toUpper() == c);
}

// A money column by the program's naming of money: prices, sums, debit and credit.
bool IsMoneyField(const TField* F)
{
    if (!F || (ValueClassOf(F->DataType()) != TValueClass::Float && ValueClassOf(F->DataType()) != TValueClass::Money)) return false;
    static const QRegularExpression money(QStringLiteral("PRICE|SUMM|DEBET|KREDIT"), QRegularExpression::CaseInsensitiveOption);
    return money.match(F->FieldName()).hasMatch();
}

// "215,50", "5 172,00", "-1 000,0001" or blank.
bool IsMoneyText(const QString& Text)
{
    static const QRegularExpression money(QStringLiteral("^-?\\d{1,3}([\\s\\x{00A0}]\\d{3})*,\\d{2,4}$"));
    return Text.trimmed().isEmpty() || money.match(Text.trimmed()).hasMatch();
}

// The faults of what a window shows.
QStringList TextFaults(QWidget* W)
{
    QStringList faults;
    // Spaces at the ends of a text are its margin, not a double space read between words.
    const auto doubled = [&faults](const QString& What, const QString& Text) {
        if (Text.trimmed().contains(QStringLiteral("  "))) faults << What + QStringLiteral(" с двойным пробелом: «") + Text + u'»';
    };
    const QString title = W->window()->windowTitle();
    if (title.trimmed().isEmpty())
        faults << QStringLiteral("окно без заголовка: ") + QString::fromLatin1(W->metaObject()->className()) + u' ' + W->objectName();
    if (title.trimmed().endsWith(u':')) faults << QStringLiteral("заголовок с пустым местом после двоеточия: «") + title + u'»';
    doubled(QStringLiteral("заголовок окна"), title);
    for (TznDBGrid* g : W->findChildren<TznDBGrid*>()) {
        if (!g->DataSet() || !g->DataSet()->Active()) continue;
        for (int i = 0; i < g->Columns().Count(); ++i) {
            TznColumn* c = g->Columns()[i];
            if (!c->Visible()) continue;
            const QString caption = c->DisplayCaption();
            if (QString(caption).remove(u'|').trimmed().isEmpty())
                faults << QStringLiteral("столбец ") + c->FieldName() + QStringLiteral(" без заголовка");
            for (const QString& level : c->Title.Levels().isEmpty() ? QStringList{c->DisplayCaption()} : c->Title.Levels())
                if (IsRawColumnName(level, c->FieldName())) faults << QStringLiteral("столбец с именем поля: ") + level;
            doubled(QStringLiteral("заголовок столбца"), c->DisplayCaption());
            if (!IsMoneyField(c->Field()) || !g->model()) continue;
            for (int r = 0; r < std::min(g->model()->rowCount(), 30); ++r) {
                const QString text = g->model()->index(r, i).data(Qt::DisplayRole).toString();
                if (!IsMoneyText(text)) {
                    faults << QStringLiteral("деньги не в денежном виде: ") + c->FieldName() + QStringLiteral(" «") + text + u'»';
                    break;
                }
            }
        }
    }
    // The lists of other views: their headers.
    for (QHeaderView* h : W->findChildren<QHeaderView*>()) {
        if (qobject_cast<TznDBGrid*>(h->parentWidget()) || !h->model() || h->isHidden()) continue;
        for (int s = 0; s < h->count(); ++s) {
            const QString text = h->model()->headerData(s, h->orientation()).toString();
            if (h->orientation() == Qt::Horizontal && IsRawColumnName(text, QString()))
                faults << QStringLiteral("столбец с именем поля: ") + text;
            doubled(QStringLiteral("заголовок столбца"), text);
        }
    }
    for (QWidget* c : W->findChildren<QWidget*>()) {
        if (!c->isVisibleTo(W)) continue;
        if (auto* l = qobject_cast<QLabel*>(c)) {
            if (l->textFormat() != Qt::RichText && !Qt::mightBeRichText(l->text())) doubled(QStringLiteral("надпись"), l->text());
        } else if (auto* b = qobject_cast<QAbstractButton*>(c)) {
            doubled(QStringLiteral("кнопка"), b->text());
        } else if (auto* box = qobject_cast<QGroupBox*>(c)) {
            doubled(QStringLiteral("рамка"), box->title());
        } else if (auto* tabs = qobject_cast<QTabWidget*>(c)) {
            for (int t = 0; t < tabs->count(); ++t) doubled(QStringLiteral("вкладка"), tabs->tabText(t));
        }
    }
    return faults;
}

// The windows of their own that come up (dialogs, questions, messages): a title that is there
// and fits the frame the window manager gives it, its buttons beside it.
class TTitleWatch : public QObject {
public:
    TTitleWatch() { qApp->installEventFilter(this); }
    ~TTitleWatch() override { qApp->removeEventFilter(this); }
    QStringList Faults;
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() != QEvent::Show) return false;
        auto* w = qobject_cast<QWidget*>(Watched);
        if (!HasOwnTitleBar(w)) return false;
        // After its own show handler (a window may take its title or size there).
        QPointer<QWidget> p(w);
        QTimer::singleShot(0, this, [this, p] {
            if (!p || !p->isVisible()) return;
            const QString title = p->windowTitle();
            const QString what = QString::fromLatin1(p->metaObject()->className()) + QStringLiteral(" «") + title + u'»';
            if (title.trimmed().isEmpty()) Faults << what + QStringLiteral(": окно без заголовка");
            if (title.contains(QStringLiteral("  "))) Faults << what + QStringLiteral(": двойной пробел в заголовке");
            if (title.trimmed().endsWith(u':')) Faults << what + QStringLiteral(": пусто после двоеточия");
            QFont bold = QApplication::font();
            bold.setBold(true);
            if (QFontMetrics(bold).horizontalAdvance(title) + kTitleButtons > p->frameGeometry().width())
                Faults << what + QStringLiteral(": заголовок не помещается в окне шириной %1").arg(p->frameGeometry().width());
        });
        return false;
    }
};

}  // namespace

TEST_F(DemoWalkTest, EveryWindowOfTheMenuShowsCaptionsMoneyAndTextsAsStaffReadThem)
{
    TTitleWatch titles;
    QStringList faults;
    for (const TMainActionDef& d : MainActionDefs()) {
        QAction* a = main->Action(d.Name);
        if (!a->isVisible() || kNotRun.contains(d.Name) || d.Menu == QStringLiteral("Окна")) continue;
        const QString caption = d.Menu + QStringLiteral(" → ") + d.Caption;
        const QSet<QWidget*> before = OpenWindows(main);
        {
            TWalkWatcher watch;
            Run(watch, [&] { a->trigger(); });
        }
        for (QWidget* w : OpenWindows(main)) {
            // A notice without a frame (the line of alerts waiting) has no title to read.
            if (before.contains(w) || (w->windowFlags() & Qt::FramelessWindowHint)) continue;
            // A list that waits for "Открыть" is read as the user reads it.
            bool empty = true;
            for (TznDBGrid* g : w->findChildren<TznDBGrid*>())
                if (g->DataSet() && g->DataSet()->Active()) empty = false;
            if (empty)
                for (QAction* open : w->findChildren<QAction*>(QStringLiteral("ActionOpen")))
                    if (open->isEnabled()) {
                        TWalkWatcher watch;
                        Run(watch, [&] { open->trigger(); });
                        break;
                    }
            EXPECT_TRUE(demotest::WaitFor([] { return TDBThread::RunsInProgress() == 0; })) << caption.toStdString();
            QCoreApplication::processEvents();
            for (const QString& f : TextFaults(w)) faults << caption + QStringLiteral(": ") + f;
        }
        CloseNewWindows(main, {});
    }
    for (const QString& f : titles.Faults) faults << f;
    faults.removeDuplicates();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}
