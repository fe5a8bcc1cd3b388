#!/usr/bin/python3
# The yardstick of BM_LongDecayFit's Filtered Exp (bench_fit_commands): scipy
# fitting the same filtered model to the same samples. The decay of N samples
# (200 + 3000 e^(-t/2000) + 1500 e^(-t/20000) - 800 e^(-t/200000), integer
# noise -50..50, as expfit_scipy.py long), the baseline the mean of samples
# 0..9 (the red cursors), the Gaussian of sigma 0.1325 / fc samples at 2 kHz
# on 50 us (fc 0.1 cycles per sample; half width int(4 sigma), weights
# normalised, the window's ends held), two components. Up to the start
# index s the model is the baseline, from s on an offset and two
# exponentials. scipy.optimize.least_squares fits the log rates with the
# offset and amplitudes solved linearly at every trial (variable
# projection), started in the optimum's basin: the generating time
# constants 2000 and 20000 samples at the start index START (default 32,
# where the program's fit ends); the start index is then followed while a
# neighbour fits lower, and both neighbours of the last are fitted, as the
# program judges its end. Prints the median CPU time of the repetitions,
# the start, the time constants and the sum of squares. Run with Debian's
# python3 (numpy, scipy):
#   filteredfit_scipy.py [samples, default 1000000] [repetitions, default 3] [START]
import statistics
import sys
import time

import numpy as np
from scipy.optimize import least_squares

N = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
REPEATS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
START = int(sys.argv[3]) if len(sys.argv) > 3 else 32
FC = 2000 * 5e-5
FIRST, LAST = 0, N // 200


def samples():
    y = np.empty(N)
    state = 12345
    for i in range(N):
        state = (state * 1103515245 + 12345) % 2147483648
        noise = int(((state >> 8) % 401 - 200) / 4)  # the C++ division truncates toward zero
        t = float(i)
        y[i] = int(200 + 3000 * np.exp(-t / 2000) + 1500 * np.exp(-t / 20000) - 800 * np.exp(-t / 200000)) + noise
    return y


def kernel(fc):
    sigma = 0.1325 / fc
    m = int(4 * sigma)
    w = np.exp(-np.arange(-m, m + 1) ** 2 / (2 * sigma * sigma))
    return w / w.sum()


y = samples()
t = np.arange(N, dtype=float)
W = kernel(FC)
M = (len(W) - 1) // 2
BASE = float(y[:10].mean())  # the level the program holds ahead of the start: the red cursors' mean


def filt(x):
    return np.convolve(np.concatenate([np.full(M, x[0]), x, np.full(M, x[-1])]), W, mode="valid")


def fit_at(s, logr):
    step = filt((t >= s).astype(float))
    fixed = filt(np.where(t < s, BASE, 0.0))
    z = y - fixed
    after = np.maximum(t - s, 0.0)

    def resid(lr):
        cols = [step] + [filt(np.where(t >= s, np.exp(-np.exp(v) * after), 0.0)) for v in lr]
        B = np.column_stack(cols)
        c, *_ = np.linalg.lstsq(B, z, rcond=None)
        return z - B @ c

    o = least_squares(resid, logr, method="lm", xtol=1e-10, ftol=1e-10)
    return float(o.fun @ o.fun), o.x


def run():
    s = START
    best = fit_at(s, np.log([1 / 2000.0, 1 / 20000.0]))
    for direction in (-1, 1):
        moved = False
        while FIRST <= s + direction <= LAST:
            v = fit_at(s + direction, best[1])
            if not v[0] < best[0]:
                break
            s, best, moved = s + direction, v, True
        if moved:
            break
    return s, best


cpu = []
for _ in range(REPEATS):
    started = time.process_time()
    s, (value, logr) = run()
    cpu.append(time.process_time() - started)
print("filtered, %d samples: least_squares median %.3f s CPU (min %.3f s) over %d runs; start %d, taus %s samples; "
      "sum of squares %.10e" % (N, statistics.median(cpu), min(cpu), REPEATS, s,
                                 ", ".join("%.2f" % v for v in sorted(1 / np.exp(logr))), value))
