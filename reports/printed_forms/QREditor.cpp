/*
 * Holds the working rules of the printed-form editor: geometry, arrangement, zoom, content, the
 * page properties and the editing session. Elements store positions relative to their parent,
 * while mouse points, handles and drag frames use report coordinates, with QRReportRect converting
 * between them. In a session MouseDown picks elements and opens frames or a region, MouseMove
 * changes only those, and MouseUp writes the frames into the elements. A new element that is not a
 * band waits in Owner.AppendOBJ until a click puts it on a band. After changes to bands
 * QRArrangeDesignBands restacks them.
 */
#include "reports/printed_forms/QREditor.h"

#include "reports/printed_forms/QRPrinter.h"
#include "reports/printed_forms/RepoEdit.h"
#include "core/FormatSettings.h"
#include "core/Parsers.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The name is the only mark of an element added in the editor: QRAddedInEditor tests this prefix,
// and deletion depends on that test. Renaming an element therefore changes whether it can be
// deleted.
const QString kNewPrefix = QStringLiteral("New_");

bool IsPanel(const TQRElement& E) { return E.IsBand() || E.IsReport(); }

// Integer halving toward zero.
int Half(int V) { return V / 2; }

// Gives the order of bands from top to bottom on the design surface. Types without a case share
// the last rank, and the stable sort in QRArrangeDesignBands keeps bands of equal rank in their
// child order.
int BandRank(const TQRElement& B)
{
    switch (B.BandType) {
    case rbTitle: return 0;
    case rbPageHeader: return 1;
    case rbColumnHeader: return 2;
    case rbGroupHeader: return 3;
    case rbDetail: return 4;
    case rbSubDetail: return 5;
    case rbChild: return 6;
    case rbGroupFooter: return 7;
    case rbSummary: return 8;
    case rbPageFooter: return 9;
    default: return 10;
    }
}

// At 96 pixels per inch, 210 mm is 793.7 pixels at zoom 100 and 396.85 at zoom 50. Callers do the
// rounding.
double MmToPx(double Mm, int Zoom) { return Mm * 96.0 / 25.4 * Zoom / 100.0; }

}  // namespace

// 12 gives 10 and 13 gives 15; -3 gives -5. A whole number divided by 5 never ends in exactly one
// half, so the rounding of ties does not matter here.
int QRSnapToGrid(int Value) { return int(std::nearbyint(Value / 5.0)) * 5; }

QRect QRReportRect(const TQRElement& E)
{
    int x = E.Left, y = E.Top;
    // Adds the offsets of the parents up to the report and stops before it, because the report's
    // own position is not part of report coordinates. An element without a parent keeps its Left
    // and Top as they are.
    for (const TQRElement* p = E.Parent(); p && !p->IsReport(); p = p->Parent()) {
        x += p->Left;
        y += p->Top;
    }
    if (E.IsReport()) x = y = 0;
    return QRect(x, y, E.Width, E.Height);
}

QPoint QRHandlePos(const QRect& R, TRectLabType ID)
{
    // The handles are 5 pixel squares, so taking off 2 centres each on its point. For a rectangle
    // at 10,20 of 100 by 40 the right handle starts at 108,38.
    const int x = R.x(), y = R.y(), w = R.width(), h = R.height(), w2 = Half(w), h2 = Half(h);
    switch (ID) {
    case rlTopLeft: return {x - 2, y - 2};
    case rlTop: return {x + w2 - 2, y - 2};
    case rlTopRight: return {x + w - 2, y - 2};
    case rlRight: return {x + w - 2, y + h2 - 2};
    case rlBottomRight: return {x + w - 2, y + h - 2};
    case rlBottom: return {x + w2 - 2, y + h - 2};
    case rlBottomLeft: return {x - 2, y + h - 2};
    case rlLeft: return {x - 2, y + h2 - 2};
    }
    return {x, y};
}

// Moves just the edges that the handle lies on, so the opposite edges stay fixed. The frame holds
// edges, not a size; ApplyFrames derives width and height from them.
void QRSizeFrame(TSelectedFrame& F, TRectLabType ID, int Dx, int Dy)
{
    switch (ID) {
    case rlTopLeft: F.Left += Dx; F.Top += Dy; break;
    case rlTop: F.Top += Dy; break;
    case rlTopRight: F.Right += Dx; F.Top += Dy; break;
    case rlRight: F.Right += Dx; break;
    case rlBottomRight: F.Right += Dx; F.Bottom += Dy; break;
    case rlBottom: F.Bottom += Dy; break;
    case rlBottomLeft: F.Left += Dx; F.Bottom += Dy; break;
    case rlLeft: F.Left += Dx; break;
    }
}

QString QRKindText(const TQRElement& E)
{
    switch (E.Kind()) {
    case TQRKind::Label: return QStringLiteral("Текст");
    case TQRKind::DBText: return QStringLiteral("Поле");
    case TQRKind::Memo: return QStringLiteral("Текст, загр. из файла");
    case TQRKind::Image: return QStringLiteral("Рисунок, загр. из файла");
    case TQRKind::DBImage: return QStringLiteral("Рисунок - поле");
    case TQRKind::ShapeAH: return QStringLiteral("Вертикальная линия снизу доверху");
    case TQRKind::Shape: return QStringLiteral("Фигура");
    case TQRKind::Expr: return QStringLiteral("Сводные цифры");
    case TQRKind::SysData: return QStringLiteral("Системные цифры");
    case TQRKind::Group: return QStringLiteral("Панель для группировки");
    case TQRKind::Band: return QStringLiteral("Панель для вывода");
    case TQRKind::SubDetail: return QStringLiteral("Панель детализации");
    case TQRKind::RichText: return QStringLiteral("Форматированный текст");
    default: return QString();
    }
}

QString QRElementHint(const TQRElement& E) { return QRKindText(E) + QStringLiteral(" : ") + E.Name; }

// Counts from 1 on each call and takes the first free number, so the number of a deleted element
// can be given out again.
QString QRNewElementName(const TQRForm& Form, const QString& ClassName)
{
    for (int n = 1;; ++n) {
        const QString name = kNewPrefix + ClassName + QString::number(n);
        if (!Form.FindComponent(name)) return name;
    }
}

