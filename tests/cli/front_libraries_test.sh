#!/usr/bin/env bash
# The kelvane front starts at once: it links, and loads for the commands it runs itself, only
# the C and C++ runtimes, libpng and zlib (and a sanitizer's runtime in such a build), at most
# 15 shared libraries by ldd; the printing and page-image libraries belong to the helper
# programs, which link them.
#
# Usage: front_libraries_test.sh KELVANE KELVANE_PRINT KELVANE_SCAN EXAMPLES_DIR WORK_DIR
set -euo pipefail
kelvane=$1 print=$2 scan=$3 examples=$4 work=$5
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
allowed='^(ld-linux-x86-64|linux-vdso|libc|libm|libstdc\+\+|libgcc_s|libpng16|libz|libasan|libubsan)\.so'

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
# The libraries among $@ that are not allowed, on one line.
beyond() {
  local library out=""
  for library in "$@"; do [[ $library =~ $allowed ]] || out+=" $library"; done
  echo "$out"
}

# Linked: the front's own list, and the helpers' (which shows that the list is read at all).
front=$(needed "$kelvane")
[ -n "$front" ] || fail "readelf lists no library that kelvane needs"
# shellcheck disable=SC2086
extra=$(beyond $front)
[ -z "$extra" ] || fail "kelvane links$extra"
needed "$print" | grep -q '^libcups\.so' || fail "kelvane-print does not link libcups: $(needed "$print")"
needed "$scan" | grep -q '^liblept\.so' || fail "kelvane-scan does not link Leptonica: $(needed "$scan")"
count=$(ldd "$kelvane" | wc -l)
[ "$count" -le 15 ] || fail "ldd lists $count libraries for kelvane, more than 15"

# Loaded at run time by the commands the front runs itself (nothing opened with dlopen).
rm -rf "$work"
mkdir -p "$work"
while IFS= read -r args; do
  # shellcheck disable=SC2086
  loaded=$(cd "$work" && LD_DEBUG=libs "$kelvane" $args 2>&1 >/dev/null |
    sed -n 's|.*calling init: .*/||p' || true)
  [ -n "$loaded" ] || fail "LD_DEBUG reported no library for kelvane $args"
  # shellcheck disable=SC2086
  extra=$(beyond $loaded)
  [ -z "$extra" ] || fail "kelvane $args loads$extra"
done <<ARGS
--version
--help
check $examples/strip-long-1.raw
encode $examples/card-long-1.bin --output strip.raw
render $examples/strip-long-1.raw --dpi 300 --output strip.png
layout show $examples/example.dcl
ARGS

[ "$failures" = 0 ] || exit 1
echo "front libraries test passed: kelvane needs $(echo $front | wc -w) libraries, ldd lists $count"
