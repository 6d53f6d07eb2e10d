/*
 * Builds the XML documents a shop sends to its EGAIS transport module, posts them and records what
 * was sent: the answer to a supplier's waybill, the write-off act and the outgoing waybill. Each
 * send runs in the same order: read and check the data, build the text, post it, judge the reply,
 * and then store the document and the reply in a zip archive in the database. The post cannot be
 * undone from here, so checks belong before it, and a database failure after it goes through
 * Unrecorded, which keeps both texts on disk. The answer reports its outcome through a flag and a
 * text, while the write-off act and the outgoing waybill raise exceptions. Both the answer and the
 * outgoing waybill read the supplier's original waybill back from the archive kept with the
 * imported document.
 */
#include "marking/EgaisOutgoing.h"
#include "core/OutsideText.h"

#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/DataSet.h"
#include "core/DateTime.h"
#include "core/Encoding.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/XmlChars.h"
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
#include <algorithm>
#include <functional>
#include "marking/MarkingHelpers.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// The archive also receives the shop's answers, under names such as WayBillAct_v4.xml. The
// underscore straight after "WayBill" in the first mask keeps those out, so LoadWaybill still
// finds the supplier's document after an answer was added. A new entry name in that archive must
// not fit either mask.
const QString kWaybillMask = QStringLiteral("WayBill_v*.xml;WayBill.xml");
const QString kNotSent =
    QStringLiteral("Не могу отправить данные в транспортный модуль. Проверьте функциональность модуля");
const QString kUnexpected = QStringLiteral("Неожиданный ответ от транспортного модуля: ");

// The shop's FSRAR id that a document names as its owner; refused before
// anything is sent when the setting is empty.
QString ShopFsrar(TMyDBIniFile* Ini)
{
    // A missing Ini counts as an empty setting, and a value of spaces alone is empty after
    // trimming, so both end in the exception below.
    const QString fsrar = Ini ? Ini->EgaisFSRAR_ID().trimmed() : QString();
    if (fsrar.isEmpty())
        throw Exception(QStringLiteral("Не задан идентификатор ФСРАР (настройка \"FSRAR на данной точке\" на странице "
                                       "\"Автоматизация: Маркировка: ЕГАИС\")"));
    return fsrar;
}

// Why a post did not reach the module, after the fixed text.
QString NotSent(const TEgaisTransport& T)
{
    return T.LastError().isEmpty() ? kNotSent : kNotSent + QStringLiteral("\r\n") + T.LastError();
}

// Escapes a raw value for use as element text. Elem does not escape, so a value from the database
// or from a waybill passes through here exactly once on its way in; a second pass would turn
// "&amp;" into "&amp;amp;".
QString X(const QString& V) { return EncodeXHTML(V); }
// Value is escaped already; a character XML 1.0 does not allow is dropped
// with a warning naming the element.
QString Elem(const QString& Name, const QString& Value)
{
    // Name goes into both tags as it stands, prefix included. Value may itself be markup or a
    // placeholder, which is why escaping is left to the caller.
    return u'<' + Name + u'>' + XmlCleanText(Value, Name) + QStringLiteral("</") + Name + u'>';
}
// A row's rational quantity (QUANTITY over QUANTITY_DNMR, none is 1).
double RowQuantity(const TLkRow& R)
{
    // The stored quantity is a fraction of two whole numbers: 3 over 4 gives 0.75. Both sides are
    // cast to double before the division, since whole-number division would give 0 here, and a
    // denominator of 0 is replaced by 1.
    const int64_t d = LkInt64(R[QStringLiteral("quantity_dnmr")]);
    return double(LkInt64(R[QStringLiteral("quantity")])) / double(d == 0 ? 1 : d);
}
QString IsoDate(TDateTime D) { return FormatDateTime(QStringLiteral("yyyy-mm-dd"), D); }

// Replaces the first occurrence of What (or every one).
void Put(QString& Doc, const QString& What, const QString& Raw, bool All)
{
    // The placeholder "<!--NAME-->" names the field of a warning.
    const QString Value = XmlCleanText(Raw, QStringView(What).mid(4, What.size() - 7));
    // The name cut out above drops the four characters "<!--" in front and the three of "-->"
    // behind: "<!--NOTE-->" has 11 characters, so mid(4, 4) gives "NOTE". A placeholder that the
    // template lacks changes nothing in either branch, which lets one list of Put calls serve two
    // templates.
    if (All) {
        Doc.replace(What, Value);
        return;
    }
    const int i = Doc.indexOf(What);
    if (i >= 0)
        Doc.replace(i, What.size(), Value);
}

// Creates the folder path when needed and overwrites a file of the same name. If the file cannot
// be opened the call does nothing and reports nothing, so logging never stops a send.
void WriteFile(const QString& Folder, const QString& Name, const QByteArray& Data)
{
    QDir().mkpath(Folder);
    QFile f(QDir(Folder).filePath(Name));
    if (f.open(QIODevice::WriteOnly))
        f.write(Data);
}

// A document the module accepted that the database did not take: the sent
// document and the reply are kept for repair and the message names the
// transport id.
QString Unrecorded(const QString& DocType, const QString& TransportId, const QByteArray& Sent, const QByteArray& Reply,
                   const QString& Error)
{
    const QString folder = QDir(GetAppDataFolder()).filePath(QStringLiteral("Logs/EgaisUnrecorded"));
    // Both files share one stem taken from a single reading of the clock, down to the millisecond,
    // so the sent document and its reply can be matched by name.
    const QString stem = DocType + u'_' + FormatDateTime(QStringLiteral("yyyy_mm_dd_hhnnsszzz"), Now());
    WriteFile(folder, stem + QStringLiteral(".xml"), Sent);
    WriteFile(folder, stem + QStringLiteral("_Result.xml"), Reply);
    // The text is returned rather than raised because the callers differ: the answer to a waybill
    // puts it into its result text and still reports success, the other two senders wrap it in an
    // exception.
    return QStringLiteral("Документ принят транспортным модулем (") + TransportId +
           QStringLiteral("), но не сохранен в базе: ") + Error + kCrLf +
           QStringLiteral("Отправленный документ и ответ модуля сохранены в папке ") + QDir::toNativeSeparators(folder);
}

// The log of a sent document when the shared setting asks for it.
void LogSent(TMyDBIniFile* Ini, const QString& Sub, const QByteArray& Data)
{
    // Called before the post, so the log also holds documents that the module then refuses or that
    // never reach it. Without settings nothing is logged.
    if (!Ini || !Ini->EgaisRTLLogs())
        return;
    WriteFile(QDir(GetAppDataFolder()).filePath(QStringLiteral("Logs/Egais") + Sub), Sub + FormatDateTime(QStringLiteral("yyyy_mm_dd_hhnnss"), Now()) + QStringLiteral(".xml"), Data);
}

