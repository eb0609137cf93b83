// vlxoffscreen.cpp -- off-screen pictures on X11: framebuffer objects in the
// widget's own GLX context.
//
// A snapshot is drawn into a framebuffer object of the widget's context, not
// into the window: the window may be unmapped, covered or smaller than the
// picture, and its pixels are only what the screen shows. Drawing in the
// same context keeps everything the context holds (texture objects, the
// text atlas) and the same rasteriser, so that a picture of the window's
// size comes out as the window's own, pixel for pixel. The framebuffer has
// the window's samples per pixel and depth bits; a multisampled one is
// resolved into a plain one before it is read, as the window's buffer is
// resolved before it is shown. The drawing module draws a larger picture
// in parts no larger than OffscreenMax, one framebuffer for all of them.
//
// Mesa keeps a window's buffer with its rows top first: it turns the
// viewport upside down, and with it the winding of front faces and the
// rule of which pixels an edge on a pixel centre covers, so that filled
// faces come out as OpenGL's rules have them upright, while sample
// positions and smoothed lines follow the buffer's rows. Its clip control
// (GL_ARB_clip_control, origin upper left) does the same to a framebuffer
// object, so the framebuffer is drawn with that origin wherever the driver
// offers it: the picture then comes out as the window's in every pixel.
// Without it the caller turns the picture upside down by its projection,
// which matches the window's multisampled and smoothed edges but may
// differ where an edge runs exactly through pixel centres.
//
// The framebuffer calls are those of GL_EXT_framebuffer_object (and, for
// samples, GL_EXT_framebuffer_multisample with GL_EXT_framebuffer_blit),
// found through GLX once per process; a driver without them gets no
// snapshot, with a message that says so.
//
// A framebuffer of at most KEEP_PIXELS pixels is kept for the next picture
// of the same size (making one costs about as much as drawing a small
// scene, as every buffer is new memory); a larger one is let go at the end
// of its picture. A kept one goes with the context.
//
// Owns: the framebuffer objects and renderbuffers of off-screen pictures.
// Calls: GLX and OpenGL, and the context's binding (vlxglx.cpp).

#include "vlxx11.h"

#include <string.h>

