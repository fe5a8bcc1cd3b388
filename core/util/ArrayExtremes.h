// Extremes of arrays; 0 for an empty array.
#pragma once

double ArrayMax(const double* values, long long n);
double ArrayMin(const double* values, long long n);
double ArrayAbsMax(const double* values, long long n);
int IntArrayMax(const int* values, long long n);
int IntArrayMin(const int* values, long long n);
