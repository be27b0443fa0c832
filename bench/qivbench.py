#!/usr/bin/env python3
"""Measures the real qiv98 binary on the benchmark archive, in a pseudo-terminal of 80x25.

    bench/qivbench.py --binary BUILD/qiv98 --archive DIR [--home DIR] [--runs 20] [--moves 20]
    bench/qivbench.py ... --image IMAGE    (the same archive in a disk image, an LZH or a ZIP,
                                          against DIR)

DIR is an archive written by bench/make_archive.py. Measured:
  start-up       time from the start of the process to the first frame line (" Dirs ") and to
                 the whole first screen (the last byte before the program waits for a key)
  peak memory    maximum resident set size over a start, a walk through all 99 directories in
                 split mode and the quit
  system calls   per move of the directory cursor in split mode (a log list rebuild), from
                 strace -c -f over a run with N moves less a run with none; first visits of a
                 directory and visits of one already listed
  bytes          sent to the terminal for one cursor move within a page: directory mode, log
                 mode, and split mode (which also redraws the log pane)

With --image (an image file holding the same archive, made by tests/platform/make_image.py, or
an LZH or ZIP of it),
only the start-up, the time of a directory move in split mode and the peak memory (start, 98
moves, quit) are measured, for the archive
mounted from DIR and from IMAGE, side by side.

No fixed sleeps: after each key the program is followed until it has read the key, written its
answer and sleeps in its key wait again (poll with no timeout, read from /proc/PID/syscall);
every wait has a deadline.
"""

import argparse
import fcntl
import os
import select
import shutil
import signal
import statistics
import struct
import sys
import tempfile
import termios
import time

ROWS, COLS = 25, 80

# Keys as a terminal in keypad-transmit mode sends them (the program sets that mode).
KEY_UP, KEY_DOWN, KEY_RIGHT, KEY_LEFT = b"\x1bOA", b"\x1bOB", b"\x1bOC", b"\x1bOD"
KEY_RET, KEY_ESC = b"\r", b"\x1b"

SYS_POLL, SYS_PPOLL = 7, 271  # x86-64 numbers of the calls the key wait sleeps in
NO_TIMEOUT = (0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF)

WAIT_LIMIT = 10.0  # seconds any single wait may take before the run is abandoned


class BenchError(Exception):
    pass


def spread(times):
    """The columns "median min max" of a row of times in ms."""
    return "%7.1f %6.1f %6.1f" % (statistics.median(times), min(times), max(times))


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


