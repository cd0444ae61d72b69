#!/usr/bin/env python3
"""tools/check-layers passes on the source tree and on fixture/ (a small tree that keeps every
rule), and fails, naming the rule and the offender, on each copy of fixture/ below that breaks
one rule: an include added to a source, or a link added to a CMakeLists.txt.

Usage: check_layers_test.py SOURCE_DIR WORK_DIR
"""

import contextlib
import importlib.machinery
import importlib.util
import io
import os
import shutil
import sys

LAYER_ORDER = "layer order"
PLATFORM_ORDER = "platform order"
VARNLIB_FREE = "varnlib free of the platform"
TOOLKIT = "toolkit only in platform/gtk"
NO_TEST_CODE = "no test code"

# A source that includes a header (as written between #include and the line's end): the rule it
# breaks, or None when it keeps them all. The source is made when the fixture has none, and the
# report must name its line.
INCLUDES = [
    ("varnlib/arm/arm_step.cpp", '"varnlib/arm/arm_core.h"', None),
    ("varnlib/arm/arm_step.cpp", '"arm_core.h"', None),  # beside it
    ("varnlib/arm/arm_step.cpp", '"varnlib/coding/emulated_codec.h"', LAYER_ORDER),
    ("varnlib/coding/card_encoder.cpp", '"varnlib/arm/arm_core.h"', None),
    ("varnlib/coding/card_encoder.cpp", '"varnlib/strip/strip_image.h"', LAYER_ORDER),
    ("varnlib/coding/card_encoder.cpp", '"../strip/strip_image.h"', LAYER_ORDER),
    ("varnlib/coding/workram/workram_image.h", '"varnlib/strip/strip_image.h"', LAYER_ORDER),
    ("varnlib/strip/strip_loader.cpp", '"platform/print/page_raster.h"', LAYER_ORDER),
    ("varnlib/strip/strip_loader.cpp", '"platform/print/device_context.h"', LAYER_ORDER),
    ("varnlib/strip/strip_drawer.h", '"platform/print/device_context.h"', LAYER_ORDER),
    ("varnlib/strip/strip_drawer.cpp", '"platform/cups/cups_printers.h"', LAYER_ORDER),
    ("varnlib/strip/strip_image.cpp", "<cairo.h>", VARNLIB_FREE),
    ("varnlib/strip/strip_image.cpp", "<pango/pangocairo.h>", VARNLIB_FREE),
    ("varnlib/coding/card_encoder.cpp", "<cups/cups.h>", VARNLIB_FREE),
    ("varnlib/arm/arm_core.cpp", "<gtk/gtk.h>", VARNLIB_FREE),
    ("varnlib/arm/arm_core.cpp", "<glib.h>", VARNLIB_FREE),
    ("varnlib/strip/strip_image.cpp", "<png.h>", VARNLIB_FREE),
    ("varnlib/coding/card_encoder.cpp", "<jpeglib.h>", VARNLIB_FREE),
    ("varnlib/scan/strip_reader.cpp", "<tiffio.h>", VARNLIB_FREE),
    ("varnlib/arm/arm_core.cpp", "<zlib.h>", VARNLIB_FREE),
    ("varnlib/scan/strip_reader.cpp", '"varnlib/coding/card_encoder.h"', None),
    ("varnlib/strip/strip_image.cpp", '"varnlib/scan/strip_reader.h"', LAYER_ORDER),
    ("varnlib/scan/strip_reader.cpp", '"platform/page_images/page_images.h"', LAYER_ORDER),
    ("platform/page_images/page_images.cpp", "<zlib.h>", None),
    ("app/strip_drawer.h", '"platform/print/device_context.h"', None),
    ("platform/print/device_context.cpp", '"varnlib/strip/strip_image.h"', None),
    ("platform/print/device_context.cpp", "<pango/pangocairo.h>", None),
    ("platform/print/device_context.cpp", '"app/print_job.h"', LAYER_ORDER),
    ("platform/print/device_context.cpp", '"platform/gtk/gtk_dialogs.h"', TOOLKIT),
    ("platform/print/device_context.cpp", "<gtk/gtk.h>", TOOLKIT),
    ("platform/controls/form.cpp", '"platform/gtk/gtk_form_view.h"', TOOLKIT),
    ("platform/gtk/gtk_form_view.cpp", '"platform/controls/form.h"', None),
    ("platform/gtk/gtk_dialogs.cpp", "<gtk/gtkunixprint.h>", None),
    ("platform/cups/print_dialog.cpp", '"cli/commands.h"', LAYER_ORDER),
    # Inside platform/: a lower tier, never one beside or above.
    ("platform/print/device_context.cpp", '"platform/files/atomic_file.h"', None),
    ("platform/gtk/gtk_form_view.cpp", '"platform/cups/cups_printers.h"', None),
    ("platform/cups/cups_printers.cpp", '"platform/text/display_text.h"', None),
    ("platform/files/atomic_file.cpp", '"platform/text/display_text.h"', PLATFORM_ORDER),
    ("platform/text/display_text.cpp", '"platform/print/device_context.h"', PLATFORM_ORDER),
    ("platform/print/device_context.cpp", '"platform/cups/cups_printers.h"', PLATFORM_ORDER),
    ("platform/print/device_context.cpp", '"platform/page_images/page_images.h"',
     PLATFORM_ORDER),
    ("platform/page_images/page_images.cpp", '"platform/print/device_context.h"',
     PLATFORM_ORDER),
    ("platform/controls/form.cpp", '"platform/cups/cups_printers.h"', PLATFORM_ORDER),
    ("platform/cups/cups_printers.cpp", '"platform/controls/form.h"', PLATFORM_ORDER),
    ("platform/cups/print_dialog.cpp", '"../controls/form.h"', PLATFORM_ORDER),
    ("platform/cups/cups_printers.cpp", '"platform/all_printers.h"', PLATFORM_ORDER),
    ("platform/scanner/scanner.cpp", '"platform/text/display_text.h"', PLATFORM_ORDER),
    ("app/print_job.cpp", '"platform/gtk/gtk_dialogs.h"', None),
    ("app/print_job.cpp", "<gtk/gtk.h>", TOOLKIT),
    ("app/print_job.cpp", '"cli/commands.h"', LAYER_ORDER),
    ("app/print_job.cpp", '"tests/support/temp_dir.h"', NO_TEST_CODE),
    ("cli/main.cpp", '"app/print_job.h"', None),
    ("cli/main.cpp", '"platform/gtk/gtk_form_view.h"', TOOLKIT),
    ("cli/main.cpp", '"fuzz/fuzz_support.h"', NO_TEST_CODE),
    ("cli/main.cpp", '"examples/generator/synthetic_card.h"', NO_TEST_CODE),
]

