// Identifier lists written to TEMP_IDS many to a statement: every identifier
// under its tag, in order, repeated ones kept, across the statement's size.
#include "db/FbClient.h"
#include "db/TempIds.h"
#include "db/testing/DbTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

class TempIdsTest : public DbTest {};

TEST_F(TempIdsTest, ListsOfEverySizeAreWrittenWholeUnderTheirTag)
{
    for (const int n : {0, 1, 199, 200, 201, 450}) {
        TFbTransaction tr(nullptr, DB());
        std::vector<int64_t> ids;
        for (int i = 0; i < n; ++i) ids.push_back(int64_t(1) << 40 | (i * 7 % 450));
        if (n > 1) ids.push_back(ids.front());  // named twice
        PutTempIDs(&tr, "O'TAG", ids);
        PutTempIDs(&tr, "OTHER", QList<qint64>{5});
        TFbQuery q(nullptr, &tr);
        q.SetSQL("select id from temp_ids where tagvalue = 'O''TAG'");
        q.ExecQuery();
        std::vector<int64_t> read;
        for (; !q.Eof(); q.Next()) read.push_back(q.FieldValue(0).ToInt64());
        q.Close();
        std::sort(read.begin(), read.end());
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(read, ids) << n;
        tr.Rollback();
    }
}
