// vlxtransform.cpp -- vectors, 4x4 matrices, compiled transforms, the
// transform language and the camera projection.
//
// A compiled transform is one row-major 4x4 matrix acting on column vectors;
// a whole script compiles into that one matrix, with the first step
// innermost. Transforms are plain values: every function that makes one
// fills a record of its caller's, and operands and products live on the
// stack, so nothing here allocates a transform.
//
// Device coordinates run from -1 to 1 across the window with y growing
// downward, the window's own row order. Only VlxTransformToMatrix, which
// prepares a matrix for OpenGL, flips the second row to OpenGL's y-up.
// VlxWorldToWindow is the one mapping of a world point to window pixels
// (the projection subcommand, bbox and the segment query use it); pick,
// which maps points it has clipped, shares its last step,
// VlxDeviceToWindow.
//
// The transform language is a table of steps. The camera-relative shortcuts
// carry no matrix code of their own: they write a short script in the plain
// steps and compile it with the same widget, so that the camera keywords of
// that script are evaluated against the widget's camera. The fitting steps
// compose the matrices of the plain steps directly, in double precision,
// since their numbers span whatever range the scene has.
//
// Owns: nothing beyond one call. Calls: the camera's bounding sphere (the
// fitting steps name a search) and the resource layer. The drawing module
// and the kinds call its matrices and projections; that the fitting steps
// search makes this file both above the search and below the drawing.

#include "vlxInt.h"

#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

const double PI = 3.14159265358979323846;

// Sets *pM to the identity.
void transformIdentity(VlxTransform *pM) {
    memset(pM, 0, sizeof(*pM));
    pM->m[0] = pM->m[5] = pM->m[10] = pM->m[15] = 1.0f;
}

// Returns 1 when all sixteen elements of *pM are finite numbers.
int transformIsFinite(const VlxTransform *pM) {
    for (int i = 0; i < 16; i++) {
        if (!isfinite(pM->m[i])) return 0;
    }
    return 1;
}

