/*
 * Runs Firebird statements for scripts and finds the component behind a script object. A query
 * handle copies the current row into m_rows, and field handles read that copy, while parameter
 * handles go straight to the statement. Name look-ups need a prepared statement and therefore a
 * running transaction, so they start one first. A dataset handle copies SQL, connection and
 * parameters from its statement at every open.
 */
#include "scripting/db/DbScriptObjects.h"

// ---- fields and parameters

Variant TScriptXSQLVar::Value() const
{
    if (IsParam) return Statement->ParamValue(Index);
    return Rows ? Rows->FieldValue(Index) : Variant::Null();
}

void TScriptXSQLVar::SetValue(const Variant& V)
{
    if (!IsParam)
        throw EDatabaseError(QStringLiteral("Поле результата %1 доступно только для чтения").arg(Info().Name));
    Statement->SetParam(Index, V);
}

TFbColumnInfo TScriptXSQLVar::Info() const
{
    return IsParam ? Statement->ParamInfo(Index) : Statement->FieldInfo(Index);
}

TScriptXSQLVar* TScriptVarTable::Var(TFbQuery* Statement, TScriptDbQuery* Rows, const QString& Name, bool IsParam,
                                     bool Raise)
{
    if (!Statement->Prepared()) StartStatementTransaction(Statement);
    const int i = IsParam ? Statement->ParamIndex(Name) : Statement->FieldIndex(Name);
    if (i < 0) {
        if (!Raise) return nullptr;
        throw EDatabaseError(IsParam ? QStringLiteral("Параметр \"%1\" не найден").arg(Name)
                                     : QStringLiteral("Поле \"%1\" не найдено").arg(Name));
    }
    // The flag is part of the key, so field 0 and parameter 0 get separate handles. A repeated
    // look-up returns the same object.
    auto& slot = m_vars[{i, IsParam}];
    if (!slot) slot = std::make_unique<TScriptXSQLVar>(Statement, Rows, i, IsParam);
    return slot.get();
}

// ---- statements

TScriptDbQuery::~TScriptDbQuery() = default;

void TScriptDbQuery::Execute()
{
    // The old rows go first, so a failing statement leaves the handle empty and at its end.
    m_rows.clear();
    m_cur = -1;
    m_eof = true;
    TFbQuery* q = m_q.get();
    if (q->Open()) q->Close();
    StartStatementTransaction(q);
    try {
        q->ExecQuery();
    } catch (...) {
        // A statement that failed leaves nothing half-done in a transaction
        // of its own (one its factory made for it).
        TFbTransaction* tr = q->Transaction();
        // A transaction owned by something else is left for its owner to settle. An error from the
        // rollback is swallowed so that the statement's own error is the one rethrown.
        if (tr && tr->Owner() == q && tr->Active()) {
            try {
                tr->Rollback();
            } catch (...) {
            }
        }
        throw;
    }
    if (q->FieldCount() > 0 && q->Open() && !q->Eof()) {
        m_rows.push_back(q->RowValues());
        m_cur = 0;
        m_eof = false;
    } else if (q->FieldCount() > 0 && !q->IsSelect() && !q->Eof()) {
        // RETURNING and EXECUTE PROCEDURE: one row of output.
        m_rows.push_back(q->RowValues());
        m_cur = 0;
        m_eof = false;
    }
}

void TScriptDbQuery::Close()
{
    if (m_q->Open()) m_q->Close();
    m_rows.clear();
    m_cur = -1;
    m_eof = true;
}

bool TScriptDbQuery::Eof() const { return m_eof; }

// At the end of the cursor m_rows and m_cur stay as they are, so the last row remains readable.
// After three kept rows m_cur is still 2, and Prior then moves to 1.
void TScriptDbQuery::fetchRow()
{
    TFbQuery* q = m_q.get();
    if (!q->Open() || q->Eof()) {
        m_eof = true;
        return;
    }
    q->Next();
    if (q->Eof()) {
        m_eof = true;
        return;
    }
    if (m_keepRows) {
        m_rows.push_back(q->RowValues());
        m_cur = int(m_rows.size()) - 1;
    } else {
        m_rows.assign(1, q->RowValues());
        // With a single stored row m_cur counts the rows passed and is no index into m_rows; Bof
        // uses it.
        ++m_cur;
    }
}

