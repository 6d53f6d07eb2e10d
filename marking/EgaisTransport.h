#pragma once
// The EGAIS transport module of the shop: a local HTTP service without login
// that keeps the documents the state system sends to the shop (its list
// "/opt/out") and takes the shop's documents as multipart posts. Each call is
// one plain exchange on the calling thread: HTTP/1.0 with keep-alive, the
// user agent "Mozilla/4.0 (compatible; Synapse)", 90 seconds, no proxy.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class THTTPSend;
class TJclSimpleXMLElem;

// One client for a whole action (an import run, a window command).
class TEgaisTransport {
public:
    // Base is EgaisUrl as stored: every address is Base + a path beginning
    // with "/".
    explicit TEgaisTransport(const QString& Base);
    ~TEgaisTransport();
    QString Base() const { return FBase; }

    // GET Base + "/opt/out". True when the module answered with a status
    // below 300 (a redirection is not followed); Body gets the list.
    bool ListDocuments(QByteArray& Body);
    // GET of a listed address (used exactly as listed). A status of 300 or
    // more counts as not received (LastStatus names it).
    bool GetDocument(const QString& Address, QByteArray& Body);
    // DELETE of a listed address; true when the module answered below 300.
    bool DeleteDocument(const QString& Address);
    // POST of one file as multipart form data (field FieldName, file name
    // FileName, the data unchanged) to Address. True when a reply came,
    // whatever its status; Reply gets its body.
    bool PostDocument(const QString& Address, const QString& FieldName, const QString& FileName,
                      const QByteArray& Data, QByteArray& Reply);
    // The status of the last answer (0 when none came) and, after a failed
    // exchange, a short reason: "HTTP 404" or the transfer's own message.
    // ListFailure is the reason of a failed ListDocuments for a message: the
    // transfer's message, or for a refusal "Транспортный модуль ЕГАИС
    // ответил 503 (...)" with the reason its body gives.
    int LastStatus() const { return FStatus; }
    QString LastError() const { return FError; }
    // The reason text of the last answer's status line ("Internal Server Error").
    QString LastReason() const { return FReason; }
    // Where the last post's answer redirects (its "Location"), '' for none.
    QString LastLocation() const { return FLocation; }
    QString ListFailure() const { return FListFailure; }

private:
    QString FBase;
    std::unique_ptr<THTTPSend> FHttp;
    int FStatus = 0;
    QString FReason;
    QString FLocation;
    QString FError;
    QString FListFailure;
    bool Exchange(const QString& Method, const QString& Address, bool StatusCounts);
};

// The time an exchange may take, 90 seconds unless set (0: back to 90 s);
// for clients made after the call.
void SetEgaisTransportTimeout(int Ms);

// "Данные не получены, проверьте функциональность транспортного модуля по
// адресу: " + Url, then ". Причина: " and the transport's reason when it
// gave one (T.ListFailure()).
QString EgaisListNotReceived(const TEgaisTransport& T, const QString& Url);

// The same through a client of their own.
bool EgaisListDocuments(const QString& Base, QByteArray& Body);
bool EgaisGetDocument(const QString& Address, QByteArray& Body);
bool EgaisDeleteDocument(const QString& Address);
bool EgaisPostDocument(const QString& Address, const QString& FieldName, const QString& FileName,
                       const QByteArray& Data, QByteArray& Reply);

// The kind of a document from its address: the first of the folders below
// found in the upper-cased address.
enum class TEgaisDocKind {
    Unknown,
    WayBillV3,        // "/WAYBILL_V3/"
    WayBillV4,        // "/WAYBILL_V4/"
    Form2RegInfo,     // "/FORM2REGINFO/"
    TTNHistoryF2Reg,  // "/TTNHISTORYF2REG/"
    Ticket,           // "/TICKET/"
    ReplyRests,       // "/REPLYRESTS_V2/"
    ReplyRestsShop,   // "/REPLYRESTSSHOP_V2/"
    ReplyBarcode,     // "/REPLYBARCODE/"
};
TEgaisDocKind EgaisDocumentKind(const QString& Address);
// The kind's name in the documents window ("WayBill", "RegInfo", "Ticket",
// "Rests", "RestsShop"; '' for the others).
QString EgaisDocumentKindName(TEgaisDocKind Kind);
// Folder + "_" + id + ".xml" from the last two segments of the address
// (".../WayBill_v3/17" gives "WayBill_v3_17.xml").
QString EgaisDocumentFileName(const QString& Address);

// Element lookups of EGAIS documents: names compared without regard to case
// and without their namespace prefix ("ns:", "wb:"...). Path is a list of
// names separated by ";", each step the first child of that name.
TJclSimpleXMLElem* EgaisFindElem(TJclSimpleXMLElem* Parent, const QString& Name);
TJclSimpleXMLElem* EgaisNextElem(TJclSimpleXMLElem* Last);
TJclSimpleXMLElem* EgaisFindPath(TJclSimpleXMLElem* Parent, const QString& Path);
// The name without its namespace prefix.
QString EgaisLocalName(const QString& Name);

// The list "/opt/out" as read: the root's name and its children.
struct TEgaisListEntry {
    QString Name;     // the child's name as written
    QString Address;  // the text of a "url" child
    QString ReplyId;  // its first attribute when that is named replyId (any case)
    bool IsUrl() const;
    bool IsVer() const;
};
struct TEgaisList {
    bool HasRoot = false;
    QString RootName;  // as written
    bool RootIsA() const;  // "A" exactly, without its prefix
    std::vector<TEgaisListEntry> Entries;
    int DocumentCount() const;
    // Why the list could not be read, naming it ('' when it was read): an
    // empty body, one that is no whole XML document, one declaring entities.
    QString Problem;
};
// Parses the list body (the encoding from the document itself, UTF-8 by
// default). Only a whole well-formed document is read: anything else gives a
// list without root and entries, with Problem.
TEgaisList EgaisParseList(const QByteArray& Body);

// The module's reply to a posted document: the first "error", "url" and
// "sign" children of its root (names without regard to case). The body is
// decoded as UTF-8 once. Only a whole well-formed document counts: a reply
// that is empty, not XML or breaks off gives Root false, no children and
// Problem, the message that names the module and the parser's reason.
struct TEgaisReply {
    bool Root = false;
    bool HasError = false, HasUrl = false, HasSign = false;
    QString Error, Url, Sign;
    QString Problem;
};
TEgaisReply EgaisReplyDocument(const QByteArray& Body);
// The message for a reply that is no whole XML document (XmlError: the
// parser's reason at Line and Column; '' when there is no root at all).
QString EgaisReplyProblem(const QByteArray& Body, const QString& XmlError, int Line, int Column);
// The message for a post the module redirected (a redirection is not
// followed: "Ошибка: транспортный модуль ЕГАИС ответил 307 (перенаправление
// на …), перенаправления не выполняются") or refused with a
// status of 400 or more and no "error" element of its own ("Ошибка:
// транспортный модуль ЕГАИС ответил 500 (...)" with the body's reason); ''
// otherwise.
QString EgaisRefusal(const TEgaisReply& Reply, int Status, const QString& Reason, const QByteArray& Body,
                     const QString& Location = QString());
// The message for the "error" element of a reply: "Транспортный модуль ЕГАИС
// вернул ошибку: " and its text, cut for a message.
QString EgaisModuleError(const QString& Error);
