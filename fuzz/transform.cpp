// transform.cpp -- fuzzes the transform language.
//
// Input: one selector byte, then the transform script as one word. The
// selector decides where the script is compiled and applied: by
// ::vorlix::transform to a coordinate list (no widget, so no camera
// keywords), to every item of a small scene, or to the camera. After a
// camera move the harness asks the widget everything that depends on the
// camera (the projection both ways, bounding box, depth order, nearest
// segment, a viewport hit test) and draws it, so that a camera made
// degenerate by the script is met by every consumer.

#include "fuzz.h"

namespace {

const char zScene[] =
    "set w .t.w\n"
    "$w create polygon {0 0 0 1 0 0 0 1 0} -tags a\n"
    "$w create light {0 0 5 0 0 0}\n"
    "$w create line {0 0 0 1 1 1} {-1 -1 0 1 1 0} -tags a\n"
    "$w create point {0.5 0.5 0}\n"
    "$w create 2dline {0 0 40 30}\n"
    "$w create text {10 10} -text hi\n";

// Questions that read the camera; their answers do not matter, only that
// each comes back.
const char zAsk[] =
    "set w .t.w\n"
    "catch {$w projection}\n"
    "catch {$w projection 1 2 3}\n"
    "catch {$w projection 40 30}\n"
    "catch {$w bbox all}\n"
    "catch {$w boundingsphere all}\n"
    "catch {$w find -sortbydepth all}\n"
    "catch {$w segment 2 40 30}\n"
    "catch {$w find viewport(40,30)}\n"
    "catch {$w transform all {lookat all}}\n"
    "update\n";

Tcl_Obj *pScene = nullptr;
Tcl_Obj *pAsk = nullptr;

// A kept, compiled copy of a fixed script.
Tcl_Obj *keep(const char *zScript) {
    Tcl_Obj *p = Tcl_NewStringObj(zScript, -1);
    Tcl_IncrRefCount(p);
    return p;
}

void run(Tcl_Obj *pScript) {
    Tcl_Interp *interp = vlxFuzzInterp();
    if (Tcl_EvalObjEx(interp, pScript, TCL_EVAL_GLOBAL) != TCL_OK) {
        vlxFuzzFail("fixed script", Tcl_GetStringResult(interp));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    vlxFuzzInit((*argv)[0]);
    pScene = keep(zScene);
    pAsk = keep(zAsk);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t nData) {
    if (nData < 1) return 0;
    Tcl_Obj *apWord[3];
    apWord[2] = vlxFuzzString(aData + 1, nData - 1);
    switch (aData[0] % 4) {
        case 0:
            // Without a widget: two coordinate lists, then the script.
            apWord[0] = Tcl_NewStringObj("0 0 0 1 2 3", -1);
            apWord[1] = Tcl_NewStringObj("-1e3 0.5 7", -1);
            for (Tcl_Obj *p : apWord) Tcl_IncrRefCount(p);
            vlxFuzzCall("::vorlix::transform", nullptr, 3, apWord);
            vlxFuzzRelease(3, apWord);
            break;
        case 1:
            // Every item of the scene.
            run(pScene);
            apWord[1] = Tcl_NewStringObj("all", -1);
            Tcl_IncrRefCount(apWord[1]);
            Tcl_IncrRefCount(apWord[2]);
            vlxFuzzCall(FUZZ_WIDGET, "transform", 2, apWord + 1);
            vlxFuzzRelease(2, apWord + 1);
            break;
        default:
            // The camera (and, every other time, the scene with it), then
            // everything that reads the camera.
            run(pScene);
            apWord[0] = Tcl_NewStringObj("-camera", -1);
            apWord[1] = Tcl_NewStringObj(aData[0] % 4 == 2 ? "" : "a", -1);
            for (Tcl_Obj *p : apWord) Tcl_IncrRefCount(p);
            vlxFuzzCall(FUZZ_WIDGET, "transform", 3, apWord);
            vlxFuzzRelease(3, apWord);
            run(pAsk);
            vlxFuzzResetWidgets();
            break;
    }
    vlxFuzzFinish();
    return 0;
}
