// The contracts journal without a database: the statement's filter lines
// and their parameters, the totals with the overdue rule, the active rule,
// the freeze limits and the messages of refused deletes.
#include "club/ContractsJournal.h"
#include "core/DateTime.h"

#include <gtest/gtest.h>

namespace {
// Checks the contracts journal's rules on plain values: the SQL built from a filter, the running
// totals, the active rule, the freeze limits and the texts for refused deletes. Tail cuts the
// filter lines out of the statement so that they can be compared exactly, and D makes date
// Variants like those a row would hold. The rule for the last day of a contract appears twice, as
// SQL in the status filter and as code in ContractOutIsActive, and the two must agree. Messages
// are compared word for word, with an empty string meaning that there is no objection or no
// special text.
QString Tail(const TContractsOutSQL& Q)
{
    // The lines after the marker, up to the closing of the inner select.
    const qsizetype from = Q.Text.indexOf(QStringLiteral("@P_ID@")) + 6;
    // The cut stops at the closing of the inner select, so the order by, which stands outside it,
    // is not part of the result.
    const qsizetype to = Q.Text.indexOf(QStringLiteral("\n) X"));
    return Q.Text.mid(from, to - from);
}
Variant D(int Y, int M, int Day) { return Variant::FromDateTime(QDateToDateTime(QDate(Y, M, Day))); }
}  // namespace

TEST(ContractsJournalSQL, TheListReadsTheProcedureSumsVisitsAndMdlpTexts) {
    // The balances are computed in the outer select over X because SQL cannot read a column alias
    // in the select list that defines it. Missing sums count as 0 in the money balance, but a null
    // visitors_count keeps the visit balance null instead of turning it negative.
    const TContractsOutSQL q = BuildContractsOutSQL({});
    for (const char* part :
         {"select X.*", "coalesce(x.summary,0)-coalesce(x.summary_pay,0) as SUMMARY_BALANCE",
          "case when x.visitors_count is null then null else x.visitors_count - coalesce(x.visitors_count_fixed,0) end as "
          "VISITORS_COUNT_BALANCE",
          "(select sum(summary) from in_payment_joins where id_out_orgs_contracts = a.id ) as SUMMARY_PAY",
          "left join get_out_orgs_contracts_last_dt(a.id,true,a.date_start,a.date_end,a.days_end) d on 1=1",
          "d.result_last_dt as last_dt", "v.dt_end >= a.date_start and v.dt_end<d.result_last_dt",
          "v.dt_end >= v1.date_start and v.dt_end < dateadd(v1.days day to v1.date_start)",
          "a.MDLP_SOURCE_TYPE || ': ' || decode(a.MDLP_SOURCE_TYPE,1,'Собственные средства',2,'Средства федерального бюджета',",
          "5,'Смешанные средства бюджетов','') as MDLP_SOURCE_TYPE_TEXT",
          "8,'Собственные стредства','') as MDLP_CONTRACT_TYPE_TEXT", " where @P_ID@"})
        EXPECT_TRUE(q.Text.contains(QString::fromUtf8(part))) << part;
    EXPECT_TRUE(q.Text.endsWith(QStringLiteral(") X\n order by date_doc,number_doc")));
    // An empty filter adds no parameters, so nothing has to be bound.
    EXPECT_TRUE(q.Names.isEmpty());
    TContractsOutFilter f;
    f.Order = 1;
    EXPECT_TRUE(BuildContractsOutSQL(f).Text.endsWith(QStringLiteral(" order by date_doc desc,number_doc desc")));
}

