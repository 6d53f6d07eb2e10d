/*
 * Builds the statements of the service journal and of the contract chooser from their filters, and
 * writes events and participants. A built statement carries its text with parameter names and
 * values in parallel lists, so each filter adds to all of them or only to the text. A save locks
 * an existing row against the stamp the caller holds, writes it, and reads the new stamp in the
 * same transaction; the caller's object gets that stamp only after the transaction has returned.
 * Cancelling and deleting first pass through JoinsOf, which locks the participants and refuses
 * while payments are joined to them.
 */
#include "club/ServiceJobJournal.h"

#include "club/Contracts.h"
#include "club/ContractsJournal.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "datamodule/DocStamp.h"
#include "datamodule/Statements.h"
#include "club/ClubHelpers.h"

namespace {
// Only an invalid time becomes NULL. Midnight is a valid QTime and is stored as a time.
Variant TimeOrNull(const QTime& T) { return T.isValid() ? TimeOfDayValue(T) : Variant::Null(); }

// The line break also separates the pieces, so a fragment needs no leading space to keep from
// running into the one before.
void AddLine(TServiceJobSQL& Q, const QString& Line) { Q.Text += QStringLiteral("\r\n") + Line; }
// Name and value are added together because the n-th name belongs to the n-th value. Param must be
// spelled as the placeholder inside Line.
void AddParam(TServiceJobSQL& Q, const QString& Line, const char* Param, const Variant& Value)
{
    AddLine(Q, Line);
    Q.Names << QString::fromLatin1(Param);
    Q.Values.push_back(Value);
}
// An element filter: by its ID, else by the typed text.
void ServiceJobJournalAddRef(TServiceJobSQL& Q, int64_t ID, const QString& Text, const char* ByID, const char* ByName, const char* Param)
{
    // A chosen element wins over typed text, and with neither the statement stays as it was. The
    // number is put straight after ByID, so ByID must end where the value belongs; a bracket it
    // leaves open is for the caller to close.
    if (ID != 0)
        AddLine(Q, QString::fromLatin1(ByID) + QString::number(ID));
    else if (!Text.isEmpty())
        AddParam(Q, QString::fromLatin1(ByName), Param, Variant(Text));
}

// The order of the placeholders is the order of ParticipantValues, which passes its values by
// position.
const char* const kInsertParticipant =
    "insert into service_job_journal_cl "
    "(id_service_job_journal,id_orgs,info,summary,time_start,time_end,id_out_orgs_contracts,id_out_orgs_spec_sj,pay_deadline) values  "
    "(:id_service_job_journal,:id_orgs,:info,:summary,:time_start,:time_end,:id_out_orgs_contracts,:id_out_orgs_spec_sj,:pay_deadline) "
    "returning(ID)";

// These values serve the insert above and the update in SaveServiceJobParticipant, which adds the
// row's ID as a tenth. A new column must take the same place in all three. Event and Org are
// passed as they are, so the caller must have set them.
TVariantDynArray ParticipantValues(int64_t Event, const TServiceJobParticipant& P)
{
    return {Variant(Event),          Variant(P.Org),          ClubTextOrNull(P.Info),    P.Summary,
            TimeOrNull(P.TimeStart), TimeOrNull(P.TimeEnd),   ClubIdOrNull(P.Contract),  ClubIdOrNull(P.SpecSJ),
            ClubDateOrNull(P.PayDeadline)};
}

// The number of payment joins of the event's participants (Event) or of one participant.
int64_t JoinsOf(TStatements& St, TFbTransaction* Tr, const char* Where, int64_t ID)
{
    // The participants' rows first, so that no join is added under us.
    St.QueryValuesRows(QStringLiteral("select id from service_job_journal_cl where ") + QString::fromLatin1(Where) + QStringLiteral(" with lock"),
                       {Variant(ID)}, Tr);
    // Where is used twice, bare in the locking query and behind "p." here, so it must begin with a
    // column name of the participants' table. Tr must be the transaction that later cancels or
    // deletes, since the locks last only as long as it does.
    return ClubIdOf(St.QueryValue(QStringLiteral("select count(*) from in_payment_joins j join service_job_journal_cl p on p.id = "
                                             "j.id_service_job_journal_cl where p.") +
                                  QString::fromLatin1(Where),
                              {Variant(ID)}, Tr));
}
}  // namespace

