#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR under /usr and checks the tree: every file in
# its place, the desktop entry, AppStream metadata and MIME type valid by their own
# validators, a layout file recognised by its content once the MIME database is built, the
# manual pages rendered without a warning, and the installed tool printing the installed
# example. Exit 77 (skipped) when a validator is missing (tools/install-deps installs them).
#
# Usage: install_tree_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
for tool in desktop-file-validate appstreamcli xmllint update-mime-database gio groff; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (tools/install-deps installs it)"
    exit 77
  fi
done
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log"
usr=$root/usr
share=$usr/share
app=org.example.Kelvane

expected=(
  bin/kelvane bin/kelvane-gui libexec/kelvane/kelvane-print libexec/kelvane/kelvane-scan
  share/man/man1/kelvane.1.gz share/man/man1/kelvane-gui.1.gz
  share/applications/$app.desktop share/metainfo/$app.metainfo.xml
  share/mime/packages/kelvane.xml share/icons/hicolor/scalable/apps/$app.svg
  share/bash-completion/completions/kelvane share/bash-completion/completions/kelvane-gui
  share/zsh/vendor-completions/_kelvane
  share/kelvane/examples/example.dcl share/kelvane/examples/card-long-1.bin
  share/kelvane/examples/strip-short-1.raw share/kelvane/examples/bitmap-long-1.bmp
  share/doc/kelvane/README.md share/doc/kelvane/copyright share/doc/kelvane/changelog.gz
  share/doc/kelvane/docs/window.png
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x$size/apps/$app.png")
done
for f in "${expected[@]}"; do
  [ -f "$usr/$f" ] || fail "not installed: /usr/$f"
done
# Nothing else: no headers, static libraries or test programs.
(cd "$usr" && find . -type f | sed 's|^\./||' | sort) >"$work/installed.txt"
printf '%s\n' "${expected[@]}" | sort >"$work/expected.txt"
extra=$(comm -23 "$work/installed.txt" "$work/expected.txt" |
  grep -Ev '^share/kelvane/examples/[a-z0-9-]+\.(bin|raw|bmp)$|^share/doc/kelvane/docs/' || true)
[ -z "$extra" ] || fail "installed beyond the list: $extra"
for p in bin/kelvane bin/kelvane-gui libexec/kelvane/kelvane-print libexec/kelvane/kelvane-scan; do
  [ -x "$usr/$p" ] || fail "/usr/$p is not executable"
done

# The icons: PNGs of their nominal size, an SVG that parses.
for size in 16 48 256; do
  got=$(file -b "$share/icons/hicolor/${size}x$size/apps/$app.png")
  [[ $got == "PNG image data, $size x $size, "* ]] || fail "icon ${size}x$size is $got"
done
xmllint --noout "$share/icons/hicolor/scalable/apps/$app.svg" || fail "the SVG icon does not parse"

desktop-file-validate "$share/applications/$app.desktop" >"$work/desktop.txt" 2>&1 ||
  fail "desktop-file-validate: $(cat "$work/desktop.txt")"
grep -E '(error|warning):' "$work/desktop.txt" && fail "desktop-file-validate warns"
appstreamcli validate --no-net --explain "$share/metainfo/$app.metainfo.xml" >"$work/appstream.txt" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream.txt")"
xmllint --noout "$share/mime/packages/kelvane.xml" || fail "the MIME file does not parse"

# The layout type by content: the current form and the older one, under names that give no
# hint, and a file of another kind that ends in .dcl is not claimed (beside the system's own
# types, as on a desktop: shared-mime-info knows .dcl scripts too).
update-mime-database "$share/mime" >"$work/mime.log" 2>&1 || fail "update-mime-database: $(cat "$work/mime.log")"
mkdir -p "$work/files"
cp "$root/usr/share/kelvane/examples/example.dcl" "$work/files/current"
tail -c +2 "$work/files/current" >"$work/files/older"
cp "$work/files/current" "$work/files/cards.dcl"
printf '$ write sys$output "a DCL script"\n' >"$work/files/script.dcl"
type_of() {
  XDG_DATA_HOME=$work/no-home XDG_DATA_DIRS=$share:/usr/share gio info -a standard::content-type "$1" |
    sed -n 's/^ *standard::content-type: //p'
}
for f in current older cards.dcl; do
  [ "$(type_of "$work/files/$f")" = application/x-kelvane-layout ] ||
    fail "$f is $(type_of "$work/files/$f"), not application/x-kelvane-layout"
done
[ "$(type_of "$work/files/script.dcl")" != application/x-kelvane-layout ] ||
  fail "a text file named .dcl is taken for a layout"

# The manual pages: no warning from groff, and man renders them.
for page in kelvane kelvane-gui; do
  gz=$share/man/man1/$page.1.gz
  warnings=$(zcat "$gz" | groff -ww -man -Tutf8 -z 2>&1) || fail "groff failed on $page.1"
  [ -z "$warnings" ] || fail "groff warns on $page.1: $warnings"
  if command -v man >/dev/null; then
    MANWIDTH=80 man -l "$gz" 2>"$work/man.err" | grep -q "$page" || fail "man -l $page.1: $(cat "$work/man.err")"
  fi
done
zcat "$share/man/man1/kelvane.1.gz" | grep -q "share/kelvane/examples/example.dcl" ||
  fail "the manual page does not name the installed example"

# The installed tool: its version, the installed example printed to a page and read back from
# it (each by its helper program), and the window program found beside it.
"$usr/bin/kelvane" --version | grep -q '^kelvane [0-9]' || fail "installed kelvane --version"
"$usr/bin/kelvane" print "$share/kelvane/examples/example.dcl" --dpi 300 --output "$work/page.pdf" \
  >"$work/print.log" 2>&1 || fail "installed kelvane print: $(cat "$work/print.log")"
[ "$(head -c 5 "$work/page.pdf" 2>/dev/null)" = "%PDF-" ] || fail "no PDF page printed"
mkdir -p "$work/scanned"
"$usr/bin/kelvane" scan "$work/page.pdf" --output-dir "$work/scanned" \
  --expect "$share/kelvane/examples/example.dcl" >"$work/scan.log" 2>&1 ||
  fail "installed kelvane scan did not read the page back: $(tail -n 3 "$work/scan.log")"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/kelvane" gui >"$work/gui.out" 2>&1 || status=$?
[ "$status" = 2 ] && grep -q "no display" "$work/gui.out" ||
  fail "installed kelvane gui did not start kelvane-gui: $status $(cat "$work/gui.out")"

[ "$failures" = 0 ] || exit 1
echo "install tree test passed: $(wc -l <"$work/installed.txt") files"
