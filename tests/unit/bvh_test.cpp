// bvh_test.cpp -- the bounding volume hierarchy of the hit tests against a
// walk over every box: a query must visit every primitive whose own box
// may reach into the pick volume (it may visit more), once, also after the
// primitives moved and the hierarchy was refitted; and its block and
// scratch go through the counted allocator and come back.

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <algorithm>
#include <set>
#include <vector>

#include "vlxInt.h"

namespace {

// A fixed sequence of numbers in [0, 1), the same on every machine.
struct Random {
    unsigned long long state;
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (double)(state >> 11) * (1.0 / 9007199254740992.0);
    }
    float in(double lo, double hi) { return (float)(lo + (hi - lo) * next()); }
};

// n random boxes, small and large, some of them flat, in a cube of side 4.
std::vector<float> randomBoxes(Random &r, int n) {
    std::vector<float> a(6 * (size_t)n);
    for (int i = 0; i < n; i++) {
        double size = r.next() < 0.05 ? 1.0 : 0.02;
        for (int k = 0; k < 3; k++) {
            float c = r.in(-2, 2), h = r.next() < 0.1 ? 0.0f : r.in(0, size);
            a[6 * i + k] = c - h;
            a[6 * i + 3 + k] = c + h;
        }
    }
    return a;
}

// A narrow perspective frustum looking from a random point toward the
// cube: the clip matrix of a pick rectangle of a few pixels.
void randomVolume(Random &r, VlxPickVolume *pVol) {
    VlxTransform m;
    memset(&m, 0, sizeof(m));
    double scale = r.in(20, 400);
    for (int j = 0; j < 3; j++) {
        m.m[j] = (float)(scale * r.in(-1, 1));
        m.m[4 + j] = (float)(scale * r.in(-1, 1));
        m.m[8 + j] = r.in(-1, 1);
        m.m[12 + j] = r.in(-1, 1);
    }
    m.m[3] = r.in(-100, 100);
    m.m[7] = r.in(-100, 100);
    m.m[11] = r.in(0, 1);
    m.m[15] = r.in(2, 5);
    VlxPickVolumeSetup(&m, 0.0, pVol);
}

struct Visited {
    std::vector<int> a;
};

int visit(void *pCtx, int i) {
    ((Visited *)pCtx)->a.push_back(i);
    return 0;
}

// Whether every box that the volume's box test lets through was visited,
// and nothing twice.
void expectComplete(const VlxBvh *pBvh, const std::vector<float> &aBox,
                    const VlxPickVolume &vol) {
    Visited v;
    VlxBvhQuery(pBvh, &vol, visit, &v);
    std::set<int> seen(v.a.begin(), v.a.end());
    EXPECT_EQ(seen.size(), v.a.size()) << "a primitive visited twice";
    for (size_t i = 0; i < aBox.size() / 6; i++) {
        if (VlxPickVolumeBox(&vol, &aBox[6 * i])) {
            EXPECT_TRUE(seen.count((int)i)) << "primitive " << i << " missed";
        }
    }
}

TEST(Bvh, AQueryVisitsEveryBoxThatReachesTheVolume) {
    Random r = {7};
    int nMemory = VlxResCount(RES_MEMORY);
    for (int n : {1, 7, 9, 100, 50000}) {
        std::vector<float> aBox = randomBoxes(r, n);
        VlxBvh *pBvh = VlxBvhBuild(aBox.data(), n);
        ASSERT_NE(nullptr, pBvh);
        for (int k = 0; k < 40; k++) {
            VlxPickVolume vol;
            randomVolume(r, &vol);
            expectComplete(pBvh, aBox, vol);
        }
        // The primitives move (each by its own amount) and the hierarchy
        // is refitted, not built again.
        for (float &v : aBox) v = v * 0.7f + 0.3f;
        for (size_t i = 0; i < aBox.size(); i += 12) aBox[i] -= 1.0f;
        VlxBvhRefit(pBvh, aBox.data());
        for (int k = 0; k < 40; k++) {
            VlxPickVolume vol;
            randomVolume(r, &vol);
            expectComplete(pBvh, aBox, vol);
        }
        VlxBvhFree(pBvh);
    }
    EXPECT_EQ(nMemory, VlxResCount(RES_MEMORY));
}

// A random tube around a ray through the cube: now and then along an axis
// (the ray does not move in one or two coordinates), now and then with a
// reach that does not grow (an orthographic view).
VlxPickTube randomTube(Random &r) {
    VlxPickTube tube;
    double flat = r.next();
    for (int a = 0; a < 3; a++) {
        tube.aOrigin[a] = r.in(-3, 3);
        tube.aDir[a] = r.in(-4, 4);
    }
    if (flat < 0.2) tube.aDir[0] = 0.0;
    if (flat < 0.1) tube.aDir[1] = 0.0;
    tube.reach = r.in(0.0005, 0.02);
    tube.grow = r.next() < 0.3 ? 0.0 : r.in(0.0, 0.05);
    tube.tLo = r.in(-0.3, 0.0);
    tube.tHi = r.in(1.0, 1.01);
    return tube;
}

// Planted primitives: small boxes around points of the tube, each at its
// place t on the ray, which the visitor takes for a hit there.
struct Planted {
    std::vector<double> aT;             // per primitive; NaN: not planted
    double bound;
    bool isLowering;                    // the visitor lowers the bound
    std::set<int> seen;
};

