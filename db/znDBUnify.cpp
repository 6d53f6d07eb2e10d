/*
 * Lets callers work with any database component: dynamic casts find the query or transaction
 * behind it, and a null or unsuitable component raises an exception that names the called method.
 * On top of this it keeps named locks, each a locked row in the table lockers, held by a query
 * component that the owner keeps under a prefixed name until UnLockparam finds and deletes it. The
 * finders search the direct children of one shared root component for the first that offers the
 * wanted interface. The last part holds plain default behaviour for data modules.
 */
#include "db/znDBUnify.h"
#include "db/DatabaseVersion.h"
#include "db/DbVars.h"

namespace {
[[noreturn]] void NoComponent(const char* method) {
    throw Exception(QStringLiteral("Не указана компонента в ") + QLatin1String(method));
}
[[noreturn]] void WrongClass(TDbComponent* c, const char* method) {
    throw Exception(QStringLiteral("Данный тип компоненты ") + c->ClassName() + QStringLiteral(" не предусмотрен в ") +
                    QLatin1String(method));
}
TFbQuery* QueryOf(TDbComponent* c, const char* method) {
    // Both failures throw, so callers can use the returned pointer without a check.
    if (!c) NoComponent(method);
    auto* q = dynamic_cast<TFbQuery*>(c);
    if (!q) WrongClass(c, method);
    return q;
}
// Accepts a transaction or a query that has one; a database is refused, since it does not say
// which transaction is meant. wrongName only changes the method named in the wrong-class message.
TFbTransaction* znDBUnifyTransactionOf(TDbComponent* c, const char* method, const char* wrongName = nullptr) {
    if (!c) NoComponent(method);
    if (auto* t = dynamic_cast<TFbTransaction*>(c)) return t;
    if (auto* q = dynamic_cast<TFbQuery*>(c)) {
        if (!q->Transaction())
            throw Exception(QStringLiteral("У компоненты ") + q->ClassName() + QStringLiteral(" не указана транзакция"));
        return q->Transaction();
    }
    WrongClass(c, wrongName ? wrongName : method);
}
}  // namespace

void TDBUnify::SetSQL(TDbComponent* Component, const QString& SQLText) { QueryOf(Component, "SetSQL")->SetSQL(SQLText); }

void TDBUnify::AddSQL(TDbComponent* Component, const QString& SQLText) { QueryOf(Component, "AddSQL")->AddSQL(SQLText); }

QString TDBUnify::GetSQL(TDbComponent* Component) { return QueryOf(Component, "GetSQL")->SQL(); }

void TDBUnify::SetParamValues(TDbComponent* Component, const QStringList& N, const TVariantDynArray& V) {
    FibSetQueryParamValues(QueryOf(Component, "SetParamValues"), N, V);
}

void TDBUnify::SetParamValues(TDbComponent* Component, const TVariantDynArray& V) { SetParamValues(Component, {}, V); }

void TDBUnify::StartTransaction(TDbComponent* Component) {
    znDBUnifyTransactionOf(Component, "StartTransaction", "TDM.StartTransaction")->StartTransaction();
}

void TDBUnify::Commit(TDbComponent* Component) { znDBUnifyTransactionOf(Component, "Commit")->Commit(); }

void TDBUnify::Rollback(TDbComponent* Component) { znDBUnifyTransactionOf(Component, "Rollback")->Rollback(); }

void TDBUnify::CloseDataSet(TDbComponent* Component) { QueryOf(Component, "CloseDataSet")->Close(); }

Variant TDBUnify::ExecSQL(TDbComponent* Component) { return ExecSQL(Component, QStringList(), TVariantDynArray()); }

Variant TDBUnify::ExecSQL(TDbComponent* Component, const TVariantDynArray& V) { return ExecSQL(Component, {}, V); }

Variant TDBUnify::ExecSQL(TDbComponent* Component, const QStringList& N, const TVariantDynArray& V) {
    if (!Component) NoComponent("ExecSQL");
    // Besides ending an earlier result, this call checks the class of the component: it throws for
    // anything but a query, which is what makes the static_cast below valid.
    CloseDataSet(Component);
    TFbQuery* q = static_cast<TFbQuery*>(Component);
    SetParamValues(q, N, V);
    q->ExecQuery();
    Variant r = Variant::Null();
    // The answer is the first field of the first row, or null if the statement returns no fields
    // or no rows. The query is left open, so the caller can read on and has to close it.
    if (q->FieldCount() > 0 && q->Open() && !q->Eof()) r = q->FieldValue(0);
    return r;
}

