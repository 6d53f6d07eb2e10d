/*
 * Keeps a cursor over rows that ReadValue, WriteRow and DeleteRow reach by view position, and
 * gives typed access to them through field objects that call back into their dataset. Reads go to
 * the stored row in browse state and to m_buffer while a record is edited or inserted; writes are
 * coerced to the field's type, collect in the buffer and reach storage at Post. Two numbers steer
 * reading: m_readPos temporarily redirects fields to another row, and m_calcPos names the row that
 * the cached calculated values belong to, with -2 for none. Moving the cursor first settles a
 * pending edit, and observers hear of changes through Notify, which holds events back while
 * controls are disabled.
 */
#include "core/DataSet.h"
#include "core/DataSetFilter.h"
#include "core/AnsiCodec.h"
#include "core/FormatSettings.h"
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

bool CoerceValue_Bool(const Variant& v);

// ---------------------------------------------------------------- types

TValueClass ValueClassOf(TFieldType t) {
    // The value class decides how a value is stored, converted and formatted, so types of one
    // class share their code in CoerceValue and FormatValue. A type that falls to None is passed
    // through CoerceValue unconverted.
    switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: return TValueClass::Int32;
    case ftLargeint: return TValueClass::Int64;
    case ftFloat: return TValueClass::Float;
    case ftCurrency: case ftBCD: case ftFMTBcd: return TValueClass::Money;
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: return TValueClass::DateTime;
    case ftBoolean: return TValueClass::Bool;
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftMemo: case ftFmtMemo:
    case ftWideMemo: case ftGuid: case ftOraClob: return TValueClass::Text;
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary: case ftOraBlob:
    case ftParadoxOle: case ftDBaseOle: return TValueClass::Bytes;
    case ftVariant: return TValueClass::Text;
    default: return TValueClass::None;
    }
}
bool IsStringType(TFieldType t) {
    return t == ftString || t == ftFixedChar || t == ftWideString || t == ftFixedWideChar || t == ftGuid;
}
bool IsMemoType(TFieldType t) { return t == ftMemo || t == ftFmtMemo || t == ftWideMemo || t == ftOraClob; }
bool IsBlobType(TFieldType t) {
    return IsMemoType(t) || t == ftBlob || t == ftGraphic || t == ftTypedBinary || t == ftOraBlob ||
           t == ftParadoxOle || t == ftDBaseOle;
}
bool IsNumericType(TFieldType t) {
    TValueClass c = ValueClassOf(t);
    return c == TValueClass::Int32 || c == TValueClass::Int64 || c == TValueClass::Float || c == TValueClass::Money;
}
bool IsDateTimeType(TFieldType t) { return ValueClassOf(t) == TValueClass::DateTime; }

QString FieldTypeName(TFieldType t) {
    // Indexed by the numeric value of the type, so the names must stay in the order of the
    // enumeration; a value outside the table gives ftUnknown.
    static const char* names[] = {
        "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat", "ftCurrency", "ftBCD",
        "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes", "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic",
        "ftFmtMemo", "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString",
        "ftLargeint", "ftADT", "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant",
        "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd", "ftFixedWideChar", "ftWideMemo"};
    return int(t) >= 0 && int(t) < int(std::size(names)) ? QLatin1String(names[t]) : QStringLiteral("ftUnknown");
}

QStringList SplitFieldNames(const QString& names) {
    QStringList out;
    // Blank parts are dropped and spaces trimmed: "ID; NAME;" gives ID and NAME, with no empty
    // third name that a later FieldByName would reject.
    for (const QString& s : names.split(QLatin1Char(';'))) {
        QString t = s.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// ---------------------------------------------------------------- field defs

void TFieldDefs::Add(const QString& name, TFieldType type, int size, bool required) {
    TFieldDef d;
    d.Name = name;
    d.DataType = type;
    d.Size = size;
    d.Required = required;
    m_items.push_back(d);
}
int TFieldDefs::IndexOf(const QString& name) const {
    // A linear search, where the first definition of a name wins; Add lets duplicates in, and
    // CreateFieldsFromDefs later skips the repeated ones.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].Name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}
TFieldDef* TFieldDefs::Find(const QString& name) {
    int i = IndexOf(name);
    // The pointer leads into the vector of definitions, so a later Add may leave it dangling.
    return i < 0 ? nullptr : &m_items[size_t(i)];
}

// ---------------------------------------------------------------- number display

namespace {

// Numeric display patterns: "0", "#", ".", ",", "E+00", quoted literals and
// up to three ";"-separated sections (positive;negative;zero).
QString DataSetFormatNumber(const QString& format, double value) {
    // Split at semicolons outside quotes. The quote marks stay in the section text because both
    // later passes over it need them to tell literals from placeholders.
    QStringList sections;
    {
        QString cur;
        QChar quote;
        for (QChar c : format) {
            if (!quote.isNull()) { cur += c; if (c == quote) quote = QChar(); continue; }
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) { quote = c; cur += c; continue; }
            if (c == QLatin1Char(';')) { sections << cur; cur.clear(); continue; }
            cur += c;
        }
        sections << cur;
    }
    QString sec = sections[0];
    bool negSection = false;
    // A section written for negatives carries its own sign, so the minus is left out later: -5
    // with "0.00;(0.00)" becomes (5.00). An empty section falls back to the first one.
    if (value < 0 && sections.size() > 1 && !sections[1].isEmpty()) { sec = sections[1]; negSection = true; }
    if (value == 0 && sections.size() > 2 && !sections[2].isEmpty()) sec = sections[2];
    // Analyse the placeholders.
    int intZeros = 0, fracZeros = 0, fracHashes = 0;
    bool seenPoint = false, thousands = false, any = false;
    QChar quote;
    for (QChar c : sec) {
        if (!quote.isNull()) { if (c == quote) quote = QChar(); continue; }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) { quote = c; continue; }
        // Zeros are counted on both sides of the point because they force digits. A "#" counts
        // only after the point, where it permits a digit; before the point it merely marks the
        // place of the number.
        if (c == QLatin1Char('0')) { any = true; seenPoint ? ++fracZeros : ++intZeros; }
        else if (c == QLatin1Char('#')) { any = true; if (seenPoint) ++fracHashes; }
        else if (c == QLatin1Char('.')) seenPoint = true;
        else if (c == QLatin1Char(',')) thousands = true;
    }
    const TFormatSettings& fs = FormatSettings();
    // A section without placeholders is shown as plain text in place of the number: with
    // "0;-0;нет" a zero value shows as нет.
    if (!any) {
        QString out;
        for (QChar c : sec) if (c != QLatin1Char('"') && c != QLatin1Char('\'')) out += c;
        return out;
    }
    // The digits are made from the absolute value, and the sign is decided at the end, once it is
    // known whether anything but zeros is left after rounding.
    double av = std::fabs(value);
    int decimals = fracZeros + fracHashes;
    // QString::number writes a "." whatever the locale, so the split below can look for it; the
    // separator from the settings goes in later. With "0.##" the value 1.5 gives "1.50", and the
    // optional zero is then cut to leave "5" as the fraction.
    QString digits = QString::number(av, 'f', decimals);
    QString ip = digits, fp;
    int dot = int(digits.indexOf(QLatin1Char('.')));
    if (dot >= 0) { ip = digits.left(dot); fp = digits.mid(dot + 1); }
    while (fp.size() > fracZeros && fp.endsWith(QLatin1Char('0'))) fp.chop(1);
    // Without a "0" before the point a lone zero is dropped, so 0.5 in "#.00" starts with the
    // decimal separator.
    if (ip == QLatin1String("0") && intZeros == 0) ip.clear();
    while (ip.size() < intZeros) ip.prepend(QLatin1Char('0'));
    if (thousands && !fs.ThousandSeparator.isNull()) {
        // Runs from right to left so that an inserted separator does not shift the places still to
        // come: 1234567 is split at 4, then at 1, giving groups of 1, 234 and 567.
        for (int i = int(ip.size()) - 3; i > 0; i -= 3) ip.insert(i, fs.ThousandSeparator);
    }
    QString number = ip;
    if (!fp.isEmpty()) number += fs.DecimalSeparator + fp;
    // Put the number where the first placeholder stands; keep literals.
    QString out;
    bool placed = false;
    quote = QChar();
    for (QChar c : sec) {
        if (!quote.isNull()) { if (c == quote) quote = QChar(); else out += c; continue; }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) { quote = c; continue; }
        if (c == QLatin1Char('0') || c == QLatin1Char('#') || c == QLatin1Char('.') || c == QLatin1Char(',')) {
            // The whole number goes in at the first placeholder, and the remaining ones only
            // disappear, so a literal between two placeholders ends up after the number.
            if (!placed) { out += number; placed = true; }
            continue;
        }
        out += c;
    }
    // Looks for a digit from 1 to 9 in the rounded text: -0.004 in "0.00" has none and shows as
    // 0.00 without a minus. Otherwise the minus goes before everything, leading literals included.
    bool isZeroShown = QString(number).remove(QRegularExpression(QStringLiteral("[^1-9]"))).isEmpty();
    if (value < 0 && !negSection && !isZeroShown) out.prepend(QLatin1Char('-'));
    return out;
}

// Accepts text as a user types it. Group separators and spaces go first, then the local decimal
// separator and any comma left become a point: "1 234,5" is read as 1234.5. The order matters
// where the comma is the group separator, since it must be gone before commas turn into points.
// Empty text fails and returns false.
bool ParseFloatText(const QString& text, double& out) {
    QString t = text.trimmed();
    t.remove(FormatSettings().ThousandSeparator);
    t.remove(QLatin1Char(' '));
    t.replace(FormatSettings().DecimalSeparator, QLatin1Char('.'));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    out = t.toDouble(&ok);
    return ok;
}

}  // namespace

