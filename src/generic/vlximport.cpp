// vlximport.cpp -- the import subcommand: polygon items from mesh files,
// read with the Assimp library.
//
// A file is handed to Assimp under a name that ends in a hint of its format:
// the file name's extension, or the format -format names. Assimp takes the
// one reader that claims that extension, and falls back to looking at the
// content when none or several do. Assimp checks the scene's indices before
// we look at it; faces of more than three corners, concave ones too, are
// cut into triangles here by ear cutting. Every file Assimp opens, the one
// named and those it names (the materials of an OBJ, the buffers of a
// glTF), goes through SandboxIO, which opens only regular files inside the
// directory of the named file, after resolving symbolic links, so that a
// file cannot make the reader touch anything elsewhere; a file it names
// that cannot be opened so fails the import. Data that one of Assimp's
// readers would never finish is refused before it sees it.
//
// The scene's node tree is walked from the root; each mesh a node names
// becomes one polygon item, its points moved by the node's transform and
// those of the nodes above it. The item is the one "create polygon" makes
// from the coordinate lists of its triangles with the same options: the
// record comes from VlxPolygonFromTriangles, without Tcl lists between,
// and the options -- the material's colours and shininess, the file's
// normals and colours per corner where the polygon kind has such options,
// then the caller's words -- go through the item framework's configuration.
// All items are made before the first enters the scene, so a failure
// leaves the scene as it was.
//
// The checks of a large mesh's points and normals, which only read, run in
// parts at once, one thread each, as many as the processors up to eight.
//
// Assimp is C++ and throws; its calls stand inside one try block per
// import, and nothing of it (the importer, the scene, its IO objects)
// outlives the call. This module is the only one that uses a C++ library.
//
// Owns: nothing beyond one call.
// Calls: Assimp, the polygon kind (VlxPolygonFromTriangles and its option
// table), the item framework (VlxItemCreateFrom, VlxItemDelete), the tag
// store (tags of items that are dropped), the scene (insert and remove)
// and the resource layer. The widget command calls it; the import fuzz
// harness calls VlxImportMemory.

#include "vlxInt.h"

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

namespace {

// The post-processing Assimp runs: the check of the scene's indices. Faces
// are cut into triangles here (cutFace), not by Assimp's triangulation
// step, which cuts some concave faces wrong (an L-shaped hexagon, begun at
// its outer corner, comes out as overlapping triangles).
const unsigned int IMPORT_FLAGS = aiProcess_ValidateDataStructure;

// Faces of more corners than this are cut as a fan from their first corner
// (right for convex faces), since ear cutting takes time quadratic in the
// corners.
enum { MAX_EAR_CORNERS = 1024 };

// Nodes nested deeper than this are refused rather than walked.
enum { MAX_NODE_DEPTH = 1000 };

// The longest format hint passed on; a longer one is left out.
enum { MAX_HINT = 64 };

// ---------------------------------------------------------------------------
// Files beside the one named.

// A read-only stream over an open regular file.
class FileStream : public Assimp::IOStream {
  public:
    explicit FileStream(FILE *pFile) : pFile_(pFile) {}
    ~FileStream() override { fclose(pFile_); }
    size_t Read(void *pBuf, size_t nSize, size_t nCount) override {
        return fread(pBuf, nSize, nCount, pFile_);
    }
    size_t Write(const void *, size_t, size_t) override { return 0; }
    aiReturn Seek(size_t nOffset, aiOrigin eOrigin) override {
        int whence = eOrigin == aiOrigin_SET   ? SEEK_SET
                     : eOrigin == aiOrigin_CUR ? SEEK_CUR
                                               : SEEK_END;
        return fseeko(pFile_, (off_t)nOffset, whence) == 0 ? aiReturn_SUCCESS
                                                           : aiReturn_FAILURE;
    }
    size_t Tell() const override { return (size_t)ftello(pFile_); }
    size_t FileSize() const override {
        struct stat st;
        return fstat(fileno(pFile_), &st) == 0 ? (size_t)st.st_size : 0;
    }
    void Flush() override {}

  private:
    FILE *pFile_;
};

// The files a reader may open besides the one named: regular files, read
// only, whose real path (symbolic links resolved) lies inside directory
// zDir_, the real directory of the named file. A relative name is taken
// from that directory. With no directory (a file read from memory) every
// open is refused. The first refused open is remembered with its reason,
// for the import's message.
class SandboxIO : public Assimp::IOSystem {
  public:
    explicit SandboxIO(const char *zDir) : zDir_(zDir ? zDir : "") {}

    // Lets zName stand for the file at the real path zReal, inside the
    // directory: the name a file is read under, with the format's
    // extension, whatever the file is called.
    void alias(const std::string &zName, const char *zReal) {
        zAlias_ = zName;
        zAliasReal_ = zReal;
    }
    // Lets zName stand for the nByte bytes at pData (not copied; they must
    // outlive the reading), the only file there is without a directory.
    void aliasData(const std::string &zName, const void *pData, size_t nByte) {
        zAlias_ = zName;
        pAliasData_ = (const uint8_t *)pData;
        nAliasData_ = nByte;
    }

    bool Exists(const char *zName) const override {
        if (pAliasData_ && zName && zAlias_ == zName) return true;
        std::string real;
        return resolve(zName, &real) == nullptr;
    }
    char getOsSeparator() const override { return '/'; }

    Assimp::IOStream *Open(const char *zName, const char *zMode) override {
        if (zMode && strpbrk(zMode, "wa+")) return refuse(zName, "not for writing");
        if (pAliasData_ && zName && zAlias_ == zName) {
            return new Assimp::MemoryIOStream(pAliasData_, nAliasData_);
        }
        std::string real;
        const char *zWhy = resolve(zName, &real);
        if (zWhy) return refuse(zName, zWhy);
        int fd = open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return refuse(zName, Tcl_ErrnoMsg(errno));
        struct stat st;
        FILE *pFile = nullptr;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            (pFile = fdopen(fd, "rb")) == nullptr) {
            close(fd);
            return refuse(zName, "not a regular file");
        }
        return new FileStream(pFile);
    }
    void Close(Assimp::IOStream *pStream) override { delete pStream; }

    // The first refused open as "NAME: REASON", empty when none was.
    const std::string &refusal() const { return refusal_; }

