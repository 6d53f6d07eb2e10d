#pragma once
// Lookups of document reasons: kind (return, transfer), the reasons the
// shared settings disable, the medicines-service bans.
#include "db/FbClient.h"

#include <QStringList>

class TMyDBIniFile;

// Items of a code list separated by ";" or ",", trimmed, empty ones dropped.
QStringList SplitCodeList(const QString& List);

class TDocReasons {
public:
    explicit TDocReasons(TFbDatabase* DB, TMyDBIniFile* Ini = nullptr, TFbTransaction* TR = nullptr)
        : m_db(DB), m_ini(Ini), m_tr(TR) {}

    // invoice_type of the reason; 0 when there is no such reason.
    int GetDocReasonType(int64_t ID);
    bool IsReturn(int64_t ID) { return GetDocReasonType(ID) == 2; }
    bool IsTransfer(int64_t ID) { return GetDocReasonType(ID) == 1; }
    bool IsReturnOrTransfer(int64_t ID);
    // The trimmed code is listed in the shared DisabledPROsnov.
    bool DocReasonIsDisabled(const QString& Code);
    // IDs of the disabled reasons, joined by ",".
    QString GetDocReasonDisabledIDS();
    // The finance source's extra value "FilterFinanceOsn" lists the code.
    bool FinanceIsDisabledForDocReason(const QString& Code, int64_t FinOrgID);
    // A fixed discount is tied to the outgoing reason.
    bool FixedDiscountsDocReasonActive(int64_t ID);
    bool MDLPDocReasonOutIsDisabled(int64_t ID);
    bool MDLPDocREasonOutMixIsDisabled(int64_t ID);
    // The same bans looked up by the reason's code.
    bool MDLPDocReasonOutIsDisabledByCode(const QString& Code);
    bool MDLPDocREasonOutMixIsDisabledByCode(const QString& Code);
    // The IDs of the reasons with the given codes (unknown codes skipped).
    QList<int64_t> DocReasonIDsFromCodes(const QStringList& Codes);

private:
    bool flag(int64_t ID, const char* Column);
    bool flagByCode(const QString& Code, const char* Column);
    TFbDatabase* m_db;
    TMyDBIniFile* m_ini;
    TFbTransaction* m_tr;
};
