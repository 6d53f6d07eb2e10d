// Справочники on the demo club, as the merchandiser: "Исполнители" adds a
// performer with a rank and the curator box, who is then offered among the
// curators; "Клиенты клуба" → "Изменить" on a member loads a photo from the
// club's fixtures, saves it and finds it again on reopening; the members
// directory shows the member's photo, opens the member's contracts,
// services, visits, money card and contacts, and follows a scanned card.
#include "club/ClubRefElements.h"
#include "club/gui/ClubRefForms.h"
#include "club/gui/ContactsForm.h"
#include "club/gui/ContractsOutForm.h"
#include "club/gui/MoneyOrgCardForm.h"
#include "club/gui/ServiceJobJournalForm.h"
#include "club/gui/VisitJournalForm.h"
#include "core/gui/Prompts.h"
#include "docs_common/EmptyDateEdit.h"
#include "club/gui/ServiceJobsForms.h"
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "settings/MyDBIniFile.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElements.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/RefForm.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace {
using namespace demotest;


// Drives the club directories through the main window's menu actions and checks both what the
// forms show and what reaches the database. A test opens a directory with Open, puts its table on
// a demo row by ID, triggers an action and lets a handler registered through OnModal fill the
// dialog. The demo shop and club are filled once for the suite, so the IDs and record counts in
// the tests are those of that data. Value reads stored rows by SQL, while NewWindow and AllRowsOf
// serve the test that follows a member into other windows.
class MenuClubTest : public TDemoMenuTest {
protected:
    // The club is the club manager's.
    QString User() const override { return QStringLiteral("Менеджер клуба"); }
    // This static hides the one of the base fixture, so it has to call DbTest's itself before
    // filling anything. The test framework runs it once, ahead of the suite's first test.
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoClub(DB());
    }
    // EXPECT is used because ASSERT cannot return from a function with a result. A null form
    // therefore comes back to the caller, who must check it. After a timeout of the wait the form
    // is still returned, with the failure recorded under the action's name.
    Tk5RefForm* Open(const char* Action) {
        QAction* a = Main->Action(QString::fromLatin1(Action));
        EXPECT_TRUE(a && a->isVisible() && a->isEnabled()) << Action;
        auto* f = qobject_cast<Tk5RefForm*>(Main->ExecuteAction(QString::fromLatin1(Action)));
        EXPECT_NE(f, nullptr) << Action;
        if (f) EXPECT_TRUE(WaitFor([&] { return f->ReadCount() > 0 && !f->IsOpening(); })) << Action;
        return f;
    }
    // Queries the database rather than a form's table, so a check through it shows what was really
    // stored, not what the form still holds in memory.
    static Variant Value(const QString& Sql) { return DM()->Statements().QueryValue(Sql, {}); }
};
}  // namespace

