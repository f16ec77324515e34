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
import sys
import time

from dbfread import DBF

from x11_program import X11Program, key, press_until, wait_for, window

program, home = sys.argv[1:3]
send = os.path.join(home, "SEND")


def check(what, probe):
    wait_for(what + "\nrows: %r deleted: %r files: %r" % (rows(), deleted(),
                                                      sorted(os.listdir(send))), probe, 40)
    print("ok: " + what)


def answer(title, keys):
    """Answers the window title with keys, again while it stays open."""
    box = wait_for("a window " + title, lambda: window(title))
    time.sleep(0.5)
    press_until(box, keys, title + " closed", lambda: window(title) is None)


def rows():
    return [dict(r) for r in DBF(os.path.join(home, "QVOUT.DBF"), char_decode_errors="replace")]


def deleted():
    t = DBF(os.path.join(home, "QVOUT.DBF"), load=True)
    return [dict(r) for r in t.deleted]


with X11Program(program, {"QUORVELLE_HOME": home}):
    main = wait_for("the main window", lambda: window("Quorvelle"))
    time.sleep(3)

    # Archive, answered by Enter: the question's default is No.
    press_until(main, "ctrl+a", "the question", lambda: window("Archive"))
    answer("Archive", "Return")
    check("Enter archives nothing", lambda: rows()[0]["ARCHIVED"] is not True)

    # Clone: copies of body and cover under new names, then the record.
    press_until(main, "ctrl+c", "the question", lambda: window("Delete"))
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
    press_until(main, "ctrl+d", "the dialog", lambda: window("Delete Fax"))
    answer("Delete Fax", "Return")
    check("the clone deleted with its body, cover and cover data",
          lambda: len(deleted()) == 1 and deleted()[0]["SUBJECT"] == "[clone]Figures" and
          not any(os.path.exists(os.path.join(send, f)) for f in (body, cover, data)))

    # Archive, answered Yes, on the fax left.
    press_until(main, "ctrl+a", "the question", lambda: window("Archive"))
    answer("Archive", "alt+y")
    check("Yes archives the fax", lambda: rows()[0]["ARCHIVED"] is True)
    check("the first fax's files untouched",
          lambda: all(os.path.exists(os.path.join(send, f))
                      for f in ("FAX00001.APF", "COV00001.APF", "COV00001.FCD")))
