// vlxline.cpp -- line and point items: sets of 3-D polylines and of point
// groups, drawn unlit in one colour with a width in pixels.
//
// The two kinds share record, options, creation, drawing and coordinates and
// differ in the minimum number of points per list, in the primitive (the
// descriptor's eVariant) and in that only lines answer "segment". An item is
// one block: the record, all points list after list, and per list the index
// behind its last point. -colors (the attribute option type of
// vlxoptions.cpp, one colour per point) puts a colour on every point in
// place of -color; such a list goes to OpenGL as arrays. Lists whose colour
// (or a point's) is not opaque are queued as depth-sorted callbacks,
// whatever the widget's -enablealpha says.
//
// Owns: the line and point records. Calls: the drawing module's queue, the
// coordinate helpers of the item framework, the pick ray's geometry
// (vlxray.cpp), the matrix module (vlxmatrix.cpp) and the resource layer; the
// framework and the drawing module call it through its descriptors. It draws
// after the GL state protocol of vlxInt.h.

#include "vlxInt.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

namespace {

struct VlxLineItem {
    VlxItem common;
    VlxColor color;                 // -color
    int nLine;                      // number of lists
    int *aFinalVertex;              // per list, index in aVertex behind its last point
    double width;                   // -width, pixels
    int style;                      // -style of points, POINT_*
    VlxAttrib *pColors;             // -colors: one per point, or null
};

enum {                              // VlxLineItem.style
    POINT_SQUARE = 0,
    POINT_ROUND = 1
};
const char *const PointStyles[] = {"square", "round", nullptr};

// -colors: one colour per point, over all lists in order.
int pointlineColorCount(const VlxItem *pItem) {
    return pItem->nVertex;
}
VlxAttribRule colorsRule = {ATTRIB_COLOR, "point", pointlineColorCount, {}};
static_assert(offsetof(VlxLineItem, common) == 0,
              "the header is the first member of the record");

Tk_OptionSpec line_option_array[] = {
    {TK_OPTION_STRING, "-tags", nullptr, nullptr, "", -1, 0, 0, nullptr, 0},
    {TK_OPTION_BOOLEAN, "-hidden", nullptr, nullptr, "false", -1,
     offsetof(VlxLineItem, common.hidden), 0, nullptr, 0},
    {TK_OPTION_COLOR, "-color", nullptr, nullptr, "#FFFFFF", -1,
     offsetof(VlxLineItem, color), 0, nullptr, 0},
    {TK_OPTION_DOUBLE, "-width", nullptr, nullptr, "1.0", -1,
     offsetof(VlxLineItem, width), 0, nullptr, 0},
    {TK_OPTION_STRING, "-colors", nullptr, nullptr, "", -1,
     offsetof(VlxLineItem, pColors), 0, &colorsRule, 0},
    {TK_OPTION_END, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0}
};

// The point kind's options: the line kind's and the shape of a point.
Tk_OptionSpec point_option_array[] = {
    {TK_OPTION_STRING, "-tags", nullptr, nullptr, "", -1, 0, 0, nullptr, 0},
    {TK_OPTION_BOOLEAN, "-hidden", nullptr, nullptr, "false", -1,
     offsetof(VlxLineItem, common.hidden), 0, nullptr, 0},
    {TK_OPTION_COLOR, "-color", nullptr, nullptr, "#FFFFFF", -1,
     offsetof(VlxLineItem, color), 0, nullptr, 0},
    {TK_OPTION_DOUBLE, "-width", nullptr, nullptr, "1.0", -1,
     offsetof(VlxLineItem, width), 0, nullptr, 0},
    {TK_OPTION_STRING, "-colors", nullptr, nullptr, "", -1,
     offsetof(VlxLineItem, pColors), 0, &colorsRule, 0},
    {TK_OPTION_STRING_TABLE, "-style", nullptr, nullptr, "square", -1,
     offsetof(VlxLineItem, style), 0, PointStyles, 0},
    {TK_OPTION_END, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0}
};

// The coordinate lists of a line (at least 2 points each) and of a point
// item (at least 1).
constexpr VlxCoordRule lineCoordRule = VlxWorldCoordRule(2, -1);
constexpr VlxCoordRule pointCoordRule = VlxWorldCoordRule(1, -1);

// Creates a line (isPoints 0) or point item (isPoints 1) from nList
// coordinate lists. NULL with a message in the widget's interpreter on
// failure; nothing is kept then. The size of the block is known from the
// list lengths alone, so an item too large for one block is refused before
// any number is read.
VlxItem *pointlineMultiCreate(VlxWidget *pWidget, int nList,
                              Tcl_Obj *const apList[], int isPoints) {
    Tcl_Interp *interp = pWidget->interp;
    const VlxCoordRule *pRule = isPoints ? &pointCoordRule : &lineCoordRule;
    Tcl_WideUInt nTotal = 0;
    for (int i = 0; i < nList; i++) {
        int n;
        if (VlxCoordsCheck(interp, apList[i], pRule, &n) != TCL_OK) {
            return nullptr;
        }
        nTotal += n;
    }
    Tcl_WideUInt nWide = sizeof(VlxLineItem) + nTotal * sizeof(VlxVertex) +
                         (Tcl_WideUInt)nList * sizeof(int);
    if (VlxCheckBlockSize(interp, nWide) != TCL_OK) return nullptr;

    size_t nByte = (size_t)nWide;
    VlxLineItem *p = (VlxLineItem *)VlxAlloc(nByte);
    memset(p, 0, nByte);
    p->common.aVertex = (VlxVertex *)&p[1];
    p->aFinalVertex = (int *)&p->common.aVertex[nTotal];
    p->nLine = nList;

    int nDone = 0;                  // below 2^31: the block holds 12 bytes each
    for (int i = 0; i < nList; i++) {
        int n;
        int rc = VlxCoordsCheck(nullptr, apList[i], pRule, &n);
        VLX_ASSERT(rc == TCL_OK);
        if (VlxCoordsRead(interp, apList[i], pRule, 0, n,
                          &p->common.aVertex[nDone].x) != TCL_OK) {
            VlxFree(p);
            return nullptr;
        }
        nDone += n;
        p->aFinalVertex[i] = nDone;
    }
    VLX_ASSERT((Tcl_WideUInt)nDone == nTotal);
    p->common.nVertex = nDone;
    return &p->common;
}

VlxItem *lineMultiCreate(VlxWidget *pWidget, int nList,
                         Tcl_Obj *const apList[], const VlxItem *) {
    return pointlineMultiCreate(pWidget, nList, apList, 0);
}

VlxItem *pointMultiCreate(VlxWidget *pWidget, int nList,
                          Tcl_Obj *const apList[], const VlxItem *) {
    return pointlineMultiCreate(pWidget, nList, apList, 1);
}

// Whether the item's lists are drawn smooth: a round point, or a line of a
// widget with -smooth; never in a hit test, which sees the shapes of old.
bool isSmooth(const VlxLineItem *p) {
    VlxWidget *pWidget = p->common.pWidget;
    if (pWidget->selectMode) return false;
    if (p->common.pType->eVariant == VARIANT_POINTS) {
        return p->style == POINT_ROUND;
    }
    return pWidget->smooth != 0;
}

// Turns on the smoothing of a smooth item (isSmooth): OpenGL's point or
// line antialiasing, which puts the pixels' coverage into their alpha,
// blended over what lies behind, and an alpha test that keeps the pixels
// that the shape misses from writing depth. Round points are drawn without
// multisampling, under which OpenGL may ignore point antialiasing. The
// offset of filled faces is turned off: a renderer may draw antialiased
// lines and points as triangles, which it would push back as far as the
// faces they lie on (the faces turn it on again when they are drawn).
void smoothingOn(const VlxLineItem *p) {
    VlxWidget *pWidget = p->common.pWidget;
    glDisable(GL_POLYGON_OFFSET_FILL);
    if (p->common.pType->eVariant == VARIANT_POINTS) {
        glEnable(GL_POINT_SMOOTH);
        if (pWidget->multisample) glDisable(GL_MULTISAMPLE);
    } else {
        glEnable(GL_LINE_SMOOTH);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.0f);
}

// Puts back what smoothingOn changed: blending as -enablealpha has it.
void smoothingOff(const VlxLineItem *p) {
    VlxWidget *pWidget = p->common.pWidget;
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    if (pWidget->multisample) glEnable(GL_MULTISAMPLE);
    if (!pWidget->enablealpha) glDisable(GL_BLEND);
}

// Draws list number iArg of the item, unlit, in -color (or -colors) and
// -width; also the queued callback of a list that is not opaque. Lighting
// and texturing are turned off and left off (the GL state protocol in
// vlxInt.h).
void pointlineDrawCallback(VlxItem *pItem, ClientData iArg) {
    VlxLineItem *p = (VlxLineItem *)pItem;
    int iLine = (int)(intptr_t)iArg;
    VLX_ASSERT(iLine >= 0 && iLine < p->nLine);

    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor4fv(&p->color.red);
    GLenum ePrim;
    if (pItem->pType->eVariant == VARIANT_POINTS) {
        glPointSize((float)p->width);
        ePrim = GL_POINTS;
    } else {
        glLineWidth((float)p->width);
        ePrim = GL_LINE_STRIP;
    }
    bool smooth = isSmooth(p);
    if (smooth) smoothingOn(p);
    int kFirst = iLine ? p->aFinalVertex[iLine - 1] : 0;
    int kEnd = p->aFinalVertex[iLine];
    if (p->pColors && !p->common.pWidget->selectMode) {
        // A colour per point: the list goes as arrays of points and
        // colours, one call however many points it has.
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, pItem->aVertex);
        glColorPointer(p->pColors->nComp, GL_FLOAT, 0, p->pColors->aValue);
        glDrawArrays(ePrim, kFirst, kEnd - kFirst);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    } else {
        glBegin(ePrim);
        for (int k = kFirst; k < kEnd; k++) {
            const VlxVertex &v = pItem->aVertex[k];
            glVertex3f(v.x, v.y, v.z);
        }
        glEnd();
    }
    if (smooth) smoothingOff(p);
}

