// vlxfill.cpp -- cuts a polygon outline into triangles that cover exactly the
// points the even-odd rule puts inside it.
//
// OpenGL fills only convex outlines, and its selection mode hits a figure by
// its primitives, so a 2dpolygon of any other shape is drawn and picked as
// triangles, and so is a polygon item's face whose outline, seen along its
// normal, is not convex (VlxFillFace; a convex face keeps the fan from its
// first corner, which is how OpenGL fills it). The triangles come from a
// sweep over the outline from its smallest y to its largest, which hands
// the trapezoids of the inside to a sink: a 2dpolygon's turns them into
// triangles of window coordinates, a face's into triangles of points on the
// face's edges (VlxFacePoint), which stay right when the corners move by an
// affine map.
//
//   - The sweep keeps the edges that cross the sweep line in their order from
//     left to right: a treap (random priorities, so an expected depth of
//     O(log n)) whose nodes carry subtree sizes, so that a node's rank is
//     found in logarithmic time, and a list through its nodes in order for
//     the neighbours. Horizontal edges never cross the sweep line; a run of
//     corners at one y counts as one corner with the two edges at its ends.
//   - Between two events (a corner, or two edges crossing) the order is
//     fixed, and the span to the right of the edge of rank r lies inside
//     exactly when r is even. Each inside span grows one trapezoid between
//     its two edges. An event closes the trapezoids of the spans whose edges
//     or parity it changes, each becoming two triangles, and opens new ones.
//   - A corner changes the spans around its two edges, and the spans under a
//     horizontal run of corners crossed by other edges; a crossing changes
//     three spans. So an outline of n corners whose edges cross k times
//     takes O((n + k) log n) time and gives O(n + k) triangles.
//
// Each pair of edges is swapped at most once (only in the order in which the
// left one ends up right of the other where the first of them ends), so the
// sweep finishes also where rounding puts a crossing a little off: such an
// outline is filled a little off, never endlessly. Every array is one block
// from VlxAlloc, released before VlxFillTriangulate or VlxFillFace returns
// except the triangles it hands to its caller.
//
// Owns: nothing beyond one call. Calls: the resource layer.

#include "vlxInt.h"

#include <algorithm>
#include <limits.h>
#include <math.h>
#include <string.h>

namespace {

struct Point {
    double x, y;
};

// An edge of the outline, from its upper corner (smaller y) to its lower one.
struct Edge {
    double xTop, yTop;
    double xBottom, yBottom;
    double slope;                   // dx/dy
    int node;                       // its node in the sweep order, or -1
};

// A corner of the outline, or a run of corners at one y joined by horizontal
// edges: the edges that meet it from above or below, at its two ends.
struct Corner {
    double y;
    double x;                       // of its first point, for the sort
    int aEdge[2];                   // arriving, leaving
};

// Two edges to be swapped in the sweep order at y.
struct Crossing {
    double y;
    int left, right;
};

// Compares crossings for a heap whose top is the smallest y.
bool crossingLater(const Crossing &a, const Crossing &b) {
    return a.y > b.y;
}

// A growing array from VlxAlloc. It stops growing where its size in bytes
// would no longer fit an int, and then drops what is pushed.
template <typename T>
struct Pile {
    T *a = nullptr;
    int n = 0;
    int nAlloc = 0;
    ~Pile() { VlxFree(a); }
    void push(const T &v) {
        if (n == nAlloc) {
            const int nMax = INT_MAX / (int)sizeof(T);
            if (nAlloc >= nMax) return;
            nAlloc = nAlloc == 0 ? 64 : nAlloc > nMax / 2 ? nMax : 2 * nAlloc;
            a = (T *)VlxRealloc(a, nAlloc * (int)sizeof(T));
        }
        a[n++] = v;
    }
};

// Takes the trapezoids of a sweep, each between edges l (left) and r of
// aEdge from the line y0 down to the line y1 > y0. Returns false to end
// the sweep there.
struct TrapezoidSink {
    virtual bool trapezoid(const Edge *aEdge, int l, int r, double y0,
                           double y1) = 0;

  protected:
    ~TrapezoidSink() = default;
};

// The x of edge e on the line y, exact at its corners.
double edgeX(const Edge &e, double y) {
    if (y <= e.yTop) return e.xTop;
    if (y >= e.yBottom) return e.xBottom;
    return e.xTop + (y - e.yTop) * e.slope;
}

// The state of one sweep. Nodes are taken from a pool in the order edges
// are inserted; each edge is inserted once, so the pool needs one per edge.
struct Sweep {
    Edge *aEdge;
    int nEdge;

