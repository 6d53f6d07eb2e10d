// The modules "CommonUtils /Kelmor" (serial port settings, pause, bounds of
// variant arrays, the exception being handled, abort, freeing) and
// "Internet /Kelmor" (download of a URL into a file and the dial-up
// connections).
#include "core/AnsiCodec.h"
#include "core/DialUp.h"
#include "core/HttpClient.h"
#include "core/SerialPort.h"
#include "core/StringList.h"
#include "scripting/CoreModules.h"
#include "scripting/CoreModulesTable.h"
#include "scripting/ScriptImpl.h"
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

using H = TfsMethodHelper;

ORV_DECLARE_EXCEPTION(EVariantInvalidArgError, EVariantError, "Invalid argument")

// A variant array, or the engine's invalid-argument error.
const Variant& arrayArg(H& h)
{
    const Variant& v = CoreArg(h, 0);
    // Checked before either bound is asked for, so High and Low of a plain value stop the script
    // instead of returning a number.
    if (!v.IsArray()) throw EVariantInvalidArgError(QStringLiteral("Invalid argument"));
    return v;
}

const TCoreScriptTable& UtilsTable()
{
    // Built on the first call and then shared by every module instance, so a handler must keep no
    // state of its own: the lambdas capture nothing and reach the running script and its arguments
    // only through H. An entry may also consist of just a declaration and a description, as Sleep
    // does.
    static const TCoreScriptTable table(QStringLiteral("TcallmethodclassUtils"), QStringLiteral("CommonUtils /Kelmor"), {
        {"procedure SetCommState(ID :Integer; BaudRate :DWORD; ByteSize :Byte; Parity :Byte; StopBits :byte)", "Установить параметры порта.",
         [](H& h) -> Variant {
             // BaudRate is declared as an unsigned 32-bit value, so it is read as 64 bits and cut
             // to its low 32 before the cast to int. 115200 passes unchanged, while 4294967295
             // arrives as -1.
             SetCommPortState(CoreArg(h, 0).ToInt(), int(uint32_t(CoreArg(h, 1).ToInt64())), CoreArg(h, 2).ToInt(), CoreArg(h, 3).ToInt(),
                              CoreArg(h, 4).ToInt());
             return Variant();
         }},
        {"procedure Sleep(milliseconds: Cardinal)", "Задержка в миллисекундах"},
        {"function High(X :Variant) :integer", "Возвращает High", [](H& h) -> Variant { return Variant(arrayArg(h).HighBound()); }},
        {"function Low(X :Variant) :integer", "Возвращает Low", [](H& h) -> Variant { return Variant(arrayArg(h).LowBound()); }},
        {"function ExceptMessage :string", "Текст ошибки"},
        {"function ExceptObject :Exception", "Вернуть объект-ошибку",
         [](H& h) -> Variant {
             TfsScriptImpl* s = h.Script()->Impl();
             // With no exception recorded the script gets a nil object, which it can test for.
             if (s->lastExceptionClass.isEmpty()) return Variant::FromObject(nullptr);
             // The object is made anew from the recorded class name and message, so two calls
             // return two distinct objects with the same text.
             auto* e = new TScriptException(s->lastExceptionClass, s->lastExceptionMsg);
             // The script takes the object over before a variant refers to it; this handler keeps
             // no pointer and deletes nothing.
             h.Script()->AdoptObject(e);
             return Variant::FromObject(e);
         }},
        {"procedure RaiseAbort(Msg :string)", "Вызвать EAbort (доп-но указываем текст MSG)",
         [](H& h) -> Variant { throw EAbort(CoreStr(h, 0)); }},
        {"procedure FreeAndNil(var Obj: TObject)", "Освободить и обнулить объект"},
    });
    return table;
}

