# navigate.tcl -- camera navigation for vorlix widgets: ::vorlix::navigate.
#
# "::vorlix::navigate pathName ?options?" gives a widget the controls of a
# viewer: drag to orbit, shift-drag or the middle button to pan, the wheel to
# move toward the point under the pointer, double-click to fit the view to
# the item under the pointer, r or Home to return to the pose the camera had
# when navigation was installed. pkgIndex.tcl sources this file after loading
# the shared library, so "package require Vorlix" brings the command.
#
# The design, in the namespace ::vorlix::navigation:
#   - Each navigated widget gets a bindtag of its own, VorlixNavigate<path>,
#     placed right after the widget's own tag: the application's bindings on
#     the widget still fire, first, and may stop navigation with "break".
#   - The bindings only gather motion into the widget's record. One idle
#     callback per widget turns what has gathered into a single
#     "transform -camera", so a fast drag costs one camera move and one
#     redraw per idle however many events arrive.
#   - PointAt is the one place that finds the scene point under the pointer.
#   - Uninstalling (-off) or destroying the widget removes the tag, its
#     bindings, the pending idle callback and the record: Nav holds an entry
#     exactly while a widget is navigated.

namespace eval ::vorlix {}

namespace eval ::vorlix::navigation {
    # The record of each navigated widget, by path name, a dict of:
    #   opts     the options in effect (a dict, as the user gave them)
    #   axis     the world up axis, a unit vector
    #   home     the camera options at install time, for configure
    #   pick     1 when the widget command has a "pick" subcommand
    #   tag      the widget's own bindtag
    #   drag     {} or the drag in progress: mode (orbit or pan), button,
    #            x0 y0 (the press), x y (the pointer), grab (the grabbed
    #            world point of a pan, {} until looked up), ended (released
    #            with a pan still pending), moved (1 once the pointer went
    #            more than 3 pixels away from the press)
    #   click    1 when the last drag ended without moving: a press that Tk
    #            counts as a double-click fits the view only after a click
    #   pending  the motion gathered since the last idle (see Nothing)
    #   after    the id of the scheduled idle callback, or {}
    variable Nav
    array set Nav {}

    # The options and their defaults. -up {} stands for the camera's up
    # direction at the moment navigation is installed.
    variable Defaults {
        -command {} -items all -orbitbutton 1 -orbitspeed 0.4
        -panbutton 2 -panspeed 1.0 -style turntable -up {} -zoomspeed 0.9
    }
    # Every option word, -off included, for prefix matching and messages.
    variable Words {-command -items -off -orbitbutton -orbitspeed -panbutton
        -panspeed -style -up -zoomspeed}
    # A turntable tilt stops this many degrees short of looking along the
    # up axis, so that the view never turns over the pole.
    variable PoleMargin 1.0
}

# ---------------------------------------------------------------------------
# The command.

# ::vorlix::navigate pathName ?-option value ...?
# ::vorlix::navigate pathName -off
# Installs navigation on the vorlix widget pathName, or changes the options
# named when it is installed already (the others and the home pose stay).
# Returns the options in effect as a list of option-value pairs; -off
# uninstalls and returns an empty string. Any error (a bad window, option
# or value) changes nothing.
proc ::vorlix::navigate {pathName args} {
    if {[catch {::vorlix::navigation::Navigate $pathName $args} result opts]} {
        return -code error -errorcode [dict get $opts -errorcode] $result
    }
    return $result
}

