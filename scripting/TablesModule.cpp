// Spreadsheets and dBase tables for scripts: the workbook class TXlsFile
// (.xlsx and .xls read by the core's readers, delimited text by its own
// reader here, workbooks written as Open XML) and the dBase operations of TDbf.
#include "core/AnsiCodec.h"
#include "core/Dbf.h"
#include "core/ExcelImport.h"
#include "core/VarUtils.h"
#include "core/XlsxExport.h"
#include "scripting/FormatsModules.h"
#include "scripting/Script.h"
#include "scripting/ModuleArgs.h"
#include "scripting/SynapseModule.h"
#include <QFile>
#include <QIODevice>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

namespace {

using H = TfsMethodHelper;
using CV = TfsClassVariable;

// The code registers a workbook class and a dBase table class with the script engine and carries
// out their members. For each class, one function serves the method calls, one the property reads
// and one the writes, each choosing its branch by the upper-case member name. A workbook keeps its
// sheets in Book and the selected one in Active; loading fills both, and the cell functions and
// delimited text output go through Sheet(). Bytes to be loaded are sorted by format and leading
// signature into the Open XML reader, the binary reader or the delimited text reader.
enum TFileFormats { ffAutomatic, ffXls, ffText, ffPxl, ffXlsx, ffXlsm };

// The workbook object that a script holds. A new one has no sheets; NewFile or a load fills Book,
// and Sheet() makes a first sheet if a cell or row count is asked for earlier.
class TXlsFile : public TObject {
public:
    QString ClassName() const override { return QStringLiteral("TXlsFile"); }
    TXLSWorkbook Book;
    int Active = 0;  // 0-based
    // Returns the active sheet and makes sure there is one: an empty book gets a single sheet, and
    // an Active outside the list falls back to 0. The reference points into Book.Sheets, so it
    // must not be kept across a load or NewFile, which replace the list.
    TXLSSheet& Sheet()
    {
        if (Book.Sheets.empty()) Book.Sheets.resize(1);
        if (Active < 0 || Active >= int(Book.Sheets.size())) Active = 0;
        return Book.Sheets[size_t(Active)];
    }
};

// The delimiter: the first character of the text, the character 0 for an empty text.
QChar DelimiterArg(H& h, int i)
{
    // A missing argument gives the tab, as the script declarations do. An empty string that was
    // passed counts as an argument and gives character 0, so the two cases stay apart.
    if (i >= h.Count()) return u'\t';
    const QString t = h.ParamStr(i);
    return t.isEmpty() ? QChar(0) : t.at(0);
}

// Gives the name as the script wrote it; CheckedEncoding later turns it into a codec name, so
// "Default" may travel through here unresolved.
QString EncodingArg(H& h, int i) { return i < h.Count() ? h.ParamStr(i) : QStringLiteral("Default"); }

// "Default" is the system's ANSI code page; other names as the platform knows them.
QString CheckedEncoding(const QString& name)
{
    // The script names are mapped before the probe below, because "Default", "ANSI" and
    // "BigEndianUnicode" are names of this interface. "Unicode" means little-endian UTF-16, so it
    // becomes "UTF-16LE".
    if (name.isEmpty() || name.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0) return AnsiCodecName();
    if (name.compare(QLatin1String("ANSI"), Qt::CaseInsensitive) == 0) return AnsiCodecName();
    if (name.compare(QLatin1String("Unicode"), Qt::CaseInsensitive) == 0) return QStringLiteral("UTF-16LE");
    if (name.compare(QLatin1String("BigEndianUnicode"), Qt::CaseInsensitive) == 0) return QStringLiteral("UTF-16BE");
    if (name.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0) return QStringLiteral("UTF-8");
    // Other names are tried by building a decoder, so an unknown one raises an error here and the
    // callers can build their own decoder or encoder without a check.
    QStringDecoder probe(name.toLatin1().constData());
    if (!probe.isValid()) throw EScriptError(QStringLiteral("Неизвестная кодировка: %1").arg(name));
    return name;
}

QString DecodeText(const QByteArray& bytes, const QString& encoding, bool detectBom)
{
    // The name is checked even if a byte-order mark replaces it below, so an unknown encoding
    // raises an error for marked text too.
    QString enc = CheckedEncoding(encoding);
    QByteArray b = bytes;
    if (detectBom) {
        // A mark wins over the requested encoding and is cut off, so that it doesn't end up in the
        // first cell. Bytes EF BB BF 41 asked for as "Default" are decoded as UTF-8 and give "A".
        if (b.startsWith("\xEF\xBB\xBF")) enc = QStringLiteral("UTF-8"), b.remove(0, 3);
        else if (b.startsWith("\xFF\xFE")) enc = QStringLiteral("UTF-16LE"), b.remove(0, 2);
        else if (b.startsWith("\xFE\xFF")) enc = QStringLiteral("UTF-16BE"), b.remove(0, 2);
    }
    QStringDecoder dec(enc.toLatin1().constData());
    return dec.decode(b);
}

// Delimited text: fields in double quotes may hold the delimiter, quotes
// (doubled) and line breaks.
TXLSSheet ReadDelimited(const QString& text, QChar delim, int firstRow, int firstCol)
{
    // Walks the text once, collecting characters in field, fields in row and rows in the sheet.
    // firstRow and firstCol say where the data is placed and skip nothing: "a", tab, "b" with
    // firstRow 2 and firstCol 3 gives one empty row, then a row of two empty cells, "a" and "b".
    TXLSSheet sheet;
    sheet.Name = QStringLiteral("Sheet1");
    std::vector<TXLSCell> row;
    QString field;
    // quoted is true between the quotes of a field. any is true once the current line has had a
    // character, which decides at the end of the text whether a last line is still open.
    bool quoted = false, any = false;
    // Closes the current field. An empty field still adds a cell, with Value and Text left unset,
    // so the columns after it keep their places.
    auto endField = [&] {
        TXLSCell c;
        if (!field.isEmpty()) c.Value = field, c.Text = field;
        row.push_back(std::move(c));
        field.clear();
    };
    // Closes the last field and then the row, so an empty line becomes a row with one empty cell
    // after the firstCol padding. Values below 2 for firstCol add no padding.
    auto endRow = [&] {
        endField();
        std::vector<TXLSCell> placed(size_t(std::max(firstCol - 1, 0)));
        for (auto& c : row) placed.push_back(std::move(c));
        sheet.Rows.push_back(std::move(placed));
        row.clear();
        any = false;
    };
    sheet.Rows.resize(size_t(std::max(firstRow - 1, 0)));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (quoted) {
            if (ch == u'"') {
                // A doubled quote inside quotes stands for one quote, and the extra step of i
                // skips its second half. The quoted input "a""b" gives a"b, while a single quote
                // ends the quoted part.
                if (i + 1 < text.size() && text.at(i + 1) == u'"') field += u'"', ++i;
                else quoted = false;
            } else field += ch;
            continue;
        }
        any = true;
        // A quote opens a quoted part only while the field is empty; in 5" pipe it is an ordinary
        // character. Text that follows a closing quote is added to the same field.
        if (ch == u'"' && field.isEmpty()) quoted = true;
        else if (ch == delim) endField();
        else if (ch == u'\r' || ch == u'\n') {
            // CR followed by LF is one line end, so LF is skipped here; otherwise each Windows
            // line would be followed by an empty row. A lone CR or a lone LF ends the row as well.
            if (ch == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
            endRow();
        } else field += ch;
    }
    // Adds a last line that has no line end. After "a" and a line break nothing is pending, so no
    // empty row follows; a quoted part that is still open at the end is taken as it stands.
    if (any || !field.isEmpty() || !row.empty()) endRow();
    return sheet;
}

void OpenBytes(TXlsFile* x, const QByteArray& bytes, const QString& name, int fmt, QChar delim, int firstRow, int firstCol,
               const QString& encoding, bool detectBom)
{
    // Sorts the bytes by requested format and signature. Text is chosen when asked for, or in
    // automatic mode when neither signature is found. For the workbook formats the content decides
    // between the readers: zip bytes opened as ffXls still go to the Open XML reader, and anything
    // else goes to the binary one.
    if (fmt == ffPxl) throw EScriptError(QStringLiteral("Формат файла не поддерживается"));
    const bool zip = bytes.startsWith("PK\x03\x04"), ole = bytes.startsWith("\xD0\xCF\x11\xE0");
    if (fmt == ffText || (fmt == ffAutomatic && !zip && !ole)) {
        x->Book.Sheets.clear();
        x->Book.Sheets.push_back(ReadDelimited(DecodeText(bytes, encoding, detectBom), delim, firstRow, firstCol));
    } else if (zip) x->Book = LoadXlsxBytes(bytes, name);
    else {
        // The binary reader reads files: a stream goes through a temporary one.
        QTemporaryDir dir;
        // The directory object removes the file when the block ends, also when the reader throws.
        // The file is closed before reading, so that buffered bytes have reached the disk.
        const QString tmp = dir.filePath(QStringLiteral("book.xls"));
        QFile f(tmp);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) throw EScriptError(QStringLiteral("Не могу записать файл %1").arg(tmp));
        f.close();
        try {
            x->Book = LoadExcelWorkbook(tmp);
        } catch (const Exception& e) {
            // The reader's message may name the temporary file, which means nothing to a script,
            // so the path is replaced by the name the caller gave, "TStream" for a stream.
            throw EXLSError(QString(e.Message()).replace(tmp, name));
        }
    }
    // The earlier selection belonged to the replaced workbook, so each load starts at the first
    // sheet.
    x->Active = 0;
}

