// vlxtext.cpp -- the text overlay kind "2dtext" (also created as "text"): one
// string placed at a window position over the scene.
//
// Like the other overlays a text is queued by its -layer in the overlay pass.
// In the saveunder modes the surface draws the string straight into the
// widget's kept picture. With OpenGL, which has no text of its own, the
// surface renders the string once, black on white, into an RGB raster
// (VlxSurfaceRasterText); its pixels are sorted into four one-bit planes,
// one per level of darkness, which glBitmap then paints in -color at four
// rising opacities. That keeps the smoothing of the window system's font
// rendering. The planes are kept in the item until a configuration clears
// ITEMFLAG_BITMAP_VALID.
//
// Plane layout (what glBitmap reads with GL_UNPACK_ALIGNMENT 4 and the most
// significant bit first): bitmapheight rows, bottom row first; each row is
// bitmapwidth bits in ceil(bitmapwidth / 8) bytes, bits beyond the width 0,
// and the next row starts at the next multiple of 4 bytes. Each plane takes
// 8 * ceil(ceil(bitmapwidth / 8) / 8) * bitmapheight bytes, and the four lie
// one after another in one block owned through aBitmap[0].
//
// The position is the item's one vertex, so that "coords" reports and takes
// "x y", and "transform" moves a text like any other overlay.
//
// Owns: the text records and their planes. Calls: the drawing module (the
// queue, the overlay projection), the overlay coordinate of vlxoverlay2d.cpp,
// the surface (text raster and pixmap text) and the resource layer; the
// framework and the drawing module call it through its descriptor. It draws
// after the GL state protocol of vlxInt.h.

#include "vlxInt.h"

#include <limits.h>
#include <string.h>

