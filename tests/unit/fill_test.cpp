// fill_test.cpp -- the triangles of VlxFillTriangulate against the even-odd
// rule itself, line by line, for outlines whose pixels could hide an error:
// corners on a small grid (so that corners, edges and crossings coincide),
// repeated points, and random outlines that cross themselves many times.
//
// On every horizontal line sampled, the triangles must cover exactly the
// length that the even-odd rule puts inside the outline, without covering
// any part twice.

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

}  // namespace
