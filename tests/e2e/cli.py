#!/usr/bin/env python3
"""ravavu-cli end to end: the real program with the real hidapi against virtual-controller's
controllers. Runs as the command of virtual-controller (tests/e2e/CMakeLists.txt gives the
options); the first argument is the program, the second the group: "two" (two Tessa-M3 WX,
status 0xAA, serials RVK-CLI-0001/-0002), "silent" (one controller that never answers) or
"refused" (one whose node refuses every open with EACCES).
Exit 0 passed, 1 failed, 77 cannot run here (CI=true: 1)."""
import json
import os
import signal
import subprocess
import sys
import time

from vcscript import (CONTROL, EVENTS, ON_CI, check, control, failures, lines_after, report_crc,
                      wait_for)

PROGRAM, GROUP = sys.argv[1], sys.argv[2]
IDENTIFY = "01F00FABBC" + "00" * 55 + "0A6900E9"
MASS_STORAGE = "01F00FABC0" + "00" * 55 + "0679A48A"
FIRST_ID = "0F1E2D3C4B5A69788796A5B4"
LABEL = "Connected Ravko Tessa-M3 WX"
NOBODY = 65534

FRAMES = os.environ.get("RAVKO_VC_LOG", "")


def cannot_run(why):
    print(f"cli e2e: {why}", file=sys.stderr)
    sys.exit(1 if ON_CI else 77)


def run(*args, user=None):
    command = [PROGRAM, *args]
    if user is not None:
        command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *command]
    done = subprocess.run(command, capture_output=True, timeout=60, check=False)
    # Strict decoding: the output must be UTF-8.
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def size(path):
    return os.path.getsize(path)


def event_count(word, mark):
    return sum(1 for line in lines_after(EVENTS, mark) if line.split(" ", 1)[0] == word)


def frames_since(mark):
    return [line.split(" ", 1) for line in lines_after(FRAMES, mark)]


def read_line(stream, seconds=20.0):
    """One line of a child's output, or None after `seconds`."""
    import select

    ready, _, _ = select.select([stream], [], [], seconds)
    return stream.readline().decode("utf-8") if ready else None