    // The treap and the list through it.
    int root = -1;
    int nNode = 0;
    int *aLeft, *aRight, *aParent, *aSize, *aPrev, *aNext, *aNodeEdge;
    unsigned int *aPrio;
    unsigned int seed = 0x9E3779B9u;

    // The open trapezoid of the span right of each node, between the edges
    // recorded, from trapTop down.
    unsigned char *aOpen;
    double *aTrapTop;
    int *aTrapLeft, *aTrapRight;

    Pile<Crossing> heap;
    TrapezoidSink *pSink;
    bool stopped = false;           // the sink asked to end the sweep
    // Spans refreshed and crossings done that the sweep may still spend:
    // an outline that crosses itself all over (one traced many times
    // round) costs steps in the square of its corners; when the budget is
    // spent the sweep stops with exhausted set.
    long budget = 0;
    bool exhausted = false;

    // Takes one step from the budget; stops the sweep when it is spent.
    void spend() {
        if (--budget < 0) {
            exhausted = true;
            stopped = true;
        }
    }

    int size(int m) const { return m < 0 ? 0 : aSize[m]; }
    void resize(int m) { aSize[m] = size(aLeft[m]) + size(aRight[m]) + 1; }

    // Turns node x above its parent, keeping the order and the sizes.
    void rotateUp(int x) {
        int p = aParent[x];
        int g = aParent[p];
        if (aLeft[p] == x) {
            aLeft[p] = aRight[x];
            if (aRight[x] >= 0) aParent[aRight[x]] = p;
            aRight[x] = p;
        } else {
            aRight[p] = aLeft[x];
            if (aLeft[x] >= 0) aParent[aLeft[x]] = p;
            aLeft[x] = p;
        }
        aParent[p] = x;
        aParent[x] = g;
        if (g < 0) {
            root = x;
        } else if (aLeft[g] == p) {
            aLeft[g] = x;
        } else {
            aRight[g] = x;
        }
        resize(p);
        resize(x);
    }

    // Whether edge e, starting at (x, y), lies left of the edge of node m
    // just below the line y.
    bool leftOf(int e, double x, double y, int m) const {
        const Edge &f = aEdge[aNodeEdge[m]];
        double fx = edgeX(f, y);
        if (x != fx) return x < fx;
        if (aEdge[e].slope != f.slope) return aEdge[e].slope < f.slope;
        return e < aNodeEdge[m];
    }

    // Inserts edge e, which starts on the line y, at its place in the order.
    // Returns its node.
    int insert(int e, double y) {
        VLX_ASSERT(nNode < nEdge);
        int m = nNode++;
        double x = aEdge[e].xTop;
        int parent = -1, pred = -1, succ = -1;
        bool isLeft = false;
        for (int c = root; c >= 0;) {
            parent = c;
            isLeft = leftOf(e, x, y, c);
            if (isLeft) {
                succ = c;
                c = aLeft[c];
            } else {
                pred = c;
                c = aRight[c];
            }
        }
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        aPrio[m] = seed;
        aLeft[m] = aRight[m] = -1;
        aParent[m] = parent;
        aSize[m] = 1;
        aNodeEdge[m] = e;
        aOpen[m] = 0;
        aEdge[e].node = m;
        if (parent < 0) {
            root = m;
        } else if (isLeft) {
            aLeft[parent] = m;
        } else {
            aRight[parent] = m;
        }
        for (int a = parent; a >= 0; a = aParent[a]) aSize[a]++;
        aPrev[m] = pred;
        aNext[m] = succ;
        if (pred >= 0) aNext[pred] = m;
        if (succ >= 0) aPrev[succ] = m;
        while (aParent[m] >= 0 && aPrio[m] > aPrio[aParent[m]]) rotateUp(m);
        return m;
    }

    // Takes node m out of the order.
    void remove(int m) {
        while (aLeft[m] >= 0 && aRight[m] >= 0) {
            int c = aPrio[aLeft[m]] > aPrio[aRight[m]] ? aLeft[m] : aRight[m];
            rotateUp(c);
        }
        int child = aLeft[m] >= 0 ? aLeft[m] : aRight[m];
        int p = aParent[m];
        if (child >= 0) aParent[child] = p;
        if (p < 0) {
            root = child;
        } else if (aLeft[p] == m) {
            aLeft[p] = child;
        } else {
            aRight[p] = child;
        }
        for (int a = p; a >= 0; a = aParent[a]) aSize[a]--;
        if (aPrev[m] >= 0) aNext[aPrev[m]] = aNext[m];
        if (aNext[m] >= 0) aPrev[aNext[m]] = aPrev[m];
        aEdge[aNodeEdge[m]].node = -1;
        aParent[m] = -2;                // marks the node as gone
    }