void TScriptDbQuery::Next()
{
    // After Prior or First the rows already fetched are replayed before the cursor moves on.
    if (m_keepRows && m_cur + 1 < int(m_rows.size())) {
        ++m_cur;
        return;
    }
    if (m_rows.empty()) {
        m_eof = true;
        return;
    }
    fetchRow();
}

void TScriptDbQuery::Prior()
{
    if (!m_keepRows || m_rows.empty()) return;
    if (m_cur > 0) --m_cur;
    m_eof = false;
}

void TScriptDbQuery::First()
{
    if (!m_keepRows) return;
    m_cur = m_rows.empty() ? -1 : 0;
    m_eof = m_rows.empty();
}

void TScriptDbQuery::Last()
{
    if (!m_keepRows || m_rows.empty()) return;
    while (!(m_q->Eof())) {
        m_q->Next();
        // Next may have run off the end, where there is no row to keep.
        if (!m_q->Eof()) m_rows.push_back(m_q->RowValues());
    }
    m_cur = int(m_rows.size()) - 1;
    m_eof = false;
}

Variant TScriptDbQuery::FieldValue(int Index) const
{
    if (m_rows.empty() || Index < 0) return Variant::Null();
    const std::vector<Variant>& row = m_keepRows ? m_rows[size_t(m_cur)] : m_rows.back();
    return size_t(Index) < row.size() ? row[size_t(Index)] : Variant::Null();
}

// ---- datasets

TScriptDbDataSet::TScriptDbDataSet(TFbQuery* Q, QString Cls)
    : TFbQueryDataSet(Q->Database(), Q->Transaction()), m_q(Q), m_cls(std::move(Cls))
{
}

TScriptDbDataSet::~TScriptDbDataSet()
{
    // The body runs before m_q is destroyed, so the dataset closes while its statement still
    // exists.
    if (Active()) Close();
}

void TScriptDbDataSet::InternalOpen()
{
    TFbQuery* q = m_q.get();
    Database = q->Database();
    Transaction = q->Transaction();
    SQL = q->SQL();
    // Values from an earlier open must not linger after the statement's parameters change.
    ClearParams();
    if (!SQL.trimmed().isEmpty() && Transaction && (!Database || Database->Connected()))
        for (int i = 0; i < q->ParamCount(); ++i) SetParam(q->ParamName(i), q->ParamValue(i));
    TFbQueryDataSet::InternalOpen();
}

// ---- the component behind a script object

TDbComponent* DbComponentOf(TObject* Object)
{
    if (!Object) return nullptr;
    if (auto* q = dynamic_cast<TScriptDbQuery*>(Object)) return q->Query();
    // A dataset handle stands for its statement, not for itself.
    if (auto* d = dynamic_cast<TScriptDbDataSet*>(Object)) return d->Query();
    if (auto* t = dynamic_cast<TScriptDbTransaction*>(Object)) return t->Transaction();
    if (auto* db = dynamic_cast<TScriptDbDatabase*>(Object)) return db->Database();
    return dynamic_cast<TDbComponent*>(Object);
}

TDbComponent* DbComponentArg(TObject* Object, const QString& Method)
{
    if (!Object) throw Exception(QStringLiteral("Не указана компонента в ") + Method);
    TDbComponent* c = DbComponentOf(Object);
    if (!c)
        throw Exception(QStringLiteral("Данный тип компоненты ") + Object->ClassName() + QStringLiteral(" не предусмотрен в ") +
                        Method);
    return c;
}

TFbTransaction* DbTransactionOf(TObject* Object)
{
    // A query handle gives nullptr here, since its component is the statement; its transaction is
    // not looked up.
    return dynamic_cast<TFbTransaction*>(DbComponentOf(Object));
}

void StartStatementTransaction(TFbQuery* Statement)
{
    TFbTransaction* tr = Statement ? Statement->Transaction() : nullptr;
    if (tr && !tr->Active()) tr->StartTransaction();
}
