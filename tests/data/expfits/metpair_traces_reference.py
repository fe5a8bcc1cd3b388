#!/usr/bin/python3
# References for the plain fit of three exponentials on the generated traces
# of ../shared/testdata/expfits (tests/fitting/MetPairTracesTest.cpp): run
# once with Debian's python3-numpy and python3-scipy, the printed sums of
# squares kept in the test.
#
#   metpair_traces_reference.py DIR
#
# Each trace's samples (its lines that are not comments), t = 0, 1, ...:
# offset + a exp(-t/tau1) + b exp(-t/tau2) + c exp(-t/tau3). scipy
# least_squares (Levenberg-Marquardt) on the rates, the offset and
# amplitudes solved linearly at every trial (numpy lstsq), from every
# combination of three of a grid of time constants (decays of 2 to 10^5
# samples and growths of -30 to -10^5 samples, 3 a decade) and from every
# pair met at a decay of the grid beside every other time constant of it.
# The lowest end is taken on by Nelder-Mead on the log time constants, and
# its sum of squares valued again with the columns orthogonalised twice in
# extended precision (two time constants that meet make the columns all but
# dependent). The trace files' own figures came from another search; on
# metpair_growth_790 this one ends 6.2e-6 below it (its growth at -46.7
# samples, not -50.8).
import itertools
import os
import sys
import warnings

import numpy as np
from scipy.optimize import least_squares, minimize

warnings.simplefilter("ignore")


def samples(path):
    return np.array([float(line) for line in open(path) if line.strip() and not line.startswith("#")])


def residual(y, t, rates):
    a = np.column_stack([np.exp(-r * t) for r in rates] + [np.ones_like(t)])
    # A growth beyond the doubles has no value: a residual far above any.
    if not np.all(np.isfinite(a)):
        return 1e6 * y
    c, *_ = np.linalg.lstsq(a, y, rcond=None)
    return y - a @ c


def extended(y, taus):
    L = np.longdouble
    t = np.arange(len(y), dtype=L)
    q = []
    for v in [np.ones_like(t)] + [np.exp(-t / L(tau)) for tau in taus]:
        for _ in range(2):
            for u in q:
                v = v - (u @ v) * u
        q.append(v / np.sqrt(v @ v))
    r = y.astype(L)
    for _ in range(2):
        for u in q:
            r = r - (u @ r) * u
    return float(r @ r)


def optimum(y):
    t = np.arange(len(y), dtype=float)
    grid = list(np.exp(np.linspace(np.log(2.0), np.log(1e5), 15)))
    grid += [-tau for tau in np.exp(np.linspace(np.log(30.0), np.log(1e5), 11))]
    starts = [list(c) for c in itertools.combinations(grid, 3)]
    starts += [[tau, 0.9 * tau, other] for tau in grid if tau > 0 for other in grid if other != tau]
    best = None
    for taus in starts:
        x0 = np.array([1.0 / tau for tau in taus])
        try:
            fit = least_squares(lambda x: residual(y, t, x), x0, method="lm", x_scale=np.abs(x0), max_nfev=400)
        except (ValueError, SystemError, np.linalg.LinAlgError):
            continue
        value = float(fit.fun @ fit.fun)
        if np.isfinite(value) and (best is None or value < best[0]):
            best = (value, fit.x)
    signs = np.sign(best[1])

    def value(p):
        return float(residual(y, t, signs * np.exp(p)) @ residual(y, t, signs * np.exp(p)))

    polished = minimize(value, np.log(np.abs(best[1])), method="Nelder-Mead",
                        options={"xatol": 1e-11, "fatol": 1e-9, "maxiter": 20000, "maxfev": 40000})
    taus = sorted(1.0 / (signs * np.exp(polished.x)), key=lambda tau: (tau < 0, tau))
    return extended(y, taus), taus


for name in ("metpair_growth_757", "metpair_growth_790", "metpair_decay_1249"):
    value, taus = optimum(samples(os.path.join(sys.argv[1], name + ".txt")))
    print("%s: %.11g at time constants %s" % (name, value, ", ".join("%.6g" % tau for tau in taus)))
