/*
 * Runs bulk changes of goods and their group markups straight against the database. Data comes in
 * through a helper that loads a whole select into memory in a short read transaction, so no cursor
 * stays open while rows are written. The two long passes then push their statements through a
 * small batching writer, which opens its transaction at the first statement and must be finished
 * explicitly to keep the tail of the work. Copying a markup row is different: it uses one plain
 * transaction and is all or nothing. In the loops the progress callback is asked before a row is
 * handled, and a true answer ends the run there.
 */
#include "refbooks/GoodsGroupTools.h"

#include "db/FbClient.h"

#include <QElapsedTimer>
#include <map>
#include <cmath>
#include <memory>
#include <vector>

namespace {
// An empty callback counts as "go on", so callers may pass none.
bool Stop(const TGroupToolProgress& P, const QString& Text, int Pos, int Max) { return P && P(Text, Pos, Max); }

// Rounds to the nearest whole number, with ties going to the even one in the default rounding
// mode: 12.5 becomes 12 and 13.5 becomes 14. The zero test comes after rounding, so 0.4 is stored
// as null too.
Variant WholeOrNull(double Percent) {
    const double r = std::nearbyint(Percent);
    return r == 0 ? Variant::Null() : Variant(int64_t(r));
}

// Reads every row of a select into memory (its own read transaction).
std::vector<std::vector<Variant>> ReadAll(TFbDatabase* DB, const QString& SQL, const QList<QPair<QString, Variant>>& Params,
                                          const TReadPrepare& Prepare) {
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(false, false, true);
    tr.StartTransaction();
    std::vector<std::vector<Variant>> rows;
    try {
        // Runs inside the same transaction and before the select, so the select sees the rows that
        // Prepare saves.
        if (Prepare) Prepare(&tr);
        TFbQuery q(nullptr, &tr);
        q.SetSQL(SQL);
        for (const auto& p : Params) q.SetParamByName(p.first, p.second);
        for (q.ExecQuery(); !q.Eof(); q.Next()) rows.push_back(q.RowValues());
        q.Close();
        tr.Commit();
    } catch (...) {
        // The commit itself may have failed, so the state is tested before rolling back; the
        // original error then goes on to the caller.
        if (tr.Active()) tr.Rollback();
        throw;
    }
    return rows;
}

// A write transaction whose changes are committed as the work goes: every
// few hundred statements or a quarter of a second, at the end, at a stop, and
// before an error goes on (a failed statement leaves the ones before it in
// the transaction, so they are kept). Committing each row on its own costs a
// disk flush per row.
class TCommitEach {
public:
    // Only the parameters are set here. The transaction starts with the first Exec, so a pass that
    // finds nothing to change opens none.
    explicit TCommitEach(TFbDatabase* DB) : m_tr(nullptr, DB) { m_tr.SetParams(true, false, true); }
    // Undoes whatever Finish or a periodic commit has not yet stored. Normal ends and stops
    // therefore have to call Finish first.
    ~TCommitEach() {
        if (m_tr.Active()) m_tr.Rollback();
    }
    void Exec(const QString& SQL, const QList<Variant>& Values) {
        if (!m_tr.Active()) {
            m_tr.StartTransaction();
            m_since.start();
        }
        // One query is kept per statement text and reused with new values, so a text that repeats
        // over thousands of rows is set up once. Callers keep values out of the text for this
        // reason.
        auto& q = m_queries[SQL];
        if (!q) {
            q = std::make_unique<TFbQuery>(nullptr, &m_tr);
            q->SetSQL(SQL);
        }
        try {
            // Values are bound by position, so their order has to follow the question marks in the
            // text.
            for (int i = 0; i < Values.size(); ++i) q->SetParam(i, Values[i]);
            q->ExecQuery();
        } catch (...) {
            Finish();
            throw;
        }
        // The clock is looked at only after a statement. With slow statements, say 40 in 250 ms,
        // the commit comes at the 40th; with fast ones it comes at the 500th.
        if (++m_pending >= 500 || m_since.elapsed() >= 250) {
            // A retaining commit stores the changes but leaves the transaction open, so the cached
            // queries go on without a new start.
            m_tr.CommitRetaining();
            m_pending = 0;
            m_since.restart();
        }
    }
    // Does nothing to an inactive transaction, so a second call is harmless. A later Exec starts a
    // new transaction.
    void Finish() {
        if (m_tr.Active()) m_tr.Commit();
        m_pending = 0;
    }

private:
    TFbTransaction m_tr;
    // Declared after the transaction and so destroyed before it: the queries point to m_tr and
    // must not outlive it.
    std::map<QString, std::unique_ptr<TFbQuery>> m_queries;
    int m_pending = 0;
    QElapsedTimer m_since;
};
}  // namespace

