#!/usr/bin/python3
"""Receive mode and the printer-driver intake with the real program as a user meets them:
quorvelle under Xvfb and openbox, keys from xdotool, the windows read through AT-SPI, the far
fax machine a softmodem calling on a pseudo-terminal given as COM1.

    receive_x11.py TOOLS_DIR QUORVELLE ITU_DIR SCENARIO

SCENARIO: "received" (three charts arrive in each of two calls: records, pages, sound,
selection, trace and log), "cut" (the far machine hangs up mid-fax: the reason shown, no file
kept), "lost" (the modem's line goes while the mode waits: the mode ends and says why) or
"intake" (pairs in SEND taken in at activations). Exit status 0 when every check held; each failed check is one line
on stderr.
"""
import configparser
import datetime
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x11_session import (Session, accessibles, check, failures, key, named, program,  # noqa: E402
                         run, seen, text_of, type_text, wait_for)

TOOLS, QUORVELLE, ITU, SCENARIO = sys.argv[1:5]


# ---- scenarios ----------------------------------------------------------------------------------

def settings(home, wav=""):
    os.makedirs(home, exist_ok=True)
    with open(os.path.join(home, "QV.INI"), "w") as ini:
        ini.write("[User]\nFax=555 0100\n[Modem]\nComPort=0\nFaxClass=1\nMaximumBPS=14400\n"
                  "[Receive]\nWav=%s\nAnswerOnRing=1\n" % wav)


def charts_tiff(work):
    """p.tif: the three charts, G3, fine, each read back by libtiff as its PBM first."""
    parts = []
    for n in (1, 2, 3):
        part = os.path.join(work, "chart%d.tif" % n)
        chart = os.path.join(ITU, "itu%d.pbm" % n)
        with open(part, "wb") as out:
            subprocess.run(["pamtotiff", "-g3", "-xresolution", "204", "-yresolution", "196",
                            chart], stdout=out, check=True)
        back = subprocess.run(["tifftopnm", part], capture_output=True, check=True).stdout
        check(pbm_pages_of(back) == pbm_pages(chart), "chart %d read back from its TIFF" % n)
        parts.append(part)
    tif = os.path.join(work, "p.tif")
    run(["tiffcp"] + parts + [tif])
    return tif


def start_far(work, args):
    tty = os.path.join(work, "tty")
    log = open(os.path.join(work, "softmodem.err"), "w")
    far = subprocess.Popen([os.path.join(TOOLS, "softmodem")] + args + ["--link", tty],
                           stdout=subprocess.PIPE, stderr=log, text=True)
    first = far.stdout.readline()
    check(first.startswith("PTY "), "softmodem started: %r" % first)
    return far, tty


