// What the exponential fits say of components their result does not need:
// a claim that the data hold fewer stands only where a fit of that many
// comes within 0.1 %; where rates meet and their amplitudes cancel, the
// optimum holds equal time constants (a polynomial times one exponential),
// and the note says so with how much worse the fewer fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "ExpFitEngineFixture.h"
#include "fitting/CgExpFit.h"
#include "fitting/MultiExpFit.h"
#include "fitting/PoorMinimum.h"
#include "fitting/ZeroSlopeExpFit.h"

namespace {

// A claim that the data hold fewer components stands only where the fit
// of them comes within 0.1 %; the fewest that does is named. Elsewhere
// the note says what the optimum holds and how much worse the fewer fit.
// The fits of fewer components are stubbed by their sums of squares (the
// fit's own is 100); the ones asked for are recorded.
TEST(PoorMinimumNote, ClaimsOnlyWhatTheFewerFitShows) {
  const std::string metPair = "tau 2 and tau 3 are within 1 % of each other and their amplitudes cancel";
  const std::string limit = "the optimum here holds two equal time constants (a term t exp(-t/tau))";
  struct Case {
    const char* what;
    std::vector<double> rates, amplitudes;
    std::vector<double> fewer;  // sums of squares of 1, 2, ... components
    int fewest;
    std::string note;
    std::vector<int> asked;
  };
  const Case cases[] = {
      {"one fewer fits as well", {0.05, 0.01, 0.01005}, {100.0, 100.0, 50.0}, {500.0, 100.05}, 1,
       "tau 2 and tau 3 are within 1 % of each other: the data hold no more than 2 components here", {2}},
      {"met and cancelling: the fewer fit far worse", {0.05, 0.01, 0.01005}, {100.0, 1e6, -1e6}, {500.0, 750.0}, 1,
       metPair + ": " + limit + "; a fit of 2 components leaves 7.5 times this sum of squares", {2}},
      {"just beyond 0.1 %", {0.05, 0.01, 0.01005}, {100.0, 1e6, -1e6}, {500.0, 100.11}, 1,
       metPair + ": " + limit + "; a fit of 2 components leaves 1.001 times this sum of squares", {2}},
      // Four: two pairs taken away would leave 2; 2 fit worse, 3 as well.
      {"the fewest that fits as well", {0.3, 0.1, 0.1005, 0.1008}, {10.0, 20.0, 30.0, -40.0}, {900.0, 210.0, 100.0}, 1,
       "tau 2 and tau 3 are within 1 % of each other; tau 2 and tau 4 are within 1 % of each other; tau 3 and tau 4 "
       "are within 1 % of each other: the data hold no more than 3 components here",
       {2, 3}},
      {"three met", {0.1, 0.1005, 0.1008}, {1e5, -2e5, 1e5}, {3350.0, 900.0}, 1,
       "tau 1 and tau 2 are within 1 % of each other; tau 1 and tau 3 are within 1 % of each other; tau 2 and tau 3 "
       "are within 1 % of each other: the optimum here holds three equal time constants (terms t exp(-t/tau) and "
       "t^2 exp(-t/tau)); a fit of 1 component leaves 33.5 times this sum of squares",
       {1, 2}},
      // Zero slope takes no fewer than 2: of 2 components it names none.
      {"no fewer than the kind takes", {0.01, 0.01005}, {1e6, -1e6}, {}, 2,
       "tau 1 and tau 2 are within 1 % of each other and their amplitudes cancel: the optimum here holds two equal "
       "time constants (a term t exp(-t/tau))",
       {}},
      {"a fewer fit with no result", {0.05, 0.01, 0.01005}, {100.0, 1e6, -1e6}, {500.0, std::nan("")}, 1,
       metPair + ": " + limit, {2}},
  };
  for (const Case& c : cases) {
    std::vector<int> asked;
    FewerFits fewer;
    fewer.value = 100.0;
    fewer.fewest = c.fewest;
    fewer.valueWith = [&](int k) {
      asked.push_back(k);
      return k >= 1 && k <= static_cast<int>(c.fewer.size()) ? c.fewer[static_cast<std::size_t>(k - 1)] : std::nan("");
    };
    EXPECT_EQ(PoorMinimumNote(c.rates.data(), c.amplitudes.data(), static_cast<int>(c.rates.size()), 0.0, 1000.0,
                              LowerValue::NotSeen, &fewer),
              c.note)
        << c.what;
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    EXPECT_EQ(asked, c.asked) << c.what;
    // Where the result need not be the optimum nothing is claimed or fitted.
    asked.clear();
    const std::string unknown = PoorMinimumNote(c.rates.data(), c.amplitudes.data(), static_cast<int>(c.rates.size()),
                                                0.0, 1000.0, LowerValue::Unknown, &fewer);
    EXPECT_EQ(unknown.find("no more than"), std::string::npos) << c.what;
    EXPECT_TRUE(asked.empty()) << c.what;
  }
}

enum class Kind { Plain, Cg, ZeroSlope };

struct Fitted {
  double value = 0.0;
  std::string note;
};

class ComponentNotesTest : public expfit::EngineTest {
 protected:
  Fitted Fit(Kind kind, int n, const std::vector<std::int32_t>& y) {
    const int N = static_cast<int>(y.size());
    std::vector<double> t(y.size());
    std::iota(t.begin(), t.end(), 0.0);
    std::vector<std::int32_t> curve(y.size());
    const std::int32_t* data[] = {y.data()};
    std::int32_t* curves[] = {curve.data()};
    std::vector<double> rates(static_cast<std::size_t>(n) + 1), coef(static_cast<std::size_t>(n) + 2);
    double* coefs[] = {coef.data()};
    const double weight = 1.0;
    std::unique_ptr<SharedRateExpFit> fit;
    if (kind == Kind::Cg)
      fit = std::make_unique<CgExpFit>(n, N, N, 1, t.data(), data, curves, rates.data(), coefs, &weight, io);
    else if (kind == Kind::ZeroSlope)
      fit = std::make_unique<ZeroSlopeExpFit>(n, N, N, 1, t.data(), data, curves, rates.data(), coefs, &weight, io);
    else
      fit = std::make_unique<MultiExpFit>(n, N, N, 1, 1, t.data(), data, curves, rates.data(), coefs, &weight, io);
    Fitted f;
    f.value = fit->Run(ExpFitIterationLimit(n));
    f.note = JoinFitNotes(fit->EndWarning(), fit->PoorMinimumNoteOf(0));
    return f;
  }

};

// Generated traces (tests/data/expfits/component_notes_reference.py gives
// each optimum, of the limit where time constants meet):
//   met3: 200 + (3000 + 50 t + 0.2 t^2) exp(-t/150), 2000 samples: the
//         optimum of two has them met (798611616.273 for one component,
//         14026514.4229 for two met, 1641309.70428 for three met);
//   one:  500 + 6000 exp(-t/80), 1500 samples (1235616.2245 for one,
//         1234898.40909 for two, 1234633.68604 for three with two met).
// Where rates meet the fewer fit far worse, and the note says by how
// much (56.94, 486.6 times); where the data hold fewer, the claim is
// made, and it holds against the optimum of fewer (1234898.40909 is
// 1.0002 times three's). A zero-slope fit of two names no fewer.
TEST_F(ComponentNotesTest, ClaimsHoldOnGeneratedTraces) {
  const auto met3 = Trace(2000, [](double t) { return 200 + (3000 + 50 * t + 0.2 * t * t) * std::exp(-t / 150); });
  const auto one = Trace(1500, [](double t) { return 500 + 6000 * std::exp(-t / 80); });
  const std::string twoMet = "tau 1 and tau 2 are within 1 % of each other and their amplitudes cancel";
  const std::string threeMet =
      "tau 1 and tau 2 are within 1 % of each other; tau 1 and tau 3 are within 1 % of each other; tau 2 and tau 3 "
      "are within 1 % of each other";
  struct Case {
    const char* what;
    const std::vector<std::int32_t>& y;
    Kind kind;
    int n;
    double optimum;
    std::string note;
  };
  const Case cases[] = {
      {"two met", met3, Kind::Plain, 2, 14026514.4229,
       twoMet + ": the optimum here holds two equal time constants (a term t exp(-t/tau)); a fit of 1 component "
                "leaves 56.9 times this sum of squares"},
      {"three met", met3, Kind::Plain, 3, 1641309.70428,
       threeMet + ": the optimum here holds three equal time constants (terms t exp(-t/tau) and t^2 exp(-t/tau)); a "
                  "fit of 1 component leaves 487 times this sum of squares"},
      {"three met, conjugate gradient", met3, Kind::Cg, 3, 1641309.70428,
       threeMet + ": the optimum here holds three equal time constants (terms t exp(-t/tau) and t^2 exp(-t/tau)); a "
                  "fit of 1 component leaves 487 times this sum of squares"},
      {"zero slope of two", met3, Kind::ZeroSlope, 2, 0.0,
       twoMet + ": the optimum here holds two equal time constants (a term t exp(-t/tau))"},
      {"one component in three", one, Kind::Plain, 3, 1234633.68604,
       "tau 2 and tau 3 are within 1 % of each other and their amplitudes cancel: the data hold no more than 2 "
       "components here"},
      {"one component in two", one, Kind::Plain, 2, 1234898.40909, ""},
  };
  for (const Case& c : cases) {
    const Fitted f = Fit(c.kind, c.n, c.y);
    if (c.optimum > 0.0) {
      EXPECT_GE(f.value, (1 - 1e-9) * c.optimum) << c.what;
      EXPECT_LE(f.value, (1 + 1e-6) * c.optimum) << c.what;
    }
    EXPECT_EQ(f.note, c.note) << c.what;
  }
}

}  // namespace