TEST(ContractsJournalSQL, FilterLinesInOrderWithTheirParametersOnly) {
    // Each case sets a few fields on a new filter and gives the exact lines and parameter names
    // expected, so an extra or misplaced line fails too.
    struct Case {
        const char* name;
        std::function<void(TContractsOutFilter&)> set;
        const char* lines;
        QStringList params;
    };
    // A picked ID beats both the typed text and the tree's condition, and goes into the text as a
    // number without a parameter. The tree's condition is pasted in as ready SQL. A null last day
    // counts as active, and a null isdisabled as an enabled type.
    const Case cases[] = {
        {"common", [](auto& f) { f.IsCommon = 1; }, "\n and ct.iscommon=1", {}},
        {"all but common", [](auto& f) { f.IsCommon = 2; }, "\n and ct.iscommon=0", {}},
        {"client by id wins over its text",
         [](auto& f) {
             f.IDOrg = 77;
             f.OrgText = QStringLiteral("Иван");
         },
         "\n and a.id_orgs = 77", {}},
        {"client by text", [](auto& f) { f.OrgText = QStringLiteral("Иван"); }, "\n and b.name containing :name_org", {"name_org"}},
        {"storage, manager",
         [](auto& f) {
             f.IDStorage = 5;
             f.ManagerText = QStringLiteral("См");
         },
         "\n and a.id_storage = 5\n and exists(select name from orgs where id = a.id_manager  and name containing :name_manager)",
         {"name_manager"}},
        {"type by id wins over the tree",
         [](auto& f) {
             f.IDContractType = 9;
             f.ContractTypesCondition = QStringLiteral("a.id_out_orgs_contract_types in (1,2)");
         },
         "\n and a.id_out_orgs_contract_types = 9", {}},
        {"the tree's types", [](auto& f) { f.ContractTypesCondition = QStringLiteral("a.id_out_orgs_contract_types in (1,2)"); },
         "\nand  a.id_out_orgs_contract_types in (1,2)", {}},
        {"group by text", [](auto& f) { f.ContractTypeGroupText = QStringLiteral("Фит"); },
         "\n and exists(select name from out_orgs_contract_types_gr where id = ct.id_out_orgs_contract_types_gr and name containing "
         ":name_contract_type_gr)",
         {"name_contract_type_gr"}},
        {"dates",
         [](auto& f) {
             f.MinDate = QDate(2024, 1, 1);
             f.MaxDateEnd = QDate(2025, 1, 1);
         },
         "\n and date_doc>=:p_mindate\n and d.result_last_dt<=:p_maxdate_end", {"p_mindate", "p_maxdate_end"}},
        {"active, active types",
         [](auto& f) {
             f.Status = 1;
             f.StatusContractType = 1;
         },
         "\n and (d.result_last_dt is null or  d.result_last_dt >= current_date)\n and (coalesce(ct.isdisabled,0) = 0)", {}},
        {"finished, disabled types",
         [](auto& f) {
             f.Status = 2;
             f.StatusContractType = 2;
         },
         "\n and (d.result_last_dt < current_date)\n and (ct.isdisabled = 1)", {}},
    };
    for (const Case& c : cases) {
        TContractsOutFilter f;
        c.set(f);
        const TContractsOutSQL q = BuildContractsOutSQL(f);
        EXPECT_EQ(Tail(q), QString::fromUtf8(c.lines)) << c.name;
        EXPECT_EQ(q.Names, c.params) << c.name;
        // Names and Values are parallel lists, so a value without a name, or the reverse, would
        // break the binding.
        EXPECT_EQ(q.Values.size(), size_t(c.params.size())) << c.name;
    }
}

TEST(ContractsJournalTotals, OverdueNeedsADeadlineThatIsSetAndPassed) {
    const QDate today(2026, 12, 15);
    TContractsOutTotals t;
    // The deadline was yesterday, so the balance of 60 is overdue. This is the only row that adds
    // to SummaryExpired.
    t.Add(Variant(Currency::FromInt(100)), Variant(Currency::FromInt(40)), Variant(Currency::FromInt(60)), D(2026, 12, 14), today);
    t.Add(Variant(Currency::FromInt(50)), Variant::Null(), Variant(Currency::FromInt(50)), Variant::Null(), today);  // no deadline
    t.Add(Variant(Currency::FromInt(30)), Variant::Null(), Variant(Currency::FromInt(30)), D(2026, 12, 15), today);  // due today
    // Paid 20 against 10: the balance of -10 lowers the total balance, but although its deadline
    // is long past it does not reduce the overdue sum, which would otherwise be 50.
    t.Add(Variant(Currency::FromInt(10)), Variant(Currency::FromInt(20)), Variant(Currency::FromInt(-10)), D(2020, 1, 1), today);
    // Null sums add nothing, so a row without amounts leaves the totals as they were.
    t.Add(Variant::Null(), Variant::Null(), Variant(Currency()), Variant::Null(), today);
    EXPECT_EQ(t.Summary, Currency::FromInt(190));
    EXPECT_EQ(t.SummaryPay, Currency::FromInt(60));
    // 60 + 50 + 30 - 10 = 130, the same as 190 - 60.
    EXPECT_EQ(t.SummaryBalance, Currency::FromInt(130));
    EXPECT_EQ(t.SummaryExpired, Currency::FromInt(60));
}

TEST(ContractsJournalTotals, ActiveWhileTheLastDayIsUnknownOrNotPassed) {
    const QDate today(2026, 12, 15);
    EXPECT_TRUE(ContractOutIsActive(Variant::Null(), today));
    // The last day itself still belongs to the contract; it is finished from the day after. The
    // SQL status filter draws the line in the same place with >= current_date.
    EXPECT_TRUE(ContractOutIsActive(D(2026, 12, 15), today));
    EXPECT_FALSE(ContractOutIsActive(D(2026, 12, 14), today));
}

