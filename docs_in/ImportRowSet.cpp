/*
 * Builds the in-memory invoice table and fills it from supplier data whose value types may not
 * match the columns. The column list defines the table, and SetImportValue converts one value for
 * one column, answering false instead of throwing when the value does not fit.
 * AppendImportTextRows parses tab-separated text into a temporary table, links its columns to the
 * row set by title and sends each non-null cell through that conversion. ParseImportMarks does not
 * touch the row set; it only turns a marks text into records.
 */
#include "docs_in/ImportRowSet.h"

#include "core/DataSetUtils.h"
#include "core/Parsers.h"
#include "datamodule/MdlpCodes.h"

#include <cmath>
#include <limits>

namespace {

// The row set's columns.
const TImportColumn kImportRowSetColumns[] = {
    {"ID", ftAutoInc, 0},
    {"ID_GOODS", ftLargeint, 0},
    {"NAME", ftString, 300},
    {"FORM", ftString, 300},
    {"SHELF_LIFE", ftDate, 0},
    {"ID_CERTIFICATE", ftLargeint, 0},
    {"SHELF_LIFE_CERTIFICATE", ftDate, 0},
    {"NAME_CERTIFICATE", ftString, 300},
    {"PRICE", ftCurrency, 0},
    {"PRICE_R_NDS", ftCurrency, 0},
    {"PRICE_WO_NDS", ftCurrency, 0},
    {"PRICE_FIRST", ftCurrency, 0},
    {"PRICE_FIRST_W_NDS", ftCurrency, 0},
    {"PRICE_RP", ftCurrency, 0},
    {"PRICE_REG", ftCurrency, 0},
    {"PRICE_REGISTRY", ftCurrency, 0},
    {"QUANTITY", ftFloat, 0},
    {"PLACE_CAP", ftInteger, 0},
    {"PLACE_CAP1", ftInteger, 0},
    {"NDS", ftInteger, 0},
    {"NDS_OUT", ftInteger, 0},
    {"SERIA", ftString, 100},
    {"CERTIFICATE", ftString, 100},
    {"ANALIZE", ftString, 100},
    {"ID_PRODUCERS", ftLargeint, 0},
    {"NAME_PRODUCER", ftString, 300},
    {"ID_CERTIFIERS_ANALIZE", ftLargeint, 0},
    {"NAME_CERTIFIERS_ANALIZE", ftString, 300},
    {"DATE_CERTIFICATE", ftDate, 0},
    {"DATE_ANALIZE", ftDate, 0},
    {"CUSTOMS_DECLARATION", ftString, 100},
    {"BARCODE", ftString, 100},
    {"GTIN", ftString, 100},
    {"ISFLOATBARCODE", ftSmallint, 0},
    {"PASSPORT", ftString, 100},
    {"DATE_PASSPORT", ftDate, 0},
    {"GRADE", ftSmallint, 0},
    {"GOST", ftString, 100},
    {"ARTICLE_CARD", ftString, 100},
    {"REG_NUMBER", ftString, 100},
    {"MAXPERCENT", ftSmallint, 0},
    {"PERCENT_FIRST", ftFloat, 0},
    {"ID_COUNTRIES", ftLargeint, 0},
    {"NAME_COUNTRY", ftString, 300},
    {"PRICE_OUT", ftCurrency, 0},
    {"SUMMARY_NDS", ftFloat, 0},
    {"SUMMARY_WO_NDS", ftFloat, 0},
    {"SUMMARY", ftFloat, 0},
    {"ACTION_LAB", ftString, 10},
    {"ARTICLE", ftString, 50},
    {"MNN", ftString, 200},
    {"QUANTITY_REFUSED", ftFloat, 0},
    {"CAPACITY", ftFloat, 0},
    {"ALCVOLUME", ftFloat, 0},
    {"ADV_PRICES_IN", ftString, 100},
    {"ADV_PRICE_IN1", ftCurrency, 0},
    {"ADV_PRICE_IN2", ftCurrency, 0},
    {"ADV_PRICE_IN3", ftCurrency, 0},
    {"ADV_PRICE_IN4", ftCurrency, 0},
    {"ADV_PRICE_IN5", ftCurrency, 0},
    {"ADV_PRICE_IN6", ftCurrency, 0},
    {"ADV_PRICE_IN7", ftCurrency, 0},
    {"ADV_PRICE_IN8", ftCurrency, 0},
    {"ADV_PRICE_IN9", ftCurrency, 0},
    {"ADV_PRICE_IN10", ftCurrency, 0},
    {"VCODE", ftString, 30},
    {"NUMBER_DOC", ftString, 50},
    {"FACTURA", ftString, 50},
    {"PAY_DEADLINE", ftDate, 0},
    {"DATE_DOC", ftDate, 0},
    {"CODE_STORAGE", ftString, 30},
    {"ADV_STORAGE", ftString, 100},
    {"NAME_STORAGE", ftString, 200},
    {"CODE_ORG_FROM", ftString, 30},
    {"NAME_ORG_FROM", ftString, 200},
    {"ADV_ORG_FROM", ftString, 100},
    {"ADV_DOC_REASON", ftString, 100},
    {"ISMARKING", ftSmallint, 0},
    {"ISOSU", ftSmallint, 0},
    {"DATE_PRODUCER_OUT", ftDate, 0},
    {"MARKS_BARCODES", ftMemo, 0},
};

bool IsWhole(TFieldType T)
{
    return T == ftSmallint || T == ftInteger || T == ftWord || T == ftLargeint || T == ftAutoInc;
}

}  // namespace

