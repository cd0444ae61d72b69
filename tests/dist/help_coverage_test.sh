#!/usr/bin/env bash
# Every command and option that `kelvane --help` lists (and each command's own --help, down
# through `layout`) appears in the manual page source and in both completion scripts, so that
# a new command or option cannot land without them.
#
# Usage: help_coverage_test.sh KELVANE SOURCE_DIR
set -euo pipefail
kelvane=$1 source_dir=$2
files=("$source_dir/dist/kelvane.1.in" "$source_dir/dist/completions/kelvane.bash"
  "$source_dir/dist/completions/_kelvane")
failures=0

# The text of each file with roff's escaped hyphens plain.
declare -A text
for f in "${files[@]}"; do text[$f]=$(sed 's/\\-/-/g' "$f"); done

# NAME lines of the section titled $2 in the help text $1.
section() {
  awk -v title="$2:" '$0 == title {on = 1; next} /^[^ ]/ || /^$/ {on = 0} on && /^  [^ ]/ {print $1}' <<<"$1"
}

words=()
walk() {
  local help
  # shellcheck disable=SC2068
  help=$("$kelvane" $@ --help)
  local option command
  for option in $(section "$help" Options | tr ',' ' '); do
    [[ $option == -* ]] && words+=("$option")
  done
  for command in $(section "$help" Subcommands); do
    words+=("$command")
    walk "$@" "$command"
  done
}
walk
[ ${#words[@]} -gt 20 ] || { echo "FAILED: read only ${#words[@]} commands and options from --help"; exit 1; }

for word in $(printf '%s\n' "${words[@]}" | sort -u); do
  for f in "${files[@]}"; do
    if ! grep -qE -- "(^|[^a-zA-Z-])${word}([^a-zA-Z-]|$)" <<<"${text[$f]}"; then
      echo "FAILED: ${f#"$source_dir"/} does not mention $word (kelvane --help lists it)"
      failures=1
    fi
  done
done
[ "$failures" = 0 ] || exit 1
echo "help coverage test passed: ${#words[@]} commands and options"