// Posts a document and checks the reply as the write-off act and the
// outgoing waybill do: url and sign required. Gives the transport id.
QString PostStrict(const QString& Address, const QByteArray& Data, QByteArray& Reply)
{
    TEgaisTransport module{QString()};
    // A false result means that the post itself failed and there is no reply to judge, so the
    // message comes from the transport's last error.
    if (!module.PostDocument(Address, QStringLiteral("xml_file"), QStringLiteral("@QueryParameters.xml"), Data, Reply))
        throw Exception(QStringLiteral("Ошибка: ") + NotSent(module));
    const QString text = QString::fromUtf8(Reply);
    const TEgaisReply r = EgaisReplyDocument(Reply);
    // The order of these checks decides which message the user sees. A refusal, judged with the
    // status, reason and location of the response, comes ahead of the parser's complaint about an
    // unreadable body, then comes an error named inside a readable reply, and last a reply that
    // lacks url or sign.
    if (const QString refusal = EgaisRefusal(r, module.LastStatus(), module.LastReason(), Reply, module.LastLocation()); !refusal.isEmpty())
        throw Exception(refusal);
    if (!r.Root)
        throw Exception(r.Problem);
    if (r.HasError)
        throw Exception(EgaisModuleError(r.Error));
    if (!r.HasUrl || !r.HasSign)
        throw Exception(kUnexpected + OutsideTextForMessage(text));
    // The url of the reply serves as the transport id that the callers store with their record.
    return r.Url;
}

// Gives the opening tag of the root element, with one namespace declaration for each
// "prefix=schema" entry. The caller writes the closing tag itself.
QString DocumentsOpen(const QStringList& Prefixes)
{
    QString s = QStringLiteral("<ns:Documents Version=\"1.0\"");
    for (const QString& p : Prefixes) {
        // The entry is split at its first "=": "oref=ClientRef_v2" gives the prefix oref and the
        // schema ClientRef_v2. The entry "xsi=" has an empty schema, because that prefix takes the
        // fixed XML Schema instance namespace instead of one built by EgaisNamespace.
        const QString prefix = p.section(u'=', 0, 0), schema = p.section(u'=', 1);
        s += QStringLiteral(" xmlns:") + prefix + QStringLiteral("=\"") +
             (prefix == QLatin1String("xsi") ? QStringLiteral("http://www.w3.org/2001/XMLSchema-instance") : EgaisNamespace(schema)) + u'"';
    }
    return s + u'>';
}
// The encoding named here has to agree with the toUtf8 calls that turn the finished documents into
// bytes.
const QString kDecl = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// Placeholders that no escaped value can contain.
const QString pFsrar = QStringLiteral("<!--FSRAR_ID-->"), pRegId = QStringLiteral("<!--WBREGID-->"),
              pDate = QStringLiteral("<!--DATE-->"), pNumber = QStringLiteral("<!--NUMBER-->"),
              pVersion = QStringLiteral("<!--VERSION-->"), pWord = QStringLiteral("<!--ISACCEPT-->"),
              pContent = QStringLiteral("<!--CONTENT-->"), pComment = QStringLiteral("<!--NOTE-->");

// The placeholders go into Elem without X, since escaping would change their "<" and Put would no
// longer find them. The version stands in three places, the wa namespace and the opening and
// closing WayBillAct tags, so it has to be replaced everywhere and not just once.
QString ActTemplate()
{
    const QStringList lines{
        kDecl,
        DocumentsOpen({QStringLiteral("xsi="), QStringLiteral("ns=WB_DOC_SINGLE_01"), QStringLiteral("oref=ClientRef"),
                       QStringLiteral("pref=ProductRef"), QStringLiteral("wa=ActTTNSingle_v") + pVersion,
                       QStringLiteral("ce=CommonV3")}),
        QStringLiteral("<ns:Owner>"),
        Elem(QStringLiteral("ns:FSRAR_ID"), pFsrar),
        QStringLiteral("</ns:Owner>"),
        QStringLiteral("<ns:Document>"),
        QStringLiteral("<ns:WayBillAct_v") + pVersion + u'>',
        QStringLiteral("<wa:Header>"),
        Elem(QStringLiteral("wa:IsAccept"), pWord),
        Elem(QStringLiteral("wa:ACTNUMBER"), pNumber),
        Elem(QStringLiteral("wa:ActDate"), pDate),
        Elem(QStringLiteral("wa:WBRegId"), pRegId),
        Elem(QStringLiteral("wa:Note"), pComment),
        QStringLiteral("</wa:Header>"),
        QStringLiteral("<wa:Content>"),
        pContent + QStringLiteral("</wa:Content>"),
        QStringLiteral("</ns:WayBillAct_v") + pVersion + u'>',
        QStringLiteral("</ns:Document>"),
        QStringLiteral("</ns:Documents>"),
    };
    return lines.join(kCrLf) + kCrLf;
}

// The request to repeal has no version, no word of acceptance, no note and no positions. The
// shop's id stands twice, as owner and as ClientId, so it needs the replacement of every
// occurrence.
QString RepealTemplate()
{
    const QStringList lines{
        kDecl,
        DocumentsOpen({QStringLiteral("xsi="), QStringLiteral("ns=WB_DOC_SINGLE_01"), QStringLiteral("qp=RequestRepealWB")}),
        QStringLiteral("<ns:Owner>"),
        Elem(QStringLiteral("ns:FSRAR_ID"), pFsrar),
        QStringLiteral("</ns:Owner>"),
        QStringLiteral("<ns:Document>"),
        QStringLiteral("<ns:RequestRepealWB>"),
        Elem(QStringLiteral("qp:ClientId"), pFsrar),
        Elem(QStringLiteral("qp:RequestNumber"), pNumber),
        Elem(QStringLiteral("qp:RequestDate"), pDate),
        Elem(QStringLiteral("qp:WBRegId"), pRegId),
        QStringLiteral("</ns:RequestRepealWB>"),
        QStringLiteral("</ns:Document>"),
        QStringLiteral("</ns:Documents>"),
    };
    return lines.join(kCrLf) + kCrLf;
}

// The version of a stored supplier's waybill: "4", "3", "2" or "".
QString WaybillVersion(TJclSimpleXMLElem* Root)
{
    // The newest version is tried first and the first one present wins. An empty result means that
    // none of the three versioned elements was found under Document.
    for (const char* v : {"4", "3", "2"})
        if (EgaisFindPath(Root, QStringLiteral("Document;WayBill_v") + QLatin1String(v)))
            return QString::fromLatin1(v);
    return QString();
}

// Fills the Xml object that the caller passes in. The outgoing waybill reuses one object for
// several imports, so elements found in it must be looked up again after each load.
void LoadWaybill(TFbDatabase* DB, TMetaCache& Meta, int64_t ImportID, TJclSimpleXML& Xml)
{
    LoadXMLFromPackData(DB, Meta, QStringLiteral("import_invoices"), ImportID, Xml, kWaybillMask, QStringLiteral("packdata"));
}

}  // namespace

// Lies outside the unnamed namespace, so it can be used beyond this code. The schema is appended
// unchanged, which lets ActTemplate pass a name that still contains the version placeholder.
QString EgaisNamespace(const QString& Schema) { return QStringLiteral("http://fsrar.ru/WEGAIS/") + Schema; }

// ------------------------------------------------------- answer to a waybill

