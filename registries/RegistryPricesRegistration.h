#pragma once
// The automatic registration of register rows of producers' prices to the
// goods directory: the rows' links in REGISTRY_PRICES_REG, written by
// REGISTER_REGISTRY_PRICES in a background query thread.
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class TMyWait;

// Starts the thread over IDs (ReReg: each row's old links go first); it frees
// Wait at the end and hands its closing text (with the count line) to Done
// on the main thread, unless Context is gone by then.
void StartRegistryPricesRegistration(const QList<qint64>& IDs, bool ReReg, TMyWait* Wait,
                                     std::function<void(const QString& Text)> Done, QObject* Context);
