"""A capture cut short by SIGINT or SIGTERM ends as closing the window does: its files are
closed with their index (every frame written is in it) and the closing line names them."""
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import unittest

DEMO = os.path.join(os.environ.get("ZIRBEL_BUILD_DIR", "build"), "bin", "zirbel-demo")


def probe(path, entries):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-count_frames", "-show_entries",
                          "stream=" + entries, "-of", "csv=p=0", path],
                         capture_output=True, text=True, check=True).stdout
    return out.strip().split(",")


class CutCapture(unittest.TestCase):
    def test_a_signal_closes_the_capture_with_its_index(self):
        if not shutil.which("ffprobe"):
            self.skipTest("ffprobe not installed")
        for sig, codec in ((signal.SIGINT, []), (signal.SIGTERM, ["-codec", "h264"])):
            with self.subTest(signal=sig.name, codec=codec), tempfile.TemporaryDirectory() as home:
                os.mkdir(os.path.join(home, "tmp"))
                env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
                p = subprocess.Popen([DEMO, "-s", "-w", "-video"] + codec, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, text=True, env=env)
                # A run that never shows its progress or never ends fails here, not by CTest's time-out.
                watchdog = threading.Timer(240, p.kill)
                watchdog.start()
                try:
                    for line in p.stderr:
                        if line.startswith("capture: ") and " frames, " in line:
                            break
                    p.send_signal(sig)
                    rest = p.stderr.read()
                    status = p.wait()
                finally:
                    watchdog.cancel()
                self.assertEqual(status, 0, rest)
                self.assertIn("ending the run", rest)
                self.assertIn("capture: wrote ", rest)
                path = os.path.join(home, "tmp", "bla.01.avi")
                indexed, read = probe(path, "nb_frames,nb_read_frames")
                self.assertGreater(int(read), 0)
                self.assertEqual(indexed, read, "the header's frame count is every frame the file holds")


if __name__ == "__main__":
    unittest.main()
