/*
 * Walks a dataset of receipt rows, looks up the notices linked to each row and returns those in
 * force at the given storage. CollectCashMessages drives the walk and hands each record to
 * TCollector::Row, which turns the goods id, code and name into link queries. The ids found go
 * through Add, which drops repeats, checks storage and dates and loads the text. One collector
 * serves the whole walk, so a notice reached from two rows appears once. The sort comes last and
 * is stable, which keeps equal show orders in the order of discovery.
 */
#include "cash/CashMessages.h"

#include "core/DataSet.h"
#include "datamodule/LookupSql.h"

#include <QSet>
#include <algorithm>

namespace {

QString cashMessagesText(TDataSet& Rows, const char* Name)
{
    // A field the dataset lacks counts as empty, so Row skips its lookups instead of failing.
    TField* f = Rows.FindField(QLatin1String(Name));
    return f && !f->IsNull() ? f->AsString() : QString();
}

class TCollector {
public:
    TCollector(TFbDatabase* DB, TFbTransaction* TR, int64_t Storage) : m_db(DB), m_tr(TR), m_storage(Storage) {}

    void Links(int TypeLink, const QString& Code)
    {
        for (const TLkRow& r : rows(QStringLiteral("select * from cash_messages_links where type_link = :type_link and "
                                                   "code_link = :CODE_LINK"),
                                    {{QStringLiteral("type_link"), Variant(TypeLink)}, {QStringLiteral("CODE_LINK"), Code}}))
            Add(LkInt64(r[QStringLiteral("ID_CASH_MESSAGES")]));
    }
    void Row(TDataSet& Rows)
    {
        const QString goods = cashMessagesText(Rows, "id_goods");
        const QString code = cashMessagesText(Rows, "code");
        const QString name = cashMessagesText(Rows, "name");
        if (!goods.isEmpty())
            Links(6, goods);
        if (!code.isEmpty())
            Links(1, code);
        // Each group id the procedure returns is looked up as a link of type 4. The left join can
        // yield a null result, which is skipped.
        if (!goods.isEmpty()) {
            for (const TLkRow& g : rows(QStringLiteral("select b.result from goods_groups_ref a left join "
                                                       "GET_GOODS_GROUPS_WITH_CHILD(a.id_goods_groups) b on 1=1 "
                                                       "where a.id_goods = :id_goods"),
                                        {{QStringLiteral("id_goods"), Variant(goods.toLongLong())}}))
                if (!g[QStringLiteral("RESULT")].IsEmptyOrNull())
                    Links(4, g[QStringLiteral("RESULT")].ToString());
        }
        // Type 2 links hold code prefixes: code AB123 matches the link ab1, since both sides are
        // upper-cased. Empty links are excluded because every code starts with an empty string.
        if (!code.isEmpty())
            for (const TLkRow& r : rows(QStringLiteral("select id, id_cash_messages from cash_messages_links where "
                                                       "type_link = 2 and code_link is not null and code_link > '' and "
                                                       ":CODE starting upper(code_link)"),
                                        {{QStringLiteral("CODE"), code.toUpper()}}))
                Add(LkInt64(r[QStringLiteral("ID_CASH_MESSAGES")]));
        // Type 3 links hold name fragments. The block declares CODE with a type of its own, so a
        // long name is not bound to the length of the code_link column.
        if (!name.isEmpty())
            for (const TLkRow& r : rows(QStringLiteral("execute block (CODE varchar(1000) = :CODE) returns (ID tid, "
                                                       "ID_CASH_MESSAGES tid) as begin for select id, id_cash_messages "
                                                       "from cash_messages_links where type_link = 3 and code_link is "
                                                       "not null and code_link > '' and :CODE containing code_link "
                                                       "into :ID, :ID_CASH_MESSAGES do suspend; end"),
                                        {{QStringLiteral("CODE"), name}}))
                Add(LkInt64(r[QStringLiteral("ID_CASH_MESSAGES")]));
    }
    // A notice reached through several links is kept once.
    void Add(int64_t ID)
    {
        if (ID == 0 || m_seen.contains(ID))
            return;
        // Marked before the checks, so a notice refused for its storage or dates is not queried
        // again for later rows.
        m_seen.insert(ID);
        const Variant restricted = LkValue(m_db, m_tr,
                                           QStringLiteral("select count(*) from cash_messages_links where "
                                                          "id_cash_messages = :id and type_link = 5"),
                                           {{QStringLiteral("id"), Variant(ID)}});
        // Type 5 links limit a notice to storages. With none it applies everywhere; with links for
        // 3 and 7, storage 7 passes and storage 5 is refused.
        if (LkInt64(restricted) > 0 &&
            LkInt64(LkValue(m_db, m_tr,
                            QStringLiteral("select count(*) from cash_messages_links where id_cash_messages = :ID and "
                                           "type_link = 5 and CODE_LINK = :CODE"),
                            {{QStringLiteral("ID"), Variant(ID)}, {QStringLiteral("CODE"), QString::number(m_storage)}})) == 0)
            return;
        // Both dates are inclusive, and a null date leaves that side of the period open.
        const auto r = rows(QStringLiteral("select * from cash_messages\nwhere id = :id\n"
                                           "and (date_start is null or date_start<=current_date)\n"
                                           "and (date_end is null or date_end >=current_date)"),
                            {{QStringLiteral("id"), Variant(ID)}});
        if (r.empty())
            return;
        Result.push_back({ID, LkStr(r[0][QStringLiteral("MSG_TEXT")]), int(LkInt64(r[0][QStringLiteral("SHOW_ORDER")]))});
    }
    std::vector<TCashMessage> Result;

private:
    std::vector<TLkRow> rows(const QString& SQL, const TLkParams& P) { return LkRows(m_db, m_tr, SQL, P, 100000); }
    TFbDatabase* m_db;
    TFbTransaction* m_tr;
    int64_t m_storage;
    QSet<int64_t> m_seen;
};

}  // namespace

std::vector<TCashMessage> CollectCashMessages(TFbDatabase* DB, TFbTransaction* TR, TDataSet& Rows, int64_t Storage)
{
    TCollector c(DB, TR, Storage);
    if (!Rows.Active())
        return {};
    const int recNo = Rows.RecNo();
    Rows.DisableControls();
    // Runs on a normal return and on an exception alike, so DisableControls is matched and the
    // caller's record comes back. The range check skips an empty dataset, and the catch keeps the
    // destructor from throwing during unwinding.
    struct TRestore {
        TDataSet& R;
        int No;
        ~TRestore()
        {
            try {
                if (No > 0 && No <= R.RecordCount())
                    R.SetRecNo(No);
            } catch (...) {
            }
            R.EnableControls();
        }
    } restore{Rows, recNo};
    Rows.First();
    while (!Rows.Eof()) {
        c.Row(Rows);
        Rows.Next();
    }
    std::stable_sort(c.Result.begin(), c.Result.end(),
                     [](const TCashMessage& a, const TCashMessage& b) { return a.ShowOrder < b.ShowOrder; });
    return c.Result;
}
