// scene_test.cpp -- what of the scene no script reaches: the identifiers
// running out, which takes two thousand million creations, the order of a
// walk over the item table, and the consistency check failing. The suites
// run VlxSceneCheck after every test file, loop and fuzz input; here each
// invariant is broken by hand once, so that a check that could never fail
// would show.
//
// The tests work on a real widget in the harness's interpreter, which needs
// Tk and so a display; without one they are skipped.

#include <gtest/gtest.h>

#include <limits.h>

#include <stdint.h>

#include <functional>
#include <string>

#include "vlxInt.h"
#include "vlxunit.h"

namespace {

class Scene : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!vlxUnitHasTk()) GTEST_SKIP() << "no display";
        interp = vlxUnitInterp();
        static bool isLoaded = false;
        if (!isLoaded) {
            ASSERT_EQ(TCL_OK, Vorlix_Init(interp)) << Tcl_GetStringResult(interp);
            isLoaded = true;
        }
        nMemory = VlxResCount(RES_MEMORY);
        eval("vorlix .scene -width 40 -height 30");
        Tcl_CmdInfo info;
        ASSERT_TRUE(Tcl_GetCommandInfo(interp, ".scene", &info));
        pWidget = (VlxWidget *)info.objClientData;
    }

    void TearDown() override {
        if (pWidget == nullptr) return;
        eval("destroy .scene");
        EXPECT_EQ(nMemory, VlxResCount(RES_MEMORY));
    }

    // Runs a script that must succeed; returns its result.
    std::string eval(const char *zScript) {
        int rc = Tcl_Eval(interp, zScript);
        EXPECT_EQ(TCL_OK, rc) << zScript << ": " << Tcl_GetStringResult(interp);
        return Tcl_GetStringResult(interp);
    }

    // One item of every kind but text, tagged, and the draw list made (a hit
    // test makes it, whether or not anything is drawn).
    void fill() {
        eval(".scene create polygon {0 0 0 1 0 0 0 1 0} -tags {a b}\n"
             ".scene create light {0 0 5} -tags a\n"
             ".scene create line {0 0 0 1 1 1} -tags b\n"
             ".scene create 2dline {0 0 10 10} -tags {a c}\n"
             ".scene create 2dpolygon {0 0 10 0 10 10}\n"
             ".scene find viewport(0,0,40,30)");
        VlxSceneCheck(pWidget);
        ASSERT_TRUE(pWidget->drawListValid);
    }

    Tcl_Interp *interp = nullptr;
    VlxWidget *pWidget = nullptr;
    int nMemory = 0;
};

// The last identifier is INT_MAX - 1: a search reads any larger number as
// INT_MAX, which must name no item. The creation after it fails and keeps
// nothing, its tags included.
TEST_F(Scene, IdentifiersRunOutWithAnErrorAndNothingKept) {
    pWidget->nextId = INT_MAX - 1;
    EXPECT_EQ("2147483646", eval(".scene create point {0 0 0} -tags t"));
    int nAfterFirst = VlxResCount(RES_MEMORY);
    EXPECT_EQ(TCL_ERROR, Tcl_Eval(interp, ".scene create 2dtext {1 1} -tags {t u}"));
    EXPECT_STREQ("Too many items", Tcl_GetStringResult(interp));
    EXPECT_EQ(nAfterFirst, VlxResCount(RES_MEMORY));
    VlxSceneCheck(pWidget);
    EXPECT_EQ("2147483646", eval(".scene find t"));
    EXPECT_EQ("", eval(".scene find u"));
    EXPECT_EQ("", eval(".scene find 99999999999"));
    eval(".scene delete all");
    VlxSceneCheck(pWidget);
}

// The item table walks its items in the order of a Tcl hash table of
// one-word keys given the same identifiers: that order is the draw order,
// so it decides the picture where items overlap at equal depth, and the
// order of every search that walks the table. The table goes through its
// growth, deletions among its chains, replacements, and a refill after it
// was emptied (its size stays).
TEST_F(Scene, WalkKeepsTheOrderOfTclsHashTable) {
    Tcl_HashTable mirror;
    Tcl_InitHashTable(&mirror, TCL_ONE_WORD_KEYS);
    auto create = [&](int n) {
        for (int i = 0; i < n; i++) {
            int id = std::stoi(eval(".scene create point {0 0 0}"));
            int isNew;
            Tcl_CreateHashEntry(&mirror, (const char *)(intptr_t)id, &isNew);
        }
    };
    auto drop = [&](int every) {
        VlxSceneIter iter;
        for (VlxItem *pItem = VlxSceneFirst(pWidget, &iter); pItem;
             pItem = VlxSceneNext(&iter)) {
            if (pItem->id % every) continue;
            Tcl_DeleteHashEntry(Tcl_FindHashEntry(
                &mirror, (const char *)(intptr_t)pItem->id));
            VlxSceneRemove(pItem);
        }
    };
    auto same = [&](const char *zWhen) {
        VlxSceneCheck(pWidget);
        Tcl_HashSearch search;
        VlxSceneIter iter;
        VlxItem *pItem = VlxSceneFirst(pWidget, &iter);
        for (Tcl_HashEntry *p = Tcl_FirstHashEntry(&mirror, &search); p;
             p = Tcl_NextHashEntry(&search), pItem = VlxSceneNext(&iter)) {
            ASSERT_NE(nullptr, pItem) << zWhen;
            ASSERT_EQ((intptr_t)Tcl_GetHashKey(&mirror, p), pItem->id) << zWhen;
        }
        EXPECT_EQ(nullptr, pItem) << zWhen;
    };
    create(11);
    same("a table of four buckets");
    create(3000);
    same("grown five times");
    drop(3);
    eval(".scene coords 100 {1 1 1}; .scene coords 2000 {1 1 1}");
    same("after deletions and replacements");
    create(500);
    same("new items among the holes");
    drop(1);
    create(40);
    same("refilled after it was emptied");
    Tcl_DeleteHashTable(&mirror);
    eval(".scene delete all");
}

using SceneDeathTest = Scene;

// Each row breaks one invariant of the scene behind its back.
TEST_F(SceneDeathTest, TheCheckCatchesEveryBrokenInvariant) {
    fill();
    VlxItem *pPolygon = VlxSceneFind(pWidget, 0);
    ASSERT_NE(nullptr, pPolygon);
    const struct {
        const char *zWhat;
        std::function<void()> xBreak;
    } aCase[] = {
        {"an item under another key", [&] { pPolygon->id = 17; }},
        {"an item count that is off", [&] { pWidget->nItem++; }},
        {"an identifier not yet given", [&] { pWidget->nextId = 0; }},
        {"a hidden item in the draw list", [&] { pPolygon->hidden = 1; }},
        {"a light without its slot", [&] { pWidget->aLight[0] = nullptr; }},
        {"an overlay out of the list",
         [&] { pWidget->pOverlay = pWidget->pOverlay->pNext; }},
        {"a tag node missing from its item", [&] {
             pPolygon->pTagList = pPolygon->pTagList->pNextTag;
         }},
    };
    for (const auto &c : aCase) {
        EXPECT_DEATH((c.xBreak(), VlxSceneCheck(pWidget)), "failed assertion")
            << c.zWhat;
    }
}

}  // namespace
