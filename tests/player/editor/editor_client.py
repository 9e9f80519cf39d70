"""A small editor client for the player's command protocol, and a fixture that starts the player.

Wire form of a message: "<size>;<type>;<text>;" with decimal numbers. The size counts the
characters of the three field texts (its own digits included), so a reply whose text holds ";"
is read by its length. Types: 1 command or its reply, 2 text, 3 argument, 4 list items,
5 list end. The player serves one client at a time on 127.0.0.1.
"""

import os
import random
import re
import shutil
import socket
import subprocess
import tempfile
import time

COMMAND, TEXT, ARGUMENT, LIST_ITEM, LIST_END = 1, 2, 3, 4, 5

# Every wait is bounded, so a player that stops answering fails the test instead of hanging it.
REPLY_TIMEOUT = 60.0


def _digits(value):
    return len(str(value))


def message_size(text_length, msg_type):
    """The size field of a message: text length + type digits + its own digits."""
    size = text_length + _digits(msg_type)
    before = _digits(size)
    size += before
    after = _digits(size)
    if after > before:
        size += after - before
    return size


def encode(msg_type, text):
    data = text.encode("latin-1")
    return b"%d;%d;%s;" % (message_size(len(data), msg_type), msg_type, data)


class Reply:
    def __init__(self, msg_type, text):
        self.type = msg_type
        self.text = text

    def __repr__(self):
        return "Reply(%d, %r)" % (self.type, self.text)

    def __eq__(self, other):
        return isinstance(other, Reply) and (self.type, self.text) == (other.type, other.text)


class EditorClient:
    """One TCP connection to the player."""

    def __init__(self, port, timeout=REPLY_TIMEOUT):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""

    def close(self):
        if self.sock:
            self.sock.close()
            self.sock = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send_raw(self, data):
        self.sock.sendall(data)

    def send(self, msg_type, text):
        self.send_raw(encode(msg_type, text))

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("the player closed the connection")
        self.buffer += chunk

    def _field(self):
        while b";" not in self.buffer:
            self._fill()
        head, _, self.buffer = self.buffer.partition(b";")
        return head

    def read(self):
        """The next message from the player."""
        size = int(self._field() or b"0")
        msg_type = int(self._field() or b"0")
        length = size - _digits(size) - _digits(msg_type)
        if length >= 0:
            while len(self.buffer) < length + 1:
                self._fill()
            if self.buffer[length:length + 1] == b";":
                text = self.buffer[:length]
                self.buffer = self.buffer[length + 1:]
                return Reply(msg_type, text.decode("latin-1"))
        # A size that does not fit the text (an echoed message): the text ends at the next ";".
        return Reply(msg_type, self._field().decode("latin-1"))

    def argument(self, value):
        """Pushes one argument and checks its "OK"."""
        self.send(ARGUMENT, str(value))
        reply = self.read()
        if reply != Reply(ARGUMENT, "OK"):
            raise AssertionError("argument %r answered %r" % (value, reply))

    def command(self, name, *args):
        """Sends the arguments in the order the handler lists them (pushing the last first),
        then the command; returns the command's first reply."""
        for value in reversed(args):
            self.argument(value)
        self.send(COMMAND, name)
        return self.read()

    def read_until(self, last):
        """Messages up to and including the first for which last(message) holds."""
        items = []
        while True:
            reply = self.read()
            items.append(reply)
            if last(reply):
                return items


def free_port():
    """A port free right now, below the range the system hands out to outgoing connections, so
    that no client of another test takes it before the player binds it."""
    rng = random.Random()
    while True:
        port = rng.randrange(20000, 32000)
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS for %d" % pid)


class Player:
    """The player with "-i NET <port>" under SDL's dummy drivers, in a scratch directory that
    holds the test plug-in; stopped (and killed if need be) on close."""

    def __init__(self, program, plugin_dir):
        self.dir = tempfile.mkdtemp(prefix="editor-e2e-")
        # The player runs in the scratch directory: names relative to here must not move.
        program = os.path.abspath(program) if os.sep in program else program
        plugin_dir = os.path.abspath(plugin_dir)
        self.plugin_dir = plugin_dir
        self.program = program
        self.stderr = open(os.path.join(self.dir, "stderr.txt"), "wb")
        self._start()

    def _start(self):
        self.port = free_port()
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        self.process = subprocess.Popen(
            [self.program, "-w", "-i", "NET", str(self.port), "-pl", self.plugin_dir],
            cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=self.stderr)

    def sanitized(self):
        """True when the player runs with AddressSanitizer, whose allocator keeps freed memory
        (so its size says nothing about leaks, which ASan checks itself at exit): g++ links its
        runtime as libasan, clang into the program, and both map the shadow's guard gap."""
        with open("/proc/%d/maps" % self.process.pid) as maps:
            text = maps.read()
        return "libasan" in text or re.search(r"^8fff7000-", text, re.M) is not None

    def connect(self, timeout=REPLY_TIMEOUT):
        """A client, once the port accepts connections."""
        deadline = time.monotonic() + timeout
        restarts = 0
        while True:
            if self.process.poll() is not None and "Address already in use" in self.log() and restarts < 3:
                # Another program took the port between the probe and the player's bind.
                restarts += 1
                self._start()
                continue
            if self.process.poll() is not None:
                raise RuntimeError("the player ended with %d: %s" % (self.process.returncode, self.log()))
            try:
                return EditorClient(self.port)
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

    def alive(self):
        return self.process.poll() is None

    def log(self):
        self.stderr.flush()
        with open(os.path.join(self.dir, "stderr.txt"), "rb") as text:
            return text.read().decode("latin-1")

    def wait(self, timeout=REPLY_TIMEOUT):
        return self.process.wait(timeout=timeout)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def close(self):
        """Ends the player ("quit", or a kill when it does not answer); idempotent. Its
        standard error stays readable as last_log."""
        if self.stderr.closed:
            return
        if self.process.poll() is None:
            try:
                with EditorClient(self.port, timeout=5) as client:
                    client.send(COMMAND, "quit")
                    client.read()
            except OSError:
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.last_log = self.log()
        self.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)
