// vlxcommand.cpp -- the widget command and the command ::vorlix::transform.
//
// Every call of a widget command comes through VlxWidgetCommand, which looks
// the subcommand word up in one name table and calls the handler at the same
// index of a parallel table. All item subcommands but create name their items
// with a search expression: the handler fills a small context record on its
// stack and lets VlxSearch call a subcommand-specific callback once for every
// selected item. The geometric subcommands (bbox, boundingsphere, projection,
// segment, transform) compute with the camera projection, which each of them
// makes afresh on its stack from the current camera and window size, and map
// world points to window pixels with VlxWorldToWindow. ::vorlix::transform
// applies a compiled transform to plain coordinate lists without any widget.
//
// Items enter, are replaced and leave through the scene's calls, which keep
// everything the scene holds in step and ask for the redraw; a change of
// item options or coordinates is told to the scene (VlxSceneTouch,
// VlxSceneChanged) for the same reason.
//
// Owns: nothing beyond one call of a command.
//
// Calls: the scene, the search, the pick, the snapshot and the export, the
// item framework, the coordinate reader and writer, the tag store, the
// camera, the transform language and the matrix module, the widget's
// options (vlxconfig.cpp: configure and cget) and the resource layer. The package entry
// (vlxmain.cpp) registers these commands; nothing else calls them.

#include "vlxInt.h"

#include <algorithm>
#include <functional>
#include <math.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

typedef int SubCommandProc(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                           Tcl_Obj *const objv[]);

int usageError(Tcl_Interp *interp, Tcl_Obj *const objv[]);

// ---------------------------------------------------------------------------
// Small helpers shared by the handlers.

// True when the widget's window has an area, so that a camera projection can
// be made and device coordinates mapped to pixels and back.
bool windowHasArea(VlxWidget *pWidget) {
    return Tk_Width(pWidget->tkwin) > 0 && Tk_Height(pWidget->tkwin) > 0;
}

// Fills *pOut with the camera projection of the widget and returns pOut, or
// returns null when the window has no area or the camera is degenerate (no
// projection is defined then).
const VlxTransform *projectionOrNull(VlxWidget *pWidget, VlxTransform *pOut) {
    if (!windowHasArea(pWidget)) return nullptr;
    return VlxTransformProjection(pWidget, pOut) == TCL_OK ? pOut : nullptr;
}

// Converts a pixel coordinate to an integer by truncation toward zero,
// clamping values beyond the int range (a vertex close to the camera plane
// projects very far out). Returns false for a value that is not a number.
bool pixelToInt(double r, int *pOut) {
    if (r != r) return false;
    if (r >= (double)INT_MAX) {
        *pOut = INT_MAX;
    } else if (r <= (double)INT_MIN) {
        *pOut = INT_MIN;
    } else {
        *pOut = (int)r;
    }
    return true;
}

// Makes room for one more entry of nEach bytes in the array *pa of *pnAlloc
// entries, the first n of them used: a full array grows to 2 n + nExtra
// entries, or to as many as one block holds. Returns TCL_OK, or TCL_ERROR
// with "Too many items" in interp and the array unchanged when it already
// has as many entries as one block holds (a search over hundreds of
// millions of items).
int growArray(Tcl_Interp *interp, void **pa, size_t *pnAlloc, size_t n,
              size_t nEach, size_t nExtra) {
    if (n < *pnAlloc) return TCL_OK;
    size_t nMax = VLX_BLOCK_MAX / nEach;
    if (n >= nMax) {
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "Too many items", (char *)nullptr);
        return TCL_ERROR;
    }
    size_t nNew = 2 * n + nExtra;
    if (nNew > nMax) nNew = nMax;
    *pa = VlxRealloc(*pa, nNew * nEach);
    *pnAlloc = nNew;
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// create TYPE COORD-LIST ?OPTION VALUE...?

// Makes a new item from the words after the subcommand and puts it into the
// scene, which gives it the next identifier. Result: the identifier. On
// failure nothing is added and no identifier is used up. An empty list as
// the only coordinate word, for which the item layer leaves no message,
// fails with "Invalid coordinates list: " and the word, as an empty list
// beside others does.
int widgetCommandCreate(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                        Tcl_Obj *const objv[]) {
    VlxItem *pItem = VlxItemCreate(pWidget, objc - 2, objv + 2, nullptr);
    if (pItem == nullptr) {
        if (Tcl_GetCharLength(Tcl_GetObjResult(interp)) == 0) {
            Tcl_AppendResult(interp, "Invalid coordinates list: ",
                             Tcl_GetString(objv[3]), (char *)nullptr);
        }
        return TCL_ERROR;
    }

    if (VlxSceneInsert(pWidget, pItem) != TCL_OK) return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewIntObj(pItem->id));
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// coords SEARCH ?COORD-LIST ...?

// Stores the first item delivered in the VlxItem* slot at clientData.
int coordsSearchCb(ClientData clientData, VlxItem *pItem) {
    *(VlxItem **)clientData = pItem;
    return TCL_OK;
}

