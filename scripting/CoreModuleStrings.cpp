// Scripts' text toolkit from the core library: amounts in words, tolerant
// parsers, delimited text, padding, encodings, e-mail addresses and the
// password cipher (category "Strings /Kelmor"; the hash, MinMoreThan,
// FirstMoreThan and StreamToString "Mathematical /Kelmor", the counters of
// busy processes, alerts and wait windows "Dialogs /Kelmor", the fixed date
// formats and case helpers "DateTime /Kelmor", barcode clean-up
// "Barcodes /Kelmor").
#include "core/AnsiCodec.h"
#include "core/Busy.h"
#include "core/EMail.h"
#include "core/Ean13.h"
#include "core/Encoding.h"
#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "core/Parsers.h"
#include "core/PasswordCipher.h"
#include "core/RussianText.h"
#include "core/StrUtils.h"
#include "core/StringList.h"
#include "core/VarUtils.h"
#include "core/Wait.h"
#include "core/TextScan.h"
#include "core/MathUtils.h"
#include "scripting/CoreModules.h"
#include "scripting/CoreModulesTable.h"
#include "scripting/SynapseModule.h"
#include <QIODevice>
#include <algorithm>

namespace {

using H = TfsMethodHelper;

// A char parameter: the first character of the argument's text, #0 for none.
QChar CharArg(H& h, int i, QChar missing = QChar(0))
{
    // Two kinds of none are kept apart: an argument that was not passed gives Missing, while a
    // passed but empty text gives #0. Thus StrCenter called without C pads with spaces, because it
    // names a space as Missing.
    if (i >= h.Count()) return missing;
    const QString s = CoreStr(h, i);
    return s.isEmpty() ? QChar(0) : s.at(0);
}
// The number of arguments passed decides, not the value, so an explicit 0 is kept and not replaced
// by the default.
int IntArg(H& h, int i, int missing) { return i < h.Count() ? CoreArg(h, i).ToInt() : missing; }
// The default stands in only for an argument left out. A script that passes '' on purpose gets an
// empty text, even where the declared default is ';' or a line break.
QString StrArg(H& h, int i, const QString& missing) { return i < h.Count() ? CoreStr(h, i) : missing; }

// A stream parameter: a script object that holds a byte stream.
QIODevice* stringsStreamArg(H& h, int i)
{
    auto* s = dynamic_cast<IScriptStream*>(CoreArg(h, i).ToObject());
    if (!s || !s->Device()) throw EScriptError(QStringLiteral("Параметр %1 должен быть потоком (TStream)").arg(i + 1));
    return s->Device();
}

// For functions that cannot do their work without a list: nil or an object of another class raises
// a script error, so the result is never null. EMailAddressesDecode makes its own cast instead,
// because some of its lists may be left out.
TStrings* RequiredListArg(H& h, int i)
{
    auto* l = dynamic_cast<TStrings*>(CoreArg(h, i).ToObject());
    if (!l) throw EScriptError(QStringLiteral("Параметр %1 должен быть списком строк (TStrings)").arg(i + 1));
    return l;
}

// One body for the AddString and IncStr families. ToVar separates the procedures, which write the
// result back to their first parameter and return nothing, from the functions whose names end in
// F, which return it and leave the script's variable alone. The caller supplies the delimiter,
// either the script's third argument or a fixed one.
Variant AddStringWith(H& h, const QString& delimiter, bool toVar)
{
    // A copy, because AddString changes its first argument in place and the script's variable may
    // change only when ToVar asks for it.
    QString v = CoreStr(h, 0);
    AddString(v, CoreStr(h, 1), delimiter);
    if (toVar) {
        h.SetVParam(0, v);
        return Variant();
    }
    return v;
}

// S widened to Len with copies of C: Before of them in front, the rest after.
QString Widen(const QString& text, int len, QChar c, int before)
{
    // A text that is already long enough comes back whole; nothing is ever cut here. The same test
    // catches a Len of zero or below, so pad is positive from here on.
    if (text.size() >= len) return text;
    // Before must lie between 0 and pad, or one of the two fill lengths would be negative.
    // Example: "ab" widened to 6 has pad 4; with Before 1 it gets one character in front and three
    // after.
    const int pad = len - int(text.size());
    return QString(before, c) + text + QString(pad - before, c);
}

// Occurrences of Delimiter in Value plus one; 0 for a blank Value.
int GetStringCount(const QString& value, const QString& delimiter)
{
    // A text of nothing but spaces or line breaks counts as blank. Otherwise the untrimmed text is
    // counted and empty parts count too: "a;;b" with ";" has two delimiters and gives 3.
    if (value.trimmed().isEmpty()) return 0;
    // An empty delimiter is handled apart because QString::count finds an empty string at every
    // position. The whole value then counts as one part.
    return delimiter.isEmpty() ? 1 : int(value.count(delimiter)) + 1;
}

// The first group of text functions. A lambda reads its arguments by index and repeats the
// defaults of its declaration for arguments left out, so text and code have to be changed
// together. Entries without a lambda, such as AnsiPos, carry only a declaration and a description.
// ConversionString names the type ConversionTypes, so that type must be registered before this
// table.
const TCoreScriptTable& StringsTable1()
{
    static const TCoreScriptTable table(QStringLiteral("TcallmethodclassStringUtils"), QStringLiteral("Strings /Kelmor"), {
        {"function MoneyText(Value: double; OkPunct: boolean = true; OkDigits: boolean = true; OkNullKop: boolean = false; OkCurrText: boolean = true; Pol: integer = 1; Separator: string = '') :string",
         "Возвращает сумму прописью.",
         [](H& h) -> Variant {
             // Of the four flags only OkNullKop is false when left out. Pol goes through IntArg
             // because its default is 1, and a script must still be able to pass 0.
             return MoneyText(CoreArg(h, 0).ToDouble(), CoreBool(h, 1, true), CoreBool(h, 2, true), CoreBool(h, 3, false),
                              CoreBool(h, 4, true), IntArg(h, 5, 1), CoreStr(h, 6));
         }},
        {"function znFormatDateTime(Format :string; DT :TDateTime; NullValue :string = ''; DateSep :char = #0) :string;",
         "Форматировать дату/время с контролем нулевого значения",
         [](H& h) -> Variant { return znFormatDateTime(CoreStr(h, 0), CoreArg(h, 1).ToDateTime(), CoreStr(h, 2), CharArg(h, 3)); }},
        {"function IsDigit(Value: char): boolean", "char is Digit", [](H& h) -> Variant { return IsDigit(CharArg(h, 0)); }},
        {"function IsAlphaDigit(Value: char; OnlyAlpha: boolean = false; OnlyUpper: boolean = false): boolean", "Char is Alpha or digit",
         [](H& h) -> Variant { return IsAlphaDigit(CharArg(h, 0), CoreBool(h, 1, false), CoreBool(h, 2, false)); }},
        {"function ConversionString(const str: string; Conversion: ConversionTypes): string", "Конвертировать строку (ANSI<->OEM).",
         [](H& h) -> Variant { return ConversionString(CoreStr(h, 0), ConversionTypes(CoreArg(h, 1).ToInt())); }},
        // The UTF-8 bytes as a byte string: one ANSI character per byte.
        {"function AnsiToUtf8(const S: string): String", "Ansi -> Utf8",
         [](H& h) -> Variant { return AnsiToString(CoreStr(h, 0).toUtf8()); }},
        // The text's bytes in the ANSI code page, read as UTF-8.
        {"function Utf8ToAnsi(const S: string): String", "Utf8 -> Ansi",
         [](H& h) -> Variant { return QString::fromUtf8(StringToAnsi(CoreStr(h, 0))); }},
        {"function UTF8ToString(const Source: string):string", "Utf8 -> String - альтернативный способ",
         [](H& h) -> Variant { return UTF8ToString(CoreStr(h, 0)); }},
        {"function StringToUTF8(const Source: string):string", "String -> Utf8 - альтернативный способ",
         [](H& h) -> Variant { return StringToUTF8(CoreStr(h, 0)); }},
        {"function StringOfChar(ch :char; count :integer): string", "Создать строку из символов"},
        {"function GetWord(const Str: string; First: integer; SpaceChars: string = ' '#13#9; LeftTrim: boolean =true): string",
         "Взять слово из строки",
         [](H& h) -> Variant {
             // Held in a variable of its own because the position is handed back to the script
             // after the call.
             int first = CoreArg(h, 1).ToInt();
             // The default separators are the declared ' '#13#9: space, carriage return and tab.
             const QString w = GetWord(CoreStr(h, 0), first, StrArg(h, 2, QStringLiteral(" \r\t")), CoreBool(h, 3, true));
             // Has to follow the call to GetWord, since it returns the value First has after it.
             // This lets a script use one variable for the position from call to call.
             h.SetVParam(1, first);
             return w;
         }},
        {"function AnsiUpperCase(const Source: string): string", "Перевести строку в верхний регистр, с учетом локали."},
        {"function AnsiPos(const Substr, S: string): Integer", "Найти подстроку в строке, с учетом локали."},
        {"function AnsiLowerCase(const Source: string): string", "Перевести строку в нижний регистр, с учетом локали."},
        {"function IncludeTrailingPathDelimiter(Const S: String) :string", "Добавить разделитель \\ в конец строки",
         [](H& h) -> Variant { return IncludeTrailingPathDelimiter(CoreStr(h, 0)); }},
        {"function ExcludeTrailingPathDelimiter(Const S: String) :string", "Удалить разделитель \\ в конце строки",
         [](H& h) -> Variant {
             QString v = CoreStr(h, 0);
             // Takes off one separator at most, slash or backslash alike: "dir//" becomes "dir/".
             // An empty text ends with neither and passes through unchanged.
             if (v.endsWith(u'/') || v.endsWith(u'\\')) v.chop(1);
             return v;
         }},
        {"function TransToRusChars(const Value: string; toUpper :boolean): string", "Транслировать латиницу в кириллицу",
         [](H& h) -> Variant { return TransToRusChars(CoreStr(h, 0), CoreArg(h, 1).ToBool()); }},
        {"function TransToLatChars(const Value: string; toUpper: boolean): string", "Транслировать кириллицу в латиницу",
         [](H& h) -> Variant { return TransToLatChars(CoreStr(h, 0), CoreArg(h, 1).ToBool()); }},
        {"function Coalesce_String(const Value1: string;const Value2: string;const Value3: string='';const Value4: string='';const Value5: string='') :string",
         "Вернуть самое первую ненулевую строку",
         [](H& h) -> Variant {
             QStringList v;
             // Values 3 to 5 may be missing. CoreStr is asked for them all the same, as elsewhere
             // in these tables for parameters whose default is ''. The order is kept, since the
             // first text that is not empty wins.
             for (int i = 0; i < 5; ++i) v << CoreStr(h, i);
             return Coalesce_String(v);
         }},
        {"function QuotedStr(Mess: string) :string", "Взять строку в одинарные кавычки"},
        {"function QuotedString(Mess: string) :string", "Взять строку в одинарные кавычки",
         [](H& h) -> Variant { return QuotedStr(CoreStr(h, 0)); }},
        {"function StrToDateProtected(Value: string): TDateTime", "Защищенный от ошибок перевод строки в дату",
         [](H& h) -> Variant { return Variant::FromDateTime(StrToDateProtected(CoreStr(h, 0))); }},
        {"function StrToDateTimeProtected(Value: string): TDateTime", "Защищенный от ошибок перевод строки в дату-время",
         [](H& h) -> Variant { return Variant::FromDateTime(StrToDateTimeProtected(CoreStr(h, 0))); }},
        {"function StrToTimeProtected(Value: string): TDateTime", "Защищенный от ошибок перевод строки во время",
         [](H& h) -> Variant { return Variant::FromDateTime(StrToTimeProtected(CoreStr(h, 0))); }},
        {"function StrToFloatProtected(Value: string): double", "Защищенный от ошибок перевод строки в число с плавающей точкой",
         [](H& h) -> Variant { return StrToFloatProtected(CoreStr(h, 0)); }},
        {"function StrToIntProtected(Value: string): Integer", "Защищенный от ошибок перевод строки в целое",
         [](H& h) -> Variant { return StrToIntProtected(CoreStr(h, 0)); }},
        {"function StrToBoolProtected(Value: string): boolean", "Защищенный от ошибок перевод строки в булево значение",
         [](H& h) -> Variant { return StrToBoolProtected(CoreStr(h, 0)); }},
        {"function StrToInt64Protected(Value: string): Int64", "Защищенный от ошибок перевод строки в int64",
         [](H& h) -> Variant { return Variant::FromInt64(StrToInt64Protected(CoreStr(h, 0))); }},
        {"function StrCenter(const S: string; L: Integer; C: Char  = ' '): string", "Расширить строку до длины L и расположить по центру",
         [](H& h) -> Variant {
             // The text is read once into a variable because its length is needed for the split of
             // the padding as well as the text for Widen.
             const QString v = CoreStr(h, 0);
             const int len = CoreArg(h, 1).ToInt();
             // Half of the padding, rounded down, goes in front, so an odd character falls on the
             // right: "abc" to 8 gives (8 - 3) / 2 = 2 in front and 3 after. max() keeps the
             // number from going below zero when the text is longer than Len.
             return Widen(v, len, CharArg(h, 2, u' '), std::max(0, (len - int(v.size())) / 2));
         }},
        {"procedure StringToList(const Str: string; List: TStrings; const Separators: string = ';'; AddValues :boolean = false; TrimStrings :boolean = false)",
         "Разложить строку на строки с учетом сепаратора",
         [](H& h) -> Variant {
             // The list is checked while the arguments are gathered, so a wrong one raises its
             // error before StringToList touches anything. Both flags are false when left out.
             StringToList(CoreStr(h, 0), RequiredListArg(h, 1), StrArg(h, 2, QStringLiteral(";")), CoreBool(h, 3, false), CoreBool(h, 4, false));
             return Variant();
         }},
        {"function ListToString(List :TStrings; const Separator :string = ';'; QuoteWith: string = '') :string",
         "Собрать значения списка в строку с указанным разделителем",
         [](H& h) -> Variant { return ListToString(RequiredListArg(h, 0), StrArg(h, 1, QStringLiteral(";")), CoreStr(h, 2)); }},
        {"function ArrayToString(Arr :array of variant; const Delimiter :string = ';'; QuoteWith :string = '') :string",
         "Перевести вариантный массив в строку",
         [](H& h) -> Variant {
             std::vector<Variant> items;
             const Variant& a = CoreArg(h, 0);
             // Only an array of one dimension is taken apart; for anything else items stays empty.
             // The loop runs from LowBound because a variant array need not start at 0, and
             // HighBound is itself a valid index.
             if (a.IsArray() && a.DimCount() == 1)
                 for (int i = a.LowBound(); i <= a.HighBound(); ++i) items.push_back(a.At(i));
             // The separator is ';' only when left out, so an empty one joins the values directly.
             // QuoteWith is empty by default.
             return ArrayToString(items, StrArg(h, 1, QStringLiteral(";")), CoreStr(h, 2));
         }},
        {"function CheckStringValues( const Value: string; const Separator: string; const SeparatorCheckValues: string; const QuoteValuesWith: string = ''; const TrimValues: Boolean = False ): string",
         "Проверить список на корректность сепараторов, наличие квотируемых символов, лишние символы",
         [](H& h) -> Variant { return CheckStringValues(CoreStr(h, 0), CoreStr(h, 1), CoreStr(h, 2), CoreStr(h, 3), CoreBool(h, 4, false)); }},
        {"function StrPadLeft(const S: string; Len: Integer; C: Char = ' ' ): string", "Расширить строку до длины L и расположить слева",
         [](H& h) -> Variant {
             const QString v = CoreStr(h, 0);
             const int len = CoreArg(h, 1).ToInt();
             // All of the padding goes in front: "7" to 3 with "0" has two missing characters and
             // gives "007". StrPadRight calls the same helper with 0 in front, so there everything
             // lands after the text.
             return Widen(v, len, CharArg(h, 2, u' '), std::max(0, len - int(v.size())));
         }},
        {"function StrPadRight(const S: string; Len: Integer; C: Char = ' ' ): string", "Расширить строку до длины L и расположить справа",
         [](H& h) -> Variant { return Widen(CoreStr(h, 0), CoreArg(h, 1).ToInt(), CharArg(h, 2, u' '), 0); }},
        // The fourth argument is a Boolean or, as for the engine's own
        // StringReplace, a set of rfReplaceAll (0) and rfIgnoreCase (1).
        {"function StringReplace(const S, OldPattern, NewPattern: string; ReplaceAll :variant = false; IgnoreCase :boolean = false): string",
         "Замена в части строки",
         [](H& h) -> Variant {
             // The flags come from two arguments. IgnoreCase is read first, and the fourth
             // argument can then only add to it, never take it away.
             TReplaceFlags flags = CoreBool(h, 4, false) ? rfIgnoreCase : 0;
             // Kept as a Variant because its kind, set or Boolean, decides how it is read. The
             // array test has to come first so that a set is not treated as a Boolean.
             const Variant& all = CoreArg(h, 3);
             if (all.IsArray()) {
                 // Members other than 0 and 1 add nothing. [0, 1] gives both flags; [1] gives
                 // rfIgnoreCase alone, so only the first occurrence is replaced, whatever its
                 // case.
                 for (int i = all.LowBound(); i <= all.HighBound(); ++i)
                     flags |= all.At(i).ToInt() == 0 ? rfReplaceAll : all.At(i).ToInt() == 1 ? rfIgnoreCase : 0;
             } else if (!all.IsEmptyOrNull() && all.ToBool()) {
                 // Reached only for a true value. Empty and Null are ruled out before ToBool is
                 // asked, so they mean the declared default: replace the first occurrence only.
                 flags |= rfReplaceAll;
             }
             return StringReplace(CoreStr(h, 0), CoreStr(h, 1), CoreStr(h, 2), flags);
         }},
        {"function GetOrdASCII(ch :char) :byte", "Вернуть ASCII-код символа", [](H& h) -> Variant { return int(GetOrdASCII(CharArg(h, 0))); }},
        {"function GetOrd866(ch :char) :byte", "Вернуть 866-код символа", [](H& h) -> Variant { return int(GetOrd866(CharArg(h, 0))); }},
        {"function GetOrdKoi8(ch :char) :byte", "Вернуть Koi8-r -код символа", [](H& h) -> Variant { return int(GetOrdKoi8(CharArg(h, 0))); }},
        {"function znCurrToStrF(Value: Currency; const ParDecimalSeparator: string = '?'; const ParCurrencyString: string = '?'; const parthousandSeparator: string = '?'; ParCurrencyDecimals: integer = 2): string",
         "Число в строку",
         [](H& h) -> Variant {
             // The declared default for the three signs. It differs from an empty text, so
             // znCurrToStrF receives something else for a sign left out than for one the script
             // passed as ''.
             const QString q = QStringLiteral("?");
             // Value is read as currency and not as a double, so it does not pass through binary
             // rounding on its way. Decimals left out count as 2.
             return znCurrToStrF(CoreArg(h, 0).ToCurrency(), StrArg(h, 1, q), StrArg(h, 2, q), StrArg(h, 3, q), IntArg(h, 4, 2));
         }},
        {"function znFloatToStr(Value: Double): string", "Число в строку, с точкой в качестве разделителя дробной и без разделителя тысяч",
         [](H& h) -> Variant { return znFloatToStr(CoreArg(h, 0).ToDouble()); }},
        {"function znFormatFloat(FormatStr :string; Value :Double) :string",
         "Форматированный вывод числа в строку, разделитель дробной будет заменен на точку",
         [](H& h) -> Variant { return znFormatFloat(CoreStr(h, 0), CoreArg(h, 1).ToDouble()); }},
        {"function DeleteSpaces(const Value: string): string", "Удалить лишние пробелы и другие space-символы из строки",
         [](H& h) -> Variant { return DeleteSpaces(CoreStr(h, 0)); }},
        {"function StrPad (SourceValue :string; Len :integer; PadValue :string=''; LeftPad :boolean = true): string",
         "Обрезает строку до длины Len, либо слева|справа, в зависимости от LeftPad,  добавляет символов из строки PadValue",
         [](H& h) -> Variant { return StrPad(CoreStr(h, 0), CoreArg(h, 1).ToInt(), CoreStr(h, 2), CoreBool(h, 3, true)); }},
        {"function StrLPad(SourceValue :string; Len :integer; PadValue :string='') :string",
         "Обрезает строку до длины Len, слева добавляет символов из строки PadValue",
         [](H& h) -> Variant { return StrLPad(CoreStr(h, 0), CoreArg(h, 1).ToInt(), CoreStr(h, 2)); }},
        {"function StrRPad(SourceValue :string; Len :integer; PadValue :string='') :string",
         "Обрезает строку до длины Len, справа добавляет символов из строки PadVAlue",
         [](H& h) -> Variant { return StrRPad(CoreStr(h, 0), CoreArg(h, 1).ToInt(), CoreStr(h, 2)); }},
        {"function StrInTemplateList(List: TStrings; const Str: string; CaseSensitive: boolean = false; Symb: char = '%'): boolean",
         "Проверить строку на наличие шаблонов, задаваемых списком",
         [](H& h) -> Variant { return StrInTemplateList(RequiredListArg(h, 0), CoreStr(h, 1), CoreBool(h, 2, false), CharArg(h, 3, QLatin1Char('%'))); }},
        {"function StrInTemplate(const TempStr: string; pStr: string; CaseSensitive: boolean = false; Symb: char = '%'; Delimiter: char = #0): boolean",
         "Проверить строку на наличие шаблона, задаваемого в строке TempStr",
         [](H& h) -> Variant {
             // Symb left out is '%'. Delimiter needs no default here because CharArg itself gives
             // #0 for a missing argument, which is also what the declaration says.
             return StrInTemplate(CoreStr(h, 0), CoreStr(h, 1), CoreBool(h, 2, false), CharArg(h, 3, QLatin1Char('%')), CharArg(h, 4));
         }},
        {"function EncodeXHTML(const ASource: String): String", "Перевести строку в корректную с точки зрения HTML и XML",
         [](H& h) -> Variant { return EncodeXHTML(CoreStr(h, 0)); }},
        {"function DecodeXHtml(const ASource: String): String", "Перевести спец.символы строки HTML или XML в обычные",
         [](H& h) -> Variant { return DecodeXHtml(CoreStr(h, 0)); }},
        {"function URLString( Value :string) :string", "Перевести строку в URL", [](H& h) -> Variant { return URLString(CoreStr(h, 0)); }},
        {"function URLToIDNA(const URL: string): string", "Перевести строку в IDNA-формат (убрать кириллицы из имени хоста и домена)",
         [](H& h) -> Variant { return URLToIDNA(CoreStr(h, 0)); }},
        // Text and password go to the cipher as bytes of the ANSI code page.
        {"function EncryptString(const Text :string; const Password :string) :string", "Закриптовать строку",
         [](H& h) -> Variant { return AnsiToString(EncryptString(StringToAnsi(CoreStr(h, 0)), StringToAnsi(CoreStr(h, 1)))); }},
        {"function DecryptString(Const Text :string; const Password :string) :string", "Раскриптовать строку",
         [](H& h) -> Variant { return AnsiToString(DecryptString(StringToAnsi(CoreStr(h, 0)), StringToAnsi(CoreStr(h, 1)))); }},
    });
    return table;
}

// The second group: joining with delimiters and access to single parts of a delimited text.
// NextStr names the type LocalizeParams, so that enum must be registered before this table.
// AddString and IncStr entries differ only in the delimiter and in whether the result goes to the
// var parameter or is returned.
const TCoreScriptTable& StringsTable2()
{
    static const TCoreScriptTable table(QStringLiteral("TcallmethodclassStringUtils"), QStringLiteral("Strings /Kelmor"), {
        {"function NextStr(const Value: string; FirstSymbol: integer; MaxLength: integer; DefaultLength: integer; LocParams:  LocalizeParams = lpAll): string",
         "Вернуть следующее значение для строковой переменной",
         [](H& h) -> Variant {
             // The number of LocParams is cast straight to the enum. Left out it is 0, the place
             // of the declared default lpAll, which stands first in the enum registered for
             // scripts.
             return NextStr(CoreStr(h, 0), CoreArg(h, 1).ToInt(), CoreArg(h, 2).ToInt(), CoreArg(h, 3).ToInt(),
                            static_cast<LocalizeParams>(IntArg(h, 4, 0)));
         }},
        {"function BitesToStrGOST(Value :int64) :string", "Перевести байты в строку с указанием мебагайт и килобайт",
         [](H& h) -> Variant { return BitesToStrGOST(CoreArg(h, 0).ToInt64()); }},
        {"function LastPos( Substr :string; SourceString :string) :integer", "Найти последнее вхождение Subst в SourceString",
         [](H& h) -> Variant { return LastPos(CoreStr(h, 0), CoreStr(h, 1)); }},
        {"function ReverseString(const AText: string): string;", "Перевернуть строку"},
        {"procedure AddString(Var Value :string; AddValue :String; Delimiter :string = '')",
         "Добавить к строке, используя разделитель Delimiter (аналог IncStr)",
         [](H& h) -> Variant { return AddStringWith(h, CoreStr(h, 2), true); }},
        {"function  AddStringF(const Value :string; AddValue :string; Delimiter :string = '') :string",
         "Добавить к строке, используя разделитель Delimiter, исполнение в виде функции (аналог IncStrF)",
         [](H& h) -> Variant { return AddStringWith(h, CoreStr(h, 2), false); }},
        {"procedure IncStr(Var Value :string; AddValue :String; Delimiter :string = '')",
         "Добавить к строке, используя разделитель Delimiter, вернуть значение в параметре Value (аналог AddString)",
         [](H& h) -> Variant { return AddStringWith(h, CoreStr(h, 2), true); }},
        {"function  IncStrF(const Value :string; AddValue :string; Delimiter :string = '') :string",
         "Добавить к строке, используя разделитель Delimiter, исполнение в виде функции (аналог AddStringF)",
         [](H& h) -> Variant { return AddStringWith(h, CoreStr(h, 2), false); }},
        {"procedure AddStringCR(Var Value :string; AddValue :string)", "Добавить к строке, используя разделитель - перенос строки",
         [](H& h) -> Variant { return AddStringWith(h, QStringLiteral("\r\n"), true); }},
        {"function  AddStringCRF(const Value :string; AddValue :string) :string", "Добавить к строке, используя разделитель - перенос строки",
         [](H& h) -> Variant { return AddStringWith(h, QStringLiteral("\r\n"), false); }},
        {"procedure IncStrCR(Var Value :string; AddValue :string)", "Добавить к строке, используя разделитель - перенос строки",
         [](H& h) -> Variant { return AddStringWith(h, QStringLiteral("\r\n"), true); }},
        {"function  IncStrCRF(const Value :string; AddValue :string) :string", "Добавить к строке, используя разделитель - перенос строки",
         [](H& h) -> Variant { return AddStringWith(h, QStringLiteral("\r\n"), false); }},
        {"procedure AddStringCOMMA(Var Value :string; AddValue :string)", "Добавить к строке, используя разделитель - запятую",
         [](H& h) -> Variant { return AddStringWith(h, QStringLiteral(","), true); }},
        {"function  AddStringCOMMAF(const Value :string; AddValue :string) :string", "Добавить к строке, используя разделитель - запятую",
         [](H& h) -> Variant { return AddStringWith(h, QStringLiteral(","), false); }},
        {"procedure IncStrCOMMA(Var Value :string; AddValue :string)", "Добавить к строке, используя разделитель - запятую",
         [](H& h) -> Variant { return AddStringWith(h, QStringLiteral(","), true); }},
        {"function  IncStrCOMMAF(const Value :string; AddValue :string) :string", "Добавить к строке, используя разделитель - запятую",
         [](H& h) -> Variant { return AddStringWith(h, QStringLiteral(","), false); }},
        {"procedure AddStringSEMICOLON(Var Value :string; AddValue :string)", "Добавить к строке, используя разделитель - точку с запятой",
         [](H& h) -> Variant { return AddStringWith(h, QStringLiteral(";"), true); }},
        {"function  AddStringSEMICOLONF(const Value :string; AddValue :string) :string", "Добавить к строке, используя разделитель - точку с запятой",
         [](H& h) -> Variant { return AddStringWith(h, QStringLiteral(";"), false); }},
        {"procedure IncStrSEMICOLON(Var Value :string; AddValue :string)", "Добавить к строке, используя разделитель - точку с запятой",
         [](H& h) -> Variant { return AddStringWith(h, QStringLiteral(";"), true); }},
        {"function  IncStrSEMICOLONF(const Value :string; AddValue :string) :string", "Добавить к строке, используя разделитель - точку с запятой",
         [](H& h) -> Variant { return AddStringWith(h, QStringLiteral(";"), false); }},
        {"function GetSubstring(const Value :string; Index :integer; const Delimiter :string = #13#10) :string",
         "Найти подстроку № Index в строке Value, используя разделитель Delimiter",
         [](H& h) -> Variant { return GetSubstring(CoreStr(h, 0), CoreArg(h, 1).ToInt(), StrArg(h, 2, QStringLiteral("\r\n"))); }},
        {"procedure SetSubstring(var StrValue :string; Index :integer; const SubstrValue :string; const Delimiter :string =#13#10)",
         "Создать подстроку под указанноым номером 1.. в наборе с указанным разделителем. Если нет разделителей, то добавить",
         [](H& h) -> Variant {
             // SetSubstring changes the text it is given, so it works on a copy, which is then
             // written back as parameter 0.
             QString v = CoreStr(h, 0);
             // By the description parts are numbered from 1. The delimiter is CR LF when left out,
             // the same default GetSubstring has, so the two address the same parts.
             SetSubstring(v, CoreArg(h, 1).ToInt(), CoreStr(h, 2), StrArg(h, 3, QStringLiteral("\r\n")));
             h.SetVParam(0, v);
             return Variant();
         }},
        {"function  SetSubstring1(const StrValue :string; Index :integer; const SubstrValue :string; const Delimiter :string =#13#10) :string",
         "Создать подстроку под указанноым номером 1.. в наборе с указанным разделителем. Если нет разделителей, то добавить - альтернативный вызов",
         [](H& h) -> Variant {
             // The same steps as for SetSubstring, but the changed copy is returned and the
             // script's own text stays as it was. A change to one of the two belongs in the other
             // as well.
             QString v = CoreStr(h, 0);
             SetSubstring(v, CoreArg(h, 1).ToInt(), CoreStr(h, 2), StrArg(h, 3, QStringLiteral("\r\n")));
             return v;
         }},
        {"function GetStringCount(const Value :string; Delimiter :string) :integer", "Найти количество подстрок с указанным разделителем",
         [](H& h) -> Variant { return GetStringCount(CoreStr(h, 0), CoreStr(h, 1)); }},
    });
    return table;
}

// The third group: GUIDs, e-mail addresses, lists of values, Base64, hexadecimal and SHA256.
// Functions with several results gather them in local variables and write them to the var
// parameters by index after the core call. Stream parameters go through stringsStreamArg, so a
// wrong object raises a script error before any data is read from it.
const TCoreScriptTable& StringsTable3()
{
    static const TCoreScriptTable table(QStringLiteral("TcallmethodclassStringUtils"), QStringLiteral("Strings /Kelmor"), {
        {"function CreateGUIDString(WithBrackets :boolean = true) :string", "Сгенерировать GUID в виде строки",
         [](H& h) -> Variant { return CreateGUIDString(CoreBool(h, 0, true)); }},
        {"procedure EMailAddressDecode(const Text :string; var Name,Address :string; RecNumber :integer = 0)",
         "Раскодировать адрес эл.почты (если несколько, то взять первый",
         [](H& h) -> Variant {
             // Both start empty and both are written back below, so the script's variables do not
             // keep values from an earlier call.
             QString name, address;
             // RecNumber stands behind the two var parameters, at index 3, and counts as 0 when
             // left out.
             EMailAddressDecode(CoreStr(h, 0), name, address, IntArg(h, 3, 0));
             h.SetVParam(1, name);
             h.SetVParam(2, address);
             return Variant();
         }},
        {"procedure EMailAddressDecode1(const Text :string; var Name,Address,User,Domain :string; RecNumber :integer = 0)",
         "Раскодировать адрес эл.почты (если несколько, то взять первый",
         [](H& h) -> Variant {
             // The same pattern with four results, at indexes 1 to 4, which moves RecNumber to
             // index 5.
             QString name, address, user, domain;
             EMailAddressDecode1(CoreStr(h, 0), name, address, user, domain, IntArg(h, 5, 0));
             // The indexes follow the declared order Name, Address, User, Domain; a swap here
             // would hand the script a value in the wrong variable without any error.
             h.SetVParam(1, name);
             h.SetVParam(2, address);
             h.SetVParam(3, user);
             h.SetVParam(4, domain);
             return Variant();
         }},
        {"procedure EMailAddressesDecode(const Text :string; Addresses :TSTrings; Names : TStrings = nil; Users :TStrings = nil; Domains :TStrings = nil)",
         "Раскодировать набор адресов эл.почты",
         [](H& h) -> Variant {
             // Names, Users and Domains may be left out, so nil or an object of another class
             // becomes a null pointer here instead of the error RequiredListArg raises.
             auto list = [&](int i) { return dynamic_cast<TStrings*>(CoreArg(h, i).ToObject()); };
             // The lists go over in the declared order: addresses, names, users, domains.
             DecodeEMailAddresses(CoreStr(h, 0), list(1), list(2), list(3), list(4));
             return Variant();
         }},
        {"function EMailAddressGetName(const Text :string; RecNumber :integer = 0) :string", "Взять имя из адреса эл.почты",
         [](H& h) -> Variant { return EMailAddressGetName(CoreStr(h, 0), IntArg(h, 1, 0)); }},
        {"function EMailAddressGetAddress(const Text :string; RecNumber :integer = 0) :string", "Взять адрес из адреса эл.почты",
         [](H& h) -> Variant { return EMailAddressGetAddress(CoreStr(h, 0), IntArg(h, 1, 0)); }},
        {"function EMailAddressGetDomain(const Text :string; RecNumber :integer = 0) :string", "Взять домен из адреса эл.почты",
         [](H& h) -> Variant { return EMailAddressGetDomain(CoreStr(h, 0), IntArg(h, 1, 0)); }},
        {"function EMailAddressGetUser(const Text :string; RecNumber :integer = 0) :string", "Взять юзера из адреса эл.почты",
         [](H& h) -> Variant { return EMailAddressGetUser(CoreStr(h, 0), IntArg(h, 1, 0)); }},
        {"function EMailAddressEncode(const Name :string; Address :string) :string", "Закодировать адрес эл.почты",
         [](H& h) -> Variant { return EMailAddressEncode(CoreStr(h, 0), CoreStr(h, 1)); }},
        {"function EMailAddressEncode1(const Name :string; Domain :string; User :string ) :string", "Закодировать адрес эл.почты",
         [](H& h) -> Variant { return EMailAddressEncode1(CoreStr(h, 0), CoreStr(h, 1), CoreStr(h, 2)); }},
        {"procedure EMailAddressesSplit(const Text :string; AddressList :TStrings)", "Раскодировать набор адресов эл.почты",
         [](H& h) -> Variant {
             // Unlike in EMailAddressesDecode, the list is required, and a call without one ends
             // in a script error that names parameter 2.
             EMailAddressesSplit(CoreStr(h, 0), RequiredListArg(h, 1));
             return Variant();
         }},
        {"function EMailAddressesMerge(AddressList :TStrings) :string", "Раскодировать набор адресов эл.почты",
         [](H& h) -> Variant { return EMailAddressesMerge(RequiredListArg(h, 0)); }},
        {"function StringInList(const Value :string; const ListValue :string; const Separators :string; TrimStrings :boolean = true; IgnoreCase :boolean = false) :boolean",
         "Определить, является подстрока Value элементом набора строк в ListValue, разделенных одним из перечисленных в Separators разделителем",
         [](H& h) -> Variant { return StringInList(CoreStr(h, 0), CoreStr(h, 1), CoreStr(h, 2), CoreBool(h, 3, true), CoreBool(h, 4, false)); }},
        {"function StringInList1(const Value :string; const ListValue :string; const Separators :array of string; TrimStrings :boolean = true; IgnoreCase :boolean = false) :boolean",
         "Определить, является подстрока Value элементом набора строк в ListValue, разделенных одним из перечисленных в Separators разделителем",
         [](H& h) -> Variant {
             // Takes the separators as a list, so that one separator may be longer than a
             // character; StringInList passes them as one text instead.
             QStringList separators;
             const Variant& a = CoreArg(h, 2);
             // An array is taken element by element, and a single value becomes the only
             // separator. Empty or Null adds none. The else belongs to this test, since the loop
             // in between has no if of its own.
             if (a.IsArray() && a.DimCount() == 1)
                 for (int i = a.LowBound(); i <= a.HighBound(); ++i) separators << a.At(i).ToString();
             else if (!a.IsEmptyOrNull()) separators << a.ToString();
             // TrimStrings is true and IgnoreCase false when left out, the same defaults as in
             // StringInList.
             return StringInList1(CoreStr(h, 0), CoreStr(h, 1), separators, CoreBool(h, 3, true), CoreBool(h, 4, false));
         }},
        {"procedure EncodeStream(Input, Output: TStream)", "Закодировать стрим в Base64",
         [](H& h) -> Variant {
             // Input is fetched and checked on its own line, so a wrong one is reported before
             // Output is looked at.
             QIODevice* in = stringsStreamArg(h, 0);
             // The encoded text is plain ASCII, so toLatin1 writes one byte for each character.
             stringsStreamArg(h, 1)->write(EncodeStreamToBase64(in, false).toLatin1());
             return Variant();
         }},
        {"procedure DecodeStream(Input, Output: TStream)", "Раскодировать стрим из Base64",
         [](H& h) -> Variant {
             // Reads from the stream's current position to its end. A script that has just written
             // the input must set the position back first. fromLatin1 makes one character of each
             // byte, so Base64 text comes through unchanged.
             const QString text = QString::fromLatin1(stringsStreamArg(h, 0)->readAll());
             // Output is checked only now, after the input has been read, so an error here leaves
             // the input at its end.
             DecodeStringToStream(text, stringsStreamArg(h, 1));
             return Variant();
         }},
        {"function  EncodeString(const Value: string; DeleteEOL :boolean = true): string", "Закодировать строку в Base64",
         [](H& h) -> Variant { return EncodeString(CoreStr(h, 0), CoreBool(h, 1, true)); }},
        {"function  DecodeString(const ValueBase64: string): string", "Раскодировать строку из Base64 в строку",
         [](H& h) -> Variant { return DecodeString(CoreStr(h, 0)); }},
        {"procedure DecodeStringToStream(const ValueBase64: string; OutStream: TStream)", "Раскодировать строку из Base64 в стрим",
         [](H& h) -> Variant {
             // The output stream is checked while the arguments are gathered, so a wrong object
             // raises its error before anything is decoded.
             DecodeStringToStream(CoreStr(h, 0), stringsStreamArg(h, 1));
             return Variant();
         }},
        {"function StringToHex(const Value :string; const InsertDelimiter :boolean = false) :string", "Закодировать строку в HEX-формате",
         [](H& h) -> Variant { return StringToHex(CoreStr(h, 0), CoreBool(h, 1, false)); }},
        {"function HexToString(const Value :string) :string", "Раскодировать строку из HEX-формата",
         [](H& h) -> Variant { return HexToString(CoreStr(h, 0)); }},
        {"function ByteToHex(const Value :byte) :string", "Перевести байт в строку hex (2 символа)",
         [](H& h) -> Variant { return ByteToHex(uint8_t(CoreArg(h, 0).ToInt())); }},
        {"function HexToByte(Value :string) :byte", "Перевести Hex-строку (только первый символ) в байт",
         [](H& h) -> Variant { return int(HexToByte(CoreStr(h, 0))); }},
        // Value stays a Variant, so a 32-bit negative number keeps its eight digits, as in the engine's own IntToHex.
        {"function IntToHex(Value: Variant; Digits: Integer): string", "Число в формат бинарный формат"},
        {"function GetHashSHA256(Stream :tStream; Size :int64 = 0; UseHexEncoding: Boolean = True) :string", "Получить хэш-сумму SHA256 для потока",
         [](H& h) -> Variant {
             // Size is read with 64 bits because a stream can be longer than an int can tell. Left
             // out it is the declared default 0, and UseHexEncoding is true.
             return GetHashSHA256(stringsStreamArg(h, 0), h.Count() > 1 ? CoreArg(h, 1).ToInt64() : 0, CoreBool(h, 2, true));
         }},
    });
    return table;
}

// The elements of a variant array through AsFloat (Null gives 0); anything
// else is an empty array.
std::vector<long double> FloatArray(const Variant& v)
{
    std::vector<long double> out;
    // An array of several dimensions counts as anything else here. MinMoreThan and FirstMoreThan
    // may therefore be called with no numbers at all.
    if (!v.IsArray() || v.DimCount() != 1) return out;
    // Both bounds are valid indexes and the lower one need not be 0. The order of the elements is
    // kept, which FirstMoreThan depends on.
    for (int i = v.LowBound(); i <= v.HighBound(); ++i) out.push_back(AsFloat(v.At(i)));
    return out;
}

// Functions shown to scripts under the mathematical category, though they belong to the same class
// name as the text functions. The results of MinMoreThan and FirstMoreThan are turned into double,
// the type their declarations promise, while the comparison itself gets the array as long double.
const TCoreScriptTable& HashTable()
{
    static const TCoreScriptTable table(QStringLiteral("TcallmethodclassStringUtils"), QStringLiteral("Mathematical /Kelmor"), {
        {"function GetHashZN(Value :string; SectionsCount :byte =3) :Int64", "Получить хэш-сумму строки по собственному алгоритму",
         [](H& h) -> Variant {
             // Read as an int although the declaration says byte, so a 300 that arrives here is
             // refused by the check below and not cut to 44. Left out it is 3.
             const int sections = IntArg(h, 1, 3);
             if (sections < 1 || sections > 7)
                 throw EScriptError(QStringLiteral("Параметр SectionsCount в функции GetHashZN должен быть из диапазона 1..7"));
             // FromInt64 marks the value as a 64-bit integer, as for StrToInt64Protected, in line
             // with the declared result type.
             return Variant::FromInt64(GetHashZN(CoreStr(h, 0), sections));
         }},
        {"function MinMoreThan(ValArray :array of Double; MinVal: Double): Double",
         "Получить минимальное из чисел в массиве ValArray, которые больше MinVal",
         [](H& h) -> Variant { return double(MinMoreThan(FloatArray(CoreArg(h, 0)), CoreArg(h, 1).ToDouble())); }},
        {"function FirstMoreThan(ValArray :array of Double; MinVal: Double): Double",
         "Получить первое из чисел в массиве ValArray, которые больше MinVal",
         [](H& h) -> Variant { return double(FirstMoreThan(FloatArray(CoreArg(h, 0)), CoreArg(h, 1).ToDouble())); }},
        {"function StreamToString(Stream :TStream) :string", "Перевести стрим в строку (с автоматическим переводом кодовой страницы)",
         [](H& h) -> Variant { return StreamToString(stringsStreamArg(h, 0)); }},
    });
    return table;
}

// Counters of the program's busy processes and wait windows.
const TCoreScriptTable& DialogsTable()
{
    // None of these functions takes an argument, so the lambdas leave the helper unnamed.
    // HintsCount and WaitFormCount are second names that call the same core functions as
    // GetHintsCount and GetWaitFormCount; a change to one name must be made to its partner too.
    static const TCoreScriptTable table(QStringLiteral("TcallmethodclassStringUtils"), QStringLiteral("Dialogs /Kelmor"), {
        {"function ProcessStackCount", "Получить количество активных процессов, в том числе вызванных окнами-хинтами",
         [](H&) -> Variant { return ProcessStackCount(); }},
        {"Procedure CloseHints", "Закрыть принудительно все окна-хинты", [](H&) -> Variant {
             // The core call gives nothing to return, so the empty Variant stands for the result
             // of a procedure.
             CloseOpenHints();
             return Variant();
         }},
        {"function GetHintsCount:integer", "Вернуть количество активных окон-хинтов", [](H&) -> Variant { return OpenHintsCount(); }},
        {"function HintsCount:integer", "Cиноним GetHintsCount", [](H&) -> Variant { return OpenHintsCount(); }},
        {"function GetWaitFormCount:integer", "Вернуть количество активных wait-форм", [](H&) -> Variant { return GetWaitFormCount(); }},
        {"function WaitFormCount:integer", "Cиноним GetWaitFormCount", [](H&) -> Variant { return GetWaitFormCount(); }},
    });
    return table;
}

// Does all its work in the constructor and adds no fields of its own: the functions sit in static
// tables, which are built once and registered on each script that gets such a module. What the
// constructor must keep is the order, with each type ahead of the table whose declarations name
// it.
class TcallmethodclassStringUtils : public TfsRTTIModule {
public:
    explicit TcallmethodclassStringUtils(TfsScript* s) : TfsRTTIModule(s)
    {
        // The conversion kinds are the general module's; a script built
        // without it still gets them here.
        RegisterConversionTypes(s);
        // ConversionString in this table takes a ConversionTypes parameter, so this must stay
        // behind the registration of those types.
        StringsTable1().RegisterOn(s);
        // NextStr in the next table uses this enum and gives lpAll as a default, so the names have
        // to be known before it is declared. HasType keeps the enum from being added again if the
        // script already has it.
        if (!s->HasType(QStringLiteral("LocalizeParams")))
            s->AddEnum(QStringLiteral("LocalizeParams"), QStringLiteral("lpALL, lpOnlyOEM, lpOnlyANSI,lpONlyDigits"));
        StringsTable2().RegisterOn(s);
        // The declarations in this table and the two after it name no enum, so no further type has
        // to be registered ahead of them.
        DialogsTable().RegisterOn(s);
        StringsTable3().RegisterOn(s);
        HashTable().RegisterOn(s);
    }
};

}  // namespace

// The way in from outside, since the class itself is hidden in the unnamed namespace. When it
// returns, the types and all five tables are already registered on the script. The module is
// created with new and not deleted here, so its lifetime is settled outside this function.
TfsRTTIModule* CreateStringUtilsScriptModule(TfsScript* s) { return new TcallmethodclassStringUtils(s); }
