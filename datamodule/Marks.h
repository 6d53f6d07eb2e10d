#pragma once
// Identification marks of goods among the incoming rows: the status of a
// mark (ready, partly sold, sold, not shipped, disabled), the search of a
// mark in a storage, the check of scanned codes that carry only an SGTIN.
#include "core/Rational.h"
#include "db/FbClient.h"

#include <QString>

class TMyDBIniFile;
class TAppIniFile;

enum TMarkType { mtMark = 0, mtSGTIN = 1, mtSSCC = 2 };
enum TMarkStatusType {
    mrsReady = 0,
    mrsReadyPartial = 1,
    mrsNotShipped = 2,
    mrsIsOut = 3,
    mrsNotFound = 4,
    mrsDisabled = 5,
};

struct TMarkStatus {
    int64_t ID_MARK = 0;
    int64_t ID_ROW = 0;
    int64_t ID_GOODS = 0;
    int IO_STATUS = 0;
    TRational QUANTITY_OUT;
    TMarkStatusType Status = mrsNotFound;
};

// The mark as printable upper-case text (control characters such as the
// group separator removed).
QString MarkPrintableUpper(const QString& Mark);
// The SGTIN (GTIN + serial, 27 characters) of a full medicines mark
// ("01" + 14 digits + "21" + 13 characters ...); "" when it has none.
QString MarkSGTIN(const QString& Mark);
// The status from the facts of the mark's row and the quantity sold.
TMarkStatusType MarkStatusFrom(bool Shipped, bool Disabled, const TRational& QuantityOut);

struct TMarkStatusRequest {
    QString Code;
    TMarkType MarkType = mtMark;
    int64_t RowID = 0;        // 0: any incoming row
    bool OwnAttachment = false;  // read on a new attachment of its own
};

class TMarks {
public:
    TMarks(TFbDatabase* DB, TMyDBIniFile* Ini = nullptr, TAppIniFile* LocalIni = nullptr, TFbTransaction* TR = nullptr)
        : m_db(DB), m_ini(Ini), m_local(LocalIni), m_tr(TR) {}

    // With the local HTTP client on, asks the server first ("GETMARKSTATUS");
    // on failure shows the alert "Запрос серверу" and reads the database only
    // when direct access is allowed (else the failure is raised).
    TMarkStatus MarkStatus(const TMarkStatusRequest& Request);
    // The database answer alone.
    TMarkStatus MarkStatusDirect(const TMarkStatusRequest& Request);
    // The first candidate among the storage's incoming marks (reasons that
    // are disabled left out) that is ready (with OnlyReady also in stock),
    // else without OnlyReady one that is ready or sold.
    bool MarkFind(const QString& Mark, bool OnlyReady, TMarkStatus& Status, TMarkType MarkType, int64_t StorageID);
    // An outgoing document of the storage holds the mark already.
    bool MarkFindInOutInvoices(const QString& Mark, int64_t StorageID);
    // False for a bare SGTIN of 31 characters (no group separator) while
    // BlockInputCleanSGTIN is on; with Warn the warning is shown.
    bool CheckScanCodeBlockInputCleanSGTIN(const QString& Code, bool Warn);

private:
    TMarkStatus statusOfMarkRow(TFbDatabase* DB, int64_t MarkID);
    QString markCondition(TMarkType MarkType, const QString& Alias) const;
    TFbDatabase* m_db;
    TMyDBIniFile* m_ini;
    TAppIniFile* m_local;
    TFbTransaction* m_tr;
};
