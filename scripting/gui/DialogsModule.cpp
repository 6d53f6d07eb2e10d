// The script modules that talk to the user and load pictures: "Dialogs
// /Kelmor" (alerts, message and confirmation windows, folder choice, input
// of a password, dates, a text or a number) and "Graphics /Kelmor" (pictures
// from a stream, a file or a field, with the script class TPicture).
#include "core/DataSet.h"
#include "core/ErrorHandler.h"
#include "core/LogFile.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Pictures.h"
#include "core/gui/Prompts.h"
#include "scripting/CoreModules.h"
#include "scripting/CoreModulesTable.h"
#include "scripting/ScriptImpl.h"
#include "scripting/SynapseModule.h"
#include "scripting/gui/ScriptingGui.h"
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <atomic>

namespace {

using H = TfsMethodHelper;
using CV = TfsClassVariable;

// The reference a script gets for an alert: a number of its own, never an address.
Variant alertRef(QObject* alert)
{
    // The counter is shared by all the alert functions in both script calls and kinds, and being
    // atomic it gives concurrent callers different numbers. A null alert yields 0 without using up
    // a number: alert, null, alert gives 1, 0, 2.
    static std::atomic<int> next{0};
    return Variant(alert ? ++next : 0);
}

// HintType sits at index 3 only in the two functions that declare it, PrepareHint and CreateHint.
// The script's number is cast straight to the C++ enum with no range check, so the enum names
// registered for scripts have to stand for the same numbers.
TMsgDlgType hintType(H& h, int i) { return i < h.Count() ? TMsgDlgType(CoreArg(h, i).ToInt()) : mtCustom; }
// The default of one space repeats the one in the script declarations; change both together.
QString header(H& h) { return h.Count() > 1 ? CoreStr(h, 1) : QStringLiteral(" "); }
// An omitted Sec becomes -1, the same default the declarations state. A value the script does
// pass, 0 included, goes through unchanged.
int seconds(H& h) { return h.Count() > 2 ? CoreArg(h, 2).ToInt() : -1; }

// Msg, Header, Sec and CommandLine of the kinds' alerts.
template <TMsgDlgType Kind>
Variant prepareKind(H& h)
{
    // CommandLine is at index 3 here because these declarations have no HintType before it; in
    // PrepareHint and CreateHint it is at index 4. The kind is a template argument, so the table
    // can hold a plain function pointer for each kind.
    return alertRef(PrepareHint(CoreStr(h, 0), header(h), seconds(h), CoreStr(h, 3), Kind));
}

// The folder a user picked in the folder window, or empty on Cancel.
QString chooseFolder(const QString& caption, const QString& start)
{
    // The active window becomes the parent, which keeps the modal dialog in front of it; with no
    // active window the dialog is simply top-level. An empty start leaves the choice of the first
    // folder to Qt.
    QFileDialog d(QApplication::activeWindow(), caption, start);
    d.setFileMode(QFileDialog::Directory);
    // ShowDirsOnly takes effect only in Directory mode, so it goes together with the mode set just
    // above.
    d.setOption(QFileDialog::ShowDirsOnly, true);
    d.setOption(QFileDialog::DontUseNativeDialog, true);
    // The object name lets other code find this window among the widgets. That works because the
    // dialog is Qt's own widget and not the native one.
    d.setObjectName(QStringLiteral("SelectDirectory"));
    // An empty string is the only sign of "nothing chosen", and both callers test for it before
    // they touch the script's variable.
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return QString();
    // Qt reports paths with forward slashes. Scripts get the platform's form, so on Windows
    // C:/Data/New becomes C:\Data\New.
    return QDir::toNativeSeparators(d.selectedFiles().first());
}

// SelectDirectory1: a folder that does not exist is refused, or with
// AllowCreate accepted and, with PerformCreate, made (asking first with Prompt).
Variant selectDirectory1(H& h)
{
    // The incoming Directory serves both as the start folder and as the value handed back when the
    // choice is cancelled or refused.
    QString dir = CoreStr(h, 0);
    const bool allowCreate = CoreArg(h, 1).ToBool(), performCreate = CoreArg(h, 2).ToBool(), prompt = CoreArg(h, 3).ToBool();
    bool ok = false;
    const QString chosen = chooseFolder(QString(), dir);
    if (!chosen.isEmpty()) {
        // An existing folder is accepted at once, and none of the three flags matters then.
        ok = QFileInfo(chosen).isDir();
        if (!ok && allowCreate) {
            // Accepted by default, so with AllowCreate but without PerformCreate the result is
            // True and Directory names a folder that is not on disk yet; making it is left to the
            // script.
            ok = true;
            if (performCreate) {
                // Only the answer 1 counts as consent; any other result refuses the folder. After
                // consent, or with no Prompt, mkpath also makes missing parent folders, and its
                // failure turns the result to False.
                if (prompt && GetConfirm(QStringLiteral("Каталог \"%1\" не существует. Создать?").arg(chosen)) != 1) ok = false;
                else ok = QDir().mkpath(chosen);
            }
        }
        if (ok) dir = chosen;
    }
    // The var parameter is written on every path. Starting from C:\A and picking C:\B gives C:\B
    // with True if accepted, and C:\A with False if not.
    h.SetVParam(0, Variant(dir));
    return Variant(ok);
}

// RefreshHint does nothing yet; the first call says so in the log.
Variant refreshHint(H&)
{
    // One flag serves the whole process, not one script. exchange returns the old value, so even
    // with simultaneous calls just one of them sees false and writes the line.
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) SaveToLog(QString(), QStringLiteral("RefreshHint из скрипта: обновление сообщения не выполняется"));
    return Variant::Null();
}

