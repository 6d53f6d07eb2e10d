/*
 * Takes the waiting documents from the EGAIS transport module, files them in the database and
 * returns the run's report as text. The list is read once and its entries are counted by kind;
 * then six passes go over it in a fixed order, because cards look for a stored waybill and
 * histories for the registration number that a card has written. A handler fetches its document,
 * checks it and stores it, and asks the module to delete it after that. Problems become lines of
 * the report, so one bad document does not stop the rest. The position sum and the barcode
 * decoding at the end are also usable on their own.
 */
#include "marking/EgaisImport.h"

#include "core/OutsideText.h"
#include "core/Currency.h"
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/XmlUtils.h"
#include "core/Zip.h"
#include "datamodule/LookupSql.h"
#include "datamodule/MetaCache.h"
#include "datamodule/PackData.h"
#include "db/FbClient.h"
#include "marking/EgaisTransport.h"
#include "settings/MyDBIniFile.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <functional>
#include "marking/MarkingHelpers.h"

namespace {

// Marks the invoices that came from this import. The searches for a waybill by its identity or its
// registration number filter on it, so a changed value would no longer find the rows already
// stored.
const QString kSysTag = QStringLiteral("ЕГАИС");
const char* kQuote = "\"";

// Raised for a document that cannot be filed; its text goes to the report.
ORV_DECLARE_EXCEPTION(EEgaisFormat, Exception, "EGAIS format")


int StrictInt(const QString& Text)
{
    // The whole trimmed text has to be a number. A piece cut from beyond the end of a short text
    // is empty and raises here, so a truncated date or time is not taken for zeros.
    bool ok = false;
    const int v = Text.trimmed().toInt(&ok);
    if (!ok || Text.trimmed().isEmpty())
        throw EConvertError(kQuote + OutsideTextForMessage(Text) + QStringLiteral("\" не является целым числом"));
    return v;
}

// "YYYY-MM-DD" from the first ten characters (the caller checks the length
// where it must).
TDateTime ReadDate(const QString& Text)
{
    // "2024-03-15" is cut into 2024, 3 and 15 by position. Text after the tenth character is
    // ignored, which lets the ticket and balance handlers pass a date with a time behind it.
    return EncodeDate(StrictInt(Text.mid(0, 4)), StrictInt(Text.mid(5, 2)), StrictInt(Text.mid(8, 2)));
}

// A missing element and an empty one both give an empty string. OptText is the choice where the
// database has to tell the two apart.
QString Text(TJclSimpleXMLElem* Parent, const QString& Path)
{
    TJclSimpleXMLElem* e = EgaisFindPath(Parent, Path);
    return e ? e->Value : QString();
}
// The text as a parameter: Null when the element is missing.
Variant OptText(TJclSimpleXMLElem* Parent, const QString& Path)
{
    TJclSimpleXMLElem* e = EgaisFindPath(Parent, Path);
    return e ? Variant(e->Value) : Variant::Null();
}
// A missing element stays Null and is not turned into 0, so a capacity that was not given differs
// from a stated zero.
Variant OptNumber(TJclSimpleXMLElem* Parent, const QString& Path)
{
    TJclSimpleXMLElem* e = EgaisFindPath(Parent, Path);
    return e ? Variant(StrToFloatProtected(e->Value, 0)) : Variant::Null();
}
// The organisation element: the element itself or its first child.
TJclSimpleXMLElem* Organisation(TJclSimpleXMLElem* E)
{
    // Having children at all is what marks the wrapped form: the first child is taken whatever its
    // name, and Rests stores that name as the producer's type. A null element comes back as null.
    return E && E->ItemCount() > 0 ? E->Item(0) : E;
}
// Zero is this code's sign for "no date". It has to become Null here, or the database would hold a
// real but meaningless day.
Variant DateOrNull(TDateTime D) { return D == 0 ? Variant::Null() : Variant::FromDateTime(D); }
QString ShortDate(TDateTime D) { return FormatDateTime(QStringLiteral("dd.mm.yyyy"), D); }

// These values index the headings below and the three counter arrays of TImport, and kKindCount
// gives their size. A new kind goes before kKindCount, with its heading at the same position.
enum TKindIndex { kWaybills, kCards, kTickets, kRests, kBarcodes, kHistories, kKindCount };
const char* const kKindHeads[kKindCount] = {"Накладные : всего :",      "Рег.карточки к накладным : всего :",
                                            "Тикеты : всего :",         "Остатки : всего :",
                                            "Штрихкоды : всего :",      "История движения : всего :"};

// Both waybill versions share one counter, and so do both balance replies. The result -1 is no
// valid index: Run tests for it and reports the document as an unexpected type instead of counting
// it.
int KindIndex(TEgaisDocKind K)
{
    switch (K) {
    case TEgaisDocKind::WayBillV3:
    case TEgaisDocKind::WayBillV4: return kWaybills;
    case TEgaisDocKind::Form2RegInfo: return kCards;
    case TEgaisDocKind::Ticket: return kTickets;
    case TEgaisDocKind::ReplyRests:
    case TEgaisDocKind::ReplyRestsShop: return kRests;
    case TEgaisDocKind::ReplyBarcode: return kBarcodes;
    case TEgaisDocKind::TTNHistoryF2Reg: return kHistories;
    case TEgaisDocKind::Unknown: break;
    }
    return -1;
}

// Where a ticket of a document type is stored and which elements it reads.
enum class TTicketRoute { WaybillAct, Waybill, Outgoing, QueryRests };
// One line of the table that decides how a ticket is handled. DocType is written in upper case
// because Ticket converts the type it received to upper case before comparing.
struct TTicketRouteRow {
    const char* DocType;
    TTicketRoute Route;
};
// Names are compared whole, so similar ones can lead to different places: "WAYBILL" updates an
// imported invoice, while "WAYBILL_V3" updates a document that was sent out. A type that is not in
// the table makes Ticket report the document and leave it in the module.
const TTicketRouteRow kTicketRoutes[] = {
    {"WAYBILLACT_V3", TTicketRoute::WaybillAct},     {"WAYBILLACT_V4", TTicketRoute::WaybillAct},
    {"WAYBILL", TTicketRoute::Waybill},              {"TRANSFERTOSHOP", TTicketRoute::Outgoing},
    {"ACTWRITEOFF", TTicketRoute::Outgoing},         {"ACTWRITEOFF_V3", TTicketRoute::Outgoing},
    {"ACTWRITEOFFSHOP", TTicketRoute::Outgoing},     {"ACTWRITEOFFSHOP_V2", TTicketRoute::Outgoing},
    {"ACTCHARGEONSHOP_V2", TTicketRoute::Outgoing},  {"WAYBILL_V3", TTicketRoute::Outgoing},
    {"QUERYRESTS_V2", TTicketRoute::QueryRests},     {"QUERYRESTSSHOP_V2", TTicketRoute::QueryRests},
};

// The state of a single run: the parsed list, the counters and one write transaction that the
// handlers open and close as they need it. Lines is public so that the caller can still read what
// was reported when Run ends with an exception.
class TImport {
public:
    TImport(TFbDatabase* DB, TMyDBIniFile* Ini, const QString& Url)
        : FDB(DB), FIni(Ini), FUrl(Url), FTransport(Url), FMeta(DB), FTr(nullptr, DB)
    {
        FTr.SetParams(true, false, false);
    }
    void Run();
    QStringList Lines;

private:
    TFbDatabase* FDB;
    TMyDBIniFile* FIni;
    QString FUrl;
    TEgaisTransport FTransport;
    TMetaCache FMeta;
    TFbTransaction FTr;  // the run's write transaction
    // Tied to FTr by the pointer it is created with. It is dropped before the transaction is
    // committed or rolled back, and being declared after FTr it is also destroyed before it.
    std::unique_ptr<TLkStatementCache> FCache;
    TEgaisList FList;
    int FUnexpected = 0, FDocuments = 0, FUnknownKinds = 0;
    int FListed[kKindCount] = {}, FAccepted[kKindCount] = {}, FDeleted[kKindCount] = {};
    // Tickets of documents this program has no record of sending.
    int FNotSent = 0;

    void Add(const QString& Line) { Lines << Line; }
    // Calling this with the transaction already open changes nothing, so the statement cache is
    // created once per transaction.
    void StartWrite()
    {
        if (!FTr.Active()) {
            FTr.StartTransaction();
            FCache = std::make_unique<TLkStatementCache>(&FTr);
        }
    }
    void CommitWrite()
    {
        FCache.reset();
        FTr.Commit();
    }
    // Harmless when no transaction is open. Pass relies on this, as it calls it after any
    // exception, including one from a handler that wrote nothing or has already rolled back.
    void RollbackWrite()
    {
        FCache.reset();
        if (FTr.Active())
            FTr.Rollback();
    }
    // W runs inside FTr, so its calls come after StartWrite. Q names no transaction; where a check
    // belongs to the write in progress, Card calls LkValue with FTr instead.
    Variant W(const QString& Sql, const TLkParams& P) { return LkExec(FDB, &FTr, Sql, P); }
    Variant Q(const QString& Sql, const TLkParams& P) { return LkValue(FDB, nullptr, Sql, P); }
    // Fetches and parses a document; on failure adds Line + address (and the
    // status the module answered with).
    bool Fetch(const QString& Address, const QString& Line, QByteArray& Body, TJclSimpleXML& Xml);
    void DeleteWhenAllowed(int Kind, const QString& Address, const QString& Warning);
    void Pass(const std::function<bool(TEgaisDocKind)>& Takes,
              const std::function<void(const TEgaisListEntry&, TEgaisDocKind)>& Handle);

