// The contacts journal on a database. Its statement for a table of filter
// combinations against a separate model of the filters
// (club/tests/fixtures/contacts_oracle.py), run by the program and by
// isql-fb; then the journal window's commands on a small club: add, edit,
// copy with the old contact closed (and a failed copy that leaves it open),
// the completion mark, the result typed in the grid, delete, the one-row
// refresh against the filters, the newest contact made current, and the
// warnings on a closed or empty list.
#include "club/Contacts.h"
#include "club/dbtests/ClubDbFixture.h"
#include "club/gui/ContactEditForms.h"
#include "club/gui/ContactsForm.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/VarUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "docs_common/EmptyDateEdit.h"
#include "goods/ListRowRefresh.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElement.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/manager/RepoManager.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeEdit>

namespace {

// Checks the contacts list statement, then the window built on it. The first test loads a JSON
// fixture, turns each case into a TContactsFilter and compares the IDs with the expected list
// twice: with bound parameters through the data module, then with literals through isql-fb, for
// which the database has to be closed. The window tests call the form's actions and put callbacks
// such as ShowEditor and Confirm where a user would answer a dialog, then compare both the grid
// and the tables. DateOf gives an invalid date for a JSON value that is not a string, null
// included.
QDate DateOf(const QJsonValue& V) { return V.isString() ? QDate::fromString(V.toString(), Qt::ISODate) : QDate(); }

// A key missing from the case reads as 0, empty text, false or an invalid date, so a case need not
// spell out a filter it leaves unset. IDs pass through double, the number type of QJsonValue,
// before the cast.
TContactsFilter FilterOf(const QJsonObject& F)
{
    TContactsFilter f;
    f.MinDate = DateOf(F[QStringLiteral("min_date")]);
    f.MaxDate = DateOf(F[QStringLiteral("max_date")]);
    f.IDManager = int64_t(F[QStringLiteral("manager")].toDouble());
    f.ManagerText = F[QStringLiteral("manager_text")].toString();
    f.CheckManager = F[QStringLiteral("check_manager")].toBool();
    f.CheckManagerOrg = F[QStringLiteral("check_manager_org")].toBool();
    f.IDOrg = int64_t(F[QStringLiteral("org")].toDouble());
    f.OrgText = F[QStringLiteral("org_text")].toString();
    f.IDCurator = int64_t(F[QStringLiteral("curator")].toDouble());
    f.CuratorText = F[QStringLiteral("curator_text")].toString();
    f.IDContactType = int64_t(F[QStringLiteral("type")].toDouble());
    f.ContactTypeText = F[QStringLiteral("type_text")].toString();
    f.Status = F[QStringLiteral("status")].toInt();
    f.MinDateCC = DateOf(F[QStringLiteral("min_cc")]);
    f.MaxDateCC = DateOf(F[QStringLiteral("max_cc")]);
    f.Order = F[QStringLiteral("order")].toInt();
    return f;
}

// The statement with its parameters written in as literals, as isql-fb takes it.
QString WithLiterals(const TContactsSQL& Q)
{
    // The same call as in Ids(), so both runs execute the same statement and differ only in how
    // the values get in.
    QString t = ListStatementFor(Q.Text, 0, QStringLiteral("c"));
    for (int i = 0; i < Q.Names.size(); ++i) {
        const Variant& v = Q.Values[size_t(i)];
        // Dates are written as an ISO day without the time. Other values are quoted as text with
        // apostrophes doubled, so O'Neil becomes 'O''Neil' and does not end the literal early.
        QString lit = v.Type() == VarType::DateTime ? u'\'' + DateTimeToQDate(v.ToDateTime()).toString(Qt::ISODate) + u'\''
                                     : u'\'' + v.ToString().replace(u'\'', QStringLiteral("''")) + u'\'';
        // The word boundary keeps a name from matching the start of a longer one: replacing :ID
        // must not touch :ID_ORG.
        t.replace(QRegularExpression(u':' + Q.Names[i] + QStringLiteral("\\b")), lit);
    }
    return t;
}

class ContactsDbTest : public ClubDbTest {
protected:
    TStatements& St() { return dm->Statements(); }
    TContactsSQL Build(const TContactsFilter& F)
    {
        // The builder asks for a table's field list by table, alias and suffix, while GetFieldsSQL
        // takes the suffix before the alias; swapping the two would give wrong column names.
        return BuildContactsSQL(F, [this](const QString& T, const QString& A, const QString& Sfx) {
            return dm->GetFieldsSQL(T, {}, true, Sfx, A);
        });
    }
    // Keeps the IDs in the order the statement returns them, so comparing the lists checks the
    // sorting as well as the filtering.
    QList<qint64> Ids(const TContactsFilter& F)
    {
        const TContactsSQL q = Build(F);
        TClientDataSet rows;
        St().ReadQueryByName(&rows, ListStatementFor(q.Text, 0, QStringLiteral("c")), q.Names, q.Values);
        QList<qint64> r;
        for (rows.First(); !rows.Eof(); rows.Next()) r << rows.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        return r;
    }
};

TEST_F(ContactsDbTest, StatementAgreesWithTheModelInTheProgramAndInIsql)
{
    QFile file(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/club/tests/fixtures/contacts_cases.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
    // Inserts [id, name] pairs as organisations with one flag set. The flag is a column name and
    // cannot be a bound parameter, so arg() puts it into the text.
    auto named = [&](const char* Key, const char* Flag) {
        for (const QJsonValue& v : all[QLatin1String(Key)].toArray())
            St().ExecSQL(QStringLiteral("insert into orgs (id, name, %1) values (:id, :name, 1)").arg(QLatin1String(Flag)),
                         {Variant(int64_t(v.toArray()[0].toDouble())), Variant(v.toArray()[1].toString())});
    };
    named("managers", "is_agent");
    named("curators", "is_curator");
    for (const QJsonValue& v : all[QStringLiteral("types")].toArray())
        St().ExecSQL(QStringLiteral("insert into contact_types (id, name) values (:id, :name)"),
                     {Variant(int64_t(v.toArray()[0].toDouble())), Variant(v.toArray()[1].toString())});
    // Members point to managers and curators by ID, so they follow both groups. A missing manager
    // or curator is stored as null.
    for (const QJsonValue& v : all[QStringLiteral("members")].toArray()) {
        const QJsonObject m = v.toObject();
        St().ExecSQL(QStringLiteral("insert into orgs (id, name, id_manager, id_curator) values (:id, :name, :m, :c)"),
                     {IdOrNull(m[QStringLiteral("id")]), Variant(m[QStringLiteral("name")].toString()), IdOrNull(m[QStringLiteral("manager")]),
                      IdOrNull(m[QStringLiteral("curator")])});
    }
    // The marks keep the completion dates of the model: the trigger that
    // stamps the current time is off while they are written.
    Exec(QStringLiteral("alter trigger contacts_check_biu_bk inactive"));
    for (const QJsonValue& v : all[QStringLiteral("contacts")].toArray()) {
        const QJsonObject c = v.toObject();
        St().ExecSQL(QStringLiteral("insert into contacts (id, date_doc, time_doc, id_orgs, id_manager, id_contact_types, info) "
                                    "values (:id, :d, :t, :o, :m, :ct, :i)"),
                     {IdOrNull(c[QStringLiteral("id")]), TextOrNull(c[QStringLiteral("date")]), TextOrNull(c[QStringLiteral("time")]),
                      IdOrNull(c[QStringLiteral("org")]), IdOrNull(c[QStringLiteral("manager")]), IdOrNull(c[QStringLiteral("type")]),
                      TextOrNull(c[QStringLiteral("info")])});
        // A contact counts as done by having a row with its own ID in contacts_check, so an open
        // one gets none. The mark is put at noon: a filter that compares its last day as midnight
        // would lose it.
        if (!c[QStringLiteral("done")].isNull())
            St().ExecSQL(QStringLiteral("insert into contacts_check (id, info_result, regdt) values (:id, 'да', :r)"),
                         {IdOrNull(c[QStringLiteral("id")]), Variant(c[QStringLiteral("done")].toString() + QStringLiteral(" 12:00"))});
    }
    // Switched back on at once, since the change is made in the database itself and would outlast
    // this block.
    Exec(QStringLiteral("alter trigger contacts_check_biu_bk active"));

    const QJsonArray cases = all[QStringLiteral("cases")].toArray();
    // Guards against a cut or empty fixture, with which the loop would pass after checking little
    // or nothing.
    ASSERT_GE(cases.size(), 40);
    // In list mode isql prints each column on its own line as name and value, the form the parser
    // below expects.
    QString script = QStringLiteral("set list on;\n");
    QList<QList<qint64>> expected;
    for (int i = 0; i < cases.size(); ++i) {
        const QJsonObject c = cases[i].toObject();
        const TContactsFilter f = FilterOf(c[QStringLiteral("filter")].toObject());
        QList<qint64> want;
        for (const QJsonValue& id : c[QStringLiteral("expected")].toArray()) want << qint64(id.toDouble());
        expected << want;
        EXPECT_EQ(Ids(f), want) << "case " << i << ": "
                                << QJsonDocument(c[QStringLiteral("filter")].toObject()).toJson(QJsonDocument::Compact).toStdString();
        // The marker query yields one row before each case, since rdb$database holds a single row.
        // A case with no contacts thus still shows up as an empty list and the later ones keep
        // their places.
        script += QStringLiteral("select 'CASE' as marker from rdb$database;\n") + WithLiterals(Build(f)) + QStringLiteral(";\n");
    }

    // The same statements through isql-fb, on the closed file.
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    // The comparisons through the program are already done here; the skip concerns the second run
    // alone.
    if (isql.isEmpty() || TestServer::Enabled()) GTEST_SKIP() << "isql-fb needs the embedded file";
    QTemporaryDir dir;
    QFile sql(dir.filePath(QStringLiteral("contacts.sql")));
    ASSERT_TRUE(sql.open(QIODevice::WriteOnly));
    sql.write(script.toUtf8());
    sql.close();
    // The global pointer is cleared before the module it refers to is destroyed, and the database
    // is closed last, when nothing uses it. After this St() and Build() cannot be called, which is
    // why the script was put together earlier.
    SetDM(nullptr);
    dm.reset();
    DB()->Close();
    TTestProcess p;
    // The script holds Cyrillic text written as UTF-8, so the connection is given the same
    // character set.
    p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), sql.fileName(),
                   Database()->Path()});
    ASSERT_TRUE(p.waitForFinished(120000));
    // Opened again once isql-fb has ended and before the remaining ASSERTs, which would otherwise
    // leave the test with the database closed.
    DB()->Open();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    ASSERT_TRUE(p.readAllStandardError().trimmed().isEmpty());
    QList<QList<qint64>> got;
    // White space must follow the name, so a line for ID_MANAGER is not taken for ID, and the
    // value has to be a single word. The other columns of the list are passed over.
    static const QRegularExpression line(QStringLiteral("^(MARKER|ID)\\s+(\\S+)\\s*$"));
    for (const QString& l : out.split(u'\n')) {
        const auto m = line.match(l);
        if (!m.hasMatch()) continue;
        // A marker starts the next case's list and an ID goes to the latest one. An ID before the
        // first marker is ignored, as there is no list to hold it.
        if (m.captured(1) == QLatin1String("MARKER"))
            got << QList<qint64>();
        else if (!got.isEmpty())
            got.last() << m.captured(2).toLongLong();
    }
    // Has to hold before the loop, which uses one index for both lists.
    ASSERT_EQ(got.size(), expected.size()) << out.left(2000).toStdString();
    for (int i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "isql, case " << i;
}

