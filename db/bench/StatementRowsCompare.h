#pragma once
// Whether two statements return the same rows: the same columns (names,
// types, lengths, character sets, nullability) and, row by row matched by a
// key column, the same values, in whatever order each returns them. Both
// run in one snapshot on an attachment of their own, so a database in use
// gives both the same data. A million wide rows are compared through a
// digest of each row; with Detailed the values are kept and a difference
// names its columns.
#include "core/Exceptions.h"
#include "core/Variant.h"
#include "db/FbClient.h"

#include <QCryptographicHash>
#include <QHash>
#include <QMap>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <vector>

struct TStatementRowsCompare {
    int64_t Rows = 0;        // rows of the first statement
    int64_t OtherRows = 0;   // rows of the second
    int64_t Differences = 0; // rows that differ, are missing on one side or repeat a key, and differing columns
    QStringList Notes;       // the first differences, readable
};

namespace StatementRowsCompareDetail {
inline QString ColumnShape(const TFbColumnInfo& C)
{
    return QStringLiteral("%1 type %2.%3 size %4 scale %5 charset %6%7")
        .arg(C.Name)
        .arg(C.SQLType)
        .arg(C.SubType)
        .arg(C.Size)
        .arg(C.Scale)
        .arg(C.CharSetId)
        .arg(C.Nullable ? QStringLiteral(" null") : QString());
}
// A value as text that tells every value apart (doubles to the last bit).
inline QString ValueText(const Variant& V)
{
    if (V.IsNull()) return QStringLiteral("<null>");
    if (V.Type() == VarType::Double) return QString::number(V.ToDouble(), 'g', 17);
    return QString::number(int(V.Type())) + u':' + V.ToString();
}
}  // namespace StatementRowsCompareDetail

inline TStatementRowsCompare CompareStatementRows(TFbDatabase& DB, const QString& First, const QString& Second,
                                                  const QMap<QString, Variant>& Params, const QString& KeyColumn,
                                                  bool Detailed = false, int MaxNotes = 10)
{
    using namespace StatementRowsCompareDetail;
    TStatementRowsCompare r;
    auto note = [&](const QString& Text) {
        ++r.Differences;
        if (r.Notes.size() < MaxNotes) r.Notes << Text;
    };
    TFbDatabase db;
    db.AssignConnectionParams(DB);
    db.Open();
    TFbTransaction tr(nullptr, &db);
    tr.SetParams(false, true, false);  // read only, one snapshot for both
    tr.StartTransaction();
    QStringList columns[2];
    QHash<qint64, QByteArray> digests;        // the first statement's rows
    QHash<qint64, QStringList> values;        // the same, kept whole when Detailed
    for (int side = 0; side < 2; ++side) {
        TFbQuery q(nullptr, &tr);
        q.SetSQL(side == 0 ? First : Second);
        q.Prepare();
        for (auto it = Params.cbegin(); it != Params.cend(); ++it)
            if (const int i = q.ParamIndex(it.key()); i >= 0) q.SetParam(i, it.value());
        const int n = q.FieldCount();
        for (int i = 0; i < n; ++i) columns[side] << ColumnShape(q.FieldInfo(i));
        const int key = q.FieldIndex(KeyColumn);
        if (key < 0) throw Exception(QStringLiteral("нет ключевого столбца ") + KeyColumn);
        q.ExecQuery();
        while (!q.Eof()) {
            const qint64 id = q.FieldValue(key).ToInt64();
            QStringList row;
            row.reserve(n);
            QCryptographicHash h(QCryptographicHash::Sha1);
            for (int i = 0; i < n; ++i) {
                const QString v = ValueText(q.FieldValue(i));
                if (Detailed) row << v;
                h.addData(v.toUtf8());
                h.addData(QByteArrayView("\x1f", 1));
            }
            const QByteArray d = h.result();
            if (side == 0) {
                ++r.Rows;
                if (digests.contains(id)) note(QStringLiteral("ключ %1 повторяется в первой выборке").arg(id));
                digests.insert(id, d);
                if (Detailed) values.insert(id, row);
            } else {
                ++r.OtherRows;
                auto it = digests.find(id);
                if (it == digests.end()) {
                    note(QStringLiteral("строки %1 нет в первой выборке (или она повторяется во второй)").arg(id));
                } else {
                    if (it.value() != d) {
                        QString which;
                        if (Detailed) {
                            const QStringList& was = values.value(id);
                            for (int i = 0; i < n && i < was.size(); ++i)
                                if (was[i] != row[i])
                                    which += QStringLiteral(" %1: \"%2\" / \"%3\"")
                                                 .arg(columns[1].value(i).section(u' ', 0, 0), was[i], row[i]);
                        }
                        note(QStringLiteral("строка %1 различается:%2").arg(id).arg(which));
                    }
                    digests.erase(it);
                }
            }
            q.Next();
        }
        q.Close();
    }
    for (auto it = digests.cbegin(); it != digests.cend(); ++it)
        note(QStringLiteral("строки %1 нет во второй выборке").arg(it.key()));
    if (columns[0] != columns[1])
        for (int i = 0; i < std::max(columns[0].size(), columns[1].size()); ++i)
            if (columns[0].value(i) != columns[1].value(i))
                note(QStringLiteral("столбец %1: %2 / %3").arg(i + 1).arg(columns[0].value(i), columns[1].value(i)));
    tr.Commit();
    db.Close();
    return r;
}