// Writes the product pM2 * pM1 into pOut: applying pOut equals applying pM1
// first and then pM2. pOut must be neither operand, because it is written
// while the operands are still being read.
void transformCombine(const VlxTransform *pM1, const VlxTransform *pM2,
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

// While the widget draws for a hit test, narrows the device-space transform
// *pM to the widget's pick rectangle, so that the rectangle fills the whole
// device square: *pM := S * T * *pM. Otherwise leaves *pM unchanged.
void transformSelect(const VlxWidget *pWidget, VlxTransform *pM) {
    if (!pWidget->selectMode) return;
    float x1 = pWidget->aSelectRect[0], y1 = pWidget->aSelectRect[1];
    float x2 = pWidget->aSelectRect[2], y2 = pWidget->aSelectRect[3];
    float halfW = (x2 - x1) * 0.5f, halfH = (y2 - y1) * 0.5f;

    VlxTransform t, s, tmp;
    transformIdentity(&t);
    t.m[3] = -(x1 + x2) * 0.5f;
    t.m[7] = -(y1 + y2) * 0.5f;
    transformIdentity(&s);
    s.m[0] = (float)(1.0 / (double)halfW);
    s.m[5] = (float)(1.0 / (double)halfH);

    transformCombine(pM, &t, &tmp);
    transformCombine(&tmp, &s, pM);
}

// ---------------------------------------------------------------------------
// The transform language.

// A step handler. On entry *pi is the index of the step name in apElem; on
// success the handler advances *pi past every word it consumed, fills the
// zeroed step matrix *pStep and returns TCL_OK. On failure it returns
// TCL_ERROR with its message in interp.
typedef int TransformStepProc(ClientData clientData, Tcl_Interp *interp,
                              VlxWidget *pWidget, Tcl_Obj *const apElem[],
                              int nElem, int *pi, VlxTransform *pStep);

TransformStepProc transformPrimitive;
TransformStepProc transformShortcut;
TransformStepProc transformLookat;

enum {                              // clientData of transformPrimitive
    PRIMITIVE_SCALE = 1,
    PRIMITIVE_ROTATE = 2,
    PRIMITIVE_MOVE = 4
};

enum {                              // clientData bits of transformLookat
    LOOKAT_ZOOM = 1,
    LOOKAT_TURN = 2
};

#define STEP_ARG(n) ((ClientData)(intptr_t)(n))

struct TransformStep {
    const char *zStep;
    TransformStepProc *xStep;
    ClientData clientData;
};

// The steps in the order the error message lists them. The templates keep
// their runs of blanks; a template of null means the text is built in code.
const TransformStep transforms[] = {
    {"move", transformPrimitive, STEP_ARG(PRIMITIVE_MOVE)},
    {"rotate", transformPrimitive, STEP_ARG(PRIMITIVE_ROTATE)},
    {"scale", transformPrimitive, STEP_ARG(PRIMITIVE_SCALE)},
    {"orbitup", transformShortcut,
     (ClientData) "move -center rotate %.17g left  move center"},
    {"orbitdown", transformShortcut,
     (ClientData) "move -center rotate %.17g right move center"},
    {"orbitright", transformShortcut,
     (ClientData) "move -center rotate %.17g up    move center"},
    {"orbitleft", transformShortcut,
     (ClientData) "move -center rotate %.17g down  move center"},
    {"panup", transformShortcut,
     (ClientData) "move -location rotate %.17g right move location"},
    {"pandown", transformShortcut,
     (ClientData) "move -location rotate %.17g left  move location"},
    {"panright", transformShortcut,
     (ClientData) "move -location rotate %.17g down  move location"},
    {"panleft", transformShortcut,
     (ClientData) "move -location rotate %.17g up    move location"},
    {"movein", transformShortcut, nullptr},
    {"twistleft", transformShortcut,
     (ClientData) "move -location rotate %.17g los move location"},
    {"twistright", transformShortcut,
     (ClientData) "move -location rotate %.17g -los move location"},
    {"lookat", transformLookat, STEP_ARG(LOOKAT_TURN | LOOKAT_ZOOM)},
    {"looktoward", transformLookat, STEP_ARG(LOOKAT_TURN)},
    {"zoomto", transformLookat, STEP_ARG(LOOKAT_ZOOM)},
};
const int nTransforms = (int)(sizeof(transforms) / sizeof(transforms[0]));

// The camera vectors a keyword can stand for.
enum {
    MAGIC_CENTER,                   // T
    MAGIC_UP,                       // normalize((D x U) x D)
    MAGIC_LEFT,                     // normalize(D x U)
    MAGIC_LOCATION,                 // E
    MAGIC_LOS                       // D = E - T
};

struct MagicWord {
    const char *zWord;
    int eVector;
    int sign;
};

// The camera keywords, matched without regard to case.
const MagicWord zMagic[] = {
    {"center", MAGIC_CENTER, 1},        {"-center", MAGIC_CENTER, -1},
    {"up", MAGIC_UP, 1},                {"-up", MAGIC_UP, -1},
    {"down", MAGIC_UP, -1},             {"-down", MAGIC_UP, 1},
    {"left", MAGIC_LEFT, 1},            {"-left", MAGIC_LEFT, -1},
    {"right", MAGIC_LEFT, -1},          {"-right", MAGIC_LEFT, 1},
    {"location", MAGIC_LOCATION, 1},    {"-location", MAGIC_LOCATION, -1},
    {"lineofsight", MAGIC_LOS, 1},      {"-lineofsight", MAGIC_LOS, -1},
    {"los", MAGIC_LOS, 1},              {"-los", MAGIC_LOS, -1},
};
const int nMagic = (int)(sizeof(zMagic) / sizeof(zMagic[0]));

// Writes the camera vector eVector of pWidget into *pV, in single precision.
// A direction that the camera does not define (a camera whose up vector is
// parallel to its line of sight) comes out as the zero vector.
void magicVector(const VlxWidget *pWidget, int eVector, VlxVertex *pV) {
    const VlxVertex *pE = pWidget->cameralocation;
    const VlxVertex *pT = pWidget->cameracenter;
    const VlxVertex *pU = pWidget->cameraup;
    VLX_ASSERT(pE && pT && pU);
    float dx = pE->x - pT->x, dy = pE->y - pT->y, dz = pE->z - pT->z;
    float lx, ly, lz;
    VlxCross(dx, dy, dz, pU->x, pU->y, pU->z, &lx, &ly, &lz);
    switch (eVector) {
        case MAGIC_CENTER:
            *pV = *pT;
            break;
        case MAGIC_LOCATION:
            *pV = *pE;
            break;
        case MAGIC_LOS:
            pV->x = dx;
            pV->y = dy;
            pV->z = dz;
            break;
        case MAGIC_LEFT:
            VlxNormalize(&lx, &ly, &lz, nullptr);
            pV->x = lx;
            pV->y = ly;
            pV->z = lz;
            break;
        case MAGIC_UP:
            VlxCross(lx, ly, lz, dx, dy, dz, &pV->x, &pV->y, &pV->z);
            VlxNormalize(&pV->x, &pV->y, &pV->z, nullptr);
            break;
        default:
            VLX_ASSERT(!"Can't happen");
    }
}

// Reads one vertex argument at *pi: a camera keyword (only when pWidget is
// given) or three numbers, then an optional factor that multiplies the
// vector. Returns 0 with *pi advanced past the words consumed and the vector
// in *pX, *pY, *pZ; returns 1 on failure, with the number parser's message
// for a malformed number and no message of its own when the words run out.
int readVertex(Tcl_Interp *interp, VlxWidget *pWidget, int *pi,
               Tcl_Obj *const apElem[], int nElem, double *pX, double *pY,
               double *pZ) {
    int i = *pi;
    if (i >= nElem) return 1;

    int isMagic = 0;
    if (pWidget) {
        const char *zWord = Tcl_GetString(apElem[i]);
        for (int k = 0; k < nMagic; k++) {
            if (strcasecmp(zWord, zMagic[k].zWord) == 0) {
                VlxVertex v;
                magicVector(pWidget, zMagic[k].eVector, &v);
                *pX = zMagic[k].sign * (double)v.x;
                *pY = zMagic[k].sign * (double)v.y;
                *pZ = zMagic[k].sign * (double)v.z;
                isMagic = 1;
                i++;
                break;
            }
        }
    }
    if (!isMagic) {
        if (i + 3 > nElem) return 1;
        if (Tcl_GetDoubleFromObj(interp, apElem[i], pX) != TCL_OK ||
            Tcl_GetDoubleFromObj(interp, apElem[i + 1], pY) != TCL_OK ||
            Tcl_GetDoubleFromObj(interp, apElem[i + 2], pZ) != TCL_OK) {
            return 1;
        }
        i += 3;
    }

    double factor;
    if (i < nElem && Tcl_GetDoubleFromObj(nullptr, apElem[i], &factor) == TCL_OK) {
        *pX *= factor;
        *pY *= factor;
        *pZ *= factor;
        i++;
    }
    *pi = i;
    return 0;
}

// Appends zFormat, formatted as by printf, to the string of pObj.
void appendFormat(Tcl_Obj *pObj, const char *zFormat, ...) {
    va_list ap;
    va_start(ap, zFormat);
    int n = vsnprintf(nullptr, 0, zFormat, ap);
    va_end(ap);
    VLX_ASSERT(n >= 0);
    VlxScoped<char> zBuf((char *)VlxAlloc(n + 1));
    va_start(ap, zFormat);
    vsnprintf(zBuf.get(), n + 1, zFormat, ap);
    va_end(ap);
    Tcl_AppendToObj(pObj, zBuf.get(), n);
}

// Compiles the script text pText with pWidget into *pStep. Returns TCL_OK,
// or TCL_ERROR with the compiler's message.
int compileInto(Tcl_Interp *interp, VlxWidget *pWidget, Tcl_Obj *pText,
                VlxTransform *pStep) {
    VlxIncrRefCount(pText);
    int rc = VlxTransformCompile(interp, pWidget, pText, pStep);
    VlxDecrRefCount(pText);
    return rc;
}

// Sets the message of a step given as the last word of a script.
void requiresArgument(Tcl_Interp *interp, Tcl_Obj *pName) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "Transform \"", Tcl_GetString(pName),
                     "\" requires an argument", (char *)nullptr);
}

