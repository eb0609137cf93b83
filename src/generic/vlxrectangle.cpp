// vlxrectangle.cpp -- the 2-D overlay kinds "2dline" and "2dpolygon": sets of
// polylines and of filled polygons drawn over the scene in window pixels.
//
// Both kinds share one record, one option table and all their code; the
// descriptor's eVariant selects the figure. An item is one block: the record,
// the points of all lists one after another as (x, y, 0), and per list its
// number of points. Overlays are queued by -layer in the overlay pass and
// drawn either with OpenGL through the overview transform (saveunder "none",
// and always during a hit test) or with the window system's 2-D calls into
// the widget's pixmap (saveunder "3d" and "all"). Both ways give the same
// picture: OpenGL fills only convex outlines, so other polygons are cut into
// triangles for it, and figures reaching beyond the window system's 16-bit
// coordinates are clipped to a square around the window on either way.
//
// The file also holds what the text overlay kind shares with these two: the
// overview projection, the X colour of an overlay and the conversion of a
// window coordinate to the window system's integer range.

#include "vlxInt.h"

#include <math.h>
#include <string.h>

namespace {

// Thick lines of the pixmap path are drawn as this many thin lines at most;
// far beyond any sensible -width, and it keeps a huge value from looping.
enum { MAX_PIXMAP_LINE_WIDTH = 1024 };

struct Vlx2dItem {
    VlxItem common;                 // nVertex: the points of all lists
    VlxColor color;                 // -color
    double width;                   // -width, pixels ("2dline" only)
    double layer;                   // -layer: stacking key among overlays
    int nLine;                      // number of lists
    int *aLineCount;                // per list, its number of points
    VlxOverlay overlay;             // node in the widget's overlay list
};
static_assert(offsetof(Vlx2dItem, common) == 0,
              "the header is the first member of the record");

Tk_OptionSpec rectangle_option_array[] = {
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

// Creates a 2-D item of eVariant (VARIANT_2DLINE: polylines of at least two
// points; VARIANT_2DPOLYGON: polygons of at least three) from nList flat
// lists x y x y ... of window pixels. Returns NULL with a message in the
// widget's interpreter on failure, and then holds nothing.
VlxItem *twoDMultiCreate(VlxWidget *pWidget, int nList,
                         Tcl_Obj *const apList[], int eVariant) {
    Tcl_Interp *interp = pWidget->interp;
    VLX_ASSERT(nList >= 1);
    VLX_ASSERT(eVariant == VARIANT_2DLINE || eVariant == VARIANT_2DPOLYGON);
    int nMinCoord = (eVariant == VARIANT_2DLINE) ? 4 : 6;

    int nCoord = 0;
    for (int i = 0; i < nList; i++) {
        int n;
        if (Tcl_ListObjLength(interp, apList[i], &n) != TCL_OK) return nullptr;
        if ((n % 2) != 0 || n < nMinCoord) {
            Tcl_ResetResult(interp);
            Tcl_AppendResult(interp, "Invalid 2d-coordlist: ",
                             Tcl_GetString(apList[i]), (char *)nullptr);
            return nullptr;
        }
        nCoord += n;
    }

    int nVertex = nCoord / 2;
    int nByte = (int)(sizeof(Vlx2dItem) + nVertex * sizeof(VlxVertex) +
                      nList * sizeof(int));
    VlxScoped<Vlx2dItem> pHold((Vlx2dItem *)VlxAlloc(nByte));
    Vlx2dItem *p = pHold.get();
    memset(p, 0, nByte);
    p->common.nVertex = nVertex;
    p->common.aVertex = (VlxVertex *)&p[1];
    p->aLineCount = (int *)&p->common.aVertex[nVertex];

    int v = 0;
    for (int i = 0; i < nList; i++) {
        int n;
        Tcl_Obj **apElem;
        Tcl_ListObjGetElements(nullptr, apList[i], &n, &apElem);
        VLX_ASSERT(n > 0 && 0 == (n % 2));
        for (int j = 0; j < n; j += 2) {
            double x, y;
            if (Tcl_GetDoubleFromObj(interp, apElem[j], &x) != TCL_OK ||
                Tcl_GetDoubleFromObj(interp, apElem[j + 1], &y) != TCL_OK) {
                return nullptr;
            }
            VlxVertex *pV = &p->common.aVertex[v++];
            pV->x = (float)x;
            pV->y = (float)y;
            pV->z = 0.0f;
        }
        p->aLineCount[i] = n / 2;
    }
    VLX_ASSERT(v == nCoord / 2);
    p->nLine = nList;
    return &pHold.release()->common;
}

VlxItem *lineCreate(VlxWidget *pWidget, int nList, Tcl_Obj *const apList[]) {
    return twoDMultiCreate(pWidget, nList, apList, VARIANT_2DLINE);
}

VlxItem *polygonCreate(VlxWidget *pWidget, int nList,
                       Tcl_Obj *const apList[]) {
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
        for (int j = 0; j < p->aLineCount[i]; j++, pV++) {
            Tcl_ListObjAppendElement(nullptr, pPart, Tcl_NewDoubleObj(pV->x));
            Tcl_ListObjAppendElement(nullptr, pPart, Tcl_NewDoubleObj(pV->y));
        }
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

// Whether point v lies inside or on the triangle a, b, c of sense sign.
bool inTriangle(const VlxVertex &v, const VlxVertex &a, const VlxVertex &b,
                const VlxVertex &c, double sign) {
    return sign * cross3(a, b, v) >= 0.0 && sign * cross3(b, c, v) >= 0.0 &&
           sign * cross3(c, a, v) >= 0.0;
}

bool samePoint(const VlxVertex &a, const VlxVertex &b) {
    return a.x == b.x && a.y == b.y;
}

// Whether corner i of the remaining outline aIdx[0..m) is an ear: it turns
// with the outline's sense (or not at all) and no other point of the outline
// lies in the triangle it cuts off.
bool isEar(const VlxVertex *a, const int *aIdx, int m, int i, double sign) {
    const VlxVertex &p = a[aIdx[(i + m - 1) % m]];
    const VlxVertex &c = a[aIdx[i]];
    const VlxVertex &q = a[aIdx[(i + 1) % m]];
    double t = sign * cross3(p, c, q);
    if (t < 0.0) return false;
    if (t == 0.0) return true;      // a straight run or a spike: no area
    for (int k = 0; k < m; k++) {
        const VlxVertex &v = a[aIdx[k]];
        if (samePoint(v, p) || samePoint(v, c) || samePoint(v, q)) continue;
        if (inTriangle(v, p, c, q, sign)) return false;
    }
    return true;
}

// Fills one polygon of n points with the current colour. GL_POLYGON is only
// defined for convex outlines, so any other outline is cut into triangles
// first by clipping ears; an outline that crosses itself, where no ear is
// left at some point, has its remainder drawn as a fan.
void fillPolygonGL(const VlxVertex *a, int n) {
    // Fast path: most overlay figures are convex (rectangles, markers).
    if (isConvex(a, n)) {
        glBegin(GL_POLYGON);
        for (int i = 0; i < n; i++) glVertex2f(a[i].x, a[i].y);
        glEnd();
        return;
    }

    VlxScoped<int> aIdx((int *)VlxAlloc((int)sizeof(int) * n));
    double area = 0.0;
    for (int i = 0; i < n; i++) {
        aIdx[i] = i;
        const VlxVertex &c = a[i], &q = a[(i + 1) % n];
        area += (double)c.x * q.y - (double)q.x * c.y;
    }
    double sign = (area < 0.0) ? -1.0 : 1.0;

    glBegin(GL_TRIANGLES);
    int m = n;
    int i = 0;
    int nMiss = 0;
    while (m > 3 && nMiss < m) {
        if (!isEar(a, aIdx.get(), m, i, sign)) {
            i = (i + 1) % m;
            nMiss++;
            continue;
        }
        const VlxVertex &p = a[aIdx[(i + m - 1) % m]];
        const VlxVertex &c = a[aIdx[i]];
        const VlxVertex &q = a[aIdx[(i + 1) % m]];
        glVertex2f(p.x, p.y);
        glVertex2f(c.x, c.y);
        glVertex2f(q.x, q.y);
        memmove(&aIdx[i], &aIdx[i + 1], sizeof(int) * (m - i - 1));
        m--;
        if (i >= m) i = 0;
        nMiss = 0;
    }
    for (int k = 1; k + 1 < m; k++) {
        const VlxVertex &p = a[aIdx[0]];
        const VlxVertex &c = a[aIdx[k]];
        const VlxVertex &q = a[aIdx[k + 1]];
        glVertex2f(p.x, p.y);
        glVertex2f(c.x, c.y);
        glVertex2f(q.x, q.y);
    }
    glEnd();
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
    VlxOverlayBeginGL(pWidget);
    glColor4fv(&p->color.red);
    const VlxVertex *pV = p->common.aVertex;
    for (int i = 0; i < p->nLine; i++) {
        int n = p->aLineCount[i];
        if (eVariant == VARIANT_2DLINE) {
            drawPolylineGL(pV, n);
        } else {
            fillPolygonGL(pV, n);
        }
        pV += n;
    }
}

// ---------------------------------------------------------------------------
// Drawing into the pixmap.

// Fills one polygon of n points into the pixmap. Points beyond the window
// system's coordinate range are first clipped to the square of
// +-OVERLAY_COORD_LIMIT, which leaves everything inside the window as it is.
void fillPolygonPixmap(Display *display, Drawable d, GC gc, const VlxVertex *a,
                       int n) {
    const double L = OVERLAY_COORD_LIMIT;
    int nCap = 2 * n + 8;
    VlxScoped<double> aBuf((double *)VlxAlloc((int)sizeof(double) * 2 * nCap));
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
            VlxScoped<double> aOut(
                (double *)VlxAlloc((int)sizeof(double) * 2 * (2 * m + 1)));
            m = clipStage(aBuf.get(), m, aOut.get(), s.iAxis, s.side * L,
                          s.side);
            aBuf.reset(aOut.release());
        }
        if (m < 3) return;
    }
    VlxScoped<XPoint> aPoint((XPoint *)VlxAlloc((int)sizeof(XPoint) * m));
    for (int i = 0; i < m; i++) {
        aPoint[i].x = (short)VlxOverlayCoord(aBuf[2 * i]);
        aPoint[i].y = (short)VlxOverlayCoord(aBuf[2 * i + 1]);
    }
    XFillPolygon(display, d, gc, aPoint.get(), m, Nonconvex, CoordModeOrigin);
}

// Draws the item into the widget's pixmap with the window system's calls,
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

