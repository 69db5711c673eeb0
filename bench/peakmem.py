#!/usr/bin/env python3
"""Peak memory of one Linux process (a Wine process started by the given command).

usage: peakmem.py <command> [args...]

Runs the command and samples /proc/<pid>/status about every 0.5 ms until it ends; prints
"<peak RSS KiB> <peak anonymous RSS KiB>" on standard output: the kernel's own high-water
mark of the resident set (rusage, includes mapped files such as the executable's image) and
the highest anonymous (private, not file-backed) resident size seen in the samples. Under
Wine, a Windows program started with the wine loader runs as that very process. Exits with
the command's status.
"""
import os
import subprocess
import sys
import time


def anon_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: peakmem.py <command> [args...]")
    proc = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak_anon = 0
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid == proc.pid:
            break
        peak_anon = max(peak_anon, anon_kib(proc.pid))
        time.sleep(0.0005)
    print(f"{usage.ru_maxrss} {peak_anon}")
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
