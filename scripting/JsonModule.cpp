// The JSON classes of scripts: a tree of objects (values, pairs, objects,
// arrays) that scripts hold references into. A value put into a container
// belongs to it and is freed with it; a pair taken out with RemovePair goes
// back to the script. Texts are read and written by the core JSON unit, so
// numbers keep the text they were written with.
#include "scripting/FormatsModules.h"
#include "core/AnsiCodec.h"
#include "core/Encoding.h"
#include "core/Json.h"
#include "core/VarUtils.h"
#include "scripting/Script.h"
#include "scripting/ModuleArgs.h"
#include <charconv>
#include <vector>

namespace {

// Gives scripts a tree of JSON nodes and the calls that build, search and write it. Text becomes
// nodes through JsonParse and FromJson and goes back through ToJson and JsonWrite. Script calls
// reach JsonModuleMethods, GetProp, SetProp and Functions by upper-case name, as registered by the
// constructor of TCallMethodJSon. A node with a null Owner is not held by a container; Adopt and
// MakePair take it from the script as it is linked, and Release does the reverse. A change to the
// tree has to keep Owner, the container's list and the script's ownership in step.
const QString kJsonModule = QStringLiteral("TCallMethodJSon");
using H = TfsMethodHelper;
using CV = TfsClassVariable;

// Base of the nodes. A null Owner means the node is free to be put somewhere; the chain of Owner
// pointers leads up to the root and is what CheckFree walks.
class TJSONAncestor : public TObject {
public:
    TJSONAncestor* Owner = nullptr;  // the pair, object or array holding it
    virtual QString Value() const { return QString(); }
    virtual bool IsNull() const { return false; }
};

// What an array or the value side of a pair can hold. TJSONPair derives from TJSONAncestor
// directly, so Arg<TJSONValue> turns a pair away.
class TJSONValue : public TJSONAncestor {
public:
    QString ClassName() const override { return QStringLiteral("TJSONValue"); }
};

// Also what NewOfClass falls back to for a class name it doesn't list, such as TJSONValue.
class TJSONNull : public TJSONValue {
public:
    QString ClassName() const override { return QStringLiteral("TJSONNull"); }
    QString Value() const override { return QStringLiteral("null"); }
    bool IsNull() const override { return true; }
};

class TJSONTrue : public TJSONValue {
public:
    QString ClassName() const override { return QStringLiteral("TJSONTrue"); }
    QString Value() const override { return QStringLiteral("true"); }
};

class TJSONFalse : public TJSONValue {
public:
    QString ClassName() const override { return QStringLiteral("TJSONFalse"); }
    QString Value() const override { return QStringLiteral("false"); }
};

class TJSONString : public TJSONValue {
public:
    explicit TJSONString(QString text = QString()) : Text(std::move(text)) {}
    QString ClassName() const override { return QStringLiteral("TJSONString"); }
    QString Value() const override { return Text; }
    QString Text;
};

// A number keeps its text; a number made from a float or an integer gets the
// shortest text that reads back as the same value.
class TJSONNumber : public TJSONString {
public:
    // The default 0 makes a fresh number valid JSON. Digits takes the place of the inherited Text,
    // which stays empty, so code that meets a number as a TJSONString must not rely on Text.
    explicit TJSONNumber(std::string text = "0") : Digits(std::move(text)) {}
    QString ClassName() const override { return QStringLiteral("TJSONNumber"); }
    QString Value() const override { return QString::fromStdString(Digits); }
    double AsDouble() const
    {
        double d = 0;
        // from_chars ignores the locale and leaves d alone on text it can't read or a value out of
        // range, hence the start at 0.
        std::from_chars(Digits.data(), Digits.data() + Digits.size(), d);
        return d;
    }
    int64_t AsInt() const
    {
        int64_t i = 0;
        const auto r = std::from_chars(Digits.data(), Digits.data() + Digits.size(), i);
        // Accepted only if the whole text is an integer. 12.7 stops at the point and 1e3 at the e,
        // so both go on through the double and give 12 and 1000.
        if (r.ec == std::errc() && r.ptr == Digits.data() + Digits.size()) return i;
        const double d = AsDouble();
        // The bounds lie just inside the int64 range, because casting a double beyond it is
        // undefined; such values give 0.
        return d >= 9.2e18 || d <= -9.2e18 ? 0 : static_cast<int64_t>(d);
    }
    std::string Digits;
};

std::string DoubleText(double d)
{
    char buf[64];
    // Without a format or precision to_chars picks the shortest text, 0.1 for 0.1. It adds no
    // terminator, so r.ptr marks the end.
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

void Adopt(TJSONAncestor* child, TJSONAncestor* owner, H& h);

class TJSONPair : public TJSONAncestor {
public:
    // Neither argument may be null. The constructor only links the two: nodes the script owned
    // must have been taken from it first, as MakePair does, or both sides would free them.
    TJSONPair(TJSONString* name, TJSONValue* value) : Name(name), JValue(value)
    {
        Name->Owner = this;
        JValue->Owner = this;
    }
    ~TJSONPair() override
    {
        delete Name;
        delete JValue;
    }
    QString ClassName() const override { return QStringLiteral("TJSONPair"); }
    TJSONString* Name;
    TJSONValue* JValue;
};

// Pairs keeps the order of adding and allows equal names. GetByName finds the first, while ToJson
// lets the last value win, so an object given the name a twice has Size 2 but a single a in its
// text.
class TJSONObject : public TJSONValue {
public:
    ~TJSONObject() override
    {
        for (TJSONPair* p : Pairs) delete p;
    }
    QString ClassName() const override { return QStringLiteral("TJSONObject"); }
    std::vector<TJSONPair*> Pairs;
};

class TJSONArray : public TJSONValue {
public:
    ~TJSONArray() override
    {
        for (TJSONValue* v : Items) delete v;
    }
    QString ClassName() const override { return QStringLiteral("TJSONArray"); }
    std::vector<TJSONValue*> Items;
};

// ---- conversions with the core unit's values

TJSONValue* FromJson(const TJson& j)
{
    // Works down the tree recursively. The root comes back with a null Owner, and the caller must
    // give it to the script, link it or delete it.
    switch (j.type()) {
    case TJson::value_t::object: {
        auto* o = new TJSONObject;
        o->Pairs.reserve(j.size());
        for (auto it = j.begin(); it != j.end(); ++it) {
            auto* p = new TJSONPair(new TJSONString(QString::fromStdString(it.key())), FromJson(it.value()));
            // Owner is set by hand, without Adopt, because the script has never owned these new
            // nodes.
            p->Owner = o;
            o->Pairs.push_back(p);
        }
        return o;
    }
    case TJson::value_t::array: {
        auto* a = new TJSONArray;
        a->Items.reserve(j.size());
        for (const TJson& e : j) {
            TJSONValue* v = FromJson(e);
            v->Owner = a;
            a->Items.push_back(v);
        }
        return a;
    }
    case TJson::value_t::string: return new TJSONString(JsonToQString(j));
    case TJson::value_t::boolean:
        if (j.get<bool>()) return new TJSONTrue;
        return new TJSONFalse;
    case TJson::value_t::null: return new TJSONNull;
    default: return new TJSONNumber(JsonNumberText(j));
    }
}

TJson ToJson(const TJSONAncestor* v)
{
    // Has to come before the string test: TJSONNumber derives from TJSONString and would otherwise
    // be written as its empty Text.
    if (auto* n = dynamic_cast<const TJSONNumber*>(v)) return JsonNumber(n->Digits);
    if (auto* s = dynamic_cast<const TJSONString*>(v)) return s->Text.toStdString();
    if (auto* o = dynamic_cast<const TJSONObject*>(v)) {
        TJson r = TJson::object();
        for (const TJSONPair* p : o->Pairs) r[p->Name->Text.toStdString()] = ToJson(p->JValue);
        return r;
    }
    if (auto* a = dynamic_cast<const TJSONArray*>(v)) {
        TJson r = TJson::array();
        r.get_ref<TJson::array_t&>().reserve(a->Items.size());
        for (const TJSONValue* e : a->Items) r.push_back(ToJson(e));
        return r;
    }
    if (dynamic_cast<const TJSONTrue*>(v)) return true;
    if (dynamic_cast<const TJSONFalse*>(v)) return false;
    // Null nodes end here, and so does a null pointer.
    return nullptr;
}

QString ToText(const TJSONAncestor* v)
{
    // A pair alone isn't a JSON value, so its halves are written separately and joined: the name a
    // with the number 1 gives "a":1.
    if (auto* p = dynamic_cast<const TJSONPair*>(v))
        return QString::fromStdString(JsonWrite(TJson(p->Name->Text.toStdString())) + ":" + JsonWrite(ToJson(p->JValue)));
    return QString::fromStdString(JsonWrite(ToJson(v)));
}

// ---- arguments and ownership

// A value argument that a container is to take: it must exist, belong to no
// other container and not hold the container itself.
template <class T>
T* Arg(H& h, int i, const char* what)
{
    // Checks only presence and class; the owner and nesting rules are left to CheckFree. i counts
    // from 0, the message from 1.
    auto* p = dynamic_cast<T*>(h.ParamObject(i));
    if (!p) throw EScriptError(QStringLiteral("Параметр %1 должен быть объектом %2").arg(i + 1).arg(QLatin1String(what)));
    return p;
}

// Refuses a value that belongs to a container already or holds the owner.
void CheckFree(const TJSONAncestor* child, const TJSONAncestor* owner)
{
    // A node held by two containers would be deleted twice.
    if (child->Owner) throw EScriptError(QStringLiteral("Значение JSON уже принадлежит другому объекту"));
    // The walk starts at owner itself and climbs. Adding a root to an array somewhere below it
    // meets the root and is refused, since ToJson would never come to the end of such a ring. With
    // a null owner only the first check applies.
    for (const TJSONAncestor* o = owner; o; o = o->Owner)
        if (o == child) throw EScriptError(QStringLiteral("Значение JSON нельзя вложить в него самого"));
}

void Adopt(TJSONAncestor* child, TJSONAncestor* owner, H& h)
{
    // Throws before anything is changed. Adopt doesn't touch the container's list; AddPairTo and
    // AddItemTo push the node once it has returned.
    CheckFree(child, owner);
    h.Script()->DisownObject(child);
    child->Owner = owner;
}

// Gives a value taken out of a container back to the script.
TObject* Release(TJSONAncestor* v, H& h)
{
    // The caller must have taken the node out of its container's list first, or the container
    // would still delete it.
    v->Owner = nullptr;
    h.Script()->AdoptObject(v);
    return v;
}

TJSONPair* MakePair(TJSONString* name, TJSONValue* value, H& h)
{
    // The checks come first, so a refused argument leaves both where they were.
    if (name->Owner || value->Owner) throw EScriptError(QStringLiteral("Значение JSON уже принадлежит другому объекту"));
    // A TJSONString is a TJSONValue as well, so a script can pass one object for both parts; the
    // pair would then delete it twice.
    if (name == value) throw EScriptError(QStringLiteral("Значение JSON нельзя вложить в него самого"));
    h.Script()->DisownObject(name);
    h.Script()->DisownObject(value);
    return new TJSONPair(name, value);
}

void AddPairTo(TJSONObject* o, TJSONPair* p, H& h)
{
    Adopt(p, o, h);
    o->Pairs.push_back(p);
}

void AddItemTo(TJSONArray* a, TJSONValue* v, H& h)
{
    Adopt(v, a, h);
    a->Items.push_back(v);
}

// A position from 0 to Count-1, else the range error of the JSON classes.
size_t Index(H& h, size_t count)
{
    // Reads parameter 0, so it fits only methods whose first argument is the position. The sign is
    // tested before the cast to size_t, which would turn -1 into a huge number.
    const int i = AsInteger(h.GetVParam(0));
    if (i < 0 || size_t(i) >= count) throw EScriptRaised(QStringLiteral("EArgumentOutOfRangeException"), QStringLiteral("Argument out of range"));
    return size_t(i);
}

TJSONValue* NewOfClass(const QString& cls)
{
    const QString c = cls.toUpper();
    if (c == QLatin1String("TJSONSTRING")) return new TJSONString;
    if (c == QLatin1String("TJSONNUMBER")) return new TJSONNumber;
    if (c == QLatin1String("TJSONTRUE")) return new TJSONTrue;
    if (c == QLatin1String("TJSONFALSE")) return new TJSONFalse;
    if (c == QLatin1String("TJSONOBJECT")) return new TJSONObject;
    if (c == QLatin1String("TJSONARRAY")) return new TJSONArray;
    return new TJSONNull;
}

// ---- handlers

Variant JsonModuleMethods(TObject* inst, CV* cls, const QString& n, H& h)
{
    // The tests run in a fixed order: constructors by class name, then the calls that suit any
    // node, then those that depend on the real type of inst. A name that matches nothing ends in
    // Null.
    const QString cn = cls ? cls->Name().toUpper() : QString();
    if (n == QLatin1String("CREATE")) {
        // The pair's constructor needs two nodes, so an empty pair gets an empty string and a
        // null.
        if (cn == QLatin1String("TJSONPAIR")) return Variant::FromObject(new TJSONPair(new TJSONString, new TJSONNull));
        return Variant::FromObject(NewOfClass(cls ? cls->Name() : QString()));
    }
    if (cn == QLatin1String("TJSONSTRING") && n == QLatin1String("CREATE1")) return Variant::FromObject(new TJSONString(h.ParamStr(0)));
    if (cn == QLatin1String("TJSONNUMBER")) {
        if (n == QLatin1String("CREATE1")) return Variant::FromObject(new TJSONNumber(DoubleText(AsFloat(h.GetVParam(0)))));
        if (n == QLatin1String("CREATE2")) return Variant::FromObject(new TJSONNumber(std::to_string(AsInteger(h.GetVParam(0)))));
    }
    if (cn == QLatin1String("TJSONPAIR")) {
        if (n == QLatin1String("CREATE1")) return Variant::FromObject(MakePair(Arg<TJSONString>(h, 0, "TJSONString"), Arg<TJSONValue>(h, 1, "TJSONValue"), h));
        if (n == QLatin1String("CREATE2")) {
            TJSONValue* value = Arg<TJSONValue>(h, 1, "TJSONValue");
            // Checked before the name string is made: a refusal inside MakePair would leave that
            // new string with nobody to free it.
            CheckFree(value, nullptr);
            return Variant::FromObject(MakePair(new TJSONString(h.ParamStr(0)), value, h));
        }
        if (n == QLatin1String("CREATE3")) return Variant::FromObject(new TJSONPair(new TJSONString(h.ParamStr(0)), new TJSONString(h.ParamStr(1))));
    }
    if (cn == QLatin1String("TJSONOBJECT") && n == QLatin1String("CREATE1")) {
        auto* o = new TJSONObject;
        try {
            AddPairTo(o, Arg<TJSONPair>(h, 0, "TJSONPair"), h);
        } catch (...) {
            // Only the new object is dropped. A refused pair argument is still where it was, since
            // Adopt checks before it changes anything.
            delete o;
            throw;
        }
        return Variant::FromObject(o);
    }

    if (n == QLatin1String("VALUE")) return ScriptObjectAs<TJSONAncestor>(inst)->Value();
    if (n == QLatin1String("TOSTRING") || n == QLatin1String("TOJSON")) return ToText(ScriptObjectAs<TJSONAncestor>(inst));

    if (auto* o = dynamic_cast<TJSONObject*>(inst)) {
        if (n == QLatin1String("SIZE")) return int(o->Pairs.size());
        if (n == QLatin1String("GET")) return Variant::FromObject(o->Pairs[Index(h, o->Pairs.size())]);
        if (n == QLatin1String("GETBYNAME") || n == QLatin1String("REMOVEPAIR")) {
            const QString name = h.ParamStr(0);
            for (auto it = o->Pairs.begin(); it != o->Pairs.end(); ++it) {
                if ((*it)->Name->Text != name) continue;
                TJSONPair* p = *it;
                if (n == QLatin1String("GETBYNAME")) return Variant::FromObject(p);
                // p was read beforehand because erase invalidates the iterator. The pair leaves
                // the list before Release gives it to the script, so the object can't delete it
                // later.
                o->Pairs.erase(it);
                return Variant::FromObject(Release(p, h));
            }
            return Variant::FromObject(nullptr);
        }
        if (n.startsWith(QLatin1String("ADDPAIR"))) {
            TJSONPair* p = nullptr;
            if (n == QLatin1String("ADDPAIR")) p = new TJSONPair(new TJSONString(h.ParamStr(0)), new TJSONString(h.ParamStr(1)));
            else if (n == QLatin1String("ADDPAIR1")) p = Arg<TJSONPair>(h, 0, "TJSONPair");
            else if (n == QLatin1String("ADDPAIR2") || n == QLatin1String("ADDPAIR3")) {
                TJSONValue* value = Arg<TJSONValue>(h, 1, "TJSONValue");
                // The value has to be checked against o now. Once it sits in the new pair, the
                // walk in Adopt climbs from o looking for the pair, not for the value, and an
                // object put inside itself would go unnoticed.
                CheckFree(value, o);
                p = MakePair(n == QLatin1String("ADDPAIR2") ? Arg<TJSONString>(h, 0, "TJSONString") : new TJSONString(h.ParamStr(0)), value, h);
            }
            if (p) {
                try {
                    AddPairTo(o, p, h);
                } catch (...) {
                    // A pair made in this call has no owner yet and is deleted with its nodes; the
                    // one given to AddPair1 is the script's and stays.
                    if (n != QLatin1String("ADDPAIR1")) delete p;
                    throw;
                }
                return Variant::FromObject(o);
            }
        }
        if (n == QLatin1String("PARSE")) {
            // The text in the ANSI code page; Count bytes from byte Pos (0: to the end).
            const QByteArray bytes = StringToAnsi(h.ParamStr(0));
            const int pos = AsInteger(h.GetVParam(1)), count = AsInteger(h.GetVParam(2));
            // -1 is the answer for a bad position, for text that can't be parsed and for text that
            // isn't an object; o is unchanged in these cases.
            if (pos < 0 || pos > bytes.size() || count < 0) return -1;
            // mid stops at the end of the text, so part can be shorter than count: 20 bytes with
            // pos 15 and count 10 give 5, and the result below is 20, the position after the last
            // byte read.
            const QByteArray part = bytes.mid(pos, count == 0 ? -1 : count);
            TJson j;
            try {
                j = JsonParse(AnsiToString(part).toUtf8());
            } catch (const EJsonError&) {
                return -1;
            }
            if (!j.is_object()) return -1;
            std::unique_ptr<TJSONValue> parsed(FromJson(j));
            auto* src = static_cast<TJSONObject*>(parsed.get());
            // The pairs move over behind those that o already has; equal names aren't replaced.
            for (TJSONPair* p : src->Pairs) {
                p->Owner = o;
                o->Pairs.push_back(p);
            }
            // Without this the temporary object would delete the pairs that o now holds.
            src->Pairs.clear();
            return pos + int(part.size());
        }
    }
    if (auto* a = dynamic_cast<TJSONArray*>(inst)) {
        if (n == QLatin1String("SIZE")) return int(a->Items.size());
        if (n == QLatin1String("GET")) return Variant::FromObject(a->Items[Index(h, a->Items.size())]);
        TJSONValue* v = nullptr;
        // Returns nothing, as it is declared a procedure; the other Add methods give the array
        // back, so calls can be chained.
        if (n == QLatin1String("ADDELEMENT")) {
            AddItemTo(a, Arg<TJSONValue>(h, 0, "TJSONValue"), h);
            return Variant();
        }
        if (n == QLatin1String("ADDOBJ")) {
            AddItemTo(a, Arg<TJSONObject>(h, 0, "TJSONObject"), h);
            return Variant::FromObject(a);
        }
        if (n == QLatin1String("ADDARRAY")) {
            AddItemTo(a, Arg<TJSONArray>(h, 0, "TJSONArray"), h);
            return Variant::FromObject(a);
        }
        if (n == QLatin1String("ADDSTRING")) v = new TJSONString(h.ParamStr(0));
        else if (n == QLatin1String("ADDINTEGER")) v = new TJSONNumber(std::to_string(AsInteger(h.GetVParam(0))));
        else if (n == QLatin1String("ADDDOUBLE")) v = new TJSONNumber(DoubleText(AsFloat(h.GetVParam(0))));
        else if (n == QLatin1String("ADDBOOLEAN")) v = AsBoolean(h.GetVParam(0)) ? static_cast<TJSONValue*>(new TJSONTrue) : new TJSONFalse;
        // These scalars were made in this call, so they are linked directly; the elements passed
        // in above go through AddItemTo because they have to be checked and taken from the script.
        if (v) {
            v->Owner = a;
            a->Items.push_back(v);
            return Variant::FromObject(a);
        }
    }
    return Variant::Null();
}

Variant GetProp(TObject* inst, CV*, const QString& n)
{
    if (n == QLatin1String("NULL")) return ScriptObjectAs<TJSONAncestor>(inst)->IsNull();
    if (auto* num = dynamic_cast<TJSONNumber*>(inst)) {
        if (n == QLatin1String("ASINT")) return Variant::FromInt64(num->AsInt());
        if (n == QLatin1String("ASDOUBLE")) return num->AsDouble();
    }
    if (auto* p = dynamic_cast<TJSONPair*>(inst)) {
        // Hands out a reference only: the pair still owns the node and frees it.
        if (n == QLatin1String("JSONSTRING")) return Variant::FromObject(p->Name);
        if (n == QLatin1String("JSONVALUE")) return Variant::FromObject(p->JValue);
    }
    if (!inst) ScriptNilError();
    return Variant::Null();
}

void SetProp(TfsScript* script, TObject* inst, const QString& n, const Variant& v)
{
    auto* p = ScriptObjectAs<TJSONPair>(inst);
    TObject* o = v.ToObject();
    // The pair takes the new one from the script and frees the one it held
    // (references to it read nil).
    if (n == QLatin1String("JSONSTRING")) {
        auto* s = dynamic_cast<TJSONString*>(o);
        if (!s) throw EScriptError(QStringLiteral("Значение должно быть объектом TJSONString"));
        // Assigning the node that is already held does nothing; the Owner test below would
        // otherwise refuse it.
        if (s == p->Name) return;
        if (s->Owner) throw EScriptError(QStringLiteral("Значение JSON уже принадлежит другому объекту"));
        // Comes after the tests, so a refused assignment leaves the old name in place.
        delete p->Name;
        if (script) script->DisownObject(s);
        p->Name = s;
        s->Owner = p;
    } else if (n == QLatin1String("JSONVALUE")) {
        auto* s = dynamic_cast<TJSONValue*>(o);
        if (!s) throw EScriptError(QStringLiteral("Значение должно быть объектом TJSONValue"));
        if (s == p->JValue) return;
        if (s->Owner) throw EScriptError(QStringLiteral("Значение JSON уже принадлежит другому объекту"));
        // The value may be the very object that contains this pair, so the walk climbs from the
        // pair to the root. The name branch needs no such walk because a string holds no other
        // nodes.
        for (TJSONAncestor* a = p; a; a = a->Owner)
            if (a == s) throw EScriptError(QStringLiteral("Значение JSON нельзя вложить в него самого"));
        delete p->JValue;
        if (script) script->DisownObject(s);
        p->JValue = s;
        s->Owner = p;
    }
}

// Declares the JSON classes and functions to a script as Pascal syntax texts. The handlers compare
// with the name inside each text in upper case, so a renamed member needs its match renamed there
// too.
class TCallMethodJSon : public TfsRTTIModule {
public:
    explicit TCallMethodJSon(TfsScript* s) : TfsRTTIModule(s)
    {
        auto cls = [&](const char* name, const char* parent) {
            CV* c = s->FindClass(QString::fromLatin1(name));
            return c ? c : s->AddClass(QString::fromLatin1(name), QString::fromLatin1(parent));
        };
        // Members marked "when missing" are added only to a class without them.
        auto method = [](CV* c, const char* syntax, bool whenMissing = true) {
            const QString text = QString::fromLatin1(syntax);
            // Cuts the bare name out of the syntax text: "function Get(const I :integer)
            // :TJSonPair" loses its first word and all from the bracket on, giving GET; "function
            // Size :integer" has no bracket and is cut at the colon, giving SIZE.
            const QString name = text.section(QLatin1Char(' '), 1).section(QLatin1Char('('), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed().toUpper();
            if (!whenMissing || !c->HasOwnMember(name)) {
                if (text.startsWith(QLatin1String("constructor"))) c->AddConstructor(text, JsonModuleMethods);
                else c->AddMethod(text, JsonModuleMethods);
            }
        };
        // The script that runs the assignment owned the value (the registry is shared).
        TfsSetValue setter = [](TObject* inst, CV*, const QString& n, const Variant& v) { SetProp(fsRunningScript(), inst, n, v); };
        auto prop = [&](CV* c, const char* name, const char* type, bool writable) {
            const QString pn = QString::fromLatin1(name);
            if (!c->HasOwnMember(pn.toUpper())) c->AddProperty(pn, QString::fromLatin1(type), GetProp, writable ? setter : TfsSetValue());
        };

        CV* anc = cls("TJSONAncestor", "TObject");
        method(anc, "function Value :string");
        prop(anc, "Null", "boolean", false);
        method(anc, "constructor Create", false);
        // The document's text (Value gives only a string's or a number's own text).
        method(anc, "function ToString :string");
        method(anc, "function ToJSON :string");
        cls("TJSONValue", "TJSONAncestor");
        CV* str = cls("TJSONString", "TJSONValue");
        method(str, "constructor Create", false);
        method(str, "constructor Create1(const Value: string)", false);
        cls("TJSONTrue", "TJSONValue");
        cls("TJSONFalse", "TJSONValue");
        cls("TJSONNull", "TJSONValue");
        CV* num = cls("TJSONNumber", "TJSONstring");
        method(num, "constructor Create", false);
        // Overloads carry numbered names, so JsonModuleMethods tells them apart by name and
        // doesn't look at the argument types.
        method(num, "constructor Create1(const Value: Double)", false);
        method(num, "constructor Create2(const Value: Integer)", false);
        prop(num, "AsInt", "integer", false);
        prop(num, "AsDouble", "double", false);
        CV* pair = cls("TJSONPair", "TJSONAncestor");
        method(pair, "constructor Create", false);
        method(pair, "constructor Create1(const Str: TJSONString; const Value: TJSONValue)", false);
        method(pair, "constructor Create2(const Str: String; const Value: TJSONValue)", false);
        method(pair, "constructor Create3(const Str: String; const Value: string)", false);
        prop(pair, "JSONString", "TJSONString", true);
        prop(pair, "JSONValue", "TJSONValue", true);
        CV* obj = cls("TJSONObject", "TJSONValue");
        // A name listed here without a branch in JsonModuleMethods raises no error there: the call
        // comes back as Null.
        for (const char* m : {"function Get(const I :integer) :TJSonPair", "function GetByName(const PairName :string) :TJSonPair",
                              "function Size :integer", "function RemovePair(const PairName: String): TJSONPair",
                              "function AddPair(const Str: String; const Val: String): TJSONObject",
                              "function AddPair1(const Pair: TJSONPair): TJSONObject",
                              "function AddPair2(const Str: TJSONString; const Val: TJSONValue): TJSONObject",
                              "function AddPair3(const Str: String; const Val: TJSONValue): TJSONObject",
                              "function Parse(const Data: string; const Pos: Integer=0; const Count :integer =0): Integer"})
            method(obj, m);
        method(obj, "constructor Create", false);
        method(obj, "constructor Create1(const Pair: TJSONPair)", false);
        CV* arr = cls("TJSONArray", "TJSONValue");
        for (const char* m : {"function Size :integer", "function Get(const I :integer) :TJSonValue",
                              "procedure AddElement(const Element: TJSONValue)", "function AddOBJ(const Element: TJSONObject): TJSONArray",
                              "function AddARRAY(const Element: TJSONArray): TJSONArray", "function AddSTRING(const Element: String): TJSONArray",
                              "function AddInteger(const Element: integer): TJSONArray", "function AddDouble(const Element: Double): TJSONArray",
                              "function AddBoolean(const Element: Boolean): TJSONArray"})
            method(arr, m);
        method(arr, "constructor Create", false);

        const QString cat = QStringLiteral("CommonUtils /Kelmor");
        s->AddMethod(QStringLiteral("function ParseJSONValue(const Data: String): TJSONValue"), Functions, cat,
                     QStringLiteral("Распарсить строку и вернуть ссылку на JSON-объект"));
        s->AddMethod(QStringLiteral("function EscapeJSonString(const Value: string; DeleteBrackets :boolean = True): string"), Functions, cat,
                     QStringLiteral("Экранирование JSON-строки с помощью TJSonString"));
        s->AddMethod(QStringLiteral("function EscapeString(const Value: string): string"), Functions, cat,
                     QStringLiteral("Экранирование JSON-строки (вручную)"));
    }

    static Variant Functions(TObject*, CV*, const QString& n, H& h)
    {
        if (n == QLatin1String("PARSEJSONVALUE")) {
            const QByteArray text = h.ParamStr(0).toUtf8();
            TJson j;
            try {
                j = JsonParse(text);
            } catch (const EJsonError&) {
                return Variant::FromObject(nullptr);
            }
            TJSONValue* v = FromJson(j);
            // Only the root goes to the script; the nodes beneath it are freed by its destructor.
            h.Script()->AdoptObject(v);
            return Variant::FromObject(v);
        }
        if (n == QLatin1String("ESCAPEJSONSTRING")) return EscapeJSonString(h.ParamStr(0), AsBoolean(h.GetVParam(1), true));
        if (n == QLatin1String("ESCAPESTRING")) return EscapeString(h.ParamStr(0));
        return Variant::Null();
    }
};

}  // namespace

TfsRTTIModule* CreateJsonScriptModule(TfsScript* script) { return new TCallMethodJSon(script); }
// Passes on the factory itself, so no script is needed at this point.
void RegisterJsonScriptModule() { fsRTTIModulesAdd(kJsonModule, &CreateJsonScriptModule); }
