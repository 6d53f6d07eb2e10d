/*
 * Writes finished report pages to files and reads the saved-pages archive back. A writer takes
 * Begin, then Page for each page in order, then End, which returns the names of the files, or
 * Cancel, which drops the output. QRPageWriterFor picks the writer and Drive makes these calls,
 * fed by a running printer or by a ready list of pages. Writers of one file keep it under a
 * temporary name or in memory until End, while the image and SVG writers put each page into a file
 * of its own. The archive's entry names and JSON keys are shared by TQrpWriter, PageJson and
 * ReadQRPagesFile, so they have to change together.
 */
#include "reports/printed_forms/QRPageFiles.h"

#include "reports/printed_forms/QRExport.h"
#include "reports/printed_forms/QROfficeWriters.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <cmath>
#include <zip.h>

namespace {

// Goes into the manifest and is compared on reading: after a change here, files saved earlier are
// refused as foreign.
const char* kFormat = "orvcash-prepared-pages";
constexpr int kVersion = 1;

// The runs of a page as lines top to bottom, each line's texts left to right.
std::vector<QStringList> PageLines(const TQRPage& Page)
{
    std::vector<const TQRTextRun*> runs;
    for (const auto& r : Page.TextRuns) runs.push_back(&r);
    std::stable_sort(runs.begin(), runs.end(), [](const TQRTextRun* a, const TQRTextRun* b) {
        if (std::abs(a->Rect.top() - b->Rect.top()) > 2) return a->Rect.top() < b->Rect.top();
        return a->Rect.left() < b->Rect.left();
    });
    std::vector<QStringList> lines;
    double top = -1e9;
    for (const TQRTextRun* r : runs) {
        // The slack is measured from the run that opened the line, so it does not add up. With a
        // line opened at 10, a run at 11.5 joins it and a run at 13 opens the next.
        if (lines.empty() || std::abs(r->Rect.top() - top) > 2) {
            lines.emplace_back();
            top = r->Rect.top();
        }
        lines.back() << r->Text;
    }
    return lines;
}

// The runs keep their stored order, so a page read back lists them as the printer left them.
QJsonObject PageJson(const TQRPage& P)
{
    QJsonArray runs;
    for (const auto& r : P.TextRuns)
        runs.append(QJsonObject{{"x", r.Rect.x()}, {"y", r.Rect.y()}, {"w", r.Rect.width()}, {"h", r.Rect.height()}, {"t", r.Text}});
    return QJsonObject{{"number", P.Number}, {"width", P.Size.width()}, {"height", P.Size.height()}, {"runs", runs}};
}

// ---- writers

// Writes a whole file under a temporary name, renamed at the end.
class TSaveFileWriter : public TQRPageWriter {
public:
    explicit TSaveFileWriter(const QString& Name) : m_file(Name) {}
    // The target is replaced only by a commit, so a file already there under that name stays as it
    // was.
    void Cancel() override { m_file.cancelWriting(); }

protected:
    void open()
    {
        if (!m_file.open(QIODevice::WriteOnly)) QRPrintFail(m_file.errorString());
    }
    QStringList commit()
    {
        // The temporary file takes the target's name here, so all output has to be in m_file
        // before this call.
        if (!m_file.commit()) QRPrintFail(m_file.errorString());
        return {m_file.fileName()};
    }
    QSaveFile m_file;
};

class TPdfWriter : public TSaveFileWriter {
public:
    TPdfWriter(const QString& Name, const QString& Title, int Dpi) : TSaveFileWriter(Name), m_title(Title), kDpi(Dpi) {}
    void Begin(const QPageLayout& Layout) override
    {
        open();
        m_writer = std::make_unique<QPdfWriter>(&m_file);
        m_writer->setResolution(kDpi);
        m_writer->setCreator(QStringLiteral("OrvCash"));
        if (!m_title.isEmpty()) m_writer->setTitle(m_title);
        // Resolution and layout are set before the painter begins, because beginning opens the
        // first page with them.
        m_writer->setPageLayout(Layout);
        if (!m_painter.begin(m_writer.get())) QRPrintFail(QStringLiteral("не удалось начать документ PDF"));
    }
    void Page(const TQRPage& P) override
    {
        // The painter's begin has already opened page one, so a new page is asked for from the
        // second on: three pages make two calls.
        if (m_pages++ > 0 && !m_writer->newPage()) QRPrintFail(QStringLiteral("не удалось начать страницу PDF"));
        P.Play(m_painter, kDpi);
    }
    QStringList End() override
    {
        // Ending the painter completes the document in m_file; the writer is then released, and
        // only after that may the file be committed.
        m_painter.end();
        m_writer.reset();
        return commit();
    }
    void Cancel() override
    {
        // Cancel can come before Begin or after a failed one, when the painter is not active and
        // there is nothing to end.
        if (m_painter.isActive()) m_painter.end();
        m_writer.reset();
        TSaveFileWriter::Cancel();
    }

private:
    QString m_title;
    int kDpi;
    // Members are destroyed in reverse order, so the painter goes before the writer it paints on,
    // and the file in the base class goes last.
    std::unique_ptr<QPdfWriter> m_writer;
    QPainter m_painter;
    int m_pages = 0;
};

// One file per page: the name as given for a single page, else "_<n>" before
// the extension.
class TPerPageWriter : public TQRPageWriter {
public:
    explicit TPerPageWriter(const QString& Name) : m_info(Name), m_name(Name) {}
    void Begin(const QPageLayout&) override {}
    void Page(const TQRPage& P) override
    {
        // Only the last point splits the name: "out/report.v2.png" gives "out/report.v2_1.png" for
        // the first page.
        const QString name = m_info.path() + u'/' + m_info.completeBaseName() + QStringLiteral("_%1.").arg(++m_n) + m_info.suffix();
        write(P, name);
        m_written << name;
    }
    QStringList End() override
    {
        // A single page was written as "_1" because the count was not known then. The old target
        // is removed first, since QFile::rename does not replace a file. If the rename fails, the
        // list keeps the numbered name, under which the page still is.
        if (m_written.size() == 1) {
            QFile::remove(m_name);
            if (QFile::rename(m_written[0], m_name)) m_written[0] = m_name;
        }
        return m_written;
    }
    void Cancel() override
    {
        for (const QString& f : m_written) QFile::remove(f);
        // With the list emptied, a second Cancel has nothing to remove.
        m_written.clear();
    }

protected:
    // An implementation reports failure by raising an error: on a normal return Page adds the name
    // to the list of written files.
    virtual void write(const TQRPage& P, const QString& Name) = 0;
    QFileInfo m_info;
    QString m_name;
    QStringList m_written;
    int m_n = 0;
};

class TImageWriter : public TPerPageWriter {
public:
    TImageWriter(const QString& Name, QByteArray Format, int Dpi) : TPerPageWriter(Name), m_format(std::move(Format)), m_dpi(Dpi) {}

protected:
    void write(const TQRPage& P, const QString& Name) override
    {
        const int dpi = m_dpi;
        // Page pixels grow by dpi / QRPageDpi. With dpi at three times QRPageDpi, a page of 800 by
        // 1100 becomes an image of 2400 by 3300.
        const QSize px(int(std::lround(P.Size.width() * dpi / QRPageDpi)), int(std::lround(P.Size.height() * dpi / QRPageDpi)));
        QImage img(px, QImage::Format_RGB32);
        // A new QImage holds undefined pixels, and pages are drawn without a white ground of their
        // own.
        img.fill(Qt::white);
        // Dots per metre: 300 dpi / 0.0254 gives 11811. This has to be set before the painter
        // starts, because the image derives its logical resolution from it and TQRPage::Play
        // divides by that resolution.
        const int dpm = int(std::lround(dpi / 0.0254));
        img.setDotsPerMeterX(dpm);
        img.setDotsPerMeterY(dpm);
        {
            // The painter lives in this block so that it has let go of the image before the image
            // is saved.
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            P.Play(p, dpi);
        }
        // The format is passed by name, so the content follows m_format even when the file's
        // extension says something else.
        if (!img.save(Name, m_format.constData())) QRPrintFail(QStringLiteral("не удалось записать ") + Name);
    }

private:
    QByteArray m_format;
    int m_dpi;
};

class TSvgWriter : public TPerPageWriter {
public:
    TSvgWriter(const QString& Name, const QString& Title) : TPerPageWriter(Name), m_title(Title) {}

protected:
    void write(const TQRPage& P, const QString& Name) override
    {
        QSvgGenerator gen;
        gen.setFileName(Name);
        gen.setTitle(m_title);
        // Resolution, size and view box are all in page pixels, so one SVG unit is one page pixel
        // and Play scales by 1.
        gen.setResolution(int(QRPageDpi));
        gen.setSize(P.Size.toSize());
        gen.setViewBox(QRectF(QPointF(0, 0), P.Size));
        QPainter p;
        if (!p.begin(&gen)) QRPrintFail(QStringLiteral("не удалось записать ") + Name);
        P.Play(p, QRPageDpi);
        // Ending the painter makes the generator finish the document, which has to happen before
        // the file is looked for.
        p.end();
        if (!QFileInfo::exists(Name)) QRPrintFail(QStringLiteral("не удалось записать ") + Name);
    }

private:
    QString m_title;
};

// Texts of the pages: TXT (pages separated by a form feed), CSV (a row per
// line, a cell per text run) and HTML (a block per page).
class TTextWriter : public TSaveFileWriter {
public:
    enum Kind { Txt, Csv, Html };
    TTextWriter(const QString& Name, Kind K, const QString& Title) : TSaveFileWriter(Name), m_kind(K), m_title(Title) {}
    void Begin(const QPageLayout&) override
    {
        // Opened before text is gathered, so that a target that cannot be written fails at the
        // start and not after the last page.
        open();
        if (m_kind == Html)
            m_out += QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>"
                                    "<style>.page{border-bottom:1px solid #888;margin-bottom:1em}</style></head><body>\n")
                         .arg(m_title.toHtmlEscaped());
        // A byte order mark, EF BB BF once in UTF-8, by which spreadsheet programs recognise the
        // encoding.
        if (m_kind == Csv) m_out += QChar(0xFEFF);
    }
    void Page(const TQRPage& P) override
    {
        const auto lines = PageLines(P);
        switch (m_kind) {
        case Txt:
            // The form feed stands between pages and not after the last: three pages have two.
            if (m_pages > 0) m_out += u'\f';
            for (const QStringList& l : lines) m_out += l.join(u' ') + QStringLiteral("\r\n");
            break;
        case Csv:
            for (const QStringList& l : lines) {
                QStringList cells;
                for (QString c : l) {
                    // A quote inside a cell is doubled and the cell is then quoted, so commas and
                    // line breaks in the text stay inside it: 5" pipe becomes "5"" pipe".
                    c.replace(u'"', QStringLiteral("\"\""));
                    cells << u'"' + c + u'"';
                }
                m_out += cells.join(u',') + QStringLiteral("\r\n");
            }
            break;
        case Html:
            m_out += QStringLiteral("<div class=\"page\" id=\"page%1\">\n").arg(m_pages + 1);
            for (const QStringList& l : lines) {
                QStringList cells;
                // Escaping comes first; the other way round the inserted <br> would itself be
                // escaped and show as text.
                for (const QString& c : l) cells << c.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
                m_out += QStringLiteral("<p>") + cells.join(QStringLiteral("&emsp;")) + QStringLiteral("</p>\n");
            }
            m_out += QStringLiteral("</div>\n");
            break;
        }
        ++m_pages;
    }
    QStringList End() override
    {
        if (m_kind == Html) m_out += QStringLiteral("</body></html>\n");
        const QByteArray bytes = m_out.toUtf8();
        // The comparison is with the length in UTF-8 bytes, which for Cyrillic text is larger than
        // the number of characters.
        if (m_file.write(bytes) != bytes.size()) QRPrintFail(m_file.errorString());
        return commit();
    }

private:
    Kind m_kind;
    QString m_title;
    QString m_out;
    int m_pages = 0;
};

