/*
 * Turns scanned codes and typed quantities into counted balances of an open inventory. Scan sends
 * short codes to the goods path and longer ones to the mark path; both find a row or mark, check
 * it against the sheet's local table, write through WriteInventorySheet and then call a hook so
 * that the window reloads. The local table is read for decisions but not edited here, so its
 * cursor must stand on the row being checked. The last row touched is kept in FLastRow, which
 * tells the Refused hook what to reload after an exception. Quantities travel as fractions held in
 * two columns, and a null denominator stands for a whole number.
 */
#include "inventory/InventoryCount.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "datamodule/Barcodes.h"
#include "datamodule/DataModule.h"
#include "datamodule/Marks.h"
#include "datamodule/MdlpCodes.h"
#include "datamodule/SqlFragments.h"
#include "datamodule/Statements.h"
#include "inventory/InventoryDoc.h"
#include "settings/MyDBIniFile.h"

#include <QDataStream>
#include <QRegularExpression>
#include <algorithm>
#include <memory>
#include "inventory/InventoryHelpers.h"

namespace {
const QString kHeader = QStringLiteral("Инвентаризация");

TRational rat(const Variant& N, const Variant& D) { return InventoryRational(N, D); }
// Whole quantities are stored without a denominator: 3/1 gives null and 1/2 gives 2.
// InventoryRational reads the null back as 1, so the two functions must keep agreeing on this.
Variant dnmr(const TRational& Q) { return Q.Denominator == 0 || Q.Denominator == 1 ? Variant::Null() : Variant(int64_t(Q.Denominator)); }
Variant field(TClientDataSet* T, const char* Name) { return T->FieldByName(QString::fromLatin1(Name))->Value(); }
// A null ID comes back as 0. scanGoods depends on that: it compares card numbers only when N is
// not 0, so a row without a card can't match.
int64_t fieldID(TClientDataSet* T, const char* Name)
{
    const Variant v = field(T, Name);
    return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}
TRational rowReal(TClientDataSet* T) { return rat(field(T, "BALANCE_REAL"), field(T, "BALANCE_REAL_DNMR")); }
// The row's change stamp as the sheet (or a list of its rows) read it.
int64_t rowStamp(TClientDataSet* T)
{
    // A table without the SID column, or a row with a null one, gives stamp 0 instead of an
    // exception.
    TField* f = T->FindField(QStringLiteral("SID"));
    return f && !f->IsNull() ? f->AsLargeInt() : 0;
}
QString rowName(TClientDataSet* T)
{
    TField* f = T->FindField(QStringLiteral("NAME"));
    return f ? f->AsString() : QString();
}
TRational rowBook(TClientDataSet* T) { return rat(field(T, "BALANCE"), field(T, "BALANCE_DNMR")); }

// Keeps the sort order of the sheet while a scan walks it.
struct TKeepOrder {
    TClientDataSet* T;
    QString Order;
    explicit TKeepOrder(TClientDataSet* t) : T(t), Order(t->IndexFieldNames()) {}
    ~TKeepOrder()
    {
        // The destructor may run while another exception is unwinding, and a second one leaving it
        // would end the program. The field order is therefore restored on a best-effort basis.
        try {
            if (T->IndexFieldNames() != Order) T->SetIndexFieldNames(Order);
        } catch (...) {
        }
    }
};
}  // namespace

TRational InventoryRational(const Variant& N, const Variant& D)
{
    // The denominator is checked before the fraction is built, so a null or zero one becomes 1.
    // Columns 5 and null give 5, columns 1 and 2 give 1/2, and a null numerator gives 0.
    const int32_t d = D.IsEmptyOrNull() ? 0 : int32_t(D.ToInt64());
    return TRational(N.IsEmptyOrNull() ? 0 : N.ToInt64(), d == 0 ? 1 : d);
}

int InventoryScanCardNumber(const QString& Code, const QString& PrefixBarCodeGoods)
{
    const int L = int(Code.size());
    QString s;
    // The thirteenth character is left out of the number in both branches. With the prefix "29",
    // the code "2900000123456" gives the ten characters "0000012345" and so card 12345.
    if ((L == 12 || L == 13) && !PrefixBarCodeGoods.isEmpty() && Code.startsWith(PrefixBarCodeGoods))
        s = Code.mid(PrefixBarCodeGoods.size(), 12 - PrefixBarCodeGoods.size()).trimmed();
    else if (L == 12 || L == 13)
        s = Code.left(12);
    else
        s = Code;
    // toInt fails on empty text, on letters and on values beyond 32 bits. A 13-digit code without
    // the prefix, such as "4601234567893", is cut to 460123456789, overflows and gives 0, which
    // callers treat as "no card number".
    bool ok = false;
    const int n = s.toInt(&ok);
    return ok ? n : 0;
}

