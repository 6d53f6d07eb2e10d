/*
 * Builds the select of the client contracts journal, adds up its rows, checks and saves freezes,
 * and supplies the line lists and the readable messages for refused deletions.
 * BuildContractsOutSQL grows one query text together with parallel lists of parameter names and
 * values, mostly through the small helpers at the top. The freeze checks work on plain numbers, so
 * they can be asked without a database; SaveContractFreeze asks them again with counts read under
 * lock, and that answer decides. Apart from that save, the functions here run no statement on the
 * database.
 */
#include "club/ContractsJournal.h"

#include "club/Contracts.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "datamodule/Statements.h"
#include "settings/MyDBIniFile.h"
#include "club/ClubHelpers.h"

namespace {

// "decode(" pairs: the code, a comma, the name quoted (apostrophes doubled), a comma.
QString DecodePairs(const QStringList& Names)
{
    // The names A and B give 1,'A',2,'B', with codes from 1 as they are stored. The last comma is
    // wanted, because the caller puts decode's default value right behind it.
    QString s;
    for (int i = 0; i < Names.size(); ++i) {
        QString n = Names[i];
        // The names become SQL literals, where a single apostrophe would end the text early.
        n.replace(u'\'', QStringLiteral("''"));
        s += QString::number(i + 1) + u',' + u'\'' + n + u'\'' + u',';
    }
    return s;
}


void ContractsJournalAddText(TContractsOutSQL& Q, const QString& Line, const char* Param, const QString& Value)
{
    // Text, name and value are added together. Names and Values must keep the same length and
    // order, since a value belongs to the name at its position.
    Q.Text += u'\n' + Line;
    Q.Names << QString::fromLatin1(Param);
    Q.Values.push_back(Variant(Value));
}

void ContractsJournalAddRef(TContractsOutSQL& Q, int64_t ID, const QString& Text, const char* ByID, const char* ByName, const char* Param)
{
    // A chosen ID wins over typed text, and with neither no condition is added. The ID is a number
    // and goes straight into the text, so 7 gives "a.id_orgs = 7"; what the user typed travels as
    // a parameter.
    if (ID != 0)
        Q.Text += u'\n' + QString::fromLatin1(ByID) + QString::number(ID);
    else if (!Text.isEmpty())
        ContractsJournalAddText(Q, QString::fromLatin1(ByName), Param, Text);
}

void ContractsJournalAddDate(TContractsOutSQL& Q, const QDate& D, const char* Line, const char* Param)
{
    // A null date adds neither the condition nor the parameter, so that bound stays open.
    if (!D.isValid()) return;
    Q.Text += u'\n' + QString::fromLatin1(Line);
    Q.Names << QString::fromLatin1(Param);
    Q.Values.push_back(ClubDateParam(D));
}

bool DeadlinePassed(const Variant& Deadline, const QDate& Today)
{
    if (Deadline.IsEmptyOrNull()) return false;
    // The deadline day itself is still in time: a deadline on the 10th has passed from the 11th
    // on. Only dates are compared, a time of day plays no part.
    return Today > DateTimeToQDate(Deadline.ToDateTime());
}


bool ForeignKeyOn(const QString& Error, const char* Table)
{
    // The quotes around the table name are part of the search. Without them OUT_ORGS_SPEC would
    // also be found in an error about OUT_ORGS_SPEC_SJ and give the wrong message.
    return Error.contains(QLatin1String("Foreign key references"), Qt::CaseInsensitive) &&
           Error.contains(u'"' + QString::fromLatin1(Table) + u'"', Qt::CaseInsensitive);
}
}  // namespace

QString ContractsOutMdlpTextColumns()
{
    // Each column reads like "2: Комиссия". A Null code makes the whole text Null, as SQL
    // concatenation does, and a code outside the list leaves the part after the colon empty. The
    // text starts with a comma because it continues a column list.
    return QStringLiteral(",a.MDLP_SOURCE_TYPE || ': ' || decode(a.MDLP_SOURCE_TYPE,") + DecodePairs(MdlpSourceTypeNames()) +
           QStringLiteral("'') as MDLP_SOURCE_TYPE_TEXT\n") +
           QStringLiteral(",a.MDLP_CONTRACT_TYPE || ': ' || decode(a.MDLP_CONTRACT_TYPE,") + DecodePairs(MdlpContractTypeNames()) +
           QStringLiteral("'') as MDLP_CONTRACT_TYPE_TEXT");
}