// ServiceJobFields is pasted in after a comma, so it must be a ready column list without a leading
// comma; columns of the service are reached through the alias sj. Values are added in the order in
// which their placeholders appear in the text.
TServiceJobSQL BuildServiceJobJournalSQL(const TServiceJobJournalFilter& F, const QString& ServiceJobFields)
{
    TServiceJobSQL q;
    q.Text = QStringLiteral("select sjj.*");
    if (!ServiceJobFields.isEmpty()) AddLine(q, u',' + ServiceJobFields);
    // @P_ID@ holds the place of the first condition, so that each filter below can begin with
    // "and"; what replaces it must be a complete condition. The left join keeps events that have
    // no service. The nullif turns a count of 0 into null, so an event without participants shows
    // no number, just as its sum is null.
    for (const char* l : {",(select name from db_users where id = sjj.id_db_users) as name_db_user",
                          ",(select name from orgs where id = sjj.id_performer) as name_performer",
                          ",(select name from orgs where id = sjj.id_storage) as name_storage",
                          ",(select name from service_job_types where id = sj.id_service_job_types) as name_type",
                          ",(select nullif(count(*),0) from service_job_journal_cl where id_service_job_journal = sjj.id) as real_clients_count",
                          ",(select sum(SUMMARY) from service_job_journal_cl where id_service_job_journal = sjj.id) as real_summary",
                          "from service_job_journal sjj", "left join service_jobs sj on sjj.id_service_jobs=sj.id", "where @P_ID@"})
        AddLine(q, QString::fromLatin1(l));
    // The two fragments differ in their brackets: the one by ID ends open after "id_orgs=", the
    // one by name is closed already.
    ServiceJobJournalAddRef(q, F.IDOrg, F.OrgText, " and exists(select id from service_job_journal_cl where id_service_job_journal=sjj.id and id_orgs=",
           " and exists(select sjjc.id from service_job_journal_cl sjjc join orgs on sjjc.id_orgs=orgs.id where "
           "id_service_job_journal=sjj.id and orgs.name containing :name_org)",
           "name_org");
    // Closes the exists that only the ID fragment left open: ID 5 ends as "id_orgs=5)".
    if (F.IDOrg != 0) q.Text += u')';
    // An exists of its own, apart from the organization's. An event passes both filters even when
    // one participant matches the organization and another the contract.
    if (F.IDContract != 0)
        AddLine(q, QStringLiteral(" and exists(select id from service_job_journal_cl where id_service_job_journal=sjj.id and "
                                  "id_out_orgs_contracts=") +
                       QString::number(F.IDContract) + u')');
    // Both limits belong to the period, and either may be absent, which leaves that side open.
    if (F.MinDate.isValid()) AddParam(q, QStringLiteral(" and sjj.date_doc>=:min_date_doc"), "min_date_doc", ClubDateOrNull(F.MinDate));
    if (F.MaxDate.isValid()) AddParam(q, QStringLiteral(" and sjj.date_doc<=:max_date_doc"), "max_date_doc", ClubDateOrNull(F.MaxDate));
    // The type is a column of the service, not of the event, so with this filter on, events
    // without a service drop out in spite of the left join.
    ServiceJobJournalAddRef(q, F.IDType, F.TypeText, " and sj.id_service_job_types = ",
           " and exists(select name from service_job_types where id = sj.id_service_job_types  and name containing :name_type)",
           "name_type");
    ServiceJobJournalAddRef(q, F.IDServiceJob, F.ServiceJobText, " and sjj.id_service_jobs =",
           " and exists(select name from service_jobs where id = sjj.id_service_jobs  and name containing :name_service_job)",
           "name_service_job");
    ServiceJobJournalAddRef(q, F.IDPerformer, F.PerformerText, " and sjj.id_performer = ",
           " and exists(select name from orgs where id = sjj.id_performer  and name containing :name_performer)", "name_performer");
    // 1 keeps the events that are not cancelled and 2 the cancelled ones; any other status adds no
    // condition and shows both.
    if (F.Status == 1) AddLine(q, QStringLiteral(" and sjj.cancelled_dt is null"));
    if (F.Status == 2) AddLine(q, QStringLiteral(" and sjj.cancelled_dt is not null"));
    // The ID comes last to give events with equal date and time a fixed order. It rises in both
    // directions of sorting.
    AddLine(q, F.Order == 1 ? QStringLiteral("order by sjj.date_doc desc,sjj.time_start desc,sjj.id")
                            : QStringLiteral("order by sjj.date_doc,sjj.time_start,sjj.id"));
    return q;
}