# The body of ::vorlix::navigate: checks everything first, then acts.
proc ::vorlix::navigation::Navigate {w argv} {
    variable Nav
    variable Defaults
    variable Words
    if {![winfo exists $w]} {
        error "bad window path name \"$w\""
    }
    if {[winfo class $w] ne "Vorlix"} {
        error "\"$w\" is not a vorlix widget"
    }
    if {[info exists Nav($w)]} {
        set opts [dict get $Nav($w) opts]
    } else {
        set opts $Defaults
    }
    set given {}
    for {set i 0} {$i < [llength $argv]} {incr i} {
        set option [tcl::prefix match -message option $Words [lindex $argv $i]]
        if {$option eq "-off"} {
            if {[llength $argv] != 1} {
                error "wrong # args: should be \"::vorlix::navigate pathName -off\""
            }
            Uninstall $w
            return {}
        }
        if {$i + 1 >= [llength $argv]} {
            error "value for \"$option\" missing"
        }
        dict set given $option [CheckValue $w $option [lindex $argv [incr i]]]
    }
    set opts [dict merge $opts $given]
    set b1 [dict get $opts -orbitbutton]
    if {$b1 ne "" && $b1 eq [dict get $opts -panbutton]} {
        error "-orbitbutton and -panbutton must differ"
    }

    # Motion gathered under the old options is applied first (its -command
    # may even uninstall navigation).
    if {[info exists Nav($w)] && [dict size $given]} {
        Flush $w
    }
    if {![info exists Nav($w)]} {
        Install $w $opts
    } elseif {[dict size $given]} {
        dict set Nav($w) opts $opts
        dict set Nav($w) drag {}
        if {[dict exists $given -up]} {
            dict set Nav($w) axis [UpAxis $w [dict get $opts -up]]
        }
        Bind $w
    }
    return [Options $w]
}

# Returns value, checked for option (one of Defaults' keys), or throws the
# message for a value the option does not accept.
proc ::vorlix::navigation::CheckValue {w option value} {
    switch -- $option {
        -command {}
        -items {
            # The search's own message for an expression that is malformed.
            $w find $value
        }
        -orbitbutton - -panbutton {
            if {$value ni {1 2 3 {}}} {
                error "bad button \"$value\": must be 1, 2, 3, or an empty string"
            }
        }
        -orbitspeed - -panspeed {
            return [Number $value]
        }
        -zoomspeed {
            if {[Number $value] <= 0} {
                error "expected positive number but got \"$value\""
            }
            return [Number $value]
        }
        -style {
            if {$value ni {trackball turntable}} {
                error "unknown style \"$value\": must be trackball or turntable"
            }
        }
        -up {
            if {$value ne ""} {
                if {[catch {llength $value} n] || $n != 3
                    || [catch {Len [lmap c $value {Number $c}]} len]
                    || $len == 0.0} {
                    error "bad up axis \"$value\": must be three numbers, not\
                            all zero"
                }
            }
        }
    }
    return $value
}

# Returns value as a finite double, or throws Tcl's message for a malformed
# number (or one like it for an infinite one).
proc ::vorlix::navigation::Number {value} {
    if {![string is double -strict $value]} {
        error "expected floating-point number but got \"$value\""
    }
    if {[catch {expr {abs($value) <= 1.7976931348623157e308}} finite]
        || !$finite} {
        error "expected finite number but got \"$value\""
    }
    return [expr {double($value)}]
}

# The options of widget w as ::vorlix::navigate reports them: -up is the
# axis in use.
proc ::vorlix::navigation::Options {w} {
    variable Nav
    set opts [dict get $Nav($w) opts]
    dict set opts -up [dict get $Nav($w) axis]
    return [lsort -stride 2 -index 0 $opts]
}

# The world up axis that the value of -up gives for widget w: the camera's
# up direction now when empty. A unit vector.
proc ::vorlix::navigation::UpAxis {w value} {
    if {$value eq ""} {
        set value [$w cget -cameraup]
    }
    return [Unit $value]
}

# 1 when the widget command of w has a "pick" subcommand. A word that names
# no subcommand gets Tcl's message, which lists them all.
proc ::vorlix::navigation::HasPick {w} {
    if {[catch {$w ::vorlix::navigation::none} msg]
            && [regexp {must be (.*)$} $msg -> names]} {
        set names [string map {", or " , " or " , ", " ,} $names]
        return [expr {"pick" in [split $names ,]}]
    }
    return 0
}

