#!/usr/bin/python3
# References for the tests of how the exponential fits state their ends
# (tests/fitting/RecordedRangesTest.cpp): run once with Debian's
# python3-numpy and python3-scipy, the printed sums of squares kept in the
# tests. SAMPLES: the fitted samples as the program reads them, one a line
# (tools/vud-fitaudit FILE ENTRY A B KIND N --samples SAMPLES).
#
#   stated_ends_reference.py growth SAMPLES
#     The plain fit of two whose optimum holds a growth whose square leaves
#     the doubles: offset + a exp(-t/tau1) + b exp(-t/tau2), the columns
#     orthogonalised twice in extended precision, minimised over tau2 with
#     tau1 minimised at each (abf2/18702001-step.abf 2 330 1500 multi 2).
#   stated_ends_reference.py generated
#     The generated traces of tests/fitting/OddOptimaTest.cpp
#     (OptimaOfOddShapesAreReachedOrSaid): the model truncated toward zero
#     plus the tests' noise divided by 4. Conjugate gradient with two rates
#     met beside a slope, and with two met about a sample: the limits
#     written out (offset, slope, exp(-a t), t exp(-a t), exp(-b t); the
#     same without the slope), by QR on unit columns, minimised over 1/a
#     and 1/b by Nelder-Mead. Zero slope of three and the products: scipy
#     least_squares (Levenberg-Marquardt) on the rates, the amplitudes
#     solved linearly at every trial, from every combination of a grid of
#     time constants (decays and growths; for the products also cB) and
#     from the generating model's, the lowest kept.
#   stated_ends_reference.py zerometlimit SAMPLES
#     Zero slope with three rates met, its limit written out:
#     offset + a (exp(-r t) - (r/s) exp(-s t)) + b (t exp(-r t) +
#     exp(-s t) / s) + c t^2 exp(-r t), by QR on unit columns, minimised
#     over 1/r and 1/s by Nelder-Mead (abf2/2020_07_29_0062.abf 0 148285
#     150285 zs 4).
import itertools
import math
import sys

import numpy as np
from scipy.optimize import least_squares, minimize, minimize_scalar

# The tests' noise generator, divided by 4 with C++'s truncation.
from poor_minimum_reference import noise


def growth(y):
    L = np.longdouble
    y = y.astype(L)
    t = np.arange(len(y), dtype=L)

    def value(taus):
        q = []
        for v in [np.ones_like(t)] + [np.exp(-t / L(tau)) for tau in taus]:
            for _ in range(2):
                for u in q:
                    v = v - (u @ v) * u
            q.append(v / np.sqrt(v @ v))
        r = y.copy()
        for _ in range(2):
            for u in q:
                r = r - (u @ r) * u
        return float(r @ r)

    def inner(g):
        return minimize_scalar(lambda a: value([a, g]), bracket=(6.0, 6.6, 7.2), tol=1e-10)

    best = minimize_scalar(lambda g: inner(g).fun, bounds=(-2.4, -2.2), method="bounded", options={"xatol": 1e-6})
    print("growth: %.12g at tau2 %.5f" % (best.fun, best.x))


def zerometlimit(y):
    t = np.arange(len(y), dtype=float)

    def value(p):
        r, s = 1 / p[0], 1 / p[1]
        e, es = np.exp(-r * t), np.exp(-s * t)
        a = np.array([np.ones_like(t), e - (r / s) * es, t * e + es / s, t * t * e]).T
        q, _ = np.linalg.qr(a / np.sqrt((a * a).sum(0)))
        res = y - q @ (q.T @ y)
        return float(res @ res)

    m = min((minimize(value, x0, method="Nelder-Mead", options={"xatol": 1e-10, "fatol": 1e-3, "maxiter": 5000})
             for x0 in ([1200.0, 30.0], [600.0, 31.0], [2500.0, 31.0])), key=lambda m: m.fun)
    print("zerometlimit: %.12g at %s" % (m.fun, m.x))


def trace(n, f):
    return np.array([math.trunc(f(i)) for i in range(n)], dtype=float) + noise(n)


def limit(y, slope, x0):
    t = np.arange(len(y), dtype=float)

    def value(p):
        ea, eb = np.exp(-t / p[0]), np.exp(-t / p[1])
        a = np.array([np.ones_like(t)] + ([t] if slope else []) + [ea, t * ea, eb]).T
        q, _ = np.linalg.qr(a / np.sqrt((a * a).sum(0)))
        res = y - q @ (q.T @ y)
        return float(res @ res)

    return minimize(value, x0, method="Nelder-Mead", options={"xatol": 1e-11, "fatol": 1e-7, "maxiter": 10000}).fun


