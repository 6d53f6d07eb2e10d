// Around the organisations window: the account picker, the organisations
// chooser of the lookups, yes/no columns, the curator box, the automation
// dialogs that store per-organisation values, the scripts of "org_scripts"
// (only names inside the scripts folder run) and the questionnaire.
#include "refbooks/gui/tests/RefWindowTest.h"

#include "datamodule/OrgLookups.h"
#include "gridviews/GridSaver.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/OrgsForms.h"
#include "refbooks/gui/OrgsTools.h"
#include "refbooks/gui/RefbooksForms.h"
#include "scripting/MyFastScript.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

// Runs the tools around the organisations list on one shared database: a storage without accounts,
// a counterparty with two accounts, and a disabled storage. Dialogs are modal, so each answer is
// queued with OnNextModal before the call that opens the dialog; the outcome is then read from the
// return value, from g_alerts and from the stored rows. Changes stay in the database between
// tests. The script settings and the script search path reach beyond one test, so the last test
// clears or restores them at its end.
class OrgsToolsTest : public RefWindowTestBase {
public:
    static void SetUpTestSuite() {
        RefWindowTestBase::SetUpTestSuite();
        Exec(QStringLiteral("insert into banks (id, name, bik, corr_account) values (851, 'Банк А', '044500001', '30101810000000000001')"));
        // main_nds_type is 2 here and 1 on the next row, so the list test sees both texts, "Без
        // НДС" and "С НДС".
        Exec(QStringLiteral("insert into orgs (id, name, inn, is_storage, main_nds_type) values (1101, 'Склад Т', '7701999001', 1, 2)"));
        Exec(QStringLiteral("insert into orgs (id, name, inn, is_in_orgs, main_nds_type) values (1102, 'Поставщик Т', '7701999002', 1, 1)"));
        // A storage that is also disabled: it passes the filter by kind and is dropped only by the
        // filter on disabled rows.
        Exec(QStringLiteral("insert into orgs (id, name, is_storage, isdisabled) values (1103, 'Закрытый склад Т', 1, 1)"));
        Exec(QStringLiteral("insert into orgs_accounts (id, id_orgs, account, id_banks) values (1201, 1102, '40702810000000000001', 851)"));
        Exec(QStringLiteral("insert into orgs_accounts (id, id_orgs, account, id_banks) values (1202, 1102, '40702810000000000002', 851)"));
        static bool registered = false;
        if (!registered) {
            registered = true;
            RegisterRefbooksForms();
        }
    }
};

// Shows the three results a caller must tell apart: the ID of the chosen account, 0 for "no
// account", and the ID passed in when the dialog is cancelled.
TEST_F(OrgsToolsTest, AccountPickerReturnsChosenNoneOrCurrent) {
    // "Принять" on an organisation without accounts keeps the picker open.
    bool stayed = false;
    OnNextModal([&](QWidget* w) {
        auto* f = dynamic_cast<TGetOrgAccountForm*>(w);
        ASSERT_NE(f, nullptr);
        // The organisation comes from the caller and cannot be changed in the picker.
        EXPECT_FALSE(f->EditOrg->isEnabled());
        f->BtnOk->click();
        stayed = f->isVisible();
        f->BtnCancel->click();
    });
    // 77 is no seeded account, so getting it back shows that cancelling returns the argument
    // unchanged, without looking it up.
    EXPECT_EQ(SelectOrgAccount(77, 1101), 77);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Таблица счетов пуста")));
    // The current account is found; "Принять" takes the row, "Без выбора" gives 0.
    int64_t shownCurrent = 0;
    OnNextModal([&](QWidget* w) {
        auto* f = dynamic_cast<TGetOrgAccountForm*>(w);
        // Read before any click, to see where the picker placed itself: 1202 is the second account
        // seeded, not the first.
        shownCurrent = f->CurrentAccountID();
        EXPECT_EQ(f->Table()->RecordCount(), 2);
        EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("BIK_BANK"))->AsString(), QStringLiteral("044500001"));
        f->BtnOk->click();
    });
    EXPECT_EQ(SelectOrgAccount(1202, 1102), 1202);
    EXPECT_EQ(shownCurrent, 1202);
    OnNextModal([](QWidget* w) { dynamic_cast<TGetOrgAccountForm*>(w)->BtnNoChoice->click(); });
    // The same current account as above, yet the result is 0, which a caller can store as "none";
    // cancelling would have given 1202.
    EXPECT_EQ(SelectOrgAccount(1202, 1102), 0);
}

