#!/usr/bin/python3
# References for Filtered Exp on two recorded ranges whose optima the fit
# reaches only from starts of its search that other starts can crowd out
# (tests/shell/fitting/FilteredFitDocTest.cpp). Run once with Debian's
# python3-numpy and python3-scipy; the printed figures are kept in the test.
#
#   python3 filtered_kept_starts_reference.py WINDOW.txt CASE
#
# WINDOW.txt: the samples the fit sees, one a line, in the recording's own
# units as Vud reads them (vud-fitaudit FILE ENTRY A B filt N HZ --red R0 R1
# --blue S --samples WINDOW.txt; they are neo's raw integers of the same
# samples times the channel's factor, 29196.68 for 2018_12_09 and 633886.27
# for 18425108, checked against python3-neo's AxonRawIO). CASE 0 or 1:
#   0. abf2/2018_12_09_pCLAMP11_0001.abf entry 8, red 600-1020, green
#      1031-1900, blue 1034, 3 components at 800 Hz (sampling 10 kHz);
#   1. abf2/18425108.abf entry 0, red 29310-29395, green 29400-31299, blue
#      29403, 4 components at 2 kHz (sampling 25 kHz).
#
# The model is the command's, built here independently
# (tests/data/expfits/filtered_recording_reference.py): the window from the
# left red cursor to the right green one, the baseline the mean of the
# samples between the red cursors, the start s within the left green
# cursor +- the blue one's distance from it; up to s the baseline, from s on
# an offset and exponentials, through the Gaussian of sigma 0.1325 / fc
# samples, the offset and amplitudes solved at every point. The search: every
# allowed s with every combination of a log-spaced grid of time constants,
# and for time constants that meet, each node of a finer grid with two of
# the rates (the others from the grid) or all n parted 1 % apart about it;
# the best 24 of each kind, and every set at the start of the best of its
# kind, polished by scipy.optimize.least_squares on the logarithms of the
# rates at their s, the best followed along s while a
# neighbour is lower. Prints the lowest sum of squares (raw units) and its
# time constants in samples. Where rates meet, the amplitudes cancel and
# the least squares of the columns lose digits: the polish stops a few
# parts in a million short of the valley's bottom (case 1).
import itertools
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../expfits"))
import filtered_recording_reference as R  # noqa: E402

CASES = [
    # red, green, blue (samples of the entry), components, fc (cycles per sample)
    ((600, 1020), (1031, 1900), 1034, 3, 800 * 1e-4),
    ((29310, 29395), (29400, 31299), 29403, 4, 2000 * 4e-5),
]


def reference(window, case):
    (r0, r1), (g0, g1), blue, n, fc = CASES[case]
    y = np.loadtxt(window)
    c0 = min(r0, g0)
    assert len(y) == g1 - c0 + 1
    base = y[r0 - c0:r1 - c0 + 1].mean()
    shift = abs(min(blue, g1) - g0)
    t0s = g0 - c0
    first, last = max(t0s - shift, 0), min(t0s + shift, len(y) - 1)
    model = R.Model(y, base, fc, first, last)
    grid = 1 / np.geomspace(0.3, 10 * len(y), {3: 9, 4: 7}[n])
    met = 1 / np.geomspace(1.0, 10 * len(y), 25)
    kinds = [[np.array(r) for r in itertools.combinations(grid, n)],
             [np.concatenate([np.array(r), m * np.array([1 / 1.01, 1.01]) ** 0.5])
              for m in met for r in itertools.combinations(grid, n - 2)],
             [m * 1.01 ** (np.arange(n) - (n - 1) / 2) for m in met]]
    starts = []
    for sets in kinds:
        scored = sorted(((model.value(s, rates), s, rates) for s in range(first, last + 1) for rates in sets),
                        key=lambda e: e[0])
        starts += scored[:24]
        # Every set also at the start of the best: a basin whose unpolished
        # value ranks low may still hold the optimum.
        starts += [e for e in scored[24:] if e[1] == scored[0][1]]
    best = None
    for _, s, rates in starts:
        v, r = model.polish(s, rates)
        if best is None or v < best[0]:
            best = (v, s, r)
    for step in (-1, 1):
        moved = False
        while first <= best[1] + step <= last:
            v, r = model.polish(best[1] + step, best[2])
            if not v < best[0]:
                break
            best, moved = (v, best[1] + step, r), True
        if moved:
            break
    v, s, rates = best
    print("case %d: start %d of the window, SS %.11e, tau %s samples" %
          (case, s, v, " ".join("%.6g" % t for t in sorted(1 / rates))))


if __name__ == "__main__":
    reference(sys.argv[1], int(sys.argv[2]))