TEST_F(MenuClubTest, PerformerWithRankBecomesACurator) {
    // These directories need just two rows or more and a visible "add" action; the action's name
    // is streamed so that a failure tells which of the three it was.
    for (const char* a : {"ActionRefManagers", "ActionRefRanks", "ActionRefContactTypes"}) {
        Tk5RefForm* f = Open(a);
        ASSERT_NE(f, nullptr);
        EXPECT_GE(f->Table()->RecordCount(), 2) << a;
        EXPECT_TRUE(f->ActionAdd->isVisible()) << a;
    }
    Tk5RefForm* perf = Open("ActionRefPerformers");
    ASSERT_NE(perf, nullptr);
    EXPECT_EQ(perf->Table()->RecordCount(), 2);
    // The handler is registered before the action is triggered, because the dialog is filled and
    // accepted from inside that trigger. The checks after it can then read the list without
    // waiting.
    OnModal<TRefEditForm>([](TRefEditForm* d) {
        qobject_cast<QLineEdit*>(d->Control(QStringLiteral("NAME")))->setText(QStringLiteral("Новикова Дарья (тренер)"));
        GetElement(d->Control(QStringLiteral("ID_RANKS")))->SetID(QStringLiteral("1"));
        qobject_cast<QCheckBox*>(d->Control(QStringLiteral("IS_CURATOR")))->setChecked(true);
        Shot(d, QStringLiteral("club_performer_editor.png"));
        d->accept();
    });
    perf->ActionAdd->trigger();
    // Two performers became three. The field checks that follow read the current row without
    // locating it, so they also require the list to stand on the new performer.
    EXPECT_EQ(perf->Table()->RecordCount(), 3) << alerts.join(u'\n').toStdString();
    EXPECT_EQ(perf->Table()->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Новикова Дарья (тренер)"));
    // The dialog was given the rank as ID 1; the list must show that rank by its name.
    EXPECT_EQ(perf->Table()->FieldByName(QStringLiteral("NAME_RANK"))->AsString(), QStringLiteral("Инструктор"));
    EXPECT_EQ(perf->Table()->FieldByName(QStringLiteral("IS_CURATOR"))->DisplayText(), QStringLiteral("V"));
    Shot(perf, QStringLiteral("club_performers.png"));
    const QString id = perf->GetID();
    // The curators' choice offers the new performer.
    tk5RefElementCurators curators;
    // The list of curators is a new object created after the save, and the performer must be found
    // in it both by ID and by name.
    EXPECT_TRUE(curators.IsValidID(id));
    EXPECT_TRUE(curators.Locate(QStringLiteral("NAME"), Variant(QStringLiteral("Новикова Дарья (тренер)"))));
}

TEST_F(MenuClubTest, MemberPhotoLoadedSavedAndShownAgain) {
    Tk5RefForm* members = Open("ActionRefClubMans");
    ASSERT_NE(members, nullptr);
    // The six members of the club beside the shop's own buyers.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from orgs where is_out_orgs = 1 and id between 9721 and 9726")).ToInt(), 6);
    // A lower bound, as the directory may list the shop's buyers together with the six members.
    EXPECT_GE(members->Table()->RecordCount(), 6);
    ASSERT_TRUE(members->Table()->Locate(QStringLiteral("ID"), Variant(9724)));
    members->SetID(QStringLiteral("9724"));
    const QString photo = QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/club/tests/fixtures/member.png");
    OnModal<TEditClubmansForm>([&](TEditClubmansForm* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Член клуба:"));
        EXPECT_EQ(d->Line("NAME")->text(), QStringLiteral("Григорьев Денис Олегович"));
        // The member has to start without a picture, otherwise the same check after the click
        // would prove nothing about loading.
        EXPECT_FALSE(d->HasPicture());
        // Replaces the file choice with a fixed path, so the click on the button needs no file
        // dialog. The lambda refers to the local path, which outlives the dialog.
        d->ChooseOpenFile = [&](QWidget*, const QString&) { return photo; };
        d->ToolButton1->click();
        EXPECT_TRUE(d->HasPicture());
        d->accept();
    });
    members->ActionUpdate->trigger();
    // Three columns are joined into one value to be checked at once: packed_type 2, is_main 1 and
    // the file name, which is stored without its directory.
    EXPECT_EQ(Value(QStringLiteral("select packed_type||'/'||is_main||'/'||filename from orgs_images where id_orgs = 9724"))
                  .ToString(),
              QStringLiteral("2/1/member.png"))
        << alerts.join(u'\n').toStdString();
    // Stays false unless the second dialog really opens and shows the picture, so a handler that
    // never ran fails the test too. That dialog is rejected, since it is there just to look.
    bool shown = false;
    OnModal<TEditClubmansForm>([&](TEditClubmansForm* d) {
        shown = d->HasPicture() && d->LabImageCaption->text().isEmpty();
        Shot(d, QStringLiteral("club_member_card.png"));
        d->reject();
    });
    members->ActionUpdate->trigger();
    EXPECT_TRUE(shown);
    Shot(members, QStringLiteral("club_members.png"));
}

TEST_F(MenuClubTest, ServicesGetATuesdayTemplateForGeneration) {
    Tk5RefForm* jobTypes = Open("ActionRefServiceJobTypes");
    ASSERT_NE(jobTypes, nullptr);
    EXPECT_EQ(jobTypes->Table()->RecordCount(), 2);
    auto* services = qobject_cast<tK5RefServiceJobsForm*>(Open("ActionRefServiceJobs"));
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(services->Table()->RecordCount(), 3);
    ASSERT_TRUE(services->Table()->Locate(QStringLiteral("ID"), Variant(9741)));
    services->SetID(QStringLiteral("9741"));
    // The detail table must have loaded the service's two templates before one is added, because
    // the later wait for three rows counts from them.
    ASSERT_TRUE(WaitFor([&] { return services->TableDetail()->Active() && services->TableDetail()->RecordCount() == 2; }));
    OnModal<TEditServiceJobTmplForm>([](TEditServiceJobTmplForm* d) {
        qobject_cast<QComboBox*>(d->Control(QStringLiteral("WEEK_DAY")))->setCurrentIndex(2);
        d->EditStartTime->setTime(QTime(10, 0));
        qobject_cast<QCheckBox*>(d->Control(QStringLiteral("AUTO_JOURNAL")))->setChecked(true);
        Shot(d, QStringLiteral("club_template_editor.png"));
        d->accept();
    });
    // Focus goes to the detail grid first, so that the form's shared "add" action opens the
    // template editor instead of the editor of a service. The short wait lets the focus events be
    // handled.
    services->GridDetail->setFocus();
    QTest::qWait(20);
    services->ActionAdd->trigger();
    ASSERT_TRUE(WaitFor([&] { return services->TableDetail()->RecordCount() == 3; })) << alerts.join(u'\n').toStdString();
    // Index 2 of the weekday box is stored as week_day 2. The duration of 60 is not entered in the
    // handler above, so this also checks a value that the program supplies.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from service_job_tmpl where id_service_jobs = 9741 and week_day = 2 "
                                   "and time_start = '10:00' and duration = 60 and auto_journal = 1"))
                  .ToInt(),
              1);
    Shot(services, QStringLiteral("club_services.png"));
}

