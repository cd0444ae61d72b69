#!/usr/bin/env bash
# The real window on Xvfb under a window manager (openbox), driven with xdotool: it opens with
# a 433 x 363 client area below its menu bar and the caption "Kelvane"; the card captions show
# their number; Tab leaves a card's text and the window does not grow; a strip path typed into
# card 1's top-file edit and Print, with GTK's "Print to File" printer chosen in "Setup
# Printer" over an existing output file (the window asks about it when printing, GTK not when
# choosing), give a PDF page holding that strip pixel for pixel (checked with poppler and
# ImageMagick), and printLog reports the missing bottom strip; the page preview shows that
# page scaled down; "Save Layout" writes the layout through GTK's file chooser; closing the
# window ends the program with status 0.
#
# Usage: window_xvfb_test.sh KELVANE CLOSE_WINDOW STRIP OUT_DIR
# Exit 77 (skipped) when a tool it needs is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kelvane=$1 close_window=$2 strip=$3 out=$4

# shellcheck source=SCRIPTDIR/window_driving.sh
. "$here/window_driving.sh"
require_tools xvfb-run xauth xdotool xprop import convert compare pdftoppm openbox xclip
if [ -z "${KELVANE_ON_XVFB:-}" ]; then
  KELVANE_ON_XVFB=1 exec "$here/run_under_xvfb.sh" 280 "$0" "$@"
fi

# No CUPS server and no user settings: the dialog offers GTK's file printer, which writes
# ~/output.pdf.
make_work "$out"
cp "$strip" "$HOME/strip.raw"
cd "$work/home"

start_window_manager

start=$(date +%s.%N)
"$kelvane" gui >"$work/kelvane.out" 2>"$work/kelvane.err" &
pid=$!

wid=$(wait_window 30 '^Kelvane$') || true
[ -n "$wid" ] || fail "no window named Kelvane appeared"
awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "start to window: %.2f s\n", b - a }' 
eval "$(xdotool getwindowgeometry --shell "$wid")"
# The client area is the form's; the menu bar adds its own height above it.
menu=$((HEIGHT - 363))
[ "$WIDTH" = 433 ] && [ "$menu" -ge 15 ] && [ "$menu" -le 40 ] ||
  fail "window is ${WIDTH}x$HEIGHT, not 433 x (363 + a menu bar)"
[ "$(xdotool getwindowname "$wid")" = Kelvane ] || fail "caption is not Kelvane"
wait_drawn 60 "$wid" || fail "the window did not draw"
import -window "$wid" "$work/window.png"
[ "$(identify -format %wx%h "$work/window.png")" = "433x$HEIGHT" ] || fail "screenshot size"

# Clicks at a place of the client area.
click() { xdotool mousemove --window "$wid" "$1" $(($2 + menu)) click 1; }

# The vertical caption of card 1 (224,16 12x110): ten lines of ink (D O T C O D E - 0 1),
# the last one inside the label.
convert "$work/window.png" -crop "12x110+224+$((16 + menu))" +repage -colorspace gray \
  -scale '1x110!' -depth 8 txt:- | awk -F'[(,)]' 'NR > 1 { print ($4 < 235) }' >"$work/caption-rows.txt"
lines=$(awk 'BEGIN { n = 0; last = 0 } { if ($1 == 1 && last == 0) n++; last = $1 } END { print n }' \
  "$work/caption-rows.txt")
[ "$lines" -ge 10 ] || fail "card 1's caption shows $lines lines, not the ten with its number"

# Setup Printer (8,304 89x25), then GTK's "Print to File" in the printer list. Its output file
# is there already: GTK does not ask about it (the dialog would not close on Alt+U); the window
# asks when Print writes the page.
echo "an earlier page" >"$HOME/output.pdf"
click 50 316
dialog=$(wait_window 30 '^Setup Printer$') || true
[ -n "$dialog" ] || fail "no print dialog"
# The printer list fills in after the dialog shows: select the row, give the dialog time to
# show the printer's options, then press "Use This Printer" with its mnemonic (Alt+U does
# nothing while no printer is selected), until the dialog takes it.
for _ in $(seq 20); do
  sleep 0.5
  xdotool search --onlyvisible --name '^Setup Printer$' >/dev/null 2>&1 || break
  xdotool mousemove --window "$dialog" 80 86 click 1 2>/dev/null || true
  sleep 1.5
  xdotool key alt+u
  for _ in $(seq 20); do
    xdotool search --onlyvisible --name '^Setup Printer$' >/dev/null 2>&1 || break 2
    sleep 0.1
  done
done
xdotool search --onlyvisible --name '^Setup Printer$' >/dev/null 2>&1 &&
  fail "print dialog did not close"

# Card 1's top-file edit (232,8 177x21): the strip's name, typed; it is opened relative to
# the current folder. Its bottom-file edit (232,112): a strip that is not there.
click 300 18
xdotool type --delay 5 strip.raw
click 300 122
xdotool type --delay 5 missing.raw
# Card 1's text (232,32 193x81): Tab leaves it, thirty times over, and the window keeps its
# size; the text holds no tab.
click 300 60
xdotool type --delay 5 abc
for _ in $(seq 30); do xdotool key Tab; done
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 433 ] && [ "$HEIGHT" = $((363 + menu)) ] || fail "the window grew to ${WIDTH}x$HEIGHT"
# The title marks the unsaved layout.
[ "$(xdotool getwindowname "$wid")" = "*Untitled layout - Kelvane" ] ||
  fail "title is \"$(xdotool getwindowname "$wid")\""

