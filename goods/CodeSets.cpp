/*
 * Turns entries of goods code sets into the text of an SQL condition, and reads, fills and saves
 * the sets in their two tables. Rows of a panel dataset and rows of the database both pass through
 * entryOf, so the filter and the save compare the same trimmed form. A goods ID or set ID of 0
 * stands for "none" throughout and is written as null. The row IDs that LoadNNVarsDataset puts
 * into the panel are what SaveNNVars later uses to tell changed, new and removed entries apart,
 * and it writes the IDs of new rows back for the next save.
 */
#include "goods/CodeSets.h"

#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "core/Exceptions.h"
#include "db/znDBUnify.h"

#include <QHash>
#include <QStringList>
#include <memory>

namespace {

// Doubles apostrophes so that a value can stand inside an SQL literal: O'NEIL becomes O''NEIL. The
// parameter is a copy, so the caller's text is unchanged.
QString quoted(QString Text)
{
    return Text.replace(u'\'', QStringLiteral("''"));
}

// The parts one column (code or name) gives.
struct TColumnParts {
    // Members are joined into one "in (...)" list, Patterns with "or", Exclusions with "and". They
    // are kept apart because an exclusion has to hold together with the rest, while the other two
    // are alternatives.
    QStringList Members, Patterns, Exclusions;
};

// Sorts one value into its part. For the column CODE, "12" is a member, "12%" gives CODE like
// '12%', "!12" gives CODE<>('12') and "!12%" gives CODE not like ('12%').
void addValue(TColumnParts& P, const QString& Value, const QString& Column, bool Code)
{
    // The "!" is tested before the "%", otherwise "!12%" would be taken for a positive pattern
    // with the mark inside it.
    if (Value.startsWith(u'!')) {
        const QString v = quoted(Value.mid(1));
        if (v.contains(u'%'))
            P.Exclusions << (Code ? Column + QStringLiteral(" not like ('") + v + QStringLiteral("')")
                                  : Column + QStringLiteral(" not like '") + v + u'\'');
        else
            P.Exclusions << (Code ? Column + QStringLiteral("<>('") + v + QStringLiteral("')")
                                  : Column + QStringLiteral("<>'") + v + u'\'');
    } else if (Value.contains(u'%'))
        P.Patterns << Column + QStringLiteral(" like '") + quoted(Value) + u'\'';
    else
        P.Members << u'\'' + quoted(Value) + u'\'';
}

// The caller owns the dataset that ReadQuery returns; holding it in a unique_ptr frees it even
// when reading a row raises.
std::unique_ptr<TClientDataSet> read(IDMInterface* DB, const QString& SQL, const TVariantDynArray& Values)
{
    return std::unique_ptr<TClientDataSet>(DB->ReadQuery(SQL, Values));
}

int64_t idOf(const TField* F)
{
    return F->IsNull() ? 0 : F->AsLargeInt();
}

// Trimming makes a field of blanks count as empty, so it adds nothing to the filter, and padding
// makes no difference when SaveNNVars compares rows.
TNNVarsEntry entryOf(TDataSet* DS)
{
    TNNVarsEntry e;
    e.IDGoods = idOf(DS->FieldByName(QStringLiteral("ID_GOODS")));
    e.Code = DS->FieldByName(QStringLiteral("CODE"))->AsString().trimmed();
    e.Name = DS->FieldByName(QStringLiteral("NAME"))->AsString().trimmed();
    return e;
}

// A null row ID makes the "update or insert" in SaveNNVars insert instead of matching a stored
// row; a null goods ID marks an entry given by code or name.
Variant idOrNull(int64_t ID)
{
    return ID ? Variant(ID) : Variant::Null();
}

Variant textOrNull(const QString& Text)
{
    return Text.isEmpty() ? Variant::Null() : Variant(Text);
}

}  // namespace

