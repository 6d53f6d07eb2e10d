// The import table's filter: values with quotes are plain text to compare,
// an empty field or value shows every row.
#include "docs_in/ImportModel.h"

#include <gtest/gtest.h>

TEST(ImportModel, FilterTakesQuotesAsTextAndEmptyShowsAll)
{
    TImportInvoiceModel model(nullptr);
    model.CreateTable();
    for (const char* n : {"Йод \"5%\"", "O'Neil вата", "йод \"5%\""}) {
        model.Table.Append();
        model.Table.FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromUtf8(n));
        model.Table.Post();
    }
    EXPECT_EQ(model.FieldValues(QStringLiteral("NAME")).size(), 4);  // the empty item and three texts
    model.FilterBy(QStringLiteral("NAME"), QStringLiteral("O'Neil вата"));
    EXPECT_EQ(model.Table.RecordCount(), 1);
    model.FilterBy(QStringLiteral("NAME"), QStringLiteral("ЙОД \"5%\""));
    EXPECT_EQ(model.Table.RecordCount(), 2);
    model.FilterBy(QString(), QStringLiteral("x"));
    EXPECT_EQ(model.Table.RecordCount(), 3);
    model.FilterBy(QStringLiteral("NAME"), QString());
    EXPECT_EQ(model.Table.RecordCount(), 3);
}
