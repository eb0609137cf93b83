# canvas.tcl --
#
#	Tk's canvas as the reference of item creation and tag search:
#
#	    wish canvas.tcl ?-option value ...?
#
#	Serves the benchmark driver like widget.tcl ("ready", then one task
#	per line of standard input, each answered with "KEY VALUE" lines and
#	"done"; "quit" ends it); each task runs once, whatever the count the
#	line asks for. Task "create" creates -count polygons (the
#	triangles of scenes.tcl in window pixels) from a script, after deleting
#	the last ones, and then, untimed, gives 10 of them a tag; task "find"
#	times "find withtag" of that tag over -finds searches. Times are in
#	milliseconds.

set dir [file dirname [file normalize [info script]]]
source [file join $dir scenes.tcl]

set opt [dict create -count 100000 -side 0.02 -finds 10000 -x 0]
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

wm geometry . 800x600+[opt -x]+0
canvas .c -width 800 -height 600 -highlightthickness 0
pack .c
update

set all {}
foreach c [scenes::triangles [opt -count] [opt -side]] {
    lappend all [scenes::toPixels $c]
}
proc create {} {
    .c delete all
    update
    set t0 [clock microseconds]
    foreach c $::all {
	.c create polygon $c
    }
    set t1 [clock microseconds]
    set ids [.c find all]
    set step [expr {[opt -count] / 10}]
    for {set i 0} {$i < [opt -count]} {incr i $step} {
	.c addtag special withtag [lindex $ids $i]
    }
    update
    if {[llength [.c find withtag special]] != 10} {
	error "the tag is not on 10 items"
    }
    return [expr {($t1 - $t0) / 1000.0}]
}
proc find {} {
    set t0 [clock microseconds]
    for {set i 0} {$i < [opt -finds]} {incr i} {
	.c find withtag special
    }
    set t1 [clock microseconds]
    return [expr {($t1 - $t0) / 1000.0 / [opt -finds]}]
}

create
puts ready
flush stdout
while {[gets stdin line] >= 0 && $line ne "quit"} {
    switch -- [lindex $line 0] {
	create {report create [create]}
	find {report find [find]}
	default {error "unknown task $line"}
    }
    puts done
    flush stdout
}
exit 0
