// vlxoptions.cpp -- option tables and the custom option types.
//
// The widget and every item kind describe their options with plain Tk
// option arrays. VlxCreateOptionTable rewrites such an array in place
// before Tk sees it: colour entries become the "vlxcolor" type, which keeps
// four floats for OpenGL beside the value object and also accepts three or
// four plain numbers, the entries named -tags, -teximage and -texcoords
// become the custom types below, and a string entry whose clientData names
// a VlxAttribRule (-colors, -facecolors, -normals) becomes the "attrib"
// type, which reads one colour or normal per vertex, corner or face. The arrays are shared by every thread of
// the process, so the rewrite happens once per array, under a mutex, and the
// tables Tk makes from them (which belong to the thread that makes them) are
// kept by the widgets, never here.
//
// How Tk drives a custom type, which the procedures here rely on:
//   - The save area handed to a set procedure is never null and is one
//     8-byte slot. Without a save record Tk calls the free procedure on that
//     area once the set procedure succeeded, so the old value goes there.
//   - When a set procedure fails, Tk calls neither restore nor free for that
//     option: a rejected value must leave the record as it was and release
//     whatever the attempt took.
//   - On rollback Tk first frees the new value in the record, then calls the
//     restore procedure with the save area; on commit it frees the save area.
//
// -tags lives in the tag store, not in the record: its entry has internal
// offset 0, so the free procedure is handed either the item record or a
// save area, and the other procedures the record, whose item is
// VlxRecordItem's (a kind with an option store configures a record apart
// from the item, which starts with a copy of the item's header). A save area holds the list of the previous tags as one word,
// the list pointer with its low bit set; the item record starts with its
// widget pointer, which is aligned and therefore has the low bit clear.
//
// Owns: the rewrite of the option arrays and the values of the custom types.
// Calls: the tag store (-tags), the polygon kind (a texture's GL object goes
// with its value), the resource layer.

#include "vlxInt.h"

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

// Without TCL_THREADS, tcl.h turns Tcl_MutexLock into nothing.
#ifndef TCL_THREADS
#error "the package is built for a threaded Tcl: define TCL_THREADS"
#endif

namespace {

// ---------------------------------------------------------------------------
// Colours.

// Colours that Tk looked up by name, so that the same name is not asked of
// the window system again: Tk releases a colour once nothing holds it, and
// the next lookup of the name is then a round trip to the X server, which
// made every item creation wait for the server (each item's defaults name
// colours). An entry holds the components the server answered for the name
// on one display and colormap; entries are replaced round-robin. Fixed
// storage: nothing is allocated, nothing is held. Each thread has its own
// cache: Tk opens its displays per thread, and a cache shared by threads
// would be read while another thread writes it.
enum { COLOR_CACHE_SIZE = 16, COLOR_CACHE_NAME = 32 };
struct ColorCacheEntry {
    Display *display;               // null: the entry is empty
    Colormap colormap;
    char zName[COLOR_CACHE_NAME];
    float aRGB[3];
};
thread_local ColorCacheEntry aColorCache[COLOR_CACHE_SIZE];
thread_local int iColorCacheNext;

// Returns the cached entry of the name for tkwin's display and colormap, or
// null.
const ColorCacheEntry *colorCacheFind(Tk_Window tkwin, const char *zName) {
    for (const ColorCacheEntry &e : aColorCache) {
        if (e.display == Tk_Display(tkwin) && e.colormap == Tk_Colormap(tkwin)
            && strcmp(e.zName, zName) == 0) {
            return &e;
        }
    }
    return nullptr;
}

// Remembers what the server answered for the name; names too long for an
// entry are not remembered.
void colorCacheStore(Tk_Window tkwin, const char *zName, const float aRGB[3]) {
    if (strlen(zName) >= COLOR_CACHE_NAME) return;
    ColorCacheEntry &e = aColorCache[iColorCacheNext];
    iColorCacheNext = (iColorCacheNext + 1) % COLOR_CACHE_SIZE;
    e.display = Tk_Display(tkwin);
    e.colormap = Tk_Colormap(tkwin);
    strcpy(e.zName, zName);
    memcpy(e.aRGB, aRGB, sizeof(e.aRGB));
}

// Reads pValue as a colour into aRGBA: three or four numbers (alpha 1.0 when
// there are three), or else a colour name or form that Tk knows, looked up
// for tkwin (a null tkwin reads only the numbers). Returns TCL_ERROR with
// Tk's message in interp (when given) and leaves aRGBA alone when the value
// is neither. Holds no Tk colour afterwards.
int colorParse(Tcl_Interp *interp, Tk_Window tkwin, Tcl_Obj *pValue,
               float aRGBA[4]) {
    int nElem;
    Tcl_Obj **apElem;
    if (Tcl_ListObjGetElements(nullptr, pValue, &nElem, &apElem) == TCL_OK &&
        (nElem == 3 || nElem == 4)) {
        double aNum[4] = {0.0, 0.0, 0.0, 1.0};
        int i;
        for (i = 0; i < nElem; i++) {
            if (Tcl_GetDoubleFromObj(nullptr, apElem[i], &aNum[i]) != TCL_OK) {
                break;
            }
        }
        if (i == nElem) {
            for (i = 0; i < 4; i++) aRGBA[i] = (float)aNum[i];
            return TCL_OK;
        }
    }

    const char *zName = Tcl_GetString(pValue);
    if (tkwin == nullptr) {
        if (interp) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf(
                "can't look up color name \"%s\": no Tk main window", zName));
        }
        return TCL_ERROR;
    }
    const ColorCacheEntry *pCached = colorCacheFind(tkwin, zName);
    if (pCached != nullptr) {
        memcpy(aRGBA, pCached->aRGB, sizeof(pCached->aRGB));
        aRGBA[3] = 1.0f;
        return TCL_OK;
    }
    XColor *pColor = VlxAllocColorFromObj(interp, tkwin, pValue);
    if (pColor == nullptr) return TCL_ERROR;
    aRGBA[0] = (float)(pColor->red / 65535.0);
    aRGBA[1] = (float)(pColor->green / 65535.0);
    aRGBA[2] = (float)(pColor->blue / 65535.0);
    aRGBA[3] = 1.0f;
    VlxFreeColor(pColor);
    colorCacheStore(tkwin, zName, aRGBA);
    return TCL_OK;
}

