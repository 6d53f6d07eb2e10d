/*
 * Runs the registrations of the goods windows once in the life of the program, so that they can be
 * created by class name; later calls return at once.
 */
#include "goods/gui/GoodsForms.h"

#include "goods/gui/GetNNKolForm.h"
#include "goods/gui/DvigNNForm.h"
#include "goods/gui/SpeedInfoForm.h"
#include "goods/gui/FindCodeForm.h"
#include "goods/gui/GlossaryForms.h"
#include "goods/gui/EditGoodsForm.h"
#include "goods/gui/GoodsInfoForms.h"
#include "goods/gui/GoodsRefForm.h"
#include "goods/gui/NNVariantsFrame.h"
#include "goods/gui/SearchInBadSeriesForm.h"
#include "goods/gui/QuantityDialogs.h"
#include "goods/gui/CardsForm.h"
#include "goods/gui/GetNNKartForm.h"
#include "goods/gui/ProducerBarcodesForms.h"
#include "goods/gui/TaxSummaryForm.h"

void RegisterGoodsForms()
{
    static bool done = false;
    if (done)
        return;
    // Set before the registrations, so a call that comes back here from one of them returns
    // instead of starting the list again.
    done = true;
    InstallTaxSummaryView();
    RegisterGetNNKolForm();
    RegisterGoodsRefForms();
    RegisterEditGoodsForm();
    RegisterGoodsInfoForms();
    RegisterProducerBarcodesForms();
    RegisterGlossaryForms();
    RegisterFindCodeForm();
    RegisterNNVariantsFrame();
    RegisterSearchInBadSeriesForm();
    RegisterQuantityDialogs();
    RegisterCardsForm();
    RegisterGetNNKartForm();
    RegisterDvigNNForm();
    RegisterSpeedInfoForm();
}
