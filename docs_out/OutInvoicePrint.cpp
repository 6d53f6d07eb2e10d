/*
 * Gathers the data an outgoing invoice's papers and fiscal receipt need, and hands it on as
 * variables, paper descriptions or database rows. Organisation details are read through lookup
 * functions and flattened into one map of report variables, while menu items and packet types are
 * turned into paper descriptions. The receipt order is searched for through its joins to the
 * invoice's rows, so storing it rewrites those joins in the same transaction. For the fiscal
 * receipt, the stored register numbers are read first and decide between a plain receipt and a
 * correction; then the script's variables are set, the script runs, and a plain receipt's new
 * numbers are written back.
 */
#include "docs_out/OutInvoicePrint.h"

#include "cash/CashRegister.h"
#include "core/ClientDataSet.h"
#include "core/DataSet.h"
#include "core/Exceptions.h"
#include "core/RussianText.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "scripting/MyFastScript.h"

#include <cmath>
#include <limits>

namespace {
// The reverse of key() below: in this code 0 stands for "no reference", while the table holds NULL
// for it.
Variant nullIfZero(int64_t ID) { return ID == 0 ? Variant::Null() : Variant(ID); }
QString text(const Variant& V) { return V.IsEmptyOrNull() ? QString() : V.ToString(); }
// NULL and empty both become 0, so callers test a reference with != 0 only.
int64_t key(const Variant& V) { return V.IsEmptyOrNull() ? 0 : V.ToInt64(); }

const QString kIn = QStringLiteral("IsInInvoice");
const QString kOut = QStringLiteral("IsOutInvoice");
}  // namespace

// ---------------------------------------------------------------------------
// report variables

TOrgPrintInfo ReadOrgPrintInfo(TDM* DM, int64_t ID)
{
    // Filled step by step: the organisation first, then its country, city and default account,
    // each queried only when its key is set. Whatever is not found keeps its default, so a caller
    // gets a usable, partly empty record and no error for a missing row.
    TOrgPrintInfo o;
    o.ID = ID;
    if (ID == 0 || !DM) return o;
    TStatements& st = DM->Statements();
    const TVariantDynArray r = st.QueryValues(
        QStringLiteral("select name, inn, kpp, okpo, okonh, id_countries, id_cities, address, id_account_default "
                       "from orgs where id = :id"),
        {Variant(ID)});
    // An unknown organisation still returns its ID, with the texts empty and the other keys 0.
    if (r.empty()) return o;
    // Fields are taken by position, so the indexes must follow the column order of the select
    // above.
    o.Name = text(r[0]);
    o.INN = text(r[1]);
    o.KPP = text(r[2]);
    o.OKPO = text(r[3]);
    o.OKONH = text(r[4]);
    o.IdCountry = key(r[5]);
    o.IdCity = key(r[6]);
    o.Address = text(r[7]);
    o.IdAccount = key(r[8]);
    if (o.IdCountry != 0)
        o.CountryName = text(st.QueryValue(QStringLiteral("select name from countries where id =:id"), {Variant(o.IdCountry)}));
    if (o.IdCity != 0)
        o.CityName = text(st.QueryValue(QStringLiteral("select name from cities where id =:id"), {Variant(o.IdCity)}));
    if (o.IdAccount != 0) {
        // The left join keeps an account that has no bank: its number is still filled, while the
        // bank's key stays 0 and the bank's texts stay empty.
        const TVariantDynArray a = st.QueryValues(
            QStringLiteral("select a.account,b.id as ID_BANK,b.name,b.inn,b.bik,b.corr_account,b.id_cities,"
                           "(select name from cities where id = b.id_cities) as name_city from orgs_accounts a "
                           "left join banks b on a.id_banks = b.id where a.id = :id"),
            {Variant(o.IdAccount)});
        if (!a.empty()) {
            o.Account = text(a[0]);
            o.IdBank = key(a[1]);
            o.BankName = text(a[2]);
            o.BankINN = text(a[3]);
            o.BankBIK = text(a[4]);
            o.CorrAccount = text(a[5]);
            o.IdBankCity = key(a[6]);
            o.BankCityName = text(a[7]);
        }
    }
    return o;
}

