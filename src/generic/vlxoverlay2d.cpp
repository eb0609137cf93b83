// vlxoverlay2d.cpp -- the 2-D overlay kinds "2dline" and "2dpolygon": sets of
// polylines and of filled polygons drawn over the scene in window pixels.
//
// Both kinds share one record, one option table and all their code; the
// descriptor's eVariant selects the figure. An item is one block: the record,
// the points of all lists one after another as (x, y, 0), and per list its
// number of points. Overlays are queued by -layer in the overlay pass and
// drawn either with OpenGL through the overview transform (saveunder "none",
// and always during a hit test) or with the surface's 2-D calls into the
// widget's kept picture (saveunder "3d" and "all"). Both ways give the same
// picture: OpenGL fills only convex outlines, so other polygons are cut into
// triangles for it (by the even-odd rule, the window system's rule for
// filling), and figures reaching beyond the window system's 16-bit
// coordinates are clipped to a square around the window on either way. The
// triangles are made at the first draw or hit test after the points were set
// or moved, and kept in the item until the points change again.
//
// The file also holds what the text overlay kind shares with these two: the
// conversion of a window coordinate to the window system's integer range.
//
// Owns: the 2dline and 2dpolygon records and their fill triangles. Calls: the
// drawing module (the queue, the overlay projection), the coordinate helpers of
// the item framework, the pick ray's geometry (vlxray.cpp), the fill
// (vlxfill.cpp), the surface's 2-D drawing and the resource layer; the
// framework and the drawing module call it through its descriptors. It draws
// after the GL state protocol of vlxInt.h.

#include "vlxInt.h"

#include <math.h>
#include <string.h>

namespace {

// Thick lines of the pixmap path are drawn as this many thin lines at most;
// far beyond any sensible -width, and it keeps a huge value from looping.
enum { MAX_PIXMAP_LINE_WIDTH = 1024 };

// The most points of one 2dpolygon outline. Filling one into the pixmap
// clips it in four stages, each of which at most doubles its points, into
// buffers of two doubles per point (fillPolygonPixmap): the last buffer,
// 16 * n + 1 points, must fit one block.
const int MAX_OUTLINE_POINTS =
    (int)((VLX_BLOCK_MAX / (2 * sizeof(double)) - 1) / 16);

struct Vlx2dItem {
    VlxItem common;                 // nVertex: the points of all lists
    VlxColor color;                 // -color
    double width;                   // -width, pixels ("2dline" only)
    double layer;                   // -layer: stacking key among overlays
    int nLine;                      // number of lists
    int *aLineCount;                // per list, its number of points
    VlxOverlay overlay;             // node in the widget's overlay list

