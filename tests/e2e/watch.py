#!/usr/bin/env python3
"""ravavu-cli watch end to end: the real program with the real hidapi and a real udev monitor
against virtual-controller's controllers, in its private network namespace (--udev-events).
Runs as the command of virtual-controller (tests/e2e/CMakeLists.txt gives the options: 14
controllers, unique IDs counting up); it attaches a 15th that refuses every open and a 16th that
never answers identify, then plugs and unplugs them at random while all of them send texts, some
with checksum faults. What the program read is the controller's own event log (`read N ...`):
every text that passed the checksum appears once, in that controller's order, with its unique
ID. Arguments: PROGRAM SCHEMA [SEED]. Exit 0 passed, 1 failed, 77 cannot run here (CI=true: 1)."""
import json
import os
import random
import signal
import subprocess
import sys
import time

from vcscript import (CONTROL, EVENTS, ON_CI, check, control, failures, lines_after, report_crc,
                      wait_for)

PROGRAM, SCHEMA = sys.argv[1], sys.argv[2]
SEED = int(sys.argv[3]) if len(sys.argv) > 3 else int(time.time())
COUNT = int(os.environ.get("RAVKO_VC_COUNT", "0"))
REFUSER, MUTE = COUNT + 1, COUNT + 2
TEXT_CODE = "F00FE00A"
ANNOUNCEMENTS = {"F00FE012", "F00FE00B", "F00FE00C", "F00FE00D", "F00FE00E", "F00FE00F",
                 "F00FE010", "F00FE011"}


def events_since(mark):
    return lines_after(EVENTS, mark)


def crc_ok(report):
    return len(report) == 64 and report_crc(report) == int.from_bytes(report[60:64], "big")


def what_was_read():
    """Per controller number: the texts and unique IDs it handed to the program, in order."""
    texts, ids = {}, {}
    for line in events_since(0):
        words = line.split(" ")
        if words[0] != "read" or len(words) < 4:
            continue
        n, report = int(words[1]), bytes.fromhex(words[3])
        if not crc_ok(report):
            continue
        code = report[1:5].hex().upper()
        if code == TEXT_CODE:
            texts.setdefault(n, []).append(report[5:60].split(b"\0")[0].decode("ascii"))
        elif code in ANNOUNCEMENTS:
            ids.setdefault(n, set()).add(report[6:18].hex().upper())
    return texts, ids


class Output:
    def __init__(self, path):
        self.path = path

    def records(self):
        with open(self.path, "rb") as f:
            return [json.loads(line) for line in f.read().decode("utf-8").splitlines()]

    def count(self, event, **fields):
        return sum(1 for r in self.records() if r["event"] == event and
                   all(r.get(k) == v for k, v in fields.items()))


