/*
 * Turns HTTP status codes and the bodies of refused requests into text for people. Two constant
 * tables, searched from the top, give a long English text and a short Russian meaning for a code.
 * HttpBodyReason digs the server's own explanation out of a JSON, XML or plain-text body, choosing
 * the way by the first character. HttpRefusalText joins the code, its meaning and that explanation
 * into one Russian sentence. Nothing is remembered between calls, so they need no order.
 */
#include "core/HttpStatus.h"
#include "core/Json.h"
#include "core/OutsideText.h"
#include "core/XmlUtils.h"

#include <QByteArray>

namespace {
// Serves both tables below, which differ in encoding: kTexts is read as Latin-1 and kMeanings as
// UTF-8, so an entry must suit the function that reads its table.
struct StatusText {
    int code;
    const char* text;
};
// Keep these texts plain ASCII: GetHttpStatusText reads them with fromLatin1, which would garble
// UTF-8 Cyrillic.
const StatusText kTexts[] = {
    {100, "HTTP_STATUS_CONTINUE:  The request can be continued."},
    {101, "HTTP_STATUS_SWITCH_PROTOCOLS: The server has switched protocols in an upgrade header."},
    {200, "HTTP_STATUS_OK: The request completed successfully."},
    {201, "HTTP_STATUS_CREATED: The request has been fulfilled and resulted in the creation of a new resource."},
    {202, "HTTP_STATUS_ACCEPTED: The request has been accepted for processing, but the processing has not been "
          "completed."},
    {203, "HTTP_STATUS_PARTIAL: The returned meta information in the entity-header is not the definitive set "
          "available from the originating server."},
    {204, "HTTP_STATUS_NO_CONTENT: The server has fulfilled the request, but there is no new information to send "
          "back."},
    {205, "HTTP_STATUS_RESET_CONTENT: The request has been completed, and the client program should reset the "
          "document view that caused the request to be sent to allow the user to easily initiate another input "
          "action."},
    {206, "HTTP_STATUS_PARTIAL_CONTENT: The server has fulfilled the partial GET request for the resource."},
    {207, "HTTP_STATUS_WEBDAV_MULTI_STATUS: During a World Wide Web Distributed Authoring and Versioning (WebDAV) "
          "operation, this indicates multiple status codes for a single response. The response body contains "
          "Extensible Markup Language (XML) that describes the status codes. For more information, see HTTP "
          "Extensions for Distributed Authoring."},
    {300, "HTTP_STATUS_AMBIGUOUS: The server couldn't decide what to return."},
    {301, "HTTP_STATUS_MOVED: The requested resource has been assigned to a new permanent URI (Uniform Resource "
          "Identifier), and any future references to this resource should be done using one of the returned URIs."},
    {302, "HTTP_STATUS_REDIRECT: The requested resource resides temporarily under a different URI (Uniform Resource "
          "Identifier)."},
    {303, "HTTP_STATUS_REDIRECT_METHOD: The response to the request can be found under a different URI (Uniform "
          "Resource Identifier) and should be retrieved using a GET HTTP verb on that resource."},
    {304, "HTTP_STATUS_NOT_MODIFIED: The requested resource has not been modified."},
    {305, "HTTP_STATUS_USE_PROXY: The requested resource must be accessed through the proxy given by the location "
          "field."},
    {307, "HTTP_STATUS_REDIRECT_KEEP_VERB: The redirected request keeps the same HTTP verb. HTTP/1.1 behavior."},
    {400, "HTTP_STATUS_BAD_REQUEST: The request could not be processed by the server due to invalid syntax."},
    {401, "HTTP_STATUS_DENIED: The requested resource requires user authentication."},
    {402, "HTTP_STATUS_PAYMENT_REQ: Not implemented in the HTTP protocol."},
    {403, "HTTP_STATUS_FORBIDDEN: The server understood the request, but cannot fulfill it."},
    {404, "HTTP_STATUS_NOT_FOUND: The server has not found anything that matches the requested URI (Uniform "
          "Resource Identifier)."},
    {405, "HTTP_STATUS_BAD_METHOD: The HTTP verb used is not allowed."},
    {406, "HTTP_STATUS_NONE_ACCEPTABLE: No responses acceptable to the client were found."},
    {407, "HTTP_STATUS_PROXY_AUTH_REQ: Proxy authentication required."},
    {408, "HTTP_STATUS_REQUEST_TIMEOUT: The server timed out waiting for the request."},
    {409, "HTTP_STATUS_CONFLICT: The request could not be completed due to a conflict with the current state of the "
          "resource. The user should resubmit with more information."},
    {410, "HTTP_STATUS_GONE: The requested resource is no longer available at the server, and no forwarding address "
          "is known."},
    {411, "HTTP_STATUS_LENGTH_REQUIRED: The server cannot accept the request without a defined content length."},
    {412, "HTTP_STATUS_PRECOND_FAILED: The precondition given in one or more of the request header fields evaluated "
          "to false when it was tested on the server."},
    {413, "HTTP_STATUS_REQUEST_TOO_LARGE: The server cannot process the request because the request entity is "
          "larger than the server is able to process."},
    {414, "HTTP_STATUS_URI_TOO_LONG: The server cannot service the request because the request URI (Uniform "
          "Resource Identifier) is longer than the server can interpret."},
    {415, "HTTP_STATUS_UNSUPPORTED_MEDIA: The server cannot service the request because the entity of the request "
          "is in a format not supported by the requested resource for the requested method."},
    {449, "HTTP_STATUS_RETRY_WITH: The request should be retried after doing the appropriate action."},
    {500, "HTTP_STATUS_SERVER_ERROR: The server encountered an unexpected condition that prevented it from "
          "fulfilling the request."},
    {501, "HTTP_STATUS_NOT_SUPPORTED: The server does not support the functionality required to fulfill the "
          "request."},
    {502, "HTTP_STATUS_BAD_GATEWAY: The server, while acting as a gateway or proxy, received an invalid response "
          "from the upstream server it accessed in attempting to fulfill the request."},
    {503, "HTTP_STATUS_SERVICE_UNAVAIL: The service is temporarily overloaded."},
    {504, "HTTP_STATUS_GATEWAY_TIMEOUT: The request was timed out waiting for a gateway."},
    {505, "HTTP_STATUS_VERSION_NOT_SUP: The server does not support, or refuses to support, the HTTP protocol "
          "version that was used in the request message."},
};
}  // namespace

