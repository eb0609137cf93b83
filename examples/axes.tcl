# axes.tcl -- 3-D axes with tick labels: three axes with ticks from 0 to 4,
# each tick numbered by a label item at its end, a surface plotted over the
# floor of the axes, and the axes' names in a block of lines. Labels stand
# where their points appear and follow every camera move by themselves; the
# tick labels hide behind the surface (-occlude), the axes' names do not.
# The camera controls are ::vorlix::navigate's: drag to orbit, shift-drag to
# pan, the wheel to move in and out.
#
# Run it with "wish examples/axes.tcl" from the top of the source tree after
# building; VLX_BUILD_DIR may name another build directory.

set vlxBuild [file join [file dirname [info script]] .. build]
if {[info exists env(VLX_BUILD_DIR)]} {set vlxBuild $env(VLX_BUILD_DIR)}
if {[file exists [file join $vlxBuild pkgIndex.tcl]]} {
    set auto_path [linsert $auto_path 0 $vlxBuild]
}
package require Vorlix

wm title . "Vorlix: axes with tick labels"
vorlix .w -width 600 -height 450 -background {0.08 0.08 0.12} \
        -cameralocation {6.5 4.5 8} -cameracenter {2 1.2 2}
pack .w -fill both -expand 1
.w create light {10 12 8}
.w create light {-6 4 -2} -diffuse {0.3 0.3 0.4}

# The axes, x red, y green, z blue, each with a tick at every whole number
# and that number beside it, pushed off the axis by a few pixels.
set axes {
    x {1 0 0} {0 -1 0} {0.9 0.3 0.3} {0 12}
    y {0 1 0} {-1 0 0} {0.3 0.9 0.3} {-12 0}
    z {0 0 1} {0 -1 0} {0.4 0.5 1.0} {0 12}
}
foreach {name dir across color offset} $axes {
    set end [lmap d $dir {expr {4.4 * $d}}]
    .w create line [concat 0 0 0 $end] -color $color -width 2 -tags axis
    for {set i 0} {$i <= 4} {incr i} {
        set p [lmap d $dir {expr {$i * $d}}]
        set q [lmap a $p b $across {expr {$a + 0.12 * $b}}]
        .w create line [concat $p $q] -color $color -tags axis
        .w create label $q -text $i -font {Helvetica 10} -color $color \
                -offset $offset -occlude 1 -tags tick
    }
    .w create label $end -text $name -font {Helvetica 14 bold} -color $color \
            -anchor sw -offset {4 -4} -tags name
}

# A surface over the floor: z = 1.2 + sin x cos z on a grid of 0.25.
set faces {}
for {set i 0} {$i < 16} {incr i} {
    for {set j 0} {$j < 16} {incr j} {
        set face {}
        foreach {a b} {0 0 1 0 1 1 0 1} {
            set x [expr {($i + $a) * 0.25}]
            set z [expr {($j + $b) * 0.25}]
            lappend face $x [expr {1.2 + sin($x) * cos($z)}] $z
        }
        lappend faces $face
    }
}
.w create polygon {*}$faces -diffuse {0.8 0.7 0.3} -smooth 1 -tags surface

# A legend of three lines in a corner, centred under its title.
.w create 2dtext {12 12} -anchor nw -justify center -layer 2 \
        -text "Axes with tick labels\ny = 1.2 + sin x cos z\ndrag to turn"

::vorlix::navigate .w -items {axis || surface}
