/*
 * Turns a statement text and its parameter values into a single value, a row, a column, a
 * two-dimensional array or a filled client dataset. The value and list forms are thin wrappers
 * over Run, and their database forms reach it through RunDB, which adds a temporary transaction.
 * Run keeps Bind and Read inside InTransaction, so a failure in either rolls back a transaction
 * started there, and the wanted values are copied out before it ends. The client dataset forms
 * share InTransaction and Bind but fill their target through FibCopyQueryToDataSet. The creating
 * functions stand apart: they return heap objects tied to an owner, which the caller runs itself,
 * for instance with FibStartSelect.
 */
#include "db/znFib.h"

#include "core/ClientDataSet.h"

#include <ibase.h>

namespace DbHelpers {

// The started flag records who opened the transaction, and only that call ends it. Nested calls on
// one transaction therefore join the outermost one: an inner failure passes through as an
// exception, and the rollback happens where the start was made.
void InTransaction(TFbTransaction* Transaction, const std::function<void()>& Body) {
    if (!Transaction) throw EDatabaseError(QStringLiteral("Не указана транзакция"));
    bool started = false;
    if (!Transaction->Active()) {
        Transaction->StartTransaction();
        started = true;
    }
    // The commit sits inside the try, so a failed commit goes through the same rollback path as a
    // failed Body.
    try {
        Body();
        if (started) Transaction->Commit();
    } catch (...) {
        // Active is asked again because the transaction may already have ended by the time the
        // exception arrives here.
        if (started && Transaction->Active()) {
            try {
                Transaction->Rollback();
            } catch (...) {
                // When even the rollback fails, the handle is given up and that second error is
                // swallowed, so the throw below still reports the original one.
                Transaction->DropHandle();
            }
        }
        throw;
    }
}

// An empty name list selects binding by position. By name, the two lists must have equal length;
// by position, a differing count is accepted. An exception in the loop leaves the earlier
// parameters bound, so the query should not be executed after a failed call.
void Bind(TFbQuery* Query, const QStringList& ParamNames, const TVariantDynArray& ParamValues, const char* Unit) {
    const bool byName = !ParamNames.isEmpty();
    if (byName && ParamNames.size() != qsizetype(ParamValues.size()))
        throw Exception(QStringLiteral("Несоответствия размера массивов параметров в %1.SetParamValues")
                            .arg(QLatin1String(Unit)));
    // A reused statement never keeps the previous call's values.
    Query->ClearParams();
    // By position the shorter side wins: with 3 parameters and 2 values the count is 2 and the
    // third parameter stays NULL, while with 2 parameters and 3 values the last value is ignored.
    const int count = std::min<int>(byName ? int(ParamNames.size()) : Query->ParamCount(), int(ParamValues.size()));
    for (int i = 0; i < count; ++i) {
        const Variant& v = ParamValues[size_t(i)];
        // Only objects that implement IBlobData can be bound. A null object pointer fails the cast
        // as well and is refused.
        if (v.IsObject() && !dynamic_cast<IBlobData*>(v.ToObject())) {
            if (byName) throw Exception(QStringLiteral("Параметр ") + ParamNames[i] + QStringLiteral(" не распознан"));
            // The number in this message is the zero-based index, so the first parameter is
            // reported as 0.
            throw Exception(QStringLiteral("Параметр под номером %1 не распознан").arg(i));
        }
        if (byName)
            Query->SetParamByName(ParamNames[i], v);  // raises for a name the statement lacks
        else
            Query->SetParam(i, v);
    }
}

// Expects the SQL text and parameters to be set already. The cols checks cover statements that
// return no columns: they are executed for their effect and yield Null or an empty list. The Value
// and Row shapes look at the first row only and leave further rows unread.
Result Read(TFbQuery* Query, Shape shape) {
    Result r;
    Query->ExecQuery();
    const int cols = Query->FieldCount();
    switch (shape) {
    case Shape::Value:
        r.value = (cols > 0 && Query->Open() && !Query->Eof()) ? Query->FieldValue(0) : Variant::Null();
        break;
    case Shape::Row:
        if (cols > 0 && Query->Open() && !Query->Eof()) r.list = Query->RowValues();
        break;
    case Shape::Column:
        for (; Query->Open() && !Query->Eof() && cols > 0; Query->Next()) r.list.push_back(Query->FieldValue(0));
        break;
    case Shape::All: {
        // The array needs its bounds up front and the row count is known only after the last
        // fetch, so the rows are gathered first. The whole result is held in memory twice for a
        // moment.
        std::vector<std::vector<Variant>> rows;
        for (; Query->Open() && !Query->Eof() && cols > 0; Query->Next()) rows.push_back(Query->RowValues());
        if (rows.empty()) {
            r.value = Variant::Null();
        } else {
            // The column index comes first. A result of 2 columns and 3 rows gives bounds 0..1 and
            // 0..2, and At(1, 2) is the second column of the third row.
            r.value = Variant::CreateArray2D(0, cols - 1, 0, int(rows.size()) - 1);
            for (size_t row = 0; row < rows.size(); ++row)
                for (int c = 0; c < cols; ++c) r.value.At(c, int(row)) = rows[row][size_t(c)];
        }
        break;
    }
    }
    // Closing here, before returning, means the cursor is finished before InTransaction commits.
    Query->Close();
    return r;
}

Result Run(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues,
           TFbTransaction* Transaction, Shape shape, const char* Unit) {
    // Checked before the query is built on the transaction; InTransaction would make the same
    // check too late for that.
    if (!Transaction) throw EDatabaseError(QStringLiteral("Не указана транзакция"));
    Result r;
    // Declared outside the lambda, so the query object outlives the commit or rollback and is
    // destroyed afterwards.
    TFbQuery q(nullptr, Transaction);
    InTransaction(Transaction, [&] {
        q.SetSQL(SQL);
        Bind(&q, ParamNames, ParamValues, Unit);
        r = Read(&q, shape);
    });
    return r;
}

Result RunDB(const QString& SQL, const QStringList& ParamNames, const TVariantDynArray& ParamValues, TFbDatabase* DB,
             bool Write, Shape shape, const char* Unit) {
    if (!DB) throw EDatabaseError(QStringLiteral("Не указана база данных"));
    // The local transaction is inactive when Run receives it, so InTransaction starts it and also
    // commits or rolls it back before it goes out of scope.
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(Write, false, false);
    return Run(SQL, ParamNames, ParamValues, &tr, shape, Unit);
}

// Both outputs are set on every path: size starts at 0 and is changed only for types that need a
// length or a scale, and an unlisted SQL type becomes ftUnknown.
void ColumnFieldType(const TFbColumnInfo& c, int& fieldType, int& size) {
    size = 0;
    switch (c.SQLType) {
    case SQL_VARYING:
    case SQL_TEXT:
        // Character set 1 is copied as raw bytes with the byte size; other text columns are sized
        // in characters, which differs from bytes in multi-byte character sets.
        if (c.CharSetId == 1) {
            fieldType = ftBytes;
            size = c.Size;
        } else {
            fieldType = ftString;
            size = c.CharLength();
        }
        break;
    case SQL_DOUBLE:
    case SQL_FLOAT:
    case SQL_D_FLOAT: fieldType = ftFloat; break;
    case SQL_LONG:
    case SQL_SHORT:
        // A negative scale means decimal digits, so such a column cannot become an integer field:
        // scale -2 gives ftFloat. Without it, 4 bytes give ftInteger and the shorter form
        // ftSmallint.
        if (c.Scale < 0)
            fieldType = ftFloat;
        else
            fieldType = c.Size == 4 ? ftInteger : ftSmallint;
        break;
    case SQL_TIMESTAMP: fieldType = ftDateTime; break;
    case SQL_BLOB:
        fieldType = c.SubType == 1 ? ftMemo : ftBlob;
        size = 8;
        break;
    case SQL_ARRAY:
        fieldType = ftBytes;
        size = 8;
        break;
    case SQL_TYPE_TIME: fieldType = ftTime; break;
    case SQL_TYPE_DATE: fieldType = ftDate; break;
    case SQL_INT64:
        if (c.Scale == 0) {
            fieldType = ftLargeint;  // 64-bit identifiers stay exact
        } else if (c.Scale >= -4) {
            fieldType = ftBCD;
            size = -c.Scale;
        } else {
            fieldType = ftFloat;
        }
        break;
    case SQL_BOOLEAN: fieldType = ftBoolean; break;
    default: fieldType = ftUnknown; break;
    }
}

}  // namespace DbHelpers

