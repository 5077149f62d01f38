#!/usr/bin/env bash
# Builds the engine and the readers' tests with clang under AddressSanitizer and
# UBSan, then runs the hostile-input tests (damaged sessions through the engine
# program, and the readers' own tables). Any sanitizer report fails the run.
# Usage: scripts/sanitize.sh [gtest filter for the engine tests]
#   (default: the hostile-input cases)
# SANITIZER_BUILD_DIR chooses the build folder (default build-sanitize, shared
# with scripts/fuzz.sh); SANITIZE_JOBS limits the parallel compiles (default 4).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
filter=${1:-EngineHostileSession.*:EngineProcessTest.Hostile*:EngineProcessTest.SourcesThatAreNotFilesAreRefusedAtOnce}

. "$root/scripts/lib/sanitizer-build.sh"
configure_sanitizer_build
build=$sanitizer_build

readers=(VantrelRPPReadTests VantrelRPPReadAdapterTests VantrelSteinbergReadTests VantrelPTXReadTests)
cmake --build "$build" --parallel "${SANITIZE_JOBS:-4}" --target Vantrel.Engine VantrelEngineTests "${readers[@]}"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The engine runs as a child of the tests: its reports end it, which fails the case.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export VANTREL_SANITIZED_ENGINE=1
for program in "${readers[@]}"; do
  find "$build" -name "$program" -type f -executable -print -quit | {
    read -r path
    echo "== $program" >&2
    "$path" --gtest_brief=1
  }
done
echo "== VantrelEngineTests ($filter)" >&2
"$build/VantrelEngine/VantrelEngineTests" --gtest_brief=1 --gtest_filter="$filter"
