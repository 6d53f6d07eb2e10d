/*
 * Turns JSON text into a TJson tree and back, and reads typed members out of such a tree.
 * JsonParse runs nlohmann's SAX parser over a shared cursor; its events drive TBuilder, which
 * grows the tree and records an offset and message that JsonParse throws as EJsonError. Numbers
 * with a fraction, an exponent or too many digits for 64 bits, and -0, are stored as their own
 * text in a binary value tagged JsonNumberSubtype, so the writer repeats the same digits and
 * JsonCurrency works on decimals instead of a double. Writing measures the tree first, then
 * appends to one string.
 */
#include "core/Json.h"

#include <QDateTime>
#include <charconv>
#include <cstring>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// ---- reading ---------------------------------------------------------------------------------

// The reader's position: nlohmann's lexer takes characters through this
// iterator, and the builder looks at the shared cursor to name offsets.
struct TCursor {
    const char* p;
};
// The parser keeps its own copies of the iterator, so the position lives in the TCursor they all
// point to; that is how TBuilder can see how far the lexer has read. The end iterator has no
// cursor and compares by its fixed address.
struct TTrackingIterator {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TCursor* cursor = nullptr;  // nullptr: the end iterator
    const char* fixed = nullptr;

    reference operator*() const { return *cursor->p; }
    TTrackingIterator& operator++()
    {
        ++cursor->p;
        return *this;
    }
    TTrackingIterator operator++(int)
    {
        TTrackingIterator old = *this;
        ++cursor->p;
        return old;
    }
    const char* pos() const { return cursor ? cursor->p : fixed; }
    bool operator==(const TTrackingIterator& o) const { return pos() == o.pos(); }
    bool operator!=(const TTrackingIterator& o) const { return pos() != o.pos(); }
};

// Stores the text of a number as binary data under JsonNumberSubtype. The subtype is what kept()
// and the writer use to tell such a number from other binary data.
TJson keptNumber(std::string_view text)
{
    return TJson::binary(TJson::binary_t::container_type(text.begin(), text.end()), JsonNumberSubtype);
}

// Builds the value tree from the parser's events.
class TBuilder {
public:
    using number_integer_t = TJson::number_integer_t;
    using number_unsigned_t = TJson::number_unsigned_t;
    using number_float_t = TJson::number_float_t;
    using string_t = TJson::string_t;
    using binary_t = TJson::binary_t;

    TBuilder(const char* begin, const char* end, const TCursor& cursor) : m_begin(begin), m_end(end), m_cursor(cursor)
    {
    }

    // Holds the finished tree only after a successful parse; after a failure it may contain a
    // partly built one, and JsonParse then throws without using it.
    TJson Root;
    QString Error;
    int64_t ErrorOffset = -1;