  private:
    // Puts the real path of zName into *pReal and returns null, or returns
    // why the name is not to be opened.
    const char *resolve(const char *zName, std::string *pReal) const {
        if (zDir_.empty()) return "no files beside one read from memory";
        if (zName == nullptr || zName[0] == '\0') return "empty file name";
        std::string path = zName[0] == '/' ? std::string(zName)
                                           : zDir_ + "/" + zName;
        if (!zAlias_.empty() && path == zAlias_) path = zAliasReal_;
        char *zReal = realpath(path.c_str(), nullptr);
        if (zReal == nullptr) return Tcl_ErrnoMsg(errno);
        *pReal = zReal;
        free(zReal);
        bool isInside = zDir_ == "/" ||
            (pReal->compare(0, zDir_.size(), zDir_) == 0 &&
             pReal->size() > zDir_.size() && (*pReal)[zDir_.size()] == '/');
        if (!isInside) return "outside the directory of the file";
        struct stat st;
        if (stat(pReal->c_str(), &st) != 0) return Tcl_ErrnoMsg(errno);
        if (!S_ISREG(st.st_mode)) return "not a regular file";
        return nullptr;
    }
    Assimp::IOStream *refuse(const char *zName, const char *zWhy) {
        if (refusal_.empty()) {
            // Named from the directory, as the file names it.
            std::string name = zName ? zName : "";
            std::string prefix = zDir_ + "/";
            if (name.compare(0, prefix.size(), prefix) == 0) {
                name.erase(0, prefix.size());
            }
            refusal_ = name + ": " + zWhy;
        }
        return nullptr;
    }

    std::string zDir_;
    std::string zAlias_;
    std::string zAliasReal_;
    const uint8_t *pAliasData_ = nullptr;
    size_t nAliasData_ = 0;
    std::string refusal_;
};

// ---------------------------------------------------------------------------
// Messages.

// Leaves "couldn't import "NAME": " and the reason in interp; returns
// TCL_ERROR.
int importError(Tcl_Interp *interp, const char *zName, const char *zWhy) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "couldn't import \"", zName, "\": ", zWhy,
                     (char *)nullptr);
    return TCL_ERROR;
}

// The extensions Assimp reads, lower case, separated by ", ".
std::string extensionList(const Assimp::Importer &importer) {
    std::string list;
    importer.GetExtensionList(list);           // "*.3ds;*.obj;..."
    std::string out;
    size_t i = 0;
    while (i < list.size()) {
        size_t j = list.find(';', i);
        if (j == std::string::npos) j = list.size();
        std::string ext = list.substr(i, j - i);
        if (ext.compare(0, 2, "*.") == 0) ext.erase(0, 2);
        if (!ext.empty()) out += (out.empty() ? "" : ", ") + ext;
        i = j + 1;
    }
    for (char &c : out) c = (char)tolower((unsigned char)c);
    return out;
}

// The hint of a file name: the part of its last component after the first
// dot ("a.tar.stl" gives "tar.stl", whose end ".stl" Assimp matches), or
// empty when that is too long or holds characters other than letters,
// digits, dots, "_" and "-".
std::string nameHint(const char *zPath) {
    const char *zBase = strrchr(zPath, '/');
    zBase = zBase ? zBase + 1 : zPath;
    const char *zDot = strchr(zBase, '.');
    if (zDot == nullptr) return "";
    std::string hint(zDot + 1);
    if (hint.size() > MAX_HINT) return "";
    for (char c : hint) {
        if (!isalnum((unsigned char)c) && c != '.' && c != '_' && c != '-') {
            return "";
        }
    }
    return hint;
}

// ---------------------------------------------------------------------------
// Inputs Assimp does not survive.
//
// Assimp's PLY reader (5.2) reads header lines until it meets the word
// "end_header" as it understands it, and never stops at the end of the data
// or at a line it cannot read, so a PLY file whose header is broken would
// hang the import. PLY data (by its magic number "ply" in any mix of
// cases, which is how Assimp tells it) is read only when its header is well formed by the
// format's rules: "ply", then lines of "format", "comment", "obj_info",
// "element NAME COUNT" and "property TYPE NAME" or "property list TYPE
// TYPE NAME", then "end_header", each line ending in a newline (after an
// optional carriage return), words apart by spaces or tabs. Other PLY data
// is refused before Assimp sees it.

enum { MAX_PLY_HEADER = 1 << 20 };  // bytes of a header read at most

// Whether the word z of n bytes is a PLY type name.
bool plyType(const char *z, size_t n) {
    static const char *const azType[] = {
        "char", "uchar", "short", "ushort", "int", "uint", "float", "double",
        "int8", "uint8", "int16", "uint16", "int32", "uint32", "float32",
        "float64"};
    for (const char *zType : azType) {
        if (strlen(zType) == n && memcmp(z, zType, n) == 0) return true;
    }
    return false;
}

// Whether the n bytes at a begin with a well-formed PLY header (see above).
// Data that is not PLY passes.
bool plyHeaderGood(const char *a, size_t n) {
    if (n < 3 || strncasecmp(a, "ply", 3) != 0) return true;
    size_t i = 0;
    for (int iLine = 0;; iLine++) {
        // The words of one line.
        const char *azWord[6];
        size_t anWord[6];
        int nWord = 0;
        while (true) {
            while (i < n && (a[i] == ' ' || a[i] == '\t')) i++;
            if (i >= n) return false;
            if (a[i] == '\n' || (a[i] == '\r' && i + 1 < n && a[i + 1] == '\n')) {
                i += a[i] == '\r' ? 2 : 1;
                break;
            }
            size_t j = i;
            while (j < n && a[j] != ' ' && a[j] != '\t' && a[j] != '\n' &&
                   a[j] != '\r') {
                j++;
            }
            if (j >= n || (a[j] == '\r' && !(j + 1 < n && a[j + 1] == '\n'))) {
                return false;
            }
            if (nWord < 6) {
                azWord[nWord] = &a[i];
                anWord[nWord] = j - i;
            }
            nWord++;
            i = j;
        }
        auto is = [&](int k, const char *z) {
            return k < nWord && k < 6 && anWord[k] == strlen(z) &&
                   memcmp(azWord[k], z, anWord[k]) == 0;
        };
        if (iLine == 0) {
            if (nWord != 1) return false;
            continue;
        }
        if (is(0, "end_header")) return nWord == 1;
        if (is(0, "comment") || is(0, "obj_info")) continue;
        if (is(0, "format")) {
            if (nWord != 3) return false;
            continue;
        }
        if (is(0, "element")) {
            if (nWord != 3) return false;
            for (size_t k = 0; k < anWord[2]; k++) {
                if (!isdigit((unsigned char)azWord[2][k])) return false;
            }
            continue;
        }
        if (is(0, "property") && nWord == 3 && plyType(azWord[1], anWord[1])) {
            continue;
        }
        if (is(0, "property") && is(1, "list") && nWord == 5 &&
            plyType(azWord[2], anWord[2]) && plyType(azWord[3], anWord[3])) {
            continue;
        }
        return false;
    }
}

