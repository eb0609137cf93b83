// vlxlight.cpp -- light items, the widget's OpenGL light sources.
//
// A light is never drawn itself. The scene keeps the widget's lights in its
// light slots (aLight) in creation order without gaps, at most
// VLX_MAX_LIGHT of them; light i of the slots is OpenGL light i, so deleting
// a light renumbers the later ones. VlxDrawLights hands all of them to
// OpenGL at the start of every redraw, and the light count decides how
// polygons are coloured and whether lines and points have to switch
// lighting off.
//
// Owns: the light records. Calls: the coordinate helpers of the item
// framework and the resource layer; the drawing module calls VlxDrawLights
// (after the GL state protocol of vlxInt.h), the framework the descriptor.

#include "vlxInt.h"

#include <math.h>
#include <string.h>

namespace {

struct VlxLightItem {
    VlxItem common;
    VlxVertex aLightVertex[2];      // position, then target
    int horizon;                    // -horizon: at infinity
    VlxColor ambient;               // -ambient
    VlxColor diffuse;               // -diffuse
    VlxColor specular;              // -specular
    double constantAttenuation;     // -constantattenuation
    double linearAttenuation;       // -linearattenuation
    double quadraticAttenuation;    // -quadraticattenuation
    double spotExponent;            // -spotexponent
    double spotCutoff;              // -spotcutoff, degrees
};
static_assert(offsetof(VlxLightItem, common) == 0,
              "the header is the first member of the record");

// The coordinate list of a light: its position, or position and target.
constexpr VlxCoordRule lightCoordRule = VlxWorldCoordRule(1, 2);

const GLenum OglLightEnum[VLX_MAX_LIGHT] = {
    GL_LIGHT0, GL_LIGHT1, GL_LIGHT2, GL_LIGHT3,
    GL_LIGHT4, GL_LIGHT5, GL_LIGHT6, GL_LIGHT7
};

Tk_OptionSpec light_option_array[] = {
    {TK_OPTION_STRING, "-tags", nullptr, nullptr, "", -1, 0, 0, nullptr, 0},
    {TK_OPTION_BOOLEAN, "-hidden", nullptr, nullptr, "false", -1,
     offsetof(VlxLightItem, common.hidden), 0, nullptr, 0},
    {TK_OPTION_BOOLEAN, "-horizon", nullptr, nullptr, "false", -1,
     offsetof(VlxLightItem, horizon), 0, nullptr, 0},
    {TK_OPTION_COLOR, "-ambient", nullptr, nullptr, "#000000", -1,
     offsetof(VlxLightItem, ambient), 0, nullptr, 0},
    {TK_OPTION_COLOR, "-diffuse", nullptr, nullptr, "#FFFFFF", -1,
     offsetof(VlxLightItem, diffuse), 0, nullptr, 0},
    {TK_OPTION_COLOR, "-specular", nullptr, nullptr, "#FFFFFF", -1,
     offsetof(VlxLightItem, specular), 0, nullptr, 0},
    {TK_OPTION_DOUBLE, "-constantattenuation", nullptr, nullptr, "1.0", -1,
     offsetof(VlxLightItem, constantAttenuation), 0, nullptr, 0},
    {TK_OPTION_DOUBLE, "-linearattenuation", nullptr, nullptr, "0.0", -1,
     offsetof(VlxLightItem, linearAttenuation), 0, nullptr, 0},
    {TK_OPTION_DOUBLE, "-quadraticattenuation", nullptr, nullptr, "0.0", -1,
     offsetof(VlxLightItem, quadraticAttenuation), 0, nullptr, 0},
    {TK_OPTION_DOUBLE, "-spotexponent", nullptr, nullptr, "0.0", -1,
     offsetof(VlxLightItem, spotExponent), 0, nullptr, 0},
    {TK_OPTION_DOUBLE, "-spotcutoff", nullptr, nullptr, "180.0", -1,
     offsetof(VlxLightItem, spotCutoff), 0, nullptr, 0},
    {TK_OPTION_END, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0}
};

// Creates a light from a list of one point (the position; the light then
// points along -z) or two (position and target); the scene gives it a slot
// when it enters. A replacement of a light (pTemplate, a light in the
// scene) takes the slot of the light it replaces, so it is made also when
// the widget has all its lights. NULL with a message when a new light would
// be one more than the widget can have or the list is not usable; nothing
// is kept then.
VlxItem *lightCreate(VlxWidget *pWidget, Tcl_Obj *pCoords,
                     const VlxItem *pTemplate) {
    Tcl_Interp *interp = pWidget->interp;
    if (pWidget->nLight >= VLX_MAX_LIGHT && pTemplate == nullptr) {
        Tcl_ResetResult(interp);
        Tcl_SetObjResult(interp,
                         Tcl_NewStringObj("Maximum light source count exceeded",
                                          -1));
        return nullptr;
    }
    int nPoint;
    if (VlxCoordsCheck(interp, pCoords, &lightCoordRule, &nPoint) != TCL_OK) {
        return nullptr;
    }
    VlxLightItem *p = (VlxLightItem *)VlxAlloc((int)sizeof(VlxLightItem));
    memset(p, 0, sizeof(VlxLightItem));
    p->common.aVertex = p->aLightVertex;
    if (VlxCoordsRead(interp, pCoords, &lightCoordRule, 0, nPoint,
                      &p->aLightVertex[0].x) != TCL_OK) {
        VlxFree(p);
        return nullptr;
    }
    p->common.nVertex = nPoint;
    if (nPoint == 1) {
        p->aLightVertex[1] = p->aLightVertex[0];
        p->aLightVertex[1].z -= 1.0f;
    }
    return &p->common;
}

// A light parameter held within lo..hi, the range OpenGL accepts; a value
// that is no number gives lo. OpenGL ignores a value beyond its range, so
// the light would keep what the light last given this number had.
float lightClamp(double v, float lo, float hi) {
    if (!(v > lo)) return lo;
    if (v > hi) return hi;
    return (float)v;
}

// The spot cutoff OpenGL accepts nearest to the given angle: 0 to 90
// degrees, or 180 for a light without a cone (also for a value that is no
// number).
float lightCutoff(double v) {
    if (v == 180.0 || !(v < 135.0)) return 180.0f;
    return lightClamp(v, 0.0f, 90.0f);
}

const VlxItemType lightType = {
    "light",                // zName
    nullptr,                // xOverlay
    lightCreate,            // xCreate
    nullptr,                // xMultiCreate
    nullptr,                // xDelete
    nullptr,                // xDraw
    light_option_array,     // aOptionSpec
    nullptr,                // xStatistics
    nullptr,                // xCoords
    nullptr,                // xSegment
    VARIANT_NONE,           // eVariant
    KIND_LIGHT,             // eKind
    nullptr,                // xPick: a light is not drawn
    nullptr,                // xHit: nor hit
    nullptr,                // xDrawRun
    nullptr,                // xDrawPrepare
    nullptr,                // pStore
};

}  // namespace