TContractsOutSQL BuildContractsOutSQL(const TContractsOutFilter& F)
{
    TContractsOutSQL q;
    // The inner select X exists so that the outer one can compute with its aliases: a sum of 1000
    // with 300 paid leaves 700, and 12 visits with 5 used leave 7, while a Null visit limit stays
    // Null. Used visits are those ending from the start date up to, but not including,
    // result_last_dt and outside every freeze; a freeze from the 1st for 10 days leaves out the
    // 1st to the 10th. With no result_last_dt the comparison is never true and the count is 0.
    q.Text = QStringLiteral(
                 "select X.*\n"
                 ",coalesce(x.summary,0)-coalesce(x.summary_pay,0) as SUMMARY_BALANCE\n"
                 ",case when x.visitors_count is null then null else x.visitors_count - coalesce(x.visitors_count_fixed,0) end as "
                 "VISITORS_COUNT_BALANCE\n"
                 "from (\n"
                 "select a.*\n"
                 ",b.name as name_org\n"
                 ",coalesce((select name from banks where id = c.id_banks),'')||coalesce('/'||c.comments,'') as name_orgs_accounts\n"
                 ",c.account as account_orgs_accounts\n"
                 ",coalesce((select name from banks where id = c1.id_banks),'')||coalesce('/'||c1.comments,'') as "
                 "name_orgs_accounts_storage\n"
                 ",c1.account as account_orgs_accounts_storage\n"
                 ",ct.name as name_out_orgs_contract_types\n"
                 ",(select name from out_orgs_contract_types_gr where id = ct.id_out_orgs_contract_types_gr) as "
                 "name_out_orgs_contract_types_gr\n"
                 ",ct.max_sleep_days, ct.min_sleep_days, ct.IsCommon\n"
                 ",(select name from orgs where id = a.id_manager) as name_manager\n"
                 ",(select name from orgs where id = a.id_storage) as name_storage\n"
                 ",d.result_days_sleep as days_sleep, d.result_count_sleep as count_sleep, d.result_last_dt as last_dt\n"
                 ",(select sum(summary) from in_payment_joins where id_out_orgs_contracts = a.id ) as SUMMARY_PAY\n"
                 ",(select count(*) from visitors v where v.id_orgs = a.id_orgs and v.dt_end >= a.date_start and "
                 "v.dt_end<d.result_last_dt\n"
                 "   and not exists(select v1.id from out_orgs_contracts_sleep v1 where v1.id_out_orgs_contracts = a.id and "
                 "v.dt_end >= v1.date_start and v.dt_end < dateadd(v1.days day to v1.date_start))) as VISITORS_COUNT_FIXED\n") +
             ContractsOutMdlpTextColumns() + u'\n' +
             QStringLiteral(
                 "from out_orgs_contracts a\n"
                 "left join orgs b on a.id_orgs = b.id\n"
                 "left join orgs_accounts c on a.id_orgs_accounts = c.id\n"
                 "left join orgs_accounts c1 on a.id_orgs_accounts_storage = c1.id\n"
                 "left join out_orgs_contract_types ct on a.id_out_orgs_contract_types = ct.id\n"
                 "left join get_out_orgs_contracts_last_dt(a.id,true,a.date_start,a.date_end,a.days_end) d on 1=1\n"
                 " where @P_ID@");
    // 1 asks for iscommon=1 and 2 for iscommon=0, by 2 - F.IsCommon. A contract without a type has
    // Null there and drops out of both.
    if (F.IsCommon == 1 || F.IsCommon == 2) q.Text += QStringLiteral("\n and ct.iscommon=") + QString::number(2 - F.IsCommon);
    ContractsJournalAddRef(q, F.IDOrg, F.OrgText, " and a.id_orgs = ", " and b.name containing :name_org", "name_org");
    // Storage and manager are not joined as tables, so their names are searched through exists.
    // Firebird's containing ignores case.
    ContractsJournalAddRef(q, F.IDStorage, F.StorageText, " and a.id_storage = ",
           " and exists(select name from orgs where id = a.id_storage  and name containing :name_storage)", "name_storage");
    ContractsJournalAddRef(q, F.IDManager, F.ManagerText, " and a.id_manager = ",
           " and exists(select name from orgs where id = a.id_manager  and name containing :name_manager)", "name_manager");
    // Type ID comes first, then typed text, and only without both the prepared
    // ContractTypesCondition. That one is put in as SQL, so it must be a full condition using the
    // aliases of this query.
    if (F.IDContractType != 0 || !F.ContractTypeText.isEmpty())
        ContractsJournalAddRef(q, F.IDContractType, F.ContractTypeText, " and a.id_out_orgs_contract_types = ",
               " and exists(select name from out_orgs_contract_types where id = a.id_out_orgs_contract_types and name containing "
               ":name_contract_type)",
               "name_contract_type");
    else if (!F.ContractTypesCondition.isEmpty())
        q.Text += QStringLiteral("\nand  ") + F.ContractTypesCondition;
    ContractsJournalAddRef(q, F.IDContractTypeGroup, F.ContractTypeGroupText, " and ct.id_out_orgs_contract_types_gr=  ",
           " and exists(select name from out_orgs_contract_types_gr where id = ct.id_out_orgs_contract_types_gr and name "
           "containing :name_contract_type_gr)",
           "name_contract_type_gr");
    // Both bounds of each date range are inclusive.
    ContractsJournalAddDate(q, F.MinDate, " and date_doc>=:p_mindate", "p_mindate");
    ContractsJournalAddDate(q, F.MaxDate, " and date_doc<=:p_maxdate", "p_maxdate");
    ContractsJournalAddDate(q, F.MinDateStart, " and date_start>=:p_mindate_start", "p_mindate_start");
    ContractsJournalAddDate(q, F.MaxDateStart, " and date_start<=:p_maxdate_start", "p_maxdate_start");
    // The end is filtered by the procedure's result_last_dt, not by a.date_end, which may be empty
    // when the contract has a term in days. Once either bound is set, contracts without an end
    // drop out.
    ContractsJournalAddDate(q, F.MinDateEnd, " and d.result_last_dt>=:p_mindate_end", "p_mindate_end");
    ContractsJournalAddDate(q, F.MaxDateEnd, " and d.result_last_dt<=:p_maxdate_end", "p_maxdate_end");
    // Status 1 agrees with ContractOutIsActive: no end, or an end today or later. The query takes
    // the day from the server, the function from its caller.
    if (F.Status == 1)
        q.Text += QStringLiteral("\n and (d.result_last_dt is null or  d.result_last_dt >= current_date)");
    else if (F.Status == 2)
        q.Text += QStringLiteral("\n and (d.result_last_dt < current_date)");
    // The coalesce counts a contract without a type as having an enabled one; with Status 2 such a
    // contract is not listed.
    if (F.StatusContractType == 1)
        q.Text += QStringLiteral("\n and (coalesce(ct.isdisabled,0) = 0)");
    else if (F.StatusContractType == 2)
        q.Text += QStringLiteral("\n and (ct.isdisabled = 1)");
    // Closes the inner select, so every filter has to be added before this point. The order that
    // follows applies to the columns of X.
    q.Text += QStringLiteral("\n) X\n");
    q.Text += F.Order == 1 ? QStringLiteral(" order by date_doc desc,number_doc desc") : QStringLiteral(" order by date_doc,number_doc");
    return q;
}