    bool null()
    {
        place(TJson(nullptr));
        return true;
    }
    bool boolean(bool v)
    {
        place(TJson(v));
        return true;
    }
    bool number_integer(number_integer_t v)
    {
        // The parser reports "-0" as the integer 0, which would lose the sign, so it is recognised
        // from the source text and kept as text.
        if (v == 0 && negativeZero())
            place(keptNumber("-0"));
        else
            place(TJson(v));
        return true;
    }
    bool number_unsigned(number_unsigned_t v)
    {
        place(TJson(v));
        return true;
    }
    // The double is ignored because it may have rounded the number. The lexer also comes here with
    // integers outside the 64-bit ranges, so 18446744073709551616 keeps all its digits.
    bool number_float(number_float_t, const string_t& text)
    {
        place(keptNumber(text));
        return true;
    }
    bool string(string_t& v)
    {
        place(TJson(std::move(v)));
        return true;
    }
    bool binary(binary_t&) { return false; }  // not in JSON texts
    bool start_object(std::size_t)
    {
        if (!enter())
            return false;
        TJson* v = place(TJson(TJson::value_t::object));
        // Objects side by side mostly have the same members: room for as
        // many as the last one had.
        if (m_lastObjectSize > 0)
            static_cast<std::vector<TJson::object_t::value_type>&>(v->get_ref<TJson::object_t&>())
                .reserve(std::min<std::size_t>(m_lastObjectSize, 64));
        // The pointer to the open container stays valid although it points into its parent's
        // vector: the parent gets no new element until this container is closed and its frame
        // popped.
        m_stack.push_back({v, nullptr});
        return true;
    }
    bool key(string_t& k)
    {
        Frame& f = m_stack.back();
        auto& members = f.value->get_ref<TJson::object_t&>();
        // Works on the underlying vector to append directly, without the linear key search that
        // the ordered map's own insertion makes.
        auto& list = static_cast<std::vector<TJson::object_t::value_type>&>(members);
        // A member given twice keeps the last value in the first place.
        std::size_t at = list.size();
        if (f.index) {
            auto it = f.index->find(k);
            if (it != f.index->end())
                at = it->second;
        } else {
            for (std::size_t i = 0; i < list.size(); ++i)
                if (list[i].first == k) {
                    at = i;
                    break;
                }
        }
        if (at < list.size()) {
            // The old value is dropped and place() fills the same slot, so {"a":1,"b":2,"a":3}
            // becomes a=3, b=2 in that order.
            m_member = &list[at].second;
            *m_member = nullptr;
            return true;
        }
        // Large objects get an index, so that a long object reads in linear time.
        if (!f.index && list.size() >= kIndexFrom) {
            // Built when a 17th distinct key arrives, from the 16 members already there. It stores
            // positions and not pointers, because the vector may move its elements when it grows.
            f.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
            for (std::size_t i = 0; i < list.size(); ++i)
                f.index->emplace(list[i].first, i);
        }
        // Must come before the append below, which moves the key's text out of k; list.size() is
        // the position the new member is about to take.
        if (f.index)
            f.index->emplace(k, list.size());
        list.emplace_back(std::move(k), nullptr);
        m_member = &list.back().second;
        return true;
    }
    bool end_object()
    {
        // The size has to be taken before the frame is popped. An empty object leaves 0, and the
        // next object then reserves nothing.
        m_lastObjectSize = m_stack.back().value->size();
        m_stack.pop_back();
        --m_depth;
        return true;
    }
    bool start_array(std::size_t)
    {
        if (!enter())
            return false;
        TJson* v = place(TJson(TJson::value_t::array));
        m_stack.push_back({v, nullptr});
        return true;
    }
    bool end_array()
    {
        m_stack.pop_back();
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&)
    {
        // position counts the characters read, the offending one included.
        const int64_t size = m_end - m_begin;
        const int64_t offset = position > 0 ? int64_t(position) - 1 : 0;
        // At the end of the text the lexer counts one more read. For "[1" the position is 3, the
        // offset 2 equals the size, and the text is reported as cut short instead of wrong at a
        // character.
        if (offset >= size) {
            Error = QStringLiteral("Текст JSON оборван (позиция %1)").arg(size);
            ErrorOffset = size;
        } else {
            Error = QStringLiteral("Ошибка в тексте JSON в позиции %1").arg(offset);
            ErrorOffset = offset;
        }
        // Returning false ends the parse; JsonParse then throws Error with ErrorOffset.
        return false;
    }

private:
    static constexpr std::size_t kIndexFrom = 16;
    // One open object or array. The index stays null for arrays and for objects of up to
    // kIndexFrom members, where key() scans the list instead.
    struct Frame {
        TJson* value;
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    };

