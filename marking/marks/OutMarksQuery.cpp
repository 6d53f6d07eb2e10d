/*
 * Builds the SQL for the list of outgoing invoice rows with their marks, and decides which
 * highlight rules apply to a cell of that list. The filter turns into "and" conditions and named
 * parameters, and its values also decide whether marks and goods are joined inner or left. An
 * inner select gives the rows and the id of the last exchange record, and an outer select adds
 * that record's columns. The cell rules read values by the column names the query produces, so a
 * renamed alias must be changed in both places.
 */
#include "marking/marks/OutMarksQuery.h"

#include "core/DateTime.h"
#include "core/UserErrors.h"
#include "datamodule/MdlpCodes.h"

namespace {

// Columns of the derived table "a". The key joins the row id and the mark id: row 12 with mark 345
// gives "12:345", and row 12 without a mark gives "12", because the null concatenation is replaced
// by an empty string. The sender's and receiver's identifiers fall back to the parent
// organisation, the participant id and the storage id independently, so one may be the
// organisation's own and the other its parent's.
QString innerColumns(bool Pow10)
{
    // The digit is the last argument of get_rational_norm_string, used alike for the quantity and
    // the balance, so both are formatted the same way.
    const QString p = Pow10 ? QStringLiteral("1") : QStringLiteral("0");
    return QStringLiteral(
               "cast(ir.id || coalesce(':'||im.id,'') as varchar(50)) as ID,\r\n"
               "  i.id as ID_OUT_INVOICES, ir.id as ID_OUT_INVOICES_ROWS,\r\n"
               "  i.DATE_DOC, i.NUMBER_DOC, i.NUMBER_DOC_EXT, i.ID_STORAGE, i.ID_ORGS, i.ID_ORGS_CONSIGNEE,\r\n"
               "  st.ID_PARENT_ORG, (select name from orgs where id = st.ID_PARENT_ORG) as NAME_PARENT_ORG,\r\n"
               "  coalesce(rec.mdlp_sys_id,rec.mdlp_sys_id,rec_parent.mdlp_sys_id) as receiver_id,\r\n"
               "  coalesce(rec.mdlp_storage_id,rec_parent.mdlp_storage_id) as receiver_storage_id,\r\n"
               "  coalesce(st.mdlp_sys_id,st_parent.mdlp_sys_id) as sender_id,\r\n"
               "  coalesce(st.mdlp_storage_id,st_parent.mdlp_storage_id) as sender_storage_id,\r\n"
               "  st.NAME as NAME_STORAGE, rec.name as NAME_ORG, cons.name as NAME_CONSIGNEE,\r\n"
               "  g.NAME, ir.ID_GOODS, g.CODE as CODE_GOODS,\r\n"
               "  dr.NAME as NAME_DOC_REASONS, dr.CODE as CODE_DOC_REASONS, i.ID_DOC_REASONS,\r\n"
               "  ir.PRICE, iir.PRICE_OUT,\r\n"
               "  ir.QUANTITY, ir.QUANTITY_DNMR,\r\n"
               "  get_rational_norm_string(ir.quantity,ir.quantity_dnmr,1,") +
           p +
           QStringLiteral(
               ") as QUANTITY_STRING,\r\n"
               "  get_rational_dbl(ir.quantity,ir.quantity_dnmr) as QUANTITY_DBL,\r\n"
               "  bal.BALANCE, bal.BALANCE_DNMR,\r\n"
               "  get_rational_norm_string(bal.BALANCE,bal.BALANCE_DNMR,1,") +
           p +
           QStringLiteral(
               ") as BALANCE_STRING,\r\n"
               "  get_rational_dbl(bal.balance,bal.balance_dnmr) as BALANCE_DBL,\r\n"
               "  cards.ISMARKING, ir.NDS,\r\n"
               "  im.id as ID_MARK, im.BARCODE, im.SGTIN, im.BOXNUMBER, im.SENT_TYPE,\r\n"
               "  im.REGDT as REGDT_MARKS, im.GTIN, im.SERIA, im.PRICE as PRICE_MARKS, im.SUMMARY_NDS as SUMMARY_NDS_MARKS,\r\n"
               "  im.IO_STATUS, im.IO_STATUS_DT,\r\n"
               "  (select max(id) from out_invoices_marks_io where id_out_invoices_marks = im.id) as IO_LAST_ID,\r\n"
               "  rec.mdlp_notregistered as RECEIVER_MDLP_NOTREG, cons.mdlp_notregistered as RECEIVER_MDLP_NOTREG1\r\n");
}

// These columns follow "a.*" and need the aliases "a" for the derived table and "b" for its last
// exchange record. IO_LAST_DOC_TYPE_NAME is a typed null, so the query itself gives no name for
// the document type. The result name is null for an oper_result other than 1 or 2.
QString outerColumns()
{
    return QStringLiteral(
               "  b.doc_type as IO_LAST_DOC_TYPE,\r\n"
               "  cast(null as varchar(50)) as IO_LAST_DOC_TYPE_NAME,\r\n"
               "  decode(b.io_type,0,'Входящий','Исходящий') as IO_LAST_IO_TYPE_NAME,\r\n"
               "  b.io_type as io_last_io_type, b.oper_text as io_last_oper_text, b.oper_result as io_last_oper_result,\r\n"
               "  b.oper_result_text as io_last_oper_result_text, b.document_id as io_last_document_id,\r\n"
               "  b.document_dt as io_last_document_dt,\r\n"
               "  decode(b.oper_result,1,'Принято',2,'Отказано') as io_last_oper_result_name,\r\n"
               "  ") +
           TMDLPUtils::GetSentTypeTextSQL(QStringLiteral("a.sent_type")) + QStringLiteral(" as SENT_TYPE_NAME,\r\n  ") +
           TMDLPUtils::GetDocIOStatusTextSQL(QStringLiteral("a.IO_STATUS")) + QStringLiteral(" as IO_STATUS_TEXT\r\n");
}

}  // namespace

