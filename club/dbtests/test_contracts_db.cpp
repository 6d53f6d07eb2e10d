// Client and supplier contracts on a fresh database: each save's values in
// and out, the typical services lines copied to a new typed contract in the
// same transaction (a failure there leaves no contract), a retry after an
// error updating the row saved before, the services lines and their single
// row refresh, the contract types' stored values, and the reminders.
#include "club/ContractContacts.h"
#include "club/ContractTypeElements.h"
#include "club/Contracts.h"
#include "club/dbtests/ClubDbFixture.h"
#include "core/Exceptions.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "goods/ListRowRefresh.h"
#include "settings/MyDBIniFile.h"

#include <gtest/gtest.h>

namespace {
// Reference rows are inserted once for the suite under fixed ids in the 7000s, and the tests name
// those ids as literals, so changing a value here can break an expected text far below. Each test
// then saves its own contracts on top of these rows.
class ContractsTest : public ClubDbTest {
public:
    // This static method hides the base class's one of the same name, so googletest calls this one
    // for the suite. The base must therefore be called explicitly, and first, because the inserts
    // below need its database.
    static void SetUpTestSuite() {
        ClubDbTest::SetUpTestSuite();
        Exec(QStringLiteral("insert into orgs (id, name, is_agent) values (7001, 'Менеджер Петрова', 1)"));
        // The reminders test needs both extras of this client: the manager, who appears in each
        // expected contact as 7001, and the birthday on 28 February, one day before that contract
        // starts.
        Exec(QStringLiteral("insert into orgs (id, name, is_out_orgs, id_manager, birthday) values (7002, 'Клиент Иванов', 1, 7001, '1990-02-28')"));
        // Has no manager on purpose: the reminders test expects 0 contacts for a contract of this
        // client.
        Exec(QStringLiteral("insert into orgs (id, name, is_out_orgs) values (7003, 'Клиент без менеджера', 1)"));
        Exec(QStringLiteral("insert into orgs (id, name, is_in_orgs) values (7004, 'Поставщик', 1)"));
        Exec(QStringLiteral("insert into orgs (id, name, is_storage) values (7005, 'Наш склад', 1)"));
        Exec(QStringLiteral("insert into orgs_accounts (id, id_orgs, account, comments) values (7011, 7002, '40702810000000000001', 'Основной')"));
        Exec(QStringLiteral("insert into service_jobs (id, name) values (7021, 'Йога')"));
        Exec(QStringLiteral("insert into service_jobs (id, name) values (7022, 'Бассейн')"));
        // Has a start time but no end time, so reading the type's defaults must give HasTimeStart
        // true and HasTimeEnd false.
        Exec(QStringLiteral("insert into out_orgs_contract_types (id, name, days, summary, visitors_count, time_start) values "
                            "(7031, 'Годовой', 365, 12000, 100, '07:00')"));
        // This line has a quantity and the next has Null, so the copy to a contract is seen to
        // keep a Null quantity and not turn it into 0.
        Exec(QStringLiteral("insert into out_orgs_ctypes_spec_sj (id_out_orgs_contract_types, id_service_jobs, price, quantity) values (7031, 7021, 500, 8)"));
        Exec(QStringLiteral("insert into out_orgs_ctypes_spec_sj (id_out_orgs_contract_types, id_service_jobs, price, quantity) values (7031, 7022, 300, null)"));
    }

protected:
    TStatements& St() { return dm->Statements(); }
    // The smallest contract that CheckContractOut accepts: a client and a date. ID stays 0, so the
    // first save inserts a new row.
    static TContractValues Client() {
        TContractValues v;
        v.IdOrgs = 7002;
        v.DateDoc = QDate(2025, 3, 1);
        return v;
    }
};
}  // namespace

