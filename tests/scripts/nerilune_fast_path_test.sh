#!/usr/bin/env bash
# scripts/nerilune runs the built command at once while no source file is
# newer than its last build, and builds first otherwise. Checked in a copy
# of the repository's scripts, with stand-ins for cmake, dpkg and apt-get
# that only note that they were called, so the test never builds anything.
#
# usage: nerilune_fast_path_test.sh --root REPOSITORY --command PATH --work DIR
set -uo pipefail
ROOT="" COMMAND="" WORK=""
while [ $# -gt 0 ]; do
  case "$1" in
    --root) ROOT="$2"; shift 2 ;;
    --command) COMMAND="$2"; shift 2 ;;
    --work) WORK="$2"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
FAILED=0
check() {  # check "what" command...
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; FAILED=1; fi
}

copy="$WORK/repository" tools="$WORK/tools" calls="$WORK/calls"
rm -rf "$WORK" && mkdir -p "$copy/scripts" "$copy/build/standalone" "$copy/host" "$tools"
cp "$ROOT/scripts/nerilune" "$ROOT/scripts/setup.sh" "$copy/scripts/"
echo "// a source file" >"$copy/host/effect.cpp"
ln -s "$COMMAND" "$copy/build/standalone/nerilune"
for tool in cmake dpkg apt-get; do
  printf '#!/bin/sh\necho %s >> "%s"\nexit 0\n' "$tool" "$calls" >"$tools/$tool"
  chmod +x "$tools/$tool"
done
touch -d '1 minute ago' "$copy/host/effect.cpp"
touch "$copy/build/.nerilune-built"

# A picture a render left in the checkout is not a source file.
touch "$copy/caustics.png"

# Current build: the command's own output, nothing else, no tool called.
PATH="$tools:$PATH" "$copy/scripts/nerilune" about >"$WORK/out" 2>"$WORK/err"
check "a current build runs the command" grep -qx "Nerilune" "$WORK/out"
check "a current build prints nothing of its own" test ! -s "$WORK/err"
check "a current build calls no package or build tool" test ! -e "$calls"

# A source file newer than the build: the set-up and the build run first.
touch "$copy/host/effect.cpp"
PATH="$tools:$PATH" "$copy/scripts/nerilune" about >"$WORK/out" 2>"$WORK/err"
check "a changed source file makes it build first" grep -qx "cmake" "$calls"
check "and then run the command" grep -qx "Nerilune" "$WORK/out"
exit $FAILED
