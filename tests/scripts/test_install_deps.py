"""scripts/install-deps.sh against stand-ins for the package tools: it waits for a package
lock another install holds (within its limit) and fails at once on any other error."""

import os
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "install-deps.sh")
LOCKED = "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)"


class InstallDeps(unittest.TestCase):
    def run_script(self, refusals, error, limit="600"):
        """Runs the script with no package installed and an apt-get that refuses its first
        `refusals` calls with `error`; returns (status, the apt-get calls' arguments, output)."""
        with tempfile.TemporaryDirectory() as bin_dir:
            calls = os.path.join(bin_dir, "calls")
            tools = {
                "dpkg-query": "exit 1",
                "sudo": 'exec "$@"',
                "sleep": "exit 0",  # the retries' pause, not waited for here
                "apt-get": 'echo "$*" >> %s\n[ "$(wc -l < %s)" -gt %d ] && exit 0\necho "%s" >&2\nexit 100'
                           % (calls, calls, refusals, error),
            }
            for name, body in tools.items():
                path = os.path.join(bin_dir, name)
                with open(path, "w") as f:
                    f.write("#!/bin/sh\n%s\n" % body)
                os.chmod(path, 0o755)
            env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"], APT_LOCK_WAIT=limit)
            done = subprocess.run(["bash", SCRIPT], env=env, capture_output=True, text=True, timeout=60)
            with open(calls) as f:
                return done.returncode, f.read().splitlines(), done.stdout + done.stderr

    def test_a_held_lock_is_waited_for(self):
        status, calls, output = self.run_script(2, LOCKED)
        self.assertEqual(0, status, output)
        self.assertIn("waiting up to 600 s", output)
        self.assertEqual(4, len(calls), calls)  # update refused twice, then update and install
        for call in calls:
            self.assertIn("-o DPkg::Lock::Timeout=600", call)
        self.assertIn(" install ", " %s " % calls[3])

    def test_a_lock_held_past_the_limit_fails(self):
        status, calls, output = self.run_script(5, LOCKED, limit="0")
        self.assertNotEqual(0, status)
        self.assertEqual(1, len(calls), calls)
        self.assertIn(LOCKED, output)

    def test_another_failure_ends_at_once(self):
        status, calls, output = self.run_script(5, "E: Unable to locate package libstb-dev")
        self.assertNotEqual(0, status)
        self.assertEqual(1, len(calls), calls)
        self.assertIn("Unable to locate package", output)


if __name__ == "__main__":
    unittest.main()
