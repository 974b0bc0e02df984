#!/usr/bin/env python3
"""Prints the simple upper-case mapping of Python's Unicode database as runs for
notifier/core/upper_case.cpp: {first, count, stride, delta}.

The simple mapping is the one-character upper case; where Python only knows a longer full
mapping (SpecialCasing), the one-character title case stands in when there is one (the Greek
letters with a subscript iota), else the character maps to itself (sharp s, ligatures).
"""
import unicodedata


def simple_upper(c):
    u = c.upper()
    if len(u) == 1:
        return u
    t = c.title()
    if len(t) == 1 and t != c:
        return t
    return c


def main():
    pairs = []
    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        u = simple_upper(chr(cp))
        if ord(u) != cp:
            pairs.append((cp, ord(u)))
    runs = []
    i = 0
    while i < len(pairs):
        first, target = pairs[i]
        delta = target - first
        best = (1, 1)
        for stride in (1, 2):
            n = 1
            while (i + n < len(pairs) and pairs[i + n][0] == first + n * stride
                   and pairs[i + n][1] - pairs[i + n][0] == delta):
                n += 1
            if n > best[0]:
                best = (n, stride)
        runs.append((first, best[0], best[1], delta))
        i += best[0]
    print(f"// Unicode {unicodedata.unidata_version}: {len(pairs)} mappings in {len(runs)} runs.")
    for first, count, stride, delta in runs:
        print(f"    {{0x{first:05X}, {count}, {stride}, {delta}}},")


if __name__ == "__main__":
    main()