    bool isLive(int m) const { return m >= 0 && aParent[m] != -2; }

    // The number of nodes before m in the order.
    int rank(int m) const {
        int r = size(aLeft[m]);
        for (int c = m, p = aParent[m]; p >= 0; c = p, p = aParent[p]) {
            if (aRight[p] == c) r += size(aLeft[p]) + 1;
        }
        return r;
    }

    // The node of rank r.
    int select(int r) const {
        int c = root;
        while (c >= 0) {
            int nLeft = size(aLeft[c]);
            if (r < nLeft) {
                c = aLeft[c];
            } else if (r == nLeft) {
                return c;
            } else {
                r -= nLeft + 1;
                c = aRight[c];
            }
        }
        VLX_ASSERT(!"Can't happen");
        return -1;
    }

    // Hands the trapezoid between edges l and r from y0 down to y1 to the
    // sink, unless it has no height or the sink asked to stop.
    void emit(int l, int r, double y0, double y1) {
        if (!(y1 > y0) || stopped) return;
        if (!pSink->trapezoid(aEdge, l, r, y0, y1)) stopped = true;
    }

    // Ends the trapezoid of node m's span at y, if one is open.
    void closeSpan(int m, double y) {
        if (!aOpen[m]) return;
        emit(aTrapLeft[m], aTrapRight[m], aTrapTop[m], y);
        aOpen[m] = 0;
    }

    // Brings the trapezoid of node m's span up to date at y: the span is
    // inside when m's rank is even, and its trapezoid lies between m's edge
    // and the next one. An open trapezoid that still fits goes on.
    void refreshSpan(int m, double y, int r) {
        spend();
        int next = aNext[m];
        bool inside = next >= 0 && (r % 2) == 0;
        if (aOpen[m] && inside && aTrapLeft[m] == aNodeEdge[m] &&
            aTrapRight[m] == aNodeEdge[next]) {
            return;
        }
        closeSpan(m, y);
        if (inside) {
            aOpen[m] = 1;
            aTrapTop[m] = y;
            aTrapLeft[m] = aNodeEdge[m];
            aTrapRight[m] = aNodeEdge[next];
        }
    }

    // Refreshes the spans of the nodes of rank lo to hi at y.
    void refreshRange(int lo, int hi, double y) {
        if (root < 0) return;
        if (lo < 0) lo = 0;
        if (hi > aSize[root] - 1) hi = aSize[root] - 1;
        if (lo > hi) return;
        int m = select(lo);
        for (int r = lo; r <= hi && m >= 0 && !stopped; r++, m = aNext[m]) {
            refreshSpan(m, y, r);
        }
    }

    // Schedules the swap of node m's edge with the next one when the two
    // change places below y: the left one lies right of the other on the
    // line where the first of them ends.
    void checkPair(int m, double y) {
        if (m < 0 || aNext[m] < 0) return;
        int l = aNodeEdge[m], r = aNodeEdge[aNext[m]];
        const Edge &L = aEdge[l], &R = aEdge[r];
        double yEnd = L.yBottom < R.yBottom ? L.yBottom : R.yBottom;
        if (!(yEnd > y) || !(edgeX(L, yEnd) > edgeX(R, yEnd))) return;
        // Where the two lines meet, computed from the pair in one order
        // whichever is left, so that it is the same number every time.
        const Edge &A = l < r ? L : R, &B = l < r ? R : L;
        double yCross = y;
        double ds = A.slope - B.slope;
        if (ds != 0.0) {
            yCross = (B.xTop - A.xTop + A.yTop * A.slope - B.yTop * B.slope) / ds;
        }
        if (!(yCross > y)) yCross = y;
        if (yCross > yEnd) yCross = yEnd;
        heap.push(Crossing{yCross, l, r});
        std::push_heap(heap.a, heap.a + heap.n, crossingLater);
    }

    // Swaps the two edges of a crossing at y, when they are still neighbours
    // in that order.
    void doCrossing(const Crossing &c) {
        spend();
        int ml = aEdge[c.left].node, mr = aEdge[c.right].node;
        if (ml < 0 || mr < 0 || aNext[ml] != mr) return;
        aNodeEdge[ml] = c.right;
        aNodeEdge[mr] = c.left;
        aEdge[c.right].node = ml;
        aEdge[c.left].node = mr;
        int r = rank(ml);
        refreshRange(r - 1, r + 1, c.y);
        checkPair(aPrev[ml], c.y);
        checkPair(mr, c.y);
    }

