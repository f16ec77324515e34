# Clone, Delete and Archive in the real program as a user runs them: keys through xdotool under
# a private X server with openbox, each result read back from QVOUT.DBF by dbfread and from the
# SEND folder's listing.
#
#   python3 record_commands_x11.py QUORVELLE HOME
#
# HOME holds QV.INI, QVOUT.DBF with one fax (body FAX00001.APF, cover COV00001.APF with its
# COV00001.FCD, subject "Figures") and those files. Exit 0 when every step did what it should.
import filecmp
import os
import subprocess
import sys
import time

from dbfread import DBF

program, home = sys.argv[1:3]
send = os.path.join(home, "SEND")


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


def check(what, probe, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        try:
            if probe():
                print("ok: " + what)
                return
        except Exception:
            pass
        time.sleep(0.2)
    print("FAILED: " + what)
    print("rows: %r deleted: %r files: %r" % (rows(), deleted(), sorted(os.listdir(send))))
    sys.exit(1)


def window(name):
    r = subprocess.run(["xdotool", "search", "--name", "^" + name + "$"], capture_output=True,
                       text=True)
    ids = r.stdout.split()
    return ids[-1] if ids else None


def key(win, *keys):
    subprocess.run(["xdotool", "windowactivate", "--sync", win], stderr=subprocess.DEVNULL)
    time.sleep(0.2)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "--window", win] + list(keys))


def command(win, keys, title):
    """Presses keys until the window title opens (a key sent while the program is still busy
    is lost; the modal window, once open, takes every later press from the main window)."""
    for _ in range(4):
        key(win, keys)
        end = time.time() + 6
        while time.time() < end:
            if window(title):
                return
            time.sleep(0.2)


def answer(title, *keys):
    """Answers the window title with keys, again while it stays open (a window just mapped may
    not take the first press yet)."""
    box = None
    end = time.time() + 20
    while box is None and time.time() < end:
        box = window(title)
        time.sleep(0.2)
    if box is None:
        print("FAILED: no window " + title)
        sys.exit(1)
    for _ in range(4):
        time.sleep(0.5)
        key(box, *keys)
        end = time.time() + 4
        while time.time() < end and window(title):
            time.sleep(0.2)
        if window(title) is None:
            break
    check(title + " closed", lambda: window(title) is None)


def rows():
    return [dict(r) for r in DBF(os.path.join(home, "QVOUT.DBF"), char_decode_errors="replace")]


def deleted():
    t = DBF(os.path.join(home, "QVOUT.DBF"), load=True)
    return [dict(r) for r in t.deleted]


xvfb, display = start_xvfb()
os.environ["DISPLAY"] = display
wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
env = dict(os.environ, QT_QPA_PLATFORM="xcb", QUORVELLE_HOME=home, ASAN_OPTIONS="detect_leaks=0")
app = subprocess.Popen([program], env=env)
rc = 1
try:
    check("main window", lambda: window("Quorvelle"))
    main = window("Quorvelle")
    time.sleep(1)

    # Archive, answered by Enter: the question's default is No.
    command(main, "ctrl+a", "Archive")
    answer("Archive", "Return")
    check("Enter archives nothing", lambda: rows()[0]["ARCHIVED"] is not True)

    # Clone: copies of body and cover under new names, then the record.
    command(main, "ctrl+c", "Delete")
    answer("Delete", "alt+y")
    check("the clone's record", lambda: len(rows()) == 2 and
          rows()[1]["SUBJECT"] == "[clone]Figures")
    clone = rows()[1]
    body, cover = clone["FAXDOC"], clone["FAXCOVER"]
    check("new FAX and COV copies, equal by content",
          lambda: body.startswith("FAX") and cover.startswith("COV") and
          body != "FAX00001.APF" and cover != "COV00001.APF" and
          filecmp.cmp(os.path.join(send, body), os.path.join(send, "FAX00001.APF"), False) and
          filecmp.cmp(os.path.join(send, cover), os.path.join(send, "COV00001.APF"), False))
    data = os.path.splitext(cover)[0] + ".FCD"
    check("the cover data copied", lambda: filecmp.cmp(os.path.join(send, data),
                                                       os.path.join(send, "COV00001.FCD"), False))

    # Delete on the clone, which has body and cover: Enter takes the dialog's choice, both.
    command(main, "ctrl+d", "Delete Fax")
    answer("Delete Fax", "Return")
    check("the clone deleted with its body, cover and cover data",
          lambda: len(deleted()) == 1 and deleted()[0]["SUBJECT"] == "[clone]Figures" and
          not any(os.path.exists(os.path.join(send, f)) for f in (body, cover, data)))

    # Archive, answered Yes, on the fax left.
    command(main, "ctrl+a", "Archive")
    answer("Archive", "alt+y")
    check("Yes archives the fax", lambda: rows()[0]["ARCHIVED"] is True)
    check("the first fax's files untouched",
          lambda: all(os.path.exists(os.path.join(send, f))
                      for f in ("FAX00001.APF", "COV00001.APF", "COV00001.FCD")))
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
