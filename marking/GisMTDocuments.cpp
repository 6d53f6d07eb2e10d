// The documents of the True API client: sending a signed document, reading
// its information, waiting for the service's verdict, the withdrawal of
// marks of outgoing invoices (LK_RECEIPT) and the disaggregation of a
// transport box (DISAGGREGATION_DOCUMENT).
#include "marking/GisMTClient.h"
#include "core/OutsideText.h"

#include "core/Encoding.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Wait.h"
#include "datamodule/GoodsGroups.h"
#include "datamodule/LookupSql.h"
#include "datamodule/MdlpCodes.h"
#include "datamodule/OrgLookups.h"
#include "db/FbClient.h"
#include "gridviews/IDArray.h"
#include "marking/GisMTTokens.h"
#include "mdlp/MdlpMarksIO.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <algorithm>

namespace {

// Passed to SaveToLog as the first argument of each entry that docLog writes. Within these methods
// only SendDocument logs this way, so its requests, replies and errors end up together.
const char* const kDocLog = "SendDocument";

void docLog(const QString& Text) { SaveToLog(QString::fromLatin1(kDocLog), Text); }

QString jsonText(const TJson& V) { return QString::fromStdString(JsonWrite(V)); }

// Throws instead of returning null, so MarkOutput and BoxDisaggregation can use the pointer
// without a check of their own. Operation only serves the message, to show which call came before
// the module was set up.
TFbDatabase* database(const char* Operation)
{
    TFbDatabase* db = TGisMTCashUtils::Env().DB;
    if (!db)
        throw EGISMT(QStringLiteral("Не проинициализирован модуль DM (") + QString::fromLatin1(Operation) + u')');
    return db;
}

// A document object with "products" last: the other members written by the
// JSON writer, the product objects joined by "," + CR LF.
QString withProducts(const TJson& Head, const QStringList& Products)
{
    QString head = jsonText(Head);
    head.chop(1);  // the closing brace
    // An empty Head leaves just the opening brace, size 1. A comma after it would give "{," which
    // is not valid JSON, so the comma is added only when some member precedes "products".
    if (head.size() > 1)
        head += u',';
    // For example, a Head with the one member inn = "1" and two products give
    // {"inn":"1","products":[{"cis":"A"}, then CR LF, then {"cis":"B"}]}. The products are
    // inserted as they are, so each must already be a complete JSON object. An empty list gives
    // "products":[].
    return head + QStringLiteral("\"products\":[") + Products.join(QStringLiteral(",\r\n")) + QStringLiteral("]}");
}

}  // namespace

// Token, document type and certificate thumbprint are checked in turn before anything is signed or
// sent. The text is then signed, wrapped in a JSON envelope and posted, and the id the service
// assigned is returned; DoWaitStatus later takes that id to ask for the verdict. Failures are
// logged and passed on to the caller.
QString TGisMTClient::SendDocument(int64_t ID_ORG, int Version, const QString& CODE_GROUP, const QString& DocumentType,
                                   const QString& DocData, TMyWait*)
{
    QString result;
    try {
        const QString token = GetToken(ID_ORG, true);
        if (token.isEmpty())
            throw EGISMT(QStringLiteral("Не найден токен для организации c ID = ") + QString::number(ID_ORG) +
                         QStringLiteral(" (отправка документа)"));
        if (DocumentType.trimmed().isEmpty())
            throw EGISMT(QStringLiteral("Не указан тип документа"));
        const QString thumb = ThumbPrint(ID_ORG);
        if (thumb.isEmpty())
            throw EGISMT(QStringLiteral("Не указан отпечаток ключа сертификата для данного рабочего места (либо общий для "
                                        "всех рабочих мест в этой базе) (отправка документа)"));
        // One byte array feeds both the base64 body and the signature. The signature covers
        // exactly these bytes, so any change to the text, even in white space or line ends, has to
        // happen before this line, or the signature no longer fits the document.
        const QByteArray bytes = DocData.toUtf8();
        QString b64 = QString::fromLatin1(bytes.toBase64());
        QString signature = m_signer->SignBase64(thumb, bytes);
        // Line breaks inside the signature text are dropped, which leaves one continuous base64
        // string in the JSON member.
        signature.remove(u'\r').remove(u'\n');
        TJson body = TJson::object();
        body["document_format"] = "MANUAL";
        body["product_document"] = b64.toStdString();
        body["type"] = DocumentType.toStdString();
        body["signature"] = signature.toStdString();
        docLog(DocData + QStringLiteral("\r\nГруппа: ") + CODE_GROUP + QStringLiteral("\r\n"));
        const QString reply = HTTPMethod(token, QStringLiteral("lk/documents/create?pg=") + CODE_GROUP,
                                         QString::fromUtf8(JsonWriteBytes(body)), {}, Version);
        // Logged before it is interpreted, so that a reply the code below can't understand is
        // still on record.
        docLog(OutsideTextForLog(reply) + QStringLiteral("\r\n\r\n"));
        // Two forms of success are accepted: the bare document GUID as the whole reply, or a JSON
        // object that carries it in "document_id". The bare form is tested first because it would
        // fail as a JSON object.
        if (IsValidGUID(reply.trimmed()))
            return reply;
        // A reply that can't be parsed is treated like one without "document_id": the id stays
        // empty and the check below throws one message that quotes the reply, instead of a parser
        // error that tells the user little.
        try {
            result = GisMTString(GisMTParseObject(reply), "document_id");
        } catch (const std::exception&) {
            result.clear();
        }
        if (result.isEmpty())
            throw EGISMT(QStringLiteral("Неожиданный ответ! \"document_id\" не найден:\r\n") + OutsideTextForMessage(reply));
        return result;
    } catch (const std::exception& e) {
        docLog(GisMTErrorText(e) + QStringLiteral("\r\n\r\n"));
        // A plain rethrow keeps the exception's own type, so callers can still tell an
        // EGISMT_LOGICAL or EGISMT_HARD from other errors.
        throw;
    }
}

