// vlxres.cpp -- the accounted resource layer.
//
// Every block of memory, every kept Tcl object reference and every Tk
// graphics context, pixmap and colour of the package passes through the thin
// wrappers here. Each wrapper moves one of five process-wide counters, which
// the command vorlix_alloc reports, so a leak shows as a counter that does not
// return to its earlier value. The package may run in several threads at once
// (each with its own interpreters and widgets), so every counter is an atomic
// integer: an increment in one thread is never lost to one in another, and
// the counts stay exact. Memory blocks are framed by guard words that
// VlxFree checks, so an overrun of a block's end or the release of a foreign
// pointer stops the process at once with the broken condition.
//
// Block layout, as 32-bit words relative to the address z handed out:
//   z[-2]          head word: 0xFED00FED for a large block; for a small
//                  block the byte offset of its slot in its slab
//   z[-1]          n, the requested size in bytes
//   z[0..n-1]      the caller's bytes (not initialised)
//   z[1 + n/4]     tail guard 0xBAD00BAD
//
// Small blocks (n up to POOL_MAX_BYTES) live in slots of slabs: a slab holds
// slots of one size, a multiple of 8 bytes just large enough for the frame
// above. An item of a few triangles
// then costs its bytes and its frame, not also the header and the rounding
// to a power of two of Tcl's allocator, and blocks made one after another
// (the records of a scene built in a loop) lie one after another in
// memory, which a frame walking them in creation order reads in sequence.
// A slot checks itself where a large block checks its head guard: its
// head word leads back to the start of a slab, which must carry the slab
// mark and the slot size that n asks for, and the slot must start on a
// slot boundary; a freed slot's n is FREE_MARK, so a second release of it
// fails like a foreign pointer. The tail guard is the same for both. Free
// slots form a list per slab; a slab that empties, but for the last one of
// its size, goes to the list of free slabs, from which a slab of any size
// is made next. Slabs are cut from arenas of 2 MiB that the system is asked
// to back with huge pages, so that a frame visiting the records of a large
// scene in the order of the item table, scattered over the arenas, does
// not also miss the processor's page table cache for each. Arenas are kept
// for the life of the process, as Tcl keeps the memory of its small
// blocks. One lock guards the slabs, as a block may be freed in another
// thread than the one that took it.
//
// Owns: the five counters and the slabs. Calls: Tcl and Tk only; every
// module calls it.

#include "vlxInt.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sys/mman.h>

#include <atomic>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define VLX_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VLX_POOL_POISON 1
#endif
#endif
#ifdef VLX_POOL_POISON
#include <sanitizer/asan_interface.h>
#define poolPoison(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define poolUnpoison(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define poolPoison(p, n) ((void)(p), (void)(n))
#define poolUnpoison(p, n) ((void)(p), (void)(n))
#endif