QByteArray TextBytes(TXlsFile* x, QChar delim, const QString& encoding)
{
    // Writes the active sheet from the cells' Value, not their Text. Each row, the last one
    // included, ends with CR LF, and a row has as many fields as it has cells, so rows may differ
    // in length.
    QString out;
    for (const auto& row : x->Sheet().Rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            if (c) out += delim;
            QString t = row[c].Value.IsEmptyOrNull() ? QString() : row[c].Value.ToString();
            // A field is quoted only if it holds the delimiter, a quote or a line break, and its
            // quotes are doubled, the form ReadDelimited undoes. The value 5" pipe is written as
            // "5"" pipe".
            if (t.contains(delim) || t.contains(u'"') || t.contains(u'\n') || t.contains(u'\r'))
                t = u'"' + t.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
            out += t;
        }
        out += QStringLiteral("\r\n");
    }
    // The encoder is built without the flag for a byte-order mark, so whoever reads the text back
    // has to name the encoding.
    QStringEncoder enc(CheckedEncoding(encoding).toLatin1().constData());
    return enc.encode(out);
}

void SaveTo(TXlsFile* x, const QString& fileName, QIODevice* stream, int fmt, QChar delim, const QString& encoding)
{
    // Writes to stream if there is one, else to fileName. Only ffText takes the delimiter and the
    // encoding into account, and only it is limited to the active sheet; the workbook branch
    // passes the whole Book on.
    if (fmt == ffPxl) throw EScriptError(QStringLiteral("Формат файла не поддерживается"));
    QByteArray bytes;
    if (fmt == ffText) {
        bytes = TextBytes(x, delim, encoding);
        if (!stream) {
            QFile f(fileName);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
                throw EInOutError(QStringLiteral("Не могу записать файл %1").arg(fileName));
            return;
        }
    } else {
        // The binary Excel format is not written: every workbook format gets the Open XML content.
        if (!stream) return SaveWorkbookToXlsx(fileName, x->Book);
        // The workbook writer takes a file name, so for a stream the book is written to a
        // temporary file and read back. Both file targets have returned by now, which is why
        // stream can be used below without a check.
        QTemporaryDir dir;
        const QString tmp = dir.filePath(QStringLiteral("book.xlsx"));
        SaveWorkbookToXlsx(tmp, x->Book);
        QFile f(tmp);
        if (!f.open(QIODevice::ReadOnly)) throw EInOutError(QStringLiteral("Не могу прочитать файл %1").arg(tmp));
        bytes = f.readAll();
    }
    if (stream->write(bytes) != bytes.size()) throw EInOutError(QStringLiteral("Ошибка записи в поток"));
}

