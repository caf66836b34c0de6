#!/usr/bin/env python3
"""The real program as a screen reader finds it, read from outside through AT-SPI.

Runs as virtual-controller's command (one controller). It runs itself again under
dbus-run-session for a session bus of its own, then starts a private X server (Xvfb), the
accessibility bus (at-spi-bus-launcher) and the program with Qt's AT-SPI bridge switched on, and
reads the window with pyatspi the way a screen reader does, pressing Connect through its
accessible action as a screen-reader user would: what the status label is heard as in each state,
the unique-ID box, the log, which buttons are enabled, and the change events a screen reader
speaks from.

    accessibility.py --program PATH --model-text TEXT --unique-id HEX

Exit status 0 when every check held, 1 when one did not, 77 when this machine lacks a part
(CTest shows a skip; with CI=true that fails instead).
"""

import argparse
import importlib.util
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

SKIP = 77
# Generous: the sanitizer builds are several times slower than the default one.
PATIENCE_S = 20.0
START_LABEL = "WAITING FOR CONNECTION:"
LOST_LABEL = "Waiting for device:"
STATUS_DESCRIPTION = "Connection status"
IDENTIFY_FRAME = "host-frame 1 01F00FABBC"
NAME_CHANGED = "object:property-change:accessible-name"
TEXT_INSERTED = "object:text-changed:insert"
TEXT_DELETED = "object:text-changed:delete"
BUS_LAUNCHERS = ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher")
# Set to the pid of the process that ran dbus-run-session, so that only its child takes it as
# "the session bus is ours".
SESSION_MARK = "RAVAVU_A11Y_SESSION"


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)
    print(f"ok: {what}")


def bus_launcher():
    return next((p for p in BUS_LAUNCHERS if os.access(p, os.X_OK)), None)


def missing_part():
    if not os.environ.get("RAVKO_VC_EVENTS") or not os.environ.get("RAVKO_VC_CONTROL"):
        return "not running inside virtual-controller --events FILE --control FIFO"
    for tool in ("Xvfb", "dbus-run-session"):
        if shutil.which(tool) is None:
            return f"{tool} is not installed"
    if bus_launcher() is None:
        return "at-spi-bus-launcher is not installed (package at-spi2-core)"
    if importlib.util.find_spec("pyatspi") is None:
        return f"{sys.executable} has no pyatspi (package python3-pyatspi)"
    return None


class Desktop:
    """The listener's side: the accessibility bus, its applications, the events received."""

    def __init__(self):
        import gi

        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, Gio, GLib
        import pyatspi

        self.Gio, self.GLib, self.pyatspi = Gio, GLib, pyatspi
        # No connection yet: that is made on the first call that needs the bus.
        # Calls into a slow (sanitizer) build of the program must not time out.
        Atspi.set_timeout(int(PATIENCE_S * 1000), int(PATIENCE_S * 1000))
        self.received = []
        self.context = GLib.MainContext.default()

    def wait_for(self, what, probe, timeout=PATIENCE_S):
        """Dispatches the events that arrive and asks `probe` until it returns something true."""
        deadline = time.monotonic() + timeout
        while True:
            while self.context.pending():
                self.context.iteration(False)
            value = probe()
            if value:
                return value
            if time.monotonic() > deadline:
                raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
            self._wait_for_event(50)

    def _wait_for_event(self, at_most_ms):
        woken = []

        def wake():
            woken.append(True)
            return False

        source = self.GLib.timeout_add(at_most_ms, wake)
        self.context.iteration(True)
        if not woken:
            self.GLib.source_remove(source)

    def session_bus_has(self, name):
        bus = self.Gio.bus_get_sync(self.Gio.BusType.SESSION, None)
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameHasOwner",
                              self.GLib.Variant("(s)", (name,)), self.GLib.VariantType("(b)"),
                              self.Gio.DBusCallFlags.NONE, -1, None)
        return reply.unpack()[0]

    def application(self, name):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        return None

    def listen(self, *kinds):
        self.pyatspi.Registry.registerEventListener(self._record, *kinds)

    def _record(self, event):
        self.received.append((event.type, event.source, event.detail1, event.any_data))

    def events_from(self, source, kind):
        """(detail1, data) of the events of `kind` from `source` since received was cleared."""
        return [(d, data) for (k, s, d, data) in self.received if k == kind and s == source]

    def describe_received(self, last=40):
        return "\n".join(
            f"  {kind} from {source.getRoleName() if source else None} "
            f"'{source.name if source else ''}': {detail} {data!r}"
            for (kind, source, detail, data) in self.received[-last:]
        )


