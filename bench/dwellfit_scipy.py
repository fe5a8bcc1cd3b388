#!/usr/bin/python3
# The yardstick of BM_DwellTimeFitThreeExponentials (bench_dwelltimes): scipy
# on the same job. Whole-sample dwells drawn from the same three
# exponentials (20, 200 and 2000 samples at 0.1 ms, amplitudes 0.5, 0.3,
# 0.2; numpy's generator, so the draws differ but not their law), grouped
# into distinct lengths with their counts by np.bincount (one pass), and the
# same likelihood (each length's probability (1 - q) q^(k-1) per component,
# normalised over 1 .. maxDwell) minimised by scipy's Nelder-Mead over the
# same five parameters from the same start, to the fit's tolerances (values
# to 1e-11 relative, parameters to 1e-7); or, with the method L-BFGS-B, by
# scipy's quasi-Newton method on differences, which needs fewer
# evaluations. The timed part is the grouping and the fit, as in the
# benchmark. Prints the median time of the repetitions, the evaluations and
# the fitted parameters. Run with Debian's python3 (numpy, scipy):
#   bench/dwellfit_scipy.py [dwells [repetitions [Nelder-Mead|L-BFGS-B]]]
import statistics
import sys
import time

import numpy as np
from scipy.optimize import minimize

DT = 1e-4
MAX_DWELL = 2000000000
COUNT = int(float(sys.argv[1])) if len(sys.argv) > 1 else 1000000
REPEATS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
METHOD = sys.argv[3] if len(sys.argv) > 3 else "Nelder-Mead"


def draw(count):
    rng = np.random.default_rng(7)
    component = np.searchsorted(np.cumsum([0.5, 0.3, 0.2]), rng.random(count), side="right").clip(0, 2)
    taus = np.array([20.0, 200.0, 2000.0])[component]
    return np.ceil(-taus * np.log1p(-rng.random(count))).astype(np.int32)


def fit(dwells):
    tally = np.bincount(dwells)
    lengths = np.nonzero(tally)[0]
    lengths = lengths[lengths >= 1]
    counts = tally[lengths].astype(float)
    k1 = (lengths - 1.0)[:, None]
    evaluations = [0]

    def nll(p):
        evaluations[0] += 1
        tau_ms = np.array([p[0], p[2], p[4]])
        amps = np.array([p[1], p[3], 1.0 - p[1] - p[3]])
        if np.any(tau_ms <= 0) or np.any(amps < 0):
            return 1e300
        lnq = -1.0 / (tau_ms / 1000.0 / DT)
        weight = -amps * np.expm1(lnq)
        norm = np.sum(amps * -np.expm1(MAX_DWELL * lnq))
        shift = lnq.max()
        f = np.exp(k1 * (lnq - shift)) @ weight
        if norm <= 0 or np.any(f <= 0):
            return 1e300
        return -np.sum(counts * (lengths - 1.0) * shift + counts * np.log(f)) + counts.sum() * np.log(norm)

    start = np.array([1.0, 0.4, 10.0, 0.4, 100.0])
    value = nll(start)
    if METHOD == "L-BFGS-B":
        bounds = [(1e-3, None), (0.0, 1.0), (1e-3, None), (0.0, 1.0), (1e-3, None)]
        result = minimize(nll, start, method="L-BFGS-B", bounds=bounds, options={"maxfun": 1001})
    else:
        result = minimize(nll, start, method="Nelder-Mead",
                          options={"maxfev": 1001, "xatol": 1e-7, "fatol": 1e-11 * abs(value), "adaptive": False})
    return result, evaluations[0], len(lengths)


dwells = draw(COUNT)
times = []
for _ in range(REPEATS):
    begin = time.perf_counter()
    result, evaluations, distinct = fit(dwells)
    times.append(time.perf_counter() - begin)
p = result.x
print("scipy %s, %d dwells: median %.1f ms (min %.1f ms) over %d runs; %d lengths, %d evaluations; "
      "taus %.4g %.4g %.4g ms, a1 %.4f a2 %.4f" %
      (METHOD, COUNT, 1e3 * statistics.median(times), 1e3 * min(times), REPEATS, distinct, evaluations,
       p[0], p[2], p[4], p[1], p[3]))
