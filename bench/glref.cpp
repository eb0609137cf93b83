// glref.cpp -- the raw OpenGL reference programs of the benchmark.
//
// One program, one scene per run: it opens an 800x600 window on plain GLX
// with the visual the widget asks for (RGBA, 24-bit depth, double-buffered),
// loads the projection the widget reports for the same window (passed in as
// its sixteen numbers), sets up the same light and materials as the widget's
// defaults, and builds the scene. The geometry comes from scenes.h, which
// bench/scenes.tcl mirrors exactly for the widget.
//
// The program then serves the benchmark driver, which keeps it and the
// widget's process alive side by side and has them take turns, one
// repetition each: it prints "ready", then reads one line "TASK ?COUNT?" at
// a time from standard input, runs the task COUNT times in a row (default
// once) and answers with "KEY VALUE" lines (the mean time of one run, in
// milliseconds) and a line "done". "quit" (or the end of the input) ends it
// after its closing lines (for a drawing scene "drawn N", the pixels of one
// more frame that are not the background).
//
//   glref SCENE ?-proj "m0 ... m15"? ?-x LEFT? ?-option value ...?
//
// Scenes and their tasks:
//   mesh-immediate, mesh-arrays (-nx, -ny)   frame
//   tris, textured, translucent (-n, -side)  frame
//   cloud (-n points with a colour each)     frame
//   pick (-n, -side, -rect "x1 y1 x2 y2")    select, cull, bvh
//   text-atlas, text-each (-boxes FILE)      frame
//   xform (-n points, -proj the matrix; no window)  xform
// Every scene with a window takes -samples N (or -multisample N, the
// widget's name) for a visual of exactly N samples per pixel.
// A frame is what the widget does for one full redraw, written the way a GL
// programmer would write it by hand: clear, draw, swap buffers, glFinish.
// "glref mesh-dump -nx NX -ny NY -out FILE" writes the height field's
// arrays to FILE for the VTK peer (see writeMesh) and exits.

#include "scenes.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Args {
    std::string scene;
    int nx = 1000, ny = 500;
    int n = 10000;
    int left = 0;
    double side = 0.02;
    double proj[16] = {0};
    bool haveProj = false;
    double rect[4] = {399, 299, 401, 301};
    float light[3] = {0.3f, -0.5f, 2.0f};
    int samples = 0;                // -samples: a multisampled visual
    std::string out;
    std::string boxes;
};

[[noreturn]] void die(const char *zMsg) {
    fprintf(stderr, "glref: %s\n", zMsg);
    exit(2);
}

void parseNumbers(const char *z, double *a, int n) {
    for (int i = 0; i < n; i++) {
        char *zEnd;
        a[i] = strtod(z, &zEnd);
        if (zEnd == z) die("expected more numbers");
        z = zEnd;
    }
}

Args parseArgs(int argc, char **argv) {
    if (argc < 2) die("usage: glref SCENE ?-option value ...?");
    Args a;
    a.scene = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string o = argv[i];
        const char *v = argv[i + 1];
        if (o == "-nx") a.nx = atoi(v);
        else if (o == "-ny") a.ny = atoi(v);
        else if (o == "-n") a.n = atoi(v);
        else if (o == "-x") a.left = atoi(v);
        else if (o == "-side") a.side = atof(v);
        else if (o == "-samples" || o == "-multisample") a.samples = atoi(v);
        else if (o == "-proj") { parseNumbers(v, a.proj, 16); a.haveProj = true; }
        else if (o == "-rect") parseNumbers(v, a.rect, 4);
        else if (o == "-out") a.out = v;
        else if (o == "-boxes") a.boxes = v;
        else if (o == "-light") {
            double l[3];
            parseNumbers(v, l, 3);
            for (int k = 0; k < 3; k++) a.light[k] = (float)l[k];
        } else die(("unknown option " + o).c_str());
    }
    return a;
}

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Answers the driver: "ready", then for every line "TASK ?COUNT?" read from
// standard input, the task's run with COUNT (default 1: the number of runs
// in a row whose mean the task reports) and "done"; returns on "quit" or at
// the end of the input. A task name the scene does not have ends the
// program.
using Tasks = std::map<std::string, std::function<void(int)>>;
void serve(const Tasks &tasks) {
    printf("ready\n");
    fflush(stdout);
    char aLine[256];
    while (fgets(aLine, sizeof(aLine), stdin)) {
        char aTask[64];
        int count = 1;
        int nWord = sscanf(aLine, "%63s %d", aTask, &count);
        if (nWord < 1) die("empty task line");
        std::string task = aTask;
        if (task == "quit") break;
        auto it = tasks.find(task);
        if (it == tasks.end()) die(("unknown task " + task).c_str());
        if (count < 1) die("the count of runs must be positive");
        it->second(count);
        printf("done\n");
        fflush(stdout);
    }
}

