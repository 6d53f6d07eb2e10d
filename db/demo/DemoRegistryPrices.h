#pragma once
class TFbDatabase;
// The register of producers' prices of the demo shop: four medicines, three
// with certificate numbers.
void FillDemoRegistryPrices(TFbDatabase* db);
