#include "exchange/gui/ExchangeForms.h"

#include "exchange/gui/CheckMailParamsForm.h"
#include "exchange/gui/HttpServerStatus.h"

void RegisterExchangeForms()
{
    RegisterCheckMailParamsForm();
    RegisterHttpServerStatus();
}
