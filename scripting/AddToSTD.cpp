// The standard-class additions: each member only where the class is known
// and has no member of that name (the string-list encodings always).
#include "scripting/AddToSTD.h"
#include "scripting/DataScriptModules.h"
#include "scripting/ProgramObjects.h"
#include "scripting/ScriptImpl.h"
#include "core/Encoding.h"
#include "core/FormatSettings.h"
#include "core/StringList.h"
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

namespace {

using H = TfsMethodHelper;
using CV = TfsClassVariable;

// The handlers below read the hooks at each call, so hooks installed after a script was prepared
// still take effect.
TScriptApplicationHooks& hooks()
{
    static TScriptApplicationHooks h;
    return h;
}

std::function<void(TfsScript*)>& visualPart()
{
    static std::function<void(TfsScript*)> part;
    return part;
}

// The application object scripts see as Application.
class TScriptApplication : public TObject {
public:
    QString ClassName() const override { return QStringLiteral("TApplication"); }
    // Set by the script's Terminate; nothing in this file clears it. As all scripts share the one
    // application object, each of them sees it.
    bool Terminated = false;
    bool UpdateFormatSettings = true;
};

// Created once and never deleted, so a script still holding the pointer while the program's
// statics are destroyed does not find it gone.
TScriptApplication* application()
{
    static TScriptApplication* app = new TScriptApplication();
    return app;
}

// Turns a nil instance, or one that is not a string list, into the nil-object error before any
// file is touched.
TStrings* stringsOf(TObject* o)
{
    auto* l = dynamic_cast<TStrings*>(o);
    if (!l) fs::NilObjectError();
    return l;
}

// Whether the class is known and lacks the member (names compare without case).
bool lacks(TfsScript* s, CV* cls, const QString& member)
{
    // A null class gives false, so callers can skip their own check: members of an unknown class
    // are simply not added.
    return cls && !s->Impl()->findMember(cls, member.toUpper());
}

QByteArray asciiBytes(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) out += c.unicode() < 128 ? char(c.unicode()) : '?';
    return out;
}

// QSaveFile writes to a temporary file and replaces the target only in commit, so a failed write
// leaves the former file as it was. The conditions run in this order, and the first failure
// raises.
void saveBytes(const QString& fileName, const QByteArray& bytes)
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, f.errorString()));
}

// An empty file gives empty bytes and no error; only a failed open raises.
QByteArray loadBytes(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    return f.readAll();
}

// One handler serves all eight file methods and tells them apart by the upper-case name. The
// prefix SAVETOFILE selects saving and any other name loads; in both halves the ASCII form is the
// final else, so a new encoding needs its own branch before it.
Variant stringsEncoding(TObject* inst, CV*, const QString& n, H& h)
{
    TStrings* l = stringsOf(inst);
    const QString file = h.ParamStr(0);
    if (n.startsWith(QLatin1String("SAVETOFILE"))) {
        // The list's text with CR LF breaks; UTF-8 and UTF-16 with their byte-order marks.
        const QString text = l->Text();
        QByteArray out;
        if (n == QLatin1String("SAVETOFILEUTF8")) out = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        else if (n == QLatin1String("SAVETOFILEUTF7")) out = EncodeUtf7(text);
        else if (n == QLatin1String("SAVETOFILEUNICODE")) {
            // Little-endian UTF-16: the mark FF FE, then the low byte of each unit before the high
            // one. For example, U+0416 is written as 16 04.
            out = QByteArray("\xFF\xFE");
            for (QChar c : text) {
                out += char(c.unicode() & 0xFF);
                out += char(c.unicode() >> 8);
            }
        } else out = asciiBytes(text);
        saveBytes(file, out);
        return Variant();
    }
    QByteArray data = loadBytes(file);
    QString text;
    if (n == QLatin1String("LOADFROMFILEUTF8")) {
        // The mark is optional on loading: it is cut off when present, so that it does not become
        // the first character of the list.
        if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
        text = QString::fromUtf8(data);
    } else if (n == QLatin1String("LOADFROMFILEUTF7")) {
        text = DecodeUtf7(data);
    } else if (n == QLatin1String("LOADFROMFILEUNICODE")) {
        if (data.startsWith("\xFF\xFE")) data.remove(0, 2);
        text.reserve(data.size() / 2);
        // Joins low and high byte, so 16 04 gives 0x0416. The bound i + 1 drops a single odd byte
        // at the end instead of reading past the data.
        for (int i = 0; i + 1 < data.size(); i += 2) text += QChar(char16_t(uchar(data[i]) | (uchar(data[i + 1]) << 8)));
    } else {
        text.reserve(data.size());
        // Each byte from 128 up becomes one question mark, so a two-byte UTF-8 letter loads as two
        // of them.
        for (char b : data) text += uchar(b) < 128 ? QChar(char16_t(b)) : QChar(u'?');
    }
    // Reached only after the file was read and decoded, so a file that cannot be opened leaves the
    // list unchanged.
    l->SetText(text);
    return Variant();
}