// Reports, and with coordinate lists replaces, the coordinates of the first
// selected item. The replacement is a new item made with the old one as its
// template (same kind, options, tags, identifier and overlay place); when it
// cannot be made, "bad coordinate list" is appended to the message and the
// old item stays as it was. Nothing selected: empty result, TCL_OK.
int widgetCommandCoords(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                        Tcl_Obj *const objv[]) {
    VlxItem *pItem = nullptr;
    if (VlxSearch(pWidget, objv[2], SEARCH_FIRST, coordsSearchCb, &pItem) !=
        TCL_OK) {
        return TCL_ERROR;
    }
    if (pItem == nullptr) return TCL_OK;

    if (objc > 3) {
        VlxItem *pNew = VlxItemCreate(pWidget, objc - 3, objv + 3, pItem);
        if (pNew == nullptr) {
            Tcl_AppendResult(interp, "bad coordinate list", (char *)nullptr);
            return TCL_ERROR;
        }
        VlxSceneReplace(pItem, pNew);
        pItem = pNew;
    }

    Tcl_Obj *pList = Tcl_NewListObj(0, nullptr);
    Tcl_SetObjResult(interp, pList);
    VlxItemCoords(pItem, pList);
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// delete SEARCH

// Takes one item out of the scene, which deletes it.
int deleteSearchCb(ClientData, VlxItem *pItem) {
    VlxSceneRemove(pItem);
    return TCL_OK;
}

// Deletes every selected item. Deletions done before a search error stay.
int widgetCommandDelete(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                        Tcl_Obj *const objv[]) {
    VLX_ASSERT(objc == 3);
    int rc = VlxSearch(pWidget, objv[2], SEARCH_COLLECT, deleteSearchCb, nullptr);
    if (rc == TCL_OK) Tcl_ResetResult(interp);
    return rc;
}

// ---------------------------------------------------------------------------
// addtag SEARCH TAG ?TAG ...?, dtag SEARCH TAG ?TAG ...?

struct TagContext {
    VlxWidget *pWidget;
    int nTag;                       // at least 1
    Tcl_Obj *const *apTag;
};

// Adds the context's tags to the item in the order given; stops at the first
// name the tag store refuses and returns its status (tags added before stay).
int addtagSearchCb(ClientData clientData, VlxItem *pItem) {
    TagContext *p = (TagContext *)clientData;
    for (int i = 0; i < p->nTag; i++) {
        int rc = VlxAddTagToItem(p->pWidget, p->apTag[i], pItem);
        if (rc != TCL_OK) return rc;
    }
    return TCL_OK;
}

// Removes the context's tags from the item; a tag it does not carry is no
// error.
int dtagSearchCb(ClientData clientData, VlxItem *pItem) {
    TagContext *p = (TagContext *)clientData;
    for (int i = 0; i < p->nTag; i++) {
        VlxRemoveTagFromItem(p->pWidget, p->apTag[i], pItem);
    }
    return TCL_OK;
}

// The common body of addtag and dtag: usage check, then one collected search
// with the given callback. Result: empty. No redraw is requested, since tags
// do not show in the picture.
int tagCommand(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
               Tcl_Obj *const objv[], VlxSearchCallback *xCallback) {
    VLX_ASSERT(objc >= 4);
    Tcl_ResetResult(interp);
    TagContext sContext = {pWidget, objc - 3, objv + 3};
    return VlxSearch(pWidget, objv[2], SEARCH_COLLECT, xCallback, &sContext);
}

// addtag SEARCH TAG ?TAG ...?: adds the tags to every selected item.
int widgetCommandAddtag(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                        Tcl_Obj *const objv[]) {
    return tagCommand(pWidget, interp, objc, objv, addtagSearchCb);
}

// dtag SEARCH TAG ?TAG ...?: removes the tags from every selected item.
int widgetCommandDtag(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                      Tcl_Obj *const objv[]) {
    return tagCommand(pWidget, interp, objc, objv, dtagSearchCb);
}

// ---------------------------------------------------------------------------
// find ?-sortbydepth? SEARCH

// Appends the item's identifier to the list at clientData.
int findSearchCb(ClientData clientData, VlxItem *pItem) {
    Tcl_ListObjAppendElement(nullptr, (Tcl_Obj *)clientData,
                             Tcl_NewIntObj(pItem->id));
    return TCL_OK;
}

struct DepthEntry {
    float depth;
    int id;
};

struct SortContext {
    Tcl_Interp *interp;
    const VlxTransform *pProjection;    // null: every depth is -2
    size_t nAlloc;
    size_t nEntry;
    DepthEntry *aEntry;
};

// Appends (depth, identifier) of the item to the context's array. Without a
// projection, or when the depth is not a number (a degenerate camera), the
// item gets the depth -2 of the items that have none.
int findSortSearchCb(ClientData clientData, VlxItem *pItem) {
    SortContext *p = (SortContext *)clientData;
    if (growArray(p->interp, (void **)&p->aEntry, &p->nAlloc, p->nEntry,
                  sizeof(DepthEntry), 10) != TCL_OK) {
        return TCL_ERROR;
    }
    float depth = -2.0f;
    if (p->pProjection != nullptr) {
        depth = VlxItemDepth(p->pProjection, pItem);
        if (depth != depth) depth = -2.0f;
    }
    p->aEntry[p->nEntry].depth = depth;
    p->aEntry[p->nEntry].id = pItem->id;
    p->nEntry++;
    return TCL_OK;
}

// qsort order of depth entries: ascending depth; equal depths in ascending
// identifier, so that the order of a result never depends on the sort.
int findSortSearchCompare(const void *a, const void *b) {
    const DepthEntry *pA = (const DepthEntry *)a;
    const DepthEntry *pB = (const DepthEntry *)b;
    if (pA->depth < pB->depth) return -1;
    if (pA->depth > pB->depth) return 1;
    return (pA->id > pB->id) - (pA->id < pB->id);
}

// Lists the identifiers of the selected items in search order, or with
// -sortbydepth in ascending order of each item's largest projected depth
// (items without a depth, -2, first). Any word before the search other than
// exactly -sortbydepth is an error.
int widgetCommandFind(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                      Tcl_Obj *const objv[]) {
    bool sortByDepth = false;
    for (int i = 2; i < objc - 1; i++) {
        const char *zWord = Tcl_GetString(objv[i]);
        if (strcmp(zWord, "-sortbydepth") != 0) {
            Tcl_ResetResult(interp);
            Tcl_AppendResult(interp, "Bad option ", "\"", zWord, "\"",
                             ": must be", " -sortbydepth", (char *)nullptr);
            return TCL_ERROR;
        }
        sortByDepth = true;
    }
    Tcl_Obj *pSearch = objv[objc - 1];
    Tcl_Obj *pList = VlxIncrRefCount(Tcl_NewListObj(0, nullptr));
    int rc;
    if (!sortByDepth) {
        rc = VlxSearch(pWidget, pSearch, 0, findSearchCb, pList);
    } else {
        VlxTransform projection;
        SortContext sContext = {interp, projectionOrNull(pWidget, &projection),
                                0, 0, nullptr};
        rc = VlxSearch(pWidget, pSearch, 0, findSortSearchCb, &sContext);
        if (rc == TCL_OK && sContext.nEntry > 0) {
            qsort(sContext.aEntry, sContext.nEntry, sizeof(DepthEntry),
                  findSortSearchCompare);
            for (size_t i = 0; i < sContext.nEntry; i++) {
                Tcl_ListObjAppendElement(nullptr, pList,
                                         Tcl_NewIntObj(sContext.aEntry[i].id));
            }
        }
        VlxFree(sContext.aEntry);
    }
    if (rc == TCL_OK) Tcl_SetObjResult(interp, pList);
    VlxDecrRefCount(pList);
    return rc;
}

// ---------------------------------------------------------------------------
// gettags SEARCH, type SEARCH, itemcget SEARCH -option

// Fills the (empty) list at clientData with the item's tags, oldest first.
int gettagsSearchCb(ClientData clientData, VlxItem *pItem) {
    return VlxGetTags(pItem, (Tcl_Obj *)clientData);
}

// Sets the string of the object at clientData to the item's kind name.
int typeSearchCb(ClientData clientData, VlxItem *pItem) {
    VlxItemGetType(pItem, (Tcl_Obj *)clientData);
    return TCL_OK;
}

// The common body of gettags and type: one SEARCH_FIRST search that fills a
// fresh object, which becomes the result (empty when nothing is selected).
int firstItemQuery(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                   Tcl_Obj *const objv[], VlxSearchCallback *xCallback) {
    VLX_ASSERT(objc == 3);
    Tcl_Obj *pObj = VlxIncrRefCount(Tcl_NewObj());
    int rc = VlxSearch(pWidget, objv[2], SEARCH_FIRST, xCallback, pObj);
    if (rc == TCL_OK) Tcl_SetObjResult(interp, pObj);
    VlxDecrRefCount(pObj);
    return rc;
}

// gettags SEARCH: the tags of the first selected item, oldest first.
int widgetCommandGettags(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                         Tcl_Obj *const objv[]) {
    return firstItemQuery(pWidget, interp, objc, objv, gettagsSearchCb);
}

// type SEARCH: the kind name of the first selected item.
int widgetCommandType(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                      Tcl_Obj *const objv[]) {
    return firstItemQuery(pWidget, interp, objc, objv, typeSearchCb);
}

struct CgetContext {
    VlxWidget *pWidget;
    Tcl_Obj *pOption;
};

// Sets the result to the named option's value of the item.
int itemcgetSearchCb(ClientData clientData, VlxItem *pItem) {
    CgetContext *p = (CgetContext *)clientData;
    return VlxItemCget(p->pWidget, pItem, p->pOption);
}

// The value of one option of the first selected item; empty when nothing is
// selected, Tk's message for an unknown option.
int widgetCommandItemcget(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                          Tcl_Obj *const objv[]) {
    VLX_ASSERT(objc == 4);
    Tcl_ResetResult(interp);
    CgetContext sContext = {pWidget, objv[3]};
    return VlxSearch(pWidget, objv[2], SEARCH_FIRST, itemcgetSearchCb, &sContext);
}

// ---------------------------------------------------------------------------
// itemconfigure SEARCH ?-option ?value? ...?

struct ConfigureContext {
    VlxWidget *pWidget;
    int objc;                       // words after SEARCH
    Tcl_Obj *const *objv;
    size_t nItem;                   // items configured so far
    size_t nAlloc;
    VlxItem **apItem;               // null until the first
};

// Describes all options (no option word) or one option of the item, or
// applies the option pairs to it. An item configured by this command already
// still has its configuration pending (its saved-options flag is set until
// the handler commits or rolls back), which is how an item that a viewport
// term delivers once per hit is recognised and configured only once. The
// scene is told of the item at once: a viewport term of the same search
// evaluated later must see the item's -hidden as it is now.
int itemconfigureSearchCb(ClientData clientData, VlxItem *pItem) {
    ConfigureContext *p = (ConfigureContext *)clientData;
    if (p->objc == 0) return VlxItemConfigureInfo(p->pWidget, pItem, nullptr);
    if (p->objc == 1) return VlxItemConfigureInfo(p->pWidget, pItem, p->objv[0]);

    if (pItem->flags & ITEMFLAG_SAVEDOPTIONS_VALID) return TCL_OK;
    if (growArray(p->pWidget->interp, (void **)&p->apItem, &p->nAlloc,
                  p->nItem, sizeof(VlxItem *), 64) != TCL_OK) {
        return TCL_ERROR;
    }
    int rc = VlxItemConfigure(p->pWidget, pItem, p->objc, p->objv);
    VLX_ASSERT(pItem->flags & ITEMFLAG_SAVEDOPTIONS_VALID);
    VlxSceneTouch(pItem);
    p->apItem[p->nItem++] = pItem;
    return rc;
}

// Queries or sets item options. Setting is all or nothing: every selected
// item takes the new values, or, when any of them refuses, every item keeps
// its old values and the failing item's message is returned.
int widgetCommandItemconfigure(VlxWidget *pWidget, Tcl_Interp *interp,
                               int objc, Tcl_Obj *const objv[]) {
    Tcl_ResetResult(interp);
    ConfigureContext sContext = {pWidget, objc - 3, objv + 3, 0, 0, nullptr};
    int flags = sContext.objc >= 2 ? SEARCH_COLLECT : SEARCH_FIRST;
    int rc = VlxSearch(pWidget, objv[2], flags, itemconfigureSearchCb, &sContext);
    for (size_t i = 0; i < sContext.nItem; i++) {
        if (rc == TCL_OK) {
            VlxItemConfigureCommit(sContext.apItem[i]);
        } else {
            VlxItemConfigureRollback(sContext.apItem[i]);
        }
    }
    VlxFree(sContext.apItem);
    VlxSceneChanged(pWidget);
    return rc;
}

// ---------------------------------------------------------------------------
// statistics SEARCH

// Adds the item's vertex and face counts to the Tcl_WideInt[2] at
// clientData.
int statisticsSearchCb(ClientData clientData, VlxItem *pItem) {
    VlxItemStatistics(pItem, (Tcl_WideInt *)clientData);
    return TCL_OK;
}

// Result: "nVertex" n "nFace" n summed over the selected items (in 64 bits:
// the counts of many large items pass the int range).
int widgetCommandStatistics(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                            Tcl_Obj *const objv[]) {
    VLX_ASSERT(objc == 3);
    Tcl_WideInt aCount[2] = {0, 0};
    if (VlxSearch(pWidget, objv[2], 0, statisticsSearchCb, aCount) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_Obj *apElem[4] = {
        Tcl_NewStringObj("nVertex", -1), Tcl_NewWideIntObj(aCount[0]),
        Tcl_NewStringObj("nFace", -1), Tcl_NewWideIntObj(aCount[1])};
    Tcl_SetObjResult(interp, Tcl_NewListObj(4, apElem));
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// bbox SEARCH

struct BboxContext {
    const VlxTransform *pProjection;    // null: no vertex is seen
    int width;
    int height;
    bool found;
    int xMin, yMin, xMax, yMax;
};

// Widens the context's window rectangle by every projected vertex of a 3-D
// item that is drawn. Vertices that project to no number are passed over.
int bboxSearchCb(ClientData clientData, VlxItem *pItem) {
    BboxContext *p = (BboxContext *)clientData;
    if (p->pProjection == nullptr || !VlxItemIsDrawn3d(pItem)) return TCL_OK;
    for (int i = 0; i < pItem->nVertex; i++) {
        const VlxVertex &v = pItem->aVertex[i];
        double px, py;
        VlxWorldToWindow(p->pProjection, p->width, p->height, v.x, v.y, v.z,
                         &px, &py);
        int x, y;
        if (!pixelToInt(px, &x) || !pixelToInt(py, &y)) continue;
        if (!p->found) {
            p->found = true;
            p->xMin = p->xMax = x;
            p->yMin = p->yMax = y;
        } else {
            if (x < p->xMin) p->xMin = x;
            if (x > p->xMax) p->xMax = x;
            if (y < p->yMin) p->yMin = y;
            if (y > p->yMax) p->yMax = y;
        }
    }
    return TCL_OK;
}

// Result: x1 y1 x2 y2, the window rectangle of the selected 3-D items'
// vertices; empty when no vertex is seen, which is also the answer on a
// window without area. A search error is returned as is.
int widgetCommandBbox(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                      Tcl_Obj *const objv[]) {
    VLX_ASSERT(objc == 3);
    VlxTransform projection;
    BboxContext sContext = {projectionOrNull(pWidget, &projection),
                            Tk_Width(pWidget->tkwin), Tk_Height(pWidget->tkwin),
                            false, 0, 0, 0, 0};
    int rc = VlxSearch(pWidget, objv[2], 0, bboxSearchCb, &sContext);
    if (rc != TCL_OK) return rc;
    Tcl_ResetResult(interp);
    if (sContext.found) {
        Tcl_Obj *apElem[4] = {
            Tcl_NewIntObj(sContext.xMin), Tcl_NewIntObj(sContext.yMin),
            Tcl_NewIntObj(sContext.xMax), Tcl_NewIntObj(sContext.yMax)};
        Tcl_SetObjResult(interp, Tcl_NewListObj(4, apElem));
    }
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// boundingsphere SEARCH

// Result: radius and centre x y z of the sphere around the selected 3-D
// items' vertices, or empty when there are none. Words after SEARCH are
// ignored.
int widgetCommandBoundingsphere(VlxWidget *pWidget, Tcl_Interp *interp,
                                int objc, Tcl_Obj *const objv[]) {
    VLX_ASSERT(objc >= 3);
    int found = 0;
    double radius = 0.0, x = 0.0, y = 0.0, z = 0.0;
    if (VlxBoundingSphere(pWidget, objv[2], &found, &radius, &x, &y, &z) !=
        TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    if (found) {
        Tcl_Obj *apElem[4] = {Tcl_NewDoubleObj(radius), Tcl_NewDoubleObj(x),
                              Tcl_NewDoubleObj(y), Tcl_NewDoubleObj(z)};
        Tcl_SetObjResult(interp, Tcl_NewListObj(4, apElem));
    }
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// projection ?X Y ?Z??

// Solves the 4x4 system a[r][0..3] h = a[r][4] in place by Gaussian
// elimination with partial pivoting (the first of equal pivots wins) and
// back substitution. Returns false when a pivot is exactly zero.
bool solveLinear4(double a[4][5], double h[4]) {
    for (int k = 0; k < 4; k++) {
        int iPivot = k;
        for (int r = k + 1; r < 4; r++) {
            if (fabs(a[r][k]) > fabs(a[iPivot][k])) iPivot = r;
        }
        if (iPivot != k) {
            for (int c = k; c < 5; c++) {
                double t = a[k][c];
                a[k][c] = a[iPivot][c];
                a[iPivot][c] = t;
            }
        }
        double pivot = a[k][k];
        if (pivot == 0.0) return false;
        for (int c = k; c < 5; c++) a[k][c] /= pivot;
        for (int r = k + 1; r < 4; r++) {
            double f = a[r][k];
            for (int c = k; c < 5; c++) a[r][c] -= f * a[k][c];
        }
    }
    for (int r = 3; r >= 0; r--) {
        double s = a[r][4];
        for (int c = 3; c > r; c--) s -= a[r][c] * h[c];
        h[r] = s;
    }
    return true;
}

// Two words: the sixteen values of the camera projection, row by row. Five
// words: the window point (column, row) where world point X Y Z appears.
// Four words: the world point that lands on window point X Y at device depth
// 0. A window without area has no projection: "zero size drapen" for every
// form. A degenerate camera has none either: "no solution" for the four-word
// form, like a singular system or one whose solution is not a finite point,
// and "camera admits no projection" for the others.
int widgetCommandProjection(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                            Tcl_Obj *const objv[]) {
    if (objc == 3) return usageError(interp, objv);
    double aArg[3] = {0.0, 0.0, 0.0};
    for (int i = 2; i < objc; i++) {
        if (Tcl_GetDoubleFromObj(interp, objv[i], &aArg[i - 2]) != TCL_OK) {
            return TCL_ERROR;
        }
    }
    int width = Tk_Width(pWidget->tkwin);
    int height = Tk_Height(pWidget->tkwin);
    if (!windowHasArea(pWidget)) {
        Tcl_AppendResult(interp, "zero size drapen", (char *)nullptr);
        return TCL_ERROR;
    }
    VlxTransform projection;
    if (VlxTransformProjection(pWidget, &projection) != TCL_OK) {
        // The camera itself is degenerate (its location on its center, or
        // its up direction along the line of sight).
        Tcl_AppendResult(interp, objc == 4 ? "no solution"
                                           : "camera admits no projection",
                         (char *)nullptr);
        return TCL_ERROR;
    }
    double m[16];
    for (int i = 0; i < 16; i++) m[i] = projection.m[i];

    if (objc == 2) {
        Tcl_Obj *apElem[16];
        for (int i = 0; i < 16; i++) apElem[i] = Tcl_NewDoubleObj(m[i]);
        Tcl_SetObjResult(interp, Tcl_NewListObj(16, apElem));
        return TCL_OK;
    }

    if (objc == 5) {
        double px, py;
        VlxWorldToWindow(&projection, width, height, aArg[0], aArg[1], aArg[2],
                         &px, &py);
        Tcl_Obj *apElem[2] = {Tcl_NewDoubleObj(px), Tcl_NewDoubleObj(py)};
        Tcl_SetObjResult(interp, Tcl_NewListObj(2, apElem));
        return TCL_OK;
    }

    double dx = aArg[0] / (width * 0.5) - 1.0;
    double dy = aArg[1] / (height * 0.5) - 1.0;
    double a[4][5] = {
        {m[0], m[1], m[2], m[3], dx},
        {m[4], m[5], m[6], m[7], dy},
        {m[8], m[9], m[10], m[11], 0.0},
        {m[12], m[13], m[14], m[15], 1.0}};
    // A degenerate camera (its location on its center, say) makes a
    // projection of non-numbers; its system has no solution either.
    double h[4];
    bool solved = solveLinear4(a, h) && h[3] != 0.0;
    double aWorld[3];
    for (int i = 0; i < 3 && solved; i++) {
        aWorld[i] = h[i] / h[3];
        solved = isfinite(aWorld[i]);
    }
    if (!solved) {
        Tcl_AppendResult(interp, "no solution", (char *)nullptr);
        return TCL_ERROR;
    }
    Tcl_Obj *apElem[3] = {Tcl_NewDoubleObj(aWorld[0]),
                          Tcl_NewDoubleObj(aWorld[1]),
                          Tcl_NewDoubleObj(aWorld[2])};
    Tcl_SetObjResult(interp, Tcl_NewListObj(3, apElem));
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// pick X Y ?-closeenough D?

// The item drawn nearest the eye at window point X Y (vlxpick.cpp): a
// dictionary of item, face and, for 3-D items, point and depth, or an empty
// result. -closeenough D stands for the widget's option in this call.
// Option names may be abbreviated; an unknown one gives Tcl's message, a
// missing value the usage message.
int widgetCommandPick(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                      Tcl_Obj *const objv[]) {
    static const char *const aOption[] = {"-closeenough", nullptr};
    double x, y;
    if (Tcl_GetDoubleFromObj(interp, objv[2], &x) != TCL_OK ||
        Tcl_GetDoubleFromObj(interp, objv[3], &y) != TCL_OK) {
        return TCL_ERROR;
    }
    double closeenough = pWidget->closeenough;
    for (int i = 4; i < objc; i += 2) {
        int iOption;
        if (Tcl_GetIndexFromObj(interp, objv[i], aOption, "option", 0,
                                &iOption) != TCL_OK) {
            return TCL_ERROR;
        }
        if (i + 1 == objc) return usageError(interp, objv);
        if (Tcl_GetDoubleFromObj(interp, objv[i + 1], &closeenough) !=
            TCL_OK) {
            return TCL_ERROR;
        }
    }
    return VlxPick(pWidget, x, y, closeenough);
}

// ---------------------------------------------------------------------------
// segment ID X Y

// The kind's answer for window point X Y of item ID: for lines the index of
// the nearest segment plus the fraction along it, -1.0 when there is none
// (also on a window without area, where nothing can be projected); 0.0 for
// kinds without such a query.
int widgetCommandSegment(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                         Tcl_Obj *const objv[]) {
    VLX_ASSERT(objc == 5);
    int id, x, y;
    if (Tcl_GetIntFromObj(interp, objv[2], &id) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[3], &x) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[4], &y) != TCL_OK) {
        return TCL_ERROR;
    }
    VlxItem *pItem = VlxSceneFind(pWidget, id);
    if (pItem == nullptr) {
        Tcl_AppendResult(interp, "no such item", (char *)nullptr);
        return TCL_ERROR;
    }
    double r = 0.0;
    if (pItem->pType->xSegment != nullptr) {
        r = windowHasArea(pWidget) ? pItem->pType->xSegment(pItem, x, y) : -1.0;
    }
    Tcl_SetObjResult(interp, Tcl_NewDoubleObj(r));
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// transform ?-camera? SEARCH TRANSFORM

// The items a transform's search delivers, in order; an item that a
// viewport term hits more than once is there as often, and moves as often.
struct TransformContext {
    int nItem;
    int nAlloc;
    VlxItem **apItem;               // null until the first
};

// Appends the item to the context.
int transformSearchCb(ClientData clientData, VlxItem *pItem) {
    TransformContext *p = (TransformContext *)clientData;
    if (p->nItem == p->nAlloc) {
        p->nAlloc = 2 * p->nItem + 64;
        p->apItem = (VlxItem **)VlxRealloc(
            p->apItem, p->nAlloc * (int)sizeof(VlxItem *));
    }
    p->apItem[p->nItem++] = pItem;
    return TCL_OK;
}

// Whether moving each of the nItem items of apItem by pTransform, an item
// as often as it appears, keeps all their finite coordinates finite.
bool transformKeepsFinite(const VlxTransform *pTransform,
                          VlxItem *const *apItem, int nItem) {
    if (nItem == 0) return true;
    VlxScoped<VlxItem *> apSorted(
        (VlxItem **)VlxAlloc(nItem * (int)sizeof(VlxItem *)));
    memcpy(apSorted.get(), apItem, nItem * sizeof(VlxItem *));
    std::sort(apSorted.get(), apSorted.get() + nItem, std::less<VlxItem *>());
    for (int i = 0; i < nItem;) {
        int j = i + 1;
        while (j < nItem && apSorted[j] == apSorted[i]) j++;
        const VlxItem *pItem = apSorted[i];
        if (!VlxTransformKeepsFinite(pTransform, pItem->aVertex,
                                     pItem->nVertex, j - i)) {
            return false;
        }
        i = j;
    }
    return true;
}

// Applies a transform script to the selected items and, with -camera, first
// to the camera; then moves every vertex of each item delivered, marks what
// its kind made from them (normals, fill triangles) stale and tells the
// scene (which asks for the redraw its kind needs). A script that does not compile changes nothing,
// and neither does one that would carry a finite coordinate of an item
// beyond single precision ("Item transform gives non-finite values"; the
// camera too is put back). The camera has moved when the search fails.
int widgetCommandTransform(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                           Tcl_Obj *const objv[]) {
    bool isCamera = objc == 5 && strcmp(Tcl_GetString(objv[2]), "-camera") == 0;
    if (objc != 4 && !isCamera) return usageError(interp, objv);
    VlxTransform transform;
    if (VlxTransformCompile(interp, pWidget, objv[objc - 1], &transform) !=
        TCL_OK) {
        return TCL_ERROR;
    }
    const VlxTransform *pTransform = &transform;
    VlxVertex aCamera[3] = {*pWidget->cameralocation, *pWidget->cameracenter,
                            *pWidget->cameraup};
    if (isCamera && VlxCameraTransform(pWidget, pTransform) != TCL_OK) {
        return TCL_ERROR;                   // the camera stayed where it was
    }

    TransformContext sContext = {0, 0, nullptr};
    int rc = VlxSearch(pWidget, objv[objc - 2], 0, transformSearchCb, &sContext);
    if (rc == TCL_OK &&
        !transformKeepsFinite(pTransform, sContext.apItem, sContext.nItem)) {
        *pWidget->cameralocation = aCamera[0];
        *pWidget->cameracenter = aCamera[1];
        *pWidget->cameraup = aCamera[2];
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "Item transform gives non-finite values",
                         (char *)nullptr);
        rc = TCL_ERROR;
        sContext.nItem = 0;
    }
    for (int i = 0; i < sContext.nItem && rc == TCL_OK; i++) {
        VlxItem *pItem = sContext.apItem[i];
        VlxTransformApplyArray(pTransform, pItem->aVertex, pItem->nVertex);
        pItem->flags &= ~(ITEMFLAG_NORMALS_VALID | ITEMFLAG_FILL_VALID);
        VlxSceneTouch(pItem);
    }
    VlxFree(sContext.apItem);
    if (rc == TCL_OK) Tcl_ResetResult(interp);
    return rc;
}

// ---------------------------------------------------------------------------
// The dispatch table: one row per subcommand, in the order of Tcl's "must
// be" message, with its handler, its usage text, the number of words it
// takes (path and subcommand included; nMax -1 for no limit) and the
// release that added it. The dispatcher checks the count, so a handler sees
// only counts inside its row's range.
//
// A subcommand word may be any prefix of a name. A name added later must
// not take an abbreviation away from a script, so a prefix that several
// names share names the one of them from the earliest release, when it is
// the only one from that release (subCommandFind): "p" and "pr" are
// projection, "pi" is pick; "bb" is bbox and "bi" bind; "b" and "c" stay
// ambiguous, and so does "s" beside snapshot.

struct SubCommand {
    const char *zName;
    SubCommandProc *xProc;
    const char *zUsage;
    int nMin;
    int nMax;
    int iRelease;                   // 0: the first set of subcommands
};

const SubCommand SubCommands[] = {
    {"addtag", widgetCommandAddtag, "SEARCH TAG ?TAG ...?", 4, -1, 0},
    {"boundingsphere", widgetCommandBoundingsphere, "SEARCH", 3, -1, 0},
    {"bbox", widgetCommandBbox, "SEARCH", 3, 3, 0},
    {"bind", VlxBindCommand, "TAG-OR-ID ?SEQUENCE? ?COMMAND?", 3, 5, 2},
    {"cget", VlxWidgetCget, "OPTION", 3, 3, 0},
    {"configure", VlxWidgetConfigure, "", 2, -1, 0},
    {"coords", widgetCommandCoords, "SEARCH COORD-LIST ?COORD-LIST...?", 3, -1, 0},
    {"create", widgetCommandCreate, "TYPE COORD-LIST ?OPTION VALUE...?", 4, -1, 0},
    {"delete", widgetCommandDelete, "SEARCH", 3, 3, 0},
    {"dtag", widgetCommandDtag, "SEARCH TAG ?TAG ...?", 4, -1, 0},
    {"export", VlxExportCommand, "FILE ?-format svg|pdf|eps|ps? ?-width W? ?-height H? ?-sort simple|bsp?", 3, 11, 3},
    {"find", widgetCommandFind, "?OPTIONS? SEARCH", 3, -1, 0},
    {"gettags", widgetCommandGettags, "SEARCH", 3, 3, 0},
    {"import", VlxImportCommand, "FILE ?-format NAME? ?OPTION VALUE...?", 3, -1, 3},
    {"itemcget", widgetCommandItemcget, "SEARCH -option", 4, 4, 0},
    {"itemconfigure", widgetCommandItemconfigure, "SEARCH ?-option ?value? ...?", 3, -1, 0},
    {"pick", widgetCommandPick, "X Y ?-closeenough D?", 4, 6, 1},
    {"projection", widgetCommandProjection, "?X Y ?Z??", 2, 5, 0},
    {"segment", widgetCommandSegment, "ID X Y", 5, 5, 0},
    {"snapshot", VlxSnapshotCommand, "?PHOTO? ?-width W? ?-height H? ?-background COLOR?", 2, 9, 3},
    {"statistics", widgetCommandStatistics, "SEARCH", 3, 3, 0},
    {"transform", widgetCommandTransform, "?-camera? SEARCH TRANSFORM", 4, 5, 0},
    {"type", widgetCommandType, "SEARCH", 3, 3, 0},
    {nullptr, nullptr, nullptr, 0, 0, 0}
};

// Returns the row that the subcommand word pWord names, or null: the row of
// that exact name, else, of the rows whose names begin with the word, the
// one from the earliest release when no other row of that release is among
// them. Null for a word that names no row or is ambiguous (also when
// empty), as Tcl_GetIndexFromObjStruct says too. Where that function finds
// a row, this one finds the same.
const SubCommand *subCommandFind(Tcl_Obj *pWord) {
    int nWord;
    const char *zWord = Tcl_GetStringFromObj(pWord, &nWord);
    const SubCommand *pFound = nullptr;
    bool isShared = false;
    for (const SubCommand *p = SubCommands; p->zName; p++) {
        if (strcmp(p->zName, zWord) == 0) return p;
        if (nWord == 0 || strncmp(p->zName, zWord, nWord) != 0) continue;
        if (pFound == nullptr || p->iRelease < pFound->iRelease) {
            pFound = p;
            isShared = false;
        } else if (p->iRelease == pFound->iRelease) {
            isShared = true;
        }
    }
    return isShared ? nullptr : pFound;
}

// Leaves "wrong # args: should be "PATH NAME USAGE"" for the subcommand
// pSub, with its full name whatever abbreviation objv[1] holds, and
// returns TCL_ERROR.
int wrongArgs(Tcl_Interp *interp, Tcl_Obj *const objv[],
              const SubCommand *pSub) {
    Tcl_Obj *pMsg = VlxIncrRefCount(
        Tcl_ObjPrintf("%s %s", pSub->zName, pSub->zUsage));
    Tcl_WrongNumArgs(interp, 1, objv, Tcl_GetString(pMsg));
    VlxDecrRefCount(pMsg);
    return TCL_ERROR;
}

// Leaves the usage message of the subcommand in objv[1] and returns
// TCL_ERROR; for handlers whose word rule is finer than their row's range.
int usageError(Tcl_Interp *interp, Tcl_Obj *const objv[]) {
    const SubCommand *pSub = subCommandFind(objv[1]);
    VLX_ASSERT(pSub != nullptr);
    return wrongArgs(interp, objv, pSub);
}

// The rule of a coordinate list of ::vorlix::transform: any number of whole
// x y z triples, an empty list too.
const VlxCoordRule transformCoordRule = {
    3, 3, 0, -1, {nullptr, 0}, {"Malformed coordList: ", 1}, {nullptr, 0},
    {nullptr, 0}};

// Sets the interpreter result to "Malformed coordList: " and the word.
int malformedCoordList(Tcl_Interp *interp, Tcl_Obj *pWord) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "Malformed coordList: ", Tcl_GetString(pWord),
                     (char *)nullptr);
    return TCL_ERROR;
}

// Points of a list that ::vorlix::transform reads, moves and writes at a
// time, in a block on the stack.
enum { TRANSFORM_CHUNK = 256 };

// Appends to pResult one list of the transformed points of coordinate list
// pCoords. Returns TCL_ERROR with a message when pCoords is not a list of
// whole x y z triples of numbers.
int transformCoordList(Tcl_Interp *interp, const VlxTransform *pTransform,
                       Tcl_Obj *pCoords, Tcl_Obj *pResult) {
    int nPoint;
    if (VlxCoordsCheck(interp, pCoords, &transformCoordRule, &nPoint) !=
        TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_Obj *pOut = Tcl_NewListObj(0, nullptr);
    VlxVertex aChunk[TRANSFORM_CHUNK];
    for (int i = 0; i < nPoint; i += TRANSFORM_CHUNK) {
        int n = nPoint - i < TRANSFORM_CHUNK ? nPoint - i : TRANSFORM_CHUNK;
        if (VlxCoordsRead(nullptr, pCoords, &transformCoordRule, i, n,
                          &aChunk[0].x) != TCL_OK) {
            Tcl_IncrRefCount(pOut);                 // frees the partial list
            Tcl_DecrRefCount(pOut);
            return malformedCoordList(interp, pCoords);
        }
        for (int k = 0; k < n; k++) VlxTransformApply(pTransform, &aChunk[k]);
        VlxCoordsWrite(pOut, 3, aChunk, nullptr, n);
    }
    Tcl_ListObjAppendElement(nullptr, pResult, pOut);
    return TCL_OK;
}

}  // namespace

extern "C" {

// The widget command: looks the subcommand up (abbreviations as
// subCommandFind allows them) and runs its handler with all words. The
// record is preserved for the handler's duration, so a destruction that
// happens meanwhile (a redraw run from inside a search) frees it only
// afterwards.
int VlxWidgetCommand(ClientData clientData, Tcl_Interp *interp, int objc,
                     Tcl_Obj *const objv[]) {
    VlxWidget *pWidget = (VlxWidget *)clientData;
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "SUBCOMMAND ...");
        return TCL_ERROR;
    }
    if (pWidget->isDestroyed) {
        Tcl_AppendResult(interp, "invalid command name \"",
                         Tcl_GetString(objv[0]), "\"", (char *)nullptr);
        return TCL_ERROR;
    }
    // Tcl's lookup keeps the row in the word, so that a script's repeated
    // calls find it at once; only a word it refuses, ambiguous or unknown,
    // is looked up by the rule of older names first.
    int iIndex = 0;
    const SubCommand *pSub;
    if (Tcl_GetIndexFromObjStruct(interp, objv[1], SubCommands,
                                  sizeof(SubCommands[0]), "option", 0,
                                  &iIndex) == TCL_OK) {
        pSub = &SubCommands[iIndex];
    } else {
        pSub = subCommandFind(objv[1]);
        if (pSub == nullptr) return TCL_ERROR;
        Tcl_ResetResult(interp);
    }
    if (objc < pSub->nMin || (pSub->nMax >= 0 && objc > pSub->nMax)) {
        return wrongArgs(interp, objv, pSub);
    }
    Tcl_Preserve(pWidget);
    int rc = pSub->xProc(pWidget, interp, objc, objv);
    Tcl_Release(pWidget);
    return rc;
}

// ::vorlix::transform COORD-LIST ?COORD-LIST ...? TRANSFORM: the points of
// every coordinate list moved by the transform, one list per coordinate
// list. The words before the transform are split by the rule of item
// creation; a word that rule does not take, or a list that is not whole
// triples of numbers, gives "Malformed coordList: " and the word. The
// transform is compiled without a widget, so camera keywords are unknown.
int VlxTransformCommand(ClientData, Tcl_Interp *interp, int objc,
                        Tcl_Obj *const objv[]) {
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "COORD-LIST ?COORD-LIST...? TRANSFORM");
        return TCL_ERROR;
    }
    int nList = 0;
    Tcl_Obj *const *apList = nullptr;
    if (objc == 2) {
        // The only word is the transform and the coordinates at once: only
        // an empty word, which holds no coordinate list, is acceptable.
        if (VlxGetCoords(1, objv + 1, &nList, &apList) != 0) {
            return malformedCoordList(interp, objv[1]);
        }
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    int nWord = objc - 2;
    int nUsed = VlxGetCoords(nWord, objv + 1, &nList, &apList);
    if (nUsed != nWord) return malformedCoordList(interp, objv[1 + nUsed]);

    VlxTransform transform;
    if (VlxTransformCompile(interp, nullptr, objv[objc - 1], &transform) !=
        TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_Obj *pResult = VlxIncrRefCount(Tcl_NewListObj(0, nullptr));
    int rc = TCL_OK;
    for (int i = 0; i < nList && rc == TCL_OK; i++) {
        rc = transformCoordList(interp, &transform, apList[i], pResult);
    }
    if (rc == TCL_OK) Tcl_SetObjResult(interp, pResult);
    VlxDecrRefCount(pResult);
    return rc;
}

}  // extern "C"
