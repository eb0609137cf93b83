// vlxpick.cpp -- the exact hit of a window point on the items: "pick".
//
// A pick answers which item is drawn nearest the eye at one window point,
// and where on it. It takes its candidates from a viewport search over the
// pick square, widened by PICK_MARGIN pixels on every side (OpenGL's
// selection counts lines and points as if they had no width, so the wider
// ones are found by the wider square), and then asks each candidate's kind
// (VlxItemType.xPick) for its exact hit on the CPU: the face the ray
// through the point crosses first, or the segment or point of a line or
// point item that meets the pick square within the item's width, or
// whether an overlay covers the square. The kinds compute with the helpers
// below, which work on the VlxPickRay that VlxPick fills once per call.
//
// Order of the candidates: every overlay is above the 3-D scene; of two
// overlays the higher -layer (as the overlay pass sorts it, in single
// precision) is above, and of equal layers the one nearer the head of the
// overlay list, which the pass draws last. Among 3-D hits the smallest
// window depth wins; of equal depths the item drawn first, which the depth
// test keeps, and that is the order in which the search delivers them.
//
// Owns: nothing beyond one call. Calls: the search (the candidates), the
// scene (the order of the overlay list), the transform module (the camera
// projection) and the resource layer; the kinds' xPick call its helpers.

#include "vlxInt.h"

#include <algorithm>
#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

// How many pixels beyond the pick square a line, point or 2dline can be
// hit when its width or size reaches that far: lines and points up to
// 2 * (half + PICK_MARGIN) pixels wide are hit wherever they are drawn.
// The candidate search covers that much more, which costs little: the
// work of a viewport search is the walk over the scene, not the hits.
const double PICK_MARGIN = 16.0;

// The product of the row-major 4x4 matrix m and (x, y, z, 1).
void pickClip(const double m[16], double x, double y, double z, double c[4]) {
    for (int r = 0; r < 4; r++) {
        c[r] = m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + m[4 * r + 3];
    }
}

// The window position (*pX, *pY) of clip coordinates c, whose w must not be
// zero: the last step of the projection subcommand's mapping.
void pickWindow(const VlxPickRay *pRay, const double c[4], double *pX,
                double *pY) {
    VlxDeviceToWindow(c[0] / c[3], c[1] / c[3], pRay->width, pRay->height, pX,
                      pY);
}

// The window depth of clip coordinates c: OpenGL's default depth range
// maps device z from -1 to 1 onto 0 to 1.
double pickDepth(const double c[4]) {
    return c[2] / c[3] * 0.5 + 0.5;
}

// Inverts the 4x4 matrix a (row by row) into aInv by Gauss-Jordan
// elimination with partial pivoting. Returns false for a singular matrix or
// a result that is not finite.
bool pickInvert(const double a[16], double aInv[16]) {
    double w[4][8];
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            w[r][c] = a[4 * r + c];
            w[r][4 + c] = r == c ? 1.0 : 0.0;
        }
    }
    for (int k = 0; k < 4; k++) {
        int iPivot = k;
        for (int r = k + 1; r < 4; r++) {
            if (fabs(w[r][k]) > fabs(w[iPivot][k])) iPivot = r;
        }
        if (w[iPivot][k] == 0.0) return false;
        for (int c = 0; c < 8; c++) std::swap(w[k][c], w[iPivot][c]);
        double f = 1.0 / w[k][k];
        for (int c = 0; c < 8; c++) w[k][c] *= f;
        for (int r = 0; r < 4; r++) {
            if (r == k) continue;
            double g = w[r][k];
            for (int c = 0; c < 8; c++) w[r][c] -= g * w[k][c];
        }
    }
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            aInv[4 * r + c] = w[r][4 + c];
            if (!isfinite(aInv[4 * r + c])) return false;
        }
    }
    return true;
}

// The world point that device point (dx, dy, dz) comes from, by the inverse
// projection aInv. Returns false when it is not a finite point.
bool pickUnproject(const double aInv[16], double dx, double dy, double dz,
                   double aOut[3]) {
    double h[4];
    pickClip(aInv, dx, dy, dz, h);
    if (h[3] == 0.0) return false;
    for (int i = 0; i < 3; i++) {
        aOut[i] = h[i] / h[3];
        if (!isfinite(aOut[i])) return false;
    }
    return true;
}

