#!/usr/bin/env python3
"""Compares the wizard's transfer with the command-line tool's on the same line.

Sends a set of random files of the shipped firmware's sizes through a socat
pty pair, once with the command-line tool and once through the wizard per
round, taking turns, to the same kind of receiver, and prints the median
times and their ratio. The wizard runs offscreen (or on the display given
by --platform) through its screens as a person would click them, with the
remote's port scripted to appear and no 5-second delay before the transfer
(bench/window/wizard_transfer); its time runs from the model's "Starting
update" (the UPDATING screen is on, the transfer scheduled) until the
window has handled SUCCESS. The tool's runs from its start to its end.
Beside each time: how long after the receiver's end (its acknowledgement
of the end of the batch) the sender showed the result, which tells a
sender slow on the line from a window that lags behind its events.

Receivers: "project" (the project's receiver, answering at once), "paced"
(the same, answering as a --baud line would) and "rb" (lrzsz's
`rb --ymodem`, which has timings of its own: it waits a second before its
first request and about two seconds around each file's end, and
it discards its input right after each acknowledgement, so on a pty a
sender that answers quickly can lose a block to it and wait out rb's
5-second time-out).

Run from the repository root after a build:
  bench/wizard_transfer_bench.py [--rounds 7] [--receivers project,paced,rb]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchline  # noqa: E402

TOOL = os.path.join(benchline.BUILD, "ymodem_applet/ZEdiraVeviduziDidudez")
WIZARD = os.path.join(benchline.BUILD, "bench/window/wizard_transfer")
ASSETS = os.path.abspath("assets")
WIZARD_RESULT = re.compile(rb"pressed ([0-9.]+) started ([0-9.]+) shown ([0-9.]+) state (\w+)\s*$")
SENDERS = ("tool", "wizard")
# socat takes the line down half a second after the receiver's end closed.
MISSED_END_S = 0.3


def resource_folder(work):
    """A resource base directory as the wizard expects it: assets/ and firmwarebins/."""
    folder = os.path.join(work, "resources")
    os.makedirs(folder)
    os.symlink(ASSETS, os.path.join(folder, "assets"))
    benchline.make_firmware(os.path.join(folder, "firmwarebins"))
    return folder


def run_wizard(wizard, sender_end, folder, platform):
    """The wizard's transfer as a Timed: from the model's "Starting update" to
    the window's handling of SUCCESS, and the UPDATING screen's render before it."""
    log = os.path.join(folder, "wizard.log")
    with open(log, "wb") as err:
        run = benchline.run_timed([wizard, sender_end], cwd=folder, stdout=subprocess.DEVNULL, stderr=err,
                                  env=dict(os.environ, QT_QPA_PLATFORM=platform))
    with open(log, "rb") as err:
        result = WIZARD_RESULT.search(err.read())
    if run.status != 0 or not result or result.group(4) != b"COMPLETED":
        raise RuntimeError(f"the wizard's transfer failed (status {run.status}); see {log}")
    pressed, started, shown = (float(result.group(i)) for i in (1, 2, 3))
    return benchline.Timed(started, shown, run.status), started - pressed


def one_run(sender, receiver_kind, arguments, folder):
    """(seconds of the transfer, seconds after the receiver's end until the
    sender showed it, seconds of the UPDATING screen's render)."""
    firmware = os.path.join(folder, "firmwarebins")
    # rb ends right after its last acknowledgement, which on a pty it can
    # discard on its way out; the line goes down with it, so that a sender
    # that missed the acknowledgement learns of the end as it would from a
    # remote that restarts, instead of waiting out its retries.
    with benchline.pty_pair(hang_up_with_receiver=receiver_kind == "rb") as (sender_end, receiver_end, line_folder):
        receiver = benchline.Receiver("rb" if receiver_kind == "rb" else "project", receiver_end, line_folder,
                                      arguments.baud if receiver_kind == "paced" else 0)
        try:
            render = 0.0
            if sender == "tool":
                run = benchline.run_timed([arguments.tool, "-p", sender_end, "-d", firmware],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if run.status != 0:
                    raise RuntimeError(f"the tool exited with {run.status}")
            else:
                run, render = run_wizard(arguments.wizard, sender_end, folder, arguments.platform)
            receiver.finish(sender, firmware)
        finally:
            receiver.stop()
    return run.seconds, run.ended - receiver.ended_at, render


def measure(receiver_kind, arguments, folder):
    runs = {sender: [] for sender in SENDERS}
    for _ in range(arguments.rounds):
        for sender in SENDERS:
            runs[sender].append(one_run(sender, receiver_kind, arguments, folder))
    line = {"project": "project's receiver, bare pty", "paced": f"project's receiver, pty paced as {arguments.baud} baud",
            "rb": "rb --ymodem, bare pty"}[receiver_kind]
    print(f"\n{line}:")
    print(f"{'sender':8} {'best s':>8} {'median s':>9} {'worst s':>8} {'shown after the line ms':>24} "
          f"{'missed the end':>15}  all s")
    medians = {}
    for sender, results in runs.items():
        times = [t for t, _, _ in results]
        medians[sender] = benchline.median(times)
        lags = [lag for _, lag, _ in results]
        # The acknowledgement of the end of the batch never came; the
        # sender learned of the end from the line going down.
        missed = sum(lag > MISSED_END_S for lag in lags)
        print(f"{sender:8} {min(times):8.3f} {medians[sender]:9.3f} {max(times):8.3f} "
              f"{benchline.median(lags) * 1000:24.1f} {missed:>9d} runs  " + " ".join(f"{t:.2f}" for t in times))
    render_ms = benchline.median([render for _, _, render in runs["wizard"]]) * 1000
    print(f"time ratio wizard/tool (medians): {medians['wizard'] / medians['tool']:.3f} (goal: at most 1.05); "
          f"the UPDATING screen's render before the transfer: {render_ms:.1f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--receivers", default="project,paced,rb")
    parser.add_argument("--baud", type=int, default=1152000, help="the paced line's speed")
    parser.add_argument("--platform", default="offscreen", help="the wizard's Qt platform (offscreen, xcb...)")
    parser.add_argument("--tool", default=TOOL, help="the command-line tool to measure (default: the build's)")
    parser.add_argument("--wizard", default=WIZARD, help="the wizard driver to measure (default: the build's)")
    arguments = parser.parse_args()
    print(f"machine: {benchline.machine()}")
    print(f"payload: {benchline.PAYLOAD} bytes in {len(benchline.FILES)} files, {arguments.rounds} rounds, "
          f"tool and wizard taking turns, wizard on the {arguments.platform} platform")
    with tempfile.TemporaryDirectory() as work:
        folder = resource_folder(work)
        for receiver_kind in arguments.receivers.split(","):
            measure(receiver_kind, arguments, folder)
    print(f"\nload average after the runs: {' '.join(f'{v:.2f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