// Whether list i of the item is drawn opaque: its colour, or with -colors
// every colour of its points, has alpha 1.
bool listOpaque(const VlxLineItem *p, int i) {
    const VlxAttrib *pColors = p->pColors;
    if (pColors == nullptr) return p->color.alpha == 1.0f;
    if (pColors->isOpaque) return true;
    const float *a = pColors->aValue;
    for (int k = i ? p->aFinalVertex[i - 1] : 0; k < p->aFinalVertex[i]; k++) {
        if (!(a[4 * k + 3] == 1.0f)) return false;
    }
    return true;
}

// How far ahead of the camera list i's first point lies: its place from
// the camera along the direction to the camera centre (scaled by the
// centre's distance), positive in front of the camera. Translucent and
// smooth lists are queued by it.
float listAhead(const VlxLineItem *p, int i) {
    const VlxVertex *pLoc = p->common.pWidget->cameralocation;
    const VlxVertex *pCen = p->common.pWidget->cameracenter;
    const VlxVertex &ref = p->common.aVertex[i ? p->aFinalVertex[i - 1] : 0];
    return VlxDot(pCen->x - pLoc->x, pCen->y - pLoc->y, pCen->z - pLoc->z,
                  ref.x - pLoc->x, ref.y - pLoc->y, ref.z - pLoc->z);
}