// Each entry joins a Pascal declaration, a description and a handler. Handlers read arguments by
// position, so reordering parameters in a declaration means changing the indexes in its handler,
// and defaults written in both places must agree.
const TCoreScriptTable& DialogsTable()
{
    // Built once, on the first call, and then shared by every script that registers it. The
    // handlers therefore keep no state of their own and take everything from the helper they are
    // given.
    static const TCoreScriptTable table(QStringLiteral("TcallmethodclassMyDialogs"), QStringLiteral("Dialogs /Kelmor"), {
        {"function PrepareHint(Const Msg: String; Const Header: String = ' '; Const Sec: Integer = -1; HintType: TMsgDlgType = mtCustom; CommandLine :string =''  ) :variant",
         "Подготовить сообщение",
         [](H& h) -> Variant { return alertRef(PrepareHint(CoreStr(h, 0), header(h), seconds(h), CoreStr(h, 4), hintType(h, 3))); }},
        {"function RefreshHint(Const Msg: String; Const Header: String = ' '; Const Sec: Integer = -1; HintType: TMsgDlgType = mtCustom; CommandLine :string ='' ) :variant",
         "Обновить сообщение", &refreshHint},
        {"function CreateHint(Const Msg: String; Const Header: String = ' '; Const Sec: Integer = -1; HintType: TMsgDlgType = mtCustom; CommandLine :string ='' ) :variant",
         "Показать сообщение",
         [](H& h) -> Variant { return alertRef(CreateHint(CoreStr(h, 0), header(h), seconds(h), CoreStr(h, 4), hintType(h, 3))); }},
        {"function PrepareHintW(Const Msg: String; Const Header: String = ' '; Const Sec: Integer = -1; CommandLine :string ='' ) :variant",
         "Подготовить сообщение-предупреждение", &prepareKind<mtWarning>},
        {"function CreateHintW(Const Msg: String; Const Header: String = ' '; Const Sec: Integer = -1; CommandLine :string ='' ) :variant",
         "Показать сообщение-предупреждение", [](H& h) -> Variant { return alertRef(CreateHintW(CoreStr(h, 0), header(h), seconds(h), CoreStr(h, 3))); }},
        {"function PrepareHintE(Const Msg: String; Const Header: String = ' '; Const Sec: Integer = -1; CommandLine :string ='' ) :variant",
         "Подготовить сообщение-ошибку", &prepareKind<mtError>},
        {"function CreateHintE(Const Msg: String; Const Header: String = ' '; Const Sec: Integer = -1; CommandLine :string ='' ) :variant",
         "Показать сообщение-ошибку", [](H& h) -> Variant { return alertRef(CreateHintE(CoreStr(h, 0), header(h), seconds(h), CoreStr(h, 3))); }},
        {"function PrepareHintI(Const Msg: String; Const Header: String = ' '; Const Sec: Integer = -1; CommandLine :string ='' ) :variant",
         "Подготовить сообщение-информацию", &prepareKind<mtInformation>},
        {"function CreateHintI(Const Msg: String; Const Header: String = ' '; Const Sec: Integer = -1; CommandLine :string ='' ) :variant",
         "Показать сообщение-информацию", [](H& h) -> Variant { return alertRef(CreateHintI(CoreStr(h, 0), header(h), seconds(h), CoreStr(h, 3))); }},
        {"function PrepareHintC(Const Msg: String; Const Header: String = ' '; Const Sec: Integer = -1; CommandLine :string ='' ) :variant",
         "Подготовить сообщение-простое", &prepareKind<mtConfirmation>},
        {"function CreateHintC(Const Msg: String; Const Header: String = ' '; Const Sec: Integer = -1; CommandLine :string ='' ) :variant",
         "Показать сообщение-простое", [](H& h) -> Variant { return alertRef(CreateHintC(CoreStr(h, 0), header(h), seconds(h), CoreStr(h, 3))); }},
        {"procedure znMessageError(Mess: string)", "Сообщение об ошибке",
         [](H& h) -> Variant {
             znMessageError(CoreStr(h, 0));
             return Variant();
         }},
        {"procedure znMessage(Mess: string; CapString: string = '!')", "Сообщение",
         [](H& h) -> Variant {
             znMessage(CoreStr(h, 0), h.Count() > 1 ? CoreStr(h, 1) : QStringLiteral("!"));
             return Variant();
         }},
        {"procedure znMessageWarning(Mess: string; CapString: string = '!')", "Предупреждение",
         [](H& h) -> Variant {
             znMessageWarning(CoreStr(h, 0), h.Count() > 1 ? CoreStr(h, 1) : QStringLiteral("!"));
             return Variant();
         }},
        {"function GetConfirm(Text: string; VarIgnoreText: string = ''; VarOkText: string = ''; VarCancelText: string =  ''; VarCaption: string = ''): integer",
         "Запрос", [](H& h) -> Variant { return Variant(GetConfirm(CoreStr(h, 0), CoreStr(h, 1), CoreStr(h, 2), CoreStr(h, 3), CoreStr(h, 4))); }},
        {"function SelectDirectory(const Caption: string; const Root: String; var Directory: string): Boolean;",
         "Предоставляет пользователю выбор каталога",
         [](H& h) -> Variant {
             // Index 2 is the var parameter Directory; its old value is kept if nothing is chosen.
             QString dir = CoreStr(h, 2);
             // A non-empty Directory wins over Root as the start folder. With Directory '' and
             // Root 'C:\Base' the window opens at C:\Base. Root is only a starting point, not a
             // limit on where the user may go.
             const QString chosen = chooseFolder(CoreStr(h, 0), dir.isEmpty() ? CoreStr(h, 1) : dir);
             if (!chosen.isEmpty()) dir = chosen;
             h.SetVParam(2, Variant(dir));
             // True means just that a folder was chosen. Unlike SelectDirectory1, nothing here
             // checks the disk or creates the folder.
             return Variant(!chosen.isEmpty());
         }},
        {"function SelectDirectory1(var Directory: string; AllowCreate :boolean; PerformCreate :boolean; Prompt :boolean) :boolean",
         "Предоставляет пользователю выбор каталога", &selectDirectory1},
        {"function GetPasswordDialog :string", "Получить пароль от пользователя с помощью диалога", [](H&) -> Variant { return GetPasswordDialog(); }},
        {"function QueryDate(var pDate: TDateTime; pCaption: string = '?'; pLabCap: string = '?'): boolean", "Вызвать диалоговое окно с запросом даты",
         [](H& h) -> Variant {
             // The var-parameter pattern of the Query functions: copy the argument to a local, let
             // the dialog work on it, write it back, return the dialog's answer.
             TDateTime d = CoreArg(h, 0).ToDateTime();
             const bool ok = QueryDate(d, h.Count() > 1 ? CoreStr(h, 1) : QStringLiteral("?"), h.Count() > 2 ? CoreStr(h, 2) : QStringLiteral("?"));
             // Written back whatever the answer, so the script must look at the result, not at the
             // variable, to learn whether the user confirmed. FromDateTime keeps the value a date
             // for the script.
             h.SetVParam(0, Variant::FromDateTime(d));
             return Variant(ok);
         }},
        {"function QueryDateTime(var pDateTime: TDateTime; pCaption: string = '?'; pLabCap: string = '?'): boolean",
         "Вызвать диалоговое окно с запросом даты и времени",
         [](H& h) -> Variant {
             TDateTime d = CoreArg(h, 0).ToDateTime();
             const bool ok = QueryDateTime(d, h.Count() > 1 ? CoreStr(h, 1) : QStringLiteral("?"), h.Count() > 2 ? CoreStr(h, 2) : QStringLiteral("?"));
             h.SetVParam(0, Variant::FromDateTime(d));
             return Variant(ok);
         }},
        {"function QueryDateInterval(var MinDate, MaxDate: TDateTime; pCaption: string = '?'; pLabCap: string = '?'): boolean",
         "Вызвать диалоговое окно с запросом интервала дат",
         [](H& h) -> Variant {
             // Two var parameters come first here, so the caption and label move to indexes 2 and
             // 3, against 1 and 2 in QueryDate.
             TDateTime a = CoreArg(h, 0).ToDateTime(), b = CoreArg(h, 1).ToDateTime();
             const bool ok =
                 QueryDateInterval(a, b, h.Count() > 2 ? CoreStr(h, 2) : QStringLiteral("?"), h.Count() > 3 ? CoreStr(h, 3) : QStringLiteral("?"));
             h.SetVParam(0, Variant::FromDateTime(a));
             h.SetVParam(1, Variant::FromDateTime(b));
             return Variant(ok);
         }},
        {"function QueryString(var pValue :string; const pCaption :string = ''; pCheckNotEmptyValue :boolean = false; pDefaultEnter: boolean = True) :boolean;",
         "Вызвать диалоговое окно с запросом строки",
         [](H& h) -> Variant {
             QString v = CoreStr(h, 0);
             // The fallbacks false and true repeat the declared defaults of pCheckNotEmptyValue
             // and pDefaultEnter.
             const bool ok = QueryString(v, CoreStr(h, 1), CoreBool(h, 2, false), CoreBool(h, 3, true));
             h.SetVParam(0, Variant(v));
             return Variant(ok);
         }},
        {"function QueryFloat(var pValue :Double; const pCaption :string = ''; pCheckNotEmptyValue :boolean = false) :boolean;",
         "Вызвать диалоговое окно с запросом числа",
         [](H& h) -> Variant {
             double v = CoreArg(h, 0).ToDouble();
             // The last argument is fixed at 0; the script declaration has no parameter for it.
             const bool ok = QueryFloat(v, CoreStr(h, 1), CoreBool(h, 2, false), 0);
             h.SetVParam(0, Variant(v));
             return Variant(ok);
         }},
    });
    return table;
}

