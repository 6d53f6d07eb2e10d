#pragma once
// The outgoing invoice's commands towards the state systems, without the
// window: "МДЛП обмен" (MDLP or the withdrawal registrar), "ГИС ?" (the mark
// states in GIS MT), "Из поздних.." (marks of the documents made later from
// the rows) and "-> в ЕГАИС" (the waybill or the write-off act). The choices
// are plain functions of the document's facts; the commands run them against
// the services they are handed (the real clients, or a test's fakes) and talk
// to the user only through TOutStateUi.
#include "core/DateTime.h"
#include "core/ErrorHandler.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TDataSet;
class TFbDatabase;
class TFoundMarksBuffer;
class TLogFile;
class TMyWait;
class TOutInvoiceDocument;
class TStringList;
class TWaitHandle;

// ---- "МДЛП обмен": which document the invoice's marks go in

enum class TOutMdlpKind {
    RRNotConfigured,  // the reason wants the registrar, this workstation has none
    RR,               // the withdrawal registrar
    Withdrawal552,
    WithoutKkt512,
    Unregistered441,  // shipment to a party not registered in MDLP
    Destruction541,
    Direct415,
    NotImplemented,
};

// What the choice depends on: the reason's MDLP columns, the workstation's
// registrar, the consignee and the buyer.
struct TOutMdlpFacts {
    int WithdrawalType = 0;         // doc_reasons.mdlp_withdrawal_type
    QString WithdrawalTypeName;     // its code and name, for the question
    bool WithdrawalWithoutKkt = false;  // mdlp_withdrawal_wo_kkt
    bool RR = false;                // mdlp_rr
    bool Destruction = false;       // mdlp_destruction_type set
    bool RRActive = false;          // the local setting MDLPRRActive
    bool ConsigneeSet = false, ConsigneeNotRegistered = false;
    bool BuyerSet = false, BuyerNotRegistered = false;
    bool ReturnOrTransfer = false;  // the reason is a return or a transfer
    int BuyerSentType = -1;         // orgs.MDLP_SENT_TYPE of the buyer, -1 when unset
};

struct TOutMdlpChoice {
    TOutMdlpKind Kind = TOutMdlpKind::NotImplemented;
    QString Question;  // asked before the send (empty: a warning instead)
    QString WaitText;
    QString Warning, WarningHeader;  // the refusal when nothing is sent
};

// The first matching row of the reason table wins.
TOutMdlpChoice ChooseOutMdlpExchange(const TOutMdlpFacts& F);

// The refusal of "МДЛП обмен" before anything is read (empty: none).
QString OutMdlpRefusal(bool Changed, bool Open, bool HasRows, int MarksCount);

// The facts of the stored invoice (its reason, consignee and buyer).
TOutMdlpFacts ReadOutMdlpFacts(TFbDatabase* DB, int64_t Reason, int64_t Consignee, int64_t Buyer, bool RRActive);

// ---- "ГИС ?": the remark of one mark from the check's name=value answers

// Values are the answers' JSON texts; a key that is absent is unknown and
// says nothing. Now: the moment expiry dates are compared with.
QString GisMTMarkRemark(const TStringList& Answers, int Index, TDateTime Now,
                        const std::function<QString(int Code)>& ErrorMessage);
// The codes in requests of at most Size, in order.
QList<QStringList> GisMTBatches(const QStringList& Codes, int Size = 100);

// ---- "-> в ЕГАИС"

enum class TOutEgaisKind { ReturnWayBill, WayBill, ActWriteOff };
// By the reason's invoice type and its write-off type.
TOutEgaisKind ChooseOutEgaisKind(int InvoiceType, const QString& WriteOffType);
QString OutEgaisQuestion(TOutEgaisKind Kind, const QString& WriteOffType);

// A row of the write-off act and whether it can be sent.
struct TOutEgaisActRow {
    int64_t ID = 0, IdPrimary = 0, Goods = 0;
    QString CodeGoods, Code, BRegID;
    bool Complete() const { return !Code.trimmed().isEmpty() && !BRegID.trimmed().isEmpty(); }
};
// The line of a row left out of the act.
QString OutEgaisMissingLine(const TOutEgaisActRow& Row);

