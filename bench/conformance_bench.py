#!/usr/bin/env python3
"""The conformance table in real time: every family of receivers against every
disturbance, played by the project's receiver (--profile, --case) on the far
end of a socat pty pair, once with the command-line tool and once with
lrzsz's `sb -k --ymodem`, and beside them the tool's figures on the simulated
line (build/bench/conformance/conformance_table).

Each run starts the receiver 2.5 s before the sender, as on the simulated
line, so that its first requests are waiting when the port is opened; the
time is the sender's, from its start to its exit. A row says how each
sender ended: "ok" (exit 0 and every file identical), "FAILED n" (exit n,
with the tool's reason), or "DIFFER" (exit 0 with a file missing or
different). A pty has no echo: the receiver plays a fresh port's echo itself.

Run from the repository root after a build:
  bench/conformance_bench.py [--families rb,iap] [--cases clean,damaged_block] [--tool PATH] [--no-sb]
(--tool: another build of the tool, such as an older one, against the same receivers.)
"""
import argparse
import filecmp
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchline  # noqa: E402

TOOL = os.path.join(benchline.BUILD, "ymodem_applet/ZEdiraVeviduziDidudez")
TABLE = os.path.join(benchline.BUILD, "bench/conformance/conformance_table")
FAMILIES = ["rb", "uboot", "iap", "secure", "barebox", "nuttx", "ry"]
CASES = ["clean", "damaged_header", "damaged_block", "damaged_last_block", "lost_answer", "stale_request",
         "late_duplicate", "echoed_requests", "echoed_text", "restart"]
FILES = {"a.bin": 5000, "b.sfb": 3000}
HEAD_START = 2.5


def simulated():
    """(family, case) -> (time s, ending) of the tool on the simulated line."""
    rows = {}
    for line in subprocess.run([TABLE], capture_output=True, text=True, check=True).stdout.splitlines()[1:]:
        family, case, elapsed, _cost, _allowed, ending = line.split(None, 5)
        rows[family, case] = (float(elapsed), ending)
    return rows


def run(sender, family, case, firmware, tool=TOOL):
    with benchline.pty_pair() as (sender_end, receiver_end, folder):
        out = os.path.join(folder, "received")
        os.makedirs(out)
        receiver = subprocess.Popen([benchline.RECEIVER, "--port", receiver_end, "--out", out, "--profile", family,
                                     "--case", case, "--time-limit-s", "150"], stderr=subprocess.DEVNULL)
        time.sleep(HEAD_START)
        paths = [os.path.join(firmware, name) for name in FILES]
        start = time.monotonic()
        reason = ""
        if sender == "tool":
            done = subprocess.run([tool, "-q", "-p", sender_end, "-d", firmware], capture_output=True, text=True)
            reason = next((line[2:] for line in done.stdout.splitlines() if line.startswith("1 ")), "")
        else:
            with open(sender_end, "r+b", buffering=0) as tty:
                done = subprocess.run(["sb", "-k", "--ymodem", "-q"] + paths, stdin=tty, stdout=tty,
                                      stderr=subprocess.DEVNULL)
        elapsed = time.monotonic() - start
        try:
            receiver.wait(timeout=15)
        except subprocess.TimeoutExpired:
            receiver.kill()
            receiver.wait()
        identical = all(os.path.exists(os.path.join(out, n)) and
                        filecmp.cmp(os.path.join(firmware, n), os.path.join(out, n), shallow=False) for n in FILES)
        if done.returncode != 0:
            return elapsed, f"FAILED {done.returncode}", reason
        return elapsed, "ok" if identical else "DIFFER", reason


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--families", default=",".join(FAMILIES))
    parser.add_argument("--cases", default=",".join(CASES))
    parser.add_argument("--tool", default=TOOL)
    parser.add_argument("--no-sb", action="store_true")
    args = parser.parse_args()
    sim = simulated()
    firmware = tempfile.mkdtemp(prefix="conformance-firmware-")
    for name, size in FILES.items():
        with open(os.path.join(firmware, name), "wb") as out:
            out.write(os.urandom(size))
    print(benchline.machine())
    print(f"{'family':8} {'case':19} {'simulated':>18} {'tool':>18} {'sb -k':>18}  tool's reason")
    for family in args.families.split(","):
        for case in args.cases.split(","):
            sim_time, sim_ending = sim[family, case]
            sim_word = {"sent": "ok", "SENT, FILES DIFFER": "DIFFER"}.get(sim_ending, "FAILED")
            sim_text = f"{sim_time:6.1f} {sim_word:>11}"
            tool = run("tool", family, case, firmware, args.tool)
            sb = (0.0, "-", "") if args.no_sb else run("sb", family, case, firmware)
            print(f"{family:8} {case:19} {sim_text:>18} {tool[0]:6.1f} {tool[1]:>11} {sb[0]:6.1f} {sb[1]:>11}  {tool[2]}",
                  flush=True)


if __name__ == "__main__":
    main()