    bool enter()
    {
        // Levels are counted before the container is created, so exactly JsonMaxDepth nested
        // levels are accepted. The parser does not call parse_error when an event returns false,
        // so the error has to be set here.
        if (++m_depth > JsonMaxDepth) {
            // The bracket just read opens the level too many.
            ErrorOffset = (m_cursor.p - m_begin) - 1;
            Error = QStringLiteral("Текст JSON вложен глубже %1 уровней (позиция %2)").arg(JsonMaxDepth).arg(ErrorOffset);
            return false;
        }
        return true;
    }
    // Puts a finished value or a new empty container where it belongs and returns its final
    // address: the root, the end of the innermost array, or the member slot that key() has just
    // prepared.
    TJson* place(TJson&& v)
    {
        if (m_stack.empty()) {
            Root = std::move(v);
            return &Root;
        }
        TJson* top = m_stack.back().value;
        if (top->is_array()) {
            auto& items = top->get_ref<TJson::array_t&>();
            items.push_back(std::move(v));
            return &items.back();
        }
        *m_member = std::move(v);
        return m_member;
    }
    // The integer just read was written "-0". The lexer has read one
    // character past the number unless the text ended with it.
    bool negativeZero() const
    {
        // In "[-0]" the lexer has already taken the "]", so e steps back to just after the 0. In a
        // bare "-0" the cursor stands at the end with a digit before it and must not step back. An
        // end position alone does not decide it, since a closing bracket can be the last character
        // too.
        const char* e = m_cursor.p;
        if (!(e == m_end && e > m_begin && e[-1] >= '0' && e[-1] <= '9'))
            --e;
        return e - m_begin >= 2 && e[-1] == '0' && e[-2] == '-';
    }

    const char* m_begin;
    const char* m_end;
    // A reference to JsonParse's local cursor, which therefore has to outlive the builder.
    const TCursor& m_cursor;
    std::vector<Frame> m_stack;
    // Slot for the value of the key last read. Nested objects overwrite it, which does no harm
    // because the parser reports a new key before the outer object's next value.
    TJson* m_member = nullptr;
    int m_depth = 0;
    std::size_t m_lastObjectSize = 0;
};

// ---- writing ---------------------------------------------------------------------------------

const char kHex[] = "0123456789abcdef";

// Writes a four-digit lower-case escape from the low 16 bits of u; code points from 0x10000 up
// have to be split into surrogates by the caller.
void appendU(std::string& out, uint32_t u)
{
    const char e[6] = {'\\', 'u', kHex[(u >> 12) & 15], kHex[(u >> 8) & 15], kHex[(u >> 4) & 15], kHex[u & 15]};
    out.append(e, 6);
}

// Length of the UTF-8 sequence at s (1..4) and its code point; 0 when invalid.
int decodeUtf8(const unsigned char* s, const unsigned char* end, uint32_t& cp)
{
    // Reads the first byte without a check, so s must be before end.
    const unsigned char c = s[0];
    int n;
    uint32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (end - s < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // The minimum for each length rejects overlong forms: C0 80 decodes to 0, below 0x80.
    // Surrogates and values above 0x10FFFF are not valid UTF-8 either.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

void writeString(std::string& out, const std::string& s, bool ascii)
{
    out.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        // A run that needs no escape is copied at once.
        const auto* run = p;
        // The run stops at 0x7F as well as at bytes of multi-byte sequences; 0x7F then passes
        // through decodeUtf8 as a single byte and is escaped only in ASCII mode.
        while (p < end && *p >= 0x20 && *p != '"' && *p != '\\' && *p < 0x7F)
            ++p;
        out.append(reinterpret_cast<const char*>(run), std::size_t(p - run));
        if (p == end)
            break;
        const unsigned char c = *p;
        switch (c) {
        case '"': out.append("\\\"", 2); ++p; continue;
        case '\\': out.append("\\\\", 2); ++p; continue;
        case '\n': out.append("\\n", 2); ++p; continue;
        case '\r': out.append("\\r", 2); ++p; continue;
        case '\t': out.append("\\t", 2); ++p; continue;
        case '\b': out.append("\\b", 2); ++p; continue;
        case '\f': out.append("\\f", 2); ++p; continue;
        default: break;
        }
        if (c < 0x20) {
            appendU(out, c);
            ++p;
            continue;
        }
        uint32_t cp = 0;
        const int n = decodeUtf8(p, end, cp);
        if (n == 0)
            throw EJsonError(QStringLiteral("Строка для JSON содержит неверную последовательность UTF-8 (байт %1)")
                                 .arg(qint64(p - reinterpret_cast<const unsigned char*>(s.data()))));
        if (!ascii) {
            out.append(reinterpret_cast<const char*>(p), std::size_t(n));
        } else if (cp < 0x10000) {
            appendU(out, cp);
        } else {
            cp -= 0x10000;
            appendU(out, 0xD800 + (cp >> 10));
            appendU(out, 0xDC00 + (cp & 0x3FF));
        }
        p += n;
    }
    out.push_back('"');
}

// The length of the text a value will be written as, or a little more: the
// writer reserves it at once, so that a long text is not copied again each
// time its buffer grows.
std::size_t measureString(const std::string& s, bool ascii)
{
    // Starts from the raw bytes and the two quotes, then adds the growth per byte. A control
    // character may take six bytes instead of one, hence 5. In ASCII mode a four-byte sequence
    // becomes 12 bytes; its lead byte adds 11 where 8 would do, and its continuation bytes add
    // nothing.
    std::size_t n = s.size() + 2;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            continue;
        if (c < 0x20)
            n += 5;
        else if (c == '"' || c == '\\')
            n += 1;
        else if (ascii && c >= 0xF0)
            n += 11;
        else if (ascii && c >= 0xC0)
            n += 5;
        else if (ascii && c == 0x7F)
            n += 5;
    }
    return n;
}

