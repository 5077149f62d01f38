"""Tests of the module boundary check and of the module helper's include folders.

Run: python3 -m unittest discover -s scripts/tests   (CTest runs it as ModuleBoundaries.SelfTest)

The check is run on small trees written here, each with one planted include;
the module helper (cmake/VantrelModule.cmake) is run on a small CMake project
to show that its graph follows dependencies through PUBLIC links only and that
the compiler refuses a header of an undeclared module. CMAKE_COMMAND and CXX
name the tools for the second part, which is skipped without them.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]
SCRIPT = REPOSITORY / "scripts" / "check-boundaries.py"

# Alpha <- Beta (library); Beta's tests also declare Gamma; Beta/Sub is a
# sub-library of its own that declares only Alpha.
GRAPH = """\
# folder: folders it may include
VantrelAlpha: VantrelAlpha
VantrelAlpha/testsupport: VantrelAlpha/testsupport VantrelAlpha
VantrelBeta: VantrelBeta VantrelAlpha
VantrelBeta/tests: VantrelBeta/tests VantrelBeta VantrelAlpha VantrelGamma
VantrelBeta/Sub: VantrelBeta/Sub VantrelAlpha
VantrelGamma: VantrelGamma
"""

FILES = {
    "VantrelAlpha/Alpha.h": "#pragma once\n",
    "VantrelAlpha/testsupport/AlphaFiles.h": '#pragma once\n#include "VantrelAlpha/Alpha.h"\n',
    "VantrelBeta/Beta.h": '#pragma once\n#include "VantrelAlpha/Alpha.h"\n',
    "VantrelBeta/Beta.cpp": '#include "VantrelBeta/Beta.h"\n\n#include <vector>\n',
    "VantrelBeta/detail/BetaBytes.h": '#pragma once\n#include "VantrelAlpha/Alpha.h"\n',
    "VantrelBeta/tests/BetaTests.cpp": '#include "VantrelBeta/Beta.h"\n#include "VantrelGamma/Gamma.h"\n',
    "VantrelBeta/Sub/Part.cpp": '#include "VantrelBeta/Sub/Part.h"\n#include "VantrelAlpha/Alpha.h"\n',
    "VantrelBeta/Sub/Part.h": "#pragma once\n",
    "VantrelGamma/Gamma.h": "#pragma once\n",
    "scripts/Unrelated.cpp": '#include "VantrelGamma/Gamma.h"\n',
}


def write_tree(root, files):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def run_check(root, graph_text):
    graph = root / "build" / "VantrelModuleGraph.txt"
    graph.parent.mkdir(parents=True, exist_ok=True)
    graph.write_text(graph_text, encoding="utf-8")
    return subprocess.run([sys.executable, str(SCRIPT), "--root", str(root), "--graph", str(graph)],
                          capture_output=True, text=True, check=False)


class BoundaryCheck(unittest.TestCase):
    def check_with(self, planted):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            write_tree(root, {**FILES, **planted})
            return run_check(root, GRAPH)

    def test_a_tree_within_its_declarations_passes(self):
        result = self.check_with({})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("every include stays within", result.stderr)

    def test_each_include_across_an_undeclared_boundary_fails_naming_file_line_and_modules(self):
        cases = [
            ("a library includes a module it does not declare",
             {"VantrelBeta/Beta.cpp": '#include "VantrelBeta/Beta.h"\n#include "VantrelGamma/Gamma.h"\n'},
             "VantrelBeta/Beta.cpp:2: includes VantrelGamma/Gamma.h of VantrelGamma, which VantrelBeta does not declare"),
            ("a private header of the library does the same",
             {"VantrelBeta/detail/BetaBytes.h": '#pragma once\n#include <VantrelGamma/Gamma.h>\n'},
             "VantrelBeta/detail/BetaBytes.h:2: includes VantrelGamma/Gamma.h of VantrelGamma, which VantrelBeta does not"),
            ("a library includes another module's test support",
             {"VantrelBeta/Beta.h": '#pragma once\n#include "VantrelAlpha/testsupport/AlphaFiles.h"\n'},
             "VantrelBeta/Beta.h:2: includes VantrelAlpha/testsupport/AlphaFiles.h of VantrelAlpha/testsupport"),
            ("tests include test support their module does not declare",
             {"VantrelBeta/tests/BetaTests.cpp": '  #  include "VantrelAlpha/testsupport/AlphaFiles.h"\n'},
             "VantrelBeta/tests/BetaTests.cpp:1: includes VantrelAlpha/testsupport/AlphaFiles.h"),
            ("a sub-library includes the module folder around it",
             {"VantrelBeta/Sub/Part.cpp": '#include "VantrelBeta/Beta.h"\n'},
             "VantrelBeta/Sub/Part.cpp:1: includes VantrelBeta/Beta.h of VantrelBeta, which VantrelBeta/Sub does not"),
            ("a module includes the tests of another",
             {"VantrelBeta/Beta.cpp": '#include "VantrelBeta/tests/Helpers.h"\n'},
             "includes VantrelBeta/tests/Helpers.h of VantrelBeta/tests, which VantrelBeta does not"),
            ("a header of a module that does not exist",
             {"VantrelGamma/Gamma.h": '#pragma once\n#include "VantrelGone/Old.h"\n'},
             "VantrelGamma/Gamma.h:2: includes VantrelGone/Old.h, which no module provides"),
        ]
        for name, planted, message in cases:
            with self.subTest(name):
                result = self.check_with(planted)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertIn("1 include(s) across an undeclared module boundary", result.stderr)

    def test_a_missing_graph_is_an_error_not_a_pass(self):
        with tempfile.TemporaryDirectory() as folder:
            result = subprocess.run([sys.executable, str(SCRIPT), "--root", folder,
                                     "--graph", str(Path(folder) / "none.txt")],
                                    capture_output=True, text=True, check=False)
        self.assertEqual(result.returncode, 2)
        self.assertIn("no module graph", result.stderr)


MODULES = """\
# Name folder: DEPS
Alpha VantrelAlpha:
Beta VantrelBeta: Alpha
BetaSub VantrelBeta/Sub: Alpha
"""

README = """\
# Fixture

