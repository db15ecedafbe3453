#!/usr/bin/python3
"""Sends a small firmware set many times over a line that drops, flips and
delays bytes, and shows how each transfer of the command-line tool ended.

Every run gets its own seed, its own socat pty pair and a fresh output
folder for the project's receiver, which damages the traffic in both
directions at the given rate per byte. A run must end by itself within a
bound; it ends as SUCCESS (byte-identical files at the receiver) or ABORTED
(one reason given), and never as WRONG (success claimed, a file missing or
different), HANG (bound hit) or CRASH (killed by a signal, odd exit status).
The logs of every run that did not succeed are kept in a folder named at the
end. Exits 1 if any run was WRONG, HANG, CRASH or MIXED (an outcome told two ways).

Run after a build: bench/fault_campaign.py [--rates 1e-5,1e-4,1e-3] [--runs-per-rate 20]
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTCOMES = ("SUCCESS", "ABORTED", "WRONG", "HANG", "CRASH", "MIXED")
FAILING_OUTCOMES = ("WRONG", "HANG", "CRASH", "MIXED")
# Progress events on the tool's stdout are "<event number> <text>"; the
# debug trace around them ("read 1 bytes: 06") never starts with a digit.
EVENT_LINE = re.compile(r"^([0-4]) (.*)$")
ABORTED_EVENT, SUCCESS_EVENT = "1", "2"
# Once the tool has ended, a receiver that is still up has not been told
# (its CANs were damaged); this long is plenty for its own shutdown.
RECEIVER_GRACE_S = 10


@dataclass
class Run:
    rate: float
    seed: int
    outcome: str = ""
    seconds: float = 0.0
    reason: str = ""  # the tool's abort reason, or why the run was not SUCCESS
    log_dir: str = ""


@dataclass
class Ending:
    """How the processes of one transfer ended; None where the bound was hit."""
    tool_status: int | None
    receiver_status: int | None
    seconds: float


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rates", default="1e-5,1e-4,1e-3", help="fault rates per byte, comma-separated")
    parser.add_argument("--runs-per-rate", type=int, default=20)
    parser.add_argument("--workers", type=int, default=4, help="transfers at once")
    parser.add_argument("--bound-s", type=float, default=300, help="a run still going after this is a HANG")
    parser.add_argument("--first-seed", type=int, default=None,
                        help="seed of the first run (the others follow it) and of the firmware set")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    arguments = parser.parse_args()
    arguments.rates = [float(rate) for rate in arguments.rates.split(",")]
    if arguments.first_seed is None:
        arguments.first_seed = random.SystemRandom().randrange(1, 2**31)
    return arguments


def make_firmware(directory, rng):
    """One .bin of about 20 KiB and one .sfb of about 50 KiB, each ending in a partial block."""
    os.makedirs(directory)
    for name, kib in (("remote_radio.bin", 20), ("remote_app.sfb", 50)):
        size = kib * 1024 + rng.randrange(1, 1024)
        with open(os.path.join(directory, name), "wb") as out:
            out.write(rng.randbytes(size))


def open_line(run_dir):
    """Starts a socat pty pair; returns it with the paths of the sender's and the receiver's ends."""
    sender_end, receiver_end = os.path.join(run_dir, "sender"), os.path.join(run_dir, "receiver")
    with open(os.path.join(run_dir, "socat.log"), "wb") as log:
        socat = subprocess.Popen(["socat", "-d", "-d", f"pty,raw,echo=0,link={sender_end}",
                                  f"pty,raw,echo=0,wait-slave,link={receiver_end}"], stderr=log)
    deadline = time.monotonic() + 5
    while not (os.path.exists(sender_end) and os.path.exists(receiver_end)):
        if socat.poll() is not None or time.monotonic() > deadline:
            socat.kill()
            raise RuntimeError(f"socat made no pty pair in {run_dir}")
        time.sleep(0.01)
    return socat, sender_end, receiver_end


def start_logged(command, run_dir, name):
    """Starts a program with its stdout and stderr in files of the run's folder."""
    with open(os.path.join(run_dir, name + ".out"), "wb") as out, \
         open(os.path.join(run_dir, name + ".err"), "wb") as err:
        return subprocess.Popen(command, stdout=out, stderr=err)


