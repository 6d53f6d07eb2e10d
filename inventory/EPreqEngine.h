#pragma once
// Internet orders: incoming invoices whose INFO_PREQ carries a buyer's order,
// from suppliers that have an exchange script ("EPREQ_SCRIPT" among their
// additional values). The engine keeps the last receipt and shipment status
// of each invoice (in_invoices_epreq) and a journal of every exchange
// (in_invoices_epreq_journal), calls the supplier's script function
// "EPREQ_EXPORT_STATUS", builds the list of such invoices and reads the
// journal. The exchange runs on the data module's connection; the list and
// the journal on connections of their own (they are read on workers).
#include "core/DateTime.h"
#include "core/Wait.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class TClientDataSet;
class TDataSet;
class TMyFastScript;

// Status types and results as the tables keep them.
enum : int { epreqReceipt = 1, epreqSale = 2, epreqReturn = 3 };
enum : int { epreqSuccess = 1, epreqError = 2 };

// The parsed elements of a supplier's "EPREQ_DOC_REASONS".
struct TEPreqReasons {
    QList<int64_t> IDs;
    QStringList Codes;
    QStringList Patterns;  // with "%" for the first "*"
    QStringList Elements;  // every element in order, as matched by DocReasonIsEPREQ
    bool IsEmpty() const { return Elements.isEmpty(); }
};

// The filters of the list, as the internet orders window hands them over.
struct TEPreqListFilter {
    QString StorageList;         // storage IDs separated by "," (or ";")
    int64_t IDSupplier = 0;      // 0: every supplier
    int StatusOutputIndex = 0;   // 0 all, 1 shipped in full, 2 not shipped in full
    int DTAcceptedIndex = 0;     // 0 all, 1 accepted, 2 not accepted
    TDateTime MinDate = 0, MaxDate = 0;
    int InStatusIndex = 0;       // 0 all, 1 none, 2 success, 3 error
    int OutStatusIndex = 0;
    int OrderIndex = 0;          // 0 date, 1 reason, 2 id, 3 storage, 4 supplier
};

class TEPreqEngine {
public:
    TEPreqEngine() = delete;

    // The supplier's parameters (additional values of the organisation).
    static QString GetParamScriptName(int64_t ID_ORG);
    static void SetParamScriptName(int64_t ID_ORG, const QString& Value);
    static QString GetParamDocReasons(int64_t ID_ORG);
    static void SetParamDocReasons(int64_t ID_ORG, const QString& Value);
    // Kept as "dd/mm/yyyy" with the workstation's date separator; 0 when empty.
    static TDateTime GetParamFirstDate(int64_t ID_ORG);
    static void SetParamFirstDate(int64_t ID_ORG, TDateTime Value);
    static bool GetParamAutoExportInCash(int64_t ID_ORG);
    static void SetParamAutoExportInCash(int64_t ID_ORG, bool Value);

    // Sends the status of the invoice through its supplier's script (Script:
    // a runner reused for several calls; none: one made for this call).
    // Returns what the script returned; raises on every failure.
    static bool ExportStatus(int STATUS_TYPE, int64_t ID_INVOICE, TMyFastScript* Script);
    // Writes the last status of its kind and a journal row in one transaction.
    // Texts longer than their columns are cut to them (the whole text goes
    // to the log "EPREQ").
    static void SaveStatus(int STATUS_TYPE, int64_t ID_INVOICE, TDateTime STATUS_DT, int STATUS_RESULT,
                           const QString& STATUS_RESULT_TEXT, const QString& STATUS_ERROR_MESSAGE);
    static void SaveLog(const QString& Msg);

    static QString GetStatusResultName(const QString& Value);
    static QString GetInOutTypeName(const QString& Value);
    static QString GetStatusResultNameSQL(const QString& FieldName);
    static QString GetInOutTypeNameSQL(const QString& FieldName);
    // Fills the three name fields of the current row from their codes.
    static void CheckNameFields(TDataSet* DS);

    static TEPreqReasons ParseDocReasons(const QString& Value);
    static bool DocReasonIsEPREQ(int64_t ID_ORG, int64_t ID_DOC_REASON, const QString& CODE_DOC_REASON);
    static bool ReasonsMatch(const TEPreqReasons& R, int64_t ID_DOC_REASON, const QString& CODE_DOC_REASON);
    // The storage IDs of a list separated by "," or ";"; raises
    // "Неверный список складов: " + the text for anything else.
    static QList<int64_t> ParseStorageList(const QString& Value);

    // The internet-order invoices (a new dataset, owned by the caller).
    static std::unique_ptr<TClientDataSet> ListOpen(const TEPreqListFilter& Filter,
                                                    const std::shared_ptr<TWaitHandle>& WF = nullptr);
    // The statement ListOpen runs and its bound values (the suppliers read
    // on the given attachment).
    struct TListSQL {
        QString SQL;
        QList<QPair<QString, QString>> Params;
    };
    static TListSQL ListSQL(class TFbTransaction& Tr, const TEPreqListFilter& Filter);
    static std::unique_ptr<TClientDataSet> JournalOpen(int64_t ID_INVOICE, const std::shared_ptr<TWaitHandle>& WF = nullptr);

    // Sends the receipt statuses of accepted invoices shipped in full that
    // have none, then the shipment statuses of those with a successful
    // receipt status and none for the shipment (log
    // "EPREQ_AUTO_EXPORT_STATUS_ALL"). Goes on past a failed invoice and
    // raises at the end "Ошибки при передаче статусов: N (см. журнал
    // EPREQ_AUTO_EXPORT_STATUS_ALL)".
    static void AutoExportStatusAll(bool FilterDefaultStorage, const QString& FilterStorages,
                                    const std::shared_ptr<TWaitHandle>& WF = nullptr);

    // The status after a sale at the till: when the supplier of the invoice
    // sends states from the till and the invoice's reason is one of its order
    // reasons (or it lists none), state 2 goes out. False when nothing was due.
    static bool ExportStatusAfterSale(int64_t ID_INVOICE);

    // The script runner's maker (the visual library sets one owned by the
    // application; by default a plain runner).
    static std::function<std::unique_ptr<TMyFastScript>()>& ScriptFactory();
};

// Registers "EPREQ:LIST".
void RegisterEPreqRights();
// The script procedure EPREQ_AutoExportStatusAll.
void RegisterEPreqScriptModule();
