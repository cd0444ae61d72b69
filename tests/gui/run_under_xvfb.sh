#!/usr/bin/env bash
# Runs a command on a private Xvfb display with the environment GTK needs there, or skips
# (exit 77) when Xvfb is not installed. Usage: run_under_xvfb.sh SECONDS COMMAND ARGS...
set -euo pipefail
limit=$1
shift
if ! command -v xvfb-run >/dev/null || ! command -v xauth >/dev/null; then
  echo "SKIPPED: xvfb-run or xauth is not installed (tools/install-deps installs them)"
  exit 77
fi
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory GDK_BACKEND=x11
unset WAYLAND_DISPLAY
# -a looks for a free display from -n upwards; starting tests in parallel at different
# numbers keeps them from racing for the same one.
exec timeout -k 10 "$limit" xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1024x768x24 -nolisten tcp" "$@"
