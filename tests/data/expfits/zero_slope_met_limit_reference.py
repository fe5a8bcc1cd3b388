#!/usr/bin/python3
"""zero_slope_met_limit_reference.py SAMPLES N: the least-squares limit of N time constants met at zero slope,
offset + (a + a t/tau + c_2 (t/tau)^2 + ... + c_(N-1) (t/tau)^(N-1)) exp(-t/tau) (its slope at t = 0 is 0), on the
samples given (one a line, t = 0, 1, ... in samples), minimised over tau by scipy: the sum of squares and tau.

RecordedRangesTest's zero-slope fit of 4 on File_axon_2.abf entry 0, samples 400000-600000 (written by
tools/vud-fitaudit FILE 0 400000 600000 zs 4 --samples SAMPLES): 4.2514426860824724e18 at tau 17180.37 samples."""
import sys
import numpy as np
from scipy.optimize import minimize_scalar

y = np.loadtxt(sys.argv[1])
n = int(sys.argv[2])
t = np.arange(y.size, dtype=float)


def ss(log_tau):
    s = t / np.exp(log_tau)
    e = np.exp(-s)
    columns = [np.ones_like(t), (1 + s) * e] + [s ** j * e for j in range(2, n)]
    q, _ = np.linalg.qr(np.stack(columns, 1))
    r = y - q @ (q.T @ y)
    return r @ r


grid = np.linspace(np.log(1e3), np.log(1e7), 60)
start = grid[int(np.argmin([ss(g) for g in grid]))]
m = minimize_scalar(ss, bracket=(start - 0.1, start + 0.1))
print(repr(m.fun), np.exp(m.x))
