/*
 * Exchanges documents with the EGAIS transport module over HTTP and interprets what it answers. A
 * TEgaisTransport clears and sets up its one HTTP client before each exchange and keeps the
 * outcome in its fields, so status and error must be read before the next call. The list body goes
 * through EgaisParseList, and the addresses in it can then be fetched, classified and turned into
 * file names. The reply to a post goes through EgaisReplyDocument, and together with the kept
 * status through EgaisRefusal. The element lookups walk the XML of received documents without
 * regard to prefixes.
 */
#include "marking/EgaisTransport.h"
#include "core/XmlChars.h"
#include "core/OutsideText.h"

#include "core/Exceptions.h"
#include "core/HttpClient.h"
#include "core/HttpStatus.h"
#include "core/XmlUtils.h"

#include <QRandomGenerator>
#include <QXmlStreamReader>

namespace {

// Shared by all clients and read at the start of each exchange, so a change also reaches a client
// that already exists.
int gTimeout = 90000;

// Called after Clear() in each exchange, so the settings hold whatever Clear() resets.
void SetUpClient(THTTPSend& Http)
{
    Http.Protocol = QStringLiteral("1.0");
    Http.KeepAlive = true;
    Http.UserAgent = QStringLiteral("Mozilla/4.0 (compatible; Synapse)");
    Http.Timeout = gTimeout;
    // The time-out is the whole exchange's: a module that trickles or keeps
    // silent is given up at it.
    Http.Deadline = gTimeout;
    // The module is reached directly: neither a proxy set on the client nor one from the
    // environment may come between.
    Http.ProxyHost.clear();
    Http.UseEnvironmentProxy = false;
}

// WindowName is empty for a kind the documents window has no name for; both waybill versions share
// one name.
struct TKindRow {
    const char* Segment;
    TEgaisDocKind Kind;
    const char* WindowName;
};
// In the order they are tested: the first segment found wins.
const TKindRow kKinds[] = {
    {"/WAYBILL_V3/", TEgaisDocKind::WayBillV3, "WayBill"},
    {"/WAYBILL_V4/", TEgaisDocKind::WayBillV4, "WayBill"},
    {"/FORM2REGINFO/", TEgaisDocKind::Form2RegInfo, "RegInfo"},
    {"/TTNHISTORYF2REG/", TEgaisDocKind::TTNHistoryF2Reg, ""},
    {"/TICKET/", TEgaisDocKind::Ticket, "Ticket"},
    {"/REPLYRESTS_V2/", TEgaisDocKind::ReplyRests, "Rests"},
    {"/REPLYRESTSSHOP_V2/", TEgaisDocKind::ReplyRestsShop, "RestsShop"},
    {"/REPLYBARCODE/", TEgaisDocKind::ReplyBarcode, ""},
};

}  // namespace

void SetEgaisTransportTimeout(int Ms) { gTimeout = Ms > 0 ? Ms : 90000; }

TEgaisTransport::TEgaisTransport(const QString& Base) : FBase(Base), FHttp(std::make_unique<THTTPSend>()) {}
// Defined here because the header only forward-declares THTTPSend, and unique_ptr needs the
// complete type to delete it.
TEgaisTransport::~TEgaisTransport() = default;

// Two failures are told apart by FStatus: it stays 0 when the transfer itself failed, and holds
// the module's status when StatusCounts turned an answer of 300 or more into a failure. In the
// second case the answer's body is still in FHttp for the caller. FReason and FLocation are not
// touched here; PostDocument alone fills them.
bool TEgaisTransport::Exchange(const QString& Method, const QString& Address, bool StatusCounts)
{
    FHttp->Clear();
    SetUpClient(*FHttp);
    FStatus = 0;
    FError.clear();
    if (!FHttp->HTTPMethod(Method, Address)) {
        FError = FHttp->LastError;
        return false;
    }
    FStatus = FHttp->ResultCode;
    // A redirection is not followed: what it leads to was not received.
    if (StatusCounts && FStatus >= 300) {
        FError = QStringLiteral("HTTP ") + QString::number(FStatus);
        return false;
    }
    return true;
}

bool TEgaisTransport::ListDocuments(QByteArray& Body)
{
    Body.clear();
    FListFailure.clear();
    if (!Exchange(QStringLiteral("GET"), FBase + QStringLiteral("/opt/out"), true)) {
        // A status such as 503 means the module answered and its body may explain why. With status
        // 0 there is no answer to quote, so the transfer's own message is used.
        FListFailure = FStatus >= 300 ? HttpRefusalText(QStringLiteral("Транспортный модуль ЕГАИС"), FStatus,
                                                        FHttp->ResultString, FHttp->Document,
                                                        FHttp->HeaderValue(QStringLiteral("Location")))
                                      : FError;
        return false;
    }
    Body = FHttp->Document;
    return true;
}

