// vlxpolygon.cpp -- polygon items: meshes of faces that share vertices.
//
// A polygon item is one block: the record, the distinct vertices, one
// normal per face, the vertex index of every corner and the running corner
// count per face -- but for an item whose geometry (all but the record)
// fits in 64 bytes, as one triangle's does: its geometry has a slot of the
// widget's pool (VlxPolygonRuns, vlxslots.cpp) instead, which the first
// frame after the draw list changed lays out in draw order, so that a
// scene of many such items is drawn from one ascending stretch of memory
// rather than from records scattered over the heap (see "Spans").
// Vertices are shared between and within faces by their exact
// single-precision value, found at creation through a temporary
// table keyed by the three float bit patterns. The option values are not
// in the record: items of equal values share one record of them (a look,
// see PolygonLook), so that a scene of many small items of a few looks
// pays for its values a few times, not once per item. What only some items
// need -- the smoothed normals of a smooth one, cut faces, corner arrays
// -- hangs from the record in a block of its own (PolygonMore).
//
// A face whose outline the fan from its first corner does not fill as it
// says (a concave or self-crossing one) is cut into triangles in its plane
// at creation (vlxfill.cpp), kept beside the record in one more block
// (FaceCuts, in the PolygonMore); faceTriangles gives the triangles of any face, and drawing,
// the selection drawing and the pick all go through it. An item of convex
// faces has no such block.
//
// Faces are drawn filled with the material and lighting when the widget has
// lights, filled in the plain colour when it has none, or as closed outlines
// in the plain colour. Normals are derived data, computed on the first lit
// draw and kept while ITEMFLAG_NORMALS_VALID is set. Translucent faces (only
// with the widget's -enablealpha) are queued as depth-sorted callbacks so
// that they are drawn back to front after all opaque geometry. Lit items of
// one material that follow one another in the draw list are drawn as one
// run: one setting of the state, one batch of triangles.
//
// The attributes -colors and -normals (one entry per corner) and
// -facecolors (one per face) are values of the attribute option type
// (vlxoptions.cpp) beside the block; with them the faces take those
// colours (lit, as the material's ambient and diffuse colour) and normals,
// and decide their translucency one by one. A mesh of triangles with
// attributes is drawn from corner arrays, a second welding of its corners
// by place, normal and colour made on its first draw (CornerArrays); an
// item without attributes has none and draws as it always did.
//
// A texture value gets one GL texture object, made the first time a face
// with it is drawn and deleted with the value (VlxTexImageRelease), so that
// later faces and redraws only bind it.
//
// Owns: the polygon records with their cut faces, smoothed normals and
// corner arrays, the widget's shared records of option values (its option
// store, VlxOptionStore), and the GL texture objects of texture values.
// Calls: the drawing module's queue, the face cuts of vlxfill.cpp, the
// coordinate helpers of the item framework, the pick ray's geometry
// (vlxray.cpp), the matrix module's vectors (vlxmatrix.cpp), the surface
// (the context a texture object is deleted in) and the resource layer; the
// framework and the drawing module call it through its descriptor. It draws
// after the GL state protocol of vlxInt.h. Its hit in a pick volume (xHit)
// tests the faces as the hit test's drawing sends them, through an index of
// the faces (vlxbvh.cpp) when they are many.

#include "vlxInt.h"

#include <algorithm>
#include <new>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

namespace {

// The faces of a polygon that the fan from their first corner does not
// fill as their outline says (VlxFillFace), with the triangles they are
// cut into: this record and then the arrays, in the block of the item's
// PolygonMore, behind it. The cuts are made
// with the item and kept through its transforms, which are affine; an item
// whose faces their fans fill has none.
struct FaceCuts {
    int nCut;                       // faces cut
    int *aFace;                     // nCut face numbers, ascending
    int *aEnd;                      // per cut face, index in aPoint behind
                                    // its last point
    VlxFacePoint *aPoint;           // three per triangle
};

// The option values of polygon items, in a record that items of equal
// values share (PolygonLook), never changed while it is shared.
struct PolygonOptions {
    int style;                      // -style, POLYGON_*
    VlxColor color;                 // -color
    VlxColor ambient;               // -ambient
    VlxColor diffuse;               // -diffuse
    VlxColor specular;              // -specular
    double shininess;               // -shininess
    int smooth;                     // -smooth
    int texfilter;                  // -texfilter, TEXFILTER_*
    VlxTexImage *pTexImage;         // -teximage or null
    VlxTexCoords *pTexCoords;       // -texcoords or null
    double width;                   // -width of outlines, pixels
    VlxAttrib *pColors;             // -colors: one per corner, or null
    VlxAttrib *pFaceColors;         // -facecolors: one per face, or null
    VlxAttrib *pNormals;            // -normals: one per corner, or null
};

// The Tk option record of polygon items: a copy of an item's header (for
// -tags and -hidden, see VlxOptionStore) and the option values.
struct PolygonRecord {
    VlxItem common;
    PolygonOptions o;
};

// What few items need beside their block, made when first needed: the cut
// faces (made at creation), the corner arrays and the smoothed normals
// (made on a draw).
struct PolygonMore {
    FaceCuts *pCuts;                // the faces cut, in this block, or null
    struct CornerArrays *pArrays;   // owned, or null: see CornerArrays
    VlxVertex *aVertexNormal;       // nVertex smoothed unit normals, or null
    int cornersAgree;               // with valid smooth normals: every
                                    // corner's normal is its vertex's
};

// A polygon item is one block: this record, then its geometry: nVertex
// vertices, nFace face normals, nIdx corner indices (into aVertex) and per
// face the index in aIdx behind its last corner; common.aVertex points to
// the geometry, which for a small item is a slot of the widget's pool
// (polygonIsPooled) and may move when a frame lays the pool out anew. The
// option values are the shared record pOpt points into; what only some
// items need hangs from pMore.
struct VlxPolygonItem {
    VlxItem common;
    const PolygonOptions *pOpt;     // held: the item's PolygonLook
    int nFace;
    int nIdx;                       // number of corners
    PolygonMore *pMore;             // owned, or null

    VlxVertex *aFaceNormal() const {
        return common.aVertex + common.nVertex;
    }
    int *aIdx() const { return (int *)(aFaceNormal() + nFace); }
    int *aFinalVertex() const { return aIdx() + nIdx; }
    VlxVertex *aVertexNormal() const {
        return pMore ? pMore->aVertexNormal : nullptr;
    }
    FaceCuts *pCuts() const { return pMore ? pMore->pCuts : nullptr; }
    struct CornerArrays *pArrays() const {
        return pMore ? pMore->pArrays : nullptr;
    }
};

enum {                              // PolygonOptions.texfilter
    TEXFILTER_NEAREST = 0,
    TEXFILTER_LINEAR = 1,
    TEXFILTER_MIPMAP = 2
};
const char *const TexFilters[] = {"nearest", "linear", "mipmap", nullptr};
static_assert(offsetof(VlxPolygonItem, common) == 0,
              "the header is the first member of the record");

// The bytes of a slot of the pool: a triangle's geometry, three vertices,
// its normal, three corner indices and its end, on one cache line.
constexpr size_t RUN_SLOT_BYTES = 64;
static_assert(3 * sizeof(VlxVertex) + sizeof(VlxVertex) + 4 * sizeof(int) ==
                  RUN_SLOT_BYTES,
              "one triangle's geometry fills a slot");

// Whether p's geometry is a slot of the widget's pool.
inline bool polygonIsPooled(const VlxPolygonItem *p) {
    return p->common.aVertex != (const VlxVertex *)&p[1];
}

const char *const PolygonStyles[] = {"solid", "outline", nullptr};

// The attributes: -colors and -normals take one entry per corner, face
// after face; -facecolors one per face.
int polygonCornerCount(const VlxItem *pItem) {
    return ((const VlxPolygonItem *)pItem)->nIdx;
}
int polygonFaceCount(const VlxItem *pItem) {
    return ((const VlxPolygonItem *)pItem)->nFace;
}
VlxAttribRule colorsRule = {ATTRIB_COLOR, "corner", polygonCornerCount, {}};
VlxAttribRule faceColorsRule = {ATTRIB_COLOR, "face", polygonFaceCount, {}};
VlxAttribRule normalsRule = {ATTRIB_NORMAL, "corner", polygonCornerCount, {}};

Tk_OptionSpec polygon_option_array[] = {
    {TK_OPTION_STRING, "-tags", nullptr, nullptr, "", -1, 0, 0, nullptr, 0},
    {TK_OPTION_BOOLEAN, "-hidden", nullptr, nullptr, "false", -1,
     offsetof(PolygonRecord, common.hidden), 0, nullptr, 0},
    {TK_OPTION_STRING_TABLE, "-style", nullptr, nullptr, "solid", -1,
     offsetof(PolygonRecord, o.style), 0, PolygonStyles, 0},
    {TK_OPTION_DOUBLE, "-shininess", nullptr, nullptr, "0.0", -1,
     offsetof(PolygonRecord, o.shininess), 0, nullptr, 0},
    {TK_OPTION_COLOR, "-ambient", nullptr, nullptr, "0.2 0.2 0.2 1.0", -1,
     offsetof(PolygonRecord, o.ambient), 0, nullptr, 0},
    {TK_OPTION_COLOR, "-diffuse", nullptr, nullptr, "0.8 0.8 0.8 1.0", -1,
     offsetof(PolygonRecord, o.diffuse), 0, nullptr, 0},
    {TK_OPTION_COLOR, "-specular", nullptr, nullptr, "0.0 0.0 0.0 1.0", -1,
     offsetof(PolygonRecord, o.specular), 0, nullptr, 0},
    {TK_OPTION_COLOR, "-color", nullptr, nullptr, "white", -1,
     offsetof(PolygonRecord, o.color), 0, nullptr, 0},
    {TK_OPTION_BOOLEAN, "-smooth", nullptr, nullptr, "0", -1,
     offsetof(PolygonRecord, o.smooth), 0, nullptr, 0},
    {TK_OPTION_STRING, "-teximage", nullptr, nullptr, "", -1,
     offsetof(PolygonRecord, o.pTexImage), 0, nullptr, 0},
    {TK_OPTION_STRING, "-texcoords", nullptr, nullptr, "", -1,
     offsetof(PolygonRecord, o.pTexCoords), 0, nullptr, 0},
    {TK_OPTION_DOUBLE, "-width", nullptr, nullptr, "1.0", -1,
     offsetof(PolygonRecord, o.width), 0, nullptr, 0},
    {TK_OPTION_STRING_TABLE, "-texfilter", nullptr, nullptr, "linear", -1,
     offsetof(PolygonRecord, o.texfilter), 0, TexFilters, 0},
    {TK_OPTION_STRING, "-colors", nullptr, nullptr, "", -1,
     offsetof(PolygonRecord, o.pColors), 0, &colorsRule, 0},
    {TK_OPTION_STRING, "-facecolors", nullptr, nullptr, "", -1,
     offsetof(PolygonRecord, o.pFaceColors), 0, &faceColorsRule, 0},
    {TK_OPTION_STRING, "-normals", nullptr, nullptr, "", -1,
     offsetof(PolygonRecord, o.pNormals), 0, &normalsRule, 0},
    {TK_OPTION_END, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0}
};

// ---------------------------------------------------------------------------
// The shared option records.
//
// Items of equal option values share one record of them, a PolygonLook,
// which a table of the widget (VlxPolygonLooks) finds by its values: a
// mesh of many separate items of a few looks then pays for each look once.
// A look is never changed while it is in the table. Configuring an item
// works on a record of its own (lookOpen: a copy of the item's look, each
// value held once more by the copy), which the commit enters into the
// table (lookCommit): an equal look there takes the item, and the copy is
// freed, or else the copy becomes a look of the table. The item lets go of
// its old look, which goes, with its values, when no item holds it.
//
// Looks are equal when every value is: numbers, choices and the values
// that are blocks (textures, texture coordinates, attributes) by their
// bits, colours by their components and the strings they were given as,
// which cget reports. The table's memory comes from VlxAlloc; it is made
// with the first look and freed with the last.

struct PolygonLook {
    PolygonRecord rec;              // the header: zero but while configured
    PolygonLook *pNext;             // in its bucket of the table
    unsigned int hash;              // lookHash of rec.o
    int nRef;                       // items holding it
};
static_assert(offsetof(PolygonLook, rec) == 0,
              "a look is the record Tk is handed");

}  // namespace

// The widget's table of looks: chains of nBucket buckets (a power of two),
// nLook looks in all. pDefault is the look of the default values, which an
// item created without options takes (not held: cleared when it goes).
struct VlxPolygonLooks {
    PolygonLook **apBucket;
    unsigned int nBucket;
    int nLook;
    PolygonLook *pDefault;
};

// A stretch of the draw list, nItem items from index iDraw, that an opaque
// pass draws from the pool alone (see "Spans").
struct PolygonSpan {
    size_t iDraw;
    size_t nItem;
};

// The widget's pool of small items' geometry and what the last preparation
// of a frame found in the draw list (apDraw, nDraw, as made for the
// drawListMade'th time; isFound while it holds): the spans, in order.
struct VlxPolygonRuns {
    VlxSlotPool *pPool;
    VlxItem *const *apDraw;
    size_t nDraw;
    unsigned long long made;
    int isFound;
    PolygonSpan *aSpan;
    size_t nSpan;
    size_t nSpanAlloc;
};

