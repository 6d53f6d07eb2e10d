#pragma once
// JSON of the state services, the till, the HTTP server and scripts: values
// are nlohmann's ordered_json (TJson), so members keep the order in which
// they were read or added.
//
// Numbers keep their text. The reader keeps an integer that fits 64 bits as
// an integer (number_integer, or number_unsigned above the int64 range);
// every other number - one with a fraction or an exponent ("12.50", "1e3"),
// an integer beyond 64 bits, "-0" - is kept as the text it was written with,
// held in a binary value of subtype JsonNumberSubtype (see JsonIsNumber and
// JsonNumberText; nlohmann's own is_number() does not see these). The writer
// writes a kept number from its text, so a document read and written back
// keeps every number as it was. A double put into a value by hand is written
// in its shortest form.
//
// Reading fails with EJsonError (one Russian message with the byte offset)
// on a text that is not JSON, is cut short, nests deeper than 512 levels or
// is longer than the caller's limit. A member given twice keeps the last
// value, in the place of the first.
#include "core/Currency.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

using TJson = nlohmann::ordered_json;

class EJsonError : public Exception {
public:
    explicit EJsonError(QString message, int64_t offset = -1) : Exception(std::move(message)), m_offset(offset) {}
    QString ClassName() const override { return QStringLiteral("EJsonError"); }
    Exception* Clone() const override { return new EJsonError(*this); }
    [[noreturn]] void Raise() const override { throw *this; }
    // The byte offset in the text read (-1 for errors of a value, not of a text).
    int64_t Offset() const { return m_offset; }

private:
    int64_t m_offset;
};

// The deepest nesting of arrays and objects a text may have.
constexpr int JsonMaxDepth = 512;
// The binary subtype that marks a number kept as text.
constexpr std::uint64_t JsonNumberSubtype = 0x4E554D;  // "NUM"

// Reads a JSON text (UTF-8, a byte-order mark allowed). MaxSize > 0: a
// longer text is refused before it is read.
TJson JsonParse(std::string_view Text, int64_t MaxSize = 0);
TJson JsonParse(const QByteArray& Text, int64_t MaxSize = 0);

// How the writer lays the text out. The defaults give the compact form;
// {", ", ": ", -1, true} is what Python's json.dumps writes by default, and
// Indent n what it writes with indent=n (items separated by "," and a new
// line, ": " after keys).
struct TJsonWriteOptions {
    std::string ItemSeparator = ",";
    std::string KeySeparator = ":";
    int Indent = -1;           // >= 0: one member or item a line, indented that many spaces a level
    bool EnsureAscii = false;  // characters beyond ASCII (and DEL) as \uXXXX escapes
    static TJsonWriteOptions Python() { return {", ", ": ", -1, true}; }
    static TJsonWriteOptions Pretty(int Indent = 2) { return {",", ": ", Indent, false}; }
};
std::string JsonWrite(const TJson& Value, const TJsonWriteOptions& Options = {});
QByteArray JsonWriteBytes(const TJson& Value, const TJsonWriteOptions& Options = {});

// ---- numbers
// A number kept as its text; EJsonError when Text is not a JSON number.
// Integers that fit 64 bits become plain integers.
TJson JsonNumber(std::string_view Text);
// Money with the decimals it needs, "12.5" for 12.5, "3" for 3.
TJson JsonNumber(Currency Value);
// An integer, a double or a number kept as text.
bool JsonIsNumber(const TJson& Value);
// A number without a fraction or an exponent (a 64-bit one or a longer one kept as text).
bool JsonIsInteger(const TJson& Value);
// The text of a number as it will be written ("" for what is not a number).
std::string JsonNumberText(const TJson& Value);

// ---- members of an object
// Each raises EJsonError naming the member when it is missing (or null) or
// of the wrong kind.
// Present and not null.
bool JsonHas(const TJson& Object, std::string_view Member);
// A string.
QString JsonText(const TJson& Object, std::string_view Member);
// An integer within 64 bits (a number without fraction or exponent).
int64_t JsonInt64(const TJson& Object, std::string_view Member);
// A number, exact to a ten-thousandth (more decimals are rounded half to even).
Currency JsonCurrency(const TJson& Object, std::string_view Member);
// An ISO 8601 string: a date ("2024-05-01"), or a date and time with an
// optional fraction and zone ("2024-05-01T10:20:30.5+03:00", "...Z"); a time
// with a zone is converted to local time.
TDateTime JsonDateTime(const TJson& Object, std::string_view Member);
// A string value as text (UTF-8).
QString JsonToQString(const TJson& Value);
