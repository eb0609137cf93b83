// common.cpp -- the interpreter, the widgets and the after-input checks that
// every fuzz harness shares.
//
// The package's objects are linked into the harness and reach Tcl and Tk
// through the stub tables, exactly as the loaded library does; calling
// Vorlix_Init fills those tables from the interpreter made here, which links
// Tcl and Tk directly. One toplevel holds two widgets of FUZZ_WIDTH by
// FUZZ_HEIGHT pixels, mapped and drawn before the first input, so that
// redraws and viewport hit tests really draw. The toplevel never grows past
// 320 by 240 pixels: a widget may ask for any size, but the inputs stay
// quick to draw.

#include "fuzz.h"

#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

Tcl_Interp *pInterp = nullptr;
int aBaseline[RES_COUNT];

// The request code of the RENDER extension on the X server, or -1.
int renderMajor = -1;

// Receives the X errors that Tk does not handle itself (Tk's own handler
// passes them on to the handler installed before it; unhandled, Xlib would
// end the process). Errors of the RENDER extension come from the font
// renderer under Tk, which refuses glyphs too large for one request (a Tk
// label with such a font fails the same way); they are outside the package
// and ignored. Any other X error is a failure of the input.
int xErrorHandler(Display *pDisplay, XErrorEvent *pError) {
    if (pError->request_code == renderMajor) return 0;
    char zText[120];
    XGetErrorText(pDisplay, pError->error_code, zText, sizeof(zText));
    char zDetail[200];
    snprintf(zDetail, sizeof(zDetail), "%s, request %d.%d", zText,
             pError->request_code, pError->minor_code);
    vlxFuzzFail("X error", zDetail);
}

// Makes the widgets, draws one item of every kind in both (translucent and
// textured ones included, so that every block a widget keeps for its life
// exists), hit-tests them and deletes them again.
const char zSetUp[] =
    "wm withdraw .\n"
    "toplevel .t\n"
    "wm geometry .t +0+0\n"
    "wm maxsize .t 320 240\n"
    "vorlix .t.w -width 80 -height 60 -cameralocation {0 0 5}\n"
    "option add *Vorlix.saveunder all\n"
    "vorlix .t.p -width 80 -height 60 -cameralocation {0 0 5}\n"
    "option clear\n"
    "pack .t.w .t.p -side left\n"
    "image create photo fuzzimg -width 8 -height 4\n"
    "fuzzimg put {{red green blue yellow red green blue yellow}} -to 0 0 8 4\n"
    "update\n"
    "foreach w {.t.w .t.p} {\n"
    "    $w configure -enablealpha 1\n"
    "    $w create polygon {0 0 0 1 0 0 0 1 0} -color {1 0 0 0.5} "
    "-teximage fuzzimg\n"
    "    $w create line {0 0 0 1 1 1} -color {0 1 0 0.5}\n"
    "    $w create point {0 0 0}\n"
    "    $w create 2dline {0 0 10 10}\n"
    "    $w create 2dpolygon {0 0 10 0 10 10}\n"
    "    $w create text {10 10} -text x\n"
    "    $w create label {0 0 0} -text x -occlude 1\n"
    "}\n"
    "update\n"
    "foreach w {.t.w .t.p} {\n"
    "    $w create light {0 0 5}\n"
    "}\n"
    "update\n"
    "foreach w {.t.w .t.p} {\n"
    "    $w find viewport(0,0,80,60)\n"
    "    $w delete all\n"
    "    $w configure -enablealpha 0\n"
    "}\n"
    "update\n";

// Resets the options of both widgets that inputs may change, and lets both
// draw again at their own size (a widget squeezed out of the toplevel gives
// up its pixmap until then).
const char zReset[] =
    "foreach w {.t.w .t.p} {\n"
    "    $w configure -closeenough 1.0 -background black "
    "-cameracenter {0 0 0} -cameralocation {0 0 5} -cameraup {0 1 0} "
    "-enablealpha 0 -cursor {} -visibleangle 60.0 -width 80 -height 60\n"
    "}\n"
    "update\n";

}  // namespace

void vlxFuzzFail(const char *zWhat, const char *zDetail) {
    fprintf(stderr, "vorlix fuzz check failed: %s%s%s\n", zWhat,
            zDetail ? ": " : "", zDetail ? zDetail : "");
    fflush(stderr);
    abort();
}

