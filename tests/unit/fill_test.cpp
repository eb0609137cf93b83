// fill_test.cpp -- the triangles of VlxFillTriangulate against the even-odd
// rule itself, line by line, for outlines whose pixels could hide an error:
// corners on a small grid (so that corners, edges and crossings coincide),
// repeated points, and random outlines that cross themselves many times.
//
// On every horizontal line sampled, the triangles must cover exactly the
// length that the even-odd rule puts inside the outline, without covering
// any part twice.
//
// The faces of polygon items (VlxFillFace) are checked the same way: the
// outlines are laid into planes of the world, and the triangles a face is
// filled with (its fan, or the points of its cut) are laid back into the
// outline's plane and must cover what the even-odd rule puts inside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <math.h>
#include <vector>

#include "vlxInt.h"
#include "vlxunit.h"

namespace {

// A fixed sequence of numbers in [0, 1), the same on every machine.
struct Random {
    unsigned long long state;
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (double)(state >> 11) * (1.0 / 9007199254740992.0);
    }
};

// Where the edge (x0, y0)-(x1, y1) meets the line y, counting the edge's
// upper end and not its lower one, so that a corner on the line counts once.
bool crossAt(double x0, double y0, double x1, double y1, double y, double *pX) {
    if (!((y0 <= y && y < y1) || (y1 <= y && y < y0))) return false;
    *pX = x0 + (y - y0) * (x1 - x0) / (y1 - y0);
    return true;
}

// The length of the line y inside the outline by the even-odd rule.
double insideLength(const std::vector<VlxVertex> &aPoint, double y) {
    std::vector<double> aX;
    int n = (int)aPoint.size();
    for (int i = 0; i < n; i++) {
        const VlxVertex &a = aPoint[i], &b = aPoint[(i + 1) % n];
        double x;
        if (crossAt(a.x, a.y, b.x, b.y, y, &x)) aX.push_back(x);
    }
    std::sort(aX.begin(), aX.end());
    double length = 0.0;
    for (size_t i = 0; i + 1 < aX.size(); i += 2) length += aX[i + 1] - aX[i];
    return length;
}

// The length of the line y that the triangles cover, and the length they
// cover more than once.
void coveredLength(const float *aTri, int nFloat, double y, double *pCover,
                   double *pTwice) {
    std::vector<std::pair<double, double>> aSpan;
    double sum = 0.0;
    for (int t = 0; t + 6 <= nFloat; t += 6) {
        double aX[3];
        int nX = 0;
        for (int e = 0; e < 3; e++) {
            const float *a = &aTri[t + 2 * e], *b = &aTri[t + (2 * e + 2) % 6];
            double x;
            if (crossAt(a[0], a[1], b[0], b[1], y, &x)) aX[nX++] = x;
        }
        if (nX != 2) continue;
        double l = std::min(aX[0], aX[1]), r = std::max(aX[0], aX[1]);
        sum += r - l;
        aSpan.push_back({l, r});
    }
    std::sort(aSpan.begin(), aSpan.end());
    double cover = 0.0, l = 0.0, r = 0.0;
    bool open = false;
    for (const auto &s : aSpan) {
        if (!open || s.first > r) {
            if (open) cover += r - l;
            l = s.first;
            r = s.second;
            open = true;
        } else {
            r = std::max(r, s.second);
        }
    }
    if (open) cover += r - l;
    *pCover = cover;
    *pTwice = sum - cover;
}

// Checks the triangles of the outline on 200 lines across the height h;
// returns the largest error found (a length, in the outline's units).
double fillError(const std::vector<VlxVertex> &aPoint, double h) {
    float *aTri = nullptr;
    int nFloat = 0;
    VlxFillTriangulate(aPoint.data(), (int)aPoint.size(), &aTri, &nFloat);
    EXPECT_EQ(nFloat % 6, 0);
    double worst = 0.0;
    for (int s = 0; s < 200; s++) {
        double y = h * (s + 0.37) / 200;
        double cover, twice;
        coveredLength(aTri, nFloat, y, &cover, &twice);
        worst = std::max(worst, fabs(cover - insideLength(aPoint, y)));
        worst = std::max(worst, twice);
    }
    VlxFree(aTri);
    return worst;
}