namespace {

// Largest rendered text, in pixels either way: the window system cannot make
// a pixmap beyond 16-bit sizes, and no window shows more.
enum { MAX_BITMAP_SIZE = 32767 };

struct VlxTextItem {
    VlxItem common;                 // aVertex -> aTextVertex, nVertex 1
    VlxColor color;                 // -color
    Tk_Font font;                   // -font
    char *text;                     // -text
    Tk_Anchor anchor;               // -anchor
    double layer;                   // -layer: stacking key among overlays
    int bitmapwidth;                // rendered width in pixels
    int bitmapheight;               // font ascent plus descent
    unsigned char *aBitmap[4];      // darkness planes 1..4; one block
    VlxOverlay overlay;             // node in the widget's overlay list
    VlxVertex aTextVertex[1];       // the position (x, y, 0), y down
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
    {TK_OPTION_END, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0}
};

// The coordinate list of a text: one point x y in window pixels, which goes
// into the item's vertex as (x, y, 0).
constexpr VlxCoordMessage textCoordMessage = {
    "Text items require a single two-dimensional coordinate", 0};
constexpr VlxCoordRule textCoordRule = {
    2, 3, 1, 1, {nullptr, 0}, textCoordMessage, textCoordMessage,
    textCoordMessage};

// Creates a text item at the position given by pCoords. Returns NULL with a
// message in the widget's interpreter when it is not one point; nothing is
// allocated then. The planes are rendered at the first OpenGL draw.
VlxItem *textCreate(VlxWidget *pWidget, Tcl_Obj *pCoords, const VlxItem *) {
    Tcl_Interp *interp = pWidget->interp;
    VlxVertex pos = {0.0f, 0.0f, 0.0f};
    if (VlxCoordsCheck(interp, pCoords, &textCoordRule, nullptr) != TCL_OK ||
        VlxCoordsRead(interp, pCoords, &textCoordRule, 0, 1, &pos.x) != TCL_OK) {
        return nullptr;
    }
    VlxTextItem *p = (VlxTextItem *)VlxAlloc((int)sizeof(VlxTextItem));
    memset(p, 0, sizeof(VlxTextItem));
    p->common.aVertex = p->aTextVertex;
    p->common.nVertex = 1;
    p->aTextVertex[0] = pos;
    return &p->common;
}

// Frees the planes, when there are any, and the record.
void textDelete(VlxItem *pItem) {
    VlxTextItem *p = (VlxTextItem *)pItem;
    VlxFree(p->aBitmap[0]);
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
// pixels, in window pixels with y down; the top edge is *pBottom - h.
void textBox(const VlxTextItem *p, int w, int h, float *pLeft, float *pBottom) {
    int iAnchor = (int)p->anchor;
    VLX_ASSERT(iAnchor >= 0 && iAnchor <= (int)TK_ANCHOR_CENTER);
    const VlxVertex &pos = p->common.aVertex[0];
    *pLeft = (float)(pos.x - aAnchorPlace[iAnchor].fLeft * w);
    *pBottom = (float)(pos.y + aAnchorPlace[iAnchor].fBottom * h);
}

// Whether a box of w x h pixels with bottom-left corner (left, bottom)
// overlaps the window area of width W and height H.
bool boxVisible(float left, float bottom, int w, int h, int W, int H) {
    return left < W && left + w > 0.0f && bottom > 0.0f && bottom - h < H;
}

// The darkness level 0 (white) to 4 (black) of the pixel whose red, green
// and blue bytes start at pRgb, from the sum s of the three:
// floor((768 - s) / 192).
int pixelToBit(const unsigned char *pRgb) {
    int s = (int)pRgb[0] + (int)pRgb[1] + (int)pRgb[2];
    return (196608 - 256 * s) / 49152;
}

// Replaces the item's planes by those of aRgb, a black-on-white rendering of
// w x h pixels (both positive) as VlxSurfaceRasterText fills it: plane k
// gets a 1 bit for every pixel of darkness level k + 1, laid out as the file
// header describes.
void textCreateBitmap(VlxTextItem *p, const unsigned char *aRgb, int w, int h) {
    VLX_ASSERT(w > 0 && h > 0);
    VlxFree(p->aBitmap[0]);
    int nRowByte = (w + 7) / 8;
    int nPlaneByte = 8 * ((nRowByte + 7) / 8) * h;
    unsigned char *pBlock = (unsigned char *)VlxAlloc(4 * nPlaneByte);
    memset(pBlock, 0, 4 * nPlaneByte);
    for (int k = 0; k < 4; k++) p->aBitmap[k] = pBlock + k * nPlaneByte;

    int iPos = 0;
    for (int y = h - 1; y >= 0; y--) {
        for (int x0 = 0; x0 < w; x0 += 8) {
            unsigned char aByte[5] = {0, 0, 0, 0, 0};
            for (int i = 0; i < 8 && x0 + i < w; i++) {
                const unsigned char *pRgb = aRgb + 3 * ((size_t)y * w + x0 + i);
                aByte[pixelToBit(pRgb)] |= (unsigned char)(0x80 >> i);
            }
            for (int k = 0; k < 4; k++) p->aBitmap[k][iPos] = aByte[k + 1];
            iPos++;
        }
        iPos = (iPos + 3) & ~3;
    }
    VLX_ASSERT(iPos <= nPlaneByte);
}

// Renders the item's string into its planes (see the file header) and marks
// them valid, also when the string or the font has no extent or the surface
// gives no raster, in which case the item holds no planes and draws nothing.
void textRender(VlxWidget *pWidget, VlxTextItem *p) {
    const char *zText = p->text ? p->text : "";
    Tk_FontMetrics fm;
    Tk_GetFontMetrics(p->font, &fm);
    int w = Tk_TextWidth(p->font, zText, -1);
    int h = fm.ascent + fm.descent;
    if (w > MAX_BITMAP_SIZE) w = MAX_BITMAP_SIZE;
    if (h > MAX_BITMAP_SIZE) h = MAX_BITMAP_SIZE;
    p->bitmapwidth = w;
    p->bitmapheight = h;
    VlxFree(p->aBitmap[0]);
    memset(p->aBitmap, 0, sizeof(p->aBitmap));

    if (w > 0 && h > 0) {
        // The raster takes three bytes a pixel, in one block.
        bool isDrawn = false;
        if ((long long)w * h <= INT_MAX / 3) {
            VlxScoped<unsigned char> aRgb((unsigned char *)VlxAlloc(3 * w * h));
            isDrawn = VlxSurfaceRasterText(pWidget, p->font, zText,
                                           (int)strlen(zText), w, h, fm.ascent,
                                           aRgb.get());
            if (isDrawn) textCreateBitmap(p, aRgb.get(), w, h);
        }
        if (!isDrawn) p->bitmapwidth = p->bitmapheight = 0;
    }
    p->common.flags |= ITEMFLAG_BITMAP_VALID;
}

// Draws the item with OpenGL from its planes, rendering them first when they
// are stale. During a hit test the whole text box is filled instead, so that
// the text is hit anywhere inside it. The planes are painted at the raster
// position of the box's bottom-left corner; OpenGL drops a bitmap whose
// raster position lies outside the window, so a box that starts left of the
// window or ends at or below its bottom keeps its raster position inside and
// moves the bitmap's origin instead, which clips it in place.
void textDrawGL(VlxWidget *pWidget, VlxTextItem *p) {
    if (!(p->common.flags & ITEMFLAG_BITMAP_VALID)) textRender(pWidget, p);
    int w = p->bitmapwidth, h = p->bitmapheight;
    if (w <= 0 || h <= 0) return;

    bool isOwnBlend = !pWidget->enablealpha;
    if (isOwnBlend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    VlxDrawOverlayBegin(pWidget);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);

    float x0, y0;
    textBox(p, w, h, &x0, &y0);
    int W = pWidget->width, H = pWidget->height;
    if (pWidget->selectMode) {
        glRecti(VlxOverlayCoord(x0), VlxOverlayCoord(y0 - h),
                VlxOverlayCoord(x0 + w), VlxOverlayCoord(y0));
    } else if (boxVisible(x0, y0, w, h, W, H)) {
        int rasterX = 0, rasterY;
        float originX = 0.0f, originY = 0.0f;
        if (x0 >= 0.0f) {
            rasterX = (int)x0;
        } else {
            originX = -x0;
        }
        if (y0 < H) {
            rasterY = (int)y0;
        } else {
            rasterY = H - 1;
            originY = y0 - H + 1;
        }
        float base = pWidget->enablealpha ? p->color.alpha : 1.0f;
        for (int k = 1; k <= 4; k++) {
            // The bitmap takes the colour current at glRasterPos.
            glColor4f(p->color.red, p->color.green, p->color.blue,
                      k * 0.25f * base);
            glRasterPos2i(rasterX, rasterY);
            glBitmap(w, h, originX, originY, 0.0f, 0.0f, p->aBitmap[k - 1]);
        }
    }
    if (isOwnBlend) glDisable(GL_BLEND);
}

// Draws the string into the widget's kept picture, opaque in -color, with
// its baseline at the text box's bottom minus the font's descent. A box off
// the pixmap draws nothing, which also keeps the coordinates handed to the
// window system within its range.
void textDrawPixmap(VlxWidget *pWidget, VlxTextItem *p) {
    const char *zText = p->text ? p->text : "";
    int nByte = (int)strlen(zText);
    if (nByte == 0) return;
    Tk_FontMetrics fm;
    Tk_GetFontMetrics(p->font, &fm);
    int w;
    Tk_MeasureChars(p->font, zText, nByte, -1, 0, &w);
    int h = fm.ascent + fm.descent;
    float left, bottom;
    textBox(p, w, h, &left, &bottom);
    if (!boxVisible(left, bottom, w, h, pWidget->pixmapwidth,
                    pWidget->pixmapheight)) {
        return;
    }

    VlxSurfacePen *pPen = VlxSurfacePenCreate(pWidget, &p->color, p->font);
    VlxSurfaceDrawText(pPen, zText, nByte, VlxOverlayCoord(left),
                       VlxOverlayCoord(bottom - fm.descent));
    VlxSurfacePenFree(pPen);
}

// Draws the item, queued by textDraw; iArg is the widget. A hit test always
// draws with OpenGL, so that texts are picked like the 3-D items.
void textDrawCallback(VlxItem *pItem, ClientData iArg) {
    VlxWidget *pWidget = (VlxWidget *)iArg;
    VlxTextItem *p = (VlxTextItem *)pItem;
    if (pWidget->saveunder != SAVEUNDER_NONE && !pWidget->selectMode) {
        textDrawPixmap(pWidget, p);
    } else {
        textDrawGL(pWidget, p);
    }
}

// Queues the item's drawing at its -layer: lower layers are drawn first and
// end up beneath.
void textDraw(VlxWidget *pWidget, VlxItem *pItem) {
    VlxDrawQueue(pWidget, textDrawCallback, pItem, (ClientData)pWidget,
                 (float)((VlxTextItem *)pItem)->layer);
}

// The pick of a text (xPick): hit when its text box, as a hit test fills
// it (textDrawGL), meets the pick square; the stacking key is its -layer.
// A text without extent is not hit.
int textPick(VlxItem *pItem, const VlxPickRay *pRay, VlxPickHit *pHit) {
    VlxTextItem *p = (VlxTextItem *)pItem;
    if (!(pItem->flags & ITEMFLAG_BITMAP_VALID)) textRender(pItem->pWidget, p);
    int w = p->bitmapwidth, h = p->bitmapheight;
    if (w <= 0 || h <= 0) return 0;
    float x0, y0;
    textBox(p, w, h, &x0, &y0);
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
    textPick                // xPick
};

}  // namespace

extern "C" {

// The text kind.
const VlxItemType *VlxText(void) {
    return &textType;
}

// Entry points for the unit tests only (declared there, not in vlxInt.h):
// the darkness level of one pixel's red, green and blue bytes, and the
// planes built from a raster of w x h pixels laid out as
// VlxSurfaceRasterText fills it. The latter returns the block, which the
// caller frees with VlxFree, and sets apPlane to its four planes.
int VlxTextTestLevel(const unsigned char *pRgb) {
    return pixelToBit(pRgb);
}

unsigned char *VlxTextTestPlanes(const unsigned char *aRgb, int w, int h,
                                 unsigned char *apPlane[4]) {
    VlxTextItem item;
    memset(&item, 0, sizeof(item));
    textCreateBitmap(&item, aRgb, w, h);
    for (int k = 0; k < 4; k++) apPlane[k] = item.aBitmap[k];
    return item.aBitmap[0];
}

}  // extern "C"