# ---------------------------------------------------------------------------
# Installing and uninstalling.

# Makes the record of w, puts its bindtag after the widget's own tag and
# binds it.
proc ::vorlix::navigation::Install {w opts} {
    variable Nav
    set home {}
    foreach option {-cameralocation -cameracenter -cameraup} {
        lappend home $option [$w cget $option]
    }
    set tag VorlixNavigate$w
    set Nav($w) [dict create opts $opts axis [UpAxis $w [dict get $opts -up]] \
            home $home pick [HasPick $w] tag $tag drag {} click 0 \
            pending [Nothing] after {}]
    set tags [bindtags $w]
    bindtags $w [linsert $tags [expr {[lsearch -exact $tags $w] + 1}] $tag]
    Bind $w
}

# Removes every trace of navigation from w: its tag from the bindtags, and
# what Forget removes. Nothing happens when w is not navigated.
proc ::vorlix::navigation::Uninstall {w} {
    variable Nav
    if {![info exists Nav($w)]} return
    set tag [dict get $Nav($w) tag]
    Forget $w
    if {[winfo exists $w]} {
        bindtags $w [lsearch -all -inline -not -exact [bindtags $w] $tag]
    }
}

# Deletes the bindings of w's tag, its idle callback and its record; bound
# to <Destroy>, where the window's bindtags go with it.
proc ::vorlix::navigation::Forget {w} {
    variable Nav
    if {![info exists Nav($w)]} return
    Unbind [dict get $Nav($w) tag]
    after cancel [dict get $Nav($w) after]
    unset Nav($w)
}

# Deletes every binding of tag.
proc ::vorlix::navigation::Unbind {tag} {
    foreach sequence [bind $tag] {
        bind $tag $sequence {}
    }
}

# Binds w's tag after its options: the two drag buttons, double-click of the
# orbit button, the wheel, the keys, and <Destroy>.
proc ::vorlix::navigation::Bind {w} {
    variable Nav
    set tag [dict get $Nav($w) tag]
    set opts [dict get $Nav($w) opts]
    set ns ::vorlix::navigation
    Unbind $tag
    foreach b [list [dict get $opts -orbitbutton] [dict get $opts -panbutton]] {
        if {$b eq ""} continue
        bind $tag <ButtonPress-$b> [list ${ns}::Press $w $b %x %y %s]
        bind $tag <B$b-Motion> [list ${ns}::Motion $w %x %y]
        bind $tag <ButtonRelease-$b> [list ${ns}::Release $w $b]
    }
    set b [dict get $opts -orbitbutton]
    if {$b ne ""} {
        bind $tag <Double-ButtonPress-$b> [list ${ns}::Fit $w $b %x %y %s]
    }
    bind $tag <Button-4> [list ${ns}::Wheel $w %x %y 120]
    bind $tag <Button-5> [list ${ns}::Wheel $w %x %y -120]
    bind $tag <MouseWheel> [list ${ns}::Wheel $w %x %y %D]
    bind $tag <Key-r> [list ${ns}::Home $w]
    bind $tag <Home> [list ${ns}::Home $w]
    bind $tag <Destroy> [list ${ns}::Forget $w]
}

# ---------------------------------------------------------------------------
# Events: they only gather motion and schedule the idle callback.

# The pending motion of a record with nothing gathered: orbit in pixels
# {dx dy}, zoom a factor toward the point under window position at, pan 1
# when the drag's pan is to be applied, fit {} or the window point whose item
# a double-click asks to fit.
proc ::vorlix::navigation::Nothing {} {
    return {orbit {0 0} zoom 1.0 at {} pan 0 fit {}}
}