TEST(Fill, GridOutlinesWithCoincidingCornersAndEdges) {
    int nBlock = VlxResCount(RES_MEMORY);
    Random r = {1};
    for (int c = 0; c < 1000; c++) {
        int n = 3 + (int)(r.next() * 10);
        std::vector<VlxVertex> aPoint(n);
        for (VlxVertex &v : aPoint) {
            v = {(float)(int)(r.next() * 8), (float)(int)(r.next() * 8), 0.0f};
        }
        if (c % 2 && n > 4) {
            aPoint[2] = aPoint[1];          // a point repeated
            aPoint[4] = aPoint[0];          // back on the first
        }
        // Crossings between grid points are rounded to single precision.
        ASSERT_LT(fillError(aPoint, 8.0), 1e-5) << "grid outline " << c;
    }
    EXPECT_EQ(VlxResCount(RES_MEMORY), nBlock);
}

TEST(Fill, RandomOutlinesCrossingThemselves) {
    Random r = {2};
    for (int c = 0; c < 300; c++) {
        int n = 3 + (int)(r.next() * 40);
        std::vector<VlxVertex> aPoint(n);
        for (VlxVertex &v : aPoint) {
            v = {(float)(r.next() * 100), (float)(r.next() * 100), 0.0f};
        }
        // Triangle corners are single precision: lines close to a corner of
        // a nearly horizontal edge may be off by some thousandths.
        ASSERT_LT(fillError(aPoint, 100.0), 1e-2) << "random outline " << c;
    }
}

TEST(Fill, OutlinesWithoutAreaOrFiniteCoordinatesGiveNothing) {
    const float inf = INFINITY;
    const std::vector<std::vector<VlxVertex>> aCase = {
        {{0, 0, 0}, {5, 0, 0}, {9, 0, 0}},                  // one line
        {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}},       // one point
        {{0, 0, 0}, {4, 4, 0}, {8, 8, 0}, {4, 4, 0}},       // a spike
        {{0, 0, 0}, {inf, 0, 0}, {0, 5, 0}},
        {{0, 0, 0}, {5, 0, 0}, {0, NAN, 0}},
    };
    for (const auto &aPoint : aCase) {
        float *aTri = nullptr;
        int nFloat = 0;
        VlxFillTriangulate(aPoint.data(), (int)aPoint.size(), &aTri, &nFloat);
        EXPECT_EQ(nFloat, 0);
        VlxFree(aTri);
    }
}

// An orthonormal frame of a plane in the world: the outline point (u, v)
// lies at o + u e1 + v e2.
struct Frame {
    double o[3], e1[3], e2[3];

    VlxVertex place(double u, double v) const {
        return {(float)(o[0] + u * e1[0] + v * e2[0]),
                (float)(o[1] + u * e1[1] + v * e2[1]),
                (float)(o[2] + u * e1[2] + v * e2[2])};
    }
    // The outline point of world point p, along the plane's normal.
    VlxVertex back(const VlxVertex &p) const {
        double d[3] = {p.x - o[0], p.y - o[1], p.z - o[2]};
        return {(float)(d[0] * e1[0] + d[1] * e1[1] + d[2] * e1[2]),
                (float)(d[0] * e2[0] + d[1] * e2[1] + d[2] * e2[2]), 0.0f};
    }
};

// A frame turned at random, about the origin moved at random.
Frame randomFrame(Random &r) {
    Frame f;
    double a[3], b[3];
    for (int c = 0; c < 3; c++) {
        f.o[c] = 20 * r.next() - 10;
        a[c] = r.next() - 0.5;
        b[c] = r.next() - 0.5;
    }
    double la = sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (double &x : a) x /= la;
    double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    for (int c = 0; c < 3; c++) b[c] -= d * a[c];
    double lb = sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    for (int c = 0; c < 3; c++) {
        f.e1[c] = a[c];
        f.e2[c] = b[c] / lb;
    }
    return f;
}

// The place of face point q among the corners aV.
VlxVertex facePlace(const std::vector<VlxVertex> &aV, const VlxFacePoint &q) {
    const VlxVertex &a = aV[q.a], &b = aV[q.b];
    return {a.x + q.t * (b.x - a.x), a.y + q.t * (b.y - a.y),
            a.z + q.t * (b.z - a.z)};
}

