# A file with a failing test; tcltest itself would still exit with 0.
package require tcltest 2
namespace import ::tcltest::*
test fail-1 {passes} -body {expr {1 + 1}} -result 2
test fail-2 {fails} -body {expr {1 + 1}} -result 3
cleanupTests
