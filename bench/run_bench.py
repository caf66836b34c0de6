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
import shutil
import signal
import statistics
import subprocess
import sys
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


# ---- figures ---------------------------------------------------------------------------------


def crc(build, quick):
    out = os.path.join(build, "bench-crc.json")
    # Short repetitions in random order, so that a burst of load elsewhere hits all three alike.
    cmd = [os.path.join(build, "bench", "bench_crc"), "--benchmark_out=" + out,
           "--benchmark_out_format=json", "--benchmark_enable_random_interleaving=true",
           "--benchmark_repetitions=%d" % (3 if quick else 15), "--benchmark_min_time=0.1",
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


def virtual_controller(build):
    """The OS-level controller's command prefix, or None where it is not built or cannot run."""
    vc = os.path.join(build, "virtual-controller", "fuse", "virtual-controller")
    if not os.access(vc, os.X_OK) or not os.access(
            os.path.join(build, "bench", "bench_window_hid"), os.X_OK):
        return None
    check = subprocess.run([vc, "--check"], capture_output=True, text=True)
    if check.returncode != 0:
        print("bench: no OS-level controller: " + check.stderr.strip(), file=sys.stderr)
        return None
    return [vc]


def cpu_ns(pid):
    """CPU time of every thread of `pid` so far, in nanoseconds (schedstat: the scheduler's own
    count, where utime and stime move in 10 ms ticks, too coarse for an idle window)."""
    total = 0
    task = "/proc/%d/task" % pid
    for tid in os.listdir(task):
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
    for tid in os.listdir(task):
        try:
            with open(os.path.join(task, tid, "status")) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                        total += int(line.split()[1])
        except OSError:
            pass  # the thread ended meanwhile
    return total


def idle_cpu(build, seconds, vc):
    """Starts the floors and the windows together, lets them settle, then takes the CPU time and
    the wake-ups each had over the same `seconds` window. Returns ({name: percent of one core},
    {name: wake-ups per second})."""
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
        t0 = time.monotonic()
        start = {name: cpu_ns(pid) for name, pid in pids.items()}
        woken0 = {name: context_switches(pid) for name, pid in pids.items()}
        time.sleep(seconds)
        end = {name: cpu_ns(pid) for name, pid in pids.items()}
        woken1 = {name: context_switches(pid) for name, pid in pids.items()}
        elapsed = time.monotonic() - t0
    finally:
        for p in procs.values():
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in procs.values():
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
    return ({name: 100.0 * (end[name] - start[name]) / 1e9 / elapsed for name in pids},
            {name: (woken1[name] - woken0[name]) / elapsed for name in pids})


def startup(build, runs):
    """Milliseconds from just before the process is started to the window's first paint; the
    two programs alternate so that both see the same conditions. Returns the medians."""
    programs = {"bare": os.path.join(build, "bench", "bench_bare_window"),
                "ravavu": os.path.join(build, "bench", "bench_startup_probe")}
    times = {name: [] for name in programs}
    for _ in range(runs):
        for name, path in programs.items():
            t0 = now_ns()
            out = run([path, "--startup"], 60, QT_QPA_PLATFORM="xcb")
            times[name].append((parse_pairs(out)["first-paint"] - t0) / 1e6)
    return {name: statistics.median(v) for name, v in times.items()}, times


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


FIGURES = ("checksum", "idle", "latency", "drain", "log", "startup", "cli", "windows", "web")


# ---- table -----------------------------------------------------------------------------------


class Row:
    def __init__(self, figure, value, baseline, ratio, goal, met):
        self.cells = [figure, value, baseline, ratio, goal,
                      "n/a" if met is None else "yes" if met else "NO"]


def wine_processes(exe_name):
    """Linux pids of the Wine process running `exe_name` (not the shells that started it) and of
    the wineserver."""
    program, server = [], []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
            with open("/proc/%s/comm" % entry) as f:
                comm = f.read().strip()
        except OSError:
            continue  # gone meanwhile
        if not argv:
            continue
        if os.path.basename(argv[0]).startswith("wineserver") or comm.startswith("wineserver"):
            server.append(int(entry))
        elif comm not in ("bash", "sh", "wine", "wine64", "flock", "xvfb-run") and \
                any(exe_name in a for a in argv):
            program.append(int(entry))
    return program, server


def windows_bench(windows_build, seconds, lines):
    """The Windows window under Wine (bench/win32/WindowBench.cpp), on this run's X server.
    Inside Wine the program cannot read its own threads' context switches, so they are counted
    here, from the Linux side, over each interval the program marks: the threads of its Linux
    process, and apart from them the wineserver's, which Wine's waits and messages go through."""
    exe_name = "bench_win32_window.exe"
    exe = os.path.join(windows_build, "bench", "win32", exe_name)
    runner = os.path.join(ROOT, "tests", "wine", "wine-run.sh")
    proc = subprocess.Popen(["bash", runner, "--prefix", os.path.join(windows_build, "wine-prefix"),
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
            pids = wine_processes(exe_name)
            if len(pids[0]) != 1:
                raise RuntimeError("cannot tell the Wine process of %s: %s" % (exe_name, pids[0]))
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
        raise RuntimeError("%s exited with %d" % (exe_name, proc.returncode))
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
    parser.add_argument("--runs", type=int, help="start-ups of each program (default 9, 3 quick)")
    parser.add_argument("--windows-build", default=os.path.join(ROOT, "build", "windows"),
                        help="the windows preset's build, for the Windows rows")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    if not os.environ.get("DISPLAY") and not os.environ.get("RAVAVU_BENCH_IN_XVFB"):
        if shutil.which("xvfb-run") is None:
            sys.exit("no $DISPLAY and no xvfb-run (apt-get install xvfb xauth)")
        os.environ["RAVAVU_BENCH_IN_XVFB"] = "1"
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                               sys.executable] + sys.argv)

    quick = args.quick
    raw = {"load_average_at_start": os.getloadavg()}
    rows = []
    log = lambda what: print("bench: " + what, file=sys.stderr, flush=True)
    want = lambda figure: args.only in (None, figure)

    if want("checksum"):
        log("checksum")
        c = crc(build, quick)
        raw["crc_ns"] = c
        t, boost, bit = c["BM_ReportCrc32"], c["BM_BoostCrc"], c["BM_ReportCrc32Bitwise"]
        rows.append(Row("ReportCrc32, 60 B, vs Boost.CRC", "%.1f ns" % t, "%.1f ns" % boost,
                        "%.2fx" % (boost / t), ">= 4x faster", boost / t >= 4))
        rows.append(Row("ReportCrc32, 60 B, vs bitwise", "%.1f ns" % t, "%.1f ns" % bit,
                        "%.2fx" % (bit / t), ">= 15x faster", bit / t >= 15))

    vc = virtual_controller(build) if want("idle") or want("latency") else None
    if want("idle"):
        seconds = 3 if quick else 10
        log("idle CPU over %d s" % seconds)
        cpu, woken = idle_cpu(build, seconds, vc)
        raw["idle_cpu_percent"] = cpu
        raw["idle_wakeups_per_s"] = woken
        # Disconnected, Timer1 runs at the window timer's rate: against a bare window with the
        # same 16 ms timer, and against one with the 1 ms timer it used to keep running.
        dis = cpu["disconnected"]
        for floor, label, goal in (("bare16", "16 ms", 1.3), ("bare", "1 ms", 0.4)):
            ratio = dis / cpu[floor] if cpu[floor] > 0 else float("inf")
            rows.append(Row("Idle CPU, disconnected, vs bare %s timer" % label, "%.2f %%" % dis,
                            "%.2f %% bare %s" % (cpu[floor], label), "%.2fx" % ratio,
                            "<= %.1fx" % goal, ratio <= goal))
        for name, label in (("disconnected", "Wake-ups, disconnected"),
                            ("connected", "Wake-ups, connected, in-process ctrl")):
            rows.append(Row(label, "%.0f /s" % woken[name], "%.0f /s bare 1 ms" % woken["bare"],
                            "%.2fx" % (woken[name] / woken["bare"]) if woken["bare"] > 0 else "-",
                            "(beside)", None))
        for name, label in (("connected", "Idle CPU, connected, in-process ctrl"),
                            ("connected-os", "Idle CPU, connected, OS-level ctrl")):
            if name not in cpu:
                rows.append(Row(label, "not run", "-", "-", "<= 1.3x", None))
                continue
            ratio = cpu[name] / cpu["bare"] if cpu["bare"] > 0 else float("inf")
            rows.append(Row(label, "%.2f %%" % cpu[name], "%.2f %% bare" % cpu["bare"],
                            "%.2fx" % ratio, "<= 1.3x", ratio <= 1.3))

    if want("latency"):
        for where, ctrl in (("in-process ctrl", None), ("OS-level ctrl", vc)):
            log("latency, " + where)
            if where.startswith("OS") and not vc:
                for p, goal in (("p50", 1.5), ("p99", 3.0)):
                    rows.append(Row("Text -> Memo1 %s, %s" % (p, where), "not run", "-", "-",
                                    "<= %.1f ms" % goal, None))
                rows.append(Row("Same path, no product code, p99", "not run", "-", "-",
                                "(floor)", None))
                continue
            lat = window_bench(build, "latency", 3 if quick else 10, 120, ctrl)
            raw["latency " + where] = lat
            tick = lat["tick_p50_ms"]
            for p, goal in (("p50", 1.5), ("p99", 3.0)):
                v = lat[p + "_ms"]
                rows.append(Row("Text -> Memo1 %s, %s" % (p, where), "%.2f ms" % v,
                                "%.2f ms tick" % tick, "%.2f ticks" % (v / tick), "<= %.1f ms" % goal,
                                v <= goal))
            if ctrl:
                # Right after the row above, so that both see the same machine.
                log("latency floor, no product code")
                floor = wake_floor(build, 3 if quick else 10)
                raw["latency floor"] = floor
                v, os_p99 = floor["p99_ms"], lat["p99_ms"]
                rows.append(Row("Same path, no product code, p99", "%.2f ms" % v,
                                "%.2f ms OS-level" % os_p99, "%.2fx" % (v / os_p99), "(floor)",
                                None))

    if want("drain"):
        log("drain")
        dr = window_bench(build, "drain", 2 if quick else 5, 120)
        raw["drain"] = dr
        ratio = dr["drain_rate"] / dr["idle_tick_rate"]
        rows.append(Row("Pump drain under backlog", "%.0f /s" % dr["drain_rate"],
                        "%.0f ticks/s idle" % dr["idle_tick_rate"], "%.2fx" % ratio, ">= 0.95x",
                        ratio >= 0.95))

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
        runs = args.runs or (3 if quick else 9)
        log("start-up, %d runs each" % runs)
        med, all_runs = startup(build, runs)
        raw["startup_ms"] = all_runs
        ratio = med["ravavu"] / med["bare"]
        rows.append(Row("Start-up to first paint (median)", "%.0f ms" % med["ravavu"],
                        "%.0f ms bare" % med["bare"], "%.2fx" % ratio, "<= 1.5x", ratio <= 1.5))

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
            w = windows_bench(wb, 2 if quick else 10, lines)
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
                raw["drain"] = window_bench(build, "drain", 2 if quick else 5, 120)
            drain = raw["drain"]["drain_rate"]
            complete = burst["in_order"] == 1 and burst["exit"] == 7
            rows.append(Row("ravavu-cli log, %dk texts, all in order" % (count // 1000),
                            "%d of %d" % (burst["texts"], count), "-", "-", "all, exit 7",
                            complete))
            ratio = burst["rate"] / drain
            rows.append(Row("ravavu-cli log rate vs pump drain", "%.0f /s" % burst["rate"],
                            "%.0f /s drain" % drain, "%.2fx" % ratio, ">= 5x", ratio >= 5))

    if want("web"):
        site = os.path.join(ROOT, "build", "web")
        if not os.path.exists(os.path.join(site, "ravavu.wasm")):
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
