# mesh.tcl -- a lit mesh: two spheres made in Tcl, one flat and one smooth
# shaded, under three coloured lights.
#
# Run it with "wish examples/mesh.tcl" from the top of the source tree after
# building; VLX_BUILD_DIR may name another build directory.

set vlxBuild [file join [file dirname [info script]] .. build]
if {[info exists env(VLX_BUILD_DIR)]} {set vlxBuild $env(VLX_BUILD_DIR)}
if {[file exists [file join $vlxBuild pkgIndex.tcl]]} {
    set auto_path [linsert $auto_path 0 $vlxBuild]
}
package require Vorlix

# The faces of a sphere of radius r around cx 0 0: nLong x nLat quads, each
# a list of four corners counter-clockwise as seen from outside. Neighbouring
# faces repeat exactly the same numbers for a shared corner, which is what
# lets -smooth average their normals.
proc sphere {cx r nLong nLat} {
    set pi [expr {acos(-1)}]
    for {set i 0} {$i <= $nLong} {incr i} {
        for {set j 0} {$j <= $nLat} {incr j} {
            set u [expr {2 * $pi * $i / $nLong}]
            set v [expr {$pi * $j / $nLat - $pi / 2}]
            set p($i,$j) [list [expr {$cx + $r * cos($v) * cos($u)}] \
                    [expr {$r * sin($v)}] [expr {-$r * cos($v) * sin($u)}]]
        }
    }
    set faces {}
    for {set i 0} {$i < $nLong} {incr i} {
        for {set j 0} {$j < $nLat} {incr j} {
            set i1 [expr {$i + 1}]
            set j1 [expr {$j + 1}]
            lappend faces [concat $p($i,$j) $p($i1,$j) $p($i1,$j1) $p($i,$j1)]
        }
    }
    return $faces
}

wm title . "Vorlix: a lit mesh"
vorlix .w -width 640 -height 360 -background {0.08 0.08 0.12} \
        -cameralocation {0 1 5.5}
pack .w -fill both -expand 1

.w create light {4 5 6}                              ;# white key light
.w create light {-6 1 2} -diffuse {0.2 0.3 0.8} -specular {0 0 0}
.w create light {0 -1 0} -horizon 1 -diffuse {0.6 0.2 0.1} -specular {0 0 0}

set material {-diffuse {0.9 0.8 0.6} -specular {1 1 1} -shininess 40}
.w create polygon {*}[sphere -1.6 1.3 24 12] {*}$material -tags flat
.w create polygon {*}[sphere 1.6 1.3 24 12] {*}$material -smooth 1 -tags smooth

.w create 2dtext {10 10} -anchor nw -text "-smooth 0" -color {0.9 0.9 0.9}
.w create 2dtext {630 10} -anchor ne -text "-smooth 1" -color {0.9 0.9 0.9}

# The camera controls of a viewer: drag to orbit, shift-drag or the middle
# button to pan, the wheel to move in and out, double-click to fit, r to
# return.
::vorlix::navigate .w
