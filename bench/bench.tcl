# bench.tcl --
#
#	Runs every benchmark scene on the widget and on its references, and
#	writes the table of medians, best times, ratios (widget / reference)
#	and verdicts into bench/RESULTS.md between its two marker lines, and
#	prints it.
#
#	    tclsh bench.tcl BUILD-DIR ?--quick|--smoke? ?--reps N? ?--rounds N?
#	                    ?--only SCENE,...? ?--out FILE? ?--spread PIXELS?
#	                    ?--python PROGRAM? ?--raw FILE?
#
#	--smoke runs every scene once at tiny sizes and writes the table to
#	--out only (the test suite runs it, so that the benchmark keeps
#	working); the figures mean nothing then. --spread puts the windows of
#	the processes of a scene side by side, PIXELS apart, instead of on top
#	of each other (bench/run.sh does so on its own wide X server).
#	--python names the Python that has VTK (default /usr/bin/python3);
#	without VTK its rows are left out and the table says why. --raw
#	appends every answer of every repetition, untimed ones too, to FILE,
#	one list {REPETITION NAME TASK ANSWER} per line.
#
#	Needs $env(DISPLAY); bench/run.sh builds everything and starts a
#	private X server first.
#
#	How the sides are compared. This machine is shared: its load changes
#	from one minute to the next, and the frame times of one process jump
#	between levels. So the widget and its references never run one after
#	the other in separate stretches of time. Each scene starts every
#	process it needs (the widget's wish, the reference programs, Tk's
#	canvas, VTK) and keeps them alive side by side; each of them builds
#	its scene and then waits for tasks on its standard input (see
#	widget.tcl). In every repetition the driver asks each side of the
#	scene for its task, in turn, the order rotated by one from one
#	repetition to the next; a side can also be a second task of the same
#	process (the widget's redraw beside its pick). A side's turn is a few
#	runs of its task in a row, the count fixed per side, and reports their
#	mean. So the sides of one repetition run within a second of each
#	other, and each repetition gives one ratio per row. A scene runs in
#	several rounds of fresh processes, after untimed repetitions in each.
#
#	A row shows the median and the best of each side over all timed
#	repetitions, the median of the repetitions' ratios and their spread,
#	the interquartile range (first to third quartile). Its verdict against
#	the row's target (the widget at most TARGET times the reference):
#	"met" when the whole spread is within it, "MISSED" when the whole
#	spread is beyond it, "undecided" otherwise.

set dir [file dirname [file normalize [info script]]]
set build [file normalize [lindex $argv 0]]
set quick 0
set smoke 0
set reps 9
set rounds 5
set warmup 2
set only {}
set spread 0
set raw {}
set python /usr/bin/python3
set out [file join $dir RESULTS.md]
for {set i 1} {$i < [llength $argv]} {incr i} {
    switch -- [lindex $argv $i] {
	--quick {set quick 1}
	--smoke {set smoke 1}
	--out {set out [lindex $argv [incr i]]; set outGiven 1}
	--reps {set reps [lindex $argv [incr i]]}
	--rounds {set rounds [lindex $argv [incr i]]}
	--only {set only [split [lindex $argv [incr i]] ,]}
	--spread {set spread [lindex $argv [incr i]]}
	--python {set python [lindex $argv [incr i]]}
	--raw {set raw [lindex $argv [incr i]]}
	default {error "unknown argument [lindex $argv $i]"}
    }
}
set env(VLX_BUILD_DIR) $build
set wish [expr {[auto_execok wish8.6] ne "" ? [lindex [auto_execok wish8.6] 0] : "wish"}]
set glref [file join $build bench glref]
set started [clock seconds]

# Scene sizes: the defaults, and smaller ones for --quick.
if {$smoke} {
    set reps 1
    set rounds 1
    set warmup 0
    if {![info exists outGiven]} {set out {}}
    array set size {nx 20 ny 10 tris 50 create 200 small 20 pick 200 points 300
	values 1000 texts 20 manytexts 50 bignx 40 bigny 20 scale {100 200} lives 12
	fewitems 20 manyitems 200}
} elseif {$quick} {
    array set size {nx 200 ny 100 tris 2000 create 10000 small 1000 pick 10000 points 100000
	values 100000 texts 1000 manytexts 2000 bignx 400 bigny 200 scale {1000 10000}
	lives 60 fewitems 1000 manyitems 30000}
} else {
    array set size {nx 1000 ny 500 tris 10000 create 100000 small 1000 pick 100000 points 1000000
	values 1000000 texts 1000 manytexts 10000 bignx 1732 bigny 866
	scale {1000 10000 100000 300000} lives 300 fewitems 1000 manyitems 300000}
}

