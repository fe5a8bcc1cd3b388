#!/usr/bin/python3
# References for the generated traces of tests/fitting/OddOptimaTest.cpp:
# for each fit kind, traces whose least-squares optimum holds a growing
# component, a component shorter than one sample, or a slope (a time
# constant running far beyond the window). The optimum of each model on the
# same integer traces as the test builds comes from scipy's least_squares
# (Levenberg-Marquardt) from every combination of a log-spaced grid of time
# constants, the amplitudes and offset solved linearly at every trial
# (variable projection), then polished with signed rates (a rate may pass 0
# to a growing exponential) from the best few and from growing starts. Run
# once with Debian's python3-numpy and python3-scipy; the printed sums of
# squares are kept in the test as constants.
import itertools
import warnings

import numpy as np
from scipy.optimize import least_squares

warnings.simplefilter("ignore")

N = 1200


def noise(count, seed=12345):
    # The tests' generator: uniform integers -200..200, divided by 4 with
    # the truncation of C++'s integer division.
    state = seed
    out = []
    for _ in range(count):
        state = (state * 1103515245 + 12345) % 2**31
        out.append(int(((state >> 8) % 401 - 200) / 4))
    return np.array(out, dtype=np.int64)


T = np.arange(N, dtype=float)
TRACES = {
    "growing": 800 - 2500 * np.exp(-T / 30) + 150 * np.exp(T / 400),
    "growing, zero slope": 800 - 2500 * np.exp(-T / 30) + 502.25 * np.exp(-T / 6) + 150 * np.exp(T / 400),
    "brief": 600 - 2000 * np.exp(-T / 80) + 4000 * np.exp(-T / 0.4),
    "decay": 600 - 2000 * np.exp(-T / 80),
    "slope": 500 - 2000 * np.exp(-T / 60) + 0.6 * T,
    "product, growing": -1500 * (1 - 0.8 * np.exp(-T / 40)) * (1 + 0.05 * np.exp(T / 300)),
    "product, brief": -1500 * (1 + 0.9 * np.exp(-T / 60)) * (1 + 2 * np.exp(-T / 0.4)),
    "product, slope": -1500 * (1 - 0.7 * np.exp(-T / 50)) * (1 + 0.0004 * T),
}


def trace(name):
    return (np.trunc(TRACES[name]).astype(np.int64) + noise(N)).astype(float)


def lm(residuals, x0):
    try:
        fit = least_squares(residuals, x0, method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=4000)
        return float(fit.fun @ fit.fun), fit.x
    except Exception:
        return np.inf, x0


def sums(mode, y, n, fixed=None):
    """The optimum of n exponentials and an offset (mode multi, cg: rates >= 0, zs: zero slope at t = 0, fixed: the
    first rate fixed)."""
    scale = y.std()
    ys = (y - y.mean()) / scale

    def basis(r):
        if fixed is not None: r = np.concatenate([[fixed], r])
        with np.errstate(all="ignore"):
            e = np.exp(-np.outer(r, T))
            if mode == "zs":
                if r[-1] == 0: return None
                cols = [np.ones(N)] + [e[j] - r[j] / r[-1] * e[-1] for j in range(len(r) - 1)]
            else:
                cols = [np.ones(N)] + list(e)
        b = np.array(cols).T
        return b if np.all(np.isfinite(b)) else None

    def residual(rates, target):
        b = basis(rates)
        if b is None: return np.full(N, 1e6)
        c = np.linalg.lstsq(b, target, rcond=None)[0]
        return target - b @ c

    k = n - (fixed is not None)
    grid = np.geomspace(0.3, 20 * N, {1: 24, 2: 16, 3: 10}[k])
    found = sorted((lm(lambda x: residual(np.exp(x), ys), np.log(1 / np.array(c))) for c in
                    itertools.combinations(grid, k)), key=lambda f: f[0])
    candidates = [np.exp(x) for _, x in found[:3]]
    if mode != "cg":
        starts = candidates + []
        for c in itertools.combinations(np.geomspace(2, 20 * N, 6), k):
            for grow in range(k):
                r = 1 / np.array(c)
                r[grow] = -1 / (5 * N)
                starts.append(r)
        candidates += [x for _, x in sorted((lm(lambda x: residual(x, ys), s) for s in starts), key=lambda f: f[0])[:3]]
    best = min(candidates, key=lambda r: float(residual(r, y) @ residual(r, y)))
    res = residual(best, y)
    return float(res @ res), 1 / best


