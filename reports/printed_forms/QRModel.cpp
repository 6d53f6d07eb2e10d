/*
 * Holds the element tree of a printed form and the form that owns it. The form's component list
 * owns the elements, while parent and child links are plain pointers, so elements should enter and
 * leave through the form's Add and Remove, which keep both sides in step. The order of a child
 * list is also the stacking order, its end being the front. Elements are made from class names
 * through one table, and pictures are stored either as an image or as metafile data.
 */
#include "reports/printed_forms/QRModel.h"

#include "core/metafile/Metafile.h"

#include <algorithm>

QFont TQRFont::ToQFont() const
{
    QFont f(Name);
    // The sign of Height is dropped, so -13 and 13 both give 13 pixels. Zero becomes 1 because Qt
    // does not accept a pixel size of zero.
    f.setPixelSize(qMax(1, Height < 0 ? -Height : Height));
    f.setBold(Bold);
    f.setItalic(Italic);
    f.setUnderline(Underline);
    f.setStrikeOut(StrikeOut);
    if (Pitch == 2) f.setFixedPitch(true);
    return f;
}

bool TQRElement::IsBand() const
{
    return m_kind == TQRKind::Band || m_kind == TQRKind::Group || m_kind == TQRKind::SubDetail ||
           m_kind == TQRKind::ChildBand;
}

bool TQRElement::IsLabelFamily() const
{
    switch (m_kind) {
    case TQRKind::Label:
    case TQRKind::DBText:
    case TQRKind::Expr:
    case TQRKind::SysData:
    case TQRKind::Memo:
    case TQRKind::OtherLabel: return true;
    default: return false;
    }
}

// The old parent's list is cleared of this element before the new one gets it, so it is never
// listed twice. It joins at the end, in front of its siblings; setting the same parent again keeps
// its place. Null detaches it. Ownership is not touched.
void TQRElement::SetParent(TQRElement* NewParent)
{
    if (NewParent == m_parent) return;
    if (m_parent) {
        auto& c = m_parent->m_children;
        c.erase(std::remove(c.begin(), c.end(), this), c.end());
    }
    m_parent = NewParent;
    if (m_parent) m_parent->m_children.push_back(this);
}

void TQRElement::BringToFront()
{
    if (!m_parent) return;
    auto& c = m_parent->m_children;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
    c.push_back(this);
}

void TQRElement::SendToBack()
{
    if (!m_parent) return;
    auto& c = m_parent->m_children;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
    c.insert(c.begin(), this);
}

// The first match counts, without regard to case. A missing parameter and one with an empty value
// both give an empty string; HasDopParam tells them apart.
QString TQRElement::DopParam(const QString& ParamName) const
{
    for (const auto& p : DopParams)
        if (p.first.compare(ParamName, Qt::CaseInsensitive) == 0) return p.second;
    return QString();
}

