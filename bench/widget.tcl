# widget.tcl --
#
#	The widget's side of the benchmark, one scene per run of wish:
#
#	    wish widget.tcl SCENE ?-option value ...?
#
#	It loads the package and the helper library from the build directory
#	($env(VLX_BUILD_DIR)), makes an 800x600 widget, builds the scene of
#	scenes.tcl, prints what it found out while doing so ("KEY VALUE"
#	lines) and "ready", and then serves the benchmark driver like the
#	reference programs: it reads one line "TASK ?COUNT?" at a time from
#	standard input, runs the task COUNT times in a row (default once) and
#	answers with "KEY VALUE" lines (the mean time of one run, in
#	milliseconds) and "done"; "quit" ends it after its closing lines.
#	The driver keeps this process and the references' alive side by side
#	and has them take turns, one repetition each.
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

set opt [dict create -count 10000 -side 0.02 -nx 1000 -ny 500 -finds 10000 \
	-points 1000000 -values 1000000 -x 0 -multisample 0 -texfilter linear \
	-boxes {} -stl {} -ply {} -file {} -via import]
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

# Makes the 800x600 widget .w, its window's left edge at -x on the top of
# the screen, and reports its projection.
proc makeWidget {args} {
    wm geometry . 800x600+[opt -x]+0
    vorlix .w -width 800 -height 600 -background $::background \
	-multisample [opt -multisample] {*}$args
    if {[.w cget -multisample] != [opt -multisample]} {
	error "no visual of [opt -multisample] samples"
    }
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

# $count full redraws in a row, each checked to be one; reports the mean
# time of one as "KEY MS".
proc frame {{key frame}} {
    set n0 [redraws]
    set t0 [clock microseconds]
    for {set i 0} {$i < $::count} {incr i} {
	.w configure -background $::background
	update idletasks
	vlxbench::finish
    }
    set t1 [clock microseconds]
    if {[redraws] != $n0 + $::count} {
	error "[expr {[redraws] - $n0}] redraws for $::count requests"
    }
    report $key [expr {($t1 - $t0) / 1000.0 / $::count}]
}

# Reports "drawn N", the pixels of the last frame that are not the
# background.
proc drawn {} {
    report drawn [vlxbench::drawn {*}$::background [winfo width .w] [winfo height .w]]
}

# The widget's count of full redraws where the test library is at hand.
proc redraws {} {
    if {[llength [info commands vlxtest::redraws]]} {
	return [vlxtest::redraws .w]
    }
    return [incr ::fakeRedraws]
}

# Runs a script n * $count times in the caller and reports the mean time of
# one run as "KEY MS".
proc timeScript {key script {n 1}} {
    set n [expr {$n * $::count}]
    set t0 [clock microseconds]
    for {set i 0} {$i < $n} {incr i} {
	uplevel 1 $script
    }
    set t1 [clock microseconds]
    report $key [expr {($t1 - $t0) / 1000.0 / $n}]
}

# The 64 window points of an 8 x 8 grid over the middle of the 800 x 600
# window (x 225 to 575, y 150 to 450), which the mesh covers: picks at
# one point alone measure that point's place in the pick index as much
# as the method.
set pickGrid {}
for {set i 0} {$i < 8} {incr i} {
    for {set j 0} {$j < 8} {incr j} {
	lappend pickGrid [expr {225 + 50 * $i}] [expr {150 + 43 * $j}]
    }
}

# Times the first hit test after the scene was made, which builds the
# widget's pick index, and reports it as "firstpick MS".
proc firstPick {} {
    set t0 [clock microseconds]
    .w find viewport(400,300)
    report firstpick [expr {([clock microseconds] - $t0) / 1000.0}]
}

# Like timeScript, but keeps every run's result until the runs are timed,
# so that freeing a large result (a list of a million numbers) is not
# part of the time of the next run.
proc timeKept {key script} {
    set kept {}
    set t0 [clock microseconds]
    for {set i 0} {$i < $::count} {incr i} {
	lappend kept [uplevel 1 $script]
    }
    set t1 [clock microseconds]
    report $key [expr {($t1 - $t0) / 1000.0 / $::count}]
}

# Answers the driver: "ready", then for every line "TASK ?COUNT?" read from
# standard input the script of that name in the dictionary tasks, run at
# the global level with ::count set to COUNT (default 1: the number of runs
# in a row that the task's figure is the mean of), and "done"; after
# "quit" or the end of the input, the script atEnd.
set count 1
proc serve {tasks {atEnd {}}} {
    puts ready
    flush stdout
    while {[gets stdin line] >= 0 && $line ne "quit"} {
	lassign $line task ::count
	if {$::count eq ""} {
	    set ::count 1
	}
	if {![dict exists $tasks $task]} {
	    error "unknown task $task"
	}
	uplevel #0 [dict get $tasks $task]
	puts done
	flush stdout
    }
    uplevel #0 $atEnd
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
	# One smooth, lit height field: frames, a hit test at the middle of
	# the window, and transforming its vertices (which moves the mesh:
	# the driver asks for it after the frames and the picks). The faces
	# go as one word, a list of coordinate lists.
	makeWidget
	light
	set faces [scenes::heightField [opt -nx] [opt -ny]]
	set t0 [clock microseconds]
	set id [.w create polygon $faces -smooth 1]
	report create [expr {([clock microseconds] - $t0) / 1000.0}]
	unset faces
	update
	firstPick
	report triangles [dict get [.w statistics all] nFace]
	report nvertex [expr {([opt -nx] + 1) * ([opt -ny] + 1)}]
	report matrix [scriptMatrix $transformScript]
	foreach o {cameralocation cameracenter cameraup visibleangle closeenough} {
	    report $o [.w cget -$o]
	}
	serve {
	    frame frame
	    pick {
		timeScript pick {set hits [.w find viewport(400,300)]}
		report hits [llength $hits]
	    }
	    mfind {timeScript mfind {.w find viewport(400,300)}}
	    exact {timeScript exact {.w pick 400 300}}
	    mfindgrid {
		timeScript mfindgrid {
		    foreach {x y} $::pickGrid {.w find viewport($x,$y)}
		}
	    }
	    exactgrid {
		timeScript exactgrid {
		    foreach {x y} $::pickGrid {.w pick $x $y}
		}
	    }
	    xform {timeScript xform {.w transform $id $::transformScript}}
	} drawn
    }
    memory {
	# The resident memory the same height field costs: from before the
	# create to after it (the script's lists exist before and after), and
	# what the first frame adds (the GL driver's own working memory).
	# Prints and ends; no tasks.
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
    floor {
	# One textured floor going away to the horizon, its photo repeated
	# 64 times each way, filtered with -texfilter.
	makeWidget -cameralocation {0 0.3 1} -cameracenter {0 0 -1}
	set img [scenes::texture]
	.w create polygon {-8 -0.2 1 8 -0.2 1 8 -0.2 -30 -8 -0.2 -30} \
	    -teximage $img -texcoords {0 0 64 0 64 64 0 64} \
	    -texfilter [opt -texfilter] -color white
	update
	serve {frame frame} drawn
    }
    itemmemory {
	# The resident memory of -count separate one-triangle polygon items
	# (scene 2's triangles): from before their creation to after it, the
	# script's coordinate lists existing before and after. Prints and
	# ends; no tasks.
	makeWidget
	light
	set all [scenes::triangles [opt -count] [opt -side]]
	update
	set rss0 [vlxbench::rss]
	foreach c $all {
	    .w create polygon $c
	}
	set rss1 [vlxbench::rss]
	report rss [expr {$rss1 - $rss0}]
	report items [opt -count]
    }
    tris {
	# Separate lit polygon items of one triangle each.
	makeWidget
	light
	foreach c [scenes::triangles [opt -count] [opt -side]] {
	    .w create polygon $c
	}
	update
	serve {frame frame} drawn
    }
    textured {
	# Separate items of one square face each, all textured from one photo.
	makeWidget
	set img [scenes::texture]
	foreach c [scenes::squares [opt -count] [opt -side]] {
	    .w create polygon $c -teximage $img
	}
	update
	serve {frame frame} drawn
    }
    translucent {
	# Separate translucent triangles, drawn back to front.
	makeWidget -enablealpha 1
	foreach c [scenes::triangles [opt -count] [opt -side]] {
	    .w create polygon $c -color {1 0.5 0.2 0.5}
	}
	update
	serve {frame frame} drawn
    }
    text {
	# -count 2dtext labels "label I" at scenes::textPlaces, in four colours,
	# in the default font and anchor (Helvetica, centre), without
	# -enablealpha. The file -boxes gets each label as the widget places
	# and renders it, for the reference programs: a line "LEFT TOP WIDTH
	# HEIGHT R G B COVERAGE", the box in window pixels (y down), the colour,
	# and the coverage of vlxbench::textcoverage in hexadecimal.
	makeWidget
	set colors {{1 1 1} {1 1 0} {0 1 1} {1 0.6 0.2}}
	set font Helvetica
	set lines {}
	set i 0
	foreach {x y} [scenes::textPlaces [opt -count]] {
	    set s "label $i"
	    set c [lindex $colors [expr {$i % 4}]]
	    .w create 2dtext [list $x $y] -text $s -color $c
	    if {[opt -boxes] ne ""} {
		lassign [vlxbench::textcoverage $font $s] w h bytes
		set bottom [expr {int(floor($y + 0.5 * $h))}]
		lappend lines "[expr {int(floor($x - 0.5 * $w))}] [expr {$bottom - $h}]\
			$w $h $c [binary encode hex $bytes]"
	    }
	    incr i
	}
	if {[opt -boxes] ne ""} {
	    set f [open [opt -boxes] w]
	    puts $f [join $lines \n]
	    close $f
	}
	update
	serve {frame frame} drawn
    }
    create {
	# Task "create": creating -count polygon items from a script (after
	# deleting the last ones; once, whatever the count), then, untimed,
	# giving 10 of them a tag; task "find": finding that tag, timed over
	# -finds searches.
	makeWidget
	set all [scenes::triangles [opt -count] [opt -side]]
	proc create {} {
	    .w delete all
	    update
	    set t0 [clock microseconds]
	    foreach c $::all {
		.w create polygon $c
	    }
	    set t1 [clock microseconds]
	    report create [expr {($t1 - $t0) / 1000.0}]
	    set ids [.w find all]
	    set step [expr {[opt -count] / 10}]
	    for {set i 0} {$i < [opt -count]} {incr i $step} {
		.w addtag [lindex $ids $i] special
	    }
	    update
	    if {[llength [.w find special]] != 10} {
		error "the tag is not on 10 items"
	    }
	}
	create
	serve {
	    create create
	    find {timeScript find {.w find special} [opt -finds]}
	}
    }
    pick {
	# One hit test over -count items against one redraw of them, and the
	# exact hit of pick.
	makeWidget
	set tris [scenes::triangles [opt -count] [opt -side]]
	set t0 [clock microseconds]
	foreach c $tris {
	    .w create polygon $c
	}
	report create [expr {([clock microseconds] - $t0) / 1000.0}]
	unset tris
	update
	firstPick
	report closeenough [.w cget -closeenough]
	serve {
	    redraw {frame redraw}
	    pick {
		timeScript pick {set hits [.w find viewport(400,300)]}
		report hits [llength $hits]
	    }
	    exact {timeScript exact {.w pick 400 300}}
	    motion {
		# A Motion event over the items with an item binding: one
		# pick of the current item and the binding's dispatch.
		.w bind all <Motion> {set ::moved %x}
		timeScript motion {event generate .w <Motion> -x 400 -y 300}
		.w bind all <Motion> {}
	    }
	} drawn
    }
    list {
	# ::vorlix::transform of one list of -points points, and the least a
	# command must do to return the same list.
	set pts {}
	for {set i 0} {$i < 3 * [opt -points]} {incr i} {
	    lappend pts [expr {($i % 1000) * 0.001}]
	}
	report matrix [scriptMatrix $transformScript]
	serve {
	    list {timeScript list {::vorlix::transform $pts $::transformScript}}
	    floor {timeScript floor {vlxbench::listfloor $pts}}
	}
    }
    colormap {
	# ::vorlix::colormap of -values numbers ("colormap") and the
	# hand-written loops of vlxbench::colormapref over the same list, plain
	# ("ref") and reading doubles from their internal form ("peek"), after
	# a check that all build the same list; and what a script takes to
	# make the values: a loop of lappend and expr ("build"), and lrepeat of
	# one number ("lrepeat").
	set n [opt -values]
	set zs [heights $n]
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
	set tasks {}
	dict for {side script} $sides {
	    dict set tasks $side [list timeKept $side $script]
	}
	dict set tasks build {timeKept build {heights $n}}
	dict set tasks lrepeat {timeKept lrepeat {lrepeat $n 0.5}}
	serve $tasks
    }
    snapshot {
	# Separate lit polygon items and a text: a snapshot at the window's
	# size against what it replaces, a redraw of the window followed by
	# one read of its pixels.
	makeWidget
	light
	foreach c [scenes::triangles [opt -count] [opt -side]] {
	    .w create polygon $c
	}
	.w create 2dtext {20 20} -anchor nw -text "snapshot" -color yellow
	update
	image create photo kept
	serve {
	    snapshot {timeScript snapshot {image delete [.w snapshot]}}
	    into {timeScript into {.w snapshot kept}}
	    readback {timeScript readback {
		.w configure -background $::background
		update idletasks
		vlxbench::readpixels 800 600
	    }}
	} drawn
    }
    cloud {
	# One point item of -points points with a colour each (-colors from
	# a flat list of r g b numbers): frames; setting -colors again from
	# the list ("colors"); setting the coordinates from theirs ("coords",
	# which keeps the colours).
	makeWidget
	scenes::cloud [opt -points] points colors
	set id [.w create point $points -colors $colors]
	update
	serve {
	    frame frame
	    colors {timeScript colors {.w itemconfigure $id -colors $colors}}
	    coords {timeScript coords {.w coords $id $points}}
	} drawn
    }
    import {
	# Importing the STL and the PLY file of one height field: each task
	# times the import alone; the items are deleted after the clock
	# stops.
	makeWidget
	light
	proc importTimed {key file} {
	    set sum 0
	    for {set i 0} {$i < $::count} {incr i} {
		set t0 [clock microseconds]
		set ids [.w import $file -smooth 1]
		set t1 [clock microseconds]
		.w delete $ids
		incr sum [expr {$t1 - $t0}]
	    }
	    report $key [expr {$sum / 1000.0 / $::count}]
	}
	serve {
	    istl {importTimed istl [opt -stl]}
	    iply {importTimed iply [opt -ply]}
	}
    }
    importframe {
	# Frames of one lit, smooth mesh read from -file: the imported item
	# itself (-via import), or one made by create from its coordinates
	# (-via create).
	makeWidget
	light
	set id [.w import [opt -file] -smooth 1]
	if {[opt -via] eq "create"} {
	    set faces [.w coords $id]
	    .w delete $id
	    set id [.w create polygon $faces -smooth 1]
	    unset faces
	}
	update
	report triangles [dict get [.w statistics all] nFace]
	serve {frame frame} drawn
    }
    default {
	error "unknown scene $scene"
    }
}
exit 0
