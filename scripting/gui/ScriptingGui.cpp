// Screen, buttons, icons and messages for scripts.
#include "scripting/gui/ScriptingGui.h"
#include "scripting/gui/ObjectsGui.h"
#include "scripting/AddToSTD.h"
#include "scripting/ProgramObjects.h"
#include "scripting/ScriptImpl.h"
#include "scripting/SynapseModule.h"
#include "core/StringList.h"
#include "core/gui/MessageForms.h"
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QFontDatabase>
#include <QIcon>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace {

using H = TfsMethodHelper;
using CV = TfsClassVariable;

// Raised by TIcon.LoadFromStream when the data cannot be read as an image.
ORV_DECLARE_EXCEPTION(EScriptIconInvalid, Exception, "Invalid graphic")

// The screen object: the application's windows in their stacking order.
class TScriptScreen : public TObject {
public:
    QString ClassName() const override { return QStringLiteral("TScreen"); }
    // The number last set by a script, kept so that screenGet can return it.
    int Cursor = 0;
};

// Created at first use and never deleted. All scripts get this same object, so a Cursor value set
// by one is read by the others.
TScriptScreen* screenObject()
{
    static TScriptScreen* s = new TScriptScreen();
    return s;
}

// The forms: the program's windows, shown or hidden (a hidden one counts once
// it has a caption), and the windows inside their MDI areas; the active one first.
QList<QWidget*> forms()
{
    // The list is built anew at each call, so an index holds only until a window opens, closes or
    // is activated. A script that walks Forms[i] while closing forms sees the later ones move.
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        // windowType() strips the hint flags and leaves the bare type, so popups, tool windows,
        // tooltips and splash screens drop out here.
        if (type != Qt::Window && type != Qt::Dialog) continue;
        if (!w->isVisible() && w->windowTitle().isEmpty()) continue;
        out << w;
        // Windows inside an MDI area directly follow the top-level window that holds them. The
        // list takes the inner widget, not the QMdiSubWindow frame, and skips a frame that has no
        // widget yet.
        for (QMdiArea* area : w->findChildren<QMdiArea*>())
            for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::StackingOrder))
                if (sub->widget()) out << sub->widget();
    }
    // With C active, [A, B, C] becomes [C, A, B]. An active window that the type test left out is
    // still put first, since removeOne does nothing when the entry is absent. With no active
    // window the order stays as collected.
    if (QWidget* active = QApplication::activeWindow()) {
        out.removeOne(active);
        out.prepend(active);
    }
    return out;
}

// Without a primary screen both helpers return an empty QRect, whose left, top, width and height
// all read as 0, so the size properties need no null check.
QRect available() { return QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect(); }
QRect whole() { return QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(); }

// Serves every readable property of TScreen, chosen by the upper-case name. The instance argument
// is ignored because there is just one screen object. A name not handled here gives an empty
// Variant.
Variant screenGet(TObject*, CV*, const QString& n)
{
    const QList<QWidget*> f = forms();
    // The desktop sizes are those of the primary screen, not of all monitors together: with two
    // monitors 1920 wide side by side, DesktopWidth is 1920 while MonitorCount is 2.
    if (n == QLatin1String("WIDTH") || n == QLatin1String("DESKTOPWIDTH")) return Variant(whole().width());
    if (n == QLatin1String("HEIGHT") || n == QLatin1String("DESKTOPHEIGHT")) return Variant(whole().height());
    if (n == QLatin1String("DESKTOPLEFT")) return Variant(whole().left());
    if (n == QLatin1String("DESKTOPTOP")) return Variant(whole().top());
    if (n == QLatin1String("WORKAREAWIDTH")) return Variant(available().width());
    if (n == QLatin1String("WORKAREAHEIGHT")) return Variant(available().height());
    if (n == QLatin1String("WORKAREALEFT")) return Variant(available().left());
    if (n == QLatin1String("WORKAREATOP")) return Variant(available().top());
    if (n == QLatin1String("MONITORCOUNT")) return Variant(int(QGuiApplication::screens().size()));
    if (n == QLatin1String("FORMCOUNT") || n == QLatin1String("CUSTOMFORMCOUNT")) return Variant(int(f.size()));
    if (n == QLatin1String("DATAMODULECOUNT")) return Variant(0);
    if (n == QLatin1String("ACTIVEFORM") || n == QLatin1String("ACTIVECUSTOMFORM") || n == QLatin1String("FOCUSEDFORM"))
        return Variant::FromObject(ScriptObjectOf(QApplication::activeWindow()));
    if (n == QLatin1String("ACTIVECONTROL")) return Variant::FromObject(ScriptObjectOf(QApplication::focusWidget()));
    // Only the low 16 bits count, read as a signed number: 65525 comes back as -11. The setter
    // narrows in the same way.
    if (n == QLatin1String("CURSOR")) return Variant(int(int16_t(screenObject()->Cursor)));
    if (n == QLatin1String("PIXELSPERINCH"))
        return Variant(QGuiApplication::primaryScreen() ? int(QGuiApplication::primaryScreen()->logicalDotsPerInch()) : 96);
    if (n == QLatin1String("DEFAULTIME")) return Variant(QString());
    if (n == QLatin1String("FONTS") || n == QLatin1String("IMES")) {
        // Lists that live as long as the program, filled at each read.
        static TStringList fonts, imes;
        // The script receives a pointer to the static list itself, so the list must outlive this
        // call. Each read clears and refills it, which also changes the list seen through a
        // reference kept from an earlier read and drops what a script added. Imes stays empty
        // after the clear.
        TStringList& l = n == QLatin1String("FONTS") ? fonts : imes;
        l.Clear();
        if (n == QLatin1String("FONTS"))
            for (const QString& family : QFontDatabase::families()) l.Add(family);
        return Variant::FromObject(&l);
    }
    if (n == QLatin1String("SAVEFOCUSEDLIST")) return Variant::FromObject(nullptr);
    return Variant();
}