Variant TDBUnify::ExecSQL(const QString& SQLText, TDbComponent* Transaction) {
    return ExecSQL(SQLText, QStringList(), TVariantDynArray(), Transaction);
}

Variant TDBUnify::ExecSQL(const QString& SQLText, const TVariantDynArray& V, TDbComponent* Transaction) {
    return ExecSQL(SQLText, {}, V, Transaction);
}

Variant TDBUnify::ExecSQL(const QString& SQLText, const QStringList& N, const TVariantDynArray& V,
                          TDbComponent* Transaction) {
    if (!Transaction) throw Exception(QStringLiteral("Не указана транзакция в ExecSQL"));
    auto* tr = dynamic_cast<TFbTransaction*>(Transaction);
    // Unlike the methods built on znDBUnifyTransactionOf, this one takes only a transaction; a
    // query is refused even if it has one.
    if (!tr) WrongClass(Transaction, "ExecSQL");
    return FibExecSQLByName(SQLText, N, V, tr);
}

TFbTransaction* TDBUnify::GetTransaction(TDbComponent* Component) {
    if (!Component) throw Exception(QStringLiteral("Не указана компонента в GetTransaction "));
    return znDBUnifyTransactionOf(Component, "GetTransaction");
}

namespace {
const QString kLockPrefix = QStringLiteral("LOCKERS_");

void EndQuietly(TFbTransaction* tr) {
    // Tries the gentlest end first: commit, then rollback, then giving up the handle. Errors of
    // the first two are swallowed, so that LockParam can still report the error that brought it
    // here.
    if (!tr || !tr->Active()) return;
    try {
        tr->Commit();
    } catch (...) {
        try {
            tr->Rollback();
        } catch (...) {
            tr->DropHandle();
        }
    }
}
}  // namespace

bool TDBUnify::LockParam(TDbComponent* AOwner, const QString& ParamName) {
    if (!AOwner) NoComponent("LockParam");
    if (!dynamic_cast<TFbDatabase*>(AOwner) && !dynamic_cast<TFbTransaction*>(AOwner) &&
        !dynamic_cast<TFbQuery*>(AOwner))
        WrongClass(AOwner, "LockParam");
    // The owner's child component with this name is the only record that it holds the lock, so
    // LockParam and UnLockparam must build the name alike.
    const QString dsName = kLockPrefix + ParamName;
    // A second call by the same owner thus also answers false, just as if someone else held the
    // lock.
    if (AOwner->FindComponent(dsName)) return false;  // this owner holds it already
    TFbQuery* ds;
    if (auto* tr = dynamic_cast<TFbTransaction*>(AOwner)) {
        ds = FibCreateQueryTr(AOwner, tr);
    } else {
        ds = FibCreateQueryFor(AOwner, true, false);  // own write, read committed, no wait
    }
    TFbTransaction* tr = ds->Transaction();
    try {
        if (!tr->Active()) tr->StartTransaction();
        // First makes sure that a row for the name exists, since "with lock" can only lock rows
        // that are there.
        ds->SetSQL(QStringLiteral("select id from lockers where name = :name"));
        ds->SetParamByName(QStringLiteral("name"), ParamName);
        ds->ExecQuery();
        bool found = !ds->Eof();
        ds->Close();
        if (!found) {
            FibExecSQLByName(QStringLiteral("insert into lockers (name) values (:name)"), {QStringLiteral("name")},
                             {ParamName}, tr);
            // The new row must be committed before other connections can see it and compete for
            // its lock. The commit ends the transaction, so another is started for the lock
            // itself.
            tr->Commit();
            tr->StartTransaction();
        }
        // If locking fails, the query is deleted below and the name goes with it, so the owner
        // does not appear to hold a lock.
        ds->SetName(dsName);
        ds->SetSQL(QStringLiteral("select id from lockers where name = :name  with lock "));
        ds->SetParamByName(QStringLiteral("name"), ParamName);
        ds->ExecQuery();
        // The query stays open and its transaction active on purpose: the row remains locked until
        // that transaction ends.
        return true;
    } catch (const EDatabaseError& e) {
        // The transaction was reached through the query, so it is ended before the query is
        // deleted.
        EndQuietly(tr);
        delete ds;
        // Another holder answers False; any other failure is an error.
        if (e.IsLockConflict()) return false;
        throw;
    } catch (...) {
        EndQuietly(tr);
        delete ds;
        throw;
    }
}

