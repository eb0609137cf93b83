// vlxexport.cpp -- the "export" subcommand: the scene as vector graphics
// (SVG, PDF, EPS or PostScript), written through gl2ps.
//
//   pathName export FILE ?-format svg|pdf|eps|ps? ?-width W -height H?
//                        ?-sort simple|bsp?
//
// gl2ps puts OpenGL into feedback mode, where every primitive drawn comes
// back as window coordinates, colours and depths instead of pixels, and
// writes those primitives as filled polygons, lines and points, sorted back
// to front (by their depths, or by a BSP tree that also splits faces that
// cross). The drawing module draws the frame as for a snapshot
// (VlxDrawPicture, at the picture's size, with the same camera), calling
// back before every item (exportItem): feedback knows no line width or
// point size, so the item's -width goes to gl2ps as a token. Texts, which
// the widget draws as textured quads (feedback has no textures), the text
// kinds hand over line by line instead (exportText), placed as they place
// them, and they go to gl2ps as strings.
// Textures are left out: a textured face comes out in its colour.
//
// gl2ps collects the feedback in a buffer of a fixed size. When the scene
// does not fit, the page is drawn again with a buffer twice as large, up to
// EXPORT_BUFFER_MAX values; beyond that the export fails. The file is
// written under a temporary name beside FILE and renamed to FILE only when
// complete, so that a failed export leaves no partial file and an old FILE
// as it was.
//
// Owns: nothing beyond one call. Calls: the scene (what to draw), the
// drawing module, the item framework's statistics, the surface (the
// context), gl2ps, Tk's fonts and the resource layer.

#include "vlxInt.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <gl2ps.h>

namespace {

// Feedback values gl2ps collects at first and at most: a float each, so
// the first buffer takes 16 MB and the largest 1 GB.
enum { EXPORT_BUFFER_INITIAL = 1 << 22, EXPORT_BUFFER_MAX = 1 << 28 };

// Scenes of at most this many faces are sorted with a BSP tree unless
// -sort says otherwise, larger ones by depth alone: the tree splits faces
// that cross and costs more than linear time.
enum { BSP_FACES_MAX = 50000 };

// The formats, in the order of their names for -format and extensions.
const char *const aFormatName[] = {"eps", "pdf", "ps", "svg", nullptr};
const GLint aFormatCode[] = {GL2PS_EPS, GL2PS_PDF, GL2PS_PS, GL2PS_SVG};

const char *const aSortName[] = {"bsp", "simple", nullptr};
const GLint aSortCode[] = {GL2PS_BSP_SORT, GL2PS_SIMPLE_SORT};

// What an export was asked for.
struct ExportRequest {
    Tcl_Obj *pFile;
    int iFormat;                    // into aFormatName, -1: from FILE
    int iSort;                      // into aSortName, -1: decided here
    int width, height;
};

// What the callback of the drawing module keeps during one page.
struct ExportState {
    VlxWidget *pWidget;
    int format;                     // GL2PS_*
    VlxItem *pLast;                 // the item whose width was sent last
};

// Reads the words after "export" into *pReq. Returns TCL_OK, or TCL_ERROR
// with a message.
int exportArgs(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
               Tcl_Obj *const objv[], ExportRequest *pReq) {
    static const char *const aOption[] = {"-format", "-height", "-sort",
                                          "-width", nullptr};
    enum { OPT_FORMAT, OPT_HEIGHT, OPT_SORT, OPT_WIDTH };
    memset(pReq, 0, sizeof(*pReq));
    pReq->pFile = objv[2];
    pReq->iFormat = pReq->iSort = -1;
    VlxPictureDefaultSize(pWidget, &pReq->width, &pReq->height);
    for (int i = 3; i < objc; i += 2) {
        int iOption;
        if (VlxPictureOption(interp, objc, objv, i, aOption, &iOption) !=
            TCL_OK) {
            return TCL_ERROR;
        }
        Tcl_Obj *pValue = objv[i + 1];
        int rc = TCL_OK;
        switch (iOption) {
        case OPT_FORMAT:
            rc = Tcl_GetIndexFromObj(interp, pValue, aFormatName, "format", 0,
                                     &pReq->iFormat);
            break;
        case OPT_HEIGHT:
            rc = Tk_GetPixelsFromObj(interp, pWidget->tkwin, pValue,
                                     &pReq->height);
            break;
        case OPT_SORT:
            rc = Tcl_GetIndexFromObj(interp, pValue, aSortName, "sort", 0,
                                     &pReq->iSort);
            break;
        case OPT_WIDTH:
            rc = Tk_GetPixelsFromObj(interp, pWidget->tkwin, pValue,
                                     &pReq->width);
            break;
        }
        if (rc != TCL_OK) return TCL_ERROR;
    }
    if (pReq->iFormat < 0) {
        const char *zFile = Tcl_GetString(pReq->pFile);
        const char *zDot = strrchr(zFile, '.');
        const char *zSlash = strrchr(zFile, '/');
        for (int k = 0; zDot && zDot > zSlash && aFormatName[k]; k++) {
            if (strcasecmp(zDot + 1, aFormatName[k]) == 0) pReq->iFormat = k;
        }
        if (pReq->iFormat < 0) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf(
                "can't tell the format of \"%s\" from its extension: use "
                "-format eps, pdf, ps or svg", zFile));
            return TCL_ERROR;
        }
    }
    // The largest side is known once the context is current (VlxExportCommand).
    return VlxPictureSizeCheck(interp, pReq->width, pReq->height, INT_MAX);
}