namespace {

// The framebuffer calls, found once for the process.
struct FramebufferProcs {
    PFNGLGENFRAMEBUFFERSEXTPROC xGenFramebuffers;
    PFNGLDELETEFRAMEBUFFERSEXTPROC xDeleteFramebuffers;
    PFNGLBINDFRAMEBUFFEREXTPROC xBindFramebuffer;
    PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC xFramebufferRenderbuffer;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC xCheckFramebufferStatus;
    PFNGLGENRENDERBUFFERSEXTPROC xGenRenderbuffers;
    PFNGLDELETERENDERBUFFERSEXTPROC xDeleteRenderbuffers;
    PFNGLBINDRENDERBUFFEREXTPROC xBindRenderbuffer;
    PFNGLRENDERBUFFERSTORAGEEXTPROC xRenderbufferStorage;
    PFNGLRENDERBUFFERSTORAGEMULTISAMPLEEXTPROC xRenderbufferStorageMultisample;
    PFNGLBLITFRAMEBUFFEREXTPROC xBlitFramebuffer;
    PFNGLCLIPCONTROLPROC xClipControl;      // null without clip control
};
FramebufferProcs procs;
int procsLoaded;                    // 0 not yet looked for, 1 found, -1 not
TCL_DECLARE_MUTEX(procsMutex)

// Whether the current context's extension string holds the name zName as
// a whole word.
bool hasExtension(const char *zName) {
    const char *zAll = (const char *)glGetString(GL_EXTENSIONS);
    size_t n = strlen(zName);
    for (const char *p = zAll; p && (p = strstr(p, zName)) != nullptr; p += n) {
        if ((p == zAll || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) {
            return true;
        }
    }
    return false;
}

template <typename T>
void findProc(T *pProc, const char *zName) {
    *pProc = (T)glXGetProcAddressARB((const GLubyte *)zName);
}

// Finds the framebuffer calls, the first time with the current context.
// Returns whether the framebuffer objects are there; the multisampled ones
// are when procs.xBlitFramebuffer is set.
bool loadProcs() {
    Tcl_MutexLock(&procsMutex);
    if (procsLoaded == 0) {
        procsLoaded = -1;
        if (hasExtension("GL_EXT_framebuffer_object")) {
            findProc(&procs.xGenFramebuffers, "glGenFramebuffersEXT");
            findProc(&procs.xDeleteFramebuffers, "glDeleteFramebuffersEXT");
            findProc(&procs.xBindFramebuffer, "glBindFramebufferEXT");
            findProc(&procs.xFramebufferRenderbuffer,
                     "glFramebufferRenderbufferEXT");
            findProc(&procs.xCheckFramebufferStatus,
                     "glCheckFramebufferStatusEXT");
            findProc(&procs.xGenRenderbuffers, "glGenRenderbuffersEXT");
            findProc(&procs.xDeleteRenderbuffers, "glDeleteRenderbuffersEXT");
            findProc(&procs.xBindRenderbuffer, "glBindRenderbufferEXT");
            findProc(&procs.xRenderbufferStorage, "glRenderbufferStorageEXT");
            if (procs.xGenFramebuffers && procs.xDeleteFramebuffers
                && procs.xBindFramebuffer && procs.xFramebufferRenderbuffer
                && procs.xCheckFramebufferStatus && procs.xGenRenderbuffers
                && procs.xDeleteRenderbuffers && procs.xBindRenderbuffer
                && procs.xRenderbufferStorage) {
                procsLoaded = 1;
            }
        }
        if (procsLoaded == 1 && hasExtension("GL_ARB_clip_control")) {
            findProc(&procs.xClipControl, "glClipControl");
        }
        if (procsLoaded == 1 && hasExtension("GL_EXT_framebuffer_multisample")
            && hasExtension("GL_EXT_framebuffer_blit")) {
            findProc(&procs.xRenderbufferStorageMultisample,
                     "glRenderbufferStorageMultisampleEXT");
            findProc(&procs.xBlitFramebuffer, "glBlitFramebufferEXT");
            if (!procs.xRenderbufferStorageMultisample) {
                procs.xBlitFramebuffer = nullptr;
            }
        }
    }
    bool ok = procsLoaded == 1;
    Tcl_MutexUnlock(&procsMutex);
    return ok;
}

// Gives storage of w x h pixels of format to renderbuffer rb, with
// nSample samples (0: a plain one).
void renderbufferStorage(GLuint rb, int nSample, GLenum format, int w, int h) {
    procs.xBindRenderbuffer(GL_RENDERBUFFER_EXT, rb);
    if (nSample > 0) {
        procs.xRenderbufferStorageMultisample(GL_RENDERBUFFER_EXT, nSample,
                                              format, w, h);
    } else {
        procs.xRenderbufferStorage(GL_RENDERBUFFER_EXT, format, w, h);
    }
}

// Makes framebuffer fb with colour buffer rbColor and depth buffer rbDepth
// (0: none) complete and bound; returns whether it is.
bool framebufferAttach(GLuint fb, GLuint rbColor, GLuint rbDepth) {
    procs.xBindFramebuffer(GL_FRAMEBUFFER_EXT, fb);
    procs.xFramebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                   GL_RENDERBUFFER_EXT, rbColor);
    if (rbDepth != 0) {
        procs.xFramebufferRenderbuffer(GL_FRAMEBUFFER_EXT,
                                       GL_DEPTH_ATTACHMENT_EXT,
                                       GL_RENDERBUFFER_EXT, rbDepth);
    }
    return procs.xCheckFramebufferStatus(GL_FRAMEBUFFER_EXT)
           == GL_FRAMEBUFFER_COMPLETE_EXT;
}

// The largest framebuffer kept from one picture to the next, in pixels.
enum { KEEP_PIXELS = 2048 * 2048 };

// Deletes the surface's framebuffer objects and renderbuffers, if any; the
// context must be current.
void framebufferRelease(VlxSurface *pSurface) {
    if (pSurface->aFramebuffer[0] == 0) return;
    int nFramebuffer = pSurface->aFramebuffer[1] != 0 ? 2 : 1;
    procs.xDeleteFramebuffers(nFramebuffer, pSurface->aFramebuffer);
    procs.xDeleteRenderbuffers(nFramebuffer + 1, pSurface->aRenderbuffer);
    memset(pSurface->aFramebuffer, 0, sizeof(pSurface->aFramebuffer));
    memset(pSurface->aRenderbuffer, 0, sizeof(pSurface->aRenderbuffer));
    pSurface->offscreenW = pSurface->offscreenH = 0;
}

// Makes the surface's framebuffer of w x h pixels with nSample samples
// (0: plain) and depthFormat, bound. Returns whether the driver took it;
// if not, nothing is kept.
bool framebufferMake(VlxSurface *pSurface, int w, int h, int nSample,
                     GLenum depthFormat) {
    while (glGetError() != GL_NO_ERROR) {}
    procs.xGenFramebuffers(nSample > 0 ? 2 : 1, pSurface->aFramebuffer);
    procs.xGenRenderbuffers(nSample > 0 ? 3 : 2, pSurface->aRenderbuffer);
    renderbufferStorage(pSurface->aRenderbuffer[0], nSample, GL_RGBA8, w, h);
    renderbufferStorage(pSurface->aRenderbuffer[1], nSample, depthFormat, w, h);
    bool ok = true;
    if (nSample > 0) {
        renderbufferStorage(pSurface->aRenderbuffer[2], 0, GL_RGBA8, w, h);
        ok = framebufferAttach(pSurface->aFramebuffer[1],
                               pSurface->aRenderbuffer[2], 0);
    }
    ok = ok && framebufferAttach(pSurface->aFramebuffer[0],
                                 pSurface->aRenderbuffer[0],
                                 pSurface->aRenderbuffer[1]);
    procs.xBindRenderbuffer(GL_RENDERBUFFER_EXT, 0);
    if (!ok || glGetError() != GL_NO_ERROR) {
        procs.xBindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
        framebufferRelease(pSurface);
        return false;
    }
    pSurface->offscreenW = w;
    pSurface->offscreenH = h;
    return true;
}

void setMessage(Tcl_Interp *interp, Tcl_Obj *pMessage) {
    Tcl_SetObjResult(interp, pMessage);
}

}  // namespace

