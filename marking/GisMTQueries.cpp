/*
 * Turns the JSON replies about marks into dataset rows with the help of column tables, each row of
 * which gives a field, its type and size, the JSON members to read and the conversion to use.
 * GisMTDefineColumns makes field definitions from such a table, and after the dataset has been
 * created GisMTFillColumns walks the table again for each object, so both need matching tables.
 * Values pass mostly through GisMTText, which decides what counts as empty. Organisation names
 * absent from a reply are found by INN through a function handed in by the caller. The remaining
 * code reads the reply about a box into a plain record and shapes error texts.
 */
#include "marking/GisMTQueries.h"

#include "core/OutsideText.h"

#include "core/DataSetUtils.h"
#include "core/Parsers.h"
#include "datamodule/OrgLookups.h"
#include "db/SqlTextUtils.h"
#include "marking/GisMTCash.h"

#include <memory>

namespace {

using C = TGisMTConv;
using U = TGisMTUtils;

// Short builders of the tables' rows.
TGisMTColumn txt(const char* F, int Size, std::vector<const char*> M) { return {F, ftWideString, Size, std::move(M), C::Text}; }
// A memo has no declared length, which suits CHILD_CIS_ARR, whose joined text grows with the
// number of children.
TGisMTColumn memo(const char* F, std::vector<const char*> M, C Conv = C::Text) { return {F, ftWideMemo, 0, std::move(M), Conv}; }
TGisMTColumn num(const char* F, std::vector<const char*> M) { return {F, ftInteger, 0, std::move(M), C::Number}; }
// Stored as 1 or 0 in a small integer by GisMTFlag. A member that is absent leaves the field
// unset, so null is a third state, different from 0.
TGisMTColumn gisMTQueriesFlag(const char* F, std::vector<const char*> M) { return {F, ftSmallint, 0, std::move(M), C::Flag}; }
// T is a pointer to the function that returns the table of names, and it is called when a row is
// filled, not while the column table is being built. Such a column usually repeats the members of
// the code column before it, so code and name come from the same value.
TGisMTColumn name(const char* F, int Size, std::vector<const char*> M, const TNameArr& (*T)(), C Conv = C::Name)
{
    return {F, ftWideString, Size, std::move(M), Conv, T};
}
// Inn is the name of a dataset field, not of a JSON member. That field has to stand earlier in the
// same table, because GisMTFillColumns reads it from the row being filled. Producer chooses which
// of the two look-ups by INN is used.
TGisMTColumn byInn(const char* F, int Size, std::vector<const char*> M, const char* Inn, bool Producer)
{
    return {F, ftWideString, Size, std::move(M), Producer ? C::ProducerName : C::OrgName, nullptr, Inn};
}
// The field is created but GisMTFillColumns passes it over, so it stays null unless other code
// sets it.
TGisMTColumn none(const char* F, TFieldType T, int Size) { return {F, T, Size, {}, C::Empty}; }

}  // namespace

