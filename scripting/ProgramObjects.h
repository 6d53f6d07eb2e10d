#pragma once
// The program's QObjects as script objects (wait windows, forms, grids,
// controls): one handle per object that reads nil once the object is
// destroyed; published properties (Q_PROPERTY) and invokable methods
// (Q_INVOKABLE) are members by name, case ignored; named children are
// members too and are found with FindComponent.
#include "core/Object.h"
#include <QPointer>

class QObject;
class TfsScript;

class TQObjectRef : public TObject {
public:
    QString ClassName() const override;
    QObject* Object() const { return m_object.data(); }

private:
    friend TObject* ScriptObjectOf(QObject* object);
    explicit TQObjectRef(QObject* object) : m_object(object) {}
    QPointer<QObject> m_object;
};

// The script object of a QObject (made on first use, freed with the QObject);
// nullptr for nullptr.
TObject* ScriptObjectOf(QObject* object);
// The QObject behind a script object, or nullptr.
QObject* QObjectOfScript(TObject* object);

// Registers the program-object classes (TComponent members over QObjects:
// Name, Owner, FindComponent, ComponentCount, Components) on one script.
void AddProgramObjectClasses(TfsScript* script);
// Adds the module that does so for every script ("TCallMethodProgramObjects").
void RegisterProgramObjectsModule();
