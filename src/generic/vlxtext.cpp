// vlxtext.cpp -- the text overlay kinds: "2dtext" (also created as "text"),
// a string placed at a window position over the scene, and "label", a
// string placed where the camera shows a world point.
//
// A string is a block of lines, cut at its newlines: as wide as its widest
// line, each line a line space (the font's linespace) below the one before,
// and placed across the block by -justify; -anchor places the whole block.
// A string without newlines is one line, its block the box of the string.
//
// Like the other overlays a text is queued by its -layer in the overlay pass.
// In the saveunder modes the surface draws the string straight into the
// widget's kept picture. With OpenGL, which has no text of its own, the
// surface renders the string once, black on white, into an RGB raster
// (VlxSurfaceRasterText); each pixel's darkness gives one of five coverage
// levels, 0 (none) to 4 (full), kept as the opacity 0, 1/4, 1/2, 3/4 or 1
// in the widget's text atlas. A text is then drawn as textured quads in
// -color, each texel's opacity scaling the colour's, blended over the
// picture: the smoothing of the window system's font rendering in four
// steps. The atlas places are kept until a configuration clears
// ITEMFLAG_BITMAP_VALID, and given back when the text is rendered again or
// deleted.
//
// The atlas. Every widget whose texts have been rendered for OpenGL has one
// (TextAtlas, found by the widget in a per-thread list): GL_ALPHA textures
// of S x S texels (pages; S a power of two, at most 1024 and at most what
// the context allows), in the widget's context. The inked part of a text is
// cut into tiles of at most TILE_MAX x TILE_MAX pixels, each cut again to
// its own ink (most texts are one tile; one without ink has none), and every
// tile gets a place on a page. A page is filled in shelves: horizontal bands
// stacked from its top (texture row 0) down to yTop, each as high as the
// tile that opened it, split across into 64 cells of S / 64 texels; a tile
// takes a run of whole cells in a shelf at least as high as itself and at
// most a quarter higher (an empty shelf takes any tile that fits and is cut
// to its height, the rest becoming an empty shelf below it). Invariants:
// shelves lie in aShelf in order of y, each starting where the one before
// it ends and the last ending at yTop; no two adjacent shelves are both
// empty, and the last is never empty; nTile counts the tiles placed on all
// pages, and is the sum over all texts of the widget of their nTile.
// Giving a tile back frees its cells, so a text of the same size that
// replaces it takes the same place. The atlas and its textures go with the
// last tile, when a text is deleted.
//
// Why one atlas and not one texture per text: binding another texture, or
// turning any state off and on, ends OpenGL's batch of vertices, and with
// Mesa's software renderer each batch costs some ten microseconds, several
// times what the quads of a short label cost. So consecutive texts keep the
// state the first of them set (the overlay pass, texturing and blending on,
// the atlas bound) and send only their colour and quads: they all go into
// one batch, unless they lie on different pages. Each other overlay puts
// its own state in place with VlxDrawOverlayBegin, which turns texturing off
// and blending back to the standing state; so, within the overlay pass,
// texturing still on means that the last overlay drawn was a text.
//
// The position is the item's one vertex, so that "coords" reports and takes
// "x y", and "transform" moves a text like any other overlay.
//
// A label shares the text's record and drawing; its vertex is a world point
// (so "coords" reports and takes "x y z", and "transform" moves the point as
// it moves a point item's). Each frame, and each hit test, places it anew
// from the drawing module's frame projection: the block's position is the
// point's window pixel plus -offset. A point behind the eye, before the near
// plane or beyond the far one is not shown, and the label is then neither
// drawn nor hit. With -occlude the label asks for a depth probe at the
// point's pixel when it queues itself; its queued drawing compares the
// depth found with the point's own window depth and leaves the label out
// when something lies in front by more than OCCLUDE_TOLERANCE. A hit test
// has no depth to read (OpenGL's selection draws no picture), so it takes
// what the last frame found, and so does the label's pick: a label hides
// from searches while it is hidden on the screen.
//
// Owns: the text and label records and the widgets' text atlases with their
// GL textures. Calls: the drawing module (the queue, the overlay projection,
// the frame projection and depth probes), the matrix module (the window
// pixel of a label's point and the camera projection of its pick), the
// overlay coordinate of vlxoverlay2d.cpp, the surface (the context, text
// raster and pixmap text) and the resource layer; the framework and the
// drawing module call it through its descriptors. It draws after the GL
// state protocol of vlxInt.h, leaving blending on in the overlay pass as
// that protocol allows texts to.

#include "vlxInt.h"

#include <limits.h>
#include <math.h>
#include <string.h>

