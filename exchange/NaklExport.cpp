/*
 * Exports one invoice as a table plus a text header, packed or loose, and delivers the packet to a
 * folder or by mail. SetCurrentInvoice reads the invoice head, the names it refers to and its
 * rows; DoExport then checks the destination, has MakeFiles build the packet in a temporary folder
 * and moves or sends the files. The common exporter holds the settings and the flow, while the
 * Orvanta and 1C exporters supply the table through WriteTable. An invoice must be chosen before
 * exporting, and the packet passes between the steps as a list of paths joined by semicolons.
 */
#include "exchange/NaklExport.h"

#include "core/AnsiCodec.h"
#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "core/Dbf.h"
#include "core/DesktopTables.h"
#include "core/DialUp.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/IniFile.h"
#include "core/MathUtils.h"
#include "core/Paradox.h"
#include "core/Wait.h"
#include "core/Zip.h"
#include "datamodule/DataModule.h"
#include "datamodule/SqlFragments.h"
#include "datamodule/ValueLists.h"
#include "db/znFib.h"
#include "exchange/EmailSender.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// Base name of the exported table; the writers add the extension for the chosen format.
const QString kNaklad = QStringLiteral("naklad");
const QString kHeader = QStringLiteral("header.txt");

// One field of a table the exporters write: name, type, size (0: the size
// of the same-named query column, 100 without one, for strings).
struct TNaklField {
    // These names are also the column names of the rows query, and MakeWorkTable uses them to find
    // the size of a text column.
    const char* Name;
    TFieldType Type;
    // Read for strings alone. A negative value asks for the size of the query column, a positive
    // one is used as it stands, and the zeros stand beside types that need no size.
    int Size;
};

// The order here is the column order of the Orvanta file, because the work table is built from
// this list and the output tables copy the work table.
const std::vector<TNaklField>& NakladFields()
{
    static const std::vector<TNaklField> f = {
        {"srok", ftDate, 0},          {"barcode", ftString, -1},    {"sroksertif", ftDate, 0},
        {"sertifname", ftString, -1}, {"upa", ftInteger, 0},        {"nn", ftString, 10},
        {"article", ftString, 15},    {"kart", ftInteger, 0},       {"kol", ftFloat, 0},
        {"em", ftFloat, 0},           {"rosn", ftFloat, 0},         {"nds", ftSmallint, 0},
        {"ed", ftString, -1},         {"name", ftString, -1},       {"firstcena", ftFloat, 0},
        {"seria", ftString, -1},      {"sertif", ftString, -1},     {"analize", ftString, -1},
        {"producer", ftInteger, 0},   {"producername", ftString, -1}, {"nalog5", ftSmallint, 0},
        {"idanalize", ftInteger, 0},  {"analizename", ftString, -1}, {"datesertif", ftDate, 0},
        {"dateanalize", ftDate, 0},   {"reestrcena", ftFloat, 0},   {"tamog", ftString, -1},
        {"producercountry", ftString, 3}, {"producercountryname", ftString, -1}, {"maxprocent", ftInteger, 0},
        {"passport", ftString, -1},   {"datepassport", ftDate, 0},  {"sorti", ftInteger, 0},
        {"gost", ftString, -1},       {"regn", ftString, -1},       {"isliveneed", ftSmallint, 0},
        {"summa", ftFloat, 0},        {"cena", ftFloat, 0},         {"itogcena", ftFloat, 0},
        {"itogsumma", ftFloat, 0},    {"advprices", ftString, 100},
    };
    return f;
}

// The size a "q" string field takes: the query column's, else 100.
int QuerySize(TClientDataSet* Rows, const QString& Name)
{
    // Cut to 254 characters: a column of 300 gives 254 and one of 60 gives 60. A missing row set,
    // an unknown column or a column without a size gives 100.
    if (Rows)
        if (TField* f = Rows->FindField(Name); f && f->Size() > 0) return std::min(f->Size(), 254);  // a table's longest text
    return 100;
}

// The work table of the Orvanta export ("naklad" fields); the 1C export
// adds id_goods after article, drops advprices and ends with price_reg,
// isliveneed and id_pr.
void MakeWorkTable(TClientDataSet& Work, TClientDataSet* Rows, bool For1C)
{
    Work.Close();
    Work.FieldDefs.Clear();
    for (const TNaklField& f : NakladFields()) {
        const QString name = QString::fromLatin1(f.Name);
        // Held back here and added again after the loop, since the 1C layout wants them at the end
        // and advprices with a width of 200.
        if (For1C && (name == QLatin1String("advprices") || name == QLatin1String("isliveneed"))) continue;
        Work.FieldDefs.Add(name, f.Type, f.Type == ftString ? (f.Size < 0 ? QuerySize(Rows, name) : f.Size) : 0);
        // Placed inside the loop so that the field lands directly after article.
        if (For1C && name == QLatin1String("article")) Work.FieldDefs.Add(QStringLiteral("id_goods"), ftInteger);
    }
    if (For1C) {
        Work.FieldDefs.Add(QStringLiteral("price_reg"), ftFloat);
        Work.FieldDefs.Add(QStringLiteral("isliveneed"), ftSmallint);
        Work.FieldDefs.Add(QStringLiteral("id_pr"), ftInteger);
        // The 1C table's advprices comes from the row's list.
        Work.FieldDefs.Add(QStringLiteral("advprices"), ftString, 200);
    }
    // The table is scratch data that is filled once and copied out, so no change log is needed. It
    // is switched off before the rows are appended, so that they are not logged either.
    Work.LogChanges = false;
    Work.CreateDataSet();
    if (Rows) TableAppendFields(&Work, Rows);
}

// Copies the structure of Work into a new table, with the names mapped.
void CopyDefs(TClientDataSet& Dest, TClientDataSet& Work, const std::function<QString(const QString&)>& Name)
{
    // Types are taken as they are and a size is passed for strings alone. The name function lets
    // the DBF writer shorten names while the other formats keep them.
    Dest.FieldDefs.Clear();
    for (int i = 0; i < Work.FieldCount(); ++i) {
        TField* f = Work.Fields(i);
        Dest.FieldDefs.Add(Name(f->FieldName()), f->DataType(), f->DataType() == ftString ? f->Size() : 0);
    }
}