// Positive parts are joined with "or" inside one pair of brackets, then exclusions are added with
// "and". IDs 5 and 7, code "A%" and name "!x" give (id in (5,7) or (code like 'A%')) and
// (upper(name)<>'X'). With exclusions alone there is no positive part, so the condition admits
// whatever is not excluded.
QString NNVarsSQLFilter(const QString& FieldNameID, const QString& FieldNameCode, const QString& FieldNameName,
                        const QList<TNNVarsEntry>& Entries)
{
    if (FieldNameID.isEmpty())
        throw Exception(QStringLiteral("Не указано имя поля ID"));
    if (FieldNameCode.isEmpty())
        throw Exception(QStringLiteral("Не указано имя поля CODE"));
    if (FieldNameName.isEmpty())
        throw Exception(QStringLiteral("Не указано имя поля NAME"));
    QStringList ids;
    TColumnParts codes, names;
    // Names are compared in upper case on both sides, here and in toUpper below; codes are
    // compared as they stand.
    const QString nameColumn = QStringLiteral("upper(") + FieldNameName + u')';
    for (const TNNVarsEntry& e : Entries) {
        if (e.IDGoods)
            ids << QString::number(e.IDGoods);
        if (!e.Code.isEmpty())
            addValue(codes, e.Code, FieldNameCode, true);
        if (!e.Name.isEmpty())
            addValue(names, e.Name.toUpper(), nameColumn, false);
    }
    QStringList positive;
    if (!ids.isEmpty())
        positive << FieldNameID + QStringLiteral(" in (") + ids.join(u',') + u')';
    if (!codes.Members.isEmpty())
        positive << FieldNameCode + QStringLiteral(" in (") + codes.Members.join(u',') + u')';
    if (!codes.Patterns.isEmpty())
        positive << u'(' + codes.Patterns.join(QStringLiteral(" or ")) + u')';
    if (!names.Members.isEmpty())
        positive << nameColumn + QStringLiteral(" in (") + names.Members.join(u',') + u')';
    if (!names.Patterns.isEmpty())
        positive << u'(' + names.Patterns.join(QStringLiteral(" or ")) + u')';
    QStringList all;
    if (!positive.isEmpty())
        all << u'(' + positive.join(QStringLiteral(" or ")) + u')';
    if (!codes.Exclusions.isEmpty())
        all << u'(' + codes.Exclusions.join(QStringLiteral(" and ")) + u')';
    if (!names.Exclusions.isEmpty())
        all << u'(' + names.Exclusions.join(QStringLiteral(" and ")) + u')';
    return all.join(QStringLiteral(" and "));
}

// A closed dataset counts as one without entries and gives an empty condition, though the column
// names are still checked.
QString GetNNVarsSQLFilter(const QString& FieldNameID, const QString& FieldNameCode, const QString& FieldNameName,
                           TDataSet* DS)
{
    if (!DS)
        throw Exception(QStringLiteral("Не указан датасет в функции GetSQLFilter"));
    QList<TNNVarsEntry> entries;
    if (DS->Active()) {
        // A row still being edited has to be settled before the walk moves the cursor.
        DS->CheckBrowseMode();
        ForEachRecord(DS, [&] { entries << entryOf(DS); });
    }
    return NNVarsSQLFilter(FieldNameID, FieldNameCode, FieldNameName, entries);
}

QList<TNNVarsEntry> LoadNNVarsEntries(IDMInterface* DB, int64_t IDSet)
{
    QList<TNNVarsEntry> out;
    auto rows = read(DB, QStringLiteral("select id_goods, code, name from goods_collect_rows where id_goods_collect = :id "
                                        "order by id"),
                     {Variant(IDSet)});
    for (rows->First(); !rows->Eof(); rows->Next())
        out << entryOf(rows.get());
    return out;
}

QString NNVarsSetSQLFilter(IDMInterface* DB, int64_t IDSet, const QString& FieldNameID, const QString& FieldNameCode,
                           const QString& FieldNameName)
{
    return NNVarsSQLFilter(FieldNameID, FieldNameCode, FieldNameName, LoadNNVarsEntries(DB, IDSet));
}

