/*
 * Keeps an incoming invoice in step with the outgoing invoice it is paired with. One function
 * finds an incoming invoice through the stored links between rows, and another works out the sale
 * VAT rate from settings, goods and barcode. The synchronisation walks the outgoing rows, updates
 * the linked incoming row or appends a new one, and for a paired invoice finally deletes rows
 * whose source is gone. It gets sale rates through a callback in its rules, edits the data sets it
 * is given, and reports whether anything changed.
 */
#include "docs_out/gui/OutInvoicePairing.h"

#include "core/DataSet.h"
#include "core/MathUtils.h"
#include "core/Parsers.h"
#include "core/StrUtils.h"
#include "core/gui/PartnerForms.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "db/FbClient.h"
#include "gridviews/IDArray.h"
#include "settings/MyDBIniFile.h"

#include <QSet>
#include <QStringList>

// Returns the invoice ID and its storage ID. Both are 0 when the list is empty or no link exists,
// and a null storage also becomes 0.
QPair<int64_t, int64_t> FindPairedInInvoice(TDM* DM, const QList<int64_t>& OutRows)
{
    if (OutRows.isEmpty()) return {0, 0};
    TIDArray ids;
    const QString name = QStringLiteral("OUT_ROWS");
    ids.Add(name, QList<qint64>(OutRows.cbegin(), OutRows.cend()));
    QString cond;
    // Long lists go through a temporary table, short ones are written into the query: rows 5 and 7
    // give "in (5,7)".
    if (TIDArray::NeedsTempTable(int(OutRows.size()))) {
        cond = TempIDsSelect(name);
    } else {
        QStringList keys;
        for (int64_t id : OutRows) keys << QString::number(id);  // numbers only
        cond = keys.join(QLatin1Char(','));
    }
    TFbTransaction tr(nullptr, DM->UIBDB());
    tr.StartTransaction();
    // Must come before the query and in the same transaction, because the subselect for long lists
    // reads the IDs saved here.
    ids.Save(&tr);
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select first 1 a.id, a.id_storage from in_invoices a join in_invoices_rows b on a.id = b.id_in_invoices "
                            "join in_invoices_rows_join c on b.id = c.id_in_invoices_rows where c.id_out_invoices_rows in (") +
             cond + QLatin1Char(')'));
    q.ExecQuery();
    QPair<int64_t, int64_t> r{0, 0};
    if (!q.Eof()) r = {q.FieldValue(0).ToInt64(), q.FieldValue(1).IsEmptyOrNull() ? 0 : q.FieldValue(1).ToInt64()};
    q.Close();
    tr.Commit();
    return r;
}

// Picks the first rule that applies: a transfer keeps the outgoing rate, then comes the rate mode
// from the settings, then the producer barcode or the incoming rate. Whichever rule wins, the
// result passes through CheckFixNDSOut.
int PairSaleNDS(TDM* DM, bool Transfer, int64_t InOrg, int64_t Goods, const QString& Barcode, int OutNDS, int InNDS)
{
    TDMLookups lk(DM);
    if (Transfer) return lk.CheckFixNDSOut(OutNDS);
    TMyDBIniFile* ini = DM->Ini();
    // Missing settings give -1, which skips both fixed-rate branches and ends in the barcode
    // lookup.
    const int mode = ini ? ini->NDSValueOut() : -1;
    const Variant g = DM->Statements().QueryValue(QStringLiteral("select nds from goods where id = :id"), {Variant(Goods)});
    const int goodsNDS = g.IsEmptyOrNull() ? 0 : g.ToInt();
    int r = 0;
    if (mode == 0) r = 0;
    else if (mode > 0) r = goodsNDS != 0 ? mode : 0;
    else if (!(ini && ini->EqualNDS())) r = lk.GetNDSFromProducerBarcodes(Barcode, goodsNDS);
    else r = lk.IsWithoutNDS(false, InOrg) && OutNDS == 0 ? lk.GetNDSFromProducerBarcodes(Barcode, goodsNDS) : InNDS;
    return lk.CheckFixNDSOut(r);
}

namespace {
TRational outInvoicePairingQuantityOf(TDataSet& D)
{
    const int32_t d = D.FieldByName(QStringLiteral("QUANTITY_DNMR"))->AsInteger();
    return TRational(D.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), d == 0 ? 1 : d);
}
// Takes the VAT out of the supplier price: 120 at 20 percent is 120 / 1.2 = 100. The decimal comma
// becomes a point, so entries in the price list compare equal as text whatever the locale.
QString purchaseWithoutVat(TDataSet& Out)
{
    const double p = Out.FieldByName(QStringLiteral("PRICE_SUP"))->AsCurrency().ToDouble() /
                     (1 + Out.FieldByName(QStringLiteral("NDS_SUP"))->AsInteger() / 100.0);
    return znFormatFloat(QStringLiteral("#.00##"), p).replace(QLatin1Char(','), QLatin1Char('.'));
}
}  // namespace

