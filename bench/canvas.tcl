# canvas.tcl --
#
#	Tk's canvas as the reference of item creation and tag search:
#
#	    wish canvas.tcl ?-option value ...?
#
#	Creates -count polygons (the triangles of scenes.tcl in window pixels)
#	from a script, -reps times after -warmup untimed runs, then times
#	"find withtag" of a tag that 10 of them carry. Prints "KEY VALUE"
#	lines like widget.tcl; times are in milliseconds.

set dir [file dirname [file normalize [info script]]]
source [file join $dir scenes.tcl]

set opt [dict create -reps 5 -warmup 1 -count 100000 -side 0.02 -finds 10000]
foreach {k v} $argv {
    dict set opt $k $v
}
proc opt {k} {
    return [dict get $::opt $k]
}
proc report {key value} {
    puts "$key $value"
    flush stdout
}

wm geometry . 800x600+0+0
canvas .c -width 800 -height 600 -highlightthickness 0
pack .c
update

set all {}
foreach c [scenes::triangles [opt -count] [opt -side]] {
    lappend all [scenes::toPixels $c]
}
for {set r 0} {$r < [opt -warmup] + [opt -reps]} {incr r} {
    .c delete all
    update
    set t0 [clock microseconds]
    foreach c $all {
	.c create polygon $c
    }
    set t1 [clock microseconds]
    if {$r >= [opt -warmup]} {
	report create [expr {($t1 - $t0) / 1000.0}]
    }
}
set ids [.c find all]
set step [expr {[opt -count] / 10}]
for {set i 0} {$i < [opt -count]} {incr i $step} {
    .c addtag special withtag [lindex $ids $i]
}
update
if {[llength [.c find withtag special]] != 10} {
    error "the tag is not on 10 items"
}
for {set r 0} {$r < [opt -warmup] + [opt -reps]} {incr r} {
    set t0 [clock microseconds]
    for {set i 0} {$i < [opt -finds]} {incr i} {
	.c find withtag special
    }
    set t1 [clock microseconds]
    if {$r >= [opt -warmup]} {
	report find [expr {($t1 - $t0) / 1000.0 / [opt -finds]}]
    }
}
exit 0
