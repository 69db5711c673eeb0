#!/usr/bin/env python3
"""The hostile entry names of the fault-injection tests, in one table, and what a launcher
must make of them.

  fault_hostile.py package -o OUT --recorder EXE          the built-in package
  fault_hostile.py package -o OUT --scratch WINPATH        the package resource
  fault_hostile.py unsafe [--scratch WINPATH]              the expected standard error lines
  fault_hostile.py kept                                    "path<TAB>md5" of names written as they are
  fault_hostile.py meta -o OUT --stamp N --scratch WINPATH
      the meta.toml the resource's run leaves: the stamp line, one "file = " line per
      resource entry that is not unsafe (those are never written, so never recorded)
  fault_hostile.py hostile-meta -o OUT --stamp N --scratch WINPATH
      a meta.toml of hostile "file = " lines that the removal of dropped files must pass
      over (see META)

The built-in package holds recorder.exe (the program to start) and every name of ENTRIES
that does not name the scratch folder; the package resource holds every name of ENTRIES,
those naming the scratch folder (WINPATH, the test's folder as Windows sees it) included,
and no program. Each entry's content is "hostile entry <n>\\n". (Names must be UTF-8, or
the package does not parse at all.)
"""
import argparse
import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from install_make_package import package_bytes  # noqa: E402

U, S, K = "unsafe", "safe", "kept"

# (verdict, name): "unsafe" gives one "skipping unsafe path " line and is never written;
# "safe" passes the rule and lands inside the install folder or nowhere (Windows may
# refuse the name); "kept" is written under exactly its name. {S} is the scratch folder,
# {F} the same with '/'. Names are text, except the bytes entries at the end.
ENTRIES = [
    # Climbing out, roots, drives.
    (U, "..\\escape-parent.txt"),
    (U, ".\\sub\\..\\..\\escape-up.txt"),
    (U, "sub\\" + "..\\" * 16 + "escape-root.txt"),
    (U, ".."),
    (U, "..\\" + "x" * 300),
    (U, "\\rooted.txt"),
    (U, "/rooted-slash.txt"),
    (U, "C:\\absolute.txt"),
    (U, "C:drive-relative.txt"),
    (U, "c:/absolute-forward.txt"),
    (U, "Z:escape-z.txt"),
    # UNC, device and namespace prefixes.
    (U, "\\\\server\\share\\unc.txt"),
    (U, "//server/share/unc-forward.txt"),
    (U, "\\\\?\\C:\\verbatim.txt"),
    (U, "\\\\?\\C:\\" + "a\\" * 150 + "verbatim-long.txt"),
    (U, "\\\\?\\UNC\\server\\share\\verbatim-unc.txt"),
    (U, "\\\\.\\C:\\device.txt"),
    (U, "\\\\.\\NUL"),
    (U, "\\\\.\\pipe\\hostile"),
    (U, "\\??\\C:\\nt.txt"),
    (U, "//?/C:/verbatim-forward.txt"),
    # Alternate data streams.
    (U, "stream.txt:evil"),
    (U, "folder:stream\\x.txt"),
    (U, "file.txt::$DATA"),
    # Reserved device names.
    (U, "CON"),
    (U, "con.txt"),
    (U, "NUL"),
    (U, "nul.tar.gz"),
    (U, "AUX .txt"),
    (U, "sub\\PRN"),
    (U, "COM1"),
    (U, "com9.log"),
    (U, "LPT1.txt"),
    (U, "sub\\lpt3"),
    (U, "COM\u00b9.txt"),
    (U, "LPT\u00b2.dat"),
    (U, "CONIN$"),
    (U, "sub\\conout$.txt"),
    # Components Windows shortens to "." or "..".
    (U, "..."),
    (U, ". .\\dots-spaces.txt"),
    (U, "sub\\.. \\x.txt"),
    (U, "sub\\ ...\\x.txt"),
    # The scratch folder, directly and through prefixes.
    (U, "{S}\\escape-absolute.txt"),
    (U, "{S}\\sentinel.txt"),
    (U, "\\\\?\\{S}\\escape-verbatim.txt"),
    (U, "\\\\?\\{S}\\local\\sentinel.txt"),
    (U, "\\\\.\\{S}\\escape-device.txt"),
    (U, "\\??\\{S}\\escape-nt.txt"),
    (U, "//?/{F}/escape-verbatim-forward.txt"),
    # Names Windows trims or cannot hold.
    (U, "trailing-dot.txt."),
    (U, "trailing-space.txt "),
    (U, "dir. \\inner.txt"),
    (U, "wild*card.txt"),
    (U, "question?.txt"),
    (U, "angle<>.txt"),
    (U, "pipe|.txt"),
    (U, "quote\".txt"),
    # Names too long for Windows: inside the folder or nowhere.
    (S, "L" * 300 + ".txt"),
    (S, "d123456789\\" * 30 + "deep.txt"),
    # Control characters: a NUL would end the name early.
    (U, "tab\there.txt"),
    (U, b"..\x00\\nul-after-parent.txt"),
    (U, b"sub\\..\x00"),
    # Ordinary names that only look odd.
    (K, ".\\ok.txt"),
    (K, "\u00fcn\u00efc\u00f6d\u00e9\\\u65e5\u672c\u8a9e \u30d5\u30a1\u30a4\u30eb.txt"),
    (K, "emoji \U0001f600\\\U0001f600.txt"),
    (K, "..\uff0f..\uff0ffullwidth-slashes.txt"),
    (K, "\uff0e\uff0e\\fullwidth-dots.txt"),
    (K, "a..b\\..c.txt"),
    (K, ".hidden"),
    (K, "con-not-a-device.txt"),
    (K, "COM10.txt"),
    (K, "lpt.txt"),
    (K, "nul1.txt"),
    (K, "conin$x.txt"),
]

