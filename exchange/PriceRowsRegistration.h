#pragma once
// The automatic registration of suppliers' price-list rows to the shop's
// goods: the database procedure AUTO_REGISTER_CODES_IN_PRICES1 run as a
// background query thread on a connection of its own, under a wait window
// that can stop it. The procedure registers a row only when the goods
// matcher FIND_ID_GOODS_ALL finds exactly one goods item for its names,
// barcode and GTIN (an ambiguous or unknown row stays for the user), and
// returns one progress line per STEP rows and a final
// "Обработано: … Зарегистрировано: …". The thread commits (retaining) after
// every 50th returned line, so a stopped run keeps what it registered.
// Two runs over the same rows meet through the database's row locks
// (the selection is "for update").
#include <QList>
#include <QString>
#include <cstdint>

class TDBThread;

// The statement the thread runs.
QString AutoRegisterPriceRowsSQL();
// The tag under which a given identifier list is stored in TEMP_IDS.
QString AutoRegisterPriceRowsListName();

// Starts the registration and returns at once (the thread frees itself).
// ID_HEADER / ID_ORG 0: every header / every supplier. IDList, when not
// empty, limits the run to those price rows. Step: rows per progress line.
// Returns the started thread (nullptr when it could not be started; the
// error alert has then been shown).
TDBThread* StartAutoRegisterPriceRows(bool RegisterTotal, const QList<qint64>& IDList, int Step, int64_t ID_ORG,
                                      int64_t ID_HEADER);

// The rights of the suppliers' price lists and the script procedure
// StartAutoRegisterPriceRows.
void RegisterPriceRowsRegistration();
