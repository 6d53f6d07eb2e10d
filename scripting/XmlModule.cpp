// The XML classes of scripts over the core element tree: the document, its
// elements, their child lists and attributes, and the element searches and
// the schema check of the core.
#include "scripting/FormatsModules.h"
#include "core/VarUtils.h"
#include "core/XmlUtils.h"
#include "scripting/Script.h"
#include <map>
#include <memory>

namespace {

const QString kModule = QStringLiteral("TCallMethodXML");
using H = TfsMethodHelper;
using CV = TfsClassVariable;

// A document that scripts create keeps its layout settings beside the tree.
class TScriptSimpleXML : public TJclSimpleXML {
public:
    QString IndentString = QStringLiteral("  ");
    QString Encoding = QStringLiteral("UTF-8");
    bool AutoIndent = false;
};

// The child list and the attribute list of an element, and one attribute:
// views that hold the element's anchor, so they read as gone once it is freed.
class TElemView : public TObject {
public:
    TElemView(TJclSimpleXMLElem* e, bool props) : Anchor(e->Anchor()), Props(props) {}
    QString ClassName() const override { return Props ? QStringLiteral("TJclSimpleXMLProps") : QStringLiteral("TJclSimpleXMLElems"); }
    TJclSimpleXMLElem* Elem() const
    {
        TObject* o = Anchor->object.load();
        if (!o) throw EScriptError(QStringLiteral("Элемент XML уже удален"));
        return static_cast<TJclSimpleXMLElem*>(o);
    }
    std::shared_ptr<TObjectAnchor> Anchor;
    bool Props;
};

class TPropView : public TObject {
public:
    TPropView(TJclSimpleXMLElem* e, QString name) : Anchor(e->Anchor()), Name(std::move(name)) {}
    QString ClassName() const override { return QStringLiteral("TJclSimpleXMLProp"); }
    TJclSimpleXMLElem* Elem() const
    {
        TObject* o = Anchor->object.load();
        if (!o) throw EScriptError(QStringLiteral("Элемент XML уже удален"));
        return static_cast<TJclSimpleXMLElem*>(o);
    }
    qsizetype Index() const
    {
        const auto& l = Elem()->Properties;
        for (qsizetype i = 0; i < l.size(); ++i)
            if (l[i].first == Name) return i;
        throw EScriptError(QStringLiteral("Атрибут XML %1 уже удален").arg(Name));
    }
    std::shared_ptr<TObjectAnchor> Anchor;
    QString Name;
};

// The views handed out to one script, made once per element (or attribute)
// and freed with the script's registrations.
struct TViews {
    std::map<TObject*, std::unique_ptr<TElemView>> items, props;
    std::map<std::pair<TObject*, QString>, std::unique_ptr<TPropView>> prop;
    TObject* Items(TJclSimpleXMLElem* e)
    {
        auto& v = items[e];
        if (!v || v->Anchor != e->Anchor()) v = std::make_unique<TElemView>(e, false);
        return v.get();
    }
    TObject* Props(TJclSimpleXMLElem* e)
    {
        auto& v = props[e];
        if (!v || v->Anchor != e->Anchor()) v = std::make_unique<TElemView>(e, true);
        return v.get();
    }
    TObject* Prop(TJclSimpleXMLElem* e, const QString& name)
    {
        auto& v = prop[std::make_pair(static_cast<TObject*>(e), name)];
        if (!v || v->Anchor != e->Anchor()) v = std::make_unique<TPropView>(e, name);
        return v.get();
    }
};

[[noreturn]] void NilError() { throw EScriptError(QStringLiteral("Object reference is nil or freed")); }

template <class T>
T* As(TObject* o)
{
    auto* p = dynamic_cast<T*>(o);
    if (!p) NilError();
    return p;
}

bool TextToBool(const QString& text, bool def)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const double d = t.toDouble(&ok);
    return ok ? d != 0 : def;
}

int64_t TextToInt(const QString& text, int64_t def)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    return ok ? v : def;
}

double TextToFloat(const QString& text, double def)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : def;
}

QString BoolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// The typed value readers shared by elements and attributes.
Variant TypedValue(const QString& n, const QString& text, const Variant& def)
{
    if (n == QLatin1String("INTVALUE")) return Variant::FromInt64(TextToInt(text, def.IsEmpty() ? -1 : AsInt64(def)));
    if (n == QLatin1String("FLOATVALUE")) return TextToFloat(text, AsFloat(def));
    if (n == QLatin1String("BOOLVALUE")) return TextToBool(text, def.IsEmpty() ? true : AsBoolean(def));
    return text;
}

