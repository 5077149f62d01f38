#!/usr/bin/env bash
# Builds the Steinberg archive fuzzer with clang (libFuzzer, AddressSanitizer,
# UBSan) and runs it over the real Cubase projects as seed corpus.
# Usage: VantrelSteinbergRead/fuzz/run-fuzzer.sh [seconds]   (default 600)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-600}
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

# Only the reader and the few core units it uses are built here, so the fuzzer
# does not depend on the rest of the tree compiling with clang.
# The inspection reads files through the platform's file layer: not a fuzz target, and left out
# with it. The project model's units need the path, media-kind and template-data units.
sources=("$root"/VantrelSteinbergRead/Container/*.cpp "$root"/VantrelSteinbergRead/detail/*.cpp "$root"/VantrelSteinbergData/*.cpp)
for source in "$root"/VantrelSteinbergRead/*.cpp; do
  [[ "$source" == */CPRProjectInspection.cpp ]] || sources+=("$source")
done
for unit in Platform/ByteCursor Platform/PlatformByteSearch Platform/ConversionCancellationToken \
            Platform/UnicodeText Platform/PortableFilePath Model/QRBMediaClassifier Tempo/CPRTempoMap; do
  if [[ -f "$root/VantrelCore/$unit.cpp" ]]; then sources+=("$root/VantrelCore/$unit.cpp"); fi
done
mkdir -p "$build"
clang++ -std=c++20 -O1 -g $sanitize -fsanitize=fuzzer -I"$root" \
  "$root/VantrelSteinbergRead/fuzz/CPRArchiveFuzzer.cpp" "${sources[@]}" -licui18n -licuuc -licudata -lpthread \
  -o "$build/CPRArchiveFuzzer"

corpus="$build/cpr-fuzz-corpus"
mkdir -p "$corpus" "$build/cpr-fuzz-artifacts"
cp "$root/../shared/fixtures/real/cpr/"*.cpr "$corpus/"
"$build/CPRArchiveFuzzer" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -max_len=1500000 -artifact_prefix="$build/cpr-fuzz-artifacts/" -print_final_stats=1