// Builds the pairs for copying between tables whose names differ, with the work table's name on
// the left and the output name on the right. For a DBF, "producername" gives
// "producername=PRODUCERNM" and "kol" gives "kol=kol". It must use the same name function as
// CopyDefs, or the right-hand names would not exist in the output table.
QString FieldMapping(TClientDataSet& Work, const std::function<QString(const QString&)>& Name)
{
    QStringList items;
    for (int i = 0; i < Work.FieldCount(); ++i) {
        const QString n = Work.Fields(i)->FieldName();
        items << n + QLatin1Char('=') + Name(n);
    }
    return items.join(QLatin1Char(';'));
}

void RemoveIfExists(const QString& File)
{
    // A missing file is fine. One that cannot be deleted, for instance because another program
    // holds it open, stops the export here instead of failing later while the table is created.
    if (QFileInfo::exists(File) && !QFile::remove(File))
        throw EFCreateError(QStringLiteral("Не могу удалить файл ") + QDir::toNativeSeparators(File));
}

// Integer division of N by D (D > 0) rounded by Mode.
__int128 DivRound(__int128 N, __int128 D, int Mode)
{
    // The sign is set aside and put back at the end, so rounding works on the size of the number:
    // with rpUp, -25 / 10 becomes -3, just as 25 / 10 becomes 3.
    const bool neg = N < 0;
    if (neg) N = -N;
    __int128 q = N / D, r = N % D;
    if (r != 0) {
        // Doubling the remainder compares it with one half without fractions. For 25 / 10 the
        // quotient is 2 and the doubled remainder 10 equals D, an exact half: rpUp gives 3, rpDown
        // and rpTruncate give 2, and the default goes to the even neighbour, 2. For 35 / 10 the
        // default gives 4, because 3 is odd.
        const __int128 twice = 2 * r;
        switch (ResolveRoundMode(Mode)) {
        case rpTruncate: break;
        case rpDown: if (twice > D) ++q; break;
        case rpUp: if (twice >= D) ++q; break;
        default: if (twice > D || (twice == D && (q % 2) != 0)) ++q; break;
        }
    }
    return neg ? -q : q;
}

// A money value read from the database (four decimals) as 1/10000 units.
__int128 Scaled4(double V) { return __int128(std::llround(V * 10000.0)); }

QString ShortName(const QString& Name, bool Dbf) { return Dbf ? GetDBFFieldName(Name) : Name; }

}  // namespace

// ---------------------------------------------------------------- rows

QString NaklRowsSQL(bool IsInput, bool ByName)
{
    // The quantity is stored as a numerator and a denominator. A denominator of zero or null
    // counts as 1, which avoids a division by zero, and the cast keeps the fraction.
    const QString kol = QStringLiteral("(r.quantity / cast(coalesce(nullif(r.quantity_dnmr, 0), 1) as double precision))");
    const QString cap = QStringLiteral("coalesce(nullif(r.place_cap, 0), 1)");
    // Whole packages: 46 / 2 gives a quantity of 23, and with 10 to a package this is round(2.3) =
    // 2. The column rosn then holds what is left, 23 - 2 * 10 = 3.
    const QString upa = QStringLiteral("round(") + kol + QStringLiteral(" / ") + cap + QLatin1Char(')');
    QString sql = QStringLiteral(
        "select c.shelf_life as srok, c.barcode as barcode, c.shelf_life_certificate as sroksertif, "
        "s1.name as sertifname, cast(%1 as integer) as upa, g.article as article, c.id as kart, "
        "%2 as kol, r.place_cap as em, %2 - %1 * %3 as rosn, r.nds as nds, g.units as ed, g.name as name, "
        "c.price_first as firstcena, c.seria as seria, c.certificate as sertif, c.analize as analize, "
        "c.id_producers as producer, p.name as producername, c.id_certifiers_analize as idanalize, "
        "s2.name as analizename, c.date_certificate as datesertif, c.date_analize as dateanalize, "
        "c.price_registry as reestrcena, c.customs_declaration as tamog, "
        "substring(cn.code from 1 for 3) as producercountry, cn.name as producercountryname, "
        "g.maxpercent as maxprocent, c.passport as passport, c.date_passport as datepassport, c.grade as sorti, "
        "c.gost as gost, c.reg_number as regn, g.isliveneed as isliveneed, "
        "%2 * r.price as summa, r.price as cena, r.price as itogcena, %2 * r.price as itogsumma")
                      .arg(upa, kol, cap);
    // The fragment follows the last column directly, so it has to bring its own leading comma; the
    // text after it starts with a comma again.
    sql += GetAdvPricesInSQL(QStringLiteral("c.id"), QStringLiteral("advprices"));
    sql += QStringLiteral(
        ", r.id_goods as id_goods, (select first 1 gr.price from get_registry_price(r.id_goods, c.id_producers, "
        "c.barcode, c.gtin, current_date, g.isliveneed) gr) as price_reg, ");
    // An incoming row points to its card itself. An outgoing row reaches the card through the
    // incoming row it was taken from, and id_pr is that incoming row in both cases. The left joins
    // keep an invoice row even when its card, producer or certifier is missing.
    if (IsInput)
        sql += QStringLiteral("r.id as id_pr from in_invoices_rows r left join cards c on c.id = r.id_cards ");
    else
        sql += QStringLiteral(
            "r.id_in_invoices_rows as id_pr from out_invoices_rows r "
            "left join in_invoices_rows ir on ir.id = r.id_in_invoices_rows left join cards c on c.id = ir.id_cards ");
    sql += QStringLiteral(
        "left join goods g on g.id = r.id_goods left join producers p on p.id = c.id_producers "
        "left join countries cn on cn.id = p.id_countries left join certifiers s1 on s1.id = c.id_certifiers "
        "left join certifiers s2 on s2.id = c.id_certifiers_analize where r.");
    sql += IsInput ? QStringLiteral("id_in_invoices") : QStringLiteral("id_out_invoices");
    sql += QStringLiteral(" = :ID order by ");
    // The row id is the second key, so goods with equal names still come out in a fixed order.
    sql += ByName ? QStringLiteral("g.name, r.id") : QStringLiteral("r.id");
    return sql;
}

// Fills Rows with the lines of one invoice and leaves it on the first record. The order is by
// goods name when the setting "order" in "exportinvoices" is 1; any other value, or no data
// module, gives the order of entry by id.
void ReadNaklRows(TFbDatabase* DB, int64_t InvoiceID, bool IsInput, TClientDataSet& Rows)
{
    bool byName = false;
    if (TDM* dm = DM(); dm && dm->Ini())
        byName = dm->Ini()->ReadInteger(QStringLiteral("exportinvoices"), QStringLiteral("order"), 0) == 1;
    FibReadQueryDB(&Rows, NaklRowsSQL(IsInput, byName), {Variant(InvoiceID)}, DB);
    Rows.LogChanges = false;
    Rows.First();
}