// Carries no state of its own: creating the module for a script engine is what adds the members.
class TCallMethodAddToSTD : public TfsRTTIModule {
public:
    explicit TCallMethodAddToSTD(TfsScript* s) : TfsRTTIModule(s) { AddToSTD(s); }
};

}  // namespace

void SetScriptApplicationHooks(TScriptApplicationHooks h) { hooks() = std::move(h); }
const TScriptApplicationHooks& ScriptApplicationHooks() { return hooks(); }
// Called at the end of AddToSTD, so it reaches only the script engines prepared after it was set.
void SetAddToSTDVisualPart(std::function<void(TfsScript*)> part) { visualPart() = std::move(part); }

// Classes come before the members that need them, and the optional visual part comes last, when
// everything else is registered. Most additions first check for the name, so what the engine
// already defines keeps its own behaviour.
void AddToSTD(TfsScript* s)
{
    // TObject.
    if (CV* o = s->FindClass(QStringLiteral("TObject"))) {
        CV* layer = s->AddClass(QStringLiteral("TObject"), QString());
        if (lacks(s, o, QStringLiteral("ToString")))
            layer->AddMethod(QStringLiteral("function ToString: string"), [](TObject* inst, CV* cls, const QString&, H&) -> Variant {
                // A call without an instance answers with the name of the class it was made on.
                return Variant(inst ? inst->ClassName() : cls->Name());
            });
        if (lacks(s, o, QStringLiteral("GetSelf")))
            layer->AddMethod(QStringLiteral("function GetSelf: TObject"), [](TObject* inst, CV*, const QString&, H&) -> Variant { return Variant::FromObject(inst); });
    }

    // TApplication and the Application object.
    if (!s->FindClass(QStringLiteral("TApplication"))) s->AddClass(QStringLiteral("TApplication"), QStringLiteral("TComponent"));
    // Looked up again because the class may have been there already or been added just above; from
    // here on app serves both cases.
    CV* app = s->FindClass(QStringLiteral("TApplication"));
    // Serves every property of the table below by its upper-case name. A hook that is not
    // installed gives a neutral answer: false, a nil form or 0.
    auto appGet = [](TObject* i, CV*, const QString& n) -> Variant {
        auto* a = dynamic_cast<TScriptApplication*>(i);
        if (!a) fs::NilObjectError();
        const TScriptApplicationHooks& k = hooks();
        if (n == QLatin1String("EXITWINONTERMINATE")) return Variant(k.ExitWinOnTerminate ? k.ExitWinOnTerminate() : false);
        if (n == QLatin1String("TERMINATED")) return Variant(a->Terminated);
        if (n == QLatin1String("MAINFORM")) return Variant::FromObject(ScriptObjectOf(k.MainForm ? k.MainForm() : nullptr));
        if (n == QLatin1String("MAINFORMHANDLE") || n == QLatin1String("HANDLE")) {
            QObject* f = k.MainForm ? k.MainForm() : nullptr;
            // The form's address cut to 31 bits, so the int is never negative: an address ending
            // in 80001234 gives 0x1234. Handle takes the other branch and is 0, as is
            // MainFormHandle without a form.
            return Variant(int(f && n == QLatin1String("MAINFORMHANDLE") ? quintptr(f) & 0x7FFFFFFF : 0));
        }
        // applicationFilePath needs an existing application object; without one the name is empty.
        if (n == QLatin1String("EXENAME")) return Variant(QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString());
        if (n == QLatin1String("UPDATEFORMATSETTINGS")) return Variant(a->UpdateFormatSettings);
        return Variant();
    };
    auto appSet = [](TObject* i, CV*, const QString& n, const Variant& v) {
        auto* a = dynamic_cast<TScriptApplication*>(i);
        if (!a) fs::NilObjectError();
        // A script only sets the flag: the program's own end of the run powers off.
        if (n == QLatin1String("EXITWINONTERMINATE")) {
            if (hooks().SetExitWinOnTerminate) hooks().SetExitWinOnTerminate(v.ToBool());
        } else if (n == QLatin1String("UPDATEFORMATSETTINGS")) a->UpdateFormatSettings = v.ToBool();
    };
    // One row per property. Rows that are not writable are registered with an empty setter, so
    // appSet needs branches for the writable names only.
    struct P {
        const char* name;
        const char* type;
        bool writable;
    };
    for (const P& p : {P{"ExitWinOnTerminate", "boolean", true}, P{"Terminated", "boolean", false}, P{"MainForm", "TForm", false},
                       P{"MainFormHandle", "integer", false}, P{"Handle", "integer", false}, P{"ExeName", "string", false},
                       P{"UpdateFormatSettings", "boolean", true}})
        if (lacks(s, app, QString::fromLatin1(p.name)))
            app->AddProperty(QString::fromLatin1(p.name), QString::fromLatin1(p.type), appGet, p.writable ? TfsSetValue(appSet) : TfsSetValue());
    auto appMethod = [](TObject* i, CV*, const QString& n, H&) -> Variant {
        auto* a = dynamic_cast<TScriptApplication*>(i);
        if (!a) fs::NilObjectError();
        if (n == QLatin1String("TERMINATE")) {
            // The flag is set before the hook runs, so anything the hook calls already sees
            // Terminated as true.
            a->Terminated = true;
            if (hooks().Terminate) hooks().Terminate();
        } else if (n == QLatin1String("PROCESSMESSAGES")) {
            // Handles the events waiting at this moment, so other program code may run inside this
            // call, before the script goes on.
            if (QCoreApplication::instance()) QCoreApplication::processEvents();
        }
        return Variant();
    };
    if (lacks(s, app, QStringLiteral("Terminate"))) app->AddMethod(QStringLiteral("procedure Terminate"), appMethod);
    if (lacks(s, app, QStringLiteral("ProcessMessages"))) app->AddMethod(QStringLiteral("procedure ProcessMessages"), appMethod);
    // An object of that name registered earlier stays. Otherwise every script engine gets the same
    // shared instance.
    if (!s->Find(QStringLiteral("Application"))) s->AddObject(QStringLiteral("Application"), application());

    // TDataSet and TField already have State, RecordCount, RecNo, FindField
    // and AsLargeInt; TLargeIntField is registered when missing.
    if (s->FindClass(QStringLiteral("TField")) && !s->FindClass(QStringLiteral("TLargeIntField")))
        s->AddClass(QStringLiteral("TLargeIntField"), QStringLiteral("TField"));

    // TStrings: the encodings are always added.
    if (s->FindClass(QStringLiteral("TStrings"))) {
        CV* st = s->AddClass(QStringLiteral("TStrings"), QString());
        // The handler recognises these methods by their names in upper case, so renaming one here
        // means changing its comparison in stringsEncoding as well.
        for (const char* d : {"procedure SaveToFileUTF8(const Filename :string)", "procedure SaveToFileUTF7(const Filename :string)",
                              "procedure SaveToFileUNICODE(const Filename :string)", "procedure SaveToFileASCII(const Filename :string)",
                              "procedure LoadFromFileUTF8(const Filename :string)", "procedure LoadFromFileUTF7(const Filename :string)",
                              "procedure LoadFromFileUNICODE(const Filename :string)", "procedure LoadFromFileASCII(const Filename :string)"})
            st->AddMethod(QString::fromUtf8(d), stringsEncoding);
    }

    // Global names, each only when the engine does not know it yet.
    if (!s->HasType(QStringLiteral("TDatasetState")))
        s->AddEnum(QStringLiteral("TDataSetState"), QStringLiteral("dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey,dsCalcFields, dsFilter, dsNewValue, "
                                                                   "dsOldValue, dsCurValue, dsBlockRead,dsInternalCalc, dsOpening"));
    // The constants below take the values in force at this moment. GetCurrencyString asks
    // FormatSettings at each call instead, so a later change of the currency text shows there and
    // not in CurrencyString.
    const TFormatSettings& fmt = FormatSettings();
    // Skips a name the engine already knows, whatever it stands for there.
    auto constant = [s](const char* name, const char* type, const Variant& v) {
        if (!s->Find(QString::fromLatin1(name))) s->AddConst(QString::fromLatin1(name), QString::fromLatin1(type), v);
    };
    constant("DecimalSeparator", "char", Variant(QString(fmt.DecimalSeparator)));
    constant("CurrencyString", "string", Variant(fmt.CurrencyString));
    constant("DateSeparator", "char", Variant(QString(fmt.DateSeparator)));
    constant("TimeSeparator", "char", Variant(QString(fmt.TimeSeparator)));
    constant("ThousandSeparator", "char", Variant(QString(fmt.ThousandSeparator)));
    if (!s->Find(QStringLiteral("GetCurrencyString")))
        s->AddMethod(QStringLiteral("function GetCurrencyString :string"),
                     [](TObject*, CV*, const QString&, H&) -> Variant { return Variant(FormatSettings().CurrencyString); },
                     QStringLiteral("Format /Kelmor"), QStringLiteral("Вернет значение отображения единицы изменений в форматах"));

    // Both helpers look up their class themselves and return quietly when it is missing, so they
    // need no check here.
    AddTableMembersToSTD(s);
    AddFrxReportMembersToSTD(s);
    if (visualPart()) visualPart()(s);
}