// ---- the window

class ContactsWindowTest : public ClubDbTest {
public:
    // Contact 7601 is tied to contract 7501 and has a code, as an automatic one; 7602 has a time
    // of its own and no contract. They belong to different members and managers, so a filter on
    // one leaves the other out.
    static void SetUpTestSuite()
    {
        ClubDbTest::SetUpTestSuite();
        for (const char* s : {
                 "insert into orgs (id, name, is_agent) values (7101, 'Белова Ольга', 1)",
                 "insert into orgs (id, name, is_agent) values (7102, 'Зуев Игорь', 1)",
                 "insert into orgs (id, name, id_manager, telephone, telephone_home, telephone_mobile) values "
                 "(7201, 'Андреева Мария', 7101, '+7 495 100-00-01', '+7 495 200-00-01', '+7 916 300-00-01')",
                 "insert into orgs (id, name, id_manager) values (7202, 'Борисов Константин', 7102)",
                 "insert into contact_types (id, name) values (7301, 'Звонок')",
                 "insert into out_orgs_contract_types (id, name, iscommon) values (7401, 'Годовой', 1)",
                 "insert into out_orgs_contracts (id, id_orgs, date_doc, date_start, days_end, summary, time_start, time_end, "
                 "id_out_orgs_contract_types, comments) values (7501, 7201, '2026-11-02', '2026-11-02', 365, 36000, '07:00', '12:00', 7401, 'год')",
                 "insert into contacts (id, date_doc, id_orgs, id_manager, info, id_out_orgs_contracts, code) values "
                 "(7601, '2026-11-07', 7201, 7101, '5 дней с начала действия договора', 7501, 'DATESTART5')",
                 "insert into contacts (id, date_doc, time_doc, id_orgs, id_manager, info) values "
                 "(7602, '2026-11-20', '10:30', 7202, 7102, 'Пригласить на пробное')",
             })
            Exec(QString::fromUtf8(s));
    }

protected:
    std::unique_ptr<TContactsForm> Journal(int Status = 0, int Order = 0)
    {
        auto w = std::make_unique<TContactsForm>();
        // The unique_ptr owns the window, so Qt must not delete it on close as well.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        // The filters are set before Open, which reads them. Both seeded contacts fall after 1
        // November 2026, and 0 leaves the last date empty.
        w->EditMindate->SetValue(QDateToDateTime(QDate(2026, 11, 1)));
        w->EditMaxDate->SetValue(0);
        w->EditStatus->setCurrentIndex(Status);
        w->EditOrder->setCurrentIndex(Order);
        w->show();
        w->Open(0, true);
        // The rows arrive after Open returns. EXPECT is used because this method returns a value,
        // which rules out ASSERT.
        EXPECT_TRUE(WaitFor([&] { return !w->IsOpening() && w->IsOpened(); }));
        return w;
    }
    // Gives the text as the grid shows it, which may differ from the stored value: the flag 1 of a
    // contract type reads as V.
    static QString Cell(TContactsForm& W, const char* Field) { return W.Table()->FieldByName(QString::fromLatin1(Field))->DisplayText(); }
    static bool Goto(TContactsForm& W, int64_t ID) { return W.Table()->Locate(QStringLiteral("ID"), Variant(ID)); }
    static int Rows(TContactsForm& W) { return W.Table()->RecordCount(); }
};