    // Ends the corner's edges that end on its line and starts those that
    // begin there, then refreshes the spans between the places touched.
    void doCorner(const Corner &k) {
        int aTouched[6];
        int nTouched = 0;
        for (int i = 0; i < 2; i++) {
            const Edge &e = aEdge[k.aEdge[i]];
            if (e.yBottom != k.y) continue;
            int m = e.node;
            VLX_ASSERT(m >= 0);
            closeSpan(m, k.y);
            aTouched[nTouched++] = aPrev[m];
            aTouched[nTouched++] = aNext[m];
            remove(m);
        }
        for (int i = 0; i < 2; i++) {
            if (aEdge[k.aEdge[i]].yTop != k.y) continue;
            int m = insert(k.aEdge[i], k.y);
            aTouched[nTouched++] = m;
            aTouched[nTouched++] = aPrev[m];
        }
        int lo = -1, hi = -1;
        for (int i = 0; i < nTouched; i++) {
            int m = aTouched[i];
            if (!isLive(m)) continue;
            int r = rank(m);
            if (lo < 0 || r < lo) lo = r;
            if (r > hi) hi = r;
        }
        if (lo < 0) return;
        refreshRange(lo, hi, k.y);
        for (int i = 0; i < nTouched; i++) {
            int m = aTouched[i];
            if (!isLive(m)) continue;
            checkPair(m, k.y);
            checkPair(aPrev[m], k.y);
        }
    }
};

// The sweep's budget (Sweep::budget): an outline without crossings takes a
// few steps per point; one traced a thousand times round takes about a
// thousand per point, and is filled as a fan instead.
enum : long { SWEEP_STEPS_BASE = 1L << 20, SWEEP_STEPS_PER_POINT = 64 };

// Sorts corners by y, then x.
bool cornerBefore(const Corner &a, const Corner &b) {
    if (a.y != b.y) return a.y < b.y;
    return a.x < b.x;
}

// Sweeps the closed outline of the m points aP, none equal to the one before
// it (the last one comes before the first), handing the trapezoids that
// cover its inside by the even-odd rule to pSink from the smallest y down.
// Where aEnd is not null it receives, before the first trapezoid, the
// indices in aP of the upper and the lower point of every edge the sweep
// numbers (aEnd[2 * e] and aEnd[2 * e + 1]; fewer than m edges when
// corners share a y). An outline of fewer than three points, or all of
// them at one y, gives nothing. Returns false, the sink having had only
// part of the trapezoids, when the sweep would take more than
// SWEEP_STEPS_PER_POINT steps per point (plus SWEEP_STEPS_BASE): the
// caller fills such an outline some other way.
bool sweepOutline(const Point *aP, int m, int *aEnd, TrapezoidSink *pSink) {
    // A point whose predecessor lies on another line starts a corner.
    int iStart = -1;
    for (int i = 0; i < m && iStart < 0; i++) {
        if (aP[i].y != aP[(i + m - 1) % m].y) iStart = i;
    }
    if (m < 3 || iStart < 0) return true;
    VlxScoped<Corner> aCorner((Corner *)VlxAlloc(m * (int)sizeof(Corner)));
    VlxScoped<Edge> aEdge((Edge *)VlxAlloc(m * (int)sizeof(Edge)));
    int nCorner = 0;
    for (int i = 0; i < m;) {
        // Corner nCorner runs from point iFirst to point iLast; edge
        // nCorner leaves it from iLast to the next corner's first point.
        int iFirst = (iStart + i) % m;
        int iLast = iFirst;
        i++;
        while (i < m && aP[(iStart + i) % m].y == aP[iFirst].y) {
            iLast = (iStart + i) % m;
            i++;
        }
        int iNext = (iLast + 1) % m;
        const Point &a = aP[iLast], &b = aP[iNext];
        VLX_ASSERT(a.y != b.y);
        Edge &e = aEdge[nCorner];
        const Point &top = a.y < b.y ? a : b, &bottom = a.y < b.y ? b : a;
        e.xTop = top.x;
        e.yTop = top.y;
        e.xBottom = bottom.x;
        e.yBottom = bottom.y;
        e.slope = (bottom.x - top.x) / (bottom.y - top.y);
        e.node = -1;
        if (aEnd) {
            aEnd[2 * nCorner] = a.y < b.y ? iLast : iNext;
            aEnd[2 * nCorner + 1] = a.y < b.y ? iNext : iLast;
        }
        Corner &k = aCorner[nCorner];
        k.y = aP[iFirst].y;
        k.x = aP[iFirst].x;
        k.aEdge[1] = nCorner;
        nCorner++;
    }
    for (int c = 0; c < nCorner; c++) {
        aCorner[c].aEdge[0] = (c + nCorner - 1) % nCorner;
    }
    std::sort(aCorner.get(), aCorner.get() + nCorner, cornerBefore);

    int nEdge = nCorner;
    VlxScoped<int> aInt((int *)VlxAlloc(nEdge * 9 * (int)sizeof(int)));
    VlxScoped<unsigned int> aPrio(
        (unsigned int *)VlxAlloc(nEdge * (int)sizeof(unsigned int)));
    VlxScoped<unsigned char> aOpen((unsigned char *)VlxAlloc(nEdge));
    VlxScoped<double> aTop((double *)VlxAlloc(nEdge * (int)sizeof(double)));
    Sweep s;
    s.aEdge = aEdge.get();
    s.nEdge = nEdge;
    int *p = aInt.get();
    s.aLeft = p;
    s.aRight = p + nEdge;
    s.aParent = p + 2 * nEdge;
    s.aSize = p + 3 * nEdge;
    s.aPrev = p + 4 * nEdge;
    s.aNext = p + 5 * nEdge;
    s.aNodeEdge = p + 6 * nEdge;
    s.aTrapLeft = p + 7 * nEdge;
    s.aTrapRight = p + 8 * nEdge;
    s.aPrio = aPrio.get();
    s.aOpen = aOpen.get();
    s.aTrapTop = aTop.get();
    s.pSink = pSink;
    s.budget = SWEEP_STEPS_BASE + SWEEP_STEPS_PER_POINT * (long)m;

    int iCorner = 0;
    while (!s.stopped && (iCorner < nCorner || s.heap.n > 0)) {
        if (s.heap.n > 0 &&
            (iCorner == nCorner || s.heap.a[0].y <= aCorner[iCorner].y)) {
            std::pop_heap(s.heap.a, s.heap.a + s.heap.n, crossingLater);
            Crossing c = s.heap.a[--s.heap.n];
            s.doCrossing(c);
        } else {
            s.doCorner(aCorner[iCorner++]);
        }
    }
    VLX_ASSERT(s.stopped || s.root < 0);
    return !s.exhausted;
}

// The trapezoids of a 2dpolygon as x y pairs of single precision, two
// triangles each, leaving out those without area.
struct FloatSink final : TrapezoidSink {
    Pile<float> *pOut;

