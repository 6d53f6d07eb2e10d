#pragma once
// The band engine of printed forms: walks the report's master data set and
// lays its bands out on pages (title, page and column headers, groups with
// their footers, detail, sub-details, child and overlay bands, page footer,
// summary), one step at a time, into a page store. Each page is a QPicture
// in page pixels (1/96 inch) with the positioned text runs it holds, for
// search and text export. A preview drives the steps from its own event
// loop; print and export loop over them and stream the pages.
#include "core/Exceptions.h"
#include "reports/printed_forms/QRExpr.h"
#include "reports/printed_forms/QRModel.h"

#include <QPageLayout>
#include <QPicture>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QPainter;
class QTextDocument;
class TDataSet;
class TField;

// Page pixels per inch: page geometry is kept in screen pixels of a 100% zoom.
inline constexpr double QRPageDpi = 96.0;

struct TQRTextRun {
    QRectF Rect;  // page pixels
    QString Text;
};

struct TQRPage {
    int Number = 0;
    QSizeF Size;  // page pixels
    QPicture Picture;
    std::vector<TQRTextRun> TextRuns;
    // The runs top to bottom, left to right, one per line.
    QString Text() const;
    // Plays the page onto a painter whose device is Dpi dots per inch.
    void Play(QPainter& Painter, double Dpi) const;
};

// The pages made so far. A streaming consumer takes each page as it arrives
// and the store then keeps only the count.
class TQRPageStore {
public:
    int Count() const { return int(m_pages.size()); }
    const TQRPage& Page(int Index) const { return *m_pages[size_t(Index)]; }
    void Add(std::unique_ptr<TQRPage> Page) { m_pages.push_back(std::move(Page)); }
    void Clear() { m_pages.clear(); }
    // The first page at or after From whose text holds What; -1 when none.
    int Find(const QString& What, int From = 0, Qt::CaseSensitivity Cs = Qt::CaseInsensitive) const;
    // The text of every page, pages separated by a form feed.
    QString Text() const;

private:
    std::vector<std::unique_ptr<TQRPage>> m_pages;
};

// The page of a report: its paper (an unknown paper code gives A4 and a log
// line; 0 and 69 use the report's own width and length) and orientation.
QPageLayout QRPageLayout(const TQuickRep& Report);

// Pictures kept in blob fields. The default reads the raster kinds Qt knows;
// the visual part installs the program's picture loader. IsMetafile is set
// for WMF and EMF, which the engine draws from the field's bytes.
using TQRBlobPictureLoader = std::function<bool(TField* Field, QImage& Image, bool& IsMetafile)>;
void SetQRBlobPictureLoader(TQRBlobPictureLoader Loader);

// A barcode element's drawing: the engine hands it the element, the page
// rectangle and the evaluated content and add-on texts (set by the barcode
// unit at start-up; without one a barcode prints its frame only).
using TQRBarcodePainter =
    std::function<void(QPainter& Painter, const TQRElement& Element, const QRectF& Rect, const QString& Code,
                       const QString& AddOn)>;
void SetQRBarcodePainter(TQRBarcodePainter Painter);

// Formatted text: a minimal RTF reader (paragraphs, bold, italic, underline;
// the rest read as its text); a text that is no RTF stays plain.
void QRRichTextToDocument(const QString& Rtf, QTextDocument& Document);

// The element painter of the band engine for the editor: draws one element
// as it prints (a band or the report: its background and frame) with the
// given text (a barcode: its code), the rectangle in page pixels; Scale turns
// layout pixels into page pixels (100 / zoom).
void QRPaintDesignElement(TQRForm& Form, QPainter& Painter, TQRElement& E, const QRectF& Rect, const QString& Text,
                          double Scale);

class TQRPrinter;

