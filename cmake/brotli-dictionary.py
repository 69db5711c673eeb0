#!/usr/bin/env python3
"""Writes Brotli's static dictionary (RFC 7932, appendix A: 122,784 bytes), as Brotli's own
c/common/dictionary.c spells it out, compressed by the brotli tool at quality 1 with a
128 KiB window. Qualities 0 and 1 never refer to the static dictionary, so the output
decodes while the dictionary is still missing (common/brotli_dictionary_win.c).

usage: brotli-dictionary.py <dictionary.c> <brotli tool> <output>
"""
import os
import re
import subprocess
import sys

SIZE = 122784


def fail(message):
    print(f"brotli-dictionary: {message}", file=sys.stderr)
    sys.exit(1)


def main():
    if len(sys.argv) != 4:
        fail("usage: brotli-dictionary.py <dictionary.c> <brotli tool> <output>")
    source, tool, output = sys.argv[1:]
    try:
        text = open(source, encoding="ascii").read()
    except OSError as e:
        fail(f"cannot read {source}: {e.strerror}")
    start = text.find("kBrotliDictionaryData[] =")
    if start < 0:
        fail(f"no kBrotliDictionaryData in {source}")
    body = text[text.index("{", start) + 1:text.index("}", start)]
    data = bytes(int(n) for n in re.findall(r"\d+", body))
    if len(data) != SIZE:
        fail(f"{source} holds {len(data)} dictionary bytes, not {SIZE}")
    tmp = output + ".tmp"
    try:
        subprocess.run([tool, "--quality=1", "--lgwin=17", "--force", "--stdout"], input=data,
                       stdout=open(tmp, "wb"), check=True)
    except (OSError, subprocess.CalledProcessError) as e:
        fail(f"{tool} failed: {e}")
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