// Two rules of order hold in this table. Each INN column precedes the name column that refers to
// it, as OWNER_INN does OWNER_NAME, or the look-up would find an empty field. The two error
// columns stay last, because GetCISInfo takes them by their position from the end.
const TGisMTColumns& GisMTCisInfoColumns()
{
    // Built once, at the first call, and then shared; callers get a reference that stays valid
    // until the program ends. Where several members are given, as for UNIT, the first one present
    // in the reply is used.
    static const TGisMTColumns c = {
        txt("REQUESTED_CIS", 100, {"requestedCis"}),
        txt("CIS", 100, {"cis"}),
        txt("APPLICATION_DT", 50, {"applicationDate"}),
        txt("INTRODUCED_DT", 50, {"introducedDate"}),
        txt("OGVS", 50, {"ogvs"}),
        txt("GTIN", 50, {"gtin"}),
        txt("TN_VED", 50, {"tnVedEaes"}),
        txt("TN_VED_GROUP", 50, {"tnVedEaesGroup"}),
        txt("PRODUCT_NAME", 200, {"productName"}),
        txt("PRODUCT_GROUP", 100, {"productGroup"}),
        name("PRODUCT_GROUP_NAME", 100, {"productGroup"}, &U::ProductGroups),
        txt("PRODUCED_DT", 50, {"producedDate"}),
        txt("EMISSION_DT", 50, {"emissionDate"}),
        txt("EMISSION_TYPE", 50, {"emissionType"}),
        name("EMISSION_TYPE_NAME", 100, {"emissionType"}, &U::EmissionTypes),
        txt("UNIT", 50, {"generalPackageType", "packageType"}),
        name("UNIT_NAME", 100, {"generalPackageType", "packageType"}, &U::PackageTypes),
        none("BRAND", ftWideString, 200),
        txt("OWNER_INN", 100, {"ownerInn"}),
        byInn("OWNER_NAME", 200, {"ownerName"}, "OWNER_INN", false),
        txt("STATUS", 50, {"status"}),
        name("STATUS_NAME", 100, {"status"}, &U::CisStatuses),
        txt("STATUS_EX", 50, {"statusEx"}),
        name("STATUS_EX_NAME", 100, {"statusEx"}, &U::CisStatusesEx),
        gisMTQueriesFlag("MARK_WITHDRAW", {"markWithdraw"}),
        txt("TURNOVER_TYPE", 100, {"turnoverType"}),
        name("TURNOVER_TYPE_NAME", 100, {"turnoverType"}, &U::TurnoverTypes),
        txt("CERT_DOC", 100, {"certDoc"}),
        txt("TYPE_DOC", 100, {"type"}),
        name("TYPE_DOC_NAME", 200, {"type"}, &U::CertDocTypes),
        txt("NUMBER_DOC", 100, {"number"}),
        txt("DATE_DOC", 50, {"date"}),
        txt("WELL_NUMBER", 50, {"wellNumber"}),
        txt("INDEX_DOC", 50, {"indx"}),
        num("STATUS_GROUP", {"STATUS_GROUP"}),
        {"STATUS_GROUP_DESCR", ftWideString, 200, {"STATUS_GROUP"}, C::StatusGroup},
        txt("CERT_DOC_REQ_DETAILS", 200, {"certDocRequirementDetails"}),
        txt("NOT_REQUIRED_REASON", 200, {"notRequiredReason"}),
        gisMTQueriesFlag("IS_REQUIRED", {"isRequired"}),
        memo("CHILD_CIS_ARR", {"child"}, C::List),
        txt("PARENT_CIS", 100, {"parent"}),
        {"PRICE_MAX", ftFloat, 0, {"maxRetailPrice"}, C::Float},
        txt("MIN_GTIN_COP", 200, {"mcGtinCop"}),
        txt("VOLUME_SPECIAL_PACK", 100, {"volumeSpecialPack"}),
        txt("PRODUCER_INN", 100, {"producerInn"}),
        byInn("PRODUCER_NAME", 200, {"producerName"}, "PRODUCER_INN", true),
        txt("PR_VET_DOC", 100, {"prVetDocument"}),
        txt("EXPORTER_NAME", 200, {"exporterName"}),
        txt("EXPIRATION_DT", 50, {"expirationDate"}),
        txt("EXPIRATION_ST_DT", 50, {"expirationStorageDate"}),
        memo("EXPIRATIONS", {"expirations"}),
        num("PRODUCT_WEIGHT_GR", {"productWeightGr"}),
        gisMTQueriesFlag("IS_VAR_QUANTITY", {"isVarQuantity"}),
        txt("PARTIAL_SALE_INFO", 200, {"partialSaleInfo"}),
        num("INNER_UNIT_COUNT", {"innerUnitCount"}),
        num("SOLD_UNIT_COUNT", {"soldUnitCount"}),
        num("REST", {"rest"}),
        gisMTQueriesFlag("CORRECT_REST", {"correctRest"}),
        {"STORAGE_CONDITION_ID", ftInteger, 0, {"storageConditionId"}, C::IntOrZero},
        txt("STORAGE_CONDITION_NAME", 200, {"storageConditionName"}),
        txt("WITHDRAW_REASON", 50, {"withdrawReason"}),
        name("WITHDRAW_REASON_NAME", 100, {"withdrawReason"}, &U::WithdrawReasons, C::NameOrEmpty),
        txt("WITHDRAW_REASON_OTHER", 100, {"withdrawReasonOther"}),
        txt("CONNECT_DT", 50, {"connectDate"}),
        txt("OWNER_MOD", 200, {"ownerMod"}),
        txt("OWNER_MOD_ID", 50, {"modId"}),
        txt("KPP", 50, {"kpp"}),
        txt("FIAS_ID", 200, {"fiasId"}),
        txt("ADDRESS", 50, {"address"}),
        none("APPLICATION_MOD", ftWideString, 200),
        txt("LICENCES", 200, {"licences"}),
        txt("LICENCE_NUMBER", 100, {"licenceNumber"}),
        txt("LICENCE_DATE", 100, {"licenceDate"}),
        txt("BATCH_NUMBER", 100, {"batchNumber"}),
        txt("SERIA", 100, {"manufacturerCerialNumber"}),
        txt("PARTY_NUMBER", 100, {"partyNumber"}),
        num("PRODUCT_LENGTH_MM", {"productLengthMn"}),
        gisMTQueriesFlag("IS_TRACKING", {"isTracking"}),
        gisMTQueriesFlag("IS_EXCISABLE_PRODUCT", {"isExcisableProduct"}),
        gisMTQueriesFlag("EXCISE_PRODUCT_CODE", {"exciseProductCode"}),
        txt("MANUFACTURER_INN", 100, {"manufacturerInn"}),
        byInn("MANUFACTURER_NAME", 200, {"manufacturerName"}, "MANUFACTURER_INN", true),
        txt("IMPORTER_INN", 100, {"importerInn"}),
        byInn("IMPORTER_NAME", 200, {"importerName"}, "IMPORTER_INN", false),
        gisMTQueriesFlag("IS_MULTIPLE_SALES", {"isMultipleSales"}),
        memo("CIS_ERROR_MESSAGE", {"errorMessage"}),
        txt("CIS_ERROR_CODE", 50, {"errorCode"}),
    };
    return c;
}

