// The club's service events and visits on the demo database, as the
// merchandiser: the generator's period dialog "Генерация услуг:" opened by
// class name (as the service journal opens it) with "На следующую неделю"
// adds the week's events of the generating templates and a second run adds
// none; "Отчеты → Журнал посещений" lists the demo visits and beside each one
// the events its member took part in on the days of the visit (both days of
// the visit past midnight); an opener's dates for one look are not stored.
#include "club/gui/ServiceJobAutoCreateForm.h"
#include "club/gui/ServiceJobJournalForm.h"
#include "club/gui/VisitJournalForm.h"
#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "docs_common/EmptyDateEdit.h"
#include "reports/manager/RepoManager.h"
#include "reports/printtests/PrintTestUtils.h"
#include "settings/AppIniFile.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

namespace {
using namespace demotest;
using namespace printtest;

class MenuVisitJournalTest : public TDemoMenuTest {
protected:
    // The club is the club manager's.
    QString User() const override { return QStringLiteral("Менеджер клуба"); }
    // Each test starts from the demo journal: the generator's weeks and the
    // visits saved by one test would change what the next one counts.
    void SetUp() override {
        RenewDatabase();
        FillDemoShop(DB());
        FillDemoClub(DB());
        FillDemoServiceJournal(DB());
        TDemoMenuTest::SetUp();
    }
    static QString Row(const QString& Sql) {
        const Variant v = DM()->Statements().QueryValue(Sql);
        return v.IsEmptyOrNull() ? QStringLiteral("<null>") : v.ToString();
    }
    static QString Day(const QDate& D) { return QLatin1Char('\'') + D.toString(Qt::ISODate) + QLatin1Char('\''); }
    TVisitJournalForm* OpenVisitJournal() {
        QAction* a = Main->Action(QStringLiteral("ActionVisitJournal"));
        EXPECT_TRUE(a && a->isVisible() && a->isEnabled());
        if (!a) return nullptr;
        a->trigger();
        for (QWidget* w : QApplication::allWidgets())
            if (auto* j = dynamic_cast<TVisitJournalForm*>(w)) return j;
        return nullptr;
    }
    // The rows of the events grid as "type date" texts.
    static QStringList Events(TVisitJournalForm* J) {
        QStringList out;
        TClientDataSet* c = J->Clients();
        if (!c->Active()) return out;
        for (c->First(); !c->Eof(); c->Next())
            out << c->FieldByName(QStringLiteral("NAME_TYPE"))->AsString() + u' ' +
                       DateTimeToQDate(c->FieldByName(QStringLiteral("DATE_DOC"))->AsDateTime()).toString(Qt::ISODate);
        out.sort();
        return out;
    }
};
}  // namespace