TOutPrintLookup DbOutPrintLookup(TDM* DM)
{
    // The returned functions keep the DM pointer and query on each call, without a cache, so the
    // data module must outlive the lookup.
    TOutPrintLookup l;
    // Builds one lookup per query. The inner function keeps only the pointer to the SQL text,
    // which is valid because string literals are passed in; a temporary string's buffer would
    // dangle by the time of the call. ID 0 gives an empty name without a query.
    const auto name = [DM](const char* sql) {
        return [DM, sql](int64_t ID) {
            return ID == 0 ? QString() : text(DM->Statements().QueryValue(QString::fromLatin1(sql), {Variant(ID)}));
        };
    };
    l.UserName = name("select name from db_users where id = :id");
    l.OrgName = name("select name from orgs where id = :id");
    l.ReasonName = name("select name from doc_reasons where id = :id");
    l.Org = [DM](int64_t ID) { return ReadOrgPrintInfo(DM, ID); };
    return l;
}

TReportVariables OutInvoiceReportVariables(const TOutInvoicePrintHeader& H, const TOutPrintLookup& L)
{
    // Every variable is set even when its lookup is unset or its key is 0, so a report finds the
    // name with an empty or zero value instead of a missing variable.
    TReportVariables v;
    v[QStringLiteral("VARDATE_DOC")] = Variant::FromDateTime(H.DateDoc);
    v[QStringLiteral("VARTIME_DOC")] = Variant::FromDateTime(H.TimeDoc);
    v[QStringLiteral("VARNUMBER_DOC")] = Variant(H.NumberDoc);
    v[QStringLiteral("VARID")] = Variant(H.ID);
    v[QStringLiteral("VARID_USER_OLD")] = Variant(H.IdUser);
    v[QStringLiteral("VARNAME_USER_OLD")] = Variant(L.UserName ? L.UserName(H.IdUser) : QString());
    v[QStringLiteral("VARNUMBER_DOC_ORGS")] = Variant(H.NumberDocExt);
    // The factura number goes out under two names, and both must be kept in step.
    v[QStringLiteral("VARNUMBER_FACT_ORGS")] = Variant(H.NumberFact);
    v[QStringLiteral("VARNUMBER_FACT")] = Variant(H.NumberFact);
    v[QStringLiteral("VARID_ORGS_ACCOUNTS")] = Variant(H.IdOrgsAccounts);
    v[QStringLiteral("VARID_CONTRACTS")] = Variant(H.IdContracts);
    // Looked up once and used for both name sets below: SUBAGENT and MANAGER carry the same
    // person's ID and name.
    const QString manager = L.OrgName ? L.OrgName(H.IdManager) : QString();
    for (const char* who : {"SUBAGENT", "MANAGER"}) {
        v[QStringLiteral("VARID_") + QLatin1String(who)] = Variant(H.IdManager);
        v[QStringLiteral("VARNAME_") + QLatin1String(who)] = Variant(manager);
    }
    v[QStringLiteral("VARPAY_DEADLINE")] = Variant::FromDateTime(H.PayDeadline);
    v[QStringLiteral("VARISPRIHOD")] = Variant(0);
    v[QStringLiteral("VARISINPUT")] = Variant(0);
    v[QStringLiteral("VARISOUTPUT")] = Variant(1);
    v[QStringLiteral("VARINFOPREQ")] = Variant(H.InfoPreq);
    v[QStringLiteral("VARMDLPSentTypeORG")] = Variant(H.SentTypeOrg);
    v[QStringLiteral("VARMDLPSentTypeInvoice")] = Variant(H.SentTypeInvoice);
    v[QStringLiteral("VARCntMarking")] = Variant(H.CntMarking);
    v[QStringLiteral("VARCntMarkingRows")] = Variant(H.CntMarkingRows);
    v[QStringLiteral("VARCntMarks")] = Variant(H.CntMarks);
    // The buyer, the storage and the consignee print the same set.
    const QPair<QString, int64_t> orgs[] = {{QStringLiteral("_ORG"), H.IdOrg},
                                            {QStringLiteral("_STORAGE"), H.IdStorage},
                                            {QStringLiteral("_ORG2"), H.IdConsignee}};
    for (const auto& [end, id] : orgs) {
        // ID 0 skips the lookup and uses an empty record, so a missing consignee gives blank _ORG2
        // variables, not the buyer's data.
        const TOrgPrintInfo o = L.Org && id != 0 ? L.Org(id) : TOrgPrintInfo{};
        // The suffix goes at the end of the name: "VARINN" with "_STORAGE" makes VARINN_STORAGE,
        // and "VARID" with "_ORG2" makes VARID_ORG2. VARID takes the header's key, not the one in
        // the looked-up record.
        const auto set = [&](const char* name, const Variant& value) { v[QLatin1String(name) + end] = value; };
        set("VARID", Variant(id));
        set("VARNAME", Variant(o.Name));
        set("VARINN", Variant(o.INN));
        set("VARKPP", Variant(o.KPP));
        set("VAROKPO", Variant(o.OKPO));
        set("VAROKONH", Variant(o.OKONH));
        set("VARID_COUNTRY", Variant(o.IdCountry));
        set("VARNAME_COUNTRY", Variant(o.CountryName));
        set("VARID_CITIES", Variant(o.IdCity));
        set("VARNAME_CITY", Variant(o.CityName));
        set("VARADDRESS", Variant(o.Address));
        set("VARDEFAULT_ID_ACCOUNT", Variant(o.IdAccount));
        set("VARDEFAULT_ACCOUNT", Variant(o.Account));
        set("VARDEFAULT_CORR_ACCOUNT", Variant(o.CorrAccount));
        set("VARDEFAULT_ID_BANK", Variant(o.IdBank));
        set("VARDEFAULT_NAME_BANK", Variant(o.BankName));
        set("VARDEFAULT_NAME_CITY", Variant(o.BankCityName));
        set("VARDEFAULT_ID_CITY", Variant(o.IdBankCity));
        set("VARDEFAULT_INN_BANK", Variant(o.BankINN));
        set("VARDEFAULT_BIK_BANK", Variant(o.BankBIK));
    }
    v[QStringLiteral("VARID_DOC_REASON")] = Variant(H.IdReason);
    v[QStringLiteral("VARNAME_DOC_REASON")] = Variant(L.ReasonName ? L.ReasonName(H.IdReason) : QString());
    v[QStringLiteral("VARADV_ORG")] = Variant(H.OrgAdv);
    v[QStringLiteral("VARADV_STORAGE")] = Variant(H.StorageAdv);
    v[QStringLiteral("VARADV_DOC_REASON")] = Variant(H.ReasonAdv);
    v[QStringLiteral("VARSUMMARY_INVOICE_IN_WORDS")] = Variant(MoneyText(H.Summary.ToDouble()));
    // The type ID becomes part of the name, so type 3 gives VARAdvInfo_3. If a type occurs twice
    // in the list, the later value replaces the earlier one.
    for (const auto& [type, value] : H.AdvInfo) v[QStringLiteral("VARAdvInfo_") + QString::number(type)] = value;
    return v;
}

