#pragma once
// One incoming or outgoing payment as its editor holds it, without widgets:
// reading it, the checks before a save, the save itself with the incoming
// payment's joins in the same transaction, and the payment type names.
#include "core/Currency.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TStatements;

struct TPaymentValues {
    bool IsIn = true;
    int64_t Id = 0;       // 0: a new payment
    int64_t Stamp = 0;    // the stored row's change stamp as read (datamodule/DocStamp.h); 0: none
    int TypeDoc = -1;     // the type list's index, -1 none
    QDate Date;
    QString Number;
    Currency Summary;
    int64_t Org = 0;
    int64_t Storage = 0;
    QString Comments;
    bool WithoutJoins = false;  // the payment is not joined to goods or services
    bool NotAuto = false;       // no automatic joins this time
    // The document the payment was opened for (join kind of PaymentJoins.h).
    int JoinType = 0;
    int64_t JoinDoc = 0;
};

// The type names: get_payment_type_doc_name for 0, 1, 2 ... until empty.
QStringList PaymentTypeNames(TStatements& S);

// Reads payment Id of the direction into V; false when there is no such row.
bool ReadPayment(TStatements& S, bool IsIn, int64_t Id, TPaymentValues& V);

// The first failed check's warning, empty when the values may be saved.
QString CheckPayment(const TPaymentValues& V);

// What the document (contract or service participant) still waits for:
// its amount less every join to it.
Currency OpenAmountOfDocument(TStatements& S, int JoinType, int64_t DocId);

// Saves the payment and, for an incoming one, its joins in one transaction
// (a stored one locked first, and refused when it is gone or was saved
// elsewhere since V.Stamp was read; once committed, V.Id and V.Stamp are
// the payment's as this save left it):
// without joins its joins are deleted; a hand spread (Spread, when given)
// writes its joins; otherwise, unless NotAuto, the document it was opened for
// gets the amount (when the amount is above the document's open amount,
// AskExcess decides: true joins the open amount and spreads the rest, false
// joins the whole amount), or the payment is spread automatically. Anything
// failing rolls everything back and throws. Returns the payment's ID.
int64_t SavePayment(TStatements& S, TPaymentValues& V, const std::function<bool(Currency Open)>& AskExcess,
                    const std::function<void(int64_t Payment, class TFbTransaction* Tr)>& Spread = {});

// The question about an excess over the document's open amount.
QString ExcessQuestion(Currency Open);
