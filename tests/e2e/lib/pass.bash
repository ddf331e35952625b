# The one way a shell test ends: test_pass WHAT prints the pass marker, which
# the test's ctest entry requires. A script that stops early (a syntax error,
# an exit on the way) never prints it, so its entry fails whatever its exit
# code was. Call it last, once.
test_pass() {
  printf 'ZORVA-TEST-PASS: %s\n' "$*"
}