// ---------------------------------------------------------------------------
// print menu and packets

TOutPrintPaper OutPrintMenuPaper(const QString& Item)
{
    // Starts as an empty paper and is filled by the first matching name. A name that matches
    // nothing leaves GroupName empty, which is how the caller recognises an unknown item.
    TOutPrintPaper p;
    const QPair<QString, Variant> in{kIn, Variant(true)}, out{kOut, Variant(false)};
    // Both protocol commands share this group and differ only in the flag, passed as the text "0"
    // or "1" and not as a boolean.
    const auto protocol = [&](const char* onlyLive) {
        p.GroupName = QStringLiteral("Протокол согласования цен");
        p.Variables = {{QStringLiteral("VARPRINTONLYISLIVENEED"), Variant(QString::fromLatin1(onlyLive))}, in, out};
    };
    if (Item == QLatin1String("NpPrintNaklad") || Item == QLatin1String("NPrintNaklFinance")) {
        p.GroupName = QStringLiteral("Расходная накладная");
    } else if (Item == QLatin1String("NPrintNaklad2")) {
        p.GroupName = QStringLiteral("Расходная накладная");
        p.AdvancedName = QStringLiteral("Var2");
    } else if (Item == QLatin1String("NFactura")) {
        p.GroupName = QStringLiteral("Счет-фактура");  // the menu never creates a factura number
    } else if (Item == QLatin1String("NPrintProtocol")) {
        protocol("0");
    } else if (Item == QLatin1String("NPrintProtocolIsLiveNeed")) {
        protocol("1");
    } else if (Item == QLatin1String("NPrintReestr") || Item == QLatin1String("NPrintRegister") ||
               Item == QLatin1String("NPrintPril")) {
        // These three papers differ only in the group name; the last branch of the choice is
        // NPrintPril, the one name left by the condition above.
        p.GroupName = Item == QLatin1String("NPrintReestr")     ? QStringLiteral("Реестр цен")
                      : Item == QLatin1String("NPrintRegister") ? QStringLiteral("Лист регистрации")
                                                                : QStringLiteral("Приложение");
        p.Variables = {in, out};
    } else if (Item == QLatin1String("NPrintShet")) {
        p.GroupName = QStringLiteral("Счет");
    } else if (Item == QLatin1String("NPrintPrihOrd")) {
        p.GroupName = QStringLiteral("Приходный ордер");
        // Packet type 7 takes this paper from here too, so a change to it affects both ways of
        // printing.
        p.ReceiptOrder = true;
    } else if (Item == QLatin1String("NPrintNaklCheck")) {
        p.GroupName = QStringLiteral("Товарный чек");
    }
    return p;
}

