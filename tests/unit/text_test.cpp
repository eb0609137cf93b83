// text_test.cpp -- the text overlay's conversion of a rendered raster into
// darkness levels and the coverage it keeps in its atlas, which no script
// can see directly.
//
// The rasters are built in memory in the layout VlxSurfaceRasterText fills
// (red, green and blue bytes per pixel, rows top first), so no display is
// needed.

#include <gtest/gtest.h>

#include <string.h>

#include "vlxInt.h"

// Test entry points of vlxtext.cpp.
extern "C" int VlxTextTestLevel(const unsigned char *pRgb);
extern "C" void VlxTextTestCoverage(const unsigned char *aRgb, int w, int h,
                                    unsigned char *aAlpha);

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

// The coverage keeps the raster's layout, one byte a pixel, rows top first,
// and gives level k the opacity k / 4 as a byte: 0, 64, 128, 191, 255.
TEST(TextCoverage, OneOpacityBytePerPixelInTheRastersOrder) {
    Image img(5, 2);
    img.set(0, 0, 0x000000);        // level 4
    img.set(1, 0, 0x202020);        // s = 96, level 3
    img.set(2, 0, 0x646464);        // s = 300, level 2
    img.set(3, 0, 0xc0c0c0);        // s = 576, level 1
    img.set(3, 1, 0x000000);        // bottom row: level 4
    unsigned char aAlpha[10];
    memset(aAlpha, 0xaa, sizeof(aAlpha));
    VlxTextTestCoverage(img.get(), 5, 2, aAlpha);
    const unsigned char aWant[10] = {255, 191, 128, 64, 0, 0, 0, 0, 255, 0};
    for (int i = 0; i < 10; i++) EXPECT_EQ(aWant[i], aAlpha[i]) << "pixel " << i;
}

// The conversion may write over the raster it reads, as the text does.
TEST(TextCoverage, InPlace) {
    Image img(3, 1);
    img.set(0, 0, 0x404040);        // level 3
    img.set(2, 0, 0x000000);        // level 4
    unsigned char *pRgb = const_cast<unsigned char *>(img.get());
    VlxTextTestCoverage(pRgb, 3, 1, pRgb);
    EXPECT_EQ(191, pRgb[0]);
    EXPECT_EQ(0, pRgb[1]);
    EXPECT_EQ(255, pRgb[2]);
}

}  // namespace
