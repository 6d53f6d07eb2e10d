/*
 * Connects an outgoing invoice to the shared search for rejected series and copies its rows into
 * the report of detected series. The scan hands the row data set and a refill callback to the
 * common routine. The report part works on the data set's current row, so it moves the cursor
 * through the rows and puts it back afterwards.
 */
#include "docs_out/OutInvoiceBadSeries.h"

#include "datamodule/DataModule.h"
#include "docs_out/OutInvoiceDocument.h"

// The callback lets the common scan refill the current row through the document, which the scan
// itself doesn't know.
TBadSeriesScan ScanBadSeries(TDM* DM, TOutInvoiceDocument& Doc, const std::function<bool(int, const QString&)>& Progress)
{
    return ScanBadSeriesRows(DM->UIBDB(), Doc.TaThis, [&Doc] { Doc.SetRecord(); }, {}, Progress);
}

int AddBadSeriesReportRows(TDM* DM, TOutInvoiceDocument& Doc, int Choice, TDateTime Date, const QString& Comment,
                           const QString& ReasonText, const std::function<bool(int64_t)>& IsSelected)
{
    TDataSet& ds = Doc.TaThis;
    if (!ds.Active() || ds.IsEmpty()) return 0;
    TStatements& st = DM->Statements();
    // Reads a field of the current row and turns a null field into an explicit null Variant, so
    // the record never receives a typed default in place of a missing value.
    auto value = [&ds](const char* name) {
        TField* f = ds.FieldByName(QString::fromLatin1(name));
        return f->IsNull() ? Variant::Null() : f->Value();
    };
    const QString comment = !Comment.isEmpty() ? Comment
                                               : QStringLiteral("Накладная № ") + Doc.Header.NumberDoc + QStringLiteral(" от ") +
                                                     FormatDateTime(QStringLiteral("dd.mm.yyyy"), Doc.Header.DateDoc) +
                                                     QStringLiteral(", осн: ") + ReasonText;
    int added = 0;
    // Builds one report record from whichever row the cursor stands on, so the loop below has to
    // position the data set before each call.
    auto addRow = [&] {
        const TVariantDynArray batch = st.QueryValues(
            QStringLiteral("select r.quantity, r.quantity_dnmr, i.id_orgs from in_invoices_rows r join in_invoices i on i.id = r.id_in_invoices "
                           "where r.id = :id"),
            {value("ID_IN_INVOICES_ROWS")});
        TBadSeriesReportRecord r;
        const Variant letterDate = value("DATE_DOC_BSL");
        r.Letter = value("NAME_BSL").ToString() + QStringLiteral(" от ") + (letterDate.IsNull() ? QString() : letterDate.ToString());
        r.DateDoc = Variant::FromDateTime(Date != 0 ? Date : Doc.Header.DateDoc);
        r.Goods = value("ID_GOODS");
        r.Seria = value("SERIA");
        r.Producer = value("ID_PRODUCERS");
        // The batch query yields no values when the row has no incoming batch. The size checks
        // then leave the supplier and the incoming quantity null.
        r.Supplier = batch.size() > 2 ? batch[2] : Variant::Null();
        r.Storage = Variant(Doc.Header.IdStorage);
        r.QuantityOut = value("QUANTITY");
        r.QuantityOutDnmr = value("QUANTITY_DNMR");
        r.QuantityIn = batch.size() > 0 ? batch[0] : Variant::Null();
        r.QuantityInDnmr = batch.size() > 1 ? batch[1] : Variant::Null();
        r.Comment = comment;
        AddBadSeriesReportRecord(st, r);
        ++added;
    };
    if (Choice == 1) {
        addRow();
        return added;
    }
    const TBookmark here = ds.GetBookmark();
    ds.DisableControls();
    // Without an IsSelected function any choice other than 1 and 3 adds nothing.
    for (ds.First(); !ds.Eof(); ds.Next())
        if (Choice == 3 || (IsSelected && IsSelected(ds.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt()))) addRow();
    ds.GotoBookmark(here);
    ds.EnableControls();
    return added;
}
