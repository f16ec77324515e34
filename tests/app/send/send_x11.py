#!/usr/bin/python3
"""Sends a fax with the real program as a user does: quorvelle under Xvfb and openbox, keys from
xdotool, the windows read through AT-SPI as a screen reader reads them, the modem a softmodem
with a fax machine behind it.

    send_x11.py TOOLS_DIR QUORVELLE ITU_DIR SCENARIO

SCENARIO: "sent" (the fax goes out: pages, record, trace), "busy" (the line is busy: the reason
is shown and stored) or "cancelled" (the dialog closed without sending: the settings typed are
kept). Exit status 0 when every check held; each failed check is one line on stderr.
"""
import datetime
import glob
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x11_session import (Session, accessibles, check, failures, key, named, program,  # noqa: E402
                         run, seen, text_of, type_text, wait_for)

TOOLS, QUORVELLE, ITU, SCENARIO = sys.argv[1:5]


# ---- fixtures -----------------------------------------------------------------------------------

def make_fixture(work, home, tools):
    send = os.path.join(home, "SEND")
    os.makedirs(send)
    with open(os.path.join(work, "charts.pbm"), "wb") as out:
        for n in (1, 2):
            with open(os.path.join(ITU, "itu%d.pbm" % n), "rb") as f:
                out.write(f.read())
    run([os.path.join(tools, "faxtool"), "encode", os.path.join(work, "charts.pbm"),
         os.path.join(send, "FAX00001.APF"), "--fine"])
    covers = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                          "..", "..", "share", "quorvelle", "Covers", "qv0001.fct")
    run([os.path.join(tools, "fcttool"), "render", covers, os.path.join(send, "COV00001.APF"),
         "--data0=Ann Lee", "--data1=555 0100", "--line=Two charts follow", "--fcd"],
        env=dict(os.environ, QUORVELLE_HOME=home))
    import dbf
    table = dbf.Table(os.path.join(home, "QVOUT.DBF"),
                      "SUBJECT C(50); DATESENT D; TIMESENT C(5); RECIPIENT C(35); PHONE C(25); "
                      "LASTRESULT C(100); FAXDOC C(12); FAXCOVER C(12); NOTES C(50); CODES C(25); "
                      "ARCHIVED L", codepage="cp1252", dbf_type="db3")
    table.open(dbf.READ_WRITE)
    table.append({"subject": "Charts", "recipient": "Ann Lee", "phone": "555 0100",
                  "lastresult": "never", "datesent": datetime.date(2026, 1, 1),
                  "timesent": "09:09", "faxdoc": "FAX00001.APF", "faxcover": "COV00001.APF",
                  "archived": False})
    table.close()
    with open(os.path.join(home, "QV.INI"), "w") as ini:
        ini.write("[User]\nFax=+1 555 0199\nName=Quorvelle Test\n"
                  "[Modem]\nComPort=0\nFaxClass=1\nMaximumBPS=14400\n"
                  "[Dialing]\nDialAttempts=1\nRetryWait=45\nTimeout=60\n")


def record(home):
    import dbfread
    rows = list(dbfread.DBF(os.path.join(home, "QVOUT.DBF"), encoding="cp1252"))
    check(len(rows) == 1, "one record, not %d" % len(rows))
    return rows[0] if rows else {}


def pbm_pages(path):
    """The images of a raw PBM file (several may follow one another) as (width, height, rows)."""
    data = open(path, "rb").read()
    pages = []
    pos = 0
    while pos < len(data):
        m = re.compile(rb"P4\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s").match(data, pos)
        if not m:
            break
        w, h = int(m.group(1)), int(m.group(2))
        stride = (w + 7) // 8
        start = m.end()
        rows = [data[start + y * stride:start + (y + 1) * stride] for y in range(h)]
        pages.append((w, h, rows))
        pos = start + stride * h
    return pages


def apf_page_g3(path, n):
    """Page n (from 0) of an APF file with line records, as one coded stream."""
    data = open(path, "rb").read()
    count = int.from_bytes(data[32:34], "little")
    pos = int.from_bytes(data[34:38], "little")
    for i in range(count):
        length = int.from_bytes(data[pos:pos + 4], "little")
        body = data[pos + 16:pos + 16 + length]
        pos += 16 + length
        if i == n:
            out = b""
            p = 0
            while p + 2 <= len(body):
                k = int.from_bytes(body[p:p + 2], "little")
                out += body[p + 2:p + 2 + k]
                p += 2 + k
            return out
    return b""


