// vlxpick.cpp -- the exact hit of a window point on the items: "pick".
//
// A pick answers which item is drawn nearest the eye at one window point,
// and where on it. It takes its candidates from the scene's pick index: the
// 3-D items whose boxes reach the frustum of the pick square -- for lines
// and points, which are hit within their width, of the square widened by
// the ray's margin (PICK_MARGIN in vlxray.cpp) -- and every visible
// overlay; and then asks
// each candidate's kind (VlxItemType.xPick) for its exact hit on the CPU:
// the face the ray through the point crosses first, or the segment or point
// of a line or point item that meets the pick square within the item's
// width, or whether an overlay covers the square. The kinds compute with
// the ray geometry of vlxray.cpp, on the VlxPickRay that VlxPick has it
// fill once per call.
//
// Order of the candidates: every overlay is above the 3-D scene; of two
// overlays the higher -layer (as the overlay pass sorts it, in single
// precision) is above, and of equal layers the one nearer the head of the
// overlay list, which the pass draws last. Among 3-D hits the smallest
// window depth wins; of equal depths the item drawn first, which the depth
// test keeps, and that is the order in which the scene gives them.
//
// Owns: the keys of its results in the widget record (apPickKey), made on
// the first hit and released with the widget (VlxPickDestroy); nothing
// else beyond one call. Calls: the ray geometry (the ray's set-up
// and its frustum), the scene (the candidates, the order of the overlay
// list), the kinds' xPick through the item record, and the resource layer.

#include "vlxInt.h"

#include <algorithm>
#include <math.h>
#include <string.h>

namespace {

// The kinds whose xPick reaches beyond the pick square (lines and points,
// by their width, VlxPickReach): their candidates come from the pick
// square widened by the ray's margin, the others' from the square itself.
const unsigned WIDE_KINDS = (1u << KIND_LINE) | (1u << KIND_POINT);

// Gathers the candidates of a pick: the visible 3-D items whose boxes may
// reach the frustum of the pick square (widened by PICK_GUARD against
// rounding), or for lines and points of the square widened by the ray's
// margin, in draw order, and then the visible overlays; none on a window
// without area. Sets *papItem to a block (or null) the caller frees;
// returns the number of candidates.
size_t pickCandidates(VlxWidget *pWidget, const VlxPickRay *pRay,
                      VlxItem ***papItem) {
    *papItem = nullptr;
    if (pRay->width <= 0 || pRay->height <= 0) return 0;
    VlxPickVolume wide;
    VlxPickRayVolume(pRay, pRay->margin + PICK_GUARD, &wide);
    return VlxScenePickCandidates(pWidget, &pRay->square, &wide, WIDE_KINDS,
                                  papItem);
}

// Of the n overlays of apTop (n > 1), all hit at the same layer, returns
// the one nearest the head of the widget's overlay list (newest first),
// which the overlay pass draws last among equal layers: one walk of the
// list, however many overlays tie. Sorts apTop.
VlxItem *overlayOnTop(VlxWidget *pWidget, VlxItem **apTop, size_t n) {
    std::sort(apTop, apTop + n);
    for (const VlxOverlay *p = VlxSceneOverlays(pWidget); p; p = p->pNext) {
        if (std::binary_search(apTop, apTop + n, p->pItem)) return p->pItem;
    }
    VLX_ASSERT(!"a hit overlay is not in the overlay list");
    return apTop[0];
}

// The best hit so far of one pick.
struct PickBest {
    VlxItem *pItem;                 // null: none yet
    VlxPickHit hit;
};

// The keys of the result, in the order of apPickKey.
const char *const PICK_KEYS[4] = {"item", "face", "point", "depth"};

// Sets the interpreter result to the dictionary of the hit: item and face,
// and for a 3-D item point and depth. The keys are the widget's, made on
// the first call: a pick makes only the objects of its values.
void pickResult(VlxWidget *pWidget, const PickBest &best, bool isOverlay) {
    Tcl_Obj **apKey = pWidget->apPickKey;
    if (apKey[0] == nullptr) {
        for (int i = 0; i < 4; i++) {
            apKey[i] = VlxIncrRefCount(Tcl_NewStringObj(PICK_KEYS[i], -1));
        }
    }
    Tcl_Obj *apElem[8];
    int n = 0;
    apElem[n++] = apKey[0];
    apElem[n++] = Tcl_NewIntObj(best.pItem->id);
    apElem[n++] = apKey[1];
    apElem[n++] = Tcl_NewIntObj(isOverlay ? -1 : best.hit.iFace);
    if (!isOverlay) {
        Tcl_Obj *apPoint[3];
        for (int i = 0; i < 3; i++) {
            apPoint[i] = Tcl_NewDoubleObj(best.hit.aPoint[i]);
        }
        apElem[n++] = apKey[2];
        apElem[n++] = Tcl_NewListObj(3, apPoint);
        apElem[n++] = apKey[3];
        apElem[n++] = Tcl_NewDoubleObj(best.hit.depth);
    }
    Tcl_SetObjResult(pWidget->interp, Tcl_NewListObj(n, apElem));
}

// The best hit at window point (x, y) with the pick square of closeenough
// (read as -closeenough is): fills *pBest (item null when nothing is hit,
// also on a window without area, and for a point or a square that is not
// finite) and *pIsOverlay. Returns TCL_OK; nothing is changed.
int pickBest(VlxWidget *pWidget, double x, double y, double closeenough,
             PickBest *pBest, bool *pIsOverlay) {
    pBest->pItem = nullptr;
    *pIsOverlay = false;
    double half = closeenough >= 1.0 ? trunc(closeenough) : 0.0;
    if (half < 0.5) half = 0.5;
    if (!isfinite(x) || !isfinite(y) || !isfinite(half)) return TCL_OK;

    VlxPickRay ray;
    VlxPickRaySetup(pWidget, x, y, half, &ray);
    VlxItem **apFound;
    size_t nCand = pickCandidates(pWidget, &ray, &apFound);
    VlxScoped<VlxItem *> apItem(apFound);

    // The overlays hit at the highest layer so far, kept at the front of
    // the candidate array (whose entries before i have been read), and the
    // best 3-D hit.
    size_t nTop = 0;
    float topLayer = 0.0f;
    VlxItem **apTop = apItem.get();
    PickBest best3d = {nullptr, {}};
    for (size_t i = 0; i < nCand; i++) {
        VlxItem *pItem = apItem[i];
        if (pItem->hidden || pItem->pType->xPick == nullptr) continue;
        VlxPickHit hit;
        memset(&hit, 0, sizeof(hit));
        if (!pItem->pType->xPick(pItem, &ray, &hit)) continue;
        if (pItem->pType->xOverlay != nullptr) {
            if (nTop == 0 || hit.layer > topLayer) {
                nTop = 0;
                topLayer = hit.layer;
            }
            if (hit.layer == topLayer) apTop[nTop++] = pItem;
        } else if (best3d.pItem == nullptr || hit.depth < best3d.hit.depth) {
            // Of equal depths the first given, drawn first, stays.
            best3d.pItem = pItem;
            best3d.hit = hit;
        }
    }
    if (nTop > 0) {
        pBest->pItem = nTop == 1 ? apTop[0] : overlayOnTop(pWidget, apTop, nTop);
        *pIsOverlay = true;
    } else {
        *pBest = best3d;
    }
    return TCL_OK;
}

}  // namespace

