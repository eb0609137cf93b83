// vlxx11draw.cpp -- the window system's 2-D drawing on X11: the kept picture
// of the saveunder modes, what is drawn into it, and the raster of a text for
// OpenGL.
//
// In the saveunder modes a widget keeps its finished picture in a pixmap of
// the window's size and depth (VlxSurface.pixmap, its size in the widget's
// pixmapwidth and pixmapheight): the GL picture is read back into it, the
// overlays are drawn over that with the window system's calls, and the
// window is shown the pixmap by one copy, again at every exposure. The
// overlays draw through a pen, which holds the colour and the graphics
// context of one item's figures; a pen is taken for one item and released
// before the drawing pass ends, so the resource counters are back where
// they were after every redraw. A colour of the window system is made from
// a VlxColor's red, green and blue clamped to 0..1; alpha has no place in
// the pixmap, whose overlays are opaque.
//
// OpenGL has no text of its own, so the text overlay asks for a raster of
// its string: Tk draws it black on white into a temporary pixmap, and the
// image read back from it is handed over as plain RGB bytes.
//
// Every Tk graphics context, pixmap and colour goes through the counted
// wrappers of vlxres.cpp.
//
// Owns: the kept picture and the pens. Calls: the resource layer; the
// drawing module and the overlay kinds call it.

#include "vlxx11.h"

#include <string.h>

#include <X11/Xutil.h>

// The pen of the 2-D calls: what one item's figures are drawn with.
struct VlxSurfacePen {
    Display *display;
    Pixmap pixmap;                  // the kept picture drawn into
    XColor *pColor;
    GC gc;                          // foreground pColor, font font
    Tk_Font font;                   // null: the pen draws no text
};

namespace {

// The largest side of a pixmap that the window system makes.
enum { PIXMAP_MAX_SIDE = 32767 };

// Tk error handler that notes, through the int at clientData, that a request
// failed.
int pixmapFailed(ClientData clientData, XErrorEvent *) {
    *(int *)clientData = 1;
    return 0;
}

// Clamps a colour component to 0..1 (a value that is no number counts as 0).
double clampUnit(float c) {
    if (!(c > 0.0f)) return 0.0;
    if (c > 1.0f) return 1.0;
    return c;
}

// The X colour of a colour value for tkwin's colormap: red, green and blue
// clamped to 0..1 and scaled to 16 bits, alpha ignored. The caller releases
// it with VlxFreeColor.
XColor *windowColor(Tk_Window tkwin, const VlxColor *pValue) {
    XColor want;
    memset(&want, 0, sizeof(want));
    want.red = (unsigned short)(clampUnit(pValue->red) * 65535.0);
    want.green = (unsigned short)(clampUnit(pValue->green) * 65535.0);
    want.blue = (unsigned short)(clampUnit(pValue->blue) * 65535.0);
    want.flags = DoRed | DoGreen | DoBlue;
    XColor *pColor = VlxGetColorByValue(tkwin, &want);
    VLX_ASSERT(pColor);
    return pColor;
}

// The position of the lowest set bit of mask (0 for an empty mask).
int maskShift(unsigned long mask) {
    int s = 0;
    while (mask && !((mask >> s) & 1)) s++;
    return s;
}

// Converts pImage, w x h pixels of pVisual, into aRgb: three bytes per
// pixel, red first, rows top first. Each channel is taken out by the
// visual's masks and scaled to 0..255, so any TrueColor layout works.
void imageToRgb(XImage *pImage, const Visual *pVisual, int w, int h,
                unsigned char *aRgb) {
    unsigned long aMask[3] = {pVisual->red_mask, pVisual->green_mask,
                              pVisual->blue_mask};
    int aShift[3];
    unsigned long aMax[3];
    for (int c = 0; c < 3; c++) {
        aShift[c] = maskShift(aMask[c]);
        aMax[c] = aMask[c] >> aShift[c];
    }
    unsigned char *pDst = aRgb;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            unsigned long pixel = XGetPixel(pImage, x, y);
            for (int c = 0; c < 3; c++, pDst++) {
                unsigned long v = (pixel & aMask[c]) >> aShift[c];
                unsigned long n = aMax[c];
                *pDst = (unsigned char)(n ? (v * 255 + n / 2) / n : 0);
            }
        }
    }
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// The kept picture.

