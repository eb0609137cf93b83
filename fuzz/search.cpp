// search.cpp -- fuzzes the search-expression compiler and matcher.
//
// Input: one selector byte, then the expression text. Each input fills a
// widget with a small scene of every kind of item, carrying overlapping
// tags and one hidden item, and hands the expression as one word to the
// subcommand that the selector picks: every subcommand that takes a search,
// with the callbacks that read, tag, configure, replace and delete the items
// they are given, and the fitting transform steps that search from inside
// the transform language. Viewport terms draw the scene in selection mode,
// in the OpenGL widget or in the one whose overlays go into a pixmap.

#include "fuzz.h"

namespace {

// One use of the search word: the subcommand, an optional word before the
// search, and up to three words after it. zFit names a fitting step, which
// takes the search inside a transform script instead.
struct SearchUse {
    const char *zSub;
    const char *zBefore;
    const char *azAfter[3];
    const char *zFit;
};

const SearchUse aUse[] = {
    {"find", nullptr, {}, nullptr},
    {"find", "-sortbydepth", {}, nullptr},
    {"delete", nullptr, {}, nullptr},
    {"addtag", nullptr, {"new", "a", "over"}, nullptr},
    {"dtag", nullptr, {"a", "c"}, nullptr},
    {"gettags", nullptr, {}, nullptr},
    {"type", nullptr, {}, nullptr},
    {"itemcget", nullptr, {"-tags"}, nullptr},
    {"itemcget", nullptr, {"-color"}, nullptr},
    {"itemconfigure", nullptr, {}, nullptr},
    {"itemconfigure", nullptr, {"-tags"}, nullptr},
    {"itemconfigure", nullptr, {"-tags", "x {} a"}, nullptr},
    {"itemconfigure", nullptr, {"-hidden", "0", "-color"}, nullptr},
    {"coords", nullptr, {}, nullptr},
    {"coords", nullptr, {"0 0 0 1 1 1 2 2 2"}, nullptr},
    {"coords", nullptr, {"5 5 25 25"}, nullptr},
    {"statistics", nullptr, {}, nullptr},
    {"bbox", nullptr, {}, nullptr},
    {"boundingsphere", nullptr, {}, nullptr},
    {"transform", nullptr, {"move 1 0 0"}, nullptr},
    {"transform", "-camera", {"move 0 0 1"}, nullptr},
    {"transform", "-camera", {}, "lookat"},
    {"transform", nullptr, {}, "zoomto"},
    {"transform", "-camera", {}, "looktoward"},
};
const int nUse = (int)(sizeof(aUse) / sizeof(aUse[0]));

// The scene: every kind, shared and private tags, a hidden point, two
// faces and two polylines in one item each.
const char zScene[] =
    "$w create polygon {0 0 0 1 0 0 0 1 0} {0 0 0 0 1 0 -1 0 0} -tags {a b}\n"
    "$w create light {0 0 5} -tags {a lamp}\n"
    "$w create line {0 0 0 1 1 1} {-1 -1 0 1 1 0} -tags {b c}\n"
    "$w create point {0.5 0.5 0} -tags c -hidden 1\n"
    "$w create 2dline {0 0 40 30} -tags {a over}\n"
    "$w create 2dpolygon {0 0 20 0 20 20} -tags over\n"
    "$w create text {10 10} -text hi -tags {b over}\n"
    "$w create polygon {-1 -1 0 -0.5 -1 0 -1 -0.5 0} -tags d\n";

Tcl_Obj *pSceneMain = nullptr;
Tcl_Obj *pScenePixmap = nullptr;

// The scene script for the widget zPath, compiled once and kept.
Tcl_Obj *sceneScript(const char *zPath) {
    Tcl_Obj *pScript = Tcl_ObjPrintf("set w %s\n%s", zPath, zScene);
    Tcl_IncrRefCount(pScript);
    return pScript;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    vlxFuzzInit((*argv)[0]);
    pSceneMain = sceneScript(FUZZ_WIDGET);
    pScenePixmap = sceneScript(FUZZ_PIXMAP_WIDGET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t nData) {
    if (nData < 1) return 0;
    Tcl_Interp *interp = vlxFuzzInterp();
    const SearchUse &use = aUse[aData[0] % nUse];
    bool onPixmap = (aData[0] / nUse) & 1;
    const char *zPath = onPixmap ? FUZZ_PIXMAP_WIDGET : FUZZ_WIDGET;
    if (Tcl_EvalObjEx(interp, onPixmap ? pScenePixmap : pSceneMain,
                      TCL_EVAL_GLOBAL) != TCL_OK) {
        vlxFuzzFail("scene", Tcl_GetStringResult(interp));
    }

    Tcl_Obj *pSearch = vlxFuzzString(aData + 1, nData - 1);
    Tcl_Obj *apWord[5];
    int nWord = 0;
    if (use.zBefore) apWord[nWord++] = Tcl_NewStringObj(use.zBefore, -1);
    if (use.zFit) {
        // The search goes into the script; every item is transformed.
        Tcl_Obj *apStep[2] = {Tcl_NewStringObj(use.zFit, -1), pSearch};
        apWord[nWord++] = Tcl_NewStringObj("all", -1);
        apWord[nWord++] = Tcl_NewListObj(2, apStep);
    } else {
        apWord[nWord++] = pSearch;
        for (const char *zAfter : use.azAfter) {
            if (zAfter) apWord[nWord++] = Tcl_NewStringObj(zAfter, -1);
        }
    }
    for (int i = 0; i < nWord; i++) Tcl_IncrRefCount(apWord[i]);
    vlxFuzzCall(zPath, use.zSub, nWord, apWord);
    vlxFuzzRelease(nWord, apWord);

    if (use.zBefore && use.zSub[0] == 't') vlxFuzzResetWidgets();
    vlxFuzzFinish();
    return 0;
}
