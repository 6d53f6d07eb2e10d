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

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <atomic>
#include <cmath>
#include <mutex>

using namespace gdi_compat;

namespace {

const QString kEnterSeparator = QStringLiteral("<ENTERSEPARATOR>");
const QString kLogName = QStringLiteral("PrintedForms");

// ---- value kinds

QString BoolText(bool B) { return B ? QStringLiteral("1") : QStringLiteral("0"); }

bool ReadBoolText(const QString& V)
{
    const QString u = V.trimmed().toUpper();
    return !u.isEmpty() && u != u"0" && u != u"FALSE" && u != u"F" && u != u".F.";
}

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
    s.replace(u',', u'.');
    if (s.isEmpty()) return 0;
    for (QChar c : s)
        if (!(c.isDigit() || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E')) return 0;
    bool ok = false;
    const double d = s.toDouble(&ok);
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

int EnumValue(const QString& V, int Count) {
    const int i = ReadIntText(V);
    return i >= 0 && i < Count ? i : 0;
}

QString Joined(const QString& A, const QString& B)
{
    QString a = A;
    if (!a.isEmpty() && !a.endsWith(u'/') && !a.endsWith(u'\\')) a += u'/';
    return a + B;
}

// Whether a path lies inside a folder (both resolved).
bool InsideFolder(const QString& Path, const QString& Folder)
{
    if (Folder.trimmed().isEmpty()) return false;
    const QString f = QDir(QDir::fromNativeSeparators(Folder)).canonicalPath();
    const QFileInfo fi(Path);
    const QString p = fi.exists() ? fi.canonicalFilePath() : QDir::cleanPath(fi.absoluteFilePath());
    return !f.isEmpty() && (p.startsWith(f + u'/'));
}

std::mutex g_storageMutex;
bool g_qrIniRead = false;
std::atomic<int> g_previewStyle{0};

// ---- writing

struct TWriter {
    TLayoutIni& Ini;
    QString Section;
    void Str(const char* Key, const QString& V) const { Ini.Write(Section, QLatin1String(Key), V); }
    void Int(const char* Key, int V) const { Str(Key, QString::number(V)); }
    void Bool(const char* Key, bool V) const { Str(Key, BoolText(V)); }
    void Real(const char* Key, double V) const { Str(Key, RealText(V)); }
    void Text(const char* Key, const QString& V) const { Str(Key, TextToLayout(V)); }
    void Font(const TQRFont& F, bool Flags) const
    {
        Int("Font.Charset", F.Charset);
        Int("Font.Color", F.Color);
        Int("Font.Height", F.Height);
        Text("Font.Name", F.Name);
        Int("Font.Pitch", F.Pitch);
        Int("Font.Size", F.Size());
        if (Flags) FontFlags(F);
    }
    void FontFlags(const TQRFont& F) const
    {
        Bool("Font.Style.IsBold", F.Bold);
        Bool("Font.Style.IsItalic", F.Italic);
        Bool("Font.Style.IsUnderline", F.Underline);
        Bool("Font.Style.IsStrikeOut", F.StrikeOut);
    }
};

// ---- reading

struct TReader {
    const TLayoutIni& Ini;
    QString Section;
    // The value when present and not empty.
    bool Get(const char* Key, QString& V) const { return Ini.Read(Section, QLatin1String(Key), V) && !V.isEmpty(); }
    void Int(const char* Key, int& Out) const
    {
        QString v;
        if (Get(Key, v)) Out = ReadIntText(v);
    }
    void Enum(const char* Key, int& Out, int Count) const
    {
        QString v;
        if (Get(Key, v)) Out = EnumValue(v, Count);
    }
    void Bool(const char* Key, bool& Out) const
    {
        QString v;
        if (Get(Key, v)) Out = ReadBoolText(v);
    }
    void Real(const char* Key, double& Out) const
    {
        QString v;
        if (Get(Key, v)) Out = ReadRealText(v);
    }
    void Text(const char* Key, QString& Out) const
    {
        QString v;
        if (Get(Key, v)) Out = LayoutToText(v);
    }
    // Missing or empty means off.
    bool BoolOff(const char* Key) const
    {
        QString v;
        return Get(Key, v) && ReadBoolText(v);
    }
    void Font(TQRFont& F, bool RebuildStyle) const
    {
        Int("Font.Charset", F.Charset);
        Int("Font.Color", F.Color);
        Int("Font.Height", F.Height);
        Text("Font.Name", F.Name);
        Enum("Font.Pitch", F.Pitch, 3);
        QString v;
        if (Get("Font.Size", v)) F.SetSize(ReadIntText(v));
        if (RebuildStyle) {
            F.Bold = BoolOff("Font.Style.IsBold");
            F.Italic = BoolOff("Font.Style.IsItalic");
            F.Underline = BoolOff("Font.Style.IsUnderline");
            F.StrikeOut = BoolOff("Font.Style.IsStrikeOut");
        }
    }
    // Each flag present sets or clears its style; an absent one leaves it.
    void FontFlags(TQRFont& F) const
    {
        Bool("Font.Style.IsBold", F.Bold);
        Bool("Font.Style.IsItalic", F.Italic);
        Bool("Font.Style.IsUnderline", F.Underline);
        Bool("Font.Style.IsStrikeOut", F.StrikeOut);
    }
};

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
    static const QString allowed = QStringLiteral(" `~@#№;$%^&()-_+=,.");
    QString r = VariantName;
    for (QChar& c : r)
        if (!c.isLetterOrNumber() && !allowed.contains(c)) c = u'_';
    return r;
}

QString LayoutBareName(const QString& ReportName, const QString& VariantName)
{
    return ReportName + u'[' + SafeVariantName(VariantName) + u']' + QStringLiteral(".qrsa");
}

QString LayoutFolder()
{
    QString root = SharedDirValue().trimmed();
    if (root.isEmpty()) root = GetAppDataFolder();
    return Joined(QDir::fromNativeSeparators(root), QStringLiteral("RepoEdit/"));
}

QString LayoutFileName(const QString& ReportName, const QString& VariantName, bool IsDBFile, IDBFilesInterface* Files)
{
    const QString name = LayoutBareName(ReportName, VariantName);
    if (IsDBFile && Files) return QString::fromLatin1(LayoutCatalogueFolder()) + name;
    return LayoutFolder() + name;
}

void InitLayoutStorage()
{
    {
        std::lock_guard<std::mutex> lock(g_storageMutex);
        if (!g_qrIniRead) {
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
    QDir().mkpath(LayoutFolder());
}

int PreviewStyle() { return g_previewStyle; }
void SetPreviewStyle(int Style) { g_previewStyle = Style; }

// ---- the component's operations

void TRepoEdit::notice(const QString& Title, const QString& Message)
{
    if (OnNotice) OnNotice(Title, Message);
    else SaveToLog(kLogName, Title + QStringLiteral(": ") + Message);
}

void TRepoEdit::progress(int Percent) const
{
    if (m_wait) m_wait->SetProgressBarPosition(Percent);
    if (OnProgress) OnProgress(Percent);
}

bool TRepoEdit::isReportSection(const QString& Name, bool FirstSectionEmpty) const
{
    const QString u = Name.toUpper();
    return u == m_form->Report()->Name.toUpper() || u == u"REPORT" || u.startsWith(u"QUICKREP") || FirstSectionEmpty;
}

void TRepoEdit::writeElement(TLayoutIni& Ini, const QString& Section, const TQRElement& E) const
{
    const TWriter w{Ini, Section};
    if (!E.IsReport()) {
        w.Int("TOP", E.Top);
        w.Int("LEFT", E.Left);
        w.Int("WIDTH", E.Width);
        w.Int("HEIGHT", E.Height);
        w.Bool("ENABLED", E.Enabled);
    }
    w.Text("TYPE", E.ClassName().toUpper());
    QString parent;
    if (E.IsReport()) parent = m_form->ReportOnForm() ? m_form->FormName() : QString();
    else if (E.Parent()) parent = E.Parent()->Name;
    w.Text("PARENT", parent.toUpper());
    w.Int("BRUSH.COLOR", E.BrushColor);
    w.Int("BRUSH.STYLE", E.BrushStyle);
    w.Int("Frame.Color", E.Frame.Color);
    w.Bool("Frame.DrawBottom", E.Frame.DrawBottom);
    w.Bool("Frame.DrawLeft", E.Frame.DrawLeft);
    w.Bool("Frame.DrawTop", E.Frame.DrawTop);
    w.Bool("Frame.DrawRight", E.Frame.DrawRight);
    w.Int("Frame.Width", E.Frame.Width);
    w.Int("Frame.Style", E.Frame.Style);

    if (E.IsReport()) {
        w.Font(E.Font, true);
    } else if (E.IsBand()) {
        w.Font(E.Font, true);
        w.Int("Aligntobottom", E.AlignToBottom ? 1 : 0);
        w.Int("Color", E.Color);
        w.Bool("FORCENEWCOLUMN", E.ForceNewColumn);
        w.Bool("FORCENEWPAGE", E.ForceNewPage);
        w.Int("BANDTYPE", E.BandType);
        if (E.Kind() == TQRKind::Group) w.Text("EXPRESSION", E.Expression);
    } else if (E.IsLabelFamily()) {
        w.Int("Color", E.Color);
        w.Int("Alignment", E.Alignment);
        w.Bool("AutoSize", E.AutoSize);
        w.Bool("Stretch", E.Stretch);
        w.Font(E.Font, false);
        w.Bool("WordWrap", E.WordWrap);
        w.FontFlags(E.Font);
        switch (E.Kind()) {
        case TQRKind::Label:
            w.Bool("Transparent", E.Transparent);
            w.Text("CAPTION", E.Caption);
            break;
        case TQRKind::DBText:
            w.Bool("Transparent", E.Transparent);
            w.Text("MASK", E.Mask);
            w.Text("Field", E.Field);
            break;
        case TQRKind::Memo:
            w.Bool("Transparent", E.Transparent);
            w.Text("LINES", E.DopParam(QStringLiteral("LINES")));
            break;
        case TQRKind::Expr:
            w.Bool("Transparent", E.Transparent);
            w.Text("MASK", E.Mask);
            w.Text("EXPRESSION", E.Expression);
            w.Bool("RESETAFTERPRINT", E.ResetAfterPrint);
            break;
        case TQRKind::SysData:
            w.Bool("Transparent", E.Transparent);
            w.Text("TEXT", E.Text);
            w.Int("DATA", E.Data);
            break;
        default: break;
        }
    } else if (E.IsRichTextFamily()) {
        w.Font(E.Font, true);
        w.Int("Color", E.Color);
        w.Int("Alignment", E.Alignment);
        w.Bool("Stretch", E.Stretch);
        if (E.Kind() == TQRKind::RichText) w.Text("LINES", E.DopParam(QStringLiteral("LINES")));
    } else if (E.Kind() == TQRKind::Image) {
        w.Bool("Transparent", E.Transparent);
        w.Bool("Stretch", E.Stretch);
        w.Bool("AutoSize", E.AutoSize);
        w.Bool("CENTER", E.Center);
        w.Text("PICTURE", E.DopParam(QStringLiteral("PICTURE")));
    } else if (E.Kind() == TQRKind::DBImage) {
        w.Bool("Stretch", E.Stretch);
        w.Bool("CENTER", E.Center);
        w.Text("FIELD", E.Field);
    } else if (E.IsShape()) {
        w.Int("SHAPE", E.Shape);
        w.Int("PEN.COLOR", E.PenColor);
        w.Int("PEN.MODE", E.PenMode);
        w.Int("PEN.STYLE", E.PenStyle);
        w.Int("PEN.WIDTH", E.PenWidth);
        w.Real("ROUNDFACTOR", E.RoundFactor);
    } else if (E.Kind() == TQRKind::Barcode) {
        w.Bool("Transparent", E.Transparent);
        w.Font(E.Font, true);
        w.Int("Color", E.Color);
        w.Int("BARColor", E.BarColor);
        w.Int("BARCODETYPE", E.BarcodeType);
        w.Bool("ADDCHECKCHAR", E.AddCheckChar);
        w.Bool("BEARERBARS", E.BearerBars);
        w.Bool("SHOWCODE", E.ShowCode);
        w.Bool("SHOWGUARDCHARS", E.ShowGuardChars);
        w.Bool("TALLGUARDBARS", E.TallGuardBars);
        w.Real("BARTOSPACERATIO", E.BarToSpaceRatio);
        w.Real("BARWIDTH", E.BarWidth);
        w.Int("CODE128SUBSET", E.Code128Subset);
        w.Text("VALUE", E.Value);
        w.Text("SUPPLEMENTALVALUE", E.SupplementalValue);
        w.Bool("CHECKFORMAT", E.CheckFormat);
        w.Bool("NULLSBEFORE", E.NullsBefore);
    }
}

void TRepoEdit::WriteLayout(TLayoutIni& Ini) const
{
    TQuickRep* rep = m_form->Report();
    const TWriter w{Ini, rep->Name};
    w.Bool("ENABLED", Enabled);
    if (!Enabled) return;
    w.Int("ZOOM", rep->Zoom);
    w.Real("PAGE.BOTTOMMARGIN", rep->ToUnits(rep->BottomMarginMm, Vertical));
    w.Real("PAGE.LEFTMARGIN", rep->ToUnits(rep->LeftMarginMm, Horizontal));
    w.Real("PAGE.TOPMARGIN", rep->ToUnits(rep->TopMarginMm, Vertical));
    w.Real("PAGE.RIGHTMARGIN", rep->ToUnits(rep->RightMarginMm, Horizontal));
    w.Real("PAGE.COLUMNSPACE", rep->ToUnits(rep->ColumnSpaceMm, Horizontal));
    w.Real("PAGE.LENGTH", rep->ToUnits(rep->LengthMm, Vertical));
    w.Real("PAGE.WIDTH", rep->ToUnits(rep->WidthMm, Horizontal));
    w.Int("PAGE.ORIENTATION", rep->Orientation);
    w.Int("PAGE.PAPERSIZE", rep->PaperSize);
    w.Bool("PAGE.RULER", rep->Ruler);
    w.Int("PAGE.COLUMNS", rep->Columns);
    w.Int("PRINTERSETTINGS.OUTPUTBIN", rep->OutputBin);
    w.Bool("PRINTERSETTINGS.DUPLEX", rep->Duplex);
    w.Bool("PRINTIFEMPTY", rep->PrintIfEmpty);
    w.Bool("FIRSTPAGEHEADER", rep->FirstPageHeader);
    w.Bool("LASTPAGEFOOTER", rep->LastPageFooter);
    w.Bool("SNAPTOGRID", rep->SnapToGrid);
    w.Int("UNITS", rep->Units);

    // The report, then every component in component order (the report once
    // more when the form owns it: its keys are written again, unchanged).
    std::vector<const TQRElement*> list{rep};
    for (int i = 0; i < m_form->ComponentCount(); ++i) list.push_back(m_form->Component(i));
    for (size_t i = 0; i < list.size(); ++i) {
        const TQRElement* e = list[i];
        progress(int(i * 100 / list.size()));
        if (!e->IsReport() && !e->Parent() && e->Name.startsWith(QStringLiteral("New_"))) continue;
        writeElement(Ini, e->Name, *e);
    }
}

void TRepoEdit::loadFileContent(TQRElement& E, const QString& Key, const QString& Name)
{
    // The stored name stays with the element whatever is found.
    E.SetDopParam(Key, Name);
    const QString diskName = QDir::fromNativeSeparators(Name);
    QString path;
    QByteArray content;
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
        if (InsideFolder(p, LayoutFolder()) && QFileInfo(p).isFile()) {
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
        SaveToLog(kLogName, QStringLiteral("%1: файл %2 = %3 не найден или недоступен").arg(E.Name, Key, Name));
        return;
    }
    if (Key == u"PICTURE") {
        QImage img;
        if (readable && img.loadFromData(content)) E.Picture = img;
        return;
    }
    if (!readable) {
        notice(QStringLiteral("Ошибка в ") + E.ClassName(), QStringLiteral("Не могу открыть файл\rСообщение") + readError);
        return;
    }
    E.Lines = SplitLines(DecodeBomText(content));
}

void TRepoEdit::applyElement(const TLayoutIni& Ini, const QString& Section, TQRElement& E)
{
    const TReader r{Ini, Section};
    if (E.IsReport()) {
        auto& rep = static_cast<TQuickRep&>(E);
        r.Int("ZOOM", rep.Zoom);
        if (rep.Zoom <= 0) rep.Zoom = 100;
        // The units first: the page values are in the layout's units.
        r.Enum("UNITS", rep.Units, 5);
        auto page = [&](const char* Key, double& Mm, TAxis Axis) {
            QString v;
            if (r.Get(Key, v)) Mm = rep.FromUnits(ReadRealText(v), Axis);
        };
        page("PAGE.BOTTOMMARGIN", rep.BottomMarginMm, Vertical);
        page("PAGE.LEFTMARGIN", rep.LeftMarginMm, Horizontal);
        page("PAGE.RIGHTMARGIN", rep.RightMarginMm, Horizontal);
        page("PAGE.TOPMARGIN", rep.TopMarginMm, Vertical);
        page("PAGE.COLUMNSPACE", rep.ColumnSpaceMm, Horizontal);
        QString v;
        if (r.Get("PAGE.PAPERSIZE", v)) rep.SetPaperSize(EnumValue(v, PaperCustom + 1));
        if (rep.PaperSize == PaperCustom) {
            page("PAGE.LENGTH", rep.LengthMm, Vertical);
            page("PAGE.WIDTH", rep.WidthMm, Horizontal);
        }
        r.Enum("PAGE.ORIENTATION", rep.Orientation, 2);
        r.Bool("PAGE.RULER", rep.Ruler);
        r.Int("PAGE.COLUMNS", rep.Columns);
        r.Enum("PRINTERSETTINGS.OUTPUTBIN", rep.OutputBin, 14);
        r.Bool("PRINTERSETTINGS.DUPLEX", rep.Duplex);
        r.Bool("SNAPTOGRID", rep.SnapToGrid);
        r.Bool("PRINTIFEMPTY", rep.PrintIfEmpty);
        rep.FirstPageHeader = r.BoolOff("FIRSTPAGEHEADER");
        rep.LastPageFooter = r.BoolOff("LASTPAGEFOOTER");
    } else {
        r.Int("TOP", E.Top);
        r.Int("LEFT", E.Left);
        r.Int("WIDTH", E.Width);
        r.Int("HEIGHT", E.Height);
        r.Bool("ENABLED", E.Enabled);
    }
    if (E.IsPrintable()) {
        QString v;
        if (r.Get("NotFrontBack", v)) {
            const int nfb = ReadIntText(v);
            if (nfb == 1) E.BringToFront();
            else if (nfb == 2) E.SendToBack();
        }
    }
    r.Int("BRUSH.COLOR", E.BrushColor);
    r.Enum("BRUSH.STYLE", E.BrushStyle, 8);
    r.Int("Frame.Color", E.Frame.Color);
    r.Bool("Frame.DrawBottom", E.Frame.DrawBottom);
    r.Bool("Frame.DrawLeft", E.Frame.DrawLeft);
    r.Bool("Frame.DrawTop", E.Frame.DrawTop);
    r.Bool("Frame.DrawRight", E.Frame.DrawRight);
    r.Int("Frame.Width", E.Frame.Width);
    r.Enum("Frame.Style", E.Frame.Style, 9);

    if (E.IsReport()) {
        r.Font(E.Font, true);
    } else if (E.IsBand()) {
        r.Font(E.Font, true);
        QString v;
        if (r.Get("Aligntobottom", v)) E.AlignToBottom = ReadIntText(v) != 0;
        r.Int("Color", E.Color);
        r.Bool("FORCENEWCOLUMN", E.ForceNewColumn);
        r.Bool("FORCENEWPAGE", E.ForceNewPage);
        if (r.Get("BANDTYPE", v)) {
            E.BandType = EnumValue(v, rbChild + 1);
            if (E.Kind() == TQRKind::Band) {
                // The first group's footer follows the band's type.
                if (TQRElement* group = m_form->Report()->FirstGroup()) {
                    if (E.BandType == rbGroupFooter && group->FooterBand != &E) group->FooterBand = &E;
                    else if (group->FooterBand == &E && E.BandType != rbGroupFooter) group->FooterBand = nullptr;
                }
            }
        }
        if (E.Kind() == TQRKind::Group) r.Text("EXPRESSION", E.Expression);
    } else if (E.IsLabelFamily()) {
        r.Int("Color", E.Color);
        r.Enum("Alignment", E.Alignment, 3);
        r.Bool("AutoSize", E.AutoSize);
        r.Bool("Stretch", E.Stretch);
        r.Font(E.Font, false);
        r.Bool("WordWrap", E.WordWrap);
        r.FontFlags(E.Font);
        switch (E.Kind()) {
        case TQRKind::Label:
            r.Bool("Transparent", E.Transparent);
            r.Text("CAPTION", E.Caption);
            break;
        case TQRKind::DBText:
            r.Bool("Transparent", E.Transparent);
            r.Text("MASK", E.Mask);
            r.Text("FIELD", E.Field);
            break;
        case TQRKind::Memo: {
            r.Bool("Transparent", E.Transparent);
            QString v;
            if (r.Get("LINES", v)) loadFileContent(E, QStringLiteral("LINES"), LayoutToText(v));
            break;
        }
        case TQRKind::Expr:
            r.Bool("Transparent", E.Transparent);
            r.Text("MASK", E.Mask);
            r.Text("EXPRESSION", E.Expression);
            r.Bool("RESETAFTERPRINT", E.ResetAfterPrint);
            break;
        case TQRKind::SysData:
            r.Bool("Transparent", E.Transparent);
            r.Text("TEXT", E.Text);
            r.Enum("DATA", E.Data, 7);
            break;
        default: break;
        }
    } else if (E.IsRichTextFamily()) {
        r.Font(E.Font, true);
        r.Int("Color", E.Color);
        r.Enum("Alignment", E.Alignment, 3);
        r.Bool("Stretch", E.Stretch);
        QString v;
        if (E.Kind() == TQRKind::RichText && r.Get("LINES", v))
            loadFileContent(E, QStringLiteral("LINES"), LayoutToText(v));
    } else if (E.Kind() == TQRKind::Image) {
        r.Bool("Transparent", E.Transparent);
        r.Bool("Stretch", E.Stretch);
        r.Bool("AutoSize", E.AutoSize);
        r.Bool("CENTER", E.Center);
        QString v;
        if (r.Get("PICTURE", v)) loadFileContent(E, QStringLiteral("PICTURE"), LayoutToText(v));
    } else if (E.Kind() == TQRKind::DBImage) {
        r.Bool("Stretch", E.Stretch);
        r.Bool("CENTER", E.Center);
        r.Text("FIELD", E.Field);
    } else if (E.IsShape()) {
        r.Enum("SHAPE", E.Shape, 9);
        r.Int("PEN.COLOR", E.PenColor);
        r.Enum("PEN.MODE", E.PenMode, PenModeCount);
        r.Enum("PEN.STYLE", E.PenStyle, 9);
        r.Int("PEN.WIDTH", E.PenWidth);
        r.Real("ROUNDFACTOR", E.RoundFactor);
    } else if (E.Kind() == TQRKind::Barcode) {
        r.Bool("Transparent", E.Transparent);
        r.Font(E.Font, true);
        r.Int("Color", E.Color);
        r.Int("BARColor", E.BarColor);
        r.Enum("BARCODETYPE", E.BarcodeType, 10);
        r.Bool("ADDCHECKCHAR", E.AddCheckChar);
        r.Bool("BEARERBARS", E.BearerBars);
        r.Bool("SHOWCODE", E.ShowCode);
        r.Bool("SHOWGUARDCHARS", E.ShowGuardChars);
        r.Bool("TALLGUARDBARS", E.TallGuardBars);
        r.Real("BARTOSPACERATIO", E.BarToSpaceRatio);
        r.Real("BARWIDTH", E.BarWidth);
        r.Enum("CODE128SUBSET", E.Code128Subset, 3);
        r.Text("VALUE", E.Value);
        r.Text("SUPPLEMENTALVALUE", E.SupplementalValue);
        r.Bool("CHECKFORMAT", E.CheckFormat);
        r.Bool("NULLSBEFORE", E.NullsBefore);
    }
}

void TRepoEdit::ApplyLayout(const TLayoutIni& Ini)
{
    const auto& sections = Ini.Sections();
    if (sections.empty()) return;
    const bool firstEmpty = sections.front().Name.isEmpty();
    QStringList done;
    for (size_t i = 0; i < sections.size(); ++i) {
        progress(int(i * 100 / sections.size()));
        const QString& name = sections[i].Name;
        // Only the first section of a name counts.
        if (done.contains(name, Qt::CaseInsensitive)) continue;
        done << name;
        TQRElement* e = nullptr;
        if (isReportSection(name, firstEmpty)) e = m_form->Report();
        else e = m_form->FindComponent(name);
        if (!e) {
            QString type, parentName;
            Ini.Read(name, QStringLiteral("TYPE"), type);
            auto created = CreateQRElement(type.trimmed().toUpper());
            if (!created) continue;
            TQRElement* parent = nullptr;
            if (created->IsBand()) {
                parent = m_form->Report();
            } else {
                Ini.Read(name, QStringLiteral("PARENT"), parentName);
                parent = m_form->FindComponent(parentName);
                if (!parent || !parent->IsContainer()) continue;
            }
            created->Name = name;
            if (created->Kind() == TQRKind::DBText) created->DataSet = m_form->Report()->DataSet;
            e = m_form->Add(std::move(created), parent);
        }
        applyElement(Ini, name, *e);
    }
}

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
    if (AppendOBJ) {
        m_form->Remove(AppendOBJ);
        AppendOBJ = nullptr;
    }
    InitLayoutStorage();
    TLayoutIni ini;
    {
        TMyWait wait(QStringLiteral("Идет сохранение отчета"));
        wait.SetProgressBarMax(100);
        wait.ShowProgress();
        m_wait = &wait;
        const auto done = qScopeGuard([this] { m_wait = nullptr; });
        WriteLayout(ini);
    }
    const QByteArray packed = ini.Pack();
    const QString name = FileName();
    if (IsDBFile && Files) {
        Files->DBFileFromStream(name, packed, Now(), ptZLib);
        return;
    }
    QSaveFile f(name);
    if (!f.open(QIODevice::WriteOnly) || f.write(packed) != packed.size() || !f.commit())
        throw EFCreateError(QStringLiteral("Не удалось записать файл %1: %2").arg(name, f.errorString()));
}

void TRepoEdit::RestoreReport()
{
    if (DesignState) return;
    InitLayoutStorage();
    TQuickRep* rep = m_form->Report();
    rep->Left = 0;
    rep->Top = 0;
    rep->Enabled = true;
    const QString name = FileName();
    QByteArray stream;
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
    if (!have) return;
    TMyWait wait(QStringLiteral("Идет просмотр настроек данной формы"));
    wait.SetProgressBarMax(100);
    wait.ShowProgress();
    if (!Enabled) return;
    const TLayoutIni ini = UnpackLayout(stream);
    m_wait = &wait;
    const auto done = qScopeGuard([this] { m_wait = nullptr; });
    ApplyLayout(ini);
}
