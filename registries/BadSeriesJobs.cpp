/*
 * Builds and starts two background database jobs: a scan of goods cards against the rejected
 * series, written as one server-side block, and a registration run over a given list of series.
 * The starting function creates the thread, gives it its wait form and its parameters or IDs, and
 * starts it last. When the outcome is wanted, a handler set before the start copies it into local
 * variables, and a shared loop keeps the program's events running until that handler has raised
 * its flag.
 */
#include "registries/BadSeriesJobs.h"

#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "registries/RegistryThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace {

// Waits for a started thread, running the program's events (the thread's end
// handler among them) until it has ended.
template <class T>
void WaitForThread(T* th, bool& Ended)
{
    // The loop ends on the flag, not on the end of the thread: the handler that sets it also
    // copies the result, so leaving earlier would return an empty one. The flag is tested before
    // each wait, so the thread object is not touched again once its handler has run. One pass
    // blocks for up to 100 ms and then handles events for up to about 50 ms.
    while (!Ended) {
        th->wait(100);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::yieldCurrentThread();
    }
}

}  // namespace

TScanBSThread::TScanBSThread(bool pFreeOnTerminate, bool pShowWait, bool pShowResultHint) : TDBThread(true, enUIB)
{
    if (pShowWait) {
        SetWaitForm(new TMyWaitOpening(QStringLiteral("Идет сканирование базы на забраковки"), nullptr, nullptr, true));
        FreeWaitForm = true;
    }
    FreeOnTerminate = pFreeOnTerminate;
    SetIsUpdate(true);
    UseQueryAsLog = true;
    ShowReturnStringOnTerminate = pShowResultHint;
}

QString TScanBSThread::ScanSQL(bool ByStorage, bool OnlyPositiveBalances)
{
    QStringList s;
    // The storage reaches the block's body as an input parameter of the block
    // (a body takes no statement parameters of its own).
    s << (ByStorage ? QStringLiteral("execute block (idStorage bigint = :idStorage)") : QStringLiteral("execute block"))
      << QStringLiteral("returns( RESULT_STRING varchar(1000))") << QStringLiteral("as")
      << QStringLiteral("  declare variable ISBADSERIA smallint;") << QStringLiteral("  declare variable ID_BAD_SERIES tid;")
      << QStringLiteral("  declare variable BS_TYPENAME varchar(1000);") << QStringLiteral("  declare variable SAVE_RESULT smallint;")
      << QStringLiteral("  declare variable ID_CARDS TID;") << QStringLiteral("  declare variable ID_CARDS_OLD TID;")
      << QStringLiteral("  declare variable CNT integer;") << QStringLiteral("  declare variable CNT_FND integer;")
      << QStringLiteral("  declare variable CNT_INS integer;") << QStringLiteral("  declare variable CNT_UPD integer;")
      << QStringLiteral("  declare variable CNT_DEL integer;") << QStringLiteral("  declare variable CNT_RETURN integer;")
      << QStringLiteral("begin") << QStringLiteral("  CNT=0;") << QStringLiteral("  CNT_FND=0;") << QStringLiteral("  CNT_INS=0;")
      << QStringLiteral("  CNT_UPD=0;") << QStringLiteral("  CNT_DEL=0;") << QStringLiteral("  ID_CARDS_OLD=NULL;")
      << QStringLiteral("  for select FN.RESULT_ISBADSERIA,FN.RESULT_ID_BAD_SERIES,FN.RESULT_TYPENAME,CARDS.ID")
      << QStringLiteral("  from in_invoices_rows iir");
    // in_invoices is joined only for the storage condition further down, so both lines must be
    // added under the same flag.
    if (ByStorage) s << QStringLiteral("    join in_invoices ii on iir.id_in_invoices = ii.id");
    s << QStringLiteral("    join cards on iir.id_cards=cards.id");
    if (OnlyPositiveBalances) s << QStringLiteral("    join in_invoices_rows_reg bal on bal.id_in_invoices_rows = iir.id");
    // The left join on 1=1 keeps a row even when FIND_IN_BAD_SERIES returns nothing. Its columns
    // are then null and the card still reaches SAVE_CARDS_BS, which an inner join would prevent.
    s << QStringLiteral("    join goods on iir.id_goods=goods.id")
      << QStringLiteral("    left join FIND_IN_BAD_SERIES(iir.id_goods,cards.id_producers,cards.seria,goods.name,cards.barcode,"
                        "cards.gtin) FN on 1=1")
      << QStringLiteral("  where cards.seria is not null and iir.id_cards is not null");
    if (ByStorage) s << QStringLiteral("    and ii.id_storage=:idStorage");
    if (OnlyPositiveBalances) s << QStringLiteral("    and bal.balance>0");
    const QString total = QStringLiteral(
        "RESULT_STRING = 'ВСЕГО: '|| CNT ||' Найдено: '|| CNT_FND ||' Новых: '|| CNT_INS ||' Изменено: '|| CNT_UPD ||' Удалено: '|| "
        "CNT_DEL;");
    // Sorting by card puts the rows of one card together, so comparing with the previous ID
    // handles each card once: rows for cards 5, 5, 7 give CNT=2. "is distinct from" is needed
    // because ID_CARDS_OLD starts as NULL; with <> the comparison would be unknown and no card
    // would be handled. A line is returned for each non-zero save result and at each 1000th card,
    // and the closing suspend gives the totals even when no row was selected.
    s << QStringLiteral("    order by cards.id") << QStringLiteral("    for update")
      << QStringLiteral("    into :ISBADSERIA,:ID_BAD_SERIES,:BS_TYPENAME,:ID_CARDS") << QStringLiteral("  do begin")
      << QStringLiteral("    if(:ID_CARDS is distinct from :ID_CARDS_OLD) then") << QStringLiteral("    begin")
      << QStringLiteral("      ID_CARDS_OLD=ID_CARDS;") << QStringLiteral("      CNT=CNT+1;")
      << QStringLiteral("      if(ID_BAD_SERIES is not null) then CNT_FND=CNT_FND+1;")
      << QStringLiteral("      select result from SAVE_CARDS_BS(:ID_CARDS,:ID_BAD_SERIES,:ISBADSERIA,:BS_TYPENAME) into :SAVE_RESULT;")
      << QStringLiteral("      if(SAVE_RESULT = -1) then CNT_DEL=CNT_DEL+1;")
      << QStringLiteral("      else if( SAVE_RESULT = 1) then CNT_INS=CNT_INS+1;")
      << QStringLiteral("      else if( SAVE_RESULT = 2) then CNT_UPD=CNT_UPD+1;")
      << QStringLiteral("      if (SAVE_RESULT <>0 or mod(CNT,1000)=0) then") << QStringLiteral("      begin")
      << QStringLiteral("         ") + total << QStringLiteral("         suspend;") << QStringLiteral("      end")
      << QStringLiteral("    end") << QStringLiteral("  end") << QStringLiteral("  ") + total << QStringLiteral("  suspend;")
      << QStringLiteral("end");
    return s.join(QLatin1Char('\n'));
}

