// vlxbvh.cpp -- bounding volume hierarchies for the hit tests: over the parts
// of a large item (a polygon's faces) and over the scene's draw list.
//
// A hierarchy (VlxBvh) is one block: the header, the nodes and the index of
// every primitive, so that a query walks contiguous memory and a million
// primitives cost one allocation. Each node holds a box (least x y z,
// greatest x y z, single precision); a leaf names a run of aIndex, an inner
// node its two children, which lie next to each other. Invariants: the root
// is node 0; every node's box holds the boxes of the primitives below it;
// aIndex is a permutation of 0 .. nPrim-1; every leaf holds 1 to LEAF_MAX
// primitives. The build orders the primitives along a space-filling curve
// and splits runs of that order (VlxBvhBuild), in linear time, and makes
// the boxes bottom-up afterwards, which is also how a refit recomputes them
// when the primitives moved but stayed the same (a transform of the item).
// A query visits the leaves whose boxes may reach into a pick volume
// (VlxBvhQuery); the nearest-first walk of a pick (VlxBvhNearest) visits
// the leaves whose boxes may reach into the thin tube around the pick ray
// (VlxPickTube), nearest along the ray first, but those that lie wholly
// behind the best hit its visitor has found so far.
//
// The scene's pick index (VlxPickIndex) is a hierarchy over the boxes of
// the draw list's items, with the items in draw-list order beside it, so
// that a query's hits, sorted by their place in that array, come out in the
// order the scene draws the items. The scene builds it on the first hit
// test after items came or went, refits it after they moved, and frees it
// with the widget.
//
// Owns: the hierarchies and the pick index. Calls: the pick volume's box
// test (vlxray.cpp) and the resource layer; the scene and the kinds call it.

#include "vlxInt.h"

#include <algorithm>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

// A node: its box and either a run of the index (n > 0) or, for an inner
// node (n == 0), the first of its two children.
struct VlxBvhNode {
    float aLo[3];
    float aHi[3];
    int iFirst;
    int n;
};
static_assert(sizeof(VlxBvhNode) == 32, "nodes are tight");

struct VlxBvh {
    int nPrim;
    int nNode;
    VlxBvhNode *aNode;                 // inside the block, after the header
    int *aIndex;                    // inside the block, after the nodes
};

struct VlxPickIndex {
    int nItem;
    VlxItem **apItem;               // the draw list's items in order
    float *aBox;                    // their boxes, six floats each
    unsigned char *aKind;           // their kinds (VlxItemType.eKind)
    int anKind[KIND_COUNT];         // how many items of each kind
    VlxBvh *pBvh;                   // over aBox; null when nItem is 0
};