// Returns true if a row was changed, added or deleted, and false at once when the incoming rows
// are not open.
bool SyncPairedRows(TDataSet& Out, TDataSet& OutMarks, IInterfaceInInvoiceFill& In, bool Paired, const TPairRules& R)
{
    TDataSet* rowsP = In.FillRows();
    if (!rowsP || !rowsP->Active()) return false;
    TDataSet& in = *rowsP;
    TDataSet* marks = In.FillMarks();
    bool changed = false;
    QSet<int64_t> outIDs;
    auto inF = [&in](const char* n) { return in.FieldByName(QString::fromLatin1(n)); };
    auto outF = [&Out](const char* n) { return Out.FieldByName(QString::fromLatin1(n)); };
    // Writes only a value that differs in its text or in being null, and puts the row into edit
    // mode only then. An unchanged row is therefore never edited, and fields the incoming set
    // lacks are skipped.
    auto write = [&](const char* n, const Variant& v) {
        TField* f = in.FindField(QString::fromLatin1(n));
        if (!f) return;
        const Variant old = f->Value();
        if (old.IsEmptyOrNull() == v.IsEmptyOrNull() && (v.IsEmptyOrNull() || old.ToString() == v.ToString())) return;
        if (in.State() != dsEdit && in.State() != dsInsert) in.Edit();
        f->SetValue(v);
        changed = true;
    };
    In.FillBeginUpdate();
    // The destructor ends the update on every way out, including an exception thrown in the middle
    // of the walk.
    struct End {
        IInterfaceInInvoiceFill& i;
        ~End() { i.FillEndUpdate(); }
    } end{In};
    // Fields that the general copy below must leave alone: keys of the incoming row and values set
    // by explicit rules. Names are in upper case because the copy compares them in upper case.
    static const QSet<QString> notCopied = {
        QStringLiteral("ID_GOODS"), QStringLiteral("PRICE"), QStringLiteral("PRICE_FIRST"), QStringLiteral("PRICE_RP"),
        QStringLiteral("PRICE_OUT"), QStringLiteral("ID"), QStringLiteral("ID_IN_INVOICES_ROWS"), QStringLiteral("NDS_OUT"),
        QStringLiteral("NDS"), QStringLiteral("BARCODE"), QStringLiteral("GTIN"), QStringLiteral("QUANTITY_OLD"),
        QStringLiteral("QUANTITY_OLD_DNMR"), QStringLiteral("IDPRIMARY")};
    for (Out.First(); !Out.Eof(); Out.Next()) {
        const int64_t outID = outF("ID")->AsLargeInt();
        outIDs.insert(outID);
        // Only a transfer with this rule on takes the supplier's price and rate; otherwise the
        // outgoing row's own are used.
        const bool sup = R.Transfer && R.PerebrosPostCens;
        const Currency price = sup ? outF("PRICE_SUP")->AsCurrency() : outF("PRICE")->AsCurrency();
        const int nds = sup ? outF("NDS_SUP")->AsInteger() : outF("NDS")->AsInteger();
        const int64_t goods = outF("ID_GOODS")->AsLargeInt();
        const QString barcode = outF("BarCode")->AsString();
        const Currency priceOut = Currency::FromDouble(znRoundTo(outF("PRICE")->AsCurrency().ToDouble(), -2));
        bool found = false;
        // The search stops with the cursor on the match, and the writes below depend on that
        // position. When the invoice is not paired there is no search and each outgoing row is
        // appended.
        if (Paired && outID != 0)
            for (in.First(); !in.Eof(); in.Next())
                if (inF("ID_OUT_INVOICES_ROWS")->AsLargeInt() == outID) {
                    found = true;
                    break;
                }
        if (found) {
            write("ID_GOODS", Variant(goods));
            // Quantities are compared as fractions, and numerator and denominator are written
            // together so that they stay a valid pair.
            if (outInvoicePairingQuantityOf(in) != outInvoicePairingQuantityOf(Out)) {
                write("QUANTITY", Variant(outF("QUANTITY")->AsLargeInt()));
                write("QUANTITY_DNMR", Variant(outF("QUANTITY_DNMR")->AsInteger()));
            }
            if (R.Transfer) write("ID_CARDS", outF("ID_CARDS")->Value());
            write("PRICE", Variant(price));
            if (R.Transfer) write("PRICE_OUT", Variant(priceOut));
            write("NDS", Variant(nds));
            if (R.SaleNDS) write("NDS_OUT", Variant(R.SaleNDS(goods, barcode, outF("NDS")->AsInteger(), outF("NDS")->AsInteger())));
            if (!R.Transfer && in.FindField(QStringLiteral("AdvPricesIn"))) {
                QString list = inF("AdvPricesIn")->AsString().trimmed();
                const QString p = purchaseWithoutVat(Out);
                // Only the last entry is compared: "90.00;100.00" stays as it is for 100.00, but
                // 95.00 is added. Repeated synchronisation thus does not repeat the same price.
                if (list.split(QLatin1Char(';')).last() != p) {
                    AddString(list, p, QStringLiteral(";"));
                    write("AdvPricesIn", Variant(list));
                }
            }
            // The row is in edit mode only if something differed, so an untouched row is not
            // posted.
            if (in.State() == dsEdit) in.Post();
            continue;
        }
        // A new row.
        in.Append();
        changed = true;
        inF("ID_GOODS")->SetAsLargeInt(goods);
        inF("PRICE")->SetAsCurrency(price);
        inF("NDS")->SetAsInteger(nds);
        if (TField* f = in.FindField(QStringLiteral("PRICE_REGISTRY"))) f->SetValue(outF("PRICE_REGISTRY")->Value());
        inF("PRICE_OUT")->SetAsCurrency(priceOut);
        inF("ID_OUT_INVOICES_ROWS")->SetAsLargeInt(outID);
        if (R.SaleNDS) inF("NDS_OUT")->SetAsInteger(R.SaleNDS(goods, barcode, outF("NDS")->AsInteger(), nds));
        if (TField* f = in.FindField(QStringLiteral("BarCode"))) f->SetAsString(barcode);
        if (TField* f = in.FindField(QStringLiteral("GTIN"))) f->SetAsString(outF("GTIN")->AsString());
        // Copies the remaining fields by matching name. Calculated, lookup and read-only targets
        // are skipped, and the card ID is carried over only in a transfer.
        for (int i = 0; i < Out.FieldCount(); ++i) {
            TField* src = Out.Fields(i);
            const QString name = src->FieldName().toUpper();
            if (notCopied.contains(name) || (name == QLatin1String("ID_CARDS") && !R.Transfer)) continue;
            TField* dst = in.FindField(src->FieldName());
            if (!dst || dst->FieldKind() != fkData || dst->ReadOnly) continue;
            // A date of zero stands for no date, so the target keeps what it had instead of
            // receiving a zero date.
            if ((src->DataType() == ftDate || src->DataType() == ftDateTime) && src->AsFloat() == 0) continue;
            dst->SetValue(src->Value());
        }
        // Follows the general copy, so the price is added to whatever list that copy left in the
        // field.
        if (!R.Transfer && in.FindField(QStringLiteral("AdvPricesIn"))) {
            QString list = inF("AdvPricesIn")->AsString().trimmed();
            AddString(list, purchaseWithoutVat(Out), QStringLiteral(";"));
            inF("AdvPricesIn")->SetAsString(list);
        }
        In.FillSetRecord();
        // The state is checked because the row may no longer be in insert or edit mode after
        // FillSetRecord.
        if (in.State() == dsInsert || in.State() == dsEdit) in.Post();
        if (marks && marks->Active()) {
            // Marks hang on the row's IDPRIMARY, so those of the outgoing row are found by its key
            // and stored under the new row's key. This happens only for appended rows; marks of
            // rows already linked are not touched here.
            const int64_t primary = inF("IDPRIMARY")->AsLargeInt();
            const QString outPrimary = outF("IDPRIMARY")->AsString();
            for (OutMarks.First(); !OutMarks.Eof(); OutMarks.Next()) {
                if (OutMarks.FieldByName(QStringLiteral("IDPRIMARY"))->AsString() != outPrimary) continue;
                marks->Append();
                marks->FieldByName(QStringLiteral("IDPRIMARY"))->SetAsLargeInt(primary);
                for (const char* n : {"BARCODE", "BOXNUMBER", "SGTIN"})
                    marks->FieldByName(QString::fromLatin1(n))->SetValue(OutMarks.FieldByName(QString::fromLatin1(n))->Value());
                marks->Post();
            }
        }
    }
    // Removes rows without a link or whose outgoing row is gone: with outgoing IDs 5 and 7, a row
    // linked to 6 is deleted. Delete already moves the cursor to the following row, so Next is
    // called only when a row is kept; otherwise rows would be skipped.
    if (Paired) {
        in.First();
        while (!in.Eof()) {
            const int64_t key = inF("ID_OUT_INVOICES_ROWS")->AsLargeInt();
            if (key == 0 || !outIDs.contains(key)) {
                in.Delete();
                changed = true;
            } else {
                in.Next();
            }
        }
    }
    return changed;
}