// Adds one journal row to the running totals. Null sums are skipped, so events without
// participants or a price change nothing.
void TServiceJobJournalTotals::Add(const Variant& RealSummary, const Variant& PriceSJ, const Variant& ClientsCount,
                                   const Variant& Fixed, const Variant& RealCount)
{
    if (!RealSummary.IsEmptyOrNull()) Summary += RealSummary.ToCurrency();
    if (!PriceSJ.IsEmptyOrNull()) Price += PriceSJ.ToCurrency();
    Declared += ClubIdOf(ClientsCount);
    // A fixed count replaces the counted participants rather than adding to them: fixed 10 with 4
    // rows adds 10, null with 4 rows adds 4. A stored 0 counts as fixed too.
    Real += Fixed.IsEmptyOrNull() ? ClubIdOf(RealCount) : ClubIdOf(Fixed);
}

// From 23:30 to 00:15 secsTo gives -83700; a day added makes 2700 seconds, so 45 minutes. Equal
// times give 0 and not a full day, and so does an invalid time, for which secsTo returns 0.
int DurationMinutes(const QTime& Start, const QTime& End)
{
    int secs = Start.secsTo(End);
    if (secs < 0) secs += 24 * 3600;
    return secs / 60;
}

// Wraps past midnight, as addSecs does: 23:30 plus 45 minutes is 00:15. This undoes
// DurationMinutes for lengths under a day.
QTime TimePlusMinutes(const QTime& Start, int Minutes) { return Start.addSecs(Minutes * 60); }

QString FilterIDText(int64_t ID) { return QString::number(ID); }

// Reads back what FilterIDText wrote. Text that is empty, not a whole number, too large or not
// above zero gives 0, which the filters take as not set: " 15 " gives 15, "15a" gives 0.
int64_t FilterIDFromText(const QString& Text)
{
    bool ok = false;
    const qlonglong v = Text.trimmed().toLongLong(&ok);
    return ok && v > 0 ? int64_t(v) : 0;
}

// ---- saves

void RaiseRowNotFound(int64_t ID) { throw Exception(ClubU("Не могу найти редактируемую запись (") + QString::number(ID) + u')'); }

