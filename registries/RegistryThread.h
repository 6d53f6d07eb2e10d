#pragma once
// TMyRegistryThread: the automatic registration of a list of register rows
// (rejected series, producers' registered prices...) to the goods,
// producers and countries of the directories. A background query thread
// over a copy of the rows' IDs: for each ID, optionally deletes the row's
// old registrations, then runs the register's registration procedure and
// adds its RESULT_COUNT. One transaction, committed at the end, after a stop
// or after an error (the rows done so far are kept); at the end an alert
// (header "Автоматическая регистрации реестра", 120 s) gives the count.
//
//   auto* th = new TMyRegistryThread(BadSeriesRegistryStatements(), ReReg);
//   th->SetIDs(ids);                       // the thread keeps its own copy
//   th->SetWaitForm(new TMyWaitOpening("Идет авторегистрация", ...));
//   th->FreeWaitForm = true;
//   th->Start();
#include "db/DBThread.h"

#include <QList>
#include <QString>
#include <memory>

class TClientDataSet;

// The two statements of one register. Register is the head of the call up to
// and including the comma before the check flag: the thread adds "0)" with
// re-registration (no check of existing links), "1)" without.
struct TRegistryStatements {
    QString Delete;    // "delete from <links> where <row key> = :id"
    QString Register;  // "select result_count from <procedure>(:id,"
};

// The rejected series: links in BAD_SERIES_REG, REGISTER_BAD_SERIES.
TRegistryStatements BadSeriesRegistryStatements();

class TMyRegistryThread : public TDBThread {
    Q_OBJECT
public:
    TMyRegistryThread(const TRegistryStatements& Statements, bool pReReg);
    ~TMyRegistryThread() override;

    bool ReReg = false;
    TRegistryStatements Statements;

    // Makes the thread's own ID dataset (field "ID", 64-bit) from the list and
    // sets it as ReturnData; the thread frees it at the end. A dataset set
    // with SetReturnData instead stays its caller's.
    void SetIDs(const QList<qint64>& IDs);

    // The register statement as run ("...(:id,0)" or "...(:id,1)").
    QString RegisterSQL() const;

    // Results, valid in OnTerminate and after.
    int Registered() const { return m_registered; }
    QString FinalText() const { return m_finalText; }  // without the count line
    // The last ID reached (0 before the first), logged when the run fails.
    qint64 LastID() const { return m_lastID; }
    // The alert's text: final text, CR, "Зарегистрировано позиций: " + count.
    QString AlertText() const;

    static QString AlertCaption() { return QStringLiteral("Автоматическая регистрации реестра"); }
    static int AlertSeconds() { return 120; }

protected:
    void Execute() override;
    void AfterTerminate() override;

private:
    std::unique_ptr<TClientDataSet> m_ownIDs;
    int m_registered = 0;
    qint64 m_lastID = 0;
    QString m_finalText;
};
