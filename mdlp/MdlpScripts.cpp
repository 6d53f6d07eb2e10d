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
#include "scripting/Script.h"

namespace {

const QString kModule = QStringLiteral("MDLPUtilsFSUnit");

// The client and the connection the functions work with.
struct TContext {
    MdlpClient* Client = nullptr;
    TFbDatabase* DB = nullptr;
};
TContext context(bool NeedClient)
{
    TContext c;
    if (TDM* dm = DM()) c.DB = dm->GetFibDB();
    if (!c.DB) throw EMDLP(QStringLiteral("Нет подключения к базе данных"));
    if (NeedClient) {
        c.Client = MdlpModuleClient();
        if (!c.Client) throw EMDLP(QStringLiteral("Клиент МДЛП недоступен"));
    }
    return c;
}

Variant MdlpCallMethod(TObject*, TfsClassVariable*, const QString& Name, TfsMethodHelper& Caller)
{
    if (Name == QLatin1String("MDLPDECODEMARKMED")) {
        QString gtin, serial, batch, exp;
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
        in.Settings = MdlpIncomeSettingsFromDB(c.DB);
        TMdlpTickets tickets(c.DB);
        LoadAndParseDocs(journals, in, tickets, nullptr,
                         [](const TMdlpAlert& A) { CreateHint(A.Message, A.Header, -1, QString(), A.Kind); });
        return Variant::Null();
    }
    if (Name == QLatin1String("MDLPOUTCOMEDOCS")) {
        const TContext c = context(true);
        OutcomeDocs(*c.Client, c.DB, nullptr, [](int Kind, const QString& Text) {
            CreateHint(Text, QStringLiteral(" "), -1, QString(), Kind == 0 ? mtInformation : Kind == 1 ? mtWarning : mtError);
        });
        return Variant::Null();
    }
    if (Name == QLatin1String("MDLPLOADINCOMEJOURNAL")) {
        const TContext c = context(true);
        TMdlpJournalCounts counts;
        TMdlpJournals(*c.Client, c.DB).LoadIncomeJournal(0, counts, nullptr);
        return Variant::Null();
    }
    if (Name == QLatin1String("MDLPLOADOUTCOMEJOURNAL")) {
        const TContext c = context(true);
        TMdlpJournalCounts counts;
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
        const TContext c = context(false);
        const TSecondaryCheckResult r = CheckMarkStatusSecondary(c.DB, nullptr);
        Caller.SetVParam(0, Variant(r.CheckedCNT));
        Caller.SetVParam(1, Variant(r.ChangedCNT));
        if (r.Failed) throw EMDLP(r.Error);
        return Variant::Null();
    }
    RaiseMethodNotFound(kModule, QString(), Name);
}

class TMDLPUtilsFSUnit : public TfsRTTIModule {
public:
    explicit TMDLPUtilsFSUnit(TfsScript* s) : TfsRTTIModule(s)
    {
        if (!s->HasType(QStringLiteral("TOutDocType"))) s->AddEnum(QStringLiteral("TOutDocType"), QStringLiteral("odtAllExceptCash,odtCash"));
        const QString cat = QStringLiteral("Orvanta");
        const auto add = [&](const char* Decl, const char* Desc) {
            s->AddMethod(QString::fromUtf8(Decl), MdlpCallMethod, cat, QString::fromUtf8(Desc));
        };
        add("function MDLPDecodeMarkMed(MARK :string; var GTIN01 :string; var SERIAL21 :string; var BATCH10 :string; var EXPDATE17 :string) :boolean",
            "Расшифровать марку МДЛП (медикаменты)");
        add("function MDLPExtractSSCC(Mark :string) :string", "Расшифровать марку МДЛП (медикаменты) и вернуть SSCC, если это он");
        add("function MDLPExtractSGTIN(Mark :string) :string", "Расшифровать марку МДЛП (медикаменты) и вернуть SGTIN, если это он");
        add("procedure MDLPLoadAndParseDocs", "Загрузка и обработка всех входящих и исходящих документов известного типа");
        add("procedure MDLPOutcomeDocs", "Послать новые документы в МДЛП (все типы)");
        add("procedure MDLPLoadIncomeJournal", "Обновить журнал входящих документов МДЛП");
        add("procedure MDLPLoadOutcomeJournal(OutDocType :TOutDocType = odtAllExceptCash)", "Обновить журнал исходящих документов МДЛП");
        add("procedure MDLPCheckRequestID", "?");
        add("procedure MDLPCheckMarkStatusSecondary(var CheckedCNT,ChangedCNT: Integer)", "Проверить статусы марок во вторичных приходах");
    }
};

}  // namespace

