#!/usr/bin/python3
# Reference optima for the Lorentzian fits of tests/noise/LorentzFitTest.cpp
# (ReachesTheOptimumWithinItsDefaultIterations).
#
# The spectra: F = 4096 densities at f_k = (k + 1) df, df = 5000 Hz / F
# (sampled every 0.1 ms), each the sum of the rows' Lorentzians
# S / (1 + (f / fc)^2) and a white density, times a factor 1 + 0.6 (u_k - 0.5)
# with u_k the k-th draw of splitmix64 (seed 0) as a double in [0, 1): the
# scatter of an averaged periodogram, reproduced bit for bit in the test.
# They are binned as the program bins them (LorentzFit.cpp, BinSpectrum:
# a bin closes when ln f - ln (its first frequency) exceeds 0.02, mean
# frequency and mean density). The fit: n Lorentzians, sum of squares of
# ln(model) - ln(density) over every bin, each corner at most 1000 times the
# Nyquist frequency (where the program fixes a corner that runs away as
# white noise), every parameter as its logarithm.
# scipy.optimize.least_squares (trust region reflective, x_scale 'jac',
# tolerances 1e-15) from a grid of starts: every combination of corners on
# a log grid of 3 Hz to 5 MHz with the levels solved for them, the lowest
# sum of squares kept.
#
# Run once with Debian's python3-numpy and python3-scipy:
#     /usr/bin/python3 lorentz_reference.py
# and keep the printed sums of squares in the test.
import itertools
import math

import numpy as np
from scipy.optimize import least_squares, nnls

MASK = (1 << 64) - 1
F = 4096
NYQUIST = 5000.0
DT = 1e-4
WIDTH = 0.02
HIGHEST = 1000.0 * NYQUIST

ROWS = [
    # (name, n, [(S, fc), ...], white)
    ("one Lorentzian and white noise, two components", 2, [(0.05, 80.0)], 0.002),
    ("two Lorentzians and white noise, three components", 3, [(0.1, 30.0), (0.01, 600.0)], 0.0005),
    ("three Lorentzians and white noise, four components", 4, [(0.2, 10.0), (0.02, 150.0), (0.004, 1500.0)], 0.0002),
]


def splitmix64(count):
    state = 0
    out = []
    for _ in range(count):
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        z = z ^ (z >> 31)
        out.append((z >> 11) * 2.0 ** -53)
    return out


def spectrum(components, white):
    df = NYQUIST / F
    u = splitmix64(F)
    s = []
    for k in range(F):
        f = (k + 1) * df
        d = 0.0
        for level, corner in components:
            r = f / corner
            d += level / (1 + r * r)
        d += white
        s.append(d * (1 + 0.6 * (u[k] - 0.5)) / DT)
    return s


def bins(s):
    df = NYQUIST / F
    density = 1.0 * 1.0 * DT
    x, y = [], []
    start = df
    count = 0
    sum_f = sum_s = sum_b = 0.0

    def add(k):
        nonlocal count, sum_f, sum_s
        count += 1
        sum_f += (k + 1) * df
        sum_s += s[k]

    add(0)
    for j in range(2, F + 1):
        f = j * df
        if math.log(f) - math.log(start) > WIDTH:
            x.append(sum_f / count)
            y.append(density * (sum_s / count - sum_b / count))
            count = 0
            sum_f = sum_s = sum_b = 0.0
            start = f
        add(j - 1)
    return np.array(x), np.array(y)


def fit(x, y, n):
    ly = np.log(y)

    def residuals(q):
        model = np.zeros_like(x)
        for i in range(n):
            model += np.exp(q[2 * i]) / (1 + (x / np.exp(q[2 * i + 1])) ** 2)
        return np.log(model) - ly

    grid = np.exp(np.linspace(math.log(3.0), math.log(HIGHEST), 12))
    lower = np.full(2 * n, -np.inf)
    upper = np.full(2 * n, np.inf)
    upper[1::2] = math.log(HIGHEST)
    best = None
    for corners in itertools.combinations(grid, n):
        basis = np.array([1 / (1 + (x / c) ** 2) for c in corners]).T
        levels, _ = nnls(basis / y[:, None], np.ones_like(y))
        levels = np.maximum(levels, 1e-12 * y.max())
        q0 = np.empty(2 * n)
        q0[0::2] = np.log(levels)
        q0[1::2] = np.log(corners) - (np.array(corners) >= HIGHEST) * 1e-9
        r = least_squares(residuals, q0, bounds=(lower, upper), method="trf", x_scale="jac",
                          ftol=1e-15, xtol=1e-15, gtol=1e-15, max_nfev=20000)
        value = float(np.sum(r.fun ** 2))
        if best is None or value < best[0]:
            best = (value, r.x)
    return best


for name, n, components, white in ROWS:
    x, y = bins(spectrum(components, white))
    value, q = fit(x, y, n)
    order = np.argsort(q[1::2])
    print(name)
    print("  bins %d  sum of squares %.12e" % (len(x), value))
    for i in order:
        print("  S %.6g  fc %.6g" % (math.exp(q[2 * i]), math.exp(q[2 * i + 1])))