// Fills the ray record of a pick at window point (x, y) with a pick square
// of half side half. has3d is 0 when the window has no area or the camera
// admits no projection; then only overlays can be hit.
void pickRaySetup(VlxWidget *pWidget, double x, double y, double half,
                  VlxPickRay *pRay) {
    memset(pRay, 0, sizeof(*pRay));
    pRay->x = x;
    pRay->y = y;
    pRay->half = half;
    pRay->margin = PICK_MARGIN;
    pRay->width = Tk_Width(pWidget->tkwin);
    pRay->height = Tk_Height(pWidget->tkwin);
    if (pRay->width <= 0 || pRay->height <= 0) return;
    VlxTransform projection;
    if (VlxTransformProjection(pWidget, &projection) != TCL_OK) return;
    for (int i = 0; i < 16; i++) pRay->aProj[i] = projection.m[i];

    double aInv[16], aNear[3], aFar[3];
    double dx = 2.0 * x / pRay->width - 1.0;
    double dy = 2.0 * y / pRay->height - 1.0;
    if (!pickInvert(pRay->aProj, aInv) ||
        !pickUnproject(aInv, dx, dy, -1.0, aNear) ||
        !pickUnproject(aInv, dx, dy, 1.0, aFar)) {
        return;
    }
    for (int i = 0; i < 3; i++) {
        pRay->aOrigin[i] = aNear[i];
        pRay->aDir[i] = aFar[i] - aNear[i];
    }
    pRay->has3d = 1;
}

// Whether the segment (x1, y1)-(x2, y2) meets the square of half side r
// around (x, y), borders included: the segment is clipped to the square
// (Liang and Barsky) and something must be left.
bool segmentMeetsSquare(double x, double y, double r, double x1, double y1,
                        double x2, double y2) {
    double dx = x2 - x1, dy = y2 - y1;
    double aP[4] = {-dx, dx, -dy, dy};
    double aQ[4] = {x1 - (x - r), (x + r) - x1, y1 - (y - r), (y + r) - y1};
    double t0 = 0.0, t1 = 1.0;
    for (int k = 0; k < 4; k++) {
        if (aP[k] == 0.0) {
            if (aQ[k] < 0.0) return false;
            continue;
        }
        double q = aQ[k] / aP[k];
        if (aP[k] < 0.0) {
            if (q > t1) return false;
            if (q > t0) t0 = q;
        } else {
            if (q < t0) return false;
            if (q < t1) t1 = q;
        }
    }
    return t0 <= t1;
}

// The candidates of one pick in the order the search delivers them (an item
// may come more than once).
struct Candidates {
    size_t n;
    size_t nAlloc;
    VlxItem **apItem;               // null until the first
};

// Appends the item to the Candidates at clientData.
int candidateSearchCb(ClientData clientData, VlxItem *pItem) {
    Candidates *p = (Candidates *)clientData;
    if (p->n == p->nAlloc) {
        size_t nMax = VLX_BLOCK_MAX / sizeof(VlxItem *);
        if (p->n >= nMax) return TCL_OK;    // more candidates than items fit
                                            // in memory: keep the first
        p->nAlloc = std::min(2 * p->n + 64, nMax);
        p->apItem = (VlxItem **)VlxRealloc(p->apItem,
                                           p->nAlloc * sizeof(VlxItem *));
    }
    p->apItem[p->n++] = pItem;
    return TCL_OK;
}

// Gathers the candidates of a pick: the items a viewport search over the
// pick square widened by the ray's margin delivers. The caller frees
// apItem. Returns the search's status (a search of this form cannot fail).
int pickCandidates(VlxWidget *pWidget, const VlxPickRay *pRay,
                   Candidates *pOut) {
    double r = pRay->half + pRay->margin;
    char zExpr[160];
    snprintf(zExpr, sizeof(zExpr), "viewport(%.17g,%.17g,%.17g,%.17g)",
             pRay->x - r, pRay->y - r, pRay->x + r, pRay->y + r);
    Tcl_Obj *pExpr = VlxIncrRefCount(Tcl_NewStringObj(zExpr, -1));
    int rc = VlxSearch(pWidget, pExpr, 0, candidateSearchCb, pOut);
    VlxDecrRefCount(pExpr);
    return rc;
}

// Of the n overlays of apTop (n > 1), all hit at the same layer, returns
// the one nearest the head of the widget's overlay list (newest first),
// which the overlay pass draws last among equal layers: one walk of the
// list, however many overlays tie. Sorts apTop.
VlxItem *overlayOnTop(VlxWidget *pWidget, VlxItem **apTop, size_t n) {
    std::sort(apTop, apTop + n);
    for (const VlxOverlay *p = VlxSceneOverlays(pWidget); p; p = p->pNext) {
        if (std::binary_search(apTop, apTop + n, p->pItem)) return p->pItem;
    }
    VLX_ASSERT(!"a hit overlay is not in the overlay list");
    return apTop[0];
}