// Cuts the code into prefix, goods part and weight part by position. With the prefix "22" and a
// length of 5, "220012301250" splits into "22", "00123" and "01250", giving goods code "123" and
// quantity 1.25.
TInventoryWeightCode ParseInventoryWeightCode(const QString& Code, int FloatBarcodeLength, const QString& FloatBarcodePredicate)
{
    TInventoryWeightCode r;
    r.Code = Code;
    r.Quantity = TRational(0);
    // Any mismatch returns the result prepared above. The checks on length and prefix also keep
    // weight parsing off when the settings are left at their defaults of 0 and an empty string.
    if (Code.size() != 12 || FloatBarcodeLength < 1 || FloatBarcodePredicate.isEmpty() || !Code.startsWith(FloatBarcodePredicate))
        return r;
    const int p = int(FloatBarcodePredicate.size());
    QString q = Code.mid(p + FloatBarcodeLength);
    // The last three digits are the decimals, so the point goes in front of them: "01250" becomes
    // "01.250".
    if (q.size() > 3) q.insert(q.size() - 3, QLatin1Char('.'));
    r.IsWeight = true;
    r.Quantity.Parse(q);
    QString goods = Code.mid(p, FloatBarcodeLength);
    while (goods.startsWith(QLatin1Char('0'))) goods.remove(0, 1);
    // A goods part made up only of zeros has become an empty string by now.
    r.Code = goods;
    return r;
}

void InventoryRowAddOne(int64_t RowID, TFbTransaction* Tr)
{
    // Both subselects work from the values the row had before the update, so the new denominator
    // is not computed from the new numerator. The count shown in the window plays no part in the
    // addition.
    inventorySt().ExecSQL(QStringLiteral("update inventories_rows set balance_real = (select result from get_rational_diff(balance_real,balance_real_dnmr,1,1)),"
                                " balance_real_dnmr = (select result_dnmr from get_rational_diff(balance_real,balance_real_dnmr,1,1))"
                                " where id = :id"),
                 {Variant(RowID)}, Tr);
}

void InventoryRowSetReal(int64_t RowID, const TRational& Q, TFbTransaction* Tr)
{
    // Both columns are written together. If a row holding 1/3 were set to 2 and the old
    // denominator stayed, it would read as 2/3.
    inventorySt().ExecSQL(QStringLiteral("update inventories_rows set balance_real = :balance_real,balance_real_dnmr = :balance_real_dnmr where id = :id"),
                 {Variant(int64_t(Q.Numerator)), dnmr(Q), Variant(RowID)}, Tr);
}

// Maps the sheet's field name to a column and an editor kind. Two entries point to a column of
// another name: PRICE_OUT_DNMR edits PRICE, and NAME_PRODUCER edits ID_PRODUCERS. A field that
// isn't in the list gets Kind 0, which InventoryRowSetParam answers with an exception.
TInventoryRowParam InventoryRowParamFor(const QString& Field)
{
    static const struct {
        const char* Field;
        const char* Column;
        char Kind;
    } params[] = {{"SERIA", "SERIA", 't'},       {"BARCODE", "BARCODE", 'b'},   {"PRICE", "PRICE", 'n'},
                  {"PRICE_IN", "PRICE_IN", 'n'}, {"PRICE_OUT_DNMR", "PRICE", 'p'}, {"SHELF_LIFE", "SHELF_LIFE", 'd'},
                  {"NAME_PRODUCER", "ID_PRODUCERS", 'r'}};
    const QString f = Field.toUpper();
    for (const auto& p : params)
        if (f == QLatin1String(p.Field)) return {QString::fromLatin1(p.Column), p.Kind};
    return {};
}

void InventoryRowSetParam(const TInventorySheetRef& Sheet, const TInventoryRowRef& Row, const TInventoryRowParam& P,
                          const Variant& Value, int Dnmr)
{
    const int64_t RowID = Row.ID;
    // The update runs inside the callback with the transaction it is given, so it belongs to the
    // same guarded write as the check of the sheet and row stamps.
    WriteInventorySheet(Sheet, Row, [&](TFbTransaction* Tr) {
    // The column comes from the fixed list above, never from the caller's text.
    switch (P.Kind) {
    case 't':
    case 'b': {
        const QString text = Value.IsEmptyOrNull() ? QString() : Value.ToString().trimmed();
        inventorySt().ExecSQL(QStringLiteral("update inventories_rows set ") + (P.Kind == 't' ? QStringLiteral("seria = :seria") : QStringLiteral("barcode = :barcode")) +
                         QStringLiteral(" where id = :id"),
                     {Variant(text), Variant(RowID)}, Tr);
        break;
    }
    case 'n':
    case 'p': {
        // Only kind 'p' is multiplied: a part price of 12.5 with Dnmr 10 is stored as 125 for the
        // whole pack. Empty input stores 0, not null.
        const double v = Value.IsEmptyOrNull() ? 0.0 : Value.ToDouble() * (P.Kind == 'p' && Dnmr != 0 ? Dnmr : 1);
        inventorySt().ExecSQL(QStringLiteral("update inventories_rows set ") + (P.Column == QLatin1String("PRICE_IN") ? QStringLiteral("PRICE_IN") : QStringLiteral("PRICE")) +
                         QStringLiteral(" = :PAR where id = :id"),
                     {Variant(v), Variant(RowID)}, Tr);
        break;
    }
    // A date value of 0 counts as "no date" and is stored as null, the same as empty input.
    case 'd':
        inventorySt().ExecSQL(QStringLiteral("update inventories_rows set SHELF_LIFE = :PAR where id = :id"),
                     {Value.IsEmptyOrNull() || Value.ToDouble() == 0 ? Variant::Null() : Value, Variant(RowID)}, Tr);
        break;
    case 'r': {
        // Producer 0 becomes null. A comparison with null matches no producer, so the subselects
        // below then clear the name and the country along with the ID.
        const Variant id = Value.IsEmptyOrNull() || Value.ToInt64() == 0 ? Variant::Null() : Variant(Value.ToInt64());
        inventorySt().ExecSQL(QStringLiteral("update inventories_rows set id_producers = :ID_PRODUCERS,"
                                    "name_producer = (select name from producers where id = :ID_PRODUCERS1),"
                                    "id_countries = (select id_countries from producers where id = :ID_PRODUCERS2),"
                                    "name_country = (select b.name from producers a join countries b on a.id_countries = b.id where a.id = :ID_PRODUCERS3)"
                                    " where id = :id"),
                     {id, id, id, id, Variant(RowID)}, Tr);
        break;
    }
    // Reached with Kind 0 or an unknown kind, before any update of the row has been issued.
    default:
        throw Exception(QStringLiteral("Параметр не редактируется: ") + P.Column);
    }
    });
}

