#!/usr/bin/env bash
# The helper programs run by hand: with no command they say what they are and exit 2, and they
# run their own commands as the front does; each command a helper lists in its --help, the
# front's --help lists in the same words.
#
# Usage: helper_programs_test.sh KELVANE_PRINT KELVANE_SCAN KELVANE
set -uo pipefail
front=$3
set -- "$1" "$2"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
for helper in "$@"; do
  name=$(basename "$helper")
  err=$("$helper" 2>&1 >/dev/null)
  status=$?
  [ "$status" = 2 ] || fail "$name with no command exits $status, not 2"
  [[ $err == "$name: runs commands for kelvane; run them as \`kelvane COMMAND ...\`"* ]] ||
    fail "$name with no command says: $err"
  "$helper" --version | grep -q '^kelvane ' || fail "$name --version"
  commands=$("$helper" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [^ ]/')
  [ -n "$commands" ] || fail "$name --help lists no command"
  while IFS= read -r line; do
    "$front" --help | grep -qxF -- "$line" ||
      fail "kelvane --help does not list, as $name does: $line"
  done <<<"$commands"
done
"$2" scan 2>/dev/null
[ $? = 2 ] || fail "kelvane-scan scan with no image does not exit 2"
[ "$failures" = 0 ] || exit 1
echo "helper programs test passed"
