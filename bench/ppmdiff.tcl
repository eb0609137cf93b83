# ppmdiff.tcl --
#
#	Compares the PPM pictures of two directories, file by file, and says
#	for each whether it is the same byte for byte, or how many pixels
#	differ and by how many levels at most in any channel.
#
#	    tclsh ppmdiff.tcl THIS-DIR OTHER-DIR
#
#	Exits 1 when any picture differs.

# The pixel bytes of a binary PPM (P6, maxval 255) as a byte string, and
# its size.
proc readPpm {file} {
    set f [open $file rb]
    set data [read $f]
    close $f
    if {![regexp {^P6\s+(\d+)\s+(\d+)\s+255\s} $data header w h]} {
	error "$file is not a P6 picture with 255 levels"
    }
    list $w $h [string range $data [string length $header] end]
}

lassign $argv this other
set status 0
foreach file [lsort [glob -directory $this *.ppm]] {
    set name [file rootname [file tail $file]]
    lassign [readPpm $file] w h a
    lassign [readPpm [file join $other [file tail $file]]] w2 h2 b
    if {$a eq $b} {
	puts [format "%-9s %s" same $name]
	continue
    }
    set status 1
    if {$w != $w2 || $h != $h2} {
	puts [format "%-9s %s: %dx%d against %dx%d" DIFFERENT $name $w $h $w2 $h2]
	continue
    }
    binary scan $a cu* la
    binary scan $b cu* lb
    set nPixel 0
    set most 0
    foreach {r1 g1 b1} $la {r2 g2 b2} $lb {
	if {$r1 == $r2 && $g1 == $g2 && $b1 == $b2} continue
	incr nPixel
	foreach d [list [expr {abs($r1 - $r2)}] [expr {abs($g1 - $g2)}] \
		       [expr {abs($b1 - $b2)}]] {
	    if {$d > $most} {set most $d}
	}
    }
    puts [format "%-9s %s: %d of %d pixels, by at most %d levels" \
	      DIFFERENT $name $nPixel [expr {$w * $h}] $most]
}
exit $status
