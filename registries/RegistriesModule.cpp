#include "registries/RegistriesModule.h"

#include "registries/BadSeriesModule.h"

void RegisterRegistriesModule()
{
    RegisterBadSeriesModule();
}
