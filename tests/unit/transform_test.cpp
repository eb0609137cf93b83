// transform_test.cpp -- the numbers of the geometry core that no script can
// see exactly: products of transforms, the OpenGL hand-off, the overview and
// pick-region transforms, normalisation, the camera projection's matrix and
// the mapping of world points to window pixels.
//
// The widget records here are built by hand. VlxTransformProjection reads
// only the window's size, through Tk_Width and Tk_Height, so a zeroed
// Tk_FakeWin with that size stands in for the window.

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "vlxInt.h"
#include "vlxunit.h"

namespace {

// A widget record with the default camera and a window of the given size.
struct FakeWidget {
    VlxWidget w;
    Tk_FakeWin win;
    VlxVertex location = {0.0f, 0.0f, 1.0f};
    VlxVertex center = {0.0f, 0.0f, 0.0f};
    VlxVertex up = {0.0f, 1.0f, 0.0f};

    FakeWidget(int width, int height) {
        memset(&w, 0, sizeof(w));
        memset(&win, 0, sizeof(win));
        win.changes.width = width;
        win.changes.height = height;
        w.tkwin = (Tk_Window)&win;
        w.width = width;
        w.height = height;
        w.visibleangle = 60.0;
        w.cameralocation = &location;
        w.cameracenter = &center;
        w.cameraup = &up;
    }
};

VlxVertex apply(const VlxTransform *pM, float x, float y, float z) {
    VlxVertex v = {x, y, z};
    VlxTransformApply(pM, &v);
    return v;
}

#define EXPECT_VERTEX_NEAR(v, ex, ey, ez, tol) \
    do {                                       \
        EXPECT_NEAR((v).x, (ex), (tol));       \
        EXPECT_NEAR((v).y, (ey), (tol));       \
        EXPECT_NEAR((v).z, (ez), (tol));       \
    } while (0)

// Compiles a script without a widget into *pM and returns the status.
int compileInto(const char *zScript, VlxTransform *pM) {
    Tcl_Interp *interp = vlxUnitInterp();
    Tcl_Obj *pScript = Tcl_NewStringObj(zScript, -1);
    Tcl_IncrRefCount(pScript);
    int rc = VlxTransformCompile(interp, nullptr, pScript, pM);
    Tcl_DecrRefCount(pScript);
    return rc;
}

// Compiles a script without a widget; fails the test on a compile error.
VlxTransform compile(const char *zScript) {
    VlxTransform m;
    memset(&m, 0, sizeof(m));
    EXPECT_EQ(TCL_OK, compileInto(zScript, &m))
        << zScript << ": " << Tcl_GetStringResult(vlxUnitInterp());
    return m;
}

TEST(Vector, NormalizeStoresTheLength) {
    float x = 3.0f, y = 0.0f, z = 4.0f, length = -1.0f;
    VlxNormalize(&x, &y, &z, &length);
    EXPECT_FLOAT_EQ(0.6f, x);
    EXPECT_EQ(0.0f, y);
    EXPECT_FLOAT_EQ(0.8f, z);
    EXPECT_EQ(5.0f, length);

    // The length pointer is optional.
    x = 0.0f; y = -2.0f; z = 0.0f;
    VlxNormalize(&x, &y, &z, nullptr);
    EXPECT_EQ(-1.0f, y);
}

TEST(Vector, NormalizeOfZeroStaysZero) {
    float x = 0.0f, y = 0.0f, z = 0.0f, length = -1.0f;
    VlxNormalize(&x, &y, &z, &length);
    EXPECT_EQ(0.0f, length);
    EXPECT_EQ(0.0f, x);
    EXPECT_EQ(0.0f, y);
    EXPECT_EQ(0.0f, z);
}

TEST(Vector, CrossDotMagnitude) {
    float x, y, z;
    VlxCross(1, 0, 0, 0, 1, 0, &x, &y, &z);
    EXPECT_EQ(0.0f, x);
    EXPECT_EQ(0.0f, y);
    EXPECT_EQ(1.0f, z);
    VlxCross(1, 2, 3, 4, 5, 6, &x, &y, &z);
    EXPECT_EQ(-3.0f, x);
    EXPECT_EQ(6.0f, y);
    EXPECT_EQ(-3.0f, z);
    EXPECT_EQ(32.0f, VlxDot(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(13.0f, VlxMagnitude(3, 4, 12));
}

TEST(Transform, IdentityAsEitherOperandIsExact) {
    // A script's accumulator starts as the identity, so the first step is
    // combined with it as the earlier operand; an identity step after it is
    // the later operand.
    VlxTransform alone = compile("rotate 37 1 2 3 move 0.1 0.2 0.3");
    VlxTransform after = compile("rotate 37 1 2 3 move 0.1 0.2 0.3 scale 1 1 1");
    VlxTransform before = compile("move 0 0 0 rotate 37 1 2 3 move 0.1 0.2 0.3");
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(alone.m[i], after.m[i]) << i;
        EXPECT_EQ(alone.m[i], before.m[i]) << i;
    }
}

TEST(Transform, StepsApplyInOrder) {
    struct { const char *zScript; float x, y, z; } aCase[] = {
        {"move 1 0 0 scale 2 2 2", 2, 0, 0},
        {"scale 2 2 2 move 1 0 0", 1, 0, 0},
        {"", 0, 0, 0},
    };
    for (auto &c : aCase) {
        VlxTransform m = compile(c.zScript);
        VlxVertex v = apply(&m, 0, 0, 0);
        EXPECT_EQ(c.x, v.x) << c.zScript;
        EXPECT_EQ(c.y, v.y) << c.zScript;
        EXPECT_EQ(c.z, v.z) << c.zScript;
    }
}

TEST(Transform, ApplyDividesByW) {
    VlxTransform m;
    memset(&m, 0, sizeof(m));
    m.m[0] = m.m[5] = m.m[10] = 1.0f;
    m.m[15] = 2.0f;
    VlxVertex v = apply(&m, 2, 4, 6);
    EXPECT_EQ(1.0f, v.x);
    EXPECT_EQ(2.0f, v.y);
    EXPECT_EQ(3.0f, v.z);
}

TEST(Transform, CompileFillsTheRecordAndLeavesItOnFailure) {
    // A compiled transform takes no block, also when shortcut steps compile
    // scripts of their own, and a script that fails leaves the record.
    int n0 = VlxResCount(RES_MEMORY);
    VlxTransform m = compile("move 1 2 3");
    EXPECT_EQ(n0, VlxResCount(RES_MEMORY));
    EXPECT_EQ(1.0f, m.m[3]);
    const char *azBad[] = {"move 1 2", "bogus", "scale 1e30 1 1 scale 1e30 1 1",
                           "{"};
    for (const char *zScript : azBad) {
        VlxTransform kept = m;
        EXPECT_EQ(TCL_ERROR, compileInto(zScript, &kept)) << zScript;
        EXPECT_EQ(0, memcmp(&m, &kept, sizeof(m))) << zScript;
        EXPECT_EQ(n0, VlxResCount(RES_MEMORY)) << zScript;
    }
    Tcl_ResetResult(vlxUnitInterp());
}

TEST(Transform, ToMatrixIsColumnMajorWithTheSecondRowNegated) {
    VlxTransform identity = compile("");
    double g[16];
    VlxTransformToMatrix(&identity, g);
    const double aIdentity[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; i++) EXPECT_EQ(aIdentity[i], g[i]) << i;

    // A translation by (1, 2, 3): OpenGL's column 3 holds it, y negated.
    VlxTransform move = compile("move 1 2 3");
    VlxTransformToMatrix(&move, g);
    EXPECT_EQ(1.0, g[12]);
    EXPECT_EQ(-2.0, g[13]);
    EXPECT_EQ(3.0, g[14]);
    EXPECT_EQ(1.0, g[15]);
}

TEST(Transform, OverviewMapsPixelsToDevice) {
    FakeWidget f(400, 300);
    VlxTransform overview;
    VlxTransformOverview(&f.w, &overview);
    const VlxTransform *pM = &overview;
    struct { float px, py, dx, dy; } aCase[] = {
        {0, 0, -1, -1}, {400, 300, 1, 1}, {200, 150, 0, 0}, {100, 225, -0.5f, 0.5f},
    };
    for (auto &c : aCase) {
        VlxVertex v = apply(pM, c.px, c.py, 0);
        EXPECT_FLOAT_EQ(c.dx, v.x) << c.px << "," << c.py;
        EXPECT_FLOAT_EQ(c.dy, v.y) << c.px << "," << c.py;
        EXPECT_EQ(0.0f, v.z);
    }
    // For OpenGL pixel (0, 0) lands at the top-left corner (y = +1).
    double g[16];
    VlxTransformToMatrix(pM, g);
    EXPECT_FLOAT_EQ(-1.0f, (float)g[12]);
    EXPECT_FLOAT_EQ(1.0f, (float)g[13]);

    // A window without area still gives finite numbers.
    FakeWidget empty(0, 0);
    VlxTransformOverview(&empty.w, &overview);
    for (int i = 0; i < 16; i++) EXPECT_TRUE(isfinite(overview.m[i])) << i;
}

TEST(Transform, PickRegionFillsTheDeviceSquare) {
    // A 2x2 window maps pixel (x, y) to device (x - 1, y - 1).
    FakeWidget f(2, 2);
    f.w.selectMode = 1;
    const float aRect[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    memcpy(f.w.aSelectRect, aRect, sizeof(aRect));
    VlxTransform overview;
    VlxTransformOverview(&f.w, &overview);
    const VlxTransform *pM = &overview;
    VlxVertex v = apply(pM, 1.5f, 1.5f, 0);
    EXPECT_FLOAT_EQ(1.0f, v.x);
    EXPECT_FLOAT_EQ(1.0f, v.y);
    v = apply(pM, 1.0f, 1.0f, 0);
    EXPECT_EQ(0.0f, v.x);
    EXPECT_EQ(0.0f, v.y);

    // An off-centre region: its centre goes to the device origin.
    const float aRect2[4] = {0.0f, -1.0f, 1.0f, 0.0f};
    memcpy(f.w.aSelectRect, aRect2, sizeof(aRect2));
    VlxTransformOverview(&f.w, &overview);
    v = apply(pM, 1.5f, 0.5f, 0);
    EXPECT_EQ(0.0f, v.x);
    EXPECT_EQ(0.0f, v.y);
    v = apply(pM, 2.0f, 1.0f, 0);
    EXPECT_FLOAT_EQ(1.0f, v.x);
    EXPECT_FLOAT_EQ(1.0f, v.y);
}

TEST(Projection, DefaultCameraOn400x300) {
    FakeWidget f(400, 300);
    VlxTransform projection;
    ASSERT_EQ(TCL_OK, VlxTransformProjection(&f.w, &projection));
    const VlxTransform *pP = &projection;
    const float *m = pP->m;
    EXPECT_FLOAT_EQ((float)(3.0 * sqrt(3.0) / 4.0), m[0]);
    EXPECT_FLOAT_EQ((float)-sqrt(3.0), m[5]);
    EXPECT_FLOAT_EQ((float)(-901.0 / 899.0), m[10]);
    // The view of the default camera is the identity and the eye sits at
    // z = 1, so the perspective's P11 = -60/899 and P15 = 0 show behind the
    // translation by -1: m11 = P11 - P10, m15 = -P14.
    EXPECT_FLOAT_EQ((float)(841.0 / 899.0), m[11]);
    EXPECT_EQ(-1.0f, m[14]);
    EXPECT_EQ(1.0f, m[15]);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13}) EXPECT_EQ(0.0f, m[i]) << i;

    const float depth = (float)(841.0 / 899.0);
    struct { float x, y, z, dx, dy; } aCase[] = {
        {0, 0, 0, 0, 0},
        {0, 0.5f, 0, 0, (float)(-sqrt(3.0) / 2.0)},        // upper half
        {0.5f, 0, 0, (float)(3.0 * sqrt(3.0) / 8.0), 0},
    };
    for (auto &c : aCase) {
        VlxVertex v = apply(pP, c.x, c.y, c.z);
        EXPECT_NEAR(c.dx, v.x, 1e-6) << c.x << " " << c.y;
        EXPECT_NEAR(c.dy, v.y, 1e-6) << c.x << " " << c.y;
        EXPECT_FLOAT_EQ(depth, v.z) << c.x << " " << c.y;
    }
    // The far plane at 30 from the eye, the near plane at 1/30.
    EXPECT_NEAR(1.0f, apply(pP, 0, 0, -29).z, 1e-5);
    EXPECT_NEAR(-1.0f, apply(pP, 0, 0, 1.0f - 1.0f / 30.0f).z, 1e-5);
}

TEST(Projection, PlanesScaleWithTheCameraDistance) {
    FakeWidget f(400, 300);
    f.location.z = 2.0f;
    VlxTransform projection;
    ASSERT_EQ(TCL_OK, VlxTransformProjection(&f.w, &projection));
    // Planes at 2/30 and 60 from the eye at z = 2.
    EXPECT_NEAR(1.0f, apply(&projection, 0, 0, -58).z, 1e-5);
    EXPECT_NEAR(-1.0f, apply(&projection, 0, 0, 2.0f - 2.0f / 30.0f).z, 1e-5);
}

TEST(Projection, FollowsAMovedCamera) {
    // Eye on +x looking at the origin, up +z: world +y is screen right.
    FakeWidget f(300, 300);
    f.location = {5.0f, 0.0f, 0.0f};
    f.up = {0.0f, 0.0f, 1.0f};
    VlxTransform projection;
    ASSERT_EQ(TCL_OK, VlxTransformProjection(&f.w, &projection));
    const VlxTransform *pP = &projection;
    VlxVertex v = apply(pP, 0, 0, 0);
    EXPECT_NEAR(0.0f, v.x, 1e-6);
    EXPECT_NEAR(0.0f, v.y, 1e-6);
    v = apply(pP, 0, 1, 0);
    EXPECT_GT(v.x, 0.0f);
    EXPECT_NEAR(0.0f, v.y, 1e-6);
    v = apply(pP, 0, 0, 1);
    EXPECT_NEAR(0.0f, v.x, 1e-6);
    EXPECT_LT(v.y, 0.0f);
}

TEST(Projection, NoneWithoutAViewAndTheRecordLeft) {
    struct { int width, height; VlxVertex location, up; const char *zWhy; } aCase[] = {
        {0, 300, {0, 0, 1}, {0, 1, 0}, "zero width"},
        {400, 0, {0, 0, 1}, {0, 1, 0}, "zero height"},
        {400, 300, {0, 0, 0}, {0, 1, 0}, "location on the center"},
        {400, 300, {0, 0, 1}, {0, 0, 3}, "up along the line of sight"},
    };
    for (auto &c : aCase) {
        FakeWidget f(c.width, c.height);
        f.location = c.location;
        f.up = c.up;
        VlxTransform kept;
        memset(&kept, 0x5a, sizeof(kept));
        VlxTransform projection = kept;
        EXPECT_EQ(TCL_ERROR, VlxTransformProjection(&f.w, &projection)) << c.zWhy;
        EXPECT_EQ(0, memcmp(&kept, &projection, sizeof(kept))) << c.zWhy;
    }
}

TEST(Projection, PickRegionNarrowsTheView) {
    FakeWidget f(400, 300);
    f.w.selectMode = 1;
    const float aRect[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    memcpy(f.w.aSelectRect, aRect, sizeof(aRect));
    VlxTransform projection;
    ASSERT_EQ(TCL_OK, VlxTransformProjection(&f.w, &projection));
    VlxVertex v = apply(&projection, 0.5f, 0, 0);
    EXPECT_NEAR(3.0 * sqrt(3.0) / 4.0, v.x, 1e-5);
    EXPECT_FLOAT_EQ((float)(841.0 / 899.0), v.z);
}

TEST(WorldToWindow, DefaultCameraPutsTheCenterMidWindow) {
    FakeWidget f(400, 300);
    VlxTransform projection;
    ASSERT_EQ(TCL_OK, VlxTransformProjection(&f.w, &projection));
    double x, y;
    VlxWorldToWindow(&projection, 400, 300, 0.0f, 0.0f, 0.0f, &x, &y);
    EXPECT_EQ(200.0, x);
    EXPECT_EQ(150.0, y);
    // Up in the world is up in the window, row numbers growing downward.
    VlxWorldToWindow(&projection, 400, 300, 0.0, 0.25, 0.0, &x, &y);
    EXPECT_EQ(200.0, x);
    EXPECT_LT(y, 150.0);
    // A point in the camera's plane has no place in the window.
    VlxWorldToWindow(&projection, 400, 300, 0.0, 0.0, 1.0, &x, &y);
    EXPECT_FALSE(isfinite(x));
}

// The mapping's numbers are those of the formulas it took the place of,
// bit for bit: the bounding box's (the vertex projected in single
// precision by VlxTransformApply, then width * (x + 1) * 0.5) and the
// projection subcommand's (all in double precision, (x * 0.5 + 0.5) *
// width), over points near and far, in and out of view.
TEST(WorldToWindow, SameNumbersAsTheFormulasItReplaced) {
    FakeWidget f(640, 480);
    f.location = {3.25f, -1.5f, 2.75f};
    f.center = {0.1f, 0.2f, -0.3f};
    f.up = {0.2f, 1.0f, 0.1f};
    VlxTransform projection;
    ASSERT_EQ(TCL_OK, VlxTransformProjection(&f.w, &projection));
    const float *m = projection.m;
    const double aPoint[][3] = {
        {0, 0, 0}, {1.1, -2.3, 0.7}, {-5e3, 1e4, 3.3}, {1e-7, 3e-8, -2e-9},
        {3.25, -1.5, 2.7}, {100.125, -0.001, 42.5}, {-0.3, 0.7, 12.0},
        {1.0 / 3.0, 2.0 / 3.0, -1.0 / 7.0},
    };
    for (const auto &a : aPoint) {
        VlxVertex v = {(float)a[0], (float)a[1], (float)a[2]};
        VlxVertex d = v;
        VlxTransformApply(&projection, &d);
        double x, y;
        VlxWorldToWindow(&projection, 640, 480, v.x, v.y, v.z, &x, &y);
        EXPECT_EQ(640 * ((double)d.x + 1.0) * 0.5, x) << a[0];
        EXPECT_EQ(480 * ((double)d.y + 1.0) * 0.5, y) << a[0];

        double w = m[12] * a[0] + m[13] * a[1] + m[14] * a[2] + (double)m[15];
        double dx = (m[0] * a[0] + m[1] * a[1] + m[2] * a[2] + (double)m[3]) / w;
        double dy = (m[4] * a[0] + m[5] * a[1] + m[6] * a[2] + (double)m[7]) / w;
        VlxWorldToWindow(&projection, 640, 480, a[0], a[1], a[2], &x, &y);
        EXPECT_EQ((dx * 0.5 + 0.5) * 640, x) << a[0];
        EXPECT_EQ((dy * 0.5 + 0.5) * 480, y) << a[0];
    }
}

}  // namespace
