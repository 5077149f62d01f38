#!/usr/bin/env python3
"""Fails when a file includes a header of a module its module does not declare.

Usage: scripts/check-boundaries.py [--graph FILE] [--root FOLDER]

The graph is VantrelModuleGraph.txt, written by cmake/VantrelModule.cmake when
the build is configured (default: $BUILD_DIR or build/ under the repository).
Each of its lines names a folder and the folders its files may include: a
module's own folder, its test support, tests and benchmarks, and what each of
them declares, directly or through the modules it declares. A file belongs to
the deepest folder of the graph that holds it; an included header
("VantrelX/Sub/Header.h") belongs to the deepest folder of the graph that holds
its path. Every include of a header under a module folder must name a folder
the file's folder may include; anything else is listed with its file and line,
and the script exits with 1. Standard library only.
"""

import argparse
import os
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c", ".inc"}


def read_graph(path):
    """Returns {folder: set of folders it may include}."""
    graph = {}
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        folder, sep, rest = line.partition(":")
        if not sep or not folder.strip():
            raise SystemExit(f"{path}:{number}: expected 'folder: folders it may include'")
        graph.setdefault(folder.strip(), set()).update(rest.split())
    return graph


def owner(path, folders):
    """The deepest folder of the graph that holds `path` (a relative POSIX path), or None."""
    parts = path.split("/")
    for end in range(len(parts) - 1, 0, -1):
        candidate = "/".join(parts[:end])
        if candidate in folders:
            return candidate
    return None


def module_roots(folders):
    """The top-level folders that hold a module."""
    return {folder.split("/")[0] for folder in folders}


def is_module_header(header, roots):
    """Whether an include names a module's header: it lies in a module folder, or in
    a folder named like one ("VantrelX/..."), which may be gone or not built here."""
    top, sep, _ = header.partition("/")
    return bool(sep) and (top in roots or top.startswith("Vantrel"))


def check(root, graph):
    """Returns the violations as printable lines, in file order."""
    folders = set(graph)
    roots = module_roots(folders)
    problems = []
    for top in sorted(roots):
        base = root / top
        if not base.is_dir():
            continue
        for directory, subdirectories, files in os.walk(base):
            subdirectories.sort()
            for name in sorted(files):
                file = Path(directory) / name
                if file.suffix not in SOURCE_SUFFIXES:
                    continue
                relative = file.relative_to(root).as_posix()
                scope = owner(relative, folders)
                if scope is None:
                    continue
                problems.extend(check_file(file, relative, scope, graph, folders, roots))
    return problems


def check_file(file, relative, scope, graph, folders, roots):
    problems = []
    text = file.read_text(encoding="utf-8", errors="replace")
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        header = match.group(1)
        if not is_module_header(header, roots):
            continue
        provider = owner(header, folders)
        if provider is None:
            problems.append(f"{relative}:{number}: includes {header}, which no module provides")
        elif provider not in graph[scope]:
            problems.append(f"{relative}:{number}: includes {header} of {provider}, "
                            f"which {scope} does not declare (directly or through its dependencies)")
    return problems


def main(argv):
    repository = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=repository, help="the repository (default: this one)")
    parser.add_argument("--graph", type=Path, help="VantrelModuleGraph.txt of a configured build")
    args = parser.parse_args(argv)
    graph_path = args.graph
    if graph_path is None:
        build = Path(os.environ.get("BUILD_DIR", args.root / "build"))
        graph_path = build / "VantrelModuleGraph.txt"
    if not graph_path.is_file():
        print(f"check-boundaries: no module graph at {graph_path}; configure the build first", file=sys.stderr)
        return 2
    problems = check(args.root.resolve(), read_graph(graph_path))
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check-boundaries: {len(problems)} include(s) across an undeclared module boundary", file=sys.stderr)
        return 1
    print("check-boundaries: every include stays within its module's declared dependencies", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
