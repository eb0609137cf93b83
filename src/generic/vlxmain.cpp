// vlxmain.cpp -- package entry, the widget record and the widget's life.
//
// Vorlix_Init registers the commands of the package. "vorlix pathName"
// makes a VlxWidget, its window and its widget command (vlxcommand.cpp) and
// applies the options (vlxconfig.cpp); the window-creation class procedure binds a GL context
// to the native window (src/surface). Drawing never happens inside a command:
// every change asks the scene for a redraw of some extent (VlxSceneRedraw),
// and the scene's idle callback serves it through the drawing module.
//
// A destroyed window frees everything the widget owns at once, while the
// window still exists; the record itself goes through Tcl_EventuallyFree so
// that a caller holding it with Tcl_Preserve never sees freed memory.
//
// Owns: the widget record and the window's events.
//
// Calls: the widget's options (vlxconfig.cpp: the first configure), the
// scene (its life and redraw requests), the item framework (the option
// tables of the kinds), the drawing module (its blocks), the surface and the
// resource layer. The widget command and the package's other commands are
// registered here, and nothing calls back into this file.

#include "vlxInt.h"

#include <string.h>

namespace {

// ---------------------------------------------------------------------------
// Class procedures and events.

// Tk's world-changed procedure: asks for the window's current size again.
void widgetWorldChanged(ClientData clientData) {
    VlxWidget *pWidget = (VlxWidget *)clientData;
    Tk_GeometryRequest(pWidget->tkwin, Tk_Width(pWidget->tkwin),
                       Tk_Height(pWidget->tkwin));
    Tk_SetInternalBorder(pWidget->tkwin, 0);
}

// Tk's window-creation procedure: the native window with a GL context bound
// to it. Always returns a window; without a context (the surface's message in
// the interpreter) newWidget destroys the widget again.
Window createWindow(Tk_Window, Window parent, ClientData clientData) {
    return VlxSurfaceCreateWindow((VlxWidget *)clientData, parent);
}

// Frees the record once nothing holds it any more (Tcl_EventuallyFree).
void widgetFree(char *pMemory) {
    VlxWidget *pWidget = (VlxWidget *)pMemory;
    VlxFree(pWidget->pClassProcs);
    VlxFree(pWidget);
}

// Releases everything the widget owns, in the window's DestroyNotify while
// the window and its display still exist: options and option tables, the
// scene with its items and tags, the drawing module's queue, and the surface
// with its kept picture. The widget command is deleted and a pending redraw
// cancelled so that nothing reaches the record afterwards; the record itself
// is freed when no caller holds it.
void widgetDestroy(VlxWidget *pWidget) {
    if (pWidget->isDestroyed) return;
    pWidget->isDestroyed = 1;
    VlxSceneRedrawCancel(pWidget);
    if (pWidget->widgetCmd != nullptr) {
        Tcl_Command cmd = pWidget->widgetCmd;
        pWidget->widgetCmd = nullptr;
        Tcl_DeleteCommandFromToken(pWidget->interp, cmd);
    }

    if (pWidget->optionTable != nullptr) {
        Tk_FreeConfigOptions(VLX_WIDGET_OPTION_RECORD(pWidget),
                             pWidget->optionTable, pWidget->tkwin);
        Tk_DeleteOptionTable(pWidget->optionTable);
        pWidget->optionTable = nullptr;
    }
    VlxBindDestroy(pWidget);
    VlxPickDestroy(pWidget);
    VlxSceneDestroy(pWidget);
    // The polygon kind's shared records go with its last item.
    VLX_ASSERT(pWidget->pPolygonLooks == nullptr
               && pWidget->pPolygonRuns == nullptr);
    VlxItemReleaseOptionTables(pWidget);
    VlxDrawRelease(pWidget);

    if (pWidget->glContext != nullptr) VlxSurfaceDestroy(pWidget);
    VLX_ASSERT(pWidget->glContext == nullptr);

    Tcl_EventuallyFree(pWidget, widgetFree);
}

// Called when the widget command goes away. When a script deletes or renames
// it away, the window goes too, as with Tk's own widgets.
void widgetCmdDeleted(ClientData clientData) {
    VlxWidget *pWidget = (VlxWidget *)clientData;
    if (pWidget->isDestroyed || pWidget->widgetCmd == nullptr) return;
    pWidget->widgetCmd = nullptr;
    Tk_DestroyWindow(pWidget->tkwin);
}

// The event handler of the widget's window.
void widgetExpose(ClientData clientData, XEvent *pEvent) {
    VlxWidget *pWidget = (VlxWidget *)clientData;
    if (pWidget->isDestroyed) return;
    switch (pEvent->type) {
        case Expose:
            if (pEvent->xexpose.count == 0
                && pEvent->xexpose.window == Tk_WindowId(pWidget->tkwin)) {
                VlxSceneRedraw(pWidget, STATE_REDRAW_WINDOW);
            }
            break;
        case ConfigureNotify:
            VlxSceneRedraw(pWidget, STATE_REDRAW_ALL);
            break;
        case MapNotify:
            VlxSurfaceAttach(pWidget);
            break;
        case UnmapNotify:
            VlxSurfaceDetach(pWidget);
            break;
        case DestroyNotify:
            widgetDestroy(pWidget);
            break;
        default:
            break;
    }
}

// vorlix pathName ?option value...?: makes a widget. Returns its path name.
// When no GL context can be bound to the window, returns TCL_ERROR with the
// surface's message and leaves no window, command or resource behind.
int newWidget(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "pathName ?option value...?");
        return TCL_ERROR;
    }
    Tk_Window mainWin = Tk_MainWindow(interp);
    if (mainWin == nullptr) return TCL_ERROR;      // Tk left its message

    VlxWidget *pWidget = (VlxWidget *)VlxAlloc(sizeof(VlxWidget));
    memset(pWidget, 0, sizeof(VlxWidget));
    pWidget->interp = interp;

    Tk_Window tkwin = Tk_CreateWindowFromPath(interp, mainWin,
                                              Tcl_GetString(objv[1]), nullptr);
    if (tkwin == nullptr) {
        VlxFree(pWidget);
        return TCL_ERROR;
    }
    Tk_SetClass(tkwin, "Vorlix");
    pWidget->tkwin = tkwin;
    VlxSceneInit(pWidget);
    pWidget->widgetCmd = Tcl_CreateObjCommand(interp, Tk_PathName(tkwin),
                                              VlxWidgetCommand, pWidget,
                                              widgetCmdDeleted);

    Tk_ClassProcs *pProcs = (Tk_ClassProcs *)VlxAlloc(sizeof(Tk_ClassProcs));
    memset(pProcs, 0, sizeof(Tk_ClassProcs));
    pProcs->size = sizeof(Tk_ClassProcs);
    pProcs->worldChangedProc = widgetWorldChanged;
    pProcs->createProc = createWindow;
    pWidget->pClassProcs = pProcs;
    Tk_SetClassProcs(tkwin, pProcs, pWidget);
    Tk_CreateEventHandler(tkwin, ExposureMask | StructureNotifyMask,
                          widgetExpose, pWidget);
    VlxBindInit(pWidget);

    int rc = VlxWidgetConfigure(pWidget, interp, objc, objv);
    if (pWidget->glContext == nullptr) {
        // Configure makes the window last, so the surface's message is the
        // result; it outlives the window, whose bindings may run scripts.
        Tcl_Obj *pMessage = VlxIncrRefCount(Tcl_GetObjResult(interp));
        Tk_DestroyWindow(tkwin);
        Tcl_SetObjResult(interp, pMessage);
        VlxDecrRefCount(pMessage);
        return TCL_ERROR;
    }
    if (rc != TCL_OK) return rc;
    Tcl_SetObjResult(interp, objv[1]);
    return TCL_OK;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Package entry points.