namespace {

PolygonLook *lookOf(const PolygonOptions *pOpt) {
    return (PolygonLook *)((char *)pOpt - offsetof(PolygonLook, rec.o));
}

// Mixes the 8 bytes at pWord into the hash h.
inline uint64_t lookMix(uint64_t h, const void *pWord) {
    uint64_t w;
    memcpy(&w, pWord, sizeof(w));
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

// The hash of a look's values: all but the colours' value objects, whose
// strings equal looks share and whose components follow from them.
unsigned int lookHash(const PolygonOptions &o) {
    uint64_t h = (uint64_t)o.style << 32 ^ (uint64_t)o.smooth << 8 ^
                 (uint64_t)o.texfilter;
    for (const VlxColor *pColor : {&o.color, &o.ambient, &o.diffuse,
                                   &o.specular}) {
        h = lookMix(h, &pColor->red);
        h = lookMix(h, &pColor->blue);
    }
    for (const void *pWord : {(const void *)&o.shininess,
                              (const void *)&o.width,
                              (const void *)&o.pTexImage,
                              (const void *)&o.pTexCoords,
                              (const void *)&o.pColors,
                              (const void *)&o.pFaceColors,
                              (const void *)&o.pNormals}) {
        h = lookMix(h, pWord);
    }
    return (unsigned int)(h ^ (h >> 32));
}

bool colorSame(const VlxColor &a, const VlxColor &b) {
    if (memcmp(&a.red, &b.red, 4 * sizeof(float)) != 0) return false;
    if (a.pObj == b.pObj) return true;
    if (a.pObj == nullptr || b.pObj == nullptr) return false;
    return strcmp(Tcl_GetString(a.pObj), Tcl_GetString(b.pObj)) == 0;
}

bool lookSame(const PolygonOptions &a, const PolygonOptions &b) {
    return a.style == b.style && colorSame(a.color, b.color)
           && colorSame(a.ambient, b.ambient)
           && colorSame(a.diffuse, b.diffuse)
           && colorSame(a.specular, b.specular)
           && memcmp(&a.shininess, &b.shininess, sizeof(double)) == 0
           && a.smooth == b.smooth && a.texfilter == b.texfilter
           && a.pTexImage == b.pTexImage && a.pTexCoords == b.pTexCoords
           && memcmp(&a.width, &b.width, sizeof(double)) == 0
           && a.pColors == b.pColors && a.pFaceColors == b.pFaceColors
           && a.pNormals == b.pNormals;
}

extern const VlxItemType polygonType;

// The widget's option table of polygon items, which the item framework
// makes before it hands the store its first polygon and keeps while any
// polygon exists.
Tk_OptionTable lookTable(VlxWidget *pWidget) {
    Tk_OptionTable table = pWidget->aItemOptionTable[polygonType.eKind];
    VLX_ASSERT(table != nullptr);
    return table;
}

// Frees a look that no item holds, or a record from lookOpen, with the
// values it holds. Of a record without texture, texture coordinates or
// attributes Tk would release only the colours' value objects (the other
// options keep nothing but numbers, and the tags live in the tag store),
// and so that is done without it, which is quicker.
void lookFree(VlxWidget *pWidget, PolygonLook *pLook) {
    PolygonOptions &o = pLook->rec.o;
    if (o.pTexImage || o.pTexCoords || o.pColors || o.pFaceColors
        || o.pNormals) {
        memset(&pLook->rec.common, 0, sizeof(VlxItem));
        Tk_FreeConfigOptions((char *)&pLook->rec,
                             lookTable(pWidget),
                             pWidget->tkwin);
    } else {
        for (VlxColor *pColor : {&o.color, &o.ambient, &o.diffuse,
                                 &o.specular}) {
            if (pColor->pObj) Tcl_DecrRefCount(pColor->pObj);
        }
    }
    VlxFree(pLook);
}

// Lets go of one hold of a look of pWidget's table; the last takes it out
// of the table and frees it, and the table goes with its last look.
void lookRelease(VlxWidget *pWidget, PolygonLook *pLook) {
    VLX_ASSERT(pLook->nRef > 0);
    if (--pLook->nRef > 0) return;
    VlxPolygonLooks *pLooks = pWidget->pPolygonLooks;
    PolygonLook **pp = &pLooks->apBucket[pLook->hash & (pLooks->nBucket - 1)];
    while (*pp != pLook) pp = &(*pp)->pNext;
    *pp = pLook->pNext;
    if (pLooks->pDefault == pLook) pLooks->pDefault = nullptr;
    lookFree(pWidget, pLook);
    if (--pLooks->nLook == 0) {
        VlxFree(pLooks->apBucket);
        VlxFree(pLooks);
        pWidget->pPolygonLooks = nullptr;
    }
}

// The look of the table equal to pNew's values, held once more, or else
// pNew itself, entered with one hold. pNew is freed when an equal look is
// found.
PolygonLook *lookEnter(VlxWidget *pWidget, PolygonLook *pNew) {
    VlxPolygonLooks *pLooks = pWidget->pPolygonLooks;
    if (pLooks == nullptr) {
        pLooks = (VlxPolygonLooks *)VlxAlloc(sizeof(VlxPolygonLooks));
        pLooks->nBucket = 16;
        pLooks->apBucket =
            (PolygonLook **)VlxAlloc(16 * sizeof(PolygonLook *));
        memset(pLooks->apBucket, 0, 16 * sizeof(PolygonLook *));
        pLooks->nLook = 0;
        pLooks->pDefault = nullptr;
        pWidget->pPolygonLooks = pLooks;
    }
    unsigned int h = lookHash(pNew->rec.o);
    for (PolygonLook *p = pLooks->apBucket[h & (pLooks->nBucket - 1)]; p;
         p = p->pNext) {
        if (p->hash == h && lookSame(p->rec.o, pNew->rec.o)) {
            p->nRef++;
            lookFree(pWidget, pNew);
            return p;
        }
    }
    if ((unsigned int)pLooks->nLook >= 2 * pLooks->nBucket &&
        pLooks->nBucket < (VLX_BLOCK_MAX / sizeof(PolygonLook *)) / 2) {
        unsigned int nNew = 2 * pLooks->nBucket;
        PolygonLook **apNew =
            (PolygonLook **)VlxAlloc(nNew * sizeof(PolygonLook *));
        memset(apNew, 0, nNew * sizeof(PolygonLook *));
        for (unsigned int i = 0; i < pLooks->nBucket; i++) {
            for (PolygonLook *p = pLooks->apBucket[i], *pNext; p; p = pNext) {
                pNext = p->pNext;
                p->pNext = apNew[p->hash & (nNew - 1)];
                apNew[p->hash & (nNew - 1)] = p;
            }
        }
        VlxFree(pLooks->apBucket);
        pLooks->apBucket = apNew;
        pLooks->nBucket = nNew;
    }
    memset(&pNew->rec.common, 0, sizeof(VlxItem));
    pNew->hash = h;
    pNew->nRef = 1;
    pNew->pNext = pLooks->apBucket[h & (pLooks->nBucket - 1)];
    pLooks->apBucket[h & (pLooks->nBucket - 1)] = pNew;
    pLooks->nLook++;
    return pNew;
}

// Starts a record's header as a copy of the item's (VlxOptionStore).
void lookCopyHeader(PolygonRecord *pRec, const VlxItem *pItem) {
    pRec->common = *pItem;
    pRec->common.flags |= ITEMFLAG_RECORD_COPY;
    pRec->common.pNextHash = (VlxItem *)pItem;
}

// xOpen: a record of the item's values, each held once more, as Tk
// releases them: the colours' value objects (which Tk holds without the
// counters), the blocks by their counts.
char *lookOpen(VlxItem *pItem) {
    const VlxPolygonItem *p = (const VlxPolygonItem *)pItem;
    PolygonLook *pNew = (PolygonLook *)VlxAlloc(sizeof(PolygonLook));
    memset(pNew, 0, sizeof(*pNew));
    lookCopyHeader(&pNew->rec, pItem);
    if (p->pOpt) {
        PolygonOptions &o = pNew->rec.o;
        o = *p->pOpt;
        for (VlxColor *pColor : {&o.color, &o.ambient, &o.diffuse,
                                 &o.specular}) {
            if (pColor->pObj) Tcl_IncrRefCount(pColor->pObj);
        }
        if (o.pTexImage) o.pTexImage->nRef++;
        if (o.pTexCoords) o.pTexCoords->nRef++;
        for (VlxAttrib *pAttrib : {o.pColors, o.pFaceColors, o.pNormals}) {
            if (pAttrib) pAttrib->nRef++;
        }
    }
    return (char *)&pNew->rec;
}

// xCommit: the item takes the look of the record's values.
void lookCommit(VlxItem *pItem, char *pRecord) {
    VlxPolygonItem *p = (VlxPolygonItem *)pItem;
    PolygonLook *pNew = (PolygonLook *)pRecord;
    pItem->hidden = pNew->rec.common.hidden;
    PolygonLook *pLook = lookEnter(pItem->pWidget, pNew);
    if (p->pOpt) lookRelease(pItem->pWidget, lookOf(p->pOpt));
    p->pOpt = &pLook->rec.o;
}

// xDiscard.
void lookDiscard(VlxItem *pItem, char *pRecord) {
    lookFree(pItem->pWidget, (PolygonLook *)pRecord);
}

// xView: the item's header and values, none held.
char *lookView(const VlxItem *pItem) {
    const VlxPolygonItem *p = (const VlxPolygonItem *)pItem;
    VLX_ASSERT(p->pOpt);
    PolygonRecord *pRec = (PolygonRecord *)VlxAlloc(sizeof(PolygonRecord));
    lookCopyHeader(pRec, pItem);
    pRec->o = *p->pOpt;
    return (char *)pRec;
}

// xDefaults: the widget's look of the default values, which is at hand
// while an item holds it, else made (mayMake).
int lookDefaults(VlxItem *pItem, int mayMake) {
    VlxPolygonItem *p = (VlxPolygonItem *)pItem;
    VlxWidget *pWidget = pItem->pWidget;
    VlxPolygonLooks *pLooks = pWidget->pPolygonLooks;
    VLX_ASSERT(p->pOpt == nullptr);
    if (pLooks && pLooks->pDefault) {
        pLooks->pDefault->nRef++;
        p->pOpt = &pLooks->pDefault->rec.o;
        return 1;
    }
    if (!mayMake) return 0;
    char *pRecord = lookOpen(pItem);
    int rc = Tk_InitOptions(pWidget->interp, pRecord,
                            lookTable(pWidget),
                            pWidget->tkwin);
    VLX_ASSERT(rc == TCL_OK);
    (void)rc;
    lookCommit(pItem, pRecord);
    pWidget->pPolygonLooks->pDefault = lookOf(p->pOpt);
    return 1;
}

// xRelease.
void lookLetGo(VlxItem *pItem) {
    VlxPolygonItem *p = (VlxPolygonItem *)pItem;
    if (p->pOpt) lookRelease(pItem->pWidget, lookOf(p->pOpt));
    p->pOpt = nullptr;
}

const VlxOptionStore polygonStore = {
    lookOpen, lookCommit, lookDiscard, lookView, lookDefaults, lookLetGo
};

static_assert(sizeof(float) == sizeof(int), "a key word holds one float");

// The temporary table of distinct vertices made during creation, keyed by
// the three float bit patterns: open addressing with linear probing, in the
// table itself for a small item and otherwise in one block from VlxAlloc,
// doubled whenever it is half full, freed on every path out of creation.
// Being one block, it goes back to the system whole; an entry per vertex
// would leave a large mesh's worth of small blocks behind in the
// allocator. The largest table that one block holds has MAX_SLOTS slots, so
// it takes at most MAX_VERTICES distinct vertices (half of them): a polygon
// with more is refused (isFull).
struct VertexTable {
    struct Slot {
        int aKey[3];
        int iVertex;                // -1: the slot is empty
    };
    static constexpr unsigned int MAX_SLOTS =
        (unsigned int)VlxFloorPow2(VLX_BLOCK_MAX / sizeof(Slot));
    static constexpr int MAX_VERTICES = (int)(MAX_SLOTS / 2);
    enum { INLINE_SLOTS = 16 };
    Slot aInline[INLINE_SLOTS];     // the table of a small item: no block
    Slot *aSlot = aInline;
    unsigned int nSlot = INLINE_SLOTS;  // a power of two
    int nUsed = 0;

    VertexTable() { memset(aInline, 0xff, sizeof(aInline)); }
    ~VertexTable() {
        if (aSlot != aInline) VlxFree(aSlot);
    }
    VertexTable(const VertexTable &) = delete;
    VertexTable &operator=(const VertexTable &) = delete;

    static unsigned int hash(const int aKey[3]) {
        unsigned int h = (unsigned int)aKey[0] * 0x9E3779B1u;
        h ^= (unsigned int)aKey[1] * 0x85EBCA77u;
        h = (h << 13) | (h >> 19);
        h ^= (unsigned int)aKey[2] * 0xC2B2AE3Du;
        h ^= h >> 16;
        h *= 0x7FEB352Du;
        h ^= h >> 15;
        return h;
    }

    // The slot that holds aKey, or the empty slot where it belongs.
    Slot *find(const int aKey[3]) const {
        unsigned int i = hash(aKey) & (nSlot - 1);
        for (;; i = (i + 1) & (nSlot - 1)) {
            Slot *s = &aSlot[i];
            if (s->iVertex < 0 || memcmp(s->aKey, aKey, sizeof(s->aKey)) == 0) {
                return s;
            }
        }
    }

    // Whether the table holds MAX_VERTICES keys, so that a new one finds
    // no room. Half full, the largest table is never grown.
    bool isFull() const {
        return nUsed >= MAX_VERTICES;
    }

    void resize(unsigned int nNew) {
        VLX_ASSERT(nNew <= MAX_SLOTS);
        Slot *aOld = aSlot;
        unsigned int nOld = nSlot;
        aSlot = (Slot *)VlxAlloc(nNew * sizeof(Slot));
        memset(aSlot, 0xff, nNew * sizeof(Slot));
        nSlot = nNew;
        for (unsigned int i = 0; i < nOld; i++) {
            if (aOld[i].iVertex >= 0) *find(aOld[i].aKey) = aOld[i];
        }
        if (aOld != aInline) VlxFree(aOld);
    }

    // Enters aKey with the index iVertex unless it is there already.
    // Returns 1 when it was new, 0 when it was there, and -1, changing
    // nothing, when it is new but the table is full.
    int insert(const int aKey[3], int iVertex) {
        Slot *s = find(aKey);
        if (s->iVertex >= 0) return 0;
        if (isFull()) return -1;
        memcpy(s->aKey, aKey, sizeof(s->aKey));
        s->iVertex = iVertex;
        if (++nUsed * 2 > (int)nSlot) resize(nSlot * 2);
        return 1;
    }
};

// The coordinate list of one face: at least three corners.
constexpr VlxCoordRule faceCoordRule = VlxWorldCoordRule(3, -1);

// Corners of a face read at a time, into a block on the stack, while the
// faces are numbered and indexed.
enum { CORNER_CHUNK = 64 };

// The hash key of a vertex: its three bit patterns.
inline void vertexKey(const VlxVertex &v, int aKey[3]) {
    memcpy(aKey, &v, sizeof(VlxVertex));
}

// ---------------------------------------------------------------------------
// The pool of small items' geometry (VlxPolygonRuns).

// The widget's runs record, made with its pool when there is none.
VlxPolygonRuns *runsOf(VlxWidget *pWidget) {
    VlxPolygonRuns *r = pWidget->pPolygonRuns;
    if (r == nullptr) {
        r = (VlxPolygonRuns *)VlxAlloc(sizeof(VlxPolygonRuns));
        memset(r, 0, sizeof(*r));
        r->pPool = VlxSlotPoolNew(RUN_SLOT_BYTES, [](void *pOwner, void *pSlot) {
            ((VlxPolygonItem *)pOwner)->common.aVertex = (VlxVertex *)pSlot;
        });
        pWidget->pPolygonRuns = r;
    }
    return r;
}

// A slot of pWidget's pool for the geometry of p.
VlxVertex *runsTake(VlxWidget *pWidget, VlxPolygonItem *p) {
    return (VlxVertex *)VlxSlotTake(runsOf(pWidget)->pPool, p);
}

// Gives back the slot of pooled item p; the widget's runs record goes with
// the last slot.
void runsGive(VlxPolygonItem *p) {
    VlxWidget *pWidget = p->common.pWidget;
    VlxPolygonRuns *r = pWidget->pPolygonRuns;
    VLX_ASSERT(r != nullptr);
    if (VlxSlotGive(r->pPool, p->common.aVertex) == 0) {
        VlxSlotPoolFree(r->pPool);
        VlxFree(r->aSpan);
        VlxFree(r);
        pWidget->pPolygonRuns = nullptr;
    }
    p->common.aVertex = nullptr;
}

// The bytes a polygon of nFace faces, nIdx corners and nVertex distinct
// vertices may take in one block, counted in 64 bits, which creation
// checks against the limit of a block: its own block and the smoothed
// normals a smooth one takes (in a block of their own, smaller still).
Tcl_WideUInt polygonBlockSize(Tcl_WideUInt nFace, Tcl_WideUInt nIdx,
                              Tcl_WideUInt nVertex) {
    return sizeof(VlxPolygonItem) + 2 * nVertex * sizeof(VlxVertex) +
           nFace * sizeof(VlxVertex) + nFace * sizeof(int) +
           nIdx * sizeof(int);
}

// Sets the message for a polygon with more distinct vertices than the
// vertex table takes and returns TCL_ERROR.
int tooManyVertices(Tcl_Interp *interp) {
    Tcl_ResetResult(interp);
    Tcl_SetObjResult(interp, Tcl_ObjPrintf(
        "Too many coordinates: a polygon holds at most %d distinct vertices",
        VertexTable::MAX_VERTICES));
    return TCL_ERROR;
}

// Makes the record of a polygon of pWidget of nFace faces, nIdx corners and
// nVertex distinct vertices (VlxPolygonItem) and fills in its layout: its
// geometry behind it in its block, or in a slot of the widget's pool when
// it fits one (RUN_SLOT_BYTES); the record and the face normals are zeroed, the vertices, the corners' indices and
// the faces' ends are left to the caller, who writes every one. The size
// must have passed VlxCheckBlockSize (polygonBlockSize), so every count
// fits an int: the block holds at least 4 bytes each. With isNormalsZeroed
// false the face normals are left to the caller too, who zeroes them.
VlxPolygonItem *polygonAlloc(VlxWidget *pWidget, int nFace, int nIdx,
                             int nVertex, bool isNormalsZeroed = true) {
    size_t nByte = (size_t)polygonBlockSize(nFace, nIdx, nVertex) -
                   (size_t)nVertex * sizeof(VlxVertex);
    size_t nGeometry = nByte - sizeof(VlxPolygonItem);
    bool isPooled = nGeometry <= RUN_SLOT_BYTES;
    VlxPolygonItem *p = (VlxPolygonItem *)VlxAlloc(
        isPooled ? sizeof(VlxPolygonItem) : nByte);
    memset(p, 0, sizeof(*p));
    p->common.pWidget = pWidget;
    p->common.aVertex = isPooled ? runsTake(pWidget, p) : (VlxVertex *)&p[1];
    p->common.nVertex = nVertex;
    p->nFace = nFace;
    p->nIdx = nIdx;
    if (isNormalsZeroed) {
        memset(p->aFaceNormal(), 0, (size_t)nFace * sizeof(VlxVertex));
    }
    return p;
}

// The item's PolygonMore, made empty when it has none.
PolygonMore *polygonMore(VlxPolygonItem *p) {
    if (p->pMore == nullptr) {
        p->pMore = (PolygonMore *)VlxAlloc(sizeof(PolygonMore));
        memset(p->pMore, 0, sizeof(PolygonMore));
    }
    return p->pMore;
}

// Lets go of the corner arrays, which hold normals and places.
void polygonDropArrays(VlxPolygonItem *p) {
    if (p->pMore && p->pMore->pArrays) {
        VlxFree(p->pMore->pArrays);
        p->pMore->pArrays = nullptr;
    }
}

// Cuts the faces of the new record p that their fans do not fill
// (VlxFillFace) and keeps them in p->pCuts(), left null when there are none.
// Returns TCL_OK, or TCL_ERROR with the block-size message in interp when
// the triangles would not fit one block; p keeps no cuts then.
int polygonCutFaces(Tcl_Interp *interp, VlxPolygonItem *p) {
    VlxFacePoints points = {nullptr, 0, 0};
    VlxScoped<int> aPair;           // per cut face: its number, its end
    int nCut = 0, nPairAlloc = 0;
    Tcl_WideUInt nRoom = (VLX_BLOCK_MAX - sizeof(PolygonMore) -
                          sizeof(FaceCuts) -
                          2 * (Tcl_WideUInt)p->nFace * sizeof(int)) /
                         sizeof(VlxFacePoint);
    int nMax = INT_MAX / (int)sizeof(VlxFacePoint);
    if (nRoom < (Tcl_WideUInt)nMax) nMax = (int)nRoom;
    int s = 0, rc = VLX_FACE_FAN;
    for (int f = 0; f < p->nFace && rc != VLX_FACE_FULL; f++) {
        int e = p->aFinalVertex()[f];
        rc = VlxFillFace(p->common.aVertex, &p->aIdx()[s], e - s, s, nMax,
                         &points);
        if (rc == VLX_FACE_CUT) {
            if (2 * nCut == nPairAlloc) {
                nPairAlloc = nPairAlloc ? 2 * nPairAlloc : 16;
                aPair.reset((int *)VlxRealloc(aPair.release(),
                                              nPairAlloc * sizeof(int)));
            }
            aPair[2 * nCut] = f;
            aPair[2 * nCut + 1] = points.n;
            nCut++;
        }
        s = e;
    }
    VlxScoped<VlxFacePoint> aPoint(points.a);
    if (rc == VLX_FACE_FULL) {
        return VlxCheckBlockSize(interp, (Tcl_WideUInt)VLX_BLOCK_MAX + 1);
    }
    if (nCut == 0) return TCL_OK;
    // The cuts share the block of the item's PolygonMore, which they make.
    VLX_ASSERT(p->pMore == nullptr);
    size_t nByte = sizeof(PolygonMore) + sizeof(FaceCuts) +
                   points.n * sizeof(VlxFacePoint) +
                   2 * (size_t)nCut * sizeof(int);
    PolygonMore *pMore = (PolygonMore *)VlxAlloc(nByte);
    memset(pMore, 0, sizeof(*pMore));
    FaceCuts *pCuts = (FaceCuts *)&pMore[1];
    pCuts->nCut = nCut;
    pCuts->aPoint = (VlxFacePoint *)&pCuts[1];
    pCuts->aFace = (int *)&pCuts->aPoint[points.n];
    pCuts->aEnd = &pCuts->aFace[nCut];
    // A face cut into nothing (its outline has no inside) adds no points.
    if (points.n > 0) {
        memcpy(pCuts->aPoint, points.a, points.n * sizeof(VlxFacePoint));
    }
    for (int c = 0; c < nCut; c++) {
        pCuts->aFace[c] = aPair[2 * c];
        pCuts->aEnd[c] = aPair[2 * c + 1];
    }
    pMore->pCuts = pCuts;
    p->pMore = pMore;
    return TCL_OK;
}

void polygonDelete(VlxItem *pItem);

// Creates a polygon of nList faces, one coordinate list each. Returns the
// record, or NULL with a coordinate, number or size message in the widget's
// interpreter; nothing is kept then. A polygon whose corners alone are too
// many for one block is refused before any number is read: its block holds
// one index per corner besides at least one vertex.
VlxItem *polygonMultiCreate(VlxWidget *pWidget, int nList,
                            Tcl_Obj *const apList[], const VlxItem *) {
    Tcl_Interp *interp = pWidget->interp;
    Tcl_WideUInt nLeast = 0;
    for (int f = 0; f < nList; f++) {
        int nElem;
        if (Tcl_ListObjLength(nullptr, apList[f], &nElem) == TCL_OK) {
            nLeast += nElem / 3;
        }
    }
    if (VlxCheckBlockSize(interp, polygonBlockSize(nList, nLeast, 1)) !=
        TCL_OK) {
        return nullptr;
    }

    VertexTable vt;
    int nVertex = 0;
    Tcl_WideUInt nIdx = 0;

    // First pass: check every face and number its distinct vertices in the
    // order of their first appearance. A chunk with a number that does not
    // parse is entered corner by corner up to that number, so that a full
    // table before it is reported first, as when every corner is read alone.
    VlxVertex aChunk[CORNER_CHUNK];
    for (int f = 0; f < nList; f++) {
        int nCorner;
        if (VlxCoordsCheck(interp, apList[f], &faceCoordRule, &nCorner) !=
            TCL_OK) {
            return nullptr;
        }
        for (int i = 0; i < nCorner; i += CORNER_CHUNK) {
            int n = nCorner - i < CORNER_CHUNK ? nCorner - i : CORNER_CHUNK;
            bool isRead = VlxCoordsRead(interp, apList[f], &faceCoordRule, i, n,
                                        &aChunk[0].x) == TCL_OK;
            for (int c = 0; c < n; c++) {
                if (!isRead && VlxCoordsRead(interp, apList[f], &faceCoordRule,
                                             i + c, 1, &aChunk[c].x) != TCL_OK) {
                    return nullptr;
                }
                int aKey[3];
                vertexKey(aChunk[c], aKey);
                int isNew = vt.insert(aKey, nVertex);
                if (isNew < 0) {
                    tooManyVertices(interp);
                    return nullptr;
                }
                nVertex += isNew;
            }
            VLX_ASSERT(isRead);     // else a corner's read failed above
        }
        nIdx += nCorner;
    }
    Tcl_WideUInt nWide = polygonBlockSize(nList, nIdx, nVertex);
    if (VlxCheckBlockSize(interp, nWide) != TCL_OK) return nullptr;

    VlxPolygonItem *p = polygonAlloc(pWidget, nList, (int)nIdx, nVertex);
    for (unsigned int i = 0; i < vt.nSlot; i++) {
        const VertexTable::Slot &s = vt.aSlot[i];
        if (s.iVertex >= 0) {
            memcpy(&p->common.aVertex[s.iVertex], s.aKey, sizeof(VlxVertex));
        }
    }

    // Second pass: the vertex index of every corner.
    int k = 0;
    for (int f = 0; f < nList; f++) {
        int nCorner;
        int rc = VlxCoordsCheck(nullptr, apList[f], &faceCoordRule, &nCorner);
        VLX_ASSERT(rc == TCL_OK);
        for (int i = 0; i < nCorner; i += CORNER_CHUNK) {
            int n = nCorner - i < CORNER_CHUNK ? nCorner - i : CORNER_CHUNK;
            rc = VlxCoordsRead(nullptr, apList[f], &faceCoordRule, i, n,
                               &aChunk[0].x);
            VLX_ASSERT(rc == TCL_OK);
            for (int c = 0; c < n; c++) {
                int aKey[3];
                vertexKey(aChunk[c], aKey);
                const VertexTable::Slot *pSlot = vt.find(aKey);
                VLX_ASSERT(pSlot->iVertex >= 0);
                p->aIdx()[k++] = pSlot->iVertex;
            }
        }
        p->aFinalVertex()[f] = k;
    }
    VLX_ASSERT(k == p->nIdx);
    if (polygonCutFaces(interp, p) != TCL_OK) {
        polygonDelete(&p->common);
        return nullptr;
    }
    return &p->common;
}

// Frees the record with its cut faces and corner arrays, and gives back its
// slot of the pool.
void polygonDelete(VlxItem *pItem) {
    VlxPolygonItem *p = (VlxPolygonItem *)pItem;
    if (p->pMore) {
        VlxFree(p->pMore->pArrays);
        VlxFree(p->pMore->aVertexNormal);
        VlxFree(p->pMore);
    }
    if (polygonIsPooled(p)) runsGive(p);
    VlxFree(p);
}

// Whether a normal can be used for lighting: finite and of non-zero length.
bool normalUsable(float x, float y, float z) {
    float len = VlxMagnitude(x, y, z);
    return len > 0.0f && isfinite(len);
}

// The triangles that fill a face, defined with the drawing of faces.
VlxFaceTriangles faceTriangles(const VlxPolygonItem *p, int f);

// Computes the face normals and, with -smooth, the vertex normals, and marks
// them valid. The normal of a face is taken from its first two corners and
// the first later corner that is not in line with them; failing that (the
// first two corners coincide), and for a face that is cut (faceTriangles),
// from the sum over all its edges. A face
// without area (all corners in line, or coinciding) has no normal of its own
// and takes that of the face before it, or (0, 0, 1) when it is the first.
// Such a face adds nothing to the smoothed normals; a vertex used by no
// other face gets the normal of its face.
void polygonNormals(VlxPolygonItem *p) {
    const VlxVertex *aV = p->common.aVertex;
    VlxScoped<unsigned char> aFlat((unsigned char *)VlxAlloc(p->nFace));
    VlxVertex prev = {0.0f, 0.0f, 1.0f};
    int s = 0;
    for (int f = 0; f < p->nFace; f++) {
        int e = p->aFinalVertex()[f];
        VLX_ASSERT(e - s >= 3);
        const VlxVertex &p0 = aV[p->aIdx()[s]];
        const VlxVertex &p1 = aV[p->aIdx()[s + 1]];
        VlxVertex n = prev;
        aFlat[f] = 1;
        // The first corners of a cut face may turn against the face (at a
        // corner of its notch): it takes the sum over its edges.
        bool isCut = p->pCuts() && faceTriangles(p, f).aPoint;
        for (int c = s + 2; c < e && !isCut; c++) {
            const VlxVertex &p2 = aV[p->aIdx()[c]];
            float x, y, z;
            VlxCross(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z, p2.x - p1.x,
                     p2.y - p1.y, p2.z - p1.z, &x, &y, &z);
            if (!normalUsable(x, y, z)) continue;
            VlxNormalize(&x, &y, &z, nullptr);
            if (!isfinite(x) || !isfinite(y) || !isfinite(z)) continue;
            n.x = x;
            n.y = y;
            n.z = z;
            aFlat[f] = 0;
            break;
        }
        if (aFlat[f]) {
            // No three corners from the first two on span a plane, which
            // also happens when the first two coincide, or the face is
            // cut. The sum over all edges still finds the plane of a face
            // that has an area.
            float x = 0.0f, y = 0.0f, z = 0.0f;
            for (int c = s; c < e; c++) {
                const VlxVertex &a = aV[p->aIdx()[c]];
                const VlxVertex &b = aV[p->aIdx()[c + 1 < e ? c + 1 : s]];
                x += (a.y - b.y) * (a.z + b.z);
                y += (a.z - b.z) * (a.x + b.x);
                z += (a.x - b.x) * (a.y + b.y);
            }
            if (normalUsable(x, y, z)) {
                VlxNormalize(&x, &y, &z, nullptr);
                if (isfinite(x) && isfinite(y) && isfinite(z)) {
                    n.x = x;
                    n.y = y;
                    n.z = z;
                    aFlat[f] = 0;
                }
            }
        }
        p->aFaceNormal()[f] = n;
        prev = n;
        s = e;
    }

    if (p->pOpt->smooth) {
        PolygonMore *pMore = polygonMore(p);
        if (pMore->aVertexNormal == nullptr) {
            pMore->aVertexNormal = (VlxVertex *)VlxAlloc(
                (size_t)p->common.nVertex * sizeof(VlxVertex));
        }
        VlxVertex *aN = pMore->aVertexNormal;
        memset(aN, 0, p->common.nVertex * sizeof(VlxVertex));
        s = 0;
        for (int f = 0; f < p->nFace; f++) {
            int e = p->aFinalVertex()[f];
            const VlxVertex &fn = p->aFaceNormal()[f];
            for (int c = s; c < e && !aFlat[f]; c++) {
                VlxVertex &vn = aN[p->aIdx()[c]];
                float sign =
                    VlxDot(vn.x, vn.y, vn.z, fn.x, fn.y, fn.z) < 0.0f ? -1.0f
                                                                      : 1.0f;
                vn.x += sign * fn.x;
                vn.y += sign * fn.y;
                vn.z += sign * fn.z;
            }
            s = e;
        }
        for (int i = 0; i < p->common.nVertex; i++) {
            VlxVertex &vn = aN[i];
            if (normalUsable(vn.x, vn.y, vn.z)) {
                VlxNormalize(&vn.x, &vn.y, &vn.z, nullptr);
            }
        }
        s = 0;
        for (int f = 0; f < p->nFace; f++) {
            int e = p->aFinalVertex()[f];
            for (int c = s; c < e; c++) {
                VlxVertex &vn = aN[p->aIdx()[c]];
                if (!normalUsable(vn.x, vn.y, vn.z)) vn = p->aFaceNormal()[f];
            }
            s = e;
        }
        // A corner's normal is its vertex's unless drawing negates it
        // (polygonSendFace); when none is negated the vertex normals can be
        // handed to OpenGL as an array.
        pMore->cornersAgree = 1;
        s = 0;
        for (int f = 0; f < p->nFace && pMore->cornersAgree; f++) {
            int e = p->aFinalVertex()[f];
            const VlxVertex &fn = p->aFaceNormal()[f];
            for (int c = s; c < e; c++) {
                const VlxVertex &vn = aN[p->aIdx()[c]];
                if (VlxDot(vn.x, vn.y, vn.z, fn.x, fn.y, fn.z) < 0.0f) {
                    pMore->cornersAgree = 0;
                    break;
                }
            }
            s = e;
        }
    } else if (p->pMore && p->pMore->aVertexNormal) {
        // Flat faces need no smoothed normals: they go until -smooth again.
        VlxFree(p->pMore->aVertexNormal);
        p->pMore->aVertexNormal = nullptr;
    }
    p->common.flags |= ITEMFLAG_NORMALS_VALID;
    // The corner arrays hold normals, and the geometry may have moved.
    polygonDropArrays(p);
}

// Whether the faces are drawn lit with the material.
bool polygonLit(const VlxPolygonItem *p) {
    int style = p->pOpt->style;
    VLX_ASSERT(style == POLYGON_SOLID || style == POLYGON_OUTLINE);
    return style == POLYGON_SOLID && p->common.pWidget->nLight > 0;
}

// The colours of the faces when -colors or -facecolors gives them (corner
// colours win over face colours), else null: the item's single colour (or
// material) holds for all.
const VlxAttrib *polygonColors(const VlxPolygonItem *p) {
    return p->pOpt->pColors ? p->pOpt->pColors : p->pOpt->pFaceColors;
}

// Whether the faces are translucent: -enablealpha is on and a colour in use
// is not opaque (an alpha that is not a number counts as not opaque). With
// -colors or -facecolors those colours are in use, in place of -color and,
// when lit, of -ambient and -diffuse; each face then decides for itself
// (faceTranslucent), and the item is translucent when one of them is.
bool polygonTranslucent(const VlxPolygonItem *p, bool lit) {
    if (!p->common.pWidget->enablealpha) return false;
    const PolygonOptions &o = *p->pOpt;
    if (const VlxAttrib *pColors = polygonColors(p)) {
        return !pColors->isOpaque || (lit && !(o.specular.alpha == 1.0f));
    }
    if (lit) {
        return !(o.ambient.alpha == 1.0f) || !(o.diffuse.alpha == 1.0f) ||
               !(o.specular.alpha == 1.0f);
    }
    return !(o.color.alpha == 1.0f);
}

// GL texture objects shared by the texture values of one widget that hold
// the same texels: items that take their texture from one photo keep a copy
// each (taken when they were configured), but need only one texture object,
// uploaded once and bound by all, instead of one upload and one object per
// item. A fixed table records each shared object with the hash of its
// texels and the number of values bound to it; a value whose texels hash
// alike is compared with the object's texels themselves (read back from
// OpenGL) before it shares. The object is deleted with the last value bound
// to it. When the table is full a value gets an object of its own, as it
// did before sharing existed. The table holds no memory. Each thread has its
// own table: a widget and its GL objects live in one thread, and a table
// shared by threads would be changed by two at once.
struct SharedTexture {
    VlxWidget *pWidget;             // null: the slot is free
    GLuint texName;
    int nRef;                       // texture values bound to texName
    int width, height;
    unsigned int hash;
    int mipmapped;                  // texName holds all its levels
};
enum { SHARED_TEXTURE_SLOTS = 64 };
thread_local SharedTexture aSharedTexture[SHARED_TEXTURE_SLOTS];

unsigned int texelHash(const VlxTexImage *pTex) {
    unsigned int h = 2166136261u;
    size_t nByte = 4 * (size_t)pTex->width * pTex->height;
    for (size_t i = 0; i < nByte; i++) {
        h = (h ^ pTex->aPixel[i]) * 16777619u;
    }
    return h;
}

// The shared object of pWidget whose texels equal pTex's, or null. Binds
// each candidate it reads back.
SharedTexture *sharedTextureFind(const VlxTexImage *pTex, VlxWidget *pWidget,
                                 unsigned int hash) {
    int nByte = 4 * pTex->width * pTex->height;
    for (SharedTexture &e : aSharedTexture) {
        if (e.pWidget != pWidget || e.hash != hash || e.width != pTex->width
            || e.height != pTex->height) {
            continue;
        }
        VlxScoped<unsigned char> aTexel((unsigned char *)VlxAlloc(nByte));
        glBindTexture(GL_TEXTURE_2D, e.texName);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, aTexel.get());
        if (memcmp(aTexel.get(), pTex->aPixel, nByte) == 0) return &e;
    }
    return nullptr;
}

// The table slot of pTex's object, or null when the object is its own.
SharedTexture *sharedTextureOf(const VlxTexImage *pTex) {
    for (SharedTexture &e : aSharedTexture) {
        if (e.pWidget == pTex->pWidget && e.texName == pTex->texName) return &e;
    }
    return nullptr;
}

// Gives the bound texture object of pTex, which holds the texels as level
// 0, every smaller level down to 1 x 1, each made from the one before by a
// box filter: a texel is the rounded mean of the 2 x 2 texels it covers (of
// the one or two where the level before is one texel wide or high; a last
// odd row or column is left out, as the level sizes halve rounding down).
// Level 0 stays as it is, so faces that share the object without mipmaps
// draw as before. One block of a quarter of the texels is taken and given
// back; each level is made in it from the one before, in place.
void buildMipmaps(const VlxTexImage *pTex) {
    int w = pTex->width, h = pTex->height;
    if (w <= 1 && h <= 1) return;
    int wNext = w > 1 ? w / 2 : 1, hNext = h > 1 ? h / 2 : 1;
    VlxScoped<unsigned char> aLevel(
        (unsigned char *)VlxAlloc(4 * (size_t)wNext * hNext));
    const unsigned char *aFrom = pTex->aPixel;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (int level = 1; w > 1 || h > 1; level++) {
        wNext = w > 1 ? w / 2 : 1;
        hNext = h > 1 ? h / 2 : 1;
        int dx = w > 1 ? 1 : 0, dy = h > 1 ? w : 0;   // texel steps
        unsigned char *aTo = aLevel.get();
        for (int y = 0; y < hNext; y++) {
            for (int x = 0; x < wNext; x++) {
                // Reads lie at or after the texel written, so writing in
                // place never spoils a texel still to be read.
                size_t i = 4 * ((size_t)(h > 1 ? 2 * y : y) * w +
                                (w > 1 ? 2 * x : x));
                size_t o = 4 * ((size_t)y * wNext + x);
                for (int c = 0; c < 4; c++) {
                    unsigned int sum = aFrom[i + c] + aFrom[i + 4 * dx + c] +
                                       aFrom[i + 4 * (size_t)dy + c] +
                                       aFrom[i + 4 * (size_t)(dx + dy) + c];
                    aTo[o + c] = (unsigned char)((sum + 2) / 4);
                }
            }
        }
        glTexImage2D(GL_TEXTURE_2D, level, 4, wNext, hNext, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, aTo);
        aFrom = aTo;
        w = wNext;
        h = hNext;
    }
}

// Sets the filters of the bound texture object of pTex as the item's
// -texfilter asks, making the object's smaller levels first when it asks
// for mipmaps and the object has none yet. The filters belong to the
// object, which faces of other items may share with other filters, so they
// are set at every bind; OpenGL ignores a setting to the value it has.
void polygonSetFilter(const VlxPolygonItem *p, VlxTexImage *pTex) {
    int texfilter = p->pOpt->texfilter;
    GLint eMag = texfilter == TEXFILTER_NEAREST ? GL_NEAREST : GL_LINEAR;
    GLint eMin = eMag;
    if (texfilter == TEXFILTER_MIPMAP) {
        if (!pTex->mipmapped) {
            SharedTexture *pShared = sharedTextureOf(pTex);
            if (pShared == nullptr || !pShared->mipmapped) buildMipmaps(pTex);
            if (pShared != nullptr) pShared->mipmapped = 1;
            pTex->mipmapped = 1;
        }
        eMin = GL_LINEAR_MIPMAP_LINEAR;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, eMag);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, eMin);
}

