// res_test.cpp -- the accounted allocator: counters, block layout, guard
// words and the messages with which a broken block stops the process.

#include <gtest/gtest.h>

#include <string.h>

#include "vlxInt.h"
#include "vlxunit.h"

namespace {

unsigned int *words(void *z) {
    return (unsigned int *)z;
}

TEST(Alloc, CountsLiveBlocksAndIgnoresNull) {
    int n0 = VlxResCount(RES_MEMORY);
    VlxFree(nullptr);
    EXPECT_EQ(n0, VlxResCount(RES_MEMORY));

    void *z = VlxRealloc(nullptr, 10);
    EXPECT_EQ(n0 + 1, VlxResCount(RES_MEMORY));
    z = VlxRealloc(z, 20);
    EXPECT_EQ(n0 + 1, VlxResCount(RES_MEMORY));
    VlxFree(z);
    EXPECT_EQ(n0, VlxResCount(RES_MEMORY));
}

// Allocates and frees blocks as fast as it can: the memory counter goes up
// and down once per round.
Tcl_ThreadCreateType allocFreeLoop(ClientData) {
    for (int i = 0; i < 200000; i++) VlxFree(VlxAlloc(8));
    Tcl_FinalizeThread();
    TCL_THREAD_CREATE_RETURN;
}

TEST(Alloc, CountStaysExactWithThreadsAllocatingAtOnce) {
    int n0 = VlxResCount(RES_MEMORY);
    Tcl_ThreadId aThread[4];
    for (Tcl_ThreadId &id : aThread) {
        ASSERT_EQ(TCL_OK, Tcl_CreateThread(&id, allocFreeLoop, nullptr,
                                           TCL_THREAD_STACK_DEFAULT,
                                           TCL_THREAD_JOINABLE));
    }
    for (Tcl_ThreadId id : aThread) {
        int rc;
        EXPECT_EQ(TCL_OK, Tcl_JoinThread(id, &rc));
    }
    EXPECT_EQ(n0, VlxResCount(RES_MEMORY));
}

TEST(Alloc, BlockLayoutAndZeroSize) {
    struct { int n; unsigned int tailWord; } aCase[] = {
        {0, 1}, {1, 1}, {3, 1}, {4, 2}, {7, 2}, {8, 3}, {33, 9},
    };
    for (auto &c : aCase) {
        unsigned int *z = words(VlxAlloc(c.n));
        EXPECT_EQ(0xFED00FEDu, z[-2]) << c.n;
        EXPECT_EQ((unsigned int)c.n, z[-1]) << c.n;
        EXPECT_EQ(0xBAD00BADu, z[c.tailWord]) << c.n;
        VlxFree(z);
    }
}

TEST(Alloc, ReallocKeepsTheOldBytes) {
    char *z = (char *)VlxAlloc(8);
    memcpy(z, "abcdefgh", 8);
    char *zSmall = (char *)VlxRealloc(z, 3);
    EXPECT_EQ(0, memcmp(zSmall, "abc", 3));
    char *zLarge = (char *)VlxRealloc(zSmall, 100);
    EXPECT_EQ(0, memcmp(zLarge, "abc", 3));
    VlxFree(zLarge);
}

TEST(Alloc, OverrunIntoTheGapIsNotNoticed) {
    char *z = (char *)VlxAlloc(5);
    z[5] = 'x';                     // the gap before the tail guard word
    VlxFree(z);
    SUCCEED();
}

TEST(AllocDeathTest, OverrunOfTheTailGuardAborts) {
    EXPECT_DEATH({
        char *z = (char *)VlxAlloc(8);
        z[12] = 0;                  // the tail guard, 4 bytes past the end
        VlxFree(z);
    }, "vlxres.cpp:[0-9]+: failed assertion `z\\[1 \\+ n / sizeof\\(int\\)\\] == 0xBAD00BAD'");
}

TEST(AllocDeathTest, ForeignPointerAborts) {
    static unsigned int aFake[8];
    EXPECT_DEATH(VlxFree(&aFake[2]),
                 "vlxres.cpp:[0-9]+: failed assertion `z\\[-2\\] == 0xFED00FED'");
}

TEST(AllocDeathTest, NullObjectReferenceAborts) {
    EXPECT_DEATH(VlxIncrRefCount(nullptr), "failed assertion `pObj'");
    EXPECT_DEATH(VlxDecrRefCount(nullptr), "failed assertion `pObj'");
}

TEST(Alloc, ObjectReferencesAreCounted) {
    int n0 = VlxResCount(RES_TCLOBJ);
    Tcl_Obj *pObj = VlxIncrRefCount(Tcl_NewStringObj("x", -1));
    EXPECT_EQ(n0 + 1, VlxResCount(RES_TCLOBJ));
    VlxDecrRefCount(pObj);
    EXPECT_EQ(n0, VlxResCount(RES_TCLOBJ));
}

}  // namespace