bool ContractOutIsActive(const Variant& LastDt, const QDate& Today)
{
    // A contract is active through its last day, and one with no end stays active.
    return LastDt.IsEmptyOrNull() || DateTimeToQDate(LastDt.ToDateTime()) >= Today;
}

void TContractsOutTotals::Add(const Variant& Sum, const Variant& Pay, const Variant& Balance, const Variant& PayDeadline,
                              const QDate& Today)
{
    Summary += ClubMoneyOf(Sum);
    SummaryPay += ClubMoneyOf(Pay);
    // An overpaid contract lowers SummaryBalance but never SummaryExpired. With one overdue row of
    // 700 and one of -50 the balance is 650 and the overdue sum 700, so the second can exceed the
    // first.
    const Currency balance = ClubMoneyOf(Balance);
    SummaryBalance += balance;
    // Only a deadline that is set can be passed: a contract without one is
    // not overdue.
    if (balance.Raw() > 0 && DeadlinePassed(PayDeadline, Today)) SummaryExpired += balance;
}

// ---- freezes

TFreezeLimits ReadFreezeLimits(TMyDBIniFile& Ini)
{
    // A negative MaxCount or MaxDays means no limit, and a MinDays of 0 or less means no minimum.
    // DefaultDays takes no part in the checks below.
    TFreezeLimits l;
    l.MaxCount = Ini.OutOrgsContractsMaxCountSleep();
    l.MaxDays = Ini.OutOrgsContractsMaxDaysSleep();
    l.MinDays = Ini.OutOrgsContractsMinDaysSleep();
    l.DefaultDays = Ini.OutOrgsContractsDefaultDaysSleep();
    return l;
}

