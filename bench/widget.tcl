# widget.tcl --
#
#	The widget's side of the benchmark, one scene per run of wish:
#
#	    wish widget.tcl SCENE ?-option value ...?
#
#	It loads the package and the helper library from the build directory
#	($env(VLX_BUILD_DIR)), makes an 800x600 widget, builds the scene of
#	scenes.tcl and prints what it measured, one "KEY VALUE" line each;
#	times are in milliseconds.
#
#	A frame is one full redraw, timed from the request to the finished
#	picture: configure -background (a redraw of everything, as any change
#	of options asks for), update idletasks (the idle callback draws, flushes
#	and swaps the buffers), then glFinish, so that no GL work is left
#	pending when the clock stops. The reference programs time the same
#	clear, draw, swap and glFinish.

set dir [file dirname [file normalize [info script]]]
source [file join $dir scenes.tcl]
set build $env(VLX_BUILD_DIR)
set auto_path [linsert $auto_path 0 $build]
package require Vorlix
load [file join $build bench libvlxbench[info sharedlibextension]] Vlxbench
set testlib [file join $build libvlxtest[info sharedlibextension]]
if {[file exists $testlib]} {
    load $testlib Vlxtest
}

set opt [dict create -reps 10 -warmup 2 -count 10000 -side 0.02 -nx 1000 -ny 500 \
	-finds 10000 -points 1000000 -values 1000000]
set scene [lindex $argv 0]
foreach {k v} [lrange $argv 1 end] {
    dict set opt $k $v
}
proc opt {k} {
    return [dict get $::opt $k]
}

proc report {key value} {
    puts "$key $value"
    flush stdout
}

set background {0.15 0.25 0.45}
set transformScript {rotate 6 0 0 1 scale 1.01 0.99 1 move 0.001 0 0}

# Makes the 800x600 widget .w and reports its projection.
proc makeWidget {args} {
    wm geometry . 800x600+0+0
    vorlix .w -width 800 -height 600 -background $::background {*}$args
    pack .w -fill both -expand 1
    update
    while {![winfo ismapped .w]} {
	after 5
	update
    }
    after 50
    update
    report proj [.w projection]
}

proc light {} {
    .w create light {0.3 -0.5 2.0}
}

# Times -reps full redraws after -warmup untimed ones; reports each as
# "time MS" under the given key, then "drawn N", the pixels of the last
# frame that are not the background.
proc frames {{key time}} {
    set reps [opt -reps]
    set warmup [opt -warmup]
    for {set r 0} {$r < $warmup + $reps} {incr r} {
	set n0 [redraws]
	set t0 [clock microseconds]
	.w configure -background $::background
	update idletasks
	vlxbench::finish
	set t1 [clock microseconds]
	if {[redraws] == $n0} {
	    error "no redraw happened"
	}
	if {$r >= $warmup} {
	    report $key [expr {($t1 - $t0) / 1000.0}]
	}
    }
    report drawn [vlxbench::drawn {*}$::background [winfo width .w] [winfo height .w]]
}

# The widget's count of full redraws where the test library is at hand.
proc redraws {} {
    if {[llength [info commands vlxtest::redraws]]} {
	return [vlxtest::redraws .w]
    }
    return [incr ::fakeRedraws]
}

# Times a script -reps times after -warmup untimed runs; reports each.
proc timeScript {key script {count 1}} {
    for {set r 0} {$r < [opt -warmup] + [opt -reps]} {incr r} {
	set t0 [clock microseconds]
	for {set i 0} {$i < $count} {incr i} {
	    uplevel 1 $script
	}
	set t1 [clock microseconds]
	if {$r >= [opt -warmup]} {
	    report $key [expr {($t1 - $t0) / 1000.0 / $count}]
	}
    }
}

# The matrix of the transform script, row by row (an affine script: the
# images of the origin and the three unit points give it).
proc scriptMatrix {script} {
    lassign [::vorlix::transform {0 0 0} {1 0 0} {0 1 0} {0 0 1} $script] o ex ey ez
    set m {}
    foreach r {0 1 2} {
	set t [lindex $o $r]
	lappend m [expr {[lindex $ex $r] - $t}] [expr {[lindex $ey $r] - $t}] \
		[expr {[lindex $ez $r] - $t}] $t
    }
    lappend m 0 0 0 1
    return $m
}

# n heights of a point cloud, as a script computes them: a list built with
# lappend from expr.
proc heights {n} {
    set zs {}
    for {set i 0} {$i < $n} {incr i} {
	lappend zs [expr {sin($i * 0.0007) * cos($i * 0.0013)}]
    }
    return $zs
}