// The events of a run, for a template's script. A band's event comes before
// the band is looked at (it may hide or show the band and change its
// elements); an element's event before its text is taken; a data band's
// AfterData when its record is reached. An event may raise: the run stops
// with that error.
class IQRRunEvents {
public:
    virtual ~IQRRunEvents() = default;
    virtual void StartReport(TQRPrinter& Printer) {}
    virtual void StopReport() {}
    virtual void BeforeBand(TQRElement& Band) {}
    virtual void AfterBand(TQRElement& Band) {}
    virtual void BeforeElement(TQRElement& Element) {}
    // Text: the element's own text; true when the event gave another.
    virtual bool ElementText(TQRElement& Element, QString& Text) { return false; }
    virtual void AfterElement(TQRElement& Element) {}
    virtual void AfterData(TQRElement& Band) {}
};

// What a run prints from.
struct TQRRunData {
    TDataSet* Master = nullptr;         // none: the detail prints once
    std::vector<TDataSet*> DataSets;    // the form's data sets, by name for fields and sub-details
    const TQREvEnvironment* Environment = nullptr;
    QString Title;
    IQRRunEvents* Events = nullptr;
    IQREvHost* Host = nullptr;  // names the expressions ask of a script
    // The system names of FastReport templates for the expressions, after
    // the run's own names, variables and fields: [Line] (the record's number
    // in its data band, from 1 again with each group and each master record),
    // [Line#] (its number through the whole report), [Page] and [Page#] (the
    // page), [TotalPages] and [TotalPages#] (TotalPages below).
    bool ReportSystemNames = false;
    int TotalPages = 0;  // the pages of an earlier pass; 0 when unknown
    // FastReport templates: an expression that does not compile stops the
    // run when it starts (EQRExpressionError), one that gives an error goes
    // to OnExpressionError and prints nothing, or stops the run when that is
    // not set. Otherwise the element shows "ERROR: …".
    bool StrictExpressions = false;
    std::function<void(const QString& ElementName, const QString& Why)> OnExpressionError;
    // Called before a sub-detail (or a further detail band) walks its data
    // set: a query may open or run again for its master's record.
    std::function<void(TQRElement& Band, TDataSet* DataSet)> BeforeWalk;
};

// An element's expression that stops a strict run: the element's name and why.
class EQRExpressionError : public Exception {
public:
    EQRExpressionError(QString ElementName, QString Why)
        : Exception(ElementName + QStringLiteral(": ") + Why), Element(std::move(ElementName)), Reason(std::move(Why))
    {
    }
    QString ClassName() const override { return QStringLiteral("EQRExpressionError"); }
    Exception* Clone() const override { return new EQRExpressionError(*this); }
    [[noreturn]] void Raise() const override { throw *this; }
    QString Element, Reason;
};

class TQRPrinter {
public:
    TQRPrinter(TQRForm& Form, TQRRunData Data);
    ~TQRPrinter();
    TQRPrinter(const TQRPrinter&) = delete;
    TQRPrinter& operator=(const TQRPrinter&) = delete;

    // Stop preparing after this many pages (0: all).
    int PagesInPreview = 0;
    // The report this many times in one continuous flow ("на 1 листе"):
    // each copy starts on the page where the previous one ended.
    int CompositeCount = 1;
    // False: each finished page goes to OnPageOut and is not kept.
    bool KeepPages = true;
    // A page has arrived (its number, 1-based).
    std::function<void(int PageNumber)> OnPageArrived;
    std::function<void(std::unique_ptr<TQRPage> Page)> OnPageOut;
    // Records done of the master's records.
    std::function<void(int Done, int Total)> OnProgress;
    // Asked between records: true stops the run (the pages so far stay).
    std::function<bool()> OnCheckStop;

    // Prepares the run (data sets at their first record, expressions
    // compiled); Step prepares records until at least one more page is
    // finished and returns false when the report is complete.
    void Start();
    bool Step();
    // All steps.
    void Run();
    bool Finished() const;
    bool Stopped() const { return m_stopped; }
    int PageCount() const { return m_pagesDone; }
    // The page being made (1-based) and the place on it: page pixels below
    // the top of its printable area.
    int PageNo() const;
    double CurY() const;
    TQRPageStore& Pages() { return m_store; }
    const QPageLayout& PageLayout() const { return m_layout; }

    struct State;

private:
    std::unique_ptr<State> d;
    TQRPageStore m_store;
    QPageLayout m_layout;
    int m_pagesDone = 0;
    bool m_stopped = false;
};