// ---------------------------------------------------------------------------
// The window.

struct Window_ {
    Display *display = nullptr;
    Window window = 0;
    GLXContext context = nullptr;
    int width = 800, height = 600;
};

// Opens the window at x = left on the top edge of the screen (the driver
// puts the processes it runs side by side on a wide screen, so that no
// window covers another and every swap copies the whole frame). With
// nSample above 0 the visual has exactly that many samples per pixel, as
// the widget's of -multisample nSample (asked for with the same
// attributes).
Window_ openWindow(int left, int nSample) {
    Window_ w;
    w.display = XOpenDisplay(nullptr);
    if (!w.display) die("cannot open the display");
    int screen = DefaultScreen(w.display);
    int aAttr[] = {GLX_RGBA, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1,
                   GLX_DEPTH_SIZE, 24, GLX_DOUBLEBUFFER, None, None, None, None,
                   None};
    if (nSample > 0) {
        int aMore[] = {GLX_SAMPLE_BUFFERS, 1, GLX_SAMPLES, nSample, None};
        memcpy(&aAttr[10], aMore, sizeof(aMore));
    }
    XVisualInfo *pInfo = glXChooseVisual(w.display, screen, aAttr);
    if (!pInfo) die("no double-buffered RGBA visual with a 24-bit depth buffer");
    int nGot = 0;
    glXGetConfig(w.display, pInfo, GLX_SAMPLES, &nGot);
    if (nSample > 0 && nGot != nSample) die("no visual of that many samples");
    Window root = RootWindow(w.display, screen);
    XSetWindowAttributes atts;
    memset(&atts, 0, sizeof(atts));
    atts.colormap = XCreateColormap(w.display, root, pInfo->visual, AllocNone);
    atts.event_mask = ExposureMask | StructureNotifyMask;
    w.window = XCreateWindow(w.display, root, left, 0, w.width, w.height, 0, pInfo->depth,
                             InputOutput, pInfo->visual,
                             CWColormap | CWEventMask, &atts);
    XMapWindow(w.display, w.window);
    for (;;) {
        XEvent e;
        XNextEvent(w.display, &e);
        if (e.type == Expose) break;
    }
    w.context = glXCreateContext(w.display, pInfo, nullptr, True);
    XFree(pInfo);
    if (!w.context || !glXMakeCurrent(w.display, w.window, w.context)) {
        die("cannot make a GL context current");
    }
    return w;
}

// Loads the widget's projection: its rows act on column vectors with device
// y growing downwards, so the second row is negated for OpenGL's y-up.
void loadProjection(const Args &a, const double *pPick) {
    double m[16];
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            double v = a.proj[4 * i + j];
            m[4 * j + i] = i == 1 ? -v : v;
        }
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (pPick) glMultMatrixd(pPick);
    glMultMatrixd(m);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// One positional white light with the widget's light defaults, two-sided
// lighting, and the widget's default material.
void setLight(const Args &a) {
    glEnable(GL_LIGHTING);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glEnable(GL_LIGHT0);
    GLfloat aPos[4] = {a.light[0], a.light[1], a.light[2], 1.0f};
    GLfloat aBlack[4] = {0, 0, 0, 1}, aWhite[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, aPos);
    glLightfv(GL_LIGHT0, GL_AMBIENT, aBlack);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, aWhite);
    glLightfv(GL_LIGHT0, GL_SPECULAR, aWhite);
    GLfloat aAmb[4] = {0.2f, 0.2f, 0.2f, 1}, aDif[4] = {0.8f, 0.8f, 0.8f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, aAmb);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, aDif);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, aBlack);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);
}

// The widget's background and its fixed state for a redraw.
void frameState() {
    glViewport(0, 0, 800, 600);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glClearColor(0.15f, 0.25f, 0.45f, 1.0f);
}

// Serves the task "frame": full frames in a row, timed, printed as "frame
// MS", the mean of one.
// At the end prints, from one more frame that is not timed, "drawn N": the
// number of pixels that differ from the cleared background, so that the
// benchmark can tell a reference that draws nothing (which would look very
// fast).
void serveFrames(Window_ &w, const std::function<void()> &draw) {
    serve({{"frame", [&](int count) {
        double t0 = nowMs();
        for (int i = 0; i < count; i++) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            draw();
            glXSwapBuffers(w.display, w.window);
            glFinish();
        }
        double t1 = nowMs();
        printf("frame %.4f\n", (t1 - t0) / count);
    }}});
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    unsigned char aBack[3];
    glReadPixels(0, 0, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, aBack);
    draw();
    std::vector<unsigned char> aPixel(3 * (size_t)w.width * w.height);
    glReadPixels(0, 0, w.width, w.height, GL_RGB, GL_UNSIGNED_BYTE, aPixel.data());
    long nDrawn = 0;
    for (size_t i = 0; i < aPixel.size(); i += 3) {
        if (memcmp(&aPixel[i], aBack, 3) != 0) nDrawn++;
    }
    printf("drawn %ld\n", nDrawn);
}

