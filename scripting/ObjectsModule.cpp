// The objects module of scripts: Exception's help context, the wait window
// TMyWait, the client dataset TClientDataSet (with its field definitions),
// the section values of ini files, the data grid's script members and
// events, and the console process TJvCreateProcess over QProcess.
#include "scripting/DataScriptModules.h"
#include "scripting/ProgramObjects.h"
#include "scripting/ScriptImpl.h"
#include "scripting/SynapseModule.h"
#include "core/AnsiCodec.h"
#include "core/ChildProcess.h"
#include "core/ClientDataSet.h"
#include "core/IniFile.h"
#include "core/StringList.h"
#include "core/Wait.h"
#include <QHash>
#include <QProcess>
#include <csignal>
#include <unistd.h>

namespace {

using H = TfsMethodHelper;
using CV = TfsClassVariable;
using fs::ObjectAs;

// Returns a reference to the one stored pointer, so the same function serves to read it and, in
// SetObjectsScriptGuiPart, to assign it. It stays null until a graphical part is set, and the
// module's constructor tests it before calling.
void (*&visualPart())(TfsScript*)
{
    static void (*f)(TfsScript*) = nullptr;
    return f;
}

// ---- helpers

bool ArgBool(H& h, int i, bool def = false) { return i < h.Count() && !h.GetVParam(i).IsEmptyOrNull() ? h.GetVParam(i).ToBool() : def; }
// A missing, empty or null argument gives def. Text is parsed after trimming, and text that is no
// number gives 0 rather than def: with def 5, " 12 " reads as 12, "abc" as 0 and an omitted
// argument as 5.
int ArgInt(H& h, int i, int def = 0)
{
    if (i >= h.Count() || h.GetVParam(i).IsEmptyOrNull()) return def;
    bool ok = true;
    const Variant& v = h.GetVParam(i);
    if (v.Type() == VarType::String) {
        const int x = v.ToString().trimmed().toInt(&ok);
        return ok ? x : 0;
    }
    return int(v.ToInt64());
}
QString ArgStr(H& h, int i) { return i < h.Count() && !h.GetVParam(i).IsEmptyOrNull() ? h.ParamStr(i) : QString(); }

// A script's array of const as the values of a key.
std::vector<Variant> KeyValues(const Variant& v)
{
    // An array gives its items in their order and a single value gives a list of one, so FindKey,
    // FindNearest and SetRange can treat both alike. An unassigned value gives an empty list.
    std::vector<Variant> out;
    if (v.IsArray()) {
        for (const Variant& x : v.ArrayData()->items) out.push_back(x);
    } else if (!v.IsEmpty()) out.push_back(v);
    return out;
}

// ---- TMyWait

TMyWait* WaitOf(TObject* inst) { return qobject_cast<TMyWait*>(QObjectOfScript(inst)); }
// Used by the property accessors, where a wrong or nil object has to raise a script error. The
// methods go through WaitOf instead and quietly return Null in that case. The dereference below
// relies on NilObjectError not returning.
TMyWait& WaitRef(TObject* inst)
{
    TMyWait* w = WaitOf(inst);
    if (!w) fs::NilObjectError();
    return *w;
}

// Registers TMyWait with one handler each for construction, methods, property reads and property
// writes. Each handler gets the member's name in upper case and picks the branch by comparing it,
// so a new declaration also needs an upper-case branch in the matching handler.
void AddWaitClass(TfsScript* s)
{
    s->AddEnum(QStringLiteral("TWaitPosition"), QStringLiteral("wpDefault,wpCenter,wpEdge"));
    // Over the program objects, so that the wait's published properties stay reachable too.
    CV* c = s->AddClass(QStringLiteral("TMyWait"), QStringLiteral("TProgramObject"));
    // The script holds an object that stands for the Qt object, so the match is made on the
    // QObject behind it with qobject_cast and not on the script object's own type.
    c->SetInstanceMatcher([](TObject* o) { return WaitOf(o) != nullptr; });
    // Shared by both constructors. The defaults here repeat those of the declaration below and
    // must be kept equal to them: Create('Text') gives a wait that cannot be stopped, at position
    // 0 (wpDefault), with wait cursor and timer on and form type 0.
    auto create = [](TObject*, CV*, const QString&, H& h) -> Variant {
        auto* w = new TMyWait(ArgStr(h, 0), QObjectOfScript(h.ParamObject(1)), QObjectOfScript(h.ParamObject(2)), ArgBool(h, 3),
                              ArgBool(h, 4), tWaitPosition(ArgInt(h, 5)), ArgBool(h, 6, true), ArgBool(h, 7, true), ArgBool(h, 8),
                              ArgInt(h, 9));
        return Variant::FromObject(ScriptOwnedObject(w));
    };
    // %1 takes the type of the last parameter. Create and Create1 differ in nothing but that type,
    // Integer against smallint, and both read it through the same ArgInt call.
    const QString params = QStringLiteral(
        "(const MSG: string; aOwner :TComponent=nil; AParent :TWinControl=nil; pCanStop :boolean = false; "
        "pDisableControlsOnParent :boolean = false; WaitPos :tWaitPosition = wpDefault; pWaitCursor: boolean = true; "
        "pTimerActive :boolean = true; pActivateForm :boolean = false; pFormType: %1 = 0)");
    c->AddConstructor(QStringLiteral("constructor Create") + params.arg(QStringLiteral("Integer")), create);
    c->AddConstructor(QStringLiteral("constructor Create1") + params.arg(QStringLiteral("smallint")), create);
    auto method = [](TObject* inst, CV*, const QString& n, H& h) -> Variant {
        TMyWait* w = WaitOf(inst);
        // A call on something other than a wait window does nothing and returns Null, unlike
        // access to its properties, which raises.
        if (!w) return Variant::Null();
        if (n == QLatin1String("SETPROGRESSBOUNDS")) w->SetProgressBounds(ArgInt(h, 0), ArgInt(h, 1));
        else if (n == QLatin1String("HIDE")) w->HIDE();
        else if (n == QLatin1String("SHOW")) w->SHOW(ArgBool(h, 0));
        else if (n == QLatin1String("INCPROGRESS")) w->IncProgress();
        else if (n == QLatin1String("HIDEPROGRESS")) w->HideProgress();
        else if (n == QLatin1String("SHOWPROGRESS")) w->ShowProgress();
        else if (n == QLatin1String("SAVETEXT")) w->SaveText();
        else if (n == QLatin1String("RESTORETEXT")) w->RestoreText();
        else if (n == QLatin1String("CHECKSTOP")) return Variant(w->CheckStop());
        else if (n == QLatin1String("CHECKSTOPHINT")) return Variant(w->CheckStopHint());
        else if (n == QLatin1String("CHECKSTOPABORT")) w->CheckStopAbort();
        // The procedures end here. The two functions, CheckStop and CheckStopHint, have already
        // returned their Boolean above.
        return Variant::Null();
    };
    for (const char* decl : {"procedure SetProgressBounds(MinValue: integer; MaxValue: integer)", "procedure HIDE",
                             "procedure SHOW(pActivate :boolean = false)", "procedure IncProgress", "procedure HIDEProgress",
                             "procedure SHOWProgress", "procedure SaveText", "procedure RestoreText", "function CheckStop: boolean",
                             "function CheckStopHint: boolean", "procedure CheckStopAbort"})
        c->AddMethod(QString::fromLatin1(decl), method);
    // StopKey is the fallback and has no test of its own, so a property added to the table below
    // without a branch here would read as StopKey.
    auto get = [](TObject* inst, CV*, const QString& n) -> Variant {
        const TMyWait& w = WaitRef(inst);
        if (n == QLatin1String("PROGRESSBARPOS")) return Variant(w.ProgressBarPos());
        if (n == QLatin1String("PROGRESSBARMAX")) return Variant(w.ProgressBarMax());
        if (n == QLatin1String("PROGRESSBARMIN")) return Variant(w.ProgressBarMin());
        if (n == QLatin1String("TEXT")) return Variant(w.Text());
        if (n == QLatin1String("ADVANCEDTEXT")) return Variant(w.AdvancedText());
        if (n == QLatin1String("VISIBLEPROGRESS")) return Variant(w.VisibleProgress());
        if (n == QLatin1String("CANSTOP")) return Variant(w.CanStop());
        if (n == QLatin1String("STOPPED")) return Variant(w.Stopped());
        if (n == QLatin1String("DISABLECONTROLSONPARENT")) return Variant(w.DisableControlsOnParent());
        if (n == QLatin1String("TIMERACTIVE")) return Variant(w.TimerActive());
        if (n == QLatin1String("WAITPOSITION")) return Variant(int(w.WaitPosition()));
        return Variant(w.StopKey());
    };
    // Mirrors the reader, again with StopKey as the untested last case. Its value is cut to the 16
    // bits of the declared word type: 65537 is stored as 1, and -1 as 65535.
    auto set = [](TObject* inst, CV*, const QString& n, const Variant& v) {
        TMyWait& w = WaitRef(inst);
        if (n == QLatin1String("PROGRESSBARPOS")) w.SetProgressBarPosition(int(v.ToInt64()));
        else if (n == QLatin1String("PROGRESSBARMAX")) w.SetProgressBarMax(int(v.ToInt64()));
        else if (n == QLatin1String("PROGRESSBARMIN")) w.SetProgressBarMin(int(v.ToInt64()));
        else if (n == QLatin1String("TEXT")) w.SetText(v.ToString());
        else if (n == QLatin1String("ADVANCEDTEXT")) w.SetAdvancedText(v.ToString());
        else if (n == QLatin1String("VISIBLEPROGRESS")) w.SetVisibleProgress(v.ToBool());
        else if (n == QLatin1String("CANSTOP")) w.SetCanStop(v.ToBool());
        else if (n == QLatin1String("STOPPED")) w.SetStopped(v.ToBool());
        else if (n == QLatin1String("DISABLECONTROLSONPARENT")) w.SetDisableControlsOnParent(v.ToBool());
        else if (n == QLatin1String("TIMERACTIVE")) w.SetTimerActive(v.ToBool());
        else if (n == QLatin1String("WAITPOSITION")) w.SetWaitPosition(tWaitPosition(v.ToInt64()));
        else w.SetStopKey(int(v.ToInt64()) & 0xFFFF);
    };
    // Pairs of property name and script type. All of them are bound to the same reader and writer,
    // so each can be both read and assigned.
    const char* props[][2] = {{"ProgressBarPos", "Integer"},      {"ProgressBarMax", "Integer"},
                              {"ProgressBarMin", "Integer"},      {"Text", "string"},
                              {"AdvancedText", "string"},         {"VisibleProgress", "boolean"},
                              {"CanStop", "boolean"},             {"Stopped", "boolean"},
                              {"DisableControlsOnParent", "boolean"}, {"TimerActive", "boolean"},
                              {"WaitPosition", "TWaitPosition"},  {"StopKey", "word"}};
    for (auto& p : props) c->AddProperty(QString::fromLatin1(p[0]), QString::fromLatin1(p[1]), get, set);
}

// ---- TClientDataSet

// The range being typed between SetRangeStart/End and ApplyRange.
struct TRangeEdit {
    std::shared_ptr<TObjectAnchor> Anchor;  // keeps the key's address from being reused
    int Mode = 0;                           // 0 none, 1 start, 2 end
    // Key values in the order of the index fields. A list shorter than the index covers its
    // leading fields.
    std::vector<Variant> Start, End;
    bool StartExclusive = false, EndExclusive = false;
    int StartFieldCount = -1, EndFieldCount = -1;  // -1: as many as were typed
};
// Keeps the range being typed for each dataset between separate script calls, since SetRangeStart,
// SetRangeEnd and ApplyRange arrive one by one. The key is the raw address of the dataset's
// anchor, and the anchor's object pointer reads null once the dataset is gone.
QHash<const TObjectAnchor*, TRangeEdit>& rangeEdits()
{
    static QHash<const TObjectAnchor*, TRangeEdit> map;
    // Runs on each access, so entries of freed datasets go the next time a range is touched. It
    // looks through the raw key, which is why an entry has to hold its anchor alive.
    for (auto it = map.begin(); it != map.end();) it = it.key()->object.load() ? std::next(it) : map.erase(it);
    return map;
}

// Finds the fields that make up the key: IndexFieldNames if set, otherwise the fields of the index
// that IndexName names, compared without regard to case. With neither, the list is empty and no
// key values are read or filled in.
QStringList KeyFieldNames(TClientDataSet& d)
{
    QString names = d.IndexFieldNames();
    if (names.isEmpty())
        for (const TIndexDef& i : d.IndexDefs)
            if (!d.IndexName().isEmpty() && i.Name.compare(d.IndexName(), Qt::CaseInsensitive) == 0) names = i.Fields;
    // Empty parts are dropped, then the list is cut from its end to IndexFieldCount: "A;B;C" with
    // a count of 2 leaves A and B.
    QStringList out = names.split(u';', Qt::SkipEmptyParts);
    while (out.size() > d.IndexFieldCount()) out.removeLast();
    return out;
}

// Takes the key typed since SetRangeStart/End into its end of the range.
void TakeTypedKey(TClientDataSet& d, TRangeEdit& r)
{
    // Nothing is taken when no end is being typed, or when the dataset has meanwhile left the
    // key-typing state, because the fields then no longer hold a key. The values stored earlier
    // for that end stay as they were.
    if (r.Mode == 0 || d.State() != dsSetKey) return;
    // While the dataset is in dsSetKey, its fields give the typed key, so values, exclusive flag
    // and field count must all be read before GotoNearest below ends that state. With three key
    // fields and a KeyFieldCount of 2, the third value is dropped. A count of -1 becomes the
    // largest size_t and cuts nothing.
    std::vector<Variant> keys;
    for (const QString& f : KeyFieldNames(d)) keys.push_back(d.FieldByName(f)->Value());
    // KeyFieldCount set while typing: the range uses that many leading fields.
    if (keys.size() > size_t(d.KeyFieldCount())) keys.resize(size_t(d.KeyFieldCount()));
    (r.Mode == 1 ? r.Start : r.End) = std::move(keys);
    (r.Mode == 1 ? r.StartExclusive : r.EndExclusive) = d.KeyExclusive();
    (r.Mode == 1 ? r.StartFieldCount : r.EndFieldCount) = d.KeyFieldCount();
    // Cleared so that the same key is not taken a second time by the next call.
    r.Mode = 0;
    d.GotoNearest();  // back to browsing
}

// Starts typing one end of the range, 1 for the start and 2 for the end. With keep false
// (SetRangeStart, SetRangeEnd) the end begins blank; with keep true (EditRangeStart, EditRangeEnd)
// it begins with the values stored for it.
void EditRange(TClientDataSet& d, int mode, bool keep)
{
    TRangeEdit& r = rangeEdits()[d.Anchor().get()];
    // The map's key is just an address; holding the anchor in the entry keeps that address valid
    // for the sweep in rangeEdits and for later lookups.
    r.Anchor = d.Anchor();
    // A script goes from SetRangeStart straight to SetRangeEnd without closing the first key. The
    // key typed so far is therefore stored here, before SetKey below begins another one.
    TakeTypedKey(d, r);
    std::vector<Variant>& keys = mode == 1 ? r.Start : r.End;
    bool& exclusive = mode == 1 ? r.StartExclusive : r.EndExclusive;
    int& count = mode == 1 ? r.StartFieldCount : r.EndFieldCount;
    // Comes after TakeTypedKey, so calling SetRangeStart twice discards what was typed in between,
    // while calling EditRangeStart twice keeps it.
    if (!keep) {
        keys.clear();
        exclusive = false;
        count = -1;
    }
    // The exclusive flag and field count belong to the key being typed, so they are set after
    // SetKey has started it.
    d.SetKey();
    d.SetKeyExclusive(exclusive);
    d.SetKeyFieldCount(count);
    r.Mode = mode;
    const QStringList names = KeyFieldNames(d);
    // Bounded by both lists, because the index may have changed since the values were stored:
    // three stored values under an index that now has two fields fill just those two.
    for (size_t i = 0; i < keys.size() && i < size_t(names.size()); ++i) d.FieldByName(names[int(i)])->SetValue(keys[i]);
}

// Field definitions of a dataset as scripts see them (cds.FieldDefs.Add).
class TScriptFieldDefs : public TObject {
public:
    // Holds the dataset's anchor and not a pointer to the dataset, so that a script which keeps
    // FieldDefs after the dataset was freed can be told so.
    explicit TScriptFieldDefs(TDataSet* ds) : m_anchor(ds->Anchor()) {}
    // Scripts know this wrapper under the name of the class registered in AddFieldDefsClass.
    QString ClassName() const override { return QStringLiteral("TFieldDefs"); }
    // Looks the dataset up anew on each use. After it was freed the anchor gives null, the cast
    // fails, and the script gets the nil-object error.
    TFieldDefs& Defs() const
    {
        auto* d = dynamic_cast<TDataSet*>(m_anchor->object.load());
        if (!d) fs::NilObjectError();
        return d->FieldDefs;
    }

private:
    std::shared_ptr<TObjectAnchor> m_anchor;
};

// One field-definitions object per living dataset; those of freed datasets go.
TScriptFieldDefs* FieldDefsOf(TDataSet* d)
{
    // The map owns the wrappers, and callers borrow the pointer. Repeated reads of FieldDefs on
    // one dataset give the same object. The wrapper's own anchor keeps the key's address in use
    // until a later call finds the dataset gone and erases the entry.
    static QHash<const TObjectAnchor*, std::shared_ptr<TScriptFieldDefs>> map;
    for (auto it = map.begin(); it != map.end();) it = it.key()->object.load() ? std::next(it) : map.erase(it);
    auto& p = map[d->Anchor().get()];
    if (!p) p = std::make_shared<TScriptFieldDefs>(d);
    return p.get();
}

void AddFieldDefsClass(TfsScript* s)
{
    // Type and class are each registered just once per script, since either may be known already.
    // The order of the names matters: Add casts the number it receives to TFieldType, so the list
    // has to run in the order of the C++ enum.
    if (!s->HasType(QStringLiteral("TFieldType")))
        s->AddEnum(QStringLiteral("TFieldType"),
                   QStringLiteral("ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate, ftTime, "
                                  "ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle, "
                                  "ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet, "
                                  "ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar, "
                                  "ftWideMemo"));
    if (s->FindClass(QStringLiteral("TFieldDefs"))) return;
    CV* c = s->AddClass(QStringLiteral("TFieldDefs"), QStringLiteral("TObject"));
    c->AddMethod(QStringLiteral("procedure Add(const Name: string; DataType: TFieldType; Size: Integer = 0; Required: Boolean = False)"),
                 [](TObject* i, CV*, const QString&, H& h) -> Variant {
                     // Add('ID', ftInteger) arrives with the ordinal 3, and the omitted size and
                     // flag read as 0 and false, as the declaration has them.
                     ObjectAs<TScriptFieldDefs>(i)->Defs().Add(h.ParamStr(0), TFieldType(ArgInt(h, 1)), ArgInt(h, 2), ArgBool(h, 3));
                     return Variant::Null();
                 });
    c->AddMethod(QStringLiteral("procedure Clear"), [](TObject* i, CV*, const QString&, H&) -> Variant {
        ObjectAs<TScriptFieldDefs>(i)->Defs().Clear();
        return Variant::Null();
    });
    c->AddProperty(QStringLiteral("Count"), QStringLiteral("Integer"),
                   [](TObject* i, CV*, const QString&) -> Variant { return Variant(ObjectAs<TScriptFieldDefs>(i)->Defs().Count()); });
}

// Gives null both for a nil object and for one of another class, so callers need a single test.
TClientDataSet* CdsOf(TObject* o) { return dynamic_cast<TClientDataSet*>(o); }

}  // namespace

