// The script classes of the invoice export: a script creates an exporter,
// sets the invoice and its properties and exports.
#include "exchange/NaklExportScript.h"

#include "core/Object.h"
#include "exchange/NaklExport.h"
#include "scripting/CoreModules.h"
#include "scripting/Script.h"
#include "scripting/ScriptImpl.h"

#include <QCoreApplication>
#include <memory>

namespace {
using CV = TfsClassVariable;
using H = TfsMethodHelper;

// Read at each Show or ShowModal call, so the hook may be set after the script classes are
// registered.
std::function<int(TNaklExporter&, bool)> g_show;

// What a script holds: the exporter; freeing it stores the settings.
class TNaklScriptObject : public TObject {
public:
    TNaklScriptObject(std::unique_ptr<TNaklExporter> E, QString Name) : Ex(std::move(E)), Name(std::move(Name)) {}
    // Settings are stored when the script object is freed, so property values a script assigned
    // are part of what StoreSettings sees. An exception leaving a destructor would end the
    // program, which is why a failed store is dropped here.
    ~TNaklScriptObject() override
    {
        try {
            Ex->StoreSettings();
        } catch (const std::exception&) {
        }
    }
    QString ClassName() const override { return Name; }
    std::unique_ptr<TNaklExporter> Ex;
    QString Name;
};

// Each property and method handler goes through this cast. A null object, or one of another class,
// raises the script engine's nil-object error instead of being dereferenced.
TNaklExporter& exporterOf(TObject* o)
{
    auto* s = dynamic_cast<TNaklScriptObject*>(o);
    if (!s) fs::NilObjectError();
    return *s->Ex;
}

// One getter serves both script classes. Names are compared with upper-case literals, so a new
// property needs an upper-case branch here, one in the setter, and a registration in addClass; an
// unknown name yields an empty Variant.
Variant naklExportScriptGetProperty(TObject* inst, CV*, const QString& n)
{
    TNaklExporter& e = exporterOf(inst);
    if (n == QLatin1String("NEEDCONNECT")) return Variant(e.NeedConnect);
    if (n == QLatin1String("USEZIP")) return Variant(e.UseZip);
    if (n == QLatin1String("ADDHEADER")) return Variant(e.AddHeader);
    if (n == QLatin1String("RESTORECURRCLIENTINI")) return Variant(e.RestoreCurrClientIni);
    if (n == QLatin1String("USENUMBERASFILENAME")) return Variant(e.UseNumberAsFilename);
    if (n == QLatin1String("OUTPUTVARIANT")) return Variant(e.OutputVariant());
    if (n == QLatin1String("OUTPUTTODIRECTORY")) return Variant(e.Dir);
    if (n == QLatin1String("OUTPUTMAILADDRESS")) return Variant(e.Address);
    if (n == QLatin1String("OUTPUTMAILTHEME")) return Variant(e.Theme);
    if (n == QLatin1String("OUTPUTMAILBODY")) return Variant(e.Body);
    if (n == QLatin1String("OUTPUTFILETYPE")) return Variant(e.FileType);
    if (n == QLatin1String("OUTPUTFILELANGUAGE")) return Variant(e.Language);
    if (n == QLatin1String("OUTPUTFILELANGUAGENAME")) return Variant(e.LanguageName());
    return Variant();
}

// Mirrors the getter. OutputVariant and OutputFileLanguageName go through the exporter's setters
// because they are no plain fields: the first maps to the three route flags, the second is
// searched for in the language list. An unknown name changes nothing.
void naklExportScriptSetProperty(TObject* inst, CV*, const QString& n, const Variant& v)
{
    TNaklExporter& e = exporterOf(inst);
    if (n == QLatin1String("NEEDCONNECT")) e.NeedConnect = v.ToBool();
    else if (n == QLatin1String("USEZIP")) e.UseZip = v.ToBool();
    else if (n == QLatin1String("ADDHEADER")) e.AddHeader = v.ToBool();
    else if (n == QLatin1String("RESTORECURRCLIENTINI")) e.RestoreCurrClientIni = v.ToBool();
    else if (n == QLatin1String("USENUMBERASFILENAME")) e.UseNumberAsFilename = v.ToBool();
    else if (n == QLatin1String("OUTPUTVARIANT")) e.SetOutputVariant(int(v.ToInt64()));
    else if (n == QLatin1String("OUTPUTTODIRECTORY")) e.Dir = v.ToString();
    else if (n == QLatin1String("OUTPUTMAILADDRESS")) e.Address = v.ToString();
    else if (n == QLatin1String("OUTPUTMAILTHEME")) e.Theme = v.ToString();
    else if (n == QLatin1String("OUTPUTMAILBODY")) e.Body = v.ToString();
    else if (n == QLatin1String("OUTPUTFILETYPE")) e.FileType = int(v.ToInt64());
    else if (n == QLatin1String("OUTPUTFILELANGUAGE")) e.Language = int(v.ToInt64());
    else if (n == QLatin1String("OUTPUTFILELANGUAGENAME")) e.SetLanguageName(v.ToString());
}

// Parameter indexes follow the declarations in kNaklExportScriptMethods: for SetCurrentInvoice, 0
// is pID and 1 is IsInputDoc. Procedures fall through to the empty Variant at the end, while
// functions return early.
Variant naklExportScriptCallMethod(TObject* inst, CV*, const QString& n, H& h)
{
    TNaklExporter& e = exporterOf(inst);
    if (n == QLatin1String("DOEXPORT")) e.DoExport();
    else if (n == QLatin1String("SETCURRENTINVOICE")) e.SetCurrentInvoice(h.GetVParam(0).ToInt64(), h.GetVParam(1).ToBool());
    else if (n == QLatin1String("MAKEFILES")) return Variant(e.MakeFiles());
    else if (n == QLatin1String("SENDMAIL")) e.SendMail(h.ParamStr(0));
    else if (n == QLatin1String("SHOW")) {
        if (g_show) g_show(e, false);
    } else if (n == QLatin1String("SHOWMODAL")) {
        // Lets pending window events be handled before the modal dialog takes over.
        QCoreApplication::processEvents();
        return Variant(g_show ? g_show(e, true) : 1);
    }
    // CheckEdits: the window refreshes its controls itself.
    return Variant();
}

// The engine learns names, parameters and result types from these texts; the handler above matches
// the names in upper case. A changed signature must be changed in both places.
const char* const kNaklExportScriptMethods[] = {"Procedure DoExport", "procedure CheckEdits",
                                "procedure SetCurrentInvoice(pID :integer; IsInputDoc :boolean)", "function MakeFiles: string",
                                "procedure SendMail(pattachfile: string)", "procedure Show", "function ShowModal :TModalResult"};

template <class E>
void addClass(TfsScript* s, const char* Name, bool Is1C)
{
    CV* c = s->AddClass(QString::fromLatin1(Name), QStringLiteral("TObject"));
    const QString name = QString::fromLatin1(Name);
    // Both script classes wrap the same C++ type, so the cast alone cannot tell them apart and the
    // stored name decides. An object created as TExportInvoiceTo1C is therefore not taken for a
    // TExportInvoiceToOrvanta.
    c->SetInstanceMatcher([name](TObject* o) {
        auto* x = dynamic_cast<TNaklScriptObject*>(o);
        return x && x->Name == name;
    });
    static const std::pair<const char*, const char*> common[] = {
        {"NeedConnect", "boolean"},        {"UseZip", "boolean"},           {"AddHeader", "boolean"},
        {"RestoreCurrClientIni", "boolean"}, {"OutputVariant", "integer"},  {"OutputToDirectory", "string"},
        {"OutputMailAddress", "string"},   {"OutputMailTheme", "string"},   {"OutputMailBody", "string"},
        {"OutputFileLanguage", "integer"}, {"OutputFileLanguageName", "string"},
    };
    for (const auto& p : common) c->AddProperty(QString::fromLatin1(p.first), QString::fromLatin1(p.second), naklExportScriptGetProperty, naklExportScriptSetProperty);
    // The shared handlers know both names, but a script sees only the one its class registers: the
    // file name option for 1C, the file type for the other packet.
    if (Is1C) c->AddProperty(QStringLiteral("UseNumberAsFilename"), QStringLiteral("boolean"), naklExportScriptGetProperty, naklExportScriptSetProperty);
    else c->AddProperty(QStringLiteral("OutputFileType"), QStringLiteral("integer"), naklExportScriptGetProperty, naklExportScriptSetProperty);
    // E is built with its default arguments, so it works on the program's own database and
    // settings. The raw pointer passes to the script, and the settings are stored only once that
    // object is deleted.
    c->AddConstructor(QStringLiteral("constructor Create"), [name](TObject*, CV*, const QString&, H&) -> Variant {
        return Variant::FromObject(new TNaklScriptObject(std::make_unique<E>(), name));
    });
    for (const char* m : kNaklExportScriptMethods) c->AddMethod(QString::fromLatin1(m), naklExportScriptCallMethod);
}

class TNaklExportScriptModule : public TfsRTTIModule {
public:
    // Runs for each script engine that creates the module, adding both classes to that engine.
    explicit TNaklExportScriptModule(TfsScript* s) : TfsRTTIModule(s)
    {
        addClass<TNaklOrvExporter>(s, "TExportInvoiceToOrvanta", false);
        addClass<TNakl1CExporter>(s, "TExportInvoiceTo1C", true);
    }
};
}  // namespace

void SetNaklExportShowHook(std::function<int(TNaklExporter&, bool)> Hook) { g_show = std::move(Hook); }

void RegisterNaklExportScripts() { fsRegisterModule<TNaklExportScriptModule>(QStringLiteral("Tcallmethodclass")); }
