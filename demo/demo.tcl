# demo.tcl -- the interactive viewer of the Vorlix package.
#
# A scene built only through the widget's own commands: a lit, smooth-shaded
# torus of 20000 faces generated here, a textured floor, a spring and axes of
# lines, a sky of points, three lights, and overlays (a title, a help line and
# a live status bar). scripts/demo.sh runs it; "wish demo/demo.tcl" does too
# once the package can be found (VLX_BUILD_DIR, build/ beside demo/, or an
# installed package). "wish demo/demo.tcl FILE" (or scripts/demo.sh FILE,
# which passes it in VLX_DEMO_MESH) shows the meshes of the mesh file FILE,
# read with the widget's import, in place of the torus, the camera fitted
# to them.
#
# Mouse and keys (the camera controls are ::vorlix::navigate's):
#   drag               orbit the camera around its center, horizon level
#   shift-drag, middle-drag   pan: the point under the pointer follows it
#   wheel              move toward or away from the point under the pointer
#   click              pick the item under the pointer and highlight it
#   double-click       fit the view to the item under the pointer (or to the
#                      scene without its sky)
#   r, Home            reset the camera;  Escape  clear the pick
#   s                  save the view as a PNG file (demo::save)
#
# The procedures of namespace demo are the viewer's own actions (building
# the scene, picking, the status bar); demo/capture.tcl poses the camera for
# screenshots by sending the widget mouse and key events.

package require Tk
set vlxBuild [file join [file dirname [info script]] .. build]
if {[info exists env(VLX_BUILD_DIR)]} {set vlxBuild $env(VLX_BUILD_DIR)}
if {[file exists [file join $vlxBuild pkgIndex.tcl]]} {
    set auto_path [linsert $auto_path 0 $vlxBuild]
}
package require Vorlix

namespace eval demo {
    variable w .scene
    # The picture options: antialiased edges, round stars and a mipmapped
    # floor; with VLX_DEMO_PLAIN set (scripts/demo.sh --plain) the widget's
    # defaults instead, the picture as it was before these options.
    variable plain [info exists ::env(VLX_DEMO_PLAIN)]
    variable quality [expr {$plain ? {} : {-multisample 8}}]
    # The camera the viewer starts with and returns to.
    variable home {-cameralocation {7.5 5.5 9.5} -cameracenter {0 0.9 0}
        -cameraup {0 1 0}}
    # The press of button 1 in progress: where it went down, and whether the
    # pointer has since moved far enough to make it a drag.
    variable press {}
    # The picked item and the option values that undo its highlight.
    variable picked {}
    variable restore {}
    # How long the last redraw took, in milliseconds.
    variable frameMs {}
    variable nFace 0
    # The mesh file shown in place of the torus, or empty.
    variable meshFile [lindex $::argv 0]
    if {$meshFile eq "" && [info exists ::env(VLX_DEMO_MESH)]} {
        set meshFile $::env(VLX_DEMO_MESH)
    }
}

# ---------------------------------------------------------------------------
# Geometry, generated in Tcl.

# The faces of a torus lying in the xz-plane around (0, cy, 0): tube radius r
# around a ring of radius R, nU quads around the ring by nV around the tube.
# Neighbouring quads repeat exactly the same corner numbers, so -smooth
# averages their normals.
proc demo::torus {cy R r nU nV} {
    set pi [expr {acos(-1)}]
    for {set i 0} {$i < $nU} {incr i} {
        set u [expr {2 * $pi * $i / $nU}]
        set cu([expr {$i}]) [expr {cos($u)}]
        set su($i) [expr {sin($u)}]
    }
    for {set j 0} {$j < $nV} {incr j} {
        set v [expr {2 * $pi * $j / $nV}]
        set cv($j) [expr {cos($v)}]
        set sv($j) [expr {sin($v)}]
    }
    for {set i 0} {$i < $nU} {incr i} {
        for {set j 0} {$j < $nV} {incr j} {
            set d [expr {$R + $r * $cv($j)}]
            set p($i,$j) [list [expr {$d * $cu($i)}] [expr {$cy + $r * $sv($j)}] \
                    [expr {-$d * $su($i)}]]
        }
    }
    set faces {}
    for {set i 0} {$i < $nU} {incr i} {
        set i1 [expr {($i + 1) % $nU}]
        for {set j 0} {$j < $nV} {incr j} {
            set j1 [expr {($j + 1) % $nV}]
            lappend faces [concat $p($i,$j) $p($i1,$j) $p($i1,$j1) $p($i,$j1)]
        }
    }
    return $faces
}

