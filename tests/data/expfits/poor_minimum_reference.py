#!/usr/bin/python3
# References for the tests of fits that start in the basin of a poor minimum
# (tests/fitting/PoorMinimumTest.cpp): the least-squares optimum of each
# model on the same integer traces as the tests build, found by
# scipy.optimize.least_squares from many starts (the amplitudes solved
# linearly at every trial, then all parameters free together). Run once with
# Debian's python3-scipy; the printed sums of squares and parameters are kept
# in the test as constants.
import itertools

import numpy as np
from scipy.optimize import least_squares


def noise(count, seed=12345):
    # The tests' generator: uniform integers -200..200, here divided by 4
    # with the truncation of C++'s integer division.
    state = seed
    out = []
    for _ in range(count):
        state = (state * 1103515245 + 12345) % 2**31
        out.append(int(((state >> 8) % 401 - 200) / 4))
    return np.array(out, dtype=np.int64)


def two_exponential_trace():
    # A capacitive transient, a slower decay and a slow drift of the holding
    # current, fitted with two exponentials.
    n = 3836
    t = np.arange(n, dtype=float)
    clean = -2400 - 1950 * np.exp(-t / 11.6) - 2500 * np.exp(-t / 98.0) + 680 * np.exp(-t / 18000.0)
    return np.trunc(clean).astype(np.int64) + noise(n)


def product_trace():
    n = 1836
    t = np.arange(n, dtype=float)
    clean = -1780 * (1 + 0.48 * np.exp(-t / 20.0)) * (1 + 1.25 * np.exp(-t / 99.0))
    return np.trunc(clean).astype(np.int64) + noise(n)


def projected(basis, y, t):
    def residuals(p):
        with np.errstate(all="ignore"):
            b = basis(p, t)
        if not np.all(np.isfinite(b)):
            return np.full(len(y), 1e12)
        c = np.linalg.lstsq(b, y, rcond=None)[0]
        return b @ c - y
    return residuals


def best_of(residuals, starts):
    best = None
    for s in starts:
        fit = least_squares(residuals, s, method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=20000)
        ss = float(np.sum(fit.fun ** 2))
        if np.isfinite(ss) and (best is None or ss < best[0]):
            best = (ss, fit.x)
    return best


def main():
    y = two_exponential_trace().astype(float)
    t = np.arange(len(y), dtype=float)
    print("two exponentials: first samples", [int(v) for v in y[:3]])
    two = lambda r, t: np.column_stack([np.exp(-r[0] * t), np.exp(-r[1] * t), np.ones_like(t)])
    taus = np.geomspace(0.5, 3 * len(y), 16)
    ss, r = best_of(projected(two, y, t), [1 / np.array(c) for c in itertools.combinations(taus, 2)])
    c = np.linalg.lstsq(two(r, t), y, rcond=None)[0]
    # All five parameters free from there.
    full = least_squares(lambda p: p[0] + p[1] * np.exp(-p[3] * t) + p[2] * np.exp(-p[4] * t) - y,
                         [c[2], c[0], c[1], r[0], r[1]], method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15)
    print("  ssr %.17g (all free %.17g)" % (ss, float(np.sum(full.fun ** 2))))
    print("  taus %.10g %.10g offset %.10g amplitudes %.10g %.10g" % (1 / r[0], 1 / r[1], c[2], c[0], c[1]))

    y = product_trace().astype(float)
    t = np.arange(len(y), dtype=float)
    print("product: first samples", [int(v) for v in y[:3]])
    rate_a = 1 / 20.0

    def product(p, t):
        u = 1 + p[1] * np.exp(-p[0] * t)
        return np.column_stack([u, np.exp(-rate_a * t) * u])

    taus = np.geomspace(0.5, 3 * len(y), 16)
    ss, p = best_of(projected(product, y, t), [[1 / tb, cb] for tb in taus for cb in (-2, -0.5, 0.5, 2)])
    c = np.linalg.lstsq(product(p, t), y, rcond=None)[0]
    print("  ssr %.17g" % ss)
    print("  tauB %.10g cB %.10g c0 %.10g d %.10g" % (1 / p[0], p[1], c[0], c[1] / c[0]))


if __name__ == "__main__":
    main()