bool TQRElement::HasDopParam(const QString& ParamName) const
{
    for (const auto& p : DopParams)
        if (p.first.compare(ParamName, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// An existing parameter keeps its position and the spelling of its name; only the value changes.
void TQRElement::SetDopParam(const QString& ParamName, const QString& Value)
{
    for (auto& p : DopParams)
        if (p.first.compare(ParamName, Qt::CaseInsensitive) == 0) {
            p.second = Value;
            return;
        }
    DopParams.emplace_back(ParamName, Value);
}

// ---- report

double TQuickRep::ToUnits(double Mm, gdi_compat::TAxis Axis) const
{
    return gdi_compat::MmToUnits(Mm, gdi_compat::TUnits(Units), Zoom, gdi_compat::AverageCharCell(Font.ToQFont()), Axis);
}

double TQuickRep::FromUnits(double Value, gdi_compat::TAxis Axis) const
{
    // Takes the same units, zoom and font cell as ToUnits; the two must stay alike or a value
    // would not survive the round trip.
    return gdi_compat::UnitsToMm(Value, gdi_compat::TUnits(Units), Zoom, gdi_compat::AverageCharCell(Font.ToQFont()),
                                 Axis);
}

void TQuickRep::SetPaperSize(int Code)
{
    PaperSize = Code;
    // The table holds tenths of a millimetre: 2100 becomes 210.0. For a code it does not know, the
    // code is stored but width and length stay as they were.
    if (const gdi_compat::TPaperInfo* p = gdi_compat::PaperInfo(Code)) {
        WidthMm = p->Width / 10.0;
        LengthMm = p->Length / 10.0;
    }
}

// Looks at direct children only, in stacking order, so BringToFront or SendToBack on a group can
// change the answer.
TQRElement* TQuickRep::FirstGroup() const
{
    for (TQRElement* c : Children())
        if (c->Kind() == TQRKind::Group) return c;
    return nullptr;
}

// ---- kinds

namespace {
struct TKindName {
    const char* ClassName;
    TQRKind Kind;
    // False keeps a class out of CreateQRElement, while CreateQRElementOfClass still makes it.
    bool Creatable;
};
const TKindName kKinds[] = {
    {"TQRGroup", TQRKind::Group, true},         {"TQRBand", TQRKind::Band, true},
    {"TQRLabel", TQRKind::Label, true},         {"TQRDBText", TQRKind::DBText, true},
    {"TQRExpr", TQRKind::Expr, true},           {"TQRSysData", TQRKind::SysData, true},
    {"TQRMemo", TQRKind::Memo, true},           {"TQRImage", TQRKind::Image, true},
    {"TQRDBImage", TQRKind::DBImage, true},     {"TQRShape", TQRKind::Shape, true},
    {"TQRShapeAH", TQRKind::ShapeAH, true},     {"TQRRichText", TQRKind::RichText, true},
    {"TREBarcode", TQRKind::Barcode, true},     {"TQuickRep", TQRKind::Report, false},
    {"TQRSubDetail", TQRKind::SubDetail, false}, {"TQRChildBand", TQRKind::ChildBand, false},
    {"TQRExprMemo", TQRKind::OtherLabel, false}, {"TQRDBRichText", TQRKind::OtherRichText, false},
};
}  // namespace

// The argument must already be in upper case: "TQRLABEL" is found, "TQRLabel" is not. Unknown and
// non-creatable classes give null.
std::unique_ptr<TQRElement> CreateQRElement(const QString& UpperClassName)
{
    for (const TKindName& k : kKinds)
        if (k.Creatable && UpperClassName == QString::fromLatin1(k.ClassName).toUpper())
            return CreateQRElementOfClass(QString::fromLatin1(k.ClassName));
    return nullptr;
}

// Never returns null: an unknown class becomes an element of kind Other that keeps the name as
// given. A known class gets the table's spelling, whatever the case of the argument.
std::unique_ptr<TQRElement> CreateQRElementOfClass(const QString& ClassName)
{
    for (const TKindName& k : kKinds)
        if (ClassName.compare(QLatin1String(k.ClassName), Qt::CaseInsensitive) == 0) {
            if (k.Kind == TQRKind::Report) return std::make_unique<TQuickRep>();
            auto e = std::make_unique<TQRElement>(k.Kind, QString::fromLatin1(k.ClassName));
            if (e->IsBand()) {
                e->Width = 718;
                e->Height = 40;
                if (k.Kind == TQRKind::Group) e->BandType = rbGroupHeader;
                if (k.Kind == TQRKind::SubDetail) e->BandType = rbSubDetail;
                if (k.Kind == TQRKind::ChildBand) e->BandType = rbChild;
            }
            if (e->IsLabelFamily()) e->WordWrap = true;
            if (k.Kind == TQRKind::ShapeAH) e->Shape = 2;
            if (k.Kind == TQRKind::Barcode) {
                e->Width = 150;
                e->Height = 50;
            }
            return e;
        }
    return std::make_unique<TQRElement>(TQRKind::Other, ClassName);
}

// ---- form

TQRForm::TQRForm(bool ReportOnForm, const QString& FormName) : m_reportOnForm(ReportOnForm), m_formName(FormName)
{
    // A report on the form is an ordinary component, the first in the list, and FindComponent can
    // find it. Otherwise it is held apart and loops over the components do not meet it. m_report
    // points to it in both cases.
    if (ReportOnForm) {
        auto r = std::make_unique<TQuickRep>();
        m_report = r.get();
        m_components.push_back(std::move(r));
    } else {
        m_ownReport = std::make_unique<TQuickRep>();
        m_report = m_ownReport.get();
    }
}

TQRForm::~TQRForm() = default;

TQRElement* TQRForm::FindComponent(const QString& Name) const
{
    // Without this check an empty name would match the first unnamed component.
    if (Name.isEmpty()) return nullptr;
    for (const auto& c : m_components)
        if (c->Name.compare(Name, Qt::CaseInsensitive) == 0) return c.get();
    return nullptr;
}

TQRElement* TQRForm::Add(std::unique_ptr<TQRElement> Element, TQRElement* Parent)
{
    // The pointer is taken before the move, which leaves Element empty.
    TQRElement* e = Element.get();
    m_components.push_back(std::move(Element));
    e->SetParent(Parent);
    return e;
}

// Children go first, from the back; each one detaches itself, which shortens the list until the
// loop ends. Null and the report itself are ignored.
void TQRForm::Remove(TQRElement* Element)
{
    if (!Element || Element == m_report) return;
    while (!Element->Children().empty()) Remove(Element->Children().back());
    Element->SetParent(nullptr);
    // References to the element as a footer band are cleared before it is destroyed, or they would
    // dangle. The report needs its own check below because it may not be in the component list.
    for (auto& c : m_components)
        if (c.get() && c->FooterBand == Element) c->FooterBand = nullptr;
    if (m_report->FooterBand == Element) m_report->FooterBand = nullptr;
    // This destroys the element, so the caller's pointer is invalid afterwards.
    m_components.erase(std::remove_if(m_components.begin(), m_components.end(),
                                      [&](const auto& p) { return p.get() == Element; }),
                       m_components.end());
}

bool QRLoadPicture(TQRElement& E, const QByteArray& Content, QString* Error)
{
    if (MetafileKindOf(Content) != TMetafileKind::None) {
        try {
            // Parsing comes before any change to E, so a damaged metafile leaves the old picture
            // in place. Such content is reported as an error and not tried as an image.
            const TMetafile m(Content);
            E.Picture = QImage();
            E.PictureMetafile = m.Data();
            return true;
        } catch (const EInvalidMetafile& e) {
            if (Error) *Error = e.Message();
            return false;
        }
    }
    QImage img;
    if (!img.loadFromData(Content)) {
        if (Error) *Error = QStringLiteral("Неизвестный формат картинки");
        return false;
    }
    // Setting one form of picture clears the other, so after a successful load only one of them is
    // filled.
    E.Picture = img;
    E.PictureMetafile.clear();
    return true;
}
