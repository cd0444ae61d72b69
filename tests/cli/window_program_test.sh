#!/usr/bin/env bash
# The window lives in its own program: the tool loads no GTK library for its other commands,
# and `kelvane`, `kelvane LAYOUT` and `kelvane gui [LAYOUT]` start kelvane-gui (beside the
# tool first, else from an absolute PATH entry) with the layout name as one argument.
#
# Usage: window_program_test.sh KELVANE KELVANE_GUI STRIP LAYOUT WORK_DIR
set -euo pipefail
kelvane=$1 gui=$2 strip=$3 layout=$4 work=$5
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
toolkit='lib(gtk|gdk)-3\.so'

# Linked: the window program links GTK, the tool does not.
ldd "$gui" | grep -E "$toolkit" >/dev/null || fail "ldd finds no GTK in kelvane-gui: the check below sees nothing"
ldd "$kelvane" | grep -E "$toolkit" && fail "kelvane links GTK"

# Loaded at run time, for the commands that do not open the window.
while IFS= read -r args; do
  # shellcheck disable=SC2086
  loaded=$(LD_DEBUG=libs "$kelvane" $args 2>&1 >/dev/null | grep -E 'calling init: ' || true)
  [ -n "$loaded" ] || fail "LD_DEBUG reported no library for kelvane $args"
  echo "$loaded" | grep -E "$toolkit" && fail "kelvane $args loads GTK"
done <<ARGS
--version
--help
check $strip
ARGS

# Starting the window program: a stand-in records its arguments and exits with status 3.
rm -rf "$work"
mkdir -p "$work/beside" "$work/onpath" "$work/elsewhere" "$work/cwd"
cp "$kelvane" "$work/beside/kelvane"
cp "$kelvane" "$work/elsewhere/kelvane"
standIn() {
  cat >"$1/kelvane-gui" <<STANDIN
#!/bin/sh
printf '%s\n' "$1" "\$@" >"$work/started"
exit 3
STANDIN
  chmod +x "$1/kelvane-gui"
}
standIn "$work/beside"
standIn "$work/onpath"
standIn "$work/cwd"
odd="$work/cwd/a b;\$(touch pwned)'.dcl"
cp "$layout" "$odd"

# tool | PATH | arguments | status | what the stand-in saw (its folder, then its arguments)
check() {
  local tool=$1 path=$2 status=$3 expected=$4
  shift 4
  rm -f "$work/started"
  local got=0
  (cd "$work/cwd" && PATH=$path "$tool" "$@" >"$work/out" 2>"$work/err") || got=$?
  local seen=""
  [ -f "$work/started" ] && seen=$(cat "$work/started")
  [ "$got" = "$status" ] || fail "kelvane $* (PATH=$path): status $got, not $status; $(cat "$work/err")"
  [ "$seen" = "$expected" ] || fail "kelvane $* (PATH=$path) started: [$seen], not [$expected]"
}
nl=$'\n'
check "$work/beside/kelvane" "$work/onpath:/usr/bin:/bin" 3 "$work/beside"
check "$work/beside/kelvane" "/usr/bin:/bin" 3 "$work/beside${nl}--${nl}$odd" "$odd"
check "$work/beside/kelvane" "/usr/bin:/bin" 3 "$work/beside${nl}--${nl}$odd" gui "$odd"
check "$work/elsewhere/kelvane" "/usr/bin:$work/onpath:/bin" 3 "$work/onpath${nl}--${nl}$odd" gui "$odd"
# Relative and empty PATH entries name the current folder, which is never searched.
check "$work/elsewhere/kelvane" ".::/usr/bin:/bin" 2 ""
grep -q "kelvane-gui is neither beside kelvane nor on PATH" "$work/err" || fail "no clear message: $(cat "$work/err")"
# A missing layout is a usage error, not a window.
check "$work/beside/kelvane" "/usr/bin:/bin" 2 "" "$work/no-such.dcl"
check "$work/beside/kelvane" "/usr/bin:/bin" 2 "" gui "$work/cwd"
[ -e "$work/cwd/pwned" ] && fail "a shell ran the layout's name"

[ "$failures" = 0 ] || exit 1
echo "window program test passed"