    void Waybill(const TEgaisListEntry& E, TEgaisDocKind K);
    void Card(const TEgaisListEntry& E);
    void History(const TEgaisListEntry& E);
    void Ticket(const TEgaisListEntry& E);
    void Rests(const TEgaisListEntry& E, TEgaisDocKind K);
    void Barcodes(const TEgaisListEntry& E);
    void Answered(int Kind, const TEgaisListEntry& E, const QString& UpdateSql, const QString& Text);
};

bool TImport::Fetch(const QString& Address, const QString& Line, QByteArray& Body, TJclSimpleXML& Xml)
{
    if (!FTransport.GetDocument(Address, Body)) {
        QString l = Line + Address;
        // A status from 400 up is an HTTP error answer, so the module was reached and its own
        // error text is worth adding. Otherwise the line ends with the address.
        if (FTransport.LastStatus() >= 400)
            l += QStringLiteral(" (") + FTransport.LastError() + u')';
        Add(l);
        return false;
    }
    // An exception from the parser is not caught here. It passes through the handler up to Pass,
    // which adds the line with the address and goes on with the next entry.
    Xml.LoadFromBytes(Body, Address);
    return true;
}

// Called once the document's data are stored. Without settings the deletion goes ahead; with the
// setting off the document stays in the module and is listed again in the next run, where a
// waybill or card that was already filed is turned away by the checks in its handler.
void TImport::DeleteWhenAllowed(int Kind, const QString& Address, const QString& Warning)
{
    if (FIni && !FIni->EgaisDeleteDocsFromSiteAfterRead())
        return;
    // A failed deletion gives a warning and no more: what was stored stays stored, and the
    // document still counts as accepted.
    if (FTransport.DeleteDocument(Address))
        ++FDeleted[Kind];
    else
        Add(Warning + Address);
}

// Walks the whole list for one group of kinds, so documents are handled by kind and not in the
// order in which the module lists them. The kind is worked out from the address, before anything
// is fetched.
void TImport::Pass(const std::function<bool(TEgaisDocKind)>& Takes,
                   const std::function<void(const TEgaisListEntry&, TEgaisDocKind)>& Handle)
{
    // Every child, the last one included.
    for (const TEgaisListEntry& e : FList.Entries) {
        if (!e.IsUrl())
            continue;
        const TEgaisDocKind k = EgaisDocumentKind(e.Address);
        if (!Takes(k))
            continue;
        try {
            Handle(e, k);
        } catch (const std::exception& x) {
            // A document that breaks its own handling is reported and kept;
            // the run goes on with the next one.
            RollbackWrite();
            Add(QStringLiteral("Ошибка: ") + e.Address + QStringLiteral(": ") + MarkingMsg(x));
        }
    }
}

// Asks for the list, checks its form, counts the entries, runs the passes and adds the totals. A
// list that cannot be used ends the run with one error line, so the closing line appears only
// after the passes have been made.
void TImport::Run()
{
    Add(QStringLiteral("Импорт данных из ЕГАИС:"));
    QByteArray body;
    if (!FTransport.ListDocuments(body)) {
        Add(QStringLiteral("Ошибка: ") + EgaisListNotReceived(FTransport, FUrl));
        return;
    }
    FList = EgaisParseList(body);
    if (!FList.Problem.isEmpty()) {
        Add(QStringLiteral("Ошибка: ") + FList.Problem);
        return;
    }
    if (!FList.HasRoot) {
        Add(QStringLiteral("Ошибка: Полученные данные имеют формат (не определен ROOT)"));
        return;
    }
    if (!FList.RootIsA()) {
        Add(QStringLiteral("Ошибка: Полученные данные имеют неверный формат (имя ROOT = ") + FList.RootName + u')');
        return;
    }
    // This loop just counts and reports; no document is fetched yet. A version element is skipped
    // silently, other entries without an address are named in the report, and FListed collects the
    // numbers from which the skipped documents are worked out at the end.
    for (const TEgaisListEntry& e : FList.Entries) {
        if (!e.IsUrl()) {
            if (!e.IsVer()) {
                Add(QStringLiteral("Ошибка: Неожиданный элемент списка: ") + e.Name +
                    QStringLiteral(". Элемент проигнорирован."));
                ++FUnexpected;
            }
            continue;
        }
        ++FDocuments;
        const int k = KindIndex(EgaisDocumentKind(e.Address));
        if (k < 0) {
            Add(QStringLiteral("Ошибка: Неожиданный тип документа ") + e.Address +
                QStringLiteral(". Документ проигнорирован."));
            ++FUnknownKinds;
        } else {
            ++FListed[k];
        }
    }
    // The kinds are copied into a vector that the returned lambda holds by value. The array behind
    // an initializer_list lives no longer than the call, so capturing the list itself would leave
    // the predicate with dangling data.
    const auto of = [](std::initializer_list<TEgaisDocKind> Kinds) {
        std::vector<TEgaisDocKind> v(Kinds);
        return [v](TEgaisDocKind K) { return std::find(v.begin(), v.end(), K) != v.end(); };
    };
    using K = TEgaisDocKind;
    // The order of the passes matters. Card needs the invoice that Waybill has stored, and History
    // searches by the registration number that Card writes, so a waybill, its card and its history
    // can all be filed in a single run.
    Pass(of({K::WayBillV3, K::WayBillV4}), [this](const TEgaisListEntry& e, K k) { Waybill(e, k); });
    Pass(of({K::Form2RegInfo}), [this](const TEgaisListEntry& e, K) { Card(e); });
    Pass(of({K::TTNHistoryF2Reg}), [this](const TEgaisListEntry& e, K) { History(e); });
    Pass(of({K::Ticket}), [this](const TEgaisListEntry& e, K) { Ticket(e); });
    Pass(of({K::ReplyRests, K::ReplyRestsShop}), [this](const TEgaisListEntry& e, K k) { Rests(e, k); });
    Pass(of({K::ReplyBarcode}), [this](const TEgaisListEntry& e, K) { Barcodes(e); });

    if (FUnexpected > 0)
        Add(QStringLiteral("Неизвестных записей в списке: ") + QString::number(FUnexpected));
    Add(QStringLiteral("Документов :") + QString::number(FDocuments));
    if (FUnknownKinds > 0)
        Add(QStringLiteral("Неизвестных документов в списке: ") + QString::number(FUnknownKinds));
    // Skipped is the difference between listed and accepted. With 5 tickets listed, 3 accepted and
    // 1 without a sent document the line shows 3, 1 and 2: the ticket that was not found is also
    // among the skipped. Kinds that were not listed get no line.
    for (int k = 0; k < kKindCount; ++k)
        if (FListed[k] > 0)
            Add(QString::fromUtf8(kKindHeads[k]) + QString::number(FListed[k]) + QStringLiteral(", принято: ") +
                QString::number(FAccepted[k]) +
                (k == kTickets && FNotSent > 0 ? QStringLiteral(", не найден отправленный документ: ") + QString::number(FNotSent)
                                               : QString()) +
                QStringLiteral(", пропущено: ") +
                QString::number(FListed[k] - FAccepted[k]) + QStringLiteral(", удалено: ") +
                QString::number(FDeleted[k]));
    Add(QStringLiteral("Импорт данных из ЕГАИС завершен."));
}

// ------------------------------------------------------------------ waybills

void TImport::Waybill(const TEgaisListEntry& E, TEgaisDocKind Kind)
{
    const QString& a = E.Address;
    // The version digit forms the element path, the field path in messages and the entry name in
    // the archive: for version 4 these are "Document;WayBill_v4",
    // "Document/WayBill_v4/Content/Position/" and "waybill_v4.xml".
    const QString n = Kind == TEgaisDocKind::WayBillV3 ? QStringLiteral("3") : QStringLiteral("4");
    const QString p = QStringLiteral("Document;WayBill_v") + n;
    QByteArray body;
    TJclSimpleXML xml;
    if (!Fetch(a, QStringLiteral("Ошибка: Накладная не получена,  адрес: "), body, xml))
        return;
    TJclSimpleXMLElem* root = xml.Root();
    QString identity = Text(root, p + QStringLiteral(";Identity"));
    const QString number = Text(root, p + QStringLiteral(";Header;Number"));
    // The number stands in for a missing identity and is then stored in id_extern. Card falls back
    // in the same way to its WBNUMBER, so both arrive at the same key; a change here has to be
    // made there too.
    if (identity.isEmpty())
        identity = number;
    if (identity.isEmpty()) {
        Add(QStringLiteral("Ошибка: в накладной ") + a +
            QStringLiteral(" не указан идентификатор (Identity) или номер (Number). Номер необходим для идентификации "
                           "накладной в базе."));
        return;
    }
    const auto dateLine = [&a](const QString& Head, const QString& T) {
        return Head + a + QStringLiteral(", ожидается YYYY-MM-DD, текст: \"") + T + u'"';
    };
    TJclSimpleXMLElem* de = EgaisFindPath(root, p + QStringLiteral(";Header;Date"));
    if (!de) {
        Add(QStringLiteral("Ошибка: в накладной ") + a +
            QStringLiteral(" не указана дата, либо была неправильно интерпретирована. Она необходима для "
                           "идентификации накладной в базе."));
        return;
    }
    TDateTime date = 0;
    const QString dateHead = QStringLiteral("Ошибка: неправильный формат даты в накладной ");
    // ReadDate looks at the first ten characters alone, so the length is tested here:
    // "2024-03-15T10:00" is refused although its beginning would be readable.
    if (de->Value.size() != 10) {
        Add(dateLine(dateHead, de->Value));
        return;
    }
    try {
        date = ReadDate(de->Value);
    } catch (const std::exception& x) {
        Add(dateLine(dateHead, de->Value) + QStringLiteral(", Сообщение: ") + MarkingMsg(x));
        return;
    }
    // A missing or unreadable shipping date is stored as none.
    TDateTime shipping = 0;
    if (TJclSimpleXMLElem* se = EgaisFindPath(root, p + QStringLiteral(";Header;ShippingDate"))) {
        const QString head = QStringLiteral("Ошибка: неправильный формат даты отгрузки в накладной ");
        // A bad shipping date is reported, but the waybill goes on. Unlike the document's date it
        // is not part of the key by which the invoice is found again.
        if (se->Value.size() != 10) {
            Add(dateLine(head, se->Value));
        } else {
            try {
                shipping = ReadDate(se->Value);
            } catch (const std::exception& x) {
                Add(dateLine(head, se->Value) + QStringLiteral(", Сообщение: ") + MarkingMsg(x));
            }
        }
    }
    TJclSimpleXMLElem* shipper = Organisation(EgaisFindPath(root, p + QStringLiteral(";Header;Shipper")));
    const QString orgId = Text(shipper, QStringLiteral("ClientRegID"));
    if (shipper && orgId.isEmpty()) {
        Add(QStringLiteral("Ошибка: в накладной ") + a +
            QStringLiteral(" не указан внешний код организации. Он необходим для идентификации накладной в базе."));
        return;
    }
    TJclSimpleXMLElem* consignee = Organisation(EgaisFindPath(root, p + QStringLiteral(";Header;Consignee")));
    TJclSimpleXMLElem* content = EgaisFindPath(root, p + QStringLiteral(";Content"));
    if (!content) {
        Add(QStringLiteral("Ошибка: Не найден состав документа ") + a + QStringLiteral(", ожидается тэг \"Content\""));
        return;
    }
    const QString fieldPath = QStringLiteral("Document/WayBill_v") + n + QStringLiteral("/Content/Position/");
    // Every position states its quantity and its price.
    for (TJclSimpleXMLElem* pos = EgaisFindElem(content, QStringLiteral("Position")); pos; pos = EgaisNextElem(pos))
        for (const char* f : {"Quantity", "Price"})
            if (!EgaisFindElem(pos, QLatin1String(f))) {
                Add(QStringLiteral("Ошибка: Неожиданный формат состава документа ") + a +
                    QStringLiteral(", не найдено поле \"") + fieldPath + QLatin1String(f) + u'"');
                return;
            }
    const Currency sum = EgaisPositionsSum(content);
    // Date, identity, shipper's code and system tag together identify a waybill. Invoices marked
    // as deleted or rejected do not count as duplicates, which is what lets the user mark the old
    // one and import again. Card searches with the same conditions, so the two queries have to
    // stay alike.
    const TLkParams dup{{QStringLiteral("DATE_DOC"), Variant::FromDateTime(date)},
                        {QStringLiteral("ID_EXTERN"), Variant(identity)},
                        {QStringLiteral("ID_ORG_EXTERN"), Variant(orgId)},
                        {QStringLiteral("SYSTAG"), Variant(kSysTag)}};
    if (!Q(QStringLiteral("select id from import_invoices where date_doc = :DATE_DOC  and ID_EXTERN = :ID_EXTERN and "
                          "ID_ORG_EXTERN = :ID_ORG_EXTERN and SYSTAG = :SYSTAG and DATE_DELETED is NULL and "
                          "DATE_REJECTED_ORG is NULL "),
           dup)
             .IsEmptyOrNull()) {
        Add(QStringLiteral("Ошибка: накладная ") + a +
            QStringLiteral(" уже имеется в базе, нельзя ввести ее повторно. Накладная пропущена. Можно пометить старую "
                           "накладную как удаленную и повторить импорт."));
        return;
    }
    // Header, positions and marks go in one transaction: all or nothing.
    QByteArray pack;
    // The received XML is kept in packdata along with the parsed values. Card and History later
    // save their files into the same field under other entry names.
    ZipAddStream(QString(), &pack, body, QStringLiteral("waybill_v") + n + QStringLiteral(".xml"));
    int64_t id = 0;
    try {
        StartWrite();
        // "returning id" makes the insert give back the new key, which the positions below need
        // for id_import_invoices.
        id = LkInt64(W(QStringLiteral(
                           "insert into import_invoices  "
                           "(systag,id_extern,import_dt,summary,date_doc,date_shipping,number_doc,name_org,id_org_extern,"
                           "inn_org  ,kpp_org,name_consignee,id_consignee_extern,inn_consignee,kpp_consignee,packdata) values "
                           "(:systag,:id_extern,:import_dt,:summary,:date_doc,:date_shipping,:number_doc,:name_org,:id_org_"
                           "extern,:inn_org  ,:kpp_org,:name_consignee,:id_consignee_extern,:inn_consignee,:kpp_consignee,:"
                           "packdata) returning id"),
                       {{QStringLiteral("systag"), Variant(kSysTag)},
                        {QStringLiteral("id_extern"), Variant(identity)},
                        {QStringLiteral("import_dt"), Variant::FromDateTime(Now())},
                        {QStringLiteral("summary"), Variant(sum)},
                        {QStringLiteral("date_doc"), Variant::FromDateTime(date)},
                        {QStringLiteral("date_shipping"), DateOrNull(shipping)},
                        {QStringLiteral("number_doc"), Variant(number)},
                        {QStringLiteral("name_org"), Variant(Text(shipper, QStringLiteral("ShortName")))},
                        {QStringLiteral("id_org_extern"), Variant(orgId)},
                        {QStringLiteral("inn_org"), Variant(Text(shipper, QStringLiteral("INN")))},
                        {QStringLiteral("kpp_org"), Variant(Text(shipper, QStringLiteral("KPP")))},
                        {QStringLiteral("name_consignee"), Variant(Text(consignee, QStringLiteral("ShortName")))},
                        {QStringLiteral("id_consignee_extern"), Variant(Text(consignee, QStringLiteral("ClientRegID")))},
                        {QStringLiteral("inn_consignee"), Variant(Text(consignee, QStringLiteral("INN")))},
                        {QStringLiteral("kpp_consignee"), Variant(Text(consignee, QStringLiteral("KPP")))},
                        {QStringLiteral("packdata"), Variant::FromBytes(pack)}}));
    } catch (const std::exception& x) {
        RollbackWrite();
        Add(QStringLiteral("Ошибка при сохранении накладной ") + a + QStringLiteral(" в базе: ") + MarkingMsg(x));
        return;
    }
    // The volume is added to the name when there are no settings at all; an existing setting
    // decides for itself.
    const bool volumeInName = !FIni || FIni->EgaisVolumeAddToName();
    const QString rowSql = QStringLiteral(
        "insert into import_invoices_rows  "
        "(id_import_invoices,Quantity,Price,Product_type,Name,Code,VCode,Capacity,AlcVolume,inn_producer,kpp_producer,"
        "code_producer,name_producer,code_iso_num_country,address_country,egais_regid,egais_bregid) values "
        "(:id_import_invoices,:Quantity,:Price,:Product_type,:Name,:Code,:VCode,:Capacity,:AlcVolume,:inn_producer,:"
        "kpp_producer,:code_producer,:name_producer,:code_iso_num_country,:address_country,:egais_regid,:egais_bregid) "
        "returning id");
    const QString markSql = QStringLiteral(
        "insert into import_invoices_marks (id_import_invoices_rows, barcode, boxnumber) values (:id_row, :barcode, "
        ":boxnumber)");
    // The transaction opened for the header is still open. This second block exists so that an
    // error among the positions or marks is reported as one of the contents; its rollback takes
    // the header away as well.
    try {
        for (TJclSimpleXMLElem* pos = EgaisFindElem(content, QStringLiteral("Position")); pos;
             pos = EgaisNextElem(pos)) {
            // The scan before the transaction has already looked for both fields. The test is
            // repeated so that the pointer is not used unchecked, and the exception would end in
            // the rollback below.
            const auto required = [&](const char* F) {
                TJclSimpleXMLElem* e = EgaisFindElem(pos, QLatin1String(F));
                if (!e)
                    throw EEgaisFormat(QStringLiteral("Неожиданный формат состава документа: не найдено поле ") +
                                       fieldPath + QLatin1String(F));
                return StrToFloatProtected(e->Value, 0);
            };
            const double quantity = required("Quantity");
            const double price = required("Price");
            Variant name = OptText(pos, QStringLiteral("Product;FullName"));
            const Variant capacity = OptNumber(pos, QStringLiteral("Product;Capacity"));
            // The format keeps up to three decimals and drops trailing zeros, so capacities of
            // 0.500 and 0.5 add the same text. A missing or zero capacity leaves the name as it
            // was received.
            if (volumeInName && !capacity.IsEmptyOrNull() && capacity.ToDouble() != 0)
                name = Variant(LkStr(name) + QStringLiteral(" /") +
                               znFormatFloat(QStringLiteral("0.###"), capacity.ToDouble()));
            TJclSimpleXMLElem* producer = Organisation(EgaisFindPath(pos, QStringLiteral("Product;Producer")));
            // The price passes through Currency::FromDouble, as it does in EgaisPositionsSum, so
            // the rows and the sum in the header start from the same rounded price. The returned
            // key links the marks to this row.
            const int64_t rowId = LkInt64(W(
                rowSql, {{QStringLiteral("id_import_invoices"), Variant(id)},
                         {QStringLiteral("Quantity"), Variant(quantity)},
                         {QStringLiteral("Price"), Variant(Currency::FromDouble(price))},
                         {QStringLiteral("Product_type"), OptText(pos, QStringLiteral("Product;type"))},
                         {QStringLiteral("Name"), name},
                         {QStringLiteral("Code"), OptText(pos, QStringLiteral("Product;AlcCode"))},
                         {QStringLiteral("VCode"), OptText(pos, QStringLiteral("Product;ProductVCode"))},
                         {QStringLiteral("Capacity"), capacity},
                         {QStringLiteral("AlcVolume"), OptNumber(pos, QStringLiteral("Product;AlcVolume"))},
                         {QStringLiteral("inn_producer"), OptText(producer, QStringLiteral("INN"))},
                         {QStringLiteral("kpp_producer"), OptText(producer, QStringLiteral("kpp"))},
                         {QStringLiteral("code_producer"), OptText(producer, QStringLiteral("ClientRegID"))},
                         {QStringLiteral("name_producer"), OptText(producer, QStringLiteral("ShortName"))},
                         {QStringLiteral("code_iso_num_country"), OptText(producer, QStringLiteral("address;country"))},
                         {QStringLiteral("address_country"), OptText(producer, QStringLiteral("address;description"))},
                         {QStringLiteral("egais_regid"), OptText(pos, QStringLiteral("FARegid"))},
                         {QStringLiteral("egais_bregid"), OptText(pos, QStringLiteral("InformF2;F2Regid"))}}));
            // Marks are optional for a position, but once MarkInfo is there it has to be complete:
            // no boxpos, or a box without an amc, raises and rolls back the whole waybill instead
            // of storing a part of its marks.
            TJclSimpleXMLElem* markInfo = EgaisFindPath(pos, QStringLiteral("InformF2;MarkInfo"));
            if (!markInfo)
                continue;
            TJclSimpleXMLElem* box = EgaisFindElem(markInfo, QStringLiteral("boxpos"));
            if (!box)
                throw EEgaisFormat(QStringLiteral("Неожиданный формат состава документа: не найдено поле MarkInfo/boxpos"));
            for (; box; box = EgaisNextElem(box)) {
                TJclSimpleXMLElem* boxNumber = EgaisFindElem(box, QStringLiteral("boxnumber"));
                // An empty box number is stored as Null, the same as a missing one. The value is
                // worked out once and then used for the marks of this box.
                const Variant boxValue =
                    boxNumber && !boxNumber->Value.isEmpty() ? Variant(boxNumber->Value) : Variant::Null();
                TJclSimpleXMLElem* amc = EgaisFindPath(box, QStringLiteral("amclist;amc"));
                if (!amc)
                    throw EEgaisFormat(
                        QStringLiteral("Неожиданный формат состава документа: не найдено поле MarkInfo/boxpos/amclist/amc"));
                // One row for each mark. A position with two boxes of six marks gives twelve rows
                // with the same id_row and two different box numbers.
                for (; amc; amc = EgaisNextElem(amc))
                    W(markSql, {{QStringLiteral("id_row"), Variant(rowId)},
                                {QStringLiteral("barcode"), Variant(amc->Value)},
                                {QStringLiteral("boxnumber"), boxValue}});
            }
        }
        // The commit is inside the try, so a failure at this point is also rolled back and
        // reported, and the code below is reached just for a stored waybill.
        CommitWrite();
    } catch (const std::exception& x) {
        RollbackWrite();
        Add(QStringLiteral("Ошибка при сохранении состава документа ") + a + QStringLiteral(": ") + MarkingMsg(x));
        return;
    }
    // Counting and deletion wait for the commit: once deleted from the module, the document could
    // not be fetched again.
    ++FAccepted[kWaybills];
    DeleteWhenAllowed(kWaybills, a, QStringLiteral("Предупреждение: не могу удалить документ из транспортного модуля: "));
}

// ------------------------------------------------------- registration cards

void TImport::Card(const TEgaisListEntry& E)
{
    // Handles two sorts of card. One that answers a document sent by this program is put into the
    // packed data of that document and nothing more. Any other is taken as the registration of a
    // supplier's waybill: its numbers go to the invoice and its form 2 identifiers to the
    // invoice's rows.
    const QString& a = E.Address;
    const QString deleteWarning =
        QStringLiteral("Предупреждение: не могу удалить документ (регистрация накладной) из транспортного модуля: ");
    const QString fetchLine = QStringLiteral("Ошибка: Регистрация не получена,  адрес: ");
    if (!E.ReplyId.isEmpty()) {
        const int64_t exportId =
            LkInt64(Q(QStringLiteral("select id from export_docs_egais where transportid = :transportid "),
                      {{QStringLiteral("transportid"), Variant(E.ReplyId)}}));
        // Zero means that no sent document has this transport ID. The card then goes on to the
        // supplier's branch below, even though it carries a reply ID.
        if (exportId != 0) {
            QByteArray body;
            TJclSimpleXML xml;
            if (!Fetch(a, fetchLine, body, xml))
                return;
            try {
                SaveFileToPackDAta(FDB, FMeta, QStringLiteral("export_docs_egais"), body, QStringLiteral("packdata"),
                                   EgaisDocumentFileName(a), exportId);
            } catch (const std::exception& x) {
                Add(QStringLiteral("Ошибка при сохранении информации в исходящих в UTM документов ") + a +
                    QStringLiteral(" в базе: ") + MarkingMsg(x));
                return;
            }
            DeleteWhenAllowed(kCards, a, deleteWarning);
            return;
        }
    }
    QByteArray body;
    TJclSimpleXML xml;
    if (!Fetch(a, fetchLine, body, xml))
        return;
    TJclSimpleXMLElem* root = xml.Root();
    const QString h = QStringLiteral("Document;TTNInformF2Reg;Header");
    QString identity = Text(root, h + QStringLiteral(";Identity"));
    // The same fallback as in Waybill, so that a waybill stored under its number is found by its
    // card.
    if (identity.isEmpty())
        identity = Text(root, h + QStringLiteral(";WBNUMBER"));
    if (identity.isEmpty()) {
        Add(QStringLiteral("Ошибка: в регистрационной карточке к накладной ") + a +
            QStringLiteral(" не указан номер (Number), либо идентификатор (Identity). Номер необходим для "
                           "идентификации накладной в базе."));
        return;
    }
    const auto dateLine = [&a](const QString& T) {
        return QStringLiteral("Ошибка: неправильный формат даты в рег.карточке к накладной ") + a +
               QStringLiteral(", ожидается YYYY-MM-DD, текст: \"") + T + u'"';
    };
    TJclSimpleXMLElem* de = EgaisFindPath(root, h + QStringLiteral(";WBDate"));
    if (!de) {
        Add(QStringLiteral("Ошибка: в регистрационной карточке к наклданой ") + a +
            QStringLiteral(" не указана дата, либо была неправильно интерпретирована. Она необходима для "
                           "идентификации накладной в базе."));
        return;
    }
    if (de->Value.size() != 10) {
        Add(dateLine(de->Value));
        return;
    }
    TDateTime date = 0;
    try {
        date = ReadDate(de->Value);
    } catch (const std::exception& x) {
        Add(dateLine(de->Value) + QStringLiteral(", Сообщение: ") + MarkingMsg(x));
        return;
    }
    const QString cardHead = QStringLiteral("Ошибка: в рег.карточке к накладной ") + a;
    TJclSimpleXMLElem* shipper = Organisation(EgaisFindPath(root, h + QStringLiteral(";Shipper")));
    const QString orgId = Text(shipper, QStringLiteral("ClientRegID"));
    if (orgId.isEmpty()) {
        Add(cardHead + QStringLiteral(" не указан внешний код организации. Он необходим для идентификации накладной в базе."));
        return;
    }
    // This value ends up in EGAIS_WBREGID. It is the one thing by which History can find the
    // invoice, so a card without the element is refused.
    TJclSimpleXMLElem* regId = EgaisFindPath(root, h + QStringLiteral(";WBRegId"));
    if (!regId) {
        Add(cardHead + QStringLiteral(" не найден WBRegID"));
        return;
    }
    TJclSimpleXMLElem* fixNumber = EgaisFindPath(root, h + QStringLiteral(";EgaisFixNumber"));
    if (!fixNumber) {
        Add(cardHead + QStringLiteral(" не найден параметр EgaisFixNumber"));
        return;
    }
    TDateTime fixDate = 0;
    // The element may be missing, and the column is then set to Null. When it is present it has to
    // be readable: a bad date refuses the card, where Waybill would carry on after a bad shipping
    // date.
    if (TJclSimpleXMLElem* fd = EgaisFindPath(root, h + QStringLiteral(";EgaisFixDate"))) {
        const QString head = QStringLiteral(" неправильный формат даты фиксации накладной в ЕГАИС, ожидается YYYY-MM-DD.");
        if (fd->Value.size() != 10) {
            Add(cardHead + head);
            return;
        }
        try {
            fixDate = ReadDate(fd->Value);
        } catch (const std::exception& x) {
            Add(cardHead + head + QStringLiteral(" Сообщение: ") + MarkingMsg(x));
            return;
        }
    }
    TJclSimpleXMLElem* content = EgaisFindPath(root, QStringLiteral("Document;TTNInformF2Reg;Content"));
    if (!content) {
        Add(QStringLiteral("Ошибка: Не найден состав рег.карточки к накладной ") + a +
            QStringLiteral(", ожидается тэг \"Content\""));
        return;
    }
    const QString waybillHead = QStringLiteral("Ошибка: накладная с идентификатором ") + identity +
                                QStringLiteral(", датой ") + ShortDate(date) + QStringLiteral(", ID поставщика ") + orgId;
    // The same key and conditions as the duplicate check in Waybill. Zero means no such invoice;
    // the card is then reported and stays in the module, so that a later run can file it after the
    // waybill has arrived.
    const int64_t id = LkInt64(
        Q(QStringLiteral("select id from import_invoices where date_doc = :DATE_DOC  and ID_EXTERN = :ID_EXTERN and "
                         "ID_ORG_EXTERN = :ID_ORG_EXTERN and SYSTAG = :SYSTAG and DATE_DELETED is NULL and "
                         "DATE_REJECTED_ORG is NULL "),
          {{QStringLiteral("DATE_DOC"), Variant::FromDateTime(date)},
           {QStringLiteral("ID_EXTERN"), Variant(identity)},
           {QStringLiteral("ID_ORG_EXTERN"), Variant(orgId)},
           {QStringLiteral("SYSTAG"), Variant(kSysTag)}}));
    if (id == 0) {
        Add(waybillHead + QStringLiteral(" не найдена в базе, нельзя провести сохранение информации по рег.карточке ") + a);
        return;
    }
    const TLkParams byId{{QStringLiteral("ID"), Variant(id)}};
    // A filled registration number means that a card was filed before. A second one is refused, so
    // the first registration is not overwritten.
    if (!LkStr(Q(QStringLiteral("select EGAIS_WBREGID from import_invoices where ID=:ID "), byId)).isEmpty()) {
        Add(waybillHead + QStringLiteral(" уже имеет регистрацию,  нельзя провести сохранение информации по рег.карточке ") + a);
        return;
    }
    // A card names its rows by position number, so their order is essential: it relies on the IDs
    // rising in the order in which Waybill inserted the positions.
    std::vector<int64_t> rows;
    for (const TLkRow& r : LkRows(FDB, nullptr,
                                  QStringLiteral("select ID from import_invoices_rows where id_import_invoices = :id order by ID"),
                                  {{QStringLiteral("id"), Variant(id)}}))
        rows.push_back(LkInt64(r[QStringLiteral("ID")]));
    // With a different number of rows the position numbers could point to the wrong goods, so the
    // card is refused before anything is written. All children of Content are counted here,
    // whatever their names.
    if (int(rows.size()) != content->ItemCount()) {
        Add(waybillHead + QStringLiteral(" не совпадает по размеру с информаией в рег.карточке ") + a);
        return;
    }
    // The rows and the header are written together or not at all.
    try {
        StartWrite();
        TJclSimpleXMLElem* pos = EgaisFindElem(content, QStringLiteral("Position"));
        if (!pos)
            Add(QStringLiteral("Ошибка: не найден элемент Position"));
        for (; pos; pos = EgaisNextElem(pos)) {
            TJclSimpleXMLElem* ie = EgaisFindElem(pos, QStringLiteral("Identity"));
            if (!ie) {
                Add(QStringLiteral("Ошибка: не найден элемент Identity для строки в рег.карточке ") + a);
                break;
            }
            bool ok = false;
            const int n = ie->Value.trimmed().toInt(&ok);
            if (!ok || n == 0) {
                Add(QStringLiteral("Ошибка: элемент Identity для строки в рег.карточке ") + a +
                    QStringLiteral(" имеет неверное значение: ") + ie->Value);
                break;
            }
            // Position numbers start at 1 and the vector at 0. With three rows, Identity 2 selects
            // rows[1], while Identity 4 is reported with the list index 3.
            if (n < 1 || n > int(rows.size())) {
                Add(QStringLiteral("Ошибка: элемент Identity(") + QString::number(n) +
                    QStringLiteral(") не соответствует номер строки для строки в рег.карточке ") + a +
                    QStringLiteral(", ошибка: ") +
                    QStringLiteral("Индекс списка вне границ (%1)").arg(n - 1));
                break;
            }
            const int64_t rowId = rows[size_t(n - 1)];
            TJclSimpleXMLElem* f2 = EgaisFindElem(pos, QStringLiteral("InformF2RegId"));
            if (!f2) {
                Add(QStringLiteral("Ошибка: не найден элемент InformF2REgID для строки в рег.карточке ") + a);
                break;
            }
            // An update that matches no row is not an error in SQL. The row is therefore looked up
            // first, inside the same transaction, so that one deleted since the list was read gets
            // reported.
            if (LkInt64(LkValue(FDB, &FTr, QStringLiteral("select count(*) from import_invoices_rows where id = :id"),
                                {{QStringLiteral("id"), Variant(rowId)}})) == 0) {
                Add(QStringLiteral("Ошибка: строка с ID ") + QString::number(rowId) +
                    QStringLiteral(" не найдена в базе, нельзя провести сохранение информации по рег.карточке ") + a);
                break;
            }
            // An error in a row's update has its own message, so it is caught here. The rollback
            // takes back the rows written before it, and the return leaves the header untouched.
            try {
                W(QStringLiteral("update import_invoices_rows set EGAIS_InformBRegID = :fvalue where id = :id"),
                  {{QStringLiteral("fvalue"), Variant(f2->Value)}, {QStringLiteral("id"), Variant(rowId)}});
            } catch (const std::exception& x) {
                RollbackWrite();
                Add(QStringLiteral("Ошибка при сохранении рег. информации в составе документа ") + a +
                    QStringLiteral(": ") + MarkingMsg(x));
                return;
            }
        }
        // The same test for the header: without it, an invoice deleted in the meantime would make
        // the update below do nothing without a word.
        if (LkInt64(LkValue(FDB, &FTr, QStringLiteral("select count(*) from import_invoices where id = :id"),
                            {{QStringLiteral("id"), Variant(id)}})) == 0) {
            RollbackWrite();
            Add(QStringLiteral("Ошибка: накладная с ID ") + QString::number(id) +
                QStringLiteral(" не найдена в базе, нельзя провести сохранение информации по рег.карточке ") + a);
            return;
        }
        // The transaction is passed on, so the packed card is committed or rolled back together
        // with the numbers in the rows and the header.
        SaveFileToPackDAta(FDB, FMeta, QStringLiteral("import_invoices"), body, QStringLiteral("packdata"),
                           QStringLiteral("formbreginfo.xml"), id, &FTr);
        // From here on the invoice counts as registered: Card refuses another card for it, and
        // History can find it.
        W(QStringLiteral("update import_invoices set EGAIS_WBREGID = :EGAIS_WBREGID,EGAIS_FIXNUMBER=:EGAIS_FIXNUMBER,"
                         "EGAIS_FIXDATE=:EGAIS_FIXDATE where id = :id"),
          {{QStringLiteral("EGAIS_WBREGID"), Variant(regId->Value)},
           {QStringLiteral("EGAIS_FIXNUMBER"), Variant(fixNumber->Value)},
           {QStringLiteral("EGAIS_FIXDATE"), DateOrNull(fixDate)},
           {QStringLiteral("id"), Variant(id)}});
        CommitWrite();
    } catch (const std::exception& x) {
        RollbackWrite();
        Add(QStringLiteral("Ошибка при сохранении рег.карточки к накладной ") + a + QStringLiteral(" в базе: ") + MarkingMsg(x));
        return;
    }
    ++FAccepted[kCards];
    DeleteWhenAllowed(kCards, a, deleteWarning);
}

// --------------------------------------------------------- movement histories

void TImport::History(const TEgaisListEntry& E)
{
    // Stores the movement history of a waybill as a file in the invoice's packed data; no value
    // from it goes into columns. The invoice is found by registration number, so its card has to
    // be filed first.
    const QString& a = E.Address;
    QByteArray body;
    TJclSimpleXML xml;
    if (!Fetch(a, QStringLiteral("Ошибка: История накладной не получена,  адрес: "), body, xml))
        return;
    TJclSimpleXMLElem* regId = EgaisFindPath(xml.Root(), QStringLiteral("Document;TTNHistoryF2Reg;Header;WBRegId"));
    if (!regId) {
        Add(QStringLiteral("Ошибка: в файле истории к накладной ") + a + QStringLiteral(" не найден параметр WBRegID"));
        return;
    }
    // Deleted and rejected invoices are left out here too, so a waybill that was imported again
    // receives the history in its live copy.
    const int64_t id = LkInt64(Q(QStringLiteral("select id from import_invoices where EGAIS_WBREGID = :EGAIS_WBREGID and "
                                                "SYSTAG = :SYSTAG and DATE_DELETED is NULL and DATE_REJECTED_ORG is NULL"),
                                 {{QStringLiteral("EGAIS_WBREGID"), Variant(regId->Value)},
                                  {QStringLiteral("SYSTAG"), Variant(kSysTag)}}));
    if (id == 0) {
        Add(QStringLiteral("Ошибка: накладная с регистрационной информацией WBREGID=") + regId->Value +
            QStringLiteral(" не найдена в базе, нельзя провести сохранение информации по рег.карточке ") + a);
        return;
    }
    try {
        // A single write with nothing else to keep in step, so the run's transaction is neither
        // opened nor passed on.
        SaveFileToPackDAta(FDB, FMeta, QStringLiteral("import_invoices"), body, QStringLiteral("packdata"),
                           QStringLiteral("historyf2reg.xml"), id);
    } catch (const std::exception& x) {
        Add(QStringLiteral("Ошибка при сохранении информации по истории движения ") + a + QStringLiteral(" в базе: ") +
            MarkingMsg(x));
        return;
    }
    ++FAccepted[kHistories];
    DeleteWhenAllowed(kHistories, a,
                      QStringLiteral("Предупреждение: не могу удалить документ (история накладной) из транспортного модуля: "));
}

// -------------------------------------------------------------------- tickets

void TImport::Ticket(const TEgaisListEntry& E)
{
    // Files the answer to something this program sent. The reply ID has to be known, then the
    // date, the document type and the result are read, and only then is anything written. The type
    // decides which table is updated, which pair of elements gives the result and whether the
    // first or the second set of ticket columns takes it.
    const QString& a = E.Address;
    QByteArray body;
    TJclSimpleXML xml;
    if (!Fetch(a, QStringLiteral("Ошибка: Регистрация не получена,  адрес: "), body, xml))
        return;
    if (E.ReplyId.isEmpty()) {
        Add(QStringLiteral("Ошибка: в тикете ") + a + QStringLiteral(" не указан параметр replyid, документ проигнорирован"));
        return;
    }
    const TLkParams tid{{QStringLiteral("transportid"), Variant(E.ReplyId)}};
    // The reply ID may belong to an answer given on an imported waybill or to a document sent out.
    // The second table is asked just when the first has no match, and a ticket found in neither is
    // counted apart for the totals.
    const bool onWaybill =
        !Q(QStringLiteral("select first 1 id from import_invoices where egais_answer_transportid = :transportid "), tid)
             .IsEmptyOrNull();
    if (!onWaybill &&
        Q(QStringLiteral("select id from export_docs_egais where transportid = :transportid "), tid).IsEmptyOrNull()) {
        Add(QStringLiteral("Ошибка: накладная с идентификатором TransportID ") + E.ReplyId +
            QStringLiteral(" не найдена в базе, нельзя провести сохранение информации о тикете ") + a);
        ++FNotSent;
        return;
    }
    TJclSimpleXMLElem* root = xml.Root();
    TJclSimpleXMLElem* de = EgaisFindPath(root, QStringLiteral("Document;Ticket;TicketDAte"));
    if (!de) {
        Add(QStringLiteral("Ошибка: неожиданный формат тикета, не найдена дата тикета (Document/Ticket/TicketDAte) "
                           "документ проигнорирован"));
        return;
    }
    // Upper case makes a lower-case "t" between date and time acceptable to the search below.
    const QString dateText = de->Value.toUpper();
    TDateTime date = 0;
    try {
        date = ReadDate(dateText);
        const qsizetype t = dateText.indexOf(u'T');
        if (t >= 0) {
            // "2024-03-15T10:20:30.5Z" gives 10, 20 and 30 from fixed positions; fractions and a
            // zone mark are cut off. A date without "T" is accepted and means midnight, while a
            // "T" with an incomplete time raises and the ticket is refused.
            const QString time = dateText.mid(t + 1);
            date += EncodeTime(StrictInt(time.mid(0, 2)), StrictInt(time.mid(3, 2)), StrictInt(time.mid(6, 2)), 0);
        }
    } catch (const std::exception& x) {
        Add(QStringLiteral("Ошибка: неправильный формат даты в тикете ") + a +
            QStringLiteral(", ожидается YYYY-MM-DD, либо YYYY-MM-DDTHH:NN:SS.Z текст: \"") + dateText +
            QStringLiteral("\", Сообщение: ") + MarkingMsg(x));
        return;
    }
    TJclSimpleXMLElem* te = EgaisFindPath(root, QStringLiteral("Document;Ticket;DocType"));
    if (!te) {
        Add(QStringLiteral("Ошибка: неожиданный формат тикета, документ проигнорирован"));
        return;
    }
    const QString docType = te->Value.toUpper();
    const TTicketRouteRow* route = nullptr;
    for (const TTicketRouteRow& r : kTicketRoutes)
        if (docType == QLatin1String(r.DocType))
            route = &r;
    if (!route) {
        Add(QStringLiteral("Ошибка: неожиданный тип тикета \"") + docType + QStringLiteral("\", документ проигнорирован"));
        return;
    }
    const QString formatHead = QStringLiteral("Ошибка: неожиданный формат тикета \"") + docType + u'"';
    const auto missing = [&](const QString& Field) {
        Add(formatHead + QStringLiteral(", не найдено поле ") + Field + QStringLiteral(", документ проигнорирован"));
    };
    const QString conclusionPath = QStringLiteral("Document;Ticket;Result;Conclusion");
    const QString commentsPath = QStringLiteral("Document;Ticket;Result;Comments");
    const QString opPath = QStringLiteral("Document;Ticket;OperationResult;OperationResult");
    const QString opCommentPath = QStringLiteral("Document;Ticket;OperationResult;OperationComment");
    TJclSimpleXMLElem* result = nullptr;
    TJclSimpleXMLElem* comment = nullptr;
    int n = 1;
    // Reads the result and its comment from the Result element. Both have to exist, though they
    // may be empty, because their values are used below without a further test. A false return
    // means that the reason is already in the report.
    const auto resultPair = [&]() {
        result = EgaisFindPath(root, conclusionPath);
        if (!result) {
            missing(QStringLiteral("Document/Ticket/Result/Conclusion"));
            return false;
        }
        comment = EgaisFindPath(root, commentsPath);
        if (!comment) {
            missing(QStringLiteral("Document/Ticket/Result/Comments"));
            return false;
        }
        return true;
    };
    // The same contract for the OperationResult element: on true, result and comment are both set.
    const auto operationPair = [&]() {
        result = EgaisFindPath(root, opPath);
        comment = EgaisFindPath(root, opCommentPath);
        if (!result || !comment) {
            missing(QStringLiteral("Document/Ticket/OperationResult/OperationResult"));
            return false;
        }
        return true;
    };
    // Chooses where the result is read from and which set of columns takes it. The Result pair
    // belongs to ticket 1 and the OperationResult pair to ticket 2, so n changes along with the
    // pair that was read.
    switch (route->Route) {
    case TTicketRoute::WaybillAct:
    case TTicketRoute::QueryRests:
        if (!resultPair())
            return;
        break;
    case TTicketRoute::Waybill:
        if (!operationPair())
            return;
        n = 2;
        break;
    case TTicketRoute::Outgoing:
        // A ticket for a sent document may carry either pair. The operation's result is looked for
        // first, so a ticket that holds both is stored as ticket 2.
        if (EgaisFindPath(root, opPath)) {
            if (!operationPair())
                return;
            n = 2;
        } else if (EgaisFindPath(root, conclusionPath)) {
            if (!resultPair())
                return;
        } else {
            missing(QStringLiteral("Document/Ticket/OperationResult/OperationResult или Document/Ticket/Result/Conclusion"));
            return;
        }
        break;
    }
    const QString resultText = result->Value;
    // Letter case does not matter: "Accepted" gives 1 and "Rejected" 2. Any other word leaves the
    // type Null, and the word itself is still kept in the text column.
    const Variant type = resultText.toUpper() == QLatin1String("ACCEPTED")   ? Variant(1)
                         : resultText.toUpper() == QLatin1String("REJECTED") ? Variant(2)
                                                                              : Variant::Null();
    const QString ticketText = resultText + QStringLiteral(": ") + comment->Value;
    const QString nn = QString::number(n);
    if (route->Route == TTicketRoute::WaybillAct || route->Route == TTicketRoute::Waybill) {
        // The reply ID was known to one of the two tables, but the route now demands this one. A
        // ticket of a waybill type whose ID belongs to a sent document therefore ends here with a
        // message.
        const int64_t id = LkInt64(Q(
            QStringLiteral("select first 1 id from import_invoices where egais_answer_transportid = :transportid "), tid));
        if (id == 0 || LkInt64(Q(QStringLiteral("select count(*) from import_invoices where id = :id"),
                                 {{QStringLiteral("id"), Variant(id)}})) == 0) {
            Add(QStringLiteral("Ошибка: не могу найти ID по накладной к тикету ") + a +
                QStringLiteral(", документ проигнорирован"));
            return;
        }
        // The last character of the type is the version: "WAYBILLACT_V4" gives
        // "WaybillAct_v4Ticket1.xml". The second ticket has one name for all versions.
        const QString entry = route->Route == TTicketRoute::Waybill
                                  ? QStringLiteral("WaybillActTicket2.xml")
                                  : QStringLiteral("WaybillAct_v") + docType.right(1) + QStringLiteral("Ticket1.xml");
        try {
            StartWrite();
            SaveFileToPackDAta(FDB, FMeta, QStringLiteral("import_invoices"), body, QStringLiteral("packdata"), entry, id,
                               &FTr);
            // Column names cannot be bound as parameters, so the digit is joined into the text: n
            // = 2 writes EGAIS_ANSWER_TICKET2_TYPE, _DT and _TEXT. It can only be the 1 or 2 set
            // above.
            W(QStringLiteral("update import_invoices set EGAIS_ANSWER_TICKET") + nn + QStringLiteral("_TYPE = :P_TYPE, EGAIS_ANSWER_TICKET") +
                  nn + QStringLiteral("_DT = :P_DT, EGAIS_ANSWER_TICKET") + nn + QStringLiteral("_TEXT = :P_TEXT where id = :ID"),
              {{QStringLiteral("P_TYPE"), type},
               {QStringLiteral("P_DT"), Variant::FromDateTime(date)},
               {QStringLiteral("P_TEXT"), Variant(ticketText)},
               {QStringLiteral("ID"), Variant(id)}});
            CommitWrite();
        } catch (...) {
            // The exception is passed on after the rollback, because Pass writes the report line.
            // Its own RollbackWrite then finds no open transaction and does nothing.
            RollbackWrite();
            throw;
        }
    } else {
        const int64_t id = LkInt64(
            Q(QStringLiteral("select id from export_docs_egais where transportid = :transportid "), tid));
        if (id == 0 || Q(QStringLiteral("select id from export_docs_egais where id =:id"), {{QStringLiteral("id"), Variant(id)}})
                           .IsEmptyOrNull()) {
            Add(QStringLiteral("Ошибка: не могу найти ID по документу к тикету ") + a +
                QStringLiteral(", документ проигнорирован"));
            return;
        }
        const QString entry = route->Route == TTicketRoute::QueryRests
                                  ? QStringLiteral("Ticket1_QueryRests.xml")
                                  : QStringLiteral("Ticket") + nn + QStringLiteral("_TransferToShop.xml");
        // The packed ticket and the result columns share this local transaction, so they are
        // committed together. The run's FTr is not used on this branch.
        TFbTransaction tr(nullptr, FDB);
        tr.SetParams(true, false, false);
        tr.StartTransaction();
        SaveFileToPackDAta(FDB, FMeta, QStringLiteral("export_docs_egais"), body, QStringLiteral("packdata"), entry, id,
                           &tr);
        LkExec(FDB, &tr,
               QStringLiteral("update export_docs_egais set ANSWER_TICKET") + nn + QStringLiteral("_TYPE = :P_TYPE") +
                   QStringLiteral(", ANSWER_TICKET") + nn + QStringLiteral("_DT = :P_DT,ANSWER_TICKET") + nn +
                   QStringLiteral("_TEXT = :P_TEXT ") + QStringLiteral(" where id = :ID"),
               {{QStringLiteral("P_TYPE"), type},
                {QStringLiteral("P_DT"), Variant::FromDateTime(date)},
                {QStringLiteral("P_TEXT"), Variant(ticketText)},
                {QStringLiteral("ID"), Variant(id)}});
        tr.Commit();
    }
    ++FAccepted[kTickets];
    DeleteWhenAllowed(kTickets, a, QStringLiteral("Предупреждение: не могу удалить тикет из транспортного модуля: "));
}

// A balance or barcode reply filed: counted, deleted when allowed, and its
// request among the outgoing documents marked as answered.
void TImport::Answered(int Kind, const TEgaisListEntry& E, const QString& UpdateSql, const QString& Text)
{
    const QString& a = E.Address;
    // The reply's data are already stored at this point, so it counts as accepted and may be
    // deleted even if its request is not found below.
    ++FAccepted[Kind];
    DeleteWhenAllowed(Kind, a, QStringLiteral("Предупреждение: не могу удалить документ с остатками из транспортного модуля: "));
    const int64_t exportId = LkInt64(Q(QStringLiteral("select id from export_docs_egais where transportid = :transportid "),
                                       {{QStringLiteral("transportid"), Variant(E.ReplyId)}}));
    if (exportId == 0) {
        Add(QStringLiteral("Ошибка: не могу найти ID по документу к тикету ") + a +
            QStringLiteral(", документ принят, но результат не сохранен в исходящих документах"));
        return;
    }
    // The statement comes from the caller and has to use exactly the parameters dt, txt and id.
    // The value for dt is the current day without a time.
    LkExec(FDB, nullptr, UpdateSql,
           {{QStringLiteral("dt"), Variant::FromDateTime(Date())},
            {QStringLiteral("txt"), Variant(Text)},
            {QStringLiteral("id"), Variant(exportId)}});
}

// ------------------------------------------------------------------- balances

void TImport::Rests(const TEgaisListEntry& E, TEgaisDocKind Kind)
{
    // Stores a balance reply as rows of rests_egais, one for each position, all with the date and
    // time of the reply. The two kinds of reply differ in element names, in REG_ID and in which
    // fields they must have; the flag "stock" carries that difference through the method.
    const QString& a = E.Address;
    const bool stock = Kind == TEgaisDocKind::ReplyRests;
    const QString s = stock ? QString() : QStringLiteral("Shop");
    QByteArray body;
    TJclSimpleXML xml;
    if (!Fetch(a, QStringLiteral("Ошибка: Регистрация не получена,  адрес: "), body, xml))
        return;
    // The copy is made before any check, so a reply that is refused further down can still be
    // looked at. A file that cannot be opened is passed over, as the log must not hinder the
    // import.
    if (FIni && FIni->EgaisRTLLogs()) {
        const QString folder = QDir(GetAppDataFolder()).filePath(QStringLiteral("Logs/EgaisRests"));
        QDir().mkpath(folder);
        QFile f(QDir(folder).filePath(QStringLiteral("Rests") + s +
                                      FormatDateTime(QStringLiteral("yyyy_mm_dd_hhnnss"), Now()) + QStringLiteral(".xml")));
        if (f.open(QIODevice::WriteOnly))
            f.write(body);
    }
    if (E.ReplyId.isEmpty()) {
        Add(QStringLiteral("Ошибка: в тикете ") + a + QStringLiteral(" не указан параметр replyid, документ проигнорирован"));
        return;
    }
    TJclSimpleXMLElem* root = xml.Root();
    const QString p = QStringLiteral("Document;ReplyRests") + s + QStringLiteral("_v2");
    TJclSimpleXMLElem* de = EgaisFindPath(root, p + QStringLiteral(";RestsDate"));
    const QString fileHead = QStringLiteral("Ошибка: в файле остатков ") + a;
    if (!de) {
        Add(fileHead + QStringLiteral(" не найдена дата"));
        return;
    }
    const QString dateText = de->Value;
    // A time is required here, unlike in a ticket, because the stored balance is told by its
    // moment and not just by its day.
    const qsizetype t = dateText.indexOf(u'T');
    if (t < 0) {
        Add(fileHead + QStringLiteral(" неожиданный формат даты : ") + OutsideTextForMessage(dateText));
        return;
    }
    // A balance date that cannot be read ends this document (reported by the
    // pass), not the run.
    const QString time = dateText.mid(t + 1);
    // Used for the smaller parts of the time: what is not a number becomes 0. The date and the
    // hour go through StrictInt instead and raise.
    const auto soft = [](const QString& V) {
        bool ok = false;
        const int x = V.trimmed().toInt(&ok);
        return ok ? x : 0;
    };
    // "2024-03-15T10:20:30.123" gives 10, 20, 30 and 123 milliseconds. All that follows the point
    // is read as one integer, so "123Z" counts as 0 there.
    const TDateTime restsDate =
        ReadDate(dateText) + EncodeTime(StrictInt(time.mid(0, 2)), soft(time.mid(3, 2)), soft(time.mid(6, 2)),
                                        soft(time.mid(9)));
    if (restsDate == 0) {
        Add(fileHead + QStringLiteral(" неожиданный результат разбора даты даты : ") + OutsideTextForMessage(dateText));
        return;
    }
    TJclSimpleXMLElem* products = EgaisFindPath(root, p + QStringLiteral(";Products"));
    if (!products) {
        Add(QStringLiteral("Ошибка: Не найден состав остатков ") + a);
        return;
    }
    // The position's element name depends on the kind of reply. This also makes sure of at least
    // one position, so an empty reply is reported and not accepted.
    TJclSimpleXMLElem* pos = EgaisFindElem(products, stock ? QStringLiteral("StockPosition") : QStringLiteral("ShopPosition"));
    if (!pos) {
        Add(QStringLiteral("Ошибка: не найден элемент StockPosition"));
        return;
    }
    const QString sql = QStringLiteral(
        "insert into rests_egais "
        "(EGAIS_DT,REG_ID,QUANTITY,InformF1RegID,InformF2RegID,FullName,AlcCode,Capacity,UnitType,AlcVolume,ProductVCode,"
        "Producer_type,Producer_ClientRegID,Producer_INN,Producer_KPP,Producer_fullname,Producer_ShortName,Producer_"
        "country,Producer_regioncode,producer_description) values "
        "(:EGAIS_DT,:REG_ID,:QUANTITY,:InformF1RegID,:InformF2RegID,:FullName,:AlcCode,:Capacity,:UnitType,:AlcVolume,:"
        "ProductVCode,:Producer_type,:Producer_ClientRegID,:Producer_INN,:Producer_KPP,:Producer_fullname,:Producer_"
        "ShortName,:Producer_country,:Producer_regioncode,:producer_description)");
    try {
        for (; pos; pos = EgaisNextElem(pos)) {
            // Returns an element that exists or raises, which is why Value can be read directly
            // from the result below. Shown is the name used in the message, as a producer's path
            // depends on its wrapper.
            const auto need = [](TJclSimpleXMLElem* Parent, const QString& Path, const QString& Shown) {
                TJclSimpleXMLElem* e = EgaisFindPath(Parent, Path);
                if (!e)
                    throw EEgaisFormat(QStringLiteral("Неожиданный формат состава документа: не найдено поле ") + Shown);
                return e;
            };
            const auto req = [&](const QString& Path) { return need(pos, Path, Path); };
            // The form 1 and form 2 identifiers must be present in a stock reply. A shop reply may
            // lack them, and the columns then get Null.
            const auto f1f2 = [&](const QString& Name) {
                return stock ? Variant(req(Name)->Value) : OptText(pos, Name);
            };
            TJclSimpleXMLElem* producerElem = req(QStringLiteral("Product;Producer"));
            // The element itself is required just above, so the result is not null: it is the
            // wrapper's first child or, when there is none, the Producer element.
            TJclSimpleXMLElem* producer = Organisation(producerElem);
            const TLkParams values{
                {QStringLiteral("EGAIS_DT"), Variant::FromDateTime(restsDate)},
                {QStringLiteral("REG_ID"), Variant(stock ? 1 : 2)},
                {QStringLiteral("QUANTITY"), Variant(StrToFloatProtected(req(QStringLiteral("Quantity"))->Value, 0))},
                {QStringLiteral("InformF1RegID"), f1f2(QStringLiteral("InformF1RegId"))},
                {QStringLiteral("InformF2RegID"), f1f2(QStringLiteral("InformF2RegId"))},
                {QStringLiteral("FullName"), Variant(req(QStringLiteral("Product;FullName"))->Value)},
                {QStringLiteral("AlcCode"), Variant(req(QStringLiteral("Product;AlcCode"))->Value)},
                {QStringLiteral("Capacity"), Variant(StrToFloatProtected(req(QStringLiteral("Product;Capacity"))->Value, 0))},
                {QStringLiteral("UnitType"), Variant(req(QStringLiteral("Product;UnitType"))->Value)},
                {QStringLiteral("AlcVolume"), Variant(StrToFloatProtected(req(QStringLiteral("Product;AlcVolume"))->Value, 0))},
                {QStringLiteral("ProductVCode"), Variant(req(QStringLiteral("Product;ProductVCode"))->Value)},
                {QStringLiteral("Producer_type"), Variant(EgaisLocalName(producer->Name))},
                {QStringLiteral("Producer_ClientRegID"),
                 Variant(need(producer, QStringLiteral("ClientRegID"), QStringLiteral("Product;..;ClientRegID"))->Value)},
                {QStringLiteral("Producer_INN"), OptText(producer, QStringLiteral("INN"))},
                {QStringLiteral("Producer_KPP"), OptText(producer, QStringLiteral("KPP"))},
                {QStringLiteral("Producer_fullname"),
                 Variant(need(producer, QStringLiteral("FullName"), QStringLiteral("Product;..;FullName"))->Value)},
                {QStringLiteral("Producer_ShortName"), OptText(producer, QStringLiteral("ShortName"))},
                {QStringLiteral("Producer_country"), OptText(producer, QStringLiteral("address;country"))},
                {QStringLiteral("Producer_regioncode"), OptText(producer, QStringLiteral("address;regioncode"))},
                {QStringLiteral("producer_description"), OptText(producer, QStringLiteral("address;description"))}};
            LkExec(FDB, nullptr, sql, values);
        }
    } catch (const std::exception& x) {
        Add(QStringLiteral("Ошибка при сохранении состава остатков ") + a + QStringLiteral(": ") + MarkingMsg(x));
        return;
    }
    // Only the date and the text of the first ticket are set here; the type columns are left as
    // they are.
    Answered(kRests, E, QStringLiteral(" update export_docs_egais set answer_ticket1_dt = :dt,answer_ticket1_text = :txt where id = :id"),
             QStringLiteral("Остатки приняты"));
}

// ------------------------------------------------------------ barcode replies

void TImport::Barcodes(const TEgaisListEntry& E)
{
    // Brings the barcodes that were asked for into rows that already exist in barcodes_egais; no
    // row is added. Each mark is matched by the transport ID of the request together with its
    // type, rank and number.
    const QString& a = E.Address;
    QByteArray body;
    TJclSimpleXML xml;
    if (!Fetch(a, QStringLiteral("Ошибка: информация не получена,  адрес: "), body, xml))
        return;
    if (E.ReplyId.isEmpty()) {
        Add(QStringLiteral("Ошибка: в тикете ") + a + QStringLiteral(" не указан параметр replyid, документ проигнорирован"));
        return;
    }
    TJclSimpleXMLElem* marks = EgaisFindPath(xml.Root(), QStringLiteral("Document;ReplyBarcode;Marks"));
    if (!marks) {
        Add(QStringLiteral("Ошибка: Не найден состав таблицы штрихкодов ") + a);
        return;
    }
    TJclSimpleXMLElem* mark = EgaisFindElem(marks, QStringLiteral("Mark"));
    if (!mark) {
        Add(QStringLiteral("Ошибка: не найден элемент Mark"));
        return;
    }
    try {
        for (; mark; mark = EgaisNextElem(mark)) {
            // Gives the text of a required child of the current mark. A missing one raises, which
            // ends this reply with a message below, before Answered could count or delete it.
            const auto req = [&](const char* Name, const char* Shown) {
                TJclSimpleXMLElem* e = EgaisFindElem(mark, QLatin1String(Name));
                if (!e)
                    throw EEgaisFormat(QStringLiteral("Неожиданный формат состава документа: не найдено поле ") +
                                       QLatin1String(Shown));
                return e->Value;
            };
            const QString type = req("TYPE", "TYPE"), rank = req("RANK", "RANK"), number = req("NUMBER", "NUMBEr"),
                          barcode = req("BARCODE", "BARCODE");
            const int64_t id = LkInt64(Q(QStringLiteral("select first 1 id from barcodes_egais where TRANSPORTID = :p1 and "
                                                        "PRODUCT_TYPE=:p2 and PRODUCT_RANK=:p3 and PRODUCT_NUMBER=:p4"),
                                         {{QStringLiteral("p1"), Variant(E.ReplyId)},
                                          {QStringLiteral("p2"), Variant(type)},
                                          {QStringLiteral("p3"), Variant(rank)},
                                          {QStringLiteral("p4"), Variant(number)}}));
            // An unknown mark means that the reply does not fit the stored request, so the rest is
            // not processed. The four parts of the key go into the message so that the row can be
            // searched for by hand.
            if (id == 0)
                throw EEgaisFormat(QStringLiteral("Ошибка: не найдена запись со штрихкодом: TYPE:") + type +
                                   QStringLiteral(", RANK:") + rank + QStringLiteral(", NUMBER: ") + number +
                                   QStringLiteral(", TRANSPORTID: ") + E.ReplyId);
            // The alcohol code is worked out from the barcode while the parameters are being
            // built. A barcode with a character that is no base 36 digit raises there, before this
            // row is updated.
            LkExec(FDB, nullptr,
                   QStringLiteral("update barcodes_egais set answer_dt=current_timestamp,egaisbarcode=:p1,alccode_calc=:p2 "
                                  "where id = :p3"),
                   {{QStringLiteral("p1"), Variant(barcode)},
                    {QStringLiteral("p2"), Variant(EgaisAlcCodeFromBarcode(barcode))},
                    {QStringLiteral("p3"), Variant(id)}});
        }
    } catch (const std::exception& x) {
        Add(QStringLiteral("Ошибка при сохранении состава штрихкодов ") + a + QStringLiteral(": ") + MarkingMsg(x));
        return;
    }
    // Type 1 is the value that Ticket stores for an accepted result. It is set for both tickets,
    // so the request shows as accepted in both sets of columns.
    Answered(kBarcodes, E,
             QStringLiteral("update export_docs_egais set answer_ticket1_dt = :dt, answer_ticket1_type = 1, "
                            "answer_ticket1_text = :txt, answer_ticket2_type = 1 where id = :id"),
             QStringLiteral("Штрихкоды получены"));
}

}  // namespace