// Face normal of three corners (unit length), as the widget computes it.
void faceNormal(const float *p, float n[3]) {
    float ax = p[3] - p[0], ay = p[4] - p[1], az = p[5] - p[2];
    float bx = p[6] - p[3], by = p[7] - p[4], bz = p[8] - p[5];
    n[0] = ay * bz - az * by;
    n[1] = az * bx - ax * bz;
    n[2] = ax * by - ay * bx;
    float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int k = 0; k < 3; k++) n[k] /= len;
}

// ---------------------------------------------------------------------------
// The scenes.

// Resident bytes of this process.
long residentBytes() {
    long nPage = 0, nResident = 0;
    FILE *pFile = fopen("/proc/self/statm", "r");
    if (pFile) {
        if (fscanf(pFile, "%ld %ld", &nPage, &nResident) != 2) nResident = 0;
        fclose(pFile);
    }
    return nResident * sysconf(_SC_PAGESIZE);
}

// Writes the height field's arrays to the file: the numbers of vertices and
// of triangles as two 32-bit unsigned integers, then the positions (three
// 32-bit floats per vertex), the normals (likewise) and the corners' indices
// (three 32-bit unsigned integers per triangle), all in this machine's byte
// order. The VTK peer draws exactly these arrays.
void writeMesh(const Args &a) {
    if (a.out.empty()) die("mesh-dump needs -out FILE");
    scenes::Mesh m = scenes::heightField(a.nx, a.ny);
    FILE *pFile = fopen(a.out.c_str(), "wb");
    if (!pFile) die(("cannot write " + a.out).c_str());
    uint32_t aCount[2] = {(uint32_t)(m.aVertex.size() / 3), (uint32_t)(m.aIdx.size() / 3)};
    bool ok = fwrite(aCount, sizeof(aCount), 1, pFile) == 1
              && fwrite(m.aVertex.data(), sizeof(float), m.aVertex.size(), pFile)
                     == m.aVertex.size()
              && fwrite(m.aNormal.data(), sizeof(float), m.aNormal.size(), pFile)
                     == m.aNormal.size()
              && fwrite(m.aIdx.data(), sizeof(unsigned), m.aIdx.size(), pFile)
                     == m.aIdx.size();
    if (fclose(pFile) != 0 || !ok) die(("cannot write " + a.out).c_str());
}

void sceneMesh(const Args &a, Window_ &w, bool arrays) {
    long rss0 = residentBytes();
    scenes::Mesh m = scenes::heightField(a.nx, a.ny);
    // What the arrays cost: positions, normals and indices.
    printf("rss %ld\n", residentBytes() - rss0);
    printf("arrays %zu\n", sizeof(float) * (m.aVertex.size() + m.aNormal.size())
                              + sizeof(unsigned) * m.aIdx.size());
    frameState();
    loadProjection(a, nullptr);
    setLight(a);
    const float *v = m.aVertex.data(), *nrm = m.aNormal.data();
    const unsigned *idx = m.aIdx.data();
    size_t nIdx = m.aIdx.size();
    if (arrays) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, v);
        glNormalPointer(GL_FLOAT, 0, nrm);
        serveFrames(w, [&] {
            glDrawElements(GL_TRIANGLES, (GLsizei)nIdx, GL_UNSIGNED_INT, idx);
        });
    } else {
        serveFrames(w, [&] {
            glBegin(GL_TRIANGLES);
            for (size_t k = 0; k < nIdx; k++) {
                glNormal3fv(nrm + 3 * idx[k]);
                glVertex3fv(v + 3 * idx[k]);
            }
            glEnd();
        });
    }
}

// The point cloud with a colour per point, as one glDrawArrays over a
// vertex and a colour array.
void sceneCloud(const Args &a, Window_ &w) {
    std::vector<float> aPoint, aColor;
    scenes::cloud(a.n, aPoint, aColor);
    frameState();
    loadProjection(a, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, aPoint.data());
    glColorPointer(3, GL_FLOAT, 0, aColor.data());
    serveFrames(w, [&] { glDrawArrays(GL_POINTS, 0, a.n); });
}

