/*
 * Turns the journal's filters into one select statement with named parameters, formats the texts
 * of its computed columns, and writes contacts and their completion marks. BuildContactsSQL
 * collects conditions, parameter names and values side by side in one TContactsSQL, then puts the
 * conditions into an inner select that picks and sorts the rows. A contact counts as done through
 * a row in contacts_check, so marking and reopening never touch the contact itself. Saving an
 * edited contact and copying one run inside a write transaction, while the other writes are single
 * statements.
 */
#include "club/Contacts.h"

#include "club/Contracts.h"
#include "core/DateTime.h"
#include "datamodule/DocStamp.h"
#include "datamodule/Statements.h"

#include <cmath>
#include "club/ClubHelpers.h"

namespace {


// Text, Names and Values have to grow together, or the parameters no longer match the statement.
// An invalid date means the bound is not set and adds nothing.
void ContactsAddDate(TContactsSQL& Q, const QDate& D, const char* Line, const char* Param)
{
    if (!D.isValid()) return;
    Q.Text += QString::fromLatin1(Line);
    Q.Names << QString::fromLatin1(Param);
    Q.Values.push_back(ClubDateParam(D));
}

// Adds only the name and its value; the caller must already have put the matching ":name" into the
// text.
void ContactsAddText(TContactsSQL& Q, const char* Param, const QString& Value)
{
    Q.Names << QString::fromLatin1(Param);
    Q.Values.push_back(Variant(Value));
}

// A reference filter: by the picked ID, else by the typed text.
void ContactsAddRef(TContactsSQL& Q, int64_t ID, const QString& Text, const char* ByID, const char* ByName, const char* Param)
{
    // A picked ID wins over any typed text and is written into the statement as a plain number, so
    // it needs no parameter. With neither given, the filter adds nothing.
    if (ID != 0) {
        Q.Text += QString::fromLatin1(ByID) + QString::number(ID);
    } else if (!Text.isEmpty()) {
        Q.Text += QString::fromLatin1(ByName);
        ContactsAddText(Q, Param, Text);
    }
}

// The fraction of a day of a time or date-time value.
double DayFraction(const Variant& V)
{
    if (V.IsEmptyOrNull()) return 0;
    const double d = V.ToDateTime();
    // Drops the whole days: 45000.75 gives 0.75, which is 18:00.
    return d - std::floor(d);
}

// A time of day as "hh:nn"; "" for Null or midnight.
QString TimeText(const Variant& V)
{
    const double f = DayFraction(V);
    // Compares in whole seconds, because a stored time may be a hair off. A fraction of 0.999999
    // is 86399.91 seconds, rounds to 86400 and counts as midnight, whereas 20 seconds past
    // midnight still gives "00:00".
    if (V.IsEmptyOrNull() || std::lround(f * 86400.0) % 86400 == 0) return QString();
    return FormatDateTime(QStringLiteral("hh:nn"), f);
}

// TimeText serves here as the midnight test: a new contact at 00:00 is stored as one without a
// time.
Variant TimeForInsert(const Variant& T)
{
    if (T.IsEmptyOrNull()) return Variant::Null();
    return TimeText(T).isEmpty() ? Variant::Null() : TimeOfDayValue(TimeOfDayOf(T));
}

// Unlike TimeForInsert it keeps midnight as a real time; only Null stays Null.
Variant TimeForUpdate(const Variant& T) { return T.IsEmptyOrNull() ? Variant::Null() : TimeOfDayValue(TimeOfDayOf(T)); }

// With "matching (ID)" a contact has its existing mark overwritten, so marking it again adds no
// second row.
const char* const kMark = "update or insert into contacts_check (id,info_result) values (:ID,:info_result) matching (ID)";
}  // namespace

const QStringList& ContactStatusNames()
{
    static const QStringList k = {ClubU("Все"), ClubU("Не выполненные"), ClubU("Выполненные")};
    return k;
}

const QStringList& ContactOrderNames()
{
    static const QStringList k = {ClubU("Дата/Время"), ClubU("Дата/Время- обратное")};
    return k;
}