using namespace DbHelpers;

// A call replaces the complete set of parameters: one left out of ParamNames goes back to NULL
// even if an earlier call gave it a value.
void FibSetParamValues(TFbQuery* Query, const QStringList& ParamNames, const TVariantDynArray& ParamValues) {
    Bind(Query, ParamNames, ParamValues, "znFIB");
}

void FibSetQueryParamValues(TFbQuery* Query, const QStringList& ParamNames, const TVariantDynArray& ParamValues) {
    Bind(Query, ParamNames, ParamValues, "znFIB");
}

void FibSetTransactionParams(TFbTransaction* Transaction, bool Write, bool SnapShot, bool Wait) {
    Transaction->SetParams(Write, SnapShot, Wait);
}

// A null Component fails all three casts and yields Default. For a query only its own database is
// consulted, not that of its transaction.
TFbDatabase* FibGetDatabaseOf(TDbComponent* Component, TFbDatabase* Default) {
    if (auto* db = dynamic_cast<TFbDatabase*>(Component)) return db;
    if (auto* q = dynamic_cast<TFbQuery*>(Component)) return q->Database() ? q->Database() : Default;
    if (auto* t = dynamic_cast<TFbTransaction*>(Component)) return t->DefaultDatabase() ? t->DefaultDatabase() : Default;
    return Default;
}

