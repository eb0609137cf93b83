// vlxtag.cpp -- the tag store: which items carry which tag names.
//
// Items and tags form a grid of VlxTag nodes, each linked into its item's
// list and its tag's list, so that a tag's items are found without scanning
// the scene, an item lists its tags without touching the table, and one
// membership is removed in constant time from both sides. The widget's
// tagTable maps each name to the first node of its list.
//
// Owns: VlxWidget.tagTable, VlxItem.pTagList and every VlxTag node. The
// -tags option, the widget command's addtag and dtag, the item framework (a
// creation that fails) and the scene (an item that goes) change it through
// the calls here; the search language reads it through VlxTagFind,
// VlxItemHasTag and the nodes' pNextItem links.
//
// Calls: the resource layer (vlxres.cpp) only.

#include "vlxInt.h"

#include <string.h>

namespace {

// Invariants, for every node n between operations:
//   1. n's pNextItem and pPrevItem, when set, have n's pTag;
//   2. ... and another pItem;
//   3. n's pNextTag and pPrevTag, when set, have n's pItem;
//   4. ... and another pTag;
//   5. n is its item's pTagList exactly when n has no pPrevTag;
//   6. the back links of n's successors point at n;
//   7. the tagTable entry of n's name exists and holds n exactly when n has
//      no pPrevItem;
//   8. an item carries a given name at most once.
// New nodes go to the head of both lists, so an item's list runs newest tag
// first and a tag's list runs from the item tagged most recently.

// Checks invariants 1 to 5 for the node pTag.
void tagCheck(const VlxTag *pTag) {
    VLX_ASSERT(pTag && pTag->pItem && pTag->pTag);
    VLX_ASSERT(!pTag->pNextItem || pTag->pNextItem->pTag == pTag->pTag);
    VLX_ASSERT(!pTag->pPrevItem || pTag->pPrevItem->pTag == pTag->pTag);
    VLX_ASSERT(!pTag->pNextItem || pTag->pNextItem->pItem != pTag->pItem);
    VLX_ASSERT(!pTag->pPrevItem || pTag->pPrevItem->pItem != pTag->pItem);
    VLX_ASSERT(!pTag->pNextTag || pTag->pNextTag->pItem == pTag->pItem);
    VLX_ASSERT(!pTag->pPrevTag || pTag->pPrevTag->pItem == pTag->pItem);
    VLX_ASSERT(!pTag->pNextTag || pTag->pNextTag->pTag != pTag->pTag);
    VLX_ASSERT(!pTag->pPrevTag || pTag->pPrevTag->pTag != pTag->pTag);
    VLX_ASSERT((pTag->pItem->pTagList == pTag) == (pTag->pPrevTag == nullptr));
}

// Returns 1 when the name of node pTag is exactly the nName bytes at zName.
int tagNameIs(const VlxTag *pTag, const char *zName, int nName) {
    int nTag;
    const char *zTag = Tcl_GetStringFromObj(pTag->pTag, &nTag);
    return nTag == nName && memcmp(zTag, zName, nName) == 0;
}

// Unlinks the node pTag from its item's list and from its tag's list,
// deletes the tag's table entry when this was its last membership, drops the
// node's reference to its name and frees the node.
void tagDelete(VlxWidget *pWidget, VlxTag *pTag) {
    VLX_ASSERT(pWidget && pTag);
    tagCheck(pTag);
    VlxItem *pItem = pTag->pItem;

    // The item's list.
    if (pItem->pTagList == pTag) {
        pItem->pTagList = pTag->pNextTag;
        if (pTag->pNextTag) pTag->pNextTag->pPrevTag = nullptr;
    } else {
        pTag->pPrevTag->pNextTag = pTag->pNextTag;
        if (pTag->pNextTag) {
            VLX_ASSERT(pTag->pNextTag->pPrevTag == pTag);
            pTag->pNextTag->pPrevTag = pTag->pPrevTag;
        }
    }

    // The tag's list.
    Tcl_HashEntry *pEntry =
        Tcl_FindHashEntry(&pWidget->tagTable, Tcl_GetString(pTag->pTag));
    VLX_ASSERT(pEntry);
    if (!pTag->pPrevItem) {
        VLX_ASSERT((VlxTag *)Tcl_GetHashValue(pEntry) == pTag);
        if (pTag->pNextItem) {
            VLX_ASSERT(pTag->pNextItem->pPrevItem == pTag);
            pTag->pNextItem->pPrevItem = nullptr;
            Tcl_SetHashValue(pEntry, pTag->pNextItem);
        } else {
            Tcl_DeleteHashEntry(pEntry);
        }
    } else {
        VLX_ASSERT((VlxTag *)Tcl_GetHashValue(pEntry) != pTag);
        pTag->pPrevItem->pNextItem = pTag->pNextItem;
        if (pTag->pNextItem) {
            VLX_ASSERT(pTag->pNextItem->pPrevItem == pTag);
            pTag->pNextItem->pPrevItem = pTag->pPrevItem;
        }
    }

    VlxDecrRefCount(pTag->pTag);
    VlxFree(pTag);
}

// Returns 1 when zName may be a tag name: no operator character of the search
// language anywhere, and no decimal digit first (such words are identifiers).
int tagNameLegal(const char *zName) {
    if (zName[0] >= '0' && zName[0] <= '9') return 0;
    return strpbrk(zName, "()|&^!") == nullptr;
}

}  // namespace

