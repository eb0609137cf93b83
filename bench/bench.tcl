# bench.tcl --
#
#	Runs every benchmark scene on the widget and on its reference, takes
#	the medians of the repetitions, and writes the table of medians and
#	ratios (widget / reference) into bench/RESULTS.md between its two
#	marker lines, and prints it.
#
#	    tclsh bench.tcl BUILD-DIR ?--quick|--smoke? ?--reps N? ?--rounds N?
#	                    ?--only SCENE,...? ?--out FILE?
#
#	--smoke runs every scene once at tiny sizes and writes the table to
#	--out only (the test suite runs it, so that the benchmark keeps
#	working); the figures mean nothing then.
#
#	Needs $env(DISPLAY); bench/run.sh builds everything and starts a
#	private X server first. Each scene runs in its own process, so that
#	memory and GL state never carry over from one scene to the next. A
#	timed scene runs in several rounds, the widget's process and the
#	reference's in turn, and the medians are taken over the repetitions of
#	all rounds: on a shared machine the load changes from one minute to
#	the next, and both sides then see the same changes.

set dir [file dirname [file normalize [info script]]]
set build [file normalize [lindex $argv 0]]
set quick 0
set smoke 0
set reps 7
set rounds 3
set warmup 2
set only {}
set out [file join $dir RESULTS.md]
for {set i 1} {$i < [llength $argv]} {incr i} {
    switch -- [lindex $argv $i] {
	--quick {set quick 1}
	--smoke {set smoke 1}
	--out {set out [lindex $argv [incr i]]; set outGiven 1}
	--reps {set reps [lindex $argv [incr i]]}
	--rounds {set rounds [lindex $argv [incr i]]}
	--only {set only [split [lindex $argv [incr i]] ,]}
	default {error "unknown argument [lindex $argv $i]"}
    }
}
set env(VLX_BUILD_DIR) $build
set wish [expr {[auto_execok wish8.6] ne "" ? [lindex [auto_execok wish8.6] 0] : "wish"}]
set glref [file join $build bench glref]

# Scene sizes: the defaults, and smaller ones for --quick.
if {$smoke} {
    set reps 1
    set rounds 1
    set warmup 0
    if {![info exists outGiven]} {set out {}}
    array set size {nx 20 ny 10 tris 50 create 200 small 20 pick 200 points 300
	values 1000}
} elseif {$quick} {
    array set size {nx 200 ny 100 tris 2000 create 10000 small 1000 pick 10000 points 100000
	values 100000}
} else {
    array set size {nx 1000 ny 500 tris 10000 create 100000 small 1000 pick 100000 points 1000000
	values 1000000}
}

# Runs a program and returns its "KEY VALUE" lines as a dictionary of
# lists: every value of a key, in order.
#
# Every timed process runs with the C library's allocator told to keep
# large blocks (GLIBC_TUNABLES): otherwise a process that frees a large
# block hands it back to the system, and pays page faults to get it again
# for the next frame. Mesa's upload of client arrays does that every frame
# in the plain reference program but not inside wish, which would make the
# comparison one of allocators, not of drawing. "-malloc system" (the
# memory scene) runs with the allocator as it is.
set tunables glibc.malloc.mmap_threshold=2000000000:glibc.malloc.trim_threshold=2000000000
proc run {args} {
    puts stderr "  [file tail [lindex $args 0]] [lrange $args 1 end]"
    set i [lsearch -exact $args -malloc]
    if {$i >= 0} {
	set args [lreplace $args $i [expr {$i + 1}]]
	set out [exec {*}$args 2>@stderr]
	return [parseOutput $out]
    }
    set ::env(GLIBC_TUNABLES) $::tunables
    try {
	set out [exec {*}$args 2>@stderr]
    } finally {
	unset ::env(GLIBC_TUNABLES)
    }
    return [parseOutput $out]
}
proc parseOutput {out} {
    set d [dict create]
    foreach line [split $out \n] {
	if {[regexp {^(\S+) (.*)$} $line -> k v]} {
	    dict lappend d $k $v
	}
    }
    return $d
}
# A side whose timed frames drew nothing would look very fast: both report
# the pixels of their last frame that are not the background ("drawn").
proc checkDrawn {who scene d} {
    if {[dict exists $d drawn] && [lindex [dict get $d drawn] 0] == 0} {
	error "the $who drew nothing in scene $scene"
    }
    return $d
}
proc widget {scene args} {
    checkDrawn widget $scene [run $::wish [file join $::dir widget.tcl] $scene {*}$args]
}
proc glref {scene args} {
    checkDrawn "reference program" $scene [run $::glref $scene {*}$args]
}
proc canvas {args} {
    run $::wish [file join $::dir canvas.tcl] {*}$args
}

