/*
 * Inserts a list of identifiers in batches, each through one parameterised execute block whose
 * text depends only on the batch size. The transaction is left open, so committing stays with the
 * caller.
 */
#include "db/TempIds.h"

#include "core/Exceptions.h"
#include "db/FbClient.h"

#include <map>
#include <memory>

namespace {
// Identifiers per statement: one execute block inserts them all, which
// spares a statement execution per row.
constexpr int kPerStatement = 200;

// For Count 2 the inputs are tag, i0 and i1: the tag is parameter 0 and identifier i is parameter
// i + 1, the positions PutTempIDs binds by.
QString insertBlock(int Count)
{
    QString inputs = QStringLiteral("tag type of column temp_ids.tagvalue = ?");
    QString body;
    for (int i = 0; i < Count; ++i) {
        const QString p = QStringLiteral("i") + QString::number(i);
        inputs += QStringLiteral(", ") + p + QStringLiteral(" bigint = ?");
        body += QStringLiteral("insert into temp_ids (id, tagvalue) values (:") + p + QStringLiteral(", :tag); ");
    }
    return QStringLiteral("execute block (") + inputs + QStringLiteral(") as begin ") + body + QStringLiteral("end");
}
}  // namespace

void PutTempIDs(TFbTransaction* Tr, const QString& Tag, const std::vector<int64_t>& IDs)
{
    if (!Tr) throw Exception(QStringLiteral("PutTempIDs: транзакция не задана"));
    // An empty list returns before the transaction is started, but a null transaction has already
    // raised.
    if (IDs.empty()) return;
    if (!Tr->Active()) Tr->StartTransaction();
    // 450 identifiers go as 200, 200 and 50: three executions of two prepared statements.
    std::map<int, std::unique_ptr<TFbQuery>> statements;  // by count: the full one and the last
    for (size_t start = 0; start < IDs.size(); start += kPerStatement) {
        const int count = int(std::min<size_t>(kPerStatement, IDs.size() - start));
        std::unique_ptr<TFbQuery>& q = statements[count];
        if (!q) {
            q = std::make_unique<TFbQuery>(nullptr, Tr);
            q->SetSQL(insertBlock(count));
            q->Prepare();
        }
        q->SetParam(0, Variant(Tag));
        for (int i = 0; i < count; ++i) q->SetParam(i + 1, Variant(IDs[start + size_t(i)]));
        q->ExecQuery();
    }
}