class TcallmethodclassMyDialogs : public TfsRTTIModule {
public:
    explicit TcallmethodclassMyDialogs(TfsScript* s) : TfsRTTIModule(s)
    {
        // Comes before the table because its declarations use this type. The check avoids adding
        // the enum twice when the script already has it. The names must keep the numbers of the
        // C++ TMsgDlgType, since hintType casts without translating.
        if (!s->HasType(QStringLiteral("TMsgDlgType")))
            s->AddEnum(QStringLiteral("TMsgDlgType"), QStringLiteral("mtWarning, mtError, mtInformation, mtConfirmation, mtCustom"));
        DialogsTable().RegisterOn(s);
    }
};

// ---- pictures ----------------------------------------------------------------------------------

class TScriptPicture : public TObject {
public:
    QString ClassName() const override { return QStringLiteral("TPicture"); }
    // Held by value, so the picture lives exactly as long as the script object around it, and
    // references from pictureArg are good only for that time.
    TPicture Picture;
};

TPicture& pictureArg(H& h)
{
    // The cast gives null both for nil and for an object of another class, so the two end in the
    // same error. NilObjectError has to leave the function, as p is dereferenced right after it.
    auto* p = dynamic_cast<TScriptPicture*>(CoreArg(h, 0).ToObject());
    if (!p) fs::NilObjectError();
    return p->Picture;
}