namespace {

// The most primitives of one leaf. A node of more is split so that either
// side keeps at least LEAF_MAX / 2: a hierarchy of n primitives has at most
// n / 4 leaves, and fewer than n / 2 nodes.
enum { LEAF_MAX = 8 };

// How far beyond the bound (in t, the ray from the near plane at 0 to the
// far plane at 1) VlxBvhNearest still walks into a box: room for the
// rounding of where the ray enters a box and of a hit's t, which lie many
// orders below it for any triangle not seen edge-on to within rounding.
const double RAY_SLACK = 1e-6;

// Siblings lie next to each other, the pairs from node 1 on: the node array
// starts half a cache line (of NODE_ALIGN bytes) before a line's start, so
// that every pair of siblings, which a walk reads together, fills one line.
enum { NODE_ALIGN = 64 };
static_assert(2 * sizeof(VlxBvhNode) == NODE_ALIGN, "a pair fills a line");

// The node array of a block whose header ends at pEnd, with NODE_ALIGN
// bytes to spare.
VlxBvhNode *alignedNodes(void *pEnd) {
    uintptr_t a = (uintptr_t)pEnd + sizeof(VlxBvhNode);
    a = (a + NODE_ALIGN - 1) & ~(uintptr_t)(NODE_ALIGN - 1);
    return (VlxBvhNode *)(a - sizeof(VlxBvhNode));
}

// The largest number of nodes a hierarchy of nPrim primitives can take.
size_t nodeBound(size_t nPrim) {
    return nPrim / 2 + 1;
}

// Sets the box of node pNode from the boxes of its primitives (a leaf) or
// of its children (which must have theirs).
void nodeBox(VlxBvh *pBvh, VlxBvhNode *pNode, const float *aBox) {
    float lo[3] = {INFINITY, INFINITY, INFINITY};
    float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    auto take = [&](const float *pLo, const float *pHi) {
        for (int a = 0; a < 3; a++) {
            // A coordinate that is no number reaches everywhere.
            if (!(pLo[a] >= lo[a])) lo[a] = pLo[a] == pLo[a] ? pLo[a] : -INFINITY;
            if (!(pHi[a] <= hi[a])) hi[a] = pHi[a] == pHi[a] ? pHi[a] : INFINITY;
        }
    };
    if (pNode->n > 0) {
        for (int i = 0; i < pNode->n; i++) {
            const float *b = &aBox[6 * (size_t)pBvh->aIndex[pNode->iFirst + i]];
            take(b, b + 3);
        }
    } else {
        for (int c = 0; c < 2; c++) {
            const VlxBvhNode &k = pBvh->aNode[pNode->iFirst + c];
            take(k.aLo, k.aHi);
        }
    }
    memcpy(pNode->aLo, lo, sizeof(lo));
    memcpy(pNode->aHi, hi, sizeof(hi));
}

// Makes every node's box from the primitives' boxes aBox, children before
// parents (a child always has a higher number than its parent).
void allBoxes(VlxBvh *pBvh, const float *aBox) {
    for (int i = pBvh->nNode - 1; i >= 0; i--) {
        nodeBox(pBvh, &pBvh->aNode[i], aBox);
    }
}

// The centre of box b along axis a; a box that is no number, or reaches
// to infinity, sorts as 0.
inline float boxCentre(const float *b, int a) {
    float c = 0.5f * b[a] + 0.5f * b[3 + a];
    return isfinite(c) ? c : 0.0f;
}

// Spreads the 10 low bits of v to every third bit.
inline uint32_t spreadBits(uint32_t v) {
    v &= 0x3ff;
    v = (v | (v << 16)) & 0x030000ff;
    v = (v | (v << 8)) & 0x0300f00f;
    v = (v | (v << 4)) & 0x030c30c3;
    v = (v | (v << 2)) & 0x09249249;
    return v;
}

// Sorts the primitives into the Z order of their boxes' centres: fills
// aKey (room for 2 n) with their Morton codes within the box of all
// centres, each in the high word of an entry whose low word is the
// primitive, and sorts them by an LSD radix sort of three 10-bit digits
// (stable, so equal codes keep their order). Returns the sorted n entries,
// which lie in one half of aKey.
uint64_t *mortonSort(const float *aBox, int n, uint64_t *aKey) {
    float lo[3] = {INFINITY, INFINITY, INFINITY};
    float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (int i = 0; i < n; i++) {
        for (int a = 0; a < 3; a++) {
            float c = boxCentre(&aBox[6 * (size_t)i], a);
            lo[a] = std::min(lo[a], c);
            hi[a] = std::max(hi[a], c);
        }
    }
    double aScale[3];
    for (int a = 0; a < 3; a++) {
        double ext = (double)hi[a] - lo[a];
        aScale[a] = ext > 0.0 ? 1023.0 / ext : 0.0;
    }
    uint64_t *aFrom = aKey, *aTo = aKey + n;
    for (int i = 0; i < n; i++) {
        uint32_t code = 0;
        for (int a = 0; a < 3; a++) {
            double q = (boxCentre(&aBox[6 * (size_t)i], a) - lo[a]) * aScale[a];
            uint32_t u = q > 0.0 ? (q < 1023.0 ? (uint32_t)q : 1023u) : 0u;
            code |= spreadBits(u) << a;
        }
        aFrom[i] = ((uint64_t)code << 32) | (uint32_t)i;
    }
    size_t aCount[1025];
    for (int shift = 32; shift < 62; shift += 10) {
        memset(aCount, 0, sizeof(aCount));
        for (int i = 0; i < n; i++) aCount[((aFrom[i] >> shift) & 0x3ff) + 1]++;
        for (int b = 0; b < 1024; b++) aCount[b + 1] += aCount[b];
        for (int i = 0; i < n; i++) {
            aTo[aCount[(aFrom[i] >> shift) & 0x3ff]++] = aFrom[i];
        }
        std::swap(aFrom, aTo);
    }
    return aFrom;
}

// Where to split the run of n > LEAF_MAX sorted entries aKey: where the
// highest bit in which their codes differ turns on (so that each side is
// one cell of the Z order's grid, and the boxes of siblings overlap
// little), held within LEAF_MAX / 2 of either end; in the middle when all
// codes are equal.
int splitAt(const uint64_t *aKey, int n) {
    uint32_t first = (uint32_t)(aKey[0] >> 32);
    uint32_t last = (uint32_t)(aKey[n - 1] >> 32);
    int s = n / 2;
    if (first != last) {
        uint32_t bit = 1u << (31 - __builtin_clz(first ^ last));
        int lo = 0, hi = n - 1;         // aKey[hi] has the bit, aKey[lo] not
        while (hi - lo > 1) {
            int mid = lo + (hi - lo) / 2;
            if ((uint32_t)(aKey[mid] >> 32) & bit) hi = mid; else lo = mid;
        }
        s = hi;
    }
    return std::min(std::max(s, (int)LEAF_MAX / 2), n - (int)LEAF_MAX / 2);
}

// Whether the box of node may reach into the volume, tested against the
// first nPlane of its planes: with all six, the same arithmetic, and so the
// same answer, as VlxPickVolumeBox, without the call and the copy of the
// box; with the four sides, an answer that is yes wherever that one's is.
inline bool nodeReaches(const VlxPickVolume *pVol, const VlxBvhNode &node,
                        int nPlane) {
    if (pVol->isEmpty) return false;
    for (int k = 0; k < nPlane; k++) {
        const double *p = pVol->aPlane[k];
        double d = p[3] + p[0] * (p[0] > 0.0 ? node.aHi[0] : node.aLo[0]) +
                   p[1] * (p[1] > 0.0 ? node.aHi[1] : node.aLo[1]) +
                   p[2] * (p[2] > 0.0 ? node.aHi[2] : node.aLo[2]);
        if (d < 0.0) return false;
    }
    return true;
}

}  // namespace

