#include "exchange/gui/ExchangeForms.h"
#include "exchange/gui/HttpServerStatus.h"

void RegisterExchangeForms()
{
    RegisterHttpServerStatus();
}
