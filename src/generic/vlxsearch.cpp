// vlxsearch.cpp -- the search-expression language.
//
// VlxSearch compiles one expression into a small tree, picks an index term
// that narrows the candidates (one identifier, one tag's item list, or the
// hits of a viewport term), tests each candidate against the whole tree and
// calls back once per matching item. A viewport term is answered by the
// scene's pick pass (VlxScenePick, exact geometry on the CPU): the
// identifiers of the items hit in the term's window rectangle, asked for
// once per term.
//
// Owns: nothing beyond one search; the compiled expression lives on the
// caller's stack and in blocks freed before VlxSearch returns.
//
// Calls: the scene (VlxSceneFind, VlxSceneFirst/Next, VlxScenePick), the tag
// store (VlxTagFind, VlxItemHasTag) and the resource layer. It never
// touches OpenGL, the item table or the drawing state.

#include "vlxInt.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace {

// ---------------------------------------------------------------------------
// The search-expression language.
//
// Token and node codes. The numeric order of the four operators is their
// precedence: the compiler climbs only past parents of a smaller code.

enum {
    EXPR_BAD = 0,       // a lone & or |
    EXPR_TAG = 1,
    EXPR_ID = 2,
    EXPR_VIEWPORT = 3,
    EXPR_TYPE = 4,
    EXPR_HIDDEN = 5,
    EXPR_ALL = 6,
    EXPR_NOT = 7,
    EXPR_XOR = 8,
    EXPR_AND = 9,
    EXPR_OR = 10,
    EXPR_LP = 11,
    EXPR_RP = 12,
    EXPR_SPACE = 14,
    EXPR_COMMA = 15,
    EXPR_EMPTY = 16     // the expression had no tokens; matches nothing
};

// One node of a compiled expression. The root is a local record of
// VlxSearch; every other node is allocated and owned by its parent.
struct VlxExpr {
    int eType;
    int n;                  // tag, type: name length; id: the identifier
    const char *z;          // tag, type: the name inside the expression text
    float aRect[4];         // viewport: x1, y1, x2, y2, device coordinates
    VlxExpr *pLeft;
    VlxExpr *pRight;
    VlxExpr *pParent;       // null for the root
    int hasHits;            // viewport: hits holds the term's answer
    VlxHits hits;           // viewport: the identifiers hit, owned
};

// The white-space class of the default ("C") locale.
int exprIsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
           c == '\f';
}

// Returns 1 when c ends a word: the end of the text, white space or an
// operator character.
int exprEndsWord(char c) {
    return c == '\0' || exprIsSpace(c) || strchr("()!&|^,", c) != nullptr;
}

// Reads one token at *pz, which must not be at the end of the text, moves *pz
// past it and returns its code. A lone & or | gives EXPR_BAD and consumes
// nothing. A vertical tab or form feed where a token starts reads as an empty
// identifier that does not advance; the compiler then reports it.
int exprGetToken(const char **pz) {
    const char *z = *pz;
    VLX_ASSERT(*z);
    switch (*z) {
        case ' ': case '\t': case '\n': case '\r':
            while (exprIsSpace(*z)) z++;
            *pz = z;
            return EXPR_SPACE;
        case '!': *pz = z + 1; return EXPR_NOT;
        case '^': *pz = z + 1; return EXPR_XOR;
        case '(': *pz = z + 1; return EXPR_LP;
        case ')': *pz = z + 1; return EXPR_RP;
        case ',': *pz = z + 1; return EXPR_COMMA;
        case '&':
            if (z[1] != '&') return EXPR_BAD;
            *pz = z + 2;
            return EXPR_AND;
        case '|':
            if (z[1] != '|') return EXPR_BAD;
            *pz = z + 2;
            return EXPR_OR;
        default:
            break;
    }

    const char *zEnd = z;
    while (!exprEndsWord(*zEnd)) zEnd++;
    int nWord = (int)(zEnd - z);
    *pz = zEnd;

    static const struct {
        const char *zWord;
        int nWord;
        int eToken;
    } aKeyword[] = {
        {"all", 3, EXPR_ALL},
        {"viewport", 8, EXPR_VIEWPORT},
        {"type", 4, EXPR_TYPE},
        {"hidden", 6, EXPR_HIDDEN},
    };
    for (const auto &k : aKeyword) {
        if (nWord == k.nWord && strncasecmp(z, k.zWord, nWord) == 0) {
            return k.eToken;
        }
    }
    for (int i = 0; i < nWord; i++) {
        if (z[i] < '0' || z[i] > '9') return EXPR_TAG;
    }
    return EXPR_ID;
}

