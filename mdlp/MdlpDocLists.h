#pragma once
// The service's document lists read into a caller's client dataset without
// touching the journals: incoming and outgoing documents with the service's
// filters and paging, and the documents that name one SGTIN. Codes are
// shown with the journals' vocabulary; the parties are looked up among the
// organisations of the database.
#include "core/DateTime.h"

#include <QString>
#include <cstdint>

class MdlpClient;
class TClientDataSet;
class TFbDatabase;
class TWaitHandle;

struct TMdlpDocListFilter {
    QString DocIDList;              // identifiers split at , ; blanks and line breaks
    TDateTime MinDate = 0, MaxDate = 0;  // 0: none; MaxDate takes in the whole day
    QString SenderID, ReceiverID;
    int DocStatus = 0;              // 1..8 of MDLPDocStatuses
    int DocType = 0;                // 1..22 incoming, 1..75 outgoing
    int DocCount = 0;               // 0: all
    int ProcessingDocStatus = 0;    // outgoing: 1..5 of MDLPProcessingStatuses
};

// The identifiers of a list as the filter sends them (quotes, braces and
// apostrophes around an item removed).
QStringList MdlpSplitDocIDs(const QString& DocIDList);
// The filter member of one chunk, written by the JSON writer in its order.
QString MdlpDocListFilterJson(const TMdlpDocListFilter& F, const QStringList& Chunk, bool Outgoing);

// CNT, CNTTotal: the documents read and the service's total, of the last
// chunk of identifiers; the dataset keeps the rows of all chunks.
void GetIncomeDocList(MdlpClient& Client, TFbDatabase* DB, int64_t ID_ORG, const TMdlpDocListFilter& F,
                      TClientDataSet* ResultCDS, int& CNT, int& CNTTotal, TWaitHandle* WF = nullptr);
void GetOutcomeDocList(MdlpClient& Client, TFbDatabase* DB, int64_t ID_ORG, const TMdlpDocListFilter& F,
                       TClientDataSet* ResultCDS, int& CNT, int& CNTTotal, TWaitHandle* WF = nullptr);
// The service sends one page of these: when its total is above what came,
// the result is false and the wait's text says "Прочитано: n из total".
bool GetDocListForSGTIN(MdlpClient& Client, TFbDatabase* DB, int64_t ID_ORG, const QString& SGTIN, bool AddArchive,
                        TClientDataSet* ResultCDS, int& CNT, int& CNTTotal, TWaitHandle* WF = nullptr);
