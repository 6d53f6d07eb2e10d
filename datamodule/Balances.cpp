#include "datamodule/Balances.h"

#include "core/ErrorHandler.h"
#include "core/Wait.h"
#include "datamodule/LookupSql.h"

#include <atomic>
#include <cmath>
#include <memory>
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

bool SetGoodsBalances(TFbDatabase* DB, const TSetGoodsBalancesRequest& Request)
{
    struct Step {
        Variant in, out;
    };
    std::vector<Step> steps;
    for (int64_t id : Request.InInvoices)
        steps.push_back({Variant(id), Variant::Null()});
    for (int64_t id : Request.OutInvoices)
        steps.push_back({Variant::Null(), Variant(id)});
    if (steps.empty())
        steps.push_back({Variant::Null(), Variant::Null()});
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(true, false, false);
    try {
        tr.StartTransaction();
        for (const auto& s : steps) {
            if (Request.Wait && Request.Wait->CheckStop()) {
                tr.Commit();
                g_retryPending = true;
                return false;
            }
            LkRows(DB, &tr, QStringLiteral("select * from set_goods_balances(:id_in_invoices, :id_out_invoices, :checkexists)"),
                   {{QStringLiteral("id_in_invoices"), s.in},
                    {QStringLiteral("id_out_invoices"), s.out},
                    {QStringLiteral("checkexists"), Request.CheckExists ? 1 : 0}});
        }
        tr.Commit();
        return true;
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

bool GoodsBalancesRetryPending() { return g_retryPending; }
void ClearGoodsBalancesRetryPending() { g_retryPending = false; }