// ---------------------------------------------------------------- TField

TField::TField(TDataSet* ds, const QString& name, TFieldType type, int size, TFieldKind kind)
    : m_ds(ds), m_name(name), m_type(type), m_size(size), m_kind(kind) {}

// Brings a reused field back to the state of a new one, for SetFieldsFromDefs. Name, type, size,
// kind and the indexes stay. A property added to the class has to be cleared here too, or its old
// value would survive the next change of definitions.
void TField::ResetProperties() {
    ReadOnly = Required = false;
    Visible = true;
    Currency = false;
    Precision = Tag = DisplayWidth = 0;
    DisplayFormat.clear();
    EditMask.clear();
    DisplayLabel.clear();
    BlobDisplayFull = false;
    Dynamic = false;
    LookupDataSet = nullptr;
    KeyFields.clear();
    LookupKeyFields.clear();
    LookupResultField.clear();
    OnGetText = nullptr;
    OnChange = nullptr;
}

// Types without a case of their own, ftBlob and ftOraBlob among them, answer TBlobField.
QString TField::ClassName() const {
    switch (m_type) {
    case ftString: case ftFixedChar: return QStringLiteral("TStringField");
    case ftWideString: case ftFixedWideChar: return QStringLiteral("TWideStringField");
    case ftSmallint: return QStringLiteral("TSmallintField");
    case ftInteger: return QStringLiteral("TIntegerField");
    case ftWord: return QStringLiteral("TWordField");
    case ftAutoInc: return QStringLiteral("TAutoIncField");
    case ftLargeint: return QStringLiteral("TLargeintField");
    case ftBoolean: return QStringLiteral("TBooleanField");
    case ftFloat: return QStringLiteral("TFloatField");
    case ftCurrency: return QStringLiteral("TCurrencyField");
    case ftBCD: return QStringLiteral("TBCDField");
    case ftFMTBcd: return QStringLiteral("TFMTBCDField");
    case ftDate: return QStringLiteral("TDateField");
    case ftTime: return QStringLiteral("TTimeField");
    case ftDateTime: return QStringLiteral("TDateTimeField");
    case ftTimeStamp: return QStringLiteral("TSQLTimeStampField");
    case ftMemo: case ftFmtMemo: return QStringLiteral("TMemoField");
    case ftWideMemo: return QStringLiteral("TWideMemoField");
    case ftGraphic: return QStringLiteral("TGraphicField");
    case ftBytes: return QStringLiteral("TBytesField");
    case ftVarBytes: return QStringLiteral("TVarBytesField");
    default: return QStringLiteral("TBlobField");
    }
}


// While an OnGetText handler runs, the field answers with the value being formatted. The handler
// can thus read the field in the ordinary way even when that value is not the one at the cursor.
Variant TField::Value() const { return m_formatting ? *m_formatting : m_ds->GetFieldValue(this); }
bool TField::IsNull() const { return Value().IsEmptyOrNull(); }

// With display set, the text is for showing: DisplayFormat applies and blobs shrink to a
// placeholder unless BlobDisplayFull is set. Without it, the text carries the value itself and
// DisplayFormat is ignored. OnGetText comes last, receives the text made so far and may replace
// it.
QString TField::FormatValue(const Variant& v, bool display) const {
    QString text;
    if (v.IsEmptyOrNull()) {
        // The case of the letters tells empty from filled: a null memo shows (memo) and one with
        // content (MEMO). Other types leave a null as empty text, and so does a call that is not
        // for display.
        if (display && IsBlobType(m_type) && !BlobDisplayFull)
            text = IsMemoType(m_type) ? QStringLiteral("(memo)") : QStringLiteral("(blob)");
    } else {
        switch (ValueClassOf(m_type)) {
        case TValueClass::Int32: case TValueClass::Int64:
            text = display && !DisplayFormat.isEmpty() ? DataSetFormatNumber(DisplayFormat, double(v.ToInt64()))
                                                       : QString::number(v.ToInt64());
            break;
        case TValueClass::Float: case TValueClass::Money: {
            double d = v.ToDouble();
            // An explicit DisplayFormat wins over the Currency flag, whose pattern ",0.00" gives
            // grouped thousands and two decimals.
            if (display && !DisplayFormat.isEmpty()) text = DataSetFormatNumber(DisplayFormat, d);
            else if (display && Currency) text = DataSetFormatNumber(QStringLiteral(",0.00"), d);
            else text = VarFloatToStr(d);
            break;
        }
        case TValueClass::DateTime: {
            TDateTime d = v.ToDateTime();
            if (display && !DisplayFormat.isEmpty()) text = FormatDateTime(DisplayFormat, d);
            else if (m_type == ftDate) text = DateToStr(d);
            else if (m_type == ftTime) text = TimeToStr(d);
            else text = DateTimeToStr(d);
            break;
        }
        case TValueClass::Bool: text = v.ToBool() ? QStringLiteral("True") : QStringLiteral("False"); break;
        case TValueClass::Bytes:
            if (display && !BlobDisplayFull) text = m_type == ftGraphic ? QStringLiteral("(GRAPHIC)") : QStringLiteral("(BLOB)");
            else text = AnsiToString(v.ToBytes());
            break;
        default:
            text = v.ToString();
            if (display && IsMemoType(m_type) && !BlobDisplayFull) text = QStringLiteral("(MEMO)");
        }
    }
    if (OnGetText) {
        TField& self = const_cast<TField&>(*this);
        // The outer pointer is kept so that formatting nested inside a handler hands the field
        // back to the outer value. It must be restored on an exception as well, because v lives no
        // longer than this call and later reads would follow a dangling pointer.
        const Variant* outer = self.m_formatting;
        self.m_formatting = &v;
        try {
            OnGetText(self, text, display);
        } catch (...) {
            self.m_formatting = outer;
            throw;
        }
        self.m_formatting = outer;
    }
    return text;
}

// A handler in OnGetText shapes this text too, called with display false. Without one, a null
// gives an empty string and text is returned as stored, without a pass through FormatValue.
QString TField::AsString() const {
    Variant v = Value();
    if (OnGetText) return FormatValue(v, false);
    if (v.IsEmptyOrNull()) return QString();
    if (ValueClassOf(m_type) == TValueClass::Text) return v.ToString();
    if (ValueClassOf(m_type) == TValueClass::Bytes) return AnsiToString(v.ToBytes());
    return FormatValue(v, false);
}
QString TField::DisplayText() const { return FormatValue(Value(), true); }
QString TField::Text() const { return AsString(); }

