#pragma once
// Firebird components as scripts hold them. Every factory of the data module
// makes a TFbQuery; the script class of a handle is the one its factory
// names (TpFIBQuery, TUIBQuery, TpFIBDataSet, TUIBDataSet...), so the
// handles below carry that name and the component they wrap.
//
//   TScriptDbDatabase     one of the data module's attachments (not owned)
//   TScriptDbTransaction  a transaction (owned by the handle)
//   TScriptDbQuery        a statement read row by row (owned); the UIB kind
//                         keeps the rows it fetched for Prior, First and Last
//   TScriptDbDataSet      a dataset view: Open reads the statement's rows
//                         into the client dataset
//   TScriptXSQLVar        a field or parameter of a statement; made and owned
//                         by its query handle, valid while the query lives
#include "db/FbClient.h"
#include "db/FbQueryDataSet.h"

#include <map>
#include <memory>
#include <vector>

class TScriptDbDatabase : public TObject {
public:
    TScriptDbDatabase(TFbDatabase* DB, QString Cls) : m_db(DB), m_cls(std::move(Cls)) {}
    QString ClassName() const override { return m_cls; }
    TFbDatabase* Database() const { return m_db.get(); }

private:
    TObjRef<TFbDatabase> m_db;
    QString m_cls;
};

class TScriptDbTransaction : public TObject {
public:
    // Owned: freed (rolled back when still active) with the handle; else a
    // view of a statement's transaction.
    TScriptDbTransaction(TFbTransaction* Tr, QString Cls, bool Owned = true)
        : m_tr(Tr), m_owned(Owned ? Tr : nullptr), m_cls(std::move(Cls)) {}
    QString ClassName() const override { return m_cls; }
    TFbTransaction* Transaction() const { return m_tr.get(); }

private:
    TObjRef<TFbTransaction> m_tr;
    std::unique_ptr<TFbTransaction> m_owned;
    QString m_cls;
};

class TScriptDbQuery;

class TScriptXSQLVar : public TObject {
public:
    TScriptXSQLVar(TFbQuery* Statement, TScriptDbQuery* Rows, int Index, bool IsParam)
        : Statement(Statement), Rows(Rows), Index(Index), IsParam(IsParam) {}
    QString ClassName() const override { return QStringLiteral("TFIBXSQLVAR"); }
    TFbQuery* Statement;
    TScriptDbQuery* Rows;  // where a field's values come from (nullptr for parameters of a dataset)
    int Index;
    bool IsParam;
    Variant Value() const;
    void SetValue(const Variant& V);
    TFbColumnInfo Info() const;
};

// The field and parameter handles of one statement.
class TScriptVarTable {
public:
    // nullptr for an unknown name unless Raise.
    TScriptXSQLVar* Var(TFbQuery* Statement, TScriptDbQuery* Rows, const QString& Name, bool IsParam, bool Raise);

private:
    std::map<std::pair<int, bool>, std::unique_ptr<TScriptXSQLVar>> m_vars;
};

class TScriptDbQuery : public TObject {
public:
    TScriptDbQuery(TFbQuery* Q, QString Cls, bool KeepRows) : m_q(Q), m_cls(std::move(Cls)), m_keepRows(KeepRows) {}
    ~TScriptDbQuery() override;
    QString ClassName() const override { return m_cls; }
    TFbQuery* Query() const { return m_q.get(); }

    // Executes the statement (a select opens its cursor on the first row).
    void Execute();
    void Close();
    bool Eof() const;
    bool Bof() const { return m_cur <= 0; }
    void Next();
    // Only for the kind that keeps its rows.
    void Prior();
    void First();
    void Last();
    // The current row's value of a result column.
    Variant FieldValue(int Index) const;
    // The handle of a field or parameter (nullptr for an unknown name when
    // !Raise).
    TScriptXSQLVar* Var(const QString& Name, bool IsParam, bool Raise) { return m_vars.Var(m_q.get(), this, Name, IsParam, Raise); }

private:
    void fetchRow();
    std::unique_ptr<TFbQuery> m_q;
    QString m_cls;
    bool m_keepRows;
    std::vector<std::vector<Variant>> m_rows;  // kept rows (or the current one)
    int m_cur = -1;
    bool m_eof = true;
    TScriptVarTable m_vars;
};

class TScriptDbDataSet : public TFbQueryDataSet {
public:
    TScriptDbDataSet(TFbQuery* Q, QString Cls);
    ~TScriptDbDataSet() override;
    QString ClassName() const override { return m_cls; }
    TFbQuery* Query() const { return m_q.get(); }
    TScriptXSQLVar* ParamVar(const QString& Name, bool Raise) { return m_vars.Var(m_q.get(), nullptr, Name, true, Raise); }

protected:
    void InternalOpen() override;

private:
    std::unique_ptr<TFbQuery> m_q;
    TScriptVarTable m_vars;
    QString m_cls;
};

// The Firebird component a script object stands for: the handle's component,
// or the object itself when it is one; nullptr for other objects.
TDbComponent* DbComponentOf(TObject* Object);
// The same, raising the data module's texts: for nil "Не указана компонента
// в <Method>", for another class "Данный тип компоненты <class> не
// предусмотрен в <Method>".
TDbComponent* DbComponentArg(TObject* Object, const QString& Method);
TFbTransaction* DbTransactionOf(TObject* Object);
// Starts the statement's transaction when it is not running, so that the
// statement can be prepared and its parameters and fields looked up.
void StartStatementTransaction(TFbQuery* Statement);
