"""What the transfer benchmarks share: the machine's description, a firmware
set of the shipped sizes, a socat pty pair, the receivers at its far end
and the check of what arrived.

Imported by the scripts beside it; they run from the repository root.
"""
import contextlib
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

BUILD = os.path.abspath("build")
RECEIVER = os.path.join(BUILD, "tests/support/ymodem_test_receiver")
# The shipped firmware set's sizes; the contents are random.
FILES = {"stm32wb5x_BLE_Stack_full_extended_fw.bin": 184076, "image_a.sfb": 990320, "image_b.sfb": 378064}
PAYLOAD = sum(FILES.values())
# The receiver's summary line ends "..., N bytes read from the line".
WIRE_BYTES = re.compile(rb"(\d+) bytes read from the line")


def cgroup_cpu_limit():
    """The cores the cgroup allows, None without a limit, or a note when none could be read."""
    with contextlib.suppress(OSError):
        with open("/sys/fs/cgroup/cpu.max") as limit:  # cgroup v2: "max 100000" or "200000 100000"
            quota, period = limit.read().split()
            return None if quota == "max" else int(quota) / int(period)
    with contextlib.suppress(OSError):
        with open("/sys/fs/cgroup/cpu/cpu.cfs_quota_us") as quota, open("/sys/fs/cgroup/cpu/cpu.cfs_period_us") as period:
            microseconds = int(quota.read())
            return None if microseconds < 0 else microseconds / int(period.read())
    return "unknown"


def machine():
    """The cores this run may use and how busy the machine was, for the figures' header."""
    limit = cgroup_cpu_limit()
    quota = {None: "cgroup cpu limit none", "unknown": "no cgroup cpu limit found"}.get(limit)
    parts = [f"nproc {os.cpu_count()}", f"affinity {len(os.sched_getaffinity(0))} cores",
             quota or f"cgroup cpu limit {limit:.2f} cores",
             "load average " + " ".join(f"{v:.2f}" for v in os.getloadavg())]
    return ", ".join(parts)


def make_firmware(directory):
    os.makedirs(directory)
    for name, size in FILES.items():
        with open(os.path.join(directory, name), "wb") as out:
            out.write(os.urandom(size))


def batch_order(directory):
    """The paths in the order the updater sends them: *.bin first, then *.sfb."""
    names = sorted(FILES, key=lambda n: not n.endswith(".bin"))
    return [os.path.join(directory, n) for n in names]


@contextlib.contextmanager
def pty_pair(hang_up_with_receiver=False):
    """A socat pty pair in a fresh folder; yields (sender's end, receiver's end, folder).

    With hang_up_with_receiver, the receiver's closing its end tears the pair
    down, as a remote that restarts after the batch leaves the USB bus; socat
    then looks for the receiver's end being opened only about once a second,
    so the first bytes may wait up to that long."""
    folder = tempfile.mkdtemp(prefix="bench-line-")
    ends = os.path.join(folder, "sender"), os.path.join(folder, "receiver")
    receiver_end = f"pty,raw,echo=0,{'wait-slave,' if hang_up_with_receiver else ''}link={ends[1]}"
    socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={ends[0]}", receiver_end], stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 5
        while not all(os.path.exists(end) for end in ends):
            if socat.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("socat made no pty pair")
            time.sleep(0.01)
        yield ends[0], ends[1], folder
    finally:
        socat.terminate()
        socat.wait()
        shutil.rmtree(folder, ignore_errors=True)


class Receiver:
    """One batch's receiver on the pty's far end: the project's (which counts
    the wire bytes and can pace its answers as a line of `baud`) or lrzsz's
    `rb --ymodem`, which writes into its working folder and exits after the batch."""

    def __init__(self, kind, end, folder, baud=0, cadence="10"):
        self.kind = kind
        self.out = os.path.join(folder, "received")
        os.makedirs(self.out)
        self.log = os.path.join(folder, "receiver.log")
        with open(self.log, "wb") as log:
            if kind == "rb":
                with open(end, "r+b", buffering=0) as tty:
                    self.process = subprocess.Popen(["rb", "--ymodem", "-q"], cwd=self.out, stdin=tty, stdout=tty,
                                                    stderr=log)
            else:
                # `cadence`: the ms between the receiver's requests for the
                # first header, or "once" for a receiver that asks only once.
                command = [RECEIVER, "--port", end, "--out", self.out]
                command += ["--ask-once"] if cadence == "once" else ["--c-interval-ms", cadence]
                if baud:
                    command += ["--line-baud", str(baud)]
                self.process = subprocess.Popen(command, stderr=log)
        # The receiver ends right after it has acknowledged the end of the
        # batch: the moment the transfer ended on the line, whenever the
        # sender itself gets to its end.
        self.ended_at = None
        self._watch = threading.Thread(target=self._note_end, daemon=True)
        self._watch.start()

    def _note_end(self):
        self.process.wait()
        self.ended_at = time.monotonic()

    def finish(self, sender, firmware):
        """Waits for the end of the batch, checks every file and returns the
        wire bytes (None where the receiver cannot count them)."""
        self._watch.join(timeout=60)
        if self.process.poll() != 0:
            raise RuntimeError(f"{sender}: the {self.kind} receiver did not see a complete batch")
        for path in batch_order(firmware):
            with open(path, "rb") as a, open(os.path.join(self.out, os.path.basename(path)), "rb") as b:
                if a.read() != b.read():
                    raise RuntimeError(f"{sender}: {os.path.basename(path)} arrived damaged")
        with open(self.log, "rb") as log:
            counted = WIRE_BYTES.search(log.read())
        return int(counted.group(1)) if counted else None

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Timed:
    """One program's run: when it started and ended (time.monotonic(), the
    system's CLOCK_MONOTONIC) and its exit status."""

    def __init__(self, started, ended, status):
        self.started, self.ended, self.status = started, ended, status

    @property
    def seconds(self):
        return self.ended - self.started


def run_timed(command, limit_s=120, **popen_arguments):
    """Runs `command` to its end and returns its Timed.

    The wait blocks in waitpid: subprocess's own wait with a time-out polls
    in sleeps of up to 50 ms, which would round every figure up to them."""
    started = time.monotonic()
    process = subprocess.Popen(command, **popen_arguments)
    killer = threading.Timer(limit_s, process.kill)
    killer.start()
    try:
        status = process.wait()
        ended = time.monotonic()
    finally:
        killer.cancel()
    return Timed(started, ended, status)


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2
