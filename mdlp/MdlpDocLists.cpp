/*
 * Fills a caller's dataset with document lists fetched from the service, one row per document. For
 * the incoming and outgoing lists, docList turns the filter into JSON, asks for page after page
 * and passes each entry to appendRow. The list for one SGTIN uses the same layout and row code but
 * makes a single request per register. buildLayout must run before the first append, because it
 * replaces the dataset's fields and rows. A user's stop raises EAbort after a page, and the rows
 * read so far stay in the dataset.
 */
#include "mdlp/MdlpDocLists.h"

#include "core/ClientDataSet.h"
#include "core/Encoding.h"
#include "core/Exceptions.h"
#include "core/Json.h"
#include "core/Wait.h"
#include "datamodule/LookupSql.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpJournals.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

// The kind decides which columns exist and which JSON members fill them, so buildLayout and
// appendRow have to branch on it in step.
enum TListKind { lkIncome, lkOutcome, lkSgtin };

// Throws away the old fields and rows and builds an empty dataset for the kind. The dataset is
// closed and its index released first, because the definitions are replaced under the same index
// name, DT_DESC.
void buildLayout(TClientDataSet* Cds, TListKind Kind)
{
    Cds->Close();
    Cds->SetIndexName(QString());
    Cds->DeleteIndex(QStringLiteral("DT_DESC"));
    Cds->FieldDefs.Clear();
    const auto s = [Cds](const char* Name, int Size) { Cds->FieldDefs.Add(QString::fromLatin1(Name), ftString, Size); };
    const auto i = [Cds](const char* Name) { Cds->FieldDefs.Add(QString::fromLatin1(Name), ftLargeint); };
    for (const char* n : {"request_id", "document_id", "date", "processed_date", "sender"}) s(n, 50);
    if (Kind == lkIncome) {
        s("sender_sys_id", 50);
        s("receiver", 50);
        s("receiver_sys_id", 50);
    } else {
        s("sys_id", 50);
        if (Kind == lkSgtin) s("sender_sys_id", 50);
        s("receiver", 50);
        s("receiver_sys_id", 50);
    }
    s("doc_type", 10);
    s("doc_type_text", 200);
    s("doc_status", 200);
    if (Kind != lkIncome) {
        s("processing_doc_status", 50);
        s("processing_doc_status_text", 50);
    }
    s("file_uploadtype", 100);
    s("version", 10);
    i("sender_ID_ORGS");
    if (Kind == lkIncome) i("sender_ID_STORAGE_ORGS");
    s("sender_NAME_ORGS", 300);
    i("receiver_ID_ORGS");
    if (Kind == lkIncome) i("receiver_ID_STORAGE_ORGS");
    s("receiver_NAME_ORGS", 300);
    if (Kind != lkIncome) {
        s("device_id", 50);
        s("skzkm_origin_msg_id", 50);
    }
    Cds->CreateDataSet();
    Cds->LogChanges = false;
    // The date column is text, so the newest-first order is a text order; it is chronological as
    // long as the stamps share one year-first format.
    Cds->AddIndex(QStringLiteral("DT_DESC"), QStringLiteral("date"), ixDescending);
    Cds->SetIndexName(QStringLiteral("DT_DESC"));
}

// An organisation of ours by a place-of-activity or participant id.
struct TOrgFinder {
    // Borrowed, not owned; the finder is built on the stack for one list.
    TFbDatabase* DB;
    std::pair<int64_t, QString> by(const char* Column, const QString& Value) const
    {
        // An empty id answers "not found" at once instead of being compared with the column.
        // Column is joined into the statement as text, so it must be a literal of this code; the
        // value itself is bound.
        if (Value.isEmpty()) return {0, QString()};
        const std::vector<TLkRow> r =
            LkRows(DB, nullptr, QStringLiteral("select * from orgs where ") + QString::fromLatin1(Column) + QStringLiteral(" = :v"),
                   {{QStringLiteral("v"), Value}}, 1);
        if (r.empty()) return {0, QString()};
        return {LkInt64(r[0][QStringLiteral("ID")]), LkStr(r[0][QStringLiteral("NAME")])};
    }
    // By the place id, then (Fallback) by the same value as a participant;
    // without a place id, by the participant id.
    std::pair<int64_t, QString> find(const QString& Place, const QString& Participant, bool Fallback) const
    {
        // Once a place id is given the participant id is not consulted, even if the place is
        // unknown; at most the place value itself is tried as a participant id.
        if (!Place.isEmpty()) {
            auto r = by("mdlp_storage_id", Place);
            if (!r.first && Fallback) r = by("mdlp_sys_id", Place);
            return r;
        }
        return by("mdlp_sys_id", Participant);
    }
};

