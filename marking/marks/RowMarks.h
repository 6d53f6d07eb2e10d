#pragma once
// The mark list of one invoice row, without widgets: the decision whether a
// scanned or typed code joins the list (decoded, checked against the goods,
// the batch, the list and the rest of the invoice, with questions and
// sounds through TRowMarksEnv), the list itself with its look-up indexes, its
// refresh from the mark tables and the save into the invoice's marks.
//
// The invoice windows sit above this library: each implements
// IMarksListOwner, through which the list reads and writes the window's rows
// (TaThis) and marks (CDSMarks).
#include "core/ClientDataSet.h"
#include "core/Rational.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TFbDatabase;

// What the mark list needs of the invoice window that opened it.
class IMarksListOwner {
public:
    virtual ~IMarksListOwner() = default;
    virtual bool MarksIsIncoming() const = 0;
    // The rows: IDPRIMARY, MARKS_COUNT, QUANTITY, QUANTITY_DNMR and for an
    // outgoing invoice ID_IN_INVOICES_ROWS.
    virtual TClientDataSet& MarksTaThis() = 0;
    // The marks: IDPRIMARY, ID, ID_INVOICES_ROWS, BARCODE, BOXNUMBER, SGTIN,
    // SENT_TYPE, GISMT_CHECKED, GISMT_CHECK_INFO.
    virtual TClientDataSet& MarksCDSMarks() = 0;
    virtual int64_t MarksDocReasonID() const = 0;
    // "Сверка" of the incoming invoice is checked (the row's quantity follows its marks).
    virtual bool MarksCheckQNT() const { return false; }
    // Starts a new record of CDSMarks with the window's own fields filled.
    virtual void MarksAppendMark() { MarksCDSMarks().Append(); }
    // Deletes the current record of CDSMarks (a stored mark is kept for the save to delete).
    virtual void MarksDeleteMark() { MarksCDSMarks().Delete(); }
    // After the save: the summary when the window shows it automatically, and the document changed.
    virtual void MarksSaved() = 0;
};

// An owner without a window: the rows and the marks in memory, with the
// fields above (CDSMarks indexed by IDPRIMARY). Benchmarks and tests use it.
class TMemoryMarksOwner : public IMarksListOwner {
public:
    explicit TMemoryMarksOwner(bool Incoming);
    TClientDataSet TaThis, CDSMarks;
    int64_t Reason = 0;
    bool CheckQNT = false;
    int Saved = 0;  // saves so far

    bool MarksIsIncoming() const override { return FIncoming; }
    TClientDataSet& MarksTaThis() override { return TaThis; }
    TClientDataSet& MarksCDSMarks() override { return CDSMarks; }
    int64_t MarksDocReasonID() const override { return Reason; }
    bool MarksCheckQNT() const override { return CheckQNT; }
    void MarksSaved() override { ++Saved; }
    // Appends a row (an outgoing one writes off the incoming row Batch).
    void Row(int Primary, int64_t Quantity, int64_t Batch = 0);

private:
    bool FIncoming;
};

// The row whose marks are edited and the facts of its goods.
struct TMarksRow {
    int IDPrimary = 0;
    int64_t IDGoods = 0;
    bool IsMarking = false;  // the supplier marks the goods as marked
    TRational Quantity;
    QString Barcode, GTIN;
    int64_t BatchRow = 0;  // outgoing invoice: the incoming row written off (0: not found)
    QString GisMTGroup;    // code of the goods' GIS MT group ("" none)
    bool MdlpGroup = false;  // the goods is in a medicine goods group
    bool Egais = false, EgaisBeer = false;
};

// Questions, alerts, sounds and the look-ups of a decision.
class TRowMarksEnv {
public:
    virtual ~TRowMarksEnv() = default;
    virtual void Sound(const QString& Event) = 0;
    virtual bool Confirm(const QString& Text) = 0;
    virtual void Warning(const QString& Text, const QString& Header = QStringLiteral(" "), int Seconds = -1) = 0;
    virtual void Inform(const QString& Text, const QString& Header, int Seconds) = 0;
    // Incoming invoices: false (after its own warning) when the shared setting
    // refuses a code that carries only an SGTIN.
    virtual bool AllowCleanSGTIN(const QString& Code) = 0;
    // Outgoing invoices: the shared setting MDLPNeedCheckMarksOutInvoices.
    virtual bool NeedStatusCheck() = 0;
    // TMarkStatusType of the code (Kind 1 SGTIN, 2 SSCC, 0 other) in the batch.
    virtual int MarkStatus(const QString& Code, int Kind, int64_t BatchRow) = 0;
};