// The best hit so far of one pick.
struct PickBest {
    VlxItem *pItem;                 // null: none yet
    VlxPickHit hit;
};

// Sets the interpreter result to the dictionary of the hit: item and face,
// and for a 3-D item point and depth.
void pickResult(Tcl_Interp *interp, const PickBest &best, bool isOverlay) {
    Tcl_Obj *pDict = Tcl_NewListObj(0, nullptr);
    Tcl_Obj *apElem[8];
    int n = 0;
    apElem[n++] = Tcl_NewStringObj("item", -1);
    apElem[n++] = Tcl_NewIntObj(best.pItem->id);
    apElem[n++] = Tcl_NewStringObj("face", -1);
    apElem[n++] = Tcl_NewIntObj(isOverlay ? -1 : best.hit.iFace);
    if (!isOverlay) {
        Tcl_Obj *apPoint[3];
        for (int i = 0; i < 3; i++) {
            apPoint[i] = Tcl_NewDoubleObj(best.hit.aPoint[i]);
        }
        apElem[n++] = Tcl_NewStringObj("point", -1);
        apElem[n++] = Tcl_NewListObj(3, apPoint);
        apElem[n++] = Tcl_NewStringObj("depth", -1);
        apElem[n++] = Tcl_NewDoubleObj(best.hit.depth);
    }
    Tcl_ListObjReplace(nullptr, pDict, 0, 0, n, apElem);
    Tcl_SetObjResult(interp, pDict);
}

}  // namespace

extern "C" {

// The reach of a line or point of the given width or size: its half width,
// at least the pick square's half side and at most PICK_MARGIN more.
double VlxPickReach(const VlxPickRay *pRay, double width) {
    double reach = 0.5 * width;
    if (!(reach > pRay->half)) return pRay->half;
    return std::min(reach, pRay->half + pRay->margin);
}

// Whether the 3-D hit pHit is nearer than pThan: at a smaller depth, or at
// the same depth nearer the window point. Ties go to pThan.
int VlxPickCloser(const VlxPickHit *pHit, const VlxPickHit *pThan) {
    if (pHit->depth != pThan->depth) return pHit->depth < pThan->depth;
    return pHit->dist < pThan->dist;
}

// Whether the ray crosses the triangle (pA, pB, pC), borders included,
// between the near and the far plane (Moeller and Trumbore, in double
// precision). If so, sets *pT to the place on the ray and aUV to the place
// on the triangle: the crossing is pA + u (pB - pA) + v (pC - pA). A
// triangle seen edge-on is not crossed.
int VlxPickTriangle(const VlxPickRay *pRay, const VlxVertex *pA,
                    const VlxVertex *pB, const VlxVertex *pC, double *pT,
                    double aUV[2]) {
    const double *o = pRay->aOrigin, *d = pRay->aDir;
    double e1[3] = {(double)pB->x - pA->x, (double)pB->y - pA->y,
                    (double)pB->z - pA->z};
    double e2[3] = {(double)pC->x - pA->x, (double)pC->y - pA->y,
                    (double)pC->z - pA->z};
    double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                   d[0] * e2[1] - d[1] * e2[0]};
    double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (det == 0.0 || !isfinite(det)) return 0;
    // The tests compare the numerators with det, of either sign, so that
    // the one division is made only for a crossing.
    double sign = det > 0.0 ? 1.0 : -1.0;
    double absDet = det * sign;
    double s[3] = {o[0] - pA->x, o[1] - pA->y, o[2] - pA->z};
    double nu = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * sign;
    if (!(nu >= 0.0 && nu <= absDet)) return 0;
    double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                   s[0] * e1[1] - s[1] * e1[0]};
    double nv = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * sign;
    if (!(nv >= 0.0 && nu + nv <= absDet)) return 0;
    double nt = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * sign;
    if (!(nt >= 0.0 && nt <= absDet)) return 0;
    double t = nt / absDet;
    double u = nu / absDet, v = nv / absDet;
    *pT = t;
    aUV[0] = u;
    aUV[1] = v;
    return 1;
}

