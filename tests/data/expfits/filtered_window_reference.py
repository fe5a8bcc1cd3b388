#!/usr/bin/python3
# Reference for the filtered exponential fit of a window that begins inside
# its response (tests/fitting/FilteredFitsTest.cpp): the least-squares
# optimum of the fit's own objective over every start index of the window.
# The model is the baseline up to the start index s, then an offset and
# exponentials; ahead of the window the filter holds the model's first value
# (the baseline for s > 0); the non-causal Gaussian of the program (sigma =
# 0.1325 / fc samples, half width int(4 sigma), weights normalised, the ends
# held). For each s, scipy.optimize.least_squares on the log rates from a
# log-spaced grid (offset and amplitudes solved linearly at every trial).
# Prints the lowest sum of squares of the unrounded model, and the program's
# objective (model and filtered model truncated to integers) there. Run once
# with Debian's python3-scipy; the printed figures are kept in the test.
import itertools
import math

import numpy as np
from scipy.optimize import least_squares

N, FC, BASE, COMPONENTS = 300, 0.1, -500.0, 2


def samples():
    # 800 + 6000 exp(-u/3) + 2500 exp(-u/40) from u = 4 on (the window opens
    # four samples after the onset), truncated, plus integer noise -100..100.
    state, out = 12345, []
    for i in range(N):
        state = (state * 1103515245 + 12345) % 2147483648
        u = i + 4
        out.append(math.trunc(800 + 6000 * math.exp(-u / 3) + 2500 * math.exp(-u / 40)) + (state >> 8) % 201 - 100)
    return np.array(out, dtype=float)


def kernel(fc):
    sigma = 0.1325 / fc
    m = int(4 * sigma)
    w = np.exp(-np.arange(-m, m + 1) ** 2 / (2 * sigma * sigma))
    return w / w.sum()


W = kernel(FC)


def gaussian(x):
    m = (len(W) - 1) // 2
    return np.convolve(np.concatenate([np.full(m, x[0]), x, np.full(m, x[-1])]), W, mode="valid")


def columns(s, rates):
    t = np.arange(N, dtype=float)
    cols = [gaussian((t >= s).astype(float))]
    for r in rates:
        cols.append(gaussian(np.where(t >= s, np.exp(-r * np.maximum(t - s, 0)), 0.0)))
    return np.column_stack(cols), gaussian(np.where(t < s, BASE, 0.0))


def fit_at(y, s):
    def res(log_rates):
        b, fixed = columns(s, np.exp(log_rates))
        return b @ np.linalg.lstsq(b, y - fixed, rcond=None)[0] + fixed - y

    best = None
    for taus in itertools.combinations(np.geomspace(0.5, 10 * N, 8), COMPONENTS):
        r = least_squares(res, np.log(1 / np.array(taus)), xtol=1e-14, ftol=1e-14, gtol=1e-14, max_nfev=3000)
        v = float(r.fun @ r.fun)
        if best is None or v < best[0]:
            best = (v, np.exp(r.x))
    return best


def rounded_objective(y, s, rates):
    b, fixed = columns(s, rates)
    c = np.linalg.lstsq(b, y - fixed, rcond=None)[0]
    t = np.arange(N, dtype=float)
    model = np.full(N, BASE)
    model[s:] = np.trunc(c[0] + sum(a * np.exp(-r * (t[s:] - s)) for a, r in zip(c[1:], rates)))
    return float(np.sum((np.trunc(gaussian(model)) - y) ** 2)), c


if __name__ == "__main__":
    y = samples()
    v, rates, s = min((fit_at(y, s) + (s,) for s in range(N)), key=lambda r: r[0])
    rounded, c = rounded_objective(y, s, rates)
    print("start %d: %.10e (rounded model %.10e)  taus %s  offset and amplitudes %s"
          % (s, v, rounded, " ".join("%.6g" % (1 / r) for r in sorted(rates, reverse=True)),
             " ".join("%.6g" % x for x in c)))
