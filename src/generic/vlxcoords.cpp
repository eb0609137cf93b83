// vlxcoords.cpp -- coordinate lists: the one reader of the flat number lists
// that scripts give, and the one writer of such lists into results.
//
// Every list of points a script hands the package -- an item's coordinates
// of any kind, the lists of ::vorlix::transform, a camera vertex, the pairs
// of -texcoords -- is read in two steps: VlxCoordsCheck judges the list's
// length against the caller's VlxCoordRule (numbers per point, fewest and
// most points, and the messages of that caller), so that the caller can
// size its block from the point counts before any number is read; then
// VlxCoordsRead parses the numbers of a range of points into the caller's
// float block. VlxCoordsWrite is the reverse: it appends the points of a
// vertex array, or those an index array names, to a list as numbers.
//
// The module calls only Tcl; it knows no item kind.

#include "vlxInt.h"

namespace {

// Sets the message of pRule's failure pMsg in interp (when given) and
// returns TCL_ERROR.
int coordsFail(Tcl_Interp *interp, const VlxCoordRule *pRule,
               const VlxCoordMessage *pMsg, Tcl_Obj *pList) {
    if (interp == nullptr) return TCL_ERROR;
    VLX_ASSERT(pMsg->zText);
    Tcl_Obj *pText = Tcl_ObjPrintf(pMsg->zText, pRule->nMax);
    if (pMsg->showList) {
        int nByte;
        const char *z = Tcl_GetStringFromObj(pList, &nByte);
        Tcl_AppendToObj(pText, z, nByte);
    }
    Tcl_ResetResult(interp);
    Tcl_SetObjResult(interp, pText);
    return TCL_ERROR;
}

// Parses nPoint points of D numbers each from apElem into aOut, nStride
// floats apart. Stops at the first number that does not parse, with
// TCL_ERROR and the number parser's message in interp (when given); the
// points before it are stored.
template <int D>
int readPoints(Tcl_Interp *interp, Tcl_Obj *const *apElem, int nPoint,
               int nStride, float *aOut) {
    for (int i = 0; i < nPoint; i++, apElem += D, aOut += nStride) {
        double aValue[D];
        for (int j = 0; j < D; j++) {
            if (Tcl_GetDoubleFromObj(interp, apElem[j], &aValue[j]) != TCL_OK) {
                return TCL_ERROR;
            }
        }
        for (int j = 0; j < D; j++) aOut[j] = (float)aValue[j];
    }
    return TCL_OK;
}

}  // namespace

extern "C" {

// Checks the length of pList against pRule and stores its number of points
// in *pnPoint (when given). The tests, in this order: the word is a list
// (else the rule's notList message, or Tcl's own when it has none); its
// numbers make whole points, and there is at least one number unless the
// rule allows no points (else bad); at least nMin points (else few); at
// most nMax (else many). On failure returns TCL_ERROR with the message in
// interp (when given) and stores nothing. No number is read.
int VlxCoordsCheck(Tcl_Interp *interp, Tcl_Obj *pList,
                   const VlxCoordRule *pRule, int *pnPoint) {
    VLX_ASSERT(pRule->nDim == 2 || pRule->nDim == 3);
    int nElem;
    if (pRule->notList.zText) {
        if (Tcl_ListObjLength(nullptr, pList, &nElem) != TCL_OK) {
            return coordsFail(interp, pRule, &pRule->notList, pList);
        }
    } else if (Tcl_ListObjLength(interp, pList, &nElem) != TCL_OK) {
        return TCL_ERROR;
    }
    int nPoint = nElem / pRule->nDim;
    const VlxCoordMessage *pMsg = nullptr;
    if (nElem % pRule->nDim != 0 || (nElem == 0 && pRule->nMin > 0)) {
        pMsg = &pRule->bad;
    } else if (nPoint < pRule->nMin) {
        pMsg = &pRule->few;
    } else if (pRule->nMax >= 0 && nPoint > pRule->nMax) {
        pMsg = &pRule->many;
    }
    if (pMsg) return coordsFail(interp, pRule, pMsg, pList);
    if (pnPoint) *pnPoint = nPoint;
    return TCL_OK;
}

// Reads points iFirst to iFirst + nPoint - 1 of pList, which VlxCoordsCheck
// passed with the same rule, into aOut: pRule->nDim floats per point, the
// points pRule->nStride floats apart (floats between them are left as they
// are). A number that does not parse gives TCL_ERROR with the number
// parser's message in interp (when given); the points before it are stored.
int VlxCoordsRead(Tcl_Interp *interp, Tcl_Obj *pList, const VlxCoordRule *pRule,
                  int iFirst, int nPoint, float *aOut) {
    int nElem;
    Tcl_Obj **apElem;
    if (Tcl_ListObjGetElements(interp, pList, &nElem, &apElem) != TCL_OK) {
        return TCL_ERROR;
    }
    int nDim = pRule->nDim;
    VLX_ASSERT(nDim <= pRule->nStride && iFirst >= 0 && nPoint >= 0);
    VLX_ASSERT((Tcl_WideInt)(iFirst + (Tcl_WideInt)nPoint) * nDim <= nElem);
    Tcl_Obj *const *apFirst = apElem + (size_t)iFirst * nDim;
    if (nDim == 3) {
        return readPoints<3>(interp, apFirst, nPoint, pRule->nStride, aOut);
    }
    VLX_ASSERT(nDim == 2);
    return readPoints<2>(interp, apFirst, nPoint, pRule->nStride, aOut);
}

// Appends the nPoint points of aVertex to the unshared list pList as
// numbers: x y for nDim 2, x y z for nDim 3. With aIndex the points are
// aVertex[aIndex[0]], aVertex[aIndex[1]] and so on, else aVertex[0] on.
// The numbers go in WRITE_BATCH at a time, each batch with one call.
void VlxCoordsWrite(Tcl_Obj *pList, int nDim, const VlxVertex *aVertex,
                    const int *aIndex, int nPoint) {
    VLX_ASSERT(nDim == 2 || nDim == 3);
    enum { WRITE_BATCH = 384 };             // whole points of either size
    Tcl_Obj *apNum[WRITE_BATCH];
    int nLength;
    if (Tcl_ListObjLength(nullptr, pList, &nLength) != TCL_OK) {
        VLX_ASSERT(!"the list to write into is a list");
    }
    int n = 0;
    for (int i = 0; i < nPoint; i++) {
        const VlxVertex &v = aVertex[aIndex ? aIndex[i] : i];
        apNum[n++] = Tcl_NewDoubleObj(v.x);
        apNum[n++] = Tcl_NewDoubleObj(v.y);
        if (nDim == 3) apNum[n++] = Tcl_NewDoubleObj(v.z);
        if (n == WRITE_BATCH || i + 1 == nPoint) {
            Tcl_ListObjReplace(nullptr, pList, nLength, 0, n, apNum);
            nLength += n;
            n = 0;
        }
    }
}

}  // extern "C"