void sceneTris(const Args &a, Window_ &w) {
    std::vector<float> t = scenes::triangles(a.n, a.side);
    std::vector<float> aN(3 * (size_t)a.n);
    for (int i = 0; i < a.n; i++) faceNormal(&t[9 * i], &aN[3 * i]);
    frameState();
    loadProjection(a, nullptr);
    setLight(a);
    serveFrames(w, [&] {
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < a.n; i++) {
            glNormal3fv(&aN[3 * i]);
            glVertex3fv(&t[9 * i]);
            glVertex3fv(&t[9 * i + 3]);
            glVertex3fv(&t[9 * i + 6]);
        }
        glEnd();
    });
}

void sceneTextured(const Args &a, Window_ &w) {
    std::vector<float> q = scenes::squares(a.n, a.side);
    std::vector<unsigned char> aTex(64 * 64 * 4);
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 64; x++) scenes::texel(x, y, &aTex[4 * (64 * y + x)]);
    }
    frameState();
    loadProjection(a, nullptr);
    GLuint tex;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, aTex.data());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    static const float aST[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    serveFrames(w, [&] {
        glBegin(GL_QUADS);
        for (int i = 0; i < a.n; i++) {
            for (int k = 0; k < 4; k++) {
                glTexCoord2fv(&aST[2 * k]);
                glVertex3fv(&q[12 * i + 3 * k]);
            }
        }
        glEnd();
    });
}

void sceneTranslucent(const Args &a, Window_ &w) {
    std::vector<float> t = scenes::triangles(a.n, a.side);
    // Sorted once, farthest first along the camera's line of sight
    // (location 0 0 1 looking at the origin: farthest is smallest z).
    std::vector<int> aOrder(a.n);
    std::vector<float> aDepth(a.n);
    for (int i = 0; i < a.n; i++) {
        aOrder[i] = i;
        aDepth[i] = (t[9 * i + 2] + t[9 * i + 5] + t[9 * i + 8]) / 3.0f;
    }
    std::sort(aOrder.begin(), aOrder.end(),
              [&](int x, int y) { return aDepth[x] < aDepth[y]; });
    frameState();
    loadProjection(a, nullptr);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1.0f, 0.5f, 0.2f, 0.5f);
    serveFrames(w, [&] {
        // Depth writes off while drawing, on again for the next frame's
        // clear: a clear leaves a buffer whose writes are off as it was.
        glDepthMask(GL_FALSE);
        glBegin(GL_TRIANGLES);
        for (int i : aOrder) {
            glVertex3fv(&t[9 * i]);
            glVertex3fv(&t[9 * i + 3]);
            glVertex3fv(&t[9 * i + 6]);
        }
        glEnd();
        glDepthMask(GL_TRUE);
    });
}

