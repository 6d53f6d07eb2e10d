#pragma once
// The editor of printed forms without widgets: the selection of elements on
// the report, the handles and drag frames of moving and resizing on a
// 5-pixel grid, the selection rectangle, placing new elements, the element
// menu's switches, the status bar's texts, the arrangement of selected
// elements and the rules by which the editor's controls act on a selection.
// Coordinates are report coordinates: pixels at the report's zoom from the
// report's top-left corner. The editor window only maps its mouse and keys
// onto this session and paints what it says.
#include "reports/printed_forms/QRModel.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

class TRepoEdit;

enum TFrameStyle { fsNone, fsMove, fsSize };
enum TRectLabType { rlTopLeft, rlTop, rlTopRight, rlRight, rlBottomRight, rlBottom, rlBottomLeft, rlLeft };

// A drag frame in report coordinates.
struct TSelectedFrame {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    void RESET(int ALeft, int ATop, int AWidth, int AHeight)
    {
        Left = ALeft;
        Top = ATop;
        Right = ALeft + AWidth;
        Bottom = ATop + AHeight;
    }
    void Move(int ALeft, int AUp)
    {
        Left -= ALeft;
        Right -= ALeft;
        Top -= AUp;
        Bottom -= AUp;
    }
    void Size(int ALeft, int AUp, int ARight, int ADown)
    {
        Left -= ALeft;
        Top -= AUp;
        Right += ARight;
        Bottom += ADown;
    }
    bool operator==(const TSelectedFrame&) const = default;
};

// The nearest multiple of 5 (halves to the even multiple).
int QRSnapToGrid(int Value);
// The element's rectangle in report coordinates.
QRect QRReportRect(const TQRElement& E);
// The top-left corner of a 5 x 5 handle of a rectangle.
QPoint QRHandlePos(const QRect& R, TRectLabType ID);
// The frame changed by dragging a handle by (Dx, Dy).
void QRSizeFrame(TSelectedFrame& F, TRectLabType ID, int Dx, int Dy);
// The kind text of hints ("Текст", "Поле" ...), empty for other kinds.
QString QRKindText(const TQRElement& E);
// The hint of an element: the kind text, " : " and its name.
QString QRElementHint(const TQRElement& E);
// "New_" + the class name + the smallest n from 1 that no component has.
QString QRNewElementName(const TQRForm& Form, const QString& ClassName);
// Elements added in the editor (their names begin with "New_").
bool QRAddedInEditor(const TQRElement& E);
// Links a group with its footer band (see the editor's rules): with no group
// the report's first group; with no band the footer is checked or found.
void QRLinkGroupFooter(TQuickRep& Report, TQRElement* Group, TQRElement* Band);
// Bands stacked for design in their order on the report: left at the left
// margin, each below the previous one with a gap, full width of the page.
void QRArrangeDesignBands(TQuickRep& Report);
// The page size and the margins in pixels at the report's zoom.
QRect QRDesignPageRect(const TQuickRep& Report);
QRect QRDesignPrintableRect(const TQuickRep& Report);

// ---- arrangement of selected elements

enum class TQRArrange {
    AlLeft, AlRight, AlTop, AlBottom, HorSpace, VertSpace, HorCenter, VertCenter, HorWindCenter, VertWindCenter,
    BringToFront, SendToBack
};
// The fewest selected elements an operation needs.
int QRArrangeMinimum(TQRArrange Op);
// Applies an operation to the selection (the first element is the reference).
void QRArrangeSelection(const std::vector<TQRElement*>& Selection, TQRArrange Op);

// ---- the rules of the editor's controls

// Zoom stepped by Delta: the report accepts 1 to 300 and ignores the rest.
int QRZoomStep(int Zoom, int Delta);
// Element geometry at a new zoom (every element of the form scaled).
void QRSetZoom(TQRForm& Form, int NewZoom);
// Sets a band type on the selected bands; the messages of the refused ones.
QStringList QRApplyBandType(const std::vector<TQRElement*>& Selection, int BandType);
// The content text shown for an element.
QString QRContentText(const TQRElement& E);
// Sets the content text on the selected elements of the first one's kind;
// a file name that exists is loaded (LINES, PICTURE), another one is kept.
void QRApplyContent(const std::vector<TQRElement*>& Selection, const QString& Text);
// The shape names of the editor (types 0 to 6).
const QStringList& QRShapeNames();
// The band type captions (types 0 to 10).
const QStringList& QRBandTypeNames();
// The system data captions (0 to 6).
const QStringList& QRSysDataNames();

// Which controls a selection allows (every selected element must allow them).
struct TQREditorEnables {
    bool Any = false;              // something selected: "Активен", sizes, brush
    bool Delete = false;           // every element added in the editor
    bool Alignment = false;        // label family, rich text
    bool Font = false;             // label family, rich text, bands, the report, barcodes
    bool Frame = false;            // printables and panels
    bool Mask = false;             // fields, expressions
    bool Transparent = false;      // printables
    bool WordWrap = false;         // label family
    bool AutoSize = false;         // label family, pictures from files
    bool AutoStretch = false;      // label family, pictures, rich text
    bool Color = false;            // label family, rich text, bands, barcodes
    bool EditCaptionButton = false;  // neither shapes nor pictures from files
    bool DopParams = false;        // barcodes, shapes, pictures from files
    bool Caption = false;          // not shapes (and the first element has a content)
    bool ImageCenter = false;      // pictures
    bool BandType = false;         // bands
    bool SysData = false;          // system data
    bool ResetAfterPrint = false;  // expressions
    bool ZOrder = false;           // not the report
    bool Arrange = false;          // not panels
};
TQREditorEnables QREditorEnables(const std::vector<TQRElement*>& Selection);