// ---------------------------------------------------------------- names and lists

QStringList GetDBFFieldNamesMap()
{
    // A DBF field name holds at most ten characters, so the longer names of the field list need a
    // short form here. A new field with a longer name needs an entry too, and the short forms must
    // differ from one another.
    return {QStringLiteral("PRODUCERNAME=PRODUCERNM"),   QStringLiteral("ANALIZENAME=ANALIZENM"),
            QStringLiteral("DATEANALIZE=DATEANALIZ"),    QStringLiteral("PRODUCERCOUNTRYNAME=PRODUCERCN"),
            QStringLiteral("PRODUCERCOUNTRY=PRODUCERC"), QStringLiteral("DATEPASSPORT=DATEPASSP"),
            QStringLiteral("PRODUCERCOUNTRY=PRODUCERC"), QStringLiteral("PRODUCERCOUNTRY=PRODUCERC")};
}

QString GetDBFFieldName(const QString& FieldName)
{
    // The comparison ignores case and covers the whole name, so "producercountry" does not pick up
    // the entry of "producercountryname". The first match wins, and a name without an entry is
    // returned as it came.
    for (const QString& line : GetDBFFieldNamesMap()) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (line.left(eq).compare(FieldName, Qt::CaseInsensitive) == 0) return line.mid(eq + 1);
    }
    return FieldName;
}

// The position in this list is the value of FileType that WriteTable switches on, from 0 for
// Paradox to 5 for XML. The order therefore has to stay in step with the switch and with the
// values kept in the settings.
QStringList NaklFileTypeCaptions()
{
    return {QStringLiteral("Paradox (DB) - по умолчанию"), QStringLiteral("FoxPro (DBF)"), QStringLiteral("DBase (DBF)"),
            QStringLiteral("Текст с табуляцией (TXT)"), QStringLiteral("Excel CSV (CSV)"), QStringLiteral("XML")};
}

QStringList NaklLanguageList()
{
    std::vector<LDDesc> drivers;
    GetLangDrivers(drivers);
    QStringList items;
    // The driver's own name goes last, in brackets, because LanguageDriver cuts it out of the item
    // again.
    for (const LDDesc& d : drivers) items << d.szDesc + QStringLiteral(" (") + d.szName + QLatin1Char(')');
    items.sort();
    // Added after sorting so that the default stays at index 0, which LanguageDriver treats as "no
    // driver". The settings keep the index and not the name, so it points to the same driver as
    // long as the list does not change.
    items.prepend(QStringLiteral(" По-умолчанию"));
    return items;
}

// ---------------------------------------------------------------- 1C sums

TNakl1CSums Nakl1CSums(double FirstCena, double ItogCena, double Kol, int NdsRate, int Mode)
{
    // Works in whole units of 128 bits, so that binary fractions do not disturb the rounding. The
    // rate must be above -100, since 100 + rate is a divisor. For a first price of 12.34, a price
    // of 100, a quantity of 3 and a rate of 20: ProdCost is 14.808, ProdCost1 12.34, WondCost
    // 83.3333, Nds 50 and Summa 300.
    TNakl1CSums s;
    // Rounding to the nearest unit removes the error of the double: 12.34 becomes exactly 123400.
    // The wide type matters for the products below, as a price of 100000 times a quantity of 1000
    // is already 10^18 units before the rate is applied.
    const __int128 first = Scaled4(FirstCena), price = Scaled4(ItogCena);
    const __int128 kol = __int128(std::llround(Kol * 1000000.0));  // six decimals
    const __int128 rate = NdsRate;
    // prodcost = first * (100 + rate) / 100, at 3 decimals half to even.
    s.ProdCost = double(DivRound(first * (100 + rate), 10000 * 100 / 1000, rpNearest)) / 1000.0;
    // The first price without tax, cut from four decimals to three: 12.3456 is 123456 units, and
    // divided by 10 that rounds to 12346, or 12.346. Like ProdCost it ignores Mode and rounds a
    // half to even.
    s.ProdCost1 = double(DivRound(first, 10, rpNearest)) / 1000.0;
    // wondcost = price * 100 / (rate + 100), at 4 decimals.
    s.WondCost = double(DivRound(price * 100, 100 + rate, Mode)) / 10000.0;
    // nds = price * kol * rate / (rate + 100); summa = price * kol, at 4 decimals.
    s.Nds = double(DivRound(price * kol * rate, __int128(1000000) * (100 + rate), Mode)) / 10000.0;
    // Price units of 1/10000 times quantity units of 1/1000000; dividing by 1000000 leaves units
    // of 1/10000. Nds is rounded from the full product and not from this sum, so one rounding does
    // not build on another.
    s.Summa = double(DivRound(price * kol, 1000000, Mode)) / 10000.0;
    return s;
}

// ---------------------------------------------------------------- the exporter

TNaklExporter::TNaklExporter(const QString& Section, TFbDatabase* DB, TCustomIniFile* Settings, TCustomIniFile* Local)
    : m_section(Section), m_rows(std::make_unique<TClientDataSet>())
{
    // What the caller passes goes first, and the data module and the application's own file fill
    // the gaps. The settings can remain null when there is neither, in which case loading and
    // storing do nothing.
    TDM* dm = DM();
    m_db = DB ? DB : dm ? dm->GetFibDB() : nullptr;
    m_settings = Settings ? Settings : dm ? static_cast<TCustomIniFile*>(dm->Ini()) : nullptr;
    m_local = Local ? Local : static_cast<TCustomIniFile*>(AppIniFile());
}

TNaklExporter::~TNaklExporter() = default;

// Reads the general values of the section, used until an invoice brings those of its organisation.
// With nothing stored, the export goes to a folder, packed and with the header. The address is not
// read here, because it is kept per organisation.
void TNaklExporter::LoadSettings()
{
    if (!m_settings) return;
    TCustomIniFile& s = *m_settings;
    Dir = s.ReadString(m_section, QStringLiteral("DIR"), QString());
    // The message text is stored on one line, with a marker in place of each line break;
    // StoreSettings does the reverse.
    Body = s.ReadString(m_section, QStringLiteral("BODY"), QString()).replace(QStringLiteral("<ENTERSEPARATOR>"), QStringLiteral("\n"));
    InDir = s.ReadBool(m_section, QStringLiteral("InDIR"), true);
    InMail = s.ReadBool(m_section, QStringLiteral("InMail"), false);
    InMailProcessor = s.ReadBool(m_section, QStringLiteral("InMailProcessor"), false);
    FileType = s.ReadInteger(m_section, QStringLiteral("filetype"), 0);
    Language = s.ReadInteger(m_section, QStringLiteral("ld"), 0);
    UseZip = s.ReadBool(m_section, QStringLiteral("usezip"), true);
    AddHeader = s.ReadBool(m_section, QStringLiteral("addheader"), true);
}