TEST_F(MenuVisitJournalTest, TheGeneratorsNextWeekAddsTheTemplatesEventsOnceOnly) {
    const QDate today = QDate::currentDate();
    const QDate monday = today.addDays(8 - today.dayOfWeek()), sunday = monday.addDays(6);
    const QString week = QStringLiteral("select count(*) from service_job_journal where date_doc between ") + Day(monday) +
                         QStringLiteral(" and ") + Day(sunday);
    ASSERT_EQ(Row(week), QStringLiteral("0"));  // the demo leaves the next week empty
    const TProjectFormClass* cls = FindProjectFormClass(QStringLiteral("TServiceJobJournalAutoCreateForm"));
    ASSERT_NE(cls, nullptr);
    for (int run = 0; run < 2; ++run) {
        std::unique_ptr<QObject> form(cls->Create(Main));
        IInterfaceOpen* open = nullptr;
        ASSERT_TRUE(SupportsInterfaceOpen(form.get(), open));
        OnModal<QDialog>([&](QDialog* dialog) {
            auto* d = dynamic_cast<TServiceJobJournalAutoCreateForm*>(dialog);
            ASSERT_NE(d, nullptr);
            d->EditGenerateType->setCurrentIndex(3);
            EXPECT_EQ(d->EditGenerateType->currentText(), QStringLiteral("На следующую неделю"));
            EXPECT_EQ(d->DateFrom(), monday);
            EXPECT_EQ(d->DateTo(), sunday);
            if (run == 0) Shot(d, QStringLiteral("service_job_generate_dialog.png"));
            d->BtnOk->click();
        });
        alerts.clear();
        open->Open(0, 0);
        EXPECT_TRUE(open->IsOpened());
        // Monday and Wednesday yoga, Friday pilates; the personal template does not generate.
        EXPECT_EQ(Row(week), QStringLiteral("3"));
        const QString added = QStringLiteral(" |Генерация журнала услуг на период: ") + monday.toString(QStringLiteral("dd.MM.yyyy")) +
                              QStringLiteral(" ... ") + sunday.toString(QStringLiteral("dd.MM.yyyy")) +
                              QStringLiteral(" завершена. Добавлено записей: ") + (run == 0 ? u'3' : u'0');
        EXPECT_TRUE(alerts.contains(added)) << alerts.join(u'\n').toStdString();
    }
    EXPECT_EQ(Row(QStringLiteral("select count(*) from service_job_journal_cl c join service_job_journal j on j.id = "
                                 "c.id_service_job_journal where j.date_doc between ") +
                  Day(monday) + QStringLiteral(" and ") + Day(sunday)),
              QStringLiteral("0"));
    // An empty date keeps the dialog open with its warning.
    TServiceJobJournalAutoCreateForm d(Main);
    d.EditGenerateType->setCurrentIndex(0);
    d.EditDateTo->SetValue(0);
    alerts.clear();
    d.show();
    d.BtnOk->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(alerts, QStringList{QStringLiteral(" |Даты в периоде не могут быть пустыми")});
}

