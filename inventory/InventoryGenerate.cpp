/*
 * Builds the text of a Firebird execute block that fills or recounts an inventory sheet on the
 * server, runs it in one transaction, and separately clears or restores the counted quantities.
 * The header row read from inventories is turned into a TInventoryGenHeader, which decides the
 * joins, filters and parameters of the block. While it runs, the block tags the sheet rows and
 * marks it has met in temp_ids, and its closing statements treat what is left untagged as no
 * longer in stock. The client has to fetch the block's progress rows to the end and only then
 * commit.
 */
#include "inventory/InventoryGenerate.h"

#include "core/DataFolder.h"
#include "core/DatabaseError.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "db/FbClient.h"
#include "db/OwnConnection.h"

#include <QFile>
#include <QStringList>
#include "inventory/InventoryHelpers.h"

namespace {
// A sheet column and the source expression of the block's loop.
struct TMapCol {
    // Column of inventories_rows; with the prefix V_ it also names the block variable that carries
    // the value.
    const char* Col;
    // May refer only to the aliases that sourceFrom joins when Count is false (i, ir, goods, c, p,
    // co, bal) and to the block's inputs.
    const char* Src;
};
// Every mapped column of a sheet row but the batch and the counted balance.
const TMapCol kRowCols[] = {
    {"ID_CARDS", "c.id"},
    {"ID_GOODS", "goods.id"},
    {"CODE_GOODS", "goods.code"},
    {"NAME", "goods.name"},
    {"UNITS", "goods.units"},
    {"BALANCE", "bal.balance"},
    {"BALANCE_DNMR", "bal.balance_dnmr"},
    {"QUANTITY_IN", "ir.quantity"},
    {"QUANTITY_IN_DNMR", "ir.quantity_dnmr"},
    {"PRICE", "ir.price_out"},
    {"PRICE_IN", "c.price"},
    {"NDS", "ir.nds"},
    {"NDS_IN", "c.nds"},
    {"DATE_DOC", "i.date_doc"},
    {"NUMBER_DOC", "i.number_doc"},
    {"SERIA", "c.seria"},
    {"SHELF_LIFE", "c.shelf_life"},
    {"BARCODE", "c.barcode"},
    {"PLACE_CAP", "goods.place_cap"},
    {"DNMR", "goods.dnmr"},
    {"BOX", "(select first 1 ga.box from goods_attributes ga where ga.id_goods = goods.id and ga.id_storage = :ID_STORAGE)"},
    {"BOX_ALL", "(select first 1 ga.box from goods_attributes ga where ga.id_goods = goods.id and ga.id_storage is null)"},
    {"BOX_TYPE", "goods.box_type"},
    {"ID_PRODUCERS", "c.id_producers"},
    {"NAME_PRODUCER", "p.name"},
    {"ID_COUNTRIES", "p.id_countries"},
    {"NAME_COUNTRY", "co.name"},
    {"ISMARKING", "c.ismarking"},
    {"ISLIVENEED", "goods.isliveneed"},
    {"ISNARCOTIC", "goods.isnarcotic"},
};
// The mapped columns of a mark row but the incoming mark, the book part and the counted part.
const char* const kMarkCols[] = {"BARCODE", "BOXNUMBER", "SGTIN", "GTIN", "SERIA", "PRICE", "SUMMARY_NDS"};

QString InventoryGenerateL(const char* s) { return QString::fromLatin1(s); }

// The joins and conditions of the batches the inventory counts.
QString sourceFrom(const TInventoryGenHeader& H, bool Count)
{
    // The count needs goods only to test the two flags; otherwise the join is left out. A left
    // join drops no batch, so the total still fits the loop.
    const bool goodsFilter = H.IsLiveneed || H.IsNarcotic;
    QString s = QStringLiteral(" from in_invoices i join in_invoices_rows ir on ir.id_in_invoices = i.id");
    if (!Count || goodsFilter) s += QStringLiteral(" left join goods on goods.id = ir.id_goods");
    // The source of finance condition reads c.id_in_invoices_rows, so the count needs cards as
    // well once that filter is set.
    if (!Count || H.IDSourceOfFinance != 0) s += QStringLiteral(" left join cards c on c.id = ir.id_cards");
    if (!Count)
        s += QStringLiteral(" left join producers p on p.id = c.id_producers left join countries co on co.id = p.id_countries");
    // The balance is computed per batch, on the given date or, with null, as it is now. A batch
    // with a null or zero balance is skipped, while a negative one stays in. The where clause
    // starts here, so the conditions below can simply be added with "and".
    s += QStringLiteral(" left join get_balances(ir.id, %1) bal on true where i.id_storage = :ID_STORAGE and coalesce(bal.balance,0) <> 0")
             .arg(H.HasDateBalances ? QStringLiteral(":DATE_BAL") : QStringLiteral("null"));
    // The finance source is looked up through the incoming row the card refers to, ir0, which need
    // not be the batch row ir itself.
    if (H.IDSourceOfFinance != 0)
        s += QStringLiteral(" and exists (select 1 from in_invoices_rows ir0 join in_invoices i0 on i0.id = ir0.id_in_invoices"
                            " where ir0.id = c.id_in_invoices_rows and i0.id_orgs_source_of_finance = :ID_SOF)");
    if (H.IsLiveneed) s += QStringLiteral(" and goods.isliveneed = 1");
    if (H.IsNarcotic) s += QStringLiteral(" and goods.isnarcotic = 1");
    return s;
}

// Kept apart because GenerateInventoryScript finds and replaces exactly this text; both callers
// must get the same string, line end included.
QString headerLine()
{
    // Only the head of the block: its body follows.
    return QStringLiteral("execute block (ID_INVENTORIES bigint = :ID_INVENTORIES, ID_STORAGE bigint = :ID_STORAGE,"
                          " ID_SOF bigint = :ID_SOF, DATE_BAL date = :DATE_BAL)") +
           QLatin1Char('\n');
}


}  // namespace