// The saved-pages zip.
class TQrpWriter : public TQRPageWriter {
public:
    TQrpWriter(const QString& Name, const QString& Title) : m_name(Name), m_title(Title) {}
    ~TQrpWriter() override { Cancel(); }
    void Begin(const QPageLayout& Layout) override
    {
        m_layout = Layout;
        m_entries.clear();
    }
    void Page(const TQRPage& P) override
    {
        ++m_n;
        // The picture's bytes are copied, so the entry does not depend on the page after this
        // call. Entries are numbered from 1 in order of arrival, apart from the page's own number,
        // which is in the JSON.
        m_entries.emplace_back(QStringLiteral("pages/%1.pic").arg(m_n), QByteArray(P.Picture.data(), int(P.Picture.size())));
        m_entries.emplace_back(QStringLiteral("pages/%1.json").arg(m_n), QJsonDocument(PageJson(P)).toJson(QJsonDocument::Compact));
    }
    QStringList End() override
    {
        // pageSize is the sheet before turning, with the orientation stored beside it: A4
        // landscape is saved as 210 by 297 with orientation 1.
        const QSizeF mm = m_layout.pageSize().size(QPageSize::Millimeter);
        const QJsonObject manifest{{"format", kFormat},
                                   {"version", kVersion},
                                   {"title", m_title},
                                   {"paperWidthMm", mm.width()},
                                   {"paperHeightMm", mm.height()},
                                   {"orientation", m_layout.orientation() == QPageLayout::Landscape ? 1 : 0},
                                   {"pages", m_n}};
        // The manifest comes last because it holds the page count, known only now.
        m_entries.emplace_back(QStringLiteral("manifest.json"), QJsonDocument(manifest).toJson());
        const auto entries = std::move(m_entries);
        m_entries.clear();
        QRWritePackage(m_name, entries, false);
        return {m_name};
    }
    void Cancel() override { m_entries.clear(); }

private:
    QString m_name, m_title;
    QPageLayout m_layout;
    std::vector<std::pair<QString, QByteArray>> m_entries;
    int m_n = 0;
};