// Turns the numeric group into its code and leaves everything else to the overload above. An
// unknown group throws here, before that overload's try block, and so leaves no entry in the
// document log.
QString TGisMTClient::SendDocument(int64_t ID_ORG, int Version, int ID_GROUP, const QString& DocumentType,
                                   const QString& DocData, TMyWait* WF)
{
    const QString code = TGisMTUtils::GetCode(TGisMTUtils::ProductGroups(), ID_GROUP, true);
    if (code.isEmpty())
        throw EGISMT(QStringLiteral("Не найдена или не указана группа при отправке документа"));
    return SendDocument(ID_ORG, Version, code, DocumentType, DocData, WF);
}

// Asks for one document's details and copies them into the result. The reply passes four gates in
// order: it must parse, be one object (or an array of one), carry no server error, and hold every
// required member. Only then are fields read. Errors leave through GisMTRethrowPrefixed with the
// method's name.
TGisMTDocInfo TGisMTClient::GetDocInfo(int64_t ID_ORG, const QString& Number, bool NeedBody)
{
    TGisMTDocInfo r;
    try {
        if (Number.isEmpty())
            throw EGISMT(QStringLiteral("Не указан номер документа"));
        // The number goes into the path: encoded so that it stays one segment.
        const QString reply = HTTPMethod(GetToken(ID_ORG, true),
                                         QStringLiteral("doc/") + QString::fromLatin1(QUrl::toPercentEncoding(Number)) +
                                             QStringLiteral("/info?body=") +
                                             (NeedBody ? QStringLiteral("true") : QStringLiteral("false")),
                                         QString(), {}, 4);
        TJson j;
        try {
            j = JsonParse(reply.toUtf8());
        } catch (const EJsonError&) {
            throw EGISMT_LOGICAL(QStringLiteral("Неожиданный ответ сервера:\r\n") + OutsideTextForMessage(reply));
        }
        // The details may come bare or wrapped in an array. Exactly one element is accepted: with
        // none there is nothing to read, and with two it would be unclear which document was
        // meant.
        if (j.is_array()) {
            if (j.size() != 1)
                throw EGISMT(QStringLiteral("Неожиданные ответ сервера (размер массива = ") + QString::number(j.size()) +
                             u')');
            // The element is copied first, because it lives inside the very value that is being
            // overwritten.
            j = TJson(j[0]);
        }
        if (!j.is_object())
            throw EGISMT_LOGICAL(QStringLiteral("Неожиданный ответ сервера:\r\n") + OutsideTextForMessage(reply));
        // Must come before the check for required members. An error reply lacks those members too,
        // and the user would read "number not found" instead of the server's own explanation.
        if (const QString e = GisMTReplyError(j); !e.isEmpty())
            throw EGISMT(GisMTServerErrorText(e));
        // Only presence is tested here; a member that is null or empty passes and is then read as
        // such.
        for (const char* m : {"number", "docDate", "receivedAt", "type", "status", "senderInn", "senderName",
                              "receiverInn", "receiverName", "invoiceNumber", "invoiceDate", "relatedDocId", "input"})
            if (!j.contains(m))
                throw EGISMT(QStringLiteral("Неожиданный ответ сервера (не найден ") + QString::fromLatin1(m) +
                             QStringLiteral("): \r\n") + OutsideTextForMessage(reply));
        const auto text = [&](const char* m) { return GisMTText(j[m]); };
        r.Number = text("number");
        r.DT = StrToDateTimeProtected(text("docDate"), 0);
        r.DTReceived = StrToDateTimeProtected(text("receivedAt"), 0);
        r.TypeDoc = text("type");
        r.Status = text("status");
        r.SenderINN = text("senderInn");
        r.SenderName = text("senderName");
        r.ReceiverInn = text("receiverInn");
        r.ReceiverName = text("receiverName");
        r.InvoiceNumber = text("invoiceNumber");
        r.InvoiceDT = StrToDateTimeProtected(text("invoiceDate"), 0);
        r.RelatedDocID = text("relatedDocId");
        // Any text other than exactly "true" leaves the document marked as not incoming.
        r.IsInputDoc = text("input") == QLatin1String("true");
        if (j.contains("body"))
            r.Body = text("body");
        // Reduces the group to its bare code. When GisMTText gives nothing for the value, its JSON
        // form is used and peeled: ["milk"] becomes "milk" in quotes after the brackets are cut,
        // then milk without them. A plain string passes through unchanged.
        if (j.contains("productGroup")) {
            QString g = text("productGroup");
            if (g.isEmpty())
                g = jsonText(j["productGroup"]);
            if (g.startsWith(u'[') && g.endsWith(u']'))
                g = g.mid(1, g.size() - 2);
            // The length test is for a lone quote, which would count as both the opening and the
            // closing one. The bracket test above needs none, since one character can't be both
            // kinds of bracket.
            if (g.size() >= 2 && g.startsWith(u'"') && g.endsWith(u'"'))
                g = g.mid(1, g.size() - 2);
            r.GroupCode = g;
        }
        if (j.contains("eliminationReason"))
            r.EliminationReason = text("eliminationReason");
        // The first of the two members that is present supplies the error text, and "errors" goes
        // before "commonErrors". The break keeps the second from overwriting the first.
        for (const char* m : {"errors", "commonErrors"}) {
            if (!j.contains(m))
                continue;
            const TJson& e = j[m];
            if (e.is_array())
                r.Errors = GisMTList(e);
            else
                r.Errors = GisMTText(e).isEmpty() ? jsonText(e) : GisMTText(e);
            break;
        }
        // A JSON null turns into the text "null" when written out. It has to be cleared, because
        // DoWaitStatus takes any non-empty Errors for a refusal and would report an accepted
        // document as failed.
        if (r.Errors.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
            r.Errors.clear();
    } catch (...) {
        GisMTRethrowPrefixed(QStringLiteral("GetDocInfo"));
    }
    return r;
}

// Polls GetDocInfo until the document leaves IN_PROGRESS. Oper_Result is 1 for accepted, 2 for
// errors or an unexpected status, and 0 when no verdict was obtained: the text then holds the
// query's error, or is empty after a timeout or a stop. Standard exceptions from the query become
// text, since the document has already been sent and the caller still has to record its id.
void TGisMTClient::DoWaitStatus(int64_t ID_ORG, const QString& DocGUID, TGisMTDocInfo& DocInfo, int& Oper_Result,
                                QString& Oper_Result_Text, bool Wait404, TMyWait* WF, int WaitSec)
{
    Oper_Result = 0;
    Oper_Result_Text.clear();
    DocInfo = TGisMTDocInfo();
    QElapsedTimer timer;
    timer.start();
    // WaitTicks and WaitSleep, when set, replace the clock and the pause. Both work in
    // milliseconds, like the limit below, and should be replaced together so that pauses move the
    // same clock the limit is measured on.
    const auto ticks = [&] { return WaitTicks ? WaitTicks() : timer.elapsed(); };
    const int64_t start = ticks();
    // Zero means the default of 30 seconds, which gives a limit of 30000 ms.
    const int64_t limit = int64_t(WaitSec == 0 ? 30 : WaitSec) * 1000;
    for (;;) {
        bool pending = false;
        try {
            DocInfo = GetDocInfo(ID_ORG, DocGUID, false);
        } catch (const EGISMT_HARD& e) {
            // Right after sending, the service may not know the new document yet. With Wait404 a
            // 404 therefore counts as "not ready" and polling goes on; any other hard error ends
            // the wait with its text and Oper_Result 0.
            if (!(e.Status == 404 && Wait404)) {
                Oper_Result_Text = e.FullMessage();
                return;
            }
            pending = true;
        } catch (const std::exception& e) {
            Oper_Result_Text = QString::fromUtf8(e.what());
            return;
        }
        // The pending flag is needed because a 404 leaves DocInfo unfilled. Its empty status
        // differs from IN_PROGRESS and would otherwise be taken for a final, unexpected result.
        if (!pending && DocInfo.Status.compare(QLatin1String("IN_PROGRESS"), Qt::CaseInsensitive) != 0) {
            const QString st = DocInfo.Status.toUpper();
            // Errors outweigh the status: a document that is CHECKED_OK but carries error text
            // still yields 2.
            if (!DocInfo.Errors.isEmpty()) {
                Oper_Result = 2;
                Oper_Result_Text = DocInfo.Errors;
            } else if (st == QLatin1String("CHECKED_OK") || st == QLatin1String("ACCEPTED")) {
                Oper_Result = 1;
                Oper_Result_Text = QStringLiteral("Успешное завершение");
            } else {
                Oper_Result = 2;
                Oper_Result_Text = QStringLiteral("Неожиданный результат: ") + DocInfo.Status + QStringLiteral(": ") +
                                   TGisMTUtils::GetName(TGisMTUtils::DocStatuses(), DocInfo.Status, true);
            }
            return;
        }
        if (WaitSleep) {
            WaitSleep(500);
        } else {
            QThread::msleep(500);
            // Lets a program with an event loop go on repainting and reacting during the wait.
            // Handlers may therefore run in the middle of this loop, including the one that
            // requests the stop tested below.
            if (QCoreApplication::instance())
                QCoreApplication::processEvents();
        }
        // Tested after the pause, so at least one query is made whatever the limit. With WaitSec =
        // 1 and instant replies, queries go out at 0 and 500 ms, and the loop ends at 1000 ms.
        if (CheckStop(WF) || ticks() - start >= limit)
            return;
    }
}

// Withdraws the chosen marks with one LK_RECEIPT document for each pair of invoice and product
// group, and returns the document ids joined by CR LF. Marks are loaded, given their group and
// code, sorted, then sent run by run. Product groups are resolved for the whole list first, so a
// missing one stops the call before anything is sent; a missing sender INN shows only at its own
// run, after earlier runs have gone out.
QString TGisMTClient::MarkOutput(const QList<int64_t>& IDArr, const QString& ACTION, const QString& WITHDRAWAL_TYPE,
                                 const QString& DOCUMENT_TYPE, bool WaitStatus, TMyWait* WF)
{
    TFbDatabase* db = database("MarkOutput");
    TMyDBIniFile* ini = TGisMTCashUtils::Env().Ini;
    // The marks, their rows and invoices; a long list of ids goes through TEMP_IDS.
    TIDArray ids;
    const QString tag = QStringLiteral("GISMT_MARKOUTPUT");
    QList<qint64>& list = ids.Items(tag);
    for (int64_t id : IDArr)
        list << qint64(id);
    std::vector<TLkRow> rows;
    {
        TFbTransaction tr(nullptr, db);
        tr.StartTransaction();
        ids.Save(&tr);
        // An empty list becomes "0", since "in ()" is not valid SQL. TempIDsSelect uses the same
        // tag the ids were filed under, and the select runs in the transaction that saved them.
        const QString in = TIDArray::NeedsTempTable(int(list.size())) ? TempIDsSelect(tag)
                           : list.isEmpty()                               ? QStringLiteral("0")
                                                                          : IDsToString(list);
        rows = LkRows(db, &tr,
                      QStringLiteral("select m.id,m.id_out_invoices_rows,m.barcode,m.sgtin,m.boxnumber,m.io_status,"
                                     "t.id_goods,t.nds,t.quantity,t.price,n.id as id_out_invoices,n.id_storage,n.id_orgs,"
                                     "n.date_doc,n.number_doc from out_invoices_marks m join out_invoices_rows t on "
                                     "m.id_out_invoices_rows = t.id join out_invoices n on t.id_out_invoices = n.id and "
                                     "m.id in (") +
                          in + u')');
        tr.Commit();
    }
    // The inner joins silently drop ids that have no mark, row or invoice. That is an error only
    // when nothing is left; otherwise the remaining marks are processed.
    if (rows.empty())
        throw EGISMT_LOGICAL(QStringLiteral("Не найдено подходящих марок из выбранного списка"));
    struct Mark {
        int64_t ID, Invoice, Storage, Buyer;
        QString Group, Code, Number;
        Variant Date;
    };
    std::vector<Mark> marks;
    TGoodsGroups groups(db, ini);
    for (const TLkRow& r : rows) {
        const QString group = groups.GetGISMT_GROUP(LkInt64(r["ID_GOODS"])).GisMTGroupCode;
        if (group.isEmpty())
            throw EGISMT_LOGICAL(QStringLiteral("Не найдена группа ГИС-МТ для части товаров из списка"));
        QString source;
        // The first non-empty of the three columns is the source of the code, so a box number is
        // used only for a row with neither barcode nor SGTIN.
        for (const char* f : {"BARCODE", "SGTIN", "BOXNUMBER"}) {
            source = LkStr(r[QString::fromLatin1(f)]);
            if (!source.isEmpty())
                break;
        }
        marks.push_back({LkInt64(r["ID"]), LkInt64(r["ID_OUT_INVOICES"]), LkInt64(r["ID_STORAGE"]),
                         LkInt64(r["ID_ORGS"]), group, TGisMTUtils::ExtractCIS(source), LkStr(r["NUMBER_DOC"]),
                         r["DATE_DOC"]});
    }
    // The loop below finds a document's marks as a run of neighbours, so equal pairs must stand
    // together. Marks 7/A, 5/B, 7/A, 5/A become 5/A, 5/B, 7/A, 7/A and give three documents;
    // unsorted they would give four. The stable sort keeps the query's order within a run.
    std::stable_sort(marks.begin(), marks.end(), [](const Mark& A, const Mark& B) {
        return A.Invoice != B.Invoice ? A.Invoice < B.Invoice : A.Group < B.Group;
    });
    const bool noBuyer = ACTION.compare(QLatin1String("DONATION"), Qt::CaseInsensitive) == 0 ||
                         ACTION.compare(QLatin1String("OWN_USE"), Qt::CaseInsensitive) == 0 ||
                         ACTION.compare(QLatin1String("PRODUCTION_USE"), Qt::CaseInsensitive) == 0;
    // The readable name only goes into the mark's history; the document itself carries ACTION as
    // given.
    QString actionName = TGisMTUtils::GetName(TGisMTUtils::WithdrawReasons(), ACTION, true);
    if (actionName.isEmpty())
        actionName = ACTION;
    TOrgLookups orgs(db, ini);
    QString result;
    for (size_t first = 0; first < marks.size();) {
        size_t last = first;
        // The run is the half-open range from first to last. Its first mark always matches itself,
        // so last moves on by at least one and the outer loop ends.
        while (last < marks.size() && marks[last].Invoice == marks[first].Invoice && marks[last].Group == marks[first].Group)
            ++last;
        const Mark& m = marks[first];
        const QString inn = orgs.GetOrgINN(m.Storage).trimmed();
        if (inn.isEmpty())
            throw EGISMT_LOGICAL(QStringLiteral("Невозможно послать документ, поскольку не найден ИНН отправителя"));
        QString buyerInn;
        // The buyer is left out when there is none, when it is the sending organisation itself, or
        // when the reason for withdrawal has no buyer. A buyer without an INN is also just
        // omitted, whereas a sender without one stops the call.
        if (m.Buyer != 0 && m.Buyer != m.Storage && !noBuyer)
            buyerInn = orgs.GetOrgINN(m.Buyer).trimmed();
        TJson head = TJson::object();
        head["inn"] = inn.toStdString();
        if (!buyerInn.isEmpty())
            head["buyer_inn"] = buyerInn.toStdString();
        head["action"] = ACTION.toStdString();
        head["action_date"] = FormatDateTime(QStringLiteral("yyyy-mm-dd"), Date()).toStdString();
        head["withdrawal_type_other"] = WITHDRAWAL_TYPE.toStdString();
        head["document_type"] = DOCUMENT_TYPE.toStdString();
        if (!m.Number.isEmpty())
            head["document_number"] = m.Number.toStdString();
        const QString date = m.Date.IsNull() ? QString() : FormatDateTime(QStringLiteral("yyyy-mm-dd"), m.Date.ToDateTime());
        if (!date.isEmpty())
            head["document_date"] = date.toStdString();
        // Type OTHER needs a name in words. Number 12 dated 2024-03-05 gives "Накладная №12 от
        // 2024-03-05".
        if (DOCUMENT_TYPE.compare(QLatin1String("OTHER"), Qt::CaseInsensitive) == 0)
            head["primary_document_custom_name"] =
                (QStringLiteral("Накладная №") + m.Number + QStringLiteral(" от ") + date).toStdString();
        QStringList products;
        for (size_t i = first; i < last; ++i) {
            TJson p = TJson::object();
            p["cis"] = marks[i].Code.toStdString();
            products << jsonText(p);
        }
        const QString id = SendDocument(m.Storage, 3, m.Group, QStringLiteral("LK_RECEIPT"), withProducts(head, products), WF);
        if (!result.isEmpty())
            result += QStringLiteral("\r\n");
        result += id;
        int res = 0;
        QString resText;
        // Without the wait, res stays 0 and the text empty, and the history shows a document sent
        // but not yet judged. Each document has its own limit of 30 seconds, so a call with
        // several can take a multiple of that.
        if (WaitStatus) {
            TGisMTDocInfo info;
            DoWaitStatus(m.Storage, id, info, res, resText, true, WF, 30);
        }
        const TDateTime now = Now();
        TMdlpMarksIO io(db);
        // Written after sending, so a refused request leaves no history entry. All marks of the
        // run share the document id and one timestamp.
        for (size_t i = first; i < last; ++i)
            io.CheckMarksIO(true, 1, marks[i].ID, id, QString(), now, QStringLiteral("ГИС:ВЫВОД"), now,
                            QStringLiteral("Документ отправлен: ") + actionName, res, resText);
        first = last;
    }
    return result;
}

// Checks the box code, asks the service what the box holds, updates the incoming marks without
// committing, sends the document, then commits. The wait and the history entries come last and
// can't undo the committed rows.
QString TGisMTClient::BoxDisaggregation(int64_t ID_ORG, const QString& CODE_GROUP, const QString& Box, bool WithoutDB,
                                        bool WaitStatus, TMyWait* WF)
{
    try {
        if (CODE_GROUP.isEmpty())
            throw EGISMT(QStringLiteral("Не указан код группы"));
        if (Box.isEmpty())
            throw EGISMT(QStringLiteral("Не указан запрашиваемый код аггрегации"));
        if (Box.size() != 18)
            throw EGISMT(QStringLiteral("Неверная длина запрашиваемого кода аггрегации"));
        if (!GisMTValidBoxCode(Box))
            throw EGISMT(QStringLiteral("Некорректный код аггрегации (должны быть только цифры)"));
        TFbDatabase* db = database("BoxDisaggregation");
        const QString inn = TOrgLookups(db, TGisMTCashUtils::Env().Ini).GetOrgINN(ID_ORG).trimmed();
        if (inn.isEmpty())
            throw EGISMT(QStringLiteral("Не указан ИНН для организации (или её головного предприятия)"));
        const TGisMTBoxInfo box = GetBoxInfo(ID_ORG, CODE_GROUP, Box, WF);
        if (!box.ErrorMessage.isEmpty())
            throw EGISMT(box.ErrorMessage);
        // The contents are required even with WithoutDB: no document goes out for a box whose
        // contents the service didn't report.
        if (box.DownArr.isEmpty())
            throw EGISMT(QStringLiteral("Результат запроса вложенности КИТУ не определен"));
        // The marks move under the box in one transaction, kept only when
        // the service has taken the document.
        TFbTransaction tr(nullptr, db);
        tr.StartTransaction();
        const std::vector<TLkRow> boxRows =
            LkRows(db, &tr, QStringLiteral("select * from in_invoices_marks where boxnumber = :BOX and sgtin is null"),
                   {{QStringLiteral("BOX"), Variant(Box)}});
        // WithoutDB only permits a box that the database doesn't know. When rows for the box
        // exist, they are updated whatever the flag says.
        if (boxRows.empty() && !WithoutDB)
            throw EGISMT_LOGICAL(
                QStringLiteral("Не найдено в приходных накладных марок с указанным КИТУ, разагрегация невозможна"));
        for (const TLkRow& b : boxRows) {
            const int64_t parent = LkInt64(b["ID"]);
            const Variant row = b["ID_IN_INVOICES_ROWS"];
            // Loads the rows of the same invoice line once, before the loop over children, as
            // candidates for a match by SGTIN. Rows inserted below don't join this list.
            const std::vector<TLkRow> marks = LkRows(
                db, &tr,
                QStringLiteral("select * from in_invoices_marks\r\nwhere id_in_invoices_rows = :id_in_invoices_rows\r\n"
                               "  and (sgtin is not null or sgtin is null and boxnumber is not null)"),
                {{QStringLiteral("id_in_invoices_rows"), row}});
            for (const QString& child : box.DownArr) {
                const QString sgtin = TMDLPUtils::ExtractSGTIN(child);
                const auto found = std::find_if(marks.begin(), marks.end(), [&](const TLkRow& m) {
                    // An empty SGTIN must not match, or a child whose code yields none could be
                    // taken for a row that has none either. Such a child goes to the insert, with
                    // a null SGTIN and its full code in BARCODE.
                    return !sgtin.isEmpty() && LkStr(m["SGTIN"]) == sgtin;
                });
                if (found != marks.end()) {
                    // Already under this box and this parent row, so there is nothing to write.
                    if (LkStr((*found)["BOXNUMBER"]) == Box && LkInt64((*found)["ID_PARENT"]) == parent)
                        continue;
                    LkExec(db, &tr,
                           QStringLiteral("update in_invoices_marks\r\nset boxnumber = :boxnumber,\r\n    id_parent = "
                                          ":id_parent\r\nwhere id = :id"),
                           {{QStringLiteral("boxnumber"), Variant(Box)},
                            {QStringLiteral("id_parent"), Variant(parent)},
                            {QStringLiteral("id"), (*found)["ID"]}});
                } else {
                    LkExec(db, &tr,
                           QStringLiteral("insert into in_invoices_marks\r\n(id_in_invoices_rows,boxnumber,sgtin,barcode,"
                                          "id_parent)\r\nvalues\r\n(:id_in_invoices_rows,:boxnumber,:sgtin,:barcode,:"
                                          "id_parent)"),
                           {{QStringLiteral("id_in_invoices_rows"), row},
                            {QStringLiteral("boxnumber"), Variant(Box)},
                            {QStringLiteral("sgtin"), sgtin.isEmpty() ? Variant::Null() : Variant(sgtin)},
                            {QStringLiteral("barcode"), Variant(child)},
                            {QStringLiteral("id_parent"), Variant(parent)}});
                }
            }
        }
        TJson doc = TJson::object();
        doc["participant_inn"] = inn.toStdString();
        // The nested braces build an array with one object, [{"uitu":"<box code>"}].
        doc["products_list"] = TJson::array({{{"uitu", Box.toStdString()}}});
        const QString id = SendDocument(ID_ORG, 3, CODE_GROUP, QStringLiteral("DISAGGREGATION_DOCUMENT"), jsonText(doc), WF);
        // Committed as soon as the document is accepted for processing, so the transaction isn't
        // held open during a wait of up to 30 seconds. A later refusal shows in the history entry
        // and doesn't roll the rows back.
        tr.Commit();
        const TDateTime now = Now();
        int res = 0;
        QString resText;
        if (WaitStatus) {
            TGisMTDocInfo info;
            DoWaitStatus(ID_ORG, id, info, res, resText, true, WF, 30);
        }
        TMdlpMarksIO io(db);
        // One entry for each row of the box itself, not for its contents. With WithoutDB and no
        // such row, nothing is recorded.
        for (const TLkRow& b : boxRows)
            io.CheckMarksIO(false, 1, LkInt64(b["ID"]), id, QString(), now, QStringLiteral("ГИС:UNPACK"), now,
                            QStringLiteral("Документ отправлен"), res, resText);
        return id;
    } catch (...) {
        GisMTRethrowPrefixed(QStringLiteral("BoxDisaggregation"));
    }
}
