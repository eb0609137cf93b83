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
//   z[-2]          head guard 0xFED00FED
//   z[-1]          n, the requested size in bytes
//   z[0..n-1]      the caller's bytes (not initialised)
//   z[1 + n/4]     tail guard 0xBAD00BAD
//
// Owns: the five counters. Calls: Tcl and Tk only; every module calls it.

#include "vlxInt.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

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

// Checks both guard words of the block at z and returns its size. Aborts with
// the broken condition when either guard is wrong.
unsigned int blockCheck(void *pBlock) {
    unsigned int *z = (unsigned int *)pBlock;
    VLX_ASSERT(z[-2] == 0xFED00FED);
    unsigned int n = z[-1];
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

// Returns a new block of nByte bytes, not initialised, framed by guard words.
// Never returns null: Tcl's allocator ends the process when memory runs out.
// nByte is at most VLX_BLOCK_MAX: sizes from a script's input are checked by
// the caller (VlxCheckBlockSize), so a larger one is the caller's fault.
void *VlxAlloc(size_t nByte) {
    static_assert(VLX_BLOCK_MAX <= 0xFFFFFFFFu - 16,
                  "a block and its guard words fit Tcl_Alloc's unsigned int");
    VLX_ASSERT(nByte <= VLX_BLOCK_MAX);
    unsigned int n = (unsigned int)nByte;
    unsigned int *z = (unsigned int *)Tcl_Alloc(n + 16) + 2;
    z[-2] = HEAD_GUARD;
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
    Tcl_Free((char *)((unsigned int *)z - 2));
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
