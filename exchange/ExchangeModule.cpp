#include "exchange/ExchangeModule.h"

#include "exchange/CopyFilesScript.h"
#include "exchange/MailScriptModule.h"

void RegisterExchangeModule()
{
    RegisterMailScriptModule();
    RegisterCopyFilesScript();
}