// Adds up the Position children of a waybill's Content. A missing quantity or price is handed to
// the conversion as empty text, so this function does not check the positions; Waybill does that
// before calling it. Without positions both the sum and the count are 0.
Currency EgaisPositionsSum(TJclSimpleXMLElem* Content, int* Count)
{
    // In ten-thousandths: each position adds its quantity times its price
    // rounded to four decimals, the result rounded, halves to even.
    double sum = 0;
    int n = 0;
    for (TJclSimpleXMLElem* pos = EgaisFindElem(Content, QStringLiteral("Position")); pos; pos = EgaisNextElem(pos)) {
        const double q = StrToFloatProtected(Text(pos, QStringLiteral("Quantity")), 0);
        const double price = StrToFloatProtected(Text(pos, QStringLiteral("Price")), 0);
        // 12 pieces at 150.25 give 12 × 1502500 = 18030000, which is 1803.00. Rounding after each
        // position keeps the running sum a whole number of ten-thousandths, so the cast at the end
        // cuts nothing off.
        sum = std::nearbyint(q * double(Currency::FromDouble(price).Raw()) + sum);
        ++n;
    }
    // The count is optional: the import needs just the sum, while the documents list shows both.
    if (Count)
        *Count = n;
    return Currency::FromRaw(int64_t(sum));
}