// Fills the point, depth and distance of pHit (but its face) for the place
// aUV on the triangle (pA, pB, pC) that VlxPickTriangle found. The point
// is computed on the triangle, so that it lies in the face's plane to
// double precision (a face at z = 0 gives z = 0 exactly).
void VlxPickOnTriangle(const VlxPickRay *pRay, const VlxVertex *pA,
                       const VlxVertex *pB, const VlxVertex *pC,
                       const double aUV[2], VlxPickHit *pHit) {
    const VlxVertex *apV[3] = {pA, pB, pC};
    for (int i = 0; i < 3; i++) {
        double a = (&pA->x)[i];
        pHit->aPoint[i] = a + aUV[0] * ((&apV[1]->x)[i] - a) +
                          aUV[1] * ((&apV[2]->x)[i] - a);
    }
    double c[4];
    pickClip(pRay->aProj, pHit->aPoint[0], pHit->aPoint[1], pHit->aPoint[2], c);
    pHit->depth = pickDepth(c);
    pHit->dist = 0.0;
}

// Whether the segment (pA, pB), as far as it lies between the near and the
// far plane, meets the square of half side reach around the window point.
// If so, fills pHit (but its face) with the point of that part whose window
// position is nearest the window point (where the ray crosses the segment,
// that crossing), its depth and its window distance.
int VlxPickSegment(const VlxPickRay *pRay, const VlxVertex *pA,
                   const VlxVertex *pB, double reach, VlxPickHit *pHit) {
    double ca[4], cb[4];
    pickClip(pRay->aProj, pA->x, pA->y, pA->z, ca);
    pickClip(pRay->aProj, pB->x, pB->y, pB->z, cb);

    // Clip to z >= -w (near) and z <= w (far); both imply w >= 0.
    double t0 = 0.0, t1 = 1.0;
    for (int side = -1; side <= 1; side += 2) {
        double da = ca[3] - side * ca[2], db = cb[3] - side * cb[2];
        if (da < 0.0 && db < 0.0) return 0;
        if (da < 0.0) t0 = std::max(t0, da / (da - db));
        if (db < 0.0) t1 = std::min(t1, da / (da - db));
    }
    if (!(t0 <= t1)) return 0;
    double c0[4], c1[4];
    for (int i = 0; i < 4; i++) {
        c0[i] = ca[i] + t0 * (cb[i] - ca[i]);
        c1[i] = ca[i] + t1 * (cb[i] - ca[i]);
    }
    if (!(c0[3] > 0.0 && c1[3] > 0.0)) return 0;
    double x0, y0, x1, y1;
    pickWindow(pRay, c0, &x0, &y0);
    pickWindow(pRay, c1, &x1, &y1);
    if (!segmentMeetsSquare(pRay->x, pRay->y, reach, x0, y0, x1, y1)) return 0;

    // The nearest place in the window, and the place of the segment that
    // appears there (1/w is linear along the window's segment).
    double dx = x1 - x0, dy = y1 - y0, dd = dx * dx + dy * dy;
    double s = 0.0;
    if (dd > 0.0) {
        s = ((pRay->x - x0) * dx + (pRay->y - y0) * dy) / dd;
        s = std::min(1.0, std::max(0.0, s));
    }
    double tau = s / c1[3] / ((1.0 - s) / c0[3] + s / c1[3]);
    double t = t0 + (t1 - t0) * tau;
    pHit->aPoint[0] = pA->x + t * ((double)pB->x - pA->x);
    pHit->aPoint[1] = pA->y + t * ((double)pB->y - pA->y);
    pHit->aPoint[2] = pA->z + t * ((double)pB->z - pA->z);
    double c[4];
    for (int i = 0; i < 4; i++) c[i] = ca[i] + t * (cb[i] - ca[i]);
    pHit->depth = pickDepth(c);
    pHit->dist = hypot(x0 + s * dx - pRay->x, y0 + s * dy - pRay->y);
    return 1;
}

// Whether the point pP lies between the near and the far plane and its
// window position within reach of the window point in both directions (a
// point is drawn as a square). If so, fills pHit (but its face).
int VlxPickPoint(const VlxPickRay *pRay, const VlxVertex *pP, double reach,
                 VlxPickHit *pHit) {
    double c[4];
    pickClip(pRay->aProj, pP->x, pP->y, pP->z, c);
    if (!(c[3] > 0.0 && c[2] >= -c[3] && c[2] <= c[3])) return 0;
    double x, y;
    pickWindow(pRay, c, &x, &y);
    if (!(fabs(x - pRay->x) <= reach && fabs(y - pRay->y) <= reach)) return 0;
    pHit->aPoint[0] = pP->x;
    pHit->aPoint[1] = pP->y;
    pHit->aPoint[2] = pP->z;
    pHit->depth = pickDepth(c);
    pHit->dist = hypot(x - pRay->x, y - pRay->y);
    return 1;
}

