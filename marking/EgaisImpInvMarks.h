#pragma once
// The marks of one row of an imported supplier's waybill, as the shop
// refuses single bottles before answering the supplier: the list with its
// flags, toggling, all or none, finding a scanned mark, and writing the
// changed flags with the row's new refused quantity.
#include "core/ClientDataSet.h"

#include <QString>
#include <cstdint>

class TFbDatabase;

// The window that lists the imported rows (the import window's model): it
// takes a row's new number of refused marks and rebuilds the row's marks.
class TImpInvMarksHost {
public:
    virtual ~TImpInvMarksHost() = default;
    // When the row of the register row RegisterRow is in the list: its
    // refused quantity becomes Count, its marks text is made again from the
    // register, and the row is posted.
    virtual void ApplyRefusedMarks(int64_t RegisterRow, int Count) = 0;
};

class TImpInvMarksModel {
public:
    explicit TImpInvMarksModel(TFbDatabase* DB) : FDB(DB) {}
    // Every column of the row's marks, standing on the first.
    void Load(int64_t IDInvoiceROW);
    int64_t IDInvoiceROW() const { return FRow; }
    TClientDataSet List;

    // The current mark's flag turned over (nothing for an empty list).
    void Toggle();
    // Every mark refused (or none); back on the first mark.
    void SetAll(bool Refused);
    // Stands on the mark equal to Code (exactly); false when there is none.
    bool Locate(const QString& Code);
    // Writes the flags that differ from the stored ones in one transaction
    // (rolled back and raised on an error) and gives the number of refused
    // marks; the host's row takes it.
    int Accept(TImpInvMarksHost* Host);

private:
    TFbDatabase* FDB;
    int64_t FRow = 0;
};
