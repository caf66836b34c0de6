#!/usr/bin/env python3
"""Runs every benchmark against its baseline, measured in the same run, and prints one table:
figure, value, baseline, ratio, goal, met?

    python3 bench/run_bench.py BUILD_DIR [--quick] [--json FILE] [--only FIGURE] [--runs N]

Windows that must be real (idle CPU, start-up) run on the X server of $DISPLAY; without one the
script runs itself again under `xvfb-run -a`. The in-process window benchmarks use the offscreen
platform.
"""
import argparse
import gzip
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def now_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


def parse_pairs(text):
    """'key value' lines -> dict of floats (other lines ignored)."""
    out = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 2:
            try:
                out[parts[0]] = float(parts[1])
            except ValueError:
                pass
    return out


def env_with(**extra):
    env = dict(os.environ)
    env.setdefault("XDG_RUNTIME_DIR", "/tmp/runtime-" + str(os.getuid()))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    env.update(extra)
    return env


def run(cmd, timeout, **extra_env):
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, cwd=ROOT,
                          env=env_with(**extra_env))
    if done.returncode != 0:
        sys.stderr.write(done.stderr)
        raise RuntimeError("%s exited with %d" % (" ".join(cmd), done.returncode))
    return done.stdout


# ---- repetitions -----------------------------------------------------------------------------
# On a shared machine one measurement of a figure can land on either side of its goal. Figures
# that do are measured several times: the verdict is taken on the median, and the spread of the
# repetitions is printed beside it, so that the reader sees how far the next run may move it.


class Repeated:
    """A figure's repetitions: the median and the middle half of them (first to third quartile;
    the lowest and highest of fewer than four)."""

    def __init__(self, values):
        self.values = sorted(values)
        if not self.values:
            raise ValueError("no repetitions")
        self.median = statistics.median(self.values)
        if len(self.values) >= 4:
            quartiles = statistics.quantiles(self.values, n=4, method="inclusive")
            self.low, self.high = quartiles[0], quartiles[2]
        else:
            self.low, self.high = self.values[0], self.values[-1]

    def text(self, number, unit=""):
        """'30.6 ns (29.1..31.0)' for text("%.1f", " ns"): the median, the spread beside it."""
        return "%s%s (%s..%s)" % (number % self.median, unit, number % self.low,
                                  number % self.high)

    def raw(self):
        return {"median": self.median, "low": self.low, "high": self.high, "runs": self.values}


def repeat(times, measure, *args):
    """measure(*args), `times` times, one after the other: the list of what each returned."""
    return [measure(*args) for _ in range(times)]


def across(results, figure, baseline=None):
    """One figure of repeated results (dicts), or its ratio to `baseline` taken within each
    repetition, so that both sides of every ratio saw the same moment of the machine."""
    if baseline is None:
        return Repeated([r[figure] for r in results])
    return Repeated([r[figure] / r[baseline] if r[baseline] > 0 else float("inf")
                     for r in results])


# ---- figures ---------------------------------------------------------------------------------


def crc(build, quick):
    """One bench_crc process: the median CPU time of each checksum, in ns. A process is the unit
    to repeat: the same binary reads 30 ns in one process and 45 ns in the next (the process's
    layout and what runs beside it), while repetitions inside one process agree."""
    out = os.path.join(build, "bench-crc.json")
    # Short repetitions in random order, so that a burst of load elsewhere hits all three alike.
    cmd = [os.path.join(build, "bench", "bench_crc"), "--benchmark_out=" + out,
           "--benchmark_out_format=json", "--benchmark_enable_random_interleaving=true",
           "--benchmark_repetitions=%d" % (3 if quick else 5), "--benchmark_min_time=0.1",
           "--benchmark_report_aggregates_only=true"]
    run(cmd, 300)
    with open(out) as f:
        data = json.load(f)
    ns = {}
    for b in data["benchmarks"]:
        name = b["run_name"].split("/")[0]
        # The median of the repetitions, or the single run.
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
            # CPU time: on a shared machine the wall clock also counts the time others ran.
            ns[name] = b["cpu_time"] * scale
    return ns


def virtual_controller(build, beside="bench_window_hid"):
    """The OS-level controller's command prefix, or None where it or the bench program `beside`
    (None: no program) is not built, or it cannot run."""
    vc = os.path.join(build, "virtual-controller", "fuse", "virtual-controller")
    if not os.access(vc, os.X_OK) or (beside and not os.access(
            os.path.join(build, "bench", beside), os.X_OK)):
        return None
    check = subprocess.run([vc, "--check"], capture_output=True, text=True)
    if check.returncode != 0:
        print("bench: no OS-level controller: " + check.stderr.strip(), file=sys.stderr)
        return None
    return [vc]


def threads(task):
    """The thread ids in /proc/PID/task; none once the process has ended."""
    try:
        return os.listdir(task)
    except FileNotFoundError:
        return []


def cpu_ns(pid):
    """CPU time of every thread of `pid` so far, in nanoseconds (schedstat: the scheduler's own
    count, where utime and stime move in 10 ms ticks, too coarse for an idle window)."""
    total = 0
    task = "/proc/%d/task" % pid
    for tid in threads(task):
        try:
            with open(os.path.join(task, tid, "schedstat")) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # the thread ended meanwhile
    return total


def context_switches(pid):
    """Context switches of every thread of `pid` so far: how often its threads were woken."""
    total = 0
    task = "/proc/%d/task" % pid
    for tid in threads(task):
        try:
            with open(os.path.join(task, tid, "status")) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                        total += int(line.split()[1])
        except OSError:
            pass  # the thread ended meanwhile
    return total


