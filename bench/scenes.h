// scenes.h -- the geometry of the benchmark scenes, for the reference
// programs.
//
// bench/scenes.tcl builds the very same geometry for the widget and the
// canvas: the same formulas in the same order of operations, in double
// precision, so that both sides get bit-identical single-precision vertices.
// Random placement uses one 31-bit linear congruential generator, exact in
// both languages.

#ifndef VLX_BENCH_SCENES_H
#define VLX_BENCH_SCENES_H

#include <math.h>
#include <stdint.h>

#include <vector>

namespace scenes {

// The generator of both sides: s' = (s * 1103515245 + 12345) mod 2^31,
// returned as a double in [0, 1).
struct Lcg {
    uint64_t s = 1;
    double next() {
        s = (s * 1103515245ull + 12345ull) % 2147483648ull;
        return (double)s / 2147483648.0;
    }
};

struct Mesh {
    std::vector<float> aVertex;     // x y z per vertex
    std::vector<float> aNormal;     // smoothed unit normal per vertex
    std::vector<unsigned int> aIdx; // three corners per triangle
};

// A height field of nx by ny quads, two triangles each, over
// x in [-0.6, 0.6], y in [-0.45, 0.45]. Vertex (i, j) has index
// j * (nx + 1) + i; quad (i, j) gives the triangles (a, b, c) and (a, c, d)
// with a = (i, j), b = (i+1, j), c = (i+1, j+1), d = (i, j+1).
inline Mesh heightField(int nx, int ny) {
    Mesh m;
    m.aVertex.reserve(3 * (size_t)(nx + 1) * (ny + 1));
    for (int j = 0; j <= ny; j++) {
        for (int i = 0; i <= nx; i++) {
            double x = -0.6 + 1.2 * i / nx;
            double y = -0.45 + 0.9 * j / ny;
            double z = 0.05 * sin(12.0 * x) * cos(9.0 * y);
            m.aVertex.push_back((float)x);
            m.aVertex.push_back((float)y);
            m.aVertex.push_back((float)z);
        }
    }
    m.aIdx.reserve(6 * (size_t)nx * ny);
    for (int j = 0; j < ny; j++) {
        for (int i = 0; i < nx; i++) {
            unsigned a = j * (nx + 1) + i, b = a + 1;
            unsigned d = a + (nx + 1), c = d + 1;
            unsigned aTri[6] = {a, b, c, a, c, d};
            m.aIdx.insert(m.aIdx.end(), aTri, aTri + 6);
        }
    }
    // Smooth normals: the sum of the unit normals of the faces around each
    // vertex, normalised (all faces of a height field face the same way).
    m.aNormal.assign(m.aVertex.size(), 0.0f);
    const float *v = m.aVertex.data();
    for (size_t t = 0; t < m.aIdx.size(); t += 3) {
        const float *p0 = v + 3 * m.aIdx[t], *p1 = v + 3 * m.aIdx[t + 1],
                    *p2 = v + 3 * m.aIdx[t + 2];
        float ax = p1[0] - p0[0], ay = p1[1] - p0[1], az = p1[2] - p0[2];
        float bx = p2[0] - p1[0], by = p2[1] - p1[1], bz = p2[2] - p1[2];
        float nx_ = ay * bz - az * by, ny_ = az * bx - ax * bz,
              nz_ = ax * by - ay * bx;
        float len = sqrtf(nx_ * nx_ + ny_ * ny_ + nz_ * nz_);
        for (int k = 0; k < 3; k++) {
            float *n = &m.aNormal[3 * m.aIdx[t + k]];
            n[0] += nx_ / len;
            n[1] += ny_ / len;
            n[2] += nz_ / len;
        }
    }
    for (size_t i = 0; i < m.aNormal.size(); i += 3) {
        float *n = &m.aNormal[i];
        float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        n[0] /= len;
        n[1] /= len;
        n[2] /= len;
    }
    return m;
}

// n separate triangles of side size, scattered over the view: corner 0 at
// a random point of [-0.7, 0.7] x [-0.5, 0.5] x [-0.2, 0.2], corner 1 size
// to the right of it and corner 2 size above it, each tilted by a random
// amount in z. Nine floats per triangle.
inline std::vector<float> triangles(int n, double size) {
    Lcg g;
    std::vector<float> a;
    a.reserve(9 * (size_t)n);
    for (int t = 0; t < n; t++) {
        double x = -0.7 + 1.4 * g.next();
        double y = -0.5 + 1.0 * g.next();
        double z = -0.2 + 0.4 * g.next();
        double tilt = size * (g.next() - 0.5);
        double aCorner[9] = {x, y, z, x + size, y, z + tilt, x, y + size, z - tilt};
        for (double c : aCorner) a.push_back((float)c);
    }
    return a;
}

// n axis-aligned squares of side size at the same random places as
// triangles(): corners counter-clockwise from the lower left, twelve floats
// per square, all at one depth.
inline std::vector<float> squares(int n, double size) {
    Lcg g;
    std::vector<float> a;
    a.reserve(12 * (size_t)n);
    for (int t = 0; t < n; t++) {
        double x = -0.7 + 1.4 * g.next();
        double y = -0.5 + 1.0 * g.next();
        double z = -0.2 + 0.4 * g.next();
        g.next();
        double aCorner[12] = {x, y, z, x + size, y, z, x + size, y + size, z,
                              x, y + size, z};
        for (double c : aCorner) a.push_back((float)c);
    }
    return a;
}

// A cloud of n points with a colour each: point i at a random place of
// [-0.7, 0.7] x [-0.5, 0.5] x [-0.2, 0.2], then its red, green and blue,
// each random in [0, 1). Three floats per point in aPoint and in aColor.
inline void cloud(int n, std::vector<float> &aPoint, std::vector<float> &aColor) {
    Lcg g;
    aPoint.clear();
    aColor.clear();
    aPoint.reserve(3 * (size_t)n);
    aColor.reserve(3 * (size_t)n);
    for (int i = 0; i < n; i++) {
        aPoint.push_back((float)(-0.7 + 1.4 * g.next()));
        aPoint.push_back((float)(-0.5 + 1.0 * g.next()));
        aPoint.push_back((float)(-0.2 + 0.4 * g.next()));
        for (int c = 0; c < 3; c++) aColor.push_back((float)g.next());
    }
}

// The texel of the benchmark's texture image at column x, row y: a checker
// of 8-pixel squares in two colours, opaque.
inline void texel(int x, int y, unsigned char aRgba[4]) {
    bool odd = ((x / 8) + (y / 8)) % 2;
    aRgba[0] = odd ? 255 : 40;
    aRgba[1] = odd ? 200 : 90;
    aRgba[2] = odd ? 40 : 220;
    aRgba[3] = 255;
}

}  // namespace scenes

#endif  // VLX_BENCH_SCENES_H
