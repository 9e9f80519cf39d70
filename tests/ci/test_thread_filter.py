"""The thread stage's filter (.ci/run's jit_tables): it leaves out the compiled code's
byte-identity tables over every project shader and keeps the PixelJit suite's own tests, as
.ci/run and the README say."""

import os
import subprocess
import unittest

CI_RUN = os.environ.get("CI_RUN", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".ci", "run"))
PROGRAM = os.environ.get("PLATFORM_D3D9_TESTS", "platform_d3d9_tests")


def listed(*options):
    """The tests the program lists under `options`, as Suite.Test."""
    out = subprocess.run([PROGRAM, "--gtest_list_tests"] + list(options), stdout=subprocess.PIPE,
                         universal_newlines=True, check=True, timeout=120).stdout
    tests, suite = [], ""
    for line in out.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        else:
            tests.append(suite + line.split("#")[0].strip())
    return tests


def thread_stage_tables():
    """jit_tables as .ci/run builds it."""
    script = 'eval "$(grep -E \'^jit_tables\\+?=\' "$1")"; printf %s "$jit_tables"'
    return subprocess.run(["bash", "-c", script, "filter", CI_RUN], stdout=subprocess.PIPE,
                          universal_newlines=True, check=True).stdout


class ThreadStageFilter(unittest.TestCase):
    def test_the_tables_are_left_out_and_the_suites_own_tests_run(self):
        tables = thread_stage_tables()
        self.assertTrue(tables)
        every = listed()
        run = set(listed("--gtest_filter=-" + tables))
        own = [t for t in every if t.startswith("PixelJit.")]
        shader_tables = [t for t in every if "/PixelJitShaders." in t]
        self.assertTrue(own and shader_tables, "the program lists neither kind")
        self.assertEqual([], [t for t in own if t not in run], "the PixelJit suite's own tests are left out")
        self.assertEqual([], [t for t in shader_tables if t in run], "the shader tables run")


if __name__ == "__main__":
    unittest.main()
