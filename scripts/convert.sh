#!/usr/bin/env bash
# Converts one session with the engine: scripts/convert.sh SOURCE TARGET
# (for instance a Pro Tools .ptx to a REAPER .rpp). Prints the engine's answers,
# one JSON line each; the last one says "succeeded" or why it failed.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 SOURCE TARGET   (e.g. Song.ptx \"Song REAPER/Song.rpp\")" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
engine="${ENGINE:-${BUILD_DIR:-$root/build}/VantrelEngine/Vantrel.Engine}"
[ -x "$engine" ] || { echo "no engine at $engine: run scripts/build.sh --target Vantrel.Engine first" >&2; exit 2; }

# A JSON string of a path: backslashes and quotes escaped.
json_string() { local s=${1//\\/\\\\}; s=${s//\"/\\\"}; printf '"%s"' "$s"; }
source_path=$(realpath -- "$1")
target_path=$(realpath -m -- "$2")
mkdir -p -- "$(dirname -- "$target_path")"
printf '{"protocolVersion":1,"requestID":"convert-1","type":"convert","payload":{"sourcePath":%s,"targetPath":%s,"optionsVersion":1,"options":{}}}\n' \
  "$(json_string "$source_path")" "$(json_string "$target_path")" \
  | "$engine" --internal-protocol-v1
