// colormap.cpp -- fuzzes ::vorlix::colormap: the map word (a built-in name
// or a list of colours), the values and the options.
//
// Input: words, one per line, handed to ::vorlix::colormap as its
// arguments. A call that succeeds must return three or four numbers per
// value, each from 0 to 1, and the same list again when it is repeated
// with the same words (whose internal forms the first call has changed).
// vlxFuzzFinish then checks the resource counters.

#include "fuzz.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

// Aborts unless pResult is a flat list of 3 or 4 numbers in 0..1 per
// element of the values word pValues.
void checkColors(Tcl_Obj *pValues, Tcl_Obj *pResult) {
    int nValue, nNumber;
    Tcl_Obj **apNumber;
    if (Tcl_ListObjLength(nullptr, pValues, &nValue) != TCL_OK) {
        vlxFuzzFail("colormap accepted values that are no list", "");
    }
    if (Tcl_ListObjGetElements(nullptr, pResult, &nNumber, &apNumber) != TCL_OK
        || (nNumber != 3 * nValue && nNumber != 4 * nValue)) {
        char zBuf[80];
        snprintf(zBuf, sizeof(zBuf), "%d values gave %d numbers", nValue,
                 nNumber);
        vlxFuzzFail("colormap result of the wrong length", zBuf);
    }
    for (int i = 0; i < nNumber; i++) {
        double x;
        if (Tcl_GetDoubleFromObj(nullptr, apNumber[i], &x) != TCL_OK
            || !(x >= 0.0 && x <= 1.0)) {
            vlxFuzzFail("colormap number outside 0..1",
                        Tcl_GetString(apNumber[i]));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    vlxFuzzInit((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t nData) {
    enum { MAX_WORDS = 12 };
    Tcl_Obj *apWord[MAX_WORDS];
    int nWord = vlxFuzzSplit(aData, nData, apWord, MAX_WORDS);
    Tcl_Interp *interp = vlxFuzzInterp();
    if (vlxFuzzCall("::vorlix::colormap", nullptr, nWord, apWord) == TCL_OK) {
        VLX_ASSERT(nWord >= 2);
        Tcl_Obj *pFirst = Tcl_GetObjResult(interp);
        Tcl_IncrRefCount(pFirst);
        checkColors(apWord[1], pFirst);
        if (vlxFuzzCall("::vorlix::colormap", nullptr, nWord, apWord) != TCL_OK
            || strcmp(Tcl_GetString(pFirst),
                      Tcl_GetString(Tcl_GetObjResult(interp))) != 0) {
            vlxFuzzFail("colormap gave another answer the second time",
                        Tcl_GetStringResult(interp));
        }
        Tcl_DecrRefCount(pFirst);
    }
    vlxFuzzRelease(nWord, apWord);
    vlxFuzzFinish();
    return 0;
}
