// QObjects as script objects: members through the meta-object system.
#include "scripting/ProgramObjects.h"
#include "scripting/ScriptImpl.h"

#include "core/DateTime.h"

#include <QDateTime>
#include <QHash>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QVariant>

namespace {

using H = TfsMethodHelper;
using CV = TfsClassVariable;

// The handles of the living QObjects (objects of the main thread).
QHash<QObject*, TQObjectRef*>& refs()
{
    // Handle makers and the handle destructor share this one map, built on first use. It has no
    // lock of its own, so code that creates or drops handles must stay on one thread.
    static QHash<QObject*, TQObjectRef*> map;
    return map;
}

// Raises a script error for a nil, foreign or already destroyed object, so callers may dereference
// the result without a test of their own.
QObject* objectOf(TObject* inst)
{
    QObject* o = QObjectOfScript(inst);
    if (!o) fs::NilObjectError();
    return o;
}

// An invalid or null value is Null before its type is looked at. Exact types come first, then
// object pointers, then enumerations as numbers, and what is left goes through toString.
Variant fromQVariant(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return Variant::Null();
    switch (v.typeId()) {
    case QMetaType::Bool: return Variant(v.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar: return Variant(v.toInt());
    // Unsigned int goes to 64 bits because its upper half does not fit an int: 4000000000 stays
    // positive here.
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong: return Variant(int64_t(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float: return Variant(v.toDouble());
    case QMetaType::QByteArray: return Variant::FromBytes(v.toByteArray());
    case QMetaType::QDateTime: return Variant::FromDateTime(QDateTimeToDateTime(v.toDateTime()));
    case QMetaType::QObjectStar: return Variant::FromObject(ScriptObjectOf(v.value<QObject*>()));
    default: break;
    }
    // A pointer to a QObject subclass has a meta-type of its own, so the case above misses it and
    // convertibility has to be asked.
    if (v.canConvert<QObject*>()) return Variant::FromObject(ScriptObjectOf(v.value<QObject*>()));
    if (v.metaType().flags() & QMetaType::IsEnumeration) return Variant(v.toInt());
    return Variant(v.toString());
}

// Shapes a script value for a property or parameter of the given type. Objects leave at once as
// QObject pointers and skip the conversion; one that is not a handle becomes a null pointer.
QVariant toQVariant(const Variant& v, QMetaType type)
{
    if (v.IsObject()) return QVariant::fromValue(QObjectOfScript(v.ToObject()));
    QVariant q;
    switch (v.Type()) {
    case VarType::Boolean: q = v.ToBool(); break;
    case VarType::Integer: q = v.ToInt(); break;
    case VarType::Int64: q = qlonglong(v.ToInt64()); break;
    case VarType::Double:
    case VarType::Currency:
    case VarType::DateTime: q = v.ToDouble(); break;
    // An unset value becomes the type's default, for example 0 or an empty string. invoke relies
    // on this for arguments the script left out.
    case VarType::Null:
    case VarType::Empty: return QVariant(type);
    default: q = v.ToString(); break;
    }
    // A failed convert still changes the type and leaves a cleared value, so the text "abc" for an
    // int becomes 0 and raises nothing here.
    if (type.isValid() && q.metaType() != type) q.convert(type);
    return q;
}

// Delphi names of common Qt properties.
QStringList propertyNames(const QString& upper)
{
    // Order matters: every widget has windowTitle, so it comes last, or a button's caption would
    // be read from there instead of from its text.
    if (upper == QLatin1String("CAPTION")) return {QStringLiteral("text"), QStringLiteral("title"), QStringLiteral("windowTitle")};
    if (upper == QLatin1String("NAME")) return {QStringLiteral("objectName")};
    if (upper == QLatin1String("LEFT")) return {QStringLiteral("x")};
    if (upper == QLatin1String("TOP")) return {QStringLiteral("y")};
    if (upper == QLatin1String("HINT")) return {QStringLiteral("toolTip")};
    return {upper};
}

// The wanted names form the outer loop, so an earlier name wins wherever its property stands in
// the class. Inherited properties count too; -1 means none.
int findProperty(const QObject* o, const QString& upper)
{
    const QMetaObject* mo = o->metaObject();
    for (const QString& want : propertyNames(upper))
        for (int i = 0; i < mo->propertyCount(); ++i)
            if (QString::compare(QLatin1String(mo->property(i).name()), want, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int findInvokable(const QObject* o, const QString& upper, int argc = -1)
{
    const QMetaObject* mo = o->metaObject();
    // Inherited methods have the lower indexes, so walking down from the top finds a subclass's
    // method before the one it redeclares.
    for (int i = mo->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod m = mo->method(i);
        if (m.access() != QMetaMethod::Public || (m.methodType() != QMetaMethod::Method && m.methodType() != QMetaMethod::Slot)) continue;
        if (QString::compare(QLatin1String(m.name()), upper, Qt::CaseInsensitive) != 0) continue;
        // A negative argc accepts any parameter count; the resolver uses that to ask whether the
        // name exists at all.
        if (argc >= 0 && m.parameterCount() != argc) continue;
        return i;
    }
    return -1;
}

// Searches the whole tree below the object, not just its direct children, and takes the first
// match.
QObject* findChildNamed(QObject* o, const QString& name)
{
    for (QObject* c : o->findChildren<QObject*>())
        if (QString::compare(c->objectName(), name, Qt::CaseInsensitive) == 0) return c;
    return nullptr;
}

// An overload with exactly the passed count is preferred. Otherwise any overload of that name is
// taken: missing arguments become defaults and surplus ones are ignored, so one argument to a
// two-parameter method leaves the second at its type's default.
Variant invoke(QObject* o, const QString& upper, H& h)
{
    const int idx = findInvokable(o, upper, h.Count());
    const int any = idx >= 0 ? idx : findInvokable(o, upper);
    if (any < 0) throw EScriptError(QStringLiteral("Неизвестный член '%1' класса %2").arg(upper, QString::fromLatin1(o->metaObject()->className())));
    const QMetaMethod m = o->metaObject()->method(any);
    const int n = m.parameterCount();
    // QMetaMethod::invoke takes at most ten arguments, and the array below has ten places.
    if (n > 10) throw EScriptError(QStringLiteral("Too many parameters"));
    std::vector<QVariant> values;
    values.resize(size_t(n));
    for (int i = 0; i < n; ++i) values[size_t(i)] = toQVariant(i < h.Count() ? h.GetVParam(i) : Variant(), m.parameterMetaType(i));
    QGenericArgument a[10];
    // These hold bare pointers into values, which must therefore stay unchanged until the call
    // returns.
    for (int i = 0; i < n; ++i) a[i] = QGenericArgument(values[size_t(i)].typeName(), values[size_t(i)].constData());
    // The result's storage is made in the declared type beforehand, because invoke writes straight
    // into it. A void method gets no storage and yields an empty Variant.
    QVariant ret(m.returnMetaType().isValid() && m.returnMetaType().id() != QMetaType::Void ? QVariant(m.returnMetaType()) : QVariant());
    QGenericReturnArgument r = ret.isValid() ? QGenericReturnArgument(ret.typeName(), ret.data()) : QGenericReturnArgument();
    if (!m.invoke(o, Qt::DirectConnection, r, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]))
        throw EScriptError(QStringLiteral("Call of '%1' failed").arg(QString::fromLatin1(m.name())));
    return ret.isValid() ? fromQVariant(ret) : Variant();
}

class TCallMethodProgramObjects : public TfsRTTIModule {
public:
    explicit TCallMethodProgramObjects(TfsScript* s) : TfsRTTIModule(s) { AddProgramObjectClasses(s); }
};

}  // namespace

// Scripts find the class by this name. A Qt class that is not registered is then claimed by the
// matcher set in AddProgramObjectClasses.
QString TQObjectRef::ClassName() const
{
    QObject* o = m_object.data();
    return o ? QString::fromLatin1(o->metaObject()->className()) : QStringLiteral("TComponent");
}

TQObjectRef::~TQObjectRef()
{
    // A handle freed before its object (a script that adopted it) leaves the map.
    QObject::disconnect(m_destroyed);
    // Null when the QObject is already being destroyed, since Qt clears QPointers before it emits
    // destroyed. The steps below are then skipped and the signal's handler clears the map.
    QObject* o = m_object.data();
    // The entry is removed only if it is still this handle's; another handle may have taken the
    // key.
    if (o && refs().value(o) == this) refs().remove(o);
    if (m_owns) delete o;
}

TObject* ScriptObjectOf(QObject* object)
{
    if (!object) return nullptr;
    if (TQObjectRef* ref = refs().value(object)) return ref;
    auto* ref = new TQObjectRef(object);
    refs().insert(object, ref);
    ref->m_destroyed = QObject::connect(object, &QObject::destroyed, [object, ref] {
        // The pointer serves as a key here and is not dereferenced: the object is already inside
        // its destructor.
        refs().remove(object);
        delete ref;
    });
    return ref;
}

// Expects an object without a handle: insert replaces an existing entry and leaves the earlier
// handle out of the map.
TObject* ScriptOwnedObject(QObject* object)
{
    if (!object) return nullptr;
    auto* ref = new TQObjectRef(object);
    ref->m_owns = true;
    refs().insert(object, ref);
    // The script frees the handle: the object's end only drops it from the map.
    ref->m_destroyed = QObject::connect(object, &QObject::destroyed, [object] { refs().remove(object); });
    return ref;
}

QObject* QObjectOfScript(TObject* object)
{
    auto* ref = dynamic_cast<TQObjectRef*>(object);
    return ref ? ref->Object() : nullptr;
}

void AddProgramObjectClasses(TfsScript* s)
{
    // Makes a second registration on the same script harmless.
    if (s->FindClass(QStringLiteral("TProgramObject"))) return;
    CV* c = s->AddClass(QStringLiteral("TProgramObject"), QStringLiteral("TComponent"));
    c->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TQObjectRef*>(o) != nullptr; });
    // One handler serves FindComponent, the Components index and found methods. It tells them
    // apart by the upper-case name; AddIndexProperty forms COMPONENTS.GET.
    auto method = [](TObject* inst, CV*, const QString& n, H& h) -> Variant {
        QObject* o = objectOf(inst);
        if (n == QLatin1String("FINDCOMPONENT")) return Variant::FromObject(ScriptObjectOf(findChildNamed(o, h.ParamStr(0))));
        if (n == QLatin1String("COMPONENTS.GET")) {
            // Direct children only, in step with ComponentCount: with three children the valid
            // indexes are 0 to 2.
            const QObjectList& kids = o->children();
            const int64_t i = h.GetVParam(0).ToInt64();
            if (i < 0 || i >= kids.size()) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(i));
            return Variant::FromObject(ScriptObjectOf(kids[int(i)]));
        }
        return invoke(o, n, h);
    };
    c->AddMethod(QStringLiteral("function FindComponent(const AName: string): TComponent"), method);
    c->AddIndexProperty(QStringLiteral("Components"), QStringLiteral("Integer"), QStringLiteral("TComponent"), method, true);
    c->AddProperty(QStringLiteral("ComponentCount"), QStringLiteral("Integer"), [](TObject* i, CV*, const QString&) -> Variant { return Variant(int(objectOf(i)->children().size())); });
    c->AddProperty(QStringLiteral("Owner"), QStringLiteral("TComponent"), [](TObject* i, CV*, const QString&) -> Variant { return Variant::FromObject(ScriptObjectOf(objectOf(i)->parent())); });
    // Everything else is looked up on the object: a property, an invokable
    // method or a named child, in that order.
    c->SetDynamicResolver([method](TObject* inst, CV* cls, const QString& upper) -> bool {
        QObject* o = QObjectOfScript(inst);
        if (!o) fs::NilObjectError();
        if (findProperty(o, upper) >= 0) {
            // The member stays on the script's class, which objects of many Qt classes share. The
            // accessors therefore look the name up again on the object at hand and keep no index.
            cls->AddProperty(upper, QStringLiteral("Variant"),
                             [](TObject* i, CV*, const QString& n) -> Variant {
                                 QObject* x = objectOf(i);
                                 const int k = findProperty(x, n);
                                 if (k < 0) {
                                     // The name was added for another object's property; on this
                                     // object it may still be a child's name.
                                     if (QObject* child = findChildNamed(x, n)) return Variant::FromObject(ScriptObjectOf(child));
                                     throw EScriptError(QStringLiteral("Неизвестный член '%1' класса %2").arg(n, QString::fromLatin1(x->metaObject()->className())));
                                 }
                                 return fromQVariant(x->metaObject()->property(k).read(x));
                             },
                             [](TObject* i, CV*, const QString& n, const Variant& v) {
                                 QObject* x = objectOf(i);
                                 const int k = findProperty(x, n);
                                 if (k < 0) throw EScriptError(QStringLiteral("Property '%1' cannot be written").arg(n));
                                 const QMetaProperty p = x->metaObject()->property(k);
                                 if (!p.isWritable() || !p.write(x, toQVariant(v, p.metaType())))
                                     throw EScriptError(QStringLiteral("Property '%1' cannot be written").arg(n));
                             });
            // True promises that the class now holds a member under this name; findMember fetches
            // it right afterwards.
            return true;
        }
        if (findInvokable(o, upper) >= 0) {
            // Any arguments: the method is matched by their count at the call.
            cls->AddMethod(QStringLiteral("function %1: Variant").arg(upper), method);
            return true;
        }
        if (QObject* child = findChildNamed(o, upper)) {
            (void)child;
            // The child is searched again at each read, so one deleted since reads as nil.
            cls->AddProperty(upper, QStringLiteral("TComponent"), [](TObject* i, CV*, const QString& n) -> Variant {
                return Variant::FromObject(ScriptObjectOf(findChildNamed(objectOf(i), n)));
            });
            return true;
        }
        return false;
    });
}

void RegisterProgramObjectsModule() { fsRegisterModule<TCallMethodProgramObjects>(QStringLiteral("TCallMethodProgramObjects")); }
