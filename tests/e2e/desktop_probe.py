#!/usr/bin/env python3
"""Small questions the shell drivers ask about a desktop, each answered on stdout; the exit
status says whether there was an answer.
  desktop_probe.py window REPORT NAME   the named window of the program's report: x y w h
  desktop_probe.py icon X Y W H         a PPM picture of the screen on stdin: the box of the
                                        coloured pixels in the panel at X Y W H, as its centre
                                        on the screen, width and height
"""
import sys

import e2e_support


def window(report_path, name):
    w = e2e_support.window_in(e2e_support.read_report(report_path), name)
    if not w:
        return 1
    print(w["x"], w["y"], w["w"], w["h"])
    return 0


def read_ppm(data):
    fields, at = [], 0
    while len(fields) < 4:  # P6 width height maxval, then one white space
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise SystemExit("not a P6 picture of one byte a colour")
    return int(fields[1]), int(fields[2]), data[at + 1:]


def icon(left, top, width, height):
    w, _, pixels = read_ppm(sys.stdin.buffer.read())

    def colourful(i):
        r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
        return max(r, g, b) - min(r, g, b) > 80
    # The panel, its text and the tray's own icons are shades of grey; the notifier's envelope
    # is coloured (a wait asks again through its blink).
    found = [(x, y) for y in range(top, top + height) for x in range(left, left + width)
             if colourful(3 * (y * w + x))]
    if len(found) < 20:
        return 1
    xs, ys = [p[0] for p in found], [p[1] for p in found]
    print((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2,
          max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
    return 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["window"] and len(sys.argv) == 4:
        sys.exit(window(sys.argv[2], sys.argv[3]))
    if sys.argv[1:2] == ["icon"] and len(sys.argv) == 6:
        sys.exit(icon(*map(int, sys.argv[2:])))
    sys.exit(__doc__)