extern "C" {

// Makes the widget's context current and directs its drawing into a new
// framebuffer of w x h pixels (both positive, at most OffscreenMax) with
// the window's depth bits and samples per pixel, rows top first as the
// window's when the driver can (see the file header): then *pIsTurned is
// 1, else 0 and the caller draws upside down. Returns 1; returns 0 with a
// message in interp, and nothing kept, when the widget has no context, the
// context cannot be made current, the driver offers no framebuffer
// objects, or it refuses one of that size.
int VlxSurfaceOffscreenBegin(VlxWidget *pWidget, Tcl_Interp *interp, int w,
                             int h, int *pIsTurned) {
    *pIsTurned = 0;
    VlxSurface *pSurface = pWidget->glContext;
    if (pSurface == nullptr) {
        setMessage(interp, Tcl_NewStringObj(
            "vorlix: the widget has no OpenGL context", -1));
        return 0;
    }
    VLX_ASSERT(!pSurface->offscreenBound && w > 0 && h > 0);
    if (!VlxSurfaceMakeCurrent(pWidget)) {
        setMessage(interp, Tcl_NewStringObj(
            "vorlix: couldn't make the widget's OpenGL context current", -1));
        return 0;
    }
    if (!loadProcs()) {
        setMessage(interp, Tcl_NewStringObj(
            "vorlix: the OpenGL driver offers no framebuffer objects "
            "(GL_EXT_framebuffer_object), which off-screen pictures need", -1));
        return 0;
    }
    int nSample = procs.xBlitFramebuffer ? pWidget->multisample : 0;
    GLenum depthFormat = pWidget->depthBits >= 32 ? GL_DEPTH_COMPONENT32
                         : pWidget->depthBits > 16 ? GL_DEPTH_COMPONENT24
                                                   : GL_DEPTH_COMPONENT16;
    if (pSurface->offscreenW == w && pSurface->offscreenH == h) {
        procs.xBindFramebuffer(GL_FRAMEBUFFER_EXT, pSurface->aFramebuffer[0]);
    } else {
        framebufferRelease(pSurface);
        if (!framebufferMake(pSurface, w, h, nSample, depthFormat)) {
            setMessage(interp, Tcl_ObjPrintf(
                "vorlix: the OpenGL driver refused an off-screen picture of "
                "%dx%d pixels", w, h));
            return 0;
        }
    }
    pSurface->offscreenBound = 1;
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    if (procs.xClipControl) {
        procs.xClipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        *pIsTurned = 1;
    }
    return 1;
}

// The largest side of an off-screen framebuffer that the driver takes and
// that one viewport covers; the widget's context must be current.
int VlxSurfaceOffscreenMax(VlxWidget *pWidget) {
    (void)pWidget;
    GLint nRenderbuffer = 0, aViewport[2] = {0, 0};
    if (loadProcs()) glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &nRenderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, aViewport);
    int n = nRenderbuffer;
    if (aViewport[0] < n) n = aViewport[0];
    if (aViewport[1] < n) n = aViewport[1];
    return n;
}

