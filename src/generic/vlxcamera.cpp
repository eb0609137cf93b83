// vlxcamera.cpp -- the camera: moving it by a transform, and the bounding
// sphere of a set of items.
//
// The camera is three vertices of the widget record: the eye
// (cameralocation), the point looked at (cameracenter) and an up direction
// (cameraup, not a point). The whole camera, view included, goes onto
// OpenGL's projection stack (the drawing module loads it), so that the
// modelview matrix stays the identity and items and lights reach OpenGL in
// world coordinates.
//
// Owns: nothing; the camera's vertices are widget options.
//
// Calls: the search (the items of a bounding sphere), the scene (the redraw
// request), the matrix module (the camera's vectors move by compiled
// transforms). The transform language calls its bounding sphere.

#include "vlxInt.h"

#include <math.h>
#include <string.h>

namespace {

// The context of the two search passes of VlxBoundingSphere, in double
// precision: the sum of two coordinates near the float limit, or their
// squared distance, would overflow in single precision.
struct BoundingSphereContext {
    int state;                      // 0 nothing seen, 1 gathering the box,
                                    // 2 measuring distances
    double aMin[3];
    double aMax[3];
    double aCenter[3];
    double maxDist2;
};

// The search callback of both passes: widens the bounding box (state 0 and
// 1) or the largest squared distance from the centre (state 2) by every
// vertex of a 3-D item. Lights, overlays and items without vertices are
// passed over. Always returns 0, so the search goes on.
int boundingsphereSearchCb(ClientData clientData, VlxItem *pItem) {
    BoundingSphereContext *p = (BoundingSphereContext *)clientData;
    if (!VlxItemIsDrawn3d(pItem) || pItem->nVertex == 0) return 0;
    VLX_ASSERT(pItem->aVertex && pItem->nVertex > 0);

    const VlxVertex *aVertex = pItem->aVertex;
    int i = 0;
    if (p->state == 0) {
        p->aMin[0] = p->aMax[0] = aVertex[0].x;
        p->aMin[1] = p->aMax[1] = aVertex[0].y;
        p->aMin[2] = p->aMax[2] = aVertex[0].z;
        p->state = 1;
        i = 1;
    }
    for (; i < pItem->nVertex; i++) {
        double a[3] = {aVertex[i].x, aVertex[i].y, aVertex[i].z};
        if (p->state == 1) {
            for (int j = 0; j < 3; j++) {
                if (a[j] < p->aMin[j]) p->aMin[j] = a[j];
                if (a[j] > p->aMax[j]) p->aMax[j] = a[j];
            }
        } else {
            VLX_ASSERT(p->state == 2);
            double dx = a[0] - p->aCenter[0];
            double dy = a[1] - p->aCenter[1];
            double dz = a[2] - p->aCenter[2];
            double dist2 = dx * dx + dy * dy + dz * dz;
            if (dist2 > p->maxDist2) p->maxDist2 = dist2;
        }
    }
    return 0;
}

}  // namespace

// Applies pTransform to the camera: to the eye, the center and the tip of
// the up vector placed at the eye, so that the up vector turns and scales
// with the transform. Requests a full redraw and returns TCL_OK. When the
// result would not be finite (coordinates beyond single precision), leaves
// the camera unchanged and returns TCL_ERROR with a message in the widget's
// interpreter.
int VlxCameraTransform(VlxWidget *pWidget, const VlxTransform *pTransform) {
    VLX_ASSERT(pWidget && pTransform);
    VlxVertex *pE = pWidget->cameralocation;
    VlxVertex *pT = pWidget->cameracenter;
    VlxVertex *pU = pWidget->cameraup;
    VLX_ASSERT(pE && pT && pU);

    VlxVertex p = {pE->x + pU->x, pE->y + pU->y, pE->z + pU->z};
    VlxVertex e = *pE, t = *pT;
    VlxTransformApply(pTransform, &p);
    VlxTransformApply(pTransform, &e);
    VlxTransformApply(pTransform, &t);
    VlxVertex u = {p.x - e.x, p.y - e.y, p.z - e.z};

    const float aCheck[] = {e.x, e.y, e.z, t.x, t.y, t.z, u.x, u.y, u.z};
    for (float value : aCheck) {
        if (!isfinite(value)) {
            Tcl_ResetResult(pWidget->interp);
            Tcl_AppendResult(pWidget->interp,
                             "Camera transform gives non-finite values",
                             (char *)nullptr);
            return TCL_ERROR;
        }
    }
    *pE = e;
    *pT = t;
    *pU = u;
    VlxSceneRedraw(pWidget, STATE_REDRAW_ALL);
    return TCL_OK;
}

// Computes the bounding sphere of the vertices of the 3-D items that pSearch
// selects: centred on the middle of their axis-aligned bounding box, with
// the largest distance from there to a vertex as radius, in double
// precision (finite for any finite vertices). Sets *pFound to 1 and writes
// the radius and centre, or sets *pFound to 0 and writes nothing else when
// no such vertex exists. Returns TCL_OK, or TCL_ERROR with the search's
// message when the expression is malformed.
int VlxBoundingSphere(VlxWidget *pWidget, Tcl_Obj *pSearch, int *pFound,
                      double *pRadius, double *pX, double *pY, double *pZ) {
    VLX_ASSERT(pWidget && pSearch && pFound && pRadius && pX && pY && pZ);
    BoundingSphereContext sContext;
    memset(&sContext, 0, sizeof(sContext));
    if (VlxSearch(pWidget, pSearch, 0, boundingsphereSearchCb, &sContext)
        != TCL_OK) {
        return TCL_ERROR;
    }
    VLX_ASSERT(sContext.state == 0 || sContext.state == 1);
    if (sContext.state == 0) {
        *pFound = 0;
        return TCL_OK;
    }

    *pFound = 1;
    sContext.state = 2;
    for (int j = 0; j < 3; j++) {
        sContext.aCenter[j] = (sContext.aMin[j] + sContext.aMax[j]) * 0.5;
    }
    int rc = VlxSearch(pWidget, pSearch, 0, boundingsphereSearchCb, &sContext);
    VLX_ASSERT(rc == TCL_OK);
    (void)rc;

    *pRadius = sqrt(sContext.maxDist2);
    *pX = sContext.aCenter[0];
    *pY = sContext.aCenter[1];
    *pZ = sContext.aCenter[2];
    return TCL_OK;
}