QString Ext(const QString& FileName) { return QFileInfo(FileName).suffix().toUpper(); }

}  // namespace

// FP3 and FRP are not in this list, though QRPageWriterFor gives them the saved-pages writer.
QStringList QRPageWriterExtensions()
{
    return QStringList{QStringLiteral("QRP"), QStringLiteral("PDF"),  QStringLiteral("PNG"), QStringLiteral("JPG"),
                       QStringLiteral("JPEG"), QStringLiteral("BMP"), QStringLiteral("TIF"), QStringLiteral("TIFF"),
                       QStringLiteral("SVG"), QStringLiteral("TXT"),  QStringLiteral("CSV"), QStringLiteral("HTM"),
                       QStringLiteral("HTML")} +
           QROfficeKinds();
}

std::unique_ptr<TQRPageWriter> QRPageWriterFor(const QString& FileName, const QString& Title, const QString& Kind)
{
    const QString e = Kind.isEmpty() ? Ext(FileName) : Kind.toUpper();
    // The office kinds are asked first, so a kind listed there never reaches the tests below.
    if (QROfficeKinds().contains(e)) return QROfficePageWriter(FileName, e, Title);
    if (e == u"QRP" || e == u"FP3" || e == u"FRP") return std::make_unique<TQrpWriter>(FileName, Title);
    if (e == u"PDF") return QRPdfPageWriter(FileName, Title);
    if (e == u"PNG" || e == u"BMP") return QRImagePageWriter(FileName, e.toLatin1());
    if (e == u"JPG" || e == u"JPEG") return QRImagePageWriter(FileName, "JPEG");
    if (e == u"TIF" || e == u"TIFF") return QRImagePageWriter(FileName, "TIFF");
    if (e == u"SVG") return std::make_unique<TSvgWriter>(FileName, Title);
    if (e == u"TXT") return std::make_unique<TTextWriter>(FileName, TTextWriter::Txt, Title);
    if (e == u"CSV") return std::make_unique<TTextWriter>(FileName, TTextWriter::Csv, Title);
    if (e == u"HTM" || e == u"HTML") return std::make_unique<TTextWriter>(FileName, TTextWriter::Html, Title);
    return nullptr;
}