int IndexArg(H& h, int i, int count)
{
    const int idx = AsInteger(h.GetVParam(i));
    if (idx < 0 || idx >= count) throw EScriptError(QStringLiteral("Индекс вне допустимого диапазона: %1").arg(idx));
    return idx;
}

class TCallMethodXML : public TfsRTTIModule {
public:
    explicit TCallMethodXML(TfsScript* s) : TfsRTTIModule(s)
    {
        auto views = std::make_shared<TViews>();
        TfsCallMethod m = [views](TObject* inst, CV* cls, const QString& n, H& h) { return Methods(*views, inst, cls, n, h); };
        TfsGetValue g = [views](TObject* inst, CV*, const QString& n) { return Get(*views, inst, n); };
        TfsSetValue st = [](TObject* inst, CV*, const QString& n, const Variant& v) { Set(inst, n, v); };

        if (!s->HasType(QStringLiteral("TJclStringEncoding"))) s->AddEnum(QStringLiteral("TJclStringEncoding"), QStringLiteral("seAnsi, seUTF8, seUTF16, seAuto"));

        CV* item = s->AddClass(QStringLiteral("TJclSimpleItem"), QStringLiteral("TObject"));
        item->AddProperty(QStringLiteral("Name"), QStringLiteral("string"), g, st);
        CV* data = s->AddClass(QStringLiteral("TJclSimpleData"), QStringLiteral("TJclSimpleItem"));
        for (const char* p : {"Value:string", "IntValue:int64", "BoolValue:boolean", "FloatValue:Extended"}) {
            const QStringList np = QString::fromLatin1(p).split(u':');
            data->AddProperty(np[0], np[1], g, st);
        }
        s->AddClass(QStringLiteral("TJclSimpleXMLData"), QStringLiteral("TJclSimpleData"));

        CV* elem = s->AddClass(QStringLiteral("TJclSimpleXMLElem"), QStringLiteral("TJclSimpleXMLData"));
        for (const char* d : {"procedure Clear", "function SaveToString: string", "function GetChildIndex(const AChild: TJclSimpleXMLElem): Integer"})
            elem->AddMethod(QString::fromLatin1(d), m);
        elem->AddProperty(QStringLiteral("Items"), QStringLiteral("TJclSimpleXMLElems"), g);
        elem->AddProperty(QStringLiteral("Properties"), QStringLiteral("TJclSimpleXMLProps"), g);
        elem->AddProperty(QStringLiteral("Parent"), QStringLiteral("TJclSimpleXMLElem"), g);
        s->AddClass(QStringLiteral("TJclSimpleXMLElemClassic"), QStringLiteral("TJclSimpleXMLElem"));

        CV* elems = s->AddClass(QStringLiteral("TJclSimpleXMLElems"), QStringLiteral("TObject"));
        for (const char* d : {"function Add(const Name: string): TJclSimpleXMLElemClassic",
                              "function Add_Str(const Name, Value: string): TJclSimpleXMLElemClassic",
                              "function Add_Int(const Name: string; const Value: Int64): TJclSimpleXMLElemClassic",
                              "function Add_Bool(const Name: string; const Value: Boolean): TJclSimpleXMLElemClassic",
                              "function AddFirst(const Name: string): TJclSimpleXMLElemClassic",
                              "function Insert(const Name: string; Index: Integer): TJclSimpleXMLElemClassic", "procedure Clear",
                              "procedure Delete(const Index: Integer)", "procedure Delete_name(const Name: string)",
                              "function Remove(Value: TJclSimpleXMLElem): Integer", "procedure Move(const CurIndex, NewIndex: Integer)",
                              "function IndexOf(const Name: string): Integer", "function IndexOf_XML(const Value: TJclSimpleXMLElem): Integer",
                              "function Value(const Name: string; const Default: string = ''): string",
                              "function IntValue(const Name: string; const Default: Int64 = -1): Int64",
                              "function FloatValue(const Name: string; const Default: Extended = 0): Extended",
                              "function BoolValue(const Name: string; Default: Boolean = True): Boolean"})
            elems->AddMethod(QString::fromLatin1(d), m);
        elems->AddProperty(QStringLiteral("Count"), QStringLiteral("integer"), g);
        elems->AddProperty(QStringLiteral("Parent"), QStringLiteral("TJclSimpleXMLElem"), g);
        elems->AddDefaultProperty(QStringLiteral("Item"), QStringLiteral("Integer"), QStringLiteral("TJclSimpleXMLElem"), m, true);
        elems->AddIndexProperty(QStringLiteral("ItemNamed"), QStringLiteral("string"), QStringLiteral("TJclSimpleXMLElem"), m, true);

        CV* prop = s->AddClass(QStringLiteral("TJclSimpleXMLProp"), QStringLiteral("TJclSimpleXMLData"));
        prop->AddProperty(QStringLiteral("Parent"), QStringLiteral("TJclSimpleXMLElem"), g);
        CV* props = s->AddClass(QStringLiteral("TJclSimpleXMLProps"), QStringLiteral("TObject"));
        for (const char* d : {"function Add(const Name, Value: string): TJclSimpleXMLProp",
                              "function Add_int(const Name: string; const Value: Int64): TJclSimpleXMLProp",
                              "function Add_bool(const Name: string; const Value: Boolean): TJclSimpleXMLProp",
                              "function Insert(const Index: Integer; const Name, Value: string): TJclSimpleXMLProp", "procedure Clear",
                              "procedure Delete(const Index: Integer)", "procedure Delete_name(const Name: string)",
                              "function Value(const Name: string; const Default: string = ''): string",
                              "function IntValue(const Name: string; const Default: Int64 = -1): Int64",
                              "function BoolValue(const Name: string; Default: Boolean = True): Boolean",
                              "function FloatValue(const Name: string; const Default: Extended = 0): Extended"})
            props->AddMethod(QString::fromLatin1(d), m);
        props->AddProperty(QStringLiteral("Count"), QStringLiteral("Integer"), g);
        props->AddProperty(QStringLiteral("Parent"), QStringLiteral("TJclSimpleXMLElem"), g);
        props->AddDefaultProperty(QStringLiteral("Item"), QStringLiteral("Integer"), QStringLiteral("TJclSimpleXMLProp"), m, true);
        props->AddIndexProperty(QStringLiteral("ItemNamed"), QStringLiteral("string"), QStringLiteral("TJclSimpleXMLProp"), m, true);

        CV* doc = s->AddClass(QStringLiteral("TJclSimpleXML"), QStringLiteral("TObject"));
        doc->AddConstructor(QStringLiteral("constructor Create"), m);
        for (const char* d : {"procedure LoadFromString(const Value: string)",
                              "procedure LoadFromFile(const FileName: string; Encoding: TJclStringEncoding = seAuto; CodePage: Word = 0)",
                              "procedure SaveToFile(const FileName: string; Encoding: TJclStringEncoding = seAuto; CodePage: Word = 0)",
                              "function SaveToString: string"})
            doc->AddMethod(QString::fromLatin1(d), m);
        doc->AddProperty(QStringLiteral("Root"), QStringLiteral("TJclSimpleXMLElemClassic"), g);
        doc->AddProperty(QStringLiteral("XMLData"), QStringLiteral("string"), g, st);
        doc->AddProperty(QStringLiteral("IndentString"), QStringLiteral("string"), g, st);
        doc->AddProperty(QStringLiteral("AutoIndent"), QStringLiteral("boolean"), g, st);

        const QString cat = QStringLiteral("XML(Kelmor)");
        s->AddMethod(QStringLiteral("function FindFirstElem(ParentElem :tjclSimpleXMLElem; Name :string) :tjclSimpleXMLElem"), m, cat,
                     QStringLiteral("jclSimpleXML: найти первый элемент с указанным именем"));
        s->AddMethod(QStringLiteral("function FindNextElem(LastElem :TjclSimpleXMLElem) :tjclSimpleXMLElem"), m, cat,
                     QStringLiteral("jclSimpleXML: найти следующий одноименный с LastElem элемент)"));
        s->AddMethod(QStringLiteral("function FindFirstElemByPath(ParentElem :TjclSimpleXMLElem; FullPath :string; Separators :string = ';') :TjclSimpleXMLElem"),
                     m, cat,
                     QStringLiteral("jclSimpleXML: найти элемент, с именем, указанным в FullPath ( с указанием всего дерева через точку с запятой)"));
        s->AddMethod(QStringLiteral("function ValidateXMLFileWithXSD(const XMLFileName, XSDFileName: string): string"), m, cat,
                     QStringLiteral("Проверить на валидность файл xml схемой XSD"));
    }

