#pragma once
// Variant with the program's semantics: Empty (unassigned) and Null are
// distinct; numbers, currency, dates, Unicode and 8-bit strings, variant
// arrays (up to two dimensions, with bounds) and non-owning object references.
#include "core/Currency.h"
#include "core/DateTime.h"
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

class TObject;
struct TObjectAnchor;
class VarArray;

enum class VarType : uint8_t {
    Empty,
    Null,
    Boolean,
    Integer,   // 32-bit
    Int64,
    Double,
    Currency,
    DateTime,
    String,      // Unicode text
    AnsiString,  // 8-bit text in the ANSI code page, also raw bytes of blobs
    Array,
    Object,
    Dispatch,    // placeholder for COM objects; every operation on it raises
};

class Variant {
public:
    Variant() = default;  // Empty
    Variant(bool v) : m_type(VarType::Boolean) { m_u.b = v; }
    Variant(int v) : m_type(VarType::Integer) { m_u.i = v; }
    Variant(int64_t v) : m_type(VarType::Int64) { m_u.l = v; }
    Variant(long long v) : m_type(VarType::Int64) { m_u.l = static_cast<int64_t>(v); }
    Variant(unsigned v) : m_type(VarType::Int64) { m_u.l = v; }
    Variant(double v) : m_type(VarType::Double) { m_u.d = v; }
    Variant(Currency v) : m_type(VarType::Currency) { m_u.l = v.value; }
    Variant(const QString& v) : m_type(VarType::String) { new (&m_p.str) QString(v); }
    Variant(QString&& v) : m_type(VarType::String) { new (&m_p.str) QString(std::move(v)); }
    Variant(const char* utf8) : m_type(VarType::String) { new (&m_p.str) QString(QString::fromUtf8(utf8)); }
    Variant(const char16_t* v) : m_type(VarType::String) { new (&m_p.str) QString(QString::fromUtf16(v)); }
    Variant(const QByteArray& v) : m_type(VarType::AnsiString) { new (&m_p.bytes) QByteArray(v); }

    // The scalar kinds copy and free inline; the payload work is out of line.
    __attribute__((always_inline)) Variant(const Variant& o) : m_type(o.m_type), m_u(o.m_u)
    {
        if (hasPayload(m_type)) copyPayload(o);
    }
    __attribute__((always_inline)) Variant(Variant&& o) noexcept : m_type(o.m_type), m_u(o.m_u)
    {
        if (hasPayload(m_type)) movePayload(o);
    }
    __attribute__((always_inline)) ~Variant()
    {
        if (hasPayload(m_type)) destroyPayload();
    }
    __attribute__((always_inline)) Variant& operator=(const Variant& o)
    {
        if (!hasPayload(m_type) && !hasPayload(o.m_type)) {
            m_type = o.m_type;
            m_u = o.m_u;
            return *this;
        }
        assignPayload(o);
        return *this;
    }
    __attribute__((always_inline)) Variant& operator=(Variant&& o) noexcept
    {
        if (!hasPayload(m_type)) {
            m_type = o.m_type;
            m_u = o.m_u;
            if (hasPayload(m_type)) movePayload(o);
            return *this;
        }
        moveAssignPayload(o);
        return *this;
    }

    static Variant Null() { Variant v; v.m_type = VarType::Null; return v; }
    static Variant Empty() { return Variant(); }
    static Variant FromDateTime(TDateTime dt) { Variant v; v.m_type = VarType::DateTime; v.m_u.d = dt; return v; }
    static Variant FromInt64(int64_t x) { return Variant(x); }
    static Variant FromBytes(const QByteArray& b) { return Variant(b); }
    // One-dimensional array with bounds [low, high], items Empty.
    static Variant CreateArray(int low, int high);
    // Two-dimensional array [low1..high1, low2..high2].
    static Variant CreateArray2D(int low1, int high1, int low2, int high2);
    static Variant ArrayOf(std::initializer_list<Variant> items);  // bounds 0..n-1
    static Variant ArrayOf(const std::vector<Variant>& items);
    static Variant ArrayOf(std::vector<Variant>&& items);  // takes the items over
    // Non-owning reference; nullptr gives an object variant holding nil.
    static Variant FromObject(TObject* obj);
    static Variant Dispatch();

    VarType Type() const { return m_type; }
    bool IsEmpty() const { return m_type == VarType::Empty; }
    bool IsNull() const { return m_type == VarType::Null; }
    bool IsEmptyOrNull() const { return m_type == VarType::Empty || m_type == VarType::Null; }
    bool IsText() const { return m_type == VarType::String || m_type == VarType::AnsiString; }
    bool IsNumeric() const;  // Boolean excluded; integer, float and currency kinds
    bool IsOrdinal() const { return m_type == VarType::Integer || m_type == VarType::Int64 || m_type == VarType::Boolean; }
    bool IsArray() const { return m_type == VarType::Array; }
    bool IsObject() const { return m_type == VarType::Object; }

