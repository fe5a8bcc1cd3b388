#!/usr/bin/python3
# References for the filtered exponential fit where rates run out towards a
# slope or nearly meet (tests/fitting/FilteredFitsTest.cpp). Run once with
# Debian's python3-numpy and python3-scipy; the printed figures are kept in
# the test.
#
# The model is the fit's own, built here independently
# (tests/data/expfits/filtered_recording_reference.py): the baseline level
# up to the start index s, from s on an offset and exponentials, seen
# through the Gaussian of sigma = 0.1325 / fc samples, the window's ends
# held. The offset and amplitudes are solved by numpy's lstsq on the columns
# taken relative to the step (the step, and 1 - exp(-r (t - t_s)) from s
# on, each scaled to a unit length, no singular value cut off), where they
# keep the digits that exp(-r (t - t_s)) itself loses for a slow rate.
#
# 1. A cubic drift: 491 points, the level -3000 up to point 86 with the
#    integer pseudo-noise (7919 i mod 41) - 20, then 2000 - 30 u + 0.12 u^2
#    - 1.5e-4 u^3 (u = i - 86) with the same noise, rounded half up; fc 0.5.
#    The sums of squares at three sets of time constants: three slow ones,
#    a pair a part in a thousand apart beside a slow one, three apart.
# 2. A decay on a drift: 900 points, the level -1000 up to point 60, then
#    200 + 3000 exp(-u/10.6) + 800 exp(-u/260) - 1.5 u + 0.002 u^2 through
#    the Gaussian at fc 0.1, plus the integer noise of up to 30 of the tests'
#    linear congruential generator seeded with 6, rounded half away from
#    zero. Four components, the start within 3 samples of 60. Rates that run
#    out together towards 0 leave, in the limit, a polynomial in u of as
#    many degrees: the lowest sum of squares four components reach is the
#    lowest of two decays and a quadratic, one decay and a cubic, three
#    decays and a line, each polished by scipy.optimize.least_squares in
#    the logarithms of the decays' rates (the linear parts by lstsq on the
#    relative columns and the polynomial's), at every allowed start.
import itertools
import os
import sys

import numpy as np
from scipy.optimize import least_squares

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../expfits"))
sys.path.insert(0, HERE)
import filtered_recording_reference as R  # noqa: E402
from filtered_met_rates_reference import lcg_noise, round_half_away  # noqa: E402


def relative_value(m, s, taus):
    t = m.t
    r = 1 / np.array(taus)
    cols = [m.filt((t >= s).astype(float))]
    cols += [m.filt(np.where(t >= s, -np.expm1(-q * np.maximum(t - s, 0)), 0.0)) for q in r]
    b = np.column_stack(cols)
    z = m.y - m.filt(np.where(t < s, m.base, 0.0))
    d = np.linalg.norm(b, axis=0)
    c, *_ = np.linalg.lstsq(b / d, z, rcond=1e-30)
    res = z - (b / d) @ c
    return float(res @ res)


def cubic_drift():
    n, s, level = 491, 86, -3000.0
    y = np.array([level + (i * 7919 % 41) - 20 if i < s else
                  2000 - 30 * (i - s) + 0.12 * (i - s) ** 2 - 1.5e-4 * (i - s) ** 3 + (i * 7919 % 41) - 20
                  for i in range(n)])
    y = np.floor(y + 0.5)
    m = R.Model(y, level, 0.5, s, s)
    print("1. cubic drift (sum of samples %d):" % int(y.sum()))
    for taus in [(12266, 40473.5, 57341), (6000, 6006, 2e6), (5, 40, 300)]:
        print("   tau %s: %.10f" % (" ".join("%g" % v for v in taus), relative_value(m, s, taus)))


def limit_value(m, s, taus, degree):
    """The lowest sum of squares of decays from `taus` on and a polynomial of `degree` in u from s on."""
    t = m.t
    u = np.maximum(t - s, 0.0)
    z = m.y - m.filt(np.where(t < s, m.base, 0.0))
    poly = [m.filt(np.where(t >= s, (u / len(t)) ** k, 0.0)) for k in range(1, degree + 1)]

    def residual(log_rates):
        cols = [m.filt((t >= s).astype(float))]
        cols += [m.filt(np.where(t >= s, -np.expm1(-np.exp(q) * u), 0.0)) for q in log_rates] + poly
        b = np.column_stack(cols)
        d = np.linalg.norm(b, axis=0)
        c, *_ = np.linalg.lstsq(b / d, z, rcond=1e-30)
        return z - (b / d) @ c

    fit = least_squares(residual, np.log(1 / np.array(taus)), xtol=1e-14, ftol=1e-14, gtol=1e-14)
    return float(fit.fun @ fit.fun), sorted(1 / np.exp(fit.x))


def decay_on_drift():
    n, s, level, fc = 900, 60, -1000.0, 0.1
    i = np.arange(n, dtype=float)
    u = np.maximum(i - s, 0.0)
    x = np.where(i < s, level, 200 + 3000 * np.exp(-u / 10.6) + 800 * np.exp(-u / 260) - 1.5 * u + 0.002 * u * u)
    y = round_half_away(R.Model(np.zeros(n), level, fc, s, s).filt(x) + lcg_noise(n, 6, 30.0))
    m = R.Model(y, level, fc, s, s)
    best = None
    for start in range(s - 3, s + 4):
        for taus, degree in [((10.6, 260.0), 2), ((10.6,), 3), ((10.6, 260.0, 5000.0), 1)]:
            v, found = limit_value(m, start, taus, degree)
            if best is None or v < best[0]:
                best = (v, start, found, degree)
    print("2. decay on a drift (sum of samples %d), 4 components: %.10f at start %d, tau %s and a polynomial of "
          "degree %d" % (int(y.sum()), best[0], best[1], " ".join("%.6g" % v for v in best[2]), best[3]))


if __name__ == "__main__":
    cubic_drift()
    decay_on_drift()
