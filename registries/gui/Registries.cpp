#include "registries/gui/Registries.h"

#include "registries/gui/ImportBSParamsForm.h"

void RegisterRegistries()
{
    RegisterBadSeriesImportCommands();
}