// Fields here share names with GisMTCisInfoColumns but not always types or sizes: the list of
// children is a string of 10000 characters and not a memo, and organisation names have 1000
// characters and not 200. Code that moves rows from one layout to the other must allow for this.
// There are no error columns.
const TGisMTColumns& GisMTCisHistoryColumns()
{
    static const TGisMTColumns c = {
        txt("CIS", 100, {"cis"}),
        txt("GTIN", 50, {"gtin"}),
        txt("UNIT", 50, {"packageType"}),
        name("UNIT_NAME", 100, {"packageType"}, &U::PackageTypes),
        txt("OWNER_INN", 100, {"ownerInn"}),
        byInn("OWNER_NAME", 1000, {"ownerName"}, "OWNER_INN", false),
        txt("STATUS", 50, {"status"}),
        name("STATUS_NAME", 100, {"status"}, &U::CisStatuses),
        {"PRICE_MAX", ftFloat, 0, {"maxRetailPrice"}, C::Float},
        {"CHILD_CIS_ARR", ftWideString, 10000, {"child"}, C::List},
        txt("PARENT_CIS", 100, {"parent"}),
        txt("PRODUCER_INN", 100, {"producerInn"}),
        byInn("PRODUCER_NAME", 1000, {"producerName"}, "PRODUCER_INN", true),
        txt("DT", 50, {"timestamp"}),
        txt("EMISSION_DT", 50, {"emissionDate"}),
        txt("OPERATION_DT", 50, {"operationDate"}),
        txt("PARTIAL_SALE_INFO", 1000, {"partialSaleInfo"}),
        num("INNER_UNIT_COUNT", {"innerUnitCount"}),
        num("SOLD_UNIT_COUNT", {"soldUnitCount"}),
        num("REST", {"rest"}),
        {"CORRECT_REST", ftSmallint, 0, {"correctRest"}, C::Number},
        txt("PRODUCT_GROUP", 100, {"productGroup"}),
        name("PRODUCT_GROUP_NAME", 100, {"productGroup"}, &U::ProductGroups),
        txt("MANUFACTURER_INN", 100, {"manufacturerInn"}),
        byInn("MANUFACTURER_NAME", 1000, {"manufacturerName"}, "MANUFACTURER_INN", true),
        txt("IMPORTER_INN", 100, {"importerInn"}),
        byInn("IMPORTER_NAME", 1000, {"importerName"}, "IMPORTER_INN", false),
        txt("DOC_ID", 1000, {"docId"}),
        txt("TURNOVER_TYPE", 100, {"turnoverType"}),
        name("TURNOVER_TYPE_NAME", 100, {"turnoverType"}, &U::TurnoverTypes),
    };
    return c;
}