namespace {

// Largest rendered text, in pixels either way: the window system cannot make
// a pixmap beyond 16-bit sizes, and no window shows more.
enum { MAX_BITMAP_SIZE = 32767 };

// The atlas's page size at most, the largest tile either way, and the cells
// of a shelf (one bit each of a 64-bit mask).
enum { PAGE_SIZE_MAX = 1024, TILE_MAX = 256, SHELF_CELLS = 64 };

// One tile of a text: the w x h pixels from (ox, oy) of the text's box (from
// its top-left corner) lie at texel (px, py) of page iPage.
struct TextTile {
    int iPage;
    int px, py;
    int ox, oy;
    int w, h;
};

// A band of a page across its whole width: texture rows y to y + h - 1;
// bit i of used is set while cell i (texels i * cell to (i + 1) * cell - 1)
// is taken.
struct TextShelf {
    int y, h;
    unsigned long long used;
};

struct TextPage {
    GLuint texName;
    int yTop;                       // rows from yTop on are in no shelf
    int nShelf;
    int nShelfAlloc;
    TextShelf *aShelf;              // owned
};

// The text atlas of one widget; see the file header.
struct TextAtlas {
    VlxWidget *pWidget;
    TextAtlas *pNext;               // next atlas of this thread
    int size;                       // S, texels either way of a page
    int cell;                       // S / SHELF_CELLS
    int tileMax;                    // min(TILE_MAX, S)
    int nPage;
    TextPage *aPage;                // owned
    int nTile;                      // tiles placed on all pages
    int iBound;                     // page the texts' state has bound in
                                    // this overlay pass, -1 when none
};

// The record of both kinds, texts and labels; the fields from aOffset on
// are the label's (a text leaves them zero).
struct VlxTextItem {
    VlxItem common;                 // aVertex -> aTextVertex, nVertex 1
    VlxColor color;                 // -color
    Tk_Font font;                   // -font
    char *text;                     // -text
    Tk_Anchor anchor;               // -anchor
    double layer;                   // -layer: stacking key among overlays
    Tk_Justify justify;             // -justify: lines within the block
    int bitmapwidth;                // rendered width in pixels
    int bitmapheight;               // the lines' height (textMeasure)
    int nTile;                      // tiles placed in the widget's atlas
    TextTile *aTile;                // owned: nTile tiles, else null
    VlxOverlay overlay;             // node in the widget's overlay list
    VlxVertex aTextVertex[1];       // text: the position (x, y, 0), y down;
                                    // label: the anchor point in the world
    float aOffset[2];               // -offset dx dy, window pixels
    Tcl_Obj *pOffsetObj;            // -offset as given (Tk's)
    int occlude;                    // -occlude
    int isOccluded;                 // with -occlude: the anchor was hidden
                                    // when the label was last drawn
    double xPlace, yPlace;          // where the frame or hit test being
                                    // drawn puts the text's position: the
                                    // anchor point's window pixel plus
                                    // the offset
    float depthPlace;               // the anchor point's window depth there
    int iProbe;                     // its depth probe, -1 when none
};
static_assert(offsetof(VlxTextItem, common) == 0,
              "the header is the first member of the record");

Tk_OptionSpec text_option_array[] = {
    {TK_OPTION_STRING, "-tags", nullptr, nullptr, "", -1, 0, 0, nullptr, 0},
    {TK_OPTION_BOOLEAN, "-hidden", nullptr, nullptr, "false", -1,
     offsetof(VlxTextItem, common.hidden), 0, nullptr, 0},
    {TK_OPTION_COLOR, "-color", nullptr, nullptr, "white", -1,
     offsetof(VlxTextItem, color), 0, nullptr, 0},
    {TK_OPTION_FONT, "-font", nullptr, nullptr, "Helvetica", -1,
     offsetof(VlxTextItem, font), 0, nullptr, 0},
    {TK_OPTION_STRING, "-text", nullptr, nullptr, "", -1,
     offsetof(VlxTextItem, text), 0, nullptr, 0},
    {TK_OPTION_ANCHOR, "-anchor", nullptr, nullptr, "center", -1,
     offsetof(VlxTextItem, anchor), 0, nullptr, 0},
    {TK_OPTION_DOUBLE, "-layer", nullptr, nullptr, "1.0", -1,
     offsetof(VlxTextItem, layer), 0, nullptr, 0},
    {TK_OPTION_JUSTIFY, "-justify", nullptr, nullptr, "left", -1,
     offsetof(VlxTextItem, justify), 0, nullptr, 0},
    {TK_OPTION_END, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0}
};

// -offset: a list of two finite numbers, kept as two floats in the record's
// aOffset (which fill Tk's 8-byte save slot) beside the value itself.
int offsetSet(ClientData, Tcl_Interp *interp, Tk_Window, Tcl_Obj **ppValue,
              char *pRecord, int internalOffset, char *pSave, int) {
    Tcl_Obj **apElem;
    int nElem;
    double aValue[2];
    bool isOk = Tcl_ListObjGetElements(nullptr, *ppValue, &nElem, &apElem) ==
                    TCL_OK && nElem == 2;
    for (int i = 0; i < 2 && isOk; i++) {
        isOk = Tcl_GetDoubleFromObj(nullptr, apElem[i], &aValue[i]) == TCL_OK &&
               isfinite((float)aValue[i]);
    }
    if (!isOk) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf(
            "bad -offset value \"%s\": must be a list of two finite numbers",
            Tcl_GetString(*ppValue)));
        return TCL_ERROR;
    }
    float *aOffset = (float *)(pRecord + internalOffset);
    memcpy(pSave, aOffset, 2 * sizeof(float));
    aOffset[0] = (float)aValue[0];
    aOffset[1] = (float)aValue[1];
    return TCL_OK;
}

// Puts the offset saved by offsetSet back.
void offsetRestore(ClientData, Tk_Window, char *pInternal, char *pSave) {
    memcpy(pInternal, pSave, 2 * sizeof(float));
}

static_assert(sizeof(VlxTextItem::aOffset) <= sizeof(double),
              "the offset fits Tk's save slot");
const Tk_ObjCustomOption offsetOption = {
    "offset", offsetSet, nullptr, offsetRestore, nullptr, nullptr
};

// A label's options: a text's, and where its text stands from the anchor
// point's window pixel and whether 3-D geometry in front of the point hides
// it.
Tk_OptionSpec label_option_array[] = {
    {TK_OPTION_STRING, "-tags", nullptr, nullptr, "", -1, 0, 0, nullptr, 0},
    {TK_OPTION_BOOLEAN, "-hidden", nullptr, nullptr, "false", -1,
     offsetof(VlxTextItem, common.hidden), 0, nullptr, 0},
    {TK_OPTION_COLOR, "-color", nullptr, nullptr, "white", -1,
     offsetof(VlxTextItem, color), 0, nullptr, 0},
    {TK_OPTION_FONT, "-font", nullptr, nullptr, "Helvetica", -1,
     offsetof(VlxTextItem, font), 0, nullptr, 0},
    {TK_OPTION_STRING, "-text", nullptr, nullptr, "", -1,
     offsetof(VlxTextItem, text), 0, nullptr, 0},
    {TK_OPTION_ANCHOR, "-anchor", nullptr, nullptr, "center", -1,
     offsetof(VlxTextItem, anchor), 0, nullptr, 0},
    {TK_OPTION_DOUBLE, "-layer", nullptr, nullptr, "1.0", -1,
     offsetof(VlxTextItem, layer), 0, nullptr, 0},
    {TK_OPTION_JUSTIFY, "-justify", nullptr, nullptr, "left", -1,
     offsetof(VlxTextItem, justify), 0, nullptr, 0},
    {TK_OPTION_CUSTOM, "-offset", nullptr, nullptr, "0 0",
     offsetof(VlxTextItem, pOffsetObj), offsetof(VlxTextItem, aOffset), 0,
     &offsetOption, 0},
    {TK_OPTION_BOOLEAN, "-occlude", nullptr, nullptr, "false", -1,
     offsetof(VlxTextItem, occlude), 0, nullptr, 0},
    {TK_OPTION_END, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0}
};

// How far, in window depth (0 to 1), the depth buffer at a label's anchor
// pixel may lie in front of the anchor point before the point counts as
// hidden: the geometry the point lies on (the end of a line, a vertex of a
// face) is drawn at the point's own depth give or take the rounding of its
// rasterisation, which must not hide it. With the default clip planes this
// is some three thousandths of the camera's distance.
const float OCCLUDE_TOLERANCE = 1e-4f;

// ---------------------------------------------------------------------------
// The atlas (see the file header).

// The atlases of this thread's widgets: a widget and its GL objects live in
// one thread, and a list shared by threads would be changed by two at once.
thread_local TextAtlas *pAtlasList = nullptr;

// The widget's atlas, or null when it has none.
TextAtlas *atlasFind(const VlxWidget *pWidget) {
    for (TextAtlas *p = pAtlasList; p; p = p->pNext) {
        if (p->pWidget == pWidget) return p;
    }
    return nullptr;
}

// The widget's atlas, made without pages when it has none yet. The page
// size follows the largest texture the widget's context, which must be
// current, allows (OpenGL allows at least 64 texels).
TextAtlas *atlasGet(VlxWidget *pWidget) {
    TextAtlas *p = atlasFind(pWidget);
    if (p) return p;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    int size = SHELF_CELLS;
    while (size < PAGE_SIZE_MAX && 2 * size <= maxSize) size *= 2;
    p = (TextAtlas *)VlxAlloc(sizeof(TextAtlas));
    memset(p, 0, sizeof(*p));
    p->pWidget = pWidget;
    p->size = size;
    p->cell = size / SHELF_CELLS;
    p->tileMax = size < TILE_MAX ? size : TILE_MAX;
    p->iBound = -1;
    p->pNext = pAtlasList;
    pAtlasList = p;
    return p;
}

