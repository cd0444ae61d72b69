#!/usr/bin/env bash
# Page images in: CPU time and peak memory (GNU time) of `kelvane scan` on a Letter page at 600
# and 1200 DPI as PNG, TIFF, JPEG, PDF, PGM and BMP (8-bit grey and 24-bit colour), beside
# decoding the page alone (bench/page_decode) and, for the PDF, pdftoppm; hostile files (some
# made by bench/hostile_pages.py); a folder of 20 scans on one core and on two.
#
#   bench/page_images_bench.sh [BUILD]     BUILD defaults to build/; prints Markdown tables
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
kelvane=$build/cli/kelvane
decode=$build/bench/page_decode
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# ImageMagick's Debian policy caps images below a 1200-DPI page: lifted for this run only.
mkdir -p home/.config/ImageMagick
cat >home/.config/ImageMagick/policy.xml <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="4GiB"/>
  <policy domain="resource" name="map" value="4GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="1GP"/>
  <policy domain="resource" name="disk" value="8GiB"/>
</policymap>
POLICY
export HOME=$work/home MAGICK_CONFIGURE_PATH=$work/home/.config/ImageMagick

# "CPU s (user + system), peak MiB" of a command.
measure() {
  /usr/bin/time -f "%U %S %M" -o t.txt "$@" >out.txt 2>&1 || true
  # GNU time puts "Command exited with non-zero status" first when it did.
  tail -n 1 t.txt | awk '{ printf "%.2f s, %.0f MiB", $1 + $2, $3 / 1024 }'
  local read
  read=$(grep -c ' -> ' out.txt || true)
  [ "$read" -gt 0 ] && printf ", %d strips" "$read"
  return 0
}

