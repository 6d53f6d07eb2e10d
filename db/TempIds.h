#pragma once
// Lists of identifiers for a statement to read back: rows (ID, TAGVALUE) of
// the transaction's temporary table TEMP_IDS, written many to a statement.
#include <QString>
#include <cstdint>
#include <vector>

class TFbTransaction;

// Adds the identifiers under the tag, in order (a repeated one twice), in
// the transaction (started when it is not active).
void PutTempIDs(TFbTransaction* Tr, const QString& Tag, const std::vector<int64_t>& IDs);

// The same for any list of integers.
template <class List>
void PutTempIDs(TFbTransaction* Tr, const QString& Tag, const List& IDs)
{
    PutTempIDs(Tr, Tag, std::vector<int64_t>(IDs.begin(), IDs.end()));
}
