/*
 * Builds the SQL that lists the incoming or outgoing journal, fills in display texts on the rows
 * read, and works on single rows in short transactions of their own. A filter becomes statement
 * text plus named parameters; once the caller has run it, the filling pass finds its columns by
 * the aliases declared in the two select texts, so aliases and lookups must change together. The
 * Out flag picks the table, the vocabularies and the extra columns, and has to be the same for a
 * statement and for its rows. The mark history swaps "in" and "out" inside table and column names
 * in the same way. Document processing is reached through one process-wide callable that has to be
 * set beforehand.
 */
#include "mdlp/MdlpJournalViews.h"

#include "core/DataSet.h"
#include "db/FbClient.h"
#include "mdlp/MdlpJournals.h"

namespace {

// Tells a place id from a participant id: "12345" is searched as a place, "12-ab" as a
// participant.
bool allDigits(const QString& S)
{
    // Without this an empty string would pass the loop and count as digits.
    if (S.isEmpty()) return false;
    for (QChar c : S)
        if (!c.isDigit()) return false;
    return true;
}

// The sender and receiver of a row as the organisations know them: the
// place id first, then the participant id.
QString party(const char* Field, const char* Column, const char* Alias)
{
    // With Column "sender" the two lookups compare a.sender and a.sender_sys_id. The second one
    // counts when the first finds no organisation or a null field. "first 1" keeps each subselect
    // to a single row, because Firebird raises an error when a scalar subselect returns several.
    return QStringLiteral("coalesce((select first 1 %1 from orgs where mdlp_storage_id = a.%2),"
                          "          (select first 1 %1 from orgs where mdlp_sys_id = a.%2_sys_id)) as %3")
        .arg(QLatin1String(Field), QLatin1String(Column), QLatin1String(Alias));
}

// The closing "where 1=1" lets each filter line start with "and", whichever of them comes first.
// The null casts reserve string columns of 200 characters that FillMdlpJournalTexts fills after
// the fetch.
const QString kIncomeSelect =
    QStringLiteral(" select id,document_id,date_mdlp,date_mdlp_orig,date_processed_mdlp,date_processed_mdlp_orig,sender,receiver,"
                   "receiver_sys_id,sender_sys_id,doc_type,doc_status,file_uploadtype,doc_version,regdt,regdt_created,"
                   "regdt_processed,result_processed,id_orgs,request_id,result_processed_txt,regdt_ignore,") +
    party("id", "sender", "sender_id_orgs") + QLatin1Char(',') + party("name", "sender", "sender_name_orgs") +
    QLatin1Char(',') + party("id", "receiver", "receiver_id_orgs") + QLatin1Char(',') +
    party("name", "receiver", "receiver_name_orgs") +
    QStringLiteral(",(select name from orgs where id = a.id_orgs) as name_org,case result_processed when 1 then 'Успешно' else "
                   "'Ошибка' end as result_processed_name,cast(null as varchar(200)) as doc_type_text,cast(null as "
                   "varchar(200)) as doc_status_text,cast(null as varchar(200)) as file_uploadtype_text from mdlp_income_docs "
                   "a where 1=1");

// Differs from the incoming select by the processing status, the ticket time and one more text
// column. There is no receiver_sys_id here, so the receiver's organisation is looked up by place
// id alone.
const QString kOutcomeSelect =
    QStringLiteral(" select id,document_id,date_mdlp,date_mdlp_orig,date_processed_mdlp,date_processed_mdlp_orig,sender,receiver,"
                   "sender_sys_id,doc_type,doc_status,file_uploadtype,doc_version,regdt,regdt_created,regdt_processed,"
                   "result_processed,id_orgs,request_id,result_processed_txt,regdt_ignore,processing_doc_status,"
                   "regdt_ticket_processed,") +
    party("id", "sender", "sender_id_orgs") + QLatin1Char(',') + party("name", "sender", "sender_name_orgs") +
    QStringLiteral(",(select first 1 id from orgs where mdlp_storage_id = a.receiver) as receiver_id_orgs,(select first 1 name "
                   "from orgs where mdlp_storage_id = a.receiver) as receiver_name_orgs,(select name from orgs where id = "
                   "a.id_orgs) as name_org,case result_processed when 1 then 'Успешно' else 'Ошибка' end as "
                   "result_processed_name,cast(null as varchar(200)) as doc_type_text,cast(null as varchar(200)) as "
                   "doc_status_text,cast(null as varchar(200)) as file_uploadtype_text,cast(null as varchar(200)) as "
                   "processing_doc_status_txt from mdlp_outcome_docs a where 1=1");

// A table name cannot be a bound parameter, so it is joined into the statement text; it can only
// be one of these two literals.
QString table(bool Out) { return Out ? QStringLiteral("mdlp_outcome_docs") : QStringLiteral("mdlp_income_docs"); }

}  // namespace