// Looks the code up in the vocabulary and returns its short text. A code missing from the
// vocabulary comes back unchanged, so the grid shows the raw code rather than a blank.
QString codeText(const QList<TMdlpVocabRow>& List, const QString& Code)
{
    for (const TMdlpVocabRow& r : List)
        if (r.Code == Code) return r.Short;
    return Code;
}

// Reads the value as an index into the upload types: "2" becomes "2 - " followed by entry 2,
// counted from 0. Text that is not a number, or lies outside the list, is returned as it came.
QString uploadText(const QString& V)
{
    bool ok = false;
    const int n = V.trimmed().toInt(&ok);
    if (ok && n >= 0 && n < MDLPUploadTypes().size()) return V + QStringLiteral(" - ") + MDLPUploadTypes()[n];
    return V;
}

void mdlpDocListsSetStr(TClientDataSet* C, const char* Field, const QString& V)
{
    C->FieldByName(QString::fromLatin1(Field))->SetAsString(V);
}

// Adds one entry of the service's answer as a posted row. Members missing from the entry become
// empty strings through MdlpJsonText, so an incomplete entry still gives a row.
void appendRow(TClientDataSet* C, const TJson& E, TListKind Kind, const TOrgFinder& Orgs)
{
    C->Append();
    try {
        for (const char* k : {"request_id", "document_id", "date", "processed_date", "sender", "version"})
            mdlpDocListsSetStr(C, k, MdlpJsonText(E, k));
        const QString sender = MdlpJsonText(E, "sender"), receiver = MdlpJsonText(E, "receiver");
        QString senderSys, receiverSys;
        if (Kind == lkIncome) {
            senderSys = MdlpJsonText(E, "sender_sys_id");
            // The member sys_id changes its meaning with the direction: in an incoming entry it
            // belongs to the receiver, in the other lists to the sender.
            receiverSys = MdlpJsonText(E, "sys_id");
            mdlpDocListsSetStr(C, "sender_sys_id", senderSys);
            mdlpDocListsSetStr(C, "receiver_sys_id", receiverSys);
            mdlpDocListsSetStr(C, "receiver", receiver);
        } else {
            senderSys = MdlpJsonText(E, "sys_id");
            mdlpDocListsSetStr(C, "sys_id", senderSys);
            mdlpDocListsSetStr(C, "receiver", receiver);
            mdlpDocListsSetStr(C, "device_id", MdlpJsonText(E, "device_id"));
            mdlpDocListsSetStr(C, "skzkm_origin_msg_id", MdlpJsonText(E, "skzkm_origin_msg_id"));
            const QString ps = MdlpJsonText(E, "processing_document_status");
            mdlpDocListsSetStr(C, "processing_doc_status", ps);
            mdlpDocListsSetStr(C, "processing_doc_status_text", codeText(MDLPProcessingStatuses(), ps));
        }
        const QString type = MdlpJsonText(E, "doc_type");
        mdlpDocListsSetStr(C, "doc_type", type);
        mdlpDocListsSetStr(C, "doc_type_text", codeText(Kind == lkIncome ? MDLPIncomeDocTypes() : MDLPOutcomeDocTypes(), type));
        mdlpDocListsSetStr(C, "doc_status", codeText(MDLPDocStatuses(), MdlpJsonText(E, "doc_status")));
        mdlpDocListsSetStr(C, "file_uploadtype", uploadText(MdlpJsonText(E, "file_uploadtype")));
        // In the outgoing and SGTIN lists a party's id may match a participant instead of a place,
        // so the second lookup is allowed there; incoming lists accept a place match only when a
        // place id is present.
        const bool fallback = Kind != lkIncome;
        const auto s = Orgs.find(sender, senderSys, fallback);
        // An id of 0 means no organisation of ours was found; the id and name columns are then
        // left unset.
        if (s.first) {
            C->FieldByName(QStringLiteral("sender_ID_ORGS"))->SetAsLargeInt(s.first);
            mdlpDocListsSetStr(C, "sender_NAME_ORGS", s.second);
        }
        const auto r = Orgs.find(receiver, Kind == lkIncome ? receiverSys : QString(), fallback);
        if (r.first) {
            C->FieldByName(QStringLiteral("receiver_ID_ORGS"))->SetAsLargeInt(r.first);
            mdlpDocListsSetStr(C, "receiver_NAME_ORGS", r.second);
        }
        C->Post();
    } catch (...) {
        // Drops the half-filled row so that the dataset leaves the insert state before the error
        // travels on; rows posted earlier stay.
        if (C->State() == dsInsert || C->State() == dsEdit) C->Cancel();
        throw;
    }
}

