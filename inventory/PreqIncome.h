#pragma once
// Incoming requests (from buyers and trade points) without widgets: the
// registry's statement built from the filters, its totals, the execution and
// sent marks, deletion, the request packet for the central warehouse and its
// reader.
#include "core/Currency.h"
#include "core/DateTime.h"
#include "core/Variant.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>

class TClientDataSet;
class TDataSet;
class TFbDatabase;

// The registry's filters. Dates are 0 when not set; a reference is the
// picked element's ID, else (ID 0) the typed part of its name.
struct TPreqListFilter {
    QString SearchText;                 // "-информация по заказу"
    int64_t IDOrg = 0, IDStorage = 0, IDUser = 0;
    QString OrgText, StorageText, UserText;
    int DateCloseMode = 0;              // 0 all, 1 active, 2 closed
    TDateTime NowDate = 0;              // the execution date
    TDateTime MinDate = 0, MaxDate = 0; // period
    TDateTime MinSrok = 0, MaxSrok = 0; // payment terms
    int PRFilter = 0;                   // 0 all, 1 not distributed, 2 distributed
    int Order = 4;                      // the sort box's item
};

struct TPreqListSQL {
    QString Text;
    QMap<QString, Variant> Params;
};
// The registry's statement: the rows grouped per request with its sums,
// joined to the request, its names and the status texts.
TPreqListSQL BuildPreqIncomeListSQL(const TPreqListFilter& F);

// The texts of the registry's boxes, in their item order.
const QStringList& PreqDateCloseItems();
const QStringList& PreqPRFilterItems();
const QStringList& PreqOrderItems();
// The status name the registry shows ("" outside 0..6 and for null).
QString PreqStatusName(const Variant& Status);

// The registry's totals over the rows the table shows, in units of 1/10000.
struct TPreqTotals {
    Currency Total, Open, Overdue, NotDistributed;
};
TPreqTotals PreqIncomeTotals(TDataSet* Table, TDateTime Today);
// The requests "Закрыть все" marks: no execution mark and nothing left to ship.
QList<qint64> PreqCloseAllCandidates(TDataSet* Table);

// The execution mark of the requests, in one transaction.
void PreqSetDateClose(TFbDatabase* DB, const QList<qint64>& IDs, TDateTime DateClose);
// Today's execution mark on the requests, in one transaction.
void PreqCloseToday(TFbDatabase* DB, const QList<qint64>& IDs);
// Toggles the sent mark of each request; the new values (Null when unsent) by ID.
QMap<qint64, Variant> PreqToggleExported(TFbDatabase* DB, const QList<qint64>& IDs);
// Deletes a request with its rows and additional values.
void PreqDelete(TFbDatabase* DB, int64_t ID);

// The packet of all requests not sent yet: a zip "exportpreq<dd_mm_yyyy_hh_nn_ss>.zip"
// in Folder (the next free name when that one is taken) with the headers
// "preq.cds", the rows "preqrows.cds" and the additional values "preqai.cds"
// as XML data packets. The three are read and exactly the requests written
// are marked sent in one snapshot transaction, committed once the file is in
// place. Returns the file's full name; raises on failure (nothing marked).
QString ExportIncomingPreqs(TFbDatabase* DB, const QString& Folder, TDateTime Now = 0);
// Where the program keeps its export folder ("common"/"exportpreqpath").
QString ExportIncomingPreqs(TFbDatabase* DB);

// One entry of a packet read into DS; a binary client-dataset file raises
// "Файл <имя> в двоичном формате не поддерживается".
void LoadPacketEntry(TClientDataSet& DS, const QByteArray& Bytes, const QString& Name);
// Reads and checks a request packet; this version writes nothing and logs
// "ImportPreqs: <файл>: заявок <N>, запись не выполняется". Returns the
// number of requests in the packet.
int ImportPreqs(const QString& FileName);
