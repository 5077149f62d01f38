#!/usr/bin/env bash
# Converts one session with the engine (for instance a Pro Tools .ptx to a
# REAPER .rpp):
#
#   scripts/convert.sh [--preflight] [--copy-media] [--options-version N --options JSON] SOURCE TARGET
#
#   --preflight           only ask what the target cannot carry; nothing is written
#   --copy-media          copy the source's audio and video into the target's folder
#   --options-version N   the "optionsVersion" of the request (default 1)
#   --options JSON        the request's "options" object as it is, for what the
#                         options of that version offer (folder names, track data,
#                         media path overrides)
#
# Prints the engine's answers, one JSON line each; the last one says "succeeded"
# or why it failed. Exits 0 only when the conversion succeeded; a failed
# conversion leaves no folder that this script made for the target.
set -euo pipefail

usage() {
  echo "usage: $0 [--preflight] [--copy-media] [--options-version N --options JSON] SOURCE TARGET" >&2
  echo "       (e.g. $0 --preflight Song.ptx \"Song REAPER/Song.rpp\", then without --preflight)" >&2
}

request=convert
copy_media=false
options_version=1
options=""
while [ $# -gt 0 ]; do
  case "$1" in
    --preflight) request=preflight; shift ;;
    --copy-media) copy_media=true; shift ;;
    --options-version) [ $# -ge 2 ] || { usage; exit 2; }; options_version=$2; shift 2 ;;
    --options) [ $# -ge 2 ] || { usage; exit 2; }; options=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    --) shift; break ;;
    -*) echo "unknown option: $1" >&2; usage; exit 2 ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || { usage; exit 2; }
[[ "$options_version" =~ ^[0-9]+$ ]] || { echo "--options-version takes a number" >&2; exit 2; }
if [ -n "$options" ] && [ "$copy_media" = true ]; then
  echo "--copy-media and --options exclude each other: put \"copyMedia\" into the options" >&2
  exit 2
fi
[ -n "$options" ] || options="{\"copyMedia\":$copy_media}"

root=$(cd "$(dirname "$0")/.." && pwd)
engine="${ENGINE:-${BUILD_DIR:-$root/build}/VantrelEngine/Vantrel.Engine}"
[ -x "$engine" ] || { echo "no engine at $engine: run scripts/build.sh --target Vantrel.Engine first" >&2; exit 2; }

# A JSON string of a path: backslashes and quotes escaped.
json_string() { local s=${1//\\/\\\\}; s=${s//\"/\\\"}; printf '"%s"' "$s"; }
source_path=$(realpath -- "$1")
target_path=$(realpath -m -- "$2")

# The folders this script makes for the target, innermost first: a failed
# conversion removes those that stayed empty.
created=()
if [ "$request" = convert ]; then
  folder=$(dirname -- "$target_path")
  while [ ! -e "$folder" ]; do
    created+=("$folder")
    folder=$(dirname -- "$folder")
  done
  mkdir -p -- "$(dirname -- "$target_path")"
fi

answers=$(mktemp)
trap 'rm -f -- "$answers"' EXIT
status=0
printf '{"protocolVersion":1,"requestID":"%s-1","type":"%s","payload":{"sourcePath":%s,"targetPath":%s,"optionsVersion":%s,"options":%s}}\n' \
  "$request" "$request" "$(json_string "$source_path")" "$(json_string "$target_path")" "$options_version" "$options" \
  | "$engine" --internal-protocol-v1 | tee -- "$answers" || status=$?

if [ "$status" -eq 0 ] && grep -q '"type":"result"' "$answers" && \
   grep '"type":"result"' "$answers" | tail -n 1 | grep -q '"status":"succeeded"'; then
  exit 0
fi
for made in "${created[@]+"${created[@]}"}"; do
  rmdir -- "$made" 2>/dev/null || break
done
echo "the $request failed (see the answers above)" >&2
exit 1
