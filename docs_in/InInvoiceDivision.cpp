/*
 * Divides a saved incoming invoice by moving chosen rows, or parts of their quantities, into a new
 * invoice with a copied header, and fills additional header fields from automation templates. A
 * division first plans its moves from the window's rows, then carries them out in one transaction
 * that locks the old header, and recalculates goods balances after the commit. The template
 * function changes only the document in memory and marks it changed, and a changed document has to
 * be saved before it can be divided.
 */
#include "docs_in/InInvoiceDivision.h"

#include "docs_in/InInvoiceDoc.h"
#include "docs_in/InvoiceTemplates.h"

#include "core/Exceptions.h"
#include "core/Rational.h"
#include "datamodule/Balances.h"
#include "datamodule/DocStamp.h"
#include "datamodule/GoodsGroups.h"
#include "datamodule/Numbering.h"
#include "db/FbClient.h"
#include "settings/MyDBIniFile.h"
#include "docs_in/DocsInHelpers.h"

namespace {


// The header columns a new invoice copies from the divided one.
const char* const kHeaderColumns[] = {
    "NUMBER_DOC_ORGS", "DATE_DOC", "DATE_DOC_ORGS", "DATE_FACT_ORGS", "NUMBER_FACT_ORGS", "ID_STORAGE",
    "ID_DOC_REASONS", "PAY_DEADLINE", "ID_ORGS", "ID_ORGS_CONSIGNOR", "ID_ORGS_AGENT", "DATE_SHIPPING", "INFO_ORG",
    "INFO_STORAGE", "INFO_REASON", "ID_IN_ORGS_CONTRACTS", "CASH_SERIAL_NUM", "CASH_SESSION", "CASH_NUMBER_DOC",
    "ID_IMPORT_INVOICES", "INFO_PREQ", "ID_ORGS_SOURCE_OF_FINANCE",
};

// Binds Params by position, from 0. The result is the first column of the first row, or an empty
// Variant for a statement that returns no columns, such as the updates below.
Variant Run(TFbTransaction& TR, const QString& SQL, const std::vector<Variant>& Params)
{
    TFbQuery q(nullptr, &TR);
    q.SetSQL(SQL);
    for (size_t i = 0; i < Params.size(); ++i) q.SetParam(int(i), Params[i]);
    q.ExecQuery();
    Variant r;
    if (q.FieldCount() > 0 && q.Open() && !q.Eof()) r = q.FieldValue(0);
    q.Close();
    return r;
}

// One planned move. Moved and Rest carry meaning only when Partial is set; a whole row is moved by
// its ID alone.
struct TMove {
    int64_t RowID = 0;
    bool Partial = false;
    TRational Moved{0}, Rest{0};
};

}  // namespace

