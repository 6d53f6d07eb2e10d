// Scripts' tests and conversions of variants: kinds, conversions with
// defaults, ranges, variant arrays, the tolerant converters and the
// Null-producing ones, late-bound calls of the program's objects
// (category "Variants /Kelmor").
#include "core/OleCall.h"
#include "core/VarUtils.h"
#include "scripting/CoreModules.h"
#include "scripting/CoreModulesTable.h"
#include "scripting/SynapseModule.h"

namespace {

using H = TfsMethodHelper;

// The default of a conversion: the given argument, or the type's own default.
const Variant& Def(H& h, int i, const Variant& fallback) { return i < h.Count() ? h.GetVParam(i) : fallback; }

// Goes by the stored kind, not by the value: 2.0 held as Double counts, the text "2.5" does not.
// VarIsFloat uses this test alone; VarIsNumeric also accepts ordinals.
bool IsFloatKind(const Variant& v) { return v.Type() == VarType::Double || v.Type() == VarType::Currency; }

// An array parameter (Indices, Params, ByRefParams): anything but a
// one-dimensional variant array stops the script.
const std::vector<Variant>& ArrayItems(H& h, int i)
{
    const Variant& v = CoreArg(h, i);
    // The dimension count is tested as well because callers walk the items as a flat list, which
    // for a two-dimensional array would lose the row and column structure.
    if (!v.IsArray() || v.DimCount() != 1) throw EVariantError(QStringLiteral("Invalid argument"));
    // The reference leads into the argument's own storage. Use it while that argument is
    // unchanged, and copy the items first if they are to be modified, as InvokeOLE does.
    return v.ArrayData()->items;
}

// The element of A that the indices name (one or two of them).
Variant& Element(Variant& a, const std::vector<Variant>& indices)
{
    if (!a.IsArray()) throw EVariantError(QStringLiteral("Variant is not an array"));
    // The number of indices must equal the number of dimensions. This also guarantees that the
    // subscripts below exist: one index for a two-dimensional array stops here.
    if (int(indices.size()) != a.DimCount()) throw EVariantError(QStringLiteral("Variant or safe array index out of bounds"));
    // Returns a reference to the cell itself, so VarArrayPut can assign through it. Whether each
    // index lies within its bounds is left to At.
    return indices.size() == 1 ? a.At(indices[0].ToInt()) : a.At(indices[0].ToInt(), indices[1].ToInt());
}

// Names of the variant type codes; array and by-reference flags as prefixes.
QString VarTypeAsText(int type)
{
    // The position in the table is the type code, so entries must not be removed or reordered.
    // "$000F" fills the place of code 15, which has no name, and keeps ShortInt at 16 and UInt64
    // at 21.
    static const char* const kNames[] = {"Empty", "Null", "Smallint", "Integer", "Single", "Double", "Currency", "Date",
                                         "OleStr", "Dispatch", "Error", "Boolean", "Variant", "Unknown", "Decimal", "$000F",
                                         "ShortInt", "Byte", "Word", "LongWord", "Int64", "UInt64"};
    // Keeps the low 12 bits and drops the array and by-reference flags: 0x200C gives base 12,
    // Variant. The result cannot be negative, even for a negative argument, so the table lookup
    // needs only an upper limit.
    const int base = type & 0x0FFF;
    QString text;
    // Codes past the table are compared with the three string and Any codes; the rest are printed
    // as four hexadecimal digits, so 0x1F becomes "$001F".
    if (base < int(std::size(kNames))) text = QLatin1String(kNames[base]);
    else if (base == 0x100) text = QStringLiteral("String");
    else if (base == 0x101) text = QStringLiteral("Any");
    else if (base == 0x102) text = QStringLiteral("UnicodeString");
    else text = QStringLiteral("$%1").arg(base, 4, 16, QLatin1Char('0')).toUpper();
    // The array prefix is added before the reference prefix, so with both flags the reference ends
    // up outermost: 0x600C reads "Ref to Array of Variant".
    if (type & 0x2000) text = QStringLiteral("Array of ") + text;
    if (type & 0x4000) text = QStringLiteral("Ref to ") + text;
    return text;
}

// Calls a method of a program object by name. The script passes the object, the method name, the
// parameter array and a parallel array of by-reference flags; changed parameters travel back
// through the third argument.
Variant InvokeOLE(H& h)
{
    const Variant obj = CoreArg(h, 0);
    // COM objects are refused before the name and the arrays are read, so the script sees this
    // message and not a complaint about its parameters.
    if (obj.Type() == VarType::Dispatch)
        throw EOleSysError(QStringLiteral("Объекты Windows (COM) не поддерживаются: на этой платформе доступны только объекты программы"));
    // A copy, because the called method may write into the parameters. If the call throws, the
    // script's own array stays as it was.
    std::vector<Variant> params = ArrayItems(h, 2);
    std::vector<bool> byRef;
    bool anyByRef = false;
    for (const Variant& b : ArrayItems(h, 3)) {
        // Any non-zero number counts as true, so both 1 and -1 mark a parameter as by-reference.
        byRef.push_back(AsInteger(b) != 0);
        anyByRef = anyByRef || byRef.back();
    }
    Variant result;
    InvokeOLEMethod(obj, CoreStr(h, 1), params, byRef, result);
    // Runs only after the call has succeeded, and only if at least one flag was set. The script's
    // variable then receives a new array with all the parameters, changed or not.
    if (anyByRef) h.SetVParam(2, Variant::ArrayOf(params));
    return result;
}

const TCoreScriptTable& variantsTable()
{
    // In the As... converters Def may return a reference to a temporary made from the literal
    // default. That temporary lives until the end of the full expression, so the result must be
    // converted there, as with ToInt, and never stored as a reference. VarToWideStrDef uses its
    // default only for Null; other values, an empty variant included, go through ToString.
    // VarInRange includes both ends: 10 lies within 1 to 10.
    static const TCoreScriptTable table(QStringLiteral("TcallmethodclassVariants"), QStringLiteral("Variants /Kelmor"), {
        {"function VarIsEmpty(const V: Variant): Boolean", "Объект-вариант пуст"},
        {"procedure VarCheckEmpty(const V: Variant)", "Проверка объекта-варианта на заполненность",
         [](H& h) -> Variant {
             // Only the empty state raises the error; Null is a value of its own and passes.
             if (CoreArg(h, 0).IsEmpty()) throw EVariantError(QStringLiteral("Variant is empty"));
             return Variant();
         }},
        {"function VarIsNull(const V: Variant): Boolean", "Объект-вариант is NULL"},
        {"function VarIsClear(const V: Variant): Boolean", "Объект-вариант is clear"},
        // No custom variant types exist here.
        {"function VarIsCustom(const V: Variant): Boolean", "Объект-вариант is custom", [](H&) -> Variant { return false; }},
        {"function VarIsOrdinal(const V: Variant): Boolean", "Объект-вариант is ordinal",
         [](H& h) -> Variant { return CoreArg(h, 0).IsOrdinal(); }},
        {"function VarIsFloat(const V: Variant): Boolean", "Объект-вариант is float",
         [](H& h) -> Variant { return IsFloatKind(CoreArg(h, 0)); }},
        {"function VarIsNumeric(const V: Variant): Boolean", "Объект-вариант is numeric",
         [](H& h) -> Variant { return CoreArg(h, 0).IsOrdinal() || IsFloatKind(CoreArg(h, 0)); }},
        {"function VarIsStr(const V: Variant): Boolean", "Объект-вариант is string", [](H& h) -> Variant { return CoreArg(h, 0).IsText(); }},
        {"function VarToStrDef(const V: Variant; const ADefault: string): string", "Перевести в строку гарантированно, с дефолтом"},
        {"function VarToWideStr(const V: Variant): WideString", "Перевести в строку гарантированно, с дефолтом",
         [](H& h) -> Variant { return CoreArg(h, 0).ToString(); }},
        {"function VarToWideStrDef(const V: Variant; const ADefault: WideString): WideString",
         "Перевести в строку гарантированно, с дефолтом",
         [](H& h) -> Variant { return CoreArg(h, 0).IsNull() ? CoreStr(h, 1) : CoreArg(h, 0).ToString(); }},
        {"function VarToDateTime(const V: Variant): TDateTime", "Перевести в дату и время",
         [](H& h) -> Variant { return Variant::FromDateTime(CoreArg(h, 0).ToDateTime()); }},
        {"function VarFromDateTime(const DateTime: TDateTime): Variant", "Перевести из даты и времени в вариант",
         [](H& h) -> Variant { return Variant::FromDateTime(CoreArg(h, 0).ToDateTime()); }},
        {"function VarInRange(const AValue, AMin, AMax: Variant): Boolean", "Объект из диапазона",
         [](H& h) -> Variant { return CoreArg(h, 0).Compare(CoreArg(h, 1)) >= 0 && CoreArg(h, 0).Compare(CoreArg(h, 2)) <= 0; }},
        {"function VarEnsureRange(const AValue, AMin, AMax: Variant): Variant",
         "Вернуть объект с гарантией, что он ид указанного диапазона",
         [](H& h) -> Variant {
             // The lower bound is tested first, so it wins when the bounds are reversed: 5 with a
             // minimum of 10 and a maximum of 1 gives 10.
             if (CoreArg(h, 0).Compare(CoreArg(h, 1)) < 0) return CoreArg(h, 1);
             // The bound is returned as it was passed, so the result has the bound's type, not the
             // value's: integer 12 with a maximum of 10.5 gives 10.5.
             if (CoreArg(h, 0).Compare(CoreArg(h, 2)) > 0) return CoreArg(h, 2);
             return CoreArg(h, 0);
         }},
        {"function VarSameValue(const A, B: Variant): Boolean", "True, если объекты одинаковы",
         [](H& h) -> Variant { return CoreArg(h, 0).SameValue(CoreArg(h, 1)); }},
        // No error codes travel as values here, so nothing is an omitted parameter or an error.
        {"function VarIsEmptyParam(const V: Variant): Boolean", "Объект является пустым параметром", [](H&) -> Variant { return false; }},
        {"function VarIsError(const V: Variant): Boolean", "Объект является ошибкой", [](H&) -> Variant { return false; }},
        {"function VarIsArray(const A: Variant): Boolean", "Объект является массивом"},
        // Arrays are shared between copies: the value is the reference.
        {"function VarArrayRef(const A: Variant): Variant", "Вернуть ссылку на вариантный массив",
         [](H& h) -> Variant {
             // Without this test a plain value would come back as an ordinary copy, and later
             // writes to it would not show in the original.
             if (!CoreArg(h, 0).IsArray()) throw EVariantError(QStringLiteral("Variant is not an array"));
             return CoreArg(h, 0);
         }},
        {"function VarArrayDimCount(const A: Variant): Integer", "Вернуть количество размерностей в массиве"},
        {"function VarArrayLowBound(const A: Variant; Dim: Integer): Integer", "Вернуть значение нижней границы массива"},
        {"function VarArrayHighBound(const A: Variant; Dim: Integer): Integer", "Вернуть значение верхней границы массива"},
        // An address in memory means nothing to a script and would outlive the lock.
        {"function VarArrayLock(const A: Variant): Pointer", "Lock a specified variant array",
         [](H&) -> Variant { throw EVariantError(QStringLiteral("VarArrayLock не поддерживается")); }},
        {"procedure VarArrayUnlock(const A: Variant)", "Unlock array", [](H&) -> Variant { return Variant(); }},
        {"function VarArrayGet(const A: Variant; const Indices: array of Integer): Variant",
         "Returns a Variant that represents a single value from a multi-dimensional Variant array",
         [](H& h) -> Variant {
             // Element needs a variant it may modify, while the argument is read-only, hence the
             // local. Copying it shares the array and does not duplicate the items.
             Variant a = CoreArg(h, 0);
             // The cell is copied into the result, so the script receives a value and not a link
             // to the array.
             return Element(a, ArrayItems(h, 1));
         }},
        {"procedure VarArrayPut(var A: Variant; const Value: Variant; const Indices: array of Integer)",
         "Sets the value of a single cell in a multi-dimensional Variant array",
         [](H& h) -> Variant {
             Variant a = CoreArg(h, 0);
             // Indices are the third argument and the value the second. With indices 1 and 2 the
             // value goes into a.At(1, 2); a wrong index count throws before anything is stored.
             Element(a, ArrayItems(h, 2)) = CoreArg(h, 1);
             // The array is a var parameter, so the variant is handed back to the script's
             // variable after the cell is set.
             h.SetVParam(0, a);
             return Variant();
         }},
        {"function VarTypeAsText(const AType: integer): string", "Вернуть тип варианта в виде строки",
         [](H& h) -> Variant { return VarTypeAsText(CoreArg(h, 0).ToInt()); }},
        {"function Unassigned: Variant", "Unassigned standard constant"},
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
         [](H& h) -> Variant { return AsVarNull_Int64(AsInt64(CoreArg(h, 0)), Def(h, 1, 0).ToInt64()); }},
        {"function AsVarNull_DT(const value :tDateTime; NullValue :tdatetime = 0) :Variant",
         "DateTime - в Variant, если =NullValue, то NULL",
         [](H& h) -> Variant { return AsVarNull_DT(CoreArg(h, 0).ToDateTime(), Def(h, 1, 0).ToDateTime()); }},
        {"function AsVarNull_Double(const value :Double; NullValue :double = 0) :Variant",
         "Double - в Variant, если =NullValue, то NULL",
         [](H& h) -> Variant { return AsVarNull_Double(CoreArg(h, 0).ToDouble(), Def(h, 1, 0).ToDouble()); }},
        {"function AsVarNull_Bool(const value :boolean) :Variant", "Boolean - в Variant, если =false, то NULL",
         [](H& h) -> Variant { return AsVarNull_Bool(CoreArg(h, 0).ToBool()); }},
        {"function InvokeOLEMethod(OBJ :Variant; MethodName :string; var Params :array of variant; ByRefParams :array of boolean) :variant",
         "Запустить метод OLE-объекта с параметрами (возможны Out-параметры)", InvokeOLE},
        {"procedure CopyOleStreamToStream(Source :Variant; Destination :TStream)", "Скопировать данные из OleStream в TStream",
         [](H& h) -> Variant {
             // The cast yields null for an object that is not a script stream. The next line tests
             // for that before asking for Device, so the copy routine then receives a null device.
             auto* s = dynamic_cast<IScriptStream*>(CoreArg(h, 1).ToObject());
             CopyOleStreamToStream(CoreArg(h, 0), s ? s->Device() : nullptr);
             return Variant();
         }},
        {"function VarArrayOf(const Values: array of Variant): Variant", "Создать вариантный массив из массива данных"},
    });
    return table;
}

class TcallmethodclassVariants : public TfsRTTIModule {
public:
    // The table is built when the first such module is created; later modules register the same
    // table on their own scripts.
    explicit TcallmethodclassVariants(TfsScript* s) : TfsRTTIModule(s) { variantsTable().RegisterOn(s); }
};

}  // namespace

// The caller receives the module as its base type, since the concrete class is visible only in
// this file.
TfsRTTIModule* CreateVariantsScriptModule(TfsScript* s) { return new TcallmethodclassVariants(s); }
