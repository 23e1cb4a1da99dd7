#!/usr/bin/env bash
# Writes nerilune(1), gzipped as Debian wants it (-9, no name or time in
# the header), from the command's own help: help2man turns `nerilune --help`
# into the page, and the help of each command follows in a COMMANDS section,
# kept as the command prints it, as are the examples.
# usage: write_man_page.sh COMMAND VERSION OUT.1.gz
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 COMMAND VERSION OUT.1.gz" >&2; exit 2; }
command="$1" version="$2" out="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Text as roff shows it unchanged: backslashes escaped, and a line that
# starts with a dot or a quote is not taken for a request.
as_roff() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

{
  # help2man runs the examples' lines together into one paragraph: the
  # text from "Examples:" on, as the command prints it, instead.
  echo '[=EXAMPLES]'
  echo '.nf'
  "$command" --help | sed -n '/^Examples:$/,$p' | sed 1d | as_roff
  echo '.fi'
  echo '[COMMANDS]'
  for sub in render params about; do
    echo ".SS $sub"
    echo '.nf'
    "$command" "$sub" --help | as_roff
    echo '.fi'
  done
} >"$work/commands.h2m"

# --version-string: the project's version, not the --version text, whose
# later lines name the build folder of the module it loaded.
help2man --no-info --no-discard-stderr --version-string="$version" \
  --name="render the Nerilune caustics effect to image files" \
  --include="$work/commands.h2m" --output="$work/nerilune.1" "$command"
mkdir -p "$(dirname "$out")"
gzip -9n <"$work/nerilune.1" >"$out.part"
mv -f "$out.part" "$out"
