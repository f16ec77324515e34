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


def nodes(node, depth=0):
    """node and every accessible below it, as far as the tree can be read."""
    yield node
    if depth < 12:
        try:
            children = list(node)
        except Exception:
            return
        for child in children:
            if child is not None:
                yield from nodes(child, depth + 1)


def app_nodes():
    for a in pyatspi.Registry.getDesktop(0):
        try:
            if a and a.name and "quorvelle" in a.name.lower():
                return list(nodes(a))
        except Exception:
            pass
    return []


def app_names():
    out = []
    for n in app_nodes():
        try:
            if n.name:
                out.append(n.name)
        except Exception:
            pass
    return out


def grid_shown(name):
    """Whether the grid called name is on screen, that is its tab is the selected one."""
    for n in app_nodes():
        try:
            if n.name == name and n.getRole() == pyatspi.ROLE_TABLE:
                return n.getState().contains(pyatspi.STATE_SHOWING)
        except Exception:
            pass
    return False


def spoken(text):
    return lambda: any(text in n for n in app_names())


with X11Program(program, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1",
                          "QUORVELLE_HOME": home, "QUORVELLE_PRINTER_PDF": pdf}):
    main = wait_for("the main window", lambda: window("Quorvelle"))
    # Ctrl+Tab toggles the lists, so it is pressed again only while the incoming list is still
    # hidden: a key sent while the program is busy starting may be lost.
    wait_for("the outgoing faxes shown", lambda: grid_shown("Outgoing Faxes"))
    press_until(main, "ctrl+Tab", "the incoming faxes", lambda: grid_shown("Incoming Faxes"))
    press_until(main, "ctrl+v", "the viewer", lambda: window("Fax Viewer "))
    viewer = window("Fax Viewer ")
    wait_for("page 1 read out", spoken("ACME Corp - call back: Page 1 of 3"))
    print("ok: read ACME Corp - call back: Page 1 of 3")
    press_until(viewer, "ctrl+End", "page 3 read out", spoken("ACME Corp - call back: Page 3 of 3"))
    press_until(viewer, "ctrl+p", "the printed file",
                lambda: os.path.exists(pdf) and os.path.getsize(pdf) > 0, 40)
    time.sleep(0.5)
    press_until(viewer, "Escape", "the viewer closed", lambda: window("Fax Viewer ") is None)