void TDBUnify::UnLockparam(TDbComponent* AOwner, const QString& ParamName, bool DeleteParam) {
    // Releasing without an owner, or a lock that is not held, does nothing, so callers may release
    // unconditionally.
    if (!AOwner) return;
    auto* ds = dynamic_cast<TFbQuery*>(AOwner->FindComponent(kLockPrefix + ParamName));
    if (!ds) return;
    TFbTransaction* tr = ds->Transaction();
    try {
        ds->Close();
        // The row is deleted in the same transaction that holds its lock, so the delete does not
        // collide with that lock, and one commit both removes the row and releases it.
        if (DeleteParam)
            FibExecSQLByName(QStringLiteral("delete from lockers where name = :name"), {QStringLiteral("name")},
                             {ParamName}, tr);
        if (tr && tr->Active()) tr->Commit();
    } catch (...) {
        // The lock ends with its transaction in any case.
        if (tr && tr->Active()) {
            try {
                // After a rollback the row in lockers is still there even if DeleteParam was set;
                // the caller gets no error.
                tr->Rollback();
            } catch (...) {
                tr->DropHandle();
            }
        }
    }
    // Removes the name from the owner as well, so that LockParam can take the same lock again.
    delete ds;
}

// ---- finders

TDbComponent* ApplicationRoot() {
    // Created on the first call and shared by the whole program. A data module must be a direct
    // child of it to be found by the finders below.
    static TDbComponent root;
    return &root;
}

bool SupportsDMInterface(TDbComponent* Component) { return dynamic_cast<IDMInterface*>(Component) != nullptr; }

bool GetDMInterfaceFrom(TDbComponent* Component, IDMInterface*& Intf) {
    // A failed cast, also of a null component, sets Intf to null, so no old value is left in it.
    Intf = dynamic_cast<IDMInterface*>(Component);
    return Intf != nullptr;
}

IDMInterface* GetDMInterface() {
    TDbComponent* root = ApplicationRoot();
    // With several matching modules the one with the lowest component index wins, so the order in
    // which they were added matters.
    for (int i = 0; i < root->ComponentCount(); ++i)
        if (auto* intf = dynamic_cast<IDMInterface*>(root->Component(i))) return intf;
    return nullptr;
}

bool SupportsDMFibInterface(TDbComponent* Component) { return dynamic_cast<IDMFibInterface*>(Component) != nullptr; }

bool GetDMFibInterfaceFrom(TDbComponent* Component, IDMFibInterface*& Intf) {
    Intf = dynamic_cast<IDMFibInterface*>(Component);
    return Intf != nullptr;
}

IDMFibInterface* GetDMFibInterface() {
    TDbComponent* root = ApplicationRoot();
    for (int i = 0; i < root->ComponentCount(); ++i)
        if (auto* intf = dynamic_cast<IDMFibInterface*>(root->Component(i))) return intf;
    return nullptr;
}

// ---- what a data module gives unless it does more

void IDMInterface::ExecSQLBatch(const std::vector<TStatement>& Statements) {
    // Runs the statements in order and drops their results. An exception ends the loop with the
    // earlier statements already executed, as no common transaction is opened here.
    for (const TStatement& s : Statements) {
        Variant unused;
        ExecSQL(s.SQL, s.Values, unused);
    }
}

// Work gets the module itself and no transaction is started, so this default does not group the
// work.
void IDMInterface::InTransaction(const std::function<void(IDMInterface* Tr)>& Work) { Work(this); }

TFbTransaction* IDMFibInterface::CreateFibTransaction(TDbComponent* AOwner, bool Write, bool SnapShot) {
    return FibCreateTransaction(AOwner, GetFibDB(), Write, SnapShot);
}

Variant IDMFibInterface::GET_FIB_DB_VARS(const QString& Name) { return GET_DB_VARS(GetFibDB(), Name); }

// The leading :: is needed: without it the name would mean this method, which would call itself
// without end.
int IDMFibInterface::GET_DATABASE_VERSIONS_MAX() { return ::GET_DATABASE_VERSIONS_MAX(); }

Variant IDMFibInterface::UpdateSQL(const QString& SQL, const QStringList& ParamNames,
                                   const TVariantDynArray& ParamValues, TFbTransaction* Transaction) {
    // With a transaction the statement becomes part of the caller's work there; without one it is
    // run on the module's database.
    if (Transaction) return FibExecSQLTrByName(SQL, ParamNames, ParamValues, Transaction);
    return FibExecSQLDBByName(SQL, ParamNames, ParamValues, GetFibDB());
}