switch -- $scene {
    mesh {
	# One smooth, lit height field: frames and transforming its vertices.
	# The faces go as one word, a list of coordinate lists.
	makeWidget
	light
	set faces [scenes::heightField [opt -nx] [opt -ny]]
	set id [.w create polygon $faces -smooth 1]
	unset faces
	update
	report triangles [dict get [.w statistics all] nFace]
	frames
	report matrix [scriptMatrix $transformScript]
	timeScript xform {.w transform $id $::transformScript}
	report nvertex [expr {([opt -nx] + 1) * ([opt -ny] + 1)}]
	# The exact hit on the mesh against the viewport search it starts with.
	update
	timeScript meshfind {.w find viewport(400,300)}
	timeScript meshpick {.w pick 400 300}
    }
    memory {
	# The resident memory the same height field costs: from before the
	# create to after it (the script's lists exist before and after), and
	# what the first frame adds (the GL driver's own working memory).
	makeWidget
	light
	set faces [scenes::heightField [opt -nx] [opt -ny]]
	update
	set rss0 [vlxbench::rss]
	set t0 [clock microseconds]
	set id [.w create polygon $faces -smooth 1]
	set t1 [clock microseconds]
	set rss1 [vlxbench::rss]
	update
	vlxbench::finish
	set rss2 [vlxbench::rss]
	report create [expr {($t1 - $t0) / 1000.0}]
	report rss [expr {$rss1 - $rss0}]
	report rssframe [expr {$rss2 - $rss1}]
	report triangles [dict get [.w statistics all] nFace]
    }
    tris {
	# Separate lit polygon items of one triangle each.
	makeWidget
	light
	foreach c [scenes::triangles [opt -count] [opt -side]] {
	    .w create polygon $c
	}
	update
	frames
    }
    textured {
	# Separate items of one square face each, all textured from one photo.
	makeWidget
	set img [scenes::texture]
	foreach c [scenes::squares [opt -count] [opt -side]] {
	    .w create polygon $c -teximage $img
	}
	update
	set rss [vlxbench::rss]
	frames
	report rss [vlxbench::rss]
    }
    translucent {
	# Separate translucent triangles, drawn back to front.
	makeWidget -enablealpha 1
	foreach c [scenes::triangles [opt -count] [opt -side]] {
	    .w create polygon $c -color {1 0.5 0.2 0.5}
	}
	update
	frames
    }
    create {
	# Creating -count polygon items from a script, then finding a tag that 10
	# of them carry.
	makeWidget
	set all [scenes::triangles [opt -count] [opt -side]]
	set step [expr {[opt -count] / 10}]
	for {set r 0} {$r < [opt -warmup] + [opt -reps]} {incr r} {
	    .w delete all
	    update
	    set t0 [clock microseconds]
	    foreach c $all {
		.w create polygon $c
	    }
	    set t1 [clock microseconds]
	    if {$r >= [opt -warmup]} {
		report create [expr {($t1 - $t0) / 1000.0}]
	    }
	}
	set ids [.w find all]
	for {set i 0} {$i < [opt -count]} {incr i $step} {
	    .w addtag [lindex $ids $i] special
	}
	update
	if {[llength [.w find special]] != 10} {
	    error "the tag is not on 10 items"
	}
	timeScript find {.w find special} [opt -finds]
    }
    pick {
	# One hit test over -count items against one redraw of them, and the
	# exact hit of pick.
	makeWidget
	foreach c [scenes::triangles [opt -count] [opt -side]] {
	    .w create polygon $c
	}
	update
	frames redraw
	timeScript pick {set hits [.w find viewport(400,300)]}
	report hits [llength $hits]
	timeScript exact {.w pick 400 300}
	report closeenough [.w cget -closeenough]
    }
    list {
	# ::vorlix::transform of one list of -points points, and the least a
	# command must do to return the same list.
	set pts {}
	for {set i 0} {$i < 3 * [opt -points]} {incr i} {
	    lappend pts [expr {($i % 1000) * 0.001}]
	}
	report matrix [scriptMatrix $transformScript]
	timeScript list {::vorlix::transform $pts $::transformScript}
	timeScript floor {vlxbench::listfloor $pts}
    }
    colormap {
	# ::vorlix::colormap of -values numbers and the hand-written loops of
	# vlxbench::colormapref over the same list, plain ("ref") and reading
	# doubles from their internal form ("peek"), in turn in every
	# repetition (which goes first rotates), after a check that all build
	# the same list; and what a script takes to make the values: a loop of
	# lappend and expr, and lrepeat of one number.
	set n [opt -values]
	timeScript build {set zs [heights $n]}
	timeScript lrepeat {set same [lrepeat $n 0.5]}
	unset same
	set parts {}
	for {set k 0} {$k < 256} {incr k} {
	    lappend parts $k
	}
	set palette [::vorlix::colormap viridis $parts -range {0 255}]
	set sides {
	    colormap {::vorlix::colormap viridis $zs}
	    ref {vlxbench::colormapref $palette $zs}
	    peek {vlxbench::colormapref -peek $palette $zs}
	}
	set expected [::vorlix::colormap viridis $zs]
	dict for {side script} $sides {
	    if {![vlxbench::samenumbers $expected [eval $script]]} {
		error "$side builds another list"
	    }
	}
	unset expected
	set names [dict keys $sides]
	for {set r 0} {$r < [opt -warmup] + [opt -reps]} {incr r} {
	    set first [expr {$r % 3}]
	    foreach side [concat [lrange $names $first end] [lrange $names 0 $first-1]] {
		set script [dict get $sides $side]
		set t0 [clock microseconds]
		set colors [eval $script]
		set t1 [clock microseconds]
		unset colors
		set t($side) [expr {($t1 - $t0) / 1000.0}]
	    }
	    if {$r >= [opt -warmup]} {
		foreach side $names {
		    report $side $t($side)
		}
	    }
	}
    }
    default {
	error "unknown scene $scene"
    }
}
exit 0
