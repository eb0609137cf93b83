# support.tcl --
#
#	Shared set-up of the test files: loads tcltest and the package from the
#	build directory, the test library when it was built, and offers helpers
#	for a widget of known size, screen captures of its pixels and the check
#	that every resource counter returns to where it started.
#
#	Every test file begins with
#	    source [file join [file dirname [info script]] support.tcl]

package require tcltest 2
namespace import -force ::tcltest::*

if {![info exists ::env(VLX_BUILD_DIR)]} {
    set ::env(VLX_BUILD_DIR) [file normalize \
	    [file join [file dirname [info script]] .. build]]
}
if {[lsearch -exact $::auto_path $::env(VLX_BUILD_DIR)] < 0} {
    set ::auto_path [linsert $::auto_path 0 $::env(VLX_BUILD_DIR)]
}
package require Tk
package require Vorlix
package require img::window
wm withdraw .

namespace eval vlxtest {}
set vlxtest::testlib [file join $::env(VLX_BUILD_DIR) libvlxtest[info sharedlibextension]]
if {[file exists $vlxtest::testlib] && [llength [info commands vlxtest::redraws]] == 0} {
    load $vlxtest::testlib Vlxtest
}
testConstraint testlib [llength [info commands vlxtest::redraws]]

namespace eval vlxtest {
    variable baseline [dict create {*}[vorlix_alloc]]

    # Makes a fresh toplevel .t holding the widget .t.w of exactly 400x300
    # with the options given, and waits until it is mapped and drawn.
    proc widget {args} {
	cleanup
	toplevel .t
	wm geometry .t +0+0
	vorlix .t.w -width 400 -height 300 {*}$args
	pack .t.w
	# The window's first Expose arrives once it becomes visible; waiting
	# for that makes sure the picture captured is the widget's own.
	tkwait visibility .t.w
	settle .t.w
	return .t.w
    }

    # Waits until the window of w is mapped and every pending redraw ran.
    proc settle {w} {
	update
	for {set i 0} {$i < 200 && ![winfo ismapped $w]} {incr i} {
	    after 5
	    update
	}
	# Let the server deliver what the last requests caused (exposures)
	# and serve the redraws they ask for.
	after 10
	update
    }

    # A new photo image holding what w shows on the screen.
    proc capture {w} {
	settle $w
	return [image create photo -format window -data $w]
    }

    # The colour {r g b} (0-255) of pixel x,y of photo img.
    proc photoPixel {img x y} {
	return [$img get $x $y]
    }

    # The colour {r g b} (0-255) drawn at window pixel x,y of widget w.
    proc pixel {w x y} {
	set img [capture $w]
	try {
	    return [$img get $x $y]
	} finally {
	    image delete $img
	}
    }

    # The ink of the picture of widget w within the rectangle {x1 y1 x2 y2}
    # (right and bottom exclusive; the whole window when empty): pixels that
    # differ from the colour at 0,0 by more than 60 in some channel.
    # Result: {x1 y1 x2 y2 n brightest} with the inclusive bounding box in
    # window pixels, the number of ink pixels and the largest red channel
    # among them; {} when there is no ink.
    proc ink {w {rect {}}} {
	set img [capture $w]
	set bg [$img get 0 0]
	if {$rect eq {}} {
	    set rect [list 0 0 [image width $img] [image height $img]]
	}
	lassign $rect rx ry
	set rows [$img data -from {*}$rect]
	image delete $img
	lassign $bg br bgg bb
	set box {}
	set n 0
	set top 0
	set y $ry
	foreach row $rows {
	    set x $rx
	    foreach c $row {
		scan $c #%2x%2x%2x r g b
		if {abs($r - $br) > 60 || abs($g - $bgg) > 60 || abs($b - $bb) > 60} {
		    incr n
		    if {$r > $top} {set top $r}
		    if {$box eq {}} {
			set box [list $x $y $x $y]
		    } else {
			lassign $box x1 y1 x2 y2
			set box [list [expr {min($x1, $x)}] [expr {min($y1, $y)}] \
			    [expr {max($x2, $x)}] [expr {max($y2, $y)}]]
		    }
		}
		incr x
	    }
	    incr y
	}
	if {$box eq {}} {
	    return {}
	}
	return [list {*}$box $n $top]
    }

    # 1 when two colours differ by at most tol in every channel.
    proc near {c1 c2 {tol 8}} {
	foreach a $c1 b $c2 {
	    if {abs($a - $b) > $tol} {
		return 0
	    }
	}
	return 1
    }

    # A new empty directory of this process for files a test writes, outside
    # the working directory that test files running beside it watch for
    # files left behind. The caller deletes it (file delete -force).
    proc scratchDir {name} {
	set tmp [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}]
	set dir [file join $tmp vlx-$name-[pid]]
	file delete -force $dir
	file mkdir $dir
	return $dir
    }

    # Runs an outside program as exec does, without the sanitizer runtime
    # that a sanitizer build preloads into the program under test.
    proc run {args} {
	if {[info exists ::env(LD_PRELOAD)]} {
	    return [exec env -u LD_PRELOAD {*}$args]
	}
	return [exec {*}$args]
    }

    # The resource counters as a dict.
    proc alloc {} {
	return [dict create {*}[vorlix_alloc]]
    }

    # Runs the scene's consistency check (vlxtest::check) on the vorlix
    # widget w, when the test library is loaded; a broken invariant ends the
    # process with the failed assertion. Returns nothing.
    proc checkScene {w} {
	if {[llength [info commands ::vlxtest::check]]} {
	    ::vlxtest::check $w
	}
    }

    # The same for every vorlix widget below window w that still has its
    # own widget command (a test may have renamed it or put a procedure in
    # its place); nothing when w is gone.
    proc checkScenes {{w .}} {
	if {![winfo exists $w]} {
	    return
	}
	foreach child [winfo children $w] {
	    if {[winfo class $child] eq "Vorlix"
		    && [llength [info commands $child]]
		    && ![llength [info procs ::$child]]} {
		checkScene $child
	    }
	    checkScenes $child
	}
    }

    # Checks the scene of every vorlix widget, then destroys them all and the
    # test toplevel.
    proc cleanup {} {
	checkScenes
	foreach w [winfo children .] {
	    destroy $w
	}
	update
    }

    # The last test of every file: all counters are back at their values from
    # when this file started.
    proc checkLeaks {} {
	variable baseline
	cleanup
	::tcltest::test leaks-1.0 {resource counters return to the baseline} {
	    set now [alloc]
	    set diff {}
	    dict for {name value} $baseline {
		if {[dict get $now $name] != $value} {
		    lappend diff $name [expr {[dict get $now $name] - $value}]
		}
	    }
	    set diff
	} {}
    }
}
