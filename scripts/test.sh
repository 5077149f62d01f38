#!/usr/bin/env bash
# Sets the machine up, builds everything, checks the module boundaries, has
# clang check every source file (scripts/clang-syntax-check.py: the build uses
# g++, and code g++ accepts may not compile with clang, which the sanitizer and
# fuzz builds use; VANTREL_SYNTAX_CHECK=0 skips it), runs all tests, then runs
# a short fuzz run.
#
# The fuzz run builds the chosen fuzz targets with clang under the sanitizers in a
# folder of their own (FUZZ_BUILD_DIR, default build-fuzz, holding only the fuzz
# targets and the libraries they use; ccache is used when present) and runs each
# for VANTREL_FUZZ_SECONDS (default 10) with a fixed seed, so a run is repeatable.
# VANTREL_FUZZ_SECONDS=0 skips it. VANTREL_FUZZ_TARGETS names the targets. By
# default CI runs the interchange decoder, the REAPER loader and the template-pack
# loader: they need only the core and the REAPER reader, half of what all the
# fuzz targets compile (the Pro Tools targets and the Cubase targets each add a
# quarter). scripts/fuzz.sh without target names builds and runs every target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
BUILD_DIR="$build" "$root/scripts/build.sh"
python3 "$root/scripts/check-boundaries.py" --root "$root" --graph "$build/VantrelModuleGraph.txt" --readme "$root/DEVELOPING.md"
if [[ "${VANTREL_SYNTAX_CHECK:-1}" != 0 ]]; then
  python3 "$root/scripts/clang-syntax-check.py" --root "$root" --build "$build" --jobs "$(nproc)"
fi
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600

fuzz_seconds=${VANTREL_FUZZ_SECONDS:-10}
if [[ "$fuzz_seconds" != 0 ]]; then
  read -r -a fuzz_targets <<<"${VANTREL_FUZZ_TARGETS:-QRBDecodeFuzzer RPPLoaderFuzzer TemplatePackFuzzer}"
  SANITIZER_BUILD_DIR=${FUZZ_BUILD_DIR:-$root/build-fuzz} FUZZ_JOBS=${FUZZ_JOBS:-$(nproc)} \
    FUZZ_ARGS="-seed=1 ${FUZZ_ARGS:-}" "$root/scripts/fuzz.sh" "$fuzz_seconds" "${fuzz_targets[@]}"
fi
