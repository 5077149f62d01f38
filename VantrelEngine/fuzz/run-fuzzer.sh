#!/usr/bin/env bash
# Runs this folder's fuzz targets the one way every target runs: scripts/fuzz.sh.
# Usage: VantrelEngine/fuzz/run-fuzzer.sh [seconds per target]   (default 600)
set -euo pipefail
exec "$(dirname "$0")/../../scripts/fuzz.sh" "${1:-600}" PTXWriterFuzzer CPRWriterFuzzer RPPWriterFuzzer RPPProjectWriterFuzzer