// Asks the database and not the local table. scanGoods uses the result to decide whether a barcode
// names one row or needs the alternatives dialog.
int64_t InventoryBarcodeRowCount(int64_t InventoryID, const QString& Barcode)
{
    return inventorySt()
        .QueryValue(QStringLiteral("select count(*) from inventories_rows where id_inventories = :p_inventory and barcode = :p_barcode"),
                    {Variant(InventoryID), Variant(Barcode)})
        .ToInt64();
}

QString InventoryAlternativesSQL(const TInventoryAltSearch& S)
{
    // The left join keeps rows without marks, with a null id_child, and repeats a row once for
    // each of its marks. The counted balance is selected twice so that one copy can be edited
    // while the "_old" copy keeps the value as read.
    QString sql = QStringLiteral("select a.*,a.balance_real as balance_real_old,a.balance_real_dnmr as balance_real_dnmr_old,"
                                 "b.id as id_child,b.barcode as mark,b.sgtin,b.boxnumber") +
                  GetGoodsCodeGroupsNMSQL(QStringLiteral("g.code")) +
                  QStringLiteral(" from inventories_rows a join goods g on a.id_goods = g.id"
                                 " left join inventories_marks b on a.id = b.id_inventories_rows"
                                 " where a.id_inventories = :p_inventory");
    // Barcode and box narrow the result together, while SGTIN and mark widen each other. With all
    // search values empty, every row of the inventory is returned.
    if (!S.BarCode.isEmpty()) sql += QStringLiteral(" and a.barcode = :p_barcode");
    if (!S.SSCC.isEmpty()) sql += QStringLiteral(" and b.boxnumber = :p_boxnumber and b.sgtin is null");
    QStringList parts;
    if (!S.SGTIN.isEmpty()) parts << QStringLiteral("b.sgtin = :p_sgtin");
    // The hash narrows the candidates and the text comparison confirms them, since different marks
    // can share a hash. Character 29 is the group separator inside a mark; it is stripped from the
    // stored text because the search value is compared without it.
    if (!S.Mark.isEmpty())
        parts << QStringLiteral("(b.barcode_hash = hash(cast(:p_mark as varchar(200))) and upper(replace(b.barcode, ascii_char(29), '')) = :p_mark1)");
    // The parentheses are required: AND binds tighter than OR, so without them the second
    // alternative would escape the inventory condition and bring in marks of other inventories.
    if (!parts.isEmpty()) sql += QStringLiteral(" and (") + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
    return sql;
}

void ReadInventoryAlternatives(TClientDataSet* Dest, int64_t InventoryID, const TInventoryAltSearch& S, int Order)
{
    // Names and values are paired by position and added under the same emptiness tests as in
    // InventoryAlternativesSQL. A condition added there needs its parameter added here, or the
    // statement runs with one unbound.
    QStringList names{QStringLiteral("p_inventory")};
    TVariantDynArray values{Variant(InventoryID)};
    auto add = [&](const char* n, const QString& v) {
        names << QString::fromLatin1(n);
        values.push_back(Variant(v));
    };
    if (!S.BarCode.isEmpty()) add("p_barcode", S.BarCode);
    if (!S.SSCC.isEmpty()) add("p_boxnumber", S.SSCC);
    if (!S.SGTIN.isEmpty()) add("p_sgtin", S.SGTIN);
    if (!S.Mark.isEmpty()) {
        // One text feeds both parameters: p_mark is hashed by the database and p_mark1 is compared
        // as text.
        add("p_mark", MarkPrintableUpper(S.Mark));
        add("p_mark1", MarkPrintableUpper(S.Mark));
    }
    inventorySt().ReadQueryByName(Dest, InventoryAlternativesSQL(S), names, values);
    // The rows carry no article: an order by it falls back on what is there.
    QStringList keys;
    for (const QString& f : InventoryOrderFields(Order).split(QLatin1Char(';')))
        if (Dest->FindField(f)) keys << f;
    Dest->SetIndexFieldNames(keys.join(QLatin1Char(';')));
    Dest->First();
}