    // Direct reads and in-place stores of scalars, for the script engine's
    // fast paths (the kind must be checked first for the reads).
    int32_t RawInt() const { return m_u.i; }
    int64_t RawInt64() const { return m_u.l; }
    double RawDouble() const { return m_u.d; }
    bool RawBool() const { return m_u.b; }
    void SetInt(int32_t v) { if (m_type < VarType::String) { m_type = VarType::Integer; m_u.l = 0; m_u.i = v; } else *this = Variant(v); }
    void SetInt64(int64_t v) { if (m_type < VarType::String) { m_type = VarType::Int64; m_u.l = v; } else *this = Variant(v); }
    void SetDouble(double v) { if (m_type < VarType::String) { m_type = VarType::Double; m_u.d = v; } else *this = Variant(v); }
    void SetBool(bool v) { if (m_type < VarType::String) { m_type = VarType::Boolean; m_u.l = 0; m_u.b = v; } else *this = Variant(v); }
    QString TypeName() const;

    // Platform conversions (Delphi rules). Empty converts to 0/''/False;
    // Null raises EVariantTypeCastError, as the platform does; text that is no
    // number raises EVariantTypeCastError.
    // The common kinds convert inline, the others out of line.
    bool ToBool() const { return m_type == VarType::Boolean ? m_u.b : ToBoolOther(); }
    int32_t ToInt() const;  // doubles are rounded (banker's), range checked
    int64_t ToInt64() const
    {
        return m_type == VarType::Integer ? int64_t(m_u.i) : m_type == VarType::Int64 ? m_u.l : ToInt64Other();
    }
    double ToDouble() const { return m_type == VarType::Double ? m_u.d : ToDoubleOther(); }
    Currency ToCurrency() const;
    TDateTime ToDateTime() const;
    QString ToString() const     // Null gives '' here (VarToStr semantics)
    {
        return m_type == VarType::String ? m_p.str : ToStringOther();
    }
    QByteArray ToBytes() const;  // byte strings as they are, text in the ANSI code page
    TObject* ToObject() const;   // nullptr for a freed object or another kind

    // Direct access when the kind is known.
    const QString& StringRef() const { return m_type == VarType::String ? m_p.str : EmptyText(); }
    const QByteArray& BytesRef() const { return m_type == VarType::AnsiString ? m_p.bytes : EmptyBytes(); }

    // Arrays.
    int DimCount() const;
    int LowBound(int dim = 1) const;
    int HighBound(int dim = 1) const;
    const Variant& At(int i) const;
    Variant& At(int i);
    const Variant& At(int i, int j) const;
    Variant& At(int i, int j);
    std::shared_ptr<VarArray> ArrayData() const { return m_type == VarType::Array ? m_p.arr : std::shared_ptr<VarArray>(); }
    // The items for reading, without taking a share of them (nullptr for another kind).
    const VarArray* ArrayPtr() const { return m_type == VarType::Array ? m_p.arr.get() : nullptr; }

    // Platform equality: numbers of different kinds and their texts are equal
    // when their values are; Null equals only Null; Empty equals Empty, 0 and ''.
    bool SameValue(const Variant& other) const;
    bool operator==(const Variant& other) const { return SameValue(other); }
    bool operator!=(const Variant& other) const { return !SameValue(other); }
    // Platform comparison for sorting: -1, 0, 1. Null sorts first.
    int Compare(const Variant& other) const;
    // Exact identity of kind and value (for containers and tests).
    bool Identical(const Variant& other) const;

    // Variant arithmetic as the platform does it: text + text concatenates,
    // numbers widen to the larger kind, Null propagates.
    Variant operator+(const Variant& o) const;
    Variant operator-(const Variant& o) const;
    Variant operator*(const Variant& o) const;
    Variant operator/(const Variant& o) const;

    // Qt boundary.
    QVariant ToQVariant() const;
    static Variant FromQVariant(const QVariant& v);

private:
    VarType m_type = VarType::Empty;
    union {
        bool b;
        int32_t i;
        int64_t l;
        double d;
    } m_u{};
    // The text, bytes, array or object reference of those kinds, alive only
    // while the variant is of one of them: the scalar kinds copy and free
    // nothing. Arrays share their items on copy and copy them on a write.
    union Payload {
        Payload() {}
        ~Payload() {}
        QString str;
        QByteArray bytes;
        std::shared_ptr<VarArray> arr;
        std::shared_ptr<TObjectAnchor> anchor;
    } m_p;

    static bool hasPayload(VarType t) { return t >= VarType::String && t <= VarType::Object; }
    QString ToStringOther() const;  // ToString of the kinds other than String
    bool ToBoolOther() const;
    int64_t ToInt64Other() const;
    double ToDoubleOther() const;
    static const QString& EmptyText();
    static const QByteArray& EmptyBytes();
    void copyPayload(const Variant& o);       // makes this one's payload (of m_type) from o's
    void movePayload(Variant& o) noexcept;    // takes o's payload over
    void destroyPayload() noexcept;           // frees this one's payload
    void assignPayload(const Variant& o);     // = when either side has a payload
    void moveAssignPayload(Variant& o) noexcept;  // move = when this one has a payload
};

class VarArray {
public:
    int dims = 1;
    int low[2] = {0, 0};
    int high[2] = {-1, -1};
    std::vector<Variant> items;
    int Count(int dim) const { return high[dim] - low[dim] + 1; }
    Variant& Item(int i);
    Variant& Item(int i, int j);
};

// Text form of a double as the platform writes it (15 significant digits,
// general format, the process-wide decimal separator).
QString VarFloatToStr(double value);
// The same text with "." as the decimal separator, for files and SQL.
QString VarFloatToStrInvariant(double value);
