#include "exchange/gui/ExchangeForms.h"

#include "exchange/gui/CheckMailParamsForm.h"
#include "exchange/gui/HttpServerStatus.h"
#include "exchange/gui/PriceLoaderDialogs.h"
#include "exchange/gui/NaklExportForms.h"

void RegisterExchangeForms()
{
    RegisterCheckMailParamsForm();
    RegisterHttpServerStatus();
    InstallPriceLoaderDialogs();
    RegisterNaklExportForms();
}
