#!/usr/bin/env python3
"""`ravavu-cli watch` figures, run as the command of `virtual-controller --udev-events --count N`
(bench/run_bench.py starts it). Prints "key value" lines.

    watch_inside.py PROGRAM identify RUNS          `PROGRAM identify` on one controller
    watch_inside.py PROGRAM flood HZ SECONDS SLICES ROUNDS
                                every controller leaves and comes back ROUNDS times (arrival ->
                                identified), then sends HZ texts a second; CPU per text in SLICES
    watch_inside.py PROGRAM silent SECONDS         nothing is sent; also the poll() floor
    watch_inside.py PROGRAM cycles ARRIVALS        every controller leaves and comes back until
                                                   ARRIVALS arrivals were identified: RSS
    watch_inside.py PROGRAM arrivals SHIM RUNS     where an arrival's time goes in watch: its
                                                   HID calls timed by the preloaded SHIM
    watch_inside.py LIBHIDAPI phases               the same parts without watch: opens one after
                                                   another, identify round trips
"""
import ctypes
import json
import os
import statistics
import subprocess
import sys
import threading
import time

from vc_events import texts_read_and_overruns

EVENTS = os.environ["RAVKO_VC_EVENTS"]
CONTROL = os.environ["RAVKO_VC_CONTROL"]
COUNT = int(os.environ["RAVKO_VC_COUNT"])
NODES = "/dev/shm/.ravko"
# The identify command as MinimalIdentify.c writes it, checksum included.
IDENTIFY = bytes([0x01, 0xF0, 0x0F, 0xAB, 0xBC]) + bytes(55) + bytes([0x0A, 0x69, 0x00, 0xE9])


def cpu_ns(pid):
    """CPU time of every thread of `pid`, in ns (the scheduler's count, not 10 ms ticks)."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # the thread ended meanwhile
    return total


def wakeups(pid):
    """Context switches of every thread of `pid`: how often its threads went to sleep or were
    put off the CPU."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def control(line):
    with open(CONTROL, "w", encoding="ascii") as fifo:
        fifo.write(line + "\n")


def quantile(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * q))]


def clock_s(text):
    """'2026-12-17T22:09:37.730Z' -> seconds of the day, enough for differences within a run."""
    h, m, s = text[11:-1].split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)


