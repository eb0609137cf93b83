// vlxray.cpp -- the geometry of a pick ray: its set-up from a window point
// and the camera projection, and the tests the kinds' xPick make with it;
// and the geometry of a pick volume, the tests the kinds' xHit make with it.
//
// A pick looks along the ray through one window point and around the pick
// square there. VlxPickRaySetup fills the VlxPickRay once per pick (the
// inverse of the camera projection gives the ray's ends on the near and the
// far plane); the kinds then ask whether the ray crosses a triangle, or
// whether a segment, a point or a window segment meets the pick square
// within reach, and VlxPickCloser orders two 3-D hits. VlxPickRayTube
// gives the thin tube around the ray that holds whatever the ray can
// cross, for an index of faces to walk (VlxBvhNearest). All of it is
// plain arithmetic in double precision on the ray record.
//
// A pick volume (VlxPickVolume) is the frustum of a viewport search, the
// volume OpenGL's selection clips to. Its tests clip a triangle, a segment
// or a point to it as OpenGL's clipper does -- in homogeneous clip
// coordinates, against the six planes -w <= x, y, z <= w, a vertex on a
// plane counting as inside -- and report whether anything is left and the
// window depths of the vertices that are left, which OpenGL's hit records
// hold. The arithmetic is double precision where OpenGL's is single, so
// the answers agree but where a primitive touches the volume's boundary to
// within rounding (a tie of measure zero); the test library's reference
// check widens and narrows the volume (slack) to keep such cases apart.
//
// Owns: nothing beyond one call. Calls: the matrix module (the camera
// projection, the device-to-window step) and nothing above it; the kinds
// (vlxpolygon.cpp, vlxline.cpp, vlxoverlay2d.cpp) and vlxpick.cpp call it.

#include "vlxInt.h"

#include <algorithm>
#include <math.h>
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
// a result that is not finite. Step k reads and changes only the columns
// after k of the left half (the others are done with and no later step
// reads them) and the right half, where the inverse forms.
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
        if (iPivot != k) {
            for (int c = k; c < 8; c++) std::swap(w[k][c], w[iPivot][c]);
        }
        double f = 1.0 / w[k][k];
        for (int c = k + 1; c < 8; c++) w[k][c] *= f;
        for (int r = 0; r < 4; r++) {
            if (r == k) continue;
            double g = w[r][k];
            for (int c = k + 1; c < 8; c++) w[r][c] -= g * w[k][c];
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

// The window depth of clip coordinates c[4] with a w that is not zero.
inline double volumeDepth(const double c[4]) {
    return c[2] / c[3] * 0.5 + 0.5;
}

// The clip coordinates c of vertex v in the volume.
inline void volumeClip(const VlxPickVolume *pVol, const VlxVertex *v,
                       double c[4]) {
    const double *m = pVol->aClip;
    double x = v->x, y = v->y, z = v->z;
    for (int r = 0; r < 4; r++) {
        c[r] = m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + m[4 * r + 3];
    }
}

// The signed distance of clip coordinates c from plane k (0..5: x <= sw,
// x >= -sw, y <= sw, y >= -sw, z <= sw, z >= -sw); inside where >= 0.
inline double volumeDist(const VlxPickVolume *pVol, const double c[4], int k) {
    double w = c[3] * pVol->scale;
    double a = c[k >> 1];
    return (k & 1) ? w + a : w - a;
}

// The planes that clip coordinates c lie beyond, one bit each.
inline unsigned volumeCode(const VlxPickVolume *pVol, const double c[4]) {
    unsigned code = 0;
    for (int k = 0; k < 6; k++) {
        if (!(volumeDist(pVol, c, k) >= 0.0)) code |= 1u << k;
    }
    return code;
}

// Widens aDepth by the window depth of c; null aDepth: nothing to widen.
inline void volumeWiden(const double c[4], double aDepth[2]) {
    if (aDepth == nullptr) return;
    double z = volumeDepth(c);
    if (z < aDepth[0]) aDepth[0] = z;
    if (z > aDepth[1]) aDepth[1] = z;
}

// Sets the planes of the volume from its clip matrix and scale, widened
// by a millionth more: a box test against them may then compare exactly,
// as the rounding of its few products lies far below that.
void setPlanes(VlxPickVolume *pVol) {
    const double *m = pVol->aClip;
    double scale = pVol->scale * (1.0 + 1e-6);
    for (int k = 0; k < 6; k++) {
        double sign = (k & 1) ? 1.0 : -1.0;
        for (int j = 0; j < 4; j++) {
            pVol->aPlane[k][j] = scale * m[12 + j] + sign * m[4 * (k >> 1) + j];
        }
    }
}

}  // namespace

