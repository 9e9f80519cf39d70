"""The README's blocks, run as a new user pastes them into a shell after the build.

Each fenced block is one of: a file to save (the sentence leading into it names it,
"`hello.src`:"), an editor session ("$ " lines, each followed by what it prints), or shell lines
run as they stand. A shell block this test does not know fails it, so that a new block is run
here (or named in SKIPPED with its reason) instead of being passed over.
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

README = os.environ.get("README", os.path.join(os.path.dirname(__file__), "..", "..", "README.md"))
BUILD = os.environ.get("ZIRBEL_BUILD_DIR", "build")

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "player", "editor"))
from editor_client import free_port  # noqa: E402

# Every wait is bounded: a player that hangs fails the test instead of stalling it.
RUN_TIMEOUT = 240
# Shell blocks (by their first line) that cannot run here, with the reason.
SKIPPED = {}
HEADLESS = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")


def blocks():
    """The README's fenced blocks: (kind, file name or None, lines)."""
    # lead: the last paragraph before the block (a blank line may stand between them).
    found, lead, inside, lines, ended = [], [], False, [], False
    with open(README) as text:
        for line in text.read().split("\n"):
            if line.startswith("```"):
                if inside:
                    named = re.search(r"`([\w.-]+\.\w+)`:", " ".join(lead))
                    if named:
                        found.append(("file", named.group(1), lines))
                    elif lines and lines[0].startswith("$ "):
                        found.append(("session", None, lines))
                    else:
                        found.append(("shell", None, lines))
                    lead, lines = [], []
                inside = not inside
            elif inside:
                lines.append(line)
            elif line.strip():
                if ended:
                    lead, ended = [], False
                lead.append(line)
            else:
                ended = True
    return found


def saved_files():
    return {name: "\n".join(lines) + "\n" for kind, name, lines in blocks() if kind == "file"}


def run_lines(lines, cwd, env):
    """Runs the lines in one shell, as pasted one after another; each line's status."""
    script = ["exec 3>\"$READMETEST_STATUS\""]
    for line in lines:
        if line.strip():
            script += [line, 'echo $? >&3']
    status_file = os.path.join(env["TMPDIR"], ".status")
    done = subprocess.run(["bash", "--noprofile", "--norc", "-c", "\n".join(script)], cwd=cwd,
                          env=dict(env, READMETEST_STATUS=status_file), capture_output=True, text=True,
                          timeout=RUN_TIMEOUT, stdin=subprocess.DEVNULL)
    with open(status_file) as statuses:
        codes = [int(word) for word in statuses.read().split()]
    os.remove(status_file)
    return codes, done.stdout + done.stderr