TFbTransaction* FibCreateTransaction(TDbComponent* AOwner, TFbDatabase* DB, bool Write, bool SnapShot) {
    auto* tr = new TFbTransaction(AOwner);
    TFbDatabase* db = DB ? DB : FibGetDatabaseOf(AOwner);
    if (!db) db = new TFbDatabase(tr);
    tr->SetDefaultDatabase(db);
    tr->SetParams(Write, SnapShot, false);
    return tr;
}

TFbQuery* FibCreateQueryTr(TDbComponent* AOwner, TFbTransaction* Transaction) {
    auto* q = new TFbQuery(AOwner, Transaction);
    q->StartTransaction = true;
    return q;
}

// With a transaction as AOwner, the arguments DB, Write and SnapShot have no effect, as the query
// takes that transaction as it is.
TFbQuery* FibCreateQuery(TDbComponent* AOwner, TFbDatabase* DB, bool Write, bool SnapShot) {
    if (auto* tr = dynamic_cast<TFbTransaction*>(AOwner)) return FibCreateQueryTr(tr, tr);
    auto* q = new TFbQuery(AOwner);
    q->StartTransaction = true;
    // Making the query the owner ties the lifetimes together: freeing the query also frees its
    // transaction. The query is then pointed at the transaction's database so that the two agree.
    TFbTransaction* tr = FibCreateTransaction(q, DB, Write, SnapShot);
    q->SetTransaction(tr);
    q->SetDatabase(tr->DefaultDatabase());
    return q;
}

TFbQuery* FibCreateQueryFor(TDbComponent* Component, bool Write, bool SnapShot) {
    if (auto* tr = dynamic_cast<TFbTransaction*>(Component)) return FibCreateQueryTr(tr, tr);
    // The database is resolved from Component here because FibCreateQuery does not look at
    // AOwner's database itself; it passes the new query on as the owner.
    return FibCreateQuery(Component, FibGetDatabaseOf(Component), Write, SnapShot);
}

TFbQuery* FibCreateDataSetTr(TDbComponent* AOwner, TFbTransaction* Transaction, TFbTransaction*) {
    return FibCreateQueryTr(AOwner, Transaction);
}

TFbQuery* FibCreateDataSet(TDbComponent* AOwner, TFbDatabase* DB, bool Write, bool SnapShot) {
    return FibCreateQuery(AOwner, DB, Write, SnapShot);
}

TFbQuery* FibCreateDataSetFor(TDbComponent* Component, bool Write, bool SnapShot) {
    return FibCreateQueryFor(Component, Write, SnapShot);
}

void FibSetDataSetParamValues(TFbQuery* DataSet, const QStringList& ParamNames, const TVariantDynArray& ParamValues) {
    Bind(DataSet, ParamNames, ParamValues, "znFIB");
}

// The order matters: a transaction needs a connection, and the select needs a running transaction.
// Steps already done are skipped, so a repeated call on an open dataset changes nothing. A
// transaction started here is not ended here; that is left to the caller.
void FibStartSelect(TFbQuery* DataSet) {
    TFbDatabase* db = DataSet->Database();
    if (db && !db->Connected()) db->Open();
    if (TFbTransaction* tr = DataSet->Transaction(); tr && !tr->Active()) tr->StartTransaction();
    if (!DataSet->Open()) DataSet->ExecQuery();
}