# A line added to a CMakeLists.txt: the rule it breaks (or None), and what the report names.
LINKS = [
    ("varnlib/arm", "target_link_libraries(varn_arm PRIVATE varn_coding)", LAYER_ORDER,
     "varn_arm (varnlib/arm) links varn_coding (varnlib/coding)"),
    ("varnlib/strip", "target_link_libraries(varn_strip PUBLIC kelvane_platform)", LAYER_ORDER,
     "varn_strip (varnlib/strip) links kelvane_platform (platform)"),
    # ... and through the interface library, what the platform links.
    ("varnlib/strip", "target_link_libraries(varn_strip PUBLIC kelvane_platform)", VARNLIB_FREE,
     "varn_strip (varnlib/strip) reaches CUPS: varn_strip -> kelvane_platform -> "
     "kelvane_platform_cups -> Cups::Cups"),
    ("varnlib/strip", "target_link_libraries(varn_strip PRIVATE Cups::Cups)", VARNLIB_FREE,
     "varn_strip (varnlib/strip) reaches CUPS"),
    ("varnlib/coding", "target_link_libraries(varn_coding PRIVATE cairo)", VARNLIB_FREE,
     "varn_coding (varnlib/coding) reaches cairo"),
    # A library low down reaches everything above it that links it.
    ("varnlib/arm", "target_link_libraries(varn_arm INTERFACE Fixture::CairoPango)",
     VARNLIB_FREE, "varn_strip (varnlib/strip) reaches pango: varn_strip -> varn_coding -> "
     "varn_arm -> Fixture::CairoPango"),
    ("platform/print", "target_link_libraries(kelvane_platform_print PRIVATE Fixture::Gtk)",
     TOOLKIT, "kelvane_platform_print (platform/print) reaches GTK"),
    ("platform/controls", "target_link_libraries(kelvane_controls PUBLIC kelvane_platform_gtk)",
     TOOLKIT, "kelvane_controls (platform/controls) reaches GTK"),
    ("platform/print", "target_link_libraries(kelvane_platform_print PRIVATE kelvane_app)",
     LAYER_ORDER, "kelvane_platform_print (platform/print) links kelvane_app (app)"),
    ("varnlib/strip", "target_link_libraries(varn_strip PRIVATE PNG::PNG)", VARNLIB_FREE,
     "varn_strip (varnlib/strip) reaches libpng"),
    ("varnlib/coding", "target_link_libraries(varn_coding PRIVATE JPEG::JPEG)", VARNLIB_FREE,
     "varn_coding (varnlib/coding) reaches libjpeg"),
    ("varnlib/scan", "target_link_libraries(varn_scan PRIVATE TIFF::TIFF)", VARNLIB_FREE,
     "varn_scan (varnlib/scan) reaches libtiff"),
    ("varnlib/arm", "target_link_libraries(varn_arm PRIVATE ZLIB::ZLIB)", VARNLIB_FREE,
     "varn_arm (varnlib/arm) reaches zlib"),
    ("varnlib/strip", "target_link_libraries(varn_strip PUBLIC varn_scan)", LAYER_ORDER,
     "varn_strip (varnlib/strip) links varn_scan (varnlib/scan)"),
    ("varnlib/scan", "target_link_libraries(varn_scan PRIVATE kelvane_page_images)", LAYER_ORDER,
     "varn_scan (varnlib/scan) links kelvane_page_images (platform/page_images)"),
    # Inside platform/: a lower tier, never one beside or above.
    ("platform/cups", "target_link_libraries(kelvane_platform_cups PRIVATE kelvane_files)", None,
     None),
    ("platform/print", "target_link_libraries(kelvane_platform_print PRIVATE kelvane_platform_cups)",
     PLATFORM_ORDER, "kelvane_platform_print (platform/print) links kelvane_platform_cups "
     "(platform/cups)"),
    ("platform/text", "target_link_libraries(kelvane_display_text PRIVATE kelvane_files)",
     PLATFORM_ORDER, "kelvane_display_text (platform/text) links kelvane_files (platform/files)"),
    ("platform/page_images",
     "target_link_libraries(kelvane_page_images PRIVATE kelvane_platform_print)", PLATFORM_ORDER,
     "kelvane_page_images (platform/page_images) links kelvane_platform_print (platform/print)"),
    ("platform/cups", "target_link_libraries(kelvane_platform_cups PRIVATE kelvane_controls)",
     PLATFORM_ORDER, "kelvane_platform_cups (platform/cups) links kelvane_controls "
     "(platform/controls)"),
    ("platform/controls", "target_link_libraries(kelvane_controls PUBLIC kelvane_platform)",
     PLATFORM_ORDER, "kelvane_controls (platform/controls) links kelvane_platform (platform)"),
    ("platform", "target_link_libraries(kelvane_platform INTERFACE kelvane_platform_gtk)",
     PLATFORM_ORDER, "kelvane_platform (platform) links kelvane_platform_gtk (platform/gtk)"),
    ("app", "target_link_libraries(kelvane_app PRIVATE Fixture::Gtk)", TOOLKIT,
     "kelvane_app (app) reaches GTK"),
    ("app", "add_executable(make_icon_files window_main.cpp)\n"
     "target_link_libraries(make_icon_files PRIVATE kelvane_platform_gtk)", None, None),
    ("cli", "target_link_libraries(kelvane PRIVATE kelvane_platform_gtk)", TOOLKIT,
     "kelvane (cli) reaches GTK: kelvane -> kelvane_platform_gtk"),
    ("cli", "target_link_libraries(kelvane PRIVATE kelvane_test_support)", NO_TEST_CODE,
     "kelvane (cli) links kelvane_test_support (tests)"),
    # Built first is not linked.
    ("varnlib/strip", "add_dependencies(varn_strip kelvane_platform_print)", None, None),
]