TEST_F(ContractsTest, ClientContractValuesInAndOut) {
    TContractValues v = Client();
    // The spaces around the number and the comment must be gone in the stored row: the client's
    // save trims both.
    v.NumberDoc = QStringLiteral("  Д-1  ");
    v.Comments = QStringLiteral("  годовой  ");
    v.DaysEnd = 30;
    v.Summary = Currency::FromDouble(1500.5);
    // Discount is text so that "0" and an empty value can differ: "0" is stored as a zero, while
    // the cleared text further down becomes Null.
    v.Discount = QStringLiteral("0");
    v.HasTimeStart = true;
    v.TimeStart = QTime(7, 30);
    v.TimeEnd = QTime(22, 0);  // not ticked: Null
    v.IdManager = 7001;
    v.IdStorage = 7005;
    v.IdOrgsAccounts = 7011;
    v.MdlpContractType = 8;
    // Zero means not chosen and is stored as Null, seen as '-' in the row, while the contract type
    // 8 above is stored as it is.
    v.MdlpSourceType = 0;
    // Blank text becomes Null. The next value loses its spaces but keeps its leading zero, so
    // these ids must stay text and not pass through a number.
    v.IdPublic = QStringLiteral("  ");
    v.IdPublic1 = QStringLiteral(" 0123 ");
    // The save writes the new id into v as well as returning it. That is what makes the second
    // save of v below an update of this row.
    const int64_t id = SaveContractOut(St(), v);
    ASSERT_NE(id, 0);
    EXPECT_EQ(v.ID, id);
    // In SQL a Null operand makes the whole concatenation Null, so columns expected to be Null are
    // wrapped in coalesce and show as '-'. The bare columns must hold a value, or the comparison
    // loses the entire row.
    EXPECT_EQ(Row(QStringLiteral("select number_doc||'|'||comments||'|'||days_end||'|'||summary||'|'||discount||'|'||time_start||'|'||"
                                 "coalesce(time_end,'-')||'|'||id_manager||'|'||id_storage||'|'||id_orgs_accounts||'|'||"
                                 "coalesce(id_orgs_accounts_storage,'-')||'|'||coalesce(date_start,'-')||'|'||coalesce(date_end,'-')||'|'||"
                                 "coalesce(pay_deadline,'-')||'|'||coalesce(visitors_count,'-')||'|'||mdlp_contract_type||'|'||"
                                 "coalesce(mdlp_source_type,'-')||'|'||coalesce(id_public,'-')||'|'||id_public1||'|'||"
                                 "coalesce(id_out_orgs_contract_types,'-') from out_orgs_contracts where id = ") + QString::number(id))
                  .toStdString(),
              QStringLiteral("Д-1|годовой|30|1500.5000|0.000000000000000|07:30:00.0000|-|7001|7005|7011|-|-|-|-|-|8|-|-|0123|-").toStdString());
    // Empty discount is Null; the values come back as saved.
    v.Discount.clear();
    // v.ID is set by now, so this writes to the same row, and the query by the old id sees the
    // emptied discount. The -1 stands for Null, as the stored value could be a real 0.
    SaveContractOut(St(), v);
    EXPECT_EQ(Row(QStringLiteral("select coalesce(discount, -1) from out_orgs_contracts where id = ") + QString::number(id)), QStringLiteral("-1"));
    TContractValues back;
    ASSERT_TRUE(LoadContractOut(St(), id, back));
    EXPECT_EQ(back.NumberDoc, QStringLiteral("Д-1"));
    EXPECT_EQ(back.DaysEnd, 30);
    EXPECT_EQ(back.Summary.ToDouble(), 1500.5);
    EXPECT_TRUE(back.HasTimeStart);
    EXPECT_EQ(back.TimeStart, QTime(7, 30));
    // The end time given above was not ticked, was stored as Null and so comes back as not set:
    // the flag decides, not the time beside it.
    EXPECT_FALSE(back.HasTimeEnd);
    EXPECT_EQ(back.MdlpContractType, 8);
    EXPECT_TRUE(back.Discount.isEmpty());
    EXPECT_FALSE(back.PayDeadline.isValid());
    // The two kinds of contract have parameter lists of different length. A parameter added to or
    // removed from either list must be matched in these counts.
    EXPECT_EQ(int(ContractOutParams(v).size()), 23);
    EXPECT_EQ(int(ContractInParams(v).size()), 19);
}

