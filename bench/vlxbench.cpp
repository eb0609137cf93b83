// vlxbench.cpp -- the benchmark's helper commands, loaded into the wish that
// drives the widget ("load libvlxbench.so Vlxbench"). Never installed.
//
//   vlxbench::finish            glFinish on the current GL context: the
//                               widget's, which stays current after its
//                               redraw (one widget per benchmark process)
//   vlxbench::rss               resident bytes of this process
//   vlxbench::drawn R G B W H   the number of pixels of the current context's
//                               W x H back buffer (Mesa keeps the frame
//                               there after the swap) that differ from the
//                               background colour R G B (0..1) by more than
//                               one level: a scene that draws nothing would
//                               time as very fast
//   vlxbench::readpixels W H    reads the W x H pixels of the current
//                               context's back buffer into memory (RGBA),
//                               as a copy of a frame into a picture must
//   vlxbench::listfloor LIST    the least any command must do to return LIST
//                               transformed: read every element as a double,
//                               apply a 4x4 matrix with the division by w,
//                               and build a new list of new doubles
//   vlxbench::colormapref ?-peek? PALETTE VALUES
//                               the hand-written loop that ::vorlix::colormap
//                               is measured against: reads every value with
//                               Tcl_GetDoubleFromObj, finds their extremes,
//                               and builds the flat list of r g b of each
//                               value's colour among the 256 of PALETTE (768
//                               numbers), one number object per palette
//                               component shared by every value of that
//                               colour; with -peek it takes the values that
//                               are doubles already from their internal form
//   vlxbench::samenumbers A B   1 when the lists A and B hold the same
//                               numbers in the same order, else 0
//   vlxbench::textcoverage FONT STRING
//                               {WIDTH HEIGHT BYTES}: the coverage a 2dtext
//                               item of STRING in FONT keeps, rendered as the
//                               widget renders it (black on white into a
//                               pixmap of the main window's visual, the
//                               baseline at the font's ascent), one opacity
//                               byte (0, 64, 128, 191 or 255) per pixel, rows
//                               top first; for the reference programs of the
//                               text scene
//
// These measure; they change nothing of the widget.

#include <tcl.h>
#include <tk.h>
#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

int finishCmd(ClientData, Tcl_Interp *, int, Tcl_Obj *const[]) {
    glFinish();
    return TCL_OK;
}

int rssCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[]) {
    long nPage = 0, nResident = 0;
    FILE *pFile = fopen("/proc/self/statm", "r");
    if (pFile) {
        if (fscanf(pFile, "%ld %ld", &nPage, &nResident) != 2) nResident = 0;
        fclose(pFile);
    }
    Tcl_SetObjResult(interp,
                     Tcl_NewWideIntObj((Tcl_WideInt)nResident * sysconf(_SC_PAGESIZE)));
    return TCL_OK;
}

int drawnCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc != 6) {
        Tcl_WrongNumArgs(interp, 1, objv, "R G B WIDTH HEIGHT");
        return TCL_ERROR;
    }
    double aBack[3];
    int width, height;
    for (int i = 0; i < 3; i++) {
        if (Tcl_GetDoubleFromObj(interp, objv[1 + i], &aBack[i]) != TCL_OK) return TCL_ERROR;
    }
    if (Tcl_GetIntFromObj(interp, objv[4], &width) != TCL_OK
        || Tcl_GetIntFromObj(interp, objv[5], &height) != TCL_OK) {
        return TCL_ERROR;
    }
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("bad size", -1));
        return TCL_ERROR;
    }
    size_t nByte = 3 * (size_t)width * height;
    unsigned char *aPixel = (unsigned char *)Tcl_Alloc((unsigned)nByte);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, aPixel);
    long nDrawn = 0;
    for (size_t i = 0; i < nByte; i += 3) {
        for (int c = 0; c < 3; c++) {
            int d = aPixel[i + c] - (int)(aBack[c] * 255.0 + 0.5);
            if (d > 1 || d < -1) {
                nDrawn++;
                break;
            }
        }
    }
    Tcl_Free((char *)aPixel);
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(nDrawn));
    return TCL_OK;
}

int readpixelsCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    int width, height;
    if (objc != 3 || Tcl_GetIntFromObj(interp, objv[1], &width) != TCL_OK
        || Tcl_GetIntFromObj(interp, objv[2], &height) != TCL_OK
        || width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("usage: vlxbench::readpixels W H", -1));
        return TCL_ERROR;
    }
    unsigned char *aPixel = (unsigned char *)Tcl_Alloc((unsigned)(4 * width * height));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, aPixel);
    Tcl_Free((char *)aPixel);
    return TCL_OK;
}

int listfloorCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "LIST");
        return TCL_ERROR;
    }
    int nElem;
    Tcl_Obj **apElem;
    if (Tcl_ListObjGetElements(interp, objv[1], &nElem, &apElem) != TCL_OK) {
        return TCL_ERROR;
    }
    static const float m[16] = {0.9f, -0.1f, 0.0f, 0.1f, 0.1f, 0.9f, 0.0f, 0.0f,
                                0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    Tcl_Obj **apOut = (Tcl_Obj **)Tcl_Alloc(sizeof(Tcl_Obj *) * (nElem ? nElem : 1));
    for (int i = 0; i + 2 < nElem; i += 3) {
        double a[3];
        for (int j = 0; j < 3; j++) {
            if (Tcl_GetDoubleFromObj(interp, apElem[i + j], &a[j]) != TCL_OK) {
                for (int k = 0; k < i; k++) Tcl_DecrRefCount(apOut[k]);
                Tcl_Free((char *)apOut);
                return TCL_ERROR;
            }
        }
        float x = (float)a[0], y = (float)a[1], z = (float)a[2];
        float w = m[12] * x + m[13] * y + m[14] * z + m[15];
        apOut[i] = Tcl_NewDoubleObj((m[0] * x + m[1] * y + m[2] * z + m[3]) / w);
        apOut[i + 1] = Tcl_NewDoubleObj((m[4] * x + m[5] * y + m[6] * z + m[7]) / w);
        apOut[i + 2] = Tcl_NewDoubleObj((m[8] * x + m[9] * y + m[10] * z + m[11]) / w);
        for (int j = 0; j < 3; j++) Tcl_IncrRefCount(apOut[i + j]);
    }
    Tcl_Obj *pList = Tcl_NewListObj(nElem - nElem % 3, apOut);
    for (int k = 0; k < nElem - nElem % 3; k++) Tcl_DecrRefCount(apOut[k]);
    Tcl_Free((char *)apOut);
    Tcl_SetObjResult(interp, Tcl_NewListObj(1, &pList));
    return TCL_OK;
}

int colormaprefCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    int peek = objc == 4 && strcmp(Tcl_GetString(objv[1]), "-peek") == 0;
    if (objc != 3 + peek) {
        Tcl_WrongNumArgs(interp, 1, objv, "?-peek? PALETTE VALUES");
        return TCL_ERROR;
    }
    objv += peek;
    int nPal, nValue;
    Tcl_Obj **apPal, **apValue;
    if (Tcl_ListObjGetElements(interp, objv[1], &nPal, &apPal) != TCL_OK
        || Tcl_ListObjGetElements(interp, objv[2], &nValue, &apValue) != TCL_OK) {
        return TCL_ERROR;
    }
    if (nPal != 3 * 256) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("the palette needs 768 numbers", -1));
        return TCL_ERROR;
    }
    double aPal[3 * 256];
    for (int i = 0; i < nPal; i++) {
        if (Tcl_GetDoubleFromObj(interp, apPal[i], &aPal[i]) != TCL_OK) return TCL_ERROR;
    }
    if (nValue == 0) return TCL_OK;
    double *aValue = (double *)Tcl_Alloc(sizeof(double) * nValue);
    const Tcl_ObjType *pDoubleType = peek ? Tcl_GetObjType("double") : nullptr;
    double lo = 0.0, hi = 0.0;
    for (int i = 0; i < nValue; i++) {
        if (peek && apValue[i]->typePtr == pDoubleType) {
            aValue[i] = apValue[i]->internalRep.doubleValue;
        } else if (Tcl_GetDoubleFromObj(interp, apValue[i], &aValue[i]) != TCL_OK) {
            Tcl_Free((char *)aValue);
            return TCL_ERROR;
        }
        if (i == 0 || aValue[i] < lo) lo = aValue[i];
        if (i == 0 || aValue[i] > hi) hi = aValue[i];
    }
    Tcl_Obj **apOut = (Tcl_Obj **)Tcl_Alloc(sizeof(Tcl_Obj *) * 3 * nValue);
    Tcl_Obj *apShared[256][3] = {};
    double span = hi - lo;
    for (int i = 0; i < nValue; i++) {
        double t = span > 0.0 ? (aValue[i] - lo) / span : 0.5;
        int k = t < 1.0 ? (int)(t * 256) : 255;
        if (apShared[k][0] == nullptr) {
            for (int c = 0; c < 3; c++) apShared[k][c] = Tcl_NewDoubleObj(aPal[3 * k + c]);
        }
        apOut[3 * i] = apShared[k][0];
        apOut[3 * i + 1] = apShared[k][1];
        apOut[3 * i + 2] = apShared[k][2];
    }
    Tcl_SetObjResult(interp, Tcl_NewListObj(3 * nValue, apOut));
    Tcl_Free((char *)apOut);
    Tcl_Free((char *)aValue);
    return TCL_OK;
}

int samenumbersCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "LIST LIST");
        return TCL_ERROR;
    }
    int n1, n2;
    Tcl_Obj **ap1, **ap2;
    if (Tcl_ListObjGetElements(interp, objv[1], &n1, &ap1) != TCL_OK
        || Tcl_ListObjGetElements(interp, objv[2], &n2, &ap2) != TCL_OK) {
        return TCL_ERROR;
    }
    int same = n1 == n2;
    for (int i = 0; same && i < n1; i++) {
        double a, b;
        if (Tcl_GetDoubleFromObj(interp, ap1[i], &a) != TCL_OK
            || Tcl_GetDoubleFromObj(interp, ap2[i], &b) != TCL_OK) {
            return TCL_ERROR;
        }
        same = a == b;
    }
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(same));
    return TCL_OK;
}

// The lowest set bit of mask, as a shift; 0 for no bits.
int maskShift(unsigned long mask) {
    int n = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        n++;
    }
    return n;
}

int textcoverageCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "FONT STRING");
        return TCL_ERROR;
    }
    Tk_Window tkwin = Tk_MainWindow(interp);
    if (tkwin == nullptr) return TCL_ERROR;
    Tk_MakeWindowExist(tkwin);
    Tk_Font font = Tk_AllocFontFromObj(interp, tkwin, objv[1]);
    if (font == nullptr) return TCL_ERROR;
    int nByte;
    const char *zText = Tcl_GetStringFromObj(objv[2], &nByte);
    Tk_FontMetrics fm;
    Tk_GetFontMetrics(font, &fm);
    int w = Tk_TextWidth(font, zText, nByte), h = fm.ascent + fm.descent;
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) {
        Tk_FreeFont(font);
        Tcl_SetObjResult(interp, Tcl_NewStringObj("no text or too large", -1));
        return TCL_ERROR;
    }
    Display *display = Tk_Display(tkwin);
    Pixmap pix = Tk_GetPixmap(display, Tk_WindowId(tkwin), w, h, Tk_Depth(tkwin));
    GC gc = XCreateGC(display, pix, 0, nullptr);
    XSetForeground(display, gc, WhitePixelOfScreen(Tk_Screen(tkwin)));
    XFillRectangle(display, pix, gc, 0, 0, (unsigned)w, (unsigned)h);
    XSetForeground(display, gc, BlackPixelOfScreen(Tk_Screen(tkwin)));
    XSetFont(display, gc, Tk_FontId(font));
    Tk_DrawChars(display, pix, gc, font, zText, nByte, 0, fm.ascent);
    XImage *pImage = XGetImage(display, pix, 0, 0, (unsigned)w, (unsigned)h, AllPlanes,
                               ZPixmap);
    XFreeGC(display, gc);
    Tk_FreePixmap(display, pix);
    Tk_FreeFont(font);
    if (pImage == nullptr) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("no image", -1));
        return TCL_ERROR;
    }
    const Visual *pVisual = Tk_Visual(tkwin);
    unsigned long aMask[3] = {pVisual->red_mask, pVisual->green_mask, pVisual->blue_mask};
    static const unsigned char aAlpha[5] = {0, 64, 128, 191, 255};
    Tcl_Obj *pBytes = Tcl_NewByteArrayObj(nullptr, w * h);
    unsigned char *pOut = Tcl_GetByteArrayFromObj(pBytes, nullptr);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            unsigned long pixel = XGetPixel(pImage, x, y);
            int sum = 0;
            for (int c = 0; c < 3; c++) {
                int shift = maskShift(aMask[c]);
                unsigned long n = aMask[c] >> shift, v = (pixel & aMask[c]) >> shift;
                sum += (int)(n ? (v * 255 + n / 2) / n : 0);
            }
            *pOut++ = aAlpha[(196608 - 256 * sum) / 49152];
        }
    }
    XDestroyImage(pImage);
    Tcl_Obj *apResult[3] = {Tcl_NewIntObj(w), Tcl_NewIntObj(h), pBytes};
    Tcl_SetObjResult(interp, Tcl_NewListObj(3, apResult));
    return TCL_OK;
}

}  // namespace

extern "C" int Vlxbench_Init(Tcl_Interp *interp) {
    if (Tcl_InitStubs(interp, "8.5", 0) == nullptr) return TCL_ERROR;
    if (Tk_InitStubs(interp, "8.5", 0) == nullptr) return TCL_ERROR;
    Tcl_CreateObjCommand(interp, "vlxbench::finish", finishCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "vlxbench::rss", rssCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "vlxbench::listfloor", listfloorCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "vlxbench::drawn", drawnCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "vlxbench::readpixels", readpixelsCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "vlxbench::colormapref", colormaprefCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "vlxbench::samenumbers", samenumbersCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "vlxbench::textcoverage", textcoverageCmd, nullptr, nullptr);
    return Tcl_PkgProvide(interp, "Vlxbench", "1.0");
}