// Whether a triangle can reach the pick volume, tested as the widget tests
// an item: its corners in clip coordinates (x, y, z, w) of the matrix m
// (column-major, as OpenGL keeps it); when all lie beyond one of the six
// planes (x > w, x < -w, and so on), nothing of it can be hit. Corners
// within the same small margin of a plane as the widget's count as inside.
bool mayBeHit(const float *m, const float *p) {
    const float MARGIN = 1e-4f;
    unsigned int allOut = 0x3f;
    for (int i = 0; i < 3 && allOut; i++, p += 3) {
        float c[4];
        for (int r = 0; r < 4; r++) {
            c[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
        }
        unsigned int out = 0;
        for (int k = 0; k < 3; k++) {
            float slack = MARGIN * (fabsf(c[k]) + fabsf(c[3]));
            if (c[k] - c[3] > slack) out |= 1u << (2 * k);
            if (-c[k] - c[3] > slack) out |= 2u << (2 * k);
        }
        allOut &= out;
    }
    return allOut == 0;
}

// The widget's method of a hit test, written by hand over one array of
// triangles: a bounding volume hierarchy over their boxes (Z-order of
// the centres, runs halved down to leaves of at most 8), built once, and
// per pick a walk of it with the six planes of the pick frustum, each
// candidate triangle clipped to the frustum in clip coordinates (as
// OpenGL's selection clips it); the hits come out in the triangles' order.
struct RefBvh {
    struct Node {
        float lo[3], hi[3];
        int first, n;               // n == 0: children first, first + 1
    };
    std::vector<Node> aNode;
    std::vector<int> aIdx;

    void build(const std::vector<float> &t, int n) {
        std::vector<float> box(6 * (size_t)n);
        float clo[3] = {1e30f, 1e30f, 1e30f}, chi[3] = {-1e30f, -1e30f, -1e30f};
        for (int i = 0; i < n; i++) {
            for (int a = 0; a < 3; a++) {
                float lo = std::min({t[9 * i + a], t[9 * i + 3 + a], t[9 * i + 6 + a]});
                float hi = std::max({t[9 * i + a], t[9 * i + 3 + a], t[9 * i + 6 + a]});
                box[6 * i + a] = lo;
                box[6 * i + 3 + a] = hi;
                float c = 0.5f * lo + 0.5f * hi;
                clo[a] = std::min(clo[a], c);
                chi[a] = std::max(chi[a], c);
            }
        }
        auto spread = [](uint32_t v) {
            v &= 0x3ff;
            v = (v | (v << 16)) & 0x030000ff;
            v = (v | (v << 8)) & 0x0300f00f;
            v = (v | (v << 4)) & 0x030c30c3;
            return (v | (v << 2)) & 0x09249249;
        };
        std::vector<std::pair<uint32_t, int>> key(n);
        for (int i = 0; i < n; i++) {
            uint32_t code = 0;
            for (int a = 0; a < 3; a++) {
                double ext = (double)chi[a] - clo[a];
                double q = ext > 0 ? ((0.5f * box[6 * i + a] + 0.5f * box[6 * i + 3 + a]) - clo[a]) * 1023.0 / ext : 0;
                code |= spread(q > 0 ? (q < 1023 ? (uint32_t)q : 1023u) : 0u) << a;
            }
            key[i] = {code, i};
        }
        std::stable_sort(key.begin(), key.end(),
                         [](const auto &x, const auto &y) { return x.first < y.first; });
        aIdx.resize(n);
        for (int i = 0; i < n; i++) aIdx[i] = key[i].second;
        aNode.assign(1, Node{{0, 0, 0}, {0, 0, 0}, 0, n});
        for (size_t k = 0; k < aNode.size(); k++) {
            int m = aNode[k].n;
            if (m <= 8) continue;
            int first = aNode[k].first;
            aNode[k].first = (int)aNode.size();
            aNode[k].n = 0;
            aNode.push_back(Node{{0, 0, 0}, {0, 0, 0}, first, m / 2});
            aNode.push_back(Node{{0, 0, 0}, {0, 0, 0}, first + m / 2, m - m / 2});
        }
        for (size_t k = aNode.size(); k-- > 0;) {
            Node &nd = aNode[k];
            for (int a = 0; a < 3; a++) {
                nd.lo[a] = 1e30f;
                nd.hi[a] = -1e30f;
            }
            auto take = [&](const float *lo, const float *hi) {
                for (int a = 0; a < 3; a++) {
                    nd.lo[a] = std::min(nd.lo[a], lo[a]);
                    nd.hi[a] = std::max(nd.hi[a], hi[a]);
                }
            };
            if (nd.n > 0) {
                for (int i = 0; i < nd.n; i++) {
                    const float *b = &box[6 * (size_t)aIdx[nd.first + i]];
                    take(b, b + 3);
                }
            } else {
                take(aNode[nd.first].lo, aNode[nd.first].hi);
                take(aNode[nd.first + 1].lo, aNode[nd.first + 1].hi);
            }
        }
    }
};

// Whether triangle p (nine floats) keeps something inside the frustum of
// the clip matrix m (row by row) once clipped to -w <= x, y, z <= w.
bool refTriangleHit(const double *m, const float *p) {
    double poly[2][9][4];
    unsigned all = 0x3f, any = 0;
    for (int i = 0; i < 3; i++) {
        unsigned code = 0;
        for (int r = 0; r < 4; r++) {
            poly[0][i][r] = m[4 * r] * p[3 * i] + m[4 * r + 1] * p[3 * i + 1] +
                            m[4 * r + 2] * p[3 * i + 2] + m[4 * r + 3];
        }
        for (int k = 0; k < 6; k++) {
            double a = poly[0][i][k >> 1], w = poly[0][i][3];
            if (!((k & 1) ? w + a >= 0 : w - a >= 0)) code |= 1u << k;
        }
        all &= code;
        any |= code;
    }
    if (all) return false;
    int n = 3, in = 0;
    for (int k = 0; k < 6; k++) {
        if (!(any & (1u << k))) continue;
        auto dist = [&](const double *c) {
            return (k & 1) ? c[3] + c[k >> 1] : c[3] - c[k >> 1];
        };
        int o = 0;
        for (int i = 0; i < n; i++) {
            const double *a = poly[in][(i + n - 1) % n], *b = poly[in][i];
            double da = dist(a), db = dist(b);
            if ((da >= 0) != (db >= 0)) {
                double t = da / (da - db);
                for (int j = 0; j < 4; j++) poly[1 - in][o][j] = a[j] + t * (b[j] - a[j]);
                o++;
            }
            if (db >= 0) {
                memcpy(poly[1 - in][o++], b, sizeof(poly[0][0]));
            }
        }
        n = o;
        in = 1 - in;
        if (n < 3) return false;
    }
    return true;
}

// One pick: the triangles drawn in selection mode through a projection
// narrowed to the rectangle, each under its own name. Task "select" gives
// OpenGL every triangle (the naive pick); task "cull" gives it only those
// that pass mayBeHit with the matrix OpenGL maps them with, the widget's
// method. Each prints its time and "hits N".
void scenePick(const Args &a, Window_ &w) {
    std::vector<float> t = scenes::triangles(a.n, a.side);
    frameState();
    // Device rectangle, GL's y up.
    double x1 = 2 * a.rect[0] / w.width - 1, x2 = 2 * a.rect[2] / w.width - 1;
    double y1 = 1 - 2 * a.rect[3] / w.height, y2 = 1 - 2 * a.rect[1] / w.height;
    double aPick[16] = {0};
    aPick[0] = 2 / (x2 - x1);
    aPick[5] = 2 / (y2 - y1);
    aPick[10] = 1;
    aPick[12] = -(x1 + x2) / (x2 - x1);
    aPick[13] = -(y1 + y2) / (y2 - y1);
    aPick[15] = 1;
    std::vector<GLuint> aBuf(1 << 16);
    auto pick = [&](const char *zKey, bool cull, int count) {
        int nHit = 0;
        double t0 = nowMs();
        for (int k = 0; k < count; k++) {
            glSelectBuffer((GLsizei)aBuf.size(), aBuf.data());
            glRenderMode(GL_SELECT);
            glInitNames();
            glPushName(0);
            loadProjection(a, aPick);
            float m[16];
            if (cull) glGetFloatv(GL_PROJECTION_MATRIX, m);
            for (int i = 0; i < a.n; i++) {
                if (cull && !mayBeHit(m, &t[9 * i])) continue;
                glLoadName((GLuint)(i + 1));
                glBegin(GL_TRIANGLES);
                glVertex3fv(&t[9 * i]);
                glVertex3fv(&t[9 * i + 3]);
                glVertex3fv(&t[9 * i + 6]);
                glEnd();
            }
            glPopName();
            nHit = glRenderMode(GL_RENDER);
        }
        double t1 = nowMs();
        printf("%s %.4f\nhits %d\n", zKey, (t1 - t0) / count, nHit);
    };
    // The clip matrix of the pick frustum: the widget's projection (device
    // coordinates, y down) narrowed to the rectangle.
    RefBvh bvh;
    bvh.build(t, a.n);
    double aClip[16];
    {
        double cx = (a.rect[0] + a.rect[2]) / w.width - 1;
        double cy = (a.rect[1] + a.rect[3]) / w.height - 1;
        double hx = (a.rect[2] - a.rect[0]) / w.width;
        double hy = (a.rect[3] - a.rect[1]) / w.height;
        for (int j = 0; j < 4; j++) {
            aClip[j] = (a.proj[j] - cx * a.proj[12 + j]) / hx;
            aClip[4 + j] = (a.proj[4 + j] - cy * a.proj[12 + j]) / hy;
            aClip[8 + j] = a.proj[8 + j];
            aClip[12 + j] = a.proj[12 + j];
        }
    }
    double aPlane[6][4];
    for (int k = 0; k < 6; k++) {
        for (int j = 0; j < 4; j++) {
            aPlane[k][j] = aClip[12 + j] + ((k & 1) ? 1 : -1) * aClip[4 * (k >> 1) + j];
        }
    }
    auto bvhPick = [&](int count) {
        std::vector<int> aHit;
        double t0 = nowMs();
        for (int c = 0; c < count; c++) {
            aHit.clear();
            int aStack[64], nStack = 0;
            aStack[nStack++] = 0;
            while (nStack > 0) {
                const RefBvh::Node &nd = bvh.aNode[aStack[--nStack]];
                bool out = false;
                for (int k = 0; k < 6 && !out; k++) {
                    const double *pl = aPlane[k];
                    double d = pl[3];
                    for (int x = 0; x < 3; x++) d += pl[x] * (pl[x] > 0 ? nd.hi[x] : nd.lo[x]);
                    out = d < 0;
                }
                if (out) continue;
                if (nd.n == 0) {
                    aStack[nStack++] = nd.first + 1;
                    aStack[nStack++] = nd.first;
                    continue;
                }
                for (int i = 0; i < nd.n; i++) {
                    int iTri = bvh.aIdx[nd.first + i];
                    if (refTriangleHit(aClip, &t[9 * (size_t)iTri])) aHit.push_back(iTri);
                }
            }
            std::sort(aHit.begin(), aHit.end());
        }
        double t1 = nowMs();
        printf("bvh %.5f\nhits %d\n", (t1 - t0) / count, (int)aHit.size());
    };
    serve({{"select", [&](int count) { pick("select", false, count); }},
           {"cull", [&](int count) { pick("cull", true, count); }},
           {"bvh", bvhPick}});
}

// One label of the text scene as the widget's side placed and rendered it
// (see bench/widget.tcl): its box in window pixels, y down, its colour, and
// the part of its coverage that has ink: aAlpha, ink.w x ink.h opacity bytes
// from pixel (ink.left, ink.top) of the box on, rows top first.
struct TextLabel {
    int left, top, w, h;
    float rgb[3];
    struct {
        int left, top, w, h;
    } ink;
    std::vector<unsigned char> aAlpha;
};

int hexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    die("bad hexadecimal digit in the text boxes");
}