# A PDF page of one DCT (JPEG) image, placed at its resolution.
jpeg_pdf() {
  local jpg=$1 width=$2 height=$3 dpi=$4 out=$5
  local w h
  w=$(awk "BEGIN { print $width * 72 / $dpi }")
  h=$(awk "BEGIN { print $height * 72 / $dpi }")
  local content="q $w 0 0 $h 0 0 cm /Im0 Do Q"
  local objects=("<< /Type /Catalog /Pages 2 0 R >>" "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 $w $h] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> >> >>"
    "<< /Length ${#content} >>
stream
$content
endstream")
  printf '%%PDF-1.4\n' >"$out"
  local offsets=() i=1
  for o in "${objects[@]}"; do
    offsets+=("$(stat -c %s "$out")")
    printf '%d 0 obj\n%s\nendobj\n' "$i" "$o" >>"$out"
    i=$((i + 1))
  done
  offsets+=("$(stat -c %s "$out")")
  printf '5 0 obj\n<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n' \
    "$width" "$height" "$(stat -c %s "$jpg")" >>"$out"
  cat "$jpg" >>"$out"
  printf '\nendstream\nendobj\n' >>"$out"
  local xref
  xref=$(stat -c %s "$out")
  { printf 'xref\n0 6\n0000000000 65535 f \n'
    for o in "${offsets[@]}"; do printf '%010d 00000 n \n' "$o"; done
    printf 'trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' "$xref"; } >>"$out"
}

echo "| Page | File | \`kelvane scan\` | decode alone | pdftoppm -gray |"
echo "|---|---|---|---|---|"
for dpi in 600 1200; do
  "$kelvane" print "$root/examples/example.dcl" --dpi "$dpi" --output printed.png
  # A scan of the printed page: grey, its edges softened, paper and toner greys.
  convert printed.png -colorspace Gray -blur 0x0.6 -level 12%,92% -depth 8 "page$dpi.png"
  convert "page$dpi.png" -compress LZW "page$dpi.tif"
  convert "page$dpi.png" -quality 90 "page$dpi.jpg"
  read -r w h < <(identify -format "%w %h\n" "page$dpi.png")
  jpeg_pdf "page$dpi.jpg" "$w" "$h" "$dpi" "page$dpi.pdf"
  convert "page$dpi.png" "page$dpi.pgm"
  convert "page$dpi.png" -type Grayscale "BMP3:page$dpi.bmp"
  convert "page$dpi.png" -type TrueColor "BMP3:page$dpi.rgb.bmp"
  for f in png tif jpg pdf pgm bmp rgb.bmp; do
    file=page$dpi.$f
    poppler=""
    [ "$f" = pdf ] && poppler=$(measure pdftoppm -gray -r "$dpi" "$file" out)
    echo "| $dpi DPI, ${w} x ${h} | $f ($(($(stat -c %s "$file") / 1024)) KiB) |" \
      "$(measure "$kelvane" scan "$file" --output-dir out) | $(measure "$decode" "$file") | $poppler |"
  done
done

echo
echo "| Hostile file | \`kelvane scan\` | says |"
echo "|---|---|---|"
hostile() {
  local name=$1
  shift
  echo "| $name | $(measure "$kelvane" scan "$@" --output-dir out) |" \
    "$("$kelvane" scan "$@" --output-dir out 2>&1 | tail -n 1 | cut -c1-110 | sed "s|$work/||") |"
}
# Isolated dark pixels (every other one of every other row) on a 600-DPI page; a field of small mark-like blobs; a 2400-DPI Letter
# page at the pixel bound, blank; a PDF poster page.
perl -e 'print "P4\n5100 6600\n"; print "\xaa" x 638, "\0" x 638 for 1 .. 3300' | convert - dots.png
convert -size 9x9 xc:white -fill black -draw "circle 4,4 6,4" -write mpr:m +delete \
  -size 4500x4500 tile:mpr:m -depth 8 marks.png
{ printf 'P4\n20400 26400\n'; head -c $((2550 * 26400)) /dev/zero; } >blank2400.pbm
printf '%%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 3840 4400] >> endobj\ntrailer << /Root 1 0 R >>\n%%%%EOF\n' >poster.pdf
hostile "isolated dark pixels, 5100 x 6600 PNG ($(($(stat -c %s dots.png) / 1024)) KiB)" dots.png
hostile "mark-like blobs every 9 pixels, 4500 x 4500 PNG" marks.png
hostile "blank Letter page at 2400 DPI (the largest accepted), 1-bit PBM" blank2400.pbm
hostile "PDF page of 3840 x 4400 points at --dpi 1200" poster.pdf --dpi 1200
python3 "$root/bench/hostile_pages.py" glyph glyph.pdf
python3 "$root/bench/hostile_pages.py" tiles tiles.pdf
python3 "$root/bench/hostile_pages.py" pages pages.tif
convert page1200.png -colorspace sRGB -type TrueColor -sampling-factor 1x1 -interlace JPEG \
  -quality 90 progressive444.jpg
hostile "PDF, a Type 3 glyph drawing a 4000 x 4000 image, shown 2000 times ($(stat -c %s glyph.pdf) bytes)" glyph.pdf
hostile "PDF, a tiling pattern of 48 cells, each a 4000 x 4000 image ($(stat -c %s tiles.pdf) bytes)" tiles.pdf
hostile "1200-DPI Letter page as a progressive 4:4:4 colour JPEG ($(($(stat -c %s progressive444.jpg) / 1024)) KiB)" progressive444.jpg
hostile "TIFF of 500 blank 2400-DPI Letter pages sharing one image ($(($(stat -c %s pages.tif) / 1024)) KiB)" pages.tif

echo
# The strips go to tmpfs where there is one: each is saved with fsync, which would otherwise
# set the pace.
strips=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work" "$strips"' EXIT
echo "| Folder of 20 scans (600-DPI PNG) | CPU | wall | peak |"
echo "|---|---|---|---|"
mkdir -p folder
for i in $(seq -w 1 20); do cp page600.png "folder/scan$i.png"; done
for cores in 0 0,1; do
  /usr/bin/time -f "%U %S %e %M" -o t.txt taskset -c "$cores" "$kelvane" scan folder/*.png \
    --output-dir "$strips" >/dev/null 2>&1 || true
  awk -v c="$cores" '{ printf "| cores %s | %.1f s | %.1f s | %.0f MiB |\n", c, $1 + $2, $3, $4 / 1024 }' t.txt
done
