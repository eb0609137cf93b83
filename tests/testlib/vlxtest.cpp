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
//   vlxtest::selectbuf w    the capacity in words of the selection buffer
//                           vlxtest::select last needed
//   vlxtest::picks w        picks made for item bindings so far
//   vlxtest::spans w        {spans items}: the stretches of polygon items
//                           the last opaque pass drew from the pool of
//                           small items' geometry, and the items in them,
//                           after asserting that they lie in draw order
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
//   vlxtest::select w x1 y1 x2 y2
//                           the reference of a viewport search: the scene
//                           drawn into OpenGL's selection buffer through the
//                           camera narrowed to the window rectangle, read as
//                           a flat list "id zmin zmax ..." of its hit
//                           records, the depths from 0 to 1
//   vlxtest::hits w x1 y1 x2 y2 ?slack?
//                           the package's answer (VlxSceneHitTest) in the
//                           same form, its pick volume widened by slack
//                           (narrowed when negative, 0 by default)
//   vlxtest::pickfaces w id x y
//                           the reference of pick on one solid polygon item
//                           whose faces are all opaque: every face's
//                           triangles tried in ascending order, the least
//                           place on the ray winning and of equal ones the
//                           first; "face point depth" as pick gives them,
//                           or nothing when no face is crossed
//
// The rectangle of both is read as viewport(x1,y1,x2,y2) reads it.

#include "vlxInt.h"

#include <math.h>
#include <stdlib.h>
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

// Reads the rectangle x1 y1 x2 y2 of objv[0..3] in window pixels into
// device coordinates as a viewport(x1,y1,x2,y2) term does: a side that
// collapses is widened to one pixel; a window without area gives numbers
// that are no numbers. Returns TCL_ERROR with Tcl's message for a word that
// is no number.
int readRect(Tcl_Interp *interp, VlxWidget *pWidget, Tcl_Obj *const objv[],
             float aRect[4]) {
    double aPix[4];
    for (int i = 0; i < 4; i++) {
        if (Tcl_GetDoubleFromObj(interp, objv[i], &aPix[i]) != TCL_OK) {
            return TCL_ERROR;
        }
    }
    int nWidth = Tk_Width(pWidget->tkwin), nHeight = Tk_Height(pWidget->tkwin);
    if (nWidth <= 0 || nHeight <= 0) {
        for (int i = 0; i < 4; i++) aRect[i] = NAN;
        return TCL_OK;
    }
    for (int a = 0; a < 2; a++) {
        if (aPix[a] == aPix[a + 2]) {
            aPix[a] -= 0.5;
            aPix[a + 2] += 0.5;
        }
    }
    for (int i = 0; i < 4; i++) {
        int nSize = (i & 1) ? nHeight : nWidth;
        aRect[i] = (float)(2.0 * aPix[i] / nSize - 1.0);
    }
    return TCL_OK;
}

// Appends "id zmin zmax" to pList.
void appendHit(Tcl_Obj *pList, int id, double zMin, double zMax) {
    Tcl_ListObjAppendElement(NULL, pList, Tcl_NewIntObj(id));
    Tcl_ListObjAppendElement(NULL, pList, Tcl_NewDoubleObj(zMin));
    Tcl_ListObjAppendElement(NULL, pList, Tcl_NewDoubleObj(zMax));
}