// Inserts when ID is 0, else updates, and returns the row's ID. Participant matters only for a new
// event; an update leaves the participants alone.
int64_t SaveServiceJobEvent(TStatements& St, int64_t ID, TServiceJobEvent& E, const TServiceJobParticipant& Participant)
{
    // Results are gathered in locals and handed over after the transaction, so a failed save does
    // not give E the stamp of a row that was not kept.
    int64_t id = ID, stamp = 0;
    // One list in one order for both statements. The update only adds the ID at the end, so a new
    // column must go to the same place in the list, the update and the insert.
    const TVariantDynArray common = {ClubIdOrNull(E.ServiceJob), ClubIdOrNull(E.Template), ClubIdOrNull(E.Performer), ClubTextOrNull(E.Info),
                                     ClubDateOrNull(E.Date),     TimeOrNull(E.TimeStart), TimeOrNull(E.TimeEnd), E.ClientsCount,
                                     E.FixedClientsCount,    ClubIdOrNull(E.Storage)};
    InWriteTransaction(St, [&](TFbTransaction* tr) {
        if (ID != 0) {
            // Comes before the update, with the stamp of the copy being saved, so that the row is
            // held before it is overwritten. The caption names the event by its date and ID.
            LockDocForSave(tr, QStringLiteral("service_job_journal"), ID, E.Stamp,
                           DocCaption(ClubU("услуга"), QString(), E.Date.isValid() ? QDateToDateTime(E.Date) : 0, ID));
            TVariantDynArray v = common;
            v.push_back(Variant(ID));
            St.ExecSQL(QStringLiteral("update service_job_journal set id_service_jobs = :id_service_jobs,id_service_job_tmpl=:id_service_job_tmpl,"
                                      "id_performer=:id_performer,info=:info,date_doc=:date_doc,time_start=:time_start,time_end=:time_end,"
                                      "clients_count=:clients_count,fixed_clients_count=:fixed_clients_count,id_storage=:id_storage "
                                      "where id = :id"),
                       v, tr);
            // Read after the write and within the same transaction, so it describes the row as
            // this save left it and not as a later save by someone else might.
            stamp = ReadDocStamp(tr, QStringLiteral("service_job_journal"), ID).Stamp;
            return;
        }
        // A new event stores its declared and fixed counts too.
        const int64_t created =
            St.ExecSQL(QStringLiteral("insert into service_job_journal (id_service_jobs,id_service_job_tmpl,id_performer,info,date_doc,"
                                      "time_start,time_end,clients_count,fixed_clients_count,id_storage) values  (:id_service_jobs,"
                                      ":id_service_job_tmpl,:id_performer,:info,:date_doc,:time_start,:time_end,:clients_count,"
                                      ":fixed_clients_count,:id_storage) returning(ID)"),
                       common, tr)
                .ToInt64();
        // A copy, since the template's client may have to be filled in. The template is asked only
        // when the caller names no organization; the caller's other participant values, such as
        // the sum or contract, are kept.
        TServiceJobParticipant p = Participant;
        if (p.Org == 0 && E.Template != 0)
            p.Org = ClubIdOf(St.QueryValue(QStringLiteral("select id_orgs from service_job_tmpl where id=:id"), {Variant(E.Template)}, tr));
        // With no organization from either source the event is created without a participant. The
        // new event's ID is passed here, so Participant.Event plays no part.
        if (p.Org != 0) St.ExecSQL(QString::fromLatin1(kInsertParticipant), ParticipantValues(created, p), tr);
        id = created;
        stamp = ReadDocStamp(tr, QStringLiteral("service_job_journal"), created).Stamp;
    });
    E.Stamp = stamp;
    return id;
}