bool QRAddedInEditor(const TQRElement& E) { return E.Name.startsWith(kNewPrefix); }

// Without a group the report's first one is used, and without any group nothing happens. With a
// band, the link follows that band's type: a footer band replaces the group's present footer, and
// a band that is no longer a footer is unlinked. Without a band, the existing link is checked, or
// the first footer band of the report is taken if there is none.
void QRLinkGroupFooter(TQuickRep& Report, TQRElement* Group, TQRElement* Band)
{
    if (!Group) Group = Report.FirstGroup();
    if (!Group) return;
    if (Band) {
        if (Band->BandType == rbGroupFooter && Group->FooterBand != Band) Group->FooterBand = Band;
        else if (Group->FooterBand == Band && Band->BandType != rbGroupFooter) Group->FooterBand = nullptr;
        return;
    }
    if (Group->FooterBand && Group->FooterBand->BandType != rbGroupFooter) {
        Group->FooterBand = nullptr;
    } else if (!Group->FooterBand) {
        for (TQRElement* c : Report.Children())
            if (c->Kind() == TQRKind::Band && c->BandType == rbGroupFooter) {
                Group->FooterBand = c;
                break;
            }
    }
}

QRect QRDesignPageRect(const TQuickRep& R)
{
    double w = R.WidthMm, h = R.LengthMm;
    // Turns the page only when it is stored upright, so a size that is already wide is not turned
    // back. 210 by 297 mm becomes 1123 by 794 pixels at zoom 100.
    if (R.Orientation == 1 && w < h) std::swap(w, h);
    return QRect(0, 0, int(std::lround(MmToPx(w, R.Zoom))), int(std::lround(MmToPx(h, R.Zoom))));
}

QRect QRDesignPrintableRect(const TQuickRep& R)
{
    const QRect page = QRDesignPageRect(R);
    const int l = int(std::lround(MmToPx(R.LeftMarginMm, R.Zoom)));
    const int t = int(std::lround(MmToPx(R.TopMarginMm, R.Zoom)));
    const int r = int(std::lround(MmToPx(R.RightMarginMm, R.Zoom)));
    const int b = int(std::lround(MmToPx(R.BottomMarginMm, R.Zoom)));
    // Margins are rounded one by one: 10 mm is 38 pixels, so a 794 pixel page with two such
    // margins leaves 718. Margins wider than the page still leave 1 pixel, which keeps the band
    // width positive.
    return QRect(l, t, std::max(1, page.width() - l - r), std::max(1, page.height() - t - b));
}

// Sets position and width of the report's bands anew, so among a band's dimensions only its Height
// comes from the user. Call it after a change of band height, type, zoom or margins. Bands are
// stacked with a gap of 4 pixels, and the report grows below the page when they need more room.
void QRArrangeDesignBands(TQuickRep& Report)
{
    std::vector<TQRElement*> bands;
    for (TQRElement* c : Report.Children())
        if (c->IsBand()) bands.push_back(c);
    std::stable_sort(bands.begin(), bands.end(),
                     [](const TQRElement* A, const TQRElement* B) { return BandRank(*A) < BandRank(*B); });
    const QRect area = QRDesignPrintableRect(Report);
    int y = area.top();
    for (TQRElement* b : bands) {
        b->Left = area.left();
        b->Top = y;
        b->Width = area.width();
        y += b->Height + 4;
    }
    Report.Width = QRDesignPageRect(Report).width();
    Report.Height = std::max(QRDesignPageRect(Report).height(), y);
}

// ---- arrangement

int QRArrangeMinimum(TQRArrange Op)
{
    // Even spacing needs two fixed ends and at least one element between them. QRArrangeSelection
    // relies on these minimums: the selection is never empty when it takes the front element, and
    // the divisor for spacing is at least 2.
    switch (Op) {
    case TQRArrange::HorSpace:
    case TQRArrange::VertSpace: return 3;
    case TQRArrange::BringToFront:
    case TQRArrange::SendToBack: return 1;
    default: return 2;
    }
}

void QRArrangeSelection(const std::vector<TQRElement*>& S, TQRArrange Op)
{
    const int n = int(S.size());
    if (n < QRArrangeMinimum(Op)) return;
    // The element selected first is the model for alignment and does not move. Left and Top are
    // compared as stored, so elements on different bands are aligned by their offsets within their
    // own bands.
    TQRElement& f = *S.front();
    auto others = [&](auto Fn) {
        for (int i = 1; i < n; ++i) Fn(*S[size_t(i)]);
    };
    switch (Op) {
    case TQRArrange::AlLeft: others([&](TQRElement& e) { e.Left = f.Left; }); break;
    case TQRArrange::AlTop: others([&](TQRElement& e) { e.Top = f.Top; }); break;
    case TQRArrange::AlRight: others([&](TQRElement& e) { e.Left = f.Left + f.Width - e.Width; }); break;
    case TQRArrange::AlBottom: others([&](TQRElement& e) { e.Top = f.Top + f.Height - e.Height; }); break;
    case TQRArrange::HorCenter: {
        const int c = f.Left + Half(f.Width);
        others([&](TQRElement& e) { e.Left = c - Half(e.Width); });
        break;
    }
    case TQRArrange::VertCenter: {
        const int c = f.Top + Half(f.Height);
        others([&](TQRElement& e) { e.Top = c - Half(e.Height); });
        break;
    }
    case TQRArrange::HorSpace:
    case TQRArrange::VertSpace: {
        const bool hor = Op == TQRArrange::HorSpace;
        auto pos = [&](TQRElement& e) -> int& { return hor ? e.Left : e.Top; };
        const int a = pos(f);
        // Works in the order of selection, not of position, and only the elements between first
        // and last move. With four elements from 10 to 50 the whole-number step is 13, giving 23
        // and 36, and the last stays at 50.
        const int step = (pos(*S.back()) - a) / (n - 1);
        for (int i = 1; i <= n - 2; ++i) pos(*S[size_t(i)]) = a + step * i;
        break;
    }
    case TQRArrange::HorWindCenter:
    case TQRArrange::VertWindCenter: {
        const bool hor = Op == TQRArrange::HorWindCenter;
        TQRElement* p = f.Parent();
        if (!p || !IsPanel(*p)) return;
        std::vector<TQRElement*> group;
        // Takes the leading elements that share the first one's parent and stops at the first that
        // does not, even if later ones would match again.
        for (TQRElement* e : S) {
            if (e->Parent() != p) break;
            group.push_back(e);
        }
        int lo = INT_MAX, hi = INT_MIN;
        for (TQRElement* e : group) {
            lo = std::min(lo, hor ? e->Left : e->Top);
            hi = std::max(hi, hor ? e->Left + e->Width : e->Top + e->Height);
        }
        // One shift for the whole group keeps the distances inside it. On a panel 200 wide, a
        // group from 10 to 70 gets 100 - 30 - 10 = 60 and ends up at 70 to 130.
        const int shift = Half(hor ? p->Width : p->Height) - Half(hi - lo) - lo;
        for (TQRElement* e : group) (hor ? e->Left : e->Top) += shift;
        break;
    }
    case TQRArrange::BringToFront:
        for (TQRElement* e : S) e->BringToFront();
        break;
    case TQRArrange::SendToBack:
        for (TQRElement* e : S) e->SendToBack();
        break;
    }
}

