// vlxslots.cpp -- pools of equal small blocks that can be put in an order.
//
// Owns: VlxSlotPool, slots of one size (a multiple of 64 bytes, each on a
// cache line of its own) cut from chunks of VlxAlloc, each slot held by one
// owner whose pointer to it the pool knows. A kind keeps the data it walks
// in a frame in such slots, so that it can have the pool lay them out in the
// order it draws them (VlxSlotPoolOrder...): the walk then reads one
// ascending stretch of memory instead of blocks scattered over the heap.
// Moving a slot tells its owner the new address through the pool's
// relocation callback; nothing else may keep a slot's address across a
// reordering.
//
// A chunk is one block: its header, the owner of each of its slots (null
// for a free one), and the slots, the first on a 64-byte boundary. Slots
// are handed out from the free list (freed slots, newest first), else from
// the unused end of the newest chunk, else from a new chunk of half the
// pool's slots (64 to 65536); the unused end is never written, so it costs
// no resident memory. A reordering makes one chunk for every slot in use,
// fills it in the order asked, then the slots not named in their old order,
// and frees the old chunks. The pool gives its chunks back as soon as its
// last slot is freed.
//
// Calls: the resource layer only.

#include "vlxInt.h"

#include <stdint.h>
#include <string.h>

struct VlxSlotChunk {
    VlxSlotChunk *pNext;            // the next older chunk, or null
    size_t nSlot;                   // slots the chunk has room for
    size_t nUsed;                   // slots handed out from its start
    void **apOwner;                 // nSlot owners, null for a free slot
    char *aSlot;                    // nSlot slots of the pool's size
};

struct VlxSlotPool {
    size_t nSlotBytes;
    VlxSlotRelocateProc *xRelocate;
    VlxSlotChunk *pChunk;           // newest first
    void *pFree;                    // free slots, linked through their
                                    // first word
    size_t nLive;                   // slots held by owners
    size_t nRoom;                   // slots of all chunks
    VlxSlotChunk *pOld;             // while reordering: the chunks before
};

namespace {

constexpr size_t CHUNK_MIN = 64, CHUNK_MAX = 65536, LINE = 64;

// A new chunk of nSlot slots of pPool's size, none used, put at the head of
// the pool's chunks.
VlxSlotChunk *chunkNew(VlxSlotPool *pPool, size_t nSlot) {
    size_t nHead = (sizeof(VlxSlotChunk) + nSlot * sizeof(void *) + 7) & ~7u;
    size_t nByte = nHead + LINE + nSlot * pPool->nSlotBytes;
    char *pMem = (char *)VlxAlloc(nByte);
    VlxSlotChunk *pChunk = (VlxSlotChunk *)pMem;
    pChunk->nSlot = nSlot;
    pChunk->nUsed = 0;
    pChunk->apOwner = (void **)(pMem + sizeof(VlxSlotChunk));
    uintptr_t a = (uintptr_t)(pMem + nHead);
    pChunk->aSlot = (char *)((a + LINE - 1) & ~(uintptr_t)(LINE - 1));
    pChunk->pNext = pPool->pChunk;
    pPool->pChunk = pChunk;
    pPool->nRoom += nSlot;
    return pChunk;
}

// The chunk of the list from pChunk on (of slots of nSlotBytes) that holds
// pSlot, and its index there in *pi. The slot must be one of theirs.
VlxSlotChunk *chunkOf(VlxSlotChunk *pChunk, size_t nSlotBytes,
                      const void *pSlot, size_t *pi) {
    const char *p = (const char *)pSlot;
    for (VlxSlotChunk *c = pChunk; c; c = c->pNext) {
        if (p >= c->aSlot && p < c->aSlot + c->nUsed * nSlotBytes) {
            size_t i = (size_t)(p - c->aSlot) / nSlotBytes;
            VLX_ASSERT(c->aSlot + i * nSlotBytes == p);
            *pi = i;
            return c;
        }
    }
    VLX_ASSERT(!"a slot of the chunks");
    return nullptr;
}

// Frees a list of chunks.
void chunksFree(VlxSlotChunk *pChunk) {
    while (pChunk) {
        VlxSlotChunk *pNext = pChunk->pNext;
        VlxFree(pChunk);
        pChunk = pNext;
    }
}

}  // namespace

