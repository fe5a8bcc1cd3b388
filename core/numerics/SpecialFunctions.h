// Logarithms of factorials and binomial coefficients, the gamma and beta
// functions, the beta density and the complementary error function.
#pragma once

// Fills the table of ln n! (n < 10000) once; later calls do nothing. The
// functions below call it themselves, so it never has to be called first.
void InitLogFactorialTable();

// ln n!: 0 for n < 1, from the table for n < 10000, else summed on the spot.
double LogFactorial(int n);
// ln C(n, k) from the table for 0 < k < n < 10000 (other arguments fall back
// to LogBinomialFromTable, so that no index leaves the table).
double LogBinomialLookup(int n, int k);
// ln C(n, k): 0 unless n > 0 and 0 < k < n; Stirling's form from n = 10000 on.
double LogBinomialFromTable(int n, int k);

// ln Gamma(x) for x > 0 (Lanczos series, relative error below 2e-10).
double LnGamma(double x);
double BetaFunction(double a, double b);
// LnGamma(n+1) - LnGamma(n-k+1) - LnGamma(k+1).
double LogBinomialCoefficient(double n, double k);
// 0 when a <= 0; otherwise a^b (1 when b = 0).
double PowerOfPositive(double a, double b);
double BetaDensity(double x, double a, double b);
// out[i] = BetaDensity(first + i (last - first) / n, a, b), i = 0..n-1.
void BetaDensityTable(double a, double b, double first, double last, int n, double* out);
// erfc(x) by Chebyshev fitting (fractional error below 1.2e-7).
double ComplementaryErrorFunction(double x);
