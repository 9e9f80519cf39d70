#!/usr/bin/env python3
"""Mutation test of the bundled demo's pack: plays mutants of it with the built player.

usage: mutate_pack.py BUILD_DIR [--mutants N] [--seed S] [--jobs J] [--limit SECONDS]
                      [--tools DIR] [--without-script] [--keep DIR]

--tools names the folder of the packer and the script maker (default BUILD_DIR/tools); those
of a build without sanitizers start faster.

The base is the bundled demo (demo/script.src, the members the build made in BUILD_DIR/demo)
with its times divided by 20, so that a mutant that still plays ends after 0.6 s of music
instead of 12 s. Each mutant is a pack of those members made with the build's packer and
then damaged, one way per mutant, chosen from the classes below by a seeded generator, so
a run is the same every time:

  media    the bytes of one media member (scene, texture, pictures, tune) changed, its CRC
           made right again, so the member's reader gets the damage;
  archive  bytes of the archive itself changed (headers, sizes, CRCs, data) and left so;
  length   the pack-length field at the end of the program changed;
  script   the bytes of script.txt changed, CRC made right.

script.txt is the archive's first member, and the archive class may hit it too. A damaged
or missing script, one the interpreter gives up on and one that ends without starting the
timeline all end the player with a box. --without-script leaves the script whole (no script
class, and the archive class changes only what follows it), to look at the media alone;
--with-script, the default, is still accepted.

Every mutant runs headless ("-w -dim 64 48": the software device draws few pixels, which
keeps a run near 3 s under the sanitizers) in a folder of its own with a time limit. It passes when the
player ends by itself, with any status, without a signal and without a sanitizer report on
its standard error; a mutant still running at its limit counts as a hang. A failure prints
the mutant's number, class and what was changed, and --keep keeps the failing programs.
The last line is "pack mutants: N passed, N failed"; the exit status is 1 when any failed.
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SANITIZER = re.compile(rb"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|UndefinedBehaviorSanitizer")
MEDIA = ["cubes.vtr", "cube.tga", "mandel.png", "glow.png", "spark.png", "tune.ogg"]
CLASSES = ["media", "archive", "length"]

# A child forked while another thread has a program file open for writing holds that file
# open until its own exec, and running the program then fails with "Text file busy": the
# programs are written, and the children started, one at a time.
WRITE_OR_FORK = threading.Lock()


def start(args, **kwargs):
    """subprocess.Popen, never while a program file is being written."""
    with WRITE_OR_FORK:
        return subprocess.Popen(args, **kwargs)


def script_end(archive):
    """The offset in the archive just past the member script.txt (its header and data)."""
    at = 7  # the marker block
    while at + 7 <= len(archive):
        kind = archive[at + 2]
        flags, size = struct.unpack("<HH", archive[at + 3:at + 7])
        end = at + size
        if kind == 0x74:
            packed, = struct.unpack("<I", archive[at + 7:at + 11])
            name_size, = struct.unpack("<H", archive[at + 26:at + 28])
            end += packed
            if archive[at + 32:at + 32 + name_size].lower() == b"script.txt":
                return end
        elif flags & 0x8000:
            end += struct.unpack("<I", archive[at + 7:at + 11])[0]
        at = end
    raise ValueError("no script.txt in the archive")


def short_script(source):
    """The demo's script with every time of "setdemolength" and "nsi" divided by 20."""
    lines = []
    for line in source.splitlines():
        words = line.split()
        if words and words[0] == "setdemolength":
            line = "setdemolength %d" % (int(words[1]) // 20)
        elif words and words[0] == "nsi":
            line = " ".join(words[:3] + [str(int(w) // 20) for w in words[3:]])
        lines.append(line)
    return "\n".join(lines) + "\n"


def damage(data, rng):
    """The bytes changed in one of a few ways; returns (bytes, description)."""
    data = bytearray(data)
    how = rng.choice(["flip", "bytes", "zero", "cut", "insert", "swap"])
    if not data:
        return bytes(rng.randrange(256) for _ in range(rng.randint(1, 16))), "filled empty"
    at = rng.randrange(len(data))
    if how == "flip":
        count = rng.randint(1, 8)
        for _ in range(count):
            i = rng.randrange(len(data))
            data[i] ^= 1 << rng.randrange(8)
        return bytes(data), "%d bits flipped" % count
    if how == "bytes":
        n = min(rng.randint(1, 32), len(data) - at)
        data[at:at + n] = bytes(rng.randrange(256) for _ in range(n))
        return bytes(data), "%d random bytes at %d" % (n, at)
    if how == "zero":
        n = min(rng.randint(1, 64), len(data) - at)
        data[at:at + n] = bytes(n) if rng.random() < 0.5 else b"\xff" * n
        return bytes(data), "%d bytes blanked at %d" % (n, at)
    if how == "cut":
        return bytes(data[:at]), "cut at %d of %d" % (at, len(data))
    if how == "insert":
        n = rng.randint(1, 64)
        data[at:at] = bytes(rng.randrange(256) for _ in range(n))
        return bytes(data), "%d bytes inserted at %d" % (n, at)
    i, j = sorted(rng.sample(range(len(data)), 2)) if len(data) > 1 else (0, 0)
    data[i], data[j] = data[j], data[i]
    return bytes(data), "bytes %d and %d swapped" % (i, j)


def pack_tail(tools, members, scratch):
    """The data pack of the members (name -> bytes): the archive and its length field, what
    the packer appends to a program (here to an empty one, so that the player's program, a
    large file under the sanitizers, is neither read nor copied by it)."""
    folder = tempfile.mkdtemp(dir=scratch)
    try:
        empty = os.path.join(folder, "empty")
        open(empty, "wb").close()
        out = os.path.join(folder, "pack")
        args = [os.path.join(tools, "mvpack"), out, empty]
        for name, data in members.items():
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(data)
            args.append("%s=%s" % (name, path))
        if start(args).wait() != 0:
            raise RuntimeError("mvpack failed: %s" % " ".join(args))
        with open(out, "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(folder)


def write_program(program, tail, out):
    """out := the program's bytes followed by the tail, executable."""
    with WRITE_OR_FORK:
        shutil.copyfile(program, out)
        with open(out, "ab") as f:
            f.write(tail)
    os.chmod(out, 0o755)


def make_mutant(tools, program, base, clean, klass, rng, out, spare_script):
    """Plans mutant `out` of class `klass`: (what is done, a function that writes it). The
    damage is drawn here, in order, so that a seed always gives the same mutants; the writing
    may run later and in parallel. `clean` is the pack of the unchanged members."""
    members = dict(base)
    if klass in ("media", "script"):
        name = rng.choice([m for m in MEDIA if m in members]) if klass == "media" else "script.txt"
        members[name], what = damage(members[name], rng)
        scratch = os.path.dirname(os.path.dirname(out))
        return "%s: %s" % (name, what), lambda: write_program(program, pack_tail(tools, members, scratch), out)
    data = bytearray(clean)
    length = struct.unpack("<I", data[-4:])[0]
    start = len(data) - 4 - length
    if klass == "archive":
        archive = bytes(data[start:-4])
        keep = script_end(archive) if spare_script else 0
        tail, what = damage(archive[keep:], rng)
        if keep:
            what += " after the script"
        # The length field still tells the old size: a cut or insert moves the pack's start.
        data = data[:start] + archive[:keep] + tail + data[-4:]
    else:
        choice = rng.choice(["random", "zero", "larger", "smaller", "cut"])
        if choice == "cut":
            data = data[:-rng.randint(1, 3)]
            what = "length field cut"
        else:
            value = {"random": rng.randrange(1 << 32), "zero": 0, "larger": length + rng.randint(1, 1 << 20),
                     "smaller": rng.randrange(length)}[choice]
            data[-4:] = struct.pack("<I", value)
            what = "length field %s (%d for %d)" % (choice, value, length)
    data = bytes(data)
    return ("archive: %s" % what if klass == "archive" else what), lambda: write_program(program, data, out)


def run_mutant(path, limit):
    """(outcome, standard error): 'ok', 'signal N', 'hang' or 'sanitizer'."""
    folder = os.path.dirname(path)
    env = dict(os.environ, HOME=folder, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
               ASAN_OPTIONS="detect_leaks=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0",
               UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
    with open(os.path.join(folder, "stderr.txt"), "wb") as err:
        proc = start([path, "-w", "-dim", "64", "48"], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
        try:
            code = proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            code = None
    with open(os.path.join(folder, "stderr.txt"), "rb") as f:
        text = f.read()
    if SANITIZER.search(text):
        return "sanitizer", text
    if code is None:
        return "hang", text
    if code < 0:
        return "signal %d" % -code, text
    return "ok", text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--mutants", type=int, default=200)
    parser.add_argument("--seed", type=int, default=22)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--limit", type=float, default=60.0)
    parser.add_argument("--tools")
    parser.add_argument("--with-script", dest="with_script", action="store_true", default=True)
    parser.add_argument("--without-script", dest="with_script", action="store_false")
    parser.add_argument("--keep")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    tools = os.path.abspath(args.tools or os.path.join(build, "tools"))
    classes = CLASSES + (["script"] if args.with_script else [])

    work = tempfile.mkdtemp(prefix="mvmutants.")
    try:
        demo = os.path.join(build, "demo")
        base = {"script.txt": b""}  # first in the archive
        for name in MEDIA:
            if os.path.exists(os.path.join(demo, name)):
                with open(os.path.join(demo, name), "rb") as f:
                    base[name] = f.read()
        source = os.path.join(work, "script.src")
        with open(os.path.join(ROOT, "demo", "script.src")) as f:
            short = short_script(f.read())
        with open(source, "w") as f:
            f.write(short)
        compiled = os.path.join(work, "script.txt")
        subprocess.run([os.path.join(tools, "mvscript"), source, compiled], check=True)
        with open(compiled, "rb") as f:
            base["script.txt"] = f.read()
        program = os.path.join(build, "bin", "zirbel")
        clean = pack_tail(tools, base, work)

        # The unchanged short demo must play and end by itself, or nothing below means much.
        os.makedirs(os.path.join(work, "base"))
        write_program(program, clean, os.path.join(work, "base", "zirbel-demo"))
        started = time.time()
        outcome, text = run_mutant(os.path.join(work, "base", "zirbel-demo"), args.limit)
        print("base demo: %s in %.1f s" % (outcome, time.time() - started))
        if outcome != "ok":
            sys.stdout.write(text.decode("utf-8", "replace")[-3000:])
            print("pack mutants: 0 passed, %d failed" % args.mutants)
            return 1

        rng = random.Random(args.seed)
        plans = []
        for i in range(args.mutants):
            folder = os.path.join(work, "m%04d" % i)
            os.makedirs(folder)
            path = os.path.join(folder, "zirbel-demo")
            klass = rng.choice(classes)
            what, write = make_mutant(tools, program, base, clean, klass, rng, path, not args.with_script)
            plans.append((i, klass, what, path, write))

        failed = []
        started = time.time()
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            def make_and_run(plan):
                plan[4]()
                return run_mutant(plan[3], args.limit)
            futures = {pool.submit(make_and_run, plan): plan for plan in plans}
            for future in concurrent.futures.as_completed(futures):
                i, klass, what, path, _ = futures[future]
                outcome, text = future.result()
                if outcome != "ok":
                    failed.append((i, klass, what, outcome, text, path))
                if outcome == "ok":
                    shutil.rmtree(os.path.dirname(path), ignore_errors=True)
        for i, klass, what, outcome, text, path in sorted(failed, key=lambda f: f[0]):
            print("mutant %d (%s, %s): %s" % (i, klass, what, outcome))
            sys.stdout.write(text.decode("utf-8", "replace")[-2000:] + "\n")
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                shutil.copy(path, os.path.join(args.keep, "mutant%04d" % i))
        print("pack mutants of %s in %.0f s (seed %d, limit %.0f s)" %
              (",".join(classes), time.time() - started, args.seed, args.limit))
        print("pack mutants: %d passed, %d failed" % (len(plans) - len(failed), len(failed)))
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
