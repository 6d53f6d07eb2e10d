/*
 * Finds barcodes that received batches carry but producers_barcodes lacks, or holds under other
 * goods or another producer, and writes them there. CollectInvoiceBarcodes runs the statement from
 * InvoiceBarcodesSQL and fills a client dataset. SelectDigitBarcodes and DeleteInvoiceBarcodes
 * then mark and thin that dataset in memory, and RegisterInvoiceBarcodes stores what is left. The
 * dataset is the only state passed between these steps, with the marks in its isselected field.
 * Collecting comes first, because it creates the fields the others look up by name.
 */
#include "docs_in/InvoiceBarcodes.h"

#include "core/ClientDataSet.h"
#include "datamodule/Statements.h"
#include "db/FbClient.h"

#include <memory>

TInvoiceBarcodesSQL InvoiceBarcodesSQL(const QString& Prefix, TDateTime DateFrom)
{
    TInvoiceBarcodesSQL Q;
    Q.Text = QStringLiteral(
        "select a.date_doc,a.number_doc,a.id_storage,c.barcode,b.id_goods,c.id_producers\r\n"
        ",(select name from orgs where id  = a.id_storage) as name_storage\r\n"
        ",(select name from goods where id = b.id_goods) as name\r\n"
        ",(select name from producers where id = c.id_producers) as name_producer\r\n"
        "from in_invoices a\r\n"
        "join in_invoices_rows b on a.id = b.id_in_invoices\r\n"
        "join cards c on b.id_cards = c.id\r\n"
        "where c.id_producers is not null\r\n"
        "      and c.barcode is not null and char_length(c.barcode) >= 12\r\n");
    // The prefix is a setting: bound, never pasted into the statement.
    if (!Prefix.isEmpty()) {
        Q.Text += QStringLiteral(" and c.barcode not starting with :prefix");
        Q.Params.insert(QStringLiteral("prefix"), Prefix);
    }
    // Text and Params grow together: a placeholder is added only along with its value, so the
    // caller can bind whatever Params holds.
    if (DateFrom != 0) {
        Q.Text += QStringLiteral(" and a.date_doc>=:p_date_doc");
        Q.Params.insert(QStringLiteral("p_date_doc"), Variant::FromDateTime(DateFrom));
    }
    // CollectInvoiceBarcodes depends on this order: equal barcodes must be adjacent, the newest
    // invoice first, for its comparison with the previous row to work.
    Q.Text += QStringLiteral(" order by c.barcode,a.date_doc desc");
    return Q;
}

void CreateInvoiceBarcodesList(TClientDataSet& List)
{
    // The old field definitions go first, so the same dataset can be filled again without doubled
    // fields.
    List.Close();
    List.FieldDefs.Clear();
    List.FieldDefs.Add(QStringLiteral("barcode"), ftString, 30);
    List.FieldDefs.Add(QStringLiteral("name"), ftString, 350);
    List.FieldDefs.Add(QStringLiteral("name_producer"), ftString, 350);
    List.FieldDefs.Add(QStringLiteral("id_goods"), ftLargeint);
    List.FieldDefs.Add(QStringLiteral("id_producers"), ftLargeint);
    List.FieldDefs.Add(QStringLiteral("date_doc"), ftDate);
    List.FieldDefs.Add(QStringLiteral("number_doc"), ftInteger);
    List.FieldDefs.Add(QStringLiteral("id_storage"), ftLargeint);
    List.FieldDefs.Add(QStringLiteral("name_storage"), ftString, 350);
    // The _curr fields show what the directory holds now. They stay unset for a barcode it does
    // not know.
    List.FieldDefs.Add(QStringLiteral("name_curr"), ftString, 350);
    List.FieldDefs.Add(QStringLiteral("name_producer_curr"), ftString, 350);
    List.FieldDefs.Add(QStringLiteral("id_goods_curr"), ftLargeint);
    List.FieldDefs.Add(QStringLiteral("id_producers_curr"), ftLargeint);
    List.FieldDefs.Add(QStringLiteral("isselected"), ftSmallint);
    List.CreateDataSet();
}

