/*
 * Colours script and form text in a QScintilla editor by two different routes. The Visual Basic
 * lexer picks the editor's built-in "vb" lexer, hands it a word list and supplies colours and
 * fonts, so the scanning itself happens inside the editor component. The form-text lexer scans for
 * itself: styleText reads the requested range from the editor, cuts it into runs and sets a style
 * number on each. Both answer the editor's questions about descriptions, colours and fonts by
 * those style numbers, and share one small palette.
 */
#include "admin/ScriptLexers.h"

#include <Qsci/qsciscintilla.h>

#include <QSet>

#include <cctype>

namespace {
const QColor kKeyword(0, 0, 128);
const QColor kComment(0, 128, 0);
const QColor kString(0, 0, 255);
const QColor kNumber(128, 0, 128);
const QColor kOperator(128, 0, 0);
}  // namespace

// ---- VB

TVBLexer::TVBLexer(QObject* Parent) : QsciLexer(Parent) {}

// Sets other than 1 return null, which tells QScintilla that there are no words. Adjacent literals
// are joined by the compiler, so each piece but the last must keep its trailing space, or two
// words would fuse into one.
const char* TVBLexer::keywords(int Set) const
{
    // The editor's VB lexer compares lower-cased words.
    if (Set == 1)
        return "addressof alias and as attribute base begin binary boolean byref byte byval call case cbool cbyte "
               "ccur cdate cdbl cint class clng compare const csng cstr currency cvar date debug declare dim do "
               "double each else elseif empty end enum eqv erase error event execute exit explicit false for "
               "friend function get global gosub goto if imp implements in integer is let lib like long loop lset "
               "me mod new next not nothing null object on option optional or paramarray preserve print private "
               "property public raiseevent randomize redim rem resume return rset select set single static step "
               "stop string sub then to true type typeof until variant wend while with withevents xor";
    return nullptr;
}

// QScintilla takes an empty description as "no such style" and skips that number when it applies
// colours and fonts, so a style added to the enum needs an entry here as well.
QString TVBLexer::description(int Style) const
{
    switch (Style) {
    case Default: return QStringLiteral("Default");
    case Comment: return QStringLiteral("Comment");
    case Number: return QStringLiteral("Number");
    case Keyword: return QStringLiteral("Keyword");
    case String: return QStringLiteral("String");
    case Preprocessor: return QStringLiteral("Preprocessor");
    case Operator: return QStringLiteral("Operator");
    case Identifier: return QStringLiteral("Identifier");
    case Date: return QStringLiteral("Date");
    case UnclosedString: return QStringLiteral("Unclosed string");
    default: return QString();
    }
}

QColor TVBLexer::defaultColor(int Style) const
{
    switch (Style) {
    case Comment: return kComment;
    case Number:
    case Date: return kNumber;
    case Keyword: return kKeyword;
    case String:
    case UnclosedString: return kString;
    case Preprocessor: return QColor(128, 128, 0);
    case Operator: return kOperator;
    default: return QsciLexer::defaultColor(Style);
    }
}

QFont TVBLexer::defaultFont(int Style) const
{
    // Starting from the base font keeps its family and size; just the weight or slant changes.
    QFont f = QsciLexer::defaultFont(Style);
    if (Style == Keyword) f.setBold(true);
    if (Style == Comment) f.setItalic(true);
    return f;
}

QColor TVBLexer::defaultPaper(int Style) const
{
    if (Style == UnclosedString) return QColor(255, 224, 224);
    return QsciLexer::defaultPaper(Style);
}

// ---- form text

TDfmLexer::TDfmLexer(QObject* Parent) : QsciLexerCustom(Parent) {}

QString TDfmLexer::description(int Style) const
{
    switch (Style) {
    case Default: return QStringLiteral("Default");
    case Keyword: return QStringLiteral("Keyword");
    case String: return QStringLiteral("String");
    case Number: return QStringLiteral("Number");
    case Identifier: return QStringLiteral("Identifier");
    case Symbol: return QStringLiteral("Symbol");
    case Binary: return QStringLiteral("Binary data");
    default: return QString();
    }
}

