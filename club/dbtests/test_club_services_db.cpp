// Services, their types and weekly templates on a fresh database: editors'
// values in and out, the window's filters and filter string, the choice of a
// template, and the edit right.
#include "club/ClubServiceElements.h"
#include "club/gui/ClubRefForms.h"
#include "club/gui/ServiceJobsForms.h"
#include "refbooks/gui/ComboEdit.h"
#include "club/dbtests/ClubDbFixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimeEdit>

namespace {
// Drives the service and template editors and the services window over a few fixed rows. For the
// editors, a reference element creates the form, fills it, takes the typed values back and inserts
// the row; the test compares the row with a text and then loads it into a second form. The window
// tests set filters, reopen the list and walk its rows, then use the same window as a dialog for
// choosing a template. Service 821 of type 801 has template 831, while 822 of type 802 starts
// without one, and the filter and choice checks rest on that difference.
class ClubServicesTest : public ClubDbTest {
public:
    // Rows are inserted after those they refer to: types and clients, then services, then the
    // template that names service 821.
    static void SetUpTestSuite() {
        ClubDbTest::SetUpTestSuite();
        Exec(QStringLiteral("insert into service_job_types (id, name) values (801, 'Групповые')"));
        Exec(QStringLiteral("insert into service_job_types (id, name) values (802, 'Персональные тренировки')"));
        Exec(QStringLiteral("insert into orgs (id, name, is_performer) values (811, 'Тренер', 1)"));
        Exec(QStringLiteral("insert into orgs (id, name, is_out_orgs) values (812, 'Клиент', 1)"));
        Exec(QStringLiteral("insert into service_jobs (id, name, id_service_job_types, is_personal, price) values "
                            "(821, 'Йога', 801, 0, 1000)"));
        Exec(QStringLiteral("insert into service_jobs (id, name, id_service_job_types, is_personal, price) values "
                            "(822, 'Личный тренинг', 802, 1, 2500)"));
        Exec(QStringLiteral("insert into service_job_tmpl (id, id_service_jobs, week_day, duration) values (831, 821, 1, 60)"));
    }

protected:
    // Detail selects the template's form instead of the service's. The form is created without a
    // parent, so the caller owns it; the tests put it into a unique_ptr.
    static QWidget* EditOf(TznRefElement& El, bool Detail) {
        return qobject_cast<QWidget*>(
            FindProjectFormClass(Detail ? El.GetEditFormClassDetail() : El.GetEditFormClass())->Create(nullptr));
    }
};
}  // namespace

TEST_F(ClubServicesTest, ServiceValuesStoreTheDiscountNegativeAndFeesNullWhenZero) {
    tk5RefElementServiceJobs el;
    struct Case {
        const char *discount, *fee, *stored;
    };
    // A typed 15 is stored as -15, a typed -15 keeps its sign, and an empty discount is null. A
    // fee of 0 or an empty one is null, while 500 is stored as it is.
    for (const Case& c : {Case{"15", "0", "-15/<null>"}, Case{"-15", "500", "-15/500"}, Case{"", "", "<null>/<null>"}}) {
        std::unique_ptr<QWidget> f(EditOf(el, false));
        auto* form = static_cast<TRefEditForm*>(f.get());
        el.ClearValues();
        // True fills the form for a new record. This comes before the typing, since it would
        // otherwise overwrite the typed texts.
        el.OnGetValues(form, true);
        qobject_cast<QLineEdit*>(form->Control(QStringLiteral("NAME")))->setText(QStringLiteral("Пилатес"));
        qobject_cast<QLineEdit*>(form->Control(QStringLiteral("MAX_DISCOUNT_PERCENT")))->setText(QString::fromLatin1(c.discount));
        qobject_cast<QLineEdit*>(form->Control(QStringLiteral("PERFORMER_SUMMARY")))->setText(QString::fromLatin1(c.fee));
        // The id goes in as null for a new row; after Insert, ID() names that row for the query
        // below.
        el.SetValue(QStringLiteral("id"), Variant());
        el.OnSetValues(form, true);
        el.Insert();
        // The casts drop decimals so that the text reads -15. The type is appended with no
        // separator: it adds nothing while null, but a type set by mistake would spoil the
        // comparison.
        EXPECT_EQ(Row(QStringLiteral("select coalesce(cast(max_discount_percent as integer)||'','<null>')||'/'||"
                                     "coalesce(cast(performer_summary as integer)||'','<null>')||coalesce(id_service_job_types,'') "
                                     "from service_jobs where id = ") + el.ID()),
                  QString::fromLatin1(c.stored)) << c.discount;
        // Shown again as stored; an empty discount stays empty.
        std::unique_ptr<QWidget> g(EditOf(el, false));
        el.GetFieldValues();
        el.OnGetValues(g.get(), false);
        const QString shown = qobject_cast<QLineEdit*>(static_cast<TRefEditForm*>(g.get())->Control(
                                  QStringLiteral("MAX_DISCOUNT_PERCENT")))->text();
        // The test on the first character tells an empty discount from a typed one. Both 15 and
        // -15 come back as -15, the stored sign.
        EXPECT_EQ(shown, *c.discount ? QStringLiteral("-15") : QString()) << c.discount;
    }
}

