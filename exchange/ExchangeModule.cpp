#include "exchange/ExchangeModule.h"

void RegisterExchangeModule()
{
}
