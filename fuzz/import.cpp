// import.cpp -- fuzzes the import subcommand's reading of mesh files: the
// bytes of an input, read by Assimp as a file of one of the formats, through
// the same validation and creation code as the subcommand
// (VlxImportMemory), with no files beside it (every file the data names is
// refused).
//
// Input: the first byte picks the format hint (its value modulo the rows of
// FORMATS, the formats the import is made for), the second whether the
// items are made smooth; the rest is the file. An import
// that fails must leave no item behind; one that succeeds must have made
// polygon items only, as many as it returns, which are then drawn once.
// vlxFuzzFinish then checks the tables and the resource counters.

#include "fuzz.h"

#include <stdio.h>
#include <string.h>

namespace {

const char *const FORMATS[] = {"obj", "stl", "ply", "off", "gltf", "glb"};
const int N_FORMAT = sizeof(FORMATS) / sizeof(FORMATS[0]);

// The number of items in the widget.
int itemCount(VlxWidget *pWidget) {
    int n = 0;
    VlxSceneIter iter;
    for (VlxItem *p = VlxSceneFirst(pWidget, &iter); p; p = VlxSceneNext(&iter)) {
        n++;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    vlxFuzzInit((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t nData) {
    if (nData < 2) return 0;
    const char *zFormat = FORMATS[aData[0] % N_FORMAT];
    Tcl_Obj *apWord[2] = {Tcl_NewStringObj("-smooth", -1),
                          Tcl_NewBooleanObj(aData[1] & 1)};
    Tcl_IncrRefCount(apWord[0]);
    Tcl_IncrRefCount(apWord[1]);
    VlxWidget *pWidget = vlxFuzzWidget(FUZZ_WIDGET);
    Tcl_Interp *interp = vlxFuzzInterp();
    int rc = VlxImportMemory(pWidget, "fuzz", aData + 2, nData - 2, zFormat, 2,
                             apWord);
    int nItem = itemCount(pWidget);
    if (rc != TCL_OK) {
        if (nItem != 0) vlxFuzzFail("a failed import left items", nullptr);
        if (Tcl_GetCharLength(Tcl_GetObjResult(interp)) == 0) {
            vlxFuzzFail("a failed import left no message", nullptr);
        }
    } else {
        int nId;
        Tcl_Obj **apId;
        if (Tcl_ListObjGetElements(nullptr, Tcl_GetObjResult(interp), &nId,
                                   &apId) != TCL_OK || nId != nItem || nId == 0) {
            vlxFuzzFail("import returned another number of items than it made",
                        Tcl_GetStringResult(interp));
        }
        VlxSceneIter iter;
        for (VlxItem *p = VlxSceneFirst(pWidget, &iter); p; p = VlxSceneNext(&iter)) {
            if (p->pType != VlxPolygon()) vlxFuzzFail("import made no polygon", nullptr);
        }
        vlxFuzzScript("update idletasks", 1);
    }
    Tcl_DecrRefCount(apWord[0]);
    Tcl_DecrRefCount(apWord[1]);
    vlxFuzzFinish();
    return 0;
}
