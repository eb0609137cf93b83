// vlxmatrix.cpp -- vectors, 4x4 matrices, compiled transforms' application,
// the camera projection, the overview transform and the mapping of world
// points to window pixels.
//
// A compiled transform is one row-major 4x4 matrix acting on column vectors.
// Transforms are plain values: every function that makes one fills a record
// of its caller's, and operands and products live on the stack, so nothing
// here allocates a transform.
//
// Device coordinates run from -1 to 1 across the window with y growing
// downward, the window's own row order. Only VlxTransformToMatrix, which
// prepares a matrix for OpenGL, flips the second row to OpenGL's y-up.
// VlxWorldToWindow is the one mapping of a world point to window pixels
// (the projection subcommand, bbox and the segment query use it); the pick
// ray, which maps points it has clipped, shares its last step,
// VlxDeviceToWindow.
//
// Owns: nothing beyond one call. Calls: nothing above it (it reads the
// widget record: the camera, the window's size, the pick rectangle of a hit
// test). The transform language, the camera, the item framework, the kinds,
// the drawing module and the pick ray call it.

#include "vlxInt.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

// ---------------------------------------------------------------------------
// Matrices.

// Sets *pM to the identity.
void VlxTransformIdentity(VlxTransform *pM) {
    memset(pM, 0, sizeof(*pM));
    pM->m[0] = pM->m[5] = pM->m[10] = pM->m[15] = 1.0f;
}

// Returns 1 when all sixteen elements of *pM are finite numbers, else 0.
int VlxTransformIsFinite(const VlxTransform *pM) {
    for (int i = 0; i < 16; i++) {
        if (!isfinite(pM->m[i])) return 0;
    }
    return 1;
}

// Writes the product pM2 * pM1 into pOut: applying pOut equals applying pM1
// first and then pM2. pOut must be neither operand, because it is written
// while the operands are still being read.
void VlxTransformCombine(const VlxTransform *pM1, const VlxTransform *pM2,
                         VlxTransform *pOut) {
    VLX_ASSERT(pM1!=pOut && pM2!=pOut);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++) {
                sum += pM2->m[4 * i + k] * pM1->m[4 * k + j];
            }
            pOut->m[4 * i + j] = sum;
        }
    }
}

namespace {

const double PI = 3.14159265358979323846;

// While the widget draws for a hit test, narrows the device-space transform
// *pM to the widget's pick rectangle (VlxTransformNarrow). Otherwise leaves
// *pM unchanged.
void transformSelect(const VlxWidget *pWidget, VlxTransform *pM) {
    if (pWidget->selectMode) VlxTransformNarrow(pWidget->aSelectRect, pM);
}

// The pure part of the camera projection for a window of width x height
// pixels (both positive). Returns 0 with the projection in *pOut, or 1 when
// the camera admits none: its location equals its center, its up vector is
// parallel to its line of sight, a -near without -far lies at or beyond
// the far plane's default, or the numbers overflow.
//
// The clip planes lie at -near and -far from the eye, by default at a
// thirtieth and thirty times the distance d from the eye to the center. A
// perspective opens -visibleangle vertically; an orthographic projection
// shows the extent that the perspective shows at the distance d, so that
// switching keeps what lies at the center the same size.
int projectionMatrix(const VlxWidget *pWidget, int width, int height,
                     VlxTransform *pOut) {
    const VlxVertex *pE = pWidget->cameralocation;
    const VlxVertex *pT = pWidget->cameracenter;
    const VlxVertex *pU = pWidget->cameraup;
    VLX_ASSERT(pE && pT && pU && width > 0 && height > 0);

    float aspect = (float)((double)width / (double)height);
    float fx = pT->x - pE->x, fy = pT->y - pE->y, fz = pT->z - pE->z;
    float d = VlxMagnitude(fx, fy, fz);
    float zNear = pWidget->zNear > 0.0 ? (float)pWidget->zNear : d / 30.0f;
    float zFar = pWidget->zFar > 0.0 ? (float)pWidget->zFar : 30.0f * d;
    if (!(zFar > zNear)) return 1;
    bool isOrtho = pWidget->projection == PROJECTION_ORTHOGRAPHIC;
    float top = (float)(tan(PI * pWidget->visibleangle / 360.0) *
                        (isOrtho ? d : zNear));
    float bottom = -top;
    float right = aspect * top;
    float left = aspect * bottom;

    VlxTransform p;
    memset(&p, 0, sizeof(p));
    if (isOrtho) {
        p.m[0] = (float)(2.0 / ((double)right - (double)left));
        p.m[3] = -(right + left) / (right - left);
        p.m[5] = (float)(-2.0 / ((double)top - (double)bottom));
        p.m[7] = (top + bottom) / (top - bottom);
        p.m[10] = (float)(-2.0 / ((double)zFar - zNear));
        p.m[11] = (float)(-((double)zFar + zNear) / ((double)zFar - zNear));
        p.m[15] = 1.0f;
    } else {
        p.m[0] = (float)(2.0 * zNear / ((double)right - (double)left));
        p.m[2] = (right + left) / (right - left);
        p.m[5] = (float)(-2.0 * zNear / ((double)top - (double)bottom));
        p.m[6] = (top + bottom) / (top - bottom);
        p.m[10] = (float)(-((double)zFar + zNear) / ((double)zFar - zNear));
        p.m[11] = (float)(-2.0 * zFar * zNear / ((double)zFar - zNear));
        p.m[14] = -1.0f;
    }

    VlxNormalize(&fx, &fy, &fz, nullptr);
    float s[3], u[3];
    VlxCross(fx, fy, fz, pU->x, pU->y, pU->z, &s[0], &s[1], &s[2]);
    float sLength;
    VlxNormalize(&s[0], &s[1], &s[2], &sLength);
    if (!(d > 0.0f) || !(sLength > 0.0f)) return 1;
    VlxCross(s[0], s[1], s[2], fx, fy, fz, &u[0], &u[1], &u[2]);

    VlxTransform v, l, vl;
    memset(&v, 0, sizeof(v));
    for (int j = 0; j < 3; j++) {
        v.m[j] = s[j];
        v.m[4 + j] = u[j];
    }
    v.m[8] = -fx;
    v.m[9] = -fy;
    v.m[10] = -fz;
    v.m[15] = 1.0f;
    VlxTransformIdentity(&l);
    l.m[3] = -pE->x;
    l.m[7] = -pE->y;
    l.m[11] = -pE->z;

    VlxTransformCombine(&l, &v, &vl);
    VlxTransformCombine(&vl, &p, pOut);
    transformSelect(pWidget, pOut);
    return VlxTransformIsFinite(pOut) ? 0 : 1;
}

}  // namespace

