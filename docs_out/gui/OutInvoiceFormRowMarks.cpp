// Marks handed to the outgoing invoice window by another window for the row
// it added last.
#include "docs_out/gui/OutInvoiceForm.h"

#include "docs_out/OutInvoiceDocument.h"

void TOutInvoiceForm::AddCurrentRowMark(const QString& Barcode, const QString& SGTIN, const QString& BoxNumber)
{
    FDoc->AddMark(Barcode, SGTIN, BoxNumber, 0);
    SetDocIsChanged(true);
}
