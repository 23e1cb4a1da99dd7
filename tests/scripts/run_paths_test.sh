#!/usr/bin/env bash
# Every binary and module we build finds its libraries only in absolute
# folders or folders relative to itself ($ORIGIN): an empty entry in a run
# path (RUNPATH or RPATH) means the current folder, and a relative one a
# folder below it, so a library planted where a user runs the command would
# be loaded and run.
# Usage: run_paths_test.sh FILE...
set -u
failed=0
checked=0
for file in "$@"; do
  if [ ! -f "$file" ]; then
    echo "FAIL $file: not built"
    failed=$((failed + 1))
    continue
  fi
  dynamic=$(readelf -d "$file") || { echo "FAIL $file: readelf cannot read it"; failed=$((failed + 1)); continue; }
  paths=$(printf '%s\n' "$dynamic" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\1 \2/p')
  bad=""
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    kind=${line%% *}
    value=${line#* }
    # Split on ':' keeping empty entries (a leading, trailing or doubled ':').
    rest="$value:"
    empty=0
    while [ -n "$rest" ]; do
      entry=${rest%%:*}
      rest=${rest#*:}
      case "$entry" in
        /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
        '') empty=1 ;;
        *) bad="$bad $kind has the relative entry '$entry' in [$value];" ;;
      esac
    done
    [ "$empty" -eq 0 ] || bad="$bad $kind [$value] has empty entries (the current folder);"
  done <<< "$paths"
  checked=$((checked + 1))
  if [ -n "$bad" ]; then
    echo "FAIL $file:$bad"
    failed=$((failed + 1))
  else
    echo "ok   $file: ${paths:-no run path}"
  fi
done
echo "$((checked - failed < 0 ? 0 : checked - failed)) passed, $failed failed"
[ "$checked" -gt 0 ] && [ "$failed" -eq 0 ]