// The same for the regular file zPath, whose first MAX_PLY_HEADER bytes are
// read when it is PLY.
bool plyFileHeaderGood(const char *zPath) {
    FILE *pFile = fopen(zPath, "rb");
    if (pFile == nullptr) return true;      // Assimp says why
    char aMagic[3];
    bool isGood = true;
    if (fread(aMagic, 1, 3, pFile) == 3 && strncasecmp(aMagic, "ply", 3) == 0) {
        VlxScoped<char> aHead((char *)VlxAlloc(MAX_PLY_HEADER));
        memcpy(aHead.get(), aMagic, 3);
        size_t n = 3 + fread(aHead.get() + 3, 1, MAX_PLY_HEADER - 3, pFile);
        isGood = plyHeaderGood(aHead.get(), n);
    }
    fclose(pFile);
    return isGood;
}

// ---------------------------------------------------------------------------
// From the scene to items.

// Whether the polygon kind has the option zName (-normals and -colors are
// taken only where it does).
bool polygonHasOption(const char *zName) {
    for (const Tk_OptionSpec *p = VlxPolygon()->aOptionSpec;
         p->type != TK_OPTION_END; p++) {
        if (p->optionName && strcmp(p->optionName, zName) == 0) return true;
    }
    return false;
}

// The number closest to v with the fewest digits that still reads back as
// v's single-precision value, which is what an option keeps: a file's 0.1
// shows as 0.1, not as the double nearest to the float nearest to 0.1.
Tcl_Obj *shortNumber(double v) {
    float f = (float)v;
    char zBuf[32];
    for (int nDigit = 6; nDigit <= 9; nDigit++) {
        snprintf(zBuf, sizeof(zBuf), "%.*g", nDigit, (double)f);
        if (strtof(zBuf, nullptr) == f) break;
    }
    return Tcl_NewDoubleObj(strtod(zBuf, nullptr));
}

double clamp01(double v) {
    return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
}

// The option words of one item, held while it is made.
class OptionWords {
  public:
    OptionWords() = default;
    ~OptionWords() {
        for (int i = 0; i < n_; i++) VlxDecrRefCount(apWord_[i]);
    }
    OptionWords(const OptionWords &) = delete;
    OptionWords &operator=(const OptionWords &) = delete;
    void add(const char *zName, Tcl_Obj *pValue) {
        VLX_ASSERT(n_ + 2 <= MAX_OWN);
        apWord_[n_++] = VlxIncrRefCount(Tcl_NewStringObj(zName, -1));
        apWord_[n_++] = VlxIncrRefCount(pValue);
    }
    int count() const { return n_; }
    Tcl_Obj *const *words() const { return apWord_; }

    enum { MAX_OWN = 16 };

  private:
    Tcl_Obj *apWord_[MAX_OWN];
    int n_ = 0;
};

// Adds the colour option zName when the material has colour zKey as a
// finite colour; alpha, when not negative, replaces the colour's own.
void addMaterialColor(OptionWords &words, const aiMaterial *pMat,
                      const char *zName, const char *zKey, unsigned int type,
                      unsigned int index, double alpha) {
    aiColor4D c;
    if (aiGetMaterialColor(pMat, zKey, type, index, &c) != AI_SUCCESS) return;
    double a[4] = {c.r, c.g, c.b, alpha >= 0.0 ? alpha : c.a};
    for (double &v : a) {
        if (!isfinite(v)) return;
        v = clamp01(v);
    }
    Tcl_Obj *apElem[4];
    for (int i = 0; i < 4; i++) apElem[i] = shortNumber(a[i]);
    words.add(zName, Tcl_NewListObj(4, apElem));
}

// Adds the material's options: -diffuse (with the opacity as its alpha),
// -ambient, -specular and -shininess (held to 0..128, as OpenGL takes it)
// where the material has them. The default material that Assimp makes for
// a file without any adds nothing, so that such items keep the polygon
// kind's defaults.
void addMaterial(OptionWords &words, const aiMaterial *pMat) {
    aiString name;
    if (aiGetMaterialString(pMat, AI_MATKEY_NAME, &name) == AI_SUCCESS &&
        strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0) {
        return;
    }
    float opacity;
    double alpha = -1.0;
    if (aiGetMaterialFloat(pMat, AI_MATKEY_OPACITY, &opacity) == AI_SUCCESS &&
        isfinite(opacity)) {
        alpha = clamp01(opacity);
    }
    addMaterialColor(words, pMat, "-diffuse", AI_MATKEY_COLOR_DIFFUSE, alpha);
    addMaterialColor(words, pMat, "-ambient", AI_MATKEY_COLOR_AMBIENT, -1.0);
    addMaterialColor(words, pMat, "-specular", AI_MATKEY_COLOR_SPECULAR, -1.0);
    float shininess;
    if (aiGetMaterialFloat(pMat, AI_MATKEY_SHININESS, &shininess) ==
            AI_SUCCESS && isfinite(shininess)) {
        double v = shininess < 0.0f ? 0.0 : shininess > 128.0f ? 128.0 : shininess;
        words.add("-shininess", shortNumber(v));
    }
}

// The normal matrix of the 4x4 transform m: the inverse transpose of its
// upper 3x3 part, row by row, up to a positive factor (the adjugate's
// transpose times the determinant's sign), so normals keep their side.
void normalMatrix(const aiMatrix4x4 &m, double a[9]) {
    double b[9] = {m.a1, m.a2, m.a3, m.b1, m.b2, m.b3, m.c1, m.c2, m.c3};
    // Cofactors: the inverse transpose is cof / det.
    a[0] = b[4] * b[8] - b[5] * b[7];
    a[1] = b[5] * b[6] - b[3] * b[8];
    a[2] = b[3] * b[7] - b[4] * b[6];
    a[3] = b[2] * b[7] - b[1] * b[8];
    a[4] = b[0] * b[8] - b[2] * b[6];
    a[5] = b[1] * b[6] - b[0] * b[7];
    a[6] = b[1] * b[5] - b[2] * b[4];
    a[7] = b[2] * b[3] - b[0] * b[5];
    a[8] = b[0] * b[4] - b[1] * b[3];
    double det = b[0] * a[0] + b[1] * a[1] + b[2] * a[2];
    if (det < 0.0) {
        for (int i = 0; i < 9; i++) a[i] = -a[i];
    }
}

// Per-corner values of one mesh as a flat list of nEach numbers a corner:
// corner k takes the values of point aCorner[k] of aValue (nEach doubles a
// point). A corner with the same values as the corner before shares its
// number objects.
Tcl_Obj *cornerList(const double *aValue, int nEach, const unsigned int *aCorner,
                    size_t nCorner) {
    size_t n = nCorner * nEach;
    VlxScoped<Tcl_Obj *> apElem((Tcl_Obj **)VlxAlloc(sizeof(Tcl_Obj *) * n));
    const double *pPrev = nullptr;
    for (size_t k = 0; k < nCorner; k++) {
        const double *p = &aValue[(size_t)aCorner[k] * nEach];
        Tcl_Obj **apOut = &apElem[k * nEach];
        if (pPrev && memcmp(p, pPrev, nEach * sizeof(double)) == 0) {
            memcpy(apOut, apOut - nEach, nEach * sizeof(Tcl_Obj *));
        } else {
            for (int i = 0; i < nEach; i++) apOut[i] = Tcl_NewDoubleObj(p[i]);
        }
        pPrev = p;
    }
    return Tcl_NewListObj((int)n, apElem.get());
}