std::unique_ptr<TQRPageWriter> QRPdfPageWriter(const QString& FileName, const QString& Title, int Dpi)
{
    return std::make_unique<TPdfWriter>(FileName, Title, Dpi);
}

std::unique_ptr<TQRPageWriter> QRImagePageWriter(const QString& FileName, const QByteArray& Format, int Dpi)
{
    return std::make_unique<TImageWriter>(FileName, Format, Dpi);
}

namespace {

// Feeds the pages Stream hands out to the writer; the writer begins with the
// layout once the first page is there (or at the end, for no page). False
// when the stream was stopped: nothing is left.
bool Drive(TQRPageWriter& W, const std::function<QPageLayout()>& Layout,
           const std::function<bool(const std::function<void(const TQRPage&)>&)>& Stream, QStringList* Written)
{
    bool ok = false;
    try {
        bool begun = false;
        ok = Stream([&](const TQRPage& P) {
            // The layout is asked for at the first page and not earlier: for a running report
            // TQRPrinter works it out in Start.
            if (!begun) W.Begin(Layout());
            begun = true;
            W.Page(P);
        });
        // Without a page the writer still has to begin, so that End finds an open file and writes
        // an empty document.
        if (!begun) W.Begin(Layout());
        if (ok) {
            const QStringList files = W.End();
            if (Written) *Written = files;
        } else {
            W.Cancel();
        }
    } catch (const EQRPrintError&) {
        // The output is dropped before the error goes on. Print errors keep their type, and other
        // standard exceptions become print errors with the same text, so callers have one type to
        // catch.
        W.Cancel();
        throw;
    } catch (const std::exception& e) {
        W.Cancel();
        QRPrintFail(QString::fromUtf8(e.what()));
    }
    return ok;
}

}  // namespace

