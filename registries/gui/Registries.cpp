/*
 * Gives the program one call that registers the registry windows and the bad-series import
 * commands. Nothing is passed between the steps, and an exception from one stops those after it.
 */
#include "registries/gui/Registries.h"

#include "registries/gui/GRLSFindForm.h"
#include "registries/gui/ImportBSParamsForm.h"
#include "registries/gui/ProducerReestrForms.h"
#include "registries/gui/LabLettersForms.h"
#include "registries/gui/SynonimsBrakForm.h"
#include "registries/gui/BadSeriesEditForm.h"
#include "registries/gui/BadSeriesForm.h"
#include "registries/gui/BadSRepForm.h"

void RegisterRegistries()
{
    RegisterBadSeriesImportCommands();
    RegisterProducerReestrForms();
    RegisterGRLSFindForm();
    RegisterLabLettersForms();
    RegisterSynonimsBrakForm();
    RegisterBadSeriesEditForm();
    RegisterBadSeriesForm();
    RegisterBadSRepForm();
}