Variant XlsMethods(TObject* inst, CV*, const QString& n, H& h)
{
    // Create comes before the cast because there is no workbook to cast yet. The other names act
    // on an existing one.
    if (n == QLatin1String("CREATE")) return Variant::FromObject(new TXlsFile);
    auto* x = ScriptObjectAs<TXlsFile>(inst);
    // Reads an integer argument and uses def when the script left it out. The defaults repeat
    // those in the declarations of TCallMethodFlexCEL, so the two must be changed together.
    auto intArg = [&](int i, int def) { return i < h.Count() ? AsInteger(h.GetVParam(i), def) : def; };
    if (n == QLatin1String("NEWFILE")) {
        // Replaces all sheets with 1 to 255 empty ones named Sheet1, Sheet2 and so on. A count of
        // 0 is raised to 1, and a missing count gives 3.
        x->Book.Sheets.assign(size_t(std::clamp(intArg(0, 3), 1, 255)), TXLSSheet());
        for (size_t i = 0; i < x->Book.Sheets.size(); ++i) x->Book.Sheets[i].Name = QStringLiteral("Sheet%1").arg(i + 1);
        x->Active = 0;
    } else if (n == QLatin1String("OPEN")) {
        const QString name = h.ParamStr(0);
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Не удалось открыть файл %1: %2").arg(name, f.errorString()));
        const QByteArray bytes = f.readAll();
        const int fmt = intArg(1, ffAutomatic);
        // A binary workbook that is already on disk is read by its own name, without the temporary
        // copy OpenBytes would make. With ffText the signature is ignored and the bytes are read
        // as text.
        if (fmt != ffText && bytes.startsWith("\xD0\xCF\x11\xE0")) {
            x->Book = LoadExcelWorkbook(name);
            x->Active = 0;
        } else
            OpenBytes(x, bytes, name, fmt, DelimiterArg(h, 2), intArg(3, 1), intArg(4, 1), EncodingArg(h, 5), h.Count() > 6 ? AsBoolean(h.GetVParam(6), true) : true);
    } else if (n == QLatin1String("OPENSTREAM") || n == QLatin1String("LOADFROMSTREAM")) {
        QIODevice* d = ScriptStreamArg(h, 0);
        const bool open = n == QLatin1String("OPENSTREAM");
        // Reads from the stream's current position to its end. LoadFromStream has no encoding
        // parameters, so it uses "Default" with mark detection on; OpenStream takes both from the
        // script.
        OpenBytes(x, d->readAll(), QStringLiteral("TStream"), intArg(1, ffAutomatic), DelimiterArg(h, 2), intArg(3, 1), intArg(4, 1),
                  open ? EncodingArg(h, 5) : QStringLiteral("Default"), open && h.Count() > 6 ? AsBoolean(h.GetVParam(6), true) : true);
    } else if (n == QLatin1String("SAVE")) SaveTo(x, h.ParamStr(0), nullptr, intArg(1, ffXls), DelimiterArg(h, 2), EncodingArg(h, 3));
    else if (n == QLatin1String("SAVETOSTREAM")) SaveTo(x, QString(), ScriptStreamArg(h, 0), intArg(1, ffXls), DelimiterArg(h, 2), EncodingArg(h, 3));
    else if (n == QLatin1String("GETCELLVALUE")) {
        // Scripts count rows and columns from 1, the sheet from 0. An address without a cell gives
        // an empty value and does not enlarge the sheet.
        const TXLSCell* c = x->Sheet().Cell(intArg(0, 0) - 1, intArg(1, 0) - 1);
        return c ? c->Value : Variant();
    } else if (n == QLatin1String("SETCELLVALUE")) {
        const int r = intArg(0, 0), c = intArg(1, 0);
        // The limits are those of an Open XML worksheet, 1048576 rows by 16384 columns. They are
        // checked before the lists grow, so a bad address changes nothing and cannot ask for a
        // huge allocation.
        if (r < 1 || c < 1 || r > 1048576 || c > 16384) throw EScriptError(QStringLiteral("Неверный адрес ячейки: %1, %2").arg(r).arg(c));
        auto& rows = x->Sheet().Rows;
        // The sheet grows only as far as needed: writing row 5, column 3 of an empty sheet gives
        // five rows, of which only the fifth has cells, three of them. The row reference is taken
        // after the resize, which may move the rows.
        if (int(rows.size()) < r) rows.resize(size_t(r));
        auto& row = rows[size_t(r - 1)];
        if (int(row.size()) < c) row.resize(size_t(c));
        row[size_t(c - 1)].Value = h.GetVParam(2);
        row[size_t(c - 1)].Text = h.GetVParam(2).ToString();
    }
    return Variant::Null();
}

