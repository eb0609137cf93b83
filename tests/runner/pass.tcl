# A file whose one test passes.
package require tcltest 2
namespace import ::tcltest::*
test pass-1 {passes} -body {expr {1 + 1}} -result 2
test pass-2 {skipped} -constraints noSuchConstraint -body {} -result {}
cleanupTests
