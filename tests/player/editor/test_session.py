"""A whole editor session against the built player over TCP on 127.0.0.1."""

import os
import unittest

from editor_client import (ARGUMENT, COMMAND, LIST_END, LIST_ITEM, TEXT, Player, Reply)

PROGRAM = os.environ.get("ZIRBEL_PROGRAM", "zirbel")
PLUGINS = os.environ.get("EDITOR_PLUGIN_DIR", "")


class EditorSession(unittest.TestCase):
    def setUp(self):
        self.player = Player(PROGRAM, PLUGINS)
        self.addCleanup(self.player.close)
        self.client = self.player.connect()
        self.addCleanup(self.client.close)

    def test_full_session(self):
        c = self.client
        # The plug-in report: a list of lists, closed by the command's own "OK".
        # Editor mode: frames and commands take turns, and the player outlives the timeline.
        self.assertEqual(Reply(COMMAND, "OK"), c.command("selectentity", "$global", "__global__"))
        self.assertEqual(Reply(COMMAND, "OK"), c.command("setparam", "dumpfiles", "true"))
        self.assertEqual(Reply(LIST_ITEM, "(EnumStart)"), c.command("loadplugins"))
        report = c.read_until(lambda r: r.type == COMMAND)
        self.assertIn(Reply(LIST_ITEM, "Test Modifier;ANIMATABLE"), report)
        self.assertIn(Reply(LIST_ITEM, "Test Controller;ANIMATABLE;KEYFRAMEABLE"), report)
        self.assertEqual(Reply(LIST_END, "(EnumEnd)"), report[-2])
        self.assertEqual(Reply(COMMAND, "OK"), report[-1])
        self.assertEqual(Reply(LIST_ITEM, "(EnumStart)"), c.command("getplugins"))
        modifiers = c.read_until(lambda r: r.text == "OK")
        self.assertTrue(any(r.text.startswith("Speed;") for r in modifiers))
        self.assertEqual(Reply(LIST_END, "OK"), modifiers[-1])

        self.assertEqual(Reply(TEXT, "OK;Complex 0"), c.command("createmodifier", "Test Modifier", "source"))
        self.assertEqual(Reply(TEXT, "OK;Complex 1"), c.command("createmodifier", "Test Modifier", "sink"))
        self.assertEqual(Reply(TEXT, "OK;Complex 2"), c.command("createcontroller", "Test Controller", "curve"))
        self.assertEqual(Reply(TEXT, "1;1"), c.command("slots", "source"))
        self.assertEqual(Reply(COMMAND, "OK"), c.read())
        self.assertEqual(Reply(COMMAND, "class CEditorTestData;class CEditorTestData;Test Output"),
                         c.command("osi", "source", "0"))
        self.assertEqual(Reply(COMMAND, "OK"),
                         c.command("conmods", "source", "Complex 0", "0", "sink", "Complex 1", "0"))
        self.assertEqual(Reply(COMMAND, "OK"),
                         c.command("attachcontroller", "curve", "Complex 2", "sink", "Speed", "Complex 0"))

        self.assertEqual(Reply(COMMAND, "OK"), c.command("selectentity", "source", "Complex 0"))
        self.assertEqual(Reply(COMMAND, "OK"), c.command("setparam", "Speed", "42.5"))
        self.assertEqual(Reply(COMMAND, "42.5"), c.command("getparam", "Speed"))
        self.assertEqual(Reply(COMMAND, "[0.0,100.0]"), c.command("gvs", "Speed"))

        self.assertEqual(Reply(COMMAND, "OK"), c.command("ssc", "2"))
        self.assertEqual(Reply(COMMAND, "OK"), c.command("setdemolength", "60000"))
        self.assertEqual(Reply(COMMAND, "OK"), c.command("nsi", "0", "Complex 0", "0", "60000"))
        self.assertEqual(Reply(COMMAND, "OK"), c.command("usi", "0", "0", "1", "0", "0", "30000"))

        self.assertEqual(Reply(COMMAND, "OK"), c.command("ackf", "curve", "Complex 0", "0", "10"))
        self.assertEqual(Reply(COMMAND, "OK"), c.command("ackf", "curve", "Complex 0", "1000", "20"))
        self.assertEqual(Reply(COMMAND, "0;10.;1000;20.;"), c.command("gckf", "curve", "Complex 0"))
        self.assertEqual(Reply(COMMAND, "10.;12.5;15.;17.5;"),
                         c.command("gcv", "sink", "Complex 0", "0", "1000", "250"))

        self.assertEqual(Reply(COMMAND, "OK"), c.command("play"))
        self.assertEqual(Reply(COMMAND, "OK"), c.command("pause"))
        self.assertEqual(Reply(COMMAND, "OK"), c.command("st", "500"))
        self.assertEqual(Reply(COMMAND, "OK"), c.command("df", "false"))
        # The frame ran the controller at the music position: 500 ms is half way.
        self.assertEqual(Reply(COMMAND, "OK"), c.command("selectentity", "sink", "Complex 0"))
        # The player runs on the real clock: a pause right after play may let the music move
        # a few milliseconds past the seek, so the value is checked to within 20 ms.
        reply = c.command("getparam", "Speed")
        self.assertEqual(COMMAND, reply.type)
        self.assertAlmostEqual(15.0, float(reply.text), delta=0.2)

        self.assertEqual(Reply(COMMAND, "OK"), c.command("reset"))
        self.assertEqual(Reply(TEXT, "OK;Complex 0"), c.command("createmodifier", "Test Modifier", "again"))
        self.assertEqual(Reply(COMMAND, "OK"), c.command("quit"))
        self.assertEqual(0, self.player.wait(), self.player.log()[-3000:])

    def test_errors_are_answered_and_the_session_goes_on(self):
        c = self.client
        self.assertEqual(Reply(COMMAND, "Unrecognized command 'frobnicate'"), c.command("frobnicate"))
        self.assertEqual(Reply(TEXT, "Error finding factory for modifier 'm'"),
                         c.command("createmodifier", "Test Modifier", "m"))
        self.assertEqual(Reply(COMMAND, "FAILED: FATAL: A stack underflow occurred!"), c.command("st"))
        self.assertEqual(Reply(COMMAND, "FAILED: Interval's length has been set negative!"),
                         c.command("setdemolength", "0"))
        # A text is shown and answered.
        c.send(TEXT, "hello")
        self.assertEqual(Reply(TEXT, "OK"), c.read())
        self.assertEqual(Reply(ARGUMENT, "OK"), (c.send(ARGUMENT, "x"), c.read())[1])
        self.assertEqual(Reply(COMMAND, "OK"), c.command("msg"))
        # The engine runs already: a second start-up is left out.
        self.assertEqual(Reply(COMMAND, "OK"), c.command("initengine"))
        self.assertTrue(self.player.alive())


if __name__ == "__main__":
    unittest.main()
