#!/usr/bin/python3
# Reference for tests/fitting/NistReferenceTest.cpp: the least-squares
# optimum of offset + n exponentials (the multi-exponential engine's model)
# on NIST's Lanczos1, MGH17, Misra1a and BoxBOD data as the test passes
# them, y times a scale rounded to integers (half to even); and on Lanczos1
# with y first rounded to six significant digits (as NIST's Lanczos2 gives
# them), where the rates are so ill-conditioned that a fit which watches
# only how far they move stops early. scipy's least_squares (on the
# rates with the linear parameters projected out, then on all of them)
# from several starts, then Gauss-Newton in 60-digit decimal arithmetic
# until the step is below 1e-40 relative. Every start ends at the same
# point; the printed values are kept in the test as constants. Run once
# with Debian's python3 (numpy, scipy) from the repository root, with
# ../shared/testdata/nist present.
import re
from decimal import Decimal, getcontext

import numpy as np
from scipy.optimize import least_squares

getcontext().prec = 60
FOLDER = "../shared/testdata/nist/"
# dataset: scale of y, exponentials, start rates tried
CASES = {
    "Lanczos1": (5e8, 3, [[0.3, 5.5, 7.6], [0.7, 4.2, 6.3], [1, 3, 5], [0.9, 2.5, 6]]),
    "MGH17": (1e9, 2, [[0.01, 0.02], [0.0129, 0.0221], [0.005, 0.05]]),
    "Misra1a": (1e7, 1, [[1e-4], [5e-4], [5.5e-4]]),
    "BoxBOD": (1e6, 1, [[1.0], [0.75], [0.55]]),
    "Lanczos1 to six digits": (1e5, 3, [[0.3, 5.5, 7.6], [0.7, 4.2, 6.3], [1, 3, 5], [0.9, 2.5, 6]]),
}


def load(name):
    if name.endswith(" to six digits"):
        x, y = load(name.split()[0])
        return x, np.array([float("%.5e" % v) for v in y])
    lines = open(FOLDER + name + ".dat").read().splitlines()
    first = [i for i, l in enumerate(lines) if l.strip().startswith("Data:") and "y" in l and "x" in l][-1] + 1
    rows = [l.split() for l in lines[first:] if len(l.split()) >= 2]
    return np.array([float(r[1]) for r in rows]), np.array([float(r[0]) for r in rows])


def projected(rates, x, y):
    basis = np.column_stack([np.ones_like(x)] + [np.exp(-r * x) for r in rates])
    coef = np.linalg.lstsq(basis, y, rcond=None)[0]
    return basis @ coef - y, coef


def residuals(p, x, y, n):
    return p[0] + sum(p[1 + j] * np.exp(-p[1 + n + j] * x) for j in range(n)) - y


def solve(a, b):
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for k in range(n):
        p = max(range(k, n), key=lambda i: abs(m[i][k]))
        m[k], m[p] = m[p], m[k]
        for i in range(k + 1, n):
            f = m[i][k] / m[k][k]
            for j in range(k, n + 1):
                m[i][j] -= f * m[k][j]
    out = [Decimal(0)] * n
    for i in reversed(range(n)):
        out[i] = (m[i][n] - sum(m[i][j] * out[j] for j in range(i + 1, n))) / m[i][i]
    return out


def gauss_newton(p, x, y, n):
    p = [Decimal(repr(float(v))) for v in p]
    xs = [Decimal(repr(float(v))) for v in x]
    ys = [Decimal(repr(float(v))) for v in y]
    for _ in range(100):
        jac, res = [], []
        for xi, yi in zip(xs, ys):
            e = [(-p[1 + n + j] * xi).exp() for j in range(n)]
            jac.append([Decimal(1)] + e + [-p[1 + j] * xi * e[j] for j in range(n)])
            res.append(p[0] + sum(p[1 + j] * e[j] for j in range(n)) - yi)
        m = len(p)
        a = [[sum(r[i] * r[k] for r in jac) for k in range(m)] for i in range(m)]
        g = [-sum(r[i] * f for r, f in zip(jac, res)) for i in range(m)]
        step = solve(a, g)
        p = [v + d for v, d in zip(p, step)]
        if max(abs(d / v) for d, v in zip(step, p)) < Decimal("1e-40"):
            break
    return p


for name, (scale, n, starts) in CASES.items():
    x, y = load(name)
    yi = np.round(y * scale)
    for start in starts:
        rates = least_squares(lambda r: projected(r, x, yi)[0], start, xtol=1e-15, ftol=1e-15, gtol=1e-15,
                              max_nfev=100000, method="lm").x
        coef = projected(rates, x, yi)[1]
        p = least_squares(residuals, np.concatenate([coef, rates]), args=(x, yi, n), xtol=1e-15, ftol=1e-15,
                          gtol=1e-15, max_nfev=100000, method="lm", x_scale="jac").x
        p = gauss_newton(p, x, yi, n)
        order = sorted(range(n), key=lambda j: p[1 + n + j])
        ordered = [p[0]] + [p[1 + j] for j in order] + [p[1 + n + j] for j in order]
        rss = sum((ordered[0] + sum(ordered[1 + j] * (-ordered[1 + n + j] * Decimal(repr(float(xi)))).exp()
                                    for j in range(n)) - Decimal(repr(float(yv)))) ** 2 for xi, yv in zip(x, yi))
        print(name, " ".join("%.15e" % float(v) for v in ordered), "rss %.10e" % float(rss))