# A photo of n x n pixels: a checkerboard of 8 by 8 squares tinted by a
# gradient, for the floor.
proc demo::floorImage {n} {
    set img [image create photo -width $n -height $n]
    set side [expr {$n / 8}]
    set rows {}
    for {set y 0} {$y < $n} {incr y} {
        set row {}
        for {set x 0} {$x < $n} {incr x} {
            set dark [expr {(($x / $side) + ($y / $side)) % 2}]
            set base [expr {$dark ? 70 : 200}]
            lappend row [format #%02x%02x%02x \
                    [expr {$base * (256 - $y) / 256}] $base \
                    [expr {min(255, $base + $x / 4)}]]
        }
        lappend rows $row
    }
    $img put $rows
    return $img
}

# ---------------------------------------------------------------------------
# The scene.

proc demo::build {} {
    variable w
    variable home
    variable nFace
    variable plain
    variable quality

    wm title . "Vorlix viewer"
    vorlix $w -width 800 -height 600 -background {0.04 0.05 0.09} \
            -enablealpha 1 {*}$quality {*}$home
    pack $w -fill both -expand 1

    # Three lights: a warm key light, a cool light from far away on the
    # left, and a faint one from behind and below.
    $w create light {6 9 7} -diffuse {1.0 0.92 0.8} -tags {light key}
    $w create light {-1 0.4 0.2} -horizon 1 -diffuse {0.25 0.35 0.6} \
            -specular {0.2 0.2 0.3} -tags {light fill}
    $w create light {-3 -4 -8} -diffuse {0.35 0.2 0.2} -specular {0 0 0} \
            -tags {light rim}

    variable meshFile
    if {$meshFile ne ""} {
        # The file's meshes in its materials, smooth-shaded.
        $w import $meshFile -smooth 1 -tags {scene mesh}
        set nFace [dict get [$w statistics mesh] nFace]
    } else {
        set faces [torus 0.9 2.2 0.8 200 100]
        set nFace [llength $faces]
        $w create polygon {*}$faces -smooth 1 -diffuse {0.85 0.45 0.2} \
                -ambient {0.25 0.12 0.06} -specular {1 0.9 0.8} -shininess 60 \
                -tags {scene torus}
    }

    # The floor: one textured face, the photo repeated twice each way.
    variable floorImage [floorImage 128]
    $w create polygon {-6 -0.01 6  6 -0.01 6  6 -0.01 -6  -6 -0.01 -6} \
            -teximage $floorImage -texcoords {0 2  2 2  2 0  0 0} \
            -diffuse {0.9 0.9 0.9} -tags {scene floor} \
            -texfilter [expr {$plain ? "linear" : "mipmap"}]

    # A spring through the torus' hole, and the three axes.
    set spring {}
    for {set k 0} {$k <= 600} {incr k} {
        set a [expr {$k * 0.1}]
        lappend spring [expr {0.5 * cos($a)}] [expr {$k * 0.006}] \
                [expr {0.5 * sin($a)}]
    }
    $w create line $spring -color {0.4 0.9 0.6} -width 2 -tags {scene spring}
    foreach {axis end colour} {x {4 0 0} {1 0.3 0.3} y {0 4 0} {0.3 1 0.3}
            z {0 0 4} {0.4 0.5 1}} {
        set tip [lindex [::vorlix::transform $end {move -4.5 0 -4.5}] 0]
        $w create line [concat -4.5 0 -4.5 $tip] -color $colour -width 3 \
                -tags [list scene axes axis-$axis]
    }

    # A sky of points on a sphere around the scene.
    set stars {}
    expr {srand(7)}
    for {set k 0} {$k < 600} {incr k} {
        set z [expr {2 * rand() - 1}]
        set a [expr {6.2831853 * rand()}]
        set s [expr {sqrt(1 - $z * $z) * 25}]
        lappend stars [expr {$s * cos($a)}] [expr {abs($z) * 25}] [expr {$s * sin($a)}]
    }
    $w create point $stars -color {0.85 0.85 1} -width [expr {$plain ? 2 : 3}] -tags {scene stars} \
            -style [expr {$plain ? "square" : "round"}]

    # Overlays: the title, a help line, and the status bar over a
    # translucent panel. Their places follow the window's size (layout).
    $w create 2dtext {16 14} -anchor nw -text "Vorlix viewer" \
            -font {Helvetica 18 bold} -color {1 0.85 0.5} -layer 3 -tags title
    $w create 2dtext {16 44} -anchor nw -color {0.7 0.75 0.85} -layer 3 \
            -font {Helvetica 10} -tags help -text "drag: orbit   shift-drag:\
            pan   wheel: in/out   click: pick   double-click: fit  \
            r: reset   s: save PNG"
    $w create 2dpolygon {0 0 1 0 1 1 0 1} -color {0 0 0 0.55} -layer 2 \
            -tags panel
    $w create 2dtext {0 0} -anchor sw -color {0.9 0.95 1} -layer 3 \
            -font {Helvetica 11} -tags status

    # A mesh of any size or place is brought into view; the navigation's
    # reset returns to this pose.
    if {$meshFile ne ""} {
        update idletasks
        $w transform -camera {} {lookat mesh}
    }
    bindings
    layout
    status
}

