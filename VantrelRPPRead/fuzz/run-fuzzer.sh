#!/usr/bin/env bash
# Builds the loader fuzzer with clang (libFuzzer, AddressSanitizer, UBSan) and
# runs it over the real REAPER projects as seed corpus.
# Usage: VantrelRPPRead/fuzz/run-fuzzer.sh [seconds]   (default 600)
# VANTREL_SHARED_DIR names the shared folder when it is not beside the checkout.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-600}
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

# Only the reader and the few core units it uses are built here, so the
# fuzzer does not depend on the rest of the tree compiling with clang.
core_units="Base64 UnicodeText QRBMediaClassifier QRBMediaKind ConversionCancellationToken PlatformFileIO PlatformScratchFiles
  PlatformFileSystem PlatformAtomicReplace UUIDText"
sources=("$root"/VantrelRPPRead/*.cpp "$root"/VantrelRPPRead/detail/*.cpp)
for unit in $core_units; do
  for sub in Platform Model Codec Rules; do
    [[ -f "$root/VantrelCore/$sub/$unit.cpp" ]] && sources+=("$root/VantrelCore/$sub/$unit.cpp")
  done
done
mkdir -p "$build"
clang++ -std=c++20 -O1 -g $sanitize -fsanitize=fuzzer -I"$root" \
  "$root/VantrelRPPRead/fuzz/RPPLoaderFuzzer.cpp" "${sources[@]}" \
  -licui18n -licuuc -licudata -lcrypto -lz -luuid -lpthread \
  -o "$build/RPPLoaderFuzzer"

corpus="$build/rpp-fuzz-corpus"
mkdir -p "$corpus" "$build/rpp-fuzz-artifacts"
cp "${VANTREL_SHARED_DIR:-$root/../shared}/fixtures/real/rpp/"*.rpp "$corpus/"
"$build/RPPLoaderFuzzer" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=262144 -artifact_prefix="$build/rpp-fuzz-artifacts/" -print_final_stats=1