// Returns the value of the nDigit decimal digits at z, saturated at INT_MAX
// so that a huge number names no item instead of wrapping onto a small one.
int exprIdValue(const char *z, int nDigit) {
    long long v = 0;
    for (int i = 0; i < nDigit; i++) {
        v = v * 10 + (z[i] - '0');
        if (v > INT_MAX) return INT_MAX;
    }
    return (int)v;
}

// Reads one token after any white space at *pz, moving *pz past it. Returns
// -1 at the end of the text. The token's start is stored in *pzTok.
int exprNextToken(const char **pz, const char **pzTok) {
    for (;;) {
        if (!**pz) return -1;
        *pzTok = *pz;
        int eToken = exprGetToken(pz);
        if (eToken != EXPR_SPACE) return eToken;
    }
}

// Reads the optional parenthesised argument list after a keyword, with at
// most nMax arguments of one token each. With no list (no opening
// parenthesis next, or the text ends right after it) sets *pnArg to -1 and
// leaves *pz alone. Otherwise stores each argument's start and length in
// azArg and anArg, sets *pnArg and moves *pz past the closing parenthesis.
// Returns 0, or 1 for a malformed list.
int exprGetArgs(const char **pz, const char **azArg, int *anArg, int nMax,
                int *pnArg) {
    const char *z = *pz;
    const char *zTok;
    if (exprNextToken(&z, &zTok) != EXPR_LP || !*z) {
        *pnArg = -1;
        return 0;
    }

    int nArg = 0;
    for (;;) {
        int eToken = exprNextToken(&z, &zTok);
        if (eToken < 0) return 1;
        if (eToken == EXPR_RP && nArg == 0) break;
        if (nArg >= nMax) return 1;
        azArg[nArg] = zTok;
        anArg[nArg] = (int)(z - zTok);
        nArg++;

        eToken = exprNextToken(&z, &zTok);
        if (eToken == EXPR_RP) break;
        if (eToken != EXPR_COMMA) return 1;
        if (nArg >= nMax) return 1;
    }
    *pnArg = nArg;
    *pz = z;
    return 0;
}

// Leaves "Syntax error in expression near "..."" quoting the nTok bytes at
// zTok in the interpreter and returns TCL_ERROR.
int exprSyntaxError(VlxWidget *pWidget, const char *zTok, int nTok) {
    Tcl_Obj *pMsg = Tcl_NewStringObj("Syntax error in expression near \"", -1);
    Tcl_AppendToObj(pMsg, zTok, nTok);
    Tcl_AppendToObj(pMsg, "\"", 1);
    Tcl_SetObjResult(pWidget->interp, pMsg);
    return TCL_ERROR;
}

// Returns a new node, all fields cleared, whose parent is pParent.
VlxExpr *exprNew(VlxExpr *pParent) {
    VlxExpr *pNew = (VlxExpr *)VlxAlloc(sizeof(VlxExpr));
    memset(pNew, 0, sizeof(VlxExpr));
    pNew->pParent = pParent;
    return pNew;
}

// Maps window pixel coordinate v to device coordinates across nSize pixels.
float exprToDevice(double v, int nSize) {
    return (float)(2.0 * v / nSize - 1.0);
}

// Turns pExpr into a viewport term over the rectangle the arguments give (a
// point and the widget's -closeenough, or two corners). The half side of a
// point's square is -closeenough truncated to whole pixels; a value below 1
// (negative ones included, which would turn the square inside out)
// gives 0. A rectangle that collapses to a line in either direction is
// widened to one pixel there, so such a point search hits what lies under
// the point. On a window without area the rectangle is left non-finite and
// the term hits nothing.
void exprViewport(VlxWidget *pWidget, VlxExpr *pExpr, int nArg,
                  const char *const azArg[]) {
    double aPix[4];
    if (nArg == 2) {
        double x = strtod(azArg[0], nullptr);
        double y = strtod(azArg[1], nullptr);
        double h = pWidget->closeenough >= 1.0 ? trunc(pWidget->closeenough)
                                                : 0.0;
        aPix[0] = x - h;
        aPix[1] = y - h;
        aPix[2] = x + h;
        aPix[3] = y + h;
    } else {
        for (int i = 0; i < 4; i++) aPix[i] = strtod(azArg[i], nullptr);
    }
    int nWidth = Tk_Width(pWidget->tkwin);
    int nHeight = Tk_Height(pWidget->tkwin);

    pExpr->eType = EXPR_VIEWPORT;
    if (nWidth <= 0 || nHeight <= 0) {
        for (int i = 0; i < 4; i++) pExpr->aRect[i] = NAN;
        return;
    }
    if (aPix[0] == aPix[2]) {
        aPix[0] -= 0.5;
        aPix[2] += 0.5;
    }
    if (aPix[1] == aPix[3]) {
        aPix[1] -= 0.5;
        aPix[3] += 0.5;
    }
    pExpr->aRect[0] = exprToDevice(aPix[0], nWidth);
    pExpr->aRect[1] = exprToDevice(aPix[1], nHeight);
    pExpr->aRect[2] = exprToDevice(aPix[2], nWidth);
    pExpr->aRect[3] = exprToDevice(aPix[3], nHeight);
}