# Places the overlays that depend on the window's size.
proc demo::layout {} {
    variable w
    set W [winfo width $w]
    set H [winfo height $w]
    if {$W < 2} {
        set W [$w cget -width]
        set H [$w cget -height]
    }
    $w coords panel [list 0 [expr {$H - 30}] $W [expr {$H - 30}] $W $H 0 $H]
    $w coords status [list 12 [expr {$H - 8}]]
}

# Shows the camera, the picked item and the time of the last redraw.
proc demo::status {} {
    variable w
    variable picked
    variable frameMs
    variable nFace
    lassign [$w cget -cameralocation] ex ey ez
    lassign [$w cget -cameracenter] cx cy cz
    set d [expr {sqrt(($ex - $cx) ** 2 + ($ey - $cy) ** 2 + ($ez - $cz) ** 2)}]
    set text [format "eye %.1f %.1f %.1f   distance %.2f" $ex $ey $ez $d]
    if {$picked ne ""} {
        append text "   |   picked item $picked: [$w type $picked]\
                [$w gettags $picked]"
    } else {
        variable meshFile
        if {$meshFile ne ""} {
            append text "   |   [file tail $meshFile]: $nFace faces"
        } else {
            append text "   |   torus of $nFace faces"
        }
    }
    if {$frameMs ne ""} {
        append text "   |   last frame $frameMs ms"
    }
    $w itemconfigure status -text $text
}

# Called by the navigation after each camera move: shows the new camera,
# then redraws at once to time the frame (the status shows the previous
# frame's time, so that it does not ask for a second redraw).
proc demo::cameraMoved {args} {
    variable frameMs
    status
    set t0 [clock microseconds]
    update idletasks
    set frameMs [expr {([clock microseconds] - $t0) / 1000}]
}

# ---------------------------------------------------------------------------
# Picking.

# The scene item under window point x y, nearest first by depth; empty when
# there is none. Overlays carry no "scene" tag and are never picked.
proc demo::itemAt {x y} {
    variable w
    return [lindex [$w find -sortbydepth "viewport($x,$y) && scene"] 0]
}

# Highlights item id (none when empty) and undoes the previous highlight.
proc demo::highlight {id} {
    variable w
    variable picked
    variable restore
    if {$picked ne "" && [llength [$w find $picked]]} {
        $w itemconfigure $picked {*}$restore
    }
    set picked $id
    set restore {}
    if {$id ne ""} {
        if {[$w type $id] eq "polygon"} {
            set options {-diffuse -ambient}
            set values {{1 0.85 0.15} {0.45 0.35 0.05}}
        } else {
            set options {-color -width}
            set values [list {1 1 0.2} [expr {[$w itemcget $id -width] + 2}]]
        }
        foreach option $options value $values {
            lappend restore $option [$w itemcget $id $option]
            $w itemconfigure $id $option $value
        }
    }
    status
}

# Picks the item under window point x y.
proc demo::pick {x y} {
    highlight [itemAt $x $y]
}

# ---------------------------------------------------------------------------
# Bindings.

# The navigation finds the items under the pointer among the scene without
# its sky, and a double-click on nothing fits the view to the same items.
# The demo's own bindings on the widget tell a click from a drag, and pick
# on a click.
proc demo::bindings {} {
    variable w
    ::vorlix::navigate $w -items {scene && !stars} -command demo::cameraMoved
    bind $w <ButtonPress-1> {demo::press %x %y}
    bind $w <B1-Motion> {demo::drag %x %y}
    bind $w <ButtonRelease-1> {demo::release %x %y}
    bind $w <Configure> demo::layout
    bind . <Escape> {demo::highlight {}}
    bind . <Key-s> demo::save
}

# Saves the view as a PNG file: the widget's snapshot, at the window's
# size, written by Tk's photo image. The file is vorlix-N.png in the
# current directory, N the first number not yet taken; the status bar says
# where it went. Returns the file's name.
proc demo::save {} {
    variable w
    set n 1
    while {[file exists [set file vorlix-$n.png]]} {incr n}
    set img [$w snapshot]
    try {
        $img write $file -format png
    } finally {
        image delete $img
    }
    $w itemconfigure status -text "saved [file normalize $file]"
    return $file
}

proc demo::press {x y} {
    variable press
    set press [dict create x0 $x y0 $y moved 0]
}

# A motion more than 3 pixels away from the press makes the press a drag.
proc demo::drag {x y} {
    variable press
    if {[dict size $press] && abs($x - [dict get $press x0])
            + abs($y - [dict get $press y0]) > 3} {
        dict set press moved 1
    }
}

# A release that ends a press without a drag is a click: pick.
proc demo::release {x y} {
    variable press
    if {[dict size $press] && ![dict get $press moved]} {
        pick $x $y
    }
    set press {}
}

demo::build
