#!/usr/bin/env bash
# Runs the README's FFmpeg and melt examples of the frei0r plugin as written:
# each block marked for this script, as one bash script (stopping at the
# first failing command), in a scratch folder where build/frei0r is the
# built plugin's folder and background.mp4 a short video of the size the
# examples overlay.
#
# usage: readme_examples.sh --plugin-dir DIR --readme PATH --work DIR
set -uo pipefail

PLUGIN_DIR="" README="" WORK=""
while [ $# -gt 0 ]; do
  case "$1" in
    --plugin-dir) PLUGIN_DIR="$2"; shift 2 ;;
    --readme) README="$2"; shift 2 ;;
    --work) WORK="$2"; shift 2 ;;
    *) echo "readme_examples: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -f "$PLUGIN_DIR/nerilune.so" ] && [ -f "$README" ] && [ -n "$WORK" ] ||
  { echo "usage: $0 --plugin-dir DIR --readme PATH --work DIR" >&2; exit 2; }
for program in ffmpeg melt; do
  command -v "$program" >/dev/null || { echo "$program is missing: scripts/setup.sh installs it" >&2; exit 1; }
done

rm -rf "$WORK" && mkdir -p "$WORK"
awk -v dir="$WORK" '
  /^<!-- examples: .*tests\/frei0r\/readme_examples.sh/ { marked = 1; next }
  /^```sh/ && marked { inside = 1; block++; file = sprintf("%s/block_%02d.sh", dir, block); printf "" > file; next }
  /^```/ && inside { inside = 0; marked = 0; close(file); next }
  inside { print >> file; next }
  NF > 0 { marked = 0 }
' "$README"

status=0 count=0
for block in "$WORK"/block_*.sh; do
  [ -e "$block" ] || continue
  count=$((count + 1))
  dir="${block%.sh}"
  mkdir -p "$dir/build"
  ln -s "$(cd "$PLUGIN_DIR" && pwd)" "$dir/build/frei0r"
  ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=1 \
    -pix_fmt yuv420p "$dir/background.mp4"
  echo "== $(basename "$block"): $(grep -m1 -v '^\s*\(#\|$\)' "$block")"
  if (cd "$dir" && unset FREI0R_PATH && bash -e "$block" >"$dir.out" 2>&1); then
    echo "ok"
    rm -rf "$dir"
  else
    echo "FAIL"
    cat "$dir.out"
    status=1
  fi
done
[ "$count" -ge 2 ] || { echo "found $count marked blocks in $README, expected the FFmpeg and melt ones"; exit 1; }
exit $status
