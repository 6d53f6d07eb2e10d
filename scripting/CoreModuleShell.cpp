// The general module's category "Shell /Kelmor": command strings and
// programs, processes and modules, system error texts, keys for the
// program's own windows, WMI, the workstation's users and the certificate
// functions. Program starters and command strings write their command line
// (never their output) to the "common" log.
#include "core/LogFile.h"
#include "core/StringList.h"
#include "scripting/CommandRunner.h"
#include "scripting/CoreModules.h"
#include "scripting/CoreModulesTable.h"
#include "scripting/ScriptShellHooks.h"
#include "scripting/SynapseModule.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace {

using H = TfsMethodHelper;

// The code GetLastError gives after a refused library call, with its own text.
constexpr int kLibraryRefused = 0x20000001;

// The one set of hooks that the script functions here read and the setters below change. A local
// static is built on the first call, so code that runs during the start-up of another source file
// already finds it ready.
TScriptShellHooks& shellHooksRef()
{
    static TScriptShellHooks h;
    return h;
}

// Returns a reference to the pointer itself so that SetScriptCertificateSigner can assign through
// it. Null means that no signer is connected.
IScriptCertificateSigner*& signerRef()
{
    static IScriptCertificateSigner* s = nullptr;
    return s;
}

// Callers log before they start anything, so a program that fails or hangs still leaves its line,
// e.g. "FileExecute: a.exe".
void logCommand(const QString& what, const QString& commandLine) { SaveToLog(QString(), what + QStringLiteral(": ") + commandLine); }

// Replaces the list's contents and tells whether there was a list at all. No lines is still a
// success: the list ends up empty and the result is true.
bool fill(TStrings* list, const QStringList& lines)
{
    if (!list) return false;
    // Clear and refill sit inside one update, so whoever watches the list sees one change and not
    // an empty list in between. An early return added here must still reach EndUpdate.
    list->BeginUpdate();
    list->Clear();
    list->AddStrings(lines);
    list->EndUpdate();
    return true;
}

// The running processes from /proc: the program's path when FullPath and
// readable, else the short name the system keeps for it.
QStringList processes(bool fullPath)
{
    QStringList out;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool ok;
        // /proc also holds directories that are no processes. "1234" converts and is kept, "sys"
        // leaves ok false and is skipped.
        pid.toLongLong(&ok);
        if (!ok) continue;
        const QString dir = QStringLiteral("/proc/") + pid;
        if (fullPath) {
            // exe is a link to the program's file. It cannot be read for every process, and kernel
            // threads have no target, so an empty answer falls through to the short name and the
            // process is not lost from the list.
            const QString exe = QFileInfo(dir + QStringLiteral("/exe")).symLinkTarget();
            if (!exe.isEmpty()) {
                out << exe;
                continue;
            }
        }
        // comm ends with a line feed, which trimmed() removes below. The system keeps at most 15
        // characters for an ordinary process, so longer names appear cut.
        QFile comm(dir + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly)) continue;  // ended meanwhile
        out << QString::fromLocal8Bit(comm.readAll()).trimmed();
    }
    return out;
}

// The files mapped into a process (its modules), each once, in address
// order; with HandlesOnly the address each starts at.
bool coreModuleShellModules(qint64 pid, bool handlesOnly, QStringList& out)
{
    // A pid of zero or below stands for the program itself.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid <= 0 ? qint64(getpid()) : pid));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    QSet<QString> seen;
    // The text ends with a line feed, so split gives one last empty piece; it has too few fields
    // and is skipped below.
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // The fields are address range, rights, offset, device, inode and path, with a run of
        // spaces before the path. simplified() folds the run so that the path begins in field 5.
        const QList<QByteArray> f = line.simplified().split(' ');
        // Anonymous memory has no sixth field, and areas such as [heap] have one without a leading
        // slash; neither is a file.
        if (f.size() < 6 || !f[5].startsWith('/')) continue;
        // Cut from the untouched line, since a path with spaces is spread over several fields of
        // f. The fields before the path contain no slash, so the first slash is where it starts.
        const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
        // A file is usually mapped in several pieces. They come by rising address, so the first
        // one seen carries the lowest address and the later ones are dropped.
        if (seen.contains(path)) continue;
        seen.insert(path);
        // The start is read as hexadecimal and written in decimal: "1000-2000" gives "4096".
        out << (handlesOnly ? QString::number(f[0].split('-').value(0).toULongLong(nullptr, 16)) : path);
    }
    return true;
}