void CreateImportRowSet(TClientDataSet& RowSet)
{
    // The set is closed first because its structure can only be rebuilt while it is closed.
    RowSet.Close();
    RowSet.FieldDefs.Clear();
    for (const TImportColumn& c : kImportRowSetColumns)
        RowSet.FieldDefs.Add(QString::fromLatin1(c.Name), c.Type, c.Size);
    RowSet.LogChanges = false;
    RowSet.CreateDataSet();
}

// An open set keeps its structure and loses only its rows. A closed one that already has
// definitions or fields is created from those, so a caller's own column layout survives; the
// standard columns are used only when neither exists.
void ResetImportRowSet(TClientDataSet& RowSet)
{
    if (RowSet.Active()) {
        RowSet.EmptyDataSet();
        return;
    }
    if (RowSet.FieldDefs.Count() == 0 && RowSet.FieldCount() == 0) {
        CreateImportRowSet(RowSet);
        return;
    }
    RowSet.CreateDataSet();
}

bool SetImportValue(TField* Field, const Variant& Value)
{
    if (!Field || Value.IsEmptyOrNull()) return false;
    const TFieldType t = Field->DataType();
    // A field setter may throw on a value it cannot take. Turning that into false lets the caller
    // skip one bad cell and go on with the row.
    try {
        // Typed and text values are treated differently for whole-number columns: a numeric 2.5 is
        // rounded to 3, while the text "2.5" is not an integer and is refused.
        if (!Value.IsText()) {
            // Typed values of a table file: numbers, dates and booleans as they are.
            if (t == ftString || t == ftWideString || t == ftFixedChar || t == ftMemo || t == ftWideMemo)
                Field->SetAsString(Value.ToString());
            else if (IsWhole(t) && Value.Type() == VarType::Boolean)
                Field->SetAsInteger(Value.ToBool() ? 1 : 0);
            else if (IsWhole(t) && Value.IsNumeric())
                Field->SetAsLargeInt(int64_t(std::llround(Value.ToDouble())));
            else
                Field->SetAsVariant(Value);
            return true;
        }
        const QString text = Value.ToString();
        if (IsWhole(t)) {
            int64_t v = 0;
            if (!TryStrToInt64(text.trimmed(), v)) return false;
            Field->SetAsLargeInt(v);
        } else if (t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd) {
            // NaN serves as the fallback because no ordinary price or quantity equals it. With 0
            // as the fallback, a real "0" could not be told from unreadable text.
            const double nan = std::numeric_limits<double>::quiet_NaN();
            const double v = StrToFloatProtected(text, nan);
            if (std::isnan(v)) return false;
            Field->SetAsFloat(v);
        } else if (t == ftBoolean) {
            Field->SetAsBoolean(StrToBoolProtected(text.trimmed()));
        } else if (t == ftDate || t == ftDateTime || t == ftTimeStamp) {
            // The fallback lies far below any real document date, so a date that failed to parse
            // is recognised by comparing with it. Zero would not do, as it is itself a valid
            // TDateTime.
            constexpr TDateTime kNone = -1.0e9;
            const TDateTime v = StrToDateProtected(text.trimmed(), kNone);
            if (v == kNone) return false;
            Field->SetAsDateTime(v);
        } else {
            Field->SetAsString(text);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<TImportMark> ParseImportMarks(const QString& Text)
{
    std::vector<TImportMark> out;
    // Line ends are unified first, so texts with CRLF and with plain LF split alike.
    const QStringList lines = QString(Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty()) continue;
        TImportMark m;
        for (const QString& raw : line.split(MARKS_ARRAY_INTERNAL_DELIMITER)) {
            const QString part = raw.trimmed();
            if (part.isEmpty()) continue;
            // Prefixes are matched in upper case, but the code is cut from the original part, so
            // its letter case is kept: "sgtin: 04601aB" loses its first 6 characters and gives
            // "04601aB".
            const QString upper = part.toUpper();
            if (upper.startsWith(QLatin1String("SGTIN:")))
                m.Sgtin = part.mid(6).trimmed();
            else if (upper.startsWith(QLatin1String("SSCC:")))
                m.Sscc = part.mid(5).trimmed();
            else
                m.Barcode = part;
        }
        // Codes are derived only when the line gave neither of them, so explicit ones are not
        // overwritten. The box code is tried first and the unit code only if that comes out empty,
        // which means at most one of the two is filled here.
        if (!m.Barcode.isEmpty() && m.Sgtin.isEmpty() && m.Sscc.isEmpty()) {
            m.Sscc = TMDLPUtils::ExtractSSCC(m.Barcode);
            if (m.Sscc.isEmpty()) m.Sgtin = TMDLPUtils::ExtractSGTIN(m.Barcode);
        }
        out.push_back(m);
    }
    return out;
}

void AppendImportTextRows(TClientDataSet& RowSet, const QStringList& Lines)
{
    TClientDataSet table;
    TReadTxtOptions o;
    o.Delimiter = QStringLiteral("\t");
    // Text that cannot be read as a table adds no rows and raises no error.
    if (!ReadTXTList(&table, Lines, o)) return;
    struct TLink {
        TField* From;
        TField* To;
    };
    std::vector<TLink> links;
    for (int i = 0; i < table.FieldCount(); ++i) {
        TField* f = table.Fields(i);
        // Columns are matched once, before the rows are walked. A title naming the auto-increment
        // ID is not linked, since the row set numbers its own rows.
        if (TField* to = RowSet.FindField(f->FieldName().trimmed()); to && to->DataType() != ftAutoInc)
            links.push_back({f, to});
        // This alias is tested apart from the name match above. Its target is null when the row
        // set has no NAME_COUNTRY, which is why the row loop checks To.
        if (f->FieldName().trimmed().compare(QLatin1String("producercountryname"), Qt::CaseInsensitive) == 0)
            links.push_back({f, RowSet.FindField(QStringLiteral("NAME_COUNTRY"))});
    }
    for (table.First(); !table.Eof(); table.Next()) {
        RowSet.Append();
        // AsString makes each cell a text value, so the conversion takes the text branch. A cell
        // that is null or does not convert leaves its field untouched, and the row is still
        // posted.
        for (const TLink& l : links)
            if (l.To && !l.From->IsNull()) SetImportValue(l.To, Variant(l.From->AsString()));
        RowSet.Post();
    }
}
