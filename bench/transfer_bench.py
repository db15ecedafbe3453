#!/usr/bin/env python3
"""Compares the command-line tool with lrzsz's `sb --ymodem` on the same line.

Sends a set of random files of the shipped firmware's sizes through a socat
pty pair to the project's YMODEM receiver, once with each sender, several rounds, and prints
the time of each, their ratio and the bytes each put on the wire per payload
byte. A pty has no baud rate, so the times show the protocol's own costs
(turnarounds, waits), not the serial line's.

Run from the repository root after a build: bench/transfer_bench.py [rounds]
"""
import os
import re
import subprocess
import sys
import tempfile
import time

TOOL = os.path.abspath("build/ymodem_applet/ZEdiraVeviduziDidudez")
RECEIVER = os.path.abspath("build/tests/support/ymodem_test_receiver")
FILES = {"stm32wb5x_BLE_Stack_full_extended_fw.bin": 184076, "image_a.sfb": 990320, "image_b.sfb": 378064}


def make_firmware(directory):
    os.makedirs(directory)
    for name, size in FILES.items():
        with open(os.path.join(directory, name), "wb") as out:
            out.write(os.urandom(size))


def wait_for(paths, limit=5.0):
    end = time.time() + limit
    while not all(os.path.exists(p) for p in paths):
        if time.time() > end:
            raise RuntimeError("socat did not create " + ", ".join(paths))
        time.sleep(0.02)


def sent_bytes(socat_log):
    """Bytes that went from the sender's end to the receiver's (socat -v '>' records)."""
    with open(socat_log, "rb") as log:
        records = re.finditer(rb"> \d{4}/\d\d/\d\d \S+\s+length=(\d+) from=", log.read())
        return sum(int(record.group(1)) for record in records)


def one_run(work, sender):
    line_dir = tempfile.mkdtemp(dir=work)
    sender_end, receiver_end = os.path.join(line_dir, "a"), os.path.join(line_dir, "b")
    log = os.path.join(line_dir, "socat.log")
    with open(log, "wb") as log_file:
        socat = subprocess.Popen(["socat", "-v", f"pty,raw,echo=0,link={sender_end}",
                                  f"pty,raw,echo=0,link={receiver_end}"], stderr=log_file)
    try:
        wait_for([sender_end, receiver_end])
        received = os.path.join(line_dir, "received")
        os.makedirs(received)
        # A 'C' every 100 ms: a sender that opens the line just after a 'C'
        # would otherwise wait up to the receiver's next one, which is noise.
        receiver = subprocess.Popen([RECEIVER, "--port", receiver_end, "--out", received, "--c-interval-ms", "10"],
                                    stderr=subprocess.DEVNULL)
        firmware = os.path.join(work, "firmwarebins")
        names = sorted(FILES, key=lambda n: not n.endswith(".bin"))
        started = time.perf_counter()
        if sender == "tool":
            result = subprocess.run([TOOL, "-p", sender_end, "-d", firmware], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, timeout=120)
        else:
            with open(sender_end, "r+b", buffering=0) as tty:
                result = subprocess.run(["sb", "--ymodem", "-k", "-q"] + [os.path.join(firmware, n) for n in names],
                                        stdin=tty, stdout=tty, stderr=subprocess.DEVNULL, timeout=120)
        elapsed = time.perf_counter() - started
        if receiver.wait(timeout=30) != 0:
            raise RuntimeError(f"{sender}: the receiver did not see a complete batch")
        for name in FILES:
            with open(os.path.join(firmware, name), "rb") as a, open(os.path.join(received, name), "rb") as b:
                if a.read() != b.read():
                    raise RuntimeError(f"{sender}: {name} arrived damaged")
        if result.returncode != 0:
            raise RuntimeError(f"{sender} exited with {result.returncode}")
    finally:
        socat.terminate()
        socat.wait()
    return elapsed, sent_bytes(log)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    payload = sum(FILES.values())
    with tempfile.TemporaryDirectory() as work:
        make_firmware(os.path.join(work, "firmwarebins"))
        results = {"tool": [], "sb": []}
        for _ in range(rounds):
            for sender in results:
                results[sender].append(one_run(work, sender))
    print(f"payload: {payload} bytes in {len(FILES)} files, {rounds} rounds each, same receiver for both")
    print(f"{'sender':8} {'best s':>8} {'median s':>9} {'wire bytes':>11} {'payload share':>14}")
    medians = {}
    for sender, runs in results.items():
        times = sorted(t for t, _ in runs)
        medians[sender] = times[len(times) // 2]
        wire = runs[0][1]
        print(f"{sender:8} {times[0]:8.3f} {medians[sender]:9.3f} {wire:11d} {payload / wire:14.4%}")
    print(f"time ratio tool/sb (median): {medians['tool'] / medians['sb']:.3f}")


if __name__ == "__main__":
    main()