# A press of button b at x y with modifier state: takes the focus (for the
# keys) and starts a drag, a pan when b is the pan button or Shift is held.
proc ::vorlix::navigation::Press {w b x y state} {
    variable Nav
    focus $w
    Flush $w
    # The -command that Flush may evaluate can have uninstalled navigation.
    if {![info exists Nav($w)]} return
    set drag [dict get $Nav($w) drag]
    if {[dict size $drag] && ![dict get $drag ended]} return
    set opts [dict get $Nav($w) opts]
    set mode orbit
    if {$b eq [dict get $opts -panbutton] || ($state & 1)} {
        set mode pan
    }
    dict set Nav($w) drag [dict create mode $mode button $b x0 $x y0 $y \
            x $x y $y grab {} ended 0 moved 0]
}

# Motion of the pointer to x y during a drag.
proc ::vorlix::navigation::Motion {w x y} {
    variable Nav
    set drag [dict get $Nav($w) drag]
    if {![dict size $drag] || [dict get $drag ended]} return
    if {[dict get $drag mode] eq "orbit"} {
        lassign [dict get $Nav($w) pending orbit] dx dy
        dict set Nav($w) pending orbit [list \
                [expr {$dx + $x - [dict get $drag x]}] \
                [expr {$dy + $y - [dict get $drag y]}]]
    } else {
        dict set Nav($w) pending pan 1
    }
    dict set Nav($w) drag x $x
    dict set Nav($w) drag y $y
    if {abs($x - [dict get $drag x0]) + abs($y - [dict get $drag y0]) > 3} {
        dict set Nav($w) drag moved 1
    }
    Schedule $w
}

# The release of button b: ends its drag, or leaves it to the idle callback
# when a pan of it is still pending.
proc ::vorlix::navigation::Release {w b} {
    variable Nav
    set drag [dict get $Nav($w) drag]
    if {![dict size $drag] || [dict get $drag button] ne $b} return
    dict set Nav($w) click [expr {![dict get $drag moved]}]
    if {[dict get $Nav($w) pending pan]} {
        dict set Nav($w) drag ended 1
    } else {
        dict set Nav($w) drag {}
    }
}

# The wheel at x y: delta 120 is one step in (Button-4), -120 one step out.
proc ::vorlix::navigation::Wheel {w x y delta} {
    variable Nav
    if {$delta == 0} return
    set steps [expr {abs($delta) >= 120 ? $delta / 120.0 : ($delta > 0 ? 1 : -1)}]
    set f [expr {[dict get $Nav($w) pending zoom]
            * [dict get $Nav($w) opts -zoomspeed] ** $steps}]
    dict set Nav($w) pending zoom $f
    dict set Nav($w) pending at [list $x $y]
    Schedule $w
}

# A double-click at x y: fit the view, at idle, in place of any other motion.
# A press that follows a drag within the double-click time is a press.
proc ::vorlix::navigation::Fit {w b x y state} {
    variable Nav
    if {![dict get $Nav($w) click]} {
        tailcall Press $w $b $x $y $state
    }
    dict set Nav($w) click 0
    dict set Nav($w) pending fit [list $x $y]
    Schedule $w
}

# r or Home: the camera goes back to its pose at install time at once;
# motion not yet applied is dropped, and a drag goes on from the new pose.
proc ::vorlix::navigation::Home {w} {
    variable Nav
    after cancel [dict get $Nav($w) after]
    dict set Nav($w) after {}
    dict set Nav($w) pending [Nothing]
    set drag [dict get $Nav($w) drag]
    if {[dict size $drag]} {
        if {[dict get $drag ended]} {
            set drag {}
        } else {
            dict set drag x0 [dict get $drag x]
            dict set drag y0 [dict get $drag y]
            dict set drag grab {}
        }
        dict set Nav($w) drag $drag
    }
    $w configure {*}[dict get $Nav($w) home]
    Notify $w
}

# Schedules the idle callback of w unless it is scheduled already.
proc ::vorlix::navigation::Schedule {w} {
    variable Nav
    if {[dict get $Nav($w) after] eq ""} {
        dict set Nav($w) after [after idle [list ::vorlix::navigation::Apply $w]]
    }
}