TOutPrintPaper OutPrintPacketPaper(int DocType, bool AutoGenFactura)
{
    TOutPrintPaper p;
    const QString live = QStringLiteral("VARPRINTONLYISLIVENEED");
    switch (DocType) {
    case 1: p.GroupName = QStringLiteral("Расходная накладная"); break;
    // Borrowed from the menu so that the group and its "Var2" variant are defined once. This works
    // with the two flags appended below because the menu gives this paper no variables; a menu
    // paper that already has the flags would get them twice, as Variables is a plain list.
    case 2: p = OutPrintMenuPaper(QStringLiteral("NPrintNaklad2")); break;
    case 3:
        p.GroupName = QStringLiteral("Счет-фактура");
        // Only the packet can ask for a factura number to be filled first, and only when automatic
        // numbering is on.
        p.NeedsFactura = AutoGenFactura;
        break;
    case 4: p.GroupName = QStringLiteral("Лист регистрации"); break;
    case 5:
    case 6:
        p.GroupName = QStringLiteral("Протокол согласования цен");
        // Type 5 passes "0" and type 6 passes "1", the same values as the two protocol commands of
        // the menu.
        p.Variables = {{live, Variant(DocType == 5 ? QStringLiteral("0") : QStringLiteral("1"))}};
        break;
    // The receipt order prints as its menu command does, on the packet's printer.
    case 7: p = OutPrintMenuPaper(QStringLiteral("NPrintPrihOrd")); break;
    case 8:
        p.GroupName = QStringLiteral("Реестр цен");
        // The packet's register of prices names a variant, which the menu's NPrintReestr does not,
        // so the two are not interchangeable.
        p.AdvancedName = QStringLiteral("1");
        break;
    case 9: p.GroupName = QStringLiteral("Счет"); break;
    case 10: p.GroupName = QStringLiteral("Приложение"); break;
    case 11: p.GroupName = QStringLiteral("Товарный чек"); break;
    case 12: p.GroupName = QStringLiteral("Расходная накладная"); break;
    // Returns before the flags are appended, so an unknown type gives a wholly empty paper.
    default: return p;
    }
    p.Variables.append({kIn, Variant(true)});
    p.Variables.append({kOut, Variant(false)});
    return p;
}

QList<TPrintPacketRow> ReadPrintPacketRows(TDM* DM, int64_t PacketID)
{
    QList<TPrintPacketRow> rows;
    TClientDataSet ds;
    // The ID order is the order in which the papers come out.
    DM->Statements().ReadQuery(&ds,
                               QStringLiteral("select * from invoices_print_pack_rows where id_invoices_print_pack = :id order by id"),
                               {Variant(PacketID)});
    for (ds.First(); !ds.Eof(); ds.Next()) {
        TPrintPacketRow r;
        r.DocType = ds.FieldByName(QStringLiteral("DOC_TYPE"))->AsInteger();
        r.Caption = ds.FieldByName(QStringLiteral("NAME"))->AsString();
        // At least one copy of a listed paper: a stored 0 or -2 becomes 1, while 3 stays 3.
        r.Copies = std::max(1, ds.FieldByName(QStringLiteral("COPIES"))->AsInteger());
        rows.append(r);
    }
    return rows;
}

// ---------------------------------------------------------------------------
// receipt order

TPrihOrder FindPrihOrder(TDM* DM, int64_t InvoiceID)
{
    // The search goes from payment to join to invoice row, with inner joins throughout, so an
    // order without a join to a row of this invoice is not found. If several orders are joined,
    // the one with the lowest ID comes first.
    TPrihOrder o;
    if (InvoiceID == 0) return o;
    const TVariantDynArray r = DM->Statements().QueryValues(
        QStringLiteral("select a.id, a.date_doc, a.number_doc from in_payments a join in_payment_joins b on a.id = "
                       "b.id_in_payments join out_invoices_rows c on b.id_out_invoices_rows = c.id where "
                       "c.id_out_invoices = :id order by a.id"),
        {Variant(InvoiceID)});
    if (r.empty()) return o;
    o.ID = key(r[0]);
    o.DateDoc = r[1].IsEmptyOrNull() ? 0 : r[1].ToDateTime();
    o.NumberDoc = text(r[2]);
    return o;
}