// Sets the components of the VlxColor at internalOffset from the new value.
// Tk keeps the value object in pObj itself; nothing goes to the save area.
// On TCL_ERROR the colour is unchanged.
int colorSet(ClientData, Tcl_Interp *interp, Tk_Window tkwin,
             Tcl_Obj **ppValue, char *pRecord, int internalOffset, char *,
             int) {
    VlxColor *pColor = (VlxColor *)(pRecord + internalOffset);
    float aRGBA[4];
    if (colorParse(interp, tkwin, *ppValue, aRGBA) != TCL_OK) return TCL_ERROR;
    memcpy(&pColor->red, aRGBA, sizeof(aRGBA));
    return TCL_OK;
}

// Tk has put the previous value object back into pObj; the components are
// computed from it again.
void colorRestore(ClientData, Tk_Window tkwin, char *pInternal, char *) {
    VlxColor *pColor = (VlxColor *)pInternal;
    if (pColor->pObj == nullptr) return;
    float aRGBA[4];
    if (colorParse(nullptr, tkwin, pColor->pObj, aRGBA) == TCL_OK) {
        memcpy(&pColor->red, aRGBA, sizeof(aRGBA));
    }
}

// ---------------------------------------------------------------------------
// Tags.

// The marked one-word form of a saved tag list, and back.
void tagsSaveStore(char *pSave, Tcl_Obj *pList) {
    uintptr_t word = (uintptr_t)pList;
    VLX_ASSERT((word & 1) == 0);
    word |= 1;
    memcpy(pSave, &word, sizeof(word));
}

Tcl_Obj *tagsSaveLoad(const char *pArea) {
    uintptr_t word;
    memcpy(&word, pArea, sizeof(word));
    return (word & 1) ? (Tcl_Obj *)(word & ~(uintptr_t)1) : nullptr;
}

void tagsSaveClear(char *pSave) {
    uintptr_t word = 0;
    memcpy(pSave, &word, sizeof(word));
}

static_assert(sizeof(uintptr_t) <= sizeof(double),
              "a saved tag list fits Tk's save slot");

// Replaces all tags of pItem by the nName names of apName, in order. Returns
// TCL_ERROR with "Illegal tag name: ..." at the first name refused; the
// names before it are then applied.
int tagsApply(VlxItem *pItem, int nName, Tcl_Obj *const apName[]) {
    VlxWidget *pWidget = pItem->pWidget;
    VlxRemoveTagFromItem(pWidget, nullptr, pItem);
    for (int i = 0; i < nName; i++) {
        if (VlxAddTagToItem(pWidget, apName[i], pItem) != TCL_OK) {
            return TCL_ERROR;
        }
    }
    return TCL_OK;
}

// Puts the tags of the list pList back on pItem. The list came from the item
// itself, so every name is legal.
void tagsApplyList(VlxItem *pItem, Tcl_Obj *pList) {
    int nName;
    Tcl_Obj **apName;
    int rc = Tcl_ListObjGetElements(nullptr, pList, &nName, &apName);
    VLX_ASSERT(rc == TCL_OK);
    rc = tagsApply(pItem, nName, apName);
    VLX_ASSERT(rc == TCL_OK);
    (void)rc;
}

