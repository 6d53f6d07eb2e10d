#pragma once
// Late-bound calls by name. On this platform the objects called are the
// program's own: an object that implements IOleDispatch answers names and
// calls; a Windows component named by its class identifier is not available
// and raises EOleSysError.
#include "core/Exceptions.h"
#include "core/Variant.h"
#include <functional>
#include <vector>

ORV_DECLARE_EXCEPTION(EOleError, Exception, "OLE error")
ORV_DECLARE_EXCEPTION(EOleSysError, EOleError, "OLE error")

// Raised when the called method itself failed; carries its own description.
class EOleException : public EOleError {
public:
    EOleException(QString message, int code, QString source)
        : EOleError(std::move(message)), ErrorCode(code), Source(std::move(source)) {}
    QString ClassName() const override { return QStringLiteral("EOleException"); }
    Exception* Clone() const override { return new EOleException(*this); }
    [[noreturn]] void Raise() const override { throw *this; }
    int ErrorCode;
    QString Source;
};

// What an object offers to late-bound calls. Args hold the arguments in their
// natural order; a by-reference argument points into the caller's array, so
// what the method writes there goes back to the caller.
class IOleDispatch {
public:
    virtual ~IOleDispatch() = default;
    // The member's identifier, or -1 when the object has no member of that name.
    virtual int GetIDsOfNames(const QString& Name) = 0;
    virtual Variant Invoke(int DispID, const std::vector<Variant*>& Args) = 0;
};

// The dispatch interface that V refers to; raises EOleError otherwise.
IOleDispatch* AsDispatch(const Variant& V);
// Raises EOleError "Метод <Name> не найден в указанном объекте" when unknown.
int GetDispatchID(const Variant& Obj, const QString& Name);
// Calls MethodName on Obj with Params (at most 32). ByRefParams[i] marks the
// arguments passed by reference (missing entries are by value). Result
// receives the method's result.
void InvokeOLEMethod(const Variant& Obj, const QString& MethodName, std::vector<Variant>& Params,
                     const std::vector<bool>& ByRefParams, Variant& Result);

// Creating an object by class name: the program may register its own
// classes; any other name (a Windows component's class identifier) raises
// EOleSysError saying that it is not supported.
using TOleFactory = std::function<TObject*()>;
void RegisterOleClass(const QString& ClassName, TOleFactory Factory);
TObject* CreateOleObject(const QString& ClassName);