def idle_cpu(build, seconds, vc, slices):
    """Starts the floors and the windows together, lets them settle, then takes the CPU time and
    the wake-ups each had over the same `seconds` window, cut into `slices` equal repetitions.
    Returns one dict per slice: {name: percent of one core, name + " wakeups": per second}."""
    x = env_with(QT_QPA_PLATFORM="xcb")
    bare = os.path.join(build, "bench", "bench_bare_window")
    commands = {
        "bare": [bare],
        "bare16": [bare, "--interval", "16"],
        "disconnected": [os.path.join(build, "ui", "ravavu")],
        "connected": [os.path.join(build, "bench", "bench_window"), "idle-connected"],
    }
    if vc:
        commands["connected-os"] = vc + ["--", os.path.join(build, "bench", "bench_window_hid"),
                                         "idle-connected"]
    procs, pids = {}, {}
    try:
        for name, cmd in commands.items():
            procs[name] = subprocess.Popen(cmd, cwd=ROOT, env=x, stdout=subprocess.PIPE,
                                           stderr=subprocess.DEVNULL, text=True)
            pids[name] = procs[name].pid
        for name in ("connected", "connected-os"):
            if name in procs:
                # The window's own process: under virtual-controller it is a child.
                words = procs[name].stdout.readline().split()
                if len(words) != 2 or words[0] != "connected":
                    raise RuntimeError("%s window did not connect" % name)
                pids[name] = int(words[1])
        time.sleep(3)  # start-up work done, caches warm
        for name, p in procs.items():
            if p.poll() is not None:
                raise RuntimeError("%s window exited early (%d)" % (name, p.returncode))
        marks = []
        for _ in range(slices + 1):
            if marks:
                time.sleep(seconds / slices)
            marks.append((time.monotonic(), {name: cpu_ns(pid) for name, pid in pids.items()},
                          {name: context_switches(pid) for name, pid in pids.items()}))
    finally:
        for p in procs.values():
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in procs.values():
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
    result = []
    for (t0, cpu0, woken0), (t1, cpu1, woken1) in zip(marks, marks[1:]):
        figures = {name: 100.0 * (cpu1[name] - cpu0[name]) / 1e9 / (t1 - t0) for name in pids}
        figures.update({name + " wakeups": (woken1[name] - woken0[name]) / (t1 - t0)
                        for name in pids})
        result.append(figures)
    return result


STARTUP_PROGRAMS = {"bare": "bench_bare_window", "ravavu": "bench_startup_probe",
                    "lazy": "bench_startup_probe_lazy"}


def startup_round(build, lazy_first=False):
    """Milliseconds from just before each process is started to its window's first paint: the
    bare window, the product, and the product bound lazily, one after the other so that all
    three see the same moment of the machine (the two products in either order, so that neither
    always finds what the other left in the caches)."""
    times = {}
    order = ["bare", "lazy", "ravavu"] if lazy_first else ["bare", "ravavu", "lazy"]
    for name in order:
        path = os.path.join(build, "bench", STARTUP_PROGRAMS[name])
        if os.access(path, os.X_OK):
            t0 = now_ns()
            out = run([path, "--startup"], 60, QT_QPA_PLATFORM="xcb")
            times[name] = (parse_pairs(out)["first-paint"] - t0) / 1e6
    return times


def loader_round(build):
    """What the dynamic loader did before the product's and the lazily bound product's mains
    (LD_DEBUG=statistics): the symbols it bound, and the time that took, in millions of cycles;
    and the symbols bound by the end of a start-up to the first paint."""
    figures = {}
    for name in ("ravavu", "lazy"):
        done = subprocess.run([os.path.join(build, "bench", STARTUP_PROGRAMS[name]), "--startup"],
                              capture_output=True, text=True, timeout=60, cwd=ROOT,
                              env=env_with(QT_QPA_PLATFORM="offscreen", LD_DEBUG="statistics"))
        if done.returncode != 0:
            raise RuntimeError("%s exited with %d" % (STARTUP_PROGRAMS[name], done.returncode))
        for key, pattern in (("bound", r"^\s*\d+:\s+number of relocations: (\d+)"),
                             ("bound at paint", r"final number of relocations: (\d+)"),
                             ("Mcycles", r"time needed for relocation: (\d+) cycles")):
            found = re.search(pattern, done.stderr, re.M)
            if not found:
                raise RuntimeError("no %r in LD_DEBUG=statistics' output" % key)
            figures["%s %s" % (name, key)] = int(found.group(1)) / (1e6 if key == "Mcycles" else 1)
    return figures


def binds_now(path):
    """Whether the dynamic loader resolves all of the program's own symbols at start (-z now)."""
    done = subprocess.run(["readelf", "-d", path], capture_output=True, text=True)
    return done.returncode == 0 and ("BIND_NOW" in done.stdout or
                                     re.search(r"FLAGS_1.*\bNOW\b", done.stdout) is not None)


def window_bench(build, mode, arg, timeout, vc=None):
    if vc:
        fifo = os.path.join(build, "bench-vc-control.fifo")
        cmd = vc + ["--control", fifo, "--", os.path.join(build, "bench", "bench_window_hid")]
    else:
        cmd = [os.path.join(build, "bench", "bench_window")]
    out = run(cmd + [mode, str(arg)], timeout, QT_QPA_PLATFORM="offscreen")
    return parse_pairs(out)


def wake_floor(build, seconds):
    """The OS-level latency path without this project's code: FIFO -> FUSE read -> 1 ms tick."""
    out = run([os.path.join(build, "bench", "bench_wake_floor"), str(seconds)], 120)
    return parse_pairs(out)


def cli_bench(build, vc, *args):
    """bench/cli_inside.py as the command of virtual-controller (its own controller)."""
    fifo = os.path.join(build, "bench-cli-control.fifo")
    events = os.path.join(build, "bench-cli.events")
    out = run(vc + ["--control", fifo, "--events", events, "--model", "tessa-m3-wx", "--",
                    sys.executable, os.path.join(ROOT, "bench", "cli_inside.py")] +
              [str(a) for a in args], 600)
    return parse_pairs(out)