def projected(y, columns):
    # The residual sum of squares of the columns (each scaled to unit size)
    # and the residual itself; infinite where they cannot be formed.
    a = np.array(columns).T
    if not np.all(np.isfinite(a)):
        return math.inf, None
    norms = np.sqrt((a * a).sum(0))
    if np.any(norms == 0) or not np.all(np.isfinite(norms)):
        return math.inf, None
    c, *_ = np.linalg.lstsq(a / norms, y, rcond=None)
    r = y - (a / norms) @ c
    return float(r @ r), r


def best(y, columns, starts):
    def residual(x):
        with np.errstate(over="ignore", invalid="ignore"):
            v, r = projected(y, columns(x))
        return r if r is not None else np.full(len(y), 1e10)

    def value(x):
        with np.errstate(over="ignore", invalid="ignore"):
            return projected(y, columns(x))[0]

    scored = sorted(starts, key=value)[:12]
    found = math.inf
    for x0 in scored:
        try:
            x = least_squares(residual, np.asarray(x0, float), method="lm", x_scale="jac", xtol=1e-15, ftol=1e-15,
                              gtol=1e-15, max_nfev=4000).x
            found = min(found, value(x))
        except (ValueError, np.linalg.LinAlgError):
            pass
    return found


def zero_slope_columns(t):
    def columns(rates):
        j = int(np.argmax(np.abs(rates)))
        e = [np.exp(-r * t) for r in rates]
        return [np.ones_like(t)] + [e[i] - (rates[i] / rates[j]) * e[j] for i in range(len(rates)) if i != j]
    return columns


def product_columns(t):
    def columns(p):
        u = 1 + p[2] * np.exp(-p[1] * t)
        return [u, np.exp(-p[0] * t) * u]
    return columns


def generated():
    n = 200
    a3 = 1500 * math.exp((n - 1) / -2.73)
    a1 = -(3000 / 7.0 + a3 / -2.73) * 0.19
    zero_slope = trace(n, lambda t: 100 + a1 * math.exp(-t / 0.19) + 3000 * math.exp(-t / 7.0) + a3 * math.exp(t / 2.73))
    t = np.arange(n, dtype=float)
    taus = list(np.geomspace(0.2, 20 * n, 14)) + [-n / f for f in (1, 3, 10, 30, 100, 200)]
    starts = [[1 / x for x in c] for c in itertools.combinations(taus, 3)] + [[1 / 0.19, 1 / 7.0, -1 / 2.73]]
    print("zero slope, three: %.12g" % best(zero_slope, zero_slope_columns(t), starts))
    products = [
        ("product, met", lambda t: 1000 * (1 - 1.5 * math.exp(-t / 11.08)) * (1 + 0.8 * math.exp((t - 149) / 11.08)),
         [1 / 11.08, -1 / 11.08, 0.8 * math.exp(-149 / 11.08)]),
        ("product, growing", lambda t: -1500 * (1 + 0.6 * math.exp((t - 149) / 10.8)) * (1 - 2.0 * math.exp(-t / 40)),
         [-1 / 10.8, 1 / 40, -2.0]),
    ]
    n = 150
    t = np.arange(n, dtype=float)
    taus = list(np.geomspace(0.3, 10 * n, 12)) + [-n / f for f in (0.5, 1, 2, 4, 8, 16, 32)]
    for name, f, model in products:
        starts = [[1 / a, 1 / b, cb * (math.exp(-(n - 1) / b) if b < 0 else 1.0)] for a, b in
                  itertools.product(taus, taus) for cb in (-100, -10, -3, -1.5, -0.7, -0.3, 0.3, 1, 3, 10, 100)]
        print("%s: %.12g" % (name, best(trace(n, f), product_columns(t), starts + [model])))
    n = 300
    met = trace(n, lambda t: 200 + (2500 - 900 * t) * math.exp(-t / 3.805) - 3.0 * t + 1500 * math.exp(-t / 40))
    print("conjugate gradient, two met beside a slope: %.12g" % limit(met, True, [3.868, 38.6]))
    met = trace(n, lambda t: 100 + 8000 * t * math.exp(-t / 1.07) + 2000 * math.exp(-t / 50))
    print("conjugate gradient, two met about a sample: %.12g" % limit(met, False, [1.0644, 50.0]))


if __name__ == "__main__":
    if sys.argv[1] == "generated":
        generated()
    else:
        {"growth": growth, "zerometlimit": zerometlimit}[sys.argv[1]](np.loadtxt(sys.argv[2]))