// The value of option zOption of pItem as a new reference, or null when
// its kind has no such option.
Tcl_Obj *itemOption(VlxItem *pItem, const char *zOption) {
    VlxWidget *pWidget = pItem->pWidget;
    Tk_OptionTable table = pWidget->aItemOptionTable[pItem->pType->eKind];
    Tcl_Obj *pName = VlxIncrRefCount(Tcl_NewStringObj(zOption, -1));
    Tcl_Obj *pValue = Tk_GetOptionValue(nullptr, (char *)pItem, table, pName,
                                        pWidget->tkwin);
    VlxDecrRefCount(pName);
    return pValue ? VlxIncrRefCount(pValue) : nullptr;
}

// The font gl2ps names for a text in font: for SVG the family itself,
// which the reader's fonts render; for the other formats one of the
// standard PostScript fonts that every reader has, chosen by the family's
// kind, weight and slant. *pSize receives the size in pixels.
const char *exportFontName(VlxWidget *pWidget, Tk_Font font, int format,
                           Tcl_DString *pName, int *pSize) {
    Tcl_Interp *interp = pWidget->interp;
    Tcl_Obj *apWord[3] = {Tcl_NewStringObj("font", -1),
                          Tcl_NewStringObj("actual", -1),
                          Tcl_NewStringObj(Tk_NameOfFont(font), -1)};
    Tcl_Obj *pCmd = VlxIncrRefCount(Tcl_NewListObj(3, apWord));
    Tcl_Obj *pSaved = VlxIncrRefCount(Tcl_GetObjResult(interp));
    int rc = Tcl_EvalObjEx(interp, pCmd, TCL_EVAL_GLOBAL);
    Tcl_Obj *pActual = VlxIncrRefCount(rc == TCL_OK ? Tcl_GetObjResult(interp)
                                                    : Tcl_NewObj());
    Tcl_SetObjResult(interp, pSaved);
    VlxDecrRefCount(pSaved);
    VlxDecrRefCount(pCmd);

    const char *zFamily = "", *zWeight = "", *zSlant = "";
    int size = 0;
    Tcl_Obj *pKey, *pValue;
    static const char *const aKey[] = {"-family", "-size", "-weight", "-slant"};
    for (int k = 0; k < 4; k++) {
        pKey = Tcl_NewStringObj(aKey[k], -1);
        VlxIncrRefCount(pKey);
        if (Tcl_DictObjGet(nullptr, pActual, pKey, &pValue) == TCL_OK && pValue) {
            if (k == 0) zFamily = Tcl_GetString(pValue);
            if (k == 1) Tcl_GetIntFromObj(nullptr, pValue, &size);
            if (k == 2) zWeight = Tcl_GetString(pValue);
            if (k == 3) zSlant = Tcl_GetString(pValue);
        }
        VlxDecrRefCount(pKey);
    }
    // A positive size is in points, which Tk turns into pixels by the
    // screen's millimetres (which "tk scaling" sets).
    Screen *pScreen = Tk_Screen(pWidget->tkwin);
    *pSize = size < 0 ? -size
                      : (int)lround(size * 25.4 / 72.0 * WidthOfScreen(pScreen)
                                    / WidthMMOfScreen(pScreen));
    if (*pSize < 1) *pSize = 1;

    Tcl_DStringInit(pName);
    if (format == GL2PS_SVG) {
        Tcl_DStringAppend(pName, zFamily, -1);
    } else {
        Tcl_DString lower;
        Tcl_DStringInit(&lower);
        Tcl_DStringAppend(&lower, zFamily, -1);
        const char *zLower = Tcl_DStringValue(&lower);
        Tcl_UtfToLower(Tcl_DStringValue(&lower));
        bool isMono = strstr(zLower, "mono") || strstr(zLower, "courier");
        bool isSerif = !isMono && !strstr(zLower, "sans")
                       && (strstr(zLower, "serif") || strstr(zLower, "times"));
        Tcl_DStringFree(&lower);
        bool isBold = strcmp(zWeight, "bold") == 0;
        bool isItalic = strcmp(zSlant, "italic") == 0;
        const char *const aSans[] = {"Helvetica", "Helvetica-Bold",
                                     "Helvetica-Oblique",
                                     "Helvetica-BoldOblique"};
        const char *const aSerif[] = {"Times-Roman", "Times-Bold",
                                      "Times-Italic", "Times-BoldItalic"};
        const char *const aMono[] = {"Courier", "Courier-Bold",
                                     "Courier-Oblique", "Courier-BoldOblique"};
        const char *const *aName = isMono ? aMono : isSerif ? aSerif : aSans;
        Tcl_DStringAppend(pName, aName[(isBold ? 1 : 0) + (isItalic ? 2 : 0)],
                          -1);
    }
    VlxDecrRefCount(pActual);
    return Tcl_DStringValue(pName);
}

