// Evaluation speed of expression trees: what a user-function fit pays per
// point (the variables evaluated in place, then the function).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/expression/ParsedFunction.h"
#include "core/expression/UserVariables.h"

namespace {

// Times the evaluation of parsed formulas in three settings: one long formula on parameters alone,
// a formula fed by user variables, and formulas that call each other. Parsing happens before each
// loop, so only evaluation is timed. The argument moves a little every pass, and DoNotOptimize
// keeps the unused result from being discarded.
const char* kFilteredFit =
    " (  a[4] - a[5] + a[2]/a[0]*(a[4]-a[3])*exp(-t*(1e6/a[0]+1e6/a[2])/a[1] )  )  *1e-9/ (a[0]+a[2])";

void BM_EvaluateFilteredFitFunction(benchmark::State& state) {
  ParsedFunction f(kFilteredFit);
  // The remaining elements are zero. At t = 0 the exponential is 1, giving (10 + 100 * 20) * 1e-9
  // / 1010, about 1.99e-9.
  const double a[128] = {10, 20, 1000, -80, -60, -70};
  ExprTables t;
  t.a = a;
  double x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.Evaluate(x, t));
    x += 1e-7;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateFilteredFitFunction);

void BM_EvaluateVariablesAndFunction(benchmark::State& state) {
  UserVariables v;
  // w[2] reads w[0] and w[1], so it stands after them.
  v.LoadFromLines({"w[0]=exp(-x/a[1])", "w[1]=exp(-x/a[3])", "w[2]=a[0]*w[0]+a[2]*w[1]"});
  ParsedFunction f("w[2]+a[4]*STEP(x-a[5])");
  const double a[128] = {1, 2, 3, 4, 5, 6};
  double x = 0;
  for (auto _ : state) {
    // Must precede f.Evaluate, which reads w[2] for this same x.
    v.EvaluateAllInPlace(x, a);
    ExprTables t;
    t.a = a;
    t.w = v.Values();
    benchmark::DoNotOptimize(f.Evaluate(x, t));
    x += 1e-3;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateVariablesAndFunction);

void BM_EvaluateFunctionChain(benchmark::State& state) {
  std::vector<ParsedFunction> functions;
  functions.emplace_back("x^2+1");
  functions.emplace_back("FUNC[0](x)*SIN(x)");
  functions.emplace_back("FUNC[1](x)+FUNC[0](x/2)");
  ParsedFunction f("FUNC[2](x)");
  ExprTables t;
  // Taken once the vector is full, since a further emplace_back could move the functions and leave
  // this pointer dangling.
  t.functions = functions.data();
  t.functionCount = static_cast<int>(functions.size());
  double x = 0;
  for (auto _ : state) {
    // One call here runs FUNC[0] twice, through FUNC[1] with x and directly with x/2.
    benchmark::DoNotOptimize(f.Evaluate(x, t));
    x += 1e-3;
  }
}
BENCHMARK(BM_EvaluateFunctionChain);

}  // namespace
