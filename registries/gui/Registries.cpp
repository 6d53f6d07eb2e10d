#include "registries/gui/Registries.h"

#include "registries/gui/GRLSFindForm.h"
#include "registries/gui/ImportBSParamsForm.h"
#include "registries/gui/ProducerReestrForms.h"

void RegisterRegistries()
{
    RegisterBadSeriesImportCommands();
    RegisterProducerReestrForms();
    RegisterGRLSFindForm();
}
