#include "fitting/FitEnd.h"

std::string FitEndWarning(FitEnd end, int limit) {
  switch (end) {
    case FitEnd::Converged:
      return {};
    case FitEnd::IterationLimit:
      return limit > 0 ? "Not converged: stopped at the iteration limit (" + std::to_string(limit) + ")"
                       : "Not converged: stopped at the iteration limit";
    case FitEnd::Stalled:
      return "Not converged: no further descent";
    case FitEnd::Stopped:
      return "Not converged: stopped by the user";
    case FitEnd::Unevaluable:
      return "Not converged: no trial point could be evaluated";
  }
  return {};
}