extern "C" {

// Fills the ray record of a pick at window point (x, y) with a pick square
// of half side half and the margin PICK_MARGIN, and its square's frustum
// (VlxPickRayVolume with PICK_GUARD). has3d is 0, and the frustum empty,
// when the window has no area or the camera admits no projection; then
// only overlays can be hit. Changes nothing else.
void VlxPickRaySetup(VlxWidget *pWidget, double x, double y, double half,
                     VlxPickRay *pRay) {
    memset(pRay, 0, sizeof(*pRay));
    pRay->square.scale = 1.0;
    pRay->square.isEmpty = 1;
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

    double aNear[3], aFar[3];
    double dx = 2.0 * x / pRay->width - 1.0;
    double dy = 2.0 * y / pRay->height - 1.0;
    if (!pickInvert(pRay->aProj, pRay->aInv) ||
        !pickUnproject(pRay->aInv, dx, dy, -1.0, aNear) ||
        !pickUnproject(pRay->aInv, dx, dy, 1.0, aFar)) {
        return;
    }
    for (int i = 0; i < 3; i++) {
        pRay->aOrigin[i] = aNear[i];
        pRay->aDir[i] = aFar[i] - aNear[i];
    }
    pRay->has3d = 1;
    VlxPickRayVolume(pRay, PICK_GUARD, &pRay->square);
}

// Fills *pTube with the tube around the ray of a pick (see VlxPickTube).
// The frustum of the square of half side PICK_GUARD is the image of a box
// of device coordinates, the convex hull of its eight corners, four on the
// near plane and four on the far plane. A point's distance from the ray is
// a convex function of the point and its t a linear one, so the distance
// stays below a linear function of t throughout the frustum when it does
// at the corners: the line from the greatest distance of a near corner, at
// the least t of one, to that of a far corner, at the least t of one. That
// holds for every projection and window point, perspective or
// orthographic, the ray through the middle of the window or not. Returns
// 0, with *pTube unusable, when the ray has no 3-D part or the tube is not
// finite (a projection too degenerate for it); 1 otherwise, when the
// caller may look for faces in the tube alone.
int VlxPickRayTube(const VlxPickRay *pRay, VlxPickTube *pTube) {
    if (!pRay->has3d) return 0;
    const double *o = pRay->aOrigin, *d = pRay->aDir;
    double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (!(dd > 0.0) || !isfinite(dd)) return 0;
    double ddInv = 1.0 / dd;
    double cx = 2.0 * pRay->x / pRay->width - 1.0;
    double cy = 2.0 * pRay->y / pRay->height - 1.0;
    double hx = 2.0 * PICK_GUARD / pRay->width;
    double hy = 2.0 * PICK_GUARD / pRay->height;
    // The corners' homogeneous world points: those of the square's middle
    // on either plane, plus or minus the images of its half sides.
    const double *m = pRay->aInv;
    double aMid[2][4], aEx[4], aEy[4];
    for (int i = 0; i < 4; i++) {
        double c = m[4 * i] * cx + m[4 * i + 1] * cy + m[4 * i + 3];
        aMid[0][i] = c - m[4 * i + 2];
        aMid[1][i] = c + m[4 * i + 2];
        aEx[i] = m[4 * i] * hx;
        aEy[i] = m[4 * i + 1] * hy;
    }
    // Per plane (0 near, 1 far): the least and the greatest t of its
    // corners and their greatest distance from the ray.
    double aTLo[2] = {INFINITY, INFINITY}, aTHi[2] = {-INFINITY, -INFINITY};
    double aDist2[2] = {0.0, 0.0};
    for (int k = 0; k < 8; k++) {
        int iPlane = k >> 2;
        double sx = (k & 1) ? 1.0 : -1.0, sy = (k & 2) ? 1.0 : -1.0;
        double h[4];
        for (int i = 0; i < 4; i++) {
            h[i] = aMid[iPlane][i] + sx * aEx[i] + sy * aEy[i];
        }
        // A frustum that reaches to infinity (w changes sign) is no hull
        // of its corners.
        if (!(h[3] * aMid[0][3] > 0.0)) return 0;
        double w = 1.0 / h[3];
        double s[3];
        for (int i = 0; i < 3; i++) s[i] = h[i] * w - o[i];
        double t = (s[0] * d[0] + s[1] * d[1] + s[2] * d[2]) * ddInv;
        double r2 = 0.0;
        for (int i = 0; i < 3; i++) {
            double e = s[i] - t * d[i];
            r2 += e * e;
        }
        if (!isfinite(t) || !isfinite(r2)) return 0;
        aTLo[iPlane] = std::min(aTLo[iPlane], t);
        aTHi[iPlane] = std::max(aTHi[iPlane], t);
        aDist2[iPlane] = std::max(aDist2[iPlane], r2);
    }
    double aDist[2] = {sqrt(aDist2[0]), sqrt(aDist2[1])};
    pTube->tLo = std::min(aTLo[0], aTLo[1]);
    pTube->tHi = std::max(aTHi[0], aTHi[1]);
    // The line through (aTLo[0], aDist[0]) and (aTLo[1], aDist[1]), when
    // it rises, lies above every corner: a near corner's t is at least
    // aTLo[0], a far corner's at least aTLo[1]. Otherwise the greatest
    // distance holds everywhere.
    double span = aTLo[1] - aTLo[0];
    double grow = span > 0.0 ? (aDist[1] - aDist[0]) / span : -1.0;
    if (grow >= 0.0) {
        pTube->reach = aDist[0];
        pTube->grow = grow;
    } else {
        pTube->reach = std::max(aDist[0], aDist[1]);
        pTube->grow = 0.0;
    }
    if (!isfinite(pTube->tLo) || !isfinite(pTube->tHi) ||
        !isfinite(pTube->reach) || !isfinite(pTube->grow) ||
        !(pTube->reach + pTube->grow > 0.0)) {
        return 0;
    }
    memcpy(pTube->aOrigin, o, sizeof(pTube->aOrigin));
    memcpy(pTube->aDir, d, sizeof(pTube->aDir));
    return 1;
}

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

// ---------------------------------------------------------------------------
// The pick volume.

// Fills *pVol with the volume of the clip transform pClip (the camera
// projection or the overview transform, narrowed to the pick rectangle by
// VlxTransformNarrow), its planes widened by slack (0: exactly OpenGL's).
// The tests below take a null aDepth when only whether matters.
// A null pClip gives the empty volume.
void VlxPickVolumeSetup(const VlxTransform *pClip, double slack,
                        VlxPickVolume *pVol) {
    memset(pVol, 0, sizeof(*pVol));
    pVol->scale = 1.0 + slack;
    if (pClip == nullptr) {
        pVol->isEmpty = 1;
        return;
    }
    for (int i = 0; i < 16; i++) pVol->aClip[i] = pClip->m[i];
    setPlanes(pVol);
}

// Fills *pVol with the frustum of the pick ray's square widened by grow
// pixels on every side, between the near and the far plane: whatever the
// kinds' xPick can hit with a reach of at most half + grow lies in it, so
// that an index of an item's parts can narrow its candidates. Empty when
// the ray has no 3-D part.
void VlxPickRayVolume(const VlxPickRay *pRay, double grow,
                      VlxPickVolume *pVol) {
    memset(pVol, 0, sizeof(*pVol));
    pVol->scale = 1.0;
    if (!pRay->has3d) {
        pVol->isEmpty = 1;
        return;
    }
    // Device x = 2 px / width - 1; the square's centre and half side there.
    double r = pRay->half + grow;
    double cx = 2.0 * pRay->x / pRay->width - 1.0;
    double cy = 2.0 * pRay->y / pRay->height - 1.0;
    double hx = 2.0 * r / pRay->width, hy = 2.0 * r / pRay->height;
    const double *m = pRay->aProj;
    for (int j = 0; j < 4; j++) {
        pVol->aClip[j] = (m[j] - cx * m[12 + j]) / hx;
        pVol->aClip[4 + j] = (m[4 + j] - cy * m[12 + j]) / hy;
        pVol->aClip[8 + j] = m[8 + j];
        pVol->aClip[12 + j] = m[12 + j];
    }
    setPlanes(pVol);
}

// Whether the box aBox (least x y z, greatest x y z) may reach into the
// volume: 0 only when it lies wholly beyond one of the planes, which lie a
// millionth beyond the volume's (setPlanes). A box with a coordinate that
// is no number may always reach.
int VlxPickVolumeBox(const VlxPickVolume *pVol, const float aBox[6]) {
    if (pVol->isEmpty) return 0;
    for (int k = 0; k < 6; k++) {
        const double *p = pVol->aPlane[k];
        double d = p[3] + p[0] * (p[0] > 0.0 ? aBox[3] : aBox[0]) +
                   p[1] * (p[1] > 0.0 ? aBox[4] : aBox[1]) +
                   p[2] * (p[2] > 0.0 ? aBox[5] : aBox[2]);
        if (d < 0.0) return 0;
    }
    return 1;
}

// Whether the triangle (pA, pB, pC) keeps anything inside the volume once
// clipped to it (Sutherland and Hodgman, plane by plane, as OpenGL's
// clipper); if so, widens aDepth by the depths of the clipped polygon's
// corners. A triangle without area counts like any other, as it does for
// OpenGL's selection.
int VlxPickVolumeTriangle(const VlxPickVolume *pVol, const VlxVertex *pA,
                          const VlxVertex *pB, const VlxVertex *pC,
                          double aDepth[2]) {
    if (pVol->isEmpty) return 0;
    double aPoly[2][9][4];
    volumeClip(pVol, pA, aPoly[0][0]);
    volumeClip(pVol, pB, aPoly[0][1]);
    volumeClip(pVol, pC, aPoly[0][2]);
    unsigned c0 = volumeCode(pVol, aPoly[0][0]);
    unsigned c1 = volumeCode(pVol, aPoly[0][1]);
    unsigned c2 = volumeCode(pVol, aPoly[0][2]);
    if (c0 & c1 & c2) return 0;
    int n = 3, iIn = 0;
    unsigned mask = c0 | c1 | c2;
    for (int k = 0; k < 6 && mask; k++) {
        if (!(mask & (1u << k))) continue;
        double (*aIn)[4] = aPoly[iIn], (*aOut)[4] = aPoly[1 - iIn];
        int m = 0;
        for (int i = 0; i < n; i++) {
            const double *p = aIn[(i + n - 1) % n], *q = aIn[i];
            double dp = volumeDist(pVol, p, k), dq = volumeDist(pVol, q, k);
            if ((dp >= 0.0) != (dq >= 0.0)) {
                double t = dp / (dp - dq);
                for (int j = 0; j < 4; j++) aOut[m][j] = p[j] + t * (q[j] - p[j]);
                m++;
            }
            if (dq >= 0.0) {
                memcpy(aOut[m], q, sizeof(aOut[m]));
                m++;
            }
        }
        n = m;
        iIn = 1 - iIn;
        if (n < 3) return 0;
    }
    for (int i = 0; i < n; i++) volumeWiden(aPoly[iIn][i], aDepth);
    return 1;
}

// Whether the segment (pA, pB) keeps anything inside the volume once
// clipped to it (as OpenGL clips lines: a segment wholly inside, even of
// no length, is kept; one cut by the planes must keep a piece of some
// length); if so, widens aDepth by the depths of the clipped ends.
int VlxPickVolumeSegment(const VlxPickVolume *pVol, const VlxVertex *pA,
                         const VlxVertex *pB, double aDepth[2]) {
    if (pVol->isEmpty) return 0;
    double ca[4], cb[4];
    volumeClip(pVol, pA, ca);
    volumeClip(pVol, pB, cb);
    unsigned codeA = volumeCode(pVol, ca), codeB = volumeCode(pVol, cb);
    if (codeA & codeB) return 0;
    if ((codeA | codeB) == 0) {
        volumeWiden(ca, aDepth);
        volumeWiden(cb, aDepth);
        return 1;
    }
    double t0 = 0.0, t1 = 1.0;
    for (int k = 0; k < 6; k++) {
        double da = volumeDist(pVol, ca, k), db = volumeDist(pVol, cb, k);
        if (da >= 0.0 && db >= 0.0) continue;
        if (da < 0.0 && db < 0.0) return 0;
        double t = da / (da - db);
        if (da < 0.0) {
            if (t > t0) t0 = t;
        } else if (t < t1) {
            t1 = t;
        }
    }
    if (!(t0 < t1)) return 0;
    double c[4];
    for (int j = 0; j < 4; j++) c[j] = ca[j] + t0 * (cb[j] - ca[j]);
    volumeWiden(c, aDepth);
    for (int j = 0; j < 4; j++) c[j] = ca[j] + t1 * (cb[j] - ca[j]);
    volumeWiden(c, aDepth);
    return 1;
}

// Whether the point pP lies inside the volume; if so, widens aDepth by its
// depth.
int VlxPickVolumePoint(const VlxPickVolume *pVol, const VlxVertex *pP,
                       double aDepth[2]) {
    if (pVol->isEmpty) return 0;
    double c[4];
    volumeClip(pVol, pP, c);
    if (volumeCode(pVol, c) != 0) return 0;
    volumeWiden(c, aDepth);
    return 1;
}

}  // extern "C"
