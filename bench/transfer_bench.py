#!/usr/bin/env python3
"""Compares the command-line tool with lrzsz's `sb --ymodem` on the same line.

Sends a set of random files of the shipped firmware's sizes through a socat
pty pair to the project's YMODEM receiver, once with each sender per round,
the senders taking turns (tool, sb, tool, sb...) so that the load of a
shared machine falls alike on both, and prints the median time of each,
their ratio and the share of the wire bytes that is payload (counted by the
receiver, so nothing logs the traffic in between).

Two lines are measured: the bare pty, whose answers come as fast as the
processes run (the protocol's and the processes' own costs), and a pty
whose receiver answers only once the bytes before its answer would have
crossed a serial line of --baud (the line's time added, as on a real link).

Run from the repository root after a build:
  bench/transfer_bench.py [--rounds 7] [--baud 1152000]
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchline  # noqa: E402

TOOL = os.path.join(benchline.BUILD, "ymodem_applet/ZEdiraVeviduziDidudez")
SENDERS = ("tool", "sb")


def send(sender, sender_end, firmware, tool):
    """The sender's Timed run."""
    if sender == "tool":
        return benchline.run_timed([tool, "-p", sender_end, "-d", firmware], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
    with open(sender_end, "r+b", buffering=0) as tty:
        return benchline.run_timed(["sb", "--ymodem", "-k", "-q"] + benchline.batch_order(firmware),
                                   stdin=tty, stdout=tty, stderr=subprocess.DEVNULL)


def one_run(sender, firmware, baud, tool):
    """Seconds from the sender's start to its end, and the wire bytes."""
    with benchline.pty_pair() as (sender_end, receiver_end, folder):
        receiver = benchline.Receiver("project", receiver_end, folder, baud)
        try:
            run = send(sender, sender_end, firmware, tool)
            wire = receiver.finish(sender, firmware)
        finally:
            receiver.stop()
        if run.status != 0:
            raise RuntimeError(f"{sender} exited with {run.status}")
    return run.seconds, wire


def measure(line, baud, rounds, firmware, tool):
    runs = {sender: [] for sender in SENDERS}
    for _ in range(rounds):
        for sender in SENDERS:
            runs[sender].append(one_run(sender, firmware, baud, tool))
    print(f"\n{line}:")
    print(f"{'sender':8} {'best s':>8} {'median s':>9} {'worst s':>8} {'wire bytes':>11} {'payload share':>14}")
    medians = {}
    for sender, results in runs.items():
        times = [t for t, _ in results]
        medians[sender] = benchline.median(times)
        wire = results[0][1]
        print(f"{sender:8} {min(times):8.3f} {medians[sender]:9.3f} {max(times):8.3f} {wire:11d} "
              f"{benchline.PAYLOAD / wire:14.4%}")
    ratios = [tool / sb for (tool, _), (sb, _) in zip(runs["tool"], runs["sb"])]
    print(f"time ratio tool/sb: median of the times {medians['tool'] / medians['sb']:.3f}, "
          f"median of the rounds' ratios {benchline.median(ratios):.3f} (goal: at most 1.0)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--baud", type=int, default=1152000, help="the paced line's speed")
    parser.add_argument("--lines", choices=("both", "bare", "paced"), default="both")
    parser.add_argument("--tool", default=TOOL, help="the command-line tool to measure (default: the build's)")
    arguments = parser.parse_args()
    print(f"machine: {benchline.machine()}")
    print(f"payload: {benchline.PAYLOAD} bytes in {len(benchline.FILES)} files, {arguments.rounds} rounds "
          f"({3 * arguments.rounds} on the bare pty), senders taking turns, same receiver for both")
    with tempfile.TemporaryDirectory() as work:
        firmware = os.path.join(work, "firmwarebins")
        benchline.make_firmware(firmware)
        if arguments.lines != "paced":
            # A bare run takes a quarter of a second, so the scheduler's noise
            # is large beside it: three times the rounds.
            measure("bare pty (answers at once)", 0, 3 * arguments.rounds, firmware, arguments.tool)
        payload_s = benchline.PAYLOAD * 10 / arguments.baud
        if arguments.lines != "bare":
            measure(f"pty paced as a {arguments.baud}-baud line (the payload alone takes {payload_s:.2f} s)", arguments.baud,
                    arguments.rounds, firmware, arguments.tool)
    print(f"\nload average after the runs: {' '.join(f'{v:.2f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
