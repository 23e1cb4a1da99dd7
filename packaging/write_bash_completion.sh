#!/usr/bin/env bash
# Writes the bash completion of nerilune from what the command itself
# prints: its commands and each one's options from --help, the parameter
# names (completed after --set and --key, with the "=" that follows) from
# `nerilune params --values`, and file names after the options whose value
# the help calls FILE.
# usage: write_bash_completion.sh COMMAND OUT
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 COMMAND OUT" >&2; exit 2; }
command="$1" out="$2"

# The option lines of a help text: two spaces, then the option's names.
options_of() {
  "$command" "$@" --help | grep -E '^  -' | awk '{ print $1 }' | tr ',' '\n' |
    sed -e 's/{.*//' -e 's/^!//' | grep -E '^--?[A-Za-z]' | sort -u | tr '\n' ' ' | sed 's/ $//'
}
file_options_of() {
  "$command" "$@" --help | grep -E '^  -[^ ]* FILE( |$)' | awk '{ print $1 }' | tr ',' '\n' |
    grep -E '^--?[A-Za-z]' | sort -u | tr '\n' '|' | sed 's/|$//'
}
commands="$("$command" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }' | tr '\n' ' ' |
            sed 's/ $//')"
# Parameter names as bash reads them unquoted (Pattern\ Size).
names="$("$command" params --values | grep -v '^#' | grep '=' | cut -d= -f1 |
         while IFS= read -r name; do printf '%q\n' "$name"; done)"

mkdir -p "$(dirname "$out")"
{
  echo "# bash completion for nerilune, written by the build from the command's own help."
  printf '_nerilune_commands=%q\n' "$commands"
  printf '_nerilune_options_=%q\n' "$(options_of)"
  file_options=""
  for sub in $commands; do
    printf '_nerilune_options_%s=%q\n' "$sub" "$(options_of "$sub")"
    more="$(file_options_of "$sub")"
    [ -z "$more" ] || file_options="${file_options:+$file_options|}$more"
  done
  printf '_nerilune_params=%q\n' "$names"
  cat <<COMPLETION
_nerilune() {
  local cur="\${COMP_WORDS[COMP_CWORD]}" prev="" sub="" word i
  [ "\$COMP_CWORD" -gt 0 ] && prev="\${COMP_WORDS[COMP_CWORD - 1]}"
  for ((i = 1; i < COMP_CWORD; i++)); do
    word="\${COMP_WORDS[i]}"
    case " \$_nerilune_commands " in *" \$word "*) sub="\$word"; break ;; esac
  done
  COMPREPLY=()
  case "\$prev" in
    --set|--key)
      local IFS=\$'\\n' name
      for name in \$_nerilune_params; do
        [[ "\$name" == "\$cur"* ]] && COMPREPLY+=("\$name=")
      done
      compopt -o nospace 2>/dev/null
      return ;;
    ${file_options:-__no_file_option__})
      compopt -o filenames 2>/dev/null
      COMPREPLY=(\$(compgen -f -- "\$cur"))
      return ;;
  esac
  if [ -z "\$sub" ] && [[ "\$cur" != -* ]]; then
    COMPREPLY=(\$(compgen -W "\$_nerilune_commands" -- "\$cur"))
    return
  fi
  local options="_nerilune_options_\$sub"
  COMPREPLY=(\$(compgen -W "\${!options}" -- "\$cur"))
}
complete -F _nerilune nerilune
COMPLETION
} >"$out.part"
mv -f "$out.part" "$out"
