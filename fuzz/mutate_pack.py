#!/usr/bin/env python3
"""Mutation test of the bundled demo's pack: plays mutants of it with the built player.

usage: mutate_pack.py BUILD_DIR [--mutants N] [--seed S] [--jobs J] [--limit SECONDS]
                      [--tools DIR] [--without-script] [--keep DIR]

--tools names the folder of the packer and the script maker (default BUILD_DIR/tools); those
of a build without sanitizers start faster.

The base is the bundled demo: exactly the members of the pack the build appended to
BUILD_DIR/bin/zirbel-demo (the script, the tune, the scenes, pictures, paths, points and
effect files; the build's folder of them holds other files too), the script made again from
demo/script.src with its times divided by 120, so that a mutant that still plays ends after
0.6 s of music instead of 72 s. Before any mutant, that base must play to its end with
status 0, without a box and with an empty Error.log: otherwise the mutants would only damage
a demo that fails already. Each mutant is a pack of those members made with the build's
packer and then damaged, one way per mutant, chosen from the classes below by a seeded
generator, so a run is the same every time:

  media    the bytes of one media member (every member but the script) changed, its CRC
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
keeps a run short under the sanitizers) in a folder of its own with a time limit. It passes
when the player ends by itself without a signal and without a sanitizer report on its
standard error, and either said what went wrong in a message box or ended cleanly (status
0); a mutant still running at its limit counts as a hang, and one that fails with another
status without a box failed silently. A fault the structured-exception translator turned
into an exception (an access violation, an illegal instruction, ... in code the sanitizers
do not see, such as the tune's decoder, SDL or the generated pixel code) fails as well,
whatever box followed it: its text, "A Win32 structured exception has occurred", is looked
for on standard error and in Error.log (where every such exception no handler logged is
written when it is destroyed). "-noseh" would not do: it leaves only the start-up without
the translator, since the script's reader installs it on the main thread in any case. A failure prints the mutant's number, class and what
was changed, and --keep keeps the failing programs. The outcomes are counted by kind.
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
BOX = re.compile(rb"^msgbox: ", re.M)
STRUCTURED = b"A Win32 structured exception has occurred"
SPEED_UP = 120  # the demo's times are divided by this
CLASSES = ["media", "archive", "length"]

# A child forked while another thread has a program file open for writing holds that file
# open until its own exec, and running the program then fails with "Text file busy": the
# programs are written, and the children started, one at a time.
WRITE_OR_FORK = threading.Lock()


def start(args, **kwargs):
    """subprocess.Popen, never while a program file is being written."""
    with WRITE_OR_FORK:
        return subprocess.Popen(args, **kwargs)


def archive_members(archive):
    """(name, header offset, end offset) of each file member of a RAR 2.0 archive, in order."""
    at = 7  # the marker block
    while at + 7 <= len(archive):
        kind = archive[at + 2]
        flags, size = struct.unpack("<HH", archive[at + 3:at + 7])
        end = at + size
        if kind == 0x74:
            packed, = struct.unpack("<I", archive[at + 7:at + 11])
            name_size, = struct.unpack("<H", archive[at + 26:at + 28])
            end += packed
            yield archive[at + 32:at + 32 + name_size].decode("latin-1"), at, end
        elif flags & 0x8000:
            end += struct.unpack("<I", archive[at + 7:at + 11])[0]
        at = end


def script_end(archive):
    """The offset in the archive just past the member script.txt (its header and data)."""
    for name, _, end in archive_members(archive):
        if name.lower() == "script.txt":
            return end
    raise ValueError("no script.txt in the archive")


def pack_members(program):
    """name -> bytes of every member of the data pack at the end of `program`, in the pack's
    order. The packer stores its members, so each one's bytes are its data as they are."""
    with open(program, "rb") as f:
        data = f.read()
    length, = struct.unpack("<I", data[-4:])
    archive = data[len(data) - 4 - length:-4]
    members = {}
    for name, at, end in archive_members(archive):
        header_size, = struct.unpack("<H", archive[at + 5:at + 7])
        if archive[at + 25] != 0x30:
            raise ValueError("member %s of %s is not stored" % (name, program))
        members[name] = archive[at + header_size:end]
    if not members:
        raise ValueError("no data pack in %s" % program)
    return members


