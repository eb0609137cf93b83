# demo.tcl -- a first look at the vorlix widget.
#
# Opens a window holding a 400x300 vorlix widget with a coloured background.
# Run it with wish once the package can be found (installed, or the build
# directory in TCLLIBPATH; scripts/demo.sh does that for you).

package require Tk
package require Vorlix

wm title . "Vorlix demo"
vorlix .scene -width 400 -height 300 -background {0.15 0.25 0.45}
pack .scene -fill both -expand yes
