#!/usr/bin/env bash
# The raw host against the Linux module: all its own checks, then its 8-, 16-
# and 32-bit frames against the frames the cross-check host renders from the
# same module, value for value. Two hosts that share nothing but the module
# must see the same pictures.
#
# usage: raw_host_check.sh --raw-host FILE --module FILE --crosscheck FILE --work DIR
set -uo pipefail

RAW_HOST="" MODULE="" CROSSCHECK="" WORK=""
while [ $# -gt 0 ]; do
  case "$1" in
    --raw-host) RAW_HOST="$2"; shift 2 ;;
    --module) MODULE="$2"; shift 2 ;;
    --crosscheck) CROSSCHECK="$2"; shift 2 ;;
    --work) WORK="$2"; shift 2 ;;
    *) echo "raw_host_check: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$RAW_HOST" ] || [ -z "$MODULE" ] || [ -z "$CROSSCHECK" ] || [ -z "$WORK" ]; then
  echo "usage: $0 --raw-host FILE --module FILE --crosscheck FILE --work DIR" >&2
  exit 2
fi
mkdir -p "$WORK"
rm -f "$WORK"/raw_*.nlf "$WORK"/crosscheck_*.nlf

status=0
"$RAW_HOST" --module "$MODULE" --dump-dir "$WORK" || status=1

for depth in 8 16 32; do
  raw="$WORK/raw_$depth.nlf" ref="$WORK/crosscheck_$depth.nlf"
  "$CROSSCHECK" render --module "$MODULE" --depth "$depth" --out "$ref" 2>"$WORK/crosscheck_$depth.err"
  if [ ! -s "$raw" ] || [ ! -s "$ref" ]; then
    echo "FAIL: $depth-bit frame written by both hosts"
    status=1
    continue
  fi
  result="$("$CROSSCHECK" compare "$raw" "$ref" 2>&1)"
  if grep -q ' 0 of ' <<<"$result"; then
    echo "ok: $depth-bit frame identical to the cross-check host's ($result)"
  else
    echo "FAIL: $depth-bit frame differs from the cross-check host's ($result)"
    status=1
  fi
done
exit "$status"
