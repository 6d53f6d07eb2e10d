// The contacts journal on the demo club from the main menu, as the
// merchandiser: "Отчеты → Контакты" opened on the period of the member's
// year contract lists the reminders the contract planned, each beside the
// contract; "Копия" of one with "Закрыть старый" closes it with "[перенос]"
// and lists the copy made from it.
#include "club/gui/ContactEditForms.h"
#include "club/gui/ContactsForm.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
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
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

namespace {
using namespace demotest;
QString Utf8(const char* s) { return QString::fromUtf8(s); }

class MenuContactsTest : public TDemoMenuTest {
protected:
    // The club is the club manager's.
    QString User() const override { return QStringLiteral("Менеджер клуба"); }
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoClub(DB());
    }
    static QString Row(const QString& Sql) {
        const Variant v = DM()->Statements().QueryValue(Sql);
        return v.IsEmptyOrNull() ? QStringLiteral("<null>") : v.ToString();
    }
};
}  // namespace

TEST_F(MenuContactsTest, ReminderOfTheContractListedAndCopiedWithTheOldOneClosed) {
    QAction* a = Main->Action(Utf8("ActionContacts"));
    ASSERT_TRUE(a && a->isVisible() && a->isEnabled());
    EXPECT_EQ(a->text(), Utf8("Контакты"));
    a->trigger();
    TContactsForm* journal = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* j = dynamic_cast<TContactsForm*>(w)) journal = j;
        return journal != nullptr;
    }));
    // The contract's start, every status.
    journal->EditMindate->SetValue(QDateToDateTime(QDate(2026, 11, 1)));
    journal->EditStatus->setCurrentIndex(0);
    journal->ActionRefresh->trigger();
    ASSERT_TRUE(WaitFor([&] { return !journal->IsOpening() && journal->IsOpened(); })) << alerts.join(u'\n').toStdString();
    TClientDataSet* t = journal->Table();
    QStringList reminders;
    for (t->First(); !t->Eof(); t->Next())
        if (!t->FieldByName(Utf8("CODE"))->IsNull())
            reminders << t->FieldByName(Utf8("CODE"))->AsString() + u' ' + t->FieldByName(Utf8("NUMBER_DOC_CONTRACT"))->AsString();
    EXPECT_EQ(reminders, (QStringList{Utf8("DATESTART5 К-2026/1"), Utf8("DATESTART15 К-2026/1"), Utf8("EVERYMONTH К-2026/1"),
                                      Utf8("EVERYMONTH К-2026/1"), Utf8("DATEEND К-2026/1")}));
    // The 15th day's reminder copied with the old one closed.
    ASSERT_TRUE(t->Locate(Utf8("CODE"), Variant(Utf8("DATESTART15"))));
    const qint64 old = journal->CurrentID();
    OnModal<QDialog>([](QDialog* d) {
        auto* e = dynamic_cast<TEditContactForm*>(d);
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(e->CheckCloseOld->isVisible());
        e->CheckCloseOld->setChecked(true);
        Shot(e, QStringLiteral("contact_copy_editor.png"));
        e->BtnOk->click();
    });
    journal->ActionCopy->trigger();
    ASSERT_TRUE(WaitFor([&] { return !journal->IsOpening() && journal->IsOpened() && journal->CurrentID() != old; }))
        << alerts.join(u'\n').toStdString();
    EXPECT_EQ(Row(QStringLiteral("select info_result from contacts_check where id = %1").arg(old)), Utf8("[перенос]"));
    EXPECT_TRUE(t->FieldByName(Utf8("TEXT_PARENT"))->DisplayText().endsWith(Utf8(": 15 дней с начала действия договора")));
    ASSERT_TRUE(t->Locate(Utf8("ID"), Variant(old)));
    EXPECT_EQ(t->FieldByName(Utf8("INFO_RESULT"))->AsString(), Utf8("[перенос]"));
    Shot(journal, QStringLiteral("contacts_journal.png"));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
}