// Switches 2-D texturing on with the item's texture. The first time a
// texture value is drawn it takes the widget's texture object of equal
// texels, or makes and uploads a new one.
void polygonBindTexture(VlxPolygonItem *p) {
    VlxTexImage *pTex = p->pOpt->pTexImage;
    VlxWidget *pWidget = p->common.pWidget;
    glEnable(GL_TEXTURE_2D);
    if (!pTex->texName) {
        unsigned int hash = texelHash(pTex);
        SharedTexture *pShared = sharedTextureFind(pTex, pWidget, hash);
        if (pShared != nullptr) {
            pShared->nRef++;
            pTex->texName = pShared->texName;
        } else {
            glGenTextures(1, &pTex->texName);
            glBindTexture(GL_TEXTURE_2D, pTex->texName);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexImage2D(GL_TEXTURE_2D, 0, 4, pTex->width, pTex->height, 0,
                         GL_RGBA, GL_UNSIGNED_BYTE, pTex->aPixel);
            for (SharedTexture &e : aSharedTexture) {
                if (e.pWidget != nullptr) continue;
                e.pWidget = pWidget;
                e.texName = pTex->texName;
                e.nRef = 1;
                e.width = pTex->width;
                e.height = pTex->height;
                e.hash = hash;
                break;
            }
        }
        pTex->pWidget = pWidget;
    }
    glBindTexture(GL_TEXTURE_2D, pTex->texName);
    polygonSetFilter(p, pTex);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// The drawing mode of an item's faces, decided once per draw.
struct FaceMode {
    bool lit;                       // filled, lit with the material
    bool translucent;               // drawn face by face from the queue
    bool unlit;                     // an outline in a widget with lights:
                                    // lighting off while drawing
    bool colorMaterial;             // lit with -colors or -facecolors as
                                    // ambient and diffuse reflectance
};

FaceMode polygonMode(const VlxPolygonItem *p) {
    FaceMode m;
    m.lit = polygonLit(p);
    m.translucent = polygonTranslucent(p, m.lit);
    m.unlit = p->pOpt->style == POLYGON_OUTLINE &&
              p->common.pWidget->nLight > 0;
    m.colorMaterial = m.lit && polygonColors(p) != nullptr &&
                      !p->common.pWidget->selectMode;
    return m;
}

// Whether face f of an item of mode m goes to the depth-sorted queue. An
// item without -colors or -facecolors is translucent as a whole; with them
// a face is when a colour it uses is not opaque (or, lit, the specular
// colour is not).
bool faceTranslucent(const VlxPolygonItem *p, const FaceMode &m, int f) {
    if (!m.translucent) return false;
    const VlxAttrib *pColors = polygonColors(p);
    if (pColors == nullptr) return true;
    if (m.lit && !(p->pOpt->specular.alpha == 1.0f)) return true;
    if (pColors->isOpaque) return false;
    const float *a = pColors->aValue;
    if (pColors == p->pOpt->pFaceColors) return !(a[4 * f + 3] == 1.0f);
    const int *aEnd = p->aFinalVertex();
    for (int k = f ? aEnd[f - 1] : 0; k < aEnd[f]; k++) {
        if (!(a[4 * k + 3] == 1.0f)) return true;
    }
    return false;
}

// Sends entry i of a colour attribute as the current colour.
inline void sendColor(const VlxAttrib *pColors, int i) {
    const float *a = &pColors->aValue[(size_t)pColors->nComp * i];
    if (pColors->nComp == 4) {
        glColor4fv(a);
    } else {
        glColor3fv(a);
    }
}

// Hands the item's material to OpenGL unless it is the one sent last in
// this redraw: faces of one material, one item after another or one queued
// face after another, then stay in one batch of vertices, which a change of
// material would cut.
void polygonSetMaterial(const VlxPolygonItem *p) {
    VlxWidget *pWidget = p->common.pWidget;
    VlxMaterial mat;
    memcpy(mat.ambient, &p->pOpt->ambient.red, sizeof(mat.ambient));
    memcpy(mat.diffuse, &p->pOpt->diffuse.red, sizeof(mat.diffuse));
    memcpy(mat.specular, &p->pOpt->specular.red, sizeof(mat.specular));
    // OpenGL takes 0 to 128 and ignores anything else, which would leave
    // the shininess of the item drawn before.
    double shininess = p->pOpt->shininess > 0.0 ? p->pOpt->shininess : 0.0;
    mat.shininess = shininess < 128.0 ? (float)shininess : 128.0f;
    static_assert(sizeof(VlxMaterial) == 13 * sizeof(float),
                  "a material has no padding, so memcmp compares its values");
    if (pWidget->materialValid
        && memcmp(&mat, &pWidget->material, sizeof(mat)) == 0) {
        return;
    }
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, mat.ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, mat.diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, mat.specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, mat.shininess);
    pWidget->material = mat;
    pWidget->materialValid = 1;
}