// Makes the new value's list the item's tags, keeping the previous tags in
// the save area. A value that is not a list, or that holds an illegal name,
// gives TCL_ERROR and leaves the item with the tags it had.
int tagsSet(ClientData, Tcl_Interp *interp, Tk_Window, Tcl_Obj **ppValue,
            char *pRecord, int internalOffset, char *pSave, int) {
    VlxItem *pItem = VlxRecordItem((VlxItem *)(pRecord + internalOffset));
    VLX_ASSERT(pItem->pWidget);
    VLX_ASSERT(pSave);

    int nName;
    Tcl_Obj **apName;
    if (Tcl_ListObjGetElements(interp, *ppValue, &nName, &apName) != TCL_OK) {
        return TCL_ERROR;
    }
    // The element array belongs to the value; hold it while the tag store
    // works, in case the value is also one of the names given up below.
    Tcl_Obj *pValue = VlxIncrRefCount(*ppValue);

    Tcl_Obj *pOld = VlxIncrRefCount(Tcl_NewListObj(0, nullptr));
    VlxGetTags(pItem, pOld);
    int rc = tagsApply(pItem, nName, apName);
    if (rc == TCL_OK) {
        tagsSaveStore(pSave, pOld);
    } else {
        // The repair cannot fail, so the refused name's message stays.
        tagsApplyList(pItem, pOld);
        VlxDecrRefCount(pOld);
        tagsSaveClear(pSave);
    }
    VlxDecrRefCount(pValue);
    return rc;
}

// The item's tags as a new list, oldest first.
Tcl_Obj *tagsGet(ClientData, Tk_Window, char *pRecord, int internalOffset) {
    VlxItem *pItem = VlxRecordItem((VlxItem *)(pRecord + internalOffset));
    Tcl_Obj *pList = Tcl_NewListObj(0, nullptr);
    VlxGetTags(pItem, pList);
    return pList;
}

// Puts the tags kept in the save area back on the item and releases the
// saved list.
void tagsRestore(ClientData, Tk_Window, char *pInternal, char *pSave) {
    VlxItem *pItem = VlxRecordItem((VlxItem *)pInternal);
    Tcl_Obj *pOld = tagsSaveLoad(pSave);
    VLX_ASSERT(pOld);
    tagsApplyList(pItem, pOld);
    VlxDecrRefCount(pOld);
    tagsSaveClear(pSave);
}

// Releases the saved list when the area is a save area; the item record
// itself holds nothing for this option (its tags are removed with the item).
void tagsFree(ClientData, Tk_Window, char *pInternal) {
    Tcl_Obj *pOld = tagsSaveLoad(pInternal);
    if (pOld == nullptr) return;
    VlxDecrRefCount(pOld);
    tagsSaveClear(pInternal);
}

// ---------------------------------------------------------------------------
// Texture images.

// Lets go of a texture value: the last record holding it releases it and
// its GL texture object. Null does nothing.
void texImageDelete(VlxTexImage *pTex) {
    if (pTex == nullptr) return;
    VLX_ASSERT(pTex->nRef > 0);
    if (--pTex->nRef > 0) return;
    VlxTexImageRelease(pTex);
    VlxDecrRefCount(pTex->pObj);
    VlxFree(pTex);
}

// A texture value named by pValue of width x height texels, not yet
// filled, with no GL texture object. The caller owns it; the size has been
// checked to fit one block.
VlxTexImage *texImageNew(Tcl_Obj *pValue, int width, int height) {
    VlxTexImage *pTex = (VlxTexImage *)VlxAlloc(
        (int)(sizeof(VlxTexImage) + 4 * (size_t)width * height));
    pTex->pObj = VlxIncrRefCount(pValue);
    pTex->nRef = 1;
    pTex->width = width;
    pTex->height = height;
    pTex->aPixel = (unsigned char *)(pTex + 1);
    pTex->pWidget = nullptr;
    pTex->texName = 0;
    pTex->mipmapped = 0;
    return pTex;
}