// Many columns accept two spellings of a member, the preferred one first: with no
// "maxRetailPrice", a reply holding "mrp": 150 still fills PRICE_MAX with 150. PRODUCER_INN stands
// near the top, well before PRODUCER_NAME, which needs it. The error columns are neither filled
// from the reply nor last here, so the way GetCISInfo picks them by position does not carry over
// to this table.
const TGisMTColumns& GisMTCisSearchColumns()
{
    static const TGisMTColumns c = {
        txt("CIS", 50, {"cis"}),
        txt("SGTIN", 50, {"sgtin"}),
        txt("GTIN", 50, {"gtin"}),
        txt("PRODUCER_INN", 100, {"producerInn"}),
        txt("PRODUCT_NAME", 300, {"productName"}),
        txt("STATUS", 50, {"status"}),
        name("STATUS_NAME", 100, {"status"}, &U::CisStatuses),
        txt("STATUS_EX", 50, {"statusEx", "statusExt"}),
        name("STATUS_EX_NAME", 100, {"statusEx", "statusExt"}, &U::CisStatusesEx),
        txt("APPLICATION_DT", 50, {"applicationDate"}),
        txt("EMISSION_DT", 50, {"emissionDate"}),
        txt("PRODUCED_DT", 50, {"productionDate", "producedDate"}),
        txt("INTRODUCED_DT", 50, {"introducedDate"}),
        txt("OGVS", 50, {"ogvs"}),
        txt("TN_VED", 50, {"tnVed", "tnVedEaes"}),
        txt("TN_VED_GROUP", 50, {"tnVed10", "tnVedEaesGroup"}),
        txt("PRODUCT_GROUP", 100, {"productGroup"}),
        name("PRODUCT_GROUP_NAME", 100, {"productGroup"}, &U::ProductGroups),
        txt("EMISSION_TYPE", 50, {"emissionType"}),
        name("EMISSION_TYPE_NAME", 100, {"emissionType"}, &U::EmissionTypes),
        txt("UNIT", 50, {"generalPackageType", "packageType"}),
        name("UNIT_NAME", 100, {"generalPackageType", "packageType"}, &U::PackageTypes),
        none("BRAND", ftWideString, 200),
        txt("OWNER_INN", 100, {"ownerInn"}),
        byInn("OWNER_NAME", 200, {"ownerName"}, "OWNER_INN", false),
        gisMTQueriesFlag("MARK_WITHDRAW", {"markWithdraw"}),
        txt("TURNOVER_TYPE", 100, {"turnoverType"}),
        name("TURNOVER_TYPE_NAME", 100, {"turnoverType"}, &U::TurnoverTypes),
        txt("CERT_DOC", 200, {"certDoc"}),
        txt("TYPE_DOC", 100, {"type"}),
        name("TYPE_DOC_NAME", 200, {"type"}, &U::CertDocTypes),
        txt("NUMBER_DOC", 100, {"number"}),
        txt("DATE_DOC", 50, {"date"}),
        txt("WELL_NUMBER", 50, {"wellNumber"}),
        txt("INDEX_DOC", 50, {"indx"}),
        num("STATUS_GROUP", {"STATUS_GROUP"}),
        {"STATUS_GROUP_DESCR", ftWideString, 200, {"STATUS_GROUP"}, C::StatusGroup},
        txt("CERT_DOC_REQ_DETAILS", 200, {"certDocRequirementDetails"}),
        txt("NOT_REQUIRED_REASON", 200, {"notRequiredReason"}),
        gisMTQueriesFlag("IS_REQUIRED", {"isRequired"}),
        memo("CHILD_CIS_ARR", {"child"}, C::List),
        txt("PARENT_CIS", 100, {"parent"}),
        gisMTQueriesFlag("IS_HAVE_CHILDREN", {"haveChildren"}),
        {"PRICE_MAX", ftFloat, 0, {"maxRetailPrice", "mrp"}, C::Float},
        txt("MIN_GTIN_COP", 200, {"mcGtinCop"}),
        txt("VOLUME_SPECIAL_PACK", 100, {"volumeSpecialPack"}),
        byInn("PRODUCER_NAME", 200, {"producerName"}, "PRODUCER_INN", true),
        txt("PR_VET_DOC", 100, {"prVetDocument"}),
        txt("EXPORTER_NAME", 200, {"exporterName"}),
        txt("EXPIRATION_DT", 50, {"expirationDate"}),
        txt("EXPIRATION_ST_DT", 50, {"expirationStorageDate"}),
        txt("EXPIRATIONS", 200, {"expirations", "expiration"}),
        num("PRODUCT_WEIGHT_GR", {"productWeightGr", "productWeight"}),
        gisMTQueriesFlag("IS_VAR_QUANTITY", {"isVarQuantity"}),
        txt("PARTIAL_SALE_INFO", 200, {"partialSaleInfo"}),
        num("INNER_UNIT_COUNT", {"innerUnitCount"}),
        num("SOLD_UNIT_COUNT", {"soldUnitCount"}),
        num("REST", {"rest"}),
        gisMTQueriesFlag("CORRECT_REST", {"correctRest"}),
        {"STORAGE_CONDITION_ID", ftInteger, 0, {"storageConditionId"}, C::IntOrZero},
        txt("STORAGE_CONDITION_NAME", 200, {"storageConditionName"}),
        txt("WITHDRAW_REASON", 100, {"withdrawReason", "eliminationReason"}),
        name("WITHDRAW_REASON_NAME", 200, {"withdrawReason", "eliminationReason"}, &U::WithdrawReasons,
             C::NameOrEmpty),
        txt("WITHDRAW_REASON_OTHER", 100, {"withdrawReasonOther", "eliminationReasonOther"}),
        txt("WITHDRAW_DT", 50, {"receiptDate"}),
        txt("CONNECT_DT", 50, {"connectDate"}),
        txt("OWNER_MOD", 200, {"ownerMod", "modInfo"}),
        txt("OWNER_MOD_ID", 50, {"modId"}),
        txt("KPP", 50, {"kpp"}),
        txt("FIAS_ID", 200, {"fiasId"}),
        txt("ADDRESS", 50, {"address"}),
        none("APPLICATION_MOD", ftWideString, 200),
        txt("LICENCES", 200, {"licences"}),
        txt("LICENCE_NUMBER", 100, {"licenceNumber"}),
        txt("LICENCE_DATE", 100, {"licenceDate"}),
        txt("BATCH_NUMBER", 100, {"batchNumber"}),
        txt("SERIA", 100, {"manufacturerCerialNumber"}),
        txt("PARTY_NUMBER", 100, {"partyNumber"}),
        num("PRODUCT_LENGTH_MM", {"productLengthMn"}),
        gisMTQueriesFlag("IS_TRACKING", {"isTracking"}),
        gisMTQueriesFlag("IS_EXCISABLE_PRODUCT", {"isExcisableProduct"}),
        gisMTQueriesFlag("EXCISE_PRODUCT_CODE", {"exciseProductCode"}),
        txt("MANUFACTURER_INN", 100, {"manufacturerInn"}),
        byInn("MANUFACTURER_NAME", 200, {"manufacturerName"}, "MANUFACTURER_INN", true),
        txt("IMPORTER_INN", 100, {"importerInn"}),
        byInn("IMPORTER_NAME", 200, {"importerName"}, "IMPORTER_INN", false),
        gisMTQueriesFlag("IS_MULTIPLE_SALES", {"isMultipleSales"}),
        none("CIS_ERROR_MESSAGE", ftWideMemo, 0),
        none("CIS_ERROR_CODE", ftWideString, 50),
        none("ACTION", ftWideString, 30),
        none("ACTION_NAME", ftWideString, 300),
        txt("COLOR", 50, {"color"}),
        txt("PRODUCT_SIZE", 50, {"productSize"}),
        txt("COUNTRY", 50, {"country"}),
        none("IS_INGRAYZONE", ftSmallint, 0),
        txt("SERVICE_PROVIDER_ID", 100, {"serviceProviderId"}),
        txt("SERVICE_PROVIDER_TYPE", 10, {"serviceProviderType"}),
        txt("RETURN_TYPE", 100, {"returnType"}),
    };
    return c;
}

