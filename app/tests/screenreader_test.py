#!/usr/bin/python3
"""What a screen reader hears from the real program, over AT-SPI.

Starts a private X server, a D-Bus session with the accessibility bus, and the
program with a screen reader announced as running; then, as a screen reader's
user would, fills in the two boxes and presses "Enter Network Info" through
AT-SPI, and listens for the event that Orca speaks without the focus moving: a
notification object whose "showing" state turns on. Once with a stand-in device
listening at 192.168.4.1:80 (the success line), once with nothing there (the
failure line and its cause). Also checks that the top-level window is a frame
named "Korvel Updater".

The upload goes to the device address, so this runs only inside a private
network namespace (scripts/in-private-netns.sh) and skips (status 77) elsewhere.

Usage: screenreader_test.py PROGRAM ASSET_DIR
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
DEVICE = ("192.168.4.1", 80)
WINDOW_NAME = "Korvel Updater"
SUCCESS_LINE = "Successful upload...run update now!!"
FAILURE_LINE = "Error uploading data ...324"
REFUSED_CAUSE = "Failed to connect to Korvel!! 192.168.4.1: Connection refused"


def in_private_network_namespace():
    try:
        if os.readlink("/proc/self/ns/net") == os.readlink("/proc/1/ns/net"):
            return False
    except PermissionError:
        pass
    except OSError:
        return False
    # The interfaces of this process's own namespace (sysfs may show another's).
    return [name for _, name in socket.if_nameindex()] == ["lo"]


class StandInDevice:
    """Accepts connections at the device address and reads each to its end."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(DEVICE)
        self.listener.listen(4)
        self.received = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with connection:
                data = b""
                while chunk := connection.recv(65536):
                    data += chunk
                self.received.append(data)

    def close(self):
        # A thread blocked in accept() keeps a merely closed socket listening;
        # shutting it down wakes that thread and stops the listening.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()