QColor TDfmLexer::defaultColor(int Style) const
{
    switch (Style) {
    case Keyword: return kKeyword;
    case String: return kString;
    case Number: return kNumber;
    case Symbol: return kOperator;
    case Binary: return QColor(128, 128, 128);
    default: return QsciLexerCustom::defaultColor(Style);
    }
}

QFont TDfmLexer::defaultFont(int Style) const
{
    QFont f = QsciLexerCustom::defaultFont(Style);
    if (Style == Keyword) f.setBold(true);
    return f;
}

// Start and End are byte positions with End excluded. Each pass of the loop takes at least one
// byte, so it ends, and the runs together cover the range exactly.
void TDfmLexer::styleText(int Start, int End)
{
    // The editor pointer is null until the lexer is attached to one.
    QsciScintilla* ed = editor();
    if (!ed || End <= Start) return;
    // Styling may start inside a binary block "{ ... }" that began above.
    bool inBinary = Start > 0 && ed->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, Start - 1) == Binary &&
                    ed->SendScintilla(QsciScintillaBase::SCI_GETCHARAT, Start - 1) != '}';
    // SCI_GETTEXTRANGE writes a terminating zero after the text, hence the extra byte: for
    // positions 10 to 15 the buffer is 6 bytes, then cut back to 5.
    QByteArray text(End - Start + 1, '\0');
    ed->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, Start, End, text.data());
    text.resize(End - Start);
    static const QSet<QByteArray> keywords{"object", "inherited", "inline", "end", "item", "true", "false"};
    startStyling(Start);
    const int n = text.size();
    // A dot counts as part of a word, so "Font.Name" is one identifier. The casts are needed
    // because the ctype functions are undefined for negative char values.
    auto isIdent = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
    int i = 0;
    while (i < n) {
        const char c = text[i];
        int j = i + 1;
        int style = Default;
        if (inBinary || c == '{') {
            style = Binary;
            // When the block began above there is no opening brace to step over, and the very
            // first byte may already be the closing one.
            j = inBinary ? i : i + 1;
            while (j < n && text[j] != '}') ++j;
            // Reaching the end without a closing brace leaves the block open; a later call finds
            // that out again from the style of the byte before its start.
            inBinary = j >= n;
            if (j < n) ++j;
        } else if (c == '\'') {
            style = String;
            // For 'a''b' the scan stops at index 2, sees the second quote at 3, goes on from 4,
            // and closes at 5, giving a run of 6 bytes. A line end stops an unclosed string.
            for (;;) {
                while (j < n && text[j] != '\'' && text[j] != '\n' && text[j] != '\r') ++j;
                if (j < n && text[j] == '\'') {
                    ++j;
                    if (j < n && text[j] == '\'') {  // a doubled quote stays inside
                        ++j;
                        continue;
                    }
                }
                break;
            }
        } else if (c == '#' && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            // Character codes take the string colour. The digits stop at the next "#", so #13#10
            // makes two runs of 3 bytes.
            style = String;
            while (j < n && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' ||
                   (c == '-' && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            // For -12 the minus is already counted in j, and two digits follow, so the run is 3
            // bytes long. Hex digits are accepted to cover values such as $FF.
            style = Number;
            while (j < n && (std::isxdigit(static_cast<unsigned char>(text[j])) || text[j] == '.')) ++j;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (j < n && isIdent(text[j])) ++j;
            style = keywords.contains(text.mid(i, j - i).toLower()) ? Keyword : Identifier;
        } else if (!std::isspace(static_cast<unsigned char>(c)) && !(static_cast<unsigned char>(c) & 0x80)) {
            // Bytes with the high bit set, as in non-ASCII UTF-8 text, are kept out of this
            // one-byte style and run together with blanks as Default.
            style = Symbol;
        } else {
            while (j < n && (std::isspace(static_cast<unsigned char>(text[j])) || (static_cast<unsigned char>(text[j]) & 0x80))) ++j;
        }
        // setStyling moves the editor's styling position on by the given length, so a gap or
        // overlap here would shift the colours of all the text after it.
        setStyling(j - i, style);
        i = j;
    }
}