// Parentheses nest at most this deep: compiling, matching and freeing a
// nested part each take one level of the C stack, so a deeper nesting is
// refused as a syntax error instead of overflowing the stack.
enum { EXPR_MAX_DEPTH = 1000 };

// Compiles the expression text z into pExpr. At the top level pnConsumed is
// null and nDepth 0. Inside parentheses pnConsumed receives the number of
// bytes consumed up to and including the closing parenthesis, or 0 when the
// text ended first, and nDepth counts the parentheses open around z. Returns
// TCL_OK, or TCL_ERROR with the syntax error in the interpreter; the nodes
// made so far stay linked under pExpr either way.
int exprCompile(VlxWidget *pWidget, const char *z, int *pnConsumed,
                VlxExpr *pExpr, int nDepth = 0) {
    const char *zStart = z;
    VlxExpr *pCurrent = pExpr;
    int isComplete = 0;
    const char *zTok = z;
    int nTok = 0;
    int nCounted = 0;

    if (pnConsumed) *pnConsumed = 0;
    while (*z) {
        const char *zHere = z;
        int eToken = exprGetToken(&z);
        if (eToken == EXPR_SPACE) continue;
        zTok = zHere;
        nTok = (int)(z - zHere);
        nCounted++;

        switch (eToken) {
            case EXPR_TAG:
            case EXPR_ID:
            case EXPR_ALL:
                if (isComplete) return exprSyntaxError(pWidget, zTok, nTok);
                pCurrent->eType = eToken;
                if (eToken == EXPR_TAG) {
                    pCurrent->z = zTok;
                    pCurrent->n = nTok;
                } else if (eToken == EXPR_ID) {
                    pCurrent->n = exprIdValue(zTok, nTok);
                }
                isComplete = 1;
                break;

            case EXPR_VIEWPORT:
            case EXPR_TYPE:
            case EXPR_HIDDEN: {
                static const int aMax[] = {4, 1, 0};
                const char *azArg[4];
                int anArg[4];
                int nArg;
                if (isComplete) return exprSyntaxError(pWidget, zTok, nTok);
                if (exprGetArgs(&z, azArg, anArg, aMax[eToken - EXPR_VIEWPORT],
                                &nArg)) {
                    return exprSyntaxError(pWidget, zTok, nTok);
                }
                if (nArg < 0) {
                    // No list: the keyword is a tag of that very spelling.
                    pCurrent->eType = EXPR_TAG;
                    pCurrent->z = zTok;
                    pCurrent->n = nTok;
                } else if (eToken == EXPR_VIEWPORT) {
                    if (nArg != 2 && nArg != 4) {
                        return exprSyntaxError(pWidget, zTok, nTok);
                    }
                    exprViewport(pWidget, pCurrent, nArg, azArg);
                } else if (eToken == EXPR_TYPE) {
                    if (nArg != 1) return exprSyntaxError(pWidget, zTok, nTok);
                    pCurrent->eType = EXPR_TYPE;
                    pCurrent->z = azArg[0];
                    pCurrent->n = anArg[0];
                } else {
                    pCurrent->eType = EXPR_HIDDEN;
                }
                isComplete = 1;
                break;
            }

            case EXPR_NOT:
                if (isComplete) return exprSyntaxError(pWidget, zTok, nTok);
                pCurrent->eType = EXPR_NOT;
                pCurrent->pLeft = exprNew(pCurrent);
                pCurrent = pCurrent->pLeft;
                break;

            case EXPR_XOR:
            case EXPR_AND:
            case EXPR_OR: {
                if (!isComplete) return exprSyntaxError(pWidget, zTok, nTok);
                while (pCurrent->pParent && pCurrent->pParent->eType < eToken) {
                    pCurrent = pCurrent->pParent;
                }
                VlxExpr *pMoved = exprNew(pCurrent);
                VlxExpr *pParent = pCurrent->pParent;
                *pMoved = *pCurrent;
                pMoved->pParent = pCurrent;
                if (pMoved->pLeft) pMoved->pLeft->pParent = pMoved;
                if (pMoved->pRight) pMoved->pRight->pParent = pMoved;
                memset(pCurrent, 0, sizeof(VlxExpr));
                pCurrent->pParent = pParent;
                pCurrent->eType = eToken;
                pCurrent->pLeft = pMoved;
                pCurrent->pRight = exprNew(pCurrent);
                pCurrent = pCurrent->pRight;
                isComplete = 0;
                break;
            }

            case EXPR_LP: {
                if (isComplete || nDepth >= EXPR_MAX_DEPTH) {
                    return exprSyntaxError(pWidget, zTok, nTok);
                }
                // Detached, the part in parentheses cannot climb out of them.
                VlxExpr *pParent = pCurrent->pParent;
                int nConsumed;
                pCurrent->pParent = nullptr;
                int rc = exprCompile(pWidget, z, &nConsumed, pCurrent,
                                     nDepth + 1);
                pCurrent->pParent = pParent;
                if (rc != TCL_OK) return rc;
                if (nConsumed == 0) return exprSyntaxError(pWidget, zTok, nTok);
                z += nConsumed;
                isComplete = 1;
                break;
            }

            case EXPR_RP:
                if (!isComplete || !pnConsumed) {
                    return exprSyntaxError(pWidget, zTok, nTok);
                }
                *pnConsumed = (int)(z - zStart);
                return TCL_OK;

            default:    // EXPR_BAD, EXPR_COMMA
                return exprSyntaxError(pWidget, zTok, nTok);
        }
    }

    if (isComplete) return TCL_OK;
    if (nCounted == 0) {
        pCurrent->eType = EXPR_EMPTY;
        return TCL_OK;
    }
    return exprSyntaxError(pWidget, zTok, nTok);
}