TContactsSQL BuildContactsSQL(const TContactsFilter& F, const TContactsColumnList& Columns)
{
    // The filters and the order work on the keys alone: an inner select
    // picks and orders the contacts' record keys (RDB$DB_KEY, stable while
    // the reading transaction lasts), joining the member and the mark only
    // for the filters that read them, and the wide columns are joined to its
    // rows afterwards, each contact fetched straight by its record key, so
    // that the sort holds a few fields a contact instead of whole joined
    // rows. The left join from the ordered rows keeps their order.
    // w gathers the conditions that follow the marker.
    TContactsSQL w;
    // The inner select joins orgs and contacts_check only when asked. A condition that uses the
    // alias "o" must set member, and one that uses "cc" must be covered by mark below, or the
    // statement names a table it has not joined.
    bool member = false;
    ContactsAddDate(w, F.MinDate, " and c.date_doc>=:min_date_doc", "min_date_doc");
    ContactsAddDate(w, F.MaxDate, " and c.date_doc<=:max_date_doc", "max_date_doc");
    // Both boxes or neither: the manager of the contact or of the member.
    const bool ofContact = F.CheckManager || !F.CheckManagerOrg;
    // With only CheckManager ticked this is false and ofContact true; with both or neither ticked
    // both are true.
    const bool ofMember = F.CheckManagerOrg || !F.CheckManager;
    QStringList managers;
    if (F.IDManager != 0) {
        if (ofContact) managers << QStringLiteral(" c.id_Manager = ") + QString::number(F.IDManager);
        if (ofMember) managers << QStringLiteral(" o.id_Manager = ") + QString::number(F.IDManager);
    } else if (!F.ManagerText.isEmpty()) {
        if (ofContact)
            managers << QStringLiteral(" exists(select name from orgs where id = c.id_manager and name containing :name_manager)");
        if (ofMember)
            managers << QStringLiteral(" exists(select name from orgs where id = o.id_manager and name containing :name_manager)");
        // When both managers are searched, ":name_manager" stands twice in the text but is listed
        // once, with one value.
        ContactsAddText(w, "name_manager", F.ManagerText);
    }
    if (!managers.isEmpty()) {
        // The brackets are needed because "and" binds tighter than "or": without them the second
        // alternative would escape the other filters.
        w.Text += QStringLiteral(" and ( ") + managers.join(QStringLiteral(" or ")) + u')';
        member = ofMember;
    }
    ContactsAddRef(w, F.IDOrg, F.OrgText, " and c.id_orgs = ", " and o.name containing :name_org", "name_org");
    // A member picked by ID is compared with c.id_orgs and needs no join, but a typed name and
    // either form of the curator filter read columns of orgs.
    member = member || (F.IDOrg == 0 && !F.OrgText.isEmpty()) || F.IDCurator != 0 || !F.CuratorText.isEmpty();
    ContactsAddRef(w, F.IDCurator, F.CuratorText, " and o.id_curator = ",
           " and exists(select name from orgs where id = o.id_curator  and name containing :name_curator)", "name_curator");
    ContactsAddRef(w, F.IDContactType, F.ContactTypeText, " and c.id_contact_types = ",
           " and exists(select name from contact_types where id = c.id_contact_types  and name containing :name_contact_type)",
           "name_contact_type");
    // These tests rely on the left join to contacts_check: a contact without a mark has a Null
    // cc.ID there.
    if (F.Status == 1)
        w.Text += QStringLiteral(" and cc.ID is null");
    else if (F.Status == 2)
        w.Text += QStringLiteral(" and cc.ID is not null");
    // The cast drops the time of day, so that the last day of the period counts in full. A contact
    // without a mark fails either bound, so combining a bound with status 1 finds nothing.
    ContactsAddDate(w, F.MinDateCC, " and cast(cc.regdt as date)>=:min_date_cc", "min_date_cc");
    ContactsAddDate(w, F.MaxDateCC, " and cast(cc.regdt as date)<=:max_date_cc", "max_date_cc");
    const bool mark = F.Status == 1 || F.Status == 2 || F.MinDateCC.isValid() || F.MaxDateCC.isValid();

    TContactsSQL q;
    q.Names = w.Names;
    q.Values = w.Values;
    // text_parent and time_contract are selected as Null columns of a fixed width, so the
    // statement itself gives them no content. The contract's end is date_end, or else date_start
    // plus days_end: a start on 1 March with 30 days gives 31 March. days_end_contract1 turns
    // negative once that end has passed.
    q.Text = QStringLiteral("select c.*,o.name as name_org"
                            ",cast(null as varchar(1)) as text_parent") +
             u',' + Columns(QStringLiteral("contacts"), QStringLiteral("c1"), QStringLiteral("parent")) + u',' +
             Columns(QStringLiteral("out_orgs_contracts"), QStringLiteral("ooc"), QStringLiteral("contract")) + u',' +
             Columns(QStringLiteral("out_orgs_contract_types"), QStringLiteral("ooct"), QStringLiteral("contract_type")) +
             QStringLiteral(
                 ",coalesce(ooc.date_end,ooc.date_start+ooc.days_end) as date_end_contract_txt"
                 ",cast(null as varchar(20)) as time_contract"
                 ",cast(current_date-ooc.date_start as integer) as days_start_contract1"
                 ",cast(coalesce(ooc.date_end,ooc.date_start+ooc.days_end)-current_date as integer) as days_end_contract1"
                 ",(select name from db_users where id = c.id_db_users) as name_db_user"
                 ",(select name from orgs where id = c.id_manager) as name_manager"
                 ",(select name from orgs where id = o.id_manager) as name_manager_org"
                 ",(select name from orgs where id = o.id_curator) as name_curator"
                 ",(select name from contact_types where id = c.id_contact_types) as name_contact_type"
                 ",cc.id as id_result, cc.info_result,cc.type_result,cc.regdt as regdt_result"
                 ",o.telephone,o.telephone_mobile,o.telephone_home"
                 " from (select c.rdb$db_key as key_row from contacts c");
    if (member) q.Text += QStringLiteral(" left join orgs o on o.id = c.id_orgs");
    if (mark) q.Text += QStringLiteral(" left join contacts_check cc on cc.id = c.id");
    // The marker stands first and each gathered condition begins with " and", so whatever replaces
    // the marker must be a complete condition, even when no row is singled out.
    q.Text += QStringLiteral(" where @P_ID@") + w.Text;
    // The ID comes last to give contacts with the same date and time a fixed order; it ascends in
    // both directions.
    q.Text += F.Order == 1 ? QStringLiteral("\norder by c.date_doc desc,c.time_doc desc,c.id")
                           : QStringLiteral("\norder by c.date_doc,c.time_doc,c.id");
    // The inner aliases are not visible out here, so the tables are joined again for their
    // columns, this time whatever the filters are.
    q.Text += QStringLiteral(
        "\n) k"
        " left join contacts c on c.rdb$db_key = k.key_row"
        " left join orgs o on o.id = c.id_orgs"
        " left join out_orgs_contracts ooc on ooc.id = c.id_out_orgs_contracts"
        " left join out_orgs_contract_types ooct on ooct.id = ooc.id_out_orgs_contract_types"
        " left join contacts c1 on c1.id = c.id_parent"
        " left join contacts_check cc on cc.id = c.id");
    return q;
}