namespace {
// Null and empty become 0, which stands for "no reference" in the comparisons below.
int64_t idOf(const Variant& v) { return v.IsNull() || v.IsEmpty() ? 0 : v.ToInt64(); }

// The directory's row of a barcode: its goods and producer (0, 0 and false when none).
struct TRegistered {
    // Found tells a directory row with empty references from no row at all, since both give 0 and
    // 0.
    bool Found = false;
    int64_t Goods = 0, Producer = 0;
};
// The parameter's name is passed in because the two callers' statements name it differently. The
// query is closed before and after, so one prepared statement serves the whole loop.
TRegistered registered(TFbQuery* Q, const char* Param, const QString& Barcode)
{
    TRegistered r;
    Q->Close();
    Q->SetParamByName(QString::fromLatin1(Param), Barcode);
    Q->ExecQuery();
    if (!Q->Eof()) {
        r.Found = true;
        r.Goods = idOf(Q->FieldByName(QStringLiteral("ID_GOODS")));
        r.Producer = idOf(Q->FieldByName(QStringLiteral("ID_PRODUCERS")));
    }
    Q->Close();
    return r;
}
}  // namespace

void CollectInvoiceBarcodes(TStatements& St, TClientDataSet& List, const QString& Prefix, TDateTime DateFrom,
                            const std::function<bool(int Read, int Added)>& Step)
{
    CreateInvoiceBarcodesList(List);
    const TInvoiceBarcodesSQL sql = InvoiceBarcodesSQL(Prefix, DateFrom);
    std::unique_ptr<TFbQuery> rows(St.CreateUIBQuery(nullptr, false, false));
    // Both queries share one transaction, so a single start and commit cover them. dir is declared
    // later and therefore destroyed before rows, whose transaction it uses.
    std::unique_ptr<TFbQuery> dir(St.CreateUIBQuery(nullptr, rows->Transaction()));
    rows->SetSQL(sql.Text);
    for (auto it = sql.Params.cbegin(); it != sql.Params.cend(); ++it) rows->SetParamByName(it.key(), it.value());
    dir->SetSQL(QStringLiteral("select id,id_goods,id_producers\r\nfrom producers_barcodes\r\nwhere barcode = :barcode"));
    TStatements::StartTransaction(rows.get());
    rows->ExecQuery();
    QString last;
    bool first = true;
    int read = 0;
    for (; !rows->Eof(); rows->Next()) {
        ++read;
        // Counts rows read, repeats included. A stop only leaves the loop, so the commit below
        // still runs.
        if (Step && read % 1000 == 0 && !Step(read, List.RecordCount())) break;
        const int64_t producer = idOf(rows->FieldByName(QStringLiteral("ID_PRODUCERS")));
        // Skipped before last is set, so a row without a producer does not use up its barcode and
        // an older invoice may still supply it.
        if (producer == 0) continue;
        const QString barcode = rows->FieldByName(QStringLiteral("BARCODE")).ToString();
        if (!first && barcode == last) continue;  // an older invoice of the same barcode
        first = false;
        // Remembered before the directory is asked: when the newest invoice agrees with the
        // directory, older invoices with other goods are not listed either.
        last = barcode;
        const int64_t goods = idOf(rows->FieldByName(QStringLiteral("ID_GOODS")));
        const TRegistered reg = registered(dir.get(), "barcode", barcode);
        if (reg.Found && reg.Goods == goods && reg.Producer == producer) continue;
        List.Append();
        auto set = [&](const char* f, const Variant& v) { List.FieldByName(QString::fromLatin1(f))->SetValue(v); };
        set("barcode", barcode);
        // The list's field names are the query's column names in lower case, so one name serves
        // both sides.
        for (const char* f : {"name", "name_producer", "id_goods", "id_producers", "date_doc", "number_doc", "id_storage",
                              "name_storage"})
            set(f, rows->FieldByName(QString::fromLatin1(f).toUpper()));
        if (reg.Found) {
            set("id_goods_curr", Variant(reg.Goods));
            set("id_producers_curr", Variant(reg.Producer));
            set("name_curr", St.QueryValue(QStringLiteral("select name from goods where id = ?"), {Variant(reg.Goods)}));
            set("name_producer_curr",
                St.QueryValue(QStringLiteral("select name from producers where id = ?"), {Variant(reg.Producer)}));
        }
        set("isselected", Variant(0));
        List.Post();
    }
    rows->Close();
    if (TFbTransaction* t = rows->Transaction(); t && t->InTransaction()) t->Commit();
    List.First();
}

