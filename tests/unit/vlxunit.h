// vlxunit.h -- what the unit-test harness offers the test files.
//
// tests/unit/main.cpp creates one Tcl interpreter before any test runs and
// fills the stub tables through which the package's code reaches Tcl and
// Tk. When DISPLAY is set (tests/run.sh always sets it) Tk is initialised in
// that interpreter too, so package code that needs a main window can run.

#ifndef VLXUNIT_H
#define VLXUNIT_H

#include <tcl.h>

// The interpreter made by the harness; never null while tests run.
Tcl_Interp *vlxUnitInterp(void);

// 1 when Tk was initialised in vlxUnitInterp(), 0 when there is no display.
int vlxUnitHasTk(void);

// Fills the Tcl stub table, and the Tk ones when withTk is set, from interp.
// Returns 1 on success; on failure the message is in interp's result.
// Defined in stubs.cpp, the one harness file compiled for the stub tables.
extern "C" int vlxUnitInitStubs(Tcl_Interp *interp, int withTk);

#endif // VLXUNIT_H