// Makes the texture value for the photo image named by pValue. Returns null
// with a message in interp when there is no such photo image, or when it has
// no pixels or too many for one block.
//
// The smaller side of the photo stays; the larger is rounded down to a whole
// multiple of it (100x30 gives 90x30), and the texels are sampled from the
// whole photo by nearest neighbour.
VlxTexImage *texImageMake(Tcl_Interp *interp, Tcl_Obj *pValue) {
    const char *zName = Tcl_GetString(pValue);
    Tk_PhotoHandle photo = Tk_FindPhoto(interp, zName);
    if (photo == nullptr) {
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "image \"", zName,
                         "\" doesn't exist or is not a photo image",
                         (char *)nullptr);
        return nullptr;
    }
    Tk_PhotoImageBlock block;
    Tk_PhotoGetImage(photo, &block);
    int W = block.width;
    int H = block.height;
    if (W <= 0 || H <= 0) {
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "photo image \"", zName,
                         "\" is empty: a texture needs at least one pixel",
                         (char *)nullptr);
        return nullptr;
    }
    int width = W;
    int height = H;
    if (W > H) {
        width = W - W % H;
    } else if (H > W) {
        height = H - H % W;
    }
    long long nTexel = (long long)width * height;
    if (nTexel > (INT_MAX - (long long)sizeof(VlxTexImage) - 64) / 4) {
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "photo image \"", zName,
                         "\" is too large for a texture", (char *)nullptr);
        return nullptr;
    }

    VlxTexImage *pTex = texImageNew(pValue, width, height);

    int hasAlpha = block.offset[3] >= 0 && block.offset[3] < block.pixelSize &&
                   block.offset[3] != block.offset[0];
    unsigned char *pOut = pTex->aPixel;
    for (int i = 0; i < height; i++) {
        int row = (int)((long long)i * H / height);
        const unsigned char *pRow = block.pixelPtr + (long long)row * block.pitch;
        for (int j = 0; j < width; j++) {
            int col = (int)((long long)j * W / width);
            const unsigned char *pPix = pRow + (long long)col * block.pixelSize;
            *pOut++ = pPix[block.offset[0]];
            *pOut++ = pPix[block.offset[1]];
            *pOut++ = pPix[block.offset[2]];
            *pOut++ = hasAlpha ? pPix[block.offset[3]] : 255;
        }
    }
    return pTex;
}

// A copy of a texture value (texels and name), with no GL texture object
// yet. The caller owns it.
VlxTexImage *texImageCopy(const VlxTexImage *pTex) {
    VlxTexImage *pCopy = texImageNew(pTex->pObj, pTex->width, pTex->height);
    memcpy(pCopy->aPixel, pTex->aPixel, 4 * (size_t)pTex->width * pTex->height);
    return pCopy;
}

// The texture value of the template when the item whose record this is is
// being made as its replacement (`coords` with new coordinates: the pending
// configuration copies the template's values) and pValue is the very value
// object the template reported; else null.
const VlxTexImage *templateTexture(const char *pRecord, int internalOffset,
                                   const Tcl_Obj *pValue) {
    const VlxItem *pItem = (const VlxItem *)pRecord;
    const VlxItem *pTemplate =
        pItem->pPending ? pItem->pPending->pTemplate : nullptr;
    if (pTemplate == nullptr || pTemplate->pType != pItem->pType) return nullptr;
    const VlxTexImage *pTex;
    memcpy(&pTex, (const char *)pTemplate + internalOffset, sizeof(pTex));
    return pTex && pTex->pObj == pValue ? pTex : nullptr;
}

// Sets the slot to a texture copied from the named photo image, or to null
// for an empty value, moving the old value to the save area. A rejected
// value leaves the slot as it was. A replacement made by `coords` keeps its
// template's texels when the photo can no longer give them (it was deleted
// or emptied since): new coordinates must not lose the texture.
int teximageSet(ClientData, Tcl_Interp *interp, Tk_Window, Tcl_Obj **ppValue,
                char *pRecord, int internalOffset, char *pSave, int) {
    VlxTexImage **ppSlot = (VlxTexImage **)(pRecord + internalOffset);
    VlxTexImage *pNew = nullptr;
    int nByte;
    Tcl_GetStringFromObj(*ppValue, &nByte);
    if (nByte > 0) {
        VLX_ASSERT(interp);
        pNew = texImageMake(interp, *ppValue);
        if (pNew == nullptr) {
            const VlxTexImage *pKept = templateTexture(pRecord, internalOffset,
                                                       *ppValue);
            if (pKept == nullptr) return TCL_ERROR;
            Tcl_ResetResult(interp);
            pNew = texImageCopy(pKept);
        }
    }
    memcpy(pSave, ppSlot, sizeof(*ppSlot));
    *ppSlot = pNew;
    return TCL_OK;
}

// The value as given, or an empty string when there is no texture.
Tcl_Obj *teximageGet(ClientData, Tk_Window, char *pRecord, int internalOffset) {
    VlxTexImage *pTex = *(VlxTexImage **)(pRecord + internalOffset);
    return pTex ? pTex->pObj : Tcl_NewObj();
}

// Puts the saved texture back into the slot.
void teximageRestore(ClientData, Tk_Window, char *pInternal, char *pSave) {
    memcpy(pInternal, pSave, sizeof(VlxTexImage *));
}

