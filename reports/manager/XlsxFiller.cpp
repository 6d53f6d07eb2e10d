/*
 * Fills an xlsx template by editing the XML parts of its zip package. FillXlsxTemplate unpacks the
 * parts, loads the shared strings and styles, and has TFiller::FillSheet rework each worksheet
 * before the parts are packed again. A row holding tags of a table is repeated once per record,
 * and TRowMap records where each template row ends up, so that formulas, merged cells and other
 * ranges can follow. The row plan must be complete before any row is changed, since a formula may
 * point to rows further down. Unknown tags travel as TFillError up to FillXlsxTemplate, which adds
 * the template's name to the message.
 */
#include "reports/manager/XlsxFiller.h"

#include "core/DataSet.h"
#include "core/XmlUtils.h"
#include "core/Zip.h"

#include <QDomDocument>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <xlsxwriter.h>

namespace {

const QString kMain = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");

// Carries the tag that could not be resolved. It is not derived from Exception, so it passes the
// general handler and gets a message of its own.
struct TFillError {
    QString Field;
};

// ---- cell references

struct TCellRef {
    QString Col;
    int Row = 0;
};

// Accepts a single reference with or without "$", such as "$C$12", and gives column "C" and row
// 12. The anchors refuse anything else, for instance the whole column "A", and Out is then left
// untouched.
bool ParseRef(const QString& Ref, TCellRef& Out)
{
    static const QRegularExpression re(QStringLiteral("^\\$?([A-Z]{1,3})\\$?(\\d+)$"));
    const auto m = re.match(Ref);
    if (!m.hasMatch()) return false;
    Out.Col = m.captured(1);
    Out.Row = m.captured(2).toInt();
    return true;
}

// One repeated row of the template: where its copies start and how many.
struct TRowPlan {
    // Orig is the row's number in the template and NewStart the number of its first copy in the
    // result. Count is never below 1 in the plans FillSheet makes, so the row keeps a place even
    // without records.
    int Orig = 0;
    int NewStart = 0;
    int Count = 1;
};

class TRowMap {
public:
    // Holds repeated rows only; any row not listed here just moves down by the copies added above
    // it.
    std::vector<TRowPlan> Plans;  // by Orig
    const TRowPlan* Plan(int Row) const
    {
        for (const auto& p : Plans)
            if (p.Orig == Row) return &p;
        return nullptr;
    }
    // The row a template row moves to (a repeated row: its first copy).
    int Map(int Row) const
    {
        // Each repeated row above adds its Count less one. With row 5 repeated 3 times and row 8
        // twice, row 9 moves by 2 + 1 and becomes 12.
        int shift = 0;
        for (const auto& p : Plans) {
            if (p.Orig == Row) return p.NewStart;
            if (p.Orig < Row) shift += p.Count - 1;
        }
        return Row + shift;
    }
    // The last row of a range ending at Row (a repeated row: its last copy).
    int MapEnd(int Row) const
    {
        const TRowPlan* p = Plan(Row);
        // With row 5 starting at 5 and repeated 3 times this gives 5 + 3 - 1 = 7; for an ordinary
        // row it equals Map.
        return p ? p->NewStart + p->Count - 1 : Map(Row);
    }
};

// The references of a formula moved with the rows. Inside copy K of the
// repeated row Own, references to that row go to the copy; a range that is
// exactly a repeated row (outside it) widens to all its copies.
QString AdjustFormula(const QString& F, const TRowMap& Rows, int Own, int K)
{
    // Groups 1 to 4 are the first cell and groups 5 to 8 the optional second one, with the "$"
    // signs kept apart so that they can be put back unchanged. Row 5 repeated 3 times turns
    // SUM(C5:C5) in row 6 into SUM(C5:C7) in row 8, while A5*B5 inside the second copy becomes
    // A6*B6.
    static const QRegularExpression ref(QStringLiteral("(\\$?)([A-Z]{1,3})(\\$?)(\\d+)(?::(\\$?)([A-Z]{1,3})(\\$?)(\\d+))?"));
    QString out;
    int i = 0;
    const int n = int(F.size());
    // Characters that may belong to a name. A match touching one of them is part of a longer word
    // and not a cell reference.
    auto isWord = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'.'; };
    while (i < n) {
        const QChar c = F[i];
        // A text literal is copied whole, so "A5" within quotes is not renumbered. A literal that
        // is never closed runs to the end of the formula.
        if (c == u'"') {
            const int close = int(F.indexOf(u'"', i + 1));
            const int end = close < 0 ? n : close + 1;
            out += F.mid(i, end - i);
            i = end;
            continue;
        }
        if (c == u'\'') {  // a quoted sheet name and the reference after it belong to another sheet
            const int close = int(F.indexOf(u'\'', i + 1));
            const int end = close < 0 ? n : close + 1;
            out += F.mid(i, end - i);
            i = end;
            continue;
        }
        const bool start = (c == u'$' || (c >= u'A' && c <= u'Z')) && (i == 0 || (!isWord(F[i - 1]) && F[i - 1] != u'!'));
        if (start) {
            const auto m = ref.match(F, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            const int end = m.hasMatch() ? int(m.capturedEnd()) : -1;
            // What follows decides whether this is a reference at all: LOG10( looks like column
            // LOG, row 10, but the bracket marks a function.
            const bool refEnds = end > 0 && (end >= n || (!isWord(F[end]) && F[end] != u'(' && F[end] != u'!'));
            if (refEnds) {
                const int r1 = m.captured(4).toInt();
                int n1, n2 = 0;
                // The column letters of the second cell are captured only when the match has a
                // second half, so their length tells a range from a single cell.
                const bool range = m.capturedLength(5) + m.capturedLength(6) > 0;
                const int r2 = range ? m.captured(8).toInt() : 0;
                // Own is 0 outside repeated rows, and the test on it keeps the plan lookup from
                // being made without a plan.
                if (Own > 0 && r1 == Own) n1 = Rows.Plan(Own)->NewStart + K;
                else n1 = Rows.Map(r1);
                // A range ending at a repeated row ends at its last copy.
                if (range) n2 = Own > 0 && r2 == Own ? Rows.Plan(Own)->NewStart + K : Rows.MapEnd(r2);
                out += m.captured(1) + m.captured(2) + m.captured(3) + QString::number(n1);
                if (range) out += u':' + m.captured(5) + m.captured(6) + m.captured(7) + QString::number(n2);
                i = end;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

// "A5:C7 E1" with the rows moved.
QString MapRanges(const QString& Sqref, const TRowMap& Rows)
{
    QStringList parts = Sqref.split(u' ', Qt::SkipEmptyParts);
    // Works on a list of ranges separated by spaces. A part that is not a plain cell or range,
    // such as "A:C", is left as it stands.
    for (QString& p : parts) {
        const QStringList ab = p.split(u':');
        TCellRef a, b;
        if (!ParseRef(ab[0], a)) continue;
        if (ab.size() == 1) {
            p = a.Col + QString::number(Rows.Map(a.Row));
            continue;
        }
        if (!ParseRef(ab[1], b)) continue;
        // The start goes to the first copy and the end to the last one, so a range that covers a
        // repeated row grows with it: A5:C7 with row 5 repeated 3 times becomes A5:C9.
        p = a.Col + QString::number(Rows.Map(a.Row)) + u':' + b.Col + QString::number(Rows.MapEnd(b.Row));
    }
    return parts.join(u' ');
}

// ---- the workbook's parts

QDomDocument ParseXml(const QByteArray& Bytes, const QString& Part)
{
    QDomDocument doc;
    QString error;
    int line = 0, column = 0;
    // Namespace processing is switched on, because Children and TextOf compare local names and
    // work whatever prefix the file uses.
    if (!doc.setContent(RefuseXmlEntities<Exception>(Bytes, Part), true, &error, &line, &column))
        throw Exception(QStringLiteral("часть %1: %2 (строка %3)").arg(Part, error).arg(line));
    return doc;
}

// Direct children only, returned as a list made beforehand, so callers may insert or remove nodes
// while they loop over it. Called on a null element it gives an empty list, which is why lookups
// can be chained with value(0).
QList<QDomElement> Children(const QDomElement& Parent, const QString& Local)
{
    QList<QDomElement> r;
    for (QDomElement e = Parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (e.localName() == Local) r << e;
    return r;
}

// Text split into formatted runs is joined again, so a tag whose characters carry different
// formatting is still found as one piece.
QString TextOf(const QDomElement& E)
{
    // The runs' texts; phonetic runs are not part of the value.
    QString s;
    for (QDomElement e = E.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.localName() == u"t") s += e.text();
        else if (e.localName() == u"r") s += TextOf(e);
    }
    return s;
}

bool IsDateFormatCode(QString Code)
{
    // Quoted text, bracketed parts and escaped characters are removed first, since their letters
    // say nothing about dates: "[Red]0.00" would otherwise count as a date format because of the
    // "d" in Red.
    Code.remove(QRegularExpression(QStringLiteral("\"[^\"]*\"|\\[[^\\]]*\\]|\\\\.")));
    return Code.contains(u'd', Qt::CaseInsensitive) || Code.contains(u'y', Qt::CaseInsensitive);
}

// The cell styles: a date written into a cell without a date format gets a
// copy of the cell's style with one.
class TStyles {
public:
    explicit TStyles(QDomDocument* Doc) : m_doc(Doc)
    {
        if (!m_doc) return;
        const QDomElement root = m_doc->documentElement();
        for (const QDomElement& nf : Children(Children(root, QStringLiteral("numFmts")).value(0), QStringLiteral("numFmt")))
            m_custom[nf.attribute(QStringLiteral("numFmtId")).toInt()] = nf.attribute(QStringLiteral("formatCode"));
        m_xfs = Children(root, QStringLiteral("cellXfs")).value(0);
    }
    bool Dirty = false;
    // Returns the style index to use for a date. A style that already shows dates is kept, so the
    // template's own format wins. Without a styles part, or with an index out of range, the given
    // style comes back unchanged.
    int DateStyle(int Style, bool WithTime)
    {
        if (!m_doc || m_xfs.isNull()) return Style;
        const QList<QDomElement> xfs = Children(m_xfs, QStringLiteral("xf"));
        if (Style < 0 || Style >= xfs.size()) return Style;
        const int fmt = xfs[Style].attribute(QStringLiteral("numFmtId")).toInt();
        const bool builtinDate = (fmt >= 14 && fmt <= 22) || (fmt >= 45 && fmt <= 47);
        if (builtinDate || (m_custom.contains(fmt) && IsDateFormatCode(m_custom[fmt]))) return Style;
        // Every style can have two clones, with and without time: style 4 gives the keys 8 and 9.
        // Remembering them keeps a long report from adding a new style for each row.
        const int key = Style * 2 + (WithTime ? 1 : 0);
        if (m_clones.contains(key)) return m_clones[key];
        QDomElement copy = xfs[Style].cloneNode(true).toElement();
        copy.setAttribute(QStringLiteral("numFmtId"), WithTime ? 22 : 14);
        copy.setAttribute(QStringLiteral("applyNumberFormat"), 1);
        m_xfs.appendChild(copy);
        // xfs was read before the append, so its size is both the old count and the index of the
        // new entry. With 12 styles the clone gets index 12 and the count becomes 13.
        m_xfs.setAttribute(QStringLiteral("count"), int(xfs.size()) + 1);
        Dirty = true;
        return m_clones[key] = int(xfs.size());
    }

private:
    QDomDocument* m_doc;
    QDomElement m_xfs;
    QMap<int, QString> m_custom;
    QMap<int, int> m_clones;
};

// XML 1.0 forbids control characters below 0x20 other than tab, line feed and carriage return; one
// of them from a database field would make the sheet unreadable.
QString CleanXmlText(QString S)
{
    for (QChar& c : S)
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') c = u' ';
    return S;
}

void ClearCell(QDomElement& C)
{
    while (!C.firstChild().isNull()) C.removeChild(C.firstChild());
    // The type attribute must go together with the content: a number written into a cell still
    // marked "s" would be read as an index into the shared strings.
    C.removeAttribute(QStringLiteral("t"));
}

// Writes one value with its own type, so that numbers and dates remain usable in formulas. Empty
// and null leave a blank cell that keeps its style. Text is written into the cell itself, so the
// table of shared strings never needs to change.
void SetCellValue(QDomDocument& Doc, QDomElement& C, const Variant& V, TStyles& Styles)
{
    ClearCell(C);
    auto addV = [&](const QString& Text) {
        QDomElement v = Doc.createElementNS(kMain, QStringLiteral("v"));
        v.appendChild(Doc.createTextNode(Text));
        C.appendChild(v);
    };
    switch (V.Type()) {
    case VarType::Empty:
    case VarType::Null: return;
    case VarType::Boolean:
        C.setAttribute(QStringLiteral("t"), QStringLiteral("b"));
        addV(V.ToBool() ? QStringLiteral("1") : QStringLiteral("0"));
        return;
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Double:
    // Fifteen significant digits hide the rounding noise of binary fractions: 0.1 + 0.2 is written
    // as 0.3.
    case VarType::Currency: addV(QString::number(V.ToDouble(), 'g', 15)); return;
    case VarType::DateTime: {
        const double d = V.ToDouble();
        const int style = C.attribute(QStringLiteral("s"), QStringLiteral("0")).toInt();
        // A fractional part means a time of day, so 45000.5 asks for a format with time and 45000
        // for a plain date.
        const int ds = Styles.DateStyle(style, d != std::floor(d));
        if (ds != style) C.setAttribute(QStringLiteral("s"), ds);
        addV(QString::number(d, 'g', 15));
        return;
    }
    default: break;
    }
    C.setAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
    QDomElement is = Doc.createElementNS(kMain, QStringLiteral("is"));
    QDomElement t = Doc.createElementNS(kMain, QStringLiteral("t"));
    // Without this attribute a spreadsheet program may drop spaces at the start and end of the
    // text.
    t.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    t.appendChild(Doc.createTextNode(CleanXmlText(V.ToString())));
    is.appendChild(t);
    C.appendChild(is);
}

const QRegularExpression& TagRe()
{
    // A tag is everything between "<#" and ">" without angle brackets inside; group 1 is the name
    // that TableOf and Value work with.
    static const QRegularExpression re(QStringLiteral("<#([^<>]+)>"));
    return re;
}

class TFiller {
public:
    // Keeps only a reference, so the fill data must outlive the filler.
    TFiller(const TXlsxFillData& Data) : m_data(Data) {}

    // The table a tag names ("Dataset" or "SubDataSet"), or nullptr for a named value.
    static int TableOf(const QString& Tag)
    {
        const int dot = int(Tag.indexOf(u'.'));
        if (dot < 0) return 0;
        // The prefix is compared without regard to case or outer spaces: 1 is the master table and
        // 2 the detail table. An unknown prefix, as in "Firm.Name", gives 0, and the whole tag is
        // then looked up among the named values.
        const QString t = Tag.left(dot).trimmed();
        if (t.compare(QLatin1String("Dataset"), Qt::CaseInsensitive) == 0) return 1;
        if (t.compare(QLatin1String("SubDataSet"), Qt::CaseInsensitive) == 0) return 2;
        return 0;
    }
    TDataSet* Table(int T) const { return T == 1 ? m_data.Master : T == 2 ? m_data.Detail : nullptr; }

    // Resolves a tag against the table's current record or the named values. A missing table and a
    // missing field are reported in the same way, by TFillError with the full tag.
    Variant Value(const QString& Tag) const
    {
        const int t = TableOf(Tag);
        if (t) {
            TDataSet* ds = Table(t);
            TField* f = ds ? ds->FindField(Tag.mid(Tag.indexOf(u'.') + 1).trimmed()) : nullptr;
            if (!f) throw TFillError{Tag};
            return f->Value();
        }
        // The first entry with a matching name wins if the list holds duplicates.
        for (const auto& [name, value] : m_data.Values)
            if (name.compare(Tag.trimmed(), Qt::CaseInsensitive) == 0) return value;
        throw TFillError{Tag};
    }

    // The text of a string cell (empty for other cells).
    QString CellText(const QDomElement& C) const
    {
        const QString t = C.attribute(QStringLiteral("t"));
        // The cell stores an index into Sst; an index beyond the list gives an empty text, so such
        // a cell is simply not filled.
        if (t == u"s") return Sst.value(C.firstChildElement(QStringLiteral("v")).text().toInt());
        if (t == u"inlineStr") return TextOf(C.firstChildElement(QStringLiteral("is")));
        return QString();
    }

    void FillCell(QDomDocument& Doc, QDomElement& C, TStyles& Styles) const
    {
        const QString text = CellText(C);
        // Cells without tags are left untouched, with their type and formatting, so only cells
        // with tags are rewritten.
        if (!text.contains(QLatin1String("<#"))) return;
        const auto whole = TagRe().match(text);
        // A cell that is nothing but one tag takes the value with its type, so a number stays a
        // number. "<#A><#B>" fails this test, because the first match ends before the text does,
        // and is joined as text below.
        if (whole.hasMatch() && whole.capturedStart() == 0 && whole.capturedLength() == text.size()) {
            SetCellValue(Doc, C, Value(whole.captured(1)), Styles);
            return;
        }
        QString out;
        int pos = 0;
        for (auto it = TagRe().globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            out += text.mid(pos, m.capturedStart() - pos);
            const Variant v = Value(m.captured(1));
            // Dates inside a longer text need a fixed written form, as the cell's number format
            // does not apply to text.
            out += v.Type() == VarType::DateTime ? VarToDisplayText(v) : v.ToString();
            pos = int(m.capturedEnd());
        }
        out += text.mid(pos);
        SetCellValue(Doc, C, Variant(out), Styles);
    }

    static QString VarToDisplayText(const Variant& V)
    {
        const double d = V.ToDouble();
        // Day 0 is 30 December 1899 and the fraction is the part of the day in milliseconds:
        // 45000.5 gives 15.03.2023 12:00:00. Rounding avoids a time that falls one millisecond
        // short.
        const QDateTime dt = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(qint64(std::llround(d * 86400000.0)));
        return d == std::floor(d) ? dt.date().toString(QStringLiteral("dd.MM.yyyy")) : dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }

    // The table whose tags a row holds (0: none).
    int RowTable(const QDomElement& Row) const
    {
        // The first table tag found, from left to right, decides which table repeats the row. Tags
        // of the other table in that row take its current record in every copy.
        for (const QDomElement& c : Children(Row, QStringLiteral("c")))
            for (auto it = TagRe().globalMatch(CellText(c)); it.hasNext();)
                if (const int t = TableOf(it.next().captured(1))) return t;
        return 0;
    }

    // Works in passes over one sheet: number the rows, plan the repeats, rewrite the rows, then
    // move the merged cells and other ranges. The later passes rely on the finished plan.
    void FillSheet(QDomDocument& Doc, TStyles& Styles) const
    {
        QDomElement root = Doc.documentElement();
        QDomElement data = Children(root, QStringLiteral("sheetData")).value(0);
        if (data.isNull()) return;
        QList<QDomElement> rows = Children(data, QStringLiteral("row"));
        // Rows without a number follow the one before.
        int last = 0;
        for (QDomElement& r : rows) {
            const int n = r.attribute(QStringLiteral("r")).toInt();
            // Rows numbered 3, nothing, 7 become 3, 4, 7.
            last = n > 0 ? n : last + 1;
            r.setAttribute(QStringLiteral("r"), last);
        }
        // The plan: repeated rows and where they go.
        TRowMap map;
        std::map<int, int> tableOfRow;
        int shift = 0;
        // Rows are only read in this pass. shift is the number of rows added so far, so NewStart
        // already allows for every repeat above.
        for (const QDomElement& r : rows) {
            const int t = RowTable(r);
            if (!t) continue;
            TDataSet* ds = Table(t);
            const int n = r.attribute(QStringLiteral("r")).toInt();
            // A table without records still leaves one row, which keeps the layout below it in
            // place.
            const int count = ds ? std::max(1, ds->RecordCount()) : 1;
            map.Plans.push_back({n, n + shift, count});
            tableOfRow[n] = t;
            shift += count - 1;
        }
        // Gives a row its new number and moves the references of its cells and formulas. Own is
        // the template row being repeated and K the copy's index; an ordinary row passes 0 for
        // both.
        auto renumber = [&](QDomElement& Row, int NewRow, int Own, int K) {
            Row.setAttribute(QStringLiteral("r"), NewRow);
            for (QDomElement& c : Children(Row, QStringLiteral("c"))) {
                TCellRef ref;
                if (ParseRef(c.attribute(QStringLiteral("r")), ref)) c.setAttribute(QStringLiteral("r"), ref.Col + QString::number(NewRow));
                QDomElement f = c.firstChildElement(QStringLiteral("f"));
                if (f.isNull()) continue;
                const QString text = f.text();
                if (!text.isEmpty()) {
                    while (!f.firstChild().isNull()) f.removeChild(f.firstChild());
                    f.appendChild(Doc.createTextNode(AdjustFormula(text, map, Own, K)));
                }
                if (K > 0 && f.attribute(QStringLiteral("t")) == u"shared") {
                    // A later copy of a shared formula's master stands alone: one master per group.
                    f.removeAttribute(QStringLiteral("t"));
                    f.removeAttribute(QStringLiteral("ref"));
                    f.removeAttribute(QStringLiteral("si"));
                } else if (f.hasAttribute(QStringLiteral("ref"))) {
                    f.setAttribute(QStringLiteral("ref"), MapRanges(f.attribute(QStringLiteral("ref")), map));
                }
                // The cached result is stale: the workbook recalculates on opening.
                const QDomElement v = c.firstChildElement(QStringLiteral("v"));
                if (!v.isNull()) c.removeChild(v);
            }
        };
        // The list was made before any copy was inserted, so the copies are not visited again.
        // Each row still carries its template number until its own turn.
        for (QDomElement& r : rows) {
            const int n = r.attribute(QStringLiteral("r")).toInt();
            const TRowPlan* plan = map.Plan(n);
            if (!plan) {
                renumber(r, map.Map(n), 0, 0);
                for (QDomElement& c : Children(r, QStringLiteral("c"))) FillCell(Doc, c, Styles);
                continue;
            }
            TDataSet* ds = Table(tableOfRow[n]);
            const int count = ds ? ds->RecordCount() : 0;
            // The table's position is remembered and put back after the row, since the same table
            // may feed other rows and belongs to the caller.
            const int keep = ds ? ds->RecNo() : -1;
            if (ds && count > 0) ds->First();
            for (int k = 0; k < plan->Count; ++k) {
                // The template row itself is never filled, so each copy starts with its tags in
                // place.
                QDomElement copy = r.cloneNode(true).toElement();
                renumber(copy, plan->NewStart + k, n, k);
                for (QDomElement& c : Children(copy, QStringLiteral("c"))) {
                    if (count > 0) {
                        FillCell(Doc, c, Styles);
                    } else if (CellText(c).contains(QLatin1String("<#"))) {
                        // No record: the row stays once with its tags checked and empty.
                        for (auto it = TagRe().globalMatch(CellText(c)); it.hasNext();) {
                            const QString tag = it.next().captured(1);
                            // A tag from elsewhere is resolved only for its error: a misspelt name
                            // is reported even when the table has no records.
                            if (TableOf(tag) != tableOfRow[n]) (void)Value(tag);
                            else if (!ds || !ds->FindField(tag.mid(tag.indexOf(u'.') + 1).trimmed())) throw TFillError{tag};
                        }
                        // The whole cell is emptied, including fixed text around the tag.
                        ClearCell(c);
                    }
                }
                // Inserting before the template row puts the copies in record order; the template
                // row is removed after the last one.
                data.insertBefore(copy, r);
                if (ds && count > 0) ds->Next();
            }
            data.removeChild(r);
            if (ds && keep > 0) ds->SetRecNo(keep);
        }
        // Merged cells: those of a repeated row repeat with it, the others move.
        QDomElement merges = Children(root, QStringLiteral("mergeCells")).value(0);
        if (!merges.isNull()) {
            for (QDomElement& m : Children(merges, QStringLiteral("mergeCell"))) {
                const QString ref = m.attribute(QStringLiteral("ref"));
                const QStringList ab = ref.split(u':');
                TCellRef a, b;
                if (ab.size() != 2 || !ParseRef(ab[0], a) || !ParseRef(ab[1], b)) continue;
                // Only a merge within a single row can repeat with it. One that spans several rows
                // is stretched by MapRanges: its end moves to the last copy.
                const TRowPlan* plan = a.Row == b.Row ? map.Plan(a.Row) : nullptr;
                if (!plan) {
                    m.setAttribute(QStringLiteral("ref"), MapRanges(ref, map));
                    continue;
                }
                for (int k = 0; k < plan->Count; ++k) {
                    QDomElement copy = m.cloneNode(true).toElement();
                    const QString row = QString::number(plan->NewStart + k);
                    // A5:C5 with three copies starting at row 5 gives A5:C5, A6:C6 and A7:C7.
                    copy.setAttribute(QStringLiteral("ref"), a.Col + row + u':' + b.Col + row);
                    merges.insertBefore(copy, m);
                }
                merges.removeChild(m);
            }
            merges.setAttribute(QStringLiteral("count"), int(Children(merges, QStringLiteral("mergeCell")).size()));
        }
        // The other ranges of the sheet.
        for (QDomElement& d : Children(root, QStringLiteral("dimension"))) d.setAttribute(QStringLiteral("ref"), MapRanges(d.attribute(QStringLiteral("ref")), map));
        for (QDomElement& cf : Children(root, QStringLiteral("conditionalFormatting")))
            cf.setAttribute(QStringLiteral("sqref"), MapRanges(cf.attribute(QStringLiteral("sqref")), map));
        for (QDomElement& h : Children(Children(root, QStringLiteral("hyperlinks")).value(0), QStringLiteral("hyperlink")))
            h.setAttribute(QStringLiteral("ref"), MapRanges(h.attribute(QStringLiteral("ref")), map));
        for (QDomElement& dv : Children(Children(root, QStringLiteral("dataValidations")).value(0), QStringLiteral("dataValidation")))
            dv.setAttribute(QStringLiteral("sqref"), MapRanges(dv.attribute(QStringLiteral("sqref")), map));
    }

    // The shared strings in file order, since cells refer to them by position. Must be filled
    // before FillSheet, or such cells look empty and their tags are missed.
    QStringList Sst;

private:
    const TXlsxFillData& m_data;
};

}  // namespace

// Tells the old binary format by its first eight bytes. Empty or shorter input gives false, so
// readTemplate passes it on and FillXlsxTemplate reports it.
bool IsBinaryXls(const QByteArray& Bytes)
{
    static const char ole[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    return Bytes.startsWith(QByteArray(ole, 8));
}

// Builds the finished workbook in memory and returns its bytes. The template is not changed, and
// any error ends in an exception that names it.
QByteArray FillXlsxTemplate(const QByteArray& Template, const QString& Name, const TXlsxFillData& Data)
{
    const auto unreadable = [&](const QString& Why) { return Exception(QStringLiteral("Шаблон %1 не прочитан: %2").arg(Name, Why)); };
    if (Template.isEmpty()) throw unreadable(QStringLiteral("файл пуст"));
    if (!Template.startsWith("PK")) throw unreadable(QStringLiteral("это не книга Excel в формате xlsx"));
    TZipStreamList parts;
    try {
        ZipExtractAllSL(QString(), &Template, parts, atZip);
    } catch (const Exception& e) {
        throw unreadable(e.Message());
    }
    const auto workbook = FindStreamByName(parts, QStringLiteral("xl/workbook.xml"));
    if (!workbook) throw unreadable(QStringLiteral("в книге нет части xl/workbook.xml"));

    TFiller filler(Data);
    try {
        if (const auto sst = FindStreamByName(parts, QStringLiteral("xl/sharedStrings.xml"))) {
            const QDomDocument doc = ParseXml(sst->Data, sst->FFileName);
            for (const QDomElement& si : Children(doc.documentElement(), QStringLiteral("si"))) filler.Sst << TextOf(si);
        }
        QDomDocument stylesDoc;
        const auto stylesPart = FindStreamByName(parts, QStringLiteral("xl/styles.xml"));
        if (stylesPart) stylesDoc = ParseXml(stylesPart->Data, stylesPart->FFileName);
        // Without a styles part the object still works and returns each style unchanged. One
        // object serves all sheets, so they share the cloned date styles.
        TStyles styles(stylesPart ? &stylesDoc : nullptr);
        for (auto& p : parts) {
            const QString n = p->FFileName;
            // Takes the worksheet parts only; the relationship files in the folder beneath them
            // are not sheets.
            if (!n.startsWith(QLatin1String("xl/worksheets/"), Qt::CaseInsensitive) || n.contains(QLatin1String("_rels")) ||
                !n.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
                continue;
            QDomDocument doc = ParseXml(p->Data, n);
            filler.FillSheet(doc, styles);
            // An indent of -1 adds no line breaks or spaces, which could otherwise end up in the
            // cell texts.
            p->Data = doc.toByteArray(-1);
        }
        // Saved only after the last sheet, when no more styles can be added. Dirty is set only if
        // the part exists, so stylesPart is not null here.
        if (styles.Dirty) stylesPart->Data = stylesDoc.toByteArray(-1);
        // Formulas moved with the rows: Excel recalculates the workbook on
        // opening, and its calculation chain is dropped.
        QDomDocument wb = ParseXml(workbook->Data, workbook->FFileName);
        QDomElement calc = Children(wb.documentElement(), QStringLiteral("calcPr")).value(0);
        if (calc.isNull()) {
            calc = wb.createElementNS(kMain, QStringLiteral("calcPr"));
            wb.documentElement().appendChild(calc);
        }
        calc.setAttribute(QStringLiteral("fullCalcOnLoad"), 1);
        workbook->Data = wb.toByteArray(-1);
        // Runs from the end, so a removal does not shift the parts still to be checked.
        for (int i = int(parts.size()) - 1; i >= 0; --i)
            if (parts[i]->FFileName.compare(QLatin1String("xl/calcChain.xml"), Qt::CaseInsensitive) == 0) parts.removeAt(i);
        for (auto& p : parts) {
            if (p->FFileName == u"[Content_Types].xml" || p->FFileName == u"xl/_rels/workbook.xml.rels") {
                QDomDocument doc = ParseXml(p->Data, p->FFileName);
                QDomElement root = doc.documentElement();
                for (QDomElement e = root.firstChildElement(); !e.isNull();) {
                    // The next element is taken before the removal, because a removed element has
                    // no siblings to continue from.
                    const QDomElement next = e.nextSiblingElement();
                    // Content types name the part in PartName and relationships in Target; the
                    // absent attribute is empty, so one test serves both files. An entry left
                    // behind would point to a part that no longer exists.
                    const QString target = e.attribute(QStringLiteral("PartName")) + e.attribute(QStringLiteral("Target"));
                    if (target.endsWith(QLatin1String("calcChain.xml"), Qt::CaseInsensitive)) root.removeChild(e);
                    e = next;
                }
                p->Data = doc.toByteArray(-1);
            }
        }
    } catch (const TFillError& e) {
        throw Exception(QStringLiteral("В шаблоне %1 нет поля %2").arg(Name, e.Field));
    } catch (const Exception& e) {
        throw unreadable(e.Message());
    }
    QByteArray out;
    // Entries ending in "/" are folders without content and are not written back.
    for (const auto& p : parts)
        if (!p->FFileName.endsWith(u'/')) ZipAddStream(QString(), &out, p->Data, p->FFileName, atZip);
    return out;
}

// Creates a workbook with a single blank sheet under the library's default name. The folder has to
// exist already; DesignReport sees to that.
void WriteEmptyXlsx(const QString& FileName)
{
    lxw_workbook* wb = workbook_new(FileName.toUtf8().constData());
    if (!wb) throw Exception(QStringLiteral("Не удалось создать файл %1").arg(FileName));
    workbook_add_worksheet(wb, nullptr);
    // The file is written here, so most write errors show up only now. The call also frees wb,
    // which must not be used afterwards.
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR) throw Exception(QStringLiteral("Не удалось создать файл %1: %2").arg(FileName, QString::fromUtf8(lxw_strerror(err))));
}
