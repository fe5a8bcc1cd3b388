#!/usr/bin/python3
# References for the filtered exponential fit's generated traces
# (tests/fitting/FilteredFitsTest.cpp). Run once with Debian's python3-numpy
# and python3-scipy; the printed figures are kept in the test.
#
# The model is the fit's own, built here independently: the baseline level
# up to the start index s, from s on an offset and exponentials, seen
# through the Gaussian of sigma = 0.1325 / fc samples (half width
# int(4 sigma), weights normalised), the window's ends held
# (tests/data/expfits/filtered_recording_reference.py). The offset and
# amplitudes are solved at every point (variable projection); the rates
# are polished by scipy.optimize.least_squares on their logarithms.
#
# 1. Two decays that nearly meet: N = 1500 points, the level -500 before
#    point 100, then 100 + (2000 + 100 (i - 100)) exp(-(i - 100) / 80),
#    through the Gaussian at fc 0.02, plus noise N(0, 10) from std::mt19937
#    seeded with 13 through libstdc++'s std::normal_distribution<double> (the
#    polar method over generate_canonical of two 32-bit draws), rounded half
#    away from zero. Two components, the start at 100. Where the rates meet
#    the columns of the lstsq lose their digits, so the valley along which
#    they part is also walked in the basis exp(-r t) cosh(d t),
#    exp(-r t) sinh(d t) / d (r their mean, d half their distance), which
#    keeps them.
# 2. The step tail (593 points) of MoreComponentsNeverEndAboveFewerOnAStepTail,
#    3 components at fc 0.008, polished from the rates the fit reaches.
import os
import sys

import numpy as np
from scipy.optimize import least_squares, minimize_scalar

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../expfits"))
import filtered_recording_reference as R  # noqa: E402


def round_half_away(v):
    return np.sign(v) * np.floor(np.abs(v) + 0.5)


class StdNormal:
    """libstdc++'s std::normal_distribution<double> over std::mt19937(seed)."""

    def __init__(self, seed):
        self.g = np.random.MT19937()
        self.g._legacy_seeding(seed)
        self.saved = None

    def canonical(self):
        a, b = int(self.g.random_raw()), int(self.g.random_raw())
        r = (a + b * 2.0 ** 32) / 2.0 ** 64
        return r if r < 1.0 else np.nextafter(1.0, 0.0)

    def __call__(self):
        if self.saved is not None:
            v, self.saved = self.saved, None
            return v
        while True:
            x = 2.0 * self.canonical() - 1.0
            y = 2.0 * self.canonical() - 1.0
            r2 = x * x + y * y
            if 0.0 < r2 <= 1.0:
                break
        mult = np.sqrt(-2.0 * np.log(r2) / r2)
        self.saved = x * mult
        return y * mult


def met_rates_trace():
    n, s = 1500, 100
    i = np.arange(n, dtype=float)
    x = np.where(i < s, -500.0, 100.0 + (2000.0 + 100.0 * (i - s)) * np.exp(-(i - s) / 80.0))
    f = R.Model(np.zeros(n), -500.0, 0.02, s, s).filt(x)
    g = StdNormal(13)
    return round_half_away(np.array([f[k] + 10.0 * g() for k in range(n)]))


def parted_value(m, s, mean_rate, d):
    """The sum of squares with the rates mean_rate (1 -+ d), in the basis that keeps its digits."""
    t = m.t
    u = np.maximum(t - s, 0.0)
    half = mean_rate * d
    e = np.exp(-mean_rate * u)
    c1 = np.where(t >= s, e * np.cosh(half * u), 0.0)
    c2 = np.where(t >= s, e * (np.sinh(half * u) / half if half > 0 else u), 0.0)
    b = np.column_stack([m.filt((t >= s).astype(float)), m.filt(c1), m.filt(c2)])
    z = m.y - m.filt(np.where(t < s, m.base, 0.0))
    q, _ = np.linalg.qr(b)
    r = z - q @ (q.T @ z)
    return float(r @ r)


def met_rates():
    y = met_rates_trace()
    m = R.Model(y, -500.0, 0.02, 100, 100)
    best = min((m.polish(100, 1 / np.array(taus)) for taus in [(78.5, 81.4), (60.0, 100.0), (40.0, 150.0),
                                                              (79.9, 80.1)]), key=lambda e: e[0])
    print("1. two decays that nearly meet: optimum %.10f at tau %s" % (best[0], " ".join("%.6f" % v for v in
                                                                                        sorted(1 / best[1]))))
    # Along the valley: the best mean rate at each half distance d.
    for d in (0.0, 1e-3, 0.01, 0.018, 0.03):
        fit = minimize_scalar(lambda lr: parted_value(m, 100, np.exp(lr), d), bracket=(np.log(1 / 81), np.log(1 / 79)),
                              tol=1e-12)
        print("   rates apart by 2d, d = %g: %.10f (mean tau %.4f)" % (d, fit.fun, 1 / np.exp(fit.x)))


def lcg_noise(count, seed, noise):
    state, out = seed, []
    for _ in range(count):
        state = (state * 1103515245 + 12345) % 2147483648
        out.append(noise * (((state >> 8) % 2001) / 1000.0 - 1.0))
    return np.array(out)


def step_tail():
    n, s, level = 593, 1, -7e7
    i = np.arange(n, dtype=float)
    x = np.where(i < s, level, -1.38e8 - 4.47e8 * np.exp(-(i - s) / 4.54) - 1.54e7 * np.exp(-(i - s) / 132.0))
    f = R.Model(np.zeros(n), level, 0.05, 0, 0).filt(x)
    y = round_half_away(f + lcg_noise(n, 12345, 5e6))
    m = R.Model(y, level, 0.008, 0, 3)
    # The rates the fit reaches, a component below a sample among them.
    starts = [(1, [1e-3, 0.0860814, 60.8188]), (1, [8.04e-6, 0.0806758, 60.8175])]
    best = min(((*m.polish(s0, 1 / np.array(taus)), s0) for s0, taus in starts), key=lambda e: e[0])
    print("2. step tail, 3 components at fc 0.008: %.10g at start %d, tau %s" % (best[0], best[2], sorted(1 / best[1])))


if __name__ == "__main__":
    met_rates()
    step_tail()