// Deletes the atlas, which must hold no tile: its textures in the widget's
// context (left to the context when it cannot be made current: it is gone,
// and its textures with it), its pages and the record.
void atlasFree(TextAtlas *pAtlas) {
    VLX_ASSERT(pAtlas->nTile == 0);
    TextAtlas **pp = &pAtlasList;
    while (*pp != pAtlas) pp = &(*pp)->pNext;
    *pp = pAtlas->pNext;
    bool isCurrent = pAtlas->nPage > 0 && VlxSurfaceMakeCurrent(pAtlas->pWidget);
    for (int k = 0; k < pAtlas->nPage; k++) {
        if (isCurrent) glDeleteTextures(1, &pAtlas->aPage[k].texName);
        VlxFree(pAtlas->aPage[k].aShelf);
    }
    VlxFree(pAtlas->aPage);
    VlxFree(pAtlas);
}

// The mask of n cells (1 to SHELF_CELLS) from cell i on.
unsigned long long cellMask(int i, int n) {
    unsigned long long m = n >= SHELF_CELLS ? ~0ull : (1ull << n) - 1;
    return m << i;
}

// The first of n free cells in a row in the shelf, or -1.
int shelfFindCells(const TextShelf &s, int n) {
    if (s.used == ~0ull) return -1;
    for (int i = 0; i + n <= SHELF_CELLS; i++) {
        if (!(s.used & cellMask(i, n))) return i;
    }
    return -1;
}

// Inserts the empty shelf (y, h) into the page at index i.
void pageInsertShelf(TextPage *pPage, int i, int y, int h) {
    if (pPage->nShelf == pPage->nShelfAlloc) {
        int nAlloc = pPage->nShelfAlloc ? 2 * pPage->nShelfAlloc : 8;
        pPage->aShelf = (TextShelf *)VlxRealloc(pPage->aShelf,
                                                sizeof(TextShelf) * nAlloc);
        pPage->nShelfAlloc = nAlloc;
    }
    TextShelf *a = pPage->aShelf;
    memmove(&a[i + 1], &a[i], sizeof(TextShelf) * (pPage->nShelf - i));
    a[i].y = y;
    a[i].h = h;
    a[i].used = 0;
    pPage->nShelf++;
}

// Whether the page keeps the invariants of the file header: its shelves
// stacked without gaps from row 0 to yTop in order, no two adjacent ones
// empty and the last not empty.
bool pageIsSound(const TextAtlas *pAtlas, const TextPage *pPage) {
    int y = 0;
    for (int i = 0; i < pPage->nShelf; i++) {
        const TextShelf &s = pPage->aShelf[i];
        if (s.y != y || s.h <= 0) return false;
        if (s.used == 0 && (i == pPage->nShelf - 1 || pPage->aShelf[i + 1].used == 0)) {
            return false;
        }
        y += s.h;
    }
    return y == pPage->yTop && y <= pAtlas->size;
}

// Removes the shelf at index i from the page.
void pageRemoveShelf(TextPage *pPage, int i) {
    TextShelf *a = pPage->aShelf;
    memmove(&a[i], &a[i + 1], sizeof(TextShelf) * (pPage->nShelf - i - 1));
    pPage->nShelf--;
}

// Finds room for a tile of w x h texels (1 to tileMax each) on the page and
// takes it: sets *pX and *pY to its first texel and returns true, or returns
// false, with the page unchanged, when it has no room.
bool pagePlace(const TextAtlas *pAtlas, TextPage *pPage, int w, int h, int *pX,
               int *pY) {
    int n = (w + pAtlas->cell - 1) / pAtlas->cell;
    int hMost = h + h / 4;
    for (int i = 0; i < pPage->nShelf; i++) {
        TextShelf &s = pPage->aShelf[i];
        bool isEmpty = s.used == 0;
        if (s.h < h || (!isEmpty && s.h > hMost)) continue;
        int c = shelfFindCells(s, n);
        if (c < 0) continue;
        if (isEmpty && s.h > hMost) {
            // Cut to the tile's height. The shelf after an empty one is
            // never empty, so the rest stays apart from it.
            int y = s.y, hRest = s.h - h;
            s.h = h;
            pageInsertShelf(pPage, i + 1, y + h, hRest);
        }
        TextShelf &t = pPage->aShelf[i];
        t.used |= cellMask(c, n);
        *pX = c * pAtlas->cell;
        *pY = t.y;
        VLX_ASSERT(pageIsSound(pAtlas, pPage));
        return true;
    }
    if (pPage->yTop + h > pAtlas->size) return false;
    pageInsertShelf(pPage, pPage->nShelf, pPage->yTop, h);
    pPage->aShelf[pPage->nShelf - 1].used = cellMask(0, n);
    *pX = 0;
    *pY = pPage->yTop;
    pPage->yTop += h;
    VLX_ASSERT(pageIsSound(pAtlas, pPage));
    return true;
}

// Gives the cells of the tile back to its page. A shelf that empties joins
// an empty neighbour, and leaves the page when it is the last.
void pageRelease(const TextAtlas *pAtlas, TextPage *pPage, const TextTile &t) {
    int i = 0;
    while (i < pPage->nShelf && pPage->aShelf[i].y != t.py) i++;
    VLX_ASSERT(i < pPage->nShelf);
    TextShelf *a = pPage->aShelf;
    unsigned long long mask =
        cellMask(t.px / pAtlas->cell, (t.w + pAtlas->cell - 1) / pAtlas->cell);
    VLX_ASSERT((a[i].used & mask) == mask);
    a[i].used &= ~mask;
    if (a[i].used != 0) return;
    if (i + 1 < pPage->nShelf && a[i + 1].used == 0) {
        a[i].h += a[i + 1].h;
        pageRemoveShelf(pPage, i + 1);
    }
    if (i > 0 && a[i - 1].used == 0) {
        a[i - 1].h += a[i].h;
        pageRemoveShelf(pPage, i);
        i--;
    }
    if (i == pPage->nShelf - 1) {
        pPage->yTop = a[i].y;
        pageRemoveShelf(pPage, i);
    }
    VLX_ASSERT(pageIsSound(pAtlas, pPage));
}

