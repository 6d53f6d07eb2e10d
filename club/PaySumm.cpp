/*
 * Turns a journal filter into one SQL statement with its parameters, and sums the fetched payments
 * up by day. The statement comes from BuildPaySummSQL; TPaySummThread lets its base class do the
 * fetch into CDSDetail, then passes that table to BuildPaySummDays, which writes one row per day
 * into CDS. The fetch must come first, since the day totals are computed from the fetched rows and
 * not by the server. A stop request can end the work between rows.
 */
#include "club/PaySumm.h"

#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/FormatSettings.h"
#include "datamodule/Statements.h"
#include "settings/RightRows.h"

const char* const kRightPaySumm = "MONEYS:PAYSUMM";

void RegisterPaySummRights()
{
    // The first field must stay equal to kRightPaySumm, which spells the same key a second time.
    static const TRightRow rows[] = {
        {"MONEYS:PAYSUMM", "Входящие и исходящие выплаты",
         "Отчет по выплатам (входящим и исходящим) от контрагентов(контрагентам)", true, 0},
    };
    RegisterRightRows(rows);
}

TPaySummQuery BuildPaySummSQL(const TPaySummFilter& F)
{
    // Text and parameters grow side by side: a condition with a placeholder adds its value in the
    // same branch, so the two stay in step. IDs are written into the text as numbers, while dates
    // and typed names go in as parameters.
    TPaySummQuery q;
    QStringList s;
    s << QStringLiteral("select a.id,a.date_doc,a.number_doc,a.type_doc,a.id_orgs,a.id_storage,a.id_db_users,a.regdt,a.summary,a.comments");
    // The organisation's name, or the name typed into the payment with its extension.
    s << QStringLiteral(",coalesce((select o.name from orgs o where o.id = a.id_orgs),"
                        "a.nm_org||coalesce(' '||nullif(a.ext_org,''),'')) as NAME_ORG");
    s << QStringLiteral(",coalesce((select o.name from orgs o where o.id = a.id_storage),"
                        "a.nm_storage||coalesce(' '||nullif(a.ext_storage,''),'')) as NAME_STORAGE");
    s << QStringLiteral(",get_payment_type_doc_name(a.type_doc) as type_doc_name");
    s << QStringLiteral("from ") + (F.PO == 1 ? QStringLiteral("OUT") : QStringLiteral("IN")) + QStringLiteral("_payments a");
    // The constant condition lets each filter below start with "and", whichever of them are
    // present.
    s << QStringLiteral("where true");
    if (F.MinDate.isValid()) {
        s << QStringLiteral("and a.date_doc>=:p_mindate");
        q.Params.emplace_back(QStringLiteral("p_mindate"), Variant::FromDateTime(QDateToDateTime(F.MinDate)));
    }
    if (F.MaxDate.isValid()) {
        s << QStringLiteral("and a.date_doc<=:p_maxdate");
        q.Params.emplace_back(QStringLiteral("p_maxdate"), Variant::FromDateTime(QDateToDateTime(F.MaxDate)));
    }
    if (F.TypeIndex > 0) s << QStringLiteral("and a.type_doc = ") + QString::number(F.TypeIndex - 1);
    if (F.IdStorage != 0) {
        s << QStringLiteral("and a.id_STORAGE=") + QString::number(F.IdStorage);
    } else if (!F.NameStorage.trimmed().isEmpty()) {
        s << QStringLiteral("and exists(select id from orgs where id = a.id_storage and name containing :name_pay_storage)");
        q.Params.emplace_back(QStringLiteral("name_pay_storage"), Variant(F.NameStorage.trimmed()));
    }
    // The first filled choice wins: the chosen counterparty, then the typed text, then the tree's
    // condition. With IdOrg 7 and NameOrg also filled, only "a.id_orgs = 7" is added.
    if (F.IdOrg != 0) {
        s << QStringLiteral("and a.id_orgs = ") + QString::number(F.IdOrg);
    } else if (!F.NameOrg.trimmed().isEmpty()) {
        s << QStringLiteral("and a.id_orgs in (select id from orgs where name containing :name_org)");
        q.Params.emplace_back(QStringLiteral("name_org"), Variant(F.NameOrg.trimmed()));
    } else if (!F.OrgsCondition.isEmpty()) {
        s << QStringLiteral("and  ") + F.OrgsCondition;
    }
    // Added on top of whichever choice was made above. The two group conditions must be filled
    // together, because an empty second one would leave nothing after "or".
    if (!F.OrgGroupsCondition.isEmpty())
        s << QStringLiteral("and exists(select id from orgs where id = a.id_orgs and (") + F.OrgGroupsCondition +
                 QStringLiteral(" or ") + F.OrgGroups1Condition + QStringLiteral("))");
    q.Text = s.join(u'\n');
    return q;
}

