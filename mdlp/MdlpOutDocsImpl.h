#pragma once
// What the builders and the automatic runs share inside the library: the
// marks read for a document, the parties, the named lock of a run.
#include "core/DateTime.h"
#include "core/Variant.h"
#include "datamodule/LookupSql.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

class TFbDatabase;
class TWaitHandle;
class Exception;

namespace mdlpout {

struct TMark {
    int64_t id = 0, row = 0, invoice = 0, storage = 0, goods = 0;
    QString sgtin, box, gtin, seria, barcode;
    bool ioNull = true;
    int io = 0;
    TDateTime ioDt = 0;
    bool hasParent = false;
    int sentType = -1;
    int nds = 0;
    double price = 0;
    double qty = 1;
    int64_t qtyDnmr = 1;
    bool isMdlp = false, ismarking = false, narcotic = false, badOwner = false;
};

// Which marks of an invoice (or the row of one mark) a builder takes.
struct TSelect {
    TSelect(bool AOut, int64_t AID, bool AIsInvoiceID, bool AOnlyIsMarked, bool AOnlyNew, bool AOnlyGoodSGTIN)
        : Out(AOut), ID(AID), IsInvoiceID(AIsInvoiceID), OnlyIsMarked(AOnlyIsMarked), OnlyNew(AOnlyNew),
          OnlyGoodSGTIN(AOnlyGoodSGTIN)
    {
    }
    bool Out = false;
    int64_t ID = 0;
    bool IsInvoiceID = true, OnlyIsMarked = false, OnlyNew = false, OnlyGoodSGTIN = false;
    enum { NewIsNull, NewIs1, NewNotNull } New = NewIsNull;
    // Strict: an SGTIN without box or a box without SGTIN; SgtinOrBox: either
    // is set; Any: no condition.
    enum { Strict, SgtinOrBox, Any } Base = Strict;
    bool SkipInBox = true;        // incoming marks lying in a box are left out
    bool GoodsError = true;       // a single mark of other goods raises
    bool NoNarcotic = false;
    bool RaiseEmpty = true;
    QString MissingMark;          // the text when the single mark is absent ("" = no check)
    std::function<bool(const TMark&)> Extra;
    // SGTINs and boxes alike, the marks lying in a box included.
    TSelect& WithBoxes()
    {
        Base = SgtinOrBox;
        SkipInBox = false;
        return *this;
    }
};

struct TParty {
    bool found = false;
    int64_t id = 0, legal = 0;
    QString place, sys, inn, kpp, fias;
    bool notreg = false, ssccAdv = false, sysFromParent = false;
};

// A named database lock held for a scope; Busy is raised as ELockParam.
class TBuildLock {
public:
    TBuildLock(TFbDatabase* DB, const QString& Name, const QString& Busy, bool Delete = false, bool AsMdlp = false);
    ~TBuildLock();
    TBuildLock(const TBuildLock&) = delete;
    TBuildLock& operator=(const TBuildLock&) = delete;

private:
    TFbDatabase* m_db;
    QString m_name;
    bool m_delete;
};

QString NotFoundText(bool IsInvoiceID, int64_t ID);
bool GoodSGTIN(const TMark& M);
bool AllDigits(const QString& S);
QString Side(bool Out);
QList<TMark> SelectMarks(TFbDatabase* DB, const TSelect& S);
// The invoice's header; Missing is raised when there is none.
TLkRow Header(TFbDatabase* DB, bool Out, int64_t ID,
              const QString& Missing = QStringLiteral("Не найдена шапка накладных в запросе"));
TParty Party(TFbDatabase* DB, int64_t ID);
TDateTime DateOf(const Variant& V);
QString DocDate(TDateTime D);
// Algorithm 3 of the frame: the given date, now by the setting, the
// creation plus a minute, the document's date taken as UTC, now.
TDateTime OperDate(const TLkRow& H, bool In, bool NowSetting, TDateTime Given, const std::function<TDateTime()>& Now);
QString FirstNonEmpty(const Variant& A, const Variant& B);
// The passes over the journals: a stop of the wait raises EAbort; a failure
// of a pass is raised again, the same class, its message after Prefix.
void CheckPassStop(TWaitHandle* WF);
[[noreturn]] void RaisePrefixed(const Exception& E, const QString& Prefix);
TDateTime FirstDate(const Variant& A, const Variant& B);

}  // namespace mdlpout

// Numbers and implicitly shared strings: a list of marks grows by moving its memory.
Q_DECLARE_TYPEINFO(mdlpout::TMark, Q_RELOCATABLE_TYPE);