void vlxFuzzInit(const char *zArgv0) {
    if (pInterp) return;
    Tcl_FindExecutable(zArgv0);
    pInterp = Tcl_CreateInterp();
    XSetErrorHandler(xErrorHandler);
    if (Tcl_Init(pInterp) != TCL_OK || Tk_Init(pInterp) != TCL_OK ||
        Vorlix_Init(pInterp) != TCL_OK) {
        fprintf(stderr, "fuzz: set-up failed: %s\n",
                Tcl_GetStringResult(pInterp));
        exit(1);
    }
    int event, error;
    if (!XQueryExtension(Tk_Display(Tk_MainWindow(pInterp)), "RENDER",
                         &renderMajor, &event, &error)) {
        renderMajor = -1;
    }
    vlxFuzzScript(zSetUp, 1);
    // Small blocks for the draw queue, so that a scene of a few hundred
    // translucent lists or faces runs it across several blocks (the first
    // block stays as large as the set-up made it).
    vlxFuzzWidget(FUZZ_WIDGET)->nCallbackBlock = FUZZ_CALLBACK_BLOCK;
    vlxFuzzWidget(FUZZ_PIXMAP_WIDGET)->nCallbackBlock = FUZZ_CALLBACK_BLOCK;
    for (int i = 0; i < RES_COUNT; i++) aBaseline[i] = VlxResCount(i);
    vlxFuzzFinish();
}

Tcl_Interp *vlxFuzzInterp(void) {
    return pInterp;
}

VlxWidget *vlxFuzzWidget(const char *zPath) {
    Tcl_CmdInfo info;
    if (!Tcl_GetCommandInfo(pInterp, zPath, &info) ||
        info.objClientData == nullptr) {
        vlxFuzzFail("no widget", zPath);
    }
    return (VlxWidget *)info.objClientData;
}

Tcl_Obj *vlxFuzzString(const uint8_t *a, size_t nByte) {
    Tcl_Obj *pObj = Tcl_NewObj();
    size_t iStart = 0;
    for (size_t i = 0; i < nByte; i++) {
        if (a[i] == 0) {
            Tcl_AppendToObj(pObj, (const char *)a + iStart, (int)(i - iStart));
            Tcl_AppendToObj(pObj, "\xC0\x80", 2);
            iStart = i + 1;
        }
    }
    Tcl_AppendToObj(pObj, (const char *)a + iStart, (int)(nByte - iStart));
    return pObj;
}

int vlxFuzzSplit(const uint8_t *a, size_t nByte, Tcl_Obj **apWord, int nMax) {
    int nWord = 0;
    size_t iStart = 0;
    for (size_t i = 0; i <= nByte && nWord < nMax; i++) {
        if (i == nByte || (a[i] == '\n' && nWord < nMax - 1)) {
            apWord[nWord] = vlxFuzzString(a + iStart, i - iStart);
            Tcl_IncrRefCount(apWord[nWord]);
            nWord++;
            iStart = i + 1;
        }
    }
    return nWord;
}

void vlxFuzzTameFonts(int nWord, Tcl_Obj **apWord) {
    for (int i = 0; i + 1 < nWord; i++) {
        int nByte;
        const char *z = Tcl_GetStringFromObj(apWord[i], &nByte);
        if (nByte < 2 || nByte > 5 || strncmp(z, "-font", nByte) != 0) continue;
        Tcl_Obj *apAsk[3] = {Tcl_NewStringObj("metrics", -1), apWord[i + 1],
                             Tcl_NewStringObj("-linespace", -1)};
        Tcl_IncrRefCount(apAsk[0]);
        Tcl_IncrRefCount(apAsk[2]);
        int rc = vlxFuzzCall("font", nullptr, 3, apAsk);
        Tcl_DecrRefCount(apAsk[0]);
        Tcl_DecrRefCount(apAsk[2]);
        int nLine = 0;
        if (rc == TCL_OK &&
            Tcl_GetIntFromObj(nullptr, Tcl_GetObjResult(pInterp), &nLine) ==
                TCL_OK &&
            nLine > FUZZ_MAX_FONT_HEIGHT) {
            Tcl_DecrRefCount(apWord[i + 1]);
            apWord[i + 1] = Tcl_NewStringObj("Helvetica", -1);
            Tcl_IncrRefCount(apWord[i + 1]);
        }
        Tcl_ResetResult(pInterp);
    }
}

void vlxFuzzRelease(int nWord, Tcl_Obj **apWord) {
    for (int i = 0; i < nWord; i++) Tcl_DecrRefCount(apWord[i]);
}

