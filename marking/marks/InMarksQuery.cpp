/*
 * Builds the Firebird block that lists incoming invoice rows with their marks, and supplies its
 * columns and the items of its filters. BuildInMarksSQL checks the typed numbers, gathers
 * parameters, where lines and row conditions in one TMarksBlockSQL, chooses outer or inner joins,
 * and has Assemble join this with the columns and the look-up statements. Filters on stored
 * columns go into the where part, while those on values the look-ups find are row conditions,
 * since such values exist only after a row is fetched. The columns, the from text and the look-ups
 * share table aliases and variable names, so a change to one has to be carried through the others.
 */
#include "marking/marks/InMarksQuery.h"

#include "core/DataSet.h"
#include "core/DateTime.h"
#include "core/UserErrors.h"
#include "datamodule/MdlpCodes.h"

namespace {

// Ties a variable to the type of a table column: col("orgs", "MDLP_SYS_ID") gives "type of column
// orgs.MDLP_SYS_ID". Firebird then takes the type from the table, so a widened column needs no
// edit here.
QString col(const char* Table, const char* Column) { return QStringLiteral("type of column %1.%2").arg(QLatin1String(Table), QLatin1String(Column)); }

// Each entry joins an output name, its Firebird type and the expression that fills it. The
// expressions use the aliases set in the from text of BuildInMarksSQL (i, ir, im, g, cards, st,
// st_parent, sup, sup_parent, cons, dr, bal), so an alias renamed there must be renamed here too.
std::vector<TMarksListColumn> makeColumns(bool Pow10)
{
    // Becomes the last argument of get_rational_norm_string in QUANTITY_STRING and BALANCE_STRING,
    // the one point where the two column lists differ.
    const QString p = Pow10 ? QStringLiteral("1") : QStringLiteral("0");
    auto c = [](const char* Name, const QString& Type, const QString& Expr) {
        return TMarksListColumn{QString::fromLatin1(Name), Type, Expr};
    };
    const QString tid = QStringLiteral("TID");
    const QString name = QStringLiteral("TNAME_NULL");
    const QString mdlpID = col("orgs", "MDLP_SYS_ID");
    const QString v200 = QStringLiteral("varchar(200)");
    const QString v50 = QStringLiteral("varchar(50)");
    // The first column is the key of a list row. Invoice row 15 with mark 7 gives "15:7"; without
    // a mark ':'||im.id is null, coalesce turns it into an empty text and the key is "15". Without
    // the coalesce the whole key would be null, because concatenation with null gives null in SQL.
    std::vector<TMarksListColumn> r = {
        c("ID", QStringLiteral("varchar(50)"), QStringLiteral("ir.id || coalesce(':'||im.id,'')")),
        c("ID_IN_INVOICES_ROWS", tid, QStringLiteral("ir.ID")),
        c("ID_IN_INVOICES_MARKS", tid, QStringLiteral("im.ID")),
        c("ID_CARDS", tid, QStringLiteral("ir.ID_CARDS")),
        c("ID_IN_INVOICES", tid, QStringLiteral("i.ID")),
        c("ID_IMPORT_INVOICES_ROWS", tid, QStringLiteral("ir.ID_IMPORT_INVOICES_ROWS")),
        c("DATE_DOC", col("in_invoices", "DATE_DOC"), QStringLiteral("i.DATE_DOC")),
        c("NUMBER_DOC", col("in_invoices", "NUMBER_DOC"), QStringLiteral("i.NUMBER_DOC")),
        c("NUMBER_DOC_ORGS", col("in_invoices", "NUMBER_DOC_ORGS"), QStringLiteral("i.NUMBER_DOC_ORGS")),
        c("DATE_DOC_ORGS", col("in_invoices", "DATE_DOC_ORGS"), QStringLiteral("i.DATE_DOC_ORGS")),
        c("ID_STORAGE", tid, QStringLiteral("i.ID_STORAGE")),
        c("ID_ORGS_SUPPLIER", tid, QStringLiteral("i.ID_ORGS")),
        c("ID_ORGS_CONSIGNOR", tid, QStringLiteral("i.ID_ORGS_CONSIGNOR")),
        c("ID_PARENT_ORG", tid, QStringLiteral("coalesce(st.ID_PARENT_ORG, st.ID)")),
        c("SENDER_ID", mdlpID, QStringLiteral("coalesce(cons.mdlp_sys_id, sup.mdlp_sys_id, sup_parent.mdlp_sys_id)")),
        c("SENDER_STORAGE_ID", mdlpID, QStringLiteral("coalesce(cons.mdlp_storage_id, sup.mdlp_storage_id, sup_parent.mdlp_sys_id)")),
        c("RECEIVER_ID", mdlpID, QStringLiteral("coalesce(st.mdlp_sys_id, st_parent.mdlp_sys_id)")),
        c("RECEIVER_STORAGE_ID", mdlpID, QStringLiteral("coalesce(st.mdlp_storage_id, st_parent.mdlp_storage_id)")),
        c("NAME_STORAGE", name, QStringLiteral("st.NAME")),
        c("NAME_ORG", name, QStringLiteral("sup.NAME")),
        c("NAME_CONSIGNOR", name, QStringLiteral("cons.NAME")),
        c("NAME", name, QStringLiteral("g.NAME")),
        c("NAME_DOC_REASONS", col("doc_reasons", "NAME"), QStringLiteral("dr.NAME")),
        c("ID_DOC_REASONS", tid, QStringLiteral("i.ID_DOC_REASONS")),
        c("CODE_DOC_REASONS", col("doc_reasons", "CODE"), QStringLiteral("dr.CODE")),
        c("INVOICE_TYPE", col("doc_reasons", "INVOICE_TYPE"), QStringLiteral("dr.INVOICE_TYPE")),
        c("PRICE", col("in_invoices_rows", "PRICE"), QStringLiteral("ir.PRICE")),
        c("PRICE_OUT", col("in_invoices_rows", "PRICE_OUT"), QStringLiteral("ir.PRICE_OUT")),
        c("QUANTITY", col("in_invoices_rows", "QUANTITY"), QStringLiteral("ir.QUANTITY")),
        c("QUANTITY_DNMR", col("in_invoices_rows", "QUANTITY_DNMR"), QStringLiteral("ir.QUANTITY_DNMR")),
        c("QUANTITY_STRING", QStringLiteral("varchar(100)"),
          QStringLiteral("get_rational_norm_string(ir.quantity, ir.quantity_dnmr, 1, ") + p + u')'),
        c("BALANCE", col("in_invoices_rows", "QUANTITY"), QStringLiteral("bal.BALANCE")),
        c("BALANCE_DNMR", col("in_invoices_rows", "QUANTITY_DNMR"), QStringLiteral("bal.BALANCE_DNMR")),
        c("BALANCE_STRING", QStringLiteral("varchar(100)"),
          QStringLiteral("get_rational_norm_string(bal.BALANCE, bal.BALANCE_DNMR, 1, ") + p + u')'),
        c("ISMARKING", QStringLiteral("smallint"), QStringLiteral("cards.ISMARKING")),
        c("CODE_GOODS", col("goods", "CODE"), QStringLiteral("g.CODE")),
        c("ID_GOODS", tid, QStringLiteral("g.ID")),
        c("NDS", QStringLiteral("TNDS_NULL"), QStringLiteral("ir.NDS")),
        c("BARCODE", col("in_invoices_marks", "BARCODE"), QStringLiteral("im.BARCODE")),
        c("SGTIN", col("in_invoices_marks", "SGTIN"), QStringLiteral("im.SGTIN")),
        c("BOXNUMBER", col("in_invoices_marks", "BOXNUMBER"), QStringLiteral("im.BOXNUMBER")),
        c("SENT_TYPE", col("in_invoices_marks", "SENT_TYPE"), QStringLiteral("im.SENT_TYPE")),
        c("REGDT", QStringLiteral("TREGDT_NULL"), QStringLiteral("coalesce(im.REGDT, ir.REGDT)")),
        c("GTIN", col("cards", "GTIN"), QStringLiteral("coalesce(im.GTIN, cards.GTIN)")),
        c("SERIA", col("cards", "SERIA"), QStringLiteral("cards.SERIA")),
        c("SUMMARY_NDS", QStringLiteral("TMONEY_NULL"), QStringLiteral("ir.SUMMARY_NDS")),
        c("ID_PARENT", tid, QStringLiteral("im.ID_PARENT")),
        c("IO_STATUS", col("in_invoices_marks", "IO_STATUS"), QStringLiteral("im.IO_STATUS")),
        c("IO_STATUS_TEXT", v200, TMDLPUtils::GetDocIOStatusTextSQL(QStringLiteral("im.IO_STATUS"))),
        c("IO_STATUS_DT", QStringLiteral("TREGDT_NULL"), QStringLiteral("im.IO_STATUS_DT")),
        c("SENT_TYPE_NAME", v200, TMDLPUtils::GetSentTypeTextSQL(QStringLiteral("im.sent_type"))),
    };
    // Filled per row by the look-ups of the loop body.
    const char* const looked[] = {"IO_LAST_ID", "OUT_INVOICE_DATE", "ID_OUT_INVOICES", "ID_OUT_INVOICES_ROWS", "ID_OUT_INVOICES_MARKS",
                                  "OUT_INVOICE_NUMBER_DOC", "OUT_INVOICE_TEXT", "IN_TR_INVOICE_DATE", "ID_IN_TR_INVOICES",
                                  "ID_IN_TR_INVOICES_ROWS", "ID_IN_TR_INVOICES_MARKS", "IN_TR_INVOICE_NUMBER_DOC", "IN_TR_INVOICE_TEXT",
                                  "IO_LAST_DOCUMENT_DT", "IO_LAST_DOCUMENT_ID", "IO_LAST_IO_TYPE", "IO_LAST_DOC_TYPE",
                                  "IO_LAST_DOC_TYPE_NAME", "IO_LAST_IO_TYPE_NAME", "IO_LAST_OPER_TEXT", "IO_LAST_OPER_RESULT",
                                  "IO_LAST_OPER_RESULT_NAME", "IO_LAST_OPER_RESULT_TEXT"};
    // Runs parallel to the names above by position: index 6, OUT_INVOICE_TEXT, takes v200. The
    // loop below takes its bound from the names alone, so a name and its type must be added or
    // removed together and at the same place.
    const QString lookedTypes[] = {tid, QStringLiteral("date"), tid, tid, tid, col("out_invoices", "NUMBER_DOC"), v200,
                                   QStringLiteral("date"), tid, tid, tid, col("in_invoices", "NUMBER_DOC"), v200,
                                   QStringLiteral("TREGDT_NULL"), QStringLiteral("TGUID_TEXT"), QStringLiteral("integer"),
                                   QStringLiteral("varchar(10)"), v50, v50, QStringLiteral("TMEMO"), QStringLiteral("smallint"), v50,
                                   QStringLiteral("TMEMO")};
    // These columns carry no select expression because lookups() assigns them. They are declared
    // whether or not a look-up is switched on, so the shape of the list does not depend on the
    // filter.
    for (size_t i = 0; i < std::size(looked); ++i) r.push_back(c(looked[i], lookedTypes[i], QString()));
    // Ordinary selected columns standing after the look-up ones, so code that walks the list must
    // test each entry for an expression and not assume that the look-up columns close it.
    r.push_back(c("ISNARCOTIC", QStringLiteral("TBOOL"), QStringLiteral("g.ISNARCOTIC")));
    r.push_back(c("ISPRECURSOR", QStringLiteral("TBOOL"), QStringLiteral("g.ISPRECURSOR")));
    return r;
}

// The condition that a mark of another invoice is the mark of the current row, shared by both
// invoice look-ups so that they agree on what counts as the same mark.
QString markMatch()
{
    // The box number counts only where the candidate has no SGTIN; otherwise a single pack would
    // match through the box it lies in. ASCII 29, the group separator, is stripped from both
    // barcodes, so a code stored with separators equals the same code stored without them. For a
    // row without a mark the three compared values are null, no comparison becomes true and
    // nothing is found. The outer brackets keep the alternatives under the preceding condition.
    return QStringLiteral(
        "     and (im.sgtin = :SGTIN\r\n"
        "          or im.sgtin is null and im.boxnumber = :boxnumber\r\n"
        "          or replace(im.barcode,ASCII_CHAR(29),'') = replace(:barcode,ASCII_CHAR(29),''))\r\n");
}

// The first invoice holding the mark, read over From (joins and conditions).
QString invoiceTextSelect(const QString& From)
{
    // The order of the six columns is a contract with the "into" lists in lookups(): date, invoice
    // id, row id, mark id, number, text. "first 1" is needed because a select into variables fails
    // in Firebird when several rows come back. The text for number 15 with reason code 3 starts
    // with "№ 15 от" and ends with "(3)"; a reason without a code shows its id, and no reason
    // leaves the brackets empty.
    return QStringLiteral(
               "select first 1 i.date_doc, i.id, ir.id, im.id, i.number_doc,\r\n"
               "  '№ '||i.number_doc ||' от '||i.date_doc||' ('||coalesce((select coalesce(code,id) from doc_reasons where id = "
               "i.id_doc_reasons),'') ||') '\r\n") +
           From;
}

// Returns statements that run for every fetched row and read its values as variables:
// :ID_IN_INVOICES_MARKS, :id_in_invoices_rows, :SGTIN, :boxnumber and :barcode. These names must
// therefore stay in the list of makeColumns.
QString lookups(const TInMarksFilter& F)
{
    // A part of the block's body: the last exchange record of the mark.
    QString s;
    // max(id) yields one row even when the mark has no exchange records, so IO_LAST_ID is
    // overwritten on each pass, with null if need be. The other variables are cleared by hand,
    // because the select below is skipped for a null id and they would keep the values of the
    // previous list row. decode turns result 1 into 'Принято' and 2 into 'Отказано'; another value
    // gives null.
    s += QStringLiteral(
        "select max(id) from in_invoices_marks_io\r\n"
        "    where id_in_invoices_marks = :ID_IN_INVOICES_MARKS\r\n"
        "    into :IO_LAST_ID;\r\n"
        "IO_LAST_DOCUMENT_DT = null; IO_LAST_DOCUMENT_ID = null; IO_LAST_IO_TYPE = null; IO_LAST_DOC_TYPE = null;\r\n"
        "IO_LAST_OPER_RESULT = null; IO_LAST_OPER_TEXT = null; IO_LAST_OPER_RESULT_NAME = null; IO_LAST_OPER_RESULT_TEXT = null;\r\n"
        "IO_LAST_IO_TYPE_NAME = null; IO_LAST_DOC_TYPE_NAME = null;\r\n"
        "if (IO_LAST_ID is not null) then\r\n"
        "  select DOCUMENT_DT, DOCUMENT_ID, IO_TYPE, DOC_TYPE, OPER_RESULT, OPER_TEXT,\r\n"
        "    decode(OPER_RESULT,1,'Принято',2,'Отказано'), OPER_RESULT_TEXT, decode(IO_TYPE,0,'Входящий',1,'Исходящий')\r\n"
        "  from in_invoices_marks_io\r\n"
        "  where id = :IO_LAST_ID\r\n"
        "  into :IO_LAST_DOCUMENT_DT, :IO_LAST_DOCUMENT_ID, :IO_LAST_IO_TYPE, :IO_LAST_DOC_TYPE, :IO_LAST_OPER_RESULT,\r\n"
        "    :IO_LAST_OPER_TEXT, :IO_LAST_OPER_RESULT_NAME, :IO_LAST_OPER_RESULT_TEXT, :IO_LAST_IO_TYPE_NAME;\r\n");
    if (F.FindOutInvoice) {
        // Outgoing rows point at the incoming row they were taken from, which narrows the search
        // before the mark is compared. A select that finds nothing leaves its target variables as
        // they were, so the row_count test clears them; otherwise a row would show the outgoing
        // invoice of the row before it.
        s += invoiceTextSelect(QStringLiteral("from out_invoices i\r\n"
                                              "  join out_invoices_rows ir on ir.id_out_invoices = i.id\r\n"
                                              "  join out_invoices_marks im on im.id_out_invoices_rows = ir.id\r\n"
                                              "where ir.id_in_invoices_rows = :id_in_invoices_rows\r\n")) +
             markMatch() +
             QStringLiteral(
                 "into :OUT_INVOICE_DATE, :ID_OUT_INVOICES, :ID_OUT_INVOICES_ROWS, :ID_OUT_INVOICES_MARKS, :OUT_INVOICE_NUMBER_DOC, "
                 ":OUT_INVOICE_TEXT;\r\n"
                 "if(row_count=0) then begin OUT_INVOICE_DATE = null; ID_OUT_INVOICES = null; ID_OUT_INVOICES_ROWS = null; "
                 "ID_OUT_INVOICES_MARKS = null; OUT_INVOICE_NUMBER_DOC = null; OUT_INVOICE_TEXT = null; end\r\n");
    }
    if (F.FindInTransferInvoice) {
        // Follows a transfer in two steps: from the current incoming row to the outgoing rows
        // taken from it, then through in_invoices_rows_join to the incoming rows that received
        // them. If row 10 was shipped as outgoing row 20 and received as incoming row 30, the
        // invoice of row 30 is found. Here i, ir and im mean the receiving invoice; the current
        // row is reached only through :id_in_invoices_rows.
        s += invoiceTextSelect(QStringLiteral("from in_invoices i\r\n"
                                              "  join in_invoices_rows ir on ir.id_in_invoices = i.id\r\n"
                                              "  join in_invoices_marks im on im.id_in_invoices_rows = ir.id\r\n"
                                              "  join in_invoices_rows_join j on j.id_in_invoices_rows = ir.id\r\n"
                                              "  join out_invoices_rows oir on j.id_out_invoices_rows = oir.id\r\n"
                                              "where oir.id_in_invoices_rows = :id_in_invoices_rows\r\n")) +
             markMatch() +
             QStringLiteral(
                 "into :IN_TR_INVOICE_DATE, :ID_IN_TR_INVOICES, :ID_IN_TR_INVOICES_ROWS, :ID_IN_TR_INVOICES_MARKS, "
                 ":IN_TR_INVOICE_NUMBER_DOC, :IN_TR_INVOICE_TEXT;\r\n"
                 "if(row_count=0) then begin IN_TR_INVOICE_DATE = null; ID_IN_TR_INVOICES = null; ID_IN_TR_INVOICES_ROWS = null; "
                 "ID_IN_TR_INVOICES_MARKS = null; IN_TR_INVOICE_NUMBER_DOC = null; IN_TR_INVOICE_TEXT = null; end\r\n");
    }
    return s;
}

}  // namespace