void TScanBSThread::Execute()
{
    // A missing, null or zero IDStorage means no storage condition. The flag only chooses the
    // shape of the statement; the number itself is bound through the block's input parameter.
    const bool byStorage = GetParam(QStringLiteral("IDStorage")).IsEmptyOrNull()
                               ? false
                               : GetParam(QStringLiteral("IDStorage")).ToInt64() != 0;
    const bool positive = GetParam(QStringLiteral("OnlyPositiveBalances")).IsEmptyOrNull()
                              ? false
                              : GetParam(QStringLiteral("OnlyPositiveBalances")).ToBool();
    // The text depends on the parameters, so it is built here, after they have been set, and must
    // be in place before the base class runs it.
    SQLText = ScanSQL(byStorage, positive);
    // A failed save costs only the debug copy of the statement; the scan goes on.
    if (AppFlagExists(QStringLiteral("DEBUG"))) {
        try {
            SaveSQLToFile(QStringLiteral("TScanBSThread"));
        } catch (const Exception&) {
        }
    }
    TDBThread::Execute();
}

QString ScanBadSeries_full(bool OnlyPositiveBalances, int64_t IDStorage, bool pShowWait, bool pShowResultHint,
                           bool pWaitForFinish)
{
    auto* th = new TScanBSThread(true, pShowWait, pShowResultHint);
    th->SetParam(QStringLiteral("IDStorage"), Variant(IDStorage));
    th->SetParam(QStringLiteral("OnlyPositiveBalances"), Variant(OnlyPositiveBalances));
    if (!pWaitForFinish) {
        // The thread frees itself at its end, so the pointer is not used after this start.
        th->Start();
        return QString();
    }
    bool ended = false;
    QString result;
    auto previous = th->OnTerminate;
    // The result is copied inside the handler because the thread is freed on termination.
    // Capturing locals by reference works only because this function does not return before the
    // flag is set. The handler must be in place before Start, or a quick run could end unnoticed
    // and the loop would not finish.
    th->OnTerminate = [&ended, &result, previous](TDBThread* T) {
        if (previous) previous(T);
        result = T->ReturnStringValue;
        ended = true;
    };
    th->Start();
    WaitForThread(th, ended);
    return result;
}

int StartBadSeriesRegistration(const QList<qint64>& IDs, bool ReReg, bool Wait)
{
    auto* th = new TMyRegistryThread(BadSeriesRegistryStatements(), ReReg);
    auto* wf = new TMyWaitOpening(QStringLiteral("Идет авторегистрация"), nullptr, nullptr, true);
    wf->SetTimerActive(true);
    wf->SetAdvancedText(QStringLiteral("Копирование данных"));
    th->SetWaitForm(wf);
    th->FreeWaitForm = true;
    th->SetIDs(IDs);
    if (!Wait) {
        th->Start();
        // -1 tells the caller that no count is known yet, as distinct from 0 registered.
        return -1;
    }
    bool ended = false;
    int count = -1;
    th->OnTerminate = [&ended, &count](TDBThread* T) {
        count = static_cast<TMyRegistryThread*>(T)->Registered();
        ended = true;
    };
    th->Start();
    WaitForThread(th, ended);
    return count;
}
