/*
 * Makes the MDLP client callable from scripts: a module class declares the script functions, and
 * one dispatcher, MdlpCallMethod, carries out calls to them by name. The dispatcher first offers
 * the name to callOutDocs, which handles the document senders and the automatic runs, and then
 * tries the remaining names itself. Arguments are read by position through small helpers, so the
 * indexes in the dispatch code must follow the parameter order in the declarations. A call that
 * needs the database or the client asks for it anew through context, so no connection is kept here
 * between calls.
 */
#include "mdlp/MdlpScripts.h"

#include "datamodule/DataModule.h"
#include "datamodule/MdlpCodes.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpIncomeDocs.h"
#include "mdlp/MdlpJournals.h"
#include "mdlp/MdlpMarksIO.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/MdlpOutDocs.h"
#include "mdlp/MdlpTickets.h"
#include "core/Wait.h"
#include "scripting/ProgramObjects.h"
#include "scripting/Script.h"
#include "scripting/SynapseModule.h"

#include <QIODevice>

namespace {

// Used both for registering the module and in the method-not-found error, so the two show the same
// name.
const QString kModule = QStringLiteral("MDLPUtilsFSUnit");

// The client and the connection the functions work with.
struct TContext {
    // Stays null after context(false), so such callers may use DB alone. Neither pointer is owned
    // by this struct.
    MdlpClient* Client = nullptr;
    TFbDatabase* DB = nullptr;
};
// Looks up the connection and, on request, the client at the moment of the call. It throws EMDLP
// when one of them is absent, so callers may dereference Client after context(true) and pass DB on
// without a null check.
TContext context(bool NeedClient)
{
    TContext c;
    // A missing data module and a data module without a database both end in the exception below.
    if (TDM* dm = DM()) c.DB = dm->GetFibDB();
    if (!c.DB) throw EMDLP(QStringLiteral("Нет подключения к базе данных"));
    if (NeedClient) {
        c.Client = MdlpModuleClient();
        if (!c.Client) throw EMDLP(QStringLiteral("Клиент МДЛП недоступен"));
    }
    return c;
}

// Arguments by position; one left out takes its declared default.
Variant arg(TfsMethodHelper& h, int i) { return i < h.Count() ? h.GetVParam(i) : Variant::Null(); }
// An argument left out and one passed as null look alike in these helpers: both give 0. For
// dateArg that 0 agrees with the OPER_DT = 0 default of the declarations.
int64_t i64Arg(TfsMethodHelper& h, int i) { return arg(h, i).IsEmptyOrNull() ? 0 : arg(h, i).ToInt64(); }
// Default matters where the declared default is true: MDLPOutcome431Auto reads IsInInvoices this
// way, so a call without it behaves as declared.
bool boolArg(TfsMethodHelper& h, int i, bool Default = false) { return arg(h, i).IsEmptyOrNull() ? Default : arg(h, i).ToBool(); }
TDateTime dateArg(TfsMethodHelper& h, int i) { return arg(h, i).IsEmptyOrNull() ? 0 : arg(h, i).ToDouble(); }
int intArg(TfsMethodHelper& h, int i) { return arg(h, i).IsEmptyOrNull() ? 0 : arg(h, i).ToInt(); }
TObject* objectArg(TfsMethodHelper& h, int i) { return i < h.Count() ? h.ParamObject(i) : nullptr; }
// The script's wait window, whose stop the called method watches.
TWaitHandle* waitArg(TfsMethodHelper& h, int i)
{
    // Unless the cast finds a TMyWait the result is null, and the called method then gets no wait
    // window to watch. The raw pointer owns nothing, so it must not be kept after the call.
    auto* w = qobject_cast<TMyWait*>(QObjectOfScript(objectArg(h, i)));
    return w ? w->Handle().get() : nullptr;
}
QIODevice* streamArg(TfsMethodHelper& h, int i)
{
    auto* s = dynamic_cast<IScriptStream*>(objectArg(h, i));
    // The message counts parameters from one: index 2 is reported as parameter 3. A stream object
    // without a device is refused in the same way as an object of another type.
    if (!s || !s->Device()) throw EScriptError(QStringLiteral("Параметр %1 должен быть потоком (TStream)").arg(i + 1));
    return s->Device();
}
void writeStream(QIODevice* d, const QByteArray& Bytes)
{
    // A short write and an error return of -1 both differ from the expected size, so either one
    // raises.
    if (d->write(Bytes) != Bytes.size()) throw EScriptError(QStringLiteral("Не удалось записать в поток: ") + d->errorString());
}
// The counters of an automatic run written back into the script's var
// arguments from First on (CntMiss is left as the script passed it).
void setCounts(TfsMethodHelper& h, int First, const TMdlpRunCounts& C)
{
    // First must be the index of Cnt, with CntTotal and CntErr right behind it: First = 2 fills
    // arguments 2, 3 and 4.
    h.SetVParam(First, Variant(C.CNT));
    h.SetVParam(First + 1, Variant(C.CNTTotal));
    h.SetVParam(First + 2, Variant(C.cntErr));
}

// The functions that send documents or run the automatic senders.
bool callOutDocs(const QString& Name, TfsMethodHelper& h)
{
    // The comparison is exact and in upper case. A name listed here also needs its own branch
    // below: the closing else takes whatever is left, so a name added to the list alone would run
    // Unpack912.
    static const QStringList names = {"MDLPOUTCOME416", "MDLPOUTCOME701IN", "MDLPOUTCOME701OUT", "MDLPOUTCOME252",
                                      "MDLPOUTCOME431", "MDLPOUTCOME415", "MDLPOUTCOME417", "MDLPOUTCOME251",
                                      "MDLPUNPACK912"};
    // The same rule holds for this list: its closing else runs Outcome702Auto for a name without a
    // branch.
    static const QStringList runs = {"MDLPOUTCOME416AUTO", "MDLPOUTCOME431AUTO", "MDLPOUTCOME701OUTAUTO",
                                     "MDLPOUTCOME701INAUTO", "MDLPOUTCOME702AUTO"};
    if (names.contains(Name)) {
        const TContext c = context(true);
        TMdlpOutDocs d(*c.Client, c.DB);
        // Argument 0 is an int64 in all nine declarations; it is called ID in the senders and
        // ID_ORG in MDLPUnpack912.
        const int64_t id = i64Arg(h, 0);
        // The builders' result (the MDLP document id) is dropped.
        if (Name == QLatin1String("MDLPOUTCOME416")) {
            // Collects BadOwnerC, the var parameter at position 6, between CheckOwner at 5 and
            // OPER_DT at 7. It is copied back after the call returns, so if Outcome416 throws, the
            // script's variable keeps its old value.
            int bad = 0;
            d.Outcome416(id, boolArg(h, 1), boolArg(h, 2), boolArg(h, 3), boolArg(h, 4), intArg(h, 5), bad, dateArg(h, 7),
                         waitArg(h, 8));
            h.SetVParam(6, Variant(bad));
        } else if (Name == QLatin1String("MDLPOUTCOME701IN"))
            d.Outcome701In(id, boolArg(h, 1), boolArg(h, 2), boolArg(h, 3), boolArg(h, 4), dateArg(h, 5), waitArg(h, 6));
        else if (Name == QLatin1String("MDLPOUTCOME701OUT"))
            d.Outcome701Out(id, boolArg(h, 1), boolArg(h, 2), boolArg(h, 3), boolArg(h, 4), boolArg(h, 5), dateArg(h, 6),
                            waitArg(h, 7));
        else if (Name == QLatin1String("MDLPOUTCOME252"))
            d.Outcome252(id, h.ParamStr(1), dateArg(h, 2), waitArg(h, 3));
        else if (Name == QLatin1String("MDLPOUTCOME431"))
            d.Outcome431(id, boolArg(h, 1), boolArg(h, 2), boolArg(h, 3), boolArg(h, 4), boolArg(h, 5), dateArg(h, 6),
                         waitArg(h, 7));
        else if (Name == QLatin1String("MDLPOUTCOME415"))
            d.Outcome415(id, boolArg(h, 1), boolArg(h, 2), boolArg(h, 3), boolArg(h, 4), dateArg(h, 5), waitArg(h, 6));
        else if (Name == QLatin1String("MDLPOUTCOME417"))
            d.Outcome417(id, boolArg(h, 1), boolArg(h, 2), boolArg(h, 3), boolArg(h, 4), dateArg(h, 5), waitArg(h, 6));
        else if (Name == QLatin1String("MDLPOUTCOME251"))
            d.Outcome251(id, h.ParamStr(1), dateArg(h, 2), waitArg(h, 3));
        else
            d.Unpack912(id, h.ParamStr(1), boolArg(h, 2), dateArg(h, 3), waitArg(h, 4));
        return true;
    }
    if (runs.contains(Name)) {
        const TContext c = context(true);
        TMdlpAutoRuns r(*c.Client, c.DB);
        TMdlpRunCounts counts;
        const int64_t org = i64Arg(h, 0);
        if (Name == QLatin1String("MDLPOUTCOME416AUTO")) {
            // Counters are written back after a run has returned, so a run that throws leaves the
            // script's variables as they were. Here they follow ID_ORG directly, hence First = 1,
            // and CntMiss at 4 puts WF at 5.
            r.Outcome416Auto(org, counts, waitArg(h, 5));
            setCounts(h, 1, counts);
        } else if (Name == QLatin1String("MDLPOUTCOME431AUTO")) {
            // IsInInvoices stands between CntMiss and WF, which moves WF to 6.
            r.Outcome431Auto(org, counts, boolArg(h, 5, true), waitArg(h, 6));
            setCounts(h, 1, counts);
        } else if (Name == QLatin1String("MDLPOUTCOME701OUTAUTO")) {
            // LoadSGTINSBefore takes position 1, so the counters start at 2, CntMiss is at 5 and
            // WF at 6.
            r.Outcome701OutAuto(org, boolArg(h, 1), counts, waitArg(h, 6));
            setCounts(h, 2, counts);
        } else if (Name == QLatin1String("MDLPOUTCOME701INAUTO")) {
            r.Outcome701InAuto(org, counts, waitArg(h, 5));
            setCounts(h, 1, counts);
        } else {
            // LAST_DT takes position 1, so the counters start at 2. This declaration has no
            // CntMiss, which leaves WF at 5 and not at 6.
            r.Outcome702Auto(org, dateArg(h, 1), counts, waitArg(h, 5));
            setCounts(h, 2, counts);
        }
        return true;
    }
    return false;
}

// Common entry point of the functions the module declares, told apart by Name alone. Results go
// back as the returned Variant or, for var parameters, through SetVParam; a name that matches no
// branch ends in RaiseMethodNotFound.
Variant MdlpCallMethod(TObject*, TfsClassVariable*, const QString& Name, TfsMethodHelper& Caller)
{
    // The names handled there are procedures, so a null is returned for them. False means the name
    // is not one of theirs and the search goes on.
    if (callOutDocs(Name, Caller)) return Variant::Null();
    if (Name == QLatin1String("MDLPGETDOCUMENT") || Name == QLatin1String("MDLPGETDOCUMENT1")) {
        // The trailing 1 marks the form with ResultStream at position 2, which moves the later
        // parameters one place on. WaitForm is therefore argument 2 for MDLPGetDocument and 3 for
        // MDLPGetDocument1, with Timeout right after it.
        const bool toStream = Name.endsWith(u'1');
        // The stream is checked before the document is requested, so a wrong argument fails
        // without a request being made.
        QIODevice* out = toStream ? streamArg(Caller, 2) : nullptr;
        const int w = toStream ? 3 : 2;
        const QByteArray doc = context(true).Client->GetDocument(i64Arg(Caller, 0), Caller.ParamStr(1), waitArg(Caller, w),
                                                                 intArg(Caller, w + 1));
        // The string form decodes the answer as UTF-8, while the stream form writes the bytes
        // unchanged.
        if (!out) return Variant(QString::fromUtf8(doc));
        writeStream(out, doc);
        return Variant::Null();
    }
    if (Name == QLatin1String("MDLPGETTICKET") || Name == QLatin1String("MDLPGETTICKET1")) {
        // Laid out as for the documents, with WaitFor404 added after Timeout: WaitForm, Timeout
        // and WaitFor404 are 2, 3 and 4 in the string form and 3, 4 and 5 in the stream form.
        const bool toStream = Name.endsWith(u'1');
        QIODevice* out = toStream ? streamArg(Caller, 2) : nullptr;
        const int w = toStream ? 3 : 2;
        const QByteArray ticket = context(true).Client->GetTicket(i64Arg(Caller, 0), Caller.ParamStr(1), waitArg(Caller, w),
                                                                  intArg(Caller, w + 1), boolArg(Caller, w + 2));
        if (!out) return Variant(QString::fromUtf8(ticket));
        writeStream(out, ticket);
        return Variant::Null();
    }
    if (Name == QLatin1String("MDLPDECODEMARKMED")) {
        QString gtin, serial, batch, exp;
        // The four var arguments are overwritten even when decoding fails, so a script has to look
        // at the result before it uses them. No context is asked for, so this works without a
        // database connection or a client.
        const bool ok = TMDLPUtils::DecodeMarkMed(Caller.ParamStr(0), gtin, serial, batch, exp);
        Caller.SetVParam(1, Variant(gtin));
        Caller.SetVParam(2, Variant(serial));
        Caller.SetVParam(3, Variant(batch));
        Caller.SetVParam(4, Variant(exp));
        return Variant(ok);
    }
    if (Name == QLatin1String("MDLPEXTRACTSSCC")) return Variant(TMDLPUtils::ExtractSSCC(Caller.ParamStr(0)));
    if (Name == QLatin1String("MDLPEXTRACTSGTIN")) return Variant(TMDLPUtils::ExtractSGTIN(Caller.ParamStr(0)));
    if (Name == QLatin1String("MDLPLOADANDPARSEDOCS")) {
        const TContext c = context(true);
        TMdlpJournals journals(*c.Client, c.DB);
        TMdlpIncomeDocs in(*c.Client, c.DB);
        // Read again on each call, and set before LoadAndParseDocs receives the object.
        in.Settings = MdlpIncomeSettingsFromDB(c.DB);
        TMdlpTickets tickets(c.DB);
        LoadAndParseDocs(journals, in, tickets, nullptr,
                         [](const TMdlpAlert& A) { CreateHint(A.Message, A.Header, -1, QString(), A.Kind); });
        return Variant::Null();
    }
    if (Name == QLatin1String("MDLPOUTCOMEDOCS")) {
        const TContext c = context(true);
        // Kind 0 becomes an information hint, 1 a warning and any other value an error.
        OutcomeDocs(*c.Client, c.DB, nullptr, [](int Kind, const QString& Text) {
            CreateHint(Text, QStringLiteral(" "), -1, QString(), Kind == 0 ? mtInformation : Kind == 1 ? mtWarning : mtError);
        });
        return Variant::Null();
    }
    if (Name == QLatin1String("MDLPLOADINCOMEJOURNAL")) {
        const TContext c = context(true);
        // The loader needs somewhere to put its counters, but the script procedure has no
        // parameters to hand them back, so they are dropped.
        TMdlpJournalCounts counts;
        TMdlpJournals(*c.Client, c.DB).LoadIncomeJournal(0, counts, nullptr);
        return Variant::Null();
    }
    if (Name == QLatin1String("MDLPLOADOUTCOMEJOURNAL")) {
        const TContext c = context(true);
        TMdlpJournalCounts counts;
        // Cash is loaded when the argument equals odtCash; no argument, or any other number, falls
        // back to the declared default odtAllExceptCash.
        const TOutDocType kind = Caller.Count() > 0 && Caller.GetVParam(0).ToInt64() == odtCash ? odtCash : odtAllExceptCash;
        TMdlpJournals(*c.Client, c.DB).LoadOutcomeJournal(0, counts, kind, nullptr);
        return Variant::Null();
    }
    if (Name == QLatin1String("MDLPCHECKREQUESTID")) {
        const TContext c = context(true);
        CheckRequestID(*c.Client, c.DB, nullptr);
        return Variant::Null();
    }
    if (Name == QLatin1String("MDLPCHECKMARKSTATUSSECONDARY")) {
        // Works on the database alone, so a missing client does not prevent it.
        const TContext c = context(false);
        const TSecondaryCheckResult r = CheckMarkStatusSecondary(c.DB, nullptr);
        // The counters go back before a failure is raised, so a script that catches the error
        // still has the numbers reached.
        Caller.SetVParam(0, Variant(r.CheckedCNT));
        Caller.SetVParam(1, Variant(r.ChangedCNT));
        if (r.Failed) throw EMDLP(r.Error);
        return Variant::Null();
    }
    // This call has to leave by an exception: nothing follows it in a function that must return a
    // Variant.
    RaiseMethodNotFound(kModule, QString(), Name);
}

// Declares the module's enum and functions on the script it is created for. Every declaration is
// bound to MdlpCallMethod, so a new function needs both a line here and a branch there; without
// the branch, calling it raises the method-not-found error.
class TMDLPUtilsFSUnit : public TfsRTTIModule {
public:
    explicit TMDLPUtilsFSUnit(TfsScript* s) : TfsRTTIModule(s)
    {
        // Skipped if the script already knows the type. Its value reaches MdlpCallMethod as a
        // number that is compared with the C++ odtCash, so both enums must give that name the same
        // value.
        if (!s->HasType(QStringLiteral("TOutDocType"))) s->AddEnum(QStringLiteral("TOutDocType"), QStringLiteral("odtAllExceptCash,odtCash"));
        const QString cat = QStringLiteral("Orvanta");
        // Both texts are decoded as UTF-8, which the Cyrillic descriptions need, so the literals
        // must be compiled in that encoding.
        const auto add = [&](const char* Decl, const char* Desc) {
            s->AddMethod(QString::fromUtf8(Decl), MdlpCallMethod, cat, QString::fromUtf8(Desc));
        };
        add("function MDLPDecodeMarkMed(MARK :string; var GTIN01 :string; var SERIAL21 :string; var BATCH10 :string; var EXPDATE17 :string) :boolean",
            "Расшифровать марку МДЛП (медикаменты)");
        add("function MDLPExtractSSCC(Mark :string) :string", "Расшифровать марку МДЛП (медикаменты) и вернуть SSCC, если это он");
        add("function MDLPExtractSGTIN(Mark :string) :string", "Расшифровать марку МДЛП (медикаменты) и вернуть SGTIN, если это он");
        add("procedure MDLPLoadAndParseDocs", "Загрузка и обработка всех входящих и исходящих документов известного типа");
        // Positions count from zero in the order written here. A parameter inserted in the middle
        // shifts the later indexes that callOutDocs uses for this function.
        add("procedure MDLPOutcome416(ID :int64; IsInvoiceID :boolean; OnlyIsMarked :boolean; OnlyNew :boolean; OnlyGoodSGTIN :boolean; CheckOwner: Integer; var BadOwnerC: Integer;  OPER_DT :TDateTime = 0; WF :TMyWait = nil)",
            "Послать запрос на обратный акцепт поставщику (схема 416)");
        add("procedure MDLPOutcome701In(ID :int64; IsInvoiceID :boolean; OnlyIsMarked :boolean; OnlyNew :boolean; OnlyGoodSGTIN :boolean; OPER_DT :TDATETIME =0; WF :TMyWait = nil)",
            "Послать подтверждение прямого акцепта поставщику (схема 701)");
        add("procedure MDLPOutcome701Out(ID :int64; IsInvoiceID :boolean; OnlyIsMarked :boolean; OnlyNew :boolean; OnlyGoodSGTIN :boolean; CheckSGTINStatus :boolean; OPER_DT :TDATETIME=0; WF :TMyWait = nil)",
            "Послать подтверждение обратного акцепта (схема 701)");
        // The part in braces is a comment in the script language and takes no position: Reason is
        // 1, OPER_DT 2 and WF 3, as callOutDocs reads them.
        add("procedure MDLPOutcome252(ID :int64; Reason :string; {IsInvoiceID :boolean;} OPER_DT :tdatetime = 0 ; WF :TMyWait = nil)",
            "Послать отказ от приема SGTIN от поставщика (схема 252)");
        // With IsInInvoice added in front, five flags fill positions 1 to 5, the date is 6 and WF
        // is 7.
        add("procedure MDLPOutcome431(ID :int64; IsInInvoice :boolean; IsInvoiceID :boolean; OnlyIsMarked :boolean; OnlyNew :boolean; OnlyGoodSGTIN :boolean; OPER_DT :tdatetime=0; WF :TMyWait = nil)",
            "Послать запрос на переброс внутри предприятия (схема 431)");
        add("procedure MDLPOutcome415(ID :int64; IsInvoiceID :boolean; OnlyIsMarked :boolean; OnlyNew :boolean; OnlyGoodSGTIN :boolean; OPER_DT :tdatetime =0; WF :TMyWait = nil)",
            "Послать запрос прямой акцепт покупателю (схема 415)");
        add("procedure MDLPOutcome417(ID :int64; IsInvoiceID :boolean; OnlyIsMarked :boolean; OnlyNew :boolean; OnlyGoodSGTIN :boolean; OPER_DT :tdatetime =0; WF :TMyWait = nil)",
            "Послать запрос возврат поставщику (схема 417)");
        add("procedure MDLPOutcome416Auto(ID_ORG :int64; var Cnt :integer; var CntTotal :integer; var CntErr :integer; var CntMiss :integer; WF :tMyWait = nil)",
            "Послать автоматические запросы обратной схемы поставщикам (схема 416)");
        // The true default is repeated in callOutDocs as the fallback of boolArg, so the two must
        // be changed together.
        add("procedure MDLPOutcome431Auto(ID_ORG :int64; var Cnt :integer; var CntTotal :integer; var CntErr :integer;  var CntMiss :integer;  IsInInvoices :boolean = true; WF :tMyWait = nil)",
            "Послать автоматические запросы перебросов (схема 431)");
        add("procedure MDLPOutcome701OutAuto(ID_ORG :int64; LoadSGTINSBefore :boolean; var Cnt :integer; var CntTotal :integer; var CntErr :integer; var CntMiss :integer; WF :tMyWait = nil)",
            "Послать автоматические подтверждения (схема 701) запросов обратного акцепта (416)");
        add("procedure MDLPOutcome701InAuto(ID_ORG :int64; var Cnt :integer; var CntTotal :integer; var CntErr :integer; var CntMiss :integer; WF :tMyWait = nil)",
            "Послать автоматические подтверждения (схема 701) запросов прямого акцепта (415)");
        add("procedure MDLPOutcome702Auto(ID_ORG :int64; LAST_DT :tdatetime; var Cnt :integer; var CntTotal :integer; var CntErr :integer; WF :tMyWait = nil)",
            "Послать автоматические запросы (схема 702) поставщикам");
        add("procedure MDLPOutcomeDocs", "Послать новые документы в МДЛП (все типы)");
        add("procedure MDLPOutcome251(ID :int64; Reason :string; OPER_DT :tdatetime = 0; WF :TMyWait = nil)",
            "Послать новые документы в МДЛП (все типы)");
        add("procedure MDLPUnpack912(ID_ORG :int64; SSCC :string; WithoutDB: Boolean; OPER_DT :tdatetime = 0; WF :TMyWait = nil)",
            "Полное расформирование SSCC (912)");
        add("procedure MDLPLoadIncomeJournal", "Обновить журнал входящих документов МДЛП");
        add("procedure MDLPLoadOutcomeJournal(OutDocType :TOutDocType = odtAllExceptCash)", "Обновить журнал исходящих документов МДЛП");
        add("procedure MDLPCheckRequestID", "?");
        add("function MDLPGetDocument(ID_ORG :int64; const DocumentID :string; WaitForm :TMyWait = nil; Timeout :integer = 0) :string",
            "Получить документ из МДЛП");
        add("procedure MDLPGetDocument1(ID_ORG :int64; const DocumentID :string; const ResultStream :TStream; WaitForm :TMyWait = nil; Timeout :integer = 0)",
            "Получить документ из МДЛП");
        add("function MDLPGetTicket(ID_ORG :int64; const DocumentID :string; WaitForm :TMyWait = nil; Timeout :integer = 0; WaitFor404 :boolean = false) :string",
            "Получить тикет документа из МДЛП");
        add("procedure MDLPGetTicket1(ID_ORG :int64; const DocumentID :string; const ResultStream :TStream; WaitForm :TMyWait = nil; Timeout :integer = 0; WaitFor404 :boolean = false)",
            "Получить тикет документа из МДЛП");
        // One var covers both names, so each is written back, at positions 0 and 1.
        add("procedure MDLPCheckMarkStatusSecondary(var CheckedCNT,ChangedCNT: Integer)", "Проверить статусы марок во вторичных приходах");
    }
};

}  // namespace

void RegisterMdlpScriptModule()
{
    // Keeps a second call from adding the module again. The flag is set before the registration,
    // so an attempt that throws is not repeated.
    static bool done = false;
    if (done) return;
    done = true;
    fsRegisterModule<TMDLPUtilsFSUnit>(kModule);
}
