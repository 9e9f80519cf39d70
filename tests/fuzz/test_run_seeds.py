"""fuzz/run.sh's seeds: the folders and patterns a program's .dirs file lists reach the program,
and one that names nothing fails the run, naming it, before any program starts."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

RUN_SH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz", "run.sh")

# A stand-in fuzz program: writes the folders it was given, then the stats line run.sh reads.
FAKE = """#!/bin/sh
for a in "$@"; do case $a in -*) ;; *) echo "$a" >> "$SEEDS_SEEN" ;; esac; done
echo "stat::number_of_executed_units: 1"
"""


class Seeds(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.top)
        self.root = os.path.join(self.top, "root")
        self.build = os.path.join(self.top, "build")
        os.makedirs(os.path.join(self.root, "fuzz", "corpus"))
        os.makedirs(os.path.join(self.root, "seeds", "folder"))
        with open(os.path.join(self.root, "seeds", "a.fx"), "w") as f:
            f.write("technique t {}\n")
        os.makedirs(os.path.join(self.build, "bin"))
        os.makedirs(os.path.join(self.build, "made"))
        shutil.copy(RUN_SH, os.path.join(self.root, "fuzz", "run.sh"))
        program = os.path.join(self.build, "bin", "fake_fuzz")
        with open(program, "w") as f:
            f.write(FAKE)
        os.chmod(program, stat.S_IRWXU)
        self.seen = os.path.join(self.top, "seen")

    def run_with(self, lines):
        with open(os.path.join(self.root, "fuzz", "corpus", "fake_fuzz.dirs"), "w") as f:
            f.write("\n".join(lines))  # the last line without its newline, as editors leave it
        env = dict(os.environ, SEEDS_SEEN=self.seen, FUZZ_JOBS="1")
        return subprocess.run(["bash", os.path.join(self.root, "fuzz", "run.sh"), self.build, "1"],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              universal_newlines=True, timeout=60)

    def test_every_listed_seed_reaches_the_program(self):
        done = self.run_with(["seeds/folder", "", "BUILD/made", "seeds/*.fx"])
        self.assertEqual(0, done.returncode, done.stdout)
        with open(self.seen) as f:
            seen = f.read().split()
        self.assertIn(os.path.join(self.root, "seeds", "folder"), seen)
        self.assertIn(os.path.join(self.build, "made"), seen)
        # The pattern's files are copied into one folder of the run's own.
        copies = [s for s in seen if s.endswith("fake_fuzz.files")]
        self.assertEqual(1, len(copies), seen)

    def test_a_seed_that_names_nothing_fails_the_run_naming_it(self):
        for missing in ["seeds/gone", "BUILD/demo/*.rbp", "seeds/*.vtr", "seeds/folder/last"]:
            with self.subTest(missing=missing):
                if os.path.exists(self.seen):
                    os.remove(self.seen)
                done = self.run_with(["seeds/folder", missing])
                self.assertNotEqual(0, done.returncode, done.stdout)
                self.assertIn('fake_fuzz: the seed "%s"' % missing, done.stdout)
                self.assertFalse(os.path.exists(self.seen), "a program ran")


if __name__ == "__main__":
    unittest.main()
