#pragma once
// Variant helpers: a variant to a plain value with a default for empty and
// Null; a plain value to a variant that is Null for its "empty" value (so zero
// identifiers, empty texts and zero dates reach the database as NULL); and
// choosing among variants.
#include "core/Currency.h"
#include "core/DateTime.h"
#include "core/Object.h"
#include "core/Variant.h"
#include <QChar>
#include <QString>
#include <cstdint>
#include <vector>

class QIODevice;

// From a variant. The default applies to empty and Null only: a text that is
// no number gives 0, not the default. Texts are read by the tolerant parsers;
// other kinds go through the platform conversion.
int AsInteger(const Variant& Value, int NullValue = 0);
int64_t AsInt64(const Variant& Value, int64_t NullValue = 0);
int64_t AsLargeInt(const Variant& Value, int64_t NullValue = 0);
double AsFloat(const Variant& Value, double NullValue = 0);
Currency AsCurrency(const Variant& Value, Currency NullValue = Currency());
TDateTime AsDateTime(const Variant& Value, TDateTime NullValue = 0);
bool AsBoolean(const Variant& Value, bool NullValue = false);
QString AsString(const Variant& Value, const QString& NullValue = QString());
QChar AsChar(const Variant& Value, QChar Default);
TObject* AsObject(const Variant& Value, TObject* Default = nullptr);

// To a variant: Null when Value equals NullValue.
Variant AsVarNull_Integer(int Value, int NullValue = 0);
Variant AsVarNull_Int64(int64_t Value, int64_t NullValue = 0);
Variant AsVarNull_Double(double Value, double NullValue = 0);
Variant AsVarNull_DT(TDateTime Value, TDateTime NullValue = 0);
// Null for False, the Integer 1 for True.
Variant AsVarNull_Bool(bool Value);
// With TrimValue: Null when the trimmed Value equals NullValue, else Value
// untrimmed; without: Null when Value equals NullValue.
Variant AsVarNull_String(const QString& Value, bool TrimValue = false, const QString& NullValue = QString());
// The null text goes third; a text in second place would silently read as True.
Variant AsVarNull_String(const QString& Value, const char* NullValue) = delete;
Variant AsVarObject(TObject* Obj);

// NullValue when TestValue and CheckValue are the same value (numbers of
// different kinds and their texts compare by value), else TestValue.
Variant NullIf(const Variant& TestValue, const Variant& CheckValue, const Variant& NullValue = Variant(0));
Variant ReplaceIfIn(const Variant& Value, const std::vector<Variant>& Values, const Variant& Replacement);
Variant NullIfIn(const Variant& Value, const std::vector<Variant>& Values);
// Value1 unless it is empty or Null, else Value2.
Variant Coalesce_Var2(const Variant& Value1, const Variant& Value2);
// The first element neither empty nor Null, else Null.
Variant Coalesce_Var(const std::vector<Variant>& Values);
// Every item as text (Null gives an empty item), wrapped in QuoteWith,
// Delimiter between items.
QString ArrayToString(const std::vector<Variant>& Arr, const QString& Delimiter = QStringLiteral(";"),
                      const QString& QuoteWith = QString());

// Copies a COM stream held in a variant. There are no COM streams on this
// platform, so every variant raises the conversion error.
void CopyOleStreamToStream(const Variant& Source, QIODevice* Destination);

// A holder of one variant, kept in the object slots of string lists.
class TVarListObject : public TObject {
public:
    TVarListObject() = default;
    explicit TVarListObject(const Variant& value) : Value(value) {}
    QString ClassName() const override { return QStringLiteral("TVarListObject"); }
    Variant Value;
};