    static QString Indent(const TScriptSimpleXML* d) { return d->AutoIndent ? d->IndentString : QString(); }

    static Variant Methods(TViews& v, TObject* inst, CV* cls, const QString& n, H& h)
    {
        auto elemArg = [&](int i) { return dynamic_cast<TJclSimpleXMLElem*>(h.ParamObject(i)); };
        if (!cls) {
            if (n == QLatin1String("FINDFIRSTELEM")) return Variant::FromObject(FindFirstElem(elemArg(0), h.ParamStr(1)));
            if (n == QLatin1String("FINDNEXTELEM")) return Variant::FromObject(FindNextElem(elemArg(0)));
            if (n == QLatin1String("FINDFIRSTELEMBYPATH"))
                return Variant::FromObject(FindFirstElemByPath(elemArg(0), h.ParamStr(1), h.Count() > 2 ? h.ParamStr(2) : QStringLiteral(";")));
            if (n == QLatin1String("VALIDATEXMLFILEWITHXSD")) return ValidateXMLFileWithXSD(h.ParamStr(0), h.ParamStr(1));
            RaiseMethodNotFound(kModule, QString(), n);
        }
        if (n == QLatin1String("CREATE")) return Variant::FromObject(new TScriptSimpleXML);
        if (auto* d = dynamic_cast<TScriptSimpleXML*>(inst)) {
            if (n == QLatin1String("LOADFROMSTRING")) d->LoadFromString(h.ParamStr(0));
            else if (n == QLatin1String("LOADFROMFILE")) d->LoadFromFile(h.ParamStr(0));
            else if (n == QLatin1String("SAVETOFILE")) d->SaveToFile(h.ParamStr(0), Indent(d));
            else if (n == QLatin1String("SAVETOSTRING")) return d->SaveToString(d->Encoding, Indent(d));
            else RaiseMethodNotFound(kModule, cls->Name(), n);
            return Variant();
        }
        if (auto* e = dynamic_cast<TJclSimpleXMLElem*>(inst)) {
            if (n == QLatin1String("CLEAR")) {
                e->ClearItems();
                e->Properties.clear();
                e->Value.clear();
            } else if (n == QLatin1String("SAVETOSTRING")) return e->SaveToString();
            else if (n == QLatin1String("GETCHILDINDEX")) return e->IndexOfItem(elemArg(0));
            else RaiseMethodNotFound(kModule, cls->Name(), n);
            return Variant();
        }
        if (auto* view = dynamic_cast<TElemView*>(inst)) {
            TJclSimpleXMLElem* e = view->Elem();
            if (!view->Props) return ElemsMethod(e, n, h, cls);
            return PropsMethod(v, e, n, h, cls);
        }
        RaiseMethodNotFound(kModule, cls->Name(), n);
    }