class Blocks(unittest.TestCase):
    def test_every_block_is_known(self):
        kinds = [(kind, name) for kind, name, _ in blocks()]
        self.assertEqual([("file", "hello.src"), ("shell", None), ("shell", None), ("file", "tint.fx"),
                          ("file", "post.src"), ("shell", None), ("file", "editor.py"), ("session", None)], kinds)

    def run_shell_block(self, index):
        """Runs the index-th shell block from the project's folder as it sees it (the README's files
        saved there, the build and the demo's sources) with a scratch TMPDIR; each line's status must be
        0 unless its comment gives another, and nothing may be written into the project's folder.
        The folders made in TMPDIR and what was said."""
        shell = [lines for kind, _, lines in blocks() if kind == "shell"]
        lines = [l for l in shell[index] if l.strip()]
        self.assertNotIn(lines[0], SKIPPED)
        scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, scratch, True)
        project, temp = os.path.join(scratch, "project"), os.path.join(scratch, "tmp")
        os.mkdir(project)
        os.mkdir(temp)
        for name, text in saved_files().items():
            with open(os.path.join(project, name), "w") as f:
                f.write(text)
        os.symlink(os.path.abspath(BUILD), os.path.join(project, "build"))
        os.symlink(os.path.join(os.path.dirname(os.path.abspath(README)), "demo"), os.path.join(project, "demo"))
        codes, said = run_lines(lines, project, dict(HEADLESS, TMPDIR=temp))
        expected = [int(m.group(1)) if (m := re.search(r"#.*\(status (\d+)\)", l)) else 0 for l in lines]
        self.assertEqual(list(zip(lines, expected)), list(zip(lines, codes)), said)
        self.assertEqual(sorted(["build", "demo", *saved_files()]), sorted(os.listdir(project)), said)
        return [os.path.join(temp, name) for name in os.listdir(temp)], said

    def test_the_hello_demo_is_made_and_played(self):
        folders, said = self.run_shell_block(0)
        # Everything was made in the demo's own folder.
        self.assertEqual(1, len(folders), folders)
        made = set(os.listdir(folders[0]))
        self.assertLessEqual({"hello", "demo.rar", "script.txt", "script.txt.map", "tune.ogg", "glow.png"}, made)
        self.assertNotIn("Error.log", made, said)

    def test_the_media_and_tools_answer_as_said(self):
        folders, said = self.run_shell_block(1)
        self.assertEqual(1, len(folders), folders)
        self.assertLessEqual({"stage.vtr", "spinner.vtr", "cubes.vtr", "tiles.png", "knot.rbp"},
                             set(os.listdir(folders[0])))
        for shown in ("glow.png", "stage.vtr", "float Glow", "float4 Tint"):
            self.assertIn(shown, said)

    def test_the_post_effect_loads_and_plays(self):
        folders, said = self.run_shell_block(2)
        self.assertEqual(1, len(folders), folders)
        made = os.listdir(folders[0])
        # An effect that does not compile, or lacks INPUT_TEXTURE, is written to Error.log.
        self.assertNotIn("Error.log", made, said)
        with open(os.path.join(folders[0], "Info.log"), errors="replace") as log:
            info = log.read()
        self.assertNotRegex(info, r"(?i)tint\.fx.*(error|fail)|post ?processing.*(error|fail)", info)
        # The picture is really tinted: a corner, black under the glow, is Tint at Strength 0.3
        # in a small capture of the first frame (uncompressed: bottom-up BGR rows).
        home = os.path.join(folders[0], "home")
        os.mkdir(home)
        done = subprocess.run([os.path.join(os.path.abspath(BUILD), "bin", "zirbel"), "-w", "-dim", "64", "48",
                               "-video", "-i", "FILE", "script.txt"], cwd=folders[0], env=dict(HEADLESS, HOME=home),
                              capture_output=True, text=True, timeout=RUN_TIMEOUT, stdin=subprocess.DEVNULL)
        self.assertEqual(0, done.returncode, done.stderr)
        with open(os.path.join(home, "tmp", "bla.01.avi"), "rb") as avi:
            data = avi.read()
        at = data.find(b"00db", data.find(b"movi"))
        self.assertGreater(at, 0)
        self.assertEqual([73, 23, 42], list(data[at + 8:at + 11]))

    def test_the_editor_exchanges_print_what_is_shown(self):
        session = [lines for kind, _, lines in blocks() if kind == "session"][0]
        exchanges = []
        for line in session:
            if line.startswith("$ "):
                exchanges.append([line[2:], []])
            else:
                exchanges[-1][1].append(line)
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "editor.py"), "w") as f:
                f.write(saved_files()["editor.py"])
            # The README's port, 4711, may be taken by another program: the test takes a free one.
            port = free_port()
            player = subprocess.Popen([os.path.join(os.path.abspath(BUILD), "bin", "zirbel"), "-w", "-i", "NET",
                                       str(port)], cwd=folder, env=HEADLESS, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                deadline = time.monotonic() + RUN_TIMEOUT
                while True:
                    self.assertIsNone(player.poll(), "the player ended")
                    try:
                        socket.create_connection(("127.0.0.1", port)).close()
                        break
                    except OSError:
                        self.assertLess(time.monotonic(), deadline)
                        time.sleep(0.05)
                for command, shown in exchanges:
                    with self.subTest(command=command):
                        done = subprocess.run(["bash", "-c", command.replace("4711", str(port))], cwd=folder,
                                              capture_output=True, text=True, timeout=RUN_TIMEOUT)
                        printed = done.stdout.replace("\r\n", "\n").rstrip("\n")
                        expected = "\n".join(shown)
                        if expected.endswith("..."):
                            self.assertEqual(expected[:-3], printed[:len(expected) - 3])
                        else:
                            self.assertEqual(expected, printed)
                subprocess.run([sys.executable, "editor.py", str(port), "quit"], cwd=folder,
                               capture_output=True, timeout=RUN_TIMEOUT)
                self.assertEqual(0, player.wait(timeout=RUN_TIMEOUT))
            finally:
                if player.poll() is None:
                    player.kill()
                    player.wait()


if __name__ == "__main__":
    unittest.main()
