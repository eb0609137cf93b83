// vlxtest.cpp -- test-only commands that look inside a live vorlix widget.
//
// Built as libvlxtest.so beside the package library and loaded by the test
// suite with "load libvlxtest.so Vlxtest"; it is never installed. It links
// the package library, which the dynamic linker shares with the instance Tcl
// has already loaded, so the widget records it reads are the package's own.
// A widget's record is found through its widget command, whose client data
// is the VlxWidget.
//
//   vlxtest::redraws w      full redraws drawn so far
//   vlxtest::copies w       pixmap-to-window copies so far
//   vlxtest::state w        the pending redraw state
//   vlxtest::selectbuf w    the selection buffer's capacity in words
//   vlxtest::picks w        picks made for item bindings so far
//   vlxtest::check w        asserts the scene's invariants (VlxSceneCheck):
//                           returns nothing, or ends the process with the
//                           failed assertion
//   vlxtest::glpixel w x y ?front|back?
//                           {r g b} read back from the widget's GL buffer at
//                           window pixel x,y (from the top-left); without
//                           the buffer name, from the buffer drawn into
//   vlxtest::dropcontext w  releases the widget's GL context, so that it
//                           lives on as a widget without one
//   vlxtest::exportbuffer w n
//                           the largest feedback buffer of "export", in
//                           values (0: the package's own limit)

#include "vlxInt.h"

#include <string.h>

namespace {

// Looks up the widget named pPath. Returns its record, or null with an error
// message in interp when pPath is not a live vorlix widget.
VlxWidget *findWidget(Tcl_Interp *interp, Tcl_Obj *pPath) {
    const char *zPath = Tcl_GetString(pPath);
    Tk_Window tkmain = Tk_MainWindow(interp);
    Tk_Window tkwin = tkmain ? Tk_NameToWindow(interp, zPath, tkmain) : NULL;
    Tcl_CmdInfo info;
    if (tkwin == NULL || strcmp(Tk_Class(tkwin), "Vorlix") != 0 ||
        !Tcl_GetCommandInfo(interp, zPath, &info) ||
        info.objClientData == NULL ||
        ((VlxWidget *)info.objClientData)->tkwin != tkwin) {
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "\"", zPath, "\" is not a vorlix widget",
                         (char *)NULL);
        return NULL;
    }
    return (VlxWidget *)info.objClientData;
}

// The integer fields of the widget record that the counter commands report.
enum { FIELD_REDRAWS, FIELD_COPIES, FIELD_STATE, FIELD_SELECTBUF, FIELD_PICKS };

// Body of the commands that report one integer field of the record; the
// client data selects the field. Result: the field's value.
int fieldCmd(ClientData clientData, Tcl_Interp *interp, int objc,
             Tcl_Obj *const objv[]) {
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "WIDGET");
        return TCL_ERROR;
    }
    VlxWidget *pWidget = findWidget(interp, objv[1]);
    if (pWidget == NULL) {
        return TCL_ERROR;
    }
    int value = 0;
    switch ((int)(size_t)clientData) {
        case FIELD_REDRAWS:   value = pWidget->nRedraw; break;
        case FIELD_COPIES:    value = pWidget->nCopy; break;
        case FIELD_STATE:     value = pWidget->eState; break;
        case FIELD_SELECTBUF: value = pWidget->nSelectBuf; break;
        case FIELD_PICKS:     value = pWidget->nPick; break;
        default: VLX_ASSERT(0);
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(value));
    return TCL_OK;
}

