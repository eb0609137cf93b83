// coords.cpp -- fuzzes the splitting, checking and storing of coordinate
// lists.
//
// Input: words, one per line. The first word picks the mode (a kind name,
// "coords" or "transform"; any other word picks one by its bytes):
//   KIND w...            .t.w create KIND w...
//   coords KIND w...     creates a valid item of KIND, then .t.w coords ID w...
//   transform w...       ::vorlix::transform w... (the last word is the
//                        transform)
// Whatever was made is then read back, measured and drawn, so that extreme
// numbers (huge, infinite, tiny) reach every consumer of the vertices.

#include "fuzz.h"

#include <string.h>

namespace {

// The kinds with a valid coordinate list of each.
struct Kind {
    const char *zName;
    const char *zCoords;
};
const Kind aKind[] = {
    {"polygon", "0 0 0 1 0 0 0 1 0"},
    {"light", "0 0 5"},
    {"2dline", "0 0 10 10"},
    {"2dtext", "10 10"},
    {"text", "20 20"},
    {"line", "0 0 0 1 1 1"},
    {"point", "0 0 0"},
    {"2dpolygon", "0 0 10 0 10 10"},
};
const int nKind = (int)(sizeof(aKind) / sizeof(aKind[0]));
enum { MODE_COORDS = nKind, MODE_TRANSFORM = nKind + 1, N_MODE = nKind + 2 };

// The mode that the word pWord names, or one chosen by its bytes.
int modeOf(Tcl_Obj *pWord) {
    int nByte;
    const char *z = Tcl_GetStringFromObj(pWord, &nByte);
    for (int i = 0; i < nKind; i++) {
        if (strcmp(z, aKind[i].zName) == 0) return i;
    }
    if (strcmp(z, "coords") == 0) return MODE_COORDS;
    if (strcmp(z, "transform") == 0) return MODE_TRANSFORM;
    unsigned int sum = 0;
    for (int i = 0; i < nByte; i++) sum += (unsigned char)z[i];
    return (int)(sum % N_MODE);
}

// Reads back and draws the item with identifier id; the answers do not
// matter, only that each comes back. The transform is refused for an item
// whose coordinates it would carry beyond single precision.
void exercise(int id) {
    char zScript[400];
    snprintf(zScript, sizeof(zScript),
             "set w .t.w\n"
             "$w coords %d\n"
             "$w statistics all\n"
             "$w bbox all\n"
             "$w boundingsphere all\n"
             "$w find -sortbydepth all\n"
             "$w segment %d 5 5\n"
             "$w find viewport(0,0,80,60)\n"
             "catch {$w transform %d {scale 2 2 2}}\n"
             "update\n",
             id, id, id);
    vlxFuzzScript(zScript, 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    vlxFuzzInit((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t nData) {
    enum { MAX_WORD = 40 };
    Tcl_Obj *apWord[MAX_WORD + 1];
    int nWord = vlxFuzzSplit(aData, nData, apWord, MAX_WORD);
    vlxFuzzTameFonts(nWord, apWord);
    int eMode = modeOf(apWord[0]);
    Tcl_Interp *interp = vlxFuzzInterp();

    if (eMode == MODE_TRANSFORM) {
        vlxFuzzCall("::vorlix::transform", nullptr, nWord - 1, apWord + 1);
    } else if (eMode == MODE_COORDS) {
        // The kind named by the next word (or chosen by it), with a valid
        // item of it to replace.
        int iKind = nWord > 1 ? modeOf(apWord[1]) % nKind : 0;
        int nSkip = nWord > 1 ? 2 : 1;
        Tcl_Obj *apMake[2] = {Tcl_NewStringObj(aKind[iKind].zName, -1),
                              Tcl_NewStringObj(aKind[iKind].zCoords, -1)};
        for (Tcl_Obj *p : apMake) Tcl_IncrRefCount(p);
        if (vlxFuzzCall(FUZZ_WIDGET, "create", 2, apMake) != TCL_OK) {
            vlxFuzzFail("valid create failed", Tcl_GetStringResult(interp));
        }
        vlxFuzzRelease(2, apMake);
        int id = vlxFuzzResultId();
        apWord[MAX_WORD] = Tcl_ObjPrintf("%d", id);
        Tcl_IncrRefCount(apWord[MAX_WORD]);
        // The identifier goes in front of the fuzzed words.
        Tcl_Obj *apCall[MAX_WORD + 1];
        apCall[0] = apWord[MAX_WORD];
        for (int i = nSkip; i < nWord; i++) apCall[1 + i - nSkip] = apWord[i];
        vlxFuzzCall(FUZZ_WIDGET, "coords", 1 + nWord - nSkip, apCall);
        Tcl_DecrRefCount(apWord[MAX_WORD]);
        exercise(id);
    } else {
        apWord[MAX_WORD] = Tcl_NewStringObj(aKind[eMode].zName, -1);
        Tcl_IncrRefCount(apWord[MAX_WORD]);
        Tcl_Obj *apCall[MAX_WORD + 1];
        apCall[0] = apWord[MAX_WORD];
        for (int i = 1; i < nWord; i++) apCall[i] = apWord[i];
        int rc = vlxFuzzCall(FUZZ_WIDGET, "create", nWord, apCall);
        Tcl_DecrRefCount(apWord[MAX_WORD]);
        if (rc == TCL_OK) exercise(vlxFuzzResultId());
    }
    vlxFuzzRelease(nWord, apWord);
    vlxFuzzFinish();
    return 0;
}
