#!/usr/bin/env bash
# Converts sessions into REAPER projects with two engine builds and compares
# what they write: the project text with its GUIDs masked (each build makes
# fresh ones) and the engine's answers (diagnostics in order, counts, status)
# with the receipt path masked. For changes to the REAPER writer that must
# leave its output as it was:
#
#   scripts/compare-rpp-output.sh [--keep DIR] ENGINE_BEFORE ENGINE_AFTER [SOURCE...]
#
# Without sources it takes every .ptx, .cpr and .npr session of the shared
# fixtures (../shared/fixtures/{real,added}); those absent are skipped with one
# message. Exits 0 when every pair is equal, 1 when one differs (the
# differences are printed), 2 on bad arguments.
set -euo pipefail

usage() { echo "usage: $0 [--keep DIR] ENGINE_BEFORE ENGINE_AFTER [SOURCE...]" >&2; }

keep=""
if [ "${1:-}" = "--keep" ]; then
  [ $# -ge 2 ] || { usage; exit 2; }
  keep=$2
  shift 2
fi
[ $# -ge 2 ] || { usage; exit 2; }
before=$(realpath -- "$1")
after=$(realpath -- "$2")
shift 2
[ -x "$before" ] && [ -x "$after" ] || { echo "both engines must be executable files" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
sources=("$@")
if [ ${#sources[@]} -eq 0 ]; then
  fixtures="$root/../shared/fixtures"
  [ -d "$fixtures" ] || fixtures=/work/shared/fixtures
  if [ ! -d "$fixtures" ]; then
    echo "no shared fixtures found; nothing to compare" >&2
    exit 0
  fi
  while IFS= read -r -d '' file; do sources+=("$file"); done < <(
    find "$fixtures/real" "$fixtures/added" -type f \( -name '*.ptx' -o -name '*.cpr' -o -name '*.npr' \) -print0 2>/dev/null | sort -z)
fi

work=${keep:-$(mktemp -d)}
mkdir -p -- "$work"
[ -n "$keep" ] || trap 'rm -rf -- "$work"' EXIT

# GUIDs and the receipt's file name differ from run to run.
mask() {
  sed -E -e 's/\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\}/{GUID}/g' \
         -e 's/conversion-[0-9a-f-]{36}\.json/conversion-RECEIPT.json/g' -e "s#$work/(before|after)/#TARGET/#g" "$1"
}

run() {  # engine side source index
  local engine=$1 side=$2 source=$3 index=$4
  local target="$work/$side/$index/$(basename -- "${source%.*}").rpp"
  ENGINE=$engine "$root/scripts/convert.sh" "$source" "$target" > "$work/$side/$index.answers" 2>/dev/null || true
  mask "$work/$side/$index.answers" > "$work/$side/$index.answers.masked"
  if [ -f "$target" ]; then mask "$target" > "$work/$side/$index.rpp.masked"; else : > "$work/$side/$index.rpp.masked"; fi
}

differing=0
index=0
for source in "${sources[@]}"; do
  index=$((index + 1))
  mkdir -p -- "$work/before/$index" "$work/after/$index"
  run "$before" before "$source" "$index"
  run "$after" after "$source" "$index"
  for kind in answers rpp; do
    if ! cmp -s "$work/before/$index.$kind.masked" "$work/after/$index.$kind.masked"; then
      differing=$((differing + 1))
      echo "DIFFERS ($kind): $source"
      diff "$work/before/$index.$kind.masked" "$work/after/$index.$kind.masked" | head -n 20 || true
    fi
  done
  bytes=$(wc -c < "$work/after/$index.rpp.masked")
  echo "compared: $source ($bytes bytes of project text)"
done
echo "${#sources[@]} session(s), $differing difference(s)"
[ "$differing" -eq 0 ]
