// vlxscene.cpp -- the scene: which items a widget has, and everything kept
// about them as a whole.
//
// Owns: the item table (identifier -> item) and the allocation of
// identifiers, the draw list, the light slots, the overlay list, the redraw
// request, the pick pass and its index. An item enters the scene through
// VlxSceneInsert, gives its place to its replacement through
// VlxSceneReplace and leaves through VlxSceneRemove (or VlxSceneDestroy,
// with the widget); each of these keeps the item table, the item's tags,
// the overlay list, the light slots, the draw list and the redraw request in
// step, so that no other module changes them by hand. Searches walk and look
// up the items through VlxSceneFirst, VlxSceneNext and VlxSceneFind, and ask
// VlxScenePick for the identifiers hit in a window rectangle.
//
// The item table is a chained hash table of the items themselves, linked
// through VlxItem.pNextHash, that keeps Tcl's hash table of one-word keys
// step for step (it replaced one): the same bucket of an identifier, new
// items at the head of their chain, four times the buckets once there are
// three items per bucket, chains rebuilt bucket by bucket, never shrunk.
// A walk therefore visits the items in the order Tcl's table did, which is
// the draw order and the order of every search that walks the table, and
// decides the picture where items overlap at equal depth. An item costs
// one link instead of a separate entry. The buckets and the draw list, an
// array with room for as many items as the table holds before it grows,
// are one block, made with the scene and replaced by a larger one when the
// table grows, so that an item still costs its own block alone; the table
// keeps its size when it empties, as Tcl's did.
//
// Invariants between the calls (VlxSceneCheck asserts all of them):
//   1. every item of the table is an item of this widget, in the chain of
//      the bucket of its identifier, which is at least 0, below nextId and
//      no other item's, and nItem counts them;
//   2. the overlay list holds exactly the overlay items of the table, each
//      once, through the node inside each record (VlxItemType.xOverlay),
//      linked both ways, with a null pPrev at the head only; it runs from
//      the newest item to the oldest, and a replacement stands where the
//      item it replaced stood;
//   3. aLight[0 .. nLight-1] holds exactly the light items of the table,
//      each once, oldest first (a replacement in the slot of the light it
//      replaced; light i is OpenGL's light i), and the slots after them are
//      null;
//   4. while drawListValid is set, the draw list (apDraw, nDraw) holds
//      exactly the visible drawn 3-D items of the table (VlxItemIsDrawn3d,
//      not hidden) in the order of a walk over the table, which is the
//      order they are drawn in; any change that may alter that set or
//      order clears drawListValid, and the list is made again when it is
//      next needed (drawListMade counts the times, so that a drawer can
//      tell a list made again from the one it prepared for);
//   5. every tag node belongs to an item of the table, and the tag grid
//      keeps its own invariants (vlxtag.cpp);
//   6. while ePickIndex is PICKINDEX_VALID and there is a pick index, the
//      draw list is valid and the index holds its items in its order, none
//      marked ITEMFLAG_BOX_STALE; every change that clears drawListValid
//      marks the index too.
//
// The pick pass (VlxScenePick) answers which items are hit in a window
// rectangle on the CPU: each visible item is asked for its exact hit in the
// pick volume (VlxItemType.xHit), the 3-D items in draw-list order -- the
// candidates found through the pick index, a bounding volume hierarchy over
// their boxes (vlxbvh.cpp) -- and then the overlays in the order of the
// overlay list: the records, in order, that OpenGL's selection would give.
// The index is let go of as soon as items come or go, and made on the next
// pick (PICKINDEX_REBUILD), so that a scene emptied of its items holds
// none; it is refitted to the items' new boxes on the first pick after
// items moved or changed (PICKINDEX_REFIT), unless the draw list no longer
// holds the same items in the same order, when it is made anew. Each change
// that reaches the scene through this module's calls drops or marks it.
//
// Redraws: VlxSceneRedraw is the one function every redraw request goes
// through, from the scene's own changes as from the widget's options, the
// camera and the window's events. Requests merge in eState; one idle
// callback serves the largest of them through the drawing module, handing
// it the draw list and the overlay list when a frame is to be drawn.
//
// Calls: the item framework (VlxItemDelete, VlxItemIsOverlay), the kinds'
// xHit through the item record, the tag store, the drawing module, the
// bounding volume hierarchies, the pick volume, the matrix module and the
// resource layer; the observers a module
// above it set in the widget record (xItemLeaving, xRedrawn: the binding
// module's) are told of an item leaving and of a redraw done. Never the
// search, the widget command or the widget's life (vlxmain.cpp), which call
// it.

