#pragma once
// The program's QObjects as script objects (wait windows, forms, grids,
// controls): one handle per object that reads nil once the object is
// destroyed; published properties (Q_PROPERTY) and invokable methods
// (Q_INVOKABLE) are members by name, case ignored; named children are
// members too and are found with FindComponent.
#include "core/Object.h"
#include <QObject>
#include <QPointer>

class QObject;
class TfsScript;

class TQObjectRef : public TObject {
public:
    ~TQObjectRef() override;
    QString ClassName() const override;
    QObject* Object() const { return m_object.data(); }

private:
    friend TObject* ScriptObjectOf(QObject* object);
    friend TObject* ScriptOwnedObject(QObject* object);
    explicit TQObjectRef(QObject* object) : m_object(object) {}
    QPointer<QObject> m_object;
    QMetaObject::Connection m_destroyed;
    bool m_owns = false;
};

// The script object of a QObject (made on first use, freed with the QObject);
// nullptr for nullptr.
TObject* ScriptObjectOf(QObject* object);
// The handle of a QObject that a script made (a constructor's result): freeing
// the handle destroys the object; the object destroyed elsewhere leaves a
// handle that reads nil until the script frees it.
TObject* ScriptOwnedObject(QObject* object);
// The QObject behind a script object, or nullptr.
QObject* QObjectOfScript(TObject* object);

// Registers the program-object classes (TComponent members over QObjects:
// Name, Owner, FindComponent, ComponentCount, Components) on one script.
void AddProgramObjectClasses(TfsScript* script);
// Adds the module that does so for every script ("TCallMethodProgramObjects").
void RegisterProgramObjectsModule();
