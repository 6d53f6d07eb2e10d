#pragma once
// Puts the windows behind the price-list loader's map loads: "Прием файла",
// the column-mapping dialog, the stored variants, the open-file dialog and
// the warning box.
void InstallPriceLoaderDialogs();