// Sets the message of a step whose vertex argument is missing or cut short
// by the end of the script.
void requiresVertex(Tcl_Interp *interp, Tcl_Obj *pName) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "Transform \"", Tcl_GetString(pName),
                     "\" requires a vertex of 3 coordinates", (char *)nullptr);
}

// Matrices in double precision, row by row like VlxTransform, for the
// steps: each step's matrix is made here and rounded to single precision
// once, and the fitting steps compose theirs here before that rounding.
struct Matrix {
    double m[16];
};

void matrixIdentity(Matrix *pM) {
    for (int i = 0; i < 16; i++) pM->m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// The translation by (x, y, z).
void matrixMove(double x, double y, double z, Matrix *pM) {
    matrixIdentity(pM);
    pM->m[3] = x;
    pM->m[7] = y;
    pM->m[11] = z;
}

// The scaling about the origin by x, y and z.
void matrixScale(double x, double y, double z, Matrix *pM) {
    matrixIdentity(pM);
    pM->m[0] = x;
    pM->m[5] = y;
    pM->m[10] = z;
}

// The right-handed rotation by angle degrees about the axis (x, y, z).
// Returns 1, leaving *pM alone, when the axis has no length (no direction
// to turn about; dividing by its length would fill the matrix with NaN).
int matrixRotate(double angle, double x, double y, double z, Matrix *pM) {
    double length = sqrt(x * x + y * y + z * z);
    if (!(length > 0.0)) return 1;
    x /= length;
    y /= length;
    z /= length;
    double a = angle * PI / 180.0;
    double q = cos(a), s = sin(a), t = 1.0 - q;
    double *m = pM->m;
    matrixIdentity(pM);
    m[0] = t * x * x + q;
    m[1] = t * x * y - s * z;
    m[2] = t * x * z + s * y;
    m[4] = t * x * y + s * z;
    m[5] = t * y * y + q;
    m[6] = t * y * z - s * x;
    m[8] = t * x * z - s * y;
    m[9] = t * y * z + s * x;
    m[10] = t * z * z + q;
    return 0;
}

// *pAcc := *pStep * *pAcc: the step applies after what *pAcc holds.
void matrixThen(Matrix *pAcc, const Matrix *pStep) {
    Matrix prev = *pAcc;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            double sum = 0.0;
            for (int k = 0; k < 4; k++) {
                sum += pStep->m[4 * i + k] * prev.m[4 * k + j];
            }
            pAcc->m[4 * i + j] = sum;
        }
    }
}

