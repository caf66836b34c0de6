"""What the Python scripts that run as virtual-controller's command share: checks that are
counted, waiting for a condition, commands to the controllers through the control FIFO, the
event log, and the report checksum computed here rather than trusted from the program."""
import os
import sys
import time

EVENTS = os.environ.get("RAVKO_VC_EVENTS", "")
CONTROL = os.environ.get("RAVKO_VC_CONTROL", "")
ON_CI = os.environ.get("CI") == "true"

failures = []


def check(condition, what, detail=""):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}\n{detail}", file=sys.stderr)
    else:
        print(f"ok: {what}")


def lines_after(path, mark):
    with open(path, "rb") as f:
        f.seek(mark)
        return f.read().decode("utf-8", "replace").splitlines()


def wait_for(predicate, what, seconds=20.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    check(False, f"waited for {what}")
    return False


def control(line):
    """Sends one command and waits until the controller says it took effect."""
    mark = os.path.getsize(EVENTS)
    with open(CONTROL, "w", encoding="ascii") as fifo:
        fifo.write(line + "\n")
    wait_for(lambda: f"control {line}" in lines_after(EVENTS, mark), f"control {line}")


def report_crc(report):
    """The checksum of a 64-byte report's first 60 bytes, bit by bit as the unit computes it."""
    crc = 0xFFFFFFFF
    for offset in range(0, 60, 4):
        crc ^= int.from_bytes(report[offset:offset + 4], "little")
        for _ in range(32):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else (crc << 1)
            crc &= 0xFFFFFFFF
    return crc
