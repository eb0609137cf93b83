# overlays.tcl -- overlays and labels: markers on a helix in the 3-D scene,
# each with a text label and a leader line in window pixels that follow the
# marker as the camera moves, over a translucent legend panel. The camera
# controls are ::vorlix::navigate's: drag to orbit, shift-drag to pan, the
# wheel to move in and out; its -command places the labels after each move.
#
# Run it with "wish examples/overlays.tcl" from the top of the source tree
# after building; VLX_BUILD_DIR may name another build directory.

set vlxBuild [file join [file dirname [info script]] .. build]
if {[info exists env(VLX_BUILD_DIR)]} {set vlxBuild $env(VLX_BUILD_DIR)}
if {[file exists [file join $vlxBuild pkgIndex.tcl]]} {
    set auto_path [linsert $auto_path 0 $vlxBuild]
}
package require Vorlix

wm title . "Vorlix: overlays and labels"
# -enablealpha lets the legend panel's alpha blend over the scene.
vorlix .w -width 600 -height 400 -background {0.05 0.05 0.1} \
        -cameralocation {0 2 9} -enablealpha 1
pack .w -fill both -expand 1

# A helix as one polyline, and six marked points on it.
set helix {}
for {set i 0} {$i <= 200} {incr i} {
    set a [expr {$i * 0.1}]
    lappend helix [expr {2 * cos($a)}] [expr {$i * 0.02 - 2}] [expr {2 * sin($a)}]
}
.w create line $helix -color {0.4 0.7 1.0} -width 2
set names {alpha beta gamma delta epsilon zeta}
set markers {}
foreach name $names k {15 50 85 120 155 190} {
    set p [lrange $helix [expr {3 * $k}] [expr {3 * $k + 2}]]
    lappend markers $name $p
    .w create point $p -color {1 0.8 0.2} -width 8
    # Placeholders; place moves them to where the point appears.
    .w create 2dline {0 0 1 1} -color {0.8 0.8 0.8} -layer 2 -tags [list lead-$name]
    .w create 2dtext {0 0} -text $name -anchor w -color white -layer 3 \
            -tags [list label-$name]
}

# The legend: a translucent panel below its text (a lower layer).
.w create 2dpolygon {10 10  190 10  190 62  10 62} -color {0 0 0 0.6} -layer 1
.w create 2dtext {20 20} -anchor nw -text "Six points on a helix" -layer 4
.w create 2dtext {20 40} -anchor nw -text "drag to turn" -layer 4 \
        -color {0.7 0.7 0.7}

# Puts each label of widget w 30 pixels right of and above the window
# position of its point, joined to it by the leader line. coords replaces an
# overlay but keeps its tags, options and stacking place.
proc place {w} {
    global markers
    foreach {name p} $markers {
        lassign [$w projection {*}$p] x y
        set lx [expr {$x + 30}]
        set ly [expr {$y - 20}]
        $w coords lead-$name [list $x $y $lx $ly]
        $w coords label-$name [list [expr {$lx + 3}] $ly]
    }
}

::vorlix::navigate .w -command place
bind .w <Configure> {place %W}
update
place .w