int DuplicateGoodsGroupsAttrib(TFbDatabase* DB, const TGoodsGroupsAttribRow& Row, const QList<int64_t>& Storages,
                               const TGroupToolProgress& Progress) {
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(true, false, true);
    tr.StartTransaction();
    int written = 0;
    try {
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral(
            "update or insert into goods_groups_attribs (id_goods_groups,id_storage,price_percent,price_percent1,"
            "price_percent_discount,price_percent_discount1,max_price)  values (:id_goods_groups,:id_storage,"
            ":price_percent,:price_percent1,:price_percent_discount,:price_percent_discount1,:max_price)  "
            "matching(id_goods_groups,id_storage,max_price)"));
        // The band is part of the matching key, so it is brought to four decimals before the
        // lookup; 150.12346 becomes 150.1235 and finds the row stored with that value.
        const double band = std::round(Row.MaxPrice * 10000.0) / 10000.0;
        int n = 0;
        for (int64_t storage : Storages) {
            // The position counts the source storage as well, so progress agrees with the size of
            // the list.
            if (Stop(Progress, QString(), n++, int(Storages.size()))) {
                tr.Rollback();
                return -1;
            }
            // Skips the source row itself, including the case where both are 0, the common row.
            if (storage == Row.IDStorage) continue;
            q.SetParamByName(QStringLiteral("id_goods_groups"), Variant(Row.IDGoodsGroups));
            // The common row is stored with a null storage. Firebird's matching clause treats two
            // nulls as equal, so that row is replaced and not added a second time.
            q.SetParamByName(QStringLiteral("id_storage"), storage == 0 ? Variant::Null() : Variant(storage));
            q.SetParamByName(QStringLiteral("price_percent"), WholeOrNull(Row.PricePercent));
            q.SetParamByName(QStringLiteral("price_percent1"), WholeOrNull(Row.PricePercent1));
            q.SetParamByName(QStringLiteral("price_percent_discount"), WholeOrNull(Row.PricePercentDiscount));
            q.SetParamByName(QStringLiteral("price_percent_discount1"), WholeOrNull(Row.PricePercentDiscount1));
            q.SetParamByName(QStringLiteral("max_price"), Variant(band));
            q.ExecQuery();
            ++written;
        }
        tr.Commit();
    } catch (...) {
        if (tr.Active()) tr.Rollback();
        throw;
    }
    return written;
}

TCheckPercentsResult CheckGoodsPercentsFromGroups(TFbDatabase* DB, const TGroupToolProgress& Progress) {
    TCheckPercentsResult result;
    // The two passes differ only in their texts and in the counter they raise, so they are
    // described as data. Both selects must return the goods id first and the new value second.
    struct Stage {
        QString Text, Read, Update;
        int* Count;
    };
    const Stage stages[] = {
        {QStringLiteral("Ставки НДС"),
         QStringLiteral("select g.id as id_goods,gg.nds from goods g  join goods_groups_ref ggr on g.id = ggr.id_goods "
                        " join goods_groups gg on gg.id = ggr.id_goods_groups  where gg.NDS is not null and g.nds <> "
                        "gg.nds order by g.id"),
         QStringLiteral("update goods set nds = ? where id = ?"), &result.NdsChanged},
        {QStringLiteral("Максимальные проценты наценок"),
         QStringLiteral("select g.id as id_goods,gg.max_percent from goods g  join goods_groups_ref ggr on g.id = "
                        "ggr.id_goods  join goods_groups gg on gg.id = ggr.id_goods_groups  where gg.max_percent is "
                        "not null and g.maxpercent <> gg.max_percent order by g.id"),
         QStringLiteral("update goods set maxpercent = ? where id = ?"), &result.MaxPercentChanged},
    };
    for (const Stage& s : stages) {
        // Read inside the loop, so the second pass starts its select after the updates of the
        // first have been committed.
        const auto rows = ReadAll(DB, s.Read, {}, nullptr);
        TCommitEach w(DB);
        // Holds the id handled last. It starts at 0, so a row with id 0 would be passed over as a
        // repeat.
        int64_t previous = 0;
        int pos = 0;
        for (const auto& r : rows) {
            if (Stop(Progress, s.Text, pos++, int(rows.size()))) {
                w.Finish();
                result.Stopped = true;
                return result;
            }
            const int64_t goods = r[0].ToInt64();
            // Relies on the select being ordered by goods id, which puts the rows of one item side
            // by side: ids 5, 5, 7 give two updates, for 5 and 7.
            if (goods == previous) continue;  // the first group of the goods decides
            previous = goods;
            // The new value goes first and the id second, as in the update text; fractions are
            // rounded to a whole number.
            w.Exec(s.Update, {Variant(int64_t(std::nearbyint(r[1].ToDouble()))), Variant(goods)});
            ++*s.Count;
        }
        w.Finish();
    }
    return result;
}

