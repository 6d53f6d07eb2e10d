#pragma once
// Serves the supplier file import (docs_in/ImportVariant.h) from the common
// table-file reader: reading by a variant, the window "Прием файла" and the
// variant's column map.
void InstallImportVariantServices();
