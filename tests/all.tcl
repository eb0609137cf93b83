# all.tcl -- runs test files in this one interpreter and reports the totals.
#
# Usage: tclsh8.6 tests/all.tcl ?FILE.test ...? ?tcltest-option value ...?
#
# With no file named it runs every tests/*.test in turn: that is for a
# developer at a desktop (it needs DISPLAY, and VLX_BUILD_DIR or a build in
# build/). tests/run.sh calls it with one file under a private X server.
# Options such as -match or -verbose are handed to each file as its argv.
#
# tcltest itself never exits non-zero, so the totals are collected here: the
# script exits with 0 only when at least one test ran, none failed and every
# file was sourced without an error. The last line it prints has the form
# "Totals: N passed, N failed, N skipped".

package require Tk
package require tcltest 2

namespace eval ::vlxrun {
    variable here [file dirname [file normalize [info script]]]
    variable passed 0
    variable failed 0
    variable skipped 0
    variable total 0
    variable errors {}
}

# Called by tcltest::cleanupTests just before it resets its counters: adds
# the finished file's counts to the totals.
proc ::tcltest::cleanupTestsHook {} {
    variable numTests
    incr ::vlxrun::total $numTests(Total)
    incr ::vlxrun::passed $numTests(Passed)
    incr ::vlxrun::failed $numTests(Failed)
    incr ::vlxrun::skipped $numTests(Skipped)
}

# tcltest's cleanupTests ends the process when Tk is loaded, and a test file
# that calls exit would end the run before its failures are counted. Exit
# from cleanupTests ends the file instead; exit from anywhere else is an
# error of the file.
rename ::exit ::vlxrun::exit
proc ::exit {{status 0}} {
    set zCaller {}
    if {[info level] > 1} {
        catch {
            set zCaller [uplevel 1 [list namespace origin \
                    [lindex [info level -1] 0]]]
        }
    }
    if {$zCaller eq "::tcltest::cleanupTests"} {
        return -code error -errorcode {VLXRUN ENDFILE} "end of test file"
    }
    return -code error "the test file called exit $status"
}

# Sources one test file at global level with argv set to the options. An
# error that escapes the file is recorded; counts of tests that ran before it
# are still collected.
proc ::vlxrun::runFile {zFile lOptions} {
    variable errors
    set ::argv0 $zFile
    set ::argv $lOptions
    set ::argc [llength $lOptions]
    if {[catch {uplevel #0 [list source $zFile]} zMsg zOpts] &&
            [dict get $zOpts -errorcode] ne {VLXRUN ENDFILE}} {
        puts stderr "error while sourcing [file tail $zFile]:"
        puts stderr [dict get $zOpts -errorinfo]
        lappend errors [file tail $zFile]
    }
    # The file ended without cleanupTests: report what it did run.
    if {$::tcltest::numTests(Total) > 0} {
        catch {tcltest::cleanupTests}
    }
}

proc ::vlxrun::main {lArgs} {
    variable here
    variable errors
    set lFiles {}
    set lOptions {}
    foreach zArg $lArgs {
        if {[string match *.test $zArg] || [string match *.tcl $zArg]} {
            lappend lFiles [file normalize $zArg]
        } else {
            lappend lOptions $zArg
        }
    }
    if {![llength $lFiles]} {
        set lFiles [lsort [glob -nocomplain -directory $here *.test]]
    }
    if {![info exists ::env(VLX_BUILD_DIR)]} {
        set ::env(VLX_BUILD_DIR) [file join [file dirname $here] build]
    }
    # The main window is never used by the tests; keep it off the screen so
    # that it cannot cover a test window.
    wm withdraw .

    foreach zFile $lFiles {
        if {![file readable $zFile]} {
            puts stderr "no such test file: $zFile"
            lappend errors [file tail $zFile]
            continue
        }
        runFile $zFile $lOptions
    }

    variable passed
    variable failed
    variable skipped
    variable total
    if {[llength $errors]} {
        puts "Files with errors: [join $errors {, }]"
    }
    if {$total == 0 && ![llength $errors]} {
        puts "No test ran."
        lappend errors {no test}
    }
    puts "Totals: $passed passed, $failed failed, $skipped skipped"
    flush stdout
    ::vlxrun::exit [expr {$failed > 0 || [llength $errors] ? 1 : 0}]
}

::vlxrun::main $::argv