// Places the tile of pTile->w x pTile->h texels on the first page with room,
// adding a page when none has any; sets its iPage, px and py. The widget's
// context must be current.
void atlasPlace(TextAtlas *pAtlas, TextTile *pTile) {
    for (int k = 0; k < pAtlas->nPage; k++) {
        if (pagePlace(pAtlas, &pAtlas->aPage[k], pTile->w, pTile->h, &pTile->px,
                      &pTile->py)) {
            pTile->iPage = k;
            pAtlas->nTile++;
            return;
        }
    }
    int k = pAtlas->nPage++;
    pAtlas->aPage = (TextPage *)VlxRealloc(pAtlas->aPage,
                                           sizeof(TextPage) * pAtlas->nPage);
    TextPage *pPage = &pAtlas->aPage[k];
    memset(pPage, 0, sizeof(*pPage));
    glGenTextures(1, &pPage->texName);
    glBindTexture(GL_TEXTURE_2D, pPage->texName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, pAtlas->size, pAtlas->size, 0,
                 GL_ALPHA, GL_UNSIGNED_BYTE, nullptr);
    bool isPlaced = pagePlace(pAtlas, pPage, pTile->w, pTile->h, &pTile->px,
                              &pTile->py);
    VLX_ASSERT(isPlaced);
    (void)isPlaced;
    pTile->iPage = k;
    pAtlas->nTile++;
}

// The coordinate list of a text: one point x y in window pixels, which goes
// into the item's vertex as (x, y, 0).
constexpr VlxCoordMessage textCoordMessage = {
    "Text items require a single two-dimensional coordinate", 0};
constexpr VlxCoordRule textCoordRule = {
    2, 3, 1, 1, {nullptr, 0}, textCoordMessage, textCoordMessage,
    textCoordMessage};

// The coordinate list of a label: one world point x y z, its anchor point.
constexpr VlxCoordMessage labelCoordMessage = {
    "Label items require a single three-dimensional coordinate", 0};
constexpr VlxCoordRule labelCoordRule = {
    3, 3, 1, 1, {nullptr, 0}, labelCoordMessage, labelCoordMessage,
    labelCoordMessage};

// Creates a text or label record at the one point of pCoords as pRule reads
// it (a text's z is 0). Returns NULL with a message in the widget's
// interpreter when the list is not one such point; nothing is allocated
// then. The text is rendered at the first OpenGL draw.
VlxItem *textMake(VlxWidget *pWidget, Tcl_Obj *pCoords,
                  const VlxCoordRule *pRule) {
    Tcl_Interp *interp = pWidget->interp;
    VlxVertex pos = {0.0f, 0.0f, 0.0f};
    if (VlxCoordsCheck(interp, pCoords, pRule, nullptr) != TCL_OK ||
        VlxCoordsRead(interp, pCoords, pRule, 0, 1, &pos.x) != TCL_OK) {
        return nullptr;
    }
    VlxTextItem *p = (VlxTextItem *)VlxAlloc((int)sizeof(VlxTextItem));
    memset(p, 0, sizeof(VlxTextItem));
    p->common.aVertex = p->aTextVertex;
    p->common.nVertex = 1;
    p->aTextVertex[0] = pos;
    p->iProbe = -1;
    return &p->common;
}

// The xCreate of texts: a window position x y (textMake).
VlxItem *textCreate(VlxWidget *pWidget, Tcl_Obj *pCoords, const VlxItem *) {
    return textMake(pWidget, pCoords, &textCoordRule);
}

// The xCreate of labels: a world point x y z (textMake).
VlxItem *labelCreate(VlxWidget *pWidget, Tcl_Obj *pCoords, const VlxItem *) {
    return textMake(pWidget, pCoords, &labelCoordRule);
}

// Whether the item is a label (else a text).
bool isLabel(const VlxTextItem *p) {
    return p->common.pType->eKind == KIND_LABEL;
}

// Gives the text's tiles, when it has any, back to the widget's atlas.
void textReleaseTiles(VlxTextItem *p) {
    if (p->nTile == 0) return;
    TextAtlas *pAtlas = atlasFind(p->common.pWidget);
    VLX_ASSERT(pAtlas && pAtlas->nTile >= p->nTile);
    for (int i = 0; i < p->nTile; i++) {
        const TextTile &t = p->aTile[i];
        pageRelease(pAtlas, &pAtlas->aPage[t.iPage], t);
    }
    pAtlas->nTile -= p->nTile;
    VlxFree(p->aTile);
    p->aTile = nullptr;
    p->nTile = 0;
}

// Gives the tiles back and frees the record; the widget's atlas goes with
// its last tile.
void textDelete(VlxItem *pItem) {
    VlxTextItem *p = (VlxTextItem *)pItem;
    textReleaseTiles(p);
    TextAtlas *pAtlas = atlasFind(pItem->pWidget);
    if (pAtlas && pAtlas->nTile == 0) atlasFree(pAtlas);
    VlxFree(p);
}

// The item's node in the widget's overlay list.
VlxOverlay *textOverlay(VlxItem *pItem) {
    return &((VlxTextItem *)pItem)->overlay;
}

// Fills pList with the position "x y", the form textCreate takes back.
void textCoords(VlxItem *pItem, Tcl_Obj *pList) {
    VlxCoordsWrite(pList, 2, pItem->aVertex, nullptr, 1);
}

// Where the anchor puts the text box of w x h pixels relative to the
// position: the left edge is x - fLeft * w, the bottom edge y + fBottom * h
// (y grows downward). Indexed by Tk_Anchor.
const struct { double fLeft, fBottom; } aAnchorPlace[] = {
    {0.5, 1.0},     // n
    {1.0, 1.0},     // ne
    {1.0, 0.5},     // e
    {1.0, 0.0},     // se
    {0.5, 0.0},     // s
    {0.0, 0.0},     // sw
    {0.0, 0.5},     // w
    {0.0, 1.0},     // nw
    {0.5, 0.5},     // center
};
static_assert(TK_ANCHOR_N == 0 && TK_ANCHOR_NE == 1 && TK_ANCHOR_E == 2 &&
                  TK_ANCHOR_SE == 3 && TK_ANCHOR_S == 4 && TK_ANCHOR_SW == 5 &&
                  TK_ANCHOR_W == 6 && TK_ANCHOR_NW == 7 &&
                  TK_ANCHOR_CENTER == 8,
              "aAnchorPlace follows the order of Tk_Anchor");

// The bottom-left corner (*pLeft, *pBottom) of the item's text box of w x h
// pixels when its position is window pixel (x, y), with y down; the top
// edge is *pBottom - h.
void textBox(const VlxTextItem *p, double x, double y, int w, int h,
             float *pLeft, float *pBottom) {
    int iAnchor = (int)p->anchor;
    VLX_ASSERT(iAnchor >= 0 && iAnchor <= (int)TK_ANCHOR_CENTER);
    *pLeft = (float)(x - aAnchorPlace[iAnchor].fLeft * w);
    *pBottom = (float)(y + aAnchorPlace[iAnchor].fBottom * h);
}

// The lines of a text: the string is cut at every newline, the newline
// itself belonging to no line (so that "a\n" is the line "a" and an empty
// one, as Tk's texts count them). Each line's width is the font's measure
// of it; the block is as wide as its widest line and as high as the
// ascent plus descent of one line and a line space (the font's linespace)
// more for each further line, so that a single line measures as the
// string alone. Usage: for (TextLine l(z); l.next();) ... l.z, l.nByte.
struct TextLine {
    const char *zRest;              // where the next line begins, else null
    const char *z;                  // the present line
    int nByte;
    explicit TextLine(const char *zText) : zRest(zText), z(nullptr), nByte(0) {}
    bool next() {
        if (zRest == nullptr) return false;
        z = zRest;
        const char *zEnd = strchr(z, '\n');
        nByte = zEnd ? (int)(zEnd - z) : (int)strlen(z);
        zRest = zEnd ? zEnd + 1 : nullptr;
        return true;
    }
};

