#pragma once
// Printing an outgoing invoice without the window: the report variables of
// the invoice's papers, the receipt order kept for the invoice, the print
// packets, and the fiscal receipt through the workstation's register script
// with the register's numbers stored in the invoice at once.
#include "core/Currency.h"
#include "core/DateTime.h"
#include "core/Variant.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <functional>

class TDM;
class TDataSet;
class TMyFastScript;

// ---- report variables of the invoice's papers

// An organisation as the papers print it (buyer, storage or consignee).
struct TOrgPrintInfo {
    int64_t ID = 0;
    QString Name, INN, KPP, OKPO, OKONH, Address;
    int64_t IdCountry = 0, IdCity = 0;
    QString CountryName, CityName;
    // The default bank account and its bank.
    int64_t IdAccount = 0, IdBank = 0, IdBankCity = 0;
    QString Account, CorrAccount, BankName, BankCityName, BankINN, BankBIK;
};

// What the header shows when a report asks for data.
struct TOutInvoicePrintHeader {
    int64_t ID = 0;
    TDateTime DateDoc = 0, TimeDoc = 0, PayDeadline = 0;
    QString NumberDoc, NumberDocExt, NumberFact, InfoPreq;
    int64_t IdStorage = 0, IdOrg = 0, IdConsignee = 0, IdManager = 0, IdReason = 0;
    int64_t IdUser = 0, IdOrgsAccounts = 0, IdContracts = 0;
    QString OrgAdv, StorageAdv, ReasonAdv;
    QString SentTypeOrg, SentTypeInvoice;
    QString CntMarking, CntMarkingRows, CntMarks;
    Currency Summary;  // the sale total
    // The additional-information bars: type ID and the editor's value.
    QList<QPair<int64_t, Variant>> AdvInfo;
};

// Where the names behind the header's keys come from (the database, or a test).
struct TOutPrintLookup {
    std::function<QString(int64_t ID)> UserName;
    std::function<QString(int64_t ID)> OrgName;  // the manager's name
    std::function<QString(int64_t ID)> ReasonName;
    std::function<TOrgPrintInfo(int64_t ID)> Org;
};
// The lookups of the data module's main connection.
TOutPrintLookup DbOutPrintLookup(TDM* DM);
TOrgPrintInfo ReadOrgPrintInfo(TDM* DM, int64_t ID);

using TReportVariables = QMap<QString, Variant>;
// The variables every paper of an outgoing invoice gets.
TReportVariables OutInvoiceReportVariables(const TOutInvoicePrintHeader& H, const TOutPrintLookup& L);

// ---- print menu and packets

// One paper of the print menu or of a packet row.
struct TOutPrintPaper {
    QString GroupName, AdvancedName;
    bool ReceiptOrder = false;       // the receipt order: rows dataset, its own data step, no after-print script
    bool NeedsFactura = false;       // the invoice-factura number must be filled first (with AutoGenFactura)
    QList<QPair<QString, Variant>> Variables;
};
// The papers of the print menu by item name ("NpPrintNaklad", "NFactura",
// ...); an unknown item gives an empty group.
TOutPrintPaper OutPrintMenuPaper(const QString& Item);
// The paper of a packet row's document type (1..12); an empty group for another.
TOutPrintPaper OutPrintPacketPaper(int DocType, bool AutoGenFactura);

// A row of a print packet: the document type, the report caption with its
// optional type prefix and the number of copies.
struct TPrintPacketRow {
    int DocType = 0;
    QString Caption;
    int Copies = 1;
};
// The rows of a stored packet in their order.
QList<TPrintPacketRow> ReadPrintPacketRows(TDM* DM, int64_t PacketID);

// ---- receipt order

struct TPrihOrder {
    int64_t ID = 0;
    TDateTime DateDoc = 0;
    QString NumberDoc;
};
// The receipt order joined to the invoice's rows (ID 0 when none).
TPrihOrder FindPrihOrder(TDM* DM, int64_t InvoiceID);