// The units of the offset of filled faces (glPolygonOffset): one step of a
// 24-bit depth buffer. OpenGL counts them in steps of the buffer the widget
// has, and a renderer that interpolates depth in single precision cannot
// resolve a step of a deeper one: the steps of a 32-bit buffer are 256 to
// the step of a 24-bit one.
float polygonOffsetUnits(const VlxWidget *pWidget) {
    int nBit = pWidget->depthBits;
    return nBit > 24 ? ldexpf(1.0f, nBit - 24) : 1.0f;
}

// Sets the GL state the item's faces are drawn with: lighting and the
// material when lit (with the normals computed first when they are stale),
// with colour material when -colors or -facecolors give the ambient and
// diffuse reflectance, lighting off for an outline in a lit widget, and
// texturing on with the item's texture or off. The plain colour goes with
// each face (polygonSendFace). Nothing is set back afterwards (the GL
// state protocol in vlxInt.h) but colour material (polygonEndFaces).
void polygonBeginFaces(VlxPolygonItem *p, const FaceMode &m) {
    if (m.lit) {
        if (!(p->common.flags & ITEMFLAG_NORMALS_VALID)) polygonNormals(p);
    }
    bool picking = p->common.pWidget->selectMode;
    if (m.lit && !picking) polygonSetMaterial(p);
    if (m.colorMaterial) {
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        glEnable(GL_COLOR_MATERIAL);
    }
    if (m.lit) glEnable(GL_LIGHTING);
    if (m.unlit) glDisable(GL_LIGHTING);
    // Outlines are -width pixels wide, whatever width a line drawn before
    // left. Filled faces yield to lines and outlines at their depth: the
    // offset moves them back by about one step of the depth buffer more
    // than their slope, which takes the place of a line that lies on
    // them. Hit tests see the depths of old.
    if (p->pOpt->style == POLYGON_OUTLINE) {
        glLineWidth((float)p->pOpt->width);
    } else if (p->common.pWidget->polygonoffset && !picking) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, polygonOffsetUnits(p->common.pWidget));
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    if (!picking) {
        if (p->pOpt->pTexImage) {
            polygonBindTexture(p);
        } else {
            glDisable(GL_TEXTURE_2D);
        }
    }
}

// Turns colour material off again after faces drawn with it; the colours
// have overwritten the material OpenGL holds.
void polygonEndFaces(VlxPolygonItem *p, const FaceMode &m) {
    if (!m.colorMaterial) return;
    glDisable(GL_COLOR_MATERIAL);
    p->common.pWidget->materialValid = 0;
}

// The corners of face f as they go to OpenGL: the primitive and, for each
// of the n corners in sending order, its index among the item's corners
// (faceCorner). A filled face of three corners (a, b, c) goes as the
// triangle (b, c, a), which is how OpenGL rasterises such a polygon, so the
// pixels are the same; consecutive triangles, unlike polygons, are then
// drawn as one batch.
struct FaceCorners {
    GLenum primitive;
    int s;                          // index of the face's first corner
    int n;                          // number of corners
    bool isTriangle;
};

FaceCorners faceCorners(const VlxPolygonItem *p, int f) {
    FaceCorners fc;
    fc.s = f ? p->aFinalVertex()[f - 1] : 0;
    fc.n = p->aFinalVertex()[f] - fc.s;
    bool isSolid = p->pOpt->style == POLYGON_SOLID;
    fc.isTriangle = isSolid && fc.n == 3;
    fc.primitive = fc.isTriangle ? GL_TRIANGLES
                   : isSolid ? GL_POLYGON : GL_LINE_LOOP;
    return fc;
}

// The item-wide corner index of the c-th corner sent for the face.
inline int faceCorner(const FaceCorners &fc, int c) {
    return fc.isTriangle ? fc.s + (c + 1) % 3 : fc.s + c;
}

// The triangles that fill face f: its cut (FaceCuts) or else the fan from
// its first corner, which is how OpenGL fills a convex polygon.
VlxFaceTriangles faceTriangles(const VlxPolygonItem *p, int f) {
    VLX_ASSERT(f >= 0 && f < p->nFace);
    VlxFaceTriangles ft;
    ft.iFirst = f ? p->aFinalVertex()[f - 1] : 0;
    ft.nTriangle = p->aFinalVertex()[f] - ft.iFirst - 2;
    ft.aPoint = nullptr;
    const FaceCuts *pCuts = p->pCuts();
    if (pCuts == nullptr) return ft;
    int lo = 0, hi = pCuts->nCut;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (pCuts->aFace[mid] < f) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo == pCuts->nCut || pCuts->aFace[lo] != f) return ft;
    int s = lo ? pCuts->aEnd[lo - 1] : 0;
    ft.nTriangle = (pCuts->aEnd[lo] - s) / 3;
    ft.aPoint = &pCuts->aPoint[s];
    return ft;
}

// The place of a face point: on the edge between its two corners.
VlxVertex facePointAt(const VlxPolygonItem *p, const VlxFacePoint &q) {
    const VlxVertex &a = p->common.aVertex[p->aIdx()[q.a]];
    if (q.a == q.b) return a;
    const VlxVertex &b = p->common.aVertex[p->aIdx()[q.b]];
    return VlxVertex{a.x + q.t * (b.x - a.x), a.y + q.t * (b.y - a.y),
                     a.z + q.t * (b.z - a.z)};
}

// The three points of triangle i of ft.
void faceTriangle(const VlxFaceTriangles &ft, int i, VlxFacePoint aQ[3]) {
    VLX_ASSERT(i >= 0 && i < ft.nTriangle);
    if (ft.aPoint) {
        memcpy(aQ, &ft.aPoint[3 * i], 3 * sizeof(VlxFacePoint));
        return;
    }
    const int aK[3] = {ft.iFirst, ft.iFirst + i + 1, ft.iFirst + i + 2};
    for (int c = 0; c < 3; c++) aQ[c] = VlxFacePoint{aK[c], aK[c], 0.0f};
}

// The normal a smooth lit corner k goes with: its vertex's, turned to the
// side of the face normal fn (as polygonSendFace sends it).
VlxVertex cornerNormal(const VlxPolygonItem *p, int k, const VlxVertex &fn) {
    const VlxVertex &vn = p->aVertexNormal()[p->aIdx()[k]];
    if (VlxDot(vn.x, vn.y, vn.z, fn.x, fn.y, fn.z) < 0.0f) {
        return VlxVertex{-vn.x, -vn.y, -vn.z};
    }
    return vn;
}

