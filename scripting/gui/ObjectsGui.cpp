// The visual classes of the objects module: the hourglass guard TWaitCursor
// and the edit controls TJvValidateEdit, TJvComboEdit, TJvFilenameEdit,
// TJvDirectoryEdit and TJvDateEdit (Qt widgets; their published properties
// reach scripts by name).
#include "scripting/gui/ObjectsGui.h"
#include "scripting/DataScriptModules.h"
#include "scripting/ProgramObjects.h"
#include "scripting/ScriptImpl.h"
#include "core/Currency.h"
#include "core/gui/ShellUtils.h"
#include "core/gui/Prompts.h"
#include <QWidget>

namespace {

using H = TfsMethodHelper;
using CV = TfsClassVariable;

// The guard is a plain member, so it starts when the script creates the object and ends when that
// object is destroyed.
class TScriptWaitCursor : public TObject {
public:
    QString ClassName() const override { return QStringLiteral("TWaitCursor"); }
    TWaitCursor Guard;
};

// Both a nil object and an object of another class make the cast give null, and both end in
// NilObjectError. IsValid, get and set below therefore use the result without a check of their
// own.
TJvValidateEdit* EditOf(TObject* o)
{
    auto* e = qobject_cast<TJvValidateEdit*>(QObjectOfScript(o));
    if (!e) fs::NilObjectError();
    return e;
}

// A new control: owned by its owner's window when one is given, else by the script.
template <class W>
TObject* NewControl(H& h)
{
    // ParamObject(0) is read only when an argument was passed. An owner that is not a widget
    // counts as no owner.
    auto* owner = qobject_cast<QWidget*>(QObjectOfScript(h.Count() > 0 ? h.ParamObject(0) : nullptr));
    auto* w = new W(owner);
    // A Qt parent deletes its children, so a control with an owner must not be given to the script
    // as well.
    return owner ? ScriptObjectOf(w) : ScriptOwnedObject(w);
}

void AddObjectsVisual(TfsScript* s)
{
    CV* wc = s->AddClass(QStringLiteral("TWaitCursor"), QStringLiteral("TObject"));
    wc->AddConstructor(QStringLiteral("constructor Create"),
                       [](TObject*, CV*, const QString&, H&) -> Variant { return Variant::FromObject(new TScriptWaitCursor); });

    // Over the program objects: the controls' published properties are members too.
    CV* ve = s->AddClass(QStringLiteral("TJvValidateEdit"), QStringLiteral("TProgramObject"));
    // The test looks at the Qt object behind the script object, so an edit made by the program
    // matches just as one made by Create does.
    ve->SetInstanceMatcher([](TObject* o) { return qobject_cast<TJvValidateEdit*>(QObjectOfScript(o)) != nullptr; });
    ve->AddConstructor(QStringLiteral("constructor Create(AOwner: TComponent)"),
                       [](TObject*, CV*, const QString&, H& h) -> Variant { return Variant::FromObject(NewControl<TJvValidateEdit>(h)); });
    ve->AddMethod(QStringLiteral("function IsValid: Boolean"),
                  [](TObject* i, CV*, const QString&, H&) -> Variant { return Variant(EditOf(i)->IsValid()); });
    // One getter serves the three properties and tells them apart by the upper-case name; a name
    // it does not list is read as AsFloat. With the text "12,75", AsInteger gives 12 and the other
    // two give 12.75.
    auto get = [](TObject* i, CV*, const QString& n) -> Variant {
        TJvValidateEdit* e = EditOf(i);
        if (n == QLatin1String("ASINTEGER")) return Variant(int64_t(e->AsInteger()));
        if (n == QLatin1String("ASCURRENCY")) return Variant(Currency::FromDouble(e->AsFloat()));
        return Variant(e->AsFloat());
    };
    auto set = [](TObject* i, CV*, const QString& n, const Variant& v) {
        TJvValidateEdit* e = EditOf(i);
        if (n == QLatin1String("ASINTEGER")) e->SetAsInteger(v.ToInt64());
        else if (n == QLatin1String("ASCURRENCY")) e->SetAsFloat(v.ToCurrency().ToDouble());
        else e->SetAsFloat(v.ToDouble());
    };
    ve->AddProperty(QStringLiteral("AsInteger"), QStringLiteral("Int64"), get, set);
    ve->AddProperty(QStringLiteral("AsCurrency"), QStringLiteral("Currency"), get, set);
    ve->AddProperty(QStringLiteral("AsFloat"), QStringLiteral("Double"), get, set);

    struct E {
        const char* name;
        TObject* (*make)(H&);
    };
    for (const E& e : {E{"TJvComboEdit", &NewControl<TJvComboEdit>}, E{"TJvFilenameEdit", &NewControl<TJvFilenameEdit>},
                       E{"TJvDirectoryEdit", &NewControl<TJvDirectoryEdit>}, E{"TJvDateEdit", &NewControl<TJvDateEdit>}}) {
        CV* c = s->AddClass(QString::fromLatin1(e.name), QStringLiteral("TProgramObject"));
        // The lambda outlives the loop and its temporary table, so it captures a copy of the
        // function pointer and not e.
        auto make = e.make;
        c->AddConstructor(QStringLiteral("constructor Create(AOwner: TComponent)"),
                          [make](TObject*, CV*, const QString&, H& h) -> Variant { return Variant::FromObject(make(h)); });
    }
}

}  // namespace

TJvValidateEdit::TJvValidateEdit(QWidget* Parent) : QLineEdit(Parent) {}

bool TJvValidateEdit::IsValid() const
{
    bool ok = false;
    QString t = text().trimmed();
    if (t.isEmpty()) return true;
    t.replace(u',', u'.');
    t.toDouble(&ok);
    return ok;
}

// Empty or unreadable text gives 0 without an error; IsValid tells unreadable text from a real
// zero.
double TJvValidateEdit::AsFloat() const
{
    QString t = text().trimmed();
    t.replace(u',', u'.');
    return t.toDouble();
}

// The cast cuts toward zero: "-2,7" gives -2.
int64_t TJvValidateEdit::AsInteger() const { return int64_t(AsFloat()); }
// Fifteen significant digits hide binary rounding, so 0.1 + 0.2 shows as 0.3. From 1e15 on the
// text takes the exponent form "1e+15", which AsFloat reads back.
void TJvValidateEdit::SetAsFloat(double Value) { setText(QString::number(Value, 'g', 15)); }
void TJvValidateEdit::SetAsInteger(int64_t Value) { setText(QString::number(Value)); }

TJvComboEdit::TJvComboEdit(QWidget* Parent) : QLineEdit(Parent) {}
TJvFilenameEdit::TJvFilenameEdit(QWidget* Parent) : QLineEdit(Parent) {}
TJvDirectoryEdit::TJvDirectoryEdit(QWidget* Parent) : QLineEdit(Parent) {}
TJvDateEdit::TJvDateEdit(QWidget* Parent) : QDateEdit(Parent)
{
    setCalendarPopup(true);
    SetProgramDateFormat(this);
}

// This only hands over the function; the classes appear on a script when the objects module calls
// it.
void InstallObjectsScriptGui() { SetObjectsScriptGuiPart(&AddObjectsVisual); }