#include "vlxInt.h"

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

namespace {

// ---------------------------------------------------------------------------
// The item table (invariant 1).

// The size of a new table, in buckets, and its other constants, as Tcl's.
enum {
    BUCKETS_INITIAL = 4,
    ITEMS_PER_BUCKET = 3,           // the table grows at this load
    DOWNSHIFT_INITIAL = 28
};

// The bytes of the table's block for nBucket buckets: the buckets, then the
// draw list with room for every item the table holds before it grows.
constexpr size_t tableBlockBytes(size_t nBucket) {
    return (1 + ITEMS_PER_BUCKET) * nBucket * sizeof(VlxItem *);
}

// The bucket of identifier id in a table of the widget's size.
inline unsigned int bucketOf(const VlxWidget *pWidget, int id) {
    return (unsigned int)((((long)(unsigned int)id) * 1103515245L) >>
                          pWidget->downShift) & pWidget->bucketMask;
}

// Makes the table's block for the current size, empty; the draw list is
// stale.
void tableAlloc(VlxWidget *pWidget) {
    size_t nByte = tableBlockBytes(pWidget->nBucket);
    pWidget->apBucket = (VlxItem **)VlxAlloc(nByte);
    memset(pWidget->apBucket, 0, pWidget->nBucket * sizeof(VlxItem *));
    pWidget->apDraw = pWidget->apBucket + pWidget->nBucket;
    pWidget->nDraw = 0;
    pWidget->drawListValid = 0;
}

// Whether one more item fits: the block of the larger table that its entry
// may call for must not exceed one block.
bool tableHasRoom(const VlxWidget *pWidget) {
    if (pWidget->nItem + 1 < pWidget->nRebuild) return true;
    return (size_t)pWidget->nBucket <= VLX_BLOCK_MAX / tableBlockBytes(4);
}

// Grows the table fourfold, as Tcl's RebuildTable: the old buckets in
// order, each chain from its head, every item put at the head of its new
// chain.
void tableGrow(VlxWidget *pWidget) {
    VlxItem **apOld = pWidget->apBucket;
    int nOld = pWidget->nBucket;
    pWidget->nBucket *= 4;
    pWidget->nRebuild *= 4;
    pWidget->downShift -= 2;
    pWidget->bucketMask = (pWidget->bucketMask << 2) + 3;
    tableAlloc(pWidget);
    for (int i = 0; i < nOld; i++) {
        while (VlxItem *pItem = apOld[i]) {
            apOld[i] = pItem->pNextHash;
            unsigned int b = bucketOf(pWidget, pItem->id);
            pItem->pNextHash = pWidget->apBucket[b];
            pWidget->apBucket[b] = pItem;
        }
    }
    VlxFree(apOld);
}

// The link that points at the item with identifier id (the bucket or the
// link of the item before it in the chain), or null when there is none.
VlxItem **tableLink(VlxWidget *pWidget, int id) {
    VlxItem **ppLink = &pWidget->apBucket[bucketOf(pWidget, id)];
    while (*ppLink && (*ppLink)->id != id) ppLink = &(*ppLink)->pNextHash;
    return *ppLink ? ppLink : nullptr;
}

// Whether the item takes a light slot.
inline bool isLight(const VlxItem *pItem) {
    return pItem->pType->eKind == KIND_LIGHT;
}

// Asks for the redraw that a change of pItem's geometry or existence needs:
// an overlay redraw for the overlay kinds, a full redraw for the others.
void requestItemRedraw(VlxItem *pItem) {
    VlxSceneRedraw(pItem->pWidget, VlxItemIsOverlay(pItem)
                                       ? STATE_REDRAW_OVERLAY
                                       : STATE_REDRAW_ALL);
}

// ---------------------------------------------------------------------------
// The overlay list (invariant 2). Every change checks the nodes it touches,
// before and after, and leaves the other nodes as they were (walking the
// whole list each time made creating or deleting n overlays take n squared
// steps); VlxSceneCheck walks all of it.

// Asserts the links of the overlay list at the node pNode (none: at the head
// only).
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

// Takes the overlay node of pItem out of its widget's overlay list.
void overlayUnlink(VlxItem *pItem) {
    VlxWidget *pWidget = pItem->pWidget;
    VlxOverlay *pNode = pItem->pType->xOverlay(pItem);
    VLX_ASSERT(pNode && pNode->pItem == pItem);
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

// ---------------------------------------------------------------------------
// The light slots (invariant 3).

// The slot of the light pItem.
int lightSlot(const VlxWidget *pWidget, const VlxItem *pItem) {
    int i = 0;
    while (i < pWidget->nLight && pWidget->aLight[i] != pItem) i++;
    VLX_ASSERT(i < pWidget->nLight);
    return i;
}

// Takes the light pItem out of its slot, moving the later lights down one
// place (they take the next lower OpenGL light each).
void lightUnlink(VlxItem *pItem) {
    VlxWidget *pWidget = pItem->pWidget;
    for (int i = lightSlot(pWidget, pItem); i + 1 < pWidget->nLight; i++) {
        pWidget->aLight[i] = pWidget->aLight[i + 1];
    }
    pWidget->nLight--;
    pWidget->aLight[pWidget->nLight] = nullptr;
}

// ---------------------------------------------------------------------------
// An item leaving the scene.

// Called for every item that leaves the scene, before anything of it is
// undone: pSuccessor is its replacement when "coords" replaces it (the
// replacement then has its identifier and place), else null.
//
// HOOK: whatever else keeps a pointer to an item of the scene -- such as a
// "current" item of item bindings -- must drop it here, or move it to
// pSuccessor, since the record is freed right after.
void itemLeaving(VlxWidget *pWidget, VlxItem *pItem, VlxItem *pSuccessor) {
    if (pWidget->xItemLeaving) pWidget->xItemLeaving(pWidget, pItem, pSuccessor);
}

// Releases the item's index of its parts, which the kind's xHit made.
void itemHitIndexFree(VlxItem *pItem) {
    VlxBvhFree(pItem->pHitIndex);
    pItem->pHitIndex = nullptr;
}

// Takes pItem, which is leaving the scene, out of the tag store, the overlay
// list and the light slots, and deletes its record with its index of parts.
// The item table entry, the draw list and the pick index are the caller's.
void itemDetachAndDelete(VlxWidget *pWidget, VlxItem *pItem) {
    VlxRemoveTagFromItem(pWidget, nullptr, pItem);
    if (pItem->pType->xOverlay) overlayUnlink(pItem);
    if (isLight(pItem)) lightUnlink(pItem);
    itemHitIndexFree(pItem);
    VlxItemDelete(pItem);
}

// Marks the pick index for a refit (PICKINDEX_REFIT), unless it is to be
// made anew anyway.
void pickIndexMark(VlxWidget *pWidget) {
    if (pWidget->ePickIndex < PICKINDEX_REFIT) {
        pWidget->ePickIndex = PICKINDEX_REFIT;
    }
}

// Lets go of the pick index when items come or go: the next pick makes it
// anew, and a scene whose items are all gone holds no memory for it.
void pickIndexDrop(VlxWidget *pWidget) {
    VlxPickIndexFree(pWidget->pPickIndex);
    pWidget->pPickIndex = nullptr;
    pWidget->ePickIndex = PICKINDEX_REBUILD;
}

// ---------------------------------------------------------------------------
// The draw list (invariant 4) and the redraw.

}  // namespace

extern "C" {

// Fills *pContent with what a frame of the widget draws, making the draw
// list again when it is stale: a walk over the item table that keeps the
// visible drawn 3-D items in table order.
void VlxSceneContent(VlxWidget *pWidget, VlxDrawContent *pContent) {
    if (!pWidget->drawListValid) {
        // The list has its room in the table's block.
        size_t k = 0;
        VlxSceneIter iter;
        for (VlxItem *pItem = VlxSceneFirst(pWidget, &iter); pItem;
             pItem = VlxSceneNext(&iter)) {
            if (!pItem->hidden && VlxItemIsDrawn3d(pItem)) {
                pWidget->apDraw[k++] = pItem;
            }
        }
        VLX_ASSERT(k <= (size_t)pWidget->nItem);
        pWidget->nDraw = k;
        pWidget->drawListValid = 1;
        pWidget->drawListMade++;
    }
    pContent->apDraw = pWidget->apDraw;
    pContent->nDraw = pWidget->nDraw;
    pContent->pOverlay = pWidget->pOverlay;
}

}  // extern "C"

namespace {

// ---------------------------------------------------------------------------
// The pick pass's helpers.

// Returns 1 when a pick rectangle can be tested: finite, and of some area.
int rectUsable(const float aRect[4]) {
    for (int i = 0; i < 4; i++) {
        if (!isfinite(aRect[i])) return 0;
    }
    return aRect[0] != aRect[2] && aRect[1] != aRect[3];
}

// The pick index of the draw list of pContent (the widget's, valid), made or
// refitted as its mark asks (see the file header).
VlxPickIndex *pickIndex(VlxWidget *pWidget, const VlxDrawContent *pContent) {
    VlxPickIndex *pIndex = pWidget->pPickIndex;
    int state = pIndex ? pWidget->ePickIndex : PICKINDEX_REBUILD;
    if (state == PICKINDEX_REFIT
        && !VlxPickIndexFits(pIndex, pContent->apDraw, pContent->nDraw)) {
        state = PICKINDEX_REBUILD;
    }
    if (state == PICKINDEX_REBUILD) {
        VlxPickIndexFree(pIndex);
        pIndex = pWidget->pPickIndex =
            VlxPickIndexBuild(pContent->apDraw, pContent->nDraw);
    } else if (state == PICKINDEX_REFIT) {
        VlxPickIndexRefit(pIndex);
    }
    pWidget->ePickIndex = PICKINDEX_VALID;
    return pIndex;
}

// The idle callback: serves the merged redraw request. A request made while
// it runs (eState is still set) is served by it as well.
void redrawWhenIdle(ClientData clientData) {
    VlxWidget *pWidget = (VlxWidget *)clientData;
    VLX_ASSERT(pWidget->eState != STATE_NONE);
    if (VlxDrawServe(pWidget, pWidget->eState)) {
        VlxDrawContent content;
        VlxSceneContent(pWidget, &content);
        VlxDrawFrame(pWidget, &content);
    }
    pWidget->eState = STATE_NONE;
    // The item under a still pointer may be another one now.
    if (pWidget->xRedrawn) pWidget->xRedrawn(pWidget);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// The scene's life.

// Makes the widget's empty scene: the item table and the tag store.
void VlxSceneInit(VlxWidget *pWidget) {
    pWidget->apBucket = nullptr;
    pWidget->nBucket = BUCKETS_INITIAL;
    pWidget->nRebuild = BUCKETS_INITIAL * ITEMS_PER_BUCKET;
    pWidget->downShift = DOWNSHIFT_INITIAL;
    pWidget->bucketMask = BUCKETS_INITIAL - 1;
    pWidget->nItem = 0;
    pWidget->drawListMade = 0;
    tableAlloc(pWidget);
    VlxTagInit(pWidget);
    pWidget->pPickIndex = nullptr;
    pWidget->ePickIndex = PICKINDEX_REBUILD;
}

// Deletes every item (tags, overlay nodes and light slots with them) and the
// tables, when the widget goes; cancels a pending redraw. Every item passes
// the hook of an item leaving the scene.
void VlxSceneDestroy(VlxWidget *pWidget) {
    VlxSceneRedrawCancel(pWidget);
    VlxSceneIter iter;
    for (VlxItem *pItem = VlxSceneFirst(pWidget, &iter); pItem;
         pItem = VlxSceneNext(&iter)) {
        itemLeaving(pWidget, pItem, nullptr);
        pWidget->nItem--;
        itemDetachAndDelete(pWidget, pItem);
    }
    VLX_ASSERT(pWidget->pOverlay == nullptr && pWidget->nLight == 0);
    VLX_ASSERT(pWidget->nItem == 0);
    VlxFree(pWidget->apBucket);
    pWidget->apBucket = nullptr;
    pWidget->apDraw = nullptr;
    pWidget->nDraw = 0;
    pWidget->drawListValid = 0;
    VlxTagFinish(pWidget);
    VlxPickIndexFree(pWidget->pPickIndex);
    pWidget->pPickIndex = nullptr;
    pWidget->ePickIndex = PICKINDEX_REBUILD;
}

// ---------------------------------------------------------------------------
// Insert, replace, remove.

// Puts the new item pItem (from VlxItemCreate, without a template) into the
// scene: gives it the next identifier, enters it into the item table, links
// an overlay at the front of the overlay list, gives a light the next slot,
// marks the draw list stale and asks for the redraw its kind needs. Returns
// TCL_OK. When every identifier is used up (the next would be INT_MAX, which
// a search reads for any larger number), or the item table has as many
// items as one block holds, returns TCL_ERROR with "Too many items" in the
// widget's interpreter and deletes the item with its tags; the scene is
// unchanged.
int VlxSceneInsert(VlxWidget *pWidget, VlxItem *pItem) {
    VLX_ASSERT(pItem->pWidget == pWidget);
    if (pWidget->nextId == INT_MAX || !tableHasRoom(pWidget)) {
        VlxRemoveTagFromItem(pWidget, nullptr, pItem);
        VlxItemDelete(pItem);
        Tcl_ResetResult(pWidget->interp);
        Tcl_AppendResult(pWidget->interp, "Too many items", (char *)nullptr);
        return TCL_ERROR;
    }
    pItem->id = pWidget->nextId++;
    VlxItem **ppBucket = &pWidget->apBucket[bucketOf(pWidget, pItem->id)];
    pItem->pNextHash = *ppBucket;
    *ppBucket = pItem;
    if (++pWidget->nItem >= pWidget->nRebuild) tableGrow(pWidget);
    if (pItem->pType->xOverlay) overlayLink(pItem, nullptr);
    if (isLight(pItem)) {
        // The light kind refuses a new light when the slots are full.
        VLX_ASSERT(pWidget->nLight < VLX_MAX_LIGHT);
        pWidget->aLight[pWidget->nLight++] = pItem;
    }
    pWidget->drawListValid = 0;
    pickIndexDrop(pWidget);
    requestItemRedraw(pItem);
    return TCL_OK;
}

// Puts pNew, made by VlxItemCreate with pOld as its template, in the place
// of pOld: it takes pOld's identifier and table entry, its place in the
// overlay list and its light slot; pOld (whose tags pNew already carries)
// passes the leaving hook with pNew as its successor, loses its tags and is
// deleted. Marks the draw list stale and asks for the redraw the kind needs.
void VlxSceneReplace(VlxItem *pOld, VlxItem *pNew) {
    VlxWidget *pWidget = pOld->pWidget;
    VLX_ASSERT(pNew->pWidget == pWidget && pNew->pType == pOld->pType);
    VlxItem **ppLink = tableLink(pWidget, pOld->id);
    VLX_ASSERT(ppLink && *ppLink == pOld);
    itemLeaving(pWidget, pOld, pNew);
    pNew->id = pOld->id;
    pNew->pNextHash = pOld->pNextHash;
    *ppLink = pNew;
    pOld->pNextHash = nullptr;
    if (pOld->pType->xOverlay) {
        overlayLink(pNew, pOld);
        overlayUnlink(pOld);
    }
    if (isLight(pOld)) pWidget->aLight[lightSlot(pWidget, pOld)] = pNew;
    VlxRemoveTagFromItem(pWidget, nullptr, pOld);
    itemHitIndexFree(pOld);
    VlxItemDelete(pOld);
    pWidget->drawListValid = 0;
    pickIndexDrop(pWidget);
    requestItemRedraw(pNew);
}

// Takes pItem out of the scene and deletes it: asks for the redraw its kind
// needs, passes the leaving hook, removes its tags, its table entry, its
// overlay node or light slot (later lights move down one slot), and marks
// the draw list stale. A search walking the table may remove the item it
// was given (see VlxSceneNext).
void VlxSceneRemove(VlxItem *pItem) {
    VlxWidget *pWidget = pItem->pWidget;
    requestItemRedraw(pItem);
    itemLeaving(pWidget, pItem, nullptr);
    VlxItem **ppLink = tableLink(pWidget, pItem->id);
    VLX_ASSERT(ppLink && *ppLink == pItem);
    *ppLink = pItem->pNextHash;
    pItem->pNextHash = nullptr;
    pWidget->nItem--;
    pWidget->drawListValid = 0;
    pickIndexDrop(pWidget);
    itemDetachAndDelete(pWidget, pItem);
}

// Tells the scene that pItem's options or vertices changed (or may have,
// as in a configuration not yet committed): marks the draw list stale, as
// -hidden decides whether the item is in it, marks its boxes for hit tests
// stale, and asks for the redraw its kind needs.
void VlxSceneTouch(VlxItem *pItem) {
    pItem->pWidget->drawListValid = 0;
    pItem->flags |= ITEMFLAG_BOX_STALE | ITEMFLAG_INDEX_STALE;
    pickIndexMark(pItem->pWidget);
    requestItemRedraw(pItem);
}

// Tells the scene that any of its items may have changed in any way but in
// their vertices (which VlxSceneTouch reports): marks the draw list stale,
// the pick index for a check against it, and asks for a full redraw.
void VlxSceneChanged(VlxWidget *pWidget) {
    pWidget->drawListValid = 0;
    pickIndexMark(pWidget);
    VlxSceneRedraw(pWidget, STATE_REDRAW_ALL);
}

// ---------------------------------------------------------------------------
// Finding and walking the items.

// Returns the item with identifier id, or null when the widget has none.
VlxItem *VlxSceneFind(VlxWidget *pWidget, int id) {
    VlxItem **ppLink = tableLink(pWidget, id);
    return ppLink ? *ppLink : nullptr;
}

// Starts a walk over every item in the order of the item table (the draw
// order); returns the first item, or null for an empty scene.
VlxItem *VlxSceneFirst(VlxWidget *pWidget, VlxSceneIter *pIter) {
    pIter->pWidget = pWidget;
    pIter->iBucket = 0;
    pIter->pNext = nullptr;
    return VlxSceneNext(pIter);
}

// Returns the next item of the walk, or null at its end. Between two calls
// the walk allows the item last returned to be removed (the walk holds the
// one after it), but no other item to be inserted or removed.
VlxItem *VlxSceneNext(VlxSceneIter *pIter) {
    const VlxWidget *pWidget = pIter->pWidget;
    while (pIter->pNext == nullptr) {
        if (pIter->iBucket >= pWidget->nBucket) return nullptr;
        pIter->pNext = pWidget->apBucket[pIter->iBucket++];
    }
    VlxItem *pItem = pIter->pNext;
    pIter->pNext = pItem->pNextHash;
    return pItem;
}

// The overlay list, newest first, for reading: the overlay pass draws the
// list's head last of the overlays of one layer, so that it lies on top.
const VlxOverlay *VlxSceneOverlays(VlxWidget *pWidget) {
    return pWidget->pOverlay;
}

// ---------------------------------------------------------------------------
// The redraw request.

// Asks for a redraw of at least state (STATE_REDRAW_*) at idle time. Requests
// merge into one callback serving the largest extent; a request made before
// the native window exists, or after the widget was destroyed, is dropped
// (the window's first events ask again).
void VlxSceneRedraw(VlxWidget *pWidget, int state) {
    VLX_ASSERT(state >= STATE_REDRAW_WINDOW && state <= STATE_REDRAW_ALL);
    if (pWidget->isDestroyed) return;
    if (Tk_WindowId(pWidget->tkwin) == None) return;
    if (pWidget->eState == STATE_NONE) {
        Tcl_DoWhenIdle(redrawWhenIdle, pWidget);
    }
    if (state > pWidget->eState) pWidget->eState = state;
}

// Cancels a pending redraw, if there is one.
void VlxSceneRedrawCancel(VlxWidget *pWidget) {
    if (pWidget->eState != STATE_NONE) {
        Tcl_CancelIdleCall(redrawWhenIdle, pWidget);
        pWidget->eState = STATE_NONE;
    }
}

// ---------------------------------------------------------------------------
// The pick pass.

// Fills *pOut with the identifiers of the items hit in the pick rectangle
// aRect (x1, y1, x2, y2 in device coordinates), in the order of the file
// header, without depths; the caller releases it with VlxHitsFree. A
// rectangle without area or with a coordinate that is no number, and a
// window that is not mapped or has no GL context, hit nothing.
void VlxScenePick(VlxWidget *pWidget, const float aRect[4], VlxHits *pOut) {
    VlxSceneHitTest(pWidget, aRect, 0.0, 0, pOut);
}

// VlxScenePick with the pick volume's planes widened by slack (narrowed for
// a negative one), and with the depths when withDepth is set: the test
// library's comparison with OpenGL's selection.
void VlxSceneHitTest(VlxWidget *pWidget, const float aRect[4], double slack,
                     int withDepth, VlxHits *pOut) {
    pOut->nId = 0;
    pOut->aId = nullptr;
    pOut->aDepth = nullptr;
    VlxDrawContent content;
    VlxSceneContent(pWidget, &content);
    if (!rectUsable(aRect) || !Tk_IsMapped(pWidget->tkwin)
        || pWidget->glContext == nullptr) {
        return;
    }
    VlxPickIndex *pIndex = pickIndex(pWidget, &content);

    // The 3-D volume, empty when the camera admits no projection (a frame
    // then draws no 3-D item); the overlays' volume in window pixels.
    VlxTransform clip;
    VlxPickVolume vol3d, vol2d;
    bool has3d = VlxTransformProjection(pWidget, &clip) == TCL_OK;
    if (has3d) VlxTransformNarrow(aRect, &clip);
    VlxPickVolumeSetup(has3d ? &clip : nullptr, slack, &vol3d);
    VlxTransformOverview(pWidget, &clip);
    VlxTransformNarrow(aRect, &clip);
    VlxPickVolumeSetup(&clip, slack, &vol2d);

    int nOverlay = 0;
    for (const VlxOverlay *p = pWidget->pOverlay; p; p = p->pNext) nOverlay++;
    int *aFound = nullptr;
    int nCand = has3d ? VlxPickIndexQuery(pIndex, &vol3d, ~0u, &aFound) : 0;
    VlxScoped<int> aOrdinal(aFound);
    size_t nMax = (size_t)nCand + nOverlay;
    if (nMax == 0) return;
    pOut->aId = (int *)VlxAlloc(sizeof(int) * nMax);
    if (withDepth) {
        pOut->aDepth = (double *)VlxAlloc(2 * sizeof(double) * nMax);
    }
    int n = 0;
    auto test = [&](VlxItem *pItem, const VlxPickVolume *pVol) {
        double aDepth[2] = {INFINITY, -INFINITY};
        if (pItem->pType->xHit == nullptr
            || !pItem->pType->xHit(pItem, pVol, withDepth ? aDepth : nullptr)) {
            return;
        }
        pOut->aId[n] = pItem->id;
        if (withDepth) {
            pOut->aDepth[2 * n] = aDepth[0];
            pOut->aDepth[2 * n + 1] = aDepth[1];
        }
        n++;
    };
    for (int i = 0; i < nCand; i++) {
        test(VlxPickIndexItem(pIndex, aOrdinal[i]), &vol3d);
    }
    for (const VlxOverlay *p = pWidget->pOverlay; p; p = p->pNext) {
        if (p->pItem->pType->xDraw && !p->pItem->hidden) test(p->pItem, &vol2d);
    }
    pOut->nId = n;
}

// The candidates of a pick (vlxpick.cpp): sets *papItem to a new block
// (or null) of the visible 3-D items whose boxes may reach into the volume
// pNear -- or, for the kinds in wideMask (bit 1 << eKind), into pWide --
// in draw-list order, followed by the visible overlays in the order of the
// overlay list, and returns their number. The caller frees the block and
// tests each candidate exactly. A window that is not mapped or has no GL
// context has none, as it has no hits.
size_t VlxScenePickCandidates(VlxWidget *pWidget, const VlxPickVolume *pNear,
                              const VlxPickVolume *pWide, unsigned wideMask,
                              VlxItem ***papItem) {
    *papItem = nullptr;
    VlxDrawContent content;
    VlxSceneContent(pWidget, &content);
    if (!Tk_IsMapped(pWidget->tkwin) || pWidget->glContext == nullptr) return 0;
    VlxPickIndex *pIndex = pickIndex(pWidget, &content);
    int *aNear = nullptr, *aWide = nullptr;
    int nNear = VlxPickIndexQuery(pIndex, pNear, ~wideMask, &aNear);
    int nWide = VlxPickIndexQuery(pIndex, pWide, wideMask, &aWide);
    VlxScoped<int> holdNear(aNear), holdWide(aWide);
    size_t nOverlay = 0;
    for (const VlxOverlay *p = pWidget->pOverlay; p; p = p->pNext) nOverlay++;
    size_t nMax = (size_t)nNear + nWide + nOverlay;
    if (nMax == 0) return 0;
    VlxItem **apItem = (VlxItem **)VlxAlloc(nMax * sizeof(VlxItem *));
    // Both runs ascend and hold different kinds: merge them.
    size_t n = 0;
    for (int i = 0, j = 0; i < nNear || j < nWide;) {
        int k = j >= nWide || (i < nNear && aNear[i] < aWide[j]) ? aNear[i++]
                                                               : aWide[j++];
        apItem[n++] = VlxPickIndexItem(pIndex, k);
    }
    for (const VlxOverlay *p = pWidget->pOverlay; p; p = p->pNext) {
        if (p->pItem->pType->xDraw && !p->pItem->hidden) apItem[n++] = p->pItem;
    }
    *papItem = apItem;
    return n;
}

// Releases the identifiers of a pick; the record is empty afterwards.
void VlxHitsFree(VlxHits *pHits) {
    VlxFree(pHits->aId);
    VlxFree(pHits->aDepth);
    pHits->aId = nullptr;
    pHits->aDepth = nullptr;
    pHits->nId = 0;
}

// ---------------------------------------------------------------------------
// The consistency check.

// Asserts the invariants in the file header, in time proportional to the
// items and tags. Changes nothing; a broken invariant ends the process with
// the failed assertion. The tests run it after every test file, in their
// long loops and after every fuzz input.
void VlxSceneCheck(VlxWidget *pWidget) {
    int nOverlayItem = 0, nLightItem = 0, nItem = 0;
    size_t nTagNode = 0;
    size_t iDraw = 0;
    VLX_ASSERT(pWidget->apBucket != nullptr);
    VLX_ASSERT(pWidget->nItem < pWidget->nRebuild);
    VlxSceneIter iter;
    for (const VlxItem *pItem = VlxSceneFirst(pWidget, &iter); pItem;
         pItem = VlxSceneNext(&iter)) {
        // 1. Each item is found in its bucket's chain, so no other item
        // has its identifier (a search ends at the first).
        nItem++;
        VLX_ASSERT(nItem <= pWidget->nItem);
        VLX_ASSERT(pItem->pWidget == pWidget && pItem->pType);
        VLX_ASSERT(pItem->id >= 0 && pItem->id < pWidget->nextId);
        VLX_ASSERT(iter.iBucket - 1 == (int)bucketOf(pWidget, pItem->id));
        VLX_ASSERT(VlxSceneFind(pWidget, pItem->id) == pItem);
        // 2, 3: members of the lists, counted; the lists are walked below.
        if (pItem->pType->xOverlay) {
            const VlxOverlay *pNode = pItem->pType->xOverlay((VlxItem *)pItem);
            VLX_ASSERT(pNode && pNode->pItem == pItem);
            nOverlayItem++;
        }
        if (isLight(pItem)) {
            lightSlot(pWidget, pItem);
            nLightItem++;
        }
        // 4.
        if (pWidget->drawListValid && !pItem->hidden
            && VlxItemIsDrawn3d(pItem)) {
            VLX_ASSERT(iDraw < pWidget->nDraw
                       && pWidget->apDraw[iDraw] == pItem);
            iDraw++;
        }
        // 5: this side of the grid.
        nTagNode += VlxTagCheckItem(pItem);
    }
    VLX_ASSERT(nItem == pWidget->nItem);
    VLX_ASSERT(!pWidget->drawListValid || iDraw == pWidget->nDraw);

    // 2. Every node of the list belongs to an overlay item of the table
    // (which holds its item's node, as asserted above), and there are as
    // many nodes as such items.
    int nNode = 0;
    for (const VlxOverlay *p = pWidget->pOverlay; p; p = p->pNext) {
        VLX_ASSERT(nNode < nOverlayItem);
        overlayCheck(pWidget, p);
        VLX_ASSERT(p->pItem->pType->xOverlay(p->pItem) == p);
        VLX_ASSERT(VlxSceneFind(pWidget, p->pItem->id) == p->pItem);
        nNode++;
    }
    VLX_ASSERT(nNode == nOverlayItem);

    // 3. Every light item has a slot (above); the slots hold no more.
    VLX_ASSERT(pWidget->nLight == nLightItem);
    for (int i = 0; i < VLX_MAX_LIGHT; i++) {
        VLX_ASSERT((i < pWidget->nLight) == (pWidget->aLight[i] != nullptr));
    }

    // 5. The tag table reaches as many nodes as the items hold, and keeps
    // the grid's invariants.
    VLX_ASSERT(VlxTagCheck(pWidget) == nTagNode);

    // 6.
    if (pWidget->ePickIndex == PICKINDEX_VALID && pWidget->pPickIndex) {
        VLX_ASSERT(pWidget->drawListValid);
        VLX_ASSERT(VlxPickIndexFits(pWidget->pPickIndex, pWidget->apDraw,
                                    pWidget->nDraw));
        for (size_t i = 0; i < pWidget->nDraw; i++) {
            VLX_ASSERT(!(pWidget->apDraw[i]->flags & ITEMFLAG_BOX_STALE));
        }
    }
}

}  // extern "C"
