#pragma once
// The service's verdicts on our outgoing documents: each ticket stored in
// MDLP_OUTCOME_DOCS is carried onto the exchange records of the marks the
// document named, and the marks' exchange status is derived again. Also the
// frame of the pass over outgoing documents themselves (no kind is parsed
// yet, so it selects nothing).
//
// Everything runs on the calling thread over the caller's connection; each
// ticket is written in a write transaction of its own. The passes are held
// across workstations by the named locks "ParseOutcomeTickets" and
// "ParseOutcomeDocs".
#include "core/DateTime.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

class TFbDatabase;
class TWaitHandle;

// The counters of a pass: handled, applied (result 1) and failed.
struct TMdlpPassCounts {
    int CNTTOTAL = 0, CNT = 0, CNTBadDoc = 0;
    // Tickets of documents this program has no record of sending: left as
    // they are and counted apart.
    int CNTNotSent = 0;
    int Skipped() const { return CNTTOTAL - CNT - CNTBadDoc - CNTNotSent; }
    // ", не найден отправленный документ: N" when there are such tickets,
    // for every place that shows a pass's totals.
    QString NotSentText() const;
};

// What ParseOutcomeTicket gives for a ticket of a document that no exchange
// record of a mark names (sent by another program, or never by us): nothing
// is written, the row stays unprocessed.
constexpr int kMdlpTicketNotSent = -1;

// The error alert a pass shows for one failing document (message, header).
using TMdlpAlertFn = std::function<void(const QString& Msg, const QString& Header)>;

class TMdlpTickets {
public:
    explicit TMdlpTickets(TFbDatabase* DB);

    // Applies the ticket of the row; 1 when applied, kMdlpTicketNotSent when
    // no mark's exchange record names the document. Raises EMDLP (or the
    // database's errors) and then commits nothing.
    int ParseOutcomeTicket(int64_t ID);
    // The same for the row of an MDLP document identifier.
    int ParseOutcomeTicketByDocID(const QString& DOC_ID);
    // Every qualifying ticket (ID_ORG 0: all organisations; DateStart 0: no
    // limit). ELockParam "Операция уже проводится" when the pass runs elsewhere;
    // a stop of the wait raises EAbort; other failures of the pass raise EMDLP
    // with the prefix "Ошибка в ParseOutcomeTickets: ".
    void ParseOutcomeTickets(int64_t ID_ORG, bool CheckAllDocs, TDateTime DateStart, TWaitHandle* WF,
                             TMdlpPassCounts& C);

    // No outgoing document kind is parsed: 0.
    int ParseOutcomeDoc(int64_t DOC_ID);
    // The frame of the document pass (selects nothing today).
    void ParseOutcomeDocs(int64_t ID_ORG, bool CheckAllDocs, TDateTime DateStart, TWaitHandle* WF, TMdlpPassCounts& C);

    // The error alert of a failing document (default: the desktop error alert).
    TMdlpAlertFn OnError;
    // Now, for the stamps and the progress pacing (tests set it).
    std::function<TDateTime()> Now;
    // Asks the service for a ticket again, when the stored one is not XML
    // (default: the client of the application context).
    std::function<QByteArray(int64_t ID_ORG, const QString& DocumentID)> FetchTicket;

private:
    QString refetch(int64_t ID, int64_t ID_ORG, const QString& DocID, const QString& Bad);
    TFbDatabase* m_db;
};

// The verdict of a ticket on one mark. Key: the mark's SGTIN, or its box
// number when it has none.
struct TMdlpTicketError {
    QString Code, Desc, ObjectID;
};
struct TMdlpTicket {
    bool Accepted = false;
    QString Comment;
    QList<TMdlpTicketError> Errors;
    // (result, text) for a mark: an accepted ticket gives 1 and the comment;
    // a refused one gives 2 with "code:description" for a named mark, else
    // 2 with the comment (or the first error when there is no comment).
    std::pair<int, QString> Verdict(const QString& Key) const;
};
// Reads a ticket's XML (no DTD or external entity allowed): EMDLP with the
// loader's message + CR LF + "текст: " + the text, or "Неожиданный формат
// тикета" when result;operation_result is missing.
TMdlpTicket MdlpReadTicket(const QString& Text);

// The user forms: the pass's outcome worded as its closing alert shows it.
enum TMdlpPassOutcome { mpoSuccess, mpoStopped, mpoLocked, mpoError };
struct TMdlpPassReport {
    TMdlpPassOutcome Outcome = mpoSuccess;
    TMdlpPassCounts Counts;
    QString Header, Message;
};
// The six-month start of the ticket pass without a dialog.
TDateTime MdlpTicketsDefaultStart(TDateTime Today);
TMdlpPassReport RunOutcomeTickets(TMdlpTickets& T, bool CheckAll, TDateTime DateStart, TWaitHandle* WF);
TMdlpPassReport RunOutcomeDocs(TMdlpTickets& T, bool CheckAll, TDateTime DateStart, TWaitHandle* WF);
// Shows the report as a desktop alert.
void ShowMdlpPassReport(const TMdlpPassReport& R);
