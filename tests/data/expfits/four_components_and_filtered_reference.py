#!/usr/bin/python3
# References for the tests of exponential fits with four components, of
# fits whose optimum holds an odd component, and of the filtered
# exponential fit (tests/fitting/PoorMinimumTest.cpp, FilteredFitsTest.cpp):
# the least-squares optimum of each model, found by
# scipy.optimize.least_squares from a log-spaced grid of start time
# constants (the amplitudes and offset solved linearly at every trial).
# The filtered fit's optimum is the minimum of its own objective: the
# model truncated to integers, the baseline before the start index, the
# non-causal Gaussian of the program (sigma = 0.1325 / fc samples, half
# width int(4 sigma), the ends held), each output truncated, searched at
# every allowed start index. Run once with Debian's python3-scipy; the
# printed sums of squares and time constants are kept in the tests.
#
#   four_components_and_filtered_reference.py generated
#   four_components_and_filtered_reference.py four
#   four_components_and_filtered_reference.py multi|zero|fixed|cg SAMPLES FIRST LAST N [TAU]
#   four_components_and_filtered_reference.py filtered SAMPLES FIRST LAST STEP N FC
# SAMPLES: a recording's samples as the program reads them, one a line.
import itertools
import sys

import numpy as np
from scipy.optimize import least_squares

# The tests' noise generator, divided by 4 with C++'s truncation.
from poor_minimum_reference import noise


def trace(n, offset, components):
    t = np.arange(n, dtype=float)
    clean = offset + sum(a * np.exp(-t / tau) for a, tau in components)
    return (np.trunc(clean).astype(np.int64) + noise(n)).astype(float)


def basis(kind, r, t, fixed):
    if kind == "zero":
        last = r[-1]
        cols = [np.exp(-rj * t) - (rj / last) * np.exp(-last * t) for rj in r[:-1]]
    elif kind == "fixed":
        cols = [np.exp(-fixed * t)] + [np.exp(-rj * t) for rj in r]
    else:
        cols = [np.exp(-rj * t) for rj in r]
    return np.column_stack(cols + [np.ones_like(t)])


def residuals(r, kind, t, y, fixed):
    with np.errstate(all="ignore"):
        b = basis(kind, r, t, fixed)
    if not np.all(np.isfinite(b)):
        return np.full_like(y, 1e150)
    c = np.linalg.lstsq(b, y, rcond=None)[0]
    return b @ c - y


def optimum(y, kind, n, tau=None, grid=10):
    t = np.arange(len(y), dtype=float)
    fixed = 1.0 / tau if tau else None
    free = n - 1 if kind == "fixed" else n
    results = []
    for taus in itertools.combinations(np.geomspace(0.3, 3 * len(y), grid), free):
        bounds = (0, np.inf) if kind == "cg" else (-np.inf, np.inf)
        r = least_squares(residuals, 1 / np.array(taus), args=(kind, t, y, fixed), bounds=bounds, x_scale="jac",
                          xtol=1e-14, ftol=1e-14, gtol=1e-14, max_nfev=2000)
        v = float(np.sum(residuals(r.x, kind, t, y, fixed) ** 2))
        if np.isfinite(v):
            results.append((v, 1 / r.x))
    return min(results, key=lambda p: p[0])


def kernel(fc):
    sigma = 0.1325 / fc
    if sigma < 0.61:
        w1 = sigma * sigma / 2
        return np.array([1 - 2 * w1, w1])
    m = min(int(4 * sigma), 999)
    w = np.exp(-np.arange(m + 1) ** 2 / (2 * sigma * sigma))
    return w / (w[0] + 2 * w[1:].sum())


def gaussian(x, w, before):
    m = len(w) - 1
    padded = np.concatenate([np.full(m, before), x, np.full(m, x[-1])])
    return np.convolve(padded, np.concatenate([w[::-1], w[1:]]), mode="valid")


def filtered_objective(y, base, s, rates, c, w):
    t = np.arange(len(y), dtype=float)
    model = np.full(len(y), np.trunc(base))
    model[s:] = np.trunc(c[0] + sum(a * np.exp(-r * (t[s:] - s)) for a, r in zip(c[1:], rates)))
    return float(np.sum((np.trunc(gaussian(model, w, np.trunc(base))) - y) ** 2))


def filtered_optimum(y, base, s, n, w):
    t = np.arange(len(y), dtype=float)

    def columns(rates):
        cols = [gaussian((t >= s).astype(float), w, 0.0)]
        for r in rates:
            cols.append(gaussian(np.where(t >= s, np.exp(-r * np.maximum(t - s, 0)), 0.0), w, 0.0))
        return np.column_stack(cols), gaussian(np.where(t < s, np.trunc(base), 0.0), w, np.trunc(base))

    def res(log_rates):
        b, fixed = columns(np.exp(log_rates))
        return b @ np.linalg.lstsq(b, y - fixed, rcond=None)[0] + fixed - y

    best = None
    for taus in itertools.combinations(np.geomspace(0.3, 2 * len(y), 10), n):
        r = least_squares(res, np.log(1 / np.array(taus)), xtol=1e-13, ftol=1e-13, gtol=1e-13, max_nfev=3000)
        rates = np.exp(r.x)
        b, fixed = columns(rates)
        c = np.linalg.lstsq(b, y - fixed, rcond=None)[0]
        v = filtered_objective(y, base, s, rates, c, w)
        if best is None or v < best[0]:
            best = (v, 1 / rates)
    return best


def show(name, result):
    print("%s: %.10e  taus %s" % (name, result[0], " ".join("%.6g" % v for v in sorted(result[1]))))


if __name__ == "__main__":
    if sys.argv[1] == "generated":
        five = trace(5000, -2000, [(-3000, 2.5), (-4000, 14), (-1500, 74.9), (-500, 460), (-400, 1716)])
        show("five components fitted with four", optimum(five, "multi", 4))
        show("the same, zero slope", optimum(five, "zero", 4, grid=8))
        show("the same, tau 460 fixed", optimum(five, "fixed", 4, tau=460.0))
        show("one component, zero slope, two", optimum(trace(1000, -2000, [(3000, 50)]), "zero", 2, grid=12))
    elif sys.argv[1] == "four":
        # Four components whose time constants the start series misses.
        taus = [14, 74.9, 460, 1716]
        for n, amplitudes in [(2500, [-8000, 3000, -600, -900]), (2000, [-20000, -3000, -500, -300]),
                              (1500, [5000, 1000, 800, 600])]:
            y = trace(n, -100, list(zip(amplitudes, taus)))
            show("four components, %d samples" % n, optimum(y, "multi", 4))
        y = trace(2500, -100, [(2000, tau) for tau in taus])
        show("four components of 2000, 2500 samples, tau 74.9 fixed", optimum(y, "fixed", 4, tau=74.9))
    elif sys.argv[1] == "filtered":
        first, last, step, n, fc = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]), float(sys.argv[7])
        y = np.loadtxt(sys.argv[2], dtype=np.int64)[first:last + 1].astype(float)
        t0s = step - first
        base = y[:t0s].mean()  # the samples before the step
        for s in range(max(t0s - 3, 0), t0s + 4):
            show("start index %d" % s, filtered_optimum(y, base, s, n, kernel(fc)))
    else:
        first, last, n = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
        y = np.loadtxt(sys.argv[2], dtype=np.int64)[first:last + 1].astype(float)
        show(sys.argv[1], optimum(y, sys.argv[1], n, tau=float(sys.argv[6]) if len(sys.argv) > 6 else None))
