#!/usr/bin/python3
# Reference for the filtered exponential fit of abf1/05210017_vc_abf1.abf,
# entry 0, channel 0, for cursor placements a lab leaves
# (tests/shell/fitting/FilteredFitDocTest.cpp). Run once with Debian's
# python3-numpy and python3-scipy; the printed figures are kept in the test.
#
# The command's model, built here from the samples alone: the fit window
# runs from the left red cursor, or the left green one where that lies
# first, to the right green one; the baseline is the mean of the samples
# between the red cursors (inclusive); the response starts at a sample s
# within the left green cursor +- the distance of the blue one from it (the
# blue one beyond the right green cursor counts as on it), clamped to the
# window. Up to s the model is the baseline, from s on an offset and
# exponentials; it is seen through the Gaussian of sigma = 0.1325 / fc
# samples (half width int(4 sigma), weights normalised; below sigma 0.61
# the three taps sigma^2/2, 1 - sigma^2, sigma^2/2), the window's ends held
# (so ahead of a start on the first sample the filter sees the response's
# first value, the baseline otherwise).
#
# The search: every allowed s with every combination of a log-spaced grid
# of time constants (0.3 samples to 10x the window), the offset and
# amplitudes solved linearly (variable projection); the best 12 (s, set)
# pairs polished by scipy.optimize.least_squares on the log rates at their
# s, and the best polished one followed along s while a neighbour is lower.
# Prints the lowest sum of squares (raw units and pA^2) and the time
# constants in ms.
import itertools
import struct
import sys

import numpy as np
from scipy.optimize import least_squares

PATH = "/work/shared/testdata/abf1/05210017_vc_abf1.abf"
DT = 5e-5  # s
GAIN = 0.03051757668  # pA per raw unit, channel 0


def samples():
    raw = open(PATH, "rb").read()
    data_block = struct.unpack_from("<i", raw, 40)[0]
    channels = struct.unpack_from("<h", raw, 120)[0]
    per_episode = struct.unpack_from("<i", raw, 138)[0]
    data = np.frombuffer(raw, dtype="<i2", offset=512 * data_block)
    return data[:per_episode][0::channels].astype(float)


def kernel(fc):
    sigma = 0.1325 / fc
    if sigma < 0.61:
        return np.array([sigma * sigma / 2, 1 - sigma * sigma, sigma * sigma / 2])
    m = int(4 * sigma)
    w = np.exp(-np.arange(-m, m + 1) ** 2 / (2 * sigma * sigma))
    return w / w.sum()


class Model:
    def __init__(self, y, base, fc, first, last):
        self.y, self.base, self.w = y, base, kernel(fc)
        self.first, self.last = first, last
        self.t = np.arange(len(y), dtype=float)

    def filt(self, x):
        m = (len(self.w) - 1) // 2
        return np.convolve(np.concatenate([np.full(m, x[0]), x, np.full(m, x[-1])]), self.w, mode="valid")

    def columns(self, s, rates):
        t = self.t
        cols = [self.filt((t >= s).astype(float))]
        for r in rates:
            cols.append(self.filt(np.where(t >= s, np.exp(-r * np.maximum(t - s, 0)), 0.0)))
        return np.column_stack(cols), self.filt(np.where(t < s, self.base, 0.0))

    def value(self, s, rates):
        b, fixed = self.columns(s, rates)
        z = self.y - fixed
        c, *_ = np.linalg.lstsq(b, z, rcond=None)
        r = z - b @ c
        return float(r @ r)

    def polish(self, s, rates):
        def res(log_rates):
            b, fixed = self.columns(s, np.exp(log_rates))
            z = self.y - fixed
            return z - b @ np.linalg.lstsq(b, z, rcond=None)[0]

        fit = least_squares(res, np.log(rates), xtol=1e-13, ftol=1e-13, gtol=1e-13, max_nfev=2000)
        return float(fit.fun @ fit.fun), np.exp(fit.x)


def reference(first_red, last_red, green_left, green_right, blue, n, hz):
    y_all = samples()
    c0 = min(first_red, green_left)
    y = y_all[c0:green_right + 1]
    base = y_all[first_red:last_red + 1].mean()
    blue = min(blue, green_right)
    shift = abs(blue - green_left)
    t0s = green_left - c0
    first, last = max(t0s - shift, 0), min(t0s + shift, len(y) - 1)
    model = Model(y, base, hz * DT, first, last)
    grid = 1 / np.geomspace(0.3, 10 * len(y), {1: 24, 2: 12, 3: 9}[n])
    scored = []
    for s in range(first, last + 1):
        for rates in itertools.combinations(grid, n):
            scored.append((model.value(s, np.array(rates)), s, np.array(rates)))
    scored.sort(key=lambda e: e[0])
    best = None
    for _, s, rates in scored[:12]:
        v, r = model.polish(s, rates)
        if best is None or v < best[0]:
            best = (v, s, r)
    # Along s while a neighbour, polished from the same rates, is lower.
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
    taus = sorted(1e3 * DT / rates)
    print("red %d/%d green %d/%d blue %d, %d components at %g Hz: start %d (sample %d), SS %.8e raw = %.6f pA^2, "
          "tau %s ms" % (first_red, last_red, green_left, green_right, blue, n, hz, s, c0 + s, v, v * GAIN * GAIN,
                         " ".join("%.6g" % x for x in taus)))


PLACEMENTS = [
    # As the recording opens, the green cursors on the transient at the end of the step.
    (5999, 11999, 2043, 4000, 14999, 2, 2000),
    (5999, 11999, 2043, 4000, 14999, 1, 2000),
    (5999, 11999, 2043, 4000, 14999, 3, 2000),
    (5999, 11999, 2043, 4000, 14999, 2, 5000),
    # The blue cursor 10 samples before the green one.
    (5999, 11999, 2043, 4000, 2033, 2, 2000),
    # The transient at the start of the step, the red cursors on the baseline before it.
    (100, 1000, 1045, 2030, 1035, 2, 2000),
]

if __name__ == "__main__":
    for placement in PLACEMENTS if len(sys.argv) < 2 else [PLACEMENTS[int(sys.argv[1])]]:
        reference(*placement)