// Sends the triangles of a cut face, ft, in the state polygonBeginFaces
// set; a hit test needs the places alone. A point between two corners
// takes the mix of their smooth normals and texture coordinates, in the
// proportion of its place, and likewise of their -colors and -normals; the
// colour (or the face's -facecolors entry) and a flat normal hold for the
// face.
void polygonSendCut(const VlxPolygonItem *p, const FaceMode &m, int f,
                    const VlxFaceTriangles &ft) {
    bool picking = p->common.pWidget->selectMode;
    const PolygonOptions &o = *p->pOpt;
    const float *aGiven =
        !picking && m.lit && o.pNormals ? o.pNormals->aValue : nullptr;
    bool cornerNormals = !picking && m.lit && o.smooth && !aGiven;
    bool hasTexture = !picking && o.pTexImage;
    const VlxAttrib *pCornerColors = picking ? nullptr : o.pColors;
    const VlxTexCoords *pCoords = o.pTexCoords ? o.pTexCoords : &defCoords;
    const VlxVertex &fn = p->aFaceNormal()[f];
    if (!picking && !pCornerColors && p->pOpt->pFaceColors) {
        sendColor(p->pOpt->pFaceColors, f);
    } else if (!picking && !m.lit && !pCornerColors) {
        glColor4fv(&p->pOpt->color.red);
    }
    glBegin(GL_TRIANGLES);
    if (!picking && m.lit && !p->pOpt->smooth && !aGiven) {
        glNormal3f(fn.x, fn.y, fn.z);
    }
    for (int c = 0; c < 3 * ft.nTriangle; c++) {
        const VlxFacePoint &q = ft.aPoint[c];
        float t = q.t, s = 1.0f - q.t;
        if (aGiven) {
            const float *pA = &aGiven[3 * (size_t)q.a];
            const float *pB = &aGiven[3 * (size_t)q.b];
            VlxVertex n = {s * pA[0] + t * pB[0], s * pA[1] + t * pB[1],
                           s * pA[2] + t * pB[2]};
            if (normalUsable(n.x, n.y, n.z)) {
                VlxNormalize(&n.x, &n.y, &n.z, nullptr);
            } else {
                n = fn;
            }
            glNormal3f(n.x, n.y, n.z);
        }
        if (pCornerColors) {
            int nComp = pCornerColors->nComp;
            const float *pA = &pCornerColors->aValue[(size_t)nComp * q.a];
            const float *pB = &pCornerColors->aValue[(size_t)nComp * q.b];
            float aMix[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            for (int i = 0; i < nComp; i++) aMix[i] = s * pA[i] + t * pB[i];
            glColor4fv(aMix);
        }
        if (cornerNormals) {
            VlxVertex na = cornerNormal(p, q.a, fn);
            VlxVertex nb = cornerNormal(p, q.b, fn);
            VlxVertex n = {s * na.x + t * nb.x, s * na.y + t * nb.y,
                           s * na.z + t * nb.z};
            if (normalUsable(n.x, n.y, n.z)) {
                VlxNormalize(&n.x, &n.y, &n.z, nullptr);
            } else {
                n = fn;
            }
            glNormal3f(n.x, n.y, n.z);
        }
        if (hasTexture) {
            const float *pA = &pCoords->aCoord[2 * (q.a % pCoords->nCoord)];
            const float *pB = &pCoords->aCoord[2 * (q.b % pCoords->nCoord)];
            glTexCoord2f(s * pA[0] + t * pB[0], s * pA[1] + t * pB[1]);
        }
        VlxVertex v = facePointAt(p, q);
        glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
}

// Sends the corners of face f and nothing else, in the order of
// polygonSendFace.
void polygonSendCorners(const VlxPolygonItem *p, int f) {
    FaceCorners fc = faceCorners(p, f);
    glBegin(fc.primitive);
    for (int c = 0; c < fc.n; c++) {
        const VlxVertex &v = p->common.aVertex[p->aIdx()[faceCorner(fc, c)]];
        glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
}

// Sends face f, in the state polygonBeginFaces set: the plain colour unless
// lit, then the corners with their normals when lit. The colour is sent
// with every face, not once per item: OpenGL then carries it with the
// vertices, which it rounds to pixels differently from a colour that stays
// constant over a batch. With -facecolors the face's colour goes in its
// place, with -colors each corner's (lit, they are the material's ambient
// and diffuse colour); with -normals each corner's normal is the one
// given. This is the one place where a face's corners are sent with their
// attributes (the corner arrays send the same corners at once).
//
// A hit test needs the corners alone: which faces fall into the pick
// rectangle depends on nothing else, so colour, normals and texture
// coordinates are not sent then (nor are the material and the texture set).
void polygonSendFaceVertices(const VlxPolygonItem *p, const FaceMode &m,
                             int f, const FaceCorners &fc);

void polygonSendFace(const VlxPolygonItem *p, const FaceMode &m, int f) {
    VLX_ASSERT(f >= 0 && f < p->nFace);
    if (p->pCuts() && p->pOpt->style == POLYGON_SOLID) {
        VlxFaceTriangles ft = faceTriangles(p, f);
        if (ft.aPoint) {
            polygonSendCut(p, m, f, ft);
            return;
        }
    }
    if (p->common.pWidget->selectMode) {
        polygonSendCorners(p, f);
        return;
    }
    const VlxAttrib *pCornerColors = p->pOpt->pColors;
    if (pCornerColors == nullptr && p->pOpt->pFaceColors) {
        sendColor(p->pOpt->pFaceColors, f);
    } else if (!m.lit && pCornerColors == nullptr) {
        glColor4fv(&p->pOpt->color.red);
    }
    FaceCorners fc = faceCorners(p, f);
    glBegin(fc.primitive);
    polygonSendFaceVertices(p, m, f, fc);
    glEnd();
}

// What polygonSendFace sends of face f between glBegin and glEnd (fc its
// corners): the normals, corner colours, texture coordinates and vertices.
void polygonSendFaceVertices(const VlxPolygonItem *p, const FaceMode &m,
                             int f, const FaceCorners &fc) {
    // The record's and the look's fields are read once: the GL calls
    // between could, for all the compiler knows, change them.
    const PolygonOptions &o = *p->pOpt;
    const VlxAttrib *pCornerColors = o.pColors;
    const VlxTexCoords *pCoords = o.pTexCoords ? o.pTexCoords : &defCoords;
    bool hasTexture = o.pTexImage != nullptr;
    const VlxVertex *aVertex = p->common.aVertex;
    const int *aIdx = p->aIdx();
    const VlxVertex fn = p->aFaceNormal()[f];
    // A flat face's one normal holds for all its corners; smooth corners
    // each take their vertex's, given ones their own. Unlit faces need none
    // (nor are they computed for them).
    const float *aGiven = m.lit && o.pNormals ? o.pNormals->aValue : nullptr;
    bool cornerNormals = m.lit && o.smooth && !aGiven;
    const VlxVertex *aVertexNormal = cornerNormals ? p->aVertexNormal()
                                                   : nullptr;
    if (m.lit && !o.smooth && !aGiven) glNormal3f(fn.x, fn.y, fn.z);
    for (int c = 0; c < fc.n; c++) {
        int k = faceCorner(fc, c);
        int iVertex = aIdx[k];
        if (aGiven) glNormal3fv(&aGiven[3 * k]);
        if (cornerNormals) {
            const VlxVertex &vn = aVertexNormal[iVertex];
            if (VlxDot(vn.x, vn.y, vn.z, fn.x, fn.y, fn.z) < 0.0f) {
                glNormal3f(-vn.x, -vn.y, -vn.z);
            } else {
                glNormal3f(vn.x, vn.y, vn.z);
            }
        }
        if (pCornerColors) sendColor(pCornerColors, k);
        if (hasTexture) {
            const float *pST = &pCoords->aCoord[2 * (k % pCoords->nCoord)];
            glTexCoord2f(pST[0], pST[1]);
        }
        const VlxVertex &v = aVertex[iVertex];
        glVertex3f(v.x, v.y, v.z);
    }
}

// Whether the item's opaque faces can go to OpenGL as one glDrawElements
// over the shared vertex and normal arrays: lit and smooth with valid
// normals that no corner negates, every face a triangle, no texture, and
// not a hit test (which names and counts as before). It draws the very
// triangles, normals and vertices of the face-by-face path, and the pixels
// are the same (see polygonSendArrays); only the number of calls differs.
bool polygonArrayable(const VlxPolygonItem *p, const FaceMode &m) {
    return m.lit && !m.translucent && p->pOpt->smooth && !p->pOpt->pTexImage
           && !p->pOpt->pColors && !p->pOpt->pFaceColors && !p->pOpt->pNormals
           && !p->common.pWidget->selectMode && p->nIdx == 3 * p->nFace
           && (p->common.flags & ITEMFLAG_NORMALS_VALID) && p->pMore
           && p->pMore->aVertexNormal && p->pMore->cornersAgree;
}

// The opaque faces of a polygonArrayable item in one call. OpenGL
// rasterises a three-cornered GL_POLYGON (a, b, c) as the triangle (b, c, a),
// and the order of a triangle's corners decides how its colours round to
// pixels; so the corners of every triangle are turned to that order for the
// call, and back afterwards (OpenGL has read the arrays by then), which
// needs no second index array.
void rotateCorners(int *aIdx, int nIdx) {
    for (int t = 0; t < nIdx; t += 3) {
        int a = aIdx[t];
        aIdx[t] = aIdx[t + 1];
        aIdx[t + 1] = aIdx[t + 2];
        aIdx[t + 2] = a;
    }
}

void unrotateCorners(int *aIdx, int nIdx) {
    for (int t = 0; t < nIdx; t += 3) {
        int c = aIdx[t + 2];
        aIdx[t + 2] = aIdx[t + 1];
        aIdx[t + 1] = aIdx[t];
        aIdx[t] = c;
    }
}

void polygonSendArrays(VlxPolygonItem *p) {
    static_assert(sizeof(VlxVertex) == 3 * sizeof(GLfloat),
                  "vertices and normals are tight arrays of GLfloat triples");
    static_assert(sizeof(int) == sizeof(GLuint), "corner indices are GLuint");
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, p->common.aVertex);
    glNormalPointer(GL_FLOAT, 0, p->aVertexNormal());
    rotateCorners(p->aIdx(), p->nIdx);
    glDrawElements(GL_TRIANGLES, p->nIdx, GL_UNSIGNED_INT, p->aIdx());
    unrotateCorners(p->aIdx(), p->nIdx);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// The corner arrays of an item with attributes whose faces are all
// triangles, so that its opaque faces go to OpenGL in one glDrawElements
// like a plain smooth mesh's. Corners are welded anew by position, normal
// and colour together: corners that differ in either are never merged,
// while corners that agree share one entry, as the vertices do. The
// normal of a corner is the one it is drawn with face by face (given,
// smoothed and turned to its face, or the face's); its colour the corner's
// or its face's. The indices are in the order the corners go to OpenGL
// (faceCorner). Made on the first draw that can use them and kept while the
// normals are valid: a configuration or a transform makes them stale, and
// the normals computed again let them go (polygonNormals). One block: the
// record, then nEntry positions, normals and colours (r g b a), then nIdx
// indices. An item without attributes has none.
struct CornerArrays {
    int nEntry;
    VlxVertex *aPos;
    VlxVertex *aNormal;
    float *aColor;
    int *aIdx;
};

// The normal corner k of face f is drawn with when lit (polygonSendFace).
VlxVertex cornerNormal(const VlxPolygonItem *p, int f, int k) {
    if (p->pOpt->pNormals) {
        const float *a = &p->pOpt->pNormals->aValue[3 * k];
        return VlxVertex{a[0], a[1], a[2]};
    }
    const VlxVertex &fn = p->aFaceNormal()[f];
    if (!p->pOpt->smooth) return fn;
    const VlxVertex &vn = p->aVertexNormal()[p->aIdx()[k]];
    if (VlxDot(vn.x, vn.y, vn.z, fn.x, fn.y, fn.z) < 0.0f) {
        return VlxVertex{-vn.x, -vn.y, -vn.z};
    }
    return vn;
}

// The colour of corner k of face f as r g b a, from -colors or
// -facecolors; opaque white without either.
void cornerColor(const VlxPolygonItem *p, int f, int k, float aOut[4]) {
    const VlxAttrib *pColors = polygonColors(p);
    aOut[3] = 1.0f;
    if (pColors == nullptr) {
        aOut[0] = aOut[1] = aOut[2] = 1.0f;
        return;
    }
    int i = pColors == p->pOpt->pColors ? k : f;
    memcpy(aOut, &pColors->aValue[(size_t)pColors->nComp * i],
           pColors->nComp * sizeof(float));
}

// Whether the opaque faces of an item with attributes can go as corner
// arrays: all filled triangles, no texture, nothing translucent, not a hit
// test (which names and counts face by face).
bool cornerArrayable(const VlxPolygonItem *p, const FaceMode &m) {
    const PolygonOptions &o = *p->pOpt;
    return (o.pColors || o.pFaceColors || o.pNormals) && !m.translucent
           && o.style == POLYGON_SOLID && !o.pTexImage
           && !p->common.pWidget->selectMode && p->nIdx == 3 * p->nFace;
}

// Makes the item's corner arrays unless it has them. Returns them, or null
// when they would not fit one block (the faces then go one by one).
// Computes the normals first when they are stale.
const CornerArrays *cornerArraysMake(VlxPolygonItem *p) {
    if (!(p->common.flags & ITEMFLAG_NORMALS_VALID)) polygonNormals(p);
    if (p->pArrays()) return p->pArrays();
    Tcl_WideUInt nIdx = p->nIdx;
    Tcl_WideUInt nByte = sizeof(CornerArrays) +
                         nIdx * (2 * sizeof(VlxVertex) + 4 * sizeof(float)) +
                         nIdx * sizeof(int);
    if (VlxCheckBlockSize(nullptr, nByte) != TCL_OK) return nullptr;
    // The weld table: open addressing over entry numbers (-1: empty), at
    // most half full.
    unsigned int nSlot = 16;
    while (nSlot < 2 * nIdx) nSlot *= 2;
    if (VlxCheckBlockSize(nullptr, (Tcl_WideUInt)nSlot * sizeof(int)) !=
        TCL_OK) {
        return nullptr;
    }
    VlxScoped<int> aSlot((int *)VlxAlloc(nSlot * sizeof(int)));
    memset(aSlot.get(), 0xff, nSlot * sizeof(int));

    CornerArrays *pA = (CornerArrays *)VlxAlloc((size_t)nByte);
    pA->aPos = (VlxVertex *)(pA + 1);
    pA->aNormal = &pA->aPos[nIdx];
    pA->aColor = (float *)&pA->aNormal[nIdx];
    pA->aIdx = (int *)&pA->aColor[4 * nIdx];
    int nEntry = 0;
    int t = 0;
    for (int f = 0; f < p->nFace; f++) {
        FaceCorners fc = faceCorners(p, f);
        for (int c = 0; c < fc.n; c++) {
            int k = faceCorner(fc, c);
            // The entry's words: position, normal, colour; hashed by their
            // bit patterns, nine of the ten (an alpha seldom tells two
            // corners apart).
            float aKey[10];
            memcpy(aKey, &p->common.aVertex[p->aIdx()[k]], sizeof(VlxVertex));
            VlxVertex n = cornerNormal(p, f, k);
            memcpy(&aKey[3], &n, sizeof(n));
            cornerColor(p, f, k, &aKey[6]);
            int aBits[9];
            memcpy(aBits, aKey, sizeof(aBits));
            unsigned int h = VertexTable::hash(&aBits[0]);
            h ^= VertexTable::hash(&aBits[3]) * 0x27D4EB2Du;
            h ^= VertexTable::hash(&aBits[6]) * 0x165667B1u;
            h ^= h >> 15;
            unsigned int j = h & (nSlot - 1);
            for (;; j = (j + 1) & (nSlot - 1)) {
                int e = aSlot[j];
                if (e < 0) {
                    e = aSlot[j] = nEntry++;
                    memcpy(&pA->aPos[e], &aKey[0], sizeof(VlxVertex));
                    memcpy(&pA->aNormal[e], &aKey[3], sizeof(VlxVertex));
                    memcpy(&pA->aColor[4 * e], &aKey[6], 4 * sizeof(float));
                    pA->aIdx[t++] = e;
                    break;
                }
                if (memcmp(&pA->aPos[e], &aKey[0], sizeof(VlxVertex)) == 0 &&
                    memcmp(&pA->aNormal[e], &aKey[3], sizeof(VlxVertex)) == 0 &&
                    memcmp(&pA->aColor[4 * e], &aKey[6], 4 * sizeof(float)) ==
                        0) {
                    pA->aIdx[t++] = e;
                    break;
                }
            }
        }
    }
    VLX_ASSERT(t == p->nIdx);
    pA->nEntry = nEntry;
    polygonMore(p)->pArrays = pA;
    return pA;
}

// The opaque faces of a cornerArrayable item in one call over its corner
// arrays: normals when lit, colours when it has colour attributes.
void polygonSendCornerArrays(const CornerArrays *pA, const VlxPolygonItem *p,
                             const FaceMode &m) {
    bool hasColor = p->pOpt->pColors || p->pOpt->pFaceColors;
    if (!hasColor && !m.lit) glColor4fv(&p->pOpt->color.red);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, pA->aPos);
    if (m.lit) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, pA->aNormal);
    }
    if (hasColor) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, 0, pA->aColor);
    }
    glDrawElements(GL_TRIANGLES, p->nIdx, GL_UNSIGNED_INT, pA->aIdx);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Draws face number iArg of the item with its own state: the queued
// callback of a translucent face, which runs between other items' faces.
void polygonDrawFace(VlxItem *pItem, ClientData iArg) {
    VlxPolygonItem *p = (VlxPolygonItem *)pItem;
    FaceMode m = polygonMode(p);
    polygonBeginFaces(p, m);
    polygonSendFace(p, m, (int)(intptr_t)iArg);
    polygonEndFaces(p, m);
}

// Draws the opaque faces at once, all in one setting of the state (a state
// change between faces would cut OpenGL's batch of vertices each time), and
// queues the translucent ones farthest first; a translucent face whose
// centre lies behind the camera is not drawn. An item whose faces decide
// their translucency one by one (faceTranslucent) has opaque and
// translucent faces both.
void polygonDraw(VlxWidget *pWidget, VlxItem *pItem) {
    VlxPolygonItem *p = (VlxPolygonItem *)pItem;
    // OpenGL refuses a line width of 0 or less and would draw with the
    // last one set; such an outline is not drawn, as such a line is not.
    if (p->pOpt->style == POLYGON_OUTLINE && !(p->pOpt->width > 0.0)) return;
    FaceMode m = polygonMode(p);
    bool isMixed = m.translucent && polygonColors(p) != nullptr;
    if (!m.translucent || isMixed) {
        polygonBeginFaces(p, m);
        const CornerArrays *pArrays =
            cornerArrayable(p, m) ? cornerArraysMake(p) : nullptr;
        if (pArrays) {
            polygonSendCornerArrays(pArrays, p, m);
        } else if (polygonArrayable(p, m)) {
            polygonSendArrays(p);
        } else {
            for (int f = 0; f < p->nFace; f++) {
                if (!faceTranslucent(p, m, f)) polygonSendFace(p, m, f);
            }
        }
        polygonEndFaces(p, m);
        if (!m.translucent) return;
    }
    const VlxVertex *pLoc = pWidget->cameralocation;
    const VlxVertex *pCen = pWidget->cameracenter;
    int s = 0;
    for (int f = 0; f < p->nFace; s = p->aFinalVertex()[f], f++) {
        if (isMixed && !faceTranslucent(p, m, f)) continue;
        int e = p->aFinalVertex()[f];
        float x = 0.0f, y = 0.0f, z = 0.0f;
        for (int k = s; k < e; k++) {
            const VlxVertex &v = pItem->aVertex[p->aIdx()[k]];
            x += v.x;
            y += v.y;
            z += v.z;
        }
        float n = (float)(e - s);
        float d = VlxDot(pCen->x - pLoc->x, pCen->y - pLoc->y,
                         pCen->z - pLoc->z, x / n - pLoc->x,
                         y / n - pLoc->y, z / n - pLoc->z);
        if (d > 0.0f) {
            VlxDrawQueue(pWidget, polygonDrawFace, pItem, (ClientData)(intptr_t)f,
                         -d);
        }
    }
}

// ---------------------------------------------------------------------------
// Runs of items drawn in one batch (xDrawRun).

// The state in which pItem's faces would be drawn, when they can join a run of
// items drawn in one setting of the GL state and one batch of vertices: lit,
// opaque, untextured faces of three corners each, without colours or normals of
// their own or cut faces, not drawn through the vertex arrays; their normals
// are made first, as polygonBeginFaces makes them. Returns false when the item
// must be drawn alone. Unlit faces never run: their plain colour, the same over
// a whole batch, is rounded to pixels otherwise by a software renderer than
// when every face is a batch of its own.
bool polygonRunnable(VlxPolygonItem *p, FaceMode *pMode) {
    const PolygonOptions &o = *p->pOpt;
    if (o.style != POLYGON_SOLID || o.pTexImage || p->nIdx != 3 * p->nFace
        || o.pColors || o.pFaceColors || o.pNormals || p->pCuts()) {
        return false;
    }
    *pMode = polygonMode(p);
    if (!pMode->lit || pMode->translucent) return false;
    if (!(p->common.flags & ITEMFLAG_NORMALS_VALID)) polygonNormals(p);
    return !polygonArrayable(p, *pMode);
}

// polygonRunnable for an item q of the look of a runnable item, drawn in
// mode m: the look decided all but what depends on q's own geometry.
bool polygonRunnableLike(VlxPolygonItem *q, const FaceMode &m) {
    if (q->nIdx != 3 * q->nFace || q->pCuts()) return false;
    if (!(q->common.flags & ITEMFLAG_NORMALS_VALID)) polygonNormals(q);
    return !polygonArrayable(q, m);
}

// Whether the lit item p has the material the widget sent last.
bool polygonHasSentMaterial(const VlxPolygonItem *p) {
    const VlxMaterial &mat = p->common.pWidget->material;
    const PolygonOptions &o = *p->pOpt;
    double shininess = o.shininess > 0.0 ? o.shininess : 0.0;
    float fShininess = shininess < 128.0 ? (float)shininess : 128.0f;
    return memcmp(mat.ambient, &o.ambient.red, sizeof(mat.ambient)) == 0
           && memcmp(mat.diffuse, &o.diffuse.red, sizeof(mat.diffuse)) == 0
           && memcmp(mat.specular, &o.specular.red, sizeof(mat.specular)) == 0
           && memcmp(&mat.shininess, &fShininess, sizeof(float)) == 0;
}

// ---------------------------------------------------------------------------
// Spans: the runs that an opaque pass draws from the pool alone.
//
// A span is a stretch of the draw list of items of one look whose
// geometry lies one slot after another in the pool, each item one triangle
// of three distinct vertices without anything of its own in a PolygonMore,
// its face normal made, and the look one that runs (polygonRunnable) and
// flat: such an item is drawn with its normal and three corners alone
// (spanSend), the calls polygonSendFaceVertices makes for it, read from the
// slot without its record. Spans are found when a frame is prepared after
// the draw list was made again (polygonDrawPrepare) -- every change to an
// item, its look or its geometry makes the list again, so what they say of
// their items holds while the list does. What depends on the widget (its
// lights, -enablealpha) is not part of a span: the run checks the look of
// each span's first item as it does any item's. When many pooled items that
// follow one another in the draw list lie apart in the pool (after items
// were made in bulk: the draw list's order is the item table's, not the
// order of creation), the preparation lays the pool out in draw order, so
// that every pass over the list reads their geometry in ascending order,
// in spans or not.

// Whether pItem is a polygon whose geometry is a slot of the pool.
inline bool isPooledPolygon(const VlxItem *pItem) {
    return pItem->pType == &polygonType
           && polygonIsPooled((const VlxPolygonItem *)pItem);
}

// Whether pooled polygon q can be part of a span, given its widget's state
// now; makes its normals. *ppLook and *pLookRuns cache the answer for the
// last look asked.
bool spanMember(VlxPolygonItem *q, const PolygonOptions **ppLook,
                bool *pLookRuns) {
    if (q->common.nVertex != 3 || q->nFace != 1 || q->nIdx != 3 || q->pMore) {
        return false;
    }
    if (q->pOpt != *ppLook) {
        *ppLook = q->pOpt;
        FaceMode m;
        *pLookRuns = !q->pOpt->smooth && polygonRunnable(q, &m);
        return *pLookRuns;
    }
    if (!*pLookRuns) return false;
    if (!(q->common.flags & ITEMFLAG_NORMALS_VALID)) polygonNormals(q);
    return true;
}

