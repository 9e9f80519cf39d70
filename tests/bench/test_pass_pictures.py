"""bench/passes and its twin bench/peer_passes draw the same passes: each pass's picture from
the one program matches the other's, within what two rasterisers' filtering and rounding
differ by. A pass changed in one program and not in the other (another formula, a tap, a
constant, a sampler state) fails here."""

import os
import subprocess
import tempfile
import unittest

WIDTH, HEIGHT = 640, 480
# Per channel the two rasterisers' filters differ by a few steps (as measured: at most 4, a
# mean of at most 0.25); a nearest-texel read whose pixel centre falls on a texel's edge may
# take the neighbour (about 0.1 % of the pixels of the fade and the fractal).
NEAR = 4             # a channel this close is the same
MAX_APART = 0.005    # the share of pixels with a channel further apart
MAX_MEAN = 0.5       # the mean difference of a channel


def difference(ours, peer):
    """(share of pixels with a channel more than NEAR apart, mean channel difference)."""
    apart = total = 0
    for p in range(0, len(ours), 4):
        worst = 0
        for c in range(p, p + 4):
            d = abs(ours[c] - peer[c])
            total += d
            worst = max(worst, d)
        apart += worst > NEAR
    return apart / (len(ours) // 4), total / len(ours)


class PassPictures(unittest.TestCase):
    def setUp(self):
        self.passes = os.environ.get("PASSES_PROGRAM")
        self.peer = os.environ.get("PEER_PASSES_PROGRAM")
        if not self.passes:
            self.skipTest("PASSES_PROGRAM is not set")
        if not self.peer or not os.path.exists(self.peer):
            self.skipTest("bench/peer_passes is not built: OSMesa (libosmesa6-dev, from "
                          "scripts/install-deps.sh) is missing")

    def pictures(self, program, folder, env=None):
        done = subprocess.run([program, "--picture", folder], capture_output=True, text=True, timeout=600,
                              env=dict(os.environ, **(env or {})))
        self.assertEqual(0, done.returncode, done.stdout + done.stderr)
        return sorted(os.listdir(folder))

    def test_every_pass_draws_alike(self):
        with tempfile.TemporaryDirectory() as ours, tempfile.TemporaryDirectory() as peer:
            # llvmpipe on the calling thread: the test needs no more.
            names = self.pictures(self.peer, peer, {"LP_NUM_THREADS": "0"})
            ours_names = self.pictures(self.passes, ours)
            self.assertEqual([], [n for n in names if n not in ours_names], "passes the twin has alone")
            # The pixel-shader passes, the fractal and the fade, the three dearest states.
            self.assertGreaterEqual(len(names), 13)
            for name in names:
                with self.subTest(name[:-len(".bgra")]):
                    with open(os.path.join(ours, name), "rb") as a, open(os.path.join(peer, name), "rb") as b:
                        mine, theirs = a.read(), b.read()
                    self.assertEqual(WIDTH * HEIGHT * 4, len(mine))
                    self.assertEqual(len(mine), len(theirs))
                    apart, mean = difference(mine, theirs)
                    self.assertLessEqual(apart, MAX_APART, "%.2f %% of the pixels differ, mean %.2f" %
                                         (apart * 100, mean))
                    self.assertLessEqual(mean, MAX_MEAN, "%.2f %% of the pixels differ, mean %.2f" %
                                         (apart * 100, mean))


if __name__ == "__main__":
    unittest.main()
