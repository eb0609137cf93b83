// slots_test.cpp -- the pool of slots: slots handed out aligned and reused,
// a reordering that lays the slots named out in the order named and the
// others behind them with their owners told, and no memory held once the
// last slot is given back.

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "vlxInt.h"
#include "vlxunit.h"

namespace {

// An owner of one slot: where it is, and the value written into it.
struct Owner {
    void *pSlot;
    int value;
    int nMoved;
};

void relocate(void *pOwner, void *pSlot) {
    ((Owner *)pOwner)->pSlot = pSlot;
    ((Owner *)pOwner)->nMoved++;
}

void fill(Owner &o, size_t nByte) {
    memset(o.pSlot, o.value & 0xff, nByte);
    memcpy(o.pSlot, &o.value, sizeof(int));
}

bool holds(const Owner &o, size_t nByte) {
    int v;
    memcpy(&v, o.pSlot, sizeof(int));
    const unsigned char *p = (const unsigned char *)o.pSlot;
    for (size_t k = sizeof(int); k < nByte; k++) {
        if (p[k] != (unsigned char)(o.value & 0xff)) return false;
    }
    return v == o.value;
}

TEST(SlotPool, OrderKeepsEveryValueAndTellsTheOwnersNotNamed) {
    for (size_t nSlotBytes : {64, 128}) {
        int n0 = VlxResCount(RES_MEMORY);
        VlxSlotPool *pPool = VlxSlotPoolNew(nSlotBytes, relocate);
        std::vector<Owner> aOwner(5000);
        for (size_t i = 0; i < aOwner.size(); i++) {
            aOwner[i] = {VlxSlotTake(pPool, &aOwner[i]), (int)i, 0};
            ASSERT_EQ(0u, (uintptr_t)aOwner[i].pSlot % 64);
            fill(aOwner[i], nSlotBytes);
        }
        // Every third given back, then as many taken again: the freed
        // slots come back, no new memory.
        for (size_t i = 0; i < aOwner.size(); i += 3) {
            VlxSlotGive(pPool, aOwner[i].pSlot);
        }
        int nBlocks = VlxResCount(RES_MEMORY);
        for (size_t i = 0; i < aOwner.size(); i += 3) {
            aOwner[i].pSlot = VlxSlotTake(pPool, &aOwner[i]);
            aOwner[i].value += 100000;
            fill(aOwner[i], nSlotBytes);
        }
        EXPECT_EQ(nBlocks, VlxResCount(RES_MEMORY));
        EXPECT_EQ(aOwner.size(), VlxSlotPoolLive(pPool));

        // Half of them named in a random order: those lie one after
        // another in that order; the rest are moved after them.
        std::vector<size_t> aOrder(aOwner.size());
        for (size_t i = 0; i < aOrder.size(); i++) aOrder[i] = i;
        std::shuffle(aOrder.begin(), aOrder.end(), std::mt19937(7));
        aOrder.resize(aOwner.size() / 2);
        VlxSlotPoolOrderBegin(pPool);
        for (size_t i : aOrder) {
            aOwner[i].pSlot = VlxSlotPoolOrderNext(pPool, aOwner[i].pSlot);
        }
        VlxSlotPoolOrderEnd(pPool);
        for (size_t k = 1; k < aOrder.size(); k++) {
            ASSERT_EQ((char *)aOwner[aOrder[k - 1]].pSlot + nSlotBytes,
                      (char *)aOwner[aOrder[k]].pSlot);
        }
        std::vector<bool> isNamed(aOwner.size());
        for (size_t i : aOrder) isNamed[i] = true;
        for (size_t i = 0; i < aOwner.size(); i++) {
            ASSERT_TRUE(holds(aOwner[i], nSlotBytes)) << i;
            ASSERT_EQ(isNamed[i] ? 0 : 1, aOwner[i].nMoved) << i;
        }
        // The pool is usable after: a slot taken and given back.
        Owner extra = {nullptr, -1, 0};
        extra.pSlot = VlxSlotTake(pPool, &extra);
        VlxSlotGive(pPool, extra.pSlot);

        // Giving every slot back frees the chunks.
        for (size_t i = 0; i < aOwner.size(); i++) {
            EXPECT_EQ(aOwner.size() - i - 1, VlxSlotGive(pPool, aOwner[i].pSlot));
        }
        VlxSlotPoolFree(pPool);
        EXPECT_EQ(n0, VlxResCount(RES_MEMORY));
    }
}

}  // namespace