// Makes sure the kept picture exists at the window's current size; a
// picture of another size is released first. Returns 1 when it is there;
// returns 0 when the widget has no context, when the window has no area
// (nothing to keep), or when no pixmap of its size can be had: a side
// beyond what the window system takes, a picture too large to read back in
// one block, or a server that refuses it (an X error that would otherwise
// end the process). After a 0 the widget keeps no picture.
int VlxSurfacePixmapEnsure(VlxWidget *pWidget) {
    VlxSurface *pSurface = pWidget->glContext;
    if (pSurface == nullptr) return 0;
    Tk_Window tkwin = pWidget->tkwin;
    Display *display = Tk_Display(tkwin);
    int w = Tk_Width(tkwin), h = Tk_Height(tkwin);
    if (w <= 0 || h <= 0) return 0;
    if (pSurface->pixmap != None
        && (pWidget->pixmapwidth != w || pWidget->pixmapheight != h)) {
        VlxSurfacePixmapFree(pWidget);
    }
    if (pSurface->pixmap == None) {
        if (w > PIXMAP_MAX_SIDE || h > PIXMAP_MAX_SIDE
            || (long long)w * h > 0x7fffffff / 4) {
            return 0;
        }
        int failed = 0;
        Tk_ErrorHandler handler = Tk_CreateErrorHandler(
            display, -1, -1, -1, pixmapFailed, &failed);
        Pixmap pixmap = VlxGetPixmap(display, Tk_WindowId(tkwin), w, h,
                                     Tk_Depth(tkwin));
        XSync(display, False);
        if (failed) VlxFreePixmap(display, pixmap);
        XSync(display, False);
        Tk_DeleteErrorHandler(handler);
        if (failed) return 0;
        pSurface->pixmap = pixmap;
        pWidget->pixmapwidth = w;
        pWidget->pixmapheight = h;
    }
    VLX_ASSERT(w == pWidget->pixmapwidth && h == pWidget->pixmapheight);
    return 1;
}

// Releases the kept picture, if there is one; its size becomes 0 x 0.
void VlxSurfacePixmapFree(VlxWidget *pWidget) {
    VlxSurface *pSurface = pWidget->glContext;
    if (pSurface == nullptr) return;
    if (pSurface->pixmap != None) {
        VlxFreePixmap(pSurface->display, pSurface->pixmap);
        pSurface->pixmap = None;
    }
    pWidget->pixmapwidth = pWidget->pixmapheight = 0;
}

// Copies the kept picture onto the window. The picture must exist.
void VlxSurfacePixmapShow(VlxWidget *pWidget) {
    VlxSurface *pSurface = pWidget->glContext;
    if (pSurface == nullptr) return;
    VLX_ASSERT(pSurface->pixmap != None);
    Tk_Window tkwin = pWidget->tkwin;
    GC gc = VlxGetGC(tkwin, 0, nullptr);
    XCopyArea(Tk_Display(tkwin), pSurface->pixmap, Tk_WindowId(tkwin), gc, 0, 0,
              pWidget->pixmapwidth, pWidget->pixmapheight, 0, 0);
    VlxFreeGC(Tk_Display(tkwin), gc);
}