# The two dictionaries of parseOutput as one: every value of a key, the
# first's before the second's.
proc merge {d1 d2} {
    dict for {k v} $d2 {
	dict lappend d1 $k {*}$v
    }
    return $d1
}

# Runs the script once per round in the caller, each time merging what it
# reports into the variables it names (a script that sets "w" and "g"
# names both): the variables then hold every round's values. The script
# sees the merged values of the rounds before, and its own of this round.
proc rounds {names script} {
    foreach name $names {
	upvar 1 $name v_$name
	set all($name) {}
    }
    for {set i 0} {$i < $::rounds} {incr i} {
	uplevel 1 $script
	foreach name $names {
	    set all($name) [merge $all($name) [set v_$name]]
	    set v_$name $all($name)
	}
    }
}

proc median {values} {
    set s [lsort -real $values]
    set n [llength $s]
    if {$n % 2} {
	return [lindex $s [expr {$n / 2}]]
    }
    return [expr {([lindex $s [expr {$n / 2 - 1}]] + [lindex $s [expr {$n / 2}]]) / 2.0}]
}
proc fmt {v} {
    if {$v >= 100} {return [format %.0f $v]}
    if {$v >= 10} {return [format %.1f $v]}
    if {$v >= 1} {return [format %.2f $v]}
    return [format %.3g $v]
}

# Table rows: scene, what the widget does, widget median, the reference,
# reference median, unit, ratio, target (empty: no target).
set rows {}
proc row {scene what wv ref rv unit target} {
    set ratio [expr {double($wv) / $rv}]
    if {$target eq ""} {
	set verdict "--"
    } elseif {$ratio <= $target} {
	set verdict "met (<= $target)"
    } else {
	set verdict "MISSED (<= $target)"
    }
    lappend ::rows [list $scene $what "[fmt $wv] $unit" $ref "[fmt $rv] $unit" \
	    [format [expr {$ratio < 0.1 ? "%.2g" : "%.2f"}] $ratio] $verdict]
}
# A row of a scene whose two sides ran in turn in one process, one pair of
# times per repetition (lists wvs and rvs, in the same order): the median
# and the best of each side, and the ratio of the medians with the middle
# half of the pairs' ratios (from the first quartile to the third). The
# verdict is "met" when the third quartile is within the target, "MISSED"
# when the first is beyond it, and "undecided" when the target lies within
# the middle half.
proc pairedRow {scene what wvs ref rvs unit target} {
    set ratios [lsort -real [lmap w $wvs r $rvs {expr {double($w) / $r}}]]
    set n [llength $ratios]
    set q1 [lindex $ratios [expr {$n / 4}]]
    set q3 [lindex $ratios [expr {(3 * $n) / 4}]]
    if {$target eq ""} {
	set verdict "--"
    } elseif {$q3 <= $target} {
	set verdict "met (<= $target)"
    } elseif {$q1 > $target} {
	set verdict "MISSED (<= $target)"
    } else {
	set verdict "undecided (<= $target)"
    }
    set wm [median $wvs]
    set rm [median $rvs]
    lappend ::rows [list $scene $what \
	    "[fmt $wm] $unit (best [fmt [lindex [lsort -real $wvs] 0]])" $ref \
	    "[fmt $rm] $unit (best [fmt [lindex [lsort -real $rvs] 0]])" \
	    [format "%.2f (%.2f-%.2f)" [expr {double($wm) / $rm}] $q1 $q3] $verdict]
}
proc wanted {scene} {
    expr {$::only eq "" || $scene in $::only}
}

