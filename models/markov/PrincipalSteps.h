// How the hidden-Markov fit (HiddenMarkovFit.cpp) judges its end point from
// the curvature of its objective (minus the log-likelihood) measured there,
// and the Newton step it takes from it.
#pragma once

#include <vector>

struct CurvatureSteps {
  std::vector<double> inverse;
  bool likeAMaximum = false;
};

// The inverse of a symmetric curvature (n x n, row-major) taken in its
// principal directions, each with the magnitude of its bend and at least
// kFlatCurvature of the largest; likeAMaximum when no bend is below minus
// that (the objective curves up everywhere or is flat). False when the
// decomposition fails or nothing bends.
bool PrincipalSteps(const std::vector<double>& curvature, int n, CurvatureSteps& out);
