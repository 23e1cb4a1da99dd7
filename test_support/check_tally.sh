# The pass/fail tally of the shell tests (sourced, not run): each check
# prints "ok: WHAT" or "FAIL: WHAT", and the script ends with
# `check_tally_end`, which prints "N passed, N failed" and returns 0 only
# when none failed (and, with --need-one, at least one passed).
PASSED=0 FAILED=0
pass() { PASSED=$((PASSED + 1)); echo "ok: $*"; }
fail() { FAILED=$((FAILED + 1)); echo "FAIL: $*"; }
check() {  # check "what" command...
  local what="$1"; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
check_tally_end() {
  echo "$PASSED passed, $FAILED failed"
  [ "$FAILED" -eq 0 ] || return 1
  [ "${1:-}" != --need-one ] || [ "$PASSED" -gt 0 ]
}