// Estimates by walking the tree as write() does, one recursion per nesting level. It does not
// validate: invalid UTF-8 or foreign binary data raises its error only when written.
std::size_t measure(const TJson& v, const TJsonWriteOptions& o, int level)
{
    switch (v.type()) {
    case TJson::value_t::string: return measureString(v.get_ref<const std::string&>(), o.EnsureAscii);
    case TJson::value_t::binary: return v.get_binary().size();
    case TJson::value_t::array:
    case TJson::value_t::object: {
        std::size_t n = 2;
        // Newline plus indentation of the items, counted for each item and once more for the
        // closing bracket, which is indented one level less. A negative Indent means no line
        // breaks and gives 0.
        const std::size_t line = o.Indent >= 0 ? 1 + std::size_t(level + 1) * std::size_t(o.Indent) : 0;
        if (v.is_array()) {
            for (const TJson& item : v.get_ref<const TJson::array_t&>())
                n += measure(item, o, level + 1) + o.ItemSeparator.size() + line;
        } else {
            for (const auto& [key, value] : v.get_ref<const TJson::object_t&>())
                n += measureString(key, o.EnsureAscii) + o.KeySeparator.size() + measure(value, o, level + 1)
                     + o.ItemSeparator.size() + line;
        }
        return n + line;
    }
    default: return 24;
    }
}

// Appends to the caller's string and keeps only references to it and to the options, so both must
// live as long as the writer.
class TWriter {
public:
    TWriter(std::string& out, const TJsonWriteOptions& o) : m_out(out), m_o(o) {}

