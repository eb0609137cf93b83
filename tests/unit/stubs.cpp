// stubs.cpp -- fills the stub tables of the unit-test binary.
//
// The package's objects call Tcl and Tk only through the stub pointers that
// Tcl_InitStubs and Tk_InitStubs set. This file is compiled with the stub
// defines so that those calls fill the same pointers the package reads; the
// rest of the harness links Tcl and Tk directly.

#include <tcl.h>
#include <tk.h>

#include "vlxunit.h"

// Initialises the stub tables from interp, the Tk ones only when withTk is
// set (Tk must already be initialised in interp). Returns 1 on success, 0
// with the message in interp's result otherwise.
extern "C" int vlxUnitInitStubs(Tcl_Interp *interp, int withTk) {
    if (Tcl_InitStubs(interp, "8.3", 0) == NULL) {
        return 0;
    }
    if (withTk && Tk_InitStubs(interp, "8.3", 0) == NULL) {
        return 0;
    }
    return 1;
}