bool TEgaisTransport::GetDocument(const QString& Address, QByteArray& Body)
{
    // Emptied first, so a failed call cannot leave the previous document in the caller's buffer.
    Body.clear();
    if (!Exchange(QStringLiteral("GET"), Address, true))
        return false;
    Body = FHttp->Document;
    return true;
}

bool TEgaisTransport::DeleteDocument(const QString& Address)
{
    return Exchange(QStringLiteral("DELETE"), Address, true);
}

// Does not go through Exchange, because that clears the client and would drop the body and MIME
// type prepared here. True means only that some answer came: the caller still has to judge
// LastStatus and the reply.
bool TEgaisTransport::PostDocument(const QString& Address, const QString& FieldName, const QString& FileName,
                                   const QByteArray& Data, QByteArray& Reply)
{
    Reply.clear();
    FHttp->Clear();
    SetUpClient(*FHttp);
    // A random number in hex, padded to eight digits: 255 becomes "000000FF_Synapse_boundary". The
    // body and the MIME type below must carry the same boundary, otherwise the receiver cannot
    // split the parts.
    const QString boundary =
        QString::number(QRandomGenerator::global()->bounded(2147483647), 16).toUpper().rightJustified(8, u'0') +
        QStringLiteral("_Synapse_boundary");
    FHttp->Document = SynMultipartBody(boundary, FieldName, FileName, Data, nullptr);
    FHttp->MimeType = QStringLiteral("multipart/form-data; boundary=") + boundary;
    FStatus = 0;
    FReason.clear();
    FLocation.clear();
    FError.clear();
    // The module's answer is read whatever its status.
    if (!FHttp->HTTPMethod(QStringLiteral("POST"), Address)) {
        FError = FHttp->LastError;
        return false;
    }
    FStatus = FHttp->ResultCode;
    FReason = FHttp->ResultString;
    FLocation = FHttp->HeaderValue(QStringLiteral("Location"));
    Reply = FHttp->Document;
    return true;
}

QString EgaisListNotReceived(const TEgaisTransport& T, const QString& Url)
{
    QString s = QStringLiteral("Данные не получены, проверьте функциональность транспортного модуля по адресу: ") + Url;
    if (!T.ListFailure().isEmpty())
        s += QStringLiteral(". Причина: ") + T.ListFailure();
    return s;
}

// Status and error are lost with the temporary client in these one-call forms; code that has to
// report the reason needs a TEgaisTransport of its own.
bool EgaisListDocuments(const QString& Base, QByteArray& Body) { return TEgaisTransport(Base).ListDocuments(Body); }
bool EgaisGetDocument(const QString& Address, QByteArray& Body)
{
    // An empty base does no harm here, as the address is used as given and only ListDocuments puts
    // the base in front.
    return TEgaisTransport(QString()).GetDocument(Address, Body);
}
bool EgaisDeleteDocument(const QString& Address) { return TEgaisTransport(QString()).DeleteDocument(Address); }
bool EgaisPostDocument(const QString& Address, const QString& FieldName, const QString& FileName,
                       const QByteArray& Data, QByteArray& Reply)
{
    return TEgaisTransport(QString()).PostDocument(Address, FieldName, FileName, Data, Reply);
}

TEgaisDocKind EgaisDocumentKind(const QString& Address)
{
    // The table holds upper-case segments, so ".../WayBill_v3/17" matches "/WAYBILL_V3/". The
    // slashes on both sides keep a segment from matching inside a longer folder name.
    const QString up = Address.toUpper();
    for (const TKindRow& k : kKinds)
        if (up.contains(QLatin1String(k.Segment)))
            return k.Kind;
    return TEgaisDocKind::Unknown;
}

// Unknown has no row in the table and so gives an empty name, the same as a kind whose name is
// empty.
QString EgaisDocumentKindName(TEgaisDocKind Kind)
{
    for (const TKindRow& k : kKinds)
        if (k.Kind == Kind)
            return QString::fromLatin1(k.WindowName);
    return QString();
}

