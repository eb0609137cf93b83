// vlxglx.cpp -- the GL surface on X11: binds one GLX context to each
// widget's native window.
//
// GLX needs the visual before the window exists, so the window-creation class
// procedure chooses an RGBA visual with a depth buffer of at least 24 bits,
// makes the native window itself with that visual, its own colormap and the
// event mask Tk asked for, tells Tk the visual, and creates and binds the
// context. A double-buffered visual is preferred so that redraws never show
// half-drawn frames; a single-buffered one is taken when that is all there
// is. When no visual or context can be had the widget still gets a plain
// window (Tk cannot live without one) and simply never draws.
//
// Everything that speaks GLX or Xlib directly lives in this file.

#include "vlxInt.h"

#include <GL/glx.h>
#include <string.h>

struct VlxSurface {
    Display *display;
    Window window;
    GLXContext context;
    Colormap colormap;              // made for the visual; freed with us
    int doubleBuffer;
    int attached;                   // mapped: drawing goes to the window
    int width, height;              // size the context last drew at
};

namespace {

// Returns a visual for the widget's screen, double-buffered when possible,
// or null. The caller frees it with XFree.
XVisualInfo *chooseVisual(Display *display, int screen, int *pDouble) {
    int aDouble[] = {GLX_RGBA, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1,
                     GLX_BLUE_SIZE, 1, GLX_DEPTH_SIZE, 24, GLX_DOUBLEBUFFER,
                     None};
    int aSingle[] = {GLX_RGBA, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1,
                     GLX_BLUE_SIZE, 1, GLX_DEPTH_SIZE, 24, None};
    XVisualInfo *pInfo = glXChooseVisual(display, screen, aDouble);
    *pDouble = pInfo != nullptr;
    if (pInfo == nullptr) pInfo = glXChooseVisual(display, screen, aSingle);
    return pInfo;
}

// Makes a native child window of Tk's geometry with the given visual (or the
// parent's when null) and the attributes Tk keeps for the window.
Window makeWindow(Tk_Window tkwin, Window parent, XVisualInfo *pInfo,
                  Colormap colormap) {
    XSetWindowAttributes atts = *Tk_Attributes(tkwin);
    unsigned long mask = CWEventMask | CWCursor | CWBackPixmap | CWBorderPixel;
    atts.background_pixmap = None;
    atts.border_pixel = 0;
    Visual *pVisual = CopyFromParent;
    int depth = CopyFromParent;
    if (pInfo != nullptr) {
        atts.colormap = colormap;
        mask |= CWColormap;
        pVisual = pInfo->visual;
        depth = pInfo->depth;
    }
    int w = Tk_Width(tkwin) > 0 ? Tk_Width(tkwin) : 1;
    int h = Tk_Height(tkwin) > 0 ? Tk_Height(tkwin) : 1;
    return XCreateWindow(Tk_Display(tkwin), parent, Tk_X(tkwin), Tk_Y(tkwin),
                         w, h, Tk_Changes(tkwin)->border_width, depth,
                         InputOutput, pVisual, mask, &atts);
}

// Asks for buffer swaps that wait for the display's retrace, where the GLX
// implementation offers a way to.
void setSwapInterval(VlxSurface *pSurface) {
    typedef int (*SwapIntervalProc)(unsigned int);
    const char *zExt = glXQueryExtensionsString(
        pSurface->display, DefaultScreen(pSurface->display));
    if (zExt == nullptr || strstr(zExt, "GLX_MESA_swap_control") == nullptr) return;
    SwapIntervalProc xSwap = (SwapIntervalProc)glXGetProcAddressARB(
        (const GLubyte *)"glXSwapIntervalMESA");
    if (xSwap != nullptr) xSwap(1);
}

void setMessage(VlxWidget *pWidget, const char *zMessage) {
    Tcl_SetObjResult(pWidget->interp, Tcl_NewStringObj(zMessage, -1));
}

}  // namespace

