# scatter.tcl -- a scatter plot in three dimensions: ten thousand samples of
# two clusters as one point item, each point coloured by a value of its own
# (its distance from the nearer cluster's centre) through a colour map, with
# axes of lines and a colour bar drawn as a line of coloured points.
#
# Run it with "wish examples/scatter.tcl" from the top of the source tree
# after building; VLX_BUILD_DIR may name another build directory.

set vlxBuild [file join [file dirname [info script]] .. build]
if {[info exists env(VLX_BUILD_DIR)]} {set vlxBuild $env(VLX_BUILD_DIR)}
if {[file exists [file join $vlxBuild pkgIndex.tcl]]} {
    set auto_path [linsert $auto_path 0 $vlxBuild]
}
package require Vorlix

# A number of the normal distribution (mean 0, deviation 1), by the
# Box-Muller method.
proc gauss {} {
    set u [expr {1.0 - rand()}]
    expr {sqrt(-2.0 * log($u)) * cos(6.283185307179586 * rand())}
}

# The samples: two clusters of different spread. One flat list x y z ...
# for the item, and the value of each point for its colour.
expr {srand(7)}
set centres {{-0.4 -0.1 0.1} {0.35 0.2 -0.2}}
set points {}
set values {}
for {set i 0} {$i < 10000} {incr i} {
    lassign [lindex $centres [expr {$i % 2}]] cx cy cz
    set s [expr {$i % 2 ? 0.12 : 0.2}]
    set x [expr {$cx + $s * [gauss]}]
    set y [expr {$cy + $s * [gauss]}]
    set z [expr {$cz + $s * [gauss]}]
    lappend points $x $y $z
    lappend values [expr {sqrt(($x - $cx)**2 + ($y - $cy)**2 + ($z - $cz)**2)}]
}

wm title . "Vorlix: a scatter plot"
vorlix .w -width 640 -height 480 -background {0.08 0.08 0.1} \
        -cameralocation {1.6 1.2 2.2}
pack .w -fill both -expand 1

# All points in one item, a colour each (-colors): three numbers per point,
# as ::vorlix::colormap returns them.
.w create point $points -width 3 -tags samples \
        -colors [::vorlix::colormap plasma $values -range {0 0.5}]

# Axes from the origin, and the colour bar: a line of points along the x
# axis below the plot, coloured from the same map.
.w create line {0 0 0 0.8 0 0} -color {1 0.4 0.4}
.w create line {0 0 0 0 0.8 0} -color {0.4 1 0.4}
.w create line {0 0 0 0 0 0.8} -color {0.5 0.6 1}
set bar {}
set barValues {}
for {set k 0} {$k <= 100} {incr k} {
    lappend bar [expr {-0.5 + $k / 100.0}] -0.7 0.6
    lappend barValues [expr {$k * 0.005}]
}
.w create line $bar -width 6 -colors [::vorlix::colormap plasma $barValues -range {0 0.5}]
.w create 2dtext {10 10} -anchor nw -color white \
        -text "10000 samples, coloured by distance from their centre (0 to 0.5)"

::vorlix::navigate .w
