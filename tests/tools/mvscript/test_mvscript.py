"""mvscript: a source's lines become the player's messages, and lines the player could not
run as meant are refused with their line number before anything is written."""

import os
import subprocess
import tempfile
import unittest

MVSCRIPT = os.environ.get("MVSCRIPT_PROGRAM", "mvscript")


def run(source):
    """mvscript on the source: its status, its standard error, the script and its map (or None)."""
    with tempfile.TemporaryDirectory() as folder:
        src, out = os.path.join(folder, "in.src"), os.path.join(folder, "script.txt")
        with open(src, "w") as f:
            f.write(source)
        done = subprocess.run([MVSCRIPT, src, out], capture_output=True, text=True)
        script = open(out, "rb").read() if os.path.exists(out) else None
        mapped = open(out + ".map").read() if os.path.exists(out + ".map") else None
        return done.returncode, done.stderr, script, mapped


class Refusals(unittest.TestCase):
    # Each: a source line and what the refusal says after "in.src:<line>: ".
    CASES = [
        ("creatmodifier Overlay glow", "unknown command 'creatmodifier'"),
        ("createmodifier Overlay", "'createmodifier' takes 2 arguments, not 1"),
        ("selectentity glow shine extra", "'selectentity' takes 2 arguments, not 3"),
        ("play now", "'play' takes 0 arguments, not 1"),
        ("nsi 0 tune 0 4s", "argument 4 of 'nsi' is not a whole number: '4s'"),
        ("conmods a b one c d 0", "argument 3 of 'conmods' is not a whole number: 'one'"),
        ("setdemolength -", "argument 1 of 'setdemolength' is not a whole number: '-'"),
        ('msg "unclosed', "unclosed quote"),
    ]

    def test_each_mistake_is_refused_with_its_line_and_nothing_is_written(self):
        for line, said in self.CASES:
            with self.subTest(line=line):
                status, err, script, mapped = run("# a comment\n\nplay\n" + line + "\n")
                self.assertEqual(1, status)
                self.assertIn("in.src:4: " + said + "\n", err)
                self.assertIsNone(script)
                self.assertIsNone(mapped)

    def test_every_refusal_is_listed(self):
        status, err, _, _ = run("frob\nplay\nssc x\n")
        self.assertEqual(1, status)
        self.assertIn("in.src:1: unknown command 'frob'", err)
        self.assertIn("in.src:3: argument 1 of 'ssc' is not a whole number: 'x'", err)
        self.assertIn("2 lines refused", err)


class Conversion(unittest.TestCase):
    def test_messages_go_last_argument_first_and_the_map_names_lines(self):
        status, err, script, mapped = run('# tune\nSetParam Frequency -2\nnsi 0 "my tune" 0 4000\n')
        self.assertEqual(0, status, err)
        self.assertEqual(b"4;3;-2;\0" b"12;3;Frequency;\0" b"11;1;SetParam;\0"
                         b"6;3;4000;\0" b"3;3;0;\0" b"9;3;my tune;\0" b"3;3;0;\0" b"5;1;nsi;\0", script)
        # The player names a message by its number and the byte it starts at.
        # The source as mvscript was given it, for the player's "in.src:2: " on its error lines.
        source, lines = mapped.split("\n", 1)
        self.assertRegex(source, r"^source: /.*/in\.src$")
        self.assertEqual("line 2: messages 1-3 from byte 0\nline 3: messages 4-8 from byte 39\n", lines)
        self.assertEqual(b"6;3;4000;", script[39:48])


if __name__ == "__main__":
    unittest.main()
