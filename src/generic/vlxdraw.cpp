// vlxdraw.cpp -- drawing: the frame, its passes and the depth-sorted queue.
//
// A frame (VlxDrawFrame) sets the standing GL state of the protocol in
// vlxInt.h, loads the camera and the lights, draws the draw list (the
// opaque pass: each item's xDraw, or runs of items through their kind's
// xDrawRun), runs the depth-sorted queue that the drawers filled with what
// has to be drawn in order (translucent faces and polylines), lets the
// overlays queue themselves by layer and runs the queue again (the overlay
// pass), and shows the picture. Hit tests are answered on the CPU (the
// scene's pick pass); only the test library draws into OpenGL's selection
// buffer, with selectMode set, and then VlxDrawQueue runs a callback at
// once instead of queueing it. VlxDrawServe decides how a redraw request is
// served: by a frame, by showing the kept picture of the saveunder modes
// again, or not at all.
//
// Overlays placed at world points (labels) take their window positions
// from the frame projection, the camera projection of the frame (or of the
// test library's selection pass) as the window shows it (selectMode narrows
// OpenGL's projection to the pick rectangle, but not this one). While the overlay pass queues its drawing,
// such an overlay may ask for the depth the 3-D pass left at a window pixel
// (VlxDrawDepthProbe); the pass reads every probe of the frame at once
// before it runs the queue, so the queued callbacks find the depths there
// (VlxDrawProbeDepth). One read of the rectangle that holds them all, when
// that rectangle is small for their number; else one read per probe: each
// read waits for OpenGL to finish the picture, and a large rectangle costs
// more than the waits.
//
// An off-screen picture (VlxDrawPicture, for snapshot and export) is drawn
// by the same passes into whatever framebuffer is bound, at the picture's
// size instead of the window's, always with OpenGL's overlays (as without
// -saveunder), and neither counted as a redraw nor shown. A picture larger
// than one framebuffer is drawn in parts: each part's projection is the
// whole picture's followed by the part's scaling (loadTile), so that every
// part shows its piece of the one picture, overlays keeping their pixel
// sizes; depth probes are read from the part that holds their pixel.
//
// A snapshot's picture is drawn in the orientation of the window's buffer,
// rows top first (see vlxoffscreen.cpp): by the framebuffer itself where
// the driver can turn it, else upside down by the projection (loadTile),
// the winding of front faces turned to match. Its rows are then read back
// in a photo's order.
//
// An export draws into OpenGL's feedback buffer, where the order of the
// primitives' depths decides how they are stacked: the 3-D passes then
// take the depths 0.5 to 1 and each overlay call a depth of its own below
// 0.5, falling in the order of the overlay queue, so that overlays come out
// above the scene and in their layers' order. Feedback draws no depth, so
// an export reads no probes; nor does a multisampled snapshot, whose depth
// cannot be read in the middle of a picture.
//
// The queue is kept in blocks, since one block holds at most VLX_BLOCK_MAX
// bytes and a scene may queue more: the first block, aCallback, doubles from
// CALLBACK_INITIAL entries up to the block size B (nCallbackBlock entries,
// by default the largest power of two that fits); once it is full, further
// entries go into blocks of B entries each, apCallbackMore. With
// j = i - nCallbackAlloc, entry i of the queue is aCallback[i] for j < 0 and
// apCallbackMore[j / B][j % B] otherwise. Running the queue sorts every
// block by itself, merges the blocks when there are several, and frees the
// further blocks again; the first block and its sorting spare stay for the
// next redraw.
//
// Owns: the GL state of a redraw and of an off-screen picture, the
// material record, the overlay
// projection, the frame projection, the depth probes and the queue (the
// drawing fields of VlxWidget). What to draw is handed in by the scene.
//
// Calls: the kinds through their descriptors (xDraw) and the light kind's
// VlxDrawLights, the matrix module for the camera projection, the
// surface and the resource layer. Never the scene, the search, the item
// framework or the widget's life.

#include "vlxInt.h"

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