QString CheckFreezeCount(const TFreezeLimits& L, int Count)
{
    // Count is the number of freezes already stored, so the test concerns the next one: a limit of
    // 2 refuses the third, a limit of 0 refuses the first.
    if (L.MaxCount >= 0 && Count >= L.MaxCount)
        return ClubU("Достигнуто максимальное количество заморозок для данного контракта (согласно общим настройкам)");
    return {};
}

QString CheckFreeze(const TFreezeLimits& L, int Used, const Variant& TypeMin, const Variant& TypeMax, const QDate& Date, int Days)
{
    // The two type limits fall back differently. A maximum has 0 as a real value that forbids
    // freezing, so Null becomes -1; for the minimum Null and 0 both mean that the general limit
    // applies.
    const int typeMin = TypeMin.IsEmptyOrNull() ? 0 : int(TypeMin.ToInt64());
    const int typeMax = TypeMax.IsEmptyOrNull() ? -1 : int(TypeMax.ToInt64());
    // Date and term are tested first because the sums below make sense only for a positive number
    // of days.
    if (!Date.isValid()) return ClubU("Необходимо указать дату");
    if (Days <= 0) return ClubU("Необходимо указать срок заморозки");
    // The general maximum counts only when the type has none. With a limit of 30, 25 days used and
    // 7 asked for, 32 is too many and the message offers 5.
    if (typeMax < 0 && L.MaxDays >= 0 && Used + Days > L.MaxDays)
        return ClubU("Превышено общее максимальное количество дней заморозки. Допустимо не более ") + QString::number(L.MaxDays - Used);
    // A type's own maximum replaces the general one in both directions: a type with 45 allows more
    // than a general 30, a type with 14 less.
    if (typeMax >= 0 && Used + Days > typeMax)
        return ClubU("Превышено максимально количество дней заморозки для данного типа договоров. Допустимо не более ") +
               QString::number(typeMax - Used);
    // The minimum concerns this freeze alone, not the total. A type minimum of 1 or more replaces
    // the general one, so 5 days pass under a type minimum of 3 even if the general minimum is 7.
    if (typeMin < 1 && L.MinDays > 0 && Days < L.MinDays)
        return ClubU("Минимальное количество дней заморозки меньше допустимого. Допустимо не менее ") + QString::number(L.MinDays);
    if (typeMin >= 1 && Days < typeMin)
        return ClubU("Минимальное количество дней заморозки для данного типа договоров меньше допустимого  ") + QString::number(typeMin);
    return {};
}

int64_t SaveContractFreeze(TStatements& St, const TFreezeLimits& L, int64_t ContractID, const QDate& Date, int Days)
{
    int64_t id = 0;
    InWriteTransaction(St, [&](TFbTransaction* tr) {
        // The contract's row locked first: a second workstation's freeze of
        // the same contract waits here and then reads this one.
        const TVariantDynArray c = St.QueryValues(
            QStringLiteral("select a.id, ct.min_sleep_days, ct.max_sleep_days from out_orgs_contracts a"
                           " left join out_orgs_contract_types ct on a.id_out_orgs_contract_types = ct.id where a.id = :id"),
            {Variant(ContractID)}, tr);
        // Reached for an ID with no row. A contract without a type is still found through the left
        // join and brings Null limits, which CheckFreeze replaces by the general ones.
        if (c.empty() || c[0].IsEmptyOrNull()) throw Exception(ClubU("Не выбрано ни одного договора."));
        // Firebird allows "with lock" only on a plain select from one table, so the lock needs a
        // statement apart from the join above. Its result is not used.
        St.QueryValue(QStringLiteral("select id from out_orgs_contracts where id = :id with lock"), {Variant(ContractID)}, tr);
        const TVariantDynArray rows = St.QueryValuesRows(
            QStringLiteral("select days from out_orgs_contracts_sleep where id_out_orgs_contracts = :id with lock"),
            {Variant(ContractID)}, tr);
        // The select has a single column, so the list holds one value for each freeze and its
        // length is the number of freezes.
        const int count = int(rows.size());
        int used = 0;
        for (const Variant& days : rows) used += days.IsEmptyOrNull() ? 0 : int(days.ToInt64());
        // The number of freezes is judged before the days, and the second check runs only if the
        // first found nothing.
        QString refusal = CheckFreezeCount(L, count);
        if (refusal.isEmpty()) refusal = CheckFreeze(L, used, c[1], c[2], Date, Days);
        // The exception leaves InWriteTransaction, which rolls back and so releases the locks; the
        // caller shows its text as the reason.
        if (!refusal.isEmpty()) throw Exception(refusal);
        // The key is passed as Null, so this adds a new freeze and never changes a stored one.
        id = St.ExecSQL(QStringLiteral("update or insert into out_orgs_contracts_sleep (id,id_out_orgs_contracts,date_start,days) "
                                       "values (:id,:id_out_orgs_contracts,:date_start,:days) matching(id) returning (ID)"),
                        {Variant::Null(), Variant(ContractID), ClubDateParam(Date), Variant(Days)}, tr)
                 .ToInt64();
    });
    return id;
}

