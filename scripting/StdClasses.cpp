// The engine's own classes: TObject, Exception and its kin, TStrings and
// TStringList, TDataSet and TField (over the program's classes).
#include "scripting/ScriptImpl.h"
#include "core/DataSet.h"
#include "core/StringList.h"

namespace fs {
namespace {

using H = TfsMethodHelper;
using CV = TfsClassVariable;

// Gives null when there is no object at that position or when the object is not a string list.
// Assign and AddStrings skip their work on null, so a call with such an argument leaves the target
// list as it was and raises nothing here.
TStrings* stringsArg(H& h, int i)
{
    TObject* o = h.ParamObject(i);
    return o ? dynamic_cast<TStrings*>(o) : nullptr;
}

// Sets the pattern the other add functions follow: the store takes ownership of the new class
// description, and the map keeps a plain pointer to it under the upper-cased name. Look-ups have
// to use upper case too, and the map may be used only while the store is alive. Inserting a name a
// second time makes the map point to the later description, while the store keeps both.
void addObjectClass(QHash<QString, CV*>& map, std::vector<std::unique_ptr<CV>>& store)
{
    auto* c = new CV(QStringLiteral("TObject"), QString());
    store.emplace_back(c);
    map.insert(QStringLiteral("TOBJECT"), c);
    c->AddConstructor(QStringLiteral("constructor Create"), [](TObject*, CV*, const QString&, H&) -> Variant { return Variant::FromObject(new TObject()); });
    // One handler serves both Free and Destroy. The object goes back through the script's
    // ReleaseObject instead of a plain delete, so the script that keeps track of it takes part in
    // its end. Calling it on nil does nothing, which lets scripts free a variable without testing
    // it first.
    auto freeFn = [](TObject* inst, CV*, const QString&, H& h) -> Variant {
        if (inst) h.Script()->ReleaseObject(inst);
        return Variant();
    };
    c->AddMethod(QStringLiteral("procedure Free"), freeFn);
    c->AddMethod(QStringLiteral("procedure Destroy"), freeFn);
    // With an instance the object itself tells its name, which can be more specific than the class
    // the method was found on. Without one, as in a call on the class, the name comes from the
    // class description.
    c->AddMethod(QStringLiteral("function ClassName: string"), [](TObject* inst, CV* cls, const QString&, H&) -> Variant {
        return Variant(inst ? inst->ClassName() : cls->Name());
    });
    // Compares with the one name of the object's own class, ignoring letter case: 'tstringlist'
    // matches TStringList, but 'TStrings' does not match it. To ask about ancestors as well,
    // scripts use InheritsFrom.
    c->AddMethod(QStringLiteral("function ClassNameIs(const Name: string): Boolean"), [](TObject* inst, CV* cls, const QString&, H& h) -> Variant {
        return Variant(QString::compare(inst ? inst->ClassName() : cls->Name(), h.ParamStr(0), Qt::CaseInsensitive) == 0);
    });
    // An instance is first mapped to its registered class with classOf; a call on the class starts
    // from that class itself. The name is upper-cased because classes are registered under
    // upper-case keys. When no class is found for the object the answer is False.
    c->AddMethod(QStringLiteral("function InheritsFrom(const Name: string): Boolean"), [](TObject* inst, CV* cls, const QString&, H& h) -> Variant {
        TfsScriptImpl* s = h.Script()->Impl();
        CV* k = inst ? s->classOf(inst) : cls;
        return Variant(k && s->inherits(k, h.ParamStr(0).toUpper()));
    });
    // Registered next to TObject because TDataSet names it as its parent below, and so gets Free,
    // ClassName and the other TObject methods through it.
    auto* comp = new CV(QStringLiteral("TComponent"), QStringLiteral("TObject"));
    store.emplace_back(comp);
    map.insert(QStringLiteral("TCOMPONENT"), comp);
    comp->AddConstructor(QStringLiteral("constructor Create(AOwner: TComponent)"), [](TObject*, CV*, const QString&, H&) -> Variant { return Variant::FromObject(new TObject()); });
}

// Registers the exception classes from a table of name and parent name. In C++ they all are one
// type, TScriptException, and differ just by the class name each object carries. A further
// exception class therefore needs one more row and no C++ type; in the table a parent stands
// before the classes derived from it.
void addExceptionClasses(QHash<QString, CV*>& map, std::vector<std::unique_ptr<CV>>& store)
{
    const char* kin[][2] = {{"Exception", "TObject"},          {"EAbort", "Exception"},           {"EConvertError", "Exception"},
                            {"EMathError", "Exception"},       {"EZeroDivide", "EMathError"},     {"EDivByZero", "Exception"},
                            {"EIntOverflow", "Exception"},     {"ERangeError", "Exception"},      {"EVariantError", "Exception"},
                            {"EVariantTypeCastError", "EVariantError"}, {"EInOutError", "Exception"}, {"EFileNotFound", "EInOutError"},
                            {"EListError", "Exception"},       {"EStringListError", "EListError"}, {"EScriptError", "Exception"},
                            {"ENotSupported", "Exception"},    {"EAccessViolation", "Exception"}, {"EOutOfMemory", "Exception"},
                            {"EInvalidOp", "EMathError"},      {"EDatabaseError", "Exception"},   {"EInvalidCast", "Exception"}};
    // Each row gets a description of its own with its own pair of constructors, so cls in them is
    // the class being created and its name ends up in the exception object.
    for (auto& k : kin) {
        auto* c = new CV(QString::fromLatin1(k[0]), QString::fromLatin1(k[1]));
        store.emplace_back(c);
        map.insert(c->Name().toUpper(), c);
        c->AddConstructor(QStringLiteral("constructor Create(const Msg: string)"), [](TObject*, CV* cls, const QString&, H& h) -> Variant {
            return Variant::FromObject(new TScriptException(cls->Name(), h.ParamStr(0)));
        });
        // Builds the text from the pattern and the argument array before the object is made, so
        // Message already holds the finished text. For example, 'Row %d' with [5] gives 'Row 5'.
        c->AddConstructor(QStringLiteral("constructor CreateFmt(const Msg: string; const Args: array of const)"), [](TObject*, CV* cls, const QString&, H& h) -> Variant {
            return Variant::FromObject(new TScriptException(cls->Name(), DelphiFormat(h.ParamStr(0), h.GetVParam(1))));
        });
        // Message is added to the root class alone; the others reach it through their parents, as
        // EZeroDivide does by way of EMathError and Exception. The cast to TScriptException holds
        // for them because the constructors above create that type for every row.
        if (c->Name() == QLatin1String("Exception")) {
            c->AddProperty(QStringLiteral("Message"), QStringLiteral("string"),
                           [](TObject* inst, CV*, const QString&) -> Variant { return Variant(ObjectAs<TScriptException>(inst)->Message); },
                           [](TObject* inst, CV*, const QString&, const Variant& v) { ObjectAs<TScriptException>(inst)->Message = v.ToString(); });
        }
    }
}

// Describes TStrings with nearly all list members and TStringList with what a concrete list adds.
// TStrings gets no constructor here, so a script creates a TStringList and uses the TStrings
// members on it through the parent link.
void addStringsClasses(QHash<QString, CV*>& map, std::vector<std::unique_ptr<CV>>& store)
{
    auto* s = new CV(QStringLiteral("TStrings"), QStringLiteral("TPersistent"));
    store.emplace_back(s);
    map.insert(QStringLiteral("TSTRINGS"), s);
    // Recognises the object by its C++ type and not by its name, so a list class of the program
    // that scripts do not know by name still counts as TStrings. A TStringList satisfies this
    // matcher as well as its own, so a match here does not rule out a more derived class.
    s->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TStrings*>(o) != nullptr; });
    // Shared handler for most list methods; it picks the action by the method name, which is
    // compared in upper case. A method declared with this handler needs a branch here: without one
    // the call reaches the last return and silently gives an empty value. Procedures return an
    // empty value too, so a script would see no difference.
    auto method = [](TObject* inst, CV*, const QString& name, H& h) -> Variant {
        TStrings* l = ObjectAs<TStrings>(inst);
        if (name == QLatin1String("ADDOBJECT")) return Variant(l->AddObject(h.ParamStr(0), h.ParamObject(1)));
        if (name == QLatin1String("APPEND")) {
            l->Append(h.ParamStr(0));
            return Variant();
        }
        if (name == QLatin1String("INSERT")) {
            l->Insert(int(h.GetVParam(0).ToInt64()), h.ParamStr(1));
            return Variant();
        }
        if (name == QLatin1String("DELETE")) {
            l->Delete(int(h.GetVParam(0).ToInt64()));
            return Variant();
        }
        if (name == QLatin1String("CLEAR")) {
            l->Clear();
            return Variant();
        }
        if (name == QLatin1String("INDEXOF")) return Variant(l->IndexOf(h.ParamStr(0)));
        if (name == QLatin1String("INDEXOFNAME")) return Variant(l->IndexOfName(h.ParamStr(0)));
        if (name == QLatin1String("INDEXOFOBJECT")) return Variant(l->IndexOfObject(h.ParamObject(0)));
        if (name == QLatin1String("EXCHANGE")) {
            l->Exchange(int(h.GetVParam(0).ToInt64()), int(h.GetVParam(1).ToInt64()));
            return Variant();
        }
        if (name == QLatin1String("MOVE")) {
            l->Move(int(h.GetVParam(0).ToInt64()), int(h.GetVParam(1).ToInt64()));
            return Variant();
        }
        if (name == QLatin1String("ASSIGN")) {
            if (TStrings* src = stringsArg(h, 0)) l->Assign(*src);
            return Variant();
        }
        if (name == QLatin1String("ADDSTRINGS")) {
            if (TStrings* src = stringsArg(h, 0)) l->AddStrings(*src);
            return Variant();
        }
        if (name == QLatin1String("LOADFROMFILE")) {
            l->LoadFromFile(h.ParamStr(0));
            return Variant();
        }
        if (name == QLatin1String("SAVETOFILE")) {
            l->SaveToFile(h.ParamStr(0));
            return Variant();
        }
        if (name == QLatin1String("BEGINUPDATE")) {
            l->BeginUpdate();
            return Variant();
        }
        if (name == QLatin1String("ENDUPDATE")) {
            l->EndUpdate();
            return Variant();
        }
        if (name == QLatin1String("GETTEXT")) return Variant(l->Text());
        if (name == QLatin1String("SETTEXT")) {
            l->SetText(h.ParamStr(0));
            return Variant();
        }
        if (name == QLatin1String("FIND")) {
            auto* sl = dynamic_cast<TStringList*>(l);
            int idx = 0;
            // A TStringList does the search with its own Find, which also sets the position. For
            // any other list IndexOf is used, and its result serves both purposes: position 2
            // gives True and 2, while -1 gives False and -1.
            const bool found = sl ? sl->Find(h.ParamStr(0), idx) : (idx = l->IndexOf(h.ParamStr(0))) >= 0;
            // Writes the position back into the script's variable, since Index is declared as var.
            // This happens whether or not the text was found, so the variable is overwritten after
            // a failed search too.
            h.SetVParam(1, Variant(idx));
            return Variant(found);
        }
        // Sorting exists on TStringList and not on TStrings, hence the narrower cast here. Sort is
        // declared on the TStringList class below, though it shares this handler.
        if (name == QLatin1String("SORT")) {
            ObjectAs<TStringList>(inst)->Sort();
            return Variant();
        }
        return Variant();
    };
    // Add has a handler of its own, so a script that fills a long list does not pass through the
    // chain of name comparisons for every line. A value that already is a string is handed over by
    // reference; anything else, such as a number, is converted to text first.
    s->AddMethod(QStringLiteral("function Add(const S: string): Integer"), [](TObject* inst, CV*, const QString&, H& h) -> Variant {
        const Variant& text = h.GetVParam(0);
        TStrings* l = ObjectAs<TStrings>(inst);
        return Variant(text.Type() == VarType::String ? l->Add(text.StringRef()) : l->Add(text.ToString()));
    });
    // Each declaration here must have a branch in the shared handler under the same name in upper
    // case. Add is missing on purpose: it is registered above with its direct handler.
    for (const char* d : {"function AddObject(const S: string; AObject: TObject): Integer",
                          "procedure Append(const S: string)", "procedure Insert(Index: Integer; const S: string)", "procedure Delete(Index: Integer)",
                          "procedure Clear", "function IndexOf(const S: string): Integer", "function IndexOfName(const Name: string): Integer",
                          "function IndexOfObject(AObject: TObject): Integer", "procedure Exchange(Index1, Index2: Integer)",
                          "procedure Move(CurIndex, NewIndex: Integer)", "procedure Assign(Source: TPersistent)", "procedure AddStrings(Strings: TStrings)",
                          "procedure LoadFromFile(const FileName: string)", "procedure SaveToFile(const FileName: string)", "procedure BeginUpdate",
                          "procedure EndUpdate", "function GetText: string", "procedure SetText(const Text: string)"})
        s->AddMethod(QString::fromLatin1(d), method);
    // Shortens the registrations that follow and takes the target class as its last argument, so
    // TStringList uses it too. An empty setter, as given for Count, leaves the property without a
    // way to write it.
    auto prop = [](const char* n, const char* t, TfsGetValue g, TfsSetValue st, CV* c) { c->AddProperty(QString::fromLatin1(n), QString::fromLatin1(t), std::move(g), std::move(st)); };
    prop("Count", "Integer", [](TObject* i, CV*, const QString&) -> Variant { return Variant(ObjectAs<TStrings>(i)->Count()); }, {}, s);
    prop("Text", "string", [](TObject* i, CV*, const QString&) -> Variant { return Variant(ObjectAs<TStrings>(i)->Text()); },
         [](TObject* i, CV*, const QString&, const Variant& v) { ObjectAs<TStrings>(i)->SetText(v.ToString()); }, s);
    prop("CommaText", "string", [](TObject* i, CV*, const QString&) -> Variant { return Variant(ObjectAs<TStrings>(i)->CommaText()); },
         [](TObject* i, CV*, const QString&, const Variant& v) { ObjectAs<TStrings>(i)->SetCommaText(v.ToString()); }, s);
    prop("DelimitedText", "string", [](TObject* i, CV*, const QString&) -> Variant { return Variant(ObjectAs<TStrings>(i)->DelimitedText()); },
         [](TObject* i, CV*, const QString&, const Variant& v) { ObjectAs<TStrings>(i)->SetDelimitedText(v.ToString()); }, s);
    // A script Char travels as a string, so the setter keeps the first character: ';,' sets ';'.
    // An empty string has no first character to read and sets the null character instead.
    // QuoteChar works the same way.
    prop("Delimiter", "Char", [](TObject* i, CV*, const QString&) -> Variant { return Variant(QString(ObjectAs<TStrings>(i)->Delimiter())); },
         [](TObject* i, CV*, const QString&, const Variant& v) {
             const QString t = v.ToString();
             ObjectAs<TStrings>(i)->SetDelimiter(t.isEmpty() ? QChar() : t[0]);
         }, s);
    prop("StrictDelimiter", "Boolean", [](TObject* i, CV*, const QString&) -> Variant { return Variant(ObjectAs<TStrings>(i)->StrictDelimiter()); },
         [](TObject* i, CV*, const QString&, const Variant& v) { ObjectAs<TStrings>(i)->SetStrictDelimiter(v.ToBool()); }, s);
    prop("QuoteChar", "Char", [](TObject* i, CV*, const QString&) -> Variant { return Variant(QString(ObjectAs<TStrings>(i)->QuoteChar())); },
         [](TObject* i, CV*, const QString&, const Variant& v) {
             const QString t = v.ToString();
             ObjectAs<TStrings>(i)->SetQuoteChar(t.isEmpty() ? QChar() : t[0]);
         }, s);
    // Unlike the delimiter and the quote character, an empty string here brings back '=', so the
    // list keeps a usable separator between names and values.
    prop("NameValueSeparator", "Char", [](TObject* i, CV*, const QString&) -> Variant { return Variant(QString(ObjectAs<TStrings>(i)->NameValueSeparator())); },
         [](TObject* i, CV*, const QString&, const Variant& v) {
             const QString t = v.ToString();
             ObjectAs<TStrings>(i)->SetNameValueSeparator(t.isEmpty() ? QChar(u'=') : t[0]);
         }, s);
    s->AddDefaultProperty(QStringLiteral("Strings"), QStringLiteral("Integer"), QStringLiteral("string"), [](TObject* inst, CV*, const QString& name, H& h) -> Variant {
        TStrings* l = ObjectAs<TStrings>(inst);
        const int i = int(h.GetVParam(0).ToInt64());
        if (i < 0 || i >= l->Count()) throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(i));
        if (name.endsWith(QLatin1String(".GET"))) return Variant(l->Get(i));
        l->Put(i, h.ParamStr(1));
        return Variant();
    });
    // Works like Strings, but on the object attached to a line. The line must exist already:
    // writing attaches an object to it and does not lengthen the list, so a script adds the text
    // first or calls AddObject.
    s->AddIndexProperty(QStringLiteral("Objects"), QStringLiteral("Integer"), QStringLiteral("TObject"), [](TObject* inst, CV*, const QString& name, H& h) -> Variant {
        TStrings* l = ObjectAs<TStrings>(inst);
        const int i = int(h.GetVParam(0).ToInt64());
        if (i < 0 || i >= l->Count()) throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(i));
        if (name.endsWith(QLatin1String(".GET"))) return Variant::FromObject(l->GetObject(i));
        l->PutObject(i, h.ParamObject(1));
        return Variant();
    });
    // The closing true goes with a handler that has no write branch, as for Fields of a dataset.
    // This handler does not look at the name at all, so it would treat a write as a read if the
    // property were registered without that argument.
    s->AddIndexProperty(QStringLiteral("Names"), QStringLiteral("Integer"), QStringLiteral("string"), [](TObject* inst, CV*, const QString&, H& h) -> Variant {
        TStrings* l = ObjectAs<TStrings>(inst);
        const int i = int(h.GetVParam(0).ToInt64());
        if (i < 0 || i >= l->Count()) throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(i));
        return Variant(l->Names(i));
    }, true);
    s->AddIndexProperty(QStringLiteral("ValueFromIndex"), QStringLiteral("Integer"), QStringLiteral("string"), [](TObject* inst, CV*, const QString& name, H& h) -> Variant {
        TStrings* l = ObjectAs<TStrings>(inst);
        const int i = int(h.GetVParam(0).ToInt64());
        if (i < 0 || i >= l->Count()) throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(i));
        if (name.endsWith(QLatin1String(".GET"))) return Variant(l->ValueFromIndex(i));
        l->SetValueFromIndex(i, h.ParamStr(1));
        return Variant();
    });
    // Indexed by a name and not by a number, so there is no range to check here; what an absent
    // name means is left to the list's own Values and SetValues.
    s->AddIndexProperty(QStringLiteral("Values"), QStringLiteral("string"), QStringLiteral("string"), [](TObject* inst, CV*, const QString& name, H& h) -> Variant {
        TStrings* l = ObjectAs<TStrings>(inst);
        if (name.endsWith(QLatin1String(".GET"))) return Variant(l->Values(h.ParamStr(0)));
        l->SetValues(h.ParamStr(0), h.ParamStr(1));
        return Variant();
    });

    auto* sl = new CV(QStringLiteral("TStringList"), QStringLiteral("TStrings"));
    store.emplace_back(sl);
    map.insert(QStringLiteral("TSTRINGLIST"), sl);
    sl->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TStringList*>(o) != nullptr; });
    sl->AddConstructor(QStringLiteral("constructor Create"), [](TObject*, CV*, const QString&, H&) -> Variant { return Variant::FromObject(new TStringList()); });
    // Find and Sort go to the shared handler of TStrings, where their branches wait for them. They
    // are declared on this class so that scripts cannot call them on a list known just as
    // TStrings.
    sl->AddMethod(QStringLiteral("function Find(const S: string; var Index: Integer): Boolean"), method);
    sl->AddMethod(QStringLiteral("procedure Sort"), method);
    prop("Sorted", "Boolean", [](TObject* i, CV*, const QString&) -> Variant { return Variant(ObjectAs<TStringList>(i)->Sorted()); },
         [](TObject* i, CV*, const QString&, const Variant& v) { ObjectAs<TStringList>(i)->SetSorted(v.ToBool()); }, sl);
    prop("CaseSensitive", "Boolean", [](TObject* i, CV*, const QString&) -> Variant { return Variant(ObjectAs<TStringList>(i)->CaseSensitive()); },
         [](TObject* i, CV*, const QString&, const Variant& v) { ObjectAs<TStringList>(i)->SetCaseSensitive(v.ToBool()); }, sl);
    // The setting crosses into the script as the number of the enumeration value and is cast back
    // unchecked. The script's TDuplicates constants therefore have to be numbered like the C++
    // enumeration.
    prop("Duplicates", "TDuplicates", [](TObject* i, CV*, const QString&) -> Variant { return Variant(int(ObjectAs<TStringList>(i)->Duplicates())); },
         [](TObject* i, CV*, const QString&, const Variant& v) { ObjectAs<TStringList>(i)->SetDuplicates(TDuplicates(v.ToInt64())); }, sl);
}