// Reads sixteen characters of the barcode, after skipping the first three, as a base 36 number and
// gives it as decimal text of nineteen digits. For example, fourteen zeros followed by "12" are 1
// × 36 + 2 = 38, which becomes seventeen zeros followed by "38".
QString EgaisAlcCodeFromBarcode(const QString& Barcode)
{
    // 36^16 does not fit in 64 bits: the code is worked out in 128.
    unsigned __int128 v = 0;
    // A shorter barcode simply yields fewer digits, and one of three characters or less yields
    // none, which gives nineteen zeros.
    for (const QChar c : Barcode.mid(3, 16)) {
        // Lower-case letters count the same as capitals. The digits run from 0 to 9 and on from A
        // = 10 to Z = 35; any other character raises with the piece that was being read.
        const ushort u = c.toUpper().unicode();
        int d;
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (u >= 'A' && u <= 'Z')
            d = u - 'A' + 10;
        else
            throw EConvertError(kQuote + Barcode.mid(3, 16) + QStringLiteral("\" не является числом в 36-ричной системе"));
        v = v * 36 + unsigned(d);
    }
    QString digits;
    // The digits are taken from the right by hand, as QString::number has no form for 128 bits.
    // The test stands at the end so that a value of zero still produces one digit.
    do {
        digits.prepend(QChar(u'0' + int(v % 10)));
        v /= 10;
    } while (v != 0);
    // Leading zeros are part of the code, so a short number is padded on the left.
    return digits.rightJustified(19, u'0', true);
}

// Runs one import and turns an exception that escapes the passes, such as one from reading the
// list, into a last line of the report. The object is created outside the try, so an error in its
// construction goes to the caller.
void ImportEgaisDocuments(TFbDatabase* DB, TMyDBIniFile* Ini, const QString& EgaisUrl, QString& Report)
{
    TImport run(DB, Ini, EgaisUrl);
    try {
        run.Run();
    } catch (const std::exception& x) {
        run.Lines << QStringLiteral("Фатальная ошибка: ") + MarkingMsg(x);
    }
    // Set after the try as well as after an exception, so the lines collected before a fatal error
    // are not lost.
    Report = run.Lines.join(QStringLiteral("\r\n"));
}