// Reads the labels of -boxes and cuts each to its ink, as the widget does.
std::vector<TextLabel> readLabels(const Args &a) {
    if (a.boxes.empty()) die("the text scenes need -boxes FILE");
    FILE *pFile = fopen(a.boxes.c_str(), "r");
    if (!pFile) die(("cannot read " + a.boxes).c_str());
    std::vector<TextLabel> v;
    TextLabel b;
    while (fscanf(pFile, "%d %d %d %d %f %f %f ", &b.left, &b.top, &b.w, &b.h, &b.rgb[0],
                  &b.rgb[1], &b.rgb[2]) == 7) {
        if (b.w <= 0 || b.h <= 0 || b.w > 2048 || b.h > 2048) die("bad text box");
        std::vector<unsigned char> aAll((size_t)b.w * b.h);
        for (unsigned char &c : aAll) {
            int hi = getc(pFile), lo = getc(pFile);
            c = (unsigned char)(16 * hexDigit(hi) + hexDigit(lo));
        }
        int x1 = b.w, y1 = b.h, x2 = 0, y2 = 0;
        for (int y = 0; y < b.h; y++) {
            for (int x = 0; x < b.w; x++) {
                if (!aAll[(size_t)y * b.w + x]) continue;
                x1 = std::min(x1, x);
                x2 = std::max(x2, x + 1);
                y1 = std::min(y1, y);
                y2 = y + 1;
            }
        }
        if (x1 >= x2) continue;
        b.ink = {x1, y1, x2 - x1, y2 - y1};
        b.aAlpha.resize((size_t)b.ink.w * b.ink.h);
        for (int y = 0; y < b.ink.h; y++) {
            memcpy(&b.aAlpha[(size_t)y * b.ink.w], &aAll[(size_t)(y1 + y) * b.w + x1],
                   b.ink.w);
        }
        v.push_back(b);
    }
    fclose(pFile);
    if (v.empty()) die("no text labels");
    return v;
}

