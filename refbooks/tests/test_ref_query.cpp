// The list statement of the directory window, golden texts.
#include "RecordingDM.h"
#include "refbooks/RefElement.h"
#include "refbooks/RefQuery.h"

#include <gtest/gtest.h>

namespace {
// Its statement already has a WHERE, so the tests show how new conditions are joined to an
// existing one.
class TOrgs : public TznRefElement {
public:
    QString TableName() const override { return QStringLiteral("ORGS"); }
    QString SQLText() override { return QStringLiteral("select a.* from ORGS a where a.is_curator=1"); }
};
}  // namespace

TEST(RefQuery, FilterTableAndNames) {
    // An assertion rather than an expectation, because the lines below index rows 16 and 44.
    ASSERT_EQ(RefFilterActions().size(), 45u);
    EXPECT_EQ(RefFilterActions()[16].Condition,
              QStringLiteral("[IS_STORAGE]=1 and nullif([ID_PARENT_ORG],[ID]) is null  and [id] in (select distinct "
                             "id_parent_org from orgs where id_parent_org is not null)"));
    EXPECT_EQ(RefFilterActions()[44].Name, QStringLiteral("FilterIsReturn"));
    // Other spellings are mapped to the name used in the table, ignoring letter case; a name
    // already in that form comes back unchanged.
    EXPECT_EQ(NormalizeFilterActionName(QStringLiteral("FilterDisabledNot")), QStringLiteral("FilterIsDisabledNot"));
    EXPECT_EQ(NormalizeFilterActionName(QStringLiteral("filterissupplier")), QStringLiteral("FilterIsInOrgs"));
    EXPECT_EQ(NormalizeFilterActionName(QStringLiteral("FilterIsStorage")), QStringLiteral("FilterIsStorage"));
    // Rows 9 and 21 on the organisations list.
    EXPECT_EQ(RefFilterMacro(QStringLiteral("select a.* from ORGS a"),
                             {QStringLiteral("FilterIsInOrgs"), QStringLiteral("FilterIsDISABLEDNOT")}),
              QStringLiteral("((a.ISDISABLED)=0) and ((a.IS_IN_ORGS)=1)"));
    // With no filters chosen the macro is empty, not a condition that reads true.
    EXPECT_EQ(RefFilterMacro(QStringLiteral("select a.* from ORGS a"), {}), QString());
}

// Takes one statement through three states: the full list, the single row after an edit, and the
// full list again. Each result is fed into the next call, so the blocks must be found again and
// replaced, not added twice.
TEST(RefQuery, SearchFilterOrderAndOneRowMode) {
    RecordingDM dm;
    TOrgs el;
    // The text is upper-cased to match upper(a.NAME), and the words are joined with wildcards:
    // "aspirin 500" becomes %ASPIRIN%500%, which finds both words in this order with anything
    // between.
    PrepareSearchMacro(&el, QStringLiteral("a.NAME"), QStringLiteral("aspirin 500"));
    EXPECT_EQ(el.GetParam(QStringLiteral("sub_text")).ToString(), QStringLiteral("%ASPIRIN%500%"));
    EXPECT_EQ(el.GetParamMacro(QStringLiteral("sub_text")), QStringLiteral(" upper(a.NAME)  like  :sub_text"));
    // Quotes and wildcards only ever reach the parameter.
    PrepareSearchMacro(&el, QStringLiteral("a.NAME"), QStringLiteral("O'Brien 5%_"));
    EXPECT_EQ(el.GetParamMacro(QStringLiteral("sub_text")), QStringLiteral(" upper(a.NAME)  like  :sub_text"));
    EXPECT_EQ(el.GetParam(QStringLiteral("sub_text")).ToString(), QStringLiteral("%O'BRIEN%5%_%"));
    el.SetParamMacro(QStringLiteral("p_filter"), QStringLiteral("((a.ISDISABLED)=0)"));

    const QString base = el.SQLText();
    // The existing condition goes into brackets before another is added, so an "or" inside it
    // could not change the meaning. The named comment markers let later calls find each block.
    const QString full = PrepareRefQuery(base, &el, nullptr, QStringLiteral("upper(a.NAME)"));
    EXPECT_EQ(full, QStringLiteral("select a.* from ORGS a\nwhere ((a.is_curator=1) and /*P_FILTER*/((a.ISDISABLED)=0)/**/) "
                                   "and /*SUB_TEXT*/ upper(a.NAME)  like  :sub_text/**/\nORDER BY upper(a.NAME)"));
    // One row after an edit: the list's condition stays, the ordering does not change.
    el.SetParam(QStringLiteral("P_ID_CURRENT"), Variant(int64_t(7)));
    // The call asks for a.ID, but while P_ID_CURRENT holds a code the ordering already in the text
    // is kept.
    const QString one = PrepareRefQuery(full, &el, nullptr, QStringLiteral("a.ID"));
    EXPECT_EQ(one, QStringLiteral("select a.* from ORGS a\nwhere (((a.is_curator=1) and /*P_FILTER*/((a.ISDISABLED)=0)/**/) "
                                  "and /*SUB_TEXT*/ upper(a.NAME)  like  :sub_text/**/) and /*P_ID_CURRENT*/a.ID = "
                                  ":P_ID_CURRENT/**/\nORDER BY upper(a.NAME)"));
    // The next full read: the block reads true, the search emptied.
    el.SetParam(QStringLiteral("P_ID_CURRENT"), Variant(0));
    PrepareSearchMacro(&el, QStringLiteral("a.NAME"), QString());
    // Emptied blocks turn into "true" and stay in place, which keeps the clause valid and the
    // markers usable. With P_ID_CURRENT at 0 the requested ordering a.ID takes effect.
    const QString again = PrepareRefQuery(one, &el, nullptr, QStringLiteral("a.ID"));
    EXPECT_EQ(again, QStringLiteral("select a.* from ORGS a\nwhere (((a.is_curator=1) and /*P_FILTER*/((a.ISDISABLED)=0)/**/) "
                                    "and /*SUB_TEXT*/true/**/) and /*P_ID_CURRENT*/true/**/\nORDER BY a.ID"));
}

TEST(RefQuery, CallerFilterParamsBecomeMacrosAndParams) {
    RecordingDM dm;
    TOrgs caller, el;
    caller.SetFilterParam(QStringLiteral("is_storage"), Variant(1));
    caller.SetFilterParam(QStringLiteral("m1"), Variant("and a.inn is not null"), true);
    // The caller's filters are carried over to the list's element: is_storage becomes a parameter
    // only, with no condition added to the text, while m1 becomes a marked block. The empty order
    // expression adds no ORDER BY.
    const QString sql = PrepareRefQuery(QStringLiteral("select a.* from ORGS a"), &el, &caller, QString());
    EXPECT_EQ(el.GetParam(QStringLiteral("IS_STORAGE")).ToInt(), 1);
    EXPECT_EQ(sql, QStringLiteral("select a.* from ORGS a\nwhere /*M1*/and a.inn is not null/**/"));
    EXPECT_EQ(RefDetailSQL(&el, QString()), QString());
}