// Null reads as 0, as in the other numeric getters, so a caller that must tell null from zero has
// to ask IsNull. Text is parsed with surrounding spaces trimmed, and EConvertError is raised if it
// is no integer.
int32_t TField::AsInteger() const {
    Variant v = Value();
    if (v.IsEmptyOrNull()) return 0;
    if (v.IsText()) {
        bool ok = false;
        int r = v.ToString().trimmed().toInt(&ok);
        if (!ok) throw EConvertError(QStringLiteral("'%1' не является целым числом").arg(v.ToString()));
        return r;
    }
    return v.ToInt();
}
int64_t TField::AsLargeInt() const {
    Variant v = Value();
    if (v.IsEmptyOrNull()) return 0;
    if (v.IsText()) {
        bool ok = false;
        qlonglong r = v.ToString().trimmed().toLongLong(&ok);
        if (!ok) throw EConvertError(QStringLiteral("'%1' не является целым числом").arg(v.ToString()));
        return r;
    }
    return v.ToInt64();
}
double TField::AsFloat() const {
    Variant v = Value();
    if (v.IsEmptyOrNull()) return 0;
    if (v.IsText()) {
        double d;
        if (!ParseFloatText(v.ToString(), d))
            throw EConvertError(QStringLiteral("'%1' не является числом").arg(v.ToString()));
        return d;
    }
    return v.ToDouble();
}
::Currency TField::AsCurrency() const {
    Variant v = Value();
    if (v.IsEmptyOrNull()) return {};
    // Goes back through AsFloat so that text is parsed, and refused, by the same rules as for a
    // float.
    if (v.IsText()) return ::Currency::FromDouble(AsFloat());
    return v.ToCurrency();
}
TDateTime TField::AsDateTime() const {
    Variant v = Value();
    if (v.IsEmptyOrNull()) return 0;
    if (v.IsText()) {
        TDateTime d;
        if (!TryStrToDateTime(v.ToString(), d))
            throw EConvertError(QStringLiteral("'%1' не является датой и временем").arg(v.ToString()));
        return d;
    }
    return v.ToDateTime();
}
bool TField::AsBoolean() const {
    Variant v = Value();
    if (v.IsEmptyOrNull()) return false;
    return CoerceValue_Bool(v);
}
QByteArray TField::AsBytes() const {
    Variant v = Value();
    if (v.IsEmptyOrNull()) return {};
    // Text is handed out as UTF-8, the same form in which CoerceValue stores a string in a bytes
    // field.
    if (v.Type() == VarType::String) return v.StringRef().toUtf8();
    return v.ToBytes();
}

void TField::SetValue(const Variant& v) { m_ds->SetFieldValue(this, v); }
void TField::SetAsString(const QString& v) {
    // An emptied input means "no value" for numbers, dates and the like, so it becomes null; in a
    // text field the empty string is a value of its own and is kept.
    if (v.isEmpty() && ValueClassOf(m_type) != TValueClass::Text) SetValue(Variant::Null());
    else SetValue(Variant(v));
}

// ---------------------------------------------------------------- conversions

bool CoerceValue_Bool(const Variant& v) {
    // The words are matched after trimming and upper-casing, so " да " is true. Blank text is
    // false, and text in neither list raises EConvertError, so a typing error is not taken for
    // false.
    if (v.IsText()) {
        QString s = v.ToString().trimmed().toUpper();
        if (s.isEmpty()) return false;
        static const QStringList yes = {QStringLiteral("TRUE"), QStringLiteral("T"), QStringLiteral("1"),
                                        QStringLiteral("YES"), QStringLiteral("Y"), QStringLiteral("ДА"),
                                        QStringLiteral("-1"), QStringLiteral("ИСТИНА")};
        static const QStringList no = {QStringLiteral("FALSE"), QStringLiteral("F"), QStringLiteral("0"),
                                       QStringLiteral("NO"), QStringLiteral("N"), QStringLiteral("НЕТ"),
                                       QStringLiteral("ЛОЖЬ")};
        if (yes.contains(s)) return true;
        if (no.contains(s)) return false;
        throw EConvertError(QStringLiteral("'%1' не является логическим значением").arg(v.ToString()));
    }
    return v.ToBool();
}

// Turns a value into the form in which a field of this type is stored, or raises. SetFieldValue,
// SetValueAt and Locate all come through here, so stored values and search keys end up in the same
// form. A size of 0 switches off the cutting of text, which searches rely on. Blank text becomes
// null for the numeric and date classes.
Variant TDataSet::CoerceValue(TFieldType type, int size, const Variant& v) {
    if (v.IsEmptyOrNull()) return Variant::Null();
    const TValueClass cls = ValueClassOf(type);
    // A value already of the field's kind (as a query gives them) is taken
    // as it is: converting it would only copy it.
    switch (cls) {
    case TValueClass::Int32: if (v.Type() == VarType::Integer) return v; break;
    case TValueClass::Int64: if (v.Type() == VarType::Int64) return v; break;
    case TValueClass::Float: if (v.Type() == VarType::Double) return v; break;
    case TValueClass::Money: if (v.Type() == VarType::Currency) return v; break;
    case TValueClass::DateTime: if (v.Type() == VarType::DateTime) return v; break;
    case TValueClass::Bool: if (v.Type() == VarType::Boolean) return v; break;
    case TValueClass::Text:
        // The one case where a matching type is not enough: a string over the declared size must
        // go on to be cut below. Memos have no such limit.
        if (v.Type() == VarType::String && !(IsStringType(type) && size > 0 && v.StringRef().size() > size)) return v;
        break;
    default: break;
    }
    switch (cls) {
    case TValueClass::Int32: case TValueClass::Int64: {
        int64_t r;
        if (v.IsText()) {
            QString s = v.ToString().trimmed();
            if (s.isEmpty()) return Variant::Null();
            bool ok = false;
            r = s.toLongLong(&ok);
            if (!ok) throw EConvertError(QStringLiteral("'%1' не является целым числом").arg(v.ToString()));
        } else if (v.Type() == VarType::Double || v.Type() == VarType::Currency || v.Type() == VarType::DateTime) {
            double d = v.ToDouble();
            // Checked before the cast, because converting a double outside the int64 range is
            // undefined. The bound sits a little under 2^63, about 9.223e18, and NaN and infinity
            // are refused as well.
            if (!std::isfinite(d) || std::fabs(d) > 9.2e18) throw ERangeError();
            // In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5
            // becomes 4.
            r = int64_t(std::nearbyint(d));
        } else {
            r = v.ToInt64();
        }
        // Both integer classes are computed in 64 bits and narrowed here, so 3000000000 raises
        // ERangeError for an Int32 field instead of wrapping round to a negative number.
        if (ValueClassOf(type) == TValueClass::Int32) {
            if (r < INT32_MIN || r > INT32_MAX)
                throw ERangeError(QStringLiteral("%1 не умещается в целое поле").arg(r));
            return Variant(int(r));
        }
        return Variant(r);
    }
    case TValueClass::Float: {
        if (v.IsText()) {
            if (v.ToString().trimmed().isEmpty()) return Variant::Null();
            double d;
            if (!ParseFloatText(v.ToString(), d))
                throw EConvertError(QStringLiteral("'%1' не является числом").arg(v.ToString()));
            return Variant(d);
        }
        return Variant(v.ToDouble());
    }
    case TValueClass::Money: {
        if (v.IsText()) {
            if (v.ToString().trimmed().isEmpty()) return Variant::Null();
            double d;
            if (!ParseFloatText(v.ToString(), d))
                throw EConvertError(QStringLiteral("'%1' не является числом").arg(v.ToString()));
            return Variant(::Currency::FromDouble(d));
        }
        return Variant(v.ToCurrency());
    }
    case TValueClass::DateTime: {
        if (v.IsText()) {
            if (v.ToString().trimmed().isEmpty()) return Variant::Null();
            TDateTime d;
            if (!TryStrToDateTime(v.ToString().trimmed(), d))
                throw EConvertError(QStringLiteral("'%1' не является датой и временем").arg(v.ToString()));
            return Variant::FromDateTime(d);
        }
        return Variant::FromDateTime(v.ToDateTime());
    }
    case TValueClass::Bool: return Variant(CoerceValue_Bool(v));
    case TValueClass::Text: {
        QString s = v.ToString();
        // The size counts UTF-16 units, so a character outside the basic plane takes two of them.
        if (IsStringType(type) && size > 0 && s.size() > size) s.truncate(size);
        return Variant(s);
    }
    case TValueClass::Bytes:
        if (v.Type() == VarType::String) return Variant(v.StringRef().toUtf8());
        return Variant(v.ToBytes());
    default: return v;
    }
}