def wait_or_kill(process, seconds):
    """The exit status, or None after killing a process that outlived `seconds`."""
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


def commands(arguments, rate, seed, firmware, sender_end, receiver_end, received):
    # The receiver's own limit lies beyond the bound so that only the bound ends a slow run.
    receiver = [os.path.join(arguments.build, "tests/support/ymodem_test_receiver"), "--port", receiver_end,
                "--out", received, "--fault-rate", repr(rate), "--seed", str(seed),
                "--time-limit-s", str(int(arguments.bound_s + 2 * RECEIVER_GRACE_S))]
    tool = [os.path.join(arguments.build, "ymodem_applet/ZEdiraVeviduziDidudez"), "--port", sender_end,
            "--fdir", firmware]
    return receiver, tool


def transfer(arguments, rate, seed, firmware, run_dir):
    received = os.path.join(run_dir, "received")
    os.makedirs(received)
    socat, sender_end, receiver_end = open_line(run_dir)
    receiver_command, tool_command = commands(arguments, rate, seed, firmware, sender_end, receiver_end, received)
    with open(os.path.join(run_dir, "commands.txt"), "w") as out:
        out.write(" ".join(receiver_command) + "\n" + " ".join(tool_command) + "\n")
    receiver = tool = None
    try:
        receiver = start_logged(receiver_command, run_dir, "receiver")
        started = time.monotonic()
        tool = start_logged(tool_command, run_dir, "tool")
        tool_status = wait_or_kill(tool, arguments.bound_s)
        seconds = time.monotonic() - started
        receiver_status = wait_or_kill(receiver, RECEIVER_GRACE_S if tool_status is not None else 0)
        return Ending(tool_status, receiver_status, seconds)
    finally:
        for process in (tool, receiver):
            if process and process.poll() is None:
                process.kill()
                process.wait()
        socat.terminate()
        socat.wait()


def event_lines(run_dir):
    with open(os.path.join(run_dir, "tool.out"), errors="replace") as out:
        return [match.groups() for match in map(EVENT_LINE.match, out.read().splitlines()) if match]


def file_problems(firmware, received):
    problems = []
    for name in sorted(os.listdir(firmware)):
        copy = os.path.join(received, name)
        if not os.path.exists(copy):
            problems.append(f"{name} missing")
            continue
        with open(os.path.join(firmware, name), "rb") as original, open(copy, "rb") as arrived:
            sent, got = original.read(), arrived.read()
        if sent != got:
            problems.append(f"{name} differs ({len(got)} bytes arrived of {len(sent)})")
    return problems


def classify(ending, events, problems):
    """The outcome of a run and, unless it succeeded cleanly, what it rests on."""
    if ending.tool_status is None:
        return "HANG", "the tool was still running at the bound"
    aborts = [text for number, text in events if number == ABORTED_EVENT]
    finished = any(number == SUCCESS_EVENT for number, _ in events)
    last = events[-1][0] if events else None
    if (ending.tool_status == 0 or finished) and problems:
        return "WRONG", "; ".join(problems)
    if ending.tool_status not in (0, 1):
        return "CRASH", f"tool exit status {ending.tool_status}"
    if ending.tool_status == 0 and last == SUCCESS_EVENT and not aborts and ending.receiver_status == 0:
        return "SUCCESS", ""
    if ending.tool_status == 1 and len(aborts) == 1 and not finished and last == ABORTED_EVENT:
        return "ABORTED", aborts[0]
    return "MIXED", (f"tool exit {ending.tool_status}, receiver exit {ending.receiver_status}, "
                     f"{len(aborts)} abort lines, success line {'seen' if finished else 'not seen'}, "
                     f"last event {last}")