namespace {
// The newest window of class W among the application's widgets, once it is there.
template <class W>
W* NewWindow(const QSet<QWidget*>& Before) {
    W* found = nullptr;
    // Polls until a widget of the class appears that is missing from the earlier snapshot. A
    // window that already existed is not reported, and a timeout gives null.
    WaitFor([&] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* x = dynamic_cast<W*>(w); x && !Before.contains(w)) found = x;
        return found != nullptr;
    });
    return found;
}

// Take the snapshot right before the click that opens a window; one taken afterwards would already
// contain it.
QSet<QWidget*> Widgets() {
    const QWidgetList l = QApplication::allWidgets();
    return QSet<QWidget*>(l.begin(), l.end());
}

// Whether every row of the list has the member in the column (and there is a row).
bool AllRowsOf(TClientDataSet* T, const char* Column, int64_t ID) {
    // A closed or empty table, or a missing column, counts as a failure, so the answer is never
    // true for want of rows.
    if (!T || !T->Active() || T->IsEmpty()) return false;
    TField* f = T->FindField(QString::fromLatin1(Column));
    if (!f) return false;
    // Moves the table's cursor, leaving it at the end or on the first foreign row; a caller that
    // needs a current row must position it again.
    for (T->First(); !T->Eof(); T->Next())
        if (f->AsLargeInt() != ID) return false;
    return true;
}
}  // namespace