bool ExportEGAISInvoiceConfirm(TFbDatabase* DB, const QString& EgaisUrl, int AnswerType, const QString& Comment,
                               QString& ResultString, int64_t ID)
{
    // The return value tells whether the module took the document, and ResultString holds the text
    // for the user in both cases. Only the stages after the post have handlers here; an exception
    // raised while reading the database or loading the waybill passes to the caller.
    ResultString.clear();
    const TLkParams id{{QStringLiteral("id"), Variant(ID)}};
    const auto head = LkRows(DB, nullptr,
                             QStringLiteral("select id, id_consignee_extern, egais_wbregid, number_doc from import_invoices where id = :id"), id);
    if (head.empty()) {
        ResultString = QStringLiteral("Не найден документ с ID = ") + QString::number(ID);
        return false;
    }
    // The owner of the answer is the consignee id stored with the imported waybill, not the
    // setting that ShopFsrar reads for the other two documents.
    const QString fsrar = LkStr(head[0][QStringLiteral("id_consignee_extern")]);
    const QString regId = LkStr(head[0][QStringLiteral("egais_wbregid")]);
    const QString number = LkStr(head[0][QStringLiteral("number_doc")]);
    const bool repeal = AnswerType == 4;
    TMetaCache meta(DB);
    TJclSimpleXML waybill;
    LoadWaybill(DB, meta, ID, waybill);
    // The act goes out in the same version as the supplier's waybill: a WayBill_v4 is answered
    // with WayBillAct_v4, both in the XML and in the address of the post.
    const QString version = WaybillVersion(waybill.Root());
    QString word;
    // 1 accepts, 2 rejects and 4 asks for a repeal, which has no word because its template has no
    // place for one. Any other number is sent as an acceptance with differences, so a new kind of
    // answer needs its own case here and in the test for positions below.
    switch (AnswerType) {
    case 1: word = QStringLiteral("Accepted"); break;
    case 2: word = QStringLiteral("Rejected"); break;
    case 4: break;
    default: word = QStringLiteral("Differences"); break;
    }
    // The positions with what was really received and the refused marks.
    QString content;
    // Full acceptance and full rejection go out with empty content, and the positions are listed
    // just for an answer with differences.
    if (!repeal && AnswerType != 1 && AnswerType != 2) {
        const auto rows = LkRows(DB, nullptr,
                                 QStringLiteral("select id, egais_informbregid, quantity, quantity_refused from import_invoices_rows "
                                                "where id_import_invoices = :id order by id"),
                                 id);
        int n = 0;
        for (const TLkRow& r : rows) {
            // What was received is the waybill quantity less the refused part: 10 with 3 refused
            // gives 7. A refused part larger than the quantity, such as 5 of 2, gives 0 and not a
            // negative number.
            const double real = std::max(LkDouble(r[QStringLiteral("quantity")]) - LkDouble(r[QStringLiteral("quantity_refused")]), 0.0);
            // Identity is a running number from 1 in the order of the row ids, not the database
            // id. The supplier's row is identified to the module by InformBRegId.
            content += QStringLiteral("<wa:Position>") + kCrLf + Elem(QStringLiteral("wa:Identity"), QString::number(++n)) + kCrLf +
                       Elem(QStringLiteral("wa:InformBRegId"), X(LkStr(r[QStringLiteral("egais_informbregid")]))) + kCrLf +
                       Elem(QStringLiteral("wa:RealQuantity"), znFloatToStr(real)) + kCrLf;
            // Just the marks flagged as refused are listed, so the marks that were received do not
            // appear in the act. Without refused marks the MarkInfo element is left out
            // altogether.
            const auto marks = LkRows(DB, nullptr,
                                      QStringLiteral("select barcode from import_invoices_marks where id_import_invoices_rows = :id "
                                                     "and isrefused = 1 order by id"),
                                      {{QStringLiteral("id"), r[QStringLiteral("id")]}});
            if (!marks.empty()) {
                content += QStringLiteral("<wa:MarkInfo>");
                for (const TLkRow& m : marks)
                    content += kCrLf + Elem(QStringLiteral("ce:amc"), X(LkStr(m[QStringLiteral("barcode")])));
                content += kCrLf + QStringLiteral("</wa:MarkInfo>");
            }
            content += QStringLiteral("</wa:Position>") + kCrLf;
        }
    }
    // The clock is read once, so that the date and the time of a repeal request belong to the same
    // moment even when the call runs across midnight.
    const TDateTime now = Now();
    QString doc = repeal ? RepealTemplate() : ActTemplate();
    // Values are escaped before they are put in, so none can bring in a "<" and be mistaken for a
    // placeholder by a later Put. Content is the exception: it is finished markup whose values
    // were escaped while it was built, and escaping it again would destroy its tags.
    Put(doc, pFsrar, X(fsrar), true);
    Put(doc, pRegId, X(regId), true);
    // The repeal request takes date and time joined by "T", the act takes the date alone.
    Put(doc, pDate, repeal ? IsoDate(now) + u'T' + FormatDateTime(QStringLiteral("hh:nn:ss"), now) : IsoDate(now), false);
    Put(doc, pNumber, X(number), false);
    Put(doc, pVersion, version, true);
    Put(doc, pWord, X(word), false);
    Put(doc, pContent, content, false);
    Put(doc, pComment, X(Comment), false);
    const QString docType = repeal ? QStringLiteral("RequestRepealWB") : QStringLiteral("WayBillAct_v") + version;
    const QByteArray data = doc.toUtf8();
    QByteArray reply;
    TEgaisTransport module{QString()};
    // Nothing has been stored up to here, so an answer that did not reach the module leaves the
    // imported document as it was and can be sent again.
    if (!module.PostDocument(EgaisUrl + QStringLiteral("/opt/in/") + docType, QStringLiteral("xml_file"),
                             QStringLiteral("@TTNAct1.xml"), data, reply)) {
        ResultString = NotSent(module);
        return false;
    }
    bool result = false;
    QString transportId;
    try {
        const QString text = QString::fromUtf8(reply);
        const TEgaisReply r = EgaisReplyDocument(reply);
        // The same order of checks as in PostStrict, with two differences: a failure becomes a
        // text and a false result instead of an exception, and a reply without a sign is accepted
        // as long as it has a url.
        if (const QString refusal = EgaisRefusal(r, module.LastStatus(), module.LastReason(), reply, module.LastLocation()); !refusal.isEmpty()) {
            ResultString = refusal;
            return false;
        }
        if (!r.Root) {
            ResultString = r.Problem;
            return false;
        }
        if (r.HasError) {
            ResultString = EgaisModuleError(r.Error);
            return false;
        }
        if (!r.HasUrl) {
            ResultString = kUnexpected + OutsideTextForMessage(text);
            return false;
        }
        transportId = r.Url;
    } catch (const std::exception& e) {
        ResultString = QStringLiteral("Ошибка при выполнении: ") + MarkingMsg(e);
        return false;
    }
    // From here on the module has the document. The result stays true even if the database fails
    // below, because a false would tell the caller that the answer had not been sent; the failure
    // shows in the text alone.
    ResultString = QStringLiteral("Подтверждение отправлено");
    result = true;
    try {
        TFbTransaction tr(nullptr, DB);
        tr.SetParams(true, false, true);
        tr.StartTransaction();
        // The archive is read again inside the transaction that writes it back, so the new entries
        // are added to its present content and not to a copy from before the post.
        const auto row = LkRows(DB, &tr, QStringLiteral("select id,packdata from import_invoices where id = :id"), id);
        if (!row.empty()) {
            // A document without stored data starts from an empty archive; otherwise the two new
            // entries join what is there, the supplier's waybill included.
            QByteArray pack = row[0][QStringLiteral("packdata")].IsEmptyOrNull() ? QByteArray() : row[0][QStringLiteral("packdata")].ToBytes();
            ZipAddStream(QString(), &pack, data, docType + QStringLiteral(".xml"));
            ZipAddStream(QString(), &pack, reply, docType + QStringLiteral("_Result.xml"));
            // The comment is stored for a repeal too, although the request itself does not carry
            // it. The transport id kept here is the url from the reply.
            LkExec(DB, &tr,
                   QStringLiteral("update import_invoices set answer_type = :answer_type,answer_dt = :answer_dt, "
                                  "answer_comment=:answer_comment,egais_answer_transportid=:egais_answer_transportid,"
                                  "packdata=:packdata  where id = :ID"),
                   {{QStringLiteral("answer_type"), Variant(QString::number(AnswerType))},
                    {QStringLiteral("answer_dt"), Variant::FromDateTime(Now())},
                    {QStringLiteral("answer_comment"), Variant(Comment)},
                    {QStringLiteral("egais_answer_transportid"), Variant(transportId)},
                    {QStringLiteral("packdata"), Variant::FromBytes(pack)},
                    {QStringLiteral("ID"), Variant(ID)}});
        }
        tr.Commit();
    } catch (const std::exception& e) {
        ResultString = Unrecorded(docType, transportId, data, reply, MarkingMsg(e));
    }
    return result;
}