QString PrihOrderReasonText(const TPrihOrderData& D)
{
    // One date serves both documents, as the order data carries only the invoice's. The lines are
    // parted by a bare carriage return, and an empty factura number still leaves its label in the
    // text.
    const QString date = DateToStr(D.DateDoc);
    return QStringLiteral("Накладная N ") + D.InvoiceNumber + QStringLiteral(" от ") + date + QLatin1Char('\r') +
           QStringLiteral("Счет-фактура N ") + D.FacturaNumber + QStringLiteral(" от ") + date;
}

int64_t StorePrihOrder(TDM* DM, int64_t ExistingID, const TPrihOrderData& D)
{
    // Captured by reference: on an insert the transaction body replaces the 0 with the new key,
    // which the joins and the return value then use.
    int64_t id = ExistingID;
    DM->InTransaction([&](IDMInterface* tr) {
        // The order of these nine values must match the placeholders of both statements below. A
        // typed name is written only when its ID is 0, so a row never holds both a reference and a
        // typed name for the same party.
        const TVariantDynArray values = {
            nullIfZero(D.IdStorage), nullIfZero(D.IdOrg),
            D.IdStorage == 0 ? Variant(D.NameStorage) : Variant::Null(), D.IdOrg == 0 ? Variant(D.NameOrg) : Variant::Null(),
            Variant(D.Number), Variant::FromDateTime(D.DateDoc), Variant(D.Summary), Variant(D.NDS), Variant(PrihOrderReasonText(D))};
        Variant result;
        if (id == 0) {
            tr->ExecSQL(QStringLiteral("insert into in_payments ( id_storage,id_orgs,nm_storage,nm_org,number_doc,date_doc,summary,nds,"
                                       "doc_reason_ext ) values ( :id_storage,:id_orgs,:nm_storage,:nm_org,:number_doc,:date_doc,"
                                       ":summary,:nds,:doc_reason_ext) returning(id)"),
                        values, result);
            id = key(result);
            // Without a key the joins would point to order 0. Raising inside the transaction body
            // stops the work before they are written.
            if (id == 0) throw Exception(QStringLiteral("Не получен код приходного ордера"));
        } else {
            // The update uses the same nine values and one more placeholder, the key in its where
            // clause, so the ID has to go last.
            TVariantDynArray upd = values;
            upd.push_back(Variant(id));
            tr->ExecSQL(QStringLiteral("update in_payments set id_storage = :id_storage ,id_orgs = :id_orgs ,nm_storage = :nm_storage"
                                       " ,nm_org = :nm_org ,number_doc = :number_doc ,date_doc = :date_doc ,summary = :summary"
                                       " ,nds = :nds ,doc_reason_ext = :doc_reason_ext where id = :id"),
                        upd, result);
        }
        // The order stands for the whole invoice: one join per row, each with its row's sum,
        // so the next print finds the order and the joins add up to the total.
        tr->ExecSQL(QStringLiteral("delete from in_payment_joins where id_in_payments = :id"), {Variant(id)}, result);
        // Rows and sums come from the stored invoice, not from D, so the invoice must be saved
        // before this call. Deleting the old joins first keeps a repeated save from doubling them
        // and drops sums that have since changed.
        tr->ExecSQL(QStringLiteral("insert into in_payment_joins (id_in_payments, id_out_invoices_rows, summary) "
                                   "select :id_pay, r.id, r.summary_price from out_invoices_rows r where r.id_out_invoices = :id_inv"),
                    {Variant(id), Variant(D.InvoiceID)}, result);
    });
    return id;
}

// ---------------------------------------------------------------------------
// fiscal receipt

const QStringList& CashClientKinds()
{
    // The order matters for matching: "Default" comes first, so the plain pair wins when another
    // client kind of the same payment shares its reason.
    static const QStringList k = {QStringLiteral("Default"), QStringLiteral("Diskont"), QStringLiteral("Diskont1"),
                                  QStringLiteral("Pension"), QStringLiteral("VIP"),     QStringLiteral("Insurance"),
                                  QStringLiteral("Preq")};
    return k;
}

const QStringList& CashPaymentKinds()
{
    // The position in this list is the code returned by OutInvoiceTypeClose, so reordering it
    // would change the DOC_TYPE_CLOSE given to the register script.
    static const QStringList k = {QString(), QStringLiteral("BN"), QStringLiteral("BN1"), QStringLiteral("Sert")};
    return k;
}

