// vlxglx.cpp -- the GL surface on X11: binds one GLX context to each
// widget's native window.
//
// GLX needs the visual before the window exists, so the window-creation class
// procedure chooses an RGBA visual with a depth buffer of at least 24 bits
// (multisampled with the most samples up to the widget's -multisample,
// when it asks for some and the screen has such a visual; the samples got
// and the depth buffer's bits are written back into the widget record),
// makes the native window itself with that visual, its own colormap and the
// event mask Tk asked for, tells Tk the visual, and creates and binds the
// context. A double-buffered visual is preferred so that redraws never show
// half-drawn frames; a single-buffered one is taken when that is all there
// is. When no visual or context can be had the window is still returned (Tk
// cannot live without one), the message is left in the interpreter and the
// caller destroys the widget.
//
// Keeping the buffers at the window's size. A GLX implementation need not
// follow a window's size by itself: Mesa's software path sizes the
// buffers when its record of the window is made, and again only at the first
// use after a buffer swap, so a context bound or read without a swap (a hit
// test, a read-back, a bind while the window is unmapped) keeps the size of
// that moment through a later resize, and its next frame is drawn at the old
// size and shows as a corner of the window. Binding the context to another
// drawable lets go of that record; binding it back makes a new one at the
// window's present size. So every bind goes through bindWindow, which takes
// that detour through a small hidden window of the same visual (spare)
// whenever the window's size differs from the size the buffers were made at.
//
// The surface's record is in vlxx11.h; the kept picture of the saveunder
// modes and the window system's 2-D drawing are in vlxx11draw.cpp. These two
// files are the only ones of the package that speak GLX or Xlib.
//
// Owns: the VlxSurface record and the GL context. Calls: the kept picture's
// release (vlxx11draw.cpp) and the resource layer; the widget's life, the
// drawing module and the polygon kind (a texture's context) call it.

#include "vlxx11.h"

#include <string.h>