# Whether VTK can be used, and why not.
set vtkWhy {}
if {[catch {exec $python -c "import vtkmodules.vtkRenderingOpenGL2, numpy" 2>@1} msg]} {
    set lines [lsearch -all -inline -not -exact [split [string trim $msg] \n] \
	    "child process exited abnormally"]
    set vtkWhy "$python cannot import VTK's OpenGL back end and numpy\
	(Debian: apt-get install python3-vtk9): [lindex $lines end]"
}

# ---------------------------------------------------------------------------
# The processes.
#
# Every timed process runs with the C library's allocator told to keep
# large blocks (GLIBC_TUNABLES): otherwise a process that frees a large
# block hands it back to the system, and pays page faults to get it again
# for the next frame. Mesa's upload of client arrays does that every frame
# in the plain reference program but not inside wish, which would make the
# comparison one of allocators, not of drawing. The memory scene runs with
# the allocator as it is.
set tunables glibc.malloc.mmap_threshold=2000000000:glibc.malloc.trim_threshold=2000000000

# Runs a program to its end and returns its "KEY VALUE" lines as a
# dictionary of lists: every value of a key, in order. Used by the memory
# scene, with the allocator as it is.
proc run {args} {
    puts stderr "  [file tail [lindex $args 0]] [lrange $args 1 end]"
    return [parseLines [split [exec {*}$args 2>@stderr] \n]]
}
proc parseLines {lines} {
    set d [dict create]
    foreach line $lines {
	if {[regexp {^(\S+) (.*)$} $line -> k v]} {
	    dict lappend d $k $v
	}
    }
    return $d
}

# Starts a side process under the name NAME: the command line args, its
# window's left edge at slot * $spread. Reads what it says while building
# its scene, up to its line "ready", into ::setup(NAME) (a dictionary as of
# parseLines).
proc start {name slot args} {
    puts stderr "  $name: [file tail [lindex $args 0]] [lrange $args 1 end]"
    lappend args -x [expr {$slot * $::spread}]
    set ::env(GLIBC_TUNABLES) $::tunables
    try {
	set chan [open |[concat $args [list 2>@stderr]] r+]
    } finally {
	unset ::env(GLIBC_TUNABLES)
    }
    fconfigure $chan -buffering line
    set ::chan($name) $chan
    set ::setup($name) [parseLines [readUntil $name ready]]
}

# The lines the process NAME writes up to the line END (not included);
# an error when it ends before.
proc readUntil {name end} {
    set lines {}
    while {[gets $::chan($name) line] >= 0} {
	if {$line eq $end} {
	    return $lines
	}
	lappend lines $line
    }
    set chan $::chan($name)
    unset ::chan($name)
    catch {close $chan} msg
    error "the process $name ended before \"$end\": $msg"
}

# Has the process NAME run TASK once; returns its answer (parseLines).
proc ask {name task} {
    puts $::chan($name) $task
    return [parseLines [readUntil $name done]]
}

# Ends the process NAME and returns its closing lines (parseLines); an
# error when it fails.
proc stop {name} {
    set chan $::chan($name)
    unset ::chan($name)
    puts $chan quit
    set lines [split [read $chan] \n]
    close $chan
    return [parseLines $lines]
}

# Ends every process still running (after an error).
proc stopAll {} {
    foreach name [array names ::chan] {
	catch {close $::chan($name)}
    }
    array unset ::chan
}

# Runs $warmup + $reps repetitions of the sides, a list of {NAME TASK
# ?COUNT?}: in each, every side's task once, in turn, the order rotated by
# one from one repetition to the next. A side's task runs COUNT times in a
# row (once in --smoke) and reports the mean: the counts make a side's
# turn last some 15 to 400 ms, so that the jitter of single short runs
# averages out. Every value a timed repetition reports under KEY is
# appended to ::got(NAME.KEY): each list then holds one value per timed
# repetition of every round, in the same order for every side.
proc alternate {sides} {
    set n [llength $sides]
    for {set r 0} {$r < $::warmup + $::reps} {incr r} {
	set k [expr {$r % $n}]
	foreach side [concat [lrange $sides $k end] [lrange $sides 0 $k-1]] {
	    lassign $side name task count
	    if {$count eq "" || $::smoke} {
		set count 1
	    }
	    set d [ask $name "$task $count"]
	    if {$r >= $::warmup} {
		dict for {key values} $d {
		    lappend ::got($name.$key) {*}$values
		}
	    }
	    if {$::raw ne ""} {
		set f [open $::raw a]
		puts $f [list $r $name $task $d]
		close $f
	    }
	}
    }
}

