# pictures.tcl --
#
#	Draws small versions of the benchmark scenes, and a few more polygon
#	settings, with the package of one build directory and writes each
#	picture as a PPM file, so that two builds can be compared pixel for
#	pixel. An optimisation of the drawing must not change what OpenGL is
#	asked to draw; the comparison shows where the renderer nevertheless
#	rounds a pixel differently (see RESULTS.md).
#
#	    wish pictures.tcl BUILD-DIR OUT-DIR
#
#	bench/run.sh --pictures OTHER-BUILD compares this build's pictures with
#	those of OTHER-BUILD.

set dir [file dirname [file normalize [info script]]]
source [file join $dir scenes.tcl]
lassign $argv build out
set auto_path [linsert $auto_path 0 $build]
package require Vorlix
package require img::window
file mkdir $out

wm geometry . 800x600+0+0
proc fresh {args} {
    destroy .w
    vorlix .w -width 800 -height 600 -background {0.15 0.25 0.45} {*}$args
    pack .w -fill both -expand 1
    update
    while {![winfo ismapped .w]} {
	after 5
	update
    }
}
proc shot {name} {
    update
    after 50
    update
    set img [image create photo -format window -data .w]
    $img write [file join $::out $name.ppm] -format ppm
    image delete $img
    puts $name
}

set mesh [scenes::heightField 120 60]
set tris [scenes::triangles 2000 0.02]
set squares [scenes::squares 2000 0.03]
set quads {}
foreach c $squares {
    lappend quads $c
}

fresh
.w create light {0.3 -0.5 2.0}
.w create polygon {*}$mesh -smooth 1
shot mesh-smooth

fresh
.w create light {0.3 -0.5 2.0}
.w create polygon {*}$mesh -smooth 1 -diffuse {0.9 0.3 0.2} -specular {1 1 1} -shininess 20
.w create polygon {*}[lrange $quads 0 200] -smooth 1
shot mesh-material-quads

fresh
.w create light {0.3 -0.5 2.0}
.w create polygon {*}$mesh
shot mesh-flat

fresh
.w create light {0.3 -0.5 2.0}
# Every other triangle wound the other way round: corner normals that
# differ from the vertex normals.
set mixed {}
set i 0
foreach f $mesh {
    if {[incr i] % 2} {
	lappend mixed $f
    } else {
	lassign $f a b c d e g h k l
	lappend mixed [list $h $k $l $d $e $g $a $b $c]
    }
}
.w create polygon {*}$mixed -smooth 1
shot mesh-mixed-winding

fresh
.w create light {0.3 -0.5 2.0}
foreach c $tris {
    .w create polygon $c
}
.w create polygon {*}[lrange $tris 0 50] -style outline -color yellow
shot tris-lit

fresh
.w create light {0.3 -0.5 2.0}
set i 0
foreach c [lrange $tris 0 999] {
    # Lit faces, lines, points and outlines one after another.
    switch [expr {[incr i] % 4}] {
	0 {.w create polygon $c}
	1 {.w create line $c -color yellow -width 2}
	2 {.w create point $c -color white -width 3}
	3 {.w create polygon $c -style outline -color green}
    }
}
shot lines-lit

# Overlays of every kind at three layers over a lit mesh.
proc overlays {} {
    .w create light {0.3 -0.5 2.0}
    .w create polygon {*}$::mesh -smooth 1
    expr {srand(3)}
    for {set i 0} {$i < 300} {incr i} {
	set x [expr {rand() * 780}]
	set y [expr {rand() * 580}]
	set layer [expr {$i % 3}]
	.w create 2dline [list $x $y [expr {$x + 30}] [expr {$y + 12}] [expr {$x + 5}] [expr {$y + 20}]] \
	    -color yellow -width [expr {1 + $i % 3}] -layer $layer
	.w create 2dpolygon [list $x [expr {$y + 25}] [expr {$x + 20}] [expr {$y + 25}] \
		[expr {$x + 10}] [expr {$y + 40}]] -color {1 0 0 0.5} -layer $layer
	.w create 2dtext [list [expr {$x + 10}] [expr {$y + 50}]] -text "t$i" -color white \
	    -layer $layer
    }
}
# Drawn by OpenGL, then by the window system into the kept picture of the
# saveunder modes (which only the option database selects).
fresh -enablealpha 1
overlays
shot overlays
foreach mode {3d all} {
    option add *Vorlix.saveunder $mode
    fresh -enablealpha 1
    option clear
    overlays
    shot overlays-saveunder-$mode
}

# Texts of several colours, fonts, anchors and opacities over a lit mesh,
# among translucent 2-D polygons at the same layers, some cut by the
# window's edges, a few wider than any tile of the text atlas; with and
# without -enablealpha (without it, the polygons drawn after a text stay
# opaque).
proc texts {} {
    .w create light {0.3 -0.5 2.0}
    .w create polygon {*}$::mesh -smooth 1
    set fonts {{Helvetica 8} {Helvetica 12} {Times 16 italic} {Courier 20 bold}
	{Helvetica 40}}
    set colors {white yellow {0 1 1} {1 0.3 0.2} {0.2 1 0.3 0.5} black}
    set anchors {n ne e se s sw w nw center}
    expr {srand(5)}
    for {set i 0} {$i < 240} {incr i} {
	set x [expr {rand() * 840 - 20}]
	set y [expr {rand() * 640 - 20}]
	set layer [expr {$i % 3}]
	.w create 2dtext [list $x $y] -text "label $i" -layer $layer \
	    -font [lindex $fonts [expr {$i % 5}]] -color [lindex $colors [expr {$i % 6}]] \
	    -anchor [lindex $anchors [expr {$i % 9}]]
	if {$i % 4 == 0} {
	    .w create 2dpolygon [list $x $y [expr {$x + 40}] $y [expr {$x + 20}] [expr {$y + 30}]] \
		-color {0.9 0.1 0.9 0.5} -layer $layer
	}
    }
    .w create 2dtext {400 300} -font {Helvetica 60} -color {1 0.8 0.2} \
	-text "A text wider than one tile of the atlas"
    .w create 2dtext {-40 598} -anchor sw -font {Helvetica 30} -text "cut at the left and bottom"
    .w create 2dtext {790 -6} -anchor ne -font {Helvetica 30} -text "cut at the top"
    .w create 2dtext {810 400} -anchor e -font {Helvetica 30} -text "cut at the right"
}
foreach alpha {0 1} {
    fresh -enablealpha $alpha
    texts
    shot texts-alpha$alpha
}

fresh
set img [scenes::texture]
foreach c $squares {
    .w create polygon $c -teximage $img
}
.w create light {0.3 -0.5 2.0}
.w create polygon {*}$mesh -smooth 1 -teximage $img
shot textured

fresh -enablealpha 1
foreach c [lrange $squares 0 999] {
    .w create polygon $c -teximage $img -diffuse {1 1 1 0.6}
}
.w create light {0.3 -0.5 2.0}
.w create polygon {*}$mesh -smooth 1 -teximage $img -diffuse {0.8 0.8 0.8 0.5}
shot translucent-textured

fresh -enablealpha 1
foreach c $tris {
    .w create polygon $c -color {1 0.5 0.2 0.5}
}
.w create polygon {*}$mesh -color {0.2 0.9 0.2}
shot translucent

fresh -enablealpha 1
.w create light {0.3 -0.5 2.0}
.w create polygon {*}$mesh -smooth 1 -diffuse {0.8 0.8 0.8 0.5}
foreach c [lrange $tris 0 500] {
    .w create polygon $c -diffuse {0.2 0.4 1 0.6}
}
shot translucent-lit
exit 0