// Both lists are built on the first call and live until the program ends, so a caller may keep the
// reference. A reader of the result has to pass the same flag as the filter it was built with.
const std::vector<TMarksListColumn>& InMarksColumns(bool Pow10AsDecimal)
{
    static const std::vector<TMarksListColumn> c0 = makeColumns(false), c1 = makeColumns(true);
    return Pow10AsDecimal ? c1 : c0;
}

// Expands to a whole function body, braces included, which is why the definitions below have none
// of their own. The static list is built once per function, and the variadic form lets the commas
// between items through.
#define ITEMS(...)                                       \
    {                                                    \
        static const QStringList items{__VA_ARGS__};     \
        return items;                                    \
    }
// In these lists the position of an item lines up with the number BuildInMarksSQL tests. "Метка
// поставщика" is 2 and "Метка поставщика, нет марки" is 5, the two values besides 0 that let rows
// without marks stay. Inserting or reordering items shifts the meaning of the filters without any
// compile error.
const QStringList& InMarksIsMarkingItems()
ITEMS(QStringLiteral("Марка или метка поставщика"), QStringLiteral("Марка"), QStringLiteral("Метка поставщика"),
      QStringLiteral("Марка, нет метки поставщика"), QStringLiteral("Марка и метка поставщика"),
      QStringLiteral("Метка поставщика, нет марки"))
