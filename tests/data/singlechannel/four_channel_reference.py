#!/usr/bin/python3
# References for the tests of the Gaussian and binomial fits on a patch of
# four channels (tests/singlechannel/GaussFitTest.cpp, BinomialFitTest.cpp):
# the samples of FourChannelPatch (SingleChannelFixture.h) drawn with the
# same integer arithmetic, their amplitude histogram (0.01 pA a unit, bins
# of 0.1 pA = 10 units from the smallest sample, fitted at the bins'
# centres), and the least-squares optimum of five Gaussians with equally
# spaced and with free means, found by scipy.optimize.least_squares from
# the true levels and from a grid of spacings and first means; and the
# least-squares optimum of the independent binomial model (N real) for the
# exact level occupancies. Run once with Debian's python3-scipy; the printed
# figures are kept in the tests.
import itertools

import numpy as np

MASK = 2**64 - 1


def four_channel_patch(count=100000):
    state = 83
    out = np.empty(count, dtype=np.int64)
    occupancy = [0] * 5

    def uniform():
        nonlocal state
        state = (state * 6364136223846793005 + 1442695040888963407) & MASK
        return state >> 48

    for i in range(count):
        opened = sum(1 for _ in range(4) if uniform() < 16384)
        occupancy[opened] += 1
        total = sum(uniform() for _ in range(12))
        noise = ((total - 6 * 65536) * 50) >> 16  # rounded down, as C++20's >>
        out[i] = -200 * opened + noise
    return out, occupancy


def histogram(samples):
    low, high = samples.min(), samples.max()
    width = 0.1
    span = (high - low) * 1e-14 * 1e12
    bins = int(span / width * (1.0 + 1e-12) + 1.0)
    counts = np.bincount(np.minimum((samples - low) // 10, bins - 1), minlength=bins)
    x = low * 1e-14 * 1e12 + np.arange(bins) * width + width / 2
    return x, counts.astype(float)


def triplets_equal(p, n):
    delta, m0 = p[0], p[1]
    return [(m0 + k * delta, p[2 + 2 * k], p[3 + 2 * k]) for k in range(n)]


def triplets_free(p, n):
    return [(p[3 * k], p[3 * k + 1], p[3 * k + 2]) for k in range(n)]


def residual(p, x, c, n, layout):
    g = np.zeros_like(x)
    for mean, sigma, w in layout(p, n):
        g += abs(w) * np.exp(-0.5 * ((x - mean) / sigma) ** 2)
    return c - g


def best_fit(x, c, n, starts, layout):
    # scipy is imported where a fit needs it, so that the patch can be
    # drawn where numpy alone is installed (exact_bins_reference.py).
    from scipy.optimize import least_squares
    best = None
    for p0 in starts:
        lo = np.full(len(p0), -np.inf)
        hi = np.full(len(p0), np.inf)
        r = least_squares(residual, p0, args=(x, c, n, layout), method="trf", x_scale="jac",
                          xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=20000)
        means = [t[0] for t in layout(r.x, n)]
        if min(means) < x[0] or max(means) > x[-1]:
            continue
        value = float(np.sum(r.fun ** 2))
        if best is None or value < best[0]:
            best = (value, r.x)
    return best


def main():
    samples, occupancy = four_channel_patch()
    x, c = histogram(samples)
    n = 5
    print("bins", len(x), "first centre %.10g" % x[0], "sum i*count", int(np.sum(np.arange(len(c)) * c)))
    starts_equal, starts_free = [], []
    for delta, m0, sigma in itertools.product([1.5, 2.0, 2.5], [-9.0, -8.0, -7.0], [0.3, 0.5, 1.0]):
        means = [m0 + k * delta for k in range(n)]
        heights = [max(1.0, np.interp(m, x, c)) for m in means]
        p = [delta, m0]
        for h in heights:
            p += [sigma, h]
        starts_equal.append(np.array(p))
        starts_free.append(np.array([v for m, h in zip(means, heights) for v in (m, sigma, h)]))
    value, p_equal = best_fit(x, c, n, starts_equal, triplets_equal)
    print("equidistant: ssq %.10g" % value)
    for t in triplets_equal(p_equal, n):
        print("  mean %.6f sigma %.6f W %.4f" % (t[0], abs(t[1]), abs(t[2])))
    value, p = best_fit(x, c, n, starts_free, triplets_free)
    print("free: ssq %.10g" % value)
    for t in sorted(triplets_free(p, n)):
        print("  mean %.6f sigma %.6f W %.4f" % (t[0], abs(t[1]), abs(t[2])))

    # The binomial fit (independent channels, N real: C(N, k) p^k
    # (1 - p)^(N - k) from log-gamma, N at least the largest level) of the
    # occupancies drawn (percent of samples with k channels open), and of
    # the equidistant fit's areas typed with 4 significant digits, the
    # level nearest 0 first.
    shares = np.array([abs(t[1] * t[2]) for t in triplets_equal(p_equal, n)][::-1])
    areas = [float("%.4g" % a) for a in 100 * shares / shares.sum()]
    for name, data in (("occupancy", 100.0 * np.array(occupancy) / len(samples)), ("areas", np.array(areas))):
        print(name, " ".join("%.10g" % d for d in data))
        binomial(data)


def binomial(data):
    from scipy.optimize import least_squares
    from scipy.special import gammaln

    levels = np.arange(len(data))

    def model(v):
        n_real, p = v
        return 100 * np.exp(gammaln(n_real + 1) - gammaln(levels + 1) - gammaln(n_real - levels + 1)) \
            * p ** levels * (1 - p) ** (n_real - levels)

    best = None
    for n0, p0 in itertools.product([4.0, 4.5, 6.0, 10.0], [0.1, 0.25, 0.5]):
        r = least_squares(lambda v: model(v) - data, [n0, p0], bounds=([levels[-1], 0], [1000, 1]),
                          xtol=1e-15, ftol=1e-15, gtol=1e-15)
        value = float(np.sum(r.fun ** 2))
        if best is None or value < best[0]:
            best = (value, r.x)
    print("  binomial: N %.8f p %.8f ssq %.8g" % (best[1][0], best[1][1], best[0]))


if __name__ == "__main__":
    main()
