# animation.tcl -- camera animation with "after": the camera circles a ring
# of columns and rises and sinks as it goes. One small camera transform per
# frame; the widget redraws once per frame however much changed. A click
# pauses and resumes.
#
# Run it with "wish examples/animation.tcl" from the top of the source tree
# after building; VLX_BUILD_DIR may name another build directory.

set vlxBuild [file join [file dirname [info script]] .. build]
if {[info exists env(VLX_BUILD_DIR)]} {set vlxBuild $env(VLX_BUILD_DIR)}
if {[file exists [file join $vlxBuild pkgIndex.tcl]]} {
    set auto_path [linsert $auto_path 0 $vlxBuild]
}
package require Vorlix

# The side faces of an upright prism with n sides around x 0 z.
proc column {x z r height n} {
    set pi [expr {acos(-1)}]
    set faces {}
    for {set i 0} {$i < $n} {incr i} {
        set a0 [expr {2 * $pi * $i / $n}]
        set a1 [expr {2 * $pi * ($i + 1) / $n}]
        set x0 [expr {$x + $r * cos($a0)}]; set z0 [expr {$z - $r * sin($a0)}]
        set x1 [expr {$x + $r * cos($a1)}]; set z1 [expr {$z - $r * sin($a1)}]
        lappend faces [list $x0 0 $z0 $x1 0 $z1 $x1 $height $z1 $x0 $height $z0]
    }
    return $faces
}

wm title . "Vorlix: camera animation"
vorlix .w -width 600 -height 400 -background {0.55 0.7 0.85} \
        -cameralocation {0 3 12} -cameracenter {0 1.5 0}
pack .w -fill both -expand 1
.w create light {10 20 10}
.w create light {-10 5 -10} -diffuse {0.3 0.3 0.35} -specular {0 0 0}

.w create polygon {-8 0 -8  -8 0 8  8 0 8  8 0 -8} -diffuse {0.35 0.5 0.3}
set pi [expr {acos(-1)}]
for {set i 0} {$i < 8} {incr i} {
    set a [expr {2 * $pi * $i / 8}]
    .w create polygon {*}[column [expr {5 * cos($a)}] [expr {5 * sin($a)}] \
            0.4 [expr {1.5 + ($i % 3)}] 12] \
            -diffuse {0.85 0.8 0.7} -smooth 1 -tags column
}
set clock [.w create 2dtext {10 10} -anchor nw -color black]

set frame 0
set running 1

# One frame: follow a slow wave up and down and circle 1 degree to the left
# about the vertical through the camera center, which keeps the horizon
# level (orbitleft would turn about the screen's up direction, which leans
# while the camera looks down), then come back in 30 milliseconds.
proc step {} {
    global frame running clock
    if {!$running || ![winfo exists .w]} return
    incr frame
    set rise [expr {0.3 * sin($frame / 40.0)}]
    .w transform -camera {} [list orbitup $rise \
            move -center rotate 1 0 -1 0 move center]
    .w itemconfigure $clock -text "frame $frame"
    after 30 step
}

bind .w <ButtonRelease-1> {
    set running [expr {!$running}]
    if {$running} step
}
step
