#include "registries/gui/Registries.h"

void RegisterRegistries()
{
}