// ---- rules of the controls

int QRZoomStep(int Zoom, int Delta)
{
    const int z = Zoom + Delta;
    // A step that would leave 1 to 300 is ignored, not cut to the limit: 295 plus 10 stays 295.
    return z >= 1 && z <= 300 ? z : Zoom;
}

void QRSetZoom(TQRForm& Form, int NewZoom)
{
    TQuickRep& rep = *Form.Report();
    if (NewZoom == rep.Zoom || NewZoom < 1 || NewZoom > 300) return;
    // Relative to the present zoom, because positions and sizes are stored in pixels already
    // scaled by it.
    const double k = double(NewZoom) / rep.Zoom;
    auto scale = [k](int& V) { V = int(std::lround(V * k)); };
    for (int i = 0; i < Form.ComponentCount(); ++i) {
        TQRElement* e = Form.Component(i);
        // The report is left out because QRArrangeDesignBands works out its size from the page and
        // the zoom.
        if (e == &rep) continue;
        scale(e->Left);
        scale(e->Top);
        scale(e->Width);
        scale(e->Height);
    }
    // Must be set before the bands are arranged, since the page and margin pixels are computed
    // from it.
    rep.Zoom = NewZoom;
    QRArrangeDesignBands(rep);
}

const QStringList& QRShapeNames()
{
    // The position in this list is the element's Shape number, as QRContentText looks the name up
    // by it; the order must not change on its own.
    static const QStringList names{QStringLiteral("Прямоугольник"), QStringLiteral("Круг"), QStringLiteral("Верт.Линия"),
                                   QStringLiteral("Гориз.Линия"), QStringLiteral("Линии Сверху и снизу"),
                                   QStringLiteral("Линии Справа и Слева"), QStringLiteral("Прямоуг. со скругл. концами")};
    return names;
}

const QStringList& QRBandTypeNames()
{
    static const QStringList names{
        QStringLiteral("Заголовок (Title)"), QStringLiteral("Верхник колонтитул (Pageheader)"),
        QStringLiteral("Детализация (Detail)"), QStringLiteral("Нижний колонтитул (PageFooter)"),
        QStringLiteral("Конец отчета (Summary)"), QStringLiteral("Заголовок группы (Groupheader)"),
        QStringLiteral("Конец группы (GroupFooter)"), QStringLiteral("Доп. детализация (SubDetail)"),
        QStringLiteral("Заголовок для детализации (ColumnHeader)"), QStringLiteral("Overlay"),
        QStringLiteral("Подчиненная (Child)")};
    return names;
}

const QStringList& QRSysDataNames()
{
    static const QStringList names{QStringLiteral("Время"), QStringLiteral("Дата"), QStringLiteral("Дата-Время"),
                                   QStringLiteral("Номер страницы"), QStringLiteral("Заголовок отчета"),
                                   QStringLiteral("Количество записей"), QStringLiteral("Номер записи")};
    return names;
}

// The group header type and the group kind go only together. A band that breaks this keeps its
// type and adds one message, while the rest of the selection is still changed; elements that are
// not bands are passed over silently.
QStringList QRApplyBandType(const std::vector<TQRElement*>& Selection, int BandType)
{
    QStringList errors;
    for (TQRElement* e : Selection) {
        if (!e->IsBand()) continue;
        const bool group = e->Kind() == TQRKind::Group;
        if (group && BandType != rbGroupHeader) {
            errors << QStringLiteral("Нельзя панели \"Группа\" присвоить другой тип!");
            continue;
        }
        if (!group && BandType == rbGroupHeader) {
            errors << QStringLiteral("Нельзя присвоить тип \"Группа\" панели не типа \"Группа\"!");
            continue;
        }
        e->BandType = BandType;
    }
    return errors;
}

// The counterpart of QRApplyContent, which writes the text back to the same place for each kind.
// Shapes are the exception: their name is shown here but a text applied to them is ignored. For
// memos, rich texts and pictures the text is a file path.
QString QRContentText(const TQRElement& E)
{
    switch (E.Kind()) {
    case TQRKind::DBText:
    case TQRKind::DBImage: return E.Field;
    case TQRKind::Expr: return E.Expression;
    case TQRKind::SysData: return E.Text;
    case TQRKind::Group: return E.Expression;
    case TQRKind::Memo:
    case TQRKind::RichText: return E.DopParam(QStringLiteral("LINES"));
    case TQRKind::Image: return E.DopParam(QStringLiteral("PICTURE"));
    case TQRKind::Shape:
    case TQRKind::ShapeAH: return QRShapeNames().value(E.Shape);
    case TQRKind::Barcode: return E.Value;
    default: return E.IsLabelFamily() ? E.Caption : QString();
    }
}