# Runs the script $rounds times in the caller: each run starts the scene's
# processes, has them alternate and stops them.
proc rounds {script} {
    for {set i 0} {$i < $::rounds} {incr i} {
	if {[catch {uplevel 1 $script} msg opts]} {
	    stopAll
	    return -options $opts $msg
	}
    }
}

# A side whose frames drew nothing would look very fast: every drawing
# side reports the pixels of its last frame that are not the background.
proc checkDrawn {name d} {
    if {[dict exists $d drawn]} {
	set ::drawn($name) [lindex [dict get $d drawn] end]
	if {$::drawn($name) == 0} {
	    error "$name drew nothing"
	}
    }
    return $d
}
proc stopChecked {name} {
    checkDrawn $name [stop $name]
}

# The value of KEY the process NAME reported while building its scene.
proc setup {name key} {
    return [lindex [dict get $::setup($name) $key] 0]
}

# ---------------------------------------------------------------------------
# Figures and rows.

proc median {values} {
    return [quantile $values 0.5]
}
# The p-quantile of the values, interpolated between the two nearest of
# the sorted values.
proc quantile {values p} {
    set s [lsort -real $values]
    set h [expr {([llength $s] - 1) * $p}]
    set i [expr {int(floor($h))}]
    set lo [lindex $s $i]
    if {$i + 1 >= [llength $s]} {
	return $lo
    }
    return [expr {$lo + ($h - $i) * ([lindex $s $i+1] - $lo)}]
}
proc fmt {v} {
    if {$v >= 100} {return [format %.0f $v]}
    if {$v >= 10} {return [format %.1f $v]}
    if {$v >= 1} {return [format %.2f $v]}
    return [format %.3g $v]
}
proc fmtRatio {v} {
    format [expr {$v < 0.1 ? "%.2g" : "%.2f"}] $v
}

# Table rows: scene, what the widget does, widget median (best), the
# reference, reference median (best), ratio (spread), verdict.
set rows {}

# A row of two sides timed in the same repetitions: lists wvs and rvs, one
# value per repetition in the same order, times scale (to get the unit).
proc pairedRow {scene what wvs ref rvs unit target {scale 1}} {
    set wvs [lmap v $wvs {expr {$v * $scale}}]
    set rvs [lmap v $rvs {expr {$v * $scale}}]
    if {[llength $wvs] != [llength $rvs] || [llength $wvs] == 0} {
	error "$scene, $ref: [llength $wvs] widget times against [llength $rvs]"
    }
    set ratios [lmap w $wvs r $rvs {expr {double($w) / $r}}]
    set q1 [quantile $ratios 0.25]
    set q3 [quantile $ratios 0.75]
    if {$target eq ""} {
	set verdict "--"
    } elseif {$q3 <= $target} {
	set verdict "met (<= $target)"
    } elseif {$q1 > $target} {
	set verdict "MISSED (<= $target)"
    } else {
	set verdict "undecided (<= $target)"
    }
    set best [lindex [lsort -real $wvs] 0]
    set rbest [lindex [lsort -real $rvs] 0]
    lappend ::rows [list $scene $what "[fmt [median $wvs]] $unit (best [fmt $best])" \
	    $ref "[fmt [median $rvs]] $unit (best [fmt $rbest])" \
	    "[fmtRatio [median $ratios]] ([fmtRatio $q1]-[fmtRatio $q3])" $verdict]
}

# A row of one side's times (list vs, one value per repetition, times
# scale) against a fixed limit in the same unit: its ratio column is each
# repetition's time over the limit, and the verdict follows their spread
# as for pairedRow with the target 1.
proc limitRow {scene what vs limit unit {scale 1}} {
    set vs [lmap v $vs {expr {$v * $scale}}]
    set ratios [lmap v $vs {expr {double($v) / $limit}}]
    set q1 [quantile $ratios 0.25]
    set q3 [quantile $ratios 0.75]
    if {$q3 <= 1} {
	set verdict "met (<= $limit $unit)"
    } elseif {$q1 > 1} {
	set verdict "MISSED (<= $limit $unit)"
    } else {
	set verdict "undecided (<= $limit $unit)"
    }
    set best [lindex [lsort -real $vs] 0]
    lappend ::rows [list $scene $what "[fmt [median $vs]] $unit (best [fmt $best])" \
	    "the target" "$limit $unit" \
	    "[fmtRatio [median $ratios]] ([fmtRatio $q1]-[fmtRatio $q3])" $verdict]
}