// Only Mode 1 gives the recount, any other value the plain filling. Both share the batch loop, the
// mark arithmetic and the closing deletions; they differ in whether an existing row is looked up
// first and its counted values carried over.
QString GenerateInventorySQL(int Mode, const TInventoryGenHeader& H)
{
    const bool upd = Mode == 1;
    const QString adding = upd ? QStringLiteral("Добавление и изменение записей:") : QStringLiteral("Добавление записей:");
    const QString added = upd ? QStringLiteral("Добавлено/изменено: ") : QStringLiteral("Добавлено: ");
    QStringList b;
    // RESULT_MESS must hold the longest message, or the assignment fails and ends the run. The
    // recount's progress text has 57 fixed characters, which leaves 43 for its four counters. The
    // lone "as" line is also the place where GenerateInventoryScript inserts its variables.
    b << headerLine() + QStringLiteral("returns (RESULT_MESS varchar(100))\nas");
    for (const char* v : {"CNT", "CNT_FULL", "CNT_CHANGED", "CNT_MARKS_CHANGED", "CNT_DEL", "CNT_MARKS_DEL", "CHANGED"})
        b << QStringLiteral("declare variable %1 integer;").arg(InventoryGenerateL(v));
    b << QStringLiteral("declare variable ID_ROW bigint;") << QStringLiteral("declare variable ID_MROW bigint;")
      << QStringLiteral("declare variable V_ID_IN_INVOICES_ROWS bigint;")
      << QStringLiteral("declare variable V_BALANCE_REAL type of column inventories_rows.balance_real;")
      << QStringLiteral("declare variable V_BALANCE_REAL_DNMR type of column inventories_rows.balance_real_dnmr;");
    // The variables take the types of the sheet's columns, so a source value is brought to its
    // stored form before it is compared. A price with more decimals than the column keeps would
    // otherwise look changed on every recount.
    for (const TMapCol& c : kRowCols)
        b << QStringLiteral("declare variable V_%1 type of column inventories_rows.%1;").arg(InventoryGenerateL(c.Col));
    b << QStringLiteral("declare variable M_ID bigint;") << QStringLiteral("declare variable M_BARCODE_HASH bigint;")
      << QStringLiteral("declare variable PART bigint;") << QStringLiteral("declare variable PART_DNMR integer;")
      << QStringLiteral("declare variable REAL_PART bigint;") << QStringLiteral("declare variable REAL_PART_DNMR integer;")
      << QStringLiteral("declare variable Q bigint;") << QStringLiteral("declare variable QD integer;");
    // The same for the marks: each variable has the type of the inventories_marks column it is
    // written to.
    for (const char* c : kMarkCols)
        b << QStringLiteral("declare variable M_%1 type of column inventories_marks.%1;").arg(InventoryGenerateL(c));
    b << QStringLiteral("begin");
    b << QStringLiteral("  RESULT_MESS = '%1';").arg(adding);
    // Tags left by an earlier run would protect rows and marks that this run does not meet, so the
    // block starts by removing both kinds.
    b << QStringLiteral("  delete from temp_ids where tagvalue in ('INVENT','INVENTMARKS');");
    // Variables start as null in PSQL and null + 1 stays null, so the counters need a zero first.
    b << QStringLiteral("  CNT = 0; CNT_CHANGED = 0; CNT_MARKS_CHANGED = 0;");
    b << QStringLiteral("  select count(*)") + sourceFrom(H, true) + QStringLiteral(" into CNT_FULL;");
    // The loop over the batches.
    QStringList sel, into;
    // The select list and the into list are matched by position; both are filled from kRowCols in
    // the same pass so that they cannot drift apart.
    sel << QStringLiteral("ir.id");
    into << QStringLiteral(":V_ID_IN_INVOICES_ROWS");
    for (const TMapCol& c : kRowCols) {
        sel << InventoryGenerateL(c.Src);
        into << QStringLiteral(":V_") + InventoryGenerateL(c.Col);
    }
    b << QStringLiteral("  for select ") + sel.join(QStringLiteral(", ")) + sourceFrom(H, false) + QStringLiteral(" for update");
    b << QStringLiteral("    into ") + into.join(QStringLiteral(", "));
    b << QStringLiteral("  do begin");
    b << QStringLiteral("    CNT = CNT + 1;");
    QStringList cols, vals, diffs;
    cols << QStringLiteral("ID") << QStringLiteral("ID_INVENTORIES") << QStringLiteral("ID_IN_INVOICES_ROWS");
    vals << QStringLiteral(":ID_ROW") << QStringLiteral(":ID_INVENTORIES") << QStringLiteral(":V_ID_IN_INVOICES_ROWS");
    for (const TMapCol& c : kRowCols) {
        cols << InventoryGenerateL(c.Col);
        vals << QStringLiteral(":V_") + InventoryGenerateL(c.Col);
        // "is distinct from" gives a plain yes or no for nulls too: null against null is
        // unchanged, null against 5 is changed. With <> the second case would be unknown and the
        // change missed.
        diffs << QStringLiteral("r.%1 is distinct from :V_%1").arg(InventoryGenerateL(c.Col));
    }
    // The counted balance is written with the row but is not among the differences, since a
    // recount must not take a user's count for a change of the book data.
    cols << QStringLiteral("BALANCE_REAL") << QStringLiteral("BALANCE_REAL_DNMR");
    vals << QStringLiteral(":V_BALANCE_REAL") << QStringLiteral(":V_BALANCE_REAL_DNMR");
    if (!upd) {
        // ID_ROW still holds the previous batch's row at this point, so it is cleared before the
        // insert. The counted balance starts equal to the book balance, so a new row shows neither
        // surplus nor shortage.
        b << QStringLiteral("    ID_ROW = null; V_BALANCE_REAL = V_BALANCE; V_BALANCE_REAL_DNMR = V_BALANCE_DNMR;");
        b << QStringLiteral("    insert into inventories_rows (") + cols.join(QLatin1Char(',')) + QStringLiteral(") values (") +
                 vals.join(QLatin1Char(',')) + QStringLiteral(") returning id into ID_ROW;");
        b << QStringLiteral("    CNT_CHANGED = CNT_CHANGED + 1;");
    } else {
        // A select that finds no row leaves its into variables untouched. Without this reset a new
        // batch would take over the ID of the row before it and overwrite that row.
        b << QStringLiteral("    ID_ROW = null; CHANGED = 0;");
        // "first 1" keeps the select a singleton; two sheet rows for one batch would otherwise
        // raise an error.
        b << QStringLiteral("    select first 1 r.id, r.balance_real, r.balance_real_dnmr, iif(") +
                 diffs.join(QStringLiteral(" or ")) + QStringLiteral(", 1, 0)");
        b << QStringLiteral("      from inventories_rows r where r.id_inventories = :ID_INVENTORIES and r.id_in_invoices_rows = :V_ID_IN_INVOICES_ROWS");
        b << QStringLiteral("      into ID_ROW, V_BALANCE_REAL, V_BALANCE_REAL_DNMR, CHANGED;");
        b << QStringLiteral("    if (ID_ROW is null) then begin V_BALANCE_REAL = V_BALANCE; V_BALANCE_REAL_DNMR = V_BALANCE_DNMR; end");
        // With a stored book balance of 10, a count of 7 and a new book balance of 12, CHANGED is
        // 1 and the row is written with BALANCE 12 and BALANCE_REAL 7. A row without differences
        // is not written at all.
        b << QStringLiteral("    if (ID_ROW is null or CHANGED = 1) then begin");
        // A null ID_ROW matches no stored row and leads to an insert; a found one updates that
        // row. Either way ID_ROW is set afterwards, which the marks and the tag below depend on.
        b << QStringLiteral("      update or insert into inventories_rows (") + cols.join(QLatin1Char(',')) + QStringLiteral(") values (") +
                 vals.join(QLatin1Char(',')) + QStringLiteral(") matching (ID) returning id into ID_ROW;");
        b << QStringLiteral("      CNT_CHANGED = CNT_CHANGED + 1;");
        b << QStringLiteral("    end");
    }
    // Unchanged rows are tagged as well, because the closing statements judge a row by its missing
    // tag and not by whether it was written.
    b << QStringLiteral("    insert into temp_ids (id, tagvalue) values (:ID_ROW, 'INVENT');");
    // The marks of the batch, each less what outgoing marks took of it.
    QStringList mcols, mvals, mdiffs, msel, minto;
    mcols << QStringLiteral("ID") << QStringLiteral("ID_INVENTORIES_ROWS") << QStringLiteral("ID_IN_INVOICES_MARKS");
    mvals << QStringLiteral(":ID_MROW") << QStringLiteral(":ID_ROW") << QStringLiteral(":M_ID");
    msel << QStringLiteral("m.id") << QStringLiteral("m.barcode_hash");
    minto << QStringLiteral(":M_ID") << QStringLiteral(":M_BARCODE_HASH");
    for (const char* c : kMarkCols) {
        mcols << InventoryGenerateL(c);
        mvals << QStringLiteral(":M_") + InventoryGenerateL(c);
        // The source column is taken by the same name as the sheet's, so an entry of kMarkCols
        // must exist in both in_invoices_marks and inventories_marks.
        msel << QStringLiteral("m.") + QString::fromLatin1(c).toLower();
        minto << QStringLiteral(":M_") + InventoryGenerateL(c);
        mdiffs << QStringLiteral("im.%1 is distinct from :M_%1").arg(InventoryGenerateL(c));
    }
    // The remaining part is computed by the block and not read from the mark, so it is compared
    // separately. The counted part is left out, as with the rows.
    mdiffs << QStringLiteral("im.balance_part is distinct from :PART") << QStringLiteral("im.balance_part_dnmr is distinct from :PART_DNMR");
    mcols << QStringLiteral("BALANCE_PART") << QStringLiteral("BALANCE_PART_DNMR") << QStringLiteral("BALANCE_REAL_PART")
          << QStringLiteral("BALANCE_REAL_PART_DNMR");
    mvals << QStringLiteral(":PART") << QStringLiteral(":PART_DNMR") << QStringLiteral(":REAL_PART") << QStringLiteral(":REAL_PART_DNMR");
    b << QStringLiteral("    for select ") + msel.join(QStringLiteral(", ")) +
             QStringLiteral(" from in_invoices_marks m where m.id_in_invoices_rows = :V_ID_IN_INVOICES_ROWS");
    b << QStringLiteral("      into ") + minto.join(QStringLiteral(", "));
    b << QStringLiteral("    do begin");
    // Each mark starts as one whole pack with no denominator, and the loop below reduces it.
    b << QStringLiteral("      PART = 1; PART_DNMR = null;");
    // Each pass puts its result back into PART and PART_DNMR, so several partial issues of one
    // pack add up.
    b << QStringLiteral("      for select om.quantity, om.quantity_dnmr from out_invoices_rows orw"
                        " join out_invoices_marks om on om.id_out_invoices_rows = orw.id");
    // Only issues from the same batch count. A comparison with null is not true, so a mark without
    // an SGTIN can be found only by its box number or barcode hash.
    b << QStringLiteral("        where orw.id_in_invoices_rows = :V_ID_IN_INVOICES_ROWS and (om.sgtin = :M_SGTIN"
                        " or om.boxnumber = :M_BOXNUMBER or om.barcode_hash = :M_BARCODE_HASH)");
    b << QStringLiteral("        into :Q, :QD");
    // An outgoing mark without a quantity took the whole pack.
    b << QStringLiteral("      do select result, result_dnmr from get_rational_diff(:PART, :PART_DNMR, -coalesce(:Q, 1),"
                        " iif(:Q is null, 1, :QD)) into PART, PART_DNMR;");
    // A box (a mark with a box number and no SGTIN) is no longer in stock as
    // a box once a pack of it has gone out on its own.
    b << QStringLiteral("      if (M_SGTIN is null and M_BOXNUMBER is not null and PART > 0 and exists (select 1"
                        " from in_invoices_marks c join out_invoices_rows orw on orw.id_in_invoices_rows = c.id_in_invoices_rows"
                        " join out_invoices_marks om on om.id_out_invoices_rows = orw.id"
                        " where c.id_in_invoices_rows = :V_ID_IN_INVOICES_ROWS and c.boxnumber = :M_BOXNUMBER"
                        " and c.sgtin is not null and (om.sgtin = c.sgtin or om.barcode_hash = c.barcode_hash)))"
                        " then begin PART = 0; PART_DNMR = null; end");
    if (!upd) {
        // The counted part starts as the remaining part, just as the row's counted balance starts
        // as the book one.
        b << QStringLiteral("      ID_MROW = null; REAL_PART = PART; REAL_PART_DNMR = PART_DNMR;");
        b << QStringLiteral("      insert into inventories_marks (") + mcols.join(QLatin1Char(',')) + QStringLiteral(") values (") +
                 mvals.join(QLatin1Char(',')) + QStringLiteral(") returning id into ID_MROW;");
        b << QStringLiteral("      CNT_MARKS_CHANGED = CNT_MARKS_CHANGED + 1;");
    } else {
        // CHANGED is used again here; the row's own test of it is already over. The reset is
        // needed for the same reason as with ID_ROW.
        b << QStringLiteral("      ID_MROW = null; CHANGED = 0;");
        b << QStringLiteral("      select first 1 im.id, im.balance_real_part, im.balance_real_part_dnmr, iif(") +
                 mdiffs.join(QStringLiteral(" or ")) + QStringLiteral(", 1, 0)");
        b << QStringLiteral("        from inventories_marks im where im.id_inventories_rows = :ID_ROW and im.id_in_invoices_marks = :M_ID");
        b << QStringLiteral("        into ID_MROW, REAL_PART, REAL_PART_DNMR, CHANGED;");
        // Only a mark new to the sheet gets its counted part from the book; for a known mark the
        // select above has already loaded the stored count.
        b << QStringLiteral("      if (ID_MROW is null) then begin REAL_PART = PART; REAL_PART_DNMR = PART_DNMR; end");
        b << QStringLiteral("      if (ID_MROW is null or CHANGED = 1) then begin");
        b << QStringLiteral("        update or insert into inventories_marks (") + mcols.join(QLatin1Char(',')) +
                 QStringLiteral(") values (") + mvals.join(QLatin1Char(',')) + QStringLiteral(") matching (ID) returning id into ID_MROW;");
        b << QStringLiteral("        CNT_MARKS_CHANGED = CNT_MARKS_CHANGED + 1;");
        b << QStringLiteral("      end");
    }
    b << QStringLiteral("      insert into temp_ids (id, tagvalue) values (:ID_MROW, 'INVENTMARKS');");
    b << QStringLiteral("    end");
    // The text is renewed at every hundredth batch, but the suspend below runs for each batch,
    // which gives the client a chance to stop the run after any of them.
    b << QStringLiteral("    if (mod(CNT, 100) = 0) then");
    b << QStringLiteral("      RESULT_MESS = '%1 ' || CNT || ' из ' || CNT_FULL || ', изменено: ' || CNT_CHANGED || ', марок: ' || CNT_MARKS_CHANGED;")
             .arg(adding);
    b << QStringLiteral("    suspend;");
    b << QStringLiteral("  end");
    const QString counts = QStringLiteral("'%1' || CNT_CHANGED || ', марок: ' || CNT_MARKS_CHANGED").arg(added);
    b << QStringLiteral("  RESULT_MESS = %1 || '. Удаление...';").arg(counts);
    b << QStringLiteral("  suspend;");
    // Rows whose batch has no book balance any more: one with a count (of
    // its quantity or of its marks) stays as a surplus with a zero book
    // balance, the others go with their marks. Rows without a batch stay.
    const QString untagged = QStringLiteral(
        "r.id_inventories = :ID_INVENTORIES and r.id_in_invoices_rows is not null"
        " and not exists (select 1 from temp_ids t where t.tagvalue = 'INVENT' and t.id = r.id)");
    const QString counted = QStringLiteral(
        "(coalesce(r.balance_real, 0) <> 0 or exists (select 1 from inventories_marks cm"
        " where cm.id_inventories_rows = r.id and cm.balance_real_part > 0))");
    // A sold-out batch with a count of 3 becomes book 0 against counted 3, a surplus of 3. The
    // last condition spares rows that an earlier recount has already set to zero.
    b << QStringLiteral("  update inventories_rows r set r.balance = 0, r.balance_dnmr = null where ") + untagged +
             QStringLiteral(" and ") + counted + QStringLiteral(" and (r.balance is distinct from 0 or r.balance_dnmr is not null);");
    // The test in counted cannot be null, thanks to coalesce and exists, so "not" gives its exact
    // opposite: each untagged row is either kept by the update above or deleted here.
    b << QStringLiteral("  delete from inventories_rows r where ") + untagged + QStringLiteral(" and not ") + counted +
             QStringLiteral(";");
    // row_count belongs to the last statement, so it must be read before any other update or
    // delete.
    b << QStringLiteral("  CNT_DEL = row_count;");
    b << QStringLiteral("  RESULT_MESS = %1 || '. Удалено: ' || CNT_DEL || ', Удаление марок...';").arg(counts);
    b << QStringLiteral("  suspend;");
    // Looks only at marks of tagged rows. Rows kept as a surplus are untagged, so their marks,
    // which may be the very count that kept them, survive.
    b << QStringLiteral("  delete from inventories_marks m where exists (select 1 from temp_ids t where t.tagvalue = 'INVENT'"
                        " and t.id = m.id_inventories_rows) and not exists (select 1 from temp_ids t2"
                        " where t2.tagvalue = 'INVENTMARKS' and t2.id = m.id);");
    b << QStringLiteral("  CNT_MARKS_DEL = row_count;");
    b << QStringLiteral("  RESULT_MESS = %1 || '. Удалено: ' || CNT_DEL || ', марок: ' || CNT_MARKS_DEL;").arg(counts);
    b << QStringLiteral("  suspend;");
    b << QStringLiteral("end");
    return b.join(QLatin1Char('\n'));
}

