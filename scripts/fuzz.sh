#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer, AddressSanitizer, UBSan) and
# runs each on its seed corpus for the given time.
# Usage: scripts/fuzz.sh [seconds per target] [target...]   (default 600 seconds, every target)
# The targets are the <Name>Fuzzer.cpp files in the modules' fuzz folders
# (cmake/VantrelFuzzTargets.cmake says how to add one). A crash, a leak, a
# sanitizer report or a time-out stops the script with the input that caused it
# in build-sanitize/artifacts/<target>/ (SANITIZER_BUILD_DIR chooses the folder;
# scripts/sanitize.sh builds the engine and the tests in the same one).
# VANTREL_SHARED_DIR names the shared folder when it is not beside the checkout;
# FUZZ_JOBS limits the parallel compiles (default 4); FUZZ_ARGS adds libFuzzer
# arguments to every run (e.g. -seed=1 for a repeatable short run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shared=${VANTREL_SHARED_DIR:-$root/../shared}
seconds=${1:-600}
shift || true

fuzzers=()
for file in "$root"/Vantrel*/fuzz/*Fuzzer.cpp "$root"/Vantrel*/*/fuzz/*Fuzzer.cpp; do
  [[ -f "$file" ]] && fuzzers+=("$file")
done
if (($# > 0)); then
  wanted=" $* "
  chosen=()
  for file in "${fuzzers[@]}"; do
    [[ "$wanted" == *" $(basename "$file" .cpp) "* ]] && chosen+=("$file")
  done
  fuzzers=("${chosen[@]}")
fi
((${#fuzzers[@]} > 0)) || { echo "fuzz.sh: no fuzz target matches: $*" >&2; exit 2; }

. "$root/scripts/lib/sanitizer-build.sh"
configure_sanitizer_build
build=$sanitizer_build

targets=()
for file in "${fuzzers[@]}"; do
  name=$(basename "$file" .cpp)
  targets+=("$name")
  seeds="${file%.cpp}.seeds"
  if [[ -f "$seeds" ]]; then
    while read -r kind writer _; do
      [[ "$kind" == writer ]] && targets+=("$writer")
    done <"$seeds"
  fi
done
cmake --build "$build" --parallel "${FUZZ_JOBS:-4}" --target "${targets[@]}"

# ASan's leak check stays on: a leak in a reader is a fault as well.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for file in "${fuzzers[@]}"; do
  name=$(basename "$file" .cpp)
  fuzz_dir=$(dirname "$file")
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  if [[ -f "$fuzz_dir/$name.seeds" ]]; then
    while read -r first second third; do
      [[ -z "$first" || "$first" == \#* ]] && continue
      if [[ "$first" == writer ]]; then
        "$build/$second" "$corpus" ${third:+"$third"}
      else
        for seed in "$shared"/$first; do
          [[ -f "$seed" ]] && cp "$seed" "$corpus/"
        done
      fi
    done <"$fuzz_dir/$name.seeds"
  fi
  options=()
  if [[ -f "$fuzz_dir/$name.options" ]]; then
    read -r -a options <"$fuzz_dir/$name.options"
    options=("${options[@]//@fuzzdir@/$fuzz_dir}")
  fi
  echo "== $name: $seconds s on $(find "$corpus" -type f | wc -l) inputs" >&2
  "$build/$name" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 "${options[@]}" \
    -artifact_prefix="$artifacts/" -print_final_stats=1 ${FUZZ_ARGS:-}
done