extern "C" {

// The pick subcommand's work: sets the interpreter result to the dictionary
// of the item drawn nearest the eye at window point (x, y) with the pick
// square of closeenough (read as -closeenough is), or to an empty result
// when nothing is hit (also on a window without area, and for a point or a
// square that is not finite). Returns TCL_OK; nothing is changed.
int VlxPick(VlxWidget *pWidget, double x, double y, double closeenough) {
    Tcl_Interp *interp = pWidget->interp;
    Tcl_ResetResult(interp);
    PickBest best;
    bool isOverlay;
    int rc = pickBest(pWidget, x, y, closeenough, &best, &isOverlay);
    if (rc == TCL_OK && best.pItem) pickResult(pWidget, best, isOverlay);
    return rc;
}

// Releases what the picks of the widget keep (the keys of their results),
// when the widget is destroyed.
void VlxPickDestroy(VlxWidget *pWidget) {
    for (Tcl_Obj *&pKey : pWidget->apPickKey) {
        if (pKey != nullptr) VlxDecrRefCount(pKey);
        pKey = nullptr;
    }
}

// The item that VlxPick would name at window point (x, y), or null. Leaves
// the interpreter result as it was (a failed candidate search counts as
// no hit).
VlxItem *VlxPickItem(VlxWidget *pWidget, double x, double y,
                     double closeenough) {
    Tcl_InterpState state = Tcl_SaveInterpState(pWidget->interp, TCL_OK);
    PickBest best;
    bool isOverlay;
    if (pickBest(pWidget, x, y, closeenough, &best, &isOverlay) != TCL_OK) {
        best.pItem = nullptr;
    }
    Tcl_RestoreInterpState(pWidget->interp, state);
    return best.pItem;
}

}  // extern "C"