QString ContactParentText(const Variant& ParentID, const Variant& Date, const Variant& Time, const Variant& Info)
{
    if (ParentID.IsEmptyOrNull()) return QString();
    QString s = Date.IsEmptyOrNull() ? QString() : FormatDateTime(QStringLiteral("dd/mm/yyyy"), Date.ToDateTime());
    const QString t = TimeText(Time);
    // Midnight yields an empty text, so neither the time nor its leading space appears.
    if (!t.isEmpty()) s += u' ' + t;
    const QString info = Info.IsEmptyOrNull() ? QString() : Info.ToString();
    if (!info.isEmpty()) s += QStringLiteral(": ") + info;
    return s;
}

QString ContactContractTimeText(const Variant& Start, const Variant& End)
{
    const QString a = TimeText(Start), b = TimeText(End);
    QString s;
    if (!a.isEmpty()) s = a + QStringLiteral(" - ");
    // A start has already brought the dash, so only an end without a start adds its own: 09:00 and
    // 18:00 give "09:00 - 18:00".
    if (!b.isEmpty()) s += (a.isEmpty() ? QStringLiteral(" - ") : QString()) + b;
    return s;
}

QString ContactMovedText() { return ClubU("[перенос]"); }

int64_t InsertContact(TStatements& St, const TContactValues& V)
{
    // V is not changed, so its Stamp does not describe the new row.
    return St
        .ExecSQL(QStringLiteral("insert into Contacts (date_doc,time_doc,id_orgs,id_manager,id_contact_types,info) values  "
                                "(:date_doc,:time_doc,:id_orgs,:id_manager,:id_contact_types,:info) returning ID"),
                 {ClubDateParam(V.Date), TimeForInsert(V.Time), ClubIdOrNull(V.IDOrg), ClubIdOrNull(V.IDManager), ClubIdOrNull(V.IDContactType),
                  ClubTextOrNull(V.Info.trimmed())})
        .ToInt64();
}