    Tk_Window tkwin = pWidget->tkwin;
    Display *display = Tk_Display(tkwin);
    XColor *pColor = VlxOverlayColor(pWidget, &p->color);
    XGCValues values;
    values.foreground = pColor->pixel;
    GC gc = VlxGetGC(tkwin, GCForeground, &values);

    const VlxVertex *pV = p->common.aVertex;
    for (int i = 0; i < p->nLine; i++) {
        int n = p->aLineCount[i];
        if (eVariant == VARIANT_2DPOLYGON) {
            fillPolygonPixmap(display, pWidget->pixmap, gc, pV, n);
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
                XDrawLine(display, pWidget->pixmap, gc,
                          VlxOverlayCoord((float)(x1 + ox)),
                          VlxOverlayCoord((float)(y1 + oy)),
                          VlxOverlayCoord((float)(x2 + ox)),
                          VlxOverlayCoord((float)(y2 + oy)));
            }
        }
        pV += n;
    }
    VlxFreeColor(pColor);
    VlxFreeGC(display, gc);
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
    VlxItemDrawCallback(pWidget, twoDDrawCallback, pItem, (ClientData)pWidget,
                        (float)((Vlx2dItem *)pItem)->layer);
}

const VlxItemType twoDLineType = {
    "2dline",               // zName
    twoDOverlay,            // xOverlay
    nullptr,                // xCreate
    lineCreate,             // xMultiCreate
    nullptr,                // xDelete
    twoDDraw,               // xDraw
    rectangle_option_array, // aOptionSpec
    nullptr,                // xStatistics
    twoDCoords,             // xCoords
    nullptr,                // xSegment
    VARIANT_2DLINE,         // eVariant
    KIND_2DLINE             // eKind
};