namespace {

// Returns a visual for the widget's screen, double-buffered when possible,
// or null. The caller frees it with XFree.
XVisualInfo *chooseSimpleVisual(Display *display, int screen, int *pDouble) {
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

// The sample counts of the screen's multisampled GL visuals that are at
// most nMax, in aCount (room for nRoom) from the largest down, without
// repeats; returns how many.
int sampleCounts(Display *display, int screen, int nMax, int *aCount,
                 int nRoom) {
    XVisualInfo sTemplate;
    memset(&sTemplate, 0, sizeof(sTemplate));
    sTemplate.screen = screen;
    int nInfo = 0;
    XVisualInfo *aInfo = XGetVisualInfo(display, VisualScreenMask, &sTemplate,
                                        &nInfo);
    int n = 0;
    for (int i = 0; i < nInfo; i++) {
        int isGL = 0, nBuffer = 0, nSample = 0;
        if (glXGetConfig(display, &aInfo[i], GLX_USE_GL, &isGL) != 0 || !isGL
            || glXGetConfig(display, &aInfo[i], GLX_SAMPLE_BUFFERS, &nBuffer)
                   != 0
            || glXGetConfig(display, &aInfo[i], GLX_SAMPLES, &nSample) != 0
            || nBuffer < 1 || nSample < 2 || nSample > nMax) {
            continue;
        }
        int j = 0;
        while (j < n && aCount[j] > nSample) j++;
        if ((j < n && aCount[j] == nSample) || j >= nRoom) continue;
        if (n == nRoom) n--;
        memmove(&aCount[j + 1], &aCount[j], (n - j) * sizeof(int));
        aCount[j] = nSample;
        n++;
    }
    if (aInfo != nullptr) XFree(aInfo);
    return n;
}

// Returns a visual for the widget's screen with the most samples per pixel
// up to nWant, double-buffered when such a one exists; without a
// multisampled visual of at most nWant samples (or for nWant below 2) the
// visual of chooseSimpleVisual. Sets *pDouble and *pnSample (0 when not
// multisampled) to what the visual has. Null when there is no visual; the
// caller frees it with XFree.
XVisualInfo *chooseVisual(Display *display, int screen, int nWant,
                          int *pDouble, int *pnSample) {
    enum { MAX_COUNTS = 16 };
    int aCount[MAX_COUNTS];
    int nCount = nWant >= 2 ? sampleCounts(display, screen, nWant, aCount,
                                           MAX_COUNTS)
                            : 0;
    for (int i = 0; i < nCount; i++) {
        for (int isDouble = 1; isDouble >= 0; isDouble--) {
            int aAttr[] = {GLX_RGBA, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1,
                           GLX_BLUE_SIZE, 1, GLX_DEPTH_SIZE, 24,
                           GLX_SAMPLE_BUFFERS, 1, GLX_SAMPLES, aCount[i],
                           isDouble ? GLX_DOUBLEBUFFER : (int)None, None};
            XVisualInfo *pInfo = glXChooseVisual(display, screen, aAttr);
            int nSample = 0;
            if (pInfo != nullptr
                && glXGetConfig(display, pInfo, GLX_SAMPLES, &nSample) == 0
                && nSample >= 2 && nSample <= nWant) {
                *pDouble = isDouble;
                *pnSample = nSample;
                return pInfo;
            }
            if (pInfo != nullptr) XFree(pInfo);
        }
    }
    *pnSample = 0;
    return chooseSimpleVisual(display, screen, pDouble);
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

// Binds the widget's context to its window, with buffers of the window's
// present size (see the file header). Returns 1 on success; on failure the
// context may be bound to nothing.
int bindWindow(VlxWidget *pWidget) {
    VlxSurface *pSurface = pWidget->glContext;
    int w = Tk_Width(pWidget->tkwin), h = Tk_Height(pWidget->tkwin);
    int isSized = w == pSurface->width && h == pSurface->height;
    if (isSized && glXGetCurrentContext() == pSurface->context
        && glXGetCurrentDrawable() == pSurface->window) {
        return 1;                   // the common case: nothing to do
    }
    if (!isSized && pSurface->width != 0) {
        glXMakeCurrent(pSurface->display, pSurface->spare, pSurface->context);
    }
    if (!glXMakeCurrent(pSurface->display, pSurface->window, pSurface->context)) {
        return 0;
    }
    pSurface->width = w;
    pSurface->height = h;
    return 1;
}

}  // namespace

extern "C" {

// Makes the native window of pWidget under parent and binds a new GL context
// to it. Returns the window in every case. When the GL part fails, with
// "vorlix: couldn't choose pixel format", "couldn't create context" or
// "couldn't set drawable" in the widget's interpreter, glContext stays null
// and nothing but the window is left; the caller then destroys the window.
Window VlxSurfaceCreateWindow(VlxWidget *pWidget, Window parent) {
    Tk_Window tkwin = pWidget->tkwin;
    Display *display = Tk_Display(tkwin);
    VLX_ASSERT(pWidget->glContext == nullptr);

    int isDouble = 0, nSample = 0;
    XVisualInfo *pInfo = chooseVisual(display, Tk_ScreenNumber(tkwin),
                                      pWidget->multisample, &isDouble,
                                      &nSample);
    pWidget->multisample = nSample;
    if (pInfo != nullptr) {
        glXGetConfig(display, pInfo, GLX_DEPTH_SIZE, &pWidget->depthBits);
    }
    if (pInfo == nullptr) {
        setMessage(pWidget, "vorlix: couldn't choose pixel format");
        return makeWindow(tkwin, parent, nullptr, None);
    }

    Colormap colormap = XCreateColormap(display, RootWindow(display, pInfo->screen),
                                        pInfo->visual, AllocNone);
    Tk_SetWindowVisual(tkwin, pInfo->visual, pInfo->depth, colormap);
    Window window = makeWindow(tkwin, parent, pInfo, colormap);

    GLXContext context = glXCreateContext(display, pInfo, nullptr, True);
    if (context == nullptr) {
        XFree(pInfo);
        XFreeColormap(display, colormap);
        setMessage(pWidget, "couldn't create context");
        return window;
    }

    // The spare window lives inside the widget's window, never mapped and
    // selecting no events, so neither Tk nor the user ever sees it.
    XSetWindowAttributes atts;
    memset(&atts, 0, sizeof(atts));
    atts.colormap = colormap;
    Window spare = XCreateWindow(display, window, 0, 0, 1, 1, 0, pInfo->depth,
                                 InputOutput, pInfo->visual,
                                 CWColormap | CWBorderPixel, &atts);
    XFree(pInfo);

    VlxSurface *pSurface = (VlxSurface *)VlxAlloc(sizeof(VlxSurface));
    memset(pSurface, 0, sizeof(VlxSurface));
    pSurface->display = display;
    pSurface->window = window;
    pSurface->spare = spare;
    pSurface->context = context;
    pSurface->colormap = colormap;
    pSurface->doubleBuffer = isDouble;
    pSurface->attached = 1;
    pWidget->glContext = pSurface;
    if (!bindWindow(pWidget)) {
        VlxSurfaceDestroy(pWidget);
        setMessage(pWidget, "couldn't set drawable");
        return window;
    }
    setSwapInterval(pSurface);
    return window;
}

// Directs the context's drawing to the window again (the window was mapped).
// Returns 1 on success.
int VlxSurfaceAttach(VlxWidget *pWidget) {
    VlxSurface *pSurface = pWidget->glContext;
    if (pSurface == nullptr) return 0;
    pSurface->attached = 1;
    return bindWindow(pWidget);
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

// Makes the widget's context current on its window, with buffers of the
// window's present size, so that following GL calls go to this widget.
// Returns 0 when the widget has no context or it cannot be bound.
int VlxSurfaceMakeCurrent(VlxWidget *pWidget) {
    if (pWidget->glContext == nullptr) return 0;
    return bindWindow(pWidget);
}

// Makes the native window exactly width by height pixels (Tk's size for it)
// and the context's buffers that size; the context is current afterwards.
void VlxSurfaceResize(VlxWidget *pWidget, int width, int height) {
    VlxSurface *pSurface = pWidget->glContext;
    if (pSurface == nullptr || width <= 0 || height <= 0) return;
    XResizeWindow(pSurface->display, pSurface->window, width, height);
    bindWindow(pWidget);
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

// Releases the context and what was made for it, the kept picture
// included. Safe on a surface whose context was never bound.
void VlxSurfaceDestroy(VlxWidget *pWidget) {
    VlxSurface *pSurface = pWidget->glContext;
    if (pSurface == nullptr) return;
    VlxSurfacePixmapFree(pWidget);
    if (glXGetCurrentContext() == pSurface->context) {
        glXMakeCurrent(pSurface->display, None, nullptr);
    }
    glXDestroyContext(pSurface->display, pSurface->context);
    XDestroyWindow(pSurface->display, pSurface->spare);
    XFreeColormap(pSurface->display, pSurface->colormap);
    VlxFree(pSurface);
    pWidget->glContext = nullptr;
}

}  // extern "C"
