#!/usr/bin/env python3
"""Hostile page files for bench/page_images_bench.sh, small files that claim a great deal.

  hostile_pages.py glyph FILE [USES]   PDF: a Type 3 glyph drawing a 4000 x 4000 image, shown
                                       USES times (2000)
  hostile_pages.py tiles FILE [ACROSS] PDF: a Letter page tiled ACROSS cells wide (6) with a
                                       4000 x 4000 image in each cell
  hostile_pages.py pages FILE [PAGES]  TIFF: PAGES pages (500) of one blank 2400-DPI Letter page,
                                       every page pointing at the same compressed strips
The PDFs' images hold a few bytes: poppler pads them out, so they cost their declared size.
"""
import struct
import sys
import zlib


def pdf(objects):
    out = b"%PDF-1.4\n"
    offsets = []
    for i, obj in enumerate(objects):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + obj + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


def stream(dictionary, data):
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def page(content, resources, more):
    return pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                b"/Resources << " + resources + b" >> >>", stream(b"", content)] + more)


IMAGE = stream(b"/Type /XObject /Subtype /Image /Width 4000 /Height 4000 /ColorSpace /DeviceGray "
               b"/BitsPerComponent 8", bytes(16))


def glyph(uses):
    font = (b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
            b" /CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >>"
            b" /FirstChar 97 /LastChar 97 /Widths [0] /Resources << /XObject << /Im0 7 0 R >> >> >>")
    return page(b"BT /F1 2 Tf 100 100 Td (" + b"a" * uses + b") Tj ET", b"/Font << /F1 5 0 R >>",
                [font, stream(b"", b"0 0 d0 q 1000 0 0 1000 0 0 cm /Im0 Do Q"), IMAGE])


def tiles(across):
    step = b"%f" % (612.0 / across)
    pattern = stream(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 " + step + b" "
                     + step + b"] /XStep " + step + b" /YStep " + step
                     + b" /Resources << /XObject << /Im0 6 0 R >> >>",
                     b"q " + step + b" 0 0 " + step + b" 0 0 cm /Im0 Do Q")
    return page(b"/Pattern cs /P0 scn 0 0 612 792 re f", b"/Pattern << /P0 5 0 R >>", [pattern, IMAGE])


def pages(count):
    width, height, rows = 20400, 26400, 64
    strip = zlib.compress(bytes(width // 8 * rows), 9)
    strips = (height + rows - 1) // rows
    out = bytearray(b"II*\0\0\0\0\0")
    data_at = len(out)
    out += strip
    offsets_at = len(out)
    out += struct.pack("<%dI" % strips, *([data_at] * strips))
    counts_at = len(out)
    out += struct.pack("<%dI" % strips, *([len(strip)] * strips))
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 1), (259, 3, 1, 8), (262, 3, 1, 0),
               (273, 4, strips, offsets_at), (277, 3, 1, 1), (278, 4, 1, rows), (279, 4, strips, counts_at)]
    ifd_size = 2 + 12 * len(entries) + 4
    first = len(out)
    struct.pack_into("<I", out, 4, first)
    for p in range(count):
        at = first + p * ifd_size
        following = at + ifd_size if p + 1 < count else 0
        out += struct.pack("<H", len(entries))
        out += b"".join(struct.pack("<HHII", *e) for e in entries)
        out += struct.pack("<I", following)
    return bytes(out)


if __name__ == "__main__":
    kind, path = sys.argv[1], sys.argv[2]
    n = int(sys.argv[3]) if len(sys.argv) > 3 else {"glyph": 2000, "tiles": 6, "pages": 500}[kind]
    with open(path, "wb") as f:
        f.write({"glyph": glyph, "tiles": tiles, "pages": pages}[kind](n))