Variant XlsGet(TObject* inst, CV*, const QString& n)
{
    // Reading RowCount, ColCount or SheetName goes through Sheet() and so creates the first sheet
    // of an empty book, while SheetCount only reports: a new object gives 0, and 1 after RowCount
    // has been read.
    auto* x = ScriptObjectAs<TXlsFile>(inst);
    if (n == QLatin1String("ROWCOUNT")) return x->Sheet().RowCount();
    if (n == QLatin1String("COLCOUNT")) return x->Sheet().ColCount();
    if (n == QLatin1String("SHEETCOUNT")) return int(x->Book.Sheets.size());
    if (n == QLatin1String("ACTIVESHEET")) return x->Active + 1;
    if (n == QLatin1String("SHEETNAME")) return x->Sheet().Name;
    return Variant::Null();
}

void XlsSet(TObject* inst, CV*, const QString& n, const Variant& v)
{
    auto* x = ScriptObjectAs<TXlsFile>(inst);
    if (n == QLatin1String("ACTIVESHEET")) {
        const int i = AsInteger(v);
        // Only an existing sheet can be selected, counted from 1, so a book without sheets refuses
        // every number. The stored index is one less: ActiveSheet 2 is kept as 1.
        if (i < 1 || i > int(x->Book.Sheets.size())) throw EScriptError(QStringLiteral("Нет листа с номером %1").arg(i));
        x->Active = i - 1;
    } else if (n == QLatin1String("SHEETNAME")) x->Sheet().Name = v.ToString();
}

