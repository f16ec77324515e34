#!/usr/bin/python3
"""Writes the two fax tables with python3-dbf and prints their expected orders, read back with
dbfread, as JSON.

    fax_tables.py FOLDER [OUT_ROWS [REC_ROWS]]

FOLDER gets QVOUT.DBF and QVREC.DBF (no index files: the program builds them). The rows mix upper
and lower case, blank dates, archived and deleted records, and subjects that differ only in case.
The JSON holds, for each table, the record numbers in each order the main window offers ("shown":
not deleted, not archived; "all": not deleted), computed here from dbfread's records with the
index keys' rules (upper case, blanks padded to the field's width, ties by record number), and the
texts of a few columns in the start order.
"""
import datetime
import json
import random
import sys

import dbf
import dbfread

OUT_SPEC = ("SUBJECT C(50); DATESENT D; TIMESENT C(5); RECIPIENT C(35); PHONE C(25); "
            "LASTRESULT C(100); FAXDOC C(12); FAXCOVER C(12); NOTES C(50); CODES C(25); "
            "ARCHIVED L")
REC_SPEC = "DATEREC D; TIMEREC C(5); FROM C(20); PAGES N(2,0); FAXFILE C(12); NOTES C(60); ARCHIVED L"

WORDS = ["invoice", "Quote", "ORDER", "reminder", "Contract", "delivery", "Offer", "receipt",
         "Agenda", "minutes", "Proposal", "statement"]
NAMES = ["Smith", "jones", "BROWN", "Miller", "davis", "Garcia", "WILSON", "Taylor", "anderson",
         "Thomas", "Moore", "martin"]
STATIONS = ["+49 30 1234567", "ACME FAX", "acme fax", "+1 212 555 0100", "Branch Office",
            "branch office", "", "+44 20 7946 0000"]


def pad(text, width):
    return (text or "").ljust(width)[:width]


def dtos(d):
    return d.strftime("%Y%m%d") if d is not None else " " * 8


def order(records, key, descending):
    rows = sorted(records, key=lambda r: r[0])
    return [r[0] for r in sorted(rows, key=lambda r: key(r[1]), reverse=descending)]


def main():
    folder = sys.argv[1].rstrip("/") + "/"
    out_rows = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    rec_rows = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    rnd = random.Random(20261219)

    def some_date():
        if rnd.random() < 0.12:
            return None
        return datetime.date(2020, 1, 1) + datetime.timedelta(days=rnd.randrange(0, 2500))

    def some_time():
        return "%02d:%02d" % (rnd.randrange(24), rnd.randrange(60))

    out = dbf.Table(folder + "QVOUT.DBF", OUT_SPEC, dbf_type="db3", codepage="cp1252")
    out.open(dbf.READ_WRITE)
    for i in range(out_rows):
        subject = "%s %d" % (rnd.choice(WORDS), rnd.randrange(100)) if rnd.random() > 0.05 else ""
        if i % 17 == 5:  # the same subject in another case
            subject = subject.swapcase()
        out.append((subject, some_date(), some_time(), rnd.choice(NAMES) + " " + str(i),
                    "555-%04d" % i, rnd.choice(["Sent", "Cancelled", "Busy", ""]),
                    "F%05d.APF" % i, "", "note %d" % i, "", i % 7 == 3))
    for i, record in enumerate(out):
        if i % 11 == 4:
            dbf.delete(record)
    out.close()

    rec = dbf.Table(folder + "QVREC.DBF", REC_SPEC, dbf_type="db3", codepage="cp1252")
    rec.open(dbf.READ_WRITE)
    for i in range(rec_rows):
        rec.append((some_date(), some_time(), rnd.choice(STATIONS), rnd.randrange(1, 30),
                    "FAX%04d.APF" % i, "", i % 6 == 2))
    for i, record in enumerate(rec):
        if i % 9 == 7:
            dbf.delete(record)
    rec.close()

    def read(name):
        """(record number, record) of every live record, values read by dbfread."""
        table = dbfread.DBF(folder + name, load=True)
        # dbfread keeps live and deleted records apart; the deletion flags in the file number them.
        with open(folder + name, "rb") as f:
            header = f.read(32)
            count = int.from_bytes(header[4:8], "little")
            start = int.from_bytes(header[8:10], "little")
            size = int.from_bytes(header[10:12], "little")
            flags = []
            for n in range(count):
                f.seek(start + n * size)
                flags.append(f.read(1) == b"*")
        live = iter(table.records)
        return [(n + 1, next(live)) for n in range(count) if not flags[n]]

    outs, recs = read("QVOUT.DBF"), read("QVREC.DBF")
    shown_out = [r for r in outs if not r[1]["ARCHIVED"]]
    shown_rec = [r for r in recs if not r[1]["ARCHIVED"]]
    by_date = lambda r: dtos(r["DATESENT"]) + pad(r["TIMESENT"], 5)
    by_subject = lambda r: pad(r["SUBJECT"], 50).upper()
    by_recipient = lambda r: pad(r["RECIPIENT"], 35).upper()
    by_received = lambda r: dtos(r["DATEREC"]) + pad(r["TIMEREC"], 5)
    by_from = lambda r: pad(r["FROM"], 20).upper()
    text = {n: r for n, r in outs}
    start = order(shown_out, by_date, True)
    result = {
        "out": {
            "DATESENT": start,
            "SUBJECT": order(shown_out, by_subject, False),
            "RECIPIENT": order(shown_out, by_recipient, False),
            "DATESENT_all": order(outs, by_date, True),
            "archived": [n for n, r in outs if r["ARCHIVED"]],
            "subjects_by_subject": [text[n]["SUBJECT"] for n in order(shown_out, by_subject, False)],
            "subjects": [text[n]["SUBJECT"] for n in start],
        },
        "rec": {
            "DATETIME": order(shown_rec, by_received, True),
            "FROM": order(shown_rec, by_from, True),
            "DATETIME_all": order(recs, by_received, True),
            "archived": [n for n, r in recs if r["ARCHIVED"]],
        },
    }
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
