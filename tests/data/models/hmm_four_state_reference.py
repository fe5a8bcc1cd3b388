#!/usr/bin/python3
# The maximum of the likelihood of the four-state channel C1 <-> C2 <-> O <-> C3
# of tests/models/HiddenMarkovTest.cpp (HiddenMarkovFourStateTest), found
# apart from the program: the same samples, drawn by the same generator
# (xorshift64, Box-Muller, the chain stepped by exp(Q dt) from scipy), the
# forward likelihood written plainly (the first state from the equilibrium,
# every sample's Gaussian density in 1/pA, one normalisation per sample),
# maximised over the logarithms of the six rates by scipy's BFGS from
# several starts (the truth, the fit's poor start and two others), each
# polished by a second BFGS run. The gradient is taken by central
# differences of the likelihood, all of them in one batched forward pass.
# Prints the sum and the sum of squares of the samples (the test checks that
# its samples are these), each start's end and the best rates and
# log-likelihood. Run with Debian's python3 (numpy, scipy); it takes some
# minutes per start (give start numbers 0..3 as arguments to run some of
# them, side by side):
#   tests/data/models/hmm_four_state_reference.py [k ...]
import math
import sys

import numpy as np
from scipy.linalg import expm
from scipy.optimize import minimize

COUNT = 115000
DT = 2e-4                  # 5 kHz
GAIN = 1e-13               # A per sample unit (0.1 pA)
LEVELS = [0.0, 0.0, -2.0, 0.0]  # C1, C2, O, C3 (pA)
SD = 0.5                   # pA
# C1->C2, C2->C1, C2->O, O->C2, O->C3, C3->O (1/s)
TRUTH = [50.0, 100.0, 600.0, 400.0, 150.0, 60.0]
POOR_START = [150.0, 250.0, 700.0, 400.0, 100.0, 80.0]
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
    a, b, c, d, e, f = rates
    return np.array([[-a, a, 0.0, 0.0], [b, -(b + c), c, 0.0], [0.0, d, -(d + e), e], [0.0, 0.0, f, -f]])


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
        nxt = 3
        for j in range(4):
            cumulative += P[state][j]
            if u < cumulative:
                nxt = j
                break
        state = nxt
        z = math.sqrt(-2.0 * math.log(rng.uniform())) * math.cos(6.283185307179586 * rng.uniform())
        out.append(lround((LEVELS[state] * 1e-12 + SD * 1e-12 * z) / GAIN))
    return np.array(out)


def equilibrium(Q):
    A = np.vstack([Q.T[:-1], np.ones(4)])
    b = np.zeros(4)
    b[-1] = 1.0
    return np.linalg.solve(A, b)


def log_likelihoods(rate_sets, y):
    """The log-likelihood of every rate set (rows), in one pass over y."""
    k = len(rate_sets)
    Ps = np.array([expm(generator(r) * DT) for r in rate_sets])  # k x 4 x 4
    alpha = np.array([equilibrium(generator(r)) for r in rate_sets])  # k x 4
    x = y * GAIN * 1e12
    means = np.array(LEVELS)
    dens = np.exp(-0.5 * ((x[:, None] - means[None, :]) / SD) ** 2) / (math.sqrt(2 * math.pi) * SD)
    total = np.zeros(k)
    alpha = alpha * dens[0][None, :]
    s = alpha.sum(axis=1)
    total += np.log(s)
    alpha /= s[:, None]
    for t in range(1, len(y)):
        alpha = np.einsum("ki,kij->kj", alpha, Ps) * dens[t][None, :]
        s = alpha.sum(axis=1)
        total += np.log(s)
        alpha /= s[:, None]
    return total


H = 1e-5


def value_and_gradient(u, y):
    sets = [np.exp(u)]
    for i in range(len(u)):
        for sign in (1, -1):
            v = u.copy()
            v[i] += sign * H
            sets.append(np.exp(v))
    ll = log_likelihoods(sets, y)
    grad = np.array([(ll[1 + 2 * i] - ll[2 + 2 * i]) / (2 * H) for i in range(len(u))])
    return -ll[0], -grad


STARTS = [TRUTH, POOR_START, [30.0, 300.0, 300.0, 800.0, 300.0, 30.0], [200.0, 50.0, 1000.0, 200.0, 80.0, 150.0]]


def main():
    # With an argument k, only start k (the starts can run side by side).
    only = [int(a) for a in sys.argv[1:]]
    y = samples()
    print("samples", len(y), "sum", int(y.sum()), "sum of squares", int((y.astype(np.int64) ** 2).sum()), flush=True)
    print("at the truth %.12f at the poor start %.12f" % tuple(log_likelihoods([TRUTH, POOR_START], y)), flush=True)
    best = None
    for k, start in enumerate(STARTS):
        if only and k not in only:
            continue
        r = minimize(value_and_gradient, np.log(start), args=(y,), jac=True, method="BFGS", options={"gtol": 1e-6})
        r2 = minimize(value_and_gradient, r.x, args=(y,), jac=True, method="BFGS", options={"gtol": 1e-7})
        end = r2 if r2.fun <= r.fun else r
        print("start", start, "rates", ["%.8g" % v for v in np.exp(end.x)], "log-likelihood %.10f" % -end.fun,
              flush=True)
        if best is None or end.fun < best.fun:
            best = end
    print("best rates", ["%.10g" % v for v in np.exp(best.x)], "log-likelihood %.10f" % -best.fun, flush=True)


if __name__ == "__main__":
    main()
