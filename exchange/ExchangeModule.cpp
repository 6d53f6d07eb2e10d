#include "exchange/ExchangeModule.h"

#include "exchange/CopyFilesScript.h"
#include "exchange/HttpServerModule.h"
#include "exchange/MailScriptModule.h"
#include "exchange/NaklExportModule.h"
#include "exchange/PriceLoaderScript.h"

void RegisterExchangeModule()
{
    RegisterMailScriptModule();
    RegisterCopyFilesScript();
    RegisterPriceLoaderScripts();
    RegisterHttpServerModule();
    RegisterNaklExportModule();
}