// ---------------------------------------------------------------- TDataSet

TDataSet::TDataSet() = default;
TDataSet::~TDataSet() = default;

// Field names compared without case: Latin letters folded here, any other
// difference left to Qt's case folding. Names of another length never match
// (the folding goes one UTF-16 unit at a time).
static bool sameFieldName(const QString& a, const QString& b)
{
    if (a.size() != b.size()) return false;
    const QChar* p = a.constData();
    const QChar* q = b.constData();
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = p[i].unicode(), y = q[i].unicode();
        if (x == y) continue;
        // The first differing pair that involves a non-Latin unit hands the whole comparison to
        // Qt; until then the loop needs no call per character. Table look-ups by name land here,
        // so the plain Latin case is kept short.
        if (x >= 128 || y >= 128) return a.compare(b, Qt::CaseInsensitive) == 0;
        if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Names that sameFieldName finds equal hash alike: each unit counts as its
// case folding when that is a Latin character (upper case), as one value
// for everything else.
size_t TDataSet::TFieldNameHash::operator()(const QString& Name) const
{
    // "ID" and "id" both give (2*31 + 73)*31 + 68 = 4253. The Kelvin sign U+212A folds to k and so
    // counts as K, as Qt's comparison demands. Cyrillic names of one length share a single hash
    // and are told apart by the comparison alone. A change to sameFieldName needs a matching
    // change here, or equal names would land in different buckets.
    size_t h = size_t(Name.size());
    for (QChar c : Name) {
        char32_t x = c.unicode();
        if (x >= 128) x = QChar::toCaseFolded(x);
        if (x >= u'a' && x <= u'z') x -= 32;
        h = h * 31 + (x < 128 ? x : 0xFFFF);
    }
    return h;
}
bool TDataSet::TFieldNameEqual::operator()(const QString& A, const QString& B) const { return sameFieldName(A, B); }

// The index holds plain pointers to fields owned by m_fields, so it must be rebuilt after fields
// are erased. Growth of m_fields does no harm: the fields are separate objects and keep their
// addresses.
void TDataSet::RebuildFieldNames() {
    m_byName.clear();
    for (const auto& f : m_fields) m_byName.emplace(f->m_name, f.get());
}

TField* TDataSet::FindField(const QString& name) const {
    const auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
}
TField* TDataSet::FieldByName(const QString& name) const {
    TField* f = FindField(name);
    if (!f) {
        QString owner = Name.isEmpty() ? QString() : Name + QStringLiteral(": ");
        throw EDatabaseError(QStringLiteral("%1Field '%2' not found").arg(owner, name));
    }
    return f;
}

namespace {
// The size a field of this type and declared size gets: a text of no size
// holds 20 characters.
int FieldSizeFor(TFieldType type, int size) { return IsStringType(type) && size <= 0 ? 20 : size; }
}  // namespace

// Appends a field and keeps the name index and both numberings up to date without going over the
// fields already there. The dataset must be closed, since the edit buffer and the calculated
// values are laid out by field number. An exception leaves the set of fields as it was.
TField* TDataSet::AddField(const QString& name, TFieldType type, int size, TFieldKind kind) {
    if (Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    // One look-up of the name: its place in the index, taken only when free.
    const auto [at, isNew] = m_byName.emplace(name, nullptr);
    if (!isNew) throw EDatabaseError(QStringLiteral("Duplicate field name '%1'").arg(name));
    size = FieldSizeFor(type, size);
    try {
        m_fields.push_back(std::make_unique<TField>(this, name, type, size, kind));
    } catch (...) {
        // Takes back the placeholder; otherwise the name would stay taken, with a null pointer
        // behind it.
        m_byName.erase(at);
        throw;
    }
    // InitDataIndexes for one more field at the end.
    TField* f = m_fields.back().get();
    f->m_index = int(m_fields.size()) - 1;
    // Data fields are numbered separately from all fields, because rows and m_buffer hold data
    // fields only; the others get -1.
    f->m_dataIndex = f->m_kind == fkData ? m_dataFieldCount++ : -1;
    // Locate keeps resolved field pointers, which are dropped whenever the set of fields changes.
    m_locateNames.clear();
    m_locateFields.clear();
    at->second = f;
    return f;
}
// Destroys the field, so the caller's pointer is dead afterwards. A pointer that belongs to
// another dataset matches nothing here and is left alone.
void TDataSet::RemoveField(TField* f) {
    if (Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    m_fields.erase(std::remove_if(m_fields.begin(), m_fields.end(), [f](auto& p) { return p.get() == f; }),
                   m_fields.end());
    RebuildFieldNames();
    InitDataIndexes();
}
void TDataSet::ClearFields() {
    if (Active()) Close();
    m_fields.clear();
    m_byName.clear();
    m_dataFieldCount = 0;
}
void TDataSet::CreateFieldsFromDefs() {
    m_byName.reserve(m_byName.size() + size_t(FieldDefs.Count()));
    m_fields.reserve(m_fields.size() + size_t(FieldDefs.Count()));
    for (auto& d : FieldDefs) {
        // A field already present keeps its own type and settings, so fields set up in advance
        // take priority over the definitions. Once the first field is in, this also passes over a
        // name repeated in the definitions.
        if (!m_byName.empty() && FindField(d.Name)) continue;
        TField* f = AddField(d.Name, d.DataType, d.Size);
        f->Required = d.Required;
        f->Precision = d.Precision;
        // Marks the field as made from definitions, which is what RemoveDynamicFields goes by.
        f->Dynamic = true;
    }
}
// Keeps the existing field objects when the new definitions describe the same fields in the same
// order, so pointers held elsewhere stay good; otherwise all fields are destroyed and created
// anew. Either way the dataset ends up closed, and properties and handlers set on the fields are
// lost.
void TDataSet::SetFieldsFromDefs(const TFieldDefs& Defs) {
    if (Active()) Close();
    bool same = int(m_fields.size()) == Defs.Count();
    for (int i = 0; same && i < Defs.Count(); ++i) {
        const TField& f = *m_fields[size_t(i)];
        const TFieldDef& d = Defs[i];
        // Names are compared exactly here, so a change of case alone leads to new fields. The size
        // goes through FieldSizeFor because AddField stored it that way: a string defined with
        // size 0 sits in its field as 20.
        same = f.m_kind == fkData && f.Dynamic && f.m_type == d.DataType && f.m_name == d.Name &&
               f.m_size == FieldSizeFor(d.DataType, d.Size);
    }
    // Has to come before CreateFieldsFromDefs, which reads FieldDefs and not the argument.
    FieldDefs = Defs;
    if (!same) {
        ClearFields();
        CreateFieldsFromDefs();
        return;
    }
    for (int i = 0; i < Defs.Count(); ++i) {
        TField& f = *m_fields[size_t(i)];
        // Clears Dynamic along with the rest, hence the assignment after it.
        f.ResetProperties();
        f.Required = Defs[i].Required;
        f.Precision = Defs[i].Precision;
        f.Dynamic = true;
    }
}
void TDataSet::RemoveDynamicFields() {
    if (Active()) Close();
    m_fields.erase(std::remove_if(m_fields.begin(), m_fields.end(), [](auto& f) { return f->Dynamic; }), m_fields.end());
    RebuildFieldNames();
    InitDataIndexes();
}
void TDataSet::GetFieldNames(QStringList& list) const {
    list.clear();
    for (const auto& f : m_fields) list << f->m_name;
}
// Renumbers everything after a change. With the fields ID, a calculated TOTAL and NAME, the
// indexes are 0, 1, 2 and the data indexes 0, -1, 1. Rows, m_buffer and compiled filters address
// columns by data index, calculated values by index.
void TDataSet::InitDataIndexes() {
    int n = 0;
    int i = 0;
    m_locateNames.clear();
    m_locateFields.clear();
    for (auto& f : m_fields) {
        f->m_dataIndex = f->m_kind == fkData ? n++ : -1;
        f->m_index = i++;
    }
    m_dataFieldCount = n;
}
std::vector<TField*> TDataSet::DataFields() const {
    std::vector<TField*> out;
    for (auto& f : m_fields)
        if (f->m_kind == fkData) out.push_back(f.get());
    return out;
}

// The order counts: BeforeOpen may still change fields and definitions, the fields must exist and
// be numbered before InternalOpen, and the state must be dsBrowse before the filter is applied, as
// Refilter does nothing on a closed dataset. Calling it on an open dataset has no effect.
void TDataSet::Open() {
    if (Active()) return;
    if (BeforeOpen) BeforeOpen(*this);
    // Calculated and look-up fields alone do not count: the data fields are then still made from
    // the definitions and placed after them.
    bool hasData = std::any_of(m_fields.begin(), m_fields.end(), [](auto& f) { return f->m_kind == fkData; });
    if (!hasData) CreateFieldsFromDefs();
    InitDataIndexes();
    InternalOpen();
    m_state = dsBrowse;
    m_calcPos = -2;
    // A filter text without an expression means that SetFilter was called before there were fields
    // to resolve its names. It is compiled now, and a text that fails to compile closes the
    // dataset again and raises.
    if (!m_filterText.isEmpty() && !m_filterExpr) {
        try {
            SetFilter(m_filterText);
        } catch (...) {
            InternalClose();
            m_state = dsInactive;
            throw;
        }
    }
    if (FilterActive()) RebuildView();
    m_pos = ViewCount() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_pos < 0;
    if (AfterOpen) AfterOpen(*this);
    Notify(deLayoutChange);
}

void TDataSet::Close() {
    if (!Active()) return;
    if (BeforeClose) BeforeClose(*this);
    // An unfinished edit is discarded, not posted, unlike on a cursor move. It must happen while
    // the storage is still open, because Cancel places the cursor by the row count.
    if (m_state == dsEdit || m_state == dsInsert) Cancel();
    InternalClose();
    m_state = dsInactive;
    m_pos = -1;
    m_eof = m_bof = true;
    m_buffer.clear();
    m_calcPos = -2;
    if (AfterClose) AfterClose(*this);
    Notify(deLayoutChange);
}

void TDataSet::CheckActive() const {
    if (!Active()) {
        QString owner = Name.isEmpty() ? QString() : Name + QStringLiteral(": ");
        throw EDatabaseError(owner + QStringLiteral("Cannot perform this operation on a closed dataset"));
    }
}

int TDataSet::RecordCount() const { return Active() ? ViewCount() : 0; }
int TDataSet::RecNo() const {
    // Numbers start at 1, while m_pos starts at 0. A record being inserted has no number yet and
    // gives -1, like an empty or closed dataset.
    if (!Active() || m_state == dsInsert) return -1;
    return m_pos < 0 ? -1 : m_pos + 1;
}

// The common path of cursor moves that raise events. The pending edit is settled first, since a
// post can change the row count, which is read only afterwards. The position is clamped, or
// becomes -1 when there are no rows. Both scroll handlers run even if the cursor stays put, but
// observers hear of real moves alone. The bof and eof flags are left to the callers.
void TDataSet::DoScroll(int newPos) {
    CheckBrowseMode();
    int n = ViewCount();
    if (newPos >= n) newPos = n - 1;
    if (newPos < 0 && n > 0) newPos = 0;
    bool moved = newPos != m_pos;
    if (BeforeScroll) BeforeScroll(*this);
    m_pos = newPos;
    m_calcPos = -2;
    if (AfterScroll) AfterScroll(*this);
    if (moved) Notify(deDataSetScroll, m_pos);
}

void TDataSet::First() {
    CheckActive();
    DoScroll(0);
    m_bof = true;
    m_eof = ViewCount() == 0;
}
void TDataSet::Last() {
    CheckActive();
    DoScroll(ViewCount() - 1);
    m_eof = true;
    m_bof = ViewCount() == 0;
}
void TDataSet::Next() {
    CheckActive();
    CheckBrowseMode();
    int n = ViewCount();
    // On the last row the cursor stays and only eof is set. In three rows, the third Next from the
    // top leaves the position at 2 and ends a loop that waits for eof.
    if (m_pos + 1 >= n) {
        m_eof = true;
        if (m_pos >= n) m_pos = n - 1;
        return;
    }
    DoScroll(m_pos + 1);
    m_bof = false;
    m_eof = false;
}
void TDataSet::Prior() {
    CheckActive();
    CheckBrowseMode();
    // The mirror of Next: asking to go before the first row changes nothing but bof, and an empty
    // dataset with position -1 ends here too.
    if (m_pos <= 0) {
        m_bof = true;
        return;
    }
    DoScroll(m_pos - 1);
    m_bof = false;
    m_eof = false;
}
int TDataSet::MoveBy(int distance) {
    CheckActive();
    int start = m_pos;
    int target = m_pos + distance;
    int n = ViewCount();
    // The inner max keeps the upper bound from falling below the lower one with no rows, which
    // std::clamp does not allow; DoScroll then turns 0 into -1.
    DoScroll(std::clamp(target, 0, std::max(0, n - 1)));
    // The flags follow the wanted position, not the one reached. From position 8 of 10 rows, a
    // move by 5 aims at 13, stops at 9, sets eof and returns 1, the distance really covered.
    m_eof = target >= n;
    m_bof = target < 0;
    return m_pos - start;
}
// Takes a number counted from 1 and clamps it through DoScroll. Reaching the last row this way
// does not set eof; only an empty dataset does.
void TDataSet::SetRecNo(int recNo) {
    CheckActive();
    DoScroll(recNo - 1);
    m_bof = m_pos <= 0;
    m_eof = ViewCount() == 0;
}
// A bookmark stands for the record, not its position, so it can be turned back into a position
// after sorting or filtering has moved the rows; -1 means no record.
TBookmark TDataSet::GetBookmark() const { return Active() && m_pos >= 0 ? RowBookmark(m_pos) : -1; }
bool TDataSet::BookmarkValid(TBookmark b) const { return Active() && b >= 0 && BookmarkPos(b) >= 0; }
void TDataSet::GotoBookmark(TBookmark b) {
    CheckActive();
    int p = b >= 0 ? BookmarkPos(b) : -1;
    if (p < 0) throw EDatabaseError(QStringLiteral("Record not found"));
    DoScroll(p);
    m_eof = m_bof = false;
}

// Places the cursor without handlers, notifications or settling an edit, for use after the rows
// under it have changed. The position is clamped into the view, so a place past the end becomes
// the last row.
void TDataSet::SetCursorPos(int pos) {
    int n = ViewCount();
    m_pos = n == 0 ? -1 : std::clamp(pos, 0, n - 1);
    m_eof = n == 0;
    m_bof = m_pos <= 0;
    m_calcPos = -2;
}
// Stays on the record if it is still in the view and otherwise goes to the first row. The bookmark
// has to be taken before the rebuild.
void TDataSet::ResetCursorAfterRebuild(TBookmark keep) {
    int p = keep >= 0 ? BookmarkPos(keep) : -1;
    SetCursorPos(p >= 0 ? p : 0);
}

// ---------------------------------------------------------------- editing

void TDataSet::CheckBrowseMode() {
    if (m_state == dsEdit || m_state == dsInsert) {
        if (m_modified) Post();
        else Cancel();
    }
}

void TDataSet::Edit() {
    CheckActive();
    if (m_state == dsEdit || m_state == dsInsert) return;
    if (!CanModify()) throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    // With no row to edit, a new record is started instead, and the state becomes dsInsert.
    if (m_pos < 0) {
        Append();
        return;
    }
    if (BeforeEdit) BeforeEdit(*this);
    m_buffer.assign(size_t(m_dataFieldCount), Variant::Null());
    // The copy is made while the state is still dsBrowse, and from then on the fields read and
    // write this copy. The stored row stays untouched until Post, which is why Cancel can simply
    // throw the buffer away.
    for (int i = 0; i < m_dataFieldCount; ++i) m_buffer[size_t(i)] = ReadValue(m_pos, i);
    m_state = dsEdit;
    m_modified = false;
    m_calcPos = -2;
    if (AfterEdit) AfterEdit(*this);
    Notify(deUpdateState);
}

void TDataSet::Insert() {
    CheckActive();
    CheckBrowseMode();
    if (!CanModify()) throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    if (BeforeInsert) BeforeInsert(*this);
    m_buffer.assign(size_t(m_dataFieldCount), Variant::Null());
    // Tells Post to write the new row before the current one; Append passes -1 here for no
    // particular place.
    m_insertBefore = m_pos;
    m_state = dsInsert;
    m_modified = false;
    m_calcPos = -2;
    // Runs in dsInsert state so that the handler can fill in defaults. Each value it sets goes
    // through SetFieldValue and marks the record as modified, so leaving the record then posts it
    // instead of cancelling it.
    if (OnNewRecord) OnNewRecord(*this);
    if (AfterInsert) AfterInsert(*this);
    Notify(deUpdateState);
}

void TDataSet::Append() {
    CheckActive();
    CheckBrowseMode();
    if (!CanModify()) throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    if (BeforeInsert) BeforeInsert(*this);
    m_buffer.assign(size_t(m_dataFieldCount), Variant::Null());
    m_insertBefore = -1;
    m_state = dsInsert;
    m_modified = false;
    m_calcPos = -2;
    if (OnNewRecord) OnNewRecord(*this);
    if (AfterInsert) AfterInsert(*this);
    Notify(deUpdateState);
}

// Writes the buffer and returns to browse state; in other states it does nothing. Until WriteRow
// has returned, neither state nor buffer is touched, so after an exception the user's input is
// still there to correct or cancel.
void TDataSet::Post() {
    CheckActive();
    if (m_state != dsEdit && m_state != dsInsert) return;
    if (BeforePost) BeforePost(*this);  // EAbort stops the post silently for the caller's handler
    // Checked after BeforePost, so a handler can still supply a required value.
    for (auto& f : m_fields) {
        if (f->m_kind == fkData && f->Required && m_buffer[size_t(f->m_dataIndex)].IsEmptyOrNull())
            throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(f->m_name));
    }
    int newPos = WriteRow(m_state == dsEdit ? m_pos : -1, m_state == dsInsert ? m_insertBefore : -1, m_buffer);
    m_state = dsBrowse;
    m_modified = false;
    m_buffer.clear();
    // A negative result gives no place for the written row, so the cursor keeps its old position,
    // clamped to the rows there are.
    if (newPos >= 0) SetCursorPos(newPos);
    else SetCursorPos(m_pos);
    // SetCursorPos sets bof on the first row, which is cleared here because a post is not a move
    // to the top. A view left without rows gets both flags.
    m_eof = m_bof = false;
    if (ViewCount() == 0) m_eof = m_bof = true;
    if (AfterPost) AfterPost(*this);
    Notify(deDataSetChange);
}

void TDataSet::AppendRecord(const std::vector<Variant>& values) {
    Append();
    auto data = DataFields();
    // The values follow the order of the data fields. Surplus ones are ignored, and fields without
    // one keep what OnNewRecord gave them, or null. A value for a read-only field raises and
    // leaves the record in insert state.
    for (size_t i = 0; i < values.size() && i < data.size(); ++i) data[i]->SetValue(values[i]);
    Post();
}

void TDataSet::Cancel() {
    if (m_state != dsEdit && m_state != dsInsert) return;
    if (BeforeCancel) BeforeCancel(*this);
    // The state changes first so that the following steps see the stored rows again. An insertion
    // did not move m_pos, so the cursor is back on the row where it was begun.
    m_state = dsBrowse;
    m_modified = false;
    m_buffer.clear();
    m_calcPos = -2;
    SetCursorPos(m_pos);
    if (AfterCancel) AfterCancel(*this);
    Notify(deDataSetChange);
}

void TDataSet::Delete() {
    CheckActive();
    // A record being inserted is not stored yet, so dropping the buffer is all there is to delete.
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    if (m_state == dsEdit) Cancel();
    if (m_pos < 0 || ViewCount() == 0)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    if (!CanModify()) throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    if (BeforeDelete) BeforeDelete(*this);
    DeleteRow(m_pos);
    // The next row has moved up into the same position. After deleting the last of five rows at
    // position 4, four remain and the clamp gives 3; with none left the position is -1.
    SetCursorPos(m_pos);
    if (AfterDelete) AfterDelete(*this);
    if (AfterScroll) AfterScroll(*this);
    Notify(deDataSetChange);
}

// ---------------------------------------------------------------- values

void TDataSet::ComputeCalcFields(int pos) const {
    m_calc.assign(m_fields.size(), Variant::Null());
    bool any = false;
    for (auto& f : m_fields) any |= f->m_kind != fkData;
    if (!any) { m_calcPos = pos; return; }
    auto* self = const_cast<TDataSet*>(this);
    int savedRead = m_readPos;
    m_readPos = pos;
    // While this is set, reading a calculated field returns its slot as it stands and does not
    // start the computation again, and writing one is allowed.
    m_inCalc = true;
    m_calcPos = pos;
    try {
        for (size_t i = 0; i < m_fields.size(); ++i) {
            TField* f = m_fields[i].get();
            // Without an open look-up dataset the field stays null.
            if (f->m_kind != fkLookup || !f->LookupDataSet || !f->LookupDataSet->Active()) continue;
            QStringList keys = SplitFieldNames(f->KeyFields);
            Variant kv;
            if (keys.size() == 1) kv = FieldByName(keys[0])->Value();
            else {
                std::vector<Variant> parts;
                for (auto& k : keys) parts.push_back(FieldByName(k)->Value());
                kv = Variant::ArrayOf(parts);
            }
            m_calc[i] = f->LookupDataSet->Lookup(f->LookupKeyFields, kv, f->LookupResultField);
        }
        if (OnCalcFields) {
            TDataSetState saved = self->m_state;
            // In this state CheckEditing refuses writes to data fields, so the handler can fill
            // calculated ones but not alter the record. As dsEdit and dsInsert are hidden
            // meanwhile, the buffer is reached through the read position -3 and not by state.
            self->m_state = dsCalcFields;
            try {
                OnCalcFields(*self);
            } catch (...) {
                self->m_state = saved;
                throw;
            }
            self->m_state = saved;
        }
    } catch (...) {
        m_inCalc = false;
        m_readPos = savedRead;
        throw;
    }
    m_inCalc = false;
    m_readPos = savedRead;
}

// Chooses where a value comes from. With m_readPos at 0 or more that row is read, at -3 the edit
// buffer, and at -1 whatever the state suggests: buffer, key buffer or cursor row. Calculated
// fields come from m_calc, which is refilled when it belongs to another row.
Variant TDataSet::GetFieldValue(const TField* f) const {
    if (!Active()) return Variant::Null();
    if (f->m_kind == fkData) {
        int rp = m_readPos;
        if (rp == -3 || (rp == -1 && (m_state == dsEdit || m_state == dsInsert)))
            return m_buffer[size_t(f->m_dataIndex)];
        if (m_state == dsSetKey && rp == -1) return m_keyBuffer[size_t(f->m_dataIndex)];
        int pos = rp >= 0 ? rp : m_pos;
        if (pos < 0) return Variant::Null();
        return ReadValue(pos, f->m_dataIndex);
    }
    int idx = f->Index();
    if (m_inCalc) return m_calc[size_t(idx)];
    int pos;
    if (m_readPos >= 0) pos = m_readPos;
    else if (m_state == dsEdit || m_state == dsInsert) pos = -3;
    else pos = m_pos;
    if (pos == -1) return Variant::Null();
    // A record being edited is computed anew at each read, while a stored row is computed once
    // until m_calcPos is reset.
    if (m_calcPos != pos || pos == -3) ComputeCalcFields(pos);
    return m_calc[size_t(idx)];
}

// Calculated fields can be written only during ComputeCalcFields, data fields only in edit or
// insert state and when not read-only.
void TDataSet::CheckEditing(const TField* f) const {
    if (m_inCalc && f->m_kind != fkData) return;
    if (m_state != dsEdit && m_state != dsInsert) {
        QString owner = Name.isEmpty() ? QString() : Name + QStringLiteral(": ");
        throw EDatabaseError(owner + QStringLiteral("Dataset not in edit or insert mode"));
    }
    if (f->ReadOnly || f->m_kind != fkData)
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(f->m_name));
}

void TDataSet::SetFieldValue(TField* f, const Variant& v) {
    if (m_state == dsSetKey && f->m_kind == fkData) {
        // Search values go to their own buffer and need no edit state. Size 0 leaves them uncut,
        // so a key longer than the field is not shortened into one that matches.
        m_keyBuffer[size_t(f->m_dataIndex)] = CoerceValue(f->m_type, 0, v);
        return;
    }
    CheckEditing(f);
    // Converted before anything is changed, so a value that does not fit raises and leaves the
    // record as it was.
    Variant c = CoerceValue(f->m_type, f->m_size, v);
    if (m_inCalc && f->m_kind != fkData) {
        m_calc[size_t(f->Index())] = c;
        return;
    }
    m_buffer[size_t(f->m_dataIndex)] = std::move(c);
    m_modified = true;
    // Calculated values may depend on this field, so the cached ones are dropped before OnChange
    // and the observers can read them.
    m_calcPos = -2;
    if (f->OnChange) f->OnChange(*f);
    if (m_disableCount > 0) m_pendingChange = true;
    else if (!m_observers.empty()) Notify(deFieldChange, f->Index());
}

// Rewrites a stored row with one column replaced, past the edit buffer. WriteRow takes whole rows,
// so the other columns are read first.
int TDataSet::WriteValue(int pos, int dataIndex, const Variant& v) {
    std::vector<Variant> data(static_cast<size_t>(m_dataFieldCount));
    for (int i = 0; i < m_dataFieldCount; ++i) data[size_t(i)] = i == dataIndex ? v : ReadValue(pos, i);
    return WriteRow(pos, -1, data);
}

// Changes one cell of any row without moving to it. The value goes straight to storage: the edit
// and post handlers, OnChange and the check of required fields are not involved. Returns what the
// write gave as the row's new position.
int TDataSet::SetValueAt(int recIndex, TField* f, const Variant& v) {
    CheckActive();
    if (m_state != dsBrowse) {
        QString owner = Name.isEmpty() ? QString() : Name + QStringLiteral(": ");
        throw EDatabaseError(owner + QStringLiteral("Dataset is being edited"));
    }
    if (!f || f->m_ds != this || f->ReadOnly || f->m_kind != fkData)
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(f ? f->m_name : QString()));
    if (!CanModify()) throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    if (recIndex < 0 || recIndex >= ViewCount()) throw EDatabaseError(QStringLiteral("Record not found"));
    Variant c = CoerceValue(f->m_type, f->m_size, v);
    // Taken before the write, since afterwards the same position may hold another record.
    const TBookmark current = recIndex != m_pos && m_pos >= 0 ? RowBookmark(m_pos) : -1;
    const int newPos = WriteValue(recIndex, f->m_dataIndex, c);
    m_calcPos = -2;
    if (recIndex == m_pos) {
        // The changed row may have been re-sorted, and the cursor goes with it.
        if (newPos != m_pos) SetCursorPos(newPos >= 0 ? newPos : m_pos);
    } else if (current >= 0 && RowBookmark(m_pos) != current) {
        // Another row moved past the cursor: follow the cursor's record.
        const int p = BookmarkPos(current);
        SetCursorPos(p >= 0 ? p : m_pos);
    }
    if (m_disableCount > 0) m_pendingChange = true;
    else if (!m_observers.empty()) Notify(deDataSetChange);
    return newPos;
}