// Scratch space of cutFace, kept across the faces of an import.
class CutScratch {
  public:
    CutScratch() = default;
    ~CutScratch() { VlxFree(aBlock_); }
    CutScratch(const CutScratch &) = delete;
    CutScratch &operator=(const CutScratch &) = delete;
    // Room for n corners: their plane coordinates and the live list.
    void reserve(unsigned int n) {
        if (n <= nAlloc_) return;
        VlxFree(aBlock_);
        nAlloc_ = n;
        aBlock_ = VlxAlloc((size_t)n * (2 * sizeof(double) + sizeof(unsigned int)));
        aUV = (double *)aBlock_;
        aLive = (unsigned int *)&aUV[2 * (size_t)n];
    }
    double *aUV = nullptr;          // u v per corner
    unsigned int *aLive = nullptr;  // corners not cut off yet, in order

  private:
    void *aBlock_ = nullptr;
    unsigned int nAlloc_ = 0;
};

// Twice the signed area of the triangle (a, b, c) of the plane.
inline double cross2(const double *a, const double *b, const double *c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
}

// Cuts the face of n >= 4 corners, the points aIdx[0..n) of aV, into n - 2
// triangles by cutting ears, and writes their 3 (n - 2) point indices to
// aOut. The face is seen in the coordinate plane its normal (Newell's sum
// over the edges) is most nearly perpendicular to, turned so that its
// corners run counterclockwise. An ear is a convex corner whose triangle
// holds no other corner that is left; a face that has none left (it
// crosses itself, or has no area) loses its first corner left instead, so
// that every face gives its triangles. A face of more than
// MAX_EAR_CORNERS corners is cut as a fan.
void cutFace(const aiVector3D *aV, const unsigned int *aIdx, unsigned int n,
             unsigned int *aOut, CutScratch &scratch) {
    VLX_ASSERT(n >= 4);
    if (n > MAX_EAR_CORNERS) {
        for (unsigned int i = 1; i + 1 < n; i++) {
            *aOut++ = aIdx[0];
            *aOut++ = aIdx[i];
            *aOut++ = aIdx[i + 1];
        }
        return;
    }
    double aN[3] = {0.0, 0.0, 0.0};
    for (unsigned int i = 0; i < n; i++) {
        const aiVector3D &a = aV[aIdx[i]];
        const aiVector3D &b = aV[aIdx[(i + 1) % n]];
        aN[0] += ((double)a.y - b.y) * ((double)a.z + b.z);
        aN[1] += ((double)a.z - b.z) * ((double)a.x + b.x);
        aN[2] += ((double)a.x - b.x) * ((double)a.y + b.y);
    }
    int iDrop = fabs(aN[0]) > fabs(aN[1]) ? (fabs(aN[0]) > fabs(aN[2]) ? 0 : 2)
                                          : (fabs(aN[1]) > fabs(aN[2]) ? 1 : 2);
    int iU = (iDrop + 1) % 3, iV = (iDrop + 2) % 3;
    double flip = aN[iDrop] < 0.0 ? -1.0 : 1.0;
    scratch.reserve(n);
    double *aUV = scratch.aUV;
    unsigned int *aLive = scratch.aLive;
    for (unsigned int i = 0; i < n; i++) {
        const aiVector3D &a = aV[aIdx[i]];
        double aP[3] = {a.x, a.y, a.z};
        aUV[2 * i] = aP[iU];
        aUV[2 * i + 1] = flip * aP[iV];
        aLive[i] = i;
    }
    unsigned int nLive = n;
    while (nLive > 3) {
        unsigned int iEar = 0;
        bool isFound = false;
        for (unsigned int k = 0; k < nLive && !isFound; k++) {
            const double *a = &aUV[2 * aLive[(k + nLive - 1) % nLive]];
            const double *b = &aUV[2 * aLive[k]];
            const double *c = &aUV[2 * aLive[(k + 1) % nLive]];
            if (!(cross2(a, b, c) > 0.0)) continue;
            bool isEmpty = true;
            for (unsigned int j = 0; j < nLive && isEmpty; j++) {
                const double *p = &aUV[2 * aLive[j]];
                if (p == a || p == b || p == c) continue;
                if ((p[0] == a[0] && p[1] == a[1]) || (p[0] == b[0] && p[1] == b[1]) ||
                    (p[0] == c[0] && p[1] == c[1])) {
                    continue;
                }
                isEmpty = !(cross2(a, b, p) >= 0.0 && cross2(b, c, p) >= 0.0 &&
                            cross2(c, a, p) >= 0.0);
            }
            if (isEmpty) {
                iEar = k;
                isFound = true;
            }
        }
        *aOut++ = aIdx[aLive[(iEar + nLive - 1) % nLive]];
        *aOut++ = aIdx[aLive[iEar]];
        *aOut++ = aIdx[aLive[(iEar + 1) % nLive]];
        memmove(&aLive[iEar], &aLive[iEar + 1], (nLive - iEar - 1) * sizeof(unsigned int));
        nLive--;
    }
    *aOut++ = aIdx[aLive[0]];
    *aOut++ = aIdx[aLive[1]];
    *aOut++ = aIdx[aLive[2]];
}

// Whether the mesh's normals only repeat its triangles: each triangle's
// three corners have one normal, which points the way its corners turn (to
// within a few hundredths of a degree, 1e-6 of the cosine). STL files, whose
// normals are one per facet, are so. Such normals are left out of the
// items, whose own normals then say the same for flat faces and -smooth
// can average them, and the item is the one create makes from the
// triangles alone. Triangles without area are passed over. Looks at the
// triangles from tBegin up to tEnd.
bool normalsAreFaces(const aiMesh *pMesh, const unsigned int *aCorner,
                     size_t tBegin, size_t tEnd) {
    const aiVector3D *aV = pMesh->mVertices, *aN = pMesh->mNormals;
    for (size_t t = tBegin; t < tEnd; t++) {
        const unsigned int *c = &aCorner[3 * t];
        const aiVector3D &n = aN[c[0]];
        if (!(aN[c[1]] == n) || !(aN[c[2]] == n)) return false;
        const aiVector3D &a = aV[c[0]], &b = aV[c[1]], &d = aV[c[2]];
        double u[3] = {(double)b.x - a.x, (double)b.y - a.y, (double)b.z - a.z};
        double v[3] = {(double)d.x - a.x, (double)d.y - a.y, (double)d.z - a.z};
        double g[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                       u[0] * v[1] - u[1] * v[0]};
        double gg = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
        double nn = (double)n.x * n.x + (double)n.y * n.y + (double)n.z * n.z;
        if (!(gg > 0.0) || !isfinite(gg)) continue;
        double dot = g[0] * n.x + g[1] * n.y + g[2] * n.z;
        if (!(dot > 0.0) || dot * dot < (1.0 - 1e-6) * gg * nn) return false;
    }
    return true;
}