TEST(ContractsJournalFreezes, TheSixChecksInOrder) {
    const QDate day(2026, 12, 1);
    const Variant none = Variant::Null();
    // The limits are the general settings, typeMin and typeMax belong to the contract type and may
    // be null, and used is the number of days already frozen.
    struct Case {
        TFreezeLimits limits;
        int used;
        Variant typeMin, typeMax;
        QDate date;
        int days;
        const char* message;
    };
    const TFreezeLimits open{};  // -1, -1, 0, -1
    // At most 20 days in total and at least 5 per freeze; -1 means no limit.
    const TFreezeLimits general{-1, 20, 5, -1};
    // With 12 of 20 days used, 8 are left, so 9 is refused and 8 passes. A type maximum replaces
    // the general one: with 25 used the general 20 is already exceeded, yet a type maximum of 30
    // still allows 5. A type minimum of 7 refuses 6 days although the general minimum is 5, while
    // a type minimum of 0 counts as not set and the general 5 applies.
    const Case cases[] = {
        {open, 0, none, none, QDate(), 5, "Необходимо указать дату"},
        {open, 0, none, none, day, 0, "Необходимо указать срок заморозки"},
        {open, 500, none, none, day, 365, ""},
        {general, 12, none, none, day, 9, "Превышено общее максимальное количество дней заморозки. Допустимо не более 8"},
        {general, 12, none, none, day, 8, ""},
        {general, 25, none, Variant(30), day, 6,
         "Превышено максимально количество дней заморозки для данного типа договоров. Допустимо не более 5"},
        {general, 25, none, Variant(30), day, 5, ""},
        {general, 0, none, none, day, 4, "Минимальное количество дней заморозки меньше допустимого. Допустимо не менее 5"},
        {general, 0, Variant(7), Variant(30), day, 6,
         "Минимальное количество дней заморозки для данного типа договоров меньше допустимого  7"},
        {general, 0, Variant(0), none, day, 4, "Минимальное количество дней заморозки меньше допустимого. Допустимо не менее 5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckFreeze(c.limits, c.used, c.typeMin, c.typeMax, c.date, c.days), QString::fromUtf8(c.message))
            << c.used << "+" << c.days;
    // This limit is the number of freezes, not of days. 0 allows none and is refused at once,
    // while -1 allows any number, as the 99 below shows.
    EXPECT_EQ(CheckFreezeCount({0, -1, 0, -1}, 0),
              QStringLiteral("Достигнуто максимальное количество заморозок для данного контракта (согласно общим настройкам)"));
    EXPECT_EQ(CheckFreezeCount({2, -1, 0, -1}, 1), QString());
    EXPECT_EQ(CheckFreezeCount({-1, -1, 0, -1}, 99), QString());
}

TEST(ContractsJournalDelete, ForeignKeyErrorsNameWhatToRemoveFirst) {
    // Builds an error text in the form Firebird reports for a foreign key, with the referring
    // table's name in quotes.
    auto fk = [](const char* Table) {
        return QStringLiteral("violation of FOREIGN KEY constraint \"FK_X\" on table \"%1\"\nForeign key references are present for "
                              "the record")
            .arg(QLatin1String(Table));
    };
    EXPECT_EQ(ContractOutDeleteMessage(fk("OUT_ORGS_SPEC_SJ")),
              QStringLiteral("Необходимо удалить сначала все спецификации по услугам на данных договор"));
    // OUT_ORGS_SPEC is also the beginning of OUT_ORGS_SPEC_SJ. A search for the bare name would
    // match both tables, so the two checks together make sure that services and goods are told
    // apart.
    EXPECT_EQ(ContractOutDeleteMessage(fk("OUT_ORGS_SPEC")),
              QStringLiteral("Необходимо удалить сначала все спецификации по товарам на данных договор"));
    EXPECT_EQ(ContractOutDeleteMessage(fk("IN_PAYMENT_JOINS")), QStringLiteral("Необходимо сначала снять привязки оплат к данному договору"));
    // A table without a text of its own, or an error that is not about a foreign key, gives an
    // empty string, so a caller can tell that there is no special message to show.
    EXPECT_EQ(ContractOutDeleteMessage(fk("OUT_INVOICES")), QString());
    EXPECT_EQ(ContractOutDeleteMessage(QStringLiteral("lock conflict")), QString());
    // Deleting a single services line has its own function, because there the references come from
    // the service journal and not from the contract's own parts.
    EXPECT_EQ(ServicesLineDeleteMessage(fk("SERVICE_JOB_JOURNAL_CL")),
              QStringLiteral("На данную спецификацию имеются ссылки в журнале услуг. Удаление невозможно, пока не устранены эти связи."));
}