// Frees the operands of pExpr, the hit buffer of a viewport term, and pExpr
// itself unless it is the root. A null node is ignored. The right operand of
// a binary node and the operand of a ! are followed in a loop, so that a long
// chain such as "1 || 2 || 3 || ..." needs no deep recursion.
void exprDelete(VlxExpr *pExpr) {
    while (pExpr) {
        VlxExpr *pNext;
        if (pExpr->pRight) {
            exprDelete(pExpr->pLeft);
            pNext = pExpr->pRight;
        } else {
            pNext = pExpr->pLeft;
        }
        if (pExpr->eType == EXPR_VIEWPORT) VlxHitsFree(&pExpr->hits);
        if (pExpr->pParent) VlxFree(pExpr);
        pExpr = pNext;
    }
}

// Returns the term that narrows the search of pExpr: an identifier, tag or
// viewport term, or null when every item must be tested. In an && the right
// side wins unless the left side names an identifier. Along a chain of &&
// that rule picks the first identifier among the left operands' indexes,
// else the deepest index there is; the chain is walked in a loop.
VlxExpr *exprFindIndex(VlxExpr *pExpr) {
    VLX_ASSERT(pExpr);
    VlxExpr *pDeepest = nullptr;
    while (pExpr->eType == EXPR_AND) {
        VLX_ASSERT(pExpr->pLeft && pExpr->pRight);
        VlxExpr *pLeft = exprFindIndex(pExpr->pLeft);
        if (pLeft && pLeft->eType == EXPR_ID) return pLeft;
        if (pLeft) pDeepest = pLeft;
        pExpr = pExpr->pRight;
    }
    switch (pExpr->eType) {
        case EXPR_TAG:
        case EXPR_ID:
        case EXPR_VIEWPORT:
            return pExpr;
        default:
            return pDeepest;
    }
}

// Asks the scene for the hits of the viewport term pViewport, the first
// time only. With pItem, returns 1 when the item's identifier is among the
// hits; without, returns 0.
int viewportEval(VlxWidget *pWidget, VlxExpr *pViewport, VlxItem *pItem) {
    VLX_ASSERT(pWidget && pViewport && pViewport->eType == EXPR_VIEWPORT);
    if (!pViewport->hasHits) {
        VlxScenePick(pWidget, pViewport->aRect, &pViewport->hits);
        pViewport->hasHits = 1;
    }
    if (!pItem) return 0;
    const VlxHits &hits = pViewport->hits;
    for (int i = 0; i < hits.nId; i++) {
        if (hits.aId[i] == pItem->id) return 1;
    }
    return 0;
}

