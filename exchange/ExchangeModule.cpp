#include "exchange/ExchangeModule.h"

#include "exchange/CopyFilesScript.h"

void RegisterExchangeModule()
{
    RegisterCopyFilesScript();
}
