"""scripts/convert.sh with a stand-in engine that records its request and the
template pack variables it was given, and answers as the engine would."""

import json
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[1] / "convert.sh"

# Records the request line and the two pack variables, then answers with the
# status the test asks for.
STAND_IN = """#!/bin/sh
read -r line
printf '%s\\n' "$line" > "$RECORD.request"
printf '%s\\n%s\\n' "${LX_PTX_TEMPLATE_PACK:-}" "${LX_STEINBERG_TEMPLATE_PACK:-}" > "$RECORD.packs"
printf '{"protocolVersion":1,"requestID":"convert-1","type":"result","payload":{"status":"%s"}}\\n' "$ANSWER"
"""


class ConvertScript(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        self.engine = self.folder / "engine"
        self.engine.write_text(STAND_IN)
        self.engine.chmod(0o755)
        self.source = self.folder / "Song.rpp"
        self.source.write_text("<REAPER_PROJECT\n>\n")
        self.pack = self.folder / "pack.json"
        self.pack.write_text("{}")

    def run_script(self, *arguments, answer="succeeded"):
        environment = dict(os.environ, ENGINE=str(self.engine), RECORD=str(self.folder / "record"), ANSWER=answer)
        environment.pop("LX_PTX_TEMPLATE_PACK", None)
        environment.pop("LX_STEINBERG_TEMPLATE_PACK", None)
        return subprocess.run(["bash", str(SCRIPT), *arguments], env=environment, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL)

    def recorded(self):
        request = json.loads((self.folder / "record.request").read_text())
        packs = (self.folder / "record.packs").read_text().split("\n")[:2]
        return request, packs

    def test_each_target_extension_reaches_the_engine_with_its_pack_variable(self):
        cases = [  # target name, pack variables the engine sees (Pro Tools, Steinberg)
            ("Song.ptx", [str(self.pack), ""]),
            ("Song.cpr", ["", str(self.pack)]),
            ("Song.NPR", ["", str(self.pack)]),
            ("Song.rpp", ["", ""]),
        ]
        for name, packs in cases:
            with self.subTest(name):
                target = self.folder / "out" / name
                done = self.run_script("--template-pack", str(self.pack), str(self.source), str(target))
                self.assertEqual(done.returncode, 0, done.stderr)
                request, seen = self.recorded()
                self.assertEqual(request["type"], "convert")
                self.assertEqual(request["payload"]["targetPath"], str(target))
                self.assertEqual(seen, packs)

    def test_refuses_before_starting_the_engine(self):
        cases = [  # arguments, what the message says
            (["Song.wav"], "must end in .rpp, .ptx, .cpr or .npr"),
            (["--template-pack", "/no/such/pack.json", "Song.ptx"], "no template pack at /no/such/pack.json"),
        ]
        for arguments, said in cases:
            with self.subTest(said):
                *options, target = arguments
                done = self.run_script(*options, str(self.source), str(self.folder / "out" / target))
                self.assertEqual(done.returncode, 2)
                self.assertIn(said, done.stderr)
                self.assertFalse((self.folder / "record.request").exists())
                self.assertFalse((self.folder / "out").exists())

    def test_a_failed_conversion_leaves_no_folder_the_script_made(self):
        done = self.run_script(str(self.source), str(self.folder / "new" / "deeper" / "Song.cpr"), answer="failed")
        self.assertEqual(done.returncode, 1)
        self.assertFalse((self.folder / "new").exists())


if __name__ == "__main__":
    unittest.main()