const QStringList& MdlpScriptWaitDeclarations()
{
    static const QStringList l = {
        "procedure MDLPOutcome416(ID :int64; IsInvoiceID :boolean; OnlyIsMarked :boolean; OnlyNew :boolean; OnlyGoodSGTIN :boolean; "
        "CheckOwner: Integer; var BadOwnerC: Integer;  OPER_DT :TDateTime = 0; WF :TMyWait = nil)",
        "procedure MDLPOutcome701In(ID :int64; IsInvoiceID :boolean; OnlyIsMarked :boolean; OnlyNew :boolean; OnlyGoodSGTIN :boolean; "
        "OPER_DT :TDATETIME =0; WF :TMyWait = nil)",
        "procedure MDLPOutcome701Out(ID :int64; IsInvoiceID :boolean; OnlyIsMarked :boolean; OnlyNew :boolean; OnlyGoodSGTIN :boolean; "
        "CheckSGTINStatus :boolean; OPER_DT :TDATETIME=0; WF :TMyWait = nil)",
        "procedure MDLPOutcome252(ID :int64; Reason :string; {IsInvoiceID :boolean;} OPER_DT :tdatetime = 0 ; WF :TMyWait = nil)",
        "procedure MDLPOutcome431(ID :int64; IsInInvoice :boolean; IsInvoiceID :boolean; OnlyIsMarked :boolean; OnlyNew :boolean; "
        "OnlyGoodSGTIN :boolean; OPER_DT :tdatetime=0; WF :TMyWait = nil)",
        "procedure MDLPOutcome415(ID :int64; IsInvoiceID :boolean; OnlyIsMarked :boolean; OnlyNew :boolean; OnlyGoodSGTIN :boolean; "
        "OPER_DT :tdatetime =0; WF :TMyWait = nil)",
        "procedure MDLPOutcome417(ID :int64; IsInvoiceID :boolean; OnlyIsMarked :boolean; OnlyNew :boolean; OnlyGoodSGTIN :boolean; "
        "OPER_DT :tdatetime =0; WF :TMyWait = nil)",
        "procedure MDLPOutcome416Auto(ID_ORG :int64; var Cnt :integer; var CntTotal :integer; var CntErr :integer; var CntMiss :integer; "
        "WF :tMyWait = nil)",
        "procedure MDLPOutcome431Auto(ID_ORG :int64; var Cnt :integer; var CntTotal :integer; var CntErr :integer;  var CntMiss :integer;  "
        "IsInInvoices :boolean = true; WF :tMyWait = nil)",
        "procedure MDLPOutcome701OutAuto(ID_ORG :int64; LoadSGTINSBefore :boolean; var Cnt :integer; var CntTotal :integer; var CntErr "
        ":integer; var CntMiss :integer; WF :tMyWait = nil)",
        "procedure MDLPOutcome701InAuto(ID_ORG :int64; var Cnt :integer; var CntTotal :integer; var CntErr :integer; var CntMiss :integer; "
        "WF :tMyWait = nil)",
        "procedure MDLPOutcome702Auto(ID_ORG :int64; LAST_DT :tdatetime; var Cnt :integer; var CntTotal :integer; var CntErr :integer; "
        "WF :tMyWait = nil)",
        "procedure MDLPOutcome251(ID :int64; Reason :string; OPER_DT :tdatetime = 0; WF :TMyWait = nil)",
        "procedure MDLPUnpack912(ID_ORG :int64; SSCC :string; WithoutDB: Boolean; OPER_DT :tdatetime = 0; WF :TMyWait = nil)",
        "function MDLPGetDocument(ID_ORG :int64; const DocumentID :string; WaitForm :TMyWait = nil; Timeout :integer = 0) :string",
        "procedure MDLPGetDocument1(ID_ORG :int64; const DocumentID :string; const ResultStream :TStream; WaitForm :TMyWait = nil; "
        "Timeout :integer = 0)",
        "function MDLPGetTicket(ID_ORG :int64; const DocumentID :string; WaitForm :TMyWait = nil; Timeout :integer = 0; WaitFor404 "
        ":boolean = false) :string",
        "procedure MDLPGetTicket1(ID_ORG :int64; const DocumentID :string; const ResultStream :TStream; WaitForm :TMyWait = nil; "
        "Timeout :integer = 0; WaitFor404 :boolean = false)"};
    return l;
}

void RegisterMdlpScriptModule()
{
    static bool done = false;
    if (done) return;
    done = true;
    fsRegisterModule<TMDLPUtilsFSUnit>(kModule);
}