QString EgaisDocumentFileName(const QString& Address)
{
    // For ".../opt/out/WayBill_v3/17" the last separator splits off the id "17", and the last one
    // of what remains splits off the folder "WayBill_v3". A colon separates as well. Without any
    // separator the folder is empty: "17" gives "_17.xml".
    QString s = Address;
    s.replace(u'/', u'\\');
    const auto lastSep = [](const QString& t) { return std::max(t.lastIndexOf(u'\\'), t.lastIndexOf(u':')); };
    const qsizetype p = lastSep(s);
    const QString id = s.mid(p + 1);
    QString rest = p >= 0 ? s.left(p) : QString();
    const qsizetype q = lastSep(rest);
    const QString folder = rest.mid(q + 1);
    return folder + u'_' + id + QStringLiteral(".xml");
}

QString EgaisLocalName(const QString& Name)
{
    const qsizetype p = Name.lastIndexOf(u':');
    return p < 0 ? Name : Name.mid(p + 1);
}

namespace {
// The view points into Name and copies nothing, so it is valid only while that string lives; it
// suits the comparison below, not a result that is kept.
QStringView LocalView(const QString& Name)
{
    const qsizetype p = Name.lastIndexOf(u':');
    return p < 0 ? QStringView(Name) : QStringView(Name).mid(p + 1);
}
bool SameLocal(const QString& A, const QString& B)
{
    return LocalView(A).compare(LocalView(B), Qt::CaseInsensitive) == 0;
}
}  // namespace

// Only direct children are searched, in document order. A null parent gives null, so lookups can
// be chained without a test between them.
TJclSimpleXMLElem* EgaisFindElem(TJclSimpleXMLElem* Parent, const QString& Name)
{
    if (!Parent)
        return nullptr;
    for (int i = 0; i < Parent->ItemCount(); ++i)
        if (SameLocal(Parent->Item(i)->Name, Name))
            return Parent->Item(i);
    return nullptr;
}

// Gives the next sibling with the same local name, so a loop starts with EgaisFindElem and goes on
// with this until null. Each call scans the parent from its first child to find Last again; Last
// must therefore still belong to that parent, and long lists cost quadratic time.
TJclSimpleXMLElem* EgaisNextElem(TJclSimpleXMLElem* Last)
{
    if (!Last || !Last->Parent())
        return nullptr;
    TJclSimpleXMLElem* parent = Last->Parent();
    bool after = false;
    for (int i = 0; i < parent->ItemCount(); ++i) {
        TJclSimpleXMLElem* e = parent->Item(i);
        if (after && SameLocal(e->Name, Last->Name))
            return e;
        if (e == Last)
            after = true;
    }
    return nullptr;
}

// Each step commits to the first child of that name. With path "a;b", if the first "a" has no "b",
// a second "a" is not tried and the result is null.
TJclSimpleXMLElem* EgaisFindPath(TJclSimpleXMLElem* Parent, const QString& Path)
{
    TJclSimpleXMLElem* cur = Parent;
    for (const QString& step : Path.split(u';')) {
        if (!cur)
            break;
        cur = EgaisFindElem(cur, step);
    }
    return cur;
}

bool TEgaisListEntry::IsUrl() const { return EgaisLocalName(Name).compare(QLatin1String("url"), Qt::CaseInsensitive) == 0; }
bool TEgaisListEntry::IsVer() const { return EgaisLocalName(Name).compare(QLatin1String("ver"), Qt::CaseInsensitive) == 0; }
bool TEgaisList::RootIsA() const { return HasRoot && EgaisLocalName(RootName) == QLatin1String("A"); }

// Other children, such as "ver", stay in Entries but are not counted.
int TEgaisList::DocumentCount() const
{
    int n = 0;
    for (const TEgaisListEntry& e : Entries)
        n += e.IsUrl() ? 1 : 0;
    return n;
}

TEgaisList EgaisParseList(const QByteArray& Body)
{
    TEgaisList l;
    // Tested before parsing, so that an empty answer gets its own message instead of a parser
    // error.
    if (Body.trimmed().isEmpty()) {
        l.Problem = QStringLiteral("Транспортный модуль ЕГАИС прислал пустой список документов");
        return l;
    }
    TJclSimpleXML xml;
    try {
        // The parser's exception ends here as Problem: callers have to look at that field, as
        // nothing is thrown for a malformed list.
        xml.LoadFromBytes(Body, QStringLiteral("список документов транспортного модуля ЕГАИС"));
    } catch (const Exception& e) {
        l.Problem = e.Message();
        return l;
    }
    TJclSimpleXMLElem* root = xml.Root();
    if (!root)
        return l;
    l.HasRoot = true;
    l.RootName = root->Name;
    for (int i = 0; i < root->ItemCount(); ++i) {
        TJclSimpleXMLElem* c = root->Item(i);
        TEgaisListEntry e;
        e.Name = c->Name;
        // Line breaks and blanks around the text would otherwise become part of the address that
        // is requested later.
        e.Address = c->Value.trimmed();
        if (!c->Properties.isEmpty() &&
            EgaisLocalName(c->Properties.first().first).compare(QLatin1String("replyId"), Qt::CaseInsensitive) == 0)
            e.ReplyId = c->Properties.first().second;
        l.Entries.push_back(e);
    }
    return l;
}