// Can also be called by itself; without a registered TTable it does nothing.
void AddTableMembersToSTD(TfsScript* s)
{
    CV* table = s->FindClass(QStringLiteral("TTable"));
    if (!table) return;
    // The cast goes from TObject across to the interface, so any script object implementing
    // IScriptTable will do. Nil or another object raises the nil-object error.
    auto scriptTable = [](TObject* i) -> IScriptTable& {
        auto* t = dynamic_cast<IScriptTable*>(i);
        if (!t) fs::NilObjectError();
        return *t;
    };
    if (lacks(s, table, QStringLiteral("TableLevel")))
        table->AddProperty(
            QStringLiteral("TableLevel"), QStringLiteral("integer"), [scriptTable](TObject* i, CV*, const QString&) -> Variant { return Variant(scriptTable(i).TableLevel()); },
            [scriptTable](TObject* i, CV*, const QString&, const Variant& v) { scriptTable(i).SetTableLevel(int(v.ToInt64())); });
    // The four range methods share one handler from outside; each is checked separately, so a
    // class that already has some of them gets just the rest.
    for (const char* name : {"SetRangeEnd", "SetRangeStart", "ApplyRange", "CancelRange"})
        if (lacks(s, table, QString::fromLatin1(name))) table->AddMethod(QStringLiteral("procedure ") + QString::fromLatin1(name), ClientDataSetScriptMethod);
    if (lacks(s, table, QStringLiteral("Refresh")))
        table->AddMethod(QStringLiteral("procedure Refresh"), [scriptTable](TObject* i, CV*, const QString&, H&) -> Variant {
            scriptTable(i).RefreshTable();
            return Variant();
        });
}