TEST_F(MenuVisitJournalTest, TheVisitsFromTheMenuWithTheEventsOfTheirDays) {
    const QDate today = QDate::currentDate();
    const int w = today.dayOfWeek();
    const QDate monday = today.addDays(-w - 6), friday = today.addDays(-w - 2);
    TVisitJournalForm* j = OpenVisitJournal();
    ASSERT_NE(j, nullptr);
    j->EditMindate->SetValue(QDateToDateTime(monday));
    j->ActionRefresh->trigger();
    ASSERT_TRUE(WaitFor([j] { return !j->IsOpening() && j->IsOpened(); }));
    TClientDataSet* t = j->Table();
    ASSERT_GE(t->RecordCount(), 2);
    // By entry time, the newest current.
    t->Last();
    const int64_t last = j->CurrentID();
    const QString names = [&] {
        QStringList n;
        for (t->First(); !t->Eof(); t->Next()) n << t->FieldByName(QStringLiteral("NAME_ORGS"))->AsString();
        return n.join(u',');
    }();
    EXPECT_TRUE(names.contains(QStringLiteral("Андреева Мария Игоревна"))) << names.toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Борисов Константин Сергеевич"))) << names.toStdString();

    // Борисов from Friday evening to 00:30 on Saturday: the pilates of Friday and the training of Saturday.
    ASSERT_TRUE(t->Locate(QStringLiteral("ID_ORGS"), Variant(int64_t(9722))));
    EXPECT_EQ(DateTimeToQDate(t->FieldByName(QStringLiteral("DT_START"))->AsDateTime()), friday);
    EXPECT_EQ(Events(j), (QStringList{QStringLiteral("Групповые занятия ") + friday.toString(Qt::ISODate),
                                      QStringLiteral("Персональные тренировки ") + friday.addDays(1).toString(Qt::ISODate)}));
    EXPECT_EQ(t->FieldByName(QStringLiteral("BOX_NUMBER"))->AsString(), QStringLiteral("42"));
    Shot(j, QStringLiteral("visit_journal.png"));
    // Андреева on last week's Monday: her yoga on the contract's line.
    bool found = false;
    t->First();
    while (!t->Eof()) {
        found = t->FieldByName(QStringLiteral("ID_ORGS"))->AsLargeInt() == 9721 &&
                DateTimeToQDate(t->FieldByName(QStringLiteral("DT_START"))->AsDateTime()) == monday;
        if (found) break;
        t->Next();
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(Events(j), QStringList{QStringLiteral("Групповые занятия ") + monday.toString(Qt::ISODate)});
    EXPECT_EQ(j->Clients()->FieldByName(QStringLiteral("ID_OUT_ORGS_CONTRACTS_CL"))->AsLargeInt(), 9761);

    // Refreshing keeps the current visit; the newest first in the other order.
    const int64_t current = j->CurrentID();
    j->ActionRefresh->trigger();
    ASSERT_TRUE(WaitFor([j] { return !j->IsOpening() && j->IsOpened(); }));
    EXPECT_EQ(j->CurrentID(), current);
    j->EditOrder->setCurrentIndex(1);
    ASSERT_TRUE(WaitFor([j] { return !j->IsOpening() && j->IsOpened(); }));
    j->Table()->First();
    EXPECT_EQ(j->CurrentID(), last);

    // Print: the demo's variant "Основной" of "ЖурналПосещений" exported to PDF lists the visits.
    if (HaveTool(QStringLiteral("pdftotext"))) {
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("visits.pdf"));
        QString group;
        SetRepoChooserFactory([&](TRepoManager* M) {
            group = M->GroupName + u'/' + (M->SubDataSet == j->Clients() ? u'1' : u'0');
            return std::unique_ptr<TRepoChooser>(new TDemoVariantExportChooser(M));
        });
        SetRepoExportFileDialog([&](const QString&) { return pdf; });
        j->ActionPrint->trigger();
        SetRepoChooserFactory({});
        SetRepoExportFileDialog({});
        EXPECT_EQ(group, QStringLiteral("ЖурналПосещений/1"));
        ASSERT_TRUE(QFileInfo::exists(pdf));
        const QString text = Tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        for (const QString& part : {QStringLiteral("Журнал посещений"), QStringLiteral("Андреева Мария Игоревна"),
                                    QStringLiteral("Борисов Константин"), friday.toString(QStringLiteral("dd.MM.yy")) + QStringLiteral(" 18:00")})
            EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();
    }
    j->close();
}

TEST_F(MenuVisitJournalTest, AnOpenersDatesForOneLookAreNotStored) {
    const QDate kept(2026, 10, 1);
    TVisitJournalForm* j = OpenVisitJournal();
    ASSERT_NE(j, nullptr);
    j->CheckFixMindate->setChecked(true);
    j->EditMindate->SetValue(QDateToDateTime(kept));
    QPointer<TVisitJournalForm> closing(j);
    j->close();
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closing.isNull();
    }));
    // As the service journal opens it: the dates for one day, SaveDt off.
    const TProjectFormClass* cls = FindProjectFormClass(QStringLiteral("TVisitJournalForm"));
    ASSERT_NE(cls, nullptr);
    auto* other = dynamic_cast<TVisitJournalForm*>(cls->Create(nullptr));
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->CheckFixMindate->isChecked());
    EXPECT_EQ(DateTimeToQDate(other->EditMindate->Value()), kept);
    other->setProperty("SaveDt", false);
    EXPECT_FALSE(other->CheckFixMindate->isChecked());
    EXPECT_FALSE(other->CheckFixMaxDate->isChecked());
    IInterfaceDateInterval* dates = nullptr;
    ASSERT_TRUE(SupportsInterfaceDateInterval(other, dates));
    const QDate day = QDate::currentDate().addDays(-3);
    dates->SetMinDate(QDateToDateTime(day));
    dates->SetMaxDate(QDateToDateTime(day));
    IInterfaceOpen* open = nullptr;
    ASSERT_TRUE(SupportsInterfaceOpen(other, open));
    open->Open(0, 0);
    ASSERT_TRUE(WaitFor([other] { return !other->IsOpening(); }));
    delete other;
    TVisitJournalForm again;
    EXPECT_TRUE(again.CheckFixMindate->isChecked());
    EXPECT_EQ(DateTimeToQDate(again.EditMindate->Value()), kept);
}