    void run(const TJson& v)
    {
        m_out.reserve(m_out.size() + measure(v, m_o, 0));
        write(v, 0);
    }

private:
    void write(const TJson& v, int level)
    {
        switch (v.type()) {
        case TJson::value_t::null: m_out.append("null", 4); return;
        case TJson::value_t::boolean:
            if (v.get<bool>())
                m_out.append("true", 4);
            else
                m_out.append("false", 5);
            return;
        case TJson::value_t::number_integer: appendInt(v.get<int64_t>()); return;
        case TJson::value_t::number_unsigned: appendInt(v.get<uint64_t>()); return;
        // Floating-point values set directly by callers come here; JsonParse and JsonNumber keep
        // such numbers as text. dump() writes NaN and infinities as null.
        case TJson::value_t::number_float: m_out += v.dump(); return;
        case TJson::value_t::binary: {
            const auto& b = v.get_binary();
            // Only a kept number may be written, as its bare text without quotes. Other binary
            // data has no JSON form.
            if (!b.has_subtype() || b.subtype() != JsonNumberSubtype)
                throw EJsonError(QStringLiteral("Двоичные данные нельзя записать в JSON"));
            m_out.append(reinterpret_cast<const char*>(b.data()), b.size());
            return;
        }
        case TJson::value_t::string: writeString(m_out, v.get_ref<const std::string&>(), m_o.EnsureAscii); return;
        case TJson::value_t::array: {
            const auto& items = v.get_ref<const TJson::array_t&>();
            if (items.empty()) {
                m_out.append("[]", 2);
                return;
            }
            m_out.push_back('[');
            bool first = true;
            for (const TJson& item : items) {
                separate(first, level + 1);
                write(item, level + 1);
            }
            newLine(level);
            m_out.push_back(']');
            return;
        }
        case TJson::value_t::object: {
            const auto& members = v.get_ref<const TJson::object_t&>();
            if (members.empty()) {
                m_out.append("{}", 2);
                return;
            }
            m_out.push_back('{');
            bool first = true;
            for (const auto& [key, value] : members) {
                separate(first, level + 1);
                writeString(m_out, key, m_o.EnsureAscii);
                m_out += m_o.KeySeparator;
                write(value, level + 1);
            }
            newLine(level);
            m_out.push_back('}');
            return;
        }
        case TJson::value_t::discarded: throw EJsonError(QStringLiteral("Пустое значение JSON"));
        }
    }

    template <class T>
    void appendInt(T x)
    {
        // The longest 64-bit values, INT64_MIN with its sign and UINT64_MAX, take 20 characters,
        // so the conversion always fits and its error code needs no check.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, x);
        m_out.append(buf, std::size_t(r.ptr - buf));
    }
    // Goes before each item, not after it, so no separator follows the last one.
    void separate(bool& first, int level)
    {
        if (!first)
            m_out += m_o.ItemSeparator;
        first = false;
        newLine(level);
    }
    void newLine(int level)
    {
        if (m_o.Indent < 0)
            return;
        m_out.push_back('\n');
        m_out.append(std::size_t(level) * std::size_t(m_o.Indent), ' ');
    }

    std::string& m_out;
    const TJsonWriteOptions& m_o;
};

// ---- numbers as text --------------------------------------------------------------------------

// The parts of a JSON number: -?int(.frac)?([eE][+-]?exp)?; false when Text is not one.
struct TNumberParts {
    // The flags are only ever set to true by splitNumber, so it needs a freshly made structure.
    // The digit views point into the text that was split and are valid only as long as it is.
    bool negative = false;
    std::string_view intDigits, fracDigits;
    bool hasFrac = false, hasExp = false;
    bool expNegative = false;
    std::string_view expDigits;
};
bool splitNumber(std::string_view t, TNumberParts& n)
{
    std::size_t i = 0;
    auto digits = [&](std::string_view& out) {
        const std::size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
        out = t.substr(from, i - from);
        return i > from;
    };
    if (i < t.size() && t[i] == '-') {
        n.negative = true;
        ++i;
    }
    // Accepts "0" and "0.5" but not "01", "-" or ".5", as the JSON grammar demands.
    if (!digits(n.intDigits) || (n.intDigits.size() > 1 && n.intDigits[0] == '0'))
        return false;
    if (i < t.size() && t[i] == '.') {
        ++i;
        n.hasFrac = true;
        if (!digits(n.fracDigits))
            return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        n.hasExp = true;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            n.expNegative = t[i++] == '-';
        if (!digits(n.expDigits))
            return false;
    }
    // Anything left over, such as a trailing space, makes the text invalid.
    return i == t.size();
}