QStringList PaySummPaymentTypes(TStatements& S)
{
    QStringList names;
    for (int i = 0; i < 1000; ++i) {
        const QString n =
            S.QueryValue(QStringLiteral("select get_payment_type_doc_name(:ID) from db_vars"), {Variant(i)}).ToString().trimmed();
        // Stopping at the first empty name keeps the position in the list equal to the type
        // number, so names[2] is the name of type 2.
        if (n.isEmpty()) break;
        names << n;
    }
    return names;
}

QString PaySummDayName(const QDate& Day)
{
    // Qt counts Monday 1 .. Sunday 7; the names start with Sunday.
    return Day.isValid() ? FormatSettings().LongDayNames.value(Day.dayOfWeek() % 7) : QString();
}

QString PaySummDayFilter(const QDate& Day)
{
    // In the program's own date format, which the filter reads back.
    return QStringLiteral("DATE_DOC = '") + DateToStr(QDateToDateTime(Day)) + u'\'';
}

// Groups in one pass by comparing neighbours. Payments of 100 and 50 on one day and 30 on the next
// give a row with count 2 and sum 150, a row with count 1 and sum 30, and the result 180.
Currency BuildPaySummDays(TClientDataSet& Detail, TClientDataSet& Days, const std::function<bool()>& Stop)
{
    struct TDay {
        TDateTime Date;
        int Count;
        Currency Sum;
    };
    std::vector<TDay> days;
    Currency total;
    // Must come before the walk: a row is compared with the last group only, so unsorted payments
    // would give the same day several rows.
    Detail.SetIndexFieldNames(QStringLiteral("DATE_DOC;ID"));
    {
        TClientDataSet& c = Detail;
        TField* date = c.FieldByName(QStringLiteral("DATE_DOC"));
        TField* sum = c.FieldByName(QStringLiteral("SUMMARY"));
        int n = 0;
        for (c.First(); !c.Eof(); c.Next()) {
            // Asks on rows 1024, 2048 and so on, not on each one. A stop returns the sum so far
            // and leaves Days untouched.
            if (Stop && (++n & 1023) == 0 && Stop()) return total;
            // Dropping the fraction puts payments made at different times into one day; 0 marks a
            // missing date.
            const TDateTime d = date->IsNull() ? 0 : TDateTime(int64_t(date->AsDateTime()));
            const Currency v = sum->IsNull() ? Currency() : sum->AsCurrency();
            total += v;
            if (days.empty() || days.back().Date != d) days.push_back({d, 0, Currency()});
            days.back().Count += 1;
            days.back().Sum += v;
        }
    }
    Days.Close();
    Days.ClearFields();
    Days.FieldDefs.Clear();
    // The order of these definitions is the order of Row[0] to Row[3] below, so change both
    // together.
    Days.FieldDefs.Add(QStringLiteral("DATE_DOC"), ftDate);
    Days.FieldDefs.Add(QStringLiteral("DATE_DAY_NAME"), ftString, 20);
    Days.FieldDefs.Add(QStringLiteral("CNT"), ftInteger);
    Days.FieldDefs.Add(QStringLiteral("SUMMARY"), ftCurrency);
    Days.LogChanges = false;
    Days.CreateDataSet();
    size_t i = 0;
    Days.AppendRecords([&](std::vector<Variant>& Row) {
        if (i >= days.size()) return false;
        const TDay& d = days[i++];
        // Day 0 turns back into null, so undated payments share one row without date or weekday
        // name.
        Row[0] = d.Date == 0 ? Variant::Null() : Variant::FromDateTime(d.Date);
        Row[1] = d.Date == 0 ? Variant::Null() : Variant(PaySummDayName(DateTimeToQDate(d.Date)));
        Row[2] = Variant(d.Count);
        Row[3] = Variant(d.Sum);
        return true;
    });
    Days.SetIndexFieldNames(QStringLiteral("DATE_DOC"));
    Days.First();
    Detail.First();
    return total;
}

TPaySummThread::TPaySummThread() : TDBThread(true, enUIB), CDS(new TClientDataSet), CDSDetail(new TClientDataSet)
{
    DisconnectAfterExecute = true;
    // No per-row hook: the rows are copied in bulk.
    setProperty("orvBulkRows", true);
    SetReturnData(CDSDetail.get());
}

void TPaySummThread::Execute()
{
    TDBThread::Execute();
    // Without an open detail table there is nothing to group, and CDS stays unbuilt.
    if (CheckProgressStopping() || !CDSDetail->Active()) return;
    SetWaitStatus(QStringLiteral("Итоги по дням"));
    // If the walk is stopped, Total holds only the sum so far and CDS has no day rows.
    Total = BuildPaySummDays(*CDSDetail, *CDS, [this] { return CheckProgressStopping(); });
    ReturnDblValue = Total.ToDouble();
}
