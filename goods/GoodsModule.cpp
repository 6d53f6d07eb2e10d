#include "goods/GoodsModule.h"

#include "datamodule/Pricing.h"

void RegisterGoodsModules()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    UpdateGNVLS(nullptr);  // the band tables start empty
    RegisterPricingScriptModule();
}