bool QRWritePages(const QString& FileName, const std::vector<const TQRPage*>& Pages, const QPageLayout& Layout,
                  const QString& Title, QStringList* Written)
{
    auto w = QRPageWriterFor(FileName, Title);
    if (!w) return false;
    // The result is not needed: this stream returns true, and failures arrive as exceptions.
    Drive(
        *w, [&] { return Layout; },
        [&](const std::function<void(const TQRPage&)>& Sink) {
            for (const TQRPage* p : Pages) Sink(*p);
            return true;
        },
        Written);
    return true;
}

bool QRRunPageWriter(TQRPrinter& Printer, TQRPageWriter& Writer, TMyWait* Wait, QStringList* Written)
{
    return Drive(
        Writer, [&Printer] { return Printer.PageLayout(); },
        [&](const std::function<void(const TQRPage&)>& Sink) { return QRStreamPages(Printer, Sink, Wait); }, Written);
}

bool QRExportByExtension(TQRPrinter& Printer, const QString& FileName, const QString& Title, TMyWait* Wait,
                         const QString& Kind)
{
    auto w = QRPageWriterFor(FileName, Title, Kind);
    // Without a writer the report is not run at all.
    return w && QRRunPageWriter(Printer, *w, Wait);
}

void SaveQRPagesFile(const QString& FileName, const std::vector<const TQRPage*>& Pages, const QPageLayout& Layout,
                     const QString& Title)
{
    // The archive writer is used directly, so the format does not depend on the extension of
    // FileName.
    TQrpWriter w(FileName, Title);
    try {
        w.Begin(Layout);
        for (const TQRPage* p : Pages) w.Page(*p);
        w.End();
    } catch (...) {
        w.Cancel();
        throw;
    }
}

