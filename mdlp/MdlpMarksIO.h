#pragma once
// The exchange of marks with the MDLP service and the other channels: each
// document about a mark is one record of IN_INVOICES_MARKS_IO or
// OUT_INVOICES_MARKS_IO, and the mark's exchange status (IO_STATUS,
// IO_STATUS_DT) follows from its records. Also the carrying of statuses
// into internal receipts, the repair of the journals' request ids, and the
// printable form of a mark.
//
// Statements run on the given connection, in the caller's transaction when
// one is given, else each in a short one of its own.
#include "core/Currency.h"
#include "core/DateTime.h"
#include "datamodule/LookupSql.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class MdlpClient;
class TFbDatabase;
class TFbTransaction;
class TFbQuery;
class TWaitHandle;

// What a record does to its mark's status: the table of exchange kinds
// (compared without regard to case) against the mark's status and the
// record's result. Nullopt: the status stays.
// Status: the mark's io_status (null counts as 0); Result: the record's
// oper_result; HasParent: the mark lies in a box (id_parent set).
std::optional<int> IOStatusAfter(const QString& DocType, bool IsOut, int Status, int Result, bool HasParent);
// Whether a record of DocType with Result changes the status of any mark
// (false: the records leave every status as it is).
bool IOStatusMayChange(const QString& DocType, bool IsOut, int Result);
// Scheme 912 on the incoming side with result 1: the marks inside this one
// that are already extracted (status 8) take its moment, whatever its status.
bool IOStatusRefreshesChildren(const QString& DocType, bool IsOut, int Result);

// Many new incoming marks of one document, each with its exchange record of
// the document, as InsertInMarkRecorded would write them one by one: the
// marks are written in groups of Group through one prepared statement, in
// the caller's transaction. Every mark gives the same Columns, in order.
class TInMarksWriter {
public:
    TInMarksWriter(TFbTransaction* TR, const QStringList& Columns, int IO_TYPE, const QString& DOC_ID, const QString& REQUEST_ID,
                   TDateTime DOC_DT, const QString& DOC_TYPE, TDateTime OPER_DT, int Group = 50);
    ~TInMarksWriter();
    TInMarksWriter(const TInMarksWriter&) = delete;
    TInMarksWriter& operator=(const TInMarksWriter&) = delete;
    // One mark's values in Columns order, kept until Flush.
    void Add(const QList<Variant>& Values);
    // Writes the kept marks, Group a statement.
    void Flush();
    int Pending() const { return int(m_pending.size()); }
    int Group() const { return m_group; }

private:
    TFbTransaction* m_tr;
    QStringList m_columns;
    int m_group;
    QString m_docType;
    TDateTime m_docDt;
    QList<Variant> m_record;
    int m_parentColumn;
    QList<QList<Variant>> m_pending;
    std::map<int, std::unique_ptr<TFbQuery>> m_statements;
};

class TMdlpMarksIO {
public:
    explicit TMdlpMarksIO(TFbDatabase* DB, TFbTransaction* TR = nullptr) : m_db(DB), m_tr(TR) {}

    // Records one exchange of a mark unless the document is recorded for it
    // already; then derives the mark's status. The new record's key, or 0.
    int64_t CheckMarksIO(bool IsOut, int IO_TYPE, int64_t ID_MARK, const QString& DOC_ID, const QString& REQUEST_ID,
                         TDateTime DOC_DT, const QString& DOC_TYPE, TDateTime OPER_DT, const QString& OPER_TEXT,
                         int OPER_RESULT, const QString& OPER_RESULT_TEXT);
    // Records one document for a list of marks at once, as CheckMarkAdvParams
    // (sent type only) and CheckMarksIO would one mark after another: each
    // mark once, marks recorded for the document already keep their records
    // and status, a missing mark fails the whole list. The ids pass through
    // TEMP_IDS, and a few statements work over the list whatever its length.
    // The number of new records.
    int RecordMarksIO(bool IsOut, int IO_TYPE, const QList<int64_t>& Marks, int SENT_TYPE, const QString& DOC_ID,
                      const QString& REQUEST_ID, TDateTime DOC_DT, const QString& DOC_TYPE, TDateTime OPER_DT,
                      const QString& OPER_TEXT, int OPER_RESULT, const QString& OPER_RESULT_TEXT);
    // A new incoming mark (its columns by name) with its exchange record of
    // the document, in one statement: the mark starts with the status and
    // moment the record gives a mark without one, as CheckMarksIO after the
    // insert would, without updating the new mark. The mark's key.
    int64_t InsertInMarkRecorded(const TLkParams& Mark, int IO_TYPE, const QString& DOC_ID, const QString& REQUEST_ID,
                                 TDateTime DOC_DT, const QString& DOC_TYPE, TDateTime OPER_DT);
    // Derives the status of the mark of exchange record ID.
    void SetIOStatus(bool ISOutInvoice, int64_t ID);
    // Stores the service's result of a document in its records on both sides.
    void CheckOperResult(const QString& DOC_ID, int OPER_Result, const QString& Oper_Result_text);
    // Keeps the sent type (-1: not given) and prices (0: not given) of a mark.
    void CheckMarkAdvParams(bool IsOut, int64_t ID_MARK, int SENT_TYPE, Currency Price, Currency SUMMARY_NDS);

private:
    int recordMarksIO(TFbTransaction* TR, bool IsOut, int IO_TYPE, const QList<int64_t>& Marks, int SENT_TYPE,
                      const QString& DOC_ID, const QString& REQUEST_ID, TDateTime DOC_DT, const QString& DOC_TYPE,
                      TDateTime OPER_DT, const QString& OPER_TEXT, int OPER_RESULT, const QString& OPER_RESULT_TEXT);

    TFbDatabase* m_db;
    TFbTransaction* m_tr;
    bool m_ending = false;  // the list's transaction ends right after the records
};

// Marks of internal receipts take the status of the same mark in the
// supplier's receipt: one execute block in a write transaction of its own,
// the counts after every row. Never raises: an error is rolled back at once
// (its row locks released), logged, and handed to OnError.
struct TSecondaryCheckResult {
    int CheckedCNT = 0, ChangedCNT = 0;
    bool Failed = false;
    QString Error;
};
TSecondaryCheckResult CheckMarkStatusSecondary(TFbDatabase* DB, TWaitHandle* WF = nullptr);
// The block itself (the benchmark runs it through isql as well).
QString MarkStatusSecondarySQL();

// Puts the service's request ids into the journals where they differ, for
// every main organisation; Alert gets ("Входящие" / "Исходящие", "Исправлено: n")
// after each organisation. Errors are EMDLP with the prefix
// "Ошибка в CHECKREQUESTID: ".
void CheckRequestID(MdlpClient& Client, TFbDatabase* DB, TWaitHandle* WF,
                    const std::function<void(const QString& Header, const QString& Text)>& Alert = {});

// The mark without group separators (character 29), case kept; whether it has one.
QString GetPrintableMark(const QString& Mark);
bool HasNotPrintable(const QString& Mark);
// "MDLP" + DOC_TYPE + "LastDoc-" + ID_ORG, and "...LastDocDT-...".
QString LastDocName(int64_t ID_ORG, const QString& DOC_TYPE);
QString LastDocDTName(int64_t ID_ORG, const QString& DOC_TYPE);