// The library code is answered first because strerror knows only the system's own errno values.
// SysErrorMessage and GetSysErrorMessage both end here.
QString sysErrorMessage(qint64 code)
{
    if (code == kLibraryRefused) return QStringLiteral("Загрузка библиотек из скриптов не поддерживается");
    return QString::fromLocal8Bit(std::strerror(int(code)));
}

// Libraries are never loaded from scripts: no address reaches a script.
Variant refuseLibrary(const Variant& failure)
{
    // GetLastError reads errno, so a script that asks right after the refusal gets this code and,
    // through SysErrorMessage, its text. Any later call that sets errno replaces it. The failure
    // value is the caller's: 0 for a handle or an address, false for FreeLibrary.
    errno = kLibraryRefused;
    return failure;
}

// Turns the arguments of the five certificate functions into one request and hands it to the
// signer. Four of them share one parameter order, beginning with data and thumbprint;
// GetCertificate has neither data nor Detached, so its indexes differ.
QString coreModuleShellSign(H& h, TScriptSignRequest::Operation op)
{
    TScriptSignRequest r;
    r.Op = op;
    // For Certificate DeleteEol is argument 1, the store flag 2 and the OID 3. For the others
    // DeleteEol is 2, Detached 3, the store flag 4 and the OID 5.
    const int flags = op == TScriptSignRequest::Certificate ? 1 : 2;  // where DeleteEol stands
    if (op == TScriptSignRequest::Certificate) {
        r.ThumbPrint = CoreStr(h, 0);
    } else {
        r.ThumbPrint = CoreStr(h, 1);
        if (op == TScriptSignRequest::SignStream) {
            auto* st = dynamic_cast<IScriptStream*>(CoreArg(h, 0).ToObject());
            if (st && st->Device()) {
                QIODevice* d = st->Device();
                // The stream is taken whole from its start, wherever the script left the position,
                // and the position is put back afterwards so that the script can go on reading or
                // writing where it was.
                const qint64 pos = d->pos();
                d->seek(0);
                r.Data = d->readAll();
                d->seek(pos);
            }
        } else if (op == TScriptSignRequest::SignBase64) {
            // Decoded here, so the signer receives the raw bytes. Base64 uses ASCII characters
            // only, so toLatin1 loses nothing of a valid text.
            r.Data = QByteArray::fromBase64(CoreStr(h, 0).toLatin1());
        } else {
            // SignString and Decrypt both come here. For Decrypt the Base64 text is passed on as
            // it stands, not decoded as for SignBase64.
            r.Data = CoreStr(h, 0).toUtf8();
        }
    }
    // The defaults repeat those in the script declarations; change both together.
    r.DeleteEol = CoreBool(h, flags, true);
    if (op == TScriptSignRequest::Certificate) {
        r.CanUseLocalMachineStore = CoreBool(h, flags + 1, false);
        r.OID = CoreStr(h, flags + 2);
    } else {
        r.Detached = CoreBool(h, flags + 1, false);
        r.CanUseLocalMachineStore = CoreBool(h, flags + 2, false);
        r.OID = CoreStr(h, flags + 3);
    }
    // Looked up at each call, so a signer may be connected after the script was built. Without one
    // the script gets an exception, not an empty signature.
    IScriptCertificateSigner* s = signerRef();
    if (!s) throw Exception(QStringLiteral("Подпись недоступна: модуль подписи не подключён"));
    return s->Execute(r);
}

// Shared body of FileExecute and FileExecuteWait. Wait chooses the name in the log, the hook and
// the answer given when that hook is not set: 1 when waiting, else 31.
unsigned execute(H& h, bool wait)
{
    const QString commandLine = CoreStr(h, 0);
    logCommand(wait ? QStringLiteral("FileExecuteWait") : QStringLiteral("FileExecute"), commandLine);
    auto& hook = wait ? shellHooksRef().FileExecuteWait : shellHooksRef().FileExecute;
    return hook ? hook(commandLine, CoreArg(h, 1).ToInt()) : (wait ? 1u : 31u);
}

// Shared body of ShellExecEx and ShellExecAndWait. False comes back both when no hook is set and
// when the hook itself reports false.
bool shellExec(H& h, bool wait)
{
    const QString file = CoreStr(h, 0), params = CoreStr(h, 1);
    // File and parameters are joined for the log only; the hook gets them apart.
    logCommand(wait ? QStringLiteral("ShellExecAndWait") : QStringLiteral("ShellExecEx"), params.isEmpty() ? file : file + u' ' + params);
    // Only ShellExecAndWait declares a Directory, as its fifth parameter.
    const QString dir = wait ? CoreStr(h, 4) : QString();
    // An empty directory is replaced by the folder of the file. For a bare name such as "a.exe"
    // absolutePath() gives the program's current directory.
    return shellHooksRef().ShellExec && shellHooksRef().ShellExec(file, params, dir.isEmpty() ? QFileInfo(file).absolutePath() : dir, wait);
}