TEST_F(OrgsToolsTest, ChooserOpensTheListFilteredByKind) {
    EXPECT_EQ(OrgKindFilterAction(atStorage), QStringLiteral("FilterIsStorage"));
    EXPECT_EQ(OrgKindFilterAction(atParentOrg), QStringLiteral("FilterIsParentOrg"));
    // A kind without a filter of its own gives an empty name, so no menu action is to be checked.
    EXPECT_EQ(OrgKindFilterAction(atNone), QString());
    ASSERT_TRUE(SelectOrgHandler());
    QStringList ids;
    QString title;
    OnNextModal([&](QWidget* w) {
        auto* f = qobject_cast<tK5RefOrgsForm*>(w);
        ASSERT_NE(f, nullptr);
        title = f->windowTitle();
        // The list may still be reading when the dialog appears, so its rows are walked only after
        // the first read has ended.
        ASSERT_TRUE(WaitFor([&] { return f->ReadCount() > 0 && !f->IsOpening(); }, 3000));
        // Active storages only: both default actions are checked.
        EXPECT_TRUE(f->FindFilterMenuItem(QStringLiteral("FilterIsStorage"))->isChecked());
        EXPECT_TRUE(f->FindFilterMenuItem(QStringLiteral("FilterIsDisabledNot"))->isChecked());
        for (f->Table()->First(); !f->Table()->Eof(); f->Table()->Next()) ids << FieldOf(f, "ID");
        // The walk above leaves the table at its end; the select action takes the current row, so
        // 1101 has to be found again first.
        f->Table()->Locate(QStringLiteral("ID"), Variant("1101"));
        f->ActionSelect->trigger();
    }, "tK5RefOrgsForm");
    TSelectOrgRequest r;
    r.Kind = atStorage;
    EXPECT_EQ(SelectOrg(r), 1101);
    EXPECT_EQ(title, QStringLiteral("Поиск контрагента"));
    EXPECT_TRUE(ids.contains(QStringLiteral("1101")));
    // 1102 is missing because it is not a storage, 1103 because it is disabled: each of the two
    // checked actions removes one row.
    EXPECT_FALSE(ids.contains(QStringLiteral("1102")));
    EXPECT_FALSE(ids.contains(QStringLiteral("1103")));
    // An INN given fills the INN filter; cancelling gives 0.
    QString inn;
    OnNextModal([&](QWidget* w) {
        auto* f = qobject_cast<tK5RefOrgsForm*>(w);
        inn = f->EditINN->text();
        f->ActionCancel->trigger();
    }, "tK5RefOrgsForm");
    r.Kind = atInOrg;
    // The blanks around the INN are dropped before it reaches the filter box.
    r.CurrINN = QStringLiteral(" 7701999002 ");
    // Cancelling returns 0 here, unlike the account picker, which hands back the ID it was given.
    EXPECT_EQ(SelectOrg(r), 0);
    EXPECT_EQ(inn, QStringLiteral("7701999002"));
}

TEST_F(OrgsToolsTest, ListFlagsVatTypeCuratorAndAccountLayout) {
    auto* f = OpenWindow<tK5RefOrgsForm>("tK5RefOrgsForm");
    QPointer<QWidget> guard(f);
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant("1101")));
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("IS_STORAGE"))->DisplayText(), QStringLiteral("V"));
    // A flag that is not set shows as an empty cell, not as 0; is_in_orgs was left out when 1101
    // was inserted.
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("IS_IN_ORGS"))->DisplayText(), QString());
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("MAIN_NDS_TYPE"))->DisplayText(), QStringLiteral("Без НДС"));
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant("1102")));
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("IS_IN_ORGS"))->DisplayText(), QStringLiteral("V"));
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("MAIN_NDS_TYPE"))->DisplayText(), QStringLiteral("С НДС"));
    EXPECT_TRUE(f->GridDetail->Saver()->SectionName().endsWith(QStringLiteral(".Grid_ACC.org_account")));
    // Without administrator rights the automation items are shown but disabled;
    // the dialogs of libraries not built in stay hidden.
    ASSERT_EQ(f->AutomationItems.size(), 8);
    int visible = 0;
    for (QAction* a : f->AutomationItems) {
        EXPECT_FALSE(a->isEnabled());
        // A visible action adds 1. Three of the eight are shown, and the loop checks that not one
        // of the eight is enabled.
        visible += a->isVisible();
    }
    EXPECT_EQ(visible, 3);
    // No scripts configured: "Скрипты" is disabled.
    EXPECT_FALSE(f->BtnScripts->isEnabled());

    // The curator box mirrors IS_CURATOR.
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant("1102")));
    // The window has two grids and its actions serve the focused one; with the focus here the
    // organisation is edited, not an account.
    f->Grid->setFocus();
    OnNextModal([](QWidget* w) {
        auto* card = qobject_cast<TEditOrgsForm*>(w);
        auto* box = qobject_cast<QCheckBox*>(card->Control(QStringLiteral("IS_CURATOR")));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Куратор"));
        EXPECT_FALSE(box->isChecked());
        box->setChecked(true);
        card->accept();
    }, "TEditOrgsForm");
    f->ActionUpdate->trigger();
    EXPECT_EQ(One(QStringLiteral("select is_curator from orgs where id = 1102")).ToInt(), 1);
    f->close();
}

