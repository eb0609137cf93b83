// vlxsnapshot.cpp -- the "snapshot" subcommand: the scene drawn off screen
// into a Tk photo image.
//
//   pathName snapshot ?PHOTO? ?-width W -height H? ?-background COLOR?
//
// The picture is drawn by the drawing module's passes (VlxDrawPicture) into
// an off-screen framebuffer of the surface, with the widget's camera, at the
// window's size unless a size is given, whether the window is mapped,
// covered or not, in the orientation of the window's buffer (rows top
// first), so that the rows read back come in the photo's order. A picture
// larger than the framebuffer the driver allows
// is drawn in parts of at most PART_MAX pixels a side. Each part is read
// back and put into its place in the photo a stripe of rows at a time, so
// that only one stripe's pixels are held beside the photo's. The photo is a new one, whose name is the result, or the one
// named, resized to the picture.
//
// Owns: nothing beyond one call. Calls: the scene (what to draw), the
// drawing module, the surface's off-screen calls, Tk's photo calls and the
// resource layer.

#include "vlxInt.h"

#include <string.h>

namespace {

// The largest side of a snapshot: overlays are placed in the window
// system's 16-bit coordinates, which reach that far.
enum { SNAPSHOT_SIDE_MAX = OVERLAY_COORD_LIMIT };

// The largest side of one part of a picture drawn in parts: larger parts
// save little time and hold much memory (two buffers of 4 bytes a pixel).
enum { PART_MAX = 4096 };

// What a snapshot was asked for.
struct SnapshotRequest {
    Tcl_Obj *pPhoto;                // the photo named, or null
    int width, height;
    int hasBackground;
    float aBackground[4];
};

// Reads the words after "snapshot" into *pReq. Returns TCL_OK, or
// TCL_ERROR with a message.
int snapshotArgs(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                 Tcl_Obj *const objv[], SnapshotRequest *pReq) {
    static const char *const aOption[] = {"-background", "-height", "-width",
                                          nullptr};
    enum { OPT_BACKGROUND, OPT_HEIGHT, OPT_WIDTH };
    int i = 2;
    memset(pReq, 0, sizeof(*pReq));
    if (i < objc && Tcl_GetString(objv[i])[0] != '-') pReq->pPhoto = objv[i++];
    VlxPictureDefaultSize(pWidget, &pReq->width, &pReq->height);
    for (; i < objc; i += 2) {
        int iOption;
        if (VlxPictureOption(interp, objc, objv, i, aOption, &iOption) !=
            TCL_OK) {
            return TCL_ERROR;
        }
        int rc = TCL_OK;
        switch (iOption) {
        case OPT_BACKGROUND:
            rc = VlxColorFromObj(interp, pWidget->tkwin, objv[i + 1],
                                 pReq->aBackground);
            pReq->hasBackground = 1;
            break;
        case OPT_HEIGHT:
            rc = Tk_GetPixelsFromObj(interp, pWidget->tkwin, objv[i + 1],
                                     &pReq->height);
            break;
        case OPT_WIDTH:
            rc = Tk_GetPixelsFromObj(interp, pWidget->tkwin, objv[i + 1],
                                     &pReq->width);
            break;
        }
        if (rc != TCL_OK) return TCL_ERROR;
    }
    return VlxPictureSizeCheck(interp, pReq->width, pReq->height,
                               SNAPSHOT_SIDE_MAX);
}

// Finds the photo the request names, or makes a new one; *pName receives
// its name (a new reference) and *pIsNew whether it was made here. Returns
// null with a message when the name is no photo image.
Tk_PhotoHandle snapshotPhoto(Tcl_Interp *interp, const SnapshotRequest *pReq,
                             Tcl_Obj **pName, int *pIsNew) {
    *pIsNew = 0;
    if (pReq->pPhoto != nullptr) {
        Tk_PhotoHandle photo = Tk_FindPhoto(interp, Tcl_GetString(pReq->pPhoto));
        if (photo == nullptr) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf(
                "image \"%s\" doesn't exist or is not a photo image",
                Tcl_GetString(pReq->pPhoto)));
            return nullptr;
        }
        *pName = VlxIncrRefCount(pReq->pPhoto);
        return photo;
    }
    if (Tcl_EvalEx(interp, "image create photo", -1, TCL_EVAL_GLOBAL) != TCL_OK) {
        return nullptr;
    }
    *pName = VlxIncrRefCount(Tcl_GetObjResult(interp));
    Tcl_ResetResult(interp);
    *pIsNew = 1;
    return Tk_FindPhoto(interp, Tcl_GetString(*pName));
}

// The pixels of one stripe of a part read back and put into the photo at a
// time: small enough that the photo's copy reads them from the processor's
// cache, large enough that the calls per stripe cost little.
enum { STRIPE_PIXELS = 32768 };