// Each condition adds its text line and its parameter in the same branch, which keeps the two in
// step. An incoming filter with only MainOrg = 5 gives the select, "and id_orgs = :id_orgs" with 5
// bound, and "order by id desc". A choice outside its list adds no condition.
TMdlpJournalSQL BuildMdlpJournalSQL(const TMdlpJournalFilter& F)
{
    TMdlpJournalSQL r;
    QStringList l{F.Out ? kOutcomeSelect : kIncomeSelect};
    // The name is passed without the colon and must match the one in the line added beside it.
    auto param = [&r](const char* Name, const Variant& V) { r.Params.emplace_back(QLatin1String(Name), V); };
    if (F.MinDate.isValid()) {
        l << QStringLiteral("and date_mdlp>=:min_date");
        param("min_date", Variant::FromDateTime(QDateToDateTime(F.MinDate)));
    }
    // The upper bound is exclusive and lies one day later: for 31.03 the condition is date_mdlp
    // before 01.04 00:00, so a row of 31.03 23:59 is still listed.
    if (F.MaxDate.isValid()) {
        l << QStringLiteral("and date_mdlp<:max_date");
        param("max_date", Variant::FromDateTime(QDateToDateTime(F.MaxDate) + 1.0));
    }
    // Each direction has its own status filter, and the other direction's field is ignored.
    if (!F.Out) {
        switch (F.ProcessedStatus) {
        case 1: l << QStringLiteral("and regdt_processed is null"); break;
        case 2: l << QStringLiteral("and regdt_processed is not null"); break;
        case 3: l << QStringLiteral("and result_processed=1"); break;
        // A null result satisfies neither this condition nor the previous one, so such a row
        // appears under neither choice.
        case 4: l << QStringLiteral("and result_processed>1"); break;
        default: break;
        }
    } else if (F.ProcessingDocStatus >= 1 && F.ProcessingDocStatus <= MDLPProcessingStatuses().size()) {
        // Choices count from 1 because 0 means no filter, while the list counts from 0: choice 3
        // binds the code at index 2.
        l << QStringLiteral("and processing_doc_status=:processing_doc_status");
        param("processing_doc_status", MDLPProcessingStatuses().at(F.ProcessingDocStatus - 1).Code);
    }
    if (!F.DocumentID.trimmed().isEmpty()) {
        l << QStringLiteral("and document_id=:doc_id");
        param("doc_id", F.DocumentID.trimmed());
    }
    const QString sender = F.SenderID.trimmed();
    if (!sender.isEmpty()) {
        // Both forms use the same parameter name, so the binding below does not depend on the
        // column chosen.
        l << (allDigits(sender) ? QStringLiteral("and sender=:sender_id") : QStringLiteral("and sender_sys_id=:sender_id"));
        param("sender_id", sender);
    }
    const QString receiver = F.ReceiverID.trimmed();
    if (!receiver.isEmpty()) {
        // The outgoing journal keeps a place or a participant id in receiver.
        l << (F.Out || allDigits(receiver) ? QStringLiteral("and receiver=:receiver_id")
                                           : QStringLiteral("and receiver_sys_id=:receiver_id"));
        param("receiver_id", receiver);
    }
    if (F.DocStatus >= 1 && F.DocStatus <= MDLPDocStatuses().size()) {
        l << QStringLiteral("and doc_status=:doc_status");
        param("doc_status", MDLPDocStatuses().at(F.DocStatus - 1).Code);
    }
    // The same number means a different type in each direction. A choice of 30 fits the outgoing
    // list but exceeds the 22 incoming types, where it filters nothing.
    const auto& types = F.Out ? MDLPOutcomeDocTypes() : MDLPIncomeDocTypes();
    if (F.DocType >= 1 && F.DocType <= types.size()) {
        l << QStringLiteral("and doc_type=:doc_type");
        param("doc_type", types.at(F.DocType - 1).Code);
    }
    // Unlike the ids, this text is not trimmed, so spaces at its ends take part in the search.
    if (!F.DocText.isEmpty()) {
        l << QStringLiteral("and document_data like :doc_data");
        param("doc_data", QLatin1Char('%') + F.DocText + QLatin1Char('%'));
    }
    if (F.MainOrg != 0) {
        l << QStringLiteral("and id_orgs = :id_orgs");
        param("id_orgs", Variant(F.MainOrg));
    }
    // The Out check keeps this column out of the incoming statement, whose select does not have
    // it.
    if (F.Out && F.TicketProcessed == 1) l << QStringLiteral("and regdt_ticket_processed is not null");
    if (F.Out && F.TicketProcessed == 2) l << QStringLiteral("and regdt_ticket_processed is null");
    if (F.Order == 1)
        l << QStringLiteral("order by date_mdlp desc");
    else if (F.Order == 2)
        l << QStringLiteral("order by regdt desc");
    else
        l << QStringLiteral("order by id desc");
    // The lines carry no spaces at their ends, so the line break is what separates them. The order
    // clause has to stay last, after all conditions.
    r.SQL = l.join(QLatin1Char('\n'));
    return r;
}

