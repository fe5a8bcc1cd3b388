#!/usr/bin/python3
# References for the amplitude-histogram tests on exact integer samples
# (tests/singlechannel/AmpHistogramTest.cpp and
# tests/shell/singlechannel/SingleChannelCommandsTest.cpp): numpy's floor of
# (v - lower end) / width on the samples' own codes, for
#   - the four-channel patch of FourChannelPatch (SingleChannelFixture.h,
#     drawn by four_channel_reference.py), 10^6 samples, at widths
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

from four_channel_reference import four_channel_patch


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
    patch, _ = four_channel_patch(1000000)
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