// The text kinds' call for each line of a text (VlxDrawTarget.xText): the
// string goes to gl2ps at its baseline's start, in its colour and font.
void exportText(VlxWidget *pWidget, const char *zLine, int nByte,
                Tk_Font font, const float aRGBA[4], double x, double y,
                ClientData clientData) {
    ExportState *pState = (ExportState *)clientData;
    Tcl_DString line, name;
    Tcl_DStringInit(&line);
    Tcl_DStringAppend(&line, zLine, nByte);
    int size;
    const char *zFont = exportFontName(pWidget, font, pState->format, &name,
                                       &size);
    GL2PSrgba rgba = {aRGBA[0], aRGBA[1], aRGBA[2], aRGBA[3]};
    VlxDrawOverlayBegin(pWidget);
    glRasterPos2d(x, y);
    gl2psTextOptColor(Tcl_DStringValue(&line), zFont,
                      (GLshort)(size < 32767 ? size : 32767), GL2PS_TEXT_BL,
                      0.0f, rgba);
    Tcl_DStringFree(&name);
    Tcl_DStringFree(&line);
}

// The drawing module's call before each item (see the file header): gives
// gl2ps the item's -width, where its kind has one, as its line width and
// point size.
void exportItem(VlxWidget *, VlxItem *pItem, ClientData clientData) {
    ExportState *pState = (ExportState *)clientData;
    if (pItem == pState->pLast) return;
    pState->pLast = pItem;
    Tcl_Obj *pWidth = itemOption(pItem, "-width");
    double width;
    if (pWidth && Tcl_GetDoubleFromObj(nullptr, pWidth, &width) == TCL_OK
        && width > 0.0) {
        gl2psLineWidth((GLfloat)width);
        gl2psPointSize((GLfloat)width);
    }
    if (pWidth) VlxDecrRefCount(pWidth);
}