void QRApplyContent(const std::vector<TQRElement*>& Selection, const QString& Text)
{
    if (Selection.empty()) return;
    // The first element decides the kind, and elements of other kinds in the selection stay
    // untouched.
    const TQRKind kind = Selection.front()->Kind();
    for (TQRElement* e : Selection) {
        if (e->Kind() != kind) continue;
        switch (kind) {
        case TQRKind::DBText:
        case TQRKind::DBImage: e->Field = Text; break;
        case TQRKind::Expr:
        case TQRKind::Group: e->Expression = Text; break;
        case TQRKind::SysData: e->Text = Text; break;
        case TQRKind::Memo:
        case TQRKind::RichText: {
            e->SetDopParam(QStringLiteral("LINES"), Text);
            QFile f(Text);
            // The path is stored in any case, but Lines changes only when the file exists and
            // opens, so an unreadable path leaves the earlier text in place.
            if (!Text.isEmpty() && QFileInfo(Text).isFile() && f.open(QIODevice::ReadOnly))
                e->Lines = QString::fromLocal8Bit(f.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")));
            break;
        }
        case TQRKind::Image: {
            e->SetDopParam(QStringLiteral("PICTURE"), Text);
            QFile pf(Text);
            if (!Text.isEmpty() && QFileInfo(Text).isFile() && pf.open(QIODevice::ReadOnly)) QRLoadPicture(*e, pf.readAll());
            break;
        }
        case TQRKind::Barcode: e->Value = Text; break;
        case TQRKind::Shape:
        case TQRKind::ShapeAH: break;
        default:
            if (e->IsLabelFamily()) e->Caption = Text;
            break;
        }
    }
}

TQREditorEnables QREditorEnables(const std::vector<TQRElement*>& Selection)
{
    TQREditorEnables en;
    if (Selection.empty()) return en;
    // Starts with everything allowed and lets each selected element take permissions away, so a
    // control stays enabled only if it suits the whole selection. An empty selection has returned
    // before this and does not get these values.
    en.Any = en.Delete = en.Alignment = en.Font = en.Frame = en.Mask = en.Transparent = en.WordWrap = en.AutoSize =
        en.AutoStretch = en.Color = en.EditCaptionButton = en.DopParams = en.Caption = en.ImageCenter = en.BandType =
            en.SysData = en.ResetAfterPrint = en.ZOrder = en.Arrange = true;
    for (const TQRElement* e : Selection) {
        const TQRKind k = e->Kind();
        const bool label = e->IsLabelFamily(), rich = e->IsRichTextFamily(), band = e->IsBand();
        const bool image = k == TQRKind::Image, dbImage = k == TQRKind::DBImage, shape = e->IsShape();
        const bool barcode = k == TQRKind::Barcode;
        en.Delete &= QRAddedInEditor(*e);
        en.Alignment &= label || rich;
        en.Font &= label || rich || band || e->IsReport() || barcode;
        en.Frame &= e->IsPrintable() || IsPanel(*e);
        en.Mask &= k == TQRKind::DBText || k == TQRKind::Expr;
        en.Transparent &= e->IsPrintable();
        en.WordWrap &= label;
        en.AutoSize &= label || image;
        en.AutoStretch &= label || image || dbImage || rich;
        en.Color &= label || rich || band || barcode;
        en.EditCaptionButton &= !shape && !image;
        en.DopParams &= barcode || shape || image;
        en.Caption &= !shape;
        en.ImageCenter &= image || dbImage;
        en.BandType &= band;
        en.SysData &= k == TQRKind::SysData;
        en.ResetAfterPrint &= k == TQRKind::Expr;
        en.ZOrder &= !e->IsReport();
        en.Arrange &= !IsPanel(*e);
    }
    // Bands and the report have no content.
    if (IsPanel(*Selection.front()) && Selection.front()->Kind() != TQRKind::Group)
        en.Caption = en.EditCaptionButton = false;
    return en;
}

// Widens the selection by one level: a selected panel adds its children, and a printable element
// adds its siblings. Starting from nothing, the first call yields what lies directly on the
// report, and the next call with that result adds the contents of the bands.
std::vector<TQRElement*> QRSelectAll(TQuickRep& Report, const std::vector<TQRElement*>& Selection,
                                     bool ShowDisabled)
{
    std::vector<TQRElement*> s = Selection;
    if (s.empty()) s.push_back(&Report);
    auto fits = [&](const TQRElement* c) { return IsPanel(*c) || (c->IsPrintable() && (c->Enabled || ShowDisabled)); };
    auto add = [&](const TQRElement* Parent) {
        for (TQRElement* c : Parent->Children())
            if (fits(c) && std::find(s.begin(), s.end(), c) == s.end()) s.push_back(c);
    };
    // Runs down from the last element of the original selection, so elements appended by add are
    // not expanded themselves. The pointer is copied first because add may move the vector's
    // storage.
    for (int i = int(s.size()) - 1; i >= 0; --i) {
        TQRElement* e = s[size_t(i)];
        if (IsPanel(*e)) add(e);
        else if (e->IsPrintable() && e->Parent() && IsPanel(*e->Parent())) add(e->Parent());
    }
    // The report serves only as a starting point and is never part of the result.
    s.erase(std::remove(s.begin(), s.end(), &Report), s.end());
    return s;
}

// ---- the session

TQREditSession::TQREditSession(TRepoEdit& O) : Owner(O), Form(*O.MainWin()), Report(*O.MainWin()->Report())
{
    // The default way to delete; OnDeleteItemClick goes through this member and reports what it
    // throws.
    RemoveElement = [this](TQRElement* E) { Form.Remove(E); };
}

void TQREditSession::changed()
{
    if (OnChanged) OnChanged();
}

// Linear search, because m_selected must keep the order of selection: its first element is the
// model for arrangement, content and the enabled state.
bool TQREditSession::IsSelected(const TQRElement* E) const
{
    return std::find(m_selected.begin(), m_selected.end(), E) != m_selected.end();
}

void TQREditSession::Select(TQRElement* E)
{
    if (!E || IsSelected(E)) return;
    m_selected.push_back(E);
    changed();
}

void TQREditSession::Unselect(TQRElement* E)
{
    // A frame must not outlive the selection of its element, as ApplyFrames writes to whatever
    // m_frames still holds.
    m_frames.erase(E);
    m_selected.erase(std::remove(m_selected.begin(), m_selected.end(), E), m_selected.end());
    changed();
}

void TQREditSession::ClearSelection()
{
    m_selected.clear();
    m_frames.clear();
    changed();
}

void TQREditSession::SelectOnly(TQRElement* E)
{
    m_selected.clear();
    m_frames.clear();
    // Null is accepted and simply leaves the selection empty.
    if (E) m_selected.push_back(E);
    changed();
}

void TQREditSession::SetSelection(const std::vector<TQRElement*>& List)
{
    m_selected = List;
    m_frames.clear();
    changed();
}

namespace {

bool Holds(const QRect& R, QPoint P)
{
    // Right and bottom edges are outside: Left 10 with width 5 covers 10 to 14. Two elements side
    // by side therefore never both claim a point, and one of zero width claims none.
    return P.x() >= R.left() && P.x() < R.left() + R.width() && P.y() >= R.top() && P.y() < R.top() + R.height();
}

}  // namespace

// Handles come first, then the topmost visible child of the report, and if that is a band, the
// topmost child inside it. Bare report area gives null. Handle receives the handle's number only
// when a handle was hit and is -1 otherwise.
TQRElement* TQREditSession::ElementAt(QPoint P, int* Handle) const
{
    if (Handle) *Handle = -1;
    // Handles lie over everything.
    for (const THandle& h : Handles())
        if (Holds(h.Rect, P)) {
            if (Handle) *Handle = h.ID;
            return h.Element;
        }
    auto childAt = [&](const TQRElement& Parent, QPoint At) -> TQRElement* {
        const auto& c = Parent.Children();
        // Walks the children backwards, so among overlapping elements the last in the list wins.
        for (auto it = c.rbegin(); it != c.rend(); ++it)
            if (Visible(**it) && Holds(QRect((*it)->Left, (*it)->Top, (*it)->Width, (*it)->Height), At)) return *it;
        return nullptr;
    };
    TQRElement* e = childAt(Report, P);
    if (e && e->IsBand()) {
        if (TQRElement* inner = childAt(*e, P - QPoint(e->Left, e->Top))) return inner;
    }
    return e;
}

std::vector<TQREditSession::THandle> TQREditSession::Handles() const
{
    std::vector<THandle> out;
    // No handles while a move or resize is under way.
    if (m_style != fsNone) return out;
    const bool one = m_selected.size() == 1;
    for (TQRElement* e : m_selected) {
        const QRect r = QRReportRect(*e);
        for (int id = rlTopLeft; id <= rlLeft; ++id) {
            const auto t = TRectLabType(id);
            // With several elements selected only the corners are marked, since resizing works for
            // a single one.
            if (!one && t != rlTopLeft && t != rlTopRight && t != rlBottomRight && t != rlBottomLeft) continue;
            out.push_back({e, t, QRect(QRHandlePos(r, t), QSize(5, 5))});
        }
    }
    return out;
}

// Starting a drag takes a frame from each selected element's present place; frames that exist
// already are kept. fsNone throws the frames away without applying them, so ApplyFrames has to run
// before it.
void TQREditSession::SetFrameStyle(TFrameStyle Style)
{
    for (TQRElement* e : m_selected) {
        if (Style != fsNone && !m_frames.count(e)) {
            const QRect r = QRReportRect(*e);
            TSelectedFrame f;
            f.RESET(r.x(), r.y(), r.width(), r.height());
            m_frames[e] = f;
        }
    }
    if (Style == fsNone) m_frames.clear();
    m_style = Style;
}

QRect TQREditSession::Region() const
{
    // A region may be dragged in any direction, so the corners are put in order first. A click
    // without movement gives a region of one pixel.
    return QRect(QPoint(std::min(m_regionFirst.x(), m_regionLast.x()), std::min(m_regionFirst.y(), m_regionLast.y())),
                 QPoint(std::max(m_regionFirst.x(), m_regionLast.x()), std::max(m_regionFirst.y(), m_regionLast.y())));
}

void TQREditSession::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Mods, QPoint P)
{
    OldX = P.x();
    OldY = P.y();
    MousePos = P;
    int handle = -1;
    TQRElement* e = ElementAt(P, &handle);
    if (Button == Qt::RightButton) {
        DiscardWaiting();
        if (!e) {
            ClearSelection();
            return;
        }
        // A right click on a selected element keeps the whole selection, on another it replaces
        // the selection, and with Shift it adds to it.
        if (!(Mods & Qt::ShiftModifier) && !IsSelected(e)) ClearSelection();
        if (IsSelected(e)) return;
        Select(e);
        return;
    }
    if (Button != Qt::LeftButton) return;
    TQRElement* waiting = Waiting();
    // Ctrl starts a region anywhere, even over an element; without it a region starts on bare
    // report area, provided no element waits to be placed.
    if ((Mods & Qt::ControlModifier) || ((!e || e->IsReport()) && !waiting)) {
        m_region = true;
        m_regionFirst = m_regionLast = P;
        return;
    }
    if (waiting) {
        if (e && e->IsBand()) {
            waiting->SetParent(e);
            const QRect br = QRReportRect(*e);
            // Turns the click into band coordinates: with the band at 38,100 a click at 58,112
            // gives 20,12.
            waiting->Left = P.x() - br.x();
            waiting->Top = P.y() - br.y();
            // Must be cleared before CreateNewAPPENDOBJ, which discards the waiting element first
            // and would otherwise remove the one just placed.
            Owner.AppendOBJ = nullptr;
            if (Mods & Qt::ShiftModifier) {
                CreateNewAPPENDOBJ(waiting->ClassName());
                // The placed element stays unselected while the next one waits.
                ClearSelection();
            } else {
                SelectOnly(waiting);
            }
        } else {
            // A click that does not hit a band gives up the new element.
            DiscardWaiting();
        }
        changed();
        return;
    }
    // From here on e is neither null nor the report: those cases ended above as a region or with
    // the waiting element.
    if (Mods & Qt::ShiftModifier) {
        if (IsSelected(e)) {
            Unselect(e);
            // Keeps the check below from starting a move when the click has just taken the element
            // out of the selection.
            e = nullptr;
        } else {
            Select(e);
        }
    } else if (!IsSelected(e)) {
        SelectOnly(e);
    } else if (handle >= 0 && m_selected.size() == 1) {
        m_sizeHandle = handle;
        SetFrameStyle(fsSize);
    }
    // Resizing has set the style already, so this starts a move only for the other clicks. The
    // whole selection moves, not just the element under the pointer.
    if (e && m_style == fsNone && !m_selected.empty()) {
        m_sizeHandle = -1;
        SetFrameStyle(fsMove);
    }
}

