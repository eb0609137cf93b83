// vlxline.cpp -- line and point items: sets of 3-D polylines and of point
// groups, drawn unlit in one colour with a width in pixels.
//
// The two kinds share record, options, creation, drawing and coordinates and
// differ in the minimum number of points per list, in the primitive (the
// descriptor's eVariant) and in that only lines answer "segment". An item is
// one block: the record, all points list after list, and per list the index
// behind its last point. Lists whose colour is not opaque are queued as
// depth-sorted callbacks, whatever the widget's -enablealpha says.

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
};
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
                         Tcl_Obj *const apList[]) {
    return pointlineMultiCreate(pWidget, nList, apList, 0);
}

VlxItem *pointMultiCreate(VlxWidget *pWidget, int nList,
                          Tcl_Obj *const apList[]) {
    return pointlineMultiCreate(pWidget, nList, apList, 1);
}

// Draws list number iArg of the item, unlit, in -color and -width. Also the
// queued callback of a list that is not opaque, which the queue draws with
// depth writes off. Lighting and texturing are turned off and left off:
// whatever is drawn next and needs them turns them on (lit or textured
// faces do), and lines drawn one after another then stay in one batch,
// which switching on and off again for each would cut.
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
    glBegin(ePrim);
    for (int k = iLine ? p->aFinalVertex[iLine - 1] : 0;
         k < p->aFinalVertex[iLine]; k++) {
        const VlxVertex &v = pItem->aVertex[k];
        glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
}

// Draws the opaque lists at once and queues the others farthest first by
// their first point; such a list whose first point lies behind the camera is
// not drawn. An item of -width 0 or less is not drawn at all: OpenGL would
// refuse that width or size and draw with the last one set.
void pointlineDraw(VlxWidget *pWidget, VlxItem *pItem) {
    VlxLineItem *p = (VlxLineItem *)pItem;
    if (!(p->width > 0.0)) return;
    const VlxVertex *pLoc = pWidget->cameralocation;
    const VlxVertex *pCen = pWidget->cameracenter;
    for (int i = 0; i < p->nLine; i++) {
        if (p->color.alpha == 1.0f) {
            pointlineDrawCallback(pItem, (ClientData)(intptr_t)i);
            continue;
        }
        const VlxVertex &ref = pItem->aVertex[i ? p->aFinalVertex[i - 1] : 0];
        float d = VlxDot(pCen->x - pLoc->x, pCen->y - pLoc->y,
                         pCen->z - pLoc->z, ref.x - pLoc->x, ref.y - pLoc->y,
                         ref.z - pLoc->z);
        if (d > 0.0f) {
            VlxItemDrawCallback(pWidget, pointlineDrawCallback, pItem,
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
    KIND_LINE               // eKind
};

const VlxItemType pointType = {
    "point",                // zName
    nullptr,                // xOverlay
    nullptr,                // xCreate
    pointMultiCreate,       // xMultiCreate
    nullptr,                // xDelete
    pointlineDraw,          // xDraw
    line_option_array,      // aOptionSpec
    nullptr,                // xStatistics
    lineCoords,             // xCoords
    nullptr,                // xSegment
    VARIANT_POINTS,         // eVariant
    KIND_POINT              // eKind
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