// Releases the texture held by the slot or save area and clears it.
void teximageFree(ClientData, Tk_Window, char *pInternal) {
    VlxTexImage *pTex;
    memcpy(&pTex, pInternal, sizeof(pTex));
    texImageDelete(pTex);
    pTex = nullptr;
    memcpy(pInternal, &pTex, sizeof(pTex));
}

// ---------------------------------------------------------------------------
// Texture coordinates.

// The value of -texcoords: s t pairs, read as two-number points into a
// block of floats; none at all is the default square.
constexpr VlxCoordRule texcoordsRule = {
    2, 2, 0, -1, {nullptr, 0},
    {"Uneven number of values in -texcoords list", 0}, {nullptr, 0},
    {nullptr, 0}};

// Sets the slot to the pairs of the new value, or to null for an empty list
// (the default square then applies), moving the old value to the save area.
// A value that is not a list, has an odd number of elements or an element
// that is not a number gives TCL_ERROR and leaves the slot as it was; so
// does one of more values than a block holds (which a Tcl list can reach
// only when VLX_BLOCK_MAX is lowered below its default).
int texcoordsSet(ClientData, Tcl_Interp *interp, Tk_Window, Tcl_Obj **ppValue,
                 char *pRecord, int internalOffset, char *pSave, int) {
    VlxTexCoords **ppSlot = (VlxTexCoords **)(pRecord + internalOffset);
    int nPair;
    if (VlxCoordsCheck(interp, *ppValue, &texcoordsRule, &nPair) != TCL_OK) {
        return TCL_ERROR;
    }

    VlxTexCoords *pNew = nullptr;
    if (nPair > 0) {
        Tcl_WideUInt nByte =
            sizeof(VlxTexCoords) + sizeof(float) * 2 * (Tcl_WideUInt)nPair;
        if (VlxCheckBlockSize(interp, nByte) != TCL_OK) return TCL_ERROR;
        VlxScoped<VlxTexCoords> pBlock((VlxTexCoords *)VlxAlloc(nByte));
        pBlock.get()->aCoord = (float *)(pBlock.get() + 1);
        if (VlxCoordsRead(interp, *ppValue, &texcoordsRule, 0, nPair,
                          pBlock.get()->aCoord) != TCL_OK) {
            return TCL_ERROR;
        }
        pNew = pBlock.release();
        pNew->nRef = 1;
        pNew->nCoord = nPair;
        pNew->pObj = VlxIncrRefCount(*ppValue);
    }
    memcpy(pSave, ppSlot, sizeof(*ppSlot));
    *ppSlot = pNew;
    return TCL_OK;
}

// The value as given, or an empty string when there are no coordinates.
Tcl_Obj *texcoordsGet(ClientData, Tk_Window, char *pRecord,
                      int internalOffset) {
    VlxTexCoords *pCoords = *(VlxTexCoords **)(pRecord + internalOffset);
    return pCoords ? pCoords->pObj : Tcl_NewObj();
}

// Puts the saved coordinates back into the slot.
void texcoordsRestore(ClientData, Tk_Window, char *pInternal, char *pSave) {
    memcpy(pInternal, pSave, sizeof(VlxTexCoords *));
}

// Lets go of the coordinates held by the slot or save area (the last
// holder releases them) and clears it.
void texcoordsFree(ClientData, Tk_Window, char *pInternal) {
    VlxTexCoords *pCoords;
    memcpy(&pCoords, pInternal, sizeof(pCoords));
    if (pCoords == nullptr) return;
    VLX_ASSERT(pCoords->nRef > 0);
    if (--pCoords->nRef == 0) {
        VlxDecrRefCount(pCoords->pObj);
        VlxFree(pCoords);
    }
    pCoords = nullptr;
    memcpy(pInternal, &pCoords, sizeof(pCoords));
}

// ---------------------------------------------------------------------------
// Attributes: -colors, -facecolors and -normals.
//
// A value holds one entry per vertex, corner or face, N of them as the
// kind's rule counts them for the item. It is given either as a list of N
// entries (colours in every form a colour option takes; normals as lists of
// x y z) or flat, as numbers: 3*N numbers are r g b (x y z) per entry, 4*N
// numbers (colours only) r g b a. The element count alone tells the forms
// apart, as N, 3*N and 4*N differ for every N above 0. An empty value is no
// attribute.

