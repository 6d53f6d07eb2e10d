#pragma once
// Notices for the cashier ("Обратите внимание:"): the rows of cash_messages
// linked through cash_messages_links to goods, codes, code prefixes, name
// fragments or goods groups, limited to storages and to a period.
#include <QString>
#include <cstdint>
#include <vector>

class TDataSet;
class TFbDatabase;
class TFbTransaction;

struct TCashMessage {
    int64_t ID = 0;
    QString Text;
    int ShowOrder = 0;
};

// The notices that apply to the rows (fields id_goods, code, name) at the
// storage, each once, in show_order order (ties in the order found).
// Database errors propagate; the rows' current record is kept.
std::vector<TCashMessage> CollectCashMessages(TFbDatabase* DB, TFbTransaction* TR, TDataSet& Rows, int64_t Storage);