const QStringList& InMarksIOStatusItems()
ITEMS(QStringLiteral("Все"), QStringLiteral("Пусто"), QStringLiteral("Запрос "), QStringLiteral("Отказ "), QStringLiteral("Подтверждено"),
      QStringLiteral("SSCC: Разукомплектовано/извлечено"), QStringLiteral("Не разагрегированные SSCC"))
const QStringList& InMarksSentTypeItems()
ITEMS(QStringLiteral("Все"), QStringLiteral("Пусто"), QStringLiteral("Прямой акцепт"), QStringLiteral("Обратный акцепт"))
const QStringList& InMarksStatusOutInvoiceItems()
ITEMS(QStringLiteral("Все"), QStringLiteral("Есть расход"), QStringLiteral("Нет расхода"))
const QStringList& InMarksStatusInTransferItems()
ITEMS(QStringLiteral("Все"), QStringLiteral("Найдено"), QStringLiteral("НЕ найдено"), QStringLiteral("Найдено в расходе или приходе"),
      QStringLiteral("Не найдено ни в расходе, ни в приходе"))
const QStringList& InMarksGroupsItems()
ITEMS(QStringLiteral("Все"), QStringLiteral("Только МДЛП"), QStringLiteral("Входящие в ГИС-МТ группы"), QStringLiteral("Все НЕ ГИС-МТ"))
const QStringList& InMarksLastResultItems() ITEMS(QStringLiteral("Все"), QStringLiteral("Принято"), QStringLiteral("Отказано"))
const QStringList& InMarksSSCCItems()
ITEMS(QStringLiteral("Все"), QStringLiteral("Групповые марки (SSCC,КИТУ)"), QStringLiteral("Обычные марки"))
#undef ITEMS