// Copies the GL picture just drawn (the buffer that would be presented) into
// the kept picture, which has the window's size and depth. Does nothing
// when there is no kept picture.
void VlxSurfaceReadIntoPixmap(VlxWidget *pWidget) {
    VlxSurface *pSurface = pWidget->glContext;
    if (pSurface == nullptr || pSurface->pixmap == None) return;
    int w = pWidget->pixmapwidth, h = pWidget->pixmapheight;
    Tk_Window tkwin = pWidget->tkwin;

    VlxScoped<unsigned char> aRgba((unsigned char *)VlxAlloc(4 * w * h));
    glReadBuffer(pSurface->doubleBuffer ? GL_BACK : GL_FRONT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, aRgba.get());

    XImage *pImage = XCreateImage(pSurface->display, Tk_Visual(tkwin), Tk_Depth(tkwin),
                                  ZPixmap, 0, nullptr, w, h, 32, 0);
    if (pImage == nullptr) return;
    VlxScoped<char> aData((char *)VlxAlloc(pImage->bytes_per_line * h));
    pImage->data = aData.get();

    // GL rows run bottom to top; the image's top to bottom. Each channel is
    // placed by the visual's masks, so any TrueColor layout works.
    unsigned long aMask[3] = {pImage->red_mask, pImage->green_mask, pImage->blue_mask};
    int aShift[3];
    for (int c = 0; c < 3; c++) aShift[c] = maskShift(aMask[c]);
    int isFast = pImage->bits_per_pixel == 32 && aMask[0] == 0xff0000
                 && aMask[1] == 0xff00 && aMask[2] == 0xff
                 && pImage->byte_order == LSBFirst;
    for (int y = 0; y < h; y++) {
        const unsigned char *pSrc = aRgba.get() + 4 * w * (h - 1 - y);
        if (isFast) {
            unsigned int *pDst = (unsigned int *)(pImage->data + y * pImage->bytes_per_line);
            for (int x = 0; x < w; x++, pSrc += 4) {
                pDst[x] = ((unsigned int)pSrc[0] << 16) | ((unsigned int)pSrc[1] << 8)
                          | pSrc[2];
            }
        } else {
            for (int x = 0; x < w; x++, pSrc += 4) {
                unsigned long pixel = 0;
                for (int c = 0; c < 3; c++) {
                    unsigned long nMax = aMask[c] >> aShift[c];
                    pixel |= ((pSrc[c] * nMax + 127) / 255) << aShift[c];
                }
                XPutPixel(pImage, x, y, pixel);
            }
        }
    }

    GC gc = VlxGetGC(tkwin, 0, nullptr);
    XPutImage(pSurface->display, pSurface->pixmap, gc, pImage, 0, 0, 0, 0, w, h);
    VlxFreeGC(pSurface->display, gc);
    pImage->data = nullptr;         // ours; XDestroyImage must not free it
    XDestroyImage(pImage);
}

// ---------------------------------------------------------------------------
// Drawing into the kept picture.

// Returns a pen that draws opaque in pColor's red, green and blue (and
// writes in font, unless it is null) into the kept picture, to be released
// with VlxSurfacePenFree. Returns null when there is no kept picture; the
// drawing calls then do nothing.
VlxSurfacePen *VlxSurfacePenCreate(VlxWidget *pWidget, const VlxColor *pColor,
                                   Tk_Font font) {
    VlxSurface *pSurface = pWidget->glContext;
    if (pSurface == nullptr || pSurface->pixmap == None) return nullptr;
    VlxSurfacePen *pPen = (VlxSurfacePen *)VlxAlloc((int)sizeof(VlxSurfacePen));
    pPen->display = pSurface->display;
    pPen->pixmap = pSurface->pixmap;
    pPen->font = font;
    pPen->pColor = windowColor(pWidget->tkwin, pColor);
    XGCValues values;
    values.foreground = pPen->pColor->pixel;
    unsigned long mask = GCForeground;
    if (font != nullptr) {
        values.font = Tk_FontId(font);
        mask |= GCFont;
    }
    pPen->gc = VlxGetGC(pWidget->tkwin, mask, &values);
    return pPen;
}

// Releases a pen of VlxSurfacePenCreate; a null pen does nothing.
void VlxSurfacePenFree(VlxSurfacePen *pPen) {
    if (pPen == nullptr) return;
    VlxFreeColor(pPen->pColor);
    VlxFreeGC(pPen->display, pPen->gc);
    VlxFree(pPen);
}