# A row of two single figures that do not vary from run to run (bytes).
proc fixedRow {scene what wv ref rv unit target} {
    set ratio [expr {double($wv) / $rv}]
    if {$target eq ""} {
	set verdict "--"
    } elseif {$ratio <= $target} {
	set verdict "met (<= $target)"
    } else {
	set verdict "MISSED (<= $target)"
    }
    lappend ::rows [list $scene $what "[fmt $wv] $unit" $ref "[fmt $rv] $unit" \
	    [fmtRatio $ratio] $verdict]
}

proc wanted {scene} {
    expr {$::only eq "" || $scene in $::only}
}
proc widget {name slot scene args} {
    start $name $slot $::wish [file join $::dir widget.tcl] $scene {*}$args
}
proc glref {name slot scene args} {
    start $name $slot $::glref $scene {*}$args
}
proc vtk {name slot args} {
    start $name $slot $::python [file join $::dir vtkpeer.py] {*}$args
}

# ---------------------------------------------------------------------------
# The scenes.

set notes {}

if {[wanted mesh]} {
    puts stderr "scene 1, 7: one lit smooth height field"
    array unset got
    set meshFile {}
    if {$vtkWhy eq ""} {
	set meshFile [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] \
		vlx-bench-mesh-[pid].bin]
	exec $glref mesh-dump -nx $size(nx) -ny $size(ny) -out $meshFile
    }
    set mesh [list -nx $size(nx) -ny $size(ny)]
    try {
	rounds {
	    widget w 0 mesh {*}$mesh
	    set proj [setup w proj]
	    glref imm 1 mesh-immediate {*}$mesh -proj $proj
	    glref arr 2 mesh-arrays {*}$mesh -proj $proj
	    set sides {{w frame 2} {imm frame 2} {arr frame 2}}
	    if {$meshFile ne ""} {
		vtk vtk 3 -mesh $meshFile -location [setup w cameralocation] \
			-center [setup w cameracenter] -up [setup w cameraup] \
			-angle [setup w visibleangle] -point {400 300}
		lappend sides {vtk frame 2}
	    }
	    alternate $sides
	    if {$meshFile ne ""} {
		alternate {{w pick 1024} {vtk pick}}
		if {[lsearch -exact -not $got(vtk.cell) -1] < 0} {
		    error "VTK's pick found no cell"
		}
	    }
	    alternate {{w mfind 4096} {w exact 1024}}
	    alternate {{w mfindgrid 64} {w exactgrid 64}}
	    glref x 1 xform -n [setup w nvertex] -proj [setup w matrix]
	    alternate {{w xform 20} {x xform 20}}
	    foreach name {w imm arr vtk x} {
		if {[info exists chan($name)]} {
		    stopChecked $name
		}
	    }
	}
    } finally {
	if {$meshFile ne ""} {
	    file delete $meshFile
	}
    }
    set nTri [setup w triangles]
    set scene "1 mesh of $nTri triangles"
    pairedRow $scene frame $got(w.frame) "immediate mode" $got(imm.frame) ms 1.0
    pairedRow $scene frame $got(w.frame) "glDrawElements" $got(arr.frame) ms 1.15
    if {$meshFile ne ""} {
	if {$drawn(w) != $drawn(vtk)} {
	    lappend notes "The widget's frame of the mesh covers $drawn(w) pixels, VTK's $drawn(vtk)."
	}
	pairedRow $scene frame $got(w.frame) "VTK Render" $got(vtk.frame) ms ""
	pairedRow "1 pick on the mesh" "find viewport" $got(w.pick) \
		"VTK cell picker, locator built for 10 picks" $got(vtk.pickamort) ms ""
	pairedRow "1 pick on the mesh" "find viewport" $got(w.pick) \
		"VTK cell picker, locator ready" $got(vtk.pickone) ms ""
	lappend notes "VTK ([setup vtk opengl] through VTK [exec $python -c \
		{from vtkmodules.vtkCommonCore import vtkVersion; print(vtkVersion.GetVTKVersion())}]):\
		building the vtkStaticCellLocator of the mesh took [fmt [median $got(vtk.pickbuild)]] ms\
		(median), one pick with it [fmt [median $got(vtk.pickone)]] ms."
    }
    pairedRow $scene pick $got(w.exact) "find viewport" $got(w.mfind) ms 1.5
    pairedRow $scene "pick, 64 points over the mesh" $got(w.exactgrid) \
	    "find viewport, the same points" $got(w.mfindgrid) ms 1.5
    limitRow $scene "find viewport" $got(w.mfind) 0.5 ms
    limitRow $scene pick $got(w.exact) 0.5 ms
    fixedRow $scene "first hit test (builds the index)" [setup w firstpick] \
	    "creating the mesh" [setup w create] ms 0.5
    set nVertex [setup w nvertex]
    pairedRow "7 transform of the mesh's $nVertex vertices" "transform ID" $got(w.xform) \
	    "C++ loop" $got(x.xform) ms 3

    puts stderr "scene 8: the memory of the height field"
    set m [run $wish [file join $dir widget.tcl] memory {*}$mesh]
    set arrays [setup arr arrays]
    fixedRow "8 memory of the mesh" "resident bytes / triangle" \
	    [expr {double([lindex [dict get $m rss] 0]) / $nTri}] \
	    "its arrays (positions, normals, indices)" [expr {double($arrays) / $nTri}] B 2.5
    fixedRow "8 memory of the first frame" "resident bytes / triangle" \
	    [expr {double([lindex [dict get $m rssframe] 0]) / $nTri}] \
	    "the reference's arrays" [expr {double($arrays) / $nTri}] B ""
}