void TNaklExporter::StoreSettings()
{
    if (!m_settings) return;
    TCustomIniFile& s = *m_settings;
    // Works on a copy, because replace changes the string it is called on and Body must keep its
    // real line breaks.
    const QString body = QString(Body).replace(QLatin1Char('\n'), QStringLiteral("<ENTERSEPARATOR>"));
    // The 1C export remembers the organisation's values whatever
    // RestoreCurrClientIni says, and has no file type.
    if (Is1C() || (RestoreCurrClientIni && m_inv.OrgID != 0)) {
        // The organisation's number is added to the key, so organisation 57 has its folder under
        // "DIR57". The general keys are written below in any case and become the starting values
        // for the next exporter.
        const QString org = QString::number(m_inv.OrgID);
        s.WriteString(m_section, QStringLiteral("DIR") + org, Dir);
        s.WriteString(m_section, QStringLiteral("BODY") + org, body);
        s.WriteString(m_section, QStringLiteral("address") + org, Address);
        if (!Is1C()) s.WriteInteger(m_section, QStringLiteral("filetype") + org, FileType);
        s.WriteInteger(m_section, QStringLiteral("ld") + org, Language);
    }
    s.WriteString(m_section, QStringLiteral("DIR"), Dir);
    s.WriteString(m_section, QStringLiteral("BODY"), body);
    s.WriteBool(m_section, QStringLiteral("InDIR"), InDir);
    s.WriteBool(m_section, QStringLiteral("InMail"), InMail);
    s.WriteBool(m_section, QStringLiteral("InMailProcessor"), InMailProcessor);
    s.WriteInteger(m_section, QStringLiteral("filetype"), FileType);
    s.WriteInteger(m_section, QStringLiteral("ld"), Language);
    s.WriteBool(m_section, QStringLiteral("usezip"), UseZip);
    s.WriteBool(m_section, QStringLiteral("addheader"), AddHeader);
    if (Is1C()) s.WriteBool(m_section, QStringLiteral("usenumberasfilename"), UseNumberAsFilename);
}

// Lays the values remembered for one organisation over the current ones. Address, text and folder
// keep their present value if the organisation has none, while file type and language go back to
// 0.
void TNaklExporter::LoadOrgSettings(int64_t OrgID)
{
    if (!m_settings) return;
    TCustomIniFile& s = *m_settings;
    const QString org = QString::number(OrgID);
    Address = s.ReadString(m_section, QStringLiteral("address") + org, Address);
    // The present text is put into its stored form before it serves as the default, so that a
    // stored value and the default pass through the same conversion back.
    Body = s.ReadString(m_section, QStringLiteral("BODY") + org, QString(Body).replace(QLatin1Char('\n'), QStringLiteral("<ENTERSEPARATOR>")))
               .replace(QStringLiteral("<ENTERSEPARATOR>"), QStringLiteral("\n"));
    Dir = s.ReadString(m_section, QStringLiteral("DIR") + org, Dir);
    if (!Is1C()) FileType = s.ReadInteger(m_section, QStringLiteral("filetype") + org, 0);
    Language = s.ReadInteger(m_section, QStringLiteral("ld") + org, 0);
}

// Gives the first flag that is set, in the order DoExport tests them, or -1 if none is.
int TNaklExporter::OutputVariant() const { return InDir ? 0 : InMail ? 1 : InMailProcessor ? 2 : -1; }

void TNaklExporter::SetOutputVariant(int Value)
{
    // Leaves at most one flag set; a value outside 0 to 2 clears all three, and DoExport then
    // reports that no way of delivery is chosen.
    InDir = Value == 0;
    InMail = Value == 1;
    InMailProcessor = Value == 2;
}

QString TNaklExporter::LanguageName() const
{
    const QStringList list = NaklLanguageList();
    // The index comes from the settings and may lie outside the list on this workstation, hence
    // the range check.
    return Language >= 0 && Language < list.size() ? list[Language] : QString();
}

void TNaklExporter::SetLanguageName(const QString& Text)
{
    const QStringList list = NaklLanguageList();
    // Stays -1 if nothing matches. Part of an item is enough, so a bare driver name finds its
    // entry, and the first item containing the text wins.
    Language = -1;
    for (int i = 0; i < list.size(); ++i)
        if (list[i].contains(Text)) {
            Language = i;
            return;
        }
}

QString TNaklExporter::LanguageDriver() const
{
    if (!LanguageEnabled() || Language <= 0) return QString();
    const QString item = LanguageName();
    // Searching from the end skips brackets inside the description: in "A (b) (CD)" the last pair
    // stands at 6 and 9, which gives "CD". An item without brackets gives an empty name, and the
    // table then keeps its default driver.
    const qsizetype open = item.lastIndexOf(QLatin1Char('(')), close = item.lastIndexOf(QLatin1Char(')'));
    return open < 0 || close < open ? QString() : item.mid(open + 1, close - open - 1);
}