extern "C" {

// Makes the native window of pWidget under parent and binds a new GL context
// to it. Returns the window in every case; when the GL part fails the
// message stays in the widget's interpreter and glContext stays null.
Window VlxSurfaceCreateWindow(VlxWidget *pWidget, Window parent) {
    Tk_Window tkwin = pWidget->tkwin;
    Display *display = Tk_Display(tkwin);
    VLX_ASSERT(pWidget->glContext == nullptr);

    int isDouble = 0;
    XVisualInfo *pInfo = chooseVisual(display, Tk_ScreenNumber(tkwin), &isDouble);
    if (pInfo == nullptr) {
        setMessage(pWidget, "vorlix: couldn't choose pixel format");
        return makeWindow(tkwin, parent, nullptr, None);
    }

    Colormap colormap = XCreateColormap(display, RootWindow(display, pInfo->screen),
                                        pInfo->visual, AllocNone);
    Tk_SetWindowVisual(tkwin, pInfo->visual, pInfo->depth, colormap);
    Window window = makeWindow(tkwin, parent, pInfo, colormap);

    GLXContext context = glXCreateContext(display, pInfo, nullptr, True);
    XFree(pInfo);
    // Without a context the widget never draws; its colormap is of no more
    // use and goes now (X lets a window outlive its colormap).
    if (context == nullptr) {
        XFreeColormap(display, colormap);
        setMessage(pWidget, "couldn't create context");
        return window;
    }
    if (!glXMakeCurrent(display, window, context)) {
        glXDestroyContext(display, context);
        XFreeColormap(display, colormap);
        setMessage(pWidget, "couldn't set drawable");
        return window;
    }

    VlxSurface *pSurface = (VlxSurface *)VlxAlloc(sizeof(VlxSurface));
    memset(pSurface, 0, sizeof(VlxSurface));
    pSurface->display = display;
    pSurface->window = window;
    pSurface->context = context;
    pSurface->colormap = colormap;
    pSurface->doubleBuffer = isDouble;
    pSurface->attached = 1;
    pWidget->glContext = pSurface;
    setSwapInterval(pSurface);

    // The first picture a new context presents can be lost on the way to the
    // window (Mesa's software path sets up its image transport on first use).
    // Present one empty frame now, while the window is not yet shown, so that
    // the widget's first real frame arrives.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    VlxSurfacePresent(pWidget);
    glFinish();
    return window;
}

// Directs the context's drawing to the window again (the window was mapped).
// Returns 1 on success.
int VlxSurfaceAttach(VlxWidget *pWidget) {
    VlxSurface *pSurface = pWidget->glContext;
    if (pSurface == nullptr) return 0;
    pSurface->attached = 1;
    return glXMakeCurrent(pSurface->display, pSurface->window, pSurface->context) ? 1 : 0;
}

// The window was unmapped: the context draws nowhere until it is mapped.
void VlxSurfaceDetach(VlxWidget *pWidget) {
    VlxSurface *pSurface = pWidget->glContext;
    if (pSurface == nullptr) return;
    pSurface->attached = 0;
    if (glXGetCurrentContext() == pSurface->context) {
        glXMakeCurrent(pSurface->display, None, nullptr);
    }
}

// Makes the widget's context current on its window, so that following GL
// calls go to this widget. Returns 0 when the widget has no context.
int VlxSurfaceMakeCurrent(VlxWidget *pWidget) {
    VlxSurface *pSurface = pWidget->glContext;
    if (pSurface == nullptr) return 0;
    if (glXGetCurrentContext() == pSurface->context
        && glXGetCurrentDrawable() == pSurface->window) {
        return 1;
    }
    return glXMakeCurrent(pSurface->display, pSurface->window, pSurface->context) ? 1 : 0;
}

// Makes the native window exactly width by height pixels. When the size
// differs from the last drawn one the context is bound afresh: Mesa's software
// path otherwise keeps drawing the next frame at the old size, and that frame
// never reaches the window.
void VlxSurfaceResize(VlxWidget *pWidget, int width, int height) {
    VlxSurface *pSurface = pWidget->glContext;
    if (pSurface == nullptr || width <= 0 || height <= 0) return;
    XResizeWindow(pSurface->display, pSurface->window, width, height);
    if (width != pSurface->width || height != pSurface->height) {
        pSurface->width = width;
        pSurface->height = height;
        glXMakeCurrent(pSurface->display, None, nullptr);
        glXMakeCurrent(pSurface->display, pSurface->window, pSurface->context);
    }
}

// The size of the drawable the context draws into.
void VlxSurfaceBounds(VlxWidget *pWidget, int *pWidth, int *pHeight) {
    *pWidth = Tk_Width(pWidget->tkwin);
    *pHeight = Tk_Height(pWidget->tkwin);
}

// Shows the finished picture.
void VlxSurfacePresent(VlxWidget *pWidget) {
    VlxSurface *pSurface = pWidget->glContext;
    if (pSurface == nullptr) return;
    if (pSurface->doubleBuffer) {
        glXSwapBuffers(pSurface->display, pSurface->window);
    } else {
        glFlush();
    }
}

// Copies the GL picture just drawn (the buffer that would be presented) into
// the widget's pixmap, which has the window's size and depth.
void VlxSurfaceReadIntoPixmap(VlxWidget *pWidget) {
    VlxSurface *pSurface = pWidget->glContext;
    if (pSurface == nullptr || pWidget->pixmap == None) return;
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
    for (int c = 0; c < 3; c++) {
        int s = 0;
        while (aMask[c] && !((aMask[c] >> s) & 1)) s++;
        aShift[c] = s;
    }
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
    XPutImage(pSurface->display, pWidget->pixmap, gc, pImage, 0, 0, 0, 0, w, h);
    VlxFreeGC(pSurface->display, gc);
    pImage->data = nullptr;         // ours; XDestroyImage must not free it
    XDestroyImage(pImage);
}

// Releases the context and what was made for it.
void VlxSurfaceDestroy(VlxWidget *pWidget) {
    VlxSurface *pSurface = pWidget->glContext;
    if (pSurface == nullptr) return;
    if (glXGetCurrentContext() == pSurface->context) {
        glXMakeCurrent(pSurface->display, None, nullptr);
    }
    glXDestroyContext(pSurface->display, pSurface->context);
    XFreeColormap(pSurface->display, pSurface->colormap);
    VlxFree(pSurface);
    pWidget->glContext = nullptr;
}

}  // extern "C"