// Narrows the device-space transform *pM to the pick rectangle aRect (x1,
// y1, x2, y2 in device coordinates), so that the rectangle fills the whole
// device square: *pM := S * T * *pM, in single precision. The hit tests'
// pick volume is the image of this; the rectangle must have an area.
void VlxTransformNarrow(const float aRect[4], VlxTransform *pM) {
    float x1 = aRect[0], y1 = aRect[1];
    float x2 = aRect[2], y2 = aRect[3];
    float halfW = (x2 - x1) * 0.5f, halfH = (y2 - y1) * 0.5f;

    VlxTransform t, s, tmp;
    VlxTransformIdentity(&t);
    t.m[3] = -(x1 + x2) * 0.5f;
    t.m[7] = -(y1 + y2) * 0.5f;
    VlxTransformIdentity(&s);
    s.m[0] = (float)(1.0 / (double)halfW);
    s.m[5] = (float)(1.0 / (double)halfH);

    VlxTransformCombine(pM, &t, &tmp);
    VlxTransformCombine(&tmp, &s, pM);
}

// ---------------------------------------------------------------------------
// Vectors.

// Writes the cross product (x1, y1, z1) x (x2, y2, z2) to *pX, *pY, *pZ.
void VlxCross(float x1, float y1, float z1, float x2, float y2, float z2,
              float *pX, float *pY, float *pZ) {
    float x = y1 * z2 - z1 * y2;
    float y = z1 * x2 - x1 * z2;
    float z = x1 * y2 - y1 * x2;
    *pX = x;
    *pY = y;
    *pZ = z;
}

// Returns the dot product of the two vectors.
float VlxDot(float x1, float y1, float z1, float x2, float y2, float z2) {
    return x1 * x2 + y1 * y2 + z1 * z2;
}

// Returns the length of the vector.
float VlxMagnitude(float x, float y, float z) {
    return sqrtf(x * x + y * y + z * z);
}

// Scales the vector at *pX, *pY, *pZ to unit length in place, and stores its
// previous length in *pLength when pLength is not null. A vector of length 0
// has no direction: it stays the zero vector (no NaN) and the length stored
// is 0, so callers test the length for the degenerate case.
void VlxNormalize(float *pX, float *pY, float *pZ, float *pLength) {
    float length = sqrtf(*pX * *pX + *pY * *pY + *pZ * *pZ);
    if (pLength) *pLength = length;
    if (length == 0.0f) return;
    float rec = 1.0f / length;
    *pX *= rec;
    *pY *= rec;
    *pZ *= rec;
}

// ---------------------------------------------------------------------------
// Transforms.