QList<TNNVarsSet> NNVarsSets(IDMInterface* DB)
{
    QList<TNNVarsSet> out;
    auto rows = read(DB, QStringLiteral("select name,id from goods_collect order by upper(name)"), {});
    for (rows->First(); !rows->Eof(); rows->Next())
        out << TNNVarsSet{rows->FieldByName(QStringLiteral("ID"))->AsLargeInt(),
                          rows->FieldByName(QStringLiteral("NAME"))->AsString()};
    return out;
}

// Compares the name as given, without upper(). The 0 for "not found" is also the value that makes
// SaveNNVars create a new set.
int64_t FindNNVarsSet(IDMInterface* DB, const QString& Name)
{
    const Variant v = DB->QueryValue(QStringLiteral("select id from goods_collect where name = :nm"), {Variant(Name)});
    return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}

void DeleteNNVarsSet(IDMInterface* DB, int64_t IDSet)
{
    Variant none;
    DB->ExecSQL(QStringLiteral("delete from goods_collect where id = :id"), {Variant(IDSet)}, none);
}

// The panel's NAME_CURRENT is not filled here. Row IDs are copied along with the entries because
// SaveNNVars needs them to recognise stored rows.
void LoadNNVarsDataset(IDMInterface* DB, int64_t IDSet, TDataSet* CDS)
{
    auto* cds = dynamic_cast<TClientDataSet*>(CDS);
    CDS->DisableControls();
    try {
        if (cds) {
            if (!cds->Active())
                cds->CreateDataSet();
            cds->EmptyDataSet();
            // Switched off before the rows are appended, so that loading does not enter them in
            // the change log; it stays off afterwards.
            cds->LogChanges = false;
        }
        if (IDSet) {
            auto rows = read(DB, QStringLiteral("select * from goods_collect_rows where id_goods_collect = :ID order by id"),
                             {Variant(IDSet)});
            for (rows->First(); !rows->Eof(); rows->Next()) {
                CDS->Append();
                for (const char* f : {"ID", "ID_GOODS", "CODE", "NAME"})
                    CDS->FieldByName(QLatin1String(f))->SetValue(rows->FieldByName(QLatin1String(f))->Value());
                CDS->Post();
            }
        }
        CDS->First();
    } catch (...) {
        // DisableControls must be paired with EnableControls on the error path too, or the bound
        // controls would stay frozen.
        CDS->EnableControls();
        throw;
    }
    CDS->EnableControls();
}

// A goods ID takes precedence over the code. Several goods may share a code, hence list(), which
// joins their names into one text.
QString NNVarsCurrentName(IDMInterface* DB, int64_t IDGoods, const QString& Code)
{
    if (IDGoods)
        return DB->QueryValue(QStringLiteral("select name from goods where id = :id"), {Variant(IDGoods)}).ToString();
    const QString code = Code.trimmed();
    if (code.isEmpty())
        return QString();
    if (code.contains(u'%') || code.contains(u'*'))
        return QStringLiteral("<Шаблон>");
    return DB->QueryValue(QStringLiteral("select list(name) from goods where code = :code"), {Variant(code)}).ToString();
}

