# The real program under a private X server (Xvfb, on a display it picks itself) with openbox,
# for the scripts that drive it by keyboard through xdotool.
#
#   with X11Program(program, env) as x:
#       main = x.wait_for("the main window", lambda: window("Quorvelle"))
#       key(main, "ctrl+v")
import os
import subprocess
import sys
import time


def window(name):
    """The last window whose title is name, or None."""
    r = subprocess.run(["xdotool", "search", "--name", "^" + name + "$"], capture_output=True,
                       text=True)
    ids = r.stdout.split()
    return ids[-1] if ids else None


def key(win, *keys):
    subprocess.run(["xdotool", "windowactivate", "--sync", win], stderr=subprocess.DEVNULL)
    time.sleep(0.2)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "--window", win] + list(keys))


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


def press_until(win, keys, what, probe, seconds=15):
    """Presses keys until probe holds, waiting seconds after each press: a press sent while the
    program is busy, or to a window just mapped, may be lost. The tests run beside many others,
    on a loaded machine: the waits are generous."""
    for _ in range(4):
        key(win, keys)
        end = time.time() + seconds
        while time.time() < end:
            if probe():
                print("ok: " + what)
                return
            time.sleep(0.2)
    print("FAILED: " + what)
    sys.exit(1)


class X11Program:
    def __init__(self, program, env):
        self.program = program
        self.env = env

    def __enter__(self):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0",
                                      "1280x1024x24", "-nolisten", "tcp"], pass_fds=[w],
                                     stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            c = os.read(r, 1)
            if not c:
                break
            number += c
        os.close(r)
        os.environ["DISPLAY"] = ":" + number.decode().strip()
        self.wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", ASAN_OPTIONS="detect_leaks=0", **self.env)
        self.app = subprocess.Popen([self.program], env=env)
        return self

    def __exit__(self, *exc):
        self.app.terminate()
        try:
            self.app.wait(10)
        except subprocess.TimeoutExpired:
            self.app.kill()
        self.wm.terminate()
        self.xvfb.terminate()
        self.xvfb.wait()
        return False
