// vlxlight.cpp -- light items, the widget's OpenGL light sources.
//
// A light is never drawn itself. The widget keeps its lights in aLight in
// creation order without gaps, at most VLX_MAX_LIGHT of them; light i of the
// array is OpenGL light i, so deleting a light renumbers the later ones.
// VlxDrawLights hands all of them to OpenGL at the start of every redraw,
// and the light count decides how polygons are coloured and whether lines
// and points have to switch lighting off.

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

// Returns the index of the light that pWidget is replacing (`coords` of a
// light), or -1 when no light is being replaced.
int replacedLight(VlxWidget *pWidget) {
    for (int i = 0; pWidget->pReplacing && i < pWidget->nLight; i++) {
        if (pWidget->aLight[i] == pWidget->pReplacing) return i;
    }
    return -1;
}

// Creates a light from a list of one point (the position; the light then
// points along -z) or two (position and target) and appends it to the
// widget's lights. A replacement of a light goes right behind the light it
// replaces, also when the widget has all its lights, so that it takes that
// light's place and number once the old one is deleted. NULL with a message
// when the widget has the most lights it can have or the list is not usable;
// nothing is kept then.
VlxItem *lightCreate(VlxWidget *pWidget, Tcl_Obj *pCoords) {
    Tcl_Interp *interp = pWidget->interp;
    int iReplaced = replacedLight(pWidget);
    if (pWidget->nLight >= VLX_MAX_LIGHT && iReplaced < 0) {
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
    VLX_ASSERT(pWidget->nLight < VLX_MAX_LIGHT || iReplaced >= 0);
    int iNew = iReplaced >= 0 ? iReplaced + 1 : pWidget->nLight;
    for (int i = pWidget->nLight; i > iNew; i--) {
        pWidget->aLight[i] = pWidget->aLight[i - 1];
    }
    pWidget->aLight[iNew] = &p->common;
    pWidget->nLight++;
    return &p->common;
}

// Takes the light out of its widget's lights, moving the later ones down one
// place, and frees the block.
void lightDelete(VlxItem *pItem) {
    VlxWidget *pWidget = pItem->pWidget;
    VLX_ASSERT(pWidget->nLight > 0);
    int i = 0;
    while (i < pWidget->nLight && pWidget->aLight[i] != pItem) i++;
    VLX_ASSERT(i < pWidget->nLight);
    for (; i + 1 < pWidget->nLight; i++) {
        pWidget->aLight[i] = pWidget->aLight[i + 1];
    }
    pWidget->nLight--;
    pWidget->aLight[pWidget->nLight] = nullptr;
    VlxFree(pItem);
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
    lightDelete,            // xDelete
    nullptr,                // xDraw
    light_option_array,     // aOptionSpec
    nullptr,                // xStatistics
    nullptr,                // xCoords
    nullptr,                // xSegment
    VARIANT_NONE,           // eVariant
    KIND_LIGHT,             // eKind
    nullptr                 // xPick: a light is not drawn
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