// The width *pW and height *pH in pixels of the text's block of lines in
// its font, whose metrics go to *pFm (see TextLine); the number of lines is
// returned.
int textMeasure(const VlxTextItem *p, Tk_FontMetrics *pFm, int *pW, int *pH) {
    const char *zText = p->text ? p->text : "";
    Tk_GetFontMetrics(p->font, pFm);
    int nLine = 0, w = 0;
    for (TextLine l(zText); l.next(); nLine++) {
        int wLine = Tk_TextWidth(p->font, l.z, l.nByte);
        if (wLine > w) w = wLine;
    }
    *pW = w;
    *pH = (nLine - 1) * pFm->linespace + pFm->ascent + pFm->descent;
    return nLine;
}

// Where -justify puts a line of wLine pixels in a block of w pixels: its
// left edge, from the block's.
int textLineLeft(const VlxTextItem *p, int w, int wLine) {
    switch (p->justify) {
    case TK_JUSTIFY_RIGHT: return w - wLine;
    case TK_JUSTIFY_CENTER: return (w - wLine) / 2;
    default: return 0;
    }
}

// Whether a box of w x h pixels with bottom-left corner (left, bottom)
// overlaps the window area of width W and height H.
bool boxVisible(float left, float bottom, int w, int h, int W, int H) {
    return left < W && left + w > 0.0f && bottom > 0.0f && bottom - h < H;
}

// The darkness level 0 (white) to 4 (black) of the pixel whose red, green
// and blue bytes start at pRgb, from the sum s of the three:
// floor((768 - s) / 192).
int pixelLevel(const unsigned char *pRgb) {
    int s = (int)pRgb[0] + (int)pRgb[1] + (int)pRgb[2];
    return (196608 - 256 * s) / 49152;
}

// Fills aAlpha (w * h bytes, rows top first; it may be aRgb itself) with the
// coverage of aRgb, a black-on-white rendering of w x h pixels as
// VlxSurfaceRasterText fills it: the opacity of each pixel's darkness level
// k, k / 4 as OpenGL turns it into a byte.
void textCoverage(const unsigned char *aRgb, int w, int h,
                  unsigned char *aAlpha) {
    static const unsigned char aLevelAlpha[5] = {0, 64, 128, 191, 255};
    size_t n = (size_t)w * h;
    for (size_t i = 0; i < n; i++) aAlpha[i] = aLevelAlpha[pixelLevel(aRgb + 3 * i)];
}

// The smallest box [*pX1, *pX2) x [*pY1, *pY2) within the rectangle of the
// same form holding every non-zero byte of the coverage aAlpha of w pixels
// a row; false, with the box undefined, when there is none.
bool inkBox(const unsigned char *aAlpha, int w, int *pX1, int *pY1, int *pX2,
            int *pY2) {
    int x1 = *pX2, y1 = *pY2, x2 = *pX1, y2 = *pY1;
    for (int y = *pY1; y < *pY2; y++) {
        const unsigned char *pRow = aAlpha + (size_t)y * w;
        for (int x = *pX1; x < *pX2; x++) {
            if (pRow[x] == 0) continue;
            if (x < x1) x1 = x;
            if (x >= x2) x2 = x + 1;
            if (y < y1) y1 = y;
            y2 = y + 1;
        }
    }
    if (x1 >= x2) return false;
    *pX1 = x1;
    *pY1 = y1;
    *pX2 = x2;
    *pY2 = y2;
    return true;
}