const QStringList& OutMarksIOStatusItems()
{
    // BuildOutMarksSQL passes on an IOStatus only below 5, the number of items here, and treats
    // greater values as 0; a further item needs that limit raised as well.
    static const QStringList items{QStringLiteral("Все"), QStringLiteral("Пусто"), QStringLiteral("Запрос "), QStringLiteral("Отказ "),
                                   QStringLiteral("Подтверждено")};
    return items;
}

const QStringList& OutMarksGroupsItems()
{
    // The position matters: BuildOutMarksSQL turns index 2 into kind 3 of the shared condition and
    // passes other values unchanged, so reordering the items changes what is filtered.
    static const QStringList items{QStringLiteral("Все"), QStringLiteral("Только МДЛП"), QStringLiteral("Все НЕ ГИС-МТ")};
    return items;
}

// Conditions and parameters are collected side by side, then joined into one text. With IsMarking
// at 0 the list keeps rows whose card is marked, plus rows of unmarked cards that do have a mark;
// a row without a card matches neither and drops out.
TOutMarksSQL BuildOutMarksSQL(const TOutMarksFilter& F)
{
    // Typed numbers first: a text that is no number stops before any query.
    const QString numberText = F.NumberDoc.trimmed();
    const int64_t numberDoc = ParseNumberFilter(numberText, QStringLiteral("Номер накладной должен быть числом"));
    // The number is later bound as an int, so a value outside 32 bits is refused here instead of
    // being cut to another invoice's number.
    if (numberDoc < INT32_MIN || numberDoc > INT32_MAX) throw EInputError(QStringLiteral("Номер накладной должен быть числом"));
    const int64_t invoiceID = ParseNumberFilter(F.InvoiceID, QStringLiteral("ID накладной должен быть числом"));
    const int64_t goodsID = ParseNumberFilter(F.GoodsID, QStringLiteral("Товарный код (ID) должен быть числом"));
    const QString codeGoods = F.CodeGoods.trimmed(), nameGoods = F.NameGoods.trimmed();
    const QString sgtin = F.SGTIN.trimmed(), sscc = F.SSCC.trimmed();
    const QString storageName = F.StorageName.trimmed(), orgName = F.OrgName.trimmed();

    TOutMarksSQL r;
    QStringList where;
    // The name is stored without the colon and must match the placeholder in the condition added
    // beside it; a parameter is bound only when its condition is in the text.
    auto bind = [&](const char* Name, const Variant& V) { r.Params.emplace_back(QString::fromLatin1(Name), V); };
    // The null handling differs on purpose of the SQL: a null invoice_type fails "<> 1" and hides
    // the row, while nulls in the mdlp fields count as 0 and let it through.
    if (!F.ShowAllTypes)
        where << QStringLiteral(
            "and dr.invoice_type <> 1 and i.id_orgs is not null and coalesce(dr.mdlp_rr,0)=0 and coalesce(dr.mdlp_withdrawal_type,0)=0 "
            "and coalesce(dr.mdlp_withdrawal_wo_kkt,0)=0 and coalesce(dr.mdlp_destruction_type,0)=0");
    if (F.MinDate.isValid()) {
        where << QStringLiteral("and i.date_doc>=:min_date");
        bind("min_date", Variant::FromDateTime(QDateToDateTime(F.MinDate)));
    }
    if (F.MaxDate.isValid()) {
        where << QStringLiteral("and i.date_doc<=:max_date");
        bind("max_date", Variant::FromDateTime(QDateToDateTime(F.MaxDate)));
    }
    // This text enters the query as it is, so it must be a complete condition without a leading
    // "and", and a top-level "or" in it needs its own brackets.
    if (!F.DocReasonsCondition.isEmpty()) where << QStringLiteral("and  ") + F.DocReasonsCondition;
    // A chosen id wins over typed text: the name is searched only when the id is 0. The
    // organisation filter below works the same way.
    if (F.Storage != 0) {
        where << QStringLiteral("and i.id_storage = :id_storage");
        bind("id_storage", Variant(F.Storage));
    } else if (!storageName.isEmpty()) {
        where << QStringLiteral("and i.id_storage in (select id from orgs where name containing :p_name_storage)");
        bind("p_name_storage", Variant(storageName));
    }
    if (F.Org != 0) {
        where << QStringLiteral("and i.id_orgs = :id_orgs");
        bind("id_orgs", Variant(F.Org));
    } else if (!orgName.isEmpty()) {
        where << QStringLiteral("and i.id_orgs in (select id from orgs where name containing :p_name_org)");
        bind("p_name_org", Variant(orgName));
    }
    // The test is on the text, not on the number, so a typed 0 does filter by 0 while an empty
    // field does not filter.
    if (!numberText.isEmpty()) {
        where << QStringLiteral("and i.number_doc = :number_doc");
        bind("number_doc", Variant(int(numberDoc)));
    }
    // Identifiers are 64-bit parameters, never pasted into the text.
    if (!F.InvoiceID.trimmed().isEmpty()) {
        where << QStringLiteral("and i.id = :id_invoice");
        bind("id_invoice", Variant(invoiceID));
    }
    if (F.MainOrg != 0) {
        where << QStringLiteral("and st.id_parent_org = :id_main_org");
        bind("id_main_org", Variant(F.MainOrg));
    }
    where << (F.IsMarking == 0 ? QStringLiteral("and (cards.ismarking = 1 or cards.ismarking = 0 and im.id is not null)")
                               : MarksIsMarkingCondition(F.IsMarking));
    if (!F.GoodsID.trimmed().isEmpty()) {
        where << QStringLiteral("and ir.id_goods = :id_goods");
        bind("id_goods", Variant(goodsID));
    }
    if (!codeGoods.isEmpty()) {
        where << QStringLiteral("and g.code = :code_goods");
        bind("code_goods", Variant(codeGoods));
    }
    if (!nameGoods.isEmpty()) {
        where << QStringLiteral("and g.name containing :name_goods");
        bind("name_goods", Variant(nameGoods));
    }
    // Both code filters share this variable, so the SGTIN value must be bound before the SSCC call
    // can overwrite it.
    QString value;
    const QString sgtinWhere = MarkCodeCondition(QStringLiteral("im.sgtin"), QStringLiteral("p_sgtin"), sgtin, 27, value, true);
    if (!sgtinWhere.isEmpty()) {
        where << sgtinWhere;
        bind("p_sgtin", Variant(value));
    }
    const QString ssccWhere = MarkCodeCondition(QStringLiteral("im.boxnumber"), QStringLiteral("p_sscc"), sscc, 18, value, true);
    if (!ssccWhere.isEmpty()) {
        where << ssccWhere;
        bind("p_sscc", Variant(value));
    }
    where << MarksIOStatusCondition(F.IOStatus < 5 ? F.IOStatus : 0);
    where << MarksSentTypeCondition(F.SentType);
    // The combo's "Все НЕ ГИС-МТ" is the shared third kind.
    where << MarksGroupsCondition(F.MarksGroups == 2 ? 3 : F.MarksGroups);
    where.removeAll(QString());

    // Rows without marks stay only where no filter needs a mark; the goods
    // join is inner once a goods filter is set.
    r.OuterMarks = (F.IsMarking == 0 || F.IsMarking == 2 || F.IsMarking == 5) && F.SentType <= 0 && F.IOStatus <= 0 && sscc.isEmpty() &&
                   sgtin.isEmpty();
    // Code and name conditions reject a missing goods record by themselves, but the id filter
    // tests ir.id_goods; there the inner join also removes a row whose goods record does not
    // exist.
    r.OuterGoods = codeGoods.isEmpty() && nameGoods.isEmpty() && F.GoodsID.trimmed().isEmpty();

    // get_balances takes a column of ir, so its join must come after that table. The closing
    // "where 1=1" lets the conditions all start with "and", whichever of them comes first.
    QString s = QStringLiteral("select a.*,\r\n") + outerColumns() + QStringLiteral(" from (\r\nselect ") + innerColumns(F.Pow10AsDecimal) +
                QStringLiteral(
                    "from out_invoices i\r\n"
                    "join out_invoices_rows ir on ir.id_out_invoices = i.id\r\n") +
                (r.OuterMarks ? QStringLiteral("left join out_invoices_marks") : QStringLiteral("join out_invoices_marks")) +
                QStringLiteral(" im on im.id_out_invoices_rows = ir.id\r\n") +
                (r.OuterGoods ? QStringLiteral("left join goods") : QStringLiteral("join goods")) +
                QStringLiteral(
                    " g on ir.id_goods = g.id\r\n"
                    "join doc_reasons dr on i.id_doc_reasons = dr.id\r\n"
                    "left join get_balances(ir.id_in_invoices_rows) bal on 1=1\r\n"
                    "left join orgs st on i.id_storage = st.id\r\n"
                    "left join orgs st_parent on st.id_parent_org = st_parent.id\r\n"
                    "left join orgs rec on rec.id = i.id_orgs\r\n"
                    "left join orgs rec_parent on rec.id_parent_org = rec_parent.id\r\n"
                    "left join orgs cons on cons.id = i.id_orgs_consignee\r\n"
                    "left join in_invoices_rows iir on ir.id_in_invoices_rows = iir.id\r\n"
                    "left join cards on iir.id_cards = cards.id\r\n"
                    "where 1=1");
    for (const QString& w : where) s += QStringLiteral("\r\n ") + w;
    // The exchange record is joined outside because io_last_id is computed in the derived table.
    // It is the greatest id for the mark, so at most one record matches if ids are unique, and the
    // left join keeps rows that have no exchange.
    s += QStringLiteral("\r\norder by i.id desc\r\n) a\r\nleft join out_invoices_marks_io b on b.id = a.io_last_id");
    r.SQL = s;
    return r;
}

