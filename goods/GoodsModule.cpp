#include "goods/GoodsModule.h"

#include "datamodule/Pricing.h"
#include "goods/SpeedInfo.h"

void RegisterGoodsModules()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    UpdateGNVLS(nullptr);  // the band tables start empty
    RegisterPricingScriptModule();
    RegisterSpeedInfoRights();
    RegisterSpeedInfoScriptModule();  // after the objects module: TMyWait is known
}