def watch_bench(build, count, *args, vc_options=()):
    """bench/watch_inside.py as the command of virtual-controller with `count` controllers and
    udev messages (watch learns of arrivals from them), and `vc_options`; None where the
    controllers cannot be hosted so (no listening udev monitors: exit 77)."""
    vc = virtual_controller(build, None) + list(vc_options)
    folder = os.path.join(build, "bench-watch")
    os.makedirs(folder, exist_ok=True)
    done = subprocess.run(
        vc + ["--udev-events", "--count", str(count), "--control", os.path.join(folder, "ctl"),
              "--events", os.path.join(folder, "events"), "--", sys.executable,
              os.path.join(ROOT, "bench", "watch_inside.py")] + [str(a) for a in args],
        capture_output=True, text=True, timeout=1800, cwd=ROOT, env=env_with())
    if done.returncode == 77:
        print("bench: watch not run: " + done.stderr.strip(), file=sys.stderr)
        return None
    if done.returncode != 0:
        sys.stderr.write(done.stderr)
        raise RuntimeError("watch bench (%d controllers, %s) exited with %d" % (
            count, " ".join(str(a) for a in args), done.returncode))
    return parse_pairs(done.stdout)


def watch_rows(build, quick, raw, log):
    """`ravavu-cli watch` with many controllers against its floors: one controller at the whole
    rate, `identify` on one controller, a process waiting in poll() on as many nodes."""
    rows = []
    cli = os.path.join(build, "ui", "ravavu-cli")
    shim = os.path.join(build, "bench", "libbench_hid_timing.so")
    if virtual_controller(build, None) is None or not os.access(cli, os.X_OK):
        return [Row("watch (needs the OS-level controller)", "not run", "-", "-", "-", None)]
    total, seconds, slices = 3200, (5 if quick else 30), (3 if quick else 6)
    rounds = 5 if quick else 20
    log("watch: identify on one controller, %d runs" % (5 if quick else 25))
    base = watch_bench(build, 1, cli, "identify", 5 if quick else 25)
    if base is None:
        return [Row("watch (no udev monitors here)", "not run", "-", "-", "-", None)]
    raw["watch_identify"] = base
    curve = {}
    for count in (1, 4, 16, 64):
        log("watch: %d controllers, %d rounds of arrivals, %g texts/s each for %d s" % (
            count, rounds, total / count, seconds))
        curve[count] = watch_bench(build, count, cli, "flood", total / count, seconds, slices,
                                   rounds)
    raw["watch_curve"] = curve
    slices_of = lambda r: Repeated([r["slice%d_cpu_ns_per_text" % i] / 1000
                                    for i in range(slices)])
    one = slices_of(curve[1])

    sent = curve[1]["sent"] / seconds
    rows.append(Row("Virtual controller: 1 ctrl, 3,200 texts/s asked", "%.0f /s sent" % sent,
                    "3200 /s", "%.2fx" % (sent / total), ">= 0.98x", sent >= 0.98 * total))
    for count, row in curve.items():
        lost = row["sent"] - row["texts"]
        rows.append(Row("watch, %d x %g texts/s for %d s: lost" % (count, total / count, seconds),
                        "%.0f of %.0f" % (lost, row["sent"]),
                        "%.0f overrun, %.0f in program" % (row["lost_to_overrun"],
                                                          row["lost_in_program"]),
                        "-", "0", lost == 0 and row["failed"] == 0))
    for count, row in curve.items():
        if count == 1:
            continue
        mine = slices_of(row)
        ratio = mine.median / one.median
        rows.append(Row("watch, CPU per text, %d x %g/s vs 1 x %d/s" % (count, total / count,
                                                                       total),
                        mine.text("%.1f", " us"), one.text("%.1f", " us one"), "%.2fx" % ratio,
                        "<= 1.3x", ratio <= 1.3))
    for count, row in curve.items():
        for p in ("p50", "p99"):
            ratio = row["identified_%s_ms" % p] / base["identify_%s_ms" % p]
            rows.append(Row("watch, arrival -> identified %s, %d ctrl" % (p, count),
                            "%.0f ms" % row["identified_%s_ms" % p],
                            "%.0f ms identify" % base["identify_%s_ms" % p], "%.2fx" % ratio,
                            "<= 1.5x", ratio <= 1.5))
    # RSS: what each controller adds between two sizes, all identified and quiet (at the end of
    # a flood it also holds whatever backlog the writer had). Linear means no size costs more
    # per controller than the sizes before it; the first few cost more (the allocator gives the
    # first threads arenas of their own).
    rss = {c: curve[c]["rss_identified_kb"] for c in curve}
    step = lambda a, b: (rss[b] - rss[a]) / (b - a)
    last, before = step(16, 64), step(1, 16)
    raw["watch_rss_kb_per_controller"] = {"1-4": step(1, 4), "4-16": step(4, 16),
                                          "16-64": last}
    ratio = last / before if before > 0 else float("inf")
    rows.append(Row("watch, RSS per controller, 16 -> 64", "%.1f KB" % last,
                    "%.1f KB 1 -> 16 (%.1f MB at 1)" % (before, rss[1] / 1024), "%.2fx" % ratio,
                    "linear, <= 1.1x", ratio <= 1.1))

    log("watch: 16 silent controllers, %d s" % (10 if quick else 60))
    silent = watch_bench(build, 16, cli, "silent", 10 if quick else 60)
    raw["watch_silent"] = silent
    floor, used = silent["poll_floor_cpu_ms_per_min"], silent["watch_cpu_ms_per_min"]
    # The scheduler counts in nanoseconds: 0 is no wake-up at all, as for the floor.
    ratio = used / floor if floor > 0 else (1.0 if used == 0 else float("inf"))
    rows.append(Row("watch, 16 silent ctrl: CPU per minute", "%.3f ms" % used,
                    "%.3f ms poll() floor" % floor, "%.2fx" % ratio if floor > 0 else "-",
                    "<= 1.3x", ratio <= 1.3))
    rows.append(Row("watch, 16 silent ctrl: wake-ups per minute", "%.0f" %
                    silent["watch_wakeups_per_min"], "%.0f poll() floor" %
                    silent["poll_floor_wakeups_per_min"], "-", "(beside)", None))

    arrivals = 2000 if quick else 10000
    log("watch: 16 controllers, %d arrivals and departures" % arrivals)
    cycles = watch_bench(build, 16, cli, "cycles", arrivals)
    raw["watch_cycles"] = cycles
    ratio = cycles["rss_end_kb"] / cycles["rss_tenth_kb"]
    # Against the RSS after the first tenth: the allocator's arenas and the C library's cache
    # of thread stacks fill during the first rounds; what grows after that grows with arrivals.
    rows.append(Row("watch, RSS after %.0f arrivals vs after a tenth" % cycles["arrivals"],
                    "%.2f MB" % (cycles["rss_end_kb"] / 1024),
                    "%.2f MB" % (cycles["rss_tenth_kb"] / 1024), "%.3fx" % ratio,
                    "flat, <= 1.05x", ratio <= 1.05 and cycles["failed"] == 0))
    rows.append(Row("watch, RSS before any departure", "%.2f MB" % (cycles["rss_start_kb"] / 1024),
                    "-", "-", "(beside)", None))

    if os.path.exists(shim):
        log("watch: where 64 arrivals' time goes, 3 runs")
        parts = watch_bench(build, 64, cli, "arrivals", shim, 3)
        raw["watch_arrival_parts"] = parts
        for key, label in (("lock_wait", "waiting for the open lock"),
                           ("open", "hid_open_path, lock held"),
                           ("round_trip", "identify write -> answer read")):
            rows.append(Row("watch, 64 arrivals: %s" % label, "%.2f / %.2f ms" % (
                parts[key + "_p50_ms"], parts[key + "_p99_ms"]), "p50 / p99", "-", "(beside)",
                None))
        # As on real controllers: the kernel's usbhid waits 50 ms on a device's first open,
        # which watch's serialised opens pay one after another; identify pays it once.
        log("watch: 16 arrivals with the kernel's 50 ms first-open wait, 3 runs")
        usbhid = ["--first-open-ms", "50"]
        ident = watch_bench(build, 1, cli, "identify", 5 if quick else 15, vc_options=usbhid)
        slow = watch_bench(build, 16, cli, "arrivals", shim, 3, vc_options=usbhid)
        raw["watch_first_open_50ms"] = {"identify": ident, "arrivals": slow}
        for p in ("p50", "p99"):
            ratio = slow["total_%s_ms" % p] / ident["identify_%s_ms" % p]
            rows.append(Row("watch, arrival -> identified %s, 16 ctrl, 50 ms first open" % p,
                            "%.0f ms" % slow["total_%s_ms" % p],
                            "%.0f ms identify" % ident["identify_%s_ms" % p], "%.2fx" % ratio,
                            "<= 1.5x", ratio <= 1.5))
    return rows