// The sorting of a scene when -sort does not say: a BSP tree for scenes of
// up to BSP_FACES_MAX faces, else by depth.
GLint exportSort(const VlxDrawContent *pContent) {
    Tcl_WideInt aCount[2] = {0, 0};
    for (size_t i = 0; i < pContent->nDraw; i++) {
        VlxItemStatistics(pContent->apDraw[i], aCount);
        if (aCount[1] > BSP_FACES_MAX) return GL2PS_SIMPLE_SORT;
    }
    return GL2PS_BSP_SORT;
}

// Writes the page into the open file fp with a feedback buffer of nBuffer
// values. Returns gl2ps's code: GL2PS_SUCCESS, or GL2PS_NO_FEEDBACK for a
// picture of the background alone (also complete), GL2PS_OVERFLOW when
// the buffer was too small, another one on failure.
GLint exportPage(VlxWidget *pWidget, const ExportRequest *pReq,
                 const VlxDrawContent *pContent, GLint sort, int nBuffer,
                 FILE *fp, const char *zFile) {
    ExportState state = {pWidget, aFormatCode[pReq->iFormat], nullptr};
    GLint aViewport[4] = {0, 0, pReq->width, pReq->height};
    GLint options = GL2PS_DRAW_BACKGROUND | GL2PS_SILENT
                    | GL2PS_SIMPLE_LINE_OFFSET
                    | (pWidget->enablealpha ? 0 : GL2PS_NO_BLENDING);
    glClearColor(pWidget->background.red, pWidget->background.green,
                 pWidget->background.blue, pWidget->background.alpha);
    GLint rc = gl2psBeginPage(Tk_PathName(pWidget->tkwin), "Vorlix", aViewport,
                              state.format, sort, options, GL_RGBA, 0, nullptr,
                              0, 0, 0, nBuffer, fp, zFile);
    if (rc != GL2PS_SUCCESS) return rc;
    if (pWidget->enablealpha) {
        gl2psEnable(GL2PS_BLEND);
        gl2psBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    VlxDrawTarget target;
    memset(&target, 0, sizeof(target));
    target.width = target.w = pReq->width;
    target.height = target.h = pReq->height;
    target.xItem = exportItem;
    target.xText = exportText;
    target.clientData = &state;
    VlxDrawPicture(pWidget, pContent, &target);
    return gl2psEndPage();
}

// Sets "couldn't write "FILE": REASON" from errno, and returns TCL_ERROR.
int writeError(Tcl_Interp *interp, Tcl_Obj *pFile, int error) {
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't write \"%s\": %s",
                                           Tcl_GetString(pFile),
                                           Tcl_ErrnoMsg(error)));
    return TCL_ERROR;
}