const TJson& member(const TJson& object, std::string_view name)
{
    if (!object.is_object())
        throw EJsonError(QStringLiteral("Ожидался объект JSON с полем \"%1\"").arg(QString::fromUtf8(name.data(), qsizetype(name.size()))));
    const auto& members = object.get_ref<const TJson::object_t&>();
    for (const auto& m : members)
        if (m.first == name) {
            // A null member counts as absent and gives the same error as a missing one; JsonHas
            // follows the same rule, so a true result from it means this lookup succeeds.
            if (m.second.is_null())
                break;
            return m.second;
        }
    throw EJsonError(QStringLiteral("В данных JSON нет поля \"%1\"").arg(QString::fromUtf8(name.data(), qsizetype(name.size()))));
}

// Being noreturn, it can end a function that returns a value, as in JsonInt64 and JsonDateTime.
[[noreturn]] void wrongKind(std::string_view name, const char* what)
{
    throw EJsonError(QStringLiteral("Поле JSON \"%1\" должно быть %2")
                         .arg(QString::fromUtf8(name.data(), qsizetype(name.size())), QString::fromUtf8(what)));
}

// Gives the text bytes of a kept number, or nullptr for any other value. The pointer refers into
// v.
const TJson::binary_t* kept(const TJson& v)
{
    if (!v.is_binary())
        return nullptr;
    const auto& b = v.get_binary();
    return b.has_subtype() && b.subtype() == JsonNumberSubtype ? &b : nullptr;
}

}  // namespace

// ---- public -----------------------------------------------------------------------------------

TJson JsonParse(std::string_view Text, int64_t MaxSize)
{
    // The limit counts bytes and is checked before any parsing; zero or a negative MaxSize means
    // no limit.
    if (MaxSize > 0 && int64_t(Text.size()) > MaxSize)
        throw EJsonError(QStringLiteral("Текст JSON длиннее допустимых %1 байт (позиция %1)").arg(MaxSize), MaxSize);
    TCursor cursor{Text.data()};
    const char* end = Text.data() + Text.size();
    TBuilder builder(Text.data(), end, cursor);
    TTrackingIterator first{&cursor, nullptr};
    TTrackingIterator last{nullptr, end};
    // The last two arguments make the parser reject text after the first value and comments.
    const bool ok = TJson::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, true, false);
    if (!ok) {
        if (builder.Error.isEmpty())
            throw EJsonError(QStringLiteral("Ошибка в тексте JSON"), -1);
        throw EJsonError(builder.Error, builder.ErrorOffset);
    }
    return std::move(builder.Root);
}

TJson JsonParse(const QByteArray& Text, int64_t MaxSize)
{
    return JsonParse(std::string_view(Text.constData(), std::size_t(Text.size())), MaxSize);
}

std::string JsonWrite(const TJson& Value, const TJsonWriteOptions& Options)
{
    std::string out;
    TWriter(out, Options).run(Value);
    return out;
}

