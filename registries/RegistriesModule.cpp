#include "registries/RegistriesModule.h"

void RegisterRegistriesModule()
{
}
