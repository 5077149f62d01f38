#!/usr/bin/env bash
# Builds the project model benchmark (only with VANTREL_BUILD_BENCHMARKS=ON) and runs it
# on every real project, largest first.
# Usage: VantrelSteinbergRead/benchmarks/run-model-benchmark.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j3 --target CPRProjectModelBenchmark
mapfile -t projects < <(ls -S "$root"/../shared/fixtures/real/cpr/*.cpr)
"$build/VantrelSteinbergRead/CPRProjectModelBenchmark" "${projects[@]}"
