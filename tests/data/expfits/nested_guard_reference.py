#!/usr/bin/python3
# References for tests/fitting/NestedFitsTest.cpp, FitsReachOptimaOnlyTheirFewerLeadTo: generated traces on which
# the fits reach their optimum only through the fit of fewer components run inside them (the plain fit of one for
# the products). The traces are the tests' own: the model truncated toward zero plus the tests' noise divided by 4. The
# optimum of each model comes from scipy's least_squares (Levenberg-Marquardt) on the rates, the amplitudes and offset
# solved linearly at every trial (variable projection), from a grid of starts of either sign. Run once with Debian's
# python3-numpy and python3-scipy; the printed sums of squares are kept in the test as constants.
import itertools
import warnings

import numpy as np
from scipy.optimize import least_squares

from poor_minimum_reference import noise

warnings.simplefilter("ignore")


def trace(n, f):
    t = np.arange(n, dtype=float)
    return (np.trunc(f(t)).astype(np.int64) + noise(n)).astype(float)


def lm(residuals, x0):
    try:
        fit = least_squares(residuals, x0, method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=4000)
        return float(fit.fun @ fit.fun), fit.x
    except Exception:
        return np.inf, x0


def sums(y, n, positive, own):
    """The optimum of n exponentials and an offset, rates of either sign (or, `positive`, decays only): from every
    combination of a log-spaced grid of time constants, those with one growing, and the fit's own time constants
    `own` (a start among the others), each descended by least_squares on the rates, the best polished on the samples
    as they are."""
    count = len(y)
    t = np.arange(count, dtype=float)
    ys = (y - y.mean()) / y.std()

    def residual(rates, target):
        with np.errstate(all="ignore"):
            b = np.column_stack([np.ones(count)] + [np.exp(-r * t) for r in rates])
        if not np.all(np.isfinite(b)): return np.full(count, 1e6)
        c = np.linalg.lstsq(b, target, rcond=None)[0]
        return target - b @ c

    grid = np.geomspace(0.3, 20 * count, 8)
    starts = [1 / np.array(c) for c in itertools.combinations(grid, n)]
    if not positive:
        for c in itertools.combinations(np.geomspace(2, 20 * count, 6), n):
            for grow in range(n):
                r = 1 / np.array(c)
                r[grow] = -r[grow]
                starts.append(r)
    starts.append(1 / np.array(own))
    if positive:
        found = [lm(lambda x: residual(np.exp(x), ys), np.log(s)) for s in starts if np.all(s > 0)]
        found = [(v, np.exp(x)) for v, x in found]
    else:
        found = [lm(lambda x: residual(x, ys), s) for s in starts]
    best = min((x for _, x in sorted(found, key=lambda f: f[0])[:10]),
               key=lambda r: float(residual(r, y) @ residual(r, y)))
    res = residual(best, y)
    return float(res @ res), 1 / best


def met_limit(y, rates, met, count):
    """The limit of `count` rates met at one rate beside the others: the offset, exp(-r t) of each of `rates`, and
    t^k exp(-s t), k < count, minimised over the rates r and s by least_squares from the values given."""
    n = len(y)
    t = np.arange(n, dtype=float)
    ys = (y - y.mean()) / y.std()

    def residual(p, target):
        with np.errstate(all="ignore"):
            b = np.column_stack([np.ones(n)] + [np.exp(-r * t) for r in p[:-1]] +
                                [t ** k * np.exp(-p[-1] * t) for k in range(count)])
        if not np.all(np.isfinite(b)): return np.full(n, 1e6)
        c = np.linalg.lstsq(b, target, rcond=None)[0]
        return target - b @ c

    _, best = lm(lambda p: residual(p, ys), np.array(list(rates) + [met]))
    res = residual(best, y)
    return float(res @ res), 1 / best


def product(y):
    """The optimum of (c0 + c1 exp(-rA t)) (1 + cB exp(-rB t)), rates of either sign, and that of one exponential
    and an offset (the product with a factor of 1)."""
    n = len(y)
    t = np.arange(n, dtype=float)
    ys = y / y.std()

    def residual(p, target):
        ra, rb, cb = p
        with np.errstate(all="ignore"):
            u = 1 + cb * np.exp(-rb * t)
            b = np.column_stack([u, np.exp(-ra * t) * u])
        if not np.all(np.isfinite(b)): return np.full(n, 1e6)
        c = np.linalg.lstsq(b, target, rcond=None)[0]
        return target - b @ c

    taus = np.geomspace(0.3, 20 * n, 12)
    cbs = [-0.9, -0.5, -0.2, 0.05, 0.3, 1, 3]
    signed = [s / u for u in taus for s in (1, -1)]
    starts = [np.array([a, b, c]) for a in signed for b in signed if a != b for c in cbs]
    found = sorted((lm(lambda p: residual(p, ys), s) for s in starts), key=lambda f: f[0])
    best = min((x for _, x in found[:20]), key=lambda p: float(residual(p, y) @ residual(p, y)))
    res = residual(best, y)

    def single(r):
        b = np.column_stack([np.ones(n), np.exp(-r[0] * t)])
        c = np.linalg.lstsq(b, y, rcond=None)[0]
        return y - b @ c

    one = min((lm(single, np.array([s / u])) for u in taus for s in (1, -1)), key=lambda f: f[0])
    return float(res @ res), (1 / best[0], 1 / best[1], best[2]), one[0]


def main():
    y = trace(400, lambda t: 95.5 + 3933.7 * np.exp(-t / 111.73) + 270.5 * np.exp(t / 1136.4))
    ss, taus = sums(y, 4, False, [-14.4157898, -14.41572406, 108.3044627, 11.30485809])
    print("plain 4, a decay and a slow growth: first samples %s  ssr %.10e  taus %s" %
          ([int(v) for v in y[:3]], ss, " ".join("%.6g" % v for v in taus)))
    y = trace(1000, lambda t: 413.3 + 0.025 * t - 763.3 * np.exp(-t / 259.56))
    ss, taus = sums(y, 4, True, [269.7049245, 2.005134572, 2.00512901, 2.005137579])
    print("conjugate gradient 4, a decay and a slope: first samples %s  ssr %.10e  taus %s" %
          ([int(v) for v in y[:3]], ss, " ".join("%.6g" % v for v in taus)))
    # Three of its rates meet: the limit, (a + b t + c t^2) exp(-t/tau) beside the decay, from scipy's end.
    met = sorted(taus)[:3]
    ss, taus = met_limit(y, [1 / max(taus)], 3 / sum(met), 3)
    print("  the limit of its three rates met: ssr %.10e  taus %s" % (ss, " ".join("%.6g" % v for v in taus)))
    y = trace(1000, lambda t: -330.0 + 0.865 * t + 159.4 * np.exp(t / 1512.2))
    ss, taus, one = product(y)
    print("product on a slope and a slow growth: first samples %s  ssr %.10e  taus %s  one exponential %.10e" %
          ([int(v) for v in y[:3]], ss, " ".join("%.6g" % v for v in taus), one))


if __name__ == "__main__":
    main()
