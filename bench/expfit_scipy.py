#!/usr/bin/python3
# The yardstick of BM_FitExponentialThreeComponents (bench_expfits): scipy's
# curve_fit on the same 2 x 10^4 samples (three exponentials, a constant and
# the same integer noise), with the same start time constants as Vud's fit
# (N/5, N/25, N/125 samples) and the amplitudes and offset that a linear
# least-squares fit gives at them. Prints the median time of the repetitions
# and the fitted time constants. Run with Debian's python3 (numpy, scipy).
import statistics
import sys
import time

import numpy as np
from scipy.optimize import curve_fit

N = 20000
REPEATS = int(sys.argv[1]) if len(sys.argv) > 1 else 21


def samples():
    y = np.empty(N)
    state = 12345
    for i in range(N):
        state = (state * 1103515245 + 12345) % 2147483648
        noise = (state >> 8) % 401 - 200
        v = -200 + 3000 * np.exp(-i / 100.0) + 2000 * np.exp(-i / 1000.0) + 1000 * np.exp(-i / 6000.0)
        y[i] = int(v) + noise  # truncated toward zero, as the C++ cast
    return y


def model(t, c, a1, a2, a3, k1, k2, k3):
    return c + a1 * np.exp(-k1 * t) + a2 * np.exp(-k2 * t) + a3 * np.exp(-k3 * t)


t = np.arange(N, dtype=float)
y = samples()
rates = np.array([5.0 / N, 25.0 / N, 125.0 / N])
basis = np.column_stack([np.ones(N)] + [np.exp(-k * t) for k in rates])
linear = np.linalg.lstsq(basis, y, rcond=None)[0]
p0 = np.concatenate([linear, rates])

times = []
cpu = []
for _ in range(REPEATS):
    start = time.perf_counter()
    start_cpu = time.process_time()
    p, _ = curve_fit(model, t, y, p0=p0)
    cpu.append(time.process_time() - start_cpu)
    times.append(time.perf_counter() - start)
taus = sorted(1.0 / p[4:])
rss = float(np.sum((model(t, *p) - y) ** 2))
print("curve_fit median %.1f ms wall, %.1f ms CPU (min %.1f ms wall) over %d runs; taus %s samples; rss %.6e" %
      (1e3 * statistics.median(times), 1e3 * statistics.median(cpu), 1e3 * min(times), REPEATS,
       ", ".join("%.2f" % v for v in taus), rss))
