/*
 * Adds a menu operation whose handler starts the automatic registration with fixed arguments and
 * ignores the call object it is given.
 */
#include "exchange/gui/PriceRowsCommand.h"

#include "core/gui/MenuOperations.h"
#include "exchange/PriceRowsRegistration.h"

void RegisterPriceRowsCommand()
{
    RegisterMenuOperation(
        QStringLiteral("ActionAutoRegisterPricesIn"),
        [](TMenuOperationCall&) { StartAutoRegisterPriceRows(false, {}, 50, 0, 0); },
        QStringLiteral("PRICESIN:AUTOREGISTERPRICESIN"), QStringLiteral("Авторегистрация строк прайс-листов поставщиков"));
}
