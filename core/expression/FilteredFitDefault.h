// The function the filtered user-function fit uses when "Rs, Cm, Rm" is
// chosen: the current of a cell (Rs a[0], Cm a[1], Rm a[2]; membrane and
// leak potentials a[3] to a[5]) after a voltage step, in A. It is parsed
// once per process and shared read-only by every fit.
#pragma once

#include "core/expression/ParsedFunction.h"

inline constexpr const char* kDefaultFilteredFitExpression =
    " (  a[4] - a[5] + a[2]/a[0]*(a[4]-a[3])*exp(-t*(1e6/a[0]+1e6/a[2])/a[1] )  )  *1e-9/ (a[0]+a[2])";

// The parsed default expression; the first call parses it.
const ParsedFunction& DefaultFilteredFitFunction();