# Applies what is pending now instead of at idle.
proc ::vorlix::navigation::Flush {w} {
    variable Nav
    if {[dict get $Nav($w) after] ne ""} {
        after cancel [dict get $Nav($w) after]
        Apply $w
    }
}

# Evaluates the -command of w at global level, with w appended.
proc ::vorlix::navigation::Notify {w} {
    variable Nav
    set command [dict get $Nav($w) opts -command]
    if {$command ne ""} {
        uplevel #0 $command [list $w]
    }
}

# ---------------------------------------------------------------------------
# The idle callback: all that has gathered as one camera transform.

# Turns the pending motion of w into one "transform -camera" and clears it,
# then evaluates -command. A transform the widget refuses (a camera that
# admits no projection, say) leaves the camera where it was.
proc ::vorlix::navigation::Apply {w} {
    variable Nav
    if {![info exists Nav($w)]} return
    dict set Nav($w) after {}
    set pending [dict get $Nav($w) pending]
    dict set Nav($w) pending [Nothing]
    if {![winfo exists $w]} return
    set up [$w cget -cameraup]
    set steps [Steps $w $pending]
    set drag [dict get $Nav($w) drag]
    if {[dict size $drag] && [dict get $drag ended]} {
        dict set Nav($w) drag {}
    }
    if {![llength $steps] || [catch {$w transform -camera {} $steps}]} return
    if {[dict get $pending fit] ne ""} {
        Upright $w [Len $up] 1
    } elseif {[dict get $pending zoom] != 1.0} {
        Upright $w [Len $up] 0
    }
    Notify $w
}

# After a scaling (zoom, fit) of w's camera: gives the up vector its length
# len again (a scaling changes it). When level is 1 and the style is
# turntable, the up vector becomes the up axis as well, so that the turn of
# a fit leaves the horizon level.
proc ::vorlix::navigation::Upright {w len level} {
    variable Nav
    lassign [Camera $w] E T U
    set axis [dict get $Nav($w) axis]
    set D [Sub $E $T]
    if {$level && [dict get $Nav($w) opts -style] eq "turntable"
            && [Len [Cross $D $axis]] > 1e-6 * [Len $D]} {
        set U [Scale $axis [Side $D $U $axis]]
    }
    if {[Len $U] > 0} {
        $w configure -cameraup [Scale [Unit $U] $len]
    }
}