QByteArray JsonWriteBytes(const TJson& Value, const TJsonWriteOptions& Options)
{
    const std::string s = JsonWrite(Value, Options);
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Tries int64_t first, then uint64_t, so 9223372036854775808 becomes unsigned and anything larger
// stays text. The parser reports non-negative integers as unsigned while this returns signed ones
// where they fit, so readers must handle both kinds.
TJson JsonNumber(std::string_view Text)
{
    TNumberParts n;
    if (!splitNumber(Text, n))
        throw EJsonError(QStringLiteral("\"%1\" не является числом JSON").arg(QString::fromUtf8(Text.data(), qsizetype(Text.size()))));
    if (!n.hasFrac && !n.hasExp && Text != "-0") {
        int64_t i = 0;
        if (std::from_chars(Text.data(), Text.data() + Text.size(), i).ec == std::errc())
            return TJson(i);
        uint64_t u = 0;
        if (!n.negative && std::from_chars(Text.data(), Text.data() + Text.size(), u).ec == std::errc())
            return TJson(u);
    }
    return keptNumber(Text);
}

// Works on the raw count of ten-thousandths, never on a double. Raw -1234500 gives "-123" and a
// fraction of 4500, which is trimmed to -123.45; raw 50000 has no fraction and becomes the integer
// 5.
TJson JsonNumber(Currency Value)
{
    const int64_t raw = Value.Raw();
    // |raw| without overflow at the lowest value.
    const uint64_t mag = raw < 0 ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
    std::string text = raw < 0 ? "-" : "";
    text += std::to_string(mag / 10000);
    uint64_t frac = mag % 10000;
    if (frac == 0)
        return JsonNumber(text);
    std::string f = std::to_string(frac);
    // Restores leading zeros: a fraction of 50 is "0050" and, once trimmed, "005". The trimming
    // loop ends because a zero fraction has already returned above.
    f.insert(0, 4 - f.size(), '0');
    while (f.back() == '0')
        f.pop_back();
    return keptNumber(text + "." + f);
}

bool JsonIsNumber(const TJson& Value)
{
    return Value.is_number() || kept(Value) != nullptr;
}

// Decides by the written form, not by the value: a kept "1.0" or "1e3" is not an integer, while a
// kept integer too large for 64 bits is.
bool JsonIsInteger(const TJson& Value)
{
    if (Value.is_number_integer())
        return true;
    const auto* b = kept(Value);
    if (!b)
        return false;
    for (uint8_t c : *b)
        if (c == '.' || c == 'e' || c == 'E')
            return false;
    return true;
}

// Returns an empty string for a value that is not a number, without throwing.
std::string JsonNumberText(const TJson& Value)
{
    if (const auto* b = kept(Value))
        return std::string(b->begin(), b->end());
    if (Value.is_number())
        return JsonWrite(Value);
    return {};
}

bool JsonHas(const TJson& Object, std::string_view Member)
{
    if (!Object.is_object())
        return false;
    for (const auto& m : Object.get_ref<const TJson::object_t&>())
        if (m.first == Member)
            return !m.second.is_null();
    return false;
}

QString JsonToQString(const TJson& Value)
{
    // get_ref throws nlohmann's own type error, not EJsonError, when the value is not a string, so
    // callers here check the kind first.
    const auto& s = Value.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString JsonText(const TJson& Object, std::string_view Member)
{
    const TJson& v = member(Object, Member);
    if (!v.is_string())
        wrongKind(Member, "строкой");
    return JsonToQString(v);
}

int64_t JsonInt64(const TJson& Object, std::string_view Member)
{
    const TJson& v = member(Object, Member);
    // Has to be tested first, because is_number_integer() is also true for unsigned values. One
    // above INT64_MAX falls through to the range error below.
    if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() <= uint64_t(INT64_MAX))
            return int64_t(v.get<uint64_t>());
    } else if (v.is_number_integer()) {
        return v.get<int64_t>();
    }
    if (JsonIsInteger(v))
        throw EJsonError(QStringLiteral("Число в поле JSON \"%1\" не помещается в 64 бита: %2")
                             .arg(QString::fromUtf8(Member.data(), qsizetype(Member.size())),
                                  QString::fromStdString(JsonNumberText(v))));
    wrongKind(Member, "целым числом");
}