// The service journal's own commands: "Автогенератор" runs the period dialog
// and reloads the list with next week's events, once only; "Посещения" opens
// the visit journal on the day of the current event, loaded.
TEST_F(MenuVisitJournalTest, TheServiceJournalGeneratesNextWeekAndOpensTheVisitsOfAnEventsDay) {
    const QDate today = QDate::currentDate();
    const QDate monday = today.addDays(8 - today.dayOfWeek()), sunday = monday.addDays(6);
    const QDate lastMonday = today.addDays(1 - today.dayOfWeek() - 7);
    const QString week = QStringLiteral("select count(*) from service_job_journal where date_doc between ") + Day(monday) +
                         QStringLiteral(" and ") + Day(sunday);
    ASSERT_EQ(Row(week), QStringLiteral("0"));
    auto* w = dynamic_cast<TServiceJobJournalForm*>(Main->ExecuteAction(QStringLiteral("ActionServiceJobJournal")));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->ActionAutoCreate && w->ActionAutoCreate->isVisible());
    ASSERT_TRUE(w->ActionVisitorsJournal && w->ActionVisitorsJournal->isVisible());
    w->EditMindate->SetValue(QDateToDateTime(lastMonday));
    w->ActionRefresh->trigger();
    ASSERT_TRUE(WaitFor([&] { return !w->IsOpening() && w->IsOpened(); }));

    QString added;
    for (int run = 0; run < 2; ++run) {
        OnModal<QDialog>([&](QDialog* dialog) {
            auto* d = dynamic_cast<TServiceJobJournalAutoCreateForm*>(dialog);
            ASSERT_NE(d, nullptr);
            d->EditGenerateType->setCurrentIndex(3);
            d->BtnOk->click();
        });
        w->ActionAutoCreate->trigger();
        ASSERT_TRUE(WaitFor([&] { return !w->IsOpening() && w->IsOpened(); }));
        if (run == 0) {
            added = Row(week);
            EXPECT_NE(added, QStringLiteral("0"));
        } else {
            EXPECT_EQ(Row(week), added);  // the second run adds none
        }
    }
    // The reloaded list holds next week's events.
    int nextWeek = 0, dayRow = 0;
    for (w->Table()->First(); !w->Table()->Eof(); w->Table()->Next()) {
        const QDate d = DateTimeToQDate(w->Table()->FieldByName(QStringLiteral("DATE_DOC"))->AsDateTime());
        if (d >= monday && d <= sunday) ++nextWeek;
        if (d == lastMonday && dayRow == 0) dayRow = w->Table()->FieldByName(QStringLiteral("ID"))->AsInteger();
    }
    EXPECT_EQ(QString::number(nextWeek), added);
    ASSERT_NE(dayRow, 0) << "an event on last week's Monday, the day of the demo visit";
    ASSERT_TRUE(w->Table()->Locate(QStringLiteral("ID"), Variant(dayRow)));

    w->ActionVisitorsJournal->trigger();
    TVisitJournalForm* j = nullptr;
    for (QWidget* x : QApplication::allWidgets())
        if (auto* v = dynamic_cast<TVisitJournalForm*>(x)) j = v;
    ASSERT_NE(j, nullptr);
    ASSERT_TRUE(WaitFor([j] { return !j->IsOpening() && j->IsOpened(); }));
    EXPECT_FALSE(j->SaveDt());
    EXPECT_EQ(DateTimeToQDate(j->GetMinDate()), lastMonday);
    EXPECT_EQ(DateTimeToQDate(j->GetMaxDate()), lastMonday);
    EXPECT_GE(j->Table()->RecordCount(), 1);
}