// Called after a page is stored, so a stop loses nothing already read. A stop request counts only
// when the wait object allows stopping.
void mdlpDocListsStopCheck(TWaitHandle* WF, int CNT, const QString& Tail = QString())
{
    if (!WF) return;
    if (WF->CanStop() && WF->Stopped()) throw EAbort(QStringLiteral("Остановлено пользователем"));
    WF->SetAdvancedText(QStringLiteral("Прочитано: ") + QString::number(CNT) + Tail);
}

// Reads the list chunk by chunk and page by page. CNT restarts with each chunk, since it is also
// the offset sent to the service, while the rows of all chunks gather in one dataset.
void docList(MdlpClient& Client, TFbDatabase* DB, int64_t ID_ORG, const TMdlpDocListFilter& F, TClientDataSet* Cds,
             int& CNT, int& CNTTotal, TWaitHandle* WF, bool Out)
{
    Cds->DisableControls();
    // Turns the controls back on when the function is left by an exception as well.
    struct Enable {
        TClientDataSet* C;
        ~Enable() { C->EnableControls(); }
    } enable{Cds};
    buildLayout(Cds, Out ? lkOutcome : lkIncome);
    const TOrgFinder orgs{DB};
    const QStringList ids = MdlpSplitDocIDs(F.DocIDList);
    QList<QStringList> chunks;
    // Twenty identifiers go into one filter: 45 of them give chunks of 20, 20 and 5.
    for (int i = 0; i < ids.size(); i += 20) chunks << ids.mid(i, 20);
    // Without identifiers one empty chunk keeps the loop below running once, with a filter that
    // names no documents.
    if (chunks.isEmpty()) chunks << QStringList();
    for (const QStringList& chunk : chunks) {
        CNT = 0;
        CNTTotal = 0;
        const QString filter = MdlpDocListFilterJson(F, chunk, Out);
        for (;;) {
            // The page is 100 documents, or what is left of a positive DocCount. With DocCount 250
            // the requests ask for 100, 100 and 50, starting from 0, 100 and 200. The limit
            // applies to each chunk separately.
            const int count = F.DocCount == 0 ? 100 : std::min(100, F.DocCount - CNT);
            const QString body = QStringLiteral("{\"filter\":") + filter + QStringLiteral(",\"start_from\":") +
                                 QString::number(CNT) + QStringLiteral(",\"count\":") + QString::number(count) +
                                 QStringLiteral("}");
            const QString text = Client.QueryDataText(ID_ORG, QStringLiteral("POST"),
                                                      Out ? QStringLiteral("documents/outcome") : QStringLiteral("documents/income"),
                                                      body, {}, Out ? QStringLiteral("OUTCOMEDOCS") : QStringLiteral("INCOMEDOCS"), WF);
            const TMdlpDocPage p = MdlpCheckDocPage(text, true);
            CNTTotal = int(p.Total);
            for (const TJson& e : *p.Items) appendRow(Cds, e, Out ? lkOutcome : lkIncome, orgs);
            CNT += int(p.Items->size());
            mdlpDocListsStopCheck(WF, CNT);
            // The end is the smaller of DocCount and the service's total. A page shorter than
            // requested also ends the loop, so a total higher than what the service really
            // delivers cannot keep it asking forever.
            const int limit = F.DocCount > 0 && F.DocCount < CNTTotal ? F.DocCount : CNTTotal;
            if (int(p.Items->size()) < count || CNT >= limit) break;
        }
    }
}

}  // namespace

// Splits at the separators and strips one opening and one closing mark from each item: "a", {b}
// gives a and b, while {"a"} keeps its inner quotes. Items left empty are dropped, so repeated
// separators do no harm; duplicates are kept.
QStringList MdlpSplitDocIDs(const QString& DocIDList)
{
    static const QRegularExpression sep(QStringLiteral("[,; \\r\\n]"));
    QStringList out;
    for (QString item : DocIDList.split(sep)) {
        item = item.trimmed();
        if (!item.isEmpty() && QStringLiteral("\"{'").contains(item.front())) item = item.mid(1).trimmed();
        if (!item.isEmpty() && QStringLiteral("\"}'").contains(item.back())) item = item.chopped(1).trimmed();
        if (!item.isEmpty()) out << item;
    }
    return out;
}

