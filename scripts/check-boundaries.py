#!/usr/bin/env python3
"""Fails when a file includes a header of a module its module does not declare.

Usage: scripts/check-boundaries.py [--graph FILE] [--root FOLDER] [--readme FILE]

The graph is VantrelModuleGraph.txt, written by cmake/VantrelModule.cmake when
the build is configured (default: $BUILD_DIR or build/ under the repository).
Each of its lines names a folder and the folders its files may include: a
module's own folder, its test support, tests and benchmarks, and what each of
them declares, directly or through the modules it declares. A file belongs to
the deepest folder of the graph that holds it; an included header
("VantrelX/Sub/Header.h") belongs to the deepest folder of the graph that holds
its path. Every include of a header under a module folder must name a folder
the file's folder may include; anything else is listed with its file and line,
and the script exits with 1.

With --readme, the developer page's Layout must also match the modules as declared
(VantrelModuleDeps.txt beside the graph): one line per module, "- `Folder/`",
with "(`Name`)" when the name is not the folder's, and after its arrow exactly
the modules of its DEPS; a line may not name a folder that does not exist.
Standard library only.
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


LAYOUT_LINE = re.compile(r"^- `([^`]+)/`(?: \(`(\w+)`\))?:")


def read_modules(path):
    """Returns {name: (folder, set of declared modules)}."""
    modules = {}
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        head, sep, rest = line.partition(":")
        fields = head.split()
        if not sep or len(fields) != 2:
            raise SystemExit(f"{path}:{number}: expected 'Name folder: declared modules'")
        modules[fields[0]] = (fields[1], set(rest.split()))
    return modules


def check_readme(readme, root, modules):
    """Returns the differences between the developer page's Layout and the declared modules."""
    problems = []
    lines = readme.read_text(encoding="utf-8").splitlines()
    by_folder = {folder: name for name, (folder, _) in modules.items()}
    described = set()
    in_layout = False
    for number, line in enumerate(lines, 1):
        if line.startswith("## "):
            in_layout = line.strip() == "## Layout"
            continue
        match = LAYOUT_LINE.match(line) if in_layout else None
        if not match:
            continue
        folder, name = match.group(1), match.group(2)
        where = f"{readme.name}:{number}"
        if not (root / folder).is_dir():
            problems.append(f"{where}: the Layout names {folder}/, which does not exist")
            continue
        module = name or by_folder.get(folder)
        if module not in modules or modules[module][0] != folder or "→" not in line:
            continue
        described.add(module)
        listed = set(re.findall(r"`(\w+)`", line.rpartition("→")[2]))
        declared = modules[module][1]
        if listed != declared:
            problems.append(f"{where}: the Layout gives {folder}/ the arrow {', '.join(sorted(listed)) or 'nothing'}; "
                            f"its CMakeLists.txt declares {', '.join(sorted(declared)) or 'nothing'}")
    for module, (folder, _) in sorted(modules.items()):
        if module not in described:
            problems.append(f"{readme.name}: the Layout has no line for {folder}/ (Vantrel::{module}) with an arrow")
    return problems


def main(argv):
    repository = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=repository, help="the repository (default: this one)")
    parser.add_argument("--graph", type=Path, help="VantrelModuleGraph.txt of a configured build")
    parser.add_argument("--readme", type=Path, help="also check this developer page's Layout against the declared modules")
    args = parser.parse_args(argv)
    graph_path = args.graph
    if graph_path is None:
        build = Path(os.environ.get("BUILD_DIR", args.root / "build"))
        graph_path = build / "VantrelModuleGraph.txt"
    if not graph_path.is_file():
        print(f"check-boundaries: no module graph at {graph_path}; configure the build first", file=sys.stderr)
        return 2
    root = args.root.resolve()
    problems = check(root, read_graph(graph_path))
    for problem in problems:
        print(problem, file=sys.stderr)
    readme_problems = []
    if args.readme is not None:
        modules_path = graph_path.parent / "VantrelModuleDeps.txt"
        if not modules_path.is_file():
            print(f"check-boundaries: no module list at {modules_path}; configure the build first", file=sys.stderr)
            return 2
        readme_problems = check_readme(args.readme, root, read_modules(modules_path))
        for problem in readme_problems:
            print(problem, file=sys.stderr)
    if problems:
        print(f"check-boundaries: {len(problems)} include(s) across an undeclared module boundary", file=sys.stderr)
    else:
        print("check-boundaries: every include stays within its module's declared dependencies", file=sys.stderr)
    if readme_problems:
        print(f"check-boundaries: {len(readme_problems)} difference(s) between the developer page's Layout and the "
              "declared modules", file=sys.stderr)
    elif args.readme is not None:
        print("check-boundaries: the developer page's Layout matches the declared modules", file=sys.stderr)
    return 1 if problems or readme_problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