// Whether glReadPixels reads the depth drawn into the off-screen
// framebuffer: not from a multisampled one, whose depth could only be read
// after a resolve, and Mesa's resolve of depth in the middle of a picture
// spoils the samples of what is drawn after it.
int VlxSurfaceOffscreenDepthReadable(VlxWidget *pWidget) {
    VlxSurface *pSurface = pWidget->glContext;
    VLX_ASSERT(pSurface && pSurface->offscreenBound);
    return pSurface->aFramebuffer[1] == 0;
}

// Fills aRgba (4 * w * nRow bytes) with the rows y to y + nRow - 1 of the
// lower-left w x h pixels drawn into the off-screen framebuffer, RGBA,
// lower rows first. A multisampled framebuffer is resolved into the plain
// one when y is 0, the first read of a picture; its later rows are read
// from that. Drawing goes on into the multisampled framebuffer.
void VlxSurfaceOffscreenRead(VlxWidget *pWidget, int w, int h, int y,
                             int nRow, unsigned char *aRgba) {
    VlxSurface *pSurface = pWidget->glContext;
    VLX_ASSERT(pSurface && pSurface->offscreenBound);
    VLX_ASSERT(y >= 0 && nRow > 0 && y + nRow <= h);
    bool isResolved = pSurface->aFramebuffer[1] != 0;
    if (isResolved) {
        if (y == 0) {
            procs.xBindFramebuffer(GL_READ_FRAMEBUFFER_EXT,
                                   pSurface->aFramebuffer[0]);
            procs.xBindFramebuffer(GL_DRAW_FRAMEBUFFER_EXT,
                                   pSurface->aFramebuffer[1]);
            procs.xBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                                   GL_NEAREST);
        }
        procs.xBindFramebuffer(GL_READ_FRAMEBUFFER_EXT, pSurface->aFramebuffer[1]);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, y, w, nRow, GL_RGBA, GL_UNSIGNED_BYTE, aRgba);
    if (isResolved) {
        procs.xBindFramebuffer(GL_FRAMEBUFFER_EXT, pSurface->aFramebuffer[0]);
    }
}

// Ends the off-screen picture: directs drawing to the window again (or to
// nothing, while the window is unmapped), and releases the framebuffer
// unless it is small enough to be kept. Does nothing when no picture is
// being drawn.
void VlxSurfaceOffscreenEnd(VlxWidget *pWidget) {
    VlxSurface *pSurface = pWidget->glContext;
    if (pSurface == nullptr || !pSurface->offscreenBound) return;
    procs.xBindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
    if (procs.xClipControl) {
        procs.xClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    }
    pSurface->offscreenBound = 0;
    if ((long long)pSurface->offscreenW * pSurface->offscreenH > KEEP_PIXELS) {
        framebufferRelease(pSurface);
    }
    if (!pSurface->attached && glXGetCurrentContext() == pSurface->context) {
        glXMakeCurrent(pSurface->display, None, nullptr);
    }
}

}  // extern "C"
