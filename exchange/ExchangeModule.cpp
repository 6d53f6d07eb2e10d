#include "exchange/ExchangeModule.h"
#include "exchange/HttpServerModule.h"

void RegisterExchangeModule()
{
    RegisterHttpServerModule();
}