# Frame scene number NUMBER of -count faces or items: the widget's frames and
# the reference's of the same scene (the extra words go to both), as one row.
proc frameScene {number scene what ref target args} {
    frameSceneOf $::size(tris) 8 $number $scene $what $ref $target {*}$args
}
# The same for n faces or items, each turn count frames.
proc frameSceneOf {n count number scene what ref target args} {
    array unset ::got
    rounds {
	widget w 0 $scene -count $n {*}$args
	glref g 1 $scene -n $n {*}$args -proj [setup w proj]
	alternate [list [list w frame $count] [list g frame $count]]
	stopChecked w
	stopChecked g
    }
    pairedRow "$number $n $what" frame $::got(w.frame) $ref $::got(g.frame) ms $target
}

if {[wanted tris]} {
    puts stderr "scene 2: separate lit triangles"
    frameScene 2 tris "polygon items" "one glBegin" 1.3
}

if {[wanted small]} {
    puts stderr "scene 14: what a small item costs, in memory and in frames"
    set m [run $wish [file join $dir widget.tcl] itemmemory -count $size(manyitems)]
    set nItem [lindex [dict get $m items] 0]
    fixedRow "14 memory of $nItem one-triangle polygon items" "resident bytes / item" \
	    [expr {double([lindex [dict get $m rss] 0]) / $nItem}] \
	    "the target" 200 B 1.0
    # Runs per turn: some 50 to 400 ms of frames.
    foreach n [list $size(fewitems) $size(tris) $size(manyitems)] count {20 8 1} \
	    target {"" 1.15 1.15} {
	frameSceneOf $n $count 14 tris "polygon items" "one glBegin" $target
    }
}

if {[wanted textured]} {
    puts stderr "scene 3: textured faces sharing one photo"
    frameScene 3 textured "textured faces" "one texture object" 1.5 -side 0.03
}

if {[wanted translucent]} {
    puts stderr "scene 4: translucent faces"
    frameScene 4 translucent "translucent faces" "pre-sorted" 1.5
}

if {[wanted quality]} {
    puts stderr "scenes 10, 11: the mesh and separate triangles, multisampled"
    array unset got
    set mesh [list -nx $size(nx) -ny $size(ny)]
    rounds {
	widget w 0 mesh {*}$mesh -multisample 4
	glref arr 1 mesh-arrays {*}$mesh -samples 4 -proj [setup w proj]
	alternate {{w frame 2} {arr frame 2}}
	stopChecked w
	stopChecked arr
    }
    pairedRow "10 mesh of [setup w triangles] triangles, -multisample 4" frame \
	$got(w.frame) "glDrawElements, 4 samples" $got(arr.frame) ms 1.15
    frameScene 11 tris "polygon items, -multisample 4" "one glBegin, 4 samples" \
	1.3 -multisample 4
    puts stderr "scene 12: a textured floor, mipmapped and not"
    array unset got
    rounds {
	widget m 0 floor -texfilter mipmap
	widget l 1 floor -texfilter linear
	alternate {{m frame 8} {l frame 8}}
	stopChecked m
	stopChecked l
    }
    pairedRow "12 textured floor to the horizon" "frame, -texfilter mipmap" \
	$got(m.frame) "the widget, -texfilter linear" $got(l.frame) ms ""
}