// Rounds *pM into the step matrix *pStep.
void matrixStore(const Matrix *pM, VlxTransform *pStep) {
    for (int i = 0; i < 16; i++) pStep->m[i] = (float)pM->m[i];
}

// "move VERTEX", "scale VERTEX" and "rotate ANGLE VERTEX".
int transformPrimitive(ClientData clientData, Tcl_Interp *interp,
                       VlxWidget *pWidget, Tcl_Obj *const apElem[], int nElem,
                       int *pi, VlxTransform *pStep) {
    int i = *pi + 1;
    double x, y, z;
    Matrix m;
    int eKind = (int)(intptr_t)clientData;
    VLX_ASSERT(eKind == PRIMITIVE_MOVE || eKind == PRIMITIVE_SCALE ||
               eKind == PRIMITIVE_ROTATE);
    double angle = 0.0;
    if (eKind == PRIMITIVE_ROTATE) {
        if (i >= nElem) {
            Tcl_ResetResult(interp);
            Tcl_AppendResult(interp, "Expected double but got <end of list>",
                             (char *)nullptr);
            return TCL_ERROR;
        }
        if (Tcl_GetDoubleFromObj(interp, apElem[i], &angle) != TCL_OK) {
            return TCL_ERROR;
        }
        i++;
    }
    int iVertex = i;
    if (readVertex(interp, pWidget, &i, apElem, nElem, &x, &y, &z)) {
        // Out of words: readVertex left no message of its own.
        if (iVertex + 3 > nElem) requiresVertex(interp, apElem[*pi]);
        return TCL_ERROR;
    }
    if (eKind == PRIMITIVE_MOVE) {
        matrixMove(x, y, z, &m);
    } else if (eKind == PRIMITIVE_SCALE) {
        matrixScale(x, y, z, &m);
    } else if (matrixRotate(angle, x, y, z, &m)) {
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "Rotation axis has zero length",
                         (char *)nullptr);
        return TCL_ERROR;
    }
    matrixStore(&m, pStep);
    *pi = i;
    return TCL_OK;
}