// Works in three stages: compare panel and stored rows, write the differences in one transaction,
// then put new IDs into the panel. With stored rows 1, 2, 3 and a panel holding 1 unchanged, 2
// edited and one new row, Written is 2 and Deleted is 1.
TNNVarsSaveResult SaveNNVars(IDMInterface* DB, int64_t& IDSet, const QString& Name, TDataSet* CDS)
{
    if (!CDS || !CDS->Active())
        throw Exception(QStringLiteral("Таблица набора кодов в фильтр по кодам не открыта"));
    CDS->CheckBrowseMode();
    // The stored rows by ID; those the panel still has leave the map.
    QHash<int64_t, TNNVarsEntry> stored;
    if (IDSet) {
        auto rows = read(DB, QStringLiteral("select id,id_goods,code,name from goods_collect_rows where id_goods_collect = :id"),
                         {Variant(IDSet)});
        for (rows->First(); !rows->Eof(); rows->Next())
            stored.insert(rows->FieldByName(QStringLiteral("ID"))->AsLargeInt(), entryOf(rows.get()));
    }
    struct TRowToSave {
        int64_t ID;
        TNNVarsEntry Entry;
        TBookmark Row;
    };
    QList<TRowToSave> toSave;
    const TBookmark here = CDS->GetBookmark();
    for (CDS->First(); !CDS->Eof(); CDS->Next()) {
        const int64_t id = idOf(CDS->FieldByName(QStringLiteral("ID")));
        TNNVarsEntry e = entryOf(CDS);
        // Reduces the entry to one key: a goods ID wins over a code, and a code over a name. The
        // panel row itself keeps its other texts.
        if (e.IDGoods) {
            e.Code.clear();
            e.Name.clear();
        } else if (!e.Code.isEmpty())
            e.Name.clear();
        // The insert statement stores upper case, so the comparison must use it too; otherwise a
        // row typed as "ab" would be rewritten at each save.
        e.Code = e.Code.toUpper();
        e.Name = e.Name.toUpper();
        auto it = id ? stored.find(id) : stored.end();
        const bool wasStored = it != stored.end();
        if (wasStored) {
            const TNNVarsEntry& s = *it;
            // Worked out before the erase, which invalidates the reference s.
            const bool same = s.IDGoods == e.IDGoods && s.Code == e.Code && s.Name == e.Name;
            // What remains in the map after the loop is deleted later. A second panel row with the
            // same ID no longer finds it and is saved as a new row.
            stored.erase(it);
            if (same)
                continue;
        }
        // an ID that is not this set's row (left from elsewhere) never
        // reaches another set's row: the entry is stored as a new one
        toSave << TRowToSave{wasStored ? id : 0, e, CDS->GetBookmark()};
    }
    if (CDS->BookmarkValid(here))
        CDS->GotoBookmark(here);

    TNNVarsSaveResult result;
    // IDSet is assigned only after the transaction has succeeded, so a failed save does not leave
    // the caller with the ID of a set that was rolled back.
    int64_t newSet = IDSet;
    QList<QPair<TBookmark, int64_t>> newIDs;
    DB->InTransaction([&](IDMInterface* Tr) {
        if (!newSet) {
            Variant id;
            Tr->ExecSQL(QStringLiteral("insert into goods_collect (name) values (:name) returning id"), {Variant(Name)},
                        id);
            newSet = id.ToInt64();
        }
        for (const TRowToSave& r : toSave) {
            Variant id;
            Tr->ExecSQL(QStringLiteral("update or insert into goods_collect_rows(id,id_goods_collect,id_goods,code,name) "
                                       "values(:id,:id_goods_collect,:id_goods,upper(:code),upper(:name)) matching (id) "
                                       "returning(id)"),
                        {idOrNull(r.ID), Variant(newSet), idOrNull(r.Entry.IDGoods), textOrNull(r.Entry.Code),
                         textOrNull(r.Entry.Name)},
                        id);
            // Only inserted rows need their ID carried back to the panel; the bookmark remembers
            // which row that is.
            if (!r.ID)
                newIDs << qMakePair(r.Row, id.ToInt64());
            ++result.Written;
        }
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            Variant none;
            Tr->ExecSQL(QStringLiteral("delete from goods_collect_rows where id = :id"), {Variant(it.key())}, none);
            ++result.Deleted;
        }
    });
    IDSet = newSet;
    // The panel's new rows take their stored IDs, so a second save finds them.
    auto* cds = dynamic_cast<TClientDataSet*>(CDS);
    // Writing the IDs back is not a user's edit, so the change log is off meanwhile and then
    // returns to its former state.
    const bool log = cds ? cds->LogChanges : false;
    if (cds)
        cds->LogChanges = false;
    for (const auto& [row, id] : newIDs)
        if (CDS->BookmarkValid(row)) {
            CDS->GotoBookmark(row);
            CDS->Edit();
            CDS->FieldByName(QStringLiteral("ID"))->SetAsLargeInt(id);
            CDS->Post();
        }
    if (cds)
        cds->LogChanges = log;
    if (CDS->BookmarkValid(here))
        CDS->GotoBookmark(here);
    return result;
}
