#!/usr/bin/env bash
# scripts/nerilune runs the built command at once while no source file is
# newer than its last build, and builds first otherwise; after a configure
# that failed or was interrupted it configures again. Checked in a copy of
# the repository's scripts, with stand-ins for cmake, dpkg, apt-get and
# pkg-config that only note how they were called, so the test never builds
# anything.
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
rm -rf "$WORK" && mkdir -p "$copy/scripts" "$copy/build/command" "$copy/effect" "$tools"
cp "$ROOT/scripts/nerilune" "$ROOT/scripts/setup.sh" "$copy/scripts/"
echo "// a source file" >"$copy/effect/effect.cpp"
ln -s "$COMMAND" "$copy/build/command/nerilune"
for tool in cmake dpkg apt-get; do
  printf '#!/bin/sh\necho %s "$*" >> "%s"\nexit 0\n' "$tool" "$calls" >"$tools/$tool"
  chmod +x "$tools/$tool"
done
# pkg-config finds OpenImageIO only where the case says it is installed.
printf '#!/bin/sh\necho pkg-config "$*" >> "%s"\ntest -e "%s"\n' "$calls" "$WORK/oiio-installed" >"$tools/pkg-config"
chmod +x "$tools/pkg-config"
touch -d '1 minute ago' "$copy/effect/effect.cpp"
touch "$copy/build/.nerilune-built"

# A picture a render left in the checkout is not a source file.
touch "$copy/caustics.png"

# Current build: the command's own output, nothing else, no tool called.
PATH="$tools:$PATH" "$copy/scripts/nerilune" about >"$WORK/out" 2>"$WORK/err"
check "a current build runs the command" grep -qx "Nerilune" "$WORK/out"
check "a current build prints nothing of its own" test ! -s "$WORK/err"
check "a current build calls no package or build tool" test ! -e "$calls"

# A source file newer than the build: the set-up and the build run first.
touch "$copy/effect/effect.cpp"
PATH="$tools:$PATH" "$copy/scripts/nerilune" about >"$WORK/out" 2>"$WORK/err"
check "a changed source file makes it build first" grep -q "^cmake --build" "$calls"
check "and then run the command" grep -qx "Nerilune" "$WORK/out"

# States a failed or interrupted run leaves, and whether the next run must
# configure (call cmake with -S) before it builds. Each starts from a build
# folder that was configured and built completely, then changes it.
build="$copy/build"
cases=(
  # name | what the case does to the folder | configures?
  "a complete folder whose source changed|:|no"
  "a configure that failed the first time (a cache, no Makefile)|rm -f \"\$build/Makefile\"|yes"
  "a configure that was interrupted (its mark left)|touch \"\$build/.nerilune-configuring\"|yes"
  "a folder made without OpenImageIO, which is still missing|touch \"\$build/.nerilune-without-oiio\"|no"
  "a folder made without OpenImageIO, which is installed now|touch \"\$build/.nerilune-without-oiio\" \"\$WORK/oiio-installed\"|yes"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name action configures <<<"$row"
  rm -f "$calls" "$WORK/oiio-installed" "$build/.nerilune-configuring" "$build/.nerilune-without-oiio"
  touch "$build/CMakeCache.txt" "$build/Makefile"
  eval "$action"
  touch "$copy/effect/effect.cpp"
  PATH="$tools:$PATH" "$copy/scripts/nerilune" about >"$WORK/out" 2>"$WORK/err"
  if [ "$configures" = yes ]; then
    check "$name: configures again" grep -q "^cmake -S" "$calls"
    check "$name: and the configure's mark is gone once it finished" test ! -e "$build/.nerilune-configuring"
  else
    check "$name: builds without configuring" sh -c "! grep -q '^cmake -S' '$calls' && grep -q '^cmake --build' '$calls'"
  fi
  check "$name: runs the command" grep -qx "Nerilune" "$WORK/out"
done

# OpenImageIO arriving after a build is a reason to leave the fast path,
# even though no source file changed.
touch "$build/.nerilune-without-oiio" "$WORK/oiio-installed"
touch -d '1 minute ago' "$copy/effect/effect.cpp"
touch "$build/.nerilune-built"
rm -f "$calls"
PATH="$tools:$PATH" "$copy/scripts/nerilune" about >"$WORK/out" 2>"$WORK/err"
check "OpenImageIO installed since the build: configures and builds before running" grep -q "^cmake -S" "$calls"
exit $FAILED