// A query that is already open is copied from its current row onward and left open for its caller;
// one executed here is closed again. On failure the controls and the handler are restored, but
// Destination may remain emptied or partly filled.
void FibCopyQueryToDataSet(TClientDataSet* Destination, TFbQuery* Query) {
    Destination->DisableControls();
    TDataSetNotifyEvent afterScroll = Destination->AfterScroll;
    // Detached so that the handler does not run for each appended record; it is called once by
    // hand after the load.
    Destination->AfterScroll = nullptr;
    bool opened = false;
    auto restore = [&] {
        if (opened) Query->Close();
        Destination->AfterScroll = afterScroll;
        Destination->EnableControls();
    };
    try {
        if (!Query->Open()) {
            Query->ExecQuery();
            opened = true;
        }
        // The old structure is removed before the new one is defined: indexes, filter and dynamic
        // fields may refer to columns the new result does not have.
        if (Destination->Active()) Destination->Close();
        Destination->FieldDefs.Clear();
        Destination->IndexDefs.clear();
        Destination->SetIndexFieldNames(QString());
        Destination->SetFiltered(false);
        Destination->RemoveDynamicFields();
        const int cols = Query->FieldCount();
        for (int i = 0; i < cols; ++i) {
            TFbColumnInfo c = Query->FieldInfo(i);
            int type = 0, size = 0;
            ColumnFieldType(c, type, size);
            Destination->FieldDefs.Add(c.Name, TFieldType(type), size, false);
        }
        Destination->CreateDataSet();
        // Switched off before the first append so that the loaded rows are not recorded as user
        // changes.
        Destination->LogChanges = false;
        std::vector<Variant> row;
        for (; Query->Open() && !Query->Eof(); Query->Next()) {
            row.clear();
            for (int i = 0; i < cols; ++i) row.push_back(Query->FieldValue(i));
            Destination->AppendRecord(row);
        }
        // Appending leaves the cursor at the end, so it is moved back before the handler sees the
        // dataset. The handler runs while controls are still disabled, and an exception from it
        // goes through the same restore.
        Destination->First();
        if (afterScroll) afterScroll(*Destination);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// Only the searched name is trimmed. The comparison ignores case, so quoted names that differ in
// case alone count as the same table.
bool FibTableExists(TFbDatabase* DB, const QString& TableName, bool WithSystem) {
    const QStringList names = DB->TableNames(WithSystem);
    for (const QString& n : names)
        if (n.compare(TableName.trimmed(), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// ---- the grid

Variant FibQueryValueTrByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V, TFbTransaction* T) {
    // The forms without names pass an empty list down to here, which makes Bind work by position.
    return Run(SQL, N, V, T, Shape::Value, "znFIB").value;
}
Variant FibQueryValueTr(const QString& SQL, const TVariantDynArray& V, TFbTransaction* T) {
    return FibQueryValueTrByName(SQL, {}, V, T);
}
Variant FibQueryValueDBByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V, TFbDatabase* DB) {
    return RunDB(SQL, N, V, DB, false, Shape::Value, "znFIB").value;
}
Variant FibQueryValueDB(const QString& SQL, const TVariantDynArray& V, TFbDatabase* DB) {
    return FibQueryValueDBByName(SQL, {}, V, DB);
}

// The execute forms with a transaction equal the query forms, because read or write access was
// fixed when the caller set up that transaction.
Variant FibExecSQLTrByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V, TFbTransaction* T) {
    return FibQueryValueTrByName(SQL, N, V, T);
}
// Takes a transaction, although FibExecSQL without names takes a database and commits on its own.
Variant FibExecSQLByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V, TFbTransaction* T) {
    return FibQueryValueTrByName(SQL, N, V, T);
}
Variant FibExecSQLTr(const QString& SQL, const TVariantDynArray& V, TFbTransaction* T) {
    return FibQueryValueTrByName(SQL, {}, V, T);
}
Variant FibExecSQLDBByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V, TFbDatabase* DB) {
    // Write access is the one difference from FibQueryValueDBByName. The statement is committed
    // before its value, such as one from RETURNING, is handed back.
    return RunDB(SQL, N, V, DB, true, Shape::Value, "znFIB").value;
}
Variant FibExecSQLDB(const QString& SQL, const TVariantDynArray& V, TFbDatabase* DB) {
    return FibExecSQLDBByName(SQL, {}, V, DB);
}
Variant FibExecSQL(const QString& SQL, const TVariantDynArray& V, TFbDatabase* DB) {
    return FibExecSQLDBByName(SQL, {}, V, DB);
}