if {[wanted create]} {
    puts stderr "scene 5: creating items, finding a tag"
    array unset got
    rounds {
	widget w 0 create -count $size(create)
	start c 1 $wish [file join $dir canvas.tcl] -count $size(create) -finds 20
	widget s 2 create -count $size(small)
	alternate {{w create} {c create} {w find} {c find} {s find}}
	foreach name {w c s} {
	    stop $name
	}
    }
    pairedRow "5 create $size(create) polygons" create $got(w.create) \
	    "Tk canvas" $got(c.create) ms 1.0
    pairedRow "5 find a tag of 10 among $size(create)" find $got(w.find) \
	    "canvas find withtag" $got(c.find) us "" 1000
    pairedRow "5 find a tag of 10 among $size(create)" find $got(w.find) \
	    "same among $size(small)" $got(s.find) us 1.5 1000
}

if {[wanted pick]} {
    puts stderr "scene 6: one hit test"
    array unset got
    rounds {
	widget w 0 pick -count $size(pick)
	set h [expr {int([setup w closeenough])}]
	set rect [list [expr {400 - $h}] [expr {300 - $h}] [expr {400 + $h}] [expr {300 + $h}]]
	glref g 1 pick -n $size(pick) -rect $rect -proj [setup w proj]
	alternate {{w pick 256} {w exact 64} {w motion 64} {g select 1} {g cull 16}
	    {g bvh 1024} {w redraw 1}}
	stopChecked w
	stop g
    }
    # Every pick of every side found the same number of hits.
    set hits [lsort -unique [concat $got(w.hits) $got(g.hits)]]
    if {[llength $hits] != 1} {
	error "the picks of scene 6 found different numbers of hits: $hits"
    }
    set scene "6 pick over $size(pick) items"
    pairedRow $scene "find viewport" $got(w.pick) \
	    "same method: a hierarchy over one array, exact clipping" $got(g.bvh) ms ""
    limitRow $scene "find viewport" $got(w.pick) 1 ms
    limitRow $scene pick $got(w.exact) 1 ms
    pairedRow $scene "find viewport" $got(w.pick) \
	    "the former method: CPU test of the pick volume, then selection" \
	    $got(g.cull) ms ""
    pairedRow $scene "find viewport" $got(w.pick) \
	    "naive: every item through selection mode" $got(g.select) ms ""
    pairedRow $scene "find viewport" $got(w.pick) "the widget's redraw" $got(w.redraw) ms ""
    pairedRow $scene pick $got(w.exact) "find viewport" $got(w.pick) ms 1.5
    pairedRow $scene "Motion event, item bindings" $got(w.motion) "find viewport" $got(w.pick) ms 1
}

if {[wanted list]} {
    puts stderr "scene 7: ::vorlix::transform of a list"
    array unset got
    rounds {
	widget w 0 list -points $size(points)
	glref x 1 xform -n $size(points) -proj [setup w matrix]
	alternate {{w list 1} {x xform 10} {w floor 1}}
	stop w
	stop x
    }
    set scene "7 ::vorlix::transform of $size(points) points"
    pairedRow $scene transform $got(w.list) "C++ loop" $got(x.xform) ms 3
    pairedRow $scene transform $got(w.list) "C++ loop over the Tcl list" $got(w.floor) ms ""
}

if {[wanted colormap]} {
    puts stderr "scene 9: ::vorlix::colormap of a list of values"
    array unset got
    rounds {
	widget w 0 colormap -values $size(values)
	alternate {{w colormap 4} {w ref 4} {w peek 4} {w build 1} {w lrepeat 20}}
	stop w
    }
    set scene "9 ::vorlix::colormap of $size(values) values"
    pairedRow $scene "colormap viridis" $got(w.colormap) \
	    "C++ loop over the Tcl list" $got(w.ref) ms 1.2
    pairedRow $scene "colormap viridis" $got(w.colormap) \
	    "the same, reading doubles' internal form" $got(w.peek) ms ""
    pairedRow $scene "colormap viridis" $got(w.colormap) \
	    "the script's loop making the values" $got(w.build) ms 0.5
    pairedRow $scene "colormap viridis" $got(w.colormap) \
	    "lrepeat of one number" $got(w.lrepeat) ms ""
}