QString GetHttpStatusText(int Code)
{
    // The first match wins, so the table needs no sorting, and a second entry with the same code
    // would never be reached.
    for (const StatusText& s : kTexts)
        if (s.code == Code) return QString::fromLatin1(s.text);
    // An unlisted code, such as 429 or 0, gives an empty string, with no fallback to the class of
    // the code.
    return QString();
}

namespace {
// The order is the priority. "error" comes last because it may hold a bare code while another
// member holds the sentence: {"error":"invalid_grant","error_description":"Token expired"} gives
// "Token expired".
const char* const kReasonMembers[] = {"error_description", "error_message", "message", "description", "detail", "error"};

// Searches depth first: a string is the answer itself, an array stands for its first element, an
// object is tried member by member. {"error":{"message":"No access"}} goes through "error" at
// depth 1 to "message" at depth 2 and gives "No access". Numbers, booleans and null give an empty
// string.
QString JsonReason(const TJson& V, int Depth = 0)
{
    // Bounds the recursion on deeply nested input. Depths 0 to 4 are examined; at depth 5 even a
    // string is ignored, because this test comes first.
    if (Depth > 4) return QString();
    if (V.is_string()) return JsonToQString(V).trimmed();
    // The empty test must precede front(), which needs an element. Later elements are not tried,
    // even when the first yields nothing.
    if (V.is_array()) return V.empty() ? QString() : JsonReason(V.front(), Depth + 1);
    if (!V.is_object()) return QString();
    for (const char* name : kReasonMembers) {
        const auto it = V.find(name);
        if (it == V.end()) continue;
        const QString r = JsonReason(*it, Depth + 1);
        // A member without usable text does not end the search: {"message":null,"error":"denied"}
        // still gives "denied".
        if (!r.isEmpty()) return r;
    }
    return QString();
}

// Looks at the descendants of E but not at E itself, so the caller has to test the root. Each
// child's own text is tried before its subtree, and the subtree before the next sibling.
QString XmlReason(const TJclSimpleXMLElem* E)
{
    for (int i = 0; i < E->ItemCount(); ++i) {
        const TJclSimpleXMLElem* c = E->Item(i);
        if (c->Kind != TXmlNodeKind::Element) continue;
        // Drops a namespace prefix: "ns:Error" becomes "error". Without a colon lastIndexOf gives
        // -1, so mid(0) keeps the whole name.
        const QString local = c->Name.mid(c->Name.lastIndexOf(u':') + 1).toLower();
        if ((local == QLatin1String("error") || local == QLatin1String("message") || local == QLatin1String("description")) &&
            !c->Value.trimmed().isEmpty())
            return c->Value.trimmed();
        // Also reached for a matching element whose own text is blank, so <error><message>No
        // access</message></error> nested below E gives "No access".
        const QString deeper = XmlReason(c);
        if (!deeper.isEmpty()) return deeper;
    }
    return QString();
}
}  // namespace

