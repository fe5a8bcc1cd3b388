#!/usr/bin/python3
# References for tests/fitting/ComponentNotesTest.cpp: on the same integer
# traces as the test builds, the least-squares optimum of an offset and k
# exponentials, and where the optimum has time constants that meet, of its
# limit: an offset plus a polynomial of degree m - 1 times one exponential
# for m time constants met (the closure of the sums of exponentials there).
# The amplitudes are solved linearly at every trial; the time constants by
# scipy.optimize.least_squares from a grid of starts. Run once with Debian's
# python3-scipy; the printed sums of squares are kept in the test.
import itertools

import numpy as np
from scipy.optimize import least_squares


def noise(count, seed=12345):
    # The tests' generator: uniform integers -200..200, divided by 4 with the
    # truncation of C++'s integer division.
    state = seed
    out = []
    for _ in range(count):
        state = (state * 1103515245 + 12345) % 2**31
        out.append(int(((state >> 8) % 401 - 200) / 4))
    return np.array(out, dtype=np.int64)


def trace(n, f):
    t = np.arange(n, dtype=float)
    return (np.trunc(f(t)).astype(np.int64) + noise(n)).astype(float)


def columns(taus, degrees, t):
    # An offset, then for time constant j the columns t^d exp(-t/tau_j),
    # d < degrees[j]; t scaled by the window for the powers.
    cols = [np.ones_like(t)]
    s = t / t[-1]
    for tau, m in zip(taus, degrees):
        e = np.exp(-t / tau)
        cols += [s ** d * e for d in range(m)]
    return np.column_stack(cols)


def optimum(y, degrees, taus_grid):
    t = np.arange(len(y), dtype=float)

    def residuals(logtau):
        b = columns(np.exp(logtau), degrees, t)
        c = np.linalg.lstsq(b, y, rcond=None)[0]
        return b @ c - y

    best = None
    for start in itertools.combinations(taus_grid, len(degrees)):
        fit = least_squares(residuals, np.log(start), method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15,
                            max_nfev=4000)
        ss = float(np.sum(fit.fun ** 2))
        if best is None or ss < best[0]:
            best = (ss, np.exp(fit.x))
    return best


def main():
    grid = np.geomspace(0.5, 5000, 13)
    met3 = trace(2000, lambda t: 200 + (3000 + 50 * t + 0.2 * t * t) * np.exp(-t / 150))
    one = trace(1500, lambda t: 500 + 6000 * np.exp(-t / 80))
    print("met3 first samples", [int(v) for v in met3[:3]])
    for name, degrees in (("one component", [1]), ("two met", [2]), ("three met", [3])):
        ss, taus = optimum(met3, degrees, grid)
        print("met3 %s: ssr %.12g taus %s" % (name, ss, taus))
    print("one first samples", [int(v) for v in one[:3]])
    for name, degrees in (("one component", [1]), ("two components", [1, 1]), ("three, two met", [1, 2])):
        ss, taus = optimum(one, degrees, grid)
        print("one %s: ssr %.12g taus %s" % (name, ss, taus))


if __name__ == "__main__":
    main()
