#include "exchange/ExchangeModule.h"

#include "exchange/PriceLoaderScript.h"

void RegisterExchangeModule()
{
    RegisterPriceLoaderScripts();
}