void UpdateContact(TStatements& St, int64_t ID, TContactValues& V)
{
    // Kept outside V until the transaction call has returned: if the save throws, V.Stamp still
    // holds the stamp that was read.
    int64_t stamp = 0;
    InWriteTransaction(St, [&](TFbTransaction* Tr) {
        // The lock and the stamp check must come before the update, in the same transaction, or a
        // save made elsewhere could be overwritten.
        LockDocForSave(Tr, QStringLiteral("contacts"), ID, V.Stamp, DocCaption(ClubU("контакт"), QString(), V.Date.isValid() ? QDateToDateTime(V.Date) : 0, ID));
        St.ExecSQL(QStringLiteral("update Contacts set date_doc = :date_doc,time_doc= :time_doc,id_orgs=:id_orgs,id_manager=:id_manager,"
                                  "id_contact_types=:id_contact_types,info=:info where id = :ID"),
                   {ClubDateParam(V.Date), TimeForUpdate(V.Time), ClubIdOrNull(V.IDOrg), ClubIdOrNull(V.IDManager),
                    ClubIdOrNull(V.IDContactType), ClubTextOrNull(V.Info.trimmed()), Variant(ID)},
                   Tr);
        // Read after the update and in its transaction, so that it is the stamp of this very save
        // and the next one from the same editor is accepted.
        stamp = ReadDocStamp(Tr, QStringLiteral("contacts"), ID).Stamp;
    });
    V.Stamp = stamp;
}

int64_t CopyContact(TStatements& St, int64_t OldID, const TContactValues& V, bool CloseOld)
{
    int64_t id = 0;
    InWriteTransaction(St, [&](TFbTransaction* Tr) {
        // Both statements must use Tr, or closing the old contact would no longer depend on the
        // copy succeeding. A mark the old contact already has gets its text replaced.
        if (CloseOld) St.ExecSQL(QString::fromLatin1(kMark), {Variant(OldID), Variant(ContactMovedText())}, Tr);
        // The copy points to its source through id_parent and, unlike InsertContact, keeps a
        // midnight time.
        id = St.ExecSQL(QStringLiteral("insert into Contacts (id_parent,date_doc,time_doc,id_orgs,id_manager,id_contact_types,info) values  "
                                       "(:ID_parent,:date_doc,:time_doc,:id_orgs,:id_manager,:id_contact_types,:info) returning ID"),
                        {Variant(OldID), ClubDateParam(V.Date), TimeForUpdate(V.Time), ClubIdOrNull(V.IDOrg), ClubIdOrNull(V.IDManager),
                         ClubIdOrNull(V.IDContactType), ClubTextOrNull(V.Info.trimmed())},
                        Tr)
                 .ToInt64();
    });
    return id;
}

void SetContactResult(TStatements& St, int64_t ID, const QString& Text)
{
    // An empty text still marks the contact as done, because the row's existence counts and not
    // its text.
    St.ExecSQL(QString::fromLatin1(kMark), {Variant(ID), ClubTextOrNull(Text)});
}

void RemoveContactResult(TStatements& St, int64_t ID)
{
    // Reopens the contact; without a mark the statement simply deletes nothing.
    St.ExecSQL(QStringLiteral("delete from contacts_check where id = :ID"), {Variant(ID)});
}

void SetContactInfo(TStatements& St, int64_t ID, const QString& Text)
{
    // The text is not trimmed here, whereas the saves from TContactValues trim it.
    St.ExecSQL(QStringLiteral("update contacts set INFO = :INFO where id = :ID"), {ClubTextOrNull(Text), Variant(ID)});
}

void DeleteContact(TStatements& St, int64_t ID) { St.ExecSQL(QStringLiteral("delete from contacts where id = :ID"), {Variant(ID)}); }