def one_run(arguments, rate, seed, firmware, logs):
    run_dir = os.path.join(logs, f"rate{rate:g}_seed{seed}")
    os.makedirs(run_dir)
    ending = transfer(arguments, rate, seed, firmware, run_dir)
    problems = file_problems(firmware, os.path.join(run_dir, "received"))
    outcome, reason = classify(ending, event_lines(run_dir), problems)
    with open(os.path.join(run_dir, "outcome.txt"), "w") as out:
        out.write(f"{outcome}: {reason}\nrate {rate:g}, seed {seed}, {ending.seconds:.1f} s, "
                  f"tool exit {ending.tool_status}, receiver exit {ending.receiver_status}\n")
    if outcome == "SUCCESS":
        shutil.rmtree(run_dir)
        run_dir = ""
    return Run(rate, seed, outcome, ending.seconds, reason, run_dir)


def campaign(arguments, firmware, logs):
    plan = [(rate, arguments.first_seed + index)
            for index, rate in enumerate(rate for rate in arguments.rates for _ in range(arguments.runs_per_rate))]
    with concurrent.futures.ThreadPoolExecutor(arguments.workers) as pool:
        futures = [pool.submit(one_run, arguments, rate, seed, firmware, logs) for rate, seed in plan]
        runs = []
        for future in concurrent.futures.as_completed(futures):
            run = future.result()
            print(f"  rate {run.rate:g} seed {run.seed}: {run.outcome} in {run.seconds:.1f} s"
                  + (f" ({run.reason})" if run.reason else ""), flush=True)
            runs.append(run)
    return sorted(runs, key=lambda run: (run.rate, run.seed))


def print_table(runs, rates):
    columns = ("rate", "runs", "success", "aborted", "wrong", "hang", "crash", "mixed", "longest s", "median s")
    print(" ".join(f"{name:>9}" for name in columns))
    for rate in rates:
        of_rate = [run for run in runs if run.rate == rate]
        counts = [sum(run.outcome == outcome for run in of_rate) for outcome in OUTCOMES]
        seconds = [run.seconds for run in of_rate]
        cells = [f"{rate:g}", len(of_rate), *counts, f"{max(seconds):.1f}", f"{statistics.median(seconds):.1f}"]
        print(" ".join(f"{cell:>9}" for cell in cells))


def print_reasons(runs):
    reasons = {}
    for run in runs:
        if run.outcome != "SUCCESS":
            reasons.setdefault((run.outcome, run.reason), []).append(run)
    if not reasons:
        return
    print("\nruns that did not succeed (outcome, reason: count, rate/seed of each):")
    for (outcome, reason), of_reason in sorted(reasons.items(), key=lambda item: -len(item[1])):
        where = ", ".join(f"{run.rate:g}/{run.seed}" for run in of_reason)
        print(f"  {outcome}, {reason}: {len(of_reason)}  [{where}]")


def main():
    arguments = parse_arguments()
    logs = tempfile.mkdtemp(prefix="fault_campaign_")
    firmware = os.path.join(logs, "firmware")
    make_firmware(firmware, random.Random(arguments.first_seed))
    sizes = ", ".join(f"{name} {os.path.getsize(os.path.join(firmware, name))} B" for name in sorted(os.listdir(firmware)))
    print(f"firmware: {sizes}; first seed {arguments.first_seed}; {arguments.runs_per_rate} runs per rate, "
          f"{arguments.workers} at once, bound {arguments.bound_s:g} s", flush=True)
    started = time.monotonic()
    runs = campaign(arguments, firmware, logs)
    print(f"\ncampaign took {time.monotonic() - started:.0f} s\n")
    print_table(runs, arguments.rates)
    print_reasons(runs)
    kept = sum(1 for run in runs if run.log_dir)
    print(f"\nlogs of the {kept} runs that did not succeed, and the firmware set: {logs}")
    return 1 if any(run.outcome in FAILING_OUTCOMES for run in runs) else 0


if __name__ == "__main__":
    sys.exit(main())