void TQREditSession::MouseMove(Qt::MouseButtons Buttons, QPoint P)
{
    MousePos = P;
    if (!(Buttons & Qt::LeftButton)) return;
    if (m_region) {
        m_regionLast = P;
        return;
    }
    // The pointer is snapped, not the frame. Pressed at 12 and moved to 18, it snaps to 20, so the
    // frame shifts by 8 and OldX becomes 20; later steps are then multiples of 5.
    const int tx = QRSnapToGrid(P.x()), ty = QRSnapToGrid(P.y());
    if (P.x() == OldX && P.y() == OldY) return;
    const int dx = tx - OldX, dy = ty - OldY;
    if (dx == 0 && dy == 0) return;
    if (m_style == fsMove) {
        // Only the frames follow the mouse; the elements keep their place until MouseUp.
        for (auto& [e, f] : m_frames) f.Move(-dx, -dy);
        OldX += dx;
        OldY += dy;
    } else if (m_style == fsSize && m_sizeHandle >= 0 && m_selected.size() == 1) {
        for (auto& [e, f] : m_frames) QRSizeFrame(f, TRectLabType(m_sizeHandle), dx, dy);
        OldX += dx;
        OldY += dy;
    }
}

bool TQREditSession::MouseUp(Qt::MouseButton Button, QPoint P)
{
    MousePos = P;
    bool popup = false;
    if (Button == Qt::RightButton) {
        // Releasing the right button drops any frames unapplied, which cancels a drag in progress.
        // The true result marks this case for the caller.
        SetFrameStyle(fsNone);
        popup = true;
    } else if (Button == Qt::LeftButton) {
        if (m_region) {
            m_region = false;
            SelectComponents(Region());
        } else {
            // Has to come before SetFrameStyle, which clears the frames.
            ApplyFrames();
            SetFrameStyle(fsNone);
        }
    }
    m_sizeHandle = -1;
    changed();
    return popup;
}

