"""The real program's desktop for the test scripts: a private X display with openbox and a private
session bus with the AT-SPI registry, keys by xdotool, and the program's windows read through
AT-SPI as a screen reader reads them. Each failed check is one line on stderr and one entry in
`failures`.
"""
import os
import re
import select
import subprocess
import sys
import time

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what, file=sys.stderr, flush=True)
    return ok


def run(args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, **kw)


class Session:
    """A private X display with openbox and a private session bus with the AT-SPI registry."""

    def __init__(self, work):
        self.procs = []
        r, w = os.pipe()
        self.start(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten",
                    "tcp", "-noreset"], pass_fds=(w,))
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([r], [], [], 30)
            if not ready:
                raise RuntimeError("Xvfb gave no display")
            chunk = os.read(r, 16)
            if not chunk:
                raise RuntimeError("Xvfb ended")
            number += chunk
        os.close(r)
        os.environ["DISPLAY"] = ":" + number.decode().strip()
        r, w = os.pipe()
        self.start(["dbus-daemon", "--session", "--nofork", "--print-address=%d" % w],
                   pass_fds=(w,))
        os.close(w)
        address = os.read(r, 4096).decode().strip()
        os.close(r)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["XDG_RUNTIME_DIR"] = work
        self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        self.start(["openbox", "--sm-disable"])
        time.sleep(1.0)

    def start(self, args, **kw):
        p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
        self.procs.append(p)
        return p

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


def key(*keys):
    run(["xdotool", "key", "--clearmodifiers", "--delay", "80"] + list(keys))


def type_text(text):
    run(["xdotool", "type", "--delay", "60", text])


# ---- AT-SPI -------------------------------------------------------------------------------------

def accessibles(root, depth=0):
    if root is None or depth > 25:
        return
    yield root
    try:
        children = [root.getChildAtIndex(i) for i in range(root.childCount)]
    except Exception:
        return
    for c in children:
        yield from accessibles(c, depth + 1)


def program(pyatspi):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name.lower() == "quorvelle":
            return app
    return None


def seen(pyatspi):
    """What AT-SPI shows, for a failure's report."""
    desktop = pyatspi.Registry.getDesktop(0)
    lines = []
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        for a in accessibles(app):
            lines.append("%s %r" % (a.getRoleName(), a.name))
    return "; ".join(lines[:60])


def wait_for(pyatspi, test, what, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        app = program(pyatspi)
        for a in accessibles(app):
            try:
                if test(a):
                    return a
            except Exception:
                pass
        time.sleep(0.3)
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ".*"],
                             capture_output=True, text=True).stdout.split()
    names = [subprocess.run(["xdotool", "getwindowname", w], capture_output=True,
                            text=True).stdout.strip() for w in windows]
    check(False, "no %s within %d s; windows %s; AT-SPI shows: %s" % (what, seconds, names,
                                                                       seen(pyatspi)))
    return None


def named(role_name, pattern):
    return lambda a: a.getRoleName() == role_name and re.fullmatch(pattern, a.name or "")


def text_of(a):
    t = a.queryText()
    return t.getText(0, t.characterCount)
