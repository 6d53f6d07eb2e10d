/*
 * Turns contract values into database rows and back, for client and supplier contracts, their
 * services lines and the defaults of a contract type. A contract save builds a positional
 * parameter array that has to match its SQL text, locks a stored row, upserts it and reads the new
 * change stamp inside one InWriteTransaction call; the caller's object changes only after that
 * call returns. A load selects the shared columns first, so LoadCommon can read them by fixed
 * index, and each kind reads its own columns behind them. The saves do not call CheckContractOut
 * or CheckContractIn, so a caller has to do that beforehand.
 */
#include "club/Contracts.h"

#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "datamodule/DocStamp.h"
#include "datamodule/Statements.h"
#include "db/znFib.h"

#include <cmath>
#include <memory>
#include "club/ClubHelpers.h"

const QStringList& MdlpContractTypeNames()
{
    // The stored value is the position plus one, and DecodePairs numbers the names the same way
    // for the journal. Reordering or inserting in the middle would therefore rename the type of
    // contracts already stored; a new name belongs at the end.
    static const QStringList k = {QStringLiteral("Купли продажи"),
                                  QStringLiteral("Комиссия"),
                                  QStringLiteral("Агентский"),
                                  QStringLiteral("Передача на безвозмездной основе"),
                                  QStringLiteral("Возврат контрактному производителю"),
                                  QStringLiteral("Государственное лекарственное обеспечение"),
                                  QStringLiteral("Договор консигнации"),
                                  QStringLiteral("Собственные стредства")};
    return k;
}

const QStringList& MdlpSourceTypeNames()
{
    // Stored by position plus one as well, so the same rule on order holds.
    static const QStringList k = {QStringLiteral("Собственные средства"), QStringLiteral("Средства федерального бюджета"),
                                  QStringLiteral("Средства регионального бюджета"),
                                  QStringLiteral("Средства бюджетов внебюджетных фондов"),
                                  QStringLiteral("Смешанные средства бюджетов")};
    return k;
}

void InWriteTransaction(TStatements& St, const std::function<void(TFbTransaction*)>& Work)
{
    // The transaction is owned here and destroyed on return, so Work must not keep the pointer.
    // Each statement in Work has to be given it explicitly to take part in the commit or rollback.
    std::unique_ptr<TFbTransaction> tr(St.CreateTransaction(nullptr, true, false));
    DbHelpers::InTransaction(tr.get(), [&] { Work(tr.get()); });
}

// Relies on the default floating-point rounding mode: 2.5 gives 2, 3.5 gives 4.
int RoundHalfEven(double Value) { return int(std::nearbyint(Value)); }

QTime TimeOfDayOf(const Variant& V)
{
    // Null and a stored midnight both come out as 00:00, which is why the load functions set a
    // separate HasTime flag from the raw value.
    if (V.IsEmptyOrNull()) return QTime(0, 0);
    double d = V.ToDouble();
    // Only the fraction of the day counts, so a full date and time works too: 45000.75 leaves
    // 0.75, which is 64800000 ms or 18:00.
    d -= std::floor(d);
    // A fraction just below 1 can round up to the full 86400000 ms; the remainder turns that into
    // midnight.
    return QTime(0, 0).addMSecs(int(std::lround(d * 86400000.0)) % 86400000);
}

// The inverse of TimeOfDayOf: 18:00 is 64800000 ms, divided by the ms of a day 0.75.
Variant TimeOfDayValue(const QTime& T) { return Variant::FromDateTime(T.msecsSinceStartOfDay() / 86400000.0); }

