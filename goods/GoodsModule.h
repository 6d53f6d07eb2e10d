#pragma once
// What the goods library contributes to the program: the script module of
// the pricing rules (functions, TSummaryType, TSummary). Called once from the
// program's registration list.
void RegisterPricingScriptModule();
void RegisterGoodsModules();
