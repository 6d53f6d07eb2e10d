#include "datamodule/Balances.h"

#include "core/DatabaseError.h"
#include "core/ErrorHandler.h"
#include "core/Wait.h"
#include "datamodule/LookupSql.h"
#include "db/znDBUnify.h"

#include <QPair>
#include <QSet>

#include <atomic>
#include <cmath>
#include <memory>
#include <set>
#include <thread>

namespace {
std::atomic<bool> g_retryPending{false};

TRational rationalOf(const TLkRow& Row)
{
    const int64_t d = LkInt64(Row[QStringLiteral("BALANCE_DNMR")]);
    return TRational(LkInt64(Row[QStringLiteral("BALANCE")]), int32_t(d > 0 ? d : 1));
}

Variant dateOrNull(TDateTime Date)
{
    return Date == 0 ? Variant::Null() : Variant::FromDateTime(std::floor(Date));
}

std::unique_ptr<TFbDatabase> attachmentLike(TFbDatabase* DB)
{
    auto own = std::make_unique<TFbDatabase>();
    own->AssignConnectionParams(*DB);
    return own;
}
}  // namespace

TRational GetBalances(TFbDatabase* DB, int64_t RowID, TDateTime Date, TFbTransaction* TR)
{
    const auto rows = LkRows(DB, TR, QStringLiteral("select * from get_balances(:id_in_invoices_rows,:date_required)"),
                             {{QStringLiteral("id_in_invoices_rows"), RowID}, {QStringLiteral("date_required"), dateOrNull(Date)}},
                             1);
    return rows.empty() ? TRational(0) : rationalOf(rows[0]);
}

TRational GetBalances1(TFbDatabase* DB, int64_t GoodsID, int64_t StorageID, TDateTime Date, TFbTransaction* TR)
{
    const auto rows = LkRows(DB, TR, QStringLiteral("select * from get_balances1(:id_goods,:id_storage,:date_required)"),
                             {{QStringLiteral("id_goods"), GoodsID},
                              {QStringLiteral("id_storage"), LkIdOrNull(StorageID)},
                              {QStringLiteral("date_required"), dateOrNull(Date)}},
                             1);
    return rows.empty() ? TRational(0) : rationalOf(rows[0]);
}

