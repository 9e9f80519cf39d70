"""Every CTest entry runs with MV_D3D9_JIT_CACHE set: one without it would keep compiled
routines in the caller's own cache folder ($XDG_CACHE_HOME, ~/.cache)."""

import json
import os
import subprocess
import unittest

BUILD = os.environ.get("BUILD_DIR", ".")
CTEST = os.environ.get("CTEST", "ctest")


class CacheEnvironment(unittest.TestCase):
    def test_every_entry_keeps_the_routine_cache_off(self):
        listing = subprocess.run([CTEST, "--show-only=json-v1"], cwd=BUILD, stdout=subprocess.PIPE,
                                 universal_newlines=True, check=True, timeout=300).stdout
        tests = json.loads(listing)["tests"]
        self.assertGreater(len(tests), 1)
        bare = []
        for test in tests:
            environment = [p.get("value", []) for p in test.get("properties", []) if p["name"] == "ENVIRONMENT"]
            if not any(v.startswith("MV_D3D9_JIT_CACHE=") for values in environment for v in values):
                bare.append(test["name"])
        self.assertEqual([], bare, "entries that may write routines into the user's cache folder")


if __name__ == "__main__":
    unittest.main()
