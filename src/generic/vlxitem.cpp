// vlxitem.cpp -- the item framework and the drawing of items.
//
// Every item record begins with the common header VlxItem and is reached
// through its kind's VlxItemType, a static table of operations. The functions
// here work on any item without knowing its kind: creation (also of a
// replacement made from a template item), configuration in two phases so that
// a command touching several items either commits all of them or rolls all
// of them back, option queries, coordinates, statistics and depth, and the
// split of a command's words into coordinate lists and options.
//
// Overlay items (kinds with xOverlay) are also linked into the widget's
// overlay list through a VlxOverlay node inside their record. Invariant of
// that list: each node's pNext names a node whose pPrev is that node; a node
// with a null pPrev is the first node; and the item of every node is of an
// overlay kind. Every change checks it for the nodes it touches, before and
// after (a change leaves the other nodes as they were; walking the whole
// list each time made creating or deleting n overlays take n squared
// steps).
//
// Drawing: the redraw draws the 3-D items one by one (VlxItemDraw); what has
// to be drawn in order -- translucent faces and polylines, and all overlays by
// layer -- is queued with a depth through VlxItemDrawCallback and run sorted
// by VlxItemDrawDoCallbacks. While the widget draws into the selection buffer
// for a hit test, nothing is queued: callbacks run at once.
//
// The queue is kept in blocks, since one block holds at most VLX_BLOCK_MAX
// bytes and a scene may queue more: the first block, aCallback, doubles from
// CALLBACK_INITIAL entries up to the block size B (nCallbackBlock entries,
// by default the largest power of two that fits); once it is full, further
// entries go into blocks of B entries each, apCallbackMore. With
// j = i - nCallbackAlloc, entry i of the queue is aCallback[i] for j < 0 and
// apCallbackMore[j / B][j % B] otherwise. Running the queue sorts every
// block by itself, merges the blocks when there are several, and frees the
// further blocks again; the first block and its sorting spare stay for the
// next redraw.

#include "vlxInt.h"

#include <ctype.h>
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <stdlib.h>