set r [list -reps $reps -warmup $warmup]

if {[wanted mesh]} {
    puts stderr "scene 1, 7: one lit smooth height field"
    rounds {w imm arr} {
	set w [widget mesh -nx $size(nx) -ny $size(ny) {*}$r]
	set proj [lindex [dict get $w proj] 0]
	set imm [glref mesh-immediate -nx $size(nx) -ny $size(ny) -proj $proj {*}$r]
	set arr [glref mesh-arrays -nx $size(nx) -ny $size(ny) -proj $proj {*}$r]
    }
    set nTri [lindex [dict get $w triangles] 0]
    set wf [median [dict get $w time]]
    row "1 mesh of $nTri triangles" "frame" $wf "immediate mode" \
	    [median [dict get $imm time]] ms 1.0
    row "1 mesh of $nTri triangles" "frame" $wf "glDrawElements" \
	    [median [dict get $arr time]] ms 1.15
    set nVertex [lindex [dict get $w nvertex] 0]
    rounds x {
	set x [glref xform -n $nVertex -proj [lindex [dict get $w matrix] 0] {*}$r]
    }
    row "1 mesh of $nTri triangles" "pick" [median [dict get $w meshpick]] \
	    "find viewport" [median [dict get $w meshfind]] ms 1.5
    row "7 transform of the mesh's $nVertex vertices" "transform ID" \
	    [median [dict get $w xform]] "C++ loop" [median [dict get $x time]] ms 3

    puts stderr "scene 8: the memory of the height field"
    set m [widget memory -nx $size(nx) -ny $size(ny) -malloc system]
    set nTri [lindex [dict get $m triangles] 0]
    row "8 memory of the mesh" "resident bytes / triangle" \
	    [expr {double([lindex [dict get $m rss] 0]) / $nTri}] \
	    "its arrays (positions, normals, indices)" \
	    [expr {double([lindex [dict get $arr arrays] 0]) / $nTri}] B 2.5
    row "8 memory of the first frame" "resident bytes / triangle" \
	    [expr {double([lindex [dict get $m rssframe] 0]) / $nTri}] \
	    "the reference's arrays" \
	    [expr {double([lindex [dict get $arr arrays] 0]) / $nTri}] B ""
}

# Frame scene number NUMBER of -count faces or items: the widget's frames and the
# reference's of the same scene (the extra words go to both), in rounds,
# as one row of the table.
proc frameScene {number scene what ref target args} {
    rounds {w g} {
	set w [widget $scene -count $::size(tris) {*}$args {*}$::r]
	set g [glref $scene -n $::size(tris) {*}$args \
		-proj [lindex [dict get $w proj] 0] {*}$::r]
    }
    row "$number $::size(tris) $what" "frame" [median [dict get $w time]] \
	    $ref [median [dict get $g time]] ms $target
}

if {[wanted tris]} {
    puts stderr "scene 2: separate lit triangles"
    frameScene 2 tris "polygon items" "one glBegin" 1.3
}

if {[wanted textured]} {
    puts stderr "scene 3: textured faces sharing one photo"
    frameScene 3 textured "textured faces" "one texture object" 1.5 -side 0.03
}

if {[wanted translucent]} {
    puts stderr "scene 4: translucent faces"
    frameScene 4 translucent "translucent faces" "pre-sorted" 1.5
}