// Replaces *pVertex by its image under pTransform, divided by w. A w of 0
// gives non-finite coordinates; transforms compiled from scripts are affine
// and always have w = 1.
void VlxTransformApply(const VlxTransform *pTransform, VlxVertex *pVertex) {
    VLX_ASSERT(pTransform && pVertex);
    const float *m = pTransform->m;
    float x = pVertex->x, y = pVertex->y, z = pVertex->z;
    float xp = m[0] * x + m[1] * y + m[2] * z + m[3];
    float yp = m[4] * x + m[5] * y + m[6] * z + m[7];
    float zp = m[8] * x + m[9] * y + m[10] * z + m[11];
    float w = m[12] * x + m[13] * y + m[14] * z + m[15];
    pVertex->x = xp / w;
    pVertex->y = yp / w;
    pVertex->z = zp / w;
}

// Whether the transform is affine: its last row is 0 0 0 1.
static bool transformIsAffine(const float *m) {
    return m[12] == 0.0f && m[13] == 0.0f && m[14] == 0.0f && m[15] == 1.0f;
}

// Replaces *p by its image under the affine transform m. For a finite
// vertex w is exactly 1 and dividing by it changes no bit, so this equals
// VlxTransformApply without the division.
static void transformApplyAffine(const float *m, VlxVertex *p) {
    float x = p->x, y = p->y, z = p->z;
    p->x = m[0] * x + m[1] * y + m[2] * z + m[3];
    p->y = m[4] * x + m[5] * y + m[6] * z + m[7];
    p->z = m[8] * x + m[9] * y + m[10] * z + m[11];
}

// Replaces each of the n vertices of aVertex by its image, exactly as
// VlxTransformApply would (an affine transform leaves out the division).
void VlxTransformApplyArray(const VlxTransform *pTransform, VlxVertex *aVertex,
                            int n) {
    VLX_ASSERT(pTransform && (aVertex || n == 0));
    const float *m = pTransform->m;
    if (transformIsAffine(m)) {
        for (int i = 0; i < n; i++) transformApplyAffine(m, &aVertex[i]);
        return;
    }
    for (int i = 0; i < n; i++) VlxTransformApply(pTransform, &aVertex[i]);
}

// The largest magnitude of a finite coordinate of the n vertices of aVertex
// (0 when there is none). Read as the bits of the magnitudes, which order
// as the magnitudes do and are those of a finite one below the exponent's
// all-ones, so that the loop is one of integer maxima.
static float largestFiniteCoordinate(const VlxVertex *aVertex, int n) {
    static_assert(sizeof(VlxVertex) == 3 * sizeof(float),
                  "a vertex is three floats in a row");
    const unsigned char *pByte = (const unsigned char *)aVertex;
    size_t nWord = 3 * (size_t)n;
    uint32_t largest = 0;
    for (size_t i = 0; i < nWord; i++) {
        uint32_t bits;
        memcpy(&bits, pByte + 4 * i, 4);
        bits &= 0x7fffffffu;
        uint32_t finite = bits < 0x7f800000u ? bits : 0u;
        largest = finite > largest ? finite : largest;
    }
    float value;
    memcpy(&value, &largest, 4);
    return value;
}

// Whether a bound alone shows that applying the affine transform m nTimes
// to coordinates of magnitude at most c never leaves single precision:
// each step takes a magnitude b to at most s b + t (s the largest sum of
// a row's magnitudes, t the largest translation), and the rounding of the
// three products and three sums in single precision to at most a
// millionth more. A bound of 1e38 or more (or one that is no number, from
// a matrix entry that is none) proves nothing.
static bool affineStaysFinite(const float *m, double c, int nTimes) {
    double s = 0.0, t = 0.0;
    for (int r = 0; r < 3; r++) {
        double row = fabs((double)m[4 * r]) + fabs((double)m[4 * r + 1])
                     + fabs((double)m[4 * r + 2]);
        if (!(row <= s)) s = row;
        double move = fabs((double)m[4 * r + 3]);
        if (!(move <= t)) t = move;
    }
    double b = c;
    for (int k = 0; k < nTimes; k++) {
        b = (s * b + t) * (1.0 + 1e-6);
        if (!(b < 1e38)) return false;
    }
    return true;
}

