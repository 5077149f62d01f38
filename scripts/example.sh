#!/usr/bin/env bash
# Sets the machine up, builds the engine and runs it on the bundled example the
# way the desktop application does: a hello and an inspect of
# examples/Example.rpp, a preflight for a Pro Tools target, the conversion to a
# Pro Tools session with the shipped default template pack, and an inspect of
# the written session. Each step prints the engine's answers (one JSON line
# each) and a short summary. The session is written to
# ${TMPDIR:-/tmp}/Vantrel Example/Example.ptx (EXAMPLE_TARGET overrides it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
BUILD_DIR="$build" "$root/scripts/build.sh" --target Vantrel.Engine
engine="$build/VantrelEngine/Vantrel.Engine"
summarize="$root/scripts/lib/summarize-answers.py"

example="$root/examples/Example.rpp"
target=${EXAMPLE_TARGET:-"${TMPDIR:-/tmp}/Vantrel Example/Example.ptx"}
answers=$(mktemp -d)
trap 'rm -rf "$answers"' EXIT

# One request per engine run: the engine runs one job at a time and ends when its
# input ends. The answers are printed and kept for the summary.
ask() {
  local step=$1 request=$2
  printf '%s\n' "$request" | "$engine" --internal-protocol-v1 | tee "$answers/$step.jsonl"
}

json_string() { python3 -c 'import json, sys; print(json.dumps(sys.argv[1]))' "$1"; }
source_json=$(json_string "$example")
target_json=$(json_string "$target")

echo "== hello and inspect of $example" >&2
printf '%s\n' \
  '{"protocolVersion":1,"requestID":"example-hello","type":"hello","payload":{"supportedVersions":[1]}}' \
  "{\"protocolVersion\":1,\"requestID\":\"example-inspect\",\"type\":\"inspect\",\"payload\":{\"sourcePath\":$source_json}}" \
  | "$engine" --internal-protocol-v1 | tee "$answers/inspect.jsonl"
python3 "$summarize" inspect "$answers/inspect.jsonl" >&2

echo "== preflight for $target (nothing is written)" >&2
ask preflight "{\"protocolVersion\":1,\"requestID\":\"example-preflight\",\"type\":\"preflight\",\"payload\":{\"sourcePath\":$source_json,\"targetPath\":$target_json,\"optionsVersion\":1,\"options\":{}}}"
python3 "$summarize" preflight "$answers/preflight.jsonl" >&2

# A conversion never writes over a session it did not make: an earlier run's
# output is removed first.
rm -f "$target"
echo "== convert to $target" >&2
set +e
ask convert "{\"protocolVersion\":1,\"requestID\":\"example-convert\",\"type\":\"convert\",\"payload\":{\"sourcePath\":$source_json,\"targetPath\":$target_json,\"optionsVersion\":1,\"options\":{}}}"
set -e
python3 "$summarize" convert "$answers/convert.jsonl" >&2 || exit 1

target_written=$(json_string "$target")
echo "== inspect of the written session" >&2
ask written "{\"protocolVersion\":1,\"requestID\":\"example-read-back\",\"type\":\"inspect\",\"payload\":{\"sourcePath\":$target_written}}"
python3 "$summarize" inspect "$answers/written.jsonl" >&2
echo "To convert a session of your own: scripts/convert.sh --preflight SOURCE TARGET, then scripts/convert.sh SOURCE TARGET" >&2