// One WMI query; there is no WMI here, so it fails as the library does.
Variant wmi(H& h, bool withErrInfo)
{
    // ResStr is emptied so that the script does not go on with an old value. ErrInfo is written
    // only for ICSWmiGetOneQ, as MagWmiGetOneQ has no fourth parameter.
    h.SetVParam(2, Variant(QString()));
    if (withErrInfo) h.SetVParam(3, Variant(QStringLiteral("WMI недоступен")));
    return Variant(-1);
}

// Pairs script declarations with the lambdas that serve them. Lambdas read arguments by position,
// so a changed declaration needs its indexes and defaults changed too. The table is built on first
// use and then shared by the scripts it is registered on.
const TCoreScriptTable& ShellTable()
{
    static const TCoreScriptTable table(QStringLiteral("Tcallmethodclass"), QStringLiteral("Shell /Kelmor"), {
        {"function DoCommandLine(const CommandLine :string; const CommandType :integer = 0; const FreeOnTerminate :boolean = true):string",
         "Выполнить командную строку: батник, любую командную строку, открытие файла внешним редактором (Commandtype =1); Скрипт "
         "ActiveScript (2); скрипт (3); процедуру в скрипте или просто процедуру, используя знак-указатель на процедуру '?'; печатную "
         "форму (4); тип 0 или -1 - определение автоматически.",
         [](H& h) -> Variant {
             const QString commandLine = CoreStr(h, 0);
             logCommand(QStringLiteral("DoCommandLine"), commandLine);
             // A CommandType left out counts as 0, which by the description means that the kind of
             // command is detected.
             return RunCommand(commandLine, h.Count() > 1 ? CoreArg(h, 1).ToInt() : 0, CoreBool(h, 2, true));
         }},
        {"function GetLocalComputerName: string", "Вернуть локальное имя компьютера", [](H&) -> Variant { return QSysInfo::machineHostName(); }},
        {"function GetLocalUserName: string", "Вернуть локальное имя пользователя",
         [](H&) -> Variant {
             // The effective user decides, that is, the one whose rights the program runs with. If
             // the user database has no entry for it, the USER variable is used, which may be
             // empty.
             const passwd* pw = getpwuid(geteuid());
             return pw ? QString::fromLocal8Bit(pw->pw_name) : qEnvironmentVariable("USER");
         }},
        {"function GetEnvironmentVariable(const Name: string): string", "Вернуть значение переменной среды"},
        {"function RunningProcessesList(const List: TStrings; FullPath: Boolean = True): Boolean", "Вернуть список активных процессов",
         [](H& h) -> Variant { return fill(CoreListArg(h, 0), processes(CoreBool(h, 1, true))); }},
        {"function LoadedModulesList(const List: TStrings; ProcessID: DWORD; HandlesOnly: Boolean = False): Boolean",
         "Вернуть список активных модулей",
         [](H& h) -> Variant {
             QStringList out;
             TStrings* list = CoreListArg(h, 0);
             // The order matters: a missing list is refused before /proc is read, and the list is
             // filled only after the modules could be read, so a failure leaves its old contents
             // in place.
             return list && coreModuleShellModules(CoreArg(h, 1).ToInt64(), CoreBool(h, 2, false), out) && fill(list, out);
         }},
        {"function GetTasksList(const List: TStrings): Boolean", "Вернуть список активных модулей",
         [](H& h) -> Variant { return fill(CoreListArg(h, 0), shellHooksRef().Tasks ? shellHooksRef().Tasks() : QStringList()); }},
        {"function LoadLibrary(ModuleName: PChar): longword", "Загрузить DLL-библиотеку", [](H&) -> Variant { return refuseLibrary(Variant(int64_t(0))); }},
        {"function FreeLibrary(Module: LongWord): LongBool", "Выгрузить DLL-библиотеку", [](H&) -> Variant { return refuseLibrary(Variant(false)); }},
        {"function GetProcAddress(Module: LongWord; Proc: PChar): Pointer", "Получить адрес процедуры в DLL-модуле",
         [](H&) -> Variant { return refuseLibrary(Variant(int64_t(0))); }},
        {"function CertificateEncryptString(const Value: string; const ThumbPrint: string; DeleteEol: Boolean = True; Detached: Boolean = False; "
         "CanUseLocalMachineStore: Boolean = False; OID: string = ''): string",
         "Подписать строку движком подписания согласно настроек программы", [](H& h) -> Variant { return coreModuleShellSign(h, TScriptSignRequest::SignString); }},
        {"function CertificateEncryptStringBase64(const ValueBase64: string; const ThumbPrint: string; DeleteEol: Boolean = True; Detached: Boolean = "
         "False; CanUseLocalMachineStore: Boolean = False; OID: string = ''): string",
         "Подписать строку, завернутую в Base64, движком подписания согласно настроек программы",
         [](H& h) -> Variant { return coreModuleShellSign(h, TScriptSignRequest::SignBase64); }},
        {"function CertificateEncryptStream(const Stream: TStream; const ThumbPrint: string; DeleteEol: Boolean = True; Detached: Boolean = False; "
         "CanUseLocalMachineStore: Boolean = False; OID: string = ''): string",
         "Подписать данные в триме движком подписания согласно настроек программы", [](H& h) -> Variant { return coreModuleShellSign(h, TScriptSignRequest::SignStream); }},
        {"function CertificateDecryptData(const EncryptedBase64: string; const ThumbPrint: string; DeleteEol: Boolean = True; Detached: Boolean = "
         "False; CanUseLocalMachineStore: Boolean = False; OID: string = ''): string",
         "Декодировать строку движком подписания согласно настроек программы", [](H& h) -> Variant { return coreModuleShellSign(h, TScriptSignRequest::Decrypt); }},
        {"function GetCertificate(const ThumbPrint: string; DeleteEol: Boolean = True; CanUseLocalMachineStore: Boolean = False; OID: string = ''): "
         "string",
         "Получить сертификат по его отпечатку (в Base64)", [](H& h) -> Variant { return coreModuleShellSign(h, TScriptSignRequest::Certificate); }},
    });
    return table;
}