TInventoryMarkCode SplitInventoryMarkCode(const QString& Code)
{
    TInventoryMarkCode c;
    // For these two lengths Printable stays empty, so the search uses a single column. A code of
    // any other length may fill all three fields.
    if (Code.size() == 27) {
        c.SGTIN = Code;
    } else if (Code.size() == 18) {
        c.SSCC = Code;
    } else {
        c.Printable = Code;
        // The separators are removed only from Printable. The extractors below receive Code as
        // scanned, with its separators still in place.
        c.Printable.remove(QChar(29));
        c.SGTIN = TMDLPUtils::ExtractSGTIN(Code);
        c.SSCC = TMDLPUtils::ExtractSSCC(Code);
    }
    return c;
}

std::vector<TInventoryMarkHit> FindInventoryMarks(int64_t InventoryID, const TInventoryMarkCode& C)
{
    QString sql = QStringLiteral("select m.id, m.id_inventories_rows from inventories_marks m"
                                 " join inventories_rows r on r.id = m.id_inventories_rows"
                                 " where r.id_inventories = :p_inventory and (");
    QStringList names{QStringLiteral("p_inventory")};
    TVariantDynArray values{Variant(InventoryID)};
    // A box code takes precedence: once SSCC is filled, the printable mark and the SGTIN are not
    // searched. The condition on a null sgtin limits the match to the box's own record, leaving
    // out the marks packed in it.
    if (!C.SSCC.isEmpty()) {
        sql += QStringLiteral("(m.boxnumber = :p_sscc and m.sgtin is null)");
        names << QStringLiteral("p_sscc");
        values.push_back(Variant(C.SSCC));
    } else {
        // FALSE starts the chain so that each condition can simply begin with "or". With an SGTIN
        // alone the filter reads "FALSE or m.sgtin = :p_sgtin"; with nothing to search for it
        // stays FALSE and finds no marks.
        sql += QStringLiteral("FALSE");
        if (!C.Printable.isEmpty()) {
            sql += QStringLiteral(" or (m.barcode_hash = hash(cast(:p_mark as varchar(200)))"
                                  " and upper(replace(m.barcode, ascii_char(29), '')) = :p_mark1)");
            names << QStringLiteral("p_mark") << QStringLiteral("p_mark1");
            values.push_back(Variant(MarkPrintableUpper(C.Printable)));
            values.push_back(Variant(MarkPrintableUpper(C.Printable)));
        }
        if (!C.SGTIN.isEmpty()) {
            sql += QStringLiteral(" or m.sgtin = :p_sgtin");
            names << QStringLiteral("p_sgtin");
            values.push_back(Variant(C.SGTIN));
        }
    }
    sql += QStringLiteral(") order by m.id");
    TClientDataSet rows;
    inventorySt().ReadQueryByName(&rows, sql, names, values);
    std::vector<TInventoryMarkHit> r;
    // Fields are read by position, so the select list must keep the mark's ID first and the row's
    // ID second.
    for (rows.First(); !rows.Eof(); rows.Next())
        r.push_back({rows.Fields(0)->AsLargeInt(), rows.Fields(1)->AsLargeInt()});
    return r;
}

TMarkCountResult CountInventoryMark(const TInventorySheetRef& Sheet, int64_t MarkID, int64_t RowID)
{
    // The conditions sit in the updates themselves, so that two workstations
    // scanning one mark at the same moment count it once.
    TMarkCountResult r = TMarkCountResult::AlreadyCounted;
    WriteInventorySheet(Sheet, {}, [&](TFbTransaction* Tr) {
        // "returning id" shows whether the condition held: null means that no mark was updated.
        // The first update takes only an uncounted mark, with part null or 0, and makes it whole
        // by clearing the denominator.
        const Variant whole = inventorySt().ExecSQL(
            QStringLiteral("update inventories_marks set balance_real_part = 1, balance_real_part_dnmr = null"
                           " where id = :id and coalesce(balance_real_part, 0) = 0 returning id"),
            {Variant(MarkID)}, Tr);
        if (!whole.IsEmptyOrNull()) {
            // The row gains its unit in the same transaction as the mark, so a failure can't leave
            // a counted mark without its unit.
            InventoryRowAddOne(RowID, Tr);
            r = TMarkCountResult::Counted;
            return;
        }
        // Reached when the mark already has a part. With part 1 of 3, one scan makes it 2 and the
        // next 3; after that 3 < 3 fails and the result stays AlreadyCounted. A whole mark has a
        // null denominator, so 1 < 1 fails at once. The row's count is not touched here.
        const Variant part = inventorySt().ExecSQL(
            QStringLiteral("update inventories_marks set balance_real_part = coalesce(balance_real_part,0)+1"
                           " where id = :id and balance_real_part <> 0 and balance_real_part < coalesce(balance_real_part_dnmr, 1)"
                           " returning id"),
            {Variant(MarkID)}, Tr);
        if (!part.IsEmptyOrNull()) r = TMarkCountResult::PartAdded;
    });
    return r;
}

TRational ParseInventoryQuantity(const QString& Text)
{
    // Digits are required on both sides of the separator, so "1,5" passes while ".5" and "5," do
    // not. A leading sign is accepted.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?\\d+([.,]\\d+)?$"));
    // The denominator must start with 1 to 9, which rejects "1/0" before Parse could meet a zero
    // denominator. The whole part may be joined by a space, a plus or a comma, and a colon works
    // as the fraction bar.
    static const QRegularExpression fraction(QStringLiteral("^[+-]?(\\d+\\s*[ +,]\\s*)?\\d+\\s*[/:]\\s*[1-9]\\d*$"));
    const QString t = Text.trimmed();
    // The trimmed text is tested, but the message quotes what the user actually typed.
    if (!decimal.match(t).hasMatch() && !fraction.match(t).hasMatch())
        throw EConvertError(QStringLiteral("'%1' не является числом").arg(Text));
    TRational q;
    q.Parse(t);
    return q;
}