namespace {

enum : unsigned int {
    HEAD_GUARD = 0xFED00FED,
    TAIL_GUARD = 0xBAD00BAD
};

const char *const aResNames[] = {
    "memory allocation",
    "tcl object reference",
    "GC",
    "pixmap",
    "xcolor",
    nullptr
};

// The counters, shared by every thread. The wrappers move them with ++ and
// --, each one atomic read-modify-write; readers load them.
std::atomic<long> aResCounts[RES_COUNT];
static_assert(std::atomic<long>::is_always_lock_free,
              "a counter update is one instruction, never a lock");

static_assert(sizeof(aResNames) / sizeof(aResNames[0]) == RES_COUNT + 1,
              "one name per counter, then the end marker");

// ---------------------------------------------------------------------------
// The slabs of small blocks.

enum : unsigned int {
    SLAB_MARK = 0x51AB51AB,
    FREE_MARK = 0xFFFFFFFF,         // n of a free slot: no block is this large
    SLAB_BYTES = 64 * 1024,
    ARENA_BYTES = 2 * 1024 * 1024,  // a huge page
    SLOT_GRAIN = 8
};

// The largest n kept in a slot; larger blocks come from Tcl one by one.
constexpr unsigned int POOL_MAX_BYTES = 1024;

// The bytes of the slot of a block of n bytes: the two head words, the
// caller's bytes up to the tail guard and the guard, rounded up to the
// grain, so that every block starts on 8 bytes.
constexpr unsigned int slotBytes(unsigned int n) {
    return (8 + 4 * (n / 4 + 2) + SLOT_GRAIN - 1) / SLOT_GRAIN * SLOT_GRAIN;
}
constexpr unsigned int SLOT_CLASSES =
    slotBytes(POOL_MAX_BYTES) / SLOT_GRAIN + 1;

// A slab: this header, then its slots. pFree lists the free slots (a slot's
// link lies in its caller's bytes); slots from iFresh on were never used.
struct Slab {
    unsigned int mark;              // SLAB_MARK
    unsigned int slotSize;          // bytes per slot
    unsigned int nUsed;             // slots handed out
    unsigned int iFresh;            // byte offset of the first never-used slot
    Slab *pNext;                    // the slabs of this size with free slots
    Slab *pPrev;
    void *pFree;                    // first free slot's block address
    void *pad;
};
static_assert(sizeof(Slab) % SLOT_GRAIN == 0, "slots start on the grain");

// Per slot size: the slabs that have a free or fresh slot, and how many
// slabs of that size there are in all.
struct SlabClass {
    Slab *pPartial;
    unsigned int nSlab;
};
SlabClass aSlabClass[SLOT_CLASSES];
std::mutex slabLock;

// The slabs given back (linked through pNext) and the arena slabs are cut
// from: the next fresh slab, and the end of the arena.
Slab *pSlabFree;
char *pArenaNext;
char *pArenaEnd;

// A slab, not yet made up, from the free list or a fresh one of the arena
// (a new arena when it is used up). Ends the process, as Tcl's allocator
// does, when the system has no memory left. Called with the lock held.
Slab *slabGet() {
    if (Slab *pSlab = pSlabFree) {
        pSlabFree = pSlab->pNext;
        return pSlab;
    }
    if (pArenaNext == pArenaEnd) {
        void *pArena = nullptr;
        if (posix_memalign(&pArena, ARENA_BYTES, ARENA_BYTES) != 0) {
            Tcl_Panic("vorlix: out of memory for an arena of %u bytes",
                      (unsigned int)ARENA_BYTES);
        }
#ifdef MADV_HUGEPAGE
        madvise(pArena, ARENA_BYTES, MADV_HUGEPAGE);
#endif
        pArenaNext = (char *)pArena;
        pArenaEnd = pArenaNext + ARENA_BYTES;
    }
    Slab *pSlab = (Slab *)pArenaNext;
    pArenaNext += SLAB_BYTES;
    return pSlab;
}

// Links pSlab at the front of its class's list of slabs with room.
void slabLink(SlabClass *pClass, Slab *pSlab) {
    pSlab->pPrev = nullptr;
    pSlab->pNext = pClass->pPartial;
    if (pSlab->pNext) pSlab->pNext->pPrev = pSlab;
    pClass->pPartial = pSlab;
}

void slabUnlink(SlabClass *pClass, Slab *pSlab) {
    if (pSlab->pPrev) {
        pSlab->pPrev->pNext = pSlab->pNext;
    } else {
        pClass->pPartial = pSlab->pNext;
    }
    if (pSlab->pNext) pSlab->pNext->pPrev = pSlab->pPrev;
    pSlab->pNext = pSlab->pPrev = nullptr;
}

// Returns the block address of a slot of size for a block of n bytes, its
// head words set; never null.
unsigned int *slotTake(unsigned int n) {
    unsigned int size = slotBytes(n);
    SlabClass *pClass = &aSlabClass[size / SLOT_GRAIN];
    std::lock_guard<std::mutex> hold(slabLock);
    Slab *pSlab = pClass->pPartial;
    if (pSlab == nullptr) {
        pSlab = slabGet();
        poolUnpoison(pSlab, sizeof(Slab));
        memset(pSlab, 0, sizeof(Slab));
        pSlab->mark = SLAB_MARK;
        pSlab->slotSize = size;
        pSlab->iFresh = sizeof(Slab);
        poolPoison((char *)pSlab + sizeof(Slab), SLAB_BYTES - sizeof(Slab));
        slabLink(pClass, pSlab);
        pClass->nSlab++;
    }
    unsigned int *z;
    if (pSlab->pFree) {
        z = (unsigned int *)pSlab->pFree;
        poolUnpoison(z - 2, size);
        memcpy(&pSlab->pFree, z, sizeof(void *));
    } else {
        z = (unsigned int *)((char *)pSlab + pSlab->iFresh) + 2;
        poolUnpoison(z - 2, size);
        pSlab->iFresh += size;
    }
    pSlab->nUsed++;
    if (pSlab->pFree == nullptr && pSlab->iFresh + size > SLAB_BYTES) {
        slabUnlink(pClass, pSlab);
    }
    z[-2] = (unsigned int)((char *)(z - 2) - (char *)pSlab);
    return z;
}

// The slab of the small block z, after checking that z is a slot of it
// that is in use for a block of z[-1] bytes. Aborts with the broken
// condition otherwise.
Slab *slotCheck(unsigned int *z) {
    unsigned int off = z[-2];
    VLX_ASSERT(off >= sizeof(Slab) && off < SLAB_BYTES);
    Slab *pSlab = (Slab *)((char *)(z - 2) - off);
    VLX_ASSERT(pSlab->mark == SLAB_MARK);
    VLX_ASSERT((off - sizeof(Slab)) % pSlab->slotSize == 0);
    VLX_ASSERT(pSlab->slotSize == slotBytes(z[-1]));
    return pSlab;
}

// Gives the slot of the small block z back to its slab; the caller has
// checked it. A slab left empty goes back to Tcl unless it is the last of
// its size.
void slotGive(unsigned int *z, Slab *pSlab) {
    unsigned int size = pSlab->slotSize;
    SlabClass *pClass = &aSlabClass[size / SLOT_GRAIN];
    std::lock_guard<std::mutex> hold(slabLock);
    VLX_ASSERT(pSlab->nUsed > 0);
    bool wasFull = pSlab->pFree == nullptr && pSlab->iFresh + size > SLAB_BYTES;
    z[-1] = FREE_MARK;
    memcpy(z, &pSlab->pFree, sizeof(void *));
    pSlab->pFree = z;
    pSlab->nUsed--;
    poolPoison(z - 2, size);
    if (wasFull) slabLink(pClass, pSlab);
    if (pSlab->nUsed == 0 && pClass->nSlab > 1) {
        slabUnlink(pClass, pSlab);
        pClass->nSlab--;
        pSlab->mark = 0;
        pSlab->pNext = pSlabFree;
        pSlabFree = pSlab;
    }
}

// Checks the frame of the block at z (see the file header) and returns its
// size. Aborts with the broken condition when a guard is wrong or z is no
// block in use.
unsigned int blockCheck(void *pBlock) {
    unsigned int *z = (unsigned int *)pBlock;
    unsigned int n = z[-1];
    if (n <= POOL_MAX_BYTES) {
        slotCheck(z);
    } else {
        VLX_ASSERT(z[-2] == 0xFED00FED);
    }
    VLX_ASSERT(z[1 + n / sizeof(int)] == 0xBAD00BAD);
    return n;
}

}  // namespace