// Puts the nRow rows of w pixels at aRgba (RGBA, as read back) into the
// photo at (x, y). The photo takes them as opaque, whatever the
// framebuffer's alpha holds, as the window would show them: the block
// names no alpha, so Tk makes every pixel opaque as it copies, which
// saves it the two passes over the alpha of a block that has some.
// Returns TCL_OK, or TCL_ERROR with Tk's message.
int stripePut(Tcl_Interp *interp, Tk_PhotoHandle photo,
              unsigned char *aRgba, int x, int y, int w, int nRow) {
    Tk_PhotoImageBlock block;
    block.pixelPtr = aRgba;
    block.width = w;
    block.height = nRow;
    block.pitch = 4 * w;
    block.pixelSize = 4;
    block.offset[0] = 0;
    block.offset[1] = 1;
    block.offset[2] = 2;
    block.offset[3] = 4;        // beyond the pixel: no alpha
    return Tk_PhotoPutBlock(interp, photo, &block, x, y, w, nRow,
                            TK_PHOTO_COMPOSITE_SET);
}

// Gives the photo the size w x h, unless it has it already: Tk's resize
// passes over every pixel of the photo even when its size stays, and the
// pixels are written over next. Returns TCL_OK, or TCL_ERROR with Tk's
// message when it has no memory for the new size.
int photoSize(Tcl_Interp *interp, Tk_PhotoHandle photo, int w, int h) {
    int wNow, hNow;
    Tk_PhotoGetSize(photo, &wNow, &hNow);
    if (wNow == w && hNow == h) return TCL_OK;
    return Tk_PhotoSetSize(interp, photo, w, h);
}

// Draws the picture of the request into the photo, part by part, in the
// off-screen framebuffer that is bound (nPart pixels a side at most),
// upside down by the projection when isFlipped.
// Returns TCL_OK, or TCL_ERROR with Tk's message when the photo cannot
// take the pixels.
int snapshotDraw(VlxWidget *pWidget, Tcl_Interp *interp,
                 const SnapshotRequest *pReq, Tk_PhotoHandle photo,
                 int nPartW, int nPartH, int isFlipped) {
    VlxDrawContent content;
    VlxSceneContent(pWidget, &content);
    int nStripe = STRIPE_PIXELS / nPartW;
    if (nStripe < 1) nStripe = 1;
    if (nStripe > nPartH) nStripe = nPartH;
    VlxScoped<unsigned char> aRead(
        (unsigned char *)VlxAlloc(4 * (size_t)nPartW * nStripe));
    for (int y = 0; y < pReq->height; y += nPartH) {
        for (int x = 0; x < pReq->width; x += nPartW) {
            VlxDrawTarget target;
            memset(&target, 0, sizeof(target));
            target.width = pReq->width;
            target.height = pReq->height;
            target.x = x;
            target.y = y;
            target.w = pReq->width - x < nPartW ? pReq->width - x : nPartW;
            target.h = pReq->height - y < nPartH ? pReq->height - y : nPartH;
            target.isFlipped = isFlipped;
            VlxDrawPicture(pWidget, &content, &target);
            for (int r = 0; r < target.h; r += nStripe) {
                int nRow = target.h - r < nStripe ? target.h - r : nStripe;
                VlxSurfaceOffscreenRead(pWidget, target.w, target.h, r, nRow,
                                        aRead.get());
                if (stripePut(interp, photo, aRead.get(), x, y + r, target.w,
                              nRow) != TCL_OK) {
                    return TCL_ERROR;
                }
            }
        }
    }
    return TCL_OK;
}

// Draws the snapshot into the photo with the widget's context current:
// sizes the photo and the framebuffer, and draws with the request's
// background in place of the widget's. Returns TCL_OK, or TCL_ERROR with a
// message; the framebuffer is released either way.
int snapshotRender(VlxWidget *pWidget, Tcl_Interp *interp,
                   const SnapshotRequest *pReq, Tk_PhotoHandle photo) {
    if (!VlxSurfaceMakeCurrent(pWidget)) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(
            "vorlix: couldn't make the widget's OpenGL context current", -1));
        return TCL_ERROR;
    }
    int nMax = VlxSurfaceOffscreenMax(pWidget);
    if (nMax > PART_MAX) nMax = PART_MAX;
    if (nMax < 1) nMax = 1;
    int nPartW = pReq->width < nMax ? pReq->width : nMax;
    int nPartH = pReq->height < nMax ? pReq->height : nMax;
    int isTurned;
    if (!VlxSurfaceOffscreenBegin(pWidget, interp, nPartW, nPartH, &isTurned)) {
        return TCL_ERROR;
    }
    if (photoSize(interp, photo, pReq->width, pReq->height) != TCL_OK) {
        VlxSurfaceOffscreenEnd(pWidget);
        return TCL_ERROR;
    }
    float aSaved[4] = {pWidget->background.red, pWidget->background.green,
                       pWidget->background.blue, pWidget->background.alpha};
    if (pReq->hasBackground) {
        memcpy(&pWidget->background.red, pReq->aBackground, sizeof(aSaved));
    }
    int rc = snapshotDraw(pWidget, interp, pReq, photo, nPartW, nPartH,
                          !isTurned);
    memcpy(&pWidget->background.red, aSaved, sizeof(aSaved));
    VlxSurfaceOffscreenEnd(pWidget);
    return rc;
}

}  // namespace

