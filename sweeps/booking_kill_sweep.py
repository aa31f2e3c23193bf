#!/usr/bin/python3
"""Kill sweep of the register's bookings, on the real zazidov.

What it measures: whether a station killed (SIGKILL) at any moment while it
adds, edits, deletes and renumbers entries of a month leaves that month's
period record equal to its live entries, while another station works in the
same month beside it; and whether both tables stay clean for `xbtool check`.

How: a copy of the demo office (`zazidov-office demo DIR`); station A and
station B are two real zazidov programs, each in a detached tmux session of
its own, both in the register browse of the working month (PIEKARNIA, plant
1, December 2026). B adds, edits and deletes entries all along. First A
counts, with strace, the system calls that change, read or lock files
(pwrite64, pwritev, fdatasync, ftruncate, unlink, pread64, fcntl, ...) from
the key that saves each operation (add, edit, delete, renumber) until the
browse is back. Each round then
starts A, lets it do a few operations whole, prepares one more (the four in
turn) up to its saving key, attaches `strace -e inject=CALL:signal=KILL:
when=N` and presses the key: A dies on entering its Nth such call (which
never happens), CALL and N drawn from the counts, so that every kill falls
among the booking's work on the files. Then B is held at the end of its operation,
both tables are checked with `xbtool check` (which also rolls back a dead
station's unfinished commit, as the next station to open a table would),
and an independent reader (tests/support/period_totals.py, on python3
dbfread, Debian's python3-dbfread, installed by scripts/deps.sh) sums the
month's live entries per rate column by kind (revenue: PRZYCH_k, "o":
ODLICZ_k, "z": ODL_PODAT with PRZYCH_1) and compares them with the period
record. B goes on in the next round. With --synced the office's settings
ask for synced commits (`synced_commits = 1`).

Run (from the checkout, after a build):
    /usr/bin/python3 sweeps/booking_kill_sweep.py [--bin build/bin]
        [--rounds 200] [--seed 1] [--work /tmp/booking_sweep] [--synced]
Needs tmux and strace (attaching to a process of one's own). It prints the
counts, a line per round and, at the end, the rounds, the kills that fell
within a booking, the different moments (operation, call, N), the broken
totals and the rounds where `xbtool check` found something; the exit code
is 1 when any round broke something. A round takes a few seconds.
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
import period_totals  # noqa: E402  (the independent reader, shared with the tests)

PRZEDS = "PIEKARNIA"
ZAKLAD = "1"
YEAR, MONTH = 2026, 12
BROWSE = "Ins-Dodaj"


class Station:
    """A zazidov in a detached tmux session of its own."""

    def __init__(self, name, office, bindir, workdir):
        self.sock = "zzks_%s_%d" % (name, os.getpid())
        self.conf = os.path.join(workdir, "tmux.conf")
        with open(self.conf, "w") as f:
            f.write("set -g status off\n")
        self.office, self.bindir, self.pid = office, bindir, None

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.sock, "-f", self.conf, *args],
                              capture_output=True, text=True).stdout

    def start(self):
        self.tmux("kill-server")
        self.tmux("new-session", "-d", "-x", "80", "-y", "25",
                  "exec env LANG=C.UTF-8 %s/zazidov %s 2>/dev/null" % (self.bindir, self.office))
        self.pid = int(self.tmux("display", "-p", "#{pane_pid}").strip() or 0)

    def alive(self):
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                return f.read().split(")")[-1].split()[0] not in ("Z", "X")
        except (OSError, TypeError):
            return False

    def screen(self):
        return self.tmux("capture-pane", "-p")

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def text(self, text):
        self.tmux("send-keys", "-l", text)

    def wait(self, pred, seconds=20.0):
        end = time.time() + seconds
        while time.time() < end:
            if not self.alive():
                return False
            if pred(self.screen()):
                return True
            time.sleep(0.05)
        return False

    def wait_for(self, text, seconds=20.0):
        return self.wait(lambda s: text in s, seconds)

    def stop(self):
        if self.alive():
            os.kill(self.pid, signal.SIGKILL)
        self.tmux("kill-server")


# Texts of the windows that stand over the browse (titles with their frame:
# the browse's status line names "Edycja" too).
FORMS = (" Nowy ═", " Edycja ═", " Nr pocz")
OVER_BROWSE = FORMS + (" Wybierz ═", "usun", "zmian", "kontynuowa")


def browse_ready(screen):
    lines = screen.rstrip("\n").split("\n")
    return bool(lines) and BROWSE in lines[-1] and not any(t in screen for t in OVER_BROWSE)


def settle(st):
    """Back to the browse: messages acknowledged, a stuck form or dialog left."""
    for _ in range(40):
        if not st.alive():
            return False
        if st.wait(browse_ready, 1.0):
            return True
        s = st.screen()
        if "kontynuowa" in s:
            st.keys("Enter")  # No: leave the form or dialog
        elif any(t in s for t in FORMS) and "zablokowan" not in s:
            st.keys("Escape")
        else:
            st.keys("Enter")  # a message
    return False


def open_browse(st, until=None):
    """Starts the station and opens the working month's register; true once
    `until` (the browse standing, by default) holds for the screen."""
    st.start()
    if not st.wait_for("Firma:", 30):
        return False
    st.keys("E")
    if not st.wait_for("Ewidencja przychod"):
        return False
    st.keys("E")
    if not st.wait_for("Wybierz miesi"):
        return False
    st.keys("Enter")
    return st.wait(until or browse_ready, 30)


# The operations: what leads up to the key that saves (false when the
# station did not get there), and that key.
def through(st, *steps):
    """Keys, each press followed by the window it opens; false when one
    does not come."""
    for keys, window in steps:
        st.keys(*keys)
        if not st.wait_for(window, 10):
            return False
    return True


def fill(st, enters, *texts):
    """Enter `enters` times, then the texts, each field after the first
    reached with Enter."""
    st.keys(*["Enter"] * enters)
    for i, text in enumerate(texts):
        if i:
            st.keys("Enter")
        st.text(text)
    return True


def prep_add(st, doc, amount):
    return (through(st, (["IC"], " Wybierz \u2550"), (["Enter"], " Nowy \u2550"))
            and fill(st, 2, doc, amount))


def prep_edit(st, amount):
    return (through(st, (["Enter"], "zmian"), (["t"], " Edycja \u2550"))
            and fill(st, 3, amount))


def prep_delete(st):
    return through(st, (["DC"], "usun"))


def prep_renumber(st):
    return through(st, (["F7"], "Nr pocz"))


OPERATIONS = ("add", "edit", "delete", "renumber")
SAVE_KEY = {"add": "C-w", "edit": "C-w", "delete": "t", "renumber": "Enter"}
# The system calls a kill may come at: those that change files (terminal
# output is `write`), and those that read them or take and give back their
# locks.
MOMENTS = ("pwrite64", "pwritev", "fdatasync", "fsync", "ftruncate", "rename", "renameat",
           "renameat2", "unlink", "unlinkat", "pread64", "preadv", "io_uring_enter", "fcntl")


def prepare(st, op, rng, tag):
    if op == "add":
        return prep_add(st, tag, amount(rng))
    if op == "edit":
        return prep_edit(st, amount(rng))
    if op == "delete":
        return prep_delete(st)
    return prep_renumber(st)


def do(st, op, rng, tag):
    """One operation done whole."""
    if not prepare(st, op, rng, tag):
        return settle(st)
    st.keys(SAVE_KEY[op])
    return settle(st)


def strace(pid, args):
    """strace attached to `pid` (every thread), once it says so."""
    p = subprocess.Popen(["strace", "-f", "-p", str(pid), *args], stderr=subprocess.PIPE,
                         text=True)
    p.stderr.readline()  # "Process N attached"
    return p


def count_moments(st, op, rng, workdir):
    """The system calls of MOMENTS from the key that saves `op` on."""
    if not prepare(st, op, rng, "count"):
        settle(st)
        return {}
    trace = os.path.join(workdir, "count.trace")
    p = strace(st.pid, ["-e", "trace=" + ",".join(MOMENTS), "-o", trace])
    st.keys(SAVE_KEY[op])
    settle(st)
    time.sleep(0.5)
    p.terminate()
    p.wait()
    counts = {}
    with open(trace) as f:
        for line in f:
            name = line.split("(")[0].split()[-1] if "(" in line else ""
            if name in MOMENTS:
                counts[name] = counts.get(name, 0) + 1
    return counts


def kill_within(st, op, rng, tag, syscall, nth):
    """`op` with its station killed on entering the nth `syscall` after the
    key that saves it (so that call never happens). True when it died there."""
    if not prepare(st, op, rng, tag):
        settle(st)
        return False
    p = strace(st.pid, ["-e", "trace=" + syscall,
                        "-e", "inject=%s:signal=KILL:when=%d" % (syscall, nth), "-o", "/dev/null"])
    st.keys(SAVE_KEY[op])
    st.wait(browse_ready, 5.0)
    time.sleep(0.3)
    died = not st.alive()
    if not died:
        settle(st)
    p.terminate()
    p.wait()
    return died


def amount(rng):
    return "%d.%02d" % (rng.randrange(1, 5000), rng.randrange(100))


class Worker(threading.Thread):
    """Station B: adds, edits and deletes in the month while allowed to."""

    def __init__(self, st, rng):
        super().__init__(daemon=True)
        self.st, self.rng = st, rng
        self.go = threading.Event()
        self.idle = threading.Event()
        self.done = False
        self.n = 0

    def run(self):
        while not self.done:
            if not self.go.is_set():
                self.idle.set()
                time.sleep(0.05)
                continue
            self.idle.clear()
            self.n += 1
            if not (do(self.st, "add", self.rng, "B/%d" % self.n) and
                    do(self.st, "edit", self.rng, "B/%d" % self.n) and
                    (self.n % 3 != 0 or do(self.st, "delete", self.rng, ""))):
                # B lost its browse (it should not): start it again.
                self.st.stop()
                if not self.done:
                    open_browse(self.st)

    def hold(self):
        self.go.clear()
        self.idle.wait(120)


def xbtool_check(bindir, dane):
    """The tables `xbtool check` found something in (it rolls back a dead commit first)."""
    bad = []
    for table in ("ZAZIDOV.DBF", "RYCZAL_S.DBF"):
        r = subprocess.run([os.path.join(bindir, "xbtool"), "check", os.path.join(dane, table)],
                           capture_output=True, text=True)
        if r.returncode != 0:
            bad.append("%s: %s" % (table, (r.stdout + r.stderr).strip().splitlines()[-1:]))
    return bad


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--bin", default="build/bin")
    ap.add_argument("--rounds", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--work", default=None)
    ap.add_argument("--synced", action="store_true", help="synced_commits = 1")
    args = ap.parse_args()
    bindir = os.path.abspath(args.bin)
    work = args.work or tempfile.mkdtemp(prefix="booking_sweep_")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    office = os.path.join(work, "office")
    subprocess.run([os.path.join(bindir, "zazidov-office"), "demo", office], check=True,
                   capture_output=True)
    if args.synced:
        # The file is read strictly: the setting is changed where it stands
        # (a second one would be refused as given twice).
        cfg = os.path.join(office, "ZAZIDOV.CFG")
        with open(cfg) as f:
            text = f.read()
        if "synced_commits = 0" not in text:
            print("no synced_commits = 0 in %s" % cfg)
            return 2
        with open(cfg, "w") as f:
            f.write(text.replace("synced_commits = 0", "synced_commits = 1"))
    dane = os.path.join(office, "DANE")
    off, _ = period_totals.check(dane, PRZEDS, ZAKLAD, YEAR, MONTH)
    if off:
        print("the demo office's month is off before any kill: %s" % off)
        return 2

    a = Station("a", office, bindir, work)
    b = Station("b", office, bindir, work)
    try:
        return sweep(args, bindir, work, dane, a, b)
    finally:
        a.stop()
        b.stop()


def sweep(args, bindir, work, dane, a, b):
    rng = random.Random(args.seed)
    if not open_browse(b):
        print("station B does not reach the register browse:\n" + b.screen())
        return 2
    worker = Worker(b, random.Random(args.seed + 1))
    worker.start()
    # How many system calls each operation makes from its saving key on.
    if not open_browse(a):
        print("station A does not reach the register browse:\n" + a.screen())
        return 2
    counts = {op: count_moments(a, op, rng, work) for op in OPERATIONS}
    a.stop()
    print("system calls after the key that saves: %s" % counts, flush=True)
    broken = xbtool_bad = unnumbered_rounds = killed = 0
    moments = set()
    off_before = {}
    for n in range(1, args.rounds + 1):
        if not open_browse(a):
            print("round %d: station A does not reach the register browse" % n)
            a.stop()
            continue
        worker.go.set()
        # A few operations done whole, then one killed at a chosen change.
        for _ in range(rng.randrange(3)):
            do(a, rng.choice(OPERATIONS), rng, "A/%d" % n)
        op = OPERATIONS[n % len(OPERATIONS)]
        calls = [c for c, k in sorted(counts[op].items()) for _ in range(k)]
        syscall = rng.choice(calls) if calls else "pwrite64"
        nth = rng.randrange(1, counts[op].get(syscall, 1) + 1)
        died = kill_within(a, op, rng, "A/%d" % n, syscall, nth)
        a.stop()
        worker.hold()
        bad = xbtool_check(bindir, dane)
        off, unnumbered = period_totals.check(dane, PRZEDS, ZAKLAD, YEAR, MONTH)
        # A break stays until somebody rebuilds the totals: a round broke
        # them when it changed how far they are off (record less entries).
        broke = off != off_before
        off_before = off
        killed += died
        moments.add((op, syscall, nth))
        broken += broke
        xbtool_bad += bool(bad)
        unnumbered_rounds += unnumbered > 0
        print("round %3d: %-8s %s at %-9s %2d  totals %s%s%s" %
              (n, op, "killed" if died else "ended ", syscall, nth,
               ("BROKEN, off by " if broke else "off as before by ") +
               ", ".join("%s %s" % fd for fd in sorted(off.items())) if off else "equal",
               "" if not bad else "; xbtool: " + " ".join(bad),
               "" if not unnumbered else "; %d entries without a number" % unnumbered),
              flush=True)
    worker.done = True
    worker.go.set()
    print("rounds %d, killed within the booking %d, different moments %d, rounds that broke "
          "the totals %d, xbtool findings %d, rounds with unnumbered entries %d" %
          (args.rounds, killed, len(moments), broken, xbtool_bad, unnumbered_rounds))
    return 1 if broken or xbtool_bad or unnumbered_rounds else 0


if __name__ == "__main__":
    sys.exit(main())
