/*
 * Starts the automatic registration of price rows as a database thread, from C++ or from a script.
 * The start function builds the thread, binds the statement's parameters and hands over the
 * identifier list; the script procedure is a thin wrapper around it. On the worker, the list is
 * stored first under a tag, and then the base class runs the statement, which finds the list by
 * that tag. Everything must be set before the thread starts, since afterwards it owns and frees
 * itself.
 */
#include "exchange/PriceRowsRegistration.h"

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "db/DBThread.h"
#include "db/TempIds.h"
#include "scripting/Script.h"
#include "scripting/ScriptImpl.h"
#include "settings/Rights.h"

#include <memory>
#include <vector>

namespace {

const char* const kCaption = "Регистрация строк в прайс-листах";

// The thread of one registration: a given identifier list is written to
// TEMP_IDS in the thread's own transaction whatever its length (the
// procedure reads it by its tag), before the statement runs.
class TAutoRegisterPriceRowsThread : public TDBThread {
public:
    TAutoRegisterPriceRowsThread() : TDBThread(true, enUIB) {}
    // Filled before the start and read only by the worker afterwards, so it needs no lock.
    std::vector<int64_t> IDs;

protected:
    void Execute() override
    {
        if (!IDs.empty()) {
            SetWaitStatus(QStringLiteral("Заполнение массива кодов справочников"));
            // Storing the list needs a live transaction, so the connection and the transaction are
            // opened here, ahead of the base class. Without a list this is left to the base.
            ConnectDB();
            StartTransaction();
            PutTempIDs(Transaction(), AutoRegisterPriceRowsListName(), IDs);
        }
        // Must come last: the statement can see the list only once it has been written.
        TDBThread::Execute();
    }
};

Variant ScriptCall(TObject*, TfsClassVariable*, const QString& Name, TfsMethodHelper& h)
{
    if (Name.compare(QLatin1String("StartAutoRegisterPriceRows"), Qt::CaseInsensitive) == 0) {
        // A missing, null or empty argument becomes 0, which the start function takes as "no
        // limit".
        auto arg = [&h](int i) { return h.Count() > i && !h.GetVParam(i).IsEmptyOrNull() ? h.GetVParam(i).ToInt64() : 0; };
        // The script's order differs from the C++ one. A call with (12, 7, 1) gives header 12,
        // supplier 7 and RegisterTotal true; the list is empty and the step is fixed at 50.
        StartAutoRegisterPriceRows(arg(2) != 0, {}, 50, arg(1), arg(0));
    }
    return Variant::Null();
}

class TPriceRowsRegistrationModule : public TfsRTTIModule {
public:
    explicit TPriceRowsRegistrationModule(TfsScript* s) : TfsRTTIModule(s)
    {
        s->AddMethod(
            QStringLiteral("procedure StartAutoRegisterPriceRows(ID_HEADER :int64=0;ID_ORG :int64=0;Register_Total :smallint=0)"),
            ScriptCall, QStringLiteral("Orvanta"),
            QStringLiteral("Функция выполняет автоматическую регистрацию стрк в прайс-листах"));
    }
};

}  // namespace

QString AutoRegisterPriceRowsSQL()
{
    // The parameter names must match the SetParam calls below.
    return QStringLiteral(
        "select result from auto_register_codes_in_prices1(:ID_HEADER,:ID_ORG,:REGISTER_TOTAL,:IDLISTNAME,:STEP) for update");
}

QString AutoRegisterPriceRowsListName() { return QStringLiteral("AUTOREGPRICESROWS"); }

TDBThread* StartAutoRegisterPriceRows(bool RegisterTotal, const QList<qint64>& IDList, int Step, int64_t ID_ORG,
                                      int64_t ID_HEADER)
{
    // Owns the thread until it has started, so an exception during the setup frees it.
    std::unique_ptr<TAutoRegisterPriceRowsThread> th;
    try {
        th = std::make_unique<TAutoRegisterPriceRowsThread>();
        th->SetWaitForm(new TMyWaitOpening(QStringLiteral("Идет регистрация строк в прайс-листах"), nullptr, nullptr, true,
                                           false, wpDefault, true, true));
        th->FreeWaitForm = true;
        th->AddSQL(AutoRegisterPriceRowsSQL());
        // 0 is bound as null, and so is the supplier below.
        th->SetParam(QStringLiteral("ID_HEADER"), ID_HEADER ? Variant(ID_HEADER) : Variant::Null());
        th->SetParam(QStringLiteral("ID_ORG"), ID_ORG ? Variant(ID_ORG) : Variant::Null());
        th->SetParam(QStringLiteral("REGISTER_TOTAL"), Variant(RegisterTotal ? 1 : 0));
        // The tag is passed only along with a list; null tells the procedure that there is none.
        th->SetParam(QStringLiteral("IDLISTNAME"),
                     IDList.isEmpty() ? Variant::Null() : Variant(AutoRegisterPriceRowsListName()));
        th->SetParam(QStringLiteral("STEP"), Variant(Step));
        th->IDs.assign(IDList.begin(), IDList.end());
        th->UseQueryAsLog = true;
        th->SetIsUpdate(true);
        // Counts returned lines, not price rows: with a step of 50, 50 lines stand for about 2500
        // rows.
        th->UpdateStep = 50;
        th->DisconnectAfterExecute = true;
        th->ShowReturnStringOnTerminate = true;
        th->ReturnCaptionOnTerminate = QString::fromUtf8(kCaption);
        th->FreeOnTerminate = true;
        // A failed or stopped run has its own alert; no empty result after it.
        th->OnTerminate = [](TDBThread* T) {
            T->ShowReturnStringOnTerminate = T->ExceptionMessage().isEmpty() && !T->ReturnStringValue.isEmpty();
        };
        th->Start();
        // The running thread frees itself, so the unique_ptr must let go without deleting it.
        return th.release();
    } catch (const std::exception& e) {
        // The wait window goes with the thread (FreeWaitForm).
        th.reset();
        CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Ошибка при регистрации строк в прайс-листах"));
        return nullptr;
    }
}

void RegisterPriceRowsRegistration()
{
    RegisterAccessRight({QStringLiteral("PRICESIN"), QStringLiteral("Прайс-листы поставщиков"),
                         QStringLiteral("Доступ к прайс-листам поставщиков"), true, true, -100});
    RegisterAccessRight({QStringLiteral("PRICESIN:AUTOREGISTERPRICESIN"), QStringLiteral("Сводный прайс-лист"),
                         QStringLiteral("Доступ к меню авторегистрации прайс-листов поставщиков"), true, true, -100});
    fsRegisterModule<TPriceRowsRegistrationModule>(QStringLiteral("TPriceRowsRegistrationModule"));
}
