# Forward, Edit and Notes in the real program as a user runs them: tabs, buttons and fields
# clicked (xdotool) where AT-SPI says they are, the question and the dialogs answered by keys;
# the results read back by dbfread, filecmp and AT-SPI.
#
#   python3 forward_and_edit_x11.py QUORVELLE HOME
#
# HOME holds QV.INI, QVREC.DBF with one received fax from ACME Corp and that fax in
# Receive/FAX0001.APF. Exit 0 when every step did what it should.
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi
from dbfread import DBF

from x11_program import X11Program, act_until, key, press_until, wait_for, window

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x11_session import accessibles, program as quorvelle  # noqa: E402

program, home = sys.argv[1:3]
received = os.path.join(home, "Receive", "FAX0001.APF")


def rows(name):
    path = os.path.join(home, name)
    if not os.path.exists(path):
        return []
    return [dict(r) for r in DBF(path, char_decode_errors="replace")]


def find(role, name):
    """The program's accessible of that role and name that is on screen, or None."""
    for a in accessibles(quorvelle(pyatspi)):
        try:
            if (a.getRole() == role and a.name == name and
                    a.getState().contains(pyatspi.STATE_SHOWING)):
                return a
        except Exception:
            pass
    return None


def shown(grid):
    return find(pyatspi.ROLE_TABLE, grid) is not None


def click_until(what, target, probe, seconds=15):
    """Clicks the middle of the accessible target gives until probe holds."""
    def click():
        acc = wait_for(what + " on screen", target)
        x, y, w, h = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2),
                        "click", "1"])

    act_until(what, click, probe, seconds)


def retype(dialog, field, text):
    """Clicks the dialog's text field called field and replaces what it holds by text."""
    click_until("the field " + field, lambda: find(pyatspi.ROLE_TEXT, field),
                lambda: find(pyatspi.ROLE_TEXT, field).getState().contains(
                    pyatspi.STATE_FOCUSED))
    key(dialog, "ctrl+a")
    subprocess.run(["xdotool", "type", "--delay", "60", text])


def check(what, probe):
    wait_for(what + "\nout: %r rec: %r" % (rows("QVOUT.DBF"), rows("QVREC.DBF")), probe, 40)
    print("ok: " + what)


before = rows("QVREC.DBF")
keep = tempfile.mkdtemp()
original = shutil.copy(received, keep)

with X11Program(program, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1",
                          "QUORVELLE_HOME": home}):
    main = wait_for("the main window", lambda: window("Quorvelle"))
    wait_for("the outgoing faxes shown", lambda: shown("Outgoing Faxes"))
    # The tab is clicked, not toggled by Ctrl+Tab: a click that arrives late changes nothing.
    click_until("the Incoming Faxes tab", lambda: find(pyatspi.ROLE_PAGE_TAB, "Incoming Faxes"),
                lambda: shown("Incoming Faxes"))
    click_until("the Forward button", lambda: find(pyatspi.ROLE_PUSH_BUTTON, "Forward"),
                lambda: window("Delete"))
    press_until(window("Delete"), "alt+y", "the question answered Yes",
                lambda: window("Forward fax from: ACME Corp"))
    editor = window("Forward fax from: ACME Corp")
    time.sleep(0.5)
    subprocess.run(["xdotool", "windowactivate", "--sync", editor])
    subprocess.run(["xdotool", "type", "--delay", "60", "Bob Lee"])
    press_until(editor, "alt+a", "the editor accepted",
                lambda: window("Forward fax from: ACME Corp") is None)

    check("one outgoing fax for Bob Lee with a FWD file",
          lambda: [(r["RECIPIENT"], r["FAXDOC"][:3]) for r in rows("QVOUT.DBF")] ==
          [("Bob Lee", "FWD")])
    copy = os.path.join(home, "SEND", rows("QVOUT.DBF")[0]["FAXDOC"])
    check("the FWD file equal to the received fax by content",
          lambda: filecmp.cmp(copy, received, False))
    check("the outgoing tab shown", lambda: shown("Outgoing Faxes") and not shown("Incoming Faxes"))
    check("the received row and its file unchanged",
          lambda: rows("QVREC.DBF") == before and filecmp.cmp(received, original, False))

    # Edit on the forwarded fax, which has no cover: the fax information editor.
    click_until("the Edit button", lambda: find(pyatspi.ROLE_PUSH_BUTTON, "Edit"),
                lambda: window("Fax Information Editor"))
    editor = window("Fax Information Editor")
    wait_for("the editor reading out the recipient",
             lambda: find(pyatspi.ROLE_TEXT, "Recipient").queryText().getText(0, -1) ==
             "Bob Lee")
    retype(editor, "Regarding", "Figures for March")
    press_until(editor, "alt+a", "the editor accepted",
                lambda: window("Fax Information Editor") is None)
    check("the subject stored, the rest kept",
          lambda: [(r["RECIPIENT"], r["SUBJECT"], r["FAXDOC"]) for r in rows("QVOUT.DBF")] ==
          [("Bob Lee", "Figures for March", os.path.basename(copy))])

    # Notes of the received fax.
    click_until("the Incoming Faxes tab again",
                lambda: find(pyatspi.ROLE_PAGE_TAB, "Incoming Faxes"),
                lambda: shown("Incoming Faxes"))
    click_until("the Edit button on the incoming tab",
                lambda: find(pyatspi.ROLE_PUSH_BUTTON, "Edit"), lambda: window("Received Fax Notes"))
    notes = window("Received Fax Notes")
    wait_for("the dialog naming the sender", lambda: find(pyatspi.ROLE_LABEL, "From: ACME Corp"))
    time.sleep(0.5)
    subprocess.run(["xdotool", "windowactivate", "--sync", notes])
    subprocess.run(["xdotool", "key", "--clearmodifiers", "--window", notes, "ctrl+a"])
    subprocess.run(["xdotool", "type", "--delay", "60", "called back"])
    press_until(notes, "alt+a", "the notes accepted", lambda: window("Received Fax Notes") is None)
    check("the notes stored, the rest of the row kept",
          lambda: rows("QVREC.DBF") == [dict(before[0], NOTES="called back")])
shutil.rmtree(keep)
