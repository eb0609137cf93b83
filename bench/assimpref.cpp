// assimpref.cpp -- the benchmark's reference for the import subcommand:
// Assimp alone reading a mesh file, and the writer of the files both sides
// read.
//
//   assimpref write -nx NX -ny NY -stl FILE -ply FILE
//       writes the height field of NX by NY quads, two triangles each, as a
//       binary STL (three corners of its own per triangle, and the facet's
//       normal) and as a binary PLY (shared vertices, one index list per
//       triangle), and exits.
//   assimpref read -file FILE ?-x LEFT?
//       serves the driver as glref does: "ready", then for each line
//       "read COUNT" reads FILE COUNT times with Assimp::Importer::ReadFile
//       and the post-processing the widget's import asks for (the check of
//       the scene's indices), frees the scene each time, and answers
//       "read MS" (the mean) and "done". It reports "triangles N" before
//       "ready". -x is taken and ignored (it has no window).

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string &zWhy) {
    fprintf(stderr, "assimpref: %s\n", zWhy.c_str());
    exit(1);
}

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch())
        .count();
}

// The height field's vertices, row by row, as scenes.h makes the mesh's.
std::vector<float> heightField(int nx, int ny) {
    std::vector<float> a;
    for (int j = 0; j <= ny; j++) {
        for (int i = 0; i <= nx; i++) {
            double x = -0.6 + 1.2 * i / nx;
            double y = -0.45 + 0.9 * j / ny;
            double z = 0.05 * sin(12.0 * x) * cos(9.0 * y);
            a.push_back((float)x);
            a.push_back((float)y);
            a.push_back((float)z);
        }
    }
    return a;
}

// The triangles' vertex indices: two per quad.
std::vector<uint32_t> triangles(int nx, int ny) {
    std::vector<uint32_t> a;
    uint32_t w = nx + 1;
    for (int j = 0; j < ny; j++) {
        for (int i = 0; i < nx; i++) {
            uint32_t v = j * w + i;
            uint32_t aQuad[6] = {v, v + 1, v + w + 1, v, v + w + 1, v + w};
            a.insert(a.end(), aQuad, aQuad + 6);
        }
    }
    return a;
}

void writeFiles(int nx, int ny, const char *zStl, const char *zPly) {
    std::vector<float> aV = heightField(nx, ny);
    std::vector<uint32_t> aT = triangles(nx, ny);
    uint32_t nTri = (uint32_t)(aT.size() / 3);

    FILE *f = fopen(zStl, "wb");
    if (!f) die(std::string("cannot write ") + zStl);
    char aHead[80] = "vorlix benchmark height field";
    fwrite(aHead, 1, 80, f);
    fwrite(&nTri, 4, 1, f);
    for (uint32_t t = 0; t < nTri; t++) {
        float aRec[12];
        for (int c = 0; c < 3; c++) {
            memcpy(&aRec[3 + 3 * c], &aV[3 * (size_t)aT[3 * t + c]], 12);
        }
        // The facet's unit normal, as STL writers give it.
        const float *a = &aRec[3], *b = &aRec[6], *d = &aRec[9];
        double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        double v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
        double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                       u[0] * v[1] - u[1] * v[0]};
        double len = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; k++) aRec[k] = (float)(n[k] / len);
        uint16_t attr = 0;
        fwrite(aRec, 4, 12, f);
        fwrite(&attr, 2, 1, f);
    }
    if (fclose(f) != 0) die(std::string("cannot write ") + zStl);

    f = fopen(zPly, "wb");
    if (!f) die(std::string("cannot write ") + zPly);
    fprintf(f,
            "ply\nformat binary_little_endian 1.0\nelement vertex %zu\n"
            "property float x\nproperty float y\nproperty float z\n"
            "element face %u\nproperty list uchar int vertex_indices\n"
            "end_header\n",
            aV.size() / 3, nTri);
    fwrite(aV.data(), 4, aV.size(), f);
    for (uint32_t t = 0; t < nTri; t++) {
        unsigned char n = 3;
        fwrite(&n, 1, 1, f);
        fwrite(&aT[3 * (size_t)t], 4, 3, f);
    }
    if (fclose(f) != 0) die(std::string("cannot write ") + zPly);
}

// One read of the file; returns its triangles.
size_t readOnce(const char *zFile) {
    Assimp::Importer importer;
    const aiScene *pScene =
        importer.ReadFile(zFile, aiProcess_ValidateDataStructure);
    if (!pScene) die(importer.GetErrorString());
    size_t n = 0;
    for (unsigned int m = 0; m < pScene->mNumMeshes; m++) {
        n += pScene->mMeshes[m]->mNumFaces;
    }
    return n;
}

void serveReads(const char *zFile) {
    printf("triangles %zu\nready\n", readOnce(zFile));
    fflush(stdout);
    char aLine[256];
    while (fgets(aLine, sizeof(aLine), stdin)) {
        char aTask[64];
        int count = 1;
        if (sscanf(aLine, "%63s %d", aTask, &count) < 1) die("empty task line");
        std::string task = aTask;
        if (task == "quit") break;
        if (task != "read") die("unknown task " + task);
        if (count < 1) die("the count of runs must be positive");
        double t0 = nowMs();
        for (int i = 0; i < count; i++) readOnce(zFile);
        printf("read %g\ndone\n", (nowMs() - t0) / count);
        fflush(stdout);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) die("usage: assimpref write|read ?-option value ...?");
    std::string mode = argv[1];
    int nx = 1000, ny = 500;
    const char *zStl = nullptr, *zPly = nullptr, *zFile = nullptr;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string o = argv[i];
        if (o == "-nx") nx = atoi(argv[i + 1]);
        else if (o == "-ny") ny = atoi(argv[i + 1]);
        else if (o == "-stl") zStl = argv[i + 1];
        else if (o == "-ply") zPly = argv[i + 1];
        else if (o == "-file") zFile = argv[i + 1];
        else if (o != "-x") die("unknown option " + o);
    }
    if (mode == "write") {
        if (!zStl || !zPly || nx < 1 || ny < 1) die("write needs -stl, -ply, -nx, -ny");
        writeFiles(nx, ny, zStl, zPly);
    } else if (mode == "read") {
        if (!zFile) die("read needs -file");
        serveReads(zFile);
    } else {
        die("unknown mode " + mode);
    }
    return 0;
}