if {[wanted cloud]} {
    puts stderr "scene 14: a point cloud with a colour per point"
    array unset got
    rounds {
	widget w 0 cloud -points $size(points)
	glref g 1 cloud -n $size(points) -proj [setup w proj]
	alternate {{w frame 4} {g frame 4} {w colors 1} {w coords 1}}
	stopChecked w
	stopChecked g
    }
    set scene "14 cloud of $size(points) points, -colors"
    pairedRow $scene frame $got(w.frame) "glDrawArrays with a colour array" \
	    $got(g.frame) ms 1.3
    pairedRow $scene "itemconfigure -colors (flat list)" $got(w.colors) \
	    "the widget's coords" $got(w.coords) ms 1.5
}

if {[wanted text]} {
    puts stderr "scene 13: 2-D text labels"
    set boxes [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] \
	    vlx-bench-text-[pid].txt]
    # Runs per turn: some 30 to 100 ms of frames.
    foreach n [list $size(texts) $size(manytexts)] count {8 3} {
	array unset got
	try {
	    rounds {
		widget w 0 text -count $n -boxes $boxes
		glref a 1 text-atlas -boxes $boxes -proj [setup w proj]
		glref e 2 text-each -boxes $boxes -proj [setup w proj]
		alternate [list [list w frame $count] [list a frame $count] \
			[list e frame $count]]
		foreach name {w a e} {
		    stopChecked $name
		}
	    }
	} finally {
	    file delete $boxes
	}
	set scene "13 $n 2dtext labels"
	if {$drawn(w) != $drawn(a) || $drawn(w) != $drawn(e)} {
	    lappend notes "The frames of $n labels cover $drawn(w) pixels in the widget,\
		    $drawn(a) and $drawn(e) in the two references."
	}
	if {$n == $size(texts)} {
	    limitRow $scene frame $got(w.frame) 5 ms
	}
	pairedRow $scene frame $got(w.frame) "one atlas texture, one glBegin" \
		$got(a.frame) ms ""
	pairedRow $scene frame $got(w.frame) "a texture per label" $got(e.frame) ms ""
    }
}

if {[wanted pickscale]} {
    puts stderr "scene 15: hit tests over more and more items"
    array unset got
    set names {}
    rounds {
	set sides {}
	set slot 0
	foreach n $size(scale) {
	    widget p$n $slot pick -count $n
	    lappend sides [list p$n pick 512] [list p$n exact 128]
	    incr slot
	}
	alternate $sides
	foreach n $size(scale) {
	    stopChecked p$n
	}
    }
    set n0 [lindex $size(scale) 0]
    foreach n $size(scale) {
	set scene "15 pick over $n items"
	limitRow $scene "find viewport" $got(p$n.pick) 1 ms
	limitRow $scene pick $got(p$n.exact) 1 ms
	fixedRow $scene "first hit test (builds the index)" [setup p$n firstpick] \
		"creating the items" [setup p$n create] ms 0.5
	if {$n != $n0} {
	    # Nanoseconds per item, each side by its own count.
	    pairedRow $scene "find viewport, per item" \
		    [lmap v $got(p$n.pick) {expr {1e6 * $v / $n}}] \
		    "the same over $n0 items, per item" \
		    [lmap v $got(p$n0.pick) {expr {1e6 * $v / $n0}}] ns 1.5
	}
    }
}

if {[wanted bigmesh]} {
    puts stderr "scene 16: hit tests on one mesh of 3 million triangles"
    array unset got
    rounds {
	widget w 0 mesh -nx $size(bignx) -ny $size(bigny)
	alternate {{w mfind 4096} {w exact 1024}}
	stopChecked w
    }
    set scene "16 mesh of [setup w triangles] triangles"
    limitRow $scene "find viewport" $got(w.mfind) 1 ms
    limitRow $scene pick $got(w.exact) 1 ms
    fixedRow $scene "first hit test (builds the index)" [setup w firstpick] \
	    "creating the mesh" [setup w create] ms 0.5
}

if {[wanted soak]} {
    puts stderr "scene 17: widget lives with hit tests"
    set soak [file join $dir soak.tcl]
    set f [run $wish $soak -lives $size(lives) -via find]
    set g [run $wish $soak -lives $size(lives) -via select]
    set scene "17 $size(lives) widget lives with hit tests"
    fixedRow $scene "resident bytes left per life" [lindex [dict get $f perlife] 0] \
	    "the same through OpenGL's selection" [lindex [dict get $g perlife] 0] B 0.05
}