// 0 when the file holds the URL's body; else the HTTP status or the
// transfer library's code (23, a write error, when the file cannot be made).
int downloadToFile(const QString& url, const QString& fileName)
{
    TznHTTPSend http;
    http.ShowWaitForm = false;
    // A failed request must not return 0, which means success: the transfer code comes first, then
    // the HTTP status, and 1 when both are zero.
    if (!http.HTTPMethod(QStringLiteral("GET"), url)) return http.CurlCode ? http.CurlCode : (http.ResultCode ? http.ResultCode : 1);
    // Only 200 to 299 count as success. A 404 returns 404 before the destination is touched, so an
    // error page is never saved as the file.
    if (http.ResultCode < 200 || http.ResultCode >= 300) return http.ResultCode;
    // QSaveFile writes to a temporary file and replaces the destination only on commit, so a
    // failure part-way leaves an existing file as it was.
    QSaveFile f(fileName);
    // The order matters: open, write, then commit only if the whole body was accepted. A short
    // write returns 23 with no commit, and the destructor drops the temporary data.
    if (!f.open(QIODevice::WriteOnly) || f.write(http.Document) != http.Document.size() || !f.commit()) return 23;
    return 0;
}

const TCoreScriptTable& InternetTable()
{
    // RasGetConnection's code is widened through uint32_t, so a value with the top bit set reaches
    // the script as a positive number, not a negative one. DeleteUrlCacheEntry answers false for
    // every URL.
    static const TCoreScriptTable table(QStringLiteral("TcallmethodclassInternet"), QStringLiteral("Internet /Kelmor"), {
        {"function URLDownloadToFileSimple( URL: string; DestinationFile: String): integer", "Сохранить URL в файл.",
         [](H& h) -> Variant { return Variant(downloadToFile(CoreStr(h, 0), CoreStr(h, 1))); }},
        {"function RASCONNECTED: Boolean", "Проверяем, есть ли коннект", [](H&) -> Variant { return Variant(RASCONNECTED()); }},
        {"procedure RASDisconnect", "Отключить все коннекты",
         [](H&) -> Variant {
             RASDisconnect();
             return Variant();
         }},
        {"procedure RASRefreshPhonebook(Phonebook: tstrings)", "Получить список коннектов",
         [](H& h) -> Variant {
             RASRefreshPhonebook(CoreListArg(h, 0));
             return Variant();
         }},
        {"function HangUp(Connection: integer): Boolean", "Разорвать коннект с кодом Connection",
         [](H& h) -> Variant { return Variant(HangUp(CoreArg(h, 0).ToInt())); }},
        {"function ShellRasDial(Const EntryName: String; hwndOwner:integer): Boolean", "Приконнектиться",
         [](H& h) -> Variant { return Variant(ShellRasDial(StringToAnsi(CoreStr(h, 0)), qintptr(CoreArg(h, 1).ToInt64()))); }},
        {"procedure RASConnect(Const EntryName: String; hwndOwner:integer)", "Приконнектиться",
         [](H& h) -> Variant {
             // The window handle goes through 64 bits, so it is not cut to 32 on the way to
             // qintptr.
             RASConnect(StringToAnsi(CoreStr(h, 0)), qintptr(CoreArg(h, 1).ToInt64()));
             return Variant();
         }},
        {"function RasGetConnection(ConStr: String): integer", "Получить код соединения",
         [](H& h) -> Variant { return Variant(int64_t(uint32_t(RasGetConnection(CoreStr(h, 0))))); }},
        {"function DeleteUrlCacheEntry(UrlName: string): BOOL", "Удаляет файл, связанный с именем источника, из кэша, если файл существует",
         [](H&) -> Variant { return Variant(false); }},
    });
    return table;
}

class TcallmethodclassUtils : public TfsRTTIModule {
public:
    // Constructing the module is what publishes its functions: the shared table is registered on
    // this one script.
    explicit TcallmethodclassUtils(TfsScript* s) : TfsRTTIModule(s) { UtilsTable().RegisterOn(s); }
};

class TcallmethodclassInternet : public TfsRTTIModule {
public:
    explicit TcallmethodclassInternet(TfsScript* s) : TfsRTTIModule(s) { InternetTable().RegisterOn(s); }
};

}  // namespace

// The class is local to this file, so other code creates the module here. Its functions are
// already registered when the pointer comes back.
TfsRTTIModule* CreateUtilsScriptModule(TfsScript* s) { return new TcallmethodclassUtils(s); }
TfsRTTIModule* CreateInternetScriptModule(TfsScript* s) { return new TcallmethodclassInternet(s); }
