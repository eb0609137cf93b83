# soak.tcl --
#
#	The resident memory that widget lives with hit tests leave behind:
#
#	    wish soak.tcl ?-lives N? ?-via find|select? ?-x LEFT?
#
#	Each life creates an 800x600 widget with a lit mesh, separate items and
#	overlays, draws it, runs hit tests over it (-via find: the package's
#	find viewport and pick; -via select: the test library's selection
#	pass, the way the package hit-tested before) and destroys it. Prints
#	"rss0 BYTES" after the first ten lives (when the process has its
#	working set), "rss BYTES" after the last, "perlife BYTES" for the
#	growth per life between them, and exits.

set dir [file dirname [file normalize [info script]]]
source [file join $dir scenes.tcl]
set build $env(VLX_BUILD_DIR)
set auto_path [linsert $auto_path 0 $build]
package require Vorlix
load [file join $build bench libvlxbench[info sharedlibextension]] Vlxbench

set opt [dict create -lives 300 -via find -x 0]
foreach {k v} $argv {
    dict set opt $k $v
}
if {[dict get $opt -via] eq "select"} {
    load [file join $build libvlxtest[info sharedlibextension]] Vlxtest
}
wm geometry . 800x600+[dict get $opt -x]+0

set faces [scenes::heightField 40 25]
set tris [scenes::triangles 200 0.05]

# One widget life.
proc life {} {
    vorlix .w -width 800 -height 600
    pack .w
    .w create light {0.3 -0.5 2.0}
    .w create polygon $::faces -smooth 1
    foreach c $::tris {
	.w create polygon $c
    }
    .w create line {-0.5 -0.4 0 0.5 0.4 0} -width 3
    .w create 2dtext {400 300} -text "soak"
    .w create 2dpolygon {10 10 100 10 100 60}
    update
    for {set i 0} {$i < 10} {incr i} {
	set x [expr {100 + 60 * $i}]
	if {[dict get $::opt -via] eq "select"} {
	    vlxtest::select .w $x 300 $x 300
	} else {
	    .w find viewport($x,300)
	    .w pick $x 300
	}
    }
    destroy .w
    update
}

set n [dict get $opt -lives]
for {set i 0} {$i < 10} {incr i} {
    life
}
set rss0 [vlxbench::rss]
for {set i 10} {$i < $n} {incr i} {
    life
}
set rss [vlxbench::rss]
puts "rss0 $rss0"
puts "rss $rss"
puts "perlife [expr {double($rss - $rss0) / max(1, $n - 10)}]"
exit 0
