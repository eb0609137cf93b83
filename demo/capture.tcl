# capture.tcl -- screenshots of the demo in a few camera poses.
#
# Usage: wish demo/capture.tcl OUTDIR
#
# Builds the viewer of demo.tcl, poses its camera by sending the widget the
# mouse and key events a user's hand would, and writes one PNG per pose
# into OUTDIR, printing each file's path. Run by
# scripts/demo.sh when there is no display; each picture is the widget's
# snapshot, drawn off screen at the window's size.

package require Tk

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
    set img [$demo::w snapshot]
    set zFile [file join $zOut demo-$zName.png]
    $img write $zFile -format png
    image delete $img
    puts $zFile
}

# A drag with button 1 from window point x y by dx dy pixels, in ten
# motion events; state adds modifiers (1 is Shift).
proc drag {x y dx dy {state 0}} {
    set w $demo::w
    event generate $w <ButtonPress-1> -x $x -y $y -state $state
    for {set i 1} {$i <= 10} {incr i} {
        event generate $w <Motion> -x [expr {$x + $dx * $i / 10}] \
                -y [expr {$y + $dy * $i / 10}] -state [expr {$state | 256}]
    }
    event generate $w <ButtonRelease-1> -x [expr {$x + $dx}] \
            -y [expr {$y + $dy}] -state [expr {$state | 256}]
    update
}

# A click of button 1 at window point x y.
proc click {x y} {
    event generate $demo::w <ButtonPress-1> -x $x -y $y
    event generate $demo::w <ButtonRelease-1> -x $x -y $y -state 256
}

# Key r: the camera returns to where it started.
proc reset {} {
    focus -force $demo::w
    event generate $demo::w <Key-r>
    update
}

tkwait visibility $demo::w
shot 1-home

# A drag to the right and a little down: the eye circles the torus.
drag 300 300 160 35
shot 2-orbit

# A click on the front of the torus picks and highlights it; a second click
# makes it a double-click, which fits the view to it.
reset
lassign [$demo::w projection 0 0.9 3.0] x y
click [expr {int($x)}] [expr {int($y)}]
click [expr {int($x)}] [expr {int($y)}]
shot 3-picked

# The wheel moves in toward the middle of the window, a drag upward lowers
# the eye, and a shift-drag downward moves the view up toward the spring.
demo::highlight {}
reset
for {set i 0} {$i < 6} {incr i} {
    event generate $demo::w <Button-4> -x 400 -y 300
}
update
drag 400 300 0 -50
drag 400 300 0 60 1
shot 4-close

exit 0