// The same values go through the client's and the supplier's check, which differ in the wording
// for a missing organisation and in whether an end date and a number of days may be given
// together. An empty text means the values pass.
TEST_F(ContractsTest, ChecksOfBothKinds) {
    struct Case {
        int64_t org;
        bool date, end;
        int days;
        // The word "both" in the out column is a marker that the loop replaces with the long
        // message above; the other texts are compared as written.
        const char *out, *in;
    };
    const QString both = QStringLiteral("В целях избежания путаницы разрешено указывать либо дату окончания договора, либо срок "
                                        "действия договора в днях, но не одновременно оба параметра");
    // The third case gives an end date and 30 days, which the client's check refuses and the
    // supplier's accepts. The fourth has the same end date with 0 days and passes both, so 0
    // counts as no term given.
    for (const Case& c : {Case{0, true, false, 0, "Необходимо указать покупателя/клиента", "Необходимо указать поставщика"},
                          Case{7002, false, false, 0, "Необходимо указать дату договора", "Необходимо указать дату договора"},
                          Case{7002, true, true, 30, "both", ""}, Case{7002, true, true, 0, "", ""}}) {
        TContractValues v;
        v.IdOrgs = c.org;
        if (c.date) v.DateDoc = QDate(2025, 3, 1);
        if (c.end) v.DateEnd = QDate(2025, 12, 31);
        v.DaysEnd = c.days;
        const QString out = QString::fromUtf8(c.out);
        EXPECT_EQ(CheckContractOut(v), out == QLatin1String("both") ? both : out);
        EXPECT_EQ(CheckContractIn(v), QString::fromUtf8(c.in));
    }
}

// The type's lines are copied on the save that first inserts the contract. Later saves must not
// copy them again, or lines would double or come back after a user removed them.
TEST_F(ContractsTest, ANewTypedContractGetsTheTypesLinesInTheSameTransaction) {
    // A failure after the upsert leaves no contract and no lines.
    const QString count = QStringLiteral("select count(*) from out_orgs_contracts where id_orgs = 7002 and number_doc = 'T-1'");
    TContractValues v = Client();
    v.NumberDoc = QStringLiteral("T-1");
    v.IdContractType = 7031;
    // The third argument is a callback that runs after the contract is written but before the
    // transaction is complete, so throwing there shows that the written row is undone. v.ID must
    // still be 0 afterwards: with an id left in it, the retry would aim at a row that does not
    // exist.
    EXPECT_THROW(SaveContractOut(St(), v, [] { throw Exception(QStringLiteral("сбой копирования")); }), Exception);
    EXPECT_EQ(v.ID, 0);
    EXPECT_EQ(Row(count), QStringLiteral("0"));
    // The retry inserts once, with both lines.
    const int64_t id = SaveContractOut(St(), v);
    EXPECT_EQ(Row(count), QStringLiteral("1"));
    // The inner select orders by id so that list() joins the lines in the order they were
    // inserted. The cast drops the decimals of the price, which gives 7021:500:8 for the first
    // line and '-' for the missing quantity of the second.
    const QString lines = QStringLiteral("select list(id_service_jobs||':'||cast(price as integer)||':'||coalesce(quantity,'-'), ' ') "
                                         "from (select * from out_orgs_spec_sj where id_out_orgs_contracts = %1 order by id)")
                              .arg(id);
    EXPECT_EQ(Row(lines), QStringLiteral("7021:500:8 7022:300:-"));
    // A second save of the same values updates the same row and copies nothing.
    SaveContractOut(St(), v);
    EXPECT_EQ(v.ID, id);
    EXPECT_EQ(Row(count), QStringLiteral("1"));
    EXPECT_EQ(Row(lines), QStringLiteral("7021:500:8 7022:300:-"));
    // An existing contract whose type changes gets nothing either.
    TContractValues plain = Client();
    // This contract is first saved without a type. Setting 7031 on the second save changes an
    // existing row, and the copy depends on the contract being new, so it ends with 0 lines.
    const int64_t other = SaveContractOut(St(), plain);
    plain.IdContractType = 7031;
    SaveContractOut(St(), plain);
    EXPECT_EQ(Row(QStringLiteral("select count(*) from out_orgs_spec_sj where id_out_orgs_contracts = %1").arg(other)), QStringLiteral("0"));
    // The type's values as the editor takes them.
    TContractTypeDefaults d;
    ASSERT_TRUE(ReadContractTypeDefaults(St(), 7031, d));
    EXPECT_EQ(d.Days, 365);
    EXPECT_EQ(d.VisitorsCount, 100);
    EXPECT_EQ(d.Summary.ToDouble(), 12000.0);
    EXPECT_TRUE(d.HasTimeStart);
    EXPECT_EQ(d.TimeStart, QTime(7, 0));
    EXPECT_FALSE(d.HasTimeEnd);
}