extern "C" {

// The light kind.
const VlxItemType *VlxLight(void) {
    return &lightType;
}

// Hands the widget's lights to OpenGL: lighting (two-sided) is on when the
// widget has any light, hidden or not, and off otherwise; every OpenGL light
// without a visible light item is switched off. Expects the model-view matrix
// to be the identity, so that positions are in world coordinates. An
// attenuation or spot parameter beyond what OpenGL accepts is handed over as
// the nearest value it does accept. Always TCL_OK.
int VlxDrawLights(VlxWidget *pWidget) {
    if (pWidget->nLight == 0) {
        glDisable(GL_LIGHTING);
        return TCL_OK;
    }
    glEnable(GL_LIGHTING);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    for (int i = 0; i < VLX_MAX_LIGHT; i++) {
        GLenum eLight = OglLightEnum[i];
        VlxLightItem *p =
            i < pWidget->nLight ? (VlxLightItem *)pWidget->aLight[i] : nullptr;
        if (!p || p->common.hidden) {
            glDisable(eLight);
            continue;
        }
        glEnable(eLight);
        const VlxVertex &pos = p->aLightVertex[0];
        const VlxVertex &target = p->aLightVertex[1];
        GLfloat aPos[4] = {pos.x, pos.y, pos.z, p->horizon ? 0.0f : 1.0f};
        GLfloat aDir[3] = {target.x - pos.x, target.y - pos.y,
                           target.z - pos.z};
        glLightfv(eLight, GL_POSITION, aPos);
        glLightfv(eLight, GL_AMBIENT, &p->ambient.red);
        glLightfv(eLight, GL_DIFFUSE, &p->diffuse.red);
        glLightfv(eLight, GL_SPECULAR, &p->specular.red);
        glLightf(eLight, GL_CONSTANT_ATTENUATION,
                 lightClamp(p->constantAttenuation, 0.0f, HUGE_VALF));
        glLightf(eLight, GL_LINEAR_ATTENUATION,
                 lightClamp(p->linearAttenuation, 0.0f, HUGE_VALF));
        glLightf(eLight, GL_QUADRATIC_ATTENUATION,
                 lightClamp(p->quadraticAttenuation, 0.0f, HUGE_VALF));
        glLightf(eLight, GL_SPOT_EXPONENT,
                 lightClamp(p->spotExponent, 0.0f, 128.0f));
        glLightf(eLight, GL_SPOT_CUTOFF, lightCutoff(p->spotCutoff));
        glLightfv(eLight, GL_SPOT_DIRECTION, aDir);
    }
    return TCL_OK;
}

}  // extern "C"
