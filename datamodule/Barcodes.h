#pragma once
// Internal barcodes of the directories (prefix, zeros, ID, EAN-13 check
// digit), the search of a scanned code over the directories, and the
// producers' barcode list.
#include "db/FbClient.h"

#include <QString>
#include <optional>

class TMyDBIniFile;

enum TIDType { idtUnknown, idtOrg, idtInInvoices, idtOutInvoices, idtWayBills, idtGoods, idtInInvoicesRows, idtCards };

struct TidTypeRec {
    TIDType IDType = idtUnknown;
    int64_t ID = 0;
};

// The internal EAN-13: Prefix, zeros and the ID to 12 digits, then the check
// digit. Without a prefix and with OldForm the ID keeps only its last
// 12 - (digits of CntStorages) digits. An ID too long for the room left by
// the prefix gives "".
QString MakeInternalBarcode(const QString& Prefix, int64_t ID, bool OldForm = false, int CntStorages = 0);
// The ID an internal code of that prefix carries (its first 12 characters
// after the prefix, leading zeros dropped); nullopt when the code is shorter
// than 12, does not start with the prefix or carries no number.
std::optional<QString> InternalBarcodeNumber(const QString& Code, const QString& Prefix);

struct TGoodsProducerRec {
    int64_t ID_GOODS = 0;
    int64_t ID_PRODUCERS = 0;
};

class TBarcodes {
public:
    explicit TBarcodes(TFbDatabase* DB, TMyDBIniFile* Ini = nullptr, TFbTransaction* TR = nullptr)
        : m_db(DB), m_ini(Ini), m_tr(TR) {}

    // The barcode prefix of the directory kind from the shared settings.
    QString PrefixFor(TIDType IDType);
    QString GetBarcode(TIDType IDType, int64_t ID);
    // Looks the code up in the directory of IDType (all of them, in order,
    // for idtUnknown): by the BARCODE column, then as an internal code.
    TidTypeRec GetIDByBarcode(const QString& Code, TIDType IDType = idtUnknown);
    TIDType GetIDTypeByBarcode(const QString& Code, TIDType IDType = idtUnknown) { return GetIDByBarcode(Code, IDType).IDType; }
    // VAT of the producers' barcode list; Default when the code is not there.
    int GetNDSFromProducerBarcodes(const QString& Barcode, int Default);
    // The first barcode of the list for the producer and goods; "" when none.
    QString GetBarcodeFromBPList(int64_t ProducerID, int64_t GoodsID);
    std::optional<TGoodsProducerRec> GetGoodsAndProducerFromBP(const QString& Barcode);

private:
    TidTypeRec findIn(const QString& Code, TIDType IDType);
    TFbDatabase* m_db;
    TMyDBIniFile* m_ini;
    TFbTransaction* m_tr;
};