// Sets interp's result to "bad OPTION element I: WHY" and returns
// TCL_ERROR.
int attribBad(Tcl_Interp *interp, const char *zOption, int i,
              Tcl_Obj *pWhy) {
    if (interp == nullptr) {
        Tcl_DecrRefCount(pWhy);
        return TCL_ERROR;
    }
    Tcl_Obj *pMsg = Tcl_ObjPrintf("bad %s element %d: ", zOption, i);
    Tcl_AppendObjToObj(pMsg, pWhy);
    Tcl_DecrRefCount(pWhy);
    Tcl_ResetResult(interp);
    Tcl_SetObjResult(interp, pMsg);
    return TCL_ERROR;
}

// Reads element i as a finite number into *pOut; else the message of
// attribBad.
inline int attribNumber(Tcl_Interp *interp, const char *zOption,
                        Tcl_Obj *pElem, int i, float *pOut) {
    double value;
    if (Tcl_GetDoubleFromObj(nullptr, pElem, &value) != TCL_OK) {
        return attribBad(interp, zOption, i, Tcl_ObjPrintf(
            "expected number but got \"%s\"", Tcl_GetString(pElem)));
    }
    if (!isfinite(value) || !isfinite((float)value)) {
        return attribBad(interp, zOption, i, Tcl_ObjPrintf(
            "\"%s\" is not a finite number", Tcl_GetString(pElem)));
    }
    *pOut = (float)value;
    return TCL_OK;
}

// Makes unit vectors of the n normals of a; a zero normal stays zero.
void attribNormalize(float *a, int n) {
    for (int i = 0; i < n; i++, a += 3) {
        float len = VlxMagnitude(a[0], a[1], a[2]);
        if (len > 0.0f && isfinite(len)) {
            a[0] /= len;
            a[1] /= len;
            a[2] /= len;
        }
    }
}

// The attribute value of pValue for an item of nEntry entries under pRule,
// or null with a message in interp (when given). The message names the
// option, what the count should be and what was given.
VlxAttrib *attribParse(Tcl_Interp *interp, Tk_Window tkwin,
                       const VlxAttribRule *pRule, const char *zOption,
                       Tcl_Obj *pValue, int nEntry) {
    int nElem;
    Tcl_Obj **apElem;
    if (Tcl_ListObjGetElements(interp, pValue, &nElem, &apElem) != TCL_OK) {
        return nullptr;
    }
    bool isColor = pRule->eAttr == ATTRIB_COLOR;
    Tcl_WideInt n = nEntry;
    int nComp;
    bool isFlat = true;
    if (nElem == n) {
        isFlat = false;
        nComp = isColor ? 4 : 3;
    } else if (nElem == 3 * n) {
        nComp = 3;
    } else if (isColor && nElem == 4 * n) {
        nComp = 4;
    } else {
        if (interp) {
            const char *zWhat = isColor ? "color" : "normal";
            const char *zPlural = nEntry == 1 ? "" : "s";
            Tcl_Obj *pMsg = Tcl_ObjPrintf(
                "wrong number of elements in %s: expected %d %s%s, one per %s "
                "(a list of %d %s%s or %lld", zOption, nEntry, zWhat, zPlural,
                pRule->zEach, nEntry, isColor ? "color" : "x y z list",
                zPlural, (long long)(3 * n));
            if (isColor) {
                Tcl_AppendPrintfToObj(pMsg, " or %lld", (long long)(4 * n));
            }
            Tcl_AppendPrintfToObj(pMsg, " numbers), got %d", nElem);
            Tcl_ResetResult(interp);
            Tcl_SetObjResult(interp, pMsg);
        }
        return nullptr;
    }
    Tcl_WideUInt nByte = sizeof(VlxAttrib) +
                         (Tcl_WideUInt)n * nComp * sizeof(float);
    if (VlxCheckBlockSize(interp, nByte) != TCL_OK) return nullptr;
    VlxScoped<VlxAttrib> pBlock((VlxAttrib *)VlxAlloc((size_t)nByte));
    VlxAttrib *pAttrib = pBlock.get();
    pAttrib->aValue = (float *)(pAttrib + 1);
    float *a = pAttrib->aValue;
    if (isFlat) {
        for (int i = 0; i < nElem; i++) {
            if (attribNumber(interp, zOption, apElem[i], i, &a[i]) != TCL_OK) {
                return nullptr;
            }
        }
    } else if (isColor) {
        for (int i = 0; i < nElem; i++) {
            if (colorParse(interp, tkwin, apElem[i], &a[4 * i]) != TCL_OK) {
                // Tk's message for the colour follows the element's index.
                Tcl_Obj *pWhy = interp ? Tcl_DuplicateObj(Tcl_GetObjResult(interp))
                                       : Tcl_NewObj();
                attribBad(interp, zOption, i, pWhy);
                return nullptr;
            }
            for (int c = 0; c < 4; c++) {
                if (!isfinite(a[4 * i + c])) {
                    attribBad(interp, zOption, i, Tcl_ObjPrintf(
                        "\"%s\" holds a number that is not finite",
                        Tcl_GetString(apElem[i])));
                    return nullptr;
                }
            }
        }
    } else {
        for (int i = 0; i < nElem; i++) {
            int nXyz;
            Tcl_Obj **apXyz;
            if (Tcl_ListObjGetElements(nullptr, apElem[i], &nXyz, &apXyz) !=
                    TCL_OK || nXyz != 3) {
                attribBad(interp, zOption, i, Tcl_ObjPrintf(
                    "expected a list of 3 numbers but got \"%s\"",
                    Tcl_GetString(apElem[i])));
                return nullptr;
            }
            for (int c = 0; c < 3; c++) {
                if (attribNumber(interp, zOption, apXyz[c], i,
                                 &a[3 * i + c]) != TCL_OK) {
                    return nullptr;
                }
            }
        }
    }
    if (!isColor) attribNormalize(a, nEntry);
    pAttrib->isOpaque = 1;
    if (nComp == 4) {
        for (int i = 0; i < nEntry && pAttrib->isOpaque; i++) {
            pAttrib->isOpaque = a[4 * i + 3] == 1.0f;
        }
    }
    pAttrib->nEntry = nEntry;
    pAttrib->nComp = nComp;
    pAttrib->pObj = VlxIncrRefCount(pValue);
    pAttrib->nRef = 1;
    return pBlock.release();
}