QString GenerateInventoryScript(int Mode, const TInventoryGenHeader& H, TDateTime DateBalances)
{
    // isql takes no values for the block's inputs: they become its first variables.
    QString sql = GenerateInventorySQL(Mode, H);
    const QString date = H.HasDateBalances
        ? QStringLiteral("'") + DateTimeToQDate(DateBalances).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("'")
        : QStringLiteral("null");
    // Zero stands for "not set" in the header and becomes null; for the source of finance this
    // agrees with what GenerateInventoryOn binds.
    auto lit = [](int64_t v) { return v ? QString::number(v) : QStringLiteral("null"); };
    // Drops the input list but leaves the "returns" line that follows it.
    sql.replace(headerLine(), QStringLiteral("execute block") + QLatin1Char('\n'));
    // The variables carry the names of the former inputs, so the body works unchanged. This relies
    // on the block having just one line that consists of "as".
    sql.replace(QStringLiteral("\nas\n"),
                QStringLiteral("\nas\ndeclare variable ID_INVENTORIES bigint = %1;\ndeclare variable ID_STORAGE bigint = %2;\n"
                               "declare variable ID_SOF bigint = %3;\ndeclare variable DATE_BAL date = %4;\n")
                    .arg(lit(H.ID), lit(H.IDStorage), lit(H.IDSourceOfFinance), date));
    // The body is full of semicolons, at which isql would cut the statement; the terminator is
    // therefore ^ for the block and is set back after it.
    return QStringLiteral("set term ^ ;\n") + sql + QStringLiteral("^\nset term ; ^\n");
}