// The triangles VlxFillFace fills the face of the corners aV with, laid
// back into the outline's plane as x y pairs; *pAnswer is its answer. Every
// cut triangle with area must turn as the outline does, when the outline's
// parts do not cancel each other's turn.
std::vector<float> faceTriangles(const std::vector<VlxVertex> &aV,
                                 const Frame &frame, int *pAnswer) {
    int n = (int)aV.size();
    std::vector<int> aIdx(n);
    for (int i = 0; i < n; i++) aIdx[i] = i;
    VlxFacePoints out = {nullptr, 0, 0};
    *pAnswer = VlxFillFace(aV.data(), aIdx.data(), n, 0, 1 << 24, &out);
    std::vector<VlxFacePoint> aQ;
    if (*pAnswer == VLX_FACE_FAN) {
        for (int i = 1; i + 1 < n; i++) {
            for (int k : {0, i, i + 1}) aQ.push_back({k, k, 0.0f});
        }
    } else {
        aQ.assign(out.a, out.a + out.n);
    }
    VlxFree(out.a);
    double area = 0.0;              // twice the outline's signed area
    std::vector<VlxVertex> aBack(n);
    for (int i = 0; i < n; i++) aBack[i] = frame.back(aV[i]);
    for (int i = 0; i < n; i++) {
        const VlxVertex &a = aBack[i], &b = aBack[(i + 1) % n];
        area += (double)a.x * b.y - (double)a.y * b.x;
    }
    std::vector<float> aTri;
    for (size_t k = 0; k + 3 <= aQ.size(); k += 3) {
        VlxVertex aP[3];
        for (int c = 0; c < 3; c++) {
            aP[c] = frame.back(facePlace(aV, aQ[k + c]));
            aTri.push_back(aP[c].x);
            aTri.push_back(aP[c].y);
        }
        double cross = ((double)aP[1].x - aP[0].x) * (aP[2].y - aP[0].y) -
                       ((double)aP[1].y - aP[0].y) * (aP[2].x - aP[0].x);
        // Slivers at crossings, of rounding's width, may turn either way.
        if (*pAnswer == VLX_FACE_CUT && fabs(cross) > 1e-4 &&
            fabs(area) > 1e-3) {
            EXPECT_GT(cross * area, 0.0) << "a cut triangle turns backwards";
        }
    }
    return aTri;
}

// The largest error of the face's triangles against the even-odd rule on
// 200 lines across the outline aPoint's height h, the outline laid into the
// plane of frame.
double faceError(const std::vector<VlxVertex> &aPoint, const Frame &frame,
                 double h, int *pAnswer) {
    std::vector<VlxVertex> aV;
    for (const VlxVertex &p : aPoint) aV.push_back(frame.place(p.x, p.y));
    std::vector<VlxVertex> aBack;
    for (const VlxVertex &v : aV) aBack.push_back(frame.back(v));
    std::vector<float> aTri = faceTriangles(aV, frame, pAnswer);
    double worst = 0.0;
    for (int s = 0; s < 200; s++) {
        double y = h * (s + 0.37) / 200;
        double cover, twice;
        coveredLength(aTri.data(), (int)aTri.size(), y, &cover, &twice);
        worst = std::max(worst, fabs(cover - insideLength(aBack, y)));
        worst = std::max(worst, twice);
    }
    return worst;
}

TEST(Fill, FacesInAnyPlaneFillTheirOutlines) {
    int nBlock = VlxResCount(RES_MEMORY);
    Random r = {3};
    int aAnswers[3] = {0, 0, 0};
    for (int c = 0; c < 1500; c++) {
        bool isGrid = c % 3 != 2;
        int n = 3 + (int)(r.next() * (isGrid ? 8 : 30));
        std::vector<VlxVertex> aPoint(n);
        for (VlxVertex &v : aPoint) {
            v = isGrid ? VlxVertex{(float)(int)(r.next() * 6),
                                   (float)(int)(r.next() * 6), 0.0f}
                       : VlxVertex{(float)(r.next() * 10),
                                   (float)(r.next() * 10), 0.0f};
        }
        // Some in the plane z = 0 itself, which the face keeps exactly.
        Frame frame = c % 4 == 0 ? Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}
                                 : randomFrame(r);
        int answer;
        double h = isGrid ? 6.0 : 10.0;
        ASSERT_LT(faceError(aPoint, frame, h, &answer), 1e-3 * h)
            << "face " << c;
        aAnswers[answer]++;
    }
    // Both ways of filling were taken many times; nothing passed the limit.
    EXPECT_GT(aAnswers[VLX_FACE_FAN], 200);
    EXPECT_GT(aAnswers[VLX_FACE_CUT], 200);
    EXPECT_EQ(aAnswers[VLX_FACE_FULL], 0);
    EXPECT_EQ(VlxResCount(RES_MEMORY), nBlock);
}