TGoodsAttrResult ApplyGoodsAttrChange(TFbDatabase* DB, const QString& Condition, const TReadPrepare& PrepareRead,
                                      const QList<int64_t>& Storages, const TGoodsAttrChange& Change,
                                      const TGroupToolProgress& Progress) {
    TGoodsAttrResult result;
    // A blank condition selects nothing, so a missing filter cannot turn into a change of all
    // goods.
    const QString cond = Condition.trimmed().isEmpty() ? QStringLiteral("1=0") : Condition;
    TCommitEach w(DB);
    if (!Change.Nds.IsEmptyOrNull()) {
        const int64_t nds = Change.Nds.ToInt64();
        const auto rows = ReadAll(DB, QStringLiteral("select g.id,g.nds from goods g where ") + cond, {}, PrepareRead);
        result.Found += int(rows.size());
        int pos = 0;
        for (const auto& r : rows) {
            if (Stop(Progress, QStringLiteral("Изменение НДС"), pos++, int(rows.size()))) {
                w.Finish();
                result.Stopped = true;
                return result;
            }
            // Goods that already have the rate are left alone and not counted as changed; a null
            // rate counts as different.
            if (!r[1].IsNull() && r[1].ToInt64() == nds) continue;
            w.Exec(QStringLiteral(" update goods set nds=? where id = ?"), {Variant(nds), r[0]});
            ++result.Changed;
        }
    }
    const bool attrs = Change.IsRequired >= 0 || !Change.MinQuantity.IsEmptyOrNull() || !Change.MinLot.IsEmptyOrNull() ||
                       !Change.MinLotStart.IsEmptyOrNull();
    // Storage 0 stands for the common data here and is turned into null before it reaches the
    // database.
    const QList<int64_t> storages = Storages.isEmpty() ? QList<int64_t>{0} : Storages;
    for (int64_t storage : attrs ? storages : QList<int64_t>{}) {
        QString name = QStringLiteral("Все склады");
        if (storage != 0) {
            // The name serves only as the progress text.
            const auto n = ReadAll(DB, QStringLiteral("select name from orgs where id = :id"), {{QStringLiteral("id"), Variant(storage)}}, nullptr);
            if (!n.empty()) name = n[0][0].ToString();
        }
        const Variant st = storage == 0 ? Variant::Null() : Variant(storage);
        // The left join keeps goods without an attribute row, and their id1 is then null. Adding 0
        // to id_storage makes it an expression, which keeps the index on that column out of the
        // plan.
        const auto rows = ReadAll(
            DB,
            QStringLiteral("select g.id, ga.id as id1, ga.isrequired, ga.min_quantity, ga.min_lot, ga.min_lot_start "
                           "from goods g left join goods_attributes ga on ga.id_goods = g.id and ga.id_storage + 0 is "
                           "not distinct from :id_storage where ") +
                cond,
            {{QStringLiteral("id_storage"), st}}, PrepareRead);
        result.Found += int(rows.size());
        int pos = 0;
        for (const auto& r : rows) {
            if (Stop(Progress, name, pos++, int(rows.size()))) {
                w.Finish();
                result.Stopped = true;
                return result;
            }
            const bool exists = !r[1].IsNull();
            QStringList cols;
            QList<Variant> values;
            // A null counts as different from any number, so asking for 0 writes 0 over a null.
            auto differs = [&](const Variant& current, int64_t value) { return current.IsNull() || current.ToInt64() != value; };
            if (Change.IsRequired >= 0 && differs(r[2], Change.IsRequired)) {
                cols << QStringLiteral("isrequired");
                values << Variant(Change.IsRequired);
            }
            const std::pair<const char*, const Variant*> nums[] = {
                {"min_quantity", &Change.MinQuantity}, {"min_lot", &Change.MinLot}, {"min_lot_start", &Change.MinLotStart}};
            // Entry i is compared with column 3 + i, so this array and the column order of the
            // select must be changed together.
            for (int i = 0; i < 3; ++i) {
                const Variant& v = *nums[i].second;
                if (!v.IsEmptyOrNull() && differs(r[3 + i], v.ToInt64())) {
                    cols << QString::fromLatin1(nums[i].first);
                    values << Variant(v.ToInt64());
                }
            }
            if (cols.isEmpty()) continue;
            if (exists) {
                QStringList set;
                for (const QString& c : cols) set << c + QStringLiteral("=?");
                // The row id goes last because its question mark closes the update. With four
                // possible columns there are at most 15 different update texts for the writer to
                // keep.
                values << r[1];
                w.Exec(QStringLiteral("update goods_attributes set ") + set.join(u',') + QStringLiteral(" where id=?"), values);
            } else {
                // The read found no row of the goods for the storage. (A lookup by the
                // storage alone would walk every row of the common data: the storage's
                // index holds them all under null.)
                QStringList marks(cols.size() + 2, QStringLiteral("?"));
                // Prepended in reverse, so the goods id ends up first and the storage second.
                // Goods 12, storage 3 and min_lot 5 give the values 12, 3, 5 for three question
                // marks.
                values.prepend(st);
                values.prepend(r[0]);
                w.Exec(QStringLiteral("insert into goods_attributes (id_goods,id_storage,") + cols.join(u',') +
                           QStringLiteral(") values (") + marks.join(u',') + u')',
                       values);
            }
            ++result.Changed;
        }
    }
    w.Finish();
    return result;
}