// Returns 1 when applying pTransform nTimes to the n vertices of aVertex
// with VlxTransformApplyArray would leave every vertex that is finite now
// finite, and 0 when some coordinate would overflow (a finite matrix can
// still carry a large coordinate beyond single precision). Changes nothing.
// An affine transform whose bound over the largest coordinate stays well
// inside single precision (all but transforms near its limit) is answered
// from that bound, in one pass that reads the coordinates; otherwise each
// vertex is moved as the transform would move it.
int VlxTransformKeepsFinite(const VlxTransform *pTransform,
                            const VlxVertex *aVertex, int n, int nTimes) {
    VLX_ASSERT(pTransform && (aVertex || n == 0) && nTimes >= 0);
    const float *m = pTransform->m;
    bool isAffine = transformIsAffine(m);
    if (isAffine &&
        affineStaysFinite(m, largestFiniteCoordinate(aVertex, n), nTimes)) {
        return 1;
    }
    for (int i = 0; i < n; i++) {
        VlxVertex v = aVertex[i];
        if (!isfinite(v.x) || !isfinite(v.y) || !isfinite(v.z)) continue;
        for (int k = 0; k < nTimes; k++) {
            if (isAffine) {
                transformApplyAffine(m, &v);
            } else {
                VlxTransformApply(pTransform, &v);
            }
            if (!isfinite(v.x) || !isfinite(v.y) || !isfinite(v.z)) return 0;
        }
    }
    return 1;
}

// Fills aMatrix with the transform in OpenGL's column-major order, the
// second row negated to turn the y-down device convention into OpenGL's
// y-up: the GL matrix is diag(1, -1, 1, 1) * M.
void VlxTransformToMatrix(const VlxTransform *pTransform, double aMatrix[16]) {
    VLX_ASSERT(pTransform && aMatrix);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            double value = pTransform->m[4 * i + j];
            aMatrix[4 * j + i] = i == 1 ? -value : value;
        }
    }
}

// Fills *pM with the transform from window pixels (x right, y down from the
// top-left corner) to device coordinates for the widget's recorded size,
// narrowed to the pick rectangle during a hit test. A recorded size of 0 is
// taken as 1 pixel, so the matrix stays finite.
void VlxTransformOverview(VlxWidget *pWidget, VlxTransform *pM) {
    VLX_ASSERT(pWidget && pM);
    memset(pM, 0, sizeof(*pM));
    float w = (float)(pWidget->width > 0 ? pWidget->width : 1);
    float h = (float)(pWidget->height > 0 ? pWidget->height : 1);
    pM->m[0] = 2.0f / w;
    pM->m[3] = -(w + 0.0f) / w;
    pM->m[5] = 2.0f / h;
    pM->m[7] = -(h + 0.0f) / h;
    pM->m[10] = -1.0f;
    pM->m[11] = -0.0f;
    pM->m[15] = 1.0f;
    transformSelect(pWidget, pM);
}

// Fills *pOut with the transform from world coordinates to device
// coordinates for the widget's camera and current window size (while an
// off-screen picture is drawn, the picture's size), narrowed to the pick
// rectangle during a hit test. Returns TCL_OK; returns TCL_ERROR, with no
// message and *pOut unchanged, when the window has no area or the camera
// admits no projection (location equal to center, up parallel to the line
// of sight, numbers that overflow).
int VlxTransformProjection(VlxWidget *pWidget, VlxTransform *pOut) {
    VLX_ASSERT(pWidget && pWidget->tkwin && pOut);
    const VlxDrawTarget *pTarget = pWidget->pTarget;
    int width = pTarget ? pTarget->width : Tk_Width(pWidget->tkwin);
    int height = pTarget ? pTarget->height : Tk_Height(pWidget->tkwin);
    if (width <= 0 || height <= 0) return TCL_ERROR;
    VlxTransform m;
    if (projectionMatrix(pWidget, width, height, &m)) return TCL_ERROR;
    *pOut = m;
    return TCL_OK;
}

// ---------------------------------------------------------------------------
// World points to window pixels.

namespace {

// The body of both VlxWorldToWindow: T is the precision of the point, in
// which its device coordinates are computed. The matrix's floats meet a
// double point as doubles.
template <typename T>
void worldToWindow(const VlxTransform *pProjection, int width, int height,
                   T x, T y, T z, double *pX, double *pY) {
    VLX_ASSERT(pProjection && pX && pY);
    const float *m = pProjection->m;
    T w = m[12] * x + m[13] * y + m[14] * z + m[15];
    T dx = (m[0] * x + m[1] * y + m[2] * z + m[3]) / w;
    T dy = (m[4] * x + m[5] * y + m[6] * z + m[7]) / w;
    VlxDeviceToWindow(dx, dy, width, height, pX, pY);
}

}  // namespace

void VlxWorldToWindow(const VlxTransform *pProjection, int width, int height,
                      float x, float y, float z, double *pX, double *pY) {
    worldToWindow<float>(pProjection, width, height, x, y, z, pX, pY);
}

void VlxWorldToWindow(const VlxTransform *pProjection, int width, int height,
                      double x, double y, double z, double *pX, double *pY) {
    worldToWindow<double>(pProjection, width, height, x, y, z, pX, pY);
}
