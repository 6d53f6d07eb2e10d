/*
 * Runs the registration functions of eight exchange parts one after another at start-up; it keeps
 * no state and has no guard, so a second call would run each registration again.
 */
#include "exchange/ExchangeModule.h"

#include "exchange/BdePacket.h"
#include "exchange/CopyFilesScript.h"
#include "exchange/FtpThreadScript.h"
#include "exchange/HttpServerModule.h"
#include "exchange/MailScriptModule.h"
#include "exchange/NaklExportModule.h"
#include "exchange/PriceLoaderScript.h"
#include "exchange/PriceRowsRegistration.h"

void RegisterExchangeModule()
{
    RegisterMailScriptModule();
    RegisterCopyFilesScript();
    RegisterFtpThreadScript();
    RegisterPriceLoaderScripts();
    RegisterHttpServerModule();
    RegisterPriceRowsRegistration();
    RegisterNaklExportModule();
    RegisterBdePacketScripts();
}
