// Scripts' conversions of variants with defaults and to Null
// (category "Variants /Kelmor").
#include "core/VarUtils.h"
#include "scripting/CoreModules.h"
#include "scripting/CoreModulesTable.h"

namespace {

using H = TfsMethodHelper;

// The default of a conversion: the given argument, or the type's own default.
const Variant& Def(H& h, int i, const Variant& fallback) { return i < h.Count() ? h.GetVParam(i) : fallback; }

const TCoreScriptTable& Table()
{
    static const TCoreScriptTable table(QStringLiteral("TCallMethodCoreVariants"), QStringLiteral("Variants /Kelmor"), {
        {"function AsInteger(const Value :Variant; NullValue :integer = 0) :Integer", "Вариант - в integer",
         [](H& h) -> Variant { return AsInteger(CoreArg(h, 0), Def(h, 1, 0).ToInt()); }},
        {"function AsInt64(const Value :Variant; NullValue :Int64 = 0) :Int64", "Вариант - в int64",
         [](H& h) -> Variant { return Variant::FromInt64(AsInt64(CoreArg(h, 0), Def(h, 1, 0).ToInt64())); }},
        {"function AsFloat(const Value :Variant; NullValue :double = 0) :Double", "Вариант - в float",
         [](H& h) -> Variant { return AsFloat(CoreArg(h, 0), Def(h, 1, 0).ToDouble()); }},
        {"function AsCurrency(const Value :Variant; NullValue :Currency = 0) :Currency", "Вариант - в currency",
         [](H& h) -> Variant { return AsCurrency(CoreArg(h, 0), Def(h, 1, 0).ToCurrency()); }},
        {"function AsDateTime(const Value :Variant; NullValue :TDatetime = 0) :TDateTime", "Вариант - в DateTime",
         [](H& h) -> Variant { return Variant::FromDateTime(AsDateTime(CoreArg(h, 0), Def(h, 1, 0).ToDateTime())); }},
        {"function AsBoolean(const Value :Variant; NullValue :boolean = false): boolean", "Вариант - в boolean",
         [](H& h) -> Variant { return AsBoolean(CoreArg(h, 0), Def(h, 1, false).ToBool()); }},
        {"function AsString(const Value :Variant; NullValue :string = '') :string", "Вариант - в string",
         [](H& h) -> Variant { return AsString(CoreArg(h, 0), CoreStr(h, 1)); }},
        {"function AsVarNull_String(const Value:string; TrimValue :boolean = false; NullValue :string = '') :Variant",
         "String - в Variant, если =NullValue, то NULL",
         [](H& h) -> Variant { return AsVarNull_String(CoreStr(h, 0), Def(h, 1, false).ToBool(), CoreStr(h, 2)); }},
        {"function AsVarNull_Integer(const value :integer; NullValue :integer = 0) :Variant",
         "Integer - в Variant, если =NullValue, то NULL",
         [](H& h) -> Variant { return AsVarNull_Integer(CoreArg(h, 0).ToInt(), Def(h, 1, 0).ToInt()); }},
        {"function AsVarNull_Int64(const value :int64; NullValue :int64 = 0) :Variant",
         "Int64 - в Variant, если =NullValue, то NULL",
         [](H& h) -> Variant { return AsVarNull_Int64(CoreArg(h, 0).ToInt64(), Def(h, 1, 0).ToInt64()); }},
        {"function AsVarNull_DT(const value :tDateTime; NullValue :tdatetime = 0) :Variant",
         "DateTime - в Variant, если =NullValue, то NULL",
         [](H& h) -> Variant { return AsVarNull_DT(CoreArg(h, 0).ToDateTime(), Def(h, 1, 0).ToDateTime()); }},
        {"function AsVarNull_Double(const value :Double; NullValue :double = 0) :Variant",
         "Double - в Variant, если =NullValue, то NULL",
         [](H& h) -> Variant { return AsVarNull_Double(CoreArg(h, 0).ToDouble(), Def(h, 1, 0).ToDouble()); }},
        {"function AsVarNull_Bool(const value :boolean) :Variant", "Boolean - в Variant, если =false, то NULL",
         [](H& h) -> Variant { return AsVarNull_Bool(CoreArg(h, 0).ToBool()); }},
    });
    return table;
}

class TCallMethodCoreVariants : public TfsRTTIModule {
public:
    explicit TCallMethodCoreVariants(TfsScript* s) : TfsRTTIModule(s) { Table().RegisterOn(s); }
};

}  // namespace

TfsRTTIModule* CreateCoreVariantsScriptModule(TfsScript* s) { return new TCallMethodCoreVariants(s); }
