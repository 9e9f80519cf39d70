"""The player's editor link under unusual traffic: malformed messages, split messages,
reconnects, a second client, and a soak of many commands."""

import os
import random
import socket
import struct
import time
import unittest

from editor_client import (ARGUMENT, COMMAND, TEXT, Player, Reply, encode, rss_kib)

PROGRAM = os.environ.get("ZIRBEL_PROGRAM", "zirbel")
PLUGINS = os.environ.get("EDITOR_PLUGIN_DIR", "")

MARKER = "frobnicate_marker"
MARKER_REPLY = "Unrecognized command '%s'" % MARKER


class EditorProtocol(unittest.TestCase):
    def setUp(self):
        self.player = Player(PROGRAM, PLUGINS)
        self.addCleanup(self.player.close)

    def read_raw_until(self, client, text):
        """The player's bytes up to and including the given text."""
        wanted = text.encode("latin-1") + b";"  # the ";" may arrive in a later packet
        while wanted not in client.buffer:
            client._fill()
        end = client.buffer.index(wanted) + len(wanted)
        data, client.buffer = client.buffer[:end], client.buffer[end:]
        return data

    def test_malformed_messages_are_answered_and_the_player_goes_on(self):
        with self.player.connect() as c:
            # The size field is never used to execute a message: a negative one reads like any.
            c.send_raw(b"-5;1;push;")
            self.assertEqual(Reply(COMMAND, "OK"), c.read())
            # Without ";" the bytes become the start of the next message's size field.
            c.send_raw(b"hello")
            c.send(COMMAND, MARKER)
            self.assertEqual(Reply(COMMAND, MARKER_REPLY), c.read())
            # Random bytes (no field long enough to overflow the reader's buffer) are read as
            # messages of their own, each answered; the link then serves commands as before.
            rng = random.Random(20261215)
            garbage = bytearray()
            field = 0
            for _ in range(4000):
                byte = rng.randrange(256)
                if field >= 120:
                    byte = ord(";")
                field = 0 if byte == ord(";") else field + 1
                garbage.append(byte)
            pending = garbage.count(b";") % 3
            garbage += b";" * ((3 - pending) % 3)
            c.send_raw(bytes(garbage))
            c.send(COMMAND, MARKER)
            self.read_raw_until(c, MARKER_REPLY)
            self.assertEqual(Reply(COMMAND, "OK"), c.command("push"))
        self.assertTrue(self.player.alive())

    def test_a_message_split_into_packets(self):
        with self.player.connect() as c:
            message = encode(COMMAND, MARKER)
            c.send_raw(message[:5])
            c.send_raw(message[5:])
            self.assertEqual(Reply(COMMAND, MARKER_REPLY), c.read())
            for byte in encode(ARGUMENT, "one byte at a time"):
                c.send_raw(bytes([byte]))
            self.assertEqual(Reply(ARGUMENT, "OK"), c.read())

    def test_a_half_message_of_a_client_that_left_is_dropped(self):
        with self.player.connect() as first:
            first.send_raw(b"6;1;pu")
        with self.player.connect() as second:
            # Nothing of the first client's bytes joins the second's.
            self.assertEqual(Reply(COMMAND, MARKER_REPLY), second.command(MARKER))
            self.assertEqual(Reply(COMMAND, "OK"), second.command("push"))
            self.assertEqual(Reply(COMMAND, "OK"), second.command("msg"))
        self.player.close()
        self.assertIn("The message just sent was: 'push'", self.player.last_log)

    def test_arguments_outlive_a_disconnect_in_mid_command(self):
        with self.player.connect() as first:
            first.argument("half")
            first.argument("Test Modifier")
            first.send_raw(encode(COMMAND, "loadplugins")[:4])
        with self.player.connect() as second:
            second.command("loadplugins")
            second.read_until(lambda r: r.type == COMMAND)
            second.send(COMMAND, "createmodifier")
            self.assertEqual(Reply(TEXT, "OK;Complex 0"), second.read())

    def test_an_editor_that_resets_the_connection_frees_the_link(self):
        first = self.player.connect()
        self.assertEqual(Reply(COMMAND, "OK"), first.command("push"))
        # How an editor that crashes leaves: a reset, not a close.
        first.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        first.close()
        with self.player.connect() as second:
            self.assertEqual(Reply(COMMAND, MARKER_REPLY), second.command(MARKER))
        self.assertTrue(self.player.alive())

    def test_an_editor_that_leaves_with_replies_unread_frees_the_link(self):
        first = self.player.connect()
        # More replies than the socket buffers hold, none of them read.
        first.send_raw(encode(COMMAND, "getplugins") * 1000)
        first.close()
        with self.player.connect() as second:
            self.assertEqual(Reply(COMMAND, MARKER_REPLY), second.command(MARKER))
        self.assertTrue(self.player.alive())

    def test_a_second_client_is_served_when_the_first_leaves(self):
        first = self.player.connect()
        second = self.player.connect()
        second.send(COMMAND, "frobnicate_second")
        # The player still serves the first client, though the second spoke first.
        first.send(COMMAND, "frobnicate_first")
        self.assertEqual(Reply(COMMAND, "Unrecognized command 'frobnicate_first'"), first.read())
        first.close()
        self.assertEqual(Reply(COMMAND, "Unrecognized command 'frobnicate_second'"), second.read())
        second.close()

    def test_soak_of_ten_thousand_commands_keeps_memory_and_every_reply(self):
        with self.player.connect() as c:
            c.command("loadplugins")
            c.read_until(lambda r: r.type == COMMAND)
            self.assertEqual(Reply(TEXT, "OK;Complex 0"), c.command("createmodifier", "Test Modifier", "m"))

            def rounds(first, count):
                # Pipelined in batches small enough for the socket buffers both ways.
                for start in range(first, first + count, 100):
                    batch = b""
                    values = []
                    for i in range(start, start + 100, 2):
                        value = "%d.5" % (i % 97)
                        values.append(value)
                        batch += encode(ARGUMENT, value) + encode(ARGUMENT, "Speed") + encode(COMMAND, "setparam")
                        batch += encode(ARGUMENT, "Speed") + encode(COMMAND, "getparam")
                    c.send_raw(batch)
                    for value in values:
                        expected = [Reply(ARGUMENT, "OK"), Reply(ARGUMENT, "OK"), Reply(COMMAND, "OK"),
                                    Reply(ARGUMENT, "OK"), Reply(COMMAND, value)]
                        self.assertEqual(expected, [c.read() for _ in expected])

            rounds(0, 1000)
            before = rss_kib(self.player.process.pid)
            rounds(1000, 10000)
            after = rss_kib(self.player.process.pid)
            if not self.player.sanitized():
                self.assertLess(after - before, 4096, "RSS grew from %d to %d KiB" % (before, after))


