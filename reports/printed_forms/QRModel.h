#pragma once
// The printed-form model: a banded report with its bands, groups and
// printable elements, owned by a form (the owner of the elements) in
// component order. Geometry is in screen pixels at the report's zoom,
// relative to the parent (the band for an element, the report for a band);
// page values are kept in millimetres and shown in the report's units.
#include "reports/printed_forms/gdi_compat.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

using gdi_compat::TColor;

class TQRForm;

struct TQRFont {
    int Charset = 1;  // DEFAULT_CHARSET
    TColor Color = gdi_compat::clBlack;
    int Height = -11;  // pixels at 96 dpi, negative for the character height
    QString Name = QStringLiteral("Arial");
    int Pitch = 0;  // 0 default, 1 variable, 2 fixed
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;

    int Size() const { return gdi_compat::FontHeightToPoints(Height); }
    void SetSize(int Points) { Height = gdi_compat::PointsToFontHeight(Points); }
    // The font at 96 dpi (pixel size from Height).
    QFont ToQFont() const;
};

struct TQRFrame {
    TColor Color = gdi_compat::clBlack;
    bool DrawBottom = false, DrawLeft = false, DrawTop = false, DrawRight = false;
    int Width = 1;
    int Style = 0;  // pen style 0..8
};

// Band types as the layouts number them.
enum TQRBandType {
    rbTitle, rbPageHeader, rbDetail, rbPageFooter, rbSummary, rbGroupHeader, rbGroupFooter, rbSubDetail,
    rbColumnHeader, rbOverlay, rbWild, rbChild
};

// What an element is; the class name says it to the layout text.
enum class TQRKind {
    Report,
    Band, Group, SubDetail, ChildBand,           // bands
    Label, DBText, Expr, SysData, Memo, OtherLabel,  // the label family
    RichText, OtherRichText,                     // formatted texts
    Image, DBImage, Shape, ShapeAH, Barcode,
    Other                                        // other printables of the library
};

class TQRElement {
public:
    TQRElement(TQRKind Kind, QString ClassName) : m_kind(Kind), m_className(std::move(ClassName)) {}
    virtual ~TQRElement() = default;
    TQRElement(const TQRElement&) = delete;
    TQRElement& operator=(const TQRElement&) = delete;

    TQRKind Kind() const { return m_kind; }
    const QString& ClassName() const { return m_className; }
    bool IsReport() const { return m_kind == TQRKind::Report; }
    bool IsBand() const;         // band, group, sub-detail, child band
    bool IsLabelFamily() const;  // label, data field, expression, system data, memo, other labels
    bool IsRichTextFamily() const { return m_kind == TQRKind::RichText || m_kind == TQRKind::OtherRichText; }
    bool IsShape() const { return m_kind == TQRKind::Shape || m_kind == TQRKind::ShapeAH; }
    bool IsPrintable() const { return !IsReport() && !IsBand(); }
    // Whether elements can be put on it (bands and the report).
    bool IsContainer() const { return IsReport() || IsBand(); }

    QString Name;
    // The parent control; nullptr for the report and for an element waiting to be placed.
    TQRElement* Parent() const { return m_parent; }
    // Children in stacking order: the last is in front.
    const std::vector<TQRElement*>& Children() const { return m_children; }
    void SetParent(TQRElement* NewParent);
    void BringToFront();
    void SendToBack();

    int Left = 0, Top = 0, Width = 65, Height = 17;
    bool Enabled = true;
    TColor BrushColor = gdi_compat::clWhite;
    int BrushStyle = 0;
    TQRFrame Frame;
    TQRFont Font;

    // Printables and bands.
    TColor Color = gdi_compat::clWhite;
    int Alignment = 0;  // 0 left, 1 right, 2 centre
    bool AutoSize = false, Stretch = false, WordWrap = true, Transparent = false;
    QString Caption;           // label (lines joined by CR LF)
    QStringList Lines;         // memo and formatted text
    QString Mask;              // data field, expression
    QString Field;             // data field, picture from a data field
    QString DataSet;           // data field: the name of its data set
    QString Expression;        // expression, group
    bool ResetAfterPrint = false;
    QString Text;              // system data
    int Data = 0;              // system data: 0 time .. 6 detail number
    bool Center = false;       // pictures
    QImage Picture;
    QByteArray PictureMetafile;  // a WMF or EMF picture, drawn as it prints
    // Texts of FastReport memos: the HTML tags of the text are drawn (bold,
    // italic, underline, strike-out, sub- and superscript, font colour, size and face).
    bool HtmlTags = false;
    // A subreport: the form printed inside the element (not owned).
    TQRForm* SubForm = nullptr;

    // Bands.
    bool AlignToBottom = false, ForceNewColumn = false, ForceNewPage = false;
    int BandType = rbDetail;
    TQRElement* FooterBand = nullptr;  // group: its linked footer
    // A sub-detail prints for each record of its master band (another
    // sub-detail, or a further detail band); none: of the report's detail.
    TQRElement* MasterBand = nullptr;
    // An overlay band printed on the first page only.
    bool FirstPageOnly = false;

    // Shapes.
    int Shape = 0;
    TColor PenColor = gdi_compat::clBlack;
    int PenMode = 4;  // copy
    int PenStyle = 0;
    int PenWidth = 1;
    double RoundFactor = 0.25;