TEST_F(ContactsWindowTest, ListShowsTheContractBesideTheAutomaticContact)
{
    auto w = Journal();
    ASSERT_EQ(Rows(*w), 2);
    // The newest contact is current in both orders.
    EXPECT_EQ(w->CurrentID(), 7602);
    ASSERT_TRUE(Goto(*w, 7601));
    EXPECT_EQ(Cell(*w, "NAME_ORG"), S("Андреева Мария"));
    EXPECT_EQ(Cell(*w, "NAME_MANAGER_ORG"), S("Белова Ольга"));
    // Joined from the contract's two time columns, 07:00 and 12:00.
    EXPECT_EQ(Cell(*w, "TIME_CONTRACT"), S("07:00 - 12:00"));
    // The contract stores a start and a length, not an end: 2 November 2026 plus 365 days is 2
    // November 2027.
    EXPECT_EQ(Cell(*w, "DATE_END_CONTRACT_TXT"), FormatDateTime(QStringLiteral("ddddd"), QDateToDateTime(QDate(2027, 11, 2))));
    EXPECT_EQ(Cell(*w, "ISCOMMON_CONTRACT_TYPE"), S("V"));
    EXPECT_EQ(w->Table()->FieldByName(S("COMMENTS_CONTRACT"))->AsString(), S("год"));
    EXPECT_EQ(Cell(*w, "TEXT_PARENT"), QString());
    auto d = Journal(0, 1);
    EXPECT_EQ(d->CurrentID(), 7602);
    // Closed and empty lists.
    TContactsForm closed;
    g_alerts.clear();
    // This form was constructed but not opened. Copy, mark and delete give the same warning, while
    // printing has its own text, and the expected string depends on this order of calls.
    closed.ActionCopyExecute();
    closed.ActionCheckExecute();
    closed.ActionDeleteExecute();
    closed.ActionPrintExecute();
    EXPECT_EQ(g_alerts.join(u'\n'), S(" |Необходимо сначала открыть таблицу\n |Необходимо сначала открыть таблицу\n"
                                      " |Необходимо сначала открыть таблицу\n |Данные не открыты"));
    auto empty = Journal();
    // The first date is moved past the seeded contacts, so the list is open but has no rows, a
    // different state from the closed form above.
    empty->EditMindate->SetValue(QDateToDateTime(QDate(2030, 1, 1)));
    empty->Open(0, true);
    ASSERT_TRUE(WaitFor([&] { return !empty->IsOpening() && empty->IsOpened(); }));
    g_alerts.clear();
    empty->ActionCopyExecute();
    empty->ActionFilter->trigger();
    EXPECT_EQ(g_alerts.join(u'\n'), S(" |Таблица пуста\n |Таблица пуста"));
    // Triggering a checkable action ticks it; with no current member to filter by, the tick has to
    // be taken back.
    EXPECT_FALSE(empty->ActionFilter->isChecked());
}

