// vlxx11.h -- the record of the X11 surface, shared by its files:
// vlxglx.cpp (the GLX context and the native window it draws into),
// vlxx11draw.cpp (the kept picture of the saveunder modes, the window
// system's 2-D drawing into it, and the text raster) and vlxoffscreen.cpp
// (the framebuffer objects of off-screen pictures). Only src/surface
// includes this header; the rest of the package sees VlxSurface as an
// opaque record behind the VlxSurface calls of vlxInt.h.

#ifndef VLXX11_H
#define VLXX11_H

#include "vlxInt.h"

#include <GL/glx.h>

struct VlxSurface {
    Display *display;
    Window window;
    Window spare;                   // 1x1, unmapped, same visual; see
                                    // vlxglx.cpp
    GLXContext context;
    Colormap colormap;              // made for the visual; freed with us
    int doubleBuffer;
    int attached;                   // mapped: drawing goes to the window
    int width, height;              // window size the buffers were made at
    Pixmap pixmap;                  // the kept picture (saveunder modes) of
                                    // the widget's pixmapwidth x
                                    // pixmapheight, else None
    unsigned int aFramebuffer[2];   // an off-screen picture's framebuffer
                                    // objects (drawn into; resolved into
                                    // when multisampled, else 0), 0 when
                                    // there is none
    unsigned int aRenderbuffer[3];  // their colour and depth buffers, and
                                    // the resolved colour buffer
    int offscreenW, offscreenH;     // their size
    int offscreenBound;             // drawing goes into them now
};

#endif // VLXX11_H
