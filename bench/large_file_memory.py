#!/usr/bin/env python3
"""Peak memory of the command-line tool against the size of the file it sends.

Sends one random file of 1 MiB, 16 MiB and 64 MiB through a socat pty pair
to the project's YMODEM receiver and prints the tool's peak resident set
size (from wait4) and the time for each. Memory that does not grow with the
file shows that the file is streamed block by block.

Run from the repository root after a build: bench/large_file_memory.py
"""
import os
import subprocess
import tempfile
import time

TOOL = os.path.abspath("build/ymodem_applet/ZEdiraVeviduziDidudez")
RECEIVER = os.path.abspath("build/tests/support/ymodem_test_receiver")
SIZES_MIB = (1, 16, 64)


def wait_for(paths, limit=5.0):
    end = time.time() + limit
    while not all(os.path.exists(p) for p in paths):
        if time.time() > end:
            raise RuntimeError("socat did not create the pty pair")
        time.sleep(0.02)


def send(work, size_mib):
    firmware = os.path.join(work, f"fw{size_mib}")
    os.makedirs(firmware)
    with open(os.path.join(firmware, "large.bin"), "wb") as out:
        for _ in range(size_mib):
            out.write(os.urandom(1 << 20))
    sender_end, receiver_end = os.path.join(work, f"s{size_mib}"), os.path.join(work, f"r{size_mib}")
    socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={sender_end}", f"pty,raw,echo=0,link={receiver_end}"],
                             stderr=subprocess.DEVNULL)
    try:
        wait_for([sender_end, receiver_end])
        receiver = subprocess.Popen([RECEIVER, "--port", receiver_end, "--out", os.path.join(work, f"out{size_mib}"),
                                     "--c-interval-ms", "10", "--time-limit-s", "600"], stderr=subprocess.DEVNULL)
        started = time.perf_counter()
        tool = subprocess.Popen([TOOL, "-p", sender_end, "-d", firmware], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(tool.pid, 0)
        elapsed = time.perf_counter() - started
        tool.returncode = os.waitstatus_to_exitcode(status)
        if tool.returncode != 0 or receiver.wait(timeout=30) != 0:
            raise RuntimeError(f"{size_mib} MiB: the transfer failed")
    finally:
        socat.terminate()
        socat.wait()
    return usage.ru_maxrss, elapsed  # ru_maxrss is in KiB on Linux


def main():
    print(f"{'file MiB':>8} {'peak RSS KiB':>13} {'seconds':>8}")
    with tempfile.TemporaryDirectory() as work:
        for size in SIZES_MIB:
            rss, elapsed = send(work, size)
            print(f"{size:8d} {rss:13d} {elapsed:8.1f}")


if __name__ == "__main__":
    main()
