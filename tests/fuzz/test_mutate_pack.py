"""fuzz/mutate_pack.py's own parts: what it counts as handled, and which members it packs."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz"))
import mutate_pack  # noqa: E402

MVPACK = os.environ.get("MVPACK_PROGRAM", "mvpack")
FAULT = ("A Win32 structured exception has occurred at address 0x55d0c1a2: "
         "'access violation' (0xc0000005)")


class RunMutant(unittest.TestCase):
    # Stand-ins for the player: what each writes to standard error and Error.log, its status,
    # and the outcome the mutation test must give it.
    CASES = [
        ("refusal", "msgbox: Zirbel.W32: Could not open the scene.", "", 1, "box"),
        ("clean end", "", "", 0, "clean"),
        ("fault in the box", "msgbox: Zirbel.W32: %s" % FAULT, "", 1, "structured exception"),
        ("fault in a command's box", "msgbox: : %s" % FAULT, "", 0, "structured exception"),
        ("fault only in Error.log", "msgbox: Zirbel.W32: The scene is damaged.",
         "***  Log started\n%s\n" % FAULT, 1, "structured exception"),
    ]

    def test_a_translated_fault_is_no_refusal(self):
        for name, stderr, error_log, status, outcome in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                program = os.path.join(folder, "zirbel-demo")
                with open(program, "w") as f:
                    f.write("#!/bin/sh\n")
                    if stderr:
                        f.write("echo \"%s\" >&2\n" % stderr)
                    if error_log:
                        f.write("printf '%s' > Error.log\n" % error_log.replace("\n", "\\n"))
                    f.write("exit %d\n" % status)
                os.chmod(program, 0o755)
                self.assertEqual(outcome, mutate_pack.run_mutant(program, 30)[0])


class PackMembers(unittest.TestCase):
    def test_the_members_are_the_packs_own_in_order(self):
        members = [("script.txt", b"setdemolength 600\n"), ("tune.ogg", bytes(range(256)) * 3),
                   ("POINTS.VPOS", b""), ("halo.fx", b"technique t {}\n")]
        with tempfile.TemporaryDirectory() as folder:
            program = os.path.join(folder, "player")
            with open(program, "wb") as f:
                f.write(b"\x7fELF program bytes")
            args = [MVPACK, os.path.join(folder, "zirbel-demo"), program]
            for name, data in members:
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
                args.append("%s=%s" % (name, os.path.join(folder, name)))
            subprocess.run(args, check=True)
            # The folder the members came from holds other files too; only the pack counts.
            self.assertEqual(members, list(mutate_pack.pack_members(os.path.join(folder, "zirbel-demo")).items()))


if __name__ == "__main__":
    unittest.main()
