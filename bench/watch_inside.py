#!/usr/bin/env python3
"""`ravavu-cli watch` figures, run as the command of `virtual-controller --udev-events --count N`
(bench/watch_bench.py starts it). Prints "key value" lines.

    watch_inside.py PROGRAM flood HZ SECONDS    every controller sends HZ texts a second
    watch_inside.py PROGRAM silent SECONDS      nothing is sent; also the poll() floor
"""
import json
import os
import select
import statistics
import subprocess
import sys
import time

PROGRAM, MODE = sys.argv[1], sys.argv[2]
EVENTS = os.environ["RAVKO_VC_EVENTS"]
CONTROL = os.environ["RAVKO_VC_CONTROL"]
COUNT = int(os.environ["RAVKO_VC_COUNT"])
TICK = os.sysconf("SC_CLK_TCK")


def cpu_ns(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1_000_000_000 // TICK


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def control(line):
    with open(CONTROL, "w") as fifo:
        fifo.write(line + "\n")


def records(path):
    with open(path, "rb") as f:
        return [json.loads(line) for line in f.read().decode().splitlines() if line.strip()]


def wait(predicate, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def parse_time(text):
    # "2026-12-17T22:09:37.730Z" -> seconds of the day, enough for differences within a run
    clock = text[11:-1]
    h, m, s = clock.split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)


def start_watch(out_path):
    out = open(out_path, "wb")
    watch = subprocess.Popen([PROGRAM, "watch", "--json", "--timestamps"], stdout=out,
                             stderr=subprocess.DEVNULL)
    wait(lambda: sum(1 for r in records(out_path) if r["event"] == "identified") >= COUNT)
    return watch


def arrival_to_identified(rs):
    arrived = {r["path"]: parse_time(r["time"]) for r in rs if r["event"] == "arrived"}
    return sorted(1000 * (parse_time(r["time"]) - arrived[r["path"]])
                  for r in rs if r["event"] == "identified" and r["path"] in arrived)


def flood(hz, seconds):
    out_path = os.path.join(os.path.dirname(EVENTS), f"watch-bench-{COUNT}.jsonl")
    watch = start_watch(out_path)
    delays = arrival_to_identified(records(out_path))
    before = cpu_ns(watch.pid)
    control(f"flood {hz}")
    time.sleep(seconds)
    control("flood 0")
    time.sleep(1.0)
    # Every text the controllers handed over, against those printed.
    read = 0
    with open(EVENTS, "rb") as f:
        for line in f:
            words = line.split(b" ")
            if words[0] == b"read" and len(words) >= 4 and words[3][2:10] == b"F00FE00A":
                read += 1
    texts = sum(1 for r in records(out_path) if r["event"] == "text")
    used = cpu_ns(watch.pid) - before
    print("texts", texts)
    print("lost", read - texts)
    print("cpu_ns_per_text", used / max(texts, 1))
    print("rss_kb", rss_kb(watch.pid))
    print("identified_p50_ms", statistics.median(delays))
    print("identified_p99_ms", delays[min(len(delays) - 1, int(len(delays) * 0.99))])
    watch.terminate()
    watch.wait()


def silent(seconds):
    out_path = os.path.join(os.path.dirname(EVENTS), "watch-bench-silent.jsonl")
    watch = start_watch(out_path)
    time.sleep(1.0)
    before = cpu_ns(watch.pid)
    time.sleep(seconds)
    print("watch_cpu_ms_per_min", (cpu_ns(watch.pid) - before) / 1e6 * 60 / seconds)
    watch.terminate()
    watch.wait()
    # The floor: a process that only waits in poll() on the same number of open nodes.
    floor = subprocess.Popen([sys.executable, "-c", """
import os, select, sys, time
fds = [os.open('/dev/shm/.ravko/' + n, os.O_RDWR) for n in sorted(os.listdir('/dev/shm/.ravko'))]
p = select.poll()
for fd in fds: p.register(fd, select.POLLIN)
print('ready', flush=True)
p.poll()
"""], stdout=subprocess.PIPE)
    floor.stdout.readline()
    before = cpu_ns(floor.pid)
    time.sleep(seconds)
    print("poll_floor_cpu_ms_per_min", (cpu_ns(floor.pid) - before) / 1e6 * 60 / seconds)
    floor.kill()
    floor.wait()


def identify_runs(runs):
    times = []
    for _ in range(runs):
        start = time.monotonic()
        subprocess.run([PROGRAM, "identify"], capture_output=True, check=True)
        times.append(1000 * (time.monotonic() - start))
    times.sort()
    print("identify_p50_ms", statistics.median(times))
    print("identify_p99_ms", times[min(len(times) - 1, int(len(times) * 0.99))])


if MODE == "flood":
    flood(float(sys.argv[3]), float(sys.argv[4]))
elif MODE == "silent":
    silent(float(sys.argv[3]))
elif MODE == "identify":
    identify_runs(int(sys.argv[3]))
