/*
 * Runs SQL for the data module and hands results back as values, lists or client tables. Every
 * read form ends in Run, which picks the transaction: the caller's, that of a cached prepared
 * statement, or a short one of its own. It then binds the parameters and lets ReadShape fetch the
 * result in the wanted form. Executes by SQL text meet in ExecSQLByName, which has no cache path.
 * The process-wide engine setting decides which connection is used when the caller gives no
 * transaction, and which kind of dataset or query the general factories build.
 */
#include "datamodule/Statements.h"

#include "core/ClientDataSet.h"

#include <atomic>

namespace {
// Shared by all TStatements objects and atomic, so it can be read and set from different threads.
// Run and ExecSQLByName load it once per call and keep that copy, so a change in between cannot
// mix two engines within one call.
std::atomic<int> g_engine{enUIB};

const QString kNoEngine = QStringLiteral("Не реализовано для данного типа движка баз данных");

// Reads what the executed statement gives for a shape.
Variant ReadShape(TFbQuery* q, int shape, TClientDataSet* dest, TVariantDynArray* list) {
    using S = DbHelpers::Shape;
    // The numbers follow the order of TStatements::Shape, which is private and therefore arrives
    // as an int: Value 0, Row 1, Column 2, All 3, and Copy as the default. Reordering that enum
    // means changing these cases too. list is written only for 1 and 2 and dest is used only by
    // the default, so callers pass nullptr for the one they don't need.
    switch (shape) {
    case 0: return DbHelpers::Read(q, S::Value).value;
    case 1: *list = DbHelpers::Read(q, S::Row).list; return Variant();
    case 2: *list = DbHelpers::Read(q, S::Column).list; return Variant();
    case 3: return DbHelpers::Read(q, S::All).value;
    default:
        CopyQueryToClientDataSet(dest, q);
        return Variant();
    }
}

// The first value a statement returns; Empty when it returns nothing.
Variant ExecRead(TFbQuery* q) {
    q->ExecQuery();
    Variant r;
    // A statement without RETURNING has no fields and leaves r Empty. The value is taken before
    // Close, while the query still stands on its row, and later rows are not read.
    if (q->FieldCount() > 0 && q->Open() && !q->Eof()) r = q->FieldValue(0);
    q->Close();
    return r;
}
}  // namespace

TDBEngineType DMEngineType() { return TDBEngineType(g_engine.load()); }
void SetDMEngineType(TDBEngineType Engine) { g_engine = Engine; }

std::vector<TParamBinding> MatchParamValues(const QStringList& StatementParams, const QStringList& Names,
                                            const TVariantDynArray& Values) {
    std::vector<TParamBinding> r;
    if (Names.isEmpty()) {
        // Three parameters and two values give bindings for indexes 0 and 1 only. The third
        // parameter gets no entry and keeps the NULL that BindParamValues sets beforehand.
        const int n = std::min<int>(StatementParams.size(), int(Values.size()));
        for (int i = 0; i < n; ++i) r.push_back({i, Values[size_t(i)]});
        return r;
    }
    // Names and values pair up by position, and whatever the longer list has beyond the shorter
    // one is dropped. A name given twice yields two bindings for the same index in list order, so
    // the later value is the last one set.
    const int n = std::min<int>(Names.size(), int(Values.size()));
    for (int i = 0; i < n; ++i) {
        const QString name = Names[i].trimmed();
        for (int p = 0; p < StatementParams.size(); ++p) {
            if (StatementParams[p].compare(name, Qt::CaseInsensitive) == 0) {
                r.push_back({p, Values[size_t(i)]});
                // Parameter names are distinct, so the first match is the only one.
                break;
            }
        }
    }
    return r;
}