void GenerateInventoryOn(TFbDatabase* DB, int Mode, const std::shared_ptr<TWaitHandle>& Wait, int64_t ID)
{
    // The status change, the deletion and the filling share this transaction, and only the Commit
    // at the end keeps them. Leaving earlier, by an exception or for an empty inventory, discards
    // all of it.
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(true, false, true);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select * from inventories where id = :ID"));
    q.SetParamByName(QStringLiteral("ID"), Variant(ID));
    q.ExecQuery();
    if (q.Eof()) throw Exception(QStringLiteral("Не найдена инвентарная ведомость с ID = ") + QString::number(ID));
    TInventoryGenHeader h;
    h.ID = ID;
    h.IDStorage = inventoryOrZero(q.FieldByName(QStringLiteral("ID_STORAGE")));
    h.IDSourceOfFinance = inventoryOrZero(q.FieldByName(QStringLiteral("ID_ORGS_SOURCE_OF_FINANCE")));
    const Variant dateBal = q.FieldByName(QStringLiteral("DATE_BALANCES"));
    // Null means current balances. The flag decides whether the SQL text mentions DATE_BAL at all.
    h.HasDateBalances = !dateBal.IsNull();
    h.IsLiveneed = inventoryOrZero(q.FieldByName(QStringLiteral("ISLIVENEED"))) != 0;
    h.IsNarcotic = inventoryOrZero(q.FieldByName(QStringLiteral("ISNARCOTIC"))) != 0;
    const Variant empty = q.FieldByName(QStringLiteral("CREATE_EMPTY"));
    const bool createEmpty = !empty.IsEmptyOrNull() && empty.ToBool();
    const int64_t status = inventoryOrZero(q.FieldByName(QStringLiteral("DOC_STATUS")));
    q.Close();
    inventoryCheckStop(Wait);
    TFbQuery w(nullptr, &tr);
    // Filling a closed inventory reopens it for editing, in either mode; the change is undone with
    // the rest if the run fails.
    if (status == 1) {
        w.SetSQL(QStringLiteral("update inventories set doc_status = 2 where ID = :ID"));
        w.SetParamByName(QStringLiteral("ID"), Variant(ID));
        w.ExecQuery();
    }
    // The block itself never looks for existing rows in mode 0, so without this deletion each
    // batch would be inserted a second time. Rows that belong to no batch are kept.
    if (Mode == 0) {
        w.SetSQL(QStringLiteral("delete from inventories_rows where id_inventories = :ID and id_in_invoices_rows is not null"));
        w.SetParamByName(QStringLiteral("ID"), Variant(ID));
        w.ExecQuery();
    }
    inventoryCheckStop(Wait);
    // An inventory made empty gets no rows, and nothing of this run is kept.
    if (createEmpty) return;
    const QString sql = GenerateInventorySQL(Mode, h);
    if (AppFlagExists(QStringLiteral("DEBUG"))) {
        // The script is written before the block runs, so it is at hand even when the block fails.
        // A file that cannot be opened is passed over and does not stop the generation.
        QFile f(GetSqlScriptFileName(QStringLiteral("Inventory_refresh")));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(GenerateInventoryScript(Mode, h, dateBal.IsNull() ? TDateTime(0) : dateBal.ToDateTime()).toUtf8());
    }
    TFbQuery g(nullptr, &tr);
    g.SetSQL(sql);
    // The block declares all four inputs whatever its filters are, so all four are bound, with
    // null for those not in use.
    g.SetParamByName(QStringLiteral("ID_INVENTORIES"), Variant(ID));
    g.SetParamByName(QStringLiteral("ID_STORAGE"), Variant(h.IDStorage));
    g.SetParamByName(QStringLiteral("ID_SOF"), inventoryIdOrNull(h.IDSourceOfFinance));
    g.SetParamByName(QStringLiteral("DATE_BAL"), h.HasDateBalances ? dateBal : Variant::Null());
    g.ExecQuery();
    // The server carries on with the block only as its rows are fetched. Leaving this loop early
    // would skip the remaining batches and the closing deletions, so the commit must come after
    // Eof.
    while (!g.Eof()) {
        if (Wait) Wait->SetAdvancedText(g.FieldValue(0).ToString());
        inventoryCheckStop(Wait);
        g.Next();
    }
    g.Close();
    tr.Commit();
}