namespace {
// One call of the queue procedure: the entries of an incoming document, of
// an outgoing one (with the incoming one given: only those of both) or, with
// neither, the whole queue.
struct TQueueStep {
    Variant in, out;
};

// The calls that apply the request's documents in TR.
std::vector<TQueueStep> queueSteps(TFbDatabase* DB, TFbTransaction& tr, const TSetGoodsBalancesRequest& Request)
{
    std::vector<TQueueStep> steps;
    for (int64_t id : Request.InInvoices)
        steps.push_back({Variant(id), Variant::Null()});
    for (int64_t id : Request.OutInvoices)
        steps.push_back({Variant::Null(), Variant(id)});
    if (steps.empty()) {
        steps.push_back({Variant::Null(), Variant::Null()});
        return steps;
    }
    if (Request.PendingOfTheirBatches) {
        // Entries other documents left in the queue for the same batches
        // (a program killed between its commit and its balances, or a till
        // that found their registers held) are applied with them, so that a
        // batch's balance never stays short of what was committed for it.
        QSet<QPair<int64_t, int64_t>> known;
        for (const TQueueStep& s : steps)
            known.insert({LkInt64(s.in), LkInt64(s.out)});
        const size_t given = steps.size();
        for (size_t i = 0; i < given; ++i) {
            const bool in = !steps[i].in.IsNull();
            const QString sql =
                QStringLiteral("select distinct p.id_in_invoices, p.id_out_invoices from goods_reg_curr q "
                               "join goods_reg_curr p on p.id_in_invoices_rows = q.id_in_invoices_rows "
                               "where q.%1 = :doc and (p.id_in_invoices is not null or p.id_out_invoices is not null)")
                    .arg(in ? QStringLiteral("id_in_invoices") : QStringLiteral("id_out_invoices"));
            for (const TLkRow& r : LkRows(DB, &tr, sql, {{QStringLiteral("doc"), in ? steps[i].in : steps[i].out}})) {
                const int64_t otherIn = LkInt64(r[QStringLiteral("ID_IN_INVOICES")]);
                const int64_t otherOut = LkInt64(r[QStringLiteral("ID_OUT_INVOICES")]);
                if (known.contains({otherIn, otherOut}))
                    continue;
                known.insert({otherIn, otherOut});
                steps.push_back({otherIn != 0 ? Variant(otherIn) : Variant::Null(), otherOut != 0 ? Variant(otherOut) : Variant::Null()});
            }
        }
    }
    return steps;
}

// Runs the steps in TR. False when a stop ended it early.
bool applySteps(TFbDatabase* DB, TFbTransaction& tr, const std::vector<TQueueStep>& Steps, const TSetGoodsBalancesRequest& Request)
{
    for (const auto& s : Steps) {
        if (Request.Wait && Request.Wait->CheckStop())
            return false;
        // The applied entries are only counted: one row comes back.
        LkValue(DB, &tr, QStringLiteral("select count(*) from set_goods_balances(:id_in_invoices, :id_out_invoices, :checkexists)"),
               {{QStringLiteral("id_in_invoices"), s.in},
                {QStringLiteral("id_out_invoices"), s.out},
                {QStringLiteral("checkexists"), Request.CheckExists ? 1 : 0}});
    }
    return true;
}

// Locks the register rows the steps' entries will change, in one order for
// every till: the goods' registers by goods and storage (the storage-less
// one last), then the batches' registers by batch. A till that waits here
// holds nothing a till ahead of it in that order waits for, so two tills on
// the same goods never deadlock; each waits only for the other's commit.
// A row another transaction changed and committed meanwhile is locked again
// on its new version. Throws when a row stays held past the lock time-out.
void lockRegistersInOrder(TFbDatabase* DB, TFbTransaction& TR, const std::vector<TQueueStep>& Steps)
{
    std::set<std::pair<int64_t, int64_t>> goods;  // (goods, storage); storage-less as INT64_MAX: last
    std::set<int64_t> batches;
    for (const TQueueStep& step : Steps) {
        // The entries the queue procedure takes for the step.
        const QString cols = QStringLiteral("select id_goods, id_storage, id_in_invoices_rows from goods_reg_curr where ");
        QString sql;
        TLkParams params;
        if (step.out.IsNull()) {
            sql = cols + QStringLiteral("id_in_invoices = :in");
            params = {{QStringLiteral("in"), step.in}};
        } else if (step.in.IsNull()) {
            sql = cols + QStringLiteral("id_out_invoices = :out");
            params = {{QStringLiteral("out"), step.out}};
        } else {
            sql = cols + QStringLiteral("id_out_invoices = :out and id_in_invoices = :in");
            params = {{QStringLiteral("out"), step.out}, {QStringLiteral("in"), step.in}};
        }
        for (const TLkRow& r : LkRows(DB, &TR, sql, params)) {
            if (const int64_t g = LkInt64(r[QStringLiteral("ID_GOODS")]); g != 0) {
                const int64_t st = LkInt64(r[QStringLiteral("ID_STORAGE")]);
                goods.insert({g, st != 0 ? st : INT64_MAX});
                goods.insert({g, INT64_MAX});
            }
            if (const int64_t b = LkInt64(r[QStringLiteral("ID_IN_INVOICES_ROWS")]); b != 0)
                batches.insert(b);
        }
    }
    const auto lock = [&](const QString& Sql, const TLkParams& Params) {
        for (int attempt = 1;; ++attempt) {
            try {
                LkRows(DB, &TR, Sql, Params);
                return;
            } catch (const EDatabaseError& e) {
                if (e.HasCode(FbCodes::UpdateConflict) && !e.HasCode(335544878 /* isc_lock_timeout */) && attempt < 5)
                    continue;
                throw;
            }
        }
    };
    for (const auto& [g, st] : goods)
        lock(QStringLiteral("select id from goods_registries where id_goods = :g and id_storage is not distinct from :s with lock"),
             {{QStringLiteral("g"), Variant(g)}, {QStringLiteral("s"), st == INT64_MAX ? Variant::Null() : Variant(st)}});
    for (int64_t b : batches)
        lock(QStringLiteral("select id_in_invoices_rows from in_invoices_rows_reg where id_in_invoices_rows = :b with lock"),
             {{QStringLiteral("b"), Variant(b)}});
}
} // namespace