QString MdlpDocListFilterJson(const TMdlpDocListFilter& F, const QStringList& Chunk, bool Outgoing)
{
    // Every value goes through the writer, so a quote or a backslash in it
    // stays inside its string.
    TJson f = TJson::object();
    // With no identifiers the member is left out altogether, not sent as an empty list.
    if (!Chunk.isEmpty()) {
        TJson a = TJson::array();
        for (const QString& id : Chunk) a.push_back(id.toStdString());
        f["document_ids"] = a;
    }
    const auto stamp = [](TDateTime D) {
        return DateTimeToQDateTime(D).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    };
    if (F.MinDate != 0) f["start_date"] = stamp(F.MinDate);
    // The next midnight is sent as the end so that the last day is covered: a MaxDate of 5 March
    // becomes 6 March 00:00:00.
    if (F.MaxDate != 0) f["end_date"] = stamp(F.MaxDate + 1);
    if (!F.SenderID.trimmed().isEmpty()) f["sender_id"] = F.SenderID.trimmed().toStdString();
    if (!F.ReceiverID.trimmed().isEmpty()) f["receiver_id"] = F.ReceiverID.trimmed().toStdString();
    // The filter's numbers are positions counted from 1, so 1 takes entry 0 of the vocabulary. 0
    // or a number beyond the list leaves the condition out.
    if (F.DocStatus >= 1 && F.DocStatus <= MDLPDocStatuses().size())
        f["doc_status"] = MDLPDocStatuses()[F.DocStatus - 1].Code.toStdString();
    if (Outgoing && F.ProcessingDocStatus >= 1 && F.ProcessingDocStatus <= MDLPProcessingStatuses().size())
        f["processing_document_status"] = MDLPProcessingStatuses()[F.ProcessingDocStatus - 1].Code.toStdString();
    // The same DocType number stands for different codes in the two directions, because each has
    // its own list of types.
    const QList<TMdlpVocabRow>& types = Outgoing ? MDLPOutcomeDocTypes() : MDLPIncomeDocTypes();
    if (F.DocType >= 1 && F.DocType <= types.size()) f["doc_type"] = types[F.DocType - 1].Code.toStdString();
    return QString::fromStdString(JsonWrite(f));
}

// This function and its outgoing twin differ only in the flag, which selects the endpoint, the
// pacing name, the layout and the vocabulary inside docList.
void GetIncomeDocList(MdlpClient& Client, TFbDatabase* DB, int64_t ID_ORG, const TMdlpDocListFilter& F,
                      TClientDataSet* ResultCDS, int& CNT, int& CNTTotal, TWaitHandle* WF)
{
    docList(Client, DB, ID_ORG, F, ResultCDS, CNT, CNTTotal, WF, false);
}

void GetOutcomeDocList(MdlpClient& Client, TFbDatabase* DB, int64_t ID_ORG, const TMdlpDocListFilter& F,
                       TClientDataSet* ResultCDS, int& CNT, int& CNTTotal, TWaitHandle* WF)
{
    docList(Client, DB, ID_ORG, F, ResultCDS, CNT, CNTTotal, WF, true);
}

bool GetDocListForSGTIN(MdlpClient& Client, TFbDatabase* DB, int64_t ID_ORG, const QString& SGTIN, bool AddArchive,
                        TClientDataSet* Cds, int& CNT, int& CNTTotal, TWaitHandle* WF)
{
    CNT = 0;
    CNTTotal = 0;
    Cds->DisableControls();
    struct Enable {
        TClientDataSet* C;
        ~Enable() { C->EnableControls(); }
    } enable{Cds};
    buildLayout(Cds, lkSgtin);
    const TOrgFinder orgs{DB};
    // Sums the totals of both registers for the final test, while CNTTotal keeps that of the
    // register asked last.
    int totals = 0;
    for (const bool archive : {false, true}) {
        if (archive && !AddArchive) break;
        const QString path = (archive ? QStringLiteral("reestr/sgtin/archive/documents?sgtin=")
                                      : QStringLiteral("reestr/sgtin/documents?sgtin=")) +
                             URLString(SGTIN);
        const QString text = Client.QueryDataText(ID_ORG, QStringLiteral("GET"), path, QString(), {},
                                                  QStringLiteral("SGTINDOCS"), WF);
        const TMdlpDocPage p = MdlpCheckDocPage(text, true, "entries");
        CNTTotal = int(p.Total);
        totals += int(p.Total);
        for (const TJson& e : *p.Items) appendRow(Cds, e, lkSgtin, orgs);
        CNT += int(p.Items->size());
        mdlpDocListsStopCheck(WF, CNT);
    }
    // The list does not page: say so when the service has more than it sent.
    if (totals > CNT) {
        mdlpDocListsStopCheck(WF, CNT, QStringLiteral(" из ") + QString::number(totals));
        return false;
    }
    return true;
}