class Controller:
    """virtual-controller's side: its event log and its control FIFO."""

    def __init__(self):
        self.events = os.environ["RAVKO_VC_EVENTS"]
        self.control = os.environ["RAVKO_VC_CONTROL"]

    def mark(self):
        with open(self.events, "rb") as f:
            return len(f.read())

    def events_since(self, mark):
        with open(self.events, "rb") as f:
            tail = f.read()[mark:]
        # Only whole lines: one being written has no line end yet.
        return tail[: tail.rfind(b"\n") + 1].decode("utf-8", "replace").splitlines()

    def wait_for_event(self, desktop, mark, prefix):
        desktop.wait_for(f"the controller's event '{prefix}...'",
                         lambda: any(e.startswith(prefix) for e in self.events_since(mark)))

    def command(self, desktop, line):
        """Sends one control command and waits until virtual-controller has carried it out."""
        mark = self.mark()
        with open(self.control, "w") as fifo:
            fifo.write(line + "\n")
        answer = desktop.wait_for(
            f"virtual-controller to carry out '{line}'",
            lambda: next((e for e in self.events_since(mark)
                          if e == "control " + line or e.startswith(f"control-error {line}:")),
                         None))
        if answer != "control " + line:
            raise Failure(f"virtual-controller refused '{line}': {answer}")


class Processes:
    """The helpers and the program this script starts; each is ended by its own id."""

    def __init__(self, log):
        self.log = log
        self.started = []

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, stdout=self.log, stderr=self.log, **kwargs)
        self.started.append(process)
        return process

    def end_all(self):
        for process in reversed(self.started):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=PATIENCE_S)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def start_x_server(processes):
    """A display of its own: the number Xvfb writes once it accepts clients."""
    read_end, write_end = os.pipe()
    server = processes.start(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_end,))
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + PATIENCE_S
    with os.fdopen(read_end, "rb", buffering=0) as pipe:
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([pipe], [], [], remaining)[0]:
                break
            chunk = pipe.read(16)
            if not chunk:  # it ended without a display
                break
            number += chunk
    if not number.strip():
        raise Failure(f"Xvfb gave no display number (exit status {server.poll()})")
    return ":" + number.decode().strip()


def descendants(accessible):
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def text_of(accessible):
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


def press(accessible):
    """What a screen reader does to a button: its accessible action."""
    action = accessible.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        raise Failure(f"'{accessible.name}' offers no action Press (only {names})")
    action.doAction(names.index("Press"))


def wait_told_of_name(desktop, accessible, expected):
    """A name-changed event of `accessible` since received was cleared, and the name then."""
    events = desktop.wait_for(f"a name-changed event on the way to '{expected}'",
                              lambda: desktop.events_from(accessible, NAME_CHANGED))
    # Qt 6.4 sends the changed object as the event's data and a listener asks for the name;
    # later versions send the new name itself, which must then be the one shown.
    texts = [data for _, data in events if isinstance(data, str)]
    if texts:
        check(texts[-1] == expected, f"the name-changed event carries {expected!r}")
    else:
        print("ok: the listener was told that the name changed")
    check(accessible.name == expected, f"asking for the name then gives {expected!r}")


def wait_told_of_text(desktop, accessible, kind, match, what):
    told = desktop.wait_for(f"a {kind} event of {what}",
                            lambda: [e for e in desktop.events_from(accessible, kind) if match(e)])
    print(f"ok: the listener was told of {what}: {told[0]!r}")


