#!/usr/bin/env python3
"""Checks two screenshots of the splash window, taken a few animation ticks apart.

check_screenshots.py <first.png> <second.png> <window x> <window y>
check_screenshots.py --painted <shot.png> <window x> <window y>
check_screenshots.py --turned <first.png> <second.png> <window x> <window y>

Looks at the 226 x 98 window rectangle: the one-pixel outline is (40, 40, 40), the panel
(90, 90, 120), the caption shows white pixels, all within columns 97-192 and rows 33-64 of
the window, the spinner draws something other than the panel within columns 65-96 and
rows 33-64, and what changed between the two screenshots changed there only. Prints one
line per check; exits 1 when any fails. Reads the PNGs with /usr/bin/convert.

The other two forms tell a test when to take its screenshots: --painted runs only the
checks of one screenshot (the whole window is painted, with a spinner frame), --turned only
whether some spinner pixel differs between two (the spinner has moved on).
"""
import subprocess
import sys

W, H = 226, 98
OUTLINE = (40, 40, 40)
PANEL = (90, 90, 120)
WHITE = (255, 255, 255)
SPINNER = (65, 96, 33, 64)   # inclusive column and row ranges in the window
CAPTION = (97, 192, 33, 64)


def window_pixels(path, x, y):
    raw = subprocess.run(["/usr/bin/convert", path, "-crop", f"{W}x{H}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                         check=True, capture_output=True).stdout
    if len(raw) != W * H * 3:
        raise SystemExit(f"{path}: the window rectangle is not inside the screenshot")
    return [[tuple(raw[(r * W + c) * 3:(r * W + c) * 3 + 3]) for c in range(W)] for r in range(H)]


def inside(box, c, r):
    return box[0] <= c <= box[1] and box[2] <= r <= box[3]


def main():
    args = sys.argv[1:]
    mode = args.pop(0) if args and args[0] in ("--painted", "--turned") else "--all"
    shots = 1 if mode == "--painted" else 2
    if len(args) != shots + 2:
        raise SystemExit("usage: check_screenshots.py [--turned] <first.png> <second.png> <window x> <window y>\n"
                         "       check_screenshots.py --painted <shot.png> <window x> <window y>")
    x, y = int(args[shots]), int(args[shots + 1])
    first = window_pixels(args[0], x, y)
    second = window_pixels(args[1], x, y) if shots == 2 else None
    failures = 0

    def check(name, ok, detail=""):
        nonlocal failures
        print(("ok   " if ok else "FAILED ") + name + ("" if ok else f": {detail}"))
        failures += 0 if ok else 1

    if mode != "--turned":
        border = [(c, r) for r in range(H) for c in range(W) if r in (0, H - 1) or c in (0, W - 1)]
        wrong = [(c, r, first[r][c]) for c, r in border if first[r][c] != OUTLINE]
        check("outline is (40, 40, 40)", not wrong, wrong[:5])

        # The panel: everything inside the outline except the spinner and caption cells.
        panel = [(c, r) for r in range(1, H - 1) for c in range(1, W - 1)
                 if not inside(SPINNER, c, r) and not inside(CAPTION, c, r)]
        wrong = [(c, r, first[r][c]) for c, r in panel if first[r][c] != PANEL]
        check("panel is (90, 90, 120)", not wrong, wrong[:5])

        white = [(c, r) for r in range(H) for c in range(W) if first[r][c] == WHITE]
        caption_white = [p for p in white if inside(CAPTION, *p)]
        check("caption shows white pixels", len(caption_white) >= 20, f"{len(caption_white)} white pixels")
        stray = [p for p in white if not inside(CAPTION, *p) and not inside(SPINNER, *p)]
        check("no white outside the caption and spinner", not stray, stray[:5])

        drawn = [(c, r) for r in range(H) for c in range(W) if inside(SPINNER, c, r) and first[r][c] != PANEL]
        check("spinner draws a frame", len(drawn) >= 20, f"{len(drawn)} pixels differ from the panel")

    if second is not None:
        changed = [(c, r) for r in range(H) for c in range(W) if first[r][c] != second[r][c]]
        check("spinner changes between the screenshots", any(inside(SPINNER, *p) for p in changed),
              "no pixel of the spinner changed")
        if mode != "--turned":
            outside = [p for p in changed if not inside(SPINNER, *p)]
            check("nothing else changes", not outside, outside[:5])

    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
