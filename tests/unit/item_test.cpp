// item_test.cpp -- internals of the item framework that no script reaches
// without gigabytes of memory: the size check of item blocks at its limit.

#include <gtest/gtest.h>

#include "vlxInt.h"
#include "vlxunit.h"

namespace {

TEST(BlockSize, TheLimitItselfPassesOneMoreIsAnError) {
    Tcl_Interp *interp = vlxUnitInterp();
    EXPECT_EQ(TCL_OK, VlxCheckBlockSize(interp, 0));
    EXPECT_EQ(TCL_OK, VlxCheckBlockSize(interp, VLX_BLOCK_MAX));
    EXPECT_EQ(TCL_ERROR, VlxCheckBlockSize(interp, VLX_BLOCK_MAX + 1ull));
    EXPECT_STREQ("Too many coordinates: an item holds at most 4294967040 bytes",
                 Tcl_GetStringResult(interp));
    // Far beyond: what 32-bit arithmetic would have wrapped to a small size.
    EXPECT_EQ(TCL_ERROR, VlxCheckBlockSize(nullptr, 0x100000010ull));
    Tcl_ResetResult(interp);
}

TEST(BlockSizeDeathTest, AllocBeyondTheLimitIsTheCallersFault) {
    EXPECT_DEATH(VlxAlloc((size_t)VLX_BLOCK_MAX + 1),
                 "failed assertion `nByte <= VLX_BLOCK_MAX'");
}

}  // namespace
