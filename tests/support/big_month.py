#!/usr/bin/python3
"""A large month for a demo office: entries added to one enterprise's month
of ZAZIDOV.DBF with plain file writes, then the table's index rebuilt by
`xbtool reindex` (the table must be closed everywhere meanwhile).

    big_month.py XBTOOL DANE PRZEDS ZAKLAD YEAR MONTH COUNT

Each new entry is a copy of the month's first live revenue entry with its
amounts set to 0 (so the month's period record still equals its entries),
a day of the month spread over the month, the document number
"BIG/<n>" and the number (LP) the month's entries had plus n, entered in
the reverse of their day order: a renumbering gives every one of them a
new number.
"""

import datetime
import os
import struct
import subprocess
import sys


def _fields(head):
    """(name, offset in the record, length) of each field; the record
    starts with the deletion byte."""
    fields, at, pos = [], 1, 32
    while head[pos] != 0x0D:
        name = head[pos:pos + 11].split(b"\0")[0].decode()
        length = head[pos + 16]
        if head[pos + 11:pos + 12] == b"C":
            length += head[pos + 17] * 256
        fields.append((name, at, length))
        at += length
        pos += 32
    return fields


def grow(xbtool, dane, przeds, zaklad, year, month, count):
    path = os.path.join(dane, "ZAZIDOV.DBF")
    with open(path, "r+b") as f:
        head = f.read(32)
        records, head_len, rec_len = struct.unpack("<IHH", head[4:12])
        f.seek(0)
        head = f.read(head_len)
        fields = {n: (a, l) for n, a, l in _fields(head)}

        def get(rec, name):
            a, l = fields[name]
            return rec[a:a + l]

        def put(rec, name, text):  # a character or date field
            a, l = fields[name]
            rec[a:a + l] = text.encode("ascii")[:l].ljust(l)

        key = "%04d%02d" % (year, month)
        model, last_lp = None, 0
        f.seek(head_len)
        for _ in range(records):
            rec = bytearray(f.read(rec_len))
            if (rec[0:1] != b"*" and get(rec, "PRZEDS").decode("ascii", "replace").strip() == przeds
                    and get(rec, "ZAKLAD").decode().strip() == zaklad
                    and get(rec, "DATA_PRZCH").decode().startswith(key)):
                last_lp = max(last_lp, int(get(rec, "LP").decode().strip() or 0))
                if model is None and get(rec, "STATUS_POZ") == b" ":
                    model = rec
        if model is None:
            raise SystemExit("no revenue entry in %s %s %s to copy" % (przeds, zaklad, key))
        days = (datetime.date(year + month // 12, month % 12 + 1, 1) - datetime.date(year, month, 1)).days
        out = bytearray()
        for n in range(1, count + 1):
            rec = bytearray(model)
            for k in range(10):
                name = "PRZYCH_%d" % k
                if name in fields:
                    a, l = fields[name]
                    rec[a:a + l] = b"0.00".rjust(l)
            day = days - (n - 1) * days // count
            date = "%s%02d" % (key, day)
            put(rec, "DATA_PRZCH", date)
            put(rec, "DATA_WPISU", date)
            put(rec, "NR_DOW_SPR", "BIG/%d" % n)
            a, l = fields["LP"]
            rec[a:a + l] = str(last_lp + n).encode().rjust(l)
            out += rec
        f.seek(head_len + records * rec_len)
        f.write(out + b"\x1a")
        f.seek(4)
        f.write(struct.pack("<I", records + count))
    r = subprocess.run([xbtool, "reindex", path], capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit("xbtool reindex: " + r.stdout + r.stderr)


if __name__ == "__main__":
    if len(sys.argv) != 8:
        raise SystemExit(__doc__)
    a = sys.argv
    grow(a[1], a[2], a[3], a[4], int(a[5]), int(a[6]), int(a[7]))