// Appends the span of nItem items from iDraw (at least two) to r's spans.
void spanAdd(VlxPolygonRuns *r, size_t iDraw, size_t nItem) {
    if (nItem < 2) return;
    if (r->nSpan == r->nSpanAlloc) {
        r->nSpanAlloc = r->nSpanAlloc ? 2 * r->nSpanAlloc : 16;
        r->aSpan = (PolygonSpan *)VlxRealloc(
            r->aSpan, r->nSpanAlloc * sizeof(PolygonSpan));
    }
    r->aSpan[r->nSpan++] = {iDraw, nItem};
}

// Whether pooled polygons lie apart in the pool more than once in eight
// times that one follows another in the draw list (nFollow), nApart of
// them not in the slot behind.
inline bool spansScattered(size_t nApart, size_t nFollow) {
    return 8 * nApart > nFollow;
}

// Finds the spans of the draw list (apDraw, nDraw) in r; when isOrdering
// (inside a reordering of the pool), first moves the geometry of every
// pooled polygon of the list to the place of the pool behind the one before
// it. Returns whether the pooled polygons lay scattered (spansScattered,
// counting each that follows another); without isOrdering, stops as soon
// as the first thousands of them tell, and then the spans are not complete.
bool spansFind(VlxPolygonRuns *r, VlxItem *const apDraw[], size_t nDraw,
               bool isOrdering) {
    r->nSpan = 0;
    const PolygonOptions *pLook = nullptr;
    bool isLookRunning = false;
    size_t nApart = 0, nFollow = 0, iStart = 0, nIn = 0;
    const char *pNext = nullptr;    // the slot behind the last pooled one's
    const PolygonOptions *pSpanLook = nullptr;
    for (size_t i = 0; i < nDraw; i++) {
        if (i + VLX_PREFETCH_AHEAD < nDraw) {
            VlxPrefetchItem(apDraw[i + VLX_PREFETCH_AHEAD]);
        }
        if (!isPooledPolygon(apDraw[i])) {
            spanAdd(r, iStart, nIn);
            nIn = 0;
            pNext = nullptr;
            continue;
        }
        VlxPolygonItem *q = (VlxPolygonItem *)apDraw[i];
        if (isOrdering) {
            q->common.aVertex = (VlxVertex *)VlxSlotPoolOrderNext(
                r->pPool, q->common.aVertex);
        }
        const char *pSlot = (const char *)q->common.aVertex;
        bool isBehind = pSlot == pNext;
        if (pNext) {
            nFollow++;
            // A scattered pool shows in its first few thousand.
            if (!isBehind && ++nApart % 1024 == 0 && !isOrdering
                && spansScattered(nApart, nFollow)) {
                return true;
            }
        }
        pNext = pSlot + RUN_SLOT_BYTES;
        if (!spanMember(q, &pLook, &isLookRunning)) {
            spanAdd(r, iStart, nIn);
            nIn = 0;
            continue;
        }
        if (nIn == 0 || !isBehind || q->pOpt != pSpanLook) {
            spanAdd(r, iStart, nIn);
            iStart = i;
            nIn = 0;
            pSpanLook = q->pOpt;
        }
        nIn++;
    }
    spanAdd(r, iStart, nIn);
    return spansScattered(nApart, nFollow);
}

// xDrawPrepare: finds the spans of a draw list made anew, after laying the
// pool out in draw order when the pooled polygons lie scattered.
void polygonDrawPrepare(VlxWidget *pWidget, VlxItem *const apDraw[],
                        size_t nDraw) {
    VlxPolygonRuns *r = pWidget->pPolygonRuns;
    if (r == nullptr) return;
    if (r->isFound && r->made == pWidget->drawListMade && r->apDraw == apDraw
        && r->nDraw == nDraw) {
        return;
    }
    if (spansFind(r, apDraw, nDraw, false)) {
        VlxSlotPoolOrderBegin(r->pPool);
        bool isScattered = spansFind(r, apDraw, nDraw, true);
        VlxSlotPoolOrderEnd(r->pPool);
        VLX_ASSERT(!isScattered);
    }
    r->apDraw = apDraw;
    r->nDraw = nDraw;
    r->made = pWidget->drawListMade;
    r->isFound = 1;
}

// The first span of the prepared draw list at or after apItem, with the
// list's index of apItem in *piDraw; null when the list apItem is part of
// has no spans after it, or was not prepared.
const PolygonSpan *spanFrom(const VlxWidget *pWidget, VlxItem *const *apItem,
                            size_t *piDraw) {
    const VlxPolygonRuns *r = pWidget->pPolygonRuns;
    if (r == nullptr || !r->isFound || r->made != pWidget->drawListMade
        || apItem < r->apDraw || apItem >= r->apDraw + r->nDraw) {
        return nullptr;
    }
    size_t iDraw = (size_t)(apItem - r->apDraw);
    const PolygonSpan *pBegin = r->aSpan, *pEnd = r->aSpan + r->nSpan;
    const PolygonSpan *pSpan = std::lower_bound(
        pBegin, pEnd, iDraw,
        [](const PolygonSpan &a, size_t i) { return a.iDraw < i; });
    *piDraw = iDraw;
    return pSpan == pEnd ? nullptr : pSpan;
}

// Sends the faces of the nItem span members whose slots follow one another
// from aFirst, as polygonSendFaceVertices sends a flat lit triangle: its
// normal, then its corners from the second on.
void spanSend(const VlxVertex *aFirst, size_t nItem) {
    const char *pSlot = (const char *)aFirst;
    for (size_t j = 0; j < nItem; j++, pSlot += RUN_SLOT_BYTES) {
        const VlxVertex *aV = (const VlxVertex *)pSlot;
        const int *aIdx = (const int *)(aV + 4);
        glNormal3f(aV[3].x, aV[3].y, aV[3].z);
        const VlxVertex &a = aV[aIdx[1]], &b = aV[aIdx[2]], &c = aV[aIdx[0]];
        glVertex3f(a.x, a.y, a.z);
        glVertex3f(b.x, b.y, b.z);
        glVertex3f(c.x, c.y, c.z);
    }
}

// Draws the items from apItem[0] on that can go in one run: the first one's
// state (polygonBeginFaces), then one batch of triangles for it and every
// following polygon item that is runnable and of the material just sent. The
// items run up to where an item of another kind, one drawn alone or one of
// another material stands. The GL commands are those of drawing each alone, but
// for the state already set and the glBegin and glEnd between triangles, which
// OpenGL joins into one batch anyway; the pixels are the same. An item that
// cannot run is drawn alone. A span of the prepared draw list goes from the
// pool, its first item checked as any other.
size_t polygonDrawRun(VlxWidget *pWidget, VlxItem *const apItem[],
                      size_t nItem) {
    VLX_ASSERT(nItem >= 1 && !pWidget->selectMode);
    VlxPolygonItem *p = (VlxPolygonItem *)apItem[0];
    FaceMode m;
    if (!polygonRunnable(p, &m)) {
        polygonDraw(pWidget, apItem[0]);
        return 1;
    }
    polygonBeginFaces(p, m);
    glBegin(GL_TRIANGLES);
    size_t iDraw = 0;
    const PolygonSpan *pSpan = spanFrom(pWidget, apItem, &iDraw);
    const PolygonSpan *pSpanEnd =
        pSpan ? pWidget->pPolygonRuns->aSpan + pWidget->pPolygonRuns->nSpan
              : nullptr;
    size_t k = 0;
    while (k < nItem) {
        VlxPolygonItem *q = (VlxPolygonItem *)apItem[k];
        FaceMode mq;
        // An item of the first one's look has its mode and material.
        if (k > 0
            && (q->common.pType != p->common.pType
                || (q->pOpt == p->pOpt
                        ? !polygonRunnableLike(q, m)
                        : !polygonRunnable(q, &mq)
                              || !polygonHasSentMaterial(q)))) {
            break;
        }
        if (pSpan && pSpan->iDraw == iDraw + k) {
            VLX_ASSERT(pSpan->nItem <= nItem - k);
            spanSend(q->common.aVertex, pSpan->nItem);
            k += pSpan->nItem;
            if (++pSpan == pSpanEnd) pSpan = nullptr;
            continue;
        }
        if (k + VLX_PREFETCH_AHEAD < nItem) {
            VlxPrefetchItem(apItem[k + VLX_PREFETCH_AHEAD]);
        }
        for (int f = 0; f < q->nFace; f++) {
            polygonSendFaceVertices(q, m, f, faceCorners(q, f));
        }
        k++;
    }
    glEnd();
    polygonEndFaces(p, m);
    return k;
}

// Counts all corners (the framework added the distinct vertices) and faces.
void polygonStatistics(VlxItem *pItem, Tcl_WideInt aCount[2]) {
    VlxPolygonItem *p = (VlxPolygonItem *)pItem;
    aCount[0] += p->nIdx - pItem->nVertex;
    aCount[1] += p->nFace;
}

// Fills pList with one flat list x y z ... per face, shared vertices
// repeated.
void polygonCoords(VlxItem *pItem, Tcl_Obj *pList) {
    VlxPolygonItem *p = (VlxPolygonItem *)pItem;
    int s = 0;
    for (int f = 0; f < p->nFace; f++) {
        int e = p->aFinalVertex()[f];
        Tcl_Obj *pFace = Tcl_NewObj();
        VlxCoordsWrite(pFace, 3, pItem->aVertex, &p->aIdx()[s], e - s);
        Tcl_ListObjAppendElement(nullptr, pList, pFace);
        s = e;
    }
}

// Whether face f lies in front of the camera: its centre on the camera's
// side of the plane through the eye across the line of sight, which a
// translucent face must for polygonDraw to queue it.
bool faceInFront(const VlxPolygonItem *p, int f) {
    const VlxVertex *aV = p->common.aVertex;
    const VlxVertex *pLoc = p->common.pWidget->cameralocation;
    const VlxVertex *pCen = p->common.pWidget->cameracenter;
    int s = f ? p->aFinalVertex()[f - 1] : 0, e = p->aFinalVertex()[f];
    float x = 0.0f, y = 0.0f, z = 0.0f;
    for (int k = s; k < e; k++) {
        x += aV[p->aIdx()[k]].x;
        y += aV[p->aIdx()[k]].y;
        z += aV[p->aIdx()[k]].z;
    }
    float n = (float)(e - s);
    float d = VlxDot(pCen->x - pLoc->x, pCen->y - pLoc->y, pCen->z - pLoc->z,
                     x / n - pLoc->x, y / n - pLoc->y, z / n - pLoc->z);
    return d > 0.0f;
}

// Whether polygonDraw draws face f in mode m: every face that is not
// translucent (faceTranslucent), and a translucent one in front of the
// camera.
bool faceDrawn(const VlxPolygonItem *p, const FaceMode &m, int f) {
    return !faceTranslucent(p, m, f) || faceInFront(p, f);
}

// One hit test of a polygon's faces in a pick volume.
struct FaceHitTest {
    const VlxPolygonItem *p;
    const VlxPickVolume *pVol;
    double *aDepth;
    FaceMode m;
    bool isHit;
};

// Tests face f (a VlxBvhVisit): an outline as the closed loop of its
// segments, a filled face as the triangles it is drawn with (faceTriangles:
// its cut, or the fan of its corners). Goes on (0), but stops (1) at
// a hit when no depths are asked for.
int faceHitVisit(void *pCtx, int f) {
    FaceHitTest *pTest = (FaceHitTest *)pCtx;
    const VlxPolygonItem *p = pTest->p;
    if (!faceDrawn(p, pTest->m, f)) return 0;
    const VlxVertex *aV = p->common.aVertex;
    if (p->pOpt->style == POLYGON_OUTLINE) {
        int s = f ? p->aFinalVertex()[f - 1] : 0, e = p->aFinalVertex()[f];
        for (int k = s; k < e; k++) {
            if (VlxPickVolumeSegment(pTest->pVol, &aV[p->aIdx()[k]],
                                     &aV[p->aIdx()[k + 1 < e ? k + 1 : s]],
                                     pTest->aDepth)) {
                pTest->isHit = true;
                if (!pTest->aDepth) return 1;
            }
        }
        return 0;
    }
    VlxFaceTriangles ft = faceTriangles(p, f);
    for (int i = 0; i < ft.nTriangle; i++) {
        VlxFacePoint aQ[3];
        faceTriangle(ft, i, aQ);
        VlxVertex aT[3];
        for (int c = 0; c < 3; c++) aT[c] = facePointAt(p, aQ[c]);
        if (VlxPickVolumeTriangle(pTest->pVol, &aT[0], &aT[1], &aT[2],
                                  pTest->aDepth)) {
            pTest->isHit = true;
            if (!pTest->aDepth) return 1;
        }
    }
    return 0;
}

// The faces an index query gathers.
struct FaceList {
    size_t n;
    size_t nAlloc;
    int *aFace;                     // null until the first
};

int faceListVisit(void *pCtx, int f) {
    FaceList *p = (FaceList *)pCtx;
    if (p->n == p->nAlloc) {
        p->nAlloc = 2 * p->nAlloc + 64;
        p->aFace = (int *)VlxRealloc(p->aFace, p->nAlloc * sizeof(int));
    }
    p->aFace[p->n++] = f;
    return 0;
}

// Items of at least this many faces are hit-tested through an index of
// their faces; fewer are quicker tested face by face.
enum { FACE_INDEX_MIN = 16 };

// The boxes of the item's faces, six floats each, in a new block (null
// when it would exceed one block).
float *faceBoxes(const VlxPolygonItem *p) {
    Tcl_WideUInt nByte = (Tcl_WideUInt)p->nFace * 6 * sizeof(float);
    if (nByte > VLX_BLOCK_MAX) return nullptr;
    float *aBox = (float *)VlxAlloc((size_t)nByte);
    const VlxVertex *aV = p->common.aVertex;
    for (int f = 0, s = 0; f < p->nFace; s = p->aFinalVertex()[f], f++) {
        float *b = &aBox[6 * (size_t)f];
        const VlxVertex &v0 = aV[p->aIdx()[s]];
        float lo[3] = {v0.x, v0.y, v0.z}, hi[3] = {v0.x, v0.y, v0.z};
        for (int k = s + 1; k < p->aFinalVertex()[f]; k++) {
            const VlxVertex &v = aV[p->aIdx()[k]];
            lo[0] = std::min(lo[0], v.x);
            lo[1] = std::min(lo[1], v.y);
            lo[2] = std::min(lo[2], v.z);
            hi[0] = std::max(hi[0], v.x);
            hi[1] = std::max(hi[1], v.y);
            hi[2] = std::max(hi[2], v.z);
        }
        memcpy(b, lo, sizeof(lo));
        memcpy(b + 3, hi, sizeof(hi));
    }
    return aBox;
}

// The index of the item's faces, made on the first hit test and refitted
// after the item moved (ITEMFLAG_INDEX_STALE); null when it cannot be had.
VlxBvh *faceIndex(VlxPolygonItem *p) {
    VlxItem *pItem = &p->common;
    if (pItem->pHitIndex && !(pItem->flags & ITEMFLAG_INDEX_STALE)) {
        return pItem->pHitIndex;
    }
    VlxScoped<float> aBox(faceBoxes(p));
    if (!aBox.get()) return pItem->pHitIndex;
    if (pItem->pHitIndex) {
        VlxBvhRefit(pItem->pHitIndex, aBox.get());
    } else {
        pItem->pHitIndex = VlxBvhBuild(aBox.get(), p->nFace);
    }
    if (pItem->pHitIndex) pItem->flags &= ~ITEMFLAG_INDEX_STALE;
    return pItem->pHitIndex;
}

// The hit of a viewport search on a polygon (xHit): its faces as the hit
// test's drawing sends them -- filled faces as their triangles, outlines
// (of a -width above 0) as lines -- through the index of its faces when it
// has many.
int polygonHit(VlxItem *pItem, const VlxPickVolume *pVol, double aDepth[2]) {
    VlxPolygonItem *p = (VlxPolygonItem *)pItem;
    if (p->pOpt->style == POLYGON_OUTLINE && !(p->pOpt->width > 0.0)) return 0;
    FaceHitTest test = {p, pVol, aDepth, polygonMode(p), false};
    VlxBvh *pIndex = p->nFace >= FACE_INDEX_MIN ? faceIndex(p) : nullptr;
    if (pIndex) {
        VlxBvhQuery(pIndex, pVol, faceHitVisit, &test);
    } else {
        for (int f = 0; f < p->nFace && !faceHitVisit(&test, f); f++) {}
    }
    return test.isHit;
}