// Cuts the inked part of the coverage aAlpha of the item's w x h pixels
// (rows top first) into tiles, each cut to its own ink, places them in the
// widget's atlas and loads them into its textures: only pixels with some
// coverage need a quad, and the empty rows and columns of a text box (the
// descent of a string without descenders, the sides of the glyphs) are then
// not drawn at all. A text without ink gets no tile. The widget's context
// must be current; the unpacking state is OpenGL's default again afterwards.
void textPlaceTiles(VlxWidget *pWidget, VlxTextItem *p,
                    const unsigned char *aAlpha, int w, int h) {
    VLX_ASSERT(p->nTile == 0 && w > 0 && h > 0);
    int x1 = 0, y1 = 0, x2 = w, y2 = h;
    if (!inkBox(aAlpha, w, &x1, &y1, &x2, &y2)) return;
    TextAtlas *pAtlas = atlasGet(pWidget);
    int T = pAtlas->tileMax;
    int nAcross = (x2 - x1 + T - 1) / T, nDown = (y2 - y1 + T - 1) / T;
    p->aTile = (TextTile *)VlxAlloc(sizeof(TextTile) * nAcross * nDown);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
    for (int oy = y1; oy < y2; oy += T) {
        for (int ox = x1; ox < x2; ox += T) {
            int tx1 = ox, ty1 = oy;
            int tx2 = x2 - ox < T ? x2 : ox + T, ty2 = y2 - oy < T ? y2 : oy + T;
            if (!inkBox(aAlpha, w, &tx1, &ty1, &tx2, &ty2)) continue;
            TextTile &t = p->aTile[p->nTile++];
            t.ox = tx1;
            t.oy = ty1;
            t.w = tx2 - tx1;
            t.h = ty2 - ty1;
            atlasPlace(pAtlas, &t);
            glBindTexture(GL_TEXTURE_2D, pAtlas->aPage[t.iPage].texName);
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, t.ox);
            glPixelStorei(GL_UNPACK_SKIP_ROWS, t.oy);
            glTexSubImage2D(GL_TEXTURE_2D, 0, t.px, t.py, t.w, t.h, GL_ALPHA,
                            GL_UNSIGNED_BYTE, aAlpha);
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    pAtlas->iBound = -1;
}

// Renders the line zLine of nByte bytes into the coverage aAlpha of the
// item's block of w x h pixels (rows top first) as a raster of wLine x hLine
// pixels (the font's ascent plus descent, or less where the block is cut)
// with its top-left corner at (x, y) of the block, clipped to the block;
// where a line reaches into the one before it (a line space below the
// font's height) the larger coverage stays. aRgb has room for the line's
// raster, 3 * wLine * hLine bytes. Returns false when the surface gives no
// raster, with aAlpha partly filled.
bool textRenderLine(VlxWidget *pWidget, const VlxTextItem *p,
                    const Tk_FontMetrics &fm, const char *zLine, int nByte,
                    int wLine, int hLine, int x, int y, unsigned char *aRgb,
                    unsigned char *aAlpha, int w, int h) {
    if (!VlxSurfaceRasterText(pWidget, p->font, zLine, nByte, wLine, hLine,
                              fm.ascent, aRgb)) {
        return false;
    }
    textCoverage(aRgb, wLine, hLine, aRgb);
    for (int r = 0; r < hLine && y + r < h; r++) {
        const unsigned char *pFrom = aRgb + (size_t)r * wLine;
        unsigned char *pTo = aAlpha + (size_t)(y + r) * w + x;
        for (int c = 0; c < wLine && x + c < w; c++) {
            if (pFrom[c] > pTo[c]) pTo[c] = pFrom[c];
        }
    }
    return true;
}

// Renders the item's lines into the widget's atlas (see the file header),
// giving its old tiles back first, and marks the rendering valid, also when
// the string or the font has no extent or the surface gives no raster, in
// which case the item holds no tiles and draws nothing. The atlas is in the
// widget's context, which this makes current (it is already during a
// redraw); a context that cannot be made current gives no raster either.
// A single line is rastered straight into the block, which is its own.
void textRender(VlxWidget *pWidget, VlxTextItem *p) {
    const char *zText = p->text ? p->text : "";
    Tk_FontMetrics fm;
    int w, h;
    int nLine = textMeasure(p, &fm, &w, &h);
    if (w > MAX_BITMAP_SIZE) w = MAX_BITMAP_SIZE;
    if (h > MAX_BITMAP_SIZE) h = MAX_BITMAP_SIZE;
    p->bitmapwidth = w;
    p->bitmapheight = h;
    textReleaseTiles(p);

    if (w > 0 && h > 0) {
        // A raster takes three bytes a pixel, in one block; its coverage
        // takes the first third of it. The coverage of a block of several
        // lines is one block more, which each line's raster is copied into.
        bool isDrawn = false;
        if (nLine == 1) {
            if ((long long)w * h <= INT_MAX / 3) {
                VlxScoped<unsigned char> aRgb(
                    (unsigned char *)VlxAlloc((size_t)3 * w * h));
                isDrawn = VlxSurfaceMakeCurrent(pWidget) &&
                          VlxSurfaceRasterText(pWidget, p->font, zText,
                                               (int)strlen(zText), w, h,
                                               fm.ascent, aRgb.get());
                if (isDrawn) {
                    textCoverage(aRgb.get(), w, h, aRgb.get());
                    textPlaceTiles(pWidget, p, aRgb.get(), w, h);
                }
            }
        } else {
            int hLine = fm.ascent + fm.descent;
            if (hLine > h) hLine = h;
            if (hLine > 0 && (long long)w * h <= INT_MAX / 3) {
                VlxScoped<unsigned char> aRgb(
                    (unsigned char *)VlxAlloc((size_t)3 * w * hLine));
                VlxScoped<unsigned char> aAlpha(
                    (unsigned char *)VlxAlloc((size_t)w * h));
                memset(aAlpha.get(), 0, (size_t)w * h);
                isDrawn = VlxSurfaceMakeCurrent(pWidget);
                int y = 0;
                for (TextLine l(zText); isDrawn && l.next() && y < h;
                     y += fm.linespace) {
                    int wLine = Tk_TextWidth(p->font, l.z, l.nByte);
                    if (wLine > w) wLine = w;
                    if (wLine <= 0) continue;
                    isDrawn = textRenderLine(pWidget, p, fm, l.z, l.nByte,
                                             wLine, hLine,
                                             textLineLeft(p, w, wLine), y,
                                             aRgb.get(), aAlpha.get(), w, h);
                }
                if (isDrawn) textPlaceTiles(pWidget, p, aAlpha.get(), w, h);
            }
        }
        if (!isDrawn) p->bitmapwidth = p->bitmapheight = 0;
    }
    p->common.flags |= ITEMFLAG_BITMAP_VALID;
}

// Puts the texts' drawing state in place: VlxDrawOverlayBegin's, with
// blending as for translucency (the coverage is an opacity also without
// -enablealpha), and texturing on in GL_MODULATE, so that each texel's
// opacity scales the colour's. Nothing is sent when the last overlay drawn
// in this pass was a text, which left that state (see the file header):
// texts one after another then stay in one batch of vertices.
void textBeginGL(VlxWidget *pWidget, TextAtlas *pAtlas) {
    if (pWidget->overlayProjection && glIsEnabled(GL_TEXTURE_2D)) return;
    VlxDrawOverlayBegin(pWidget);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    pAtlas->iBound = -1;
}

// Draws the item with OpenGL from its tiles with its position at window
// pixel (x, y), rendering it first when the rendering is stale. During a
// hit test the whole text box is filled instead, so that the text is hit
// anywhere inside it. The text's pixels lie where glBitmap would put a
// bitmap of them with its raster position at the box's bottom-left corner,
// or, for a box that starts left of the window or ends below it, inside the
// window and the bitmap's origin moved by as much: the box's edges rounded
// down, as Mesa rounds them. Each tile is one quad of whole pixels, its
// texels sampled at their centres.
void textDrawGL(VlxWidget *pWidget, VlxTextItem *p, double x, double y) {
    if (!(p->common.flags & ITEMFLAG_BITMAP_VALID)) textRender(pWidget, p);
    int w = p->bitmapwidth, h = p->bitmapheight;
    if (w <= 0 || h <= 0) return;

    float x0, y0;
    textBox(p, x, y, w, h, &x0, &y0);
    int W = pWidget->width, H = pWidget->height;
    if (pWidget->selectMode) {
        VlxDrawOverlayBegin(pWidget);
        glRecti(VlxOverlayCoord(x0), VlxOverlayCoord(y0 - h),
                VlxOverlayCoord(x0 + w), VlxOverlayCoord(y0));
        return;
    }
    if (p->nTile == 0 || !boxVisible(x0, y0, w, h, W, H)) return;

    TextAtlas *pAtlas = atlasFind(pWidget);
    VLX_ASSERT(pAtlas);
    textBeginGL(pWidget, pAtlas);
    // Mesa puts a bitmap's corner at floor(raster position + 1e-4 - origin).
    int left = x0 >= 0.0f ? (int)x0 : (int)floorf(x0 + 1e-4f);
    int bottom = y0 < H ? (int)y0 : H - (int)floorf(H - y0 + 1e-4f);
    int top = bottom - h;
    float base = pWidget->enablealpha ? p->color.alpha : 1.0f;
    glColor4f(p->color.red, p->color.green, p->color.blue, base);
    float fTexel = 1.0f / (float)pAtlas->size;
    for (int i = 0; i < p->nTile; i++) {
        const TextTile &t = p->aTile[i];
        if (t.iPage != pAtlas->iBound) {
            glBindTexture(GL_TEXTURE_2D, pAtlas->aPage[t.iPage].texName);
            pAtlas->iBound = t.iPage;
        }
        int x1 = left + t.ox, y1 = top + t.oy;
        float s1 = t.px * fTexel, t1 = t.py * fTexel;
        float s2 = (t.px + t.w) * fTexel, t2 = (t.py + t.h) * fTexel;
        glBegin(GL_QUADS);
        glTexCoord2f(s1, t1);
        glVertex2i(x1, y1);
        glTexCoord2f(s2, t1);
        glVertex2i(x1 + t.w, y1);
        glTexCoord2f(s2, t2);
        glVertex2i(x1 + t.w, y1 + t.h);
        glTexCoord2f(s1, t2);
        glVertex2i(x1, y1 + t.h);
        glEnd();
    }
}

// Draws the lines into the widget's kept picture, opaque in -color, with
// the position at window pixel (x, y): line i with its baseline at the
// text box's top plus i line spaces plus the font's ascent (for one line,
// the box's bottom minus the descent), placed across by -justify. A box
// off the pixmap draws nothing, which also keeps the coordinates handed to
// the window system within its range.
void textDrawPixmap(VlxWidget *pWidget, VlxTextItem *p, double x, double y) {
    const char *zText = p->text ? p->text : "";
    if (zText[0] == '\0') return;
    Tk_FontMetrics fm;
    int w, h;
    int nLine = textMeasure(p, &fm, &w, &h);
    float left, bottom;
    textBox(p, x, y, w, h, &left, &bottom);
    if (!boxVisible(left, bottom, w, h, pWidget->pixmapwidth,
                    pWidget->pixmapheight)) {
        return;
    }

    VlxSurfacePen *pPen = VlxSurfacePenCreate(pWidget, &p->color, p->font);
    float baseline = bottom - h + fm.ascent;
    for (TextLine l(zText); l.next(); baseline += fm.linespace) {
        if (l.nByte == 0) continue;
        // A single line fills the box, and lines justified left start at
        // its edge: neither needs measuring again.
        int xLine = 0;
        if (nLine > 1 && p->justify != TK_JUSTIFY_LEFT) {
            xLine = textLineLeft(p, w, Tk_TextWidth(p->font, l.z, l.nByte));
        }
        VlxSurfaceDrawText(pPen, l.z, l.nByte, VlxOverlayCoord(left + xLine),
                           VlxOverlayCoord(baseline));
    }
    VlxSurfacePenFree(pPen);
}

// Hands the lines to the text sink of the off-screen picture being drawn
// (an export: see VlxDrawTarget), placed as textDrawPixmap places them,
// with the position at window pixel (x, y), in -color (its alpha only with
// -enablealpha, as drawn).
void textDrawSink(VlxWidget *pWidget, VlxTextItem *p, double x, double y) {
    const VlxDrawTarget *pTarget = pWidget->pTarget;
    const char *zText = p->text ? p->text : "";
    if (zText[0] == '\0') return;
    Tk_FontMetrics fm;
    int w, h;
    int nLine = textMeasure(p, &fm, &w, &h);
    float left, bottom;
    textBox(p, x, y, w, h, &left, &bottom);
    float aRGBA[4] = {p->color.red, p->color.green, p->color.blue,
                      pWidget->enablealpha ? p->color.alpha : 1.0f};
    float baseline = bottom - h + fm.ascent;
    for (TextLine l(zText); l.next(); baseline += fm.linespace) {
        if (l.nByte == 0) continue;
        int xLine = 0;
        if (nLine > 1 && p->justify != TK_JUSTIFY_LEFT) {
            xLine = textLineLeft(p, w, Tk_TextWidth(p->font, l.z, l.nByte));
        }
        pTarget->xText(pWidget, l.z, l.nByte, p->font, aRGBA, left + xLine,
                       baseline, pTarget->clientData);
    }
}

// Draws the item, queued by textDraw or labelDraw; iArg is the widget. A
// text stands at its vertex, a label where its xDraw placed it; a label
// with -occlude first learns from its depth probe whether its anchor point
// is hidden (in a hit test, where there are no probes, it keeps what the
// last frame found, and so in a pass that reads no depth: an export, a
// multisampled snapshot) and is then neither drawn nor hit. A hit test always draws with OpenGL, so that texts
// are picked like the 3-D items; an export hands the lines to its sink.
void textDrawCallback(VlxItem *pItem, ClientData iArg) {
    VlxWidget *pWidget = (VlxWidget *)iArg;
    VlxTextItem *p = (VlxTextItem *)pItem;
    double x = pItem->aVertex[0].x, y = pItem->aVertex[0].y;
    bool isSink = pWidget->pTarget && pWidget->pTarget->xText;
    if (isLabel(p)) {
        if (p->occlude && pWidget->probeFrame && !pWidget->selectMode) {
            p->isOccluded =
                p->iProbe >= 0 && VlxDrawProbeDepth(pWidget, p->iProbe) <
                                      p->depthPlace - OCCLUDE_TOLERANCE;
        }
        if (p->occlude && p->isOccluded) return;
        x = p->xPlace;
        y = p->yPlace;
    }
    if (isSink) {
        textDrawSink(pWidget, p, x, y);
    } else if (pWidget->saveunder != SAVEUNDER_NONE && !pWidget->selectMode) {
        textDrawPixmap(pWidget, p, x, y);
    } else {
        textDrawGL(pWidget, p, x, y);
    }
}

// Queues the item's drawing at its -layer: lower layers are drawn first and
// end up beneath.
void textDraw(VlxWidget *pWidget, VlxItem *pItem) {
    VlxDrawQueue(pWidget, textDrawCallback, pItem, (ClientData)pWidget,
                 (float)((VlxTextItem *)pItem)->layer);
}

// Where the camera projection pProjection, for a window of W x H pixels,
// shows the label's anchor point: window pixel (*pX, *pY), y down, and
// window depth *pDepth (0 at the near plane, 1 at the far one). Returns
// false, the outputs undefined, when the point lies behind the eye, before
// the near plane or beyond the far one, or maps to no number: the label is
// then neither drawn nor hit.
bool labelPlace(const VlxTextItem *p, const VlxTransform *pProjection, int W,
                int H, double *pX, double *pY, float *pDepth) {
    const VlxVertex &v = p->common.aVertex[0];
    const float *m = pProjection->m;
    float zClip = m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11];
    float wClip = m[12] * v.x + m[13] * v.y + m[14] * v.z + m[15];
    if (!(wClip > 0.0f) || !(zClip >= -wClip && zClip <= wClip)) return false;
    VlxWorldToWindow(pProjection, W, H, v.x, v.y, v.z, pX, pY);
    *pDepth = zClip / wClip * 0.5f + 0.5f;
    return isfinite(*pX) && isfinite(*pY);
}

