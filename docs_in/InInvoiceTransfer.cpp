/*
 * Copies the rows of a saved invoice into a target, taking the quantity by the caller's choice and
 * the marks by an availability check. The outer loop walks the invoice rows and an inner one finds
 * a row's marks through IDPRIMARY; what is then added depends on the target's IsReceipt. A guard
 * object puts back the cursor, the controls and the target's update state when the loop ends, by
 * an exception too. When passing by column, the column is cleared row by row as the loop goes.
 */
#include "docs_in/InInvoiceTransfer.h"

#include "docs_in/InInvoiceDoc.h"

#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "datamodule/Marks.h"
#include "datamodule/Vat.h"
#include "db/znFib.h"
#include "goods/PricingRules.h"
#include "settings/MyDBIniFile.h"

#include <QList>
#include <array>

namespace {

// A stored denominator of 0 is read as 1, so the numerator alone gives a whole quantity.
TRational Q(TDataSet& ds, const char* Num, const char* Dnmr)
{
    const int32_t d = int32_t(ds.FieldByName(QString::fromLatin1(Dnmr))->AsInteger());
    return TRational(ds.FieldByName(QString::fromLatin1(Num))->AsLargeInt(), d ? d : 1);
}

// The first code the mark has decides.
bool MarkReady(TFbDatabase* DB, TMyDBIniFile* Ini, int64_t RowID, const QString& Barcode, const QString& SGTIN,
               const QString& Box)
{
    TMarkStatusRequest r;
    r.RowID = RowID;
    if (!Barcode.isEmpty()) {
        r.Code = Barcode;
        r.MarkType = mtMark;
    } else if (!SGTIN.isEmpty()) {
        r.Code = SGTIN;
        r.MarkType = mtSGTIN;
    } else if (!Box.isEmpty()) {
        r.Code = Box;
        r.MarkType = mtSSCC;
    } else {
        // With no code to ask about, the mark is not ready, yet the caller still counts the row as
        // marked.
        return false;
    }
    return TMarks(DB, Ini).MarkStatus(r).Status == mrsReady;
}

}  // namespace