// ---------------------------------------------------------------- conversions

QString GisMTReplyError(const TJson& Reply)
{
    // Just an object can carry an error; an array or a plain value gives an empty string, which
    // callers read as no error. The first spelling present decides, even if its value is null, and
    // a null, array or object under it also gives an empty text.
    const TJson* e = Reply.is_object() ? GisMTMember(Reply, {"error_message", "errorMessage"}) : nullptr;
    return e ? OutsideTextForMessage(GisMTText(*e)) : QString();
}

QString GisMTServerErrorText(const QString& Error) { return QStringLiteral("Сервер вернул ошибку: \r\n") + Error; }

// The common base of the conversions below. Strings come without their JSON quotes, booleans as
// the words true and false, and numbers as text. Null, arrays and objects give an empty string, so
// a caller cannot tell them from an empty string in the reply.
QString GisMTText(const TJson& Value)
{
    if (Value.is_string())
        return JsonToQString(Value);
    if (Value.is_boolean())
        return Value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (JsonIsNumber(Value))
        return QString::fromStdString(JsonNumberText(Value));
    return QString();
}

// Hands over the text of the number and leaves its conversion to the field's SetValue. An empty
// text becomes Null, so a JSON null shows as no value and not as 0.
Variant GisMTNumber(const TJson& Value)
{
    const QString t = GisMTText(Value);
    return t.isEmpty() ? Variant::Null() : Variant(t);
}