// Script events of datasets: a script procedure (Sender: TDataSet).
TfsEventSetter datasetEvent(TDataSetNotifyEvent TDataSet::*member)
{
    // Takes a pointer to the event member, so one function serves all the dataset events
    // registered below. The pointer is captured by value because the returned setter is used after
    // this function has ended.
    return [member](TObject* inst, const TfsEventFire& fire) {
        TDataSet* ds = ObjectAs<TDataSet>(inst);
        // An empty callback means the script removed its handler. The event slot is cleared, so
        // the dataset sees no handler at all and does not call into an empty function.
        if (!fire) {
            ds->*member = nullptr;
            return;
        }
        // The callback is copied into the handler, since the reference belongs to the setter's
        // call and would not outlast it. Each event has a single slot: a new handler replaces
        // whatever was there, including one set by the program. When the event fires, the dataset
        // itself is passed as the one argument, Sender.
        ds->*member = [fire](TDataSet& d) {
            std::vector<Variant> args{Variant::FromObject(&d)};
            fire(args);
        };
    };
}

// Registers TField and TDataSet. Neither gets a constructor here: scripts work with datasets the
// program gives them and reach the fields through those.
void addDataClasses(QHash<QString, CV*>& map, std::vector<std::unique_ptr<CV>>& store)
{
    auto* f = new CV(QStringLiteral("TField"), QStringLiteral("TObject"));
    store.emplace_back(f);
    map.insert(QStringLiteral("TFIELD"), f);
    f->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TField*>(o) != nullptr; });
    // One row of the field table. The accessors are plain function pointers, so the lambdas in the
    // table must not capture anything. A null set marks a property that scripts can read but not
    // assign.
    struct FP {
        const char* name;
        const char* type;
        Variant (*get)(TField*);
        void (*set)(TField*, const Variant&);
    };
    // Value and AsVariant are two names for the same access. Two rows read and write different
    // things: Text is read as the field's Text but written through SetAsString, and DisplayLabel
    // is read through DisplayName but stored in DisplayLabel. The As rows convert the script value
    // to the row's type before they hand it to the field.
    static const FP fields[] = {
        {"Value", "Variant", [](TField* x) { return x->Value(); }, [](TField* x, const Variant& v) { x->SetValue(v); }},
        {"AsVariant", "Variant", [](TField* x) { return x->Value(); }, [](TField* x, const Variant& v) { x->SetValue(v); }},
        {"AsString", "string", [](TField* x) { return Variant(x->AsString()); }, [](TField* x, const Variant& v) { x->SetAsString(v.ToString()); }},
        {"AsInteger", "Integer", [](TField* x) { return Variant(x->AsInteger()); }, [](TField* x, const Variant& v) { x->SetAsInteger(v.ToInt()); }},
        {"AsLargeInt", "Int64", [](TField* x) { return Variant(x->AsLargeInt()); }, [](TField* x, const Variant& v) { x->SetAsLargeInt(v.ToInt64()); }},
        {"AsFloat", "Double", [](TField* x) { return Variant(x->AsFloat()); }, [](TField* x, const Variant& v) { x->SetAsFloat(v.ToDouble()); }},
        {"AsCurrency", "Currency", [](TField* x) { return Variant(x->AsCurrency()); }, [](TField* x, const Variant& v) { x->SetAsCurrency(v.ToCurrency()); }},
        {"AsDateTime", "TDateTime", [](TField* x) { return Variant::FromDateTime(x->AsDateTime()); }, [](TField* x, const Variant& v) { x->SetAsDateTime(v.ToDateTime()); }},
        {"AsBoolean", "Boolean", [](TField* x) { return Variant(x->AsBoolean()); }, [](TField* x, const Variant& v) { x->SetAsBoolean(v.ToBool()); }},
        {"IsNull", "Boolean", [](TField* x) { return Variant(x->IsNull()); }, nullptr},
        {"FieldName", "string", [](TField* x) { return Variant(x->FieldName()); }, nullptr},
        {"DisplayText", "string", [](TField* x) { return Variant(x->DisplayText()); }, nullptr},
        {"Text", "string", [](TField* x) { return Variant(x->Text()); }, [](TField* x, const Variant& v) { x->SetAsString(v.ToString()); }},
        {"DataType", "Integer", [](TField* x) { return Variant(int(x->DataType())); }, nullptr},
        {"Size", "Integer", [](TField* x) { return Variant(x->Size()); }, nullptr},
        {"Index", "Integer", [](TField* x) { return Variant(x->Index()); }, nullptr},
        {"DisplayLabel", "string", [](TField* x) { return Variant(x->DisplayName()); }, [](TField* x, const Variant& v) { x->DisplayLabel = v.ToString(); }},
        {"DisplayFormat", "string", [](TField* x) { return Variant(x->DisplayFormat); }, [](TField* x, const Variant& v) { x->DisplayFormat = v.ToString(); }},
        {"ReadOnly", "Boolean", [](TField* x) { return Variant(x->ReadOnly); }, [](TField* x, const Variant& v) { x->ReadOnly = v.ToBool(); }},
        {"Visible", "Boolean", [](TField* x) { return Variant(x->Visible); }, [](TField* x, const Variant& v) { x->Visible = v.ToBool(); }},
        {"Required", "Boolean", [](TField* x) { return Variant(x->Required); }, [](TField* x, const Variant& v) { x->Required = v.ToBool(); }},
        {"Tag", "Integer", [](TField* x) { return Variant(x->Tag); }, [](TField* x, const Variant& v) { x->Tag = v.ToInt(); }},
        {"DataSet", "TDataSet", [](TField* x) { return Variant::FromObject(x->DataSet()); }, nullptr},
    };
    for (const FP& p : fields) {
        auto get = p.get;
        auto set = p.set;
        TfsSetValue setter;
        // The wrapper is made just for rows that have a set function. Wrapping a null pointer
        // would give a setter that looks usable and crashes when called; left empty, it tells
        // AddProperty that there is none.
        if (set) setter = [set](TObject* i, CV*, const QString&, const Variant& v) { set(ObjectAs<TField>(i), v); };
        f->AddProperty(QString::fromLatin1(p.name), QString::fromLatin1(p.type), [get](TObject* i, CV*, const QString&) { return get(ObjectAs<TField>(i)); }, setter);
    }
    f->AddMethod(QStringLiteral("procedure Clear"), [](TObject* i, CV*, const QString&, H&) -> Variant {
        ObjectAs<TField>(i)->Clear();
        return Variant();
    });

    auto* d = new CV(QStringLiteral("TDataSet"), QStringLiteral("TComponent"));
    store.emplace_back(d);
    map.insert(QStringLiteral("TDATASET"), d);
    d->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TDataSet*>(o) != nullptr; });
    // Shared handler for the dataset methods that are not called for every row, and for the two
    // indexed properties, whose names arrive with .GET or .SET at the end. Branches without a
    // result of their own fall through to the empty value at the end, as does a name that has no
    // branch.
    auto method = [](TObject* inst, CV*, const QString& n, H& h) -> Variant {
        TDataSet* ds = ObjectAs<TDataSet>(inst);
        if (n == QLatin1String("LAST")) ds->Last();
        else if (n == QLatin1String("PRIOR")) ds->Prior();
        else if (n == QLatin1String("OPEN")) ds->Open();
        else if (n == QLatin1String("CLOSE")) ds->Close();
        else if (n == QLatin1String("EDIT")) ds->Edit();
        else if (n == QLatin1String("INSERT")) ds->Insert();
        else if (n == QLatin1String("APPEND")) ds->Append();
        else if (n == QLatin1String("POST")) ds->Post();
        else if (n == QLatin1String("CANCEL")) ds->Cancel();
        else if (n == QLatin1String("DELETE")) ds->Delete();
        else if (n == QLatin1String("DISABLECONTROLS")) ds->DisableControls();
        else if (n == QLatin1String("ENABLECONTROLS")) ds->EnableControls();
        else if (n == QLatin1String("MOVEBY")) return Variant(ds->MoveBy(int(h.GetVParam(0).ToInt64())));
        else if (n == QLatin1String("ISEMPTY")) return Variant(ds->IsEmpty());
        else if (n == QLatin1String("LOCATE")) {
            // The option set arrives as an array of numbers, and each one adds its flag: 0 adds
            // loCaseInsensitive and any other number adds loPartialKey. So [0, 1] sets both, [1]
            // sets the partial key alone, and an empty set or a value that is not an array leaves
            // 0, a search without options.
            int opts = 0;
            const Variant& o = h.GetVParam(2);
            if (o.IsArray())
                for (const Variant& x : o.ArrayData()->items) opts |= x.ToInt64() == 0 ? loCaseInsensitive : loPartialKey;
            return Variant(ds->Locate(h.ParamStr(0), h.GetVParam(1), opts));
        } else if (n == QLatin1String("LOOKUP")) return ds->Lookup(h.ParamStr(0), h.GetVParam(1), h.ParamStr(2));
        else if (n == QLatin1String("FIELDVALUES.GET")) return ds->FieldByName(h.ParamStr(0))->Value();
        else if (n == QLatin1String("FIELDVALUES.SET")) ds->FieldByName(h.ParamStr(0))->SetValue(h.GetVParam(1));
        else if (n == QLatin1String("FIELDS.GET")) {
            // The check comes before the field is fetched: a dataset with four fields accepts 0 to
            // 3, and 4 or -1 raises EListError with the index in its text.
            const int i = int(h.GetVParam(0).ToInt64());
            if (i < 0 || i >= ds->FieldCount()) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(i));
            return Variant::FromObject(ds->Fields(i));
        }
        return Variant();
    };
    // What scripts call for every row has a handler of its own (no look-up of the name).
    d->AddMethod(QStringLiteral("procedure First"), [](TObject* inst, CV*, const QString&, H&) -> Variant {
        ObjectAs<TDataSet>(inst)->First();
        return Variant();
    });
    d->AddMethod(QStringLiteral("procedure Next"), [](TObject* inst, CV*, const QString&, H&) -> Variant {
        ObjectAs<TDataSet>(inst)->Next();
        return Variant();
    });
    d->AddMethod(QStringLiteral("function FieldByName(const FieldName: string): TField"), [](TObject* inst, CV*, const QString&, H& h) -> Variant {
        return Variant::FromObject(ObjectAs<TDataSet>(inst)->FieldByName(h.GetVParam(0).ToString()));
    });
    // Passes a name that already is a string by reference, which saves a conversion in loops over
    // many rows; other values are turned into text first.
    d->AddMethod(QStringLiteral("function FindField(const FieldName: string): TField"), [](TObject* inst, CV*, const QString&, H& h) -> Variant {
        const Variant& name = h.GetVParam(0);
        TDataSet* ds = ObjectAs<TDataSet>(inst);
        return Variant::FromObject(name.Type() == VarType::String ? ds->FindField(name.StringRef()) : ds->FindField(name.ToString()));
    });
    // Every name here needs its branch in the shared handler. First, Next, FieldByName and
    // FindField are left out because they have direct handlers above.
    for (const char* decl : {"procedure Last", "procedure Prior", "procedure Open", "procedure Close", "procedure Edit",
                             "procedure Insert", "procedure Append", "procedure Post", "procedure Cancel", "procedure Delete", "procedure DisableControls",
                             "procedure EnableControls", "function MoveBy(Distance: Integer): Integer", "function IsEmpty: Boolean",
                             "function Locate(const KeyFields: string; const KeyValues: Variant; Options: TLocateOptions): Boolean",
                             "function Lookup(const KeyFields: string; const KeyValues: Variant; const ResultFields: string): Variant"})
        d->AddMethod(QString::fromLatin1(decl), method);
    // Being the default property, it lets scripts write DS['Name'] to read or assign a field's
    // value. Both directions go through FieldByName and use its result at once, so the name has to
    // be that of an existing field.
    d->AddDefaultProperty(QStringLiteral("FieldValues"), QStringLiteral("string"), QStringLiteral("Variant"), method);
    // The handler knows FIELDS.GET but has no branch for a write, so the property is registered
    // with the closing true: a script can change a field it gets here but cannot put another in
    // its place.
    d->AddIndexProperty(QStringLiteral("Fields"), QStringLiteral("Integer"), QStringLiteral("TField"), method, true);
    // Has no set member, unlike the row type of the field table, so properties listed with it are
    // read-only. Those that can be assigned, such as Active and RecNo, are registered one by one
    // after the loop.
    struct DP {
        const char* name;
        const char* type;
        Variant (*get)(TDataSet*);
    };
    // State is handed over as the number of its enumeration value, so the script's TDataSetState
    // constants have to follow the order of the C++ enumeration.
    static const DP props[] = {
        {"Eof", "Boolean", [](TDataSet* x) { return Variant(x->Eof()); }},
        {"Bof", "Boolean", [](TDataSet* x) { return Variant(x->Bof()); }},
        {"RecordCount", "Integer", [](TDataSet* x) { return Variant(x->RecordCount()); }},
        {"FieldCount", "Integer", [](TDataSet* x) { return Variant(x->FieldCount()); }},
        {"State", "TDataSetState", [](TDataSet* x) { return Variant(int(x->State())); }},
    };
    for (const DP& p : props) {
        auto get = p.get;
        d->AddProperty(QString::fromLatin1(p.name), QString::fromLatin1(p.type), [get](TObject* i, CV*, const QString&) { return get(ObjectAs<TDataSet>(i)); });
    }
    d->AddProperty(QStringLiteral("Active"), QStringLiteral("Boolean"), [](TObject* i, CV*, const QString&) -> Variant { return Variant(ObjectAs<TDataSet>(i)->Active()); },
                   [](TObject* i, CV*, const QString&, const Variant& v) { ObjectAs<TDataSet>(i)->SetActive(v.ToBool()); });
    d->AddProperty(QStringLiteral("RecNo"), QStringLiteral("Integer"), [](TObject* i, CV*, const QString&) -> Variant { return Variant(ObjectAs<TDataSet>(i)->RecNo()); },
                   [](TObject* i, CV*, const QString&, const Variant& v) { ObjectAs<TDataSet>(i)->SetRecNo(v.ToInt()); });
    d->AddProperty(QStringLiteral("Filter"), QStringLiteral("string"), [](TObject* i, CV*, const QString&) -> Variant { return Variant(ObjectAs<TDataSet>(i)->Filter()); },
                   [](TObject* i, CV*, const QString&, const Variant& v) { ObjectAs<TDataSet>(i)->SetFilter(v.ToString()); });
    d->AddProperty(QStringLiteral("Filtered"), QStringLiteral("Boolean"), [](TObject* i, CV*, const QString&) -> Variant { return Variant(ObjectAs<TDataSet>(i)->Filtered()); },
                   [](TObject* i, CV*, const QString&, const Variant& v) { ObjectAs<TDataSet>(i)->SetFiltered(v.ToBool()); });
    // An event is offered to scripts by naming it here with its member; datasetEvent does the
    // rest. The name and the member must be changed together, because a mismatched pair of the
    // same type still compiles and fires the wrong handler.
    d->AddEvent(QStringLiteral("BeforePost"), datasetEvent(&TDataSet::BeforePost));
    d->AddEvent(QStringLiteral("AfterPost"), datasetEvent(&TDataSet::AfterPost));
    d->AddEvent(QStringLiteral("AfterScroll"), datasetEvent(&TDataSet::AfterScroll));
    d->AddEvent(QStringLiteral("BeforeScroll"), datasetEvent(&TDataSet::BeforeScroll));
    d->AddEvent(QStringLiteral("AfterOpen"), datasetEvent(&TDataSet::AfterOpen));
    d->AddEvent(QStringLiteral("BeforeDelete"), datasetEvent(&TDataSet::BeforeDelete));
    d->AddEvent(QStringLiteral("AfterInsert"), datasetEvent(&TDataSet::AfterInsert));
    d->AddEvent(QStringLiteral("OnNewRecord"), datasetEvent(&TDataSet::OnNewRecord));
    d->AddEvent(QStringLiteral("OnCalcFields"), datasetEvent(&TDataSet::OnCalcFields));
}

}  // namespace

// Fills the class table of the engine. The caller owns both containers and must keep the store as
// long as the map is used, since the map's pointers lead into it. TObject and TComponent come
// first, before the classes that name them as parents.
void InitBuiltinClasses(QHash<QString, CV*>& map, std::vector<std::unique_ptr<CV>>& store)
{
    addObjectClass(map, store);
    addExceptionClasses(map, store);
    InitStreamClasses(map, store);
    addStringsClasses(map, store);
    addDataClasses(map, store);
}

}  // namespace fs
