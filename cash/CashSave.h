#pragma once
// Saving a closed receipt as outgoing documents: one document per group of
// rows sharing a document reason, with rows, marks, gifts, payment joins,
// the EGAIS record and the coupons. Every group of a receipt is written in
// one transaction, so a failure leaves nothing of the receipt behind; a
// document is inserted with status 0 and set to 1 just before the commit.
#include "cash/CashRegister.h"
#include "core/Currency.h"
#include "core/DateTime.h"
#include "core/Rational.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TClientDataSet;
class TFbDatabase;
class TFbTransaction;

// What one document of a receipt carries (the rows aside).
struct TCashDocArgs {
    QString ClientName;
    int PayType = 0;
    int ClientType = 0;
    int64_t DocReason = 0;
    int64_t Storage = 0;
    int64_t ClientID = 0;
    double Discount = 0;
    double DiscountWithSummary = 0;
    double Summary = 0;
    QString EgaisSign, EgaisURL, EgaisChequeData;
    QString AddInfo, InfoPreq, EMail;
    TCashNumbers Answers;  // the register's answers of the printed group
    int64_t UserID = 0;
    int64_t CouponTypeGenerated = 0;
    QString CouponGUIDGenerated;
    int64_t CouponUsed = 0;
    QString ReceptSeria, ReceptNumber;
    TDateTime ReceptDate = 0;
    int64_t PaymentID = 0;
    // The day journal: mode 2 writes the rows after the header, mode 1 each
    // row after its insert (other modes: the caller). Folder: empty for the
    // data folder's. Its errors never stop the save; they are kept here.
    int JournalMode = 0;
    QString JournalFolder;
    QStringList JournalErrors;
    // The document's ID taken before the print (0: the generator's next).
    int64_t ReservedID = 0;
    // Out: the new document.
    int64_t InvoiceID = 0;
};

struct TDayJournalLine;
// The day-journal line of the current row of Rows (a receipt row).
TDayJournalLine CashJournalLine(TClientDataSet& Rows, const TCashDocArgs& Args, int64_t Invoice, int64_t RowID);

// Writes one document and its rows in the given (started) transaction; the
// rows get their new row IDs in "id_new". The status stays 0. Now: the
// date and time of the document.
void WriteCashDoc(TFbTransaction* TR, TCashDocArgs& Args, TClientDataSet& Rows, TDateTime Now);

struct TCashSaveGroup {
    TCashDocArgs Args;
    TClientDataSet* Rows = nullptr;
};
struct TCashSaveResult {
    bool PartialBalance = false;
    int NegativeBalance = 0;
    double BalanceMs = 0;  // the balance application's time
};
// The message of a closing refused because another till holds a batch.
QString CashSoldElsewhereMessage();
// The refusal of a quantity the stock does not hold: "Запрещены
// отрицательные остатки!", the goods and what is left of it (below 0 as 0).
QString NegativeStockText(const QString& GoodsName, const TRational& Left);
// The message of a closing refused because the mark was sold already.
QString CashMarkSoldMessage(const QString& Mark);

// The save of one receipt on a new attachment of its own (the logged-in
// user's login and context): Begin locks the receipt's batches and checks
// their stock before anything is printed; Commit then writes every printed
// document in that same transaction and commits. Destroyed without a
// commit, it rolls back. Each call may run on any one thread at a time.
class TCashReceiptSave {
public:
    // AsUser: the program user the documents are written as (the session
    // context the triggers stamp them with); 0, the logged-on user.
    explicit TCashReceiptSave(TFbDatabase* DB, int64_t AsUser = 0);
    ~TCashReceiptSave();
    TCashReceiptSave(const TCashReceiptSave&) = delete;
    TCashReceiptSave& operator=(const TCashReceiptSave&) = delete;
    // Batches: incoming row ID -> the quantity the receipt sells of it.
    // With NoMinus locks them in ascending ID (waiting LockTimeout seconds at
    // most) and refuses a batch whose stock would go below 0; raises
    // CashSoldElsewhereMessage() when a lock is not obtained. Without it the
    // batches are not locked.
    // Marks: the marks sold whole by the receipt; their stock rows are
    // locked too, and a mark an outgoing document of Storage holds already
    // refuses the receipt ("Марка уже продавалась! ...").
    void Begin(const std::map<int64_t, TRational>& Batches, bool NoMinus, int LockTimeout = 10,
               const QStringList& Marks = QStringList(), int64_t Storage = 0);
    // Takes Count document IDs from the documents' generator in this
    // transaction (the closing keeps them before the print). Kept: IDs taken
    // by an earlier closing of the receipt; a killed program may have lost
    // that generator step, so the generator is moved past them first.
    QList<int64_t> ReserveDocumentIDs(int Count, const QList<int64_t>& Kept = QList<int64_t>());
    TCashSaveResult Commit(std::vector<TCashSaveGroup>& Groups);
    void Rollback();
    int64_t AttachmentID() const { return m_attachment; }
    // Told on the saving thread when the documents are written, just before the commit.
    std::function<void()> BeforeCommit;
    // Told on the saving thread after the commit, before the balances.
    std::function<void()> AfterCommit;

private:
    // The attachment, its transaction and prepared statements: kept for the
    // next receipt after a commit or rollback.
    std::unique_ptr<struct TCashSaveLink> m_link;
    TFbDatabase* m_source;
    int64_t m_asUser = 0;
    int64_t m_attachment = 0;
};

// Saves the groups of one receipt on a new attachment of its own (the
// logged-in user's login and context): all documents in one transaction,
// then the balances. Raises "Сохранение чека розницы: " + the reason; then
// nothing of the receipt is in the database. AsUser as TCashReceiptSave's.
TCashSaveResult SaveCashDocs(TFbDatabase* DB, std::vector<TCashSaveGroup>& Groups, int64_t AsUser = 0);
// One document, the routine the HTTP server calls: written as the user of
// Args.UserID (the logged-on user when 0), as that user's till writes it.
TCashSaveResult SaveCashDoc(TFbDatabase* DB, TCashDocArgs& Args, TClientDataSet& Rows);

// The payment type ("Нал" 1, "Бк" 2, "Бн" 3, "Се" 4) and client type
// ("Ди" 1, "Ди1" 2, "Пн" 3, "VIP" 4, "Ст." 5, "Зак" 6) codes of the buttons.
int CashPayTypeCode(const QString& Text);
int CashClientTypeCode(const QString& Text);