namespace {
Variant IntOrNull(int V) { return V == 0 ? Variant::Null() : Variant(V); }
Variant DiscountOrNull(const QString& T)
{
    // The discount stays text until here so that "none" and zero can be told apart: blank is
    // stored as Null, a typed 0 as 0.
    return T.trimmed().isEmpty() ? Variant::Null() : Variant(StrToFloatProtected(T.trimmed(), 0));
}
QDate DateOf(const Variant& V) { return V.IsEmptyOrNull() ? QDate() : DateTimeToQDate(V.ToDateTime()); }
QString TextOf(const Variant& V) { return V.IsEmptyOrNull() ? QString() : V.ToString(); }
QString DiscountText(const Variant& V) { return V.IsEmptyOrNull() ? QString() : VarFloatToStr(V.ToDouble()); }

// The values both kinds share, in the order both statements begin with.
void CommonHead(TVariantDynArray& P, const TContractValues& V, const QString& Number)
{
    // These eleven values fill the first eleven parameters of both upserts, id to summary, purely
    // by position. A change here needs the same change in the column and value lists of both
    // statements. The partner's id is passed on without a Null mapping, since both checks refuse 0
    // for it.
    P = {ClubIdOrNull(V.ID),        Variant(V.IdOrgs),           ClubIdOrNull(V.IdOrgsAccounts), ClubIdOrNull(V.IdOrgsAccountsStorage),
         ClubDateOrNull(V.DateDoc), ClubTextOrNull(Number),          ClubTextOrNull(V.Comments.trimmed()),
         ClubDateOrNull(V.DateStart), ClubDateOrNull(V.DateEnd),     IntOrNull(V.DaysEnd), Variant(V.Summary)};
}
}  // namespace

QString CheckContractOut(const TContractValues& V)
{
    // The first problem found is the only one reported, so the order of the tests decides which
    // message the user sees.
    if (V.IdOrgs == 0) return QStringLiteral("Необходимо указать покупателя/клиента");
    if (!V.DateDoc.isValid()) return QStringLiteral("Необходимо указать дату договора");
    // Each of the two fixes the end of the contract on its own, so together they could contradict
    // each other. A start of 1 January with 30 days passes, and so does an end date alone; both at
    // once are refused.
    if (V.DateEnd.isValid() && V.DaysEnd != 0)
        return QStringLiteral("В целях избежания путаницы разрешено указывать либо дату окончания договора, либо срок действия "
                              "договора в днях, но не одновременно оба параметра");
    return QString();
}

QString CheckContractIn(const TContractValues& V)
{
    // Unlike the client check, this one lets an end date and a term in days stand together.
    if (V.IdOrgs == 0) return QStringLiteral("Необходимо указать поставщика");
    if (!V.DateDoc.isValid()) return QStringLiteral("Необходимо указать дату договора");
    return QString();
}

TVariantDynArray ContractOutParams(const TContractValues& V)
{
    TVariantDynArray p;
    CommonHead(p, V, V.NumberDoc.trimmed());
    // Twelve client values follow the shared eleven, in the order of the columns from time_start
    // to id_public1. The HasTime flags decide about Null, not the time itself, so opening hours
    // that start at 00:00 are stored as a real 0 and not lost.
    p.insert(p.end(), {V.HasTimeStart ? TimeOfDayValue(V.TimeStart) : Variant::Null(),
                       V.HasTimeEnd ? TimeOfDayValue(V.TimeEnd) : Variant::Null(), DiscountOrNull(V.Discount),
                       ClubIdOrNull(V.IdContractType), ClubIdOrNull(V.IdManager), ClubIdOrNull(V.IdStorage), ClubDateOrNull(V.PayDeadline),
                       IntOrNull(V.VisitorsCount), IntOrNull(V.MdlpSourceType), IntOrNull(V.MdlpContractType),
                       ClubTextOrNull(V.IdPublic.trimmed()), ClubTextOrNull(V.IdPublic1.trimmed())});
    return p;
}

// A number made only of spaces counts as empty, while any other keeps its outer spaces, where a
// client contract's number is trimmed.
TVariantDynArray ContractInParams(const TContractValues& V)
{
    TVariantDynArray p;
    // The number is stored as typed.
    CommonHead(p, V, V.NumberDoc.trimmed().isEmpty() ? QString() : V.NumberDoc);
    // Eight supplier values follow the shared eleven. Hours, type, manager and visits have no
    // place in this statement, so discount comes straight after summary.
    p.insert(p.end(), {DiscountOrNull(V.Discount), ClubIdOrNull(V.IdStorage), ClubDateOrNull(V.PayDeadline),
                       IntOrNull(V.MdlpSourceType), IntOrNull(V.MdlpContractType), ClubTextOrNull(V.IdPublic.trimmed()),
                       ClubTextOrNull(V.IdPublic1.trimmed()),
                       V.BonusPercent == 0 ? Variant::Null() : Variant(V.BonusPercent)});
    return p;
}

