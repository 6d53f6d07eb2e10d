// "Ценники, стеллажки, штрих-коды" of the outgoing invoice: the batches of its
// rows on the price-tag list.
#include "docs_out/gui/OutInvoiceForm.h"
#include "docs_out/OutInvoiceDocument.h"
#include "gridviews/SelectionRows.h"
#include "reports/gui/CennikBufferForm.h"

void TOutInvoiceForm::ActionPrintCennikExecute()
{
    TDataSet& ds = FDoc->TaThis;
    if (!CennikInvoiceRowsReady(ds, DocIsChanged())) return;
    TCennikRowsSource rows;
    rows.DataSet = &ds;
    rows.IsInInvoice = false;
    rows.HasSelection = [this] { return Selection && Selection->SelectionCount() > 0; };
    rows.CurrentSelected = [this, &ds] {
        return Selection && Selection->GetIsSelected(ds.FieldByName(QStringLiteral("IDPRIMARY"))->AsString());
    };
    PutRowsToCennikBuffer(rows, PrintKartResult, PrintOnlyNotREcepted);
}
