/*
 * Gathers the registrations of the exchange windows and their hooks behind one function, so a
 * single call makes them available to the rest of the program.
 */
#include "exchange/gui/ExchangeForms.h"

#include "exchange/gui/CheckMailParamsForm.h"
#include "exchange/gui/HttpServerStatus.h"
#include "exchange/gui/ImportTableForm.h"
#include "exchange/gui/PriceLoaderDialogs.h"
#include "exchange/gui/NaklExportForms.h"
#include "exchange/gui/TradeSync.h"

void RegisterExchangeForms()
{
    RegisterCheckMailParamsForm();
    RegisterHttpServerStatus();
    InstallPriceLoaderDialogs();
    RegisterNaklExportForms();
    RegisterTradeSync();
    RegisterImportTableForm();
}