if {[wanted snapshot]} {
    puts stderr "scene 18: a snapshot at the window's size"
    array unset got
    rounds {
	widget w 0 snapshot -count $size(small)
	alternate {{w snapshot 4} {w into 4} {w readback 4}}
	stopChecked w
    }
    set scene "18 snapshot of $size(small) lit triangles and a text"
    pairedRow $scene "snapshot 800x600, new photo" $got(w.snapshot) \
	"a redraw + glReadPixels" $got(w.readback) ms 1.0
    pairedRow $scene "snapshot 800x600 into a photo" $got(w.into) \
	"a redraw + glReadPixels" $got(w.readback) ms 1.0
}

if {[wanted import]} {
    puts stderr "scene 19: importing mesh files"
    array unset got
    set base [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] \
	    vlx-bench-import-[pid]]
    set assimpref [file join $build bench assimpref]
    exec $assimpref write -nx $size(nx) -ny $size(ny) -stl $base.stl -ply $base.ply
    try {
	rounds {
	    widget w 0 import -stl $base.stl -ply $base.ply
	    start rs 1 $assimpref read -file $base.stl
	    start rp 2 $assimpref read -file $base.ply
	    alternate {{w istl 1} {rs read 1} {w iply 1} {rp read 1}}
	    foreach name {w rs rp} {
		stop $name
	    }
	    widget i 0 importframe -file $base.stl -via import
	    widget c 1 importframe -file $base.stl -via create
	    alternate {{i frame 2} {c frame 2}}
	    stopChecked i
	    stopChecked c
	}
    } finally {
	file delete $base.stl $base.ply
    }
    set nTri [setup rs triangles]
    pairedRow "19 import of $nTri triangles" "import, binary STL" $got(w.istl) \
	    "Assimp ReadFile, the same file" $got(rs.read) ms 1.5
    pairedRow "19 import of $nTri triangles" "import, binary PLY" $got(w.iply) \
	    "Assimp ReadFile, the same file" $got(rp.read) ms 1.5
    pairedRow "19 mesh of [setup i triangles] triangles" "frame, imported" \
	    $got(i.frame) "frame, made with create" $got(c.frame) ms 1.1
}

if {$vtkWhy ne "" && [wanted mesh]} {
    lappend notes "The VTK rows were left out: $vtkWhy."
}

# ---------------------------------------------------------------------------
# The table, as Markdown.

set table {}
lappend table "| scene | widget | widget: median (best) | reference | reference: median (best) | ratio: median (IQR) | verdict (target) |"
lappend table "|---|---|---|---|---|---|---|"
foreach row $rows {
    lappend table "| [join $row { | }] |"
}
set cpu [string trim [exec sh -c {grep -m1 "model name" /proc/cpuinfo | cut -d: -f2}]]
set minutes [expr {([clock seconds] - $started) / 60.0}]
set head "Run of [clock format $started -format {%Y-%m-%d %H:%M}]\
	[expr {$smoke ? {(--smoke sizes)} : $quick ? {(--quick sizes)} : {(default sizes)}}]\
	[expr {$only ne "" ? "(--only [join $only ,]) " : ""}]in [format %.1f $minutes] minutes:\
	$rounds rounds of $warmup untimed and $reps timed repetitions, every side of a scene\
	once in each, in turn; [exec nproc] CPUs ($cpu), Mesa llvmpipe, 800x600 windows."
set text "$head\n\n[join $table \n]\n"
if {[llength $notes]} {
    append text \n[join $notes \n\n]\n
}
puts $text

if {$out eq ""} exit
set path $out
set begin "<!-- bench results begin -->"
set end "<!-- bench results end -->"
if {[file exists $path]} {
    set f [open $path]
    set old [read $f]
    close $f
} else {
    set old "# Benchmark results\n\n$begin\n$end\n"
}
set i [string first $begin $old]
set j [string first $end $old]
if {$i < 0 || $j < $i} {
    set old "$old\n$begin\n$end\n"
    set i [string first $begin $old]
    set j [string first $end $old]
}
set new "[string range $old 0 [expr {$i + [string length $begin] - 1}]]\n$text[string range $old $j end]"
set f [open $path w]
puts -nonewline $f $new
close $f
