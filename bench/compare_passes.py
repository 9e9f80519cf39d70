#!/usr/bin/env python3
"""Side by side: our device's pixel-shader passes (bench/passes) against Mesa's llvmpipe
(bench/peer_passes), on one thread, each run pinned to one core.

Every round runs, for each pass, `peer_passes --one NAME` and `passes --one NAME` of each build
of ours (--ours, repeatable), in an order that rotates from round to round; each build's ratio
ours/peer is taken per round, so that a slow spell of the machine falls on both sides. Prints
per pass and build the median ratio of the rounds with its quartiles, and the medians of the
raw Mpixels per processor second.

Usage: compare_passes.py [--ours PATH]... [--peer PATH] [--pass NAME]... [--rounds R]
                         [--core C] [--seconds S]
--seconds goes to peer_passes only (bench/passes keeps its half second a measurement).
A PATH may follow NAME=VALUE words, the program's environment beside this one's, e.g.
--ours "MV_D3D9_VECTORS=avx2 build/bench/passes" --peer "LP_NATIVE_VECTOR_WIDTH=512 build/bench/peer_passes".
"""
import argparse
import os
import re
import shlex
import statistics
import subprocess
import sys

PASSES = [
    "ps 2.0 blur horizontal",
    "ps 2.0 blur vertical",
    "ps 2.0 blur composite",
    "grade",
    "wipe",
    "glare",
    "blur four taps",
    "blur 2.0 eight taps",
    "fractal",
    "fade",
    "glare over the picture",
    "particles",
    "break sprites",
]

# Both programs' lines: "<program> <pass>[ one thread]: <rate> Mpixels/processor-s".
LINE = re.compile(r"^\S*passes (.+?)( one thread)?: ([0-9.]+) Mpixels/processor-s$")


def program(text):
    """A --ours or --peer argument: its leading NAME=VALUE words, the rest its command."""
    words = shlex.split(text)
    env = {}
    while words and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0]):
        name, value = words.pop(0).split("=", 1)
        env[name] = value
    if not words:
        sys.exit("compare_passes: no program in %r" % text)
    return env, words


def run(command, core, name):
    """The one-thread figure of the pass `name` that `command` (environment, words) prints, run on `core`."""
    env, command = command
    result = subprocess.run(["taskset", "-c", str(core)] + command, capture_output=True, text=True,
                            env=dict(os.environ, **env))
    for line in result.stdout.splitlines():
        m = LINE.match(line.strip())
        if m and m.group(1) == name and m.group(2):
            return float(m.group(3))
    sys.exit("compare_passes: no figure for %r from %s (exit %d)\n%s" %
             (name, " ".join(command), result.returncode, result.stderr))


def quartiles(values):
    """Lower quartile, median, upper quartile."""
    if len(values) < 2:
        return values[0], values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[1], q[2]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ours", action="append", help="a build's passes (repeatable; default build/bench/passes)")
    parser.add_argument("--peer", default=os.path.join(root, "build", "bench", "peer_passes"))
    parser.add_argument("--pass", dest="passes", action="append", help="a pass (repeatable; default all)")
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--core", type=int, default=2)
    parser.add_argument("--seconds", help="peer_passes's least processor seconds a measurement")
    args = parser.parse_args()
    ours = args.ours or [os.path.join(root, "build", "bench", "passes")]
    names = args.passes or PASSES
    for name in names:
        if name not in PASSES:
            sys.exit("compare_passes: no pass %r (passes: %s)" % (name, ", ".join(PASSES)))
    peer_env, peer_words = program(args.peer)
    peer = (peer_env, peer_words + ["--one"] + (["--seconds", args.seconds] if args.seconds else []))
    programs = [peer]  # 0: the peer; 1...: ours
    for text in ours:
        env, words = program(text)
        programs.append((env, words + ["--one"]))

    rates = {(name, p): [] for name in names for p in range(len(programs))}
    for r in range(args.rounds):
        for name in names:
            order = list(range(len(programs)))
            order = order[r % len(order):] + order[:r % len(order)]
            for p in order:
                rate = run((programs[p][0], programs[p][1] + [name]), args.core, name)
                rates[(name, p)].append(rate)
                print("round %d/%d %s %s: %.2f" % (r + 1, args.rounds, name, "#%d" % p if p else "peer", rate),
                      file=sys.stderr, flush=True)

    width = max(len(n) for n in names)
    print("%-*s  %-5s  %-25s  %10s  %10s" % (width, "pass", "build", "ours/peer median [q1, q3]", "ours Mpx/s",
                                            "peer Mpx/s"))
    for name in names:
        peer_rates = rates[(name, 0)]
        for b in range(len(ours)):
            ratios = [o / p for o, p in zip(rates[(name, b + 1)], peer_rates)]
            q1, median, q3 = quartiles(ratios)
            ratio = "%.3f [%.3f, %.3f]" % (median, q1, q3)
            print("%-*s  %-5s  %-25s  %10.2f  %10.2f" % (width, name, "#%d" % (b + 1), ratio,
                                                        statistics.median(rates[(name, b + 1)]),
                                                        statistics.median(peer_rates)))
    for b, path in enumerate(ours):
        print("#%d: %s" % (b + 1, path))
    print("peer: %s, %d rounds on core %d" % (args.peer, args.rounds, args.core))


if __name__ == "__main__":
    main()
