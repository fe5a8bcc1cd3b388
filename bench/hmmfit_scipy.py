#!/usr/bin/python3
# The yardstick of BM_HiddenMarkovFit (bench_hidden_markov) in scipy: the
# same 10^6 samples (written by the benchmark with VUD_HMM_SAMPLES=path),
# the same model (C1 <-> O <-> C2 at 0, -2 and 0 pA, the filtered noise's
# SD, 20 kHz, 0.01 pA per sample unit), the forward likelihood written
# plainly (a Gaussian density per sample and state, one normalisation per
# sample, exp(Q dt) from scipy, the first sample's state from the
# equilibrium), maximised over the logarithms of the four rates from the
# benchmark's start by scipy's Nelder-Mead (to 1e-6 in value and 1e-7 in
# the logarithms) or L-BFGS-B. Prints the rates, the log-likelihood, the
# evaluations and the time. Run with Debian's python3 (numpy, scipy):
#   VUD_HMM_SAMPLES=/tmp/hmm.bin build/bench/bench/bench_hidden_markov --benchmark_filter=HiddenMarkovFit$
#   bench/hmmfit_scipy.py /tmp/hmm.bin SD [Nelder-Mead|L-BFGS-B]
import math
import sys
import time

import numpy as np
from scipy.linalg import expm
from scipy.optimize import minimize

DT = 5e-5
GAIN = 1e-14
START = [150.0, 2000.0, 100.0, 25.0]


def main():
    y = np.fromfile(sys.argv[1], dtype="<i4")
    sd = float(sys.argv[2]) * 1e-12
    method = sys.argv[3] if len(sys.argv) > 3 else "Nelder-Mead"
    x = y * GAIN
    means = np.array([0.0, -2e-12, 0.0])
    dens = np.exp(-0.5 * ((x[:, None] - means[None, :]) / sd) ** 2) / (math.sqrt(2 * math.pi) * sd)
    d0, d1, d2 = dens[1:, 0].tolist(), dens[1:, 1].tolist(), dens[1:, 2].tolist()
    evaluations = [0]

    def log_likelihood(rates):
        a, b, c, d = rates
        q = np.array([[-a, a, 0.0], [b, -(b + c), c], [0.0, d, -d]])
        p = expm(q * DT).tolist()
        far = expm(q * 100.0)[0]
        a0, a1, a2 = far.tolist()
        total = 0.0
        for e0, e1, e2 in zip(d0, d1, d2):
            b0 = (a0 * p[0][0] + a1 * p[1][0] + a2 * p[2][0]) * e0
            b1 = (a0 * p[0][1] + a1 * p[1][1] + a2 * p[2][1]) * e1
            b2 = (a0 * p[0][2] + a1 * p[1][2] + a2 * p[2][2]) * e2
            s = b0 + b1 + b2
            total += math.log(s)
            a0, a1, a2 = b0 / s, b1 / s, b2 / s
        evaluations[0] += 1
        return total

    f = lambda u: -log_likelihood(np.exp(u))
    began = time.time()
    if method == "Nelder-Mead":
        r = minimize(f, np.log(START), method=method, options={"xatol": 1e-7, "fatol": 1e-6, "maxfev": 5000})
    else:
        r = minimize(f, np.log(START), method=method, options={"ftol": 1e-15, "gtol": 1e-7, "maxfun": 5000})
    took = time.time() - began
    print(method, "rates", ["%.7g" % v for v in np.exp(r.x)], "log-likelihood %.12g" % -r.fun,
          "evaluations", evaluations[0], "time %.1f s" % took)


if __name__ == "__main__":
    main()