TEST(Fill, FacesFilledByTheirFanOrCut) {
    // Outlines in the plane z = 0 and whether the fan fills them.
    const struct {
        std::vector<VlxVertex> aPoint;
        int answer;
    } aCase[] = {
        {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, VLX_FACE_FAN},
        {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, VLX_FACE_FAN},
        {{{0, 0, 0}, {0, 4, 0}, {4, 4, 0}, {4, 0, 0}}, VLX_FACE_FAN},
        // Corners in line, repeated, and a face without area.
        {{{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {4, 4, 0}, {4, 4, 0}}, VLX_FACE_FAN},
        {{{0, 0, 0}, {2, 2, 0}, {4, 4, 0}, {6, 6, 0}}, VLX_FACE_FAN},
        {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, VLX_FACE_FAN},
        // An arrow head (one corner turns back), an L, a bow tie, a spike,
        // a pentagram (every corner turns the same way, twice round).
        {{{0, 0, 0}, {4, 2, 0}, {0, 4, 0}, {1, 2, 0}}, VLX_FACE_CUT},
        {{{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {1, 1, 0}, {1, 4, 0}, {0, 4, 0}},
         VLX_FACE_CUT},
        {{{0, 0, 0}, {4, 4, 0}, {4, 0, 0}, {0, 4, 0}}, VLX_FACE_CUT},
        {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {2, 0, 0}, {0, 4, 0}}, VLX_FACE_CUT},
        {{{0, 4, 0}, {2, -2, 0}, {-3, 2, 0}, {3, 2, 0}, {-2, -2, 0}},
         VLX_FACE_CUT},
        // A triangle gone round twice: cut, into nothing.
        {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 0}, {4, 0, 0}, {0, 4, 0}},
         VLX_FACE_CUT},
    };
    int nBlock = VlxResCount(RES_MEMORY);
    int iCase = 0;
    for (const auto &k : aCase) {
        int answer;
        Frame plane = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        EXPECT_LT(faceError(k.aPoint, plane, 8.0, &answer), 1e-5) << iCase;
        EXPECT_EQ(answer, k.answer) << "case " << iCase;
        iCase++;
    }
    EXPECT_EQ(VlxResCount(RES_MEMORY), nBlock);

    // A triangle is decided without memory; a cut that would pass the limit
    // says so and keeps the points appended before it.
    const VlxVertex aL[] = {{0, 0, 0}, {4, 0, 0}, {4, 1, 0},
                            {1, 1, 0}, {1, 4, 0}, {0, 4, 0}};
    const int aIdx[] = {0, 1, 2, 3, 4, 5};
    VlxFacePoints out = {nullptr, 0, 0};
    EXPECT_EQ(VlxFillFace(aL, aIdx, 3, 0, 0, &out), VLX_FACE_FAN);
    EXPECT_EQ(VlxResCount(RES_MEMORY), nBlock);
    ASSERT_EQ(VlxFillFace(aL, aIdx, 6, 10, 1000, &out), VLX_FACE_CUT);
    int n = out.n;
    EXPECT_GE(n, 12);
    for (int i = 0; i < n; i++) {
        EXPECT_TRUE(out.a[i].a >= 10 && out.a[i].a < 16 && out.a[i].b >= 10 &&
                    out.a[i].b < 16 && out.a[i].t >= 0.0f && out.a[i].t <= 1.0f);
    }
    EXPECT_EQ(VlxFillFace(aL, aIdx, 6, 0, n + 3, &out), VLX_FACE_FULL);
    EXPECT_EQ(out.n, n);
    VlxFree(out.a);
    EXPECT_EQ(VlxResCount(RES_MEMORY), nBlock);
}

TEST(Fill, FacesOutOfPlaneAreCutAlongTheirNormal) {
    // An L whose corners leave the plane z = 0 by a little: seen along its
    // normal (nearly the z axis) it is the L, and the points between
    // corners lie on its edges in the world.
    std::vector<VlxVertex> aV = {{0, 0, 0.1f}, {4, 0, -0.1f}, {4, 1, 0.2f},
                                 {1, 1, 0},    {1, 4, -0.2f}, {0, 4, 0.1f}};
    Frame plane = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    int answer;
    EXPECT_LT(faceError(aV, plane, 4.0, &answer), 0.05);
    EXPECT_EQ(answer, VLX_FACE_CUT);
}

}  // namespace
