#pragma once
// Facts of batches and goods that a receipt asks again and again while its
// rows are added and repriced (whether a batch is marked, the goods' GIS MT
// group): read once per receipt, forgotten when a new receipt opens.
#include "datamodule/GoodsGroups.h"

#include <QHash>

struct TCashRowFacts {
    QHash<int64_t, bool> BatchMarked;
    QHash<int64_t, TGisMT_GROUP_RESULT> GisMTGroups;
    void Clear()
    {
        BatchMarked.clear();
        GisMTGroups.clear();
    }
};