TDivideResult DivideInInvoice(TInInvoiceDoc& Doc, int Mode, const QSet<int64_t>& Selected,
                              const std::function<void(int64_t RowID)>& OnRow)
{
    TDataSet& ds = Doc.TaThis;
    if (!ds.Active()) throw Exception(QStringLiteral("Накладная не открыта!"));
    // The moves are made on stored rows by their IDs, so the window and the database have to agree
    // before the plan is read.
    if (Doc.DocIsChanged) throw Exception(QStringLiteral("Сначала накладную необходимо сохранить"));
    if (!Doc.FActiveID) throw Exception(QStringLiteral("Не найдена данная накладная в реестре накладных!"));
    if (Mode == dmSelected && Selected.isEmpty()) throw Exception(QStringLiteral("Не выделено ни одной позиции в накладной"));
    TFbDatabase* db = Doc.Database();
    TMyDBIniFile* ini = Doc.Ini();
    // The setting counts as on when it is absent or there is no ini, so rows with marks are then
    // treated as marked goods.
    const bool marksMakeMarking = !ini || ini->ReadBool(QStringLiteral("mdlp"), QStringLiteral("IsMarkingIfHasMarks"), true);

    // The rows to move, read from the window's rows.
    std::vector<TMove> moves;
    {
        ds.CheckBrowseMode();
        TGoodsGroups groups(db, ini);
        auto F = [&ds](const char* n) { return ds.FieldByName(QString::fromLatin1(n)); };
        const TBookmark here = ds.GetBookmark();
        for (ds.First(); !ds.Eof(); ds.Next()) {
            const int64_t id = F("ID")->AsLargeInt();
            // A row without a database ID cannot be addressed by the statements below.
            if (!id) continue;
            bool take = false;
            TMove m;
            m.RowID = id;
            switch (Mode) {
            case dmSelected: take = Selected.contains(F("IDPRIMARY")->AsLargeInt()); break;
            case dmQuantityDiv: {
                const int32_t dd = int32_t(F("QUANTITY_DIV_INVOICE_DNMR")->AsInteger());
                // A zero denominator is read as 1, so both quantities are valid fractions before
                // they are compared.
                const TRational part(F("QUANTITY_DIV_INVOICE")->AsLargeInt(), dd ? dd : 1);
                const int32_t qd = int32_t(F("QUANTITY_DNMR")->AsInteger());
                const TRational q(F("QUANTITY")->AsLargeInt(), qd ? qd : 1);
                take = part != TRational(0);
                // With quantity 10 and part 3 the row is split into 3 moved and 7 left; with part
                // 10 the two are equal and the whole row moves, leaving no zero-quantity row
                // behind.
                if (take && part != q) {
                    m.Partial = true;
                    m.Moved = part;
                    m.Rest = q - part;
                }
                break;
            }
            case dmLiveNeed: take = F("ISLIVENEED")->AsInteger() != 0; break;
            case dmMarking:
                take = F("IsMarking")->AsInteger() != 0 || (marksMakeMarking && F("MARKS_COUNT")->AsInteger() > 0);
                break;
            case dmNarcotic: take = F("ISNARCOTIC")->AsInteger() != 0 || F("ISPRECURSOR")->AsInteger() != 0; break;
            case dmGisMT: take = groups.GetGISMT_GROUP(F("ID_GOODS")->AsLargeInt()).ID_GROUP != 0; break;
            // An unknown mode selects no rows.
            default: break;
            }
            if (take) moves.push_back(m);
        }
        ds.GotoBookmark(here);
    }

    TDivideResult result;
    TFbTransaction tr(nullptr, db);
    tr.SetParams(true, false, false);
    tr.StartTransaction();
    try {
        const int64_t oldID = Doc.FActiveID;
        // The old header, locked against a save or another division meanwhile.
        TFbQuery head(nullptr, &tr);
        QStringList cols;
        for (const char* c : kHeaderColumns) cols << QString::fromLatin1(c);
        // The record lock lasts until this transaction ends, which covers the numbering, the moves
        // and both status updates.
        head.SetSQL(QStringLiteral("select ") + cols.join(QLatin1Char(',')) +
                    QStringLiteral(" from in_invoices where id = :id with lock"));
        head.SetParam(0, Variant(oldID));
        // A lock held by another transaction makes this select fail, which is why the error is
        // turned into a message for the user.
        try {
            head.ExecQuery();
        } catch (const std::exception&) {
            throw Exception(QStringLiteral("Данный документ с ID = ") + QString::number(oldID) +
                            QStringLiteral(" заблокирован другим пользователем!"));
        }
        if (head.Eof()) throw Exception(QStringLiteral("Не найдена накладная с ID = ") + QString::number(oldID));
        // The values stand in the order of cols; both col() and the insert below depend on that.
        const std::vector<Variant> old = head.RowValues();
        head.Close();
        // The rows to move are the window's: another save since it read them refuses.
        CheckDocStamp(ReadDocStamp(&tr, QStringLiteral("in_invoices"), oldID), Doc.FStamp, Doc.Caption());
        // The old invoice has status 2 while its rows are moved and gets 1 at the end; the new one
        // goes from 0 to 1. A rollback restores the earlier status.
        Run(tr, QStringLiteral("update in_invoices set doc_status = 2 where id = ?"), {Variant(oldID)});

        // Name has to be one of kHeaderColumns: indexOf gives -1 for another name, which would
        // index outside the values.
        auto col = [&](const char* Name) {
            const int i = int(cols.indexOf(QString::fromLatin1(Name)));
            return old[size_t(i)];
        };
        TNewDocNumberRequest nr;
        nr.Type = dtInInvoice;
        nr.ReasonID = DocsInI64(col("ID_DOC_REASONS"));
        nr.DateDoc = col("DATE_DOC").IsEmptyOrNull() ? 0 : col("DATE_DOC").ToDateTime();
        nr.StorageID = DocsInI64(col("ID_STORAGE"));
        const QString number = GetNewDocNumber(db, &tr, ini, nr);
        QString numberOrgs = number;
        // Unless ParallelFactura is set, the supplier's document number comes from a separate
        // sequence, requested with the same reason, date and storage; when it is set, both numbers
        // are equal.
        if (!(ini && ini->ReadBool(QStringLiteral("common"), QStringLiteral("ParallelFactura"), false))) {
            nr.Type = dtOutInvoiceFactura;
            numberOrgs = GetNewDocNumber(db, &tr, ini, nr);
        }
        TFbQuery ins(nullptr, &tr);
        // The column names serve as parameter names too: the joins yield
        // ":NUMBER_DOC,:NUMBER_DOC_ORGS,:DATE_DOC" and so on, so a column added to kHeaderColumns
        // is copied with no change here.
        ins.SetSQL(QStringLiteral("insert into in_invoices (NUMBER_DOC,") + cols.join(QLatin1Char(',')) +
                   QStringLiteral(",TIME_DOC,DOC_STATUS) values (:NUMBER_DOC,:") + cols.join(QStringLiteral(",:")) +
                   QStringLiteral(",cast(current_timestamp as time),0) returning (ID)"));
        ins.SetParamByName(QStringLiteral("NUMBER_DOC"), Variant(number.toLongLong()));
        for (int i = 0; i < cols.size(); ++i) ins.SetParamByName(cols[i], old[size_t(i)]);
        // Has to follow the loop, which has just set this parameter to the old invoice's number.
        ins.SetParamByName(QStringLiteral("NUMBER_DOC_ORGS"), Variant(numberOrgs));
        ins.ExecQuery();
        const int64_t newID = ins.FieldValue(0).ToInt64();
        ins.Close();

        // Whole rows change their document; the part of a row is a new row
        // of the same batch, the old row keeps the rest.
        TFbQuery move(nullptr, &tr);
        // The test on the old invoice keeps a row that has meanwhile left it from being taken.
        // Parameters are set by position below: new invoice, row, old invoice.
        move.SetSQL(QStringLiteral("update in_invoices_rows set id_in_invoices = :n where id = :id and id_in_invoices = :old"));
        TFbQuery part(nullptr, &tr);
        // The new row shares the old one's id_cards, hence the same batch; its two manual sums
        // start at 0 instead of repeating sums that belonged to the full quantity.
        part.SetSQL(QStringLiteral(
            "insert into in_invoices_rows (id_in_invoices, id_cards, id_goods, quantity, quantity_dnmr, place_cap, "
            "place_cap1, price, price_out, nds, nds_out, summary_price_manual, summary_nds_manual, "
            "id_import_invoices_rows, comments, cash_section) select :n, id_cards, id_goods, :q, :qd, place_cap, "
            "place_cap1, price, price_out, nds, nds_out, 0, 0, id_import_invoices_rows, comments, cash_section "
            "from in_invoices_rows where id = :id and id_in_invoices = :old"));
        TFbQuery rest(nullptr, &tr);
        rest.SetSQL(QStringLiteral("update in_invoices_rows set quantity = :q, quantity_dnmr = :qd where id = :id"));
        for (const TMove& m : moves) {
            if (!m.Partial) {
                move.SetParam(0, Variant(newID));
                move.SetParam(1, Variant(m.RowID));
                move.SetParam(2, Variant(oldID));
                move.ExecQuery();
                if (move.RowsAffected() > 0) ++result.Moved;  // a row no longer there is skipped
                move.Close();
            } else {
                part.SetParamByName(QStringLiteral("n"), Variant(newID));
                part.SetParamByName(QStringLiteral("q"), Variant(m.Moved.Numerator));
                part.SetParamByName(QStringLiteral("qd"), m.Moved.DNMR_VAR());
                part.SetParamByName(QStringLiteral("id"), Variant(m.RowID));
                part.SetParamByName(QStringLiteral("old"), Variant(oldID));
                part.ExecQuery();
                const bool found = part.RowsAffected() > 0;
                part.Close();
                // The old row is reduced only when its part was really inserted, otherwise the
                // quantity would vanish from both invoices. That insert has also shown that the
                // row belongs to the old invoice, so rest tests the id alone.
                if (found) {
                    rest.SetParam(0, Variant(m.Rest.Numerator));
                    rest.SetParam(1, m.Rest.DNMR_VAR());
                    rest.SetParam(2, Variant(m.RowID));
                    rest.ExecQuery();
                    rest.Close();
                    ++result.Split;
                }
            }
            // Called for skipped rows as well, and still inside the transaction: an exception from
            // OnRow undoes the whole division.
            if (OnRow) OnRow(m.RowID);
        }
        Run(tr, QStringLiteral("update in_invoices set doc_status = 1 where id = ?"), {Variant(oldID)});
        Run(tr, QStringLiteral("update in_invoices set doc_status = 1 where id = ?"), {Variant(newID)});
        tr.Commit();
        result.NewID = newID;
    } catch (...) {
        // The error may have come from a step that already ended the transaction, so it is rolled
        // back only while active.
        if (tr.InTransaction()) tr.Rollback();
        throw;
    }
    // Runs after the commit because it is given the database and not this transaction. Both
    // invoices are passed since rows left one and entered the other; an error here no longer
    // undoes the division.
    TSetGoodsBalancesRequest b;
    b.InInvoices = {Doc.FActiveID, result.NewID};
    b.ShowErrors = false;
    SetGoodsBalances(db, b);
    return result;
}