def product(y, fixed_a=None):
    """The optimum of (c0 + c1 exp(-rA t)) (1 + cB exp(-rB t)), rA free or fixed, rates of either sign."""
    scale = y.std()
    ys = y / scale

    def basis(p):
        ra, rb, cb = (p[0], p[1], p[2]) if fixed_a is None else (fixed_a, p[0], p[1])
        with np.errstate(all="ignore"):
            u = 1 + cb * np.exp(-rb * T)
            b = np.column_stack([u, np.exp(-ra * T) * u])
        return b if np.all(np.isfinite(b)) else None

    def residual(p, target):
        b = basis(p)
        if b is None: return np.full(N, 1e6)
        c = np.linalg.lstsq(b, target, rcond=None)[0]
        return target - b @ c

    taus = np.geomspace(0.3, 20 * N, 9 if fixed_a is None else 14)
    cbs = [-0.9, -0.5, -0.2, 0.05, 0.3, 1, 3]
    if fixed_a is None:
        starts = [np.array([1 / u, 1 / v, c]) for u in taus for v in taus if u > v for c in cbs]
        starts += [np.array([1 / u, -1 / v, c]) for u in taus for v in taus[4:] for c in cbs]
        starts += [np.array([-1 / v, 1 / u, c]) for u in taus for v in taus[4:] for c in cbs]
    else:
        starts = [np.array([s / v, c]) for v in taus for s in (1, -1) for c in cbs]
    best = min((lm(lambda p: residual(p, ys), s) for s in starts), key=lambda f: f[0])[1]
    res = residual(best, y)
    ra, rb = (best[0], best[1]) if fixed_a is None else (fixed_a, best[0])
    return float(res @ res), (1 / ra, 1 / rb, best[-1])


def main(only=None):
    cases = [
        ("plain, growing", "growing", lambda y: sums("multi", y, 2)),
        ("plain, brief", "brief", lambda y: sums("multi", y, 2)),
        ("plain, slope", "slope", lambda y: sums("multi", y, 2)),
        ("cg, growing", "growing", lambda y: sums("cg", y, 2)),
        ("cg, brief", "brief", lambda y: sums("cg", y, 2)),
        ("cg, slope", "slope", lambda y: sums("cg", y, 2)),
        ("zero slope, growing", "growing, zero slope", lambda y: sums("zs", y, 3)),
        ("zero slope, brief", "decay", lambda y: sums("zs", y, 2)),
        ("zero slope, slope", "slope", lambda y: sums("zs", y, 3)),
        ("fixed, growing", "growing", lambda y: sums("fixed", y, 2, 1 / 30)),
        ("fixed, brief", "brief", lambda y: sums("fixed", y, 2, 1 / 80)),
        ("fixed, slope", "slope", lambda y: sums("fixed", y, 2, 1 / 60)),
        ("product, growing", "product, growing", lambda y: product(y)),
        ("product, brief", "product, brief", lambda y: product(y)),
        ("product, slope", "product, slope", lambda y: product(y)),
        ("product fixed, growing", "product, growing", lambda y: product(y, 1 / 40)),
        ("product fixed, brief", "product, brief", lambda y: product(y, 1 / 60)),
        ("product fixed, slope", "product, slope", lambda y: product(y, 1 / 50)),
    ]
    for name, trace_name, fit in cases:
        if only and name not in only: continue
        y = trace(trace_name)
        ss, taus = fit(y)
        print("%-24s first samples %s  ssr %.10e  taus %s" % (name, [int(v) for v in y[:3]], ss,
                                                               " ".join("%.6g" % v for v in taus)))


if __name__ == "__main__":
    import sys
    main(sys.argv[1:])
