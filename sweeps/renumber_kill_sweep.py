#!/usr/bin/python3
"""Kill sweep of the renumbering (F7) of a large month, on the real zazidov.

What it measures: whether a renumbering cut off at any moment by a signal
leaves a month whose entry numbers (LP) stand twice without the next
station being told. A signal that asks the program to end (SIGHUP, SIGTERM,
SIGINT) should let the renumbering finish; a kill (SIGKILL) cannot be
caught, so the month must say that its numbering was cut off and offer F7
to the next station that opens it.

How: a demo office (`zazidov-office demo DIR`) whose working month
(PIEKARNIA, plant 1, December 2026) gets --entries more entries, entered in
the reverse of their date order (tests/support/big_month.py), so that a
renumbering gives every entry a new number. Each round starts from a fresh
copy of that office: station A, the real zazidov in a detached tmux session
of its own, opens the month's register browse, presses F7 and takes the
offered start number; after a delay drawn between 0 and 1.2 times the time a
whole renumbering takes (measured first), A gets the round's signal
(SIGKILL, SIGHUP, SIGTERM, SIGINT in turn). Once A is gone an independent
reader (python3 dbfread) counts the month's entries and their distinct
numbers, both tables are checked with `xbtool check`, and station B opens
the month's register: whether it tells of a cut-off renumbering ("zostalo
przerwane") is noted. A round is
  clean   every number once (whether or not the run finished);
  told    numbers twice, and B said so;
  unseen  numbers twice, and B said nothing;
and B telling of a month whose numbers are clean is a false alarm.

Run (from the checkout, after a build):
    /usr/bin/python3 sweeps/renumber_kill_sweep.py [--bin build/bin]
        [--rounds 40] [--entries 30000] [--seed 1] [--work /tmp/renumber_sweep]
Needs tmux and python3-dbfread. It prints a line per round and, at the end,
the rounds, clean, told, unseen and false alarms, per signal too; the exit
code is 1 when any round was unseen, a false alarm, or an xbtool finding. A
round takes several seconds.
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, HERE)
import big_month  # noqa: E402
from booking_kill_sweep import Station, browse_ready, open_browse, xbtool_check  # noqa: E402

import dbfread  # noqa: E402

PRZEDS, ZAKLAD, YEAR, MONTH = "PIEKARNIA", "1", 2026, 12
SIGNALS = (signal.SIGKILL, signal.SIGHUP, signal.SIGTERM, signal.SIGINT)
RUNNING = "przenumerowanie danych"
TOLD = "zapisów tego okresu zostało przerwane"


def numbering(dane):
    """(entries of the month, distinct numbers among them, period state)."""
    def ours(r):
        return r["PRZEDS"].strip() == PRZEDS and r["ZAKLAD"] == ZAKLAD
    lps = [r["LP"] for r in dbfread.DBF(os.path.join(dane, "ZAZIDOV.DBF"), load=False,
                                        encoding="latin-1")
           if ours(r) and r["DATA_PRZCH"] and r["DATA_PRZCH"].year == YEAR
           and r["DATA_PRZCH"].month == MONTH]
    states = [int(r["STATUS"]) for r in dbfread.DBF(os.path.join(dane, "RYCZAL_S.DBF"),
                                                    load=False, encoding="latin-1")
              if ours(r) and int(r["ROK"]) == YEAR and int(r["MIESIAC"]) == MONTH]
    return len(lps), len(set(lps)), states


def to_browse(st):
    """Start the station and open the working month's register: the screen
    once the browse stands or something stands over it."""
    if not open_browse(st, lambda s: browse_ready(s) or TOLD in s or "Tak" in s):
        return None
    return st.screen()


def renumber(st, delay, sig):
    """F7 with the offered start number; `sig` after `delay` seconds (None:
    no signal, and the time the run took is returned). False when the
    station did not get there."""
    if to_browse(st) is None:
        return False
    st.keys("F7")
    if not st.wait_for("Nr pocz"):
        return False
    t0 = time.time()
    st.keys("Enter")
    if sig is None:
        if not st.wait(lambda s: RUNNING in s, 10):
            return False
        st.wait(lambda s: RUNNING not in s and browse_ready(s), 120)
        return time.time() - t0
    time.sleep(delay)
    if st.alive():
        os.kill(st.pid, sig)
    end = time.time() + 60
    while st.alive() and time.time() < end:
        time.sleep(0.05)
    return not st.alive()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--bin", default="build/bin")
    ap.add_argument("--rounds", type=int, default=40)
    ap.add_argument("--entries", type=int, default=30000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--work", default=None)
    args = ap.parse_args()
    bindir = os.path.abspath(args.bin)
    work = args.work or tempfile.mkdtemp(prefix="renumber_sweep_")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    pristine = os.path.join(work, "pristine")
    subprocess.run([os.path.join(bindir, "zazidov-office"), "demo", pristine], check=True,
                   capture_output=True)
    big_month.grow(os.path.join(bindir, "xbtool"), os.path.join(pristine, "DANE"), PRZEDS,
                   ZAKLAD, YEAR, MONTH, args.entries)
    office = os.path.join(work, "office")
    dane = os.path.join(office, "DANE")

    def fresh():
        shutil.rmtree(office, ignore_errors=True)
        shutil.copytree(pristine, office)

    a = Station("a", office, bindir, work)
    b = Station("b", office, bindir, work)
    try:
        fresh()
        whole = renumber(a, 0, None)
        a.stop()
        if not whole:
            print("station A does not renumber the month:\n" + a.screen())
            return 2
        entries, distinct, states = numbering(dane)
        print("a whole renumbering of %d entries takes %.2f s (afterwards %d numbers, state %s)"
              % (entries, whole, distinct, states), flush=True)
        return sweep(args, bindir, dane, fresh, a, b, whole)
    finally:
        a.stop()
        b.stop()


def sweep(args, bindir, dane, fresh, a, b, whole):
    rng = random.Random(args.seed)
    tally = {}
    findings = 0
    for n in range(1, args.rounds + 1):
        sig = SIGNALS[(n - 1) % len(SIGNALS)]
        delay = rng.uniform(0, 1.2 * whole)
        fresh()
        ended = renumber(a, delay, sig)
        a.stop()
        if not ended:
            print("round %3d: station A did not end" % n, flush=True)
            continue
        entries, distinct, states = numbering(dane)
        bad = xbtool_check(bindir, dane)
        findings += bool(bad)
        screen = to_browse(b)
        told = screen is not None and TOLD in screen
        b.stop()
        twice = entries - distinct
        kind = "clean" if twice == 0 else ("told" if told else "unseen")
        if twice == 0 and told:
            kind = "false alarm"
        name = signal.Signals(sig).name
        tally.setdefault(name, {}).setdefault(kind, 0)
        tally[name][kind] += 1
        print("round %3d: %-7s after %.2f s: %5d of %d entries hold another's number, state %s: %s%s"
              % (n, name, delay, twice, entries, states, kind,
                 "" if not bad else "; xbtool: " + " ".join(bad)), flush=True)
    kinds = ("clean", "told", "unseen", "false alarm")
    total = {k: sum(t.get(k, 0) for t in tally.values()) for k in kinds}
    print("rounds %d: clean %d, told %d, unseen %d, false alarms %d, xbtool findings %d" %
          (args.rounds, total["clean"], total["told"], total["unseen"], total["false alarm"],
           findings))
    for name, t in sorted(tally.items()):
        print("  %-7s %s" % (name, ", ".join("%s %d" % (k, t.get(k, 0)) for k in kinds)))
    return 1 if total["unseen"] or total["false alarm"] or findings else 0


if __name__ == "__main__":
    sys.exit(main())