// Draws the scene into the selection buffer as a frame draws it, with each
// item's identifier as its selection name: the camera (narrowed to the
// pick rectangle, as selectMode has it) or, when it admits no projection,
// a matrix that puts every vertex outside; the draw list; then, with depth
// testing off, the visible overlays, newest first. The drawers run their
// queued callbacks at once while selectMode is set.
void selectDraw(VlxWidget *pWidget, const VlxDrawContent *pContent) {
    double aMatrix[16];
    VlxTransform projection;
    if (VlxTransformProjection(pWidget, &projection) == TCL_OK) {
        VlxTransformToMatrix(&projection, aMatrix);
    } else {
        memset(aMatrix, 0, sizeof(aMatrix));
        aMatrix[12] = 2.0;
        aMatrix[15] = 1.0;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMultMatrixd(aMatrix);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    for (size_t i = 0; i < pContent->nDraw; i++) {
        VlxItem *pItem = pContent->apDraw[i];
        glLoadName((GLuint)pItem->id);
        pItem->pType->xDraw(pWidget, pItem);
    }
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    for (VlxOverlay *p = pContent->pOverlay; p; p = p->pNext) {
        VlxItem *pItem = p->pItem;
        if (pItem->pType->xDraw && !pItem->hidden) {
            glLoadName((GLuint)pItem->id);
            pItem->pType->xDraw(pWidget, pItem);
        }
    }
    if (pWidget->overlayProjection) {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        pWidget->overlayProjection = 0;
    }
    if (!pWidget->enablealpha) glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

// vlxtest::select w x1 y1 x2 y2: the selection pass (see the file header),
// again with a doubled buffer after each overflow; the size that sufficed
// stays in the widget for the next call. A rectangle without area, an
// unmapped window or one without a context hits nothing.
int selectCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc != 6) {
        Tcl_WrongNumArgs(interp, 1, objv, "WIDGET X1 Y1 X2 Y2");
        return TCL_ERROR;
    }
    VlxWidget *pWidget = findWidget(interp, objv[1]);
    float aRect[4];
    if (pWidget == NULL || readRect(interp, pWidget, objv + 2, aRect) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_Obj *pList = Tcl_NewListObj(0, NULL);
    Tcl_SetObjResult(interp, pList);
    VlxDrawContent content;
    VlxSceneContent(pWidget, &content);
    for (int i = 0; i < 4; i++) {
        if (!isfinite(aRect[i])) return TCL_OK;
    }
    if (aRect[0] == aRect[2] || aRect[1] == aRect[3]) return TCL_OK;
    Tk_MakeWindowExist(pWidget->tkwin);
    if (!Tk_IsMapped(pWidget->tkwin) || !VlxSurfaceMakeCurrent(pWidget)) {
        return TCL_OK;
    }
    if (pWidget->nSelectBuf == 0) pWidget->nSelectBuf = 4096;
    for (;;) {
        int nBuf = pWidget->nSelectBuf;
        GLuint *aBuf = (GLuint *)ckalloc(nBuf * sizeof(GLuint));
        glSelectBuffer(nBuf, aBuf);
        glRenderMode(GL_SELECT);
        glInitNames();
        glPushName(0);
        // Labels take their places from the frame projection, which is not
        // narrowed: set as a frame sets it, before selectMode is.
        pWidget->hasFrameProjection =
            VlxTransformProjection(pWidget, &pWidget->frameProjection) == TCL_OK;
        pWidget->selectMode = 1;
        memcpy(pWidget->aSelectRect, aRect, sizeof(aRect));
        selectDraw(pWidget, &content);
        pWidget->selectMode = 0;
        glPopName();
        int nHit = glRenderMode(GL_RENDER);
        glSelectBuffer(0, NULL);
        if (nHit >= 0) {
            int iWord = 0;
            for (int i = 0; i < nHit; i++) {
                int nName = (int)aBuf[iWord];
                for (int j = 0; j < nName; j++) {
                    appendHit(pList, (int)aBuf[iWord + 3 + j],
                              aBuf[iWord + 1] / 4294967295.0,
                              aBuf[iWord + 2] / 4294967295.0);
                }
                iWord += 3 + nName;
            }
            ckfree((char *)aBuf);
            return TCL_OK;
        }
        ckfree((char *)aBuf);
        pWidget->nSelectBuf *= 2;
    }
}

// vlxtest::hits w x1 y1 x2 y2 ?slack?: the package's hit test.
int hitsCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc != 6 && objc != 7) {
        Tcl_WrongNumArgs(interp, 1, objv, "WIDGET X1 Y1 X2 Y2 ?SLACK?");
        return TCL_ERROR;
    }
    VlxWidget *pWidget = findWidget(interp, objv[1]);
    float aRect[4];
    double slack = 0.0;
    if (pWidget == NULL || readRect(interp, pWidget, objv + 2, aRect) != TCL_OK
        || (objc == 7
            && Tcl_GetDoubleFromObj(interp, objv[6], &slack) != TCL_OK)) {
        return TCL_ERROR;
    }
    VlxHits hits;
    VlxSceneHitTest(pWidget, aRect, slack, 1, &hits);
    Tcl_Obj *pList = Tcl_NewListObj(0, NULL);
    for (int i = 0; i < hits.nId; i++) {
        appendHit(pList, hits.aId[i], hits.aDepth[2 * i],
                  hits.aDepth[2 * i + 1]);
    }
    VlxHitsFree(&hits);
    Tcl_SetObjResult(interp, pList);
    return TCL_OK;
}

