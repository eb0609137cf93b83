# capture.tcl -- screenshots of the demo in a few camera poses.
#
# Usage: wish demo/capture.tcl OUTDIR
#
# Builds the viewer of demo.tcl, poses its camera through the viewer's own
# actions (the procedures of namespace demo that the mouse bindings call),
# and writes one PNG per pose into OUTDIR, printing each file's path. Run by
# scripts/demo.sh when there is no display; the window is read back from the
# screen with the img::window package.

package require Tk
package require img::window

set zOut [file normalize [lindex $argv 0]]
file mkdir $zOut
set argv {}
source [file join [file dirname [info script]] demo.tcl]

# Lets every redraw that is due run, then writes the window to OUTDIR/name.
proc shot {zName} {
    global zOut
    update
    after 100
    update
    set img [image create photo -format window -data $demo::w]
    set zFile [file join $zOut demo-$zName.png]
    $img write $zFile -format png
    image delete $img
    puts $zFile
}

tkwait visibility $demo::w
shot 1-home

# A drag to the right and a little down: the eye circles the torus.
demo::gather orbitX 160
demo::gather orbitY 35
shot 2-orbit

# A click on the front of the torus picks and highlights it; a double-click
# then fits the view to it.
demo::reset
lassign [$demo::w projection 0 0.9 3.0] x y
demo::pick [expr {int($x)}] [expr {int($y)}]
demo::fit
shot 3-picked

# The wheel moves in, a drag upward lowers the eye, and a shift-drag
# turns the view up toward the spring.
demo::highlight {}
demo::reset
demo::gather zoom 0.55
demo::gather orbitY -50
demo::gather panY 60
shot 4-close

exit 0
