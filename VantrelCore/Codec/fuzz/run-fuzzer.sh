#!/usr/bin/env bash
# Builds the QRB decoder fuzzer (libFuzzer, AddressSanitizer, UBSan), writes a
# seed corpus of encoded test sessions and runs the fuzzer on it.
# Usage: VantrelCore/Codec/fuzz/run-fuzzer.sh [seconds]   (default 600)
# FUZZ_JOBS limits the parallel compiles (default: every core).
#
# clang 14 rejects the document records with libstdc++ 12 in C++20 (a vector of
# a type still incomplete in a default member initializer), so g++ compiles and
# instruments the code and only libFuzzer's engine comes from clang's runtime.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-qrb-fuzz}
seconds=${1:-600}
max_len=65536
jobs=${FUZZ_JOBS:-$(nproc)}
flags="-std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -I$root"
engine=$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer
link=(-Wl,--wrap=__sanitizer_cov_trace_pc -licui18n -licuuc -licudata -lcrypto -lz -luuid -lpthread)
cxx=g++
command -v ccache >/dev/null && cxx="ccache g++"

# The core is compiled once, in parallel, for both the fuzzer and the seed writer.
mkdir -p "$build/objects" "$build/qrb-fuzz-corpus" "$build/qrb-fuzz-artifacts"
ls "$root"/VantrelCore/*/*.cpp "$root"/VantrelCore/*/detail/*.cpp "$root"/VantrelCore/*/testsupport/*.cpp |
  xargs -P "$jobs" -I{} sh -c '$0 $1 -fsanitize-coverage=trace-pc,trace-cmp -c "$2" -o "$3/objects/$(basename "$2" .cpp).o"' \
    "$cxx" "$flags" {} "$build"
fuzz="$root/VantrelCore/Codec/fuzz"
g++ $flags "$fuzz/QRBDecodeFuzzer.cpp" "$fuzz/QRBDocumentMutator.cpp" "$fuzz/TracePCCounters.cpp" \
  "$build"/objects/*.o "$engine-x86_64.a" "${link[@]}" -o "$build/QRBDecodeFuzzer"
g++ $flags "$fuzz/QRBSeedWriter.cpp" "$fuzz/TracePCCounters.cpp" "$build"/objects/*.o "$engine"_no_main-x86_64.a \
  "${link[@]}" -o "$build/QRBSeedWriter"

"$build/QRBSeedWriter" "$build/qrb-fuzz-corpus" "$max_len"
"$build/QRBDecodeFuzzer" "$build/qrb-fuzz-corpus" -dict="$fuzz/qrb.dict" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -max_len="$max_len" -artifact_prefix="$build/qrb-fuzz-artifacts/" -print_final_stats=1