int plantedVisit(void *pCtx, int i) {
    Planted *p = (Planted *)pCtx;
    p->seen.insert(i);
    double t = p->aT[i];
    if (p->isLowering && t == t && t < p->bound) p->bound = t;
    return 0;
}

// Adds a small box around a point of the tube at a random t, off the ray,
// across it, by nearly the reach there.
void plant(Random &r, const VlxPickTube &tube, std::vector<float> &aBox,
           std::vector<double> &aT) {
    const double *o = tube.aOrigin, *d = tube.aDir;
    double t = tube.tLo + (tube.tHi - tube.tLo) * r.next();
    // Half the time off along an axis, as far as the widened box reaches.
    double e[3] = {r.in(-1, 1), r.in(-1, 1), r.in(-1, 1)};
    if (r.next() < 0.5) {
        int axis = (int)(3 * r.next());
        for (int a = 0; a < 3; a++) e[a] = a == axis ? 1.0 : 0.0;
    }
    double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    double k = (e[0] * d[0] + e[1] * d[1] + e[2] * d[2]) / dd, len = 0.0;
    for (int a = 0; a < 3; a++) {
        e[a] -= k * d[a];
        len += e[a] * e[a];
    }
    double reach = tube.reach + tube.grow * (t - tube.tLo);
    double off = reach * r.in(0.9, 0.99);
    off = len > 0.0 ? off / sqrt(len) : 0.0;
    float lo[3], hi[3];
    for (int a = 0; a < 3; a++) {
        double c = o[a] + t * d[a] + off * e[a];
        lo[a] = (float)(c - 0.001 * reach * r.next());
        hi[a] = std::max((float)(c + 0.001 * reach * r.next()), lo[a]);
    }
    aBox.insert(aBox.end(), lo, lo + 3);
    aBox.insert(aBox.end(), hi, hi + 3);
    aT.push_back(t);
}

// The nearest-first walk visits every planted box in the tube short of the
// bound, a fixed bound or one that its visitor lowers to the planted hits it
// meets (as a pick does), so that the bound ends at the nearest of them.
TEST(Bvh, TheNearestWalkFindsWhatTheTubeHoldsShortOfTheBound) {
    Random r = {11};
    int nMemory = VlxResCount(RES_MEMORY);
    for (int k = 0; k < 60; k++) {
        VlxPickTube tube = randomTube(r);
        int nRandom = k % 3 == 0 ? 20 : 3000;
        std::vector<float> aBox = randomBoxes(r, nRandom);
        std::vector<double> aT(nRandom, NAN);
        for (int i = 0; i < 40; i++) plant(r, tube, aBox, aT);
        // A box that reaches everywhere holds the tube at every t.
        aBox.insert(aBox.end(), {-INFINITY, -INFINITY, -INFINITY,
                                 INFINITY, INFINITY, INFINITY});
        aT.push_back(tube.tLo);
        int n = (int)aT.size();
        VlxBvh *pBvh = VlxBvhBuild(aBox.data(), n);
        ASSERT_NE(nullptr, pBvh);

        Planted fixed = {aT, r.in(0.0, 1.0), false, {}};
        VlxBvhNearest(pBvh, &tube, &fixed.bound, plantedVisit, &fixed);
        for (int i = nRandom; i < n; i++) {
            if (aT[i] <= fixed.bound) {
                EXPECT_TRUE(fixed.seen.count(i))
                    << "walk " << k << ": planted box at t " << aT[i]
                    << " missed, bound " << fixed.bound;
            }
        }

        // Without the box that reaches everywhere, which would be the
        // nearest, the lowered bound must end at the nearest planted t.
        aT.back() = NAN;
        Planted lowering = {aT, INFINITY, true, {}};
        VlxBvhNearest(pBvh, &tube, &lowering.bound, plantedVisit, &lowering);
        double tNearest = *std::min_element(aT.begin() + nRandom, aT.end() - 1);
        EXPECT_EQ(tNearest, lowering.bound) << "walk " << k;
        VlxBvhFree(pBvh);
    }
    EXPECT_EQ(nMemory, VlxResCount(RES_MEMORY));
}

// A box that holds a coordinate that is no number reaches everywhere; an
// empty volume holds nothing.
TEST(Bvh, BoxesOfNoNumberAndTheEmptyVolume) {
    std::vector<float> aBox = {0, 0, 0, 1, 1, 1, NAN, 0, 0, 1, 1, 1};
    VlxVertex aV[2] = {{0, 0, 0}, {NAN, 1, 1}};
    float aFromVertices[6];
    VlxBoxOfVertices(aV, nullptr, 2, aFromVertices);
    EXPECT_TRUE(isinf(aFromVertices[0]) && isinf(aFromVertices[5]));
    VlxPickVolume vol;
    VlxTransform far;
    VlxTransformIdentity(&far);
    far.m[3] = 1000.0f;                 // x = 1000 w: outside
    VlxPickVolumeSetup(&far, 0.0, &vol);
    EXPECT_FALSE(VlxPickVolumeBox(&vol, &aBox[0]));
    EXPECT_TRUE(VlxPickVolumeBox(&vol, aFromVertices));
    VlxPickVolumeSetup(nullptr, 0.0, &vol);
    EXPECT_FALSE(VlxPickVolumeBox(&vol, aFromVertices));
}

}  // namespace