    static Variant ElemsMethod(TJclSimpleXMLElem* e, const QString& n, H& h, CV* cls)
    {
        const QString name = h.ParamStr(0);
        auto find = [&](const QString& nm) {
            for (int i = 0; i < e->ItemCount(); ++i)
                if (e->Item(i)->Name == nm) return i;
            return -1;
        };
        if (n == QLatin1String("ADD")) return Variant::FromObject(e->AddItem(name));
        if (n == QLatin1String("ADD_STR")) return Variant::FromObject(e->AddItem(name, h.ParamStr(1)));
        if (n == QLatin1String("ADD_INT")) return Variant::FromObject(e->AddItem(name, QString::number(AsInt64(h.GetVParam(1)))));
        if (n == QLatin1String("ADD_BOOL")) return Variant::FromObject(e->AddItem(name, BoolText(AsBoolean(h.GetVParam(1)))));
        if (n == QLatin1String("ADDFIRST")) return Variant::FromObject(e->InsertItem(0, name));
        if (n == QLatin1String("INSERT")) return Variant::FromObject(e->InsertItem(AsInteger(h.GetVParam(1)), name));
        if (n == QLatin1String("CLEAR")) e->ClearItems();
        else if (n == QLatin1String("DELETE")) e->DeleteItem(IndexArg(h, 0, e->ItemCount()));
        else if (n == QLatin1String("DELETE_NAME")) {
            const int i = find(name);
            if (i >= 0) e->DeleteItem(i);
        } else if (n == QLatin1String("REMOVE")) {
            const int i = e->IndexOfItem(dynamic_cast<TJclSimpleXMLElem*>(h.ParamObject(0)));
            if (i >= 0) e->DeleteItem(i);
            return i;
        } else if (n == QLatin1String("MOVE")) {
            const int from = IndexArg(h, 0, e->ItemCount()), to = IndexArg(h, 1, e->ItemCount());
            e->MoveItem(from, to);
        } else if (n == QLatin1String("INDEXOF")) return find(name);
        else if (n == QLatin1String("INDEXOF_XML")) return e->IndexOfItem(dynamic_cast<TJclSimpleXMLElem*>(h.ParamObject(0)));
        else if (n == QLatin1String("VALUE") || n == QLatin1String("INTVALUE") || n == QLatin1String("FLOATVALUE") || n == QLatin1String("BOOLVALUE")) {
            const int i = find(name);
            if (i < 0) {
                if (n == QLatin1String("VALUE")) return h.ParamStr(1);
                return TypedValue(n, QString(), h.GetVParam(1));
            }
            return TypedValue(n, e->Item(i)->Value, h.GetVParam(1));
        } else if (n == QLatin1String("ITEM.GET")) return Variant::FromObject(e->Item(IndexArg(h, 0, e->ItemCount())));
        else if (n == QLatin1String("ITEMNAMED.GET")) {
            const int i = find(name);
            return Variant::FromObject(i < 0 ? nullptr : e->Item(i));
        } else RaiseMethodNotFound(kModule, cls->Name(), n);
        return Variant();
    }

