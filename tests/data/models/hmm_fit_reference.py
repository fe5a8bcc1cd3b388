#!/usr/bin/python3
# The maximum-likelihood rates of the three-state channel of
# tests/models/HiddenMarkovTest.cpp (HiddenMarkovFitTest), computed apart
# from the program: the same samples, drawn by the same generator (xorshift64,
# Box-Muller, the chain stepped by exp(Q dt) from scipy), the forward
# likelihood written plainly (per-sample Gaussian densities, one
# normalisation per sample; the first sample's state from the equilibrium,
# every sample's density counted, currents in pA), maximised over the logarithms of the four rates by
# scipy's Nelder-Mead to 1e-12, then polished by BFGS. Prints the sum of the
# samples (the test checks that its samples are these), the rates and the
# log-likelihood. Run with Debian's python3 (numpy, scipy):
#   tests/data/models/hmm_fit_reference.py
import math

import numpy as np
from scipy.linalg import expm
from scipy.optimize import minimize

COUNT = 100000
DT = 5e-5                  # 20 kHz
GAIN = 1e-13               # A per sample unit (0.1 pA)
LEVELS = [0.0, -2.0, 0.0]  # C1, O, C2 (pA)
SD = 0.5                   # pA
TRUTH = [300.0, 1000.0, 200.0, 50.0]  # C1->O, O->C1, O->C2, C2->O (1/s)
MASK = (1 << 64) - 1


class Xorshift:
    def __init__(self):
        self.state = 88172645463325252

    def uniform(self):
        s = self.state
        s ^= (s << 13) & MASK
        s ^= s >> 7
        s ^= (s << 17) & MASK
        self.state = s
        return ((s >> 11) + 0.5) / 9007199254740992.0


def generator(rates):
    a, b, c, d = rates
    return np.array([[-a, a, 0.0], [b, -(b + c), c], [0.0, d, -d]])


def lround(v):
    return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)


def samples():
    rng = Xorshift()
    P = expm(generator(TRUTH) * DT)
    state = 0
    out = []
    for _ in range(COUNT):
        u = rng.uniform()
        cumulative = 0.0
        nxt = 2
        for j in range(3):
            cumulative += P[state][j]
            if u < cumulative:
                nxt = j
                break
        state = nxt
        z = math.sqrt(-2.0 * math.log(rng.uniform())) * math.cos(6.283185307179586 * rng.uniform())
        out.append(lround((LEVELS[state] * 1e-12 + SD * 1e-12 * z) / GAIN))
    return np.array(out)


def log_likelihood(rates, y):
    Q = generator(rates)
    P = expm(Q * DT)
    w, v = np.linalg.eig(Q.T)
    pi = np.real(v[:, np.argmin(np.abs(w))])
    pi = pi / pi.sum()
    x = y * GAIN * 1e12
    means = np.array(LEVELS)
    dens = np.exp(-0.5 * ((x[:, None] - means[None, :]) / SD) ** 2) / (math.sqrt(2 * math.pi) * SD)
    d0, d1, d2 = (dens[:, 0].tolist(), dens[:, 1].tolist(), dens[:, 2].tolist())
    p = P.tolist()
    b0, b1, b2 = pi[0] * d0[0], pi[1] * d1[0], pi[2] * d2[0]
    s = b0 + b1 + b2
    total = math.log(s)
    a0, a1, a2 = b0 / s, b1 / s, b2 / s
    for t in range(1, len(y)):
        b0 = (a0 * p[0][0] + a1 * p[1][0] + a2 * p[2][0]) * d0[t]
        b1 = (a0 * p[0][1] + a1 * p[1][1] + a2 * p[2][1]) * d1[t]
        b2 = (a0 * p[0][2] + a1 * p[1][2] + a2 * p[2][2]) * d2[t]
        s = b0 + b1 + b2
        total += math.log(s)
        a0, a1, a2 = b0 / s, b1 / s, b2 / s
    return total


def main():
    y = samples()
    print("samples", len(y), "sum", int(y.sum()), "sum of squares", int((y.astype(np.int64) ** 2).sum()))
    f = lambda u: -log_likelihood(np.exp(u), y)
    start = np.log([150.0, 2000.0, 100.0, 25.0])
    r = minimize(f, start, method="Nelder-Mead", options={"xatol": 1e-12, "fatol": 1e-12, "maxiter": 20000, "maxfev": 20000})
    r = minimize(f, r.x, method="BFGS", options={"gtol": 1e-9})
    print("rates", ["%.10g" % v for v in np.exp(r.x)])
    print("log-likelihood %.15g" % -r.fun, "truth %.15g" % log_likelihood(TRUTH, y))


if __name__ == "__main__":
    main()