namespace {

// First size of the widget's draw-callback array, in entries; it doubles
// when full, up to the block size.
enum { CALLBACK_INITIAL = 1000 };

// Entries per block of the draw-callback queue, unless the widget sets fewer:
// the largest power of two whose block fits one allocation.
constexpr size_t CALLBACK_BLOCK =
    VlxFloorPow2(VLX_BLOCK_MAX / sizeof(VlxCallback));
static_assert(CALLBACK_BLOCK >= CALLBACK_INITIAL,
              "the first block starts below the block size");
// How many entries ahead the queue's run fetches an item into the cache.
enum { CALLBACK_PREFETCH = 4 };

// The depth probes of a pass are read in one rectangle when it holds at
// most PROBE_BATCH_BASE + PROBE_BATCH_EACH pixels per probe.
enum { PROBE_BATCH_BASE = 4096, PROBE_BATCH_EACH = 256 };

// The sort key of a queued depth: an unsigned number that orders as the
// depth does (negative zero as zero; NaN is never queued).
inline uint32_t depthKey(float depth) {
    depth += 0.0f;
    uint32_t bits;
    memcpy(&bits, &depth, sizeof(bits));
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

// Sorts the n queued callbacks of a by ascending depth, of equal depths the
// later-queued first, using aSpare (room for n) as scratch: a radix sort of
// the depth keys, one byte per pass. Each pass keeps the order of equal
// bytes, and the first reads the queue from its end, so that equal depths
// come out later-queued first. Four passes leave the result in a.
void sortCallbacks(VlxCallback *a, VlxCallback *aSpare, size_t n) {
    VlxCallback *pFrom = a, *pTo = aSpare;
    for (int shift = 0; shift < 32; shift += 8) {
        size_t aCount[257] = {0};
        for (size_t i = 0; i < n; i++) {
            aCount[((depthKey(pFrom[i].depth) >> shift) & 0xff) + 1]++;
        }
        for (int b = 0; b < 256; b++) aCount[b + 1] += aCount[b];
        for (size_t j = 0; j < n; j++) {
            size_t i = shift == 0 ? n - 1 - j : j;
            pTo[aCount[(depthKey(pFrom[i].depth) >> shift) & 0xff]++] = pFrom[i];
        }
        VlxCallback *pSwap = pFrom;
        pFrom = pTo;
        pTo = pSwap;
    }
    VLX_ASSERT(pFrom == a);
}

// The number of entries per block of the widget's draw-callback queue.
size_t callbackBlock(const VlxWidget *pWidget) {
    size_t n = pWidget->nCallbackBlock;
    return n > 0 && n < CALLBACK_BLOCK ? n : (size_t)CALLBACK_BLOCK;
}

// The place for the next entry of the widget's queue, making room for it:
// the first block grows until it has the block size, then a further block is
// added whenever the last one is full.
VlxCallback *callbackSlot(VlxWidget *pWidget) {
    size_t nBlock = callbackBlock(pWidget);
    size_t n = pWidget->nCallback;
    if (n < pWidget->nCallbackAlloc) return &pWidget->aCallback[n];
    if (pWidget->nCallbackAlloc < nBlock) {
        VLX_ASSERT(n == pWidget->nCallbackAlloc);
        size_t nAlloc = 2 * n;
        if (nAlloc < CALLBACK_INITIAL) nAlloc = CALLBACK_INITIAL;
        if (nAlloc > nBlock) nAlloc = nBlock;
        size_t nByte = nAlloc * sizeof(VlxCallback);
        pWidget->aCallback = (VlxCallback *)VlxRealloc(pWidget->aCallback, nByte);
        VlxFree(pWidget->aCallbackSpare);
        pWidget->aCallbackSpare = (VlxCallback *)VlxAlloc(nByte);
        pWidget->nCallbackAlloc = nAlloc;
        return &pWidget->aCallback[n];
    }
    size_t iMore = n - pWidget->nCallbackAlloc;
    size_t iBlock = iMore / nBlock;
    VLX_ASSERT(iBlock <= (size_t)pWidget->nCallbackMore);
    if (iBlock == (size_t)pWidget->nCallbackMore) {
        VLX_ASSERT(iMore % nBlock == 0);
        // The array of blocks has room for a power of two of them.
        if ((iBlock & (iBlock - 1)) == 0) {
            pWidget->apCallbackMore = (VlxCallback **)VlxRealloc(
                pWidget->apCallbackMore,
                (iBlock ? 2 * iBlock : 1) * sizeof(VlxCallback *));
        }
        pWidget->apCallbackMore[iBlock] =
            (VlxCallback *)VlxAlloc(nBlock * sizeof(VlxCallback));
        pWidget->nCallbackMore++;
    }
    return &pWidget->apCallbackMore[iBlock][iMore % nBlock];
}

// Runs one entry of the queue, the k-th of n run by this pass (isOverlay:
// the overlay pass). In an export the entry gets its depth (see the file
// header), and the target's xItem is told of the item first.
inline void runEntry(VlxWidget *pWidget, const VlxCallback *p, size_t k,
                     size_t n, bool isOverlay) {
    const VlxDrawTarget *pTarget = pWidget->pTarget;
    if (pTarget && pTarget->xItem) {
        if (isOverlay) {
            double d = 0.5 * (double)(n - k) / (double)(n + 1);
            glDepthRange(d, d);
        }
        pTarget->xItem(pWidget, p->pItem, pTarget->clientData);
    }
    p->xCallback(p->pItem, p->iArg);
}

// Runs the queue of a widget whose entries fill more than the first block:
// sorts each block by itself (the spare, as large as the first block, holds
// any block), then runs the entries of all blocks in one ascending order,
// taking of equal depths the one from the later block first (its entries
// were queued later), which is the order a single sort gives. A binary heap
// of the blocks, ordered by their next entries, picks the next one.
void runCallbackBlocks(VlxWidget *pWidget, bool isOverlay) {
    size_t nBlock = callbackBlock(pWidget);
    size_t nFirst = pWidget->nCallbackAlloc;
    int nPart = 1 + pWidget->nCallbackMore;
    VLX_ASSERT(nFirst >= nBlock && pWidget->nCallback > nFirst);
    VlxScoped<VlxCallback *> apPart(
        (VlxCallback **)VlxAlloc(nPart * sizeof(VlxCallback *)));
    VlxScoped<size_t> anLeft((size_t *)VlxAlloc(nPart * sizeof(size_t)));
    VlxScoped<int> aHeap((int *)VlxAlloc(nPart * sizeof(int)));
    size_t nRest = pWidget->nCallback - nFirst;
    for (int k = 0; k < nPart; k++) {
        apPart[k] = k == 0 ? pWidget->aCallback : pWidget->apCallbackMore[k - 1];
        anLeft[k] = k == 0 ? nFirst : nRest < nBlock ? nRest : nBlock;
        if (k > 0) nRest -= anLeft[k];
        VLX_ASSERT(anLeft[k] > 0);
        sortCallbacks(apPart[k], pWidget->aCallbackSpare, anLeft[k]);
    }
    VLX_ASSERT(nRest == 0);

    // Whether block a's next entry runs before block b's.
    auto before = [&](int a, int b) {
        uint32_t ka = depthKey(apPart[a]->depth);
        uint32_t kb = depthKey(apPart[b]->depth);
        return ka < kb || (ka == kb && a > b);
    };
    // Moves the block at heap place i down to where it belongs.
    int nHeap = 0;
    auto siftDown = [&](int i) {
        for (;;) {
            int c = 2 * i + 1;
            if (c >= nHeap) return;
            if (c + 1 < nHeap && before(aHeap[c + 1], aHeap[c])) c++;
            if (!before(aHeap[c], aHeap[i])) return;
            int t = aHeap[c];
            aHeap[c] = aHeap[i];
            aHeap[i] = t;
            i = c;
        }
    };
    for (int k = 0; k < nPart; k++) aHeap[nHeap++] = k;
    for (int i = nHeap / 2 - 1; i >= 0; i--) siftDown(i);
    size_t nAll = pWidget->nCallback;
    for (size_t iRun = 0; nHeap > 0; iRun++) {
        int k = aHeap[0];
        VlxCallback *p = apPart[k]++;
        if (--anLeft[k] == 0) aHeap[0] = aHeap[--nHeap];
        siftDown(0);
        runEntry(pWidget, p, iRun, nAll, isOverlay);
    }

    for (int k = 0; k < pWidget->nCallbackMore; k++) {
        VlxFree(pWidget->apCallbackMore[k]);
    }
    VlxFree(pWidget->apCallbackMore);
    pWidget->apCallbackMore = nullptr;
    pWidget->nCallbackMore = 0;
}

// Runs the queue: sorted by depth (ties: the later-queued first), then
// empties it; it holds entries only when drawing into the window (with
// selectMode set callbacks run at once). The first
// block is kept for the next redraw. Nothing queued writes depth
// (translucent faces and lists, and the overlays, drawn with depth writes
// off anyway), so depth writes are off once for the whole run: switching
// them for every callback would cut OpenGL's batch of vertices each time.
// Depth writes are on afterwards, as the standing state has them.
// isOverlay: the overlay pass runs it.
void runQueue(VlxWidget *pWidget, bool isOverlay = false) {
    if (pWidget->nCallback == 0) return;
    VLX_ASSERT(!pWidget->selectMode);
    glDepthMask(GL_FALSE);
    size_t n = pWidget->nCallback;
    if (n > pWidget->nCallbackAlloc) {
        runCallbackBlocks(pWidget, isOverlay);
    } else {
        if (n > 1) sortCallbacks(pWidget->aCallback, pWidget->aCallbackSpare, n);
        for (size_t i = 0; i < n; i++) {
            VlxCallback *p = &pWidget->aCallback[i];
            if (i + CALLBACK_PREFETCH < n) {
                VlxPrefetchItem(
                    pWidget->aCallback[i + CALLBACK_PREFETCH].pItem);
            }
            runEntry(pWidget, p, i, n, isOverlay);
        }
    }
    glDepthMask(GL_TRUE);
    pWidget->nCallback = 0;
}

// Loads into OpenGL's current matrix the scaling that takes the part of an
// off-screen picture drawn now to the whole of the device square, turned
// upside down when the picture is (see the file header); the identity when
// there is no picture or it is drawn whole and upright.
void loadTile(const VlxWidget *pWidget) {
    glLoadIdentity();
    const VlxDrawTarget *t = pWidget->pTarget;
    if (t && t->isFlipped) glScaled(1.0, -1.0, 1.0);
    if (t == nullptr || pWidget->selectMode
        || (t->x == 0 && t->y == 0 && t->w == t->width && t->h == t->height)) {
        return;
    }
    // The part's device rectangle: x from left to right, y (up) from
    // bottom to top.
    double left = 2.0 * t->x / t->width - 1.0;
    double right = 2.0 * (t->x + t->w) / t->width - 1.0;
    double top = 1.0 - 2.0 * t->y / t->height;
    double bottom = 1.0 - 2.0 * (t->y + t->h) / t->height;
    double aMatrix[16] = {0};
    aMatrix[0] = 2.0 / (right - left);
    aMatrix[5] = 2.0 / (top - bottom);
    aMatrix[10] = 1.0;
    aMatrix[12] = -(right + left) / (right - left);
    aMatrix[13] = -(top + bottom) / (top - bottom);
    aMatrix[15] = 1.0;
    glMultMatrixd(aMatrix);
}

// Loads the widget's camera projection into OpenGL's projection matrix and
// leaves the matrix mode at GL_PROJECTION; in a part of an off-screen
// picture the projection is narrowed to that part (loadTile). The widget's GL
// context must be current. When no projection can be made (a window without
// area, a camera whose location equals its center or whose up vector is
// parallel to its line of sight), loads a matrix that carries every vertex
// outside the view volume, so that no 3-D item is drawn or hit rather than a
// stale or meaningless view.
void loadCamera(VlxWidget *pWidget) {
    double aMatrix[16];
    VlxTransform projection;
    if (VlxTransformProjection(pWidget, &projection) == TCL_OK) {
        VlxTransformToMatrix(&projection, aMatrix);
    } else {
        // x = 2w for every vertex: outside -w <= x <= w.
        memset(aMatrix, 0, sizeof(aMatrix));
        aMatrix[12] = 2.0;
        aMatrix[15] = 1.0;
    }
    glMatrixMode(GL_PROJECTION);
    loadTile(pWidget);
    glMultMatrixd(aMatrix);
}

// The opaque pass: draws every item of the draw list, which holds only
// visible drawn 3-D items, in one array; items of a kind with xDrawRun go
// in runs, unless a target asks to be told of every item (an export), each
// kind told of the list before its first run (xDrawPrepare). The pass
// fetches items ahead of the one it draws.
void drawOpaque(VlxWidget *pWidget, VlxItem *const *apDraw, size_t nDraw) {
    const VlxDrawTarget *pTarget = pWidget->pTarget;
    bool isToldOfItems = pTarget && pTarget->xItem;
    bool aPrepared[KIND_COUNT] = {};
    for (size_t i = 0; i < nDraw; i++) {
        VlxItem *pItem = apDraw[i];
        if (i + VLX_PREFETCH_AHEAD < nDraw) {
            VlxPrefetchItem(apDraw[i + VLX_PREFETCH_AHEAD]);
        }
        if (isToldOfItems) {
            pTarget->xItem(pWidget, pItem, pTarget->clientData);
        } else if (pItem->pType->xDrawRun && !pWidget->selectMode) {
            const VlxItemType *pType = pItem->pType;
            if (pType->xDrawPrepare && !aPrepared[pType->eKind]) {
                pType->xDrawPrepare(pWidget, apDraw, nDraw);
                aPrepared[pType->eKind] = true;
            }
            // A run draws at least this item; the loop's step adds one.
            i += pItem->pType->xDrawRun(pWidget, &apDraw[i], nDraw - i) - 1;
            continue;
        }
        pItem->pType->xDraw(pWidget, pItem);
    }
}

// Sets the widget's frame projection from its camera and window (none when
// the camera admits no projection or the window has no area). Called before
// a frame draws (the test library's selection pass sets the same two
// fields before it sets selectMode, so that they are not narrowed to a pick
// rectangle).
void frameProjectionSet(VlxWidget *pWidget) {
    VLX_ASSERT(!pWidget->selectMode);
    pWidget->hasFrameProjection =
        VlxTransformProjection(pWidget, &pWidget->frameProjection) == TCL_OK;
}

// Fills in the depth of every probe asked for in this pass from the depth
// buffer, which holds the finished 3-D pass (see the file header). The
// pixel-store modes of packing are OpenGL's defaults afterwards.
void readProbes(VlxWidget *pWidget) {
    int n = pWidget->nProbe;
    if (n == 0) return;
    VlxDepthProbe *a = pWidget->aProbe;
    // Each probe's pixel in the framebuffer, in OpenGL's columns and rows
    // from the bottom: the window's row H - 1 - y; in a part of an
    // off-screen picture, whose rows run top first, row y less the part's
    // top. A pixel outside the part is not read (nothing lies in front).
    const VlxDrawTarget *t = pWidget->pTarget;
    int W = t ? t->w : pWidget->width, H = t ? t->h : pWidget->height;
    auto place = [&](const VlxDepthProbe &probe, int *pX, int *pY) {
        *pX = t ? probe.x - t->x : probe.x;
        *pY = t ? probe.y - t->y : H - 1 - probe.y;
        return *pX >= 0 && *pX < W && *pY >= 0 && *pY < H;
    };
    int x1 = INT_MAX, y1 = INT_MAX, x2 = INT_MIN, y2 = INT_MIN, nIn = 0;
    for (int i = 0; i < n; i++) {
        int x, y;
        if (!place(a[i], &x, &y)) continue;
        nIn++;
        if (x < x1) x1 = x;
        if (x > x2) x2 = x;
        if (y < y1) y1 = y;
        if (y > y2) y2 = y;
    }
    if (nIn == 0) return;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    long long w = x2 - x1 + 1, h = y2 - y1 + 1;
    if (w * h <= PROBE_BATCH_BASE + (long long)PROBE_BATCH_EACH * nIn) {
        VlxScoped<float> aDepth(
            (float *)VlxAlloc((size_t)(w * h) * sizeof(float)));
        glReadPixels(x1, y1, (GLsizei)w, (GLsizei)h, GL_DEPTH_COMPONENT,
                     GL_FLOAT, aDepth.get());
        for (int i = 0; i < n; i++) {
            int x, y;
            if (place(a[i], &x, &y)) {
                a[i].depth = aDepth[(size_t)((y - y1) * w + (x - x1))];
            }
        }
    } else {
        for (int i = 0; i < n; i++) {
            int x, y;
            if (place(a[i], &x, &y)) {
                glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
                             &a[i].depth);
            }
        }
    }
}

// Takes the overview transform that VlxDrawOverlayBegin put on the
// projection stack off again, if it did.
void overlayEnd(VlxWidget *pWidget) {
    if (!pWidget->overlayProjection) return;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    pWidget->overlayProjection = 0;
}

// The overlay pass: with depth testing and depth writes off, lets every
// visible overlay queue its drawing (newest first, so that among equal
// layers the oldest ends up beneath), letting them ask for depth probes,
// reads the probes, runs the queue, takes the overlays' projection
// off again, and turns depth testing and writes back on and blending back
// to the standing state.
void drawOverlays(VlxWidget *pWidget, VlxOverlay *pOverlay) {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    pWidget->nProbe = 0;
    // An export's feedback draws no depth to read, nor can a multisampled
    // snapshot's be read (see the file header).
    const VlxDrawTarget *pTarget = pWidget->pTarget;
    pWidget->probeFrame = !(pTarget && (pTarget->xText
                            || !VlxSurfaceOffscreenDepthReadable(pWidget)));
    pWidget->probeOpen = pWidget->probeFrame;
    for (VlxOverlay *p = pOverlay; p; p = p->pNext) {
        VlxItem *pItem = p->pItem;
        if (pItem->pType->xDraw && !pItem->hidden) {
            pItem->pType->xDraw(pWidget, pItem);
        }
    }
    pWidget->probeOpen = 0;
    readProbes(pWidget);
    runQueue(pWidget, true);
    pWidget->nProbe = 0;
    overlayEnd(pWidget);
    if (!pWidget->enablealpha) glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

// Shows the finished picture: a buffer swap, or in the saveunder modes one
// copy of the pixmap onto the window.
void pixmapToWindow(VlxWidget *pWidget) {
    if (pWidget->saveunder == SAVEUNDER_NONE) {
        if (!VlxSurfaceMakeCurrent(pWidget)) return;
        int w, h;
        VlxSurfaceBounds(pWidget, &w, &h);
        glViewport(0, 0, w, h);
        VlxSurfacePresent(pWidget);
        return;
    }
    VlxSurfacePixmapShow(pWidget);
    pWidget->nCopy++;
}

void beginPicture(VlxWidget *pWidget, int w, int h);
void drawPasses(VlxWidget *pWidget, const VlxDrawContent *pContent);

// Draws the whole scene of pContent into the window now. An unmapped
// window, or one without a GL context, draws nothing. The widget's context
// must be current.
void drawScene(VlxWidget *pWidget, const VlxDrawContent *pContent) {
    Tk_Window tkwin = pWidget->tkwin;
    Tk_MakeWindowExist(tkwin);
    int w = Tk_Width(tkwin), h = Tk_Height(tkwin);
    if (!Tk_IsMapped(tkwin) || pWidget->glContext == nullptr) return;

    VlxSurfaceResize(pWidget, w, h);
    pWidget->width = w;
    pWidget->height = h;
    beginPicture(pWidget, w, h);
    pWidget->nRedraw++;
    frameProjectionSet(pWidget);
    drawPasses(pWidget, pContent);
}

// Sets the standing state of a picture (see the GL state protocol) whose
// framebuffer part is w x h pixels, and clears it to the background.
void beginPicture(VlxWidget *pWidget, int w, int h) {
    glViewport(0, 0, w, h);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glShadeModel(GL_SMOOTH);
    glClearColor(pWidget->background.red, pWidget->background.green,
                 pWidget->background.blue, pWidget->background.alpha);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (pWidget->enablealpha) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    pWidget->materialValid = 0;
}

// The passes of a picture once its standing state is set: the camera and
// the lights, the opaque pass, the depth-sorted queue and the overlays;
// then, for the window's picture, showing it.
void drawPasses(VlxWidget *pWidget, const VlxDrawContent *pContent) {
    loadCamera(pWidget);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    VlxDrawLights(pWidget);

    drawOpaque(pWidget, pContent->apDraw, pContent->nDraw);
    runQueue(pWidget);

    if (pWidget->pTarget) {
        drawOverlays(pWidget, pContent->pOverlay);
        return;
    }
    if (pWidget->saveunder != SAVEUNDER_NONE) {
        // The overlays of the pixmap modes are drawn outside GL over the
        // finished 3-D picture, so it must reach the pixmap first.
        glFlush();
        VlxSurfaceReadIntoPixmap(pWidget);
    }
    drawOverlays(pWidget, pContent->pOverlay);
    if (pWidget->saveunder == SAVEUNDER_NONE) glFlush();
    pixmapToWindow(pWidget);
}

}  // namespace

extern "C" {

// Serves a redraw request of the extent state (STATE_REDRAW_*), the
// largest of the requests merged since the last one was served. Without a
// pixmap mode every request is a full redraw. Overlays in the pixmap modes
// are drawn over the GL picture, so an overlay change needs the whole
// picture again; a window-only request is served by showing the kept
// picture again, once one of the window's size holds a picture. An
// unmapped window draws nothing: in the pixmap modes its kept picture is
// let go (it no longer shows the scene, and the exposure that comes with the
// next map then draws afresh instead of copying it). Returns 1 when the
// whole scene is to be drawn now, the context being current and the kept
// picture ready: the caller then draws the scene with VlxDrawFrame.
int VlxDrawServe(VlxWidget *pWidget, int state) {
    VLX_ASSERT(state != STATE_NONE);
    Tk_MakeWindowExist(pWidget->tkwin);
    if (pWidget->saveunder == SAVEUNDER_NONE || state == STATE_REDRAW_OVERLAY) {
        state = STATE_REDRAW_ALL;
    } else if (state == STATE_REDRAW_WINDOW
               && (pWidget->pixmapwidth == 0
                   || pWidget->pixmapwidth != Tk_Width(pWidget->tkwin)
                   || pWidget->pixmapheight != Tk_Height(pWidget->tkwin))) {
        state = STATE_REDRAW_ALL;
    }

    if (state != STATE_REDRAW_ALL) {
        pixmapToWindow(pWidget);
        return 0;
    }
    if (pWidget->saveunder != SAVEUNDER_NONE && !Tk_IsMapped(pWidget->tkwin)) {
        VlxSurfacePixmapFree(pWidget);
        return 0;
    }
    int ok = Tk_IsMapped(pWidget->tkwin);
    if (ok && pWidget->saveunder != SAVEUNDER_NONE) {
        ok = VlxSurfacePixmapEnsure(pWidget);
    }
    return ok && VlxSurfaceMakeCurrent(pWidget);
}

// Draws a frame of pContent into the window and shows it (see the file
// header). The widget's context must be current (VlxDrawServe made it so).
void VlxDrawFrame(VlxWidget *pWidget, const VlxDrawContent *pContent) {
    VLX_ASSERT(!pWidget->selectMode);
    drawScene(pWidget, pContent);
}

// Draws an off-screen picture of pContent (see the file header): the part
// of *pTarget, into the lower-left corner of the framebuffer bound, which
// must hold pTarget->w x pTarget->h pixels (or, in an export, the feedback
// buffer). The widget's context must be current. While it is drawn the
// widget's recorded size is the picture's, -saveunder counts as none and
// the frame projection is the picture's; all three are as they were
// afterwards. No redraw is counted and nothing is shown.
void VlxDrawPicture(VlxWidget *pWidget, const VlxDrawContent *pContent,
                    const VlxDrawTarget *pTarget) {
    VLX_ASSERT(!pWidget->selectMode && pWidget->pTarget == nullptr);
    VLX_ASSERT(pTarget->w > 0 && pTarget->h > 0);
    int width = pWidget->width, height = pWidget->height;
    int saveunder = pWidget->saveunder;
    VlxTransform frameProjection = pWidget->frameProjection;
    int hasFrameProjection = pWidget->hasFrameProjection;
    pWidget->pTarget = pTarget;
    pWidget->width = pTarget->width;
    pWidget->height = pTarget->height;
    pWidget->saveunder = SAVEUNDER_NONE;
    frameProjectionSet(pWidget);
    beginPicture(pWidget, pTarget->w, pTarget->h);
    if (pTarget->xItem) glDepthRange(0.5, 1.0);
    if (pTarget->isFlipped) glFrontFace(GL_CW);
    drawPasses(pWidget, pContent);
    glFrontFace(GL_CCW);
    glDepthRange(0.0, 1.0);
    pWidget->pTarget = nullptr;
    pWidget->width = width;
    pWidget->height = height;
    pWidget->saveunder = saveunder;
    pWidget->frameProjection = frameProjection;
    pWidget->hasFrameProjection = hasFrameProjection;
}

// Queues xCallback(pItem, iArg) to run in ascending depth order when the
// queue is run. While selectMode is set it runs at once instead (the test
// library's selection pass has loaded the item's selection name).
void VlxDrawQueue(VlxWidget *pWidget, VlxDrawProc *xCallback, VlxItem *pItem,
                  ClientData iArg, float depth) {
    if (pWidget->selectMode) {
        xCallback(pItem, iArg);
        return;
    }
    VLX_ASSERT(depth == depth);
    VlxCallback *p = callbackSlot(pWidget);
    p->depth = depth;
    p->xCallback = xCallback;
    p->pItem = pItem;
    p->iArg = iArg;
    pWidget->nCallback++;
}

// Runs the queue now (see runQueue); the passes of a frame do, and the
// unit tests drive the queue through it.
void VlxDrawQueueRun(VlxWidget *pWidget) {
    runQueue(pWidget);
}

// Readies OpenGL for drawing an overlay in window pixels: the first call of
// an overlay pass puts the widget's overview transform (window pixels, y
// down, to device coordinates; narrowed to the pick rectangle during a hit
// test) on the projection stack above the camera projection, and later
// calls of the pass keep it there (changing the projection for every item
// would cut OpenGL's batch at each); every call selects the modelview
// matrix, turns lighting and texturing off and blending back to the
// standing state (texts leave it on). The pass takes the projection off
// again at its end.
void VlxDrawOverlayBegin(VlxWidget *pWidget) {
    if (!pWidget->overlayProjection) {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        loadTile(pWidget);
        VlxTransform overview;
        VlxTransformOverview(pWidget, &overview);
        double aMatrix[16];
        VlxTransformToMatrix(&overview, aMatrix);
        glMultMatrixd(aMatrix);
        pWidget->overlayProjection = 1;
    }
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    if (!pWidget->enablealpha) glDisable(GL_BLEND);
}

// The frame projection of the frame or hit test being drawn (see the file
// header), or null when the camera admits none; what a drawer takes its
// window positions of world points from.
const VlxTransform *VlxDrawFrameProjection(const VlxWidget *pWidget) {
    return pWidget->hasFrameProjection ? &pWidget->frameProjection : nullptr;
}

// Asks for the depth that the 3-D pass left at the window pixel holding
// point (x, y) (window pixels, y down). Only an overlay's xDraw in the
// overlay pass of a frame asks; the depth is there for its queued callback,
// by VlxDrawProbeDepth with the probe's number returned. Returns -1, and
// asks for nothing, in a hit test, outside that pass and for a point outside
// the window or no number.
int VlxDrawDepthProbe(VlxWidget *pWidget, double x, double y) {
    if (!pWidget->probeOpen) return -1;
    if (!(x >= 0.0 && x < pWidget->width && y >= 0.0 && y < pWidget->height)) {
        return -1;
    }
    if (pWidget->nProbe == pWidget->nProbeAlloc) {
        int nAlloc = pWidget->nProbeAlloc ? 2 * pWidget->nProbeAlloc : 64;
        pWidget->aProbe = (VlxDepthProbe *)VlxRealloc(
            pWidget->aProbe, (size_t)nAlloc * sizeof(VlxDepthProbe));
        pWidget->nProbeAlloc = nAlloc;
    }
    VlxDepthProbe &probe = pWidget->aProbe[pWidget->nProbe];
    probe.x = (int)x;
    probe.y = (int)y;
    probe.depth = 1.0f;
    return pWidget->nProbe++;
}

// The depth (0 to 1) that probe iProbe of this overlay pass found; asked by
// the queued callbacks of the pass.
float VlxDrawProbeDepth(const VlxWidget *pWidget, int iProbe) {
    VLX_ASSERT(iProbe >= 0 && iProbe < pWidget->nProbe);
    return pWidget->aProbe[iProbe].depth;
}

// Releases the queue's first block and its spare, and the depth probes,
// when the widget goes (the further blocks live only while the queue runs).
void VlxDrawRelease(VlxWidget *pWidget) {
    VlxFree(pWidget->aProbe);
    pWidget->aProbe = nullptr;
    pWidget->nProbe = pWidget->nProbeAlloc = 0;
    VlxFree(pWidget->aCallback);
    pWidget->aCallback = nullptr;
    VlxFree(pWidget->aCallbackSpare);
    pWidget->aCallbackSpare = nullptr;
    pWidget->nCallback = pWidget->nCallbackAlloc = 0;
}

}  // extern "C"
