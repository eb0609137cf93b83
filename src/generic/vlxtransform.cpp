// vlxtransform.cpp -- the transform language: compiling a transform script
// into one matrix, the table of steps and the steps.
//
// A whole script compiles into one row-major 4x4 matrix (see vlxmatrix.cpp),
// with the first step innermost. The compiled transform is a plain value in
// the caller's record; nothing here allocates a transform.
//
// The transform language is a table of steps. The camera-relative shortcuts
// carry no matrix code of their own: they write a short script in the plain
// steps and compile it with the same widget, so that the camera keywords of
// that script are evaluated against the widget's camera. The fitting steps
// compose the matrices of the plain steps directly, in double precision,
// since their numbers span whatever range the scene has.
//
// Owns: nothing beyond one call. Calls: the matrix module (products, the
// identity, vectors), the camera's bounding sphere (the fitting steps name a
// search) and the resource layer. The widget command and ::vorlix::transform
// (vlxcommand.cpp) compile scripts with it.

#include "vlxInt.h"

#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

const double PI = 3.14159265358979323846;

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
        VlxTransformIdentity(pStep);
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

}  // namespace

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
    VlxTransformIdentity(&acc);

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
        VlxTransformCombine(&prev, &step, &acc);
    }
    if (!VlxTransformIsFinite(&acc)) {
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "Transform has non-finite values",
                         (char *)nullptr);
        return TCL_ERROR;
    }
    *pOut = acc;
    return TCL_OK;
}
