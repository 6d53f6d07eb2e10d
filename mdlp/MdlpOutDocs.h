#pragma once
// The shop's own documents to MDLP: one builder per scheme reads the marks
// of an invoice (or one mark), finds the two parties, composes the XML text,
// sends it through the client and records an exchange row per mark sent.
// Every builder runs headless on the connection it is given and reports
// progress only through the caller's wait handle.
//
// Errors raise EMDLP (the owner check of 416: EMDLPExceptionCheckOwner) with
// the builder's prefix ("Ошибка (OutCome416): " ...). Nothing is written
// before the service accepted the document; a document's records are written
// in one transaction afterwards. While a builder works on a scheme, side and
// invoice (or mark) it holds a named lock: a second sender of the same gets
// ELockParam "Операция уже проводится".
#include "core/Currency.h"
#include "core/DateTime.h"
#include "mdlp/MdlpXml.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class MdlpClient;
class TFbDatabase;
class TWaitHandle;
class TLogFile;

// The shared settings the builders read (section "mdlp").
struct TMdlpOutSettings {
    bool OperDTNowIn = false;   // MDLPOperDTNowIn
    bool OperDTNowOut = false;  // MDLPOperDTNowOut
    bool Default431In = true;   // MDLP431DefaultIn
    int CheckOwner416 = 0;      // MDLP416CheckOwner
    int Auto416Days = 0;        // MDLPAuto416Days
    static TMdlpOutSettings FromDatabase(TFbDatabase* DB);
};

// ---- the frame every document shares

// The kinds of document the builders send (MdlpSentKinds): MdlpXml.h.

// A value as it goes into a document: each character XML 1.0 does not allow
// a blank (with a warning naming Field, XmlCleanText), XML-escaped, and "{"
// written as "&#123;" so that no placeholder of the sender can come from the data.
QString MdlpXmlValue(const QString& Value, const QString& Field = QStringLiteral("значение"));
// cost and vat_value of a unit price at a VAT rate in percent: rounded to
// ten-thousandths, written with two decimals and a point. A rate of -100
// (without VAT) gives a VAT of 0.
QString MdlpCost(double Price);
QString MdlpVat(double Price, int Rate);

// The document text: declaration, "documents" with its placeholders, the
// scheme's root element, header elements indented by two tabs, lines ending
// with CR LF, and "{UNION}" where the list of goods goes.
class TMdlpDocText {
public:
    TMdlpDocText(const QString& Root, const QString& ActionID);
    // <Name>value</Name> at the given depth (tabs); the value is escaped.
    TMdlpDocText& Field(const QString& Name, const QString& Value, int Depth = 2);
    // A line as given (already escaped), with its own indent.
    TMdlpDocText& Line(const QString& Text);
    // "<operation_date>{OPER_DT}</operation_date>".
    TMdlpDocText& OperDate();
    // "<order_details>" and the list placeholder.
    TMdlpDocText& Details(const QString& Element = QStringLiteral("order_details"));
    TMdlpDocText& Open(const QString& Element, int Depth = 2);
    TMdlpDocText& Close(const QString& Element, int Depth = 2);
    // The whole text with the list in place of "{UNION}".
    QString Text(const QString& Union = QString()) const;

private:
    QString m_root;
    QString m_body;
};

// Helpers of the lists of goods.
QString MdlpTabs(int N);
QString MdlpElement(const QString& Name, const QString& Value);  // escaped value
// MdlpXmlValue and MdlpElement written at the end of Out.
void MdlpAppendXmlValue(QString& Out, QStringView Value, QStringView Field = u"значение");
void MdlpAppendElement(QString& Out, QLatin1String Name, QStringView Value);

// ---- the builders

class TMdlpOutDocs {
public:
    TMdlpOutDocs(MdlpClient& Client, TFbDatabase* DB, const TMdlpOutSettings& Settings);
    TMdlpOutDocs(MdlpClient& Client, TFbDatabase* DB);  // settings from the database

    // The clock of the operation dates and document times (tests set it).
    std::function<TDateTime()> Now;