// Needs an open dataset produced by the select of the same direction; a null or closed one is left
// alone. It moves the cursor through all rows and leaves it on the first.
void FillMdlpJournalTexts(TDataSet* DS, bool Out)
{
    if (!DS || !DS->Active()) return;
    const auto& types = Out ? MDLPOutcomeDocTypes() : MDLPIncomeDocTypes();
    // The fields are looked up once here, not by name again for every row.
    TField* type = DS->FieldByName(QStringLiteral("doc_type"));
    TField* status = DS->FieldByName(QStringLiteral("doc_status"));
    TField* upload = DS->FieldByName(QStringLiteral("file_uploadtype"));
    TField* typeText = DS->FieldByName(QStringLiteral("doc_type_text"));
    TField* statusText = DS->FieldByName(QStringLiteral("doc_status_text"));
    TField* uploadText = DS->FieldByName(QStringLiteral("file_uploadtype_text"));
    TField* proc = Out ? DS->FieldByName(QStringLiteral("processing_doc_status")) : nullptr;
    TField* procText = Out ? DS->FieldByName(QStringLiteral("processing_doc_status_txt")) : nullptr;
    for (DS->First(); !DS->Eof(); DS->Next()) {
        DS->Edit();
        typeText->SetAsString(MdlpVocabName(types, type->AsString()));
        statusText->SetAsString(MdlpVocabName(MDLPDocStatuses(), status->AsString()));
        // The upload type is an index from 0, not a code to search for. "0" shows the first name,
        // while a non-number or an index past the end is shown as stored.
        const QString u = upload->AsString().trimmed();
        bool ok = false;
        const int ui = u.toInt(&ok);
        uploadText->SetAsString(ok && ui >= 0 && ui < MDLPUploadTypes().size() ? MDLPUploadTypes().at(ui) : u);
        if (proc) procText->SetAsString(MdlpVocabName(MDLPProcessingStatuses(), proc->AsString()));
        DS->Post();
    }
    DS->First();
}

// The server flips the value in a single update, so no other change can slip in between a read and
// a write. A null NewValue together with true means the mark was cleared; together with false it
// means there was no row.
bool ToggleMdlpIgnore(TFbDatabase* DB, bool Out, int64_t ID, Variant& NewValue)
{
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(true, false, false);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    // The id is returned only to show that a row was hit: regdt_ignore is null after clearing as
    // well, so it could not tell the two cases apart.
    q.SetSQL(QStringLiteral("update ") + table(Out) +
             QStringLiteral(" set regdt_ignore = iif(regdt_ignore is null, current_timestamp, null) where id = :id "
                            "returning id, regdt_ignore"));
    q.SetParamByName(QStringLiteral("id"), Variant(ID));
    q.ExecQuery();
    // RETURNING of an update that found no row gives nulls.
    const bool found = !q.Eof() && !q.FieldIsNull(0);
    NewValue = found ? q.FieldValue(1) : Variant::Null();
    q.Close();
    if (!found) {
        tr.Rollback();
        return false;
    }
    tr.Commit();
    return true;
}

// Ticket counts only for outgoing documents; for an incoming one the body is read regardless. The
// result speaks of the row and not of its text, so true does not promise that Text has content.
bool ReadMdlpJournalText(TFbDatabase* DB, bool Out, int64_t ID, bool Ticket, QString& Text)
{
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select ") + (Ticket && Out ? QStringLiteral("ticket_data") : QStringLiteral("document_data")) +
             QStringLiteral(" from ") + table(Out) + QStringLiteral(" where id = :id"));
    q.SetParamByName(QStringLiteral("id"), Variant(ID));
    q.ExecQuery();
    const bool found = !q.Eof();
    Text = found ? q.FieldValue(0).ToString() : QString();
    q.Close();
    tr.Commit();
    return found;
}

QString MdlpJournalRowGoneText(bool Out, int64_t ID)
{
    return QStringLiteral("Не найдена запись с ID = ") + QString::number(ID) +
           (Out ? QStringLiteral(" в таблице исходящих документов!") : QStringLiteral(" в таблице входящих документов!")) +
           QStringLiteral("\r\nВозможно, документ удален");
}

namespace {
// A local static is created at first use, so the processor can be set even during static
// initialisation. No lock guards it: set it before other threads read it.
TMdlpDocProcessor& processor()
{
    static TMdlpDocProcessor p;
    return p;
}
}  // namespace

