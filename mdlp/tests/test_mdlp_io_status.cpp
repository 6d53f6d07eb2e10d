// The exchange status a record gives its mark, as a table of cases, and the
// printable form of marks.
#include "mdlp/MdlpMarksIO.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

TEST(MdlpIOStatus, TransitionTable)
{
    struct Case {
        const char* Type;
        bool Out;
        // Status is the mark's value before the record and Result the document's outcome, and both
        // pick the rule: a sent 431 from status 1 gives 5 on result 1 but 3 on result 2.
        int Status, Result;
        // Parent splits the received 912 with result 1: from status 0 it gives 7 when false and 8
        // when true, yet a mark already at 7 stays there even with Parent true.
        bool Parent;
        int Want;  // -1: unchanged
    } cases[] = {
        {"601", false, 0, 0, false, 1},   {"602", false, 2, 0, false, 1},  {"612", false, 1, 0, false, -1},
        {"601", false, 5, 0, false, -1},  // a confirmed mark is not lowered
        {"415", true, 0, 1, false, 2},    {"415", true, 0, 0, false, -1},  {"416", true, 5, 1, false, -1},
        {"417", true, 2, 1, false, -1},   {"431", true, 1, 1, false, 5},   {"431", true, 1, 2, false, 3},
        {"431", true, 2, 2, false, 3},    {"431", true, 3, 2, false, -1},  {"431", true, 5, 1, false, -1},
        {"702", false, 4, 1, false, 5},   {"605", false, 1, 0, false, 3},  {"606", false, 3, 0, false, -1},
        {"251", true, 2, 1, false, 4},    {"252", false, 4, 1, false, -1}, {"607", false, 4, 0, false, 5},
        {"701", false, 5, 1, false, 6},   {"701", false, 6, 1, false, -1}, {"701", false, 5, 2, false, -1},
        {"912", false, 0, 1, false, 7},   {"912", false, 0, 1, true, 8},   {"912", false, 7, 1, true, -1},
        {"912", true, 0, 1, false, -1},   {"912", false, 0, 2, false, -1}, {"РВ", true, 4, 0, false, 6},
        {"рв", true, 5, 0, false, -1},    {"ГИС:ВЫВОД", true, 0, 1, false, 5}, {"гис:unpack", true, 2, 2, false, 3},
        {"ГИС:UNPACK", true, 3, 2, false, -1}, {"999", false, 0, 1, false, -1},
    };
    for (const Case& c : cases) {
        // Letter case in a type must not matter: "гис:unpack" from status 2 still reaches 3.
        const std::optional<int> got = IOStatusAfter(QString::fromUtf8(c.Type), c.Out, c.Status, c.Result, c.Parent);
        // An empty optional becomes -1 to meet Want, which works because no status in the table is
        // negative.
        EXPECT_EQ(got.value_or(-1), c.Want) << c.Type << " status " << c.Status << " result " << c.Result;
    }
    EXPECT_TRUE(IOStatusRefreshesChildren("912", false, 1));
    EXPECT_FALSE(IOStatusRefreshesChildren("912", true, 1));
    EXPECT_FALSE(IOStatusRefreshesChildren("912", false, 2));
    // A sent document (no result yet) leaves the statuses of 416 and 431;
    // a received one, or a type with a rule for any result, may change them.
    for (const auto& [type, out, result, want] : std::vector<std::tuple<const char*, bool, int, bool>>{
             {"416", false, 0, false}, {"416", false, 1, true}, {"431", true, 0, false}, {"431", true, 2, true},
             {"601", false, 0, true}, {"РВ", true, 0, true}, {"912", true, 1, false}, {"999", false, 1, false}})
        EXPECT_EQ(IOStatusMayChange(QString::fromUtf8(type), out, result), want) << type << " result " << result;
}

TEST(MdlpIOStatus, MarkTextsAndNames)
{
    const QString gs = QString(QChar(29));
    // The separator is dropped, not replaced, so "abc" and "93" run together and the printable
    // form no longer shows where the field ended.
    EXPECT_EQ(GetPrintableMark("0104600000000001215abc" + gs + "93xyZ"), "0104600000000001215abc93xyZ");
    EXPECT_EQ(GetPrintableMark("abc"), "abc");
    // The separator sits at index 0, which a search testing for a position above zero would miss.
    EXPECT_TRUE(HasNotPrintable(gs + "01"));
    EXPECT_FALSE(HasNotPrintable("01"));
    // This id is above the 32-bit range, so a narrower integer on the way to the name would change
    // its digits.
    EXPECT_EQ(LastDocName(100000000001, "415"), "MDLP415LastDoc-100000000001");
    EXPECT_EQ(LastDocDTName(7, "701"), "MDLP701LastDocDT-7");
}

}  // namespace
