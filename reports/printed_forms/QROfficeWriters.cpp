/*
 * Collects the text runs of prepared pages and writes them as a table in one of seven office
 * formats. QROfficePageWriter picks a TOfficeWriter, whose Page hands each page to a TGridBuilder;
 * End then builds the grid and passes it to the method for the kind. Columns are shared by the
 * whole report, so the grid can't be laid out before the last page is in, and no file is touched
 * until End. Failures are reported through QRPrintFail after temporary files are removed.
 */
#include "reports/printed_forms/QROfficeWriters.h"

#include "core/Dbf.h"
#include "core/ExcelImport.h"
#include "core/XlsxExport.h"
#include "reports/printed_forms/QRExport.h"
#include "reports/printed_forms/QRPageFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <zip.h>

namespace {

// ---- the grid of the report's texts

struct TGridRow {
    int Page = 0;             // from 0
    // One entry per grid column, an empty string where nothing was printed, so a column number can
    // index it directly.
    std::vector<QString> Cells;
};

// Build keeps two rules the writers lean on: Widths has exactly Columns entries, and so does Cells
// in each row. RTF, for one, needs as many cell edges as cells.
struct TGrid {
    int Columns = 0;
    int Pages = 0;
    std::vector<TGridRow> Rows;
    std::vector<double> Widths;  // page pixels, per column
};

// Runs whose tops (or left edges) lie this close are on one line (column).
constexpr double kLineTolerance = 2.0;
constexpr double kColumnTolerance = 3.0;

// Gathers lines page by page with Add, then lays them out with Build. m_pages is both the count of
// pages taken and the number, from 0, of the page being added, so it goes up last.
class TGridBuilder {
public:
    void Add(const TQRPage& P)
    {
        std::vector<TQRTextRun> runs;
        // Blank runs are dropped here, since they would otherwise open lines and columns holding
        // nothing visible.
        for (const auto& r : P.TextRuns)
            if (!r.Text.trimmed().isEmpty()) runs.push_back(r);
        std::stable_sort(runs.begin(), runs.end(), [](const TQRTextRun& a, const TQRTextRun& b) {
            if (std::abs(a.Rect.top() - b.Rect.top()) > kLineTolerance) return a.Rect.top() < b.Rect.top();
            return a.Rect.left() < b.Rect.left();
        });
        // Starts far above any real position, so the first run of a page opens a line of its own.
        double top = -1e9;
        for (const TQRTextRun& r : runs) {
            // A line keeps the top of its first run as its reference. Tops of 10 and 11.5 share a
            // line; 14 opens the next.
            if (m_lines.empty() || m_lines.back().Page != m_pages || std::abs(r.Rect.top() - top) > kLineTolerance) {
                m_lines.push_back({m_pages, {}});
                top = r.Rect.top();
            }
            m_lines.back().Runs.push_back(r);
            m_lefts.push_back(r.Rect.left());
            // The whole rectangle is kept because Build needs the left edge to find the run's
            // column and the right edge to measure it.
            m_rights.push_back(r.Rect);
        }
        m_pageWidth = std::max(m_pageWidth, P.Size.width());
        // Counts pages without texts too, so the text documents still get a table for them and
        // page numbers stay in step.
        ++m_pages;
    }
    TGrid Build() const
    {
        // The columns: the left edges, those within the tolerance taken as one.
        std::vector<double> lefts = m_lefts;
        std::sort(lefts.begin(), lefts.end());
        std::vector<double> cols;
        // The gap is measured from the start of the current column, not from the previous edge, so
        // a chain of close edges can't stretch one column. Edges 100, 102 and 250 give columns at
        // 100 and 250.
        for (double x : lefts)
            if (cols.empty() || x - cols.back() > kColumnTolerance) cols.push_back(x);
        // Finds the last column starting no more than the tolerance to the right of x. With
        // columns at 100 and 250, x = 102 searches past 105, lands on 250 and steps back to column
        // 0.
        auto columnOf = [&](double x) {
            auto it = std::upper_bound(cols.begin(), cols.end(), x + kColumnTolerance);
            return std::max(0, int(it - cols.begin()) - 1);
        };
        TGrid g;
        // A report without texts still gets one column, which keeps the tables and the DBF field
        // list from being empty.
        g.Columns = std::max<int>(1, int(cols.size()));
        g.Pages = m_pages;
        // A column is as wide as the gap to the next one; the last as its widest text.
        double lastRight = 0;
        // The last column has no neighbour to measure against, so the furthest right edge among
        // its own texts stands in for one.
        for (const QRectF& r : m_rights)
            if (!cols.empty() && columnOf(r.left()) == int(cols.size()) - 1) lastRight = std::max(lastRight, r.right());
        // Columns at 100 and 250 with a furthest right edge of 390 give widths 150 and 140. The
        // floor of 8 pixels keeps a narrow or oddly measured column visible.
        for (int c = 0; c < int(cols.size()); ++c)
            g.Widths.push_back(std::max(8.0, (c + 1 < int(cols.size()) ? cols[size_t(c + 1)] : lastRight) - cols[size_t(c)]));
        // With no texts at all the single column takes the width of the widest page.
        if (g.Widths.empty()) g.Widths.push_back(std::max(8.0, m_pageWidth));
        for (const TLine& l : m_lines) {
            TGridRow row{l.Page, std::vector<QString>(size_t(g.Columns))};
            for (const TQRTextRun& r : l.Runs) {
                // Several runs of one line can fall in the same column; they are joined with a
                // space in the order the line holds them, so none is lost.
                QString& cell = row.Cells[size_t(columnOf(r.Rect.left()))];
                cell = cell.isEmpty() ? r.Text : cell + u' ' + r.Text;
            }
            g.Rows.push_back(std::move(row));
        }
        return g;
    }

private:
    struct TLine {
        int Page;
        std::vector<TQRTextRun> Runs;
    };
    std::vector<TLine> m_lines;
    std::vector<double> m_lefts;
    std::vector<QRectF> m_rights;
    double m_pageWidth = 0;
    int m_pages = 0;
};

// Escapes the markup characters and the double quote, so the result fits both element content and
// the quoted attributes used for sheet names.
QString Xml(const QString& Text) { return Text.toHtmlEscaped(); }

// The file written under Tmp takes the name asked (an older file of that
// name goes); a failure leaves neither.
void MoveIntoPlace(const QString& Tmp, const QString& FileName)
{
    // QFile::rename doesn't overwrite, so the old file has to go first. If the rename then fails,
    // the old file is already gone.
    QFile::remove(FileName);
    if (!QFile::rename(Tmp, FileName)) {
        QFile::remove(Tmp);
        QRPrintFail(QStringLiteral("не удалось записать ") + FileName);
    }
}


void WriteWhole(const QString& FileName, const QByteArray& Bytes)
{
    // QSaveFile writes to a temporary file and replaces the target at commit. On a failed open,
    // write or commit an older file of that name stays, unlike with MoveIntoPlace.
    QSaveFile f(FileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(Bytes) != Bytes.size() || !f.commit()) QRPrintFail(f.errorString());
}

// ---- the writers: the pages are gathered, the file written at the end

class TOfficeWriter : public TQRPageWriter {
public:
    TOfficeWriter(QString Name, QString Kind, QString Title) : m_name(std::move(Name)), m_kind(std::move(Kind)), m_title(std::move(Title)) {}
    // The layout isn't needed: each page brings its own size.
    void Begin(const QPageLayout&) override {}
    void Page(const TQRPage& P) override { m_grid.Add(P); }
    // The kind is compared in capitals, as QROfficePageWriter passes it. A kind added to
    // QROfficeKinds needs a branch here too, or End returns a file name without having written the
    // file.
    QStringList End() override
    {
        const TGrid g = m_grid.Build();
        if (m_kind == u"XLSX") xlsx(g);
        else if (m_kind == u"ODS") ods(g);
        else if (m_kind == u"XML") spreadsheetXml(g);
        else if (m_kind == u"ODT") odt(g);
        else if (m_kind == u"DOCX") docx(g);
        else if (m_kind == u"RTF") rtf(g);
        else if (m_kind == u"DBF") dbf(g);
        return {m_name};
    }
    // Nothing is on disk before End, so there is nothing to undo; the gathered lines go with the
    // writer.
    void Cancel() override {}

private:
    // Excel refuses sheet names longer than 31 characters or containing one of these signs. The
    // trimmed title is made to fit, and a default name covers an empty title; ODS and the XML
    // spreadsheet use the same name.
    QString sheetName() const
    {
        QString n = m_title.trimmed();
        for (QChar c : QStringLiteral("[]:*?/\\")) n.replace(c, u'_');
        n = n.left(31);
        return n.isEmpty() ? QStringLiteral("Отчет") : n;
    }