TInMarksSQL BuildInMarksSQL(const TInMarksFilter& F)
{
    // Typed numbers first: a text that is no number stops before any query.
    int64_t numberDoc = 0;
    // The text, not the number, tells whether the filter is set: an empty field means no filter,
    // while a typed 0 looks for number 0.
    const QString numberText = F.NumberDoc.trimmed();
    if (!numberText.isEmpty()) {
        bool ok = false;
        numberDoc = numberText.toLongLong(&ok);
        // The range is checked because the parameter is a 32-bit INTEGER. 3000000000 parses as a
        // 64-bit number, but the cast to int further down would turn it into a different one, so
        // it is refused like a text without a number.
        if (!ok || numberDoc < INT32_MIN || numberDoc > INT32_MAX) throw EInputError(QStringLiteral("Номер накладной должен быть числом"));
    }
    const int64_t invoiceID = ParseNumberFilter(F.InvoiceID, QStringLiteral("ID накладной должен быть числом"));
    const int64_t goodsID = ParseNumberFilter(F.GoodsID, QStringLiteral("Товарный код (ID) должен быть числом"));
    const QString codeGoods = F.CodeGoods.trimmed(), nameGoods = F.NameGoods.trimmed();
    const QString sgtin = F.SGTIN.trimmed(), sscc = F.SSCC.trimmed(), numberDocOrg = F.NumberDocOrg.trimmed();
    const QString storageName = F.StorageName.trimmed(), orgName = F.OrgName.trimmed();

    // Collects the pieces in any mix of filters. A where line that names a :p_ parameter needs its
    // AddInput under the same condition, or the block refers to an undeclared name; the difference
    // in letter case does not matter to Firebird.
    TMarksBlockSQL b;
    QString sgtinValue, ssccValue, resultTextValue;
    // The condition is the return value and the value to bind comes back through the last
    // argument, so this must run before AddInput reads sgtinValue. An empty condition means that
    // neither the parameter nor the where line is added.
    const QString sgtinWhere = MarkCodeCondition(QStringLiteral("im.sgtin"), QStringLiteral("p_sgtin"), sgtin, 27, sgtinValue);
    const QString ssccWhere = MarkCodeCondition(QStringLiteral("im.boxnumber"), QStringLiteral("p_sscc"), sscc, 18, ssccValue);
    // Tests a text that the look-ups fetch, so it is added later as a row condition and not as a
    // where line.
    const QString resultTextCond = LastResultTextCondition(F.LastOperResultText.trimmed(), resultTextValue);

    // Input parameters in the declared order.
    if (F.MinDate.isValid()) b.AddInput(QStringLiteral("P_MIN_DATE"), QStringLiteral("DATE"), Variant::FromDateTime(QDateToDateTime(F.MinDate)));
    // Each bound is optional by itself: an invalid date leaves that side of the period open.
    if (F.MaxDate.isValid()) b.AddInput(QStringLiteral("P_MAX_DATE"), QStringLiteral("DATE"), Variant::FromDateTime(QDateToDateTime(F.MaxDate)));
    if (!numberText.isEmpty()) b.AddInput(QStringLiteral("P_NUMBER_DOC"), QStringLiteral("INTEGER"), Variant(int(numberDoc)));
    if (!numberDocOrg.isEmpty()) b.AddInput(QStringLiteral("P_NUMBER_DOC_ORGS"), QStringLiteral("VARCHAR(200)"), Variant(numberDocOrg));
    if (!codeGoods.isEmpty()) b.AddInput(QStringLiteral("P_CODE_GOODS"), QStringLiteral("VARCHAR(200)"), Variant(codeGoods));
    if (!nameGoods.isEmpty()) b.AddInput(QStringLiteral("P_NAME_GOODS"), QStringLiteral("VARCHAR(200)"), Variant(nameGoods));
    if (!sgtinWhere.isEmpty()) b.AddInput(QStringLiteral("P_SGTIN"), QStringLiteral("VARCHAR(200)"), Variant(sgtinValue));
    if (!ssccWhere.isEmpty()) b.AddInput(QStringLiteral("P_SSCC"), QStringLiteral("VARCHAR(200)"), Variant(ssccValue));
    // A chosen storage id takes precedence over a typed name. The test mirrors the if and else of
    // the where lines, so the name parameter is declared just when the name condition uses it; the
    // organisation filter below works the same way.
    if (F.Storage == 0 && !storageName.isEmpty()) b.AddInput(QStringLiteral("P_NAME_STORAGE"), QStringLiteral("TNAME_NULL"), Variant(storageName));
    if (F.Org == 0 && !orgName.isEmpty()) b.AddInput(QStringLiteral("P_NAME_ORG"), QStringLiteral("TNAME_NULL"), Variant(orgName));
    if (!resultTextCond.isEmpty())
        b.AddInput(QStringLiteral("P_IO_LAST_OPER_RESULT_TEXT"), QStringLiteral("varchar(500)"), Variant(resultTextValue));
    // Identifiers as 64-bit parameters, never pasted into the text.
    if (invoiceID != 0 || !F.InvoiceID.trimmed().isEmpty()) b.AddInput(QStringLiteral("P_ID_INVOICE"), QStringLiteral("BIGINT"), Variant(invoiceID));
    // The text is tested as well as the number, so a typed 0 still declares the parameter that the
    // where line on ir.id_goods names.
    if (goodsID != 0 || !F.GoodsID.trimmed().isEmpty()) b.AddInput(QStringLiteral("P_ID_GOODS"), QStringLiteral("BIGINT"), Variant(goodsID));
    if (F.MainOrg != 0) b.AddInput(QStringLiteral("P_ID_MAIN_ORG"), QStringLiteral("BIGINT"), Variant(F.MainOrg));

    // The where lines in their order.
    if (F.MinDate.isValid()) b.AddWhere(QStringLiteral("and i.date_doc>=:p_min_date"));
    if (F.MaxDate.isValid()) b.AddWhere(QStringLiteral("and i.date_doc<=:p_max_date"));
    // "containing" finds a part of the name regardless of case and may hit several organisations,
    // hence "in" for the typed name against "=" for a chosen id.
    if (F.Storage != 0) b.AddWhere(QStringLiteral("and i.id_storage = ") + QString::number(F.Storage));
    else if (!storageName.isEmpty()) b.AddWhere(QStringLiteral("and i.id_storage in (select id from orgs where name containing :p_name_storage)"));
    if (F.Org != 0) b.AddWhere(QStringLiteral("and i.id_orgs = ") + QString::number(F.Org));
    else if (!orgName.isEmpty()) b.AddWhere(QStringLiteral("and i.id_orgs in (select id from orgs where name containing :p_name_org)"));
    if (!numberText.isEmpty()) b.AddWhere(QStringLiteral("and i.number_doc = :p_number_doc"));
    if (!numberDocOrg.isEmpty()) b.AddWhere(QStringLiteral("and i.number_doc_orgs = :p_number_doc_orgs"));
    if (!F.InvoiceID.trimmed().isEmpty()) b.AddWhere(QStringLiteral("and i.id = :p_id_invoice"));
    // Inserted as ready SQL: it has to come without a leading "and" and can use only the aliases
    // of the from text.
    if (!F.DocReasonsCondition.isEmpty()) b.AddWhere(QStringLiteral("and  ") + F.DocReasonsCondition);
    if (!F.GoodsID.trimmed().isEmpty()) b.AddWhere(QStringLiteral("and ir.id_goods = :p_id_goods"));
    if (!codeGoods.isEmpty()) b.AddWhere(QStringLiteral("and g.code = :p_code_goods"));
    if (!nameGoods.isEmpty()) b.AddWhere(QStringLiteral("and g.name containing :p_name_goods"));
    if (!sgtinWhere.isEmpty()) b.AddWhere(sgtinWhere);
    if (!ssccWhere.isEmpty()) b.AddWhere(ssccWhere);
    b.AddWhere(MarksIOStatusCondition(F.IOStatus));
    b.AddWhere(MarksSentTypeCondition(F.SentType));
    if (F.MainOrg != 0) b.AddWhere(QStringLiteral("and st.id_parent_org = :p_id_main_org"));
    // For 0 a row stays if its card is flagged for marking or if it has a mark. The second half
    // keeps marked rows that have no card, where cards.ismarking is null because of the left join.
    b.AddWhere(F.IsMarking == 0 ? QStringLiteral("and (cards.ismarking = 1 or im.id is not null)") : MarksIsMarkingCondition(F.IsMarking));
    b.AddWhere(MarksGroupsCondition(F.MarksGroups));
    // The two conditions are exact opposites. A mark with a box number and no SGTIN falls under 1;
    // one with both, one with neither, and a row without a mark fall under 2.
    if (F.MarksSSCC == 1) b.AddWhere(QStringLiteral("and im.boxnumber is not null and im.sgtin is null"));
    else if (F.MarksSSCC == 2) b.AddWhere(QStringLiteral("and (im.boxnumber is null or im.sgtin is not null)"));

    // The row conditions after the look-ups.
    if (F.LastOperResult == 1 || F.LastOperResult == 2) b.AddRowCondition(QStringLiteral(":IO_LAST_OPER_RESULT = ") + QString::number(F.LastOperResult));
    if (!resultTextCond.isEmpty()) b.AddRowCondition(resultTextCond);
    // 1 asks for "is not null" and 2 for "is null". The look-up must be on, because without it the
    // id is null in every row: 1 would empty the list and 2 would filter nothing.
    if (F.FindOutInvoice && (F.StatusOutInvoice == 1 || F.StatusOutInvoice == 2))
        b.AddRowCondition(QStringLiteral("(:id_out_invoices is ") + (F.StatusOutInvoice == 1 ? QStringLiteral(" not ") : QString()) +
                          QStringLiteral(" null)"));
    // 1 and 2 look at the transfer invoice alone, 3 wants either invoice and 4 neither. The last
    // two also read id_out_invoices, which only the outgoing look-up fills.
    if (F.FindInTransferInvoice) {
        if (F.StatusInTransferInvoice == 1 || F.StatusInTransferInvoice == 2)
            b.AddRowCondition(QStringLiteral("(:id_in_tr_invoices is ") + (F.StatusInTransferInvoice == 1 ? QStringLiteral(" not ") : QString()) +
                              QStringLiteral(" null)"));
        else if (F.StatusInTransferInvoice == 3)
            b.AddRowCondition(QStringLiteral("(:id_in_tr_invoices is not null or :id_out_invoices is not null)"));
        else if (F.StatusInTransferInvoice == 4)
            b.AddRowCondition(QStringLiteral("(:id_in_tr_invoices is null and :id_out_invoices is null)"));
    }

    // Rows without marks stay only where no filter needs a mark; the goods
    // join is inner once a goods filter is set.
    const bool outerMarks = (F.IsMarking == 0 || F.IsMarking == 2 || F.IsMarking == 5) && F.SentType == 0 && F.IOStatus == 0 &&
                            sscc.isEmpty() && sgtin.isEmpty();
    // A row without goods fails a condition on g.code or g.name anyway, so the inner join loses
    // nothing there and leaves Firebird free to start from the goods.
    const bool outerGoods = codeGoods.isEmpty() && nameGoods.isEmpty() && F.GoodsID.trimmed().isEmpty();
    // An invoice row gives one list row per mark, or a single one with null mark columns when the
    // marks join is outer. The parent joins supply the fallback identifiers in the coalesce
    // expressions of makeColumns. get_balances takes ir.id as its argument and so has no key to
    // join on; "left join ... on 1=1" keeps the row even if it returns nothing.
    const QString from = QStringLiteral(" from in_invoices i join in_invoices_rows ir on ir.id_in_invoices = i.id left join cards on ir.id_cards = cards.id") +
                         (outerMarks ? QStringLiteral(" left ") : QString()) +
                         QStringLiteral(" join in_invoices_marks im on im.id_in_invoices_rows = ir.id") +
                         (outerGoods ? QStringLiteral(" left") : QString()) + QStringLiteral(" join goods g on ir.id_goods = g.id") +
                         QStringLiteral(" left join orgs st on st.id = i.id_storage"
                                        " left join orgs st_parent on st_parent.id = st.id_parent_org"
                                        " left join orgs sup on sup.id = i.id_orgs"
                                        " left join orgs cons on cons.id = i.id_orgs_consignor"
                                        " left join orgs sup_parent on sup_parent.id = sup.id_parent_org"
                                        " left join doc_reasons dr on i.id_doc_reasons = dr.id"
                                        " left join get_balances(ir.id) bal on 1=1");
    const auto& all = InMarksColumns(F.Pow10AsDecimal);
    TInMarksSQL r;
    // Invoices come with the highest id first. The look-ups are built from the same filter as the
    // row conditions, so a condition on an invoice id meets the statements that fill it.
    r.SQL = b.Assemble(all, from, QStringLiteral("order by i.id desc"), lookups(F));
    r.Params = b.Params;
    return r;
}