extern "C" {

// Checks the size of a picture asked for: both sides at least 1 pixel and
// at most nMax. Returns TCL_OK, or TCL_ERROR with a message naming the
// limit.
int VlxPictureSizeCheck(Tcl_Interp *interp, int width, int height,
                        int nMax) {
    if (width < 1 || height < 1) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf(
            "invalid picture size %dx%d: both sides must be at least 1 pixel",
            width, height));
        return TCL_ERROR;
    }
    if (width > nMax || height > nMax) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf(
            "picture size %dx%d is too large: the largest side is %d pixels",
            width, height, nMax));
        return TCL_ERROR;
    }
    return TCL_OK;
}

// Reads the option word objv[i] of an option-value pair: its index in
// azOption into *piOption. Returns TCL_OK when a value follows it, else
// TCL_ERROR with Tcl's message for an unknown option or "value for ...
// missing".
int VlxPictureOption(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                     int i, const char *const azOption[], int *piOption) {
    VLX_ASSERT(i < objc);
    if (Tcl_GetIndexFromObj(interp, objv[i], azOption, "option", 0,
                            piOption) != TCL_OK) {
        return TCL_ERROR;
    }
    if (i + 1 == objc) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf(
            "value for \"%s\" missing", Tcl_GetString(objv[i])));
        return TCL_ERROR;
    }
    return TCL_OK;
}

// The size of a picture when none is given: the window's, or, while the
// window has never been laid out (an unmapped widget still of its first
// 1 x 1), the size it asks for.
void VlxPictureDefaultSize(VlxWidget *pWidget, int *pWidth, int *pHeight) {
    Tk_Window tkwin = pWidget->tkwin;
    bool isLaidOut = Tk_IsMapped(tkwin) || Tk_Width(tkwin) > 1
                     || Tk_Height(tkwin) > 1;
    *pWidth = isLaidOut ? Tk_Width(tkwin) : Tk_ReqWidth(tkwin);
    *pHeight = isLaidOut ? Tk_Height(tkwin) : Tk_ReqHeight(tkwin);
}

// pathName snapshot ?PHOTO? ?-width W -height H? ?-background COLOR?: draws
// the scene off screen into the photo PHOTO, resized to the picture, or
// into a new photo. Result: the photo's name. On failure a photo made here
// is deleted again, a photo named is as it was unless Tk failed while
// taking the pixels (then it may hold some of them), and the widget is as
// it was.
int VlxSnapshotCommand(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                       Tcl_Obj *const objv[]) {
    SnapshotRequest req;
    if (snapshotArgs(pWidget, interp, objc, objv, &req) != TCL_OK) {
        return TCL_ERROR;
    }
    Tk_MakeWindowExist(pWidget->tkwin);
    if (pWidget->glContext == nullptr) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(
            "vorlix: the widget has no OpenGL context", -1));
        return TCL_ERROR;
    }
    Tcl_Obj *pName = nullptr;
    int isNew = 0;
    Tk_PhotoHandle photo = snapshotPhoto(interp, &req, &pName, &isNew);
    int rc = photo ? snapshotRender(pWidget, interp, &req, photo) : TCL_ERROR;
    if (rc == TCL_OK) {
        Tcl_SetObjResult(interp, pName);
    } else if (isNew) {
        Tcl_Obj *pResult = VlxIncrRefCount(Tcl_GetObjResult(interp));
        Tcl_Obj *apWord[3] = {Tcl_NewStringObj("image", -1),
                              Tcl_NewStringObj("delete", -1), pName};
        for (int k = 0; k < 2; k++) VlxIncrRefCount(apWord[k]);
        Tcl_EvalObjv(interp, 3, apWord, TCL_EVAL_GLOBAL);
        for (int k = 0; k < 2; k++) VlxDecrRefCount(apWord[k]);
        Tcl_SetObjResult(interp, pResult);
        VlxDecrRefCount(pResult);
    }
    if (pName) VlxDecrRefCount(pName);
    return rc;
}

}  // extern "C"