bool SetGoodsBalances(TFbDatabase* DB, const TSetGoodsBalancesRequest& Request)
{
    TFbTransaction own(nullptr, DB);
    own.SetParams(true, false, false);
    TFbTransaction& tr = Request.Transaction ? *Request.Transaction : own;
    try {
        tr.StartTransaction();
        const bool finished = applySteps(DB, tr, queueSteps(DB, tr, Request), Request);
        tr.Commit();
        if (!finished)
            g_retryPending = true;
        return finished;
    } catch (const Exception& e) {
        if (tr.Active()) {
            try {
                tr.Rollback();
            } catch (...) {
            }
        }
        g_retryPending = true;
        if (Request.ShowErrors)
            CreateHintE(e.Message(), QStringLiteral("Ошибка при пересчете остатков"));
        return false;
    }
}

bool ApplyGoodsBalancesInTransaction(TFbDatabase* DB, TFbTransaction* TR, const QList<int64_t>& OutInvoices)
{
    if (OutInvoices.isEmpty())
        return true;
    TSetGoodsBalancesRequest req;
    req.OutInvoices = OutInvoices;
    try {
        const std::vector<TQueueStep> steps = queueSteps(DB, *TR, req);
        lockRegistersInOrder(DB, *TR, steps);
        applySteps(DB, *TR, steps, req);
        int64_t left = 0;
        for (int64_t id : OutInvoices)
            left += LkInt64(LkValue(DB, TR, QStringLiteral("select count(*) from goods_reg_curr where id_out_invoices = :id"),
                                    {{QStringLiteral("id"), Variant(id)}}));
        return left == 0;
    } catch (const Exception&) {
        // The failed statement's changes are undone with it; the
        // transaction goes on and the queue is applied after its commit.
        return false;
    }
}

std::future<bool> SetGoodsBalancesThreaded(TFbDatabase* DB, const QList<int64_t>& InInvoices, bool SuppressHints,
                                           const QList<int64_t>& OutInvoices)
{
    auto own = std::shared_ptr<TFbDatabase>(attachmentLike(DB).release());
    std::packaged_task<bool()> task([own, InInvoices, OutInvoices, SuppressHints] {
        try {
            own->Open();
            TSetGoodsBalancesRequest r;
            r.InInvoices = InInvoices;
            r.OutInvoices = OutInvoices;
            r.ShowErrors = false;
            const bool ok = SetGoodsBalances(own.get(), r);
            if (!ok && !SuppressHints)
                CreateHintE(QStringLiteral("Ошибка при пересчете остатков"), QStringLiteral("Фиксация остатков"));
            own->Close();
            return ok;
        } catch (const Exception& e) {
            g_retryPending = true;
            if (!SuppressHints)
                CreateHintE(e.Message(), QStringLiteral("Фиксация остатков"));
            return false;
        }
    });
    auto result = task.get_future();
    std::thread(std::move(task)).detach();
    return result;
}

TPendingBalancesResult ApplyPendingGoodsBalances(TFbDatabase* DB)
{
    TPendingBalancesResult result;
    std::unique_ptr<TFbDatabase> own = attachmentLike(DB);
    const QString lock = QStringLiteral("GOODS_REG_CURR");
    try {
        own->Open();
        if (!TDBUnify::LockParam(own.get(), lock)) {
            result.Skipped = true;
            own->Close();
            return result;
        }
        try {
            result.Pending = int(LkInt64(LkValue(own.get(), nullptr, QStringLiteral("select count(*) from goods_reg_curr"))));
            if (result.Pending > 0) {
                TSetGoodsBalancesRequest r;
                r.ShowErrors = false;
                result.Done = SetGoodsBalances(own.get(), r);
            } else {
                result.Done = true;
            }
        } catch (...) {
            TDBUnify::UnLockparam(own.get(), lock, false);
            throw;
        }
        TDBUnify::UnLockparam(own.get(), lock, false);
        own->Close();
    } catch (const Exception& e) {
        result.Error = e.Message();
        g_retryPending = true;
        if (own->Connected())
            own->CloseLostConnection();
    }
    return result;
}

std::future<TPendingBalancesResult> ApplyPendingGoodsBalancesThreaded(TFbDatabase* DB)
{
    auto own = std::shared_ptr<TFbDatabase>(attachmentLike(DB).release());
    return std::async(std::launch::async, [own] { return ApplyPendingGoodsBalances(own.get()); });
}

bool GoodsBalancesRetryPending() { return g_retryPending; }
void ClearGoodsBalancesRetryPending() { g_retryPending = false; }