struct TPrihOrderData {
    int64_t InvoiceID = 0;
    int64_t IdStorage = 0, IdOrg = 0;  // 0: none, written as NULL
    QString NameStorage, NameOrg;      // typed texts, written only without an ID
    QString Number;                    // the order's number
    TDateTime DateDoc = 0;             // the invoice date
    Currency Summary, NDS;
    QString InvoiceNumber, FacturaNumber;
};
// "Накладная N ... от ...\rСчет-фактура N ... от ..."
QString PrihOrderReasonText(const TPrihOrderData& D);
// Writes the order in a transaction of its own (a new one when ExistingID
// is 0) and joins it to every row of the invoice, so the next print finds
// it; returns the order's ID. Raises, with nothing written, on an error.
int64_t StorePrihOrder(TDM* DM, int64_t ExistingID, const TPrihOrderData& D);

// ---- fiscal receipt

// The client kinds and payment kinds of the document reasons of the till.
const QStringList& CashClientKinds();
const QStringList& CashPaymentKinds();  // "" (cash), "BN", "BN1", "Sert"
using TCashReasonFor = std::function<int64_t(const QString& Client, const QString& Payment)>;
using TCashSectionFor = std::function<int(const QString& Client, const QString& Payment)>;
// 0 cash, 1 non-cash, 2 credit, 3 certificate: by the pair whose reason is Reason.
int OutInvoiceTypeClose(int64_t Reason, const TCashReasonFor& ReasonFor);
// The register section of the reason; a discount invoice without a pair
// uses "defaultSk" when its percent is the "DefaultSk" one. Raises for a
// section outside the 16-bit range.
int OutInvoiceCashSection(int64_t Reason, double InvoicePercent, double DefaultSkPercent, const TCashReasonFor& ReasonFor,
                          const TCashSectionFor& SectionFor);

// The seven register numbers stored in the invoice.
struct TOutCashNumbers {
    QString SerialNum, Session, NumberDoc, SerialNumberFN, RegNumberFN, NumberDocFN, SignDocFN;
    bool IsEmpty() const { return SerialNum.isEmpty() && NumberDoc.isEmpty(); }
};
TOutCashNumbers ReadOutCashNumbers(TDM* DM, int64_t InvoiceID);
// Writes them in a transaction of its own.
void StoreOutCashNumbers(TDM* DM, int64_t InvoiceID, const TOutCashNumbers& N);

struct TOutCashReceipt {
    int64_t ID = 0;  // 0: not stored yet (the numbers wait for the save)
    TDateTime DateDoc = 0;
    Currency Summary, SummaryWithoutDiscount;
    double Discount = 0;
    QString ClientName, AddInfo, Email;
    int64_t ClientID = 0, Reason = 0;
    TDataSet* Rows = nullptr;
    QString UserName;
    int64_t UserID = 0;
};

struct TOutCashHost {
    // A question; true for yes (unset: no).
    std::function<bool(const QString& Question)> Ask;
    // An error alert (text, seconds).
    std::function<void(const QString& Text, int Seconds)> Error;
    // The register script; raises when none is configured.
    std::function<TMyFastScript*()> Script;
    // The register device (VarDevice).
    std::function<Variant()> Device;
    TCashReasonFor ReasonFor;
    TCashSectionFor SectionFor;
    double DefaultSkPercent = 0;
    int TaxType = 0;
    bool ScriptConfigured = true;
};

struct TOutCashResult {
    bool Printed = false;
    bool Correction = false;
    TOutCashNumbers Numbers;  // a plain receipt's numbers as stored
};
// Prints a receipt (or a correction receipt) for the whole invoice. The
// register's numbers of a plain receipt are stored in the invoice right
// after CASH_Execute returns; an invoice that already has a receipt is not
// printed again: the correction receipt is offered instead. Refusals go
// to Host.Error; errors of the register script reach the caller with the
// stored numbers unchanged.
TOutCashResult PrintOutInvoiceCash(TDM* DM, const TOutCashReceipt& R, bool Correction, const TOutCashHost& Host);