TEST_F(ClubServicesTest, TemplateValuesInAndOut) {
    tk5RefElementServiceJobs el;
    el.SetID(QStringLiteral("822"));
    struct Case {
        int day;
        const char* duration;
        bool start;
        const char* stored;
    };
    // Item 0 of the day list and a duration of 0 are stored as null, and so is a start time left
    // unticked. The end time is not entered, so it is null in both cases.
    for (const Case& c : {Case{2, "60", true, "2/60/10:00:00/<null>/811/812/1"},
                          Case{0, "0", false, "<null>/<null>/<null>/<null>/811/812/1"}}) {
        std::unique_ptr<QWidget> w(EditOf(el, true));
        auto* f = qobject_cast<TEditServiceJobTmplForm*>(w.get());
        ASSERT_NE(f, nullptr);
        el.ClearValuesDetail();
        el.OnGetValuesDetail(f, true);
        EXPECT_EQ(qobject_cast<QLineEdit*>(f->Control(QStringLiteral("DURATION")))->text(), QStringLiteral("60"));
        EXPECT_FALSE(f->CheckStartTime->isChecked());
        qobject_cast<QComboBox*>(f->Control(QStringLiteral("WEEK_DAY")))->setCurrentIndex(c.day);
        qobject_cast<QLineEdit*>(f->Control(QStringLiteral("DURATION")))->setText(QString::fromLatin1(c.duration));
        if (c.start) f->EditStartTime->setTime(QTime(10, 0));
        // The test does not tick the box itself: setting a time has to do it, and without a time
        // the box stays clear.
        EXPECT_EQ(f->CheckStartTime->isChecked(), c.start);
        GetElement(f->Control(QStringLiteral("ID_PERFORMER")))->SetID(QStringLiteral("811"));
        GetElement(f->Control(QStringLiteral("ID_ORGS")))->SetID(QStringLiteral("812"));
        qobject_cast<QCheckBox*>(f->Control(QStringLiteral("AUTO_JOURNAL")))->setChecked(true);
        el.SetValueDetail(QStringLiteral("id"), Variant());
        // The template is tied to its service here; el.ID() is still the 822 set at the top.
        el.SetValueDetail(QStringLiteral("id_service_jobs"), Variant(el.ID()));
        el.OnSetValuesDetail(f, true);
        el.InsertDetail();
        const QString id = el.IDDetail();
        // The time is cut to eight characters, so 10:00:00.0000 compares as 10:00:00. Performer,
        // client and the journal flag have no coalesce, so a null in one of them makes the whole
        // text null and fails the comparison.
        EXPECT_EQ(Row(QStringLiteral("select coalesce(week_day||'','<null>')||'/'||coalesce(duration||'','<null>')||'/'||"
                                     "coalesce(substring(time_start||'' from 1 for 8),'<null>')||'/'||coalesce(substring(time_end||'' from 1 for 8),'<null>')||'/'||"
                                     "id_performer||'/'||id_orgs||'/'||auto_journal from service_job_tmpl where id = ") + id),
                  QString::fromLatin1(c.stored));
        // Back into the editor: the day's item, the ticked time.
        std::unique_ptr<QWidget> w2(EditOf(el, true));
        auto* g = qobject_cast<TEditServiceJobTmplForm*>(w2.get());
        el.SetIDDetail(id);
        el.GetFieldValuesDetail();
        el.OnGetValuesDetail(g, false);
        // A null day has to come back as item 0, the same item that stored it.
        EXPECT_EQ(qobject_cast<QComboBox*>(g->Control(QStringLiteral("WEEK_DAY")))->currentIndex(), c.day);
        EXPECT_EQ(g->CheckStartTime->isChecked(), c.start);
        if (c.start) EXPECT_EQ(g->EditStartTime->time(), QTime(10, 0));
    }
}

