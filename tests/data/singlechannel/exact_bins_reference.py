#!/usr/bin/python3
# References for the amplitude-histogram tests on exact integer samples
# (tests/singlechannel/AmpHistogramTest.cpp and
# tests/shell/singlechannel/SingleChannelCommandsTest.cpp): numpy's floor of
# (v - lower end) / width on the samples' own codes, for
#   - the four-channel patch of FourChannelPatch (SingleChannelFixture.h,
#     drawn here with the same integer arithmetic), 10^6 samples, at widths
#     of 2.4, 3.7 and 7.4 codes from the smallest sample (a positive scale)
#     and from the largest (a negative one);
#   - 2^26 + 10 x the patch + (i mod 10) for sample i (exact integers near
#     2^26, every residue of 1000 taken) in bins of 1000 and of 2.4 units;
#   - the first 40000 samples of the patch, as codes of an ABF file, at
#     10, 20, 50, 2.4, 3.7, 7.4 and 2.46 codes a bin.
# For each: the number of bins (floor of the span over the width, plus 1),
# the sum over the samples of their bin index, and how many samples lie
# exactly on an inner edge (by exact fractions). Every index is also checked
# against the exact fraction's floor. Run once with Debian's python3-numpy
# (1.24.2); the printed figures are kept in the tests.
from fractions import Fraction

import numpy as np

MASK = 2**64 - 1


def four_channel_patch(count):
    # As four_channel_reference.py draws it.
    state = 83
    out = np.empty(count, dtype=np.int64)

    def uniform():
        nonlocal state
        state = (state * 6364136223846793005 + 1442695040888963407) & MASK
        return state >> 48

    for i in range(count):
        opened = sum(1 for _ in range(4) if uniform() < 16384)
        total = sum(uniform() for _ in range(12))
        out[i] = -200 * opened + (((total - 6 * 65536) * 50) >> 16)
    return out


def bins(values, low, width, name):
    above = np.abs(values - low)
    index = np.floor(above / width).astype(np.int64)
    count = int(np.floor(above.max() / width)) + 1
    exact = Fraction(width).limit_denominator(1000)
    assert float(exact) == width
    for u in np.unique(above):
        assert int(Fraction(int(u)) / exact) == int(np.floor(u / width)), (name, u)
    on_edges = sum(1 for u in above if u > 0 and (Fraction(int(u)) / exact).denominator == 1)
    print("%-28s bins %6d  index sum %12d  on inner edges %6d" % (name, count, int(index.sum()), on_edges))


def main():
    patch = four_channel_patch(1000000)
    for width in (2.4, 3.7, 7.4):
        bins(patch, patch.min(), width, "patch, %g codes" % width)
        bins(patch, patch.max(), width, "patch, %g codes, negative" % width)
    big = 2**26 + 10 * patch + np.arange(len(patch)) % 10
    for width in (1000.0, 2.4):
        bins(big, big.min(), width, "2^26 + 10 patch + i %% 10, %g" % width)
    file_codes = patch[:40000]
    for width in (10.0, 20.0, 50.0, 2.4, 3.7, 7.4, 2.46):
        bins(file_codes, file_codes.min(), width, "file, %g codes" % width)


if __name__ == "__main__":
    main()