// vlxtest::glpixel w x y ?front|back?: makes the widget's context current and
// reads one pixel with glReadPixels. GL counts rows from the bottom, so the
// window row y becomes height-1-y. Errors: no context, a pixel outside the
// window, a bad buffer name.
int glpixelCmd(ClientData, Tcl_Interp *interp, int objc,
               Tcl_Obj *const objv[]) {
    static const char *const azBuffer[] = {"front", "back", NULL};
    if (objc != 4 && objc != 5) {
        Tcl_WrongNumArgs(interp, 1, objv, "WIDGET X Y ?front|back?");
        return TCL_ERROR;
    }
    VlxWidget *pWidget = findWidget(interp, objv[1]);
    if (pWidget == NULL) {
        return TCL_ERROR;
    }
    int x, y, iBuffer = -1;
    if (Tcl_GetIntFromObj(interp, objv[2], &x) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[3], &y) != TCL_OK) {
        return TCL_ERROR;
    }
    if (objc == 5 && Tcl_GetIndexFromObj(interp, objv[4], azBuffer, "buffer",
                                         0, &iBuffer) != TCL_OK) {
        return TCL_ERROR;
    }
    int width = Tk_Width(pWidget->tkwin);
    int height = Tk_Height(pWidget->tkwin);
    if (x < 0 || y < 0 || x >= width || y >= height) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf(
            "pixel %d,%d lies outside the %dx%d window", x, y, width, height));
        return TCL_ERROR;
    }
    if (!VlxSurfaceMakeCurrent(pWidget)) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(
            "the widget has no current GL context", -1));
        return TCL_ERROR;
    }
    GLint savedRead = 0, drawBuffer = 0;
    glGetIntegerv(GL_READ_BUFFER, &savedRead);
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    glReadBuffer(iBuffer == 0 ? GL_FRONT :
                 iBuffer == 1 ? GL_BACK : (GLenum)drawBuffer);
    GLint savedAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &savedAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    unsigned char aRgba[4] = {0, 0, 0, 0};
    glReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, aRgba);
    glPixelStorei(GL_PACK_ALIGNMENT, savedAlignment);
    glReadBuffer((GLenum)savedRead);
    GLenum err = glGetError();
    if (err != GL_NO_ERROR) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf(
            "glReadPixels failed with GL error 0x%x", (unsigned)err));
        return TCL_ERROR;
    }
    Tcl_Obj *apRgb[3];
    for (int i = 0; i < 3; i++) {
        apRgb[i] = Tcl_NewIntObj(aRgba[i]);
    }
    Tcl_SetObjResult(interp, Tcl_NewListObj(3, apRgb));
    return TCL_OK;
}

// vlxtest::check w: runs the scene's consistency check on the widget.
int checkCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "WIDGET");
        return TCL_ERROR;
    }
    VlxWidget *pWidget = findWidget(interp, objv[1]);
    if (pWidget == NULL) {
        return TCL_ERROR;
    }
    VlxSceneCheck(pWidget);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// vlxtest::dropcontext w: releases the widget's GL context and all the
// surface holds; the widget then draws nothing, as one whose context could
// not be made.
int dropcontextCmd(ClientData, Tcl_Interp *interp, int objc,
                   Tcl_Obj *const objv[]) {
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "WIDGET");
        return TCL_ERROR;
    }
    VlxWidget *pWidget = findWidget(interp, objv[1]);
    if (pWidget == NULL) {
        return TCL_ERROR;
    }
    VlxSurfaceDestroy(pWidget);
    return TCL_OK;
}

// vlxtest::exportbuffer w n: sets the widget's nExportBufferMax.
int exportbufferCmd(ClientData, Tcl_Interp *interp, int objc,
                    Tcl_Obj *const objv[]) {
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "WIDGET VALUES");
        return TCL_ERROR;
    }
    VlxWidget *pWidget = findWidget(interp, objv[1]);
    int n;
    if (pWidget == NULL || Tcl_GetIntFromObj(interp, objv[2], &n) != TCL_OK) {
        return TCL_ERROR;
    }
    pWidget->nExportBufferMax = n;
    return TCL_OK;
}

// The commands, in one table.
struct TestCommand {
    const char *zName;
    Tcl_ObjCmdProc *xProc;
    int iField;
};
const TestCommand aCommand[] = {
    {"::vlxtest::redraws", fieldCmd, FIELD_REDRAWS},
    {"::vlxtest::copies", fieldCmd, FIELD_COPIES},
    {"::vlxtest::state", fieldCmd, FIELD_STATE},
    {"::vlxtest::selectbuf", fieldCmd, FIELD_SELECTBUF},
    {"::vlxtest::picks", fieldCmd, FIELD_PICKS},
    {"::vlxtest::glpixel", glpixelCmd, 0},
    {"::vlxtest::check", checkCmd, 0},
    {"::vlxtest::dropcontext", dropcontextCmd, 0},
    {"::vlxtest::exportbuffer", exportbufferCmd, 0},
};

}  // namespace

extern "C" {

// Entry point of "load libvlxtest.so Vlxtest": fills this library's stub
// tables and registers the commands. Needs Tk in the interpreter.
int Vlxtest_Init(Tcl_Interp *interp) {
    if (Tcl_InitStubs(interp, "8.3", 0) == NULL ||
        Tk_InitStubs(interp, "8.3", 0) == NULL) {
        return TCL_ERROR;
    }
    for (const TestCommand &cmd : aCommand) {
        Tcl_CreateObjCommand(interp, cmd.zName, cmd.xProc,
                             (ClientData)(size_t)cmd.iField, NULL);
    }
    return Tcl_PkgProvideEx(interp, "Vlxtest", "1.0", NULL);
}

}  // extern "C"