const VlxItemType twoDPolygonType = {
    "2dpolygon",            // zName
    twoDOverlay,            // xOverlay
    nullptr,                // xCreate
    polygonCreate,          // xMultiCreate
    nullptr,                // xDelete
    twoDDraw,               // xDraw
    rectangle_option_array, // aOptionSpec
    nullptr,                // xStatistics
    twoDCoords,             // xCoords
    nullptr,                // xSegment
    VARIANT_2DPOLYGON,      // eVariant
    KIND_2DPOLYGON          // eKind
};

// Clamps a colour component to 0..1 (a value that is no number counts as 0).
double clampUnit(float c) {
    if (!(c > 0.0f)) return 0.0;
    if (c > 1.0f) return 1.0;
    return c;
}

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

// Readies OpenGL for drawing an overlay in window pixels: the first call of
// an overlay pass puts the widget's overview transform (window pixels, y
// down, to device coordinates; narrowed to the pick rectangle during a hit
// test) on the projection stack above the camera projection, and later
// calls of the pass keep it there (changing the projection for every item
// would cut OpenGL's batch at each); every call selects the modelview stack
// and turns lighting and texturing off (the 3-D items leave them as they
// needed them). VlxOverlayEndGL, at the end of the pass, takes the
// projection off again.
void VlxOverlayBeginGL(VlxWidget *pWidget) {
    if (!pWidget->overlayProjection) {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        VlxTransform *pOverview = VlxTransformOverview(pWidget);
        double aMatrix[16];
        VlxTransformToMatrix(pOverview, aMatrix);
        glMultMatrixd(aMatrix);
        VlxTransformDelete(pOverview);
        pWidget->overlayProjection = 1;
    }
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
}

