# heightfield.tcl -- a height field from data: a table of elevations turned
# into a smooth-shaded terrain, coloured by height at every corner, with a
# translucent sea and a frame of lines around it.
#
# Run it with "wish examples/heightfield.tcl" from the top of the source tree
# after building; VLX_BUILD_DIR may name another build directory.

set vlxBuild [file join [file dirname [info script]] .. build]
if {[info exists env(VLX_BUILD_DIR)]} {set vlxBuild $env(VLX_BUILD_DIR)}
if {[file exists [file join $vlxBuild pkgIndex.tcl]]} {
    set auto_path [linsert $auto_path 0 $vlxBuild]
}
package require Vorlix

# Elevations in metres, one row per line, north at the top. The same table
# could come from a file: set data [read [open terrain.txt]].
set data {
      0   0   0   0   0   0   0   0   0   0   0   0
      0  20  60  90  70  40  10   0   0   0   0   0
      0  50 180 260 210 120  60  30  10   0   0   0
      0  60 240 420 380 220 140 110  60  20   0   0
      0  40 200 380 520 400 300 260 160  60  10   0
      0  10 110 230 360 470 560 480 300 120  30   0
      0   0  40 120 210 330 610 700 460 200  50   0
      0   0  10  50 110 200 380 450 340 150  30   0
      0   0   0  10  40  90 180 220 160  60  10   0
      0   0   0   0   0  20  50  70  40  10   0   0
}
set rows [split [string trim $data] \n]
set nRow [llength $rows]
set nCol [llength [lindex $rows 0]]

# The elevation at fractional row r and column c of the table, read off the
# four surrounding entries (bilinear interpolation).
proc elevation {r c} {
    global rows nRow nCol
    set r0 [expr {min(int($r), $nRow - 2)}]
    set c0 [expr {min(int($c), $nCol - 2)}]
    set fr [expr {$r - $r0}]
    set fc [expr {$c - $c0}]
    lassign [lrange [lindex $rows $r0] $c0 $c0+1] a b
    lassign [lrange [lindex $rows $r0+1] $c0 $c0+1] d e
    expr {(1 - $fr) * ((1 - $fc) * $a + $fc * $b) + $fr * ((1 - $fc) * $d + $fc * $e)}
}

# The terrain is sampled step times finer than the table. Grid point i j
# lies at fractional row i/step and column j/step; in world coordinates one
# unit per table column and row, heights scaled down, centred on the origin.
set step 4
set nI [expr {($nRow - 1) * $step}]
set nJ [expr {($nCol - 1) * $step}]
for {set i 0} {$i <= $nI} {incr i} {
    for {set j 0} {$j <= $nJ} {incr j} {
        set h($i,$j) [elevation [expr {double($i) / $step}] [expr {double($j) / $step}]]
        set p($i,$j) [list [expr {double($j) / $step - ($nCol - 1) / 2.0}] \
                [expr {$h($i,$j) / 200.0}] [expr {double($i) / $step - ($nRow - 1) / 2.0}]]
    }
}

# Every grid cell becomes one quad, and each of its corners gets the height
# there, for its colour. Neighbouring quads repeat the same corner numbers,
# so -smooth shades across them.
set faces {}
set heights {}
for {set i 0} {$i < $nI} {incr i} {
    for {set j 0} {$j < $nJ} {incr j} {
        set i1 [expr {$i + 1}]
        set j1 [expr {$j + 1}]
        lappend faces [concat $p($i,$j) $p($i1,$j) $p($i1,$j1) $p($i,$j1)]
        lappend heights $h($i,$j) $h($i1,$j) $h($i1,$j1) $h($i,$j1)
    }
}

wm title . "Vorlix: a height field"
vorlix .w -width 640 -height 420 -background {0.6 0.75 0.9} \
        -cameralocation {0 6.5 8} -cameracenter {0 0.4 0.5} -enablealpha 1
pack .w -fill both -expand 1
.w create light {-20 30 10}
.w create light {20 10 -10} -diffuse {0.3 0.3 0.35} -specular {0 0 0}

# The colours of the heights, one per corner, blended across the faces:
# sand at the shore, grass, rock, snow on the peaks. ::vorlix::colormap
# gives them as one flat list of numbers, the form -colors takes fastest.
set terrain {{0.85 0.8 0.55} {0.35 0.6 0.25} {0.35 0.6 0.25} {0.55 0.5 0.45}
    {0.95 0.95 1.0}}
.w create polygon {*}$faces -smooth 1 -tags terrain \
        -colors [::vorlix::colormap $terrain $heights -range {0 650}]

# The sea: one quad just above the lowest ground, half transparent (it is
# lit, so its material colours carry the alpha).
lassign $p(0,0) x0 - z0
lassign $p($nI,$nJ) x1 - z1
.w create polygon [list $x0 0.12 $z0  $x0 0.12 $z1  $x1 0.12 $z1  $x1 0.12 $z0] \
        -diffuse {0.1 0.3 0.7 0.5} -ambient {0.1 0.2 0.4 0.5} -tags sea
.w create line [list $x0 0 $z0 $x0 0 $z1 $x1 0 $z1 $x1 0 $z0 $x0 0 $z0] \
        -color black -width 2

lassign [.w statistics terrain] - nVertex - nFace
.w create 2dtext {10 10} -anchor nw -color black \
        -text "$nRow x $nCol elevations, $nFace faces"

# The camera controls of a viewer: drag to orbit, shift-drag or the middle
# button to pan, the wheel to move in and out, double-click to fit, r to
# return.
::vorlix::navigate .w
