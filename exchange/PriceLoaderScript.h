#pragma once
// The script class TPriceLoader (module "Tcallmethodclass").
#include <vector>

// Registers the module; every script engine built afterwards has the class.
void RegisterPriceLoaderScripts();
// The declarations of the class's methods, as scripts see them.
const std::vector<const char*>& PriceLoaderScriptDeclarations();