// One window goes through the commands in sequence, and later steps use rows left by earlier ones,
// so the steps cannot be reordered freely.
TEST_F(ContactsWindowTest, AddEditCopyMarkAndDelete)
{
    auto w = Journal();
    // "Добавить" with a midnight time stores no time; the member brings its manager and phones.
    w->ShowEditor = [](TEditContactForm& E) {
        // Runs where the dialog would be shown: it fills the form as a user would, and its return
        // value stands for the button pressed.
        E.EditDateDoc->setDate(QDate(2026, 12, 1));
        // Choosing the member is what fills in manager 7101 and the three phones, one per line;
        // the next two checks read them straight away.
        E.FOrg->SetIDInt(7201);
        EXPECT_EQ(E.FManager->IDInt(), 7101);
        EXPECT_EQ(E.EditTelephone->toPlainText(), S("+7 495 100-00-01\n+7 495 200-00-01\n+7 916 300-00-01"));
        E.TimeDoc.Check->setChecked(true);
        E.TimeDoc.Edit->setTime(QTime(0, 0));
        E.EditInfo->setPlainText(S("  Напомнить об оплате  "));
        // The dialog is not shown here, so isVisible() would be false for any control;
        // isVisibleTo() tells whether the box would appear with the form. Closing the old contact
        // makes sense for a copy alone.
        EXPECT_FALSE(E.CheckCloseOld->isVisibleTo(&E));
        return int(QDialog::Accepted);
    };
    w->ActionInsertExecute();
    const int64_t added = w->CurrentID();
    ASSERT_NE(added, 0);
    EXPECT_EQ(Rows(*w), 3);
    // The spaces typed around the text are gone, and the ticked midnight has become null.
    EXPECT_EQ(Row(QStringLiteral("select coalesce(time_doc, 'null')||'/'||id_manager||'/'||info from contacts where id = %1").arg(added)),
              S("null/7101/Напомнить об оплате"));
    // "Изменить" keeps a midnight time.
    w->ShowEditor = [](TEditContactForm& E) {
        EXPECT_EQ(E.EditInfo->toPlainText(), S("Напомнить об оплате"));
        E.TimeDoc.Check->setChecked(true);
        E.TimeDoc.Edit->setTime(QTime(0, 0));
        return int(QDialog::Accepted);
    };
    w->ActionEditExecute();
    // The same ticked midnight as on adding, but an edit stores it as a real time instead of null.
    EXPECT_EQ(Row(QStringLiteral("select coalesce(cast(time_doc as varchar(20)), 'null') from contacts where id = %1").arg(added)),
              S("00:00:00.0000"));

    // "Копия" with "Закрыть старый": the old one done with "[перенос]", the
    // new one listed with the old one under "Создано из контакта".
    ASSERT_TRUE(Goto(*w, 7602));
    w->ShowEditor = [](TEditContactForm& E) {
        EXPECT_TRUE(E.CheckCloseOld->isVisibleTo(&E));
        // A copy starts from today's date, not from that of the old contact, 20 November 2026.
        EXPECT_EQ(E.EditDateDoc->date(), QDate::currentDate());
        E.CheckCloseOld->setChecked(true);
        return int(QDialog::Accepted);
    };
    w->ActionCopyExecute();
    // The copy reads the whole list again, so the current row is looked at once that has ended.
    ASSERT_TRUE(WaitFor([&] { return !w->IsOpening() && w->IsOpened(); }));
    const int64_t copy = w->CurrentID();
    ASSERT_NE(copy, 7602);
    EXPECT_EQ(Row(QStringLiteral("select info_result from contacts_check where id = 7602")), S("[перенос]"));
    // The parent's text is built from the old contact: its day, its time 10:30 and its info.
    EXPECT_EQ(Cell(*w, "TEXT_PARENT"),
              FormatDateTime(QStringLiteral("dd/mm/yyyy"), QDateToDateTime(QDate(2026, 11, 20))) + S(" 10:30: Пригласить на пробное"));
    // The copy keeps a link to 7602 and its time, while the date is the new one.
    EXPECT_EQ(Row(QStringLiteral("select id_parent||'/'||time_doc||'/'||date_doc from contacts where id = %1").arg(copy)),
              QStringLiteral("7602/10:30:00.0000/") + QDate::currentDate().toString(Qt::ISODate));
    // The tick is remembered in the settings when the copy is made.
    EXPECT_TRUE(m_ini->ReadBool(S("TEditContactForm"), S("closeold"), false));
    // Status "Не выполненные": the closed one leaves the list on its own refresh.
    w->EditStatus->setCurrentIndex(1);
    // With false, Open rereads the one row named by the ID and applies the current filters to it.
    // Contact 7602 is done by now, so the row has to go.
    w->Open(7602, false);
    EXPECT_FALSE(Goto(*w, 7602));

    // A copy that fails leaves the old contact open.
    ASSERT_TRUE(Goto(*w, 7601));
    w->ShowEditor = [](TEditContactForm& E) {
        E.CheckCloseOld->setChecked(true);
        E.FContactType->SetIDInt(999999);  // no such type: the insert fails
        return int(QDialog::Accepted);
    };
    g_alerts.clear();
    const QString before = Row(QStringLiteral("select count(*) from contacts"));
    w->ActionCopyExecute();
    EXPECT_FALSE(g_alerts.isEmpty());
    // Neither half of the copy may remain: no completion mark on the old contact and no new
    // contact.
    EXPECT_EQ(Row(QStringLiteral("select count(*) from contacts_check where id = 7601")), S("0"));
    EXPECT_EQ(Row(QStringLiteral("select count(*) from contacts")), before);

    // The mark: stored, then removed.
    w->EditStatus->setCurrentIndex(0);
    ASSERT_TRUE(Goto(*w, 7601));
    w->ShowCheckEditor = [](TEditContactCheckForm& D) {
        D.EditInfo->setPlainText(S("Дозвонились"));
        return int(QDialog::Accepted);
    };
    w->ActionCheckExecute();
    // The command may move the current row, so the contact is looked up again before its cells are
    // read.
    ASSERT_TRUE(Goto(*w, 7601));
    EXPECT_EQ(Cell(*w, "INFO_RESULT"), S("Дозвонились"));
    EXPECT_FALSE(w->Table()->FieldByName(S("REGDT_RESULT"))->IsNull());
    // Opened on a marked contact, the dialog shows the stored result. Its third outcome, besides
    // accepting and cancelling, removes the mark.
    w->ShowCheckEditor = [](TEditContactCheckForm& D) {
        EXPECT_EQ(D.EditInfo->toPlainText(), S("Дозвонились"));
        return int(TEditContactCheckForm::kRemoveContactMark);
    };
    w->ActionCheckExecute();
    ASSERT_TRUE(Goto(*w, 7601));
    EXPECT_TRUE(w->Table()->FieldByName(S("REGDT_RESULT"))->IsNull());

    // The result typed in the grid marks an open contact done.
    w->Grid->SetSelectedField(w->Table()->FieldByName(S("INFO_RESULT")));
    // Stands in for the cell's text prompt; true means the text was confirmed.
    w->AskCellText = [](QString& Text) {
        Text = S("Перезвонить в пятницу");
        return true;
    };
    EXPECT_TRUE(w->GridEnter());
    ASSERT_TRUE(Goto(*w, 7601));
    EXPECT_EQ(Row(QStringLiteral("select info_result from contacts_check where id = 7601")), S("Перезвонить в пятницу"));
    w->Grid->SetSelectedField(w->Table()->FieldByName(S("NAME_ORG")));
    // The return value tells whether the key was handled: the result column takes it, the client's
    // name does not.
    EXPECT_FALSE(w->GridEnter());

    // Delete asks first.
    ASSERT_TRUE(Goto(*w, added));
    // Agrees to exactly this question. With any other wording the deletion is declined and the
    // count below fails.
    w->Confirm = [](const QString& Q) { return Q == S("Удалить выделенную запись?"); };
    w->ActionDeleteExecute();
    EXPECT_EQ(Row(QStringLiteral("select count(*) from contacts where id = %1").arg(added)), S("0"));
    EXPECT_FALSE(Goto(*w, added));
}

