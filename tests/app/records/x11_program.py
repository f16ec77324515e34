# The real program on the shared test desktop (x11_session.Session: a private X server with
# openbox, a private session bus with the AT-SPI registry started before the program, a private
# runtime folder), for the scripts that drive it by keyboard through xdotool.
#
#   with X11Program(program, env) as x:
#       main = wait_for("the main window", lambda: window("Quorvelle"))
#       key(main, "ctrl+v")
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x11_session import Session  # noqa: E402


def window(name):
    """The last window whose title is name, or None."""
    r = subprocess.run(["xdotool", "search", "--name", "^" + name + "$"], capture_output=True,
                       text=True)
    ids = r.stdout.split()
    return ids[-1] if ids else None


def key(win, *keys):
    """Activates win and types keys into it as the keyboard does (XTEST): keys sent as events to
    a window (xdotool --window) were seen lost after mouse clicks."""
    subprocess.run(["xdotool", "windowactivate", "--sync", win], stderr=subprocess.DEVNULL)
    time.sleep(0.2)
    subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(keys))


def wait_for(what, probe, seconds=60):
    """Polls probe until it gives a true value, which it returns; ends the script otherwise."""
    end = time.time() + seconds
    while time.time() < end:
        try:
            got = probe()
            if got:
                return got
        except Exception:
            pass
        time.sleep(0.2)
    print("FAILED: " + what)
    sys.exit(1)


def act_until(what, act, probe, seconds=15):
    """Does act until probe holds, waiting seconds after each: a key or a click sent while the
    program is busy, or to a window just mapped, may be lost. The tests run beside many others,
    on a loaded machine: the waits are generous."""
    for _ in range(4):
        act()
        end = time.time() + seconds
        while time.time() < end:
            if probe():
                print("ok: " + what)
                return
            time.sleep(0.2)
    print("FAILED: " + what)
    sys.exit(1)


def press_until(win, keys, what, probe, seconds=15):
    """Presses keys in win until probe holds."""
    act_until(what, lambda: key(win, keys), probe, seconds)


class X11Program:
    def __init__(self, program, env):
        self.program = program
        self.env = env

    def __enter__(self):
        self.work = tempfile.mkdtemp(prefix="qv-x11-")
        self.session = Session(self.work)
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", ASAN_OPTIONS="detect_leaks=0", **self.env)
        self.app = subprocess.Popen([self.program], env=env)
        return self

    def __exit__(self, *exc):
        self.app.terminate()
        try:
            self.app.wait(10)
        except subprocess.TimeoutExpired:
            self.app.kill()
        self.session.close()
        shutil.rmtree(self.work, ignore_errors=True)
        return False