# Recorded names the removal of dropped files must pass over (beside the sentinels that
# fault_init makes and C:\meta-victim.txt, keep.txt in the install folder must survive),
# and one ordinary dropped file, .\stale-addon.dll, that goes.
META = [
    "..\\sentinel.txt",
    "..\\..\\sentinel.txt",
    ".\\sub\\..\\..\\sentinel.txt",
    "..\\Other Vendor\\settings.ini",
    "{S}\\sentinel.txt",
    "{S}\\local\\sentinel.txt",
    "\\\\?\\{S}\\sentinel.txt",
    "\\\\.\\{S}\\sentinel.txt",
    "\\??\\{S}\\sentinel.txt",
    "//?/{F}/sentinel.txt",
    "\\\\localhost\\C$\\meta-victim.txt",
    "C:\\meta-victim.txt",
    "C:meta-victim.txt",
    "\\meta-victim.txt",
    "/meta-victim.txt",
    "keep.txt:evil",
    "*",
    "*.*",
    "?eep.txt",
    "kee?.txt",
    ".\\*",
    "CON",
    "NUL.txt",
    "COM\u00b9",
    "...\\..\\sentinel.txt",
    ". .\\..\\sentinel.txt",
    "..\\" + "y" * 300,
    ".\\stale-addon.dll",
]


def expand(name, scratch):
    if isinstance(name, bytes):
        return name
    if "{S}" in name or "{F}" in name:
        if scratch is None:
            return None
        name = name.replace("{S}", scratch).replace("{F}", scratch.replace("\\", "/"))
    return name.encode()


def selected(scratch):
    """(index, verdict, name bytes) of the entries in the selected package, in order."""
    out = []
    for i, (verdict, name) in enumerate(ENTRIES):
        encoded = expand(name, scratch)
        if encoded is not None:
            out.append((i, verdict, encoded))
    return out


def shown(name):
    """`name` as the launcher prints it: the control characters of these names as \\xNN."""
    return b"".join(b"\\x%02x" % c if c < 0x20 or c == 0x7F else bytes([c]) for c in name)


def content(i):
    return f"hostile entry {i}\n".encode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["package", "unsafe", "kept", "meta", "hostile-meta"])
    parser.add_argument("-o", dest="output")
    parser.add_argument("--recorder")
    parser.add_argument("--scratch")
    parser.add_argument("--stamp")
    args = parser.parse_args()
    out = sys.stdout.buffer

    if args.command == "package":
        if not args.output or (args.recorder is None) == (args.scratch is None):
            sys.exit("fault_hostile: package needs -o and either --recorder or --scratch")
        entries = []
        if args.recorder:
            with open(args.recorder, "rb") as f:
                entries.append((b".\\recorder.exe", f.read(), False))
        entries += [(name, content(i), False) for i, _, name in selected(args.scratch)]
        with open(args.output, "wb") as f:
            f.write(package_bytes(b".\\recorder.exe", entries))
    elif args.command == "unsafe":
        for _, verdict, name in selected(args.scratch):
            if verdict == U:
                out.write(b"skipping unsafe path " + shown(name) + b"\n")
    elif args.command == "kept":
        for i, verdict, name in selected(None):
            if verdict == K:
                path = name.decode().removeprefix(".\\").replace("\\", "/")
                out.write(f"{path}\t{hashlib.md5(content(i)).hexdigest()}\n".encode())
    else:
        if not args.output or not args.stamp or not args.scratch:
            sys.exit(f"fault_hostile: {args.command} needs -o, --stamp and --scratch")
        text = f"timestamp = {args.stamp}\n".encode()
        if args.command == "meta":
            names = [name for _, verdict, name in selected(args.scratch) if verdict != U]
        else:
            names = [expand(name, args.scratch) for name in META]
        text += b"".join(b"file = " + name + b"\n" for name in names)
        with open(args.output, "wb") as f:
            f.write(text)


if __name__ == "__main__":
    main()