    bool trapezoid(const Edge *aEdge, int l, int r, double y0,
                   double y1) override {
        const Edge &L = aEdge[l], &R = aEdge[r];
        float xlt = (float)edgeX(L, y0), xrt = (float)edgeX(R, y0);
        float xlb = (float)edgeX(L, y1), xrb = (float)edgeX(R, y1);
        float ft = (float)y0, fb = (float)y1;
        if (xlt != xrt) {
            const float a[6] = {xlt, ft, xrt, ft, xrb, fb};
            for (float v : a) pOut->push(v);
        }
        if (xlb != xrb) {
            const float a[6] = {xlt, ft, xrb, fb, xlb, fb};
            for (float v : a) pOut->push(v);
        }
        return true;
    }
};

// The trapezoids of a face as points on the face's edges (VlxFacePoint),
// two triangles each, leaving out those without area, each turned the way
// the face's outline turns. Stops when the points would pass nMax.
struct FaceSink final : TrapezoidSink {
    Pile<VlxFacePoint> *pOut;
    const int *aEnd;                // the sweep's edge ends, indices in aP
    const int *aCorner;             // per point of aP, its corner's number
    bool isFlipped;                 // the outline turns the other way
    int nMax;
    bool isFull = false;

    // The point of edge e of aEdge on the line y.
    VlxFacePoint at(const Edge *aEdge, int e, double y) const {
        const Edge &E = aEdge[e];
        int a = aCorner[aEnd[2 * e]], b = aCorner[aEnd[2 * e + 1]];
        if (y <= E.yTop) return VlxFacePoint{a, a, 0.0f};
        if (y >= E.yBottom) return VlxFacePoint{b, b, 0.0f};
        return VlxFacePoint{a, b,
                            (float)((y - E.yTop) / (E.yBottom - E.yTop))};
    }

    void push(const VlxFacePoint &p, const VlxFacePoint &q,
              const VlxFacePoint &r) {
        pOut->push(p);
        pOut->push(isFlipped ? r : q);
        pOut->push(isFlipped ? q : r);
    }