// Lets go of an attribute value: the last record holding it releases it.
// Null does nothing.
void attribDelete(VlxAttrib *pAttrib) {
    if (pAttrib == nullptr) return;
    VLX_ASSERT(pAttrib->nRef > 0);
    if (--pAttrib->nRef > 0) return;
    VlxDecrRefCount(pAttrib->pObj);
    VlxFree(pAttrib);
}

// The name of the option that reads its values against pRule, for
// messages: Tk does not hand a set procedure its entry, so it is found in
// the kind's option array.
const char *attribName(const VlxItem *pItem, const VlxAttribRule *pRule) {
    for (const Tk_OptionSpec *pSpec = pItem->pType->aOptionSpec;
         pSpec->type != TK_OPTION_END; pSpec++) {
        if (pSpec->clientData == &pRule->custom) return pSpec->optionName;
    }
    VLX_ASSERT(!"an attribute rule belongs to an entry of its kind");
    return "";
}

// Sets the slot to the value read against the rule (clientData), or to
// null for an empty value, moving the old value to the save area. A value
// that does not fit the item gives TCL_ERROR and leaves the slot as it
// was. A replacement made by `coords` takes over its template's value
// (without reading it again) when the new geometry has as many entries as
// the template had, and drops it otherwise.
int attribSet(ClientData clientData, Tcl_Interp *interp, Tk_Window tkwin,
              Tcl_Obj **ppValue, char *pRecord, int internalOffset,
              char *pSave, int) {
    const VlxAttribRule *pRule = (const VlxAttribRule *)clientData;
    const VlxItem *pItem = (const VlxItem *)pRecord;
    VlxAttrib **ppSlot = (VlxAttrib **)(pRecord + internalOffset);
    const VlxItem *pTemplate =
        pItem->pPending ? pItem->pPending->pTemplate : nullptr;
    int nEntry = pRule->xCount(VlxRecordItem(pItem));
    int nElem;
    if (Tcl_ListObjLength(interp, *ppValue, &nElem) != TCL_OK) {
        return TCL_ERROR;
    }
    VlxAttrib *pNew = nullptr;
    bool isRead = nElem == 0;
    if (pTemplate && pTemplate->pType == pItem->pType) {
        VlxAttrib *pOld;
        memcpy(&pOld, (const char *)pTemplate + internalOffset, sizeof(pOld));
        if (pOld && pOld->pObj == *ppValue) {
            if (pOld->nEntry == nEntry) {
                pNew = pOld;        // never changed once made: held again
                pNew->nRef++;
            }
            isRead = true;
        }
    }
    if (!isRead) {
        pNew = attribParse(interp, tkwin, pRule, attribName(pItem, pRule),
                           *ppValue, nEntry);
        if (pNew == nullptr) {
            if (!pTemplate) return TCL_ERROR;
            if (interp) Tcl_ResetResult(interp);
        }
    }
    memcpy(pSave, ppSlot, sizeof(*ppSlot));
    *ppSlot = pNew;
    return TCL_OK;
}

// The value as given, or an empty string when there is none.
Tcl_Obj *attribGet(ClientData, Tk_Window, char *pRecord, int internalOffset) {
    VlxAttrib *pAttrib = *(VlxAttrib **)(pRecord + internalOffset);
    return pAttrib ? pAttrib->pObj : Tcl_NewObj();
}

