#pragma once
// The MDLP document journals: MDLP_INCOME_DOCS and MDLP_OUTCOME_DOCS mirror
// the service's incoming and outgoing documents of our organisations with
// their headers, bodies and (outgoing) tickets; the vocabulary tables that
// every MDLP window shows codes with.
//
// Everything runs on the calling thread over the caller's connection; each
// document is written in a transaction of its own, so other workstations
// see it at once, and a run is held across workstations by a named lock
// ("LoadIncomeJournal", "LoadOutcomeJournal").
#include "core/DateTime.h"
#include "core/Json.h"
#include "mdlp/MdlpClient.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class MdlpClient;
class TFbDatabase;
class TWaitHandle;

// ---------------------------------------------------------------- vocabulary

struct TMdlpVocabRow {
    QString Code, Short, Long;
};
// Index 1 to 5 (row 0 of the list is index 1).
const QList<TMdlpVocabRow>& MDLPProcessingStatuses();
// Index 1 to 8.
const QList<TMdlpVocabRow>& MDLPDocStatuses();
// Index 0 to 4.
const QStringList& MDLPUploadTypes();
// Code and name (Short); index 1 to 22 and 1 to 75.
const QList<TMdlpVocabRow>& MDLPIncomeDocTypes();
const QList<TMdlpVocabRow>& MDLPOutcomeDocTypes();
// Index 1 to 5.
const QStringList& MDLPSourceTypes();
// The text of a source of financing: 1 to 5 their names, else SType + ": ?".
QString GetSourceTypeName(const QString& SType);
// The name of a code in a list, or the code itself.
QString MdlpVocabName(const QList<TMdlpVocabRow>& List, const QString& Code);

// ---------------------------------------------------------------- headers

struct TDOCREC {
    QString Document_ID, Request_ID, Date, Processed_Date, Sys_id, Sender, Sender_sys_id, Receiver, Receiver_sys_id,
        Doc_version, Doc_type, Doc_status, Processing_doc_status, File_uploadtype;
    void Clear() { *this = TDOCREC(); }
};
enum TLoadDocType { ldtNone, ldtInsert, ldtEdit };
struct TLoadDocResultType {
    int64_t ID = 0;
    TLoadDocType LoadDocType = ldtNone;
};
enum TOutDocType { odtAllExceptCash = 0, odtCash = 1 };
// Types "10511" and "10531" are the cash class.
bool MdlpIsCashDocType(const QString& DocType);

// The header of one element of a document list; EMDLP "Не найден ..." when
// document_id, request_id, date or sys_id is missing.
TDOCREC ParseDoc(const TJson& JSonValue, bool IsIncomeDoc);

// The checked reply of a document list: "total" and the array of elements.
// Prefixes: the texts of the journal checks (Plain false) or of the document
// lists (Plain true, "... при запросе документов"); ArrayName "documents" or
// "entries".
struct TMdlpDocPage {
    TJson Reply;
    int64_t Total = 0;
    const TJson* Items = nullptr;  // into Reply
};
TMdlpDocPage MdlpCheckDocPage(const QString& Text, bool Plain = false, const char* ArrayName = "documents");

// ---------------------------------------------------------------- journals

struct TMdlpJournalCounts {
    int All = 0, Add = 0, Edit = 0;
    // "Прочитано: n, Добавлено: n, Исправлено: n"
    QString Text() const;
};

class TMdlpJournals {
public:
    TMdlpJournals(MdlpClient& Client, TFbDatabase* DB);

    TLoadDocResultType LoadIncomeDoc(int64_t ID_ORG, const QString& DOCUMENT_ID, bool DataRequired, TWaitHandle* WF);
    TLoadDocResultType LoadIncomeDoc(int64_t ID_ORG, const TDOCREC& DOCREC, bool DataRequired, TWaitHandle* WF);
    TLoadDocResultType LoadOutcomeDoc(int64_t ID_ORG, const QString& DOCUMENT_ID, bool DataRequired, TWaitHandle* WF);
    TLoadDocResultType LoadOutcomeDoc(int64_t ID_ORG, const TDOCREC& DOCREC, bool DataRequired, TWaitHandle* WF);

    // Incremental runs (ID_ORG 0: every main own organisation). The counts
    // are set to 0 first and kept as far as the run came when it raises.
    void LoadIncomeJournal(int64_t ID_ORG, TMdlpJournalCounts& Result, TWaitHandle* WF);
    void LoadOutcomeJournal(int64_t ID_ORG, TMdlpJournalCounts& Result, TOutDocType OutDocType, TWaitHandle* WF);
    // Full re-checks, a page per organisation in turn.
    void ReLoadIncomeJournal(int64_t ID_ORG, TMdlpJournalCounts& Result, bool ReloadDocs, TWaitHandle* WF);
    void ReLoadOutcomeJournal(int64_t ID_ORG, TMdlpJournalCounts& Result, bool ReloadDocs, TOutDocType OutDocType,
                              TWaitHandle* WF);

    // The marker names.
    static QString IncomeMarker(int64_t ID_ORG);
    static QString OutcomeMarker(int64_t ID_ORG, TOutDocType OutDocType);

    // Today, for the completion pass's six months (tests set it).
    std::function<TDateTime()> Today;

private:
    TLoadDocResultType loadDoc(bool Out, int64_t ID_ORG, const QString& DOCUMENT_ID, bool DataRequired, TWaitHandle* WF);
    TLoadDocResultType loadHeader(bool Out, int64_t ID_ORG, const TDOCREC& D, bool DataRequired, TWaitHandle* WF);
    void incremental(bool Out, int64_t ID_ORG, TMdlpJournalCounts& R, TOutDocType OutDocType, TWaitHandle* WF);
    void recheck(bool Out, int64_t ID_ORG, TMdlpJournalCounts& R, bool ReloadDocs, TWaitHandle* WF);
    QList<int64_t> orgs(int64_t ID_ORG);
    TMdlpDocPage page(bool Out, int64_t ID_ORG, int64_t StartFrom, TWaitHandle* WF, QString* Text);

    MdlpClient& m_client;
    TFbDatabase* m_db;
};

// The result of an interactive run, as its alert shows it.
enum TMdlpRunOutcome { mroSuccess, mroStopped, mroLocked, mroError };
struct TMdlpRunReport {
    TMdlpRunOutcome Outcome = mroSuccess;
    TMdlpJournalCounts Counts;
    QString Header;   // the success or failure header
    QString Message;  // the alert's text
    int DisplayTime = -1;  // -1 the default, 0 until closed
};
enum TMdlpJournalRun { mjrLoadIncome, mjrReloadIncome, mjrLoadOutcome, mjrReloadOutcome };
// The wait caption of a run.
QString MdlpJournalWaitCaption(TMdlpJournalRun Run, TOutDocType OutDocType);
// Runs one journal run for every main organisation and words its outcome.
TMdlpRunReport RunMdlpJournal(TMdlpJournals& J, TMdlpJournalRun Run, TOutDocType OutDocType, bool ReloadDocs,
                              TWaitHandle* WF);
