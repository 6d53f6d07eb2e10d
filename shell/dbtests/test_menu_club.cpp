// Справочники on the demo club, as the merchandiser: "Исполнители" adds a
// performer with a rank and the curator box, who is then offered among the
// curators; "Клиенты клуба" → "Изменить" on a member loads a photo from the
// club's fixtures, saves it and finds it again on reopening.
#include "club/ClubRefElements.h"
#include "club/gui/ClubRefForms.h"
#include "club/gui/ServiceJobsForms.h"
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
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
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace {
using namespace demotest;


class MenuClubTest : public TDemoMenuTest {
protected:
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoClub(DB());
    }
    Tk5RefForm* Open(const char* Action) {
        QAction* a = Main->Action(QString::fromLatin1(Action));
        EXPECT_TRUE(a && a->isVisible() && a->isEnabled()) << Action;
        auto* f = qobject_cast<Tk5RefForm*>(Main->ExecuteAction(QString::fromLatin1(Action)));
        EXPECT_NE(f, nullptr) << Action;
        if (f) EXPECT_TRUE(WaitFor([&] { return f->ReadCount() > 0 && !f->IsOpening(); })) << Action;
        return f;
    }
    static Variant Value(const QString& Sql) { return DM()->Statements().QueryValue(Sql, {}); }
};
}  // namespace

TEST_F(MenuClubTest, PerformerWithRankBecomesACurator) {
    for (const char* a : {"ActionRefManagers", "ActionRefRanks", "ActionRefContactTypes"}) {
        Tk5RefForm* f = Open(a);
        ASSERT_NE(f, nullptr);
        EXPECT_GE(f->Table()->RecordCount(), 2) << a;
        EXPECT_TRUE(f->ActionAdd->isVisible()) << a;
    }
    Tk5RefForm* perf = Open("ActionRefPerformers");
    ASSERT_NE(perf, nullptr);
    EXPECT_EQ(perf->Table()->RecordCount(), 2);
    OnModal<TRefEditForm>([](TRefEditForm* d) {
        qobject_cast<QLineEdit*>(d->Control(QStringLiteral("NAME")))->setText(QStringLiteral("Новикова Дарья (тренер)"));
        GetElement(d->Control(QStringLiteral("ID_RANKS")))->SetID(QStringLiteral("1"));
        qobject_cast<QCheckBox*>(d->Control(QStringLiteral("IS_CURATOR")))->setChecked(true);
        Shot(d, QStringLiteral("club_performer_editor.png"));
        d->accept();
    });
    perf->ActionAdd->trigger();
    EXPECT_EQ(perf->Table()->RecordCount(), 3) << alerts.join(u'\n').toStdString();
    EXPECT_EQ(perf->Table()->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Новикова Дарья (тренер)"));
    EXPECT_EQ(perf->Table()->FieldByName(QStringLiteral("NAME_RANK"))->AsString(), QStringLiteral("Инструктор"));
    EXPECT_EQ(perf->Table()->FieldByName(QStringLiteral("IS_CURATOR"))->DisplayText(), QStringLiteral("V"));
    Shot(perf, QStringLiteral("club_performers.png"));
    const QString id = perf->GetID();
    // The curators' choice offers the new performer.
    tk5RefElementCurators curators;
    EXPECT_TRUE(curators.IsValidID(id));
    EXPECT_TRUE(curators.Locate(QStringLiteral("NAME"), Variant(QStringLiteral("Новикова Дарья (тренер)"))));
}

TEST_F(MenuClubTest, MemberPhotoLoadedSavedAndShownAgain) {
    Tk5RefForm* members = Open("ActionRefClubMans");
    ASSERT_NE(members, nullptr);
    // The six members of the club beside the shop's own buyers.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from orgs where is_out_orgs = 1 and id between 9721 and 9726")).ToInt(), 6);
    EXPECT_GE(members->Table()->RecordCount(), 6);
    ASSERT_TRUE(members->Table()->Locate(QStringLiteral("ID"), Variant(9724)));
    members->SetID(QStringLiteral("9724"));
    const QString photo = QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/club/tests/fixtures/member.png");
    OnModal<TEditClubmansForm>([&](TEditClubmansForm* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Член клуба:"));
        EXPECT_EQ(d->Line("NAME")->text(), QStringLiteral("Григорьев Денис Олегович"));
        EXPECT_FALSE(d->HasPicture());
        d->ChooseOpenFile = [&](QWidget*, const QString&) { return photo; };
        d->ToolButton1->click();
        EXPECT_TRUE(d->HasPicture());
        d->accept();
    });
    members->ActionUpdate->trigger();
    EXPECT_EQ(Value(QStringLiteral("select packed_type||'/'||is_main||'/'||filename from orgs_images where id_orgs = 9724"))
                  .ToString(),
              QStringLiteral("2/1/member.png"))
        << alerts.join(u'\n').toStdString();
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
    ASSERT_TRUE(WaitFor([&] { return services->TableDetail()->Active() && services->TableDetail()->RecordCount() == 2; }));
    OnModal<TEditServiceJobTmplForm>([](TEditServiceJobTmplForm* d) {
        qobject_cast<QComboBox*>(d->Control(QStringLiteral("WEEK_DAY")))->setCurrentIndex(2);
        d->EditStartTime->setTime(QTime(10, 0));
        qobject_cast<QCheckBox*>(d->Control(QStringLiteral("AUTO_JOURNAL")))->setChecked(true);
        Shot(d, QStringLiteral("club_template_editor.png"));
        d->accept();
    });
    services->GridDetail->setFocus();
    QTest::qWait(20);
    services->ActionAdd->trigger();
    ASSERT_TRUE(WaitFor([&] { return services->TableDetail()->RecordCount() == 3; })) << alerts.join(u'\n').toStdString();
    EXPECT_EQ(Value(QStringLiteral("select count(*) from service_job_tmpl where id_service_jobs = 9741 and week_day = 2 "
                                   "and time_start = '10:00' and duration = 60 and auto_journal = 1"))
                  .ToInt(),
              1);
    Shot(services, QStringLiteral("club_services.png"));
}