extern "C" {

// Prints the failed condition in the package's assertion format and aborts.
void VlxAssertFail(const char *zFile, unsigned int line, const char *zExpr) {
    fprintf(stderr, "%s:%u: failed assertion `%s'\n", zFile, line, zExpr);
    fflush(stderr);
    abort();
}

// Returns a new block of nByte bytes, not initialised, framed by guard words (a
// slot of a slab when it is small). Never returns null: Tcl's allocator ends
// the process when memory runs out. nByte is at most VLX_BLOCK_MAX: sizes from
// a script's input are checked by the caller (VlxCheckBlockSize), so a larger
// one is the caller's fault.
void *VlxAlloc(size_t nByte) {
    static_assert(VLX_BLOCK_MAX <= 0xFFFFFFFFu - 16,
                  "a block and its guard words fit Tcl_Alloc's unsigned int");
    VLX_ASSERT(nByte <= VLX_BLOCK_MAX);
    unsigned int n = (unsigned int)nByte;
    unsigned int *z;
    if (n <= POOL_MAX_BYTES) {
        z = slotTake(n);
    } else {
        z = (unsigned int *)Tcl_Alloc(n + 16) + 2;
        z[-2] = HEAD_GUARD;
    }
    z[-1] = n;
    z[1 + n / sizeof(int)] = TAIL_GUARD;
    aResCounts[RES_MEMORY]++;
    return z;
}

// Releases a block from VlxAlloc or VlxRealloc after checking its guards and
// filling the caller's bytes with 0x55. A null pointer does nothing.
void VlxFree(void *z) {
    if (z == nullptr) return;
    unsigned int n = blockCheck(z);
    memset(z, 0x55, n);
    if (n <= POOL_MAX_BYTES) {
        unsigned int *zWords = (unsigned int *)z;
        slotGive(zWords, slotCheck(zWords));
    } else {
        Tcl_Free((char *)((unsigned int *)z - 2));
    }
    aResCounts[RES_MEMORY]--;
}

// Returns a new block of nByte bytes holding the first min(old, nByte) bytes
// of z, and releases z. With a null z this is VlxAlloc.
void *VlxRealloc(void *z, size_t nByte) {
    void *pNew = VlxAlloc(nByte);
    if (z != nullptr) {
        size_t nOld = blockCheck(z);
        memcpy(pNew, z, nOld < nByte ? nOld : nByte);
        VlxFree(z);
    }
    return pNew;
}

// Checks that a block of nByte bytes, which the caller counted in 64 bits from
// the lengths of a script's coordinate lists, can be allocated: at most
// VLX_BLOCK_MAX. The counts cannot wrap 64 bits: a command has fewer than
// 2^31 words and a list fewer than 2^28 elements, so a block of a few arrays
// indexed by them stays far below 2^63 bytes. Returns TCL_OK, or TCL_ERROR
// with "Too many coordinates: an item holds at most N bytes" in interp (when
// given).
int VlxCheckBlockSize(Tcl_Interp *interp, Tcl_WideUInt nByte) {
    if (nByte <= VLX_BLOCK_MAX) return TCL_OK;
    if (interp) {
        Tcl_ResetResult(interp);
        Tcl_SetObjResult(interp, Tcl_ObjPrintf(
            "Too many coordinates: an item holds at most %" TCL_LL_MODIFIER
            "d bytes", (Tcl_WideInt)VLX_BLOCK_MAX));
    }
    return TCL_ERROR;
}

// Takes one reference to pObj for a record that keeps it; returns pObj.
Tcl_Obj *VlxIncrRefCount(Tcl_Obj *pObj) {
    VLX_ASSERT(pObj);
    Tcl_IncrRefCount(pObj);
    aResCounts[RES_TCLOBJ]++;
    return pObj;
}

// Drops one reference taken with VlxIncrRefCount, freeing the object when it
// was the last.
void VlxDecrRefCount(Tcl_Obj *pObj) {
    VLX_ASSERT(pObj);
    Tcl_DecrRefCount(pObj);
    aResCounts[RES_TCLOBJ]--;
}

// Graphics contexts and pixmaps: Tk's calls, each counted once per call.
GC VlxGetGC(Tk_Window tkwin, unsigned long valueMask, XGCValues *pValues) {
    aResCounts[RES_GC]++;
    return Tk_GetGC(tkwin, valueMask, pValues);
}

void VlxFreeGC(Display *display, GC gc) {
    aResCounts[RES_GC]--;
    Tk_FreeGC(display, gc);
}

Pixmap VlxGetPixmap(Display *display, Drawable d, int width, int height,
                    int depth) {
    aResCounts[RES_PIXMAP]++;
    return Tk_GetPixmap(display, d, width, height, depth);
}

void VlxFreePixmap(Display *display, Pixmap pixmap) {
    aResCounts[RES_PIXMAP]--;
    Tk_FreePixmap(display, pixmap);
}

// Returns the Tk colour named by pObj, to be released with VlxFreeColor, or
// null with Tk's message in interp. Only a colour actually taken is counted:
// a name Tk does not know holds nothing, so the counter keeps telling the
// truth after a failed lookup.
XColor *VlxAllocColorFromObj(Tcl_Interp *interp, Tk_Window tkwin,
                             Tcl_Obj *pObj) {
    XColor *pColor = Tk_AllocColorFromObj(interp, tkwin, pObj);
    if (pColor != nullptr) aResCounts[RES_XCOLOR]++;
    return pColor;
}

// Returns the Tk colour closest to *pColor, counted like the one above.
XColor *VlxGetColorByValue(Tk_Window tkwin, XColor *pColor) {
    XColor *pResult = Tk_GetColorByValue(tkwin, pColor);
    if (pResult != nullptr) aResCounts[RES_XCOLOR]++;
    return pResult;
}

// Releases a colour from either function above; a null colour does nothing.
void VlxFreeColor(XColor *pColor) {
    if (pColor == nullptr) return;
    aResCounts[RES_XCOLOR]--;
    Tk_FreeColor(pColor);
}

// Returns the current value of one counter (RES_*).
int VlxResCount(int eRes) {
    VLX_ASSERT(eRes >= 0 && eRes < RES_COUNT);
    return (int)aResCounts[eRes].load(std::memory_order_relaxed);
}

// vorlix_alloc ?anything...?: the list of counter names and values. Any
// arguments are ignored.
int VlxAllocCommand(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[]) {
    Tcl_Obj *pList = Tcl_NewListObj(0, nullptr);
    for (int i = 0; aResNames[i] != nullptr; i++) {
        Tcl_ListObjAppendElement(nullptr, pList, Tcl_NewStringObj(aResNames[i], -1));
        Tcl_ListObjAppendElement(
            nullptr, pList,
            Tcl_NewLongObj(aResCounts[i].load(std::memory_order_relaxed)));
    }
    Tcl_SetObjResult(interp, pList);
    return TCL_OK;
}

}  // extern "C"
