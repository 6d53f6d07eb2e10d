/*
 * Converts between variants and plain values, and picks or replaces variants. Each reader tests
 * for empty and Null first, then sends texts to the tolerant parsers, and leaves other kinds to
 * the variant's own conversion, which may raise. The writers go the other way by comparing with
 * the value that stands for Null, and the choosing functions rest on SameValue and IsEmptyOrNull.
 * Nothing here keeps state between calls.
 */
#include "core/VarUtils.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/StrUtils.h"
#include <QStringList>

int AsInteger(const Variant& Value, int NullValue)
{
    if (Value.IsEmptyOrNull()) return NullValue;
    // Text is kept away from ToInt, which raises on a text that is no number. Numbers do go there,
    // so an Int64 beyond 32 bits raises instead of giving NullValue.
    if (Value.IsText()) return StrToIntProtected(Value.ToString(), 0);
    return Value.ToInt();
}

int64_t AsInt64(const Variant& Value, int64_t NullValue)
{
    if (Value.IsEmptyOrNull()) return NullValue;
    if (Value.IsText()) return StrToInt64Protected(Value.ToString(), 0);
    return Value.ToInt64();
}

int64_t AsLargeInt(const Variant& Value, int64_t NullValue) { return AsInt64(Value, NullValue); }

double AsFloat(const Variant& Value, double NullValue)
{
    if (Value.IsEmptyOrNull()) return NullValue;
    if (Value.IsText()) return StrToFloatProtected(Value.ToString(), 0);
    return Value.ToDouble();
}

Currency AsCurrency(const Variant& Value, Currency NullValue)
{
    if (Value.IsEmptyOrNull()) return NullValue;
    if (Value.IsText()) return Currency::FromDouble(StrToFloatProtected(Value.ToString(), 0));
    return Value.ToCurrency();
}

TDateTime AsDateTime(const Variant& Value, TDateTime NullValue)
{
    if (Value.IsEmptyOrNull()) return NullValue;
    if (Value.IsText()) return StrToDateTimeProtected(Value.ToString(), 0);
    return Value.ToDateTime();
}

bool AsBoolean(const Variant& Value, bool NullValue)
{
    if (Value.IsEmptyOrNull()) return NullValue;
    if (Value.IsText()) return StrToBoolProtected(Value.ToString());
    return Value.ToBool();
}

QString AsString(const Variant& Value, const QString& NullValue)
{
    if (Value.IsEmptyOrNull()) return NullValue;
    return Value.ToString();
}

QChar AsChar(const Variant& Value, QChar Default)
{
    const QString s = AsString(Value, QString());
    // Empty, Null and a text of no characters all end here with Default.
    return s.isEmpty() ? Default : s.at(0);
}

TObject* AsObject(const Variant& Value, TObject* Default)
{
    // An object variant that holds no object gives nullptr, not Default; Default is for the other
    // kinds.
    if (Value.IsObject()) return Value.ToObject();
    return Default;
}

Variant AsVarNull_Integer(int Value, int NullValue)
{
    return Value == NullValue ? Variant::Null() : Variant(Value);
}

Variant AsVarNull_Int64(int64_t Value, int64_t NullValue)
{
    return Value == NullValue ? Variant::Null() : Variant(Value);
}

Variant AsVarNull_Double(double Value, double NullValue)
{
    return Value == NullValue ? Variant::Null() : Variant(Value);
}

Variant AsVarNull_DT(TDateTime Value, TDateTime NullValue)
{
    return Value == NullValue ? Variant::Null() : Variant::FromDateTime(Value);
}

Variant AsVarNull_Bool(bool Value) { return Value ? Variant(1) : Variant::Null(); }

Variant AsVarNull_String(const QString& Value, bool TrimValue, const QString& NullValue)
{
    // A null QString equals an empty one, so by default "" becomes Null. A text of two spaces does
    // so only with TrimValue.
    const bool isNull = TrimValue ? Value.trimmed() == NullValue : Value == NullValue;
    return isNull ? Variant::Null() : Variant(Value);
}

Variant AsVarObject(TObject* Obj) { return Variant::FromObject(Obj); }

Variant NullIf(const Variant& TestValue, const Variant& CheckValue, const Variant& NullValue)
{
    // With the default NullValue a match gives the Integer 0, not Null: NullIf("5", 5) is 0. Empty
    // and Null do not match each other.
    return TestValue.SameValue(CheckValue) ? NullValue : TestValue;
}

Variant ReplaceIfIn(const Variant& Value, const std::vector<Variant>& Values, const Variant& Replacement)
{
    // Matches by SameValue, so the text "2" is replaced when the list holds the Integer 2. An
    // empty list leaves Value as it is.
    for (const Variant& v : Values)
        if (Value.SameValue(v)) return Replacement;
    return Value;
}

Variant NullIfIn(const Variant& Value, const std::vector<Variant>& Values)
{
    return ReplaceIfIn(Value, Values, Variant::Null());
}

Variant Coalesce_Var2(const Variant& Value1, const Variant& Value2)
{
    return Value1.IsEmptyOrNull() ? Value2 : Value1;
}

Variant Coalesce_Var(const std::vector<Variant>& Values)
{
    // Zero, False and an empty text count as values and stop the search.
    for (const Variant& v : Values)
        if (!v.IsEmptyOrNull()) return v;
    return Variant::Null();
}

QString ArrayToString(const std::vector<Variant>& Arr, const QString& Delimiter, const QString& QuoteWith)
{
    QStringList items;
    items.reserve(qsizetype(Arr.size()));
    // Arrays and object variants have no text form, so an item of such a kind raises.
    for (const Variant& v : Arr) items.append(AsString(v, QString()));
    return StrArrayToString(items, Delimiter, QuoteWith);
}

void CopyOleStreamToStream(const Variant& Source, QIODevice* Destination)
{
    (void)Destination;
    // No COM streams on this platform: no variant holds one.
    throw EVariantTypeCastError(QStringLiteral("Could not convert variant of type (%1) into type (IStream)")
                                    .arg(Source.TypeName()));
}