// Returns 1 when pItem satisfies the (sub)expression pExpr, else 0. The
// operand of a !, and the right operand once the left one has not decided,
// are followed in a loop, with isInverted telling whether the value found
// there is to be inverted.
int exprMatch(VlxExpr *pExpr, VlxItem *pItem) {
    VLX_ASSERT(pExpr && pItem);
    int isInverted = 0;
    for (;;) {
        switch (pExpr->eType) {
            case EXPR_TAG:
                VLX_ASSERT(pExpr->z && pExpr->n > 0);
                return VlxItemHasTag(pItem, pExpr->z, pExpr->n) ^ isInverted;
            case EXPR_ID:
                return (pItem->id == pExpr->n) ^ isInverted;
            case EXPR_VIEWPORT:
                return viewportEval(pItem->pWidget, pExpr, pItem) ^ isInverted;
            case EXPR_TYPE:
                return ((int)strlen(pItem->pType->zName) == pExpr->n &&
                        memcmp(pItem->pType->zName, pExpr->z, pExpr->n) == 0) ^
                       isInverted;
            case EXPR_HIDDEN:
                return (pItem->hidden ? 1 : 0) ^ isInverted;
            case EXPR_ALL:
                return 1 ^ isInverted;
            case EXPR_EMPTY:
                return isInverted;
            case EXPR_NOT:
                VLX_ASSERT(pExpr->pLeft);
                isInverted ^= 1;
                pExpr = pExpr->pLeft;
                break;
            case EXPR_XOR:
                VLX_ASSERT(pExpr->pLeft && pExpr->pRight);
                isInverted ^= exprMatch(pExpr->pLeft, pItem);
                pExpr = pExpr->pRight;
                break;
            case EXPR_AND:
                VLX_ASSERT(pExpr->pLeft && pExpr->pRight);
                if (!exprMatch(pExpr->pLeft, pItem)) return isInverted;
                pExpr = pExpr->pRight;
                break;
            case EXPR_OR:
                VLX_ASSERT(pExpr->pLeft && pExpr->pRight);
                if (exprMatch(pExpr->pLeft, pItem)) return 1 ^ isInverted;
                pExpr = pExpr->pRight;
                break;
            default:
                VLX_ASSERT(!"Can't happen");
                return 0;
        }
    }
}

// The state of one running search.
struct SearchRun {
    VlxExpr *pRoot;
    VlxExpr *pIndex;
    int flags;
    VlxSearchCallback *xCallback;
    ClientData clientData;
};

// Calls the search's callback for pItem.
int searchDeliver(const SearchRun *p, VlxItem *pItem) {
    return p->xCallback(p->clientData, pItem);
}

// Returns 1 when pItem is to be delivered: the index term is the whole
// expression, or the item satisfies it.
int searchMatches(const SearchRun *p, VlxItem *pItem) {
    return p->pIndex == p->pRoot || exprMatch(p->pRoot, pItem);
}

// Walks every item of the widget. Returns TCL_OK or TCL_ERROR.
// The walk goes on after a callback that deleted the item it was given
// (VlxSceneNext allows that), as "delete all" does.
int searchAll(VlxWidget *pWidget, SearchRun *p) {
    VlxSceneIter iter;
    for (VlxItem *pItem = VlxSceneFirst(pWidget, &iter); pItem;
         pItem = VlxSceneNext(&iter)) {
        if (!searchMatches(p, pItem)) continue;
        if (searchDeliver(p, pItem) != TCL_OK) return TCL_ERROR;
        if (p->flags & SEARCH_FIRST) break;
    }
    return TCL_OK;
}

// Delivers the item with the identifier of the index term, if it exists and
// matches.
int searchId(VlxWidget *pWidget, SearchRun *p) {
    VlxItem *pItem = VlxSceneFind(pWidget, p->pIndex->n);
    if (!pItem) return TCL_OK;
    if (searchMatches(p, pItem) &&
        searchDeliver(p, pItem) != TCL_OK) {
        return TCL_ERROR;
    }
    return TCL_OK;
}

