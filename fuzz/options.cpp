// options.cpp -- fuzzes item creation and configuration with random option
// values, for every kind, and the widget's own options.
//
// Input: words, one per line. The first word names a kind, or "widget"; a
// trailing " pixmap" selects the widget whose overlays go into a pixmap
// (any other first word picks a kind by its bytes). The other words are
// option/value words:
//   KIND w...     .t.w create KIND COORDS w..., and when that succeeds the
//                 item is drawn, hit-tested, read back and replaced by
//                 coords (which copies every option value into the new
//                 item), then by coords of another number of points
//                 (which drops -colors, -facecolors, -normals); then two default items of the kind, tagged "pair",
//                 get .t.w itemconfigure pair w..., which must either take
//                 on every value in both items or leave both exactly as
//                 they were.
//   widget w...   .t.w configure w..., then a redraw and cget of the first
//                 word.

#include "fuzz.h"

#include <string.h>

namespace {

// A kind, the coordinates its items are made with, and others of another
// number of points (null: the same), which the attributes given per point
// or corner no longer fit.
struct Kind {
    const char *zName;
    const char *zCoords;
    const char *zOther;
};
const Kind aKind[] = {
    {"polygon", "0 0 0 1 0 0 0 1 0", "0 0 0 1 0 0 1 1 0 0 1 0"},
    {"light", "0 0 5", nullptr},
    {"2dline", "0 0 10 10 30 5", nullptr},
    {"2dtext", "10 10", nullptr},
    {"line", "0 0 0 1 1 1", "0 0 0 1 1 1 2 2 2"},
    {"point", "0 0 0", "0 0 0 1 1 1"},
    {"2dpolygon", "0 0 10 0 10 10", nullptr},
    {"label", "0 0 0", "1 2 3"},
};
const int nKind = (int)(sizeof(aKind) / sizeof(aKind[0]));
enum { MODE_WIDGET = nKind, N_MODE = nKind + 1 };

// The mode the first word names (a kind index or MODE_WIDGET), and whether
// it asks for the pixmap widget.
int modeOf(Tcl_Obj *pWord, bool *pOnPixmap) {
    int nByte;
    const char *z = Tcl_GetStringFromObj(pWord, &nByte);
    static const char zSuffix[] = " pixmap";
    const int nSuffix = (int)sizeof(zSuffix) - 1;
    *pOnPixmap = nByte >= nSuffix && strcmp(z + nByte - nSuffix, zSuffix) == 0;
    int nName = *pOnPixmap ? nByte - nSuffix : nByte;
    for (int i = 0; i < nKind; i++) {
        if ((int)strlen(aKind[i].zName) == nName &&
            strncmp(z, aKind[i].zName, nName) == 0) {
            return i;
        }
    }
    if (nName == 6 && strncmp(z, "widget", 6) == 0) return MODE_WIDGET;
    unsigned int sum = 0;
    for (int i = 0; i < nByte; i++) sum += (unsigned char)z[i];
    return (int)(sum % N_MODE);
}

// Runs a command of fixed words (a null-terminated list of strings).
int callFixed(const char *zPath, const char *const azWord[]) {
    Tcl_Obj *apWord[8];
    int n = 0;
    while (azWord[n]) {
        apWord[n] = Tcl_NewStringObj(azWord[n], -1);
        Tcl_IncrRefCount(apWord[n]);
        n++;
    }
    int rc = vlxFuzzCall(zPath, nullptr, n, apWord);
    vlxFuzzRelease(n, apWord);
    return rc;
}

// The string of Tk's description of all options of item zId: what
// "itemconfigure ID" returns. The caller frees it with Tcl_DecrRefCount.
Tcl_Obj *describe(const char *zPath, const char *zId) {
    const char *azWord[] = {"itemconfigure", zId, nullptr};
    if (callFixed(zPath, azWord) != TCL_OK) {
        vlxFuzzFail("itemconfigure ID failed",
                    Tcl_GetStringResult(vlxFuzzInterp()));
    }
    Tcl_Obj *p = Tcl_DuplicateObj(Tcl_GetObjResult(vlxFuzzInterp()));
    Tcl_IncrRefCount(p);
    return p;
}

// Creates a default item of kind k tagged "pair" and returns its id.
int makePair(const char *zPath, const Kind &k) {
    const char *azWord[] = {"create", k.zName, k.zCoords, "-tags", "pair",
                            nullptr};
    if (callFixed(zPath, azWord) != TCL_OK) {
        vlxFuzzFail("default create failed",
                    Tcl_GetStringResult(vlxFuzzInterp()));
    }
    return vlxFuzzResultId();
}

// The all-or-nothing check: itemconfigure over two items either succeeds or
// leaves both descriptions unchanged.
void checkAllOrNothing(const char *zPath, const Kind &k, int nWord,
                       Tcl_Obj *const apWord[]) {
    char zA[16], zB[16];
    snprintf(zA, sizeof(zA), "%d", makePair(zPath, k));
    snprintf(zB, sizeof(zB), "%d", makePair(zPath, k));
    Tcl_Obj *pBeforeA = describe(zPath, zA);
    Tcl_Obj *pBeforeB = describe(zPath, zB);

    Tcl_Obj *apCall[64];
    apCall[0] = Tcl_NewStringObj("pair", -1);
    Tcl_IncrRefCount(apCall[0]);
    int n = 1;
    for (int i = 0; i < nWord && n < 64; i++) apCall[n++] = apWord[i];
    int rc = vlxFuzzCall(zPath, "itemconfigure", n, apCall);
    Tcl_DecrRefCount(apCall[0]);

    if (rc != TCL_OK) {
        // A failed -tags may have left the pair's tag elsewhere: compare by
        // identifier.
        Tcl_Obj *pAfterA = describe(zPath, zA);
        Tcl_Obj *pAfterB = describe(zPath, zB);
        if (strcmp(Tcl_GetString(pBeforeA), Tcl_GetString(pAfterA)) != 0 ||
            strcmp(Tcl_GetString(pBeforeB), Tcl_GetString(pAfterB)) != 0) {
            vlxFuzzFail("failed itemconfigure changed an item",
                        Tcl_GetString(pAfterA));
        }
        Tcl_DecrRefCount(pAfterA);
        Tcl_DecrRefCount(pAfterB);
    }
    Tcl_DecrRefCount(pBeforeA);
    Tcl_DecrRefCount(pBeforeB);
}

// Draws, hit-tests, reads back and replaces item id of kind k, by the same
// number of points (which keeps every option value) and then by another
// (which drops the attributes that no longer fit), drawing in between.
void exercise(const char *zPath, const Kind &k, int id, Tcl_Obj *pFirst) {
    char zScript[400];
    snprintf(zScript, sizeof(zScript),
             "update\n"
             "%s find viewport(0,0,80,60)\n"
             "%s coords %d {%s}\n"
             "%s configure -enablealpha 1\n"
             "update\n"
             "%s coords %d {%s}\n"
             "update\n",
             zPath, zPath, id, k.zCoords, zPath, zPath, id,
             k.zOther ? k.zOther : k.zCoords);
    vlxFuzzScript(zScript, 1);
    Tcl_Obj *apCget[2] = {Tcl_ObjPrintf("%d", id), pFirst};
    Tcl_IncrRefCount(apCget[0]);
    vlxFuzzCall(zPath, "itemcget", 2, apCget);
    Tcl_DecrRefCount(apCget[0]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    vlxFuzzInit((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t nData) {
    enum { MAX_WORD = 40 };
    Tcl_Obj *apWord[MAX_WORD];
    int nWord = vlxFuzzSplit(aData, nData, apWord, MAX_WORD);
    vlxFuzzTameFonts(nWord, apWord);
    bool onPixmap;
    int eMode = modeOf(apWord[0], &onPixmap);
    const char *zPath = onPixmap ? FUZZ_PIXMAP_WIDGET : FUZZ_WIDGET;
    Tcl_Obj *pFirst = nWord > 1 ? apWord[1] : apWord[0];

    if (eMode == MODE_WIDGET) {
        vlxFuzzCall(zPath, "configure", nWord - 1, apWord + 1);
        vlxFuzzScript("update", 1);
        vlxFuzzCall(zPath, "cget", 1, &pFirst);
        vlxFuzzResetWidgets();
    } else {
        const Kind &k = aKind[eMode];
        Tcl_Obj *apCall[MAX_WORD + 1];
        apCall[0] = Tcl_NewStringObj(k.zName, -1);
        apCall[1] = Tcl_NewStringObj(k.zCoords, -1);
        Tcl_IncrRefCount(apCall[0]);
        Tcl_IncrRefCount(apCall[1]);
        for (int i = 1; i < nWord; i++) apCall[1 + i] = apWord[i];
        int rc = vlxFuzzCall(zPath, "create", nWord + 1, apCall);
        Tcl_DecrRefCount(apCall[0]);
        Tcl_DecrRefCount(apCall[1]);
        if (rc == TCL_OK) exercise(zPath, k, vlxFuzzResultId(), pFirst);
        checkAllOrNothing(zPath, k, nWord - 1, apWord + 1);
        vlxFuzzResetWidgets();
    }
    vlxFuzzRelease(nWord, apWord);
    vlxFuzzFinish();
    return 0;
}