void TQREditSession::ApplyFrames()
{
    for (auto& [e, f] : m_frames) {
        int l = f.Left, t = f.Top;
        // Frames are in report coordinates, so the parent band's corner is taken off again.
        // Children of the report need no conversion.
        if (e->Parent() && !e->Parent()->IsReport()) {
            const QRect pr = QRReportRect(*e->Parent());
            l -= pr.x();
            t -= pr.y();
        }
        e->Left = l;
        e->Top = t;
        e->Width = f.Right - f.Left;
        e->Height = f.Bottom - f.Top;
        // Restacking overrides the Left, Top and Width just written, so a dragged band returns to
        // its slot and only its new height lasts.
        if (e->IsBand()) QRArrangeDesignBands(Report);
    }
}

void TQREditSession::SelectComponents(const QRect& R)
{
    std::vector<TQRElement*> s;
    for (int i = 0; i < Form.ComponentCount(); ++i) {
        TQRElement* e = Form.Component(i);
        if (!e->IsPrintable() || !e->Parent() || !Visible(*e)) continue;
        const QRect b = QRReportRect(*e);
        // Touching is enough, the element need not lie inside. The edges count too: an element at
        // 10 with width 20 is still taken by a region that begins at 30.
        if (R.left() <= b.x() + b.width() && b.x() <= R.right() && R.top() <= b.y() + b.height() && b.y() <= R.bottom())
            s.push_back(e);
    }
    m_selected = s;
    m_frames.clear();
    m_style = fsNone;
    changed();
}

// True means the key was used. Arrows move by single pixels without the grid, and Delete and
// Escape are left to others when there is nothing to delete or no element is waiting.
bool TQREditSession::KeyPress(int Key, Qt::KeyboardModifiers Mods)
{
    int dx = 0, dy = 0;
    switch (Key) {
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    case Qt::Key_Delete:
        if (!CanDelete()) return false;
        OnDeleteItemClick();
        return true;
    case Qt::Key_Escape:
        if (!Waiting()) return false;
        DiscardWaiting();
        return true;
    default: return false;
    }
    if (m_selected.empty()) return false;
    if (Mods & Qt::ShiftModifier) {
        // Shift with an arrow resizes, and only a single element that is not the report.
        if (m_selected.size() != 1 || m_selected.front()->IsReport()) return false;
        TQRElement* e = m_selected.front();
        e->Width = std::max(1, e->Width + dx);
        e->Height = std::max(1, e->Height + dy);
    } else {
        for (TQRElement* e : m_selected)
            if (!IsPanel(*e)) {
                e->Left += dx;
                e->Top += dy;
            }
    }
    changed();
    return true;
}

void TQREditSession::CreateNewAPPENDOBJ(const QString& ClassName)
{
    // At most one element waits at a time. This runs before the class is known to exist, so an
    // unknown class also ends the earlier wait.
    DiscardWaiting();
    auto el = CreateQRElement(ClassName.toUpper());
    if (!el) return;
    el->Name = QRNewElementName(Form, el->ClassName());
    if (el->Kind() == TQRKind::Memo) {
        el->AutoSize = false;
        el->Width = 100;
        el->Height = 100;
    }
    if (el->Kind() == TQRKind::Band) el->BandType = rbSummary;
    // Bands go on the report at once and need no click to place them.
    if (el->IsBand()) {
        el->Height = std::max(el->Height, 40);
        // The form takes ownership here and el is empty afterwards, hence the returned pointer.
        TQRElement* b = Form.Add(std::move(el), &Report);
        QRLinkGroupFooter(Report, nullptr, b);
        QRArrangeDesignBands(Report);
        changed();
        return;
    }
    // Added without a parent: the form owns the element already, but ElementAt and
    // SelectComponents do not find it until MouseDown gives it a band.
    Owner.AppendOBJ = Form.Add(std::move(el), nullptr);
}