// ------------------------------------------------------------ write-off act

int64_t SendEgaisActWriteOff(TFbDatabase* DB, TMyDBIniFile* Ini, const QString& EgaisUrl, TDataSet* Rows,
                             const QString& TypeWriteOff, const QString& Note, TDateTime ActDate,
                             const QString& ActNumber, int64_t IDOutInvoice)
{
    // The table, its rows and the shop's id are checked before an identity is drawn, so a call
    // that cannot succeed does not use up a number.
    if (!Rows)
        throw Exception(QStringLiteral("Не указана таблица"));
    if (!Rows->Active() || Rows->IsEmpty())
        throw Exception(QStringLiteral("Таблица не открыта или пуста"));
    const QString fsrar = ShopFsrar(Ini);
    // The identity as every identifier: the generator times the number of
    // shops plus this shop's number.
    int64_t act = 0;
    {
        TFbTransaction tr(nullptr, DB);
        tr.SetParams(true, false, true);
        tr.StartTransaction();
        // With a generator value of 7, 3 shops and shop number 2 the identity is 7 * 3 + 2 = 23.
        // Multiplying by the number of shops leaves room between two generator values for each
        // shop's own number, so shops numbered within that count do not collide. An unset count is
        // taken as 1 and an unset shop number as 0.
        act = LkInt64(LkValue(DB, &tr,
                              QStringLiteral("select (next value for gen_export_docs_egais_id) * (select first 1 coalesce(cnt_storages, 1) "
                                             "from db_vars) + (select first 1 coalesce(stid, 0) from db_vars) from rdb$database")));
        // Committed on its own before the post, because the identity is part of the document and
        // later the key of its record. No transaction is then held open while the module is being
        // waited for.
        tr.Commit();
    }
    TField* quantity = Rows->FieldByName(QStringLiteral("QUANTITY"));
    TField* code = Rows->FieldByName(QStringLiteral("CODE"));
    TField* bregid = Rows->FieldByName(QStringLiteral("BREGID"));
    // SUMMARY is optional, so it is looked up with FindField and its pointer is tested in the
    // loop. The other three columns are used without such a test and have to be present in the
    // table.
    TField* summary = Rows->FindField(QStringLiteral("SUMMARY"));
    // Holds one row between building the document and storing it. The table is walked once, before
    // the post, and the inserts after it work from these copies. CODE is kept for the database
    // alone, as the act does not contain it.
    struct TRow {
        Variant Quantity;
        QString Code, BRegId;
    };
    std::vector<TRow> rows;
    QString content;
    int n = 0;
    // Moves the caller's own cursor and leaves it behind the last row. The numbering of the
    // positions follows the present order of the table.
    for (Rows->First(); !Rows->Eof(); Rows->Next()) {
        // A null quantity gives an empty element in the act. A quantity of zero is written to the
        // act as a number, but is stored as null in the row record below.
        const QString q = quantity->IsNull() ? QString() : znFloatToStr(quantity->AsFloat());
        content += QStringLiteral("<awr:Position>") + Elem(QStringLiteral("awr:Identity"), QString::number(++n)) +
                   Elem(QStringLiteral("awr:Quantity"), q);
        // The sale sum is sent only when it is above zero, with two decimals and a point whatever
        // the system locale: 12.5 becomes "12.50".
        if (summary && !summary->IsNull() && summary->AsCurrency() > Currency())
            content += Elem(QStringLiteral("awr:SumSale"), QString::number(summary->AsCurrency().ToDouble(), 'f', 2));
        content += QStringLiteral("<awr:InformF1F2><awr:InformF2>") + Elem(QStringLiteral("pref:F2RegId"), X(bregid->AsString())) +
                   QStringLiteral("</awr:InformF2></awr:InformF1F2></awr:Position>");
        rows.push_back({quantity->IsNull() || quantity->AsFloat() == 0 ? Variant::Null() : Variant(quantity->AsFloat()),
                        code->AsString(), bregid->AsString()});
    }
    // Without a number from the caller the identity also serves as the number of the act.
    const QString number = ActNumber.isEmpty() ? QString::number(act) : ActNumber;
    // An ActDate of 0 stands for "no date given" and is replaced by today's date. The positions go
    // into Elem as finished markup, so content must not pass through X.
    const QString doc =
        kDecl +
        DocumentsOpen({QStringLiteral("xsi="), QStringLiteral("ns=WB_DOC_SINGLE_01"), QStringLiteral("pref=ProductRef_v2"),
                       QStringLiteral("awr=ActWriteOff_v2"), QStringLiteral("ce=CommonEnum")}) +
        QStringLiteral("<ns:Owner>") + Elem(QStringLiteral("ns:FSRAR_ID"), X(fsrar)) + QStringLiteral("</ns:Owner><ns:Document><ns:ActWriteOff_v3>") +
        Elem(QStringLiteral("awr:Identity"), QString::number(act)) + QStringLiteral("<awr:Header>") +
        Elem(QStringLiteral("awr:ActNumber"), X(number)) + Elem(QStringLiteral("awr:ActDate"), IsoDate(ActDate == 0 ? Date() : ActDate)) +
        Elem(QStringLiteral("awr:TypeWriteOff"), X(TypeWriteOff)) + Elem(QStringLiteral("awr:Note"), X(Note)) +
        QStringLiteral("</awr:Header>") + Elem(QStringLiteral("awr:Content"), content) +
        QStringLiteral("</ns:ActWriteOff_v3></ns:Document></ns:Documents>");
    const QByteArray data = doc.toUtf8();
    LogSent(Ini, QStringLiteral("WriteOff"), data);
    QByteArray reply;
    // Raises when the post fails or the reply is refused or incomplete. At that point no record of
    // the act has been written, so the call can simply be repeated and will draw a new identity.
    const QString transportId = PostStrict(EgaisUrl + QStringLiteral("/opt/in/ActWriteOff_v3"), data, reply);
    // The module already has the act here. A database error is therefore turned into an exception
    // that names the transport id and the folder with both texts, so that the act is not sent a
    // second time as if it had failed.
    try {
        QByteArray pack;
        ZipAddStream(QString(), &pack, data, QStringLiteral("ActWriteOff.xml"));
        ZipAddStream(QString(), &pack, reply, QStringLiteral("ActWriteOffAnswer.xml"));
        TFbTransaction tr(nullptr, DB);
        tr.SetParams(true, false, true);
        tr.StartTransaction();
        // The identity drawn before the post becomes the primary id, so the record and the
        // awr:Identity in the sent act agree. The header and its rows share one transaction and
        // are committed together.
        LkExec(DB, &tr,
               QStringLiteral("insert into export_docs_egais (id,doc_type,date_doc,time_doc,number_doc,transportid,id_out_invoices,"
                              "packdata) values (:id,:doc_type,current_date,current_time,:number_doc,:transportid,"
                              ":id_out_invoices,:packdata)"),
               {{QStringLiteral("id"), Variant(act)},
                {QStringLiteral("doc_type"), Variant(TypeWriteOff)},
                {QStringLiteral("number_doc"), Variant(QString::number(act))},
                {QStringLiteral("transportid"), Variant(transportId)},
                {QStringLiteral("id_out_invoices"), LkIdOrNull(IDOutInvoice)},
                {QStringLiteral("packdata"), Variant::FromBytes(pack)}});
        for (const TRow& r : rows)
            LkExec(DB, &tr,
                   QStringLiteral("insert into export_docs_egais_rows (id_export_docs_egais,quantity,code,bregid) values "
                                  "(:id,:quantity,:code,:bregid)"),
                   {{QStringLiteral("id"), Variant(act)},
                    {QStringLiteral("quantity"), r.Quantity},
                    {QStringLiteral("code"), r.Code.isEmpty() ? Variant::Null() : Variant(r.Code)},
                    {QStringLiteral("bregid"), r.BRegId.isEmpty() ? Variant::Null() : Variant(r.BRegId)}});
        tr.Commit();
    } catch (const std::exception& e) {
        throw Exception(Unrecorded(QStringLiteral("ActWriteOff"), transportId, data, reply, MarkingMsg(e)));
    }
    return act;
}