// Returns an empty string whenever no reason can be found, which HttpRefusalText takes as nothing
// to add. The format is judged from the body alone, after trimming, without any content type.
QString HttpBodyReason(const QByteArray& Body)
{
    const QByteArray b = Body.trimmed();
    if (b.isEmpty()) return QString();
    if (b.startsWith('{') || b.startsWith('[')) {
        try {
            return JsonReason(JsonParse(b));
        } catch (const std::exception&) {
            // A body that starts like JSON but does not parse counts as having no reason; it is
            // not passed on to the plain-text branch.
            return QString();
        }
    }
    if (b.startsWith('<')) {
        // An HTML page is meant for a browser and would not yield a short reason. Only the first
        // 200 bytes are searched, in lower case, so the size of the page does not matter.
        if (b.left(200).toLower().contains("<html") || b.left(200).toLower().contains("<!doctype html")) return QString();
        try {
            TJclSimpleXML x;
            x.LoadFromBytes(b);
            const TJclSimpleXMLElem* root = x.Root();
            if (!root) return QString();
            const QString local = root->Name.mid(root->Name.lastIndexOf(u':') + 1).toLower();
            // The root is tested here because XmlReason starts at its children:
            // <error>Denied</error> would otherwise give nothing. A root named "description" is
            // not accepted by its own text.
            if ((local == QLatin1String("error") || local == QLatin1String("message")) && !root->Value.trimmed().isEmpty())
                return root->Value.trimmed();
            return XmlReason(root);
        } catch (const std::exception&) {
            return QString();
        }
    }
    // A short plain text is its own reason.
    const QString text = QString::fromUtf8(b).simplified();
    // The length is taken after simplified() has turned line breaks and runs of blanks into single
    // spaces. A text of 300 characters passes; one of 301 is dropped whole, not cut.
    return text.size() <= 300 ? text : QString();
}