TQRElement* TQREditSession::Waiting() const { return Owner.AppendOBJ; }

void TQREditSession::DiscardWaiting()
{
    if (!Owner.AppendOBJ) return;
    Form.Remove(Owner.AppendOBJ);
    Owner.AppendOBJ = nullptr;
}

bool TQREditSession::EnabledChecked() const { return !m_selected.empty() && m_selected.front()->Enabled; }

bool TQREditSession::CanDelete() const
{
    if (m_selected.empty()) return false;
    // Stricter than OnDeleteItemClick: one element that was not added in the editor is enough to
    // refuse, whereas the click itself skips such elements and deletes the others.
    return std::all_of(m_selected.begin(), m_selected.end(), [](const TQRElement* e) { return QRAddedInEditor(*e); });
}

void TQREditSession::EnabledItemClick()
{
    // The first element decides for all, so a mixed selection becomes uniform.
    const bool on = !EnabledChecked();
    for (TQRElement* e : m_selected) e->Enabled = on;
    changed();
}

QStringList TQREditSession::OnDeleteItemClick()
{
    QStringList errors;
    // Goes backwards so that erasing does not shift the indexes still to come.
    for (int i = int(m_selected.size()) - 1; i >= 0; --i) {
        TQRElement* e = m_selected[size_t(i)];
        if (!QRAddedInEditor(*e)) continue;
        // Both references are dropped before the removal, so no pointer to a deleted element is
        // left behind. If the removal throws, the element stays unselected and the loop goes on
        // with the next.
        m_selected.erase(m_selected.begin() + i);
        m_frames.erase(e);
        try {
            RemoveElement(e);
        } catch (const std::exception& x) {
            errors << QStringLiteral("Не могу удалить объект!\r\rСообщение: ") + QString::fromUtf8(x.what());
        }
    }
    QRArrangeDesignBands(Report);
    changed();
    return errors;
}

// The list has three entries in every case, the pointer position, the zoom and the element under
// the pointer; the last is empty over bare report area. The element's position is shown relative
// to its parent.
QStringList TQREditSession::StatusTexts() const
{
    QStringList s;
    s << QStringLiteral("%1:%2").arg(MousePos.x()).arg(MousePos.y());
    s << QStringLiteral("  %1%").arg(Report.Zoom);
    TQRElement* e = ElementAt(MousePos);
    s << (e && !e->IsReport() ? QStringLiteral("  %1 : %2:%3").arg(QRElementHint(*e)).arg(e->Left).arg(e->Top) : QString());
    return s;
}

// Copies the look of a shape only; name, position and size of the target remain.
void QRCopyShapeProps(const TQRElement& From, TQRElement& To)
{
    To.Shape = From.Shape;
    To.BrushColor = From.BrushColor;
    To.BrushStyle = From.BrushStyle;
    To.PenColor = From.PenColor;
    To.PenMode = From.PenMode;
    To.PenStyle = From.PenStyle;
    To.PenWidth = From.PenWidth;
    To.RoundFactor = From.RoundFactor;
}

// Copies content and appearance together, so the target prints the same value; its name, position
// and size remain.
void QRCopyBarcodeProps(const TQRElement& From, TQRElement& To)
{
    To.Value = From.Value;
    To.SupplementalValue = From.SupplementalValue;
    To.BarcodeType = From.BarcodeType;
    To.Code128Subset = From.Code128Subset;
    To.Color = From.Color;
    To.BarColor = From.BarColor;
    To.Font = From.Font;
    To.BarToSpaceRatio = From.BarToSpaceRatio;
    To.BarWidth = From.BarWidth;
    To.AddCheckChar = From.AddCheckChar;
    To.NullsBefore = From.NullsBefore;
    To.ShowCode = From.ShowCode;
    To.ShowGuardChars = From.ShowGuardChars;
    To.TallGuardBars = From.TallGuardBars;
    To.BearerBars = From.BearerBars;
    To.CheckFormat = From.CheckFormat;
}

// Empty text counts as 0. On false Factor keeps its former value, because the result goes through
// v.
bool QRRoundFactorOfText(const QString& Text, double& Factor)
{
    const QString t = Text.trimmed();
    if (t.isEmpty()) {
        Factor = 0;
        return true;
    }
    // The program's decimal separator, or a point.
    double v = 0;
    // Where the program uses a comma, "0,5" passes the first attempt and "0.5" the second; both
    // give one half.
    if (!TryStrToFloat(t, v) && !TryStrToFloat(t, v, InvariantFormatSettings())) return false;
    Factor = v;
    return true;
}

// ---- the element list and the report properties

namespace {

QString ListKindText(const TQRElement& E)
{
    const QString dash = QStringLiteral(" - ");
    switch (E.Kind()) {
    case TQRKind::Label: return QStringLiteral("Текст") + dash + E.Caption;
    case TQRKind::DBText: return QStringLiteral("Поле") + dash + E.Caption;
    case TQRKind::Memo: return QStringLiteral("Текст, загр. из файла") + dash + E.Caption;
    case TQRKind::Image: return QStringLiteral("Рисунок, загр. из файла");
    case TQRKind::DBImage: return QStringLiteral("Рисунок - поле");
    case TQRKind::ShapeAH: return QStringLiteral("Вертикальная линия сверху донизу");
    case TQRKind::Shape: return QStringLiteral("Фигура");
    case TQRKind::Expr: return QStringLiteral("Сводные цифры") + dash + E.Caption;
    case TQRKind::SysData: return QStringLiteral("Системные цифры") + dash + E.Caption;
    case TQRKind::Group: return QStringLiteral("Панель для группировки");
    case TQRKind::Band: return QStringLiteral("Панель для вывода");
    case TQRKind::SubDetail: return QStringLiteral("Панель детализации");
    case TQRKind::RichText: return QStringLiteral("Rich-текст");
    default: return QString();
    }
}

std::vector<const TQRElement*> ListElements(const TQRForm& Form)
{
    std::vector<const TQRElement*> out;
    if (!Form.ReportOnForm()) out.push_back(Form.Report());
    for (int i = 0; i < Form.ComponentCount(); ++i) {
        const TQRElement* e = Form.Component(i);
        if (e->IsReport() || e->IsBand() || (e->IsPrintable() && e->Kind() != TQRKind::Other)) out.push_back(e);
    }
    return out;
}

int RoundHalfEven(double V) { return int(std::nearbyint(V)); }

}  // namespace

