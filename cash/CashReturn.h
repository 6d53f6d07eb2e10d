#pragma once
// Returns at the till: goods taken back from a customer over the counter.
// A return takes sold rows only (from the sales journal), refunds the money
// on the card terminal, prints the return receipt on the register and is
// stored as an incoming document of the return reason of the payment kind,
// its rows linked to the sold rows they take back.
//
// Nothing reaches a device before the return is known to be storable: the
// rows, the return reason and the sum are checked first. The refund and the
// return receipt are kept in a state file beside the till's session files
// (written before and after each device call, with the rows), so a save that
// fails in the database is retried without refunding or printing again, and
// a crash between the print and the save leaves the return to be saved when
// the window opens again.
#include "cash/CashModel.h"
#include "cash/CashRegister.h"
#include "core/ClientDataSet.h"
#include "core/Currency.h"
#include "core/DateTime.h"
#include "core/Rational.h"

#include <QString>
#include <functional>

class TAppIniFile;
class TFbDatabase;
class TMyDBIniFile;

// What has already happened to the devices for the open return.
struct TCashReturnState {
    bool CardDone = false;    // the refund went to the card terminal
    bool Registered = false;  // the return receipt was printed
    bool Printing = false;    // the register was called and did not answer
    TCashNumbers Answers;
    QString CardDetails, TermDetails;  // what the refund added to the two info fields
};

class TCashReturnModel {
public:
    // Null arguments take the data module's connection and settings and the
    // program's local settings. Dialogs may be null (nothing is shown).
    TCashReturnModel(TFbDatabase* DB = nullptr, TMyDBIniFile* Ini = nullptr, TAppIniFile* Local = nullptr,
                     ICashDialogs* Dialogs = nullptr);
    ~TCashReturnModel();
    TCashReturnModel(const TCashReturnModel&) = delete;
    TCashReturnModel& operator=(const TCashReturnModel&) = delete;

    // ---- the return
    TClientDataSet TableMain;
    int64_t CurrStorage = 0;
    Currency Summary, SummaryOut;
    int PayKind = 0;  // 0 cash, 1 non-cash, 2 bank card, 3 certificates
    QString OrgAdvInfo, AdvInfo, InfoPreq;
    int64_t OrgID = 0;  // the counterparty; 0: the storage itself
    QString OrgText;
    bool CashAutonomous = false;
    bool CardsAutonomous = false;
    TCashUser User;
    // The folder of the state file (empty: the data folder's "cashtmp").
    QString StateFolder;
    // The day journal's folder (empty: the data folder's).
    QString JournalFolder;
    std::function<TDateTime()> Clock;  // none: now
    int64_t LastInvoice = 0;           // the return stored last
    const TCashReturnState& State() const { return m_state; }

    bool IsOpened() const { return TableMain.Active(); }
    // A new empty return; the state of the previous one is dropped.
    void New();
    // Raises "Накладная возврата не открыта!" / "Не найдена строка расхода с ID = …".
    void SetRowFromOutJournalGoods(int64_t RowID, const TRational& Quantity);
    // The quantity editor: a whole numerator for the current row.
    void SetCurrentQuantity(int64_t Numerator);
    // "Удалить строку" without the question; false with nothing to delete.
    bool DeleteCurrentRow();
    void ShowSummary();
    int64_t GetReturnDocReason();
    // True when the register and card terminal are to be used.
    bool CardTerminalUsed() const;

    // F3: checks, the devices (unless autonomous or already done), the save;
    // a stored return starts a new one. False leaves the return as it is.
    bool Save();
    // The checks run before any device: their message, empty when storable.
    QString CheckBeforeSave();
    // Only the devices; false shows the failing step's alert.
    bool RegisterReturn();
    // Only the database: one transaction, then the day journal and balances.
    bool SaveInvoice();
    // Reloads a return printed but not stored by an earlier run; true when
    // one was found (it then waits for F3).
    bool Recover();
    QString StateFileName() const;
    TFbDatabase* DB() const { return m_db; }

private:
    void fillReturnRow();
    void alert(ICashDialogs::TKind Kind, const QString& Msg, const QString& Header, int Sec = -1) const;
    void saveState();
    void clearState();
    QString reasonName(int64_t ID);
    void refuseWhenRegistered() const;
    bool runCard(int64_t Reason, const QString& ReasonName);
    bool runRegister(int64_t Reason, const QString& ReasonName);

    TFbDatabase* m_db;
    mutable QString m_dbIdentity;  // the database's identity, read once
    TMyDBIniFile* m_ini;
    TAppIniFile* m_local;
    ICashDialogs* m_dialogs;
    TCashReturnState m_state;
    int m_noFill = 0;
};

// Fields of the return rows, as the window and the device scripts see them.
void CreateCashReturnRows(TClientDataSet& Rows);
