"""The command reference (docs/commands.md) against the player: every example session in it
is played over the editor link and every answer must be the one the reference shows; the
texts its table quotes are texts the player holds, and the whole messages it quotes are
sized as the player sizes them."""

import os
import re
import shlex
import shutil
import tempfile
import unittest

from editor_client import COMMAND, Player

PROGRAM = os.environ.get("ZIRBEL_PROGRAM", "zirbel")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
REFERENCE = os.path.join(SOURCE, "docs", "commands.md")
# The player's command list: one COMMAND("name", handler, ...) row per command, in table order.
COMMAND_LIST = os.path.join(SOURCE, "player", "CommandSyntax.h")
MARKER = "end_of_session_marker"


def sessions():
    """The reference's example blocks, each a list of (command words, expected answers), an
    expected answer being (skip up to it, type, text, prefix only)."""
    with open(REFERENCE) as f:
        blocks = re.findall(r"```session\n(.*?)```", f.read(), re.S)
    result = []
    for block in blocks:
        steps = []
        for line in block.splitlines():
            if line.startswith("> "):
                steps.append((shlex.split(line[2:]), []))
                continue
            match = re.match(r"(<<?) (\d+) ?(.*)$", line)
            if not match:
                raise ValueError("unreadable line in the reference: %r" % line)
            text = match.group(3).replace("\\r\\n", "\r\n")
            prefix = text.endswith("...")
            steps[-1][1].append((match.group(1) == "<<", int(match.group(2)), text[:-3] if prefix else text, prefix))
        result.append(steps)
    return result


class CommandReference(unittest.TestCase):
    def test_the_reference_has_every_command(self):
        with open(REFERENCE) as f:
            rows = re.findall(r"^\| (\d+) \| `(\w+)` \|", f.read(), re.M)
        with open(COMMAND_LIST) as f:
            commands = re.findall(r'^\s*COMMAND\("(\w+)",', f.read(), re.M)
        self.assertGreater(len(commands), 0)
        # Each command under its table index (the number an editor addresses it by).
        self.assertEqual(list(enumerate(commands)), [(int(number), name) for number, name in rows])

    def test_the_delen_row_says_what_happens_to_the_complex(self):
        with open(REFERENCE) as f:
            row = re.search(r"^\| 35 \| `delen` \|.*$", f.read(), re.M).group(0)
        self.assertIn("renamed `__unused__`", row)
        self.assertIn("empty goes, unless a timeline entry runs it", row)
        no_plugins = tempfile.TemporaryDirectory()
        self.addCleanup(no_plugins.cleanup)
        player = Player(PROGRAM, no_plugins.name)
        self.addCleanup(player.close)
        with player.connect() as client:
            # The types are known once the plug-ins are loaded.
            client.send(COMMAND, "loadplugins")
            client.read_until(lambda reply: reply.type == COMMAND and reply.text == "OK")
            # A complex left empty goes (its number is free again); one left empty that a
            # timeline entry runs stays, renamed.
            self.assertEqual("OK;Complex 0", client.command("createmodifier", "Overlay", "a").text)
            self.assertEqual("OK", client.command("delen", "a", "Complex 0").text)
            self.assertEqual("Error selecting entity: could not find complex '__unused__'",
                             client.command("selectentity", "a", "__unused__").text)
            self.assertEqual("OK;Complex 0", client.command("createmodifier", "Overlay", "b").text)
            self.assertEqual("OK", client.command("ssc", "1").text)
            self.assertEqual("OK", client.command("nsi", "0", "Complex 0", "0", "1000").text)
            self.assertEqual("OK", client.command("delen", "b", "Complex 0").text)
            self.assertEqual("OK", client.command("selectentity", "b", "__unused__").text)

    def test_the_tables_texts_are_the_players(self):
        with open(REFERENCE) as f:
            rows = re.findall(r"^\| \d+ \| `\w+` \|.*$", f.read(), re.M)
        program = shutil.which(PROGRAM) or PROGRAM
        with open(program, "rb") as f:
            strings = f.read()
        checked = 0
        for row in rows:
            columns = row.split(" | ")
            for literal in re.findall(r"`([^`]+)`", " | ".join(columns[3:])):
                # A message quoted whole ("4;5;OK;") carries its size: the characters of its
                # three field texts, the size's own digits included.
                whole = re.match(r"^(\d+);(\d+);(.*);$", literal)
                if whole:
                    size, kind, text = whole.groups()
                    self.assertEqual(int(size), len(size) + len(kind) + len(text), literal)
            for literal in re.findall(r"`([^`]+)`", " | ".join(columns[4:])):
                # The errors are texts with placeholders (a capital letter, DIR, FILE, a quoted
                # name, "...") for what the player fills in, and a "FAILED. " some put before
                # another text: each piece between them is in the program, as written or with
                # the entity's kind filled in.
                for piece in re.split(r"\.\.\.|'[^']*'|\b(?:[A-Z]|DIR|FILE)\b|^FAILED[.:] ", literal):
                    if len(piece.strip()) < 8:
                        continue
                    checked += 1
                    forms = {piece, piece.replace("modifier", "%s")}
                    self.assertTrue(any(form.encode() in strings for form in forms), "%r of %r" % (piece, literal))
        self.assertGreater(checked, 50)

    def test_every_example_session_is_answered_as_shown(self):
        all_sessions = sessions()
        self.assertGreater(len(all_sessions), 0)
        # The reference shows a player with its built-in types only: no plug-ins beside it.
        no_plugins = tempfile.TemporaryDirectory()
        self.addCleanup(no_plugins.cleanup)
        for number, steps in enumerate(all_sessions):
            player = Player(PROGRAM, no_plugins.name)
            self.addCleanup(player.close)
            with player.connect() as client:
                for words, expected in steps:
                    self.play(client, number, words, expected)
                # Nothing more was answered than the reference shows.
                client.send(COMMAND, MARKER)
                self.assertEqual("Unrecognized command '%s'" % MARKER, client.read().text,
                                 "session %d answered more than the reference shows" % number)

    def play(self, client, number, words, expected):
        for value in reversed(words[1:]):
            client.argument(value)
        client.send(COMMAND, words[0])
        for skip, msg_type, text, prefix in expected:
            reply = client.read()
            while skip and not (reply.type == msg_type and reply.text == text):
                reply = client.read()
            where = "session %d, %s" % (number, " ".join(words))
            self.assertEqual(msg_type, reply.type, "%s: %r" % (where, reply))
            if prefix:
                self.assertTrue(reply.text.startswith(text), "%s: %r" % (where, reply))
            else:
                self.assertEqual(text, reply.text, where)


if __name__ == "__main__":
    unittest.main()