Currency JsonCurrency(const TJson& Object, std::string_view Member)
{
    const TJson& v = member(Object, Member);
    if (!JsonIsNumber(v))
        wrongKind(Member, "числом");
    // Only a value already held as a double takes this path; the other numbers are converted
    // exactly from their decimal digits.
    if (v.is_number_float())
        return Currency::FromDouble(v.get<double>());
    const std::string text = JsonNumberText(v);
    TNumberParts n;
    // The result is not checked: this relies on number texts being well formed, as the parser and
    // JsonNumber make them. The parts point into text, which must stay alive and unchanged.
    splitNumber(text, n);
    auto overflow = [&]() -> EJsonError {
        return EJsonError(QStringLiteral("Сумма в поле JSON \"%1\" слишком велика: %2")
                              .arg(QString::fromUtf8(Member.data(), qsizetype(Member.size())), QString::fromStdString(text)));
    };
    // The digits as one integer with the decimal point moved by the exponent
    // and four places for the ten-thousandths.
    std::string digits(n.intDigits);
    digits += n.fracDigits;
    // For 12.345 the digits are 12345 and exp is 1, giving raw 123450. For 1.5e2 the digits are 15
    // and exp is -1 + 4 + 2 = 5, giving raw 1500000.
    int64_t exp = -int64_t(n.fracDigits.size()) + 4;
    if (n.hasExp) {
        int64_t e = 0;
        for (char c : n.expDigits) {
            e = e * 10 + (c - '0');
            // Stops before a long exponent can overflow e, which never gets beyond 1000009.
            if (e > 100000)
                break;
        }
        exp += n.expNegative ? -e : e;
    }
    const std::size_t first = digits.find_first_not_of('0');
    // Zero returns before the exponent is applied, so 0e99 is zero and not an overflow.
    if (first == std::string::npos)
        return Currency();
    digits.erase(0, first);
    if (exp > 0) {
        // INT64_MAX has 19 digits, so more than 20 can never fit. The check comes before the
        // append to keep a large exponent from creating a huge string.
        if (int64_t(digits.size()) + exp > 20)
            throw overflow();
        digits.append(std::size_t(exp), '0');
        exp = 0;
    }
    // Digits dropped by a negative exponent decide the rounding (half to even).
    std::string whole = digits, dropped;
    if (exp < 0) {
        const std::size_t drop = std::size_t(-exp);
        if (drop >= whole.size()) {
            // Pads with zeros so that dropped[0] is the first place after the cut. For 0.000009
            // the digits are 9 and two places go, giving "09", which is correctly less than half.
            dropped = std::string(drop - whole.size(), '0') + whole;
            whole.clear();
        } else {
            dropped = whole.substr(whole.size() - drop);
            whole.erase(whole.size() - drop);
        }
    }
    if (whole.size() > 20)
        throw overflow();
    unsigned __int128 mag = 0;
    for (char c : whole)
        mag = mag * 10 + unsigned(c - '0');
    if (!dropped.empty()) {
        const bool aboveHalf = dropped[0] > '5' || (dropped[0] == '5' && dropped.find_first_not_of('0', 1) != std::string::npos);
        const bool half = dropped[0] == '5' && !aboveHalf;
        // An exact half goes to the even neighbour: 0.00015 has whole 1 and dropped 5 and rounds
        // up to raw 2, and 0.00025 has whole 2 and stays at raw 2.
        if (aboveHalf || (half && (mag & 1)))
            ++mag;
    }
    const unsigned __int128 limit = n.negative ? (unsigned __int128)(INT64_MAX) + 1 : (unsigned __int128)(INT64_MAX);
    if (mag > limit)
        throw overflow();
    // The negative range reaches one further than the positive, so the sign is applied in 128
    // bits, where negating the magnitude of INT64_MIN does not overflow.
    const int64_t raw = n.negative ? int64_t(-(__int128)mag) : int64_t(mag);
    return Currency::FromRaw(raw);
}

TDateTime JsonDateTime(const TJson& Object, std::string_view Member)
{
    const TJson& v = member(Object, Member);
    if (!v.is_string())
        wrongKind(Member, "датой и временем ISO 8601");
    const QString text = JsonToQString(v);
    // Ten characters is the length of a date without a time. An invalid date or time in either
    // branch falls through to the error at the end.
    if (text.size() == 10) {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (d.isValid())
            return QDateToDateTime(d);
    } else {
        QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (dt.isValid()) {
            // A text with Z or an offset is converted to local time; one without either is already
            // taken as local and stays as written.
            if (dt.timeSpec() != Qt::LocalTime)
                dt = dt.toLocalTime();
            return QDateTimeToDateTime(dt);
        }
    }
    wrongKind(Member, "датой и временем ISO 8601");
}