class Session:
    """One run of the program (optionally under a wrapper such as strace) on its own pty.

    The pty answers the questions the program asks a terminal at start as xterm does, at once:
    the cursor position (one column per probe character: ambiguous characters narrow) and the
    background (black). With answers=False it answers nothing, as a terminal that does not know
    the questions."""

    def __init__(self, argv, env, answers=True):
        self.answers = answers
        self.col = 1
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        self.t_start = time.monotonic()
        pid = os.fork()
        if pid == 0:  # the child: a session of its own with the pty as controlling terminal
            try:
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(self.slave, fd)
                os.close(self.master)
                os.close(self.slave)
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        self.pid = pid
        os.set_blocking(self.master, False)
        self.qiv_pid = None
        self.status = None
        self.output = bytearray()
        self.last_output_time = None

    # -- output ---------------------------------------------------------------------------------

    def _read(self, timeout):
        """Reads what the program sent within `timeout` seconds; returns the bytes."""
        r, _, _ = select.select([self.master], [], [], max(0.0, timeout))
        if not r:
            return b""
        try:
            data = os.read(self.master, 65536)
        except (BlockingIOError, InterruptedError):
            return b""
        except OSError:  # the other side is gone
            return b""
        if data:
            self.output += data
            self.last_output_time = time.monotonic()
            if self.answers:
                self._answer(data)
        return data

    def _answer(self, data):
        reply = b""
        i = 0
        while i < len(data):
            if data.startswith(b"\x1b]11;?\x07", i):
                reply += b"\x1b]11;rgb:0000/0000/0000\x1b\\"
                i += 7
            elif data.startswith(b"\x1b[6n", i):
                reply += b"\x1b[1;%dR" % self.col
                i += 4
            elif data.startswith(b"\xe2\x94\x80", i):
                self.col += 1
                i += 3
            elif data.startswith(b"\x1b8", i):
                self.col = 1
                i += 2
            else:
                i += 1
        if reply:
            os.write(self.master, reply)

    def wait_for(self, marker, start_at=0):
        """Reads until `marker` is in the output after offset start_at; returns its arrival time."""
        deadline = time.monotonic() + WAIT_LIMIT
        while self.output.find(marker, start_at) < 0:
            if time.monotonic() > deadline or self.exited():
                raise BenchError("no %r on the screen" % marker)
            self._read(deadline - time.monotonic())
        return self.last_output_time

    # -- the process ------------------------------------------------------------------------------

    def exited(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
        return self.status is not None

    def find_qiv(self):
        """The pid of qiv98 itself: the child, or the wrapper's descendant once it has exec'd."""
        deadline = time.monotonic() + WAIT_LIMIT
        while self.qiv_pid is None:
            todo = [self.pid]
            while todo:
                p = todo.pop()
                if (read_text("/proc/%d/comm" % p) or "").strip() == "qiv98":
                    self.qiv_pid = p
                    break
                kids = read_text("/proc/%d/task/%d/children" % (p, p)) or ""
                todo += [int(k) for k in kids.split()]
            if self.qiv_pid is None:
                if time.monotonic() > deadline or self.exited():
                    raise BenchError("qiv98 did not start")
                self._read(0.002)
        return self.qiv_pid

    def bytes_read(self):
        """Bytes the program has read by read() so far (its key input among them)."""
        for line in (read_text("/proc/%d/io" % self.find_qiv()) or "").splitlines():
            if line.startswith("rchar:"):
                return int(line.split()[1])
        raise BenchError("/proc/PID/io is not readable")

    def sleeping_in_key_wait(self):
        """True when the program sleeps in poll with no timeout and no key or output is pending."""
        pid = self.find_qiv()
        stat = read_text("/proc/%d/stat" % pid)
        call = read_text("/proc/%d/syscall" % pid)
        if stat is None or call is None:
            return False
        if stat[stat.rfind(")") + 2] != "S":
            return False
        f = call.split()
        if len(f) < 4 or f[0] == "running":
            return False
        nr, timeout = int(f[0]), int(f[3], 16)
        if not ((nr == SYS_POLL and timeout in NO_TIMEOUT) or (nr == SYS_PPOLL and timeout == 0)):
            return False
        pending = struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0"))[0]
        waiting = struct.unpack("i", fcntl.ioctl(self.master, termios.FIONREAD, b"\0\0\0\0"))[0]
        return pending == 0 and waiting == 0

    def settle(self, consumed_from=None, need=0):
        """Reads output until the program has taken `need` more input bytes than `consumed_from`
        and waits for the next key with nothing left to send; returns the bytes it sent."""
        begin = len(self.output)
        deadline = time.monotonic() + WAIT_LIMIT
        calm = 0
        while True:
            if time.monotonic() > deadline:
                raise BenchError("the program did not settle")
            if self.exited():
                raise BenchError("the program ended early")
            if self._read(0.001):
                calm = 0
                continue
            if consumed_from is not None and self.bytes_read() < consumed_from + need:
                continue
            # Two looks in a row: the pty hands written bytes on a moment later.
            calm = calm + 1 if self.sleeping_in_key_wait() else 0
            if calm >= 2 and not self._read(0.005):
                return bytes(self.output[begin:])

    def key(self, data):
        """Sends one key and returns the bytes the program sent back for it."""
        before = self.bytes_read()
        os.write(self.master, data)
        return self.settle(before, len(data))

    def quit(self, keys):
        """Sends the quit keys one by one and waits for the end; returns the wait status."""
        deadline = time.monotonic() + WAIT_LIMIT
        for k in keys:
            if self.exited():
                break
            before = self.bytes_read()
            os.write(self.master, k)
            # The next key only once this one is handled (ESC alone ends after a short pause).
            while not self.exited():
                if time.monotonic() > deadline:
                    break
                self._read(0.002)
                try:
                    if self.bytes_read() >= before + len(k) and self.sleeping_in_key_wait():
                        break
                except (BenchError, OSError):
                    pass
        while not self.exited():
            if time.monotonic() > deadline:
                os.kill(self.pid, signal.SIGTERM)
                os.waitpid(self.pid, 0)
                raise BenchError("the program did not quit")
            self._read(0.01)
        self.close()
        return self.status

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass
        if not self.exited():
            os.kill(self.pid, signal.SIGTERM)
            os.waitpid(self.pid, 0)


def resident_parts(pid, binary):
    """Resident KiB of a process by part, from /proc/PID/smaps: the program's own pages, its
    heap, its stack, and the rest (shared libraries, locale files, anonymous mappings)."""
    parts = {"program": 0, "heap": 0, "stack": 0, "rest": 0}
    part = "rest"
    for line in (read_text("/proc/%d/smaps" % pid) or "").splitlines():
        f = line.split()
        if f and "-" in f[0] and len(f) >= 5 and not f[0].endswith(":"):
            name = f[5] if len(f) > 5 else ""
            part = ("program" if os.path.realpath(name) == binary else
                    "heap" if name == "[heap]" else "stack" if name == "[stack]" else "rest")
        elif f and f[0] == "Rss:":
            parts[part] += int(f[1])
    return parts


class Bench:
    def __init__(self, args):
        self.binary = os.path.abspath(args.binary)
        self.archive = os.path.abspath(args.archive)
        self.mount = self.archive  # what drive A: is mounted on
        self.home = os.path.abspath(args.home or tempfile.mkdtemp(prefix="qivbench-home"))
        os.makedirs(self.home, exist_ok=True)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
                    "LANG": "C.UTF-8", "TERM": "xterm-256color"}
        if "TZ" in os.environ:  # the caller's time zone (unset, the C library reads its file)
            self.env["TZ"] = os.environ["TZ"]
        # The same archive without the split layout: directory mode and log mode.
        with open(os.path.join(self.archive, "QIV.CFG"), "rb") as f:
            cfg = f.read()
        if b"\r\nOD 1\r\n" not in cfg:
            raise BenchError("QIV.CFG has no split layout line")
        one = cfg.replace(b"\r\nOD 1\r\n", b"\r\nOD 0\r\n")
        with open(os.path.join(self.archive, "QIVONE.CFG"), "wb") as f:
            f.write(one)
        # And without the status line, which the log cursor rewrites on every move.
        with open(os.path.join(self.archive, "QIVBARE.CFG"), "wb") as f:
            f.write(one.replace(b"\r\nOP 1\r\n", b"\r\nOP 0\r\n"))

    def argv(self, cfg="QIV.CFG"):
        return [self.binary, "--drive=A:" + self.mount, "/cA:\\" + cfg]

    def start(self, cfg="QIV.CFG", wrapper=()):
        s = Session(list(wrapper) + self.argv(cfg), self.env)
        s.wait_for(b" Dirs ")
        s.settle()
        return s

    def startup(self, runs):
        first, full = [], []
        for _ in range(runs):
            s = Session(self.argv(), self.env)
            t_dirs = s.wait_for(b" Dirs ")
            s.settle()
            first.append((t_dirs - s.t_start) * 1000)
            full.append((s.last_output_time - s.t_start) * 1000)
            s.quit([KEY_ESC])
        return first, full

    def move_times(self, moves):
        """Milliseconds from a directory move's key (split mode, a log list rebuilt) to the last
        byte of its answer: first visits (HOST02 onwards), then revisits back over them."""
        s = self.start()

        def timed(k):
            t0 = time.monotonic()
            s.key(k)
            return (s.last_output_time - t0) * 1000

        first = [timed(KEY_RIGHT) for _ in range(moves)]
        again = [timed(KEY_LEFT) for _ in range(moves - 1)]
        s.quit([KEY_ESC])
        return first, again

    def peak_memory(self):
        """Peak resident set size in KiB over a start and a walk through every directory; the
        resident parts at the end of the walk are left in self.resident."""
        report = os.path.join(self.home, "time.txt")
        timer = ["/usr/bin/time", "-v", "-o", report] if os.access("/usr/bin/time", os.X_OK) else []
        s = self.start(wrapper=timer)
        for _ in range(98):
            s.key(KEY_RIGHT)
        hwm = None
        for line in (read_text("/proc/%d/status" % s.find_qiv()) or "").splitlines():
            if line.startswith("VmHWM:"):
                hwm = int(line.split()[1])
        self.resident = resident_parts(s.find_qiv(), os.path.realpath(self.binary))
        s.quit([KEY_ESC])
        if timer:
            for line in (read_text(report) or "").splitlines():
                if "Maximum resident set size" in line:
                    return int(line.split()[-1]), "/usr/bin/time -v"
        return hwm, "VmHWM"

    def peer_peak_memory(self, program):
        """Peak resident set size in KiB of another terminal file browser (nnn) over the same
        walk: started in the archive on the same pty size and environment, 98 moves down the
        directory list (each once its answer has gone quiet), then its quit key."""
        timer = "/usr/bin/time"
        if not os.access(timer, os.X_OK):
            return None
        report = os.path.join(self.home, "peer-time.txt")
        s = Session([timer, "-v", "-o", report, program, self.archive], self.env)

        def quiet(ms):
            deadline = time.monotonic() + WAIT_LIMIT
            last = len(s.output)
            calm_since = time.monotonic()
            while time.monotonic() < deadline and not s.exited():
                s._read(0.002)
                if len(s.output) != last:
                    last, calm_since = len(s.output), time.monotonic()
                elif time.monotonic() - calm_since >= ms / 1000:
                    return

        quiet(300)
        for _ in range(98):
            os.write(s.master, b"j")
            quiet(20)
        os.write(s.master, b"q")
        deadline = time.monotonic() + WAIT_LIMIT
        while not s.exited() and time.monotonic() < deadline:
            s._read(0.01)
        s.close()
        for line in (read_text(report) or "").splitlines():
            if "Maximum resident set size" in line:
                return int(line.split()[-1])
        return None

    def strace_counts(self, keys, cfg="QIV.CFG", quit_keys=(KEY_ESC,)):
        """System calls by name over a run: start, the keys (each settled), quit."""
        out = os.path.join(self.home, "strace.txt")
        s = self.start(cfg, wrapper=["strace", "-f", "-c", "-o", out])
        for k in keys:
            s.key(k)
        s.quit(list(quit_keys))
        counts = {}
        for line in (read_text(out) or "").splitlines():
            f = line.split()
            # % time, seconds, usecs/call, calls, [errors,] syscall
            if len(f) >= 5 and f[-1] != "total" and f[3].isdigit():
                counts[f[-1]] = int(f[3])
        if not counts:
            raise BenchError("strace gave no counts")
        return counts

    def syscalls_per_move(self, moves):
        # First visits: HOST02 onwards. Revisits: back from the last one to HOST02 (not HOST01,
        # whose 2,000 further files make its list a different case).
        base = self.strace_counts([])
        first = self.strace_counts([KEY_RIGHT] * moves)
        again = self.strace_counts([KEY_RIGHT] * moves + [KEY_LEFT] * (moves - 1))
        names = sorted(set(base) | set(first) | set(again))
        rows = []
        for n in names:
            a = (first.get(n, 0) - base.get(n, 0)) / moves
            b = (again.get(n, 0) - first.get(n, 0)) / (moves - 1)
            if abs(a) >= 0.05 or abs(b) >= 0.05:
                rows.append((n, a, b))
        rows.sort(key=lambda r: -r[1])
        return rows

    def move_writes(self, cfg, setup, pairs):
        """write calls for one move of a there-and-back sequence, after the setup keys: a run
        with 12 moves less a run with none."""
        moves = [k for there, back in pairs for _ in range(6 // len(pairs)) for k in (there, back)]
        quit_keys = (KEY_ESC, KEY_ESC)
        base = self.strace_counts(setup, cfg, quit_keys).get("write", 0)
        moved = self.strace_counts(setup + moves, cfg, quit_keys).get("write", 0)
        return (moved - base) / len(moves)

    def move_bytes(self, cfg, setup, pairs):
        """Bytes sent for each move of a there-and-back sequence, after the setup keys."""
        s = self.start(cfg)
        for k in setup:
            s.key(k)
        sizes = []
        for there, back in pairs:
            for _ in range(3):
                sizes.append(len(s.key(there)))
                sizes.append(len(s.key(back)))
        s.quit([KEY_ESC, KEY_ESC])
        return sizes


def cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count()


def compare_image(b, image, args):
    print("the archive on disk and in %s (ms, median of %d start-ups, %d moves)" % (
        os.path.basename(image), args.runs, args.moves))
    print("  %-34s %9s %9s %7s" % ("", "on disk", "in ." + image.rsplit(".", 1)[-1][:5],
                                     "ratio"))
    # The start-ups of the two mounts taken in turn, so that the load of the machine weighs on
    # both alike. An archive's listing is kept between runs (in HOME's cache); its first mount,
    # with none kept, is timed in turn too.
    kept = os.path.join(b.home, ".cache", "qiv98", "archives")
    archive = not os.path.isdir(image) and image.rsplit(".", 1)[-1].lower() in ("lzh", "zip")
    times = {"disk": ([], []), "image": ([], []), "cold": ([], [])}
    for _ in range(args.runs):
        for what, mount in (("disk", b.archive), ("image", image)) + (
                (("cold", image),) if archive else ()):
            if what == "cold":
                shutil.rmtree(kept, ignore_errors=True)
            b.mount = mount
            first, full = b.startup(1)
            times[what][0].extend(first)
            times[what][1].extend(full)
    rows = []
    for mount in (b.archive, image):
        b.mount = mount
        moves, again = b.move_times(args.moves)
        kib, _ = b.peak_memory()
        t = times["disk" if mount == b.archive else "image"]
        rows.append([statistics.median(t[0]), statistics.median(t[1]),
                     statistics.median(moves), statistics.median(again), kib or 0])
    labels = ["first frame line", "whole first screen", "split-mode move, first visit",
              "split-mode move, revisit", "peak resident memory (KiB)"]
    if archive:
        labels.insert(2, "whole first screen, first mount")
        rows[0].insert(2, rows[0][1])
        rows[1].insert(2, statistics.median(times["cold"][1]))
    for i, label in enumerate(labels):
        disk, img = rows[0][i], rows[1][i]
        num = "%9.0f" if label.startswith("peak") else "%9.2f"
        print(("  %-34s " + num + " " + num + " %6.2fx") % (label, disk, img,
                                                         img / disk if disk else 0))
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--binary", required=True)
    ap.add_argument("--archive", required=True)
    ap.add_argument("--home")
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--moves", type=int, default=20)
    ap.add_argument("--image")
    ap.add_argument("--peer", help="another file browser (nnn) whose peak memory is measured too")
    args = ap.parse_args()
    if not 2 <= args.moves <= 97:
        ap.error("--moves must be from 2 to 97")
    b = Bench(args)
    if args.image:
        return compare_image(b, os.path.abspath(args.image), args)

    print("qiv98 benchmark, %s, %d cores, %s" % (
        time.strftime("%Y-%m-%d"), cores(), os.uname().release))
    print()

    first, full = b.startup(args.runs)
    print("start-up (%d runs, ms)        median    min    max" % args.runs)
    print("  first frame line (\" Dirs \") " + spread(first))
    print("  whole first screen          " + spread(full))
    print()

    kib, how = b.peak_memory()
    print("peak resident memory: %s KiB (%s; start, 98 moves in split mode, quit)" % (kib, how))
    print("  resident at the end of the walk (smaps): %s KiB" % ", ".join(
        "%s %d" % kv for kv in b.resident.items()))
    if args.peer:
        peer = b.peer_peak_memory(args.peer)
        print("  %s in the same archive (start, 98 moves, quit): %s KiB" % (
            os.path.basename(args.peer), peer if peer is not None else "not measured"))
    print()

    if shutil.which("strace"):
        rows = b.syscalls_per_move(args.moves)
        print("system calls per directory move in split mode (%d moves less none)" % args.moves)
        print("  %-18s %12s %12s" % ("call", "first visit", "revisit"))
        for name, a, r in rows:
            print("  %-18s %12.1f %12.1f" % (name, a, r))
        print("  %-18s %12.1f %12.1f" % ("all", sum(r[1] for r in rows), sum(r[2] for r in rows)))
    else:
        print("system calls: strace is not installed, not measured")
    print()

    print("bytes sent for one cursor move within a page   median    max")
    cases = [
        ("directory mode", "QIVONE.CFG", [], [(KEY_RIGHT, KEY_LEFT), (KEY_DOWN, KEY_UP)]),
        ("log mode", "QIVONE.CFG", [KEY_RET], [(KEY_DOWN, KEY_UP)]),
        ("log mode, no status line (OP 0)", "QIVBARE.CFG", [KEY_RET], [(KEY_DOWN, KEY_UP)]),
        ("split mode, directory (with rebuild)", "QIV.CFG", [], [(KEY_RIGHT, KEY_LEFT)]),
    ]
    for label, cfg, setup, pairs in cases:
        sizes = b.move_bytes(cfg, setup, pairs)
        print("  %-42s %7d %6d" % (label, statistics.median(sizes), max(sizes)))
    if shutil.which("strace"):
        print()
        print("write calls for one cursor move within a page (12 moves less none)")
        for label, cfg, setup, pairs in cases:
            print("  %-42s %7.1f" % (label, b.move_writes(cfg, setup, pairs)))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BenchError as e:
        sys.exit("qivbench: %s" % e)
