#!/usr/bin/env bash
# Builds the Pro Tools session fuzzer with clang (libFuzzer, AddressSanitizer,
# UBSan) and runs it over the real sessions as seed corpus.
# Usage: VantrelPTXRead/fuzz/run-fuzzer.sh [seconds]   (default 600)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-600}
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

# Only the reader and the few core units it uses are built here, so the fuzzer
# does not depend on the rest of the tree compiling with clang. The core units
# are found before and after the core's split into sub-folders.
sources=("$root"/VantrelPTXRead/*.cpp "$root"/VantrelPTXRead/detail/*.cpp
         "$root"/VantrelPTXRead/Format/*.cpp "$root"/VantrelPTXRead/Format/detail/*.cpp)
for unit in PlatformFileIO PlatformFileSystem PlatformAtomicReplace PlatformScratchFiles PlatformMemory ConversionCancellationToken UUIDText PlatformRandom UnicodeText ByteCursor; do
  for folder in VantrelCore VantrelCore/Platform; do
    [[ -f "$root/$folder/$unit.cpp" ]] && sources+=("$root/$folder/$unit.cpp")
  done
done
mkdir -p "$build"
# The palette lookup of the document model does not compile with this clang and
# libstdc++ (incomplete types in its record headers); it is built with g++,
# without instrumentation, and linked in.
objects=()
for unit in Rules/QRBColorMap Model/QRBTrackKind; do
  if [[ -f "$root/VantrelCore/$unit.cpp" ]]; then
    g++ -std=c++20 -O1 -I"$root" -c "$root/VantrelCore/$unit.cpp" -o "$build/$(basename "$unit").o"
    objects+=("$build/$(basename "$unit").o")
  fi
done
clang++ -std=c++20 -O1 -g $sanitize -fsanitize=fuzzer -I"$root" \
  "$root/VantrelPTXRead/fuzz/PTXLoaderFuzzer.cpp" "${sources[@]}" "${objects[@]}" \
  -licui18n -licuuc -licudata -luuid -lcrypto -lpthread -o "$build/PTXLoaderFuzzer"

corpus="$build/ptx-fuzz-corpus"
mkdir -p "$corpus" "$build/ptx-fuzz-artifacts"
cp "$root/../shared/fixtures/real/ptx/"*.ptx "$corpus/"
"$build/PTXLoaderFuzzer" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=400000 -artifact_prefix="$build/ptx-fuzz-artifacts/" -print_final_stats=1