// Two errors are told apart. Bytes without the zip signature, a zip without a manifest and a
// manifest of another format are foreign; whatever else fails is damaged.
TQRSavedPages ReadQRPagesFile(const QByteArray& Bytes, const QString& Name)
{
    const QString bare = QFileInfo(Name).fileName();
    auto foreign = [&] { return EQRPagesFileForeign(QStringLiteral("Файл %1 не является файлом подготовленного отчета").arg(bare)); };
    auto damaged = [&] { return EQRPagesFileDamaged(QStringLiteral("Файл %1 поврежден").arg(bare)); };
    if (!Bytes.startsWith("PK")) throw foreign();
    zip_error_t zerr;
    zip_error_init(&zerr);
    // The 0 tells libzip not to free the buffer. Bytes stays the owner and outlives the archive,
    // which is closed before the return.
    zip_source_t* src = zip_source_buffer_create(Bytes.constData(), zip_uint64_t(Bytes.size()), 0, &zerr);
    if (!src) throw damaged();
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &zerr);
    if (!z) {
        // An opened archive owns the source and frees it on closing; after a failed opening it is
        // still ours to free.
        zip_source_free(src);
        throw damaged();
    }
    auto read = [&](const QString& Entry, QByteArray& Out) -> bool {
        zip_stat_t st;
        if (zip_stat(z, Entry.toUtf8().constData(), ZIP_FL_ENC_UTF_8, &st) != 0) return false;
        zip_file_t* f = zip_fopen(z, Entry.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
        if (!f) return false;
        Out.resize(qsizetype(st.size));
        const zip_int64_t n = zip_fread(f, Out.data(), st.size);
        zip_fclose(f);
        // An entry read short of its stated size counts as unreadable.
        return n == zip_int64_t(st.size);
    };
    TQRSavedPages r;
    try {
        QByteArray mbytes;
        zip_stat_t st;
        // Looked up apart from the reading, so that a missing manifest is foreign and an
        // unreadable one damaged.
        if (zip_stat(z, "manifest.json", 0, &st) != 0) throw foreign();
        if (!read(QStringLiteral("manifest.json"), mbytes)) throw damaged();
        const QJsonObject m = QJsonDocument::fromJson(mbytes).object();
        if (m.value("format").toString() != QLatin1String(kFormat)) throw foreign();
        r.Title = m.value("title").toString();
        const QSizeF mm(m.value("paperWidthMm").toDouble(), m.value("paperHeightMm").toDouble());
        // Missing numbers read as 0 and are caught here too.
        if (mm.width() <= 0 || mm.height() <= 0) throw damaged();
        r.Layout = QPageLayout(QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch),
                               m.value("orientation").toInt() == 1 ? QPageLayout::Landscape : QPageLayout::Portrait,
                               QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        // A missing count gives -1 and is refused, while 0 pages is a valid file.
        const int pages = m.value("pages").toInt(-1);
        if (pages < 0) throw damaged();
        for (int n = 1; n <= pages; ++n) {
            QByteArray pic, js;
            if (!read(QStringLiteral("pages/%1.pic").arg(n), pic) || !read(QStringLiteral("pages/%1.json").arg(n), js))
                throw damaged();
            auto page = std::make_unique<TQRPage>();
            page->Picture.setData(pic.constData(), uint(pic.size()));
            if (page->Picture.isNull() && !pic.isEmpty()) throw damaged();
            QJsonParseError pe;
            const QJsonObject o = QJsonDocument::fromJson(js, &pe).object();
            if (pe.error != QJsonParseError::NoError) throw damaged();
            // A page without a number of its own takes its place in the file.
            page->Number = o.value("number").toInt(n);
            page->Size = QSizeF(o.value("width").toDouble(), o.value("height").toDouble());
            for (const QJsonValue& v : o.value("runs").toArray()) {
                const QJsonObject ro = v.toObject();
                page->TextRuns.push_back(
                    {QRectF(ro.value("x").toDouble(), ro.value("y").toDouble(), ro.value("w").toDouble(), ro.value("h").toDouble()),
                     ro.value("t").toString()});
            }
            r.Pages.push_back(std::move(page));
        }
    } catch (...) {
        // The archive is a plain C handle, so it has to be closed by hand on this way out as well.
        zip_close(z);
        throw;
    }
    zip_close(z);
    return r;
}

TQRSavedPages LoadQRPagesFile(const QString& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Файл не найден!"));
    return ReadQRPagesFile(f.readAll(), FileName);
}

void TQRPreparedReport::SavePreparedPages(const QString& FileName)
{
    // Pointers are passed to spare copying the pages; they hold because Pages does not change
    // during the save.
    std::vector<const TQRPage*> pages;
    for (const TQRPage& p : Pages) pages.push_back(&p);
    SaveQRPagesFile(FileName, pages, Layout, Title);
}