void VlxOverlayEndGL(VlxWidget *pWidget) {
    if (!pWidget->overlayProjection) return;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    pWidget->overlayProjection = 0;
}

// The X colour of an overlay colour value: red, green and blue clamped to
// 0..1 and scaled to 16 bits; alpha has no place in the pixmap. The caller
// releases it with VlxFreeColor.
XColor *VlxOverlayColor(VlxWidget *pWidget, const VlxColor *pValue) {
    XColor want;
    memset(&want, 0, sizeof(want));
    want.red = (unsigned short)(clampUnit(pValue->red) * 65535.0);
    want.green = (unsigned short)(clampUnit(pValue->green) * 65535.0);
    want.blue = (unsigned short)(clampUnit(pValue->blue) * 65535.0);
    want.flags = DoRed | DoGreen | DoBlue;
    XColor *pColor = VlxGetColorByValue(pWidget->tkwin, &want);
    VLX_ASSERT(pColor);
    return pColor;
}

// A window coordinate truncated toward zero and held within
// +-OVERLAY_COORD_LIMIT; a value that is no number gives -OVERLAY_COORD_LIMIT.
int VlxOverlayCoord(double v) {
    if (!(v > -OVERLAY_COORD_LIMIT)) return -OVERLAY_COORD_LIMIT;
    if (v > OVERLAY_COORD_LIMIT) return OVERLAY_COORD_LIMIT;
    return (int)v;
}

}  // extern "C"