// Runs all the methods of TClientDataSet. It lies outside the unnamed namespace and can thus be
// called from elsewhere, which must then pass the method name in upper case. An object that is no
// client dataset, or a name without a branch, gives Null and no error.
Variant ClientDataSetScriptMethod(TObject* inst, CV*, const QString& n, H& h)
{
    TClientDataSet* d = CdsOf(inst);
    if (!d) return Variant::Null();
    if (n == QLatin1String("ADDINDEX"))
        d->AddIndex(h.ParamStr(0), h.ParamStr(1), TIndexOptions(fs::SetToMask(h.GetVParam(2)) & 0x3F), ArgStr(h, 3), ArgStr(h, 4));
    else if (n == QLatin1String("FINDKEY")) return Variant(d->FindKey(KeyValues(h.GetVParam(0))));
    else if (n == QLatin1String("FINDNEAREST")) d->FindNearest(KeyValues(h.GetVParam(0)));
    else if (n == QLatin1String("SAVETOFILE")) d->SaveToFile(ArgStr(h, 0), TDataPacketFormat(ArgInt(h, 1)));
    else if (n == QLatin1String("SAVETOSTREAM")) {
        // Accepts any script object that implements IScriptStream, whatever its class. A nil
        // argument, another kind of object or a stream without a device raises before the dataset
        // is touched.
        auto* st = dynamic_cast<IScriptStream*>(h.ParamObject(0));
        if (!st || !st->Device()) fs::NilObjectError();
        d->SaveToStream(*st->Device(), TDataPacketFormat(ArgInt(h, 1)));
    } else if (n == QLatin1String("LOADFROMSTREAM")) {
        auto* st = dynamic_cast<IScriptStream*>(h.ParamObject(0));
        if (!st || !st->Device()) fs::NilObjectError();
        d->LoadFromStream(*st->Device());
    } else if (n == QLatin1String("LOADFROMFILE")) d->LoadFromFile(ArgStr(h, 0));
    else if (n == QLatin1String("SETRANGE")) {
        // A range given at once replaces one being typed. Without this, a later EditRangeStart or
        // ApplyRange would bring back the old values.
        rangeEdits().remove(d->Anchor().get());
        d->SetRange(KeyValues(h.GetVParam(0)), KeyValues(h.GetVParam(1)));
    } else if (n == QLatin1String("SETRANGESTART")) EditRange(*d, 1, false);
    else if (n == QLatin1String("SETRANGEEND")) EditRange(*d, 2, false);
    else if (n == QLatin1String("EDITRANGESTART")) EditRange(*d, 1, true);
    else if (n == QLatin1String("EDITRANGEEND")) EditRange(*d, 2, true);
    else if (n == QLatin1String("APPLYRANGE")) {
        // Works on a copy taken out of the map, and puts it back afterwards so that EditRangeStart
        // and EditRangeEnd can go on from the applied values. With one index field: SetRangeStart,
        // field := 5, SetRangeEnd (stores Start = {5}), field := 9, ApplyRange (stores End = {9})
        // ends in SetRange({5}, {9}). Without any typed range both ends are empty.
        TRangeEdit r = rangeEdits().take(d->Anchor().get());
        TakeTypedKey(*d, r);
        d->SetRange(r.Start, r.End, r.StartExclusive, r.EndExclusive);
        rangeEdits().insert(d->Anchor().get(), r);
    } else if (n == QLatin1String("CANCELRANGE")) d->CancelRange();
    else if (n == QLatin1String("CREATEDATASET")) d->CreateDataSet();
    else if (n == QLatin1String("CLONECURSOR")) {
        // The source has to be a client dataset too; nil or another kind of dataset raises.
        TClientDataSet* src = CdsOf(h.ParamObject(0));
        if (!src) fs::NilObjectError();
        d->CloneCursor(src, ArgBool(h, 1), ArgBool(h, 2));
    } else if (n == QLatin1String("DELETEINDEX")) d->DeleteIndex(h.ParamStr(0));
    else if (n == QLatin1String("EMPTYDATASET")) d->EmptyDataSet();
    else if (n == QLatin1String("GETINDEXNAMES")) {
        // The names replace what the list held. The list is checked before it is cleared, so a
        // wrong argument changes nothing.
        auto* list = dynamic_cast<TStrings*>(h.ParamObject(0));
        if (!list) fs::NilObjectError();
        list->Clear();
        for (const TIndexDef& i : d->IndexDefs) list->Add(i.Name);
    } else if (n == QLatin1String("GOTOKEY")) return Variant(d->GotoKey());
    else if (n == QLatin1String("GOTONEAREST")) d->GotoNearest();
    else if (n == QLatin1String("SETKEY")) d->SetKey();
    else if (n == QLatin1String("EDITKEY")) d->EditKey();
    else if (n == QLatin1String("MERGECHANGELOG")) d->MergeChangeLog();
    else if (n == QLatin1String("REVERTRECORD")) d->Cancel();  // no change log: the pending edit is what there is to revert
    else if (n == QLatin1String("UNDOLASTCHANGE")) return Variant(false);
    else if (n == QLatin1String("REFRESHRECORD") || n == QLatin1String("EXECUTE")) return Variant::Null();
    return Variant::Null();
}

