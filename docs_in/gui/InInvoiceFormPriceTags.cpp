// "Ценники" of the incoming invoice: its rows on the price-tag list.
#include "docs_in/gui/InInvoiceForm.h"
#include "docs_in/InInvoiceDoc.h"
#include "core/ErrorHandler.h"
#include "gridviews/ZnDBGrid.h"
#include "reports/gui/CennikBufferForm.h"

void TInInvoiceForm::ActionPrintCennikExecute()
{
    TDataSet& ds = m_doc->TaThis;
    const QString caption = QStringLiteral("Внимание!");
    if (!ds.Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта"), caption);
        return;
    }
    if (ds.IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"), caption);
        return;
    }
    if (DocIsChanged()) {
        CreateHintW(QStringLiteral("Необходимо сохранить накладную"), caption);
        return;
    }
    TCennikRowsSource rows;
    rows.DataSet = &ds;
    rows.IsInInvoice = true;
    rows.HasSelection = [this] { return SelectedCount() > 0; };
    rows.CurrentSelected = [this] { return Grid->SelectedRows().CurrentRowSelected(); };
    PutRowsToCennikBuffer(rows, PrintKartResult, PrintOnlyNotREcepted);
}
