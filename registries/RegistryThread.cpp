/*
 * Runs one register's registration procedure over a list of IDs in a background thread. The caller
 * hands the IDs over before Start; Execute walks them, adds up the counts and leaves the closing
 * text, which AlertText joins with the total. AfterTerminate shows the alert and releases the
 * thread's own ID list.
 */
#include "registries/RegistryThread.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Timing.h"
#include "db/FbClient.h"

TRegistryStatements BadSeriesRegistryStatements()
{
    return {QStringLiteral("delete from bad_series_reg where id_bad_series = :id"),
            QStringLiteral("select result_count from register_bad_series(:id,")};
}

TMyRegistryThread::TMyRegistryThread(const TRegistryStatements& pStatements, bool pReReg)
    : TDBThread(true, enFibPlus), ReReg(pReReg), Statements(pStatements)
{
}

TMyRegistryThread::~TMyRegistryThread() = default;

void TMyRegistryThread::SetIDs(const QList<qint64>& IDs)
{
    auto cds = std::make_unique<TClientDataSet>();
    cds->FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
    cds->LogChanges = false;
    cds->CreateDataSet();
    for (qint64 id : IDs) cds->AppendRecord({Variant(int64_t(id))});
    // ReturnData is pointed at the new dataset before the move, which frees a list set earlier;
    // the other order would leave it pointing at freed memory.
    SetReturnData(cds.get());
    m_ownIDs = std::move(cds);
}

QString TMyRegistryThread::RegisterSQL() const
{
    return Statements.Register + (ReReg ? QStringLiteral("0)") : QStringLiteral("1)"));
}

QString TMyRegistryThread::AlertText() const
{
    return m_finalText + QStringLiteral("\rЗарегистрировано позиций: ") + QString::number(m_registered);
}

void TMyRegistryThread::Execute()
{
    TDataSet* ids = ReturnData();
    if (!ids) throw Exception(QStringLiteral("Не указан набор данных для анализа"));
    StartTickCount = int64_t(GetTickCount64());
    SetIsUpdate(true);
    m_registered = 0;
    m_lastID = 0;
    m_finalText.clear();
    // A stop requested this early ends the run before a connection is opened.
    if (CheckProgressStopping()) {
        m_finalText = QStringLiteral("Операция остановлена");
        return;
    }
    ConnectDB();
    SetWaitProgressMax(ids->RecordCount());
    SetWaitStatus(QStringLiteral("Регистрация"));
    TFbQuery del(nullptr, Transaction());
    del.SetSQL(Statements.Delete);
    TFbQuery reg(nullptr, Transaction());
    reg.SetSQL(RegisterSQL());
    // Commits first, so a stop keeps the finished rows. The time is cut to whole seconds: 2999 ms
    // shows as 2.
    auto finish = [&] {
        if (Transaction()->Active()) Transaction()->Commit();
        if (Terminated() || CheckProgressStopping())
            m_finalText = QStringLiteral("Операция остановлена");
        else
            m_finalText = QStringLiteral("Операция перерегистрации по открытому списку завершена за ") +
                          QString::number((int64_t(GetTickCount64()) - StartTickCount) / 1000) + QStringLiteral("с.");
    };
    try {
        StartTransaction();
        del.Prepare();
        reg.Prepare();
        ids->First();
        int row = 0;
        while (!ids->Eof()) {
            ++row;
            StartTransaction();
            const qint64 id = ids->FieldByName(QStringLiteral("ID"))->AsLargeInt();
            // Noted before the statements run, so that a failure is logged with the row that
            // caused it.
            m_lastID = id;
            if (ReReg) {
                del.SetParam(0, Variant(int64_t(id)));
                del.ExecQuery();
            }
            reg.SetParam(0, Variant(int64_t(id)));
            reg.ExecQuery();
            const int count = reg.Eof() ? 0 : reg.FieldValue(0).ToInt();
            reg.Close();
            SetWaitProgress(row);
            m_registered += count;
            if (count > 0) SetWaitStatus(QStringLiteral("Зарегистрировано: ") + QString::number(m_registered));
            // Asked only after the row is done, so a stop cannot fall between deleting a row's old
            // links and registering it again.
            if (CheckProgressStopping()) break;
            ids->Next();
        }
    } catch (...) {
        // What was registered before the failing row stays; the log names
        // the row where it stopped.
        try {
            // An error while committing is swallowed here, so that the one rethrown below is the
            // original failure.
            finish();
        } catch (...) {
        }
        const QString where = QStringLiteral("Регистрация прервана на записи ID=") + QString::number(m_lastID) +
                              QStringLiteral(", зарегистрировано позиций: ") + QString::number(m_registered);
        Log.append(where);
        SaveToLog(QStringLiteral("registries"), where);
        throw;
    }
    finish();
}

void TMyRegistryThread::AfterTerminate()
{
    TDBThread::AfterTerminate();
    // The text stays empty when Execute failed before reaching the rows, for example without a
    // dataset; no alert is shown then.
    if (!m_finalText.isEmpty())
        CreateHint(AlertText(), AlertCaption(), AlertSeconds(), QString(), mtCustom);
    // ReturnData is cleared only if it is the thread's own list, and before that list is freed; a
    // caller's dataset stays set.
    if (m_ownIDs && ReturnData() == m_ownIDs.get()) SetReturnData(nullptr);
    m_ownIDs.reset();
}