// Builds the header and the samples in memory. A tone of 100 ms has 22050 * 100 / 1000 = 2205
// samples, which makes 4410 data bytes and a RIFF size of 4446.
QByteArray InventoryToneWav(int Hz, int Ms)
{
    const int rate = 22050;
    // The product is taken in 64 bits because 22050 * Ms would overflow an int for tones beyond
    // about 97 seconds. A negative length counts as 0 and yields a header with no samples.
    const int n = std::max(0, int(int64_t(rate) * std::max(0, Ms) / 1000));
    QByteArray wav;
    QDataStream s(&wav, QIODevice::WriteOnly);
    // WAV numbers are little-endian, while QDataStream writes big-endian by default. The tags go
    // through writeRawData because the stream operator would put a length in front of the text.
    s.setByteOrder(QDataStream::LittleEndian);
    s.writeRawData("RIFF", 4);
    s << quint32(36 + n * 2);
    s.writeRawData("WAVEfmt ", 8);
    s << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    s.writeRawData("data", 4);
    s << quint32(n * 2);
    // i * Hz * 2 / rate is the number of half-waves already passed, and even ones are high. At
    // 1000 Hz samples 0 to 11 are high, 12 to 22 low, and 23 starts the next wave. With Hz at 0 or
    // below the level never changes, so there is no tone.
    for (int i = 0; i < n; ++i) {
        // A square wave, as a speaker beeps.
        const bool high = Hz > 0 && (int64_t(i) * Hz * 2 / rate) % 2 == 0;
        s << qint16(high ? 8000 : -8000);
    }
    return wav;
}

QString InventoryMessageSoundName(int N)
{
    switch (N) {
    case 1: return QStringLiteral("message");
    case 2: return QStringLiteral("dialog-error");
    case 3: return QStringLiteral("dialog-question");
    case 4: return QStringLiteral("dialog-warning");
    case 5: return QStringLiteral("dialog-information");
    default: return QString();
    }
}

int64_t WriteInventoryBatchRow(const TInventorySheetRef& Sheet, int64_t RowID, const TDataSet* Picker, const TRational& Q,
                               int64_t IDGoods, int64_t IDProducer, int64_t RowStamp)
{
    // A picker without one of the fields gives null for it instead of raising, so the row can be
    // written from data sets with fewer columns.
    auto v = [Picker](const char* Name) {
        TField* f = Picker->FindField(QString::fromLatin1(Name));
        return f ? f->Value() : Variant::Null();
    };
    // An ID of 0 means "none" here and is stored as null.
    auto idOrNull = [](const Variant& x) { return x.IsEmptyOrNull() || x.ToInt64() == 0 ? Variant::Null() : x; };
    auto textOrNull = [](const Variant& x) { return x.IsEmptyOrNull() || x.ToString().isEmpty() ? Variant::Null() : x; };
    // A goods or producer ID given by the caller wins over the one in the picker's record.
    const Variant goods = IDGoods ? Variant(IDGoods) : v("ID_GOODS");
    const Variant producer = IDProducer ? Variant(IDProducer) : idOrNull(v("ID_PRODUCERS_CARDS"));
    // This list and the values below are matched by position, so a column must be added at the
    // same place in both. Goods and producer IDs recur under numbered names because each subselect
    // has its own parameter.
    QStringList names = {
        "ID", "id_inventories", "id_in_invoices_rows", "SERIA", "ID_GOODS", "ID_CARDS", "PLACE_CAP", "PRICE", "PRICE_IN", "NDS",
        "NDS_IN", "BARCODE", "DATE_DOC", "NUMBER_DOC", "balance", "balance_dnmr", "balance_real", "balance_real_dnmr", "quantity_in",
        "quantity_in_dnmr", "id_producers", "ID_PRODUCERS1", "ID_PRODUCERS2", "ID_PRODUCERS3", "ID_GOODS1", "ID_GOODS2", "ismarking", "ID_GOODS3"};
    // Two different IDs meet here: RowID identifies the sheet row, while the picker's own ID goes
    // into id_in_invoices_rows as the link to the batch.
    const TVariantDynArray values = {
        RowID ? Variant(RowID) : Variant::Null(), Variant(Sheet.ID), idOrNull(v("ID")), textOrNull(v("SERIA_CARDS")), goods,
        v("ID_CARDS"), v("PLACE_CAP"), v("PRICE_OUT"), v("PRICE_CARDS"), v("NDS_OUT"), v("NDS_CARDS"), v("BARCODE_CARDS"),
        v("DATE_DOC_II"), v("NUMBER_DOC_II"), v("BALANCE"), v("BALANCE_DNMR"), Variant(int64_t(Q.Numerator)), dnmr(Q),
        v("QUANTITY"), v("QUANTITY_DNMR"), producer, producer, producer, producer, goods, goods, v("ISMARKING_CARDS"), goods};
    int64_t id = 0;
    const TInventoryRowRef row{"inventories_rows", RowID, RowStamp, v("NAME").IsEmptyOrNull() ? QString() : v("NAME").ToString()};
    WriteInventorySheet(Sheet, row, [&](TFbTransaction* Tr) {
    // A null ID matches no stored row, so the statement inserts; a given ID updates that row.
    // "returning" supplies the ID in both cases, and the lambda passes it out through the captured
    // variable.
    id = inventorySt()
        .ExecSQLByName(
            QStringLiteral(
                "update or insert into inventories_rows (id,id_inventories,id_in_invoices_rows,seria,id_goods,id_cards,place_cap,price,"
                "price_IN,nds,nds_in,barcode,date_doc,number_doc,balance,balance_dnmr,balance_real,balance_real_dnmr,quantity_in,"
                "quantity_in_dnmr,id_producers,name_producer,id_countries,name_country,code_goods,name,units,ismarking) values "
                "(:ID,:id_inventories,:id_in_invoices_rows,:SERIA,:ID_GOODS,:ID_CARDS,:PLACE_CAP,:PRICE,:PRICE_IN,:NDS,:NDS_IN,:BARCODE,"
                ":DATE_DOC,:NUMBER_DOC,:balance,:balance_dnmr,:balance_real,:balance_real_dnmr,:quantity_in,:quantity_in_dnmr,"
                ":id_producers,(select name from producers where id = :ID_PRODUCERS1),"
                "(select id_countries from producers where id = :ID_PRODUCERS2),"
                "(select b.name from producers a join countries b on a.id_countries = b.id where a.id = :ID_PRODUCERS3),"
                "(select code from goods where id = :ID_GOODS1),(select name from goods where id = :ID_GOODS2),"
                "(select units from goods where id = :ID_GOODS3),:ismarking) matching(id) returning(id)"),
            names, values, Tr)
        .ToInt64();
    });
    return id;
}

