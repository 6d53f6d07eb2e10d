/*
 * Calls methods of the program's own objects by name and creates such objects by registered class
 * name. A call finds the object's IOleDispatch, checks and copies the arguments, turns the name
 * into an identifier and invokes it. Factories live in one table behind a mutex, under upper-case
 * names.
 */
#include "core/OleCall.h"
#include "core/Object.h"
#include <QHash>
#include <QMutex>

IOleDispatch* AsDispatch(const Variant& V)
{
    // The cast goes across from TObject to an unrelated interface; a destroyed object yields
    // nullptr here and so ends in the same error.
    if (V.IsObject())
        if (auto* d = dynamic_cast<IOleDispatch*>(V.ToObject())) return d;
    throw EOleError(QStringLiteral("IDispatch not found in Variant parameter (function AsDispatch)"));
}

int GetDispatchID(const Variant& Obj, const QString& Name)
{
    IOleDispatch* d = AsDispatch(Obj);
    const int id = d->GetIDsOfNames(Name.left(256));
    if (id < 0) throw EOleError(QStringLiteral("Метод %1 не найден в указанном объекте").arg(Name));
    return id;
}

namespace {
// Empty and Null are among the types refused.
bool Passable(const Variant& v)
{
    switch (v.Type()) {
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Double:
    case VarType::Currency:
    case VarType::DateTime:
    case VarType::String:
    case VarType::AnsiString:
    case VarType::Object:
        return true;
    default:
        return false;
    }
}
}  // namespace

void InvokeOLEMethod(const Variant& Obj, const QString& MethodName, std::vector<Variant>& Params,
                     const std::vector<bool>& ByRefParams, Variant& Result)
{
    Result = Variant();
    IOleDispatch* d = AsDispatch(Obj);
    if (Params.size() > 32) throw ERangeError();
    // Sized once before the loop, so the pointers kept in args stay valid.
    std::vector<Variant> copies(Params.size());
    std::vector<Variant*> args(Params.size());
    for (size_t i = 0; i < Params.size(); ++i) {
        if (!Passable(Params[i])) throw EOleError(QStringLiteral("Неправильное значение параметра в AssignVariant"));
        const bool byRef = i < ByRefParams.size() && ByRefParams[i];
        if (byRef) {
            args[i] = &Params[i];
        } else {
            copies[i] = Params[i];
            args[i] = &copies[i];
        }
    }
    // Outside the try block: an unknown name stays a plain EOleError and is not reported as a
    // failed method.
    const int id = GetDispatchID(Obj, MethodName);
    try {
        Result = d->Invoke(id, args);
    } catch (const Exception& e) {
        throw EOleException(QStringLiteral("Ошибка выполнения метода %1: %2").arg(MethodName, e.Message()), 0,
                            e.ClassName());
    } catch (const std::exception& e) {
        throw EOleException(QStringLiteral("Ошибка выполнения метода %1: %2").arg(MethodName, QString::fromUtf8(e.what())),
                            0, QString());
    }
}

namespace {
QMutex g_oleMutex;
QHash<QString, TOleFactory>& Classes()
{
    static QHash<QString, TOleFactory> classes;
    return classes;
}
}  // namespace

void RegisterOleClass(const QString& ClassName, TOleFactory Factory)
{
    QMutexLocker l(&g_oleMutex);
    // A second registration under the same name replaces the first.
    Classes().insert(ClassName.toUpper(), std::move(Factory));
}

TObject* CreateOleObject(const QString& ClassName)
{
    TOleFactory f;
    {
        // The factory is copied out and runs without the lock, so it may itself create or register
        // classes.
        QMutexLocker l(&g_oleMutex);
        f = Classes().value(ClassName.toUpper());
    }
    if (!f)
        throw EOleSysError(
            QStringLiteral("Компонент Windows \"%1\" не поддерживается: на этой платформе доступны только объекты программы")
                .arg(ClassName));
    return f();
}