    static Variant PropsMethod(TViews& v, TJclSimpleXMLElem* e, const QString& n, H& h, CV* cls)
    {
        auto& l = e->Properties;
        const QString name = h.ParamStr(0);
        auto find = [&](const QString& nm) {
            for (qsizetype i = 0; i < l.size(); ++i)
                if (l[i].first == nm) return int(i);
            return -1;
        };
        auto add = [&](qsizetype at, const QString& nm, const QString& val) {
            const int i = find(nm);
            if (i >= 0) l[i].second = val;  // one attribute of a name
            else l.insert(at < 0 || at > l.size() ? l.size() : at, qMakePair(nm, val));
            return Variant::FromObject(v.Prop(e, nm));
        };
        if (n == QLatin1String("ADD")) return add(-1, name, h.ParamStr(1));
        if (n == QLatin1String("ADD_INT")) return add(-1, name, QString::number(AsInt64(h.GetVParam(1))));
        if (n == QLatin1String("ADD_BOOL")) return add(-1, name, BoolText(AsBoolean(h.GetVParam(1))));
        if (n == QLatin1String("INSERT")) return add(AsInteger(h.GetVParam(0)), h.ParamStr(1), h.ParamStr(2));
        if (n == QLatin1String("CLEAR")) l.clear();
        else if (n == QLatin1String("DELETE")) l.removeAt(IndexArg(h, 0, int(l.size())));
        else if (n == QLatin1String("DELETE_NAME")) {
            const int i = find(name);
            if (i >= 0) l.removeAt(i);
        } else if (n == QLatin1String("VALUE") || n == QLatin1String("INTVALUE") || n == QLatin1String("FLOATVALUE") || n == QLatin1String("BOOLVALUE")) {
            const int i = find(name);
            if (i < 0) {
                if (n == QLatin1String("VALUE")) return h.ParamStr(1);
                return TypedValue(n, QString(), h.GetVParam(1));
            }
            return TypedValue(n, l[i].second, h.GetVParam(1));
        } else if (n == QLatin1String("ITEM.GET")) return Variant::FromObject(v.Prop(e, l[IndexArg(h, 0, int(l.size()))].first));
        else if (n == QLatin1String("ITEMNAMED.GET")) {
            const int i = find(name);
            return Variant::FromObject(i < 0 ? nullptr : v.Prop(e, name));
        } else RaiseMethodNotFound(kModule, cls->Name(), n);
        return Variant();
    }

