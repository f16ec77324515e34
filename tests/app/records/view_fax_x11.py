# Opens a received fax in the real program as a user does, under a private X server with a
# window manager: the keys go in through xdotool, what the program shows is read through AT-SPI
# as a screen reader reads it, and Print writes the PDF printer's file.
#
#   python3 view_fax_x11.py QUORVELLE HOME PDF
#
# HOME holds QV.INI, QVREC.DBF and the received fax. Prints one line per step; exit 0 when every
# step saw what it should.
import os
import subprocess
import sys
import time

import pyatspi

program, home, pdf = sys.argv[1:4]


def start_xvfb():
    r, w = os.pipe()
    p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24",
                          "-nolisten", "tcp"], pass_fds=[w], stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        c = os.read(r, 1)
        if not c:
            break
        number += c
    os.close(r)
    return p, ":" + number.decode().strip()


def wait_for(what, probe, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        got = probe()
        if got:
            return got
        time.sleep(0.2)
    print("timed out waiting for " + what)
    sys.exit(1)


def window(name):
    r = subprocess.run(["xdotool", "search", "--name", "^" + name + "$"], capture_output=True,
                       text=True)
    ids = r.stdout.split()
    return ids[-1] if ids else None


def key(win, *keys):
    subprocess.run(["xdotool", "windowactivate", "--sync", win], stderr=subprocess.DEVNULL)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "--window", win] + list(keys))


def names(node, depth=0):
    out = []
    try:
        if node.name:
            out.append(node.name)
        if depth < 12:
            for child in node:
                out.extend(names(child, depth + 1))
    except Exception:
        pass
    return out


def app_names():
    desktop = pyatspi.Registry.getDesktop(0)
    for a in desktop:
        try:
            if a and a.name and "quorvelle" in a.name.lower():
                return names(a)
        except Exception:
            pass
    return []


def press_until(win, keys, what, probe):
    """Presses keys until probe holds (a press sent while the program is busy may be lost)."""
    for _ in range(4):
        key(win, keys)
        end = time.time() + 6
        while time.time() < end:
            if probe():
                return
            time.sleep(0.2)
    print("timed out waiting for " + what)
    sys.exit(1)


def spoken(text):
    return lambda: any(text in n for n in app_names())


xvfb, display = start_xvfb()
os.environ["DISPLAY"] = display
wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
           QT_ACCESSIBILITY="1", QUORVELLE_HOME=home, QUORVELLE_PRINTER_PDF=pdf,
           ASAN_OPTIONS="detect_leaks=0")
app = subprocess.Popen([program], env=env)
rc = 1
try:
    main = wait_for("the main window", lambda: window("Quorvelle"))
    print("main window up")
    time.sleep(1)
    key(main, "ctrl+Tab")
    time.sleep(0.5)
    press_until(main, "ctrl+v", "the viewer", lambda: window("Fax Viewer "))
    viewer = window("Fax Viewer ")
    print("viewer up")
    wait_for("page 1 read out", spoken("ACME Corp - call back: Page 1 of 3"))
    print("read: ACME Corp - call back: Page 1 of 3")
    press_until(viewer, "ctrl+End", "page 3 read out", spoken("ACME Corp - call back: Page 3 of 3"))
    print("read: Page 3 of 3")
    press_until(viewer, "ctrl+p", "the printed file",
                lambda: os.path.exists(pdf) and os.path.getsize(pdf) > 0)
    time.sleep(0.5)
    print("printed")
    press_until(viewer, "Escape", "the viewer to close", lambda: window("Fax Viewer ") is None)
    print("viewer closed")
    rc = 0
finally:
    app.terminate()
    try:
        app.wait(10)
    except subprocess.TimeoutExpired:
        app.kill()
    wm.terminate()
    xvfb.terminate()
    xvfb.wait()
sys.exit(rc)
