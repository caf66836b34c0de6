#!/usr/bin/env python3
"""ravavu-cli's figures, run as the command of virtual-controller (bench/run_bench.py starts it):

    cli_inside.py identify CLI MINIMAL RUNS   start-to-exit time and peak RSS of `CLI identify`
                                              and of the minimal hidapi program, alternating
    cli_inside.py burst CLI COUNT RATE        `CLI log --json` while the controller sends COUNT
                                              numbered texts at RATE a second and then leaves

Prints "key value" lines."""
import json
import os
import statistics
import subprocess
import sys
import time

from vc_events import texts_read_and_overruns

CONTROL = os.environ["RAVKO_VC_CONTROL"]
EVENTS = os.environ["RAVKO_VC_EVENTS"]


def timed(cmd):
    """Wall time in ms from just before the start to the exit, and peak RSS in KB. The peak is
    taken by GNU time: a child of this interpreter would count the interpreter's own pages, which
    it holds until it runs the program."""
    start = time.monotonic_ns()
    done = subprocess.run(["/usr/bin/time", "-f", "peak-rss-kb %M"] + cmd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    elapsed = (time.monotonic_ns() - start) / 1e6
    if done.returncode != 0:
        sys.exit("%s exited with %d" % (" ".join(cmd), done.returncode))
    rss = [int(line.split()[1]) for line in done.stderr.splitlines()
           if line.startswith("peak-rss-kb ")]
    return elapsed, rss[-1]


def control(line):
    mark = os.path.getsize(EVENTS)
    with open(CONTROL, "w", encoding="ascii") as fifo:
        fifo.write(line + "\n")
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        with open(EVENTS, "rb") as f:
            f.seek(mark)
            if ("control " + line).encode() in f.read():
                return
        time.sleep(0.01)
    sys.exit("no answer to " + line)


def identify(cli, minimal, runs):
    figures = {"cli": ([], []), "minimal": ([], [])}
    for _ in range(2):  # warm the caches
        timed([cli, "identify"])
        timed([minimal])
    for _ in range(runs):
        for name, cmd in (("cli", [cli, "identify"]), ("minimal", [minimal])):
            ms, rss = timed(cmd)
            figures[name][0].append(ms)
            figures[name][1].append(rss)
    for name, (times, rss) in figures.items():
        print("%s_ms %.3f" % (name, statistics.median(times)))
        print("%s_rss_kb %d" % (name, max(rss)))


def burst(cli, count, rate):
    mark = os.path.getsize(EVENTS)
    child = subprocess.Popen([cli, "log", "--json"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
    json.loads(child.stdout.readline())  # the announcement
    control("unplug-after %d" % count)
    control("flood %d" % rate)
    numbers, first, last = [], None, None
    for line in child.stdout:
        now = time.monotonic()
        first = first or now
        last = now
        numbers.append(int(json.loads(line)["text"].split()[1]))
    child.wait()
    control("flood 0")
    in_order = numbers == list(range(numbers[0], numbers[0] + len(numbers))) if numbers else False
    print("texts %d" % len(numbers))
    print("in_order %d" % int(in_order and len(numbers) == count))
    print("exit %d" % child.returncode)
    # Where the missing ones went: lost at the open file's 64-report buffer (the reader fell
    # behind, as with hidraw), or read through the node and not printed.
    read, overrun = texts_read_and_overruns(EVENTS, mark)
    print("read %d" % read)
    print("overrun %d" % overrun)
    print("rate %.1f" % ((len(numbers) - 1) / (last - first) if len(numbers) > 1 else 0))


if __name__ == "__main__":
    if sys.argv[1] == "identify":
        identify(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        burst(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