    void xlsx(const TGrid& G)
    {
        TXLSWorkbook book;
        book.Sheets.push_back({sheetName(), {}, G.Widths});
        for (const TGridRow& r : G.Rows) {
            std::vector<TXLSCell> cells;
            // An empty cell is given an empty Variant rather than an empty string, while the
            // second member carries the printed text.
            for (const QString& c : r.Cells) cells.push_back({c.isEmpty() ? Variant() : Variant(c), c});
            book.Sheets[0].Rows.push_back(std::move(cells));
        }
        // The temporary file lies beside the target, so the final rename stays within one folder.
        const QString tmp = m_name + QStringLiteral(".part");
        try {
            SaveWorkbookToXlsx(tmp, book);
        } catch (const Exception& e) {
            // A failed save may leave a partial file, which is removed before the error is passed
            // on.
            QFile::remove(tmp);
            QRPrintFail(e.Message());
        }
        MoveIntoPlace(tmp, m_name);
    }

    static QByteArray manifest(const QString& Mime)
    {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">\n"
                              " <manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"%1\"/>\n"
                              " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
                              "</manifest:manifest>\n")
            .arg(Mime)
            .toUtf8();
    }
    // An OpenDocument package: its media type stored first, the manifest, the content.
    void writeOdf(const QString& Mime, const QString& Content) const
    {
        // The same media type goes into the first entry and the manifest's root entry, which have
        // to agree. The entry names must match the paths listed in the manifest.
        QRWritePackage(m_name, {{QStringLiteral("mimetype"), Mime.toLatin1()},
                              {QStringLiteral("META-INF/manifest.xml"), manifest(Mime)},
                              {QStringLiteral("content.xml"), Content.toUtf8()}},
                     true);
    }
    // Leaves the document-content element open; ods and odt each close it at their end.
    static QString odfHead()
    {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                              "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                              "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                              "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
                              "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.2\">\n");
    }
    // The rows of a page (or of all pages when Page < 0) as OpenDocument table rows.
    static QString odfRows(const TGrid& G, int Page)
    {
        QString out;
        for (const TGridRow& r : G.Rows) {
            if (Page >= 0 && r.Page != Page) continue;
            out += QStringLiteral("<table:table-row>");
            for (const QString& c : r.Cells) {
                // Cells are placed by position, so an empty one must still be written or the later
                // texts would shift left.
                if (c.isEmpty()) {
                    out += QStringLiteral("<table:table-cell/>");
                    continue;
                }
                out += QStringLiteral("<table:table-cell office:value-type=\"string\">");
                // A line break inside a cell becomes a new paragraph, since a raw newline would be
                // read as a space.
                for (const QString& line : c.split(u'\n')) out += QStringLiteral("<text:p>") + Xml(line) + QStringLiteral("</text:p>");
                out += QStringLiteral("</table:table-cell>");
            }
            out += QStringLiteral("</table:table-row>\n");
        }
        return out;
    }

    void ods(const TGrid& G)
    {
        const QString mime = QStringLiteral("application/vnd.oasis.opendocument.spreadsheet");
        QString c = odfHead() + QStringLiteral("<office:automatic-styles>");
        // Widths turn from pixels into points at 96 pixels to the inch: 150 pixels become 112.5pt.
        // The style names co1, co2 and so on must match those used by the column elements below.
        for (int i = 0; i < int(G.Widths.size()); ++i)
            c += QStringLiteral("<style:style style:name=\"co%1\" style:family=\"table-column\"><style:table-column-properties "
                                "style:column-width=\"%2pt\"/></style:style>")
                     .arg(i + 1)
                     .arg(G.Widths[size_t(i)] * 0.75, 0, 'f', 1);
        c += QStringLiteral("</office:automatic-styles><office:body><office:spreadsheet><table:table table:name=\"%1\">\n")
                 .arg(Xml(sheetName()));
        for (int i = 0; i < int(G.Widths.size()); ++i)
            c += QStringLiteral("<table:table-column table:style-name=\"co%1\"/>").arg(i + 1);
        c += u'\n';
        // A negative page takes the rows of all pages, so the whole report lands on one sheet.
        c += odfRows(G, -1);
        c += QStringLiteral("</table:table></office:spreadsheet></office:body></office:document-content>\n");
        writeOdf(mime, c);
    }

    void odt(const TGrid& G)
    {
        const QString mime = QStringLiteral("application/vnd.oasis.opendocument.text");
        QString c = odfHead() +
                    QStringLiteral("<office:automatic-styles><style:style style:name=\"PB\" style:family=\"paragraph\">"
                                   "<style:paragraph-properties fo:break-before=\"page\"/></style:style></office:automatic-styles>\n"
                                   "<office:body><office:text>\n");
        for (int p = 0; p < G.Pages; ++p) {
            // An empty paragraph with a break before it starts each page but the first; the table
            // itself carries no break.
            if (p > 0) c += QStringLiteral("<text:p text:style-name=\"PB\"/>\n");
            c += QStringLiteral("<table:table table:name=\"Страница%1\"><table:table-column table:number-columns-repeated=\"%2\"/>\n")
                     .arg(p + 1)
                     .arg(G.Columns);
            c += odfRows(G, p);
            c += QStringLiteral("</table:table>\n");
        }
        c += QStringLiteral("</office:text></office:body></office:document-content>\n");
        writeOdf(mime, c);
    }

    // Excel 2003 XML spreadsheet.
    void spreadsheetXml(const TGrid& G)
    {
        QString c = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
                                   "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                                   "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
                                   "xmlns:x=\"urn:schemas-microsoft-com:office:excel\" "
                                   "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
                                   "<Worksheet ss:Name=\"%1\"><Table>\n")
                        .arg(Xml(sheetName()));
        for (double w : G.Widths) c += QStringLiteral("<Column ss:Width=\"%1\"/>").arg(w * 0.75, 0, 'f', 1);
        for (const TGridRow& r : G.Rows) {
            c += QStringLiteral("<Row>");
            for (int i = 0; i < int(r.Cells.size()); ++i) {
                // Empty cells are left out, so each written cell names its column, counted from 1.
                // Texts in the first and third columns get indexes 1 and 3.
                if (r.Cells[size_t(i)].isEmpty()) continue;
                QString v = Xml(r.Cells[size_t(i)]);
                // Must follow the escaping, otherwise the ampersand of the line break reference
                // would be escaped as well.
                v.replace(u'\n', QStringLiteral("&#10;"));
                // The text is put in last, so a "%1" within a printed text isn't taken for a
                // placeholder.
                c += QStringLiteral("<Cell ss:Index=\"%1\"><Data ss:Type=\"String\">%2</Data></Cell>").arg(i + 1).arg(v);
            }
            c += QStringLiteral("</Row>\n");
        }
        c += QStringLiteral("</Table></Worksheet>\n</Workbook>\n");
        WriteWhole(m_name, c.toUtf8());
    }

    void docx(const TGrid& G)
    {
        // The package is the smallest set Word opens: the content types, the relationship leading
        // to the document, and the document. The part names here, in the relationship and in the
        // package entries must agree.
        const QByteArray types =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/word/document.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>\n";
        const QByteArray rels =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
            "Target=\"word/document.xml\"/></Relationships>\n";
        QString d = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                   "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>\n");
        for (int p = 0; p < G.Pages; ++p) {
            if (p > 0) d += QStringLiteral("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>\n");
            d += QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>");
            // One pixel at 96 per inch is 15 twips, so 150 pixels become 2250.
            for (double w : G.Widths) d += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(int(std::lround(w * 15)));  // twips
            d += QStringLiteral("</w:tblGrid>\n");
            bool any = false;
            for (const TGridRow& r : G.Rows) {
                if (r.Page != p) continue;
                any = true;
                d += QStringLiteral("<w:tr>");
                for (const QString& c : r.Cells) {
                    // Word requires a paragraph in each cell, so it is written even when the cell
                    // has no text.
                    d += QStringLiteral("<w:tc><w:p>");
                    const QStringList lines = c.split(u'\n');
                    for (int i = 0; i < lines.size(); ++i) {
                        if (i > 0) d += QStringLiteral("<w:r><w:br/></w:r>");
                        if (!lines[i].isEmpty())
                            d += QStringLiteral("<w:r><w:t xml:space=\"preserve\">") + Xml(lines[i]) + QStringLiteral("</w:t></w:r>");
                    }
                    d += QStringLiteral("</w:p></w:tc>");
                }
                d += QStringLiteral("</w:tr>\n");
            }
            // A page without texts gets one empty row, so its table is never left without rows.
            if (!any) d += QStringLiteral("<w:tr><w:tc><w:p/></w:tc></w:tr>\n");
            // The paragraph after the table keeps Word from joining it to the next one and closes
            // the body after the last table.
            d += QStringLiteral("</w:tbl><w:p/>\n");
        }
        d += QStringLiteral("</w:body></w:document>\n");
        QRWritePackage(m_name, {{QStringLiteral("[Content_Types].xml"), types},
                              {QStringLiteral("_rels/.rels"), rels},
                              {QStringLiteral("word/document.xml"), d.toUtf8()}},
                     false);
    }

    static QString rtfText(const QString& Text)
    {
        QString out;
        for (QChar ch : Text) {
            const ushort u = ch.unicode();
            if (ch == u'\\' || ch == u'{' || ch == u'}') out += u'\\' + QString(ch);
            else if (ch == u'\n') out += QStringLiteral("\\line ");
            else if (u < 0x80) out += ch;
            else out += QStringLiteral("\\u%1?").arg(int(int16_t(u)));
        }
        return out;
    }

    void rtf(const TGrid& G)
    {
        QString r = QStringLiteral("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}\\uc1\\fs20\n");
        for (int p = 0; p < G.Pages; ++p) {
            if (p > 0) r += QStringLiteral("\\page\n");
            for (const TGridRow& row : G.Rows) {
                if (row.Page != p) continue;
                r += QStringLiteral("\\trowd\\trgaph60");
                double right = 0;
                for (double w : G.Widths) {
                    // \cellx wants the right edge of each cell from the start of the row, not its
                    // width. Widths 150 and 140 give 2250 and 4350. Rounding the running sum keeps
                    // rounding errors from adding up.
                    right += w;
                    r += QStringLiteral("\\cellx%1").arg(int(std::lround(right * 15)));
                }
                r += u'\n';
                for (const QString& c : row.Cells) r += QStringLiteral("\\pard\\intbl ") + rtfText(c) + QStringLiteral("\\cell ");
                r += QStringLiteral("\\row\n");
            }
            // Leaves table mode, so that the page break of the next page falls outside the table.
            r += QStringLiteral("\\pard\\par\n");
        }
        r += QStringLiteral("}\n");
        // Loses nothing, as rtfText has already turned everything beyond ASCII into codes.
        WriteWhole(m_name, r.toLatin1());
    }

    void dbf(const TGrid& G)
    {
        const QString tmpName = m_name + QStringLiteral(".part.dbf");
        try {
            TDbf t;
            t.TableName = tmpName;
            t.TableLevel = 4;
            t.LanguageID = 0xC9;  // Windows-1251 ("Russian Windows", read so by other programs too)
            for (int c = 0; c < G.Columns; ++c) {
                // A field is as wide as its longest text, from 1 to 254 characters. Windows-1251
                // uses one byte per character, so the character count serves as the field size.
                int width = 1;
                for (const TGridRow& r : G.Rows) width = std::max<int>(width, int(r.Cells[size_t(c)].size()));
                t.FieldDefs.Add(QStringLiteral("F%1").arg(c + 1), ftString, std::min(width, 254));
            }
            t.CreateTable();
            for (const TGridRow& r : G.Rows) {
                std::vector<Variant> values;
                for (const QString& c : r.Cells) {
                    QString v = c;
                    // A line break becomes a single space, so the text keeps the length the field
                    // width was measured from; longer texts are cut at 254, the widest a field is
                    // made.
                    v.replace(u'\n', u' ');
                    values.push_back(v.isEmpty() ? Variant() : Variant(v.left(254)));
                }
                t.AppendRecord(values);
            }
            // The table is closed before the file is renamed. On an exception the table object is
            // destroyed before the handler runs, so the removal comes after it is gone.
            t.Close();
        } catch (const Exception& e) {
            QFile::remove(tmpName);
            QRPrintFail(e.Message());
        }
        MoveIntoPlace(tmpName, m_name);
    }

    QString m_name, m_kind, m_title;
    TGridBuilder m_grid;
};

}  // namespace

