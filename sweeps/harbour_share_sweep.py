#!/usr/bin/python3
"""Series of runs of the STRESS table shared with the real Harbour.

What it measures: whether the tables our writers leave stay sound for
Harbour's DBFCDX writing them at the same time, and the reverse, over more
runs than the tests make. Four kinds of run:

  mixed    one Harbour writer and one of ours fill a table from empty for
           --secs seconds;
  kills    a Harbour writer works for --secs seconds while --kills of our
           writers in turn are killed (SIGKILL) at random moments, each
           followed by the next of ours, which recovers what the dead one
           left; after the last kill the next station of ours opens the
           table at once (its recovery) while Harbour goes on, and once
           more after Harbour ends;
  fixture  a copy of a table (--fixture DIR, e.g. ../shared/reference/
           xbase-fixtures/harbour-dbfcdx-small-leaves), first written by
           one of ours for a moment (or --reindex: rebuilt by xbtool
           reindex; --as-is: untouched), then by one Harbour writer alone.
           (our writer makes 50 to 400 changes)
  built    a table one of ours creates and fills with 400 to 800 changes
           (140 to 280 records, as many as the fixture's), then one Harbour
           writer alone for --secs seconds.

After each run: did Harbour abort (an internal error of its driver) or stop
early; was our next station refused (the table told for xbtool reindex);
are `xbtool check`, Harbour's walk and seek of every tag (stress_peer
check) and the log accounting (stress_writer account: nothing logged lost)
clean. Nothing is rebuilt between the kills and the checks.

Run (from the checkout, after scripts/test.sh built the programs):
    /usr/bin/python3 sweeps/harbour_share_sweep.py --mode kills --rounds 80 [--synced]
        [--secs 6] [--kills 3] [--jobs 4] [--bin build/bin] [--check-bin DIR]
        [--work /tmp/harbour_sweep] [--seed 1]
It prints a line per round and the totals (rounds, clean, refused, damaged,
aborted); the exit code is 1 when a round was not clean.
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
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
KIT = os.path.join(HERE, "..", "..", "shared", "tools", "harbour")


def compile_peer(work):
    out = os.path.join(work, "stress_peer")
    prg = os.path.join(KIT, "programs", "stress_peer.prg")
    subprocess.run([os.path.join(KIT, "bin", "hbmk2"), "-gtcgi", "-q", prg, "-o" + out],
                   cwd=work, check=True, stdout=subprocess.DEVNULL)
    return out


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace", **kw)


def aborted(text):
    return "Unrecoverable error" in text


def checks(args, peer, d):
    """The findings of every checker, a short word each."""
    found = []
    x = run([os.path.join(args.check_bin, "xbtool"), "check", os.path.join(d, "STRESS.DBF")])
    if x.returncode != 0:
        found.append("xbtool check: " + " | ".join(l for l in x.stdout.splitlines() if "ok" not in l)[:300])
    p = run([peer, "check", d], cwd=d)
    if p.returncode != 0 or aborted(p.stdout):
        found.append("harbour check: " + " | ".join(p.stdout.splitlines()[-4:])[:300])
    if args.mode == "fixture":
        return found  # the fixture's own records are in no log
    a = run([os.path.join(args.check_bin, "stress_writer"), "account", d])
    if a.returncode != 0:
        found.append("account: " + " | ".join(a.stdout.splitlines()[:4])[:300])
    return found


def start_harbour(peer, d, w, secs):
    log = open(os.path.join(d, "H%d.OUT" % w), "w")
    # Its run-time error log (HB_OUT.LOG) goes to the round's directory.
    return subprocess.Popen([peer, "write", d, str(w), str(secs)], stdout=log, stderr=subprocess.STDOUT, cwd=d)


def harbour_end(proc, d, w, secs):
    try:
        code = proc.wait(timeout=secs + 120)
    except subprocess.TimeoutExpired:
        proc.kill()
        code = "hung"
    text = open(os.path.join(d, "H%d.OUT" % w), errors="replace").read()
    if aborted(text):
        line = [l for l in text.splitlines() if "Unrecoverable" in l]
        return "aborted: " + (line[0] if line else "")
    if code != 0:
        return "harbour ended with %s: %s" % (code, text[-200:])
    return None


def ours(args, d, w, secs, seed, ops=0):
    cmd = [os.path.join(args.bin, "stress_writer"), "write", d, str(w), str(secs), "--seed", str(seed),
           "--ops", str(ops)]
    if args.synced:
        cmd.append("--synced")
    return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")


def opened(args, d):
    cmd = [os.path.join(args.bin, "stress_writer"), "open", d] + (["--synced"] if args.synced else [])
    r = run(cmd)
    return None if r.returncode == 0 else r.stdout.strip()[:300]


def one_round(args, peer, n):
    rng = random.Random(args.seed * 1000003 + n)
    d = os.path.join(args.work, "r%d" % n)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    notes = []
    refused = None
    if args.mode in ("built", "fixture"):
        changes = None  # how many changes one of ours makes before Harbour writes alone
        if args.mode == "built":
            run([os.path.join(args.bin, "stress_writer"), "create", d]).check_returncode()
            changes = rng.randrange(400, 800)
        else:
            for f in os.listdir(args.fixture):
                if f.upper().startswith("STRESS."):
                    shutil.copy(os.path.join(args.fixture, f), d)
                    os.chmod(os.path.join(d, f), 0o644)
            if args.reindex:
                r = run([os.path.join(args.bin, "xbtool"), "reindex", os.path.join(d, "STRESS.DBF")])
                if r.returncode != 0:
                    notes.append("reindex: " + r.stdout[-200:])
            elif not args.as_is:
                changes = rng.randrange(50, 400)
        if changes:
            w = ours(args, d, 2, 0, rng.randrange(1 << 30), ops=changes)
            out, _ = w.communicate()
            if w.returncode != 0:
                notes.append("our writer: " + out.strip()[-200:])
        h = start_harbour(peer, d, 1, args.secs)
        harbour = harbour_end(h, d, 1, args.secs)
    else:
        run([os.path.join(args.bin, "stress_writer"), "create", d]).check_returncode()
        h = start_harbour(peer, d, 1, args.secs)
        if args.mode == "mixed":
            w = ours(args, d, 2, args.secs, rng.randrange(1 << 30))
            out, _ = w.communicate()
            if w.returncode != 0:
                notes.append("our writer: " + out.strip()[-200:])
        else:
            end = time.time() + args.secs
            life = 2
            while time.time() < end and life - 2 < args.kills:
                w = ours(args, d, life, 0, rng.randrange(1 << 30))
                time.sleep(rng.uniform(0.02, 0.4))
                if w.poll() is not None:
                    out = w.stdout.read()
                    if "could not be undone whole" in out or "reindex" in out:
                        refused = refused or out.strip()[-200:]
                    else:
                        notes.append("writer %d ended: %s" % (life, out.strip()[-200:]))
                else:
                    w.send_signal(signal.SIGKILL)
                    w.wait()
                life += 1
            # The next station comes at once, while Harbour still writes.
            why = opened(args, d)
            if why:
                refused = refused or why
        harbour = harbour_end(h, d, 1, args.secs)
        why = opened(args, d)
        if why:
            refused = refused or why
    if harbour:
        notes.append(harbour)
    found = checks(args, peer, d)
    return n, refused, harbour is not None and harbour.startswith("aborted"), notes, found


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--mode", choices=["mixed", "kills", "fixture", "built"], default="kills")
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--secs", type=int, default=6)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--kills", type=int, default=3, help="kills: our writers killed per round")
    ap.add_argument("--synced", action="store_true")
    ap.add_argument("--fixture", default=os.path.join(HERE, "..", "..", "shared", "reference", "xbase-fixtures",
                                                      "harbour-dbfcdx-small-leaves"))
    ap.add_argument("--reindex", action="store_true")
    ap.add_argument("--as-is", action="store_true")
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bin"))
    ap.add_argument("--check-bin", default=None,
                    help="the build whose xbtool check and stress_writer account judge the rounds "
                         "(default: --bin), to judge an older build's tables by today's checks")
    ap.add_argument("--work", default=None)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    args.bin = os.path.abspath(args.bin)
    args.check_bin = os.path.abspath(args.check_bin or args.bin)
    args.work = args.work or tempfile.mkdtemp(prefix="harbour_sweep_")
    os.makedirs(args.work, exist_ok=True)
    peer = compile_peer(args.work)
    totals = {"clean": 0, "refused": 0, "damaged": 0, "aborted": 0}
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for n, refused, harbour_aborted, notes, found in pool.map(lambda n: one_round(args, peer, n),
                                                                  range(args.rounds)):
            bad = bool(refused or harbour_aborted or notes or found)
            totals["clean"] += not bad
            totals["refused"] += bool(refused)
            totals["damaged"] += bool(found)
            totals["aborted"] += harbour_aborted
            print("round %d: %s" % (n, "clean" if not bad else "; ".join(
                (["refused: " + refused] if refused else []) + notes + found)), flush=True)
    mode = args.mode + (" synced" if args.synced else "") + (" reindex" if args.reindex else "") + (
        " as-is" if args.as_is and args.mode == "fixture" else "")
    print("%s: %d rounds, %d clean, %d refused, %d damaged, %d aborted" % (
        mode, args.rounds, totals["clean"], totals["refused"], totals["damaged"], totals["aborted"]))
    return 0 if totals["clean"] == args.rounds else 1


if __name__ == "__main__":
    sys.exit(main())
