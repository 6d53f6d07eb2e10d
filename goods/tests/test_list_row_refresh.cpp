// The single-row refresh of a list: the statement for the whole list and
// for one row, and the row put back into the list's table.
#include "goods/ListRowRefresh.h"
#include "core/Exceptions.h"

#include <gtest/gtest.h>

namespace {
// The field definitions have to be complete before CreateDataSet builds the table from them. MARK
// stands for a column that the list has and the one-row read does not.
void Make(TClientDataSet& D, bool WithExtra)
{
    D.FieldDefs.Add("ID", ftLargeint);
    D.FieldDefs.Add("NAME", ftString, 40);
    D.FieldDefs.Add("PRICE", ftFloat);
    if (WithExtra) D.FieldDefs.Add("MARK", ftString, 10);
    D.CreateDataSet();
}
void Add(TClientDataSet& D, int64_t Id, const char* Name, double Price)
{
    D.Append();
    D.FieldByName("ID")->SetAsLargeInt(Id);
    D.FieldByName("NAME")->SetValue(Variant(QString::fromUtf8(Name)));
    D.FieldByName("PRICE")->SetAsFloat(Price);
    // An "x" in MARK lets the dump show whether a refresh kept the list's own value or lost it.
    if (TField* m = D.FindField("MARK")) m->SetValue(Variant(QStringLiteral("x")));
    D.Post();
}
// Walks the table to its end and leaves the cursor there, so the current row has to be checked
// before this is called. It reads MARK and therefore suits the list, not the one-row read.
QString Dump(TClientDataSet& D)
{
    QStringList rows;
    D.First();
    while (!D.Eof()) {
        rows << D.FieldByName("ID")->AsString() + u':' + D.FieldByName("NAME")->AsString() + u':' +
                    D.FieldByName("PRICE")->AsString() + u':' + D.FieldByName("MARK")->AsString();
        D.Next();
    }
    return rows.join(u' ');
}
}  // namespace

TEST(ListRowRefresh, StatementForTheWholeListAndForOneRow)
{
    const QString t = QStringLiteral("select a.* from out_orgs_spec_sj a where @P_ID@ and a.id_out_orgs_contracts=:C order by a.id");
    // Id 0 asks for the whole list, and the mark becomes "true" so that the "and" after it stays
    // valid. For another id the mark becomes a condition on the :ID parameter; the 77 itself does
    // not appear in the text.
    EXPECT_EQ(ListStatementFor(t, 0), QStringLiteral("select a.* from out_orgs_spec_sj a where true and a.id_out_orgs_contracts=:C order by a.id"));
    EXPECT_EQ(ListStatementFor(t, 77), QStringLiteral("select a.* from out_orgs_spec_sj a where a.id=:ID and a.id_out_orgs_contracts=:C order by a.id"));
    // The third argument replaces the default table alias "a".
    EXPECT_EQ(ListStatementFor(QStringLiteral("select * from x b where @P_ID@"), 5, QStringLiteral("b")),
              QStringLiteral("select * from x b where b.id=:ID"));
    // Without the mark there is nowhere to put the row condition, and the statement would read the
    // whole list in place of one row.
    EXPECT_THROW(ListStatementFor(QStringLiteral("select * from x a"), 5), Exception);
}

TEST(ListRowRefresh, TheRowIsEditedAppendedOrDeleted)
{
    struct Case {
        int64_t id;
        bool found;  // the one-row read gave a row
        TListRowChange change;
        const char* after;
        int64_t current;  // the row the list stands on afterwards (0: none checked)
    };
    // An edited row keeps its MARK "x", while an appended one has it empty, since the read brings
    // no such column. After a delete the list stands on the next row, or on the previous one if
    // the last was deleted: 3 after deleting 2, and 2 after deleting 3. Id 0 changes nothing even
    // if a row was read.
    const Case cases[] = {
        {2, true, TListRowChange::Edited, "1:Йога:100:x 2:Новое:55:x 3:Бокс:300:x", 2},
        {9, true, TListRowChange::Appended, "1:Йога:100:x 2:Пилатес:200:x 3:Бокс:300:x 9:Новое:55:", 9},
        {2, false, TListRowChange::Deleted, "1:Йога:100:x 3:Бокс:300:x", 3},
        {3, false, TListRowChange::Deleted, "1:Йога:100:x 2:Пилатес:200:x", 2},
        {9, false, TListRowChange::None, "1:Йога:100:x 2:Пилатес:200:x 3:Бокс:300:x", 0},
        {0, true, TListRowChange::None, "1:Йога:100:x 2:Пилатес:200:x 3:Бокс:300:x", 0},
    };
    for (const Case& c : cases) {
        // Both tables are built anew for each case because the call changes the list.
        TClientDataSet list, row;
        Make(list, true);
        Make(row, false);  // the read lacks the list's own column MARK
        Add(list, 1, "Йога", 100);
        Add(list, 2, "Пилатес", 200);
        Add(list, 3, "Бокс", 300);
        // If the read found nothing, the row table stays empty, and that is what leads to a
        // delete.
        if (c.found) Add(row, c.id, "Новое", 55);
        EXPECT_EQ(ApplyListRow(list, row, c.id), c.change) << c.id;
        // Comes before Dump, which moves the cursor.
        if (c.current) {
            EXPECT_EQ(list.FieldByName("ID")->AsLargeInt(), c.current) << c.id;
        }
        EXPECT_EQ(Dump(list).toStdString(), std::string(c.after)) << c.id;
    }
}