TVariantDynArray FibQueryValuesTrByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V,
                                        TFbTransaction* T) {
    return Run(SQL, N, V, T, Shape::Row, "znFIB").list;
}
TVariantDynArray FibQueryValuesTr(const QString& SQL, const TVariantDynArray& V, TFbTransaction* T) {
    return FibQueryValuesTrByName(SQL, {}, V, T);
}
TVariantDynArray FibQueryValuesDBByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V,
                                        TFbDatabase* DB) {
    return RunDB(SQL, N, V, DB, false, Shape::Row, "znFIB").list;
}
TVariantDynArray FibQueryValuesDB(const QString& SQL, const TVariantDynArray& V, TFbDatabase* DB) {
    return FibQueryValuesDBByName(SQL, {}, V, DB);
}

TVariantDynArray FibQueryValuesRowsTrByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V,
                                            TFbTransaction* T) {
    // Shape::Column takes the first field of each row, whereas the FibQueryValues forms above take
    // each field of the first row.
    return Run(SQL, N, V, T, Shape::Column, "znFIB").list;
}
TVariantDynArray FibQueryValuesRowsTr(const QString& SQL, const TVariantDynArray& V, TFbTransaction* T) {
    return FibQueryValuesRowsTrByName(SQL, {}, V, T);
}
TVariantDynArray FibQueryValuesRowsDBByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V,
                                            TFbDatabase* DB) {
    return RunDB(SQL, N, V, DB, false, Shape::Column, "znFIB").list;
}
TVariantDynArray FibQueryValuesRowsDB(const QString& SQL, const TVariantDynArray& V, TFbDatabase* DB) {
    return FibQueryValuesRowsDBByName(SQL, {}, V, DB);
}

Variant FibQueryValues2DTrByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V,
                                 TFbTransaction* T) {
    return Run(SQL, N, V, T, Shape::All, "znFIB").value;
}
Variant FibQueryValues2DTr(const QString& SQL, const TVariantDynArray& V, TFbTransaction* T) {
    return FibQueryValues2DTrByName(SQL, {}, V, T);
}
Variant FibQueryValues2DDBByName(const QString& SQL, const QStringList& N, const TVariantDynArray& V,
                                 TFbDatabase* DB) {
    return RunDB(SQL, N, V, DB, false, Shape::All, "znFIB").value;
}
Variant FibQueryValues2DDB(const QString& SQL, const TVariantDynArray& V, TFbDatabase* DB) {
    return FibQueryValues2DDBByName(SQL, {}, V, DB);
}

void FibReadQueryTrByName(TClientDataSet* Destination, const QString& SQL, const QStringList& N,
                          const TVariantDynArray& V, TFbTransaction* T) {
    if (!T) throw EDatabaseError(QStringLiteral("Не указана транзакция"));
    TFbQuery q(nullptr, T);
    // The copy has to happen inside the transaction, since rows are still being fetched from the
    // open cursor. The query is executed beforehand, so an open one is closed here rather than by
    // FibCopyQueryToDataSet.
    InTransaction(T, [&] {
        q.SetSQL(SQL);
        Bind(&q, N, V, "znFIB");
        q.ExecQuery();
        FibCopyQueryToDataSet(Destination, &q);
        q.Close();
    });
}
void FibReadQueryTr(TClientDataSet* Destination, const QString& SQL, const TVariantDynArray& V, TFbTransaction* T) {
    FibReadQueryTrByName(Destination, SQL, {}, V, T);
}
void FibReadQueryDBByName(TClientDataSet* Destination, const QString& SQL, const QStringList& N,
                          const TVariantDynArray& V, TFbDatabase* DB) {
    if (!DB) throw EDatabaseError(QStringLiteral("Не указана база данных"));
    TFbTransaction tr(nullptr, DB);
    // Read-only, without snapshot or wait, matching the query forms that go through RunDB.
    tr.SetParams(false, false, false);
    FibReadQueryTrByName(Destination, SQL, N, V, &tr);
}
void FibReadQueryDB(TClientDataSet* Destination, const QString& SQL, const TVariantDynArray& V, TFbDatabase* DB) {
    FibReadQueryDBByName(Destination, SQL, {}, V, DB);
}
