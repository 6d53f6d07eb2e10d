/*
 * Makes payment joining and contract price lookups callable from scripts. RegisterClubScripts
 * lists two factories with the script engine; the module a factory creates declares its methods in
 * the given TfsScript, each tied to a handler shared by the whole module. The handler selects the
 * operation by the method's upper-case name, reads the arguments by position and works through the
 * data module's TStatements.
 */
#include "club/ClubScripts.h"

#include "club/PaymentJoins.h"
#include "core/DateTime.h"
#include "datamodule/DataModule.h"
#include "docs_common/ContractPrices.h"
#include "scripting/Script.h"
#include "scripting/db/DbScriptArgs.h"

namespace {

using H = TfsMethodHelper;

const QString kCategory = QStringLiteral("Orvanta");

// Fetched anew on each call and checked first, so without a data module the script gets a readable
// error instead of a null pointer access.
TStatements& Statements()
{
    if (!DM()) throw EScriptError(QStringLiteral("Не найден главный модуль TDM в приложении"));
    return DM()->Statements();
}

// An argument left out, empty or Null reads as 0, so the handlers cannot tell a missing id from 0.
// The count is tested before the argument is touched.
int64_t Int64Param(H& h, int i) { return i < h.Count() && !h.GetVParam(i).IsEmptyOrNull() ? h.GetVParam(i).ToInt64() : 0; }

// ---- payment joins

Variant CallJoins(TObject*, TfsClassVariable*, const QString& Name, H& h)
{
    // The comparison is exact, so these literals must stay in upper case although the declarations
    // below use mixed case.
    if (Name == QLatin1String("SUMMARYJOINDOC"))
        SummaryJoinDoc(Statements(), dbscript::BoolArg(h, 0, false), Int64Param(h, 1), int(Int64Param(h, 2)), Int64Param(h, 3),
                       dbscript::CurrencyOf(h.GetVParam(4)), dbscript::TransactionArg(h, 5));
    else if (Name == QLatin1String("SUMMARYJOIN"))
        SummaryJoin(Statements(), dbscript::BoolArg(h, 0, false), Int64Param(h, 1), dbscript::TransactionArg(h, 2));
    // Both methods are procedures, so the result stays empty.
    return Variant();
}

class TcallmethodclassPaymentJoins : public TfsRTTIModule {
public:
    explicit TcallmethodclassPaymentJoins(TfsScript* s) : TfsRTTIModule(s)
    {
        // The order of parameters here fixes the indexes CallJoins reads: IsPayIn 0, ID_PAYMENT 1,
        // TYPE_DOC 2, ID_DOC 3, SUMMARY 4, Transaction 5. Moving one means changing the handler
        // too.
        s->AddMethod(QStringLiteral("procedure SummaryJoinDoc(IsPayIn :boolean; ID_PAYMENT: int64;TYPE_DOC: Integer;ID_DOC: "
                                    "Int64;SUMMARY: Currency;Transaction: TfibTransaction = Nil)"),
                     CallJoins, kCategory, QStringLiteral("Увязать оплату с товаром накладной"));
        s->AddMethod(QStringLiteral("procedure SummaryJoin(IsPayIn: Boolean; ID_PAYMENT: Int64; Transaction: TFibTransaction = nil)"),
                     CallJoins, kCategory, QStringLiteral("Увязать оплату с товаром контрагента"));
    }
};

// ---- prices from contracts' goods lists

struct TContractPriceFunction {
    // Must be the name from Syntax in upper case; CallContractPrice finds its row by exact
    // comparison.
    const char* Upper;
    const char* Syntax;
    const char* Description;
    // IsIn selects suppliers' lists instead of buyers', ByOrg makes the first argument a
    // counterparty's id instead of a contract's, and WantsID returns the id of the line found
    // instead of its price.
    bool IsIn, ByOrg, WantsID;
};

// The eight rows are the combinations of the three flags. Registration and the handler both loop
// over this table, so a further function of the same shape needs only a row here.
const TContractPriceFunction kContractPriceFunctions[] = {
    {"GETOUTPRICEFROMSPECBYCONTRACT",
     "function GetOutPriceFromSpecByContract(ID_CONTRACT: int64; ID_GOODS :int64; ID_PRODUCERS :int64; BARCODE :string) :Currency",
     "Находим цену в спецификации с покупателями для контракта ID_CONTRACT", false, false, false},
    {"GETINPRICEFROMSPECBYCONTRACT",
     "function GetInPriceFromSpecByContract(ID_CONTRACT: int64; ID_GOODS :int64; ID_PRODUCERS :int64; BARCODE :string) :Currency",
     "Находим цену в спецификации с поставщиками для контракта ID_CONTRACT", true, false, false},
    {"GETOUTPRICEIDFROMSPECBYCONTRACT",
     "function GetOutPriceIDFromSpecByContract(ID_CONTRACT: int64; ID_GOODS :int64; ID_PRODUCERS :int64; BARCODE :string) :int64",
     "Находим ID строки спецификации с покупателями для контракта ID_CONTRACT", false, false, true},
    {"GETINPRICEIDFROMSPECBYCONTRACT",
     "function GetInPriceIDFromSpecByContract(ID_CONTRACT: int64; ID_GOODS :int64; ID_PRODUCERS :int64; BARCODE :string) :int64",
     "Находим ID строки спецификации с поставщиками для контракта ID_CONTRACT", true, false, true},
    {"GETOUTPRICEFROMSPECBYORG",
     "function GetOutPriceFromSpecByOrg(ID_ORGS :int64; ID_GOODS :int64; ID_PRODUCERS :int64; BARCODE :string) :currency",
     "Находим цену во всех активных договорах для покупателя ID_ORGS", false, true, false},
    {"GETINPRICEFROMSPECBYORG",
     "function GetInPriceFromSpecByOrg(ID_ORGS :int64; ID_GOODS :int64; ID_PRODUCERS :int64; BARCODE :string) :currency",
     "Находим цену во всех активных договорах для поставщика ID_ORGS", true, true, false},
    {"GETOUTPRICEIDFROMSPECBYORG",
     "function GetOutPriceIDFromSpecByOrg(ID_ORGS :int64; ID_GOODS :int64; ID_PRODUCERS :int64; BARCODE :string) :int64",
     "Находим ID строки спецификации во всех активных договорах для покупателя ID_ORGS", false, true, true},
    {"GETINPRICEIDFROMSPECBYORG",
     "function GetInPriceIDFromSpecByOrg(ID_ORGS :int64; ID_GOODS :int64; ID_PRODUCERS :int64; BARCODE :string) :int64",
     "Находим ID строки спецификации во всех активных договорах для поставщика ID_ORGS", true, true, true},
};

// Takes the row whose name matches and lets its flags steer one common path. For
// GETINPRICEIDFROMSPECBYORG all three flags are true: argument 0 is used as ID_ORGS, the
// suppliers' side is searched and r.ID is returned.
Variant CallContractPrice(TObject*, TfsClassVariable*, const QString& Name, H& h)
{
    for (const TContractPriceFunction& f : kContractPriceFunctions) {
        if (Name != QLatin1String(f.Upper)) continue;
        const int64_t key = Int64Param(h, 0), goods = Int64Param(h, 1), producer = Int64Param(h, 2);
        const QString barcode = dbscript::StrArg(h, 3);
        // Only the search by counterparty gets the current date, as it spans the contracts active
        // for that counterparty; the other is bound to the one contract given.
        const TContractPrice r = f.ByOrg ? GetPriceFromSpecByOrg(Statements(), f.IsIn, key, goods, producer, barcode, Date())
                                         : GetPriceFromSpecByContract(Statements(), f.IsIn, key, goods, producer, barcode);
        return f.WantsID ? Variant(r.ID) : Variant(r.Price);
    }
    // A name that is not in the table yields an empty Variant rather than an error.
    return Variant();
}

class TcallmethodclassContractPrice : public TfsRTTIModule {
public:
    explicit TcallmethodclassContractPrice(TfsScript* s) : TfsRTTIModule(s)
    {
        // Uses fromUtf8 because the descriptions hold Cyrillic text in plain char literals.
        for (const TContractPriceFunction& f : kContractPriceFunctions)
            s->AddMethod(QString::fromUtf8(f.Syntax), CallContractPrice, kCategory, QString::fromUtf8(f.Description));
    }
};

}  // namespace

// The new module is handed to the caller; nothing here keeps or deletes it.
TfsRTTIModule* CreatePaymentJoinsScriptModule(TfsScript* Script) { return new TcallmethodclassPaymentJoins(Script); }
TfsRTTIModule* CreateContractPriceScriptModule(TfsScript* Script) { return new TcallmethodclassContractPrice(Script); }

void RegisterClubScripts()
{
    // Only factories are listed, both under the same name; a module comes into being when its
    // factory is called with a script.
    fsRTTIModulesAdd(QStringLiteral("Tcallmethodclass"), &CreatePaymentJoinsScriptModule);
    fsRTTIModulesAdd(QStringLiteral("Tcallmethodclass"), &CreateContractPriceScriptModule);
}