# The page preview (Ctrl+R): the composed page, scaled down.
xdotool windowactivate --sync "$wid" 2>/dev/null || true
xdotool key ctrl+r
preview=$(wait_window 30 '^Kelvane - Page Preview$') || true
[ -n "$preview" ] || fail "no preview window"
wait_drawn 60 "$preview" || fail "the preview did not draw"
import -window "$preview" "$work/preview.png"
"$close_window" "$preview" || fail "could not close the preview"
for _ in $(seq 50); do
  xdotool search --onlyvisible --name '^Kelvane - Page Preview$' >/dev/null 2>&1 || break
  sleep 0.1
done

[ "$(cat "$HOME/output.pdf")" = "an earlier page" ] || fail "choosing the printer changed output.pdf"

# Print (320,336 105x25): the window asks whether to replace output.pdf, in a box of its own
# caption; Alt+R replaces it.
click 372 348
question=$(wait_other_window 10 '^Kelvane$' "$wid") ||
  fail "Print did not ask about replacing output.pdf"
xdotool windowactivate --sync "$question" 2>/dev/null || true
frames=$(drawn_frames "$wid")
xdotool key alt+r
for _ in $(seq 300); do
  head -c 4 "$HOME/output.pdf" | grep -q '%PDF' && break
  sleep 0.1
done
head -c 4 "$HOME/output.pdf" | grep -q '%PDF' || fail "no page was printed to $HOME/output.pdf"
# The window with printLog's report drawn, for the record.
wait_drawn 30 "$wid" "$frames" || true
import -window "$wid" "$work/window-after-print.png"

# printLog's report, selected and copied: where the page went and the missing strip.
click 200 280
xdotool key ctrl+a ctrl+c
sleep 0.3
xclip -o -selection clipboard >"$work/printlog.txt" 2>/dev/null || true
grep -q "Page written to $HOME/output.pdf" "$work/printlog.txt" ||
  fail "printLog does not say where the page went: $(cat "$work/printlog.txt")"
grep -q "Card 1 bottom strip: left off: .*missing.raw: file missing" "$work/printlog.txt" ||
  fail "printLog does not report the missing strip: $(cat "$work/printlog.txt")"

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

# The preview's page (425 x 585 at 8,8: the sheet as large as fits, centred) shows the strip
# as the printed page shows it, scaled down: card 1's top strip, at 0.2 + 0 and 0.2 + 0.1
# inch, 989 x 44 pixels at 300 DPI.
read -r pw ph <<<"$(identify -format '%w %h' "$work/page.pbm")"
read -r sw sh sx sy cx cy cw ch <<<"$(awk -v w="$pw" -v h="$ph" 'BEGIN {
  s = 425 / w; if (585 / h < s) s = 585 / h
  sw = int(w * s); sh = int(h * s)
  printf "%d %d %d %d %d %d %d %d\n", sw, sh, int((425 - sw) / 2), int((585 - sh) / 2),
    int(62 * sw / w) + 1, int(91 * sh / h) + 1, int(985 * sw / w) - 2, int(42 * sh / h) - 1 }')"
convert "$work/page.pbm" -filter box -resize "${sw}x${sh}!" -colorspace gray \
  -crop "${cw}x${ch}+$cx+$cy" +repage "$work/page-strip-small.png"
convert "$work/preview.png" -crop "${cw}x${ch}+$((8 + sx + cx))+$((8 + sy + cy))" +repage \
  -colorspace gray "$work/preview-strip.png"
error=$(compare -metric MAE "$work/page-strip-small.png" "$work/preview-strip.png" null: 2>&1 |
  sed 's/.*(\(.*\))/\1/') || true
awk -v e="$error" 'BEGIN { exit !(e + 0 < 0.08) }' ||
  fail "the preview's strip differs from the page scaled down (mean error $error)"
awk -v m="$(convert "$work/preview-strip.png" -format '%[fx:mean]' info:)" \
  'BEGIN { exit !(m < 0.85) }' || fail "no strip in the preview"

# Save Layout (320,304 105x25) through GTK's file chooser: a name without extension gets
# ".dcl", and the card's strip is in the file.
click 372 316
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
grep -qaP 'abc\x00' "$HOME/cards.dcl" || fail "card 1's text is not \"abc\" alone (a Tab went in?)"
[ "$(xdotool getwindowname "$wid")" = "cards.dcl - Kelvane" ] || fail "title after saving"

# The page preview closes on Escape and on Ctrl+W, as a window beside the main one does.
for keys in Escape ctrl+w; do
  xdotool windowactivate --sync "$wid" 2>/dev/null || true
  xdotool key ctrl+r
  preview=$(wait_window 30 '^Kelvane - Page Preview$') || true
  [ -n "$preview" ] || fail "no preview window for $keys"
  xdotool windowactivate --sync "$preview" 2>/dev/null || true
  xdotool key "$keys"
  wait_gone 10 '^Kelvane - Page Preview$' || fail "$keys does not close the preview"
done

# Closing the window ends the program with status 0.
close_and_expect_exit "$wid" "$close_window"
echo "window test passed: 433x363 client area, caption digits, Tab, preview, report, exit status 0"
