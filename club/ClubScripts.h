#pragma once
// Script functions of the club library: the payment joins and the prices of
// contracts' goods lists, category "Orvanta".
class TfsScript;
class TfsRTTIModule;

// Adds both modules to the script engine's module list (once at start-up).
void RegisterClubScripts();
// The modules on one script (the caller frees them).
TfsRTTIModule* CreatePaymentJoinsScriptModule(TfsScript* Script);
TfsRTTIModule* CreateContractPriceScriptModule(TfsScript* Script);