class Desktop:
    """Xvfb, a D-Bus session and the accessibility bus, torn down on exit."""

    def __init__(self, work):
        self.processes = []
        display_pipe = os.path.join(work, "display")
        with open(display_pipe, "w") as display_file:
            self._start(["Xvfb", "-displayfd", str(display_file.fileno()), "-nolisten", "tcp",
                         "-screen", "0", "1280x800x24"], pass_fds=(display_file.fileno(),))
        self.display = ":" + self._wait_for_text(display_pipe)
        bus = self._start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE)
        self.bus_address = bus.stdout.readline().decode().strip()
        os.environ.update(DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.bus_address,
                          XDG_RUNTIME_DIR=work, NO_AT_BRIDGE="0")
        os.environ.pop("WAYLAND_DISPLAY", None)
        os.environ.pop("QT_QPA_PLATFORM", None)
        # As a screen reader does when it starts: tell every toolkit to talk.
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                        "string:ScreenReaderEnabled", "variant:boolean:true"],
                       check=True, stdout=subprocess.DEVNULL, timeout=20)

    def _start(self, command, **options):
        process = subprocess.Popen(command, stderr=subprocess.DEVNULL, **options)
        self.processes.append(process)
        return process

    @staticmethod
    def _wait_for_text(path, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with open(path) as file:
                text = file.read().strip()
            if text:
                return text
            time.sleep(0.05)
        raise RuntimeError("Xvfb did not start")

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()


def find(accessible, predicate):
    """The first descendant (or the object itself) that satisfies predicate."""
    if predicate(accessible):
        return accessible
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            found = find(child, predicate)
            if found is not None:
                return found
    return None


class Listener:
    """Collects what a screen reader would announce: notifications that show."""

    def __init__(self, pyatspi):
        self.pyatspi = pyatspi
        self.announced = []
        pyatspi.Registry.registerEventListener(self._on_showing, "object:state-changed:showing")

    def _on_showing(self, event):
        try:
            if event.detail1 == 1 and event.source.getRole() == self.pyatspi.ROLE_NOTIFICATION:
                self.announced.append(event.source.name)
        except Exception:  # an object gone before it could be asked
            pass

    def wait_for(self, predicate, timeout=20):
        from gi.repository import GLib
        context = GLib.MainContext.default()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while context.pending():
                context.iteration(False)
            if predicate():
                return True
            time.sleep(0.02)
        return False


def application_named(pyatspi, name, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.name == name:
                return app
        time.sleep(0.1)
    return None


def upload_and_listen(pyatspi, listener, window):
    """Fills both boxes and presses Enter Network Info through AT-SPI."""
    for box_name, text in (("Network Name", "HomeNet"), ("Password", "pw")):
        box = find(window, lambda a, n=box_name: a.name == n and a.getRole() in
                   (pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_ENTRY))
        if box is None:
            return None, "no box named %r" % box_name
        box.queryEditableText().setTextContents(text)
    button = find(window, lambda a: a.name == "Enter Network Info" and a.getRole() == pyatspi.ROLE_PUSH_BUTTON)
    if button is None:
        return None, "no \"Enter Network Info\" button"
    listener.announced.clear()
    button.queryAction().doAction(0)
    listener.wait_for(lambda: listener.announced)
    return list(listener.announced), None


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    if not in_private_network_namespace():
        print("SKIP: not inside a private network namespace")
        return SKIP
    program, assets = sys.argv[1], sys.argv[2]
    failures = []
    work = tempfile.mkdtemp()
    desktop = None
    app_process = None
    try:
        for name in ("cadelle.ico", "logo.png"):
            shutil.copy(os.path.join(assets, name), work)
        desktop = Desktop(work)
        import pyatspi  # after the session bus is named

        listener = Listener(pyatspi)
        app_process = subprocess.Popen([program], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        app = application_named(pyatspi, "korvel-updater", timeout=60)  # a sanitizer build on a busy machine starts slowly
        if app is None:
            exited = app_process.poll()
            if exited is not None:
                raise RuntimeError("the program ended with status %d before it reached the accessibility bus: %s"
                                   % (exited, app_process.stderr.read().decode(errors="replace")[-2000:]))
            raise RuntimeError("the program did not appear on the accessibility bus")
        window = None
        deadline = time.monotonic() + 20
        while window is None and time.monotonic() < deadline:
            window = find(app, lambda a: a.getRole() == pyatspi.ROLE_FRAME and a.name == WINDOW_NAME)
            time.sleep(0.1)
        if window is None:
            roles = [(app.getChildAtIndex(i).getRoleName(), app.getChildAtIndex(i).name)
                     for i in range(app.childCount)]
            raise RuntimeError("no frame named %r; top-level objects: %r" % (WINDOW_NAME, roles))

        device = StandInDevice()
        try:
            heard, problem = upload_and_listen(pyatspi, listener, window)
        finally:
            device.close()
        if problem:
            failures.append(problem)
        elif heard != [SUCCESS_LINE]:
            failures.append("after an upload to the stand-in device heard %r, not %r" % (heard, [SUCCESS_LINE]))
        elif len(device.received) != 1 or b"ssid=HomeNet" not in device.received[0]:
            failures.append("the stand-in device did not receive the form: %r" % device.received)

        # Nothing listens at the device address now: the connection is refused.
        heard, problem = upload_and_listen(pyatspi, listener, window)
        expected = [FAILURE_LINE + " " + REFUSED_CAUSE]
        if problem:
            failures.append(problem)
        elif heard != expected:
            failures.append("after a refused upload heard %r, not %r" % (heard, expected))
    except Exception as error:  # set-up trouble is a failure, not a skip
        failures.append("%s: %s" % (type(error).__name__, error))
    finally:
        if app_process is not None:
            app_process.send_signal(signal.SIGTERM)
            try:
                app_process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                app_process.kill()
        if desktop is not None:
            desktop.close()
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("PASS: the frame is named %r; the success line and the failure line with its cause were announced"
              % WINDOW_NAME)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