// Whether the window segment (x1, y1)-(x2, y2) meets the square of half
// side reach around the window point.
int VlxPickSegment2d(const VlxPickRay *pRay, double x1, double y1, double x2,
                     double y2, double reach) {
    return segmentMeetsSquare(pRay->x, pRay->y, reach, x1, y1, x2, y2);
}

}  // extern "C"

namespace {

// The best hit at window point (x, y) with the pick square of closeenough
// (read as -closeenough is): fills *pBest (item null when nothing is hit,
// also on a window without area, and for a point or a square that is not
// finite) and *pIsOverlay. Returns TCL_OK, or TCL_ERROR with the search's
// message when the candidates cannot be gathered; nothing is changed.
int pickBest(VlxWidget *pWidget, double x, double y, double closeenough,
             PickBest *pBest, bool *pIsOverlay) {
    pBest->pItem = nullptr;
    *pIsOverlay = false;
    double half = closeenough >= 1.0 ? trunc(closeenough) : 0.0;
    if (half < 0.5) half = 0.5;
    if (!isfinite(x) || !isfinite(y) || !isfinite(half)) return TCL_OK;

    VlxPickRay ray;
    pickRaySetup(pWidget, x, y, half, &ray);
    Candidates sCand = {0, 0, nullptr};
    int rc = pickCandidates(pWidget, &ray, &sCand);
    VlxScoped<VlxItem *> apItem(sCand.apItem);
    if (rc != TCL_OK) return rc;

    // The overlays hit at the highest layer so far, kept at the front of
    // the candidate array (whose entries before i have been read), and the
    // best 3-D hit.
    size_t nTop = 0;
    float topLayer = 0.0f;
    VlxItem **apTop = apItem.get();
    PickBest best3d = {nullptr, {}};
    for (size_t i = 0; i < sCand.n; i++) {
        VlxItem *pItem = apItem[i];
        if (pItem->hidden || pItem->pType->xPick == nullptr) continue;
        if (pItem == best3d.pItem || (nTop > 0 && pItem == apTop[nTop - 1])) {
            continue;                           // delivered again
        }
        VlxPickHit hit;
        memset(&hit, 0, sizeof(hit));
        if (!pItem->pType->xPick(pItem, &ray, &hit)) continue;
        if (pItem->pType->xOverlay != nullptr) {
            if (nTop == 0 || hit.layer > topLayer) {
                nTop = 0;
                topLayer = hit.layer;
            }
            if (hit.layer == topLayer) apTop[nTop++] = pItem;
        } else if (best3d.pItem == nullptr || hit.depth < best3d.hit.depth) {
            // Of equal depths the first delivered, drawn first, stays.
            best3d.pItem = pItem;
            best3d.hit = hit;
        }
    }
    if (nTop > 0) {
        pBest->pItem = nTop == 1 ? apTop[0] : overlayOnTop(pWidget, apTop, nTop);
        *pIsOverlay = true;
    } else {
        *pBest = best3d;
    }
    return TCL_OK;
}

}  // namespace

extern "C" {

// The pick subcommand's work: sets the interpreter result to the dictionary
// of the item drawn nearest the eye at window point (x, y) with the pick
// square of closeenough (read as -closeenough is), or to an empty result
// when nothing is hit (also on a window without area, and for a point or a
// square that is not finite). Returns TCL_OK; nothing is changed.
int VlxPick(VlxWidget *pWidget, double x, double y, double closeenough) {
    Tcl_Interp *interp = pWidget->interp;
    Tcl_ResetResult(interp);
    PickBest best;
    bool isOverlay;
    int rc = pickBest(pWidget, x, y, closeenough, &best, &isOverlay);
    if (rc == TCL_OK && best.pItem) pickResult(interp, best, isOverlay);
    return rc;
}

// The item that VlxPick would name at window point (x, y), or null. Leaves
// the interpreter result as it was (a failed candidate search counts as
// no hit).
VlxItem *VlxPickItem(VlxWidget *pWidget, double x, double y,
                     double closeenough) {
    Tcl_InterpState state = Tcl_SaveInterpState(pWidget->interp, TCL_OK);
    PickBest best;
    bool isOverlay;
    if (pickBest(pWidget, x, y, closeenough, &best, &isOverlay) != TCL_OK) {
        best.pItem = nullptr;
    }
    Tcl_RestoreInterpState(pWidget->interp, state);
    return best.pItem;
}

}  // extern "C"