// The line format is also read back: QRElementOfListLine takes the name from what stands before
// the first " : ".
QStringList QRElementListLines(const TQRForm& Form)
{
    QStringList lines;
    for (const TQRElement* e : ListElements(Form))
        lines << QStringLiteral("%1 : %2    (x:%3,y:%4)").arg(e->Name, ListKindText(*e)).arg(e->Left).arg(e->Top);
    return lines;
}

TQRElement* QRElementOfListLine(const TQRForm& Form, const QStringList& Lines, int Index)
{
    if (Index <= 0 || Index >= Lines.size()) return nullptr;
    // Cuts at the first separator, so a caption that contains " : " itself does no harm: "A : B -
    // c : d" yields "A". The lookup goes by name, so the list must have been built after the last
    // renaming.
    const QString name = Lines[Index].section(QStringLiteral(" : "), 0, 0);
    return Form.FindComponent(name);
}

const QStringList& QRPaperEntries()
{
    // Entries 0 to 26 stand at their own paper code, A4 for instance at 9, and the last entry, 27,
    // is the custom size. QRPaperCodeOfEntry and QREntryOfPaperCode depend on this order.
    static const QStringList entries{
        QStringLiteral("По умолчанию"), QStringLiteral("Letter"), QStringLiteral("Letter Small"), QStringLiteral("Tabloid"),
        QStringLiteral("Ledger"), QStringLiteral("Legal"), QStringLiteral("Statement"), QStringLiteral("Executive"),
        QStringLiteral("A3"), QStringLiteral("A4"), QStringLiteral("A4Small"), QStringLiteral("A5"), QStringLiteral("B4"),
        QStringLiteral("B5"), QStringLiteral("Folio"), QStringLiteral("Quatro"), QStringLiteral("qr10x14"),
        QStringLiteral("qr11x17"), QStringLiteral("Note"), QStringLiteral("Env9"), QStringLiteral("Env10"),
        QStringLiteral("Env11"), QStringLiteral("Env12"), QStringLiteral("Env14"), QStringLiteral("CSheet"),
        QStringLiteral("DSheet"), QStringLiteral("ESheet"), QStringLiteral("Вручную")};
    return entries;
}

int QRPaperCodeOfEntry(int Entry) { return Entry == 27 ? gdi_compat::PaperCustom : Entry; }

int QREntryOfPaperCode(int Code)
{
    if (Code >= 0 && Code <= 26) return Code;
    // A code without an entry gives -1, which QRSaveCompProp takes as leaving the paper unchanged.
    return Code == gdi_compat::PaperCustom ? 27 : -1;
}

// Converts the stored millimetres to whole numbers in the report's units, each along its own axis.
// The numbers mean something only together with those units, so QRSaveCompProp needs them still in
// place.
TQRReportProps QRReadReportProps(const TQuickRep& R)
{
    using gdi_compat::Horizontal;
    using gdi_compat::Vertical;
    TQRReportProps p;
    p.OutputBin = R.OutputBin;
    p.Duplex = R.Duplex;
    p.Columns = R.Columns;
    p.ColumnSpace = RoundHalfEven(R.ToUnits(R.ColumnSpaceMm, Horizontal));
    p.Length = RoundHalfEven(R.ToUnits(R.LengthMm, Vertical));
    p.Width = RoundHalfEven(R.ToUnits(R.WidthMm, Horizontal));
    p.Top = RoundHalfEven(R.ToUnits(R.TopMarginMm, Vertical));
    p.Left = RoundHalfEven(R.ToUnits(R.LeftMarginMm, Horizontal));
    p.Right = RoundHalfEven(R.ToUnits(R.RightMarginMm, Horizontal));
    p.Bottom = RoundHalfEven(R.ToUnits(R.BottomMarginMm, Vertical));
    p.PaperEntry = QREntryOfPaperCode(R.PaperSize);
    p.Orientation = R.Orientation;
    p.PrintIfEmpty = R.PrintIfEmpty;
    p.Ruler = R.Ruler;
    p.FirstPageHeader = R.FirstPageHeader;
    p.LastPageFooter = R.LastPageFooter;
    p.Units = R.Units;
    return p;
}

void QRSaveCompProp(TQuickRep& R, const TQRReportProps& P)
{
    using gdi_compat::Horizontal;
    using gdi_compat::Vertical;
    R.PrintIfEmpty = P.PrintIfEmpty;
    R.FirstPageHeader = P.FirstPageHeader;
    R.LastPageFooter = P.LastPageFooter;
    R.TopMarginMm = R.FromUnits(P.Top, Vertical);
    R.LeftMarginMm = R.FromUnits(P.Left, Horizontal);
    R.RightMarginMm = R.FromUnits(P.Right, Horizontal);
    R.BottomMarginMm = R.FromUnits(P.Bottom, Vertical);
    // At least one column, whatever was entered.
    R.Columns = std::max(1, P.Columns);
    R.ColumnSpaceMm = R.FromUnits(P.ColumnSpace, Horizontal);
    // Comes before the test below, which looks at the paper size just chosen.
    if (P.PaperEntry >= 0) R.SetPaperSize(QRPaperCodeOfEntry(P.PaperEntry));
    // Length and width are the custom paper's; a named paper keeps its own.
    if (R.PaperSize == gdi_compat::PaperCustom || R.PaperSize == gdi_compat::PaperDefault) {
        R.LengthMm = R.FromUnits(P.Length, Vertical);
        R.WidthMm = R.FromUnits(P.Width, Horizontal);
    }
    R.Ruler = P.Ruler;
    R.Orientation = P.Orientation;
    // Set last: the lengths in P were made with the former units, and the FromUnits calls above
    // have to run while the report still has them.
    R.Units = P.Units;
}
