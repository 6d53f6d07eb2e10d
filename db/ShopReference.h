#pragma once
// The reference rows every shop's database starts with, whoever makes it (a
// shop's own empty database, the demo shop): the document reasons the till
// and the documents need, the till's payment and return reasons in the
// shared settings, how write-offs and retail sales are reported to the
// tracking services, and the database variables a shop starts with.
class TFbTransaction;

// Prices include VAT, the goods directory's prices and shelf lives follow
// the registers, a batch's own price comes first.
void SetShopDefaults(TFbTransaction& Tr);
// The reasons "IN", "CASH", "OUT", "MOVE", "RET", "RETIN", "OFF", "CASHBN",
// "CASHCARD", "CASHRET" (in that order) and the shared settings of the till
// that name them (section COMMON: DEFAULTOSNOV, BNOSNOV, BN1OSNOV, the
// discount cards', the inventory's write-off and receipt, the returns').
void InsertShopReasons(TFbTransaction& Tr);
// The write-off's and the retail sale's reports to MDLP and GIS MT.
void SetShopReasonsMarking(TFbTransaction& Tr);
// The shared setting "Запретить отрицательные остатки" (COMMON,
// CANNOTMINUSOSTAT): on, neither the till nor an outgoing invoice takes a
// batch below nothing, also when two workstations sell its last units at once.
void SetShopNegativeStockForbidden(TFbTransaction& Tr, bool Forbidden);
