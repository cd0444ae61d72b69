#!/usr/bin/env bash
# The tool's start-up beside a hello-world C++ program (hello_world.cpp), in one hyperfine run:
# `kelvane --version` and `kelvane check` on a raw strip, for each kelvane given (say an older
# build beside this one), with the number of shared libraries ldd lists for each. Ends with
# each command's median and fastest run, and its median over hello-world's.
#
#   bench/start_up.sh [KELVANE...]     default: build/cli/kelvane; needs build/bench/hello_world
set -euo pipefail
cd "$(dirname "$0")/.."
tools=("$@")
[ ${#tools[@]} -gt 0 ] || tools=(build/cli/kelvane)
hello=build/bench/hello_world
strip=examples/strip-long-1.raw

commands=(-n hello_world "$hello")
for tool in "$hello" "${tools[@]}"; do
  echo "$tool: $(ldd "$tool" | wc -l) shared libraries (ldd)"
done
for tool in "${tools[@]}"; do
  commands+=(-n "$tool --version" "$tool --version" -n "$tool check" "$tool check $strip")
done
json=$(mktemp)
trap 'rm -f "$json"' EXIT
hyperfine -N --warmup 20 --min-runs 300 --export-json "$json" "${commands[@]}" >/dev/null
python3 - "$json" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
hello = statistics.median(results[0]["times"])
print(f"{'command':<50} {'median':>9} {'fastest':>9} {'x hello':>8}")
for r in results:
    median = statistics.median(r["times"])
    print(f"{r['command']:<50} {median * 1e3:7.2f}ms {min(r['times']) * 1e3:7.2f}ms {median / hello:8.1f}")
PY