    // Barcodes.
    TColor BarColor = gdi_compat::clBlack;
    int BarcodeType = 3;  // EAN-13
    bool AddCheckChar = true, BearerBars = false, ShowCode = true, ShowGuardChars = false, TallGuardBars = true;
    double BarToSpaceRatio = 1, BarWidth = 1;
    int Code128Subset = 1;
    QString Value, SupplementalValue;
    bool CheckFormat = true, NullsBefore = false;
    // Two-dimensional symbols: QR error correction 1 (L) to 4 (H); 0 the library's choice.
    int SymbolLevel = 0;

    // Additional parameters ("LINES", "PICTURE"): the file names a layout keeps.
    QString DopParam(const QString& ParamName) const;
    bool HasDopParam(const QString& ParamName) const;
    void SetDopParam(const QString& ParamName, const QString& Value);
    std::vector<std::pair<QString, QString>> DopParams;

private:
    friend class TQRForm;
    TQRKind m_kind;
    QString m_className;
    TQRElement* m_parent = nullptr;
    std::vector<TQRElement*> m_children;
};

// The report: the page, printer settings and switches besides its element part.
class TQuickRep : public TQRElement {
public:
    TQuickRep() : TQRElement(TQRKind::Report, QStringLiteral("TQuickRep")) { Name = QStringLiteral("QuickRep1"); }

    int Zoom = 100;
    int Units = gdi_compat::Millimetres;
    // In millimetres.
    double BottomMarginMm = 10, LeftMarginMm = 10, TopMarginMm = 10, RightMarginMm = 10, ColumnSpaceMm = 0;
    double LengthMm = 297, WidthMm = 210;
    int Orientation = 0;  // 0 portrait, 1 landscape
    int PaperSize = 9;    // A4
    bool Ruler = true;
    int Columns = 1;
    int OutputBin = 7;  // Auto
    bool Duplex = false;
    bool PrintIfEmpty = true, FirstPageHeader = true, LastPageFooter = true, SnapToGrid = true;

    // Run settings that no layout keeps (set by the program's own forms and
    // by printer setup in the preview).
    // The report title prints above the page header on the first page (the
    // order of FastReport templates); otherwise the page header tops every page.
    bool TitleBeforeHeader = false;
    // The preview stops preparing after this many pages (0: all of them).
    int PagesInPreview = 0;
    // The rest of the printer settings of a print job: colour (0 the
    // printer's default, 1 monochrome, 2 colour), quality in dots per inch
    // (0 the printer's default), collation and the page range (0: all).
    int ColorMode = 0;
    int PrintQuality = 0;
    bool Collate = false;
    int FirstPage = 0, LastPage = 0;

    // A page value in the report's units and back (horizontal values are the
    // left and right margins, the width and the column space).
    double ToUnits(double Mm, gdi_compat::TAxis Axis) const;
    double FromUnits(double Value, gdi_compat::TAxis Axis) const;
    // A paper code 1..68 sets the paper's length and width; 0 and 69 keep them.
    void SetPaperSize(int Code);
    // The first group band among the report's children, or nullptr.
    TQRElement* FirstGroup() const;
};

// Creates an element of a creatable kind by its upper-case class name
// ("TQRLABEL", "TREBARCODE"...); nullptr for other names.
std::unique_ptr<TQRElement> CreateQRElement(const QString& UpperClassName);
// Creates an element of any kind by its class name as written (other names
// make a printable of kind Other with that class name).
std::unique_ptr<TQRElement> CreateQRElementOfClass(const QString& ClassName);

// A picture file's content into the element: a raster picture as its image,
// a metafile (WMF, EMF) as its bytes, drawn as vectors when it prints. False
// when it is neither (Error: why, in Russian).
bool QRLoadPicture(TQRElement& E, const QByteArray& Content, QString* Error = nullptr);

// The owner of a report's elements, in component order. The report is either
// one of the components (a report placed on a form) or the form itself (a
// report that owns its elements): then it is held apart and not in the list.
class TQRForm {
public:
    // ReportOnForm: the report is a component of the form named FormName.
    explicit TQRForm(bool ReportOnForm = false, const QString& FormName = QString());
    ~TQRForm();
    TQRForm(const TQRForm&) = delete;
    TQRForm& operator=(const TQRForm&) = delete;

    TQuickRep* Report() const { return m_report; }
    bool ReportOnForm() const { return m_reportOnForm; }
    const QString& FormName() const { return m_formName; }
    // The components in component order.
    int ComponentCount() const { return int(m_components.size()); }
    TQRElement* Component(int Index) const { return m_components[size_t(Index)].get(); }
    // By name, without regard to case; nullptr when none.
    TQRElement* FindComponent(const QString& Name) const;
    // Takes an element, puts it last in component order and under Parent.
    TQRElement* Add(std::unique_ptr<TQRElement> Element, TQRElement* Parent);
    // Removes and frees a component (its children go with it).
    void Remove(TQRElement* Element);

private:
    bool m_reportOnForm;
    QString m_formName;
    std::unique_ptr<TQuickRep> m_ownReport;
    TQuickRep* m_report = nullptr;
    std::vector<std::unique_ptr<TQRElement>> m_components;
};
