/*
 * Lays out a banded report over its data sets and records each page as a picture with a list of
 * its text runs. TQRPrinter::Start sorts the bands into roles, compiles the expressions and puts
 * the master on its first record. Step then moves the State through Begin, Records and End until a
 * page is ready or the run is over, and hands finished pages to the store or to a callback. A band
 * passes its event, is measured and is then drawn, after a change of column or page when it does
 * not fit. State works in page pixels, and sizes of elements pass through S first. The converter
 * for formatted text and the painter for the designer use the same pieces.
 */
#include "reports/printed_forms/QRPrinter.h"

#include "core/AnsiCodec.h"
#include "core/DataSet.h"
#include "core/DateTime.h"
#include "core/Ean13.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/metafile/Metafile.h"
#include "reports/printed_forms/QRBarcode.h"
#include "reports/printed_forms/QRHtmlText.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QScopeGuard>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <set>

using namespace gdi_compat;

namespace {

const QString kQRPrinterLogName = QStringLiteral("PrintedForms");

// The default loader returns true only for bytes that load as an image. For a metafile it returns
// false with IsMetafile set, and DrawElement then draws the bytes itself.
TQRBlobPictureLoader& BlobLoader()
{
    static TQRBlobPictureLoader loader = [](TField* F, QImage& Image, bool& IsMetafile) {
        const QByteArray b = F->AsBytes();
        IsMetafile = MetafileKindOf(b) != TMetafileKind::None;
        return !IsMetafile && Image.loadFromData(b);
    };
    return loader;
}

// Empty until SetQRBarcodePainter is called, so callers test it before use.
TQRBarcodePainter& BarcodePainter()
{
    static TQRBarcodePainter painter;
    return painter;
}

bool EqualNames(const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

// ---- formatted text

struct TRtfState {
    // One entry for each open group: "{" copies the current entry and "}" drops it, which brings
    // back the format from before the group.
    bool Bold = false, Italic = false, Underline = false;
    bool Skip = false;  // a destination whose text is not shown
};

}  // namespace

void SetQRBlobPictureLoader(TQRBlobPictureLoader Loader)
{
    // An empty loader is ignored, since DrawElement calls the loader without a test.
    if (Loader) BlobLoader() = std::move(Loader);
}

void SetQRBarcodePainter(TQRBarcodePainter Painter) { BarcodePainter() = std::move(Painter); }

// Reads the source once, left to right. Text gathers in pending and enters the document through
// flush, under the format on top of the stack, so flush has to come before a change of format,
// group or paragraph. A text that does not start as RTF is inserted as it is.
void QRRichTextToDocument(const QString& Rtf, QTextDocument& Document)
{
    Document.clear();
    QTextCursor cur(&Document);
    if (!Rtf.trimmed().startsWith(QStringLiteral("{\\rtf"))) {
        cur.insertText(Rtf);
        return;
    }
    std::vector<TRtfState> stack{TRtfState{}};
    QString pending;
    QByteArray pendingAnsi;
    bool firstBlock = true;
    // Bytes given as \'xx are decoded together once something else follows. Calling this before
    // other text is added keeps the two kinds in their order.
    auto flushAnsi = [&] {
        if (!pendingAnsi.isEmpty()) pending += AnsiToString(pendingAnsi);
        pendingAnsi.clear();
    };
    auto flush = [&] {
        flushAnsi();
        if (pending.isEmpty()) return;
        QTextCharFormat f;
        f.setFontWeight(stack.back().Bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(stack.back().Italic);
        f.setFontUnderline(stack.back().Underline);
        cur.insertText(pending, f);
        pending.clear();
        firstBlock = false;
    };
    int skipChars = 0;
    const int n = int(Rtf.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = Rtf[i];
        if (c == u'{') {
            flush();
            stack.push_back(stack.back());
            continue;
        }
        if (c == u'}') {
            flush();
            // The first entry stays even when there are more "}" than "{", so stack.back() is
            // valid throughout.
            if (stack.size() > 1) stack.pop_back();
            continue;
        }
        // Line breaks of the source are not text in RTF; paragraphs come from \par.
        if (c == u'\r' || c == u'\n') continue;
        if (c != u'\\') {
            if (skipChars > 0) {
                --skipChars;
                continue;
            }
            flushAnsi();
            if (!stack.back().Skip) pending += c;
            continue;
        }
        // A control word or symbol.
        if (i + 1 >= n) break;
        const QChar s = Rtf[i + 1];
        if (!s.isLetter()) {
            ++i;
            if (s == u'\'' && i + 2 < n) {
                bool ok = false;
                const int code = Rtf.mid(i + 1, 2).toInt(&ok, 16);
                // i ends on the second hex digit, and the loop's own step moves past it.
                i += 2;
                if (ok && !stack.back().Skip) pendingAnsi.append(char(code));
            } else if (s == u'*') {
                // Marks a destination that a reader may ignore. The flag sits in the group's stack
                // entry, so text shows again after the closing brace.
                stack.back().Skip = true;
            } else if (s == u'~') {
                if (!stack.back().Skip) pending += QChar(0xA0);
            } else if (s == u'\\' || s == u'{' || s == u'}') {
                flushAnsi();
                if (!stack.back().Skip) pending += s;
            }
            continue;
        }
        int j = i + 1;
        while (j < n && Rtf[j].isLetter()) ++j;
        // A control word is letters, an optional number with a sign, and one space that belongs to
        // the word. In "\b0 text" the word is "b", the number 0, and the text starts at "t".
        const QString word = Rtf.mid(i + 1, j - i - 1);
        int k = j;
        if (k < n && (Rtf[k] == u'-' || Rtf[k].isDigit())) {
            ++k;
            while (k < n && Rtf[k].isDigit()) ++k;
        }
        const QString numText = Rtf.mid(j, k - j);
        const bool hasNum = !numText.isEmpty();
        const int num = numText.toInt();
        if (k < n && Rtf[k] == u' ') ++k;
        // One less than the next position, because the loop adds one.
        i = k - 1;
        TRtfState& st = stack.back();
        if (word == u"fonttbl" || word == u"colortbl" || word == u"stylesheet" || word == u"info" ||
            word == u"pict" || word == u"header" || word == u"footer" || word == u"object") {
            // Fonts, colours, pictures and the like carry data in their groups that would
            // otherwise come out as text.
            st.Skip = true;
        } else if (st.Skip) {
            continue;
        } else if (word == u"par" || word == u"line") {
            flush();
            // A \line before any content adds no block, so the document does not open with an
            // empty line; a \par does add one.
            if (word == u"par" || !firstBlock) cur.insertBlock();
            firstBlock = false;
        } else if (word == u"tab") {
            flushAnsi();
            pending += u'\t';
        } else if (word == u"u" && hasNum) {
            flushAnsi();
            // RTF writes the code as a signed 16-bit number, so codes above 32767 arrive negative:
            // -3913 + 65536 gives 61623.
            pending += QChar(char16_t(num < 0 ? num + 65536 : num));
            skipChars = 1;
        } else if (word == u"b" || word == u"i" || word == u"ul" || word == u"ulnone" || word == u"plain") {
            flush();
            // A bare \b switches on, and so does a number other than 0; \b0 switches off.
            const bool on = !hasNum || num != 0;
            if (word == u"b") st.Bold = on;
            if (word == u"i") st.Italic = on;
            if (word == u"ul") st.Underline = on;
            if (word == u"ulnone") st.Underline = false;
            if (word == u"plain") st.Bold = st.Italic = st.Underline = false;
        }
    }
    // Text after the last control word or brace is still waiting here.
    flush();
}

// ---- pages

QString TQRPage::Text() const
{
    // Pointers are sorted, so the page's own order of runs is left alone.
    std::vector<const TQRTextRun*> runs;
    for (const auto& r : TextRuns) runs.push_back(&r);
    std::stable_sort(runs.begin(), runs.end(), [](const TQRTextRun* a, const TQRTextRun* b) {
        if (std::abs(a->Rect.top() - b->Rect.top()) > 2) return a->Rect.top() < b->Rect.top();
        return a->Rect.left() < b->Rect.left();
    });
    QStringList lines;
    // Each run becomes a line of its own, even when several stand side by side.
    for (const TQRTextRun* r : runs) lines << r->Text;
    return lines.join(u'\n');
}

void TQRPage::Play(QPainter& Painter, double Dpi) const
{
    // drawPicture itself scales by the device's logical resolution over the
    // picture's; the rest makes page pixels into device dots.
    Painter.save();
    const QPaintDevice* dev = Painter.device();
    // With drawPicture's own factor the logical resolutions cancel out, and Dpi / QRPageDpi
    // remains. The lower bound of 1 prevents a division by zero, and without a device the
    // picture's resolution stands in for it.
    const double sx = Dpi / QRPageDpi * Picture.logicalDpiX() / std::max(1, dev ? dev->logicalDpiX() : Picture.logicalDpiX());
    const double sy = Dpi / QRPageDpi * Picture.logicalDpiY() / std::max(1, dev ? dev->logicalDpiY() : Picture.logicalDpiY());
    Painter.scale(sx, sy);
    Painter.drawPicture(0, 0, Picture);
    Painter.restore();
}

// Takes and returns an index into the store, from 0, and not a page number. A negative From starts
// at the first page, and -1 means not found.
int TQRPageStore::Find(const QString& What, int From, Qt::CaseSensitivity Cs) const
{
    for (int i = std::max(0, From); i < Count(); ++i)
        for (const auto& r : m_pages[size_t(i)]->TextRuns)
            if (r.Text.contains(What, Cs)) return i;
    return -1;
}

QString TQRPageStore::Text() const
{
    QStringList pages;
    for (const auto& p : m_pages) pages << p->Text();
    return pages.join(u'\f');
}

QPageLayout QRPageLayout(const TQuickRep& R)
{
    QPageSize size;
    // A width or length of 0 leaves size invalid, which leads to the A4 fallback below. The exact
    // match keeps a custom sheet from being turned into a standard one close to it.
    if (R.PaperSize == PaperDefault || R.PaperSize == PaperCustom) {
        // The report's own sheet, turned by the orientation.
        const double w = R.WidthMm, l = R.LengthMm;
        if (w > 0 && l > 0) size = QPageSize(QSizeF(w, l), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    } else {
        size = PaperToPageSize(R.PaperSize);
    }
    if (!size.isValid()) {
        SaveToLog(kQRPrinterLogName, QStringLiteral("%1: неизвестный размер бумаги %2, печать на A4").arg(R.Name).arg(R.PaperSize));
        size = QPageSize(QPageSize::A4);
    }
    // The layout has no margins because Start takes the report's margins into its own printable
    // area.
    return QPageLayout(size, R.Orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

// ---- the engine

namespace {

// A group while it runs. Key is the text of its expression when the group started, and a differing
// key on a later record ends the group. Footer may be null, which PrintBand accepts.
struct TGroupInfo {
    TQRElement* Header = nullptr;
    TQRElement* Footer = nullptr;
    std::unique_ptr<TQRExpression> Expr;
    QString Key;
};

}  // namespace

// The whole state of a run. Start rebuilds it, Step drives it, and TQRSystemNames reads its
// counters while expressions are evaluated.
struct TQRPrinter::State {
    TQRForm& Form;
    TQuickRep& Rep;
    TQRRunData Data;
    TQREvContext Ctx;
    double Scale = 1;  // layout pixels to page pixels

    TQRElement *Title = nullptr, *PageHeader = nullptr, *PageFooter = nullptr, *Summary = nullptr,
               *ColumnHeader = nullptr, *Detail = nullptr;
    // Overlay bands; the first is the report's own.
    std::vector<TQRElement*> Overlays;
    std::vector<TGroupInfo> Groups;
    std::vector<TQRElement*> SubDetails;
    // Detail bands after the first: each walks its own data set once the
    // report's records are done.
    std::vector<TQRElement*> FurtherDetails;
    // Child bands by the band right above them. A child below another child hangs on that child,
    // so PrintBand reaches a chain of them by recursion.
    std::map<TQRElement*, std::vector<TQRElement*>> Children;
    std::map<const TQRElement*, std::unique_ptr<TQRElementExpression>> Exprs;
    // Elements that have already logged through Log, so that a fault repeated on each record does
    // not fill the log.
    std::set<const TQRElement*> LoggedOnce;
    // Barcode expressions: content and add-on.
    std::map<const TQRElement*, std::pair<std::unique_ptr<TQRExpression>, std::unique_ptr<TQRExpression>>> Barcodes;
    // The barcodes drawn in place of EAN-13 barcode-font texts, per element.
    std::map<const TQRElement*, std::unique_ptr<TQRElement>> FontBarcodes;

    enum Phase { Begin, Records, End, Done } Ph = Begin;
    bool SingleRecord = false;  // no master: the detail once
    int ChangedFrom = 0;        // the first group whose header prints for the record
    int DetailNumber = 0, DetailCount = 0;
    TDateTime StartTime = 0;

    // The page being drawn; null before the first page and between FinishPage and NewPage.
    std::unique_ptr<TQRPage> Page;
    // Owns the painter of a page of the run. Drawing goes through P, which QRPaintDesignElement
    // points at a painter it does not own, leaving this one empty.
    std::unique_ptr<QPainter> OwnP;
    QPainter* P = nullptr;
    int PageNumber = 0;
    double PageW = 0, PageH = 0;
    double Left = 0, Top = 0, Right = 0, Bottom = 0;  // the printable area
    // Y is the next free position, ColumnTop the place where a column's bands start, and Limit the
    // lowest place a band may reach above the page footer.
    double Y = 0, ColumnTop = 0, Limit = 0;
    int Column = 0;
    double ColumnWidth = 0, ColumnSpace = 0;

    // Events is read from the member Data, because D has been moved from by then. This works since
    // Data is declared before Events and so is initialised first.
    State(TQRForm& F, TQRRunData D) : Form(F), Rep(*F.Report()), Data(std::move(D)), Events(Data.Events) {}
    IQRRunEvents* Events = nullptr;

    // Record numbers of the data bands: within the band's current run and
    // through the report; the data band printed last.
    struct TLines {
        int Line = 0, Through = 0;
    };
    std::map<const TQRElement*, TLines> Lines;
    const TQRElement* LastData = nullptr;
    std::unique_ptr<IQREvHost> SystemNames;
    void CountLine(const TQRElement* Band, bool Again)
    {
        TLines& l = Lines[Band];
        if (Again) l.Line = 0;
        ++l.Line;
        ++l.Through;
        LastData = Band;
    }

    void Log(const TQRElement& E, const QString& What)
    {
        // insert reports true only the first time, so a later message of the same element is
        // dropped even if it says something else.
        if (LoggedOnce.insert(&E).second) SaveToLog(kQRPrinterLogName, E.Name + QStringLiteral(": ") + What);
    }

    // Start sets Scale to 100 / Zoom: at a zoom of 50 it is 2, and an element 40 wide takes 80
    // page pixels.
    double S(double V) const { return V * Scale; }

    // The run's data sets are searched before the master. An empty or unknown name gives the
    // master, so the result is null when the run has none.
    TDataSet* DataSetByName(const QString& Name) const
    {
        if (!Name.isEmpty()) {
            for (TDataSet* ds : Data.DataSets)
                if (ds && EqualNames(ds->Name, Name)) return ds;
            if (Data.Master && EqualNames(Data.Master->Name, Name)) return Data.Master;
        }
        return Data.Master;
    }

    // ---- texts of elements

    QString FieldText(const TQRElement& E)
    {
        // No data set, a closed one, a missing field and a null value all give an empty text; only
        // the missing field is logged.
        TDataSet* ds = DataSetByName(E.DataSet);
        if (!ds || !ds->Active()) return QString();
        TField* f = ds->FindField(E.Field);
        if (!f) {
            Log(E, QStringLiteral("поле %1 не найдено").arg(E.Field));
            return QString();
        }
        if (f->IsNull()) return QString();
        // The mask applies to dates and numbers; values of other types print as they are.
        if (!E.Mask.isEmpty()) {
            switch (f->DataType()) {
            case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
                return FormatDateTime(E.Mask, f->AsDateTime());
            case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
            case ftAutoInc: case ftLargeint: case ftFMTBcd:
                return FormatFloat(E.Mask, f->AsFloat());
            default: break;
            }
        }
        return f->AsString();
    }

    QString SysText(const TQRElement& E) const
    {
        QString v;
        // The code in Data picks the value and the element's Text goes before it: with Text "Стр.
        // " and code 3, page 4 prints "Стр. 4". An unknown code leaves the Text alone.
        switch (E.Data) {
        case 0: v = FormatDateTime(QStringLiteral("t"), StartTime); break;
        case 1: v = FormatDateTime(QStringLiteral("ddddd"), StartTime); break;
        case 2: v = FormatDateTime(QStringLiteral("c"), StartTime); break;
        case 3: v = QString::number(PageNumber); break;
        case 4: v = Data.Title; break;
        case 5: v = QString::number(DetailCount); break;
        case 6: v = QString::number(DetailNumber); break;
        default: break;
        }
        return E.Text + v;
    }

    QString TextOf(TQRElement& E)
    {
        switch (E.Kind()) {
        case TQRKind::Label: return E.Caption;
        case TQRKind::DBText: return FieldText(E);
        case TQRKind::Expr: {
            // A State that Start has not filled has no expressions, and the element then has no
            // text.
            auto it = Exprs.find(&E);
            if (it == Exprs.end()) return QString();
            // An ordinary run prints whatever DisplayText gives. A strict run looks at the result
            // itself, so that an error reaches ExpressionFailed and does not get onto the page.
            if (!Data.StrictExpressions) return it->second->DisplayText();
            const TQREvResult r = it->second->Expression().Value();
            if (!r.IsError()) return FormatQRResult(r, E.Mask);
            ExpressionFailed(E, r.StrResult);
            return QString();
        }
        case TQRKind::SysData: return SysText(E);
        case TQRKind::Memo: return E.Lines.join(QStringLiteral("\n"));
        case TQRKind::OtherLabel: return E.Caption;
        default: return QString();
        }
    }

    // An error of an element's expression in a strict run: the caller
    // hears of it and the element prints nothing, or the run stops.
    void ExpressionFailed(const TQRElement& E, const QString& Why)
    {
        // Without a handler the exception leaves the run. With one, the run goes on.
        if (!Data.OnExpressionError) throw EQRExpressionError(E.Name, Why);
        Data.OnExpressionError(E.Name, Why);
    }

    // ---- drawing

    void DrawFrame(const TQRFrame& F, const QRectF& R)
    {
        if (!(F.DrawTop || F.DrawBottom || F.DrawLeft || F.DrawRight)) return;
        // The pen is at least half a pixel wide, so that a thin frame does not vanish at a small
        // scale.
        QPen pen(ToQColor(F.Color), std::max(0.5, S(F.Width)), ToQtPenStyle(F.Style));
        // Square caps carry each line half its width past its end, which closes the corners of the
        // frame.
        pen.setCapStyle(Qt::SquareCap);
        P->setPen(pen);
        if (F.DrawTop) P->drawLine(R.topLeft(), R.topRight());
        if (F.DrawBottom) P->drawLine(R.bottomLeft(), R.bottomRight());
        if (F.DrawLeft) P->drawLine(R.topLeft(), R.bottomLeft());
        if (F.DrawRight) P->drawLine(R.topRight(), R.bottomRight());
    }

    void FillBack(TColor Color, const QRectF& R)
    {
        // White paper needs no white fill.
        if (Color == clNone || ColorToRGB(Color) == clWhite) return;
        P->fillRect(R, ToQColor(Color));
    }

    // Measuring and drawing take their flags from here, so a text wraps in TextHeight as it later
    // does in DrawText.
    static int TextFlags(const TQRElement& E)
    {
        int f = Qt::AlignTop;
        f |= E.Alignment == 1 ? Qt::AlignRight : E.Alignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
        if (E.WordWrap) f |= Qt::TextWordWrap;
        return f;
    }

    // The height a text needs at the element's width, in page pixels.
    double TextHeight(const TQRElement& E, const QString& Text) const
    {
        if (E.HtmlTags) {
            QTextDocument doc;
            // Converted in the same way as in DrawText, because tags change the height of the
            // lines.
            QRHtmlTextToDocument(Text, E.Font, E.Alignment, E.WordWrap, S(E.Width), doc);
            return doc.size().height();
        }
        const QFontMetricsF fm(E.Font.ToQFont());
        // The box is far taller than a text needs, so the result is the text's own height.
        const QRectF r = fm.boundingRect(QRectF(0, 0, S(E.Width), 1e6), TextFlags(E), Text);
        return r.height();
    }

    // Also prepares the document by setting its font, margin and width. DrawRich calls it for that
    // and ignores the result, so these settings cannot move elsewhere without a change there.
    double RichHeight(const TQRElement& E, QTextDocument& Doc) const
    {
        Doc.setDefaultFont(E.Font.ToQFont());
        Doc.setDocumentMargin(0);
        Doc.setTextWidth(S(E.Width));
        return Doc.size().height();
    }

    void AddRun(const QRectF& R, const QString& Text)
    {
        // The runs are what search and the text exports read. A text that is drawn without a run
        // shows on the page but is missing there.
        if (!Text.isEmpty()) Page->TextRuns.push_back({R, Text});
    }

    void DrawText(TQRElement& E, const QRectF& R, const QString& Text)
    {
        if (!E.Transparent) FillBack(E.Color, R);
        // The text of an EAN-13 barcode font (GZCodeEAN13_A) is drawn as the
        // symbol it stands for: no such font is needed, and none shows the
        // letters as text.
        if (const QString ean = DecodeEAN13FontText(Text.trimmed()); !ean.isEmpty() && BarcodePainter()) {
            std::unique_ptr<TQRElement>& b = FontBarcodes[&E];
            // Made at the element's first such text and reused with the same settings for its
            // later records.
            if (!b) {
                b = CreateQRElementOfClass(QStringLiteral("TREBarcode"));
                b->Name = E.Name;
                b->BarcodeType = bcEAN_13;
                b->Font = E.Font;
                b->BarColor = E.Font.Color;
                // The digits under the bars only where they leave the bars room.
                b->ShowCode = R.height() >= 4 * QFontMetricsF(E.Font.ToQFont()).height();
            }
            P->save();
            BarcodePainter()(*P, *b, R, ean, QString());
            P->restore();
            // The run holds the decoded digits and not the letters of the font, so a search for
            // the number finds it.
            AddRun(R, ean);
            return;
        }
        if (E.HtmlTags) {
            QTextDocument doc;
            QRHtmlTextToDocument(Text, E.Font, E.Alignment, E.WordWrap, R.width(), doc);
            P->save();
            // The document draws from its own origin, so the painter is moved to the element's
            // corner; the rectangle given next clips whatever is taller than the element.
            P->translate(R.topLeft());
            doc.drawContents(P, QRectF(0, 0, R.width(), R.height()));
            P->restore();
            // Search and exports get the text without its tags.
            AddRun(R, QRHtmlPlainText(Text));
            return;
        }
        P->setFont(E.Font.ToQFont());
        P->setPen(ToQColor(E.Font.Color));
        P->drawText(R, TextFlags(E), Text);
        AddRun(R, Text);
    }

    void DrawRich(TQRElement& E, const QRectF& R)
    {
        FillBack(E.Color, R);
        QTextDocument doc;
        // RTF source may be split over the memo's lines, and the converter skips those breaks. In
        // a plain text the same breaks remain as line ends.
        QRRichTextToDocument(E.Lines.join(QStringLiteral("\r\n")), doc);
        // Called for the font and the width it sets, as the document is drawn with them.
        RichHeight(E, doc);
        P->save();
        P->translate(R.topLeft());
        doc.drawContents(P, QRectF(0, 0, R.width(), R.height()));
        P->restore();
        AddRun(R, doc.toPlainText());
    }

    void DrawImage(TQRElement& E, const QRectF& R, const QImage& Img)
    {
        if (Img.isNull()) return;
        if (E.Stretch) {
            P->drawImage(R, Img);
            return;
        }
        // A pixel of the image counts as one layout pixel. At a Scale of 2, an image of 100 by 40
        // takes 200 by 80 page pixels.
        const QSizeF natural(S(Img.width()), S(Img.height()));
        QRectF target(R.topLeft(), natural);
        if (E.Center) target.moveCenter(R.center());
        P->save();
        // An image larger than its element is cut at the edge and does not run over its
        // neighbours.
        P->setClipRect(R);
        P->drawImage(target, Img);
        P->restore();
    }

    // A metafile stretched over the rectangle, or at its own size (centred
    // when asked) clipped to it; a damaged one prints its frame and its
    // reason goes to the log.
    void DrawMetafile(const TQRElement& E, const QRectF& R, const QByteArray& Data)
    {
        try {
            const TMetafile m(Data);
            // A stretched metafile fills the rectangle; otherwise its own size, scaled like other
            // layout sizes, replaces it.
            QRectF target = R;
            if (!E.Stretch) {
                target = QRectF(R.topLeft(), QSizeF(S(m.Size().width()), S(m.Size().height())));
                if (E.Center) target.moveCenter(R.center());
            }
            P->save();
            P->setClipRect(R, Qt::IntersectClip);
            m.Draw(*P, target);
            P->restore();
        } catch (const EInvalidMetafile& e) {
            P->setPen(QPen(Qt::black, 0.5));
            P->setBrush(Qt::NoBrush);
            P->drawRect(R);
            Log(E, e.Message());
        }
    }

    void DrawShape(TQRElement& E, const QRectF& R)
    {
        QPen pen(ToQColor(E.PenColor), std::max(0.5, S(E.PenWidth)), ToQtPenStyle(E.PenStyle));
        P->setPen(pen);
        P->setBrush(QBrush(ToQColor(E.BrushColor), ToQtBrushStyle(E.BrushStyle)));
        // Moved in by half the pen, so that the outline stays inside the element. A pen of 4 on a
        // box of 100 by 50 draws around 96 by 46.
        const QRectF r = R.adjusted(pen.widthF() / 2, pen.widthF() / 2, -pen.widthF() / 2, -pen.widthF() / 2);
        // 1 is an ellipse, 2 a vertical and 3 a horizontal line through the middle, 4 the top and
        // bottom edges, 5 the left and right edges, 6 a rounded rectangle; other codes draw a
        // plain rectangle.
        switch (E.Shape) {
        case 1: P->drawEllipse(r); break;
        case 2: P->drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom())); break;
        case 3: P->drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y())); break;
        case 4:
            P->drawLine(r.topLeft(), r.topRight());
            P->drawLine(r.bottomLeft(), r.bottomRight());
            break;
        case 5:
            P->drawLine(r.topLeft(), r.bottomLeft());
            P->drawLine(r.topRight(), r.bottomRight());
            break;
        case 6: {
            // The factor is a share of the shorter side: 0.5 on a box of 80 by 40 gives 20, and so
            // corner radii of 10.
            const double rf = std::clamp(E.RoundFactor, 0.0, 1.0) * std::min(r.width(), r.height());
            P->drawRoundedRect(r, rf / 2, rf / 2);
            break;
        }
        default: P->drawRect(r); break;
        }
    }

    // Failed covers three cases: no expression, one that did not compile, and one whose value is
    // an error. The value is asked for only from a compiled expression.
    TQREvResult EvalSafe(TQRExpression* X, bool& Failed)
    {
        Failed = !X || !X->Compiled();
        if (Failed) return TQREvResult::Error(X ? X->ErrorMessage() : QString());
        TQREvResult r = X->Value();
        Failed = r.IsError();
        return r;
    }

    void DrawBarcode(TQRElement& E, const QRectF& R)
    {
        FillBack(E.Color, R);
        auto it = Barcodes.find(&E);
        QString code, addOn;
        bool failed = false;
        // An element without prepared expressions goes to the painter with an empty code.
        if (it != Barcodes.end()) {
            bool f1 = false, f2 = false;
            const TQREvResult v = EvalSafe(it->second.first.get(), f1);
            const TQREvResult a = EvalSafe(it->second.second.get(), f2);
            auto text = [](const TQREvResult& X) {
                switch (X.Kind) {
                case TQREvResultType::resInt: return QString::number(X.IntResult);
                case TQREvResultType::resDouble: return QRBarcodeNumberText(X.DblResult);
                default: return X.StrResult;
                }
            };
            // A Boolean or failed result gives no symbol: a valid-looking
            // "1" or "0" would go onto a price tag.
            failed = f1 || f2 || v.Kind == TQREvResultType::resBool || a.Kind == TQREvResultType::resBool;
            // A strict run reports failed evaluations here. A Boolean result is no evaluation
            // error, so it falls through to the log line below.
            if (Data.StrictExpressions && (f1 || f2)) return ExpressionFailed(E, f1 ? v.StrResult : a.StrResult);
            if (failed) {
                // Written straight to the log and not through Log, because the number of each
                // record without a symbol matters. The last argument is the expression at fault,
                // the code's own before the add-on's.
                SaveToLog(kQRPrinterLogName, QStringLiteral("%1: штрихкод не напечатан на записи %2: %3")
                                        .arg(E.Name)
                                        .arg(DetailNumber)
                                        .arg(f1 || v.Kind == TQREvResultType::resBool ? E.Value : E.SupplementalValue));
            } else {
                code = text(v).trimmed();
                addOn = text(a).trimmed();
            }
        }
        if (!failed && BarcodePainter()) {
            P->save();
            BarcodePainter()(*P, E, R, code, addOn);
            P->restore();
        }
    }

    void DrawElement(TQRElement& E, const QRectF& R, const QString& Text)
    {
        if (E.IsLabelFamily()) {
            DrawText(E, R, Text);
        } else if (E.IsRichTextFamily()) {
            DrawRich(E, R);
        } else if (E.Kind() == TQRKind::Image) {
            if (!E.PictureMetafile.isEmpty())
                DrawMetafile(E, R, E.PictureMetafile);
            else
                DrawImage(E, R, E.Picture);
        } else if (E.Kind() == TQRKind::DBImage) {
            TDataSet* ds = DataSetByName(E.DataSet);
            TField* f = ds && ds->Active() ? ds->FindField(E.Field) : nullptr;
            if (f && !f->IsNull()) {
                QImage img;
                bool meta = false;
                // True means a loaded image. On false only a metafile is drawn from the raw bytes;
                // with neither, the element shows just its frame.
                if (BlobLoader()(f, img, meta))
                    DrawImage(E, R, img);
                else if (meta)
                    DrawMetafile(E, R, f->AsBytes());
            }
        } else if (E.IsShape()) {
            DrawShape(E, R);
        } else if (E.Kind() == TQRKind::Barcode) {
            DrawBarcode(E, R);
        }
        // The frame comes last, so that fills and pictures do not cover it.
        DrawFrame(E.Frame, R);
    }

    // ---- bands

    struct Item {
        // An element's text and height are settled in Measure and carried to Draw, so the text is
        // not worked out a second time.
        TQRElement* E;
        QString Text;
        double Height;
        std::shared_ptr<TQRPage> Sub = {};  // a subreport's content
    };

    // A subreport's form run on a page of the element's width and of no
    // margins, long enough for all of it; Used: the height it took. The
    // run's data, its master the dataset the subreport's form names.
    std::shared_ptr<TQRPage> RunSub(TQRElement& E, double& Used)
    {
        // Shared by the nested printers of a thread: nine levels run and a tenth gets no page.
        static thread_local int depth = 0;
        if (depth > 8) return nullptr;  // a subreport that holds itself
        ++depth;
        // Lowers the count on every way out, including an exception from the inner run.
        const auto back = qScopeGuard([] { --depth; });
        TQuickRep& r = *E.SubForm->Report();
        r.PaperSize = 0;
        r.Orientation = 0;
        // Page pixels back to millimetres, so that the inner page is as wide as the element; 1 mm
        // is the least width.
        r.WidthMm = std::max(1.0, S(E.Width) * 25.4 / QRPageDpi);
        // A sheet of five metres takes the content on one page, and only the first page is used
        // below.
        r.LengthMm = 5000;
        r.LeftMarginMm = r.RightMarginMm = r.TopMarginMm = r.BottomMarginMm = 0;
        TQRRunData d = Data;
        // The handlers of the outer run do not hear of the inner bands.
        d.Events = nullptr;
        d.Master = nullptr;
        for (TDataSet* ds : Ctx.DataSets)
            if (ds && !r.DataSet.isEmpty() && EqualNames(ds->Name, r.DataSet)) d.Master = ds;
        // The master's place is given back: the subreport may read the outer report's data.
        TBookmark here = -1;
        // -1 stands for no place noted. The guard below puts the data set back on its record even
        // when the inner run throws, since the outer loop goes on from there.
        if (d.Master && d.Master->Active()) here = d.Master->GetBookmark();
        const auto restore = qScopeGuard([&] {
            if (d.Master && d.Master->Active()) d.Master->GotoBookmark(here);
        });
        TQRPrinter p(*E.SubForm, d);
        p.Run();
        // The top margin was set to 0, so this is the height from the top of the inner page.
        Used = p.CurY();
        if (p.Pages().Count() == 0) return nullptr;
        auto page = std::make_shared<TQRPage>();
        // Picture and runs are copied out, because the inner printer and its store end with this
        // function.
        page->Picture = p.Pages().Page(0).Picture;
        page->TextRuns = p.Pages().Page(0).TextRuns;
        return page;
    }

    void DrawSub(TQRElement& E, const QRectF& R, const TQRPage& Sub)
    {
        if (!E.Transparent) FillBack(E.Color, R);
        P->drawPicture(R.topLeft(), Sub.Picture);
        // The runs are moved by the same offset as the picture, so that exports place the text
        // where it is drawn.
        for (const TQRTextRun& r : Sub.TextRuns) AddRun(r.Rect.translated(R.topLeft()), r.Text);
        DrawFrame(E.Frame, R);
    }

    // The enabled printables of a band with their texts and the heights
    // they take (stretched ones grow); the band's height in page pixels.
    double Measure(TQRElement& Band, std::vector<Item>& Items)
    {
        double h = S(Band.Height);
        for (TQRElement* e : Band.Children()) {
            if (!e->IsPrintable()) continue;
            // The event comes before the test of Enabled and before the text is taken, so a
            // handler can hide the element or change its content for this record.
            if (Events) Events->BeforeElement(*e);
            if (!e->Enabled) continue;
            Item it{e, TextOf(*e), S(e->Height)};
            if (Events) Events->ElementText(*e, it.Text);
            if (e->SubForm) {
                double used = 0;
                it.Sub = RunSub(*e, used);
                // Content taller than the element makes it grow whether or not Stretch is set.
                it.Height = std::max(it.Height, used);
            }
            if (e->Stretch) {
                // Of the labels, only those that wrap grow with their text. Growth never makes an
                // element lower than its design height.
                if (e->IsLabelFamily() && e->WordWrap)
                    it.Height = std::max(it.Height, TextHeight(*e, it.Text));
                else if (e->IsRichTextFamily()) {
                    QTextDocument doc;
                    QRRichTextToDocument(e->Lines.join(QStringLiteral("\r\n")), doc);
                    it.Height = std::max(it.Height, RichHeight(*e, doc));
                }
            }
            // The band reaches down to its lowest element: at a Scale of 1, a band of 20 with an
            // element at 15 that needs 30 becomes 45 high.
            h = std::max(h, S(e->Top) + it.Height);
            Items.push_back(std::move(it));
        }
        return h;
    }

    void Draw(TQRElement& Band, double X, double Y0, double H, std::vector<Item>& Items)
    {
        const QRectF br(X, Y0, S(Band.Width), H);
        FillBack(Band.Color, br);
        for (Item& it : Items) {
            TQRElement& e = *it.E;
            const QRectF r(X + S(e.Left), Y0 + S(e.Top), S(e.Width), it.Height);
            // A subreport that gave no page prints nothing, not even its frame.
            if (it.Sub) DrawSub(e, r, *it.Sub);
            else if (!e.SubForm) DrawElement(e, r, it.Text);
            // The reset waits until the value is on the page, so the next one counts from the
            // start.
            if (e.Kind() == TQRKind::Expr && e.ResetAfterPrint) Exprs[&e]->Expression().Reset(true);
            if (Events) Events->AfterElement(e);
        }
        DrawFrame(Band.Frame, br);
    }

    // The band's event; false when the band does not print (then its end is told too).
    bool BandStarts(TQRElement* Band)
    {
        if (!Band) return false;
        // The handler may switch the band on or off, so Enabled is read after it.
        if (Events) Events->BeforeBand(*Band);
        if (Band->Enabled) return true;
        // A band that is hidden still gets its closing event, so the two events come in pairs.
        if (Events) Events->AfterBand(*Band);
        return false;
    }
    void BandEnds(TQRElement& Band)
    {
        if (Events) Events->AfterBand(Band);
    }

    // With Left 40, columns 200 wide and a space of 10, Column 2 starts at 460.
    double ColumnX() const { return Left + Column * (ColumnWidth + ColumnSpace); }
    // The small allowance covers rounding in sums of doubles.
    bool AtColumnStart() const { return Y <= ColumnTop + 0.01; }

    // A full-width band at the current position (title, summary) or at a
    // fixed place (page header and footer, overlay).
    void PrintAt(TQRElement& Band, double Y0)
    {
        // No check for room is made and Y does not move: the callers use this for bands at a fixed
        // place.
        if (!BandStarts(&Band)) return;
        std::vector<Item> items;
        const double h = Measure(Band, items);
        Draw(Band, Left, Y0, h, items);
        BandEnds(Band);
    }

    // Counted: a data band's record is told whether the band prints (for
    // the aggregates) once its event has decided.
    void PrintBand(TQRElement* Band, bool FullWidth = false, const std::function<void(bool Visible)>& Counted = {})
    {
        if (!Band) return;
        // Without handlers a disabled band is skipped at once. With them it is asked first, as a
        // handler may enable it. A band that does not print takes its child bands with it.
        if ((!Events && !Band->Enabled) || !BandStarts(Band)) {
            if (Counted) Counted(false);
            return;
        }
        // Told before the band is measured, so that a running total in the band already includes
        // this record.
        if (Counted) Counted(true);
        // Runs when the function ends, so the closing event comes after the child bands have
        // printed.
        const auto ended = qScopeGuard([&] { BandEnds(*Band); });
        // A band can be the first thing to print with no page open.
        if (!Page) NewPage(true);
        // A page that holds nothing but its header is used as it is; otherwise two forced breaks
        // in a row would leave an empty page.
        if (Band->ForceNewPage && !(AtColumnStart() && Column == 0)) {
            FinishPage(false);
            NewPage(true);
        } else if (Band->ForceNewColumn && !AtColumnStart()) {
            NextColumn();
        }
        std::vector<Item> items;
        const double h = Measure(*Band, items);
        // A band that is taller than a whole column prints where it is once it stands at the top,
        // because a further break would not give it more room.
        if (Y + h > Limit + 0.01 && !AtColumnStart()) NextColumn();
        double y = Y;
        // Y then ends at Limit, so a following band with any height goes to the next column or
        // page.
        if (Band->AlignToBottom && Y + h <= Limit) y = Limit - h;
        Draw(*Band, FullWidth ? Left : ColumnX(), y, h, items);
        Y = y + h;
        auto ch = Children.find(Band);
        if (ch != Children.end())
            for (TQRElement* c : ch->second) PrintBand(c, FullWidth);
    }

    void NextColumn()
    {
        // A column to the right on the same page is used before a new page is started. A Columns
        // value below 1 counts as 1.
        if (Column + 1 < std::max(1, Rep.Columns)) {
            ++Column;
            Y = ColumnTop;
            PrintColumnHeader();
            return;
        }
        FinishPage(false);
        NewPage(true);
    }

    void PrintColumnHeader()
    {
        if (!ColumnHeader || !BandStarts(ColumnHeader)) return;
        std::vector<Item> items;
        const double h = Measure(*ColumnHeader, items);
        Draw(*ColumnHeader, ColumnX(), Y, h, items);
        Y += h;
        BandEnds(*ColumnHeader);
    }

    // Whether the first page starts with the report title, the page header below it.
    bool TitleFirst() const { return Rep.TitleBeforeHeader && Title && Title->Enabled; }

    void PrintPageHeader()
    {
        // On page one the header prints only when FirstPageHeader is set.
        if (!PageHeader || (PageNumber == 1 && !Rep.FirstPageHeader) || !BandStarts(PageHeader)) return;
        std::vector<Item> items;
        const double h = Measure(*PageHeader, items);
        Draw(*PageHeader, Left, Y, h, items);
        Y += h;
        BandEnds(*PageHeader);
    }

    void NewPage(bool WithColumnHeader)
    {
        Page = std::make_unique<TQRPage>();
        // Numbers start at 1, as Start sets the counter to 0.
        Page->Number = ++PageNumber;
        Page->Size = QSizeF(PageW, PageH);
        OwnP = std::make_unique<QPainter>(&Page->Picture);
        P = OwnP.get();
        P->setRenderHint(QPainter::Antialiasing, false);
        P->setClipping(false);
        Y = Top;
        Column = 0;
        // Overlays are drawn before anything else, so the other bands lie over them. They do not
        // move Y, and with handlers a disabled one is still asked.
        for (TQRElement* o : Overlays)
            if ((Events || o->Enabled) && (!o->FirstPageOnly || PageNumber == 1)) PrintAt(*o, Top);
        // When the title goes first, Step prints the header after it.
        if (!(PageNumber == 1 && TitleFirst())) PrintPageHeader();
        // Room for the footer is kept back now, by its design height, since the footer is drawn
        // only when the page is finished.
        Limit = Bottom - (PageFooter && PageFooter->Enabled ? S(PageFooter->Height) : 0);
        ColumnTop = Y;
        if (WithColumnHeader) {
            // ColumnTop moves below the header, so that AtColumnStart holds while no other band
            // has printed.
            PrintColumnHeader();
            ColumnTop = Y;
        }
    }

    // Returns the finished page.
    std::unique_ptr<TQRPage> FinishPage(bool Last)
    {
        if (!Page) return nullptr;
        // Last marks the report's final page, which has a footer only when LastPageFooter is set.
        // The footer is drawn here, before the painter is closed.
        if (PageFooter && (Events || PageFooter->Enabled) && (!Last || Rep.LastPageFooter))
            PrintAt(*PageFooter, Bottom - S(PageFooter->Height));
        // The painter records into the page's picture and has to end before the page is handed on.
        P->end();
        OwnP.reset();
        P = nullptr;
        // The page reaches Step through this list; the return value is null on both paths.
        Finished.push_back(std::move(Page));
        return nullptr;
    }
    std::vector<std::unique_ptr<TQRPage>> Finished;

    // ---- the walk

    QString GroupKey(TGroupInfo& G)
    {
        // An expression that did not compile gives the same empty key on each record, so its group
        // lasts until the data end or an outer group ends.
        if (!G.Expr || !G.Expr->Compiled()) return QString();
        return G.Expr->Value().AsText();
    }

    // A record of a data band (Band: its name; MasterRecord: the master's).
    void UpdateAggregates(const QString& Band, bool MasterRecord, bool Visible)
    {
        // Both kinds of expression see every counted record; the band's name and the flags go
        // along so that an aggregate can tell whether the record is its own.
        for (auto& [e, x] : Exprs) x->Expression().Update(Band, MasterRecord, Visible);
        for (auto& [e, x] : Barcodes) {
            if (x.first && x.first->Compiled()) x.first->Update(Band, MasterRecord, Visible);
            if (x.second && x.second->Compiled()) x.second->Update(Band, MasterRecord, Visible);
        }
    }

    // The sub-details of a band (the report's detail: those of no master),
    // each over its data set, their own sub-details for each of its records.
    void PrintSubDetails(const TQRElement* Master)
    {
        // A sub-detail that names no master band belongs to the report's detail. Walk calls this
        // again for the records of the sub-detail, which is how deeper levels print.
        for (TQRElement* sd : SubDetails)
            if (sd->Enabled && (sd->MasterBand == Master || (Master == Detail && !sd->MasterBand))) Walk(sd, false);
    }

    // The further detail bands, each over its whole data set.
    void PrintFurtherDetails()
    {
        for (TQRElement* b : FurtherDetails) Walk(b, true);
    }

    // A band for each record of its data set, its sub-details under it.
    // MasterRecords: its records count for the aggregates that name no band.
    void Walk(TQRElement* B, bool MasterRecords)
    {
        TDataSet* ds = B->DataSet.isEmpty() ? nullptr : DataSetByName(B->DataSet);
        // The hook runs before the tests below, so a data set that it opens is walked.
        if (ds && Data.BeforeWalk) Data.BeforeWalk(*B, ds);
        // The master is left out because walking it would move the record that the outer loop
        // stands on.
        if (!ds || ds == Data.Master || !ds->Active()) return;
        bool first = true;
        // Each walk starts from the first record, so a sub-detail is read through again for each
        // record of its master.
        for (ds->First(); !ds->Eof(); ds->Next()) {
            if (Events) Events->AfterData(*B);
            CountLine(B, first);
            first = false;
            // The aggregates are brought up to date from inside PrintBand, once it is known
            // whether the band prints.
            PrintBand(B, false, [&](bool Visible) { UpdateAggregates(B->Name, MasterRecords, Visible); });
            PrintSubDetails(B);
        }
    }

    // Copies printed so far. Step compares this with CompositeCount.
    int CopyDone = 0;
    bool FurtherDone = false;
    // Rewinds data, counters and aggregates for the next copy. Page, Y and the page number stay,
    // since the copy goes on where the last one ended.
    void Restart()
    {
        FurtherDone = false;
        if (Data.Master) Data.Master->First();
        DetailNumber = 0;
        ChangedFrom = 0;
        Lines.clear();
        LastData = nullptr;
        for (auto& [e, x] : Exprs) x->Expression().Reset();
        for (auto& [e, x] : Barcodes) {
            if (x.first) x.first->Reset();
            if (x.second) x.second->Reset();
        }
    }

    // Without a master the report has one record, which is over once DetailNumber has left 0.
    bool MasterEof() const { return SingleRecord ? DetailNumber > 0 : Data.Master->Eof(); }

    void Record()
    {
        if (Events && Detail) Events->AfterData(*Detail);
        // Headers of the groups that start here.
        const bool groupStarts = ChangedFrom < int(Groups.size());
        // Headers print from the outermost group that changed inwards. With three groups and
        // ChangedFrom 1, the second and third print theirs. The key is taken first, for later
        // records to be compared with.
        for (size_t g = size_t(ChangedFrom); g < Groups.size(); ++g) {
            Groups[g].Key = GroupKey(Groups[g]);
            PrintBand(Groups[g].Header);
        }
        ++DetailNumber;
        // The line number starts again when at least one group starts at this record.
        if (Detail) CountLine(Detail, groupStarts);
        if (Detail) PrintBand(Detail, false, [&](bool Visible) { UpdateAggregates(Detail->Name, true, Visible); });
        else UpdateAggregates(QString(), true, true);
        PrintSubDetails(Detail);
        // Which groups end here: look at the next record, then come back
        // so that the footers show the group's last record.
        int ends = int(Groups.size());
        if (SingleRecord) {
            ends = 0;
        } else {
            TDataSet* m = Data.Master;
            const TBookmark here = m->GetBookmark();
            m->Next();
            if (m->Eof()) {
                ends = 0;
            } else {
                // The first group whose key differs ends together with those inside it. With
                // groups by city and street, a new street in the same city gives 1: the street's
                // footer prints, then its next header.
                for (size_t g = 0; g < Groups.size(); ++g)
                    if (GroupKey(Groups[g]) != Groups[g].Key) {
                        ends = int(g);
                        break;
                    }
            }
            if (ends < int(Groups.size())) {
                // The footers need the group's last record, so the cursor goes back for them and
                // forward again after. When no group ends it simply stays on the next record.
                m->GotoBookmark(here);
                // The innermost footer prints first, the mirror of the headers.
                for (int g = int(Groups.size()) - 1; g >= ends; --g) PrintBand(Groups[size_t(g)].Footer);
                m->Next();
            }
            return finishRecord(ends);
        }
        // With a single record all groups end with it.
        for (int g = int(Groups.size()) - 1; g >= 0; --g) PrintBand(Groups[size_t(g)].Footer);
        finishRecord(ends);
    }

    void finishRecord(int ends)
    {
        // The groups that ended are those whose headers the next record prints; a value equal to
        // the number of groups means none.
        ChangedFrom = ends;
    }
};

namespace {
enum class TSystemName { None, Line, LineThrough, Page, TotalPages };

TSystemName SystemNameOf(const QString& Name)
{
    // Case and outer spaces do not matter. LINE counts within the current run and LINE# through
    // the report, while for the page names the sign makes no difference.
    const QString n = Name.trimmed().toUpper();
    if (n == u"LINE") return TSystemName::Line;
    if (n == u"LINE#") return TSystemName::LineThrough;
    if (n == u"PAGE" || n == u"PAGE#") return TSystemName::Page;
    if (n == u"TOTALPAGES" || n == u"TOTALPAGES#") return TSystemName::TotalPages;
    return TSystemName::None;
}
}  // namespace

// The run's own host first; then the system names, unless a variable or a
// field of the run has that name.
class TQRSystemNames : public IQREvHost {
public:
    explicit TQRSystemNames(TQRPrinter::State& S) : s(S) {}
    bool HasName(const QString& Name) const override
    {
        // The run's own host wins. After it, a variable or a field with the name hides the system
        // name, so reports that already use such a name keep its meaning.
        if (s.Data.Host && s.Data.Host->HasName(Name)) return true;
        if (SystemNameOf(Name) == TSystemName::None) return false;
        QString body;
        if (s.Ctx.Environment && s.Ctx.Environment->Find(Name, body)) return false;
        for (TDataSet* ds : s.Ctx.DataSets)
            if (ds && ds->FindField(Name)) return false;
        return true;
    }
    bool HasFunction(const QString& Name) const override { return s.Data.Host && s.Data.Host->HasFunction(Name); }
    TQREvResult Call(const QString& Name, const std::vector<TQREvResult>& Args) override
    {
        // A call without arguments is looked up as a name, one with arguments as a function.
        if (s.Data.Host && (Args.empty() ? s.Data.Host->HasName(Name) : s.Data.Host->HasFunction(Name)))
            return s.Data.Host->Call(Name, Args);
        const auto line = [this]() -> TQRPrinter::State::TLines {
            // Before any data band has been counted there is no entry, and both numbers are 0.
            const auto it = s.Lines.find(s.LastData);
            return it == s.Lines.end() ? TQRPrinter::State::TLines{} : it->second;
        };
        switch (SystemNameOf(Name)) {
        case TSystemName::Line: return TQREvResult::Int(line().Line);
        case TSystemName::LineThrough: return TQREvResult::Int(line().Through);
        case TSystemName::Page: return TQREvResult::Int(s.PageNumber);
        // Comes from the run's data, since the engine cannot know the count before it has
        // finished.
        case TSystemName::TotalPages: return TQREvResult::Int(s.Data.TotalPages);
        case TSystemName::None: break;
        }
        return TQREvResult::Error(QStringLiteral("Неизвестное имя: %1").arg(Name));
    }

private:
    TQRPrinter::State& s;
};

TQRPrinter::TQRPrinter(TQRForm& Form, TQRRunData Data) : d(std::make_unique<State>(Form, std::move(Data))) {}

TQRPrinter::~TQRPrinter()
{
    // A run left in the middle still has a painter on its page; it has to end before the picture
    // goes.
    if (d->P) d->P->end();
}

// Can be called again for a new run: it clears the store and the lists of bands and resets the
// counters. The context is filled before any expression is compiled against it, and the
// StartReport event comes last, when all is ready.
void TQRPrinter::Start()
{
    State& s = *d;
    TQuickRep& rep = s.Rep;
    m_store.Clear();
    m_pagesDone = 0;
    m_stopped = false;
    s.Ph = State::Begin;
    // A zoom below 1 counts as 1, which prevents a division by zero.
    s.Scale = 100.0 / std::max(1, rep.Zoom);
    s.StartTime = Now();
    s.Ctx.DataSets.clear();
    // The master goes first and is not listed twice.
    if (s.Data.Master) s.Ctx.DataSets.push_back(s.Data.Master);
    for (TDataSet* ds : s.Data.DataSets)
        if (ds && ds != s.Data.Master) s.Ctx.DataSets.push_back(ds);
    s.Ctx.Environment = s.Data.Environment;
    s.Ctx.Host = s.Data.Host;
    if (s.Data.ReportSystemNames) {
        // Made once and kept for later runs. It holds a reference to the State, so it reads the
        // counters as they are at the moment of the call.
        if (!s.SystemNames) s.SystemNames = std::make_unique<TQRSystemNames>(s);
        s.Ctx.Host = s.SystemNames.get();
    }

    m_layout = QRPageLayout(rep);
    // fullRect takes the orientation into account, so a landscape sheet has its sides swapped
    // here.
    const QSizeF mm = m_layout.fullRect(QPageLayout::Millimeter).size();
    s.PageW = mm.width() * QRPageDpi / 25.4;
    s.PageH = mm.height() * QRPageDpi / 25.4;
    // Page pixels per millimetre. Paper and margins are real sizes, so Scale does not apply to
    // them.
    const double k = QRPageDpi / 25.4;
    s.Left = rep.LeftMarginMm * k;
    s.Top = rep.TopMarginMm * k;
    s.Right = s.PageW - rep.RightMarginMm * k;
    s.Bottom = s.PageH - rep.BottomMarginMm * k;
    const int cols = std::max(1, rep.Columns);
    s.ColumnSpace = rep.ColumnSpaceMm * k;
    // The spaces between columns are taken off first: 700 pixels, three columns and a space of 20
    // give (700 - 40) / 3 = 220.
    s.ColumnWidth = (s.Right - s.Left - (cols - 1) * s.ColumnSpace) / cols;

    // The bands top to bottom; a child band follows the band above it.
    std::vector<TQRElement*> bands;
    for (TQRElement* e : rep.Children())
        if (e->IsBand()) bands.push_back(e);
    // The sort is stable, so bands with the same Top keep the order of the form.
    std::stable_sort(bands.begin(), bands.end(), [](TQRElement* a, TQRElement* b) { return a->Top < b->Top; });
    // Gathered before the bands get their roles, because a footer may come before or after its
    // group and must not be taken for a band of its own type.
    std::set<const TQRElement*> footers;
    for (TQRElement* b : bands)
        if (b->Kind() == TQRKind::Group && b->FooterBand) footers.insert(b->FooterBand);
    TQRElement* prev = nullptr;
    s.Groups.clear();
    s.SubDetails.clear();
    s.FurtherDetails.clear();
    s.Overlays.clear();
    s.Children.clear();
    for (TQRElement* b : bands) {
        if (b->Kind() == TQRKind::ChildBand || b->BandType == rbChild) {
            // A child with no band above it has nothing to follow and is not printed.
            if (prev) s.Children[prev].push_back(b);
            prev = b;
            continue;
        }
        prev = b;
        if (b->Kind() == TQRKind::Group) {
            TGroupInfo g;
            g.Header = b;
            g.Footer = b->FooterBand;
            g.Expr = std::make_unique<TQRExpression>();
            // A group with an empty expression is accepted without a log line.
            if (!g.Expr->Compile(b->Expression, &s.Ctx) && !b->Expression.trimmed().isEmpty())
                s.Log(*b, QStringLiteral("выражение группы \"%1\" не разобрано: %2").arg(b->Expression, g.Expr->ErrorMessage()));
            // Groups follow their order on the form, so the upper one is the outer one.
            s.Groups.push_back(std::move(g));
            continue;
        }
        if (b->Kind() == TQRKind::SubDetail) {
            s.SubDetails.push_back(b);
            continue;
        }
        // Group footers print only through their groups.
        if (footers.count(b)) continue;
        switch (b->BandType) {
        // The first band of a type takes the role, and later ones of these types are left out.
        // Details are the exception: a later one is kept when it names a data set.
        case rbTitle: if (!s.Title) s.Title = b; break;
        case rbPageHeader: if (!s.PageHeader) s.PageHeader = b; break;
        case rbPageFooter: if (!s.PageFooter) s.PageFooter = b; break;
        case rbSummary: if (!s.Summary) s.Summary = b; break;
        case rbColumnHeader: if (!s.ColumnHeader) s.ColumnHeader = b; break;
        case rbOverlay:
            // The report's own overlay (one) and those of the first page.
            if (b->FirstPageOnly || std::none_of(s.Overlays.begin(), s.Overlays.end(), [](TQRElement* o) { return !o->FirstPageOnly; }))
                s.Overlays.push_back(b);
            break;
        case rbDetail:
            if (!s.Detail) s.Detail = b;
            else if (!b->DataSet.isEmpty()) s.FurtherDetails.push_back(b);
            break;
        default: break;
        }
    }
    // Expressions, compiled once per run.
    s.Exprs.clear();
    s.Barcodes.clear();
    for (int i = 0; i < s.Form.ComponentCount(); ++i) {
        TQRElement* e = s.Form.Component(i);
        if (e->Kind() == TQRKind::Expr) {
            s.Exprs[e] = std::make_unique<TQRElementExpression>(e->Name, e->Expression, e->Mask, &s.Ctx);
            // A strict run stops here, before a page has been printed.
            if (s.Data.StrictExpressions && !s.Exprs[e]->Expression().Compiled())
                throw EQRExpressionError(e->Name, s.Exprs[e]->Expression().ErrorMessage());
        }
        if (e->Kind() == TQRKind::Barcode) {
            auto prep = [&](const QString& T) {
                auto x = std::make_unique<TQRExpression>();
                // An empty expression is a text of one space.
                x->Compile(T.trimmed().isEmpty() ? QStringLiteral("' '") : T, &s.Ctx);
                return x;
            };
            // The code and its add-on are compiled alike, so an empty add-on is a valid expression
            // that gives a blank.
            s.Barcodes[e] = {prep(e->Value), prep(e->SupplementalValue)};
            for (TQRExpression* x : {s.Barcodes[e].first.get(), s.Barcodes[e].second.get()})
                if (s.Data.StrictExpressions && !x->Compiled()) throw EQRExpressionError(e->Name, x->ErrorMessage());
        }
    }
    // Without a master the detail prints once, and DetailCount is 1 to match.
    s.SingleRecord = !s.Data.Master;
    if (s.Data.Master) {
        if (!s.Data.Master->Active()) s.Data.Master->Open();
        s.Data.Master->First();
    }
    s.DetailCount = s.Data.Master ? s.Data.Master->RecordCount() : 1;
    s.DetailNumber = 0;
    s.ChangedFrom = 0;
    s.Lines.clear();
    s.LastData = nullptr;
    s.PageNumber = 0;
    s.CopyDone = 0;
    s.FurtherDone = false;
    s.Page.reset();
    s.Finished.clear();
    if (s.Events) s.Events->StartReport(*this);
}

int TQRPrinter::PageNo() const { return d->PageNumber; }
// Measured from the top margin, which RunSub uses as the height of a subreport.
double TQRPrinter::CurY() const { return d->Y - d->Top; }

bool TQRPrinter::Finished() const { return d->Ph == State::Done; }

// Works until at least one page has been handed out or the run is over. A record can finish
// several pages, and they are handed out in the same call. Returns false once nothing is left to
// do.
bool TQRPrinter::Step()
{
    State& s = *d;
    const int before = m_pagesDone;
    auto deliver = [&] {
        for (auto& p : s.Finished) {
            // Pages finished together stop at the preview's limit too.
            if (PagesInPreview > 0 && m_pagesDone >= PagesInPreview) break;
            ++m_pagesDone;
            // Read before the page is moved away, as the pointer is empty afterwards.
            const int n = p->Number;
            if (KeepPages)
                m_store.Add(std::move(p));
            else if (OnPageOut)
                OnPageOut(std::move(p));
            if (OnPageArrived) OnPageArrived(n);
        }
        // Drops what the preview's limit left over as well.
        s.Finished.clear();
    };
    while (s.Ph != State::Done && m_pagesDone == before) {
        switch (s.Ph) {
        case State::Begin:
            // An empty master gives no page at all unless PrintIfEmpty is set; then the title,
            // headers and summary still print.
            if (s.Data.Master && s.Data.Master->Eof() && !s.Rep.PrintIfEmpty) {
                s.Ph = State::Done;
                break;
            }
            // Without the column header, which has to wait for the title.
            s.NewPage(false);
            s.PrintBand(s.Title, true);
            // If the title itself led to a further page, NewPage has already printed the header
            // there.
            if (s.TitleFirst() && s.PageNumber == 1) s.PrintPageHeader();
            s.PrintColumnHeader();
            // Columns start below the title on this page, so a second column does not run into it.
            s.ColumnTop = s.Y;
            s.Ph = State::Records;
            break;
        case State::Records:
            if (s.MasterEof()) {
                s.Ph = State::End;
                break;
            }
            // Asked between records, so a record is never left half printed. The page in work is
            // closed and delivered, and the summary does not print.
            if (OnCheckStop && OnCheckStop()) {
                m_stopped = true;
                s.FinishPage(true);
                s.Ph = State::Done;
                break;
            }
            s.Record();
            if (OnProgress) OnProgress(s.DetailNumber, s.DetailCount);
            break;
        case State::End:
            if (!s.FurtherDetails.empty() && !s.FurtherDone) {
                // Set before the walk, so the further details print once for each copy; Restart
                // clears it.
                s.FurtherDone = true;
                s.PrintFurtherDetails();
            }
            if (s.Summary && s.BandStarts(s.Summary)) {
                // The summary runs the page's full width below the last column.
                const auto ended = qScopeGuard([&] { s.BandEnds(*s.Summary); });
                std::vector<State::Item> items;
                const double h = s.Measure(*s.Summary, items);
                // Unlike other bands, the summary does not try the next column: being of full
                // width, it needs a new page. At the very top of a page it stays even when too
                // tall.
                if (s.Y + h > s.Limit + 0.01 && !(s.AtColumnStart() && s.Column == 0)) {
                    s.FinishPage(false);
                    s.NewPage(false);
                }
                double y = s.Summary->AlignToBottom && s.Y + h <= s.Limit ? s.Limit - h : s.Y;
                s.Draw(*s.Summary, s.Left, y, h, items);
                s.Y = y + h;
            }
            // With CompositeCount 2, the first pass gives 1 < 2 and starts the second copy, and
            // the second pass ends the report.
            if (++s.CopyDone < CompositeCount) {
                // The next copy continues the same page.
                s.Restart();
                s.PrintBand(s.Title, true);
                s.Ph = State::Records;
                break;
            }
            s.FinishPage(true);
            s.Ph = State::Done;
            if (s.Events) s.Events->StopReport();
            break;
        case State::Done: break;
        }
        deliver();
        if (PagesInPreview > 0 && m_pagesDone >= PagesInPreview && s.Ph != State::Done) {
            // The limit is reached while a further page is in work. That page is dropped, and its
            // painter has to end before the page and its picture are freed.
            if (s.P) s.P->end();
            s.OwnP.reset();
            s.P = nullptr;
            s.Page.reset();
            m_stopped = true;
            s.Ph = State::Done;
        }
    }
    return s.Ph != State::Done;
}

void TQRPrinter::Run()
{
    Start();
    while (Step()) {
    }
}

// Draws one element for the designer through the drawing code of a run. The State is temporary,
// with no data and no compiled expressions, so the text comes from the caller.
void QRPaintDesignElement(TQRForm& Form, QPainter& Painter, TQRElement& E, const QRectF& Rect, const QString& Text,
                          double Scale)
{
    TQRPrinter::State s(Form, TQRRunData{});
    s.Scale = Scale;
    // AddRun stores runs in Page even here; they are thrown away with it.
    s.Page = std::make_unique<TQRPage>();
    s.P = &Painter;
    Painter.save();
    // A band or the report shows only its ground and frame; the elements on it are not drawn by
    // this call.
    if (E.IsBand() || E.IsReport()) {
        s.FillBack(E.Color, Rect);
        s.DrawFrame(E.Frame, Rect);
    } else if (E.Kind() == TQRKind::Barcode) {
        // DrawBarcode takes its code from compiled expressions, which this State lacks, so the
        // given text is drawn as the code.
        s.FillBack(E.Color, Rect);
        if (BarcodePainter()) {
            Painter.save();
            BarcodePainter()(Painter, E, Rect, Text, QString());
            Painter.restore();
        }
        s.DrawFrame(E.Frame, Rect);
    } else {
        s.DrawElement(E, Rect, Text);
    }
    Painter.restore();
}