void GenerateInventory(int Mode, const std::shared_ptr<TWaitHandle>& Wait, int64_t ID)
{
    TLogFile log(QStringLiteral("Inventory"));
    log.AddStr(QStringLiteral("Старт"));
    try {
        // Checked inside the try so that the refusal reaches the log too, and before a connection
        // is opened.
        if (ID == 0) throw Exception(QStringLiteral("Не указана инвентарная ведомость"));
        TOwnConnection con(Wait);
        GenerateInventoryOn(&con.DB, Mode, Wait, ID);
        log.AddStr(QStringLiteral("Финиш"));
    } catch (const std::exception& e) {
        log.AddStr(QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what()));
        // Rethrows the same exception object, so the caller can still tell a stop from a database
        // error.
        throw;
    }
}

// Overwrites the counted quantities of rows and marks in two updates under one lock of the header.
// With a book balance of 3 and a count of 1, Choice 1 leaves null and Choice 2 leaves 3.
int64_t ChangeRealBalances(int Choice, TDateTime DateFrom, TDateTime DateTo, const std::shared_ptr<TWaitHandle>& Wait,
                           int64_t ID)
{
    // Every Choice other than 2 clears.
    const bool restore = Choice == 2;
    // These four strings are spliced into the SQL as column names or the word null; they are not
    // parameters.
    const QString v = restore ? QStringLiteral("balance") : QStringLiteral("null");
    const QString w = restore ? QStringLiteral("balance_dnmr") : QStringLiteral("null");
    const QString vm = restore ? QStringLiteral("balance_part") : QStringLiteral("null");
    const QString wm = restore ? QStringLiteral("balance_part_dnmr") : QStringLiteral("null");
    QString dates;
    // Both bounds are inclusive and compare the DATE_DOC stored in the sheet row. A row without
    // that date fails either comparison, so it is left out as soon as one bound is given.
    if (DateFrom != 0) dates += QStringLiteral(" and date_doc >=:CHECK_FROM");
    if (DateTo != 0) dates += QStringLiteral(" and date_doc <=:CHECK_TO");
    // Counts change only while the stored inventory is editable, whatever
    // another workstation did to it meanwhile.
    const QString editable = QStringLiteral(
        " and exists (select 1 from inventories s where s.id = :ID and coalesce(s.doc_status, 0) in (0, 2))");
    TOwnConnection con(Wait);
    con.TR->SetParams(true, false, true);
    con.TR->StartTransaction();
    // Binds a date only when its condition was added to the text above; the two tests must stay in
    // step, or a parameter would be missing or unknown.
    auto bind = [&](TFbQuery& q) {
        q.SetParamByName(QStringLiteral("ID"), Variant(ID));
        if (DateFrom != 0) q.SetParamByName(QStringLiteral("CHECK_FROM"), Variant::FromDateTime(DateFrom));
        if (DateTo != 0) q.SetParamByName(QStringLiteral("CHECK_TO"), Variant::FromDateTime(DateTo));
    };
    TFbQuery st(nullptr, con.TR.get());
    // The lock holds the header until the commit, so no other workstation can close the inventory
    // between the two updates. A null status counts as 0, newly created.
    st.SetSQL(QStringLiteral("select 1 from inventories s where s.id = :ID and coalesce(s.doc_status, 0) in (0, 2) with lock"));
    st.SetParamByName(QStringLiteral("ID"), Variant(ID));
    st.ExecQuery();
    if (st.Eof()) throw Exception(QStringLiteral("Инвентаризация не в статусе редактирования"));
    // Closing the query does not release the lock, which belongs to the transaction.
    st.Close();
    inventoryCheckStop(Wait);
    TFbQuery q(nullptr, con.TR.get());
    q.SetSQL(QStringLiteral("update inventories_rows set balance_real = ") + v + QStringLiteral("    ,balance_real_dnmr = ") + w +
             QStringLiteral(" where id_inventories = :ID") + dates + editable);
    bind(q);
    q.ExecQuery();
    // Read now because the same query object runs the update of the marks next; the returned
    // number is that of sheet rows, without marks.
    const int64_t rows = q.RowsAffected();
    inventoryCheckStop(Wait);
    // Marks have no date of their own here, so they are chosen through their sheet rows under the
    // same bounds. The first update does not touch DATE_DOC, so both updates reach the same rows.
    q.SetSQL(QStringLiteral("update inventories_marks set balance_real_part = ") + vm +
             QStringLiteral("    ,balance_real_part_dnmr = ") + wm +
             QStringLiteral(" where id_inventories_rows in (select id from inventories_rows where id_inventories = :ID") + dates +
             QStringLiteral(")") + editable);
    // The new text is a new statement, so its parameters are bound again.
    bind(q);
    q.ExecQuery();
    inventoryCheckStop(Wait);
    con.TR->Commit();
    return rows;
}