extern "C" {

// Makes an empty pool of slots of nSlotBytes (a multiple of 64) whose
// owners learn of a move through xRelocate. The caller owns it.
VlxSlotPool *VlxSlotPoolNew(size_t nSlotBytes, VlxSlotRelocateProc *xRelocate) {
    VLX_ASSERT(nSlotBytes > 0 && nSlotBytes % LINE == 0);
    VlxSlotPool *pPool = (VlxSlotPool *)VlxAlloc(sizeof(VlxSlotPool));
    memset(pPool, 0, sizeof(*pPool));
    pPool->nSlotBytes = nSlotBytes;
    pPool->xRelocate = xRelocate;
    return pPool;
}

// Frees an empty pool.
void VlxSlotPoolFree(VlxSlotPool *pPool) {
    if (pPool == nullptr) return;
    VLX_ASSERT(pPool->nLive == 0 && pPool->pOld == nullptr);
    chunksFree(pPool->pChunk);
    VlxFree(pPool);
}

// The number of slots held by owners.
size_t VlxSlotPoolLive(const VlxSlotPool *pPool) {
    return pPool->nLive;
}

// A slot for pOwner, its bytes undefined; 64-byte aligned. Not while the
// pool is being reordered.
void *VlxSlotTake(VlxSlotPool *pPool, void *pOwner) {
    VLX_ASSERT(pOwner && pPool->pOld == nullptr);
    void *pSlot;
    VlxSlotChunk *c;
    size_t i;
    if (pPool->pFree) {
        pSlot = pPool->pFree;
        memcpy(&pPool->pFree, pSlot, sizeof(void *));
        c = chunkOf(pPool->pChunk, pPool->nSlotBytes, pSlot, &i);
        VLX_ASSERT(c->apOwner[i] == nullptr);
    } else {
        c = pPool->pChunk;
        if (c == nullptr || c->nUsed == c->nSlot) {
            size_t n = pPool->nRoom / 2;
            c = chunkNew(pPool, n < CHUNK_MIN ? CHUNK_MIN
                                : n > CHUNK_MAX ? CHUNK_MAX : n);
        }
        i = c->nUsed++;
        pSlot = c->aSlot + i * pPool->nSlotBytes;
    }
    c->apOwner[i] = pOwner;
    pPool->nLive++;
    return pSlot;
}

// Gives pSlot back. Returns the slots still held; at 0 the pool has freed
// its chunks (and may be freed).
size_t VlxSlotGive(VlxSlotPool *pPool, void *pSlot) {
    VLX_ASSERT(pPool->pOld == nullptr && pPool->nLive > 0);
    size_t i;
    VlxSlotChunk *c = chunkOf(pPool->pChunk, pPool->nSlotBytes, pSlot, &i);
    VLX_ASSERT(c->apOwner[i] != nullptr);
    c->apOwner[i] = nullptr;
    if (--pPool->nLive == 0) {
        chunksFree(pPool->pChunk);
        pPool->pChunk = nullptr;
        pPool->pFree = nullptr;
        pPool->nRoom = 0;
        return 0;
    }
    memcpy(pSlot, &pPool->pFree, sizeof(void *));
    pPool->pFree = pSlot;
    return pPool->nLive;
}

// Begins a reordering: the slots in use are laid out anew, those passed to
// VlxSlotPoolOrderNext first, in the order passed, then the others.
void VlxSlotPoolOrderBegin(VlxSlotPool *pPool) {
    VLX_ASSERT(pPool->pOld == nullptr && pPool->nLive > 0);
    pPool->pOld = pPool->pChunk;
    pPool->pChunk = nullptr;
    pPool->pFree = nullptr;
    pPool->nRoom = 0;
    chunkNew(pPool, pPool->nLive);
}

// Moves the slot pSlot (in use, not yet moved in this reordering) to the
// next place of the new layout and returns its new address; its owner is
// not told (the caller updates it).
void *VlxSlotPoolOrderNext(VlxSlotPool *pPool, void *pSlot) {
    VLX_ASSERT(pPool->pOld != nullptr);
    VlxSlotChunk *c = pPool->pChunk;
    VLX_ASSERT(c->nUsed < c->nSlot);
    size_t iOld;
    VlxSlotChunk *pFrom = chunkOf(pPool->pOld, pPool->nSlotBytes, pSlot, &iOld);
    VLX_ASSERT(pFrom->apOwner[iOld] != nullptr);
    size_t i = c->nUsed++;
    char *pNew = c->aSlot + i * pPool->nSlotBytes;
    memcpy(pNew, pSlot, pPool->nSlotBytes);
    c->apOwner[i] = pFrom->apOwner[iOld];
    pFrom->apOwner[iOld] = nullptr;
    return pNew;
}

// Ends a reordering: moves every slot not yet moved, in the order of the old
// chunks, telling each owner through the relocation callback, and frees the
// old chunks.
void VlxSlotPoolOrderEnd(VlxSlotPool *pPool) {
    VLX_ASSERT(pPool->pOld != nullptr);
    VlxSlotChunk *c = pPool->pChunk;
    for (VlxSlotChunk *pFrom = pPool->pOld; pFrom; pFrom = pFrom->pNext) {
        for (size_t k = 0; k < pFrom->nUsed; k++) {
            void *pOwner = pFrom->apOwner[k];
            if (pOwner == nullptr) continue;
            VLX_ASSERT(c->nUsed < c->nSlot);
            size_t i = c->nUsed++;
            char *pNew = c->aSlot + i * pPool->nSlotBytes;
            memcpy(pNew, pFrom->aSlot + k * pPool->nSlotBytes,
                   pPool->nSlotBytes);
            c->apOwner[i] = pOwner;
            pPool->xRelocate(pOwner, pNew);
        }
    }
    VLX_ASSERT(c->nUsed == pPool->nLive);
    chunksFree(pPool->pOld);
    pPool->pOld = nullptr;
}

}  // extern "C"