# The transform steps for the pending motion of w, worked out in numbers
# from the camera as it stands: the zoom about the point under the pointer,
# then the pan, then the orbit about the camera center as the first two
# leave it. A pending fit replaces everything else.
proc ::vorlix::navigation::Steps {w pending} {
    variable Nav
    set opts [dict get $Nav($w) opts]
    if {[dict get $pending fit] ne ""} {
        set item [dict get [PointAt $w {*}[dict get $pending fit]] item]
        if {$item eq ""} {
            set item [dict get $opts -items]
        }
        if {$item eq ""} {
            return {}
        }
        return [list lookat $item]
    }

    lassign [Camera $w] E T U
    set steps {}
    # Look-ups first, all with the camera the user saw.
    set f [dict get $pending zoom]
    if {$f != 1.0} {
        set P [dict get [PointAt $w {*}[dict get $pending at]] point]
    }
    set drag [dict get $Nav($w) drag]
    set pan [expr {[dict get $pending pan] && [dict size $drag]}]
    if {$pan} {
        set G [dict get $drag grab]
        if {$G eq ""} {
            set G [dict get [PointAt $w [dict get $drag x0] [dict get $drag y0]] \
                    point]
            dict set Nav($w) drag grab $G
        }
        # The grabbed point follows the pointer, or a point that moves
        # -panspeed times as far from the press.
        set s [dict get $opts -panspeed]
        set px [expr {[dict get $drag x0] + $s * ([dict get $drag x] - [dict get $drag x0])}]
        set py [expr {[dict get $drag y0] + $s * ([dict get $drag y] - [dict get $drag y0])}]
        if {[catch {Sub [$w projection $px $py] $E} ray]} {
            set pan 0
        }
    }

    # The zoom scales the camera about P: P stays where it appears, and
    # every distance to it (the eye's included) is multiplied by f.
    if {$f != 1.0} {
        lappend steps move {*}[Scale $P -1] scale $f $f $f move {*}$P
        set E [Add $P [Scale [Sub $E $P] $f]]
        set T [Add $P [Scale [Sub $T $P] $f]]
    }
    # The pan moves the camera by G - Q, where Q is the point of the
    # pointer's ray at G's depth: G then lies on that ray. A zoom before it
    # keeps the rays' directions.
    if {$pan} {
        set F [Unit [Sub $T $E]]
        set k [Dot $ray $F]
        if {$k > 0} {
            set Q [Add $E [Scale $ray [expr {[Dot [Sub $G $E] $F] / $k}]]]
            set v [Sub $G $Q]
            lappend steps move {*}$v
            set E [Add $E $v]
            set T [Add $T $v]
        }
    }
    lassign [dict get $pending orbit] dx dy
    if {$dx != 0 || $dy != 0} {
        lappend steps {*}[Orbit $w $E $T $U $dx $dy]
    }
    return $steps
}

# The steps that orbit the camera E T U about T for a drag of dx dy pixels.
# Dragging right or down moves the scene with the pointer: the eye goes
# left or up. Trackball turns about the screen's up and left directions, as
# orbitleft and orbitup do. Turntable turns a sideways drag about the world
# up axis, which keeps the eye's height and the up vector's component along
# the axis, and tilts about the horizontal axis across the line of sight,
# never over the pole.
proc ::vorlix::navigation::Orbit {w E T U dx dy} {
    variable Nav
    variable PoleMargin
    set rate [dict get $Nav($w) opts -orbitspeed]
    set across [expr {$dx * $rate}]
    set tilt [expr {$dy * $rate}]
    set D [Sub $E $T]
    set left [Unit [Cross $D $U]]
    if {[dict get $Nav($w) opts -style] eq "trackball"} {
        set down [Unit [Cross $D $left]]
        return [list move {*}[Scale $T -1] rotate $across {*}$down \
                rotate $tilt {*}$left move {*}$T]
    }
    # A camera upside down relative to the axis turns the other way round,
    # so that the scene still follows the pointer.
    set axis [Scale [dict get $Nav($w) axis] [Side $D $U [dict get $Nav($w) axis]]]
    set level [Cross $D $axis]
    if {[Len $level] > 1e-9 * [Len $D]} {
        set left [Unit $level]
    }
    set cosine [expr {max(-1.0, min(1.0, [Dot [Unit $D] $axis]))}]
    set polar [expr {acos($cosine) * 180.0 / acos(-1)}]
    set tilt [expr {max(min($polar - (180.0 - $PoleMargin), 0.0),
            min(max($polar - $PoleMargin, 0.0), $tilt))}]
    return [list move {*}[Scale $T -1] rotate $tilt {*}$left \
            rotate $across {*}[Scale $axis -1] move {*}$T]
}

# -1 when a camera with line of sight D and up vector U shows the up axis
# pointing down the screen, else 1. The screen's up direction is the part of
# U across D; a tilt turns U past the axis's normal plane long before the
# picture turns over, so U alone would not tell.
proc ::vorlix::navigation::Side {D U axis} {
    set D [Unit $D]
    set up [Sub $U [Scale $D [Dot $U $D]]]
    expr {[Dot $up $axis] < 0 ? -1.0 : 1.0}
}

# ---------------------------------------------------------------------------
# The point under the pointer.

