#!/usr/bin/python3
# Reference for the variance-mean fit on a recorded series
# (tests/noise/VarianceMeanTest.cpp, ARecordedSeriesReachesTheLeastSquaresParabola).
#
# The first 20 sweeps of abf2/171116sh_0011.abf, read straight from the file
# (formats/ABF.md: int16 samples times the channel's gain), as the program
# holds them: the ABF library hands each sample over as a 32-bit float, and
# the reader keeps integers whose largest magnitude is 535000000, rounded to
# the nearest. Every sweep taken; for the variance each sweep less its
# baseline (the mean of samples 10 to 140, truncated to a whole sample
# unit), the variance trace Σ (difference of consecutive sweeps)² / 2(k - 1);
# the baseline variance its mean over samples 10 to 140; the flexible
# segmentation of samples 200 to 4400 (runs whose running mean stays within
# (max - min) / 20 of the next point); the means negated when negative on
# average. The fit is the least-squares parabola
#     var = i·d - d²/N + background,  d = mean - leak,
# with the background held at the baseline variance: the quadratic of the
# points (numpy.linalg.lstsq) mapped back to i, N and the leak, whose two
# roots give the same curve, the one with i > 0 taken (the start's sign);
# scipy.optimize.least_squares over i, ln N and the leak from 27 starts
# around it agrees.
#
# The same figures from the samples in double precision (no 32-bit floats)
# are printed too: they lie 2e-6 (relative) from those of the samples as
# read, so the test's tolerance of 1e-6 tells the two apart.
#
# Run once with Debian's python3-numpy and python3-scipy:
#     /usr/bin/python3 variance_mean_reference.py [testdata folder]
# the figures printed for the samples as read are kept in the test.
import math
import os
import struct
import sys

import numpy as np
from scipy.optimize import least_squares

SWEEPS = 20
BASELINE = (10, 140)  # red cursors, sample indices, both included
STRETCH = (200, 4400)  # green cursors
SEGMENTS = 20
INTEGER_RANGE = 535000000.0


def read_abf2(path):
    """Sweeps of the file's one channel in its unit, in double precision."""
    with open(path, "rb") as f:
        raw = f.read()
    assert raw[:4] == b"ABF2"

    def section(offset):
        return struct.unpack_from("<IIq", raw, offset)

    protocol_block, _, _ = section(76)
    adc_block, _, adc_count = section(92)
    data_block, data_bytes, data_count = section(236)
    assert data_bytes == 2 and adc_count == 1, "one int16 channel"
    p = protocol_block * 512
    samples_per_episode = struct.unpack_from("<i", raw, p + 22)[0]
    adc_range = struct.unpack_from("<f", raw, p + 110)[0]
    resolution = struct.unpack_from("<i", raw, p + 118)[0]
    a = adc_block * 512
    telegraph_enable = struct.unpack_from("<h", raw, a + 2)[0]
    telegraph_gain = struct.unpack_from("<f", raw, a + 6)[0]
    programmable_gain = struct.unpack_from("<f", raw, a + 28)[0]
    instrument_scale, instrument_offset, signal_gain, signal_offset = struct.unpack_from("<4f", raw, a + 40)
    telegraph = telegraph_gain if telegraph_enable else 1.0
    gain = adc_range / (instrument_scale * signal_gain * programmable_gain * resolution * telegraph)
    offset = instrument_offset - signal_offset
    ints = np.frombuffer(raw, dtype="<i2", count=data_count, offset=data_block * 512).astype(np.int64)
    # The file's oracle (neo): the first sweep's first raw values and raw sum.
    assert list(ints[:5]) == [-1030, -1031, -1027, -1015, -989]
    assert ints[:samples_per_episode].sum() == -13815551
    return ints.reshape(-1, samples_per_episode) * gain + offset


def as_read(x):
    """The samples as the program holds them, in the channel's unit."""
    f = x.astype(np.float32).astype(np.float64)
    factor = INTEGER_RANGE / np.abs(f).max()
    return np.rint(f * factor) / factor


def noise_traces(x):
    """Mean trace and difference variance trace of the sweeps x (one a row)."""
    k = x.shape[0]
    mean = x.mean(axis=0)
    b1, b2 = BASELINE
    unit = np.abs(x).max() / INTEGER_RANGE
    baseline = np.trunc(x[:, b1:b2 + 1].mean(axis=1) / unit) * unit
    y = x - baseline[:, None]
    variance = ((y[1:] - y[:-1]) ** 2).sum(axis=0) / (2.0 * (k - 1))
    return mean, variance


def flexible_runs(mean, variance):
    i1, i2 = STRETCH
    step = (mean[i1:i2 + 1].max() - mean[i1:i2 + 1].min()) / SEGMENTS
    points = []
    i = i1
    while i <= i2:
        start = i
        while i < i2 and abs(mean[start:i + 1].mean() - mean[i + 1]) <= step:
            i += 1
        points.append((mean[start:i + 1].mean(), variance[start:i + 1].mean()))
        i += 1
    return np.array(points)


def fit(x, label):
    mean, variance = noise_traces(x)
    b1, b2 = BASELINE
    background = variance[b1:b2 + 1].mean()
    points = flexible_runs(mean, variance)
    m, v = points[:, 0], points[:, 1]
    if m.mean() < 0:
        m = -m  # inward currents are fitted with the sign reversed
    # var - background = c2·m² + c1·m + c0 with c2 = -1/N,
    # c1 = i + 2·leak/N, c0 = -(i·leak + leak²/N): the leak is a root.
    c2, c1, c0 = np.linalg.lstsq(np.vander(m, 3), v - background, rcond=None)[0]
    N = -1.0 / c2
    i, leak = max(((c1 + 2 * root * c2, root) for root in np.roots([c2, c1, c0]).real), key=lambda f: f[0])

    def residuals(p):
        d = m - p[2]
        return p[0] * d - d * d / math.exp(p[1]) + background - v

    value = float(np.sum(residuals([i, math.log(N), leak]) ** 2))
    print(f"{label}: {len(m)} points, background {background:.10g} pA^2")
    print(f"  i = {i:.10g} pA, N = {N:.10g}, leak = {leak:.10g} pA, sum of squares {value:.10g}")
    best = None
    for si in (0.5 * i, i, 2 * i):
        for sn in (0.5 * N, N, 2 * N):
            for sl in (leak - 200, leak, leak + 200):
                r = least_squares(residuals, [si, math.log(sn), sl], xtol=1e-15, ftol=1e-15, gtol=1e-15)
                if best is None or r.cost < best.cost:
                    best = r
    bi, bn, bl = best.x
    print(f"  least_squares: i {abs(bi / i - 1):.1e}, N {abs(math.exp(bn) / N - 1):.1e}, "
          f"leak {abs(bl / leak - 1):.1e} apart, sum of squares {2 * best.cost:.10g}")
    return i, N, leak, value


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "../../../../shared/testdata")
    x = read_abf2(os.path.join(folder, "abf2/171116sh_0011.abf"))[:SWEEPS]
    read = fit(as_read(x), "samples as read")
    exact = fit(x, "samples in double precision")
    print("relative differences: " + ", ".join(f"{abs(e / r - 1):.1e}" for r, e in zip(read, exact)))


if __name__ == "__main__":
    main()
