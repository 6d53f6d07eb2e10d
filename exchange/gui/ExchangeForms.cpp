#include "exchange/gui/ExchangeForms.h"

void RegisterExchangeForms()
{
}
