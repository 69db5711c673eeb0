#!/usr/bin/env python3
"""Package resources with control characters in their names or names Windows cannot hold
as written, the digests of damaged content, and package resources that kvpack refuses to
attach, for the safety tests (names with a NUL or a '=' cannot be given on a command line
to install_make_package.py).

  safety_packages.py control -o OUT --exe EXE [--set SET]
      a resource of the names of SET (control, the default, or windows)
  safety_packages.py control-lines [--set SET]     the standard error a run of it prints
  safety_packages.py control-exe -o OUT --exe-case CASE
      a resource without entries whose executable holds a NUL (CASE: see CONTROL_EXES)
  safety_packages.py control-exe-lines --exe-case CASE
      the standard error a run of that resource prints over a built-in package whose only
      program entry takes the executable's name
  safety_packages.py damaged-md5 FILE              the MD5 of what a "!flipped:" entry of
                                                   FILE decodes to
  safety_packages.py attach --kvpack KVPACK LAUNCHER PACKAGE -o OUT
      LAUNCHER with PACKAGE as its package resource, whatever its names and program path:
      kvpack attaches a stand-in of the same size (see stand_in), whose bytes are then
      replaced by PACKAGE's. A launcher must cope with any resource, and kvpack refuses
      one whose program path the launcher would not start.
"""
import argparse
import hashlib
import os
import struct
import subprocess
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

# Names Windows cannot hold as written, or that the launcher keeps for itself, with the
# harm each could do. The user keeps userdata.db and plugins.txt in the install folder.
WINDOWS = [
    # The launcher's own record, overwritten; its temporaries in any folder.
    b".\\META.toml",
    b"~korvalin-meta.tmp",
    b".\\sub\\~korvalin-partial.tmp",
    b"~Korvalin-Partial.TMP\\x.txt",
    # Windows drops trailing dots and blanks: these are the user's userdata.db.
    b"userdata.db.",
    b".\\userdata.db ",
    # meta.toml reads names back trimmed of white space: the user's plugins.txt.
    b"plugins.txt\xc2\xa0",
    b"\xe3\x80\x80plugins.txt",
    # Characters no Windows name holds: every run would fail to write them.
    b'q"uote.txt',
    b"st*r?.txt",
    b"a<b>|c.txt",
]
SETS = {"control": CONTROL, "windows": WINDOWS}


def shown(name: bytes) -> bytes:
    """`name` as the launcher prints it: the control characters of these names (C0 and DEL)
    as \\xNN."""
    return b"".join(b"\\x%02x" % c if c < 0x20 or c == 0x7F else bytes([c]) for c in name)

# Executables with a NUL in the program's file name.
CONTROL_EXES = {
    "dot": b".\\\x00.exe",
    "parent": b"..\\\x00.exe",
}


def stand_in(package: bytes) -> bytes:
    """`package` with each entry name and the program path replaced by a plain name of the
    same length in bytes (letters; distinct names for distinct entries), so it has the
    same size and layout and no name that kvpack refuses."""
    def plain(length, number):
        letters = ""
        while True:
            letters = chr(ord("a") + number % 26) + letters
            number //= 26
            if number == 0:
                break
        if len(letters) > length:
            sys.exit(f"safety_packages: no plain name of {length} bytes for entry {number}")
        return ("q" * (length - len(letters)) + letters).encode()

    out = bytearray(package[:8])
    p = 8
    number = 0
    while package[p:p + 8] != b"korvalin":
        (n,) = struct.unpack(">I", package[p:p + 4])
        (d,) = struct.unpack_from(">I", package, p + 4 + n)
        out += package[p:p + 4] + plain(n, number) + package[p + 4 + n:p + 8 + n + d + 32]
        p += 8 + n + d + 32
        number += 1
    return bytes(out + b"korvalin" + plain(len(package) - p - 8, number))


def attach(kvpack, launcher, package_file, output):
    with open(package_file, "rb") as f:
        package = f.read()
    substitute = stand_in(package)
    with open(output + ".stand-in", "wb") as f:
        f.write(substitute)
    # --force: the stand-in's program is in neither package, which attach refuses otherwise.
    subprocess.run([kvpack, "attach", launcher, output + ".stand-in", "-o", output, "--force"], check=True,
                   stdout=subprocess.DEVNULL)
    os.remove(output + ".stand-in")
    with open(output, "rb") as f:
        image = f.read()
    if image.count(substitute) != 1:
        sys.exit("safety_packages: the stand-in package is not found once in the launcher")
    with open(output, "wb") as f:
        f.write(image.replace(substitute, package))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["control", "control-lines", "control-exe", "control-exe-lines",
                                            "damaged-md5", "attach"])
    parser.add_argument("files", nargs="*")
    parser.add_argument("-o", dest="output")
    parser.add_argument("--kvpack")
    parser.add_argument("--exe")
    parser.add_argument("--exe-case", choices=sorted(CONTROL_EXES))
    parser.add_argument("--set", choices=sorted(SETS), default="control")
    args = parser.parse_intermixed_args()
    out = sys.stdout.buffer

    if args.command == "control":
        if not args.output or not args.exe:
            sys.exit("safety_packages: control needs -o and --exe")
        entries = [(name, f"forged {i}\n".encode(), False) for i, name in enumerate(SETS[args.set])]
        entries.append((ORDINARY, b"an ordinary entry of the resource\n", False))
        with open(args.output, "wb") as f:
            f.write(package_bytes(args.exe.encode(), entries))
    elif args.command == "control-lines":
        out.write(b"".join(b"skipping unsafe path " + shown(name) + b"\n" for name in SETS[args.set]))
    elif args.command == "control-exe":
        if not args.output or not args.exe_case:
            sys.exit("safety_packages: control-exe needs -o and --exe-case")
        with open(args.output, "wb") as f:
            f.write(package_bytes(CONTROL_EXES[args.exe_case], []))
    elif args.command == "control-exe-lines":
        if not args.exe_case:
            sys.exit("safety_packages: control-exe-lines needs --exe-case")
        exe = CONTROL_EXES[args.exe_case]
        out.write(b"skipping unsafe path " + shown(exe) + b"\nnot starting unsafe program path " + shown(exe) + b"\n")
    elif args.command == "damaged-md5":
        if len(args.files) != 1:
            sys.exit("safety_packages: damaged-md5 needs a file")
        with open(args.files[0], "rb") as f:
            out.write(hashlib.md5(flipped(f.read())).hexdigest().encode() + b"\n")
    else:
        if len(args.files) != 2 or not args.output or not args.kvpack:
            sys.exit("safety_packages: attach needs --kvpack, a launcher, a package and -o")
        attach(args.kvpack, args.files[0], args.files[1], args.output)


if __name__ == "__main__":
    main()
