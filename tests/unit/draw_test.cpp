// draw_test.cpp -- internals of the drawing module that no script reaches
// without gigabytes of memory: the depth-sorted draw queue once it holds
// more than one block.
//
// The queue is driven through a widget record of its own, with a block size
// of a few entries instead of the tens of millions of a real widget; its
// callbacks only record the order in which they run. Nothing is drawn: the
// queue's only GL calls switch depth writes, which do nothing without a
// current context.

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "vlxInt.h"

namespace {

// The order in which the queue ran its callbacks, by the iArg of each.
std::vector<int> aRun;

void recordRun(VlxItem *, ClientData iArg) {
    aRun.push_back((int)(intptr_t)iArg);
}

// The order the queue must keep: ascending depth, of equal depths the
// later-queued first.
std::vector<int> expectedOrder(const std::vector<float> &aDepth) {
    std::vector<int> a(aDepth.size());
    for (size_t i = 0; i < a.size(); i++) a[i] = (int)i;
    std::stable_sort(a.begin(), a.end(), [&](int x, int y) {
        if (aDepth[x] != aDepth[y]) return aDepth[x] < aDepth[y];
        return x > y;
    });
    return a;
}

// n depths with many ties, both signs and both zeros.
std::vector<float> depths(int n) {
    static const float aPattern[] = {0.5f, -1.0f, 0.0f, -0.0f, 0.5f, 2.0f,
                                     -1.0f, 1e-30f, 0.5f, -3.5f, 0.0f};
    std::vector<float> a;
    for (int i = 0; i < n; i++) {
        a.push_back(aPattern[(i * 7) % 11] + (float)((i / 11) % 3));
    }
    return a;
}

TEST(DrawQueue, SeveralBlocksRunInTheOrderOfOneSort) {
    int n0 = VlxResCount(RES_MEMORY);
    VlxItem aItem[4];
    memset(aItem, 0, sizeof(aItem));
    const size_t aBlock[] = {0, 1, 2, 3, 7, 1000, 1024};
    const int aCount[] = {1, 2, 3, 8, 1000, 1001, 2049, 3000};
    for (size_t nBlock : aBlock) {
        VlxWidget w;
        memset(&w, 0, sizeof(w));
        w.nCallbackBlock = nBlock;
        // The same widget runs every count in turn, so later runs start
        // with the first block of earlier ones.
        for (int n : aCount) {
            std::vector<float> aDepth = depths(n);
            for (int i = 0; i < n; i++) {
                VlxDrawQueue(&w, recordRun, &aItem[i % 4],
                             (ClientData)(intptr_t)i, aDepth[i]);
            }
            EXPECT_EQ((size_t)n, w.nCallback);
            aRun.clear();
            VlxDrawQueueRun(&w);
            EXPECT_EQ(expectedOrder(aDepth), aRun)
                << "block " << nBlock << ", " << n << " entries";
            EXPECT_EQ(0u, w.nCallback);
            // Only the first block and its spare outlive the run.
            EXPECT_EQ(0, w.nCallbackMore);
            EXPECT_EQ(nullptr, w.apCallbackMore);
            EXPECT_EQ(n0 + 2, VlxResCount(RES_MEMORY));
            if (nBlock > 0) {
                EXPECT_LE(w.nCallbackAlloc, nBlock);
            }
        }
        VlxFree(w.aCallback);
        VlxFree(w.aCallbackSpare);
    }
    EXPECT_EQ(n0, VlxResCount(RES_MEMORY));
}

// A block size set below the size the first block already has: the
// further blocks are smaller than the first, and the spare still holds any
// of them.
TEST(DrawQueue, BlocksSmallerThanTheFirstOne) {
    int n0 = VlxResCount(RES_MEMORY);
    VlxItem item;
    memset(&item, 0, sizeof(item));
    VlxWidget w;
    memset(&w, 0, sizeof(w));
    // 1500 entries make a first block of 2000; the next 2600 fill it and
    // 120 blocks of 5.
    for (int n : {1500, 2600}) {
        std::vector<float> aDepth = depths(n);
        for (int i = 0; i < n; i++) {
            VlxDrawQueue(&w, recordRun, &item, (ClientData)(intptr_t)i,
                         aDepth[i]);
        }
        aRun.clear();
        VlxDrawQueueRun(&w);
        EXPECT_EQ(expectedOrder(aDepth), aRun) << n << " entries";
        EXPECT_EQ(2000u, w.nCallbackAlloc);
        w.nCallbackBlock = 5;
    }
    VlxFree(w.aCallback);
    VlxFree(w.aCallbackSpare);
    EXPECT_EQ(n0, VlxResCount(RES_MEMORY));
}

}  // namespace