    // 13.113
    QString Outcome416(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                       int CheckOwner, int& BadOwnerC, TDateTime OPER_DT = 0, TWaitHandle* WF = nullptr);
    QString Outcome391(int64_t ID, bool IsInvoiceID, const QString& WithdrawalReason, bool OnlyIsMarked, bool OnlyNew,
                       bool OnlyGoodSGTIN, TDateTime OPER_DT = 0, TWaitHandle* WF = nullptr);
    QString Outcome252(int64_t ID, const QString& Reason, TDateTime OPER_DT = 0, TWaitHandle* WF = nullptr);
    QString Outcome251(int64_t ID, const QString& Reason, TDateTime OPER_DT = 0, TWaitHandle* WF = nullptr);
    // 13.121
    QString Outcome415(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                       TDateTime OPER_DT = 0, TWaitHandle* WF = nullptr);
    QString Outcome417(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                       TDateTime OPER_DT = 0, TWaitHandle* WF = nullptr);
    QString Outcome441(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                       TDateTime OPER_DT = 0, TWaitHandle* WF = nullptr);
    // Reads an incoming invoice (or one of its marks) and records there.
    QString Outcome442(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                       TDateTime OPER_DT = 0, TWaitHandle* WF = nullptr);
    // 13.122
    QString Outcome552(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                       TDateTime OPER_DT = 0, TWaitHandle* WF = nullptr);
    QString Send552(int64_t ID_ORG, const QStringList& ArrSGTIN, const QStringList& ArrSSCC,
                    const QList<int64_t>& ArrMarks, bool IsOut, TDateTime DateDoc, const QString& NumberDoc,
                    const QString& WithdrawalType, const QString& SenderStorageID, TDateTime OPER_DT = 0,
                    TWaitHandle* WF = nullptr);
    QString Send705(int64_t ID_ORG, const QStringList& ArrSGTIN, const QList<int64_t>& ArrMarks, bool IsOut,
                    const QString& SenderStorageID, TDateTime OPER_DT = 0, TWaitHandle* WF = nullptr);
    QString Send511(int64_t ID_ORG, const QStringList& ArrSGTIN, const QList<int64_t>& ArrMarks, bool IsOut,
                    const QString& SenderStorageID, TDateTime OPER_DT = 0, TWaitHandle* WF = nullptr);
    QString Outcome512(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                       TDateTime OPER_DT = 0, TWaitHandle* WF = nullptr);
    QString Outcome541(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                       TDateTime OPER_DT = 0, TWaitHandle* WF = nullptr);
    QString Outcome531(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                       TDateTime OPER_DT = 0, TWaitHandle* WF = nullptr);
    // 13.123
    QString Outcome701In(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                         TDateTime OPER_DT = 0, TWaitHandle* WF = nullptr);
    QString Outcome701Out(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                          bool CheckSGTINStatus, TDateTime OPER_DT = 0, TWaitHandle* WF = nullptr);
    QString Outcome702(int64_t ID, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew, bool OnlyGoodSGTIN,
                       bool OnlyHasLast416, TDateTime LAST_DT, int ReceiveType, TDateTime OPER_DT = 0,
                       TWaitHandle* WF = nullptr);
    // 13.124
    QString Outcome431(int64_t ID, bool IsInInvoice, bool IsInvoiceID, bool OnlyIsMarked, bool OnlyNew,
                       bool OnlyGoodSGTIN, TDateTime OPER_DT = 0, TWaitHandle* WF = nullptr);
    // 13.125
    QString Unpack912(int64_t ID_ORG, const QString& SSCC, bool WithoutDB, TDateTime OPER_DT = 0,
                      TWaitHandle* WF = nullptr);

    struct Impl;

private:
    MdlpClient& m_client;
    TFbDatabase* m_db;
    TMdlpOutSettings m_settings;
};

// ---- the automatic runs (13.126)

struct TMdlpRunCounts {
    int CNT = 0;       // documents sent
    int CNTTotal = 0;  // documents found
    int cntErr = 0;    // documents that failed
    QStringList Errors;  // the reason of each failure, as the run's log has it
};

class TMdlpAutoRuns {
public:
    TMdlpAutoRuns(MdlpClient& Client, TFbDatabase* DB, const TMdlpOutSettings& Settings);
    TMdlpAutoRuns(MdlpClient& Client, TFbDatabase* DB);

    std::function<TDateTime()> Now;
    // The warning and error alerts of the runs (title, text); none by default.
    std::function<void(const QString& Title, const QString& Text)> OnWarning, OnError;
    // Invoice ids (or mark ids of 912) in the order the last run sent them.
    QList<int64_t> Sent;

    void Outcome416Auto(int64_t ID_ORG, TMdlpRunCounts& C, TWaitHandle* WF = nullptr);
    void Outcome431Auto(int64_t ID_ORG, TMdlpRunCounts& C, bool IsInInvoices, TWaitHandle* WF = nullptr);
    void Outcome701InAuto(int64_t ID_ORG, TMdlpRunCounts& C, TWaitHandle* WF = nullptr);
    void Outcome701OutAuto(int64_t ID_ORG, bool LoadSGTINSBefore, TMdlpRunCounts& C, TWaitHandle* WF = nullptr);
    void Outcome702Auto(int64_t ID_ORG, TDateTime LAST_DT, TMdlpRunCounts& C, TWaitHandle* WF = nullptr);
    void Unpack912Auto(int64_t ID_ORG, TMdlpRunCounts& C, TWaitHandle* WF = nullptr);

private:
    MdlpClient& m_client;
    TFbDatabase* m_db;
    TMdlpOutSettings m_settings;
};

// The batch of the four runs (416, 431, 701 of reverse, 701 of direct
// acceptance) under the caller's wait, log "CheckOutcomeDocs". Alert gets
// (kind, text): kind 0 information, 1 warning, 2 error (a step's summary
// is an error when a document of it failed). A stop between the steps ends
// the batch with EAbort.
struct TMdlpOutcomeStep {
    QString Title;
    TMdlpRunCounts Counts;
    QString Alert;  // the summary alert's text
};
QList<TMdlpOutcomeStep> OutcomeDocs(MdlpClient& Client, TFbDatabase* DB, TWaitHandle* WF,
                                    const std::function<void(int Kind, const QString& Text)>& Alert);