// Kept as a table of its own because FileExecute and FileExecuteWait name the type TExecState,
// which must be known to the script before they are declared.
const TCoreScriptTable& StartersTable()
{
    static const TCoreScriptTable table(QStringLiteral("Tcallmethodclass"), QStringLiteral("Shell /Kelmor"), {
        {"function FileExecute(const CommandLine :string; InitialState :TExecState): cardinal", "Запустить процесс",
         [](H& h) -> Variant { return Variant(int64_t(execute(h, false))); }},
        {"function ShellExecEx(const FileName: string; const Parameters: string = ''; const Verb: string = '';  CmdShow: Integer = 1 {SW_SHOWNORMAL}): "
         "Boolean",
         "Запустить процесс (JclShell-версия)", [](H& h) -> Variant { return shellExec(h, false); }},
        {"function FileExecuteWait(const CommandLine :string; InitialState :TExecState): cardinal", "Запустить процесс и дождаться окончания его выполнения",
         [](H& h) -> Variant { return Variant(int64_t(execute(h, true))); }},
        {"function ShellExecAndWait(const FileName: string; const Parameters: string = ''; const Verb: string = ''; CmdShow: Integer = 1 "
         "{SW_SHOWNORMAL}; const Directory: string = ''): Boolean",
         "Запустить процесс и дождаться окончания его выполнения (JclShell-версия)", [](H& h) -> Variant { return shellExec(h, true); }},
        {"function SysErrorMessage(ErrCode :cardinal) :string", "Вернёт тест ошибки с кодом ErrCode (системная SysUtils.SysErrorMessage)",
         [](H& h) -> Variant { return sysErrorMessage(CoreArg(h, 0).ToInt64()); }},
        {"function GetSysErrorMessage(ErrCode :cardinal) :string",
         "Вернёт тест ошибки с кодом ErrCode (расширенная версия системной SysUtils.SysErrorMessage)",
         [](H& h) -> Variant { return sysErrorMessage(CoreArg(h, 0).ToInt64()); }},
        {"function GetLastError :cardinal", "Вернёт системный код ошибки. Текст смотреть с помощью SysErrorMessage или GetSysErrorMessage.",
         [](H&) -> Variant { return Variant(int64_t(uint32_t(errno))); }},
        {"function SendKeys(SendKeysString : string; Wait : Boolean) : Boolean", "Эмуляция набора нескольких клавиш. Поддерживаются виртуальные клавиши",
         [](H& h) -> Variant { return shellHooksRef().SendKeys && shellHooksRef().SendKeys(CoreStr(h, 0), CoreArg(h, 1).ToBool()); }},
    });
    return table;
}