// Prepares the table that SendEgaisActWriteOff expects, with the same column names. An invoice
// without rows gives an empty table, which that method refuses. The caller owns the result.
std::unique_ptr<TClientDataSet> EgaisWriteOffRowsOfInvoice(TFbDatabase* DB, int64_t IDOutInvoice)
{
    auto cds = std::make_unique<TClientDataSet>();
    cds->FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
    cds->FieldDefs.Add(QStringLiteral("QUANTITY"), ftFloat);
    cds->FieldDefs.Add(QStringLiteral("CODE"), ftString, 30);
    cds->FieldDefs.Add(QStringLiteral("BREGID"), ftString, 30);
    cds->FieldDefs.Add(QStringLiteral("SUMMARY"), ftCurrency);
    cds->CreateDataSet();
    // Each sold row is followed back to its receipt row and from there to the supplier's imported
    // row, which holds the code and the registration id. The joins are left joins, so a sold row
    // without such an origin still appears instead of silently dropping out of the act.
    const auto rows = LkRows(DB, nullptr,
                             QStringLiteral("select r.id, r.quantity, r.quantity_dnmr, r.summary_price, i.code, i.egais_informbregid "
                                            "from out_invoices_rows r left join in_invoices_rows n on n.id = r.id_in_invoices_rows "
                                            "left join import_invoices_rows i on i.id = n.id_import_invoices_rows "
                                            "where r.id_out_invoices = :id order by r.id"),
                             {{QStringLiteral("id"), Variant(IDOutInvoice)}});
    for (const TLkRow& r : rows) {
        cds->Append();
        cds->FieldByName(QStringLiteral("ID"))->SetAsLargeInt(LkInt64(r[QStringLiteral("id")]));
        cds->FieldByName(QStringLiteral("QUANTITY"))->SetAsFloat(RowQuantity(r));
        cds->FieldByName(QStringLiteral("CODE"))->SetAsString(LkStr(r[QStringLiteral("code")]));
        // BREGID is filled from egais_informbregid, the id that the act sends as F2RegId, and not
        // from the similarly named egais_bregid, which the outgoing waybill uses to find a
        // position in the supplier's XML.
        cds->FieldByName(QStringLiteral("BREGID"))->SetAsString(LkStr(r[QStringLiteral("egais_informbregid")]));
        cds->FieldByName(QStringLiteral("SUMMARY"))->SetAsCurrency(Currency::FromDouble(LkDouble(r[QStringLiteral("summary_price")])));
        cds->Post();
    }
    return cds;
}

void SendEgaisActFixBarcode(int64_t IDInInvoice)
{
    Q_UNUSED(IDInInvoice);
    throw Exception(QStringLiteral("Отправка акта фиксации штрихкодов (форма 3.8) не реализована"));
}

// --------------------------------------------------------- outgoing waybill