    static Variant Get(TViews& v, TObject* inst, const QString& n)
    {
        if (auto* d = dynamic_cast<TScriptSimpleXML*>(inst)) {
            if (n == QLatin1String("ROOT")) return Variant::FromObject(d->EnsureRoot());
            if (n == QLatin1String("XMLDATA")) return d->SaveToString(d->Encoding, Indent(d));
            if (n == QLatin1String("INDENTSTRING")) return d->IndentString;
            if (n == QLatin1String("AUTOINDENT")) return d->AutoIndent;
            return Variant();
        }
        if (auto* e = dynamic_cast<TJclSimpleXMLElem*>(inst)) {
            if (n == QLatin1String("NAME")) return e->Name;
            if (n == QLatin1String("ITEMS")) return Variant::FromObject(v.Items(e));
            if (n == QLatin1String("PROPERTIES")) return Variant::FromObject(v.Props(e));
            if (n == QLatin1String("PARENT")) return Variant::FromObject(e->Parent());
            if (n == QLatin1String("VALUE") || n == QLatin1String("INTVALUE") || n == QLatin1String("FLOATVALUE") || n == QLatin1String("BOOLVALUE"))
                return TypedValue(n, e->Value, Variant());
            RaisePropertyNotFound(kModule, QStringLiteral("TJclSimpleData"), n);
        }
        if (auto* p = dynamic_cast<TPropView*>(inst)) {
            if (n == QLatin1String("NAME")) return p->Name;
            if (n == QLatin1String("PARENT")) return Variant::FromObject(p->Elem());
            if (n == QLatin1String("VALUE") || n == QLatin1String("INTVALUE") || n == QLatin1String("FLOATVALUE") || n == QLatin1String("BOOLVALUE"))
                return TypedValue(n, p->Elem()->Properties[p->Index()].second, Variant());
            RaisePropertyNotFound(kModule, QStringLiteral("TJclSimpleData"), n);
        }
        if (auto* view = dynamic_cast<TElemView*>(inst)) {
            TJclSimpleXMLElem* e = view->Elem();
            if (n == QLatin1String("COUNT")) return view->Props ? int(e->Properties.size()) : e->ItemCount();
            if (n == QLatin1String("PARENT")) return Variant::FromObject(e);
            return Variant();
        }
        NilError();
    }

    static QString ValueText(const QString& n, const Variant& v)
    {
        if (n == QLatin1String("INTVALUE")) return QString::number(AsInt64(v));
        if (n == QLatin1String("BOOLVALUE")) return BoolText(AsBoolean(v));
        if (n == QLatin1String("FLOATVALUE")) return QString::number(AsFloat(v), 'g', 17);
        return v.ToString();
    }

    static void Set(TObject* inst, const QString& n, const Variant& v)
    {
        const bool value = n == QLatin1String("VALUE") || n == QLatin1String("INTVALUE") || n == QLatin1String("FLOATVALUE") || n == QLatin1String("BOOLVALUE");
        if (auto* d = dynamic_cast<TScriptSimpleXML*>(inst)) {
            if (n == QLatin1String("XMLDATA")) d->LoadFromString(v.ToString());
            else if (n == QLatin1String("INDENTSTRING")) d->IndentString = v.ToString();
            else if (n == QLatin1String("AUTOINDENT")) d->AutoIndent = AsBoolean(v);
        } else if (auto* e = dynamic_cast<TJclSimpleXMLElem*>(inst)) {
            if (n == QLatin1String("NAME")) e->Name = v.ToString();
            else if (value) e->Value = ValueText(n, v);
            else RaisePropertyNotFound(kModule, QStringLiteral("TJclSimpleData"), n);
        } else if (auto* p = dynamic_cast<TPropView*>(inst)) {
            auto& l = p->Elem()->Properties;
            const qsizetype i = p->Index();
            if (n == QLatin1String("NAME")) {
                l[i].first = v.ToString();
                p->Name = l[i].first;
            } else if (value) l[i].second = ValueText(n, v);
            else RaisePropertyNotFound(kModule, QStringLiteral("TJclSimpleData"), n);
        }
    }
};

}  // namespace

TfsRTTIModule* CreateXmlScriptModule(TfsScript* script) { return new TCallMethodXML(script); }
void RegisterXmlScriptModule() { fsRTTIModulesAdd(kModule, &CreateXmlScriptModule); }
