#!/usr/bin/env bash
# Builds the Steinberg archive benchmark (only with VANTREL_BUILD_BENCHMARKS=ON) and
# runs it on the largest real project, then times `cat` on the same file.
# Usage: VantrelSteinbergRead/benchmarks/run-benchmark.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j3 --target CPRArchiveBenchmark
largest=$(ls -S "$root"/../shared/fixtures/real/cpr/*.cpr | head -1)
CPR_BENCH_KEEP_GENERATED=1 "$build/VantrelSteinbergRead/CPRArchiveBenchmark" "$largest"
generated=/tmp/CPRArchiveBenchmark-generated.cpr
for file in "$largest" "$generated"; do
  cat "$file" >/dev/null
  TIMEFORMAT="cat of $(basename "$file") ($(stat -c %s "$file") bytes): %R s"
  time cat "$file" >/dev/null
done
rm -f "$generated"