// Supplier contracts follow other rules than client ones: the number keeps its spaces while the
// comment is trimmed, and an end date and a number of days are stored side by side.
TEST_F(ContractsTest, SupplierContractValuesInAndOut) {
    struct Case {
        double bonus;
        const char* stored;
    };
    // A bonus of 0 is stored as Null yet loads back as 0, so the round trip loses nothing for the
    // caller. The text "<null>" is what Row gives for a Null value.
    for (const Case& c : {Case{0, "<null>"}, Case{2.5, "2.50"}}) {
        TContractValues v;
        v.IdOrgs = 7004;
        v.DateDoc = QDate(2025, 2, 1);
        v.DateEnd = QDate(2025, 12, 31);
        v.DaysEnd = 30;
        v.NumberDoc = QStringLiteral("  П-7 ");
        v.Comments = QStringLiteral("  поставки  ");
        v.BonusPercent = c.bonus;
        v.MdlpSourceType = 2;
        const int64_t id = SaveContractIn(St(), v);
        const QString w = QString::number(id);
        // The inner cast fixes two decimals, so 2.5 is compared as "2.50" and not in whatever form
        // a floating point number prints. Null passes through both casts unchanged.
        EXPECT_EQ(Row(QStringLiteral("select cast(cast(bonus_percent as numeric(18,2)) as varchar(20)) from in_orgs_contracts where id = ") + w), QString::fromLatin1(c.stored));
        // The brackets make the spaces around the number visible. The source type 2 is stored,
        // while the contract type was left at its default and is Null.
        EXPECT_EQ(Row(QStringLiteral("select '['||number_doc||']['||comments||']'||date_end||'/'||days_end||'/'||mdlp_source_type||'/'||"
                                     "coalesce(mdlp_contract_type,'-') from in_orgs_contracts where id = ") + w),
                  QStringLiteral("[  П-7 ][поставки]2025-12-31/30/2/-"));
        TContractValues back;
        ASSERT_TRUE(LoadContractIn(St(), id, back));
        EXPECT_EQ(back.BonusPercent, c.bonus);
        EXPECT_EQ(back.NumberDoc, QStringLiteral("  П-7 "));
        // Saved again: the same row.
        SaveContractIn(St(), back);
        EXPECT_EQ(back.ID, id);
    }
}

