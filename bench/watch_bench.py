#!/usr/bin/env python3
"""`ravavu-cli watch` with many controllers: CPU per text, RSS, losses and arrival-to-identified
at 1, 4, 16 and 64 controllers sharing 3,200 texts a second; 16 silent controllers against a
process that only waits in poll() on 16 open nodes; `identify` on one controller as the
baseline of arrival-to-identified. Each case runs bench/watch_inside.py as the command of
virtual-controller --udev-events. Kept apart from run_bench.py's rows.

    python3 bench/watch_bench.py BUILD_DIR [--seconds S]
"""
import argparse
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def inside(build, count, *args):
    vc = os.path.join(build, "virtual-controller", "fuse", "virtual-controller")
    program = os.path.join(build, "ui", "ravavu-cli")
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run(
            [vc, "--udev-events", "--count", str(count), "--control", os.path.join(folder, "ctl"),
             "--events", os.path.join(folder, "events"), "--", sys.executable,
             os.path.join(ROOT, "bench", "watch_inside.py"), program, *args],
            capture_output=True, text=True, timeout=600, check=False)
    if done.returncode != 0:
        sys.exit(f"watch bench ({count}, {args}): exit {done.returncode}\n{done.stderr}")
    return {k: float(v) for k, v in (line.split() for line in done.stdout.splitlines())}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=30)
    options = parser.parse_args()
    base = inside(options.build, 1, "identify", "20")
    print(f"identify on one controller: p50 {base['identify_p50_ms']:.0f} ms, "
          f"p99 {base['identify_p99_ms']:.0f} ms")
    rows = {}
    for count in (1, 4, 16, 64):
        rows[count] = inside(options.build, count, "flood", str(3200 / count),
                             str(options.seconds))
    one = rows[1]["cpu_ns_per_text"]
    print("controllers  texts  lost  CPU/text(us)  vs one  RSS(KB)  arrival->identified p50/p99 (ms)")
    for count, row in rows.items():
        print(f"{count:11d}  {row['texts']:5.0f}  {row['lost']:4.0f}  "
              f"{row['cpu_ns_per_text'] / 1000:12.1f}  {row['cpu_ns_per_text'] / one:6.2f}  "
              f"{row['rss_kb']:7.0f}  {row['identified_p50_ms']:.0f}/{row['identified_p99_ms']:.0f}")
    silent = inside(options.build, 16, "silent", str(options.seconds))
    print(f"16 silent controllers: watch {silent['watch_cpu_ms_per_min']:.1f} ms CPU/min, "
          f"poll() floor {silent['poll_floor_cpu_ms_per_min']:.1f} ms CPU/min "
          f"(/proc resolution {1000 / os.sysconf('SC_CLK_TCK'):.0f} ms)")


main()