def decode_g3(work, g3, name):
    with open(os.path.join(work, name + ".g3"), "wb") as f:
        f.write(g3)
    with open(os.path.join(work, name + ".pbm"), "wb") as out:
        subprocess.run(["g3topbm", "-reversebits", os.path.join(work, name + ".g3")], check=True,
                       stdout=out, stderr=subprocess.DEVNULL)
    return pbm_pages(os.path.join(work, name + ".pbm"))[0]


def normalised_chart(work, n):
    """An ITU chart as the body's re-rendering must show it: cut to 1664 columns, padded white to
    1728, at least 2156 lines, black at column 1663 of its first and last line."""
    out = os.path.join(work, "chart%d.pbm" % n)
    with open(out, "wb") as f:
        cut = subprocess.run(["pamcut", "-left", "0", "-width", "1664",
                              os.path.join(ITU, "itu%d.pbm" % n)], check=True,
                             capture_output=True).stdout
        subprocess.run(["pnmpad", "-white", "-right", "64"], input=cut, stdout=f, check=True,
                       stderr=subprocess.DEVNULL)
    w, h, rows = pbm_pages(out)[0]
    rows = [bytearray(r) for r in rows]
    for y in (0, h - 1):
        rows[y][1663 // 8] |= 0x80 >> (1663 % 8)
    return w, max(h, 2156), [bytes(r) for r in rows] + [bytes(216)] * max(0, 2156 - h)


def far_pages(work):
    tif = os.path.join(work, "rx.tif")
    split = os.path.join(work, "rx-")
    run(["tiffsplit", tif, split])
    pages = []
    for part in sorted(glob.glob(split + "*.tif")):
        pbm = part[:-4] + ".pbm"
        with open(pbm, "wb") as out:
            subprocess.run(["tifftopnm", part], stdout=out, stderr=subprocess.DEVNULL, check=True)
        pages.append(pbm_pages(pbm)[0])
    return pages


def same_below_header(far, want, what):
    fw, fh, frows = far
    ww, wh, wrows = want
    band = fh - wh
    if not check(fw == ww and 0 < band <= 64,
                 "%s: %dx%d received for %dx%d sent" % (what, fw, fh, ww, wh)):
        return
    bad = sum(1 for y in range(wh) if frows[band + y] != wrows[y])
    check(bad == 0, "%s: %d rows differ below the %d-row header band" % (what, bad, band))


# ---- the scenarios ------------------------------------------------------------------------------

def main():
    work = tempfile.mkdtemp(prefix="qv-send-x11-")
    home = os.path.join(work, "home") + "/"
    session = None
    program_proc = None
    modem = None
    try:
        make_fixture(work, home, TOOLS)
        session = Session(work)
        import pyatspi
        modem_args = [os.path.join(TOOLS, "softmodem"), "--receive", os.path.join(work, "rx.tif"),
                      "--link", os.path.join(work, "tty"), "--timeout", "240"]
        if SCENARIO == "busy":
            modem_args.append("--busy")
        modem = subprocess.Popen(modem_args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 text=True)
        first = modem.stdout.readline()
        check(first.startswith("PTY "), "softmodem said " + first)
        env = dict(os.environ, QUORVELLE_HOME=home, QUORVELLE_COM1=os.path.join(work, "tty"),
                   QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_ACCESSIBILITY="1", ASAN_OPTIONS="detect_leaks=0")
        program_proc = subprocess.Popen([QUORVELLE], env=env, cwd=work,
                                        stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(work, "quorvelle.err"), "w"))
        main_window = wait_for(pyatspi, named("frame", "Quorvelle"), "main window", 120)
        if main_window is None:
            return
        time.sleep(1.0)
        run(["xdotool", "search", "--sync", "--name", "^Quorvelle$", "windowactivate", "--sync"])
        key("ctrl+s")
        dialog = wait_for(pyatspi, named("dialog", r"Send Fax: \[.*\]"), "send dialog", 60)
        if dialog is None:
            return
        check(dialog.name == "Send Fax: [To: Ann Lee ,   Subject: Charts]",
              "the dialog's caption: " + dialog.name)
        phone = wait_for(pyatspi, named("text", "Phone #:"), "phone number field")
        check(phone is not None and text_of(phone) == "555 0100", "the number as stored")
        check(len(glob.glob(os.path.join(home, "FAX?????.APF"))) == 1, "one working file")

        if SCENARIO == "cancelled":
            for label, text in (("Your Name \\(optional\\)", "Zed"),
                                ("Seconds to wait before retry", "x"),
                                ("Number of dial attempts", "2")):
                field = wait_for(pyatspi, named("text", label), label)
                if field is None:
                    return
                field.queryComponent().grabFocus()
                time.sleep(0.3)
                key("ctrl+a")
                type_text(text)
            key("alt+l")
        else:
            key("alt+s")
            box = wait_for(pyatspi, lambda a: a.getRoleName() == "label" and
                           (a.name or "").startswith(("Fax sent successfully",
                                                      "Fax was not sent. ")),
                           "result message", 240)
            said = box.name if box is not None else ""
            if SCENARIO == "sent":
                check(said == "Fax sent successfully", "the message: " + said)
            else:
                check(said.startswith("Fax was not sent. ") and len(said) > 18,
                      "the message: " + said)
            key("Return")
            time.sleep(0.5)
            key("alt+l")
        gone = time.time() + 30
        while time.time() < gone and any(
                named("dialog", r"Send Fax: \[.*\]")(a) for a in accessibles(program(pyatspi))):
            time.sleep(0.3)
        time.sleep(1.0)
        program_proc.terminate()
        program_proc.wait(30)
        program_proc = None

        rec = record(home)
        today = datetime.date.today()
        check(not glob.glob(os.path.join(home, "FAX?????.APF")), "no working file is left")
        if SCENARIO == "sent":
            check(rec.get("LASTRESULT") == "Sent", "LASTRESULT %r" % rec.get("LASTRESULT"))
            check(rec.get("DATESENT") == today, "DATESENT %r" % rec.get("DATESENT"))
            stamp = rec.get("TIMESENT", "")
            check(re.fullmatch(r"[0-2]\d:[0-5]\d", stamp or "") is not None and abs(
                (datetime.datetime.now() - datetime.datetime.combine(
                    today, datetime.time(int(stamp[:2]), int(stamp[3:])))).total_seconds()) < 600,
                "TIMESENT %r" % stamp)
            check(os.path.getsize(os.path.join(home, "QVSEND.TRC")) > 0, "QVSEND.TRC is empty")
            out, _ = modem.communicate(timeout=60)
            modem = None
            result = [l for l in out.splitlines() if l.startswith("RESULT ")]
            check(result and re.match(r"RESULT 0 .* pages_rx=3 ", result[-1]),
                  "softmodem: %s" % (result[-1] if result else "no RESULT"))
            far = far_pages(work)
            if check(len(far) == 3, "%d pages received" % len(far)):
                cover = decode_g3(work, apf_page_g3(os.path.join(home, "SEND", "COV00001.APF"), 0),
                                  "cover")
                same_below_header(far[0], cover, "page 1 (the cover)")
                same_below_header(far[1], normalised_chart(work, 1), "page 2 (chart 1)")
                same_below_header(far[2], normalised_chart(work, 2), "page 3 (chart 2)")
        elif SCENARIO == "busy":
            check(rec.get("LASTRESULT") and said.endswith(rec.get("LASTRESULT")),
                  "LASTRESULT %r after %r" % (rec.get("LASTRESULT"), said))
            check(rec.get("DATESENT") == datetime.date(2026, 1, 1), "DATESENT changed")
        else:
            check(rec.get("LASTRESULT") == "Cancelled", "LASTRESULT %r" % rec.get("LASTRESULT"))
            check(rec.get("DATESENT") == datetime.date(2026, 1, 1), "DATESENT changed")
            ini = open(os.path.join(home, "QV.INI")).read()
            check("Name=Zed" in ini, "the name typed is saved")
            check("DialAttempts=2" in ini, "the dial attempts typed are saved")
            check("RetryWait=45" in ini, "the retry wait keeps its value")
    finally:
        if program_proc is not None:
            program_proc.kill()
            program_proc.wait()
        if modem is not None:
            modem.kill()
            modem.communicate()
        if session is not None:
            session.close()
        if failures:
            err = os.path.join(work, "quorvelle.err")
            if os.path.exists(err):
                sys.stderr.write(open(err).read()[-3000:])
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # a broken step is a failure, with what broke
        check(False, "%s: %s" % (type(e).__name__, e))
    sys.exit(1 if failures else 0)