// SendKey names the type TKeyState, so this table may be registered only after that enum.
const TCoreScriptTable& KeysTable()
{
    static const TCoreScriptTable table(QStringLiteral("Tcallmethodclass"), QStringLiteral("Shell /Kelmor"), {
        {"procedure SendKey(Vk :Integer; ScanCode :Integer; KeyState: TKeyState)", "Эмуляция нажатия клавиши",
         [](H& h) -> Variant {
             // Both codes are cut to 16 bits, so 65601 becomes 65. The state is compared with 1,
             // the place of ksUp, so the hook's last argument is true for a release and false for
             // a press.
             if (shellHooksRef().SendKey) shellHooksRef().SendKey(int(uint16_t(CoreArg(h, 0).ToInt())), int(uint16_t(CoreArg(h, 1).ToInt())), CoreArg(h, 2).ToInt() == 1);
             return Variant();
         }},
        {"function AppActivate(WindowName : string) : boolean", "Активировать окно с указанным именем",
         [](H& h) -> Variant { return shellHooksRef().AppActivate && shellHooksRef().AppActivate(CoreStr(h, 0)); }},
        {"function MagWmiGetOneQ(const Arg, Prop: string ; var ResStr: string): integer",
         "Синоним ICSWmiGetOneQ, не без параметра ErrInfo, для совместимости со старыми скриптами", [](H& h) -> Variant { return wmi(h, false); }},
        {"function ICSWmiGetOneQ(const Arg, Prop: string ; var ResStr: string; var ErrInfo: string): integer",
         "Вернуть данные из WMI согласно запросу Arg в переменную ResStr. Возвращает значение >0 при успешном запросе, -1 при ошибке.",
         [](H& h) -> Variant { return wmi(h, true); }},
        {"procedure GetLocalUserList(List: TStrings)", "Вернуть список локальных имен пользователей в системе",
         [](H& h) -> Variant {
             TStrings* list = CoreListArg(h, 0);
             QStringList users;
             if (shellHooksRef().LocalUserList) shellHooksRef().LocalUserList(users);
             // Names are added behind what the list already holds; unlike fill, this does not
             // clear it first.
             if (list) list->AddStrings(users);
             return Variant();
         }},
    });
    return table;
}

}  // namespace

// Replaces the whole set, so a hook missing from the new one is switched off. Hooks are looked up
// at each call, so scripts already built follow the change.
void SetScriptShellHooks(const TScriptShellHooks& hooks) { shellHooksRef() = hooks; }
// Gives the live set, not a copy, so a caller can change one hook and keep the others.
TScriptShellHooks& ScriptShellHooks() { return shellHooksRef(); }
// The pointer is only borrowed: nothing here deletes the signer, so its owner must set null before
// destroying it.
void SetScriptCertificateSigner(IScriptCertificateSigner* signer) { signerRef() = signer; }
IScriptCertificateSigner* ScriptCertificateSigner() { return signerRef(); }

// Registers the three tables and, between them, the enums their declarations name. A type has to
// stand before the table that uses it, so the order of these steps is not free.
void RegisterGeneralShellFunctions(TfsScript* s)
{
    ShellTable().RegisterOn(s);
    // HasType keeps a type from being added twice when another module has already declared it on
    // this script.
    if (!s->HasType(QStringLiteral("TJvValidateEditDisplayFormat")))
        s->AddEnum(QStringLiteral("TJvValidateEditDisplayFormat"),
                   QStringLiteral("jvedfAlphabetic, jvedfAlphaNumeric, jvedfBinary,jvedfCheckChars, jvedfCurrency, jvedfCustom, jvedfFloat, "
                                  "jvedfFloatGeneral, jvedfHex, jvedfInteger,jvedfNonCheckChars, jvedfNone, jvedfOctal, jvedfPercent, "
                                  "jvedfScientific, jvedfYear, jvedfDecimal"));
    if (!s->HasType(QStringLiteral("TJvImageKind")))
        s->AddEnum(QStringLiteral("TJvImageKind"), QStringLiteral("ikCustom, ikDefault, ikDropDown, ikEllipsis"));
    // Needed by the two FileExecute declarations in the next table.
    if (!s->HasType(QStringLiteral("TExecState")))
        s->AddEnum(QStringLiteral("TExecState"), QStringLiteral("esNormal, esMinimized, esMaximized, esHidden"));
    StartersTable().RegisterOn(s);
    // Needed by SendKey in the next table.
    if (!s->HasType(QStringLiteral("TKeyState"))) s->AddEnum(QStringLiteral("TKeyState"), QStringLiteral("ksDown, ksUp"));
    KeysTable().RegisterOn(s);
}