// Places the label for the frame or hit test being drawn, at its anchor
// point's window pixel plus -offset, and queues its drawing at its -layer
// as a text's; with -occlude, asks for the depth at the anchor point's
// pixel. A label the camera does not show (labelPlace) is not queued.
void labelDraw(VlxWidget *pWidget, VlxItem *pItem) {
    VlxTextItem *p = (VlxTextItem *)pItem;
    p->iProbe = -1;
    const VlxTransform *pProjection = VlxDrawFrameProjection(pWidget);
    double x, y;
    if (pProjection == nullptr ||
        !labelPlace(p, pProjection, pWidget->width, pWidget->height, &x, &y,
                    &p->depthPlace)) {
        return;
    }
    p->xPlace = x + p->aOffset[0];
    p->yPlace = y + p->aOffset[1];
    if (p->occlude) p->iProbe = VlxDrawDepthProbe(pWidget, x, y);
    textDraw(pWidget, pItem);
}

// Whether the item's text box with its position at window pixel (x, y), as
// a hit test fills it (textDrawGL), meets the pick square of pRay; fills
// *pHit with the stacking key, its -layer. A text without extent is not
// hit.
int textHit(VlxTextItem *p, double x, double y, const VlxPickRay *pRay,
            VlxPickHit *pHit) {
    if (!(p->common.flags & ITEMFLAG_BITMAP_VALID)) {
        textRender(p->common.pWidget, p);
    }
    int w = p->bitmapwidth, h = p->bitmapheight;
    if (w <= 0 || h <= 0) return 0;
    float x0, y0;
    textBox(p, x, y, w, h, &x0, &y0);
    double r = pRay->half;
    if (!(pRay->x + r >= VlxOverlayCoord(x0) &&
          pRay->x - r <= VlxOverlayCoord(x0 + w) &&
          pRay->y + r >= VlxOverlayCoord(y0 - h) &&
          pRay->y - r <= VlxOverlayCoord(y0))) {
        return 0;
    }
    pHit->iFace = -1;
    pHit->layer = (float)p->layer;
    return 1;
}