void TInventoryScanSettings::Read()
{
    TMyDBIniFile* ini = DM() ? DM()->Ini() : nullptr;
    // Without a data module or its settings, the values already held stay in force.
    if (!ini) return;
    FindInSheet = ini->InventarFindInVedom();
    CanAddBarcode = ini->InventarCanAddBarcode();
    AddFromRef = ini->InventarCanAddBarcodeFromRef();
    PrefixBarCodeGoods = ini->PrefixBarCodeGoods();
    FloatBarcodeLength = ini->FloatBarcodeLength();
    FloatBarcodePredicate = ini->FloatBarcodePredicate();
}

// ---------------------------------------------------------------------------

void TInventoryScanner::Scan(const QString& Code)
{
    // Scans are ignored until the sheet is open and belongs to a stored inventory.
    if (Code.isEmpty() || !FSheet || !FSheet->Active() || FID == 0) return;
    // Cleared first, so that a failure before any row is reached reports 0 and not the row of the
    // previous scan.
    FLastRow = 0;
    try {
        // Length alone decides: 13 characters still count as a goods barcode, 14 or more as a
        // mark. The return skips the Refused hook, which is meant for the exception paths below.
        if (Code.size() < 14) scanGoods(Code); else scanMark(Code);
        return;
    } catch (const Exception& e) {
        CreateHintE(e.Message(), kHeader);
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), kHeader);
    }
    if (Refused) Refused(FLastRow);
}

void TInventoryScanner::write(int64_t RowID, int64_t RowStamp, const QString& Name, const std::function<void(TFbTransaction*)>& Write)
{
    // Set before the write, so that a refused or failed write still tells Scan which row to
    // reload.
    FLastRow = RowID;
    WriteInventorySheet({FID, Stamp}, {"inventories_rows", RowID, RowStamp, Name}, Write);
}

// Judges Q against the book balance of the sheet's current row, so the cursor must already be on
// the row in question. Reaching the book balance exactly is allowed; only more than that is a
// surplus.
bool TInventoryScanner::surplusRefused(int64_t, const TRational& Q)
{
    if (Settings.SoundIndex == 0 || Settings.SoundIndex == 1) return false;
    if (!(Q > rowBook(FSheet))) return false;
    CreateHintW(QStringLiteral("Настройки Вашей программы запрещают ввод излишков"));
    return true;
}

bool TInventoryScanner::addOne(int64_t RowID)
{
    // The sum is built from the current row of the sheet, so callers must position it on RowID
    // first. A refusal returns false, while a failed write leaves as an exception.
    if (surplusRefused(RowID, rowReal(FSheet) + TRational(1))) return false;
    write(RowID, 0, QString(), [RowID](TFbTransaction* Tr) { InventoryRowAddOne(RowID, Tr); });
    if (RowChanged) RowChanged(RowID);
    return true;
}