// The pick of a polygon (xPick): the face nearest the eye that the pick ray
// crosses, each face taken as the triangles it is drawn with
// (faceTriangles); of equal places on the ray the first face. Outline
// faces are hit like one-pixel lines, along their closed outline, the
// nearest edge deciding (VlxPickSegment). What polygonDraw leaves out is
// not hit: a translucent face whose centre lies behind the camera
// (faceDrawn, which decides translucency face by face with -colors).
int polygonPick(VlxItem *pItem, const VlxPickRay *pRay, VlxPickHit *pHit) {
    VlxPolygonItem *p = (VlxPolygonItem *)pItem;
    if (!pRay->has3d) return 0;
    FaceMode m = polygonMode(p);
    bool isOutline = p->pOpt->style == POLYGON_OUTLINE;
    const VlxVertex *aV = pItem->aVertex;
    const int *aIdx = p->aIdx();
    int iBest = -1;
    double tBest = 0.0;
    double aUV[2] = {0.0, 0.0};
    VlxVertex aBest[3] = {};            // solid: the best triangle
    // What every face asks, asked once: only a translucent item can leave
    // faces out (faceDrawn), and only one with cut faces has triangles
    // other than the fan (faceTriangles).
    const int *aFinal = p->aFinalVertex();
    const bool isCut = p->pCuts() != nullptr;
    auto pickFace = [&](int f) {
        if (m.translucent && !faceDrawn(p, m, f)) return;
        int s = f ? aFinal[f - 1] : 0, e = aFinal[f];
        if (isOutline) {
            for (int k = s; k < e; k++) {
                VlxPickHit hit = {};
                if (VlxPickSegment(pRay, &aV[aIdx[k]],
                                   &aV[aIdx[k + 1 < e ? k + 1 : s]],
                                   pRay->half, &hit) &&
                    (iBest < 0 || VlxPickCloser(&hit, pHit))) {
                    *pHit = hit;
                    iBest = f;
                }
            }
            return;
        }
        VlxFaceTriangles ft = {e - s - 2, s, nullptr};
        if (isCut) ft = faceTriangles(p, f);
        for (int i = 0; i < ft.nTriangle; i++) {
            // A triangle of the fan has corners of the face, read in place
            // (facePointAt of such a point is the corner itself).
            VlxVertex aT[3];
            const VlxVertex *apT[3];
            if (ft.aPoint) {
                VlxFacePoint aQ[3];
                faceTriangle(ft, i, aQ);
                for (int c = 0; c < 3; c++) {
                    aT[c] = facePointAt(p, aQ[c]);
                    apT[c] = &aT[c];
                }
            } else {
                apT[0] = &aV[aIdx[ft.iFirst]];
                apT[1] = &aV[aIdx[ft.iFirst + i + 1]];
                apT[2] = &aV[aIdx[ft.iFirst + i + 2]];
            }
            // The least t wins, of equal ones the lowest face (and within a
            // face the first triangle): what a walk over the faces in
            // ascending order keeps, in whatever order they come.
            double t, aUVHere[2];
            if (VlxPickTriangle(pRay, apT[0], apT[1], apT[2], &t, aUVHere) &&
                (iBest < 0 || t < tBest || (t == tBest && f < iBest))) {
                tBest = t;
                aUV[0] = aUVHere[0];
                aUV[1] = aUVHere[1];
                for (int c = 0; c < 3; c++) aBest[c] = *apT[c];
                iBest = f;
            }
        }
    };
    // With an index of the faces, only those that can be hit are tried:
    // filled faces, which only the ray itself crosses, as far as they
    // reach the thin tube around it (VlxPickTube), nearest first, passing
    // over what lies behind the best hit so far; outlines, hit within the
    // pick square and ordered by depth and window distance, as far as they
    // reach the frustum of that square (widened by PICK_GUARD against
    // rounding), in ascending order, as the walk over all of them would
    // try them. Filled faces are tried so too when the projection is too
    // degenerate for a tube.
    VlxBvh *pIndex = p->nFace >= FACE_INDEX_MIN ? faceIndex(p) : nullptr;
    VlxPickTube tube;
    if (pIndex && !isOutline && VlxPickRayTube(pRay, &tube)) {
        // Nothing is hit yet: no bound.
        tBest = INFINITY;
        VlxBvhNearest(pIndex, &tube, &tBest,
                      [](void *pCtx, int f) {
                          (*(decltype(pickFace) *)pCtx)(f);
                          return 0;
                      },
                      &pickFace);
    } else if (pIndex) {
        FaceList list = {0, 0, nullptr};
        VlxBvhQuery(pIndex, &pRay->square, faceListVisit, &list);
        VlxScoped<int> aFace(list.aFace);
        std::sort(aFace.get(), aFace.get() + list.n);
        for (size_t i = 0; i < list.n; i++) pickFace(aFace[i]);
    } else {
        for (int f = 0; f < p->nFace; f++) pickFace(f);
    }
    if (iBest < 0) return 0;
    if (!isOutline) {
        VlxPickOnTriangle(pRay, &aBest[0], &aBest[1], &aBest[2], aUV, pHit);
    }
    pHit->iFace = iBest;
    return 1;
}

const VlxItemType polygonType = {
    "polygon",              // zName
    nullptr,                // xOverlay
    nullptr,                // xCreate
    polygonMultiCreate,     // xMultiCreate
    polygonDelete,          // xDelete
    polygonDraw,            // xDraw
    polygon_option_array,   // aOptionSpec
    polygonStatistics,      // xStatistics
    polygonCoords,          // xCoords
    nullptr,                // xSegment
    VARIANT_NONE,           // eVariant
    KIND_POLYGON,           // eKind
    polygonPick,            // xPick
    polygonHit,             // xHit
    polygonDrawRun,         // xDrawRun
    polygonDrawPrepare,     // xDrawPrepare
    &polygonStore,          // pStore
};

// The table of distinct vertices of VlxPolygonFromTriangles: the same
// numbering as VertexTable, in half the memory, so that more of it stays in
// the processor's caches. A slot holds a vertex's number and the hash of its
// key (weldHash); the vertices themselves, in the order of their numbers,
// are in aVertex, which a probe reads only when the hashes agree. It grows
// as VertexTable does and takes as many vertices.
// The hash of a vertex key for CompactVertexTable and the table of recent
// vertices: the key's first two words as one 64-bit word, the third mixed
// in, times an odd constant; the high half of the product, where every bit
// of the key has reached. Fewer steps than VertexTable::hash, which matters
// as every corner of a mesh is hashed; the numbering does not depend on it.
inline unsigned int weldHash(const int aKey[3]) {
    uint64_t xy;
    memcpy(&xy, aKey, sizeof(xy));
    uint64_t h = (xy ^ ((uint64_t)(unsigned int)aKey[2] << 21) *
                           0x9E3779B97F4A7C15ull) *
                 0xBF58476D1CE4E5B9ull;
    return (unsigned int)(h >> 32);
}

struct CompactVertexTable {
    static bool sameKey(const int *a, const int *b) {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    }
    // Asks the processor to fetch the slot where a key of hash h is looked
    // for first.
    void prefetch(unsigned int h) const {
        __builtin_prefetch(&aSlot[h & (nSlot - 1)]);
    }
    struct Slot {
        int iVertex;                // -1: empty
        unsigned int h;
    };
    Slot *aSlot = nullptr;
    unsigned int nSlot = 0;         // a power of two
    VlxVertex *aVertex = nullptr;   // nUsed vertices, room for nRoom
    int nUsed = 0;
    int nRoom = 0;

    CompactVertexTable(unsigned int nSlotFirst, int nRoomFirst) {
        open(nSlotFirst, nRoomFirst);
    }
    // An empty table without slots, to be opened.
    CompactVertexTable() = default;
    ~CompactVertexTable() {
        VlxFree(aSlot);
        VlxFree(aVertex);
    }
    // Makes an empty table of nSlotFirst slots, a power of two, and room for
    // nRoomFirst vertices; it has none.
    void open(unsigned int nSlotFirst, int nRoomFirst) {
        VLX_ASSERT(aSlot == nullptr && aVertex == nullptr);
        nSlot = nSlotFirst;
        aSlot = (Slot *)VlxAlloc(nSlot * sizeof(Slot));
        memset(aSlot, 0xff, nSlot * sizeof(Slot));
        nRoom = nRoomFirst;
        aVertex = (VlxVertex *)VlxAlloc((size_t)nRoom * sizeof(VlxVertex));
    }
    CompactVertexTable(const CompactVertexTable &) = delete;
    CompactVertexTable &operator=(const CompactVertexTable &) = delete;

    // The number of the vertex of aKey, whose hash is h, entering it as the
    // next one when it is new; -1, changing nothing, when it is new and the
    // table holds VertexTable::MAX_VERTICES.
    int enter(const int aKey[3], unsigned int h) {
        unsigned int i = h & (nSlot - 1);
        for (;; i = (i + 1) & (nSlot - 1)) {
            const Slot &s = aSlot[i];
            if (s.iVertex < 0) break;
            if (s.h == h && sameKey((const int *)&aVertex[s.iVertex], aKey)) {
                return s.iVertex;
            }
        }
        if (nUsed >= VertexTable::MAX_VERTICES) return -1;
        if (nUsed == nRoom) {
            nRoom = nRoom < VertexTable::MAX_VERTICES / 2
                        ? 2 * nRoom : VertexTable::MAX_VERTICES;
            aVertex = (VlxVertex *)VlxRealloc(aVertex,
                                              (size_t)nRoom * sizeof(VlxVertex));
        }
        memcpy(&aVertex[nUsed], aKey, sizeof(VlxVertex));
        aSlot[i].iVertex = nUsed;
        aSlot[i].h = h;
        int iNew = nUsed++;
        if ((size_t)nUsed * 2 > nSlot) grow();
        return iNew;
    }

    // The number of the vertex of aKey, whose hash is h, or -1 when the
    // table does not hold it.
    int find(const int aKey[3], unsigned int h) const {
        for (unsigned int i = h & (nSlot - 1);; i = (i + 1) & (nSlot - 1)) {
            const Slot &s = aSlot[i];
            if (s.iVertex < 0) return -1;
            if (s.h == h && sameKey((const int *)&aVertex[s.iVertex], aKey)) {
                return s.iVertex;
            }
        }
    }

    // Makes room in aVertex for n vertices in all (at most MAX_VERTICES).
    void reserve(int n) {
        VLX_ASSERT(n <= VertexTable::MAX_VERTICES);
        if (n <= nRoom) return;
        nRoom = n;
        aVertex = (VlxVertex *)VlxRealloc(aVertex,
                                          (size_t)nRoom * sizeof(VlxVertex));
    }

    void grow() {
        VLX_ASSERT(nSlot * 2 <= VertexTable::MAX_SLOTS);
        Slot *aOld = aSlot;
        unsigned int nOld = nSlot;
        nSlot *= 2;
        aSlot = (Slot *)VlxAlloc(nSlot * sizeof(Slot));
        memset(aSlot, 0xff, nSlot * sizeof(Slot));
        for (unsigned int k = 0; k < nOld; k++) {
            if (aOld[k].iVertex < 0) continue;
            unsigned int i = aOld[k].h & (nSlot - 1);
            while (aSlot[i].iVertex >= 0) i = (i + 1) & (nSlot - 1);
            aSlot[i] = aOld[k];
        }
        VlxFree(aOld);
    }
};

// The slots of the table of recent vertices; a power of two. Its 128 KiB
// stay in the processor's second-level cache.
enum { RECENT = 8192 };

// Corners whose keys are hashed, and whose slots are fetched, ahead of
// their turn; a power of two.
enum { LOOKAHEAD = 32 };

// A filter of the keys a table of vertices holds, for the keys of another
// table: a key whose bit, chosen by its hash's high bits (the low ones
// pick the slot), is clear is not in the table, so that only the few keys
// whose bit is set are looked for there. 512 KiB, which the processor's
// cache holds.
enum { SEEN_BITS = 1 << 22 };
inline unsigned int seenBit(unsigned int h) {
    return h >> 10;
}

// The welding of a range of corners into one table of vertices (see
// VlxPolygonFromTriangles): aCorner[k], the number of a point of aPoint,
// is replaced by the number of its vertex in *pVt, entered there when new.
// Every aCorner[k] is below nPoint. aVertexOf, for an indexed mesh (else
// null), holds per point its vertex once known; aRecent is a table of
// RECENT slots, all empty or left by earlier corners of the same table.
// aSeen, when not null, is given the bit of every key entered in the table.
struct CornerWeld {
    const VlxVertex *aPoint;
    unsigned int nPoint;
    unsigned int *aCorner;
    int *aVertexOf;
    CompactVertexTable *pVt;
    VertexTable::Slot *aRecent;
    uint64_t *aSeen;                // null, or SEEN_BITS bits

    // Welds the corners from kBegin up to kEnd. Returns false, with the
    // corners from the one that found no room on left as they were, when
    // the table is full.
    bool run(size_t kBegin, size_t kEnd) const;
};

// The loop of CornerWeld::run, for an indexed mesh or not. The record's
// pointers are held in locals: the compiler cannot tell that the corners
// written do not change them, and would read them again for every corner.
template <bool IS_INDEXED>
bool cornerWeldRun(const CornerWeld &w, size_t kBegin, size_t kEnd) {
    CompactVertexTable &vt = *w.pVt;
    const VlxVertex *const aPoint = w.aPoint;
    unsigned int *const aCorner = w.aCorner;
    int *const aVertexOf = w.aVertexOf;
    VertexTable::Slot *const aRecent = w.aRecent;
    uint64_t *const aSeen = w.aSeen;
    // The table's slots, for the prefetches: they move when it grows.
    const CompactVertexTable::Slot *aSlot = vt.aSlot;
    unsigned int slotMask = vt.nSlot - 1;
    // Per corner modulo LOOKAHEAD, for the next LOOKAHEAD corners: the hash
    // of its key and, when the table of recent vertices held it then, its
    // vertex (numbers never change, so that answer stays right), else -1;
    // with the vertex of its point already known, only that.
    unsigned int aAhead[LOOKAHEAD];
    int aKnown[LOOKAHEAD];
    auto lookAhead = [&](size_t k) {
        unsigned int iPoint = aCorner[k];
        int *pKnown = &aKnown[k & (LOOKAHEAD - 1)];
        if (IS_INDEXED && (*pKnown = aVertexOf[iPoint]) >= 0) return;
        int aKey[3];
        vertexKey(aPoint[iPoint], aKey);
        unsigned int h = weldHash(aKey);
        aAhead[k & (LOOKAHEAD - 1)] = h;
        const VertexTable::Slot &r = aRecent[h & (RECENT - 1)];
        if (r.iVertex >= 0 && CompactVertexTable::sameKey(r.aKey, aKey)) {
            *pKnown = r.iVertex;
        } else {
            *pKnown = -1;
            __builtin_prefetch(&aSlot[h & slotMask]);
        }
    };
    for (size_t k = kBegin; k < kBegin + LOOKAHEAD && k < kEnd; k++) {
        lookAhead(k);
    }
    for (size_t k = kBegin; k < kEnd; k++) {
        unsigned int iPoint = aCorner[k];
        VLX_ASSERT(iPoint < w.nPoint);
        int iVertex = IS_INDEXED ? aVertexOf[iPoint] : -1;
        if (iVertex < 0) iVertex = aKnown[k & (LOOKAHEAD - 1)];
        if (iVertex < 0) {
            // Not known when looked ahead: the corners since may have
            // entered it.
            int aKey[3];
            vertexKey(aPoint[iPoint], aKey);
            unsigned int h = aAhead[k & (LOOKAHEAD - 1)];
            VLX_ASSERT(h == weldHash(aKey));
            VertexTable::Slot &r = aRecent[h & (RECENT - 1)];
            if (r.iVertex >= 0 && CompactVertexTable::sameKey(r.aKey, aKey)) {
                iVertex = r.iVertex;
            } else {
                iVertex = vt.enter(aKey, h);
                if (iVertex < 0) return false;
                aSlot = vt.aSlot;
                slotMask = vt.nSlot - 1;
                if (aSeen) {
                    aSeen[seenBit(h) / 64] |= (uint64_t)1 << (seenBit(h) % 64);
                }
                memcpy(r.aKey, aKey, sizeof(aKey));
                r.iVertex = iVertex;
            }
            if (IS_INDEXED) aVertexOf[iPoint] = iVertex;
        }
        // Into the slots of aAhead and aKnown this corner has used.
        if (k + LOOKAHEAD < kEnd) lookAhead(k + LOOKAHEAD);
        aCorner[k] = (unsigned int)iVertex;
    }
    return true;
}

bool CornerWeld::run(size_t kBegin, size_t kEnd) const {
    return aVertexOf ? cornerWeldRun<true>(*this, kBegin, kEnd)
                     : cornerWeldRun<false>(*this, kBegin, kEnd);
}

// The most parts a large mesh of separate triangles is welded in, each in
// a thread of its own; fewer when the system runs fewer threads at a time.
// Each part looks for its vertices in the filters of all parts before it,
// so that more parts make that step longer.
enum { WELD_PARTS_MAX = 8 };
static_assert((int)WELD_PARTS_MAX <= (int)VLX_PARTS_MAX, "a step runs at most VLX_PARTS_MAX parts");

// One of the parts a large mesh of separate triangles is welded in (see
// weldInParts), the corners from kBegin up to kEnd, and what each step of
// the welding finds for it. It fills cache lines of its own: its thread
// changes the table's counts at every new vertex, which must not take away
// from the other threads the lines of their own parts.
struct alignas(64) WeldPart {
    CompactVertexTable vt;          // the part's own vertices
    VertexTable::Slot *aRecent = nullptr;
    CornerWeld weld;
    size_t kBegin, kEnd;
    unsigned int nSlot;             // the first size of vt
    int nRoom;
    int iPart, nPart;
    const WeldPart *aAll;           // every part, in the order of the corners
    uint64_t *aSeen = nullptr;      // the bits of vt's keys; null in the last
    // Per vertex of vt: the part where its first corner is (aFrom), and its
    // rank among that part's new vertices when that is this part, else its
    // number in that part's table (aNum).
    unsigned char *aFrom = nullptr;
    int *aNum = nullptr;
    int nNew = 0;                   // vertices first met in this part
    int iFirst = 0;                 // the number of the first of those
    VlxPolygonItem *pOut = nullptr; // the record, in the last step
    bool isDone = false;

    WeldPart() = default;
    ~WeldPart() {
        VlxFree(aRecent);
        VlxFree(aSeen);
        VlxFree(aFrom);
        VlxFree(aNum);
    }
    WeldPart(const WeldPart &) = delete;
    WeldPart &operator=(const WeldPart &) = delete;
};

// The first step: makes the part's tables and welds its corners into its
// own, each corner then holding its number there, and, but in the last
// part, its keys' bits set in its filter. isDone is false when the table
// filled up.
void weldPartOwn(WeldPart *pPart) {
    pPart->vt.open(pPart->nSlot, pPart->nRoom);
    if (pPart != &pPart->aAll[pPart->nPart - 1]) {
        pPart->aSeen = (uint64_t *)VlxAlloc(SEEN_BITS / 8);
        memset(pPart->aSeen, 0, SEEN_BITS / 8);
        pPart->weld.aSeen = pPart->aSeen;
    }
    pPart->aRecent =
        (VertexTable::Slot *)VlxAlloc(RECENT * sizeof(VertexTable::Slot));
    memset(pPart->aRecent, 0xff, RECENT * sizeof(VertexTable::Slot));
    pPart->weld.pVt = &pPart->vt;
    pPart->weld.aRecent = pPart->aRecent;
    pPart->isDone = pPart->weld.run(pPart->kBegin, pPart->kEnd);
}