// The pick of a text (xPick): its text box at its vertex (textHit).
int textPick(VlxItem *pItem, const VlxPickRay *pRay, VlxPickHit *pHit) {
    return textHit((VlxTextItem *)pItem, pItem->aVertex[0].x,
                   pItem->aVertex[0].y, pRay, pHit);
}

// The pick of a label (xPick): its text box where the camera now places it
// (labelDraw's place, from the camera projection of the ray's window),
// unless the camera does not show its anchor point or, with -occlude, the
// last frame found the point hidden.
int labelPick(VlxItem *pItem, const VlxPickRay *pRay, VlxPickHit *pHit) {
    VlxTextItem *p = (VlxTextItem *)pItem;
    VLX_ASSERT(!pItem->pWidget->selectMode);
    if (!pRay->has3d || (p->occlude && p->isOccluded)) return 0;
    VlxTransform projection;
    if (VlxTransformProjection(pItem->pWidget, &projection) != TCL_OK) return 0;
    double x, y;
    float depth;
    if (!labelPlace(p, &projection, pRay->width, pRay->height, &x, &y,
                    &depth)) {
        return 0;
    }
    return textHit(p, x + p->aOffset[0], y + p->aOffset[1], pRay, pHit);
}

// Whether the item's text box with its position at window pixel (x, y),
// as a hit test's drawing fills it (textDrawGL), reaches into the window
// volume pVol (xHit's contract, below). A text without extent is not hit.
int textBoxHit(VlxTextItem *p, double x, double y, const VlxPickVolume *pVol,
               double aDepth[2]) {
    if (!(p->common.flags & ITEMFLAG_BITMAP_VALID)) {
        textRender(p->common.pWidget, p);
    }
    int w = p->bitmapwidth, h = p->bitmapheight;
    if (w <= 0 || h <= 0) return 0;
    float x0, y0;
    textBox(p, x, y, w, h, &x0, &y0);
    float x1 = (float)VlxOverlayCoord(x0), y1 = (float)VlxOverlayCoord(y0 - h);
    float x2 = (float)VlxOverlayCoord(x0 + w), y2 = (float)VlxOverlayCoord(y0);
    VlxVertex aV[4] = {{x1, y1, 0.0f}, {x2, y1, 0.0f}, {x2, y2, 0.0f},
                       {x1, y2, 0.0f}};
    int isHit = VlxPickVolumeTriangle(pVol, &aV[0], &aV[1], &aV[2], aDepth);
    if (isHit && !aDepth) return 1;
    isHit |= VlxPickVolumeTriangle(pVol, &aV[0], &aV[2], &aV[3], aDepth);
    return isHit;
}

// The hit of a viewport search on a text (xHit): its text box at its
// vertex, in window pixels.
int textVolumeHit(VlxItem *pItem, const VlxPickVolume *pVol,
                  double aDepth[2]) {
    return textBoxHit((VlxTextItem *)pItem, pItem->aVertex[0].x,
                      pItem->aVertex[0].y, pVol, aDepth);
}

// The hit of a viewport search on a label (xHit): its text box where
// labelDraw places it for the window's recorded size, from the camera
// projection (the frame projection a hit test's drawing takes), unless the
// camera does not show its anchor point or, with -occlude, the last frame
// found the point hidden.
int labelVolumeHit(VlxItem *pItem, const VlxPickVolume *pVol,
                   double aDepth[2]) {
    VlxTextItem *p = (VlxTextItem *)pItem;
    VlxWidget *pWidget = pItem->pWidget;
    VlxTransform projection;
    if (VlxTransformProjection(pWidget, &projection) != TCL_OK) return 0;
    double x, y;
    float depth;
    if (!labelPlace(p, &projection, pWidget->width, pWidget->height, &x, &y,
                    &depth)) {
        return 0;
    }
    if (p->occlude && p->isOccluded) return 0;
    return textBoxHit(p, x + p->aOffset[0], y + p->aOffset[1], pVol, aDepth);
}

const VlxItemType textType = {
    "2dtext",               // zName
    textOverlay,            // xOverlay
    textCreate,             // xCreate
    nullptr,                // xMultiCreate
    textDelete,             // xDelete
    textDraw,               // xDraw
    text_option_array,      // aOptionSpec
    nullptr,                // xStatistics
    textCoords,             // xCoords
    nullptr,                // xSegment
    VARIANT_NONE,           // eVariant
    KIND_TEXT,              // eKind
    textPick,               // xPick
    textVolumeHit,          // xHit
    nullptr,                // xDrawRun
    nullptr,                // xDrawPrepare
    nullptr,                // pStore
};

// A label's coordinates are its world point, the default x y z.
const VlxItemType labelType = {
    "label",                // zName
    textOverlay,            // xOverlay
    labelCreate,            // xCreate
    nullptr,                // xMultiCreate
    textDelete,             // xDelete
    labelDraw,              // xDraw
    label_option_array,     // aOptionSpec
    nullptr,                // xStatistics
    nullptr,                // xCoords
    nullptr,                // xSegment
    VARIANT_NONE,           // eVariant
    KIND_LABEL,             // eKind
    labelPick,              // xPick
    labelVolumeHit,         // xHit
    nullptr,                // xDrawRun
    nullptr,                // xDrawPrepare
    nullptr,                // pStore
};

}  // namespace

extern "C" {

// The text kind.
const VlxItemType *VlxText(void) {
    return &textType;
}

// The label kind.
const VlxItemType *VlxLabel(void) {
    return &labelType;
}

// Entry points for the unit tests only (declared there, not in vlxInt.h):
// the darkness level of one pixel's red, green and blue bytes, and the
// coverage (w * h bytes into aAlpha) of a raster of w x h pixels laid out as
// VlxSurfaceRasterText fills it.
int VlxTextTestLevel(const unsigned char *pRgb) {
    return pixelLevel(pRgb);
}

void VlxTextTestCoverage(const unsigned char *aRgb, int w, int h,
                         unsigned char *aAlpha) {
    textCoverage(aRgb, w, h, aAlpha);
}

}  // extern "C"