// The fields of a line are its id, the service, the price and the quantity. An id of 0 inserts a
// line and any other id here updates that line.
TEST_F(ContractsTest, ServicesLinesAndTheSingleRowRefresh) {
    TContractValues v = Client();
    const int64_t contract = SaveContractOut(St(), v);
    // A line without a service is refused, and so is the next one, which has a service but belongs
    // to contract 0.
    EXPECT_THROW(SaveOrgsSpecSJLine(St(), false, contract, TOrgsSpecSJLine{0, 0, 10, 1}), Exception);
    EXPECT_THROW(SaveOrgsSpecSJLine(St(), false, 0, TOrgsSpecSJLine{0, 7021, 10, 1}), Exception);
    // A quantity of 0 is stored as Null, which the query shows as -1; the price keeps its
    // fraction.
    const int64_t a = SaveOrgsSpecSJLine(St(), false, contract, TOrgsSpecSJLine{0, 7021, 450.5, 0});
    EXPECT_EQ(Row(QStringLiteral("select coalesce(quantity, -1)||'/'||price from out_orgs_spec_sj where id = %1").arg(a)),
              QStringLiteral("-1/450.5000"));
    // The list, then one line changed, one added and one deleted elsewhere:
    // each read back alone.
    const QString tmpl = ServicesLinesListTemplate(false, 1);
    TClientDataSet list;
    St().ReadQueryByName(&list, ListStatementFor(tmpl, 0), {QStringLiteral("ID_CONTRACT")}, {Variant(contract)});
    ASSERT_EQ(list.RecordCount(), 1);
    // The save goes to the database and leaves the open list as it was. The refresh finds id a in
    // both places and rewrites the row, including the service's name, which comes from another
    // table.
    SaveOrgsSpecSJLine(St(), false, contract, TOrgsSpecSJLine{a, 7022, 99, 3});
    EXPECT_EQ(RefreshListRow(St(), list, tmpl, {QStringLiteral("ID_CONTRACT")}, {Variant(contract)}, a), TListRowChange::Edited);
    EXPECT_EQ(list.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Бассейн"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("QUANTITY"))->AsInteger(), 3);
    const int64_t b = SaveOrgsSpecSJLine(St(), false, contract, TOrgsSpecSJLine{0, 7021, 10, 1});
    // Id b is in the database but not yet in the list, so the refresh appends it.
    EXPECT_EQ(RefreshListRow(St(), list, tmpl, {QStringLiteral("ID_CONTRACT")}, {Variant(contract)}, b), TListRowChange::Appended);
    EXPECT_EQ(list.RecordCount(), 2);
    St().ExecSQL(QStringLiteral("delete from out_orgs_spec_sj where id = :id"), {Variant(a)});
    // The row is gone from the database but still in the list, so the refresh removes it there and
    // the count falls from 2 to 1.
    EXPECT_EQ(RefreshListRow(St(), list, tmpl, {QStringLiteral("ID_CONTRACT")}, {Variant(contract)}, a), TListRowChange::Deleted);
    EXPECT_EQ(list.RecordCount(), 1);
    // A line of another contract is not this list's row.
    TContractValues w = Client();
    // The inner save runs first and supplies the second contract's id. The template's contract
    // filter then hides this line, and as the list does not hold it either, there is nothing to
    // change.
    const int64_t foreign = SaveOrgsSpecSJLine(St(), false, SaveContractOut(St(), w), TOrgsSpecSJLine{0, 7021, 1, 1});
    EXPECT_EQ(RefreshListRow(St(), list, tmpl, {QStringLiteral("ID_CONTRACT")}, {Variant(contract)}, foreign), TListRowChange::None);
}

TEST_F(ContractsTest, ContractTypesStoreTheirNullRules) {
    Tk5RefElementOutOrgsContractTypes el;
    struct Case {
        // The stored text is days, summary, longest and shortest freeze, and last the disabled
        // flag with the visitors' count and the group joined straight onto it.
        const char *days, *summary, *maxSleep, *stored;
    };
    // Days and summary of "0" become Null, but a longest freeze of "0" stays 0 and an empty one is
    // Null. The closing 0 is the disabled flag alone: a visitors' count kept as 0 would end the
    // text in 00.
    for (const Case& c : {Case{"0", "0", "", "-|-|-|-|0"}, Case{"30", "1500", "0", "30|1500|0|-|0"}, Case{"", "", "14", "-|-|14|-|0"}}) {
        // The same element serves all three cases, so the values of the case before are cleared
        // first.
        el.ClearValues();
        el.SetValue(QStringLiteral("NAME"), Variant(QStringLiteral("Тип")));
        el.SetValue(QStringLiteral("DAYS"), Variant(QString::fromLatin1(c.days)));
        el.SetValue(QStringLiteral("SUMMARY"), Variant(QString::fromLatin1(c.summary)));
        el.SetValue(QStringLiteral("MAX_SLEEP_DAYS"), Variant(QString::fromLatin1(c.maxSleep)));
        el.SetValue(QStringLiteral("MIN_SLEEP_DAYS"), Variant(QString()));
        el.SetValue(QStringLiteral("VISITORS_COUNT"), Variant(0));
        el.SetValue(QStringLiteral("ID_OUT_ORGS_CONTRACT_TYPES_GR"), Variant(QString()));
        el.SetValue(QStringLiteral("ISDISABLED"), Variant(0));
        el.SetValue(QStringLiteral("id"), Variant());
        el.OnSetValues(nullptr, true);
        el.Insert();
        // The id is read from the element after Insert, as the one given above was Null.
        EXPECT_EQ(Row(QStringLiteral("select coalesce(days,'-')||'|'||coalesce(cast(summary as integer),'-')||'|'||coalesce(max_sleep_days,'-')||'|'||"
                                     "coalesce(min_sleep_days,'-')||'|'||isdisabled||coalesce(visitors_count,'')||coalesce(id_out_orgs_contract_types_gr,'') "
                                     "from out_orgs_contract_types where id = ") + el.ID()),
                  QString::fromLatin1(c.stored))
            << c.days << c.maxSleep;
    }
    // A typical line needs its service; a quantity of 0 is Null.
    el.SetValueDetail(QStringLiteral("ID_SERVICE_JOBS"), Variant(QString()));
    // The check must throw before a line without a service can be added; with a service set, the
    // same call passes and turns the quantity into Null.
    EXPECT_THROW(el.OnSetValuesDetail(nullptr, true), Exception);
    el.SetValueDetail(QStringLiteral("ID_SERVICE_JOBS"), Variant(QStringLiteral("7021")));
    el.SetValueDetail(QStringLiteral("QUANTITY"), Variant(0));
    el.OnSetValuesDetail(nullptr, true);
    EXPECT_TRUE(el.GetValueDetail(QStringLiteral("QUANTITY")).IsNull());
}

// The reminders are made by a separate call after the contract is saved. It returns how many
// contacts it added, skips those already there and reports a database error as an alert.
TEST_F(ContractsTest, ReminderContactsArePlannedOnceAfterTheSave) {
    TMyDBIniFile& ini = *dm->Ini();
    ini.SetAddContactDogDay5(true);
    ini.SetAddContactDogDay15(true);
    ini.SetAddContactBirthday(true);
    // This setting is a text with the number of days before the end, unlike the three switches
    // above it.
    ini.SetAddContactDogDayEnd(QStringLiteral("7"));
    TContractValues v = Client();
    // From these dates come the expected days: 1 March plus 5 is 6 March, plus 15 is 16 March, and
    // 20 June less 7 is 13 June.
    v.DateStart = QDate(2025, 3, 1);
    v.DateEnd = QDate(2025, 6, 20);
    const int64_t id = SaveContractOut(St(), v);
    const QString contacts = QStringLiteral("select list(code||' '||date_doc||' '||info||' '||id_manager||' '||id_orgs, '; ') from "
                                            "(select * from contacts where id_out_orgs_contracts = %1 order by date_doc, code)")
                                 .arg(id);
    EXPECT_EQ(CreateContractOutContacts(St(), ini, id, QDate(2025, 3, 1)), 3);
    EXPECT_EQ(Row(contacts), QStringLiteral("DATESTART5 2025-03-06 5 дней с начала действия договора 7001 7002; "
                                            "DATESTART15 2025-03-16 15 дней с начала действия договора 7001 7002; "
                                            "DATEEND 2025-06-13 7 дней до окончания действия договора 7001 7002"));
    // Run again: nothing doubled.
    EXPECT_EQ(CreateContractOutContacts(St(), ini, id, QDate(2025, 3, 1)), 0);
    // The birthday (28 February) lies before the start's 1 March: next year's,
    // past this contract's end, so none.
    EXPECT_EQ(Row(QStringLiteral("select count(*) from contacts where code = 'BIRTHDAY'")), QStringLiteral("0"));
    // A client without a manager, a contract without a start: nothing.
    TContractValues none = Client();
    none.IdOrgs = 7003;
    none.DateStart = QDate(2025, 3, 1);
    EXPECT_EQ(CreateContractOutContacts(St(), ini, SaveContractOut(St(), none), QDate(2025, 3, 1)), 0);
    TContractValues noStart = Client();
    EXPECT_EQ(CreateContractOutContacts(St(), ini, SaveContractOut(St(), noStart), QDate(2025, 3, 1)), 0);
    // A database failure is the error hint, never the caller's exception.
    Exec(QStringLiteral("update orgs set birthday = '1992-02-29' where id = 7002"));
    Exec(QStringLiteral("create exception e_contacts_test 'отказ'"));
    // The trigger refuses just one code, so contacts inserted before it succeed and the call fails
    // partway. The exception it raises has to exist before the trigger is created.
    Exec(QStringLiteral("create trigger contacts_test_bi for contacts before insert as begin if (new.code = 'DATESTART15') then exception e_contacts_test; end"));
    TContractValues later = Client();
    later.DateStart = QDate(2025, 1, 10);
    later.DateEnd = QDate(2026, 1, 10);
    const int64_t third = SaveContractOut(St(), later);
    // Alerts gather in a shared list, so it is emptied to make the count of 1 below refer to this
    // call.
    g_alerts.clear();
    EXPECT_NO_THROW(CreateContractOutContacts(St(), ini, third, QDate(2025, 1, 10)));
    ASSERT_EQ(g_alerts.size(), 1);
    EXPECT_TRUE(g_alerts[0].startsWith(QStringLiteral("Ошибка при создании автоматических контактов по договору:|"))) << g_alerts[0].toStdString();
    // What went before stays: the birthday of 29 February on the 28th in 2025.
    EXPECT_EQ(Row(QStringLiteral("select list(code||' '||date_doc, '; ') from (select * from contacts where id_out_orgs_contracts = %1 order by date_doc desc)").arg(third)),
              QStringLiteral("BIRTHDAY 2025-02-28; DATESTART5 2025-01-15"));
    // The trigger goes first because it uses the exception, which cannot be dropped while
    // something depends on it.
    Exec(QStringLiteral("drop trigger contacts_test_bi"));
    Exec(QStringLiteral("drop exception e_contacts_test"));
}
