#!/usr/bin/env bash
# The window's scan check on Xvfb under openbox, driven with xdotool: a small page (one card of
# a layout, printed by kelvane and cut out as a 300-DPI TIFF) opened with Layout > Check a
# Scan... through GTK's file chooser shows, card by card, that both strips read back, with the
# scale; nothing is written until "Save Strips..." saves them as raw strips, which are the
# strips printed.
#
# Usage: scan_check_xvfb_test.sh KELVANE CLOSE_WINDOW EXAMPLES_DIR OUT_DIR
# Exit 77 (skipped) when a tool it needs is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kelvane=$1 close_window=$2 examples=$3 out=$4

# shellcheck source=SCRIPTDIR/window_driving.sh
. "$here/window_driving.sh"
require_tools xvfb-run xauth xdotool xprop import convert openbox xclip cmp
if [ -z "${KELVANE_ON_XVFB:-}" ]; then
  KELVANE_ON_XVFB=1 exec "$here/run_under_xvfb.sh" 280 "$0" "$@"
fi

make_work "$out"
cd "$HOME"

# One card, printed at 300 DPI and cut out of the sheet: the card and a margin around it.
"$kelvane" layout new cards.dcl >/dev/null
"$kelvane" layout set cards.dcl 1 --top "$examples/card-long-1.bin" \
  --bottom "$examples/strip-short-1.raw" --print >/dev/null
"$kelvane" print cards.dcl --dpi 300 --output "$work/sheet.png" >/dev/null
convert "$work/sheet.png" -crop 1150x600+0+0 +repage -density 300 -units PixelsPerInch \
  "$work/card.tif"
"$kelvane" encode "$examples/card-long-1.bin" --output "$work/top.raw"

start_window_manager

"$kelvane" gui cards.dcl >"$work/kelvane.out" 2>"$work/kelvane.err" &
pid=$!
wid=$(wait_window 60 '^cards\.dcl - Kelvane$') || true
[ -n "$wid" ] || fail "no window named \"cards.dcl - Kelvane\" appeared"
wait_drawn 60 "$wid" || fail "the window did not draw"
# Strips written anywhere under the test's folders (the toolkit keeps its own files there).
strips_written() { find "$work" \( -name '*.raw' -o -name '*.bin' \) | sort; }
before=$(strips_written)

# Layout > Check a Scan... by its mnemonics, then the page typed into GTK's chooser.
xdotool windowactivate --sync "$wid" 2>/dev/null || true
xdotool key alt+y
sleep 0.5
xdotool key c
chooser=$(wait_window 60 '^Check a Scan$') || true
[ -n "$chooser" ] || fail "Check a Scan... opened no file chooser"
sleep 0.5
xdotool key ctrl+l
sleep 0.3
xdotool type --delay 5 "$work/card.tif"
sleep 0.3
xdotool key Return
wait_gone 30 '^Check a Scan$' || fail "the file chooser did not close"

check=$(wait_window 60 '^Kelvane - Scan Check$') || true
[ -n "$check" ] || fail "no scan check window"
wait_drawn 60 "$check" || fail "the scan check window did not draw"
import -window "$check" "$work/scan-check.png"

# The results, selected and copied.
xdotool mousemove --window "$check" 200 100 click 1
xdotool key ctrl+a ctrl+c
sleep 0.3
xclip -o -selection clipboard >"$work/results.txt" 2>/dev/null || true
for line in \
  "2 of the 2 strips the layout prints read back as their source" \
  "Card 1 top (card-long-1.bin): reads back (card.tif strip 1): codewords match" \
  "Card 1 bottom (strip-short-1.raw): reads back (card.tif strip 2): codewords match" \
  "card.tif: 2 of 2 strips read; the page's scale 100.0%"; do
  grep -qF "$line" "$work/results.txt" || fail "the results lack \"$line\": $(cat "$work/results.txt")"
done
[ "$(strips_written)" = "$before" ] || fail "the check wrote strips before being asked to save"

# Save Strips... (Alt+S): raw strips (Alt+R), named "saved" in the save dialog, which opens in
# the page's folder.
xdotool windowactivate --sync "$check" 2>/dev/null || true
xdotool key alt+s
question=$(wait_other_window 10 '^Kelvane$' "$wid") ||
  fail "Save Strips... did not ask raw strips or card binaries"
xdotool windowactivate --sync "$question" 2>/dev/null || true
xdotool key alt+r
[ -n "$(wait_window 60 '^Save Strips$')" ] || fail "no save dialog"
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 5 saved
sleep 0.3
xdotool key Return
for _ in $(seq 100); do
  [ -s "$work/saved-02.raw" ] && break
  sleep 0.1
done
[ -s "$work/saved-02.raw" ] || fail "the strips were not saved to $work/saved-NN.raw"
cmp -s "$work/saved-01.raw" "$work/top.raw" || fail "saved-01.raw is not card 1's top strip"
cmp -s "$work/saved-02.raw" "$examples/strip-short-1.raw" ||
  fail "saved-02.raw is not card 1's bottom strip"
# The box that says so, dismissed.
if done_box=$(wait_other_window 5 '^Kelvane$' "$wid"); then
  xdotool windowactivate --sync "$done_box" 2>/dev/null || true
  xdotool key Return
fi

"$close_window" "$check" || fail "could not close the scan check window"
wait_gone 10 '^Kelvane - Scan Check$' || fail "the scan check window stays"
close_and_expect_exit "$wid" "$close_window"
echo "scan check test passed: both strips read back at 100% scale, saved only when asked"
