/*
 * Builds the default fit function in a function-local static, so concurrent first calls wait for a
 * single parse.
 */
#include "core/expression/FilteredFitDefault.h"

const ParsedFunction& DefaultFilteredFitFunction() {
  static const ParsedFunction function(kDefaultFilteredFitExpression);
  return function;
}
