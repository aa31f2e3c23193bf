#!/usr/bin/python3
"""An independent reader of a month's totals (python3 dbfread, not the
program's table code): the live entries of ZAZIDOV.DBF of one enterprise,
plant and month summed per rate column by kind (revenue: PRZYCH_k; "o":
ODLICZ_k; "z": ODL_PODAT with its PRZYCH_1) against that month's period
record in RYCZAL_S.DBF.

    period_totals.py PRZEDS ZAKLAD YEAR MONTH DIR...

prints a line per directory holding the two tables: "DIR equal", or "DIR"
followed by what is wrong (a field of the period record and how far it is
off its entries, the number of period records when it is not one, the live
entries without a number).
"""

import decimal
import os
import sys

import dbfread


class ExactParser(dbfread.FieldParser):
    """Numbers as exact decimals, as the register keeps them."""

    def parseN(self, field, data):
        text = data.strip().replace(b"\0", b"")
        return decimal.Decimal(text.decode() if text else "0")


def _records(path):
    return dbfread.DBF(path, load=False, parserclass=ExactParser, encoding="cp852")


def check(dane, przeds, zaklad, year, month):
    """(how far the period record is off its entries, field by field: {}
    when it equals them; the live entries without a number)."""
    records = [r for r in _records(os.path.join(dane, "RYCZAL_S.DBF"))
               if r["PRZEDS"].strip() == przeds and r["ZAKLAD"].strip() == zaklad
               and int(r["ROK"]) == year and int(r["MIESIAC"]) == month]
    if len(records) != 1:
        return {"period records": len(records)}, 0
    rec = records[0]
    przych = [decimal.Decimal(0)] * 10
    odlicz = [decimal.Decimal(0)] * 10
    odl_podat = decimal.Decimal(0)
    unnumbered = 0
    for e in _records(os.path.join(dane, "ZAZIDOV.DBF")):
        d = e["DATA_PRZCH"]
        if (e["PRZEDS"].strip() != przeds or e["ZAKLAD"].strip() != zaklad or d is None
                or d.year != year or d.month != month):
            continue
        if int(e["LP"]) == 0:
            unnumbered += 1
        kind = e["STATUS_POZ"] or " "
        for k in range(10):
            if kind == " ":
                przych[k] += e["PRZYCH_%d" % k]
            elif kind == "o":
                odlicz[k] += e["PRZYCH_%d" % k]
        if kind == "z":
            odl_podat += e["PRZYCH_1"]
    off = {}
    for k in range(10):
        off["PRZYCH_%d" % k] = rec["PRZYCH_%d" % k] - przych[k]
        off["ODLICZ_%d" % k] = rec["ODLICZ_%d" % k] - odlicz[k]
    off["ODL_PODAT"] = rec["ODL_PODAT"] - odl_podat
    return {f: d for f, d in off.items() if d != 0}, unnumbered


def describe(off, unnumbered):
    """The words of a check's result: "equal", or what is wrong."""
    words = ["%s off by %s" % fd for fd in sorted(off.items())]
    if unnumbered:
        words.append("%d entries without a number" % unnumbered)
    return ", ".join(words) if words else "equal"


def main(argv):
    if len(argv) < 6:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    przeds, zaklad, year, month = argv[1], argv[2], int(argv[3]), int(argv[4])
    for dane in argv[5:]:
        print("%s %s" % (dane, describe(*check(dane, przeds, zaklad, year, month))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