TEST_F(OrgsToolsTest, AutomationDialogsStoreTheirValues) {
    // Shipping block: the box cleared stores "1", ticked again deletes it.
    for (bool allowed : {false, true}) {
        bool wasTicked = false;
        OnNextModal([&](QWidget* w) {
            auto* box = w->findChild<QCheckBox*>(QStringLiteral("CheckAllowed"));
            wasTicked = box->isChecked();
            box->setChecked(allowed);
            static_cast<QDialog*>(w)->accept();
        });
        EXPECT_TRUE(EditFilterShippingToOrg(1102));
        EXPECT_EQ(wasTicked, !allowed);
        EXPECT_EQ(One(QStringLiteral("select count(*) from orgs_adv where id_orgs = 1102 and name = 'FILTERSHIPPINGBLOCKED' "
                                     "and fvalue = '1'")).ToInt(), allowed ? 0 : 1);
    }
    OnNextModal([](QWidget* w) {
        w->findChild<QLineEdit*>(QStringLiteral("EditFilter"))->setText(QStringLiteral(" 3;5 "));
        static_cast<QDialog*>(w)->accept();
    });
    EXPECT_TRUE(EditFilterFinanceOsn(1102));
    // " 3;5 " was typed; the outer blanks are removed and the list itself is stored as it stands.
    EXPECT_EQ(One(QStringLiteral("select fvalue from orgs_adv where id_orgs = 1102 and name = 'FILTERFINANCEOSN'")).ToString(),
              QStringLiteral("3;5"));
    // Request export: empty texts become null, the others are stored; the secret stays.
    Exec(QStringLiteral("update orgs set mdlp_client_secret = 'keep', export_out_preq_email = 'a@b.c' where id = 1102"));
    OnNextModal([](QWidget* w) {
        EXPECT_EQ(w->findChild<QLineEdit*>(QStringLiteral("EditEmail"))->text(), QStringLiteral("a@b.c"));
        w->findChild<QLineEdit*>(QStringLiteral("EditFileName"))->setText(QStringLiteral("preq.pas"));
        w->findChild<QLineEdit*>(QStringLiteral("EditEmail"))->clear();
        static_cast<QDialog*>(w)->accept();
    });
    EXPECT_TRUE(EditExportOutPreqOrgParams(1102));
    EXPECT_EQ(One(QStringLiteral("select export_out_preq_filename from orgs where id = 1102")).ToString(), QStringLiteral("preq.pas"));
    // The cleared text must arrive as null, not as an empty string.
    EXPECT_TRUE(One(QStringLiteral("select export_out_preq_email from orgs where id = 1102")).IsNull());
    EXPECT_EQ(One(QStringLiteral("select mdlp_client_secret from orgs where id = 1102")).ToString(), QStringLiteral("keep"));
}

