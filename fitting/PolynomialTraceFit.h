// A least-squares polynomial on a trace's fit window, evaluated over the
// whole curve span: the baseline of "Subtract Poly and Integrate" and the
// command Fit Polynomial. x is the time in s from the middle of the span
// (sample i of a span of L samples at x = (i - L/2) * interval, L/2
// truncated), so that the coefficients do not depend on where the span
// lies in the trace.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kMaxPolynomialCoefficients = 30;

// m coefficients (1..30) fitted to `fitted` samples of the span (its
// first ones in mode 2, its last ones otherwise); coef[k] multiplies x^k,
// in sample units per s^k. curve[0..L-1] receives the polynomial at every
// span sample (truncated; 0 where its magnitude exceeds 2.14e9), and
// exact[0..L-1] (when given) the same unrounded. Returns empty on success;
// otherwise why there is no polynomial (m outside 1..30, an empty span,
// fewer fitted points than coefficients, or points that cannot determine
// it), and coef, curve and exact are left as they were.
std::string FitSpanPolynomial(int m, const std::int32_t* samples, int L, int mode, int fitted, double interval,
                              double* coef, std::int32_t* curve, double* exact = nullptr);

// Why PolynomialFit's answer `code` for m coefficients on n points is not
// a polynomial; empty when it is one.
std::string PolynomialRefusal(int code, int m, int n);
