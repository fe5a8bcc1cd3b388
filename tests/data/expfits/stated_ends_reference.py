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
#   stated_ends_reference.py zerometlimit SAMPLES
#     Zero slope with three rates met, its limit written out:
#     offset + a (exp(-r t) - (r/s) exp(-s t)) + b (t exp(-r t) +
#     exp(-s t) / s) + c t^2 exp(-r t), by QR on unit columns, minimised
#     over 1/r and 1/s by Nelder-Mead (abf2/2020_07_29_0062.abf 0 148285
#     150285 zs 4).
import sys

import numpy as np
from scipy.optimize import minimize, minimize_scalar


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


if __name__ == "__main__":
    {"growth": growth, "zerometlimit": zerometlimit}[sys.argv[1]](np.loadtxt(sys.argv[2]))