def load_check(source):
    """tools/check-layers as a module, run in this process: a case then costs one configure."""
    path = os.path.join(source, "tools", "check-layers")
    loader = importlib.machinery.SourceFileLoader("check_layers", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)

    def run(tree, build):
        report = io.StringIO()
        argv = sys.argv
        sys.argv = ["check-layers", "--build-dir", build, tree]
        try:
            with contextlib.redirect_stderr(report), contextlib.redirect_stdout(report):
                status = module.main()
        except SystemExit as stop:
            status = stop.code if isinstance(stop.code, int) else 2
            report.write(f"{stop.code}\n")
        finally:
            sys.argv = argv
        return status, report.getvalue()

    return run


def main():
    source, work = sys.argv[1], sys.argv[2]
    check = load_check(source)
    fixture = os.path.join(source, "tests", "layering", "fixture")
    tree, build = os.path.join(work, "tree"), os.path.join(work, "build")
    failures = []

    status, report = check(source, os.path.join(work, "project"))
    if status != 0:
        failures.append(f"the source tree breaks its layers:\n{report}")

    def fresh_tree():
        shutil.rmtree(tree, ignore_errors=True)
        shutil.copytree(fixture, tree)

    def expect(name, status, report, rule, offence):
        """A case that breaks a rule has a report line naming it and the rule; one that keeps
        them has none naming it."""
        lines = [line for line in report.splitlines() if offence in line]
        if rule is None and lines:
            failures.append(f"{name}: should pass:\n{report}")
        elif rule is not None and status != 1:
            failures.append(f"{name}: should fail with exit 1 ({rule}), got {status}:\n{report}")
        elif rule is not None and not any(f": {rule}: " in line for line in lines):
            failures.append(f"{name}: no line names {offence!r} and the rule {rule!r}:\n{report}")

    fresh_tree()
    status, report = check(tree, build)
    if status != 0:
        failures.append(f"the fixture as it is should pass:\n{report}")

    # Every include in one copy: each report line names its own source and line.
    fresh_tree()
    offences = []
    for source_file, header, rule in INCLUDES:
        path = os.path.join(tree, source_file)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        text = open(path).read() if os.path.exists(path) else "// case\n#include <string>\n"
        with open(path, "w") as out:
            out.write(text + f"  #  include {header}  // x\n")
        offences.append(f'{source_file}:{text.count(chr(10)) + 1}: includes "{header[1:-1]}"')
    status, report = check(tree, build)
    for (source_file, header, rule), offence in zip(INCLUDES, offences):
        expect(f"{source_file} including {header}", status, report, rule, offence)
    breaking = sum(1 for _, _, rule in INCLUDES if rule)
    if report.count(": includes ") != breaking:
        failures.append(f"{breaking} includes break a rule, the report names others:\n{report}")

    # One link at a time: what one link reaches shows in the reports of all that link it.
    for folder, line, rule, named in LINKS:
        fresh_tree()
        with open(os.path.join(tree, folder, "CMakeLists.txt"), "a") as out:
            out.write(line + "\n")
        status, report = check(tree, build)
        if rule is None and status != 0:
            failures.append(f"{folder}/CMakeLists.txt with {line!r}: should pass:\n{report}")
        elif rule is not None:
            expect(f"{folder}/CMakeLists.txt with {line!r}", status, report, rule, named)

    for failure in failures:
        print("FAILED:", failure)
    if failures:
        return 1
    print(f"check-layers test passed: the tree, the fixture, {len(INCLUDES)} includes and "
          f"{len(LINKS)} links")
    return 0


if __name__ == "__main__":
    sys.exit(main())