namespace {

// Registers the enums and the field definitions first, since the declarations that follow name
// these types. Methods go to ClientDataSetScriptMethod, properties to the two handlers below.
void AddClientDataSetClass(TfsScript* s)
{
    // A format reaches the save methods as its ordinal, so the names must keep the order of the
    // C++ enum. An omitted format reads as 0, which is dfBinary.
    s->AddEnum(QStringLiteral("TDataPacketFormat"), QStringLiteral("dfBinary, dfXML, dfXMLUTF8"));
    s->AddEnumSet(QStringLiteral("TIndexOptions"), QStringLiteral("ixPrimary, ixUnique, ixDescending, ixCaseInsensitive,ixExpression, ixNonMaintained"));
    AddFieldDefsClass(s);
    CV* c = s->AddClass(QStringLiteral("TClientDataSet"), QStringLiteral("TDataSet"));
    c->SetInstanceMatcher([](TObject* o) { return CdsOf(o) != nullptr; });
    c->AddConstructor(QStringLiteral("constructor Create(AOwner: TComponent)"),
                      [](TObject*, CV*, const QString&, H&) -> Variant { return Variant::FromObject(new TClientDataSet); });
    for (const char* decl :
         {"procedure AddIndex(const Name, Fields: string; Options: TIndexOptions; const DescFields: string = ''; const CaseInsFields: string = ''; const GroupingLevel: Integer = 0)",
          "procedure ApplyRange", "procedure CancelRange", "procedure CreateDataSet",
          "procedure CloneCursor(Source: TClientDataSet; Reset: Boolean; KeepSettings: Boolean = False)",
          "procedure DeleteIndex(const Name: string)", "procedure EditKey", "procedure EditRangeEnd", "procedure EditRangeStart",
          "procedure EmptyDataSet", "procedure Execute", "function FindKey(const KeyValues: array of const): Boolean",
          "procedure FindNearest(const KeyValues: array of const)", "procedure RefreshRecord", "procedure GetIndexNames(List: TStrings)",
          "function GotoKey: Boolean", "procedure GotoNearest", "procedure LoadFromFile(const FileName: string = '')",
          "procedure LoadFromStream(Stream: TStream)", "procedure MergeChangeLog", "procedure RevertRecord",
          "procedure SaveToFile(const FileName: string = ''; Format: TDataPacketFormat = dfBinary)",
          "procedure SaveToStream(Stream: TStream; Format: TDataPacketFormat = dfBinary)", "procedure SetKey",
          "procedure SetRange(const StartValues, EndValues: array of const)", "procedure SetRangeEnd", "procedure SetRangeStart",
          "function UndoLastChange(FollowChange: Boolean): Boolean"})
        c->AddMethod(QString::fromLatin1(decl), ClientDataSetScriptMethod);
    // Reading a property of a nil or foreign object raises, where a method call would return Null.
    // FieldDefs is the fallback at the end, so a newly declared property needs its own branch
    // before it.
    auto get = [](TObject* inst, CV*, const QString& n) -> Variant {
        TClientDataSet* d = CdsOf(inst);
        if (!d) fs::NilObjectError();
        if (n == QLatin1String("CHANGECOUNT")) return Variant(int64_t(d->ChangeCount()));
        if (n == QLatin1String("DATA")) return Variant::FromBytes(d->Data());
        if (n == QLatin1String("XMLDATA")) return Variant(d->XMLData());
        if (n == QLatin1String("INDEXFIELDCOUNT")) return Variant(d->IndexFieldCount());
        // A fixed value: scripts can read KeySize, but nothing is computed for it.
        if (n == QLatin1String("KEYSIZE")) return Variant(0);
        if (n == QLatin1String("KEYEXCLUSIVE")) return Variant(d->KeyExclusive());
        if (n == QLatin1String("KEYFIELDCOUNT")) return Variant(d->KeyFieldCount());
        if (n == QLatin1String("LOGCHANGES")) return Variant(d->LogChanges);
        if (n == QLatin1String("INDEXFIELDNAMES")) return Variant(d->IndexFieldNames());
        if (n == QLatin1String("INDEXNAME")) return Variant(d->IndexName());
        if (n == QLatin1String("FILENAME")) return Variant(d->FileName);
        if (n == QLatin1String("READONLY")) return Variant(d->ReadOnly);
        return Variant::FromObject(FieldDefsOf(d));
    };
    auto set = [](TObject* inst, CV*, const QString& n, const Variant& v) {
        TClientDataSet* d = CdsOf(inst);
        if (!d) fs::NilObjectError();
        // Data takes text as well as bytes. Text is passed on as UTF-8, so assigning an XML string
        // to Data comes to the same as assigning it to XMLData; other values are passed as their
        // raw bytes.
        if (n == QLatin1String("DATA")) d->SetData(v.Type() == VarType::String ? v.ToString().toUtf8() : v.ToBytes());
        else if (n == QLatin1String("XMLDATA")) d->SetData(v.ToString().toUtf8());
        else if (n == QLatin1String("LOGCHANGES")) d->LogChanges = v.ToBool();
        else if (n == QLatin1String("INDEXFIELDNAMES")) d->SetIndexFieldNames(v.ToString());
        else if (n == QLatin1String("INDEXNAME")) d->SetIndexName(v.ToString());
        else if (n == QLatin1String("FILENAME")) d->FileName = v.ToString();
        else if (n == QLatin1String("READONLY")) d->ReadOnly = v.ToBool();
        // Of the key being typed (SetKey, SetRangeStart/End, EditKey, EditRangeStart/End).
        else if (n == QLatin1String("KEYEXCLUSIVE")) d->SetKeyExclusive(v.ToBool());
        else if (n == QLatin1String("KEYFIELDCOUNT")) d->SetKeyFieldCount(int(v.ToInt64()));
    };
    // Properties added without the set handler can be read but not assigned: ChangeCount,
    // IndexFieldCount, KeySize and FieldDefs.
    c->AddProperty(QStringLiteral("ChangeCount"), QStringLiteral("Integer"), get);
    c->AddProperty(QStringLiteral("Data"), QStringLiteral("OleVariant"), get, set);
    c->AddProperty(QStringLiteral("XMLData"), QStringLiteral("string"), get, set);
    c->AddProperty(QStringLiteral("IndexFieldCount"), QStringLiteral("Integer"), get);
    c->AddProperty(QStringLiteral("KeySize"), QStringLiteral("Word"), get);
    c->AddProperty(QStringLiteral("KeyExclusive"), QStringLiteral("Boolean"), get, set);
    c->AddProperty(QStringLiteral("KeyFieldCount"), QStringLiteral("Integer"), get, set);
    c->AddProperty(QStringLiteral("LogChanges"), QStringLiteral("Boolean"), get, set);
    // Published properties of the class.
    c->AddProperty(QStringLiteral("IndexFieldNames"), QStringLiteral("string"), get, set);
    c->AddProperty(QStringLiteral("IndexName"), QStringLiteral("string"), get, set);
    c->AddProperty(QStringLiteral("FileName"), QStringLiteral("string"), get, set);
    c->AddProperty(QStringLiteral("ReadOnly"), QStringLiteral("Boolean"), get, set);
    c->AddProperty(QStringLiteral("FieldDefs"), QStringLiteral("TFieldDefs"), get);
}

// ---- ini files and string streams: what the engine's own classes lack

void AddIniMembers(TfsScript* s)
{
    // The class may have been registered before this module runs. Then the member is added to that
    // class; otherwise the class is created here under TObject.
    CV* known = s->FindClass(QStringLiteral("TCustomIniFile"));
    CV* c = known ? s->AddClass(QStringLiteral("TCustomIniFile"), QString()) : s->AddClass(QStringLiteral("TCustomIniFile"), QStringLiteral("TObject"));
    // A ReadSectionValuesEx that the class already has is left alone.
    if (!known || !s->Impl()->findMember(known, QStringLiteral("READSECTIONVALUESEX")))
        c->AddMethod(QStringLiteral("procedure ReadSectionValuesEx(const Section: String; Strings: TStrings)"),
                     [](TObject* i, CV*, const QString&, H& h) -> Variant {
                         auto* list = dynamic_cast<TStrings*>(h.ParamObject(1));
                         if (!list) fs::NilObjectError();
                         // The section is read into a list of its own and the script's list is
                         // cleared after that, so an error while reading leaves the script's list
                         // as it was.
                         TStringList lines;
                         ObjectAs<TCustomIniFile>(i)->ReadSectionValues(h.ParamStr(0), lines);
                         list->Clear();
                         for (int k = 0; k < lines.Count(); ++k) {
                             const QString line = lines.Strings(k);
                             // Keeps what follows the first equals sign: "path=a=b" gives "a=b". A
                             // line without one gives an empty string and is not skipped, so the
                             // results stay in step with the section's lines.
                             const qsizetype eq = line.indexOf(u'=');
                             list->Add(eq < 0 ? QString() : line.mid(eq + 1));
                         }
                         return Variant::Null();
                     });
}

// The string stream's text reads and writes (in the ANSI code page, as its DataString).
void AddStringStreamMembers(TfsScript* s)
{
    // Without a registered string stream there is nothing to extend, and unlike the ini class it
    // is not created here.
    CV* known = s->FindClass(QStringLiteral("TStringStream"));
    if (!known) return;
    CV* c = s->AddClass(QStringLiteral("TStringStream"), QString());
    // Shared by both methods, which capture it by value because they outlive this function. It
    // raises for an object that is no stream or has no device.
    auto device = [](TObject* i) -> QIODevice& {
        auto* st = dynamic_cast<IScriptStream*>(i);
        if (!st || !st->Device()) fs::NilObjectError();
        return *st->Device();
    };
    if (!s->Impl()->findMember(known, QStringLiteral("READSTRING")))
        c->AddMethod(QStringLiteral("function ReadString(Count :integer) :string"), [device](TObject* i, CV*, const QString&, H& h) -> Variant {
            // Count is in bytes of the ANSI text. A negative count is raised to 0 and reads
            // nothing; near the end of the stream the result is shorter than asked.
            return Variant(AnsiToString(device(i).read(std::max(ArgInt(h, 0), 0))));
        });
    if (!s->Impl()->findMember(known, QStringLiteral("WRITESTRING")))
        c->AddMethod(QStringLiteral("procedure WriteString(const AString :string)"), [device](TObject* i, CV*, const QString&, H& h) -> Variant {
            const QByteArray b = StringToAnsi(h.ParamStr(0));
            // QIODevice::write returns the number of bytes taken, or -1 on failure. Anything but
            // the full length is reported to the script as an input/output error.
            if (device(i).write(b) != b.size()) throw EInOutError(QStringLiteral("Ошибка записи в поток"));
            return Variant::Null();
        });
}

// ---- the data grid

QObject* GridOf(TObject* inst) { return QObjectOfScript(inst); }

// Connects the grid's script members to the functions in TableScriptHooks, so this code needs no
// knowledge of the grid's own class. A hook that is not set makes the call or the assignment do
// nothing.
void AddGridClass(TfsScript* s)
{
    CV* c = s->FindClass(QStringLiteral("TznDBGrid"));
    if (!c) c = s->AddClass(QStringLiteral("TznDBGrid"), QStringLiteral("TProgramObject"));
    auto op = [](TObject* inst, CV*, const QString& n, H&) -> Variant {
        QObject* g = GridOf(inst);
        if (!g) fs::NilObjectError();
        // The hook gets the operation as a number: 0 for SaveGrid, 1 for RestoreGrid and 2 for
        // Loaded. The nil check stands before it, so a missing grid raises even where no hook is
        // set.
        if (TableScriptHooks().GridOp) TableScriptHooks().GridOp(g, n == QLatin1String("SAVEGRID") ? 0 : n == QLatin1String("RESTOREGRID") ? 1 : 2);
        return Variant::Null();
    };
    c->AddMethod(QStringLiteral("procedure SaveGrid"), op);
    c->AddMethod(QStringLiteral("procedure RestoreGrid"), op);
    c->AddMethod(QStringLiteral("procedure Loaded"), op);
    // The font of a cell is not handed over (AFont reads nil), but handlers declare it.
    if (!s->FindClass(QStringLiteral("TFont"))) s->AddClass(QStringLiteral("TFont"), QStringLiteral("TPersistent"));
    if (!s->FindClass(QStringLiteral("TColumn"))) {
        CV* col = s->AddClass(QStringLiteral("TColumn"), QStringLiteral("TObject"));
        // Reads from the TScriptColumn given to the handlers. There is no setter, so scripts
        // cannot change a column; Caption is the untested last case.
        auto get = [](TObject* i, CV*, const QString& n) -> Variant {
            auto* x = ObjectAs<TScriptColumn>(i);
            if (n == QLatin1String("FIELDNAME")) return Variant(x->FieldName);
            if (n == QLatin1String("INDEX")) return Variant(x->Index);
            if (n == QLatin1String("FIELD")) return Variant::FromObject(x->Field);
            return Variant(x->Caption);
        };
        col->AddProperty(QStringLiteral("FieldName"), QStringLiteral("string"), get);
        col->AddProperty(QStringLiteral("Index"), QStringLiteral("Integer"), get);
        col->AddProperty(QStringLiteral("Field"), QStringLiteral("TField"), get);
        col->AddProperty(QStringLiteral("Caption"), QStringLiteral("string"), get);
    }
    // Runs when an event handler is attached: the callable that fires the script's handler is
    // passed on to the hook together with the grid it belongs to.
    c->AddEvent(QStringLiteral("OnGetCellParams"), [](TObject* inst, const TfsEventFire& fire) {
        QObject* g = GridOf(inst);
        if (!g) fs::NilObjectError();
        if (TableScriptHooks().SetOnGetCellParams) TableScriptHooks().SetOnGetCellParams(g, fire);
    });
    c->AddEvent(QStringLiteral("OnCellClick"), [](TObject* inst, const TfsEventFire& fire) {
        QObject* g = GridOf(inst);
        if (!g) fs::NilObjectError();
        if (TableScriptHooks().SetOnCellClick) TableScriptHooks().SetOnCellClick(g, fire);
    });
}

// ---- console processes

enum { psReady, psRunning, psWaiting };

// The program runs as a child of its own (core/ChildProcess.h):
// TerminateTree, a stop of the script's run, the object's end and the
// program's end take along all it started, in its group or not.
class TJvCreateProcess : public TObject, public IfsStopListener {
public:
    // Connects the signals once for the life of the object, so they serve each later Run as well.
    // Both output channels lead to pump, which merges them.
    TJvCreateProcess()
    {
        // Both fire on the script's thread, while it waits for the process
        // (State, ConsoleOutput, the wait calls) or processes messages.
        QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, [this] { pump(); });
        QObject::connect(&m_proc, &QProcess::readyReadStandardError, [this] { pump(); });
        QObject::connect(&m_proc, &QProcess::finished, [this](int ExitCode, QProcess::ExitStatus) {
            // Collects the remaining output first, so that OnRead has been called for the last
            // line before OnTerminate tells the script that the process ended.
            pump();
            if (OnTerminate) {
                // The exit code is passed as an unsigned 32-bit number: -1 reaches the script as
                // 4294967295.
                std::vector<Variant> args{Variant::FromObject(this), Variant(int64_t(uint32_t(ExitCode)))};
                OnTerminate(args);
            }
        });
    }
    ~TJvCreateProcess() override
    {
        // Comes first, because ending the process can still emit signals, and those would run pump
        // and the script's handlers on an object that is being destroyed.
        m_proc.disconnect();
        OnRead = nullptr;
        OnTerminate = nullptr;
        if (m_proc.state() != QProcess::NotRunning) m_proc.EndGroup();
    }
    void ScriptRunStopped() override
    {
        if (m_proc.state() != QProcess::NotRunning) m_proc.EndGroup();
    }
    QString ClassName() const override { return QStringLiteral("TJvCreateProcess"); }
    QString ApplicationName, CommandLine, CurrentDirectory;
    // Changes nothing but what State reports for a living process, psWaiting when true and
    // psRunning when false. Run returns after the start in either case.
    bool WaitForTerminate = true;
    // OnRead(Sender, S, StartsOnNewLine) for each line the process wrote;
    // OnTerminate(Sender, ExitCode) once when it ended.
    TfsEventFire OnRead, OnTerminate;

