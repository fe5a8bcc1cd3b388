#!/usr/bin/python3
# References for the product-of-exponentials fits (tests/fitting/
# ProductExpFitTest.cpp): the least-squares optimum of
#   y = (a + b exp(-rA t)) (1 + cB exp(-rB t)),  t = 0, 1, 2, ...
# found by scipy.optimize.least_squares (Levenberg-Marquardt, every
# parameter free) from a log-spaced grid of starts: the free time constants
# from 0.5 samples to 5 times the window, cB from -10 to 10, a and b solved
# linearly at each start; the 40 lowest starts are descended. Run once with
# Debian's python3-numpy and python3-scipy; the printed sums of squares and
# parameters are kept in the test as constants.
#
#   product_reference.py                      the generated trace of the test
#   product_reference.py SAMPLES FIRST LAST [TAU_A]
#       samples FIRST..LAST of a file of one sample per line (a recording's
#       entry as Vud reads it), tauA fixed at TAU_A samples when given
import itertools
import sys

import numpy as np
from scipy.optimize import least_squares

# The tests' noise generator.
from poor_minimum_reference import noise


def generated_trace():
    # A fast decay times a second factor that crosses zero (cB < -1): far
    # from the start tauB = tauA, cB = -0.5.
    n = 2000
    t = np.arange(n, dtype=float)
    clean = -1780 * (1 + 3.5 * np.exp(-t / 7.1)) * (1 - 1.66 * np.exp(-t / 46.0))
    return np.trunc(clean).astype(np.int64) + noise(n)


def optimum(y, fixed_tau=None):
    n = len(y)
    t = np.arange(n, dtype=float)

    def residuals(p):
        if fixed_tau is None:
            a, b, ra, rb, cb = p
        else:
            (a, b, rb, cb), ra = p, 1.0 / fixed_tau
        with np.errstate(all="ignore"):
            r = (a + b * np.exp(-ra * t)) * (1 + cb * np.exp(-rb * t)) - y
        return r if np.all(np.isfinite(r)) else np.full(n, 1e12)

    def linear(ra, rb, cb):
        u = 1 + cb * np.exp(-rb * t)
        return np.linalg.lstsq(np.column_stack([u, np.exp(-ra * t) * u]), y, rcond=None)[0]

    taus = np.geomspace(0.5, 5 * n, 25)
    cbs = [-10, -5, -3, -2, -1.5, -1.2, -0.99, -0.9, -0.5, -0.2, 0.2, 0.5, 1, 2, 5, 10]
    if fixed_tau is None:
        rates = [(1 / ta, 1 / tb) for ta, tb in itertools.permutations(taus, 2)]
    else:
        rates = [(1 / fixed_tau, 1 / tb) for tb in taus]
    scored = []
    for (ra, rb), cb in itertools.product(rates, cbs):
        a, b = linear(ra, rb, cb)
        p = [a, b, ra, rb, cb] if fixed_tau is None else [a, b, rb, cb]
        r = residuals(p)
        scored.append((float(r @ r), p))
    scored.sort(key=lambda s: s[0])
    best = None
    for _, p in scored[:40]:
        fit = least_squares(residuals, p, method="lm", x_scale="jac", xtol=1e-15, ftol=1e-15, gtol=1e-15,
                            max_nfev=20000)
        ss = float(fit.fun @ fit.fun)
        if best is None or ss < best[0]:
            best = (ss, fit.x)
    ss, p = best
    if fixed_tau is None:
        a, b, ra, rb, cb = p
    else:
        (a, b, rb, cb), ra = p, 1.0 / fixed_tau
    print("ssr %.12g tauA %.10g tauB %.10g c0 %.10g d %.10g cB %.10g" % (ss, 1 / ra, 1 / rb, a, b / a, cb))


def main():
    if len(sys.argv) > 1:
        y = np.loadtxt(sys.argv[1])[int(sys.argv[2]):int(sys.argv[3]) + 1]
        optimum(y, float(sys.argv[4]) if len(sys.argv) > 4 else None)
    else:
        y = generated_trace().astype(float)
        print("generated: first samples", [int(v) for v in y[:3]])
        optimum(y, 7.1)


if __name__ == "__main__":
    main()
