#!/usr/bin/python3
"""expand.py RANGES: one audit case a line (FILE ENTRY A B KIND N [TAU]) for every fit kind on each range of RANGES
(FILE ENTRY A B all, or a case line as it is). The fixed time constants: 2 samples and a tenth of the range."""
import sys

for line in open(sys.argv[1]):
    words = line.split("#")[0].split()
    if not words: continue
    if words[-1] != "all":
        print(" ".join(words)); continue
    f, e, a, b = words[:4]
    n = int(b) - int(a) + 1
    tenth = round(n / 10.0, 1)
    for k in (1, 2, 3, 4): print(f, e, a, b, "multi", k)
    for k in (1, 2, 3, 4): print(f, e, a, b, "cg", k)
    for k in (2, 3, 4): print(f, e, a, b, "zs", k)
    for tau in (2.0, tenth):
        for k in (2, 3): print(f, e, a, b, "fixed", k, tau)
    print(f, e, a, b, "prod", 2)
    for tau in (2.0, tenth): print(f, e, a, b, "prodfix", 2, tau)
