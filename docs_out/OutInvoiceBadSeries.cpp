#include "docs_out/OutInvoiceBadSeries.h"

#include "datamodule/DataModule.h"
#include "docs_out/OutInvoiceDocument.h"

TBadSeriesScan ScanBadSeries(TDM* DM, TOutInvoiceDocument& Doc, const std::function<bool(int, const QString&)>& Progress)
{
    return ScanBadSeriesRows(DM->UIBDB(), Doc.TaThis, [&Doc] { Doc.SetRecord(); }, {}, Progress);
}
