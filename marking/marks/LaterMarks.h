#pragma once
// Marks missing from an earlier incoming invoice, gathered from the later
// documents that moved the same goods on: the outgoing row that wrote the
// batch off, the incoming row joined to it at the next storage, and so on.
// The invoice windows merge them into a buffer of their own ("Из поздних..");
// LoadMarksToInInvoices does it unattended for the storages marked for it
// and writes what it found.
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"

#include <QHash>
#include <QString>
#include <functional>

class TFbDatabase;
class TFbTransaction;
class TMyWait;

// The mark buffer: IDPRIMARY (the row, 64-bit), BARCODE, SGTIN, isnew
// (1 new, 2 code added to a known SGTIN, 3 SGTIN added to a known code),
// id_local; the codes are indexed, so a search costs the same for the
// 5,000th mark as for the first.
class TFoundMarksBuffer {
public:
    TFoundMarksBuffer();
    TClientDataSet Data;
    // Empties the buffer and its indexes.
    void Clear();
    // Marks the caller put in beforehand (isnew stays null).
    void AddKnown(int64_t Key, const QString& SGTIN, const QString& Barcode);
    int Count() const { return Data.RecordCount(); }

    // Merges one mark (AddFoundMark).
    void Add(const QString& SGTIN, const QString& Barcode, int64_t Key);

private:
    void append(int64_t Key, const QString& SGTIN, const QString& Barcode, const Variant& IsNew);
    QHash<QString, TBookmark> FBySgtin, FByBarcode;
};

inline void AddFoundMark(const QString& SGTIN, const QString& Barcode, TFoundMarksBuffer& Buffer, int64_t Key)
{
    Buffer.Add(SGTIN, Barcode, Key);
}

// Whether the user asked to stop (the wait window's stop, or a test's).
using TStopAsked = std::function<bool()>;
TStopAsked StopOfWait(TMyWait* Wait);

// The marks of the chain after the incoming row InRowID (the outgoing row
// that wrote it off, the incoming row joined to that, ...), keyed by Key.
// A row met again ends the walk. False when the user stopped it.
bool LoadMarksFromLaterInvoicesForInRow(TFbDatabase* DB, TFbTransaction* TR, TFoundMarksBuffer& Buffer,
                                        const TStopAsked& Stop, int64_t Key, int64_t InRowID);
// The same after the outgoing row OutRowID (the incoming row joined to it, ...).
bool LoadMarksFromLaterInvoicesForOutRow(TFbDatabase* DB, TFbTransaction* TR, TFoundMarksBuffer& Buffer,
                                         const TStopAsked& Stop, int64_t Key, int64_t OutRowID);

// "Из поздних.." of an invoice window: what it asks and tells the user.
struct TLaterMarksUi {
    std::function<bool(const QString& Question)> Confirm;
    std::function<void(TMsgDlgType Kind, const QString& Text)> Alert;
    // A wait window (unset: a hidden one).
    std::function<TMyWait*(const QString& Text, bool CanStop)> MakeWait;
};
// Merges the marks of the documents after the stored row RowID into the
// buffer under Key; false when the user stopped it.
using TLaterRowLoader = std::function<bool(TFoundMarksBuffer& Buffer, const TStopAsked& Stop, int64_t Key, int64_t RowID)>;
// The invoice's marks (Marks: IDPRIMARY, BARCODE, SGTIN, ID_LOCAL) are put
// in a buffer, every stored row of Rows (IDPRIMARY, ID, MARKS_COUNT) has the
// marks of its later documents merged in, and on the user's yes the new marks
// are appended (AppendMark starts a record of Marks) with their rows' counts
// raised, and the codes found for known marks written into them. Gives how
// many marks were added or completed (0: none found, stopped or declined).
int LoadLaterMarksIntoInvoice(TClientDataSet& Rows, TClientDataSet& Marks, const std::function<void()>& AppendMark,
                              const TLaterRowLoader& Loader, const TLaterMarksUi& Ui);

// What one run of LoadMarksToInInvoices did.
struct TLoadMarksResult {
    int Invoices = 0;
    int Marks = 0;
    QString Message;  // the closing text, or the error
    bool Failed = false;
};

// Where and how a run works. Lock: the attachment that takes the named lock
// "LoadMarksToInInvoices" (the data module's second connection by default).
struct TLoadMarksRun {
    TFbDatabase* DB = nullptr;
    TFbDatabase* Lock = nullptr;
    TMyWait* Wait = nullptr;
    // Asked after each mark found and each mark written (default: the wait's stop).
    TStopAsked Stop;
    // The closing or error alert (default: the program's desktop alert).
    std::function<void(const QString& Text, bool Error)> Alert;
    QString LogName = QStringLiteral("LoadMarksToInInvoices");
};

// The script procedure LoadMarksToInInvoices(Days): the recent incoming
// invoices (|Days| days back) of the marked storages that hold no mark on
// any medicine row get the marks of their later documents, one transaction
// per invoice.
TLoadMarksResult LoadMarksToInInvoices(int Days, const TLoadMarksRun& Run = {});

// Adds the script module with LoadMarksToInInvoices and registers the key
// "МАРКИРОВКА:LOADMARKSFROMOTHERINVOICES" (once).
void RegisterLaterMarksModule();