// The second step, once every part has its table: looks for each vertex
// of the part in the tables of the parts before it, in their order, when
// their filters say they may hold it; the first that holds it is where its
// first corner is. The others are new here and ranked in the order of
// their numbers, which is that of their first corners. Each part before
// is gone through for all the vertices not yet found, so that its filter
// stays in the cache meanwhile. Only reads the other parts.
void weldPartFind(WeldPart *pPart) {
    const CompactVertexTable &vt = pPart->vt;
    int n = vt.nUsed;
    pPart->aFrom = (unsigned char *)VlxAlloc((size_t)n + 1);
    pPart->aNum = (int *)VlxAlloc(((size_t)n + 1) * sizeof(int));
    memset(pPart->aFrom, pPart->iPart, (size_t)n);
    if (pPart->iPart > 0) {
        // The hashes of the vertices not found yet, in aNum.
        unsigned int *aHash = (unsigned int *)pPart->aNum;
        for (int j = 0; j < n; j++) {
            aHash[j] = weldHash((const int *)&vt.aVertex[j]);
        }
        for (int i = 0; i < pPart->iPart; i++) {
            const WeldPart &before = pPart->aAll[i];
            for (int j = 0; j < n; j++) {
                // The filter's word of a vertex ahead is fetched before its
                // turn (a word of any number, once that vertex is found).
                if (j + LOOKAHEAD < n) {
                    __builtin_prefetch(
                        &before.aSeen[seenBit(aHash[j + LOOKAHEAD]) / 64]);
                }
                if (pPart->aFrom[j] != pPart->iPart) continue;
                unsigned int h = aHash[j];
                if ((before.aSeen[seenBit(h) / 64] >> (seenBit(h) % 64)) & 1) {
                    int iNum = before.vt.find((const int *)&vt.aVertex[j], h);
                    if (iNum >= 0) {
                        pPart->aFrom[j] = (unsigned char)i;
                        pPart->aNum[j] = iNum;
                    }
                }
            }
        }
    }
    int nNew = 0;
    for (int j = 0; j < n; j++) {
        if (pPart->aFrom[j] == pPart->iPart) pPart->aNum[j] = nNew++;
    }
    pPart->nNew = nNew;
}

// The last step, once every part has its iFirst and pOut is made: puts
// the part's new vertices into the record at their numbers, and the
// numbers of its corners' vertices into the record's corners, each face a
// triangle, and zeroes its faces' normals. The part's tables, which no
// part reads any longer, are let go.
void weldPartOut(WeldPart *pPart) {
    CompactVertexTable &vt = pPart->vt;
    VlxFree(vt.aSlot);
    vt.aSlot = nullptr;
    VlxFree(pPart->aRecent);
    pPart->aRecent = nullptr;
    VlxFree(pPart->aSeen);
    pPart->aSeen = nullptr;
    int n = vt.nUsed;
    VlxScoped<int> aFinal((int *)VlxAlloc(((size_t)n + 1) * sizeof(int)));
    VlxVertex *aVertex = pPart->pOut->common.aVertex;
    for (int j = 0; j < n; j++) {
        const WeldPart &from = pPart->aAll[pPart->aFrom[j]];
        if (&from == pPart) {
            aFinal[j] = pPart->iFirst + pPart->aNum[j];
            aVertex[aFinal[j]] = vt.aVertex[j];
        } else {
            aFinal[j] = from.iFirst + from.aNum[pPart->aNum[j]];
        }
    }
    VlxFree(vt.aVertex);
    vt.aVertex = nullptr;
    const unsigned int *aCorner = pPart->weld.aCorner;
    int *aIdx = pPart->pOut->aIdx();
    for (size_t k = pPart->kBegin; k < pPart->kEnd; k++) {
        VLX_ASSERT(aCorner[k] < (unsigned int)n);
        aIdx[k] = aFinal[aCorner[k]];
    }
    int *aFinalVertex = pPart->pOut->aFinalVertex();
    for (size_t f = pPart->kBegin / 3; f < pPart->kEnd / 3; f++) {
        aFinalVertex[f] = 3 * (int)(f + 1);
    }
    memset(&pPart->pOut->aFaceNormal()[pPart->kBegin / 3], 0,
           (pPart->kEnd - pPart->kBegin) / 3 * sizeof(VlxVertex));
}

// Runs step xStep for the nPart parts of apPart at once (VlxRunParts).
void weldPartsStep(WeldPart *const *apPart, int nPart,
                   void (*xStep)(WeldPart *)) {
    struct Step {
        WeldPart *const *apPart;
        void (*xStep)(WeldPart *);
    } step = {apPart, xStep};
    VlxRunParts(nPart, [](void *pData, int i) {
        const Step *pStep = (const Step *)pData;
        pStep->xStep(pStep->apPart[i]);
    }, &step);
}

// Meshes of separate triangles with this many corners and more are welded
// in parts, each in a thread, and each part of at least PART_MIN_CORNERS;
// fewer are welded faster than the threads start.
constexpr size_t SPLIT_MIN_CORNERS = 3 * 10000;
constexpr size_t PART_MIN_CORNERS = 3 * 2500;

// Welds the nIdx corners of aCorner, of separate triangles of the nPoint
// points of aPoint, in nPart parts at once (see VlxPolygonFromTriangles);
// the tables of the parts are sized for nLikely vertices in all, with room
// for nRoom. Returns the record, or null with a size message in the
// widget's interpreter.
VlxPolygonItem *weldInParts(VlxWidget *pWidget, int nPart, int nFace,
                            const VlxVertex *aPoint, int nPoint,
                            unsigned int *aCorner, size_t nLikely,
                            size_t nRoom) {
    Tcl_Interp *interp = pWidget->interp;
    size_t nIdx = 3 * (size_t)nFace;
    size_t nLikelyPart = nLikely / nPart + 8;
    int nRoomPart = (int)(nRoom / nPart + nRoom / 16 + 8);
    // Parts are made here, filled by their threads, read by all, and
    // deleted here.
    VlxScoped<WeldPart> aPartMem((WeldPart *)VlxAlloc(
        (size_t)nPart * sizeof(WeldPart) + 64));
    WeldPart *aPart = (WeldPart *)(((uintptr_t)aPartMem.get() + 63) & ~(uintptr_t)63);
    WeldPart *apPart[WELD_PARTS_MAX];
    for (int i = 0; i < nPart; i++) {
        WeldPart *pPart = new (&aPart[i]) WeldPart();
        apPart[i] = pPart;
        pPart->kBegin = nIdx / 3 * i / nPart * 3;
        pPart->kEnd = nIdx / 3 * (i + 1) / nPart * 3;
        pPart->nSlot = (unsigned int)VlxFloorPow2(4 * nLikelyPart - 1);
        pPart->nRoom = nRoomPart;
        pPart->iPart = i;
        pPart->aAll = aPart;
        pPart->nPart = nPart;
        pPart->weld = {aPoint, (unsigned int)nPoint, aCorner, nullptr,
                       nullptr, nullptr, nullptr};
    }
    struct Parts {
        WeldPart *a;
        int n;
        ~Parts() {
            for (int i = 0; i < n; i++) a[i].~WeldPart();
        }
    } parts = {aPart, nPart};
    weldPartsStep(apPart, nPart, weldPartOwn);
    for (int i = 0; i < nPart; i++) {
        if (!aPart[i].isDone) {
            tooManyVertices(interp);
            return nullptr;
        }
    }
    weldPartsStep(apPart, nPart, weldPartFind);
    Tcl_WideInt nVertex = 0;
    for (int i = 0; i < nPart; i++) {
        aPart[i].iFirst = (int)nVertex;
        nVertex += aPart[i].nNew;
        if (nVertex > VertexTable::MAX_VERTICES) {
            tooManyVertices(interp);
            return nullptr;
        }
    }
    if (VlxCheckBlockSize(interp, polygonBlockSize(nFace, nIdx, (int)nVertex)) !=
        TCL_OK) {
        return nullptr;
    }
    VlxPolygonItem *p = polygonAlloc(pWidget, nFace, (int)nIdx, (int)nVertex,
                                      false);
    for (int i = 0; i < nPart; i++) aPart[i].pOut = p;
    weldPartsStep(apPart, nPart, weldPartOut);
    return p;
}

}  // namespace

extern "C" {

// The polygon kind.
const VlxItemType *VlxPolygon(void) {
    return &polygonType;
}

// Creates a polygon of nFace triangles from an indexed mesh: corner c of
// face f is point aPoint[aCorner[3 f + c]] of the nPoint points, every index
// below nPoint (the caller checks). The record is the one polygonMultiCreate
// makes from the coordinate lists of those corners, face by face: distinct
// vertices by their exact value, numbered in the order of their first
// corner; a triangle is filled by its fan, so none is cut. It is made
// without a Tcl list between. aCorner is used as scratch space: on return,
// successful or not, its entries are vertex numbers or indices, not to be
// read again. Returns the record, for VlxItemCreateFrom, or null with a
// size message in the widget's interpreter, holding nothing then.
//
// Two fast paths before the table of vertices, whose lookups miss the
// processor's caches once a mesh has many vertices: a point that several
// corners name (an indexed mesh) is looked up once, and a small table of the
// vertices met lately, which stays in the cache, answers for the corners of
// neighbouring faces that share a vertex as separate points (a mesh file
// that lists every triangle's corners, such as STL). Each corner's key is
// hashed LOOKAHEAD corners before its turn; when the recent table does not
// hold it then, the slot of the table of vertices where it is looked for is
// fetched, so that the misses of many corners overlap instead of coming one
// after another, and the cache is not filled with slots that the recent
// table makes unnecessary. The table is made as large at once as the
// distinct vertices are likely to need (no more than the points and the
// faces of an indexed mesh; about half the faces of a closed mesh of
// separate triangles, a little more for an open one), so that it is seldom
// rebuilt. The corners' vertex numbers are written over aCorner, and
// copied into the record once the number of vertices, and so its size, is
// known.
//
// A large mesh of separate triangles, given more than one processor, is
// welded in parts, as many as the processors up to WELD_PARTS_MAX, each
// part of the corners in a thread of its own, in three steps: each part
// numbers its vertices in a table of its own; each looks for its vertices
// in the tables of the parts before it (most are not there: a filter of
// each part's keys answers for those without a lookup) and ranks the
// others, those first met in it; then, the number of the first of those
// known for every part from the counts of the parts before, each puts its
// new vertices and its corners into the record. Numbering each part's new
// vertices after those of the parts before, in the order of their first
// corners, gives the numbers of one pass. A thread that does not start has
// its step done in this one.
VlxItem *VlxPolygonFromTriangles(VlxWidget *pWidget, int nFace,
                                 const VlxVertex *aPoint, int nPoint,
                                 unsigned int *aCorner) {
    Tcl_Interp *interp = pWidget->interp;
    VLX_ASSERT(nFace > 0 && nPoint > 0);
    Tcl_WideUInt nIdx = 3 * (Tcl_WideUInt)nFace;
    if (VlxCheckBlockSize(interp, polygonBlockSize(nFace, nIdx, 1)) !=
            TCL_OK ||
        VlxCheckBlockSize(interp, nIdx * sizeof(int)) != TCL_OK) {
        return nullptr;
    }
    bool isIndexed = (Tcl_WideUInt)nPoint < nIdx;
    VlxScoped<int> aVertexOf;
    if (isIndexed) {
        aVertexOf.reset((int *)VlxAlloc(nPoint * sizeof(int)));
        memset(aVertexOf.get(), 0xff, nPoint * sizeof(int));
    }
    size_t nLikely = !isIndexed ? (size_t)nFace / 2
                     : (size_t)nPoint < (size_t)nFace ? (size_t)nPoint
                                                      : (size_t)nFace;
    if (nLikely < 8) nLikely = 8;
    if (nLikely > (size_t)VertexTable::MAX_VERTICES) {
        nLikely = VertexTable::MAX_VERTICES;
    }
    // An open mesh of separate triangles has a few more vertices than half
    // its faces (a grid of n by m quads: n + m + 1 more); room for them
    // spares growing the vertices, which copies them all.
    size_t nRoom = nLikely + (isIndexed ? 0 : nLikely / 8);
    if (nRoom > (size_t)VertexTable::MAX_VERTICES) {
        nRoom = VertexTable::MAX_VERTICES;
    }
    // Separate triangles in large numbers are welded in parts at once.
    int nPart = isIndexed || nIdx < SPLIT_MIN_CORNERS ? 1
                : VlxPartCount((size_t)nIdx, PART_MIN_CORNERS, WELD_PARTS_MAX);
    if (nPart > 1) {
        VlxPolygonItem *p = weldInParts(pWidget, nPart, nFace, aPoint,
                                        nPoint, aCorner, nLikely, nRoom);
        return p ? &p->common : nullptr;
    }
    CompactVertexTable vt((unsigned int)VlxFloorPow2(4 * nLikely - 1),
                          (int)nRoom);
    VlxScoped<VertexTable::Slot> aRecent(
        (VertexTable::Slot *)VlxAlloc(RECENT * sizeof(VertexTable::Slot)));
    memset(aRecent.get(), 0xff, RECENT * sizeof(VertexTable::Slot));
    CornerWeld weld = {aPoint, (unsigned int)nPoint, aCorner, aVertexOf.get(),
                       &vt, aRecent.get(), nullptr};
    bool isDone = weld.run(0, nIdx);
    if (!isDone) {
        tooManyVertices(interp);
        return nullptr;
    }
    if (VlxCheckBlockSize(interp, polygonBlockSize(nFace, nIdx, vt.nUsed)) !=
        TCL_OK) {
        return nullptr;
    }
    VlxPolygonItem *p = polygonAlloc(pWidget, nFace, (int)nIdx, vt.nUsed);
    memcpy(p->common.aVertex, vt.aVertex, (size_t)vt.nUsed * sizeof(VlxVertex));
    memcpy(p->aIdx(), aCorner, (size_t)nIdx * sizeof(int));
    for (int f = 0; f < nFace; f++) p->aFinalVertex()[f] = 3 * (f + 1);
    return &p->common;
}

// The triangles that fill face f of polygon item pItem, as it is drawn and
// hit: the fan from its first corner, or the triangles it was cut into
// when that fan does not fill it as its outline says. Valid until the
// item is deleted or its coordinates are replaced.
VlxFaceTriangles VlxPolygonFaceTriangles(const VlxItem *pItem, int f) {
    VLX_ASSERT(pItem->pType == &polygonType);
    return faceTriangles((const VlxPolygonItem *)pItem, f);
}

// Fills aQ (when not null) with the points and aV (when not null) with the
// places of triangle i of pTri, of face triangles of pItem.
void VlxPolygonTriangle(const VlxItem *pItem, const VlxFaceTriangles *pTri,
                        int i, VlxFacePoint aQ[3], VlxVertex aV[3]) {
    VLX_ASSERT(pItem->pType == &polygonType);
    VlxFacePoint aHere[3];
    faceTriangle(*pTri, i, aHere);
    if (aQ) memcpy(aQ, aHere, sizeof(aHere));
    if (aV) {
        for (int c = 0; c < 3; c++) {
            aV[c] = facePointAt((const VlxPolygonItem *)pItem, aHere[c]);
        }
    }
}

// The number of faces of polygon item pItem.
int VlxPolygonFaceCount(const VlxItem *pItem) {
    VLX_ASSERT(pItem->pType == &polygonType);
    return ((const VlxPolygonItem *)pItem)->nFace;
}

// Fills aCount with the spans the last opaque pass of pWidget prepared and
// the items in them, after checking that each member's geometry lies in
// the slot behind the one before it (0 and 0 when there are none); for the
// test library.
void VlxPolygonSpans(const VlxWidget *pWidget, size_t aCount[2]) {
    aCount[0] = aCount[1] = 0;
    const VlxPolygonRuns *r = pWidget->pPolygonRuns;
    if (r == nullptr || !r->isFound || r->made != pWidget->drawListMade) {
        return;
    }
    for (size_t k = 0; k < r->nSpan; k++) {
        const PolygonSpan &s = r->aSpan[k];
        VLX_ASSERT(s.iDraw + s.nItem <= r->nDraw && s.nItem >= 2);
        VLX_ASSERT(k == 0 || s.iDraw >= r->aSpan[k - 1].iDraw
                                             + r->aSpan[k - 1].nItem);
        const VlxPolygonItem *p0 = (const VlxPolygonItem *)r->apDraw[s.iDraw];
        for (size_t i = 0; i < s.nItem; i++) {
            const VlxPolygonItem *q =
                (const VlxPolygonItem *)r->apDraw[s.iDraw + i];
            VLX_ASSERT(q->common.pType == &polygonType && q->pOpt == p0->pOpt
                       && polygonIsPooled(q) && q->common.nVertex == 3
                       && (q->common.flags & ITEMFLAG_NORMALS_VALID));
            VLX_ASSERT((const char *)q->common.aVertex ==
                       (const char *)p0->common.aVertex + i * RUN_SLOT_BYTES);
        }
        aCount[0]++;
        aCount[1] += s.nItem;
    }
}

// Lets go of the GL texture object of a texture value, if it was given one.
// The object is deleted, in the context of the widget that made it, when no
// other value of that widget is bound to it; it is left alone when that
// context cannot be made current (it is gone, and its textures with it).
void VlxTexImageRelease(VlxTexImage *pTexImage) {
    if (!pTexImage || !pTexImage->texName) return;
    SharedTexture *pShared = sharedTextureOf(pTexImage);
    VLX_ASSERT(pShared == nullptr || pShared->nRef > 0);
    if (pShared == nullptr || --pShared->nRef == 0) {
        if (pTexImage->pWidget && VlxSurfaceMakeCurrent(pTexImage->pWidget)) {
            glDeleteTextures(1, &pTexImage->texName);
        }
        if (pShared != nullptr) memset(pShared, 0, sizeof(*pShared));
    }
    pTexImage->texName = 0;
    pTexImage->mipmapped = 0;
    pTexImage->pWidget = nullptr;
}

}  // extern "C"