class TCallMethodFlexCEL : public TfsRTTIModule {
public:
    explicit TCallMethodFlexCEL(TfsScript* s) : TfsRTTIModule(s)
    {
        // A script that already has a TXlsFile class keeps it, and nothing is registered a second
        // time.
        if (s->FindClass(QStringLiteral("TXlsFile"))) return;
        s->AddEnum(QStringLiteral("TExcelFileFormat"), QStringLiteral("v2003,v2007,v2010,v2013,v2016,v2019"));
        // The names must stay in the order of the TFileFormats enum above, because a script value
        // arrives as its position: ffText is 2 on both sides.
        s->AddEnum(QStringLiteral("TFileFormats"), QStringLiteral("ffAutomatic,ffXls,ffText,ffPxl,ffXlsx,ffXlsm"));
        CV* c = s->AddClass(QStringLiteral("TXlsFile"), QStringLiteral("TObject"));
        c->AddConstructor(QStringLiteral("constructor Create"), XlsMethods);
        for (const char* d :
             {"procedure NewFile(const SheetCount: integer=3; FileFormat: TExcelFileFormat = v2003)",
              "procedure Open(const fileName: string; const fileFormat: TFileFormats = ffAutomatic; const delimiter: char = #9; const firstRow: Integer =1; "
              "const firstCol: Integer =1; Encoding: string = 'Default'; detectEncodingFromByteOrderMarks: Boolean = True)",
              "procedure OpenStream(const Stream: TStream; const fileFormat: TFileFormats = ffAutomatic; const delimiter: char = #9; const firstRow: Integer =1; "
              "const firstCol: Integer =1; Encoding: string = 'Default'; detectEncodingFromByteOrderMarks: Boolean = True)",
              "procedure LoadFromStream(const Stream: TStream; const fileFormat: TFileFormats = ffAutomatic; const delimiter: char = #9; const firstRow: Integer =1; "
              "const firstCol: Integer =1)",
              "procedure Save(const FileName: string; FileFormat: TFileFormats = ffXls; Delimiter: char = #9; FileEncoding: string = 'Default')",
              "procedure SaveToStream(const Stream: TStream; FileFormat: TFileFormats = ffXls; Delimiter: char = #9; FileEncoding: string = 'Default')",
              // The cells of the active sheet, rows and columns counted from 1.
              "function GetCellValue(const row, col: Integer): Variant", "procedure SetCellValue(const row, col: Integer; const Value: Variant)"})
            c->AddMethod(QString::fromLatin1(d), XlsMethods);
        // Each entry is a name and a script type split at the colon. These properties get no
        // setter, so scripts can only read them.
        for (const char* p : {"RowCount:Integer", "ColCount:Integer", "SheetCount:Integer"}) {
            const QStringList np = QString::fromLatin1(p).split(u':');
            c->AddProperty(np[0], np[1], XlsGet);
        }
        c->AddProperty(QStringLiteral("ActiveSheet"), QStringLiteral("Integer"), XlsGet, XlsSet);
        c->AddProperty(QStringLiteral("SheetName"), QStringLiteral("string"), XlsGet, XlsSet);
    }
};

// ---- TDbf

Variant DbfMethods(TObject* inst, CV* cls, const QString& n, H& h)
{
    if (n == QLatin1String("CREATE")) return Variant::FromObject(new TDbf);
    auto* t = ScriptObjectAs<TDbf>(inst);
    // EmptyTable and Zap are two names for one operation. GotoKey and GotoNearest raise the error
    // that the table has no current index, so a script doesn't mistake them for a search that
    // found nothing.
    if (n == QLatin1String("CREATETABLE")) t->CreateTable();
    else if (n == QLatin1String("COPYFROM"))
        t->CopyFrom(dynamic_cast<TDataSet*>(h.ParamObject(0)), h.ParamStr(1), AsBoolean(h.GetVParam(2)), AsInteger(h.GetVParam(3), 4));
    else if (n == QLatin1String("PACKTABLE")) t->PackTable();
    else if (n == QLatin1String("EMPTYTABLE") || n == QLatin1String("ZAP")) t->EmptyTable();
    else if (n == QLatin1String("GOTOKEY") || n == QLatin1String("GOTONEAREST"))
        throw EDatabaseError(QStringLiteral("Таблица %1 не имеет текущего индекса").arg(t->FileName()));
    return Variant::Null();
}