## Layout

- `VantrelAlpha/`: the base → the standard library only.
- `VantrelBeta/Sub/` (`BetaSub`): a part of Beta → `Alpha`.
- `VantrelBeta/`: built on Alpha → `Alpha` (its base).
- `VantrelGamma/`: a folder of no module, described anyway.

## Elsewhere

- `VantrelGone/`: outside the Layout, not checked → `Alpha`.
"""


class ReadmeLayoutCheck(unittest.TestCase):
    def check_readme(self, readme):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            write_tree(root, {**FILES, "DEVELOPING.md": readme})
            (root / "build").mkdir()
            (root / "build" / "VantrelModuleDeps.txt").write_text(MODULES, encoding="utf-8")
            graph = root / "build" / "VantrelModuleGraph.txt"
            graph.write_text(GRAPH, encoding="utf-8")
            return subprocess.run([sys.executable, str(SCRIPT), "--root", str(root), "--graph", str(graph),
                                   "--readme", str(root / "DEVELOPING.md")],
                                  capture_output=True, text=True, check=False)

    def test_a_layout_that_lists_each_module_with_its_declared_modules_passes(self):
        result = self.check_readme(README)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("the developer page's Layout matches the declared modules", result.stderr)

    def test_each_difference_from_the_declarations_fails_naming_the_line(self):
        cases = [
            ("an arrow that lists a module not declared",
             README.replace("→ `Alpha` (its base)", "→ `Alpha`, `Gamma`"),
             "DEVELOPING.md:7: the Layout gives VantrelBeta/ the arrow Alpha, Gamma; its CMakeLists.txt declares Alpha"),
            ("an arrow that misses a declared module",
             README.replace("a part of Beta → `Alpha`", "a part of Beta → nothing yet"),
             "DEVELOPING.md:6: the Layout gives VantrelBeta/Sub/ the arrow nothing; its CMakeLists.txt declares Alpha"),
            ("a module without its line",
             README.replace("- `VantrelAlpha/`: the base → the standard library only.\n", ""),
             "DEVELOPING.md: the Layout has no line for VantrelAlpha/ (Vantrel::Alpha) with an arrow"),
            ("a line for a folder that is gone",
             README.replace("- `VantrelGamma/`", "- `VantrelGone/`"),
             "DEVELOPING.md:8: the Layout names VantrelGone/, which does not exist"),
        ]
        for name, readme, message in cases:
            with self.subTest(name):
                result = self.check_readme(readme)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertIn("1 difference(s) between the developer page's Layout", result.stderr)


# A project of three modules declared with the real helper: Low <- Mid <- Top, and
# Side, which Mid links PRIVATE (its own sources see it; Top does not).
PROJECT = {
    "CMakeLists.txt": """\
        cmake_minimum_required(VERSION 3.25)
        project(Fixture LANGUAGES CXX)
        set(CMAKE_CXX_STANDARD 20)
        include(VantrelModule)
        foreach(module VantrelLow VantrelSide VantrelMid VantrelTop)
          add_subdirectory(${module})
        endforeach()
        """,
    "VantrelLow/CMakeLists.txt": "vantrel_module(Low)\n",
    "VantrelLow/Low.h": "#pragma once\ninline int low() { return 1; }\n",
    "VantrelLow/Low.cpp": '#include "VantrelLow/Low.h"\n',
    "VantrelSide/CMakeLists.txt": "vantrel_module(Side)\n",
    "VantrelSide/Side.h": "#pragma once\ninline int side() { return 2; }\n",
    "VantrelSide/Side.cpp": '#include "VantrelSide/Side.h"\n',
    "VantrelMid/CMakeLists.txt": """\
        vantrel_module(Mid DEPS Vantrel::Low)
        target_link_libraries(VantrelMid PRIVATE Vantrel::Side)
        """,
    "VantrelMid/Mid.h": '#pragma once\n#include "VantrelLow/Low.h"\n',
    "VantrelMid/Mid.cpp": '#include "VantrelMid/Mid.h"\n#include "VantrelSide/Side.h"\nint mid() { return low() + side(); }\n',
    "VantrelMid/benchmarks/MidBenchmark.cpp": '#include "VantrelMid/Mid.h"\n',
    "VantrelTop/CMakeLists.txt": "vantrel_module(Top DEPS Vantrel::Mid)\n",
    "VantrelTop/Top.cpp": '#include "VantrelMid/Mid.h"\nint top() { return low(); }\n',
}


@unittest.skipUnless(os.environ.get("CMAKE_COMMAND") and os.environ.get("CXX"),
                     "CMAKE_COMMAND and CXX name the tools for the module helper's tests")
class ModuleHelper(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="vantrel-boundaries-")
        cls.source = Path(cls.folder) / "source"
        cls.build = Path(cls.folder) / "build"
        write_tree(cls.source, {name: textwrap.dedent(text) for name, text in PROJECT.items()})
        shutil.copytree(REPOSITORY / "cmake", cls.source / "cmake")
        cls.configure = subprocess.run(
            [os.environ["CMAKE_COMMAND"], "-S", str(cls.source), "-B", str(cls.build),
             f"-DCMAKE_CXX_COMPILER={os.environ['CXX']}", f"-DCMAKE_MODULE_PATH={cls.source / 'cmake'}",
             "-DVANTREL_MODULE_INCLUDE_FOLDERS=ON"],
            capture_output=True, text=True, check=False)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def graph(self):
        self.assertEqual(self.configure.returncode, 0, self.configure.stderr)
        lines = (self.build / "VantrelModuleGraph.txt").read_text(encoding="utf-8").splitlines()
        return {folder: set(rest.split()) for folder, _, rest in
                (line.partition(":") for line in lines if line and not line.startswith("#"))}

    def write_top(self, text):
        (self.source / "VantrelTop" / "Top.cpp").write_text(text, encoding="utf-8")

    def build_target(self, target):
        return subprocess.run([os.environ["CMAKE_COMMAND"], "--build", str(self.build), "--target", target],
                              capture_output=True, text=True, check=False)

    def test_the_graph_follows_public_links_through_every_level_and_stops_at_private_ones(self):
        graph = self.graph()
        self.assertEqual(graph["VantrelTop"], {"VantrelTop", "VantrelMid", "VantrelLow"})
        self.assertEqual(graph["VantrelMid"], {"VantrelMid", "VantrelLow", "VantrelSide"})
        self.assertEqual(graph["VantrelLow"], {"VantrelLow"})
        self.assertEqual(graph["VantrelMid/benchmarks"], {"VantrelMid/benchmarks", "VantrelMid", "VantrelLow"},
                         "benchmarks are checked even when they are not built")

    def test_the_module_list_holds_each_module_with_its_declared_modules(self):
        self.graph()
        text = (self.build / "VantrelModuleDeps.txt").read_text(encoding="utf-8")
        self.assertIn("Top VantrelTop: Mid\n", text)
        self.assertIn("Mid VantrelMid: Low\n", text, "a dependency linked apart from DEPS is not declared")

    def test_the_compiler_sees_declared_modules_only(self):
        self.graph()
        self.write_top(PROJECT["VantrelTop/Top.cpp"])
        built = self.build_target("VantrelTop")
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        self.write_top('#include "VantrelMid/Mid.h"\n#include "VantrelSide/Side.h"\nint top() { return side(); }\n')
        refused = self.build_target("VantrelTop")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("VantrelSide/Side.h", refused.stdout + refused.stderr)

    def test_the_check_agrees_with_the_graph_the_helper_wrote(self):
        self.graph()
        self.write_top('#include "VantrelSide/Side.h"\n')
        result = subprocess.run([sys.executable, str(SCRIPT), "--root", str(self.source),
                                 "--graph", str(self.build / "VantrelModuleGraph.txt")],
                                capture_output=True, text=True, check=False)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("VantrelTop/Top.cpp:1: includes VantrelSide/Side.h of VantrelSide, which VantrelTop does not declare",
                      result.stderr)


if __name__ == "__main__":
    unittest.main()