// Select all: the elements and bands beside and under the selection.
std::vector<TQRElement*> QRSelectAll(TQuickRep& Report, const std::vector<TQRElement*>& Selection,
                                     bool ShowDisabled);

// ---- the session of one edit

class TQREditSession {
public:
    TQREditSession(TRepoEdit& Owner);

    TRepoEdit& Owner;
    TQRForm& Form;
    TQuickRep& Report;

    // The ordered selection.
    const std::vector<TQRElement*>& Selected() const { return m_selected; }
    bool IsSelected(const TQRElement* E) const;
    void Select(TQRElement* E);  // appended
    void Unselect(TQRElement* E);
    void ClearSelection();
    void SelectOnly(TQRElement* E);
    void SetSelection(const std::vector<TQRElement*>& List);

    // Disabled elements shown (found and selectable) or hidden.
    bool ShowDisabled = false;
    bool Visible(const TQRElement& E) const { return E.Enabled || ShowDisabled || E.IsBand(); }

    // The element under a point (last child first; bands, then their
    // children); a handle counts as its element and is told in Handle.
    TQRElement* ElementAt(QPoint P, int* Handle = nullptr) const;
    // The handles of the selection (eight for one element, the four corners
    // for several), report coordinates of their top-left corners.
    struct THandle {
        TQRElement* Element;
        TRectLabType ID;
        QRect Rect;
    };
    std::vector<THandle> Handles() const;
    // Black with one selected element, grey with more.
    bool HandlesBlack() const { return m_selected.size() == 1; }

    TFrameStyle FrameStyle() const { return m_style; }
    void SetFrameStyle(TFrameStyle Style);
    const std::map<TQRElement*, TSelectedFrame>& Frames() const { return m_frames; }

    // The selection rectangle while it is dragged.
    bool HasRegion() const { return m_region; }
    QRect Region() const;

    // Mouse in report coordinates. MouseUp returns true when the element
    // menu should pop up.
    void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Mods, QPoint P);
    void MouseMove(Qt::MouseButtons Buttons, QPoint P);
    bool MouseUp(Qt::MouseButton Button, QPoint P);
    int OldX = 0, OldY = 0;
    QPoint MousePos;

    // Keys: arrows move the selection by one pixel, with Shift they resize
    // the only selected element; Delete deletes. True when handled.
    bool KeyPress(int Key, Qt::KeyboardModifiers Mods);

    // Applies the frames to the elements.
    void ApplyFrames();
    // Selects what the rectangle covers, edges touching included.
    void SelectComponents(const QRect& R);

    // A new element waiting to be placed (the owner's AppendOBJ).
    void CreateNewAPPENDOBJ(const QString& ClassName);
    TQRElement* Waiting() const;
    void DiscardWaiting();

    // The element menu.
    bool EnabledChecked() const;
    bool CanDelete() const;
    void EnabledItemClick();
    // Deletes the selected elements added in the editor; the messages of
    // the ones that could not be deleted.
    QStringList OnDeleteItemClick();

    // The status bar's three panels.
    QStringList StatusTexts() const;

    // Told after every change of the selection or of an element.
    std::function<void()> OnChanged;
    // Frees an element (tests replace it to make it fail).
    std::function<void(TQRElement*)> RemoveElement;

private:
    void changed();
    std::vector<TQRElement*> m_selected;
    std::map<TQRElement*, TSelectedFrame> m_frames;
    TFrameStyle m_style = fsNone;
    bool m_region = false;
    QPoint m_regionFirst, m_regionLast;
    int m_sizeHandle = -1;  // the handle pressed for resizing
};

// The properties the shape dialog hands back (type, brush, pen, round factor)
// and those of the barcode dialog (the sixteen of the barcode element).
void QRCopyShapeProps(const TQRElement& From, TQRElement& To);
void QRCopyBarcodeProps(const TQRElement& From, TQRElement& To);
// The round factor typed in the shape dialog: the text as a number in the
// local format; an empty text gives 0; false for another text.
bool QRRoundFactorOfText(const QString& Text, double& Factor);

// ---- the element list and the report properties

// The lines of the element list: the report and every band and printable
// element in component order, "name : kind    (x:left,y:top)".
QStringList QRElementListLines(const TQRForm& Form);
// The element of a chosen line; nullptr for the first line or a name gone.
TQRElement* QRElementOfListLine(const TQRForm& Form, const QStringList& Lines, int Index);

// The report's page and printer settings as the properties dialog shows
// them: page values in the report's units rounded half to even.
struct TQRReportProps {
    int OutputBin = 7;
    bool Duplex = false;
    int Columns = 1;
    double ColumnSpace = 0, Length = 0, Width = 0, Top = 0, Left = 0, Right = 0, Bottom = 0;
    int PaperEntry = -1;  // the entry of "Тип листа:" (-1 none)
    int Orientation = 0;
    bool PrintIfEmpty = true, Ruler = true, FirstPageHeader = true, LastPageFooter = true;
    int Units = 0;
};
// The paper entries: "По умолчанию", "Letter" ... "ESheet" (codes 0 to 26), "Вручную" (69).
const QStringList& QRPaperEntries();
int QRPaperCodeOfEntry(int Entry);
int QREntryOfPaperCode(int Code);
TQRReportProps QRReadReportProps(const TQuickRep& Report);
// Writes the dialog's values in their order, the units last (the numbers are
// taken in the units in force before). With no paper entry chosen the page
// keeps its paper size.
void QRSaveCompProp(TQuickRep& Report, const TQRReportProps& P);