def scenario(validator):
    out_path = os.path.join(os.path.dirname(EVENTS), "watch-scenario.jsonl")
    err_path = out_path + ".err"
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        watch = subprocess.Popen([PROGRAM, "watch", "--json", "--timestamps", "--timeout", "700"],
                                 stdout=out, stderr=err)
    output = Output(out_path)
    wait_for(lambda: output.count("identified") >= COUNT, f"{COUNT} controllers identified")
    control(f"attach refuser failing-opens=1000000 serial=RVK-REFUSE id={'EE' * 12}")
    control(f"attach mute identify=no serial=RVK-MUTE id={'DD' * 12}")
    wait_for(lambda: output.count("failed", reason="open") >= 1 and
             output.count("failed", reason="no-answer") >= 1, "the refusing and the mute one")

    def answered():
        records = output.records()
        arrivals = sum(1 for r in records if r["event"] == "arrived")
        return arrivals, sum(1 for r in records if r["event"] in ("identified", "failed"))

    def replug(n):
        # One arrival at a time, answered before the next step, so that each must be identified.
        before = answered()[0]
        control(f"@{n} replug")
        wait_for(lambda: answered()[0] > before and answered()[1] >= answered()[0],
                 f"controller {n} back and answered")

    rng = random.Random(SEED)
    print(f"seed {SEED}")
    plugged = {n: True for n in range(1, MUTE + 1)}
    sent = {n: 0 for n in plugged}
    for _ in range(240):
        n = rng.randint(1, MUTE)
        roll = rng.random()
        if not plugged[n]:
            if roll < 0.5:
                replug(n)
                plugged[n] = True
        elif roll < 0.65:
            sent[n] += 1
            control(f"@{n} text c{n}-{sent[n]}")
        elif roll < 0.8:
            control(f"@{n} spoil checksum c{n}-bad")
        elif roll < 0.9:
            control(f"@{n} unplug")
            plugged[n] = False
    for n in plugged:
        if not plugged[n]:
            replug(n)
    for n in plugged:
        control(f"@{n} text final-{n}")
    wait_for(lambda: sum(1 for r in output.records() if r["event"] == "text" and
                         r["text"].startswith("final-")) >= MUTE - 1, "the last texts")
    watch.send_signal(signal.SIGTERM)
    status = watch.wait(timeout=20)
    check(status == -signal.SIGTERM, "watch ends by SIGTERM, as it was asked", f"status {status}")
    with open(err_path, "rb") as f:
        err_text = f.read().decode("utf-8")

    records = output.records()
    bad = [r for r in records if not validator.is_valid(r)]
    check(not bad, "every record matches the schema", "\n".join(map(json.dumps, bad[:5])))
    check(err_text == "", "nothing on standard error with --json", err_text)

    texts, ids = what_was_read()
    id_of = {}
    for n, found in ids.items():
        check(len(found) == 1, f"controller {n} announced one unique ID", str(found))
        id_of[n] = next(iter(found))
    for n in range(1, MUTE + 1):
        if n in (REFUSER, MUTE):
            continue
        shown = [r["text"] for r in records if r["event"] == "text" and
                 r.get("unique_id") == id_of.get(n)]
        check(shown == texts.get(n, []), f"controller {n}: every text read, once, in order",
              f"read  {texts.get(n)}\nshown {shown}")
    mute_shown = [r["text"] for r in records if r["event"] == "text" and "unique_id" not in r]
    check(sorted(mute_shown) == sorted(texts.get(MUTE, [])),
          "the mute controller's texts, tagged with its path", f"{mute_shown} {texts.get(MUTE)}")
    check(any(t.startswith("c") for t in sum(texts.values(), [])), "texts were read at all")

    # Each path's life: arrived, then its records, then left; every arrival answered.
    open_sessions, sessions = {}, []
    for r in records:
        path = r["path"]
        if r["event"] == "arrived":
            if path in open_sessions:
                check(False, f"arrival at {path} while it was there", json.dumps(r))
            open_sessions[path] = {"serial": r["serial"], "events": []}
            sessions.append(open_sessions[path])
        elif path not in open_sessions:
            check(False, "a record for a path that did not arrive", json.dumps(r))
        elif r["event"] == "left":
            del open_sessions[path]
        else:
            open_sessions[path]["events"].append(r)
    unanswered = []
    for s in sessions:
        kinds = [(e["event"], e.get("reason")) for e in s["events"]]
        if s["serial"] == "RVK-REFUSE":
            hints = [e for e in s["events"] if e["event"] == "failed"]
            ok = (len(hints) == 1 and hints[0].get("errno") == 13 and
                  "70-ravavu.rules" in hints[0].get("hint", ""))
        elif s["serial"] == "RVK-MUTE":
            ok = kinds.count(("failed", "no-answer")) == 1 and ("identified", None) not in kinds
        else:
            ok = kinds.count(("identified", None)) == 1 and not any(k == "failed" for k, _ in kinds)
        if not ok:
            unanswered.append(f"{s['serial']}: {kinds}")
    check(not unanswered, "every arrival identified; the refusing one with errno 13 and the udev "
          "hint, the mute one with a time-out, each once per arrival", "\n".join(unanswered))
    check(sum(1 for s in sessions if s["serial"] == "RVK-REFUSE") >= 1 and len(sessions) > MUTE,
          "controllers came back during the run", str(len(sessions)))