QString ContractFreezesSQL()
{
    // date_end is start plus days, the first day after the freeze: 1 March with 10 days gives 11
    // March, where FreezeEndDate names the last frozen day, 10 March.
    return QStringLiteral(
        "select a.*,(select name from db_users where id = a.id_db_users) as name_db_user,dateadd(a.days day to a.date_start) as "
        "date_end from out_orgs_contracts_sleep a where id_out_orgs_contracts = :id");
}

QString ContractGoodsLinesSQL(int Order, bool Pow10AsDecimal)
{
    // Each entry starts with a space because the query text ends in "order by". An Order outside 1
    // to 3 falls back to entry 0, the order of entry.
    static const char* const orders[] = {" a.id", " a.id_goods,a.id_producers", " b.name,c.name", " a.barcode"};
    return QStringLiteral("select a.*,GET_RATIONAL_NORM_STRING(a.quantity,a.quantity_dnmr,1,") +
           (Pow10AsDecimal ? QStringLiteral("1") : QStringLiteral("0")) + QStringLiteral(") as quantity_string") +
           QStringLiteral(",b.name as name,c.name as name_producer from out_orgs_spec a  left join goods b on a.id_goods = b.id"
                          " left join producers c on a.id_producers = c.id where id_out_orgs_contracts = :ID order by") +
           QString::fromLatin1(orders[Order >= 1 && Order <= 3 ? Order : 0]);
}

QString ContractServicesLinesSQL(int Order)
{
    // The journal count is written out twice because SQL cannot use the alias QUANTITY_JOURNAL
    // within the same select. A quantity of 10 with 3 journal rows leaves a BALANCE of 7; a Null
    // quantity gives a Null balance.
    return QStringLiteral(
               "select a.*,b.name as name ,(select count(*) from service_job_journal_cl where id_out_orgs_spec_sj = a.id) as "
               "QUANTITY_JOURNAL ,a.QUANTITY-(select count(*) from service_job_journal_cl where id_out_orgs_spec_sj = a.id) as "
               "BALANCE  from out_orgs_spec_sj a  left join service_jobs b on a.id_service_jobs = b.id where "
               "id_out_orgs_contracts = :ID order by") +
           (Order == 1 ? QStringLiteral(" b.name,a.id") : QStringLiteral(" a.id"));
}

QString ContractOutDeleteMessage(const QString& DatabaseError)
{
    // The database refuses the deletion and its error text names the table that still refers to
    // the contract. An empty result means the error is not one of these three, so the caller has
    // to show the original text.
    if (ForeignKeyOn(DatabaseError, "OUT_ORGS_SPEC_SJ"))
        return ClubU("Необходимо удалить сначала все спецификации по услугам на данных договор");
    if (ForeignKeyOn(DatabaseError, "OUT_ORGS_SPEC")) return ClubU("Необходимо удалить сначала все спецификации по товарам на данных договор");
    if (ForeignKeyOn(DatabaseError, "IN_PAYMENT_JOINS")) return ClubU("Необходимо сначала снять привязки оплат к данному договору");
    return {};
}

QString ServicesLineDeleteMessage(const QString& DatabaseError)
{
    // Journal rows point at the services line by its key, so they have to go first. Any other
    // error gives an empty text here too.
    if (ForeignKeyOn(DatabaseError, "SERVICE_JOB_JOURNAL_CL"))
        return ClubU("На данную спецификацию имеются ссылки в журнале услуг. Удаление невозможно, пока не устранены эти связи.");
    return {};
}