// Handles both the indexed properties, which arrive as the property name plus ".GET", and the
// plain procedures, which arrive under their own name.
Variant screenMethod(TObject*, CV*, const QString& n, H& h)
{
    if (n == QLatin1String("FORMS.GET") || n == QLatin1String("CUSTOMFORMS.GET")) {
        const QList<QWidget*> f = forms();
        const int64_t i = h.GetVParam(0).ToInt64();
        // The range is checked in 64 bits before the index is narrowed to int; otherwise
        // 4294967296 would turn into 0 and return the first form.
        if (i < 0 || i >= f.size()) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(i));
        return Variant::FromObject(ScriptObjectOf(f[int(i)]));
    }
    // DataModuleCount is always 0, so every index is out of bounds.
    if (n == QLatin1String("DATAMODULES.GET")) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(h.GetVParam(0).ToInt64()));
    // No cursor table is kept: the index itself comes back as an unsigned 32-bit number, so -11
    // gives 4294967285.
    if (n == QLatin1String("CURSORS.GET")) return Variant(int64_t(uint32_t(h.GetVParam(0).ToInt64())));
    if (n == QLatin1String("REALIGN")) {
        // updateGeometry tells the layout holding the widget, if there is one, that its size hints
        // may have changed.
        for (QWidget* w : forms()) w->updateGeometry();
    }
    // DisableAlign, EnableAlign, ResetFonts: nothing to do for Qt layouts.
    return Variant();
}

// An icon kept as a pixmap.
class TScriptIcon : public TObject {
public:
    QString ClassName() const override { return QStringLiteral("TIcon"); }
    QPixmap Pixmap;
};

}  // namespace