// Whether the points from iBegin up to iEnd are finite numbers. A float is
// not when its exponent bits are all set: adding one to the lowest of them
// then carries into the sign bit, which no finite exponent reaches. The
// words are looked at in blocks without a branch, which the compiler does
// with vector instructions.
bool pointsFinite(const VlxVertex *aPoint, size_t iBegin, size_t iEnd) {
    static_assert(sizeof(VlxVertex) == 3 * sizeof(uint32_t),
                  "a point is three float words");
    constexpr size_t BLOCK = 1024;
    const unsigned char *aByte = (const unsigned char *)&aPoint[iBegin];
    size_t nWord = 3 * (iEnd - iBegin);
    for (size_t i = 0; i < nWord; i += BLOCK) {
        size_t n = nWord - i < BLOCK ? nWord - i : BLOCK;
        uint32_t bad = 0;
        for (size_t j = 0; j < n; j++) {
            uint32_t w;
            memcpy(&w, aByte + 4 * (i + j), sizeof(w));
            bad |= (w & 0x7F800000u) + 0x00800000u;
        }
        if (bad & 0x80000000u) return false;
    }
    return true;
}

// The checks of a mesh's points and normals before its item is made, each
// a pass over one of the mesh's arrays: whether every point is finite and,
// when asked (isNormalsAsked), whether the normals only repeat the
// triangles (normalsAreFaces). With isFilling, every face of the mesh is
// to be a triangle, and the checks begin by copying its corners into
// aCorner, checking that they name points of the mesh. A large mesh is
// checked in parts at once, each in a thread and taking its share of the
// points and of the triangles; besides their own corners, the checks only
// read.
struct MeshChecks {
    const aiMesh *pMesh;
    const VlxVertex *aPoint;
    size_t nPoint;
    unsigned int *aCorner;
    size_t nTri;
    bool isNormalsAsked;
    bool isFilling;
};

// The answers for one part of a mesh: the points and triangles from
// iPart/nPart of them up to (iPart + 1)/nPart. When filling, a part that
// meets a face of other than three corners, or one that names a missing
// point, stops there, its other answers left true.
struct MeshCheckPart {
    const MeshChecks *pChecks;
    int iPart, nPart;
    bool isTriangles;               // every face of the part a triangle
    bool isNamed;                   // its corners name points of the mesh
    bool isFinite;
    bool isNormalsFaces;
};

// Copies the corners of the faces from fBegin up to fEnd, which are to be
// triangles, into aCorner; see MeshCheckPart.
void meshFillCorners(MeshCheckPart *pPart, size_t fBegin, size_t fEnd) {
    const MeshChecks &c = *pPart->pChecks;
    const aiFace *aFace = c.pMesh->mFaces;
    for (size_t f = fBegin; f < fEnd; f++) {
        const aiFace &face = aFace[f];
        if (face.mNumIndices != 3) {
            pPart->isTriangles = false;
            return;
        }
        unsigned int i0 = face.mIndices[0], i1 = face.mIndices[1],
                     i2 = face.mIndices[2];
        if (i0 >= c.nPoint || i1 >= c.nPoint || i2 >= c.nPoint) {
            pPart->isNamed = false;
            return;
        }
        c.aCorner[3 * f] = i0;
        c.aCorner[3 * f + 1] = i1;
        c.aCorner[3 * f + 2] = i2;
    }
}

void meshCheckRun(MeshCheckPart *pPart) {
    const MeshChecks &c = *pPart->pChecks;
    auto at = [&](size_t n, int i) { return n * i / pPart->nPart; };
    size_t tBegin = at(c.nTri, pPart->iPart);
    size_t tEnd = at(c.nTri, pPart->iPart + 1);
    if (c.isFilling) {
        meshFillCorners(pPart, tBegin, tEnd);
        if (!pPart->isTriangles || !pPart->isNamed) return;
    }
    pPart->isFinite = pointsFinite(c.aPoint, at(c.nPoint, pPart->iPart),
                                   at(c.nPoint, pPart->iPart + 1));
    pPart->isNormalsFaces =
        c.isNormalsAsked && normalsAreFaces(c.pMesh, c.aCorner, tBegin, tEnd);
}

// Meshes of this many points or triangles and more are checked in parts,
// each in a thread, and each of at least CHECK_PART_MIN of them; smaller
// ones faster than the threads start.
enum { CHECK_SPLIT_MIN = 50000, CHECK_PART_MIN = 12500 };

// The most parts a large mesh is checked in, one thread each; fewer when
// the system runs fewer threads at a time.
enum { CHECK_PARTS_MAX = 8 };
static_assert((int)CHECK_PARTS_MAX <= (int)VLX_PARTS_MAX, "a step runs at most VLX_PARTS_MAX parts");

// Runs the checks of c and returns their answers for the whole mesh in
// *pAll (its pChecks and numbers unused). A large mesh, given more than
// one processor, is checked in parts at once (VlxRunParts).
void meshCheck(const MeshChecks &c, MeshCheckPart *pAll) {
    size_t nMost = c.nPoint > c.nTri ? c.nPoint : c.nTri;
    int nPart = nMost < CHECK_SPLIT_MIN
                    ? 1 : VlxPartCount(nMost, CHECK_PART_MIN, CHECK_PARTS_MAX);
    MeshCheckPart aPart[CHECK_PARTS_MAX];
    for (int i = 0; i < nPart; i++) {
        aPart[i] = {&c, i, nPart, true, true, true, true};
    }
    VlxRunParts(nPart, [](void *pData, int i) {
        meshCheckRun(&((MeshCheckPart *)pData)[i]);
    }, aPart);
    *pAll = aPart[0];
    for (int i = 1; i < nPart; i++) {
        pAll->isTriangles &= aPart[i].isTriangles;
        pAll->isNamed &= aPart[i].isNamed;
        pAll->isFinite &= aPart[i].isFinite;
        pAll->isNormalsFaces &= aPart[i].isNormalsFaces;
    }
    pAll->isNormalsFaces &= c.isNormalsAsked;
}

