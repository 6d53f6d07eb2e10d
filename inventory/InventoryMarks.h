#pragma once
// The marks of one inventory row without widgets: the list's statement, the
// handler of a scanned or typed mark code (kinds box, bare SGTIN, medicine,
// tobacco, other), the counted part typed by the user, setting every counted
// part of the row (cleared or as booked), deleting marks, and who entered
// them. Questions, sounds and alerts go through hooks and the alert handler.
#include "core/Rational.h"
#include "inventory/InventoryDoc.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

class TClientDataSet;
class TFbTransaction;

// The list statement of a row's marks (MarkID not 0: of that mark alone).
QString InventoryMarksSQL(bool Pow10AsDecimal, bool OneMark);
// Who entered the marks of the row, with their count, most first.
QString InventoryMarkUsersSQL();

// What the sheet knows of the row whose marks are entered.
struct TInventoryMarkRow {
    int64_t IDGoods = 0;
    QString Barcode;
    bool IsMarking = false;
};

class TInventoryMarkEntry {
public:
    TInventoryMarkEntry(int64_t RowID, TClientDataSet* List) : FRowID(RowID), FList(List) {}
    TInventoryMarkRow Row;
    // The sheet as its window read it: every change is refused once the
    // inventory's header changed elsewhere since (WriteInventorySheet).
    TInventorySheetRef Sheet;
    // A confirmation: 1 for OK.
    std::function<int(const QString& Text)> Confirm;
    // A sound event of the local settings ("InvoiceMarkError"...).
    std::function<void(const QString& Event)> SoundEvent;
    // The list (and the sheet's row) to reload after a change of that mark.
    std::function<void(int64_t MarkID)> Refresh;

    // A scanned or typed code. Emptied once it was taken (inserted, counted or
    // found counted already); left after a refusal or a declined question.
    // The mark and the row's count change in one transaction.
    void Process(QString& Code);

    // A counted part typed for the current mark (the right is the caller's):
    // above 1 gives 1; a fraction is refused to 0 when MDLPNoDivide is on and
    // the goods is outside MDLPNoDivideExcl. The row's count moves by the
    // difference, in the same transaction; refused when the mark changed
    // since the list read it (its SID).
    void SetCountedPart(TRational Value);

    // Every counted part of the row: Restore false clears them and the row's
    // count, true sets them (and the row) as booked, marks entered during
    // the count as whole.
    void SetAllCounted(bool Restore);
    // Deletes the marks (the row's count stays).
    void Delete(const QList<int64_t>& MarkIDs);

private:
    void setAllCounted(bool Restore, TFbTransaction* Tr);
    int64_t insertMark(const char* Columns, const QList<QString>& Values);
    int64_t FRowID;
    TClientDataSet* FList;
};