class EditorFaults(unittest.TestCase):
    def setUp(self):
        self.player = Player(PROGRAM, PLUGINS)
        self.addCleanup(self.player.close)

    def test_a_field_longer_than_the_reader_takes_is_refused_and_the_link_goes_on(self):
        overflow = "FAILED: Buffer overflow at GetValue (.\\Data\\Serialization\\MVContextHandlers:90)! val: "
        with self.player.connect() as c:
            self.assertEqual(Reply(ARGUMENT, "OK"), (c.send(ARGUMENT, "x" * 255), c.read())[1])
            # An error (type 2) whatever was sent, naming the first 255 characters.
            c.send(ARGUMENT, "y" * 300)
            self.assertEqual(Reply(TEXT, overflow + "y" * 255), c.read())
            c.send(COMMAND, "z" * 256)
            self.assertEqual(Reply(TEXT, overflow + "z" * 255), c.read())
            self.assertEqual(Reply(COMMAND, "OK"), c.command("msg"))
        self.player.close()
        self.assertEqual(0, self.player.process.returncode, self.player.last_log[-3000:])
        self.assertIn("The message just sent was: '%s'" % ("x" * 255), self.player.last_log)

    def error_log(self):
        try:
            with open(os.path.join(self.player.dir, "Error.log"), "rb") as log:
                return log.read().decode("latin-1")
        except FileNotFoundError:
            return ""

    def test_modifiers_without_their_input_are_reported_and_the_frames_go_on(self):
        wobbler = "Effects\\Mesh-Wobbel 'w' is left out of the frames: Set an input first! (MeshDeformer)"
        blur = "Effects\\Directional Blur 'b' is left out of the frames: No input set for blur."
        with self.player.connect() as c:
            c.command("loadplugins")
            c.read_until(lambda r: r.type == COMMAND)
            self.assertEqual(Reply(TEXT, "OK;Complex 0"), c.command("createmodifier", "Effects\\Mesh-Wobbel", "w"))
            self.assertEqual(Reply(TEXT, "OK;Complex 1"),
                             c.command("createmodifier", "Effects\\Directional Blur", "b"))
            for command in (("ssc", "2"), ("setdemolength", "60000"), ("nsi", "0", "Complex 0", "0", "60000"),
                            ("nsi", "1", "Complex 1", "0", "60000"), ("play",)):
                self.assertEqual(Reply(COMMAND, "OK"), c.command(*command))
            # Frames run on their own now; each failure is logged once and the player lives.
            deadline = time.monotonic() + 60
            while wobbler not in self.error_log() or blur not in self.error_log():
                self.assertTrue(self.player.alive(), self.player.log()[-3000:])
                self.assertLess(time.monotonic(), deadline, self.error_log()[-3000:])
                time.sleep(0.05)
            self.assertEqual(Reply(COMMAND, "FAILED: " + wobbler), c.command("selectentity", "w", "Complex 0"))
            self.assertEqual(Reply(COMMAND, "FAILED: " + blur), c.command("selectentity", "b", "Complex 1"))
            self.assertEqual(Reply(COMMAND, "OK"), c.command("push"))
            self.assertEqual(1, self.error_log().count(wobbler))
        self.assertTrue(self.player.alive())


if __name__ == "__main__":
    unittest.main()