// A new GL_ALPHA texture of w x h texels with nearest sampling, bound.
GLuint alphaTexture(int w, int h, const unsigned char *aTexel) {
    GLuint tex;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, w, h, 0, GL_ALPHA, GL_UNSIGNED_BYTE, aTexel);
    return tex;
}

// The labels of the widget's text scene as textured quads of their inked
// pixels, blended in their colours by the texels' opacity, as the widget
// draws them. With atlas, the way a GL programmer would write it for speed:
// all labels in shelves of one texture, all quads in one glBegin. Without,
// the obvious way: a texture per label, bound for its quad.
void sceneText(const Args &a, Window_ &w, bool atlas) {
    std::vector<TextLabel> labels = readLabels(a);
    frameState();
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w.width, w.height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    size_t n = labels.size();
    auto quad = [](const TextLabel &b, float s1, float t1, float s2, float t2) {
        int x = b.left + b.ink.left, y = b.top + b.ink.top;
        glColor4f(b.rgb[0], b.rgb[1], b.rgb[2], 1.0f);
        glTexCoord2f(s1, t1);
        glVertex2i(x, y);
        glTexCoord2f(s2, t1);
        glVertex2i(x + b.ink.w, y);
        glTexCoord2f(s2, t2);
        glVertex2i(x + b.ink.w, y + b.ink.h);
        glTexCoord2f(s1, t2);
        glVertex2i(x, y + b.ink.h);
    };
    if (atlas) {
        // Shelves across a texture 2048 texels wide, as high as the next
        // power of two takes.
        const int W = 2048;
        std::vector<int> aX(n), aY(n);
        int x = 0, y = 0, shelf = 0;
        for (size_t i = 0; i < n; i++) {
            if (x + labels[i].ink.w > W) {
                y += shelf;
                x = shelf = 0;
            }
            aX[i] = x;
            aY[i] = y;
            x += labels[i].ink.w;
            shelf = std::max(shelf, labels[i].ink.h);
        }
        int H = 1;
        while (H < y + shelf) H *= 2;
        std::vector<unsigned char> aTexel((size_t)W * H, 0);
        for (size_t i = 0; i < n; i++) {
            const TextLabel &b = labels[i];
            for (int r = 0; r < b.ink.h; r++) {
                memcpy(&aTexel[(size_t)(aY[i] + r) * W + aX[i]], &b.aAlpha[(size_t)r * b.ink.w],
                       b.ink.w);
            }
        }
        alphaTexture(W, H, aTexel.data());
        serveFrames(w, [&] {
            glBegin(GL_QUADS);
            for (size_t i = 0; i < n; i++) {
                const TextLabel &b = labels[i];
                quad(b, (float)aX[i] / W, (float)aY[i] / H, (float)(aX[i] + b.ink.w) / W,
                     (float)(aY[i] + b.ink.h) / H);
            }
            glEnd();
        });
    } else {
        std::vector<GLuint> aTex(n);
        for (size_t i = 0; i < n; i++) {
            aTex[i] = alphaTexture(labels[i].ink.w, labels[i].ink.h, labels[i].aAlpha.data());
        }
        serveFrames(w, [&] {
            for (size_t i = 0; i < n; i++) {
                glBindTexture(GL_TEXTURE_2D, aTex[i]);
                glBegin(GL_QUADS);
                quad(labels[i], 0, 0, 1, 1);
                glEnd();
            }
        });
    }
}