    // Starts the program and returns once it runs, without waiting for its end. The object can be
    // run again after the process ended, but not while it is alive.
    void Run()
    {
        if (m_proc.state() != QProcess::NotRunning) throw EScriptError(QStringLiteral("Процесс уже запущен"));
        // Splits the command line at spaces and keeps quoted parts together: ls -l "my dir" gives
        // ls, -l and my dir.
        QStringList args = QProcess::splitCommand(CommandLine);
        QString program = ApplicationName;
        // Without an ApplicationName the first word of the command line is the program. With one,
        // a first word equal to it is dropped, so that it is not passed as an argument too:
        // /bin/ls with the command line "/bin/ls -l" starts with the single argument -l, just as
        // with "-l" alone. An empty name and an empty command line together raise.
        if (program.isEmpty()) {
            if (args.isEmpty()) throw EScriptError(QStringLiteral("Не указана программа для запуска"));
            program = args.takeFirst();
        } else if (!args.isEmpty() && args.first() == program) args.removeFirst();
        // Output of an earlier run is dropped here, after the checks above, so a refused Run
        // leaves the old lines readable.
        m_output.Clear();
        m_partial.clear();
        m_proc.setWorkingDirectory(CurrentDirectory);
        m_proc.start(program, args);
        // Waits until the program has started or failed to, so that a wrong path shows up as an
        // error of Run itself, with the reason given by QProcess.
        if (!m_proc.waitForStarted()) throw EScriptError(QStringLiteral("Не удалось запустить %1: %2").arg(program, m_proc.errorString()));
        // Kept because QProcess gives 0 for the process id once the process has ended.
        m_pid = int(m_proc.processId());
    }
    // Sends text to the program's input in the ANSI code page. False means that the process is not
    // running or that the data was not taken in full.
    bool Write(const QString& text)
    {
        if (m_proc.state() != QProcess::Running) return false;
        const QByteArray b = StringToAnsi(text);
        const bool ok = m_proc.write(b) == b.size();
        // QProcess buffers what is written and needs an event loop or a wait call to send it.
        // Waiting up to a second gets it out even while the script never returns to the event
        // loop. The outcome of this wait does not affect the result.
        m_proc.waitForBytesWritten(1000);
        return ok;
    }
    // The program sees the end of its input after the data still pending, which programs that read
    // until the end need in order to finish.
    void CloseWrite() { m_proc.closeWriteChannel(); }
    // Kills the process itself, not what it started, and waits up to a second so that its end is
    // noticed before the script goes on.
    void Terminate()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.kill();
        m_proc.waitForFinished(1000);
    }
    void TerminateTree()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.EndGroup();
    }
    // Asks the process to end, which it may ignore, and gives it three seconds. True means that it
    // has ended or was not running; false means that it is still alive and Terminate may be
    // needed.
    bool CloseApplication()
    {
        if (m_proc.state() == QProcess::NotRunning) return true;
        m_proc.terminate();
        return m_proc.waitForFinished(3000);
    }
    // The short wait lets QProcess handle pending output and the exit, so a script that loops
    // until State is psReady makes progress without an event loop. OnRead and OnTerminate can
    // therefore fire from within this read. An object that was never run reports psReady too.
    int State()
    {
        if (m_proc.state() != QProcess::NotRunning) m_proc.waitForFinished(10);
        return m_proc.state() == QProcess::NotRunning ? psReady : WaitForTerminate ? psWaiting : psRunning;
    }
    // The live id while the process runs, the id of the last run after it ended, and 0 if none was
    // started.
    int Pid() const { return m_proc.state() == QProcess::NotRunning ? (m_pid > 0 ? m_pid : 0) : int(m_proc.processId()); }
    // The lines the process wrote so far (output and errors merged), in the ANSI code page.
    TStringList& ConsoleOutput()
    {
        // Gives new output up to 10 ms to arrive, then pump collects what is there. The returned
        // list belongs to this object, and later output is added to the same list.
        if (m_proc.state() != QProcess::NotRunning) m_proc.waitForReadyRead(10);
        pump();
        return m_output;
    }