// Copies the corners of the triangles of pMesh, the faces of more corners
// cut into triangles, into aCorner (3 nTri of them). Returns false, with
// some of them written, when a face names a missing point.
bool fillCorners(const aiMesh *pMesh, size_t nTri, unsigned int *aCorner) {
    unsigned int nPoint = pMesh->mNumVertices;
    size_t k = 0;
    CutScratch scratch;
    for (unsigned int f = 0; f < pMesh->mNumFaces; f++) {
        const aiFace &face = pMesh->mFaces[f];
        unsigned int nCorner = face.mNumIndices;
        if (nCorner < 3) continue;
        for (unsigned int c = 0; c < nCorner; c++) {
            if (face.mIndices[c] >= nPoint) return false;
        }
        if (nCorner == 3) {
            memcpy(&aCorner[k], face.mIndices, 3 * sizeof(unsigned int));
        } else {
            cutFace(pMesh->mVertices, face.mIndices, nCorner, &aCorner[k],
                    scratch);
        }
        k += 3 * (size_t)(nCorner - 2);
    }
    VLX_ASSERT(k == 3 * nTri);
    return true;
}

// One use of a mesh by a node: the mesh and the node's world transform.
struct MeshUse {
    const aiMesh *pMesh;
    aiMatrix4x4 transform;
    size_t nTri;                    // SceneWalk::triangleCount(pMesh)
};

// The meshes of a scene that hold triangles, in the order of a walk of the
// node tree (a node's meshes, then its children), with their transforms.
class SceneWalk {
  public:
    SceneWalk() = default;
    ~SceneWalk() { VlxFree(aUse_); }
    SceneWalk(const SceneWalk &) = delete;
    SceneWalk &operator=(const SceneWalk &) = delete;

    // Walks the tree below pNode; returns false when it nests too deeply.
    bool walk(const aiScene *pScene, const aiNode *pNode,
              const aiMatrix4x4 &parent, int depth) {
        if (depth > MAX_NODE_DEPTH) return false;
        aiMatrix4x4 m = parent * pNode->mTransformation;
        for (unsigned int i = 0; i < pNode->mNumMeshes; i++) {
            unsigned int iMesh = pNode->mMeshes[i];
            if (iMesh >= pScene->mNumMeshes) continue;
            const aiMesh *pMesh = pScene->mMeshes[iMesh];
            size_t nTri = triangleCount(pMesh);
            if (nTri == 0) continue;
            if (nUse_ == nAlloc_) {
                nAlloc_ = 2 * nAlloc_ + 8;
                aUse_ = (MeshUse *)VlxRealloc(aUse_, nAlloc_ * sizeof(MeshUse));
            }
            aUse_[nUse_].pMesh = pMesh;
            aUse_[nUse_].transform = m;
            aUse_[nUse_].nTri = nTri;
            nUse_++;
        }
        for (unsigned int i = 0; i < pNode->mNumChildren; i++) {
            if (!walk(pScene, pNode->mChildren[i], m, depth + 1)) return false;
        }
        return true;
    }
    // The triangles the mesh's faces are cut into: n - 2 of a face of n
    // corners; faces of fewer than three (points and lines) are left out.
    static size_t triangleCount(const aiMesh *pMesh) {
        size_t n = 0;
        if (pMesh == nullptr || pMesh->mVertices == nullptr) return 0;
        for (unsigned int f = 0; f < pMesh->mNumFaces; f++) {
            unsigned int nCorner = pMesh->mFaces[f].mNumIndices;
            if (nCorner >= 3) n += nCorner - 2;
        }
        return n;
    }
    size_t count() const { return nUse_; }
    const MeshUse &operator[](size_t i) const { return aUse_[i]; }

  private:
    MeshUse *aUse_ = nullptr;
    size_t nUse_ = 0;
    size_t nAlloc_ = 0;
};

// What one import makes: the items, not yet in the scene until all are
// made. The destructor deletes the items still held.
class ItemBatch {
  public:
    explicit ItemBatch(VlxWidget *pWidget) : pWidget_(pWidget) {}
    ~ItemBatch() {
        for (size_t i = 0; i < n_; i++) {
            VlxRemoveTagFromItem(pWidget_, nullptr, apItem_[i]);
            VlxItemDelete(apItem_[i]);
        }
        VlxFree(apItem_);
    }
    ItemBatch(const ItemBatch &) = delete;
    ItemBatch &operator=(const ItemBatch &) = delete;
    void add(VlxItem *pItem) {
        if (n_ == nAlloc_) {
            nAlloc_ = 2 * nAlloc_ + 8;
            apItem_ = (VlxItem **)VlxRealloc(apItem_, nAlloc_ * sizeof(VlxItem *));
        }
        apItem_[n_++] = pItem;
    }
    // Puts every item into the scene and sets the result to the list of
    // their identifiers. When the scene refuses one (no identifiers left)
    // the ones put in are removed again and the rest deleted; returns
    // TCL_ERROR with the scene's message then.
    int insertAll(Tcl_Interp *interp) {
        for (size_t i = 0; i < n_; i++) {
            if (VlxSceneInsert(pWidget_, apItem_[i]) != TCL_OK) {
                // The scene deleted the refused item.
                Tcl_Obj *pMsg = VlxIncrRefCount(Tcl_GetObjResult(interp));
                for (size_t j = 0; j < i; j++) VlxSceneRemove(apItem_[j]);
                memmove(apItem_, apItem_ + i + 1, (n_ - i - 1) * sizeof(VlxItem *));
                n_ -= i + 1;
                Tcl_SetObjResult(interp, pMsg);
                VlxDecrRefCount(pMsg);
                return TCL_ERROR;
            }
        }
        Tcl_Obj *pList = Tcl_NewListObj(0, nullptr);
        for (size_t i = 0; i < n_; i++) {
            Tcl_ListObjAppendElement(nullptr, pList, Tcl_NewIntObj(apItem_[i]->id));
        }
        n_ = 0;
        Tcl_SetObjResult(interp, pList);
        return TCL_OK;
    }

  private:
    VlxWidget *pWidget_;
    VlxItem **apItem_ = nullptr;
    size_t n_ = 0;
    size_t nAlloc_ = 0;
};

