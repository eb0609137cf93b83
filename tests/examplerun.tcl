# examplerun.tcl --
#
#	Runs one script of examples/ the way wish would, in a process of its
#	own, and reports whether it drew. Used by examples.test:
#
#	    tclsh examplerun.tcl EXAMPLE.tcl
#
#	Sources the example, lets the event loop run for a moment (animations
#	included), then looks at every vorlix widget on the screen: each must
#	show at least two distinct colours in a grid of samples, so that a
#	widget left blank in its background colour fails. Errors of the script
#	and background errors fail as well. Finally every window is destroyed
#	and the package's resource counters must all be back at 0. Prints one
#	line "OK n" (n vorlix widgets checked) and exits 0, or prints what went
#	wrong and exits 1.

package require Tk
package require img::window

set zExample [lindex $argv 0]
set lError {}
interp bgerror {} [list apply {{zMsg dOpts} {
    lappend ::lError "background error: [dict get $dOpts -errorinfo]"
}}]
# A hung example must not hang the suite.
after 30000 {puts "timeout: the example did not settle"; exit 1}

set argv {}
set argc 0
set argv0 $zExample
if {[catch {uplevel #0 [list source $zExample]} zMsg dOpts]} {
    puts "error: [dict get $dOpts -errorinfo]"
    exit 1
}

# Let the example draw and run whatever it schedules for a while.
set vlxDone 0
after 700 {set vlxDone 1}
vwait vlxDone
update

# Every vorlix widget in the window tree.
proc vorlixWidgets {w} {
    set lOut {}
    foreach c [winfo children $w] {
	if {[winfo class $c] eq "Vorlix"} {lappend lOut $c}
	lappend lOut {*}[vorlixWidgets $c]
    }
    return $lOut
}

set lWidget [vorlixWidgets .]
if {![llength $lWidget]} {
    lappend lError "no vorlix widget"
}
foreach w $lWidget {
    if {![winfo ismapped $w]} {
	lappend lError "$w is not mapped"
	continue
    }
    set img [image create photo -format window -data $w]
    set W [image width $img]
    set H [image height $img]
    set aSeen [dict create]
    for {set i 1} {$i < 20} {incr i} {
	for {set j 1} {$j < 20} {incr j} {
	    dict set aSeen [$img get [expr {$W * $i / 20}] [expr {$H * $j / 20}]] 1
	}
    }
    image delete $img
    if {[dict size $aSeen] < 2} {
	lappend lError "$w shows only [dict keys $aSeen]"
    }
}

foreach w [winfo children .] {
    destroy $w
}
update
if {[llength [info commands vorlix_alloc]]} {
    dict for {zName nCount} [vorlix_alloc] {
	if {$nCount != 0} {
	    lappend lError "counter \"$zName\" is $nCount after destroying every widget"
	}
    }
}

if {[llength $lError]} {
    puts [join $lError \n]
    exit 1
}
puts "OK [llength $lWidget]"
exit 0