// Inserts when ID is 0, else updates. The checks run in the same transaction as the write, in this
// order: the row's lock, a second entry of the same organization, then the balance of the chosen
// specification line.
int64_t SaveServiceJobParticipant(TStatements& St, int64_t ID, TServiceJobParticipant& P)
{
    int64_t id = ID, stamp = 0;
    InWriteTransaction(St, [&](TFbTransaction* tr) {
        // P.Event counts only for a new participant.
        int64_t event = P.Event;
        int64_t oldLine = 0;
        if (ID != 0) {
            LockDocForSave(tr, QStringLiteral("service_job_journal_cl"), ID, P.Stamp,
                           ClubU("участник услуги «") + P.OrgText + ClubU("» (ID = ") + QString::number(ID) + u')');
            const TVariantDynArray row = St.QueryValues(
                QStringLiteral("select id_service_job_journal, id_out_orgs_spec_sj from service_job_journal_cl where id = :id"), {Variant(ID)},
                tr);
            if (row.empty()) RaiseRowNotFound(ID);
            // For an existing row the event is taken from the database, so an edit cannot move a
            // participant to another event whatever P.Event says.
            event = ClubIdOf(row[0]);
            oldLine = ClubIdOf(row[1]);
        }
        // An organization may appear once per event. An edit leaves its own row out of the search,
        // since otherwise saving a participant unchanged would find itself.
        const Variant dup =
            ID != 0 ? St.QueryValue(QStringLiteral("select id from service_job_journal_cl where id_service_job_journal=:id_parent and id<>:id "
                                                   "and id_orgs = :id_orgs"),
                                    {Variant(event), Variant(ID), Variant(P.Org)}, tr)
                    : St.QueryValue(QStringLiteral("select id from service_job_journal_cl where id_service_job_journal=:id_parent and id_orgs = "
                                                   ":id_orgs"),
                                    {Variant(event), Variant(P.Org)}, tr);
        if (!dup.IsEmptyOrNull())
            throw Exception(ClubU("Данный участник ") + P.OrgText + ClubU(" уже присутствует в списке!") + QStringLiteral("\r\n") +
                            ClubU("Сохранение невозможно."));
        // Checked only when a line is newly chosen or changed. A participant that keeps its line
        // can still be edited after the line has been used up.
        if (P.SpecSJ != 0 && P.SpecSJ != oldLine) {
            // The line's row locked: a second booking of the same line waits here and then counts this one.
            const TVariantDynArray line =
                St.QueryValues(QStringLiteral("select quantity from out_orgs_spec_sj where id = :id with lock"), {Variant(P.SpecSJ)}, tr);
            if (line.empty()) throw Exception(ClubU("Остаток единиц по спецификации не позволяет ее выбрать"));
            // A null quantity means the line has no limit, so nothing is counted.
            if (!line[0].IsEmptyOrNull()) {
                const int64_t booked = ClubIdOf(St.QueryValue(
                    QStringLiteral("select count(*) from service_job_journal_cl where id_out_orgs_spec_sj = :id and id <> :me"),
                    {Variant(P.SpecSJ), Variant(ID)}, tr));
                // With a quantity of 8 and 7 other bookings 1 unit is left and the choice passes;
                // with 8 others it is refused. This participant is not in the count, so the
                // remainder must be at least 1 for it to fit.
                if (line[0].ToInt64() - booked <= 0) throw Exception(ClubU("Остаток единиц по спецификации не позволяет ее выбрать"));
            }
        }
        // Uses the local event, not P.Event, so that the value read from the row is what gets
        // written back.
        TVariantDynArray v = ParticipantValues(event, P);
        if (ID == 0) {
            // The new ID is needed right away, because the stamp below is read by it.
            id = St.ExecSQL(QString::fromLatin1(kInsertParticipant), v, tr).ToInt64();
        } else {
            v.push_back(Variant(ID));
            St.ExecSQL(QStringLiteral("update service_job_journal_cl set id_service_job_journal = :id_service_job_journal,id_orgs = :id_orgs,"
                                      "info= :info,summary = :summary ,time_start = :time_start,time_end = :time_end,id_out_orgs_contracts= "
                                      ":id_out_orgs_contracts,id_out_orgs_spec_sj=:id_out_orgs_spec_sj ,pay_deadline = :pay_deadline where id = :id"),
                       v, tr);
        }
        stamp = ReadDocStamp(tr, QStringLiteral("service_job_journal_cl"), id).Stamp;
    });
    // The caller can save again with this stamp without loading the row anew.
    P.Stamp = stamp;
    return id;
}

// One text for all three refusals: cancelling an event, deleting it and deleting a single
// participant.
QString PaymentJoinsRefusal() { return ClubU("У участников мероприятия есть привязанные оплаты: сначала снимите привязки"); }

// Joins are looked for only when cancelling; taking a cancellation back needs no such check. The
// date of cancelling is the server's time, and its being null or not is what the journal's status
// filter reads.
void SetServiceJobCancelled(TStatements& St, int64_t EventID, bool Cancel)
{
    InWriteTransaction(St, [&](TFbTransaction* tr) {
        if (Cancel && JoinsOf(St, tr, "id_service_job_journal = :id", EventID) > 0) throw Exception(PaymentJoinsRefusal());
        St.ExecSQL(Cancel ? QStringLiteral("update service_job_journal set cancelled_dt=current_timestamp where id=:id ")
                          : QStringLiteral("update service_job_journal set cancelled_dt=null where id=:id "),
                   {Variant(EventID)}, tr);
    });
}

