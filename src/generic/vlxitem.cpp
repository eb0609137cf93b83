// vlxitem.cpp -- the item framework: item records of any kind.
//
// Every item record begins with the common header VlxItem and is reached
// through its kind's VlxItemType, a static table of operations. The functions
// here work on any item without knowing its kind: creation (also of a
// replacement made from a template item), configuration in two phases so that
// a command touching several items either commits all of them or rolls all
// of them back, option queries, coordinates, statistics and depth, deletion
// of the record, and the split of a command's words into coordinate lists
// and options.
//
// A kind with an option store (VlxOptionStore) keeps its option values in
// records apart from its items, which items of equal values share; Tk
// then works on a record the store opens for one configuration (or a view
// for a query), never on the item, and the store takes the record's values
// for the item when the configuration is committed.
//
// Owns: the records themselves and the widget's option tables of the kinds.
// Where an item stands in the widget -- its identifier, the item table, the
// overlay list, the light slots, the draw list -- is the scene's
// (vlxscene.cpp): an item made here is not yet in the scene, and the scene
// deletes it here once it has taken it out.
//
// Calls: the kinds through their descriptors, the option types
// (vlxoptions.cpp), the tag store (the tags of a creation that fails), the
// matrix module (depth) and the resource layer. Never the scene, the
// drawing module, the search or the widget's life.

#include "vlxInt.h"

#include <ctype.h>
#include <string.h>

namespace {

// The names accepted for the kind argument of "create", and parallel to them
// the function returning each name's descriptor. "2dtext" and "text" both
// name the text kind.
const char *const ItemTypeNames[] = {
    "polygon", "light", "2dline", "2dtext", "text", "line", "point",
    "2dpolygon", "label", nullptr
};
const VlxItemType *(*const aItemTypeGet[])(void) = {
    VlxPolygon, VlxLight, Vlx2dLine, VlxText, VlxText, VlxLine, VlxPoint,
    Vlx2dPolygon, VlxLabel
};
static_assert(sizeof(ItemTypeNames) / sizeof(ItemTypeNames[0]) ==
                  sizeof(aItemTypeGet) / sizeof(aItemTypeGet[0]) + 1,
              "one descriptor per kind name, then the end marker");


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

// The option record to configure pItem in: the item itself, or a new
// record of its kind's option store. The pending configuration, when
// there is one, must be the item's already: a record starts with a copy
// of the header.
char *recordOpen(VlxItem *pItem) {
    const VlxOptionStore *pStore = pItem->pType->pStore;
    return pStore ? pStore->xOpen(pItem) : (char *)pItem;
}

// A record to read pItem's values from: the item itself, or a view of its
// kind's option store, which the caller frees with recordClose.
const char *recordView(const VlxItem *pItem) {
    const VlxOptionStore *pStore = pItem->pType->pStore;
    return pStore ? pStore->xView(pItem) : (const char *)pItem;
}

void recordClose(const VlxItem *pItem, const char *pView) {
    if (pView != (const char *)pItem) VlxFree((void *)pView);
}

// First phase of configuring (see VlxItemConfigure) in pRecord (from
// recordOpen, or null to open one now), with the option record of the
// template whose values the words copy, or null.
int configurePending(VlxWidget *pWidget, VlxItem *pItem, char *pRecord,
                     const VlxItem *pTemplate, int objc,
                     Tcl_Obj *const objv[]) {
    VLX_ASSERT(!(pItem->flags & ITEMFLAG_SAVEDOPTIONS_VALID));
    VLX_ASSERT(pItem->pPending == nullptr);
    VlxPending *pPending = (VlxPending *)VlxAlloc((int)sizeof(VlxPending));
    pPending->pTemplate = pTemplate;
    pItem->pPending = pPending;
    if (pRecord == nullptr) {
        pRecord = recordOpen(pItem);
    } else if (pRecord != (char *)pItem) {
        ((VlxItem *)pRecord)->pPending = pPending;
    }
    pPending->pRecord = pRecord;
    int rc = Tk_SetOptions(pWidget->interp, pRecord,
                           itemOptionTable(pWidget, pItem->pType), objc, objv,
                           pWidget->tkwin, &pPending->saved, nullptr);
    pItem->flags |= ITEMFLAG_SAVEDOPTIONS_VALID;
    return rc;
}

VlxItem *itemFinish(VlxWidget *pWidget, const VlxItemType *pType,
                    VlxItem *pItem, const VlxItem *pTemplate, int objc,
                    Tcl_Obj *const objv[]);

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
// values (tags included) are the template's. Returns the new item, which is
// not in the scene yet (VlxSceneInsert or VlxSceneReplace puts it there), or
// NULL with a message in the widget's interpreter (none when the only
// coordinate word is an empty list). Nothing of a failed creation is kept.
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
    // light takes its place, a texture keeps its texels): the kind is
    // handed the template, the option types find it in the pending
    // configuration that copies its values.
    VlxItem *pItem = nullptr;
    int nUsed = 0;
    if (pType->xMultiCreate) {
        int nList;
        Tcl_Obj *const *apList;
        nUsed = VlxGetCoords(objc, objv, &nList, &apList);
        if (nUsed >= 1) {
            pItem = pType->xMultiCreate(pWidget, nList, apList, pTemplate);
        }
    } else if (objc >= 1) {
        nUsed = 1;
        pItem = pType->xCreate(pWidget, objv[0], pTemplate);
    }
    if (!pItem) return nullptr;
    return itemFinish(pWidget, pType, pItem, pTemplate, objc - nUsed,
                      objv + nUsed);
}

}  // extern "C"