namespace {
// The stored contract locked for this save (refused when gone or saved elsewhere since it was read).
void LockContract(TFbTransaction* Tr, bool IsIn, const TContractValues& V)
{
    // The table chosen by IsIn has to be the one the following upsert writes, or the lock would
    // guard the wrong row.
    LockDocForSave(Tr, IsIn ? QStringLiteral("in_orgs_contracts") : QStringLiteral("out_orgs_contracts"), V.ID, V.Stamp,
                   DocCaption(IsIn ? QStringLiteral("договор с поставщиком") : QStringLiteral("договор с клиентом"), V.NumberDoc,
                              V.DateDoc.isValid() ? QDateToDateTime(V.DateDoc) : 0, V.ID));
}
}  // namespace

int64_t SaveContractOut(TStatements& St, TContractValues& V, const std::function<void()>& AfterUpsert)
{
    // Decided before anything is written, because V.ID stays 0 for a new contract until the
    // transaction has ended.
    const bool isNew = V.ID == 0;
    int64_t id = 0, stamp = 0;
    InWriteTransaction(St, [&](TFbTransaction* tr) {
        if (!isNew) LockContract(tr, false, V);
        // matching(ID) turns the statement into an update for a stored contract and an insert
        // otherwise. The returned key is what links the copied services lines to a new contract,
        // which had no key when it came in.
        id = St.ExecSQL(
                   QStringLiteral(
                       "update or insert into out_orgs_contracts (id,id_orgs,id_orgs_accounts,id_orgs_accounts_storage,date_doc,"
                       "number_doc,comments,date_start,date_end,days_end,summary,time_start,time_end,discount,"
                       "id_out_orgs_contract_types,id_manager,id_storage  ,pay_deadline,visitors_count,mdlp_source_type,"
                       "mdlp_contract_type,id_public,id_public1) values  (:id,:id_orgs,:id_orgs_accounts,"
                       ":id_orgs_accounts_storage,:date_doc,:number_doc,:comments,:date_start,:date_end,:days_end,:summary,"
                       ":time_start, :time_end, :discount,:id_out_orgs_contract_types,:id_manager,:id_storage,:pay_deadline,"
                       ":visitors_count,:mdlp_source_type,:mdlp_contract_type,:id_public,:id_public1) matching(ID) returning(ID)"),
                   ContractOutParams(V), tr)
                 .ToInt64();
        // Runs between the upsert and the copying of services lines, so an exception from it
        // undoes the contract row and skips the lines.
        if (AfterUpsert) AfterUpsert();
        // A new contract of a type gets the type's typical services lines.
        if (isNew && V.IdContractType != 0)
            St.ExecSQL(QStringLiteral("insert into out_orgs_spec_sj (id_out_orgs_contracts,id_service_jobs,price,quantity)"
                                      " select :id_out_orgs_contracts, s.id_service_jobs, s.price, s.quantity"
                                      " from out_orgs_ctypes_spec_sj s where s.id_out_orgs_contract_types = :id order by s.id"),
                       {Variant(id), Variant(V.IdContractType)}, tr);
        // Read last and in the same transaction, so it is the stamp of the row as this save leaves
        // it. Without it V would keep the old stamp, and the next save of the same object would be
        // refused as changed elsewhere.
        stamp = ReadDocStamp(tr, QStringLiteral("out_orgs_contracts"), id).Stamp;
    });
    // Reached only when the transaction did not throw, which keeps V as it was after a failure.
    V.ID = id;
    V.Stamp = stamp;
    return id;
}