namespace {
// The settings key of a (client, payment) pair: the plain pair of a payment is the payment word alone.
QPair<QString, QString> pairKey(const QString& Client, const QString& Payment)
{
    // For example ("Default", "BN") becomes ("BN", ""), while ("VIP", "BN") and ("Default", "")
    // stay as they are.
    if (!Payment.isEmpty() && Client == QLatin1String("Default")) return {Payment, QString()};
    return {Client, Payment};
}

// The pairs in the order they are matched: per payment kind, the plain pair first.
QList<QPair<QString, QString>> orderedPairs()
{
    // Seven client kinds for each of four payment kinds give 28 pairs. The order is the same as in
    // the loops of OutInvoiceTypeClose, so both functions settle on the same pair when a reason is
    // set for several.
    QList<QPair<QString, QString>> r;
    for (const QString& p : CashPaymentKinds())
        for (const QString& c : CashClientKinds()) r.append(pairKey(c, p));
    return r;
}
}  // namespace

int OutInvoiceTypeClose(int64_t Reason, const TCashReasonFor& ReasonFor)
{
    if (!ReasonFor) return 0;
    // The index of the payment kind is the answer, and the client kind does not affect it: a
    // reason set for ("Pension", "BN1") gives 2. The first match wins, and a reason without a pair
    // counts as cash.
    const QStringList& pays = CashPaymentKinds();
    for (int p = 0; p < pays.size(); ++p)
        for (const QString& c : CashClientKinds()) {
            const auto k = pairKey(c, pays[p]);
            if (ReasonFor(k.first, k.second) == Reason) return p;
        }
    return 0;
}

int OutInvoiceCashSection(int64_t Reason, double InvoicePercent, double DefaultSkPercent, const TCashReasonFor& ReasonFor,
                          const TCashSectionFor& SectionFor)
{
    const auto section = [&](const QString& c, const QString& p) { return SectionFor ? SectionFor(c, p) : 0; };
    // The fallback for a pair whose own section is 0 and for a reason without a pair.
    const int d = section(QStringLiteral("Default"), QString());
    int result = d;
    bool found = false;
    if (ReasonFor)
        for (const auto& [c, p] : orderedPairs())
            if (ReasonFor(c, p) == Reason) {
                const int s = section(c, p);
                result = s == 0 ? d : s;
                // Noted even when the pair's section is 0 and the default was taken, because a
                // known reason must not fall through to the discount rule below.
                found = true;
                break;
            }
    // The percent is compared without its sign: with DefaultSkPercent 5 and "defaultSk" section 3,
    // an invoice percent of -5 or 5 gives section 3. The comparison is exact, so 5.01 keeps the
    // default section.
    if (!found && InvoicePercent != 0) {
        const int sk = section(QStringLiteral("defaultSk"), QString());
        if (DefaultSkPercent == std::fabs(InvoicePercent) && sk >= 1) result = sk;
    }
    // Section 0 means "not set" throughout, so when nothing is configured the receipt goes to
    // section 1.
    if (result == 0) result = 1;
    // 32767 passes and 32768 raises. PrintOutInvoiceCash calls this while it sets the variables,
    // so the error comes before CASH_Execute and nothing is printed.
    if (result < std::numeric_limits<int16_t>::min() || result > std::numeric_limits<int16_t>::max())
        throw ERangeError(QStringLiteral("Номер отдела кассы вне допустимых пределов: ") + QString::number(result));
    return result;
}

TOutCashNumbers ReadOutCashNumbers(TDM* DM, int64_t InvoiceID)
{
    TOutCashNumbers n;
    if (InvoiceID == 0) return n;
    const TVariantDynArray r = DM->Statements().QueryValues(
        QStringLiteral("select cash_serial_num,cash_session,cash_number_doc,Cash_serial_number_fn,cash_reg_number_fn,"
                       "cash_number_doc_fn,cash_sign_doc_fn from out_invoices where id = :id"),
        {Variant(InvoiceID)});
    // An invoice that is not found gives no values, and the numbers stay empty, as for an invoice
    // without a receipt.
    if (r.size() < 7) return n;
    // Filled by position: the select's columns and the fields of TOutCashNumbers must keep the
    // same order.
    n = {text(r[0]), text(r[1]), text(r[2]), text(r[3]), text(r[4]), text(r[5]), text(r[6])};
    return n;
}

