/*
 * Wires the registries into the program at start-up by running two registrations and filling the
 * script hook that forwards to the price loader.
 */
#include "registries/RegistriesModule.h"

#include "registries/BadSeriesModule.h"
#include "registries/ProducerReestr.h"
#include "registries/RegistryPricesLoader.h"
#include "scripting/db/DbScriptModules.h"

void RegisterRegistriesModule()
{
    RegisterBadSeriesModule();
    RegisterProducerReestrRights();
    DbScriptHooks().LoadRegistryFromRosminzdrav = [](bool UseDialog, TMyWait* Wait) { LoadRegistryFromRosminzdrav(UseDialog, Wait); };
}