def group_two():
    code, out, err = run("list", "--json")
    controllers = json.loads(out)
    check(code == 0 and [c["serial"] for c in controllers] == ["RVK-CLI-0001", "RVK-CLI-0002"],
          "list --json names both controllers in order", out + err)
    first, second = controllers[0]["path"], controllers[1]["path"]
    code, out, _ = run("list")
    check(out == f"{first}\tRVK-CLI-0001\n{second}\tRVK-CLI-0002\n", "list plain", out)

    mark = size(FRAMES)
    code, out, err = run("identify")
    check(code == 0 and out == f"{LABEL}\nUnique ID: {FIRST_ID}\n" and err == "",
          "identify prints the window's two texts", out + err)
    check(frames_since(mark) == [["RVK-CLI-0001", IDENTIFY]],
          "identify writes exactly the identify frame to the first controller",
          str(frames_since(mark)))

    code, out, err = run("identify", "--json", "--device", second)
    announced = json.loads(out) if code == 0 else {}
    second_id = announced.get("unique_id", "")
    check(announced.get("serial") == "RVK-CLI-0002" and announced.get("mass_storage") is True
          and announced.get("code") == "0xF00FE012" and len(second_id) == 24
          and second_id != FIRST_ID, "identify --device PATH --json", out + err)

    for device, expected in (("RVK-CLI-0002", [["RVK-CLI-0002", IDENTIFY]]),
                             (second, [["RVK-CLI-0002", IDENTIFY]]),
                             (second_id.lower(), [["RVK-CLI-0001", IDENTIFY],
                                                  ["RVK-CLI-0002", IDENTIFY]])):
        mark = size(FRAMES)
        code, out, err = run("identify", "--json", "--device", device)
        check(code == 0 and json.loads(out)["path"] == second
              and json.loads(out)["unique_id"] == second_id and frames_since(mark) == expected,
              f"identify --device {device}", out + err + str(frames_since(mark)))

    # A burst of texts, all printed in order; then the controller leaves: exit 7. The node holds
    # 64 reports, as hidraw does: at 250 a second the program may be kept off the processor for
    # a quarter of a second (a loaded machine, a sanitizer build) before the node drops one.
    # make bench measures the rate.
    burst = 500
    child = subprocess.Popen([PROGRAM, "log", "--json"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    first_line = read_line(child.stdout)
    check(first_line is not None and json.loads(first_line)["unique_id"] == FIRST_ID,
          "log --json starts with the announcement", str(first_line))
    control(f"@1 unplug-after {burst}")
    control("flood 250")
    try:
        out, err = child.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        child.kill()
        out, err = child.communicate()
    control("flood 0")
    texts = [json.loads(line)["text"] for line in out.decode("utf-8").splitlines()]
    numbers = [int(text.split(" ")[1]) for text in texts]
    check(child.returncode == 7 and len(numbers) == burst
          and numbers == list(range(numbers[0], numbers[0] + burst)),
          f"log prints a burst of {burst} texts in order and exits 7 on the unplug",
          f"status {child.returncode}, {len(numbers)} texts, {err.decode()}")
    mark = size(EVENTS)
    control("replug")
    wait_for(lambda: event_count("plugged", mark) >= 1, "the replug")

    # Device text with bytes above 0x7F, quotes, backslashes and control characters.
    child = subprocess.Popen([PROGRAM, "log", "--json", "--device", "RVK-CLI-0001"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    read_line(child.stdout)
    control("@1 send-hex " + awkward_text_report())
    line = read_line(child.stdout)
    text = json.loads(line)["text"] if line else None
    check(text == 'caf\u00e9 "q" back\\slash \x01\x1f \ufffd end',
          "log --json: any device bytes give valid JSON", repr(line))

    # SIGTERM: the controller closed, then the end by SIGTERM itself, within a second.
    mark = size(EVENTS)
    started = time.monotonic()
    child.send_signal(signal.SIGTERM)
    try:
        child.wait(timeout=10)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
    took = time.monotonic() - started
    print(f"log ended {took:.3f} s after SIGTERM")
    check(child.returncode == -signal.SIGTERM and event_count("close", mark) >= 1,
          "log ends by SIGTERM and closes the controller first", f"status {child.returncode}")

    signals_and_output()

    # Mass storage on the second controller: sent, and it leaves.
    mark = size(FRAMES)
    code, out, err = run("mass-storage", "--json", "--device", "RVK-CLI-0002")
    result = json.loads(out) if code == 0 else {}
    check(result.get("sent") is True and result.get("left") is True
          and frames_since(mark) == [["RVK-CLI-0002", IDENTIFY], ["RVK-CLI-0002", MASS_STORAGE]],
          "mass-storage sends the command and sees the controller leave", out + err)
    mark = size(EVENTS)
    control("@2 replug")
    wait_for(lambda: event_count("plugged", mark) >= 1, "the second's replug")

    # Ambiguity cannot arise from two serials here; a serial that none has: exit 3.
    code, out, err = run("identify", "--device", "RVK-NONE")
    check(code == 3 and out == "", "identify --device with no match: exit 3", err)

    several_devices(first, second)

    # No controller at all.
    mark = size(EVENTS)
    control("unplug")
    wait_for(lambda: event_count("unplugged", mark) >= 2, "both unplugged")
    code, out, err = run("identify")
    check(code == 3 and out == "" and "no controller" in err, "no controller: exit 3", err)
    mark = size(EVENTS)
    control("replug")
    wait_for(lambda: event_count("plugged", mark) >= 2, "both replugged")


def several_devices(first, second):
    """Repeated --device: each named controller, one record each in the order named; a name that
    finds none and a controller named twice have records of their own. A mass-storage command
    the controller does not take is exit status 8, alone or among several."""
    mark = size(FRAMES)
    code, out, err = run("identify", "--json", "--device", "RVK-CLI-0002", "--device", "RVK-NONE",
                         "--device", first, "--device", second)
    records = [json.loads(line) for line in out.splitlines()]
    check([(r["device"], r["path"], r["status"]) for r in records] ==
          [("RVK-CLI-0002", second, 0), ("RVK-NONE", None, 3), (first, first, 0),
           (second, second, 2)] and code == 3,
          "identify with several --device: records in the order named, exit 3 of the first "
          "failure", out + err)
    check(records[2].get("unique_id") == FIRST_ID and "same controller" in records[3]["error"],
          "the first's record has its ID; the second named twice says so", out)
    check(sorted(frames_since(mark)) == [["RVK-CLI-0001", IDENTIFY], ["RVK-CLI-0002", IDENTIFY]],
          "each named controller got one identify frame", str(frames_since(mark)))

    def refusing_first(*args):
        """mass-storage while the first controller refuses every write: its identify does not
        arrive either, so the test has it announce itself once the program has opened it."""
        control("@1 refuse-writes on")
        mark = size(EVENTS)
        child = subprocess.Popen([PROGRAM, "mass-storage", "--timeout", "5000", *args],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        wait_for(lambda: any(line.startswith("open 1 ") for line in lines_after(EVENTS, mark)),
                 "the program opened the first controller")
        control("@1 announce")
        status, out, err = finish(child, 30)
        control("@1 refuse-writes off")
        return status, out, err

    mark = size(FRAMES)
    status, out, err = refusing_first("--device", "RVK-CLI-0001")
    check(status == 8 and out == "" and "did not take the mass-storage command" in err,
          "mass-storage whose write fails: exit 8 and why, not 'still attached'",
          f"status {status} {out!r} {err!r}")
    check(frames_since(mark) == [], "nothing reached the refusing controller",
          str(frames_since(mark)))

    status, out, err = refusing_first("--json", "--device", "RVK-CLI-0001",
                                      "--device", "RVK-CLI-0002")
    records = [json.loads(line) for line in out.splitlines()]
    check(status == 8 and [(r["status"], r["sent"], r["left"]) for r in records] ==
          [(8, False, False), (0, True, True)] and "write failed" in records[0]["error"],
          "mass-storage with several --device: the refused write its own record, the other "
          "switched", f"status {status} {out!r} {err!r}")
    mark = size(EVENTS)
    control("@2 replug")
    wait_for(lambda: event_count("plugged", mark) >= 1, "the second's replug")


def default_signals():
    """For a child: the stop signals as a user's shell leaves them (this harness may block or
    ignore some)."""
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
        signal.signal(number, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT, signal.SIGTERM, signal.SIGHUP})


def ignoring(*numbers):
    def prepare():
        default_signals()
        for number in numbers:
            signal.signal(number, signal.SIG_IGN)
    return prepare


def start_log(*args, prepare=default_signals, command=None, **popen):
    """`log` on the first controller, started as `command` (default: the program itself);
    returns once it is logging (its message on stderr)."""
    command = command or [PROGRAM, "log", "--device", "RVK-CLI-0001", *args]
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             preexec_fn=prepare, **popen)
    line = read_line(child.stderr)
    check(line is not None and "logging" in line, f"{command[0]} {args}: logging", str(line))
    return child


def finish(child, seconds=10, group=False):
    try:
        out, err = child.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        # The whole group: a shell's child would hold the pipes open.
        os.killpg(child.pid, signal.SIGKILL) if group else child.kill()
        out, err = child.communicate()
        return None, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
    return child.returncode, out.decode("utf-8"), err.decode("utf-8")


def survives(child, number, text):
    """Sends `number`, gives the program time to act on it (it looks every 100 ms), then a text:
    True when the text is printed by a program still running."""
    child.send_signal(number)
    time.sleep(0.5)
    control("@1 text " + text)
    line = read_line(child.stdout, 5)
    return line == "USB: " + text + "\n" and child.poll() is None


def whole_lines(text, pattern):
    import re
    return text.endswith("\n") and all(re.fullmatch(pattern, line) for line in text.splitlines())


def signals_and_output():
    """Stop signals, write failures and device text with controls, on the first controller."""
    # Controls in device text reach the terminal as \xNN: no retitling, no clearing.
    child = start_log()
    control("@1 send-hex " + text_report(b"\x1b]0;owned\x07 \x1b[2J \x7f \xc2\x9b end"))
    line = read_line(child.stdout)
    check(line == "USB: \\x1b]0;owned\\x07 \\x1b[2J \\x7f \\x9b end\n",
          "log shows a text's controls as \\xNN", repr(line))

    # SIGTERM in the middle of a flood of texts: every line printed whole, then the end by
    # SIGTERM with the controller closed.
    control("flood 500")
    time.sleep(0.5)
    mark = size(EVENTS)
    child.send_signal(signal.SIGTERM)
    status, out, err = finish(child)
    control("flood 0")
    check(status == -signal.SIGTERM and event_count("close", mark) >= 1
          and whole_lines(line + out, r"USB: .*") and len(out.splitlines()) > 10,
          "SIGTERM mid-flood: whole lines, controller closed, ended by SIGTERM",
          f"status {status}, {len(out.splitlines())} lines, {out[-200:]!r} {err}")

    # Under nohup a hangup is ignored, as nohup asks; SIGTERM still ends it.
    child = start_log(command=["nohup", PROGRAM, "log", "--device", "RVK-CLI-0001"])
    check(survives(child, signal.SIGHUP, "after the hangup"), "nohup log lives through SIGHUP")
    child.send_signal(signal.SIGTERM)
    status, _, err = finish(child)
    check(status == -signal.SIGTERM, "nohup log ends by SIGTERM", f"status {status} {err}")

    # Without nohup, SIGHUP (a closed terminal) ends it by SIGHUP.
    child = start_log()
    child.send_signal(signal.SIGHUP)
    status, _, err = finish(child)
    check(status == -signal.SIGHUP, "log ends by SIGHUP", f"status {status} {err}")

    # A background job of a script, whose SIGINT the shell ignores, is not ended by SIGINT.
    child = start_log(prepare=ignoring(signal.SIGINT))
    check(survives(child, signal.SIGINT, "after the interrupt"),
          "log with SIGINT ignored lives through SIGINT")
    child.send_signal(signal.SIGTERM)
    finish(child)

    # Ctrl+C in a shell loop: the terminal signals the whole foreground process group; the
    # shell stops its loop because the program ended by SIGINT (a shell ends its loop only
    # then: bash and dash alike).
    for shell in ("bash", "dash"):
        script = f'while "$0" log --device RVK-CLI-0001; do echo again; done; echo after'
        child = start_log(command=[shell, "-c", script, PROGRAM], start_new_session=True)
        time.sleep(0.2)
        mark = size(EVENTS)
        os.killpg(child.pid, signal.SIGINT)
        status, out, err = finish(child, group=True)
        check(status == -signal.SIGINT and "again" not in out and "after" not in out
              and event_count("close", mark) >= 1,
              f"Ctrl+C in a {shell} loop ends log and the loop",
              f"status {status}, out {out!r}, err {err!r}")

    # Standard output a closed pipe (`log | head -n 1`): ended by SIGPIPE, quietly, as any
    # program in a pipeline; with SIGPIPE ignored, exit 1 and a message.
    for prepare, want, says in ((default_signals, -signal.SIGPIPE, ""),
                                (ignoring(signal.SIGPIPE), 1, "could not be written")):
        child = start_log(prepare=prepare)
        child.stdout.close()
        mark = size(EVENTS)
        control("@1 text into a closed pipe")
        status, _, err = finish(child)
        check(status == want and says in err and event_count("close", mark) >= 1,
              f"log into a closed pipe: status {want}", f"status {status} {err!r}")

    # A full disk: never a silent success, whatever was asked.
    for args in (["--help"], ["--version"], ["help", "identify"], ["identify"],
                 ["log", "--json"]):
        with open("/dev/full", "wb") as full:
            done = subprocess.run([PROGRAM, *args], stdout=full, stderr=subprocess.PIPE,
                                  timeout=30, preexec_fn=default_signals)
        check(done.returncode == 1 and b"could not be written" in done.stderr,
              f"{' '.join(args)} > /dev/full: exit 1 and a message",
              f"status {done.returncode} {done.stderr!r}")


def text_report(payload):
    """A device text report, checksum included, built here so that the test does not trust the
    program's own frame code."""
    report = bytearray(64)
    report[0] = 0x01
    report[1:5] = bytes.fromhex("F00FE00A")
    report[5:5 + len(payload)] = payload
    crc = report_crc(report)
    report[60:64] = crc.to_bytes(4, "big")
    return report.hex().upper()


def awkward_text_report():
    return text_report(b'caf\xc3\xa9 "q" back\\slash \x01\x1f\n\xff end')


def group_silent():
    mark = size(FRAMES)
    code, out, err = run("identify", "--timeout", "300")
    check(code == 5 and out == "" and "300 ms" in err, "a controller that never answers: exit 5",
          err)
    check([f[1] for f in frames_since(mark)] == [IDENTIFY], "it got the identify frame only")
    code, out, err = run("mass-storage", "--timeout", "300")
    check(code == 5 and out == "", "mass-storage without an answer: exit 5, nothing sent", err)


def group_refused():
    """Opens refused with EACCES, as a node without the udev rule refuses a user."""
    code, out, err = run("identify", user=NOBODY)
    check(code == 4 and out == "" and "70-ravavu.rules" in err and "udevadm" in err
          and "replug" in err, "identify as an unprivileged user: exit 4 naming the rule", err)
    code, out, err = run("log", "--json", user=NOBODY)
    check(code == 4 and out == "", "log that cannot open: exit 4", err)


def main():
    if not (EVENTS and FRAMES and CONTROL):
        cannot_run("not running inside virtual-controller --events --log --control")
    {"two": group_two, "silent": group_silent, "refused": group_refused}[GROUP]()
    if failures:
        print(f"{len(failures)} failed: {failures}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