const TCoreScriptTable& GraphicsTable()
{
    static const TCoreScriptTable table(QStringLiteral("TcallmethodclassGraphics"), QStringLiteral("Graphics /Kelmor"), {
        {"procedure LoadPictureFromStream(Picture: TPicture; Stream: TStream; FileExt: string = '')", "Загрузить картинку из стрима",
         [](H& h) -> Variant {
             TPicture& p = pictureArg(h);
             // Streams are recognised by the IScriptStream interface, not by a concrete class, so
             // any script object that implements it will do.
             auto* st = dynamic_cast<IScriptStream*>(CoreArg(h, 1).ToObject());
             // The device is checked too, because the loader takes it by reference and a null one
             // could not be passed.
             if (!st || !st->Device()) fs::NilObjectError();
             LoadPictureFromStream(p, *st->Device(), CoreStr(h, 2));
             return Variant();
         }},
        {"procedure LoadPictureFromFile(Picture: TPicture; FileName: string; StandardLoad: boolean = true)",
         "Загрузить картинку из файла. При StandardLoad = False происходит обработка через GraphicClass",
         [](H& h) -> Variant {
             // StandardLoad counts as true when omitted, as declared.
             LoadPictureFromFile(pictureArg(h), CoreStr(h, 1), CoreBool(h, 2, true));
             return Variant();
         }},
        {"procedure LoadPictureFromField(Picture: TPicture; Field: TField; FileExt: string = ''; UseTMPFile: boolean = false; PackedType: TPackType = ptNone)",
         "Загрузить картинку из поля.",
         [](H& h) -> Variant {
             TPicture& p = pictureArg(h);
             // The argument order differs from the script's: the pack type, index 4, is passed
             // before UseTMPFile, index 3. An omitted PackedType becomes 0, which has to be the
             // number of ptNone.
             LoadImageFromField(p, dynamic_cast<TField*>(CoreArg(h, 1).ToObject()), CoreStr(h, 2), TPackType(h.Count() > 4 ? CoreArg(h, 4).ToInt() : 0),
                                CoreBool(h, 3, false));
             return Variant();
         }},
    });
    return table;
}