void SetMdlpDocProcessor(TMdlpDocProcessor Processor) { processor() = std::move(Processor); }
// Returns the slot itself, so a later Set shows through the reference. Test it before calling,
// since an empty std::function throws.
const TMdlpDocProcessor& MdlpDocProcessor() { return processor(); }

// ---------------------------------------------------------------- history

QString MdlpIOStatusSQL(bool IsOut)
{
    // The word enters both the table and its key: "in" gives in_invoices_marks_io and
    // id_in_invoices_marks.
    const QString side = IsOut ? QStringLiteral("out") : QStringLiteral("in");
    return QStringLiteral("select a.*\n,iif(io_type = 1,'Исходящий','Входящий') as io_type_name\n"
                          ",case oper_result when 1 then 'Принято' when 2 then 'Отказано' else null end as oper_result_name\n"
                          "from ") +
           side + QStringLiteral("_invoices_marks_io a\nwhere a.id_") + side +
           QStringLiteral("_invoices_marks=:id\norder by a.id");
}

QString MdlpIOStatusInvoiceSQL(bool IsOut)
{
    // One arg call replaces every %1. The inner joins climb from mark to row to invoice, so a mark
    // missing either link gives no result.
    const QString s = IsOut ? QStringLiteral("out") : QStringLiteral("in");
    return QStringLiteral("select im.id,im.sgtin,im.boxnumber, i.number_doc,i.date_doc,i.id_storage,i.id_orgs,"
                          "(select name from orgs where id = i.id_storage) as name_storage,"
                          "(select name from orgs where id = i.id_orgs) as name_org from %1_invoices i "
                          "join %1_invoices_rows ir on ir.id_%1_invoices = i.id "
                          "join %1_invoices_marks im on im.id_%1_invoices_rows = ir.id where im.id = :id")
        .arg(s);
}

QString MdlpIOStatusOrgSQL(bool IsOut)
{
    // Climbs one level at most: a storage 12 with parent 7 gives 7, and without a parent it gives
    // 12.
    const QString s = IsOut ? QStringLiteral("out") : QStringLiteral("in");
    return QStringLiteral("select coalesce(orgs.id_parent_org,orgs.id) from orgs join %1_invoices i on i.id_storage = orgs.id "
                          "join %1_invoices_rows ir on ir.id_%1_invoices = i.id "
                          "join %1_invoices_marks im on im.id_%1_invoices_rows = ir.id where im.id = :id")
        .arg(s);
}

int64_t MdlpIOStatusOrg(TFbDatabase* DB, bool IsOut, int64_t MarkID)
{
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(MdlpIOStatusOrgSQL(IsOut));
    q.SetParamByName(QStringLiteral("id"), Variant(MarkID));
    q.ExecQuery();
    // 0 stands for no organisation, when the mark does not lead to a storage.
    const int64_t id = q.Eof() || q.FieldIsNull(0) ? 0 : q.FieldValue(0).ToInt64();
    q.Close();
    tr.Commit();
    return id;
}

QString MdlpIODocTypeName(const QString& DocType)
{
    if (DocType.isEmpty()) return QString();
    if (DocType == QStringLiteral("РВ")) return QStringLiteral("Регистратор выбытия");
    // Pointers let one loop walk both vocabularies without copying them; this needs both functions
    // to return references to the same type. A code present in both takes its incoming name.
    for (const auto* list : {&MDLPIncomeDocTypes(), &MDLPOutcomeDocTypes()})
        for (const TMdlpVocabRow& r : *list)
            if (r.Code == DocType) return r.Short;
    return QString();
}

QString MdlpIOMarkCaption(const TMdlpIOMarkInfo& I)
{
    // Joining only the known parts avoids a stray comma: an SSCC alone gives "SSCC: y", and
    // nothing known gives an empty string.
    QStringList parts;
    if (!I.SGTIN.isEmpty()) parts << QStringLiteral("SGTIN: ") + I.SGTIN;
    if (!I.SSCC.isEmpty()) parts << QStringLiteral("SSCC: ") + I.SSCC;
    return parts.join(QStringLiteral(", "));
}

QString MdlpIOInvoiceCaption(const TMdlpIOMarkInfo& I, bool IsOut)
{
    // Unlike in the mark caption, the labels stay even when their values are empty.
    return (IsOut ? QStringLiteral("Расходная") : QStringLiteral("Приходная")) + QStringLiteral(" № ") + I.NumberDoc +
           QStringLiteral(" от ") + DateToStr(I.DateDoc) + QStringLiteral(", склад: ") + I.NameStorage +
           QStringLiteral(", контрагент: ") + I.NameOrg;
}