TEST_F(OrgsToolsTest, ScriptsRunOnlyFromTheScriptsFolder) {
    struct Case { const char* Name; bool Safe; };
    // Accepted are relative names, also in quotes or in a subfolder. Refused are absolute paths,
    // drive letters, server shares, an empty name and anything that climbs out: "sub\..\..\x.pas"
    // goes one level down and two up.
    for (const Case& c : {Case{"org.pas", true}, Case{"'sub/org.pas'", true}, Case{"/etc/passwd", false},
                          Case{"../org.pas", false}, Case{"sub\\..\\..\\x.pas", false}, Case{"C:\\x.pas", false},
                          Case{"\\\\server\\x.pas", false}, Case{"", false}})
        EXPECT_EQ(IsSafeScriptName(QString::fromLatin1(c.Name)), c.Safe) << c.Name;

    const QString folder = m_dir.filePath(QStringLiteral("scripts")) + u'/';
    QDir().mkpath(folder);
    // The search path and the error handler are global, so the old path is kept here and both are
    // reset at the end of the test.
    const QString oldPath = ScriptSearchPath();
    // Collects script errors as "header|text" in g_alerts, where the checks below look for them.
    SetScriptErrorHintHandler([](const QString& Msg, const QString& Header) { g_alerts << Header + u'|' + Msg; });
    SetScriptSearchPath(folder);
    // The file closes when the lambda ends, so its text is on disk before a script is run.
    auto write = [&](const char* name, const char* text) {
        QFile f(folder + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // The script fails at run time unless it is given the organisation.
    write("org_ok.pas", "var x: Integer;\nbegin\n  x := 0;\n  if ID <> 1102 then x := 1 div x;\nend.\n");
    write("org_bad.pas", "begin\n  this does not compile\nend.\n");
    EXPECT_TRUE(RunOrgScript(QStringLiteral("org_ok.pas"), QStringLiteral("Проверка"), 1102)) << g_alerts.join(u'\n').toStdString();
    g_alerts.clear();
    EXPECT_FALSE(RunOrgScript(QStringLiteral("org_ok.pas"), QStringLiteral("Проверка"), 1101));
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Ошибка при выполнении скрипта"))) << g_alerts.join(u'\n').toStdString();
    g_alerts.clear();
    EXPECT_FALSE(RunOrgScript(QStringLiteral("org_bad.pas"), QStringLiteral("Плохой"), 1102));
    EXPECT_FALSE(g_alerts.isEmpty());
    g_alerts.clear();
    // The very script that ran by its bare name is refused by its full path, although it lies in
    // the folder. The single alert is the refusal.
    EXPECT_FALSE(RunOrgScript(folder + QStringLiteral("org_ok.pas"), QStringLiteral("Абсолютный"), 1102));
    EXPECT_EQ(g_alerts.size(), 1);

    // The window's drop-down comes from "org_scripts"; a chosen item becomes the default.
    dm->Ini()->WriteString(QStringLiteral("org_scripts"), QStringLiteral("Проверка"), QStringLiteral("'org_ok.pas' // Ctrl+F9"));
    auto* f = OpenWindow<tK5RefOrgsForm>("tK5RefOrgsForm");
    EXPECT_TRUE(f->BtnScripts->isEnabled());
    QAction* item = nullptr;
    for (QAction* a : f->PMScripts->actions())
        if (a->text().compare(QStringLiteral("Проверка"), Qt::CaseInsensitive) == 0) item = a;  // the store upper-cases keys
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+F9")));
    // The menu item runs for the current row. On 1101 the script would fail, so the empty alert
    // list below also shows that the row's ID was passed on.
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant("1102")));
    g_alerts.clear();
    item->trigger();
    EXPECT_TRUE(g_alerts.isEmpty()) << g_alerts.join(u'\n').toStdString();
    EXPECT_EQ(f->PMScripts->defaultAction(), item);
    f->close();
    QApplication::processEvents();
    // The window keeps the default script as a number under this key; the fallback -1 would mean
    // that closing stored nothing.
    EXPECT_EQ(m_ini->ReadInteger(QStringLiteral("tK5RefOrgsForm"), QStringLiteral("defaultPMScriptsIndex"), -1), 1);
    dm->Ini()->EraseSection(QStringLiteral("org_scripts"));

    // The questionnaire needs its setting.
    g_alerts.clear();
    // With no script configured the call has to end in the alert rather than do nothing.
    RunOrgQuestionnaire(nullptr, 1102, false);
    EXPECT_TRUE(g_alerts.join(u'\n').contains(
        QStringLiteral("Необходимо настроить скрипты  работы с анкетой, обратитесь в техподдержку")));
    dm->Ini()->SetOrgsAnketaScript(QStringLiteral("org_ok.pas"));
    g_alerts.clear();
    // The configured script fails for any organisation but 1102, so a run without alerts shows
    // that the questionnaire passes the ID as well.
    RunOrgQuestionnaire(nullptr, 1102, false);
    EXPECT_TRUE(g_alerts.isEmpty()) << g_alerts.join(u'\n').toStdString();
    dm->Ini()->SetOrgsAnketaScript(QString());
    SetScriptSearchPath(oldPath);
    SetScriptErrorHintHandler({});
}