// Going through the text makes the boolean true and the string "true" count alike. The result is
// exactly 1 or 0, which the display format for the IS* fields relies on.
int GisMTFlag(const TJson& Value) { return StrToBoolProtected(GisMTText(Value)) ? 1 : 0; }

double GisMTFloat(const TJson& Value) { return StrToFloatProtected(GisMTText(Value), 0); }

// Joins the elements with a comma and a space: ["A", "B"] gives A, B. An element without a text
// form still takes its place, so ["A", null, "B"] gives A, , B. An empty array gives an empty
// string, and a value that is not an array is treated as a single text.
QString GisMTList(const TJson& Value)
{
    if (!Value.is_array())
        return GisMTText(Value);
    QStringList parts;
    for (const TJson& e : Value)
        parts << GisMTText(e);
    return parts.join(QStringLiteral(", "));
}

// Text that is not a whole number within the range of int gives 0: "5" and 5 both give 5, while
// 5.5, an empty text and 3000000000 give 0. A real 0 therefore looks the same as an unreadable
// value.
int GisMTIntOrZero(const TJson& Value)
{
    bool ok = false;
    const int v = GisMTText(Value).trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Returns the first of Members found, in the order given. A member that is present with the value
// null counts as found, so later spellings are not tried. The pointer leads into Object and is
// valid only while Object lives and is not changed.
const TJson* GisMTMember(const TJson& Object, const std::vector<const char*>& Members)
{
    if (!Object.is_object())
        return nullptr;
    for (const char* m : Members) {
        const auto it = Object.find(m);
        if (it != Object.end())
            return &*it;
    }
    return nullptr;
}

// The returned function captures nothing and reads the environment at each call, so it uses the
// database that is set at that moment. Without a database, or when the INN is unknown, it gives an
// empty string, which GisMTFillColumns takes as a sign to leave the name unset. Each call makes
// its own TOrgLookups.
TGisMTNameByINN GisMTDbNameByINN()
{
    return [](bool Producer, const QString& INN) -> QString {
        const TGisMTCashEnv& env = TGisMTCashUtils::Env();
        if (!env.DB)
            return QString();
        TOrgLookups lk(env.DB, env.Ini);
        const std::optional<TOrgNameRec> r = Producer ? lk.GetProducerByINN(INN) : lk.GetOrgByINN(INN);
        return r ? r->NAME : QString();
    };
}

// The dataset is closed first because its structure cannot be changed while it is open, and the
// old fields are dropped so they do not clash with the new definitions. Rows held before are lost.
// Only definitions are made here: the caller has to create the dataset before filling it.
void GisMTDefineColumns(TDataSet* DataSet, const TGisMTColumns& Columns)
{
    DataSet->Close();
    DataSet->ClearFields();
    DataSet->FieldDefs.Clear();
    for (const TGisMTColumn& c : Columns)
        DataSet->FieldDefs.Add(QString::fromLatin1(c.Field), c.Type, c.Size);
}

void GisMTDisplaySettings(TDataSet* DataSet)
{
    // The format has separate parts for positive, negative and zero values, so a 1 in IS_REQUIRED
    // is shown as + and a 0 as a blank. The mask goes by the name, so flags such as MARK_WITHDRAW
    // are not covered. The stored values do not change. It runs after the dataset is created, when
    // the fields exist.
    SetFieldsDisplayFormat(DataSet, QStringLiteral("+; ; ;"), QStringLiteral("IS*"), true);
    SetBlobDisplayValues(DataSet, true);
}

// Writes into the current row, which must already be in insert or edit state; posting is left to
// the caller, as appendRow does in the look-ups. Columns are handled in table order. A field whose
// member is missing is left alone, so two calls with different objects can fill one row together,
// as GetCISInfo does.
void GisMTFillColumns(TDataSet* DataSet, const TJson& Object, const TGisMTColumns& Columns,
                      const TGisMTNameByINN& NameByINN, const QStringList& Skip)
{
    for (const TGisMTColumn& c : Columns) {
        if (c.Conv == C::Empty)
            continue;
        const QString field = QString::fromLatin1(c.Field);
        if (Skip.contains(field))
            continue;
        TField* f = DataSet->FieldByName(field);
        const TJson* v = GisMTMember(Object, c.Members);
        if (!v) {
            // Only names of organisations have a substitute for a missing member, and just when
            // the caller passed a function for it.
            if ((c.Conv == C::OrgName || c.Conv == C::ProducerName) && NameByINN) {
                // The INN comes from the row, where an earlier column of this same pass has put
                // it. With {"ownerInn": "123"} and no "ownerName", OWNER_INN is written first,
                // then 123 is looked up for OWNER_NAME. A blank INN causes no look-up.
                const QString inn = DataSet->FieldByName(QString::fromLatin1(c.InnField))->AsString().trimmed();
                if (!inn.isEmpty()) {
                    const QString n = NameByINN(c.Conv == C::ProducerName, inn);
                    // An unknown organisation leaves the field null and not an empty string.
                    if (!n.isEmpty())
                        f->SetAsString(n);
                }
            }
            continue;
        }
        switch (c.Conv) {
        case C::Text:
        case C::OrgName:
        case C::ProducerName:
            // A name present in the reply is used as it stands, even when empty; the look-up by
            // INN is for an absent member only.
            f->SetAsString(GisMTText(*v));
            break;
        case C::Number:
            f->SetValue(GisMTNumber(*v));
            break;
        case C::Flag:
            f->SetAsInteger(GisMTFlag(*v));
            break;
        case C::Float:
            f->SetAsFloat(GisMTFloat(*v));
            break;
        case C::List:
            f->SetAsString(GisMTList(*v));
            break;
        case C::Name:
            // The table is fetched by calling the stored function now. NameOrEmpty below takes the
            // same path and differs just in the last argument of GetName.
            f->SetAsString(TGisMTUtils::GetName(c.Table(), GisMTText(*v), false));
            break;
        case C::NameOrEmpty:
            f->SetAsString(TGisMTUtils::GetName(c.Table(), GisMTText(*v), true));
            break;
        case C::IntOrZero:
            f->SetAsInteger(GisMTIntOrZero(*v));
            break;
        case C::StatusGroup:
            // A status group that cannot be read as a whole number is described as group 0, since
            // GisMTIntOrZero does not report failure.
            f->SetAsString(TGisMTUtils::GetStatusGroupDescr(GisMTIntOrZero(*v)));
            break;
        case C::Empty:
            break;
        }
    }
}

// EGISMT_HARD carries a longer text than what(), so it is looked for first. The cast of a pointer
// gives null for other types and does not throw. GetBoxInfo uses this to fill ErrorMessage.
QString GisMTErrorText(const std::exception& E)
{
    if (const auto* h = dynamic_cast<const EGISMT_HARD*>(&E))
        return h->FullMessage();
    return QString::fromUtf8(E.what());
}

// Adds the name of the operation to the exception now being handled: "Не указана марка" from
// GetCISHistory becomes "Ошибка (TGisMTUtils.GetCISHistory): Не указана марка". It must be called
// inside a catch block, because the bare throw below ends the program when no exception is active.
void GisMTRethrowPrefixed(const QString& Operation)
{
    const QString prefix = QStringLiteral("Ошибка (TGisMTUtils.") + Operation + QStringLiteral("): ");
    try {
        throw;
    } catch (const Exception& e) {
        // The caught exception is const, so the new message goes into a clone. Raising the clone,
        // and not a new EGISMT, is meant to let callers go on telling the kinds of error apart by
        // type. The clone is deleted while the stack unwinds, so what Raise throws must not depend
        // on it.
        std::unique_ptr<Exception> c(e.Clone());
        c->SetMessage(prefix + e.Message());
        c->Raise();
    } catch (const std::exception& e) {
        // An exception from outside the Exception family has no clone to raise, so its type is
        // replaced by EGISMT and only its text survives. Something that is not a std::exception at
        // all matches neither handler and leaves unchanged, without the prefix.
        throw EGISMT(prefix + QString::fromUtf8(e.what()));
    }
    throw EGISMT(prefix);  // not reached: the handlers above raise
}

// The code has to read as a nonzero signed 64-bit number once outer spaces are dropped. Leading
// zeros do no harm: "000123" reads as 123 and passes. "12A", "000", an empty text and a number
// above 9223372036854775807 are refused.
bool GisMTValidBoxCode(const QString& Box)
{
    bool ok = false;
    const qint64 v = Box.trimmed().toLongLong(&ok);
    return ok && v != 0;
}

// Problems in the reply are reported through ErrorMessage, where the first one found ends the
// reading. Info holds the raw reply in each case, so it can be shown or examined together with the
// error.
TGisMTBoxInfo GisMTReadBoxInfo(const QString& Reply)
{
    TGisMTBoxInfo r;
    r.Info = Reply;
    TJson j;
    try {
        j = JsonParse(Reply.toUtf8());
    } catch (const std::exception&) {
        r.ErrorMessage = QStringLiteral("Ошибка парсинга");
        return r;
    }
    if (j.is_array()) {
        // GetBoxInfo asks about a single code, so exactly one element is expected; an empty array
        // is refused with size 0 in the message. A reply that is not an array goes straight on to
        // the checks below.
        if (j.size() != 1) {
            r.ErrorMessage = QStringLiteral("Размер массива = ") + QString::number(j.size()) + QStringLiteral(", должно быть 1");
            return r;
        }
        // The element lives inside j, so a separate copy is made before j is replaced. From here
        // on a bare object and an array of one object are read alike.
        j = TJson(j[0]);
    }
    // Tested before "cisInfo", so that the server's own explanation is reported and not merely
    // that the member was not found.
    if (const QString e = GisMTReplyError(j); !e.isEmpty()) {
        r.ErrorMessage = e;
        return r;
    }
    // This pointer and the ones below lead into j, so j must not be assigned or changed again
    // until the reading is finished.
    const TJson* info = GisMTMember(j, {"cisInfo"});
    if (!info || !info->is_object()) {
        r.ErrorMessage = QStringLiteral("Не найден cisInfo");
        return r;
    }
    const TJson* pack = GisMTMember(*info, {"generalPackageType"});
    if (!pack) {
        r.ErrorMessage = QStringLiteral("Не найден generalPackageType");
        return r;
    }
    const TJson* status = GisMTMember(*info, {"status"});
    if (!status) {
        r.ErrorMessage = QStringLiteral("Не найден Status");
        return r;
    }
    const TJson* child = GisMTMember(*info, {"child"});
    // Only absence is caught here; "child": null is present and is refused further down as a wrong
    // type.
    if (!child) {
        r.ErrorMessage = QStringLiteral("Не найден child");
        return r;
    }
    // Package type and status are stored after the presence of the three members has been checked.
    // If "child" is missing both stay empty, but if it is there with a wrong type they are filled
    // although ErrorMessage is set.
    r.GeneralPackageType = GisMTText(*pack);
    r.Status = GisMTText(*status);
    if (!child->is_array()) {
        r.ErrorMessage = QStringLiteral("Неожиданный тип child");
        return r;
    }
    for (size_t i = 0; i < child->size(); ++i) {
        const TJson& e = (*child)[i];
        // Codes read before the bad element stay in DownArr: ["A", 5, "B"] gives the list A and a
        // message naming element 1, counted from zero. A caller must look at ErrorMessage before
        // taking the list as complete. An empty "child" array is no error and gives an empty list.
        if (!e.is_string()) {
            r.ErrorMessage = QStringLiteral("Неожиданный тип элемента ") + QString::number(i) +
                             QStringLiteral(" в массиве \"child\"");
            break;
        }
        r.DownArr << JsonToQString(e);
    }
    return r;
}
