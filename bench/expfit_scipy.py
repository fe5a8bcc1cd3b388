#!/usr/bin/python3
# The yardstick of BM_FitExponentialOneComponent, ...TwoComponents,
# ...ThreeComponents and ...FourComponents (bench_expfits): scipy's curve_fit
# on the same samples (one exponential over 2 x 10^4 samples, two over 10^5,
# three and four over 2 x 10^4; a constant and the same integer noise), with
# the same start time constants as Vud's fit (N/5, N/25, N/125, ... samples) and the amplitudes and
# offset that a linear least-squares fit gives at them. Prints the median
# CPU time of the repetitions, the fitted time constants and the sum of
# squares. Run with Debian's python3 (numpy, scipy):
#   expfit_scipy.py [components 1|2|3|4, default 3] [repetitions, default 21]
# With "long" it is the yardstick of BM_LongDecayFit (bench_fit_commands):
# three exponentials over the whole decay of N samples (200 + 3000 e^(-t/2000)
# + 1500 e^(-t/20000) - 800 e^(-t/200000), integer noise -50..50), started in
# the optimum's basin (the generating time constants, the amplitudes and
# offset of a linear least-squares fit at them):
#   expfit_scipy.py long [samples, default 1000000] [repetitions, default 5]
import statistics
import sys
import time

import numpy as np
from scipy.optimize import curve_fit

LONG = len(sys.argv) > 1 and sys.argv[1] == "long"
COMPONENTS = 3 if LONG else int(sys.argv[1]) if len(sys.argv) > 1 else 3
REPEATS = int(sys.argv[3] if LONG else sys.argv[2]) if len(sys.argv) > (3 if LONG else 2) else (5 if LONG else 21)

# Points and the trace of each bench.
SHAPES = {
    1: (20000, lambda i: -200 + 5000 * np.exp(-i / 1000.0)),
    2: (100000, lambda i: -300 + 4000 * np.exp(-i / 3000.0) + 2000 * np.exp(-i / 25000.0)),
    3: (20000, lambda i: -200 + 3000 * np.exp(-i / 100.0) + 2000 * np.exp(-i / 1000.0) + 1000 * np.exp(-i / 6000.0)),
    4: (20000, lambda i: -200 + 3000 * np.exp(-i / 20.0) + 2000 * np.exp(-i / 150.0) + 1500 * np.exp(-i / 1000.0)
        + 1000 * np.exp(-i / 6000.0)),
}
N, SHAPE = SHAPES[COMPONENTS]
LONG_TAUS = (2000.0, 20000.0, 200000.0)
if LONG:
    N = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    SHAPE = lambda i: 200 + 3000 * np.exp(-i / 2000.0) + 1500 * np.exp(-i / 20000.0) - 800 * np.exp(-i / 200000.0)


def samples():
    y = np.empty(N)
    state = 12345
    for i in range(N):
        state = (state * 1103515245 + 12345) % 2147483648
        noise = (state >> 8) % 401 - 200
        if LONG:
            noise = int(noise / 4)  # the C++ division truncates toward zero
        y[i] = int(SHAPE(i)) + noise  # truncated toward zero, as the C++ cast
    return y


def model(t, *p):
    # Offset, amplitudes, rates.
    n = (len(p) - 1) // 2
    v = np.full_like(t, p[0])
    for j in range(n):
        v = v + p[1 + j] * np.exp(-p[1 + n + j] * t)
    return v


t = np.arange(N, dtype=float)
y = samples()
rates = np.array([1.0 / tau for tau in LONG_TAUS] if LONG else [5.0 ** (j + 1) / N for j in range(COMPONENTS)])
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
taus = sorted(1.0 / p[1 + COMPONENTS:])
rss = float(np.sum((model(t, *p) - y) ** 2))
print("components %d: curve_fit median %.2f ms CPU (min %.2f ms), %.2f ms wall, over %d runs; taus %s samples; rss %.10e" %
      (COMPONENTS, 1e3 * statistics.median(cpu), 1e3 * min(cpu), 1e3 * statistics.median(times), REPEATS,
       ", ".join("%.3f" % v for v in taus), rss))