def text_mode_and_count():
    done = subprocess.run([PROGRAM, "watch", "--count", "3", "--timeout", "700"],
                          capture_output=True, timeout=30, check=False)
    lines = done.stdout.decode("utf-8").splitlines()
    identified = [line for line in lines if "  identified Connected Ravko " in line]
    check(done.returncode == 0 and len(identified) == 3,
          "--count 3 stops after three identified, exit 0", done.stdout.decode())
    check(all(len(line.split("  ", 1)[0]) == 24 for line in identified),
          "an identified line starts with the unique ID", "\n".join(identified))
    check(all(line.split("  ", 1)[0].startswith("/") for line in lines if "  arrived " in line),
          "an arrival line starts with the path", "\n".join(lines))
    with open("/dev/full", "wb") as full:
        done = subprocess.run([PROGRAM, "watch", "--count", "1"], stdout=full,
                              stderr=subprocess.PIPE, timeout=30, check=False)
    check(done.returncode == 1 and b"could not be written" in done.stderr,
          "standard output on /dev/full: a message and exit 1", done.stderr.decode())


def all_mixed():
    """--all: the 16 of the scenario (one refuses opens: 4, one never answers: 5) and one that
    refuses the switch (6): one record each, in `list` order, the first failure's status."""
    control(f"attach nosw status=00 serial=RVK-NOSW id={'CC' * 12}")
    time.sleep(0.1)  # the new node settles before the list is taken
    listed = subprocess.run([PROGRAM, "list"], capture_output=True, timeout=30, check=True)
    order = [line.split("\t") for line in listed.stdout.decode().splitlines()]
    expected_identify = {"RVK-REFUSE": 4, "RVK-MUTE": 5}
    expected_switch = {"RVK-REFUSE": 4, "RVK-MUTE": 5, "RVK-NOSW": 6}
    for args, expected in ((["identify"], expected_identify),
                           (["mass-storage"], expected_switch)):
        done = subprocess.run([PROGRAM, *args, "--all", "--json", "--timeout", "1500"],
                              capture_output=True, timeout=60, check=False)
        records = [json.loads(line) for line in done.stdout.decode().splitlines()]
        statuses = [expected.get(serial, 0) for _, serial in order]
        first = next((s for s in statuses if s), 0)
        check([(r["path"], r["status"]) for r in records] ==
              [(path, s) for (path, _), s in zip(order, statuses)],
              f"{args[0]} --all: one record each in list order, each with its status",
              done.stdout.decode())
        check(done.returncode == first, f"{args[0]} --all exits with the first failure's status",
              f"{done.returncode} != {first}")
        refused = [r for r in records if r["serial"] == "RVK-REFUSE"]
        check(refused and refused[0].get("errno") == 13 and "70-ravavu.rules" in refused[0]["error"],
              f"{args[0]} --all: the refusing one with errno 13 and the udev hint", str(refused))
    switched = [r for r in records if r["status"] == 0]
    check(switched and all(r["sent"] and r["left"] for r in switched),
          "mass-storage --all: the others were sent the switch and left", str(switched))


def main():
    try:
        import jsonschema
    except ImportError:
        print("watch e2e: python3-jsonschema is missing", file=sys.stderr)
        sys.exit(1 if ON_CI else 77)
    if not (EVENTS and CONTROL and COUNT and os.environ.get("RAVKO_VC_UDEV_EVENTS") == "1"):
        print("watch e2e: run me under virtual-controller --udev-events", file=sys.stderr)
        sys.exit(1 if ON_CI else 77)
    with open(SCHEMA, encoding="utf-8") as f:
        validator = jsonschema.Draft7Validator(json.load(f))
    scenario(validator)
    text_mode_and_count()
    all_mixed()
    sys.exit(1 if failures else 0)


main()
