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
The bare pty runs three times the rounds: a run takes a quarter of a
second there, and the scheduler's noise is large beside it.

Each line is measured with receivers of several cadences: a request for
the first header every 10 ms, every second, every 3 s, and one that asks
only once. The sender starts as soon as the receiver has been started, so
its first request may come before or after the port is opened.

Where the tool differs from sb by design: it pads the last block of a file
to 1 KiB where sb sends the rest in 128-byte blocks (1757 bytes more on the
wire for this set, 15 ms at 1152000 baud).

Run from the repository root after a build:
  bench/transfer_bench.py [--rounds 7] [--baud 1152000] [--cadences 10,1000,3000,once] [--tool-output null|pipe]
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


def send(sender, sender_end, firmware, tool, tool_output):
    """The sender's Timed run."""
    if sender == "tool" and tool_output == "pipe":
        # Read line by line by another process, as a terminal or a tee would.
        reader = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        run = benchline.run_timed([tool, "-p", sender_end, "-d", firmware], stdout=reader.stdin,
                                  stderr=subprocess.DEVNULL)
        reader.stdin.close()
        reader.wait()
        return run
    if sender == "tool":
        return benchline.run_timed([tool, "-p", sender_end, "-d", firmware], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
    with open(sender_end, "r+b", buffering=0) as tty:
        return benchline.run_timed(["sb", "--ymodem", "-k", "-q"] + benchline.batch_order(firmware),
                                   stdin=tty, stdout=tty, stderr=subprocess.DEVNULL)


def one_run(sender, firmware, baud, cadence, tool, tool_output):
    """Seconds from the sender's start to its end, and the wire bytes."""
    with benchline.pty_pair() as (sender_end, receiver_end, folder):
        receiver = benchline.Receiver("project", receiver_end, folder, baud, cadence)
        try:
            run = send(sender, sender_end, firmware, tool, tool_output)
            wire = receiver.finish(sender, firmware)
        finally:
            receiver.stop()
        if run.status != 0:
            raise RuntimeError(f"{sender} exited with {run.status}")
    return run.seconds, wire


def measure(baud, rounds, cadence, firmware, tool, tool_output):
    """The medians of each sender's times, after printing its row."""
    runs = {sender: [] for sender in SENDERS}
    for _ in range(rounds):
        for sender in SENDERS:
            runs[sender].append(one_run(sender, firmware, baud, cadence, tool, tool_output))
    medians = {}
    for sender, results in runs.items():
        times = [t for t, _ in results]
        medians[sender] = benchline.median(times)
        wire = results[0][1]
        print(f"{cadence_name(cadence):>10} {sender:6} {min(times):8.3f} {medians[sender]:9.3f} {max(times):8.3f} "
              f"{wire:11d} {benchline.PAYLOAD / wire:14.4%}")
    ratios = [tool / sb for (tool, _), (sb, _) in zip(runs["tool"], runs["sb"])]
    print(f"{'':10} ratio tool/sb: of the medians {medians['tool'] / medians['sb']:.3f}, "
          f"median of the rounds' {benchline.median(ratios):.3f} (goal: at most 1.0)")
    return medians


def cadence_name(cadence):
    return "once" if cadence == "once" else f"{cadence} ms"


def measure_line(title, baud, rounds, cadences, firmware, tool, tool_output):
    print(f"\n{title}:")
    print(f"{'requests':>10} {'sender':6} {'best s':>8} {'median s':>9} {'worst s':>8} {'wire bytes':>11} "
          f"{'payload share':>14}")
    table = {cadence: measure(baud, rounds, cadence, firmware, tool, tool_output) for cadence in cadences}
    print("medians (s):  " + "  ".join(f"{cadence_name(c)}: tool {m['tool']:.3f} sb {m['sb']:.3f}"
                                        for c, m in table.items()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--baud", type=int, default=1152000, help="the paced line's speed")
    parser.add_argument("--lines", choices=("both", "bare", "paced"), default="both")
    parser.add_argument("--cadences", default="10,1000,3000,once",
                        help="the receivers' ms between requests for the first header, or once")
    parser.add_argument("--tool", default=TOOL, help="the command-line tool to measure (default: the build's)")
    parser.add_argument("--tool-output", choices=("null", "pipe"), default="null",
                        help="where the tool's lines go: nowhere (as sb -q prints nothing) or into a pipe "
                             "that another process reads")
    arguments = parser.parse_args()
    print(f"machine: {benchline.machine()}")
    print(f"payload: {benchline.PAYLOAD} bytes in {len(benchline.FILES)} files, {arguments.rounds} rounds "
          f"({3 * arguments.rounds} on the bare pty), senders taking turns, same receiver for both, "
          f"the tool's output to {'a pipe' if arguments.tool_output == 'pipe' else '/dev/null'}")
    with tempfile.TemporaryDirectory() as work:
        firmware = os.path.join(work, "firmwarebins")
        benchline.make_firmware(firmware)
        cadences = arguments.cadences.split(",")
        if arguments.lines != "paced":
            measure_line("bare pty (answers at once)", 0, 3 * arguments.rounds, cadences, firmware, arguments.tool,
                         arguments.tool_output)
        payload_s = benchline.PAYLOAD * 10 / arguments.baud
        if arguments.lines != "bare":
            measure_line(f"pty paced as a {arguments.baud}-baud line (the payload alone takes {payload_s:.2f} s)",
                         arguments.baud, arguments.rounds, cadences, firmware, arguments.tool, arguments.tool_output)
    print(f"\nload average after the runs: {' '.join(f'{v:.2f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
