#!/usr/bin/env bash
# The OpenFX test host against the Linux Nerilune.ofx: all its own checks,
# then every frame it rendered against the nerilune command's frame of the
# same settings, size, resolution, region and time.
#
# usage: ofx_check.sh --test-host FILE --plugin FILE --frames-check FILE --command FILE --work DIR
set -uo pipefail

TEST_HOST="" PLUGIN="" FRAMES_CHECK="" COMMAND="" WORK=""
while [ $# -gt 0 ]; do
  case "$1" in
    --test-host) TEST_HOST="$2"; shift 2 ;;
    --plugin) PLUGIN="$2"; shift 2 ;;
    --frames-check) FRAMES_CHECK="$2"; shift 2 ;;
    --command) COMMAND="$2"; shift 2 ;;
    --work) WORK="$2"; shift 2 ;;
    *) echo "ofx_check: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$TEST_HOST" ] || [ -z "$PLUGIN" ] || [ -z "$FRAMES_CHECK" ] || [ -z "$COMMAND" ] || [ -z "$WORK" ]; then
  echo "usage: $0 --test-host FILE --plugin FILE --frames-check FILE --command FILE --work DIR" >&2
  exit 2
fi
rm -rf "$WORK"
mkdir -p "$WORK/dumps"

status=0
"$TEST_HOST" --plugin "$PLUGIN" --dump-dir "$WORK/dumps" || status=1
"$FRAMES_CHECK" --command "$COMMAND" --dumps "$WORK/dumps" --work "$WORK/command" || status=1
exit "$status"