// Whether pointlineDraw draws list i (of an item of positive width): an
// opaque list always, another only when its first point lies in front of
// the camera. The hit tests leave out what it leaves out.
bool listDrawn(const VlxLineItem *p, int i) {
    return listOpaque(p, i) || listAhead(p, i) > 0.0f;
}

// Draws the opaque lists at once and queues the others farthest first by
// their first point; such a list whose first point lies behind the camera is
// not drawn. Smooth lists (isSmooth) are queued too, and drawn wherever
// their first point lies: their edges blend with what lies behind them,
// which must be drawn first. An item of -width 0 or less is not drawn at
// all: OpenGL would refuse that width or size and draw with the last one
// set.
void pointlineDraw(VlxWidget *pWidget, VlxItem *pItem) {
    VlxLineItem *p = (VlxLineItem *)pItem;
    if (!(p->width > 0.0)) return;
    bool smooth = isSmooth(p);
    for (int i = 0; i < p->nLine; i++) {
        bool isOpaque = listOpaque(p, i);
        if (isOpaque && !smooth) {
            pointlineDrawCallback(pItem, (ClientData)(intptr_t)i);
            continue;
        }
        float d = listAhead(p, i);
        if (d > 0.0f || isOpaque) {
            VlxDrawQueue(pWidget, pointlineDrawCallback, pItem,
                         (ClientData)(intptr_t)i, -d);
        }
    }
}