// Returns the names of the rules that apply, possibly two for one cell, with IDS ahead of
// COLORBADORGS. Column is compared case-sensitively, so it must come in upper case.
QStringList OutMarksCellRules(const QString& Column, const std::function<QString(const char*)>& Value)
{
    QStringList r;
    const bool sender = Column == QStringLiteral("SENDER_STORAGE_ID") || Column == QStringLiteral("SENDER_ID");
    const bool receiver = Column == QStringLiteral("RECEIVER_STORAGE_ID") || Column == QStringLiteral("RECEIVER_ID");
    // Other columns leave this empty without reading a value, so each test on it below must also
    // check the column.
    const QString own = (sender || receiver || Column == QStringLiteral("BARCODE") || Column == QStringLiteral("SGTIN"))
                            ? Value(Column.toLatin1().constData())
                            : QString();
    if (sender && own.isEmpty()) r << QStringLiteral("IDS");
    if (receiver) {
        // An unregistered receiver has no place in MDLP: an identifier there is as wrong as a missing one elsewhere.
        const QString flag = Value("RECEIVER_MDLP_NOTREG");
        // An empty flag, as from a null, counts as registered, just like "0".
        const bool notReg = !flag.isEmpty() && flag != QStringLiteral("0");
        // The rule fires when both sides differ: a registered receiver (false) with an empty id
        // (true), or an unregistered one (true) with a filled id (false). Registered with an id
        // and unregistered without one stay unmarked.
        if (own.isEmpty() != notReg) r << QStringLiteral("IDS");
    }
    // One code is enough: a row with only a box number does not get its empty barcode marked.
    if (Column == QStringLiteral("BARCODE") && own.isEmpty() && Value("SGTIN").isEmpty() && Value("BOXNUMBER").isEmpty())
        r << QStringLiteral("IDS");
    // An empty SGTIN has length 0 and so is marked too, including on rows that have only a box
    // number.
    if (Column == QStringLiteral("SGTIN") && own.size() != 27) r << QStringLiteral("SGTIN_RED");
    // Sender and receiver must differ in both the participant and the storage. With the same
    // SENDER_ID and RECEIVER_ID but storages "S1" and "S2" the rule still applies, and it does so
    // for all four identifier columns; two empty values also count as equal.
    if ((sender || receiver) &&
        !(Value("SENDER_ID") != Value("RECEIVER_ID") && Value("SENDER_STORAGE_ID") != Value("RECEIVER_STORAGE_ID")))
        r << QStringLiteral("COLORBADORGS");
    return r;
}
