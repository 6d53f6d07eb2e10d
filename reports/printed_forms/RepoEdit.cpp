/*
 * Stores a printed form's layout as named sections of text keys, one section per element, and
 * applies such a layout to the form again. Tables of keys tie each key name to an element
 * property, and both directions walk the same tables, so a key added to a table is written and
 * read alike. Saving goes from WriteLayout through Pack to the file catalogue or a disk file;
 * restoring goes from the stored bytes through UnpackLayout to ApplyLayout, which sets elements
 * the form has and creates missing ones. InitLayoutStorage runs before either touches storage.
 * Both directions report progress through m_wait, which is set just for the walk.
 */
#include "reports/printed_forms/RepoEdit.h"

#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/FileUtils.h"
#include "core/IniFile.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/SettingsHooks.h"
#include "core/StringList.h"
#include "core/Variant.h"
#include "core/Wait.h"
#include "core/Zip.h"
#include "datamodule/FileCatalog.h"
#include "reports/printed_forms/QRModel.h"
#include "reports/printed_forms/QRPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <atomic>
#include <cmath>
#include <functional>
#include <iterator>
#include <mutex>

using namespace gdi_compat;

namespace {

// Stands for a CR LF pair inside a stored value, so that a text of several lines fits one key.
// TextToLayout puts it in and LayoutToText turns it back, in whatever letter case it is found.
const QString kEnterSeparator = QStringLiteral("<ENTERSEPARATOR>");
const QString kRepoEditLogName = QStringLiteral("PrintedForms");

// ---- value kinds

QString BoolText(bool B) { return B ? QStringLiteral("1") : QStringLiteral("0"); }

// Anything but an empty text, 0, FALSE, F and .F. reads as true: "2" and "yes" are true, " f " is
// trimmed and raised to "F" and is false.
bool ReadBoolText(const QString& V)
{
    const QString u = V.trimmed().toUpper();
    return !u.isEmpty() && u != u"0" && u != u"FALSE" && u != u"F" && u != u".F.";
}

// A text that is no integer gives 0 and no error, so a key with a damaged value sets its property
// to 0, whereas a missing key leaves the property alone.
int ReadIntText(const QString& V)
{
    int r = 0;
    return TryStrToInt(V.trimmed(), r) ? r : 0;
}

// Reals are written with the workstation's decimal separator; either "," or
// "." reads, so layouts move between workstations of other settings.
double ReadRealText(const QString& V)
{
    QString s = V.trimmed();
    // "1,5" becomes "1.5" and reads as 1.5. With a thousands separator, "1.234,5" becomes
    // "1.234.5", which is no number, and gives 0.
    s.replace(u',', u'.');
    if (s.isEmpty()) return 0;
    for (QChar c : s)
        if (!(c.isDigit() || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E')) return 0;
    bool ok = false;
    const double d = s.toDouble(&ok);
    // A value too large for a double, such as 1e999, ends as 0 here, so no infinity reaches the
    // page geometry.
    return ok && std::isfinite(d) ? d : 0;
}

QString RealText(double D) { return VarFloatToStr(D); }

QString TextToLayout(const QString& S)
{
    QString r = S;
    return r.replace(QStringLiteral("\r\n"), kEnterSeparator);
}

QString LayoutToText(const QString& S)
{
    QString r = S;
    return r.replace(kEnterSeparator, QStringLiteral("\r\n"), Qt::CaseInsensitive);
}

// Count is the number of values, not the highest one: with Count 3, "2" gives 2, while "3", "-1"
// and "abc" give 0.
int EnumValue(const QString& V, int Count) {
    const int i = ReadIntText(V);
    return i >= 0 && i < Count ? i : 0;
}

// An empty A gives B unchanged; adding the slash there would turn a relative name into one at the
// root.
QString Joined(const QString& A, const QString& B)
{
    QString a = A;
    if (!a.isEmpty() && !a.endsWith(u'/') && !a.endsWith(u'\\')) a += u'/';
    return a + B;
}

// Whether a path lies inside a folder (both resolved).
bool InsideFolder(const QString& Path, const QString& Folder)
{
    // A blank folder holds nothing. Without this test QDir would take the empty name for the
    // current directory and accept the files in it.
    if (Folder.trimmed().isEmpty()) return false;
    // canonicalPath is empty for a folder that does not exist, and the last line then answers
    // false.
    const QString f = QDir(QDir::fromNativeSeparators(Folder)).canonicalPath();
    const QFileInfo fi(Path);
    // An existing file is judged by its real place, with symbolic links followed, so a link inside
    // the folder that points elsewhere counts as outside. A path that does not exist can only have
    // its dots removed.
    const QString p = fi.exists() ? fi.canonicalFilePath() : QDir::cleanPath(fi.absoluteFilePath());
    // The slash keeps a neighbour with the same beginning out: "/data/forms2/a" does not lie in
    // "/data/forms". The folder itself does not count as inside either.
    return !f.isEmpty() && (p.startsWith(f + u'/'));
}

// The mutex guards g_qrIniRead and the one reading of qr.ini. The preview style is atomic because
// PreviewStyle and SetPreviewStyle use it without the lock.
std::mutex g_storageMutex;
bool g_qrIniRead = false;
std::atomic<int> g_previewStyle{0};

// ---- the keys of the element sections
//
// Each kind's keys are listed once, in writing order; the writer and the
// reader walk the same lists.

enum class TKeyKind {
    Int,        // integer or colour
    Enum,       // integer 0..Count-1; others read as 0
    Bool,       // "1"/"0"
    BoolAsInt,  // a Boolean written as the integers 1 or 0 and read as an integer
    Real,
    Text,
    FontSize,   // applied after Font.Height, so the size wins
    FontStyle,  // the style flags: see TStyleRule
    BandType,   // an enumeration that also links the group footer
    FileName,   // LINES, PICTURE: an additional parameter naming a file
};

// One row of the key tables. The accessor that matches Kind must be set, since WriteKey and
// ApplyKey call it without a test; FontSize and FileName have none, being handled by their own
// branches. Count matters for Enum and BandType. An accessor returns a reference, so one function
// serves for reading and for assigning.
struct TKey {
    const char* Name;
    TKeyKind Kind;
    int Count = 0;
    int& (*IntRef)(TQRElement&) = nullptr;
    bool& (*BoolRef)(TQRElement&) = nullptr;
    double& (*RealRef)(TQRElement&) = nullptr;
    QString& (*TextRef)(TQRElement&) = nullptr;
};

// M is pasted after "e.", so it may be a nested member such as Frame.Color. The accessors are told
// apart by position: the nullptr entries skip those before the one wanted, and the ones after it
// keep their null default.
#define ORV_KEY_INT(N, M) TKey{N, TKeyKind::Int, 0, [](TQRElement& e) -> int& { return e.M; }}
#define ORV_KEY_ENUM(N, M, C) TKey{N, TKeyKind::Enum, C, [](TQRElement& e) -> int& { return e.M; }}
#define ORV_KEY_BOOL(N, M) TKey{N, TKeyKind::Bool, 0, nullptr, [](TQRElement& e) -> bool& { return e.M; }}
#define ORV_KEY_STYLE(N, M) TKey{N, TKeyKind::FontStyle, 0, nullptr, [](TQRElement& e) -> bool& { return e.M; }}
#define ORV_KEY_REAL(N, M) TKey{N, TKeyKind::Real, 0, nullptr, nullptr, [](TQRElement& e) -> double& { return e.M; }}
#define ORV_KEY_TEXT(N, M) TKey{N, TKeyKind::Text, 0, nullptr, nullptr, nullptr, [](TQRElement& e) -> QString& { return e.M; }}

// Used for elements other than the report; RestoreReport puts the report itself at 0, 0.
const TKey kPosition[] = {ORV_KEY_INT("TOP", Top), ORV_KEY_INT("LEFT", Left), ORV_KEY_INT("WIDTH", Width),
                          ORV_KEY_INT("HEIGHT", Height), ORV_KEY_BOOL("ENABLED", Enabled)};
// Written and read for every element, whatever its kind, ahead of the keys that KindKeys picks.
const TKey kBrushFrame[] = {
    ORV_KEY_INT("BRUSH.COLOR", BrushColor),          ORV_KEY_ENUM("BRUSH.STYLE", BrushStyle, 8),
    ORV_KEY_INT("Frame.Color", Frame.Color),         ORV_KEY_BOOL("Frame.DrawBottom", Frame.DrawBottom),
    ORV_KEY_BOOL("Frame.DrawLeft", Frame.DrawLeft),  ORV_KEY_BOOL("Frame.DrawTop", Frame.DrawTop),
    ORV_KEY_BOOL("Frame.DrawRight", Frame.DrawRight), ORV_KEY_INT("Frame.Width", Frame.Width),
    ORV_KEY_ENUM("Frame.Style", Frame.Style, 9)};
const TKey kFont[] = {ORV_KEY_INT("Font.Charset", Font.Charset), ORV_KEY_INT("Font.Color", Font.Color),
                      ORV_KEY_INT("Font.Height", Font.Height),   ORV_KEY_TEXT("Font.Name", Font.Name),
                      ORV_KEY_ENUM("Font.Pitch", Font.Pitch, 3), TKey{"Font.Size", TKeyKind::FontSize}};
// Kept apart from kFont because labels have WordWrap between the two in writing order.
const TKey kFontStyle[] = {ORV_KEY_STYLE("Font.Style.IsBold", Font.Bold), ORV_KEY_STYLE("Font.Style.IsItalic", Font.Italic),
                           ORV_KEY_STYLE("Font.Style.IsUnderline", Font.Underline),
                           ORV_KEY_STYLE("Font.Style.IsStrikeOut", Font.StrikeOut)};
// Aligntobottom goes through the integer reader, so a text like "TRUE" gives off here, though it
// would be on for the Bool keys beside it. rbChild is the highest band type accepted; anything
// above it reads as 0.
const TKey kBand[] = {TKey{"Aligntobottom", TKeyKind::BoolAsInt, 0, nullptr, [](TQRElement& e) -> bool& { return e.AlignToBottom; }},
                      ORV_KEY_INT("Color", Color), ORV_KEY_BOOL("FORCENEWCOLUMN", ForceNewColumn),
                      ORV_KEY_BOOL("FORCENEWPAGE", ForceNewPage),
                      TKey{"BANDTYPE", TKeyKind::BandType, rbChild + 1, [](TQRElement& e) -> int& { return e.BandType; }}};
const TKey kGroup[] = {ORV_KEY_TEXT("EXPRESSION", Expression)};
const TKey kLabelHead[] = {ORV_KEY_INT("Color", Color), ORV_KEY_ENUM("Alignment", Alignment, 3),
                           ORV_KEY_BOOL("AutoSize", AutoSize), ORV_KEY_BOOL("Stretch", Stretch)};
const TKey kWordWrap[] = {ORV_KEY_BOOL("WordWrap", WordWrap)};
const TKey kLabel[] = {ORV_KEY_BOOL("Transparent", Transparent), ORV_KEY_TEXT("CAPTION", Caption)};
const TKey kDBText[] = {ORV_KEY_BOOL("Transparent", Transparent), ORV_KEY_TEXT("MASK", Mask), ORV_KEY_TEXT("Field", Field)};
// LINES holds the name of a file, not the memo's text; the text is read from that file when the
// layout is applied.
const TKey kMemo[] = {ORV_KEY_BOOL("Transparent", Transparent), TKey{"LINES", TKeyKind::FileName}};
const TKey kExpr[] = {ORV_KEY_BOOL("Transparent", Transparent), ORV_KEY_TEXT("MASK", Mask),
                      ORV_KEY_TEXT("EXPRESSION", Expression), ORV_KEY_BOOL("RESETAFTERPRINT", ResetAfterPrint)};
const TKey kSysData[] = {ORV_KEY_BOOL("Transparent", Transparent), ORV_KEY_TEXT("TEXT", Text), ORV_KEY_ENUM("DATA", Data, 7)};
const TKey kRichHead[] = {ORV_KEY_INT("Color", Color), ORV_KEY_ENUM("Alignment", Alignment, 3),
                          ORV_KEY_BOOL("Stretch", Stretch)};
const TKey kRichLines[] = {TKey{"LINES", TKeyKind::FileName}};
const TKey kImage[] = {ORV_KEY_BOOL("Transparent", Transparent), ORV_KEY_BOOL("Stretch", Stretch),
                       ORV_KEY_BOOL("AutoSize", AutoSize), ORV_KEY_BOOL("CENTER", Center),
                       TKey{"PICTURE", TKeyKind::FileName}};
const TKey kDBImage[] = {ORV_KEY_BOOL("Stretch", Stretch), ORV_KEY_BOOL("CENTER", Center), ORV_KEY_TEXT("FIELD", Field)};
const TKey kShape[] = {ORV_KEY_ENUM("SHAPE", Shape, 9),           ORV_KEY_INT("PEN.COLOR", PenColor),
                       ORV_KEY_ENUM("PEN.MODE", PenMode, PenModeCount), ORV_KEY_ENUM("PEN.STYLE", PenStyle, 9),
                       ORV_KEY_INT("PEN.WIDTH", PenWidth),        ORV_KEY_REAL("ROUNDFACTOR", RoundFactor)};
const TKey kTransparent[] = {ORV_KEY_BOOL("Transparent", Transparent)};
const TKey kBarcode[] = {
    ORV_KEY_INT("Color", Color),                       ORV_KEY_INT("BARColor", BarColor),
    ORV_KEY_ENUM("BARCODETYPE", BarcodeType, 10),      ORV_KEY_BOOL("ADDCHECKCHAR", AddCheckChar),
    ORV_KEY_BOOL("BEARERBARS", BearerBars),            ORV_KEY_BOOL("SHOWCODE", ShowCode),
    ORV_KEY_BOOL("SHOWGUARDCHARS", ShowGuardChars),    ORV_KEY_BOOL("TALLGUARDBARS", TallGuardBars),
    ORV_KEY_REAL("BARTOSPACERATIO", BarToSpaceRatio), ORV_KEY_REAL("BARWIDTH", BarWidth),
    ORV_KEY_ENUM("CODE128SUBSET", Code128Subset, 3),   ORV_KEY_TEXT("VALUE", Value),
    ORV_KEY_TEXT("SUPPLEMENTALVALUE", SupplementalValue), ORV_KEY_BOOL("CHECKFORMAT", CheckFormat),
    ORV_KEY_BOOL("NULLSBEFORE", NullsBefore)};

#undef ORV_KEY_INT
#undef ORV_KEY_ENUM
#undef ORV_KEY_BOOL
#undef ORV_KEY_STYLE
#undef ORV_KEY_REAL
#undef ORV_KEY_TEXT

using TKeyList = std::vector<const TKey*>;

// Keeps pointers into the constant tables, which live as long as the program, so the list stays
// valid after KindKeys returns.
void Append(TKeyList& L, const TKey* Begin, const TKey* End)
{
    for (const TKey* k = Begin; k != End; ++k) L.push_back(k);
}
#define ORV_APPEND(L, A) Append(L, std::begin(A), std::end(A))

// The keys of an element's kind after the brush and frame, in writing order.
TKeyList KindKeys(const TQRElement& E)
{
    TKeyList l;
    // The order of the keys within a branch is the order in the layout, and it also decides the
    // order of application: kFont has to keep Font.Height before Font.Size. An element that fits
    // no branch gets an empty list and is stored with its position, type, parent, brush and frame
    // alone.
    if (E.IsReport()) {
        ORV_APPEND(l, kFont);
        ORV_APPEND(l, kFontStyle);
    } else if (E.IsBand()) {
        ORV_APPEND(l, kFont);
        ORV_APPEND(l, kFontStyle);
        ORV_APPEND(l, kBand);
        // A group is a band with one key more, the expression it groups by.
        if (E.Kind() == TQRKind::Group) ORV_APPEND(l, kGroup);
    } else if (E.IsLabelFamily()) {
        ORV_APPEND(l, kLabelHead);
        ORV_APPEND(l, kFont);
        ORV_APPEND(l, kWordWrap);
        ORV_APPEND(l, kFontStyle);
        // Adds the keys special to the kind after those common to labels; a label kind without a
        // case here keeps just the common ones.
        switch (E.Kind()) {
        case TQRKind::Label: ORV_APPEND(l, kLabel); break;
        case TQRKind::DBText: ORV_APPEND(l, kDBText); break;
        case TQRKind::Memo: ORV_APPEND(l, kMemo); break;
        case TQRKind::Expr: ORV_APPEND(l, kExpr); break;
        case TQRKind::SysData: ORV_APPEND(l, kSysData); break;
        default: break;
        }
    } else if (E.IsRichTextFamily()) {
        ORV_APPEND(l, kFont);
        ORV_APPEND(l, kFontStyle);
        ORV_APPEND(l, kRichHead);
        if (E.Kind() == TQRKind::RichText) ORV_APPEND(l, kRichLines);
    } else if (E.Kind() == TQRKind::Image) {
        ORV_APPEND(l, kImage);
    } else if (E.Kind() == TQRKind::DBImage) {
        ORV_APPEND(l, kDBImage);
    } else if (E.IsShape()) {
        ORV_APPEND(l, kShape);
    } else if (E.Kind() == TQRKind::Barcode) {
        ORV_APPEND(l, kTransparent);
        ORV_APPEND(l, kFont);
        ORV_APPEND(l, kFontStyle);
        ORV_APPEND(l, kBarcode);
    }
    return l;
}
#undef ORV_APPEND

// Turns one property into text by the key's kind and stores it under the key's name. ApplyKey is
// its mirror: a new kind needs a case in both.
void WriteKey(TLayoutIni& Ini, const QString& Section, const TKey& K, const TQRElement& Element)
{
    TQRElement& e = const_cast<TQRElement&>(Element);  // the accessors serve both ways
    QString v;
    switch (K.Kind) {
    case TKeyKind::Int:
    case TKeyKind::Enum:
    case TKeyKind::BandType: v = QString::number(K.IntRef(e)); break;
    case TKeyKind::Bool:
    case TKeyKind::FontStyle: v = BoolText(K.BoolRef(e)); break;
    case TKeyKind::BoolAsInt: v = QString::number(K.BoolRef(e) ? 1 : 0); break;
    case TKeyKind::Real: v = RealText(K.RealRef(e)); break;
    // An empty text is written as an empty value, which the reader treats like a missing key, so
    // on restoring the element keeps the text it already has.
    case TKeyKind::Text: v = TextToLayout(K.TextRef(e)); break;
    case TKeyKind::FontSize: v = QString::number(e.Font.Size()); break;
    // The name that loadFileContent left with the element is written back, even when its file was
    // not found, so loading and saving a layout does not lose it.
    case TKeyKind::FileName: v = TextToLayout(e.DopParam(QLatin1String(K.Name))); break;
    }
    Ini.Write(Section, QLatin1String(K.Name), v);
}

// How the reader takes the font-style flags: each flag present sets or clears
// its style (the label family), or the style is rebuilt from the four flags
// with an absent one counting as off (every other kind).
enum class TStyleRule { PresentOnly, Rebuild };

// The value of a key when present and not empty.
bool ReadKey(const TLayoutIni& Ini, const QString& Section, const char* Key, QString& V)
{
    return Ini.Read(Section, QLatin1String(Key), V) && !V.isEmpty();
}

// Sets one property from its key. LoadFile is called for the keys that name a file, with the key's
// name, so that the callee can tell LINES from PICTURE. Report is needed for linking a group
// footer.
void ApplyKey(const TLayoutIni& Ini, const QString& Section, const TKey& K, TQRElement& E, TStyleRule Rule,
              TQuickRep* Report, const std::function<void(const QString& Key, const QString& Name)>& LoadFile)
{
    QString v;
    const bool have = ReadKey(Ini, Section, K.Name, v);
    // Has to come before the test for a missing key, because under Rebuild a missing flag means
    // off. If a section holds just Font.Style.IsBold=1, a band ends up bold with its other three
    // styles cleared, while a label turns bold and keeps, say, its italic.
    if (K.Kind == TKeyKind::FontStyle) {
        if (Rule == TStyleRule::Rebuild) K.BoolRef(E) = have && ReadBoolText(v);
        else if (have) K.BoolRef(E) = ReadBoolText(v);
        return;
    }
    if (!have) return;  // a missing or empty key leaves the property as it is
    switch (K.Kind) {
    case TKeyKind::Int: K.IntRef(E) = ReadIntText(v); break;
    case TKeyKind::Enum: K.IntRef(E) = EnumValue(v, K.Count); break;
    case TKeyKind::Bool: K.BoolRef(E) = ReadBoolText(v); break;
    case TKeyKind::BoolAsInt: K.BoolRef(E) = ReadIntText(v) != 0; break;
    case TKeyKind::Real: K.RealRef(E) = ReadRealText(v); break;
    case TKeyKind::Text: K.TextRef(E) = LayoutToText(v); break;
    case TKeyKind::FontSize: E.Font.SetSize(ReadIntText(v)); break;
    case TKeyKind::FileName: LoadFile(QLatin1String(K.Name), LayoutToText(v)); break;
    case TKeyKind::BandType:
        K.IntRef(E) = EnumValue(v, K.Count);
        // A band's type decides whether it is the first group's footer.
        if (E.Kind() == TQRKind::Band) {
            // A report without groups has nothing to link. Otherwise a band that becomes a group
            // footer takes the link from whichever band had it, and the linked band loses it when
            // its type changes; other bands leave the link alone.
            if (TQRElement* group = Report->FirstGroup()) {
                if (E.BandType == rbGroupFooter && group->FooterBand != &E) group->FooterBand = &E;
                else if (group->FooterBand == &E && E.BandType != rbGroupFooter) group->FooterBand = nullptr;
            }
        }
        break;
    case TKeyKind::FontStyle: break;
    }
}

QStringList SplitLines(const QString& Text)
{
    TStringList list;
    list.SetText(Text);
    return list.ToStringList();
}

}  // namespace

// ---- names and storage

QString SafeVariantName(const QString& VariantName)
{
    // Letters and digits of any script pass as well. Slashes, colons, quotes and square brackets
    // are not listed and become "_", which keeps the variant a single file name and leaves the
    // brackets to LayoutBareName: "A/B:1" gives "A_B_1".
    static const QString allowed = QStringLiteral(" `~@#№;$%^&()-_+=,.");
    QString r = VariantName;
    for (QChar& c : r)
        if (!c.isLetterOrNumber() && !allowed.contains(c)) c = u'_';
    return r;
}

// Report R with variant A/B gives R[A_B].qrsa, the same name in the catalogue and on disk.
QString LayoutBareName(const QString& ReportName, const QString& VariantName)
{
    return ReportName + u'[' + SafeVariantName(VariantName) + u']' + QStringLiteral(".qrsa");
}

// The shared folder comes first, and the program's data folder stands in when none is set. The
// result ends with a slash, so callers append a file name directly.
QString LayoutFolder()
{
    QString root = SharedDirValue().trimmed();
    if (root.isEmpty()) root = GetAppDataFolder();
    return Joined(QDir::fromNativeSeparators(root), QStringLiteral("RepoEdit/"));
}

// The catalogue needs both the flag and an interface to it; with the flag alone the disk folder is
// used. SaveReport and RestoreReport choose their store by the same pair, so the three tests have
// to change together.
QString LayoutFileName(const QString& ReportName, const QString& VariantName, bool IsDBFile, IDBFilesInterface* Files)
{
    const QString name = LayoutBareName(ReportName, VariantName);
    if (IsDBFile && Files) return QString::fromLatin1(LayoutCatalogueFolder()) + name;
    return LayoutFolder() + name;
}

// Reads the preview style from qr.ini once per process and makes sure the layout folder exists. A
// style set before the first call is replaced when qr.ini exists; one set later stays.
void InitLayoutStorage()
{
    {
        std::lock_guard<std::mutex> lock(g_storageMutex);
        if (!g_qrIniRead) {
            // Set before the reading, so a missing or failing qr.ini is not tried again with each
            // save and restore.
            g_qrIniRead = true;
            const QString qrIni = GetAppDataFolder() + QStringLiteral("qr.ini");
            if (QFileInfo::exists(qrIni)) {
                TMemIniFile ini(qrIni);
                TStringList lines;
                lines.LoadFromFile(qrIni);
                ini.SetStrings(lines);
                g_previewStyle = ini.ReadInteger(QStringLiteral("Preview"), QStringLiteral("PreviewStyle"), 0);
            }
        }
    }
    // Repeated on each call: the folder may have changed or been removed since, and mkpath
    // succeeds when it is already there.
    QDir().mkpath(LayoutFolder());
}

int PreviewStyle() { return g_previewStyle; }
void SetPreviewStyle(int Style) { g_previewStyle = Style; }

// ---- the component's operations

void TRepoEdit::notice(const QString& Title, const QString& Message)
{
    if (OnNotice) OnNotice(Title, Message);
    else SaveToLog(kRepoEditLogName, Title + QStringLiteral(": ") + Message);
}

// m_wait is null outside the walks of SaveReport and RestoreReport; the test lets WriteLayout and
// ApplyLayout run without a wait window.
void TRepoEdit::progress(int Percent) const
{
    if (m_wait) m_wait->SetProgressBarPosition(Percent);
    if (OnProgress) OnProgress(Percent);
}

// Besides the report's own name, REPORT and names beginning with QUICKREP are taken, so a layout
// made under another report name still finds its report. FirstSectionEmpty speaks of the layout,
// not of Name: when it is set, every name passes.
bool TRepoEdit::isReportSection(const QString& Name, bool FirstSectionEmpty) const
{
    const QString u = Name.toUpper();
    return u == m_form->Report()->Name.toUpper() || u == u"REPORT" || u.startsWith(u"QUICKREP") || FirstSectionEmpty;
}

// TYPE and PARENT are what ApplyLayout needs to create an element the form does not have; for an
// existing one they are not read.
void TRepoEdit::writeElement(TLayoutIni& Ini, const QString& Section, const TQRElement& E) const
{
    if (!E.IsReport())
        for (const TKey& k : kPosition) WriteKey(Ini, Section, k, E);
    QString parent;
    // The report has no parent element, so the form's name stands in when the report lies on the
    // form; otherwise the value is empty.
    if (E.IsReport()) parent = m_form->ReportOnForm() ? m_form->FormName() : QString();
    else if (E.Parent()) parent = E.Parent()->Name;
    Ini.Write(Section, QStringLiteral("TYPE"), TextToLayout(E.ClassName().toUpper()));
    Ini.Write(Section, QStringLiteral("PARENT"), TextToLayout(parent.toUpper()));
    for (const TKey& k : kBrushFrame) WriteKey(Ini, Section, k, E);
    for (const TKey* k : KindKeys(E)) WriteKey(Ini, Section, *k, E);
}

// Writes the page settings into the report's section first and then a section for each element.
// The page keys live here and in applyElement, not in the key tables, so a new one has to be added
// in both places.
void TRepoEdit::WriteLayout(TLayoutIni& Ini, bool Always) const
{
    TQuickRep* rep = m_form->Report();
    const QString sec = rep->Name;
    auto put = [&](const char* Key, const QString& V) { Ini.Write(sec, QLatin1String(Key), V); };
    // Lengths are kept in millimetres and written in the report's current units; the reader needs
    // the UNITS key below to turn them back.
    auto real = [&](const char* Key, double Mm, TAxis Axis) { put(Key, RealText(rep->ToUnits(Mm, Axis))); };
    put("ENABLED", BoolText(Enabled));
    // A disabled form stores nothing but its ENABLED key, unless the caller asks for the whole
    // layout.
    if (!Enabled && !Always) return;
    put("ZOOM", QString::number(rep->Zoom));
    real("PAGE.BOTTOMMARGIN", rep->BottomMarginMm, Vertical);
    real("PAGE.LEFTMARGIN", rep->LeftMarginMm, Horizontal);
    real("PAGE.TOPMARGIN", rep->TopMarginMm, Vertical);
    real("PAGE.RIGHTMARGIN", rep->RightMarginMm, Horizontal);
    real("PAGE.COLUMNSPACE", rep->ColumnSpaceMm, Horizontal);
    real("PAGE.LENGTH", rep->LengthMm, Vertical);
    real("PAGE.WIDTH", rep->WidthMm, Horizontal);
    put("PAGE.ORIENTATION", QString::number(rep->Orientation));
    put("PAGE.PAPERSIZE", QString::number(rep->PaperSize));
    put("PAGE.RULER", BoolText(rep->Ruler));
    put("PAGE.COLUMNS", QString::number(rep->Columns));
    put("PRINTERSETTINGS.OUTPUTBIN", QString::number(rep->OutputBin));
    put("PRINTERSETTINGS.DUPLEX", BoolText(rep->Duplex));
    put("PRINTIFEMPTY", BoolText(rep->PrintIfEmpty));
    put("FIRSTPAGEHEADER", BoolText(rep->FirstPageHeader));
    put("LASTPAGEFOOTER", BoolText(rep->LastPageFooter));
    put("SNAPTOGRID", BoolText(rep->SnapToGrid));
    put("UNITS", QString::number(rep->Units));

    // The report, then every component in component order (the report once
    // more when the form owns it: its keys are written again, unchanged).
    std::vector<const TQRElement*> list{rep};
    for (int i = 0; i < m_form->ComponentCount(); ++i) list.push_back(m_form->Component(i));
    for (size_t i = 0; i < list.size(); ++i) {
        const TQRElement* e = list[i];
        // Runs from 0 to below 100: with 8 entries, index 3 gives 37 and the last one 87. The list
        // holds at least the report, so the division is never by zero.
        progress(int(i * 100 / list.size()));
        // Such a component has not been placed on a band. Other parentless ones are written with
        // an empty PARENT.
        if (!e->IsReport() && !e->Parent() && e->Name.startsWith(QStringLiteral("New_"))) continue;
        writeElement(Ini, e->Name, *e);
    }
}

// Finds the file named by a LINES or PICTURE key and gives its content to the element. An absolute
// name is looked for on disk alone; a relative one in the layout folder first and then in the
// catalogue. When nothing is found, the element keeps the lines or picture it had.
void TRepoEdit::loadFileContent(TQRElement& E, const QString& Key, const QString& Name)
{
    // The stored name stays with the element whatever is found.
    E.SetDopParam(Key, Name);
    const QString diskName = QDir::fromNativeSeparators(Name);
    QString path;
    QByteArray content;
    // Two flags, because a file that exists but cannot be opened is not a missing one: the missing
    // file gets a log line, while an unreadable text file raises a notice with the system's
    // reason.
    bool found = false, readable = true;
    QString readError;
    auto readFile = [&](const QString& P) {
        QFile f(P);
        if (!f.open(QIODevice::ReadOnly)) {
            readable = false;
            readError = f.errorString();
        } else {
            content = f.readAll();
        }
        found = true;
        path = P;
    };
    if (IsAbsolutePath(Name)) {
        // Only files of the shared folder or the data folder are taken.
        if ((InsideFolder(diskName, SharedDirValue()) || InsideFolder(diskName, GetAppDataFolder())) &&
            QFileInfo(diskName).isFile())
            readFile(diskName);
    } else {
        const QString p = LayoutFolder() + diskName;
        // The joined path is resolved before the comparison, so "../a.txt" falls outside the
        // layout folder and is not read from disk.
        if (InsideFolder(p, LayoutFolder()) && QFileInfo(p).isFile()) {
            // Catalogue names are not resolved like disk paths, so a name containing ".." is
            // refused outright.
            readFile(p);
        } else if (Files && !Name.contains(QStringLiteral(".."))) {
            const QString dbName = QString::fromLatin1(LayoutCatalogueFolder()) + Name;
            if (Files->DBFileExists(dbName)) {
                Files->DBFileToStream(dbName, content);
                found = true;
                path = dbName;
            }
        }
    }
    if (!found) {
        SaveToLog(kRepoEditLogName, QStringLiteral("%1: файл %2 = %3 не найден или недоступен").arg(E.Name, Key, Name));
        return;
    }
    if (Key == u"PICTURE") {
        QString why;
        if (readable && !QRLoadPicture(E, content, &why))
            SaveToLog(kRepoEditLogName, QStringLiteral("%1: картинка %2 не прочитана: %3").arg(E.Name, Name, why));
        return;
    }
    if (!readable) {
        notice(QStringLiteral("Ошибка в ") + E.ClassName(), QStringLiteral("Не могу открыть файл\rСообщение") + readError);
        return;
    }
    E.Lines = SplitLines(DecodeBomText(content));
}

// Applies one section to an element: page settings or position first, then stacking, brush and
// frame, and the keys of its kind. Except where a missing key means off, properties without a key
// keep their present values, so a partial layout changes just what it names.
void TRepoEdit::applyElement(const TLayoutIni& Ini, const QString& Section, TQRElement& E)
{
    TQuickRep* rep = m_form->Report();
    const auto load = [&](const QString& Key, const QString& Name) { loadFileContent(E, Key, Name); };
    if (E.IsReport()) {
        auto has = [&](const char* Key, QString& V) { return ReadKey(Ini, Section, Key, V); };
        QString v;
        if (has("ZOOM", v)) rep->Zoom = ReadIntText(v);
        // Outside the condition above, so it also mends a zoom the report had before. A ZOOM of
        // "abc" reads as 0 and becomes 100.
        if (rep->Zoom <= 0) rep->Zoom = 100;
        // The units first: the page values are in the layout's units.
        if (has("UNITS", v)) rep->Units = EnumValue(v, 5);
        // Converts with the units in force at this moment. If the layout has no UNITS key, those
        // are the report's own.
        auto page = [&](const char* Key, double& Mm, TAxis Axis) {
            QString t;
            if (has(Key, t)) Mm = rep->FromUnits(ReadRealText(t), Axis);
        };
        page("PAGE.BOTTOMMARGIN", rep->BottomMarginMm, Vertical);
        page("PAGE.LEFTMARGIN", rep->LeftMarginMm, Horizontal);
        page("PAGE.RIGHTMARGIN", rep->RightMarginMm, Horizontal);
        page("PAGE.TOPMARGIN", rep->TopMarginMm, Vertical);
        page("PAGE.COLUMNSPACE", rep->ColumnSpaceMm, Horizontal);
        if (has("PAGE.PAPERSIZE", v)) rep->SetPaperSize(EnumValue(v, PaperCustom + 1));
        // Checked after the paper size has been applied, since the new size decides: the stored
        // length and width count for custom paper and are passed over for a standard one.
        if (rep->PaperSize == PaperCustom) {
            page("PAGE.LENGTH", rep->LengthMm, Vertical);
            page("PAGE.WIDTH", rep->WidthMm, Horizontal);
        }
        if (has("PAGE.ORIENTATION", v)) rep->Orientation = EnumValue(v, 2);
        if (has("PAGE.RULER", v)) rep->Ruler = ReadBoolText(v);
        if (has("PAGE.COLUMNS", v)) rep->Columns = ReadIntText(v);
        if (has("PRINTERSETTINGS.OUTPUTBIN", v)) rep->OutputBin = EnumValue(v, 14);
        if (has("PRINTERSETTINGS.DUPLEX", v)) rep->Duplex = ReadBoolText(v);
        if (has("SNAPTOGRID", v)) rep->SnapToGrid = ReadBoolText(v);
        if (has("PRINTIFEMPTY", v)) rep->PrintIfEmpty = ReadBoolText(v);
        // Missing or empty means off.
        rep->FirstPageHeader = has("FIRSTPAGEHEADER", v) && ReadBoolText(v);
        rep->LastPageFooter = has("LASTPAGEFOOTER", v) && ReadBoolText(v);
    } else {
        for (const TKey& k : kPosition) ApplyKey(Ini, Section, k, E, TStyleRule::Rebuild, rep, load);
    }
    QString nfb;
    // Read but not written by WriteLayout: 1 puts the element in front of the others, 2 behind
    // them, and other values leave its place.
    if (E.IsPrintable() && ReadKey(Ini, Section, "NotFrontBack", nfb)) {
        const int n = ReadIntText(nfb);
        if (n == 1) E.BringToFront();
        else if (n == 2) E.SendToBack();
    }
    for (const TKey& k : kBrushFrame) ApplyKey(Ini, Section, k, E, TStyleRule::Rebuild, rep, load);
    // The rule matters for font-style keys alone, which is why the position, brush and frame
    // tables above can pass Rebuild for labels too.
    const TStyleRule rule = E.IsLabelFamily() ? TStyleRule::PresentOnly : TStyleRule::Rebuild;
    for (const TKey* k : KindKeys(E)) ApplyKey(Ini, Section, *k, E, rule, rep, load);
}

// Walks the sections in stored order, finding or creating the element of each. Elements of the
// form that the layout does not mention stay as they are.
void TRepoEdit::ApplyLayout(const TLayoutIni& Ini)
{
    const auto& sections = Ini.Sections();
    // An empty layout changes nothing, and front() below needs at least one section.
    if (sections.empty()) return;
    const bool firstEmpty = sections.front().Name.isEmpty();
    QStringList done;
    for (size_t i = 0; i < sections.size(); ++i) {
        progress(int(i * 100 / sections.size()));
        const QString& name = sections[i].Name;
        // Only the first section of a name counts.
        if (done.contains(name, Qt::CaseInsensitive)) continue;
        // Noted before the element is found or created, so a section skipped for its type or
        // parent also shuts out later ones of the same name.
        done << name;
        TQRElement* e = nullptr;
        if (isReportSection(name, firstEmpty)) e = m_form->Report();
        else e = m_form->FindComponent(name);
        if (!e) {
            QString type, parentName;
            Ini.Read(name, QStringLiteral("TYPE"), type);
            auto created = CreateQRElement(type.trimmed().toUpper());
            // An unknown or missing TYPE skips the section, and the rest of the layout is still
            // applied.
            if (!created) continue;
            TQRElement* parent = nullptr;
            // A new band goes onto the report whatever its PARENT says.
            if (created->IsBand()) {
                parent = m_form->Report();
            } else {
                Ini.Read(name, QStringLiteral("PARENT"), parentName);
                parent = m_form->FindComponent(parentName);
                // The parent must exist by now, on the form or from an earlier section, and be
                // able to hold elements; otherwise the new element is dropped. A new band's
                // section therefore has to come before those of its new elements.
                if (!parent || !parent->IsContainer()) continue;
            }
            created->Name = name;
            // The layout has no key for a data set, so a new field text reads from the report's
            // own.
            if (created->Kind() == TQRKind::DBText) created->DataSet = m_form->Report()->DataSet;
            // The form takes ownership here and created is empty afterwards; e is the pointer to
            // go on with.
            e = m_form->Add(std::move(created), parent);
        }
        applyElement(Ini, name, *e);
    }
}

// Turns an unpacking error into ELayoutDamaged with the layout's name in the message. It is raised
// before ApplyLayout starts, so a damaged layout is not applied in part.
TLayoutIni TRepoEdit::UnpackLayout(const QByteArray& Stream) const
{
    TLayoutIni ini;
    try {
        ini.Unpack(Stream);
    } catch (const Exception& e) {
        throw ELayoutDamaged(QStringLiteral("Вариант печатной формы %1 поврежден: %2")
                                 .arg(LayoutBareName(ReportName, VariantName), e.Message()));
    }
    return ini;
}

void TRepoEdit::SaveReport()
{
    // The pending element is taken off the form first so that it does not get into the layout;
    // clearing the pointer keeps a second save from removing it again.
    if (AppendOBJ) {
        m_form->Remove(AppendOBJ);
        AppendOBJ = nullptr;
    }
    // A handler replaces the storing below entirely: no layout is written and no file touched
    // here.
    if (OnSave) {
        OnSave();
        return;
    }
    InitLayoutStorage();
    TLayoutIni ini;
    {
        TMyWait wait(QStringLiteral("Идет сохранение отчета"));
        wait.SetProgressBarMax(100);
        wait.ShowProgress();
        m_wait = &wait;
        // Runs on an exception too. Declared after wait, it is destroyed before it, so m_wait
        // never points at a window that is gone.
        const auto done = qScopeGuard([this] { m_wait = nullptr; });
        WriteLayout(ini);
    }
    const QByteArray packed = ini.Pack();
    const QString name = FileName();
    if (IsDBFile && Files) {
        Files->DBFileFromStream(name, packed, Now(), ptZLib);
        return;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed save leaves
    // the previous layout whole. A short write counts as a failure as well.
    QSaveFile f(name);
    if (!f.open(QIODevice::WriteOnly) || f.write(packed) != packed.size() || !f.commit())
        throw EFCreateError(QStringLiteral("Не удалось записать файл %1: %2").arg(name, f.errorString()));
}

// Brings the form to its stored layout. In design state nothing is touched, not even the position.
void TRepoEdit::RestoreReport()
{
    if (DesignState) return;
    InitLayoutStorage();
    TQuickRep* rep = m_form->Report();
    // Done before looking for a layout, so the report starts at the corner and enabled even when
    // none is stored.
    rep->Left = 0;
    rep->Top = 0;
    rep->Enabled = true;
    const QString name = FileName();
    QByteArray stream;
    // Tells a missing layout from an empty one: an empty stream still goes to UnpackLayout.
    bool have = false;
    if (IsDBFile && Files) {
        if (Files->DBFileExists(name)) {
            Files->DBFileToStream(name, stream);
            have = true;
        }
    } else if (QFileInfo(name).isFile()) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly))
            throw EFOpenError(QStringLiteral("Не удалось открыть файл %1: %2").arg(name, f.errorString()));
        stream = f.readAll();
        have = true;
    }
    // No stored layout is the normal case for an unchanged form: it keeps its built-in design and
    // no error is raised.
    if (!have) return;
    TMyWait wait(QStringLiteral("Идет просмотр настроек данной формы"));
    wait.SetProgressBarMax(100);
    wait.ShowProgress();
    // A disabled component leaves its stored layout unread, so damage in it does not show here.
    if (!Enabled) return;
    const TLayoutIni ini = UnpackLayout(stream);
    m_wait = &wait;
    // As in SaveReport, clears m_wait before the window is destroyed, also when ApplyLayout
    // throws.
    const auto done = qScopeGuard([this] { m_wait = nullptr; });
    ApplyLayout(ini);
}