// Unlike the table members, these are added without asking whether the class already has them;
// only the class itself must be known.
void AddFrxReportMembersToSTD(TfsScript* s)
{
    if (!s->FindClass(QStringLiteral("TfrxReport"))) return;
    CV* report = s->AddClass(QStringLiteral("TfrxReport"), QString());
    auto frx = [](TObject* i) -> IScriptFrxReport& {
        auto* r = dynamic_cast<IScriptFrxReport*>(i);
        if (!r) fs::NilObjectError();
        return *r;
    };
    // The second argument separates the plain methods (false) from the enabled ones (true). Both
    // searches return at once, while the procedures fall through to the empty result.
    const TfsCallMethod method = [frx](TObject* i, CV*, const QString& n, H& h) -> Variant {
        IScriptFrxReport& r = frx(i);
        if (n == QLatin1String("FINDDATASET")) return Variant::FromObject(r.FindFrxDataset(h.ParamStr(0), false));
        if (n == QLatin1String("FINDENABLEDDATASET")) return Variant::FromObject(r.FindFrxDataset(h.ParamStr(0), true));
        if (n == QLatin1String("ADDDATASET")) r.AddFrxDataset(h.ParamObject(0), false);
        else if (n == QLatin1String("ADDENABLEDDATASET")) r.AddFrxDataset(h.ParamObject(0), true);
        else if (n.compare(QLatin1String("CLOSEREPORT"), Qt::CaseInsensitive) == 0) r.CloseReport();
        return Variant();
    };
    // The names declared here, in upper case, are what the handler compares; a declaration without
    // a branch there would do nothing and return an empty value.
    for (const char* d : {"function FindDataset(Name :string):tfrxdataset", "function FindEnabledDataset(Name :string):tfrxdataset",
                          "procedure AddDataset(Dataset :TfrxDataset)", "procedure AddEnabledDataset(Dataset :TfrxDataset)", "procedure CloseReport"})
        report->AddMethod(QString::fromLatin1(d), method);
}

// Makes the module available under its name; the members themselves are added when an instance is
// created for a script engine.
void RegisterAddToSTDModule() { fsRegisterModule<TCallMethodAddToSTD>(QStringLiteral("TCallMethodAddToSTD")); }
