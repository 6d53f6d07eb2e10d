#pragma once
// The change stamp of a stored document: the SID of its header row, a new
// number of the shared sequence that the row's trigger sets on every insert
// and update, whichever path writes the row (a document window, an import, a
// script, the HTTP server, the closing of an inventory, an exchange packet,
// the totals the rows keep in the header). A window keeps the stamp of the
// document as it read it; its save, once it holds the header's row lock,
// refuses when the stamp is another one: a save came in between, and writing
// the window's copy would silently replace it. After its own save the window
// takes the stamp its save left (read in the save's transaction), so saving
// twice in a row goes through.
//
// A stamp of 0 means "not known": a path that builds a new document, or
// fills one without reading it, passes 0 and nothing is compared.
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/Variant.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class TFbTransaction;

struct TDocStamp {
    bool Found = false;  // the header row exists
    int64_t Stamp = 0;
    Variant When;        // the time of the last change (REGDT)
    QString Who;         // the name of the user who made it, "" when unknown
};

// Runs a select with the one parameter :id in the caller's transaction and
// gives its first row (empty when there is none).
using TDocRowReader = std::function<std::vector<Variant>(const QString& SQL, const Variant& ID)>;
// Reads the stamp of ID within TR (or through Read); Lock takes the row lock
// (held by another transaction: the engine's lock error is raised). Table is
// one of the program's own table names, never outside text.
TDocStamp ReadDocStamp(TFbTransaction* TR, const QString& Table, int64_t ID, bool Lock = false);
TDocStamp ReadDocStamp(const TDocRowReader& Read, const QString& Table, int64_t ID, bool Lock = false);

// The save of a window whose document another save changed since it was read.
ORV_DECLARE_EXCEPTION(EDocChangedElsewhere, Exception,
                      "Документ изменён на другом рабочем месте после того, как вы его открыли")

// "Документ изменён на другом рабочем месте после того, как вы его открыли: "
// + What + the time and user of the last change when known + what the user
// can do: Then, or by default that the window keeps the changes.
QString DocChangedElsewhereText(const QString& What, const TDocStamp& Now, const QString& Then = QString());
// Raises EDocChangedElsewhere when Now's stamp is not Opened (Opened 0: no check).
void CheckDocStamp(const TDocStamp& Now, int64_t Opened, const QString& What, const QString& Then = QString());

// Within a save's transaction, for a stored document without texts of its
// own for these cases: locks the header row of ID and refuses (raises) when
// the row is gone, when another transaction holds it (another save runs) or
// when it changed since Opened. Returns the stamp read under the lock.
TDocStamp LockDocForSave(TFbTransaction* TR, const QString& Table, int64_t ID, int64_t Opened, const QString& What);
TDocStamp LockDocForSave(const TDocRowReader& Read, const QString& Table, int64_t ID, int64_t Opened, const QString& What);

// What names a document in the refusal: Kind + " № " + Number (when not
// empty) + " от " + the date (when not 0) + " (ID = " + ID + ")".
QString DocCaption(const QString& Kind, const QString& Number, TDateTime Date, int64_t ID);