// Writes the export into the native file zNative through the temporary
// file zTmp beside it, growing the feedback buffer as the scene needs.
// Returns TCL_OK with the file in place, or TCL_ERROR with a message and
// neither file left.
int exportWrite(VlxWidget *pWidget, Tcl_Interp *interp,
                const ExportRequest *pReq, const char *zNative,
                const char *zTmp) {
    VlxDrawContent content;
    VlxSceneContent(pWidget, &content);
    GLint sort = pReq->iSort >= 0 ? aSortCode[pReq->iSort] : exportSort(&content);
    // A bound set by the tests starts the buffer at a quarter of it, so that
    // they see it grow.
    int nMax = pWidget->nExportBufferMax > 0 ? pWidget->nExportBufferMax
                                             : (int)EXPORT_BUFFER_MAX;
    int nBuffer = pWidget->nExportBufferMax > 0 ? (nMax + 3) / 4
                                                : (int)EXPORT_BUFFER_INITIAL;
    for (;;) {
        FILE *fp = fopen(zTmp, "wb");
        if (fp == nullptr) return writeError(interp, pReq->pFile, errno);
        GLint rc = exportPage(pWidget, pReq, &content, sort, nBuffer, fp,
                              zNative);
        int error = ferror(fp) ? EIO : 0;
        if (fclose(fp) != 0 && error == 0) error = errno ? errno : EIO;
        if (rc == GL2PS_OVERFLOW && nBuffer < nMax) {
            nBuffer = nBuffer <= nMax / 2 ? 2 * nBuffer : nMax;
            continue;
        }
        if (rc == GL2PS_OVERFLOW) {
            remove(zTmp);
            Tcl_SetObjResult(interp, Tcl_ObjPrintf(
                "the scene is too large to export: its primitives need more "
                "than %d values of OpenGL's feedback buffer", nMax));
            return TCL_ERROR;
        }
        // An empty picture (nothing but the background) is complete too.
        if (rc != GL2PS_SUCCESS && rc != GL2PS_NO_FEEDBACK && error == 0) {
            remove(zTmp);
            Tcl_SetObjResult(interp, Tcl_ObjPrintf(
                "couldn't write \"%s\": gl2ps failed (code %d)",
                Tcl_GetString(pReq->pFile), (int)rc));
            return TCL_ERROR;
        }
        if (error == 0 && rename(zTmp, zNative) != 0) error = errno;
        if (error != 0) {
            remove(zTmp);
            return writeError(interp, pReq->pFile, error);
        }
        return TCL_OK;
    }
}

}  // namespace

extern "C" {

// pathName export FILE ?-format F? ?-width W -height H? ?-sort S?: writes
// the scene, drawn as snapshot draws it, as vector graphics into FILE (see
// the file header). Result: empty. On failure FILE is as it was, no
// temporary file is left, and the widget is as it was. A safe interpreter
// may not write files, and gets an error.
int VlxExportCommand(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                     Tcl_Obj *const objv[]) {
    if (Tcl_IsSafe(interp)) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(
            "permission denied: a safe interpreter can't export files", -1));
        return TCL_ERROR;
    }
    ExportRequest req;
    if (exportArgs(pWidget, interp, objc, objv, &req) != TCL_OK) {
        return TCL_ERROR;
    }
    Tk_MakeWindowExist(pWidget->tkwin);
    if (pWidget->glContext == nullptr) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(
            "vorlix: the widget has no OpenGL context", -1));
        return TCL_ERROR;
    }
    if (!VlxSurfaceMakeCurrent(pWidget)) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(
            "vorlix: couldn't make the widget's OpenGL context current", -1));
        return TCL_ERROR;
    }
    GLint aMax[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, aMax);
    int nSide = aMax[0] < aMax[1] ? aMax[0] : aMax[1];
    if (nSide > OVERLAY_COORD_LIMIT) nSide = OVERLAY_COORD_LIMIT;
    if (VlxPictureSizeCheck(interp, req.width, req.height, nSide) != TCL_OK) {
        return TCL_ERROR;
    }

    Tcl_DString native;
    const char *zNative = Tcl_TranslateFileName(interp, Tcl_GetString(req.pFile),
                                                &native);
    if (zNative == nullptr) return TCL_ERROR;
    Tcl_DString tmp;
    Tcl_DStringInit(&tmp);
    Tcl_DStringAppend(&tmp, zNative, -1);
    char zSuffix[40];
    snprintf(zSuffix, sizeof(zSuffix), ".%ld.tmp", (long)getpid());
    Tcl_DStringAppend(&tmp, zSuffix, -1);
    int rc = exportWrite(pWidget, interp, &req, zNative, Tcl_DStringValue(&tmp));
    Tcl_DStringFree(&tmp);
    Tcl_DStringFree(&native);
    if (rc == TCL_OK) Tcl_ResetResult(interp);
    return rc;
}

}  // extern "C"