# Returns a dict for window point x y of w: item, the item under the
# pointer among -items ({} when none), and point, a world point on the
# pointer's ray for motion to keep under the pointer.
#
# When the widget command has "pick" and its answer holds a point, that is
# the point, and the answer's item, when it names one, the item (which must
# be among -items, or the answer is not used); an answer that names no item
# leaves the item to ItemAt. Otherwise the item is ItemAt's, and the point
# lies on the ray at the depth (along the line of sight) of that item's
# bounding-sphere centre: exact for the centre, an estimate elsewhere on the
# item. With no item, or a centre at or before the near plane, the point
# lies on the plane through the camera center facing the eye.
proc ::vorlix::navigation::PointAt {w x y} {
    variable Nav
    set items [dict get $Nav($w) opts -items]
    lassign [Camera $w] E T
    if {[catch {$w projection $x $y} R]} {
        # No window area or no projection: no ray either.
        return [dict create item {} point $T]
    }
    if {[dict get $Nav($w) pick] && ![catch {$w pick $x $y} hit]
            && ![catch {dict exists $hit point} has] && $has} {
        if {![dict exists $hit item]} {
            return [dict create item [ItemAt $w $x $y] point [dict get $hit point]]
        }
        set item [dict get $hit item]
        if {$item eq "" || $items eq "all"
                || [llength [$w find "$item && ($items)"]]} {
            return [dict create item $item point [dict get $hit point]]
        }
    }
    set ray [Sub $R $E]
    set F [Unit [Sub $T $E]]
    set depth [Dot [Sub $T $E] $F]
    set item [ItemAt $w $x $y]
    if {$item ne ""} {
        lassign [$w boundingsphere $item] - cx cy cz
        set centre [Dot [Sub [list $cx $cy $cz] $E] $F]
        if {$centre > $depth / 30.0} {
            set depth $centre
        }
    }
    set point [Add $E [Scale $ray [expr {$depth / [Dot $ray $F]}]]]
    return [dict create item $item point $point]
}

# The item at window point x y of w among -items and the kinds with world
# vertices, as a viewport search finds it: the first of "find -sortbydepth";
# {} when there is none.
proc ::vorlix::navigation::ItemAt {w x y} {
    variable Nav
    set items [dict get $Nav($w) opts -items]
    if {$items eq ""} {
        return {}
    }
    lindex [$w find -sortbydepth "viewport($x,$y) && ($items)\
            && (type(polygon) || type(line) || type(point))"] 0
}

# ---------------------------------------------------------------------------
# Vectors: lists of three numbers.

# The camera of w as three vectors: location, center, up.
proc ::vorlix::navigation::Camera {w} {
    return [list [$w cget -cameralocation] [$w cget -cameracenter] \
            [$w cget -cameraup]]
}

proc ::vorlix::navigation::Add {a b} {
    lmap p $a q $b {expr {$p + $q}}
}

proc ::vorlix::navigation::Sub {a b} {
    lmap p $a q $b {expr {$p - $q}}
}

proc ::vorlix::navigation::Scale {a k} {
    lmap p $a {expr {$p * $k}}
}

proc ::vorlix::navigation::Dot {a b} {
    lassign $a ax ay az
    lassign $b bx by bz
    expr {$ax * $bx + $ay * $by + $az * $bz}
}

proc ::vorlix::navigation::Cross {a b} {
    lassign $a ax ay az
    lassign $b bx by bz
    list [expr {$ay * $bz - $az * $by}] [expr {$az * $bx - $ax * $bz}] \
            [expr {$ax * $by - $ay * $bx}]
}

proc ::vorlix::navigation::Len {a} {
    expr {sqrt([Dot $a $a])}
}

# a scaled to length 1; the zero vector stays zero.
proc ::vorlix::navigation::Unit {a} {
    set n [Len $a]
    if {$n == 0} {
        return {0.0 0.0 0.0}
    }
    Scale $a [expr {1.0 / $n}]
}
