#!/usr/bin/env python3
"""Checks that clang accepts every .cpp file of the project.

The Release build compiles with the system's g++, and CI's fuzz run compiles
only a few targets with clang; code that g++ accepts and clang refuses (clang 14
cannot capture a structured binding in a lambda, for one) would otherwise be
found only by the next sanitizer or fuzz build. Each file is checked with
`clang++ -fsyntax-only` and the flags that compile_commands.json gives it: of a
Release build configured with clang (only configured, never built) in
<build>/clang-syntax, with the tests, benchmarks and fuzz targets on, so that
every file of the project has its own flags. A file the build generates (the
embedded data) is not there until a build makes it, and is left out.

The standard library, the JSON library and GoogleTest are read once into a
precompiled header, with their templates instantiated there; that halves the
pass. A file that the header does not suit is checked again without it, so the
header can never hide a fault or make one up.

Usage: scripts/clang-syntax-check.py --root . --build build [--jobs N] [--clang clang++] [FILE...]
  (FILE...: check only these files)
Prints each file clang refuses with clang's messages, then the count and the CPU
time of the pass, to standard error; exits 1 when a file is refused.
"""

import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import tempfile
import time

# The headers most files include, read once into the precompiled header.
PRECOMPILED = [
    "algorithm", "array", "atomic", "bit", "cassert", "cctype", "cerrno", "charconv", "chrono", "cmath",
    "cstddef", "cstdint", "cstdio", "cstdlib", "cstring", "ctime", "deque", "exception", "filesystem",
    "fstream", "functional", "initializer_list", "iostream", "iterator", "limits", "map", "memory", "mutex",
    "new", "numeric", "optional", "random", "regex", "set", "span", "sstream", "stdexcept", "string",
    "string_view", "system_error", "thread", "tuple", "type_traits", "unordered_map", "unordered_set",
    "utility", "variant", "vector", "nlohmann/json.hpp", "gtest/gtest.h", "gmock/gmock.h",
]

# Folders of the checkout that hold no sources of the project.
SKIPPED_FOLDERS = {".git", "examples", "scripts", "cmake"}


def project_sources(root):
    """Every .cpp file of the modules, build folders left out."""
    found = []
    for entry in sorted(os.listdir(root)):
        folder = os.path.join(root, entry)
        if not entry.startswith("Vantrel") or not os.path.isdir(folder):
            continue
        for current, folders, files in os.walk(folder):
            folders[:] = sorted(f for f in folders if f not in SKIPPED_FOLDERS)
            found.extend(os.path.join(current, f) for f in sorted(files) if f.endswith(".cpp"))
    return [os.path.realpath(f) for f in found]


def arguments_of(entry):
    """The compile arguments of one database entry, without compiler, output and input."""
    words = entry["arguments"][1:] if "arguments" in entry else shlex.split(entry["command"])[1:]
    kept = []
    skip = False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif word in ("-c", "-MD", "-MMD") or word == entry["file"]:
            continue
        else:
            kept.append(word)
    return kept


def configure(root, folder, clang):
    """Configures the clang build whose compile_commands.json gives every file its flags; False on failure."""
    c_compiler = clang.replace("clang++", "clang") if "clang++" in clang else "clang"
    result = subprocess.run(["cmake", "-S", root, "-B", folder, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                             f"-DCMAKE_CXX_COMPILER={clang}", f"-DCMAKE_C_COMPILER={c_compiler}",
                             "-DVANTREL_BUILD_TESTS=ON", "-DVANTREL_BUILD_BENCHMARKS=ON",
                             "-DVANTREL_BUILD_FUZZERS=ON"], capture_output=True, text=True)
    if result.returncode != 0:
        print(f"clang-syntax-check: cmake cannot configure {folder} with {clang}:\n{result.stdout}{result.stderr}",
              file=sys.stderr)
    return result.returncode == 0


def precompile(clang, arguments, folder):
    """Builds the precompiled header with the flags every file shares; returns its path or None."""
    shared = [a for a in arguments if a.startswith(("-std=", "-O", "-f", "-m")) or a in ("-DNDEBUG", "-g")]
    header = os.path.join(folder, "syntax-check.h")
    with open(header, "w") as out:
        out.writelines(f"#include <{name}>\n" for name in PRECOMPILED)
    pch = header + ".pch"
    result = subprocess.run([clang, "-x", "c++-header", *shared, "-w", "-fpch-instantiate-templates", header,
                             "-o", pch], capture_output=True, text=True)
    if result.returncode != 0:
        print("clang-syntax-check: the precompiled header does not build; checking without it:\n" + result.stderr,
              file=sys.stderr)
        return None
    return pch


def check(clang, path, directory, arguments, pch):
    """Returns clang's messages when it refuses the file, else None."""
    command = [clang, *arguments, "-fsyntax-only", "-w", path]
    if pch:
        result = subprocess.run(command[:1] + ["-include-pch", pch] + command[1:], cwd=directory,
                                capture_output=True, text=True)
        if result.returncode == 0:
            return None
    result = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    return None if result.returncode == 0 else (result.stderr or result.stdout or "clang failed without a message")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--clang", default="clang++")
    parser.add_argument("files", nargs="*")
    options = parser.parse_args()
    root = os.path.realpath(options.root)

    started = time.monotonic()
    folder = os.path.join(os.path.realpath(options.build), "clang-syntax")
    if not configure(root, folder, options.clang):
        return 2
    commands = os.path.join(folder, "compile_commands.json")
    try:
        with open(commands) as text:
            entries = json.load(text)
    except (OSError, ValueError) as error:
        print(f"clang-syntax-check: cannot read {commands}: {error}", file=sys.stderr)
        return 2
    database = {}
    for entry in entries:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if path.endswith(".cpp") and path.startswith(root + os.sep):
            database[path] = (entry["directory"], arguments_of(entry))

    files = [os.path.realpath(f) for f in options.files] or project_sources(root)
    unflagged = [f for f in files if f not in database]
    for path in unflagged:
        print(f"clang-syntax-check: no compile flags for {os.path.relpath(path, root)}: it is in no target of "
              "the build (a file that nothing compiles)", file=sys.stderr)

    with tempfile.TemporaryDirectory(prefix="vantrel-syntax-") as scratch:
        pch = precompile(options.clang, next(iter(database.values()))[1], scratch) if database else None
        refused = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
            futures = {}
            for path in files:
                if path in database:
                    directory, arguments = database[path]
                    futures[pool.submit(check, options.clang, path, directory, arguments, pch)] = path
            for future in concurrent.futures.as_completed(futures):
                messages = future.result()
                if messages is not None:
                    path = os.path.relpath(futures[future], root)
                    refused.append(path)
                    print(f"clang-syntax-check: clang refuses {path}:\n{messages}", file=sys.stderr)
    cpu = os.times()
    seconds = cpu.children_user + cpu.children_system
    print(f"clang-syntax-check: {len(files) - len(unflagged)} files checked with {options.clang}, "
          f"{len(refused)} refused, {len(unflagged)} without flags; {seconds / 60:.1f} CPU-minutes, "
          f"{time.monotonic() - started:.0f} s", file=sys.stderr)
    for path in sorted(refused):
        print(f"clang-syntax-check: REFUSED {path}", file=sys.stderr)
    return 1 if refused or unflagged else 0


if __name__ == "__main__":
    sys.exit(main())
