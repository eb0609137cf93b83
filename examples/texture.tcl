# texture.tcl -- a textured photo: a photo image drawn pixel by pixel in the
# script with "image create photo" and "put", shown on the faces of a cube
# and, repeated, on a floor.
#
# Run it with "wish examples/texture.tcl" from the top of the source tree
# after building; VLX_BUILD_DIR may name another build directory.

set vlxBuild [file join [file dirname [info script]] .. build]
if {[info exists env(VLX_BUILD_DIR)]} {set vlxBuild $env(VLX_BUILD_DIR)}
if {[file exists [file join $vlxBuild pkgIndex.tcl]]} {
    set auto_path [linsert $auto_path 0 $vlxBuild]
}
package require Vorlix

# A 64 x 64 photo: a colour gradient with a dark frame and a white diagonal
# that runs from the top-left corner, so the picture shows which way is up.
set tile [image create photo -width 64 -height 64]
set rows {}
for {set y 0} {$y < 64} {incr y} {
    set row {}
    for {set x 0} {$x < 64} {incr x} {
        if {$x < 4 || $y < 4 || $x > 59 || $y > 59} {
            lappend row #202020
        } elseif {abs($x - $y) < 3} {
            lappend row #ffffff
        } else {
            lappend row [format #%02x%02x%02x [expr {$x * 4}] [expr {$y * 4}] 160]
        }
    }
    lappend rows $row
}
$tile put $rows

# A checkerboard for the floor, two squares of 8 x 8 pixels each way.
set checker [image create photo -width 16 -height 16]
$checker put #d0d0d0 -to 0 0 16 16
$checker put #505050 -to 0 0 8 8
$checker put #505050 -to 8 8 16 16

wm title . "Vorlix: a textured photo"
vorlix .w -width 600 -height 400 -background {0.2 0.2 0.25} \
        -cameralocation {3 2.5 4.5} -cameracenter {0 0.3 0}
pack .w -fill both -expand 1

# Texture coordinates: s runs from the photo's left edge (0) to its right
# edge (1), t from its top row (0) to its bottom row (1). Each face below is
# listed counter-clockwise from its bottom-left corner seen from outside, so
# the pairs bottom-left, bottom-right, top-right, top-left put the photo
# upright. The four pairs repeat for every face of the item.
set upright {0 1  1 1  1 0  0 0}
set faces {}
foreach {a b c d} {
    {-1 -1 1} {1 -1 1} {1 1 1} {-1 1 1}          {1 -1 1} {1 -1 -1} {1 1 -1} {1 1 1}
    {1 -1 -1} {-1 -1 -1} {-1 1 -1} {1 1 -1}      {-1 -1 -1} {-1 -1 1} {-1 1 1} {-1 1 -1}
    {-1 1 1} {1 1 1} {1 1 -1} {-1 1 -1}
} {
    lappend faces [concat $a $b $c $d]
}
# No lights: the texture is multiplied by -color, white shows it as it is.
.w create polygon {*}$faces -teximage $tile -texcoords $upright -color white

# The floor repeats the checkerboard eight times each way: coordinates
# beyond 1 repeat the image.
.w create polygon {-4 -1 4  4 -1 4  4 -1 -4  -4 -1 -4} \
        -teximage $checker -texcoords {0 8  8 8  8 0  0 0} -color {0.8 0.9 1}

# The camera controls of a viewer: drag to orbit, shift-drag or the middle
# button to pan, the wheel to move in and out, double-click to fit, r to
# return.
::vorlix::navigate .w