def session(args, vc, processes, desktop, work_dir):
    pyatspi = desktop.pyatspi
    os.environ["DISPLAY"] = start_x_server(processes)
    # Else Qt and the listener would use a desktop's accessibility bus instead of this one.
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)
    # The accessibility bus; Qt and the listener find it through the session bus (org.a11y.Bus)
    # and the X root window. Waited for, so that nothing asks the session bus to start another.
    processes.start([bus_launcher(), "--launch-immediately"])
    desktop.wait_for("org.a11y.Bus on the session bus", lambda: desktop.session_bus_has(
        "org.a11y.Bus"))

    program = processes.start(
        [os.path.abspath(args.program)], cwd=work_dir,  # no cue files there
        env=dict(os.environ, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1",
                 QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"))
    app = desktop.wait_for(
        "the application 'ravavu' on the accessibility desktop",
        lambda: desktop.application("ravavu") or program.poll() is not None)
    if app is True:
        raise Failure(f"the program ended (status {program.returncode}) before it was found")
    print("ok: the application 'ravavu' is on the desktop")

    window = desktop.wait_for("the main window", lambda: next(
        (w for w in descendants(app) if w.name.startswith("Ravko RAVAVU v")), None))
    controls = list(descendants(window))

    def only(what, match):
        found = [c for c in controls if match(c)]
        if len(found) != 1:
            raise Failure(f"{len(found)} accessible objects are {what}, not one")
        return found[0]

    def is_text(multi_line):
        return lambda c: (c.getRole() == pyatspi.ROLE_TEXT
                          and c.getState().contains(pyatspi.STATE_MULTI_LINE) == multi_line)

    def is_button(named):
        return lambda c: c.getRole() == pyatspi.ROLE_PUSH_BUTTON and named in c.name.lower()

    def enabled(accessible):
        states = accessible.getState()
        return states.contains(pyatspi.STATE_ENABLED) and states.contains(pyatspi.STATE_SENSITIVE)

    status = only(f"described as {STATUS_DESCRIPTION!r}",
                  lambda c: c.description == STATUS_DESCRIPTION)
    edit = only("single-line text", is_text(False))
    memo = only("multi-line text", is_text(True))
    connect = only("a button named with 'Connect'", is_button("connect"))
    mass_storage = only("a button named with 'USB Mass Storage'", is_button("usb mass storage"))
    panels = [c for c in controls if c.getRole() == status.getRole() and c != status]

    desktop.listen(NAME_CHANGED, "object:text-changed")

    # Start: the first tick has emptied the ID box; the label keeps its start text.
    desktop.wait_for("the first tick to empty the unique-ID box", lambda: text_of(edit) == "")
    check(status.name == START_LABEL, f"at start the status label is heard as {START_LABEL!r}")
    check(len(panels) == 2 and all(p.name == "" for p in panels),
          "the two status panels, which show nothing, are heard as nothing")
    check(text_of(memo) == "", "at start the log is empty")
    check(enabled(connect), "Connect is enabled")
    check(not enabled(mass_storage), "the mass-storage button is disabled at start")

    # Connect: the announcement names the model.
    desktop.received.clear()
    mark = vc.mark()
    press(connect)
    vc.wait_for_event(desktop, mark, IDENTIFY_FRAME)
    desktop.wait_for(f"the status label to be heard as {args.model_text!r}",
                     lambda: status.name == args.model_text)
    print(f"ok: identified, the status label is heard as {args.model_text!r}")
    wait_told_of_name(desktop, status, args.model_text)
    unique_id = "Unique ID: " + args.unique_id
    check(text_of(edit) == unique_id, f"the unique-ID box reads {unique_id!r}")
    wait_told_of_text(desktop, edit, TEXT_INSERTED, lambda e: e[1] == unique_id, "the unique ID")
    check(enabled(mass_storage),
          "the mass-storage button is enabled after an announcement with status 0xAA")

    # Two device texts become two log lines; the listener hears each where it was added.
    first, second = "USB: hello a11y", "USB: second line"
    vc.command(desktop, "text hello a11y")
    desktop.wait_for("the first device text in the log", lambda: text_of(memo) == first)
    print(f"ok: the log reads {first!r}")
    wait_told_of_text(desktop, memo, TEXT_INSERTED, lambda e: e == (0, first), "the first line")
    vc.command(desktop, "text second line")
    both = first + "\n" + second
    desktop.wait_for("the second device text in the log", lambda: text_of(memo) == both)
    print(f"ok: the log reads {both!r}")
    wait_told_of_text(desktop, memo, TEXT_INSERTED, lambda e: e == (len(first), "\n" + second),
                      "the second line, after the first")

    # Typed into through the text interface (the log is editable): the listener hears it.
    memo.queryEditableText().insertText(3, "!", 1)
    edited = "USB!" + both[3:]
    desktop.wait_for(f"the log to read {edited!r}", lambda: text_of(memo) == edited)
    wait_told_of_text(desktop, memo, TEXT_INSERTED, lambda e: e == (3, "!"),
                      "the '!' inserted at offset 3")

    # Unplugged: the one failure the user is shown is heard too.
    desktop.received.clear()
    vc.command(desktop, "unplug")
    desktop.wait_for(f"the status label to be heard as {LOST_LABEL!r}",
                     lambda: status.name == LOST_LABEL)
    print(f"ok: device lost, the status label is heard as {LOST_LABEL!r}")
    wait_told_of_name(desktop, status, LOST_LABEL)
    desktop.wait_for("the next tick to empty the log and the unique-ID box",
                     lambda: text_of(memo) == "" and text_of(edit) == "")
    wait_told_of_text(desktop, memo, TEXT_DELETED, lambda e: e == (0, edited), "the emptied log")
    check(not enabled(mass_storage), "the mass-storage button is disabled again")
    check(status.name == LOST_LABEL, f"the status label still says {LOST_LABEL!r}")

    # Back on the bus and connected again: the announcement names the model again.
    vc.command(desktop, "replug")
    desktop.received.clear()
    mark = vc.mark()
    press(connect)
    vc.wait_for_event(desktop, mark, IDENTIFY_FRAME)
    desktop.wait_for(f"the status label to be heard as {args.model_text!r} again",
                     lambda: status.name == args.model_text)
    print(f"ok: reconnected, the status label is heard as {args.model_text!r} again")
    wait_told_of_name(desktop, status, args.model_text)
    check(text_of(edit) == unique_id, f"the unique-ID box reads {unique_id!r} again")
    check(enabled(mass_storage), "the mass-storage button is enabled again")
    check(program.poll() is None, "the program is still running")


def run(args):
    vc = Controller()
    with tempfile.TemporaryDirectory(prefix="ravavu-a11y-") as work_dir:
        log_path = os.path.join(work_dir, "helpers.log")
        with open(log_path, "w+") as log:
            processes = Processes(log)
            desktop = Desktop()
            try:
                session(args, vc, processes, desktop, work_dir)
            except Exception as failure:  # noqa: BLE001 - reported with what led to it
                if not isinstance(failure, Failure):
                    traceback.print_exc()
                print("--- the last events received:\n" + desktop.describe_received(),
                      file=sys.stderr)
                log.seek(0)
                print("--- what the helpers and the program wrote:\n" + log.read().strip(),
                      file=sys.stderr)
                print(f"FAIL: {failure}", file=sys.stderr)
                return 1
            finally:
                processes.end_all()
    print("accessibility: every check held")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--model-text", required=True)
    parser.add_argument("--unique-id", required=True)
    args = parser.parse_args()

    why = missing_part()
    if why:
        if os.environ.get("CI") == "true":
            print(f"accessibility: {why}, and CI=true requires this test", file=sys.stderr)
            return 1
        print(f"accessibility: skipped: {why}", file=sys.stderr)
        return SKIP
    if not os.access(args.program, os.X_OK):
        print(f"accessibility: {args.program} is not built", file=sys.stderr)
        return 1
    if os.environ.get(SESSION_MARK) != str(os.getppid()):
        # A session bus of its own, which dbus-run-session ends after this script.
        os.environ[SESSION_MARK] = str(os.getpid())
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv)
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