// ---- the services

struct TOutMdlpServices {
    // Sends the invoice's marks in the scheme; gives the document's id.
    std::function<QString(TOutMdlpKind Kind, int64_t Invoice, TWaitHandle* Wait)> Send;
    // Sends the marks to the withdrawal registrar.
    std::function<void(const QList<int64_t>& MarkIDs, TWaitHandle* Wait)> SendRR;
    // The clients of the program (the MDLP module's client, the registrar of the workstation).
    static TOutMdlpServices Default(TFbDatabase* DB);
};

struct TOutGisMTServices {
    std::function<QString()> ESMAddress;
    std::function<QString(int64_t Storage)> Token;
    std::function<void(const QString& Token)> CheckHosts;
    std::function<void(const QString& Token, const QStringList& Marks, TStringList& Result)> Query;
    std::function<void(const QStringList& Marks, TStringList& Result)> QueryESM;
    std::function<QString(int Code)> ErrorMessage;
    // The marking library's cash client with the program's settings.
    static TOutGisMTServices Default();
};

struct TOutEgaisServices {
    std::function<void(bool IsReturn, int64_t Invoice)> SendWayBillOut;
    std::function<void(TDataSet* Rows, const QString& WriteOffType, const QString& Note, TDateTime Date,
                       const QString& Number, int64_t Invoice)>
        SendActWriteOff;
    explicit operator bool() const { return SendWayBillOut && SendActWriteOff; }
};

// Merges the marks of the documents made later from the outgoing row OutRowID
// into the buffer under Key; false when the user stopped it.
using TOutLaterMarksLoader =
    std::function<bool(TFoundMarksBuffer& Buffer, const std::function<bool()>& Stop, int64_t Key, int64_t OutRowID)>;

// What the marking library puts in at start-up; the window offers
// "Из поздних.." and the EGAIS commands only once they are set.
struct TOutInvoiceStateHooks {
    TOutLaterMarksLoader LaterMarks;
    TOutEgaisServices Egais;
};
TOutInvoiceStateHooks& OutInvoiceStateHooks();
// Sets the hooks to the marking library's functions on the data module's
// connection and the workstation's EGAIS module.
void InstallOutInvoiceMarkingHooks();

// ---- the commands

struct TOutStateUi {
    // GetConfirm: 1 OK, 2 no, 5 the extra button.
    std::function<int(const QString& Question, const QString& Extra)> Confirm;
    std::function<void(TMsgDlgType Kind, const QString& Text, const QString& Header, int Seconds)> Alert;
    std::function<void(const QString& Text, const QString& Caption)> ShowLog;
    // A wait window (the window makes a visible one; unset: a hidden one).
    std::function<TMyWait*(const QString& Text, bool CanStop)> MakeWait;
};

class TOutInvoiceStateCommands {
public:
    TOutInvoiceStateCommands(TOutInvoiceDocument& Doc, TOutStateUi Ui);

    // "МДЛП обмен". MarksCount: the marks of the summary panel.
    void MdlpExchange(const TOutMdlpServices& S, bool RRActive);
    // "ГИС ?".
    void GisMTCheck(const TOutGisMTServices& S, TLogFile* Log = nullptr);
    // "Из поздних..".
    void LoadLaterMarks(const TOutLaterMarksLoader& Loader);
    // "-> в ЕГАИС". ReasonText: the reason and its note as the header shows them.
    void EgaisSend(const TOutEgaisServices& S, const QString& ReasonText);

    // The GIS MT report of the last check ("" when there were no remarks).
    QString LastGisMTReport;
    // The moment expiry dates are compared with (tests fix it).
    std::function<TDateTime()> Now;

private:
    bool confirm(const QString& Question, const QString& Extra = QString()) const;
    void alert(TMsgDlgType Kind, const QString& Text, const QString& Header = QStringLiteral(" "), int Seconds = -1) const;
    TMyWait* makeWait(const QString& Text, bool CanStop) const;
    TOutInvoiceDocument& m_doc;
    TOutStateUi m_ui;
};
