#pragma once
// What the journal windows and the exchange history of a mark do without
// widgets: the list statements with their filter lines and parameters, the
// text columns filled on the list thread, the ignore mark, a document's
// stored body or ticket, and the history's statements and captions.
#include "core/DateTime.h"
#include "core/Variant.h"

#include <QDate>
#include <QString>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class TDataSet;
class TFbDatabase;

struct TMdlpJournalFilter {
    bool Out = false;                 // MDLP_OUTCOME_DOCS
    QDate MinDate, MaxDate;           // invalid: none; MaxDate takes in the whole day
    int ProcessedStatus = 0;          // incoming: 1 not processed, 2 processed, 3 successfully, 4 with errors
    int ProcessingDocStatus = 0;      // outgoing: 1..5 of MDLPProcessingStatuses
    QString DocumentID;               // trimmed
    QString SenderID, ReceiverID;     // trimmed; digits only: a place id
    int DocStatus = 0;                // 1..8 of MDLPDocStatuses
    int DocType = 0;                  // 1..22 incoming, 1..75 outgoing
    QString DocText;                  // searched in the body as typed
    int64_t MainOrg = 0;              // 0: any
    int TicketProcessed = 0;          // outgoing: 1 processed, 2 not processed
    int Order = 0;                    // 1 by date, 2 by last change, else as entered
};

struct TMdlpJournalSQL {
    QString SQL;
    std::vector<std::pair<QString, Variant>> Params;
};

// The list statement of a journal window with its filter lines in order.
TMdlpJournalSQL BuildMdlpJournalSQL(const TMdlpJournalFilter& F);
// The thread's pass over the read rows: the type, status and upload-type
// names (and, outgoing, the processing status) put in their text columns.
void FillMdlpJournalTexts(TDataSet* DS, bool Out);

// Sets the row's REGDT_IGNORE to now when empty and empties it otherwise, in
// one statement and a transaction of its own; false when there is no row.
bool ToggleMdlpIgnore(TFbDatabase* DB, bool Out, int64_t ID, Variant& NewValue);
// The stored body (or the outgoing ticket) of a journal row; false when the
// row is gone.
bool ReadMdlpJournalText(TFbDatabase* DB, bool Out, int64_t ID, bool Ticket, QString& Text);
// The warning for a row deleted meanwhile.
QString MdlpJournalRowGoneText(bool Out, int64_t ID);

// "Обработать": processing one incoming document (Out false) or one
// outgoing document's ticket; the result is 1 for success, 2 or more for an
// error kept in the row, 0 or less for not processed; raises on a failure.
// Set by the library that processes them; none: the command reports so.
using TMdlpDocProcessor = std::function<int(TFbDatabase* DB, bool Out, int64_t ID)>;
void SetMdlpDocProcessor(TMdlpDocProcessor Processor);
const TMdlpDocProcessor& MdlpDocProcessor();

// ---------------------------------------------------------------- the history of a mark

// The exchange records of a mark (id bound as :id).
QString MdlpIOStatusSQL(bool IsOut);
// The mark with its invoice (id bound as :id).
QString MdlpIOStatusInvoiceSQL(bool IsOut);
// The mark's organisation for documents asked of the service: the head of
// the invoice's storage (id bound as :id).
QString MdlpIOStatusOrgSQL(bool IsOut);
int64_t MdlpIOStatusOrg(TFbDatabase* DB, bool IsOut, int64_t MarkID);
// "Регистратор выбытия" for "РВ", else the incoming then the outgoing name;
// empty when none matches.
QString MdlpIODocTypeName(const QString& DocType);

struct TMdlpIOMarkInfo {
    bool Found = false;
    QString SGTIN, SSCC, NumberDoc, NameStorage, NameOrg;
    TDateTime DateDoc = 0;
};
// "SGTIN: x, SSCC: y" with the parts known.
QString MdlpIOMarkCaption(const TMdlpIOMarkInfo& I);
// "Приходная № n от dd.mm.yyyy, склад: s, контрагент: o".
QString MdlpIOInvoiceCaption(const TMdlpIOMarkInfo& I, bool IsOut);
