// "Ценники" of the incoming invoice: its rows on the price-tag list.
#include "docs_in/gui/InInvoiceForm.h"
#include "docs_in/InInvoiceDoc.h"
#include "gridviews/ZnDBGrid.h"
#include "reports/gui/CennikBufferForm.h"

// Puts the invoice's rows on the price-tag list once the readiness check passes. The source points
// at the live row set and asks the grid about its selection through callbacks, not a copied list.
void TInInvoiceForm::ActionPrintCennikExecute()
{
    TDataSet& ds = m_doc->TaThis;
    if (!CennikInvoiceRowsReady(ds, DocIsChanged())) return;
    TCennikRowsSource rows;
    rows.DataSet = &ds;
    rows.IsInInvoice = true;
    rows.HasSelection = [this] { return SelectedCount() > 0; };
    rows.CurrentSelected = [this] { return Grid->SelectedRows().CurrentRowSelected(); };
    PutRowsToCennikBuffer(rows, PrintKartResult, PrintOnlyNotREcepted);
}