// Fills pList with one flat list x y z ... per list of the item.
void lineCoords(VlxItem *pItem, Tcl_Obj *pList) {
    VlxLineItem *p = (VlxLineItem *)pItem;
    int k = 0;
    for (int i = 0; i < p->nLine; i++) {
        Tcl_Obj *pPart = Tcl_NewObj();
        VlxCoordsWrite(pPart, 3, &pItem->aVertex[k], nullptr,
                       p->aFinalVertex[i] - k);
        k = p->aFinalVertex[i];
        Tcl_ListObjAppendElement(nullptr, pList, pPart);
    }
}

// The place on the line nearest to window pixel (x, y): the index j of the
// nearest segment (points j and j+1 of the whole point array, so the last
// point of one polyline and the first of the next form a segment too) plus
// the fraction along it, from 0 at point j to 1 at point j+1. On equal
// distances the earlier segment wins. -1.0 when the item has fewer than two
// points or no projection can be made (a window without width). Each point
// is projected to the window as the walk reaches it, so that the query
// needs no memory beside the item, however many points it has.
double lineSegment(VlxItem *pItem, int x, int y) {
    VlxWidget *pWidget = pItem->pWidget;
    int n = pItem->nVertex;
    if (n < 2) return -1.0;
    VlxTransform projection;
    if (VlxTransformProjection(pWidget, &projection) != TCL_OK) return -1.0;

    // The window position of point i.
    int W = Tk_Width(pWidget->tkwin);
    int H = Tk_Height(pWidget->tkwin);
    auto project = [&](int i, double *pX, double *pY) {
        const VlxVertex &v = pItem->aVertex[i];
        VlxWorldToWindow(&projection, W, H, v.x, v.y, v.z, pX, pY);
    };

    double best = 9900000000.0;
    double result = -1.0;
    double bx, by;
    project(0, &bx, &by);
    for (int j = 0; j + 1 < n; j++) {
        double ax = bx, ay = by;
        project(j + 1, &bx, &by);
        double dx = bx - ax, dy = by - ay;
        double qx = x - ax, qy = y - ay;
        double dq = dx * qx + dy * qy;
        double dd = dx * dx + dy * dy;
        double t, dist;
        if ((dx == 0.0 && dy == 0.0) || (qx == 0.0 && qy == 0.0) || dq <= 0.0) {
            t = 0.0;
            dist = sqrt(qx * qx + qy * qy);
        } else if (dq >= dd) {
            // The foot lies at or beyond B: the nearest place is B itself.
            t = 1.0;
            dist = sqrt((x - bx) * (x - bx) + (y - by) * (y - by));
        } else {
            t = dq / dd;
            double fx = ax + t * dx - x, fy = ay + t * dy - y;
            dist = sqrt(fx * fx + fy * fy);
        }
        if (dist < best) {
            best = dist;
            result = j + t;
            if (dist == 0.0) break;
        }
    }
    return result;
}