void BindParamValues(TFbQuery* Query, const QStringList& Names, const TVariantDynArray& Values) {
    QStringList params;
    const int count = Query->ParamCount();
    for (int i = 0; i < count; ++i) params << Query->ParamName(i);
    // A cached statement is used again by later calls. Without this reset, a parameter that gets
    // no value this time would keep the one from the previous call.
    Query->ClearParams();
    for (const TParamBinding& b : MatchParamValues(params, Names, Values))
        Query->SetParam(b.Index, b.Value.IsEmpty() ? Variant::Null() : b.Value);
}

QStringList UniqueColumnNames(const QStringList& Names) {
    QStringList r;
    for (const QString& n : Names) {
        QString name = n;
        // The number is always added to the original name, not to the last attempt. ID, ID1, ID
        // becomes ID, ID1, ID2, because ID1 is already taken; ID, ID, ID1 becomes ID, ID1, ID11.
        for (int k = 1; r.contains(name, Qt::CaseInsensitive); ++k) name = n + QString::number(k);
        r << name;
    }
    return r;
}

void CopyQueryToClientDataSet(TClientDataSet* Dest, TFbQuery* Query) {
    // Bound controls and the scroll handler stay silent while the table is rebuilt and filled;
    // otherwise they would react to the intermediate states and to the moves of the loading.
    Dest->DisableControls();
    TDataSetNotifyEvent afterScroll = Dest->AfterScroll;
    Dest->AfterScroll = nullptr;
    // Runs on success and on failure alike, so that the table gets its handler and controls back
    // and the query does not stay open. DisableControls and EnableControls have to stay paired.
    auto restore = [&] {
        if (Query->Open()) Query->Close();
        Dest->AfterScroll = afterScroll;
        Dest->EnableControls();
    };
    try {
        if (!Query->Open()) Query->ExecQuery();
        // The structure can only be rebuilt on a closed table. Field definitions, indexes, the
        // filter and the dynamic fields of the previous result go first, since they may refer to
        // columns the new result does not have.
        if (Dest->Active()) Dest->Close();
        Dest->FieldDefs.Clear();
        Dest->IndexDefs.clear();
        Dest->SetIndexFieldNames(QString());
        Dest->SetFiltered(false);
        Dest->RemoveDynamicFields();
        const int cols = Query->FieldCount();
        QStringList names;
        for (int i = 0; i < cols; ++i) names << Query->FieldInfo(i).Name;
        // Done before the fields are defined, because a client table does not accept two fields of
        // the same name, while a join may well return them.
        names = UniqueColumnNames(names);
        for (int i = 0; i < cols; ++i) {
            int type = 0, size = 0;
            DbHelpers::ColumnFieldType(Query->FieldInfo(i), type, size);
            Dest->FieldDefs.Add(names[i], TFieldType(type), size, false);
        }
        Dest->CreateDataSet();
        // Loaded rows are not edits by the user, so they stay out of the change log.
        Dest->LogChanges = false;
        std::vector<Variant> row;
        for (; Query->Open() && !Query->Eof(); Query->Next()) {
            row.clear();
            for (int i = 0; i < cols; ++i) row.push_back(Query->FieldValue(i));
            Dest->AppendRecord(row);
        }
        Dest->First();
        // The handler was muted during the load, so it is called once here for the first row. The
        // property itself is still empty and the controls still disabled at this point; if the
        // handler throws, the catch below restores both.
        if (afterScroll) afterScroll(*Dest);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

TStatements::TStatements(TFbDatabase* DB, TFbDatabase* FibDB, TPreparedSQL* PreparedQ, TPreparedSQL* PreparedDS)
    : m_db(DB), m_fib(FibDB ? FibDB : DB), m_q(PreparedQ), m_ds(PreparedDS) {}

Variant TStatements::Run(const QString& SQL, const QStringList& Names, const TVariantDynArray& Values,
                         TFbTransaction* Tr, Shape shape, TClientDataSet* Dest, TVariantDynArray* List) {
    const int sh = int(shape);
    Variant result;
    // With a transaction given, neither the engine setting nor the caches matter: a temporary
    // query runs in it. The result is read inside the lambda, because InTransaction may end the
    // transaction as soon as the lambda returns.
    if (Tr) {
        TFbQuery q(nullptr, Tr);
        DbHelpers::InTransaction(Tr, [&] {
            q.SetSQL(SQL);
            BindParamValues(&q, Names, Values);
            result = ReadShape(&q, sh, Dest, List);
        });
        return result;
    }
    const TDBEngineType engine = DMEngineType();
    if (engine == enUIB) {
        // One-value reads have a cache of their own; rows, columns, whole results and copies share
        // the other. A missing cache is no error: the read then falls through to the transaction
        // created below.
        TPreparedSQL* cache = shape == Shape::Value ? m_q : m_ds;
        if (cache) {
            TFbQuery* item = cache->Get(SQL);
            TFbTransaction* t = item->Transaction();
            if (t && !t->Active()) t->StartTransaction();
            try {
                BindParamValues(item, Names, Values);
                result = ReadShape(item, sh, Dest, List);
            } catch (...) {
                // The item stays in the cache after a failure, so its cursor is closed to leave it
                // ready for the next call. Its transaction is not rolled back here.
                if (item->Open()) item->Close();
                throw;
            }
            return result;
        }
    } else if (engine != enFibPlus) {
        throw EDBEngineExcept(kNoEngine);
    }
    // Reached by enFibPlus, and by enUIB without a cache for this shape. The call below passes a
    // transaction, so it takes the first branch and the recursion ends after one level.
    TFbTransaction own(nullptr, engine == enUIB ? m_db : m_fib);
    own.SetParams(false, false, false);
    return Run(SQL, Names, Values, &own, shape, Dest, List);
}

// This and the read forms below differ only in the shape they ask for and in whether they pass
// names; empty Names select binding by position.
Variant TStatements::QueryValue(const QString& SQL, const TVariantDynArray& Values, TFbTransaction* Tr) {
    return Run(SQL, {}, Values, Tr, Shape::Value, nullptr, nullptr);
}
Variant TStatements::QueryValueByName(const QString& SQL, const QStringList& Names, const TVariantDynArray& Values,
                                      TFbTransaction* Tr) {
    return Run(SQL, Names, Values, Tr, Shape::Value, nullptr, nullptr);
}
TVariantDynArray TStatements::QueryValues(const QString& SQL, const TVariantDynArray& Values, TFbTransaction* Tr) {
    return QueryValuesByName(SQL, {}, Values, Tr);
}
TVariantDynArray TStatements::QueryValuesByName(const QString& SQL, const QStringList& Names,
                                                const TVariantDynArray& Values, TFbTransaction* Tr) {
    TVariantDynArray r;
    Run(SQL, Names, Values, Tr, Shape::Row, nullptr, &r);
    return r;
}
TVariantDynArray TStatements::QueryValuesRows(const QString& SQL, const TVariantDynArray& Values,
                                              TFbTransaction* Tr) {
    return QueryValuesRowsByName(SQL, {}, Values, Tr);
}
TVariantDynArray TStatements::QueryValuesRowsByName(const QString& SQL, const QStringList& Names,
                                                    const TVariantDynArray& Values, TFbTransaction* Tr) {
    TVariantDynArray r;
    // Shape::Column takes one value from each row, where QueryValuesByName takes all the values of
    // one row.
    Run(SQL, Names, Values, Tr, Shape::Column, nullptr, &r);
    return r;
}
Variant TStatements::QueryValues2D(const QString& SQL, const TVariantDynArray& Values, TFbTransaction* Tr) {
    return Run(SQL, {}, Values, Tr, Shape::All, nullptr, nullptr);
}
Variant TStatements::QueryValues2DByName(const QString& SQL, const QStringList& Names, const TVariantDynArray& Values,
                                         TFbTransaction* Tr) {
    return Run(SQL, Names, Values, Tr, Shape::All, nullptr, nullptr);
}
void TStatements::ReadQuery(TClientDataSet* Dest, const QString& SQL, const TVariantDynArray& Values,
                            TFbTransaction* Tr) {
    Run(SQL, {}, Values, Tr, Shape::Copy, Dest, nullptr);
}
void TStatements::ReadQueryByName(TClientDataSet* Dest, const QString& SQL, const QStringList& Names,
                                  const TVariantDynArray& Values, TFbTransaction* Tr) {
    Run(SQL, Names, Values, Tr, Shape::Copy, Dest, nullptr);
}
TClientDataSet* TStatements::ReadQuery(const QString& SQL, const TVariantDynArray& Values) {
    auto* cds = new TClientDataSet();
    try {
        ReadQuery(cds, SQL, Values, nullptr);
    } catch (...) {
        // The caller becomes the owner only on a normal return, so a failed read has to free the
        // table here.
        delete cds;
        throw;
    }
    return cds;
}

Variant TStatements::ExecSQL(const QString& SQL, const TVariantDynArray& Values, TFbTransaction* Tr) {
    return ExecSQLByName(SQL, {}, Values, Tr);
}

Variant TStatements::ExecSQLByName(const QString& SQL, const QStringList& Names, const TVariantDynArray& Values,
                                   TFbTransaction* Tr) {
    const TDBEngineType engine = DMEngineType();
    // The engine matters only for choosing a connection. A given transaction already has one, so
    // the call then works with any engine setting.
    if (!Tr && engine != enUIB && engine != enFibPlus) throw EDBEngineExcept(kNoEngine);
    // Declared before the query so that it is destroyed after it: the query must not outlive the
    // transaction it runs in.
    std::unique_ptr<TFbTransaction> own;
    if (!Tr) {
        own = std::make_unique<TFbTransaction>(nullptr, engine == enUIB ? m_db : m_fib);
        // The first flag asks for a write transaction; Run passes false there for its reads.
        own->SetParams(true, false, false);
        Tr = own.get();
    }
    Variant result;
    TFbQuery q(nullptr, Tr);
    DbHelpers::InTransaction(Tr, [&] {
        q.SetSQL(SQL);
        BindParamValues(&q, Names, Values);
        // The RETURNING value is fetched before InTransaction commits, while the cursor is still
        // valid.
        result = ExecRead(&q);
    });
    return result;
}

Variant TStatements::ExecSQL(TFbQuery* Query, const QStringList& Names, const TVariantDynArray& Values) {
    Variant result;
    // Uses the query's own transaction and its present SQL text, so both must be set before the
    // call. A transaction that is already active stays open, which lets a caller group several
    // executes into one commit.
    DbHelpers::InTransaction(Query->Transaction(), [&] {
        BindParamValues(Query, Names, Values);
        result = ExecRead(Query);
    });
    return result;
}

Variant TStatements::UpdateSQL(const QString& SQL, const QStringList& Names, const TVariantDynArray& Values,
                               TFbTransaction* Tr) {
    return ExecSQLByName(SQL, Names, Values, Tr);
}

// ---- factories

TFbTransaction* TStatements::CreateTransaction(TDbComponent* Owner, bool Write, bool SnapShot) {
    return UIBCreateTransaction(Owner, m_db, Write, SnapShot);
}

TFbTransaction* TStatements::CreateFibTransaction(TDbComponent* Owner, bool Write, bool SnapShot) {
    TFbTransaction* t = FibCreateTransaction(Owner, m_fib, Write, SnapShot);
    t->AutoStart = true;
    return t;
}

TFbQuery* TStatements::CreateDataSet(const QString& SQL, const QStringList& Names, const TVariantDynArray& Values,
                                     TDbComponent* Owner) {
    TFbQuery* ds = nullptr;
    switch (DMEngineType()) {
    case enUIB: ds = UIBCreateDataSet(Owner, m_db, false, false); break;
    case enFibPlus: ds = FibCreateDataSet(Owner, m_fib, false, false); break;
    default: throw EDBEngineExcept(QStringLiteral("Данный тип движка не предусмотрен в CreateDataSet"));
    }
    // Without SQL there are no parameters to bind, so Values are ignored and the caller gets a
    // bare dataset. With SQL but no values, the parameters are left as SetSQL leaves them.
    if (!SQL.isEmpty()) {
        ds->SetSQL(SQL);
        if (!Values.empty()) BindParamValues(ds, Names, Values);
    }
    return ds;
}

TFbQuery* TStatements::CreateQuery(const QString& SQL, bool Write, TDbComponent* Owner, bool SnapShot) {
    // Unlike the UIB and Fib forms below, which name their engine, this one follows the
    // process-wide setting, so the same call may return a query on either connection.
    TFbQuery* q = nullptr;
    switch (DMEngineType()) {
    case enUIB: q = UIBCreateQuery(Owner, m_db, Write, SnapShot); break;
    case enFibPlus: q = FibCreateQuery(Owner, m_fib, Write, SnapShot); break;
    default: throw EDBEngineExcept(QStringLiteral("Данный тип движка не предусмотрен в CreateQuery"));
    }
    if (!SQL.isEmpty()) q->SetSQL(SQL);
    return q;
}

TFbQuery* TStatements::CreateUIBQuery(TDbComponent* Owner, bool Write, bool SnapShot) {
    return UIBCreateQuery(Owner, m_db, Write, SnapShot);
}
TFbQuery* TStatements::CreateUIBQuery(TDbComponent* Owner, TFbTransaction* Transaction) {
    return UIBCreateQueryTR(Owner, Transaction);
}
TFbQuery* TStatements::CreateUIBDataSet(TDbComponent* Owner, bool Write, bool SnapShot) {
    TFbQuery* q = UIBCreateDataSet(Owner, m_db, Write, SnapShot);
    // Both UIB dataset factories switch this on; the UIB query factories and the Fib ones leave it
    // as created.
    q->FetchBlobs = true;
    return q;
}
TFbQuery* TStatements::CreateUIBDataSet(TDbComponent* Owner, TFbTransaction* Transaction) {
    TFbQuery* q = UIBCreateDataSetTR(Owner, Transaction);
    q->FetchBlobs = true;
    return q;
}
TFbQuery* TStatements::CreateFibQuery(TDbComponent* Owner, bool Write, bool SnapShot) {
    return FibCreateQuery(Owner, m_fib, Write, SnapShot);
}
TFbQuery* TStatements::CreateFibQuery(TDbComponent* Owner, TFbTransaction* Transaction) {
    return FibCreateQueryTr(Owner, Transaction);
}
TFbQuery* TStatements::CreateFibDataSet(TDbComponent* Owner, bool Write, bool SnapShot) {
    return FibCreateDataSet(Owner, m_fib, Write, SnapShot);
}
TFbQuery* TStatements::CreateFibDataSet(TDbComponent* Owner, TFbTransaction* Transaction,
                                        TFbTransaction* UpdateTransaction) {
    return FibCreateDataSetTr(Owner, Transaction, UpdateTransaction);
}

void TStatements::StartTransaction(TFbQuery* Query) { TDBUnify::StartTransaction(Query); }
void TStatements::Commit(TFbQuery* Query) { TDBUnify::Commit(Query); }
void TStatements::SetParamValues(TFbQuery* DS, const QStringList& Names, const TVariantDynArray& Values) {
    TDBUnify::SetParamValues(DS, Names, Values);
}
void TStatements::SetSQL(TFbQuery* DS, const QString& SQL) {
    // Checked before the text is touched, so a refused call leaves the open dataset as it was.
    if (DS->Open()) throw EDatabaseError(QStringLiteral("Нельзя менять текст запроса открытого набора данных"));
    DS->SetSQL(SQL);
}
