#include "exchange/ExchangeModule.h"

#include "exchange/MailScriptModule.h"

void RegisterExchangeModule()
{
    RegisterMailScriptModule();
}