class Watch:
    """`PROGRAM watch --json --timestamps`, its records counted as they come (a thread reads the
    pipe), and waits on those counts without polling."""

    def __init__(self, program, env=None):
        self.proc = subprocess.Popen([program, "watch", "--json", "--timestamps"], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid
        self.changed = threading.Condition()
        self.counts = {}
        self.arrived = {}  # path -> time of its last arrival
        self.identified = {}  # path -> time of its last identification
        self.delays_ms = []  # arrival -> identified, every identification
        self.bad = []  # records that should not come here
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            record = json.loads(line)
            event = record["event"]
            with self.changed:
                self.counts[event] = self.counts.get(event, 0) + 1
                if event == "arrived":
                    self.arrived[record["path"]] = clock_s(record["time"])
                elif event == "identified" and record["path"] in self.arrived:
                    self.identified[record["path"]] = clock_s(record["time"])
                    self.delays_ms.append(
                        1000 * (clock_s(record["time"]) - self.arrived[record["path"]]))
                elif event == "failed":
                    self.bad.append(line)
                self.changed.notify_all()
        with self.changed:
            self.counts["eof"] = 1
            self.changed.notify_all()

    def count(self, event):
        with self.changed:
            return self.counts.get(event, 0)

    def wait(self, event, at_least, seconds=60):
        with self.changed:
            if not self.changed.wait_for(lambda: self.counts.get(event, 0) >= at_least or
                                         "eof" in self.counts, seconds):
                sys.exit(f"watch: {self.counts.get(event, 0)} '{event}' records of {at_least} "
                         f"within {seconds} s")
            if self.counts.get(event, 0) < at_least:
                sys.exit(f"watch ended early: {self.counts}")

    def settle(self, event, seconds):
        """Waits until no `event` record came for `seconds`."""
        with self.changed:
            while True:
                before = self.counts.get(event, 0)
                self.changed.wait_for(lambda: self.counts.get(event, 0) != before, seconds)
                if self.counts.get(event, 0) == before:
                    return

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.reader.join()


def print_delays(delays):
    print("identified_p50_ms", statistics.median(delays))
    print("identified_p99_ms", quantile(delays, 0.99))
    print("identified_max_ms", max(delays))


def replug_rounds(watch, rounds, at_round=None):
    """Every controller leaves and comes back, `rounds` times, each round once watch has
    reported every departure and identified every arrival. `at_round(n)` after round n."""
    done = watch.count("identified")
    left = watch.count("left")
    for n in range(1, rounds + 1):
        control("unplug")
        watch.wait("left", left + n * COUNT)
        control("replug")
        watch.wait("identified", done + n * COUNT)
        if at_round:
            at_round(n)


def flood(program, hz, seconds, slices, rounds):
    watch = Watch(program)
    watch.wait("identified", COUNT)
    replug_rounds(watch, rounds)
    print_delays(watch.delays_ms)
    print("rss_identified_kb", rss_kb(watch.pid))
    control(f"flood {hz}")
    marks = []
    for n in range(slices + 1):
        if n:
            time.sleep(seconds / slices)
        marks.append((cpu_ns(watch.pid), watch.count("text")))
    control("flood 0")
    # Everything read through the nodes is printed once the program caught up.
    watch.settle("text", 1.0)
    read, overrun = texts_read_and_overruns(EVENTS)
    texts = watch.count("text")
    used = cpu_ns(watch.pid) - marks[0][0]
    for n, ((c0, t0), (c1, t1)) in enumerate(zip(marks, marks[1:])):
        print(f"slice{n}_cpu_ns_per_text", (c1 - c0) / max(t1 - t0, 1))
    print("texts", texts)
    print("sent", read + overrun)
    print("lost_in_program", read - texts)
    print("lost_to_overrun", overrun)
    print("texts_per_s", (marks[-1][1] - marks[0][1]) / seconds)
    print("cpu_ns_per_text", used / max(texts, 1))
    print("rss_kb", rss_kb(watch.pid))
    print("failed", len(watch.bad))
    watch.stop()


def silent(program, seconds):
    watch = Watch(program)
    watch.wait("identified", COUNT)
    time.sleep(1.0)  # the identifications' work done
    # The floor: a process that only waits in poll() on as many open nodes.
    floor = subprocess.Popen([sys.executable, "-c", f"""
import os, select
fds = [os.open('{NODES}/' + n, os.O_RDWR) for n in sorted(os.listdir('{NODES}'))]
p = select.poll()
for fd in fds: p.register(fd, select.POLLIN)
print(len(fds), flush=True)
p.poll()
"""], stdout=subprocess.PIPE)
    if int(floor.stdout.readline()) != COUNT:
        sys.exit("the floor did not open every node")
    time.sleep(1.0)  # its poll() asks every node once (a FUSE round trip each) before it sleeps
    before = {pid: (cpu_ns(pid), wakeups(pid)) for pid in (watch.pid, floor.pid)}
    time.sleep(seconds)
    for name, pid in (("watch", watch.pid), ("poll_floor", floor.pid)):
        cpu, woken = cpu_ns(pid) - before[pid][0], wakeups(pid) - before[pid][1]
        print(f"{name}_cpu_ms_per_min", cpu / 1e6 * 60 / seconds)
        print(f"{name}_wakeups_per_min", woken * 60 / seconds)
    floor.kill()
    floor.wait()
    watch.stop()


def cycles(program, arrivals):
    """Every controller leaves and comes back, one round after another, until `arrivals`
    arrivals beyond the first were identified; RSS at the start, after a tenth and at the end,
    each time with every controller identified again."""
    watch = Watch(program)
    watch.wait("identified", COUNT)
    start = time.monotonic()
    rss = {"rss_start_kb": rss_kb(watch.pid)}
    rounds = max(1, arrivals // COUNT)

    def tenth(n):
        if n == max(1, rounds // 10):
            rss["rss_tenth_kb"] = rss_kb(watch.pid)

    replug_rounds(watch, rounds, tenth)
    rss["rss_end_kb"] = rss_kb(watch.pid)
    for key, value in rss.items():
        print(key, value)
    print("arrivals", watch.count("identified") - COUNT)
    print("threads_end", len(os.listdir(f"/proc/{watch.pid}/task")))
    print("cycle_seconds", time.monotonic() - start)
    print_delays(watch.delays_ms[COUNT:])
    print("failed", len(watch.bad))
    watch.stop()


def arrivals(program, shim, runs):
    """Arrival -> identified of COUNT controllers present at the start, cut into its parts by
    the HID calls each reader makes (timed by the preloaded shim, bench/HidTiming.c): the wait
    for the lock that serialises opens (arrival to the reader's hid_init, which it calls holding
    it), the open itself (hid_open_path, still holding it), the way to the identify command
    (hid_write), and the round trip to the announcement (the first report hid_read returns),
    which includes the virtual controller's own answer time."""
    parts = {k: [] for k in ("lock_wait", "open", "to_write", "round_trip", "total", "held")}
    for rep in range(runs):
        timing = os.path.join(os.path.dirname(EVENTS), f"hid-timing-{COUNT}-{rep}")
        if os.path.exists(timing):
            os.unlink(timing)
        env = dict(os.environ, LD_PRELOAD=shim, RAVAVU_HID_TIMING=timing)
        watch = Watch(program, env)
        watch.wait("identified", COUNT)
        watch.stop()
        calls = {}  # tid -> [(call, begin s, end s, result, path)]
        with open(timing) as f:
            for line in f:
                call, tid, begin, end, result, path = line.split()
                calls.setdefault(tid, []).append((call, int(begin) / 1e9 % 86400,
                                                  int(end) / 1e9 % 86400, int(result), path))
        for tid, made in calls.items():
            opened = [i for i, c in enumerate(made) if c[0] == "hid_open_path"]
            if not opened or made[opened[0]][4] not in watch.arrived:
                continue  # the writer's enumerations
            i = opened[0]
            path = made[i][4]
            lock = made[i - 1][1] if i > 0 and made[i - 1][0] == "hid_init" else made[i][1]
            write = next(c for c in made[i:] if c[0] == "hid_write")
            answer = next(c for c in made[i:] if c[0] == "hid_read" and c[3] > 0)
            arrived = watch.arrived[path]
            for key, value in (("lock_wait", lock - arrived), ("open", made[i][2] - made[i][1]),
                               ("to_write", write[1] - made[i][2]),
                               ("round_trip", answer[2] - write[1]),
                               ("total", watch.identified[path] - arrived),
                               ("held", made[i][2] - lock)):
                parts[key].append(1000 * value)
    for key, values in parts.items():
        print(f"{key}_p50_ms", statistics.median(values))
        print(f"{key}_p99_ms", quantile(values, 0.99))
    print("held_sum_per_run_ms", sum(parts["held"]) / runs)


def phases(library):
    """The parts of an arrival, apart: hid_open_path of every controller one after another (as
    watch's readers open, since hidapi 0.13 keeps its last error in one unguarded global), then
    the identify round trip of each with all open, then of all at once."""
    hid = ctypes.CDLL(library)
    hid.hid_open_path.restype = ctypes.c_void_p
    hid.hid_open_path.argtypes = [ctypes.c_char_p]
    hid.hid_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
    hid.hid_read_timeout.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                     ctypes.c_int]
    hid.hid_close.argtypes = [ctypes.c_void_p]
    hid.hid_init()
    paths = [f"{NODES}/{n}".encode() for n in sorted(os.listdir(NODES))]

    def round_trip(handle):
        t0 = time.monotonic()
        if hid.hid_write(handle, IDENTIFY, len(IDENTIFY)) != len(IDENTIFY):
            sys.exit("identify not written")
        answer = ctypes.create_string_buffer(64)
        if hid.hid_read_timeout(handle, answer, 64, 5000) <= 0:
            sys.exit("no answer to identify")
        return 1000 * (time.monotonic() - t0)

    for rep in range(3):
        opens, handles = [], []
        t0 = time.monotonic()
        for path in paths:
            t = time.monotonic()
            handle = hid.hid_open_path(path)
            opens.append(1000 * (time.monotonic() - t))
            if not handle:
                sys.exit(f"cannot open {path}")
            handles.append(handle)
        all_opened = 1000 * (time.monotonic() - t0)
        alone = [round_trip(h) for h in handles]
        together = [0.0] * len(handles)

        def one(i):
            together[i] = round_trip(handles[i])

        threads = [threading.Thread(target=one, args=(i,)) for i in range(len(handles))]
        t0 = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        all_answered = 1000 * (time.monotonic() - t0)
        for h in handles:
            hid.hid_close(h)
        print(f"rep{rep}_open_p50_ms", statistics.median(opens))
        print(f"rep{rep}_open_p99_ms", quantile(opens, 0.99))
        print(f"rep{rep}_opens_total_ms", all_opened)
        print(f"rep{rep}_identify_alone_p50_ms", statistics.median(alone))
        print(f"rep{rep}_identify_alone_p99_ms", quantile(alone, 0.99))
        print(f"rep{rep}_identify_together_p50_ms", statistics.median(together))
        print(f"rep{rep}_identify_together_p99_ms", quantile(together, 0.99))
        print(f"rep{rep}_identify_together_total_ms", all_answered)


def identify_runs(program, runs):
    times = []
    for _ in range(runs):
        start = time.monotonic()
        subprocess.run([program, "identify"], capture_output=True, check=True)
        times.append(1000 * (time.monotonic() - start))
    print("identify_p50_ms", statistics.median(times))
    print("identify_p99_ms", quantile(times, 0.99))


def main():
    program, mode, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    if mode == "flood":
        flood(program, float(args[0]), float(args[1]), int(args[2]), int(args[3]))
    elif mode == "silent":
        silent(program, float(args[0]))
    elif mode == "cycles":
        cycles(program, int(args[0]))
    elif mode == "arrivals":
        arrivals(program, args[0], int(args[1]))
    elif mode == "phases":
        phases(program)
    elif mode == "identify":
        identify_runs(program, int(args[0]))
    else:
        sys.exit("unknown mode " + mode)


main()