TEST_F(ContactsWindowTest, RefreshedRowFollowsTheTypedClientAndPrintGetsTheFilters)
{
    auto w = Journal();
    // Typed text without a chosen member. In lower case it still has to find "Андреева Мария", so
    // the match ignores case.
    w->EditOrg->setText(S("андреева"));
    w->Open(0, true);
    ASSERT_TRUE(WaitFor([&] { return !w->IsOpening() && w->IsOpened(); }));
    ASSERT_EQ(Rows(*w), 1);
    // The contact moved to another member leaves the list on its refresh.
    dm->Statements().ExecSQL(QStringLiteral("update contacts set id_orgs = 7202 where id = 7601"));
    // Contact 7601 now belongs to Борисов, so rereading that one row must check the client filter
    // again and drop it.
    w->Open(7601, false);
    EXPECT_EQ(Rows(*w), 0);
    dm->Statements().ExecSQL(QStringLiteral("update contacts set id_orgs = 7201 where id = 7601"));
    // The reverse case: the row is no longer in the list, and the refresh by ID has to bring it
    // back because it fits the filters again.
    w->Open(7601, false);
    EXPECT_EQ(Rows(*w), 1);
    // "Фильтр": the current member, status "Все"; switched off again, the client cleared.
    auto f = Journal(0);
    ASSERT_TRUE(Goto(*f, 7601));
    f->ActionFilter->trigger();
    ASSERT_TRUE(WaitFor([&] { return !f->IsOpening() && f->IsOpened(); }));
    EXPECT_TRUE(f->ActionFilter->isChecked());
    EXPECT_EQ(f->FOrg->IDInt(), 7201);
    EXPECT_EQ(f->EditStatus->currentIndex(), 0);
    // Compared with a count from the table instead of a fixed number, so contacts left by other
    // tests weigh the same on both sides. The date is the one set in Journal().
    EXPECT_EQ(QString::number(Rows(*f)), Row(QStringLiteral("select count(*) from contacts where id_orgs = 7201 and date_doc >= '2026-11-01'")));
    f->ActionFilter->trigger();
    ASSERT_TRUE(WaitFor([&] { return !f->IsOpening() && f->IsOpened(); }));
    EXPECT_EQ(f->FOrg->IDInt(), 0);
    // Switching the filter off does not bring back the status of 0 the window was opened with; it
    // goes to 1, the contacts not yet done.
    EXPECT_EQ(f->EditStatus->currentIndex(), 1);
    // "Печать" hands the group and the filters to the report manager.
    QString group, status;
    // Takes the place of running the report and keeps what the manager was given. A missing
    // variable has index -1 and leaves status empty, so the comparison below fails instead of
    // reading outside the list.
    w->RunReport = [&](TRepoManager& M) {
        group = M.GroupName;
        const int i = M.VarList().IndexOfName(S("VAR_STATUS_NAME"));
        if (auto* v = i < 0 ? nullptr : dynamic_cast<TVarListObject*>(M.VarList().GetObject(i))) status = v->Value.ToString();
    };
    w->ActionPrintExecute();
    EXPECT_EQ(group, S("Контакты"));
    // The window w still has status item 0; the filter toggled above belongs to the other window,
    // f.
    EXPECT_EQ(status, S("Все"));
}

}  // namespace