// ---- automation templates -----------------------------------------------------------------

void DoInvoiceTemplate(TInInvoiceDoc& Doc, const QString& NameTemplate)
{
    TMyDBIniFile* ini = Doc.Ini();
    // A missing ini, a missing entry and a blank template all end in the same exception below.
    const QString text = ini ? ini->ReadString(QStringLiteral("in_invoices_templates"), NameTemplate, QString()) : QString();
    if (text.trimmed().isEmpty())
        throw Exception(TemplateMissingText(NameTemplate));
    // The additional fields by name.
    QHash<QString, int64_t> byName;
    {
        TFbTransaction tr(nullptr, Doc.Database());
        tr.SetParams(false, false, false);
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select id, name from in_invoices_adv_names where isenabled = 1"));
        q.ExecQuery();
        while (q.Open() && !q.Eof()) {
            // Names are trimmed and upper-cased to make the search below ignore case. If two
            // enabled fields share a name, the one read last stays in the hash.
            byName.insert(q.FieldValue(1).ToString().trimmed().toUpper(), q.FieldValue(0).ToInt64());
            q.Next();
        }
        q.Close();
        tr.Commit();
    }
    for (const auto& [field, value] : TemplateAdvPairs(text)) {
        if (field.isEmpty()) continue;
        const auto it = byName.constFind(field.toUpper());
        // A template field with no enabled additional field of that name is passed over, and the
        // remaining pairs still apply.
        if (it == byName.cend()) continue;
        // Replaces a value the header already had for this field. The change flag is raised only
        // here, so a template that matches nothing leaves the document as it was.
        Doc.Header.AdvValues.insert(it.value(), Variant(value));
        Doc.DocIsChanged = true;
    }
}