FIGURES = ("checksum", "idle", "latency", "drain", "log", "startup", "cli", "watch", "windows",
           "web")


# ---- table -----------------------------------------------------------------------------------


class Row:
    def __init__(self, figure, value, baseline, ratio, goal, met):
        self.cells = [figure, value, baseline, ratio, goal,
                      "n/a" if met is None else "yes" if met else "NO"]


def wine_processes(exe, prefix):
    """Linux pids of the Wine process running `exe` (not the shells that started it) and of the
    wineserver of `prefix`: other Wine programs may run on the machine meanwhile, with servers
    of their own that come and go."""
    program, server = [], []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
            with open("/proc/%s/comm" % entry) as f:
                comm = f.read().strip()
            with open("/proc/%s/environ" % entry, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue  # gone meanwhile
        if not argv or ("WINEPREFIX=" + prefix).encode() not in environ:
            continue
        if os.path.basename(argv[0]).startswith("wineserver") or comm.startswith("wineserver"):
            server.append(int(entry))
        elif comm not in ("bash", "sh", "wine", "wine64", "flock", "xvfb-run") and \
                any(exe in a for a in argv):
            program.append(int(entry))
    return program, server


def windows_bench(windows_build, seconds, lines):
    """The Windows window under Wine (bench/win32/WindowBench.cpp), on this run's X server.
    Inside Wine the program cannot read its own threads' context switches, so they are counted
    here, from the Linux side, over each interval the program marks: the threads of its Linux
    process, and apart from them the wineserver's, which Wine's waits and messages go through."""
    exe = os.path.join(windows_build, "bench", "win32", "bench_win32_window.exe")
    prefix = os.path.join(windows_build, "wine-prefix")
    runner = os.path.join(ROOT, "tests", "wine", "wine-run.sh")
    proc = subprocess.Popen(["bash", runner, "--prefix", prefix,
                             "--", exe, str(seconds), str(lines)], cwd=ROOT, env=env_with(),
                            stdout=subprocess.PIPE, text=True)
    out, begun, pids = [], {}, None
    figures = {}
    for line in proc.stdout:
        out.append(line)
        words = line.split()
        if len(words) != 3 or words[0] != "mark":
            continue
        if pids is None:
            pids = wine_processes(exe, prefix)
            if len(pids[0]) != 1:
                raise RuntimeError("cannot tell the Wine process of %s: %s" % (exe, pids[0]))
        counts = (sum(context_switches(p) for p in pids[0]),
                  sum(context_switches(p) for p in pids[1]))
        if words[2] == "begin":
            begun[words[1]] = (time.monotonic(), counts)
        elif words[1] in begun:
            t0, counts0 = begun.pop(words[1])
            elapsed = time.monotonic() - t0
            key = words[1].replace("-", "_")
            figures["wine_wakeups_%s_per_s" % key] = (counts[0] - counts0[0]) / elapsed
            if pids[1]:
                figures["wineserver_wakeups_%s_per_s" % key] = (counts[1] - counts0[1]) / elapsed
    if proc.wait(timeout=3600) != 0:
        raise RuntimeError("%s exited with %d" % (exe, proc.returncode))
    figures.update(parse_pairs("".join(out)))
    return figures


def web_transfer_kb(site):
    """What the page costs to fetch: every file of build/web, gzip-compressed, in KB."""
    total = 0
    for folder, _, files in os.walk(site):
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                total += len(gzip.compress(f.read(), 9))
    return total / 1024


def web_bench(build, site, lines, runs):
    """The page in headless Chromium beside the virtual controller (bench/web/bench.js)."""
    vc = virtual_controller(build)
    if vc is None:
        raise RuntimeError("no OS-level controller")
    modules = os.path.join(build, "web-bench")
    os.makedirs(modules, exist_ok=True)
    for name in ("package.json", "package-lock.json"):
        shutil.copyfile(os.path.join(ROOT, "tests", "web", name), os.path.join(modules, name))
    run(["npm", "ci", "--ignore-scripts", "--no-audit", "--no-fund", "--loglevel=error",
         "--prefix", modules], 600)
    out = run(vc + ["--udev-events", "--model", "tessa-m3-wx", "--status", "0xAA",
                    "--control", os.path.join(modules, "bench.ctl"), "--",
                    "node", os.path.join(ROOT, "bench", "web", "bench.js"), site, str(lines),
                    str(runs)], 3600, NODE_PATH=os.path.join(modules, "node_modules"))
    return parse_pairs(out)


def print_table(rows):
    header = ["figure", "value", "baseline", "ratio", "goal", "met?"]
    widths = [max(len(str(r.cells[i])) for r in rows + [Row(*header[:5], True)])
              for i in range(6)]
    widths[5] = max(widths[5], 4)

    def line(cells):
        return "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"

    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r.cells))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--quick", action="store_true", help="shorter runs, for trying it out")
    parser.add_argument("--json", help="also write every raw figure to this file")
    parser.add_argument("--only", choices=FIGURES,
                        help="measure this group of figures alone (default: every one)")
    parser.add_argument("--runs", type=int, help="start-ups of each program (default 21, 5 quick)")
    parser.add_argument("--windows-build", default=os.path.join(ROOT, "build", "windows"),
                        help="the windows preset's build, for the Windows rows")
    parser.add_argument("--windows-before", metavar="BUILD",
                        help="a windows build of another commit: its log rows measured in the "
                             "same run, at the same time as this build's")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    if not os.environ.get("DISPLAY") and not os.environ.get("RAVAVU_BENCH_IN_XVFB"):
        if shutil.which("xvfb-run") is None:
            sys.exit("no $DISPLAY and no xvfb-run (apt-get install xvfb xauth)")
        os.environ["RAVAVU_BENCH_IN_XVFB"] = "1"
        # -noreset: by default the server resets whenever its last client leaves, and refuses or
        # drops a client that connects meanwhile; the programs started here one after another
        # (Wine's among them) can meet it.
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -noreset",
                               sys.executable] + sys.argv)

    quick = args.quick
    raw = {"load_average_at_start": os.getloadavg()}
    rows = []
    log = lambda what: print("bench: " + what, file=sys.stderr, flush=True)
    want = lambda figure: args.only in (None, figure)

    if want("checksum"):
        processes = 3 if quick else 7
        log("checksum, %d processes" % processes)
        runs = repeat(processes, crc, build, quick)
        raw["crc_ns"] = runs
        t = across(runs, "BM_ReportCrc32")
        for name, label, goal in (("BM_BoostCrc", "Boost.CRC", 4), ("BM_ReportCrc32Bitwise",
                                                                   "bitwise", 15)):
            ratio = across(runs, name, "BM_ReportCrc32")
            raw["crc_%s_ratio" % name] = ratio.raw()
            rows.append(Row("ReportCrc32, 60 B, vs %s" % label, t.text("%.1f", " ns"),
                            across(runs, name).text("%.1f", " ns"), ratio.text("%.2f", "x"),
                            ">= %dx faster" % goal, ratio.median >= goal))

    vc = virtual_controller(build) if want("idle") or want("latency") else None
    if want("idle"):
        seconds, slices = (3, 3) if quick else (10, 5)
        log("idle CPU over %d s, in %d slices" % (seconds, slices))
        idle = idle_cpu(build, seconds, vc, slices)
        raw["idle"] = idle
        # Disconnected, Timer1 runs at the window timer's rate: against a bare window with the
        # same 16 ms timer, and against one with the 1 ms timer it used to keep running.
        dis = across(idle, "disconnected").text("%.2f", " %")
        for floor, label, goal in (("bare16", "16 ms", 1.3), ("bare", "1 ms", 0.4)):
            ratio = across(idle, "disconnected", floor)
            rows.append(Row("Idle CPU, disconnected, vs bare %s timer" % label, dis,
                            across(idle, floor).text("%.2f", " %% bare %s" % label),
                            ratio.text("%.2f", "x"), "<= %.1fx" % goal, ratio.median <= goal))
        for name, label in (("disconnected", "Wake-ups, disconnected"),
                            ("connected", "Wake-ups, connected, in-process ctrl")):
            rows.append(Row(label, across(idle, name + " wakeups").text("%.0f", " /s"),
                            across(idle, "bare wakeups").text("%.0f", " /s bare 1 ms"),
                            across(idle, name + " wakeups", "bare wakeups").text("%.2f", "x"),
                            "(beside)", None))
        for name, label in (("connected", "Idle CPU, connected, in-process ctrl"),
                            ("connected-os", "Idle CPU, connected, OS-level ctrl")):
            if name not in idle[0]:
                rows.append(Row(label, "not run", "-", "-", "<= 1.3x", None))
                continue
            ratio = across(idle, name, "bare")
            rows.append(Row(label, across(idle, name).text("%.2f", " %"),
                            across(idle, "bare").text("%.2f", " % bare"),
                            ratio.text("%.2f", "x"), "<= 1.3x", ratio.median <= 1.3))

    if want("latency"):
        times, seconds = (3, 1) if quick else (5, 3)
        for where, ctrl in (("in-process ctrl", None), ("OS-level ctrl", vc)):
            log("latency, %s, %d runs" % (where, times))
            if where.startswith("OS") and not vc:
                for p, goal in (("p50", 1.5), ("p99", 3.0)):
                    rows.append(Row("Text -> Memo1 %s, %s" % (p, where), "not run", "-", "-",
                                    "<= %.1f ms" % goal, None))
                rows.append(Row("Same path, no product code, p99", "not run", "-", "-",
                                "(floor)", None))
                continue
            runs = []
            for _ in range(times):
                lat = window_bench(build, "latency", seconds, 120, ctrl)
                if ctrl:
                    # Right after the run above, so that both see the same machine.
                    lat.update({"floor " + k: v for k, v in wake_floor(build, seconds).items()})
                runs.append(lat)
            raw["latency " + where] = runs
            tick = across(runs, "tick_p50_ms").text("%.2f", " ms tick")
            for p, goal in (("p50", 1.5), ("p99", 3.0)):
                v = across(runs, p + "_ms")
                rows.append(Row("Text -> Memo1 %s, %s" % (p, where), v.text("%.2f", " ms"), tick,
                                across(runs, p + "_ms", "tick_p50_ms").text("%.2f", " ticks"),
                                "<= %.1f ms" % goal, v.median <= goal))
            if ctrl:
                rows.append(Row("Same path, no product code, p99",
                                across(runs, "floor p99_ms").text("%.2f", " ms"),
                                across(runs, "p99_ms").text("%.2f", " ms OS-level"),
                                across(runs, "floor p99_ms", "p99_ms").text("%.2f", "x"),
                                "(floor)", None))

    if want("drain"):
        times, seconds = (3, 2) if quick else (5, 3)
        log("drain, %d runs" % times)
        drains = repeat(times, window_bench, build, "drain", seconds, 120)
        raw["drain"] = drains
        ratio = across(drains, "drain_rate", "idle_tick_rate")
        rows.append(Row("Pump drain under backlog", across(drains, "drain_rate").text("%.0f", " /s"),
                        across(drains, "idle_tick_rate").text("%.0f", " ticks/s idle"),
                        ratio.text("%.2f", "x"), ">= 0.95x", ratio.median >= 0.95))

    if want("log"):
        lines = 20000 if quick else 100000
        log("log growth, %d lines" % lines)
        lg = window_bench(build, "log-growth", lines, 1800)
        raw["log_growth"] = lg
        ratio = lg["last_cpu_ms"] / lg["first_cpu_ms"]
        rows.append(Row("Log: last 10k lines vs first 10k", "%.0f ms CPU" % lg["last_cpu_ms"],
                        "%.0f ms CPU" % lg["first_cpu_ms"], "%.2fx" % ratio, "<= 1.2x",
                        ratio <= 1.2))
        extra_mb = (lg["rss_after_kb"] - lg["rss_before_kb"]) / 1024
        before_mb = lg["rss_before_kb"] / 1024
        rows.append(Row("Log: extra RSS after %dk lines" % (lines // 1000), "%.1f MB" % extra_mb,
                        "%.1f MB before" % before_mb, "%.2fx" % ((before_mb + extra_mb) / before_mb),
                        "<= 30 MB", extra_mb <= 30))

    if want("startup"):
        runs = args.runs or (5 if quick else 21)
        log("start-up, %d runs each" % runs)
        rounds = [startup_round(build, n % 2 == 1) for n in range(runs)]
        raw["startup_ms"] = rounds
        ratio = across(rounds, "ravavu", "bare")
        raw["startup_ratio"] = ratio.raw()
        rows.append(Row("Start-up to first paint", across(rounds, "ravavu").text("%.0f", " ms"),
                        across(rounds, "bare").text("%.0f", " ms bare"), ratio.text("%.2f", "x"),
                        "<= 1.5x", ratio.median <= 1.5))
        # What binding every symbol of the program at start costs (the libraries it loads bind
        # as they were built, the same for both).
        probe = os.path.join(build, "bench", STARTUP_PROGRAMS["ravavu"])
        if "lazy" not in rounds[0] or not binds_now(probe) or \
                binds_now(os.path.join(build, "bench", STARTUP_PROGRAMS["lazy"])):
            rows.append(Row("Start-up, -z now vs -z lazy", "not run", "-", "-", "(beside)", None))
        else:
            now = across(rounds, "ravavu", "lazy")
            raw["startup_now_vs_lazy"] = now.raw()
            rows.append(Row("Start-up, -z now vs -z lazy", across(rounds, "ravavu").text(
                "%.0f", " ms"), across(rounds, "lazy").text("%.0f", " ms lazy"),
                now.text("%.3f", "x"), "(beside)", None))
            delta = Repeated([r["ravavu"] - r["lazy"] for r in rounds])
            raw["startup_now_minus_lazy_ms"] = delta.raw()
            rows.append(Row("Start-up, -z now minus -z lazy", delta.text("%.1f", " ms"), "-",
                            "-", "(beside)", None))
            # The loader's own count and clock: what the wall clock above cannot resolve.
            loader = repeat(3 if quick else 7, loader_round, build)
            raw["startup_loader"] = loader
            first = loader[0]
            rows.append(Row("Loader: symbols bound before main, now vs lazy",
                            "%d" % first["ravavu bound"], "%d lazy" % first["lazy bound"],
                            "+%d" % (first["ravavu bound"] - first["lazy bound"]), "(beside)",
                            None))
            rows.append(Row("Loader: bound by exit after first paint",
                            "%d" % first["ravavu bound at paint"],
                            "%d lazy" % first["lazy bound at paint"],
                            "%+d" % (first["ravavu bound at paint"] -
                                     first["lazy bound at paint"]), "(beside)", None))
            rows.append(Row("Loader: relocation time, now vs lazy",
                            across(loader, "ravavu Mcycles").text("%.1f", " Mcycles"),
                            across(loader, "lazy Mcycles").text("%.1f", " Mcycles lazy"),
                            across(loader, "ravavu Mcycles", "lazy Mcycles").text("%.2f", "x"),
                            "(beside)", None))

    if want("windows"):
        wb = os.path.abspath(args.windows_build)
        exe = os.path.join(wb, "ui", "ravavu.exe")
        zipped = os.path.join(wb, "ravavu-1.19-windows-x64", "ravavu.exe")
        if not os.path.exists(os.path.join(wb, "bench", "win32", "bench_win32_window.exe")):
            rows.append(Row("Windows: (not built: make windows)", "not run", "-", "-", "-", None))
        else:
            size = os.path.getsize(zipped if os.path.exists(zipped) else exe)
            rows.append(Row("Windows: ravavu.exe as shipped", "%.2f MB" % (size / 2**20), "-", "-",
                            "<= 2 MB", size <= 2 * 2**20))
            lines = 2000 if quick else 10000
            log("Windows window under Wine, %d log lines" % lines)
            before, measured = None, {}
            if args.windows_before:
                before = os.path.abspath(args.windows_before)
                log("and beside it, at the same time, the window of %s" % before)

                def measure_before():
                    try:
                        measured["figures"] = windows_bench(before, 2 if quick else 10, lines)
                    except Exception as error:  # raised again below, on this thread
                        measured["error"] = error
                beside = threading.Thread(target=measure_before)
                beside.start()
            w = windows_bench(wb, 2 if quick else 10, lines)
            if before:
                beside.join()
                if "error" in measured:
                    raise measured["error"]
            raw["windows"] = w
            rate = w["ticks_per_s"]
            rows.append(Row("Windows: pump ticks under Wine, connected", "%.0f /s" % rate,
                            "1000 /s", "%.2fx" % (rate / 1000), ">= 0.8x", rate >= 800))
            rows.append(Row("Windows: pump ticks under Wine, disconnected",
                            "%.0f /s" % w["idle_ticks_per_s"], "62.5 /s", "%.2fx" %
                            (w["idle_ticks_per_s"] / 62.5), "(beside)", None))
            for floor, label in (("bare16_idle_cpu_pct", "16 ms"), ("bare_idle_cpu_pct", "1 ms")):
                ratio = w["idle_cpu_pct"] / w[floor] if w[floor] > 0 else float("inf")
                rows.append(Row("Windows: idle CPU under Wine vs bare %s timer" % label,
                                "%.2f %%" % w["idle_cpu_pct"], "%.2f %% bare %s" % (w[floor], label),
                                "%.2fx" % ratio, "<= 1.3x" if label == "16 ms" else "(beside)",
                                ratio <= 1.3 if label == "16 ms" else None))
            bare = w.get("wine_wakeups_bare_per_s", 0)
            if bare > 0:
                for name, label in (("disconnected", "disconnected"), ("connected", "connected"),
                                    ("bare16", "bare 16 ms timer")):
                    value = w["wine_wakeups_%s_per_s" % name]
                    rows.append(Row("Windows: wake-ups under Wine, %s" % label,
                                    "%.0f /s" % value, "%.0f /s bare 1 ms" % bare,
                                    "%.2fx" % (value / bare), "(beside)", None))
            rows.append(Row("Windows: idle CPU, reader thread stopped",
                            "%.2f %%" % w["idle_cpu_no_reader_pct"],
                            "%.2f %% bare" % w["bare_idle_cpu_pct"],
                            "%.2fx" % (w["idle_cpu_no_reader_pct"] / w["bare_idle_cpu_pct"]),
                            "(beside)", None))
            tenth = lines // 10
            ratio = w["log_last_ms"] / w["log_first_ms"]
            bare_ratio = w["bare_last_ms"] / w["bare_first_ms"]
            rows.append(Row("Windows: log, last %d of %d lines vs first" % (tenth, lines),
                            "%.0f ms" % w["log_last_ms"], "%.0f ms" % w["log_first_ms"],
                            "%.2fx" % ratio, "<= 1.5x", ratio <= 1.5))
            if before:
                b = measured["figures"]
                raw["windows_before"] = b
                before_ratio = b["log_last_ms"] / b["log_first_ms"]
                rows.append(Row("Windows: the same, before (%s)" % args.windows_before,
                                "%.0f ms" % b["log_last_ms"], "%.0f ms" % b["log_first_ms"],
                                "%.2fx" % before_ratio, "<= 1.5x", before_ratio <= 1.5))
                both = lambda f: f["log_first_ms"] + f["log_last_ms"]
                rows.append(Row("Windows: log line, first and last tenth, vs before",
                                "%.2f ms" % (both(w) / (2 * tenth)),
                                "%.2f ms before" % (both(b) / (2 * tenth)),
                                "%.2fx" % (both(w) / both(b)), "(beside)", None))
            rows.append(Row("Windows: the same in a bare EDIT", "%.0f ms" % w["bare_last_ms"],
                            "%.0f ms" % w["bare_first_ms"], "%.2fx" % bare_ratio, "(beside)",
                            None))
            rows.append(Row("Windows: log line vs bare EDIT append, first tenth",
                            "%.2f ms" % (w["log_first_ms"] / tenth),
                            "%.2f ms bare" % (w["bare_first_ms"] / tenth),
                            "%.2fx" % (w["log_first_ms"] / w["bare_first_ms"]), "(beside)", None))
            # Over the whole run: the bare EDIT's appends grow with the text, the log's do not.
            log_ms = w["log_first_ms"] + w["log_last_ms"]
            bare_ms = w["bare_first_ms"] + w["bare_last_ms"]
            ratio = log_ms / bare_ms if bare_ms > 0 else float("inf")
            rows.append(Row("Windows: log line vs bare EDIT append, first and last tenth",
                            "%.2f ms" % (log_ms / (2 * tenth)),
                            "%.2f ms bare" % (bare_ms / (2 * tenth)), "%.2fx" % ratio, "<= 0.1x",
                            ratio <= 0.1))
            if w.get("rich_first_ms", 0) > 0:
                rows.append(Row("Windows: the same in a RichEdit (MSFTEDIT)",
                                "%.0f ms" % w["rich_last_ms"], "%.0f ms" % w["rich_first_ms"],
                                "%.2fx" % (w["rich_last_ms"] / w["rich_first_ms"]), "(beside)",
                                None))
                rows.append(Row("Windows: log line vs RichEdit append, first tenth",
                                "%.2f ms" % (w["log_first_ms"] / tenth),
                                "%.2f ms rich" % (w["rich_first_ms"] / tenth),
                                "%.2fx" % (w["log_first_ms"] / w["rich_first_ms"]), "(beside)",
                                None))
            else:
                rows.append(Row("Windows: RichEdit (MSFTEDIT)", "not run", "-", "-", "(beside)",
                                None))

    if want("cli"):
        cli = os.path.join(build, "ui", "ravavu-cli")
        vc = virtual_controller(build)
        if vc is None or not os.access(cli, os.X_OK):
            rows.append(Row("ravavu-cli identify, start to exit", "not run", "-", "-", "<= 1.3x",
                            None))
        else:
            runs = 5 if quick else 25
            log("ravavu-cli identify, %d runs each" % runs)
            ident = cli_bench(build, vc, "identify", cli,
                              os.path.join(build, "bench", "bench_min_identify"), runs)
            raw["cli_identify"] = ident
            ratio = ident["cli_ms"] / ident["minimal_ms"]
            rows.append(Row("ravavu-cli identify, start to exit", "%.1f ms" % ident["cli_ms"],
                            "%.1f ms hidapi C" % ident["minimal_ms"], "%.2fx" % ratio, "<= 1.3x",
                            ratio <= 1.3))
            rss = ident["cli_rss_kb"] / ident["minimal_rss_kb"]
            rows.append(Row("ravavu-cli identify, peak RSS", "%.1f MB" % (ident["cli_rss_kb"] / 1024),
                            "%.1f MB hidapi C" % (ident["minimal_rss_kb"] / 1024), "%.2fx" % rss,
                            "<= 1.5x", rss <= 1.5))
            count = 10000
            log("ravavu-cli log, a burst of %d texts" % count)
            burst = cli_bench(build, vc, "burst", cli, count, 6000)
            raw["cli_burst"] = burst
            if "drain" not in raw:
                raw["drain"] = [window_bench(build, "drain", 2 if quick else 5, 120)]
            drain = across(raw["drain"], "drain_rate").median
            complete = burst["in_order"] == 1 and burst["exit"] == 7
            rows.append(Row("ravavu-cli log, %dk texts, all in order" % (count // 1000),
                            "%d of %d" % (burst["texts"], count),
                            "%d overrun, %d read not printed" % (
                                burst["overrun"], burst["read"] - burst["texts"]), "-",
                            "all, exit 7", complete))
            ratio = burst["rate"] / drain
            rows.append(Row("ravavu-cli log rate vs pump drain", "%.0f /s" % burst["rate"],
                            "%.0f /s drain" % drain, "%.2fx" % ratio, ">= 5x", ratio >= 5))

    if want("watch"):
        rows += watch_rows(build, quick, raw, log)

    if want("web"):
        site = os.path.join(ROOT, "build", "web")
        if not os.path.exists(os.path.join(site, "sw.js")):
            rows.append(Row("Page: (not built: make web)", "not run", "-", "-", "-", None))
        else:
            kb = web_transfer_kb(site)
            raw["web_transfer_kb"] = kb
            rows.append(Row("Page: build/web, gzip", "%.0f KB" % kb, "-", "-", "<= 300 KB",
                            kb <= 300))
            lines = 20000 if quick else 100000
            log("the page in Chromium, %d log lines" % lines)
            w = web_bench(build, site, lines, args.runs or (3 if quick else 7))
            raw["web"] = w
            rows.append(Row("Page: text -> log p50, past its WebHID arrival",
                            "%.2f ms" % w["text_log_p50_ms"],
                            "%.2f ms bare round trip" % w["bare_rtt_p50_ms"], "-", "<= 1.5 ms",
                            w["text_log_p50_ms"] <= 1.5))
            rows.append(Row("Page: text -> log p99, past its WebHID arrival",
                            "%.2f ms" % w["text_log_p99_ms"],
                            "%.2f ms bare round trip" % w["bare_rtt_p99_ms"], "-", "<= 3 ms",
                            w["text_log_p99_ms"] <= 3))
            ratio = w["log_last_cpu_ms"] / w["log_first_cpu_ms"]
            tenth = lines // 10
            rows.append(Row("Page: log, last %dk of %dk lines vs first" % (tenth // 1000,
                                                                         lines // 1000),
                            "%.0f ms CPU" % w["log_last_cpu_ms"],
                            "%.0f ms CPU" % w["log_first_cpu_ms"], "%.2fx" % ratio, "<= 1.2x",
                            ratio <= 1.2))
            rows.append(Row("Page: log, wall time of those tenths",
                            "%.1f s" % (w["log_last_wall_ms"] / 1000),
                            "%.1f s" % (w["log_first_wall_ms"] / 1000),
                            "%.2fx" % (w["log_last_wall_ms"] / w["log_first_wall_ms"]),
                            "(beside)", None))
            # What the user's machine pays is the renderer process, not the page's heaps.
            page_mb = w["log_heap_mb"] + w["log_dom_mb"]
            rows.append(Row("Page: renderer memory added by %dk lines" % (lines // 1000),
                            "%.1f MB" % w["log_rss_mb"],
                            "%.1f MB JS heap + DOM" % page_mb, "-", "<= 30 MB",
                            w["log_rss_mb"] <= 30))
            rows.append(Row("Page: layout of those lines, JS heap alone",
                            "%.1f MB layout" % w["log_layout_mb"],
                            "%.1f MB JS heap" % w["log_heap_mb"], "-", "(beside)", None))
            rows.append(Row("Page: reports that reached the page, not in its log",
                            "%.0f" % w["log_lines_lost_in_page"],
                            "%.0f lost before the page" % w["log_lines_lost_in_transport"],
                            "-", "0", w["log_lines_lost_in_page"] == 0))
            ratio = w["paint_ms"] / w["bare_paint_ms"]
            rows.append(Row("Page: first paint, first visit (median)", "%.0f ms" % w["paint_ms"],
                            "%.0f ms bare" % w["bare_paint_ms"], "%.2fx" % ratio, "<= 1.5x",
                            ratio <= 1.5))

    raw["load_average_at_end"] = os.getloadavg()
    if args.json:
        with open(args.json, "w") as f:
            json.dump(raw, f, indent=1)
    print_table(rows)
    # Figures of a shared machine depend on what else ran meanwhile.
    print("load average (1, 5, 15 min): %s at start, %s at end" % tuple(
        " ".join("%.2f" % v for v in raw[k])
        for k in ("load_average_at_start", "load_average_at_end")))


if __name__ == "__main__":
    main()
