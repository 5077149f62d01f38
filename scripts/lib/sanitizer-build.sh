# Sourced by scripts/fuzz.sh and scripts/sanitize.sh: configures the one clang
# build both use, under AddressSanitizer and UBSan with libFuzzer's coverage,
# so that the fuzz targets, the engine and the tests share their objects.
# Sets `sanitizer_build` (SANITIZER_BUILD_DIR, default build-sanitize).
# Line tables are enough for the sanitizers' and libFuzzer's stack traces and
# compile faster than full debug information.
sanitizer_build=${SANITIZER_BUILD_DIR:-$root/build-sanitize}
configure_sanitizer_build() {
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  local flags="-O1 -gline-tables-only -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  flags+=" -fsanitize=fuzzer-no-link"
  cmake -S "$root" -B "$sanitizer_build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" -DVANTREL_BUILD_FUZZERS=ON \
    -DVANTREL_BUILD_TESTS=ON "${launcher[@]}" >/dev/null
}