// The pick of a line or point item (xPick): the segment or point nearest
// the eye that meets the pick square within the item's reach (half its
// width, VlxPickReach); of equal depths the one nearest the window point,
// then the first. A segment is numbered by its first point, counted over
// the whole item as "segment" counts them; only the segments within a
// list are drawn, and hit. What pointlineDraw leaves out is not hit: an
// item of -width 0 or less, and a list that is not opaque whose first
// point lies behind the camera.
int pointlinePick(VlxItem *pItem, const VlxPickRay *pRay, VlxPickHit *pHit) {
    VlxLineItem *p = (VlxLineItem *)pItem;
    if (!pRay->has3d || !(p->width > 0.0)) return 0;
    double reach = VlxPickReach(pRay, p->width);
    bool isPoints = pItem->pType->eVariant == VARIANT_POINTS;
    int isHit = 0;
    for (int i = 0; i < p->nLine; i++) {
        int kFirst = i ? p->aFinalVertex[i - 1] : 0;
        int kEnd = p->aFinalVertex[i];
        if (!listDrawn(p, i)) continue;
        for (int k = kFirst; k < (isPoints ? kEnd : kEnd - 1); k++) {
            VlxPickHit hit = {};
            int isPartHit =
                isPoints ? VlxPickPoint(pRay, &pItem->aVertex[k], reach, &hit)
                         : VlxPickSegment(pRay, &pItem->aVertex[k],
                                          &pItem->aVertex[k + 1], reach, &hit);
            if (isPartHit && (!isHit || VlxPickCloser(&hit, pHit))) {
                *pHit = hit;
                pHit->iFace = k;
                isHit = 1;
            }
        }
    }
    return isHit;
}

// The hit of a viewport search on a line or point item (xHit): the
// segments of its drawn lists, or their points, without their width, as the
// hit test's drawing sends them (pointlineDraw).
int pointlineHit(VlxItem *pItem, const VlxPickVolume *pVol, double aDepth[2]) {
    VlxLineItem *p = (VlxLineItem *)pItem;
    if (!(p->width > 0.0)) return 0;
    bool isPoints = pItem->pType->eVariant == VARIANT_POINTS;
    int isHit = 0;
    for (int i = 0; i < p->nLine; i++) {
        int kFirst = i ? p->aFinalVertex[i - 1] : 0;
        int kEnd = p->aFinalVertex[i];
        if (!listDrawn(p, i)) continue;
        for (int k = kFirst; k < (isPoints ? kEnd : kEnd - 1); k++) {
            isHit |= isPoints
                ? VlxPickVolumePoint(pVol, &pItem->aVertex[k], aDepth)
                : VlxPickVolumeSegment(pVol, &pItem->aVertex[k],
                                       &pItem->aVertex[k + 1], aDepth);
            if (isHit && !aDepth) return 1;
        }
    }
    return isHit;
}

const VlxItemType lineType = {
    "line",                 // zName
    nullptr,                // xOverlay
    nullptr,                // xCreate
    lineMultiCreate,        // xMultiCreate
    nullptr,                // xDelete
    pointlineDraw,          // xDraw
    line_option_array,      // aOptionSpec
    nullptr,                // xStatistics
    lineCoords,             // xCoords
    lineSegment,            // xSegment
    VARIANT_LINES,          // eVariant
    KIND_LINE,              // eKind
    pointlinePick,          // xPick
    pointlineHit,           // xHit
    nullptr,                // xDrawRun
    nullptr,                // xDrawPrepare
    nullptr,                // pStore
};

const VlxItemType pointType = {
    "point",                // zName
    nullptr,                // xOverlay
    nullptr,                // xCreate
    pointMultiCreate,       // xMultiCreate
    nullptr,                // xDelete
    pointlineDraw,          // xDraw
    point_option_array,     // aOptionSpec
    nullptr,                // xStatistics
    lineCoords,             // xCoords
    nullptr,                // xSegment
    VARIANT_POINTS,         // eVariant
    KIND_POINT,             // eKind
    pointlinePick,          // xPick
    pointlineHit,           // xHit
    nullptr,                // xDrawRun
    nullptr,                // xDrawPrepare
    nullptr,                // pStore
};

}  // namespace

extern "C" {

// The line kind.
const VlxItemType *VlxLine(void) {
    return &lineType;
}

// The point kind.
const VlxItemType *VlxPoint(void) {
    return &pointType;
}

}  // extern "C"