// Makes the polygon item of one mesh use and adds it to pBatch. The points
// are moved by the use's transform; a point that is then no finite single
// precision number fails the import. Normals, when the kind takes them and
// every one of the mesh is finite and of non-zero length, are moved by the
// normal matrix and made unit length; colours (the first set), when the
// kind takes them and all are finite, are held to 0..1. Returns TCL_OK, or
// TCL_ERROR with a message; nothing is added then.
int makeItem(VlxWidget *pWidget, const char *zName, const aiScene *pScene,
             const MeshUse &use, int objc, Tcl_Obj *const objv[],
             ItemBatch *pBatch) {
    Tcl_Interp *interp = pWidget->interp;
    const aiMesh *pMesh = use.pMesh;
    size_t nTri = use.nTri;
    unsigned int nPoint = pMesh->mNumVertices;
    if (nTri > (size_t)INT_MAX / 3 || nPoint > (unsigned int)INT_MAX ||
        VlxCheckBlockSize(interp, (Tcl_WideUInt)nPoint * sizeof(VlxVertex)) !=
            TCL_OK ||
        VlxCheckBlockSize(interp, 3 * (Tcl_WideUInt)nTri * sizeof(int)) !=
            TCL_OK) {
        return importError(interp, zName, "a mesh is too large");
    }

    VlxScoped<unsigned int> aCorner(
        (unsigned int *)VlxAlloc(3 * nTri * sizeof(unsigned int)));
    const aiMatrix4x4 &m = use.transform;
    // The common case, a mesh in the file's own coordinates, takes the
    // points as Assimp holds them (three floats each, as ours), once checked.
    static_assert(sizeof(aiVector3D) == sizeof(VlxVertex) &&
                      offsetof(aiVector3D, z) == offsetof(VlxVertex, z),
                  "Assimp's points are three floats, as ours are");
    VlxScoped<VlxVertex> aMoved;
    const VlxVertex *aPoint = (const VlxVertex *)pMesh->mVertices;
    if (!m.IsIdentity()) {
        aMoved.reset((VlxVertex *)VlxAlloc(nPoint * sizeof(VlxVertex)));
        for (unsigned int i = 0; i < nPoint; i++) {
            const aiVector3D &v = pMesh->mVertices[i];
            double x = v.x, y = v.y, z = v.z;
            double w = m.d1 * x + m.d2 * y + m.d3 * z + m.d4;
            aMoved[i] = VlxVertex{(float)((m.a1 * x + m.a2 * y + m.a3 * z + m.a4) / w),
                                  (float)((m.b1 * x + m.b2 * y + m.b3 * z + m.b4) / w),
                                  (float)((m.c1 * x + m.c2 * y + m.c3 * z + m.c4) / w)};
        }
        aPoint = aMoved.get();
    }

    // A mesh of triangles only (as many triangles as faces, and every face
    // found to be one) has its corners copied by the checks, in their
    // threads; any other has them copied and cut first.
    bool isNormalsAsked = pMesh->mNormals && polygonHasOption("-normals");
    MeshChecks checks = {pMesh, aPoint, nPoint, aCorner.get(), nTri,
                         isNormalsAsked, nTri == pMesh->mNumFaces};
    MeshCheckPart all;
    if (checks.isFilling) meshCheck(checks, &all);
    if (!checks.isFilling || !all.isTriangles) {
        checks.isFilling = false;
        if (!fillCorners(pMesh, nTri, aCorner.get())) {
            return importError(interp, zName, "a face names a missing point");
        }
        meshCheck(checks, &all);
    } else if (!all.isNamed) {
        return importError(interp, zName, "a face names a missing point");
    }
    if (!all.isFinite) {
        return importError(interp, zName, "a point is not a finite number");
    }

    OptionWords words;
    if (pMesh->mMaterialIndex < pScene->mNumMaterials) {
        addMaterial(words, pScene->mMaterials[pMesh->mMaterialIndex]);
    }
    if (isNormalsAsked && !all.isNormalsFaces) {
        double aN[9];
        normalMatrix(m, aN);
        VlxScoped<double> aNormal((double *)VlxAlloc(3 * sizeof(double) * nPoint));
        bool isUsable = true;
        for (unsigned int i = 0; i < nPoint && isUsable; i++) {
            const aiVector3D &n = pMesh->mNormals[i];
            double *p = &aNormal[3 * (size_t)i];
            for (int r = 0; r < 3; r++) {
                p[r] = aN[3 * r] * n.x + aN[3 * r + 1] * n.y + aN[3 * r + 2] * n.z;
            }
            double len = sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            isUsable = len > 0.0 && isfinite(len);
            for (int r = 0; r < 3 && isUsable; r++) p[r] /= len;
        }
        if (isUsable) {
            words.add("-normals", cornerList(aNormal.get(), 3, aCorner.get(), 3 * nTri));
        }
    }
    if (pMesh->mColors[0] && polygonHasOption("-colors")) {
        VlxScoped<double> aColor((double *)VlxAlloc(4 * sizeof(double) * nPoint));
        bool isUsable = true;
        for (unsigned int i = 0; i < nPoint && isUsable; i++) {
            const aiColor4D &c = pMesh->mColors[0][i];
            double *p = &aColor[4 * (size_t)i];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
            for (int r = 0; r < 4 && isUsable; r++) {
                isUsable = isfinite(p[r]);
                p[r] = clamp01(p[r]);
            }
        }
        if (isUsable) {
            words.add("-colors", cornerList(aColor.get(), 4, aCorner.get(), 3 * nTri));
        }
    }

    // The corners are not read after this, which writes over them.
    VlxItem *pRecord = VlxPolygonFromTriangles(pWidget, (int)nTri, aPoint,
                                               (int)nPoint, aCorner.get());
    if (pRecord == nullptr) return TCL_ERROR;
    // The file's options first, then the caller's, which win.
    int nWord = words.count() + objc;
    VlxScoped<Tcl_Obj *> apWord((Tcl_Obj **)VlxAlloc(sizeof(Tcl_Obj *) * (nWord + 1)));
    memcpy(apWord.get(), words.words(), words.count() * sizeof(Tcl_Obj *));
    memcpy(apWord.get() + words.count(), objv, objc * sizeof(Tcl_Obj *));
    VlxItem *pItem = VlxItemCreateFrom(pWidget, VlxPolygon(), pRecord, nWord,
                                       apWord.get());
    if (pItem == nullptr) return TCL_ERROR;
    pBatch->add(pItem);
    return TCL_OK;
}

// Makes the items of a scene Assimp has read and puts them into the scene;
// see VlxImportMemory.
int sceneToItems(VlxWidget *pWidget, const char *zName, const aiScene *pScene,
                 int objc, Tcl_Obj *const objv[]) {
    Tcl_Interp *interp = pWidget->interp;
    SceneWalk walk;
    if (pScene->mRootNode &&
        !walk.walk(pScene, pScene->mRootNode, aiMatrix4x4(), 0)) {
        return importError(interp, zName, "nodes nested too deeply");
    }
    if (walk.count() == 0) {
        return importError(interp, zName, "the file holds no faces");
    }
    ItemBatch batch(pWidget);
    for (size_t i = 0; i < walk.count(); i++) {
        if (makeItem(pWidget, zName, pScene, walk[i], objc, objv, &batch) !=
            TCL_OK) {
            return TCL_ERROR;
        }
    }
    return batch.insertAll(interp);
}

// Where one import reads from, named zName in messages: the file at the
// real path zReal in the real directory zDir, where the files it names must
// lie; or, with zReal null, nByte bytes at pData, which may name no file.
struct ImportSource {
    const char *zName;
    const char *zReal;
    const char *zDir;
    const void *pData;
    size_t nByte;
    const char *zFormat;            // -format NAME, or null
};