    // "2dpolygon" only, kept while ITEMFLAG_FILL_VALID is set: per list the
    // number of floats of its triangles in aFill, or -1 for a convex list,
    // which is filled from its points as they are; then the triangles of all
    // lists one after another, x y per corner. Each a block from VlxAlloc or
    // null, freed with the item.
    int *aFillCount;
    float *aFill;
};
static_assert(offsetof(Vlx2dItem, common) == 0,
              "the header is the first member of the record");

Tk_OptionSpec overlay2d_option_array[] = {
    {TK_OPTION_STRING, "-tags", nullptr, nullptr, "", -1, 0, 0, nullptr, 0},
    {TK_OPTION_BOOLEAN, "-hidden", nullptr, nullptr, "false", -1,
     offsetof(Vlx2dItem, common.hidden), 0, nullptr, 0},
    {TK_OPTION_COLOR, "-color", nullptr, nullptr, "white", -1,
     offsetof(Vlx2dItem, color), 0, nullptr, 0},
    {TK_OPTION_DOUBLE, "-width", nullptr, nullptr, "1.0", -1,
     offsetof(Vlx2dItem, width), 0, nullptr, 0},
    {TK_OPTION_DOUBLE, "-layer", nullptr, nullptr, "1.0", -1,
     offsetof(Vlx2dItem, layer), 0, nullptr, 0},
    {TK_OPTION_END, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0}
};

// The coordinate lists of the two kinds: flat lists x y x y ... of window
// pixels, of polylines of at least two points and of outlines of three to
// MAX_OUTLINE_POINTS points. The points go into the item's vertices as
// (x, y, 0).
const VlxCoordRule lineCoordRule = {
    2, 3, 2, -1, {nullptr, 0}, {"Invalid 2d-coordlist: ", 1},
    {"Invalid 2d-coordlist: ", 1}, {nullptr, 0}};
const VlxCoordRule outlineCoordRule = {
    2, 3, 3, MAX_OUTLINE_POINTS, {nullptr, 0}, {"Invalid 2d-coordlist: ", 1},
    {"Invalid 2d-coordlist: ", 1},
    {"Too many coordinates: a 2dpolygon outline holds at most %d points", 0}};

// Creates a 2-D item of eVariant (VARIANT_2DLINE: polylines;
// VARIANT_2DPOLYGON: polygons) from nList coordinate lists. Returns NULL
// with a message in the widget's interpreter on failure, and then holds
// nothing. The lists' lengths decide the size of the block, so an item too
// large for one block is refused before any number is read.
VlxItem *twoDMultiCreate(VlxWidget *pWidget, int nList,
                         Tcl_Obj *const apList[], int eVariant) {
    Tcl_Interp *interp = pWidget->interp;
    VLX_ASSERT(nList >= 1);
    VLX_ASSERT(eVariant == VARIANT_2DLINE || eVariant == VARIANT_2DPOLYGON);
    const VlxCoordRule *pRule =
        eVariant == VARIANT_2DLINE ? &lineCoordRule : &outlineCoordRule;

    Tcl_WideUInt nPoint = 0;
    for (int i = 0; i < nList; i++) {
        int n;
        if (VlxCoordsCheck(interp, apList[i], pRule, &n) != TCL_OK) {
            return nullptr;
        }
        nPoint += n;
    }
    Tcl_WideUInt nWide = sizeof(Vlx2dItem) + nPoint * sizeof(VlxVertex) +
                         (Tcl_WideUInt)nList * sizeof(int);
    if (VlxCheckBlockSize(interp, nWide) != TCL_OK) return nullptr;

    int nVertex = (int)nPoint;          // the block holds 12 bytes each
    size_t nByte = (size_t)nWide;
    VlxScoped<Vlx2dItem> pHold((Vlx2dItem *)VlxAlloc(nByte));
    Vlx2dItem *p = pHold.get();
    memset(p, 0, nByte);
    p->common.nVertex = nVertex;
    p->common.aVertex = (VlxVertex *)&p[1];
    p->aLineCount = (int *)&p->common.aVertex[nVertex];

    int v = 0;
    for (int i = 0; i < nList; i++) {
        int n;
        int rc = VlxCoordsCheck(nullptr, apList[i], pRule, &n);
        VLX_ASSERT(rc == TCL_OK);
        if (VlxCoordsRead(interp, apList[i], pRule, 0, n,
                          &p->common.aVertex[v].x) != TCL_OK) {
            return nullptr;
        }
        v += n;
        p->aLineCount[i] = n;
    }
    VLX_ASSERT(v == nVertex);
    p->nLine = nList;
    return &pHold.release()->common;
}

VlxItem *lineCreate(VlxWidget *pWidget, int nList, Tcl_Obj *const apList[],
                    const VlxItem *) {
    return twoDMultiCreate(pWidget, nList, apList, VARIANT_2DLINE);
}

VlxItem *polygonCreate(VlxWidget *pWidget, int nList,
                       Tcl_Obj *const apList[], const VlxItem *) {
    return twoDMultiCreate(pWidget, nList, apList, VARIANT_2DPOLYGON);
}

// The item's node in the widget's overlay list.
VlxOverlay *twoDOverlay(VlxItem *pItem) {
    return &((Vlx2dItem *)pItem)->overlay;
}

// Fills pList with one flat list x y x y ... per list of the item.
void twoDCoords(VlxItem *pItem, Tcl_Obj *pList) {
    Vlx2dItem *p = (Vlx2dItem *)pItem;
    const VlxVertex *pV = pItem->aVertex;
    for (int i = 0; i < p->nLine; i++) {
        Tcl_Obj *pPart = Tcl_NewObj();
        VlxCoordsWrite(pPart, 2, pV, nullptr, p->aLineCount[i]);
        pV += p->aLineCount[i];
        Tcl_ListObjAppendElement(nullptr, pList, pPart);
    }
}

// ---------------------------------------------------------------------------
// Clipping to the range of window coordinates.

// Clips the segment (x1,y1)-(x2,y2) to the square of +-OVERLAY_COORD_LIMIT,
// whose integer coordinates the window system can carry. Returns false when
// nothing of it is left.
bool clipSegment(double *pX1, double *pY1, double *pX2, double *pY2) {
    const double L = OVERLAY_COORD_LIMIT;
    // Fast path: segments inside the square, all of them in practice.
    if (fabs(*pX1) <= L && fabs(*pY1) <= L && fabs(*pX2) <= L &&
        fabs(*pY2) <= L) {
        return true;
    }
    double dx = *pX2 - *pX1, dy = *pY2 - *pY1;
    double aP[4] = {-dx, dx, -dy, dy};
    double aQ[4] = {*pX1 + L, L - *pX1, *pY1 + L, L - *pY1};
    double t0 = 0.0, t1 = 1.0;
    for (int k = 0; k < 4; k++) {
        if (aP[k] == 0.0) {
            if (aQ[k] < 0.0) return false;
            continue;
        }
        double r = aQ[k] / aP[k];
        if (aP[k] < 0.0) {
            if (r > t1) return false;
            if (r > t0) t0 = r;
        } else {
            if (r < t0) return false;
            if (r < t1) t1 = r;
        }
    }
    double x1 = *pX1, y1 = *pY1;
    *pX1 = x1 + t0 * dx;
    *pY1 = y1 + t0 * dy;
    *pX2 = x1 + t1 * dx;
    *pY2 = y1 + t1 * dy;
    return true;
}

// One stage of clipping an outline against the half-plane of axis iAxis (0:
// x, 1: y) on the side of the value limit given by side (+1: at most limit,
// -1: at least limit). Reads n points from aIn (x y pairs) and writes at most
// 2n to aOut; returns their number.
int clipStage(const double *aIn, int n, double *aOut, int iAxis, double limit,
              double side) {
    int m = 0;
    for (int i = 0; i < n; i++) {
        const double *a = &aIn[2 * ((i + n - 1) % n)];
        const double *b = &aIn[2 * i];
        bool isAIn = side * (a[iAxis] - limit) <= 0.0;
        bool isBIn = side * (b[iAxis] - limit) <= 0.0;
        if (isAIn != isBIn) {
            double t = (limit - a[iAxis]) / (b[iAxis] - a[iAxis]);
            aOut[2 * m] = a[0] + t * (b[0] - a[0]);
            aOut[2 * m + 1] = a[1] + t * (b[1] - a[1]);
            aOut[2 * m + iAxis] = limit;
            m++;
        }
        if (isBIn) {
            aOut[2 * m] = b[0];
            aOut[2 * m + 1] = b[1];
            m++;
        }
    }
    return m;
}

// ---------------------------------------------------------------------------
// Drawing with OpenGL.

// Twice the signed area of the triangle a, b, c (positive when it turns
// counter-clockwise in x-right, y-up terms).
double cross3(const VlxVertex &a, const VlxVertex &b, const VlxVertex &c) {
    return ((double)b.x - a.x) * ((double)c.y - b.y) -
           ((double)b.y - a.y) * ((double)c.x - b.x);
}

// Whether the outline of n points is convex and goes round once: every turn
// has the same sense (straight runs aside) and the x direction of the edges
// changes at most twice. GL_POLYGON fills exactly such outlines.
bool isConvex(const VlxVertex *a, int n) {
    int nSense = 0;
    int nFlip = 0;
    int lastDir = 0, firstDir = 0;
    for (int i = 0; i < n; i++) {
        const VlxVertex &p = a[(i + n - 1) % n];
        const VlxVertex &c = a[i];
        const VlxVertex &q = a[(i + 1) % n];
        double t = cross3(p, c, q);
        int sense = (t > 0.0) ? 1 : (t < 0.0) ? -1 : 0;
        if (sense != 0) {
            if (nSense == 0) nSense = sense;
            else if (sense != nSense) return false;
        }
        int dir = (q.x > c.x) ? 1 : (q.x < c.x) ? -1 : 0;
        if (dir != 0) {
            if (firstDir == 0) firstDir = dir;
            if (lastDir != 0 && dir != lastDir) nFlip++;
            lastDir = dir;
        }
    }
    if (lastDir != 0 && lastDir != firstDir) nFlip++;
    return nFlip <= 2;
}

// Drops the item's triangles.
void twoDFillRelease(Vlx2dItem *p) {
    VlxFree(p->aFillCount);
    VlxFree(p->aFill);
    p->aFillCount = nullptr;
    p->aFill = nullptr;
    p->common.flags &= ~ITEMFLAG_FILL_VALID;
}

// Makes the item's triangles anew from its points, unless those it has still
// fit them.
void twoDFillUpdate(Vlx2dItem *p) {
    if (p->common.flags & ITEMFLAG_FILL_VALID) return;
    twoDFillRelease(p);
    p->aFillCount = (int *)VlxAlloc(p->nLine * (int)sizeof(int));
    int nFill = 0;
    const VlxVertex *pV = p->common.aVertex;
    for (int i = 0; i < p->nLine; i++) {
        int n = p->aLineCount[i];
        if (isConvex(pV, n)) {
            p->aFillCount[i] = -1;
        } else {
            int nBefore = nFill;
            VlxFillTriangulate(pV, n, &p->aFill, &nFill);
            p->aFillCount[i] = nFill - nBefore;
        }
        pV += n;
    }
    p->common.flags |= ITEMFLAG_FILL_VALID;
}

// Fills the item's polygons with the current colour: a convex outline as
// one GL_POLYGON of its points, any other as its triangles.
void fillPolygonsGL(Vlx2dItem *p) {
    twoDFillUpdate(p);
    const VlxVertex *pV = p->common.aVertex;
    const float *pFill = p->aFill;
    for (int i = 0; i < p->nLine; i++) {
        int n = p->aLineCount[i];
        int nFill = p->aFillCount[i];
        if (nFill < 0) {
            glBegin(GL_POLYGON);
            for (int j = 0; j < n; j++) glVertex2f(pV[j].x, pV[j].y);
            glEnd();
        } else if (nFill > 0) {
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(2, GL_FLOAT, 0, pFill);
            glDrawArrays(GL_TRIANGLES, 0, nFill / 2);
            glDisableClientState(GL_VERTEX_ARRAY);
            pFill += nFill;
        }
        pV += n;
    }
}

// Draws one polyline of n points with the current colour and width. Points
// far beyond the window (OpenGL's rasteriser loses lines reaching out to
// about 1e12 pixels) are handled by clipping each segment to the square of
// +-OVERLAY_COORD_LIMIT, as the pixmap path does.
void drawPolylineGL(const VlxVertex *a, int n) {
    const float L = OVERLAY_COORD_LIMIT;
    bool inside = true;
    for (int j = 0; j < n && inside; j++) {
        inside = fabsf(a[j].x) <= L && fabsf(a[j].y) <= L;
    }
    // Fast path: a polyline within the range, all of them in practice.
    if (inside) {
        glBegin(GL_LINE_STRIP);
        for (int j = 0; j < n; j++) glVertex2f(a[j].x, a[j].y);
        glEnd();
        return;
    }
    glBegin(GL_LINES);
    for (int j = 1; j < n; j++) {
        double x1 = a[j - 1].x, y1 = a[j - 1].y, x2 = a[j].x, y2 = a[j].y;
        if (!clipSegment(&x1, &y1, &x2, &y2)) continue;
        glVertex2d(x1, y1);
        glVertex2d(x2, y2);
    }
    glEnd();
}

// Draws the item with OpenGL in window pixels. A line of -width 0 or less is
// not drawn: OpenGL would refuse that width and draw with the last one set.
void twoDDrawGL(VlxWidget *pWidget, Vlx2dItem *p) {
    int eVariant = p->common.pType->eVariant;
    if (eVariant == VARIANT_2DLINE) {
        if (!(p->width > 0.0)) return;
        glLineWidth((float)p->width);
    } else {
        VLX_ASSERT(eVariant == VARIANT_2DPOLYGON || !"Can't happen");
    }
    VlxDrawOverlayBegin(pWidget);
    glColor4fv(&p->color.red);
    if (eVariant == VARIANT_2DPOLYGON) {
        fillPolygonsGL(p);
        return;
    }
    const VlxVertex *pV = p->common.aVertex;
    for (int i = 0; i < p->nLine; i++) {
        int n = p->aLineCount[i];
        drawPolylineGL(pV, n);
        pV += n;
    }
}

// ---------------------------------------------------------------------------
// Drawing into the pixmap.

// Fills one polygon of n points (at most MAX_OUTLINE_POINTS) into the
// pixmap with pPen. Points beyond the window system's coordinate range are
// first clipped to the square of +-OVERLAY_COORD_LIMIT, which leaves
// everything inside the window as it is.
void fillPolygonPixmap(VlxSurfacePen *pPen, const VlxVertex *a, int n) {
    VLX_ASSERT(n <= MAX_OUTLINE_POINTS);
    const double L = OVERLAY_COORD_LIMIT;
    size_t nCap = 2 * (size_t)n + 8;
    VlxScoped<double> aBuf((double *)VlxAlloc(sizeof(double) * 2 * nCap));
    bool inside = true;
    for (int i = 0; i < n; i++) {
        aBuf[2 * i] = a[i].x;
        aBuf[2 * i + 1] = a[i].y;
        if (!(fabs(a[i].x) <= L && fabs(a[i].y) <= L)) inside = false;
    }
    int m = n;
    if (!inside) {
        // Each stage at most doubles the points; the buffers grow with it.
        static const struct { int iAxis; double side; } aStage[4] = {
            {0, 1.0}, {0, -1.0}, {1, 1.0}, {1, -1.0}};
        for (const auto &s : aStage) {
            if (m == 0) break;
            VlxScoped<double> aOut((double *)VlxAlloc(
                sizeof(double) * 2 * (2 * (size_t)m + 1)));
            m = clipStage(aBuf.get(), m, aOut.get(), s.iAxis, s.side * L,
                          s.side);
            aBuf.reset(aOut.release());
        }
        if (m < 3) return;
    }
    VlxScoped<int> aXY((int *)VlxAlloc(sizeof(int) * 2 * (size_t)m));
    for (int i = 0; i < 2 * m; i++) aXY[i] = VlxOverlayCoord(aBuf[i]);
    VlxSurfaceFillPolygon(pPen, aXY.get(), m);
}

// Draws the item into the widget's pixmap with the surface's 2-D calls,
// opaque in -color. A line of -width w is drawn as (int)(w + 0.1) one-pixel
// lines side by side, shifted across the segment's main direction, so a
// width below 0.9 draws nothing.
void twoDDrawPixmap(VlxWidget *pWidget, Vlx2dItem *p) {
    int eVariant = p->common.pType->eVariant;
    int nWidth = 0;
    if (eVariant == VARIANT_2DLINE) {
        double w = p->width + 0.1;
        if (!(w >= 1.0)) return;
        nWidth = (w >= MAX_PIXMAP_LINE_WIDTH) ? MAX_PIXMAP_LINE_WIDTH : (int)w;
    }
    int half = nWidth / 2;

    VlxSurfacePen *pPen = VlxSurfacePenCreate(pWidget, &p->color, nullptr);
    const VlxVertex *pV = p->common.aVertex;
    for (int i = 0; i < p->nLine; i++) {
        int n = p->aLineCount[i];
        if (eVariant == VARIANT_2DPOLYGON) {
            fillPolygonPixmap(pPen, pV, n);
            pV += n;
            continue;
        }
        for (int j = 1; j < n; j++) {
            double x1 = pV[j - 1].x, y1 = pV[j - 1].y;
            double x2 = pV[j].x, y2 = pV[j].y;
            bool isHorizontal = fabs(trunc(x2 - x1)) > fabs(trunc(y2 - y1));
            if (!clipSegment(&x1, &y1, &x2, &y2)) continue;
            for (int o = -half; o < -half + nWidth; o++) {
                double ox = isHorizontal ? 0.0 : o;
                double oy = isHorizontal ? o : 0.0;
                VlxSurfaceDrawLine(pPen, VlxOverlayCoord((float)(x1 + ox)),
                                   VlxOverlayCoord((float)(y1 + oy)),
                                   VlxOverlayCoord((float)(x2 + ox)),
                                   VlxOverlayCoord((float)(y2 + oy)));
            }
        }
        pV += n;
    }
    VlxSurfacePenFree(pPen);
}

// Draws the item, queued by twoDDraw; iArg is the widget. A hit test always
// draws with OpenGL, so that overlays are picked like the 3-D items.
void twoDDrawCallback(VlxItem *pItem, ClientData iArg) {
    VlxWidget *pWidget = (VlxWidget *)iArg;
    Vlx2dItem *p = (Vlx2dItem *)pItem;
    if (pWidget->saveunder == SAVEUNDER_NONE || pWidget->selectMode) {
        twoDDrawGL(pWidget, p);
    } else {
        twoDDrawPixmap(pWidget, p);
    }
}

// Queues the item's drawing at its -layer: lower layers are drawn first and
// end up beneath.
void twoDDraw(VlxWidget *pWidget, VlxItem *pItem) {
    VlxDrawQueue(pWidget, twoDDrawCallback, pItem, (ClientData)pWidget,
                 (float)((Vlx2dItem *)pItem)->layer);
}

// Releases the item with its triangles.
void twoDDelete(VlxItem *pItem) {
    twoDFillRelease((Vlx2dItem *)pItem);
    VlxFree(pItem);
}

// The pick of a 2dline or 2dpolygon (xPick): hit when a polyline, within
// its reach (half its -width, VlxPickReach), or a filled polygon (by the
// even-odd rule, as it is filled) meets the pick square; the stacking key
// is the -layer the overlay pass queues it at. A line of -width 0 or less
// is not drawn, and not hit.
int twoDPick(VlxItem *pItem, const VlxPickRay *pRay, VlxPickHit *pHit) {
    Vlx2dItem *p = (Vlx2dItem *)pItem;
    bool isPolygon = pItem->pType->eVariant == VARIANT_2DPOLYGON;
    if (!isPolygon && !(p->width > 0.0)) return 0;
    double reach = isPolygon ? pRay->half : VlxPickReach(pRay, p->width);
    const VlxVertex *pV = pItem->aVertex;
    bool isHit = false;
    for (int i = 0; i < p->nLine && !isHit; pV += p->aLineCount[i], i++) {
        int n = p->aLineCount[i];
        bool isInside = false;
        for (int j = isPolygon ? 0 : 1; j < n && !isHit; j++) {
            const VlxVertex &a = pV[j ? j - 1 : n - 1];
            const VlxVertex &b = pV[j];
            isHit = VlxPickSegment2d(pRay, a.x, a.y, b.x, b.y, reach);
            // Crossings of the ray from the point toward +x.
            if ((a.y > pRay->y) != (b.y > pRay->y) &&
                pRay->x < a.x + (pRay->y - a.y) * ((double)b.x - a.x) /
                                    ((double)b.y - a.y)) {
                isInside = !isInside;
            }
        }
        if (isPolygon && isInside) isHit = true;
    }
    if (!isHit) return 0;
    pHit->iFace = -1;
    pHit->layer = (float)p->layer;
    return 1;
}

// The hit of a viewport search on a 2dline or 2dpolygon (xHit), in window
// pixels: the segments of the polylines (of a -width above 0) without their
// width, clipped as drawPolylineGL clips them, or the polygons' fill, as
// fillPolygonsGL sends it: a convex outline as the fan of its points, any
// other as its triangles. OpenGL is given x and y alone (a transform may
// have moved the points' z).
int twoDHit(VlxItem *pItem, const VlxPickVolume *pVol, double aDepth[2]) {
    auto flat = [](const VlxVertex &v) { return VlxVertex{v.x, v.y, 0.0f}; };
    Vlx2dItem *p = (Vlx2dItem *)pItem;
    int isHit = 0;
    const VlxVertex *pV = pItem->aVertex;
    if (pItem->pType->eVariant == VARIANT_2DPOLYGON) {
        twoDFillUpdate(p);
        const float *pFill = p->aFill;
        for (int i = 0; i < p->nLine; pV += p->aLineCount[i], i++) {
            int n = p->aLineCount[i];
            int nFill = p->aFillCount[i];
            for (int j = 1; nFill < 0 && j + 1 < n; j++) {
                VlxVertex aT[3] = {flat(pV[0]), flat(pV[j]), flat(pV[j + 1])};
                isHit |= VlxPickVolumeTriangle(pVol, &aT[0], &aT[1], &aT[2],
                                               aDepth);
                if (isHit && !aDepth) return 1;
            }
            for (int t = 0; t + 6 <= nFill; t += 6) {
                VlxVertex aT[3];
                for (int c = 0; c < 3; c++) {
                    aT[c] = {pFill[t + 2 * c], pFill[t + 2 * c + 1], 0.0f};
                }
                isHit |= VlxPickVolumeTriangle(pVol, &aT[0], &aT[1], &aT[2],
                                               aDepth);
            }
            if (nFill > 0) pFill += nFill;
        }
        return isHit;
    }
    if (!(p->width > 0.0)) return 0;
    const float L = OVERLAY_COORD_LIMIT;
    for (int i = 0; i < p->nLine; pV += p->aLineCount[i], i++) {
        int n = p->aLineCount[i];
        bool inside = true;
        for (int j = 0; j < n && inside; j++) {
            inside = fabsf(pV[j].x) <= L && fabsf(pV[j].y) <= L;
        }
        for (int j = 1; j < n; j++) {
            VlxVertex a = flat(pV[j - 1]), b = flat(pV[j]);
            if (!inside) {
                double x1 = a.x, y1 = a.y, x2 = b.x, y2 = b.y;
                if (!clipSegment(&x1, &y1, &x2, &y2)) continue;
                a = {(float)x1, (float)y1, 0.0f};
                b = {(float)x2, (float)y2, 0.0f};
            }
            isHit |= VlxPickVolumeSegment(pVol, &a, &b, aDepth);
            if (isHit && !aDepth) return 1;
        }
    }
    return isHit;
}

const VlxItemType twoDLineType = {
    "2dline",               // zName
    twoDOverlay,            // xOverlay
    nullptr,                // xCreate
    lineCreate,             // xMultiCreate
    nullptr,                // xDelete
    twoDDraw,               // xDraw
    overlay2d_option_array, // aOptionSpec
    nullptr,                // xStatistics
    twoDCoords,             // xCoords
    nullptr,                // xSegment
    VARIANT_2DLINE,         // eVariant
    KIND_2DLINE,            // eKind
    twoDPick,               // xPick
    twoDHit,                // xHit
    nullptr,                // xDrawRun
    nullptr,                // xDrawPrepare
    nullptr,                // pStore
};

const VlxItemType twoDPolygonType = {
    "2dpolygon",            // zName
    twoDOverlay,            // xOverlay
    nullptr,                // xCreate
    polygonCreate,          // xMultiCreate
    twoDDelete,             // xDelete
    twoDDraw,               // xDraw
    overlay2d_option_array, // aOptionSpec
    nullptr,                // xStatistics
    twoDCoords,             // xCoords
    nullptr,                // xSegment
    VARIANT_2DPOLYGON,      // eVariant
    KIND_2DPOLYGON,         // eKind
    twoDPick,               // xPick
    twoDHit,                // xHit
    nullptr,                // xDrawRun
    nullptr,                // xDrawPrepare
    nullptr,                // pStore
};

}  // namespace

extern "C" {

// The "2dline" kind.
const VlxItemType *Vlx2dLine(void) {
    return &twoDLineType;
}

// The "2dpolygon" kind.
const VlxItemType *Vlx2dPolygon(void) {
    return &twoDPolygonType;
}

// A window coordinate truncated toward zero and held within
// +-OVERLAY_COORD_LIMIT; a value that is no number gives -OVERLAY_COORD_LIMIT.
int VlxOverlayCoord(double v) {
    if (!(v > -OVERLAY_COORD_LIMIT)) return -OVERLAY_COORD_LIMIT;
    if (v > OVERLAY_COORD_LIMIT) return OVERLAY_COORD_LIMIT;
    return (int)v;
}

}  // extern "C"