    bool trapezoid(const Edge *aEdge, int l, int r, double y0,
                   double y1) override {
        const Edge &L = aEdge[l], &R = aEdge[r];
        bool hasTop = edgeX(L, y0) != edgeX(R, y0);
        bool hasBottom = edgeX(L, y1) != edgeX(R, y1);
        if (pOut->n + 3 * (hasTop + hasBottom) > nMax) {
            isFull = true;
            return false;
        }
        VlxFacePoint lt = at(aEdge, l, y0), rt = at(aEdge, r, y0);
        VlxFacePoint lb = at(aEdge, l, y1), rb = at(aEdge, r, y1);
        if (hasTop) push(lt, rt, rb);
        if (hasBottom) push(lt, rb, lb);
        return true;
    }
};

// The corners of a face seen along its normal: each point of aP is the
// corner's place on the plane through its first corner across the normal's
// largest component, taken along the normal, in double precision. A face
// in a plane of the coordinate axes keeps its own two coordinates exactly
// (relative to the first corner). Returns false, filling nothing, when the
// face has no normal (its corners in line, coinciding, or not finite).
// Otherwise *pIsFlipped says whether the points turn the other way round
// than the face does about its normal.
bool faceProject(const VlxVertex *aV, const int *aIdx, int n, Point *aP,
                 bool *pIsFlipped) {
    // Newell's normal, the sum of the cross products of the corners taken
    // from the first; an outline whose parts turn both ways alike (a bow
    // tie) sums to nothing, and takes the largest of the products instead.
    const VlxVertex &v0 = aV[aIdx[0]];
    double aN[3] = {0.0, 0.0, 0.0}, aBig[3] = {0.0, 0.0, 0.0};
    double aPrev[3] = {0.0, 0.0, 0.0};
    double big = 0.0;
    for (int i = 1; i <= n; i++) {
        const VlxVertex &v = aV[aIdx[i < n ? i : 0]];
        double aQ[3] = {(double)v.x - v0.x, (double)v.y - v0.y,
                        (double)v.z - v0.z};
        double aC[3] = {aPrev[1] * aQ[2] - aPrev[2] * aQ[1],
                        aPrev[2] * aQ[0] - aPrev[0] * aQ[2],
                        aPrev[0] * aQ[1] - aPrev[1] * aQ[0]};
        double size = fabs(aC[0]) + fabs(aC[1]) + fabs(aC[2]);
        if (size > big) {
            big = size;
            memcpy(aBig, aC, sizeof(aC));
        }
        for (int c = 0; c < 3; c++) aN[c] += aC[c];
        memcpy(aPrev, aQ, sizeof(aQ));
    }
    // Sums that cancel to within rounding of the products count as none.
    if (!(fabs(aN[0]) + fabs(aN[1]) + fabs(aN[2]) > 1e-9 * big)) {
        memcpy(aN, aBig, sizeof(aN));
    }
    int k = 0;
    for (int c = 1; c < 3; c++) {
        if (fabs(aN[c]) > fabs(aN[k])) k = c;
    }
    if (!(fabs(aN[k]) > 0.0) || !isfinite(aN[k])) return false;
    int u = (k + 1) % 3, w = (k + 2) % 3;
    double su = aN[u] / aN[k], sw = aN[w] / aN[k];
    if (!isfinite(su) || !isfinite(sw)) return false;
    for (int i = 0; i < n; i++) {
        const VlxVertex &v = aV[aIdx[i]];
        double aQ[3] = {(double)v.x - v0.x, (double)v.y - v0.y,
                        (double)v.z - v0.z};
        aP[i].x = aQ[u] - aQ[k] * su;
        aP[i].y = aQ[w] - aQ[k] * sw;
        if (!isfinite(aP[i].x) || !isfinite(aP[i].y)) return false;
    }
    // The sweep's triangles turn from x toward y, as the face does about
    // its normal when the normal's component k is positive.
    *pIsFlipped = aN[k] < 0.0;
    return true;
}

// Whether the outline of the n points aP is convex: every corner turns the
// same way or goes straight on, and the outline goes round once (the sign
// of each coordinate's step changes at most twice, which a star's does
// more often). Repeated points are passed over; an outline in one line
// counts as convex.
bool outlineConvex(const Point *aP, int n) {
    int iFirst = -1;                // a point unlike the one before it
    for (int i = 0; i < n && iFirst < 0; i++) {
        const Point &a = aP[(i + n - 1) % n];
        if (aP[i].x != a.x || aP[i].y != a.y) iFirst = i;
    }
    if (iFirst < 0) return true;
    double dxPrev = 0.0, dyPrev = 0.0;
    int turn = 0, nFlipX = 0, nFlipY = 0, sx = 0, sy = 0;
    int sxFirst = 0, syFirst = 0;
    for (int c = 0; c <= n; c++) {
        const Point &a = aP[(iFirst + c + n - 1) % n];
        const Point &b = aP[(iFirst + c) % n];
        double dx = b.x - a.x, dy = b.y - a.y;
        if (dx == 0.0 && dy == 0.0) continue;
        if (c > 0) {
            double cross = dxPrev * dy - dyPrev * dx;
            int t = (cross > 0.0) - (cross < 0.0);
            if (t == 0 && dxPrev * dx + dyPrev * dy < 0.0) return false;
            if (t != 0 && turn != 0 && t != turn) return false;
            if (t != 0) turn = t;
        }
        if (c < n) {
            int tx = (dx > 0.0) - (dx < 0.0), ty = (dy > 0.0) - (dy < 0.0);
            if (tx != 0 && sx != 0 && tx != sx) nFlipX++;
            if (ty != 0 && sy != 0 && ty != sy) nFlipY++;
            if (tx != 0) sx = tx;
            if (ty != 0) sy = ty;
            if (sxFirst == 0) sxFirst = tx;
            if (syFirst == 0) syFirst = ty;
        }
        dxPrev = dx;
        dyPrev = dy;
    }
    // The steps close the loop: the last sign meets the first again.
    if (sx != 0 && sxFirst != 0 && sx != sxFirst) nFlipX++;
    if (sy != 0 && syFirst != 0 && sy != syFirst) nFlipY++;
    return nFlipX <= 2 && nFlipY <= 2;
}

// Whether the face of the four corners aV[aIdx[0]] ... aV[aIdx[3]] is
// convex seen along its normal, decided without projecting it, since quads
// are common: Newell's normal of a quad is the cross product of its
// diagonals, and a quad whose four corners all turn the same way about it
// goes round once. False also where a corner turns by nothing or the
// normal has no length: the general test decides those.
bool quadConvex(const VlxVertex *aV, const int *aIdx) {
    double aQ[4][3];
    const VlxVertex &v0 = aV[aIdx[0]];
    for (int i = 0; i < 4; i++) {
        const VlxVertex &v = aV[aIdx[i]];
        aQ[i][0] = (double)v.x - v0.x;
        aQ[i][1] = (double)v.y - v0.y;
        aQ[i][2] = (double)v.z - v0.z;
    }
    double aD[3] = {aQ[3][0] - aQ[1][0], aQ[3][1] - aQ[1][1],
                    aQ[3][2] - aQ[1][2]};
    double aN[3] = {aQ[2][1] * aD[2] - aQ[2][2] * aD[1],
                    aQ[2][2] * aD[0] - aQ[2][0] * aD[2],
                    aQ[2][0] * aD[1] - aQ[2][1] * aD[0]};
    for (int i = 0; i < 4; i++) {
        const double *a = aQ[(i + 3) % 4], *b = aQ[i], *c = aQ[(i + 1) % 4];
        double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        double w[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
        double turn = aN[0] * (u[1] * w[2] - u[2] * w[1]) +
                      aN[1] * (u[2] * w[0] - u[0] * w[2]) +
                      aN[2] * (u[0] * w[1] - u[1] * w[0]);
        if (!(turn > 0.0)) return false;
    }
    return true;
}

// Points of a face's outline kept on the stack: most faces have few.
enum { FACE_INLINE_POINTS = 16 };

}  // namespace

// Cuts the outline of the n points aPoint (x, y; z is ignored), closed from
// the last point back to the first, into triangles that cover what the
// even-odd rule puts inside it, and appends them to *paOut as x y pairs,
// three per triangle. *paOut is null or a block from VlxAlloc holding
// *pnOut floats; it is grown with VlxRealloc. An outline without area adds
// nothing, and so does one with a coordinate that is not a finite number or
// of more points than the sweep's arrays can be sized for (tens of
// millions). An outline that crosses itself so often that the sweep's
// budget runs out is cut as the fan from its first point.
void VlxFillTriangulate(const VlxVertex *aPoint, int n, float **paOut,
                        int *pnOut) {
    VLX_ASSERT(n >= 0 && paOut && pnOut);
    if (n > INT_MAX / (int)sizeof(Edge)) return;
    for (int i = 0; i < n; i++) {
        if (!isfinite(aPoint[i].x) || !isfinite(aPoint[i].y)) return;
    }
    Pile<float> out;
    out.a = *paOut;
    out.n = out.nAlloc = *pnOut;

    // The points without repeats, the closing one included.
    VlxScoped<Point> aP((Point *)VlxAlloc((n > 0 ? n : 1) * (int)sizeof(Point)));
    int m = 0;
    for (int i = 0; i < n; i++) {
        Point p = {aPoint[i].x, aPoint[i].y};
        if (m > 0 && p.x == aP[m - 1].x && p.y == aP[m - 1].y) continue;
        aP[m++] = p;
    }
    while (m > 1 && aP[m - 1].x == aP[0].x && aP[m - 1].y == aP[0].y) m--;

    FloatSink sink;
    sink.pOut = &out;
    int nBefore = out.n;
    if (!sweepOutline(aP.get(), m, nullptr, &sink)) {
        // Too costly to cut: the fan from the first point instead.
        out.n = nBefore;
        for (int i = 1; i + 1 < m; i++) {
            const Point *aT[3] = {&aP[0], &aP[i], &aP[i + 1]};
            for (const Point *pT : aT) {
                out.push((float)pT->x);
                out.push((float)pT->y);
            }
        }
    }

    *paOut = out.a;
    *pnOut = out.n;
    out.a = nullptr;
}

// Decides how the face of the n corners aV[aIdx[0]] ... aV[aIdx[n - 1]] is
// filled. Returns VLX_FACE_FAN, adding nothing, when the fan of triangles
// from its first corner fills it as its outline says: a triangle (decided
// without a look at the corners), a face whose outline seen along its
// normal is convex, and a face without a normal. Otherwise returns
// VLX_FACE_CUT and appends to *pOut, three points per triangle, the
// triangles that cover what the even-odd rule puts inside the outline seen
// along the normal, each turning as the face does; the corners of the
// points count from iBase, the number of the face's first corner. A point
// between two corners lies on the face's edge between them, so the
// triangles of a face whose corners do not lie in one plane meet its
// corners and edges. Returns VLX_FACE_FULL, with pOut->n as it was (the
// block may have grown), when the points would pass nMax. A face that
// crosses itself so often that the sweep's budget runs out goes to
// VLX_FACE_FAN as well, adding nothing.
int VlxFillFace(const VlxVertex *aV, const int *aIdx, int n, int iBase,
                int nMax, VlxFacePoints *pOut) {
    VLX_ASSERT(n >= 3 && aV && aIdx && pOut && pOut->n <= nMax);
    VLX_ASSERT(nMax <= INT_MAX / (int)sizeof(VlxFacePoint));
    if (n == 3 || n > INT_MAX / (int)sizeof(Edge)) return VLX_FACE_FAN;
    if (n == 4 && quadConvex(aV, aIdx)) return VLX_FACE_FAN;
    Point aInline[FACE_INLINE_POINTS];
    VlxScoped<Point> aHeap(n > FACE_INLINE_POINTS
                               ? (Point *)VlxAlloc(n * sizeof(Point))
                               : nullptr);
    Point *aP = aHeap.get() ? aHeap.get() : aInline;
    bool isFlipped = false;
    if (!faceProject(aV, aIdx, n, aP, &isFlipped) || outlineConvex(aP, n)) {
        return VLX_FACE_FAN;
    }

    // The points without repeats, each with its corner's number, and room
    // for the ends of the sweep's edges.
    VlxScoped<int> aCorner((int *)VlxAlloc(3 * (size_t)n * sizeof(int)));
    int *aEnd = aCorner.get() + n;
    int m = 0;
    for (int i = 0; i < n; i++) {
        if (m > 0 && aP[i].x == aP[m - 1].x && aP[i].y == aP[m - 1].y) continue;
        aP[m] = aP[i];
        aCorner[m++] = iBase + i;
    }
    while (m > 1 && aP[m - 1].x == aP[0].x && aP[m - 1].y == aP[0].y) m--;

    Pile<VlxFacePoint> out;
    out.a = pOut->a;
    out.n = pOut->n;
    out.nAlloc = pOut->nAlloc;
    FaceSink sink;
    sink.pOut = &out;
    sink.aEnd = aEnd;
    sink.aCorner = aCorner.get();
    sink.isFlipped = isFlipped;
    sink.nMax = nMax;
    bool isSwept = sweepOutline(aP, m, aEnd, &sink);
    pOut->a = out.a;
    pOut->nAlloc = out.nAlloc;
    out.a = nullptr;
    if (!isSwept) return VLX_FACE_FAN;
    if (sink.isFull) return VLX_FACE_FULL;
    pOut->n = out.n;
    return VLX_FACE_CUT;
}