Variant TDataSet::ValueAt(int recIndex, const TField* f) {
    if (!Active() || recIndex < 0 || recIndex >= ViewCount()) return Variant::Null();
    // The row under the cursor shows the unsaved input, as the fields themselves do.
    if (recIndex == m_pos && (m_state == dsEdit || m_state == dsInsert)) return GetFieldValue(f);
    if (f->m_kind == fkData) return ReadValue(recIndex, f->m_dataIndex);
    int saved = m_readPos;
    // Calculated fields have no stored column, so GetFieldValue is pointed at the row for the
    // length of one read. The old value is put back even on an exception, or later reads would
    // stay on that row.
    m_readPos = recIndex;
    Variant r;
    try {
        r = GetFieldValue(f);
    } catch (...) {
        m_readPos = saved;
        throw;
    }
    m_readPos = saved;
    return r;
}

// ---------------------------------------------------------------- search

bool TDataSet::EqualsKey(const Variant& v, const Variant& key, TLocateOptions opts) const {
    // A null key finds null values and nothing else, so even a partial search with an empty key
    // does not match all rows.
    if (key.IsEmptyOrNull()) return v.IsEmptyOrNull();
    if (v.IsEmptyOrNull()) return false;
    if (v.IsText() || key.IsText()) {
        if (v.IsText()) {
            QString a = v.ToString(), b = key.ToString();
            Qt::CaseSensitivity cs = (opts & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            // The options act on text values alone: with both set, "асп" finds "Аспирин". Other
            // values go to SameValue, where a failed conversion counts as unequal.
            return (opts & loPartialKey) ? a.startsWith(b, cs) : a.compare(b, cs) == 0;
        }
    }
    try {
        return v.SameValue(key);
    } catch (const Exception&) {
        return false;
    }
}

// Moves to the first matching row and returns true; with no match the cursor stays. Keys are
// converted to the field types once, FindRow is asked, and if it answers -2 the view is scanned
// row by row. A pending edit is posted or cancelled before the search, whatever its outcome.
bool TDataSet::Locate(const QString& keyFields, const Variant& keyValues, TLocateOptions options) {
    CheckActive();
    CheckBrowseMode();
    // Repeated searches on the same fields resolve the names once.
    if (keyFields != m_locateNames || int(m_locateFields.size()) == 0 || m_locateFieldCount != FieldCount()) {
        std::vector<TField*> resolved;
        for (auto& n : SplitFieldNames(keyFields)) resolved.push_back(FieldByName(n));
        // Stored only after all names are resolved, so an unknown name raises and leaves the
        // previous entry intact.
        m_locateFields = resolved;
        m_locateNames = keyFields;
        m_locateFieldCount = FieldCount();
    }
    const std::vector<TField*>& fs = m_locateFields;
    std::vector<Variant> keys;
    if (keyValues.IsArray()) {
        for (int i = keyValues.LowBound(); i <= keyValues.HighBound(); ++i) keys.push_back(keyValues.At(i));
    } else {
        keys.push_back(keyValues);
    }
    // A single value counts as one key, and an array must have one element per field.
    if (keys.size() != fs.size()) throw EDatabaseError(QStringLiteral("Количество ключевых значений не совпадает с количеством полей"));
    int found = -2;
    bool allData = std::all_of(fs.begin(), fs.end(), [](TField* f) { return f->m_kind == fkData; });
    if (allData) {
        std::vector<int> di;
        std::vector<Variant> ck;
        bool ok = true;
        for (size_t i = 0; i < fs.size(); ++i) {
            di.push_back(fs[i]->m_dataIndex);
            try {
                // Nulls and partial text keys go in as given. Others are converted with size 0:
                // cut to a field of 5, the key "ABCDEFG" would become "ABCDE" and find a wrong
                // row.
                ck.push_back(keys[i].IsEmptyOrNull() || ((options & loPartialKey) && ValueClassOf(fs[i]->m_type) == TValueClass::Text)
                                 ? keys[i]
                                 : CoerceValue(fs[i]->m_type, 0, keys[i]));
            } catch (const Exception&) {
                ok = false;  // a key that cannot be the field's value finds nothing
            }
        }
        if (!ok) return false;
        found = FindRow(di, ck, options);
        // The scan below goes on with the converted keys, so values of the same kind are compared
        // in each row.
        if (found == -2) keys = ck;
    }
    if (found == -2) {
        found = -1;
        int n = ViewCount();
        for (int p = 0; p < n && found < 0; ++p) {
            bool all = true;
            // ValueAt also works for look-up and calculated fields, which is why a search that
            // includes one of them is done by this scan.
            for (size_t i = 0; i < fs.size() && all; ++i) all = EqualsKey(ValueAt(p, fs[i]), keys[i], options);
            if (all) found = p;
        }
    }
    if (found < 0) return false;
    DoScroll(found);
    m_eof = m_bof = false;
    return true;
}

// Finds a row and reads from it, then puts the cursor and its flags back, with the scroll handlers
// taken off and the controls disabled for the duration. One result field gives its value, several
// an array, and no match gives null.
Variant TDataSet::Lookup(const QString& keyFields, const Variant& keyValues, const QString& resultFields) {
    CheckActive();
    TBookmark saved = GetBookmark();
    int savedPos = m_pos;
    bool eof = m_eof, bof = m_bof;
    // The look-up's own moves are not news; what was pending before it stays pending.
    const bool pendingBefore = m_pendingChange;
    TDataSetNotifyEvent before = BeforeScroll, after = AfterScroll;
    BeforeScroll = nullptr;
    AfterScroll = nullptr;
    DisableControls();
    Variant result = Variant::Null();
    try {
        if (Locate(keyFields, keyValues, 0)) {
            QStringList rs = SplitFieldNames(resultFields);
            if (rs.size() == 1) result = FieldByName(rs[0])->Value();
            else {
                std::vector<Variant> parts;
                for (auto& r : rs) parts.push_back(FieldByName(r)->Value());
                result = Variant::ArrayOf(parts);
            }
        }
    } catch (...) {
        BeforeScroll = before;
        AfterScroll = after;
        m_pos = savedPos;
        m_pendingChange = pendingBefore;
        EnableControls();
        throw;
    }
    (void)saved;
    m_pos = savedPos;
    m_eof = eof;
    m_bof = bof;
    // The cached calculated values may be those of the row found, so they must not be taken for
    // the cursor's row.
    m_calcPos = -2;
    BeforeScroll = before;
    AfterScroll = after;
    // Must come before EnableControls, which would otherwise report the search's own moves to the
    // observers.
    m_pendingChange = pendingBefore;
    EnableControls();
    return result;
}

// ---------------------------------------------------------------- filter

namespace {
// Gives a compiled filter the cells of one row, fetched when the expression asks for a column.
// Money and date-times are compared as floating numbers, and null becomes an empty filter value.
class VariantFilterRow : public TFilterRow {
public:
    VariantFilterRow(const TDataSet* ds, std::function<Variant(int)> get) : m_get(std::move(get)) {}
    TFilterValue Get(int col) const override {
        Variant v = m_get(col);
        switch (v.Type()) {
        case VarType::Empty: case VarType::Null: return {};
        case VarType::Boolean: return TFilterValue::FromBool(v.ToBool());
        case VarType::Integer: case VarType::Int64: return TFilterValue::FromInt(v.ToInt64());
        case VarType::Double: case VarType::Currency: case VarType::DateTime: return TFilterValue::FromFloat(v.ToDouble());
        default: return TFilterValue::FromStr(v.ToString());
        }
    }

private:
    std::function<Variant(int)> m_get;
};
}  // namespace

// Both filters must agree. A row that the expression refuses does not reach the OnFilterRecord
// handler.
bool TDataSet::RowPassesFilter(int pos) {
    if (m_filterExpr) {
        VariantFilterRow row(this, [this, pos](int col) { return ReadValue(pos, col); });
        if (!m_filterExpr->Matches(row)) return false;
    }
    return CallFilterRecord(pos);
}

bool TDataSet::CallFilterRecord(int pos) {
    if (OnFilterRecord) {
        int saved = m_readPos;
        // Lets the handler read the candidate row through the ordinary fields while the cursor
        // stays where it is. A handler that sets nothing accepts the row.
        m_readPos = pos;
        bool accept = true;
        try {
            OnFilterRecord(*this, accept);
        } catch (...) {
            m_readPos = saved;
            throw;
        }
        m_readPos = saved;
        // Calculated fields read by the handler were computed for this row, so the cache is
        // dropped.
        m_calcPos = -2;
        return accept;
    }
    return true;
}

// The text is compiled before anything is stored, so a faulty one raises and leaves the old filter
// in force. With no fields yet, only the text is kept, and Open compiles it. Blank text removes
// the expression.
void TDataSet::SetFilter(const QString& text) {
    std::unique_ptr<TFilterExpr> e;
    if (!text.trimmed().isEmpty() && !m_fields.empty()) {
        InitDataIndexes();
        e = TFilterExpr::Compile(
            text,
            [this](const QString& name, bool& isDate) {
                TField* f = FindField(name);
                // Only data fields have a column that the expression can read by number; -1 marks
                // the name as unusable, as for an unknown one.
                if (!f || f->m_kind != fkData) return -1;
                isDate = IsDateTimeType(f->m_type);
                return f->m_dataIndex;
            },
            m_filterOptions);
    }
    m_filterText = text;
    m_filterExpr = std::move(e);
    if (m_filtered) Refilter();
}
void TDataSet::SetFiltered(bool f) {
    if (f == m_filtered) return;
    m_filtered = f;
    Refilter();
}
void TDataSet::SetFilterOptions(TFilterOptions o) {
    if (o == m_filterOptions) return;
    m_filterOptions = o;
    // The options are built into the compiled expression, so the text has to be compiled again.
    if (!m_filterText.isEmpty()) SetFilter(m_filterText);
}
// On a closed dataset nothing is done, as Open builds the view itself. An edit is settled before
// the rebuild while its row position still holds, and the cursor then starts at the first row.
void TDataSet::Refilter() {
    if (!Active()) return;
    CheckBrowseMode();
    RebuildView();
    SetCursorPos(0);
    Notify(deDataSetChange);
}

// ---------------------------------------------------------------- observers

void TDataSet::DisableControls() { ++m_disableCount; }
void TDataSet::EnableControls() { EnableControlsAfterAppend(-1); }
// Ends one level of DisableControls. Events held back are merged into one when the last level
// ends: after two disables and a hundred posts, the first enable sends nothing and the second a
// single event. Before is the row count ahead of a bulk append, or -1; where appended rows come
// last, observers then learn the first new position instead of a general change. A changed layout
// outranks both.
void TDataSet::EnableControlsAfterAppend(int Before) {
    if (m_disableCount > 0 && --m_disableCount == 0 && m_pendingChange) {
        const bool layout = m_pendingLayout;
        // Cleared before notifying, so that a change made by an observer in response can be
        // recorded anew.
        m_pendingChange = false;
        m_pendingLayout = false;
        if (layout) {
            // Fields redefined while the controls were off: the controls rebuild their columns.
            Notify(deLayoutChange);
        } else if (Before >= 0 && AppendsGoLast() && RecordCount() >= Before) {
            Notify(deRowsAppended, Before);
        } else {
            Notify(deDataSetChange);
        }
    }
}
void TDataSet::AddObserver(TDataSetObserver* o) {
    if (std::find(m_observers.begin(), m_observers.end(), o) == m_observers.end()) m_observers.push_back(o);
}
void TDataSet::RemoveObserver(TDataSetObserver* o) {
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), o), m_observers.end());
}
// While controls are disabled, only the fact of a change is kept, plus whether the layout was
// affected; the kind of event and its info are dropped. The info is a position for scrolling, a
// field index for a field change and the first new row for an append.
void TDataSet::Notify(TDataEvent e, int64_t info) {
    if (m_disableCount > 0) {
        m_pendingChange = true;
        if (e == deLayoutChange) m_pendingLayout = true;
        return;
    }
    // Observers may add or remove themselves while being called, which would invalidate a loop
    // over the list itself.
    auto copy = m_observers;
    for (auto* o : copy) o->DataSetEvent(this, e, info);
}