int64_t SaveContractIn(TStatements& St, TContractValues& V)
{
    // Kept outside the lambda for the same reason as in SaveContractOut: V must not see a key or
    // stamp that is then rolled back.
    int64_t id = 0, stamp = 0;
    InWriteTransaction(St, [&](TFbTransaction* tr) {
        // A new contract has no row to lock. The rest follows the client save, without a step for
        // typical services lines.
        if (V.ID != 0) LockContract(tr, true, V);
        id = St.ExecSQL(QStringLiteral(
                            "update or insert into in_orgs_contracts (id,id_orgs,id_orgs_accounts,id_orgs_accounts_storage,"
                            "date_doc,number_doc,comments,date_start,date_end,days_end,summary,discount,id_storage,pay_deadline ,"
                            "mdlp_source_type,mdlp_contract_type,id_public,id_public1,bonus_percent) values  (:id,:id_orgs,"
                            ":id_orgs_accounts,:id_orgs_accounts_storage,:date_doc,:number_doc,:comments,:date_start,:date_end,"
                            ":days_end,:summary,:discount,:id_storage,:pay_deadline ,:mdlp_source_type,:mdlp_contract_type,"
                            ":id_public,:id_public1,:bonus_percent) matching(ID) returning(ID)"),
                        ContractInParams(V), tr)
                 .ToInt64();
        stamp = ReadDocStamp(tr, QStringLiteral("in_orgs_contracts"), id).Stamp;
    });
    V.ID = id;
    V.Stamp = stamp;
    return id;
}

namespace {
// LoadCommon reads these nineteen columns by index, 0 for id to 18 for sid, the change stamp. A
// column added at the end moves the own columns of both load functions, which start at 19.
const char* const kCommonColumns =
    "id,id_orgs,id_orgs_accounts,id_orgs_accounts_storage,date_doc,number_doc,comments,date_start,date_end,days_end,"
    "summary,discount,id_storage,pay_deadline,mdlp_source_type,mdlp_contract_type,id_public,id_public1,sid";

bool LoadCommon(const TVariantDynArray& r, TContractValues& V)
{
    // No row leaves V untouched, so the caller's old values survive a false result.
    if (r.empty()) return false;
    V.ID = ClubIdOf(r[0]);
    V.IdOrgs = ClubIdOf(r[1]);
    V.IdOrgsAccounts = ClubIdOf(r[2]);
    V.IdOrgsAccountsStorage = ClubIdOf(r[3]);
    V.DateDoc = DateOf(r[4]);
    V.NumberDoc = TextOf(r[5]);
    V.Comments = TextOf(r[6]);
    V.DateStart = DateOf(r[7]);
    V.DateEnd = DateOf(r[8]);
    V.DaysEnd = int(ClubIdOf(r[9]));
    V.Summary = r[10].IsEmptyOrNull() ? Currency() : r[10].ToCurrency();
    // Back to text, so that a Null discount returns as empty and is saved as Null again.
    V.Discount = DiscountText(r[11]);
    V.IdStorage = ClubIdOf(r[12]);
    V.PayDeadline = DateOf(r[13]);
    V.MdlpSourceType = int(ClubIdOf(r[14]));
    V.MdlpContractType = int(ClubIdOf(r[15]));
    V.IdPublic = TextOf(r[16]);
    V.IdPublic1 = TextOf(r[17]);
    V.Stamp = ClubIdOf(r[18]);
    return true;
}
}  // namespace

bool LoadContractOut(TStatements& St, int64_t ID, TContractValues& V)
{
    const TVariantDynArray r = St.QueryValues(
        QStringLiteral("select %1,time_start,time_end,id_out_orgs_contract_types,id_manager,visitors_count"
                       " from out_orgs_contracts where id = :ID")
            .arg(QLatin1String(kCommonColumns)),
        {Variant(ID)});
    if (!LoadCommon(r, V)) return false;
    // Columns 19 to 23 are the client's own, in the order they follow %1 in the select.
    V.HasTimeStart = !r[19].IsEmptyOrNull();
    V.TimeStart = TimeOfDayOf(r[19]);
    V.HasTimeEnd = !r[20].IsEmptyOrNull();
    V.TimeEnd = TimeOfDayOf(r[20]);
    V.IdContractType = ClubIdOf(r[21]);
    V.IdManager = ClubIdOf(r[22]);
    V.VisitorsCount = int(ClubIdOf(r[23]));
    return true;
}

bool LoadContractIn(TStatements& St, int64_t ID, TContractValues& V)
{
    const TVariantDynArray r = St.QueryValues(
        QStringLiteral("select %1,bonus_percent from in_orgs_contracts where id = :ID").arg(QLatin1String(kCommonColumns)),
        {Variant(ID)});
    if (!LoadCommon(r, V)) return false;
    // A Null bonus becomes 0, which ContractInParams writes back as Null, so loading and saving
    // does not change it.
    V.BonusPercent = r[19].IsEmptyOrNull() ? 0 : r[19].ToDouble();
    return true;
}