extern "C" {

// Builds the hierarchy over the nPrim boxes of aBox (nPrim >= 1). Returns
// it, or null when its block, or the scratch of the build, would exceed
// VLX_BLOCK_MAX (the caller then tests every primitive). Reads aBox only
// during the call.
//
// The primitives are put in the order of their box centres along a
// Z-order curve (Morton codes of 10 bits per axis, sorted by radix), which
// keeps what lies close together in space close together in aIndex; each
// node of more than LEAF_MAX primitives is then split where its run
// crosses from one cell of the curve's grid to the next (splitAt). That
// takes linear time, a few passes over contiguous arrays, where a split by
// sorting at every level would take n log n.
VlxBvh *VlxBvhBuild(const float *aBox, int nPrim) {
    VLX_ASSERT(nPrim >= 1 && aBox);
    size_t nNodeMax = nodeBound((size_t)nPrim);
    Tcl_WideUInt nByte = sizeof(VlxBvh) + NODE_ALIGN +
                         nNodeMax * sizeof(VlxBvhNode) +
                         (Tcl_WideUInt)nPrim * sizeof(int);
    Tcl_WideUInt nScratch = (Tcl_WideUInt)nPrim * 2 * sizeof(uint64_t);
    if (nByte > VLX_BLOCK_MAX || nScratch > VLX_BLOCK_MAX) return nullptr;
    VlxBvh *pBvh = (VlxBvh *)VlxAlloc((size_t)nByte);
    static_assert(sizeof(VlxBvh) % alignof(VlxBvhNode) == 0, "nodes align");
    pBvh->nPrim = nPrim;
    pBvh->aNode = alignedNodes(pBvh + 1);
    pBvh->aIndex = (int *)(pBvh->aNode + nNodeMax);
    VlxScoped<uint64_t> aScratch((uint64_t *)VlxAlloc((size_t)nScratch));
    const uint64_t *aKey = mortonSort(aBox, nPrim, aScratch.get());
    for (int i = 0; i < nPrim; i++) pBvh->aIndex[i] = (int)(uint32_t)aKey[i];

    // Nodes are split in the order they were made; each split appends its
    // two children, so no stack is needed. Every split leaves at least
    // LEAF_MAX / 2 primitives on either side, which nodeBound counts on.
    pBvh->aNode[0].iFirst = 0;
    pBvh->aNode[0].n = nPrim;
    pBvh->nNode = 1;
    for (int iNode = 0; iNode < pBvh->nNode; iNode++) {
        VlxBvhNode *pNode = &pBvh->aNode[iNode];
        int n = pNode->n;
        if (n <= LEAF_MAX) continue;
        int s = splitAt(&aKey[pNode->iFirst], n);
        VLX_ASSERT((size_t)pBvh->nNode + 2 <= nNodeMax);
        int iChild = pBvh->nNode;
        VlxBvhNode *aChild = &pBvh->aNode[iChild];
        aChild[0].iFirst = pNode->iFirst;
        aChild[0].n = s;
        aChild[1].iFirst = pNode->iFirst + s;
        aChild[1].n = n - s;
        pNode->iFirst = iChild;
        pNode->n = 0;
        pBvh->nNode += 2;
    }
    allBoxes(pBvh, aBox);
    return pBvh;
}

// Recomputes the boxes of the hierarchy from the primitives' boxes aBox,
// in the same number and order as at the build.
void VlxBvhRefit(VlxBvh *pBvh, const float *aBox) {
    allBoxes(pBvh, aBox);
}

// Releases the hierarchy; null is ignored.
void VlxBvhFree(VlxBvh *pBvh) {
    VlxFree(pBvh);
}

// Calls xVisit(pCtx, i) for every primitive i whose box may reach into the
// volume (and perhaps some others), leaf by leaf. Stops when a call returns
// non-zero and returns that value; returns 0 otherwise.
int VlxBvhQuery(const VlxBvh *pBvh, const VlxPickVolume *pVol,
                VlxBvhVisit *xVisit, void *pCtx) {
    // Each split either separates codes at their highest differing bit (at
    // most 30 times along a path) or halves a run of equal codes (at most
    // 31 times), so a path has fewer than 64 nodes and the stack, which
    // holds one node more than the depth, never overflows this.
    enum { STACK_MAX = 128 };
    int aStack[STACK_MAX];
    int nStack = 0;
    aStack[nStack++] = 0;
    while (nStack > 0) {
        const VlxBvhNode &node = pBvh->aNode[aStack[--nStack]];
        if (!nodeReaches(pVol, node, 6)) continue;
        if (node.n == 0) {
            VLX_ASSERT(nStack + 2 <= STACK_MAX);
            aStack[nStack++] = node.iFirst + 1;
            aStack[nStack++] = node.iFirst;
            continue;
        }
        for (int i = 0; i < node.n; i++) {
            int rc = xVisit(pCtx, pBvh->aIndex[node.iFirst + i]);
            if (rc) return rc;
        }
    }
    return 0;
}

// Calls xVisit(pCtx, i) for every primitive i whose box may reach into
// the tube around the ray (VlxPickTube) at a t of at most *pBound (plus
// RAY_SLACK), which the visitor may lower as it goes, and perhaps for some
// others. The nodes are walked nearest first, by where the ray enters
// their boxes widened by the tube's reach, so that a visitor that keeps
// the nearest hit soon passes over all that lies behind it. The order is
// not that of aIndex. Stops when a call returns non-zero and returns that
// value; returns 0 otherwise.
//
// Why that entry bounds the least t of what a box shares with the tube
// short of a bound B: a point q of both, at a t of at most B, lies within
// the tube's reach at B of the ray's point p at its t (the reach grows
// with t), so p lies in the box widened by that reach on every side, and
// t is at least where the ray enters that box, and at least tLo. A box
// that the ray, clipped to tLo .. tHi, does not meet once widened holds
// nothing of the tube short of B; one that it enters beyond B neither.
// The entry found with one bound holds for every lower one, so that a
// node on the stack keeps the entry it was pushed with, and is passed
// over when the bound has come to lie before it.
int VlxBvhNearest(const VlxBvh *pBvh, const VlxPickTube *pTube,
                  const double *pBound, VlxBvhVisit *xVisit, void *pCtx) {
    // Along axis a the ray is within the slab of a widened box between
    // (least - reach - o) / d and (greatest + reach - o) / d; aLoOff and
    // aHiOff add the reach and subtract o. An axis along which the ray
    // does not move (1 / d is not finite) cuts only the boxes whose
    // widened slab misses the ray's coordinate.
    double aInv[3], aLoOff[3], aHiOff[3];
    bool aFlat[3];
    const double *o = pTube->aOrigin;
    for (int a = 0; a < 3; a++) {
        aInv[a] = 1.0 / pTube->aDir[a];
        aFlat[a] = !isfinite(aInv[a]);
    }
    // The reach r for the bound bReach, and the offsets that widen by it.
    double bReach = 0.0, r = 0.0;
    auto setReach = [&](double bound) {
        bReach = bound;
        double t = std::min(std::max(bound, pTube->tLo), pTube->tHi);
        r = pTube->reach + pTube->grow * (t - pTube->tLo);
        for (int a = 0; a < 3; a++) {
            aLoOff[a] = -r - o[a];
            aHiOff[a] = r - o[a];
        }
    };
    setReach(*pBound);
    // Where the ray enters the widened box of node, at least tLo; NaN
    // (which passes no test) when it does not meet it between tLo and tHi.
    // A side at infinity gives an infinite t, never a NaN.
    auto entry = [&](const VlxBvhNode &node) {
        double tIn = pTube->tLo, tOut = pTube->tHi;
        for (int a = 0; a < 3; a++) {
            double lo = node.aLo[a] + aLoOff[a], hi = node.aHi[a] + aHiOff[a];
            if (aFlat[a]) {
                if (!(lo <= 0.0 && hi >= 0.0)) return (double)NAN;
                continue;
            }
            double t0 = lo * aInv[a], t1 = hi * aInv[a];
            tIn = std::max(tIn, std::min(t0, t1));
            tOut = std::min(tOut, std::max(t0, t1));
        }
        return tIn <= tOut ? tIn : (double)NAN;
    };
    // Whether a box entered at tIn may still hold what lies no farther
    // than the bound; a box that is not met (NaN) never does.
    auto inReach = [&](double tIn) { return tIn - RAY_SLACK <= *pBound; };

    // The walk goes down to the nearer child that may hold something and
    // leaves the other on the stack with its entry; a node taken from the
    // stack is passed over when the bound has come to lie before its
    // entry. The stack holds fewer nodes than a path is long (the depth
    // bound of VlxBvhQuery).
    enum { STACK_MAX = 128 };
    int aNodeAt[STACK_MAX];             // a node and its entry, kept in
    double aEntryAt[STACK_MAX];         // two arrays of plain words
    int nStack = 0;
    if (!inReach(entry(pBvh->aNode[0]))) return 0;
    int iNode = 0;
    for (;;) {
        const VlxBvhNode &node = pBvh->aNode[iNode];
        if (node.n == 0) {
            // A lower bound narrows the tube (never the other way round:
            // the bound only falls).
            if (*pBound < bReach) setReach(*pBound);
            int iChild = node.iFirst;
            double t0 = entry(pBvh->aNode[iChild]);
            double t1 = entry(pBvh->aNode[iChild + 1]);
            bool in0 = inReach(t0), in1 = inReach(t1);
            // The farther child (or one out of reach, whose entry fails
            // every test) goes on the stack unasked, which spares a branch
            // on data that a predictor cannot guess.
            bool isFirstNearer = in0 && (!in1 || t0 < t1);
            VLX_ASSERT(nStack < STACK_MAX);
            aNodeAt[nStack] = isFirstNearer ? iChild + 1 : iChild;
            aEntryAt[nStack++] = isFirstNearer ? (in1 ? t1 : (double)NAN)
                                               : (in0 ? t0 : (double)NAN);
            if (in0 || in1) {
                iNode = isFirstNearer ? iChild : iChild + 1;
                continue;
            }
        } else {
            for (int i = 0; i < node.n; i++) {
                int rc = xVisit(pCtx, pBvh->aIndex[node.iFirst + i]);
                if (rc) return rc;
            }
        }
        do {
            if (nStack == 0) return 0;
            --nStack;
        } while (!inReach(aEntryAt[nStack]));
        iNode = aNodeAt[nStack];
    }
}

// Sets aBox to the box of the n vertices aVertex[aIndex[i]] (aVertex[i]
// without aIndex). No vertex gives the empty box (least above greatest); a
// coordinate that is no number gives a box that reaches everywhere there.
void VlxBoxOfVertices(const VlxVertex *aVertex, const int *aIndex, int n,
                      float aBox[6]) {
    float lo[3] = {INFINITY, INFINITY, INFINITY};
    float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    bool isNan = false;
    for (int i = 0; i < n; i++) {
        const float *v = &aVertex[aIndex ? aIndex[i] : i].x;
        for (int a = 0; a < 3; a++) {
            if (v[a] < lo[a]) lo[a] = v[a];
            if (v[a] > hi[a]) hi[a] = v[a];
            if (v[a] != v[a]) isNan = true;
        }
    }
    if (isNan) {
        for (int a = 0; a < 3; a++) {
            lo[a] = -INFINITY;
            hi[a] = INFINITY;
        }
    }
    memcpy(aBox, lo, sizeof(lo));
    memcpy(aBox + 3, hi, sizeof(hi));
}

// ---------------------------------------------------------------------------
// The scene's pick index.

// Builds the pick index of the draw list apDraw (nDraw items): its items in
// order, their boxes and kinds, and the hierarchy over them. Clears the
// items' ITEMFLAG_BOX_STALE. Returns the index (never null; when the hierarchy
// cannot be had, every item is tested).
VlxPickIndex *VlxPickIndexBuild(VlxItem *const *apDraw, size_t nDraw) {
    int n = (int)nDraw;
    VlxPickIndex *pIndex = (VlxPickIndex *)VlxAlloc(sizeof(VlxPickIndex));
    memset(pIndex, 0, sizeof(*pIndex));
    pIndex->nItem = n;
    if (n == 0) return pIndex;
    pIndex->apItem = (VlxItem **)VlxAlloc(n * sizeof(VlxItem *));
    pIndex->aBox = (float *)VlxAlloc(6 * sizeof(float) * (size_t)n);
    pIndex->aKind = (unsigned char *)VlxAlloc((size_t)n);
    for (int i = 0; i < n; i++) {
        VlxItem *p = apDraw[i];
        pIndex->apItem[i] = p;
        VLX_ASSERT(p->pType->eKind >= 0 && p->pType->eKind < KIND_COUNT);
        pIndex->aKind[i] = (unsigned char)p->pType->eKind;
        pIndex->anKind[p->pType->eKind]++;
        VlxBoxOfVertices(p->aVertex, nullptr, p->nVertex, &pIndex->aBox[6 * i]);
        p->flags &= ~ITEMFLAG_BOX_STALE;
    }
    pIndex->pBvh = VlxBvhBuild(pIndex->aBox, n);
    return pIndex;
}

// Whether the index holds the items of the draw list apDraw (nDraw items)
// in its order.
int VlxPickIndexFits(const VlxPickIndex *pIndex, VlxItem *const *apDraw,
                     size_t nDraw) {
    if (nDraw != (size_t)pIndex->nItem) return 0;
    return nDraw == 0
           || memcmp(pIndex->apItem, apDraw, nDraw * sizeof(VlxItem *)) == 0;
}

// Takes the new boxes of the items marked ITEMFLAG_BOX_STALE (clearing the
// mark) and, when any was, refits the hierarchy.
void VlxPickIndexRefit(VlxPickIndex *pIndex) {
    bool isMoved = false;
    for (int i = 0; i < pIndex->nItem; i++) {
        VlxItem *p = pIndex->apItem[i];
        if (!(p->flags & ITEMFLAG_BOX_STALE)) continue;
        VlxBoxOfVertices(p->aVertex, nullptr, p->nVertex, &pIndex->aBox[6 * i]);
        p->flags &= ~ITEMFLAG_BOX_STALE;
        isMoved = true;
    }
    if (isMoved && pIndex->pBvh) VlxBvhRefit(pIndex->pBvh, pIndex->aBox);
}

// Releases the index; null is ignored.
void VlxPickIndexFree(VlxPickIndex *pIndex) {
    if (!pIndex) return;
    VlxBvhFree(pIndex->pBvh);
    VlxFree(pIndex->apItem);
    VlxFree(pIndex->aBox);
    VlxFree(pIndex->aKind);
    VlxFree(pIndex);
}

namespace {

// The ordinals a query gathers: those of the items of the kinds in mask.
struct OrdinalSink {
    const unsigned char *aKind;
    unsigned mask;
    int n;
    int nAlloc;
    int *aOrdinal;                  // null until the first
};

int ordinalVisit(void *pCtx, int iPrim) {
    OrdinalSink *p = (OrdinalSink *)pCtx;
    if (!(p->mask & (1u << p->aKind[iPrim]))) return 0;
    if (p->n == p->nAlloc) {
        p->nAlloc = 2 * p->nAlloc + 64;
        p->aOrdinal = (int *)VlxRealloc(p->aOrdinal, p->nAlloc * sizeof(int));
    }
    p->aOrdinal[p->n++] = iPrim;
    return 0;
}

}  // namespace

// Sets *paOrdinal to a new block (or null) of the places in the draw list,
// ascending, of the items of the kinds in kindMask (bit 1 << eKind) whose
// boxes may reach into the volume, and returns their number. The caller
// frees the block.
int VlxPickIndexQuery(const VlxPickIndex *pIndex, const VlxPickVolume *pVol,
                      unsigned kindMask, int **paOrdinal) {
    OrdinalSink sink = {pIndex->aKind, kindMask, 0, 0, nullptr};
    *paOrdinal = nullptr;
    bool isAny = false;
    for (int k = 0; k < KIND_COUNT; k++) {
        if ((kindMask & (1u << k)) && pIndex->anKind[k] > 0) isAny = true;
    }
    if (!isAny) return 0;
    if (!pIndex->pBvh) {
        for (int i = 0; i < pIndex->nItem; i++) {
            if (VlxPickVolumeBox(pVol, &pIndex->aBox[6 * i])) ordinalVisit(&sink, i);
        }
    } else {
        VlxBvhQuery(pIndex->pBvh, pVol, ordinalVisit, &sink);
        std::sort(sink.aOrdinal, sink.aOrdinal + sink.n);
    }
    *paOrdinal = sink.aOrdinal;
    return sink.n;
}

// The item at place iOrdinal of the index's draw list.
VlxItem *VlxPickIndexItem(const VlxPickIndex *pIndex, int iOrdinal) {
    VLX_ASSERT(iOrdinal >= 0 && iOrdinal < pIndex->nItem);
    return pIndex->apItem[iOrdinal];
}

// The number of items in the index.
int VlxPickIndexSize(const VlxPickIndex *pIndex) {
    return pIndex->nItem;
}

}  // extern "C"
