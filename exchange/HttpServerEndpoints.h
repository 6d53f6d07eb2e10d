#pragma once
// The endpoints of the built-in HTTP server and the helpers they share: the
// fields of a request read as text (numbers keep their digits), whole numbers
// and identifiers read as 64 bits, and the replies' values escaped.
#include "core/DataSet.h"
#include "core/Json.h"

#include "settings/Rights.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class THttpServer;
class TFbDatabase;
class TFbTransaction;

struct THttpCall {
    THttpServer* Server = nullptr;
    const QByteArray* Body = nullptr;
    const TJson* Doc = nullptr;  // nullptr: the body is no JSON
    // The rights of the server's user as the database held them when the
    // request came (the frame refused it unless they admit the endpoint).
    TUserRights Rights;
    // The read-only transaction they were read in, on the request's
    // attachment: a reading endpoint goes on in it.
    TFbTransaction* ReadTR = nullptr;
};
// Raises Exception with the message of the error envelope.
using THttpEndpoint = QByteArray (*)(THttpCall& Call);

// One path of the server: what answers it, and who may ask it. A request is
// answered only for a user who holds one of the rights of the windows that
// show (or save) the same data; else it is refused (403) with Refusal.
struct THttpEndpointInfo {
    const char* Path;  // upper case
    THttpEndpoint Run;
    const char* Rights[3];  // one is enough; unused places are null
    const char* Refusal;
};

// The endpoint of an upper-cased path; nullptr for an unknown one.
const THttpEndpointInfo* FindHttpEndpoint(const QString& Path);
// Every endpoint, in the table's order, and their number.
const THttpEndpointInfo* HttpEndpoints(int& Count);
// Whether the rights admit the endpoint (one of its rights held).
bool HttpEndpointAllowed(const THttpEndpointInfo& Endpoint, const TUserRights& Rights);

// ---- helpers of the endpoints
// "Неверный текст JSON" when the body gave no object.
const TJson& HttpDoc(const THttpCall& Call);
// A member as text: absent or null "", a string as it is, a number as its
// digits, anything else as its JSON text.
QString HttpField(const TJson& Object, const char* Name);
QString HttpValueText(const TJson& Value);
// The trimmed text as a 64-bit whole number, 0 when it is not one.
int64_t HttpInt64(const QString& Text);
// A JSON string of the escaped text.
QByteArray HttpStr(const QString& Text);
// "NAME":"escaped value"
QByteArray HttpPair(const QString& Name, const QString& Value);
// A column's value as every answer writes it: "" for NULL; a number of a
// fractional type in fixed notation with the point and without trailing
// zeros (znFloatToStr), a whole one as its digits; a date as "dd.mm.yyyy", a
// time of day as "h:nn:ss", a date and time as "dd.mm.yyyy h:nn:ss" (the
// shop's regional forms); any other value as its text.
QString HttpCellText(const Variant& V, TFieldType Type);
// A read-only, read-committed, no-wait transaction (write: a write one).
void HttpSetTransaction(TFbTransaction& TR, bool Write);

// ---- the endpoints
QByteArray HttpGetCardsQuery(THttpCall& Call);
QByteArray HttpGetMarkStatus(THttpCall& Call);
QByteArray HttpGetInInvoiceList(THttpCall& Call);
QByteArray HttpGetOutInvoiceList(THttpCall& Call);
QByteArray HttpGetInInvoice(THttpCall& Call);
QByteArray HttpGetOutInvoice(THttpCall& Call);
QByteArray HttpSaveCashDoc(THttpCall& Call);
QByteArray HttpSaveInInvoice(THttpCall& Call);
QByteArray HttpSaveOutInvoice(THttpCall& Call);