// The members directory as the club's hub: the photo of the member, the
// journals and the card opened on the member, and a scanned card.
TEST_F(MenuClubTest, MembersDirectoryOpensTheMembersJournals) {
    std::function<void(const QString&)> scanner;
    // Installed before the directory opens, to catch the callback it registers for scanned codes.
    // The filter by form class ignores other receivers. The installer is removed right after
    // opening, as it refers to a local variable.
    SetBarcodeReceiverInstaller([&scanner](QWidget* W, std::function<void(const QString&)> OnCode) {
        if (qobject_cast<tK5RefClubMansForm*>(W)) scanner = OnCode;
    });
    auto* members = qobject_cast<tK5RefClubMansForm*>(Open("ActionRefClubMans"));
    SetBarcodeReceiverInstaller({});
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(Main->Action(QStringLiteral("ActionRefClubMans"))->text(), QStringLiteral("Клиенты клуба"));
    // A directory that is its own window is resized directly; one embedded in another window is
    // resized through its parent widget.
    members->window() == members ? members->resize(1190, 640) : members->parentWidget()->resize(1190, 640);
    QTest::qWait(50);

    // The member with the photo.
    ASSERT_TRUE(members->Table()->Locate(QStringLiteral("ID"), Variant(9721)));
    EXPECT_FALSE(members->Photo().isNull());
    EXPECT_EQ(members->Photo().size(), QSize(120, 150));
    EXPECT_TRUE(members->LabImageCaption->text().isEmpty());
    EXPECT_FALSE(members->DBImage->pixmap().isNull());
    Shot(members, QStringLiteral("club_members_directory.png"));

    // "Договоры", "Услуги", "Посещения", "Взаиморасчеты" and "Контакты" on the member.
    QSet<QWidget*> before = Widgets();
    members->BtnContracts->click();
    auto* contracts = NewWindow<TContractsOutForm>(before);
    ASSERT_NE(contracts, nullptr);
    EXPECT_TRUE(WaitFor([&] { return !contracts->IsOpening() && contracts->IsOpened(); }));
    EXPECT_EQ(GetElement(contracts->EditOrg)->IDInt(), 9721);
    // Over every date (not from today, as the journal opens by itself) the journal lists the
    // member's contracts, his only.
    EXPECT_GT(contracts->Table()->RecordCount(), 0) << contracts->LabRecordCount->text().toStdString();
    EXPECT_TRUE(AllRowsOf(contracts->Table(), "ID_ORGS", 9721)) << alerts.join(u'\n').toStdString();

    before = Widgets();
    members->BtnServiceJobs->click();
    auto* services = NewWindow<TServiceJobJournalForm>(before);
    ASSERT_NE(services, nullptr);
    EXPECT_TRUE(WaitFor([&] { return !services->IsOpening() && services->IsOpened(); }));
    EXPECT_EQ(GetElement(services->EditOrg)->IDInt(), 9721);
    EXPECT_GT(services->Table()->RecordCount(), 0);

    before = Widgets();
    members->BtnVisitJournal->click();
    auto* visits = NewWindow<TVisitJournalForm>(before);
    ASSERT_NE(visits, nullptr);
    EXPECT_TRUE(WaitFor([&] { return !visits->IsOpening() && visits->IsOpened(); }));
    EXPECT_EQ(GetElement(visits->EditOrg)->IDInt(), 9721);

    before = Widgets();
    members->BtnCard->click();
    auto* card = NewWindow<TMoneyOrgCardForm>(before);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->OrgID(), 9721);

    before = Widgets();
    members->BtnContacts->click();
    auto* contacts = NewWindow<TContactsForm>(before);
    ASSERT_NE(contacts, nullptr);
    EXPECT_TRUE(WaitFor([&] { return !contacts->IsOpening() && contacts->IsOpened(); }));
    // Status index 0 and an empty start date show that the journal opens without narrowing the
    // member's contacts.
    EXPECT_EQ(contacts->EditStatus->currentIndex(), 0);
    EXPECT_TRUE(contacts->EditMindate->IsEmpty());
    EXPECT_TRUE(AllRowsOf(contacts->Table(), "ID_ORGS", 9721));
    QStringList automatic;
    for (contacts->Table()->First(); !contacts->Table()->Eof(); contacts->Table()->Next())
        if (!contacts->Table()->FieldByName(QStringLiteral("CODE"))->IsNull())
            automatic << contacts->Table()->FieldByName(QStringLiteral("CODE"))->AsString();
    // Sorted so that the row order does not matter. The order is that of text, which puts
    // DATESTART15 before DATESTART5, and EVERYMONTH stands twice for two rows.
    automatic.sort();
    EXPECT_EQ(automatic, (QStringList{QStringLiteral("DATEEND"), QStringLiteral("DATESTART15"), QStringLiteral("DATESTART5"),
                                      QStringLiteral("EVERYMONTH"), QStringLiteral("EVERYMONTH")}));

    // A scanned demo card moves the directory to its member.
    members->activateWindow();
    ASSERT_TRUE(scanner);
    alerts.clear();
    // Calls the caught callback directly in place of a scanner. The directory stood on 9721, so
    // the move to 9725 comes from the code.
    scanner(QStringLiteral("2000000000055"));
    EXPECT_EQ(members->CurrentMemberID(), 9725);
    EXPECT_TRUE(alerts.join(u'\n').contains(QStringLiteral("Найден: Дмитриева Светлана Петровна")))
        << alerts.join(u'\n').toStdString();
    EXPECT_EQ(members->LabImageCaption->text(), QStringLiteral("Нет фото"));
}

// "Анкета" of the members directory: without the setting the club's own
// text; a report questionnaire reaches the program's report manager, which
// looks for the group's printed forms.
TEST_F(MenuClubTest, QuestionnaireReportReachesTheReportManager) {
    auto* members = qobject_cast<tK5RefClubMansForm*>(Open("ActionRefClubMans"));
    ASSERT_NE(members, nullptr);
    ASSERT_TRUE(members->Table()->Locate(QStringLiteral("ID"), Variant(9721)));
    DM()->Ini()->SetOrgsAnketaScript(QString());
    members->BtnAnketa->click();
    // The whole list of alerts is compared, so an unexpected extra message fails the check as
    // well; hence the clearing before the second click.
    EXPECT_EQ(alerts, QStringList{QStringLiteral(" |Необходимо указать имя скрипта или печатной формы в настройках программы")});
    alerts.clear();
    DM()->Ini()->SetOrgsAnketaScript(QStringLiteral("Анкета.FR3"));
    members->BtnAnketa->click();
    // The setting is emptied before the check, so that the report name does not stay behind for
    // later tests.
    DM()->Ini()->SetOrgsAnketaScript(QString());
    EXPECT_EQ(alerts, QStringList{QStringLiteral(" |Нет вариантов печатных форм")});
}