TTransferResult TransferInInvoiceRows(TInInvoiceDoc& Doc, TTransferRows Choice, ITransferTarget& Target,
                                      TMarkAvailable Available)
{
    TTransferResult res;
    TDataSet& ds = Doc.TaThis;
    if (!ds.Active()) return res;
    if (Doc.DocIsChanged)
        throw Exception(QStringLiteral("Перед выполнением данной операции накладная должна быть сохранена"));
    if (!Available)
        Available = [&Doc](int64_t Row, const QString& B, const QString& S, const QString& X) {
            return MarkReady(Doc.Database(), Doc.Ini(), Row, B, S, X);
        };
    TMyDBIniFile* ini = Doc.Ini();
    // Stays -1 without settings, which below means the row's own NDS_OUT.
    const int ndsValueOut = ini ? ini->ReadInteger(QStringLiteral("common"), QStringLiteral("NDSVALUEOUT"), -1) : -1;
    auto F = [&ds](const char* n) { return ds.FieldByName(QString::fromLatin1(n)); };
    TDataSet& marks = Doc.CDSMarks;
    const bool receipt = Target.IsReceipt();

    ds.CheckBrowseMode();
    const TBookmark here = ds.GetBookmark();
    ds.DisableControls();
    Target.BeginUpdate();
    // Declared after BeginUpdate so that its destructor pairs EndUpdate with it. An unfinished
    // edit is cancelled before the cursor moves, and a failing bookmark is swallowed because an
    // exception leaving a destructor ends the program.
    struct Restore {
        TDataSet& DS;
        ITransferTarget& T;
        TBookmark B;
        ~Restore()
        {
            if (DS.State() != dsBrowse) DS.Cancel();
            try {
                DS.GotoBookmark(B);
            } catch (...) {
            }
            DS.EnableControls();
            T.EndUpdate();
        }
    } restore{ds, Target, here};

    for (ds.First(); !ds.Eof(); ds.Next()) {
        TRational q;
        if (Choice == trBalance) q = Q(ds, "BALANCE_CARDS", "BALANCE_CARDS_DNMR");
        else if (Choice == trColumn) q = Q(ds, "QUANTITY_RS", "QUANTITY_RS_DNMR");
        else q = Q(ds, "QUANTITY", "QUANTITY_DNMR");
        // Skipped before the marks are examined, so a row with nothing to pass gives no warning.
        if (q == TRational(0)) continue;
        const int64_t rowID = F("ID")->AsLargeInt();
        TTransferRow row;
        row.IDInInvoicesRows = rowID;
        row.IDGoods = F("ID_GOODS")->AsLargeInt();
        row.IDCards = F("ID_CARDS")->AsLargeInt();
        row.Quantity = q;
        row.Price = ToMoney(znRoundToExt(-2, rpDefault, F("PRICE_OUT")->AsCurrency().ToDouble()));
        row.PlaceCap = F("PLACE_CAP")->AsInteger();
        row.PlaceCap1 = F("PLACE_CAP1")->AsInteger();
        const int ndsOut = F("NDS_OUT")->AsInteger();

        // The marks of the row that can still be sold.
        QList<std::array<QString, 3>> ready;
        const Variant key = F("IDPRIMARY")->Value();
        // Counts unavailable marks too: a row with no ready mark left is still marked and does not
        // pass into a receipt as unmarked goods.
        int rowMarks = 0;
        for (marks.First(); !marks.Eof(); marks.Next()) {
            if (marks.FieldByName(QStringLiteral("IDPRIMARY"))->Value() != key) continue;
            ++rowMarks;
            const QString b = marks.FieldByName(QStringLiteral("BARCODE"))->AsString();
            const QString s = marks.FieldByName(QStringLiteral("SGTIN"))->AsString();
            const QString x = marks.FieldByName(QStringLiteral("BOXNUMBER"))->AsString();
            if (Available(rowID, b, s, x)) ready.append({b, s, x});
        }
        const bool marked = rowMarks > 0;
        // Quantity 5 with 3 ready marks warns. An outgoing invoice still gets quantity 5 with 3
        // marks, a receipt gets 3 rows of one unit.
        if (marked && q > TRational(int64_t(ready.size())))
            res.Warnings << QStringLiteral("Товар ") + F("NAME")->AsString() +
                                QStringLiteral(" отгружен не в полном объеме, так как некоторые марки уже в расходе");

        if (!receipt) {
            int v = 0;
            // A negative setting takes the row's rate, 0 gives 0, and a positive one replaces the
            // rate of goods that have VAT: with 10 set, goods at 20 give 10 and goods at 0 or null
            // give 0.
            if (ndsValueOut < 0) v = ndsOut;
            else if (ndsValueOut > 0) {
                const Variant goodsNds = FibQueryValueDB(QStringLiteral("select nds from goods where id = ?"),
                                                         {Variant(row.IDGoods)}, Doc.Database());
                v = !goodsNds.IsEmptyOrNull() && goodsNds.ToInt() != 0 ? ndsValueOut : 0;
            }
            row.NDS = CheckFixNDSOut(ini, v);
            Target.AddRow(row);
            ++res.Rows;
            for (const auto& m : ready) {
                Target.AddMark(m[0], m[1], m[2]);
                ++res.Marks;
            }
        } else if (!marked) {
            row.NDS = CheckFixNDSOut(ini, ndsOut);
            Target.AddRow(row);
            ++res.Rows;
        } else {
            // One unit per mark, no more than the quantity to pass.
            row.NDS = ndsOut;
            row.Quantity = TRational(1);
            int made = 0;
            for (const auto& m : ready) {
                // With quantity 2 and 3 ready marks, two rows are made and the third mark is left.
                if (TRational(int64_t(made)) >= q) break;
                row.MarkBarcode = m[0];
                row.MarkSGTIN = m[1];
                Target.AddRow(row);
                ++made;
                ++res.Rows;
                ++res.Marks;
            }
        }
        // The column is emptied in the rows it gave (a marked row stays for a receipt).
        if (Choice == trColumn && !(receipt && marked)) {
            ds.Edit();
            F("QUANTITY_RS")->Clear();
            F("QUANTITY_RS_DNMR")->Clear();
            ds.Post();
            // A receipt leaves the invoice flagged as changed, so another transfer is refused
            // until the flag is reset; for an outgoing invoice the flag keeps its value.
            Doc.DocIsChanged = receipt || Doc.DocIsChanged;
        }
    }
    return res;
}
