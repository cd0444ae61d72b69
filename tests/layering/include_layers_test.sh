#!/usr/bin/env bash
# The source tree keeps its layering (tools/check-layers), and the check catches an include
# against it: each case below is a small tree with one include, and whether it must pass.
#
# Usage: include_layers_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
check=$source_dir/tools/check-layers
failures=0

"$check" "$source_dir" || { echo "FAILED: the source tree includes against its layering"; failures=1; }

# file | the header it includes | pass or fail
while read -r file target expected; do
  tree=$work/case
  rm -rf "$tree"
  for layer in varnlib/arm varnlib/coding varnlib/strip platform/print platform/gtk app cli; do
    mkdir -p "$tree/$layer"
  done
  mkdir -p "$tree/$(dirname "$file")"
  printf '// case\n#include <string>\n  #  include "%s"  // x\n' "$target" >"$tree/$file"
  got=pass
  "$check" "$tree" 2>"$work/report" || got=fail
  if [ "$got" != "$expected" ]; then
    echo "FAILED: $file including $target should $expected, did $got: $(cat "$work/report")"
    failures=1
  elif [ "$got" = fail ] && ! grep -q "^$file:3: includes \"$target\"" "$work/report"; then
    echo "FAILED: the report does not name $file:3: $(cat "$work/report")"
    failures=1
  fi
done <<'CASES'
varnlib/arm/arm_step.cpp varnlib/arm/arm_core.h pass
varnlib/arm/arm_step.cpp varnlib/coding/emulated_codec.h fail
varnlib/coding/card_encoder.cpp varnlib/arm/arm_core.h pass
varnlib/coding/card_encoder.cpp varnlib/strip/strip_image.h fail
varnlib/coding/workram/workram_image.h varnlib/strip/strip_image.h fail
varnlib/strip/strip_loader.cpp platform/print/page_raster.h fail
varnlib/strip/strip_drawer.h platform/print/device_context.h fail
varnlib/strip/strip_drawer.cpp platform/cups/cups_printers.h fail
app/strip_drawer.h platform/print/device_context.h pass
varnlib/strip/strip_loader.cpp platform/print/device_context.h fail
platform/print/device_context.cpp varnlib/strip/strip_image.h pass
platform/print/device_context.cpp app/print_job.h fail
platform/print/device_context.cpp platform/gtk/gtk_dialogs.h fail
platform/controls/form.cpp platform/gtk/gtk_form_view.h fail
platform/gtk/gtk_form_view.cpp platform/controls/form.h pass
platform/cups/print_dialog.cpp cli/commands.h fail
app/print_job.cpp platform/gtk/gtk_dialogs.h pass
app/print_job.cpp cli/commands.h fail
app/print_job.cpp tests/support/temp_dir.h fail
cli/main.cpp app/print_job.h pass
cli/main.cpp fuzz/fuzz_support.h fail
CASES

[ "$failures" = 0 ] || exit 1
echo "include layers test passed"
