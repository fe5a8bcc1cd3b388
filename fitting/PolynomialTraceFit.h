// A least-squares polynomial on a trace's fit window, evaluated over the
// whole curve span: the baseline of "Subtract Poly and Integrate" and the
// command Fit Polynomial. x is the time in s from the middle of the span
// (sample i of a span of L samples at x = (i - L/2) * interval, L/2
// truncated), so that the coefficients do not depend on where the span
// lies in the trace.
#pragma once

#include <cstdint>

inline constexpr int kMaxPolynomialCoefficients = 30;

// m coefficients (1..30) fitted to `fitted` samples of the span (its
// first ones in mode 2, its last ones otherwise); coef[k] multiplies x^k,
// in sample units per s^k. With fewer fitted points than coefficients (or
// points that cannot determine the polynomial) the coefficients are 0.
// curve[0..L-1] receives the polynomial at every span sample (truncated;
// 0 where its magnitude exceeds 2.14e9). False, writing nothing, for m outside 1..30 or
// an empty span.
bool FitSpanPolynomial(int m, const std::int32_t* samples, int L, int mode, int fitted, double interval, double* coef,
                       std::int32_t* curve);