namespace {
// The texts are lower-case fragments without a full stop because HttpRefusalText puts them in
// brackets after the code. Codes below 300 are left to the class texts of HttpStatusMeaning.
const StatusText kMeanings[] = {
    {300, "несколько вариантов"},
    {301, "ресурс перемещен навсегда"},
    {302, "ресурс временно перемещен"},
    {303, "ответ по другому адресу"},
    {304, "не изменялось"},
    {305, "нужен прокси-сервер"},
    {307, "временное перенаправление"},
    {308, "постоянное перенаправление"},
    {400, "неверный запрос"},
    {401, "требуется авторизация"},
    {402, "требуется оплата"},
    {403, "доступ запрещен"},
    {404, "не найдено"},
    {405, "метод не поддерживается"},
    {406, "нет подходящего вида ответа"},
    {407, "требуется авторизация на прокси-сервере"},
    {408, "сервер не дождался запроса"},
    {409, "конфликт с состоянием ресурса"},
    {410, "ресурс удален"},
    {411, "не указана длина запроса"},
    {412, "условие запроса не выполнено"},
    {413, "запрос слишком велик"},
    {414, "адрес запроса слишком длинный"},
    {415, "вид данных не поддерживается"},
    {416, "диапазон недостижим"},
    {422, "запрос не может быть обработан"},
    {423, "ресурс заблокирован"},
    {429, "слишком много запросов"},
    {431, "заголовки запроса слишком велики"},
    {451, "недоступно по юридическим причинам"},
    {500, "внутренняя ошибка сервера"},
    {501, "не реализовано"},
    {502, "ошибка шлюза"},
    {503, "сервис недоступен"},
    {504, "шлюз не дождался ответа"},
    {505, "версия HTTP не поддерживается"},
    {507, "недостаточно места на сервере"},
    {511, "требуется авторизация в сети"},
};
}  // namespace

// An exact entry goes before the class of the code. With ByClass, 418 gives "запрос отклонен", 200
// gives "успешно" and 0 gives "неизвестный ответ"; without it all three give an empty string,
// which lets a caller detect an unlisted code.
QString HttpStatusMeaning(int Code, bool ByClass)
{
    for (const StatusText& m : kMeanings)
        if (m.code == Code) return QString::fromUtf8(m.text);
    if (!ByClass) return QString();
    if (Code >= 100 && Code < 200) return QStringLiteral("промежуточный ответ");
    if (Code >= 200 && Code < 300) return QStringLiteral("успешно");
    if (Code >= 300 && Code < 400) return QStringLiteral("перенаправление");
    if (Code >= 400 && Code < 500) return QStringLiteral("запрос отклонен");
    if (Code >= 500 && Code < 600) return QStringLiteral("ошибка сервера");
    return QStringLiteral("неизвестный ответ");
}

// Who is the subject of the sentence. With "Сервер", 404 and the body {"message":"Нет документа"}
// the parts are "Сервер ответил 404", " (не найдено)" and ": " with the body's reason. Reason
// itself is never shown, only compared with what the body says.
QString HttpRefusalText(const QString& Who, int Code, const QString& Reason, const QByteArray& Body, const QString& Location)
{
    QString s = Who + QStringLiteral(" ответил ") + QString::number(Code);
    // 304 is in the 3xx range but sends the client to no other address, so it is worded by its
    // meaning like the remaining codes.
    if (Code >= 300 && Code < 400 && Code != 304) {
        // Location comes from the server, so like the body's reason it passes through
        // OutsideTextForMessage before entering the message. If nothing is left, the sentence
        // names the redirection without a target.
        const QString where = OutsideTextForMessage(QStringView(Location).trimmed());
        s += where.isEmpty() ? QStringLiteral(" (перенаправление)") : QStringLiteral(" (перенаправление на ") + where + u')';
        s += QStringLiteral(", перенаправления не выполняются");
    } else {
        s += QStringLiteral(" (") + HttpStatusMeaning(Code) + u')';
    }
    const QString why = HttpBodyReason(Body);
    // A body that only repeats the status phrase is left out: "not found" against the Reason "Not
    // Found" adds nothing, as case and outer blanks are ignored.
    if (!why.isEmpty() && why.compare(Reason.trimmed(), Qt::CaseInsensitive) != 0)
        s += QStringLiteral(": ") + OutsideTextForMessage(why);
    return s;
}
