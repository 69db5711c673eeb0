#!/usr/bin/env python3
"""Package resources with control characters in their names, and the digests of damaged
content, for the safety tests (names with a NUL or a '=' cannot be given on a command
line to install_make_package.py).

  safety_packages.py control -o OUT --exe EXE      a resource of the CONTROL names
  safety_packages.py control-lines                 the standard error a run of it prints
  safety_packages.py control-exe -o OUT --exe-case CASE
      a resource without entries whose executable holds a NUL (CASE: see CONTROL_EXES)
  safety_packages.py control-exe-lines --exe-case CASE
      the standard error a run of that resource prints over a built-in package whose only
      program entry takes the executable's name
  safety_packages.py damaged-md5 FILE              the MD5 of what a "!flipped:" entry of
                                                   FILE decodes to
"""
import argparse
import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from install_make_package import flipped, package_bytes  # noqa: E402

# Names holding a character of U+0000..U+001F, with the harm each could do, and one
# ordinary entry after them. Each carries "forged <n>\n".
CONTROL = [
    # A line feed in a recorded name adds a record of its own to meta.toml; the next run
    # without the resource then deletes the "recorded" file.
    b"notes\nfile = userdata.db",
    b"notes\r\nfile = .\\userdata.db",
    # Every Windows call ends the name at the NUL: the user's file would be overwritten.
    b".\\userdata.db\x00.txt",
    b"tab\there.txt",
    b"bell\x07.txt",
    b"sub\\\x1f\\unit.txt",
]
ORDINARY = b".\\extra.txt"

# Executables with a NUL in the program's file name.
CONTROL_EXES = {
    "dot": b".\\\x00.exe",
    "parent": b"..\\\x00.exe",
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["control", "control-lines", "control-exe", "control-exe-lines",
                                            "damaged-md5"])
    parser.add_argument("file", nargs="?")
    parser.add_argument("-o", dest="output")
    parser.add_argument("--exe")
    parser.add_argument("--exe-case", choices=sorted(CONTROL_EXES))
    args = parser.parse_args()
    out = sys.stdout.buffer

    if args.command == "control":
        if not args.output or not args.exe:
            sys.exit("safety_packages: control needs -o and --exe")
        entries = [(name, f"forged {i}\n".encode(), False) for i, name in enumerate(CONTROL)]
        entries.append((ORDINARY, b"an ordinary entry of the resource\n", False))
        with open(args.output, "wb") as f:
            f.write(package_bytes(args.exe.encode(), entries))
    elif args.command == "control-lines":
        out.write(b"".join(b"skipping unsafe path " + name + b"\n" for name in CONTROL))
    elif args.command == "control-exe":
        if not args.output or not args.exe_case:
            sys.exit("safety_packages: control-exe needs -o and --exe-case")
        with open(args.output, "wb") as f:
            f.write(package_bytes(CONTROL_EXES[args.exe_case], []))
    elif args.command == "control-exe-lines":
        if not args.exe_case:
            sys.exit("safety_packages: control-exe-lines needs --exe-case")
        exe = CONTROL_EXES[args.exe_case]
        out.write(b"skipping unsafe path " + exe + b"\nnot starting unsafe program path " + exe + b"\n")
    else:
        if not args.file:
            sys.exit("safety_packages: damaged-md5 needs a file")
        with open(args.file, "rb") as f:
            out.write(hashlib.md5(flipped(f.read())).hexdigest().encode() + b"\n")


if __name__ == "__main__":
    main()
