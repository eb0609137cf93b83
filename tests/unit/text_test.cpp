// text_test.cpp -- the text overlay's conversion of a rendered raster into
// darkness levels and one-bit planes, which no script can see directly.
//
// The rasters are built in memory in the layout VlxSurfaceRasterText fills
// (red, green and blue bytes per pixel, rows top first), so no display is
// needed.

#include <gtest/gtest.h>

#include <string.h>

#include "vlxInt.h"

// Test entry points of vlxtext.cpp.
extern "C" int VlxTextTestLevel(const unsigned char *pRgb);
extern "C" unsigned char *VlxTextTestPlanes(const unsigned char *aRgb, int w,
                                            int h, unsigned char *apPlane[4]);

namespace {

// A w x h raster, all white to begin with; set() takes a pixel as 0xRRGGBB.
class Image {
  public:
    Image(int w, int h) : w_(w), aData_(new unsigned char[3 * w * h]) {
        memset(aData_, 0xff, 3 * w * h);
    }
    ~Image() { delete[] aData_; }
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;

    void set(int x, int y, unsigned long pixel) {
        unsigned char *p = at(x, y);
        p[0] = (unsigned char)(pixel >> 16);
        p[1] = (unsigned char)(pixel >> 8);
        p[2] = (unsigned char)pixel;
    }
    unsigned char *at(int x, int y) { return aData_ + 3 * (y * w_ + x); }
    const unsigned char *get() { return aData_; }

  private:
    int w_;
    unsigned char *aData_;
};

// The darkness level follows the sum s of the three colour bytes:
// floor((768 - s) / 192), so 4 only for black and 0 from 577 on.
TEST(TextLevels, BoundariesOfTheSumOfColourBytes) {
    struct {
        unsigned long pixel;
        int level;
    } const aCase[] = {
        {0x000000, 4},              // s = 0
        {0x000001, 3},              // s = 1
        {0x404040, 3},              // s = 192
        {0xc1 << 8, 2},             // s = 193, all in green
        {0x808000, 2},              // s = 256
        {0x800080, 2},              // s = 256, red and blue
        {0x808080, 2},              // s = 384
        {0x818080, 1},              // s = 385
        {0xc0c0c0, 1},              // s = 576
        {0xc1c0c0, 0},              // s = 577
        {0xffffff, 0},              // s = 765, the background
    };
    Image img(1, 1);
    for (const auto &c : aCase) {
        img.set(0, 0, c.pixel);
        EXPECT_EQ(c.level, VlxTextTestLevel(img.at(0, 0)))
            << "pixel 0x" << std::hex << c.pixel;
    }
}

// Builds the planes of img and checks the block's layout: plane k starts k
// plane sizes in, where a plane is 8 * ceil(ceil(w / 8) / 8) * h bytes.
struct Planes {
    unsigned char *pBlock;
    unsigned char *apPlane[4];
    Planes(Image &img, int w, int h) {
        pBlock = VlxTextTestPlanes(img.get(), w, h, apPlane);
        int nPlane = 8 * (((w + 7) / 8 + 7) / 8) * h;
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(pBlock + k * nPlane, apPlane[k]) << "plane " << k;
        }
    }
    ~Planes() { VlxFree(pBlock); }
};

// 10 pixels wide: rows of 2 bytes padded to 4, bottom row first, the
// leftmost pixel in bit 0x80, each pixel in the plane of its level only.
TEST(TextPlanes, TenPixelsWideRowsPadToFourBytes) {
    Image img(10, 3);
    img.set(0, 2, 0x000000);        // bottom row, leftmost: level 4
    img.set(9, 2, 0x000000);        // bottom row, rightmost: level 4
    img.set(1, 1, 0x646464);        // middle row: s = 300, level 2
    img.set(8, 0, 0xc0c0c0);        // top row: s = 576, level 1
    img.set(3, 0, 0x202020);        // top row: s = 96, level 3
    Planes planes(img, 10, 3);

    const unsigned char *p4 = planes.apPlane[3];
    EXPECT_EQ(0x80, p4[0]);         // row 0 of the plane is the image's bottom
    EXPECT_EQ(0x40, p4[1]);         // pixel 9: bit 0x40 of the second byte
    for (int i = 4; i < 12; i++) EXPECT_EQ(0, p4[i]) << "byte " << i;

    const unsigned char *p2 = planes.apPlane[1];
    EXPECT_EQ(0, p2[0]);
    EXPECT_EQ(0x40, p2[4]);         // the middle row starts at byte 4
    EXPECT_EQ(0, p2[5]);

    const unsigned char *p1 = planes.apPlane[0];
    EXPECT_EQ(0, p1[8]);
    EXPECT_EQ(0x80, p1[9]);         // pixel 8 of the top row, at byte 8 + 1
    const unsigned char *p3 = planes.apPlane[2];
    EXPECT_EQ(0x10, p3[8]);         // pixel 3 of the top row
    EXPECT_EQ(0, p3[9]);
    for (int i : {0, 1, 4, 5}) {
        EXPECT_EQ(0, p1[i]);
        EXPECT_EQ(0, p3[i]);
    }
}

// 33 pixels wide: rows of 5 bytes padded to 8; a black row fills the first
// four bytes and only the top bit of the fifth.
TEST(TextPlanes, ThirtyThreePixelsWideRowsPadToEightBytes) {
    Image img(33, 2);
    for (int x = 0; x < 33; x++) img.set(x, 0, 0x000000);
    img.set(32, 1, 0x000000);
    Planes planes(img, 33, 2);

    const unsigned char *p4 = planes.apPlane[3];
    // Bottom row (image row 1): only pixel 32.
    for (int i = 0; i < 4; i++) EXPECT_EQ(0, p4[i]) << "byte " << i;
    EXPECT_EQ(0x80, p4[4]);
    // Top row (image row 0), starting at byte 8.
    for (int i = 8; i < 12; i++) EXPECT_EQ(0xff, p4[i]) << "byte " << i;
    EXPECT_EQ(0x80, p4[12]);
    for (int k = 0; k < 3; k++) {
        for (int i = 0; i < 13; i++) {
            EXPECT_EQ(0, planes.apPlane[k][i]) << "plane " << k << " byte " << i;
        }
    }
}

}  // namespace
