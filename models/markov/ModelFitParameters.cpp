/*
 * Counts each nonzero fit flag, whether or not an expression uses that parameter, and turns a
 * count above the simplex's limit into a message and a refusal.
 */
#include "models/markov/ModelFitParameters.h"

#include <string>

#include "fitting/Simplex.h"
#include "models/model/Model.h"
#include "platform/MessageBoxes.h"

int CountFlaggedParameters(const Model& model) {
  int count = 0;
  for (int flag : model.fitFlags)
    if (flag) ++count;
  return count;
}

bool FitsInSimplex(int count) {
  if (count <= Simplex::kMaxParameters) return true;
  AlertBox("Too many parameters to fit: " + std::to_string(count) + " are flagged, at most " +
           std::to_string(Simplex::kMaxParameters) + " can be fitted at once");
  return false;
}
