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
//
// Two words repeat the word before them, as a script does with lrepeat,
// so that a short input can make a command whose lists, counted together,
// are larger than an item may be (the harness's build lowers that limit to
// 64 MB), at the cost of references only:
//   lrepeat N     the word before becomes the list of its elements repeated
//                 N times (at most MAX_LIST_REFS elements in all)
//   repeat N      the word before stands N times in the command (at most
//                 MAX_REPEAT_WORDS words in all)
// Neither applies to the transform mode, whose result would hold a number
// object for every coordinate named. The commands are invoked directly
// (vlxFuzzInvoke): Tcl's error trace of such a command would pass Tcl's
// own limit for one value.

#include "fuzz.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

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
    {"label", "0 0 0"},
};
const int nKind = (int)(sizeof(aKind) / sizeof(aKind[0]));
enum { MODE_COORDS = nKind, MODE_TRANSFORM = nKind + 1, N_MODE = nKind + 2 };

// Bounds of the repetition words: the elements of one repeated list, and the
// words of one command.
enum { MAX_LIST_REFS = 1 << 22, MAX_REPEAT_WORDS = 4096 };

// The count N of a word "lrepeat N" or "repeat N" (zName), or -1 when pWord
// is not such a word.
long repeatCount(Tcl_Obj *pWord, const char *zName) {
    const char *z = Tcl_GetString(pWord);
    size_t nName = strlen(zName);
    if (strncmp(z, zName, nName) != 0 || z[nName] != ' ') return -1;
    char *zEnd;
    long n = strtol(z + nName + 1, &zEnd, 10);
    return (*zEnd == '\0' && n >= 0) ? n : -1;
}

// The words of apWord with the repetition words applied, each with one
// reference (release with vlxFuzzRelease). A repetition word with no word
// before it, or one that would pass its bound, stays as it is.
std::vector<Tcl_Obj *> expandWords(int nWord, Tcl_Obj *const apWord[]) {
    std::vector<Tcl_Obj *> a;
    for (int i = 0; i < nWord; i++) {
        long nList = repeatCount(apWord[i], "lrepeat");
        long nRepeat = repeatCount(apWord[i], "repeat");
        int nElem = 0;
        Tcl_Obj **apElem = nullptr;
        if (nList >= 0 && !a.empty() &&
            Tcl_ListObjGetElements(nullptr, a.back(), &nElem, &apElem) ==
                TCL_OK &&
            nList <= MAX_LIST_REFS / (nElem > 0 ? nElem : 1)) {
            std::vector<Tcl_Obj *> apRef;
            for (long k = 0; k < nList; k++) {
                apRef.insert(apRef.end(), apElem, apElem + nElem);
            }
            Tcl_Obj *pList = Tcl_NewListObj((int)apRef.size(), apRef.data());
            Tcl_IncrRefCount(pList);
            Tcl_DecrRefCount(a.back());
            a.back() = pList;
            continue;
        }
        if (nRepeat >= 0 && !a.empty() &&
            a.size() - 1 + (size_t)nRepeat <= MAX_REPEAT_WORDS) {
            Tcl_Obj *pLast = a.back();
            a.pop_back();
            for (long k = 0; k < nRepeat; k++) {
                Tcl_IncrRefCount(pLast);
                a.push_back(pLast);
            }
            Tcl_DecrRefCount(pLast);
            continue;
        }
        Tcl_IncrRefCount(apWord[i]);
        a.push_back(apWord[i]);
    }
    return a;
}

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

// Whether the item with identifier id is drawn after it was made. Filling
// an outline that is not convex clips ears one by one, which takes time
// growing with the cube of its points at worst; repetition words make such
// outlines of any size, so a 2dpolygon of more than MAX_FILL_POINTS points
// is only made, not drawn.
enum { MAX_FILL_POINTS = 2048 };
bool isQuickToDraw(int id) {
    VlxWidget *pWidget = vlxFuzzWidget(FUZZ_WIDGET);
    VlxItem *pItem = VlxSceneFind(pWidget, id);
    if (pItem == nullptr) vlxFuzzFail("made item not found", nullptr);
    return strcmp(pItem->pType->zName, "2dpolygon") != 0 ||
           pItem->nVertex <= MAX_FILL_POINTS;
}

// Reads back and draws the item with identifier id; the answers do not
// matter, only that each comes back. The transform is refused for an item
// whose coordinates it would carry beyond single precision.
void exercise(int id) {
    if (!isQuickToDraw(id)) return;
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
    Tcl_Obj *apWord[MAX_WORD];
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
        // The identifier goes in front of the fuzzed words.
        std::vector<Tcl_Obj *> apCall =
            expandWords(nWord - nSkip, apWord + nSkip);
        for (Tcl_Obj *p : {Tcl_ObjPrintf("%d", id), Tcl_NewStringObj("coords", -1),
                           Tcl_NewStringObj(FUZZ_WIDGET, -1)}) {
            Tcl_IncrRefCount(p);
            apCall.insert(apCall.begin(), p);
        }
        vlxFuzzInvoke((int)apCall.size(), apCall.data());
        vlxFuzzRelease((int)apCall.size(), apCall.data());
        exercise(id);
    } else {
        std::vector<Tcl_Obj *> apCall = expandWords(nWord - 1, apWord + 1);
        for (Tcl_Obj *p : {Tcl_NewStringObj(aKind[eMode].zName, -1),
                           Tcl_NewStringObj("create", -1),
                           Tcl_NewStringObj(FUZZ_WIDGET, -1)}) {
            Tcl_IncrRefCount(p);
            apCall.insert(apCall.begin(), p);
        }
        int rc = vlxFuzzInvoke((int)apCall.size(), apCall.data());
        vlxFuzzRelease((int)apCall.size(), apCall.data());
        if (rc == TCL_OK) exercise(vlxFuzzResultId());
    }
    vlxFuzzRelease(nWord, apWord);
    vlxFuzzFinish();
    return 0;
}
