#!/usr/bin/python3
# The yardstick of BM_FitProductOfExponentials and
# BM_FitProductOneTimeConstantFixed (bench_expfits): scipy's least_squares
# (Levenberg-Marquardt, every parameter free) on the same 5000 samples (the
# product of two exponentials and the same integer noise), from one start
# in the basin of the optimum: the time constants twice the true ones, cB
# half the true one, and the amplitudes a linear least-squares fit gives
# there. Prints the median time of the repetitions, the fitted time
# constants and the sum of squares. Run with Debian's python3 (numpy, scipy).
import statistics
import sys
import time

import numpy as np
from scipy.optimize import least_squares

N = 5000
REPEATS = int(sys.argv[1]) if len(sys.argv) > 1 else 21
TAU_FIXED = 75.0


def samples():
    y = np.empty(N)
    state = 12345
    for i in range(N):
        state = (state * 1103515245 + 12345) % 2147483648
        noise = (state >> 8) % 401 - 200
        v = -2000 * (1 - 3.5 * np.exp(-i / 650.0)) * (1 + 0.2 * np.exp(-i / 75.0))
        y[i] = int(v) + noise  # truncated toward zero, as the C++ cast
    return y


t = np.arange(N, dtype=float)
y = samples()


def run(fixed):
    # The first factor is the fast one (tau 75), as the benchmark fixes it.
    ra, rb, cb = 1 / (2 * 75.0), 1 / (2 * 650.0), -3.5 / 2
    if fixed:
        ra = 1 / TAU_FIXED
    u = 1 + cb * np.exp(-rb * t)
    a, b = np.linalg.lstsq(np.column_stack([u, np.exp(-ra * t) * u]), y, rcond=None)[0]

    def residuals(p):
        if fixed:
            pa, pb, prb, pcb = p
            pra = ra
        else:
            pa, pb, pra, prb, pcb = p
        return (pa + pb * np.exp(-pra * t)) * (1 + pcb * np.exp(-prb * t)) - y

    p0 = [a, b, rb, cb] if fixed else [a, b, ra, rb, cb]
    times = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        fit = least_squares(residuals, p0, method="lm", x_scale="jac")
        times.append(time.perf_counter() - start)
    p = fit.x
    taus = [TAU_FIXED, 1 / p[2]] if fixed else [1 / p[2], 1 / p[3]]
    print("%s: least_squares median %.1f ms (min %.1f ms) over %d runs; taus %s samples; ssr %.8e" %
          ("one fixed" if fixed else "free", 1e3 * statistics.median(times), 1e3 * min(times), REPEATS,
           ", ".join("%.3f" % v for v in taus), float(fit.fun @ fit.fun)))


run(False)
run(True)