Variant DbfGet(TObject* inst, CV*, const QString& n)
{
    auto* t = ScriptObjectAs<TDbf>(inst);
    if (n == QLatin1String("LANGUAGEID")) return int(t->GetLanguageID());
    if (n == QLatin1String("LANGUAGESTR")) return t->LanguageStr();
    // The script type is an unsigned 32-bit number, whose upper half doesn't fit a signed 32-bit
    // integer; the 64-bit value carries the full range.
    if (n == QLatin1String("CODEPAGE")) return Variant::FromInt64(t->CodePage());
    if (n == QLatin1String("FILEPATH")) return t->FilePath;
    if (n == QLatin1String("TABLENAME")) return t->TableName;
    if (n == QLatin1String("TABLELEVEL")) return t->TableLevel;
    if (n == QLatin1String("EXCLUSIVE")) return t->Exclusive;
    return Variant::Null();
}

void DbfSet(TObject* inst, CV*, const QString& n, const Variant& v)
{
    auto* t = ScriptObjectAs<TDbf>(inst);
    // Only the low eight bits are kept, as the property is a byte: 457 is stored as 201.
    if (n == QLatin1String("LANGUAGEID")) t->SetLanguageID(uint8_t(AsInteger(v)));
    else if (n == QLatin1String("FILEPATH")) t->FilePath = v.ToString();
    else if (n == QLatin1String("TABLENAME")) t->TableName = v.ToString();
    else if (n == QLatin1String("TABLELEVEL")) t->TableLevel = AsInteger(v);
    else if (n == QLatin1String("EXCLUSIVE")) t->Exclusive = AsBoolean(v);
}

class TDBFCallMethodClass : public TfsRTTIModule {
public:
    explicit TDBFCallMethodClass(TfsScript* s) : TfsRTTIModule(s)
    {
        // Declares the class under TDataset. The member names in these strings reach the handlers
        // in upper case, so a new member needs both a declaration here and a branch there.
        CV* c = s->AddClass(QStringLiteral("TDbf"), QStringLiteral("TDataset"));
        c->AddConstructor(QStringLiteral("constructor Create(AOwner: TComponent)"), DbfMethods);
        for (const char* d : {"procedure CreateTable", "procedure CopyFrom(DataSet: TDataSet; FileName: string; DateTimeAsString: Boolean; Level: Integer)",
                              "procedure PackTable", "procedure EmptyTable", "procedure Zap", "function GotoKey: Boolean", "procedure GotoNearest"})
            c->AddMethod(QString::fromLatin1(d), DbfMethods);
        c->AddProperty(QStringLiteral("LanguageID"), QStringLiteral("byte"), DbfGet, DbfSet);
        c->AddProperty(QStringLiteral("LanguageStr"), QStringLiteral("string"), DbfGet);
        c->AddProperty(QStringLiteral("CodePage"), QStringLiteral("cardinal"), DbfGet);
        // The published properties scripts set (TDbf is no QObject, so they are named here).
        for (const char* p : {"FilePath:string", "TableName:string", "TableLevel:Integer", "Exclusive:Boolean"}) {
            const QStringList np = QString::fromLatin1(p).split(u':');
            c->AddProperty(np[0], np[1], DbfGet, DbfSet);
        }
    }
};

}  // namespace

TfsRTTIModule* CreateXlsScriptModule(TfsScript* script) { return new TCallMethodFlexCEL(script); }
TfsRTTIModule* CreateDbfScriptModule(TfsScript* script) { return new TDBFCallMethodClass(script); }
void RegisterTableScriptModules()
{
    // Registers the factories by name. Each call of a factory builds a module for the given
    // script, and the module's constructor does the declaring.
    fsRTTIModulesAdd(QStringLiteral("TCallMethodFlexCEL"), &CreateXlsScriptModule);
    fsRTTIModulesAdd(QStringLiteral("TDBFCallMethodClass"), &CreateDbfScriptModule);
}