class TcallmethodclassGraphics : public TfsRTTIModule {
public:
    explicit TcallmethodclassGraphics(TfsScript* s) : TfsRTTIModule(s)
    {
        // As with TMsgDlgType, these names must match the C++ TPackType number for number, because
        // the field loader's handler casts the script's value directly.
        if (!s->HasType(QStringLiteral("TPackType"))) s->AddEnum(QStringLiteral("TPackType"), QStringLiteral("ptNone,ptZip,ptZLib"));
        // If the script already knows a TPicture, the whole block is skipped and that class stays
        // as it is, with no constructor or properties added here.
        if (!s->FindClass(QStringLiteral("TPicture"))) {
            CV* c = s->AddClass(QStringLiteral("TPicture"), QStringLiteral("TPersistent"));
            // Membership is decided by the real C++ type, the same test pictureArg makes; a null
            // object does not match.
            c->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TScriptPicture*>(o) != nullptr; });
            c->AddConstructor(QStringLiteral("constructor Create"), [](TObject*, CV*, const QString&, H&) -> Variant {
                return Variant::FromObject(new TScriptPicture());
            });
            // One getter serves all three properties and picks by name. The names are compared in
            // upper case although they are registered as Width and Height.
            auto get = [](TObject* i, CV*, const QString& name) -> Variant {
                auto* p = dynamic_cast<TScriptPicture*>(i);
                if (!p) fs::NilObjectError();
                if (name == QLatin1String("WIDTH")) return Variant(p->Picture.Width());
                if (name == QLatin1String("HEIGHT")) return Variant(p->Picture.Height());
                // Empty is the fall-through case, so another property given this getter needs its
                // own branch above, or it would return IsEmpty.
                return Variant(p->Picture.IsEmpty());
            };
            c->AddProperty(QStringLiteral("Width"), QStringLiteral("Integer"), get);
            c->AddProperty(QStringLiteral("Height"), QStringLiteral("Integer"), get);
            c->AddProperty(QStringLiteral("Empty"), QStringLiteral("Boolean"), get);
        }
        // Last, since the declarations in the table name TPicture and TPackType, which must be
        // known by then.
        GraphicsTable().RegisterOn(s);
    }
};

}  // namespace

// Only hands over the two factories. No table is built and nothing is registered until a factory
// creates a module for a script, whose constructor does that work.
void InstallScriptDialogsModules()
{
    SetDialogsScriptModuleFactory(&fsCreateModule<TcallmethodclassMyDialogs>);
    SetGraphicsScriptModuleFactory(&fsCreateModule<TcallmethodclassGraphics>);
}
