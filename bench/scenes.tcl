# scenes.tcl --
#
#	The geometry of the benchmark scenes for the widget and the canvas:
#	the formulas of scenes.h in the same order of operations, in double
#	precision, so that the widget and the reference programs get the same
#	single-precision vertices.

namespace eval scenes {
    variable seed 1
}

# Restarts the generator of scenes.h.
proc scenes::reset {} {
    variable seed 1
}

# The next number in [0, 1) of the 31-bit linear congruential generator.
proc scenes::next {} {
    variable seed
    set seed [expr {($seed * 1103515245 + 12345) % 2147483648}]
    return [expr {$seed / 2147483648.0}]
}

# The faces of a height field of nx by ny quads, two triangles each: a list
# of coordinate lists of nine numbers. Corners share their number objects.
proc scenes::heightField {nx ny} {
    set aV {}
    for {set j 0} {$j <= $ny} {incr j} {
	for {set i 0} {$i <= $nx} {incr i} {
	    set x [expr {-0.6 + 1.2 * $i / $nx}]
	    set y [expr {-0.45 + 0.9 * $j / $ny}]
	    set z [expr {0.05 * sin(12.0 * $x) * cos(9.0 * $y)}]
	    lappend aV [list $x $y $z]
	}
    }
    set faces {}
    set w [expr {$nx + 1}]
    for {set j 0} {$j < $ny} {incr j} {
	for {set i 0} {$i < $nx} {incr i} {
	    set a [expr {$j * $w + $i}]
	    set va [lindex $aV $a]
	    set vb [lindex $aV [expr {$a + 1}]]
	    set vc [lindex $aV [expr {$a + $w + 1}]]
	    set vd [lindex $aV [expr {$a + $w}]]
	    lappend faces [list {*}$va {*}$vb {*}$vc] [list {*}$va {*}$vc {*}$vd]
	}
    }
    return $faces
}

# n separate triangles of the given side, scattered over the view: a list
# of coordinate lists of nine numbers.
proc scenes::triangles {n side} {
    reset
    set out {}
    for {set t 0} {$t < $n} {incr t} {
	set x [expr {-0.7 + 1.4 * [next]}]
	set y [expr {-0.5 + 1.0 * [next]}]
	set z [expr {-0.2 + 0.4 * [next]}]
	set tilt [expr {$side * ([next] - 0.5)}]
	lappend out [list $x $y $z [expr {$x + $side}] $y [expr {$z + $tilt}] \
		$x [expr {$y + $side}] [expr {$z - $tilt}]]
    }
    return $out
}

# n squares of the given side at the places of the triangles: a list of
# coordinate lists of twelve numbers, corners counter-clockwise.
proc scenes::squares {n side} {
    reset
    set out {}
    for {set t 0} {$t < $n} {incr t} {
	set x [expr {-0.7 + 1.4 * [next]}]
	set y [expr {-0.5 + 1.0 * [next]}]
	set z [expr {-0.2 + 0.4 * [next]}]
	next
	set x2 [expr {$x + $side}]
	set y2 [expr {$y + $side}]
	lappend out [list $x $y $z $x2 $y $z $x2 $y2 $z $x $y2 $z]
    }
    return $out
}

# A cloud of n points with a colour each, as scenes.h makes it: sets the
# caller's variables pointsVar (x y z ...) and colorsVar (r g b ...) to
# flat lists of numbers.
proc scenes::cloud {n pointsVar colorsVar} {
    upvar 1 $pointsVar points $colorsVar colors
    reset
    set points {}
    set colors {}
    for {set i 0} {$i < $n} {incr i} {
	lappend points [expr {-0.7 + 1.4 * [next]}] [expr {-0.5 + 1.0 * [next]}] \
	    [expr {-0.2 + 0.4 * [next]}]
	lappend colors [next] [next] [next]
    }
}

# The window positions of n text labels, a flat list x y x y ...: whole
# pixels over [20, 780) x [10, 590). The reference programs get the labels'
# boxes from the widget's side, which measures them in the widget's font.
proc scenes::textPlaces {n} {
    reset
    set out {}
    for {set t 0} {$t < $n} {incr t} {
	lappend out [expr {int(20 + 760 * [next])}] [expr {int(10 + 580 * [next])}]
    }
    return $out
}

# A new 64x64 photo image holding the checker texture of scenes.h.
proc scenes::texture {} {
    set img [image create photo -width 64 -height 64]
    set rows {}
    for {set y 0} {$y < 64} {incr y} {
	set row {}
	for {set x 0} {$x < 64} {incr x} {
	    if {(($x / 8) + ($y / 8)) % 2} {
		lappend row #ffc828
	    } else {
		lappend row #285adc
	    }
	}
	lappend rows $row
    }
    $img put $rows
    return $img
}

# The window pixels of a triangle of triangles(), for Tk's canvas: the
# widget's default camera maps [-0.7, 0.7] x [-0.5, 0.5] roughly onto the
# window; what matters is that the canvas gets polygons of the same count
# and size.
proc scenes::toPixels {coords} {
    set out {}
    foreach {x y z} $coords {
	lappend out [expr {($x + 0.7) / 1.4 * 800}] [expr {(0.5 - $y) * 600}]
    }
    return $out
}