// Initialises the stub tables, provides the package and registers its
// commands. Returns TCL_ERROR, with the message Tcl or Tk left, when the
// interpreter is unsuitable or another version is provided already.
//
// Every interpreter of every thread that loads the package comes here. Only
// the interpreter is changed: the stub libraries store the addresses of
// Tcl's and Tk's stub tables in process-wide pointers, but those are the
// same for every interpreter, and the package keeps no state of its own per
// process beyond its resource counters and its option arrays.
int Vorlix_Init(Tcl_Interp *interp) {
    if (Tcl_InitStubs(interp, "8.3", 0) == nullptr) return TCL_ERROR;
    if (Tk_InitStubs(interp, "8.3", 0) == nullptr) return TCL_ERROR;
    if (Tcl_PkgProvideEx(interp, "Vorlix", "1.0", nullptr) != TCL_OK) {
        return TCL_ERROR;
    }
    Tcl_CreateObjCommand(interp, "vorlix", newWidget, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "::vorlix::transform", VlxTransformCommand,
                         nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "vorlix_alloc", VlxAllocCommand, nullptr,
                         nullptr);
    Tcl_CreateObjCommand(interp, "::vorlix::colormap", VlxColormapCommand,
                         nullptr, nullptr);
    return TCL_OK;
}

int Vorlix_SafeInit(Tcl_Interp *interp) {
    return Vorlix_Init(interp);
}

// The same package under the library's second name.
int Drapen_Init(Tcl_Interp *interp) {
    return Vorlix_Init(interp);
}

}  // extern "C"