void TInventoryScanner::scanGoods(const QString& Code)
{
    const int N = InventoryScanCardNumber(Code, Settings.PrefixBarCodeGoods);
    TKeepOrder keep(FSheet);
    bool found = false;
    // Searched in the sheet's own order: no index is built for a scan.
    if (Settings.FindInSheet) {
        // The barcode is tried first and the card number second. With FindInSheet off nothing is
        // searched, and every goods scan goes to notFound.
        found = FSheet->Locate(QStringLiteral("BarCode"), Variant(Code));
        if (!found && N != 0) found = FSheet->Locate(QStringLiteral("ID_CARDS"), Variant(int64_t(N)));
    }
    if (!found) {
        notFound(Code);
        return;
    }
    if (N != 0 && fieldID(FSheet, "ID_CARDS") == N) {
        // The first row of the card with room for one more unit, else its last row.
        int64_t target = 0;
        // The walk covers neighbouring rows of the same card and stops at the first other card. If
        // the first row has 2 counted of 2 and the second 3 of 5, then 3 <= 2 fails, 4 <= 5 holds,
        // and the second row is taken.
        for (; !FSheet->Eof() && fieldID(FSheet, "ID_CARDS") == N; FSheet->Next()) {
            target = fieldID(FSheet, "ID");
            if (rowReal(FSheet) + TRational(1) <= rowBook(FSheet)) break;
        }
        // When no row had room the cursor has moved past the card's rows, and addOne reads the
        // current row, so it has to be brought back.
        FSheet->Locate(QStringLiteral("ID"), Variant(target));
        addOne(target);
        return;
    }
    // One barcode on several rows can't be resolved by the scan itself, so the user distributes
    // the counts in the alternatives dialog.
    if (InventoryBarcodeRowCount(FID, Code) > 1) {
        TAltChoice choice;
        if (!ChooseAlternative) return;
        TInventoryAltSearch s;
        s.BarCode = Code;
        if (!ChooseAlternative(s, choice) || !choice.List) return;
        TClientDataSet* list = choice.List;
        for (list->First(); !list->Eof(); list->Next()) {
            const int64_t row = list->FieldByName(QStringLiteral("ID"))->AsLargeInt();
            // The cursor is moved to the same row in the sheet because the comparison below reads
            // its current count. Rows not present in the sheet are skipped.
            if (!FSheet->Locate(QStringLiteral("ID"), Variant(row))) continue;
            const TRational q = rat(list->FieldByName(QStringLiteral("BALANCE_REAL"))->Value(),
                                    list->FieldByName(QStringLiteral("BALANCE_REAL_DNMR"))->Value());
            // Unedited rows are not written, so they can't overwrite anything or be refused for a
            // changed stamp.
            if (q == rowReal(FSheet)) continue;
            // The list read the rows when it opened: their stamps as it read them.
            write(row, rowStamp(list), rowName(FSheet), [&](TFbTransaction* Tr) { InventoryRowSetReal(row, q, Tr); });
            if (RowChanged) RowChanged(row);
        }
        // Called once after the loop. Each row is a separate write, so an exception on a later row
        // leaves the earlier ones stored.
        if (TotalsChanged) TotalsChanged();
        return;
    }
    // Such a row gets its units from its marks in CountInventoryMark; a unit added by barcode
    // would have no counted mark behind it.
    if (FSheet->FieldByName(QStringLiteral("MarksCount"))->AsInteger() >= 1) {
        CreateHintW(QStringLiteral("Запрещено редактирование количества для товаров, имеющих марки."), kHeader);
        return;
    }
    addOne(fieldID(FSheet, "ID"));
}

bool TInventoryScanner::EnterCount(const TRational& Entered, bool Additional)
{
    if (!FSheet || !FSheet->Active() || FSheet->IsEmpty()) return false;
    const int64_t row = fieldID(FSheet, "ID");
    // With 2 already counted, entering 1/2 stores 5/2 when Additional is set and 1/2 when it
    // isn't.
    const TRational q = Additional ? rowReal(FSheet) + Entered : Entered;
    if (q > rowBook(FSheet)) {
        // With these two sound settings a surplus is only signalled and then stored; with other
        // values it is refused.
        if (Settings.SoundIndex == 0 || Settings.SoundIndex == 1) {
            if (Sound) Sound();
        } else {
            CreateHintW(QStringLiteral("Настройки Вашей программы запрещают ввод излишков"));
            return false;
        }
    }
    if (FSheet->FieldByName(QStringLiteral("MarksCount"))->AsInteger() >= 1) {
        CreateHintW(QStringLiteral("Запрещено редактирование количества для товаров, имеющих марки."), kHeader);
        return false;
    }
    // The new value may be built on the count shown in the sheet, so the row's stamp goes along:
    // otherwise units scanned elsewhere in the meantime would be overwritten. Exceptions are not
    // caught here and reach the caller.
    write(row, rowStamp(FSheet), rowName(FSheet), [&](TFbTransaction* Tr) { InventoryRowSetReal(row, q, Tr); });
    if (RowChanged) RowChanged(row);
    return true;
}