private:
    // Moves what the process wrote into the lines (the last one once it ended).
    void pump()
    {
        // Within one pass, standard output goes before standard error, so the order of lines
        // between the two channels is not kept exactly. What is left of an unfinished line stays
        // in m_partial for the next pass.
        m_partial += m_proc.readAllStandardOutput();
        m_partial += m_proc.readAllStandardError();
        qsizetype nl;
        // Takes out whole lines: with "ab\r\ncd" in the buffer, "ab" is added and "cd" stays; when
        // "e\n" follows, the next line is "cde".
        while ((nl = m_partial.indexOf('\n')) >= 0) {
            QByteArray line = m_partial.left(nl);
            if (line.endsWith('\r')) line.chop(1);
            // The line leaves the buffer before addLine runs the script's handler, because the
            // handler may read State or ConsoleOutput and so enter pump again. Removing it
            // afterwards would deliver the line twice.
            m_partial.remove(0, nl + 1);
            addLine(AnsiToString(line));
        }
        // A rest without a line end may still grow while the process runs, so it counts as a line
        // just when the process has ended.
        if (m_proc.state() == QProcess::NotRunning && !m_partial.isEmpty()) {
            const QString last = AnsiToString(m_partial);
            // Emptied before addLine for the same reason as above: a nested pump must not find it
            // again.
            m_partial.clear();
            addLine(last);
        }
    }
    // The line is stored before OnRead is called, so the handler already finds it in
    // ConsoleOutput. StartsOnNewLine is true in each call, because whole lines are passed on.
    void addLine(const QString& Line)
    {
        m_output.Add(Line);
        if (!OnRead) return;
        std::vector<Variant> args{Variant::FromObject(this), Variant(Line), Variant(true)};
        OnRead(args);
    }
    // Declared before the buffers and so destroyed after them. That is another reason why the
    // destructor has to disconnect its signals: pump would use members that no longer exist.
    TChildProcess m_proc;
    TStringList m_output;
    QByteArray m_partial;
    int m_pid = 0;
};

