#!/usr/bin/env python3
"""The station's figures: several remotes at once against one alone, its CPU
use while it waits, and its memory over many remotes one after another.

The station runs as the tests' build of it (station_harness), which reads
the port list from a file that this script writes, since the system does
not list ptys as serial ports; it keeps the program's 5 s delay and 1 s
poll unless said otherwise. Each remote is a socat pty pair with the
project's receiver at its far end; a remote's time runs from the moment it
is listed (plugged in) to the receiver's end of the batch, so it holds the
delay, the wait for the next poll and the transfer.

  scale   eight remotes plugged in 0.5 s apart against one alone, medians
          over --rounds; the ratio is the slowest of the eight over one
  idle    the program itself (--station, the system's own enumeration) for
          --idle-s with no remote: CPU time over wall time
  memory  --remotes remotes one after another (no delay, 100 ms poll): the
          station's resident memory after some of them

Run from the repository root after a build:
  bench/station_bench.py [scale|idle|memory ...] [--rounds 3] [--baud 0] [--remotes 100]
"""
import argparse
import contextlib
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchline  # noqa: E402

HARNESS = os.path.join(benchline.BUILD, "tests/transfer/station_harness")
TOOL = os.path.join(benchline.BUILD, "ymodem_applet/ZEdiraVeviduziDidudez")


class Station:
    """The harness on a firmware folder, with the port list it enumerates."""

    def __init__(self, folder, firmware, options=()):
        self.ports_file = os.path.join(folder, "ports")
        self.ports = []
        self.write_ports()
        self.out = os.path.join(folder, "station.out")
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(folder, "data"))
        with open(self.out, "wb") as out:
            self.process = subprocess.Popen([HARNESS, "--fdir", firmware, "--ports-file", self.ports_file, *options],
                                            stdout=out, stderr=subprocess.DEVNULL, env=env)
        self.wait_for_line(" station: ")

    def write_ports(self):
        with open(self.ports_file + ".next", "w") as out:
            out.writelines(port + "\n" for port in self.ports)
        os.replace(self.ports_file + ".next", self.ports_file)

    def plug(self, port):
        self.ports.append(port)
        self.write_ports()
        return time.monotonic()

    def unplug(self, port):
        self.ports.remove(port)
        self.write_ports()

    def wait_for_line(self, text, limit_s=30):
        deadline = time.monotonic() + limit_s
        while time.monotonic() < deadline:
            with open(self.out) as lines:
                if any(text in line for line in lines):
                    return
            time.sleep(0.01)
        raise RuntimeError(f"the station never printed {text!r}")

    def resident_kib(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))

    def stop(self):
        self.process.send_signal(2)
        return self.process.wait(timeout=30)


def run_remotes(firmware, count, gap_s, baud, options=()):
    """Plugs `count` remotes `gap_s` apart; returns each one's seconds from plug to the end of its batch."""
    with tempfile.TemporaryDirectory(prefix="bench-station-") as folder, contextlib.ExitStack() as stack:
        station = Station(folder, firmware, options)
        remotes = []
        for number in range(count):
            sender_end, receiver_end, line_folder = stack.enter_context(benchline.pty_pair(hang_up_with_receiver=True))
            remotes.append((sender_end, benchline.Receiver("ymodem", receiver_end, line_folder, baud)))
        plugged = []
        for sender_end, _ in remotes:
            plugged.append(station.plug(sender_end))
            time.sleep(gap_s)
        times = []
        for (sender_end, receiver), at in zip(remotes, plugged):
            receiver.finish("station", firmware)
            times.append(receiver.ended_at - at)
        station.wait_for_line(f"updated {count}, failed 0")
        if station.stop() != 0:
            raise RuntimeError("the station reported a failure")
        return times


def scale(firmware, rounds, baud):
    alone, slowest, typical = [], [], []
    for _ in range(rounds):
        alone.append(run_remotes(firmware, 1, 0, baud)[0])
        eight = run_remotes(firmware, 8, 0.5, baud)
        slowest.append(max(eight))
        typical.append(benchline.median(eight))
    one = benchline.median(alone)
    line = f"{baud} baud" if baud else "bare pty"
    print(f"scale ({line}, {rounds} rounds, medians): one remote {one:.2f} s; eight 0.5 s apart: "
          f"median remote {benchline.median(typical):.2f} s, slowest {benchline.median(slowest):.2f} s; "
          f"ratio slowest/one {benchline.median(slowest) / one:.3f} (goal <= 1.1)")
    print(f"  one remote, each round: {', '.join(f'{t:.2f}' for t in alone)} s")
    print(f"  slowest of eight, each round: {', '.join(f'{t:.2f}' for t in slowest)} s")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle(firmware, seconds):
    with tempfile.TemporaryDirectory(prefix="bench-station-") as folder:
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(folder, "data"))
        tool = subprocess.Popen([TOOL, "--station", "-d", firmware], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env)
        time.sleep(2)  # past the start and the firmware check
        cpu, wall = cpu_seconds(tool.pid), time.monotonic()
        time.sleep(seconds)
        used = (cpu_seconds(tool.pid) - cpu) / (time.monotonic() - wall)
        tool.send_signal(2)
        tool.wait(timeout=10)
    print(f"idle: {100 * used:.2f} % of a core over {seconds} s (goal < 1 %)")


def memory(firmware, remotes):
    samples = {}
    marks = {1, 10, 25, 50, 75, remotes}
    with tempfile.TemporaryDirectory(prefix="bench-station-") as folder:
        station = Station(folder, firmware, ["--delay-ms", "0", "--poll-ms", "100"])
        for number in range(1, remotes + 1):
            with benchline.pty_pair(hang_up_with_receiver=True) as (sender_end, receiver_end, line_folder):
                receiver = benchline.Receiver("ymodem", receiver_end, line_folder)
                station.plug(sender_end)
                receiver.finish("station", firmware)
                station.wait_for_line(f"updated {number}, failed 0")
                station.unplug(sender_end)
            if number in marks:
                samples[number] = station.resident_kib()
        station.stop()
    print("memory: resident KiB after n remotes: " + ", ".join(f"{n}: {kib}" for n, kib in sorted(samples.items())))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("parts", nargs="*", default=["scale", "idle", "memory"])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--baud", type=int, default=0, help="pace each receiver as a line of this many baud")
    parser.add_argument("--remotes", type=int, default=100)
    parser.add_argument("--idle-s", type=int, default=30)
    arguments = parser.parse_args()
    print(benchline.machine())
    with tempfile.TemporaryDirectory(prefix="bench-firmware-") as folder:
        firmware = os.path.join(folder, "firmwarebins")
        benchline.make_firmware(firmware)
        print(f"firmware set: {len(benchline.FILES)} files, {benchline.PAYLOAD} bytes")
        for part in arguments.parts:
            {"scale": lambda: scale(firmware, arguments.rounds, arguments.baud),
             "idle": lambda: idle(firmware, arguments.idle_s),
             "memory": lambda: memory(firmware, arguments.remotes)}[part]()


if __name__ == "__main__":
    main()
