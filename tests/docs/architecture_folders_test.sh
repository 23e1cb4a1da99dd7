#!/usr/bin/env bash
# The architecture note and the README's layout section name folders and
# files by their paths from the top of the checkout; a move that forgets
# them leaves a newcomer looking for what is not there. Every path they
# name (in backquotes, and in the note's picture) must exist.
# usage: architecture_folders_test.sh --root DIR
set -euo pipefail
root=""
while [ $# -gt 0 ]; do
  case "$1" in
    --root) root="$2"; shift 2 ;;
    *) echo "usage: $0 --root DIR" >&2; exit 2 ;;
  esac
done
[ -n "$root" ] || { echo "usage: $0 --root DIR" >&2; exit 2; }
note="$root/docs/architecture.md"
readme="$root/README.md"

# Backquoted words with a slash, not options or URLs; a placeholder such as
# tests/effect/<layer> stands for the folder before it.
quoted_paths() {
  grep -o '`[^` ]*/[^` ]*`' | tr -d '`' | grep -v -e '^-' -e '://' | sed 's#/<.*##' || true
}
# Folder paths in the picture: words of lower-case letters, digits and
# underscores, each followed by a slash.
picture_paths() {
  awk '/^```/ { inside = !inside; next } inside' |
    grep -o -E '(^|[^A-Za-z0-9_./-])[a-z][a-z0-9_]*/([a-z0-9_]+/)*' |
    sed -E 's#^[^a-z]##' || true
}

{
  quoted_paths <"$note"
  picture_paths <"$note"
  sed -n '/^## Source layout$/,/^## /p' "$readme" | quoted_paths
} | sort -u >"${TMPDIR:-/tmp}/nerilune_architecture_paths.$$"

checked=0
missing=0
while IFS= read -r path; do
  [ -n "$path" ] || continue
  checked=$((checked + 1))
  if [ ! -e "$root/$path" ]; then
    echo "named but missing: $path" >&2
    missing=$((missing + 1))
  fi
done <"${TMPDIR:-/tmp}/nerilune_architecture_paths.$$"
rm -f "${TMPDIR:-/tmp}/nerilune_architecture_paths.$$"

if [ "$checked" -lt 20 ]; then
  echo "only $checked paths found in the note and the layout section: is the check still reading them?" >&2
  exit 1
fi
[ "$missing" -eq 0 ] || exit 1
echo "all $checked paths named by docs/architecture.md and the README's layout section exist"