// Puts the saved value back into the slot.
void attribRestore(ClientData, Tk_Window, char *pInternal, char *pSave) {
    memcpy(pInternal, pSave, sizeof(VlxAttrib *));
}

// Releases the value held by the slot or save area and clears it.
void attribFree(ClientData, Tk_Window, char *pInternal) {
    VlxAttrib *pAttrib;
    memcpy(&pAttrib, pInternal, sizeof(pAttrib));
    attribDelete(pAttrib);
    pAttrib = nullptr;
    memcpy(pInternal, &pAttrib, sizeof(pAttrib));
}

// ---------------------------------------------------------------------------
// The custom option types.

const Tk_ObjCustomOption colorOption = {
    "vlxcolor", colorSet, nullptr, colorRestore, nullptr, nullptr
};
const Tk_ObjCustomOption tagsOption = {
    "tags", tagsSet, tagsGet, tagsRestore, tagsFree, nullptr
};
const Tk_ObjCustomOption teximageOption = {
    "teximage", teximageSet, teximageGet, teximageRestore, teximageFree, nullptr
};
const Tk_ObjCustomOption texcoordsOption = {
    "texcoords", texcoordsSet, texcoordsGet, texcoordsRestore, texcoordsFree,
    nullptr
};

// The entries that become custom types by their option name.
const struct {
    const char *zName;
    const Tk_ObjCustomOption *pType;
} aNamedOption[] = {
    {"-tags", &tagsOption},
    {"-teximage", &teximageOption},
    {"-texcoords", &texcoordsOption},
};

float aCoords[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};

// Guards the rewrite of the option arrays (Tcl makes the mutex on first use).
Tcl_Mutex specMutex;

// Rewrites the entries of aSpec that still have their plain Tk type; an
// entry rewritten before is left alone, so that once an array is rewritten
// it is only ever read. The caller holds specMutex.
void specRewrite(Tk_OptionSpec *aSpec) {
    for (Tk_OptionSpec *pSpec = aSpec; pSpec->type != TK_OPTION_END; pSpec++) {
        if (pSpec->type == TK_OPTION_COLOR) {
            pSpec->type = TK_OPTION_CUSTOM;
            pSpec->clientData = &colorOption;
            pSpec->objOffset = pSpec->internalOffset;
            continue;
        }
        if (pSpec->type == TK_OPTION_SYNONYM || pSpec->optionName == nullptr) {
            continue;
        }
        if (pSpec->type == TK_OPTION_STRING && pSpec->clientData != nullptr) {
            // An attribute: the entry names its rule, which entries of
            // several arrays may share; it is filled by the first.
            VlxAttribRule *pRule = (VlxAttribRule *)pSpec->clientData;
            if (pRule->custom.setProc == nullptr) {
                pRule->custom = Tk_ObjCustomOption{
                    "attrib", attribSet, attribGet, attribRestore, attribFree,
                    pRule};
            }
            pSpec->type = TK_OPTION_CUSTOM;
            pSpec->clientData = &pRule->custom;
            pSpec->objOffset = -1;
            continue;
        }
        for (const auto &named : aNamedOption) {
            if (strcmp(pSpec->optionName, named.zName) != 0) continue;
            if (pSpec->clientData != named.pType) {
                pSpec->type = TK_OPTION_CUSTOM;
                pSpec->clientData = named.pType;
                pSpec->objOffset = -1;
            }
            break;
        }
    }
}

}  // namespace

extern "C" {

// The texture coordinates of an item without -texcoords: the unit square's
// corners, counter-clockwise from the origin.
const VlxTexCoords defCoords = {nullptr, 1, 4, aCoords};

// Reads a colour as every colour option does (colorParse above); for
// commands that take colours outside an option table.
int VlxColorFromObj(Tcl_Interp *interp, Tk_Window tkwin, Tcl_Obj *pValue,
                    float aRGBA[4]) {
    return colorParse(interp, tkwin, pValue, aRGBA);
}

// Rewrites aSpec in place, the first time it is handed over, so that colour
// entries and the entries named -tags, -teximage and -texcoords use the
// custom types of this file, then makes the Tk option table from it for the
// calling thread; the caller gives it back with Tk_DeleteOptionTable. Safe
// to call from several threads at once: the rewrite is done under a mutex,
// and an array already rewritten is not written again.
Tk_OptionTable VlxCreateOptionTable(Tcl_Interp *interp, Tk_OptionSpec *aSpec) {
    Tcl_MutexLock(&specMutex);
    specRewrite(aSpec);
    Tcl_MutexUnlock(&specMutex);
    return Tk_CreateOptionTable(interp, aSpec);
}

}  // extern "C"
