#pragma once
// What orv_demo made, checked against the database: the counts and the
// balance check.
#include "db/demo/DemoData.h"

#include <QStringList>

// Applies the balance queue the fills left (as the program's start does).
void ApplyDemoBalanceQueue(TFbDatabase* db);
// What a database holds: goods, batches (incoming rows), incoming and
// outgoing invoices and their rows, counted.
TDemoCounts CountDemo(TFbDatabase* db);
// The balance check: every batch whose register disagrees with its saved
// incoming quantity less the quantities saved documents took from it, every
// goods register (of a storage or of all storages) that is not the sum of its
// batches, and a balance queue not yet applied; one line each, empty when all
// agree.
QStringList DemoBalanceMismatches(TFbDatabase* db);