// Loads everything the export needs to know about one invoice. The details are gathered in a local
// record and stored when the lookups are done, so an unknown id or a failed lookup leaves the
// previous invoice in place.
void TNaklExporter::SetCurrentInvoice(int64_t ID, bool IsInputDoc)
{
    TClientDataSet head;
    const QString table = IsInputDoc ? QStringLiteral("in_invoices") : QStringLiteral("out_invoices");
    FibReadQueryDB(&head, QStringLiteral("select * from ") + table + QStringLiteral(" where id = ") + QString::number(ID), {}, m_db);
    if (head.IsEmpty())
        throw Exception((IsInputDoc ? QStringLiteral("Приходная") : QStringLiteral("Расходная")) +
                        QStringLiteral(" накладная с ID ") + QString::number(ID) + QStringLiteral(" не найдена в базе данных"));
    // Takes the first of the names that exists as a column, even if its value is empty. This lets
    // one piece of code read both invoice tables, whose columns are not named alike.
    auto str = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (TField* f = head.FindField(QString::fromLatin1(n))) return f->AsString();
        return QString();
    };
    auto id = [&](const char* n) {
        TField* f = head.FindField(QString::fromLatin1(n));
        // A null or missing reference becomes 0, which the rest of the class reads as "none".
        return f && !f->IsNull() ? f->AsLargeInt() : int64_t(0);
    };
    TNaklInvoice inv;
    inv.ID = ID;
    inv.IsInput = IsInputDoc;
    inv.NumberDoc = head.FieldByName(QStringLiteral("number_doc"))->AsInteger();
    inv.NumberDocExt = str({"number_doc_ext", "number_doc_orgs"});
    inv.DateDoc = head.FieldByName(QStringLiteral("date_doc"))->AsDateTime();
    inv.NumberFact = str({"number_fact", "number_fact_orgs"});
    inv.InfoOrg = str({"info_org"});
    inv.InfoReason = str({"info_reason"});
    inv.InfoStorage = str({"info_storage"});
    inv.OrgID = id("id_orgs");
    inv.ConsigneeID = id("id_orgs_consignee");
    inv.ReasonID = id("id_doc_reasons");
    inv.StorageID = id("id_storage");
    auto lookup = [&](const char* Table, int64_t Key, QString& Name, QString* Code, QString* Small) {
        // No reference, or one whose row is gone, leaves the name and code empty and does not stop
        // the export.
        if (Key == 0) return;
        TClientDataSet r;
        // The table name is put into the text because SQL takes no parameter for it; it comes from
        // the fixed calls below. The key goes in as a parameter.
        FibReadQueryDB(&r, QStringLiteral("select * from %1 where id = :ID").arg(QString::fromLatin1(Table)), {Variant(Key)}, m_db);
        if (r.IsEmpty()) return;
        Name = r.FieldByName(QStringLiteral("name"))->AsString();
        if (Code) Code->operator=(r.FieldByName(QStringLiteral("code"))->AsString());
        if (Small) Small->operator=(r.FieldByName(QStringLiteral("smallname"))->AsString());
    };
    lookup("orgs", inv.OrgID, inv.OrgName, &inv.OrgCode, nullptr);
    lookup("orgs", inv.ConsigneeID, inv.ConsigneeName, &inv.ConsigneeCode, nullptr);
    lookup("doc_reasons", inv.ReasonID, inv.ReasonName, &inv.ReasonCode, nullptr);
    QString storageCode;
    lookup("orgs", inv.StorageID, inv.StorageName, &storageCode, &inv.StorageSmallName);
    m_inv = inv;
    // Runs after m_inv is set and before the subject is built. It replaces the address, text,
    // folder, file type and language that were current until now, apart from the file type of the
    // 1C export.
    if (RestoreCurrClientIni && inv.OrgID != 0) LoadOrgSettings(inv.OrgID);
    if (inv.NumberDoc != 0) {
        // The invoice details are appended to the subject already there, so a prefix has to be set
        // before this call. With the prefix "Shop", number 15 and code A-3, the subject starts
        // "Shop Накладная 15  (A-3) от" and goes on with the date.
        QString t = Theme;
        if (!t.isEmpty()) t += QLatin1Char(' ');
        t += QStringLiteral("Накладная ") + QString::number(inv.NumberDoc);
        if (!inv.NumberDocExt.isEmpty()) t += QStringLiteral("  (") + inv.NumberDocExt + QLatin1Char(')');
        t += QStringLiteral(" от ") + DateToStr(inv.DateDoc);
        if (!inv.ConsigneeName.isEmpty()) t += QStringLiteral(" Грузополучатель: ") + inv.ConsigneeName;
        Theme = t;
    }
    // The rows come last and stay in m_rows, from which MakeFiles fills its work table; later
    // changes in the database do not reach this export.
    ReadNaklRows(m_db, ID, IsInputDoc, *m_rows);
}

// Writes one "key=value" line per detail, ending in CR LF and in the ANSI code page. The order of
// the list is the order in the file. An exporter drops keys through HeaderSkip, which compares the
// whole key, so a key renamed here must be renamed there as well.
void TNaklExporter::WriteHeader(const QString& FileName) const
{
    const TNaklInvoice& i = m_inv;
    const QList<QPair<QString, QString>> keys = {
        {QStringLiteral("ID"), QString::number(i.ID)},
        {QStringLiteral("КОНТРАГЕНТ №"), QString::number(i.OrgID)},
        {QStringLiteral("КОНТРАГЕНТ НАИМЕНОВАНИЕ"), i.OrgName},
        {QStringLiteral("КОНТРАГЕНТ АЛЬТ.КОД"), i.OrgCode},
        {QStringLiteral("КОНТРАГЕНТ ДОП"), i.InfoOrg},
        {QStringLiteral("ГРУЗОПОЛУЧАТЕЛЬ №"), QString::number(i.ConsigneeID)},
        {QStringLiteral("ГРУЗОПОЛУЧАТЕЛЬ НАИМЕНОВАНИЕ"), i.ConsigneeName},
        {QStringLiteral("ГРУЗОПОЛУЧАТЕЛЬ АЛЬТ.КОД"), i.ConsigneeCode},
        {QStringLiteral("№"), QString::number(i.NumberDoc)},
        {QStringLiteral("КОД ДОКУМ."), i.NumberDocExt},
        {QStringLiteral("ДАТА"), DateToStr(i.DateDoc)},
        {QStringLiteral("Осн."), i.ReasonCode},
        {QStringLiteral("Осн.ID"), QString::number(i.ReasonID)},
        {QStringLiteral("Основание"), i.ReasonName},
        {QStringLiteral("Основание ДОП"), i.InfoReason},
        {QStringLiteral("Склад №"), QString::number(i.StorageID)},
        {QStringLiteral("Склад наименование"), i.StorageName},
        {QStringLiteral("Поставщик ДОП"), i.InfoStorage},
    };
    const QStringList skip = HeaderSkip();
    QString text;
    for (const auto& [k, v] : keys)
        if (!skip.contains(k)) text += k + QLatin1Char('=') + v + QStringLiteral("\r\n");
    // The line appears only when there is a real invoice-facture number; an empty value and "0"
    // both count as none.
    if (!i.NumberFact.isEmpty() && i.NumberFact != QLatin1String("0"))
        text += QStringLiteral("СЧЕТ-ФАКТУРА=") + i.NumberFact + QStringLiteral("\r\n");
    QFile f(FileName);
    // Converted before writing so that the byte count can be compared: a short write, as on a full
    // disk, is reported as an error and not taken for a finished header.
    const QByteArray bytes = StringToAnsi(text);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw EFCreateError(QStringLiteral("Не могу записать файл ") + QDir::toNativeSeparators(FileName));
}

