/*
 * Tests of helpers that attach typed values to the items of a string list or to components, and of
 * small generic functions on values. List items carry helper objects that are searched by type and
 * value. Component tags are objects given an owner, found by name, by position or by a search
 * through the tree below a component.
 */
#include "core/ComponentUtils.h"
#include <gtest/gtest.h>
#include <memory>

TEST(ComponentUtils, ItemTags) {
    TStringList list;
    list.Add("a");
    list.AddObject("b", TObjHelperInt64::Create(7));
    list.AddObject("c", TObjHelperString::Create("7"));  // another class: skipped
    list.AddObject("d", TObjHelperInt64::Create(7));
    list.AddObject("e", TObjHelperInt64::Create(8));
    // The first match wins: "b" at 1 is found and not "d" at 3, which also holds 7. The text "7"
    // at 2 is seen just by the search for strings.
    EXPECT_EQ(TOBJHelper<int64_t>::GetObjectIndex(&list, 7), 1);
    EXPECT_EQ(TOBJHelper<int64_t>::GetObjectIndex(&list, 9), -1);
    EXPECT_EQ(TOBJHelper<QString>::GetObjectIndex(&list, "7"), 2);
    // The anchor is taken before the call because it outlives the object; its pointer turning null
    // shows that the object was destroyed, not merely detached from the list.
    auto anchor = list.Objects(1)->Anchor();
    TOBJHelper<int64_t>::FreeStringsObjects(&list);
    EXPECT_EQ(list.Objects(1), nullptr);
    EXPECT_EQ(anchor->object.load(), nullptr);  // freed
}

TEST(ComponentUtils, ComponentTags) {
    QObject form;
    auto* a = new TCompHelperInt64(&form, 10, "A");
    auto* b = new TCompHelperInt64(&form, 20, "B");
    // Names are compared without case. Without a name the first tag, a, is returned.
    EXPECT_EQ(TCompHelperInt64::GetHelper(&form, "b", false), b);
    EXPECT_EQ(TCompHelperInt64::GetHelper(&form, false), a);
    EXPECT_EQ(TCompHelperInt64::GetHelperCount(&form), 2);
    // With true a missing tag is created: it keeps the name as asked, gets the value 0 and goes
    // last, at position 2.
    TCompHelperInt64* c = TCompHelperInt64::GetHelper(&form, "C", true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Name(), "C");
    EXPECT_EQ(c->Value(), 0);
    EXPECT_EQ(TCompHelperInt64::GetHelperCount(&form), 3);
    EXPECT_EQ(TCompHelperInt64::GetHelper(&form, 2), c);
    // Three tags exist, so 0 to 2 are valid and 3 is the first position refused.
    try {
        TCompHelperInt64::GetHelper(&form, 3);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Index 3 is out of range");
    }
    try {
        TCompHelperInt64::GetHelper(nullptr, "x", true);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "AOwner not assigned in TCompHelper<T>.GetHelper");
    }
    // Search below a component in depth-first pre-order.
    QObject panel(&form), inner, deep;
    // The tree is form, panel, inner, deep, each below the one before. An empty name accepts any
    // tag, so inner is found before deep; with true as the last argument the value must match too.
    inner.setParent(&panel);
    deep.setParent(&inner);
    new TCompHelperString(&deep, "ID-5", "KEY");
    new TCompHelperString(&inner, "ID-4", "OTHER");
    EXPECT_EQ(TCompHelperString::FindComponentWithHelper(&form, "key"), &deep);
    EXPECT_EQ(TCompHelperString::FindComponentWithHelper(&form, ""), &inner);
    EXPECT_EQ(TCompHelperString::FindComponentWithHelper(&form, "KEY", "ID-6", true), nullptr);
    EXPECT_EQ(TCompHelperString::FindComponentWithHelper(&form, "KEY", "ID-5", true), &deep);
    EXPECT_EQ(TCompHelperString::FindComponentWithHelper(nullptr, "KEY"), nullptr);
    inner.setParent(nullptr);
    deep.setParent(nullptr);
}

TEST(ComponentUtils, CommonValueHelpers) {
    QObject w1, w2, w3;
    std::vector<QObject*> arr{&w1, &w2, &w3};
    EXPECT_EQ(TCommon<QObject*>::Coalesce(nullptr, &w2, nullptr), &w2);
    // Nothing to choose from gives the default. In the next line the first value that is not null
    // wins, &w3, although &w1 follows it.
    EXPECT_EQ(TCommon<QObject*>::Coalesce(std::vector<QObject*>{}, nullptr), nullptr);
    EXPECT_EQ(TCommon<QObject*>::Coalesce(std::vector<QObject*>{nullptr, &w3, &w1}, nullptr), &w3);
    EXPECT_TRUE(TCommon<QObject*>::ValueInSet(&w3, arr));
    EXPECT_EQ(TCommon<QObject*>::IndexOf(arr, &w3), 2);
    EXPECT_EQ(TCommon<int>::IfThen(false, 1, 2), 2);
    EXPECT_TRUE(TCommon<int>::ValueBetween(5, 5, 7));
    EXPECT_FALSE(TCommon<int>::ValueBetween(8, 5, 7));
    EXPECT_TRUE(TCommon<int>::ValueInSet({1, 2}, 2));
}
