# Opens a received fax in the real program as a user does (x11_program.py): the keys go in
# through xdotool, what the program shows is read through AT-SPI as a screen reader reads it, and
# Print writes the PDF printer's file.
#
#   python3 view_fax_x11.py QUORVELLE HOME PDF
#
# HOME holds QV.INI, QVREC.DBF and the received fax. Prints one line per step; exit 0 when every
# step saw what it should.
import os
import sys
import time

import pyatspi

from x11_program import X11Program, key, press_until, wait_for, window

program, home, pdf = sys.argv[1:4]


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
    for a in pyatspi.Registry.getDesktop(0):
        try:
            if a and a.name and "quorvelle" in a.name.lower():
                return names(a)
        except Exception:
            pass
    return []


def spoken(text):
    return lambda: any(text in n for n in app_names())


with X11Program(program, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1",
                          "QUORVELLE_HOME": home, "QUORVELLE_PRINTER_PDF": pdf}):
    main = wait_for("the main window", lambda: window("Quorvelle"))
    time.sleep(3)
    key(main, "ctrl+Tab")
    time.sleep(2)
    press_until(main, "ctrl+v", "the viewer", lambda: window("Fax Viewer "))
    viewer = window("Fax Viewer ")
    wait_for("page 1 read out", spoken("ACME Corp - call back: Page 1 of 3"))
    print("ok: read ACME Corp - call back: Page 1 of 3")
    press_until(viewer, "ctrl+End", "page 3 read out", spoken("ACME Corp - call back: Page 3 of 3"))
    press_until(viewer, "ctrl+p", "the printed file",
                lambda: os.path.exists(pdf) and os.path.getsize(pdf) > 0, 40)
    time.sleep(0.5)
    press_until(viewer, "Escape", "the viewer closed", lambda: window("Fax Viewer ") is None)
