#!/usr/bin/env bash
# Runs every example of the README and of the command's --help as written,
# so that the text cannot drift from the program.
#
# README: every ```sh block but the first (the set-up commands at the top),
# each as one bash script (stopping at the first failing command) in a
# scratch folder where ./scripts/nerilune and build/command/nerilune are
# the built command. A line "<!-- examples: skip (why) -->" before a block
# leaves it out; "<!-- examples: NAME=VALUE -->" sets a variable for it.
# --help: every "  nerilune ..." line of the Examples of nerilune --help and
# of each command's --help, in that order, in one scratch folder (later
# examples use the files of earlier ones, like look.txt).
#
# usage: run_examples.sh --command PATH --readme PATH --work DIR
set -uo pipefail

COMMAND="" README="" WORK=""
while [ $# -gt 0 ]; do
  case "$1" in
    --command) COMMAND="$2"; shift 2 ;;
    --readme) README="$2"; shift 2 ;;
    --work) WORK="$2"; shift 2 ;;
    *) echo "run_examples: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$COMMAND" ] && [ -f "$README" ] && [ -n "$WORK" ] || { echo "usage: $0 --command PATH --readme PATH --work DIR" >&2; exit 2; }

source "$(dirname "${BASH_SOURCE[0]}")/../../test_support/check_tally.sh"

# A scratch folder in which the README's and the help's spellings of the
# command mean the built one.
scratch() {
  rm -rf "$1" && mkdir -p "$1/scripts" "$1/build/command" "$1/bin"
  printf '#!/bin/sh\nexec "%s" "$@"\n' "$COMMAND" >"$1/scripts/nerilune"
  chmod +x "$1/scripts/nerilune"
  ln -s "$COMMAND" "$1/build/command/nerilune"
  ln -s "$COMMAND" "$1/bin/nerilune"
}

# ---- the README ---------------------------------------------------------------
# Splits the README into one file per runnable block (block_N.sh) and one
# file of variables each (block_N.env).
BLOCKS="$WORK/readme_blocks"
rm -rf "$BLOCKS" && mkdir -p "$BLOCKS"
awk -v dir="$BLOCKS" '
  /^<!-- examples: / {
    d = $0; sub(/^<!-- examples: /, "", d); sub(/ *-->.*$/, "", d); directive = d; next
  }
  /^```sh/ {
    inside = 1; block++
    skip = (block == 1 || directive ~ /^skip/)
    if (!skip) {
      file = sprintf("%s/block_%02d.sh", dir, block)
      printf "" > file
      env = sprintf("%s/block_%02d.env", dir, block)
      printf "%s\n", (directive == "" ? "" : directive) > env
      close(env)
    }
    directive = ""; next
  }
  /^```/ && inside { inside = 0; if (!skip) close(file); next }
  inside && !skip { print >> file; next }
  NF > 0 { directive = "" }
' "$README"

echo "== README examples"
for block in "$BLOCKS"/block_*.sh; do
  [ -e "$block" ] || continue
  name="$(basename "$block" .sh)"
  dir="$WORK/readme_$name"
  scratch "$dir"
  vars=()
  while IFS= read -r v; do [ -n "$v" ] && vars+=("$v"); done <"${block%.sh}.env"
  first="$(grep -m1 -v '^\s*\(#\|$\)' "$block")"
  if (cd "$dir" && env "${vars[@]}" bash -e "$block" >"$dir/.out" 2>&1); then
    pass "README $name: $first"
  else
    fail "README $name: $first"
    sed 's/^/   /' "$dir/.out" | tail -20
  fi
done

# ---- the help ---------------------------------------------------------------------
echo "== --help examples"
dir="$WORK/help"
scratch "$dir"
for words in "" render params about; do
  # shellcheck disable=SC2086
  "$COMMAND" $words --help | awk '/^Examples?:/ {on = 1; next} on && /^  nerilune / {print; next} on && NF == 0 {on = 0}'
done >"$WORK/help_examples.txt"
[ -s "$WORK/help_examples.txt" ] || fail "the help has examples"
while IFS= read -r line; do
  example="${line#  }"
  if (cd "$dir" && PATH="$dir/bin:$PATH" bash -e -c "$example" >"$dir/.out" 2>&1 </dev/null); then
    pass "help: $example"
  else
    fail "help: $example"
    sed 's/^/   /' "$dir/.out" | tail -20
  fi
done <"$WORK/help_examples.txt"

check_tally_end --need-one