TEgaisReply EgaisReplyDocument(const QByteArray& Body)
{
    TEgaisReply r;
    QXmlStreamReader x(RefuseXmlEntities<Exception>(Body, QStringLiteral("ответ транспортного модуля ЕГАИС")));
    // Counts the open elements: the root is 1 and its children are 2. Only depth 2 is examined, so
    // an "error" or "url" nested deeper is ignored.
    int depth = 0;
    while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1) {
                r.Root = true;
                continue;
            }
            if (depth != 2)
                continue;
            const QString name = x.name().toString().toLower();
            QString* target = name == QLatin1String("error") ? &r.Error
                              : name == QLatin1String("url")  ? &r.Url
                              : name == QLatin1String("sign") ? &r.Sign
                                                              : nullptr;
            bool* has = name == QLatin1String("error") ? &r.HasError
                        : name == QLatin1String("url")  ? &r.HasUrl
                        : name == QLatin1String("sign") ? &r.HasSign
                                                        : nullptr;
            // The first element of each name wins. A repeated one is not read here and passes
            // through the ordinary depth counting.
            if (target && !*has) {
                *has = true;
                *target = x.readElementText(QXmlStreamReader::IncludeChildElements);
                // readElementText has already consumed the child's end tag, so the EndElement
                // branch will not see it. Without this step depth would stay one too high, and a
                // whole reply would fail the final depth test.
                --depth;
            }
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // Only a whole document is an answer: one that breaks off or is not
    // XML at all counts as no answer, whatever it held before the break.
    if (x.hasError() || !r.Root || depth != 0) {
        // Values read before the break are wiped as well, so a truncated reply cannot pass for an
        // accepted document because its "url" came early.
        r.Root = false;
        r.HasError = r.HasUrl = r.HasSign = false;
        r.Error.clear();
        r.Url.clear();
        r.Sign.clear();
        r.Problem = EgaisReplyProblem(Body, x.hasError() ? XmlReaderErrorText(x) : QString(), int(x.lineNumber()),
                                      int(x.columnNumber()));
    }
    return r;
}

// Line and Column are used only together with XmlError. The module's own text is appended, as it
// may be a plain message rather than XML.
QString EgaisReplyProblem(const QByteArray& Body, const QString& XmlError, int Line, int Column)
{
    const QString text = OutsideTextForMessage(Body.trimmed());
    if (text.isEmpty())
        return QStringLiteral("Ошибка: транспортный модуль ЕГАИС прислал пустой ответ");
    QString s = QStringLiteral("Ошибка разбора XML ответа транспортного модуля ЕГАИС");
    if (!XmlError.isEmpty())
        s += QStringLiteral(" (строка %1, позиция %2): %3").arg(Line).arg(Column).arg(XmlError);
    else
        s += QStringLiteral(": нет корневого элемента");
    return QStringLiteral("Ошибка: ") + s + QStringLiteral("\r\nОтвет модуля: ") + text;
}

// An empty result does not mean acceptance. A status of 500 with an "error" element gives ''
// because that element holds the better message, so the caller must still check HasError and
// Problem. A redirection is reported even when the reply has an "error".
QString EgaisRefusal(const TEgaisReply& Reply, int Status, const QString& Reason, const QByteArray& Body,
                     const QString& Location)
{
    const bool redirected = Status >= 300 && Status < 400;
    if (!redirected && (Status < 400 || Reply.HasError))
        return QString();
    return QStringLiteral("Ошибка: ") + HttpRefusalText(QStringLiteral("транспортный модуль ЕГАИС"), Status, Reason, Body, Location);
}

QString EgaisModuleError(const QString& Error)
{
    return QStringLiteral("Транспортный модуль ЕГАИС вернул ошибку: ") + OutsideTextForMessage(Error);
}