if {[wanted create]} {
    puts stderr "scene 5: creating items, finding a tag"
    set cr [list -reps [expr {min($reps, 5)}] -warmup 1]
    rounds {w c s} {
	set w [widget create -count $size(create) {*}$cr]
	set c [canvas -count $size(create) -finds 20 {*}$cr]
	set s [widget create -count $size(small) {*}$cr]
    }
    row "5 create $size(create) polygons" "create" [median [dict get $w create]] \
	    "Tk canvas" [median [dict get $c create]] ms 1.0
    set wfind [expr {1000 * [median [dict get $w find]]}]
    row "5 find a tag of 10 among $size(create)" "find" $wfind \
	    "canvas find withtag" [expr {1000 * [median [dict get $c find]]}] us ""
    row "5 find a tag of 10 among $size(create)" "find" $wfind \
	    "same among $size(small)" [expr {1000 * [median [dict get $s find]]}] us 1.5
}

if {[wanted pick]} {
    puts stderr "scene 6: one hit test"
    rounds {w g} {
	set w [widget pick -count $size(pick) {*}$r]
	set h [expr {int([lindex [dict get $w closeenough] 0])}]
	set rect [list [expr {400 - $h}] [expr {300 - $h}] [expr {400 + $h}] [expr {300 + $h}]]
	set g [glref pick -n $size(pick) -rect $rect -proj [lindex [dict get $w proj] 0] {*}$r]
    }
    set wp [median [dict get $w pick]]
    row "6 pick over $size(pick) items" "find viewport" $wp \
	    "selection-mode pick" [median [dict get $g time]] ms 1.2
    row "6 pick over $size(pick) items" "find viewport" $wp \
	    "the widget's redraw" [median [dict get $w redraw]] ms ""
    row "6 pick over $size(pick) items" "pick" [median [dict get $w exact]] \
	    "find viewport" $wp ms 1.5
}

if {[wanted list]} {
    puts stderr "scene 7: ::vorlix::transform of a list"
    rounds {w x} {
	set w [widget list -points $size(points) {*}$r]
	set x [glref xform -n $size(points) -proj [lindex [dict get $w matrix] 0] {*}$r]
    }
    set wl [median [dict get $w list]]
    row "7 ::vorlix::transform of $size(points) points" "transform" $wl \
	    "C++ loop" [median [dict get $x time]] ms 3
    row "7 ::vorlix::transform of $size(points) points" "transform" $wl \
	    "C++ loop over the Tcl list" [median [dict get $w floor]] ms ""
}

if {[wanted colormap]} {
    puts stderr "scene 9: ::vorlix::colormap of a list of values"
    rounds w {
	set w [widget colormap -values $size(values) {*}$r]
    }
    set what "9 ::vorlix::colormap of $size(values) values"
    pairedRow $what "colormap viridis" [dict get $w colormap] \
	    "C++ loop over the Tcl list" [dict get $w ref] ms 1.2
    pairedRow $what "colormap viridis" [dict get $w colormap] \
	    "the same, reading doubles' internal form" [dict get $w peek] ms ""
    set wc [median [dict get $w colormap]]
    row $what "colormap viridis" $wc "the script's loop making the values" \
	    [median [dict get $w build]] ms 0.5
    row $what "colormap viridis" $wc "lrepeat of one number" \
	    [median [dict get $w lrepeat]] ms ""
}

# The table, as Markdown.
set table {}
lappend table "| scene | widget | widget median | reference | reference median | ratio | target |"
lappend table "|---|---|---|---|---|---|---|"
foreach row $rows {
    lappend table "| [join $row { | }] |"
}
set cpu [string trim [exec sh -c {grep -m1 "model name" /proc/cpuinfo | cut -d: -f2}]]
set head "Run of [clock format [clock seconds] -format {%Y-%m-%d %H:%M}]\
	[expr {$smoke ? {(--smoke sizes)} : $quick ? {(--quick sizes)} : {(default sizes)}}], $rounds rounds of\
	$reps repetitions, medians; [exec nproc] CPUs ($cpu), Mesa llvmpipe, 800x600 window."
set text "$head\n\n[join $table \n]\n"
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