// The check and the delete share one transaction, so the participants locked by JoinsOf stay
// locked until the event is gone.
void DeleteServiceJobEvent(TStatements& St, int64_t EventID)
{
    InWriteTransaction(St, [&](TFbTransaction* tr) {
        if (JoinsOf(St, tr, "id_service_job_journal = :id", EventID) > 0) throw Exception(PaymentJoinsRefusal());
        St.ExecSQL(QStringLiteral("delete from service_job_journal where id = :id"), {Variant(EventID)}, tr);
    });
}

void DeleteServiceJobParticipant(TStatements& St, int64_t ParticipantID)
{
    InWriteTransaction(St, [&](TFbTransaction* tr) {
        // Narrowed to the one row, so payments joined to other participants of the same event do
        // not stand in the way.
        if (JoinsOf(St, tr, "id = :id", ParticipantID) > 0) throw Exception(PaymentJoinsRefusal());
        St.ExecSQL(QStringLiteral("delete from service_job_journal_cl where id = :id"), {Variant(ParticipantID)}, tr);
    });
}

// ---- texts

QString ServiceJournalContractText(TStatements& St, int64_t ContractID)
{
    // No contract and a contract that is not found both give an empty text, so the caller needs no
    // test of its own.
    if (ContractID == 0) return {};
    const TVariantDynArray r = St.QueryValues(
        QStringLiteral("select a.date_doc, a.number_doc, a.comments from out_orgs_contracts a\r\nwhere id = :id"), {Variant(ContractID)});
    if (r.empty()) return {};
    // The labels are always written, with nothing after them where the date or number is null.
    // Comments follow in brackets only when there are some.
    QString s = ClubU("Дата: ") + (r[0].IsEmptyOrNull() ? QString() : DateTimeToQDate(r[0].ToDateTime()).toString(QStringLiteral("dd.MM.yyyy"))) +
                ClubU(", Номер: ") + (r[1].IsEmptyOrNull() ? QString() : r[1].ToString());
    const QString comments = r[2].IsEmptyOrNull() ? QString() : r[2].ToString();
    if (!comments.isEmpty()) s += QStringLiteral(" (") + comments + u')';
    return s;
}

// A shorter text than ServiceJournalContractText gives: the number comes first, without labels,
// and the comments are left out.
QString ParticipantContractText(TStatements& St, int64_t ContractID)
{
    if (ContractID == 0) return {};
    const TVariantDynArray r = St.QueryValues(
        QStringLiteral("select number_doc, date_doc, date_start from out_orgs_contracts where id = :id"), {Variant(ContractID)});
    if (r.empty()) return {};
    auto date = [](const Variant& V) {
        // A null becomes an invalid date, which prints as empty text and fails the validity test
        // for the start below.
        return V.IsEmptyOrNull() ? QDate() : DateTimeToQDate(V.ToDateTime());
    };
    const QDate doc = date(r[1]), start = date(r[2]);
    QString s = (r[0].IsEmptyOrNull() ? QString() : r[0].ToString()) + ClubU(" от ") + doc.toString(QStringLiteral("dd.MM.yyyy"));
    // The start is shown only where it tells something: when it differs from the contract's date.
    if (start.isValid() && start != doc) s += ClubU(" (старт: ") + start.toString(QStringLiteral("dd.MM.yyyy")) + u')';
    return s;
}

// The name comes from the service through an inner join, so a line whose service is missing gives
// an empty text, like a line that does not exist.
QString ParticipantSpecLineText(TStatements& St, int64_t SpecSJID)
{
    if (SpecSJID == 0) return {};
    const TVariantDynArray r = St.QueryValues(
        QStringLiteral("select b.name, a.price from out_orgs_spec_sj a join service_jobs b on a.id_service_jobs=b.id where a.id = :id"),
        {Variant(SpecSJID)});
    if (r.empty()) return {};
    QString s = r[0].IsEmptyOrNull() ? QString() : r[0].ToString();
    // A null price is treated as zero, and a zero price leaves out the whole bracket. The
    // comparison is made on the raw integer, not on the double used for printing.
    const Currency price = r[1].IsEmptyOrNull() ? Currency() : r[1].ToCurrency();
    if (price.Raw() != 0) s += ClubU(" (стоимость: ") + FormatFloat(QStringLiteral(",0.00;; ;"), price.ToDouble()) + u')';
    return s;
}