// Registers the process class and the types its declarations need. The enums for flags, priority,
// console options and window state let scripts name these values; the process object itself does
// not read them.
void AddProcessClasses(TfsScript* s)
{
    if (!s->FindClass(QStringLiteral("TJvComponent"))) s->AddClass(QStringLiteral("TJvComponent"), QStringLiteral("TComponent"));
    // State returns the C++ constants as numbers, so this list must keep their order: 0 psReady, 1
    // psRunning, 2 psWaiting.
    s->AddEnum(QStringLiteral("TJvCPSState"), QStringLiteral("psReady, psRunning, psWaiting"));
    // One text serves both the enum and the set built on it, so that their ordinals cannot drift
    // apart.
    const QString flags = QStringLiteral("cfDefaultErrorMode, cfNewConsole, cfNewProcGroup, cfSeparateWdm, cfSharedWdm, cfSuspended, cfUnicode, cfDetached");
    s->AddEnum(QStringLiteral("TJvCPSFlag"), flags);
    s->AddEnumSet(QStringLiteral("TJvCPSFlags"), flags);
    s->AddEnum(QStringLiteral("TJvProcessPriority"), QStringLiteral("ppIdle, ppNormal, ppHigh, ppRealTime, ppBelowNormal, ppAboveNormal"));
    const QString console = QStringLiteral("coOwnerData, coRedirect, coSeparateError");
    s->AddEnum(QStringLiteral("TJvConsoleOption"), console);
    s->AddEnumSet(QStringLiteral("TJvConsoleOptions"), console);
    s->AddEnum(QStringLiteral("TJvCPSShowWindow"), QStringLiteral("swHide, swMinimize, swMaximize, swNormal"));
    s->AddClass(QStringLiteral("TJvCPSStartupInfo"), QStringLiteral("TPersistent"));
    CV* c = s->AddClass(QStringLiteral("TJvCreateProcess"), QStringLiteral("TJvComponent"));
    c->AddConstructor(QStringLiteral("constructor Create(AOwner: TComponent)"),
                      [](TObject*, CV*, const QString&, H&) -> Variant { return Variant::FromObject(new TJvCreateProcess); });
    // WriteLn is Write with a carriage return and line feed added, so the program receives both
    // characters. The SendQuit argument of CloseApplication does not change how the process is
    // asked to end.
    auto method = [](TObject* inst, CV*, const QString& n, H& h) -> Variant {
        auto* p = dynamic_cast<TJvCreateProcess*>(inst);
        if (!p) return Variant::Null();
        if (n == QLatin1String("CLOSEAPPLICATION")) return Variant(p->CloseApplication());
        if (n == QLatin1String("CLOSEWRITE")) p->CloseWrite();
        else if (n == QLatin1String("RUN")) p->Run();
        else if (n == QLatin1String("TERMINATE")) p->Terminate();
        else if (n == QLatin1String("TERMINATETREE")) p->TerminateTree();
        else if (n == QLatin1String("WRITE")) return Variant(p->Write(h.ParamStr(0)));
        else if (n == QLatin1String("WRITELN")) return Variant(p->Write(h.ParamStr(0) + QStringLiteral("\r\n")));
        // StopWaiting: a run is never waited for, so there is nothing to stop.
        return Variant::Null();
    };
    for (const char* decl : {"function CloseApplication(SendQuit: Boolean = False): Boolean", "procedure CloseWrite", "procedure Run",
                             "procedure StopWaiting", "procedure Terminate", "procedure TerminateTree", "function Write(const S: String): Boolean",
                             "function WriteLn(const S: String): Boolean"})
        c->AddMethod(QString::fromLatin1(decl), method);
    auto get = [](TObject* inst, CV*, const QString& n) -> Variant {
        auto* p = ObjectAs<TJvCreateProcess>(inst);
        // Has to stand before the prefix test below, which would otherwise catch this name as well
        // and return 0.
        if (n == QLatin1String("PROCESSINFODWPROCESSID")) return Variant(int64_t(uint32_t(p->Pid())));
        if (n.startsWith(QLatin1String("PROCESSINFO"))) return Variant(int64_t(0));  // no Windows handles here
        if (n == QLatin1String("STATE")) return Variant(p->State());
        if (n == QLatin1String("CONSOLEOUTPUT")) return Variant::FromObject(&p->ConsoleOutput());
        if (n == QLatin1String("APPLICATIONNAME")) return Variant(p->ApplicationName);
        if (n == QLatin1String("COMMANDLINE")) return Variant(p->CommandLine);
        if (n == QLatin1String("CURRENTDIRECTORY")) return Variant(p->CurrentDirectory);
        return Variant(p->WaitForTerminate);
    };
    // WaitForTerminate is the untested last case. Changes to the name, command line or directory
    // take effect at the next Run, since a running process has already been given its own.
    auto set = [](TObject* inst, CV*, const QString& n, const Variant& v) {
        auto* p = ObjectAs<TJvCreateProcess>(inst);
        if (n == QLatin1String("APPLICATIONNAME")) p->ApplicationName = v.ToString();
        else if (n == QLatin1String("COMMANDLINE")) p->CommandLine = v.ToString();
        else if (n == QLatin1String("CURRENTDIRECTORY")) p->CurrentDirectory = v.ToString();
        else p->WaitForTerminate = v.ToBool();
    };
    for (const char* name : {"ProcessInfoHProcess", "ProcessInfoHThread", "ProcessInfodwProcessId", "ProcessInfodwThreadId"})
        c->AddProperty(QString::fromLatin1(name), QStringLiteral("integer"), get);
    c->AddProperty(QStringLiteral("State"), QStringLiteral("TJvCPSState"), get);
    c->AddProperty(QStringLiteral("ConsoleOutput"), QStringLiteral("TStrings"), get);
    c->AddProperty(QStringLiteral("ApplicationName"), QStringLiteral("string"), get, set);
    c->AddProperty(QStringLiteral("CommandLine"), QStringLiteral("string"), get, set);
    c->AddProperty(QStringLiteral("CurrentDirectory"), QStringLiteral("string"), get, set);
    c->AddProperty(QStringLiteral("WaitForTerminate"), QStringLiteral("Boolean"), get, set);
    // Assigning a handler replaces the one before it; each process object has one slot per event.
    c->AddEvent(QStringLiteral("OnRead"), [](TObject* inst, const TfsEventFire& fire) { ObjectAs<TJvCreateProcess>(inst)->OnRead = fire; });
    c->AddEvent(QStringLiteral("OnTerminate"),
                [](TObject* inst, const TfsEventFire& fire) { ObjectAs<TJvCreateProcess>(inst)->OnTerminate = fire; });
}