// The whole import: checks the format, reads the file or the data with
// Assimp, and makes the items. Either is read by Assimp itself, through
// SandboxIO, under a name that ends in the hint (in the file's directory),
// so that the hint picks the reader as the extension of a file name does.
// Nothing Assimp made is kept.
int importSource(VlxWidget *pWidget, const ImportSource &src, int objc,
                 Tcl_Obj *const objv[]) {
    Tcl_Interp *interp = pWidget->interp;
    // The reasons are kept in Assimp's own strings until its objects are
    // gone, then set as the result.
    std::string why;
    std::string readName;               // the name the file is read under
    int rc = TCL_OK;
    try {
        Assimp::Importer importer;
        SandboxIO *pIO = new SandboxIO(src.zDir);
        importer.SetIOHandler(pIO);
        std::string hint;
        if (src.zFormat) {
            hint = src.zFormat;
            for (char &c : hint) c = (char)tolower((unsigned char)c);
            if (hint.empty() || hint.size() > MAX_HINT ||
                !importer.IsExtensionSupported("." + hint)) {
                why = "unknown format \"" + std::string(src.zFormat) +
                      "\": must be one of " + extensionList(importer);
                Tcl_ResetResult(interp);
                Tcl_AppendResult(interp, why.c_str(), (char *)nullptr);
                return TCL_ERROR;
            }
        } else {
            hint = nameHint(src.zName);
        }
        if (!(src.zReal ? plyFileHeaderGood(src.zReal)
                        : plyHeaderGood((const char *)src.pData, src.nByte))) {
            why = "a PLY header that is not well formed";
            return importError(interp, src.zName, why.c_str());
        }
        std::string base = std::string("vorlix-import") +
                           (hint.empty() ? "" : ".") + hint;
        if (src.zReal) {
            readName = std::string(src.zDir) +
                       (strcmp(src.zDir, "/") ? "/" : "") + base;
            pIO->alias(readName, src.zReal);
        } else {
            readName = base;
            pIO->aliasData(readName, src.pData, src.nByte);
        }
        const aiScene *pScene = importer.ReadFile(readName, IMPORT_FLAGS);
        if (!pIO->refusal().empty()) {
            why = pIO->refusal();
        } else if (pScene == nullptr) {
            why = importer.GetErrorString();
            if (why.empty()) why = "the reader gave no scene";
        } else {
            rc = sceneToItems(pWidget, src.zName, pScene, objc, objv);
        }
    } catch (const std::bad_alloc &) {
        why = "out of memory";
    } catch (const std::exception &e) {
        why = e.what();
    } catch (...) {
        why = "the reader failed";
    }
    if (why.empty()) return rc;
    // Assimp's reasons name the data by the name it was read under.
    for (size_t i; !readName.empty() && (i = why.find(readName)) != std::string::npos;) {
        why.replace(i, readName.size(), src.zName);
    }
    return importError(interp, src.zName, why.c_str());
}

// Checks that zPath (named zName in messages) is a regular file that can be
// opened for reading, and puts its real path into *pzReal and its real
// directory into *pzDir (both malloc'd). Returns TCL_OK, or TCL_ERROR with
// a message naming the file and nothing held.
int checkFile(Tcl_Interp *interp, const char *zName, const char *zPath,
              char **pzReal, char **pzDir) {
    int fd = open(zPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return importError(interp, zName, Tcl_ErrnoMsg(errno));
    struct stat st;
    int rc = fstat(fd, &st);
    int e = errno;
    close(fd);
    if (rc != 0) return importError(interp, zName, Tcl_ErrnoMsg(e));
    if (!S_ISREG(st.st_mode)) {
        return importError(interp, zName, S_ISDIR(st.st_mode)
                                              ? "is a directory"
                                              : "not a regular file");
    }
    char *zReal = realpath(zPath, nullptr);
    const char *zSlash = zReal ? strrchr(zReal, '/') : nullptr;
    if (zSlash == nullptr) {
        free(zReal);
        return importError(interp, zName, "cannot resolve its directory");
    }
    size_t nDir = zSlash == zReal ? 1 : (size_t)(zSlash - zReal);   // "/"
    char *zDir = (char *)malloc(nDir + 1);
    memcpy(zDir, zReal, nDir);
    zDir[nDir] = '\0';
    *pzReal = zReal;
    *pzDir = zDir;
    return TCL_OK;
}

}  // namespace

extern "C" {

// import FILE ?-format NAME? ?OPTION VALUE ...?: reads the mesh file and
// makes one polygon item per mesh a node of it names (see the file's
// header); the option words are those of "create polygon", applied to
// every item after the file's own. Result: the list of the new
// identifiers. On failure the scene is unchanged, with a message
// "couldn't import "FILE": REASON" (the reader's reason when it fails), an
// unknown format's, or Tk's for a bad option word.
int VlxImportCommand(VlxWidget *pWidget, Tcl_Interp *interp, int objc,
                     Tcl_Obj *const objv[]) {
    VLX_ASSERT(objc >= 3);
    const char *zFormat = nullptr;
    VlxScoped<Tcl_Obj *> apWord((Tcl_Obj **)VlxAlloc(sizeof(Tcl_Obj *) * objc));
    int nWord = 0;
    for (int i = 3; i < objc; i += 2) {
        if (i + 1 < objc && strcmp(Tcl_GetString(objv[i]), "-format") == 0) {
            zFormat = Tcl_GetString(objv[i + 1]);
            continue;
        }
        apWord[nWord++] = objv[i];
        if (i + 1 < objc) apWord[nWord++] = objv[i + 1];
    }
    // Tcl's translation of ~; messages name the file as given.
    const char *zName = Tcl_GetString(objv[2]);
    Tcl_DString ds;
    const char *zPath = Tcl_TranslateFileName(interp, zName, &ds);
    if (zPath == nullptr) return TCL_ERROR;
    char *zReal = nullptr;
    char *zDir = nullptr;
    int rc = checkFile(interp, zName, zPath, &zReal, &zDir);
    if (rc == TCL_OK) {
        ImportSource src = {zName, zReal, zDir, nullptr, 0, zFormat};
        rc = importSource(pWidget, src, nWord, apWord.get());
        free(zReal);
        free(zDir);
    }
    Tcl_DStringFree(&ds);
    return rc;
}

// The import of nByte bytes at pData, read as the format whose extension
// zFormat names (null: by their content), named zName in messages, with
// objc option words: the path of VlxImportCommand after the file is read,
// with no side files (every file the data names is refused). For the fuzz
// harness. Returns TCL_OK with the identifiers as the result, or TCL_ERROR
// with a message and the scene unchanged.
int VlxImportMemory(VlxWidget *pWidget, const char *zName, const void *pData,
                    size_t nByte, const char *zFormat, int objc,
                    Tcl_Obj *const objv[]) {
    ImportSource src = {zName, nullptr, nullptr, pData, nByte, zFormat};
    return importSource(pWidget, src, objc, objv);
}

}  // extern "C"