extern "C" {

// Makes the widget's tag table, empty.
void VlxTagInit(VlxWidget *pWidget) {
    Tcl_InitHashTable(&pWidget->tagTable, TCL_STRING_KEYS);
}

// Deletes the widget's tag table, which must be empty: every item's tags
// have gone with the item.
void VlxTagFinish(VlxWidget *pWidget) {
    VLX_ASSERT(pWidget->tagTable.numEntries == 0);
    Tcl_DeleteHashTable(&pWidget->tagTable);
}

// Adds the tag pTagName to pItem. Returns TCL_OK, also when the item already
// carries the name; returns TCL_ERROR with "Illegal tag name: ..." in the
// widget's interpreter and changes nothing when the name is not allowed.
int VlxAddTagToItem(VlxWidget *pWidget, Tcl_Obj *pTagName, VlxItem *pItem) {
    VLX_ASSERT(pWidget && pTagName && pItem);
    int nName;
    const char *zName = Tcl_GetStringFromObj(pTagName, &nName);

    if (!tagNameLegal(zName)) {
        Tcl_ResetResult(pWidget->interp);
        Tcl_AppendResult(pWidget->interp, "Illegal tag name: ", zName,
                         (char *)nullptr);
        return TCL_ERROR;
    }
    for (VlxTag *pTag = pItem->pTagList; pTag; pTag = pTag->pNextTag) {
        if (tagNameIs(pTag, zName, nName)) return TCL_OK;
    }

    VlxTag *pNew = (VlxTag *)VlxAlloc(sizeof(VlxTag));
    memset(pNew, 0, sizeof(VlxTag));
    pNew->pItem = pItem;
    pNew->pNextTag = pItem->pTagList;
    if (pNew->pNextTag) {
        VLX_ASSERT(!pNew->pNextTag->pPrevTag);
        pNew->pNextTag->pPrevTag = pNew;
    }
    pItem->pTagList = pNew;

    int isNew;
    Tcl_HashEntry *pEntry =
        Tcl_CreateHashEntry(&pWidget->tagTable, zName, &isNew);
    pNew->pTag = pTagName;
    if (!isNew) {
        VlxTag *pHead = (VlxTag *)Tcl_GetHashValue(pEntry);
        VLX_ASSERT(pHead);
        VLX_ASSERT(!pHead->pPrevItem);
        pNew->pNextItem = pHead;
        pHead->pPrevItem = pNew;
        pNew->pTag = pHead->pTag;
    }
    Tcl_SetHashValue(pEntry, pNew);

    VlxIncrRefCount(pNew->pTag);
    tagCheck(pNew);
    return TCL_OK;
}

// Removes the membership of pItem in the tag pTagName, or in every tag of the
// item when pTagName is null. Always TCL_OK, also when the item does not
// carry the name.
int VlxRemoveTagFromItem(VlxWidget *pWidget, Tcl_Obj *pTagName,
                         VlxItem *pItem) {
    VLX_ASSERT(pWidget && pItem);
    if (!pTagName) {
        while (pItem->pTagList) tagDelete(pWidget, pItem->pTagList);
        return TCL_OK;
    }
    int nName;
    const char *zName = Tcl_GetStringFromObj(pTagName, &nName);
    for (VlxTag *pTag = pItem->pTagList; pTag; pTag = pTag->pNextTag) {
        VLX_ASSERT(pTag->pItem == pItem);
        if (tagNameIs(pTag, zName, nName)) {
            tagDelete(pWidget, pTag);
            break;
        }
    }
    return TCL_OK;
}

// Puts the names of pItem's tags, oldest first, in front of the elements of
// pList, which must be an unshared list. Always TCL_OK.
int VlxGetTags(VlxItem *pItem, Tcl_Obj *pList) {
    VLX_ASSERT(pItem && pList && !Tcl_IsShared(pList));
    for (VlxTag *pTag = pItem->pTagList; pTag; pTag = pTag->pNextTag) {
        int rc = Tcl_ListObjReplace(nullptr, pList, 0, 0, 1, &pTag->pTag);
        VLX_ASSERT(rc == TCL_OK);
        (void)rc;
    }
    return TCL_OK;
}

// Returns the first node of the item list of the tag named by the nName
// bytes at zName (the item tagged most recently), or null when no item
// carries the name. The list runs on through pNextItem.
VlxTag *VlxTagFind(VlxWidget *pWidget, const char *zName, int nName) {
    // The table wants a terminated key: short names go in a local buffer.
    char zLocal[32];
    VlxScoped<char> zLong;
    char *zKey = zLocal;
    if (nName >= (int)sizeof(zLocal)) {
        zLong.reset((char *)VlxAlloc(nName + 1));
        zKey = zLong.get();
    }
    memcpy(zKey, zName, nName);
    zKey[nName] = '\0';
    Tcl_HashEntry *pEntry = Tcl_FindHashEntry(&pWidget->tagTable, zKey);
    if (!pEntry) return nullptr;
    VlxTag *pHead = (VlxTag *)Tcl_GetHashValue(pEntry);
    VLX_ASSERT(pHead && !pHead->pPrevItem);
    return pHead;
}

// Returns 1 when pItem carries the tag named by the nName bytes at zName.
int VlxItemHasTag(const VlxItem *pItem, const char *zName, int nName) {
    for (const VlxTag *pTag = pItem->pTagList; pTag; pTag = pTag->pNextTag) {
        if (tagNameIs(pTag, zName, nName)) return 1;
    }
    return 0;
}

// Asserts invariants 1 to 5 for the node pTag, as a walk over a tag's list
// does for every node it visits.
void VlxTagCheckNode(const VlxTag *pTag) {
    tagCheck(pTag);
}

// Asserts invariants 1 to 6 for every node of pItem's tag list, and that
// each node names pItem. Returns the number of nodes.
size_t VlxTagCheckItem(const VlxItem *pItem) {
    size_t n = 0;
    for (const VlxTag *pTag = pItem->pTagList; pTag; pTag = pTag->pNextTag) {
        VLX_ASSERT(pTag->pItem == pItem);
        tagCheck(pTag);
        VLX_ASSERT(!pTag->pNextTag || pTag->pNextTag->pPrevTag == pTag);
        n++;
    }
    return n;
}

// Asserts the invariants of the whole grid as it is reached from the tag
// table: every entry holds the head of its name's list (7), every node of
// the list keeps 1 to 6 and carries the entry's name, and no item is in one
// list twice (8). Returns the number of nodes. Together with the count of
// VlxTagCheckItem over all items of the scene this tells that the two sides
// of the grid hold the same nodes. Takes time in proportion to the nodes;
// the scratch table that finds repeated items comes from Tcl, not from the
// counted allocator.
size_t VlxTagCheck(VlxWidget *pWidget) {
    size_t n = 0;
    Tcl_HashTable seen;
    Tcl_InitHashTable(&seen, TCL_ONE_WORD_KEYS);
    Tcl_HashSearch search;
    for (Tcl_HashEntry *pEntry = Tcl_FirstHashEntry(&pWidget->tagTable, &search);
         pEntry; pEntry = Tcl_NextHashEntry(&search)) {
        const char *zKey =
            (const char *)Tcl_GetHashKey(&pWidget->tagTable, pEntry);
        const VlxTag *pHead = (const VlxTag *)Tcl_GetHashValue(pEntry);
        VLX_ASSERT(pHead && !pHead->pPrevItem);
        VLX_ASSERT(strcmp(Tcl_GetString(pHead->pTag), zKey) == 0);
        for (const VlxTag *pTag = pHead; pTag; pTag = pTag->pNextItem) {
            tagCheck(pTag);
            VLX_ASSERT(!pTag->pNextItem || pTag->pNextItem->pPrevItem == pTag);
            VLX_ASSERT(pTag->pTag == pHead->pTag);
            int isNew;
            Tcl_CreateHashEntry(&seen, (const char *)pTag->pItem, &isNew);
            VLX_ASSERT(isNew);
            n++;
        }
        Tcl_DeleteHashTable(&seen);
        Tcl_InitHashTable(&seen, TCL_ONE_WORD_KEYS);
    }
    Tcl_DeleteHashTable(&seen);
    return n;
}

}  // extern "C"
