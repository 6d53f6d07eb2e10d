#include "exchange/gui/ExchangeForms.h"

#include "exchange/gui/CheckMailParamsForm.h"

void RegisterExchangeForms()
{
    RegisterCheckMailParamsForm();
}
