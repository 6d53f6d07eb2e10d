#pragma once
// The rows of the batch-choice statement and of another form of it (the
// joined one, or the one reading every batch) for the same request side by
// side: every column of every row (as texts, nulls marked),
// the rows taken as a set since neither form orders them. The tests and the
// benchmark's "--compare 1" use it.
#include "db/FbClient.h"
#include "goods/CardsQuery.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>

struct TCardsFormsDiff {
    int64_t Rows = 0;         // rows of the statement compared
    int64_t Differences = 0;  // rows of either form the other has not, and columns that differ
    QString First;            // the first difference, for the failure message
};

// The rows of a statement as texts, sorted; Columns gets the names and types.
inline QStringList CardsQueryRowTexts(TFbDatabase* DB, const TCardsQueryStatement& St, QStringList& Columns)
{
    TFbTransaction tr(nullptr, DB);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(St.SQL);
    for (const auto& p : St.Params)
        q.SetParamByName(p.first, p.second);
    q.ExecQuery();
    Columns.clear();
    for (int i = 0; i < q.FieldCount(); ++i) {
        const TFbColumnInfo info = q.FieldInfo(i);
        Columns << info.Name + u' ' + QString::number(info.SQLType) + u' ' + QString::number(info.Size);
    }
    QStringList rows;
    while (!q.Eof()) {
        QStringList cells;
        for (const Variant& v : q.RowValues())
            cells << (v.IsEmptyOrNull() ? QStringLiteral("<null>") : v.ToString());
        rows << cells.join(u'\x1f');
        q.Next();
    }
    q.Close();
    tr.Rollback();  // the analogue look-ups leave their tags in temp_ids
    rows.sort();
    return rows;
}

using TCardsQueryBuild = TCardsQueryStatement (*)(const TCardsQueryRequest&, const TCardsQuerySettings&);

inline TCardsFormsDiff CompareCardsQueryForms(TFbDatabase* DB, const TCardsQueryRequest& R, const TCardsQuerySettings& S,
                                              TCardsQueryBuild Other = &BuildCardsQueryJoined)
{
    TCardsFormsDiff d;
    QStringList colsNew, colsOld;
    const QStringList now = CardsQueryRowTexts(DB, BuildCardsQuery(R, S), colsNew);
    const QStringList before = CardsQueryRowTexts(DB, Other(R, S), colsOld);
    d.Rows = now.size();
    auto note = [&](const QString& what) {
        if (d.Differences++ == 0)
            d.First = what;
    };
    if (colsNew != colsOld)
        note(QStringLiteral("columns: ") + colsNew.join(u',') + QStringLiteral(" / ") + colsOld.join(u','));
    QStringList onlyNew, onlyOld;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(onlyNew));
    std::set_difference(before.begin(), before.end(), now.begin(), now.end(), std::back_inserter(onlyOld));
    for (const QString& r : onlyNew)
        note(QStringLiteral("only now: ") + QString(r).replace(u'\x1f', u'|'));
    for (const QString& r : onlyOld)
        note(QStringLiteral("only before: ") + QString(r).replace(u'\x1f', u'|'));
    return d;
}
