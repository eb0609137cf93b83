// vlxconfig.cpp -- the widget's options: their table, the vertex option
// type of the camera options, "configure" and "cget".
//
// The widget's options live in the VlxWidget record (VLX_WIDGET_OPTION_OFFSET)
// and are read and written through Tk's option machinery with the table
// below. The first configure of a widget, which its creation makes, builds
// the option table and sets every option from the database or its default;
// every configure then applies its pairs, checks what Tk's option types let
// through and makes the window exist, which binds the GL context the first
// time.
//
// Owns: the option table and the values of the widget's options (the
// widget's life frees them with the record). Calls: the option types
// (vlxoptions.cpp), the coordinate reader and writer (the vertex values),
// the scene (the redraw request of a change) and the resource layer. The
// widget's creation (vlxmain.cpp) and the widget command (vlxcommand.cpp)
// call it.

#include "vlxInt.h"

#include <math.h>
#include <string.h>

namespace {

// ---------------------------------------------------------------------------
// The "vertex" option type: a pointer to a VlxVertex block, used by the three
// camera options.

// The value of a vertex option: one point x y z; any other value, also one
// that is no list, gets the same message.
constexpr VlxCoordMessage vertexMessage = {"Vertex requires 3 coordinates", 0};
constexpr VlxCoordRule vertexRule = {3, 3, 1, 1, vertexMessage, vertexMessage,
                                     vertexMessage, vertexMessage};

// Parses *ppValue as three numbers into a new vertex. The previous vertex
// moves to the save area (Tk releases or restores it). Nothing changes on
// failure.
int vertexSet(ClientData, Tcl_Interp *interp, Tk_Window, Tcl_Obj **ppValue,
              char *pRecord, int offset, char *pSave, int) {
    VlxVertex **ppSlot = (VlxVertex **)(pRecord + offset);
    VlxVertex v = {0.0f, 0.0f, 0.0f};
    if (VlxCoordsCheck(interp, *ppValue, &vertexRule, nullptr) != TCL_OK ||
        VlxCoordsRead(interp, *ppValue, &vertexRule, 0, 1, &v.x) != TCL_OK) {
        return TCL_ERROR;
    }
    VlxVertex *pNew;
    if (pSave != nullptr) {
        *(VlxVertex **)pSave = *ppSlot;
        pNew = (VlxVertex *)VlxAlloc(sizeof(VlxVertex));
    } else {
        pNew = *ppSlot ? *ppSlot : (VlxVertex *)VlxAlloc(sizeof(VlxVertex));
    }
    *pNew = v;
    *ppSlot = pNew;
    return TCL_OK;
}

// Returns a new list of the three stored coordinates.
Tcl_Obj *vertexGet(ClientData, Tk_Window, char *pRecord, int offset) {
    VlxVertex *p = *(VlxVertex **)(pRecord + offset);
    Tcl_Obj *pList = Tcl_NewListObj(0, nullptr);
    if (p != nullptr) VlxCoordsWrite(pList, 3, p, nullptr, 1);
    return pList;
}

// Puts the saved vertex back; Tk has freed the new one already.
void vertexRestore(ClientData, Tk_Window, char *pInternal, char *pSave) {
    VLX_ASSERT(pInternal && pSave);
    VLX_ASSERT(*(VlxVertex **)pInternal == nullptr);
    *(VlxVertex **)pInternal = *(VlxVertex **)pSave;
    *(VlxVertex **)pSave = nullptr;
}

void vertexFree(ClientData, Tk_Window, char *pInternal) {
    VlxFree(*(VlxVertex **)pInternal);
    *(VlxVertex **)pInternal = nullptr;
}

const Tk_ObjCustomOption VertexOption = {
    "vertex", vertexSet, vertexGet, vertexRestore, vertexFree, nullptr
};

// ---------------------------------------------------------------------------
// The widget options, in the order `configure` lists them.

enum {
    MASK_GEOMETRY = 1,              // -width, -height: a geometry request
    MASK_SAVEUNDER = 2              // -saveunder: only the database sets it
};

const char *const SaveunderStrings[] = {"none", "3d", "all", nullptr};
const char *const ProjectionStrings[] = {"perspective", "orthographic",
                                         nullptr};

#define WOFF VLX_WIDGET_OPTION_OFFSET

Tk_OptionSpec option_spec[] = {
    {TK_OPTION_DOUBLE, "-closeenough", "closeenough", "Closeenough", "1.0",
     -1, WOFF(closeenough), TK_OPTION_NULL_OK, nullptr, 0},
    {TK_OPTION_COLOR, "-background", "background", "Background", "black",
     -1, WOFF(background), TK_OPTION_NULL_OK, nullptr, 0},
    {TK_OPTION_SYNONYM, "-bg", nullptr, nullptr, nullptr, -1, 0, 0,
     (ClientData) "-background", 0},
    {TK_OPTION_CUSTOM, "-cameracenter", "cameracenter", "Cameracenter",
     "0.0 0.0 0.0", -1, WOFF(cameracenter), TK_OPTION_NULL_OK,
     (ClientData)&VertexOption, 0},
    {TK_OPTION_CUSTOM, "-cameralocation", "cameralocation", "Cameralocation",
     "0.0 0.0 1.0", -1, WOFF(cameralocation), TK_OPTION_NULL_OK,
     (ClientData)&VertexOption, 0},
    {TK_OPTION_CUSTOM, "-cameraup", "cameraup", "Cameraup", "0.0 1.0 0.0",
     -1, WOFF(cameraup), TK_OPTION_NULL_OK, (ClientData)&VertexOption, 0},
    {TK_OPTION_BOOLEAN, "-enablealpha", "enablealpha", "Enablealpha",
     "false", -1, WOFF(enablealpha), TK_OPTION_NULL_OK, nullptr, 0},
    {TK_OPTION_CURSOR, "-cursor", "cursor", "Cursor", "", -1, WOFF(cursor),
     TK_OPTION_NULL_OK, nullptr, 0},
    {TK_OPTION_PIXELS, "-height", "height", "Height", "300", -1,
     WOFF(height), TK_OPTION_NULL_OK, nullptr, MASK_GEOMETRY},
    {TK_OPTION_DOUBLE, "-visibleangle", "visibleangle", "Visibleangle",
     "60.0", -1, WOFF(visibleangle), TK_OPTION_NULL_OK, nullptr, 0},
    {TK_OPTION_PIXELS, "-width", "width", "Width", "400", -1, WOFF(width),
     TK_OPTION_NULL_OK, nullptr, MASK_GEOMETRY},
    {TK_OPTION_STRING_TABLE, "-saveunder", "saveunder", "Saveunder", "none",
     -1, WOFF(saveunder), TK_OPTION_NULL_OK, (ClientData)SaveunderStrings,
     MASK_SAVEUNDER},
    {TK_OPTION_INT, "-multisample", "multisample", "Multisample", "0", -1,
     WOFF(multisample), 0, nullptr, 0},
    {TK_OPTION_BOOLEAN, "-smooth", "smooth", "Smooth", "false", -1,
     WOFF(smooth), 0, nullptr, 0},
    {TK_OPTION_BOOLEAN, "-polygonoffset", "polygonoffset", "Polygonoffset",
     "true", -1, WOFF(polygonoffset), 0, nullptr, 0},
    {TK_OPTION_DOUBLE, "-near", "near", "Near", "0.0", -1, WOFF(zNear), 0,
     nullptr, 0},
    {TK_OPTION_DOUBLE, "-far", "far", "Far", "0.0", -1, WOFF(zFar), 0,
     nullptr, 0},
    {TK_OPTION_STRING_TABLE, "-projection", "projection", "Projection",
     "perspective", -1, WOFF(projection), 0, (ClientData)ProjectionStrings,
     0},
    {TK_OPTION_END, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0}
};

#undef WOFF

// Tk_InitOptions stops at the first option whose database value it cannot
// use and leaves the options after it unset (a camera without a location,
// say). Sets every option again, one at a time: to its database value where
// that is usable, else to its default. Leaves the interpreter result empty.
void initOptionsOneByOne(VlxWidget *pWidget, Tcl_Interp *interp) {
    char *pRecord = VLX_WIDGET_OPTION_RECORD(pWidget);
    for (const Tk_OptionSpec *pSpec = option_spec; pSpec->type != TK_OPTION_END;
         pSpec++) {
        if (pSpec->type == TK_OPTION_SYNONYM) continue;
        const char *azValue[2] = {
            Tk_GetOption(pWidget->tkwin, pSpec->dbName, pSpec->dbClass),
            pSpec->defValue};
        for (const char *zValue : azValue) {
            if (zValue == nullptr) continue;
            Tcl_Obj *apWord[2] = {Tcl_NewStringObj(pSpec->optionName, -1),
                                  Tcl_NewStringObj(zValue, -1)};
            Tcl_IncrRefCount(apWord[0]);
            Tcl_IncrRefCount(apWord[1]);
            int rc = Tk_SetOptions(interp, pRecord, pWidget->optionTable, 2,
                                   apWord, pWidget->tkwin, nullptr, nullptr);
            Tcl_DecrRefCount(apWord[0]);
            Tcl_DecrRefCount(apWord[1]);
            if (rc == TCL_OK) break;
        }
    }
    Tcl_ResetResult(interp);
}

// Options that only creation sets, as with a frame's -visual: the visual
// holds the samples of -multisample, and it is chosen once, when the native
// window is made. Returns TCL_ERROR with "can't modify -multisample option
// after widget is created" when a pair of objv (from objv[2] on, option
// words abbreviated as Tk allows) names one once the window exists, else
// TCL_OK; changes nothing.
int refuseCreationOnly(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                       Tcl_Obj *const objv[]) {
    static const char *const azCreationOnly[] = {"-multisample", nullptr};
    if (Tk_WindowId(pWidget->tkwin) == None) return TCL_OK;
    for (int i = 2; i < objc; i += 2) {
        int n;
        const char *zWord = Tcl_GetStringFromObj(objv[i], &n);
        for (const char *const *pz = azCreationOnly; *pz; pz++) {
            if (n >= 2 && strncmp(zWord, *pz, n) == 0) {
                Tcl_SetObjResult(interp, Tcl_ObjPrintf(
                    "can't modify %s option after widget is created", *pz));
                return TCL_ERROR;
            }
        }
    }
    return TCL_OK;
}

// The checks of values that Tk's option types let through. -multisample
// is not negative; -near and -far are not negative, and a -far that is set
// needs a -near that is set and lies before it (either alone keeps the
// other's default, which follows the camera's distance). Returns TCL_OK,
// or TCL_ERROR with a message naming the value, having put -near, -far and
// -multisample back to aOld (near, far, samples) as they were before the
// pairs were applied.
int checkValues(VlxWidget *pWidget, Tcl_Interp *interp, const double aOld[3]) {
    Tcl_Obj *pMsg = nullptr;
    if (pWidget->multisample < 0) {
        pMsg = Tcl_ObjPrintf("bad -multisample value \"%d\": must not be "
                             "negative", pWidget->multisample);
    } else if (pWidget->zNear < 0.0 || !isfinite(pWidget->zNear)) {
        pMsg = Tcl_ObjPrintf("bad -near value \"%g\": must be a finite "
                             "number not below 0", pWidget->zNear);
    } else if (pWidget->zFar < 0.0 || !isfinite(pWidget->zFar)) {
        pMsg = Tcl_ObjPrintf("bad -far value \"%g\": must be a finite "
                             "number not below 0", pWidget->zFar);
    } else if (pWidget->zFar > 0.0 && pWidget->zNear == 0.0) {
        pMsg = Tcl_ObjPrintf("bad -far value \"%g\": needs a -near above 0",
                             pWidget->zFar);
    } else if (pWidget->zFar > 0.0 && pWidget->zFar <= pWidget->zNear) {
        pMsg = Tcl_ObjPrintf("bad -far value \"%g\": must be greater than "
                             "-near (%g)", pWidget->zFar, pWidget->zNear);
    }
    if (pMsg == nullptr) return TCL_OK;
    pWidget->zNear = aOld[0];
    pWidget->zFar = aOld[1];
    pWidget->multisample = (int)aOld[2];
    Tcl_SetObjResult(interp, pMsg);
    return TCL_ERROR;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// configure and cget.

// configure ?option? ?value option value ...?: describes all options, one
// option, or applies the pairs. Pairs before a failing one stay applied; a
// full redraw is requested before any pair is applied. Always makes the
// window exist, which binds the GL context on the first call.
int VlxWidgetConfigure(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                       Tcl_Obj *const objv[]) {
    char *pRecord = VLX_WIDGET_OPTION_RECORD(pWidget);
    int needGeometry = 0;
    if (pWidget->optionTable == nullptr) {
        pWidget->optionTable = VlxCreateOptionTable(interp, option_spec);
        VLX_ASSERT(pWidget->optionTable);
        if (Tk_InitOptions(interp, pRecord, pWidget->optionTable,
                           pWidget->tkwin) != TCL_OK) {
            initOptionsOneByOne(pWidget, interp);
        }
        // Database values that the checks refuse give way to the defaults.
        const double aDefault[3] = {0.0, 0.0, 0.0};
        if (checkValues(pWidget, interp, aDefault) != TCL_OK) {
            Tcl_ResetResult(interp);
        }
        needGeometry = 1;
    }

    int rc = TCL_OK;
    if (objc <= 3) {
        Tcl_Obj *pInfo = Tk_GetOptionInfo(interp, pRecord, pWidget->optionTable,
                                          objc == 3 ? objv[2] : nullptr,
                                          pWidget->tkwin);
        if (pInfo == nullptr) {
            rc = TCL_ERROR;
        } else {
            Tcl_SetObjResult(interp, pInfo);
        }
    } else {
        VlxSceneRedraw(pWidget, STATE_REDRAW_ALL);
        int mask = 0;
        int saveunder = pWidget->saveunder;
        const double aOld[3] = {pWidget->zNear, pWidget->zFar,
                                (double)pWidget->multisample};
        rc = refuseCreationOnly(pWidget, interp, objc, objv);
        if (rc == TCL_OK) {
            rc = Tk_SetOptions(interp, pRecord, pWidget->optionTable,
                               objc - 2, objv + 2, pWidget->tkwin, nullptr,
                               &mask);
        }
        if (rc == TCL_OK) {
            if (mask & MASK_GEOMETRY) needGeometry = 1;
            if (mask & MASK_SAVEUNDER) pWidget->saveunder = SAVEUNDER_NONE;
            rc = checkValues(pWidget, interp, aOld);
        } else {
            // Tk reports no mask when a later pair fails; a -saveunder pair
            // applied before it still selects "none" and never a pixmap.
            if (pWidget->saveunder != saveunder) {
                pWidget->saveunder = SAVEUNDER_NONE;
            }
            // Nor may pairs applied before it leave values that the checks
            // refuse; Tk's message stays the result.
            Tcl_Obj *pMsg = VlxIncrRefCount(Tcl_GetObjResult(interp));
            checkValues(pWidget, interp, aOld);
            Tcl_SetObjResult(interp, pMsg);
            VlxDecrRefCount(pMsg);
        }
    }
    if (needGeometry) {
        Tk_GeometryRequest(pWidget->tkwin, pWidget->width, pWidget->height);
    }
    Tk_MakeWindowExist(pWidget->tkwin);
    return rc;
}

// cget OPTION: the option's current value.
int VlxWidgetCget(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                  Tcl_Obj *const objv[]) {
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 2, objv, "OPTION");
        return TCL_ERROR;
    }
    Tcl_Obj *pValue = Tk_GetOptionValue(interp, VLX_WIDGET_OPTION_RECORD(pWidget),
                                        pWidget->optionTable, objv[2],
                                        pWidget->tkwin);
    if (pValue == nullptr) return TCL_ERROR;
    Tcl_SetObjResult(interp, pValue);
    return TCL_OK;
}

}  // extern "C"