// The camera-relative shortcuts "orbitup" ... "twistright" and "movein": one
// number, written into the step's template (or, for "movein", into a scaling
// about the camera center) and compiled with the same widget.
int transformShortcut(ClientData clientData, Tcl_Interp *interp,
                      VlxWidget *pWidget, Tcl_Obj *const apElem[], int nElem,
                      int *pi, VlxTransform *pStep) {
    int i = *pi;
    VLX_ASSERT(i < nElem);
    if (i + 1 >= nElem) {
        requiresArgument(interp, apElem[i]);
        return TCL_ERROR;
    }
    double value;
    if (Tcl_GetDoubleFromObj(interp, apElem[i + 1], &value) != TCL_OK) {
        return TCL_ERROR;
    }

    Tcl_Obj *pText = Tcl_NewObj();
    if (clientData) {
        appendFormat(pText, (const char *)clientData, value);
    } else {
        char zNum[TCL_DOUBLE_SPACE];
        Tcl_PrintDouble(nullptr, value, zNum);
        Tcl_AppendStringsToObj(pText, "move -center scale ", zNum, " ", zNum,
                               " ", zNum, " move center", (char *)nullptr);
    }
    if (compileInto(interp, pWidget, pText, pStep) != TCL_OK) return TCL_ERROR;
    *pi = i + 2;
    return TCL_OK;
}

// Sets the message of a fitting step that cannot be computed.
void lookatFailed(Tcl_Interp *interp, Tcl_Obj *pName, const char *zWhy) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "Transform \"", Tcl_GetString(pName), "\" ", zWhy,
                     (char *)nullptr);
}

// Scales (*pX, *pY, *pZ) to unit length in double precision and returns its
// previous length; the zero vector stays as it is.
double normalizeDouble(double *pX, double *pY, double *pZ) {
    double length = sqrt(*pX * *pX + *pY * *pY + *pZ * *pZ);
    if (length > 0.0) {
        *pX /= length;
        *pY /= length;
        *pZ /= length;
    }
    return length;
}

