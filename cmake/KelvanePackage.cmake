# The Debian package, kelvane_VERSION_ARCH.deb, made by CPack from the install rules of the
# main build (tools/package), under /usr whatever prefix the build was configured with. Its
# dependencies are read from the libraries the programs link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VENDOR "Kelvane developers")
set(CPACK_PACKAGE_CONTACT "Kelvane developers <kelvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print Nintendo e-Reader dot-code strips")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://kelvane.example.org/")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The long description under the summary; CPack indents it and marks the empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kelvane prints dot-code strips for the Nintendo e-Reader card scanner. Its
window keeps a layout of twelve cards, each with a top and a bottom strip
file, a text and a print flag, and prints every flagged card on one page at
300, 600 or 1200 dots per inch, on a CUPS printer or to a PDF or PNG file.

Strip files come as card binaries, raw strips or strip bitmaps; Kelvane
Reed-Solomon encodes or corrects them and renders the exact dot pattern. The
command-line tool kelvane renders, checks and prints them without a display."
)
include(CPack)
