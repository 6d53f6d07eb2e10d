// "Отчеты → Услуги - журнал" on the demo club, as the merchandiser: the
// classes from yesterday on with their participants (one on a member's year
// contract, two paying directly), the evening class whose participant's
// payment is joined cannot be cancelled, tomorrow's personal training is
// cancelled and leaves the list of active events.
#include "club/gui/ServiceJobJournalForm.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/gui/SmallComponents.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "docs_common/EmptyDateEdit.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTemporaryDir>
#include <memory>

namespace {
using namespace demotest;

class MenuServiceJournalTest : public TDemoMenuTest {
protected:
    // The club is the club manager's.
    QString User() const override { return QStringLiteral("Менеджер клуба"); }
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoClub(DB());
    }
};
}  // namespace

TEST_F(MenuServiceJournalTest, TodaysClassesTheirParticipantsAndACancel) {
    QAction* a = Main->Action(QStringLiteral("ActionServiceJobJournal"));
    ASSERT_TRUE(a && a->isVisible() && a->isEnabled());
    auto* w = dynamic_cast<TServiceJobJournalForm*>(Main->ExecuteAction(QStringLiteral("ActionServiceJobJournal")));
    ASSERT_NE(w, nullptr);
    QStringList questions;
    w->Confirm = [&](const QString& Q) {
        questions << Q;
        return true;
    };
    w->EditMindate->SetValue(QDateToDateTime(QDate::currentDate().addDays(-1)));
    w->ActionRefresh->trigger();
    ASSERT_TRUE(WaitFor([&] { return !w->IsOpening() && w->IsOpened(); }));
    // Active only: yesterday's class, today's two and tomorrow's training.
    EXPECT_EQ(w->Table()->RecordCount(), 4);
    EXPECT_EQ(w->CurrentID(), 9783);
    ASSERT_TRUE(w->Table()->Locate(QStringLiteral("ID"), Variant(9781)));
    ASSERT_TRUE(w->CDSClients->Active());
    EXPECT_EQ(w->CDSClients->RecordCount(), 3);
    EXPECT_EQ(w->LabSummaryCl->Value(), 1000 + 1200 + 1200);

    ASSERT_TRUE(w->Table()->Locate(QStringLiteral("ID"), Variant(9782)));
    w->ActionDisable->trigger();
    EXPECT_EQ(alerts.value(0), QStringLiteral("Ошибка|У участников мероприятия есть привязанные оплаты: сначала снимите привязки"));
    EXPECT_EQ(DM()->Statements().QueryValue(QStringLiteral("select count(*) from service_job_journal where id = 9782 and cancelled_dt is null")).ToInt(), 1);

    ASSERT_TRUE(w->Table()->Locate(QStringLiteral("ID"), Variant(9783)));
    w->ActionDisable->trigger();
    ASSERT_TRUE(WaitFor([&] { return !w->IsOpening() && w->IsOpened(); }));
    EXPECT_EQ(questions, (QStringList{QStringLiteral("Отменить данное мероприятие?"), QStringLiteral("Отменить данное мероприятие?")}));
    EXPECT_EQ(w->Table()->RecordCount(), 3);
    EXPECT_FALSE(w->Table()->Locate(QStringLiteral("ID"), Variant(9783)));
}
