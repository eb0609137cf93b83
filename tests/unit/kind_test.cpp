// kind_test.cpp -- the item-kind descriptors as the framework relies on
// them: each widget keeps one option table per kind slot, so every kind
// needs a slot of its own and an option array to make the table from; and
// every drawn kind must answer hit tests.

#include <gtest/gtest.h>

#include <set>

#include "vlxInt.h"

namespace {

TEST(Kind, EveryKindHasItsOwnSlotAndAnOptionArray) {
    const VlxItemType *apType[] = {
        VlxPolygon(), VlxLight(), Vlx2dLine(), VlxText(), VlxLine(),
        VlxPoint(), Vlx2dPolygon(), VlxLabel()
    };
    static_assert(sizeof(apType) / sizeof(apType[0]) == KIND_COUNT,
                  "one descriptor per slot");
    std::set<int> slots;
    for (const VlxItemType *pType : apType) {
        EXPECT_GE(pType->eKind, 0) << pType->zName;
        EXPECT_LT(pType->eKind, KIND_COUNT) << pType->zName;
        EXPECT_TRUE(slots.insert(pType->eKind).second) << pType->zName;
        ASSERT_NE(nullptr, pType->aOptionSpec) << pType->zName;
        int n = 0;
        while (pType->aOptionSpec[n].type != TK_OPTION_END) n++;
        EXPECT_GT(n, 0) << pType->zName;
    }
}

// Every kind that is drawn answers the hit test of a viewport search: a
// drawn kind without xHit would be drawn but never found.
TEST(Kind, EveryDrawnKindCanBeHit) {
    const VlxItemType *apType[] = {
        VlxPolygon(), VlxLight(), Vlx2dLine(), VlxText(), VlxLine(),
        VlxPoint(), Vlx2dPolygon(), VlxLabel()
    };
    static_assert(sizeof(apType) / sizeof(apType[0]) == KIND_COUNT,
                  "one descriptor per slot");
    for (const VlxItemType *pType : apType) {
        EXPECT_EQ(pType->xDraw != nullptr, pType->xHit != nullptr)
            << pType->zName;
    }
}

}  // namespace