// The fitting steps "lookat", "looktoward" and "zoomto" with one search
// expression: turn the line of sight toward the bounding sphere S of the
// items selected (LOOKAT_TURN) and/or move the eye along the line from S to
// the distance at which the sphere just fills the view (LOOKAT_ZOOM). A
// search that selects no vertex gives the identity. The step's matrix is
// composed in double precision from its parts, a rotation about the eye and
// a scaling about S, and rounded once, so that a scene of any size that
// single precision holds is framed alike.
int transformLookat(ClientData clientData, Tcl_Interp *interp,
                    VlxWidget *pWidget, Tcl_Obj *const apElem[], int nElem,
                    int *pi, VlxTransform *pStep) {
    int i = *pi;
    int flags = (int)(intptr_t)clientData;
    Tcl_Obj *pName = apElem[i];
    if (i + 1 >= nElem) {
        requiresArgument(interp, pName);
        return TCL_ERROR;
    }
    if (!pWidget) {
        lookatFailed(interp, pName, "requires a widget");
        return TCL_ERROR;
    }

    int found = 0;
    double r = 0.0, sx = 0.0, sy = 0.0, sz = 0.0;
    if (VlxBoundingSphere(pWidget, apElem[i + 1], &found, &r, &sx, &sy, &sz)
        != TCL_OK) {
        return TCL_ERROR;
    }
    if (!found) {
        transformIdentity(pStep);
        *pi = i + 2;
        return TCL_OK;
    }

    const VlxVertex *pE = pWidget->cameralocation;
    const VlxVertex *pT = pWidget->cameracenter;
    VLX_ASSERT(pE && pT && pWidget->cameraup);
    double ex = pE->x, ey = pE->y, ez = pE->z;

    double w1x = pT->x - ex, w1y = pT->y - ey, w1z = pT->z - ez;
    double w2x = sx - ex, w2y = sy - ey, w2z = sz - ez;
    double L1 = normalizeDouble(&w1x, &w1y, &w1z);
    double L2 = normalizeDouble(&w2x, &w2y, &w2z);
    if (!(L1 > 0.0)) {
        lookatFailed(interp, pName,
                     "requires a camera location apart from its center");
        return TCL_ERROR;
    }
    if (!(L2 > 0.0)) {
        // The eye sits on the sphere's centre: keep looking the way the
        // camera looks, so a zoom backs away along the line of sight.
        w2x = w1x;
        w2y = w1y;
        w2z = w1z;
    }

    double k = 1.0;
    if (flags & LOOKAT_ZOOM) {
        double theta = pWidget->visibleangle * PI / 180.0;
        if (pWidget->width < pWidget->height) {
            theta = 2.0 * atan(tan(theta / 2.0) * pWidget->width /
                               pWidget->height);
        }
        // The sphere fills a perspective when its outline touches the cone
        // of the view; an orthographic view, whose extent follows the
        // distance to the center (which the step moves onto the sphere's
        // centre), when that extent is the sphere's radius.
        double halfSpread = pWidget->projection == PROJECTION_ORTHOGRAPHIC
                             ? tan(theta / 2.0)
                             : sin(theta / 2.0);
        double dist = r / halfSpread;
        if (r == 0.0) {
            // A single point has no size to fill the view with: keep the
            // eye's distance to it (or to the center, when on top of it).
            dist = L2 > 0.0 ? L2 : L1;
        }
        k = dist / L1;
        if (!(halfSpread > 0.0) || !isfinite(k)) {
            lookatFailed(interp, pName, "cannot fit the items into the view");
            return TCL_ERROR;
        }
    }

    Matrix acc, step;
    matrixIdentity(&acc);
    if (flags & LOOKAT_TURN) {
        double ax, ay, az, angle;
        ax = w1y * w2z - w1z * w2y;
        ay = w1z * w2x - w1x * w2z;
        az = w1x * w2y - w1y * w2x;
        double dot = w1x * w2x + w1y * w2y + w1z * w2z;
        if (sqrt(ax * ax + ay * ay + az * az) >= 0.0001) {
            if (dot > 1.0) dot = 1.0;
            if (dot < -1.0) dot = -1.0;
            angle = acos(dot) * 180.0 / PI;
        } else if (dot < 0.0) {
            // Turning around: about the screen's up direction, which is
            // perpendicular to the line of sight, or about any perpendicular
            // when the camera's up vector gives none.
            angle = 180.0;
            VlxVertex up;
            magicVector(pWidget, MAGIC_UP, &up);
            ax = up.x;
            ay = up.y;
            az = up.z;
            if (ax == 0.0 && ay == 0.0 && az == 0.0) {
                double ox = fabs(w1x) < 0.9 ? 1.0 : 0.0;
                double oy = 1.0 - ox;
                ax = w1y * 0.0 - w1z * oy;
                ay = w1z * ox - w1x * 0.0;
                az = w1x * oy - w1y * ox;
            }
        } else {
            angle = 0.0;
            ax = 0.0;
            ay = 0.0;
            az = 1.0;
        }
        matrixMove(-ex, -ey, -ez, &step);
        matrixThen(&acc, &step);
        int rc = matrixRotate(angle, ax, ay, az, &step);
        VLX_ASSERT(rc == 0);
        (void)rc;
        matrixThen(&acc, &step);
        matrixMove(ex, ey, ez, &step);
        matrixThen(&acc, &step);
    }
    if (flags & LOOKAT_ZOOM) {
        double d = L2 - L1;
        matrixMove(d * w2x - sx, d * w2y - sy, d * w2z - sz, &step);
        matrixThen(&acc, &step);
        matrixScale(k, k, k, &step);
        matrixThen(&acc, &step);
        matrixMove(sx, sy, sz, &step);
        matrixThen(&acc, &step);
    }
    matrixStore(&acc, pStep);
    *pi = i + 2;
    return TCL_OK;
}