// Codes held by a set of marks, each kind in its own hash (no scans).
struct TMarkIndex {
    QHash<QString, int> Sgtin, Box, Barcode;  // code -> how many marks hold it
    void Add(const QString& Barcode, const QString& Sgtin, const QString& Box);
    void Remove(const QString& Barcode, const QString& Sgtin, const QString& Box);
    void Clear();
};

struct TAddedMark {
    QString Barcode, Sgtin, BoxNumber;
};

// The warning of a mark already held by List (the row's marks) or, failing
// that, by Invoice (the invoice's marks); empty when neither holds it. A box
// is compared by its SSCC, else a mark by its SGTIN, else by its code.
QString DuplicateMarkWarning(const TMarkIndex& List, const TMarkIndex& Invoice, const QString& Code, const QString& Sgtin,
                             const QString& Box);

// Steps 1 to 9 of adding the code C to the row: the mark to append, or none
// when a check refused it (the warnings, questions and sounds went through Env).
std::optional<TAddedMark> DecideAddedCode(const QString& C, const TMarksRow& Row, bool Incoming, int ListCount,
                                          const TMarkIndex& List, const TMarkIndex& Invoice, TRowMarksEnv& Env);

// The list of one row (the window's data).
class TRowMarksList {
public:
    TRowMarksList(TFbDatabase* DB, IMarksListOwner* Owner, const TMarksRow& Row);

    TClientDataSet List;  // the Part's fields; LOCAL_KEY numbers the rows
    IMarksListOwner* Owner() const { return FOwner; }
    const TMarksRow& Row() const { return FRow; }
    bool Incoming() const { return FOwner->MarksIsIncoming(); }

    // Fills the list from the row's marks in CDSMarks (stored ones read from
    // their table first) and indexes the invoice's marks.
    void Load();
    // Adds the code (the decision above); true when it joined the list.
    bool AddCode(const QString& C, TRowMarksEnv& Env);
    // "Обновить": the stored marks' status, type and outgoing invoices read again.
    void Refresh();
    // The outgoing invoice's reason forbids marks (the warning is the caller's).
    bool ReasonForbidsMarks();
    // The invoice's reason is a cash reason and the user lacks the right to type marks.
    bool ManualEntryForbidden(const std::function<bool(const QString&)>& HasRight);
    // Deletes the current list row.
    void DeleteCurrent();
    // Deletes the rows whose LOCAL_KEY is in Keys.
    void DeleteKeys(const QSet<QString>& Keys);
    // Writes the list into CDSMarks within the row's range and the count into
    // the row. Returns false when the row is not in TaThis any more.
    bool Save();

    const TMarkIndex& ListIndex() const { return FListIdx; }
    const TMarkIndex& InvoiceIndex() const { return FInvoiceIdx; }

private:
    void appendListRow(const TAddedMark& M, const Variant& ID);
    void postTexts();
    TFbDatabase* FDB;
    IMarksListOwner* FOwner;
    TMarksRow FRow;
    TMarkIndex FListIdx, FInvoiceIdx;
    int FNextKey = 0;
};

// The facts of a row's goods read from the database (groups, filters).
void ReadMarksRowGoods(TMarksRow& Row);

// An environment that answers without a person: it records every sound,
// warning, alert and question (as "sound: ...", "warning: ...", "inform: ...",
// "confirm: ..."), answers questions with Answers in turn (then with
// DefaultAnswer) and gives Status for every mark. Benchmarks and unattended
// runs use it; so do the tests.
class TRecordingMarksEnv : public TRowMarksEnv {
public:
    QStringList Log;
    QList<bool> Answers;
    bool DefaultAnswer = true;
    bool AllowClean = true;
    bool CheckStatus = true;
    std::function<int(const QString& Code, int Kind, int64_t BatchRow)> Status;

    void Sound(const QString& Event) override { Log << QStringLiteral("sound: ") + Event; }
    bool Confirm(const QString& Text) override
    {
        Log << QStringLiteral("confirm: ") + Text;
        return Answers.isEmpty() ? DefaultAnswer : Answers.takeFirst();
    }
    void Warning(const QString& Text, const QString&, int) override { Log << QStringLiteral("warning: ") + Text; }
    void Inform(const QString& Text, const QString& Header, int) override
    {
        Log << QStringLiteral("inform: ") + Header + QStringLiteral(": ") + Text;
    }
    bool AllowCleanSGTIN(const QString&) override { return AllowClean; }
    bool NeedStatusCheck() override { return CheckStatus; }
    int MarkStatus(const QString& Code, int Kind, int64_t BatchRow) override { return Status ? Status(Code, Kind, BatchRow) : 0; }
};