bool ReadContractTypeDefaults(TStatements& St, int64_t TypeID, TContractTypeDefaults& D)
{
    // No type chosen: returns without a query. D is left as it was here and also when the type is
    // not found.
    if (TypeID == 0) return false;
    const TVariantDynArray r =
        St.QueryValues(QStringLiteral("select days, summary, visitors_count, time_start, time_end from out_orgs_contract_types"
                                      " where id = :id"),
                       {Variant(TypeID)});
    if (r.empty()) return false;
    // The number is read as a fraction and rounded, so 30.5 days become 30 and 31.5 become 32.
    D.Days = r[0].IsEmptyOrNull() ? 0 : RoundHalfEven(r[0].ToDouble());
    D.Summary = r[1].IsEmptyOrNull() ? Currency() : r[1].ToCurrency();
    D.VisitorsCount = r[2].IsEmptyOrNull() ? 0 : RoundHalfEven(r[2].ToDouble());
    D.HasTimeStart = !r[3].IsEmptyOrNull();
    D.TimeStart = TimeOfDayOf(r[3]);
    D.HasTimeEnd = !r[4].IsEmptyOrNull();
    D.TimeEnd = TimeOfDayOf(r[4]);
    return true;
}

namespace {
// The word goes into table and column names: "in" leads to in_orgs_spec_sj and
// id_in_orgs_contracts, "out" to the client tables.
QString SideOf(bool IsIn) { return IsIn ? QStringLiteral("in") : QStringLiteral("out"); }
}  // namespace

QString ServicesLinesListTemplate(bool IsIn, int Order)
{
    const QString s = SideOf(IsIn);
    // @P_ID@ stands where a condition belongs and is followed by "and", so it has to be replaced
    // by a complete condition before the statement can run. Sorting by name adds a.id, which keeps
    // lines of the same service in a steady order.
    return QStringLiteral("select a.*,b.name as name from ") + s + QStringLiteral("_orgs_spec_sj a ") +
           QStringLiteral(" left join service_jobs b on a.id_service_jobs = b.id") + QStringLiteral(" where @P_ID@ and id_") + s +
           QStringLiteral("_orgs_contracts = :ID_CONTRACT") + QStringLiteral(" order by ") +
           (Order == 1 ? QStringLiteral("b.name,a.id") : QStringLiteral("a.id"));
}

int64_t SaveOrgsSpecSJLine(TStatements& St, bool IsIn, int64_t IdContract, const TOrgsSpecSJLine& Line)
{
    // Both tests come before the transaction is opened, so a refused line locks nothing.
    if (Line.IdServiceJobs == 0) throw Exception(QStringLiteral("Необходимо указать услугу"));
    if (IdContract == 0) throw Exception(QStringLiteral("Не указан контракт, обратитесь в техподдержку"));
    const QString s = SideOf(IsIn);
    int64_t id = 0;
    InWriteTransaction(St, [&](TFbTransaction* tr) {
        // Only a stored line can have been changed or deleted by someone else.
        if (Line.ID != 0)
            LockDocForSave(tr, s + QStringLiteral("_orgs_spec_sj"), Line.ID, Line.Stamp,
                           QStringLiteral("строка услуг договора (ID = ") + QString::number(Line.ID) + u')');
        // Quantity 0 becomes Null but a price of 0 is stored as 0. Line itself is not updated: the
        // caller gets the key alone and has to read the new stamp before saving the same line
        // again.
        id = St.ExecSQL(QStringLiteral("update or insert into ") + s + QStringLiteral("_orgs_spec_sj  (id,id_") + s +
                            QStringLiteral("_orgs_contracts,id_service_jobs,price,quantity)") + QStringLiteral(" values (:id,:id_") + s +
                            QStringLiteral("_orgs_contracts,:id_service_jobs, :price,:quantity) matching(id) returning(id)"),
                        {ClubIdOrNull(Line.ID), Variant(IdContract), Variant(Line.IdServiceJobs), Variant(Line.Price),
                         IntOrNull(Line.Quantity)},
                        tr)
                 .ToInt64();
    });
    return id;
}