int64_t TInventoryScanner::InsertRowFromRegister(int64_t IDGoods, int64_t IDProducer, const QString& Code)
{
    // An unknown producer is bound as null, which leaves the producer's name and country null too.
    const Variant p = IDProducer ? Variant(IDProducer) : Variant::Null();
    int64_t id = 0;
    WriteInventorySheet({FID, Stamp}, {}, [&](TFbTransaction* Tr) {
    // The statement names no counted or book balance. The goods' code and name and the producer's
    // details are copied into the row by the subselects.
    id = inventorySt()
        .ExecSQLByName(
            QStringLiteral("insert into inventories_rows (id_inventories,id_goods,id_producers,barcode,code_goods,name,name_producer,"
                           "id_countries,name_country) values (:id_inventories,:id_goods,:id_producers,:barcode,"
                           "(select code from goods where id = :id_goods1),(select name from goods where id = :id_goods2),"
                           "(select name from producers where id = :id_producers1),"
                           "(select id_countries from producers where id = :id_producers2),"
                           "(select b.name from producers a join countries b on a.id_countries = b.id where a.id = :id_producers3))"
                           " returning id"),
            {QStringLiteral("id_inventories"), QStringLiteral("id_goods"), QStringLiteral("id_producers"), QStringLiteral("barcode"),
             QStringLiteral("id_goods1"), QStringLiteral("id_goods2"), QStringLiteral("id_producers1"), QStringLiteral("id_producers2"),
             QStringLiteral("id_producers3")},
            {Variant(FID), Variant(IDGoods), p, Variant(Code), Variant(IDGoods), Variant(IDGoods), p, p, p}, Tr)
        .ToInt64();
    });
    return id;
}

void TInventoryScanner::notFound(const QString& Code)
{
    // The card-file path comes first; when it reports added rows, neither the sound nor a message
    // follows.
    if (Settings.CanAddBarcode && AddBarCode && AddBarCode(Code)) return;
    if (Sound) Sound();
    if (Settings.AddFromRef == 1 || Settings.AddFromRef == 2) {
        TBarcodes bc(DM()->GetFibDB(), DM()->Ini());
        // A code known to the register ends the search here even if the user declines, so the "not
        // found" message at the end is shown only for codes missing from it or when the register
        // is switched off.
        if (const auto gp = bc.GetGoodsAndProducerFromBP(Code)) {
            bool add = false;
            if (Settings.AddFromRef == 2) {
                if (Settings.FindInSheet)
                    CreateHintW(QStringLiteral("Штрих-код ") + Code + QStringLiteral(" в инвентарке не найден! Добавляем из справочника штрихкодов."),
                                QStringLiteral(" "), 5);
                add = true;
            } else {
                const QString q = QStringLiteral("Товар") +
                                  (Settings.FindInSheet ? QStringLiteral(" не найден в инвентарке и приходах, но") : QString()) +
                                  QStringLiteral(" найден в справочнике штрихкодов от производителей.\r\r") +
                                  QStringLiteral("Добавить товар в инвентарку как излишки?");
                // Only an answer of 1 adds the row; without a Confirm hook nothing is added.
                add = Confirm && Confirm(q) == 1;
            }
            if (add) {
                // If the insert fails, the exception goes up to Scan and RowAdded is not called.
                const int64_t id = InsertRowFromRegister(gp->ID_GOODS, gp->ID_PRODUCERS, Code);
                if (RowAdded) RowAdded(id);
            }
            return;
        }
    }
    CreateHintW(QStringLiteral("Штрих-код ") + Code + QStringLiteral(" не найден!"), QStringLiteral(" "), 5);
}

void TInventoryScanner::scanMark(const QString& Code)
{
    const TInventoryMarkCode c = SplitInventoryMarkCode(Code);
    const std::vector<TInventoryMarkHit> hits = FindInventoryMarks(FID, c);
    TInventoryMarkHit hit;
    if (hits.empty()) {
        CreateHintW(QStringLiteral("Марка в инвентарке не найдена! Найдите нужную позицию и внесите марку вручную."), kHeader, 5);
        // The code is shown without its separators when a printable form exists.
        CreateHintI(QStringLiteral("Код марки: ") + (c.Printable.isEmpty() ? Code : c.Printable), kHeader, 5);
        return;
    }
    if (hits.size() == 1) {
        hit = hits.front();
    } else {
        TInventoryAltSearch s;
        // Follows the same precedence as FindInventoryMarks, so the dialog offers the marks that
        // were just found.
        if (!c.SSCC.isEmpty()) {
            s.SSCC = c.SSCC;
        } else {
            s.SGTIN = c.SGTIN;
            s.Mark = c.Printable;
        }
        TAltChoice choice;
        if (!ChooseAlternative || !ChooseAlternative(s, choice)) return;
        hit = {choice.MarkID, choice.RowID};
        // The dialog can also return a row without a mark, and then there is nothing to count.
        if (hit.MarkID == 0 || hit.RowID == 0) return;
    }
    FSheet->Locate(QStringLiteral("ID"), Variant(hit.RowID));
    // Set by hand because CountInventoryMark does not pass through write(), and Scan needs the row
    // if the count is refused.
    FLastRow = hit.RowID;
    switch (CountInventoryMark({FID, Stamp}, hit.MarkID, hit.RowID)) {
    // Nothing was stored in this case, so the method returns before the reload and the success
    // sound.
    case TMarkCountResult::AlreadyCounted:
        CreateHintW(QStringLiteral("Данная марка уже введена"), kHeader, 5);
        if (SoundEvent) SoundEvent(QStringLiteral("InvoiceMarkError"));
        return;
    case TMarkCountResult::PartAdded:
        CreateHintI(QStringLiteral("Увеличена на 1 расфасованная марка"), QStringLiteral("Ввод марки"), 1);
        break;
    case TMarkCountResult::Counted: break;
    }
    // Runs for a whole mark and for an added part alike, so the window reloads the row after
    // either change.
    if (RowChanged) RowChanged(hit.RowID);
    if (SoundEvent) SoundEvent(QStringLiteral("InvoiceMarkInserted"));
}