namespace {

// FirstOf tries these paths from left to right, so the newest version stands first. The last entry
// is also the one named in the error when none is found.
const char* const kConsigneePaths[] = {"Document;WayBill_v4;Header;Consignee", "Document;WayBill_v3;Header;Consignee",
                                       "Document;WayBill_v2;Header;Consignee"};
const char* const kShipperPaths[] = {"Document;WayBill_v4;Header;Shipper", "Document;WayBill_v3;Header;Shipper",
                                     "Document;WayBill_v2;Header;Shipper", "Document;WayBill;Header;Shipper"};
const char* const kContentPaths[] = {"Document;WayBill_v4;Content", "Document;WayBill_v3;Content", "Document;WayBill_v2;Content"};

// Marked as not returning so that FirstOf and the lambda in ReadParty may end in this call without
// a return value of their own.
[[noreturn]] void NotInWaybill(const QString& Path)
{
    throw Exception(QStringLiteral("Не могу найти элемент ") + Path + QStringLiteral(" в накладной поставщика"));
}

// The first of the paths found; raises naming the last one.
template <size_t N>
TJclSimpleXMLElem* FirstOf(TJclSimpleXMLElem* Root, const char* const (&Paths)[N], QString* Found = nullptr)
{
    // The size N is deduced from the array, so a path can be added to a list without any change
    // here. Found is set only on success and serves the messages of later checks.
    for (const char* p : Paths)
        if (TJclSimpleXMLElem* e = EgaisFindPath(Root, QString::fromLatin1(p))) {
            if (Found)
                *Found = QString::fromLatin1(p);
            return e;
        }
    NotInWaybill(QString::fromLatin1(Paths[N - 1]));
}

// An organisation block as the reference of clients writes it, from the
// party's kind element of a supplier's waybill.
struct TParty {
    // Kind is the local name of the element inside the party and becomes the name of the oref
    // element in PartyBlock. The registration id, INN and KPP are not held here because they come
    // from columns of the imported document. The values are copies, so they stay usable when
    // another waybill is loaded into the same XML object.
    QString Kind, FullName, ShortName, Country, Region, Description;
};
TParty ReadParty(TJclSimpleXMLElem* Party, const QString& Path)
{
    if (Party->ItemCount() == 0)
        NotInWaybill(Path);
    // The first child is taken as the kind element whatever its name, since that name is itself
    // part of the data.
    TJclSimpleXMLElem* kind = Party->Item(0);
    TParty p;
    p.Kind = EgaisLocalName(kind->Name);
    // The five fields below are required and a missing one stops the send, but an element that is
    // present and empty passes as an empty value.
    const auto value = [&](const char* Sub) {
        TJclSimpleXMLElem* e = EgaisFindPath(kind, QString::fromLatin1(Sub));
        if (!e)
            NotInWaybill(Path + p.Kind + QString::fromLatin1(Sub));
        return e->Value;
    };
    p.FullName = value("FullName");
    p.ShortName = value("ShortName");
    p.Country = value("Address;Country");
    p.Region = value("Address;RegionCode");
    p.Description = value("Address;description");
    return p;
}

// Takes raw values and escapes them itself, so callers must not use X first. Element is the full
// name with its prefix. The block ends without a line break because the caller joins its lines
// with one.
QString PartyBlock(const QString& Element, const TParty& P, const QString& RegId, const QString& Inn, const QString& Kpp)
{
    const QString k = QStringLiteral("oref:") + P.Kind;
    return u'<' + Element + u'>' + kCrLf + u'<' + k + u'>' + kCrLf + Elem(QStringLiteral("oref:ClientRegId"), X(RegId)) + kCrLf +
           Elem(QStringLiteral("oref:INN"), X(Inn)) + kCrLf + Elem(QStringLiteral("oref:KPP"), X(Kpp)) + kCrLf +
           Elem(QStringLiteral("oref:FullName"), X(P.FullName)) + kCrLf + Elem(QStringLiteral("oref:ShortName"), X(P.ShortName)) + kCrLf +
           QStringLiteral("<oref:address>") + kCrLf + Elem(QStringLiteral("oref:Country"), X(P.Country)) + kCrLf +
           Elem(QStringLiteral("oref:RegionCode"), X(P.Region)) + kCrLf + Elem(QStringLiteral("oref:description"), X(P.Description)) +
           kCrLf + QStringLiteral("</oref:address>") + kCrLf + QStringLiteral("</") + k + u'>' + kCrLf + QStringLiteral("</") + Element +
           u'>';
}

}  // namespace