// Builds the packet and returns its paths joined by semicolons: the archive alone, or the table
// and the header. The caller owns the files and the temporary folder around them, and clears both
// away after delivery.
QString TNaklExporter::MakeFiles()
{
    if (m_inv.ID == 0) throw Exception(QStringLiteral("Не выбрана накладная для экспорта"));
    TMyWait wait(QStringLiteral("Идет экспорт данных"));
    // A folder of its own in the temporary folder: exports running at the
    // same time on one workstation do not write over each other's files.
    const QString folder = IncludeTrailingPathDelimiter(CreateUniqueDir(GetTempFolder(), QStringLiteral("naklad_")));
    TClientDataSet work;
    MakeWorkTable(work, m_rows.get(), Is1C());
    const QString header = folder + kHeader;
    WriteHeader(header);
    // The table's format and name are the exporter's own choice; it has to return the full path
    // and leave the file closed, since packing or moving follows at once.
    const QString table = WriteTable(work, folder);
    if (!UseZip) return table + QLatin1Char(';') + header;
    wait.SetText(QStringLiteral("Идет упаковка накладной"));
    // The date as dd.MM.yyyy: a "/" of a short date format would make a folder.
    const QString zip = folder + QString::number(m_inv.NumberDoc) + QLatin1Char('_') +
                        FormatDateTime(QStringLiteral("dd.mm.yyyy"), m_inv.DateDoc) + QStringLiteral(".zip");
    RemoveIfExists(zip);
    ZipAdd(zip, AddHeader ? table + QLatin1Char(';') + header : table, folder);
    // The loose files are now inside the archive. Removing them leaves the archive alone in the
    // folder, so the folder is empty, and can be deleted, once the archive has been moved or sent.
    QFile::remove(table);
    QFile::remove(header);
    wait.SetText(QStringLiteral("Завершение"));
    return zip;
}

void TNaklExporter::SendMail(const QString& AttachFiles)
{
    // A dial-up connection is made only if the caller asked for one and the local settings turn it
    // on. The flag is set after the call, so a failed dial does not lead to a hang-up.
    bool dialled = false;
    if (NeedConnect && m_local && m_local->ReadBool(QStringLiteral("internet"), QStringLiteral("SMTPConnectRAS"), false)) {
        RASConnect(m_local->ReadString(QStringLiteral("internet"), QStringLiteral("SMTPConnectName"), QString()).toLocal8Bit(), 0);
        dialled = true;
    }
    // Hangs up when the function is left, also when sending throws. DoExport may call SendMail
    // again after an error, and each attempt then dials afresh.
    struct HangUp {
        bool On;
        ~HangUp() { if (On) RASDisconnect(); }
    } hangUp{dialled};
    TEmailSender sender;
    sender.SetIni(m_local);
    sender.Body = Body;
    sender.Subject = Theme;
    // Takes the packet apart at its semicolons, so each file becomes its own attachment; empty
    // parts are skipped.
    for (const QString& f : AttachFiles.split(QLatin1Char(';'), Qt::SkipEmptyParts)) sender.AttachFileList()->Add(f);
    sender.Address = Address;
    sender.SendMail();
}

// Delivers in the first way whose flag is set: folder, then mail, then mail processor. Inputs are
// checked before MakeFiles runs, so a missing folder or address is reported without building a
// packet. Failures leave as exceptions.
void TNaklExporter::DoExport()
{
    auto packetFiles = [](const QString& Packet) { return Packet.split(QLatin1Char(';'), Qt::SkipEmptyParts); };
    auto checkAddress = [this] {
        const QString a = Address.trimmed();
        if (a.isEmpty()) throw Exception(QStringLiteral("Необходимо указать адрес получателя"));
        // At least one character must stand before the "@": "a@b" has it at index 1 and passes,
        // "@b" at 0 and a text without it at -1 are refused.
        if (a.indexOf(QLatin1Char('@')) < 1) throw Exception(QStringLiteral("Адрес получателя имеет неверный формат"));
    };
    if (InDir) {
        QString dir = Dir.trimmed();
        // A path pasted with quotes around it is accepted. The length test keeps a single quote
        // mark from counting as both the opening and the closing one.
        if (dir.size() >= 2 && dir.startsWith(QLatin1Char('"')) && dir.endsWith(QLatin1Char('"'))) dir = dir.mid(1, dir.size() - 2);
        if (dir.isEmpty()) throw Exception(QStringLiteral("Не указан каталог, куда сбрасывать"));
        dir = IncludeTrailingPathDelimiter(dir);
        if (!QDir().mkpath(dir)) throw EFCreateError(QStringLiteral("Не могу создать каталог ") + QDir::toNativeSeparators(dir));
        const QString packet = MakeFiles();
        for (const QString& file : packetFiles(packet)) {
            const QString target = dir + QFileInfo(file).fileName();
            // If the target is the packet's own file, it is already in place, and the removal
            // below would delete it. Case is ignored because Windows paths do not tell it apart.
            if (QFileInfo(file).absoluteFilePath().compare(QFileInfo(target).absoluteFilePath(), Qt::CaseInsensitive) == 0) continue;
            // The old file has to go first, as neither rename nor copy in Qt overwrites an
            // existing file.
            if (QFileInfo::exists(target) && !QFile::remove(target))
                throw EFCreateError(QStringLiteral("Не могу заменить файл ") + QDir::toNativeSeparators(target));
            if (!QFile::rename(file, target)) {
                // Second attempt when moving fails. The temporary file is deleted before the
                // result is tested, so nothing is left behind in the temporary folder even when
                // the copy failed.
                const bool copied = QFile::copy(file, target);
                QFile::remove(file);
                if (!copied) throw EFCreateError(QStringLiteral("Не могу записать файл ") + QDir::toNativeSeparators(target));
            }
        }
        const QStringList files = packetFiles(packet);
        if (!files.isEmpty()) QDir().rmdir(QFileInfo(files.first()).path());  // the packet's own folder, when empty
        return;
    }
    if (InMail) {
        checkAddress();
        // A caller may supply its own check, for example with a dialog. Otherwise the standard one
        // is asked for everything: 15 is 1 + 2 + 4 + 8, that is server, return address, login and
        // connection.
        const bool complete = CheckMail ? CheckMail(m_local) : CheckMailParams(m_local, 15);
        if (!complete) throw Exception(QStringLiteral("Необходимо сначала указать параметры почты"));
        TMyWait wait(QStringLiteral("Идет подготовка данных"));
        const QString packet = MakeFiles();
        if (packet.isEmpty()) return;
        wait.SetText(QStringLiteral("Отправка почты"));
        // Repeats the sending alone; the packet is built once and used again for each attempt. The
        // loop ends when a mail goes out, or with an exception when nobody can be asked or the
        // answer is no.
        for (;;) {
            try {
                SendMail(packet);
                break;
            } catch (const std::exception& e) {
                const QString message = QString::fromUtf8(e.what());
                if (AskRepeatMail && AskRepeatMail(QStringLiteral("Ошибка почты: ") + message)) continue;
                // The packet stays for sending by hand.
                throw Exception(QStringLiteral("Письмо не отправлено: ") + message + QStringLiteral("\rФайлы пакета: ") +
                                packetFiles(packet).join(QStringLiteral(", ")));
            }
        }
        // Reached only after a successful sending, so the files are no longer needed. The folder
        // is deleted after its files, because rmdir removes empty folders only.
        for (const QString& file : packetFiles(packet)) QFile::remove(file);
        QDir().rmdir(QFileInfo(packetFiles(packet).value(0)).path());
        return;
    }
    if (InMailProcessor) {
        checkAddress();
        // The mail-processor server is an outside automation object, not
        // available here.
        throw Exception(QStringLiteral("Ошибка, сервер не подключен"));
    }
    throw Exception(QStringLiteral("Не выбран способ доставки накладной"));
}