// Fills the polygon of nPoint points aXY (x y pairs, window pixels within
// the window system's 16-bit range) with the pen; the outline may cross
// itself, and the even-odd rule decides what is inside.
void VlxSurfaceFillPolygon(VlxSurfacePen *pPen, const int *aXY, int nPoint) {
    if (pPen == nullptr) return;
    VlxScoped<XPoint> aPoint((XPoint *)VlxAlloc((int)sizeof(XPoint) * nPoint));
    for (int i = 0; i < nPoint; i++) {
        aPoint[i].x = (short)aXY[2 * i];
        aPoint[i].y = (short)aXY[2 * i + 1];
    }
    XFillPolygon(pPen->display, pPen->pixmap, pPen->gc, aPoint.get(), nPoint,
                 Nonconvex, CoordModeOrigin);
}

// Draws a one-pixel line from (x1, y1) to (x2, y2), both ends included, with
// the pen; window pixels within the window system's 16-bit range.
void VlxSurfaceDrawLine(VlxSurfacePen *pPen, int x1, int y1, int x2, int y2) {
    if (pPen == nullptr) return;
    XDrawLine(pPen->display, pPen->pixmap, pPen->gc, x1, y1, x2, y2);
}

// Draws nByte bytes of the UTF-8 string zText in the pen's colour and font
// (the pen must have one), the baseline starting at (x, y) in window pixels
// within the window system's 16-bit range.
void VlxSurfaceDrawText(VlxSurfacePen *pPen, const char *zText, int nByte,
                        int x, int y) {
    if (pPen == nullptr) return;
    VLX_ASSERT(pPen->font != nullptr);
    Tk_DrawChars(pPen->display, pPen->pixmap, pPen->gc, pPen->font, zText,
                 nByte, x, y);
}

// ---------------------------------------------------------------------------
// The text raster.

// Draws nByte bytes of zText in font, black on white, into a picture of w x
// h pixels (both positive) with the baseline starting at (0, baseline), and
// fills aRgb (3 * w * h bytes) with it: red, green and blue of each pixel,
// rows top first. Returns 1; returns 0 with aRgb undefined when the widget
// has no context or the window system gives no image back.
int VlxSurfaceRasterText(VlxWidget *pWidget, Tk_Font font, const char *zText,
                         int nByte, int w, int h, int baseline,
                         unsigned char *aRgb) {
    VLX_ASSERT(w > 0 && h > 0);
    if (pWidget->glContext == nullptr) return 0;
    Tk_Window tkwin = pWidget->tkwin;
    Display *display = Tk_Display(tkwin);
    Pixmap pix = VlxGetPixmap(display, Tk_WindowId(tkwin), w, h,
                              Tk_Depth(tkwin));
    VLX_ASSERT(pix);
    XGCValues values;
    values.foreground = WhitePixelOfScreen(Tk_Screen(tkwin));
    GC gcWhite = VlxGetGC(tkwin, GCForeground, &values);
    values.foreground = BlackPixelOfScreen(Tk_Screen(tkwin));
    values.font = Tk_FontId(font);
    GC gcBlack = VlxGetGC(tkwin, GCForeground | GCFont, &values);

    XFillRectangle(display, pix, gcWhite, 0, 0, (unsigned)w, (unsigned)h);
    Tk_DrawChars(display, pix, gcBlack, font, zText, nByte, 0, baseline);
    XImage *pImage = XGetImage(display, pix, 0, 0, (unsigned)w,
                               (unsigned)h, AllPlanes, ZPixmap);
    if (pImage != nullptr) {
        imageToRgb(pImage, Tk_Visual(tkwin), w, h, aRgb);
        XDestroyImage(pImage);
    }

    VlxFreeGC(display, gcBlack);
    VlxFreeGC(display, gcWhite);
    VlxFreePixmap(display, pix);
    return pImage != nullptr;
}

}  // extern "C"
