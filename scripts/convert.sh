#!/usr/bin/env bash
# Converts one session with the engine, from and to any of the four formats
# (REAPER .rpp, Pro Tools .ptx, Cubase .cpr, Nuendo .npr); the extension of
# TARGET names the target:
#
#   scripts/convert.sh [--preflight] [--copy-media] [--template-pack FILE]
#                      [--options-version N --options JSON] SOURCE TARGET
#
#   --preflight           only ask what the target cannot carry; nothing is written
#   --copy-media          copy the source's audio and video into the target's folder
#   --template-pack FILE  the template pack a .ptx, .cpr or .npr target is built
#                         from (harvested with Vantrel.TemplatePack); sets
#                         LX_PTX_TEMPLATE_PACK or LX_STEINBERG_TEMPLATE_PACK for
#                         the engine, which otherwise takes them from the caller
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
  echo "usage: $0 [--preflight] [--copy-media] [--template-pack FILE] [--options-version N --options JSON] SOURCE TARGET" >&2
  echo "       (e.g. $0 --preflight Song.ptx \"Song REAPER/Song.rpp\", then without --preflight)" >&2
}

request=convert
copy_media=false
template_pack=""
options_version=1
options=""
while [ $# -gt 0 ]; do
  case "$1" in
    --preflight) request=preflight; shift ;;
    --copy-media) copy_media=true; shift ;;
    --template-pack) [ $# -ge 2 ] || { usage; exit 2; }; template_pack=$2; shift 2 ;;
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

target_extension=$(printf '%s' "${2##*.}" | tr '[:upper:]' '[:lower:]')
case "$target_extension" in
  rpp|ptx|cpr|npr) ;;
  *) echo "the target must end in .rpp, .ptx, .cpr or .npr: $2" >&2; exit 2 ;;
esac
if [ -n "$template_pack" ]; then
  [ -f "$template_pack" ] || { echo "no template pack at $template_pack" >&2; exit 2; }
  pack_path=$(realpath -- "$template_pack")
  case "$target_extension" in
    ptx) export LX_PTX_TEMPLATE_PACK="$pack_path" ;;
    cpr|npr) export LX_STEINBERG_TEMPLATE_PACK="$pack_path" ;;
    rpp) echo "a REAPER target needs no template pack; --template-pack is not used" >&2 ;;
  esac
fi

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