int vlxFuzzCall(const char *zCommand, const char *zSub, int nWord,
                Tcl_Obj *const apWord[]) {
    if (nWord > FUZZ_MAX_CALL_WORDS - 2) nWord = FUZZ_MAX_CALL_WORDS - 2;
    std::vector<Tcl_Obj *> apObj;
    if (zCommand) apObj.push_back(Tcl_NewStringObj(zCommand, -1));
    if (zSub) apObj.push_back(Tcl_NewStringObj(zSub, -1));
    apObj.insert(apObj.end(), apWord, apWord + nWord);
    int n = (int)apObj.size();
    for (int i = 0; i < n; i++) Tcl_IncrRefCount(apObj[i]);
    int rc = Tcl_EvalObjv(pInterp, n, apObj.data(), TCL_EVAL_GLOBAL);
    for (int i = 0; i < n; i++) Tcl_DecrRefCount(apObj[i]);
    return rc;
}

int vlxFuzzInvoke(int nWord, Tcl_Obj *const apWord[]) {
    Tcl_CmdInfo info;
    if (nWord < 1 || !Tcl_GetCommandInfo(pInterp, Tcl_GetString(apWord[0]), &info) ||
        info.objProc == nullptr) {
        vlxFuzzFail("no command to invoke",
                    nWord < 1 ? nullptr : Tcl_GetString(apWord[0]));
    }
    if (nWord > FUZZ_MAX_CALL_WORDS) nWord = FUZZ_MAX_CALL_WORDS;
    for (int i = 0; i < nWord; i++) Tcl_IncrRefCount(apWord[i]);
    Tcl_ResetResult(pInterp);
    int rc = info.objProc(info.objClientData, pInterp, nWord, apWord);
    for (int i = 0; i < nWord; i++) Tcl_DecrRefCount(apWord[i]);
    return rc;
}

int vlxFuzzScript(const char *zScript, int mustSucceed) {
    int rc = Tcl_EvalEx(pInterp, zScript, -1, TCL_EVAL_GLOBAL);
    if (rc != TCL_OK && mustSucceed) {
        const char *zInfo = Tcl_GetVar(pInterp, "errorInfo", TCL_GLOBAL_ONLY);
        vlxFuzzFail("fixed script failed", zInfo ? zInfo : "");
    }
    return rc;
}

int vlxFuzzResultId(void) {
    int id = -1;
    if (Tcl_GetIntFromObj(nullptr, Tcl_GetObjResult(pInterp), &id) != TCL_OK) {
        vlxFuzzFail("create did not return an identifier",
                    Tcl_GetStringResult(pInterp));
    }
    return id;
}

void vlxFuzzResetWidgets(void) {
    vlxFuzzScript(zReset, 1);
}

void vlxFuzzCheckTables(VlxWidget *pWidget) {
    VlxSceneCheck(pWidget);
    VlxSceneIter iter;
    for (VlxItem *pItem = VlxSceneFirst(pWidget, &iter); pItem;
         pItem = VlxSceneNext(&iter)) {
        if (pItem->flags & ITEMFLAG_SAVEDOPTIONS_VALID) {
            vlxFuzzFail("item left with a pending configuration", nullptr);
        }
    }
    if (pWidget->selectMode || pWidget->nCallback != 0) {
        vlxFuzzFail("widget left in the middle of drawing", nullptr);
    }
}

void vlxFuzzFinish(void) {
    static const char *const azWidget[] = {FUZZ_WIDGET, FUZZ_PIXMAP_WIDGET};
    for (const char *zPath : azWidget) {
        VlxWidget *pWidget = vlxFuzzWidget(zPath);
        vlxFuzzCheckTables(pWidget);
        Tcl_Obj *pAll = Tcl_NewStringObj("all", -1);
        Tcl_IncrRefCount(pAll);
        int rc = vlxFuzzCall(zPath, "delete", 1, &pAll);
        Tcl_DecrRefCount(pAll);
        if (rc != TCL_OK) {
            vlxFuzzFail("delete all failed", Tcl_GetStringResult(pInterp));
        }
        // The scene's check ties the tag table, the overlay list and the
        // light slots to the items: with none left, all are empty.
        VlxSceneIter iter;
        if (VlxSceneFirst(pWidget, &iter) != nullptr) {
            vlxFuzzFail("items left after delete all", zPath);
        }
        vlxFuzzCheckTables(pWidget);
        pWidget->nextId = 0;
    }
    for (int i = 0; i < RES_COUNT; i++) {
        if (VlxResCount(i) != aBaseline[i]) {
            char zBuf[160];
            snprintf(zBuf, sizeof(zBuf), "counter %d is %d, baseline %d", i,
                     VlxResCount(i), aBaseline[i]);
            vlxFuzzFail("resource counter off its baseline", zBuf);
        }
    }
    Tcl_ResetResult(pInterp);
}