namespace {

// The part of a creation after the kind has made the record pItem of kind
// pType: the header's kind and widget, the default option values, then
// either the template's values or the objc option words objv. Returns the
// item, or null with Tk's message, the record deleted and its tags gone.
VlxItem *itemFinish(VlxWidget *pWidget, const VlxItemType *pType,
                    VlxItem *pItem, const VlxItem *pTemplate, int objc,
                    Tcl_Obj *const objv[]) {
    Tcl_Interp *interp = pWidget->interp;
    pItem->pType = pType;
    pItem->pWidget = pWidget;
    // The kind's option table exists while any of its items does: an
    // option store that frees or initialises records of values finds it in
    // the widget record (VlxWidget.aItemOptionTable).
    Tk_OptionTable table = itemOptionTable(pWidget, pType);
    // The defaults alone: a kind with an option store hands out the record
    // of default values its items share without asking Tk again.
    if (pType->pStore && !pTemplate && objc == 0) {
        pType->pStore->xDefaults(pItem, 1);
        return pItem;
    }

    // The record starts with the default values: Tk's, or the store's when
    // it has them at hand, which spares setting every option.
    bool hasDefaults = pType->pStore && pType->pStore->xDefaults(pItem, 0);
    char *pRecord = recordOpen(pItem);
    if (!hasDefaults) {
        int rcInit = Tk_InitOptions(interp, pRecord, table, pWidget->tkwin);
        VLX_ASSERT(rcInit == TCL_OK);
        (void)rcInit;
    }

    int rc;
    if (pTemplate) {
        // The template's current values: every five-element description
        // (name, database name, class, default, value) gives one pair.
        const char *pView = recordView(pTemplate);
        Tcl_Obj *pInfo = Tk_GetOptionInfo(interp, (char *)pView, table,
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
        rc = configurePending(pWidget, pItem, pRecord,
                              (const VlxItem *)pView, nWord, apWord.get());
        Tcl_DecrRefCount(pInfo);
        VlxItemConfigureCommit(pItem);
        recordClose(pTemplate, pView);
    } else if (objc > 0) {
        rc = configurePending(pWidget, pItem, pRecord, nullptr, objc, objv);
        VlxItemConfigureCommit(pItem);
    } else {
        // No option words: nothing to apply, nothing to save; a record of
        // its own becomes the item's.
        rc = TCL_OK;
        if (pRecord != (char *)pItem) pType->pStore->xCommit(pItem, pRecord);
    }
    if (rc != TCL_OK) {
        // The half-made item may already carry tags from -tags; it never
        // reaches the caller, so they go here.
        VlxRemoveTagFromItem(pWidget, nullptr, pItem);
        VlxItemDelete(pItem);
        return nullptr;
    }
    return pItem;
}

}  // namespace

extern "C" {

// Creates an item of kind pType from the record pItem that the kind made
// outside its create slots (a polygon from an imported mesh,
// VlxPolygonFromTriangles), with the objc option words objv: the same item
// as VlxItemCreate makes from the record its create slot would have made
// and the same words. Returns the item, not yet in the scene, or null with
// Tk's message in the widget's interpreter; the record is deleted then.
VlxItem *VlxItemCreateFrom(VlxWidget *pWidget, const VlxItemType *pType,
                           VlxItem *pItem, int objc, Tcl_Obj *const objv[]) {
    return itemFinish(pWidget, pType, pItem, nullptr, objc, objv);
}

// Deletes the item record: a pending configuration is discarded, Tk frees
// the option values and the kind (or the framework) frees the block. The
// item must have no tags and be in no list of the scene (VlxSceneRemove
// takes it out of them first).
void VlxItemDelete(VlxItem *pItem) {
    VlxWidget *pWidget = pItem->pWidget;
    VLX_ASSERT(pItem->pTagList == nullptr);
    VlxItemConfigureCommit(pItem);
    if (pItem->pType->pStore) {
        pItem->pType->pStore->xRelease(pItem);
    } else {
        Tk_FreeConfigOptions((char *)pItem,
                             itemOptionTable(pWidget, pItem->pType),
                             pWidget->tkwin);
    }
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
    return configurePending(pWidget, pItem, nullptr, nullptr, objc, objv);
}

// Keeps the new values of a pending configuration and marks all derived data
// of the item (normals, text bitmap) as out of date.
void VlxItemConfigureCommit(VlxItem *pItem) {
    if (pItem->flags & ITEMFLAG_SAVEDOPTIONS_VALID) {
        VlxPending *pPending = pItem->pPending;
        Tk_FreeSavedOptions(&pPending->saved);
        pItem->pPending = nullptr;
        if (pPending->pRecord != (char *)pItem) {
            pItem->pType->pStore->xCommit(pItem, pPending->pRecord);
        }
        VlxFree(pPending);
        pItem->flags &= ~(ITEMFLAG_NORMALS_VALID | ITEMFLAG_SAVEDOPTIONS_VALID |
                          ITEMFLAG_BITMAP_VALID);
    }
}

// Puts the old values of a pending configuration back. Derived data stays
// valid, since it belongs to those values.
void VlxItemConfigureRollback(VlxItem *pItem) {
    if (pItem->flags & ITEMFLAG_SAVEDOPTIONS_VALID) {
        VlxPending *pPending = pItem->pPending;
        Tk_RestoreSavedOptions(&pPending->saved);
        pItem->pPending = nullptr;
        if (pPending->pRecord != (char *)pItem) {
            pItem->pType->pStore->xDiscard(pItem, pPending->pRecord);
        }
        VlxFree(pPending);
        pItem->flags &= ~ITEMFLAG_SAVEDOPTIONS_VALID;
    }
}

// Sets the interpreter result to the value of one option of the item.
// TCL_ERROR with Tk's message for an unknown option.
int VlxItemCget(VlxWidget *pWidget, VlxItem *pItem, Tcl_Obj *pOption) {
    const char *pView = recordView(pItem);
    Tcl_Obj *pValue = Tk_GetOptionValue(
        pWidget->interp, (char *)pView, itemOptionTable(pWidget, pItem->pType),
        pOption, pWidget->tkwin);
    recordClose(pItem, pView);
    if (!pValue) return TCL_ERROR;
    Tcl_SetObjResult(pWidget->interp, pValue);
    return TCL_OK;
}

// Sets the interpreter result to Tk's description of one option (pOption)
// or of all options (pOption NULL). TCL_ERROR with Tk's message for an
// unknown option.
int VlxItemConfigureInfo(VlxWidget *pWidget, VlxItem *pItem,
                         Tcl_Obj *pOption) {
    const char *pView = recordView(pItem);
    Tcl_Obj *pInfo = Tk_GetOptionInfo(
        pWidget->interp, (char *)pView, itemOptionTable(pWidget, pItem->pType),
        pOption, pWidget->tkwin);
    recordClose(pItem, pView);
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
    if (!VlxItemIsDrawn3d(pItem)) return;
    aCount[0] += pItem->nVertex;
    if (pItem->pType->xStatistics) pItem->pType->xStatistics(pItem, aCount);
}

// The depth of the item for sorting: the largest projected z of its
// vertices. -2.0 for overlays, kinds that are never drawn, items without
// vertices, and when there is no projection (a window without width).
float VlxItemDepth(const VlxTransform *pProjection, VlxItem *pItem) {
    float depth = DEPTH_NONE;
    if (!pProjection || !VlxItemIsDrawn3d(pItem)) return depth;
    for (int i = 0; i < pItem->nVertex; i++) {
        VlxVertex v = pItem->aVertex[i];
        VlxTransformApply(pProjection, &v);
        if (v.z > depth) depth = v.z;
    }
    return depth;
}

}  // extern "C"