// ---------------------------------------------------------------- Orvanta

TNaklOrvExporter::TNaklOrvExporter(TFbDatabase* DB, TCustomIniFile* Settings, TCustomIniFile* Local)
    : TNaklExporter(QStringLiteral("TExportNaklToOrvForm"), DB, Settings, Local)
{
    // Called from this constructor and not from the base one, because during base construction a
    // call would reach only the base class's version.
    LoadSettings();
}

TNaklOrvExporter::~TNaklOrvExporter() = default;

// Writes the work table under the fixed name "naklad" in the format FileType selects. Both DBF
// kinds share one branch, as do the two text kinds.
QString TNaklOrvExporter::WriteTable(TClientDataSet& Work, const QString& Folder)
{
    const QString driver = LanguageDriver();
    switch (FileType) {
    case 1:
    case 2: {
        const QString file = Folder + kNaklad + QStringLiteral(".dbf");
        RemoveIfExists(file);
        // The same function names the columns and builds the mapping, which keeps the two in
        // agreement.
        auto name = [](const QString& n) { return ShortName(n, true); };
        TDbf t;
        t.TableName = file;
        t.TableLevel = FileType == 1 ? DbfLevelFoxPro : 5;
        CopyDefs(t, Work, name);
        t.CreateTable();
        // The driver decides how text is encoded, so it is set after the table exists and before
        // the first row is written.
        if (!driver.isEmpty()) SetTableLangDriver(&t, driver);
        if (!t.Active()) t.Open();
        TableAppendFields(&t, &Work, false, FieldMapping(Work, name));
        // Closed before the path is returned, since the caller goes on to pack or move the file.
        t.Close();
        return file;
    }
    case 3:
    case 4: {
        const QString file = Folder + kNaklad + (FileType == 3 ? QStringLiteral(".txt") : QStringLiteral(".csv"));
        RemoveIfExists(file);
        // The two text formats differ in the separator and the extension: a tab for .txt, a
        // semicolon for .csv.
        SaveDatasetToTxt(file, &Work, nullptr, true, FileType == 3 ? QStringLiteral("\t") : QStringLiteral(";"));
        return file;
    }
    case 5: {
        const QString file = Folder + kNaklad + QStringLiteral(".xml");
        RemoveIfExists(file);
        TClientDataSet x;
        CopyDefs(x, Work, [](const QString& n) { return n; });
        x.CreateDataSet();
        TableAppendFields(&x, &Work);
        x.SaveToFile(file, dfXML);
        return file;
    }
    // Takes 0 and any value the switch does not know, so a strange number in the settings still
    // produces a Paradox table. Field names keep their full length here.
    default: {
        const QString file = Folder + kNaklad + QStringLiteral(".db");
        RemoveIfExists(file);
        TParadoxTable t;
        t.TableName = file;
        CopyDefs(t, Work, [](const QString& n) { return n; });
        t.CreateTable();
        if (!driver.isEmpty()) SetTableLangDriver(&t, driver);
        if (!t.Active()) t.Open();
        TableAppendFields(&t, &Work);
        t.Close();
        return file;
    }
    }
}

// ---------------------------------------------------------------- 1C

TNakl1CExporter::TNakl1CExporter(TFbDatabase* DB, TCustomIniFile* Settings, TCustomIniFile* Local)
    : TNaklExporter(QStringLiteral("TExportNaklTo1CForm"), DB, Settings, Local)
{
    LoadSettings();
}

TNakl1CExporter::~TNakl1CExporter() = default;

void TNakl1CExporter::LoadSettings()
{
    // The base values are read first, as the lines below replace some of them. The file type is
    // fixed because this exporter writes FoxPro tables alone; LoadOrgSettings and the
    // per-organisation part of StoreSettings leave it out for the same reason.
    TNaklExporter::LoadSettings();
    if (!m_settings) return;
    FileType = 1;
    UseNumberAsFilename = m_settings->ReadBool(m_section, QStringLiteral("usenumberasfilename"), false);
    Language = m_settings->ReadInteger(m_section, QStringLiteral("ld0"), 0);
}

QStringList TNakl1CExporter::HeaderSkip() const
{
    // These must match the keys in WriteHeader letter for letter, or the lines would appear in the
    // 1C header after all.
    return {QStringLiteral("КОНТРАГЕНТ ДОП"), QStringLiteral("Основание ДОП"), QStringLiteral("Поставщик ДОП")};
}

