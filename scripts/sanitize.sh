#!/usr/bin/env bash
# Builds the engine and the readers' tests with clang under AddressSanitizer and
# UBSan, runs the hostile-input tests (damaged sessions through the engine
# program, and the readers' own tables), then converts every real session to
# every target with template packs harvested from the shared sessions (the
# engine's corpus test, in one process), then has the engine inspect real
# sessions of each format, preflight and convert each to every other format. Any sanitizer
# report fails the run.
# Usage: scripts/sanitize.sh [gtest filter for the engine tests]
#   (default: the hostile-input cases)
# SANITIZER_BUILD_DIR chooses the build folder (default build-sanitize, shared
# with scripts/fuzz.sh); SANITIZE_JOBS limits the parallel compiles (default 4);
# SANITIZE_SESSIONS is the number of real sessions of each format the engine
# converts (default 3: the smallest, one of middle size and the largest; 0 skips
# them); SANITIZE_TESTS=0 leaves the test programs out (only the engine is built,
# for the real sessions); SANITIZE_CORPUS=0 leaves out the corpus conversions
# (the writers with harvested packs, about a minute); VANTREL_SHARED_DIR names the shared folder when it is
# not beside the checkout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shared=${VANTREL_SHARED_DIR:-$root/../shared}
filter=${1:-EngineHostileSession.*:EngineProcessTest.Hostile*:EngineProcessTest.SourcesThatAreNotFilesAreRefusedAtOnce}

. "$root/scripts/lib/sanitizer-build.sh"
configure_sanitizer_build
build=$sanitizer_build

readers=(VantrelRPPReadTests VantrelRPPReadAdapterTests VantrelSteinbergReadTests VantrelPTXReadTests)
tests=${SANITIZE_TESTS:-1}
programs=(Vantrel.Engine)
corpus=${SANITIZE_CORPUS:-1}
[[ "$tests" == 0 ]] || programs+=(VantrelEngineTests "${readers[@]}")
[[ "$corpus" == 0 ]] || programs+=(VantrelEngineCorpusTests)
cmake --build "$build" --parallel "${SANITIZE_JOBS:-4}" --target "${programs[@]}"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The engine runs as a child of the tests: its reports end it, which fails the case.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export VANTREL_SANITIZED_ENGINE=1
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
if [[ "$tests" != 0 ]]; then
  for program in "${readers[@]}"; do
    find "$build" -name "$program" -type f -executable -print -quit | {
      read -r path
      echo "== $program" >&2
      "$path" --gtest_brief=1
    }
  done
  echo "== VantrelEngineTests ($filter)" >&2
  "$build/VantrelEngine/VantrelEngineTests" --gtest_brief=1 --gtest_filter="$filter"
fi
if [[ "$corpus" != 0 ]]; then
  # Each target's test harvests the packs in its own process; one after the
  # other, so that the first report stops the run.
  for target in REAPER ProTools Cubase Nuendo; do
    echo "== every real session to $target (VantrelEngineCorpusTests)" >&2
    status=0
    "$build/VantrelEngine/VantrelEngineCorpusTests" --gtest_brief=1 \
      --gtest_filter="EngineConversionCorpus.EveryRealSessionTo$target" >"$work/corpus.out" 2>&1 || status=$?
    grep -v '^MATRIX' "$work/corpus.out" >&2 || true
    ((status == 0)) || { echo "sanitize.sh: the corpus conversions to $target failed (status $status)" >&2; exit 1; }
  done
fi

# Real sessions through the sanitized engine, one engine process a request as
# scripts/convert.sh runs it. A conversion may fail with an answer (a target
# that cannot carry the session); the engine ending without one, or with a
# status other than 0, is a fault.
sessions=${SANITIZE_SESSIONS:-3}
engine="$build/VantrelEngine/Vantrel.Engine"
json_string() { local s=${1//\\/\\\\}; s=${s//\"/\\\"}; printf '"%s"' "$s"; }
faults=0
# request <name> <type> <payload>: runs one request; prints the last answer's status and message.
request() {
  local answers="$work/$1.answers" errors="$work/$1.errors" status=0
  printf '{"protocolVersion":1,"requestID":"%s","type":"%s","payload":%s}\n' "$1" "$2" "$3" |
    "$engine" --internal-protocol-v1 >"$answers" 2>"$errors" || status=$?
  local result
  result=$(grep '"type":"result"' "$answers" | tail -n 1 || true)
  if [[ "$status" -ne 0 || -z "$result" ]] || grep -qE 'runtime error|Sanitizer' "$errors"; then
    local answered="without an answer"
    [[ -z "$result" ]] || answered="after its answer"
    echo "  $2 $1: FAULT: the engine ended with status $status $answered" >&2
    cat "$errors" >&2
    faults=$((faults + 1))
    return
  fi
  local outcome=${result#*\"status\":\"}
  outcome=${outcome%%\"*}
  local message=""
  if [[ "$outcome" != succeeded ]]; then
    message=$(grep '"severity":"error"' "$answers" | tail -n 1 | grep -o '"message":"[^"]*"' | cut -c12- | tr -d '"' || true)
    ((${#message} <= 200)) || message="${message:0:200}..."
    message=" (${message:-no message})"
  fi
  echo "  $2 $1: $outcome$message" >&2
}
if ((sessions > 0)); then
  for format in ptx cpr rpp; do
    folder="$shared/fixtures/real/$format"
    if [[ ! -d "$folder" ]]; then
      echo "== real $format sessions: $folder absent, skipped" >&2
      continue
    fi
    # The sessions by size; the smallest, evenly spaced ones and the largest.
    mapfile -t files < <(find "$folder" -maxdepth 1 -type f -name "*.$format" -printf '%s\t%p\n' | sort -n | cut -f2-)
    chosen=()
    count=${#files[@]}
    for ((k = 0; k < sessions && k < count; ++k)); do
      index=$((sessions > 1 ? k * (count - 1) / (sessions - 1) : 0))
      chosen+=("${files[$index]}")
    done
    echo "== real $format sessions through the engine (${#chosen[@]} of $count)" >&2
    n=0
    for source in "${chosen[@]}"; do
      n=$((n + 1))
      name="$format$n"
      echo "  $name: $(basename "$source")" >&2
      request "$name-inspect" inspect "{\"sourcePath\":$(json_string "$source")}"
      for target in rpp ptx cpr; do
        [[ "$target" == "$format" ]] && continue
        mkdir -p "$work/$name-$target"
        paths="\"sourcePath\":$(json_string "$source"),\"targetPath\":$(json_string "$work/$name-$target/Converted.$target")"
        request "$name-$target-preflight" preflight "{$paths,\"optionsVersion\":1,\"options\":{}}"
        request "$name-$target" convert "{$paths,\"optionsVersion\":1,\"options\":{\"copyMedia\":true}}"
      done
    done
  done
fi
((faults == 0)) || { echo "sanitize.sh: $faults requests ended the engine with a fault" >&2; exit 1; }
