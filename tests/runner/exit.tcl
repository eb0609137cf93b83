# A file that exits before any of its tests ran.
package require tcltest 2
namespace import ::tcltest::*
exit 0
test exit-1 {never runs} -body {expr {1 + 1}} -result 3
cleanupTests