// ---- the chooser

TServiceJobSQL BuildSelectContractOutSQL(const TSelectContractOutFilter& F)
{
    // The condition 1=1 lets each filter begin with "and". The procedure is called with columns of
    // the contract's row, so it has to stand after that table; joined from the left, it keeps a
    // contract for which it returns no row, with its columns null.
    TServiceJobSQL q;
    q.Text = QStringLiteral(
                 "select a.* ,b.name as name_org,c.comments as name_orgs_accounts,c.account as account_orgs_accounts"
                 ",(select name from out_orgs_contract_types where id = a.id_out_orgs_contract_types) as name_out_orgs_contract_types"
                 ",(select name from orgs where id = a.id_manager) as name_manager"
                 ",d.result_days_sleep as days_sleep,d.result_count_sleep as count_sleep,d.result_last_dt as last_dt") +
             ContractsOutMdlpTextColumns() +
             QStringLiteral(" from out_orgs_contracts a  left join orgs b on a.id_orgs = b.id"
                            " left join orgs_accounts c on a.id_orgs_accounts = c.id"
                            " left join get_out_orgs_contracts_last_dt(a.id,true,a.date_start,a.date_end,a.days_end) d on 1=1 where 1=1");
    // Tested with exists and not by a join, so that a contract with two lines of the service is
    // listed once.
    if (F.IDServiceJob != 0)
        q.Text += QStringLiteral(" and  exists(select ID from OUT_ORGS_SPEC_SJ where ID_OUT_ORGS_CONTRACTS = a.id and ID_SERVICE_JOBS = ") +
                  QString::number(F.IDServiceJob) + u')';
    if (F.IDOrg != 0) q.Text += QStringLiteral(" and a.id_orgs = ") + QString::number(F.IDOrg);
    // The placeholder, its name and its value are added in the same branch; a name without its
    // placeholder would not fit the statement.
    if (F.MinDate.isValid()) {
        q.Text += QStringLiteral(" and date_doc>=:p_mindate");
        q.Names << QStringLiteral("p_mindate");
        q.Values.push_back(ClubDateOrNull(F.MinDate));
    }
    if (F.MaxDate.isValid()) {
        q.Text += QStringLiteral(" and date_doc<=:p_maxdate");
        q.Names << QStringLiteral("p_maxdate");
        q.Values.push_back(ClubDateOrNull(F.MaxDate));
    }
    // A contract whose last date is null counts as current, and one that ends today still does.
    // For status 2 the null fails the comparison, so no contract falls under both.
    if (F.Status == 1) q.Text += QStringLiteral(" and (d.result_last_dt is null or  d.result_last_dt >= current_date)");
    if (F.Status == 2) q.Text += QStringLiteral(" and (d.result_last_dt < current_date)");
    q.Text += F.Order == 1 ? QStringLiteral(" order by date_doc desc,number_doc desc") : QStringLiteral(" order by date_doc,number_doc");
    return q;
}

QString SelectContractSpecSJSQL(int Order) { return ContractServicesLinesSQL(Order); }

// Returns the reason for refusing, or an empty text when the line may be chosen. The balance is
// tested first, so a used-up line of the wrong service reports the balance. The answer is only as
// fresh as the Balance passed in; SaveServiceJobParticipant counts again with the line locked.
QString CheckSpecLineChoice(const Variant& Balance, int64_t LineService, int64_t WantedService, const QString& ServiceName)
{
    // A null balance means no limit, as a null quantity does in the save. A balance of 1 passes, 0
    // or less is refused.
    if (!Balance.IsEmptyOrNull() && Balance.ToInt64() <= 0) return ClubU("Остаток единиц по спецификации не позволяет ее выбрать");
    // A wanted service of 0 accepts a line of any service.
    if (WantedService != 0 && LineService != WantedService)
        return ClubU("Необходимо выбирать только данные, связанные с услугой: ") + ServiceName;
    return {};
}