class TcallmethodclassObjects : public TfsRTTIModule {
public:
    // All registration happens in this constructor, so the classes are available to the script as
    // soon as the module exists.
    explicit TcallmethodclassObjects(TfsScript* s) : TfsRTTIModule(s)
    {
        // Must come first: TMyWait and, where it is not yet known, TznDBGrid are declared as
        // descendants of the TProgramObject class.
        AddProgramObjectClasses(s);
        // Added just where Exception exists and has no HelpContext yet. The setter accepts a value
        // and drops it, so scripts that assign one still run.
        if (CV* e = s->FindClass(QStringLiteral("Exception")); e && !s->Impl()->findMember(e, QStringLiteral("HELPCONTEXT"))) {
            // The engine's exceptions carry no help context: every one reads 0.
            s->AddClass(QStringLiteral("Exception"), QString())->AddProperty(QStringLiteral("HelpContext"), QStringLiteral("Integer"), [](TObject*, CV*, const QString&) -> Variant { return Variant(0); },
                           [](TObject*, CV*, const QString&, const Variant&) {});
        }
        AddWaitClass(s);
        AddClientDataSetClass(s);
        AddIniMembers(s);
        AddGridClass(s);
        AddStringStreamMembers(s);
        AddProcessClasses(s);
        // Comes last, so the graphical part can build on the classes registered above. Without it
        // the script gets the non-visual classes alone.
        if (visualPart()) visualPart()(s);
    }
};

}  // namespace

// One set of hooks for the whole program, created on first use. The grid's members look the hooks
// up at each call, so they may be filled in after a module was created.
TTableScriptHooks& TableScriptHooks()
{
    static TTableScriptHooks h;
    return h;
}

// Has to be called before CreateObjectsScriptModule: the pointer is read while a module is
// constructed, so modules that exist already do not gain the visual classes. A second call
// replaces the first function, and null removes it.
void SetObjectsScriptGuiPart(void (*AddVisual)(TfsScript*)) { visualPart() = AddVisual; }

TfsRTTIModule* CreateObjectsScriptModule(TfsScript* script) { return new TcallmethodclassObjects(script); }
