#!/usr/bin/python3
# References for the free product fits whose optimum holds a growing factor
# (tests/fitting/ProductExpFitTest.cpp): the least-squares optimum of
#   y = c0 (1 + d exp(-rA t)) (1 + cB exp(-rB t)),  t = 0, 1, 2, ...
# with rates of either sign. Starts, each polished by
# scipy.optimize.least_squares (Levenberg-Marquardt, c0 and d solved
# linearly at every trial, the growth's cB counted at the window's end):
#   - a decay and a growth met in rate: the linear fit of 1, t, exp(-r t),
#     exp(r t) at every r of a fine log grid, expanded into the product (the
#     cross term all but constant over the window);
#   - three rates a, b, a + b with free amplitudes (the product's
#     relaxation) at every decay s and growth g of a log grid, the fast
#     decay a = s - g, expanded into the product;
#   - a log grid of two time constants of either sign and 12 values of cB.
# Run once with Debian's python3-numpy and python3-scipy on the samples of
# the window, one per line as Vud reads them (tools/vud-fitaudit FILE ENTRY
# FIRST LAST prod 2 --samples OUT); the printed sum of squares is kept in
# the test as a constant.
#
#   product_growth_reference.py SAMPLES
import itertools
import sys

import numpy as np
from scipy.optimize import least_squares


def main():
    y = np.loadtxt(sys.argv[1])
    n = len(y)
    t = np.arange(n, dtype=float)
    last = n - 1.0
    scale = y.std()

    def basis(ra, rb, g, tref):
        with np.errstate(all="ignore"):
            u = 1 + g * np.exp(-rb * (t - tref))
            b = np.column_stack([u, np.exp(-ra * t) * u])
        return b if np.all(np.isfinite(b)) else None

    def solve(b):
        # Columns scaled to unit length: a factor whose 1 is all but lost
        # spans many decades, and lstsq would drop its column.
        norms = np.linalg.norm(b, axis=0)
        norms[norms == 0] = 1.0
        return np.linalg.lstsq(b / norms, y, rcond=None)[0] / norms

    def sum_of_squares(ra, rb, g, tref):
        b = basis(ra, rb, g, tref)
        if b is None:
            return np.inf
        r = y - b @ solve(b)
        return float(r @ r)

    def polish(ra, rb, cb):
        # cB counted where the factor is largest: at the window's end for
        # a growth.
        tref = last if rb < 0 else 0.0
        g = cb * np.exp(-rb * tref)

        def residuals(x):
            b = basis(x[0], x[1], x[2], tref)
            if b is None:
                return np.full(n, 1e6)
            return (y - b @ solve(b)) / scale

        try:
            fit = least_squares(residuals, [ra, rb, g], method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15,
                                max_nfev=20000)
        except ValueError:
            return np.inf, None
        return sum_of_squares(*fit.x, tref), (fit.x[0], fit.x[1], fit.x[2] * np.exp(fit.x[1] * tref))

    def linear(columns):
        b = np.column_stack(columns)
        c = solve(b)
        r = y - b @ c
        return float(r @ r), c

    met, crossed, grid = [], [], []
    # A decay and a growth met in rate: c0 + c0 d exp(-r t) + c0 cB exp(r' t)
    # + X (1 - delta t), X = c0 d cB, c0 the smaller root.
    for r in np.geomspace(0.5 / n, 1.0, 400):
        if r * last > 300:
            continue
        grow = np.exp(r * (t - last))
        ss, (offset, slope, a0, g0) = linear([np.ones(n), t, np.exp(-r * t), grow])
        g0 *= np.exp(-r * last)
        disc = offset * offset - 4 * a0 * g0
        if disc < 0:
            continue
        larger = 0.5 * (offset + np.copysign(np.sqrt(disc), offset))
        c0 = a0 * g0 / larger
        delta = -slope / (offset - c0)
        met.append((ss, r, delta - r, g0 / c0))
    # The relaxation with a grid decay s as the cross term.
    taus = np.geomspace(0.5, 4 * n, 40)
    for s, g in itertools.product(1 / taus, -1 / taus):
        a = s - g
        if -g * last > 300:
            continue
        ss, c = linear([np.ones(n), np.exp(-a * t), np.exp(-g * (t - last)), np.exp(-s * t)])
        crossed.append((ss, a, g, c[3] / c[1] * np.exp(g * last) if c[1] != 0 else 0.0))
    # A grid of either sign.
    for ta, tb in itertools.product(np.geomspace(0.5, 4 * n, 12), repeat=2):
        for sa, sb in itertools.product((1, -1), repeat=2):
            ra, rb = sa / ta, sb / tb
            if max(-ra, -rb) * last > 300:
                continue
            for cb in (-10, -3, -1.5, -0.9, -0.5, -0.2, 0.2, 0.5, 1, 3, 10, 100):
                tref = last if rb < 0 else 0.0
                grid.append((sum_of_squares(ra, rb, cb, tref), ra, rb, cb * np.exp(rb * tref)))
    # The 20 lowest of each kind (a relaxation scores below every product).
    starts = []
    for kind in (met, crossed, grid):
        kind = sorted((s for s in kind if np.isfinite(s[0]) and np.isfinite(s[3])), key=lambda s: s[0])
        starts += kind[:20]
    best = (np.inf, None)
    for _, ra, rb, cb in starts:
        ss, p = polish(ra, rb, cb)
        if ss < best[0]:
            best = (ss, p)
    ss, (ra, rb, cb) = best
    print("ssr %.12g tauA %.10g tauB %.10g cB %.10g" % (ss, 1 / ra, 1 / rb, cb))


if __name__ == "__main__":
    main()