namespace {

// The names accepted for the kind argument of "create", and parallel to them
// the function returning each name's descriptor. "2dtext" and "text" both
// name the text kind.
const char *const ItemTypeNames[] = {
    "polygon", "light", "2dline", "2dtext", "text", "line", "point",
    "2dpolygon", nullptr
};
const VlxItemType *(*const aItemTypeGet[])(void) = {
    VlxPolygon, VlxLight, Vlx2dLine, VlxText, VlxText, VlxLine, VlxPoint,
    Vlx2dPolygon
};
static_assert(sizeof(ItemTypeNames) / sizeof(ItemTypeNames[0]) ==
                  sizeof(aItemTypeGet) / sizeof(aItemTypeGet[0]) + 1,
              "one descriptor per kind name, then the end marker");

// First size of the widget's draw-callback array, in entries; it doubles
// when full, up to the block size.
enum { CALLBACK_INITIAL = 1000 };

// Entries per block of the draw-callback queue, unless the widget sets fewer:
// the largest power of two whose block fits one allocation.
constexpr size_t CALLBACK_BLOCK =
    VlxFloorPow2(VLX_BLOCK_MAX / sizeof(VlxCallback));
static_assert(CALLBACK_BLOCK >= CALLBACK_INITIAL,
              "the first block starts below the block size");
// How many entries ahead the queue's run fetches an item into the cache.
enum { CALLBACK_PREFETCH = 4 };

// Depth of items that take no part in depth sorting.
const float DEPTH_NONE = -2.0f;

// The option table of pType's items in pWidget, made the first time the
// widget needs it. A Tk option table belongs to the thread that made it (it
// holds that thread's Tcl values), so it is kept by the widget, which lives
// in one thread and one interpreter, and never in process-wide storage.
// Once made, it costs one load per call.
Tk_OptionTable itemOptionTable(VlxWidget *pWidget, const VlxItemType *pType) {
    VLX_ASSERT(pType->eKind >= 0 && pType->eKind < KIND_COUNT);
    Tk_OptionTable *pTable = &pWidget->aItemOptionTable[pType->eKind];
    if (*pTable == nullptr) {
        *pTable = VlxCreateOptionTable(pWidget->interp, pType->aOptionSpec);
        VLX_ASSERT(*pTable);
    }
    return *pTable;
}

// Asserts the invariants of the widget's overlay list at the node pNode
// (none: at the head only).
void overlayCheck(VlxWidget *pWidget, const VlxOverlay *pNode) {
    VLX_ASSERT(!pWidget->pOverlay || !pWidget->pOverlay->pPrev);
    if (pNode == nullptr) return;
    VLX_ASSERT(!pNode->pNext || pNode->pNext->pPrev == pNode);
    VLX_ASSERT(pNode->pPrev ? pNode->pPrev->pNext == pNode
                            : pNode == pWidget->pOverlay);
    VLX_ASSERT(pNode->pItem && pNode->pItem->pType->xOverlay);
}

// Links the overlay node of pItem into its widget's overlay list: directly
// behind the node of pAfter when pAfter is given, else at the front.
void overlayLink(VlxItem *pItem, VlxItem *pAfter) {
    VlxWidget *pWidget = pItem->pWidget;
    VlxOverlay *pNode = pItem->pType->xOverlay(pItem);
    VLX_ASSERT(pNode);
    overlayCheck(pWidget, pAfter ? pAfter->pType->xOverlay(pAfter) : pWidget->pOverlay);
    pNode->pItem = pItem;
    if (pAfter) {
        VLX_ASSERT(pWidget->pOverlay);
        VlxOverlay *pPrev = pAfter->pType->xOverlay(pAfter);
        VLX_ASSERT(pPrev && pPrev->pItem == pAfter);
        pNode->pPrev = pPrev;
        pNode->pNext = pPrev->pNext;
        if (pPrev->pNext) pPrev->pNext->pPrev = pNode;
        pPrev->pNext = pNode;
    } else {
        pNode->pPrev = nullptr;
        pNode->pNext = pWidget->pOverlay;
        if (pWidget->pOverlay) pWidget->pOverlay->pPrev = pNode;
        pWidget->pOverlay = pNode;
    }
    overlayCheck(pWidget, pNode->pPrev);
    overlayCheck(pWidget, pNode);
    overlayCheck(pWidget, pNode->pNext);
}

// Takes the overlay node of pItem out of its widget's overlay list. Does
// nothing for a node that was never linked (an item whose creation failed
// before it reached the list).
void overlayUnlink(VlxItem *pItem) {
    VlxWidget *pWidget = pItem->pWidget;
    VlxOverlay *pNode = pItem->pType->xOverlay(pItem);
    VLX_ASSERT(pNode);
    if (pNode->pItem != pItem) return;
    overlayCheck(pWidget, pNode);
    VlxOverlay *pPrev = pNode->pPrev, *pNext = pNode->pNext;
    if (pNode->pPrev) {
        pNode->pPrev->pNext = pNode->pNext;
    } else {
        VLX_ASSERT(pWidget->pOverlay == pNode);
        pWidget->pOverlay = pNode->pNext;
    }
    if (pNode->pNext) pNode->pNext->pPrev = pNode->pPrev;
    pNode->pNext = pNode->pPrev = nullptr;
    pNode->pItem = nullptr;
    overlayCheck(pWidget, pPrev);
    overlayCheck(pWidget, pNext);
}

// Whether the item takes part in drawing order, depth and statistics: a 3-D
// kind that is drawn at all.
bool isDrawn3d(const VlxItem *pItem) {
    return pItem->pType->xDraw && !pItem->pType->xOverlay;
}

// The sort key of a queued depth: an unsigned number that orders as the
// depth does (negative zero as zero; NaN is never queued).
inline uint32_t depthKey(float depth) {
    depth += 0.0f;
    uint32_t bits;
    memcpy(&bits, &depth, sizeof(bits));
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

// Sorts the n queued callbacks of a by ascending depth, of equal depths the
// later-queued first, using aSpare (room for n) as scratch: a radix sort of
// the depth keys, one byte per pass. Each pass keeps the order of equal
// bytes, and the first reads the queue from its end, so that equal depths
// come out later-queued first. Four passes leave the result in a.
void sortCallbacks(VlxCallback *a, VlxCallback *aSpare, size_t n) {
    VlxCallback *pFrom = a, *pTo = aSpare;
    for (int shift = 0; shift < 32; shift += 8) {
        size_t aCount[257] = {0};
        for (size_t i = 0; i < n; i++) {
            aCount[((depthKey(pFrom[i].depth) >> shift) & 0xff) + 1]++;
        }
        for (int b = 0; b < 256; b++) aCount[b + 1] += aCount[b];
        for (size_t j = 0; j < n; j++) {
            size_t i = shift == 0 ? n - 1 - j : j;
            pTo[aCount[(depthKey(pFrom[i].depth) >> shift) & 0xff]++] = pFrom[i];
        }
        VlxCallback *pSwap = pFrom;
        pFrom = pTo;
        pTo = pSwap;
    }
    VLX_ASSERT(pFrom == a);
}

// Whether the word reads as an option name rather than a coordinate list: a
// string of at least two characters whose second one is a letter. A list
// that has no string yet, such as the coordinates a script computed, is
// judged without making one (a million faces would otherwise each get the
// text of their numbers, which takes time and stays in memory): when its
// first element is spelled only with characters that a list never quotes,
// the list's string begins with that spelling, followed by a space when
// more elements follow. Every other word is judged by its string.
bool looksLikeOption(Tcl_Obj *pWord) {
    static const Tcl_ObjType *pListType = Tcl_GetObjType("list");
    if (pWord->bytes == nullptr && pWord->typePtr != nullptr
        && pWord->typePtr == pListType) {
        int nElem;
        Tcl_Obj **apElem;
        if (Tcl_ListObjGetElements(nullptr, pWord, &nElem, &apElem) == TCL_OK
            && nElem > 0) {
            int nByte;
            const char *z = Tcl_GetStringFromObj(apElem[0], &nByte);
            bool isPlain = nByte > 0;
            for (int i = 0; i < nByte && isPlain; i++) {
                unsigned char c = (unsigned char)z[i];
                isPlain = isalnum(c) || c == '.' || c == '+' || c == '-';
            }
            if (isPlain) {
                if (nByte >= 2) return isalpha((unsigned char)z[1]) != 0;
                return false;       // one character, then a space or nothing
            }
        }
    }
    int nByte;
    const char *z = Tcl_GetStringFromObj(pWord, &nByte);
    return nByte >= 2 && isalpha((unsigned char)z[1]);
}

// Asks the processor to fetch the start of an item's block into the cache
// while the item before it is drawn: the draw list and the sorted queue
// visit items in the order of the item table, scattered over memory, and a
// frame of thousands of small items otherwise waits on memory for each.
// PREFETCH_BYTES covers the record and geometry of a one-face polygon.
enum { PREFETCH_BYTES = 384 };
inline void prefetchItem(const VlxItem *pItem) {
    const char *p = (const char *)pItem;
    for (int k = 0; k < PREFETCH_BYTES; k += 64) __builtin_prefetch(p + k);
}

// Whether any part of the item can lie inside the pick volume of a hit
// test, judged from its vertices in clip coordinates (x, y, z, w) by the
// matrix OpenGL uses: every line and face lies within the hull of its
// vertices, so when all vertices lie beyond one of the six planes of the
// volume (x > w, x < -w, and so on for y and z) nothing of the item can be
// hit, and OpenGL need not be given it. Vertices within a small margin of a
// plane count as inside, so that rounding never decides against a hit that
// OpenGL would record.
bool mayBeHit(const VlxWidget *pWidget, const VlxItem *pItem) {
    const float *m = pWidget->aPickClip;
    const float MARGIN = 1e-4f;
    unsigned int allOut = 0x3f;
    for (int i = 0; i < pItem->nVertex && allOut; i++) {
        const VlxVertex &v = pItem->aVertex[i];
        float c[4];
        for (int r = 0; r < 4; r++) {
            c[r] = m[r] * v.x + m[4 + r] * v.y + m[8 + r] * v.z + m[12 + r];
        }
        unsigned int out = 0;
        for (int a = 0; a < 3; a++) {
            float slack = MARGIN * (fabsf(c[a]) + fabsf(c[3]));
            if (c[a] - c[3] > slack) out |= 1u << (2 * a);
            if (-c[a] - c[3] > slack) out |= 2u << (2 * a);
        }
        allOut &= out;
    }
    return pItem->nVertex == 0 || allOut == 0;
}

// Loads the item's identifier as the selection name when drawing into the
// selection buffer; OpenGL ignores names otherwise, so the call is saved.
inline void loadName(const VlxWidget *pWidget, const VlxItem *pItem) {
    if (pWidget->selectMode) glLoadName((GLuint)pItem->id);
}

// The number of entries per block of the widget's draw-callback queue.
size_t callbackBlock(const VlxWidget *pWidget) {
    size_t n = pWidget->nCallbackBlock;
    return n > 0 && n < CALLBACK_BLOCK ? n : (size_t)CALLBACK_BLOCK;
}

// The place for the next entry of the widget's queue, making room for it:
// the first block grows until it has the block size, then a further block is
// added whenever the last one is full.
VlxCallback *callbackSlot(VlxWidget *pWidget) {
    size_t nBlock = callbackBlock(pWidget);
    size_t n = pWidget->nCallback;
    if (n < pWidget->nCallbackAlloc) return &pWidget->aCallback[n];
    if (pWidget->nCallbackAlloc < nBlock) {
        VLX_ASSERT(n == pWidget->nCallbackAlloc);
        size_t nAlloc = 2 * n;
        if (nAlloc < CALLBACK_INITIAL) nAlloc = CALLBACK_INITIAL;
        if (nAlloc > nBlock) nAlloc = nBlock;
        size_t nByte = nAlloc * sizeof(VlxCallback);
        pWidget->aCallback = (VlxCallback *)VlxRealloc(pWidget->aCallback, nByte);
        VlxFree(pWidget->aCallbackSpare);
        pWidget->aCallbackSpare = (VlxCallback *)VlxAlloc(nByte);
        pWidget->nCallbackAlloc = nAlloc;
        return &pWidget->aCallback[n];
    }
    size_t iMore = n - pWidget->nCallbackAlloc;
    size_t iBlock = iMore / nBlock;
    VLX_ASSERT(iBlock <= (size_t)pWidget->nCallbackMore);
    if (iBlock == (size_t)pWidget->nCallbackMore) {
        VLX_ASSERT(iMore % nBlock == 0);
        // The array of blocks has room for a power of two of them.
        if ((iBlock & (iBlock - 1)) == 0) {
            pWidget->apCallbackMore = (VlxCallback **)VlxRealloc(
                pWidget->apCallbackMore,
                (iBlock ? 2 * iBlock : 1) * sizeof(VlxCallback *));
        }
        pWidget->apCallbackMore[iBlock] =
            (VlxCallback *)VlxAlloc(nBlock * sizeof(VlxCallback));
        pWidget->nCallbackMore++;
    }
    return &pWidget->apCallbackMore[iBlock][iMore % nBlock];
}

// Runs the queue of a widget whose entries fill more than the first block:
// sorts each block by itself (the spare, as large as the first block, holds
// any block), then runs the entries of all blocks in one ascending order,
// taking of equal depths the one from the later block first (its entries
// were queued later), which is the order a single sort gives. A binary heap
// of the blocks, ordered by their next entries, picks the next one.
void runCallbackBlocks(VlxWidget *pWidget) {
    size_t nBlock = callbackBlock(pWidget);
    size_t nFirst = pWidget->nCallbackAlloc;
    int nPart = 1 + pWidget->nCallbackMore;
    VLX_ASSERT(nFirst >= nBlock && pWidget->nCallback > nFirst);
    VlxScoped<VlxCallback *> apPart(
        (VlxCallback **)VlxAlloc(nPart * sizeof(VlxCallback *)));
    VlxScoped<size_t> anLeft((size_t *)VlxAlloc(nPart * sizeof(size_t)));
    VlxScoped<int> aHeap((int *)VlxAlloc(nPart * sizeof(int)));
    size_t nRest = pWidget->nCallback - nFirst;
    for (int k = 0; k < nPart; k++) {
        apPart[k] = k == 0 ? pWidget->aCallback : pWidget->apCallbackMore[k - 1];
        anLeft[k] = k == 0 ? nFirst : nRest < nBlock ? nRest : nBlock;
        if (k > 0) nRest -= anLeft[k];
        VLX_ASSERT(anLeft[k] > 0);
        sortCallbacks(apPart[k], pWidget->aCallbackSpare, anLeft[k]);
    }
    VLX_ASSERT(nRest == 0);

    // Whether block a's next entry runs before block b's.
    auto before = [&](int a, int b) {
        uint32_t ka = depthKey(apPart[a]->depth);
        uint32_t kb = depthKey(apPart[b]->depth);
        return ka < kb || (ka == kb && a > b);
    };
    // Moves the block at heap place i down to where it belongs.
    int nHeap = 0;
    auto siftDown = [&](int i) {
        for (;;) {
            int c = 2 * i + 1;
            if (c >= nHeap) return;
            if (c + 1 < nHeap && before(aHeap[c + 1], aHeap[c])) c++;
            if (!before(aHeap[c], aHeap[i])) return;
            int t = aHeap[c];
            aHeap[c] = aHeap[i];
            aHeap[i] = t;
            i = c;
        }
    };
    for (int k = 0; k < nPart; k++) aHeap[nHeap++] = k;
    for (int i = nHeap / 2 - 1; i >= 0; i--) siftDown(i);
    while (nHeap > 0) {
        int k = aHeap[0];
        VlxCallback *p = apPart[k]++;
        if (--anLeft[k] == 0) aHeap[0] = aHeap[--nHeap];
        siftDown(0);
        p->xCallback(p->pItem, p->iArg);
    }

    for (int k = 0; k < pWidget->nCallbackMore; k++) {
        VlxFree(pWidget->apCallbackMore[k]);
    }
    VlxFree(pWidget->apCallbackMore);
    pWidget->apCallbackMore = nullptr;
    pWidget->nCallbackMore = 0;
}

}  // namespace

extern "C" {

// Whether the item is of an overlay kind (drawn over the scene in window
// pixels, kept in the widget's overlay list).
int VlxItemIsOverlay(const VlxItem *pItem) {
    return pItem->pType->xOverlay != nullptr;
}

// Decides how many of the objc words are coordinate lists; the rest are
// option/value pairs. Stores the number of coordinate lists in *pnList and
// the lists in *papList (either objv itself or the elements of objv[0] when
// that one word is a list of lists). Returns the number of words used as
// coordinates, 0 when none is usable (no words, or an empty list).
int VlxGetCoords(int objc, Tcl_Obj *const objv[], int *pnList,
                 Tcl_Obj *const **papList) {
    *pnList = 0;
    *papList = objv;
    if (objc < 1) return 0;

    int n = 1;
    while (n < objc && !looksLikeOption(objv[n])) n++;
    if (n > 1) {
        *pnList = n;
        return n;
    }

    int nElem;
    Tcl_Obj **apElem;
    if (Tcl_ListObjGetElements(nullptr, objv[0], &nElem, &apElem) == TCL_OK) {
        if (nElem == 0) return 0;
        // A number is never a list of more than one element. Asking it for
        // its list length would turn it into a list and make its string,
        // and every later read of it as a number parse that string again.
        // A value that is a list already is no number when it has more
        // than one element, and asking it for a number would make its
        // string, which for a list of hundreds of millions of numbers is
        // more than Tcl allows for one value.
        static const Tcl_ObjType *pListType = Tcl_GetObjType("list");
        Tcl_Obj *pFirst = apElem[0];
        double value;
        int nInner;
        bool isList = pFirst->typePtr != nullptr && pFirst->typePtr == pListType;
        if ((isList || Tcl_GetDoubleFromObj(nullptr, pFirst, &value) != TCL_OK) &&
            Tcl_ListObjLength(nullptr, pFirst, &nInner) == TCL_OK &&
            nInner > 1) {
            *pnList = nElem;
            *papList = apElem;
            return 1;
        }
    }
    *pnList = 1;
    return 1;
}

// Creates an item from objc words. Without a template the first word names
// the kind, the coordinate lists follow, then option/value pairs. With a
// template the words are coordinate lists only; the kind and all option
// values (tags included) are the template's, and an overlay takes the place
// behind the template in the overlay list. Returns the new item, or NULL
// with a message in the widget's interpreter (none when the only coordinate
// word is an empty list). Nothing of a failed creation is kept.
VlxItem *VlxItemCreate(VlxWidget *pWidget, int objc, Tcl_Obj *const objv[],
                       VlxItem *pTemplate) {
    Tcl_Interp *interp = pWidget->interp;
    VLX_ASSERT(objc >= 1);

    const VlxItemType *pType;
    if (pTemplate) {
        pType = pTemplate->pType;
    } else {
        int iType;
        if (Tcl_GetIndexFromObj(interp, objv[0], ItemTypeNames, "type", 0,
                                &iType) != TCL_OK) {
            return nullptr;
        }
        pType = aItemTypeGet[iType]();
        objc--;
        objv++;
    }
    VLX_ASSERT((pType->xCreate == nullptr) != (pType->xMultiCreate == nullptr));

    // The kind and the option types may look at the item being replaced (a
    // light takes its place, a texture keeps its texels) while the new item
    // is made and configured.
    VlxItem *pItem = nullptr;
    int nUsed = 0;
    pWidget->pReplacing = pTemplate;
    if (pType->xMultiCreate) {
        int nList;
        Tcl_Obj *const *apList;
        nUsed = VlxGetCoords(objc, objv, &nList, &apList);
        if (nUsed >= 1) pItem = pType->xMultiCreate(pWidget, nList, apList);
    } else if (objc >= 1) {
        nUsed = 1;
        pItem = pType->xCreate(pWidget, objv[0]);
    }
    if (!pItem) {
        pWidget->pReplacing = nullptr;
        return nullptr;
    }
    pItem->pType = pType;
    pItem->pWidget = pWidget;

    Tk_OptionTable table = itemOptionTable(pWidget, pType);
    int rcInit = Tk_InitOptions(interp, (char *)pItem, table, pWidget->tkwin);
    VLX_ASSERT(rcInit == TCL_OK);

    int rc;
    if (pTemplate) {
        // The template's current values: every five-element description
        // (name, database name, class, default, value) gives one pair.
        Tcl_Obj *pInfo = Tk_GetOptionInfo(interp, (char *)pTemplate, table,
                                          nullptr, pWidget->tkwin);
        VLX_ASSERT(pInfo);
        Tcl_IncrRefCount(pInfo);
        int nDesc;
        Tcl_Obj **apDesc;
        Tcl_ListObjGetElements(nullptr, pInfo, &nDesc, &apDesc);
        VlxScoped<Tcl_Obj *> apWord(
            (Tcl_Obj **)VlxAlloc(sizeof(Tcl_Obj *) * 2 * (nDesc + 1)));
        int nWord = 0;
        for (int i = 0; i < nDesc; i++) {
            int nField;
            Tcl_Obj **apField;
            if (Tcl_ListObjGetElements(nullptr, apDesc[i], &nField,
                                       &apField) == TCL_OK && nField == 5) {
                apWord[nWord++] = apField[0];
                apWord[nWord++] = apField[4];
            }
        }
        rc = VlxItemConfigure(pWidget, pItem, nWord, apWord.get());
        Tcl_DecrRefCount(pInfo);
    } else if (objc > nUsed) {
        rc = VlxItemConfigure(pWidget, pItem, objc - nUsed, objv + nUsed);
    } else {
        // No option words: nothing to apply, nothing to save or commit.
        rc = TCL_OK;
    }
    pWidget->pReplacing = nullptr;
    VlxItemConfigureCommit(pItem);
    if (rc != TCL_OK) {
        // The half-made item may already carry tags from -tags; it never
        // reaches the caller, so they go here.
        VlxRemoveTagFromItem(pWidget, nullptr, pItem);
        VlxItemDelete(pItem);
        return nullptr;
    }

    if (pType->xOverlay) overlayLink(pItem, pTemplate);
    return pItem;
}

// Deletes the item: a pending configuration is discarded, an overlay leaves
// the overlay list, Tk frees the option values and the kind (or the
// framework) frees the block. Tags, item table, draw list and redraw are the
// caller's.
void VlxItemDelete(VlxItem *pItem) {
    VlxWidget *pWidget = pItem->pWidget;
    VlxItemConfigureCommit(pItem);
    if (pItem->pType->xOverlay) overlayUnlink(pItem);
    Tk_FreeConfigOptions((char *)pItem, itemOptionTable(pWidget, pItem->pType),
                         pWidget->tkwin);
    if (pItem->pType->xDelete) {
        pItem->pType->xDelete(pItem);
    } else {
        VlxFree(pItem);
    }
}

// Gives back the option tables the widget's items used. Called once every
// item is gone; a later item would make its table again.
void VlxItemReleaseOptionTables(VlxWidget *pWidget) {
    for (Tk_OptionTable &table : pWidget->aItemOptionTable) {
        if (table != nullptr) Tk_DeleteOptionTable(table);
        table = nullptr;
    }
}

// First phase of configuring: applies the option/value words and keeps the
// old values until VlxItemConfigureCommit or VlxItemConfigureRollback, one of
// which the caller must call before configuring the item again. Returns Tk's
// result; on TCL_ERROR Tk has already put the old values back. The record
// for the old values exists only while a configuration is pending, so that
// an item does not carry Tk's room for twenty saved values all its life.
int VlxItemConfigure(VlxWidget *pWidget, VlxItem *pItem, int objc,
                     Tcl_Obj *const objv[]) {
    VLX_ASSERT(!(pItem->flags & ITEMFLAG_SAVEDOPTIONS_VALID));
    VLX_ASSERT(pItem->pSaved == nullptr);
    pItem->pSaved = (Tk_SavedOptions *)VlxAlloc((int)sizeof(Tk_SavedOptions));
    int rc = Tk_SetOptions(pWidget->interp, (char *)pItem,
                           itemOptionTable(pWidget, pItem->pType), objc, objv,
                           pWidget->tkwin, pItem->pSaved, nullptr);
    pItem->flags |= ITEMFLAG_SAVEDOPTIONS_VALID;
    return rc;
}

// Keeps the new values of a pending configuration and marks all derived data
// of the item (normals, text bitmap) as out of date.
void VlxItemConfigureCommit(VlxItem *pItem) {
    if (pItem->flags & ITEMFLAG_SAVEDOPTIONS_VALID) {
        Tk_FreeSavedOptions(pItem->pSaved);
        VlxFree(pItem->pSaved);
        pItem->pSaved = nullptr;
        pItem->flags &= ~(ITEMFLAG_NORMALS_VALID | ITEMFLAG_SAVEDOPTIONS_VALID |
                          ITEMFLAG_BITMAP_VALID);
    }
}

// Puts the old values of a pending configuration back. Derived data stays
// valid, since it belongs to those values.
void VlxItemConfigureRollback(VlxItem *pItem) {
    if (pItem->flags & ITEMFLAG_SAVEDOPTIONS_VALID) {
        Tk_RestoreSavedOptions(pItem->pSaved);
        VlxFree(pItem->pSaved);
        pItem->pSaved = nullptr;
        pItem->flags &= ~ITEMFLAG_SAVEDOPTIONS_VALID;
    }
}

// Sets the interpreter result to the value of one option of the item.
// TCL_ERROR with Tk's message for an unknown option.
int VlxItemCget(VlxWidget *pWidget, VlxItem *pItem, Tcl_Obj *pOption) {
    Tcl_Obj *pValue = Tk_GetOptionValue(
        pWidget->interp, (char *)pItem, itemOptionTable(pWidget, pItem->pType),
        pOption, pWidget->tkwin);
    if (!pValue) return TCL_ERROR;
    Tcl_SetObjResult(pWidget->interp, pValue);
    return TCL_OK;
}

// Sets the interpreter result to Tk's description of one option (pOption)
// or of all options (pOption NULL). TCL_ERROR with Tk's message for an
// unknown option.
int VlxItemConfigureInfo(VlxWidget *pWidget, VlxItem *pItem,
                         Tcl_Obj *pOption) {
    Tcl_Obj *pInfo = Tk_GetOptionInfo(
        pWidget->interp, (char *)pItem, itemOptionTable(pWidget, pItem->pType),
        pOption, pWidget->tkwin);
    if (!pInfo) return TCL_ERROR;
    Tcl_SetObjResult(pWidget->interp, pInfo);
    return TCL_OK;
}

// Fills the empty list pList with the item's coordinates: the kind's own
// form, or else the flat list x y z of all vertices.
void VlxItemCoords(VlxItem *pItem, Tcl_Obj *pList) {
    if (pItem->pType->xCoords) {
        pItem->pType->xCoords(pItem, pList);
        return;
    }
    VlxCoordsWrite(pList, 3, pItem->aVertex, nullptr, pItem->nVertex);
}

// Sets the string of pObj to the name of the item's kind.
void VlxItemGetType(VlxItem *pItem, Tcl_Obj *pObj) {
    Tcl_SetStringObj(pObj, pItem->pType->zName, -1);
}

// Adds the item's vertex and face counts to aCount, which sums them over many
// items. Overlays and kinds that are never drawn add nothing.
void VlxItemStatistics(VlxItem *pItem, Tcl_WideInt aCount[2]) {
    if (!isDrawn3d(pItem)) return;
    aCount[0] += pItem->nVertex;
    if (pItem->pType->xStatistics) pItem->pType->xStatistics(pItem, aCount);
}

// The depth of the item for sorting: the largest projected z of its
// vertices. -2.0 for overlays, kinds that are never drawn, items without
// vertices, and when there is no projection (a window without width).
float VlxItemDepth(const VlxTransform *pProjection, VlxItem *pItem) {
    float depth = DEPTH_NONE;
    if (!pProjection || !isDrawn3d(pItem)) return depth;
    for (int i = 0; i < pItem->nVertex; i++) {
        VlxVertex v = pItem->aVertex[i];
        VlxTransformApply(pProjection, &v);
        if (v.z > depth) depth = v.z;
    }
    return depth;
}

// Readies a hit test's drawing of the 3-D items: keeps the matrix OpenGL
// now maps vertices with (the camera's projection narrowed to the pick
// rectangle, the modelview being the identity), for mayBeHit. The widget's
// context must be current and the camera loaded.
void VlxItemBeginPick(VlxWidget *pWidget) {
    VLX_ASSERT(pWidget->selectMode);
    glGetFloatv(GL_PROJECTION_MATRIX, pWidget->aPickClip);
}

// Draws one 3-D item of the draw list with its identifier as the selection
// name. Overlays, hidden items and kinds that are never drawn are skipped,
// and so, in a hit test, is an item that cannot reach the pick volume
// (which spares OpenGL's selection most of a large scene).
void VlxItemDraw(VlxWidget *pWidget, VlxItem *pItem) {
    if (pWidget->drawListValid && pItem->pNextDraw) prefetchItem(pItem->pNextDraw);
    if (!isDrawn3d(pItem) || pItem->hidden) return;
    if (pWidget->selectMode && !mayBeHit(pWidget, pItem)) return;
    loadName(pWidget, pItem);
    pItem->pType->xDraw(pWidget, pItem);
}

// Queues xCallback(pItem, iArg) to run in ascending depth order when the
// queue is run. In selection mode it runs at once instead (the caller has
// loaded the selection name).
void VlxItemDrawCallback(VlxWidget *pWidget, VlxDrawProc *xCallback,
                         VlxItem *pItem, ClientData iArg, float depth) {
    if (pWidget->selectMode) {
        xCallback(pItem, iArg);
        return;
    }
    VLX_ASSERT(depth == depth);
    VlxCallback *p = callbackSlot(pWidget);
    p->depth = depth;
    p->xCallback = xCallback;
    p->pItem = pItem;
    p->iArg = iArg;
    pWidget->nCallback++;
}

// Runs the queued callbacks sorted by depth (ties: the later-queued first)
// and empties the queue; it holds entries only when drawing into the
// window (a hit test runs callbacks at once), so no selection names are
// loaded. The first block is kept for the next redraw. Nothing queued writes
// depth (translucent faces and lists, and the overlays, drawn with depth
// writes off anyway), so depth writes are off once for the whole run:
// switching them for every callback would cut OpenGL's batch of vertices
// each time. Depth writes are on afterwards, the standing state of a
// redraw.
void VlxItemDrawDoCallbacks(VlxWidget *pWidget) {
    if (pWidget->nCallback == 0) return;
    VLX_ASSERT(!pWidget->selectMode);
    glDepthMask(GL_FALSE);
    size_t n = pWidget->nCallback;
    if (n > pWidget->nCallbackAlloc) {
        runCallbackBlocks(pWidget);
    } else {
        if (n > 1) sortCallbacks(pWidget->aCallback, pWidget->aCallbackSpare, n);
        for (size_t i = 0; i < n; i++) {
            VlxCallback *p = &pWidget->aCallback[i];
            if (i + CALLBACK_PREFETCH < n) {
                prefetchItem(pWidget->aCallback[i + CALLBACK_PREFETCH].pItem);
            }
            p->xCallback(p->pItem, p->iArg);
        }
    }
    glDepthMask(GL_TRUE);
    pWidget->nCallback = 0;
}

// The overlay pass: with depth testing and depth writes off, lets every
// visible overlay queue its drawing (newest first, so that among equal
// layers the oldest ends up beneath), runs the queue, takes the overlays'
// projection off again, and turns depth testing and writes back on.
void VlxItemDrawOverlay(VlxWidget *pWidget) {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    for (VlxOverlay *p = pWidget->pOverlay; p; p = p->pNext) {
        VlxItem *pItem = p->pItem;
        if (pItem->pType->xDraw && !pItem->hidden) {
            loadName(pWidget, pItem);
            pItem->pType->xDraw(pWidget, pItem);
        }
    }
    VlxItemDrawDoCallbacks(pWidget);
    VlxOverlayEndGL(pWidget);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

}  // extern "C"