// Sets the message for a word that names no step.
void badTransform(Tcl_Interp *interp, Tcl_Obj *pWord) {
    Tcl_ResetResult(interp);
    Tcl_Obj *pMsg = Tcl_NewObj();
    Tcl_AppendStringsToObj(pMsg, "Bad transform \"", Tcl_GetString(pWord),
                           "\" : must be ", (char *)nullptr);
    for (int k = 0; k < nTransforms; k++) {
        if (k > 0) Tcl_AppendToObj(pMsg, ", ", 2);
        if (k == nTransforms - 1) Tcl_AppendToObj(pMsg, "or ", 3);
        Tcl_AppendToObj(pMsg, transforms[k].zStep, -1);
    }
    Tcl_SetObjResult(interp, pMsg);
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
    transformIdentity(&l);
    l.m[3] = -pE->x;
    l.m[7] = -pE->y;
    l.m[11] = -pE->z;

    transformCombine(&l, &v, &vl);
    transformCombine(&vl, &p, pOut);
    transformSelect(pWidget, pOut);
    return transformIsFinite(pOut) ? 0 : 1;
}

}  // namespace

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

// Returns 1 when applying pTransform nTimes to the n vertices of aVertex
// with VlxTransformApplyArray would leave every vertex that is finite now
// finite, and 0 when some coordinate would overflow (a finite matrix can
// still carry a large coordinate beyond single precision). Changes nothing.
int VlxTransformKeepsFinite(const VlxTransform *pTransform,
                            const VlxVertex *aVertex, int n, int nTimes) {
    VLX_ASSERT(pTransform && (aVertex || n == 0) && nTimes >= 0);
    const float *m = pTransform->m;
    bool isAffine = transformIsAffine(m);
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

// Compiles the transform script pScript into *pOut. Camera keywords and the
// camera-relative steps need pWidget; with a null pWidget keywords are read
// as numbers and the fitting steps fail. Returns TCL_OK, or TCL_ERROR with a
// message in interp and *pOut unchanged. A script whose matrix overflows or
// holds NaN (an angle of "inf", factors beyond single precision) fails
// rather than reaching items or the camera.
int VlxTransformCompile(Tcl_Interp *interp, VlxWidget *pWidget,
                        Tcl_Obj *pScript, VlxTransform *pOut) {
    VLX_ASSERT(pOut);
    int nElem;
    Tcl_Obj **apElem;
    if (Tcl_ListObjGetElements(interp, pScript, &nElem, &apElem) != TCL_OK) {
        return TCL_ERROR;
    }
    VlxTransform acc;
    transformIdentity(&acc);

    int i = 0;
    while (i < nElem) {
        VlxTransform step;
        memset(&step, 0, sizeof(step));
        const char *zWord = Tcl_GetString(apElem[i]);
        const TransformStep *pRow = nullptr;
        for (int k = 0; k < nTransforms; k++) {
            if (strcmp(zWord, transforms[k].zStep) == 0) {
                pRow = &transforms[k];
                break;
            }
        }
        if (!pRow) {
            badTransform(interp, apElem[i]);
            return TCL_ERROR;
        }
        int iBefore = i;
        if (pRow->xStep(pRow->clientData, interp, pWidget, apElem, nElem, &i,
                        &step) != TCL_OK) {
            return TCL_ERROR;
        }
        VLX_ASSERT(i > iBefore && i <= nElem);
        VlxTransform prev = acc;
        transformCombine(&prev, &step, &acc);
    }
    if (!transformIsFinite(&acc)) {
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "Transform has non-finite values",
                         (char *)nullptr);
        return TCL_ERROR;
    }
    *pOut = acc;
    return TCL_OK;
}

// Fills *pOut with the transform from world coordinates to device
// coordinates for the widget's camera and current window size, narrowed to
// the pick rectangle during a hit test. Returns TCL_OK; returns TCL_ERROR,
// with no message and *pOut unchanged, when the window has no area or the
// camera admits no projection (location equal to center, up parallel to the
// line of sight, numbers that overflow).
int VlxTransformProjection(VlxWidget *pWidget, VlxTransform *pOut) {
    VLX_ASSERT(pWidget && pWidget->tkwin && pOut);
    int width = Tk_Width(pWidget->tkwin);
    int height = Tk_Height(pWidget->tkwin);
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