def start_program(session, home, extra):
    env = dict(os.environ, QUORVELLE_HOME=home, QT_QPA_PLATFORM="xcb",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", ASAN_OPTIONS="detect_leaks=0", **extra)
    return session.start([QUORVELLE], env=env)


def received_rows(home):
    import dbfread
    return list(dbfread.DBF(os.path.join(home, "QVREC.DBF"), encoding="cp1252"))


def pbm_pages_of(data):
    pages = []
    while data:
        m = re.match(rb"P4\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s", data)
        if not m:
            break
        w, h = int(m.group(1)), int(m.group(2))
        size = (w + 7) // 8 * h
        pages.append((w, h, data[m.end():m.end() + size]))
        data = data[m.end() + size:].lstrip()
    return pages


def pbm_pages(path):
    return pbm_pages_of(open(path, "rb").read())


def selected_row_texts(table):
    t = table.queryTable()
    rows = []
    for r in range(t.nRows):
        if t.isRowSelected(r):
            rows.append([t.getAccessibleAt(r, c).name for c in range(t.nColumns)])
    return rows


def check_pages(home, work, faxfile):
    got = os.path.join(work, "got.pbm")
    run([os.path.join(TOOLS, "faxtool"), "decode", os.path.join(home, "Receive", faxfile), got])
    pages = pbm_pages(got)
    check(len(pages) == 3, "%s: three pages decoded, not %d" % (faxfile, len(pages)))
    for n, page in enumerate(pages, 1):
        sent = pbm_pages(os.path.join(ITU, "itu%d.pbm" % n))[0]
        if page[:2] != sent[:2]:
            check(False, "%s page %d is %dx%d" % (faxfile, n, page[0], page[1]))
        else:
            rows = [r for r in range(page[1]) if page[2][r * 216:(r + 1) * 216] !=
                    sent[2][r * 216:(r + 1) * 216]]
            check(not rows, "%s page %d: %d rows differ from the chart, first %r" %
                  (faxfile, n, len(rows), rows[:5]))


def scenario_received(session, pyatspi, work, home):
    wav = os.path.join(work, "ring.wav")
    open(wav, "wb").write(b"RIFF")
    settings(home, wav)
    sound_log = os.path.join(work, "sound.log")
    far, tty = start_far(work, ["--send", charts_tiff(work), "--far-id", "FAR CHARTS 1",
                                "--calls", "2"])
    start_program(session, home, {"QUORVELLE_COM1": tty, "QUORVELLE_SOUND_LOG": sound_log})
    if not wait_for(pyatspi, named("push button", "Receive"), "the Receive button"):
        return
    key("ctrl+r")
    wait_for(pyatspi, named("push button", "STOP"), "the STOP button")
    out, _ = far.communicate(timeout=240)
    results = [l for l in out.splitlines() if l.startswith("RESULT ")]
    check(len(results) == 2, "two calls: %r" % results)
    for r in results:
        check(r.startswith("RESULT 0 ") and " bad_rows=0 " in r and r.endswith(" underruns=0"),
              "a call without faults on the line: %r" % r)
    end = time.time() + 20
    rows = []
    while time.time() < end and len(rows) < 2:
        rows = received_rows(home)
        time.sleep(0.3)
    check(len(rows) == 2, "two received records, not %d" % len(rows))
    for r in rows:
        check(r["FROM"] == "FAR CHARTS 1", "FROM %r" % r["FROM"])
        check(r["PAGES"] == 3, "PAGES %r" % r["PAGES"])
        check(re.fullmatch(r"FAX\d{4}\.APF", r["FAXFILE"] or ""), "FAXFILE %r" % r["FAXFILE"])
        check(r["DATEREC"] == datetime.date.today(), "DATEREC %r" % r["DATEREC"])
        if re.fullmatch(r"FAX\d{4}\.APF", r["FAXFILE"] or ""):
            check_pages(home, work, r["FAXFILE"])
    check(len({r["FAXFILE"] for r in rows}) == len(rows), "a file for each fax: %r" % rows)
    time.sleep(1)
    played = open(sound_log).read().splitlines() if os.path.exists(sound_log) else []
    check(played == [wav, wav], "the sound once per fax: %r" % played)
    tab = wait_for(pyatspi, named("page tab", "Incoming Faxes"), "the Incoming Faxes tab")
    if tab:
        tab.queryAction().doAction(0)
    table = wait_for(pyatspi, lambda a: a.getRoleName() == "table" and a.name == "Incoming Faxes"
                     and a.queryTable().nRows == 2, "the incoming list with two rows")
    if table:
        selected = selected_row_texts(table)
        check(len(selected) == 1 and "FAR CHARTS 1" in selected[0], "selected %r" % selected)
    check(wait_for(pyatspi, named("push button", "STOP"), "STOP after the calls") is not None,
          "the mode stays on after the calls")
    key("ctrl+r")
    wait_for(pyatspi, named("push button", "Receive"), "the Receive button again")
    time.sleep(1)
    for name in ("QVRECV.TRC", "QVRECV.LOG"):
        path = os.path.join(home, name)
        check(os.path.exists(path) and os.path.getsize(path) > 0, name + " written")


def scenario_cut(session, pyatspi, work, home):
    settings(home)
    far, tty = start_far(work, ["--send", charts_tiff(work), "--far-id", "CUT",
                                "--hangup-after", "20"])
    start_program(session, home, {"QUORVELLE_COM1": tty})
    if not wait_for(pyatspi, named("push button", "Receive"), "the Receive button"):
        return
    key("ctrl+r")
    label = wait_for(pyatspi, lambda a: a.getRoleName() == "label" and
                     (a.name or "").startswith("Failed to receive incoming fax:"),
                     "the failure message", 120)
    if label:
        text = label.name
        check(text.startswith("Failed to receive incoming fax:\n\n") and
              len(text) > len("Failed to receive incoming fax:\n\n"), "message %r" % text)
    check(os.listdir(os.path.join(home, "Receive")) == [], "no partial file: %r" %
          os.listdir(os.path.join(home, "Receive")))
    key("Return")
    check(wait_for(pyatspi, named("push button", "STOP"), "STOP still") is not None,
          "the mode stays on")
    far.kill()


def scenario_lost(session, pyatspi, work, home):
    settings(home)
    far, tty = start_far(work, ["--receive", os.path.join(work, "unused.tif")])
    start_program(session, home, {"QUORVELLE_COM1": tty})
    if not wait_for(pyatspi, named("push button", "Receive"), "the Receive button"):
        return
    key("ctrl+r")
    wait_for(pyatspi, named("filler", r"Waiting for fax\.\.\."), "the mode waiting")
    far.kill()  # the modem's line goes: nothing can listen any more
    far.wait()
    check(wait_for(pyatspi, named("push button", "Receive"), "the Receive button again", 20)
          is not None, "the mode ends by itself")
    check(wait_for(pyatspi, named("filler", "Receive mode ended: .+"), "the reason") is not None,
          "the status line says why")
    prefs = wait_for(pyatspi, named("menu item", "Preferences"), "the Preferences item")
    if prefs:
        check(prefs.getState().contains(pyatspi.STATE_ENABLED), "Preferences enabled again")


def pair(send, stem, descriptor):
    run([os.path.join(TOOLS, "faxtool"), "encode", os.path.join(ITU, "itu2.pbm"),
         os.path.join(send, stem + ".APF")])
    with open(os.path.join(send, stem + ".kpd"), "wb") as f:
        f.write(descriptor.encode("cp1252"))


def out_rows(home):
    import dbfread
    return [(r["FAXDOC"], r["PHONE"], r["RECIPIENT"], r["SUBJECT"])
            for r in dbfread.DBF(os.path.join(home, "QVOUT.DBF"), encoding="cp1252")]


def scenario_intake(session, pyatspi, work, home):
    settings(home)  # a port chosen: no first-run preferences in the way
    send = os.path.join(home, "SEND")
    os.makedirs(send)
    sixty = "S" * 60
    pair(send, "DOC1", "555 0101\r\nAnn\r\n" + sixty + "\r\n")
    pair(send, "DOC2", "555 0202\r\nBob\r\n")
    pair(send, "A report with a long file name", "555 0303\r\nCyd\r\nLong\r\n")
    open(os.path.join(send, "lonely.kpd"), "w").write("555\r\nNo\r\nFile\r\n")
    os.mkdir(os.path.join(send, "x.kpd"))
    run([os.path.join(TOOLS, "faxtool"), "encode", os.path.join(ITU, "itu2.pbm"),
         os.path.join(send, "x.APF")])
    start_program(session, home, {})
    wait_for(pyatspi, lambda a: a.getRoleName() == "table" and a.name == "Outgoing Faxes"
             and a.queryTable().nRows == 3, "three outgoing rows")
    rows = out_rows(home)
    check(len(rows) == 3, "three records: %r" % rows)
    by_doc = {r[0]: r[1:] for r in rows}
    fresh = [d for d in by_doc if re.fullmatch(r"FAX\d{5}\.APF", d)]
    check(by_doc.get("DOC1.APF") == ("555 0101", "Ann", sixty[:50]), "DOC1 %r" % (rows,))
    check(by_doc.get("DOC2.APF") == ("555 0202", "Bob", ""), "DOC2 %r" % (rows,))
    check(len(fresh) == 1 and by_doc[fresh[0]] == ("555 0303", "Cyd", "Long"),
          "the long name renamed %r" % (rows,))
    check(sorted(os.listdir(send)) == sorted(["DOC1.APF", "DOC2.APF", "lonely.kpd", "x.kpd",
                                              "x.APF"] + fresh),
          "SEND holds %r" % sorted(os.listdir(send)))
    ini = configparser.ConfigParser()
    ini.optionxform = str
    ini.read(os.path.join(home, "QVPD.INI"))
    check(ini.has_section("Location") and ini["Location"].get("QVOutPath") == send + "/" and
          os.path.realpath(ini["Location"].get("QVExecutable", "")) ==
          os.path.realpath(QUORVELLE), "QVPD.INI %r" % dict(ini.items("Location"))
          if ini.has_section("Location") else "QVPD.INI has no [Location]")
    pair(send, "DOC4", "555 0404\r\nDee\r\nFourth\r\n")
    pair(send, "DOC5", "555 0505\r\nEve\r\nFifth\r\n")
    # Another window takes the focus and the program gets it back: one activation each time.
    session.start(["xmessage", "-title", "other", "another program"])
    time.sleep(1)

    def window(name):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                               capture_output=True, text=True).stdout.split()
        return found[0] if found else None
    ours, other = window("^Quorvelle$"), window("^other$")
    check(ours and other, "both windows found")
    for _ in range(3):
        for w in (other, ours):
            subprocess.run(["xdotool", "windowactivate", w], stderr=subprocess.DEVNULL)
            subprocess.run(["xdotool", "windowfocus", w], stderr=subprocess.DEVNULL)
            time.sleep(0.7)
    table = wait_for(pyatspi, lambda a: a.getRoleName() == "table" and a.name ==
                     "Outgoing Faxes" and a.queryTable().nRows == 5, "five outgoing rows")
    rows = out_rows(home)
    check([r[0] for r in rows[3:]] == ["DOC4.APF", "DOC5.APF"], "new records %r" % rows[3:])
    if table:
        selected = selected_row_texts(table)
        check(len(selected) == 1 and "Fifth" in selected[0], "selected %r" % selected)
    check(os.path.exists(os.path.join(send, "lonely.kpd")), "the lonely descriptor stays")
    check(not any(n.lower().endswith(".kpd") and n != "lonely.kpd" and n != "x.kpd"
                  for n in os.listdir(send)), "no descriptor left: %r" % os.listdir(send))


def main():
    import pyatspi
    work = tempfile.mkdtemp(prefix="qv-receive-x11-")
    home = os.path.join(work, "home")
    session = Session(work)
    try:
        {"received": scenario_received, "cut": scenario_cut, "lost": scenario_lost,
         "intake": scenario_intake}[SCENARIO](session, pyatspi, work, home)
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