QString TNakl1CExporter::WriteTable(TClientDataSet& Work, const QString& Folder)
{
    // Named after the invoice when that is switched on: number 15 gives 15.dbf, otherwise the file
    // is naklad.dbf.
    const QString file = Folder + (UseNumberAsFilename ? QString::number(m_inv.NumberDoc) : kNaklad) + QStringLiteral(".dbf");
    RemoveIfExists(file);
    TDbf t;
    t.TableName = file;
    t.TableLevel = DbfLevelFoxPro;
    struct D {
        const char* Name;
        TFieldType Type;
        int Size;
    };
    // The fixed layout of the 1C file. The names are written as they stand, without the short-name
    // mapping, so each must fit the ten characters of a DBF name.
    static const D defs[] = {
        {"nomerdoc", ftString, 12}, {"datadoc", ftDate, 0},     {"code", ftString, 10},      {"name", ftString, 200},
        {"prodcost", ftFloat, 0},   {"wondcost", ftFloat, 0},   {"cost", ftFloat, 0},        {"procnds", ftInteger, 0},
        {"nds", ftFloat, 0},        {"summa", ftFloat, 0},      {"seria", ftString, 50},     {"regnomer", ftString, 50},
        {"product", ftString, 150}, {"rasno", ftString, 20},    {"rasdat", ftDate, 0},       {"analis", ftString, 20},
        {"analisdat", ftDate, 0},   {"sertdat", ftDate, 0},     {"organ", ftString, 200},    {"kol", ftFloat, 0},
        {"strana", ftString, 100},  {"gtd", ftString, 30},      {"inp", ftString, 20},       {"dateser", ftDate, 0},
        {"sertif", ftString, 50},   {"producer", ftInteger, 0}, {"id_goods", ftInteger, 0},  {"prodcost1", ftFloat, 0},
        {"pricereg", ftFloat, 0},   {"pricereg1", ftFloat, 0},  {"barcode", ftString, 30},   {"agent2code", ftString, 30},
        {"agentcode", ftString, 30}, {"agent2name", ftString, 100}, {"agentname", ftString, 100}, {"agentid", ftInteger, 0},
        {"agent2id", ftInteger, 0}, {"ed", ftString, 10},       {"srok", ftDate, 0},         {"id_doc", ftString, 50},
        {"storage", ftInteger, 0},  {"storage_nm", ftString, 100}, {"gnvls", ftInteger, 0},  {"advprices", ftString, 100},
    };
    for (const D& d : defs) t.FieldDefs.Add(QString::fromLatin1(d.Name), d.Type, d.Type == ftString ? d.Size : 0);
    t.CreateTable();
    // Set while the table is still empty, so that the text of the rows is written with the chosen
    // driver.
    if (const QString driver = LanguageDriver(); !driver.isEmpty()) SetTableLangDriver(&t, driver);
    if (!t.Active()) t.Open();
    const TNaklInvoice& inv = m_inv;
    // Short forms for the rows below: w reads a column of the work table, set writes one of the
    // output table, and copyText carries a value over as text, whatever its type was.
    auto w = [&](const char* n) { return Work.FieldByName(QString::fromLatin1(n)); };
    auto set = [&](const char* n, const Variant& v) { t.FieldByName(QString::fromLatin1(n))->SetValue(v); };
    auto copyText = [&](const char* to, const char* from) { set(to, Variant(w(from)->AsString())); };
    // A zero date or price leaves the field empty.
    auto copyNonZero = [&](const char* to, const char* from) {
        TField* f = w(from);
        // Tests the value as a number, which covers dates as well, since a date that was never
        // filled in counts as 0.
        if (!f->IsNull() && f->AsFloat() != 0) set(to, f->Value());
    };
    // One output record per invoice row. The invoice's own details, such as number, date and
    // partners, are repeated in each record, because this table has no separate head.
    for (Work.First(); !Work.Eof(); Work.Next()) {
        const int rate = w("nds")->AsInteger();
        // Computed anew from price, quantity and rate instead of taking the query's summa, so that
        // the sums follow the rounding rules of Nakl1CSums. rpDefault leaves the choice of mode to
        // ResolveRoundMode.
        const TNakl1CSums sums = Nakl1CSums(w("firstcena")->AsFloat(), w("itogcena")->AsFloat(), w("kol")->AsFloat(), rate, rpDefault);
        t.Append();
        set("nomerdoc", Variant(QString::number(inv.NumberDoc)));
        set("datadoc", Variant::FromDateTime(inv.DateDoc));
        copyText("code", "nn");
        copyText("name", "name");
        set("prodcost", Variant(sums.ProdCost));
        set("wondcost", Variant(sums.WondCost));
        set("cost", Variant(w("itogcena")->AsFloat()));
        set("procnds", Variant(rate));
        set("nds", Variant(sums.Nds));
        set("summa", Variant(sums.Summa));
        copyText("seria", "seria");
        copyText("regnomer", "regn");
        copyText("product", "producername");
        copyText("analis", "analize");
        copyNonZero("analisdat", "dateanalize");
        copyNonZero("sertdat", "sroksertif");
        copyText("organ", "sertifname");
        set("kol", Variant(w("kol")->AsFloat()));
        copyText("strana", "producercountryname");
        copyText("gtd", "tamog");
        copyText("inp", "passport");
        copyNonZero("dateser", "datesertif");
        copyText("sertif", "sertif");
        // For ids only null leaves the field empty; a stored 0 is copied, unlike with the dates
        // and prices above.
        if (!w("producer")->IsNull()) set("producer", w("producer")->Value());
        if (!w("id_goods")->IsNull()) set("id_goods", w("id_goods")->Value());
        set("prodcost1", Variant(sums.ProdCost1));
        copyNonZero("pricereg", "price_reg");
        copyNonZero("pricereg1", "reestrcena");
        copyText("barcode", "barcode");
        set("agent2code", Variant(inv.ConsigneeCode));
        set("agentcode", Variant(inv.OrgCode));
        set("agent2name", Variant(inv.ConsigneeName));
        set("agentname", Variant(inv.OrgName));
        set("agentid", Variant(inv.OrgID));
        set("agent2id", Variant(inv.ConsigneeID));
        copyText("ed", "ed");
        copyNonZero("srok", "srok");
        set("id_doc", Variant(inv.NumberDocExt));
        set("storage", Variant(inv.StorageID));
        set("storage_nm", Variant(inv.StorageSmallName.trimmed().isEmpty() ? inv.StorageName : inv.StorageSmallName));
        set("gnvls", Variant(w("isliveneed")->AsInteger()));
        set("advprices", Variant(CheckCurrencyList(w("advprices")->AsString(), QStringLiteral(";"), QStringLiteral(";"))));
        // Stores the record begun by Append, so the fields have to be set between the two.
        t.Post();
    }
    // MakeFiles packs or hands on the file straight after this, so it must be complete on disk and
    // no longer held open.
    t.Close();
    return file;
}
