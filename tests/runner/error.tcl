# A file that stops with an error after one passing test.
package require tcltest 2
namespace import ::tcltest::*
test error-1 {passes} -body {expr {1 + 1}} -result 2
error "the file breaks off here"
