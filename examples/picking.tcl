# picking.tcl -- picking and tags: a grid of cubes, each tagged with its row
# and column. A click picks the cube under the pointer with a viewport
# search; shift-click selects its whole row through the row's tag; Escape
# clears the selection.
#
# Run it with "wish examples/picking.tcl" from the top of the source tree
# after building; VLX_BUILD_DIR may name another build directory.

set vlxBuild [file join [file dirname [info script]] .. build]
if {[info exists env(VLX_BUILD_DIR)]} {set vlxBuild $env(VLX_BUILD_DIR)}
if {[file exists [file join $vlxBuild pkgIndex.tcl]]} {
    set auto_path [linsert $auto_path 0 $vlxBuild]
}
package require Vorlix

# The six faces of an axis-aligned cube of side 2h centred on x y z.
proc cube {x y z h} {
    set faces {}
    foreach {a b c d} {
        {-1 -1 1} {1 -1 1} {1 1 1} {-1 1 1}          {1 -1 -1} {-1 -1 -1} {-1 1 -1} {1 1 -1}
        {-1 -1 -1} {-1 -1 1} {-1 1 1} {-1 1 -1}      {1 -1 1} {1 -1 -1} {1 1 -1} {1 1 1}
        {-1 1 1} {1 1 1} {1 1 -1} {-1 1 -1}          {-1 -1 -1} {1 -1 -1} {1 -1 1} {-1 -1 1}
    } {
        set face {}
        foreach corner [list $a $b $c $d] {
            lassign $corner i j k
            lappend face [expr {$x + $i * $h}] [expr {$y + $j * $h}] \
                    [expr {$z + $k * $h}]
        }
        lappend faces $face
    }
    return $faces
}

wm title . "Vorlix: picking and tags"
vorlix .w -width 600 -height 400 -background {0.12 0.12 0.14} \
        -cameralocation {5 7 10}
pack .w -fill both -expand 1
.w create light {6 10 8}
.w create light {-8 4 -2} -diffuse {0.3 0.3 0.4} -specular {0 0 0}

set plain {0.5 0.6 0.7}
set lit {1.0 0.75 0.2}
for {set row 0} {$row < 5} {incr row} {
    for {set col 0} {$col < 5} {incr col} {
        .w create polygon {*}[cube [expr {2 * $col - 4}] 0 [expr {2 * $row - 4}] 0.6] \
                -diffuse $plain -specular {0.3 0.3 0.3} -shininess 20 \
                -tags [list cube row$row col$col]
    }
}
set status [.w create 2dtext {10 390} -anchor sw -color white \
        -text "Click a cube; shift-click selects its row; Escape clears."]

# Marks the items that search selects as selected (tag "selected").
proc select {search} {
    global plain lit status
    .w itemconfigure selected -diffuse $plain
    .w dtag selected selected
    .w addtag $search selected
    .w itemconfigure selected -diffuse $lit
    set ids [.w find selected]
    .w itemconfigure $status -text "selected [llength $ids]:\
            [lsort -integer $ids]  (tags of the first: [.w gettags $search])"
}

# The cube under window point x y, nearest first; empty when there is none.
proc cubeAt {x y} {
    return [lindex [.w find -sortbydepth "viewport($x,$y) && cube"] 0]
}

bind .w <ButtonRelease-1> {
    set id [cubeAt %x %y]
    if {$id ne ""} {select $id}
}
bind .w <Shift-ButtonRelease-1> {
    set id [cubeAt %x %y]
    if {$id ne ""} {select [lsearch -inline [.w gettags $id] row*]}
}
bind . <Escape> {select {}}
