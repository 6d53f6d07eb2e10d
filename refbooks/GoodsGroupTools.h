#pragma once
// The long operations of the goods groups window, without windows: copying
// a markup row to other storages, correcting goods' VAT rates and maximum
// markups from their groups, and the mass change of goods attributes over
// the goods of chosen groups. Each takes a progress callback that answers
// true when the user asked to stop (the window lets its events run in it).
#include "core/Variant.h"

#include <QList>
#include <QString>
#include <functional>

class TFbDatabase;
class TFbTransaction;

// Run in every read transaction after it starts (saves the ID lists a
// condition reads through temp_ids).
using TReadPrepare = std::function<void(TFbTransaction* Read)>;

// Text of the current stage, position and maximum; true = stop.
using TGroupToolProgress = std::function<bool(const QString& Text, int Position, int Max)>;

// One markup row as it is copied.
struct TGoodsGroupsAttribRow {
    int64_t IDGoodsGroups = 0;
    int64_t IDStorage = 0;  // 0: the row common to all storages
    double MaxPrice = 0;
    double PricePercent = 0, PricePercent1 = 0, PricePercentDiscount = 0, PricePercentDiscount1 = 0;
};

// Copies Row to every storage of Storages other than Row's own, in one
// transaction: the row of the same group, storage and price band is replaced,
// else a row is added (other bands of the storage stay as they are). The
// percents are written as whole numbers, 0 as null; the band with four
// decimals. Returns the number of storages written; -1 when stopped (nothing
// is committed). Errors roll back and propagate.
int DuplicateGoodsGroupsAttrib(TFbDatabase* DB, const TGoodsGroupsAttribRow& Row, const QList<int64_t>& Storages,
                               const TGroupToolProgress& Progress = {});

struct TCheckPercentsResult {
    int NdsChanged = 0;         // goods whose VAT rate was set
    int MaxPercentChanged = 0;  // goods whose maximum markup was set
    bool Stopped = false;
};
// Sets the VAT rate and then the maximum markup of each goods item that
// differs from those of its first linked group (by group order of the read)
// where the group has one. Changes are committed as the run goes; a stop or
// an error commits what was done and ends.
TCheckPercentsResult CheckGoodsPercentsFromGroups(TFbDatabase* DB, const TGroupToolProgress& Progress = {});

// What a mass change sets; null / -1 leaves the attribute as it is.
struct TGoodsAttrChange {
    Variant Nds;          // VAT rate of the goods themselves (whole number)
    int IsRequired = -1;  // 0 not required, 1 required
    Variant MinQuantity, MinLot, MinLotStart;
    bool Empty() const {
        return Nds.IsEmptyOrNull() && IsRequired < 0 && MinQuantity.IsEmptyOrNull() && MinLot.IsEmptyOrNull() &&
               MinLotStart.IsEmptyOrNull();
    }
};
struct TGoodsAttrResult {
    int Found = 0;    // goods read, counted once per stage (VAT, each storage)
    int Changed = 0;  // goods whose values were changed
    bool Stopped = false;
};
// Applies Change to the goods selected by Condition (an SQL condition over
// the goods alias "g"; PrepareRead saves the ID lists it reads through temp_ids).
// Storages: the storages whose attribute rows change; empty = the data
// common to all storages. A goods item without an attribute row for the
// storage gets one. Changes are committed as the run goes and at its end, a
// stop or an error, so a stop keeps what was done.
TGoodsAttrResult ApplyGoodsAttrChange(TFbDatabase* DB, const QString& Condition, const TReadPrepare& PrepareRead,
                                      const QList<int64_t>& Storages, const TGoodsAttrChange& Change,
                                      const TGroupToolProgress& Progress = {});