// Adds only what the script does not have yet, so members registered earlier under the same names
// keep their own handlers. TScreen and TButton are completed member by member, while TIcon is
// added whole or left alone if the class already exists.
void AddToSTDVisual(TfsScript* s)
{
    // TScreen and Screen.
    if (!s->FindClass(QStringLiteral("TScreen"))) s->AddClass(QStringLiteral("TScreen"), QStringLiteral("TComponent"));
    CV* sc = s->FindClass(QStringLiteral("TScreen"));
    TfsScriptImpl* impl = s->Impl();
    // The member lookup takes the name in upper case, hence toUpper(). A new member must pass
    // through this test too, or it would be added over an existing one.
    auto lacks = [impl](CV* c, const char* name) { return !impl->findMember(c, QString::fromLatin1(name).toUpper()); };
    // These are registered without a setter, and screenGet needs a branch for each name: one added
    // here alone would read as an empty Variant.
    for (const char* p : {"Width", "Height", "MonitorCount", "DesktopHeight", "DesktopLeft", "DesktopTop", "DesktopWidth", "WorkAreaHeight",
                          "WorkAreaLeft", "WorkAreaTop", "WorkAreaWidth", "CustomFormCount", "DataModuleCount", "FormCount", "PixelsPerInch"})
        if (lacks(sc, p)) sc->AddProperty(QString::fromLatin1(p), QStringLiteral("Integer"), screenGet);
    for (auto [p, t] : {std::pair{"ActiveControl", "TWinControl"}, std::pair{"ActiveCustomForm", "TCustomForm"}, std::pair{"ActiveForm", "TForm"},
                        std::pair{"SaveFocusedList", "TList"}, std::pair{"Fonts", "TStrings"}, std::pair{"Imes", "TStrings"}, std::pair{"DefaultIme", "string"}})
        if (lacks(sc, p)) sc->AddProperty(QString::fromLatin1(p), QString::fromLatin1(t), screenGet);
    if (lacks(sc, "Cursor"))
        sc->AddProperty(QStringLiteral("Cursor"), QStringLiteral("Integer"), screenGet, [](TObject*, CV*, const QString&, const Variant& v) {
            // The value is narrowed to a signed 16-bit number before it is stored, matching what
            // the getter returns.
            screenObject()->Cursor = int(int16_t(v.ToInt64()));
            // Zero removes one entry from Qt's stack of override cursors and does nothing when the
            // stack is empty. Other numbers are only stored for reading back.
            if (screenObject()->Cursor == 0) QApplication::restoreOverrideCursor();
        });
    if (lacks(sc, "FocusedForm"))
        sc->AddProperty(QStringLiteral("FocusedForm"), QStringLiteral("TCustomForm"), screenGet, [](TObject*, CV*, const QString&, const Variant& v) {
            // Assigning nil or an object that is not a widget changes nothing.
            if (auto* w = qobject_cast<QWidget*>(QObjectOfScript(v.ToObject()))) w->activateWindow();
        });
    for (auto [p, t] : {std::pair{"Forms", "TForm"}, std::pair{"CustomForms", "TCustomForm"}, std::pair{"DataModules", "TDataModule"},
                        std::pair{"Cursors", "Integer"}})
        if (lacks(sc, p)) sc->AddIndexProperty(QString::fromLatin1(p), QStringLiteral("Integer"), QString::fromLatin1(t), screenMethod, true);
    for (const char* m : {"DisableAlign", "EnableAlign", "Realign", "ResetFonts"})
        if (lacks(sc, m)) sc->AddMethod(QStringLiteral("procedure ") + QString::fromLatin1(m), screenMethod);
    // The variable is added only if the script has no Screen of its own. The handlers above reach
    // the object through screenObject(), not through this variable.
    if (!s->Find(QStringLiteral("Screen"))) s->AddObject(QStringLiteral("Screen"), screenObject());

    // Buttons of the program's windows: TButton.Click.
    if (!s->FindClass(QStringLiteral("TButton"))) s->AddClass(QStringLiteral("TButton"), QStringLiteral("TProgramObject"));
    CV* b = s->FindClass(QStringLiteral("TButton"));
    // Any QAbstractButton counts as a TButton here, so check boxes, radio buttons and tool buttons
    // can be clicked as well. The matcher is set even when the class was already registered.
    b->SetInstanceMatcher([](TObject* o) { return qobject_cast<QAbstractButton*>(QObjectOfScript(o)) != nullptr; });
    if (lacks(b, "Click"))
        b->AddMethod(QStringLiteral("procedure Click"), [](TObject* i, CV*, const QString&, H&) -> Variant {
            auto* btn = qobject_cast<QAbstractButton*>(QObjectOfScript(i));
            if (!btn) fs::NilObjectError();
            // click() does nothing on a disabled button. Slots connected directly run inside this
            // call, so the script goes on only after they return.
            btn->click();
            return Variant();
        });

    // TIcon.
    if (!s->FindClass(QStringLiteral("TIcon"))) {
        CV* ic = s->AddClass(QStringLiteral("TIcon"), QStringLiteral("TGraphic"));
        // The icon is a script object of its own with no QObject behind it, so the test is a
        // dynamic_cast and not QObjectOfScript as for buttons.
        ic->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TScriptIcon*>(o) != nullptr; });
        ic->AddConstructor(QStringLiteral("constructor Create"), [](TObject*, CV*, const QString&, H&) -> Variant { return Variant::FromObject(new TScriptIcon()); });
        ic->AddMethod(QStringLiteral("function HandleAllocated: Boolean"), [](TObject* i, CV*, const QString&, H&) -> Variant {
            auto* icon = dynamic_cast<TScriptIcon*>(i);
            if (!icon) fs::NilObjectError();
            // False for a new icon until LoadFromStream or SetSize gives it a pixmap.
            return Variant(!icon->Pixmap.isNull());
        });
        // Shared by load and save: nil, an object that is not a stream, and a stream without a
        // device all end in NilObjectError. The device stays the property of the stream.
        auto streamOf = [](H& h) -> QIODevice* {
            auto* st = dynamic_cast<IScriptStream*>(h.ParamObject(0));
            if (!st || !st->Device()) fs::NilObjectError();
            return st->Device();
        };
        ic->AddMethod(QStringLiteral("procedure LoadFromStream(Stream: TStream)"), [streamOf](TObject* i, CV*, const QString&, H& h) -> Variant {
            auto* icon = dynamic_cast<TScriptIcon*>(i);
            if (!icon) fs::NilObjectError();
            // Reading starts at the stream's current position and runs to its end, so a stream
            // that was just written must be rewound first. The image format is detected from the
            // data, not limited to ICO.
            if (!icon->Pixmap.loadFromData(streamOf(h)->readAll())) throw EScriptIconInvalid(QStringLiteral("Invalid icon"));
            return Variant();
        });
        ic->AddMethod(QStringLiteral("procedure SaveToStream(Stream: TStream)"), [streamOf](TObject* i, CV*, const QString&, H& h) -> Variant {
            auto* icon = dynamic_cast<TScriptIcon*>(i);
            if (!icon) fs::NilObjectError();
            // The image is encoded in memory first, and its bytes then go to the stream in a
            // single write at the current position.
            QBuffer buf;
            buf.open(QIODevice::WriteOnly);
            icon->Pixmap.save(&buf, "ICO");
            streamOf(h)->write(buf.data());
            return Variant();
        });
        ic->AddMethod(QStringLiteral("procedure SetSize(AWidth, AHeight: Integer)"), [](TObject* i, CV*, const QString&, H& h) -> Variant {
            auto* icon = dynamic_cast<TScriptIcon*>(i);
            if (!icon) fs::NilObjectError();
            // The old pixmap is kept because the next line replaces it, and its picture is needed
            // for the scaling below.
            const QPixmap old = icon->Pixmap;
            // Sizes below 1 are raised to 1, since a pixmap with a zero side is null and
            // HandleAllocated would then return False. SetSize(0, 16) gives 1 by 16.
            icon->Pixmap = QPixmap(std::max(1, h.GetVParam(0).ToInt()), std::max(1, h.GetVParam(1).ToInt()));
            // A new QPixmap has undefined contents, so it is cleared for the case where there is
            // no old picture to scale.
            icon->Pixmap.fill(Qt::transparent);
            // The old picture is stretched to the new size without keeping its proportions: 32 by
            // 32 set to 16 by 48 becomes narrow and tall.
            if (!old.isNull()) icon->Pixmap = old.scaled(icon->Pixmap.size());
            return Variant();
        });
        // Icons from the resources of a Windows module do not exist here.
        auto unsupported = [](TObject*, CV*, const QString&, H&) -> Variant { throw ENotSupported(QStringLiteral("не поддерживается")); };
        // Both loaders are registered although they only raise, so a script that names them gets
        // ENotSupported at the call itself.
        ic->AddMethod(QStringLiteral("procedure LoadFromResourceName(Instance: Integer; const ResName: String)"), unsupported);
        ic->AddMethod(QStringLiteral("procedure LoadFromResourceID(Instance: Integer; ResID: Integer)"), unsupported);
    }
}

// Meant to run at start-up, before scripts are set up, since it installs hooks for the whole
// program rather than for one script.
void InstallScriptingGui()
{
    // Only the function's address is stored; AddToSTDVisual itself runs later, on each script.
    SetAddToSTDVisualPart(&AddToSTDVisual);
    InstallObjectsScriptGui();
    InstallScriptDialogsModules();
    InstallScriptShellHooks();
    InstallScriptRunWatch();
    // ShowMessage: the program's message window over the active window.
    SetShowMessageHandler([](const QString& message) { znMessage(message, QStringLiteral("Сообщение")); });
}