// Marks play no part here: the rows still in List are registered whether selected or not, and they
// stay in List afterwards.
int RegisterInvoiceBarcodes(TStatements& St, TDataSet& List, const std::function<bool(int Done)>& Step)
{
    std::unique_ptr<TFbQuery> dir(St.CreateUIBQuery(nullptr, true, false));
    std::unique_ptr<TFbQuery> ins(St.CreateUIBQuery(nullptr, dir->Transaction()));
    std::unique_ptr<TFbQuery> upd(St.CreateUIBQuery(nullptr, dir->Transaction()));
    dir->SetSQL(QStringLiteral("select id,id_goods,id_producers\r\nfrom producers_barcodes\r\nwhere barcode = :bc"));
    ins->SetSQL(QStringLiteral("insert into producers_barcodes (id_goods,id_producers,barcode)\r\n"
                               "values (:id_goods,:id_producers,:barcode)"));
    upd->SetSQL(QStringLiteral("update producers_barcodes\r\nset id_goods = :id_goods,\r\n"
                               "    id_producers = :id_producers\r\nwhere barcode = :barcode"));
    TFbTransaction* tr = dir->Transaction();
    auto commit = [&] {
        if (tr && tr->InTransaction()) tr->Commit();
    };
    TStatements::StartTransaction(dir.get());
    int done = 0;
    try {
        for (List.First(); !List.Eof();) {
            const QString bc = List.FieldByName(QStringLiteral("barcode"))->AsString();
            const int64_t goods = List.FieldByName(QStringLiteral("id_goods"))->AsLargeInt();
            const int64_t producer = List.FieldByName(QStringLiteral("id_producers"))->AsLargeInt();
            // The lookup shares the transaction of the writes, so a barcode repeated in List finds
            // the row just inserted and does not go in twice.
            const TRegistered reg = registered(dir.get(), "bc", bc);
            // With goods 5 and producer 7 in the directory, a row with 5 and 9 updates it, a row
            // with 5 and 7 needs no statement, and an unknown barcode is inserted.
            TFbQuery* q = !reg.Found ? ins.get() : (reg.Goods != goods || reg.Producer != producer) ? upd.get() : nullptr;
            if (q) {
                q->Close();
                q->SetParamByName(QStringLiteral("id_goods"), Variant(goods));
                q->SetParamByName(QStringLiteral("id_producers"), Variant(producer));
                q->SetParamByName(QStringLiteral("barcode"), bc);
                q->ExecQuery();
                q->Close();
            }
            // Rows that needed no statement count as done too.
            ++done;
            List.Next();
            // 250 rows are committed at 100, at 200 and after the loop. A new transaction must
            // start at once, because the next lookup needs it.
            if (done % 100 == 0) {
                commit();
                TStatements::StartTransaction(dir.get());
            }
            if (Step && !Step(done)) break;
        }
    } catch (...) {
        commit();  // what was registered before the failure stays
        throw;
    }
    commit();
    return done;
}

int SelectDigitBarcodes(TDataSet& List)
{
    int marked = 0;
    for (List.First(); !List.Eof(); List.Next()) {
        const QString bc = List.FieldByName(QStringLiteral("barcode"))->AsString();
        bool digits = true;
        // Compared with '0' to '9' directly, since QChar::isDigit would also accept the digits of
        // other scripts.
        for (QChar c : bc) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        TField* sel = List.FieldByName(QStringLiteral("isselected"));
        // Rows already marked are left alone and not counted, and no mark is ever removed here.
        if (digits && sel->AsInteger() != 1) {
            List.Edit();
            sel->SetValue(Variant(1));
            List.Post();
            ++marked;
        }
    }
    return marked;
}

int DeleteInvoiceBarcodes(TDataSet& List)
{
    if (List.IsEmpty()) return 0;
    int selected = 0;
    const int rec = List.RecNo();
    for (List.First(); !List.Eof(); List.Next())
        if (List.FieldByName(QStringLiteral("isselected"))->AsInteger() == 1) ++selected;
    if (selected == 0) {
        // Counting moved the cursor to the end, so the row that was current must be restored
        // before it is deleted.
        List.SetRecNo(rec);
        List.Delete();
        return 1;
    }
    int deleted = 0;
    for (List.First(); !List.Eof();)
        if (List.FieldByName(QStringLiteral("isselected"))->AsInteger() == 1) {
            // Deleting brings the following row under the cursor, so calling Next here as well
            // would skip a row.
            List.Delete();
            ++deleted;
        } else {
            List.Next();
        }
    // Restores the position, not the row: from row 8 of 10 with 5 deleted, the cursor goes to row
    // 5.
    if (!List.IsEmpty()) List.SetRecNo(std::min(rec, List.RecordCount()));
    return deleted;
}