// vlxtest::pickfaces w id x y: every face of a polygon tried in turn.
int pickfacesCmd(ClientData, Tcl_Interp *interp, int objc,
                 Tcl_Obj *const objv[]) {
    if (objc != 5) {
        Tcl_WrongNumArgs(interp, 1, objv, "WIDGET ID X Y");
        return TCL_ERROR;
    }
    VlxWidget *pWidget = findWidget(interp, objv[1]);
    int id;
    double x, y;
    if (pWidget == NULL || Tcl_GetIntFromObj(interp, objv[2], &id) != TCL_OK
        || Tcl_GetDoubleFromObj(interp, objv[3], &x) != TCL_OK
        || Tcl_GetDoubleFromObj(interp, objv[4], &y) != TCL_OK) {
        return TCL_ERROR;
    }
    VlxItem *pItem = VlxSceneFind(pWidget, id);
    if (pItem == NULL || pItem->pType != VlxPolygon()) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("no polygon item", -1));
        return TCL_ERROR;
    }
    VlxPickRay ray;
    VlxPickRaySetup(pWidget, x, y, 0.5, &ray);
    Tcl_ResetResult(interp);
    if (!ray.has3d) return TCL_OK;
    int iBest = -1;
    double tBest = 0.0, aUV[2] = {0.0, 0.0};
    VlxVertex aBest[3];
    for (int f = 0; f < VlxPolygonFaceCount(pItem); f++) {
        VlxFaceTriangles ft = VlxPolygonFaceTriangles(pItem, f);
        for (int i = 0; i < ft.nTriangle; i++) {
            VlxVertex aT[3];
            VlxPolygonTriangle(pItem, &ft, i, NULL, aT);
            double t, aHere[2];
            if (VlxPickTriangle(&ray, &aT[0], &aT[1], &aT[2], &t, aHere)
                && (iBest < 0 || t < tBest)) {
                iBest = f;
                tBest = t;
                aUV[0] = aHere[0];
                aUV[1] = aHere[1];
                memcpy(aBest, aT, sizeof(aBest));
            }
        }
    }
    if (iBest < 0) return TCL_OK;
    VlxPickHit hit;
    VlxPickOnTriangle(&ray, &aBest[0], &aBest[1], &aBest[2], aUV, &hit);
    Tcl_Obj *apPoint[3], *apElem[3];
    for (int i = 0; i < 3; i++) apPoint[i] = Tcl_NewDoubleObj(hit.aPoint[i]);
    apElem[0] = Tcl_NewIntObj(iBest);
    apElem[1] = Tcl_NewListObj(3, apPoint);
    apElem[2] = Tcl_NewDoubleObj(hit.depth);
    Tcl_SetObjResult(interp, Tcl_NewListObj(3, apElem));
    return TCL_OK;
}

// vlxtest::spans w: VlxPolygonSpans.
int spansCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "WIDGET");
        return TCL_ERROR;
    }
    VlxWidget *pWidget = findWidget(interp, objv[1]);
    if (pWidget == NULL) return TCL_ERROR;
    size_t aCount[2];
    VlxPolygonSpans(pWidget, aCount);
    Tcl_Obj *apElem[2] = {Tcl_NewWideIntObj((Tcl_WideInt)aCount[0]),
                          Tcl_NewWideIntObj((Tcl_WideInt)aCount[1])};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, apElem));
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
    {"::vlxtest::spans", spansCmd, 0},
    {"::vlxtest::dropcontext", dropcontextCmd, 0},
    {"::vlxtest::exportbuffer", exportbufferCmd, 0},
    {"::vlxtest::select", selectCmd, 0},
    {"::vlxtest::hits", hitsCmd, 0},
    {"::vlxtest::pickfaces", pickfacesCmd, 0},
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
