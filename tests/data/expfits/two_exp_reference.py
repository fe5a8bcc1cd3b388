#!/usr/bin/python3
# Reference for the noisy two-exponential test of Fit Exponential
# (tests/shell/fitting/ExpFitDocTest.cpp, NoisyTwoExponentialsAgainstScipy): the
# same integer trace as the test builds, fitted by
# scipy.optimize.least_squares with the offset, both amplitudes and both
# time constants free. Run once with Debian's python3-scipy; the printed
# residual sum of squares and parameters are kept in the test as constants.
import numpy as np
from scipy.optimize import least_squares

POINTS = 1000
OFFSET, A1, TAU1, A2, TAU2 = -300.0, 4000.0, 30.0, 2000.0, 250.0


def noise(count, seed=12345):
    # A small linear congruential generator, written alike in the test:
    # uniform integers -200..200.
    state = seed
    out = []
    for _ in range(count):
        state = (state * 1103515245 + 12345) % 2**31
        out.append((state >> 8) % 401 - 200)
    return out


def trace():
    t = np.arange(POINTS, dtype=float)
    clean = OFFSET + A1 * np.exp(-t / TAU1) + A2 * np.exp(-t / TAU2)
    # Truncation toward zero, as the test converts its doubles to samples.
    return np.trunc(clean).astype(np.int64) + np.array(noise(POINTS), dtype=np.int64)


def main():
    y = trace().astype(float)
    t = np.arange(POINTS, dtype=float)

    def residuals(p):
        c, a1, tau1, a2, tau2 = p
        return c + a1 * np.exp(-t / tau1) + a2 * np.exp(-t / tau2) - y

    fit = least_squares(residuals, [0.0, 3000.0, 20.0, 1500.0, 200.0], method="lm", xtol=1e-15, ftol=1e-15,
                        gtol=1e-15, max_nfev=100000)
    ssr = float(np.sum(residuals(fit.x) ** 2))
    print("first samples", [int(v) for v in trace()[:5]])
    print("ssr %.17g" % ssr)
    print("params", " ".join("%.17g" % v for v in fit.x))


if __name__ == "__main__":
    main()