def short_script(source):
    """The demo's script with every time of "setdemolength" and "nsi" divided by SPEED_UP."""
    lines = []
    for line in source.splitlines():
        words = line.split()
        if words and words[0] == "setdemolength":
            line = "setdemolength %d" % (int(words[1]) // SPEED_UP)
        elif words and words[0] == "nsi":
            line = " ".join(words[:3] + [str(int(w) // SPEED_UP) for w in words[3:]])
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
        name = rng.choice([m for m in members if m != "script.txt"]) if klass == "media" else "script.txt"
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


def error_log_lines(folder):
    """The lines of the run's Error.log but its start and end lines."""
    try:
        with open(os.path.join(folder, "Error.log"), "rb") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return []
    return [line for line in lines if line.strip() and not line.startswith(b"*** ")]


def run_mutant(path, limit):
    """(outcome, standard error, status): outcome 'box', 'clean', 'signal N', 'hang',
    'sanitizer', 'structured exception' or 'silent failure' (another status without a box);
    status None for a hang or a signal."""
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
        return "sanitizer", text, code
    if code is None:
        return "hang", text, None
    if code < 0:
        return "signal %d" % -code, text, None
    # A fault is no refusal, even when the box that follows reads like one.
    faults = [line for line in error_log_lines(folder) if STRUCTURED in line]
    if STRUCTURED in text or faults:
        return "structured exception", text + b"".join(b"Error.log: " + line + b"\n" for line in faults), code
    if BOX.search(text):
        return "box", text, code
    if code == 0:
        return "clean", text, code
    return "silent failure", text, code


PASSED = ("box", "clean")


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
        base = pack_members(os.path.join(build, "bin", "zirbel-demo"))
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

        # The unchanged short demo must play to its end without a box or an error, or the
        # mutants would only damage a demo that fails already.
        os.makedirs(os.path.join(work, "base"))
        write_program(program, clean, os.path.join(work, "base", "zirbel-demo"))
        started = time.time()
        outcome, text, code = run_mutant(os.path.join(work, "base", "zirbel-demo"), args.limit)
        errors = error_log_lines(os.path.join(work, "base"))
        print("base demo of %d members: %s in %.1f s, %d Error.log lines" %
              (len(base), outcome, time.time() - started, len(errors)))
        if outcome != "clean" or errors:
            sys.stdout.write(text.decode("utf-8", "replace")[-3000:])
            sys.stdout.write(b"\n".join(errors[:40]).decode("utf-8", "replace") + "\n")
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
            kinds = {}
            futures = {pool.submit(make_and_run, plan): plan for plan in plans}
            for future in concurrent.futures.as_completed(futures):
                i, klass, what, path, _ = futures[future]
                outcome, text, code = future.result()
                kinds[outcome] = kinds.get(outcome, 0) + 1
                if outcome not in PASSED:
                    if code is not None:
                        outcome += " (status %d)" % code
                    failed.append((i, klass, what, outcome, text, path))
                else:
                    shutil.rmtree(os.path.dirname(path), ignore_errors=True)
        for i, klass, what, outcome, text, path in sorted(failed, key=lambda f: f[0]):
            print("mutant %d (%s, %s): %s" % (i, klass, what, outcome))
            sys.stdout.write(text.decode("utf-8", "replace")[-2000:] + "\n")
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                shutil.copy(path, os.path.join(args.keep, "mutant%04d" % i))
        print("pack mutants of %s in %.0f s (seed %d, limit %.0f s): %s" %
              (",".join(classes), time.time() - started, args.seed, args.limit,
               ", ".join("%d %s" % (n, kind) for kind, n in sorted(kinds.items()))))
        print("pack mutants: %d passed, %d failed" % (len(plans) - len(failed), len(failed)))
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