// The plain loop: n points through one 4x4 matrix (row by row), written as
// the widget writes its own: for an affine matrix (last row 0 0 0 1) w is
// 1 and the loop leaves the division by it out; otherwise it divides. The
// matrix is read at run time so the compiler cannot fold it.
void sceneXform(const Args &a) {
    std::vector<float> aP(3 * (size_t)a.n);
    for (size_t i = 0; i < aP.size(); i++) aP[i] = (float)(i % 1000) * 0.001f;
    float m[16];
    for (int i = 0; i < 16; i++) m[i] = (float)a.proj[i];
    if (!a.haveProj) {
        memset(m, 0, sizeof(m));
        m[0] = m[5] = m[10] = m[15] = 1;
    }
    serve({{"xform", [&](int count) {
        double t0 = nowMs();
        for (int k = 0; k < count; k++) {
            float *p = aP.data();
            if (m[12] == 0.0f && m[13] == 0.0f && m[14] == 0.0f && m[15] == 1.0f) {
                for (int i = 0; i < a.n; i++, p += 3) {
                    float x = p[0], y = p[1], z = p[2];
                    p[0] = m[0] * x + m[1] * y + m[2] * z + m[3];
                    p[1] = m[4] * x + m[5] * y + m[6] * z + m[7];
                    p[2] = m[8] * x + m[9] * y + m[10] * z + m[11];
                }
            } else {
                for (int i = 0; i < a.n; i++, p += 3) {
                    float x = p[0], y = p[1], z = p[2];
                    float w = m[12] * x + m[13] * y + m[14] * z + m[15];
                    p[0] = (m[0] * x + m[1] * y + m[2] * z + m[3]) / w;
                    p[1] = (m[4] * x + m[5] * y + m[6] * z + m[7]) / w;
                    p[2] = (m[8] * x + m[9] * y + m[10] * z + m[11]) / w;
                }
            }
        }
        double t1 = nowMs();
        printf("xform %.4f\n", (t1 - t0) / count);
    }}});
    double sum = 0;
    for (float f : aP) sum += f;
    printf("checksum %g\n", sum);
}

}  // namespace

int main(int argc, char **argv) {
    Args a = parseArgs(argc, argv);
    if (a.scene == "mesh-dump") {
        writeMesh(a);
        return 0;
    }
    if (a.scene == "xform") {
        sceneXform(a);
        return 0;
    }
    if (!a.haveProj) die("-proj is required for a drawing scene");
    Window_ w = openWindow(a.left, a.samples);
    if (a.scene == "mesh-immediate") sceneMesh(a, w, false);
    else if (a.scene == "mesh-arrays") sceneMesh(a, w, true);
    else if (a.scene == "tris") sceneTris(a, w);
    else if (a.scene == "cloud") sceneCloud(a, w);
    else if (a.scene == "textured") sceneTextured(a, w);
    else if (a.scene == "translucent") sceneTranslucent(a, w);
    else if (a.scene == "pick") scenePick(a, w);
    else if (a.scene == "text-atlas") sceneText(a, w, true);
    else if (a.scene == "text-each") sceneText(a, w, false);
    else die(("unknown scene " + a.scene).c_str());
    glXMakeCurrent(w.display, None, nullptr);
    glXDestroyContext(w.display, w.context);
    XCloseDisplay(w.display);
    return 0;
}