TEST_F(ClubServicesTest, WindowFiltersFilterStringAndChoice) {
    auto* f = OpenWindow<tK5RefServiceJobsForm>("tK5RefServiceJobsForm");
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Услуги"));
    EXPECT_GE(f->Table()->RecordCount(), 2);
    // Open returns before the rows are there, so the lambda waits for the reading to end. Row
    // checks belong after it.
    auto reopen = [&] {
        f->Open();
        WaitFor([&] { return !f->IsOpening(); });
    };
    // The saved filter string of empty, empty, "0", empty: no search, no type, "Общие".
    f->SetFilterString(QStringLiteral("\r\n\r\n0\r\n"));
    EXPECT_TRUE(f->RBIsPersonalNot->isChecked());
    EXPECT_TRUE(GetElement(f->EditServiceJobTypes)->ID().isEmpty());
    // The string is read back unchanged, which a saved filter needs to survive a round trip.
    EXPECT_EQ(f->GetFilterString(), QStringLiteral("\r\n\r\n0\r\n"));
    reopen();
    for (f->Table()->First(); !f->Table()->Eof(); f->Table()->Next())
        EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("IS_PERSONAL"))->AsInteger(), 0);
    // A type by its ID, then by a typed part of its name.
    f->SetFilterString(QStringLiteral("\r\n802\r\n2\r\n"));
    EXPECT_TRUE(f->RBAll->isChecked());
    reopen();
    ASSERT_EQ(f->Table()->RecordCount(), 1);
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("ID"))->AsString(), QStringLiteral("822"));
    f->SetFilterString(QStringLiteral("\r\n\r\n2\r\nГрупп"));
    EXPECT_EQ(f->EditServiceJobTypes->text(), QStringLiteral("Групп"));
    reopen();
    // Without at least one row the loop below would pass with nothing checked.
    ASSERT_GE(f->Table()->RecordCount(), 1);
    for (f->Table()->First(); !f->Table()->Eof(); f->Table()->Next())
        EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("ID_SERVICE_JOB_TYPES"))->AsString(), QStringLiteral("801"));
    f->close();
    delete f;

    // In a choice: "Выбрать" on a service without templates keeps the dialog open.
    tk5RefElementServiceJobs el;
    // The window is given the element it chooses for, so el is declared first and outlives it.
    auto* d = new tK5RefServiceJobsForm(&el);
    d->show();
    // IsOpening is also false before the first read starts, so the read count is waited for as
    // well.
    WaitFor([&] { return d->ReadCount() > 0 && !d->IsOpening(); });
    EXPECT_TRUE(d->ActionSelectDetail->isEnabled());
    ASSERT_TRUE(d->Table()->Locate(QStringLiteral("ID"), Variant(822)));
    d->OpenDetail(QString());
    WaitFor([&] { return d->TableDetail()->Active(); });
    // TemplateValuesInAndOut inserts templates for service 822, so the list may already have rows
    // when this test runs; the refusal is checked when it is empty.
    if (d->TableDetail()->IsEmpty()) {
        d->SelectDetail();
        EXPECT_TRUE(d->GetIDDetail().isEmpty());
        EXPECT_TRUE(d->isVisible());
    }
    ASSERT_TRUE(d->Table()->Locate(QStringLiteral("ID"), Variant(821)));
    d->OpenDetail(QString());
    // Active alone could still describe the list of the previous service, so the single row of 821
    // is waited for too.
    ASSERT_TRUE(WaitFor([&] { return d->TableDetail()->Active() && d->TableDetail()->RecordCount() == 1; }));
    d->SelectDetail();
    EXPECT_EQ(d->result(), int(QDialog::Accepted));
    EXPECT_EQ(d->GetIDDetail(), QStringLiteral("831"));
    delete d;
}

TEST_F(ClubServicesTest, EditingServicesAndTemplatesNeedsTheEditRight) {
    // Denies this one key and grants the others, so whatever is blocked below depends on it.
    SetAccessRightCheck([](const QString& k) { return k != QLatin1String("REF:SERVICEJOBS:EDIT"); });
    auto* f = OpenWindow<tK5RefServiceJobsForm>("tK5RefServiceJobsForm");
    for (QAction* a : {f->ActionAdd, f->ActionUpdate, f->ActionDelete, f->ActionJoin})
        EXPECT_FALSE(a->isVisible() || a->isEnabled()) << a->text().toStdString();
    const int before = One(QStringLiteral("select count(*) from service_jobs")).ToInt();
    // Calls the commands directly, past the hidden actions, so the commands themselves have to
    // check the right.
    f->DoDelete();
    f->DoAdd();
    EXPECT_EQ(One(QStringLiteral("select count(*) from service_jobs")).ToInt(), before);
    f->close();
    delete f;
    // The types window has no key of its own in this check: its add action must disappear under
    // the services' key.
    auto* t = OpenWindow<Tk5RefForm>("tk5RefServiceJobTypesForm");
    EXPECT_FALSE(t->ActionAdd->isVisible());
    t->close();
    delete t;
}
