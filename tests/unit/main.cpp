// main.cpp -- the harness of the unit-test binary.
//
// Creates one Tcl interpreter, initialises Tk in it when there is a display,
// fills the stub tables from it and runs every registered test. Death tests
// use the "threadsafe" style by default: Tk and Mesa start threads, and a
// re-executed child is safer than a forked one.

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <tcl.h>
#include <tk.h>

#include "vlxunit.h"

namespace {

Tcl_Interp *pUnitInterp = nullptr;
int hasTk = 0;

}  // namespace

Tcl_Interp *vlxUnitInterp(void) {
    return pUnitInterp;
}

int vlxUnitHasTk(void) {
    return hasTk;
}

// Runs the tests; exits with 1 when the interpreter cannot be set up.
int main(int argc, char **argv) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);

    Tcl_FindExecutable(argv[0]);
    pUnitInterp = Tcl_CreateInterp();
    if (Tcl_Init(pUnitInterp) != TCL_OK) {
        fprintf(stderr, "unit: Tcl_Init failed: %s\n",
                Tcl_GetStringResult(pUnitInterp));
        return 1;
    }
    const char *zDisplay = getenv("DISPLAY");
    if (zDisplay != nullptr && zDisplay[0] != '\0') {
        if (Tk_Init(pUnitInterp) != TCL_OK) {
            fprintf(stderr, "unit: Tk_Init failed: %s\n",
                    Tcl_GetStringResult(pUnitInterp));
            return 1;
        }
        hasTk = 1;
    }
    if (!vlxUnitInitStubs(pUnitInterp, hasTk)) {
        fprintf(stderr, "unit: stub tables: %s\n",
                Tcl_GetStringResult(pUnitInterp));
        return 1;
    }
    return RUN_ALL_TESTS();
}
