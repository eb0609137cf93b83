// res_test.cpp -- the accounted allocator: counters, block layout, guard
// words, the slots of small blocks and the messages with which a broken
// block stops the process.

#include <gtest/gtest.h>

#include <stdint.h>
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

// Small blocks (up to 1024 bytes) lie in slots of slabs: their head word
// is the slot's offset in its slab, a whole number of 8-byte steps, and the
// block starts on 8 bytes. Larger blocks carry the head guard.
TEST(Alloc, BlockLayoutAndZeroSize) {
    struct { int n; unsigned int tailWord; bool isSmall; } aCase[] = {
        {0, 1, true}, {1, 1, true}, {3, 1, true}, {4, 2, true},
        {7, 2, true}, {8, 3, true}, {33, 9, true}, {1024, 257, true},
        {1025, 257, false}, {5000, 1251, false},
    };
    for (auto &c : aCase) {
        unsigned int *z = words(VlxAlloc(c.n));
        if (c.isSmall) {
            EXPECT_NE(0xFED00FEDu, z[-2]) << c.n;
            EXPECT_EQ(0u, z[-2] % 8) << c.n;
            EXPECT_LT(z[-2], 64u * 1024) << c.n;
        } else {
            EXPECT_EQ(0xFED00FEDu, z[-2]) << c.n;
        }
        EXPECT_EQ(0u, (uintptr_t)z % 8) << c.n;
        EXPECT_EQ((unsigned int)c.n, z[-1]) << c.n;
        EXPECT_EQ(0xBAD00BADu, z[c.tailWord]) << c.n;
        VlxFree(z);
    }
}

// Slots of one size are handed out and taken back in any order, and a
// block freed makes room for the next one of its size; every block keeps
// its bytes while others come and go.
TEST(Alloc, SlotsComeAndGoInAnyOrder) {
    int n0 = VlxResCount(RES_MEMORY);
    enum { N = 5000 };              // several slabs of 100-byte blocks
    static unsigned char *ap[N];
    for (int i = 0; i < N; i++) {
        ap[i] = (unsigned char *)VlxAlloc(100);
        memset(ap[i], i & 0xff, 100);
    }
    for (int i = 0; i < N; i += 2) VlxFree(ap[i]);
    for (int i = 0; i < N; i += 2) {
        ap[i] = (unsigned char *)VlxAlloc(100);
        memset(ap[i], i & 0xff, 100);
    }
    EXPECT_EQ(n0 + N, VlxResCount(RES_MEMORY));
    for (int i = N - 1; i >= 0; i--) {
        for (int k = 0; k < 100; k++) ASSERT_EQ(i & 0xff, ap[i][k]) << i;
        VlxFree(ap[i]);
    }
    EXPECT_EQ(n0, VlxResCount(RES_MEMORY));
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
    for (int n : {8, 2000}) {       // a slot, a large block
        EXPECT_DEATH({
            char *z = (char *)VlxAlloc(n);
            z[n + 4] = 0;           // the tail guard, 4 bytes past the end
            VlxFree(z);
        }, "vlxres.cpp:[0-9]+: failed assertion `z\\[1 \\+ n / sizeof\\(int\\)\\] == 0xBAD00BAD'")
            << n;
    }
}

// A pointer that is no block: of a small size it must lead to a slab, of a
// large one it must carry the head guard.
TEST(AllocDeathTest, ForeignPointerAborts) {
    static unsigned int aFake[8];
    EXPECT_DEATH(VlxFree(&aFake[2]),
                 "vlxres.cpp:[0-9]+: failed assertion `off >= sizeof\\(Slab\\)");
    static unsigned int aLarge[8] = {0, 5000};
    EXPECT_DEATH(VlxFree(&aLarge[2]),
                 "vlxres.cpp:[0-9]+: failed assertion `z\\[-2\\] == 0xFED00FED'");
}

// A block's frame copied into the middle of a slot leads to the right slab
// but not to the start of a slot.
TEST(AllocDeathTest, PointerIntoASlotAborts) {
    EXPECT_DEATH({
        unsigned int *z = words(VlxAlloc(100));
        z[2] = z[-2] + 16;          // the head word 16 bytes further on
        z[3] = 40;
        z[4 + 1 + 40 / 4] = 0xBAD00BAD;
        VlxFree(&z[4]);
    }, "vlxres.cpp:[0-9]+: failed assertion `\\(off - sizeof\\(Slab\\)\\) % pSlab->slotSize == 0'");
}

// A slot freed twice: the second release finds the mark of a free slot
// (or, in a sanitizer build, the slot's bytes poisoned).
TEST(AllocDeathTest, SecondReleaseAborts) {
    EXPECT_DEATH({
        void *z = VlxAlloc(24);
        VlxFree(z);
        VlxFree(z);
    }, "failed assertion `z\\[-2\\] == 0xFED00FED'|use-after-poison");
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