// ---- zip packages

// Writes the entries in order (the first stored, as OpenDocument wants its
// "mimetype") under a temporary name renamed at the end.
void QRWritePackage(const QString& FileName, const std::vector<std::pair<QString, QByteArray>>& Entries, bool StoreFirst)
{
    const QString tmp = FileName + QStringLiteral(".part");
    // Clears a temporary file left by an interrupted run.
    QFile::remove(tmp);
    int err = 0;
    zip_t* zip = zip_open(QFile::encodeName(tmp).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // QRPrintFail must not return here or below, since the code after it would go on with an
    // archive that isn't there.
    if (!zip) QRPrintFail(QStringLiteral("не удалось создать ") + FileName);
    for (size_t i = 0; i < Entries.size(); ++i) {
        const QByteArray& data = Entries[i].second;
        // The final 0 means libzip neither copies nor frees the bytes. They are read as late as
        // zip_close, so Entries has to stay unchanged until then.
        zip_source_t* src = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t at = src ? zip_file_add(zip, Entries[i].first.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (at < 0 || (i == 0 && StoreFirst && zip_set_file_compression(zip, zip_uint64_t(at), ZIP_CM_STORE, 0) != 0)) {
            // Once zip_file_add succeeds the archive owns the source; it is freed by hand only
            // when the adding failed.
            if (src && at < 0) zip_source_free(src);
            // The message is copied first because zip_discard frees the archive that holds it.
            const QString msg = QString::fromUtf8(zip_strerror(zip));
            zip_discard(zip);
            QFile::remove(tmp);
            QRPrintFail(msg);
        }
    }
    // The entries are actually compressed and written here, so a full disk shows up at this point.
    // A failed close leaves the archive open, hence the discard.
    if (zip_close(zip) != 0) {
        const QString msg = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        QFile::remove(tmp);
        QRPrintFail(msg);
    }
    MoveIntoPlace(tmp, FileName);
}

QStringList QROfficeKinds()
{
    return {QStringLiteral("XLSX"), QStringLiteral("ODS"), QStringLiteral("XML"), QStringLiteral("ODT"),
            QStringLiteral("DOCX"), QStringLiteral("RTF"), QStringLiteral("DBF")};
}

std::unique_ptr<TQRPageWriter> QROfficePageWriter(const QString& FileName, const QString& Kind, const QString& Title)
{
    // Callers may write the kind in either case; the capitals are what End compares with.
    const QString k = Kind.toUpper();
    if (!QROfficeKinds().contains(k)) return nullptr;
    return std::make_unique<TOfficeWriter>(FileName, k, Title);
}
