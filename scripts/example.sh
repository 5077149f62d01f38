#!/usr/bin/env bash
# Sets the machine up, builds the engine and runs it on the bundled example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
BUILD_DIR="$build" "$root/scripts/build.sh" --target Vantrel.Engine
engine="$build/VantrelEngine/Vantrel.Engine"

echo "Invocation check (expects exit code 64 without the protocol flag):" >&2
set +e
"$engine" </dev/null
code=$?
set -e
echo "exit code: $code" >&2

example="$root/examples/Example.rpp"
echo "hello and inspect of $example:" >&2
printf '%s\n' \
  '{"protocolVersion":1,"requestID":"example-hello","type":"hello","payload":{"supportedVersions":[1]}}' \
  "{\"protocolVersion\":1,\"requestID\":\"example-inspect\",\"type\":\"inspect\",\"payload\":{\"sourcePath\":\"$example\"}}" \
  | "$engine" --internal-protocol-v1

# The engine runs one job at a time: the preflight is a run of its own. It
# reports what a Pro Tools target could not carry and writes nothing.
target="${TMPDIR:-/tmp}/Vantrel Example/Example.ptx"
echo "preflight of $example for a Pro Tools target:" >&2
printf '%s\n' \
  "{\"protocolVersion\":1,\"requestID\":\"example-preflight\",\"type\":\"preflight\",\"payload\":{\"sourcePath\":\"$example\",\"targetPath\":\"$target\",\"optionsVersion\":1,\"options\":{}}}" \
  | "$engine" --internal-protocol-v1
echo "To convert a session of your own, ask first what the target cannot carry:" >&2
echo "  scripts/convert.sh --preflight SOURCE TARGET   then   scripts/convert.sh SOURCE TARGET" >&2
