#!/usr/bin/env bash
# Runs this folder's fuzz target the one way every target runs: scripts/fuzz.sh.
# Usage: VantrelCore/Codec/fuzz/run-fuzzer.sh [seconds]   (default 600)
set -euo pipefail
exec "$(dirname "$0")/../../../scripts/fuzz.sh" "${1:-600}" QRBDecodeFuzzer