void StoreOutCashNumbers(TDM* DM, int64_t InvoiceID, const TOutCashNumbers& N)
{
    // An empty number is stored as NULL. All seven columns are written on each call, so a number
    // missing from N clears the stored one.
    const auto v = [](const QString& s) { return s.isEmpty() ? Variant::Null() : Variant(s); };
    DM->InTransaction([&](IDMInterface* tr) {
        Variant result;
        tr->ExecSQL(QStringLiteral("update out_invoices set cash_serial_num = :a, cash_session = :b, cash_number_doc = :c, "
                                   "cash_serial_number_fn = :d, cash_reg_number_fn = :e, cash_number_doc_fn = :f, "
                                   "cash_sign_doc_fn = :g where id = :id"),
                    {v(N.SerialNum), v(N.Session), v(N.NumberDoc), v(N.SerialNumberFN), v(N.RegNumberFN), v(N.NumberDocFN),
                     v(N.SignDocFN), Variant(InvoiceID)},
                    result);
    });
}

TOutCashResult PrintOutInvoiceCash(TDM* DM, const TOutCashReceipt& R, bool Correction, const TOutCashHost& Host)
{
    TOutCashResult res;
    // Returns the result as it stands, with Printed still false, so each refusal below can report
    // and leave in one statement.
    const auto error = [&](const QString& t, int seconds) {
        if (Host.Error) Host.Error(t, seconds);
        return res;
    };
    // Read from the database and not taken from the caller, so a receipt stored since the invoice
    // was opened is noticed. An invoice with ID 0 has no stored numbers and goes on as a plain
    // receipt.
    TOutCashNumbers stored = ReadOutCashNumbers(DM, R.ID);
    TDateTime correctionDate = 0;
    if (!Correction && !stored.SerialNum.isEmpty()) {
        // One sale gets one fiscal receipt: a second one is only a correction.
        const QString q = QStringLiteral("По накладной уже напечатан кассовый чек (касса %1, чек %2).\r\n"
                                         "Повторный чек не печатается. Напечатать чек коррекции?")
                              .arg(stored.SerialNum, stored.NumberDoc);
        // A "no" ends quietly, without an error alert. A "yes" continues into the correction
        // branch with the numbers just read.
        if (!Host.Ask || !Host.Ask(q)) return res;
        Correction = true;
    }
    if (Correction) {
        // A correction has to name the receipt it corrects, so both the register's serial number
        // and the document number are needed.
        if (stored.SerialNum.isEmpty() || stored.NumberDoc.isEmpty())
            return error(QStringLiteral("Ошибка: в накладной не указаны серийный номер кассы, либо номер документа в кассовом "
                                        "аппарате\r\nПечать чека коррекции невозможна"),
                         -1);
        correctionDate = R.DateDoc;
    } else {
        // The CORRECTION_ variables below are set for a plain receipt too. Clearing all the
        // numbers keeps leftovers, such as a session or document number without a serial number,
        // out of them.
        stored = TOutCashNumbers{};
    }
    res.Correction = Correction;
    // Refuses negative totals as well as zero.
    if (R.Summary <= Currency())
        return error(QStringLiteral("Попытка сохранить пустой чек с нулевой суммой. Операция невозможна."), 10);
    // Checked before Host.Script is called, since that call raises when no script is configured
    // and the user would get an exception instead of this alert.
    if (!Host.ScriptConfigured) return error(QStringLiteral("Не указан скрипт для работы с кассой"), 10);
    TMyFastScript* s = Host.Script ? Host.Script() : nullptr;
    if (!s || !s->FindLocal(QStringLiteral("CASH_Execute")))
        return error(QStringLiteral("Функция пробития чека CASH_Execute не прописана в скрипте, работающем с кассой"), 10);

    // CASH_Execute is called without arguments, so everything it needs must be in these variables
    // before Evaluate. DiscountSummary is the difference of the two totals: 1000 without discount
    // and 950 to pay give 50, and a markup gives a negative value.
    const auto set = [s](const char* n, const char* t, const Variant& v) { s->SetVariable(QLatin1String(n), QLatin1String(t), v); };
    const auto reasonField = [DM, &R](const char* field) {
        return text(DM->Statements().QueryValue(QStringLiteral("select ") + QLatin1String(field) +
                                                    QStringLiteral(" from doc_reasons where id = :ID"),
                                                {Variant(R.Reason)}));
    };
    // The VarAction flags compare the reason with the plain pairs only. A reason set just for
    // ("VIP", "BN") therefore leaves VarActionBN false, although DOC_TYPE_CLOSE is 1 for it.
    const auto reasonOf = [&](const QString& c, const QString& p) { return Host.ReasonFor ? Host.ReasonFor(c, p) : 0; };
    set("VarDevice", "variant", Host.Device ? Host.Device() : Variant::Null());
    set("IsInvoice", "boolean", Variant(true));
    set("Summary", "currency", Variant(R.Summary));
    set("Discount", "double", Variant(R.Discount));
    set("DiscountSummary", "double", Variant((R.SummaryWithoutDiscount - R.Summary).ToDouble()));
    set("ClientName", "string", Variant(R.ClientName));
    set("ClientID", "integer", Variant(int(R.ClientID)));
    set("ADDINFO", "string", Variant(R.AddInfo));
    set("EMAIL", "string", Variant(R.Email.trimmed()));
    const QString code = reasonField("code"), name = reasonField("name");
    // The script gets the same reason under the plain names and under the _FILTERED ones, for
    // example CODE_DOC_REASONS and CODE_DOC_REASONS_FILTERED.
    for (const char* end : {"", "_FILTERED"}) {
        const QByteArray e(end);
        set(("ID_DOC_REASONS" + e).constData(), "string", Variant(QString::number(R.Reason)));
        set(("CODE_DOC_REASONS" + e).constData(), "string", Variant(code));
        set(("NAME_DOC_REASONS" + e).constData(), "string", Variant(name));
    }
    set("TAXTYPE", "integer", Variant(Host.TaxType));
    set("USER_NAME", "string", Variant(R.UserName));
    set("USER_ID", "integer", Variant(int(R.UserID)));
    set("NUMBER_DOC", "integer", Variant(0));
    set("Dataset", "TDataset", Variant::FromObject(R.Rows));
    set("DOC_TYPE_CLOSE", "integer", Variant(OutInvoiceTypeClose(R.Reason, Host.ReasonFor)));
    set("IsReturn", "boolean", Variant(false));
    set("IsCorrection", "boolean", Variant(Correction));
    set("CORRECTION_SERIAL_NUMBER", "string", Variant(stored.SerialNum));
    set("CORRECTION_NUMBER_DOC", "string", Variant(stored.NumberDoc));
    set("CORRECTION_SERIAL_NUMBER_FN", "string", Variant(stored.SerialNumberFN));
    set("CORRECTION_REG_NUMBER_FN", "string", Variant(stored.RegNumberFN));
    set("CORRECTION_NUMBER_DOC_FN", "string", Variant(stored.NumberDocFN));
    set("CORRECTION_SIGN_DOC_FN", "string", Variant(stored.SignDocFN));
    set("CORRECTION_DATE_DOC", "tdatetime", Variant::FromDateTime(correctionDate));
    set("CurrentSection", "integer",
        Variant(OutInvoiceCashSection(R.Reason, R.Discount, Host.DefaultSkPercent, Host.ReasonFor, Host.SectionFor)));
    set("VarActionNal", "boolean", Variant(R.Reason == reasonOf(QStringLiteral("Default"), QString())));
    set("VarActionBN", "boolean", Variant(R.Reason == reasonOf(QStringLiteral("BN"), QString())));
    set("VarActionKredit", "boolean", Variant(R.Reason == reasonOf(QStringLiteral("BN1"), QString())));
    set("VarActionSert", "boolean", Variant(R.Reason == reasonOf(QStringLiteral("Sert"), QString())));
    for (const char* n : {"VarActionDiskont", "VarActionDiskont1", "VarActionPension", "VarActionVIP", "VarActionInsurance",
                          "VarActionPreq"})
        set(n, "boolean", Variant(false));

    // An exception from the script leaves from here, before Printed is set and before any number
    // is stored.
    s->Evaluate(QStringLiteral("CASH_Execute"));
    res.Printed = true;
    // A correction leaves the stored numbers alone, so the invoice keeps pointing to its first
    // receipt and a later correction refers to that one again.
    if (!Correction) {
        const TCashNumbers a = ReadCashNumbers(s);
        // In the field order of TOutCashNumbers. A document number of 0 means none was reported
        // and becomes an empty text, stored as NULL, not as "0".
        res.Numbers = {a.SerialNumber, a.Session, a.NumberDoc == 0 ? QString() : QString::number(a.NumberDoc),
                       a.SerialNumberFN, a.RegNumberFN, a.NumberDocFN, a.SignDocFN};
        // The receipt already exists on the register, so the numbers are written at once and do
        // not wait for the invoice to be saved; the check for a repeated receipt depends on them.
        // An invoice without an ID has no row to update, and the caller gets its numbers in the
        // result.
        if (R.ID != 0) StoreOutCashNumbers(DM, R.ID, res.Numbers);
    }
    return res;
}
