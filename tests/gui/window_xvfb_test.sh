#!/usr/bin/env bash
# The real window on Xvfb, driven with xdotool: it opens at 433 x 363 with the caption
# "Kelvane"; a strip path typed into card 1's top-file edit and Print, with GTK's "Print to
# File" printer chosen in "Setup Printer", give a PDF page holding that strip pixel for pixel
# (checked with poppler and ImageMagick); "Save Layout" writes the layout through GTK's file
# chooser; closing the window ends the program with status 0.
#
# Usage: window_xvfb_test.sh KELVANE CLOSE_WINDOW STRIP OUT_DIR
# Exit 77 (skipped) when a tool it needs is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kelvane=$1 close_window=$2 strip=$3 out=$4

for tool in xvfb-run xauth xdotool import convert compare pdftoppm; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (tools/install-deps installs it)"
    exit 77
  fi
done
if [ -z "${KELVANE_ON_XVFB:-}" ]; then
  KELVANE_ON_XVFB=1 exec "$here/run_under_xvfb.sh" 150 "$0" "$@"
fi

fail() {
  echo "FAILED: $*"
  import -window root "$work/failure.png" 2>/dev/null && echo "  screen: $work/failure.png"
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  [ -f "$work/kelvane.err" ] && sed 's/^/  kelvane: /' "$work/kelvane.err"
  exit 1
}

# Waits up to $1 seconds for a visible window named $2 (a regular expression); prints its id.
wait_window() {
  timeout "$1" xdotool search --sync --onlyvisible --name "$2" 2>/dev/null | head -1
}

rm -rf "$out"
mkdir -p "$out/home"
work=$(cd "$out" && pwd)
# No CUPS server and no user settings: the dialog offers GTK's file printer, which writes
# ~/output.pdf.
export HOME=$work/home CUPS_SERVER=$work/no-cups.sock XDG_CONFIG_HOME=$work/home/.config
cp "$strip" "$HOME/strip.raw"
cd "$work/home"

"$kelvane" gui >"$work/kelvane.out" 2>"$work/kelvane.err" &
pid=$!

wid=$(wait_window 30 '^Kelvane$') || true
[ -n "$wid" ] || fail "no window named Kelvane appeared"
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 433 ] && [ "$HEIGHT" = 363 ] || fail "window is ${WIDTH}x$HEIGHT, not 433x363"
[ "$(xdotool getwindowname "$wid")" = Kelvane ] || fail "caption is not Kelvane"
sleep 0.5
import -window "$wid" "$work/window.png"
[ "$(identify -format %wx%h "$work/window.png")" = 433x363 ] || fail "screenshot size"

# Setup Printer (8,304 89x25), then GTK's "Print to File" in the printer list.
xdotool mousemove --window "$wid" 50 316 click 1
dialog=$(wait_window 30 '^Print$') || true
[ -n "$dialog" ] || fail "no print dialog"
# The printer list fills in after the dialog shows: select the row, give the dialog time to
# show the printer's options, then press Print with its mnemonic (Alt+P does nothing while no
# printer is selected), until the dialog takes it.
for _ in $(seq 20); do
  sleep 0.5
  xdotool search --onlyvisible --name '^Print$' >/dev/null 2>&1 || break
  xdotool mousemove --window "$dialog" 80 86 click 1 2>/dev/null || true
  sleep 1.5
  xdotool key alt+p
  for _ in $(seq 20); do
    xdotool search --onlyvisible --name '^Print$' >/dev/null 2>&1 || break 2
    sleep 0.1
  done
done
xdotool search --onlyvisible --name '^Print$' >/dev/null 2>&1 && fail "print dialog did not close"

# Card 1's top-file edit (232,8 177x21): the strip's name, typed; it is opened relative to
# the current folder.
xdotool mousemove --window "$wid" 300 18 click 1
xdotool type --delay 5 strip.raw
# Print (320,336 105x25).
xdotool mousemove --window "$wid" 372 348 click 1
for _ in $(seq 300); do
  [ -s "$HOME/output.pdf" ] && break
  sleep 0.1
done
[ -s "$HOME/output.pdf" ] || fail "no page was printed to $HOME/output.pdf"
import -window "$wid" "$work/window-after-print.png"

# The page at 300 DPI: card 1's top strip stands 0.1 inch below the top of the printable
# area, which starts 0.2 inch into the sheet.
pdftoppm -r 300 -mono -singlefile "$HOME/output.pdf" "$work/page"
"$kelvane" render "$HOME/strip.raw" --dpi 300 --output "$work/strip.bmp" >/dev/null
size=$(identify -format %wx%h "$work/strip.bmp")
convert "$work/page.pbm" -crop "$size+60+90" +repage "$work/on-page.pbm"
differing=$(compare -metric AE "$work/on-page.pbm" "$work/strip.bmp" null: 2>&1) || true
[ "$differing" = 0 ] || fail "the strip on the page differs from the rendered strip in $differing pixels"
# And nothing but paper above it.
convert "$work/page.pbm" -crop "989x29+60+61" +repage -format '%[fx:minima.intensity]' info: \
  >"$work/above.txt"
[ "$(cat "$work/above.txt")" = 1 ] || fail "ink between the top line and the strip"

# Save Layout (320,304 105x25) through GTK's file chooser: a name without extension gets
# ".dcl", and the card's strip is in the file.
xdotool mousemove --window "$wid" 372 316 click 1
[ -n "$(wait_window 30 '^Save As$')" ] || fail "no save dialog"
sleep 0.5
# The dialog opens in the current folder, $HOME; a bare name leaves its path completion out.
xdotool key ctrl+a
xdotool type --delay 5 cards
sleep 0.3
xdotool key Return
for _ in $(seq 100); do
  [ -s "$HOME/cards.dcl" ] && break
  sleep 0.1
done
[ -s "$HOME/cards.dcl" ] || fail "the layout was not saved to $HOME/cards.dcl"
head -c 36 "$HOME/cards.dcl" | tail -c 35 | grep -qx '\[NINTENDO EREADER CARD LAYOUT FILE\]' ||
  fail "cards.dcl has no layout header"
grep -qaF strip.raw "$HOME/cards.dcl" || fail "cards.dcl does not name the strip"

# Closing the window ends the program with status 0.
"$close_window" "$wid" || fail "could not ask the window to close"
for _ in $(seq 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program still runs after its window was closed"
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || fail "exit status $status after closing the window"
echo "window test passed: 433x363 \"Kelvane\", strip on the page, exit status 0"
