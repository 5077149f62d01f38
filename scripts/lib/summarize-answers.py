#!/usr/bin/env python3
"""Prints a short summary of the engine's answers to one request.

Usage: scripts/lib/summarize-answers.py inspect|preflight|convert ANSWERS.jsonl

ANSWERS.jsonl holds the engine's answer lines (one JSON object each). The
summary goes to standard output; the exit code is 1 when the request failed.
Standard library only.
"""

import json
import sys
from collections import Counter

COUNTS = ("trackCount", "clipCount", "audioClipCount", "midiClipCount", "videoClipCount", "markerCount", "tempoPointCount",
          "poolFileCount")


def read_answers(path):
    answers = []
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            line = line.strip()
            if not line:
                continue
            try:
                answers.append(json.loads(line))
            except json.JSONDecodeError as error:
                raise SystemExit(f"{path}:{number}: not a JSON line ({error})")
    return answers


def diagnostics(answers):
    return [a["payload"] for a in answers if a.get("type") == "diagnostic"]


def result(answers):
    results = [a["payload"] for a in answers if a.get("type") == "result"]
    return results[-1] if results else {}


def message_of(diagnostic):
    details = diagnostic.get("details", {})
    text = details.get("message", "")
    return text if len(text) <= 160 else text[:157] + "..."


def counts_line(details):
    return ", ".join(f"{key[:-5]} {details[key]}" for key in COUNTS if key in details)


def summarize_inspect(answers):
    outcome = result(answers)
    details = outcome.get("details", {})
    if outcome.get("status") != "succeeded":
        print(f"  inspect failed: {failure_text(answers)}")
        return 1
    print(f"  {details.get('sourceApp', details.get('sourceFormat', '?'))}: {counts_line(details)}")
    missing = details.get("missingMedia", [])
    if missing:
        print(f"  missing media: {', '.join(m.get('name', '?') for m in missing)}")
    return 0


def summarize_preflight(answers):
    outcome = result(answers)
    if outcome.get("status") != "succeeded":
        print(f"  preflight failed: {failure_text(answers)}")
        return 1
    found = diagnostics(answers)
    blocking = [d for d in found if d.get("severity") == "error"]
    others = Counter(d.get("severity", "?") for d in found if d.get("severity") != "error")
    if blocking:
        print(f"  {len(blocking)} finding(s) of severity error stop a conversion until resolved:")
        for d in blocking:
            print(f"    - {message_of(d)}")
    else:
        print("  no finding stops the conversion (none has severity error)")
    if others:
        kinds = ", ".join(f"{count} {severity}" for severity, count in sorted(others.items()))
        print(f"  {kinds}: reported, and the conversion goes ahead with them")
    return 0


def summarize_convert(answers):
    outcome = result(answers)
    payload = outcome
    if payload.get("status") != "succeeded":
        print(f"  conversion failed: {failure_text(answers)}")
        print("  nothing was left at the target")
        return 1
    details = payload.get("details", {})
    found = diagnostics(answers)
    warnings = [d for d in found if d.get("severity") in ("warning", "error")]
    print(f"  written: {payload.get('outputPath', '?')} ({counts_line(details)})")
    if warnings:
        by_code = Counter(d.get("code", "?") for d in warnings)
        print(f"  not carried or changed ({len(warnings)} warning(s): "
              + ", ".join(f"{count} {code}" for code, count in sorted(by_code.items())) + "):")
        for d in warnings:
            print(f"    - {message_of(d)}")
    else:
        print("  nothing reported lost")
    print(f"  receipt: {payload.get('receiptPath', 'none written')}")
    return 0


def failure_text(answers):
    failures = [message_of(d) for d in diagnostics(answers) if d.get("severity") == "error"]
    if failures:
        return failures[-1]
    return result(answers).get("code", "no result")


def main(argv):
    if len(argv) != 2 or argv[0] not in ("inspect", "preflight", "convert"):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    answers = read_answers(argv[1])
    return {"inspect": summarize_inspect, "preflight": summarize_preflight, "convert": summarize_convert}[argv[0]](answers)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
