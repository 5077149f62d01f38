#!/usr/bin/env bash
# Sets the machine up, builds everything, checks the module boundaries and runs all tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
BUILD_DIR="$build" "$root/scripts/build.sh"
python3 "$root/scripts/check-boundaries.py" --root "$root" --graph "$build/VantrelModuleGraph.txt" --readme "$root/README.md"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
