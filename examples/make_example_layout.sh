#!/usr/bin/env bash
# Writes examples/example.dcl: twelve cards of the synthetic strips here, every form in both
# lengths, each with a text. Usage: examples/make_example_layout.sh PATH/TO/kelvane
set -euo pipefail
kelvane=$(realpath "$1")
cd "$(dirname "$0")"

cards=(
  "card-long-1.bin   strip-short-1.raw  long card binary|short raw strip"
  "bitmap-long-1.bmp card-short-1.bin   long strip bitmap|short card binary"
  "strip-long-1.raw  bitmap-short-1.bmp long raw strip|short strip bitmap"
  "card-long-2.bin   card-short-2.bin   two card binaries"
  "bitmap-long-2.bmp strip-short-2.raw  long strip bitmap|short raw strip"
  "strip-long-2.raw  bitmap-short-2.bmp long raw strip|short strip bitmap"
  "card-long-3.bin   strip-short-3.raw  long card binary|short raw strip"
  "strip-long-3.raw  card-short-3.bin   long raw strip|short card binary"
  "card-short-1.bin  bitmap-long-1.bmp  short card binary|long strip bitmap"
  "strip-short-1.raw strip-long-1.raw   two raw strips"
  "bitmap-short-1.bmp card-long-1.bin   short strip bitmap|long card binary"
  "card-short-3.bin  bitmap-long-2.bmp  Kelvane example layout: twelve cards of synthetic strips, not real card data"
)
"$kelvane" layout new --force example.dcl
for i in "${!cards[@]}"; do
  read -r top bottom text <<<"${cards[$i]}"
  "$kelvane" layout set example.dcl "$((i + 1))" --top "$top" --bottom "$bottom" \
    --text "Card $((i + 1))"$'\n'"${text//|/$'\n'}"
done
"$kelvane" layout show example.dcl