int64_t SendEgaisWayBillOut(TFbDatabase* DB, TMyDBIniFile* Ini, const QString& EgaisUrl, bool IsReturn,
                            int64_t IDOutInvoice)
{
    // Returns the id of the stored record. The checks and lookups up to the post raise on the
    // first problem, and since nothing has been sent by then, the invoice can be corrected and
    // sent again.
    if (IDOutInvoice == 0)
        throw Exception(QStringLiteral("Не указан ID накладной"));
    const QString fsrar = ShopFsrar(Ini);
    const TLkParams idp{{QStringLiteral("id"), Variant(IDOutInvoice)}};
    const auto head = LkRows(DB, nullptr,
                             QStringLiteral("select ID,number_doc,date_doc,date_shipping,id_storage,id_orgs from out_invoices where id = :id"),
                             idp);
    if (head.empty())
        throw Exception(QStringLiteral("Не найдена накладная с ID=") + QString::number(IDOutInvoice));
    // The order by ID matters twice: the first row decides whose waybill supplies the header and
    // the parties, and the place of a row gives its position number.
    const auto rows = LkRows(DB, nullptr, QStringLiteral("select * from out_invoices_rows where id_out_invoices = :id order by ID"), idp);
    if (rows.empty())
        throw Exception(QStringLiteral("Накладная пуста, передача невозможна"));
    TMetaCache meta(DB);
    // Looks up records by one id and may give an empty list, so each use has to test for that
    // before it reads the first element.
    const auto one = [&](const QString& Sql, const Variant& Id) {
        return LkRows(DB, nullptr, Sql, {{QStringLiteral("id"), Id}});
    };
    const QString inRowSql = QStringLiteral("select id_import_invoices_rows from in_invoices_rows where id = :id");
    const QString importRowSql = QStringLiteral(
        "select id_import_invoices, egais_bregid, egais_informbregid, product_type, code, capacity, alcvolume, vcode from "
        "import_invoices_rows where id = :id");
    const QString importSql = QStringLiteral(
        "select id, inn_consignee, kpp_consignee, id_consignee_extern, inn_org, kpp_org, id_org_extern from import_invoices "
        "where id = :id");

    // The header and the parties: the supplier's waybill behind the first row.
    const int64_t firstIn = LkInt64(rows[0][QStringLiteral("id_in_invoices_rows")]);
    if (firstIn == 0)
        throw Exception(QStringLiteral("Не найдена приходная накладная в первой записи расходной накладной"));
    const auto firstInRow = one(inRowSql, Variant(firstIn));
    const int64_t firstImportRow = firstInRow.empty() ? 0 : LkInt64(firstInRow[0][QStringLiteral("id_import_invoices_rows")]);
    if (firstImportRow == 0)
        throw Exception(QStringLiteral("Не найдена ссылка на  импортируемую накладную к приходу в первой строке расхода"));
    const auto firstImp = one(importRowSql, Variant(firstImportRow));
    const int64_t firstImport = firstImp.empty() ? 0 : LkInt64(firstImp[0][QStringLiteral("id_import_invoices")]);
    const auto imported = one(importSql, Variant(firstImport));
    if (imported.empty())
        throw Exception(QStringLiteral("Не найдена импортируемая накладная по строке расхода (ID строки расхода: ") +
                        LkStr(rows[0][QStringLiteral("id")]) + u')');
    TJclSimpleXML waybill;
    LoadWaybill(DB, meta, firstImport, waybill);
    QString shopPath, supplierPath;
    // The roles are turned round: the shop was the consignee of the supplier's waybill and is now
    // the shipper, and the supplier who shipped then becomes the consignee.
    TJclSimpleXMLElem* shopElem = FirstOf(waybill.Root(), kConsigneePaths, &shopPath);
    const TParty shop = ReadParty(shopElem, shopPath);
    TJclSimpleXMLElem* supplierElem = FirstOf(waybill.Root(), kShipperPaths, &supplierPath);
    const TParty supplier = ReadParty(supplierElem, supplierPath);
    const TLkRow& im = imported[0];

    // The positions, every row checked before anything is posted.
    QString positions;
    // Remembers which waybill the XML object holds, so rows from the same import do not load it
    // again. Rows from imports 5, 5 and 8 need one load before the loop and one at the third row,
    // while 5, 8 and 5 need two in the loop, since just the latest is kept.
    int64_t loaded = firstImport;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TLkRow& row = rows[i];
        const QString rowId = LkStr(row[QStringLiteral("id")]);
        const QString tail = QStringLiteral(" (ID строки расхода: ") + rowId + u')';
        const int64_t inRow = LkInt64(row[QStringLiteral("id_in_invoices_rows")]);
        if (inRow == 0)
            throw Exception(QStringLiteral("Не найдена приходная накладная в расходной накладной") + tail);
        // The links are checked again for each row, the first included, because the checks above
        // covered the first row alone. Here the messages carry the id of the sold row.
        const auto in = one(inRowSql, Variant(inRow));
        const int64_t impRowId = in.empty() ? 0 : LkInt64(in[0][QStringLiteral("id_import_invoices_rows")]);
        if (impRowId == 0)
            throw Exception(QStringLiteral("Не найдена ссылка на  импортируемую накладную к приходу в строке расхода") + tail);
        const auto impRow = one(importRowSql, Variant(impRowId));
        if (impRow.empty())
            throw Exception(QStringLiteral("Не найдена строка импортируемой накладной к приходу в строке расхода") + tail);
        const TLkRow& ir = impRow[0];
        const int64_t importId = LkInt64(ir[QStringLiteral("id_import_invoices")]);
        if (one(importSql, Variant(importId)).empty())
            throw Exception(QStringLiteral("Не найдена импортируемая накладная по строке расхода") + tail);
        if (importId != loaded) {
            LoadWaybill(DB, meta, importId, waybill);
            loaded = importId;
        }
        QString contentPath;
        // Searched anew for each row, because the object may have been loaded with another waybill
        // just above.
        TJclSimpleXMLElem* content = FirstOf(waybill.Root(), kContentPaths, &contentPath);
        const QString bregid = LkStr(ir[QStringLiteral("egais_bregid")]);
        TJclSimpleXMLElem* pos = nullptr;
        // The search ends at the first position whose F2RegID equals egais_bregid. A position
        // without that element stops the send if it comes before the match; those behind the match
        // are not looked at.
        for (int c = 0; c < content->ItemCount() && !pos; ++c) {
            TJclSimpleXMLElem* f2 = EgaisFindPath(content->Item(c), QStringLiteral("InformF2;F2RegID"));
            if (!f2)
                throw Exception(QStringLiteral("Не могу найти элемент InformF2;F2RegID внутри набора ") + contentPath +
                                QStringLiteral(" в накладной поставщика"));
            if (f2->Value == bregid)
                pos = content->Item(c);
        }
        if (!pos)
            throw Exception(QStringLiteral("Не найден товар с регистрационной информаций EGAIS_BREGID = ") + bregid +
                            QStringLiteral(" в накладной поставщика"));
        const QString n = QString::number(i + 1);
        // Finds a required element below Parent or raises with its path and the position number.
        // Where is a piece of Russian text that completes the message.
        const auto need = [&](TJclSimpleXMLElem* Parent, const QString& Path, const QString& Where) {
            TJclSimpleXMLElem* e = EgaisFindPath(Parent, Path);
            if (!e)
                throw Exception(QStringLiteral("Не найден элемент ") + Path + QStringLiteral(" в позиции ") + n + Where);
            return e;
        };
        const QString ofWaybill = QStringLiteral(" накладной"), ofProducer = QStringLiteral(" производителя накладной");
        const QString fullName = need(pos, QStringLiteral("Product;FullName"), ofWaybill)->Value;
        const QString shortName = need(pos, QStringLiteral("Product;ShortName"), ofWaybill)->Value;
        const QString unitType = need(pos, QStringLiteral("Product;UnitType"), ofWaybill)->Value;
        TJclSimpleXMLElem* producer = need(pos, QStringLiteral("Product;Producer"), ofWaybill);
        if (producer->ItemCount() == 0)
            throw Exception(QStringLiteral("Не найден подэлемент в элементе Product;Producer в позиции ") + n + ofWaybill);
        TJclSimpleXMLElem* pk = producer->Item(0);
        QStringList pv;
        // The order of this list fixes the indexes used below: 0 is the registration id, 1 and 2
        // the names, 3 INN, 4 KPP, 5 the country, 6 the region code and 7 the address text. The
        // output writes them in another order, INN and KPP before the names, so a change here must
        // be followed there.
        for (const char* f : {"ClientRegID", "FullName", "ShortName", "INN", "KPP", "address;Country", "address;RegionCode",
                              "address;Description"})
            pv << need(pk, QString::fromLatin1(f), ofProducer)->Value;
        const QString faRegId = need(pos, QStringLiteral("FARegID"), ofProducer)->Value;
        const QString pkind = QStringLiteral("oref:") + EgaisLocalName(pk->Name);
        const double quantity = RowQuantity(row);
        // The position draws on three sources: type, code, capacity, strength and product code
        // come from the imported row, names, unit type, producer and FARegId from the supplier's
        // XML, and quantity and price from the sold row. The F2RegId sent is egais_informbregid,
        // not the egais_bregid that was used for the search.
        QString p = QStringLiteral("<wb:Position>") + kCrLf + Elem(QStringLiteral("wb:Identity"), n) + kCrLf + QStringLiteral("<wb:Product>") +
                    kCrLf + Elem(QStringLiteral("pref:Type"), X(LkStr(ir[QStringLiteral("product_type")]))) + kCrLf +
                    Elem(QStringLiteral("pref:FullName"), X(fullName)) + kCrLf + Elem(QStringLiteral("pref:ShortName"), X(shortName)) + kCrLf +
                    Elem(QStringLiteral("pref:AlcCode"), X(LkStr(ir[QStringLiteral("code")]))) + kCrLf +
                    Elem(QStringLiteral("pref:Capacity"), znFloatToStr(LkDouble(ir[QStringLiteral("capacity")]))) + kCrLf +
                    Elem(QStringLiteral("pref:AlcVolume"), znFloatToStr(LkDouble(ir[QStringLiteral("alcvolume")]))) + kCrLf +
                    Elem(QStringLiteral("pref:ProductVCode"), X(LkStr(ir[QStringLiteral("vcode")]))) + kCrLf +
                    Elem(QStringLiteral("pref:UnitType"), X(unitType)) + kCrLf + QStringLiteral("<pref:Producer>") + kCrLf + u'<' + pkind +
                    u'>' + kCrLf + Elem(QStringLiteral("oref:ClientRegId"), X(pv[0])) + kCrLf + Elem(QStringLiteral("oref:INN"), X(pv[3])) +
                    kCrLf + Elem(QStringLiteral("oref:KPP"), X(pv[4])) + kCrLf + Elem(QStringLiteral("oref:FullName"), X(pv[1])) + kCrLf +
                    Elem(QStringLiteral("oref:ShortName"), X(pv[2])) + kCrLf + QStringLiteral("<oref:address>") + kCrLf +
                    Elem(QStringLiteral("oref:Country"), X(pv[5])) + kCrLf + Elem(QStringLiteral("oref:RegionCode"), X(pv[6])) + kCrLf +
                    Elem(QStringLiteral("oref:description"), X(pv[7])) + kCrLf + QStringLiteral("</oref:address>") + kCrLf +
                    QStringLiteral("</") + pkind + u'>' + kCrLf + QStringLiteral("</pref:Producer>") + kCrLf +
                    QStringLiteral("</wb:Product>") + kCrLf + Elem(QStringLiteral("wb:Quantity"), znFloatToStr(quantity)) + kCrLf +
                    Elem(QStringLiteral("wb:Price"), znFloatToStr(LkDouble(row[QStringLiteral("price")]))) + kCrLf +
                    Elem(QStringLiteral("wb:FARegId"), X(faRegId)) + kCrLf + QStringLiteral("<wb:InformF2>") + kCrLf +
                    Elem(QStringLiteral("ce:F2RegId"), X(LkStr(ir[QStringLiteral("egais_informbregid")])));
        // The marks are those recorded for the sold row itself, not those of the supplier's
        // document. They go into one list within a single boxpos, and a row without marks gets no
        // MarkInfo element.
        const auto marks = LkRows(DB, nullptr, QStringLiteral("select  * from out_invoices_marks where id_out_invoices_rows = :id order by id"),
                                  {{QStringLiteral("id"), row[QStringLiteral("id")]}});
        if (!marks.empty()) {
            p += kCrLf + QStringLiteral("<ce:MarkInfo>") + kCrLf + QStringLiteral("<ce:boxpos>") + kCrLf + QStringLiteral("<ce:amclist>");
            for (const TLkRow& m : marks)
                p += kCrLf + Elem(QStringLiteral("ce:amc"), X(LkStr(m[QStringLiteral("barcode")])));
            p += kCrLf + QStringLiteral("</ce:amclist>") + kCrLf + QStringLiteral("</ce:boxpos>") + kCrLf + QStringLiteral("</ce:MarkInfo>");
        }
        p += kCrLf + QStringLiteral("</wb:InformF2>") + kCrLf + QStringLiteral("</wb:Position>") + kCrLf;
        positions += p;
    }

    const TLkRow& h = head[0];
    const TDateTime date = h[QStringLiteral("date_doc")].IsEmptyOrNull() ? 0 : h[QStringLiteral("date_doc")].ToDateTime();
    // 0 stands for a missing date in both variables. A missing shipping date is replaced by the
    // document date in the header, and a missing document date is stored as null in the record.
    const TDateTime shipping = h[QStringLiteral("date_shipping")].IsEmptyOrNull() ? 0 : h[QStringLiteral("date_shipping")].ToDateTime();
    const QString number = LkStr(h[QStringLiteral("number_doc")]);
    // A sale is a shipment; only a return says so.
    const QString base = IsReturn ? QStringLiteral("Возврат товара") : QStringLiteral("Отгрузка товара");
    const QString note = IsReturn ? QStringLiteral("Возврат товара поставщику") : QStringLiteral("Отгрузка товара контрагенту");
    const QStringList lines{
        kDecl,
        DocumentsOpen({QStringLiteral("ce=CommonV3"), QStringLiteral("ns=WB_DOC_SINGLE_01"), QStringLiteral("oref=ClientRef_v2"),
                       QStringLiteral("pref=ProductRef_v2"), QStringLiteral("wb=TTNSingle_v4"), QStringLiteral("xsi=")}),
        QStringLiteral("<ns:Owner>"),
        Elem(QStringLiteral("ns:FSRAR_ID"), X(fsrar)),
        QStringLiteral("</ns:Owner>"),
        QStringLiteral("<ns:Document>"),
        QStringLiteral("<ns:WayBill_v4>"),
        Elem(QStringLiteral("wb:Identity"), QString::number(IDOutInvoice)),
        QStringLiteral("<wb:Header>"),
        Elem(QStringLiteral("wb:NUMBER"), X(number)),
        Elem(QStringLiteral("wb:Date"), IsoDate(date)),
        Elem(QStringLiteral("wb:ShippingDate"), IsoDate(shipping == 0 ? date : shipping)),
        Elem(QStringLiteral("wb:Type"), IsReturn ? QStringLiteral("WBReturnFromMe") : QStringLiteral("WBInvoiceFromMe")),
        PartyBlock(QStringLiteral("wb:Shipper"), shop, LkStr(im[QStringLiteral("id_consignee_extern")]),
                   LkStr(im[QStringLiteral("inn_consignee")]), LkStr(im[QStringLiteral("kpp_consignee")])),
        PartyBlock(QStringLiteral("wb:Consignee"), supplier, LkStr(im[QStringLiteral("id_org_extern")]),
                   LkStr(im[QStringLiteral("inn_org")]), LkStr(im[QStringLiteral("kpp_org")])),
        QStringLiteral("<wb:Transport>"),
        Elem(QStringLiteral("wb:TRAN_TYPE"), QStringLiteral("Автотранспорт")),
        QStringLiteral("</wb:Transport>"),
        Elem(QStringLiteral("wb:Base"), X(base)),
        Elem(QStringLiteral("wb:Note"), X(note)),
        QStringLiteral("</wb:Header>"),
        QStringLiteral("<wb:Content>") + kCrLf + positions + kCrLf + QStringLiteral("</wb:Content>"),
        QStringLiteral("</ns:WayBill_v4>"),
        QStringLiteral("</ns:Document>"),
        QStringLiteral("</ns:Documents>"),
    };
    const QByteArray data = (lines.join(kCrLf) + kCrLf).toUtf8();
    LogSent(Ini, QStringLiteral("WayBills"), data);
    QByteArray reply;
    // The last point at which a failure leaves nothing behind: PostStrict raises if the post fails
    // or the reply is refused or incomplete, and no record has been written yet.
    const QString transportId = PostStrict(EgaisUrl + QStringLiteral("/opt/in/WayBill_v4"), data, reply);
    try {
        QByteArray pack;
        ZipAddStream(QString(), &pack, data, QStringLiteral("WayBill.xml"));
        ZipAddStream(QString(), &pack, reply, QStringLiteral("WayBillAnswer.xml"));
        const TDateTime now = Now();
        // Unlike the write-off act, the record's id is not chosen here but comes back from the
        // insert through "returning id". The document carries the id of the invoice as its
        // Identity instead.
        return LkInt64(LkExec(
            DB, nullptr,
            QStringLiteral("insert into export_docs_egais (doc_type,date_doc,time_doc,number_doc,transportid,id_out_invoices,packdata) "
                           "values (:doc_type,:date_doc,:time_doc,:number_doc,:transportid,:id_out_invoices,:packdata) returning id"),
            {{QStringLiteral("doc_type"), Variant(QStringLiteral("НАКЛАДНАЯ"))},
             {QStringLiteral("date_doc"), date == 0 ? Variant::Null() : Variant::FromDateTime(date)},
             {QStringLiteral("time_doc"), Variant::FromDateTime(now - DateOf(now))},
             {QStringLiteral("number_doc"), Variant(number)},
             {QStringLiteral("transportid"), Variant(transportId)},
             {QStringLiteral("id_out_invoices"), LkIdOrNull(IDOutInvoice)},
             {QStringLiteral("packdata"), Variant::FromBytes(pack)}}));
    } catch (const std::exception& e) {
        throw Exception(Unrecorded(QStringLiteral("WayBill"), transportId, data, reply, MarkingMsg(e)));
    }
}