// Walks the item list of the index term's tag, most recently tagged first.
// With SEARCH_FIRST only the head is ever tested. With SEARCH_COLLECT (and
// not SEARCH_FIRST) the matching items are gathered before the first
// callback, so callbacks may change tags and delete items.
int searchTag(VlxWidget *pWidget, SearchRun *p) {
    const VlxExpr *pIndex = p->pIndex;
    VLX_ASSERT(pIndex->z && pIndex->n > 0);
    VlxTag *pHead = VlxTagFind(pWidget, pIndex->z, pIndex->n);
    if (!pHead) return TCL_OK;

    if (!(p->flags & SEARCH_COLLECT) || (p->flags & SEARCH_FIRST)) {
        VlxTag *pNext;
        for (VlxTag *pTag = pHead; pTag; pTag = pNext) {
            VlxTagCheckNode(pTag);
            pNext = pTag->pNextItem;
            if (!searchMatches(p, pTag->pItem)) {
                if (p->flags & SEARCH_FIRST) break;
                continue;
            }
            if (searchDeliver(p, pTag->pItem) != TCL_OK) {
                return TCL_ERROR;
            }
            if (p->flags & SEARCH_FIRST) break;
        }
        return TCL_OK;
    }

    int nItem = 0;
    for (VlxTag *pTag = pHead; pTag; pTag = pTag->pNextItem) {
        VlxTagCheckNode(pTag);
        if (searchMatches(p, pTag->pItem)) nItem++;
    }
    if (nItem == 0) return TCL_OK;

    VlxScoped<VlxItem *> apItem(
        (VlxItem **)VlxAlloc(nItem * (int)sizeof(VlxItem *)));
    int i = 0;
    for (VlxTag *pTag = pHead; pTag; pTag = pTag->pNextItem) {
        if (searchMatches(p, pTag->pItem)) {
            VLX_ASSERT(i < nItem);
            apItem[i++] = pTag->pItem;
        }
    }
    VLX_ASSERT(i == nItem);
    for (i = 0; i < nItem; i++) {
        if (searchDeliver(p, apItem[i]) != TCL_OK) return TCL_ERROR;
    }
    return TCL_OK;
}

// Delivers the items hit by the index viewport term, in the order of the
// hits. Identifiers of items deleted meanwhile are skipped.
int searchViewport(VlxWidget *pWidget, SearchRun *p) {
    VlxExpr *pIndex = p->pIndex;
    viewportEval(pWidget, pIndex, nullptr);
    for (int i = 0; i < pIndex->hits.nId; i++) {
        VlxItem *pItem = VlxSceneFind(pWidget, pIndex->hits.aId[i]);
        if (!pItem) continue;
        if (!searchMatches(p, pItem)) continue;
        if (searchDeliver(p, pItem) != TCL_OK) return TCL_ERROR;
        if (p->flags & SEARCH_FIRST) return TCL_OK;
    }
    return TCL_OK;
}

}  // namespace

extern "C" {

// Compiles the expression pSearch and calls xCallback for every item of
// pWidget it selects (see the file header for the order). Returns TCL_OK, or
// TCL_ERROR on a syntax error (no callback is called) or when a callback
// returned non-zero (its message stays in the interpreter). Nothing the
// search allocates outlives the call.
int VlxSearch(VlxWidget *pWidget, Tcl_Obj *pSearch, int flags,
              VlxSearchCallback *xCallback, ClientData clientData) {
    VLX_ASSERT(pWidget && pSearch && xCallback);
    VlxExpr root;
    memset(&root, 0, sizeof(root));

    int rc = exprCompile(pWidget, Tcl_GetString(pSearch), nullptr, &root);
    if (rc != TCL_OK || root.eType == EXPR_EMPTY) {
        exprDelete(&root);
        return rc;
    }

    SearchRun run;
    run.pRoot = &root;
    run.pIndex = exprFindIndex(&root);
    run.flags = flags;
    run.xCallback = xCallback;
    run.clientData = clientData;

    VlxExpr *pIndex = run.pIndex;
    if (!pIndex) {
        rc = searchAll(pWidget, &run);
    } else {
        switch (pIndex->eType) {
            case EXPR_ID: rc = searchId(pWidget, &run); break;
            case EXPR_TAG: rc = searchTag(pWidget, &run); break;
            case EXPR_VIEWPORT: rc = searchViewport(pWidget, &run); break;
            default:
                VLX_ASSERT(!pIndex);
                rc = TCL_ERROR;
                break;
        }
    }
    exprDelete(&root);
    return rc;
}

}  // extern "C"
